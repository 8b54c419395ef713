#include "tests/tools/audit/engine/ModelFakes.h"
#include "tools/audit/engine/ModelHeap.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <latch>
#include <stdexcept>
#include <thread>
#include <typeinfo>
#include <utility>

using namespace zb::audit::test;

namespace {

// Options for the model, with the configurator's record as given.
struct Options
{
    QTemporaryDir dir;
    FakeConfigHost host;
    std::unique_ptr<TConfig> config;

    explicit Options(const TAuditGenReg &record = {})
    {
        host.dataFolder = dir.path();
        host.configurator.record = record;
        config = std::make_unique<TConfig>(host);
    }
};

TAuditGenReg obeyCase(bool on)
{
    TAuditGenReg r;
    r.ScanObeyCase = on ? WordBool16True : 0;
    return r;
}

// A model whose options reuse stored form submissions, with one page.
struct FormsModel
{
    Options options{[] {
        TAuditGenReg r;
        r.frmUseExist = WordBool16True;
        return r;
    }()};
    Model m;
    TEntity *page;

    explicit FormsModel(const QString &PageUrl)
    {
        m.site.config = options.config.get();
        page = m.link(nullptr, PageUrl)->Target();
    }
};

} // namespace

// ------------------------------------------------------------ SameUrl rules

struct SameUrlCase
{
    const char *stored;
    const char *other;
    const char *storedBody;
    const char *otherBody;
    bool obeyCase;
    bool same;
};

void PrintTo(const SameUrlCase &c, std::ostream *os)
{
    *os << c.stored << " [" << c.storedBody << "] vs " << c.other << " [" << c.otherBody << "]" << (c.obeyCase ? " obey case" : "");
}

class SameUrlRules : public ::testing::TestWithParam<SameUrlCase>
{
};

TEST_P(SameUrlRules, AnswersByTheCaseRules)
{
    const SameUrlCase c = GetParam();
    Options options(obeyCase(c.obeyCase));
    Model m;
    m.site.config = options.config.get();
    TLink *start = m.link(nullptr, QString::fromUtf8(c.stored), QStringLiteral("A.HREF"), QString::fromUtf8(c.storedBody));
    TEntity *e = start->Target();
    EXPECT_EQ(e->SameUrl(QString::fromUtf8(c.other), QString::fromUtf8(c.otherBody)), c.same) << c.stored << " / " << c.other;
    // The index agrees with the rule.
    bool isNew = false;
    TLink *second = m.links.AddLink(isNew, QString::fromUtf8(c.other), QString::fromUtf8(c.other), QString::fromUtf8(c.otherBody));
    EXPECT_EQ(second->Target() == e, c.same);
    EXPECT_EQ(isNew, !c.same);
    if (QString::fromUtf8(c.otherBody).isEmpty()) {
        EXPECT_EQ(m.entities.FindByUrl(QString::fromUtf8(c.other)) == e, c.same && QString::fromUtf8(c.storedBody).isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SameUrlRules,
    ::testing::Values(
        SameUrlCase{"http://Example.COM/a.html", "http://example.com/a.html", "", "", false, true},
        SameUrlCase{"http://example.com/a?Q=1", "http://example.com/a?q=1", "", "", false, false},
        SameUrlCase{"http://example.com/Dir/A.html", "http://example.com/dir/a.html", "", "", false, true},
        SameUrlCase{"http://example.com/Dir/A.html", "http://example.com/dir/a.html", "", "", true, false},
        SameUrlCase{"http://example.com/Dir/A.html", "http://example.com/Dir/A.html", "", "", true, true},
        SameUrlCase{"http://example.com/", "http://example.com:80/", "", "", false, true},
        SameUrlCase{"http://example.com/", "http://example.com:8080/", "", "", false, false},
        SameUrlCase{"http://example.com/", "https://example.com/", "", "", false, false},
        SameUrlCase{"HTTP://example.com/", "http://example.com/", "", "", false, true},
        SameUrlCase{"http://User:pw@example.com/", "http://user:pw@example.com/", "", "", false, false},
        SameUrlCase{"http://user:PW@example.com/", "http://user:pw@example.com/", "", "", false, false},
        SameUrlCase{"http://user:pw@example.com/", "http://user:pw@EXAMPLE.com/", "", "", false, true},
        SameUrlCase{"http://example.com/a#Top", "http://example.com/a#top", "", "", false, false},
        SameUrlCase{"http://example.com/a#top", "http://example.com/a", "", "", false, false},
        SameUrlCase{"http://example.com/form", "http://example.com/form", "a=1", "a=1", false, true},
        SameUrlCase{"http://example.com/form", "http://example.com/form", "a=1", "A=1", false, false},
        SameUrlCase{"http://example.com/form", "http://example.com/form", "a=1", "", false, false},
        SameUrlCase{"http://example.com/Ä.html", "http://example.com/ä.html", "", "", false, true},
        SameUrlCase{"http://example.com/Ä.html", "http://example.com/ä.html", "", "", true, false},
        SameUrlCase{"mailto:Joe@example.com", "mailto:joe@example.com", "", "", false, true},
        SameUrlCase{"foo:thing", "bar:thing", "", "", false, false},
        SameUrlCase{"foo:thing", "FOO:thing", "", "", false, true},
        SameUrlCase{"not an address", "also not one", "", "", false, false},
        SameUrlCase{"not an address", "not an address", "", "", false, true}));

// ------------------------------------------------------- content type table

struct ContentTypeCase
{
    const char *type;
    const char *url;
    bool swfScanned;
    int kind;
    int subKind;
    const char *behavior;
};

const char *behaviorName(TDefaultContentBehavior &b)
{
    if (dynamic_cast<THtmlContentBehavior *>(&b))
        return "html";
    if (dynamic_cast<TFlashContentBehavior *>(&b))
        return "flash";
    if (dynamic_cast<TImageContentBehavior *>(&b))
        return "image";
    if (dynamic_cast<TAudioContentBehavior *>(&b))
        return "audio";
    if (dynamic_cast<TVideoContentBehavior *>(&b))
        return "video";
    if (dynamic_cast<TAnchorContentBehavior *>(&b))
        return "anchor";
    return typeid(b) == typeid(TDefaultContentBehavior) ? "default" : "other";
}

void PrintTo(const ContentTypeCase &c, std::ostream *os)
{
    *os << '"' << c.type << "\" of " << c.url;
}

class ContentTypes : public ::testing::TestWithParam<ContentTypeCase>
{
};

TEST_P(ContentTypes, ChooseKindAndBehaviour)
{
    const ContentTypeCase c = GetParam();
    TAuditGenReg r;
    r.WebPagesExt = c.swfScanned ? QStringLiteral(".html,.swf") : QStringLiteral(".html");
    Options options(r);
    Model m;
    m.site.config = options.config.get();
    TEntity *e = m.link(nullptr, QString::fromUtf8(c.url))->Target();
    e->SetContentType(QString::fromUtf8(c.type));
    EXPECT_EQ(e->ContMimeType, c.kind) << c.type;
    EXPECT_EQ(e->ContSubType, c.subKind) << c.type;
    EXPECT_STREQ(behaviorName(*e->ContentBehavior()), c.behavior) << c.type;
    EXPECT_EQ(e->ContentType(), QString::fromUtf8(c.type));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContentTypes,
    ::testing::Values(
        ContentTypeCase{"text/html", "http://h/", false, 1, 4, "html"},
        ContentTypeCase{"Text/Html; charset=x", "http://h/", false, 1, 4, "html"},
        ContentTypeCase{"TEXT/PLAIN", "http://h/", false, 1, 1, "default"},
        ContentTypeCase{"text/css", "http://h/", false, 1, 5, "default"},
        ContentTypeCase{"text/xml", "http://h/", false, 1, 0, "default"},
        ContentTypeCase{"text/plain", "http://h/a#x", false, 1, 1, "anchor"},
        ContentTypeCase{"image/png", "http://h/a#x", false, 5, 0, "image"},
        ContentTypeCase{"ftp:", "ftp://h/", false, 101, 0, "default"},
        ContentTypeCase{"FTP:", "ftp://h/", false, 101, 0, "default"},
        ContentTypeCase{"ftp:x", "ftp://h/", false, 0, 0, "default"},
        ContentTypeCase{"mailto:", "mailto:a@h", false, 100, 0, "default"},
        ContentTypeCase{"audio/mpeg", "http://h/", false, 6, 0, "audio"},
        ContentTypeCase{"video/mp4", "http://h/", false, 7, 0, "video"},
        ContentTypeCase{"application/pdf", "http://h/", false, 4, 0, "default"},
        ContentTypeCase{"APPLICATION/X-SHOCKWAVE-FLASH", "http://h/", true, 4, 0, "flash"},
        ContentTypeCase{"application/x-shockwave-flash", "http://h/", false, 4, 0, "default"},
        ContentTypeCase{"multipart/mixed", "http://h/", false, 2, 0, "default"},
        ContentTypeCase{"message/rfc822", "http://h/", false, 3, 0, "default"},
        ContentTypeCase{"model/vrml", "http://h/", false, 8, 0, "default"},
        ContentTypeCase{"", "http://h/", false, 0, 0, "default"},
        ContentTypeCase{"", "http://h/page#part", false, 0, 0, "anchor"},
        ContentTypeCase{"x-weird/thing", "http://h/", false, 0, 0, "default"}));

// --------------------------------------------------- condition-code dispatch

namespace {

// Answers true to every operation and records which ran.
class RecordingContent : public TDefaultContentBehavior
{
public:
    using TDefaultContentBehavior::TDefaultContentBehavior;
    QList<int> ops;
#define ZB_OP(N, Name) \
    bool Name() override { ops.append(N); return true; }
    ZB_OP(0, HasBrokenLinks) ZB_OP(1, HasForms) ZB_OP(2, NoTitle) ZB_OP(3, NoDescription) ZB_OP(4, NoMetaText)
    ZB_OP(5, NoKeywords) ZB_OP(6, IsSlow) ZB_OP(7, IsSmall) ZB_OP(8, IsOld) ZB_OP(9, IsNew) ZB_OP(10, IsDeep)
    ZB_OP(11, IsHtml) ZB_OP(12, IsImage) ZB_OP(13, IsAudio) ZB_OP(14, IsVideo) ZB_OP(15, IsOtherContent)
    ZB_OP(16, IsFlash) ZB_OP(17, HasImagesWithoutSize) ZB_OP(18, HasImagesWithoutAlt) ZB_OP(19, HasFrames)
    ZB_OP(20, KeywordsProblem) ZB_OP(21, DescriptionProblem) ZB_OP(22, TitleProblem) ZB_OP(23, MetaProblem)
    ZB_OP(24, NoMetaText2) ZB_OP(25, KeywordsTooLong) ZB_OP(26, DescriptionTooLong) ZB_OP(27, TitleTooLong)
    ZB_OP(28, HasBrokenInternalLinks) ZB_OP(29, HasBrokenExternalLinks) ZB_OP(30, HasBrokenAnchors)
    ZB_OP(31, IsWebPage) ZB_OP(32, IsAnchor) ZB_OP(33, IsNotAnchor)
#undef ZB_OP
};

} // namespace

TEST(ConditionCodes, ContentCodesRunTheirOperation)
{
    const struct { int code; int op; } table[] = {
        {317, 1},  {319, 32}, {320, 33}, {322, 2},  {323, 3},  {325, 5},  {326, 6},  {327, 7},  {328, 8},  {329, 9},
        {330, 10}, {336, 11}, {337, 12}, {338, 13}, {339, 14}, {340, 15}, {341, 16}, {345, 19}, {347, 20}, {348, 21},
        {349, 22}, {350, 23}, {352, 25}, {353, 26}, {354, 27}, {355, 28}, {356, 29}, {357, 30}, {364, 31},
        // cached ones run their operation the first time
        {315, 0},  {343, 17}, {344, 18},
    };
    for (const auto &row : table) {
        Model m;
        TEntity *e = m.link(nullptr, QStringLiteral("http://h/p"))->Target();
        auto recording = std::make_shared<RecordingContent>(e);
        e->SetContentBehavior(recording);
        EXPECT_TRUE(e->Test(row.code)) << row.code;
        EXPECT_EQ(recording->ops, QList<int>{row.op}) << row.code;
        EXPECT_TRUE(m.site.talks.isEmpty()) << row.code;
    }
}

TEST(ConditionCodes, CachedCodesRunOncePerOptionsChange)
{
    Options options;
    Model m;
    m.site.config = options.config.get();
    TEntity *e = m.link(nullptr, QStringLiteral("http://h/p"))->Target();
    auto recording = std::make_shared<RecordingContent>(e);
    e->SetContentBehavior(recording);
    EXPECT_TRUE(e->Test(315));
    EXPECT_TRUE(e->Test(315));
    EXPECT_TRUE(e->Test(343));
    EXPECT_TRUE(e->Test(343));
    EXPECT_EQ(recording->ops, (QList<int>{0, 17}));
    // New options make every cached answer stale.
    options.config->OptionsChangedTime = zb::platform::now() + 1;
    EXPECT_TRUE(e->Test(315));
    EXPECT_EQ(recording->ops, (QList<int>{0, 17, 0}));
}

TEST(ConditionCodes, SchemeCodesFollowTheSchemeAndState)
{
    Model m;
    TEntity *http = m.link(nullptr, QStringLiteral("http://h/"))->Target();
    TEntity *ftp = m.link(nullptr, QStringLiteral("ftp://h/f"))->Target();
    TEntity *mail = m.link(nullptr, QStringLiteral("mailto:a@h"))->Target();
    TEntity *news = m.link(nullptr, QStringLiteral("news:comp.x"))->Target();
    TEntity *file = m.link(nullptr, QStringLiteral("file:///tmp/x"))->Target();
    TEntity *https = m.link(nullptr, QStringLiteral("https://h/"))->Target();
    TEntity *gopher = m.link(nullptr, QStringLiteral("gopher://h/"))->Target();
    // https is checked as http is; other schemes are not scanned.
    const struct { TEntity *e; int code; bool expected; } table[] = {
        {http, 301, true}, {http, 302, false}, {http, 306, false}, {ftp, 302, true}, {file, 303, true},
        {mail, 304, true}, {news, 305, true}, {https, 306, false}, {https, 301, true}, {gopher, 306, true},
        {gopher, 301, false},
        {http, 311, true}, {http, 346, false}, {http, 312, false}, {http, 318, true},
    };
    for (const auto &row : table)
        EXPECT_EQ(row.e->Test(row.code), row.expected) << qPrintable(row.e->GetUrl()) << " " << row.code;

    http->RespCode = 404;
    http->SetFlags(esError);
    EXPECT_TRUE(http->Test(308));
    EXPECT_TRUE(http->Test(346));
    EXPECT_FALSE(http->Test(311));
    http->RespCode = 301;
    http->SetFlags(esOk | esRedirect);
    EXPECT_TRUE(http->Test(310));
    EXPECT_FALSE(http->Test(363));
    ftp->SetFlags(esNotScanned | esNotChecked);
    EXPECT_TRUE(ftp->Test(365));
    EXPECT_FALSE(ftp->Test(310));
    EXPECT_TRUE(ftp->Test(363));
}

TEST(ConditionCodes, UnknownCodeAnswersFalseAndLogsEachCall)
{
    Model m;
    TLink *l = m.link(nullptr, QStringLiteral("http://h/"));
    TEntity *e = l->Target();
    EXPECT_FALSE(e->Test(999));
    EXPECT_FALSE(e->Test(999));
    EXPECT_FALSE(e->Test(316));
    EXPECT_FALSE(l->Test(150));
    EXPECT_FALSE(l->Test(-5));
    EXPECT_EQ(m.site.talks, (QStringList{"1:Call to TEntity.XYZ with 999", "1:Call to TEntity.XYZ with 999",
                                         "1:Call to TEntity.XYZ with 316", "1:Call to TLink.XYZ with 150",
                                         "1:Call to TLink.XYZ with -5"}));
    // Codes from 200 on are the target's.
    EXPECT_TRUE(l->Test(301));
    EXPECT_FALSE(l->Test(400));
    EXPECT_EQ(m.site.talks.last(), QStringLiteral("1:Call to TEntity.XYZ with 400"));
}

struct LinkCodeCase
{
    const char *url;
    const char *source;
    int code;
    bool expected;
};

void PrintTo(const LinkCodeCase &c, std::ostream *os)
{
    *os << c.code << ' ' << c.source << " to " << c.url;
}

class LinkCodes : public ::testing::TestWithParam<LinkCodeCase>
{
};

TEST_P(LinkCodes, ByTargetSchemeAndSource)
{
    const LinkCodeCase c = GetParam();
    Model m;
    TLink *l = m.link(nullptr, QString::fromUtf8(c.url), QString::fromUtf8(c.source));
    EXPECT_EQ(l->Test(c.code), c.expected) << c.url << " " << c.source << " " << c.code;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkCodes,
    ::testing::Values(LinkCodeCase{"http://h/", "A.HREF", 158, true}, LinkCodeCase{"http://h/", "IFRAME.SRC", 158, true},
                      LinkCodeCase{"https://h/", "A.HREF", 158, true}, LinkCodeCase{"http://h/", "IMG.SRC", 158, false},
                      LinkCodeCase{"http://h/", "IMG.SRC", 159, true}, LinkCodeCase{"http://h/", "TD.BACKGROUND", 159, true},
                      LinkCodeCase{"http://h/", "SCRIPT.SRC", 160, true}, LinkCodeCase{"http://h/", "EMBED.PLUGINURL", 160, true},
                      LinkCodeCase{"http://h/", "LINK.STYLESHEET", 161, true}, LinkCodeCase{"http://h/", "A.HREF", 161, false},
                      LinkCodeCase{"https://h/", "A.HREF", 161, false},
                      LinkCodeCase{"gopher://h/", "A.HREF", 161, true}, LinkCodeCase{"ftp://h/", "A.HREF", 161, false},
                      LinkCodeCase{"mailto:a@h", "A.HREF", 161, false}, LinkCodeCase{"http://h/", "FORM.ACTION", 141, true},
                      LinkCodeCase{"http://h/", "form.action", 141, true}, LinkCodeCase{"http://h/", "A.HREF", 141, false},
                      LinkCodeCase{"http://h/", "A", 158, false}));

TEST(LinkCodes, ImagesWithoutSizeOrAltFollowOptionsAndMasks)
{
    TAuditGenReg r;
    r.ScanCheckSizes = WordBool16True;
    r.ScanCheckAlt = WordBool16True;
    Options options(r);
    options.config->ExclMissSizes = QStringList{"*spacer.gif"};
    options.config->ExclMissAttr = QStringList{"*logo*"};
    Model m;
    m.site.config = options.config.get();
    TEntity *page = m.link(nullptr, QStringLiteral("http://h/"))->Target();
    const struct { const char *url; const char *source; QStringList attrs; bool noSize; bool noAlt; } table[] = {
        {"http://h/a.png", "IMG.SRC", {}, true, true},
        {"http://h/b.png", "IMG.SRC", {"WIDTH=10", "HEIGHT=5", "ALT=b"}, false, false},
        {"http://h/c.png", "IMG.SRC", {"width=10", "alt=c"}, true, false},
        {"http://h/d.png", "IMG.SRC", {"WIDTH=", "HEIGHT=5", "ALT="}, true, true},
        {"http://h/spacer.gif", "IMG.SRC", {}, false, true},
        {"http://h/logo.png", "IMG.SRC", {}, true, false},
        {"http://h/e.png", "INPUT.SRC", {}, false, false},
    };
    for (const auto &row : table) {
        TLink *l = m.link(page, QString::fromUtf8(row.url), QString::fromUtf8(row.source));
        l->Attributes().SetStrings(row.attrs);
        EXPECT_EQ(l->Test(116), row.noSize) << row.url;
        EXPECT_EQ(l->Test(142), row.noAlt) << row.url;
    }
    // Switching the check off takes effect once the options are refreshed.
    TLink *l = m.link(page, QStringLiteral("http://h/z.png"), QStringLiteral("IMG.SRC"));
    EXPECT_TRUE(l->Test(116));
    options.host.configurator.record.ScanCheckSizes = 0;
    options.config->ReloadGeneralOptions();
    EXPECT_TRUE(l->Test(116));  // cached until the options change time moves
    options.config->Refresh();
    options.config->OptionsChangedTime += 1.0 / 86400;  // past the cached answer
    EXPECT_FALSE(l->Test(116));
}

// ------------------------------------------------------------ problem lists

TEST(ProblemLists, HoldTheirCodesAndTexts)
{
    const auto dump = [](const TProblemList &list) {
        QStringList out;
        for (const TProblem &p : list) {
            QStringList codes;
            for (int c : p.Codes)
                codes << QString::number(c);
            out << codes.join(',') + QLatin1Char(' ') + p.Text;
        }
        return out;
    };
    const QStringList errors3{"313,320,308 Broken internal link", "314,320,308 Broken external link",
                              "363,319,308 Broken anchor"};
    const QStringList warnings4{"310 Redirect",
                                "313,363,307,352 Too long META Keywords",
                                "313,363,307,353 Too long META Description",
                                "313,363,307,354 Too long Title",
                                "313,363,307,322 Missing Title",
                                "313,363,307,323 Missing META Description",
                                "313,363,307,325 Missing META Keywords",
                                "313,307,326 Slow page",
                                "313,307,328 Old page",
                                "313,307,363,330 Deep page"};
    EXPECT_EQ(dump(TEntities::Problems(0)), errors3 + QStringList{"313,320,315 Page with broken links"});
    EXPECT_EQ(dump(TEntities::Problems(1)), QStringList({"313,344 Page with missing ALT image attribute",
                                                         "313,343 Page with missing HEIGHT/WIDTH image attribute"})
                                                + warnings4);
    EXPECT_EQ(dump(TEntities::Problems(2)), errors3);
    EXPECT_EQ(dump(TEntities::Problems(3)), warnings4);
    EXPECT_EQ(dump(TEntities::Problems(4)), errors3);
    EXPECT_EQ(dump(TEntities::Problems(5)),
              (QStringList{"142 ALT attribute missing", "116 HEIGHT/WIDTH attributes missing"}));
    EXPECT_TRUE(TEntities::Problems(6).isEmpty());
}

TEST(ProblemLists, CollectProblemsCountsAndJoinsTexts)
{
    Options options;
    Model m;
    m.site.config = options.config.get();
    options.config->SiteHost = QStringLiteral("h");
    TEntity *page = m.link(nullptr, QStringLiteral("http://h/"))->Target();
    page->RespCode = 404;
    page->SetFlags(esError);
    // An internal page in error that is not an anchor reference: a broken internal link.
    int count = 0;
    QString texts;
    EXPECT_TRUE(page->CollectProblems(TEntities::Problems(0), false, count, texts));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(texts, QStringLiteral("Broken internal link\r\n"));

    auto recording = std::make_shared<RecordingContent>(page);  // every content question true
    page->SetContentBehavior(recording);
    options.config->OptionsChangedTime = zb::platform::now() + 1;  // drop cached answers
    count = 0;
    texts.clear();
    // Anchor reference and not-anchor both answer true here: three problems hold.
    EXPECT_TRUE(page->CollectProblems(TEntities::Problems(0), false, count, texts));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(texts, QStringLiteral("Broken internal link\r\nBroken anchor\r\nPage with broken links\r\n"));
    count = 0;
    texts.clear();
    EXPECT_TRUE(page->CollectProblems(TEntities::Problems(0), true, count, texts));
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(texts.isEmpty());

    int errors = 0, warnings = 0;
    texts.clear();
    EXPECT_TRUE(page->EvaluateFilter(TEntities::Problems(2), TEntities::Problems(5), false, texts, errors, warnings));
    EXPECT_EQ(errors, 2);
    EXPECT_EQ(warnings, 0);
    EXPECT_EQ(LinkCountImage(errors, warnings), 15);
    EXPECT_EQ(LinkCountImage(1, 1), -3);
    EXPECT_EQ(LinkCountImage(0, 2), 14);
    EXPECT_EQ(LinkCountImage(0, 0), -1);
}

TEST(ProblemLists, MatchesAnySetStopsAtTheFirstFalseCode)
{
    Model m;
    TEntity *e = m.link(nullptr, QStringLiteral("http://h/"))->Target();
    EXPECT_FALSE(e->MatchesAnySet({}));
    EXPECT_TRUE(e->MatchesAnySet({{}}));
    EXPECT_TRUE(e->MatchesAnySet({{302}, {301, 318}}));
    // 302 is false, so the unknown code after it is never asked.
    EXPECT_FALSE(e->MatchesAnySet({{302, 999}}));
    EXPECT_TRUE(m.site.talks.isEmpty());
}

// ---------------------------------------------------------- state texts

TEST(StateTexts, FollowTheFlagsInOrder)
{
    Model m;
    TEntity *http = m.link(nullptr, QStringLiteral("http://h/"))->Target();
    TEntity *ftp = m.link(nullptr, QStringLiteral("ftp://h/"))->Target();
    const struct { TEntity *e; int flags; int status; const char *phrase; const char *state; const char *scan; int image; } table[] = {
        {http, esNotScanned | esNotChecked, 0, "#Dezezev doesn't scan such links", "Dezezev doesn't scan such links", "Dezezev doesn't scan such links", 2},
        {http, esNotScanned, 0, "refused", "Local error: refused", "Local error: refused", 2},
        {http, esNotChecked | esQueued, 0, "", "Queued for scanning", "Not checked", 2},
        {http, esNotChecked, 0, " ", "Not checked", "Not checked", 2},
        {http, esNotChecked, 0, "Time-out", "Not checked: Time-out", "Not checked: Time-out", 2},
        {http, esChecking, 0, "x", "Checking...", "", 7},
        {http, esError, 404, "Not Found", "404 Not Found", "", 9},
        {ftp, esError, 0, "Bad syntax", "Bad syntax", "", 9},
        {http, esRedirect | esWarning, 301, "Moved", "Moved", "", 3},
        {http, esWarning | esOk, 200, " limit ", " limit", " limit", 2},
        {http, esWarning, 100, "Continue", "Continue", "", 2},
        {http, esOk, 200, " OK ", " OK", " OK", 2},
    };
    for (const auto &row : table) {
        row.e->SetFlags(row.flags);
        row.e->RespCode = row.status;
        row.e->SetCondPhrase(QString::fromUtf8(row.phrase));
        EXPECT_EQ(row.e->GetStateText(), QString::fromUtf8(row.state)) << row.flags << " " << row.phrase;
        EXPECT_EQ(row.e->GetScanStateText(), QString::fromUtf8(row.scan)) << row.flags << " " << row.phrase;
        EXPECT_EQ(row.e->GetStateImage(), row.image) << row.flags << " " << row.phrase;
    }
    http->SetFlags(esOk);
    http->RespCode = 200;
    const struct { const char *type; int image; } images[] = {
        {"text/html", 4}, {"image/gif", 1}, {"text/plain", 0}, {"text/css", 13}, {"audio/x", 11},
        {"video/x", 10}, {"application/zip", 12}, {"mailto:", 6}, {"ftp:", 5}, {"", 2}};
    for (const auto &row : images) {
        http->SetContentType(QString::fromUtf8(row.type));
        EXPECT_EQ(http->GetStateImage(), row.image) << row.type;
    }
}

TEST(StateFlags, CheckingAndQueueing)
{
    Model m;
    TEntity *e = m.link(nullptr, QStringLiteral("http://h/"))->Target();
    EXPECT_EQ(e->GetFlags(), esNotChecked);
    EXPECT_TRUE(e->TryMarkQueued());
    EXPECT_FALSE(e->TryMarkQueued());
    EXPECT_EQ(e->GetFlags(), esNotChecked | esQueued);
    e->SetFlags(e->GetFlags() | esOk | esError | esNotScanned | esWarning);
    e->SetChecking();
    EXPECT_EQ(e->GetFlags(), esChecking | esWarning);
    EXPECT_FALSE(e->TryMarkQueued());
}

// ------------------------------------------------------------ record texts

struct TextField
{
    const char *name;
    QString (TEntity::*get)() const;
    void (TEntity::*set)(const QString &);
};

const TextField kTextFields[] = {
    {"Title", &TEntity::Title, &TEntity::SetTitle},
    {"Description", &TEntity::Description, &TEntity::SetDescription},
    {"Keywords", &TEntity::Keywords, &TEntity::SetKeywords},
    {"SizeS", &TEntity::SizeS, &TEntity::SetSizeS},
    {"CondPhrase", &TEntity::CondPhrase, &TEntity::SetCondPhrase},
};

TEST(RecordTexts, KeepNullApartFromEmptyAndEachFieldApart)
{
    Model m;
    TEntity *e = m.link(nullptr, QStringLiteral("http://h/"))->Target();
    for (const TextField &f : kTextFields)
        EXPECT_TRUE((e->*f.get)().isNull()) << f.name;
    const QString values[] = {QStringLiteral(""), QStringLiteral("Startseite \u00fcber \U0001F600"), QString(),
                              QStringLiteral("x")};
    for (const QString &value : values) {
        for (size_t i = 0; i < std::size(kTextFields); ++i)
            (e->*kTextFields[i].set)(value.isNull() ? value : value + QString::number(i));
        for (size_t i = 0; i < std::size(kTextFields); ++i) {
            const QString got = (e->*kTextFields[i].get)();
            EXPECT_EQ(got.isNull(), value.isNull()) << kTextFields[i].name << " " << value.toStdString();
            EXPECT_EQ(got, value.isNull() ? value : value + QString::number(i)) << kTextFields[i].name;
        }
    }
    // Results cleared: the size and phrase are null again, the page's texts stay.
    e->SetSizeS(QStringLiteral("1,024"));
    e->SetCondPhrase(QStringLiteral("OK"));
    e->ClearResults();
    EXPECT_TRUE(e->SizeS().isNull());
    EXPECT_TRUE(e->CondPhrase().isNull());
    EXPECT_EQ(e->Title(), QStringLiteral("x0"));
}

TEST(RecordTexts, ReadWhileAnotherThreadReplacesThem)
{
    // A check sets a record's texts while the window draws its row: every
    // copy the reader makes is one whole text that was set, never a text
    // let go meanwhile (whose block the next text of its size takes).
    Model m;
    TEntity *e = m.link(nullptr, QStringLiteral("http://h/"))->Target();
    e->SetFlags(esError);
    const QStringList phrases = {QStringLiteral("Not Found"), QStringLiteral("Forbidden"), QStringLiteral(" OK"),
                                 QStringLiteral("--> http://h/a/long/way/to/the/target/page.html"), QString()};
    const QStringList titles = {QStringLiteral("Page one"), QStringLiteral("Page two"), QStringLiteral("")};
    constexpr int kReads = 200000;
    constexpr int kMostWrites = 50000000;
    std::atomic<bool> done{false};
    std::latch go(2);
    std::thread writer([&] {
        go.arrive_and_wait();
        for (int i = 0; i < kMostWrites && !done.load(std::memory_order_relaxed); ++i) {
            e->SetCondPhrase(phrases[i % phrases.size()]);
            e->SetTitle(titles[i % titles.size()]);
        }
    });
    int wrong = 0;
    go.arrive_and_wait();
    for (int i = 0; i < kReads; ++i) {
        const QString phrase = e->CondPhrase();
        const QString title = e->Title();
        const QString state = e->GetStateText();
        wrong += phrases.contains(phrase) && titles.contains(title) && phrases.contains(state) ? 0 : 1;
    }
    done = true;
    writer.join();
    EXPECT_EQ(wrong, 0);
}

// A record's page texts share one block, made when the first is set: four
// threads setting four different texts of fresh records at once each keep
// theirs (a second block made meanwhile must not take the first's place).
TEST(RecordTexts, TheFirstTextsSetAtOnceByManyThreadsAllStay)
{
    Model m;
    constexpr int kRecords = 2000;
    std::vector<TEntity *> records;
    for (int i = 0; i < kRecords; ++i)
        records.push_back(m.link(nullptr, QStringLiteral("http://h/%1.html").arg(i))->Target());
    constexpr size_t kFields = 4;  // the page's texts of kTextFields
    std::latch go(kFields);
    std::vector<std::thread> threads;
    for (size_t f = 0; f < kFields; ++f) {
        threads.emplace_back([&, f] {
            go.arrive_and_wait();
            for (int i = 0; i < kRecords; ++i)
                (records[i]->*kTextFields[f].set)(QStringLiteral("%1 of %2").arg(kTextFields[f].name).arg(i));
        });
    }
    for (std::thread &t : threads)
        t.join();
    for (int i = 0; i < kRecords; ++i) {
        for (size_t f = 0; f < kFields; ++f)
            ASSERT_EQ((records[i]->*kTextFields[f].get)(), QStringLiteral("%1 of %2").arg(kTextFields[f].name).arg(i))
                << i;
        EXPECT_FALSE(records[i]->TitleEmpty());
    }
    // A record never read keeps none: null texts, empty to the checks.
    TEntity *unread = m.link(nullptr, QStringLiteral("http://h/unread.html"))->Target();
    unread->SetTitle(QString());
    EXPECT_TRUE(unread->Title().isNull());
    EXPECT_TRUE(unread->TitleEmpty() && unread->DescriptionEmpty() && unread->KeywordsEmpty());
}

// A record's list items that end with the record's own address (the
// attribute lines of the link that found it) keep that end as a count; they
// read back whole through every way of reading and changing the lists, and
// after the address changes.
TEST(RecordLists, ItemsEndingWithTheRecordsAddressReadBackWhole)
{
    Model m;
    const QString url = QStringLiteral("http://h/library/os.html#module-os");
    TEntity *e = m.link(nullptr, url)->Target();
    const QStringList lines = {
        QStringLiteral("href=library/os.html#module-os"),     // the address's end
        QStringLiteral("class=reference internal"),           // nothing of it
        QStringLiteral("href=../library/os.html#module-os"),  // after folders up
        url,                                                  // the whole address
        QStringLiteral("id=-os"),                             // too short an end to count
        QStringLiteral("t\u00eftle=\u4e2d/library/os.html#module-os"),  // units of two bytes before the end
        QString(),                                            // null
        QStringLiteral(""),                                   // empty
    };
    const TNamedStringLists lists = {{QStringLiteral("LINKATTR"), std::make_shared<QStringList>(lines)}};
    MergeProps(e, lists);
    const auto readsWhole = [&](const char *when) {
        TReadLock lock(e->Lock());
        const TNamedStringLists back = e->PropertyLists().toLists();
        ASSERT_FALSE(back.isEmpty()) << when;
        EXPECT_EQ(back.first().first, QStringLiteral("LINKATTR")) << when;
        EXPECT_EQ(*back.first().second, lines) << when;
        for (int i = 0; i < lines.size(); ++i)
            EXPECT_EQ(back.first().second->at(i).isNull(), lines.at(i).isNull()) << when << " " << i;
        const zb::audit::StoredListView view = e->PropertyLists().find(u"linkattr");
        EXPECT_EQ(view.toStringList(), lines) << when;
        EXPECT_TRUE(view.contains(u"HREF=LIBRARY/OS.HTML#MODULE-OS", Qt::CaseInsensitive)) << when;
        EXPECT_FALSE(view.contains(u"href=library/os.html#module-o")) << when;
        EXPECT_EQ(view.valueOf(u"HREF"), QStringLiteral("library/os.html#module-os")) << when;
    };
    readsWhole("merged");
    {
        // The same lines kept without their owner take more room.
        zb::audit::StoredLists plain;
        plain.assign(lists);
        TReadLock lock(e->Lock());
        EXPECT_LT(e->PropertyLists().blockBytes() + 48, plain.blockBytes());
    }
    // Other lists come and go around them; the items stay whole.
    MergeProps(e, {{QStringLiteral("META"), std::make_shared<QStringList>(QStringList{QStringLiteral("a=b")})}});
    readsWhole("another list merged");
    {
        TWriteLock lock(e->Lock());
        EXPECT_FALSE(e->PropertyLists().appendOnce(QStringLiteral("LINKATTR"), lines.first()));
        EXPECT_TRUE(e->PropertyLists().take(u"META"));
    }
    readsWhole("an item appended once, a list taken");
    // The address changes: the items keep the text they had.
    e->SetUrl(QStringLiteral("http://h/renamed.html"));
    readsWhole("the address changed");
    QStringList taken;
    {
        TWriteLock lock(e->Lock());
        EXPECT_TRUE(e->PropertyLists().take(u"LINKATTR", &taken));
    }
    EXPECT_EQ(taken, lines);
}

// -------------------------------------------------------------- collections

// Several records' referrers walked side by side are each record's own
// lists, in their order: a hub past the set of parents (linked twice from
// some pages), pages linked from a few, a record linked from no page, and a
// record given twice.
TEST(Collections, ReferrersOfSeveralRecordsAreEachRecordsOwn)
{
    Model m;
    TEntity *root = m.link(nullptr, QStringLiteral("http://h/")) ->Target();
    TEntity *hub = m.link(root, QStringLiteral("http://h/hub.html"))->Target();
    std::vector<TEntity *> pages;
    for (int i = 0; i < 90; ++i)
        pages.push_back(m.link(root, QStringLiteral("http://h/p%1.html").arg(i))->Target());
    for (int i = 0; i < 90; ++i) {
        m.link(pages[size_t(i)], QStringLiteral("http://h/hub.html"));
        m.link(pages[size_t(i)], QStringLiteral("http://h/p%1.html").arg((i * 7) % 90));
        m.link(pages[size_t(i)], QStringLiteral("http://h/hub.html#top"));
        if (i % 3 == 0)
            m.link(pages[size_t(i)], QStringLiteral("http://h/hub.html"));
    }
    TEntity *lonely = m.link(nullptr, QStringLiteral("http://other/"))->Target();
    std::vector<TEntity *> records{hub, pages[0], lonely, root, pages[7], hub};
    for (int i = 0; i < m.entities.GetCount(); ++i)
        records.push_back(m.entities.GetItem(i));
    const auto count = qsizetype(records.size());
    std::vector<QList<TLink *>> links(records.size());
    std::vector<QList<TEntity *>> parents(records.size());
    TEntity::Referrers(records.data(), count, links.data(), parents.data());
    std::vector<QList<TEntity *>> parentsAlone(records.size());
    std::vector<QList<std::int32_t>> ids(records.size());
    TEntity::Referrers(records.data(), count, nullptr, parentsAlone.data(), ids.data());
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(links[i], records[i]->ParentsRef()) << i;
        EXPECT_EQ(parents[i], records[i]->ParentsEnt()) << i;
        EXPECT_EQ(parentsAlone[i], parents[i]) << i;
        QList<std::int32_t> linkIds;
        for (const TLink *link : std::as_const(links[i]))
            linkIds.append(link->MemberID());
        EXPECT_EQ(ids[i], linkIds) << i;
    }
    // The hub: the root's link, each page's, a third of them twice; its
    // parents the root and every page once.
    EXPECT_EQ(links[0].size(), 1 + 90 + 30);
    EXPECT_EQ(parents[0].size(), 91);
    EXPECT_EQ(links[5], links[0]);
    // A record whose one link has no page.
    EXPECT_EQ(links[2].size(), 1);
    EXPECT_TRUE(parents[2].isEmpty());
}

TEST(Collections, TwoLinksToOneAddressMakeOneRecord)
{
    Model m;
    TEntity *page = m.link(nullptr, QStringLiteral("http://h/")) ->Target();
    TLink *a = m.link(page, QStringLiteral("http://h/x.html"));
    TLink *b = m.link(page, QStringLiteral("http://H/x.html"));
    EXPECT_NE(a, b);
    EXPECT_EQ(a->Target(), b->Target());
    EXPECT_EQ(m.links.GetCount(), 3);
    EXPECT_EQ(m.entities.GetCount(), 2);
    EXPECT_EQ(page->Children().size(), 2);
    EXPECT_EQ(a->Target()->ParentsEnt(), QList<TEntity *>{page});
    EXPECT_EQ(a->Target()->ParentsRef(), (QList<TLink *>{a, b}));
    // The second link keeps its own spelling.
    EXPECT_EQ(b->GetUrl(), QStringLiteral("http://H/x.html"));
    EXPECT_EQ(a->GetUrl(), QStringLiteral("http://h/x.html"));
    EXPECT_EQ(b->Parts().HostName, QStringLiteral("H"));
    EXPECT_EQ(a->MemberID(), 2);
    EXPECT_EQ(m.links.FindById(3), b);
    EXPECT_EQ(m.links.GetItemLocked(4), nullptr);
    EXPECT_EQ(m.entities.FindById(2), a->Target());
    const auto unique = m.links.GetUniqueTargets({a->Target()});
    ASSERT_TRUE(unique);
    EXPECT_EQ(*unique, QList<TLink *>{a});
}

// Addresses of one-byte units and of two-byte units alike: one record for
// one address whatever the case of its host, another for an address one
// unit apart, and a written text that ends the address reads back whole.
TEST(Collections, AddressesOfAnyUnitsFindTheirOneRecord)
{
    Model m;
    TEntity *page = m.link(nullptr, QStringLiteral("http://h/"))->Target();
    const std::pair<QString, QString> paths[] = {{QStringLiteral("caf\u00e9.html"), QStringLiteral("cafe.html")},
                                                 {QStringLiteral("\u65e5\u672c.html"), QStringLiteral("\u65e5\u672d.html")}};
    for (const auto &[path, other] : paths) {
        TLink *a = m.link(page, QStringLiteral("http://h/") + path);
        TLink *b = m.link(page, QStringLiteral("http://H/") + path);
        TLink *apart = m.link(page, QStringLiteral("http://h/") + other);
        const std::string name = path.toStdString();
        EXPECT_EQ(a->Target(), b->Target()) << name;
        EXPECT_NE(a->Target(), apart->Target()) << name;
        EXPECT_EQ(a->Target()->GetUrl(), QStringLiteral("http://h/") + path) << name;
        EXPECT_EQ(b->GetUrl(), QStringLiteral("http://H/") + path) << name;
        bool isNew = false;
        TLink *tail = m.links.AddLink(isNew, path, QStringLiteral("http://h/") + path, QString());
        EXPECT_EQ(tail->Target(), a->Target()) << name;
        EXPECT_EQ(tail->WrittenText(), path) << name;
    }
}

TEST(Collections, DeletingTheOnlyLinkDeletesTheRecordEverywhere)
{
    Model m;
    TEntity *page = m.link(nullptr, QStringLiteral("http://h/"))->Target();
    TEntity *other = m.link(nullptr, QStringLiteral("http://h/other"))->Target();
    TLink *only = m.link(page, QStringLiteral("http://h/gone.html"));
    TEntity *gone = only->Target();
    TLink *fromGone = m.link(gone, QStringLiteral("http://h/other"));
    TLink *fromGoneToPage = m.link(gone, QStringLiteral("http://h/"));
    EXPECT_EQ(other->ParentsEnt(), QList<TEntity *>{gone});
    m.links.DeleteLink(only);
    EXPECT_EQ(m.entities.GetCount(), 2);
    EXPECT_EQ(m.entities.FindByUrl(QStringLiteral("http://h/gone.html")), nullptr);
    EXPECT_TRUE(page->Children().isEmpty());
    EXPECT_TRUE(other->ParentsEnt().isEmpty());
    EXPECT_TRUE(page->ParentsEnt().isEmpty());
    EXPECT_EQ(fromGone->Parent(), nullptr);
    EXPECT_EQ(fromGoneToPage->Parent(), nullptr);
    EXPECT_EQ(m.links.GetCount(), 4);
    for (int i = 0; i < m.links.Count(); ++i)
        EXPECT_NE(m.links.GetItem(i)->Target(), nullptr);
}

// A walk of the links by runs meets every link in the collection's order,
// across the blocks they were made in, and once one was deleted too.
TEST(Collections, RunsOfLinksAreTheLinksInTheirOrder)
{
    Model m;
    TEntity *page = m.link(nullptr, QStringLiteral("http://h/"))->Target();
    for (int i = 0; i < 40000; ++i)
        m.link(page, QStringLiteral("http://h/%1").arg(i % 50));
    const auto walk = [&m](int First, int End) {
        int runs = 0;
        for (int i = First; i < End; ++runs) {
            int run = 0;
            const TLink *links = m.links.RunAt(i, End, run);
            EXPECT_GE(run, 1);
            EXPECT_LE(run, End - i);
            for (int k = 0; k < run; ++k)
                EXPECT_EQ(links + k, m.links.GetItem(i + k)) << i + k;
            i += std::max(run, 1);
        }
        return runs;
    };
    const int count = m.links.Count();
    EXPECT_GT(walk(0, count), 1);  // the blocks of 16,383 links, or less
    EXPECT_EQ(walk(100, 612), 1);
    int run = 0;
    EXPECT_THROW(m.links.RunAt(count, count + 1, run), std::out_of_range);
    EXPECT_THROW(m.links.RunAt(5, 5, run), std::out_of_range);
    m.links.DeleteLink(m.links.GetItem(10));
    EXPECT_EQ(walk(0, m.links.Count()), m.links.Count());
}

TEST(Collections, DeletingOneOfTwoLinksKeepsTheRecord)
{
    Model m;
    TEntity *page = m.link(nullptr, QStringLiteral("http://h/"))->Target();
    TEntity *page2 = m.link(nullptr, QStringLiteral("http://h/2"))->Target();
    TLink *a = m.link(page, QStringLiteral("http://h/t"));
    TLink *b = m.link(page2, QStringLiteral("http://h/t"));
    TEntity *t = a->Target();
    m.links.DeleteLink(a);
    EXPECT_EQ(m.entities.FindByUrl(QStringLiteral("http://h/t")), t);
    EXPECT_EQ(t->ParentsRef(), QList<TLink *>{b});
    EXPECT_EQ(t->ParentsEnt(), QList<TEntity *>{page2});
    EXPECT_TRUE(page->Children().isEmpty());
}

TEST(Collections, ReferrersStayInOrderAcrossDeletionsAtEitherEnd)
{
    // A hub: every page links to it twice, and its pages are listed once
    // each in the order of their first link, past the length where the
    // list is checked through a set.
    Model m;
    TEntity *start = m.link(nullptr, QStringLiteral("http://h/"))->Target();
    QList<TLink *> referrers{start->ParentsRef()};
    QList<TEntity *> pages;
    for (int i = 0; i < 100; ++i) {
        TEntity *page = m.link(start, QStringLiteral("http://h/%1").arg(i))->Target();
        pages.append(page);
        referrers.append(m.link(page, QStringLiteral("http://h/")));
        referrers.append(m.link(page, QStringLiteral("http://h/")));
    }
    EXPECT_EQ(start->ParentsRef(), referrers);
    QList<TEntity *> parents = pages;
    EXPECT_EQ(start->ParentsEnt(), parents);
    EXPECT_EQ(start->ParentCount(), 100);
    EXPECT_EQ(start->FirstParent(), pages.first());  // past the start link, which has no page

    // The last, then the first of a page's two links; the page goes when
    // its second goes too.
    for (TLink *gone : {referrers.last(), referrers[2], referrers[1]}) {
        m.links.DeleteLink(gone);
        referrers.removeOne(gone);
    }
    parents.removeOne(pages.first());
    EXPECT_EQ(start->ParentsRef(), referrers);
    EXPECT_EQ(start->ParentsEnt(), parents);
    EXPECT_EQ(start->FirstParent(), pages[1]);
    TLink *again = m.link(pages.first(), QStringLiteral("http://h/"));
    referrers.append(again);
    parents.append(pages.first());
    EXPECT_EQ(start->ParentsRef(), referrers);
    EXPECT_EQ(start->ParentsEnt(), parents);
}

TEST(Collections, ADeletedLinksBodyUrlAndListsGoWithIt)
{
    // A link's rarer data is kept by its collection: a link made after one
    // was deleted (in its freed slot, as the pool hands slots out again)
    // must not find the data of the deleted one.
    Model m;
    TEntity *page = m.link(nullptr, QStringLiteral("http://h/"))->Target();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        TLink *form = m.link(page, QStringLiteral("http://h/post"), QStringLiteral("FORM.ACTION"), QStringLiteral("a=1"));
        form->SetUrl(QStringLiteral("HTTP://h/post"));
        GetSubList(form->SubLists(), QStringLiteral("MYATTR"))->append(QStringLiteral("DONTSAVE=TRUE"));
        ASSERT_EQ(form->Body(), QStringLiteral("a=1"));
        ASSERT_EQ(form->GetUrl(), QStringLiteral("HTTP://h/post"));
        ASSERT_NE(form->FindSubLists(), nullptr);
        m.links.DeleteLink(form);
        TLink *plain = m.link(page, QStringLiteral("http://h/plain"));
        TLink *plain2 = m.link(page, QStringLiteral("http://h/plain2"), QStringLiteral("IMG.SRC"));
        for (TLink *l : {plain, plain2}) {
            EXPECT_TRUE(l->Body().isEmpty());
            EXPECT_EQ(l->GetUrl(), l->Target()->GetUrl());
            EXPECT_EQ(l->FindSubLists(), nullptr);
        }
        EXPECT_EQ(plain->Source(), QStringLiteral("A.HREF"));
        EXPECT_EQ(plain2->Source(), QStringLiteral("IMG.SRC"));
    }
    // Links with data of their own and shared texts go with their
    // collections, whichever goes first.
    {
        Model scoped;
        TLink *l = scoped.link(nullptr, QStringLiteral("http://h/x"), QStringLiteral("A.HREF"), QStringLiteral("b=2"));
        l->SetWrittenText(QStringLiteral("x"));
        l->Attributes().SetStrings({QStringLiteral("HREF=x"), QStringLiteral("CLASS=y")});
        EXPECT_EQ(l->Attributes().Strings(), (QStringList{QStringLiteral("HREF=x"), QStringLiteral("CLASS=y")}));
    }
}

TEST(Collections, LinksFindTheirRecordsByNumber)
{
    // More records than a block of the records' pool holds, in two models at
    // once: each link answers its own page and target, and each record's
    // number names it alone.
    constexpr int kRecords = 2100;  // a block holds 2047 records
    Model a;
    Model b;
    TEntity *rootA = a.link(nullptr, QStringLiteral("http://a/"))->Target();
    TEntity *rootB = b.link(nullptr, QStringLiteral("http://b/"))->Target();
    QList<TLink *> linksA;
    QList<TLink *> linksB;
    for (int i = 0; i < kRecords; ++i) {
        linksA.append(a.link(rootA, QStringLiteral("http://a/%1").arg(i)));
        linksB.append(b.link(rootB, QStringLiteral("http://b/%1").arg(i)));
    }
    QSet<std::uint32_t> numbers;
    for (int i = 0; i < kRecords; ++i) {
        ASSERT_EQ(linksA[i]->Parent(), rootA);
        ASSERT_EQ(linksB[i]->Parent(), rootB);
        ASSERT_EQ(linksA[i]->Target()->GetUrl(), QStringLiteral("http://a/%1").arg(i));
        ASSERT_EQ(linksB[i]->Target()->GetUrl(), QStringLiteral("http://b/%1").arg(i));
        for (TLink *l : {linksA[i], linksB[i]}) {
            const std::uint32_t n = l->Target()->Number();
            ASSERT_NE(n, 0u);
            ASSERT_EQ(TEntity::ByNumber(n), l->Target());
            numbers.insert(n);
        }
    }
    EXPECT_EQ(numbers.size(), 2 * kRecords);
    EXPECT_EQ(TEntity::ByNumber(0), nullptr);
    linksA[0]->SetParent(nullptr);
    EXPECT_EQ(linksA[0]->Parent(), nullptr);
    linksA[0]->SetTarget(nullptr);
    EXPECT_EQ(linksA[0]->Target(), nullptr);
}

TEST(Collections, ListsNameTheirLinksAcrossBlocksOfThePool)
{
    // Records list their links by number: more links than two blocks of the
    // links' pool hold, from two models at once, come back as the very links
    // in their order, and a deleted link leaves every list it was in.
    Model a;
    Model b;
    TEntity *rootA = a.link(nullptr, QStringLiteral("http://a/"))->Target();
    TEntity *rootB = b.link(nullptr, QStringLiteral("http://b/"))->Target();
    constexpr int kLinks = 25000;
    constexpr int kTargets = 7;
    QList<TLink *> childrenA;
    QList<TLink *> referrersB[kTargets];
    QSet<std::uint32_t> numbers;
    for (int i = 0; i < kLinks; ++i) {
        TLink *la = a.link(rootA, QStringLiteral("http://a/%1").arg(i % kTargets));
        TLink *lb = b.link(rootB, QStringLiteral("http://b/%1").arg(i % kTargets));
        childrenA.append(la);
        referrersB[i % kTargets].append(lb);
        for (TLink *l : {la, lb}) {
            const std::uint32_t n = l->Number();
            ASSERT_NE(n, 0u);
            ASSERT_EQ(TLink::ByNumber(n), l);
            numbers.insert(n);
        }
    }
    EXPECT_EQ(numbers.size(), 2 * kLinks);
    EXPECT_EQ(TLink::ByNumber(0), nullptr);
    EXPECT_EQ(rootA->Children(), childrenA);
    for (int t = 0; t < kTargets; ++t) {
        TEntity *target = referrersB[t].first()->Target();
        EXPECT_EQ(target->ParentsRef(), referrersB[t]);
        EXPECT_EQ(target->ParentsEnt(), QList<TEntity *>{rootB});
        EXPECT_EQ(target->ParentCount(), 1);
    }

    TLink *gone = childrenA[kLinks / 2];
    TEntity *target = gone->Target();
    QList<TLink *> referrers = target->ParentsRef();
    a.links.DeleteLink(gone);
    childrenA.removeAll(gone);
    referrers.removeAll(gone);
    EXPECT_EQ(rootA->Children(), childrenA);
    EXPECT_EQ(target->ParentsRef(), referrers);
    // The next link takes the freed slot and its number, and is listed once.
    TLink *next = a.link(rootA, target->GetUrl());
    childrenA.append(next);
    referrers.append(next);
    EXPECT_EQ(rootA->Children(), childrenA);
    EXPECT_EQ(target->ParentsRef(), referrers);
    EXPECT_EQ(TLink::ByNumber(next->Number()), next);
}

// A link finds its collection through its block and its place through its
// collection, which lists its items by number in chunks: past a block of
// links and a chunk of numbers, with another model's links made in between,
// every link answers its own collection and place, also after deletions,
// a clear and another model taking the blocks of one that went.
TEST(Collections, LinksAnswerTheirCollectionAndPlaceAcrossBlocksAndChunks)
{
    const auto expectOrder = [](TLinks &links, const QList<TLink *> &expected) {
        ASSERT_EQ(links.GetCount(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(links.GetItem(i), expected[i]) << i;
            // A sample: out of order, each place is a search of the list.
            if (i % 97 == 0 || i + 1 == expected.size()) {
                ASSERT_EQ(expected[i]->Index(), i);
            }
            ASSERT_EQ(expected[i]->Links(), &links) << i;
            ASSERT_EQ(links.FindById(expected[i]->MemberID()), expected[i]) << i;
        }
    };
    Model a;
    Model b;
    QList<TLink *> inA;
    QList<TLink *> inB;
    TEntity *rootA = a.link(nullptr, QStringLiteral("http://a/"))->Target();
    inA.append(rootA->ParentsRef().first());
    constexpr int kLinks = 40000;  // a chunk of numbers holds 32768, a block 16383 links
    for (int i = 1; i < kLinks; ++i) {
        inA.append(a.link(rootA, QStringLiteral("http://a/%1").arg(i % 100)));
        if (i % 9000 == 0)
            inB.append(b.link(nullptr, QStringLiteral("http://b/%1").arg(i)));
    }
    expectOrder(a.links, inA);
    expectOrder(b.links, inB);

    // The first of the second chunk, one in the first and the very last.
    for (int at : {32768, 5, kLinks - 3}) {
        TLink *gone = inA[at];
        a.links.DeleteLink(gone);
        inA.removeAt(at);
    }
    expectOrder(a.links, inA);
    for (int i = 0; i < a.entities.GetCount(); ++i)
        ASSERT_EQ(a.entities.GetItem(i)->Index(), i);

    // An id out of order fills the index: places are then found by search.
    a.links.SetMemberID(inA[7], 1000000);
    expectOrder(a.links, inA);

    a.links.Clear();
    a.entities.Clear();
    EXPECT_EQ(a.links.GetCount(), 0);
    inA = {a.link(nullptr, QStringLiteral("http://a/again"))};
    expectOrder(a.links, inA);
    expectOrder(b.links, inB);

    // Items emptied with the blocks kept: new links take freed slots, out
    // of the blocks' order, and are listed.
    static_cast<TDihotomedCollection &>(b.links).Clear();
    inB.clear();
    for (int i = 0; i < 5; ++i)
        inB.append(b.link(nullptr, QStringLiteral("http://b/again%1").arg(i)));
    expectOrder(b.links, inB);

    // A model that goes gives its blocks to the next one.
    for (int round = 0; round < 2; ++round) {
        Model c;
        QList<TLink *> inC;
        for (int i = 0; i < 20000; ++i)
            inC.append(c.link(nullptr, QStringLiteral("http://c/%1").arg(i % 10)));
        expectOrder(c.links, inC);
    }
    expectOrder(b.links, inB);

    // A link made outside any collection names none.
    auto loose = std::make_unique<TLink>();
    EXPECT_EQ(loose->Links(), nullptr);
    EXPECT_EQ(loose->Index(), -1);
    loose->SetBody(QStringLiteral("x=1"));
    EXPECT_EQ(loose->Body(), QStringLiteral("x=1"));
}

// A collection deletes the links it lists: one made outside it (which it
// could never find or free) is refused, and the collection stays as it was.
TEST(Collections, ALinkMadeForAnotherCollectionIsRefused)
{
    Model a;
    Model other;
    QList<TLink *> inA{a.link(nullptr, QStringLiteral("http://a/"))};
    const struct
    {
        const char *made;
        std::function<std::unique_ptr<TCollectionItem>()> make;
    } cases[] = {
        {"outside any collection", [] { return std::unique_ptr<TCollectionItem>(new TLink); }},
        {"in another collection's blocks",
         [&other] { return std::unique_ptr<TCollectionItem>(new (&other.links) TLink); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.made);
        EXPECT_THROW(static_cast<TDihotomedCollection &>(a.links).Add(c.make()), std::logic_error);
        inA.append(a.link(inA.first()->Target(), QStringLiteral("http://a/%1").arg(inA.size())));
        ASSERT_EQ(a.links.GetCount(), inA.size());
        for (int i = 0; i < inA.size(); ++i) {
            EXPECT_EQ(a.links.GetItem(i), inA[i]) << i;
            EXPECT_EQ(inA[i]->Index(), i) << i;
        }
    }
    EXPECT_EQ(other.links.GetCount(), 0);
}

// The numbers of links out of their blocks' order are listed in chunks
// mapped by the model's heap, not in a scan worker's arena: each chunk is
// mapped when the list needs it and unmapped with the list.
TEST(Collections, ListedLinkNumbersAreMappedByTheModelsHeap)
{
    constexpr size_t kChunkBytes = size_t(128) << 10;
    Model m;
    TEntity *page = m.link(nullptr, QStringLiteral("http://h/"))->Target();
    QList<TLink *> links;
    for (int i = 0; i < 10; ++i)
        links.append(m.link(page, QStringLiteral("http://h/a")));
    const size_t inOrder = zb::audit::ModelHeap::mappedBytes();
    // A link gone from the middle: the rest are listed by number from now on.
    m.links.DeleteLink(links[3]);
    const size_t listed = zb::audit::ModelHeap::mappedBytes();
    EXPECT_GE(listed, inOrder + kChunkBytes);
    static_cast<TDihotomedCollection &>(m.links).Clear();
    EXPECT_EQ(zb::audit::ModelHeap::mappedBytes(), listed - kChunkBytes);
}

// A link names few sources and attribute lines itself: a source past them
// and a written text in a line past them come back all the same.
TEST(Collections, SourcesAndLinesPastTheLinksOwnNumbersComeBackWhole)
{
    Model m;
    TEntity *page = m.link(nullptr, QStringLiteral("http://h/"))->Target();
    QList<TLink *> links;
    for (int i = 0; i < 300; ++i) {
        TLink *l = m.link(page, QStringLiteral("http://h/s%1").arg(i), QStringLiteral("TAG%1.SRC").arg(i));
        // Flags that share the source's word leave it as it is.
        l->SetBody(i % 2 ? QStringLiteral("b") : QString());
        links.append(l);
    }
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(links[i]->Source(), QStringLiteral("TAG%1.SRC").arg(i));
        EXPECT_EQ(links[i]->Body(), i % 2 ? QStringLiteral("b") : QString());
        EXPECT_EQ(links[i]->Target()->ParentsRef(), QList<TLink *>{links[i]});
    }
    links[299]->SetSource(QStringLiteral("A.HREF"));
    EXPECT_EQ(links[299]->Source(), QStringLiteral("A.HREF"));
    EXPECT_TRUE(links[299]->Test(158));
    links[298]->SetSource(QString());
    EXPECT_EQ(links[298]->Source(), QString());

    for (int self : {0, 62, 63, 64, 100}) {
        QStringList lines;
        for (int i = 0; i < 101; ++i)
            lines.append(QStringLiteral("data-%1=v%1").arg(i));
        lines[self] = QStringLiteral("href=w.html");
        bool isNew = false;
        TLink *l = m.links.AddLink(isNew, QStringLiteral("w.html"), QStringLiteral("http://h/w.html"), QString());
        l->Attributes().SetStrings(lines);
        EXPECT_EQ(l->Attributes().Strings(), lines) << self;
        l->SetWrittenText(QStringLiteral("other"));
        EXPECT_EQ(l->Attributes().Strings(), lines) << self;
        EXPECT_EQ(l->WrittenText(), QStringLiteral("other"));
    }
}

TEST(Collections, ClearStartsAgainFromMemberIdOne)
{
    Model m;
    m.link(nullptr, QStringLiteral("http://h/"));
    m.link(nullptr, QStringLiteral("http://h/a"));
    m.links.Clear();
    m.entities.Clear();
    EXPECT_EQ(m.entities.GetCount(), 0);
    EXPECT_EQ(m.entities.FindByUrl(QStringLiteral("http://h/")), nullptr);
    EXPECT_EQ(m.entities.FindById(1), nullptr);
    TLink *l = m.link(nullptr, QStringLiteral("http://h/b"));
    EXPECT_EQ(l->MemberID(), 1);
    EXPECT_EQ(l->Target()->MemberID(), 1);
}

TEST(Collections, TextsHandedOutOutliveTheirRecordsAndTheClear)
{
    // The model keeps its texts in blocks of its own that a clear or a
    // change releases and the next texts reuse: a text handed out before
    // must keep its characters.
    Model m;
    const QString url = QStringLiteral("http://h/\u00e4/page.html");
    const QString body = QStringLiteral("a=1");
    const QString written = QStringLiteral("the page \U0001F600");
    const QString type = QStringLiteral("text/html; charset=utf-8");
    bool isNew = false;
    TLink *l = m.links.AddLink(isNew, written, url, body);
    TEntity *e = l->Target();
    e->SetContentType(type);
    const QString gotUrl = e->GetUrl();
    const QString gotBody = e->Body();
    const QString gotWritten = l->WrittenText();
    const QString gotType = e->ContentType();
    e->SetContentType(QStringLiteral("image/png"));
    e->SetUrl(QStringLiteral("http://h/other"));
    m.links.Clear();
    m.entities.Clear();
    for (int i = 0; i < 200; ++i) {
        TLink *other = m.links.AddLink(isNew, QString(written.size(), QLatin1Char('x')),
                                       QStringLiteral("http://h/%1/page.htm").arg(i, 3, 10, QLatin1Char('0')), body);
        other->Target()->SetContentType(QString(type.size(), QLatin1Char('y')));
    }
    EXPECT_EQ(gotUrl, url);
    EXPECT_EQ(gotBody, body);
    EXPECT_EQ(gotWritten, written);
    EXPECT_EQ(gotType, type);
    // Null and empty stay apart.
    TLink *bare = m.links.AddLink(isNew, QString(), QStringLiteral("http://h/bare"), QString());
    EXPECT_TRUE(bare->WrittenText().isEmpty());
    EXPECT_TRUE(bare->Target()->Body().isNull());
    bare->Target()->SetContentType(QStringLiteral(""));
    EXPECT_FALSE(bare->Target()->ContentType().isNull());
    EXPECT_TRUE(bare->Target()->ContentType().isEmpty());
}

TEST(Collections, ChangingAnAddressMovesItInTheIndex)
{
    Model m;
    TEntity *e = m.link(nullptr, QStringLiteral("http://h/old"))->Target();
    e->SetUrl(QStringLiteral("ftp://h/new"));
    EXPECT_EQ(m.entities.FindByUrl(QStringLiteral("http://h/old")), nullptr);
    EXPECT_EQ(m.entities.FindByUrl(QStringLiteral("FTP://H/new")), e);
    EXPECT_TRUE(e->Test(302));
    e->SetBody(QStringLiteral("q=1"));
    EXPECT_EQ(m.entities.FindByUrl(QStringLiteral("ftp://h/new")), nullptr);
    MyUrlComponents parts;
    CrackUrl(QStringLiteral("ftp://h/new"), parts);
    EXPECT_EQ(m.entities.FindSame(parts, QStringLiteral("q=1")), e);
}

TEST(Collections, ObeyCaseChangeRebuildsTheIndex)
{
    Options options(obeyCase(true));
    Model m;
    m.site.config = options.config.get();
    TEntity *upper = m.link(nullptr, QStringLiteral("http://h/A"))->Target();
    TEntity *lower = m.link(nullptr, QStringLiteral("http://h/a"))->Target();
    EXPECT_NE(upper, lower);
    EXPECT_EQ(m.entities.FindByUrl(QStringLiteral("http://h/a")), lower);
    options.host.configurator.record.ScanObeyCase = 0;
    options.config->ReloadGeneralOptions();
    options.config->Refresh();
    // Both now designate the same resource: the first record answers.
    EXPECT_EQ(m.entities.FindByUrl(QStringLiteral("http://h/a")), upper);
    EXPECT_EQ(m.entities.FindByUrl(QStringLiteral("http://h/A")), upper);
    // Back to the paths' case: they are two again, each found by its text.
    options.host.configurator.record.ScanObeyCase = WordBool16True;
    options.config->ReloadGeneralOptions();
    options.config->Refresh();
    EXPECT_EQ(m.entities.FindByUrl(QStringLiteral("http://h/a")), lower);
    EXPECT_EQ(m.entities.FindByUrl(QStringLiteral("http://h/A")), upper);
    TLink *again = m.link(nullptr, QStringLiteral("http://h/a"));
    EXPECT_EQ(again->Target(), lower);
}

TEST(Collections, FormLinksAreStoredAndReplayed)
{
    FormsModel f(QStringLiteral("http://h/form.html#top"));
    Model &m = f.m;
    TEntity *page = f.page;
    TLink *form = m.links.AddFormLink(page, QStringLiteral("http://h/post"), {QStringLiteral("a=1"), QStringLiteral("X-Head")}, false);
    EXPECT_EQ(m.site.modified, 1);
    EXPECT_EQ(form->Source(), QStringLiteral("FORM.ACTION"));
    EXPECT_TRUE(form->Target()->ScanMark);
    EXPECT_EQ(form->Target()->Body(), QStringLiteral("a=1"));
    EXPECT_EQ(form->Parent(), page);
    ASSERT_TRUE(FindSubList(form->SubLists(), QStringLiteral("MYATTR")));
    EXPECT_EQ(*FindSubList(form->SubLists(), QStringLiteral("MYATTR")),
              (QStringList{"HEAD4FORM=X-Head", "DONTSAVE=TRUE"}));
    ASSERT_EQ(m.site.forms.size(), 1);
    EXPECT_EQ(m.site.forms[0].ParentURL, QStringLiteral("http://h/form.html"));
    EXPECT_EQ(m.site.forms[0].absURL, QStringLiteral("http://h/post"));
    EXPECT_EQ(m.site.forms[0].Post, QStringLiteral("a=1"));

    // A stored submission of another page is not replayed; one of this page
    // is, as its own record beside the plain address.
    m.site.forms.append({QStringLiteral("http://h/other"), QString(), QStringLiteral("http://h/x"), QString()});
    m.site.forms.append({QStringLiteral("http://h/form.html"), QString(), QStringLiteral("http://h/post"), QStringLiteral("b=2")});
    TEntity *plain = m.link(page, QStringLiteral("http://h/post"))->Target();
    QList<TEntity *> queued;
    m.entities.ReplayForms(page, queued);
    ASSERT_EQ(queued.size(), 2);  // the first submission could still be queued, the second is new
    EXPECT_EQ(queued[0], form->Target());
    EXPECT_EQ(queued[1]->Body(), QStringLiteral("b=2"));
    EXPECT_TRUE(plain->Body().isEmpty());
    EXPECT_EQ(m.entities.FindByUrl(QStringLiteral("http://h/x")), nullptr);
}

TEST(Collections, ReplayingFormsAndAddingLinksAtOnceNeverDeadlock)
{
    // A page's stored submissions are replayed under the records' lock while
    // another scan job adds the links of its page: both take the records'
    // collection before the links'.
    FormsModel f(QStringLiteral("http://h/form.html"));
    Model &m = f.m;
    TEntity *page = f.page;
    m.site.forms.append({QStringLiteral("http://h/form.html"), QString(), QStringLiteral("http://h/post"), QStringLiteral("a=1")});
    constexpr int kRounds = 30000;
    std::latch go(2);
    std::thread replayer([&] {
        go.arrive_and_wait();
        for (int i = 0; i < kRounds; ++i) {
            QList<TEntity *> queued;
            m.entities.ReplayForms(page, queued);
        }
    });
    std::thread adder([&] {
        go.arrive_and_wait();
        for (int i = 0; i < kRounds; ++i) {
            bool isNew = false;
            const QString url = QStringLiteral("http://h/p%1").arg(i);
            m.links.AddLink(isNew, url, url, QString());
        }
    });
    replayer.join();
    adder.join();
    EXPECT_EQ(m.links.GetCount(), 1 + kRounds * 2);
}

TEST(Collections, RecalcStatesAddsElementsOnce)
{
    Model m;
    TEntity *page = m.link(nullptr, QStringLiteral("http://h/"))->Target();
    page->SizeN = 1000;
    TEntity *img = m.link(page, QStringLiteral("http://h/i.png"), QStringLiteral("IMG.SRC"))->Target();
    m.link(page, QStringLiteral("http://h/i.png"), QStringLiteral("IMG.SRC"));
    img->SizeN = 200;
    TEntity *next = m.link(page, QStringLiteral("http://h/next"), QStringLiteral("A.HREF"))->Target();
    next->SizeN = 5000;
    TEntity *frame = m.link(page, QStringLiteral("http://h/f"), QStringLiteral("FRAME.SRC"))->Target();
    frame->SizeN = 50;
    m.link(frame, QStringLiteral("http://h/j.png"), QStringLiteral("IMG.SRC"))->Target()->SizeN = 7;
    m.entities.RecalcStates();
    EXPECT_EQ(frame->TotalSize, 57);
    EXPECT_EQ(page->TotalSize, 1000 + 200 + 50);  // the frame's total was not known yet
    m.entities.RecalcStates();
    EXPECT_EQ(page->TotalSize, 1000 + 200 + 57);
}

TEST(Collections, MatchingLinksAndMarks)
{
    Model m;
    TEntity *page = m.link(nullptr, QStringLiteral("http://h/"))->Target();
    EXPECT_EQ(page->GetMatchingLinks({{318}}), nullptr);
    TEntity *img = m.link(page, QStringLiteral("http://h/i.png"), QStringLiteral("IMG.SRC"))->Target();
    m.link(page, QStringLiteral("http://h/i.png"), QStringLiteral("IMG.SRC"));
    TEntity *ftp = m.link(page, QStringLiteral("ftp://h/f"), QStringLiteral("A.HREF"))->Target();
    EXPECT_EQ(*page->GetMatchingLinks({{318}}), (QList<TEntity *>{img, ftp}));
    EXPECT_EQ(*page->GetMatchingLinks({{302}}), QList<TEntity *>{ftp});
    EXPECT_EQ(*page->GetMatchingElementLinks({{318}}), QList<TEntity *>{img});
    EXPECT_EQ(m.entities.CountMatching({{301}}), 2);
    EXPECT_EQ(m.links.CountMatching({{159}}), 2);
    EXPECT_TRUE(m.entities.UpdateMarks([](TEntity *e) { return e->Test(301); }));
    EXPECT_TRUE(img->FilterMark);
    EXPECT_FALSE(ftp->FilterMark);
    TEntities empty(&m.site);
    EXPECT_FALSE(empty.UpdateMarks([](TEntity *) { return true; }));
}

TEST(Collections, DisplayUrlOfInternalPages)
{
    Options options;
    Model m;
    m.site.config = options.config.get();
    TEntity *root = m.link(nullptr, QStringLiteral("http://www.example.com"))->Target();
    TEntity *page = m.link(root, QStringLiteral("http://www.example.com/a/b.html?x=1"))->Target();
    TEntity *ext = m.link(root, QStringLiteral("http://other.org/a"))->Target();
    EXPECT_EQ(root->GetDisplayUrl(false), QStringLiteral("/"));
    EXPECT_EQ(page->GetDisplayUrl(false), QStringLiteral("/a/b.html?x=1"));
    EXPECT_EQ(page->GetDisplayUrl(true), QStringLiteral("http://www.example.com/a/b.html?x=1"));
    EXPECT_EQ(ext->GetDisplayUrl(false), QStringLiteral("http://other.org/a"));
    options.host.configurator.record.ShowDomains = WordBool16True;
    options.config->ReloadGeneralOptions();
    EXPECT_EQ(page->GetDisplayUrl(false), QStringLiteral("http://www.example.com/a/b.html?x=1"));
}

TEST(Collections, SourcesAndAttributeNamesAreShared)
{
    Model m;
    TEntity *page = m.link(nullptr, QStringLiteral("http://h/"))->Target();
    TLink *a = m.link(page, QStringLiteral("http://h/1"), QStringLiteral("IMG.SRC"));
    TLink *b = m.link(page, QStringLiteral("http://h/2"), QString(QStringLiteral("IMG.") + QStringLiteral("SRC")));
    a->Attributes().Add(QStringLiteral("WIDTH=1"));
    b->Attributes().Add(QStringLiteral("WIDTH=2"));
    EXPECT_EQ(zb::audit::InternName(QStringLiteral("IMG.SRC")), zb::audit::InternName(a->Source()));
    EXPECT_EQ(b->Attributes().Values(QStringLiteral("width")), QStringLiteral("2"));
    EXPECT_EQ(a->Attributes().Strings(), QStringList{"WIDTH=1"});
    EXPECT_EQ(b->WrittenText(), QStringLiteral("http://h/2"));
}

// A link stores its tag's lines as one shared text, with the value that is
// its written text left out: every line comes back as it was given.
TEST(Collections, AttributeLinesComeBackWhole)
{
    Model m;
    TEntity *page = m.link(nullptr, QStringLiteral("http://h/"))->Target();
    const struct
    {
        const char *written;
        QStringList lines;
    } table[] = {
        {"a.html", {"class=reference internal", "href=a.html"}},           // the written text left out
        {"b.html", {"href=b.html", "title=b.html"}},                        // only the first such line
        {"c.html", {"href= c.html", "title=line one\r\nline two"}},        // a value near it, a line break
        {"d.html", {"alt=", "novalue=", "long=" + QString(70000, QLatin1Char('x'))}}, // empty values, a line past 65535
        {"", {"href=", "class=x"}},                                         // no written text
        {"e2.html", {"href=e2.html", "class=x"}},                           // the same stored lines, a self line
        {"a2.html", {"class=reference internal", "href=a2.html"}},          // row 1's stored lines again
        {"f=1", {"checked=", "href=f=1"}},                                  // "=" in the written text
        {"g\xc3\xbc.html", {"href=g\xc3\xbc.html", "class=x"}},               // a written text not ASCII
        {"h.html", {"href=h.html", "title=\xc3\xbc"}},                         // another line not ASCII
        {"\xe2\x82\xac/i.html#x", {"href=\xe2\x82\xac/i.html#x"}},         // a written text past Latin-1
        {"j.html#\xe2\x82\xac", {"href=j.html#\xe2\x82\xac"}},             // an anchor past Latin-1
        {"k.html#top", {"href=k.html#top"}},                                // an ASCII anchor
        {"m.html", {"href=m.html", "title=\xe2\x82\xac \xc3\xbc"}},             // a line past Latin-1
    };
    // The session's one text of the lines, read through a cache that every
    // link of the collection shares: the same text as the lines read one by one.
    TLink::AttributeLinesCache cache;
    const auto joined = [](const QStringList &Lines) {
        QString text;
        for (const QString &line : Lines)
            text += line + QStringLiteral("\r\n");
        return text;
    };
    for (const auto &row : table) {
        bool isNew = false;
        // A written text with an anchor links to its page: the link keeps its anchor apart.
        const QString written = QString::fromUtf8(row.written);
        TLink *l = m.links.AddLink(isNew, written, QStringLiteral("http://h/") + written.left(written.indexOf(u'#')),
                                   QString());
        l->Attributes().SetStrings(row.lines);
        ASSERT_TRUE(l->FindAttributes()) << row.written;
        EXPECT_EQ(l->FindAttributes()->Strings(), row.lines) << row.written;
        EXPECT_EQ(l->Attributes().Count(), row.lines.size()) << row.written;
        EXPECT_EQ(l->AttributeLinesText(u"\r\n", cache), joined(l->FindAttributes()->Strings())) << row.written;
    }
    // The session save's ASCII bytes of the written text are that text
    // where every character is ASCII, and refused elsewhere; its UTF-8
    // bytes of the lines are their text where every character is Latin-1
    // (kept a byte a character), and refused elsewhere.
    const auto below = [](const QString &Text, char16_t Bound) {
        return std::all_of(Text.begin(), Text.end(), [Bound](QChar c) { return c.unicode() < Bound; });
    };
    const auto isAscii = [&below](const QString &Text) { return below(Text, 0x80); };
    TLink::AttributeLinesCache asciiCache;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < m.links.Count(); ++i) {
            const TLink *l = m.links.GetItem(i);
            std::string written, lines;
            const QString writtenText = l->WrittenText();
            ASSERT_EQ(l->WrittenTextAscii(written, l->Target()), isAscii(writtenText)) << i;
            if (!isAscii(writtenText))
                continue;
            EXPECT_EQ(QString::fromLatin1(written.data(), qsizetype(written.size())), writtenText) << i;
            const QString text = l->AttributeLinesText(u"\r\n", cache);
            const bool latin1 = below(text, 0x100);
            TLink::LinesUtf8 pieces;
            ASSERT_EQ(l->AttributeLinesUtf8("\r\n", asciiCache, pieces), latin1) << i;
            EXPECT_EQ(pieces.Null, text.isNull()) << i;
            if (latin1) {
                lines = std::string(pieces.Before) + (pieces.WithWritten ? written : std::string())
                        + std::string(pieces.After);
                EXPECT_EQ(QString::fromUtf8(lines.data(), qsizetype(lines.size())), text) << i;
                EXPECT_EQ(pieces.Ascii, isAscii(text)) << i;
            }
        }
    }
    // Read again, every text comes from the cache alike; and through a
    // cache that keeps two texts a turn, read forth and back so that texts
    // leave it and come back, every text is the same too.
    EXPECT_GE(cache.size(), 5u);
    TLink::AttributeLinesCache small(2);
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < m.links.Count(); ++k) {
            const int i = round == 1 ? m.links.Count() - 1 - k : k;
            if (const TLink *l = m.links.GetItem(i); l->FindAttributes()) {
                EXPECT_EQ(l->AttributeLinesText(u"\r\n", cache), joined(l->FindAttributes()->Strings())) << i;
                EXPECT_EQ(l->AttributeLinesText(u"\r\n", small), joined(l->FindAttributes()->Strings())) << i;
                EXPECT_LE(small.size(), 4u);
            }
        }
    }
    // A line without "=" is a name without a value: it comes back with an
    // "=", in its own place.
    {
        bool added = false;
        TLink *bare = m.links.AddLink(added, QStringLiteral("n.html"), QStringLiteral("http://h/n.html"), QString());
        bare->Attributes().SetStrings({QStringLiteral("nowrap"), QStringLiteral("href=n.html"), QStringLiteral("x")});
        const QStringList expected{QStringLiteral("nowrap="), QStringLiteral("href=n.html"), QStringLiteral("x=")};
        EXPECT_EQ(bare->FindAttributes()->Strings(), expected);
        EXPECT_EQ(bare->Attributes().ValueFromIndex(1), QStringLiteral("n.html"));
        EXPECT_TRUE(bare->Attributes().Values(QStringLiteral("NOWRAP")).isEmpty());
        TLink::AttributeLinesCache fresh;
        EXPECT_EQ(bare->AttributeLinesText(u"\r\n", fresh), joined(expected));
        TLink::LinesUtf8 pieces;
        ASSERT_TRUE(bare->AttributeLinesUtf8("\r\n", fresh, pieces));
        EXPECT_TRUE(pieces.Ascii);
        const std::string lines =
            std::string(pieces.Before) + (pieces.WithWritten ? "n.html" : "") + std::string(pieces.After);
        EXPECT_EQ(QString::fromLatin1(lines.data(), qsizetype(lines.size())), joined(expected));
    }
    // A new written text leaves the value the line had.
    bool isNew = false;
    TLink *l = m.links.AddLink(isNew, QStringLiteral("e.html"), QStringLiteral("http://h/e.html"), QString());
    l->Attributes().SetStrings({QStringLiteral("href=e.html")});
    l->SetWrittenText(QStringLiteral("E.HTML"));
    EXPECT_EQ(l->Attributes().Strings(), QStringList{QStringLiteral("href=e.html")});
    EXPECT_EQ(l->WrittenText(), QStringLiteral("E.HTML"));
    TLink::AttributeLinesCache fresh;
    EXPECT_EQ(l->AttributeLinesText(u"\r\n", fresh), QStringLiteral("href=e.html\r\n"));
    l->Attributes().Clear();
    EXPECT_FALSE(l->FindAttributes());
    EXPECT_TRUE(l->AttributeLinesText(u"\r\n", fresh).isNull());
    (void)page;
}

// A written text that ends the link's address is not copied: it stays the
// same when the address or the target changes.
TEST(Collections, AWrittenTextThatEndsTheAddressOutlivesItsChanges)
{
    Model m;
    TEntity *page = m.link(nullptr, QStringLiteral("http://h/"))->Target();
    const auto add = [&m](const char *written, const char *url) {
        bool isNew = false;
        return m.links.AddLink(isNew, QString::fromUtf8(written), QString::fromUtf8(url), QString());
    };
    TLink *tail = add("a.html", "http://h/a.html");
    TLink *same = add("a.html", "http://h/a.html");
    TLink *other = add("../a.html", "http://h/a.html");  // not the address's end: a copy
    TLink *moved = add("b.html", "http://h/b.html");
    for (TLink *l : {tail, same, other, moved})
        m.site.RegisterLink(l, l->Target(), page);
    TEntity *a = tail->Target();

    a->SetUrl(QStringLiteral("http://h/renamed.html"));
    EXPECT_EQ(tail->WrittenText(), QStringLiteral("a.html"));
    EXPECT_EQ(same->WrittenText(), QStringLiteral("a.html"));
    EXPECT_EQ(other->WrittenText(), QStringLiteral("../a.html"));
    moved->SetTarget(a);
    EXPECT_EQ(moved->WrittenText(), QStringLiteral("b.html"));
    // The self line of the attributes takes its value from the written text.
    tail->Attributes().SetStrings({QStringLiteral("href=a.html")});
    EXPECT_EQ(tail->FindAttributes()->Strings(), QStringList{QStringLiteral("href=a.html")});

}

// Written texts and attribute lines are kept one byte a unit when every unit
// lies below 256, else two: either way, and between texts of one size that
// differ in one unit only, each comes back as it was given.
TEST(Collections, WrittenTextsAndLinesComeBackWholeWhateverTheirUnits)
{
    Model m;
    TEntity *page = m.link(nullptr, QStringLiteral("http://h/"))->Target();
    const QString texts[] = {
        QStringLiteral("../e.html"),
        QStringLiteral("../\u00e9.html"),              // Latin-1, the size of the one before
        QStringLiteral("../\u00ff.html"),              // the last unit kept in a byte
        QStringLiteral("../\u0100.html"),              // the first kept in two
        QStringLiteral("../\u65e5\u672c.html"),        // wide throughout
        QString(QStringLiteral("../a")) + QChar(0) + QStringLiteral("b"),  // a NUL unit
        QStringLiteral("../e.html"),                    // the first text again
    };
    std::vector<TLink *> links;
    for (const QString &written : texts) {
        bool isNew = false;
        TLink *l = m.links.AddLink(isNew, written, QStringLiteral("http://h/x/") + QString::number(links.size()), QString());
        l->Attributes().SetStrings({QStringLiteral("title=") + written.mid(3), QStringLiteral("href=") + written});
        links.push_back(l);
    }
    TLink::AttributeLinesCache cache;
    for (size_t i = 0; i < links.size(); ++i) {
        const QString &written = texts[i];
        const QStringList lines = {QStringLiteral("title=") + written.mid(3), QStringLiteral("href=") + written};
        EXPECT_EQ(links[i]->WrittenText(), written) << i;
        ASSERT_TRUE(links[i]->FindAttributes()) << i;
        EXPECT_EQ(links[i]->FindAttributes()->Strings(), lines) << i;
        EXPECT_EQ(links[i]->AttributeLinesText(u"\r\n", cache), lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"))
            << i;
    }
    (void)page;
}

// A written text that ends the address after some "../" reads back whole,
// before and after the address changes, however many "../" it has and
// whether or not the rest ends the address.
TEST(Collections, AWrittenTextOfFoldersUpAndTheAddressEndReadsBackWhole)
{
    Model m;
    TEntity *page = m.link(nullptr, QStringLiteral("http://h/d/e/f/g/h/i/j/k/")) ->Target();
    const struct
    {
        const char *written;
        const char *url;
    } table[] = {
        {"../a.html", "http://h/d/e/f/g/h/i/j/a.html"},
        {"../../x/b.html#frag", "http://h/d/e/f/g/h/i/x/b.html#frag"},
        {"../", "http://h/d/e/f/g/h/i/j/"},                                  // nothing after the "../"
        {"../../../../../../../../c.html", "http://h/c.html"},               // past seven
        {"..d.html", "http://h/d/e/f/g/h/i/j/k/..d.html"},                   // not a "../"
        {"../e.html", "http://h/other/f.html"},                              // the rest not the address's end
        {"../g.html", "http://h/d/e/f/g/h/i/j/../g.html"},                   // the whole text ends the address
        // The page's half of a link to an anchor: the address's end and the anchor.
        {"b.html#frag", "http://h/d/e/f/g/h/i/j/k/b.html"},
        {"../../x/b.html#frag", "http://h/d/e/f/g/h/i/x/b.html"},            // the same anchor from elsewhere
        {"q.html?a=1#x#y", "http://h/d/e/f/g/h/i/j/k/q.html?a=1"},           // a second "#" is the anchor's
        {"c.html#", "http://h/d/e/f/g/h/i/j/k/c.html"},                      // an empty anchor name
        {"#top", "http://h/d/e/f/g/h/i/j/k/"},                               // no end before the anchor
        {"../d.html#x", "http://h/other/e.html"},                            // the end not the address's
        {"../r\u00e9sum\u00e9.html#caf\u00e9", "http://h/d/e/f/g/h/i/j/r\u00e9sum\u00e9.html"},
    };
    // An end longer than an anchored text's end may be.
    const QString longEnd = QString(1100, QLatin1Char('n')) + QStringLiteral(".html");
    const QByteArray longWritten = (longEnd + QStringLiteral("#far")).toUtf8();
    const QByteArray longUrl = (QStringLiteral("http://h/d/e/f/g/h/i/j/k/") + longEnd).toUtf8();
    std::vector<std::pair<const char *, const char *>> rows;
    for (const auto &row : table)
        rows.emplace_back(row.written, row.url);
    rows.emplace_back(longWritten.constData(), longUrl.constData());
    std::vector<TLink *> links;
    for (const auto &row : rows) {
        bool isNew = false;
        TLink *l = m.links.AddLink(isNew, QString::fromUtf8(row.first), QString::fromUtf8(row.second), QString());
        m.site.RegisterLink(l, l->Target(), page);
        l->Attributes().SetStrings({QStringLiteral("href=") + QString::fromUtf8(row.first)});
        links.push_back(l);
    }
    for (size_t i = 0; i < links.size(); ++i) {
        const QString written = QString::fromUtf8(rows[i].first);
        EXPECT_EQ(links[i]->WrittenText(), written) << rows[i].first;
        EXPECT_EQ(links[i]->FindAttributes()->Strings(), QStringList{QStringLiteral("href=") + written}) << i;
        links[i]->Target()->SetUrl(QStringLiteral("http://h/renamed/%1").arg(i));
        EXPECT_EQ(links[i]->WrittenText(), written) << rows[i].first;
    }
}

// The member-id index is the items' own order while ids rise; an id given
// out of that order, or a deletion, leaves every item found by its id.
TEST(Collections, ItemsAreFoundByIdWhateverTheOrderOfTheirIds)
{
    Model m;
    TEntity *page = m.link(nullptr, QStringLiteral("http://h/"))->Target();
    QList<TLink *> added;
    for (int i = 0; i < 6; ++i)
        added.append(m.link(page, QStringLiteral("http://h/%1").arg(i)));
    for (TLink *l : std::as_const(added))
        EXPECT_EQ(m.links.FindById(l->MemberID()), l);
    m.links.SetMemberID(added[1], 1000);
    m.links.SetMemberID(added[4], 500);
    m.links.DeleteLink(added[2]);
    added.removeAt(2);
    for (TLink *l : std::as_const(added))
        EXPECT_EQ(m.links.FindById(l->MemberID()), l) << l->MemberID();
    const std::int32_t deleted = 4;  // added[2]'s id
    EXPECT_EQ(m.links.FindById(3), nullptr);
    EXPECT_EQ(m.links.FindById(deleted), nullptr);
    // After a clear the collection starts again in order.
    m.links.Clear();
    m.entities.Clear();
    TLink *again = m.link(nullptr, QStringLiteral("http://h/"));
    EXPECT_EQ(m.links.FindById(again->MemberID()), again);
}

TEST(Collections, PreparedLinksFindTheRecordsMadeSincePrepared)
{
    // A scan prepares a slice of links outside the model's locks (the
    // addresses no record had cracked then) and adds them later: a record
    // made meanwhile, under another text of the same resource or after the
    // paths' case rule changed, is found, never made twice.
    struct Case
    {
        const char *prepared;
        const char *madeMeanwhile;  // nullptr: none
        bool obeyCaseAtAdd;
        bool sameRecord;            // the prepared link's target is that record
    };
    const Case cases[] = {
        {"http://h/a", "http://h/a", true, true},
        {"http://H/b", "http://h/b", true, true},   // the host's letters in any case
        {"http://h/C", "http://h/c", false, true},  // the case rule changed: the hash made before is not used
        {"http://h/D", "http://h/d", true, false},  // two resources while the case is obeyed
        {"http://h/e", nullptr, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prepared);
        Options options(obeyCase(true));
        Model m;
        m.site.config = options.config.get();
        TEntity *start = m.link(nullptr, QStringLiteral("http://h/"))->Target();
        const QString url = QString::fromUtf8(c.prepared);
        const QString written = QStringLiteral("x.html");
        TPreparedLink prepared = m.links.PrepareLink(written, url);
        TPreparedLink *slice[] = {&prepared};
        m.links.PrepareNew(slice);
        ASSERT_TRUE(prepared.Parts.has_value());
        TEntity *meanwhile = c.madeMeanwhile ? m.link(start, QString::fromUtf8(c.madeMeanwhile))->Target() : nullptr;
        if (!c.obeyCaseAtAdd) {
            options.host.configurator.record.ScanObeyCase = 0;
            options.config->ReloadGeneralOptions();
            options.config->Refresh();
        }
        const int records = m.entities.GetCount();
        bool isNew = false;
        TLink *link = nullptr;
        {
            bool sameText = false;
            TEntity *target = nullptr;
            {
                TWriteLock records(m.entities.Lock());
                target = m.links.TargetOf(prepared, nullptr, isNew, sameText);
            }
            TWriteLock links(m.links.Lock());
            link = m.links.AddLinkTo(prepared, target, sameText);
        }
        EXPECT_EQ(isNew, !c.sameRecord);
        EXPECT_EQ(m.entities.GetCount(), records + (c.sameRecord ? 0 : 1));
        if (c.sameRecord)
            EXPECT_EQ(link->Target(), meanwhile);
        else
            EXPECT_EQ(m.entities.FindByUrl(url), link->Target());
        EXPECT_EQ(link->GetUrl(), url);
        EXPECT_EQ(link->WrittenText(), written);
    }
}

TEST(Collections, PreparedSlicesAddedByManyWorkersMakeOneRecordAnAddress)
{
    // Workers prepare slices of links to overlapping addresses outside the
    // locks, then add each slice as the scan does: its targets under one
    // hold of the records' lock, then its links under one of the links'
    // (while another worker looks its targets up). Each address comes twice
    // a slice (the second found by the slice's own targets), its host's
    // letters in either case from worker to worker.
    Model m;
    TEntity *start = m.link(nullptr, QStringLiteral("http://h/"))->Target();
    constexpr int kWorkers = 4;
    constexpr int kAddresses = 400;
    constexpr int kSlice = 16;
    std::latch go(kWorkers);
    std::atomic<int> created{0}, wrongTexts{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w) {
        threads.emplace_back([&, w] {
            TSliceTargets known;
            go.arrive_and_wait();
            for (int from = 0; from < kAddresses; from += kSlice) {
                std::vector<QString> urls;
                for (int i = from; i < from + kSlice; ++i) {
                    urls.push_back((w % 2 ? QStringLiteral("http://H/p%1") : QStringLiteral("http://h/p%1"))
                                       .arg((i * 7 + w * 13) % kAddresses));
                    urls.push_back(urls.back());
                }
                std::vector<TPreparedLink> prepared;
                prepared.reserve(urls.size());
                std::vector<TPreparedLink *> slice;
                for (const QString &url : urls) {
                    prepared.push_back(m.links.PrepareLink(url, url));
                    slice.push_back(&prepared.back());
                }
                m.links.PrepareNew(slice);
                std::vector<std::pair<TEntity *, bool>> targets;
                {
                    TWriteLock records(m.entities.Lock());
                    known.Clear(prepared.size());
                    for (const TPreparedLink &p : prepared) {
                        bool isNew = false, sameText = false;
                        targets.emplace_back(m.links.TargetOf(p, &known, isNew, sameText), sameText);
                        created += isNew ? 1 : 0;
                    }
                }
                TWriteLock links(m.links.Lock());
                for (size_t i = 0; i < prepared.size(); ++i) {
                    TLink *l = m.links.AddLinkTo(prepared[i], targets[i].first, targets[i].second);
                    m.site.RegisterLink(l, targets[i].first, start);
                    if (l->GetUrl() != *prepared[i].Url)
                        ++wrongTexts;
                }
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(created.load(), kAddresses);
    EXPECT_EQ(wrongTexts.load(), 0);
    EXPECT_EQ(m.entities.GetCount(), kAddresses + 1);
    EXPECT_EQ(m.links.GetCount(), 2 * kWorkers * kAddresses + 1);
    for (int n = 0; n < kAddresses; ++n) {
        TEntity *e = m.entities.FindByUrl(QStringLiteral("http://h/p%1").arg(n));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->ParentsRef().size(), 2 * kWorkers);
        EXPECT_EQ(m.entities.FindByUrl(QStringLiteral("http://H/p%1").arg(n)), e);
    }
}

TEST(Collections, WorkersAddAndLookUpAtOnce)
{
    // Scan jobs add the links of their pages while the window looks records
    // up: every address ends as exactly one record.
    Model m;
    TEntity *start = m.link(nullptr, QStringLiteral("http://h/"))->Target();
    constexpr int kWorkers = 4;
    constexpr int kAddresses = 300;
    std::latch go(kWorkers + 1);
    std::atomic<int> created{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w) {
        threads.emplace_back([&, w] {
            go.arrive_and_wait();
            for (int i = 0; i < kAddresses; ++i) {
                const int n = (i * 7 + w * 13) % kAddresses;
                bool isNew = false;
                const QString url = (w % 2 ? QStringLiteral("http://H/p%1") : QStringLiteral("http://h/p%1")).arg(n);
                TLink *l = m.links.AddLink(isNew, url, url, QString());
                created += isNew ? 1 : 0;
                m.site.RegisterLink(l, l->Target(), start);
                l->Target()->TryMarkQueued();
            }
        });
    }
    threads.emplace_back([&] {
        go.arrive_and_wait();
        for (int i = 0; i < kAddresses * 2; ++i) {
            if (TEntity *e = m.entities.FindByUrl(QStringLiteral("http://h/p%1").arg(i % kAddresses))) {
                EXPECT_TRUE(e->SameUrl(QStringLiteral("http://h/p%1").arg(i % kAddresses), QString()));
            }
        }
    });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(created.load(), kAddresses);
    EXPECT_EQ(m.entities.GetCount(), kAddresses + 1);
    EXPECT_EQ(m.links.GetCount(), kWorkers * kAddresses + 1);
    EXPECT_EQ(start->Children().size(), kWorkers * kAddresses);
    for (int n = 0; n < kAddresses; ++n) {
        TEntity *e = m.entities.FindByUrl(QStringLiteral("http://h/p%1").arg(n));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->ParentsRef().size(), kWorkers);
        EXPECT_EQ(e->ParentsEnt(), QList<TEntity *>{start});
        EXPECT_EQ(e->GetFlags(), esNotChecked | esQueued);
    }
}

// -------------------------------------------------------------- view fills

namespace {

class RecordingView : public zb::audit::ModelView
{
public:
    QStringList rows;
    int mode = 1;
    bool columnsChanged = true;
    TConditionSets problemSets{{318}};

    void Clear() override { rows << QStringLiteral("clear"); }
    void AddScanItem(TEntity *e, int errors, int warnings) override
    {
        rows << QStringLiteral("scan %1 %2 %3").arg(e->GetUrl()).arg(errors).arg(warnings);
    }
    void AddEntityItem(TEntity *e) override { rows << QStringLiteral("entity %1").arg(e->GetUrl()); }
    void AddLinkItem(TEntity *e, const QString &a, const QString &b, int ca, int cb) override
    {
        rows << QStringLiteral("link %1 [%2] [%3] %4 %5").arg(e->GetUrl(), a, b).arg(ca).arg(cb);
    }
    int ListMode() const override { return mode; }
    bool TakeColumnsChanged() override { return std::exchange(columnsChanged, false); }
    void SetupProblemColumns() override { rows << QStringLiteral("columns"); }
    void SetSecondColumn(const QString &caption) override { rows << QStringLiteral("second ") + caption; }
    TConditionSets ProblemSets() const override { return problemSets; }
    void Finished(bool empty) override { rows << (empty ? QStringLiteral("empty") : QStringLiteral("done")); }
};

// A page of the site with a broken internal link, a redirect and an image
// without ALT text.
struct ProblemSite
{
    Options options;
    Model m;
    TEntity *page;
    TEntity *broken;
    TEntity *moved;
    TEntity *image;

    ProblemSite() : options(checks())
    {
        m.site.config = options.config.get();
        options.config->SiteHost = QStringLiteral("h");
        options.config->ExclMissAttr.clear();
        page = m.link(nullptr, QStringLiteral("http://h/"))->Target();
        broken = m.link(page, QStringLiteral("http://h/broken"))->Target();
        moved = m.link(page, QStringLiteral("http://h/moved"))->Target();
        image = m.link(page, QStringLiteral("http://h/i.png"), QStringLiteral("IMG.SRC"))->Target();
        page->SetFlags(esOk);
        page->RespCode = 200;
        broken->SetFlags(esError);
        broken->RespCode = 404;
        moved->SetFlags(esOk | esRedirect);
        moved->RespCode = 301;
        image->SetFlags(esOk);
        image->RespCode = 200;
    }
    static TAuditGenReg checks()
    {
        TAuditGenReg r;
        r.ScanCheckAlt = WordBool16True;
        return r;
    }
};

} // namespace

TEST(ViewFills, ProblemsOfARecordAndOfAllRecords)
{
    ProblemSite s;
    RecordingView view;
    s.m.entities.FillProblemsView(view, s.page);
    EXPECT_EQ(view.rows, (QStringList{"clear", "columns",
                                      "link http://h/broken [] [Broken internal link] 0 1",
                                      "link http://h/i.png [ALT attribute missing] [] 1 0", "done"}));
    view.rows.clear();
    s.m.entities.FillProblemsView(view, s.broken);
    EXPECT_EQ(view.rows, (QStringList{"clear", "link http://h/broken [] [Broken internal link] 0 1", "done"}));
    view.rows.clear();
    s.m.entities.FillProblemsView(view, nullptr);
    EXPECT_EQ(view.rows, (QStringList{"clear", "link http://h/ [] [] 0 0", "link http://h/broken [] [] 0 1",
                                      "link http://h/moved [] [] 1 0", "link http://h/i.png [] [] 0 0", "done"}));
    view.rows.clear();
    view.problemSets = {{302}};
    s.m.entities.FillProblemsView(view, nullptr);
    EXPECT_EQ(view.rows, (QStringList{"clear", "empty"}));
}

TEST(ViewFills, ListsLinksAndParents)
{
    ProblemSite s;
    RecordingView view;
    s.m.entities.FillListView(view, {{301}});
    EXPECT_EQ(view.rows, (QStringList{"clear", "scan http://h/ 0 0", "scan http://h/broken 1 0",
                                      "scan http://h/moved 0 1", "scan http://h/i.png 0 0", "done"}));
    view.rows.clear();
    s.m.entities.FillLinksView(s.page, view, QStringLiteral("Size"), {{318}});
    EXPECT_EQ(view.rows, (QStringList{"clear", "columns", "second Size", "link http://h/broken [] [] 0 0",
                                      "link http://h/moved [] [] 0 0", "link http://h/i.png [] [] 0 0", "done"}));
    view.rows.clear();
    view.mode = 4;
    s.m.entities.FillLinksView(s.page, view, QStringLiteral("Size"), {{318}});
    EXPECT_EQ(view.rows, (QStringList{"clear", "second Size", "link http://h/ [] [] 0 0",
                                      "link http://h/i.png [] [] 0 0", "done"}));
    view.rows.clear();
    s.moved->FilterMark = false;
    s.m.entities.FillLinkedView(s.page, view, {{318}});
    EXPECT_EQ(view.rows, (QStringList{"clear", "entity http://h/broken", "entity http://h/i.png", "done"}));
    view.rows.clear();
    s.m.entities.FillOwnListView(s.image, view, {{318}});
    EXPECT_EQ(view.rows, (QStringList{"clear", "entity http://h/", "done"}));
    view.rows.clear();
    s.m.entities.FillOwnListView(nullptr, view, {{318}});
    EXPECT_EQ(view.rows, (QStringList{"clear", "empty"}));
}

TEST(ViewFills, FiltersLetRecordsThrough)
{
    ProblemSite s;
    s.image->SetContentType(QStringLiteral("image/png"));
    s.page->SetContentType(QStringLiteral("text/html"));
    zb::audit::ModelFilters f;
    const auto marked = [&s] {
        QStringList urls;
        for (int i = 0; i < s.m.entities.Count(); ++i) {
            if (s.m.entities.GetItem(i)->FilterMark)
                urls << s.m.entities.GetItem(i)->GetUrl();
        }
        return urls;
    };
    EXPECT_TRUE(s.m.entities.UpdateMarks(f));
    EXPECT_EQ(marked().size(), 4);
    f.status = {true, {308, 310}};
    s.m.entities.UpdateMarks(f);
    EXPECT_EQ(marked(), (QStringList{"http://h/broken", "http://h/moved"}));
    f.status = {};
    f.mime = {true, {"IMAGE/"}, {"IMAGE/", "TEXT/HTML"}, false};
    s.m.entities.UpdateMarks(f);
    EXPECT_EQ(marked(), QStringList{"http://h/i.png"});
    f.mime = {true, {}, {"IMAGE/", "TEXT/HTML"}, true};  // "Other": neither of the types
    s.m.entities.UpdateMarks(f);
    EXPECT_EQ(marked(), (QStringList{"http://h/broken", "http://h/moved"}));
    f.mime = {};
    f.http = {true, {"404"}, {"200", "404"}, true};
    s.m.entities.UpdateMarks(f);
    EXPECT_EQ(marked(), (QStringList{"http://h/broken", "http://h/moved"}));
}

// ----------------------------------------------------------- property test

namespace {

QString randomUrl(QRandomGenerator &rng)
{
    static const char *const schemes[] = {"http", "HTTP", "https", "ftp", "mailto", "foo", "Foo"};
    // Hosts longer than eight units in other capitals, with escapes and
    // with letters beyond ASCII.
    static const char *const hosts[] = {"a.com",           "A.com",          "b.org",
                                        "B.ORG",           "xn--bcher-kva.de", "www.example-site.com",
                                        "WWW.Example-Site.com", "www.example-sitE.com", "b%C3%BCcher.de",
                                        "B%C3%BCcher.DE",  "bücher.de",      "Bücher.de"};
    constexpr quint32 kHosts = std::size(hosts);
    static const char *const users[] = {"", "u@", "U@", "u:p@", "u:P@"};
    static const char *const ports[] = {"", ":80", ":8080", ":21"};
    static const char *const segments[] = {"x", "X", "Ä", "ä", "dir", "DIR", "ǅ", "ǆ", "Σ", "ς", "σ"};
    static const char *const extras[] = {"", "?q=1", "?Q=1", "#a", "#A", "?q=1#a"};
    const int pick = int(rng.bounded(20));
    if (pick == 0)
        return QStringLiteral("junk %1").arg(rng.bounded(3));
    const QString scheme = QString::fromUtf8(schemes[rng.bounded(7)]);
    if (scheme.compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0)
        return scheme + QStringLiteral(":") + QString::fromUtf8(segments[rng.bounded(11)]) + QStringLiteral("@a.com");
    if (scheme.compare(QLatin1String("foo"), Qt::CaseInsensitive) == 0)
        return scheme + QStringLiteral(":") + QString::fromUtf8(segments[rng.bounded(11)]);
    QString url = scheme + QStringLiteral("://") + QString::fromUtf8(users[rng.bounded(5)])
                  + QString::fromUtf8(hosts[rng.bounded(kHosts)]) + QString::fromUtf8(ports[rng.bounded(4)]);
    const int depth = int(rng.bounded(3));
    for (int i = 0; i < depth; ++i)
        url += QLatin1Char('/') + QString::fromUtf8(segments[rng.bounded(11)]);
    if (rng.bounded(2))
        url += QLatin1Char('/');
    return url + QString::fromUtf8(extras[rng.bounded(6)]);
}

} // namespace

TEST(IndexProperty, HashLookupsAnswerAsANaiveScan)
{
    for (const bool obey : {false, true}) {
        Options options(obeyCase(obey));
        QRandomGenerator rng(obey ? 20261212u : 1212u);
        for (int round = 0; round < 5; ++round) {
            Model m;
            m.site.config = options.config.get();
            const int n = 60 + int(rng.bounded(60));
            for (int i = 0; i < n; ++i) {
                const QString body = rng.bounded(8) == 0 ? QStringLiteral("b=%1").arg(rng.bounded(2)) : QString();
                const QString url = randomUrl(rng);
                // The naive answer before adding decides whether a record is made.
                TEntity *naive = nullptr;
                for (int k = 0; k < m.entities.Count() && !naive; ++k) {
                    if (m.entities.GetItem(k)->SameUrl(url, body))
                        naive = m.entities.GetItem(k);
                }
                bool isNew = false;
                TLink *l = m.links.AddLink(isNew, url, url, body);
                ASSERT_EQ(isNew, naive == nullptr) << qPrintable(url);
                // The link keeps the address as written, whichever record it found.
                ASSERT_EQ(l->GetUrl(), url);
                if (naive) {
                    ASSERT_EQ(l->Target(), naive) << qPrintable(url);
                }
            }
            for (int i = 0; i < 200; ++i) {
                const QString url = randomUrl(rng);
                TEntity *naive = nullptr;
                for (int k = 0; k < m.entities.Count() && !naive; ++k) {
                    if (m.entities.GetItem(k)->SameUrl(url, QString()))
                        naive = m.entities.GetItem(k);
                }
                ASSERT_EQ(m.entities.FindByUrl(url), naive) << qPrintable(url) << " obey " << obey;
            }
        }
    }
}

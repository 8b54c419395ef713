#include "tests/tools/audit/engine/ModelFakes.h"

#include "tools/audit/engine/ContentChecks.h"
#include "shared/html/HTMLParser.h"
#include "tools/audit/engine/LinkStructure.h"
#include "tools/audit/engine/SchemeChecks.h"
#include "tools/audit/engine/Site.h"

#include "testing/zbscan/HeadlessScan.h"

#include "platform/text/StringList.h"

#include <QtCore/QBuffer>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace zb::audit::test;

namespace {

// A model whose options come from the configurator's default record.
struct Page
{
    QTemporaryDir dir;
    FakeConfigHost host;
    std::unique_ptr<TConfig> config;
    Model model;
    TEntity *entity = nullptr;

    explicit Page(const TAuditGenReg &record = zb::audit::DefaultGeneralOptions(),
                  const QString &url = QStringLiteral("http://www.example.com/dir/index.html"))
    {
        host.dataFolder = dir.path();
        host.startUrl = url;
        host.configurator.record = record;
        config = std::make_unique<TConfig>(host);
        model.site.config = config.get();
        entity = model.link(nullptr, url)->Target();
        entity->SetContentType(QStringLiteral("text/html"));
    }

    // Extracts the links of Html: "SOURCE text" per link, in order.
    QStringList extract(const QByteArray &html, QString *title = nullptr, TNamedStringLists *lists = nullptr,
                        TLinkStructures *out = nullptr)
    {
        QBuffer body;
        body.setData(html);
        body.open(QIODevice::ReadOnly);
        TLinkStructures own;
        TLinkStructures &links = out ? *out : own;
        QString base, t;
        TNamedStringLists props;
        entity->ContentBehavior()->ExtractLinks(body, links, base, t, props);
        if (title)
            *title = t;
        if (lists)
            *lists = props;
        QStringList result;
        for (qsizetype k = 0; k < links.size(); ++k) {
            const TLinkStructure l = links.at(k);
            result << l.Origin + QLatin1Char(' ') + l.Address;
        }
        return result;
    }
};

} // namespace

// ------------------------------------------------------------ link extraction

struct ExtractCase
{
    const char *html;
    QStringList links;
};

TEST(ContentChecks, TagTableMetaRefreshAndScripts)
{
    const ExtractCase cases[] = {
        {"<meta http-equiv=\"Refresh\" content=\"5; url=next.html\">", {"META.REFRESH next.html"}},
        {"<link rel=\"stylesheet\" href=\"s.css\"><link rel=icon href=i.ico>", {"LINK.STYLESHEET s.css"}},
        {"<link rel=ALTERNATE href=feed.xml>", {"LINK.ALTERNATE feed.xml"}},
        {"<param name=movie valuetype=ref value=m.swf><param value=x.swf>", {"PARAM.VALUE m.swf"}},
        {"<a href=\"a.html?x=1&amp;y=2\">a</a><img src=i.gif longdesc=d.html>",
         {"A.HREF a.html?x=1&y=2", "IMG.SRC i.gif", "IMG.LONGDESC d.html"}},
        {"<frameset><frame src=f1.html><frame src=f2.html></frameset>", {"FRAME.SRC f1.html", "FRAME.SRC f2.html"}},
        {"<script>var u='/js/page.html'; /* <a href=no.html> */</script><a href=yes.html>",
         {"SCRIPT.REQUEST /js/page.html", "A.HREF yes.html"}},
        // ".htm" and ".html" both find the run: one link all the same.
        {"<a onclick=\"window.open('pop.html')\" href=\"#\">x</a>",
         {"A.HREF #", "SCRIPT.REQUEST pop.html"}},
        {"<embed src=e.swf code=c.class pluginspace=p.html><bgsound src=s.wav>",
         {"EMBED.SRC e.swf", "EMBED.CODE c.class", "EMBED.PLUGINSPACE p.html", "BGSOUND.SRC s.wav"}},
        {"<form action=go.cgi><input type=submit></form>", {}},
        // Tag and attribute names in any case; an event attribute after
        // others, and an attribute that only starts like one.
        {"<A HREF=up.html>x</A><Img Src=i.gif>", {"A.HREF up.html", "IMG.SRC i.gif"}},
        {"<div class=c ONMOUSEOVER=\"go('over.html')\" one=1>x</div>",
         {"SCRIPT.REQUEST over.html"}},
        {"<div one=\"'no.html'\" on=\"'no.html'\">x</div>", {}},
        // A script's own markup is not walked, whatever the case of its name.
        {"<ScRiPt src=s.js><a href=inner.html></a></ScRiPt>", {"SCRIPT.SRC s.js"}},
    };
    for (const ExtractCase &c : cases) {
        Page page;
        EXPECT_EQ(page.extract(c.html), c.links) << c.html;
    }
}

// A script is text up to its end tag: the markup in its strings makes no
// link, closes none of the page's elements (which left the rest of the
// script to be read as the page's own markup) and stays in the text the
// script rules read.
TEST(ContentChecks, MarkupInAScriptMakesNoLinks)
{
    const ExtractCase cases[] = {
        {"<div><script>var box = '</div>' + '<a href=\"/' + page + '/).html(body);\">' + t + '</a>';</script>"
         "<a href=real.html>real</a></div>",
         {"A.HREF real.html"}},
        {"<table><tr><td><script>html += '</td></tr><tr><td><img src=\"' + icon + '\">';</script></td></tr></table>",
         {}},
        // a comment opened in a string does not swallow the page
        {"<script>var open = \"<!--\";</script><a href=after.html>after</a>", {"A.HREF after.html"}},
        // the end tag in any case, with blanks or attributes after its name
        {"<SCRIPT>x = '<a href=no.html>';</ScRiPt ><a href=yes.html>", {"A.HREF yes.html"}},
        {"<script>x = '</scripts><a href=no.html>'</script\t><a href=yes.html>", {"A.HREF yes.html"}},
        // a script's text keeps its markup for the script rules, whose
        // literal is then whole
        {"<script>go('<a href=\"x\">' + 'next.html')</script>",
         {"SCRIPT.REQUEST next.html"}},
        // a script that never ends holds the rest of the page, and one whose
        // end tag names another element ("script/") what lies up to the end
        // tag of an element around it
        {"<script>var s = '</div>';<a href=in.html>", {}},
        {"<p><script>go()</script/><a href=in.html><img src=i.gif></p><a href=out.html>", {"A.HREF out.html"}},
    };
    for (const ExtractCase &c : cases) {
        Page page;
        EXPECT_EQ(page.extract(c.html), c.links) << c.html;
    }
}

TEST(ContentChecks, LinkAttributesTitleMetaAndForms)
{
    Page page;
    QString title;
    TNamedStringLists lists;
    TLinkStructures links;
    page.extract("<html><head><title> Home page </title><meta name=description content=\"Our site\">"
                 "<meta name=keywords content=\"a, b\"></head><body>"
                 "<a href=x.html title=X>x</a><img src=p.gif alt=P width=1>"
                 "<form><input type=submit></form></body></html>",
                 &title, &lists, &links);
    EXPECT_EQ(title, QStringLiteral("Home page"));
    ASSERT_NE(FindSubList(lists, QStringLiteral("META")), nullptr);
    EXPECT_EQ(*FindSubList(lists, QStringLiteral("META")),
              (QStringList{QStringLiteral("description=Our site"), QStringLiteral("keywords=a, b")}));
    ASSERT_EQ(links.size(), 2);
    TLinkStructure image = links.at(1);
    image.DecodeAttributes();
    EXPECT_EQ(*FindSubList(image.SubLists, QStringLiteral("LINKATTR")),
              (QStringList{QStringLiteral("src=p.gif"), QStringLiteral("alt=P"), QStringLiteral("width=1")}));
    // A form with only a submit button has no real input.
    EXPECT_EQ(*FindSubList(lists, QStringLiteral("MYATTR")), QStringList{QStringLiteral("FORMLINKS=PRESENT")});

    MergeProps(page.entity, lists);
    EXPECT_TRUE(page.entity->ContentBehavior()->HasForms());
    TAuditGenReg realInput = zb::audit::DefaultGeneralOptions();
    realInput.frmRealInput = -1;
    Page strict(realInput);
    MergeProps(strict.entity, lists);
    EXPECT_FALSE(strict.entity->ContentBehavior()->HasForms());

    page.extract("<form><div><textarea></textarea></div></form>", nullptr, &lists);
    EXPECT_TRUE(FindSubList(lists, QStringLiteral("MYATTR"))->contains(QStringLiteral("FORMREALINPUT=YES")));
}

TEST(ContentChecks, TitlesShowTheirCharacterReferencesDecoded)
{
    const struct
    {
        const char *html;
        const char16_t *title;
    } cases[] = {
        {"<title>The Python Tutorial &#8212; Python 3.11 documentation</title>",
         u"The Python Tutorial \u2014 Python 3.11 documentation"},
        {"<title>Q&amp;A &lt;3 &quot;x&quot; &#x41;&nbsp;</title>", u"Q&A <3 \"x\" A"},
        {"<title>&copy; 2024 &mdash; a&hellip;</title>", u"\u00A9 2024 \u2014 a\u2026"},
        // What is no reference stays as written.
        {"<title>&unknown; &#xD800; & alone &#;</title>", u"&unknown; &#xD800; & alone &#;"},
    };
    for (const auto &c : cases) {
        Page page;
        QString title;
        page.extract(c.html, &title);
        EXPECT_EQ(title, QString::fromUtf16(c.title)) << c.html;
    }
}

TEST(ContentChecks, AnchorsAreCollectedFromNamesAndIds)
{
    Page page;
    QBuffer body;
    body.setData("<a name=top></a><map name=m></map><p id=para><div name=notanchor></div>"
                 "<script>document.write('<a name=hidden>')</script>");
    body.open(QIODevice::ReadOnly);
    QStringList anchors;
    page.entity->ContentBehavior()->CollectAnchors(body, anchors);
    EXPECT_EQ(anchors, (QStringList{QStringLiteral("top"), QStringLiteral("m"), QStringLiteral("para")}));
}

namespace {

// Everything one analysis of Html tells: title, links, anchors and the
// page's property lists, one line each.
QStringList analyse(TEntity *Entity, const QByteArray &Html)
{
    QBuffer body;
    body.setData(Html);
    body.open(QIODevice::ReadOnly);
    QStringList anchors;
    TLinkStructures links;
    QString base, title;
    TNamedStringLists props;
    Entity->ContentBehavior()->AnalysePage(body, &anchors, links, base, title, props);
    QStringList out{QStringLiteral("title=") + title, QStringLiteral("base=") + base};
    for (qsizetype k = 0; k < links.size(); ++k) {
        TLinkStructure l = links.at(k);
        out << l.Origin + QLatin1Char(' ') + l.Address;
        l.DecodeAttributes();
        if (const QStringList *attrs = FindSubList(l.SubLists, QStringLiteral("LINKATTR")))
            out << QStringLiteral("  ") + attrs->join(QLatin1Char('|'));
    }
    out << QStringLiteral("anchors=") + anchors.join(QLatin1Char(','));
    for (const auto &named : props)
        out << named.first + QLatin1Char('=') + (named.second ? named.second->join(QLatin1Char('|')) : QString());
    return out;
}

// A page of Count links, each in its own list item with an id: about
// 60 bytes a link.
QByteArray longPage(int Count, const char *Prefix)
{
    QByteArray html = "<html><head><title>Index</title></head><body><ul>";
    for (int i = 0; i < Count; ++i)
        html += "<li id=\"i" + QByteArray::number(i) + "\"><a class=\"r\" href=\"" + Prefix
                + QByteArray::number(i) + ".html\">" + QByteArray::number(i) + "</a></li>";
    return html + "</ul></body></html>";
}

} // namespace

// A worker analyses page after page with one parser: what a page leaves
// open (a title, a script, a form, a long page's tree) must not reach the
// next one, which reads as it does on a thread that has analysed nothing.
TEST(ContentChecks, APageAnalysedAfterAnotherReadsAsOnAFreshThread)
{
    const QByteArray next = "<title>Next</title><base href=\"http://other.example/\"><a href=n.html title=N>n</a>"
                            "<p id=here><form><select></select></form>";
    const QByteArray before[] = {
        "<title>Open title <a href=t.html>",
        "<script>var u = 'x.html'; <a href=s.html>",
        "<form><textarea><a name=f>",
        "<table><tr><td background=b.gif><div><div><div>",
        longPage(20000, "big/"),  // a long page: its spares serve the next
        "",
    };
    Page fresh;
    QStringList expected;
    std::thread([&] { expected = analyse(fresh.entity, next); }).join();
    ASSERT_TRUE(expected.contains(QStringLiteral("A.HREF n.html")));
    ASSERT_TRUE(expected.contains(QStringLiteral("anchors=here")));
    for (const QByteArray &first : before) {
        Page page;
        QStringList got;
        std::thread([&] {
            analyse(page.entity, first);
            got = analyse(page.entity, next);
        }).join();
        EXPECT_EQ(got, expected) << first.left(60).constData();
    }
    // And a long page after a short one reads whole.
    Page page;
    QStringList got;
    std::thread([&] {
        analyse(page.entity, next);
        got = analyse(page.entity, longPage(20000, "big/"));
    }).join();
    EXPECT_EQ(got.count(QStringLiteral("  class=r|href=big/19999.html")), 1);
    EXPECT_EQ(got.filter(QStringLiteral("A.HREF big/")).size(), 20000);
}

// Long pages read on many workers at once, each with its thread's parser:
// every worker ends with its page's every link.
TEST(ContentChecks, LongPagesOnManyWorkersAllEndWhole)
{
    // 5000 links make about 300 KB, 60000 about 3.6 MB.
    const int counts[] = {5000, 60000, 20000, 5000, 60000, 20000, 5000, 20000};
    std::vector<std::unique_ptr<Page>> pages;
    for (size_t i = 0; i < std::size(counts); ++i)
        pages.push_back(std::make_unique<Page>());
    std::vector<qsizetype> linkCounts(std::size(counts), -1);
    std::vector<std::thread> workers;
    for (size_t i = 0; i < std::size(counts); ++i)
        workers.emplace_back([&, i] {
            // Two pages each: the parser of a worker that met a long page
            // serves the next one.
            for (int round = 0; round < 2; ++round)
                linkCounts[i] = analyse(pages[i]->entity, longPage(counts[i], "p/")).filter(QStringLiteral("A.HREF p/")).size();
        });
    for (std::thread &t : workers)
        t.join();
    for (size_t i = 0; i < std::size(counts); ++i)
        EXPECT_EQ(linkCounts[i], counts[i]) << i;
}

// A page is read from the parser's events, each element let go once
// closed: what the checks find must be what a walk of the whole tree finds,
// in the same order, whatever closes an element (its end tag, an enclosing
// one, a sibling, the page's end) and whatever lies under a script.
TEST(ContentChecks, APageReadsAsItsWholeTree)
{
    const struct
    {
        const char *html;
        QStringList lines;
    } cases[] = {
        // real input under a form, nested, under a script inside the form,
        // and a form under a script, which does not count
        {"<form><p><input type=text></form>",
         {"title=", "base=", "anchors=", "MYATTR=FORMLINKS=PRESENT|FORMREALINPUT=YES"}},
        // a script's content is its text: an input written in it is none
        {"<form><script><input type=radio></script></form>",
         {"title=", "base=", "anchors=", "MYATTR=FORMLINKS=PRESENT"}},
        {"<script><form><input type=text></form></script>", {"title=", "base=", "anchors="}},
        // the last title read, with the text of its closed elements
        {"<title>A <b>B</b> C</title><title>Second <i>one</i></title>", {"title=Second one", "base=", "anchors="}},
        {"<title>Outer <title>inner</title> end</title>", {"title=inner", "base=", "anchors="}},
        // items and paragraphs closed by their siblings and blocks
        {"<ul><li><a href=1.html>1<li><a href=2.html name=two>2</ul><p id=p1>x<div id=d1><map name=m>",
         {"title=", "base=", "A.HREF 1.html", "  href=1.html", "A.HREF 2.html", "  href=2.html|name=two",
          "anchors=two,p1,d1,m"}},
        // events, a script's text and its own events, in document order
        {"<div onclick=\"go('a.html')\"><script onload=\"go('b.html')\">var c='c.html'</script><a href=d.html></div>",
         {"title=", "base=", "SCRIPT.REQUEST a.html", "SCRIPT.REQUEST c.html", "SCRIPT.REQUEST b.html", "A.HREF d.html",
          "  href=d.html", "anchors="}},
        // a script left open holds the rest of the page
        {"<a href=x.html>x<script>var s='open.html';<a href=in.html id=no>",
         {"title=", "base=", "A.HREF x.html", "  href=x.html", "SCRIPT.REQUEST open.html", "anchors="}},
        {"<base href=http://b.example/><base href=http://c.example/><meta name=keywords content=k>"
         "<META HTTP-EQUIV=refresh content=\"0;URL=r.html\"><img src=i.gif alt=\"a&amp;b\" width=1>",
         {"title=", "base=http://c.example", "META.REFRESH r.html", "IMG.SRC i.gif", "  src=i.gif|alt=a&b|width=1",
          "anchors=", "META=keywords=k|refresh=0;URL=r.html"}},
        // a tag of several links: each its own address, those that keep
        // the tag's lines all of them
        {"<object classid=\" c&amp;1 \" data=d.swf usemap=#m title=\"A&#8212;B\"></object><a href=n.html>",
         {"title=", "base=", "OBJECT.DATA d.swf", "  classid= c&1 |data=d.swf|usemap=#m|title=A\u2014B",
          "OBJECT.CLASSID c&1", "  classid= c&1 |data=d.swf|usemap=#m|title=A\u2014B", "OBJECT.USEMAP #m",
          "A.HREF n.html", "  href=n.html", "anchors="}},
    };
    for (const auto &c : cases) {
        Page page;
        QStringList got;
        std::thread([&] { got = analyse(page.entity, c.html); }).join();
        EXPECT_EQ(got, c.lines) << c.html;
    }
}

TEST(ContentChecks, FlashBodyYieldsTheAddressWithoutItsSurroundings)
{
    Page page;
    page.entity->SetContentType(QStringLiteral("application/x-shockwave-flash"));
    ASSERT_TRUE(page.entity->ContentBehavior()->IsFlash());
    EXPECT_EQ(page.extract(QByteArray("ab http://www.example.com/next.html cd\x01\x02/x/y.swf\x7f")),
              (QStringList{QStringLiteral("SCRIPT.REQUEST http://www.example.com/next.html"),
                           QStringLiteral("SCRIPT.REQUEST /x/y.swf")}));
}

TEST(ContentChecks, TitleAndMetaLimits)
{
    TAuditGenReg words = zb::audit::DefaultGeneralOptions();
    words.MaxLenTitle = 0;
    Page page(words);
    auto &b = *page.entity->ContentBehavior();
    EXPECT_TRUE(b.NoTitle());
    EXPECT_FALSE(b.TitleTooLong());
    page.entity->SetTitle(QStringLiteral("one two"));
    EXPECT_TRUE(b.TitleTooLong());
    EXPECT_TRUE(b.NoMetaText());
    // The HTML behaviour is chosen by the prefix of the type, any case.
    page.entity->SetContentType(QStringLiteral("Text/Html; charset=x"));
    EXPECT_TRUE(page.entity->ContentBehavior()->IsHtml());
}

// ------------------------------------------------------------ anchors

TEST(ContentChecks, AnchorCheckComparesExactly)
{
    Page page;
    {
        TWriteLock lock(page.entity->Lock());
        page.entity->PropertyLists().setList(QStringLiteral("ANCHORS"), QStringList{QStringLiteral("top")});
    }
    const struct { const char *suffix; int flags; const char *text; } cases[] = {
        {"#top", esOk, " OK"},
        {"#Top", esError, "Anchor does not exist"},
        {"#", esError, "Anchor is missing"},
    };
    for (const auto &c : cases) {
        TEntity *anchor = page.model.link(page.entity, page.entity->GetUrl() + QLatin1String(c.suffix))->Target();
        anchor->SetFlags(esNotChecked | esQueued);
        CheckAnchorLink(nullptr, anchor);
        EXPECT_EQ(anchor->GetFlags(), c.flags) << c.suffix;
        EXPECT_EQ(anchor->CondPhrase(), QLatin1String(c.text)) << c.suffix;
    }
    // An anchor whose page is unknown stays unchecked.
    TEntity *orphan = page.model.link(page.entity, QStringLiteral("http://other.example.com/p.html#x"))->Target();
    CheckAnchorLink(nullptr, orphan);
    EXPECT_EQ(orphan->GetFlags(), esNotChecked);
    EXPECT_EQ(orphan->CondPhrase(), QStringLiteral("Not checked"));
}

// A run of anchor checks that shares its set of a page's anchor names gives
// the verdicts of the checks on their own, also when the page's list
// changes or another page comes between.
TEST(ContentChecks, AnchorChecksOfARunReadEachPageOnceAndSeeItsListChange)
{
    Page page;
    TEntity *other = page.model.link(page.entity, QStringLiteral("http://www.example.com/other.html"))->Target();
    const auto setAnchors = [](TEntity *Page, const QStringList &Names) {
        TWriteLock lock(Page->Lock());
        Page->PropertyLists().setList(QStringLiteral("ANCHORS"), Names);
    };
    setAnchors(page.entity, {QStringLiteral("top"), QStringLiteral("a"), QStringLiteral("b")});
    setAnchors(other, {QStringLiteral("x")});
    const struct { int page; const char *set; const char *suffix; int flags; } cases[] = {
        {0, nullptr, "#top", esOk},  {0, nullptr, "#a", esOk},    {0, nullptr, "#Top", esError},
        {0, nullptr, "#c", esError}, {1, nullptr, "#x", esOk},    {1, nullptr, "#a", esError},
        {0, nullptr, "#b", esOk},    {0, nullptr, "#a", esOk},    {0, "c,a2", "#c", esOk},
        {0, nullptr, "#a", esError}, {0, nullptr, "#a2", esOk},   {0, nullptr, "#top", esError},
    };
    TAnchorNames names;
    for (const auto &c : cases) {
        TEntity *target = c.page ? other : page.entity;
        if (c.set)
            setAnchors(target, QString::fromLatin1(c.set).split(QLatin1Char(',')));
        TEntity *anchor = page.model.link(page.entity, target->GetUrl() + QLatin1String(c.suffix))->Target();
        anchor->SetFlags(esNotChecked | esQueued);
        CheckAnchorLink(nullptr, anchor, &names);
        EXPECT_EQ(anchor->GetFlags(), c.flags) << c.suffix;
    }
}

// An anchor on a page that could not be read carries the page's failure; a
// page answered with an error status is missing, reported once with the
// page, and its anchors are not checked; a page that answered is searched.
TEST(ContentChecks, AnchorOfAnUnreadablePageCarriesThePageFailure)
{
    const struct {
        int pageFlags, pageStatus;
        const char *pagePhrase;
        int flags, status;
        const char *text;
    } cases[] = {
        {esError | esNotScanned, 11001, "can't resolve hostname (gone.invalid) to IP address", esError | esNotScanned,
         11001, "can't resolve hostname (gone.invalid) to IP address"},
        {esError | esNotScanned, 10060, "Time-out", esError | esNotScanned, 10060, "Time-out"},
        {esError, 404, "Not Found", esNotChecked, 0, "Not checked"},
        {esOk, 200, "OK", esError, 0, "Anchor does not exist"},
    };
    for (const auto &c : cases) {
        Page page;
        page.entity->SetFlags(c.pageFlags);
        page.entity->RespCode = c.pageStatus;
        page.entity->SetCondPhrase(QLatin1String(c.pagePhrase));
        TEntity *anchor = page.model.link(page.entity, page.entity->GetUrl() + QStringLiteral("#part"))->Target();
        anchor->SetFlags(esNotChecked | esQueued);
        CheckAnchorLink(nullptr, anchor);
        EXPECT_EQ(anchor->GetFlags(), c.flags) << c.pageStatus;
        EXPECT_EQ(anchor->RespCode, c.status) << c.pageStatus;
        EXPECT_EQ(anchor->CondPhrase(), QLatin1String(c.text)) << c.pageStatus;
    }
}

// ------------------------------------------------------------ syntax checks

TEST(SchemeChecks, FtpAndMailtoSyntax)
{
    const struct { const char *url; bool ok; } ftp[] = {
        {"ftp://user:pass@files.example.com:21/pub/file.zip;type=i", true},
        {"ftp://files.example.com", true},
        {"ftp://files.example.com/a%20b/", true},
        {"ftp://files example.com/pub", false},
        {"ftp://files.example.com/x;type=q", false},
    };
    for (const auto &c : ftp)
        EXPECT_EQ(FtpUrlSyntaxOk(QString::fromLatin1(c.url)), c.ok) << c.url;
    const struct { const char *url; bool ok; } mail[] = {
        {"mailto:a@example.com,b@example.org?subject=hello", true},
        {"mailto:first.last@example.com", true},
        {"mailto:a@@example.com", false},
        {"mailto:", true},
        {"mailto:a b@example.com", false},
        // Percent-encoded addresses are checked decoded.
        {"mailto:amk%40amk.ca", true},
        {"mailto:a%40example.com%2Cb%40example.org?subject=hi%20there", true},
        {"mailto:first%20last@example.com", true},
        {"mailto:amk%40%40amk.ca", false},
        // "%25" is a per cent sign, not the start of an escape.
        {"mailto:amk%2540amk.ca", false},
        {"mailto:amk%4", false},
    };
    for (const auto &c : mail)
        EXPECT_EQ(MailtoUrlSyntaxOk(QString::fromLatin1(c.url)), c.ok) << c.url;
}

// A page's links are matched against the Exclude and Include masks made
// once for the page: each link is followed unless an Exclude mask takes it
// and no Include mask gives it back; a mask written wrong takes nothing.
TEST(SchemeChecks, ExcludedLinksAreFollowedOnlyWhenIncluded)
{
    const QStringList exclude{QStringLiteral("*#"), QStringLiteral("*#top"), QStringLiteral("[x"),
                              QStringLiteral("*/private/*")};
    const QStringList include{QStringLiteral("*/private/open*"), QStringLiteral("[")};
    const struct
    {
        const char *url;
        bool followed;
    } cases[] = {
        {"http://a.example/p.html", true},         {"http://a.example/p.html#", false},
        {"http://a.example/p.html#TOP", false},    {"http://a.example/p.html#topic", true},
        {"http://a.example/Private/x.html", false}, {"http://a.example/private/Open.html", true},
        {"[x", true},                              {"", true},
    };
    const TMaskSet excludeSet(exclude), includeSet(include);
    for (const auto &c : cases) {
        const QString url = QString::fromLatin1(c.url);
        EXPECT_EQ(IsFollowed(excludeSet, includeSet, url), c.followed) << c.url;
        EXPECT_EQ(IsFollowed(exclude, include, url), c.followed) << c.url;
    }
    EXPECT_TRUE(IsFollowed(TMaskSet({}), TMaskSet({}), QStringLiteral("http://a.example/#")));
}

TEST(SchemeChecks, ScriptRulesTakeTheQuotedRun)
{
    TLinkStructures links;
    ApplyScriptRules(QStringLiteral("javascript:window.open('page.html')"), {QStringLiteral("page")}, false, links);
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links.at(0).Address, QStringLiteral("page.html"));
    EXPECT_EQ(links.at(0).Origin, QStringLiteral("SCRIPT.REQUEST"));
    links.clear();
    ApplyScriptRules(QStringLiteral("a='x.gif'; b=\"y.gif\"; c='z.txt'"),
                     zb::platform::fromCommaText(zb::audit::DefaultGeneralOptions().ScriptSearchAdv), true, links);
    ASSERT_EQ(links.size(), 2);
    EXPECT_EQ(links.at(1).Address, QStringLiteral("y.gif"));
    links.clear();
    // A pattern the user wrote wrong finds nothing and fails nothing.
    ApplyScriptRules(QStringLiteral("x.html"), {QStringLiteral("(")}, true, links);
    EXPECT_TRUE(links.isEmpty());
}

TEST(SchemeChecks, ScriptRulesTakeOnlyQuotedAddressesNeverCode)
{
    const struct
    {
        const char *text;
        bool advanced;
        QStringList addresses;
        bool defaults = false;  // the default patterns, else ".html" alone
    } cases[] = {
        // A script of a search page: code between two literals is no address.
        {"resultDiv.find(\".glossary-body\").html(body);\n resultDiv.show();", false, {}},
        {"x = \"a\"+b.html(c)+\"d\"; y = '/real.html';", false, {"/real.html"}},
        {"// see 'old.html'\nvar x = \"new.html\"; /* 'c.html' */", false, {"new.html"}},
        {"if (name.endsWith('.html')) load('two words.html');", false, {}},
        {"u = '<a href=\"z.html\">'; v = `t${x}.html`;", false, {}},
        {"go('https://example.com/p.html?q=1&r=2')", false, {"https://example.com/p.html?q=1&r=2"}},
        {"open(\"/docs/p\u00e1gina.html\")", false, {"/docs/p\u00e1gina.html"}},
        {"s = 'it\\'s.html'; t = \"ok.html\"", false, {"ok.html"}},
        // A quote left open spoils its own line only.
        {"a = 'open.html\nb = 'next.html';", false, {"next.html"}},
        // The user's expression decides, but takes only addresses.
        {"x.html(body);\nfoo('y.html')", true, {"y.html"}},
        // A run that holds several patterns is one reference; the same
        // address written twice is two.
        {"load('page.html'); img = 'pic.jpeg'; again('page.html')", false, {"page.html", "page.html", "pic.jpeg"}, true},
        {"load('page.html'); img = 'pic.jpeg'", true, {"page.html", "pic.jpeg"}, true},
    };
    const QStringList simple{QStringLiteral(".html")};
    const QStringList advanced{QStringLiteral("(?g)[^'\"]*\\.html[^'\"]*")};
    // The defaults, whose patterns overlap (".htm" and ".html"); the
    // advanced ones with a second expression that finds pages again.
    const TAuditGenReg defaults = zb::audit::DefaultGeneralOptions();
    const QStringList defaultSimple = zb::platform::fromCommaText(defaults.ScriptSearchSimple);
    const QStringList defaultAdvanced = zb::platform::fromCommaText(defaults.ScriptSearchAdv) + advanced;
    for (const auto &c : cases) {
        TLinkStructures links;
        const QStringList &patterns =
            c.defaults ? (c.advanced ? defaultAdvanced : defaultSimple) : (c.advanced ? advanced : simple);
        ApplyScriptRules(QString::fromUtf8(c.text), patterns, c.advanced, links);
        QStringList found;
        for (qsizetype k = 0; k < links.size(); ++k)
            found << links.at(k).Address;
        EXPECT_EQ(found, c.addresses) << c.text;
    }
}

// A quoted string of a script is taken as an address only when it looks like
// one: a scheme the audit checks, or a path naming a folder or a file that is
// not code (a parenthesis with a ";").
TEST(SchemeChecks, ScriptStringsThatAreAddressesAndThoseThatAreCode)
{
    const struct
    {
        const char *literal;
        bool taken;
    } cases[] = {
        {"page.html", true},
        {"/docs/page.html", true},
        {"../a/b.html", true},
        {"page.html?x=1#top", true},
        {"a.html;jsessionid=1", true},
        {"/wiki/Foo_(bar).html", true},
        {"Foo_(bar).html", true},
        {"https://example.com/p.html", true},
        {"FTP://example.com/p.html", true},
        {"/).html(body);", false},
        {").html(body);", false},
        {"x.html(body);", false},
        {"/a(b);c.html", false},
        {"f(1);g.html", false},
        {"c.html(", false},
        {"javascript:go(a.html)", false},
        {"about:blank.html", false},
        {"#top.html", false},
    };
    for (const auto &c : cases) {
        for (const bool advanced : {false, true}) {
            TLinkStructures links;
            const QString text = QStringLiteral("x = '%1';").arg(QString::fromUtf8(c.literal));
            ApplyScriptRules(text, advanced ? QStringList{QStringLiteral("(?g)[^'\"]*\\.html[^'\"]*")}
                                            : QStringList{QStringLiteral(".html")},
                             advanced, links);
            EXPECT_EQ(links.size(), c.taken ? 1 : 0) << c.literal << (advanced ? " advanced" : " simple");
            if (c.taken && links.size() == 1) {
                EXPECT_EQ(links.at(0).Address, QString::fromUtf8(c.literal));
            }
        }
    }
    // The scanner reads the quote of a regular expression as the start of a
    // string: what lies up to the next quote is code.
    TLinkStructures links;
    ApplyScriptRules(QStringLiteral("resultDiv.find(/'/).html(body);'\ngo('/real.html');"),
                     {QStringLiteral(".html")}, false, links);
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links.at(0).Address, QStringLiteral("/real.html"));
}

TEST(SchemeChecks, RedirectStatuses)
{
    Page page;
    auto &s = page.entity->SchemeBehavior();
    for (int status : {300, 301, 302, 303, 307, 308}) {
        page.entity->RespCode = status;
        EXPECT_TRUE(s.IsRedirect()) << status;
    }
    for (int status : {200, 304, 404}) {
        page.entity->RespCode = status;
        EXPECT_FALSE(s.IsRedirect()) << status;
    }
    // https is checked like http.
    TEntity *secure = page.model.link(page.entity, QStringLiteral("https://www.example.com/"))->Target();
    EXPECT_TRUE(secure->SchemeBehavior().IsHttp());
}

// ------------------------------------------------------------ the site's depth rule

TEST(Site, DepthIsTheShallowestParentPlusOne)
{
    QTemporaryDir dir;
    zb::testing::HeadlessScanOptions options;
    options.url = QStringLiteral("http://127.0.0.1:1/");
    options.siteId = QStringLiteral("depth");
    zb::testing::HeadlessScan scan(options);
    ASSERT_TRUE(scan.ok());
    TSite &site = scan.site();
    TEntity *root = site.ResetForScan(site.StartUrl());
    site.FinishScan();
    const auto link = [&](TEntity *parent, const QString &url) {
        bool isNew = false;
        TLink *l = site.Links->AddLink(isNew, url, url, QString());
        site.RegisterLink(l, l->Target(), parent);
        return l->Target();
    };
    TEntity *a = link(root, QStringLiteral("http://127.0.0.1:1/a"));
    TEntity *b = link(a, QStringLiteral("http://127.0.0.1:1/b"));
    TEntity *c = link(b, QStringLiteral("http://127.0.0.1:1/c"));
    TEntity *x = link(c, QStringLiteral("http://127.0.0.1:1/x"));
    EXPECT_EQ(root->Deep, 0);
    EXPECT_EQ(c->Deep, 3);
    EXPECT_EQ(x->Deep, 4);
    link(a, QStringLiteral("http://127.0.0.1:1/x"));
    EXPECT_EQ(x->Deep, 2);
    link(x, QStringLiteral("http://127.0.0.1:1/x"));
    EXPECT_EQ(x->Deep, 2);
    link(c, QStringLiteral("http://127.0.0.1:1/x"));
    EXPECT_EQ(x->Deep, 2);
    // A record whose pages are all deleted takes the depth of the next page
    // that links to it, deeper or not.
    bool isNew = false;
    TLink *toP = site.Links->AddLink(isNew, QStringLiteral("http://127.0.0.1:1/p"), QStringLiteral("http://127.0.0.1:1/p"),
                                     QString());
    site.RegisterLink(toP, toP->Target(), root);
    TEntity *y = link(toP->Target(), QStringLiteral("http://127.0.0.1:1/y"));
    EXPECT_EQ(y->Deep, 2);
    site.Links->DeleteLink(toP);
    EXPECT_EQ(y->FirstParent(), nullptr);
    link(x, QStringLiteral("http://127.0.0.1:1/y"));
    EXPECT_EQ(y->Deep, 3);
}

TEST(Site, StartUrlGetsPathAndPort)
{
    const struct { const char *param; const char *start; bool ok; } cases[] = {
        {"http://www.example.com", "http://www.example.com/", true},
        {"http://www.example.com:8080/a/", "http://www.example.com:8080/a/", true},
        {"https://www.example.com", "https://www.example.com/", true},
        {"www.example.com", "", false},
    };
    int n = 0;
    for (const auto &c : cases) {
        zb::testing::HeadlessScanOptions options;
        options.url = QString::fromLatin1(c.param);
        options.siteId = QStringLiteral("start%1").arg(n++);
        zb::testing::HeadlessScan scan(options);
        EXPECT_EQ(scan.ok(), c.ok) << c.param;
        if (c.ok)
            EXPECT_EQ(scan.site().StartUrl(), QLatin1String(c.start));
        else
            EXPECT_TRUE(scan.messages().join(' ').contains(QStringLiteral("Incorrect initial URL")));
    }
}

TEST(SchemeChecks, LinkAttributesLeaveOutOnlyTheLinksOwn)
{
    Page page;
    const QString url = QStringLiteral("http://www.example.com/a.html");
    const struct { const char *source; QStringList attrs; int kept; } cases[] = {
        {"A.HREF", {QStringLiteral("href=") + url}, 0},
        {"A.HREF", {QStringLiteral("HREF=") + url}, 0},
        {"A.HREF", {QStringLiteral("href=") + url, QStringLiteral("title=T")}, 2},
        {"IMG.SRC", {QStringLiteral("href=") + url}, 1},
        {"A.HREF", {QStringLiteral("href=http://www.example.com/b.html")}, 1},
        // The written text in a line other than the first, and in two lines.
        {"IMG.SRC", {QStringLiteral("alt=A"), QStringLiteral("href=") + url, QStringLiteral("src=") + url}, 3},
        {"A.HREF", {QStringLiteral("href= ") + url + QStringLiteral(" ")}, 0},
        {"A.HREF", {QStringLiteral("novalue")}, 1},
    };
    for (const auto &c : cases) {
        TLink *l = page.model.link(page.entity, url, QString::fromLatin1(c.source));
        TNamedStringLists lists;
        *GetSubList(lists, QStringLiteral("LINKATTR")) = c.attrs;
        CopyLinkAttr(l, lists);
        EXPECT_EQ(l->FindAttributes() ? l->FindAttributes()->Count() : 0, c.kept) << c.source << " " << c.attrs.join(' ').toStdString();
        // Made ready before the link exists (a scan does so outside the
        // model's locks), the lines are stored as they are for the link.
        TLink *prepared = page.model.link(page.entity, url, QString::fromLatin1(c.source));
        prepared->SetAttributes(PrepareLinkAttr(page.model.links, QString::fromLatin1(c.source), url, lists));
        const std::optional<THtmlAttr> a = l->FindAttributes(), b = prepared->FindAttributes();
        ASSERT_EQ(a.has_value(), b.has_value()) << c.source << " " << c.attrs.join(' ').toStdString();
        if (a) {
            EXPECT_EQ(a->Strings(), b->Strings()) << c.source << " " << c.attrs.join(' ').toStdString();
        }
    }
}

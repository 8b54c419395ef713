// The factor lines of whole pages: golden files for fixture pages and the
// single lines that the page's areas decide.
#include "tools/analysis/engine/HtmlAnalyzer.h"

#include <QtCore/QFile>
#include <QtCore/QMap>
#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

using namespace zb::analysis;

namespace {

const QString kPages = QStringLiteral(ZB_SOURCE_DIR "/tests/tools/analysis/engine/pages/");

// Collects what one WriteFactors call reports. The list keeps the order of writing, which the
// golden files depend on, while the map serves lookups by id; if an id came twice, the map would
// hold its last value.
struct FactorRun
{
    QByteArrayList lines;
    QStringList log;
    QMap<QByteArray, QByteArray> value;
    int areas = 0;
};

// Analyses Source for Keyword as the page at Url (a local page when empty).
FactorRun analyse(const QByteArray &Source, const QByteArray &Keyword, const QByteArray &Url = {}, bool ShowTexts = false,
                  int CancelAfter = -1, const QByteArray &LocalName = "page.html")
{
    FactorRun r;
    THTMLAnaliser a;
    a.SetKeyword(Keyword);
    if (!Url.isEmpty())
        a.SetPageUrl(Url);
    a.AnalysePage(Source);
    if (Url.isEmpty())
        a.SetLocalFileName(LocalName);
    // The handlers must be in place before WriteFactors, because lines and log texts are delivered
    // through them during that call. They hold r by reference, which is sound here since the
    // analyser dies with this function.
    a.OnFactor = [&](THTMLAnaliser *, const QByteArray &line, bool &cancel) {
        r.lines << line;
        // Splitting at the first "=" keeps any further "=" inside the value.
        const qsizetype eq = line.indexOf('=');
        r.value.insert(line.left(eq), line.mid(eq + 1));
        // The line is stored before the flag is set, so CancelAfter = 1 still keeps one line. The
        // default of -1 lets the run go to its end.
        cancel = CancelAfter >= 0 && r.lines.size() >= CancelAfter;
    };
    a.OnAreaDone = [&](THTMLAnaliser *, const QByteArray &, bool &) { ++r.areas; };
    a.OnLog = [&](THTMLAnaliser *, const QString &text) { r.log << text; };
    // The first argument tells the writer that the page is local, which leaves out the lines that
    // need an address. ShowTexts switches four of the flags together, so a golden case runs with
    // all of them on or all off.
    a.WriteFactors(Url.isEmpty(), false, ShowTexts, ShowTexts, ShowTexts, false, ShowTexts);
    return r;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // ASSERT_TRUE cannot be used in a function that returns a value, so a missing file records a
    // failure and the caller goes on with empty bytes.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

} // namespace

TEST(AnalysisFactors, GoldenLinesOfFixturePages)
{
    const struct
    {
        const char *page, *keyword, *url;
        bool show;
    } cases[] = {
        {"full", "garden tools", "http://www.garden.example/shop/tools.html", true},
        {"local", "seo", "", false},
    };
    for (const auto &c : cases) {
        const QString page = kPages + c.page + ".html";
        // The path is passed as the local name as well, but analyse uses it only when the address
        // is empty, as in the "local" case.
        const FactorRun r = analyse(readFile(page), c.keyword, c.url, c.show, -1, page.toUtf8());
        const QByteArray golden = readFile(kPages + c.page + ".factors");
        // The joined lines get a final line feed, so a golden file must end its last line with one
        // too. Comparing as std::string lets a failure print readable text.
        EXPECT_EQ(QByteArray(r.lines.join('\n') + '\n').toStdString(), golden.toStdString()) << c.page;
        EXPECT_TRUE(r.log.isEmpty()) << c.page;
    }
}

TEST(AnalysisFactors, LinesThePageDecides)
{
    const struct
    {
        const char *page;
        // Holds only the ids that a row is about. For two titles "one" and "two", TTL_NUMCHAR is
        // 7: three characters each and one between them.
        QMap<QByteArray, QByteArray> expected;
    } cases[] = {
        {"<html><body>no title</body></html>",
         {{"TTL_PRESENTS", "TI2_NO"}, {"TTL_NUMBER", "0"}, {"TTL_NWORDS", "0"}, {"TTL_KWDENS", "0.00%"},
          {"TTL_KWPROM", "0.00%"}, {"TTL_TITLE_@TTL@", "TAG_MISSING"}}},
        {"<title>one</title><title>two</title>",
         {{"TTL_NUMBER", "2"}, {"TTL_NWORDS", "2"}, {"TTL_NUMCHAR", "7"}}},
        {"<meta name=description content=\"\">", {{"MDS_NUMBEROF", "1"}, {"MDS_DESCRIP_@TTL@", "TAG_PRESENT"}}},
        {"<meta http-equiv=refresh content=\"5; URL=http://other.example/\">",
         {{"MRF_SPEED", "5"}, {"MRF_REDIRECT", "TI2_YES"}, {"MRF_REFRESH_@TTL@", "TAG_PRESENT"}}},
        {"<meta http-equiv=refresh content=\"5; URL=http://www.x.com/\">", {{"MRF_REDIRECT", "TI2_NO"}}},
        {"<meta http-equiv=refresh content=\"5\">", {{"MRF_SPEED", "-"}, {"MRF_REDIRECT", "TI2_NO"}}},
        {"<meta name=robots content=\"NOINDEX, NOFOLLOW\">",
         {{"MROB_NOINDEX", "TI2_YES"}, {"MROB_NOARCHIVE", "TI2_NO"}, {"MROB_NOFOLLOW", "TI2_YES"}}},
        {"<meta name=robots http-equiv=robots content=x>", {{"MROB_ROBOTS_@TTL@", "TAG_PRESENT"}}},
        {"<img alt=a><img alt=b><img alt=c><img alt=d>", {{"IMG_NUMBEROF", "4"}, {"IMG_NUMWINALT", "4"}}},
        {"<head><title>t</title></head>", {{"TTL_FIRST", "TI2_YES"}}},
        {"<head><meta name=a content=b><title>t</title></head>", {{"TTL_FIRST", "TI2_NO"}}},
        {"<head id=h><title>t</title></head>", {{"TTL_FIRST", "TI2_NO"}}},
        {"<frameset><frame src=a.html></frameset>", {{"GEN_USESFRM", "TI2_YES"}, {"GEN_USESCONTR", "TI2_NO"}}},
        {"<script>\nvar javascript;</script>", {{"GEN_USJAVASCR", "TI2_NO"}}},
        {"<!-- old <script language=javascript></script> -->",
         {{"GEN_USJAVASCR", "TI2_NO"}, {"COM_PRESENCE", "TI2_YES"}, {"COM_NUMWORDS", "1"}}},
        {"<body><p>x<b>seo</b> <strong>seo</strong> <u>seo</u></body>",
         {{"BOD_NUMBOLD", "2"}, {"BOD_NUMUNDER", "1"}}},
    };
    for (const auto &c : cases) {
        // All rows are analysed under one address, and the refresh rows rely on it: a refresh to
        // that same host expects no redirect, one to another host expects TI2_YES.
        const FactorRun r = analyse(c.page, "seo", "http://www.x.com/");
        // An id that was never written reads as an empty value, and since no expected value is
        // empty, a missing line fails here.
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
            EXPECT_EQ(r.value.value(it.key()).toStdString(), it.value().toStdString())
                << c.page << " " << it.key().constData();
        // Every area was written: no page stops the lines early.
        EXPECT_EQ(r.lines.size(), 143) << c.page;
    }
}

TEST(AnalysisFactors, LocalPageAndSecondPage)
{
    const FactorRun local = analyse("<title>seo</title>", "seo");
    // A local page must lack these lines altogether, not carry them with empty values, hence the
    // test for the key itself.
    EXPECT_FALSE(local.value.contains("URL_URL_@TTL@"));
    EXPECT_FALSE(local.value.contains("ADDP_ODPT_TITLE"));
    EXPECT_EQ(local.value.value("PGN_PFDEEP"), QByteArray("0"));

    THTMLAnaliser a;
    a.SetKeyword("seo");
    a.AnalysePage("<title>first</title>");
    // The same analyser takes a second page without any reset, so nothing of the first title may
    // remain.
    a.AnalysePage("<title>second</title>");
    EXPECT_EQ(a.TitleText(), QByteArray("second"));
}

TEST(AnalysisFactors, CancelAndFailuresKeepTheOrder)
{
    const FactorRun one = analyse("<title>seo</title>", "seo", "http://www.x.com/", false, 1);
    // The line during which cancel was set is still delivered, and nothing follows it. The empty
    // log shows that cancelling is not reported as a failure.
    EXPECT_EQ(one.lines, QByteArrayList{"GEN_BGCOLTEXT=TI2_NO"});
    EXPECT_TRUE(one.log.isEmpty());

    // Keywords made of pattern characters are measured as written.
    const FactorRun odd = analyse("<title>a (b</title><body>x ( y [z</body>", "(b", "http://www.x.com/");
    // The same full count as in the table test above, so an unbalanced "(" in the keyword costs no
    // area its lines.
    EXPECT_EQ(odd.lines.size(), 143);
    EXPECT_TRUE(odd.log.isEmpty()) << odd.log.join('\n').toStdString();
}

TEST(AnalysisFactors, SecondWriteOfTheSamePageRepeatsItsLines)
{
    // Measuring one page for two keyword lines in turn: the second line's
    // totals are its own, and the first line measured again gives the same.
    THTMLAnaliser a;
    a.SetPageUrl("http://www.x.com/");
    a.AnalysePage("<title>seo tools</title><body>seo seo tools</body>");
    QList<QByteArrayList> runs;
    for (const char *line : {"seo", "tools", "seo"}) {
        a.SetKeyword(line);
        QByteArrayList lines;
        // The handler captures a list that lives for one turn of the loop, so it has to be
        // assigned anew each time; the previous one refers to a list already destroyed.
        a.OnFactor = [&](THTMLAnaliser *, const QByteArray &l, bool &) { lines << l; };
        a.WriteFactors(false, false, false, false, false, false, false);
        runs << lines;
    }
    EXPECT_EQ(runs[0], runs[2]);
    EXPECT_NE(runs[0], runs[1]);
    // One "seo" in the title and two in the body make 3.
    EXPECT_TRUE(runs[0].contains("WP_KWNUM=3"));
}

// Pages not written in English: lengths count characters, not UTF-8 bytes,
// case is folded by Unicode, and titles and headings are read as a browser
// shows them (references decoded, "<wbr>" gone). The expected figures are
// computed here from the shown texts, apart from the analyser.
TEST(AnalysisFactors, NonEnglishPagesCountCharactersAndFoldCaseByUnicode)
{
    const struct
    {
        const char *language, *title, *shownTitle, *heading, *shownHeading, *keyword;
    } cases[] = {
        {"ru", "Привет мир &#8212; ПРИВЕТ<wbr> и привет", "Привет мир — ПРИВЕТ и привет", "Привет &amp; привет",
         "Привет & привет", "привет"},
        {"de", "Übung macht den Meister &ndash; ÜBUNG übung", "Übung macht den Meister – ÜBUNG übung",
         "Übung&nbsp;für <b>Ärzte</b>", "Übung für Ärzte", "übung"},
    };
    // Whole-word matches of the keyword, with or without regard to case.
    const auto matches = [](const QString &text, const QString &keyword, bool anyCase) {
        // Without this option \w covers ASCII only, so the look-arounds would take Cyrillic
        // letters and umlauts for word ends and match inside longer words.
        QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
        if (anyCase)
            options |= QRegularExpression::CaseInsensitiveOption;
        const QRegularExpression word(QStringLiteral("(?<!\\w)") + QRegularExpression::escape(keyword) + QStringLiteral("(?!\\w)"),
                                      options);
        int n = 0;
        for (auto it = word.globalMatch(text); it.hasNext(); it.next())
            ++n;
        return n;
    };
    // Heading lengths leave out spaces and signs: "Übung für Ärzte" gives 5 + 3 + 5 = 13.
    const auto lettersAndDigits = [](const QString &text) {
        int n = 0;
        for (const QChar c : text)
            n += c.isLetterOrNumber();
        return n;
    };
    for (const auto &c : cases) {
        const QByteArray page = QByteArray("<html><head><title>") + c.title + "</title></head><body><h1>" + c.heading
                              + "</h1><p>Text.</p></body></html>";
        const FactorRun r = analyse(page, c.keyword, "http://www.example.test/page.html");
        const QString title = QString::fromUtf8(c.shownTitle);
        const QString heading = QString::fromUtf8(c.shownHeading);
        const QString keyword = QString::fromUtf8(c.keyword);
        // A missing or non-numeric value becomes 0 here, so an expected 0 alone would not prove
        // that the line was written.
        const auto value = [&](const char *id) { return r.value.value(id).toInt(); };
        // A title's length includes spaces and signs, unlike a heading's. The Russian title gives
        // 28, far fewer than its UTF-8 bytes, with the reference counted as one dash and "<wbr>"
        // as nothing.
        EXPECT_EQ(value("TTL_NUMCHAR"), title.size()) << c.language;
        EXPECT_EQ(value("TTL_NEXACTKW"), matches(title, keyword, false)) << c.language;
        // Matches in any case less exact matches: the Russian title holds the keyword in three
        // spellings, one of them exact, so 3 - 1 = 2.
        EXPECT_EQ(value("TTL_NUMCAPSVAR"), matches(title, keyword, true) - matches(title, keyword, false)) << c.language;
        // Guards the line above, which would also pass if both sides were 0.
        EXPECT_GT(value("TTL_NUMCAPSVAR"), 0) << c.language;
        EXPECT_EQ(value("HE2_NUMCHAR"), lettersAndDigits(heading)) << c.language;
        EXPECT_EQ(value("HE2_NUMEXACT"), matches(heading, keyword, false)) << c.language;
        EXPECT_EQ(value("HE2_NUMCAPSVAR"), matches(heading, keyword, true) - matches(heading, keyword, false))
            << c.language;
    }
}

/*
 * Checks the helpers that turn typed input into run settings and the test that a run's files
 * exist. Two of them form chains: PlacesForRun takes what FilterPlaces kept, and the list from
 * KeywordMemo feeds both StartEnabled and JoinKeywordLines. Most tests walk a table of inputs; the
 * file test builds a temporary folder step by step, so its order matters. The tests share no
 * state.
 */
#include "tools/analysis/engine/AnalysisRun.h"

#include "tools/searchengine/Profiler.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(AnalysisRun, PageAddressesAreNormalisedAgainstTheSite)
{
    struct Case
    {
        const char *text, *site, *expected;
    };
    // The site may come with or without a scheme and a closing slash, and exactly one slash joins
    // it to the page. Text that already starts with the site's host, compared without regard to
    // case, only gains the scheme and keeps its own spelling.
    const Case cases[] = {
        {"", "www.site.example", "http://www.site.example"},
        {"page.html", "www.site.example", "http://www.site.example/page.html"},
        {"/page.html", "www.site.example", "http://www.site.example/page.html"},
        {"page.html", "http://www.site.example/", "http://www.site.example/page.html"},
        {"/a/page.html", "http://www.site.example/", "http://www.site.example/a/page.html"},
        {"WWW.Site.Example/A.html", "www.site.example", "http://WWW.Site.Example/A.html"},
        {"http://www.site.example/x", "http://www.site.example", "http://www.site.example/x"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NormalizePageAddress(QString::fromLatin1(c.text), QString::fromLatin1(c.site)),
                  QString::fromLatin1(c.expected))
            << c.text;
    // The second call shows that an address with a scheme is not prefixed twice.
    EXPECT_EQ(NormalizeCompetitorAddress(QStringLiteral("rival.example")), QStringLiteral("http://rival.example"));
    EXPECT_EQ(NormalizeCompetitorAddress(QStringLiteral("http://rival.example")), QStringLiteral("http://rival.example"));
}

TEST(AnalysisRun, PlacesBeyondTheFifthAreCutWhileTyping)
{
    struct Case
    {
        const char *typed, *kept, *run;
    };
    // Six places are cut behind the fifth comma, so "1,2,3,4,5," stays in the edit and
    // PlacesForRun drops the trailing comma. A leading letter empties the whole text, including
    // the digits behind it.
    const Case cases[] = {
        {"1,5,7", "1,5,7", "1,5,7"},
        {"1,2,3,4,5,6", "1,2,3,4,5,", "1,2,3,4,5"},
        {"1,5,", "1,5,", "1,5"},
        {"a1,2", "", ""},
    };
    for (const Case &c : cases) {
        const QString kept = FilterPlaces(QString::fromLatin1(c.typed));
        EXPECT_EQ(kept, QString::fromLatin1(c.kept)) << c.typed;
        EXPECT_EQ(PlacesForRun(kept), QString::fromLatin1(c.run)) << c.typed;
    }
}

TEST(AnalysisRun, AKeywordOnlyInTheThirdEditIsEnoughToStart)
{
    const QStringList memo = KeywordMemo(QString(), QString(), QStringLiteral("garden tools"));
    EXPECT_EQ(memo, (QStringList{QString(), QString(), QStringLiteral("garden tools")}));
    EXPECT_TRUE(StartEnabled(true, true, memo));
    QString joined;
    // Empty entries add no separator, although the memo keeps them in position.
    JoinKeywordLines(memo, joined);
    EXPECT_EQ(joined, QStringLiteral("garden tools"));
    EXPECT_FALSE(StartEnabled(true, true, KeywordMemo(QStringLiteral(" "), QString(), QString())));
    EXPECT_FALSE(StartEnabled(false, true, memo));
    EXPECT_FALSE(StartEnabled(true, false, memo));
}

TEST(AnalysisRun, TheFirstMissingFileIsNamed)
{
    QTemporaryDir dir;
    const QString core = dir.path() + QLatin1Char('/');
    // Opening a file for writing creates no folders, so both levels must exist before touch is
    // used.
    QDir().mkpath(core + QStringLiteral("Analyzer/ReportTemplates"));
    const auto touch = [&](const char *name) {
        QFile f(core + QString::fromLatin1(name));
        f.open(QIODevice::WriteOnly);
    };
    // The page is checked first: nothing exists yet, but the page is what gets named. From here
    // each touch moves the answer on to the next file in the checking order.
    EXPECT_EQ(MissingRunFile(core, true, QStringLiteral("\"/nowhere/p.html\"")),
              QStringLiteral("Page to analyze '\"/nowhere/p.html\"' not found !!!"));
    EXPECT_EQ(MissingRunFile(core, false, QString()),
              QStringLiteral("Reports configuration file '%1raReports.cfg' not found !!!").arg(core));
    touch("raReports.cfg");
    EXPECT_TRUE(MissingRunFile(core, false, QString()).startsWith(QStringLiteral("Template '")));
    touch("Analyzer/ReportTemplates/CompareRep.html");
    // Only the file name, not its folder.
    EXPECT_EQ(MissingRunFile(core, false, QString()), QStringLiteral("ODP configuration file 'odpdata.cfg' not found !!!"));
    touch("Analyzer/odpdata.cfg");
    EXPECT_TRUE(MissingRunFile(core, false, QString()).startsWith(QStringLiteral("Stop words list '")));
    touch("StopWords.lst");
    EXPECT_EQ(MissingRunFile(core, false, QString()), QString());
}

} // namespace

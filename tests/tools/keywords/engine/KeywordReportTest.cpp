// The basket report: its file name, escaping, logo choice and row order.
#include "tools/keywords/engine/KeywordReport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace zb::keywords;

namespace {

// Builds reports from a real template into a temporary History folder and reads the written page
// back as text. One fixed set of inputs is the base, and each test changes only the part it is
// about before the build. The result carries a file name or an error, and both are empty when
// there was nothing to report. Tests therefore check the two together, and often the folder's
// contents as well.
QString readAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class KeywordReportTest : public ::testing::Test
{
protected:
    // The History folder is only named here, not made, so a successful build also shows that the
    // folder is created. The fixed time makes the file name predictable.
    BasketReport report() const
    {
        BasketReport r;
        r.TemplateFile = QStringLiteral(ZB_SOURCE_DIR "/data/keywords/kw.tpl");
        r.HistoryFolder = m_dir.filePath(QStringLiteral("Qorvik/History"));
        // The texts hold markup and also names in percent signs, which look like the template's
        // own variables and must not be filled in as such.
        r.Project = QStringLiteral("Shop <one> & %Profile%");
        r.Profile = QStringLiteral("<default>");
        r.Now = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
        r.Phrases = {{1, QStringLiteral("b <i>bold</i> & \"q\" %Project%"), 1234567}, {2, QStringLiteral("a"), 5}};
        return r;
    }
    QTemporaryDir m_dir;
};

TEST_F(KeywordReportTest, FileIsNamedAfterTheTimeInTheHistoryFolder)
{
    // The time in the name uses hyphens, as a colon is not allowed in Windows file names; the page
    // itself shows 05:06:07.
    EXPECT_EQ(ReportFileName(QStringLiteral("/x/Qorvik/History"), QDateTime(QDate(2026, 12, 13), QTime(1, 2, 3))),
              QStringLiteral("/x/Qorvik/History/2026-12-13 01-02-03.htm"));
    // Counts are padded on the left to ten characters: 1,234,567 takes nine and gets one space, 5
    // gets nine.
    EXPECT_EQ(ReportCount(1234567), QStringLiteral(" 1,234,567"));
    EXPECT_EQ(ReportCount(5), QStringLiteral("         5"));
}

// A History folder that cannot be made ends the build with a reason for the
// window to show; nothing is written.
TEST_F(KeywordReportTest, AHistoryFolderThatCannotBeMadeIsTheError)
{
    BasketReport r = report();
    // The parent folder is made first, so the only obstacle is the file that bears the folder's
    // own name.
    QDir().mkpath(m_dir.filePath(QStringLiteral("Qorvik")));
    QFile blocker(r.HistoryFolder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder goes
    blocker.close();
    const BasketReportResult out = BuildBasketReport(r);
    EXPECT_EQ(out.Error, QStringLiteral("Cannot create the folder %1").arg(r.HistoryFolder));
    EXPECT_TRUE(out.FileName.isEmpty());
    EXPECT_TRUE(QFileInfo(r.HistoryFolder).isFile());
}

TEST_F(KeywordReportTest, EveryTextIsEscapedAndTheRowsKeepTheirOrder)
{
    const BasketReportResult out = BuildBasketReport(report());
    ASSERT_TRUE(out.Error.isEmpty()) << out.Error.toStdString();
    EXPECT_EQ(out.FileName, m_dir.filePath(QStringLiteral("Qorvik/History/2026-03-04 05-06-07.htm")));
    const QString html = readAll(out.FileName);
    // Writing % as &#37; keeps %Project% in a phrase from being read as a variable, whatever order
    // the values are filled in.
    EXPECT_TRUE(html.contains(QStringLiteral("b &lt;i&gt;bold&lt;/i&gt; &amp; &#34;q&#34; &#37;Project&#37;")))
        << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<i>bold")));
    EXPECT_TRUE(html.contains(QStringLiteral("Shop &lt;one&gt; &amp; &#37;Profile&#37;")));
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;default&gt;")));
    EXPECT_TRUE(html.contains(QStringLiteral("2026-03-04 05:06:07")));
    EXPECT_TRUE(html.contains(QStringLiteral(" 1,234,567")));
    // The phrase "b" comes first in the input and must stay first, so the builder does not sort.
    // If the row "a" were missing, indexOf would give -1 and the check would fail.
    EXPECT_LT(html.indexOf(QStringLiteral("bold")), html.indexOf(QStringLiteral(">a<")));
    // No logo: the logo block is left out and no variable is left behind.
    EXPECT_FALSE(html.contains(QStringLiteral("<img")));
    EXPECT_FALSE(html.contains(QStringLiteral("%LogoFile%")));
    EXPECT_FALSE(html.contains(QStringLiteral("HLT_")));
}

TEST_F(KeywordReportTest, LogoTitlesAndTheSameSecondAgain)
{
    BasketReport r = report();
    r.Decor.LogoFile = QStringLiteral("/logo.png");
    // The flags say that the title is used and that it is not read from a file. Its text is the
    // user's own HTML and goes in unescaped, unlike project, profile and phrases.
    r.Decor.Header = {true, false, QStringLiteral("<b>Agency</b>")};
    r.Decor.Footer = {true, false, QStringLiteral("<i>Made for you</i>")};
    const BasketReportResult first = BuildBasketReport(r);
    ASSERT_FALSE(first.FileName.isEmpty()) << first.Error.toStdString();
    const QString html = readAll(first.FileName);
    EXPECT_TRUE(html.contains(QStringLiteral("<img src=\"/logo.png\"")));
    EXPECT_TRUE(html.contains(QStringLiteral("<b>Agency</b>")));

    // The time is unchanged, so the second report gets the same name and replaces the first: one
    // file remains and the old phrase is gone from it.
    r.Phrases = {{1, QStringLiteral("only"), 1}};
    const BasketReportResult second = BuildBasketReport(r);
    EXPECT_EQ(second.FileName, first.FileName);
    EXPECT_EQ(QDir(r.HistoryFolder).entryList(QDir::Files).size(), 1);
    EXPECT_FALSE(readAll(second.FileName).contains(QStringLiteral("bold")));
}

TEST_F(KeywordReportTest, NoFileForAnEmptyBasketOrAFolderThatCannotBeMade)
{
    BasketReport r = report();
    r.Phrases.clear();
    BasketReportResult out = BuildBasketReport(r);
    // An empty basket is no error: both fields stay empty, so a caller must not take a missing
    // file name alone as a failure.
    EXPECT_TRUE(out.FileName.isEmpty());
    EXPECT_TRUE(out.Error.isEmpty());

    QFile blocker(m_dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    r = report();
    // Here the obstacle is one level higher: the parent of the History folder is a plain file.
    r.HistoryFolder = m_dir.filePath(QStringLiteral("file/History"));
    out = BuildBasketReport(r);
    EXPECT_TRUE(out.FileName.isEmpty());
    EXPECT_FALSE(out.Error.isEmpty());
}

} // namespace

// The general settings' branding, as the window hands it over.
TEST_F(KeywordReportTest, TheGeneralSettingsBrandTheReport)
{
    const QString top = m_dir.filePath(QStringLiteral("top.html"));
    {
        // The inner block closes the file before the build reads it. It is opened without text
        // mode, so the \r\n is written as given and can be found again in the page.
        QFile f(top);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<h3>Agency</h3>\r\n<p>line two</p>");
    }
    THostConfiguration c;
    c.UseLogo = WordBool16True;
    c.LogoFile = QStringLiteral("/brand/logo.png");
    c.UseHeader = WordBool16True;
    c.HeaderFromFile = WordBool16True;
    // With HeaderFromFile set, HeaderText holds a path; the footer leaves that flag alone, so
    // FooterText is the markup itself.
    c.HeaderText = top;
    c.UseFooter = WordBool16True;
    c.FooterText = QStringLiteral("<i>Made for you</i>");
    BasketReport r = report();
    r.Decor = zb::wendrix::reportDecor(c, QStringLiteral("/core/report.css"));
    BasketReportResult out = BuildBasketReport(r);
    ASSERT_TRUE(out.Error.isEmpty()) << out.Error.toStdString();
    QString html = readAll(out.FileName);
    EXPECT_TRUE(html.contains(QStringLiteral("<img src=\"/brand/logo.png\""))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<h3>Agency</h3>\r\n<p>line two</p>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<i>Made for you</i>")));
    EXPECT_TRUE(html.contains(QStringLiteral("/core/report.css")));

    // A header or footer file that cannot be read ends the build with the
    // warning: no report goes out without the user's titles.
    QFile::remove(top);
    const QString gone = m_dir.filePath(QStringLiteral("gone-footer.html"));
    const struct
    {
        const char *name;
        zb::wendrix::ReportTitle header, footer;
        QString error;
    } cases[] = {
        {"header", {true, true, top}, {true, false, QStringLiteral("x")},
         QStringLiteral("Cannot read page header from the file %1.").arg(top)},
        {"footer", {true, false, QStringLiteral("x")}, {true, true, gone},
         QStringLiteral("Cannot read page footer from the file %1.").arg(gone)},
    };
    for (const auto &c : cases) {
        // A new second gives each build a name of its own. With the old name a wrongly written
        // report would replace the existing file and the file count below would not show it.
        r.Now = r.Now.addSecs(1);
        r.Decor.Header = c.header;
        r.Decor.Footer = c.footer;
        const int before = int(QDir(r.HistoryFolder).entryList(QDir::Files).size());
        out = BuildBasketReport(r);
        // The error names which title failed and its path, even though the other title of the case
        // is fine.
        EXPECT_EQ(out.Error, c.error) << c.name;
        EXPECT_TRUE(out.FileName.isEmpty()) << c.name;
        EXPECT_EQ(QDir(r.HistoryFolder).entryList(QDir::Files).size(), before) << c.name;
    }
}

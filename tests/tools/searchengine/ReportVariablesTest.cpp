/*
 * Checks how a job's settings reach a report template: FillReport turns them into parser
 * variables, picks or removes alternative blocks, and returns warnings. The lists of blocks are
 * registered on the parser before the call, because the checks afterwards look at what became of
 * them. One run covers a header file that can be read and a footer file that cannot.
 */
#include "tools/searchengine/MaxHTTPThread.h"

#include "platform/com/ComObject.h"
#include "shared/Wendrix/ReportFrame.h"
#include "shared/Wendrix/TemplParser.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Execute can stay empty because the test calls FillReport directly and never runs the job.
class Task : public TCustomJob
{
protected:
    void Execute() override {}
};

TEST(CustomJob, FillReportSetsTheSharedVariables)
{
    QTemporaryDir dir;
    const QString header = dir.filePath(QStringLiteral("header.htm"));
    QFile file(header);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<b>Agency</b>");
    // Closing flushes the text, which FillReport later reads through the file's name.
    file.close();

    const struct
    {
        bool logo;
        bool excludeHelp;
        const char *resultAddress;
    } cases[] = {{true, true, "http://mysite.test/?a=1&b=2"}, {false, false, ""}};
    for (const auto &c : cases) {
        // A new parser and job for each case, so variables and removed lists do not carry over
        // from the first to the second.
        TTemplateParser parser;
        zb::wendrix::alterList(&parser, QStringLiteral("AL_EXCLUDEHELP"));
        // Both blocks join the same list, of which one ends up selected: LOGO_PRESENT with a logo,
        // EMPTY_BL without.
        zb::wendrix::suppress(&parser, QStringLiteral("LOGO_PRESENT"), QStringLiteral("AL_LOGO_PRESENT"));
        zb::wendrix::suppress(&parser, QStringLiteral("EMPTY_BL"), QStringLiteral("AL_LOGO_PRESENT"));
        auto task = zb::com::makeObject<Task>();
        task->CorePath = QStringLiteral("/core/");
        task->StyleSheetFile = QStringLiteral("report.css");
        task->LogoPresent = c.logo;
        task->LogoFile = QStringLiteral("logo.png");
        task->ExcludeHelp = c.excludeHelp;
        task->ResultAddress = QString::fromLatin1(c.resultAddress);
        task->HeaderIsFile = true;
        task->Header = header;
        task->FooterIsFile = true;
        // Never created, so that reading the footer fails.
        task->Footer = dir.filePath(QStringLiteral("missing.htm"));
        const QStringList warnings = task->FillReport(&parser);

        const QStringList &vars = parser.GetVariableList();
        using zb::wendrix::varValue;
        // Date and time change from run to run, so they are only required to be present.
        EXPECT_FALSE(varValue(vars, QStringLiteral("TIV_CURDATA")).isEmpty());
        EXPECT_FALSE(varValue(vars, QStringLiteral("TIV_CURTIME")).isEmpty());
        EXPECT_EQ(varValue(vars, QStringLiteral("TIV_CORE_PATH")), QStringLiteral("/core/"));
        EXPECT_EQ(varValue(vars, QStringLiteral("%TIV_CSS_STYLE_FILE%")), QStringLiteral("report.css"));
        // The file's text follows a single space; for the unreadable footer the space alone
        // remains.
        EXPECT_EQ(varValue(vars, QStringLiteral("%ReportTopTitle%")), QStringLiteral(" <b>Agency</b>"));
        EXPECT_EQ(varValue(vars, QStringLiteral("%ReportBottomTitle%")), QStringLiteral(" "));
        // The one warning belongs to the missing footer, as the header was read.
        EXPECT_EQ(warnings.size(), 1);
        // The list was registered above, so a null result means FillReport removed it; with the
        // flag off it must still be there.
        EXPECT_EQ(parser.GetAlterLists()->FindAlterList(QStringLiteral("AL_EXCLUDEHELP")) == nullptr, c.excludeHelp);
        EXPECT_EQ(parser.GetAlterLists()->FindAlterList(QStringLiteral("AL_LOGO_PRESENT"))->SelectedBloc(),
                  c.logo ? QStringLiteral("LOGO_PRESENT") : QStringLiteral("EMPTY_BL"));
        // The job has a logo file name in both cases, but without LogoPresent the variable reads
        // as empty.
        EXPECT_EQ(varValue(vars, QStringLiteral("%LogoFile%")), c.logo ? QStringLiteral("logo.png") : QString());
        // Texts that enter the report are escaped.
        EXPECT_EQ(varValue(vars, QStringLiteral("V_RES_URL")),
                  *c.resultAddress ? QStringLiteral("http://mysite.test/?a=1&amp;b=2") : QString());
    }
}

} // namespace

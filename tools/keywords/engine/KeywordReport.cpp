/*
 * Turns a list of phrases into an HTML file by filling a template. BuildBasketReport prepares the
 * folder, loads the parser with the rows, the common decoration and the titles, and then lets the
 * parser write the file. The outcome travels in the result: a file name on success, an error text
 * on failure, and neither when there are no phrases.
 */
#include "tools/keywords/engine/KeywordReport.h"

#include "platform/text/Format.h"

#include <QtCore/QDir>

namespace zb::keywords {

using namespace zb::wendrix;

// The time is written with dashes because Windows does not allow colons in file names: a build at
// 14:07:09 ends in "14-07-09.htm". In the pattern "MM" is the month and "mm" the minutes.
QString ReportFileName(const QString &HistoryFolder, const QDateTime &Now)
{
    return QDir(HistoryFolder).absoluteFilePath(Now.toString(QStringLiteral("yyyy-MM-dd hh-mm-ss")) + u".htm");
}

// The "n" format works on floating-point values, hence the conversion. With comma separators
// 1234567 becomes "1,234,567", nine characters, padded with one leading space.
QString ReportCount(qint64 Count)
{
    return zb::platform::format(QStringLiteral("%10.n"), double(Count));
}

BasketReportResult BuildBasketReport(const BasketReport &Report)
{
    BasketReportResult result;
    if (!QDir().mkpath(Report.HistoryFolder)) {
        result.Error = QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(Report.HistoryFolder));
        return result;
    }
    // Checked after the folder is made, so the History folder exists even when the basket is
    // empty.
    if (Report.Phrases.isEmpty())
        return result;
    const QString out = ReportFileName(Report.HistoryFolder, Report.Now);

    TTemplateParser parser;
    parser.SetBlocDic(kBlocPrefix);
    parser.SetTemplFileName(Report.TemplateFile);
    parser.SetOutFileName(out);
    TBloc *detail = addBloc(&parser, QStringLiteral("REPORT_DETAIL"), btCycle);
    detail->GetLocalVariables() = {QStringLiteral("%PhraseNo%"), QStringLiteral("%PhraseText%"),
                                   QStringLiteral("%PhraseCount%")};
    // The values form one flat list, three per phrase, in the order of the local variables above.
    // Two phrases give six values; adding a variable means adding a value here and changing the
    // reserve factor.
    QStringList &rows = detail->GetCycleVarValues();
    rows.reserve(Report.Phrases.size() * 3);
    for (const KeywordRow &r : Report.Phrases)
        rows << QString::number(r.No) << htmlEscape(r.Phrase) << ReportCount(r.Count);

    // The style sheet, logo and titles; LOGO_PRESENT is suppressed there
    // when there is no logo, and EMPTY is written in its place.
    // A header or footer file that cannot be read ends the build: the user
    // learns it before a report without the titles goes out.
    if (const QStringList unread = setCommonVariables(&parser, Report.Decor); !unread.isEmpty()) {
        result.Error = unread.join(u'\n');
        return result;
    }
    // Exactly one of the two blocks is selected, and the name must be that of a block added to the
    // list below.
    const QString logoChoice = Report.Decor.LogoFile.isEmpty() ? QStringLiteral("EMPTY") : QStringLiteral("LOGO_PRESENT");
    TAlterList *logo = alterList(&parser, QStringLiteral("ALTER_LOGO"));
    logo->AddBloc(bloc(&parser, QStringLiteral("LOGO_PRESENT")));
    logo->AddBloc(bloc(&parser, QStringLiteral("EMPTY")));
    logo->SetSelectedBlocName(logoChoice);
    QStringList &vars = parser.GetVariableList();
    if (Report.Decor.LogoFile.isEmpty())
        setVar(vars, QStringLiteral("%LogoFile%"), QString());
    addVar(vars, QStringLiteral("%Project%"), htmlEscape(Report.Project));
    addVar(vars, QStringLiteral("%Profile%"), htmlEscape(Report.Profile));
    // Uses the same Now as the file name, so the time printed in the report and the name of its
    // file agree.
    addVar(vars, QStringLiteral("%Timestamp%"), Report.Now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));

    try {
        parser.ParsTemplate();
    } catch (const std::exception &e) {
        result.Error = QString::fromUtf8(e.what());
        return result;
    }
    // Set only after the parser has finished, so a failed build does not hand out a file name.
    result.FileName = out;
    return result;
}

} // namespace zb::keywords

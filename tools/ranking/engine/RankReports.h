#pragma once
// The ranking reports: "By Search Engine." and "By Page and Keyword." built
// from the reports configuration (raReports.cfg) and the tool's templates
// into the site's report archive, and the merge of a run into the position
// history. TRancingThread::BuildReports runs them on the task's worker once
// every child has ended.
//
// The reports configuration is a report definition (stream "Parser" of a
// document file): the blocks, cycle variables and alternative lists the
// templates use. DefineRankReports fills a parser with it; the build writes
// raReports.cfg from it (zbrank --write-config).
//
// Texts that come from pages or users (phrases, addresses) enter a report
// through ReportText, so that neither markup nor a variable name of the
// template language travels in with them.

#include <QtCore/QString>

class TTemplateParser;

inline const QString kReportsConfigFile = QStringLiteral("raReports.cfg");
inline const QString kSearchPosTemplate = QStringLiteral("ReportTemplates/SearchPos.html");
inline const QString kPageKwTemplate = QStringLiteral("ReportTemplates/SPosPage_Kw.html");
inline const QString kRankArchiveFile = QStringLiteral("RancingRepArc.rpa");
inline const QString kRankArchiveStream = QStringLiteral("RankingReports");
inline const QString kPosDataFile = QStringLiteral("PosData.dbm");
inline const QString kBySearchEngineTitle = QStringLiteral("By Search Engine.");
inline const QString kByPageAndKeywordTitle = QStringLiteral("By Page and Keyword.");
// Serialises the report builders of every tool of the process that read the
// reports configuration.
inline const QString kReportsConfigMutex = QStringLiteral("MAX_MUTEX_ALLJOBS_READ_TPFILE");

// The blocks, cycle variables and alternative lists of the ranking reports.
void DefineRankReports(TTemplateParser &Parser);
// Writes raReports.cfg (stream "Parser"); raises EDocFileError.
void WriteRankReportsConfig(const QString &FileName);
// htmlEscape, and "_" as a character reference: every variable name of the
// reports holds one, and the template language replaces names anywhere in
// the output.
QString ReportText(const QString &Text);
// The order of the reports' address list: that of
// QStringView::compare(..., Qt::CaseInsensitive), which folds the case of
// each character. Also between an address kept and one looked up as a view.
struct TAddressLess
{
    using is_transparent = void;
    bool operator()(QStringView a, QStringView b) const;
};

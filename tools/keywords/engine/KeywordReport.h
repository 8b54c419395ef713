#pragma once
// The basket report of the Qorvik tool: the current basket's phrases as an
// HTML file from the template "kw.tpl" of the tool's folder, written into
// the tool's History folder under the time of the build
// ("yyyy-mm-dd hh-mm-ss.htm"; a second report of the same second replaces
// the first). Reports are never deleted by the tool.
//
//   BasketReport r;
//   r.TemplateFile = toolFolder + "kw.tpl";
//   r.HistoryFolder = toolFolder + "History";
//   r.Project = siteDescription; r.Profile = basketName;
//   r.Decor = ...;                       // style sheet, logo, header, footer
//   r.Phrases = baskets.CurrentPhrases();
//   const BasketReportResult out = BuildBasketReport(r);
//
// Every text of a site, a basket or the data centre is escaped as HTML
// (ReportFrame's htmlEscape, "%" included); the header and footer are the
// user's own markup. The template's blocks: the cycle REPORT_DETAIL with
// %PhraseNo% %PhraseText% %PhraseCount%, and the alternative list ALTER_LOGO
// of LOGO_PRESENT and EMPTY. No widgets; any thread.

#include "tools/keywords/engine/KeywordAnswer.h"

#include "shared/Wendrix/ReportFrame.h"

#include <QtCore/QDateTime>

namespace zb::keywords {

inline const QString kReportTemplate = QStringLiteral("kw.tpl");
inline const QString kHistoryFolder = QStringLiteral("History");
// The printed report's header and footer on every sheet (page-setup codes:
// title, then "Page n of m" at the right; address, then the date).
inline const QString kReportPrintHeader = QStringLiteral("&w&bPage &p of &P");
inline const QString kReportPrintFooter = QStringLiteral("&u&b&d");

struct BasketReport
{
    QString TemplateFile;
    QString HistoryFolder;
    QString Project; // the site's description
    QString Profile; // the basket's shown name
    zb::wendrix::ReportDecor Decor;
    QList<KeywordRow> Phrases;
    QDateTime Now = QDateTime::currentDateTime();
};

struct BasketReportResult
{
    // The report file; empty when none was written.
    QString FileName;
    // Why none was written, for the user (empty for an empty basket); a
    // header or footer file that cannot be read ends the build with
    // "Cannot read page header from the file %s." (footer likewise).
    QString Error;
};

// "<folder>/yyyy-mm-dd hh-mm-ss.htm".
QString ReportFileName(const QString &HistoryFolder, const QDateTime &Now);
// "%10.n": ten characters wide, thousands separators, no decimals.
QString ReportCount(qint64 Count);
[[nodiscard]] BasketReportResult BuildBasketReport(const BasketReport &Report);

} // namespace zb::keywords

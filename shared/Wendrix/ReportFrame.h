#pragma once
// The frame that every HTML report of the suite's tools is built in, on the
// template language (TTemplateParser): the common blocks, the common
// variables, the report header and the escaping of crawled or user text. A
// tool's report builder runs the frame's steps, then defines its own blocks
// and rows:
//
//   TTemplateParser p;
//   p.SetBlocDic(zb::wendrix::kBlocPrefix);
//   p.SetTemplFileName(templates + "/_Summary.html");
//   p.SetOutFileName(reports + "Summary.html");
//   zb::wendrix::defineCommonBlocks(&p, options.includeHelp);
//   for (const QString &w : zb::wendrix::setCommonVariables(&p, decor))
//       log(w);                                   // missing header/footer file
//   zb::wendrix::addReportHeader(&p, {siteName, siteUrl, scanTime});
//   ... the report's own blocks, cycle rows, OnNeedData ...
//   p.ParsTemplate();
//
// Text from pages or users goes through htmlEscape wherever it enters a
// report ("%" included, so that no variable name of the template language
// travels into the report); the header and footer are the user's own markup
// and are not escaped. No widgets; any thread, one parser per thread.

#include "shared/Wendrix/TemplParser.h"

#include "platform/text/DateTime.h"
#include "shared/zbcommon/tavrin_TLB.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace zb::wendrix {

// The block marker prefix of the report templates ("<HLT_NAME>").
inline const QString kBlocPrefix = QStringLiteral("HLT_");
// The alternative list that picks DATA_PRESENT, DATA_ABSENT or NODATA.
inline const QString kPresenceList = QStringLiteral("PRESENCE_OR_ABSENCE");

// ---- the template language's helpers

// Adds a block of the name (another one when the name is taken).
TBloc *addBloc(TTemplateParser *Parser, const QString &Name, TBlocType Type = btUnknown);
// The block of the name, added when missing.
TBloc *bloc(TTemplateParser *Parser, const QString &Name);
// The alternative list of the name, added when missing.
TAlterList *alterList(TTemplateParser *Parser, const QString &Name);
// Adds the block to the list, so it is written only when selected.
void suppress(TTemplateParser *Parser, const QString &Name, const QString &List = kPresenceList);
// Adds the block to the list and selects it.
void select(TTemplateParser *Parser, const QString &Name, const QString &List = kPresenceList);
// Name=Value lines of a variable list; names compare without case.
void addVar(QStringList &List, const QString &Name, const QString &Value);
// The value of the first line of Name; "" when none.
QString varValue(const QStringList &List, const QString &Name);
// Replaces the first line of Name, or adds one.
void setVar(QStringList &List, const QString &Name, const QString &Value);
// & < > " ' and % as character references.
QString htmlEscape(const QString &Text);
// A text the report's break hints were put in (TextFormater: "<wbr>" after
// every "," and "."), escaped as htmlEscape does except for those hints,
// which stay markup: a "<wbr>" right after a "," or "." is a hint, any other
// "<wbr>" is the text's own and is shown as text.
QString htmlEscapeHinted(const QString &Text);

// ---- the frame's steps

// DATA_PRESENT, DATA_ABSENT, NODATA (the presence list, DATA_PRESENT
// selected), CONFIGURATION, MASTER_BODY and DETAIL_BODY (cycles), OPTIONS
// (a cycle of %OptionName% %OptionValue% %OptionStyle%), LOGO_PRESENT, and
// the help tips HELPTIP_1_OPEN .. HELPTIP_20_CLOSE with TIPS_MSG, which are
// suppressed unless IncludeHelp. Extra: the tool's own plain blocks, added
// after the cycles (before OPTIONS).
void defineCommonBlocks(TTemplateParser *Parser, bool IncludeHelp, const QStringList &Extra = {});

// The user's header or footer of the reports.
struct ReportTitle
{
    bool Use = false;
    bool FromFile = false;  // Text names a file whose content is the markup
    QString Text;
};

// What the common variables show of the installation and the host settings.
struct ReportDecor
{
    QString CssFile;       // %TIV_CSS_STYLE_FILE%
    QString ConfigReport;  // %ConfigReport%, the configuration report's file
    QString LogoFile;      // %LogoFile%; empty: LOGO_PRESENT is suppressed
    ReportTitle Header;    // %ReportTopTitle%
    ReportTitle Footer;    // %ReportBottomTitle%
    // The warnings for a title file that cannot be read ("%s": the file).
    QString HeaderWarning = QStringLiteral("Header file %s not found");
    QString FooterWarning = QStringLiteral("Footer file %s not found");
};

// ---- the user's branding of every tool's reports and prints

// The warnings of the tools' reports for a title file that cannot be read.
inline const QString kHeaderFileWarning = QStringLiteral("Cannot read page header from the file %s.");
inline const QString kFooterFileWarning = QStringLiteral("Cannot read page footer from the file %s.");

// What the general settings put on a report: the style sheet, the logo
// (UseLogo and a LogoFile), the page header and footer (UseHeader/UseFooter;
// the text itself or, with HeaderFromFile/FooterFromFile, the markup of
// that file).
struct ReportBranding
{
    QString CssFile;
    QString LogoFile;   // empty: no logo
    QString Header;     // markup as it goes into the report; empty: none
    QString Footer;
    QStringList Warnings; // a title file that could not be read
};

// The branding of the settings; CssFile is the provider's report style
// sheet. Title files are read here, once.
ReportBranding reportBranding(const THostConfiguration &Settings, const QString &CssFile);
// The same as the frame's decor (titles read by setCommonVariables), with
// the tools' warnings.
ReportDecor reportDecor(const THostConfiguration &Settings, const QString &CssFile);
// The markup of a title file: its lines joined by CR LF; a file that cannot
// be read adds Warning (with the file name) and gives "".
QString readTitleFile(const QString &File, const QString &Warning, QStringList &Warnings);

// Sets the global variables of Decor. Answers the warnings to log: "Header
// file %s not found" / "Footer file %s not found" for a title file that
// cannot be read (its variable is then empty). A title not in use is " ".
QStringList setCommonVariables(TTemplateParser *Parser, const ReportDecor &Decor);

struct ReportHeader
{
    QString SiteName;
    QString SiteUrl;
    // The scan's time; none: now is shown.
    std::optional<zb::platform::TDateTime> ScanTime;
};

// REPORT_HEADER with %SiteName% %SiteURL% (escaped), %TIV_CURDATE%
// %TIV_CURTIME% (now) and %ScanDate% %ScanTime%.
void addReportHeader(TTemplateParser *Parser, const ReportHeader &Header);

} // namespace zb::wendrix

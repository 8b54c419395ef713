#pragma once
// Texts the submission window derives from what the user or the projects
// tree gives it: the site address, a typed page name, a manual guide's
// page, the answer page kept for an engine and page. Pure functions; any
// thread.
//
//   NormalizeSiteUrl("www.site.test/")           -> "http://www.site.test"
//   TypedPagePath("about us.html", {"/"})         -> {Ok, "/aboutus.html"}
//   ReplaceBaseUrl(script, "/core")               -> every %BASEURL% (any case) as "/core/" in quotes

#include <QtCore/QString>
#include <QtCore/QStringList>

class QUrl;

// "http://" in front when the address has no "://"; every trailing "/" gone.
QString NormalizeSiteUrl(const QString &Url);

enum class TTypedPageKind { Ok, Address, Duplicate };
struct TTypedPage
{
    TTypedPageKind Kind = TTypedPageKind::Ok;
    QString Path;  // blanks removed, "/" in front
};
// A page name typed into the add-page edit, checked against the list: an
// address ("://" or "www" in any case) is refused, and so is a page the list
// holds already (compared without letter case).
TTypedPage TypedPagePath(const QString &Text, const QStringList &Pages);
// The information box's text for a typed address.
inline const QString kTypedAddressText = QStringLiteral(
    "Please enter the page name without the domain name of your site, for example: products.html "
    "(not http://www.yoursite.com/products.html).");
inline const QString kDuplicatePageText = QStringLiteral("This page is in the list already!");

// A manual engine's guide page: every "%BASEURL%", in any letter case, as a
// double quote, the core folder, a "/" and a double quote, so that the page
// can refer to the files delivered under the core folder.
QString ReplaceBaseUrl(const QString &Script, const QString &CoreFolder);

// The answer page a registration job keeps for an engine and page address
// (the same names as the job writes), under "<Submitter>/out".
QString AnswerPagePath(const QString &SubmitterFolder, const QString &Engine, const QString &PageUrl);
// An answer page shorter than this counts as empty.
inline constexpr qint64 kEmptyAnswerBytes = 5;

// What the report browser may load while it shows an engine's answer: files
// under Folder (the tool's folder, where the answers and templates lie),
// data: addresses and the blank page; never the network, so that an answer
// reaches none of the engine's own files.
bool ReportRequestAllowed(const QUrl &Url, const QString &Folder);

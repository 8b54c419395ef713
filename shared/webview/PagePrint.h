#pragma once
// Printing a report page with a header and a footer on every sheet, in the
// page-setup codes of the suite's reports:
//
//   &w the page's title      &u the page's address     &p the page's number
//   &P the number of pages   &d the date (short form)  &D the date (long form)
//   &t the time              &T the time (24 hours)    && one "&"
//   &b the next part: "left&bright", or "left&bcentre&bright"
//
// The browser engine lays the page out once as PDF pages with the margins
// asked for (PrintLayout); those pages are then drawn on the printer or in
// the preview, each with its header and footer in the top and bottom
// margins (PaintPdfPages).
//
//   zb::webview::PageDecor decor;
//   decor.Header = "&w&bPage &p of &P";
//   decor.Footer = "&u&b&d";
//   decor.Title = view->title(); decor.Url = view->url().toString();
//   if (PrintDecorated(view, decor, Preview, this) == PrintOutcome::Failed) ...
//
// Main thread only; the view must have a page.

#include "shared/webview/WebPrint.h"

#include <QtCore/QDateTime>
#include <QtCore/QMarginsF>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QPageLayout>

class QPdfDocument;

namespace zb::webview {

struct PageDecor
{
    QString Header;
    QString Footer;
    QString Title;  // &w
    QString Url;    // &u
    QDateTime When = QDateTime::currentDateTime(); // &d &D &t &T
    // The sheet: the page's text stays inside the margins, the header and
    // footer stand in the top and bottom margins.
    QPageLayout Layout = QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(19.05, 19.05, 19.05, 19.05), QPageLayout::Millimeter);
};

// The left, centre and right texts of a header or footer on page Page of
// Pages (always three; empty where the format puts nothing).
QStringList PageCodeParts(const QString &Format, const PageDecor &Decor, int Page, int Pages);

// The view's page laid out as PDF pages of Layout; empty when the engine
// failed or did not answer within TimeoutMs.
QByteArray PrintLayout(QWebEngineView *View, const QPageLayout &Layout, int TimeoutMs = 60000);

// Draws the pages of Document on Printer, each filling the sheet (the
// pages carry their margins; the printer is switched to full-page mode),
// rendered at the printer's resolution, at most 300 dots per inch. With
// Decor, its header and footer are drawn in the top and bottom margins of
// Decor's layout.
bool PaintPdfPages(QPdfDocument &Document, QPrinter *Printer, const PageDecor *Decor = nullptr);

// The view's page laid out on Decor's sheets, then the preview dialog (with
// Preview) or the print dialog, and printed with the header and footer.
PrintOutcome PrintDecorated(QWebEngineView *View, const PageDecor &Decor, bool Preview, QWidget *Parent);

} // namespace zb::webview

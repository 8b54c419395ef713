#pragma once
// Printing what an embedded browser shows. The engine prints
// asynchronously; each call here waits (in a local event loop) until the
// engine reports the end, so a preview or a dialog sees complete pages and
// the caller learns the outcome.
//
//   if (zb::webview::PrintWithDialog(view, false, this) == zb::webview::PrintOutcome::Failed)
//       QApplication::beep();
//   zb::webview::PrintToPdf(view, "/tmp/report.pdf");
//
// Main thread only; the view must have a page.

#include <QtCore/QString>

class QPrinter;
class QWebEngineView;
class QWidget;

namespace zb::webview {

enum class PrintOutcome { Printed, Cancelled, Failed };

// Prints the view's document on Printer; false when the engine failed, and
// at once when the view is printing already.
bool PrintView(QWebEngineView *View, QPrinter *Printer);
// The print dialog, or with Preview the preview dialog, then the print.
// Cancelled when the user closed the print dialog without printing.
PrintOutcome PrintWithDialog(QWebEngineView *View, bool Preview, QWidget *Parent);
// The document as a PDF file, written whole or not at all (the engine
// writes a temporary file that is renamed into place on success).
bool PrintToPdf(QWebEngineView *View, const QString &FileName);

} // namespace zb::webview

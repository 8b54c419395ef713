#include "shared/webview/WebPrint.h"

#include "platform/messages/NestedWait.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryFile>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrintPreviewDialog>
#include <QtPrintSupport/QPrinter>
#include <QtWebEngineWidgets/QWebEngineView>

namespace zb::webview {

namespace {

// Set on a view while it prints.
constexpr char kPrintingProperty[] = "zbPrinting";

} // namespace

bool PrintView(QWebEngineView *View, QPrinter *Printer)
{
    if (!View || !Printer)
        return false;
    // The engine drops a print asked for while the view still prints, with
    // no end of its own: its wait would take the first print's end and say
    // printed while nothing went to its printer. It fails here at once.
    if (View->property(kPrintingProperty).toBool())
        return false;
    View->setProperty(kPrintingProperty, true);
    const QPointer<QWebEngineView> view(View);
    const auto printed = qScopeGuard([&view] {
        if (view)
            view->setProperty(kPrintingProperty, QVariant());
    });
    zb::platform::NestedWait wait;
    bool ok = false;
    QObject::connect(View, &QWebEngineView::printFinished, wait.context(), [&](bool Ok) {
        ok = Ok;
        wait.finish();
    });
    // A view that goes while it prints reports no end.
    QObject::connect(View, &QObject::destroyed, wait.context(), [&] { wait.finish(); });
    View->print(Printer);
    // The user's clicks and keys wait for the end (a click on the preview's
    // Print while the preview's pages are drawn would be such a second print).
    wait.wait(-1, QEventLoop::ExcludeUserInputEvents);
    return ok;
}

PrintOutcome PrintWithDialog(QWebEngineView *View, bool Preview, QWidget *Parent)
{
    QPrinter printer;
    if (Preview) {
        QPrintPreviewDialog dialog(&printer, Parent);
        bool ok = true;
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                         [&](QPrinter *P) { ok = PrintView(View, P) && ok; });
        dialog.exec();
        return ok ? PrintOutcome::Printed : PrintOutcome::Failed;
    }
    QPrintDialog dialog(&printer, Parent);
    if (dialog.exec() != QDialog::Accepted)
        return PrintOutcome::Cancelled;
    return PrintView(View, &printer) ? PrintOutcome::Printed : PrintOutcome::Failed;
}

bool PrintToPdf(QWebEngineView *View, const QString &FileName)
{
    if (FileName.isEmpty())
        return false;
    // A name beside the target, so the rename stays on one file system.
    QTemporaryFile temporary(QFileInfo(FileName).absolutePath() + QStringLiteral("/.pdfXXXXXX"));
    if (!temporary.open())
        return false;
    temporary.close();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(temporary.fileName());
    if (!PrintView(View, &printer) || QFileInfo(temporary.fileName()).size() == 0)
        return false;
    QFile::remove(FileName);
    if (!QFile::rename(temporary.fileName(), FileName))
        return false;
    temporary.setAutoRemove(false);
    return true;
}

} // namespace zb::webview

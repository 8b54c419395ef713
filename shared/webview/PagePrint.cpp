/*
 * Turns a web page into printed sheets in three steps: PrintLayout has the engine write PDF bytes,
 * PrintDecorated opens them as a document, and PaintPdfPages renders each page to an image and
 * draws the header and footer over it. One page layout serves both the engine and the drawn texts,
 * so the texts fall in the margins the engine left free. A failed step ends the chain, and
 * PrintDecorated reports the outcome.
 */
#include "shared/webview/PagePrint.h"

#include "platform/messages/NestedWait.h"

#include <QtCore/QBuffer>
#include <QtCore/QLocale>
#include <QtGui/QPainter>
#include <QtPdf/QPdfDocument>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrintPreviewDialog>
#include <QtPrintSupport/QPrinter>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineWidgets/QWebEngineView>

#include <algorithm>
#include <memory>

namespace zb::webview {

// Expands the codes in a single pass. Inserted text is never scanned again, so a title such as
// "R&D" prints as it stands.
QStringList PageCodeParts(const QString &Format, const PageDecor &Decor, int Page, int Pages)
{
    // Starts with one empty section so that last() is valid from the first character; an empty
    // format therefore gives three empty parts.
    QStringList sections{QString()};
    const QLocale locale;
    for (qsizetype i = 0; i < Format.size(); ++i) {
        const QChar c = Format.at(i);
        // An "&" at the very end has no code after it and is kept as text: "50&" stays "50&".
        if (c != u'&' || i + 1 == Format.size()) {
            sections.last() += c;
            continue;
        }
        const QChar code = Format.at(++i);
        QString &text = sections.last();
        switch (code.unicode()) {
        case 'w': text += Decor.Title; break;
        case 'u': text += Decor.Url; break;
        case 'p': text += QString::number(Page); break;
        case 'P': text += QString::number(Pages); break;
        case 'd': text += locale.toString(Decor.When.date(), QLocale::ShortFormat); break;
        case 'D': text += locale.toString(Decor.When.date(), QLocale::LongFormat); break;
        case 't': text += locale.toString(Decor.When.time(), QLocale::ShortFormat); break;
        case 'T': text += Decor.When.time().toString(QStringLiteral("HH:mm")); break;
        case '&': text += u'&'; break;
        case 'b': sections.append(QString()); break;
        default: text += c; text += code; break; // not a code: kept as written
        }
    }
    // Two sections are left and right, with the centre empty. From the third on they are joined
    // into the right part without a separator: "1&b2&b3&b4" gives "1", "2" and "34".
    switch (sections.size()) {
    case 1: return {sections[0], QString(), QString()};
    case 2: return {sections[0], QString(), sections[1]};
    default: return {sections[0], sections[1], sections.mid(2).join(QString())};
    }
}

QByteArray PrintLayout(QWebEngineView *View, const QPageLayout &Layout, int TimeoutMs)
{
    if (!View || !View->page())
        return {};
    // The engine may answer after the wait gave up: the answer then lands
    // in the shared bytes, never in this frame.
    auto pdf = std::make_shared<QByteArray>();
    zb::platform::NestedWait wait;
    View->page()->printToPdf(
        [pdf, answered = wait.finisher()](const QByteArray &Data) {
            *pdf = Data;
            answered();
        },
        Layout);
    // A time-out and an engine failure both come back as an empty array, so callers need only one
    // test.
    return wait.wait(TimeoutMs) ? *pdf : QByteArray();
}

namespace {

// The header and footer of one sheet, in the margins of Decor's layout.
void paintDecor(QPainter &Painter, const QRect &Paper, const PageDecor &Decor, int Page, int Pages, int Resolution)
{
    const QMarginsF mm = Decor.Layout.margins(QPageLayout::Millimeter);
    // Millimetres to printer pixels: 19.05 mm at 600 dots per inch is 19.05 / 25.4 * 600 = 450.
    const auto px = [Resolution](qreal Mm) { return Mm / 25.4 * Resolution; };
    const qreal left = px(mm.left()), right = px(mm.right());
    const qreal width = Paper.width() - left - right;
    if (width <= 0)
        return;
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(8);
    Painter.save();
    Painter.setFont(font);
    Painter.setPen(Qt::black);
    // Measured for the painter's device, so text widths are in the same printer pixels as the
    // bands and the room below.
    const QFontMetricsF metrics(font, Painter.device());
    const struct
    {
        const QString &format;
        QRectF band;
    } bands[] = {
        {Decor.Header, QRectF(left, 0, width, px(mm.top()))},
        {Decor.Footer, QRectF(left, Paper.height() - px(mm.bottom()), width, px(mm.bottom()))},
    };
    for (const auto &b : bands) {
        if (b.format.isEmpty())
            continue;
        const QStringList parts = PageCodeParts(b.format, Decor, Page, Pages);
        // Each part keeps to its third of the line (the sides take the
        // centre's room when it is empty).
        const qreal room = parts[1].isEmpty() ? width / 2 : width / 3;
        const Qt::Alignment align[3] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
        for (int i = 0; i < 3; ++i) {
            if (parts[i].isEmpty())
                continue;
            // The 2 mm taken off keep neighbouring parts apart. On A4 with 19.05 mm side margins
            // the line is 171.9 mm, so a part gets 83.95 mm without a centre and 55.3 mm with one.
            const QString shown = metrics.elidedText(parts[i], Qt::ElideRight, room - px(2));
            Painter.drawText(b.band, int(align[i] | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
        }
    }
    Painter.restore();
}

} // namespace

bool PaintPdfPages(QPdfDocument &Document, QPrinter *Printer, const PageDecor *Decor)
{
    if (!Printer)
        return false;
    // Puts the origin at the paper's corner instead of the printable area's; the page images
    // already contain their margins and would otherwise be shifted.
    Printer->setFullPage(true);
    QPainter painter;
    if (!painter.begin(Printer))
        return false;
    const int resolution = Printer->resolution();
    // The cap bounds the size of each page image: A4 (595 x 842 points) becomes 2479 x 3508 pixels
    // at 300 dots per inch. drawImage then scales it to the full paper.
    const int dpi = std::min(resolution, 300);
    const QRect paper = Printer->pageLayout().fullRectPixels(resolution);
    const int pages = Document.pageCount();
    for (int i = 0; i < pages; ++i) {
        // begin() already opened the first sheet, so a new one is asked for only from the second
        // page on.
        if (i > 0 && !Printer->newPage())
            return false;
        const QSizeF points = Document.pagePointSize(i);
        const QSize pixels(qMax(1, qRound(points.width() * dpi / 72.0)), qMax(1, qRound(points.height() * dpi / 72.0)));
        const QImage page = Document.render(i, pixels);
        if (page.isNull())
            return false;
        painter.drawImage(QRect(QPoint(0, 0), paper.size()), page);
        // Drawn after the image, which fills the sheet and would cover the texts.
        if (Decor)
            paintDecor(painter, QRect(QPoint(0, 0), paper.size()), *Decor, i + 1, pages, resolution);
    }
    return painter.end();
}

PrintOutcome PrintDecorated(QWebEngineView *View, const PageDecor &Decor, bool Preview, QWidget *Parent)
{
    QPrinter printer;
    // The sheet of the printer's own paper, with the margins asked for.
    PageDecor decor = Decor;
    // Replaces only the caller's paper size; this must come before PrintLayout so that engine,
    // printer and decor agree on the sheet.
    decor.Layout.setPageSize(printer.pageLayout().pageSize());
    printer.setPageLayout(decor.Layout);
    QByteArray pdf = PrintLayout(View, decor.Layout);
    if (pdf.isEmpty())
        return PrintOutcome::Failed;
    // The document reads from this buffer, and the buffer from pdf. Declared in this order, they
    // are destroyed in reverse, so neither source goes before its reader.
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() == 0)
        return PrintOutcome::Failed;
    if (Preview) {
        QPrintPreviewDialog dialog(&printer, Parent);
        dialog.setObjectName(QStringLiteral("PreviewDialog"));
        bool ok = true;
        // The preview can ask for painting more than once. PaintPdfPages stands left of && so that
        // it runs even after a failure, while one failure keeps ok false.
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                         [&](QPrinter *P) { ok = PaintPdfPages(document, P, &decor) && ok; });
        dialog.exec();
        return ok ? PrintOutcome::Printed : PrintOutcome::Failed;
    }
    QPrintDialog dialog(&printer, Parent);
    if (dialog.exec() != QDialog::Accepted)
        return PrintOutcome::Cancelled;
    return PaintPdfPages(document, &printer, &decor) ? PrintOutcome::Printed : PrintOutcome::Failed;
}

} // namespace zb::webview

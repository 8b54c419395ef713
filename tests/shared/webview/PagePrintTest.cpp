// A report page printed with the page-setup codes' header and footer: the
// codes' texts, and every sheet of a two-sheet page carrying its own.
#include "shared/webview/PageLoad.h"
#include "shared/webview/PagePrint.h"
#include "shared/webview/WebPrint.h"

#include "shared/webview/WebProfile.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QBuffer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtPdf/QPdfDocument>
#include <QtPdf/QPdfSelection>
#include <QtPrintSupport/QPrinter>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>

#include <gtest/gtest.h>

namespace {

const bool kEngineSetUp = zb::testing::prepareBrowserEngine();

using zb::webview::PageDecor;

TEST(PageCodes, EachCodeAndThePartsOfTheLine)
{
    PageDecor d;
    d.Title = QStringLiteral("Basket & <b>report</b>");
    d.Url = QStringLiteral("file:///h/2026-01-02 03-04-05.htm");
    d.When = QDateTime(QDate(2026, 1, 2), QTime(15, 4, 5));
    const QLocale locale;
    const QString shortDate = locale.toString(d.When.date(), QLocale::ShortFormat);
    const struct
    {
        const char *format;
        QStringList parts;
    } cases[] = {
        {"&w&bPage &p of &P", {d.Title, "", "Page 3 of 7"}},
        {"&u&b&d", {d.Url, "", shortDate}},
        {"left&bcentre&bright", {"left", "centre", "right"}},
        {"&bonly right", {"", "", "only right"}},
        {"just text", {"just text", "", ""}},
        {"", {"", "", ""}},
        {"100&& &T &x &", {"100& 15:04 &x &", "", ""}},
        {"a&bb&bc&bd", {"a", "b", "cd"}},
        {"&D", {locale.toString(d.When.date(), QLocale::LongFormat), "", ""}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(zb::webview::PageCodeParts(QString::fromUtf8(c.format), d, 3, 7), c.parts) << c.format;
}

// A page of the view, loaded and laid out by the engine.
bool loadPage(QWebEngineView &View, const QString &Body)
{
    View.setPage(new QWebEnginePage(zb::webview::OwnOriginProfile(), &View));
    View.resize(800, 600);
    bool loaded = false;
    QObject::connect(&View, &QWebEngineView::loadFinished, &View, [&](bool Ok) { loaded = Ok; });
    View.setHtml(QStringLiteral("<html><head><title>Basket report</title></head><body>") + Body
                     + QStringLiteral("</body></html>"),
                 QUrl(QStringLiteral("file:///reports/kw.htm")));
    return zb::testing::processEventsUntil([&] { return loaded; }, 60000);
}

QString pageText(QPdfDocument &Document, int Page)
{
    return Document.getAllText(Page).text();
}

// A page long enough for two sheets, laid out by the engine and drawn on a
// PDF printer with the report's header and footer: each sheet names its
// number, the title, the address and the date; the page's own text stays.
TEST(PagePrint, EverySheetCarriesItsHeaderAndFooter)
{
    QWebEngineView view;
    QString body;
    for (int i = 1; i <= 90; ++i)
        body += QStringLiteral("<p>phrase number %1</p>").arg(i);
    ASSERT_TRUE(loadPage(view, body));

    PageDecor decor;
    decor.Header = QStringLiteral("&w&bPage &p of &P");
    decor.Footer = QStringLiteral("&u&b&d");
    decor.Title = view.title();
    decor.Url = QStringLiteral("file:///reports/kw.htm");
    QByteArray laid = zb::webview::PrintLayout(&view, decor.Layout);
    ASSERT_FALSE(laid.isEmpty());
    QBuffer in(&laid);
    in.open(QIODevice::ReadOnly);
    QPdfDocument layout;
    layout.load(&in);
    ASSERT_EQ(layout.status(), QPdfDocument::Status::Ready);
    const int sheets = layout.pageCount();
    ASSERT_GE(sheets, 2);

    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("printed.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(out);
    printer.setPageLayout(decor.Layout);
    ASSERT_TRUE(zb::webview::PaintPdfPages(layout, &printer, &decor));

    QPdfDocument printed;
    ASSERT_EQ(printed.load(out), QPdfDocument::Error::None);
    ASSERT_EQ(printed.pageCount(), sheets);
    const QString date = QLocale().toString(decor.When.date(), QLocale::ShortFormat);
    for (int i = 0; i < sheets; ++i) {
        const QString text = pageText(printed, i);
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(text.contains(QStringLiteral("Page %1 of %2").arg(i + 1).arg(sheets)));
        EXPECT_TRUE(text.contains(QStringLiteral("Basket report")));
        EXPECT_TRUE(text.contains(QStringLiteral("file:///reports/kw.htm")));
        EXPECT_TRUE(text.contains(date));
    }
}

// The preview lays the page out and draws its sheets (the dialog is closed
// as soon as it shows); a view without a page is a failure, said as such.
TEST(PagePrint, ThePreviewDrawsTheDecoratedSheets)
{
    QWebEngineView view;
    ASSERT_TRUE(loadPage(view, QStringLiteral("<p>one phrase</p>")));
    PageDecor decor;
    decor.Header = QStringLiteral("&w&bPage &p of &P");
    decor.Title = view.title();
    int shown = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            ++shown;
            dialog->reject();
        }
    });
    closer.start(50);
    EXPECT_EQ(zb::webview::PrintDecorated(&view, decor, true, nullptr), zb::webview::PrintOutcome::Printed);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(zb::webview::PrintLayout(nullptr, decor.Layout).isEmpty());
}

// A print asked for while the view still prints (a timer's, a queued
// command's) fails at once; the first one ends as it should. The engine
// itself drops such a print without an end of its own, and its wait took
// the first print's end: printed, said the second, with nothing printed.
TEST(PagePrint, ASecondPrintOfAViewThatPrintsFailsAtOnce)
{
    auto *view = new QWebEngineView;
    ASSERT_TRUE(loadPage(*view, QStringLiteral("<p>one phrase</p>")));
    QTemporaryDir dir;
    const auto pdfPrinter = [&](const QString &Name) {
        auto printer = std::make_unique<QPrinter>(QPrinter::ScreenResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(dir.filePath(Name));
        return printer;
    };
    const auto first = pdfPrinter(QStringLiteral("first.pdf"));
    const auto second = pdfPrinter(QStringLiteral("second.pdf"));
    int secondOutcome = -1;
    QTimer::singleShot(0, view, [&] { secondOutcome = zb::webview::PrintView(view, second.get()) ? 1 : 0; });
    // Bounds the test should a print never end: a view that goes ends its waits.
    constexpr int kWatchdogMs = 30000;
    QTimer::singleShot(kWatchdogMs, view, [&] { view->deleteLater(); });
    QElapsedTimer clock;
    clock.start();
    const bool firstPrinted = zb::webview::PrintView(view, first.get());
    EXPECT_LT(clock.elapsed(), kWatchdogMs) << "a print waited until its view went";
    EXPECT_TRUE(firstPrinted);
    EXPECT_EQ(secondOutcome, 0);
    EXPECT_GT(QFileInfo(dir.filePath(QStringLiteral("first.pdf"))).size(), 0);
    // Once printed, the view prints again.
    EXPECT_TRUE(zb::webview::PrintView(view, pdfPrinter(QStringLiteral("again.pdf")).get()));
    delete view;
}

} // namespace

namespace {

// A page loaded right after the view's first blank page was asked for, as
// the report windows do: the wait ends with the page's own load, not with
// the blank page's, and answers whether it succeeded (a missing file does
// not). Each round's view is new.
TEST(PageLoad, APageAskedForWhileTheFirstBlankPageLoadsLoads)
{
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("2026-01-02 03-04-05.htm"));
    QFile f(report);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<html><head><title>Basket report</title></head><body>alpha</body></html>");
    f.close();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // as a report window holds it: a view out of sight in a shown window
        QWidget window;
        auto *view = new QWebEngineView(&window);
        view->setPage(new QWebEnginePage(zb::webview::OwnOriginProfile(), view));
        view->setFixedSize(1, 1);
        view->setUrl(QUrl(QStringLiteral("about:blank")));
        window.resize(400, 300);
        window.show();
        ASSERT_TRUE(zb::webview::LoadPage(view, QUrl::fromLocalFile(report), 60000));
        EXPECT_EQ(view->title(), QStringLiteral("Basket report"));
        EXPECT_FALSE(zb::webview::LoadPage(view, QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.htm"))), 60000));
    }
}

} // namespace

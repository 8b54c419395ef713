// bench_stat_ui [ROWS]: the statistics window's main thread with a report of
// ROWS rows (100,000 by default) in its cache: the load into the grid, a
// sort by each column and the first paint, a filter, its removal and a
// resize. Each step starts from the event loop and runs until its work is
// done (a large report is read and sorted off the main thread); a 1 ms
// heartbeat timer on the main thread measures the longest time the window
// could not answer meanwhile: that is the step's stall. Goal: no stall over
// 100 ms.
//
// The cells draw their share bars (the default look) throughout.
// Prints: rows, filter_ms, unfilter_ms, resize_ms, load_ms, sort_ms_max,
// sort_ms_total, first_paint_ms, worst_stall_ms (name: value unit); beside
// them the wall time until the report and the sorted rows stand
// (load_wall_ms, sort_wall_ms_max).
#include "tools/statistics/ui/ReportGrid.h"
#include "tools/statistics/ui/frmStat.h"

#include "tools/statistics/engine/ReportCache.h"

#include "platform/text/DateTime.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTableView>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace zb::stat;

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir core;
    qputenv("ZEMBRA_HOME", core.path().toLocal8Bit());
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;

    // A list report: a page, its views and share, the totals row last.
    TReqReport r;
    r.SiteId = 1;
    r.ReportCode = QStringLiteral("10");
    r.ReportName = QStringLiteral("Pages");
    r.Date = QDate::currentDate().addYears(-1);
    r.Period = kPeriodDay;
    r.Visitors = kCountViews;
    QString packet = QStringLiteral("<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"Page\" fieldtype=\"string\" width=\"40\"/>"
                                    "<FIELD attrname=\"Views\" fieldtype=\"i4\"/><FIELD attrname=\"percent\" fieldtype=\"r8\"/>"
                                    "</FIELDS></METADATA><ROWDATA>");
    qint64 total = 0;
    quint32 seed = 12345;
    for (int i = 0; i < rows; ++i) {
        seed = seed * 1103515245u + 12345u;
        const int views = int(seed >> 20) % 5000 + 1;
        total += views;
        packet += QStringLiteral("<ROW Page=\"/page/%1.html\" Views=\"%2\" percent=\"0\"/>").arg(seed % 1000003).arg(views);
    }
    packet += QStringLiteral("<ROW Page=\"Total\" Views=\"%1\" percent=\"100\"/></ROWDATA></DATAPACKET>").arg(total);
    StoreReport(StatCacheRoot(core.path()), r, 0, {{"statistic_html_table_data", packet}, {"statistic_html_all", "1"}},
                0, 0, zb::platform::dateTimeOf(QDateTime::currentDateTime()), QDateTime::currentDateTime());

    auto *form = new TStatForm(nullptr, {QStringLiteral("ID=1"), QStringLiteral("DESC=Bench"),
                                         QStringLiteral("URL=http://bench.test/"), QStringLiteral("STAT=1"),
                                         QStringLiteral("TZBIAS=0")});
    form->resize(1200, 800);
    form->show();
    QApplication::processEvents();
    form->Request() = r;
    form->SetPeriodByName(kPeriodDay);

    // The cache read alone, the part of the load that the table file costs.
    QElapsedTimer readTimer;
    readTimer.start();
    TCachedReport cached;
    TReqReport probe = r;
    LoadReportFromCache(StatCacheRoot(core.path()), probe, 0, true, 0, cached);
    const double read = double(readTimer.nsecsElapsed()) / 1e6;
    QElapsedTimer tableTimer;
    tableTimer.start();
    TReportTable table;
    table.Load(cached, {});
    const double tableLoad = double(tableTimer.nsecsElapsed()) / 1e6;
    tableTimer.restart();
    table.ComputeColumnTotals(table.AllRows());
    table.ComputePercentColumn(table.AllRows());
    const double totals = double(tableTimer.nsecsElapsed()) / 1e6;

    // The heartbeat: the longest gap between two of its ticks is the
    // longest the main thread was busy.
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    double gapMs = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        gapMs = std::max(gapMs, double(now - lastTick) / 1e6);
        lastTick = now;
    });
    heartbeat.start();
    double worst = 0;
    TReportGrid *grid = form->DBGridEh1;
    // Step runs from the event loop; the loop goes on until Done.
    auto timed = [&](auto &&Step, const std::function<bool()> &Done) {
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (Done())
                loop.quit();
        });
        QTimer::singleShot(0, [&] {
            lastTick = clock.nsecsElapsed();
            gapMs = 0;
            Step();
            poll.start();
        });
        QTimer::singleShot(300000, &loop, &QEventLoop::quit); // bounded
        loop.exec();
        // The gap that ends with the last tick, or the step's own time.
        const double ms = std::max(gapMs, double(clock.nsecsElapsed() - lastTick) / 1e6);
        worst = std::max(worst, ms);
        return ms;
    };
    const auto now = [] { return true; };
    QElapsedTimer loadTimer;
    loadTimer.start();
    const double load = timed([&] { form->ShowReportFromCache(); }, [&] { return !form->LoadPending(); });
    const double loadWall = double(loadTimer.nsecsElapsed()) / 1e6;
    // The same report again (back to it from another): the reader thread's
    // heap is grown by now.
    loadTimer.restart();
    const double reload = timed([&] { form->ShowReportFromCache(); }, [&] { return !form->LoadPending(); });
    const double reloadWall = double(loadTimer.nsecsElapsed()) / 1e6;
    const double paint = timed(
        [&] {
            grid->View->viewport()->repaint();
            grid->repaint();
        },
        now);
    double sortMax = 0, sortTotal = 0, sortWall = 0;
    for (int c = 0; c < grid->Model->columnCount(); ++c) {
        for (Qt::SortOrder order : {Qt::DescendingOrder, Qt::AscendingOrder}) {
            QElapsedTimer wall;
            wall.start();
            const double ms = timed(
                [&] {
                    grid->Sort(c, order);
                    grid->View->viewport()->repaint();
                },
                [&] { return !grid->Proxy->SortPending(); });
            // The sorted rows are drawn once.
            timed([&] { grid->View->viewport()->repaint(); }, now);
            sortWall = std::max(sortWall, double(wall.nsecsElapsed()) / 1e6);
            sortMax = std::max(sortMax, ms);
            sortTotal += ms;
        }
    }
    // A pie-sector filter (footers, shares and bar scales of the rows that
    // remain), its removal (the sent figures again) and a resize (the
    // fitted widths follow the pane), all with the cells drawing their bars.
    QSet<QString> keys;
    for (int r = 0; r < std::min(1000, form->Table(0).RowCount()); ++r)
        keys.insert(form->Table(0).ChartKey(r));
    const double filter = timed(
        [&] {
            grid->SetFilterKeys(keys);
            grid->View->viewport()->repaint();
        },
        now);
    const double unfilter = timed(
        [&] {
            grid->SetFilterKeys({});
            grid->View->viewport()->repaint();
        },
        now);
    const double resize = timed(
        [&] {
            form->resize(1400, 900);
            grid->View->viewport()->repaint();
        },
        now);
    std::printf("rows: %d rows\n", grid->Model->rowCount());
    std::printf("filter_ms: %.1f ms\n", filter);
    std::printf("unfilter_ms: %.1f ms\n", unfilter);
    std::printf("resize_ms: %.1f ms\n", resize);
    std::printf("cache_read_ms: %.1f ms\n", read);
    std::printf("table_load_ms: %.1f ms\n", tableLoad);
    std::printf("totals_ms: %.1f ms\n", totals);
    std::printf("load_ms: %.1f ms\n", load);
    std::printf("load_wall_ms: %.1f ms\n", loadWall);
    std::printf("reload_ms: %.1f ms\n", reload);
    std::printf("reload_wall_ms: %.1f ms\n", reloadWall);
    std::printf("sort_ms_max: %.1f ms\n", sortMax);
    std::printf("sort_ms_total: %.1f ms\n", sortTotal);
    std::printf("sort_wall_ms_max: %.1f ms\n", sortWall);
    std::printf("first_paint_ms: %.1f ms\n", paint);
    std::printf("worst_stall_ms: %.1f ms\n", worst);
    delete form;
    return grid ? 0 : 1;
}

// A chart description (JSON) on any bytes, drawn small when it was taken.
#include "tools/statistics/chart/ChartDescription.h"

#include <QtGui/QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Fonts need an application; the tests have one already.
    static int argc = 1;
    static char name[] = "fuzz_chart_description";
    static char *argv[] = {name, nullptr};
    static QGuiApplication *app = QCoreApplication::instance() ? nullptr
        : (qputenv("QT_QPA_PLATFORM", "offscreen"), new QGuiApplication(argc, argv));
    (void)app;
    zb::chart::TOrvChart chart;
    zb::chart::TChartSize chartSize;
    QString error;
    const QByteArray json(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!zb::chart::LoadChartJson(chart, json, chartSize, &error)) {
        if (error.isEmpty())
            std::abort(); // a refusal says why
        return 0;
    }
    (void)chart.RenderToBitmap(160, 120);
    return 0;
}

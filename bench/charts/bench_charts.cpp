// bench_charts [--charts N] [--width W] [--height H]
//
// Renders N (1000) line and bar charts of 365 categories each, encodes every
// picture with the chart's PNG writer and with Qt's PNG writer, and prints
//   ms_per_chart: an exported chart whole, per chart: filling it (the series
//     set up inside BeginUpdate/EndUpdate, whose end renders once at the
//     control's size, gradient background included), the picture at the
//     export size (the control's: the picture just drawn) and our encoding
//     (goal: under 20 ms)
//   ms_per_chart_other_size: the same with the export one pixel higher than
//     the control, so drawn again
//   ratio_to_qt_png: our encoding time over Qt's on the same images
// besides the parts and the sizes, one "name: value unit" line each.
#include "tools/statistics/chart/OrvChart.h"
#include "tools/statistics/chart/PngWriter.h"

#include <QtCore/QBuffer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QRandomGenerator>
#include <QtGui/QGuiApplication>
#include <QtGui/QImageWriter>

#include <cstdio>

using namespace zb::chart;

namespace {

void FillChart(TOrvChart &chart, quint32 seed)
{
    QRandomGenerator random(seed);
    chart.BeginUpdate();
    chart.Series().Clear();
    chart.SetChartStyle(csLineBar);
    chart.SetColor(clWhite);
    chart.Title().SetText(QStringLiteral("Visits by day, chart %1").arg(seed));
    chart.Legend().SetPosition(psRight);
    chart.Fill().SetShowGradient(true);
    chart.Fill().SetGradientColorStart(clWhite);
    chart.Fill().SetGradientColorStop(clSilver);
    chart.ChartStylesSettings().LineSettings().SetPointRadius(2);
    chart.ChartStylesSettings().BarSettings().SetMultiBarKind(mbkSideBySide);
    for (int d = 1; d <= 365; ++d)
        chart.Series().AddLabel(QString::number(d));
    const char *names[] = {"Visits", "Visitors", "Page views"};
    for (int k = 0; k < 3; ++k) {
        TSerRecord r;
        r.Name = QString::fromLatin1(names[k]);
        r.ShowLine = k != 1;
        r.ShowBar = k == 1;
        r.LineWidth = 2;
        r.PointStyle = k;
        r.MinPeriod = 3;
        r.MaxPeriod = 360;
        int level = 200 + int(random.bounded(800));
        for (int d = 0; d < 365; ++d) {
            level = std::max(0, level + int(random.bounded(101)) - 50);
            r.Values.append(level * (k + 1));
        }
        r.TotalText = QString::number(level * 365);
        chart.Series().AddSeries(r);
    }
    chart.EndUpdate();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int charts = 1000, width = 800, height = 400;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        const int v = args[i + 1].toInt();
        if (v <= 0)
            continue;
        if (args[i] == QLatin1String("--charts"))
            charts = v;
        else if (args[i] == QLatin1String("--width"))
            width = std::min(v, 8192);
        else if (args[i] == QLatin1String("--height"))
            height = std::min(v, 8192);
    }

    TOrvChart chart;
    chart.SetBounds(width - 1, height - 1);
    qint64 fillNs = 0, renderNs = 0, otherNs = 0, oursNs = 0, qtNs = 0, oursBytes = 0, qtBytes = 0;
    const TPngTexts texts{{QStringLiteral("Software"), QStringLiteral("Zembra")}};
    QElapsedTimer timer;
    for (int i = 0; i < charts; ++i) {
        timer.start();
        chart.BeginUpdate();
        FillChart(chart, quint32(i + 1)); // EndUpdate renders once
        fillNs += timer.nsecsElapsed();
        timer.start();
        const QImage image = chart.RenderToBitmap(width, height);
        renderNs += timer.nsecsElapsed();

        {
            TOrvChart other;
            other.SetBounds(width - 1, height - 1);
            FillChart(other, quint32(i + 1));
            timer.start();
            (void)other.RenderToBitmap(width, height + 1);
            otherNs += timer.nsecsElapsed();
        }

        QByteArray ours;
        timer.start();
        if (!EncodePng(image, texts, ours)) {
            std::fprintf(stderr, "bench_charts: encoding failed\n");
            return 1;
        }
        oursNs += timer.nsecsElapsed();
        oursBytes += ours.size();

        QByteArray theirs;
        QBuffer buffer(&theirs);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        writer.setText(QStringLiteral("Software"), QStringLiteral("Zembra"));
        timer.start();
        if (!writer.write(image)) {
            std::fprintf(stderr, "bench_charts: Qt's writer failed\n");
            return 1;
        }
        qtNs += timer.nsecsElapsed();
        qtBytes += theirs.size();
    }
    const double n = charts;
    std::printf("charts: %d charts\n", charts);
    std::printf("categories_per_chart: 365 categories\n");
    std::printf("image_size: %dx%d px\n", width, height);
    std::printf("export_render_ms_per_chart: %.2f ms\n", renderNs / 1e6 / n);
    std::printf("other_size_render_ms_per_chart: %.2f ms\n", otherNs / 1e6 / n);
    std::printf("fill_and_update_ms_per_chart: %.2f ms\n", fillNs / 1e6 / n);
    std::printf("encode_ms_per_chart: %.2f ms\n", oursNs / 1e6 / n);
    std::printf("qt_encode_ms_per_chart: %.2f ms\n", qtNs / 1e6 / n);
    std::printf("render_and_encode_ms_per_chart: %.2f ms\n", (renderNs + oursNs) / 1e6 / n);
    std::printf("ms_per_chart: %.2f ms\n", (fillNs + renderNs + oursNs) / 1e6 / n);
    std::printf("ms_per_chart_other_size: %.2f ms\n", (fillNs + otherNs + oursNs) / 1e6 / n);
    std::printf("ratio_to_qt_png: %.2f x\n", qtNs > 0 ? double(oursNs) / double(qtNs) : 0.0);
    std::printf("png_bytes_per_chart: %.0f bytes\n", oursBytes / n);
    std::printf("qt_png_bytes_per_chart: %.0f bytes\n", qtBytes / n);
    return 0;
}

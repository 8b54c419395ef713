// zbchart [--packet] [--bars] [--width W] [--height H] [--text KEY=VALUE]... INPUT OUTPUT.png
//
// INPUT is a JSON chart description (tools/statistics/chart/ChartDescription.h)
// or, with --packet, a report table's dataset packet (binary or XML), drawn as
// a line chart (--bars: bars). Exit codes: 0 written, 1 bad input, 2 usage,
// 3 the PNG could not be written. Runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include "tools/statistics/chart/ChartDescription.h"
#include "tools/statistics/chart/PngWriter.h"

#include <QtCore/QFile>
#include <QtGui/QGuiApplication>

#include <cstdio>

using namespace zb::chart;

namespace {

int usage()
{
    std::fputs("usage: zbchart [--packet] [--bars] [--width W] [--height H] [--text KEY=VALUE]... INPUT OUTPUT.png\n",
               stderr);
    return 2;
}

int fail(int code, const QString &message)
{
    std::fprintf(stderr, "zbchart: %s\n", qPrintable(message));
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    bool packet = false, bars = false;
    int width = -1, height = -1;
    TPngTexts texts{{QStringLiteral("Software"), QStringLiteral("Zembra zbchart")}};
    QStringList files;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        auto next = [&]() -> QString { return i + 1 < args.size() ? args[++i] : QString(); };
        if (a == QLatin1String("--packet")) {
            packet = true;
        } else if (a == QLatin1String("--bars")) {
            bars = true;
        } else if (a == QLatin1String("--width") || a == QLatin1String("--height")) {
            bool ok = false;
            const int v = next().toInt(&ok);
            if (!ok || v < 1 || v > kMaxBitmapSide)
                return usage();
            (a == QLatin1String("--width") ? width : height) = v;
        } else if (a == QLatin1String("--text")) {
            const QString kv = next();
            const qsizetype eq = kv.indexOf(QLatin1Char('='));
            if (eq <= 0)
                return usage();
            texts.append({kv.left(eq), kv.mid(eq + 1)});
        } else if (a.startsWith(QLatin1String("--"))) {
            return usage();
        } else {
            files.append(a);
        }
    }
    if (files.size() != 2)
        return usage();

    TOrvChart chart;
    TChartSize size;
    QString error;
    if (packet) {
        if (!LoadChartPacket(chart, files[0], bars, &error))
            return fail(1, error);
        chart.SetChartStyle(csLineBar);
    } else {
        QFile in(files[0]);
        if (!in.open(QIODevice::ReadOnly))
            return fail(1, QStringLiteral("Cannot open \"%1\": %2").arg(files[0], in.errorString()));
        // descriptions are small; a larger file is not one
        const QByteArray json = in.read(64 << 20);
        if (!LoadChartJson(chart, json, size, &error))
            return fail(1, QStringLiteral("%1: %2").arg(files[0], error));
    }
    if (width > 0)
        size.Width = width;
    if (height > 0)
        size.Height = height;
    const QImage &image = chart.RenderToBitmap(size.Width, size.Height);
    if (!chart.Title().Text().isEmpty())
        texts.append({QStringLiteral("Title"), chart.Title().Text()});
    if (!SavePng(image, texts, files[1], &error))
        return fail(3, error);
    return 0;
}

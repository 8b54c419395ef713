/*
 * Fills a chart from a JSON description or from a dataset packet. LoadChartJson parses the bytes
 * and hands the object to ApplyChartJson, which sets size, settings, labels, series and last the
 * fonts. LoadChartPacket instead builds one series for each column after the label column and adds
 * them once all rows are read. Neither route clears labels or series beforehand. The loaders
 * return false with the reason in error, which may be null, and what was set before a failure
 * stays set.
 */
#include "tools/statistics/chart/ChartDescription.h"

#include "tools/statistics/chart/ColourSchemes.h"

#include "platform/dataset/DataSet.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

namespace zb::chart {

namespace {

// The bound of a description's counts: a description cannot make the chart
// allocate without limit.
constexpr qsizetype kMaxItems = 1 << 20;

// Reads a word, in any letter case, as an enumerator by its position in names, so names must
// follow the enum's order from 0: "linebar" in {"pie", "linebar"} gives E(1). An absent key
// succeeds and leaves out as it was; a value that matches no name, a number or null included,
// fails.
template <class E>
bool EnumOf(const QJsonValue &v, std::initializer_list<const char *> names, E &out)
{
    if (v.isUndefined())
        return true;
    int i = 0;
    for (const char *name : names) {
        if (v.toString().compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
            out = E(i);
            return true;
        }
        ++i;
    }
    return false;
}

// A JSON number is taken as the colour value itself; text is read as hex, so "FF0000" is blue in
// the order 0xBBGGRR. Unreadable text sets out to 0 before failing, so callers pass a local copy
// and store it only on success.
bool ColorOf(const QJsonValue &v, TColor &out)
{
    if (v.isUndefined())
        return true;
    if (v.isDouble()) {
        out = TColor(v.toInteger());
        return true;
    }
    bool ok = false;
    out = TColor(v.toString().toUInt(&ok, 16));
    return ok;
}

} // namespace

// A font missing from this list keeps its own family when a description names one.
void SetChartFontFamily(TOrvChart &chart, const QString &family)
{
    TChartStylesSettings &st = chart.ChartStylesSettings();
    for (TChartFont *font : {&chart.Title().Font(), &chart.Footer().Font(), &chart.Legend().Font(),
                             &st.LeftAxis().LabelsFont(), &st.BottomAxis().LabelsFont(),
                             &st.BottomAxisText().Font(), &st.PieSettings().LegendFont()})
        font->SetName(family);
}

// Stops at the first bad value. size brings in the caller's defaults and is overwritten even when
// its check fails. Where a getter is given the present value as its default, a key that is absent
// or of the wrong JSON type changes nothing.
bool ApplyChartJson(TOrvChart &chart, const QJsonObject &d, TChartSize &size, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    size.Width = d.value(QLatin1String("width")).toInt(size.Width);
    size.Height = d.value(QLatin1String("height")).toInt(size.Height);
    if (size.Width < 1 || size.Height < 1 || size.Width > kMaxBitmapSide || size.Height > kMaxBitmapSide)
        return fail(QStringLiteral("width and height must lie between 1 and %1").arg(kMaxBitmapSide));

    TChartStyle style = chart.ChartStyle();
    TSerDataType dataType = chart.SerDataType();
    if (!EnumOf(d.value(QLatin1String("style")), {"pie", "linebar"}, style))
        return fail(QStringLiteral("style: pie or linebar"));
    if (!EnumOf(d.value(QLatin1String("dataType")), {"unknown", "day", "week", "month", "year"}, dataType))
        return fail(QStringLiteral("dataType: unknown, day, week, month or year"));
    // Stored only after both words have been read, so a bad dataType does not leave a new style
    // behind.
    chart.SetChartStyle(style);
    chart.SetSerDataType(dataType);
    chart.SetMonthNo(d.value(QLatin1String("monthNo")).toInt(chart.MonthNo()));
    chart.SetYearNo(d.value(QLatin1String("yearNo")).toInt(chart.YearNo()));
    chart.SetWeekStartDayNo(d.value(QLatin1String("weekStartDayNo")).toInt(chart.WeekStartDayNo()));
    chart.Title().SetText(d.value(QLatin1String("title")).toString(chart.Title().Text()));
    chart.Footer().SetText(d.value(QLatin1String("footer")).toString(chart.Footer().Text()));
    TChartStylesSettings &st = chart.ChartStylesSettings();
    st.SetLeftAxisTextAdd(d.value(QLatin1String("unit")).toString(st.LeftAxisTextAdd()));
    st.SetBottomRotated(d.value(QLatin1String("rotated")).toBool(st.BottomRotated()));
    // The key's presence alone shows the axis text, even when the text is empty; without it the
    // visibility stays as it was.
    if (d.contains(QLatin1String("bottomText"))) {
        st.BottomAxisText().SetText(d.value(QLatin1String("bottomText")).toString());
        st.BottomAxisText().SetVisible(true);
    }
    TColor color = chart.Color();
    if (!ColorOf(d.value(QLatin1String("color")), color))
        return fail(QStringLiteral("color: hex text 0xBBGGRR"));
    chart.SetColor(color);

    const QJsonObject gradient = d.value(QLatin1String("gradient")).toObject();
    // One key is enough to turn the gradient on, and colours or style not given keep their values.
    if (!gradient.isEmpty()) {
        TFill &fill = chart.Fill();
        TColor start = fill.GradientColorStart(), stop = fill.GradientColorStop();
        TGradientStyle gs = fill.GradientStyle();
        if (!ColorOf(gradient.value(QLatin1String("start")), start) || !ColorOf(gradient.value(QLatin1String("stop")), stop) ||
            !EnumOf(gradient.value(QLatin1String("style")), {"horizontal", "vertical", "horizontalCenter", "verticalCenter"}, gs))
            return fail(QStringLiteral("gradient: start, stop (hex) and style"));
        fill.SetGradientColorStart(start);
        fill.SetGradientColorStop(stop);
        fill.SetGradientStyle(gs);
        fill.SetShowGradient(true);
    }
    // A missing group reads as an empty object whose values are all undefined, so the same code
    // runs and each setting keeps its value. The lines, bars and pie groups work the same way.
    const QJsonObject legend = d.value(QLatin1String("legend")).toObject();
    {
        TLegend &l = chart.Legend();
        TLegendPosition pos = l.Position();
        TLegendStyle ls = l.LegendStyle();
        if (!EnumOf(legend.value(QLatin1String("position")), {"left", "right", "top", "bottom"}, pos) ||
            !EnumOf(legend.value(QLatin1String("style")), {"label", "value", "labelValue"}, ls))
            return fail(QStringLiteral("legend: position left/right/top/bottom, style label/value/labelValue"));
        l.SetVisible(legend.value(QLatin1String("visible")).toBool(l.Visible()));
        l.SetPosition(pos);
        l.SetLegendStyle(ls);
    }
    const QJsonObject lines = d.value(QLatin1String("lines")).toObject();
    {
        TLineSettings &l = st.LineSettings();
        l.SetPointVisible(lines.value(QLatin1String("pointVisible")).toBool(l.PointVisible()));
        l.SetPointRadius(lines.value(QLatin1String("pointRadius")).toInt(l.PointRadius()));
        l.SetSmooth(lines.value(QLatin1String("smooth")).toBool(l.Smooth()));
    }
    const QJsonObject bars = d.value(QLatin1String("bars")).toObject();
    {
        TBarSettings &b = st.BarSettings();
        TMultiBarKind kind = b.MultiBarKind();
        TBarStyle bstyle = b.BarStyle();
        if (!EnumOf(bars.value(QLatin1String("kind")), {"sideBySide", "overByOver"}, kind) ||
            !EnumOf(bars.value(QLatin1String("style")), {"rectangle", "pyramid", "ellipse"}, bstyle))
            return fail(QStringLiteral("bars: kind sideBySide/overByOver, style rectangle/pyramid/ellipse"));
        b.SetMultiBarKind(kind);
        b.SetBarStyle(bstyle);
        b.SetMaxBarWidth(bars.value(QLatin1String("maxBarWidth")).toInt(b.MaxBarWidth()));
        b.Shadow().SetShadowVisible(bars.value(QLatin1String("shadow")).toBool(b.Shadow().ShadowVisible()));
    }
    const QJsonObject pie = d.value(QLatin1String("pie")).toObject();
    {
        TPieSettings &p = st.PieSettings();
        TColorSxemaTip tip = p.ColorSxemaTip();
        if (!EnumOf(pie.value(QLatin1String("colorScheme")), {"normal1", "normal2", "grad1", "grad2"}, tip))
            return fail(QStringLiteral("pie colorScheme: normal1, normal2, grad1 or grad2"));
        p.SetColorSxemaTip(tip);
        p.SetChart3D(pie.value(QLatin1String("chart3D")).toBool(p.Chart3D()));
        p.SetChart3DWidth(pie.value(QLatin1String("depth")).toInt(p.Chart3DWidth()));
        p.SetLegendVisible(pie.value(QLatin1String("labels")).toBool(p.LegendVisible()));
        p.SetCircled(pie.value(QLatin1String("circled")).toBool(p.Circled()));
        p.SetSortData(pie.value(QLatin1String("sort")).toBool(p.SortData()));
        p.SetMaxSectors(pie.value(QLatin1String("maxSectors")).toInt(p.MaxSectors()));
        p.SetPercentOtborValue(pie.value(QLatin1String("percentOther")).toDouble(p.PercentOtborValue()));
        p.SetMaxVubrOtborValue(pie.value(QLatin1String("maxOther")).toInt(p.MaxVubrOtborValue()));
        p.SetOtherName(pie.value(QLatin1String("otherName")).toString(p.OtherName()));
        p.Shadow().SetShadowVisible(pie.value(QLatin1String("shadow")).toBool(p.Shadow().ShadowVisible()));
    }
    // A scheme that is not a whole number is passed as -1. The step comes before the labels and
    // series are read, so a refused scheme ends the load without adding any.
    if (d.contains(QLatin1String("scheme")) && !SetColourScheme(chart.Series(), d.value(QLatin1String("scheme")).toInt(-1)))
        return fail(QStringLiteral("scheme: no colour scheme has that number"));

    const QJsonArray labels = d.value(QLatin1String("labels")).toArray();
    const QJsonArray series = d.value(QLatin1String("series")).toArray();
    if (labels.size() > kMaxItems || series.size() > kMaxItems)
        return fail(QStringLiteral("too many labels or series"));
    for (const QJsonValue &label : labels)
        chart.Series().AddLabel(label.isString() ? label.toString() : QString::number(label.toInteger()));
    for (const QJsonValue &value : series) {
        const QJsonObject s = value.toObject();
        TSerRecord r;
        r.Name = s.value(QLatin1String("name")).toString();
        r.TotalText = s.value(QLatin1String("total")).toString();
        // Both default to false, so a series that gives neither key gets no line and no bar.
        r.ShowLine = s.value(QLatin1String("line")).toBool(false);
        r.ShowBar = s.value(QLatin1String("bar")).toBool(false);
        r.LineWidth = s.value(QLatin1String("lineWidth")).toInt(0);
        r.PointStyle = s.value(QLatin1String("pointStyle")).toInt(0);
        r.MinPeriod = s.value(QLatin1String("minPeriod")).toInt(-1);
        r.MaxPeriod = s.value(QLatin1String("maxPeriod")).toInt(-1);
        const QJsonArray values = s.value(QLatin1String("values")).toArray();
        if (values.size() > kMaxItems)
            return fail(QStringLiteral("too many values"));
        // Values beyond 32 bits are held at the limit: 3000000000 becomes 2147483647. An entry
        // that is not a whole number, such as 1.5 or text, becomes 0 but still takes its place, so
        // later values keep their category.
        for (const QJsonValue &v : values)
            r.Values.append(std::int32_t(std::clamp<qint64>(v.toInteger(), INT32_MIN, INT32_MAX)));
        chart.Series().AddSeries(r);
    }
    // Follows the loop so that the index can name a series just added.
    chart.Series().SetActiveSeries(d.value(QLatin1String("activeSeries")).toInt(chart.Series().ActiveSeries()));
    if (d.contains(QLatin1String("font")))
        SetChartFontFamily(chart, d.value(QLatin1String("font")).toString());
    return true;
}

bool LoadChartJson(TOrvChart &chart, const QByteArray &json, TChartSize &size, QString *error)
{
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
    // A failed parse yields a null document, so this one test catches both malformed JSON and a
    // valid array; parse.error then picks the message.
    if (!doc.isObject()) {
        if (error)
            *error = parse.error != QJsonParseError::NoError
                         ? QStringLiteral("JSON error at %1: %2").arg(parse.offset).arg(parse.errorString())
                         : QStringLiteral("the description is not a JSON object");
        return false;
    }
    return ApplyChartJson(chart, doc.object(), size, error);
}

// Rows are categories, and the columns after the label are series, shown as bars or, when showBars
// is false, as lines. The chart is first changed in the row loop, so a file that cannot be loaded
// or has too few fields leaves it untouched.
bool LoadChartPacket(TOrvChart &chart, const QString &fileName, bool showBars, QString *error)
{
    using namespace zb::dataset;
    DataSet table;
    try {
        table.LoadFromFile(fileName);
    } catch (const std::exception &e) {
        if (error)
            *error = QStringLiteral("Cannot read the packet \"%1\": %2").arg(fileName, QString::fromUtf8(e.what()));
        return false;
    }
    const int fields = table.FieldCount();
    if (fields < 2) {
        if (error)
            *error = QStringLiteral("The packet has no series: a label field and at least one value field are needed.");
        return false;
    }
    // A leading column called "number" is passed over: with number, name, count the label is field
    // 1 and the series begin at field 2.
    const int labelField = table.Fields(0)->FieldName().compare(QLatin1String("number"), Qt::CaseInsensitive) == 0 ? 1 : 0;
    Field *order = table.FindField(QStringLiteral("ColumnForDefaultSort"));
    auto periodList = [&table](const char *name) {
        Param *p = table.Params().FindParam(QLatin1String(name));
        return p ? p->AsString().split(QLatin1Char(',')) : QStringList();
    };
    const QStringList minList = periodList("min_stat_period"), maxList = periodList("max_stat_period");
    // Looks up field f by its place among all the table's fields, the label included; a list that
    // is too short repeats its last entry. With "1,5", field 3 takes index min(3, 1) = 1 and so 5.
    // No list or an unreadable entry gives -1.
    auto bound = [](const QStringList &list, int f) {
        if (list.isEmpty())
            return -1;
        bool ok = false;
        const int v = list.value(std::min<int>(f, int(list.size()) - 1)).trimmed().toInt(&ok);
        return ok ? v : -1;
    };
    const int rows = table.RecordCount();
    QList<TSerRecord> series;
    for (int f = labelField + 1; f < fields; ++f) {
        TSerRecord r;
        r.Name = table.Fields(f)->FieldName();
        // These columns still become series, which keeps the index arithmetic below valid, but
        // they get neither bar nor line.
        const bool auxiliary = r.Name == QLatin1String("%") || r.Name == QLatin1String("ColumnForDefaultSort");
        r.ShowBar = !auxiliary && showBars;
        r.ShowLine = !auxiliary && !showBars;
        r.LineWidth = 2;
        r.PointStyle = 2;
        // Filled to the full row count up front, because the row loop writes by index and not
        // always in order.
        r.Values.fill(0, rows);
        r.MinPeriod = bound(minList, f);
        r.MaxPeriod = bound(maxList, f);
        series.append(r);
    }
    int row = 0;
    for (table.First(); !table.Eof(); table.Next(), ++row) {
        chart.Series().AddLabel(table.Fields(labelField)->AsString());
        int at = row;
        // The sort column, when present, gives the slot for this row's values. Of three rows, 2
        // means slot 2, while 3, -1 or text is refused and the row's own position is used.
        if (order) {
            bool ok = false;
            const int v = order->AsString().toInt(&ok);
            if (ok && v >= 0 && v < rows)
                at = v;
        }
        for (int f = labelField + 1; f < fields; ++f) {
            bool ok = false;
            const int v = table.Fields(f)->AsString().toInt(&ok);
            // Series 0 is the first column after the label: with labelField 1, field 2 gives 2 - 1
            // - 1 = 0. Text that is no integer counts as 0.
            series[f - labelField - 1].Values[at] = ok ? v : 0;
        }
    }
    for (const TSerRecord &r : series)
        chart.Series().AddSeries(r);
    return true;
}

} // namespace zb::chart

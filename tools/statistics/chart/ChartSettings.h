#pragma once
// The chart's settings objects. Each is owned by its parent for the parent's
// whole life and edited in place:
//
//   chart.Title().SetText("Visits");           // fires Title's OnChange once
//   chart.Title().Font().SetSize(12);          // Font -> Title -> chart
//   chart.Title().SetText("Visits");           // same value: nothing fires
//
// A setter fires OnChange (sender = the object) only when it stores a value
// that differs from the current one; a parent hooks its children's OnChange
// and passes every notification on to its own. Fonts and pictures given to a
// setter are copied into the owned object (one notification for the copy).
// The objects are neither copyable nor movable: parents hold their address.
// Single-threaded: the owner's thread only.

#include "tools/statistics/chart/ChartTypes.h"

#include <QtGui/QFont>
#include <QtGui/QImage>

#include <algorithm>
#include <functional>

namespace zb::chart {

enum TChartStyle { csPie, csLineBar };
enum TSerDataType { sdtUnknown, sdtDay, sdtWeek, stdMonth, stdYear };
enum TLegendStyle { lsLabel, lsValue, lsLabelValue };
enum TLegendPosition { psLeft, psRight, psTop, psBottom };
enum TMarginsStyle { maPercent, maValue };
enum TColorSxemaTip { cstNormal1, cstNormal2, cstGrad1, cstGrad2 };
enum TSmoothType { smtype1, smtype2 };
enum TBarStyle { bsRectangle, bsPyramid, bsEllipse };
enum TMultiBarKind { mbkSideBySide, mbkOverByOver };
enum TGradientStyle { gsHorizontal, gsVertical, gsHorizontalCenter, gsVerticalCenter };
enum TPictureImageStyle { isStretch, isTiled, isCenter, isNone };
enum TAlignment { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };
// Pen styles by number: psSolid 0, psDash 1, psDot 2, psDashDot 3, psDashDotDot 4, psClear 5.
enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear };
enum TBorderStyle { bsNone, bsSingle };

class TChartObject
{
public:
    TChartObject() = default;
    TChartObject(const TChartObject &) = delete;
    TChartObject &operator=(const TChartObject &) = delete;
    virtual ~TChartObject() = default;

    std::function<void(TChartObject *sender)> OnChange;

protected:
    virtual void Changed() { if (OnChange) OnChange(this); }
    template <class... Children> void Hook(Children &...children)
    {
        ((children.OnChange = [this](TChartObject *) { Changed(); }), ...);
    }
    template <class T> void Store(T &field, const T &value)
    {
        if (!(field == value)) {
            field = value;
            Changed();
        }
    }
};

// A published property: Name() reads, SetName(v) stores and notifies when v differs.
#define ZB_CHART_PROP(Type, Name, Default)                                 \
public:                                                                    \
    const Type &Name() const { return m_##Name; }                          \
    void Set##Name(const Type &value) { Store(m_##Name, value); }          \
                                                                           \
private:                                                                   \
    Type m_##Name = Default;

// A child settings object: Name() gives the owned object to edit in place.
#define ZB_CHART_CHILD(Type, Name)                                         \
public:                                                                    \
    Type &Name() { return m_##Name; }                                      \
    const Type &Name() const { return m_##Name; }                          \
                                                                           \
private:                                                                   \
    Type m_##Name;

// Font: Size in points at 96 pixels per inch (8 points make an 11-pixel font).
class TChartFont : public TChartObject
{
public:
    TChartFont() = default;
    TChartFont(const QString &name, int size, bool bold, TColor color)
        : m_Name(name), m_Size(size), m_Bold(bold), m_Color(color) {}
    ZB_CHART_PROP(QString, Name, QStringLiteral("MS Sans Serif"))
    ZB_CHART_PROP(int, Size, 8)
    ZB_CHART_PROP(bool, Bold, false)
    ZB_CHART_PROP(bool, Italic, false)
    ZB_CHART_PROP(bool, Underline, false)
    ZB_CHART_PROP(bool, StrikeOut, false)
    ZB_CHART_PROP(TColor, Color, clWindowText)
public:
    void Assign(const TChartFont &other);
    bool SameAs(const TChartFont &other) const;
    // Not antialiased, so that a colour in the bitmap is a colour the chart drew.
    QFont ToQFont() const;
};

// A picture container: holds any graphic or nothing.
class TChartPicture : public TChartObject
{
public:
    const QImage &Graphic() const { return m_graphic; }
    bool Empty() const { return m_graphic.isNull(); }
    void Assign(const QImage &graphic);
    void Assign(const TChartPicture &other) { Assign(other.Graphic()); }

private:
    QImage m_graphic;
};

class TMargins : public TChartObject
{
public:
    explicit TMargins(TMarginsStyle style = maValue) : m_MarginsStyle(style) {}
    ZB_CHART_PROP(int, Left, 3)
    ZB_CHART_PROP(int, Right, 3)
    ZB_CHART_PROP(int, Top, 4)
    ZB_CHART_PROP(int, Bottom, 4)
    ZB_CHART_PROP(TMarginsStyle, MarginsStyle, maValue)
};

class TShadow : public TChartObject
{
    ZB_CHART_PROP(int, ShadowWidth, 3)
    ZB_CHART_PROP(TColor, ShadowColor, clGray)
    ZB_CHART_PROP(bool, ShadowVisible, true)
public:
    bool Active() const { return m_ShadowVisible && m_ShadowWidth > 0; }
    int ActiveWidth() const { return Active() ? std::min(m_ShadowWidth, kMaxDrawingWidth) : 0; }
};

class TFrameBorder : public TChartObject
{
public:
    TFrameBorder() = default;
    TFrameBorder(int width, TColor color) : m_BorderWidth(width), m_BorderColor(color) {}
    ZB_CHART_PROP(bool, BorderVisible, true)
    ZB_CHART_PROP(int, BorderWidth, 1)
    ZB_CHART_PROP(TColor, BorderColor, clBlack)
public:
    bool Active() const { return m_BorderVisible && m_BorderWidth > 0; }
    int ActiveWidth() const { return Active() ? std::min(m_BorderWidth, kMaxDrawingWidth) : 0; }
};

class TLineBorder : public TFrameBorder
{
public:
    using TFrameBorder::TFrameBorder;
    ZB_CHART_PROP(TPenStyle, Style, psSolid)
};

class TTitle : public TChartObject
{
public:
    TTitle();
    ZB_CHART_PROP(QString, Text, QString())
    ZB_CHART_PROP(TAlignment, Alignment, taCenter)
    ZB_CHART_PROP(bool, Visible, true)
    ZB_CHART_CHILD(TChartFont, Font)
    ZB_CHART_PROP(TColor, BackColor, clTeal)
    ZB_CHART_PROP(bool, Transperent, false)
    ZB_CHART_PROP(bool, FullFrame, false)
    ZB_CHART_CHILD(TShadow, Shadow)
    ZB_CHART_CHILD(TFrameBorder, Border)
    ZB_CHART_CHILD(TMargins, Margins)
    ZB_CHART_CHILD(TMargins, TextMargins)
public:
    void SetFont(const TChartFont &font) { m_Font.Assign(font); }
    bool TakesPart() const { return m_Visible && !m_Text.isEmpty(); }
};

class TLegend : public TChartObject
{
public:
    TLegend();
    ZB_CHART_CHILD(TShadow, Shadow)
    ZB_CHART_PROP(bool, Visible, true)
    ZB_CHART_CHILD(TChartFont, Font)
    ZB_CHART_CHILD(TFrameBorder, Border)
    ZB_CHART_PROP(TColor, BackColor, clWhite)
    ZB_CHART_PROP(TLegendPosition, Position, psLeft)
    ZB_CHART_CHILD(TMargins, Margins)
    ZB_CHART_CHILD(TMargins, DataMargins)
    ZB_CHART_PROP(TLegendStyle, LegendStyle, lsLabel)
    ZB_CHART_PROP(int, MaxLeftRightTextWidth, 100)
public:
    void SetFont(const TChartFont &font) { m_Font.Assign(font); }
};

class TAxis : public TChartObject
{
public:
    TAxis();
    ZB_CHART_CHILD(TLineBorder, LinesBorder)
    ZB_CHART_CHILD(TLineBorder, AxisBorder)
    ZB_CHART_CHILD(TChartFont, LabelsFont)
};

class TPieSettings : public TChartObject
{
public:
    TPieSettings();
    ZB_CHART_CHILD(TShadow, Shadow)
    ZB_CHART_CHILD(TFrameBorder, Border)
    ZB_CHART_PROP(bool, Chart3D, true)
    ZB_CHART_PROP(int, Chart3DWidth, 15)
    ZB_CHART_PROP(bool, Circled, false)
    // An ellipse is at most this many times as wide as high (or high as
    // wide), centred in its area; 0 leaves it the area's shape.
    ZB_CHART_PROP(double, MaxAspect, 0.0)
    ZB_CHART_PROP(bool, LegendVisible, true)
    ZB_CHART_PROP(TLegendStyle, LegendStyle, lsLabelValue)
    ZB_CHART_PROP(TColor, LegendLineColor, clBlack)
    ZB_CHART_PROP(int, LegendLineWidth, 15)
    ZB_CHART_PROP(int, LegendMaxTextWidth, 100)
    ZB_CHART_CHILD(TChartFont, LegendFont)
    ZB_CHART_PROP(TColor, LegendBackgroundColor, clInfoBk)
    ZB_CHART_PROP(bool, LegendTransperentBackground, false)
    ZB_CHART_PROP(bool, SortData, false)
    ZB_CHART_PROP(int, MaxSectors, 10)
    ZB_CHART_PROP(QString, OtherName, QStringLiteral("Other"))
    ZB_CHART_PROP(double, PercentOtborValue, 0.0)
    ZB_CHART_PROP(int, MaxVubrOtborValue, 5)
    ZB_CHART_PROP(TColorSxemaTip, ColorSxemaTip, cstNormal2)
};

class TLineSettings : public TChartObject
{
    ZB_CHART_PROP(bool, PointVisible, true)
    ZB_CHART_PROP(int, PointRadius, 5)
    ZB_CHART_PROP(bool, Smooth, false)
    ZB_CHART_PROP(bool, LineVisible, true)
    ZB_CHART_PROP(TSmoothType, SmoothType, smtype1)
};

class TBarSettings : public TChartObject
{
public:
    TBarSettings();
    ZB_CHART_CHILD(TShadow, Shadow)
    ZB_CHART_CHILD(TFrameBorder, Border)
    ZB_CHART_PROP(TBarStyle, BarStyle, bsRectangle)
    ZB_CHART_PROP(TMultiBarKind, MultiBarKind, mbkOverByOver)
    ZB_CHART_PROP(int, MaxBarWidth, 50)
    ZB_CHART_CHILD(TChartPicture, Picture)
    ZB_CHART_PROP(bool, PictureVisible, false)
};

class TBottomAxisText : public TChartObject
{
public:
    TBottomAxisText();
    ZB_CHART_PROP(QString, Text, QString())
    ZB_CHART_CHILD(TChartFont, Font)
    ZB_CHART_PROP(TAlignment, Align, taCenter)
    ZB_CHART_PROP(bool, Visible, false)
};

class TChartStylesSettings : public TChartObject
{
public:
    TChartStylesSettings();
    ZB_CHART_CHILD(TPieSettings, PieSettings)
    ZB_CHART_CHILD(TLineSettings, LineSettings)
    ZB_CHART_CHILD(TBarSettings, BarSettings)
    ZB_CHART_CHILD(TMargins, Margins)
    ZB_CHART_CHILD(TAxis, LeftAxis)
    ZB_CHART_PROP(QString, LeftAxisTextAdd, QString())
    ZB_CHART_PROP(bool, LeftAxisTextAddNotShowInHint, false)
    ZB_CHART_CHILD(TAxis, BottomAxis)
    ZB_CHART_PROP(bool, BottomRotated, false)
    ZB_CHART_PROP(int, BottomRotatedMaxHeight, 100)
    ZB_CHART_CHILD(TBottomAxisText, BottomAxisText)
};

class TFill : public TChartObject
{
public:
    TFill();
    ZB_CHART_PROP(TColor, GradientColorStart, clAqua)
    ZB_CHART_PROP(TColor, GradientColorStop, clTeal)
    ZB_CHART_PROP(TGradientStyle, GradientStyle, gsHorizontal)
    ZB_CHART_CHILD(TChartPicture, Picture)
    ZB_CHART_PROP(TPictureImageStyle, PictureImageStyle, isNone)
    ZB_CHART_PROP(bool, ShowGradient, false)
    ZB_CHART_PROP(bool, ShowPicture, false)
};

} // namespace zb::chart

#pragma once
// Colours, rectangles and the arithmetic that the chart's pixel rules share.
//
// Colours are 32-bit values 0x00BBGGRR (red in the low byte) or system colours
// (high bit set) that ResolveColor turns into RGB before any arithmetic.
// Rectangles are (L, T, R, B) in integer pixels, y downward; W = R - L + 1.
// Integer division truncates toward zero; rnd rounds halves to the even integer.

#include <QtCore/QString>
#include <QtGui/QColor>

#include <cstdint>

namespace zb::chart {

using TColor = std::int32_t;

// The largest side of a rendered bitmap, in pixels: a larger size asked for
// is cut to it (a 8192 x 8192 picture takes 256 MB).
constexpr int kMaxBitmapSide = 8192;
// Widths, depths and radii take part in drawing up to this many pixels, so
// that coordinates computed from them stay far from the integer limits.
constexpr int kMaxDrawingWidth = 4 * kMaxBitmapSide;

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clNavy = 0x800000;
constexpr TColor clTeal = 0x808000;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clRed = 0x0000FF;

// System colours: the high bit set and the system colour index in the low byte.
constexpr TColor clSystemColor = TColor(0x80000000u);
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clInfoBk = clSystemColor | 24;

// The colour of the "Other" pie sector.
constexpr TColor clOtherSector = 0xEBEBEB;

// RGB value 0x00BBGGRR of a colour; system colours map to the classic
// desktop scheme (an unknown index resolves to black).
TColor ResolveColor(TColor color);
QColor ToQColor(TColor color);
TColor FromQColor(const QColor &color);
inline int RedOf(TColor c) { return c & 0xFF; }
inline int GreenOf(TColor c) { return (c >> 8) & 0xFF; }
inline int BlueOf(TColor c) { return (c >> 16) & 0xFF; }
inline TColor MakeColor(int r, int g, int b) { return TColor(r | (g << 8) | (b << 16)); }

// Each channel c moves to c + percent * (255 - c) / 100, halves away from zero.
TColor LightenColor(TColor color, int percent);

// The text with its first character upper-cased by the locale's rules.
QString CapitalizeFirst(const QString &text);

// x rounded to the nearest integer, halves to the even one.
int rnd(double x);

// Integer "div": truncation toward zero on 64-bit intermediates, so that
// products such as v * (Q - top + 1) never overflow before the division.
inline std::int64_t Div(std::int64_t a, std::int64_t b) { return b == 0 ? 0 : a / b; }

struct TChartRect {
    int L = 0;
    int T = 0;
    int R = 0;
    int B = 0;
    int W() const { return R - L + 1; }
    int H() const { return B - T + 1; }
    bool operator==(const TChartRect &) const = default;
};

// The pattern ",#0": an integer with the locale's thousands separator.
QString FormatThousands(std::int64_t value);

} // namespace zb::chart

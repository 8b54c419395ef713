/*
 * Resolves and converts the chart's colours, and supplies its rounding and text formatting. Colour
 * functions pass their input through ResolveColor first, because a system colour holds an index
 * where the channels would be. The functions keep no state of their own; CapitalizeFirst and
 * FormatThousands depend on the default locale.
 */
#include "tools/statistics/chart/ChartTypes.h"

#include <QtCore/QLocale>

#include <cmath>

namespace zb::chart {

TColor ResolveColor(TColor color)
{
    if (!(color & clSystemColor))
        return color & 0xFFFFFF;
    // The classic desktop scheme, indexed by system colour number.
    static constexpr TColor kSystem[] = {
        0xC8D0D4, 0xA56E3A, 0x6A240A, 0x808080, 0xF0F0F0, 0xFFFFFF, 0x000000, 0x000000,
        0x000000, 0xFFFFFF, 0xD4D0C8, 0xD4D0C8, 0x808080, 0x6A240A, 0xFFFFFF, 0xF0F0F0,
        0xA0A0A0, 0x808080, 0x000000, 0x000000, 0xFFFFFF, 0x404040, 0xE3E3E3, 0x000000,
        0xE1FFFF, 0xB5B5B5, 0xCC6600, 0xF0CAA6, 0xF0E4C0, 0xFF9933, 0xF0F0F0};
    // For example, clInfoBk has index 24 and gives 0xE1FFFF: red 255, green 255, blue 225. The
    // table ends at index 30.
    const int index = color & 0xFF;
    if (index >= int(sizeof(kSystem) / sizeof(kSystem[0])))
        return clBlack;
    return kSystem[index];
}

QColor ToQColor(TColor color)
{
    const TColor c = ResolveColor(color);
    return QColor(RedOf(c), GreenOf(c), BlueOf(c));
}

TColor FromQColor(const QColor &color)
{
    return MakeColor(color.red(), color.green(), color.blue());
}

TColor LightenColor(TColor color, int percent)
{
    const TColor c = ResolveColor(color);
    auto channel = [percent](int v) {
        // With percent 50, a channel of 128 moves to 191.5 and becomes 192. Percent from 0 to 100
        // keeps the result between v and 255, which MakeColor needs, as it packs channels without
        // clamping.
        const double moved = v + percent * (255.0 - v) / 100.0;
        // halves away from zero
        return int(moved < 0 ? std::ceil(moved - 0.5) : std::floor(moved + 0.5));
    };
    return MakeColor(channel(RedOf(c)), channel(GreenOf(c)), channel(BlueOf(c)));
}

QString CapitalizeFirst(const QString &text)
{
    if (text.isEmpty())
        return text;
    return QLocale().toUpper(text.left(1)) + text.mid(1);
}

int rnd(double x)
{
    const double f = std::floor(x);
    const double diff = x - f;
    if (diff > 0.5)
        return int(f) + 1;
    if (diff < 0.5)
        return int(f);
    // Exactly halfway: 2.5 has floor 2, even, and gives 2; -2.5 has floor -3, odd, and gives -2.
    const auto fi = static_cast<long long>(f);
    return int(fi % 2 == 0 ? fi : fi + 1);
}

QString FormatThousands(std::int64_t value)
{
    const bool negative = value < 0;
    // unsigned arithmetic: the most negative value has no positive counterpart
    std::uint64_t magnitude = negative ? 0 - std::uint64_t(value) : std::uint64_t(value);
    const QString digits = QString::number(magnitude);
    const QString separator = QLocale().groupSeparator();
    QString out;
    out.reserve(digits.size() + digits.size() / 3 + 1);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // Counts the digits still to come: 1234567 gets separators before the 2 and the 5. The
        // test on i keeps 123456 from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += separator;
        out += digits[i];
    }
    return negative ? QStringLiteral("-") + out : out;
}

} // namespace zb::chart

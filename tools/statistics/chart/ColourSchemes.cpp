/*
 * Holds the numbered colour lists and the rules that shape a pie. A rule comes either from a
 * period code, through TimeSlotPieRule, or from a setup text, whose matching entries
 * ApplyPieViewSetup writes over the caller's rule. ApplyPieRule then copies the rule into the pie
 * settings and uses its scheme number to give the series its colours. The scheme table is shared
 * by all lookups and is not changed once built.
 */
#include "tools/statistics/chart/ColourSchemes.h"

#include <QtCore/QHash>

namespace zb::chart {

namespace {

// Each word is read as a TColor, blue first: FA0510 has blue 0xFA and red 0x10. Lists split over
// several literals need the space at the end of each piece, or two colours would fuse into one
// word.
QList<TColor> ParseColours(const char *text)
{
    QList<TColor> out;
    for (const QByteArray &word : QByteArray(text).split(' '))
        if (!word.isEmpty())
            out.append(TColor(word.toUInt(nullptr, 16)));
    return out;
}

const QHash<int, QList<TColor>> &Schemes()
{
    // Built on the first call and kept, so the iterators that ColourScheme compares belong to the
    // same table.
    static const QHash<int, QList<TColor>> schemes = [] {
        QHash<int, QList<TColor>> s;
        s[0] = DefaultPalette();
        s[1] = ParseColours("FA0510 FD8300 FFD31A F9E593 F8EDBE F2F24D CCCC33 A4A408 B0F398 00FF00 23E752 0BA307 "
                            "04B480 2FC8B4 83D4D1 B1E6EB CCFFFF 9BFAFF 00FFFF 4EDEFD 01CAFF 59B5F5 0096FF 0E6BCA "
                            "03488E 0F1894 663399 FF00FF CC99FF 6476FF 0000FD");
        s[2] = ParseColours("FA0510 F28E62 F5BF00 FAD563 CFAE5E AE9853 91893F 9FBA55 6EC33A 5EAF2D 3C9C02 219569 "
                            "0C9D90 57BBAE 83D4D1 75E6EB CCFFFF 9BFAFF 05F6FF 4EDEFD 01CAFF 47ACF9 0096FF 0086E2");
        QList<TColor> hours;
        // One colour per hour: 0 to 8 and 23 share the first, 9 to 17 take the second, 18 to 22
        // the third.
        for (int h = 0; h < 24; ++h)
            hours.append(h <= 8 || h == 23 ? 0xBC903F : h <= 17 ? 0xFBF8F2 : 0xE3CFAA);
        s[3] = hours;
        s[4] = ParseColours("66FF98 ACFCEC FDFFA9 FCAC3C CCCC33 99CCFF A19AFF");
        // Scheme 4 with its last colour moved to the front; TimeSlotPieRule picks it when
        // weekStartDay is 1.
        s[44] = ParseColours("A19AFF 66FF98 ACFCEC FDFFA9 FCAC3C CCCC33 99CCFF");
        s[5] = ParseColours("FA0510 F28E62 FFC000 F9DB61 F2E29F D9C571 B99A1A 9F8B02 B3CB31 B7FD6F 23E752 0BA307 "
                            "04B480 2FC8B4 83D4D1 B1E6EB CCFFFF 9BFAFF 00FFFF 4EDEFD 01CAFF 47ACF9 0096FF 0E6BCA "
                            "0F1894 590959 83049A D723D7 C193FE 8585FE 0000FF");
        s[6] = ParseColours("FA0510 FFCC99 E6C4FA F2AAF2 A663E9 B5FAB5 00FF00 669933 99CCFF 0096FF 0F1894 FFFFCC");
        s[20] = ParseColours("FFAF59");
        s[21] = ParseColours("DE5A9C 349901 00FBFB");
        s[22] = ParseColours("FFAF59 FF99FF 99FF99 339900 0033FF FF3333");
        return s;
    }();
    return schemes;
}

} // namespace

std::optional<QList<TColor>> ColourScheme(int index)
{
    const auto it = Schemes().constFind(index);
    if (it == Schemes().constEnd())
        return std::nullopt;
    return *it;
}

bool SetColourScheme(TSeries &series, int index)
{
    const auto colours = ColourScheme(index);
    if (!colours)
        return false;
    // The second argument is the last index of the list, 6 for the seven colours of scheme 4.
    series.SetColors(*colours, int(colours->size()) - 1);
    return true;
}

std::optional<TPieRule> TimeSlotPieRule(const QString &period, int weekStartDay)
{
    // In every branch MaxSector equals the number of colours in the chosen scheme (24, 7, 31 or
    // 12), so change the two together.
    TPieRule rule;
    rule.OtherName = QStringLiteral("Other");
    rule.TipColorSch = cstNormal1;
    if (period == QLatin1String("d")) {
        rule.MaxSector = 24;
        rule.NumColorSch = 3;
    } else if (period == QLatin1String("w")) {
        rule.MaxSector = 7;
        rule.NumColorSch = weekStartDay == 1 ? 44 : 4;
    } else if (period == QLatin1String("m")) {
        rule.MaxSector = 31;
        rule.NumColorSch = 5;
    } else if (period == QLatin1String("y")) {
        rule.MaxSector = 12;
        rule.NumColorSch = 6;
    } else {
        return std::nullopt;
    }
    return rule;
}

// Splits at commas outside double quotes, drops the quotes and trims each item. A doubled quote
// inside a quoted part stands for one quote character, so each call removes one level of quoting.
QStringList SplitCommaText(const QString &text)
{
    QStringList items;
    QString current;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (ch == QLatin1Char('"')) {
            if (quoted && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                current += ch;
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (ch == QLatin1Char(',') && !quoted) {
            items.append(current.trimmed());
            current.clear();
        } else {
            current += ch;
        }
    }
    // Empty or blank text gives no items, but after a comma the last item counts even when empty:
    // "a," gives two.
    if (!current.trimmed().isEmpty() || !items.isEmpty())
        items.append(current.trimmed());
    return items;
}

bool ApplyPieViewSetup(const QString &text, const QString &periodCode, const QString &showByCode,
                       const QString &analysisCode, TPieRule &rule)
{
    bool applied = false;
    // An entry has the form name=settings, quoted as a whole if its settings contain commas.
    // "d:x:y=sort=1,maxsector=7" loses its quotes here, is cut at the first equals sign, and the
    // second split finds sort=1 and maxsector=7. If several entries match, the last one wins.
    for (const QString &entry : SplitCommaText(text)) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString name = entry.left(eq).toLower();
        const qsizetype c1 = name.indexOf(QLatin1Char(':'));
        const qsizetype c2 = c1 < 0 ? -1 : name.indexOf(QLatin1Char(':'), c1 + 1);
        const QString first = c1 < 0 ? name : name.left(c1);
        const QString second = c1 < 0 ? QString() : c2 < 0 ? name.mid(c1 + 1) : name.mid(c1 + 1, c2 - c1 - 1);
        const QString third = c2 < 0 ? QString() : name.mid(c2 + 1);
        // The codes are looked up as substrings, so a first part of "dw" serves both d and w. An
        // empty code matches anything, while a part absent from the name matches only an empty
        // code. The name was lower-cased, so codes must arrive in lower case.
        if (!first.contains(periodCode) || !second.contains(showByCode) || !third.contains(analysisCode))
            continue;
        QHash<QString, QString> settings;
        for (const QString &pair : SplitCommaText(entry.mid(eq + 1))) {
            const qsizetype peq = pair.indexOf(QLatin1Char('='));
            if (peq > 0)
                settings.insert(pair.left(peq).trimmed().toLower(), pair.mid(peq + 1));
        }
        // A missing key reads as an empty string, which fails to parse and gives the fallback just
        // as a malformed number does.
        auto intOf = [&settings](const char *key, int fallback) {
            bool ok = false;
            const int v = settings.value(QLatin1String(key)).trimmed().toInt(&ok);
            return ok ? v : fallback;
        };
        bool okProc = false;
        const double proc = settings.value(QStringLiteral("procotbr")).trimmed().toDouble(&okProc);
        // A match replaces the fields below entirely: keys it omits go to these fallbacks, not to
        // the values the rule had before. Without a match the rule stays untouched.
        rule.OtherName = settings.value(QStringLiteral("othername"));
        rule.Sort = intOf("sort", 0) == 1;
        rule.MaxSector = intOf("maxsector", 31);
        rule.ProcOtbr = okProc ? proc : 0.0;
        rule.MaxOtbr = intOf("maxotbr", 0);
        rule.TipColorSch = intOf("tipcolorsch", 0);
        rule.NumColorSch = intOf("numcolorsch", 0);
        applied = true;
    }
    return applied;
}

void ApplyPieRule(const TPieRule &rule, TPieSettings &pie, TSeries &series)
{
    // Each setter notifies separately, so one rule can fire up to six changes on the pie.
    pie.SetOtherName(rule.OtherName);
    pie.SetSortData(rule.Sort);
    pie.SetMaxSectors(rule.MaxSector);
    pie.SetPercentOtborValue(rule.ProcOtbr);
    pie.SetMaxVubrOtborValue(rule.MaxOtbr);
    // The range is that of TColorSxemaTip; a number outside it leaves the pie's current value.
    // Likewise, an unknown scheme number leaves the series' colours as they are.
    if (rule.TipColorSch >= 0 && rule.TipColorSch <= 3)
        pie.SetColorSxemaTip(TColorSxemaTip(rule.TipColorSch));
    SetColourScheme(series, rule.NumColorSch);
}

} // namespace zb::chart

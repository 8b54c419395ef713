/*
 * Turns the text values of a registry profile into a TOutputSettings that the rest of the program
 * can use without checking ranges again. ReadOutputSettings starts from a copy of the caller's
 * previous settings and passes each setting through one of three local helpers, which differ in
 * how they treat a number out of range: clamp it, read it as false, or keep the previous value.
 * All three rest on readNumber, which reports whether a usable number was stored at all. The
 * profile's name is read by a separate function that opens the key itself, so it can also be
 * called alone.
 */
#include "tools/statistics/engine/OutputSettings.h"

#include "platform/registry/Registry.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace zb::stat {

namespace {

using zb::platform::RegKey;

// A stored number: the configurator writes strings; a DWORD is read as well.
// Anything else (an empty or typed-over text) leaves the default.
bool readNumber(const RegKey &Key, const QString &Name, int &Out)
{
    // An invalid key counts as an absent value, so a profile that could not be opened gives
    // defaults throughout.
    if (!Key.isValid() || !Key.valueExists(Name))
        return false;
    if (Key.valueType(Name) == zb::platform::RegType::Dword) {
        // The unsigned value is taken as a signed int: 0xFFFFFFFF becomes -1, which the callers'
        // range rules then handle like any other number.
        Out = int(Key.readDword(Name));
        return true;
    }
    bool ok = false;
    // Spaces around the number are accepted, but the rest must be a whole decimal number: " 12 "
    // gives 12, while "12px" and an empty text fail and leave Out untouched.
    const int n = Key.readString(Name).trimmed().toInt(&ok);
    if (ok)
        Out = n;
    return ok;
}

} // namespace

QString OutputProfileKey(const QString &VistrelRoot)
{
    return VistrelRoot + QStringLiteral("\\Stat\\Profiles\\default");
}

QString StatUiKey(const QString &VistrelRoot)
{
    return VistrelRoot + QStringLiteral("\\Stat\\UI");
}

TOutputSettings ReadOutputSettings(const QString &ProfileKey, const QString &UiKey, const TOutputSettings &Previous)
{
    // Every value is read or takes its default below; positions and styles
    // out of range keep the previous ones.
    TOutputSettings s = Previous;
    // An absent value is its default, not the previous value.
    const TOutputSettings defaults;
    RegKey key;
    RegKey ui;
    // If either open raises, the keys not yet assigned stay invalid and their values come out as
    // defaults. A failure on the profile key also skips the UI key, as both opens share this
    // block.
    try {
        key = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, ProfileKey, false);
        ui = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, UiKey, false);
    } catch (const std::exception &) {
    }
    // Clamps a stored number into Min..Max. For OutGraphWidth a stored 0 becomes 1 and 10000
    // becomes 8192, while an unreadable text gives the default 600.
    auto number = [&](const char *Name, int &Out, int Default, int Min, int Max) {
        int v = Default;
        if (readNumber(key, QLatin1String(Name), v))
            Out = std::clamp(v, Min, Max);
        else
            Out = Default;
    };
    // Only the number 1 means true. A stored 2 or -1 is a readable number and so gives false, not
    // the default.
    auto flag = [&](const char *Name, bool &Out, bool Default) {
        int v = Default ? 1 : 0;
        Out = readNumber(key, QLatin1String(Name), v) ? v == 1 : Default;
    };
    // For values that select one of a few choices, where clamping would pick an unrelated choice.
    // With Max 3 and a previous value of 1, a stored 5 leaves 1 in place, because Out still holds
    // what was copied from Previous; a missing value gives the default instead.
    auto ranged = [&](const char *Name, int &Out, int Default, int Max) {
        int v = -1;
        if (!readNumber(key, QLatin1String(Name), v)) {
            Out = Default;
            return;
        }
        if (v >= 0 && v <= Max)
            Out = v;
    };
    number("MinNewReqToReportTimeMin", s.MinNewReqToReportTimeMin, defaults.MinNewReqToReportTimeMin, 0, 1000000);
    flag("OutTables", s.OutTables, defaults.OutTables);
    flag("OutGraph", s.OutGraph, defaults.OutGraph);
    flag("OutAsScreen", s.OutAsScreen, defaults.OutAsScreen);
    number("OutGraphWidth", s.OutGraphWidth, defaults.OutGraphWidth, 1, 8192);
    number("OutGraphHeight", s.OutGraphHeight, defaults.OutGraphHeight, 1, 8192);
    flag("OutGraphFill", s.OutGraphFill, defaults.OutGraphFill);
    flag("OutGraphLegendGr", s.OutGraphLegendGr, defaults.OutGraphLegendGr);
    ranged("OutGraphLegendPositionGr", s.OutGraphLegendPositionGr, defaults.OutGraphLegendPositionGr, 3);
    ranged("OutGraphLegendStyleGr", s.OutGraphLegendStyleGr, defaults.OutGraphLegendStyleGr, 2);
    flag("OutGraphLegendDg", s.OutGraphLegendDg, defaults.OutGraphLegendDg);
    ranged("OutGraphLegendPositionDg", s.OutGraphLegendPositionDg, defaults.OutGraphLegendPositionDg, 3);
    ranged("OutGraphLegendStyleDg", s.OutGraphLegendStyleDg, defaults.OutGraphLegendStyleDg, 2);
    flag("OutGraphPodpSect", s.OutGraphPodpSect, defaults.OutGraphPodpSect);
    ranged("OutGraphPodpSectStyle", s.OutGraphPodpSectStyle, defaults.OutGraphPodpSectStyle, 2);
    // An alignment outside 0..2 is left (0), as the cells' drawing reads it.
    number("ReportTextAlignment", s.ReportTextAlignment, defaults.ReportTextAlignment, INT_MIN, INT_MAX);
    number("ReportDateTimeAlignment", s.ReportDateTimeAlignment, defaults.ReportDateTimeAlignment, INT_MIN, INT_MAX);
    number("ReportNumericAlignment", s.ReportNumericAlignment, defaults.ReportNumericAlignment, INT_MIN, INT_MAX);
    // The three alignments were read with the full int range, so clamping changed nothing and a
    // bad number arrives here intact. A stored 5 becomes 0 here; a clamp to 0..2 would have made
    // it 2.
    for (int *a : {&s.ReportTextAlignment, &s.ReportDateTimeAlignment, &s.ReportNumericAlignment}) {
        if (*a < 0 || *a > 2)
            *a = 0;
    }
    flag("SetkaOnGraphicHorz", s.SetkaOnGraphicHorz, defaults.SetkaOnGraphicHorz);
    flag("SetkaOnGraphicVert", s.SetkaOnGraphicVert, defaults.SetkaOnGraphicVert);
    flag("ColorTable", s.ColorTable, defaults.ColorTable);
    flag("ColorRectTable", s.ColorRectTable, defaults.ColorRectTable);
    flag("ShowGraphTableBar", s.ShowGraphTableBar, defaults.ShowGraphTableBar);
    number("RaspGraphTableBar", s.RaspGraphTableBar, defaults.RaspGraphTableBar, INT_MIN, INT_MAX);
    number("MaxGraphTableBarWidth", s.MaxGraphTableBarWidth, defaults.MaxGraphTableBarWidth, 0, 2000);
    number("MaxGraphTableBarHeight", s.MaxGraphTableBarHeight, defaults.MaxGraphTableBarHeight, 0, 2000);
    // Colours are kept as stored: with the limits INT_MIN and INT_MAX no int is altered.
    number("ColorGraphTableBar", s.ColorGraphTableBar, defaults.ColorGraphTableBar, INT_MIN, INT_MAX);
    flag("UseOneColorGraphTableBar", s.UseOneColorGraphTableBar, defaults.UseOneColorGraphTableBar);
    flag("AlignGraphTableBar", s.AlignGraphTableBar, defaults.AlignGraphTableBar);
    flag("GradientChart", s.GradientChart, defaults.GradientChart);
    number("FirstColor", s.FirstColor, defaults.FirstColor, INT_MIN, INT_MAX);
    number("LastColor", s.LastColor, defaults.LastColor, INT_MIN, INT_MAX);
    flag("LegendOnGraphic", s.LegendOnGraphic, defaults.LegendOnGraphic);
    flag("PodpSectDiag", s.PodpSectDiag, defaults.PodpSectDiag);
    flag("TreeDDiag", s.TreeDDiag, defaults.TreeDDiag);
    flag("CircleDiag", s.CircleDiag, defaults.CircleDiag);
    ranged("PolLegGr", s.PolLegGr, defaults.PolLegGr, 3);
    ranged("StyleGr", s.StyleGr, defaults.StyleGr, 2);
    ranged("StyleSect", s.StyleSect, defaults.StyleSect, 2);
    ranged("StylePod", s.StylePod, defaults.StylePod, 2);
    s.GeneralProfile = ReadGeneralProfile(ProfileKey);
    // This value lives under the UI key, so the flag helper, which is bound to the profile key,
    // cannot read it. The rule is the same: 1 is true, other numbers are false, absent is true.
    int floatLegend = 1;
    s.FloatLegend = readNumber(ui, QStringLiteral("FloatLegend"), floatLegend) ? floatLegend == 1 : true;
    return s;
}

QString ReadGeneralProfile(const QString &ProfileKey)
{
    QString name;
    try {
        const RegKey key = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, ProfileKey, false);
        if (key.isValid() && key.valueExists(QStringLiteral("GeneralProfile")))
            name = key.readString(QStringLiteral("GeneralProfile")).trimmed();
    } catch (const std::exception &) {
    }
    // A missing key, a missing value, a blank text and a failed read all end here with an empty
    // name, so callers never receive an empty one.
    return name.isEmpty() ? QStringLiteral("default") : name;
}

double ClampRatio(double Share)
{
    // NaN has to be caught first: its comparisons are all false, so the clamp below would hand it
    // back unchanged.
    if (std::isnan(Share))
        return 0.5;
    return std::clamp(Share, 0.01, 0.99);
}

} // namespace zb::stat

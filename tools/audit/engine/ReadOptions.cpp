/*
 * Works out which dialog rows to enable and check from the found sets, and turns the checked row
 * into the result.
 */
#include "tools/audit/engine/ReadOptions.h"

TReadOptChoice::TReadOptChoice(int Value) : Flags(Value)
{
    // 8, 4, 2, 1: each found set's row is enabled and checked in turn.
    static constexpr struct { int bit; Row row; } kOrder[] = {
        {8, rowOldBackup}, {4, rowOld}, {2, rowBackup}, {1, rowActual}};
    // Flags 6 checks rowOld, then rowBackup over it: Result(true) gives -2.
    for (const auto &entry : kOrder) {
        if (Flags & entry.bit) {
            Enabled[entry.row] = true;
            Checked = entry.row;
        }
    }
    WarningEnabled = (Flags & (4 | 8)) != 0;
    OldRowsVisible = Flags > 3;
}

int TReadOptChoice::Result(bool LoadSelected) const
{
    if (!LoadSelected || Checked < 0)
        return Flags;
    return -(Checked + 1);
}

int TReadOptChoice::CompactHeight(int BackupLabelBottom, int ButtonHeight, int ScreenDpi)
{
    // Whole-number division drops the fraction.
    return (BackupLabelBottom + ButtonHeight + 54) * ScreenDpi / 96;
}

#pragma once
// What the dialog "Detected session files" (TfrmReadOpt) shows for the sets
// of session files found, and the choice it returns. The dialog itself is
// the window's; this is its rule, shared with headless drivers.
//
// Sets: 1 current, 2 backup of the previous session, 4 old-version set,
// 8 old-version backup. Rows in the order actual, backup, old, old backup;
// the rows of the found sets are enabled and checked in the order 8, 4, 2,
// 1, so the checked row is the first found of current, backup, old, old
// backup. "Load selected" gives -1, -2, -3 or -4 for the checked row;
// "Don't load any files" leaves the set value (nothing is loaded).

#include <array>

struct TReadOptChoice
{
    enum Row { rowActual = 0, rowBackup = 1, rowOld = 2, rowOldBackup = 3 };

    explicit TReadOptChoice(int Flags);

    int Flags = 0;
    std::array<bool, 4> Enabled = {};
    int Checked = -1;             // a Row, -1 when none
    bool WarningEnabled = false;  // an old-version set was found
    bool OldRowsVisible = true;   // hidden (with warning and bevel) for values up to 3

    int Result(bool LoadSelected) const;
    // The dialog's height when the old rows are hidden: bottom of lbBackup
    // plus the OK button's height plus 54, scaled from 96 dots per inch.
    static int CompactHeight(int BackupLabelBottom, int ButtonHeight, int ScreenDpi);
};

#pragma once
// The uploader window's rules that depend on nothing but their inputs: what
// the FTP state column shows for a state, how its animation cycles, which
// commands a state enables, the panels' width rule and the status line's
// filter. The window and the drive panel apply them; tests read them as
// tables.

#include "filemanager/ftp/STBaseFTPVNode.h"

#include <QtCore/QString>

#include <optional>

// The page mask a panel gets when its profile has none.
inline const QString kUploaderDefaultMask = QStringLiteral("*.htm*, *.*tm*");

enum class TAnimationCommand { Unchanged, Start, Stop };

// What the state column shows for the FTP root's state.
struct TFtpStateDisplay
{
    TAnimationCommand Animation = TAnimationCommand::Unchanged;
    int Frame = -1;  // -1: the frame stays
    QString Label;
};
TFtpStateDisplay FtpStateDisplay(TSTFTPState State, bool RootConnected);

// The animation has 29 frames (0 to 28 drawn, one spare); at rest frame 14.
inline constexpr int kAnimationFrames = 29;
inline constexpr int kAnimationRestFrame = 14;
inline constexpr int kAnimationFrameMs = 120;
// The frame after Frame while the animation runs: within 0 to 11, or 17 to
// 29 while the site works (Working); a frame out of the range restarts at
// the range's first.
int NextAnimationFrame(int Frame, bool Working);

// The window's commands enabled for a state (Connected: the site was
// connected at the state change; LocalActive: the local panel is active).
struct TUploaderActionStates
{
    bool Abort = false, Connect = false, Profile = false, Disconnect = false, Copy = false;
    bool FileCommands = false;  // delete, remove, make folder, rename, refresh, select all, attributes, view, edit
    bool CopyChanged = false;
    bool ProjectsTree = false;
    bool FtpPathEdit = false;
};
bool FtpStateBusy(TSTFTPState State);
TUploaderActionStates UploaderActionStates(TSTFTPState State, bool Connected, bool LocalActive);

// The drive panel's three FTP actions for its root's state.
struct TFtpPanelActions
{
    bool Connect = false, Disconnect = false, Cancel = false;
};
TFtpPanelActions FtpPanelActions(TSTFTPState State, bool Connected);

// The local panel's width: round((window width - state column) x Position).
int LocalPanelWidth(int WindowWidth, int StateColumnWidth, double Position);

// What the status line shows of a line of the FTP log: nothing for a NOOP
// (std::nullopt); " PASS *Hidden*" for a line that sends the password, so
// that it never reaches the screen; the text itself otherwise.
std::optional<QString> StatusLineText(const QString &Text);

// The file name a copy or delete prompt shows for Count items: the count
// followed by " items ".
QString ItemsText(int Count);

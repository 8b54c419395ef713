/*
 * Turns an FTP state, a connection flag or a log line into what the window should show or allow,
 * without touching a widget or keeping anything between calls. The state functions must agree with
 * each other: a state that counts as busy in FtpStateBusy loses its copy commands in
 * UploaderActionStates and gains Abort.
 */
#include "tools/uploader/ui/UploaderRules.h"

#include <cmath>

TFtpStateDisplay FtpStateDisplay(TSTFTPState State, bool RootConnected)
{
    using A = TAnimationCommand;
    switch (State) {
    case sfIdle:
        return RootConnected ? TFtpStateDisplay{A::Stop, 16, QStringLiteral("Ready")}
                             : TFtpStateDisplay{A::Stop, kAnimationRestFrame, QStringLiteral("Offline")};
    case sfConnect:
        return {A::Start, -1, QStringLiteral("Connecting")};
    case sfWork:
        return {A::Start, 17, QStringLiteral("Busy")};
    case sfFileWork:
        return {A::Unchanged, -1, QString()};
    case sfDisconnect:
        return {A::Stop, kAnimationRestFrame, QStringLiteral("Disconnecting")};
    case sfLostConnect:
        return {A::Stop, kAnimationRestFrame, QStringLiteral("Offline")};
    }
    // A value outside the cases above changes neither animation nor frame and has an empty label.
    return {};
}

int NextAnimationFrame(int Frame, bool Working)
{
    const int low = Working ? 17 : 0;
    const int high = Working ? 29 : 11;
    const int next = Frame + 1;
    // While working, 29 gives 30, which is past the range and wraps to 17.
    return next < low || next > high ? low : next;
}

bool FtpStateBusy(TSTFTPState State)
{
    // sfFileWork is not busy, so a connected site keeps its copy and file commands in it.
    return State == sfConnect || State == sfWork || State == sfDisconnect;
}

TUploaderActionStates UploaderActionStates(TSTFTPState State, bool Connected, bool LocalActive)
{
    const bool busy = FtpStateBusy(State);
    const bool online = Connected && !busy;
    TUploaderActionStates a;
    a.Abort = busy;
    a.Connect = a.Profile = !Connected && !busy;
    a.Disconnect = a.Copy = online;
    a.FileCommands = LocalActive || online;
    a.CopyChanged = LocalActive;
    a.ProjectsTree = !Connected && !busy;
    a.FtpPathEdit = online;
    return a;
}

TFtpPanelActions FtpPanelActions(TSTFTPState State, bool Connected)
{
    TFtpPanelActions a;
    a.Connect = (State == sfIdle || State == sfLostConnect) && !Connected;
    a.Disconnect = State == sfIdle && Connected;
    // Cancel is also the fallback: sfConnect allows neither of the other two.
    a.Cancel = State == sfWork || (!a.Connect && !a.Disconnect);
    return a;
}

int LocalPanelWidth(int WindowWidth, int StateColumnWidth, double Position)
{
    return int(std::lround((WindowWidth - StateColumnWidth) * Position));
}

std::optional<QString> StatusLineText(const QString &Text)
{
    const QString upper = Text.toUpper();
    if (upper.contains(QLatin1String("NOOP")))
        return std::nullopt;
    // Tested on the upper-case copy, so "> pass" is hidden too; "> PASV" does not match.
    if (upper.contains(QLatin1String("> PASS")))
        return QStringLiteral(" PASS *Hidden*");
    return Text;
}

QString ItemsText(int Count)
{
    return QString::number(Count) + QStringLiteral(" items ");
}

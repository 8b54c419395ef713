#pragma once
// One running host per user and installation: the first instance holds the
// instance lock named InstanceName for its whole life and listens for later
// starts; a later start asks it to come to the front and ends.

#include <QtCore/QPointer>
#include <QtCore/QString>

class QWidget;

namespace zb::host {

inline const QString InstanceName = QStringLiteral("ZEMBRA:{2E47E6B0-A760-11D5-9A71-00C0DFF6C7D5}");

// True for the first instance (which keeps running); false for a later one,
// which has already passed its start-up to the running instance. Failure to
// take the instance lock counts as another instance running.
bool CheckSingleInstance(const QString &name = InstanceName);
// The window that the instance request brings to the front.
void SetInstanceWindow(QWidget *window);
// What the first instance does on the request: restore the window when it
// is minimised, else show it, activate it and raise it.
void InstanceWndProc();
// Releases the instance lock (at the end of the program).
void ReleaseSingleInstance();

} // namespace zb::host

#pragma once
// One running host per user and installation: the first instance holds the
// instance lock named HostInstanceSignature for its whole life and listens for later
// starts; a later start asks it to come to the front and ends.

#include "shared/zbcommon/BaseThread.h"

#include <QtCore/QPointer>
#include <QtCore/QString>

class QWidget;

namespace zb::host {

// True for the first instance (which keeps running); false for a later one,
// which has already passed its start-up to the running instance. Failure to
// take the instance lock counts as another instance running.
bool CheckSingleInstance(const QString &name = HostInstanceSignature);
// The window that the instance request brings to the front.
void SetInstanceWindow(QWidget *window);
// What the first instance does on the request: restore the window when it
// is minimised, else show it, activate it and raise it.
void InstanceWndProc();
// Releases the instance lock (at the end of the program).
void ReleaseSingleInstance();

} // namespace zb::host

#pragma once
// The locks of the profile lists, one per registry key (compared without
// case), shared by every provider object of the process. A lock is recursive
// for the thread that holds it; an unlock by a thread that does not hold it
// changes nothing.

#include <QtCore/QString>

namespace zb::tavrin {

// False when the list stays locked by another thread for timeoutMs.
bool lockProfilesList(const QString &regKey, int timeoutMs);
void unlockProfilesList(const QString &regKey);

} // namespace zb::tavrin

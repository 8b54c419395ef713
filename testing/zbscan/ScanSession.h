#pragma once
// The session step of zbscan: writes the scan's session files (and the
// registry snapshot of its settings) into the site's session folder, and
// reads them back.

#include <QtCore/QString>

class TSite;

namespace zb::testing {

// False with a reason when the session could not be written.
bool saveScanSession(TSite &Site, QString &Error);
// Loads the site's current session into Site; false with the reason.
bool loadScanSession(TSite &Site, QString &Error);

} // namespace zb::testing

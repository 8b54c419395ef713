#pragma once
// What the updater tells the user beyond its boxes: the support address its
// texts name, and the entry it leaves in the suite's message log (the
// journal the host's message log keeps under the core path), so that a
// failure shown once stays readable after the box is gone.

#include <QtCore/QString>

namespace zb::updater {

// The suite's support mailbox.
inline const QString SupportAddress = QStringLiteral("support@zembra.test");
// The plug-in name the updater's entries carry in the message log.
inline const QString MessageLogSource = QStringLiteral("Zembra Updater");

// Appends one error entry to the message log under coreFolder; false when it
// could not be written (never raises).
bool WriteMessageLog(const QString &coreFolder, const QString &text);

} // namespace zb::updater

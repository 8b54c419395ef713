#pragma once
// The service traffic dump and the module's command-line switches.
//
// With the switch "trafflog" every request writes what it sent and received
// into "<core path>/DEBUG", one file per kind and second ("Request.",
// "unsec.Header.", "sec.Header.", "unsec.Answer.", "sec.Answer." followed by
// "yyyy.mm.dd.hh.nn.ss"). Passwords are masked. Failures to write are ignored.

#include <QtCore/QString>

namespace tormel {

// True when the process's command line holds Name after "-" or "/", letter
// case ignored.
bool HasCommandLineSwitch(const QString &Name);

// Writes one dump file; does nothing unless the "trafflog" switch is on.
void WriteTrafficLog(const QString &CorePath, const QString &Kind, const QByteArray &Data);

} // namespace tormel

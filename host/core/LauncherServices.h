#pragma once
// What the host relies on of the launcher ("zembra") and its download and
// update steps: the start mode LoaderMode and the revision values under the
// core key, the download step's named lock, the update list the download
// step keeps, and starting the launcher for an update.
//
// LoaderMode: 0 and 4 start the host; 1 starts the host and then the download
// step; 2 and 3 run the update step; 5 tells that the last update failed.
// The host treats 1 to 3 as an update under way.

#include "host/core/HostSettings.h"

#include <QtCore/QStringList>

#include <cstdint>

namespace zb::host {

// 0 when the key or the value is missing (the key is not created).
int GetLoaderMode(const THostSettings &s);
// Written only when the core key exists (it is not created).
void SetLoaderMode(const THostSettings &s, int mode);
bool IsUpdateUnderWay(int loaderMode);

// "Revision" (0 when missing), "Old_Revision" and "Revision_Name" ("" when missing).
int ReadRevision(const THostSettings &s);
QString ReadOldRevision(const THostSettings &s);

// True while the download step runs (it holds the lock DownloadSignature).
bool DownloadRunning();

// "<core path>/Updates/update.lst"
QString UpdateListFileName(const THostSettings &s);
// The CRC-32 of the update list's bytes; 0xFFFFFFFF when the file is missing.
std::uint32_t UpdateListCrc(const THostSettings &s);

// Starts the launcher for an update: the program (the launcher program,
// below, unless given) with "/quiet" followed by the host's own command line
// (its program and arguments), in the core path; the host waits for nothing.
// False when the process could not be created.
bool StartUpdater(const THostSettings &s, const QStringList &hostCommandLine, const QString &program = {});

// The launcher program StartUpdater starts: "zembra" beside the host unless
// set (a test puts a stand-in there; empty restores it).
QString LauncherProgram();
void SetLauncherProgram(const QString &program);

} // namespace zb::host

#pragma once
// The launcher: the program the user starts. By the start mode LoaderMode
// under HKEY_CURRENT_USER "Software\Zembra\Core" it starts the host, runs the
// download step (the download engine) or the update step (the update engine).
// Both engines are libraries loaded into this process, called through one
// exported entry (no arguments, a 32-bit result code) and freed again.
//
// The launcher has no window: all it shows are message boxes, asked through
// ILauncherUi so that tests and headless runs answer them.

#include "updater/common/OsFilter.h"
#include "updater/common/ProgramFiles.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

namespace zb::updater {

// Start modes.
enum : int {
    lmNormal = 0, lmDownload = 1, lmDownloaded = 2, lmUpdating = 3, lmRolledBack = 4, lmCriticalError = 5
};
// Engine result codes.
enum : int {
    erDone = 6518,
    erUpToDate = 6519, // the download engine: nothing newer; its one message was shown
    erCancelled = 6520,
    erRolledBack = 6521,
    erCriticalError = 6528,
    erEngineReplaced = 8192
};

// Files in the program folder (with those of ProgramFiles.h).
inline const QString DownloadEngineNewFile = QStringLiteral("libVexlo.$$$");
inline const QString DownloadEngineOldFile = QStringLiteral("libVexlo.bak");
// A new download engine that did not load or answer, put aside for a look;
// the download engine does not fetch the same bytes again.
inline const QString DownloadEngineRejectedFile = QStringLiteral("libVexlo.bad");
// Set in the environment of the launcher's re-run after an engine swap.
inline const char *const EngineSwappedVariable = "ZEMBRA_VEXLO_SWAPPED";

class ILauncherUi
{
public:
    enum Buttons { Ok, OkCancel, YesNo, YesNoCancel };
    enum Icon { NoIcon, Information, Question, Warning, Error };
    enum Answer { IdOk = 1, IdCancel = 2, IdYes = 6, IdNo = 7 };
    virtual ~ILauncherUi() = default;
    virtual int MessageBox(const QString &text, const QString &caption, Buttons buttons, Icon icon) = 0;
};

// The host could not be started (the system's text in what()).
class ELauncherError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TLauncher
{
public:
    // commandLine: the whole command line, the program path first. programDir:
    // where the host program and the engines are.
    TLauncher(const QStringList &commandLine, const QString &programDir, ILauncherUi &ui,
              const TSystemInfo &system = CurrentSystem());

    // The main flow; the process's exit code.
    int Run();

    bool CheckRequirements() const;
    int GetLoaderMode();
    void SetLoaderMode(int mode);
    int LoaderMode() const { return m_mode; } // the last value read or written
    // Starts the host unless it runs; false when it already ran. Raises
    // ELauncherError when the process cannot be created. Waits until the
    // host is ready for input, at most HostStartWaitMs (not when it ends).
    bool StartHost();
    static constexpr int HostStartWaitMs = 30000;
    // True once the host holds its single-instance lock; false when the
    // process pid ended first or the time ran out.
    static bool waitForHost(qint64 pid, int timeoutMs);
    bool RunDownloadStep(bool ask);
    bool RunUpdateStep(bool ask);
    void DeleteProductKey();
    QString InstallationFolder() const { return m_installationFolder; }
    int HostStarts() const { return m_hostStarts; } // processes created by this object

    // Loads the library, calls the entry once, frees the library (also when
    // the call raises); nothing when the library or the entry is missing.
    // The library's code stays mapped until the process ends (RTLD_NODELETE),
    // so that what the engine left with the application can be destroyed.
    std::optional<int> CallEngine(const QString &file, const char *entry);
    // Puts a new download engine ("$$$") in place, keeping the previous one
    // as ".bak"; a failed rename puts the previous engine back. False (with
    // the reason in *error) when the new engine could not be put in place.
    bool SwapDownloadEngine(QString *error);
    // The rename the swap uses (a test makes one fail); true on success,
    // else the system's text in *error.
    using RenameFunction = std::function<bool(const QString &from, const QString &to, QString *error)>;
    void SetRenameFunction(RenameFunction rename) { m_rename = std::move(rename); }
    // A swapped-in engine runs in a fresh process: the launcher runs again
    // with the same command line and EngineSwappedVariable set (a library
    // once loaded stays in a process, so a reload here would call the old
    // engine). The default replaces this process (exec) and returns only
    // when that failed, with the system's text in *error; a test runs a new
    // TLauncher instead.
    using RestartFunction = std::function<bool(const QStringList &commandLine, QString *error)>;
    void SetRestartFunction(RestartFunction restart) { m_restart = std::move(restart); }
    // True in the run after a swap: no second swap in this start.
    bool AfterEngineSwap() const { return m_afterSwap; }
    // The download engine did not load or answer and a kept copy exists: the
    // failed engine is put aside as DownloadEngineRejectedFile and the kept
    // one goes back in place. False (reason in *error) when nothing was kept.
    bool RestoreDownloadEngine(QString *error);

    // A step repeats at most this often in one run (a faulty engine that
    // keeps answering "replaced" cannot keep the launcher busy for ever).
    static constexpr int MaxRepeats = 16;

private:
    QString path(const QString &file) const;

    QStringList m_commandLine;
    QString m_programDir;
    ILauncherUi &m_ui;
    TSystemInfo m_system;
    QString m_installationFolder;
    int m_mode = 0;
    int m_hostStarts = 0;
    RenameFunction m_rename;
    RestartFunction m_restart;
    bool m_afterSwap = false;
    QByteArray m_lastLoadError; // why CallEngine found no engine
};

// GetToken: from a 1-based position (0 counts as the start), skips count
// tokens separated by delimiter and answers the last one, trimmed of blanks
// and control characters; empty when the text runs out. pos moves past the
// token and its delimiter.
QString GetToken(const QString &text, QChar delimiter, int count, int &pos);

} // namespace zb::updater

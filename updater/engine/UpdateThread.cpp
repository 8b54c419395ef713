/*
 * Carries one update of an installation through from start to end and undoes it when it fails.
 * Execute works out the folders and hands over to RunUpdate, which picks a path by the stored
 * loader mode: a fresh run that builds task lists and unpacks packages, a resumed run that reads
 * the stored lists, or a completion or rollback that was cut off. Changes go through the objects
 * in Services, which share one transaction log and one backup store, while the history notes each
 * phase before and after it happens. The order of those notes lets a later process continue where
 * a killed one stopped.
 */
#include "updater/engine/UpdateThread.h"

#include "updater/engine/EngineRoutines.h"
#include "updater/common/ProgramFiles.h"
#include "updater/common/UpdateNotice.h"
#include "updater/service/CrashPoint.h"
#include "updater/service/UBackupUnit.h"
#include "updater/service/UCommonUnit.h"
#include "updater/service/UDebugLogUnit.h"
#include "updater/service/UDialogUnit.h"
#include "updater/service/UFileUnit.h"
#include "updater/service/UHistoryUnit.h"
#include "updater/service/UInnoUnit.h"
#include "updater/service/UMacroUnit.h"
#include "updater/service/URegistryUnit.h"
#include "updater/service/UTransactionLogUnit.h"
#include "updater/service/ServiceFiles.h"
#include "updater/service/UpdateError.h"

#include "platform/com/ComModule.h"
#include "platform/core/CorePath.h"
#include "platform/registry/Registry.h"
#include "updater/service/UpdateArea.h"
#include "platform/text/ProfileFile.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <QtCore/QtEndian>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace zb::updater {

namespace {

const QString kStrovin = QStringLiteral("Strovin");
const QString kCoreKey = QStringLiteral("Software\\Zembra\\Core");
const QString kLoaderMode = QStringLiteral("LoaderMode");
// Only the presence of these two values matters; they are written as empty strings. One says that
// an update has reached its completion, the other that a rollback has, so a mode 3 run that finds
// one goes straight to that last stage.
const QString kFinishUpdateState = QStringLiteral("StrovinFinishUpdateState");
const QString kFinishRollbackState = QStringLiteral("StrovinFinishRollbackState");
const QString kSupport = QStringLiteral("Please contact Zembra support at ") + SupportAddress + QStringLiteral(".");

const QString kUndoNextStart =
    QStringLiteral("Zembra will undo this update as far as it can when it starts next time.");

// Packages unpacked at once.
constexpr size_t kUnpackThreads = 4;

// Message-box styles of the engine's own boxes.
constexpr qint32 MB_OK = 0, MB_YESNO = 4, MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30,
                 MB_ICONINFORMATION = 0x40;

// The thread whose Execute is under way, or null. It is cleared by compare-exchange, at the end of
// Execute and in the destructor, so that an object which is not the current one cannot wipe out
// another's entry.
std::atomic<TUpdateThread *> g_running{nullptr};

zb::platform::RegKey coreKey()
{
    return zb::platform::RegistryStore::instance()->openKey(zb::platform::RegRoot::CurrentUser, kCoreKey, true);
}

// Cancelling travels as an ordinary update error whose message is this text. HandleError
// recognises it by comparing messages, so the throwing and the testing side must both use this
// function to get the same braces and letter case.
QString cancelMarkerText()
{
    return CancelMarkerID.toString(QUuid::WithBraces).toUpper();
}

// Shares the number -1 with fatal errors in the update's records, so HandleError has to test the
// message before it looks at the number.
[[noreturn]] void raiseCancel()
{
    RaiseUpdateError(cancelMarkerText(), -1);
}

QString errorLine(const QString &message, qint32 hr)
{
    return QStringLiteral("Error: '%1' (Error code: %2).").arg(message).arg(hr);
}

// The update service's errors that mean "a file is in use" or "restart the
// computer" (the Linux numbers of a busy file or program, and the engine's -4).
bool needsRestart(int number)
{
    return number == EBUSY || number == ETXTBSY || number == -4;
}

} // namespace

// Maps action k of n onto the stretch 30 to 80 of the progress bar, with halves rounded to the
// even number. For k=1, n=4 the quotient is 50/4 = 12 remainder 2, an exact half, and the even 12
// stays, giving 42; for k=3 it is 37 remainder 2, and the odd 37 goes up to 38, giving 68. The
// last action gives 80, below the 85 shown for registering.
int UpdatingPosition(int k, int n)
{
    // An empty list has no fraction to show, and the division below needs n above zero.
    if (n <= 0)
        return 30;
    const qint64 num = qint64(k) * 50;
    qint64 q = num / n;
    const qint64 twice = 2 * (num % n);
    if (twice > n || (twice == n && (q & 1)))
        ++q;
    return int(30 + q);
}

void WriteRevision(qint32 revision, const QString &name)
{
    const auto key = coreKey();
    const QString kRevision = QStringLiteral("revision"), kName = QStringLiteral("revision_name"),
                  kOld = QStringLiteral("old_revision");
    // A completion that was cut off after the revision was written comes here again. Only the name
    // is rewritten then; going further would append the new revision to the list of replaced ones.
    if (key.valueExists(kRevision) && qint32(key.readDword(kRevision)) == revision) {
        key.writeString(kName, name);
        crashPoint("engine.registry");
        return;
    }
    qint32 old = 0;
    if (key.valueExists(kRevision))
        old = qint32(key.readDword(kRevision));
    // The list of replaced revisions first: a process killed before "revision"
    // changes then finds the new list and the old revision, and the next run
    // must not append the old one again.
    QString list = key.readString(kOld);
    // Going from 7 to 8 with "5,6" stored gives "5,6,7". If the process dies before "revision"
    // changes, the next run again finds 7 installed, sees 7 as the last item and leaves the list
    // as it is. With no revision stored the old one counts as 0, so the list starts with "0".
    const QString item = QString::number(old);
    const QStringList items = list.split(u',', Qt::SkipEmptyParts);
    if (items.isEmpty() || items.last() != item)
        list = list.isEmpty() ? item : list + u',' + item;
    key.writeString(kOld, list);
    crashPoint("engine.registry");
    key.writeString(kName, name);
    crashPoint("engine.registry");
    // Written last, because the test at the top takes a matching revision as proof that the list
    // has been extended already.
    key.writeDword(kRevision, quint32(revision));
    crashPoint("engine.registry");
}

// ---- Service objects ------------------------------------------------------------

namespace {

// Hands a log record of the engine's own class to RollbackStep.
class EngineUndo final : public IUCanRollback
{
public:
    explicit EngineUndo(std::function<void(qint32)> run) : m_run(std::move(run)) {}
    // The code is the step number that DoUpdateList or DoCopyRun stored with the record; the
    // second argument is not used.
    void Rollback(qint32 code, const QUuid &) override { m_run(code); }

private:
    std::function<void(qint32)> m_run;
};

// Wraps a member of Services in a shared_ptr whose deleter does nothing, because the member
// belongs to Services and must not be freed through the pointer. The pointer is good only as long
// as that Services object lives.
template<typename T>
std::shared_ptr<IUCanRollback> borrowed(T &object)
{
    return std::shared_ptr<IUCanRollback>(&object, [](IUCanRollback *) {});
}

} // namespace

// Members are built in the order of their declaration: backup is given the address of log, and
// file, com and registry are given both, so log and backup must stay ahead of them. Destruction
// runs backwards, so the users go before what they use. The factory handed to log names members
// built later and must not be called until the constructor has finished.
struct TUpdateThread::Services
{
    Services(const QString &service, const QString &install, std::function<void(qint32)> undoStep)
        : log(service,
              [this](const QUuid &c) -> std::shared_ptr<IUCanRollback> {
                  // The engine's own records lead back to RollbackStep, which runs the restore
                  // commands of a step; records of the other classes go to the matching service
                  // object.
                  if (c == CLASS_UMain)
                      return engineUndo;
                  if (c == CLASS_UFile)
                      return borrowed(file);
                  if (c == CLASS_URegistry)
                      return borrowed(registry);
                  if (c == CLASS_UCom)
                      return borrowed(com);
                  if (c == CLASS_UBackup)
                      return borrowed(backup);
                  if (c == Kalumet_TLB::CLASS_UCanRollback)
                      return std::make_shared<TUCanRollback>();
                  return nullptr;
              }),
          backup(service, &log), history(service), macro(service), file(backup, log), com(backup, log),
          registry(backup, log), garbage(service, install), inno(service, GetUninstallDir()),
          engineUndo(std::make_shared<EngineUndo>(std::move(undoStep)))
    {
        dialog.setDebugLog(&debug);
        log.setDebugLog(&debug);
        backup.setDebugLog(&debug);
        history.setDebugLog(&debug);
        macro.setDebugLog(&debug);
        file.setDebugLog(&debug);
        com.setDebugLog(&debug);
        registry.setDebugLog(&debug);
        garbage.setDebugLog(&debug);
        inno.setDebugLog(&debug);
        // The Retry routines write to this log and ask through this dialog.
        setServiceRoutes({[this](qint32 id, const QString &Name, const QString &Action, const QString &Text) {
                              debug.Put(id, Name, Action, Text);
                          },
                          [this](const QString &Text, const QString &Caption, qint32 MsgType) {
                              return dialog.ShowMsgBox(Text, Caption, MsgType);
                          }});
    }
    // The routes hold lambdas that capture this object, so they must be gone before its members
    // are.
    ~Services() { setServiceRoutes({}); }

    // Declared first, so that it is built before and destroyed after the services that are given
    // its address.
    TUDebugLog debug;
    TUDialog dialog;
    TUTransactionLog log;
    TUBackup backup;
    TUHistory history;
    TUMacro macro;
    TUFile file;
    TUCom com;
    TURegistry registry;
    TUGarbage garbage;
    TUInno inno;
    std::shared_ptr<IUCanRollback> engineUndo;
};

// ---- The thread -----------------------------------------------------------------

TUpdateThread::TUpdateThread(Hooks hooks) : m_hooks(std::move(hooks)) {}

TUpdateThread::~TUpdateThread()
{
    TUpdateThread *self = this;
    g_running.compare_exchange_strong(self, nullptr);
}

TUpdateThread *TUpdateThread::running()
{
    return g_running.load();
}

// Hands out a copy made under the lock, so the caller does not read a text while the update thread
// is writing it.
TProgressRec TUpdateThread::Progress() const
{
    std::lock_guard lock(m_progressLock);
    return m_progress;
}

// The setters call this after their lock is released, so a hook may call Progress() without
// meeting a lock that its own thread still holds.
void TUpdateThread::changed()
{
    if (m_hooks.progressChanged)
        m_hooks.progressChanged();
}

void TUpdateThread::setStep(const QString &text, int position)
{
    {
        std::lock_guard lock(m_progressLock);
        m_progress.StepText = text;
        m_progress.Position = qBound(0, position, 100);
    }
    changed();
}

void TUpdateThread::setMessage(const QString &text)
{
    {
        std::lock_guard lock(m_progressLock);
        m_progress.MsgText = text;
    }
    changed();
}

void TUpdateThread::setCancel(bool enabled, const QString &caption)
{
    {
        std::lock_guard lock(m_progressLock);
        m_progress.CancelEnabled = enabled;
        m_progress.CancelCaption = caption;
    }
    changed();
}

void TUpdateThread::setAnimation(bool active, bool visible)
{
    {
        std::lock_guard lock(m_progressLock);
        m_progress.AnimateActive = active;
        m_progress.AnimateVisible = visible;
    }
    changed();
}

// Works without the service objects, which is why the paths that have dropped them, or have not
// made them yet, use it. The hook is preferred to the general dialog policy.
int TUpdateThread::showDirect(const QString &text, const QString &caption, qint32 style)
{
    if (m_hooks.messageBox)
        return m_hooks.messageBox(text, caption, style);
    return dialogPolicy().MessageBox(text, caption, style);
}

int TUpdateThread::showService(const QString &text, const QString &caption, qint32 style)
{
    if (m_svc)
        return m_svc->dialog.ShowMsgBox(text, caption, style);
    return showDirect(text, caption, style);
}

// ---- Registry values --------------------------------------------------------------

int TUpdateThread::LoaderMode() const
{
    // The value may be a Dword or a Binary of at least four bytes, read as little-endian: 03 00 00
    // 00 gives 3. A missing value, a shorter one or another type counts as mode 0.
    const auto raw = coreKey().rawValue(kLoaderMode);
    if (!raw)
        return 0;
    if (raw->type == zb::platform::RegType::Dword || raw->type == zb::platform::RegType::Binary) {
        if (raw->bytes.size() < 4)
            return 0;
        return int(qFromLittleEndian<quint32>(raw->bytes.constData()));
    }
    return 0;
}

void TUpdateThread::SetLoaderMode(int mode)
{
    const auto key = coreKey();
    const auto raw = key.rawValue(kLoaderMode);
    if (raw && raw->type == zb::platform::RegType::Binary && raw->bytes.size() >= 4) {
        // Written with the type and size it already has.
        QByteArray data = raw->bytes;
        // Only the first four bytes are replaced, so a longer binary value keeps its tail and its
        // length.
        qToLittleEndian<quint32>(quint32(mode), data.data());
        key.writeBinary(kLoaderMode, data);
    } else {
        key.writeDword(kLoaderMode, quint32(mode));
    }
    crashPoint("engine.registry");
}

bool TUpdateThread::StateValueExists(const QString &name) const
{
    return coreKey().valueExists(name);
}

void TUpdateThread::WriteStateValue(const QString &name)
{
    coreKey().writeString(name, QString());
    crashPoint("engine.registry");
}

void TUpdateThread::DeleteStateValues()
{
    const auto key = coreKey();
    for (const QString &name : {kFinishUpdateState, kFinishRollbackState}) {
        if (key.deleteValue(name))
            crashPoint("engine.registry");
    }
}

// ---- History helpers ------------------------------------------------------------

bool TUpdateThread::historyHas(const QUuid &group)
{
    qint32 code = 0;
    QUuid data;
    bool none = false;
    m_svc->history.Get(group, code, data, none);
    return !none;
}

// Notes that a phase was reached. The code 0 and the group's own id are fillers: historyHas looks
// only at whether the entry exists.
void TUpdateThread::record(const QUuid &group)
{
    m_svc->history.Put(group, 0, group);
}

// Tells whether the previous run left the restart flag, and uses the answer up: a flag of 1 is set
// back to 0, so a second call returns false. DoUpdates speaks of an interruption only when this is
// false. A missing entry counts as not restarted.
bool TUpdateThread::HasRestarted()
{
    LoggedCall call(&m_svc->debug, kStrovin, QStringLiteral("HasRestarted"));
    qint32 code = 0;
    QUuid data;
    bool none = false;
    m_svc->history.Get(RestartFlagGroupID, code, data, none);
    const bool restarted = !none && code == 1;
    if (restarted)
        SetRestartFlag(0);
    call.end(QStringLiteral("HasRestarted ") + boolText(restarted));
    return restarted;
}

void TUpdateThread::SetRestartFlag(qint32 flag)
{
    m_svc->history.Put(RestartFlagGroupID, flag, RestartFlagGroupID);
}

// Keeps both holders of the phase name in step, the engine's own macro values and the macro
// service.
void TUpdateThread::SetPhase(const QString &name)
{
    m_macros.cur_phase = name;
    m_svc->macro.SetMacro(QStringLiteral("{cur_phase}"), name, false);
}

// ---- Execute and RunUpdate ------------------------------------------------------

void TUpdateThread::Execute()
{
    // The worst result comes first, so a path that returns without setting one, such as a resume
    // without task lists, is reported as critical.
    m_result = ResultCritical;
    g_running.store(this);
    try {
        const QString core = zb::platform::RegistryStore::instance()
                                 ->openKey(zb::platform::RegRoot::CurrentUser, kCoreKey)
                                 .readString(QString());
        if (core.isEmpty())
            RaiseUpdateError(QStringLiteral("The installation folder is not known."), -1);
        m_macros.app = QDir::cleanPath(core);
        m_updatesDir = m_macros.app + QStringLiteral("/Updates");
        QDir().mkpath(m_updatesDir + QStringLiteral("/Log"));
        m_macros.upd = m_updatesDir + QStringLiteral("/Strovin");
        m_macros.sys = QStringLiteral("/usr/lib");
        m_macros.tmp = QDir::cleanPath(QDir::tempPath());
        m_listFile = m_updatesDir + QStringLiteral("/update.lst");
        m_list = std::make_unique<zb::platform::ProfileFile>();
        // A list past the bound is not read at all: FreshUpdate refuses it.
        m_listTooLarge = QFileInfo(m_listFile).size() > MaxUpdateListBytes;
        if (!m_listTooLarge)
            m_list->Load(m_listFile);
        m_loaderMode = LoaderMode();
        RunUpdate();
    } catch (const std::exception &e) {
        // Reached by failures outside RunUpdate's own handlers, such as those of the setup above
        // or of a completion or rollback that RunUpdate resumes directly, without a try block
        // around it.
        const auto *u = dynamic_cast<const EUpdateError *>(&e);
        const QString message = u ? u->message() : QString::fromLocal8Bit(e.what());
        showDirect(QStringLiteral("Error in the update progress.\r\n\r\n") + errorLine(message, u ? u->hresult() : 0)
                       + QStringLiteral("\r\n\r\n") + kSupport,
                   QStringLiteral("Error"), MB_ICONERROR);
        m_result = ResultCritical;
    }
    // Reached after success and failure alike. Destroying the services also removes the routes of
    // the Retry routines, so nothing after that may rely on them.
    SetActiveUpdateArea(nullptr);
    m_running = false;
    m_lists = {};
    m_packages.clear();
    m_list.reset();
    m_svc.reset();
    TUpdateThread *self = this;
    g_running.compare_exchange_strong(self, nullptr);
}

// Callers that hold service objects drop them first, since the history, the log and the backups
// live in the service folder deleted here.
void TUpdateThread::DeleteWorkFolders()
{
    DeleteDirTree(m_macros.upd, true);
    crashPoint("engine.garbage");
    DeleteDirTree(m_updatesDir + QStringLiteral("/Kalumet"), true);
    crashPoint("engine.garbage");
    resetServiceDirs();
}

void TUpdateThread::RunUpdate()
{
    // The host has to be gone before any path touches files, a completion or a rollback included.
    // If it survives, nothing else is done, and the stored mode stays as it is for the next
    // launch.
    if (CloseRunningHost()) {
        showDirect(QStringLiteral("To start updating, you have to restart your computer. Click 'OK' to restart."),
                   QStringLiteral("Confirmation"), MB_ICONINFORMATION);
        RestartComputer();
        return;
    }
    setStep(QStringLiteral("Starting..."), 0);
    if (m_loaderMode == FailedUpdateMode) {
        // Needs the journal and the backups, not the list.
        UndoFailedUpdate();
        return;
    }
    if (!QFileInfo(m_listFile).isFile()) {
        // A completion that was cut off after it deleted the list (it
        // removed the service folder before) has nothing left to do but
        // its last two steps.
        const bool completing = m_loaderMode == 3
                                && (StateValueExists(kFinishUpdateState)
                                    || !QFileInfo::exists(m_updatesDir + QStringLiteral("/Kalumet")));
        if (!completing)
            showDirect(QStringLiteral("File update.lst not found. There is nothing to update."),
                       QStringLiteral("Information"), MB_ICONINFORMATION);
        // Modes 2 and 3 would send the next start back here, so they are reset to 0 below; another
        // mode is left as found. The result is ResultDone whether the message was shown or not.
        DeleteWorkFolders();
        if (m_loaderMode == 2 || m_loaderMode == 3)
            SetLoaderMode(0);
        DeleteStateValues();
        m_result = ResultDone;
        return;
    }
    makeServices();

    // The two state values win over an ordinary resume, because by then Garbage may already have
    // deleted the history and the task lists that a resume needs.
    if (m_loaderMode == 3 && StateValueExists(kFinishUpdateState)) {
        showDirect(QStringLiteral("Zembra encountered an error finishing the update. Press 'Ok' to install this update."),
                   QStringLiteral("Information"), MB_ICONINFORMATION);
        FinishUpdate();
    } else if (m_loaderMode == 3 && StateValueExists(kFinishRollbackState)) {
        showDirect(QStringLiteral("Zembra encountered an error cancelling the update. Press 'Ok' to finally cancel "
                                  "this update."),
                   QStringLiteral("Information"), MB_ICONINFORMATION);
        FinishRollBack();
    } else if (m_loaderMode == 2) {
        try {
            FreshUpdate();
        } catch (const std::exception &e) {
            HandleError(e, true);
        }
    } else if (m_loaderMode == 3) {
        try {
            ResumeUpdate();
        } catch (const std::exception &e) {
            HandleError(e, false);
        }
    } else {
        showService(QStringLiteral("Cannot update Zembra.\r\n") + kSupport, QStringLiteral("Error"), MB_ICONERROR);
    }
}

void TUpdateThread::makeServices()
{
    m_running = true;
    // A Cancel left over from an earlier run must not stop this one.
    m_cancel = false;
    resetServiceDirs();
    m_svc.reset(); // its routes go before the new object's are set
    // The log calls back here for the engine's records. With a hook the step is handed out,
    // without one it runs on this object directly.
    m_svc = std::make_unique<Services>(GetServiceDir(), m_macros.app, [this](qint32 step) {
        if (m_hooks.rollbackStep)
            m_hooks.rollbackStep(step);
        else
            RollbackStep(step);
    });
}

// Chooses how a failure while undoing is treated. In an ordinary rollback the exception goes on to
// the caller and stops the work; when a failed update is being undone it is noted, and the next
// piece still gets its turn. That is why the rollback loops wrap each module separately instead of
// the loop as a whole.
template<typename F>
void TUpdateThread::undoing(const QString &what, F &&run)
{
    if (!m_undoingFailed) {
        run();
        return;
    }
    try {
        run();
    } catch (const std::exception &e) {
        noteNotUndone(what, e);
    }
}

// An empty "what" leaves the message without a prefix. The lines gather in m_notUndone, and
// FinishRollBack shows them in place of its success message.
void TUpdateThread::noteNotUndone(const QString &what, const std::exception &failure)
{
    const auto *u = dynamic_cast<const EUpdateError *>(&failure);
    const QString message = u ? u->message() : QString::fromLocal8Bit(failure.what());
    const QString line = what.isEmpty() ? message : what + QStringLiteral(": ") + message;
    PutDebugLine(nextCallId(), kStrovin, QStringLiteral("NotUndone"), line);
    m_notUndone << line;
}

// Goes one of three ways by what the records say. An update whose completion had begun is
// completed, one with a known state is rolled back with failures noted instead of thrown, and
// anything else only gets the final cleaning. What still escapes, such as an unreadable history,
// ends in the handler below, which gives up on the rest and sets mode 4.
void TUpdateThread::UndoFailedUpdate()
{
    PutDebugLine(nextCallId(), kStrovin, QStringLiteral("Begin"), QStringLiteral("WorkMode=5"));
    m_undoingFailed = true;
    m_notUndone.clear();
    try {
        makeServices();
        if (StateValueExists(kFinishUpdateState)) {
            // Every change was in place; only the completion had failed.
            if (QFileInfo(m_listFile).isFile()) {
                FinishUpdate();
            } else {
                m_svc.reset();
                DeleteWorkFolders();
                DeleteStateValues();
                SetLoaderMode(0);
                m_result = ResultDone;
            }
            return;
        }
        qint32 code = 0;
        QUuid data;
        bool none = true;
        m_svc->history.Get(UpdateStateGroupID, code, data, none);
        // A rollback that had already reached its completion has nothing left to undo and may have
        // lost its history, so it goes to FinishRollBack below.
        if (!none && !StateValueExists(kFinishRollbackState)) {
            for (const auto &[name, value] : {std::pair{QStringLiteral("{sys}"), m_macros.sys},
                                              std::pair{QStringLiteral("{app}"), m_macros.app},
                                              std::pair{QStringLiteral("{tmp}"), m_macros.tmp},
                                              std::pair{QStringLiteral("{upd}"), m_macros.upd}})
                m_svc->macro.SetMacro(name, value, false);
            // If the lists cannot be read, the later parts find them empty: the modules and the
            // restore commands are passed over, while the log's other records can still be undone.
            undoing(QStringLiteral("The list of update tasks"), [&] {
                qint32 c = 0;
                QUuid lists;
                bool noLists = false;
                m_svc->history.Get(TaskListsGroupID, c, lists, noLists);
                if (!noLists)
                    m_lists = DataToTaskLists(m_svc->backup.RestoreData(lists), &m_svc->debug);
            });
            m_svc->history.Put(UpdateStateGroupID, 2, UpdateStateGroupID);
            SetPhase(QStringLiteral("restore"));
            useUpdateArea();
            setAnimation(true, true);
            DoRollback();
            setAnimation(false, Progress().AnimateVisible);
            return;
        }
        FinishRollBack();
    } catch (const std::exception &e) {
        // The update's own records cannot be read: nothing more can be
        // undone. They are kept aside for a look, and the host starts as
        // the installation is now.
        noteNotUndone(QStringLiteral("The records of the update"), e);
        m_svc.reset();
        const QString service = m_updatesDir + QStringLiteral("/Kalumet");
        const QString aside = m_updatesDir + QStringLiteral("/Kalumet.failed");
        // The folder of an earlier failure is deleted first, because QDir::rename does not replace
        // an existing target.
        if (QFileInfo::exists(service)) {
            DeleteDirTree(aside, true);
            QDir().rename(service, aside);
        }
        DeleteDirTree(m_macros.upd, true);
        resetServiceDirs();
        SetLoaderMode(4);
        DeleteStateValues();
        m_result = ResultRolledBack;
        reportNotUndone();
    }
}

QStringList TUpdateThread::protectedPaths() const
{
    // The list, packages, journal and backups live in the update folder; the
    // registry store (and its side files) holds the history of the update.
    return {m_updatesDir, m_macros.app + QStringLiteral("/registry.db*"),
            zb::platform::corePath() + QStringLiteral("/registry.db*")};
}

QStringList TUpdateThread::keptPaths() const
{
    static const int anchor = 0;
    // The address of the local static tells which module file holds this code. That file may lie
    // in a folder other than the installation's, and then the start and update files are kept in
    // both folders.
    const QString module = zb::com::modulePathOf(&anchor);
    QStringList folders{m_macros.app};
    if (!module.isEmpty() && QFileInfo(module).absolutePath() != m_macros.app)
        folders << QFileInfo(module).absolutePath();
    QStringList kept;
    for (const QString &folder : std::as_const(folders))
        for (const QString &file : StartAndUpdateFiles())
            kept << folder + u'/' + file;
    return kept;
}

// Publishes the same limits that BuildAndStoreTaskLists checked the actions against, now for the
// time when they run. It has to come before DoUpdates or DoRollback, and Execute takes it away at
// the end.
void TUpdateThread::useUpdateArea()
{
    SetActiveUpdateArea(std::make_shared<TUpdateArea>(m_macros.app, protectedPaths(), keptPaths()));
}

void TUpdateThread::CheckUpdateList()
{
    if (m_listTooLarge)
        throw EUpdateError(QStringLiteral("The update list is larger than 16 MiB."), EFBIG);
    // Only a newer, well-formed revision is applied: digits, 1 to 2^31-1,
    // above the installed one.
    const QString text =
        m_list->ReadString(QStringLiteral("revision.cfg"), QStringLiteral("revision"), QString()).trimmed();
    // At most ten digits, so the conversion to 64 bits cannot overflow. "2147483648" passes this
    // test and is refused by the range check below; "+13", "1.3" and an empty text become -1 and
    // are refused there too.
    bool wellFormed = !text.isEmpty() && text.size() <= 10;
    for (QChar c : text)
        wellFormed = wellFormed && c >= u'0' && c <= u'9';
    const qint64 revision = wellFormed ? text.toLongLong() : -1;
    const auto key = coreKey();
    // A missing value counts as revision 0. An equal revision is refused as well as an older one:
    // with 12 installed, 13 is the first that is accepted.
    const qint64 installed = key.valueExists(QStringLiteral("revision"))
                                 ? qint64(qint32(key.readDword(QStringLiteral("revision"))))
                                 : 0;
    if (revision < 1 || revision > 0x7FFFFFFFLL || revision <= installed)
        throw EUpdateError(QStringLiteral("The update list's revision \"%1\" is not a revision newer than the "
                                          "installed revision %2.")
                               .arg(text.left(40))
                               .arg(installed),
                           EINVAL);
}

void TUpdateThread::FreshUpdate()
{
    // Everything up to SetLoaderMode(3) only prepares: the lists are stored and the packages are
    // unpacked into the work folder. A failure until then lets HandleError simply delete these
    // traces; once mode 3 is stored, a failure has to be resumed or rolled back.
    setAnimation(true, true);
    setStep(QStringLiteral("Preparing to update..."), 5);
    CheckUpdateList();
    {
        LoggedCall call(&m_svc->debug, kStrovin, QStringLiteral("ParseUpdateList"));
        m_packages = ParseUpdateList(*m_list, CurrentSystem(), &m_info);
        call.end(QStringLiteral("ParseUpdateList"));
    }
    BuildAndStoreTaskLists();
    setStep(QStringLiteral("Copying files required for update..."), 20);
    ExtractAllFiles();
    m_svc->history.Put(UpdateStateGroupID, 1, UpdateStateGroupID);
    // Set in advance, so that DoUpdates below does not take this first pass for an interrupted
    // one.
    SetRestartFlag(1);
    // Values left from an earlier update would make a mode 3 run skip to a completion, so they go
    // before the mode changes.
    DeleteStateValues();
    SetLoaderMode(3);
    m_loaderMode = 3;
    useUpdateArea();
    DoUpdates();
    // FinishUpdate and FinishRollBack hide the animation; passing the current visibility back
    // stops the motion without showing it again.
    setAnimation(false, Progress().AnimateVisible);
}

void TUpdateThread::ResumeUpdate()
{
    PutDebugLine(nextCallId(), kStrovin, QStringLiteral("Begin"), QStringLiteral("WorkMode=3"));
    qint32 code = 0;
    QUuid data;
    bool none = false;
    m_svc->history.Get(TaskListsGroupID, code, data, none);
    if (none) {
        showService(QStringLiteral("The list of update tasks is not available.\r\n\r\n") + kSupport,
                    QStringLiteral("Error"), MB_ICONERROR);
        return;
    }
    // The stored lists are used instead of parsing the list file again, because the action index
    // and the step numbers in the history refer to exactly these lists.
    m_lists = DataToTaskLists(m_svc->backup.RestoreData(data), &m_svc->debug);
    setAnimation(true, true);
    useUpdateArea();
    DoUpdates();
    setAnimation(false, Progress().AnimateVisible);
}

void TUpdateThread::HandleError(const std::exception &e, bool freshPath)
{
    m_result = ResultCritical;
    const auto *u = dynamic_cast<const EUpdateError *>(&e);
    const QString message = u ? u->message() : QString::fromLocal8Bit(e.what());
    const qint32 hr = u ? u->hresult() : 0;
    const int number = u ? ErrorNumberFromHResult(hr) : 0;
    PutDebugLine(nextCallId(), kStrovin, QStringLiteral("Exception"), QString::number(hr) + u' ' + message);
    // Nothing is undone here and the loader mode stays, so after a cancelled update the next run
    // in mode 3 asks whether to continue or roll back.
    if (message == cancelMarkerText()) {
        m_result = ResultCancelled;
        return;
    }
    if (u && needsRestart(number)) {
        showService(QStringLiteral("To continue updating, you have to restart your computer. Click 'OK' to restart."),
                    QStringLiteral("Confirmation"), MB_ICONINFORMATION);
        // With the flag set, the next run goes on without asking about an interruption.
        SetRestartFlag(1);
        RestartComputer();
        return;
    }
    // The mode is read from the registry, not from m_loaderMode, since FreshUpdate stores 3 there
    // before it makes the first change to the installation.
    if (freshPath && LoaderMode() != 3) {
        // Nothing of the installation has changed yet: the traces go and the
        // launcher starts the program as it was. The user learns why once,
        // and the message log keeps it.
        m_svc.reset();
        DeleteWorkFolders();
        const QString text = QStringLiteral("Error in the update progress.\r\n\r\n") + errorLine(message, hr)
                             + QStringLiteral("\r\n\r\n") + kSupport;
        WriteMessageLog(m_macros.app, text);
        showDirect(text, QStringLiteral("Error"), MB_ICONERROR);
        m_result = ResultRolledBack;
        return;
    }
    // Stands for errors such as a recorded action number outside the list. No rollback is started
    // in this run; the user is told that the next start will undo the update.
    if (u && number == -1) {
        showDirect(QStringLiteral("Fatal error in processing the log file.\r\n\r\n") + errorLine(message, hr)
                       + QStringLiteral("\r\n\r\n") + kUndoNextStart + QStringLiteral("\r\n\r\n") + kSupport,
                   QStringLiteral("Error"), MB_ICONERROR);
        return;
    }
    if (freshPath) {
        showService(QStringLiteral("Error in the update progress.\r\n\r\n") + errorLine(message, hr)
                        + QStringLiteral("\r\nZembra will rollback to the previous state."),
                    QStringLiteral("Error"), MB_ICONERROR);
        SetRestartFlag(1);
        // Unless a completion had already begun, state 2 makes the nested run below roll back, and
        // the restart flag keeps it from reporting an interrupted rollback. That run goes through
        // ResumeUpdate, whose errors come here with freshPath false, so the nesting goes one level
        // deep only.
        m_svc->history.Put(UpdateStateGroupID, 2, UpdateStateGroupID);
        m_loaderMode = 3;
        RunUpdate();
        return;
    }
    // The launcher keeps this in start mode 5; the next start undoes the
    // update as far as it can and starts the host.
    showService(QStringLiteral("Error in the update progress.\r\n\r\n") + errorLine(message, hr)
                    + QStringLiteral("\r\n\r\n") + kUndoNextStart + QStringLiteral("\r\n\r\n") + kSupport,
                QStringLiteral("Error"), MB_ICONERROR);
}

// ---- CloseRunningHost -------------------------------------------------------------

namespace {

// Processes whose program is the installation's host.
QList<pid_t> hostProcesses(const QString &host)
{
    QList<pid_t> found;
    const QString target = QFileInfo(host).canonicalFilePath();
    // An empty target would equal the empty path of a process whose exe link cannot be resolved,
    // and the caller would then send signals to it.
    if (target.isEmpty())
        return found;
    const auto entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const pid_t pid = entry.toInt(&ok);
        // Entries that are not numbers are not processes, and this process must not signal itself.
        if (!ok || pid == ::getpid())
            continue;
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == target)
            found << pid;
    }
    return found;
}

} // namespace

// Returns true when the host could not be stopped. The first two attempts ask with SIGTERM, wait
// up to five seconds and kill what is left; the third only looks again. The waiting is thus
// bounded by two rounds of five seconds.
bool TUpdateThread::CloseRunningHost()
{
    const QString host = m_macros.app + QStringLiteral("/zembrakrnl");
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const QList<pid_t> pids = hostProcesses(host);
        if (pids.isEmpty())
            return false;
        if (attempt == 3)
            return true;
        for (pid_t pid : pids)
            ::kill(pid, SIGTERM);
        QElapsedTimer timer;
        timer.start();
        while (!hostProcesses(host).isEmpty() && timer.elapsed() < 5000)
            QThread::msleep(50);
        // The processes are looked up afresh, since some may have ended or started during the
        // wait.
        for (pid_t pid : hostProcesses(host))
            ::kill(pid, SIGKILL);
    }
    return true;
}

// ---- DoUpdates and the rollback ---------------------------------------------------

void TUpdateThread::DoUpdates()
{
    // Runs or continues the phases by the state in the history: 1 means update, 2 means rollback,
    // and no state means that there is nothing to do. Each phase writes its "started" note before
    // its first change and its "done" note after its last. A resumed run skips what is done, and
    // DoRollback undoes what was started, so neither note may move across the work.
    LoggedCall call(&m_svc->debug, kStrovin, QStringLiteral("DoUpdates"));
    for (const auto &[name, value] : {std::pair{QStringLiteral("{sys}"), m_macros.sys},
                                      std::pair{QStringLiteral("{app}"), m_macros.app},
                                      std::pair{QStringLiteral("{tmp}"), m_macros.tmp},
                                      std::pair{QStringLiteral("{upd}"), m_macros.upd}})
        m_svc->macro.SetMacro(name, value, false);
    qint32 code = 0;
    QUuid data;
    bool none = false;
    m_svc->history.Get(UpdateStateGroupID, code, data, none);
    if (none) {
        call.end(QStringLiteral("DoUpdates"));
        return;
    }
    if (code == 1) {
        SetPhase(QStringLiteral("update"));
        if (!HasRestarted()) {
            const QString answer = m_svc->dialog.ShowCustomMsgBox(
                QStringLiteral("The update process was interrupted. Do you want to continue updating or rollback?"),
                QStringLiteral("Confirmation"), IDI_QUESTION, QStringLiteral("Continue,Rollback"),
                QStringLiteral("Continue"));
            if (answer != u"Continue") {
                // Stored before the first undo step, so that a rollback cut off later goes on as a
                // rollback. Any answer other than "Continue" leads here.
                m_svc->history.Put(UpdateStateGroupID, 2, UpdateStateGroupID);
                DoRollback();
                call.end(QStringLiteral("DoUpdates"));
                return;
            }
        }
        if (!historyHas(UnRegDoneGroupID)) {
            setStep(QStringLiteral("Unregistering files..."), 25);
            record(UnRegStartedGroupID);
            DoUnRegList();
            record(UnRegDoneGroupID);
        }
        if (!historyHas(UpdateListDoneGroupID)) {
            record(UpdateListStartedGroupID);
            DoUpdateList();
            record(UpdateListDoneGroupID);
        }
        if (!historyHas(RegDoneGroupID)) {
            setStep(QStringLiteral("Registering files..."), 85);
            m_svc->history.Put(RegStartedGroupID, 0, RegDoneGroupID);
            DoRegList();
            record(RegDoneGroupID);
        }
        m_svc->inno.ProcessInno();
        FinishUpdate();
    } else if (code == 2) {
        SetPhase(QStringLiteral("restore"));
        if (!HasRestarted())
            showService(QStringLiteral("The rollback process was interrupted. Click 'OK' to resume rolling back. If "
                                       "this message appears again, contact Zembra Support at ")
                                           + SupportAddress + QStringLiteral("."),
                        QStringLiteral("Warning"), MB_ICONWARNING);
        DoRollback();
    }
    call.end(QStringLiteral("DoUpdates"));
}

void TUpdateThread::DoRollback()
{
    // Undoes the phases in the opposite order of DoUpdates. The "started" note of a phase is
    // cleared only when its undoing is complete, so an interrupted rollback repeats the phase it
    // was in and passes over those already undone.
    setStep(QStringLiteral("Please wait while the update is being rolled back..."), 25);
    if (historyHas(RegStartedGroupID)) {
        DoRegListRollback();
        m_svc->history.ClearAll(RegStartedGroupID);
    }
    if (historyHas(UpdateListStartedGroupID)) {
        // When a failed update is being undone, a record that cannot be undone is noted and the
        // rest goes on; in the other branch the failure ends the rollback.
        if (m_undoingFailed) {
            m_svc->log.RollbackSkippingFailures(
                [this](const TLogRecord &, const std::exception &e) { noteNotUndone(QString(), e); });
        } else {
            QUuid cp;
            m_svc->log.Rollback(false, cp);
        }
        m_svc->history.ClearAll(UpdateListStartedGroupID);
    }
    if (historyHas(UnRegStartedGroupID)) {
        DoUnRegListRollback();
        m_svc->history.ClearAll(UnRegStartedGroupID);
    }
    FinishRollBack();
}

// Works through the update list from the recorded position. Say five actions have the steps 1, 1,
// 2, 2, 3 and the history says that index 3 was started but not done: the log is rolled back to
// the check point of step 2, and work begins again at index 2, the first action of that step. Had
// index 3 been noted done, nothing would be rolled back and the loop would begin at index 3.
void TUpdateThread::DoUpdateList()
{
    LoggedCall call(&m_svc->debug, kStrovin, QStringLiteral("DoUpdateList"));
    const auto &list = m_lists.UpdateList;
    const int n = int(list.size());
    qint32 code = 0;
    QUuid data;
    bool none = false;
    m_svc->history.Get(ActionProgressGroupID, code, data, none);
    int start = 0;
    if (!none) {
        // An index outside the list means that the history and the lists do not belong together;
        // with an empty list any recorded index is refused.
        if (code < 0 || code >= n)
            RaiseUpdateError(QStringLiteral("The recorded action %1 is not in the update list.").arg(code), -1);
        start = code;
        if (data != ActionDoneID) {
            setStep(QStringLiteral("Preparing for update resume..."), 25);
            // The partial rollback runs under the phase name "restore", which must be set back
            // before the remaining actions run.
            SetPhase(QStringLiteral("restore"));
            QUuid cp = StepCheckPointID;
            m_svc->log.Rollback(true, cp);
            SetPhase(QStringLiteral("update"));
            const qint32 step = list[size_t(code)]->Step;
            // The check point was set before the first action of the step, so the whole step is
            // repeated, not just the action that was cut off.
            for (int i = 0; i < n; ++i)
                if (list[size_t(i)]->Step == step) {
                    start = i;
                    break;
                }
        }
    }
    setCancel(true, QStringLiteral("Cancel"));
    // Starts anew in each run, so that the first action handled opens its step with a new check
    // point, on a resume too.
    qint32 previous = -1;
    // The records between two actions (one done, a step's check point, the
    // next one started) go to disk together, before the next action's changes.
    JournalSyncGroup bookkeeping;
    for (int k = start; k < n; ++k) {
        const TUPAction &action = *list[size_t(k)];
        // Two or more neighbouring copies are done as one batch. The index is then moved to the
        // last of them, because the loop itself adds one.
        if (const int end = copyRunEnd(k); end - k >= 2) {
            DoCopyRun(k, end, previous);
            k = end - 1;
            continue;
        }
        if (action.Step != previous) {
            // The step's record follows its check point, so a rollback to the check point also
            // reaches that record, and through EngineUndo and RollbackStep the restore commands of
            // the step.
            m_svc->log.PutCheckPoint(StepCheckPointID);
            m_svc->log.Put(CLASS_UMain, action.Step, CLASS_UMain);
            previous = action.Step;
        }
        {
            std::lock_guard lock(m_progressLock);
            m_progress.StepText = QStringLiteral("Updating...");
            m_progress.MsgText = action.ProgressMsg;
            m_progress.Position = UpdatingPosition(k + 1, n);
        }
        changed();
        // Noted before the action changes anything: a later run that finds "started" without
        // "done" knows that the step has to be undone first.
        m_svc->history.Put(ActionProgressGroupID, k, ActionStartedID);
        {
            // Each change of the action is preceded by its own records on disk.
            JournalSyncPause changes;
            DoAction(action);
        }
        // Asked before the action is noted done. If the user cancels and later continues, the step
        // of this action is rolled back and run again.
        AnswerCancelRequest();
        m_svc->history.Put(ActionProgressGroupID, k, ActionDoneID);
    }
    setCancel(false, QStringLiteral("Cancel"));
    call.end(QStringLiteral("DoUpdateList"));
}

namespace {

// A logged copy that asks nothing: it may share its run's syncs.
const TUPActionCopyFile *batchableCopy(const TUPAction &a)
{
    const auto *c = std::get_if<TUPActionCopyFile>(&a.Args);
    return c && a.Logged && c->CopyMode != 4 && c->CopyMode != 5 ? c : nullptr;
}

// Copies of one run share their syncs; a run stays bounded.
constexpr int kMaxCopyRun = 1024;

} // namespace

// Returns the index just behind the last action that can share a batch with action k, or k itself
// when that one is no such copy. With the copies a to x, b to y and x to z, the third reads what
// the first writes, so the run ends after two. Paths are compared as plain strings.
int TUpdateThread::copyRunEnd(int k) const
{
    const auto &list = m_lists.UpdateList;
    QSet<QString> dests;
    int end = k;
    for (; end < int(list.size()) && end - k < kMaxCopyRun; ++end) {
        const TUPActionCopyFile *c = batchableCopy(*list[size_t(end)]);
        // A copy that reads or writes what an earlier copy of the run
        // replaces must see that copy done: it starts the next run.
        if (!c || dests.contains(c->DestFileName) || dests.contains(c->SourceFileName))
            break;
        dests.insert(c->DestFileName);
    }
    return end;
}

// Does the work of the loop in DoUpdateList for the actions first to end - 1, but in stages: the
// records of all copies, then their contents, then the files put in place. The loop's own
// "previous" is passed in, so a step that continues across the border of a batch does not get a
// second check point.
void TUpdateThread::DoCopyRun(int first, int end, qint32 &previous)
{
    LoggedCall call(&m_svc->debug, kStrovin, QStringLiteral("DoCopyRun %1 %2").arg(first).arg(end - first));
    const auto &list = m_lists.UpdateList;
    const int n = int(list.size());
    // What the loop's group holds goes to disk first; the run syncs by stages.
    JournalSyncPause stages;
    {
        TUFileBatch batch(m_svc->file);
        const QString work = AppendBackslash(m_macros.upd);
        for (int k = first; k < end; ++k) {
            // copyRunEnd has admitted only copies, so std::get cannot meet another kind here.
            const auto &c = std::get<TUPActionCopyFile>(list[size_t(k)]->Args);
            batch.add(c.SourceFileName, c.DestFileName, c.CopyMode, c.SourceFileName.startsWith(work));
        }
        // The check point and engine record of each step go before its copies' records.
        batch.log([&](int i) {
            // The batch counts its copies from 0 in the order they were added: with first = 10, i
            // = 3 is action 13.
            const TUPAction &action = *list[size_t(first + i)];
            if (action.Step != previous) {
                m_svc->log.PutCheckPoint(StepCheckPointID);
                m_svc->log.Put(CLASS_UMain, action.Step, CLASS_UMain);
                previous = action.Step;
            }
        });
        // The bar moves as the contents are written, the run's longest stage.
        batch.write([&](int i) {
            const int k = first + i;
            {
                std::lock_guard lock(m_progressLock);
                m_progress.StepText = QStringLiteral("Updating...");
                m_progress.MsgText = list[size_t(k)]->ProgressMsg;
                m_progress.Position = UpdatingPosition(k + 1, n);
            }
            changed();
        });
        batch.place();
    }
    {
        // Noted only now, with the files in place: a run cut off before this
        // point is run again from the last action noted done, its records
        // undoing a copy made or not made alike.
        JournalSyncResume deferred;
        QStringList dests;
        for (int k = first; k < end; ++k)
            dests << std::get<TUPActionCopyFile>(list[size_t(k)]->Args).DestFileName;
        m_svc->inno.AddFiles(dests);
        // Both notes are written for each copy, as in the loop for single actions, so the history
        // ends with action end - 1 noted done.
        for (int k = first; k < end; ++k) {
            m_svc->history.Put(ActionProgressGroupID, k, ActionStartedID);
            m_svc->history.Put(ActionProgressGroupID, k, ActionDoneID);
        }
    }
    crashPoint("batch.noted");
    // A request made during the run waits until here. As the copies are noted done by now,
    // cancelling and continuing later does not undo them.
    AnswerCancelRequest();
    call.end(QStringLiteral("DoCopyRun"));
}

void TUpdateThread::AnswerCancelRequest()
{
    // The request is taken and cleared in one step, so one request leads to one question, and
    // another that arrives while the question is open is kept for the next check.
    if (!m_cancel.exchange(false))
        return;
    const int answer = showService(QStringLiteral("Do you want to cancel this update?"), QStringLiteral("Confirmation"),
                                   MB_YESNO | MB_ICONQUESTION);
    if (answer == IDYES)
        raiseCancel();
    setCancel(true, QStringLiteral("Cancel"));
}

// ---- Task lists and extraction ----------------------------------------------------

void TUpdateThread::BuildAndStoreTaskLists()
{
    LoggedCall call(&m_svc->debug, kStrovin, QStringLiteral("BuildTaskLists"));
    TMacroValues m = m_macros;
    m.cur_phase.clear();
    const TTaskLists built = BuildTaskLists(m_packages, m, TConfinement(m_macros.app, protectedPaths(), keptPaths()),
                                            m_info.debug ? m_updatesDir + QStringLiteral("/Log") : QString(),
                                            &m_svc->debug);
    // The lists this run uses are read back from the stored block, so it works from the same data
    // as a resumed run would, and a block that cannot be read shows up while the installation is
    // still unchanged. The history entry comes last and so refers to a block already stored.
    const QUuid id = m_svc->backup.BackupData(TaskListsToData(built, &m_svc->debug));
    m_lists = DataToTaskLists(m_svc->backup.RestoreData(id), &m_svc->debug);
    m_svc->history.Put(TaskListsGroupID, 0, id);
    call.end(QStringLiteral("BuildTaskLists"));
}

void TUpdateThread::ExtractAllFiles()
{
    LoggedCall call(&m_svc->debug, kStrovin, QStringLiteral("ExtractAllFiles"));
    RetryForceDirectories(m_macros.upd);
    // The names become parts of paths in the update and work folders, so one that would lead
    // elsewhere stops the step before a package is unpacked or copied. Packages without a URL have
    // no file and are passed over.
    for (const TUPBasicAction &p : std::as_const(m_packages))
        if (!p.URL.isEmpty() && (p.Name.contains(u'/') || p.Name == u".." || p.Name == u"."))
            RaiseUpdateError(QStringLiteral("The package name '%1' is not a file name.").arg(p.Name), -1);
    // The compressed packages are unpacked on a few threads at once (the
    // inflating is most of the step), each flushed by its thread as it ends
    // (the writes of one overlap the inflating of the next, and no other
    // program's writes to the same disk are waited for), the folder made
    // durable at the end, before anything (mode 3, a copy) relies on them.
    QStringList unpacked{m_macros.upd};
    {
        std::vector<const TUPBasicAction *> packed;
        for (const TUPBasicAction &p : std::as_const(m_packages))
            if (!p.URL.isEmpty() && p.PACK == 1)
                packed.push_back(&p);
        std::atomic<size_t> next{0};
        std::atomic<bool> failed{false};
        std::exception_ptr failure;
        std::mutex failureLock;
        // Each thread takes the next free index until the packages run out or one fails. An
        // exception leaving a thread function would end the process, so the first one is kept and
        // thrown again after the join; packages already begun on other threads are still finished.
        const auto unpack = [&] {
            for (size_t i = next++; i < packed.size() && !failed; i = next++) {
                const QString &name = packed[i]->Name;
                try {
                    RetryDecompressFile(m_updatesDir + u'/' + name, m_macros.upd + u'/' + name, true);
                    crashPoint("engine.extracted");
                } catch (...) {
                    std::lock_guard lock(failureLock);
                    if (!failure)
                        failure = std::current_exception();
                    failed = true;
                }
            }
        };
        // The calling thread works too: six packages give three extra threads, two give one, and
        // none gives no thread, with the direct call below returning at once.
        const size_t threads = std::min<size_t>(kUnpackThreads, packed.size());
        std::vector<std::thread> workers;
        for (size_t t = 1; t < threads; ++t)
            workers.emplace_back(unpack);
        unpack();
        // Joined before a failure is thrown on, because destroying a std::thread that is still
        // joinable ends the process. After the join the failure can also be read without its lock.
        for (std::thread &w : workers)
            w.join();
        if (failure)
            std::rethrow_exception(failure);
        for (const TUPBasicAction *p : packed)
            setMessage(QStringLiteral("Unpacking %1").arg(p->Name));
    }
    for (const TUPBasicAction &p : std::as_const(m_packages)) {
        if (p.URL.isEmpty())
            continue;
        const QString source = m_updatesDir + u'/' + p.Name;
        const QString target = m_macros.upd + u'/' + p.Name;
        // PACK 0 is copied here, PACK 1 was unpacked above and only gets its time set, and a
        // package with any other value is skipped.
        if (p.PACK == 0) {
            m_svc->file.CopyFile(source, target, 0);
            setMessage(QStringLiteral("Copying %1").arg(p.Name));
            crashPoint("engine.extracted");
        } else if (p.PACK != 1) {
            continue;
        }
        if (p.TIMESTAMP != 0) {
            int fd = RetryCreateFile(target, O_WRONLY, Disposition::OpenExisting);
            try {
                RetrySetFileTime(target, fd, TFileTimes{p.TIMESTAMP, p.TIMESTAMP, p.TIMESTAMP});
                RetryFlushFileBuffers(target, fd); // the unpacked file was flushed before its time changed
                RetryCloseFile(target, fd);
            } catch (...) {
                if (fd >= 0)
                    ::close(fd);
                throw;
            }
        }
    }
    syncFiles(unpacked);
    setMessage(QString());
    call.end(QStringLiteral("ExtractAllFiles"));
}

// ---- Actions --------------------------------------------------------------------

void TUpdateThread::DoAction(const TUPAction &a)
{
    // Logged actions come from the update list and leave records for a rollback; the others come
    // from the restore list and are run by RollbackStep while something is being undone. A started
    // program is treated alike in both cases and leaves no undo record here, so undoing its
    // effects is up to the restore commands of its step.
    LoggedCall call(&m_svc->debug, kStrovin, QStringLiteral("DoAction %1").arg(a.Kind()));
    auto &s = *m_svc;
    std::visit(
        [&](const auto &x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, TUPActionExec>) {
                ExecProg(x.FileName, x.Params, x.Dir, x.State);
            } else if constexpr (std::is_same_v<T, TUPActionCopyFile>) {
                if (a.Logged) {
                    s.file.CopyFileLogged(x.SourceFileName, x.DestFileName, x.CopyMode);
                    // The uninstall list's records guard no change: they go to disk with the next action's records.
                    JournalSyncResume deferred;
                    s.inno.AddFile(x.DestFileName);
                } else {
                    s.file.CopyFile(x.SourceFileName, x.DestFileName, x.CopyMode);
                }
            } else if constexpr (std::is_same_v<T, TUPActionDeleteFiles>) {
                if (a.Logged)
                    s.file.DeleteFilesLogged(x.FileNameMask, x.RecurseSubDir, x.DeleteEmptyDir, x.DeleteUpperDir);
                else
                    s.file.DeleteFiles(x.FileNameMask, x.RecurseSubDir, x.DeleteEmptyDir, x.DeleteUpperDir);
            } else if constexpr (std::is_same_v<T, TUPActionDeleteRegKey>) {
                a.Logged ? s.registry.DeleteRegKeyLogged(x.RootKey, x.KeyName)
                         : s.registry.DeleteRegKey(x.RootKey, x.KeyName);
            } else if constexpr (std::is_same_v<T, TUPActionDeleteRegKeyValue>) {
                a.Logged ? s.registry.DeleteRegKeyValueLogged(x.RootKey, x.KeyName, x.ValueName)
                         : s.registry.DeleteRegKeyValue(x.RootKey, x.KeyName, x.ValueName);
            } else if constexpr (std::is_same_v<T, TUPActionRegSetStringValue>) {
                a.Logged ? s.registry.SetStringValueLogged(x.RootKey, x.KeyName, x.ValueName, x.Value)
                         : s.registry.SetStringValue(x.RootKey, x.KeyName, x.ValueName, x.Value);
            } else if constexpr (std::is_same_v<T, TUPActionRegSetDwordValue>) {
                a.Logged ? s.registry.SetDwordValueLogged(x.RootKey, x.KeyName, x.ValueName, x.Value)
                         : s.registry.SetDwordValue(x.RootKey, x.KeyName, x.ValueName, x.Value);
            } else if constexpr (std::is_same_v<T, TUPActionRegSetBinaryValue>) {
                a.Logged ? s.registry.SetBinaryValueLogged(x.RootKey, x.KeyName, x.ValueName, x.Value)
                         : s.registry.SetBinaryValue(x.RootKey, x.KeyName, x.ValueName, x.Value);
            }
            // Kinds 1-3 became list entries when the lists were built.
        },
        a.Args);
    call.end(QStringLiteral("DoAction"));
}

void TUpdateThread::ExecProg(const QString &file, const QString &params, const QString &dir, quint8 state)
{
    LoggedCall call(&m_svc->debug, kStrovin,
                    QStringLiteral("ExecProg %1 %2 %3 %4").arg(file, params, dir).arg(state));
    // The window state has no meaning for a program started here: it opens
    // its own windows as it likes.
    QProcess process;
    process.setProgram(file);
    // The parameters are one string; splitCommand divides it at spaces and keeps quoted parts
    // together, so -d "a b" gives two arguments.
    process.setArguments(QProcess::splitCommand(params));
    if (!dir.isEmpty())
        process.setWorkingDirectory(dir);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    if (!process.waitForStarted(-1))
        RaiseUpdateError(QStringLiteral("Cannot execute '%1'.").arg(file + params), -5);
    while (!process.waitForFinished(100)) {
        if (process.state() == QProcess::NotRunning)
            break;
    }
    // A program that died of a signal failed as surely as one that said so.
    const int code = process.exitStatus() == QProcess::CrashExit ? 255 : process.exitCode();
    call.end(QStringLiteral("ExecProg %1").arg(code));
    // The program answers through its exit code: 253 cancels the update, 254 asks for a restart of
    // the computer, and 255, also used for a program killed by a signal, is an error. Any other
    // code counts as success, a plain 1 included.
    switch (code) {
    case 253: raiseCancel();
    case 254:
        RaiseUpdateError(QStringLiteral("To continue updating, you have to restart your computer. Click 'OK' to restart."),
                         -4);
    case 255: RaiseUpdateError(QStringLiteral("Errors occured when '%1' was running.").arg(file + params), -5);
    default: break;
    }
}

void TUpdateThread::DoUnRegList()
{
    LoggedCall call(&m_svc->debug, kStrovin, QStringLiteral("DoUnRegList"));
    for (const QString &f : std::as_const(m_lists.UnRegList)) {
        setMessage(QStringLiteral("Unregistering %1").arg(f));
        m_svc->com.UnReg(f);
    }
    // Flushed once after the last module, and before DoUpdates notes the phase as done.
    RetryRegFlushAllCOM();
    call.end(QStringLiteral("DoUnRegList"));
}

void TUpdateThread::DoRegList()
{
    LoggedCall call(&m_svc->debug, kStrovin, QStringLiteral("DoRegList"));
    // A registration may add parent keys ("CLSID" in an empty classes root):
    // recorded first, so that a rollback, after unregistering the modules,
    // removes those left empty.
    if (!m_lists.RegList.isEmpty())
        logKeyCreations(m_svc->backup, m_svc->log, HKEY_CLASSES_ROOT_VALUE, QString());
    for (const QString &f : std::as_const(m_lists.RegList)) {
        setMessage(QStringLiteral("Registering %1").arg(f));
        m_svc->com.Reg(f);
        m_svc->inno.AddCOM(f);
    }
    RetryRegFlushAllCOM();
    call.end(QStringLiteral("DoRegList"));
}

void TUpdateThread::DoRegListRollback()
{
    LoggedCall call(&m_svc->debug, kStrovin, QStringLiteral("DoRegListRollback"));
    // The modules are unregistered last first, including those an interrupted pass had not
    // reached, because the history holds only the start of the phase and not the position in the
    // list.
    for (auto it = m_lists.RegList.crbegin(); it != m_lists.RegList.crend(); ++it)
        undoing(QString(), [&] { m_svc->com.UnReg(*it); });
    undoing(QString(), [] { RetryRegFlushAllCOM(); });
    call.end(QStringLiteral("DoRegListRollback"));
}

void TUpdateThread::DoUnRegListRollback()
{
    LoggedCall call(&m_svc->debug, kStrovin, QStringLiteral("DoUnRegListRollback"));
    // DoRollback comes here after undoing the update list, so the modules are registered again
    // from the files as they stand after that rollback.
    for (auto it = m_lists.UnRegList.crbegin(); it != m_lists.UnRegList.crend(); ++it)
        undoing(QString(), [&] { m_svc->com.Reg(*it); });
    undoing(QString(), [] { RetryRegFlushAllCOM(); });
    call.end(QStringLiteral("DoUnRegListRollback"));
}

// Runs the restore commands of one step in list order when a rollback meets the engine's record of
// that step. A step without such commands does nothing. The debug sink is null when there are no
// services, so the call can still be opened before the error is raised.
void TUpdateThread::RollbackStep(qint32 step)
{
    LoggedCall call(m_svc ? &m_svc->debug : nullptr, kStrovin, QStringLiteral("RollbackStep %1").arg(step));
    if (!m_svc)
        RaiseUpdateError(QStringLiteral("No update is running."), -1);
    for (const auto &a : m_lists.RestoreList)
        if (a->Step == step)
            DoAction(*a);
    call.end(QStringLiteral("RollbackStep"));
}

// ---- Completion -----------------------------------------------------------------

void TUpdateThread::Garbage(bool renameLog)
{
    LoggedCall call(&m_svc->debug, kStrovin, QStringLiteral("Garbage"));
    setStep(QStringLiteral("Removing temporary files..."), 90);
    try {
        // A failure to remove temporary files is dropped: the changes are settled by now, and the
        // completion must go on.
        m_svc->garbage.Garbage();
    } catch (const std::exception &) {
    }
    crashPoint("engine.garbage");
    DeleteDirTree(m_macros.upd, true);
    crashPoint("engine.garbage");
    if (renameLog) {
        const QString log = m_updatesDir + QStringLiteral("/Log/update.log");
        const QString renamed = m_updatesDir + QStringLiteral("/Log/")
                                + QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd.hh.mm.ss"))
                                + QStringLiteral(".log");
        // Two completions within the same second would give the same name; the later log then
        // stays where it is instead of replacing the earlier one.
        if (QFileInfo::exists(log) && !QFileInfo::exists(renamed))
            QFile::rename(log, renamed);
    }
    call.end(QStringLiteral("Garbage"));
    // The service folder goes last, since it holds the history, the log and the backups. RunUpdate
    // takes its absence, in mode 3 without a list, as the sign of a completion that got at least
    // this far.
    DeleteDirTree(m_updatesDir + QStringLiteral("/Kalumet"), true);
    crashPoint("engine.garbage");
}

void TUpdateThread::FinishUpdate()
{
    LoggedCall call(&m_svc->debug, kStrovin, QStringLiteral("FinishUpdate"));
    // From here on a run that is cut off comes back to this method and not to the task lists,
    // whose records the next line deletes. The steps below can therefore find their own work half
    // done and have to bear being run again.
    WriteStateValue(kFinishUpdateState);
    Garbage(true);
    const qint32 revision = m_list->ReadInteger(QStringLiteral("revision.cfg"), QStringLiteral("revision"), 0);
    const QString name = m_list->ReadString(QStringLiteral("revision.cfg"), QStringLiteral("revision_name"), {});
    const bool debug = m_list->ReadInteger(QStringLiteral("revision.cfg"), QStringLiteral("debug"), 0) != 0;
    // The revision goes in before the list goes: a completion cut off in
    // between finds the list again and writes the same revision, which
    // changes nothing.
    WriteRevision(revision, name);
    // A list with the debug flag leaves itself and its packages on disk.
    if (!debug) {
        QStringList packages;
        for (const QString &section : m_list->Sections()) {
            if (section.contains(u'/') || section == u"." || section == u"..")
                continue;
            // Only a section with a URL was downloaded as a file.
            if (m_list->ReadString(section, QStringLiteral("URL"), QString()).isEmpty())
                continue;
            const QString f = m_updatesDir + u'/' + section;
            if (QFileInfo(f).isFile())
                packages << f;
        }
        // All packages, in any order, before the list that names them.
        DeleteFilesTogether(packages);
        crashPoint("engine.listdeleted");
        QFile::remove(m_listFile);
        crashPoint("engine.listdeleted");
    }
    setStep(QStringLiteral("Update complete."), 100);
    setAnimation(false, false);
    // With the list and the service folder gone, a process killed before mode 0 is written is
    // recognised by RunUpdate as a completion with only its last steps left, and the user sees no
    // message about a missing list.
    DeleteStateValues();
    // The launcher would write 0 on our result; written here, a process
    // killed before the launcher sees the result still ends in mode 0.
    SetLoaderMode(0);
    m_result = ResultDone;
    call.end(QStringLiteral("FinishUpdate"));
}

void TUpdateThread::FinishRollBack()
{
    LoggedCall call(&m_svc->debug, kStrovin, QStringLiteral("FinishRollBack"));
    WriteStateValue(kFinishRollbackState);
    Garbage(false);
    setStep(QStringLiteral("Update rolled back."), 100);
    setAnimation(false, false);
    // The mode is written before the state values go. The other way round, a mode 3 run killed in
    // between would leave the list on disk but no service folder, and the next run would try to
    // resume without its task lists.
    SetLoaderMode(4);
    DeleteStateValues();
    m_result = ResultRolledBack;
    call.end(QStringLiteral("FinishRollBack"));
    if (m_notUndone.isEmpty())
        showDirect(QStringLiteral("The update has been rolled back."), QStringLiteral("Information"),
                   MB_OK | MB_ICONINFORMATION);
    else
        reportNotUndone();
}

void TUpdateThread::reportNotUndone()
{
    // One box, and the message log keeps it.
    constexpr int shown = 10;
    // With 13 failures the box lists ten and adds "... and 3 more", while the message log receives
    // the same text followed by all 13 lines.
    QStringList lines = m_notUndone.mid(0, shown);
    if (m_notUndone.size() > shown)
        lines << QStringLiteral("... and %1 more (see the update log)").arg(m_notUndone.size() - shown);
    const QString text = QStringLiteral("The update has been rolled back, but some of its changes could not be "
                                        "undone:\r\n\r\n")
                         + lines.join(QStringLiteral("\r\n"))
                         + QStringLiteral("\r\n\r\nIf Zembra does not work as before, install it again (your "
                                          "projects and settings are kept).\r\n\r\n")
                         + kSupport;
    WriteMessageLog(m_macros.app, text + QStringLiteral("\r\n") + m_notUndone.join(QStringLiteral("\r\n")));
    showDirect(text, QStringLiteral("Warning"), MB_OK | MB_ICONWARNING);
}

void TUpdateThread::RestartComputer()
{
    // The engine does not restart the computer of a Linux desktop: the
    // result tells the launcher, and the next launch continues the update.
    m_result = ResultCancelled;
    // Control comes back to the caller even with a hook, so HandleError and RunUpdate return right
    // after this call and change nothing more.
    if (m_hooks.restartComputer)
        m_hooks.restartComputer();
}

} // namespace zb::updater

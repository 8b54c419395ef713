// The module Kalumet: the update service's objects. Each wraps one plain class
// of zbupdservice, has one connection point for its (empty) events interface
// that takes a single sink, and turns every error into its HRESULT and message.
// An object that needs another service object (the debug log, the undo
// handler of a log record) asks for the running object of its class and else
// creates one, so a registered instance would be shared.
#include "updater/service/KalumetDispatch.h"
#include "updater/service/ServiceObject.h"
#include "updater/kalumet/KalumetDialogs.h"

#include "updater/service/Kalumet_TLB.h"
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
#include "updater/service/UpdateError.h"

#include "updater/common/UpdaterSettings.h"

#include "platform/com/ComModule.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/ErrorInfo.h"
#include "platform/registry/Registry.h"
#include "platform/com/TypeLibrary.h"


#include <cstdlib>
#include <cstring>

namespace zb::updater {

namespace {

namespace tlb = Kalumet_TLB;
using zb::com::ComError;
using zb::com::ComPtr;

// Runs body; EUpdateError keeps its HRESULT and message, anything else as safeCall says.
template<typename F>
HRESULT serviceCall(const QString &source, F &&body) noexcept
{
    // Two layers handle errors: the inner catch turns EUpdateError into a ComError, and safeCall
    // deals with that and with whatever else is thrown. The catch has to sit inside the lambda,
    // since nothing may leave this noexcept function; an exception that did would end the process.
    // The body runs to its end before serviceCall returns, so the callers' lambdas may capture
    // their parameters by reference.
    return zb::com::safeCall(source, [&] {
        try {
            body();
        } catch (const EUpdateError &e) {
            // The rethrown error carries the service class's own HRESULT and text, with source
            // naming the object that was called.
            throw ComError(e.hresult(), e.message(), source);
        }
    });
}

// Another service object: the running one of the class, else a new instance.
template<typename I>
ComPtr<I> serviceObject(const QUuid &clsid)
{
    return zb::com::activeOrNewInstance<I>(clsid);
}

// The debug log reference an object holds from its initialisation on; a
// failing Put is raised to the operation that wrote.
class DebugLogRef final : public IDebugLineSink
{
public:
    // The log object is looked up once, while the owning object is being constructed, and not per
    // line. A failure here therefore hits the creation of the owner, before one of its methods can
    // run.
    DebugLogRef() : m_log(serviceObject<tlb::IUDebugLog>(tlb::CLASS_UDebugLog)) {}
    void Put(qint32 id, const QString &Name, const QString &Action, const QString &Text) override
    {
        // The plain classes know exceptions, not HRESULTs, so a failing Put is thrown here. It
        // travels up through the plain class to the serviceCall of the outer object, which turns
        // it into an HRESULT again.
        zb::com::checkHr(m_log->Put(id, Name, Action, Text));
    }

private:
    // Counted reference: it keeps the log object alive for as long as the owner exists.
    ComPtr<tlb::IUDebugLog> m_log;
};

// The undo handler of a log record's class, as the plain transaction log calls it.
class RollbackRef final : public IUCanRollback
{
public:
    // Takes the pointer by value and moves it, so the reference comResolver obtained passes to
    // this wrapper without a further count.
    explicit RollbackRef(ComPtr<tlb::IUCanRollback> target) : m_target(std::move(target)) {}
    // A handler that answers with a failing HRESULT becomes an exception inside the transaction
    // log's own Rollback, so a failed undo is not taken for a finished one.
    void Rollback(qint32 code, const QUuid &DataID) override { zb::com::checkHr(m_target->Rollback(code, DataID)); }

private:
    ComPtr<tlb::IUCanRollback> m_target;
};

// Gives the plain transaction log its way from the class id in a record to an object that can undo
// it. The lambda captures nothing, so it may outlive the object it was made for.
UndoResolver comResolver()
{
    return [](const QUuid &classId) -> std::shared_ptr<IUCanRollback> {
        ComPtr<tlb::IUCanRollback> target;
        // This goes straight to CoCreateInstance, not through serviceObject. A class that cannot
        // be created gives a null handler instead of an exception, which leaves the decision about
        // that record to the transaction log.
        if (FAILED(zb::com::CoCreateInstance(classId, target)))
            return nullptr;
        // The shared pointer owns the wrapper and, through it, the COM reference; the handler is
        // released when the transaction log drops its last copy.
        return std::make_shared<RollbackRef>(std::move(target));
    };
}

// ---- UDebugLog, UDialog ------------------------------------------------------

class TUDebugLogObject final : public ServiceObject<TUDebugLogObject, tlb::IUDebugLog, tlb::IUDebugLogEvents>
{
public:
    HRESULT Put(qint32 id, const QString &Name, const QString &Action, const QString &Text) override
    {
        // Writes to the plain log directly. This class holds no DebugLogRef, unlike most objects
        // here: its constructor would then ask for a UDebugLog while one is being created and,
        // with none running, create another and so on without end.
        return serviceCall(QStringLiteral("Kalumet.UDebugLog"), [&] { m_log.Put(id, Name, Action, Text); });
    }

private:
    TUDebugLog m_log; // recomputes the log path: creates the Updates and Log folders on first use
};

class TUDialogObject final : public ServiceObject<TUDialogObject, tlb::IUDialog, tlb::IUDialogEvents>
{
public:
    // The dialog gets the address of a member, so m_debug has to be declared before m_dialog:
    // members are destroyed in reverse order, and the sink then outlives the dialog that points to
    // it. The other objects with an m_debug follow the same rule.
    TUDialogObject() { m_dialog.setDebugLog(&m_debug); }
    HRESULT ShowMsgBox(const QString &Text, const QString &Caption, qint32 MsgType, qint32 *Res) override
    {
        // Res is assigned after the plain call has returned. If that throws, the caller's variable
        // keeps its old value and the HRESULT alone tells the outcome. The same holds for the
        // other methods that assign a returned value to an out parameter.
        return serviceCall(QStringLiteral("Kalumet.UDialog"), [&] { *Res = m_dialog.ShowMsgBox(Text, Caption, MsgType); });
    }
    HRESULT ShowCustomMsgBox(const QString &Text, const QString &Caption, qint32 IcoType, const QString &Buttons,
                             const QString &DefButton, QString *Res) override
    {
        return serviceCall(QStringLiteral("Kalumet.UDialog"),
                           [&] { *Res = m_dialog.ShowCustomMsgBox(Text, Caption, IcoType, Buttons, DefButton); });
    }

private:
    DebugLogRef m_debug;
    TUDialog m_dialog;
};

// ---- UCanRollback, UTransactionLog, UBackup, UHistory, UMacro ----------------

class TUCanRollbackObject final
    : public ServiceObject<TUCanRollbackObject, tlb::IUCanRollback, tlb::IUCanRollbackEvents>
{
public:
    // Accepts the record and undoes nothing. A log record that names this class therefore counts
    // as rolled back successfully, since RollbackRef sees S_OK.
    HRESULT Rollback(qint32, const QUuid &) override { return S_OK; }
};

class TUTransactionLogObject final
    : public ServiceObject<TUTransactionLogObject, tlb::IUTransactionLog, tlb::IUTransactionLogEvents>
{
public:
    // Built over GetServiceDir() with the same arguments as the log in LoggedBase. The objects of
    // this module thus share the transaction log through that directory and not through one object
    // in memory.
    TUTransactionLogObject() : m_log(GetServiceDir(), comResolver()) { m_log.setDebugLog(&m_debug); }
    HRESULT Put(const QUuid &id, qint32 code, const QUuid &DataID) override
    {
        return serviceCall(kSource, [&] { m_log.Put(id, code, DataID); });
    }
    HRESULT PutCheckPoint(const QUuid &CheckPointID) override
    {
        return serviceCall(kSource, [&] { m_log.PutCheckPoint(CheckPointID); });
    }
    HRESULT Rollback(bool OnlyToCheckPoint, QUuid *CheckPointID) override
    {
        // The plain log is handed the caller's variable itself, not a local copy that would be
        // assigned on success. After a failing call, do not rely on CheckPointID being unchanged.
        return serviceCall(kSource, [&] { m_log.Rollback(OnlyToCheckPoint, *CheckPointID); });
    }

private:
    // The same text that entry() builds for this class from "Kalumet." and "UTransactionLog". Keep
    // the two in step when a class is renamed, so that an error names the class under its
    // registered name; this goes for the other source names too.
    inline static const QString kSource = QStringLiteral("Kalumet.UTransactionLog");
    DebugLogRef m_debug;
    TUTransactionLog m_log;
};

// What the logged operations of a class stand on: a backup object's class
// and the transaction log, as plain objects of this module.
struct LoggedBase
{
    // backup is given the address of log, so log must exist first. The order of the declarations
    // below decides that, not the order in this initialiser list. Both hold pointers into this
    // struct, so it must stay where it was constructed; copying or moving it would leave them
    // pointing at the old one.
    LoggedBase() : log(GetServiceDir(), comResolver()), backup(GetServiceDir(), &log)
    {
        // Both plain objects write through the one reference in debug, so an object with a
        // LoggedBase looks up the log service once.
        log.setDebugLog(&debug);
        backup.setDebugLog(&debug);
    }
    // Declared first so that it is destroyed last: log and backup keep a pointer to it.
    DebugLogRef debug;
    TUTransactionLog log;
    TUBackup backup;
};

// Forwards to the plain backup in LoggedBase. The Logged variants need no extra argument here,
// because that backup already knows the transaction log from its constructor.
class TUBackupObject final : public ServiceObject<TUBackupObject, tlb::IUBackup, tlb::IUBackupEvents>
{
public:
    HRESULT Rollback(qint32 code, const QUuid &DataID) override
    {
        // Receives the same pair of code and DataID that RollbackRef forwards: the code tells
        // which operation is to be undone and DataID which saved data belongs to it.
        return call([&] { m_backup.Rollback(code, DataID); });
    }
    HRESULT BackupString(const QString &Str, QUuid *DataID) override
    {
        return call([&] { *DataID = m_backup.BackupString(Str); });
    }
    HRESULT RestoreString(const QUuid &DataID, QString *Str) override
    {
        return call([&] { *Str = m_backup.RestoreString(DataID); });
    }
    HRESULT BackupRegKeyValue(quint32 RootKey, const QString &KeyName, const QString &ValueName, QUuid *DataID) override
    {
        return call([&] { *DataID = m_backup.BackupRegKeyValue(RootKey, KeyName, ValueName); });
    }
    HRESULT RestoreRegKeyValue(const QUuid &DataID) override
    {
        return call([&] { m_backup.RestoreRegKeyValue(DataID); });
    }
    HRESULT BackupRegKey(quint32 RootKey, const QString &KeyName, bool RecurseSubKey, QUuid *DataID) override
    {
        return call([&] { *DataID = m_backup.BackupRegKey(RootKey, KeyName, RecurseSubKey); });
    }
    HRESULT RestoreRegKey(const QUuid &DataID) override { return call([&] { m_backup.RestoreRegKey(DataID); }); }
    HRESULT BackupFiles(const QString &FileNameMask, bool RecurseSubDir, bool DirNames, bool UpperDirName,
                        QUuid *DataID) override
    {
        return call([&] { *DataID = m_backup.BackupFiles(FileNameMask, RecurseSubDir, DirNames, UpperDirName); });
    }
    HRESULT RestoreFiles(const QUuid &DataID) override { return call([&] { m_backup.RestoreFiles(DataID); }); }
    HRESULT BackupRegKeyValueLogged(quint32 RootKey, const QString &KeyName, const QString &ValueName,
                                    QUuid *DataID) override
    {
        return call([&] { *DataID = m_backup.BackupRegKeyValueLogged(RootKey, KeyName, ValueName); });
    }
    HRESULT BackupRegKeyLogged(quint32 RootKey, const QString &KeyName, bool RecurseSubKey, QUuid *DataID) override
    {
        return call([&] { *DataID = m_backup.BackupRegKeyLogged(RootKey, KeyName, RecurseSubKey); });
    }
    HRESULT BackupFilesLogged(const QString &FileNameMask, bool RecurseSubDir, bool DirNames, bool UpperDirName,
                              QUuid *DataID) override
    {
        return call(
            [&] { *DataID = m_backup.BackupFilesLogged(FileNameMask, RecurseSubDir, DirNames, UpperDirName); });
    }
    HRESULT BackupData(const void *DataBuf, qint32 DataSize, QUuid *DataID) override
    {
        return call([&] {
            // A negative size must not reach QByteArray, which would then read up to the first
            // zero byte instead of a given length. Size 0 with a null pointer passes and stores an
            // empty block; size 4 with a null pointer is refused. The -1 is the HRESULT, which
            // counts as a failure because it is negative.
            if (DataSize < 0 || (DataSize > 0 && !DataBuf))
                throw EUpdateError(QStringLiteral("Invalid data block."), -1);
            *DataID = m_backup.BackupData(QByteArray(static_cast<const char *>(DataBuf), DataSize));
        });
    }
    HRESULT RestoreData(const QUuid &DataID, void **DataBuf, qint32 *DataSize) override
    {
        return call([&] {
            const QByteArray data = m_backup.RestoreData(DataID);
            // The result leaves the module as COM task memory, which by COM's rules the caller
            // owns and must free. The restored bytes are fetched first, so a failing RestoreData
            // allocates nothing.
            void *buf = RetryCoTaskMemAlloc(data.size());
            // The copy is needed because data is destroyed when the lambda ends. The two out
            // parameters are set after it, so an error in one of the earlier steps leaves them
            // untouched.
            std::memcpy(buf, data.constData(), size_t(data.size()));
            *DataBuf = buf;
            *DataSize = qint32(data.size());
        });
    }

private:
    template<typename F>
    HRESULT call(F &&body)
    {
        // Gives the backup methods their common source name. The temporary string lives until
        // serviceCall has returned, so passing it by reference is enough.
        return serviceCall(QStringLiteral("Kalumet.UBackup"), std::forward<F>(body));
    }
    LoggedBase m_base;
    // A short name for the backup inside m_base. It must stay declared after m_base, and it ties
    // the object to its place: a copy made member by member would still refer to the first
    // object's backup.
    TUBackup &m_backup = m_base.backup;
};

class TUHistoryObject final : public ServiceObject<TUHistoryObject, tlb::IUHistory, tlb::IUHistoryEvents>
{
public:
    TUHistoryObject() : m_history(GetServiceDir()) { m_history.setDebugLog(&m_debug); }
    HRESULT Put(const QUuid &GroupID, qint32 code, const QUuid &DataID) override
    {
        return serviceCall(kSource, [&] { m_history.Put(GroupID, code, DataID); });
    }
    HRESULT Get(const QUuid &GroupID, qint32 *code, QUuid *DataID, bool *NoMoreRecords, bool *ThisIsCheckPoint) override
    {
        // The plain Get answers whether the record is a checkpoint and fills the other three
        // values through its arguments. ThisIsCheckPoint is therefore written last and on success
        // alone, while the others may already have changed when an error is raised.
        return serviceCall(kSource,
                           [&] { *ThisIsCheckPoint = m_history.Get(GroupID, *code, *DataID, *NoMoreRecords); });
    }
    HRESULT DeleteLastRecord(const QUuid &GroupID) override
    {
        return serviceCall(kSource, [&] { m_history.DeleteLastRecord(GroupID); });
    }
    HRESULT PutCheckPoint(const QUuid &GroupID, const QUuid &CheckPointID) override
    {
        return serviceCall(kSource, [&] { m_history.PutCheckPoint(GroupID, CheckPointID); });
    }
    HRESULT ClearAll(const QUuid &GroupID) override
    {
        return serviceCall(kSource, [&] { m_history.ClearAll(GroupID); });
    }

private:
    inline static const QString kSource = QStringLiteral("Kalumet.UHistory");
    DebugLogRef m_debug;
    TUHistory m_history;
};

class TUMacroObject final : public ServiceObject<TUMacroObject, tlb::IUMacro, tlb::IUMacroEvents>
{
public:
    TUMacroObject() : m_macro(GetServiceDir()) { m_macro.setDebugLog(&m_debug); }
    HRESULT GetMacro(const QString &Name, QString *Value) override
    {
        return serviceCall(kSource, [&] { *Value = m_macro.GetMacro(Name); });
    }
    HRESULT SetMacro(const QString &Name, const QString &Value, bool Permanent) override
    {
        return serviceCall(kSource, [&] { m_macro.SetMacro(Name, Value, Permanent); });
    }
    HRESULT DelMacro(const QString &Name) override
    {
        return serviceCall(kSource, [&] { m_macro.DelMacro(Name); });
    }
    HRESULT MacroExists(const QString &Name, bool *Exists) override
    {
        return serviceCall(kSource, [&] { *Exists = m_macro.MacroExists(Name); });
    }

private:
    inline static const QString kSource = QStringLiteral("Kalumet.UMacro");
    DebugLogRef m_debug;
    TUMacro m_macro;
};

// ---- UFile, UGarbage, UCom, URegistry ------------------------------------------

class TUFileObject final : public ServiceObject<TUFileObject, tlb::IUFile, tlb::IUFileEvents>
{
public:
    // m_file works on the backup and the log inside m_base, so m_base must stay declared before
    // it. Its lines go to the same sink those two use. UCom and URegistry are put together in the
    // same way.
    TUFileObject() : m_file(m_base.backup, m_base.log) { m_file.setDebugLog(&m_base.debug); }
    HRESULT Rollback(qint32 code, const QUuid &DataID) override
    {
        return serviceCall(kSource, [&] { m_file.Rollback(code, DataID); });
    }
    HRESULT DeleteFiles(const QString &mask, bool recurse, bool deleteEmpty, bool deleteUpper) override
    {
        return serviceCall(kSource, [&] { m_file.DeleteFiles(mask, recurse, deleteEmpty, deleteUpper); });
    }
    HRESULT CopyFile(const QString &source, const QString &dest, qint32 mode) override
    {
        return serviceCall(kSource, [&] { m_file.CopyFile(source, dest, mode); });
    }
    HRESULT DeleteFilesLogged(const QString &mask, bool recurse, bool deleteEmpty, bool deleteUpper) override
    {
        return serviceCall(kSource, [&] { m_file.DeleteFilesLogged(mask, recurse, deleteEmpty, deleteUpper); });
    }
    HRESULT CopyFileLogged(const QString &source, const QString &dest, qint32 mode) override
    {
        return serviceCall(kSource, [&] { m_file.CopyFileLogged(source, dest, mode); });
    }

private:
    inline static const QString kSource = QStringLiteral("Kalumet.UFile");
    LoggedBase m_base;
    TUFile m_file;
};

class TUGarbageObject final : public ServiceObject<TUGarbageObject, tlb::IUGarbage, tlb::IUGarbageEvents>
{
public:
    // Both folders are read at this moment, when the object is created. A later change of the
    // installation folder reaches objects created after it.
    TUGarbageObject() : m_garbage(GetServiceDir(), InstallationFolder()) { m_garbage.setDebugLog(&m_debug); }
    HRESULT PutFile(const QString &FileName) override
    {
        return serviceCall(kSource, [&] { m_garbage.PutFile(FileName); });
    }
    HRESULT PutDirectory(const QString &DirName) override
    {
        return serviceCall(kSource, [&] { m_garbage.PutDirectory(DirName); });
    }
    HRESULT PutRegKey(quint32 RootKey, const QString &KeyName) override
    {
        return serviceCall(kSource, [&] { m_garbage.PutRegKey(RootKey, KeyName); });
    }
    HRESULT PutRegKeyValue(quint32 RootKey, const QString &KeyName, const QString &ValueName) override
    {
        return serviceCall(kSource, [&] { m_garbage.PutRegKeyValue(RootKey, KeyName, ValueName); });
    }
    HRESULT Garbage() override
    {
        return serviceCall(kSource, [&] { m_garbage.Garbage(); });
    }

private:
    inline static const QString kSource = QStringLiteral("Kalumet.UGarbage");
    DebugLogRef m_debug;
    TUGarbage m_garbage;
};

class TUComObject final : public ServiceObject<TUComObject, tlb::IUCom, tlb::IUComEvents>
{
public:
    TUComObject() : m_com(m_base.backup, m_base.log) { m_com.setDebugLog(&m_base.debug); }
    HRESULT Rollback(qint32 code, const QUuid &DataID) override
    {
        return serviceCall(kSource, [&] { m_com.Rollback(code, DataID); });
    }
    // The methods from here to the end of the public part differ in the operation alone, so each
    // passes a member pointer to call(). For example, RegTLB(f) becomes call(&TUCom::RegTLB, f),
    // which runs m_com.RegTLB(f) inside serviceCall. Rollback has another signature and goes to
    // serviceCall by itself.
    HRESULT RegServer(const QString &f) override { return call(&TUCom::RegServer, f); }
    HRESULT UnRegServer(const QString &f) override { return call(&TUCom::UnRegServer, f); }
    HRESULT RegTLB(const QString &f) override { return call(&TUCom::RegTLB, f); }
    HRESULT UnRegTLB(const QString &f) override { return call(&TUCom::UnRegTLB, f); }
    HRESULT RegServerLogged(const QString &f) override { return call(&TUCom::RegServerLogged, f); }
    HRESULT RegTLBLogged(const QString &f) override { return call(&TUCom::RegTLBLogged, f); }
    HRESULT UnRegServerLogged(const QString &f) override { return call(&TUCom::UnRegServerLogged, f); }
    HRESULT UnRegTLBLogged(const QString &f) override { return call(&TUCom::UnRegTLBLogged, f); }
    HRESULT Reg(const QString &f) override { return call(&TUCom::Reg, f); }
    HRESULT UnReg(const QString &f) override { return call(&TUCom::UnReg, f); }
    HRESULT RegLogged(const QString &f) override { return call(&TUCom::RegLogged, f); }
    HRESULT UnRegLogged(const QString &f) override { return call(&TUCom::UnRegLogged, f); }

private:
    HRESULT call(void (TUCom::*op)(const QString &), const QString &f)
    {
        // The parentheses around m_com.*op are required, because the call operator binds tighter
        // than the member pointer operator.
        return serviceCall(kSource, [&] { (m_com.*op)(f); });
    }
    inline static const QString kSource = QStringLiteral("Kalumet.UCom");
    LoggedBase m_base;
    TUCom m_com;
};

class TURegistryObject final : public ServiceObject<TURegistryObject, tlb::IURegistry, tlb::IURegistryEvents>
{
public:
    TURegistryObject() : m_reg(m_base.backup, m_base.log) { m_reg.setDebugLog(&m_base.debug); }
    HRESULT Rollback(qint32 code, const QUuid &DataID) override
    {
        return serviceCall(kSource, [&] { m_reg.Rollback(code, DataID); });
    }
    HRESULT DeleteRegKey(quint32 r, const QString &k) override
    {
        return serviceCall(kSource, [&] { m_reg.DeleteRegKey(r, k); });
    }
    HRESULT DeleteRegKeyValue(quint32 r, const QString &k, const QString &v) override
    {
        return serviceCall(kSource, [&] { m_reg.DeleteRegKeyValue(r, k, v); });
    }
    HRESULT SetStringValue(quint32 r, const QString &k, const QString &v, const QString &Value) override
    {
        return serviceCall(kSource, [&] { m_reg.SetStringValue(r, k, v, Value); });
    }
    HRESULT SetDwordValue(quint32 r, const QString &k, const QString &v, quint32 Value) override
    {
        return serviceCall(kSource, [&] { m_reg.SetDwordValue(r, k, v, Value); });
    }
    HRESULT SetBinaryValue(quint32 r, const QString &k, const QString &v, const void *Value, qint32 Size) override
    {
        // bytes() is called inside the lambda on purpose: its EUpdateError is then turned into an
        // HRESULT by serviceCall. Called outside, it would leave this COM method as a C++
        // exception.
        return serviceCall(kSource, [&] { m_reg.SetBinaryValue(r, k, v, bytes(Value, Size)); });
    }
    HRESULT DeleteRegKeyLogged(quint32 r, const QString &k) override
    {
        return serviceCall(kSource, [&] { m_reg.DeleteRegKeyLogged(r, k); });
    }
    HRESULT DeleteRegKeyValueLogged(quint32 r, const QString &k, const QString &v) override
    {
        return serviceCall(kSource, [&] { m_reg.DeleteRegKeyValueLogged(r, k, v); });
    }
    HRESULT SetStringValueLogged(quint32 r, const QString &k, const QString &v, const QString &Value) override
    {
        return serviceCall(kSource, [&] { m_reg.SetStringValueLogged(r, k, v, Value); });
    }
    HRESULT SetDwordValueLogged(quint32 r, const QString &k, const QString &v, quint32 Value) override
    {
        return serviceCall(kSource, [&] { m_reg.SetDwordValueLogged(r, k, v, Value); });
    }
    HRESULT SetBinaryValueLogged(quint32 r, const QString &k, const QString &v, const void *Value,
                                 qint32 Size) override
    {
        // The arguments are evaluated before the call, so an invalid buffer is refused before the
        // logged operation starts, with nothing backed up or logged for it.
        return serviceCall(kSource, [&] { m_reg.SetBinaryValueLogged(r, k, v, bytes(Value, Size)); });
    }

private:
    static QByteArray bytes(const void *data, qint32 size)
    {
        // The same rule as in TUBackupObject::BackupData: size 0 is valid even with a null pointer
        // and gives an empty value, while size -1, or size 4 with a null pointer, is refused.
        if (size < 0 || (size > 0 && !data))
            throw EUpdateError(QStringLiteral("Invalid value data."), -1);
        // This constructor copies the bytes, so the registry code does not depend on the caller's
        // buffer.
        return QByteArray(static_cast<const char *>(data), size);
    }
    inline static const QString kSource = QStringLiteral("Kalumet.URegistry");
    LoggedBase m_base;
    TURegistry m_reg;
};

class TUInnoObject final : public ServiceObject<TUInnoObject, tlb::IUInno, tlb::IUInnoEvents>
{
public:
    // As with UGarbage, the folders are taken once at creation; the lists and ProcessInno then
    // work on this one plain object.
    TUInnoObject() : m_inno(GetServiceDir(), GetUninstallDir()) { m_inno.setDebugLog(&m_debug); }
    HRESULT AddFile(const QString &FileName) override
    {
        return serviceCall(kSource, [&] { m_inno.AddFile(FileName); });
    }
    HRESULT AddCOM(const QString &FileName) override
    {
        return serviceCall(kSource, [&] { m_inno.AddCOM(FileName); });
    }
    HRESULT GetFileList(QString *FileList) override
    {
        // The list crosses the interface as a single string, exactly as the plain class returns
        // it.
        return serviceCall(kSource, [&] { *FileList = m_inno.GetFileList(); });
    }
    HRESULT GetCOMList(QString *COMList) override
    {
        return serviceCall(kSource, [&] { *COMList = m_inno.GetCOMList(); });
    }
    HRESULT ProcessInno() override
    {
        return serviceCall(kSource, [&] { m_inno.ProcessInno(); });
    }

private:
    inline static const QString kSource = QStringLiteral("Kalumet.UInno");
    DebugLogRef m_debug;
    TUInno m_inno;
};

// ---- The module ---------------------------------------------------------------

// Library load: the routines of zbupdservice reach the log and the dialog
// through this module's objects; the boxes are widgets where there is a GUI.
const bool g_routesInstalled = [] {
    // No service object is created while the library loads; the lambdas do that when they are
    // called. They look the object up again on each call, so a log or dialog object that starts
    // running later is picked up, which a stored reference would miss.
    setServiceRoutes({[](qint32 id, const QString &Name, const QString &Action, const QString &Text) {
                          // The temporary pointer lives to the end of the full expression, so the
                          // log object stays alive during Put. A failure is thrown to the routine
                          // that wrote the line.
                          zb::com::checkHr(serviceObject<tlb::IUDebugLog>(tlb::CLASS_UDebugLog)
                                               ->Put(id, Name, Action, Text));
                      },
                      [](const QString &Text, const QString &Caption, qint32 MsgType) {
                          qint32 res = 0;
                          // checkHr throws before res is returned, so the initial 0 is not
                          // mistaken for the user's answer when the box could not be shown.
                          zb::com::checkHr(serviceObject<tlb::IUDialog>(tlb::CLASS_UDialog)
                                               ->ShowMsgBox(Text, Caption, MsgType, &res));
                          return int(res);
                      }});
    // Ownership goes to the service code, which keeps the policy beyond this initialiser.
    setDialogPolicy(std::make_shared<WidgetDialogPolicy>());
    // The value carries no meaning; it gives the constant something to be initialised with, and
    // that initialisation is what runs the lambda once at load.
    return true;
}();

// Derives both registered texts from the short name: "UFile" gives the description "UFile Object"
// and the name "Kalumet.UFile". T is the wrapper class to be created for clsid, so the three
// arguments in definition() must belong together; the compiler does not notice a mix-up.
template<typename T>
zb::com::ClassEntry entry(const QUuid &clsid, const QString &name)
{
    zb::com::ClassRegistration r(clsid, name + QStringLiteral(" Object"), QStringLiteral("Kalumet.") + name);
    // Ties the class to the library that kTypeLibrary registers; both use the same LIBID_Kalumet.
    r.typeLib = tlb::LIBID_Kalumet;
    r.version = tlb::LibraryVersion;
    return zb::com::classEntry<T>(r);
}

// The type library, the module's resource: the registration writes what it
// says (the library's key, and each interface's key naming it).
const zb::com::TypeLibraryResource kTypeLibrary{QStringLiteral(":/kalumet/Kalumet.tlb"), QStringLiteral("Kalumet"),
                                                tlb::LIBID_Kalumet};

// Describes the module in three parts: its classes, a step for registering and one for
// unregistering. The two steps use the static kTypeLibrary and capture nothing, so they stay valid
// after this function returns. Registration passes the address of this very function, which lies
// in this library, to find the path to be written.
zb::com::ModuleDefinition definition()
{
    // A new service object needs a line here besides its wrapper class, as this list is what ties
    // a class id to its implementation.
    return {{entry<TUDebugLogObject>(tlb::CLASS_UDebugLog, QStringLiteral("UDebugLog")),
             entry<TUDialogObject>(tlb::CLASS_UDialog, QStringLiteral("UDialog")),
             entry<TUBackupObject>(tlb::CLASS_UBackup, QStringLiteral("UBackup")),
             entry<TUCanRollbackObject>(tlb::CLASS_UCanRollback, QStringLiteral("UCanRollback")),
             entry<TUTransactionLogObject>(tlb::CLASS_UTransactionLog, QStringLiteral("UTransactionLog")),
             entry<TUHistoryObject>(tlb::CLASS_UHistory, QStringLiteral("UHistory")),
             entry<TUMacroObject>(tlb::CLASS_UMacro, QStringLiteral("UMacro")),
             entry<TUFileObject>(tlb::CLASS_UFile, QStringLiteral("UFile")),
             entry<TUGarbageObject>(tlb::CLASS_UGarbage, QStringLiteral("UGarbage")),
             entry<TUComObject>(tlb::CLASS_UCom, QStringLiteral("UCom")),
             entry<TURegistryObject>(tlb::CLASS_URegistry, QStringLiteral("URegistry")),
             entry<TUInnoObject>(tlb::CLASS_UInno, QStringLiteral("UInno"))},
            // The type library's key (its name, where it lives) and each
            // interface's, as the library resource says.
            [] { kTypeLibrary.registerKeys(zb::com::modulePathOf(reinterpret_cast<const void *>(&definition))); },
            [] { kTypeLibrary.unregisterKeys(); }};
}

} // namespace

} // namespace zb::updater

// The function sits in an unnamed namespace inside zb::updater. The qualified name still finds it,
// but only within this source file, so the macro has to stay here.
ZB_COM_MODULE(zb::updater::definition)

#pragma once
// Registration data changed by an update, each operation in a plain and a
// logged form (the logged form saves what it changes and appends a record to
// the transaction log first; Rollback undoes the record).
//
// TUCom registers and unregisters the suite's modules (their DllRegisterServer
// and DllUnregisterServer) and type libraries. A ".TLB" name (that exact case)
// is a type library: here a module writes its own type library's key when it
// registers, so a type library needs no registration of its own; RegTLB only
// checks that the file is there and UnRegTLB does nothing.
// Records (id = the UCom class; DataID: a string backup of the file name):
// 0 RegServerLogged, 1 UnRegServerLogged, 2 RegTLBLogged, 3 UnRegTLBLogged;
// Rollback runs the opposite operation. Undoing the unregistration of a file
// that is gone meanwhile is skipped (with a log line), so it does not stop the
// rest of a rollback.
//
// TURegistry deletes keys and values and writes string, DWORD and binary values.
// Records (id = the URegistry class): 0 a deleted key (DataID: its backup with
// subkeys), 1 a deleted value, 2-4 an overwritten binary, DWORD or string value
// (DataID: the value's backup), 5 a value that a logged write created (DataID:
// a string backup of "<root>\n<key>\n<value name>"; Rollback deletes it),
// 6 keys that a logged write or registration may create below a key (DataID:
// a string backup of "<root>\n<key>" and the names of the key's sub-keys
// then, one a line; Rollback deletes each later sub-key, and each key below
// one, that holds no value, itself or below it). A registration records 6 for
// the classes root.
//
// Root keys are the predefined values (0x80000001 HKEY_CURRENT_USER ...).
// Errors: EUpdateError.

#include "updater/service/DebugLine.h"
#include "updater/service/Kalumet_TLB.h"
#include "updater/service/UCanRollback.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUuid>

namespace zb::updater {

class TUBackup;
class TUTransactionLog;

using Kalumet_TLB::CLASS_UCom;
using Kalumet_TLB::CLASS_URegistry;

// Records (code 6) the sub-keys of parent (empty: the root itself) before a
// change that may add some, so that a rollback removes those left empty.
void logKeyCreations(TUBackup &backup, TUTransactionLog &log, quint32 root, const QString &parent);

class TUCom final : public IUCanRollback
{
public:
    TUCom(TUBackup &backup, TUTransactionLog &log) : m_backup(backup), m_log(log) {}
    void setDebugLog(IDebugLineSink *log) { m_debug = log; }

    void Rollback(qint32 code, const QUuid &DataID) override;

    // Fails with "Call of DllRegisterServer in '%s' library failed." (-2) when the module refuses.
    void RegServer(const QString &FileName);
    // Never fails for the module's own errors (they become log lines); a missing file: nothing.
    void UnRegServer(const QString &FileName);
    void RegTLB(const QString &FileName);
    void UnRegTLB(const QString &FileName);
    void RegServerLogged(const QString &FileName);
    void RegTLBLogged(const QString &FileName);
    void UnRegServerLogged(const QString &FileName);
    void UnRegTLBLogged(const QString &FileName);
    // By extension: ".TLB" exactly is a type library, anything else a module.
    void Reg(const QString &FileName);
    void UnReg(const QString &FileName);
    void RegLogged(const QString &FileName);
    void UnRegLogged(const QString &FileName);

    static bool isTypeLibrary(const QString &FileName);

private:
    void logged(const QString &name, qint32 code, const QString &FileName, void (TUCom::*plain)(const QString &));

    TUBackup &m_backup;
    TUTransactionLog &m_log;
    IDebugLineSink *m_debug = nullptr;
};

class TURegistry final : public IUCanRollback
{
public:
    TURegistry(TUBackup &backup, TUTransactionLog &log) : m_backup(backup), m_log(log) {}
    void setDebugLog(IDebugLineSink *log) { m_debug = log; }

    void Rollback(qint32 code, const QUuid &DataID) override;

    void DeleteRegKey(quint32 RootKey, const QString &KeyName);
    void DeleteRegKeyValue(quint32 RootKey, const QString &KeyName, const QString &ValueName);
    void SetStringValue(quint32 RootKey, const QString &KeyName, const QString &ValueName, const QString &Value);
    void SetDwordValue(quint32 RootKey, const QString &KeyName, const QString &ValueName, quint32 Value);
    void SetBinaryValue(quint32 RootKey, const QString &KeyName, const QString &ValueName, const QByteArray &Value);
    void DeleteRegKeyLogged(quint32 RootKey, const QString &KeyName);
    void DeleteRegKeyValueLogged(quint32 RootKey, const QString &KeyName, const QString &ValueName);
    void SetStringValueLogged(quint32 RootKey, const QString &KeyName, const QString &ValueName, const QString &Value);
    void SetDwordValueLogged(quint32 RootKey, const QString &KeyName, const QString &ValueName, quint32 Value);
    void SetBinaryValueLogged(quint32 RootKey, const QString &KeyName, const QString &ValueName,
                              const QByteArray &Value);

private:
    void setValue(const QString &name, const QString &args, quint32 root, const QString &key,
                  const QString &valueName, int type, const QByteArray &bytes);
    // Saves the value (code) or, when there is none, that it was created (code 5).
    void logValue(quint32 root, const QString &key, const QString &valueName, qint32 code);

    TUBackup &m_backup;
    TUTransactionLog &m_log;
    IDebugLineSink *m_debug = nullptr;
};

} // namespace zb::updater

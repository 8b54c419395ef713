/*
 * Registers modules and edits the registry, each action in a plain form and in a logged form that
 * can be undone. A logged form first backs up what the undo needs, then puts class, code and
 * backup id into the transaction log, and only then calls the plain form. Rollback of the same
 * class receives that code and id and reverses the action. Records of created keys belong to
 * TURegistry even when TUCom caused them. Undoing has to run from the newest record to the oldest,
 * because created keys are removed only once their values are gone.
 */
#include "updater/service/CrashPoint.h"
#include "updater/service/URegistryUnit.h"

#include "updater/service/LogRecord.h"
#include "updater/service/UBackupUnit.h"
#include "updater/service/UCommonUnit.h"
#include "updater/service/UTransactionLogUnit.h"
#include "updater/service/UpdateArea.h"
#include "updater/service/UpdateError.h"

#include "platform/com/ComServer.h"
#include "platform/registry/Registry.h"

#include <QtCore/QtEndian>

namespace zb::updater {

namespace {

const QString kCom = QStringLiteral("UCom");
const QString kRegistry = QStringLiteral("URegistry");
// Codes 0 to 4 are written as plain numbers in the logged methods: 0 a deleted key, 1 a deleted
// value, 2, 3 and 4 an existing value overwritten as binary, dword or string. Rollback chooses by
// these numbers, so a renumbering must change both sides and would misread records already stored.
constexpr qint32 kValueCreated = 5;
constexpr qint32 kKeysCreated = 6;
// Registry trees are walked at most this deep (a store is never deeper).
constexpr int kMaxKeyDepth = 512;

// An empty parent stands for the root itself, so the result must not start with a backslash: ""
// and "CLSID" give "CLSID".
QString subKey(const QString &parent, const QString &name)
{
    return parent.isEmpty() ? name : parent + u'\\' + name;
}

// Gives "A\B" for "A\B\C" and an empty string, the root, for "A". Loops that climb with it
// therefore end.
QString parentKey(const QString &key)
{
    const qsizetype at = key.lastIndexOf(u'\\');
    return at < 0 ? QString() : key.left(at);
}

// Whether the key and everything below it hold no value.
bool holdsNoValue(quint32 root, const QString &key, int depth)
{
    // A tree too deep to check counts as holding a value, so that removeEmptyKeys does not delete
    // it unseen.
    if (depth > kMaxKeyDepth)
        return false;
    const zb::platform::RegKey k = RetryRegOpenKeyEx(root, key);
    const QString name = RegRootName(root) + u'\\' + key;
    if (!RetryRegEnumValue(name, k).isEmpty())
        return false;
    for (const QString &sub : RetryRegEnumKeyEx(name, k))
        if (!holdsNoValue(root, subKey(key, sub), depth + 1))
            return false;
    return true;
}

// Deletes the key when it holds no value, else the sub-trees below it that hold none.
void removeEmptyKeys(quint32 root, const QString &key, int depth)
{
    if (depth > kMaxKeyDepth)
        return;
    // The emptiness check starts its own depth at 0, since it measures from this key. If A has an
    // empty subkey B and a subkey C with a value, A stays, B is deleted whole and C is visited and
    // kept.
    if (holdsNoValue(root, key, 0)) {
        RetrySHDeleteKey(root, key);
        return;
    }
    // The names are collected before the loop starts, so deleting subkeys does not disturb the
    // enumeration.
    const zb::platform::RegKey k = RetryRegOpenKeyEx(root, key);
    for (const QString &sub : RetryRegEnumKeyEx(RegRootName(root) + u'\\' + key, k))
        removeEmptyKeys(root, subKey(key, sub), depth + 1);
}

} // namespace

// Saves the subkeys that exist before an action, so that Rollback can tell the new ones. The text
// has one item per line: the root's number, the parent, then each subkey's name. For a parent
// "Software" with the subkeys A and B that makes four lines. It must run before the action, or the
// new keys would count as old.
void logKeyCreations(TUBackup &backup, TUTransactionLog &log, quint32 root, const QString &parent)
{
    QStringList text{QString::number(root), parent};
    // An empty parent is the root and needs no check. When the parent is missing no names are
    // listed, so whatever Rollback later finds below it counts as new.
    if (parent.isEmpty() || RetryRegKeyExists(root, parent)) {
        const zb::platform::RegKey k = RetryRegOpenKeyEx(root, parent);
        text += RetryRegEnumKeyEx(RegRootName(root) + u'\\' + parent, k);
    }
    log.Put(CLASS_URegistry, kKeysCreated, backup.BackupString(text.join(u'\n')));
}

// ---- TUCom -----------------------------------------------------------------------

bool TUCom::isTypeLibrary(const QString &FileName)
{
    // The comparison is case-sensitive: "x.TLB" is a type library, while "x.tlb" and a name
    // without a dot are handled as modules with entry points.
    const qsizetype dot = FileName.lastIndexOf(u'.');
    return dot >= 0 && FileName.mid(dot) == u".TLB";
}

// Loads the module, calls its DllRegisterServer and frees it again before judging the result, so a
// failed registration does not keep the module loaded.
void TUCom::RegServer(const QString &FileName)
{
    LoggedCall call(m_debug, kCom, QStringLiteral("RegServer ") + FileName);
    void *module = RetryLoadLibrary(FileName);
    HRESULT hr = 0;
    // Covers a missing entry point as well as an exception out of the module; the module is freed
    // before the exception goes on.
    try {
        auto fn = reinterpret_cast<zb::com::DllRegisterServerFn>(
            RetryGetProcAddress(FileName, module, "DllRegisterServer"));
        hr = fn();
    } catch (...) {
        RetryFreeLibrary(FileName, module);
        throw;
    }
    RetryFreeLibrary(FileName, module);
    // Anything but 0 is a failure here, also positive success codes such as S_FALSE.
    if (hr != 0)
        RaiseUpdateError(QStringLiteral("Call of DllRegisterServer in '%1' library failed.").arg(FileName), -2);
    crashPoint("com.registered");
    call.end(QStringLiteral("RegServer"));
}

// Works as far as it can: a missing file, a failing HRESULT or an EUpdateError while freeing does
// not raise, it at most leaves a debug line. Rollback relies on this, since it may have to undo a
// registration that never took place.
void TUCom::UnRegServer(const QString &FileName)
{
    LoggedCall call(m_debug, kCom, QStringLiteral("UnRegServer ") + FileName);
    const bool exists = RetryFileExists(FileName);
    const auto exception = [&](const QString &message) {
        if (m_debug)
            m_debug->Put(nextCallId(), kCom, QStringLiteral("Exception"), QStringLiteral("UnRegServer ") + message);
    };
    if (exists) {
        void *module = nullptr;
        try {
            module = RetryLoadLibrary(FileName);
        } catch (const std::exception &) {
            // Not loadable: nothing to unregister.
        }
        if (module) {
            zb::com::DllUnregisterServerFn fn = nullptr;
            try {
                fn = reinterpret_cast<zb::com::DllUnregisterServerFn>(
                    RetryGetProcAddress(FileName, module, "DllUnregisterServer"));
            } catch (const std::exception &) {
            }
            if (fn) {
                const HRESULT hr = fn(); // its answer is not judged
                // Negative values are the failing HRESULTs. The cast to unsigned gives the usual
                // eight digits, such as 80004005.
                if (hr < 0)
                    exception(QStringLiteral("OLE %1 %2").arg(zb::com::hrMessage(hr)).arg(quint32(hr), 8, 16, QChar(u'0')));
            }
            try {
                RetryFreeLibrary(FileName, module);
            } catch (const EUpdateError &e) {
                exception(e.message());
            }
        }
    }
    // The flag tells whether the file was there, not whether unregistering succeeded.
    call.end(QStringLiteral("UnRegServer ") + flagText(exists));
}

void TUCom::RegTLB(const QString &FileName)
{
    LoggedCall call(m_debug, kCom, QStringLiteral("RegTLB ") + FileName);
    RetryCall(QStringLiteral("RetryLoadTypeLib"), FileName,
              QStringLiteral("Cannot load '%1' type library.").arg(FileName),
              [&] { return RetryFileExists(FileName) ? 0 : ENOENT; });
    call.end(QStringLiteral("RegTLB"));
}

void TUCom::UnRegTLB(const QString &FileName)
{
    LoggedCall call(m_debug, kCom, QStringLiteral("UnRegTLB ") + FileName);
    call.end(QStringLiteral("UnRegTLB %1 0").arg(flagText(RetryFileExists(FileName))));
}

// The record is written before the action, so an action that fails or is cut off halfway can still
// be undone. The price is that Rollback may meet a record whose action never ran. The backup holds
// just the file name, and code must be the one that Rollback maps to the opposite of plain.
void TUCom::logged(const QString &name, qint32 code, const QString &FileName, void (TUCom::*plain)(const QString &))
{
    LoggedCall call(m_debug, kCom, name + u' ' + FileName);
    const QUuid id = m_backup.BackupString(FileName);
    m_log.Put(CLASS_UCom, code, id);
    (this->*plain)(FileName);
    call.end(name);
}

// Writes two records: the names directly below the classes root, then the registration itself.
// Undone in reverse, the module first unregisters itself, then top-level keys that are new and
// hold no value are removed. What it added below a key that was already there is left to its
// DllUnregisterServer.
void TUCom::RegServerLogged(const QString &FileName)
{
    // A module's keys may bring their parents along ("CLSID" in an empty classes root).
    logKeyCreations(m_backup, m_log, HKEY_CLASSES_ROOT_VALUE, QString());
    logged(QStringLiteral("RegServerLogged"), 0, FileName, &TUCom::RegServer);
}

void TUCom::UnRegServerLogged(const QString &FileName)
{
    logged(QStringLiteral("UnRegServerLogged"), 1, FileName, &TUCom::UnRegServer);
}

void TUCom::RegTLBLogged(const QString &FileName)
{
    logged(QStringLiteral("RegTLBLogged"), 2, FileName, &TUCom::RegTLB);
}

void TUCom::UnRegTLBLogged(const QString &FileName)
{
    logged(QStringLiteral("UnRegTLBLogged"), 3, FileName, &TUCom::UnRegTLB);
}

void TUCom::Reg(const QString &FileName)
{
    LoggedCall call(m_debug, kCom, QStringLiteral("Reg ") + FileName);
    isTypeLibrary(FileName) ? RegTLB(FileName) : RegServer(FileName);
    call.end(QStringLiteral("Reg"));
}

void TUCom::UnReg(const QString &FileName)
{
    LoggedCall call(m_debug, kCom, QStringLiteral("UnReg ") + FileName);
    isTypeLibrary(FileName) ? UnRegTLB(FileName) : UnRegServer(FileName);
    call.end(QStringLiteral("UnReg"));
}

// The choice made here also decides the code in the log: 2 for a type library, 0 for a module.
// UnRegLogged writes 3 and 1 in the same way.
void TUCom::RegLogged(const QString &FileName)
{
    LoggedCall call(m_debug, kCom, QStringLiteral("RegLogged ") + FileName);
    isTypeLibrary(FileName) ? RegTLBLogged(FileName) : RegServerLogged(FileName);
    call.end(QStringLiteral("RegLogged"));
}

void TUCom::UnRegLogged(const QString &FileName)
{
    LoggedCall call(m_debug, kCom, QStringLiteral("UnRegLogged ") + FileName);
    isTypeLibrary(FileName) ? UnRegTLBLogged(FileName) : UnRegServerLogged(FileName);
    call.end(QStringLiteral("UnRegLogged"));
}

// Even codes were registrations and are undone by unregistering, odd ones the other way round. An
// unknown code is ignored without reading its backup.
void TUCom::Rollback(qint32 code, const QUuid &DataID)
{
    LoggedCall call(m_debug, kCom, QStringLiteral("Rollback %1 %2").arg(code).arg(guidText(DataID)));
    if (code >= 0 && code <= 3) {
        const QString name = m_backup.RestoreString(DataID);
        switch (code) {
        case 0: UnRegServer(name); break;
        case 1:
            // A file that is gone cannot be registered again; skipping it lets the rollback go on
            // instead of raising.
            if (RetryFileExists(name))
                RegServer(name);
            else if (m_debug)
                m_debug->Put(nextCallId(), kCom, QStringLiteral("Exception"),
                             QStringLiteral("Rollback: '%1' is gone, it stays unregistered").arg(name));
            break;
        case 2: UnRegTLB(name); break;
        case 3:
            if (RetryFileExists(name))
                RegTLB(name);
            break;
        }
    }
    call.end(QStringLiteral("Rollback"));
}

// ---- TURegistry ------------------------------------------------------------------

void TURegistry::DeleteRegKey(quint32 RootKey, const QString &KeyName)
{
    LoggedCall call(m_debug, kRegistry, QStringLiteral("DeleteRegKey %1 %2").arg(KeyName).arg(RootKey));
    // No value name means the whole key. An empty string would not do, because in the Windows
    // registry it names the key's default value.
    CheckUpdateRegistryTarget(RootKey, KeyName, std::nullopt);
    RetrySHDeleteKey(RootKey, KeyName);
    crashPoint("registry.changed");
    call.end(QStringLiteral("DeleteRegKey"));
}

void TURegistry::DeleteRegKeyValue(quint32 RootKey, const QString &KeyName, const QString &ValueName)
{
    LoggedCall call(m_debug, kRegistry,
                    QStringLiteral("DeleteRegKeyValue %1 %2 %3").arg(KeyName).arg(RootKey).arg(ValueName));
    CheckUpdateRegistryTarget(RootKey, KeyName, ValueName);
    RetryRegDeleteValue(RootKey, KeyName, ValueName);
    crashPoint("registry.changed");
    call.end(QStringLiteral("DeleteRegKeyValue"));
}

// Common end of the three setters, which differ only in type and bytes; name and args serve the
// debug lines. The target is checked before the key is opened, because opening creates missing
// keys and a refused target must not leave any behind.
void TURegistry::setValue(const QString &name, const QString &args, quint32 root, const QString &key,
                          const QString &valueName, int type, const QByteArray &bytes)
{
    LoggedCall call(m_debug, kRegistry, name + u' ' + args);
    CheckUpdateRegistryTarget(root, key, valueName);
    const zb::platform::RegKey k = RetryRegCreateKeyEx(root, key);
    RetryRegSetValueEx(RegRootName(root) + u'\\' + key, k, valueName,
                       zb::platform::RegRawValue{zb::platform::RegType(type), bytes});
    crashPoint("registry.changed");
    call.end(name);
}

void TURegistry::SetStringValue(quint32 RootKey, const QString &KeyName, const QString &ValueName,
                                const QString &Value)
{
    // The store keeps REG_SZ as UTF-16LE with its terminating zero.
    QByteArray bytes(reinterpret_cast<const char *>(Value.utf16()), Value.size() * 2);
    // size() counts UTF-16 units, hence the doubling above. "ab" becomes the six bytes 61 00 62 00
    // 00 00, and an empty text is stored as two zero bytes.
    bytes.append(2, '\0');
    setValue(QStringLiteral("SetStringValue"),
             QStringLiteral("%1 %2 %3 %4").arg(KeyName).arg(RootKey).arg(ValueName, Value), RootKey, KeyName, ValueName,
             int(zb::platform::RegType::Sz), bytes);
}

void TURegistry::SetDwordValue(quint32 RootKey, const QString &KeyName, const QString &ValueName, quint32 Value)
{
    QByteArray bytes(4, '\0');
    // Fixes the byte order whatever the machine: 258 is stored as 02 01 00 00.
    qToLittleEndian(Value, bytes.data());
    setValue(QStringLiteral("SetDwordValue"), QStringLiteral("%1 %2 %3 %4").arg(KeyName).arg(RootKey).arg(ValueName).arg(Value),
             RootKey, KeyName, ValueName, int(zb::platform::RegType::Dword), bytes);
}

void TURegistry::SetBinaryValue(quint32 RootKey, const QString &KeyName, const QString &ValueName,
                                const QByteArray &Value)
{
    setValue(QStringLiteral("SetBinaryValue"),
             QStringLiteral("%1 %2 %3 %4").arg(KeyName).arg(RootKey).arg(ValueName).arg(Value.size()), RootKey, KeyName,
             ValueName, int(zb::platform::RegType::Binary), Value);
}

void TURegistry::DeleteRegKeyLogged(quint32 RootKey, const QString &KeyName)
{
    LoggedCall call(m_debug, kRegistry, QStringLiteral("DeleteRegKeyLogged %1 %2").arg(KeyName).arg(RootKey));
    CheckUpdateRegistryTarget(RootKey, KeyName, std::nullopt);
    // A missing key gets no record, as there is nothing to bring back. The backup has to come
    // before the delete, which takes the whole tree.
    if (RetryRegKeyExists(RootKey, KeyName))
        m_log.Put(CLASS_URegistry, 0, m_backup.BackupRegKey(RootKey, KeyName, true));
    DeleteRegKey(RootKey, KeyName);
    call.end(QStringLiteral("DeleteRegKeyLogged"));
}

// Writes the records that undo one value change, before the change is made. Code 1 is a delete,
// which creates nothing; the other codes are writes. A write that also creates keys puts the key
// record first and the value record second, so that undoing in reverse deletes the value before it
// looks for empty keys.
void TURegistry::logValue(quint32 root, const QString &key, const QString &valueName, qint32 code)
{
    // Refused before anything is logged: nothing of the action is to undo.
    CheckUpdateRegistryTarget(root, key, valueName);
    if (code != 1 && !RetryRegKeyExists(root, key)) {
        // The write creates the key and maybe missing keys above it: below the nearest that exists.
        QString parent = parentKey(key);
        // Climbs to the nearest existing key, or to the root. For a write to "A\B\C" where only
        // "A" exists, the subkeys of "A" are recorded; B is not among them, so Rollback later
        // removes B together with C.
        while (!parent.isEmpty() && !RetryRegKeyExists(root, parent))
            parent = parentKey(parent);
        logKeyCreations(m_backup, m_log, root, parent);
    }
    // An existing value is backed up under the caller's code. A missing one is noted by root, key
    // and name when it is about to be written, so that Rollback deletes it; deleting a missing
    // value leaves no record.
    if (RetryRegKeyValueExists(root, key, valueName))
        m_log.Put(CLASS_URegistry, code, m_backup.BackupRegKeyValue(root, key, valueName));
    else if (code != 1)
        m_log.Put(CLASS_URegistry, kValueCreated,
                  m_backup.BackupString(QStringLiteral("%1\n%2\n%3").arg(root).arg(key, valueName)));
}

void TURegistry::DeleteRegKeyValueLogged(quint32 RootKey, const QString &KeyName, const QString &ValueName)
{
    LoggedCall call(m_debug, kRegistry,
                    QStringLiteral("DeleteRegKeyValueLogged %1 %2 %3").arg(KeyName).arg(RootKey).arg(ValueName));
    logValue(RootKey, KeyName, ValueName, 1);
    DeleteRegKeyValue(RootKey, KeyName, ValueName);
    call.end(QStringLiteral("DeleteRegKeyValueLogged"));
}

// The 4 reaches the log only when the value already exists; for a new value logValue records
// kValueCreated instead. If logging throws, the value is not touched. The dword and binary forms
// work the same way with 3 and 2.
void TURegistry::SetStringValueLogged(quint32 RootKey, const QString &KeyName, const QString &ValueName,
                                      const QString &Value)
{
    LoggedCall call(m_debug, kRegistry,
                    QStringLiteral("SetStringValueLogged %1 %2 %3 %4").arg(KeyName).arg(RootKey).arg(ValueName, Value));
    logValue(RootKey, KeyName, ValueName, 4);
    SetStringValue(RootKey, KeyName, ValueName, Value);
    call.end(QStringLiteral("SetStringValueLogged"));
}

void TURegistry::SetDwordValueLogged(quint32 RootKey, const QString &KeyName, const QString &ValueName, quint32 Value)
{
    LoggedCall call(m_debug, kRegistry,
                    QStringLiteral("SetDwordValueLogged %1 %2 %3 %4").arg(KeyName).arg(RootKey).arg(ValueName).arg(Value));
    logValue(RootKey, KeyName, ValueName, 3);
    SetDwordValue(RootKey, KeyName, ValueName, Value);
    call.end(QStringLiteral("SetDwordValueLogged"));
}

void TURegistry::SetBinaryValueLogged(quint32 RootKey, const QString &KeyName, const QString &ValueName,
                                      const QByteArray &Value)
{
    LoggedCall call(m_debug, kRegistry,
                    QStringLiteral("SetBinaryValueLogged %1 %2 %3 %4").arg(KeyName).arg(RootKey).arg(ValueName).arg(Value.size()));
    logValue(RootKey, KeyName, ValueName, 2);
    SetBinaryValue(RootKey, KeyName, ValueName, Value);
    call.end(QStringLiteral("SetBinaryValueLogged"));
}

// Codes 0 to 4 restore a saved key or value, while the last two read back the text written by
// logValue and logKeyCreations. An unknown code changes nothing.
void TURegistry::Rollback(qint32 code, const QUuid &DataID)
{
    LoggedCall call(m_debug, kRegistry, QStringLiteral("Rollback %1 %2").arg(code).arg(guidText(DataID)));
    if (code == 0) {
        m_backup.RestoreRegKey(DataID);
    } else if (code >= 1 && code <= 4) {
        m_backup.RestoreRegKeyValue(DataID);
    } else if (code == kValueCreated) {
        const QStringList parts = m_backup.RestoreString(DataID).split(u'\n');
        // An empty value name still gives three parts, because split keeps the empty one at the
        // end.
        if (parts.size() != 3)
            RaiseUpdateError(QStringLiteral("Internal error #5."), -1);
        RetryRegDeleteValue(parts[0].toUInt(), parts[1], parts[2]);
    } else if (code == kKeysCreated) {
        const QStringList parts = m_backup.RestoreString(DataID).split(u'\n');
        // Root and parent are the least a record holds: the parent's line is there even when it is
        // empty, and a parent without subkeys adds no more.
        if (parts.size() < 2)
            RaiseUpdateError(QStringLiteral("Internal error #5."), -1);
        const quint32 root = parts[0].toUInt();
        const QString &parent = parts[1];
        const QStringList before = parts.mid(2);
        // If the parent itself has gone, no created key is left to remove.
        if (parent.isEmpty() || RetryRegKeyExists(root, parent)) {
            const zb::platform::RegKey k = RetryRegOpenKeyEx(root, parent);
            for (const QString &name : RetryRegEnumKeyEx(RegRootName(root) + u'\\' + parent, k))
                if (!before.contains(name, Qt::CaseInsensitive))
                    removeEmptyKeys(root, subKey(parent, name), 0);
        }
    }
    call.end(QStringLiteral("Rollback"));
}

} // namespace zb::updater

#pragma once
// The registry store: hierarchical keys with typed values, kept in one SQLite
// database under the core path ("registry.db"), shared by every process of the
// suite. Key names are case-insensitive and case-preserving; values enumerate
// in the order they were created; every write is one transaction.
//
// Key paths use "\" as separator and are relative to a root:
//   Registry::currentUser().openKey("Software\\Zembra\\Core", true)
//
// Errors (a store file that is not a store, a locked database past the busy
// time-out, a missing key opened without create) raise RegistryError from the
// RegKey operations that cannot answer otherwise; reads of a missing value
// answer std::nullopt / defaults.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

namespace zb::platform {

enum class RegRoot { ClassesRoot, CurrentUser, LocalMachine, Users, CurrentConfig };

enum class RegType : int { None = 0, Sz = 1, ExpandSz = 2, Binary = 3, Dword = 4, MultiSz = 7, Qword = 11 };

class RegistryError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct RegValue
{
    RegType type = RegType::None;
    QVariant data; // QString, QStringList, quint32, quint64 or QByteArray by type
};

class RegistryStore;

// An open key. Cheap to copy; stays valid while its key exists.
class RegKey
{
public:
    RegKey() = default;
    bool isValid() const { return m_id != 0; }
    QString path() const { return m_path; } // as created, relative to the root
    RegRoot root() const { return m_root; }

    // Sub-keys (relative paths, "\" separated).
    RegKey openKey(const QString &subPath, bool create = false) const;
    bool keyExists(const QString &subPath) const;
    QStringList keyNames() const;                // direct sub-keys, creation order
    bool deleteKey(const QString &subPath) const; // recursive; false if missing

    // Values; "" is the default value.
    QStringList valueNames() const; // creation order
    bool valueExists(const QString &name) const;
    std::optional<RegValue> value(const QString &name) const;
    RegType valueType(const QString &name) const;
    void setValue(const QString &name, const RegValue &v) const;
    bool deleteValue(const QString &name) const;

    // Typed helpers; a missing value or one of another type gives the default.
    QString readString(const QString &name, const QString &def = {}) const;
    quint32 readDword(const QString &name, quint32 def = 0) const;
    quint64 readQword(const QString &name, quint64 def = 0) const;
    QByteArray readBinary(const QString &name) const;
    QStringList readMultiString(const QString &name) const;
    bool readBool(const QString &name, bool def = false) const; // a DWORD != 0
    void writeString(const QString &name, const QString &v) const;
    void writeExpandString(const QString &name, const QString &v) const;
    void writeDword(const QString &name, quint32 v) const;
    void writeQword(const QString &name, quint64 v) const;
    void writeBinary(const QString &name, const QByteArray &v) const;
    void writeMultiString(const QString &name, const QStringList &v) const;
    void writeBool(const QString &name, bool v) const;

private:
    friend class RegistryStore;
    std::shared_ptr<RegistryStore> m_store;
    RegRoot m_root = RegRoot::CurrentUser;
    qint64 m_id = 0;
    QString m_path;
};

class RegistryStore : public std::enable_shared_from_this<RegistryStore>
{
public:
    // Opens (creating when missing) the store file; throws RegistryError when
    // the file exists but is not a store.
    static std::shared_ptr<RegistryStore> open(const QString &file);
    // The store of this process: "<core path>/registry.db" (see CorePath.h).
    // Reopened when the core path changes (tests switch it).
    static std::shared_ptr<RegistryStore> instance();
    static void resetInstance();

    ~RegistryStore();
    QString fileName() const;

    RegKey rootKey(RegRoot root);
    RegKey openKey(RegRoot root, const QString &path, bool create = false);

    // A readable dump of a key and everything under it, one line per key
    // ("[HKEY_CURRENT_USER\\Software\\Zembra]") and per value
    // ("\"Name\"=dword:00000001"), for tests and support.
    QString dump(RegRoot root, const QString &path);

    struct Impl;
private:
    friend class RegKey;
    RegistryStore() = default;
    std::unique_ptr<Impl> d;
};

// Shortcuts on the process store.
RegKey openRegKey(RegRoot root, const QString &path, bool create = false);
QString regRootName(RegRoot root);                          // "HKEY_CURRENT_USER"
std::optional<RegRoot> regRootFromName(QStringView name);   // also "HKCU", "HKLM", "HKCR"

} // namespace zb::platform

#pragma once
// The registry store: hierarchical keys with typed values, kept in one SQLite
// database under the core path ("registry.db"), shared by every process of the
// suite. Key names are case-insensitive and case-preserving; values enumerate
// in the order they were created; every write is one transaction.
//
// Key paths use "\" as separator and are relative to a root:
//   Registry::currentUser().openKey("Software\\Zembra\\Core", true)
//
// A missing key opened without create gives an invalid RegKey: its reads
// answer nothing (std::nullopt, empty lists, defaults) and its writes raise
// RegistryError. So do the writes of a key that another handle or process has
// deleted meanwhile. Errors of the store itself (a file that is not a store, a
// database still locked after the busy time-out, a damaged file) raise
// RegistryError from every operation, reads included.
//
// Path segments are separated by "\"; empty segments are skipped, so
// "\Software\Zembra" and "Software\Zembra\" name the same key.
//
// Values are stored in the byte layout the suite's files and peers expect of
// registry data: REG_SZ / REG_EXPAND_SZ as UTF-16LE with a terminating zero,
// REG_MULTI_SZ as zero-terminated UTF-16LE strings followed by one more zero,
// REG_DWORD / REG_QWORD little-endian, REG_BINARY as given. rawValue() and
// setRawValue() expose that layout (type and size as the registry functions
// report them); any type number may be stored raw.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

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

// A value as stored: its type number (not necessarily one of RegType's names)
// and its bytes in the layout described above.
struct RegRawValue
{
    RegType type = RegType::None;
    QByteArray bytes;
};

// What RegQueryInfoKey reports of a key; lengths in UTF-16 units (names) and
// bytes (data), without terminating zeros.
struct RegKeyInfo
{
    int subKeys = 0;
    int maxSubKeyLen = 0;
    int values = 0;
    int maxValueNameLen = 0;
    int maxValueLen = 0;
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
    // True while the key is still in the store (false for an invalid key).
    bool exists() const;
    // Counts and longest names of the key's sub-keys and values.
    RegKeyInfo info() const;

    // Sub-keys (relative paths, "\" separated).
    RegKey openKey(const QString &subPath, bool create = false) const;
    bool keyExists(const QString &subPath) const;
    QStringList keyNames() const;                // direct sub-keys, creation order
    // Recursive; false if missing. An empty subPath deletes this key itself
    // (false for a root, which is never deleted).
    bool deleteKey(const QString &subPath) const;

    // Values; "" is the default value.
    QStringList valueNames() const; // creation order
    bool valueExists(const QString &name) const;
    std::optional<RegValue> value(const QString &name) const;
    RegType valueType(const QString &name) const;
    void setValue(const QString &name, const RegValue &v) const;
    bool deleteValue(const QString &name) const;
    std::optional<RegRawValue> rawValue(const QString &name) const;
    void setRawValue(const QString &name, const RegRawValue &v) const;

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

    // A readable dump of a key and everything under it, for tests and
    // support; empty when the key does not exist. Keys depth-first, sub-keys
    // and values in creation order, names as stored. Each key is one block:
    //   [HKEY_CURRENT_USER\Software\Zembra]
    //   @="the default value"
    //   "Name"="text"
    //   "Path"=expand:"%HOME%\\x"
    //   "List"=multi:"one","two"
    //   "Count"=dword:0000002a
    //   "Size"=qword:000000000000002a
    //   "Data"=hex:01,ff
    //   "Other"=hex(5):00,01
    //   <empty line>
    // Texts are quoted with \\ \" \n \r \t and \xHH (other control
    // characters) escaped. A DWORD or QWORD value whose size is not 4 or 8
    // bytes, and every type without a name of its own, is written as
    // hex(<type in hexadecimal>): followed by its bytes.
    QString dump(RegRoot root, const QString &path);

    struct Impl;
private:
    friend class RegKey;
    friend class RegistryBatch;
    RegistryStore() = default;
    std::unique_ptr<Impl> d;
};

// Makes the calling thread's operations on a store one transaction (one
// sync to disk) for the batch's life; calls of other threads wait until it
// ends, other processes' writes until it commits, so keep it short. Commits
// when it ends (rolls back when an exception unwinds it); nested batches of
// one thread join the outermost.
class RegistryBatch
{
public:
    RegistryBatch(); // on the process store
    explicit RegistryBatch(std::shared_ptr<RegistryStore> store);
    ~RegistryBatch();
    RegistryBatch(const RegistryBatch &) = delete;
    RegistryBatch &operator=(const RegistryBatch &) = delete;

private:
    std::shared_ptr<RegistryStore> m_store;
    int m_exceptions = 0;
    bool m_began = false;
};

// Shortcuts on the process store.
struct Registry
{
    static RegKey classesRoot();
    static RegKey currentUser();
    static RegKey localMachine();
};
RegKey openRegKey(RegRoot root, const QString &path, bool create = false);
QString regRootName(RegRoot root);                          // "HKEY_CURRENT_USER"
// Any letter case; also "HKCR", "HKCU", "HKLM", "HKU", "HKCC".
std::optional<RegRoot> regRootFromName(QStringView name);
// The predefined key numbers (HKEY_CLASSES_ROOT = 0x80000000 through
// HKEY_CURRENT_CONFIG = 0x80000005) that stored files and logs carry.
quint32 regRootHandle(RegRoot root);
std::optional<RegRoot> regRootFromHandle(quint32 handle);
// Splits "HKEY_CLASSES_ROOT\CLSID\{...}" (or "HKCR\...") into root and path;
// nullopt when the first segment is not a root name.
std::optional<std::pair<RegRoot, QString>> splitRegPath(QStringView fullPath);

} // namespace zb::platform

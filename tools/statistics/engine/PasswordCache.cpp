/*
 * Remembers passwords per site in a small table whose password column holds only sealed text.
 * Store seals and writes, Find looks up the row and opens it, and both depend on a key file that
 * is read, or created, at first need. Sealing encrypts first and then computes a tag over the
 * result, so opening can reject a changed or foreign text before decrypting it. Load should run
 * before Find, which answers false while the table is not active; Store and Forget build an empty
 * table themselves. Each change to a row is written to disk at once.
 */
#include "tools/statistics/engine/PasswordCache.h"

#include "tools/statistics/engine/StatTables.h"

#include "platform/files/AtomicFile.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMessageAuthenticationCode>
#include <QtCore/QRandomGenerator>

namespace zb::stat {

using namespace zb::dataset;

namespace {

constexpr int kKeySize = 32;
constexpr int kNonceSize = 16;
constexpr int kTagSize = 16;
// Open refuses a text without this prefix, so changing it makes the rows already stored
// unreadable.
const QString kPrefix = QStringLiteral("v1:");
constexpr auto kPrivate = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Hashes key, nonce and a counter, high byte first, into blocks of 32 bytes, and cuts the result
// to Size: 40 bytes take two hashes. The same inputs give the same stream, which is how Open
// undoes Seal, so the order of the hashed parts belongs to the stored format.
QByteArray keyStream(const QByteArray &Key, const QByteArray &Nonce, qsizetype Size)
{
    QByteArray out;
    for (quint32 counter = 0; out.size() < Size; ++counter) {
        QCryptographicHash h(QCryptographicHash::Sha256);
        h.addData(Key);
        h.addData(Nonce);
        const char c[4] = {char(counter >> 24), char(counter >> 16), char(counter >> 8), char(counter)};
        h.addData(QByteArrayView(c, 4));
        out += h.result();
    }
    return out.left(Size);
}

// B must be at least as long as A. Applying the same B twice restores A, so this serves both
// directions.
QByteArray xored(const QByteArray &A, const QByteArray &B)
{
    QByteArray out(A.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < A.size(); ++i)
        out[i] = char(A[i] ^ B[i]);
    return out;
}

QByteArray tagOf(const QByteArray &Key, const QByteArray &Nonce, const QByteArray &Cipher)
{
    return QMessageAuthenticationCode::hash(QByteArray(Nonce + Cipher), Key, QCryptographicHash::Sha256).left(kTagSize);
}

} // namespace

TPasswordCache::TPasswordCache(const QString &LastSetups) : m_folder(LastSetups)
{
    // File names are appended directly to the folder, so it has to end in a slash.
    if (!m_folder.endsWith(u'/'))
        m_folder += u'/';
}

QString TPasswordCache::FileName() const { return m_folder + QStringLiteral("PwsCache.dat"); }

// Keeps a table that has all three fields; otherwise it is rebuilt empty and its rows are dropped.
// The width of 255 is the limit Store checks against.
void TPasswordCache::ensureTable()
{
    if (m_table.Active() && m_table.FindField(QStringLiteral("id_site")) && m_table.FindField(QStringLiteral("Password"))
        && m_table.FindField(QStringLiteral("SavePassword")))
        return;
    ResetMemTable(m_table);
    m_table.FieldDefs().Add(QStringLiteral("id_site"), ftInteger);
    m_table.FieldDefs().Add(QStringLiteral("Password"), ftString, 255);
    m_table.FieldDefs().Add(QStringLiteral("SavePassword"), ftBoolean);
    m_table.CreateDataSet();
}

void TPasswordCache::Load()
{
    if (!LoadTableFile(m_table, FileName()))
        DeleteFileRetrying(FileName());
    ensureTable();
}

const QByteArray &TPasswordCache::key()
{
    if (!m_key.isEmpty())
        return m_key;
    const QString path = m_folder + QStringLiteral("PwsCache.key");
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        m_key = f.readAll();
        // A file of another length is not used as a key. A new one is made below, and passwords
        // sealed with the former key no longer open.
        if (m_key.size() == kKeySize)
            return m_key;
    }
    QByteArray fresh(kKeySize, Qt::Uninitialized);
    // The generator fills whole 32-bit words between the two pointers, so the size must be a
    // multiple of 4; here it is 8 words.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(fresh.data()),
                                         reinterpret_cast<quint32 *>(fresh.data() + kKeySize));
    QDir().mkpath(m_folder);
    zb::platform::AtomicFile file(path);
    // The order matters: the temporary file is restricted to its owner before the key bytes go
    // into it, and a failure at any step stops the chain and raises.
    if (!(file.open() && QFile::setPermissions(file.tempPath(), kPrivate) && file.write(fresh) && file.commit()))
        throw EStatFileError(QStringLiteral("Cannot write the file %1. %2").arg(path, file.errorString()));
    m_key = fresh;
    return m_key;
}

QString TPasswordCache::Seal(const QString &Password)
{
    const QByteArray &k = key();
    // A fresh nonce for each call keeps the key stream from repeating, so the same password sealed
    // twice gives two different texts.
    QByteArray nonce(kNonceSize, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(nonce.data()),
                                         reinterpret_cast<quint32 *>(nonce.data() + kNonceSize));
    const QByteArray plain = Password.toUtf8();
    const QByteArray cipher = xored(plain, keyStream(k, nonce, plain.size()));
    // Open cuts the bytes apart in this same order. An 8-byte password makes 16 + 16 + 8 = 40
    // bytes, 56 base64 characters and 59 with the prefix.
    return kPrefix + QString::fromLatin1(QByteArray(nonce + tagOf(k, nonce, cipher) + cipher).toBase64());
}

bool TPasswordCache::Open(const QString &Sealed, QString &Password) const
{
    // Open does not load the key itself; until key() has run it answers false. Password is written
    // only on success.
    if (!Sealed.startsWith(kPrefix) || m_key.size() != kKeySize)
        return false;
    const QByteArray raw = QByteArray::fromBase64(Sealed.mid(kPrefix.size()).toLatin1());
    // Exactly 32 bytes is still valid: it is a sealed empty password.
    if (raw.size() < kNonceSize + kTagSize)
        return false;
    const QByteArray nonce = raw.left(kNonceSize);
    const QByteArray tag = raw.mid(kNonceSize, kTagSize);
    const QByteArray cipher = raw.mid(kNonceSize + kTagSize);
    if (tagOf(m_key, nonce, cipher) != tag)
        return false;
    Password = QString::fromUtf8(xored(cipher, keyStream(m_key, nonce, cipher.size())));
    return true;
}

bool TPasswordCache::locate(int SiteId) const
{
    // Also moves the table to the row found, and the callers read or edit that current row next.
    return m_table.Active() && m_table.Locate(QStringLiteral("id_site"), SiteId);
}

bool TPasswordCache::Find(int SiteId, QString &Password) const
{
    if (!locate(SiteId) || !m_table.FieldByName(QStringLiteral("SavePassword"))->AsBoolean())
        return false;
    const QString sealed = m_table.FieldByName(QStringLiteral("Password"))->AsString();
    // Open is const and only uses a key already in memory, so the first lookup has to load it
    // here. A site with no saved password returns earlier and needs no key file.
    if (m_key.isEmpty())
        const_cast<TPasswordCache *>(this)->key();
    return Open(sealed, Password);
}

void TPasswordCache::save()
{
    QDir().mkpath(m_folder);
    SaveTableFile(m_table, FileName(), kPrivate);
}

void TPasswordCache::Store(int SiteId, const QString &Password, bool Save)
{
    ensureTable();
    QString sealed = Save ? Seal(Password) : QString();
    // The column holds 255 characters, and a text cut short would fail its tag check. The limit
    // works out at 157 UTF-8 bytes: 189 bytes with nonce and tag, 252 in base64, 255 with the
    // prefix.
    if (sealed.size() > 255) { // too long to keep: asked again next time
        sealed.clear();
        Save = false;
    }
    // Editing an existing row instead of appending keeps one row per site.
    if (locate(SiteId)) {
        m_table.Edit();
    } else {
        m_table.Append();
        m_table.FieldByName(QStringLiteral("id_site"))->SetAsInteger(SiteId);
    }
    m_table.FieldByName(QStringLiteral("Password"))->SetAsString(sealed);
    m_table.FieldByName(QStringLiteral("SavePassword"))->SetAsBoolean(Save);
    m_table.Post();
    save();
}

void TPasswordCache::Forget(int SiteId)
{
    ensureTable();
    // Without a row there is nothing to clear, so the file is not rewritten.
    if (!locate(SiteId))
        return;
    m_table.Edit();
    m_table.FieldByName(QStringLiteral("Password"))->SetAsString(QString());
    m_table.FieldByName(QStringLiteral("SavePassword"))->SetAsBoolean(false);
    m_table.Post();
    save();
}

} // namespace zb::stat

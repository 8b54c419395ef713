#pragma once
// The statistics passwords the user chose to remember, one row per site
// (`id_site`, `Password`, `SavePassword`) in the table file
// "LastSetups/PwsCache.dat" of the cache folder.
//
// A stored password is never plain or plain hex: it is sealed with a random
// key of this installation ("LastSetups/PwsCache.key", 32 bytes): "v1:" and
// the base64 of a 16-byte nonce, a 16-byte HMAC-SHA-256 tag and the UTF-8
// bytes XOR a SHA-256 counter key stream. A row that does not open (another
// key, a changed byte, an old plain entry) reads as no saved password, so
// the user is asked again. Both files are written with mode 0600.
//
// Main thread only: the table is the window's, and the sender's reset of a
// row after a refused check hops to the main thread.

#include "platform/dataset/DataSet.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace zb::stat {

class TPasswordCache
{
public:
    // LastSetups: the cache folder's "LastSetups/" folder.
    explicit TPasswordCache(const QString &LastSetups);

    // Loads the table (a damaged file is deleted and starts empty).
    void Load();
    // The remembered password of the site; false when none is saved or it
    // cannot be opened.
    bool Find(int SiteId, QString &Password) const;
    // Writes the site's row: the sealed password when Save, else an empty
    // one; then saves the table. Raises when the file cannot be written.
    void Store(int SiteId, const QString &Password, bool Save);
    // Empties the site's password and clears SavePassword (when it has a
    // row); saves the table.
    void Forget(int SiteId);

    zb::dataset::DataSet &Table() { return m_table; }
    QString FileName() const;

    // The sealing itself (for tests): Open answers false for anything Seal
    // did not make with this key.
    QString Seal(const QString &Password);
    bool Open(const QString &Sealed, QString &Password) const;

private:
    void ensureTable();
    const QByteArray &key();
    bool locate(int SiteId) const;
    void save();

    QString m_folder;
    QByteArray m_key;
    mutable zb::dataset::DataSet m_table;
};

} // namespace zb::stat

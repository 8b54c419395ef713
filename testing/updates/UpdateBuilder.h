#pragma once
// An update made from two trees: the installed one (old) and the one the
// installation should become (new). Written to one folder, as the update
// server serves it and the download engine stores it in "<core>/Updates":
//
//   update.lst      [revision.cfg] revision, revision_name; one section per
//                   added or replaced file (its package, PACK, SIZE, CRC,
//                   SHA256, PATH and a Copy command) and one per deleted
//                   file (a Delete command, no package)
//   update.sig      with a signing key: the Ed25519 signature (base64) of
//                   the list's signed form (updater/common/UpdateSignature.h),
//                   which the update server sends as the reply's "signature"
//   f00001.zpk ...  the packages: compressed package files (PACK 1) or the
//                   files as they are (PACK 0)
//
// Files are compared by content; permission bits and times travel in the
// compressed package's header. Names holding a double quote or a control
// character (a line break would start a new line of the list) cannot be
// written in the command language and are refused. Symbolic links are not
// followed: they are left out and named in UpdateSummary::skipped. The
// updater's own state in a tree (the folder "Updates" and the registry store
// "registry.db*" at its top) is never part of an update.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace zb::testing {

struct UpdateSpec
{
    QString oldDir;
    QString newDir;
    QString outDir;
    qint32 revision = 0;
    QString revisionName;
    QString urlPrefix;             // "URL" = prefix + package name
    bool pack = true;              // compressed packages (PACK 1), else the files as they are (PACK 0)
    int blockSize = 1 << 20;       // uncompressed bytes per zlib stream
    int level = 6;                 // zlib level
    QString extraSections;         // appended to update.lst as written
    QByteArray signingKey;         // an Ed25519 private key (PEM): update.sig is written
};

struct UpdateSummary
{
    int added = 0, replaced = 0, deleted = 0, unchanged = 0;
    qint64 packageBytes = 0;
    QStringList packages; // package file names, in update.lst order
    QStringList skipped;  // what was left out, with the reason
};

// Raises std::runtime_error (message in UTF-8) for a tree it cannot read or an
// output it cannot write.
UpdateSummary MakeUpdate(const UpdateSpec &spec);

// The update from oldDir to newDir as revision "Revision <revision>" in
// outDir, signed with the test key, with the "revision" file an update server
// reads beside it; extraSections are appended to the list before it is signed.
UpdateSummary ServeUpdate(const QString &oldDir, const QString &newDir, const QString &outDir, qint32 revision,
                          const QString &extraSections = {});

// One file as a compressed package (u32 blocks, u32 permission bits, the
// creation, last-access and last-write file times, then {u32 size, zlib
// stream} per block). An empty file is one block of an empty stream.
// The local update server's test key pair (PEM): the private key signs the
// tests' updates; the public key is what a test installation checks with.
QByteArray TestUpdateKey();
QByteArray TestUpdatePublicKey();
// Writes the test public key into a program folder, as an installation has it
// (the key 0644, the folder not writable by group or others).
void InstallTestUpdateKey(const QString &programDir);
// Signs a file for the self-update: "<file>.sig" with the signature (base64).
void SignFile(const QString &file, const QByteArray &privateKeyPem);

QByteArray PackFile(const QString &file, int blockSize = 1 << 20, int level = 6);

// Copies a program or library of the suite with a newer file version in its
// version record (the rightmost digit below 9 counts up, so the record keeps
// its length and the copy still loads); answers the new version. Raises
// std::runtime_error for a file without a record or one it cannot write.
QString CopyWithNewerVersion(const QString &from, const QString &to);
// Changes, in a library's bytes in place, the name of a library it needs
// (its last letter), so that it no longer loads ("cannot open shared object
// file") while its entries and version record stay: an engine that fails to
// load for a reason of its own. Raises std::runtime_error when the file does
// not name that library.
void BreakNeededLibrary(const QString &file, const QByteArray &needed);

} // namespace zb::testing

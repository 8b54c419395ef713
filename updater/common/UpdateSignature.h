#pragma once
// What makes an update the maker's: an Ed25519 signature over the update
// list, and each package's SHA-256 inside the signed list.
//
// The maker signs with its private key (zbmkupdate --key); the download
// engine checks with the public key installed beside the engines
// (UpdateKeyFile in the program folder) before it keeps anything:
//
// - the list: the reply's head carries "signature=<base64>" over the list's
//   signed form (SignedListForm): the list's lines, CR LF or LF, blank lines
//   left out, and every "URL" value left empty: a server may answer with its
//   own addresses for the packages, but not change anything else;
// - a package: the list's "SHA256" (64 hexadecimal digits) of its bytes;
// - an engine library of the self-update: "<KEY>.SIG=<base64>" over its bytes.

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace zb::updater {

// The public key's file (PEM) in the program folder.
inline const QString UpdateKeyFile = QStringLiteral("update-key.pem");

// Why the key file cannot be trusted, as a sentence part ("the update key
// /x/update-key.pem can be changed by other users (mode 0666)"): it, or the
// folder holding it, may be written by others (group or world; a folder with
// the sticky bit only by their owners), or either belongs to another user
// than this process's or root. Empty when it can be trusted or is missing
// (then nothing verifies).
QString UpdateKeyProblem(const QString &keyPath);

QByteArray SignedListForm(const QByteArray &list);
// Lower-case hexadecimal SHA-256.
QByteArray Sha256Hex(const QByteArray &bytes);
// Of a file, read in blocks; empty when it cannot be read.
QByteArray Sha256HexOfFile(const QString &path);

// True when signatureBase64 is an Ed25519 signature of message by the PEM
// public key; false for anything malformed. *error: why not.
bool VerifyEd25519(const QByteArray &publicKeyPem, const QByteArray &message, const QByteArray &signatureBase64,
                   QString *error = nullptr);
// The base64 signature of message by the PEM private key; empty (with
// *error) when the key is not an Ed25519 private key.
QByteArray SignEd25519(const QByteArray &privateKeyPem, const QByteArray &message, QString *error = nullptr);
// The PEM public key of a PEM private key; empty when it is not one.
QByteArray PublicKeyOf(const QByteArray &privateKeyPem);

} // namespace zb::updater

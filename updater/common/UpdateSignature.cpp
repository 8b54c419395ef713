#include "updater/common/UpdateSignature.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QList>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace zb::updater {

namespace {

struct PkeyFree
{
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct CtxFree
{
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
struct BioFree
{
    void operator()(BIO *b) const { BIO_free(b); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

Pkey readKey(const QByteArray &pem, bool isPrivate)
{
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    if (!bio)
        return nullptr;
    Pkey key(isPrivate ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                       : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (key && EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
        return nullptr;
    return key;
}

bool isBlank(const QByteArray &line)
{
    for (char c : line)
        if (c != ' ' && c != '\t')
            return false;
    return true;
}

} // namespace

QByteArray SignedListForm(const QByteArray &list)
{
    QByteArray out;
    for (QByteArray line : list.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (isBlank(line))
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq >= 0 && line.left(eq).trimmed().compare("URL", Qt::CaseInsensitive) == 0)
            line = "URL=";
        out += line + '\n';
    }
    return out;
}

QByteArray Sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray Sha256HexOfFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f))
        return {};
    return hash.result().toHex();
}

bool VerifyEd25519(const QByteArray &publicKeyPem, const QByteArray &message, const QByteArray &signatureBase64,
                   QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const Pkey key = readKey(publicKeyPem, false);
    if (!key)
        return fail(QStringLiteral("no Ed25519 public key"));
    const auto result = QByteArray::fromBase64Encoding(signatureBase64.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray *decoded = result ? &result.decoded : nullptr;
    if (!decoded || decoded->size() != 64)
        return fail(signatureBase64.trimmed().isEmpty() ? QStringLiteral("not signed")
                                                         : QStringLiteral("not a signature"));
    std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return fail(QStringLiteral("cannot check a signature"));
    const int ok = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(decoded->constData()),
                                    size_t(decoded->size()), reinterpret_cast<const unsigned char *>(message.constData()),
                                    size_t(message.size()));
    if (ok != 1)
        return fail(QStringLiteral("the signature does not match"));
    return true;
}

QByteArray SignEd25519(const QByteArray &privateKeyPem, const QByteArray &message, QString *error)
{
    const Pkey key = readKey(privateKeyPem, true);
    if (!key) {
        if (error)
            *error = QStringLiteral("not an Ed25519 private key (PEM)");
        return {};
    }
    std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
    unsigned char signature[64];
    size_t length = sizeof signature;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1
        || EVP_DigestSign(ctx.get(), signature, &length, reinterpret_cast<const unsigned char *>(message.constData()),
                          size_t(message.size()))
               != 1) {
        if (error)
            *error = QStringLiteral("cannot sign");
        return {};
    }
    return QByteArray(reinterpret_cast<const char *>(signature), qsizetype(length)).toBase64();
}

QByteArray PublicKeyOf(const QByteArray &privateKeyPem)
{
    const Pkey key = readKey(privateKeyPem, true);
    if (!key)
        return {};
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PUBKEY(bio.get(), key.get()) != 1)
        return {};
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, qsizetype(size));
}

QString UpdateKeyProblem(const QString &keyPath)
{
    // Judged by what the name leads to: a link's target and the folder holding it.
    char resolved[PATH_MAX];
    if (!::realpath(QFile::encodeName(keyPath).constData(), resolved))
        return {};
    const QString real = QFile::decodeName(resolved);
    const uid_t me = ::geteuid();
    const auto judge = [me](const QString &path, bool folder) -> QString {
        struct stat st{};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return {};
        const QString what = folder ? QStringLiteral("the folder %1 holding the update key").arg(path)
                                    : QStringLiteral("the update key %1").arg(path);
        if (st.st_uid != me && st.st_uid != 0)
            return QStringLiteral("%1 belongs to another user (%2)").arg(what).arg(st.st_uid);
        const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        if (othersWrite && !(folder && (st.st_mode & S_ISVTX)))
            return QStringLiteral("%1 can be changed by other users (mode %2)")
                .arg(what)
                .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
        return {};
    };
    const QString file = judge(real, false);
    return file.isEmpty() ? judge(QFileInfo(real).absolutePath(), true) : file;
}

} // namespace zb::updater

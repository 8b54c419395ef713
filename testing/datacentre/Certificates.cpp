/*
 * Makes a self-signed P-256 authority and a server certificate signed by it in memory, and writes
 * them out as PEM files. The authority is built first, because the server certificate takes its
 * issuer name and key identifier from it and is signed with its key. That key is not part of the
 * result and is freed on return, so nothing more can be signed by the same authority later. Failed
 * checks on OpenSSL calls throw, while file errors come back as false with a text.
 */
#include "testing/datacentre/Certificates.h"

#include <QtCore/QDir>
#include <QtCore/QSaveFile>

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace zb::testing {

namespace {

// Makes an OpenSSL free function part of the pointer's type, so objects are also released when
// check() throws.
template<typename T, void (*Free)(T *)>
struct Deleter
{
    void operator()(T *p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

void check(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(std::string("certificate: ") + what);
}

KeyPtr newKey()
{
    KeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

// The context names both certificates because some values are computed from them: "hash" from the
// subject's public key, "keyid:always" from the issuer's key identifier. The key must therefore be
// set before this is called.
void addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    // The certificate stores a copy, so ext is still ours to free; -1 appends it.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Leaves the issuer name, the extensions and the signature to the caller.
CertPtr newCertificate(EVP_PKEY *key, const char *commonName)
{
    CertPtr cert(X509_new());
    check(cert != nullptr, "allocation");
    // The field counts from zero: 2 stands for X.509 version 3, which extensions require.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "serial");
    // Clears the sign bit so that the serial is positive: a first byte of 0xF3 becomes 0x73.
    serial[0] &= 0x7F;
    BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Valid from a day ago, so that clock skew between processes never matters.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24 * 3600);
    // Counted from now, not from the start of validity: 3650 days, about ten years.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3650L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>("Zembra test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(commonName), -1, -1, 0);
    return cert;
}

QByteArray toPem(X509 *cert)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(bio.get(), cert) == 1, "PEM");
    // The memory belongs to the BIO; the returned QByteArray copies it before the BIO is freed.
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, n);
}

QByteArray toPem(EVP_PKEY *key)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "PEM");
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, n);
}

// A private file (the key) is readable by its owner only, from before its
// first byte is written.
bool writeFile(const QString &path, const QByteArray &data, QString *error, bool privateFile = false)
{
    QSaveFile f(path);
    const bool opened = f.open(QIODevice::WriteOnly)
        && (!privateFile || f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // Without a successful commit QSaveFile discards its temporary file, and a file already at the
    // path keeps its content.
    if (!opened || f.write(data) != data.size() || !f.commit()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

} // namespace

CertificateSet makeCertificateSet(const QString &subjectAltNames)
{
    KeyPtr caKey = newKey();
    CertPtr ca = newCertificate(caKey.get(), "Zembra test authority");
    // Issuer and subject are the same name here, as a self-signed root needs.
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Must be present before the server certificate is built, whose authority key identifier is
    // copied from it.
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    // Signing comes last, since the signature covers the names and extensions set above. X509_sign
    // answers the signature's length, or 0 on failure.
    check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "signing the authority");

    KeyPtr key = newKey();
    CertPtr cert = newCertificate(key.get(), "127.0.0.1");
    X509_set_issuer_name(cert.get(), X509_get_subject_name(ca.get()));
    addExtension(cert.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(cert.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), ca.get(), NID_subject_alt_name, subjectAltNames.toLatin1().constData());
    addExtension(cert.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    check(X509_sign(cert.get(), caKey.get(), EVP_sha256()) > 0, "signing the server certificate");

    CertificateSet set;
    set.caPem = toPem(ca.get());
    set.certPem = toPem(cert.get());
    set.keyPem = toPem(key.get());
    // Padded with zeros to eight digits: a hash of 0x1a2b3c gives "001a2b3c.0".
    set.caHashName = QStringLiteral("%1.0").arg(X509_subject_name_hash(ca.get()), 8, 16, QLatin1Char('0'));
    return set;
}

bool writeCertificateSet(const CertificateSet &set, const QString &dir, QString *error)
{
    if (!QDir().mkpath(dir)) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(dir);
        return false;
    }
    const QString base = QDir(dir).absolutePath() + QLatin1Char('/');
    // Stops at the first failure and leaves the files already written in place, so a false result
    // can mean a partial set.
    return writeFile(base + QStringLiteral("ca.pem"), set.caPem, error)
        && writeFile(base + set.caHashName, set.caPem, error)
        && writeFile(base + QStringLiteral("datacentre.crt"), set.certPem, error)
        && writeFile(base + QStringLiteral("datacentre.key"), set.keyPem, error, true);
}

} // namespace zb::testing

/*
 * Makes a throwaway certificate authority with OpenSSL and issues server certificates signed by
 * it, all written as PEM files into one folder. The constructor creates the authority's key and
 * self-signed certificate; d->valid turns true only when these are signed and saved, and issuing
 * depends on it. Both kinds of certificate start in makeCertificate(), then get their issuer,
 * their extensions and last their signature, which covers all that was set before.
 */
#include "testing/httpserver/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace zb::testing {

namespace {

// The context tells OpenSSL which certificates "hash" and "keyid" are worked out from. For the
// authority's own certificate, issuer and cert are the same.
bool addExtension(X509 *cert, X509 *issuer, int nid, const QByteArray &value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.constData());
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// The caller owns the result and must still set an issuer and sign it.
X509 *makeCertificate(EVP_PKEY *key, const QByteArray &commonName, long serial)
{
    X509 *cert = X509_new();
    // The field counts from zero: 2 means X.509 version 3, which extensions need.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Valid from an hour ago, which tolerates clocks slightly behind, until two days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 2 * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Zembra tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName.constData()), -1, -1, 0);
    return cert;
}

bool writeCert(const QString &file, X509 *cert)
{
    BIO *bio = BIO_new_file(file.toLocal8Bit().constData(), "w");
    if (!bio)
        return false;
    const bool ok = PEM_write_bio_X509(bio, cert) == 1;
    BIO_free(bio);
    return ok;
}

bool writeKey(const QString &file, EVP_PKEY *key)
{
    BIO *bio = BIO_new_file(file.toLocal8Bit().constData(), "w");
    if (!bio)
        return false;
    const bool ok = PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    BIO_free(bio);
    return ok;
}

} // namespace

struct TestCertificateAuthority::Impl
{
    QString folder;
    EVP_PKEY *key = nullptr;
    X509 *cert = nullptr;
    long serial = 1;
    bool valid = false;
};

TestCertificateAuthority::TestCertificateAuthority(const QString &folder) : d(std::make_unique<Impl>())
{
    d->folder = folder;
    d->key = EVP_EC_gen("P-256");
    if (!d->key)
        return;
    d->cert = makeCertificate(d->key, "Zembra Test CA", d->serial++);
    // Issuer and subject are equal, as a self-signed root needs.
    X509_set_issuer_name(d->cert, X509_get_subject_name(d->cert));
    const bool ok = addExtension(d->cert, d->cert, NID_basic_constraints, "critical,CA:TRUE")
                    && addExtension(d->cert, d->cert, NID_key_usage, "critical,keyCertSign,cRLSign")
                    && addExtension(d->cert, d->cert, NID_subject_key_identifier, "hash")
                    && X509_sign(d->cert, d->key, EVP_sha256()) > 0;
    d->valid = ok && writeCert(caFile(), d->cert) && writeKey(folder + QStringLiteral("/ca.key"), d->key);
}

TestCertificateAuthority::~TestCertificateAuthority()
{
    // Both free functions accept null, so a constructor that returned early is covered.
    X509_free(d->cert);
    EVP_PKEY_free(d->key);
}

bool TestCertificateAuthority::isValid() const { return d->valid; }

QString TestCertificateAuthority::caFile() const { return d->folder + QStringLiteral("/ca.pem"); }

// Both paths in the answer stay empty unless the certificate was signed and both files were
// written.
IssuedCertificate TestCertificateAuthority::issueServerCertificate(const QString &name, const QStringList &extraDnsNames)
{
    IssuedCertificate out;
    if (!d->valid)
        return out;
    EVP_PKEY *key = EVP_EC_gen("P-256");
    if (!key)
        return out;
    // The authority took serial 1, so the first certificate issued gets 2 and each later one the
    // next number.
    X509 *cert = makeCertificate(key, name.toUtf8(), d->serial++);
    X509_set_issuer_name(cert, X509_get_subject_name(d->cert));
    QByteArray san = "DNS:localhost,IP:127.0.0.1";
    for (const QString &dns : extraDnsNames)
        san += ",DNS:" + dns.toUtf8();
    // "keyid" copies the authority's subject key identifier, which the constructor added for this.
    // The first step that fails skips the rest, the signing included.
    const bool ok = addExtension(cert, d->cert, NID_subject_alt_name, san)
                    && addExtension(cert, d->cert, NID_basic_constraints, "critical,CA:FALSE")
                    && addExtension(cert, d->cert, NID_ext_key_usage, "serverAuth")
                    && addExtension(cert, d->cert, NID_authority_key_identifier, "keyid")
                    && X509_sign(cert, d->key, EVP_sha256()) > 0;
    const QString certFile = d->folder + QLatin1Char('/') + name + QStringLiteral(".pem");
    const QString keyFile = d->folder + QLatin1Char('/') + name + QStringLiteral(".key");
    if (ok && writeCert(certFile, cert) && writeKey(keyFile, key)) {
        out.certFile = certFile;
        out.keyFile = keyFile;
    }
    X509_free(cert);
    // The certificate holds its own reference to the key, so each is freed separately.
    EVP_PKEY_free(key);
    return out;
}

} // namespace zb::testing

#pragma once
// A throw-away certificate authority and a server certificate it signed, made
// with OpenSSL for local TLS: the server certificate names "localhost" and
// 127.0.0.1, so a client that verifies host names accepts it for either.

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace zb::testing {

struct CertificateSet
{
    QByteArray caPem;   // the authority's certificate
    QByteArray certPem; // the server's certificate
    QByteArray keyPem;  // the server's private key (unencrypted)
    // The name under which an OpenSSL CA folder holds caPem: the subject
    // hash in eight hexadecimal digits and ".0".
    QString caHashName;
};

// subjectAltNames: the names the server certificate is valid for, in
// OpenSSL's form. Throws std::runtime_error when OpenSSL fails.
CertificateSet makeCertificateSet(const QString &subjectAltNames = QStringLiteral("DNS:localhost,IP:127.0.0.1"));

// Writes "ca.pem", caHashName, "datacentre.crt" and "datacentre.key" into dir
// (created when missing), each through a temporary file.
bool writeCertificateSet(const CertificateSet &set, const QString &dir, QString *error);

} // namespace zb::testing

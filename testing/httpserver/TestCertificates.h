#pragma once
// A certificate authority made at test time with OpenSSL: its certificate
// (ca.pem) and server certificates it signs for localhost and 127.0.0.1, as
// PEM files in a folder the caller owns. Keys are P-256; certificates are
// valid from an hour ago for two days.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

namespace zb::testing {

struct IssuedCertificate
{
    QString certFile;
    QString keyFile;
};

class TestCertificateAuthority
{
public:
    // Writes folder/ca.pem and folder/ca.key; isValid() tells whether it worked.
    explicit TestCertificateAuthority(const QString &folder);
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority &) = delete;
    TestCertificateAuthority &operator=(const TestCertificateAuthority &) = delete;

    bool isValid() const;
    QString caFile() const;
    // folder/<name>.pem and folder/<name>.key: a server certificate whose
    // names are DNS:localhost, IP:127.0.0.1 and the extra DNS names.
    IssuedCertificate issueServerCertificate(const QString &name = QStringLiteral("localhost"),
                                             const QStringList &extraDnsNames = {});

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace zb::testing

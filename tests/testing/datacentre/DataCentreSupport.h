#pragma once
// What the tests of the local data centre and of its clients share: one
// certificate authority a test program, a data centre started with it, and
// the reading of an answer's "name=value" lines.

#include "testing/datacentre/Certificates.h"
#include "testing/datacentre/DataCentre.h"
#include "testing/datacentre/ProjectsStore.h"
#include "testing/datacentre/Store.h"

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QString>

#include <gtest/gtest.h>

#include <memory>

namespace zb::testing {

// One authority and server certificate for the whole test program: making
// keys is the slow part of a data centre's start.
inline const CertificateSet &sharedCertificates()
{
    static const CertificateSet set = makeCertificateSet();
    return set;
}

// A data centre started on an ephemeral port with Options, the shared
// certificates unless Options bring their own; nil, with a test failure,
// when it does not start.
inline std::unique_ptr<DataCentre> startedDataCentre(DataCentreOptions Options = {})
{
    if (!Options.certificates && Options.certFile.isEmpty())
        Options.certificates = sharedCertificates();
    auto dc = std::make_unique<DataCentre>(Options);
    QString error;
    if (!dc->start(&error)) {
        ADD_FAILURE() << "the data centre did not start: " << qPrintable(error);
        return nullptr;
    }
    return dc;
}

// A new account of that address (password "pw") with one site of that
// address whose statistics are on, in that time zone (a bias in minutes:
// UTC = the site's time + bias); answers the site's id.
inline qint64 addTrackedSite(Store &store, const QString &email, const QString &url, int timeZone = 0)
{
    Account a;
    a.email = email;
    a.password = QStringLiteral("pw");
    const qint64 account = store.addAccount(a);
    ProjectsStore ps(store);
    Site s;
    s.accountId = account;
    s.folderId = ps.addFolder(account, QStringLiteral("Sites"));
    s.url = url;
    s.statAction = 1;
    s.timeZone = timeZone;
    return ps.addSite(s);
}

// The lines of an answer by name (the first line of each name).
inline QMap<QByteArray, QByteArray> answerLines(const QByteArray &body)
{
    QMap<QByteArray, QByteArray> out;
    for (const QByteArray &line : body.split('\n')) {
        const QByteArray l = line.endsWith('\r') ? line.chopped(1) : line;
        const qsizetype eq = l.indexOf('=');
        if (eq > 0 && !out.contains(l.first(eq)))
            out.insert(l.first(eq), l.sliced(eq + 1));
    }
    return out;
}

// An answer as a test reads it: its body and its values by name.
struct Answer
{
    QMap<QByteArray, QByteArray> values; // the first line of each name
    QByteArray body;

    static Answer of(const QByteArray &body) { return {answerLines(body), body}; }
    QString operator[](const QString &name) const { return QString::fromUtf8(values.value(name.toUtf8())); }
    QString operator[](const char *name) const { return QString::fromUtf8(values.value(name)); }
    bool has(const QString &name) const { return values.contains(name.toUtf8()); }
    int status() const { return values.value("SessionStatus").toInt(); }
};

} // namespace zb::testing

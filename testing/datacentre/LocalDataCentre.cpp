/*
 * Sets up a data centre inside the test process and points the local installation at it. Starting
 * runs in a fixed order: the server first, then the CA file in the core path, then the service
 * address in the registry, because the address contains a port that may be chosen only at start.
 * The remaining methods fill the store with accounts and sites or read back what the server
 * logged.
 */
#include "testing/datacentre/LocalDataCentre.h"

#include "testing/gtest/TestSupport.h"

#include "platform/core/CorePath.h"
#include "platform/registry/Registry.h"

#include <QtCore/QProcess>
#include <QtCore/QSaveFile>
#include <QtCore/QStringList>

namespace zb::testing {

// Runs the registration tool once per module, waiting up to 30 seconds each time, and stops at the
// first failure; modules registered before it stay registered. Merged channels put the tool's
// error output into the message as well.
bool registerModules(std::initializer_list<const char *> Modules, QString *Error)
{
    for (const char *module : Modules) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(builtFile(QStringLiteral("zbregsvr")), {QStringLiteral("-s"), builtFile(QLatin1String(module))});
        if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            if (Error)
                *Error = QStringLiteral("%1: %2").arg(QLatin1String(module), QString::fromLocal8Bit(p.readAll()));
            return false;
        }
    }
    return true;
}

const CertificateSet &localCertificates()
{
    // Made once per process, so every instance shares one CA and a CA file written by an earlier
    // instance still fits a later one.
    static const CertificateSet set = makeCertificateSet();
    return set;
}

namespace {
DataCentreOptions localOptions(bool demo)
{
    DataCentreOptions o;
    o.certificates = localCertificates();
    o.demo = demo;
    // The keyword window's tests send "searchq" without logging on.
    o.keywordsNeedSession = false;
    return o;
}
} // namespace

LocalDataCentre::LocalDataCentre(bool Demo) : DataCentre(localOptions(Demo))
{
    // The base class is already built here and is destroyed after m_projects, so the store
    // reference outlives its user.
    m_projects = std::make_unique<ProjectsStore>(store());
}

LocalDataCentre::~LocalDataCentre() = default;

bool LocalDataCentre::start(QString *Error)
{
    if (!DataCentre::start(Error))
        return false;
    const CertificateSet &certs = localCertificates();
    QSaveFile ca(zb::platform::corePath() + QLatin1Char('/') + certs.caHashName);
    // QSaveFile replaces the target only on commit(), so a failed or short write leaves an
    // existing CA file as it was.
    if (!ca.open(QIODevice::WriteOnly) || ca.write(certs.caPem) != certs.caPem.size() || !ca.commit()) {
        if (Error)
            *Error = QStringLiteral("cannot write the CA into the core path: ") + ca.errorString();
        return false;
    }
    try {
        zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, QStringLiteral("Software\\Zembra\\Core"), true)
            .writeString(QStringLiteral("ServiceURL"), url());
    } catch (const std::exception &e) {
        if (Error)
            *Error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

qint64 LocalDataCentre::addAccount(const QString &Email, const QString &Password)
{
    Account a;
    a.email = Email;
    a.password = Password;
    a.cipherKey = QStringLiteral("k3y");
    a.timeZone = QStringLiteral("GMT");
    return store().addAccount(a);
}

qint64 LocalDataCentre::addSite(qint64 AccountId, qint64 Folder, const QString &URL, const QString &Description,
                                int State, const QString &TimeZone)
{
    Site s;
    s.accountId = AccountId;
    s.folderId = Folder;
    s.url = URL;
    s.description = Description;
    s.statAction = State;
    // An empty time zone keeps the default that Site itself sets.
    if (!TimeZone.isEmpty())
        s.tzDisplay = TimeZone;
    return m_projects->addSite(s);
}

// Oldest first, with repeats kept; the request log is bounded, so long runs lose their earliest
// names.
QStringList LocalDataCentre::commandNames() const
{
    QStringList out;
    for (const RecordedRequest &r : requests())
        out << QString::fromUtf8(r.command);
    return out;
}

Site LocalDataCentre::demoSite(const QString &Description)
{
    if (const auto account = store().accountByEmail(QStringLiteral("demo@zembra.test"))) {
        for (const Site &s : store().sites(account->id)) {
            if (s.description == Description)
                return s;
        }
    }
    // Without the demo account or a matching description the caller gets a default-built Site, not
    // an error.
    return Site();
}

} // namespace zb::testing

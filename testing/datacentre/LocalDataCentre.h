#pragma once
// The data centre of a host test: started in-process on an ephemeral port,
// with certificates made once per process; its CA is put into the test's
// core path and its address becomes the service address of that core path
// (ServiceURL under HKEY_CURRENT_USER\Software\Zembra\Core), so the session
// module talks to it. Its projects store writes folders, sites, pages and
// news the way the data centre keeps them.

#include "testing/datacentre/DataCentre.h"
#include "testing/datacentre/ProjectsStore.h"
#include "testing/datacentre/Store.h"

#include <QtCore/QString>

#include <initializer_list>
#include <memory>

namespace zb::testing {

// Registers modules of the build folder ("libTormel.so") with zbregsvr in
// the test's core path; false with the tool's output on failure.
bool registerModules(std::initializer_list<const char *> Modules, QString *Error = nullptr);

// The certificate set of the process's data centres.
const CertificateSet &localCertificates();

class LocalDataCentre : public DataCentre
{
public:
    // Demo: with the data centre's demo account.
    explicit LocalDataCentre(bool Demo = false);
    ~LocalDataCentre();

    // Starts the data centre and points the core path at it.
    bool start(QString *Error = nullptr);

    ProjectsStore &projects() { return *m_projects; }
    // An account (cipher key "k3y", time zone "GMT"); answers its id.
    qint64 addAccount(const QString &Email, const QString &Password);
    // A site of a folder with its tracking state (statAction).
    qint64 addSite(qint64 Account, qint64 Folder, const QString &URL, const QString &Description, int State,
                   const QString &TimeZone = QString());
    // The demo account's site of that description; id 0 when there is none.
    Site demoSite(const QString &Description);
    // The names of the commands received, oldest first.
    QStringList commandNames() const;

private:
    std::unique_ptr<ProjectsStore> m_projects;
};

} // namespace zb::testing

/*
 * Implements the model's and the options' host interfaces in memory. The fakes answer from public
 * fields that a test sets beforehand, and keep what they are told in fields it reads afterwards.
 * FakeConfigHost hands out the configurator it holds, while Model ties entities and links to one
 * FakeSite, so that all three work on the same site.
 */
#pragma once
// Small stand-ins for what the site model and the options take from the
// window: the audited site, the audit configurator and the host.

#include "tools/audit/engine/Configurator.h"
#include "tools/audit/engine/SiteTree.h"

#include <QtCore/QStringList>

#include <memory>

namespace zb::audit::test {

class FakeConfigurator : public AuditConfigurator
{
public:
    TAuditGenReg record;
    QString profile = QStringLiteral("default");
    // Makes both reading calls throw before they touch their output arguments; LastProfile still
    // answers.
    bool fail = false;
    void GetRecord(TAuditGenReg &Value, const QString &) override
    {
        if (fail)
            throw std::runtime_error("configurator down");
        Value = record;
    }
    QString LastProfile() override { return profile; }
    QString GetProjectLastProfile(const QString &, QString &General, QString &Plugin, const QString &) override
    {
        if (fail)
            throw std::runtime_error("configurator down");
        // Only the returned name follows the profile field; the other two stay "default" whatever
        // a test sets.
        General = QStringLiteral("default");
        Plugin = QStringLiteral("default");
        return profile;
    }
};

class FakeConfigHost : public ConfigHost
{
public:
    QString siteId = QStringLiteral("site1");
    QString startUrl = QStringLiteral("http://www.example.com/dir/index.html");
    QString dataFolder;
    THostConfiguration hostConfig;
    FakeConfigurator configurator;
    bool noConfigurator = false;
    QStringList talks;  // "status:text"
    ScanSnapshot snapshot;

    QString SiteID() const override { return siteId; }
    QString StartUrl() const override { return startUrl; }
    QString SiteDataFolder() const override { return dataFolder; }
    QString RegProjects() const override { return QStringLiteral("Software\\Zembra\\Projects"); }
    void ReadVistrelProfile(const QString &, THostConfiguration &Config) override { Config = hostConfig; }
    // The pointer leads into this host, so it must not outlive it.
    AuditConfigurator *Configurator() override { return noConfigurator ? nullptr : &configurator; }
    void Talk(const QString &Message, int Status) override { talks << QString::number(Status) + QLatin1Char(':') + Message; }
    ScanSnapshot &SiteSnapshot() override { return snapshot; }
};

class FakeSite : public SiteModelHost
{
public:
    // Not owned, and null until a test points it at a configuration that outlives its use here.
    TConfig *config = nullptr;
    QStringList talks;  // "status:text"
    QList<StoredForm> forms;
    // Counts the calls, so a test can tell one change from several.
    int modified = 0;

    TConfig *Config() override { return config; }
    void Talk(const QString &Message, int Status) override { talks << QString::number(Status) + QLatin1Char(':') + Message; }
    void SetModified() override { ++modified; }
    QList<StoredForm> StoredForms() override { return forms; }
    void AppendStoredForm(const StoredForm &Form) override { forms.append(Form); }
};

// A site model over the fake site: entities and links.
struct Model
{
    // The order of these members matters: links takes the addresses of the two before it, and is
    // destroyed first. A copied Model would still point into the original.
    FakeSite site;
    TEntities entities{&site};
    TLinks links{&site, &entities};

    // A link from Parent (nullptr for the start link) to Url, registered.
    TLink *link(TEntity *Parent, const QString &Url, const QString &Source = QStringLiteral("A.HREF"),
                const QString &Body = QString())
    {
        bool isNew = false;
        TLink *l = links.AddLink(isNew, Url, Url, Body);
        // The source is set first, so the link already carries it when it is registered. FakeSite
        // does not override RegisterLink, so the inherited registration runs.
        l->SetSource(Source);
        site.RegisterLink(l, l->Target(), Parent);
        return l;
    }
};

} // namespace zb::audit::test

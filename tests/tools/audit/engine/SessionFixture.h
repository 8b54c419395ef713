#pragma once
// An audited site for the session files: the site model, its orphans, the
// data module and the session, over a session folder of its own.

#include "tests/tools/audit/engine/ModelFakes.h"

#include "tools/audit/engine/Orphans.h"
#include "tools/audit/engine/SessionFiles.h"
#include "tools/audit/engine/uAuditDatas.h"

#include <QtCore/QDir>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

#include <string>

namespace zb::audit::test {

class SessionSiteFake : public SiteModelHost, public SessionSite
{
public:
    // Folder: where the session and data folders live.
    SessionSiteFake(const QString &Folder, const QString &SiteId = QStringLiteral("site1"))
        : folder(Folder), siteId(SiteId)
    {
        configHost.siteId = SiteId;
        configHost.dataFolder = Folder + QStringLiteral("/data");
        QDir().mkpath(SessionFolderPath());
        QDir().mkpath(configHost.dataFolder);
        config = std::make_unique<TConfig>(configHost);
    }

    QString folder;
    QString siteId;
    FakeConfigHost configHost;
    std::unique_ptr<TConfig> config;
    TEntities entities{this};
    TLinks links{this, &entities};
    std::unique_ptr<TOrphanFiles> orphans;
    ScanSnapshot snapshot;
    SessionCounters counters;
    bool sessionModified = true;
    QStringList talks;  // "status:text"
    int released = 0;
    int chooserCalls = 0;
    int chooserFlags = 0;
    std::function<int(int)> chooser;  // empty: the dialog's default
    TDatas datas{folder + QStringLiteral("/core"), folder + QStringLiteral("/data")};
    TSiteSession session{*this, datas};

    // SiteModelHost and SessionSite
    TConfig *Config() override { return config.get(); }
    void Talk(const QString &Message, int Status) override { talks << QString::number(Status) + QLatin1Char(':') + Message; }
    QString SiteID() const override { return siteId; }
    QString SessionFolderPath() const override { return folder + QStringLiteral("/session/") + siteId + QLatin1Char('/'); }
    QString RegProjects() const override { return configHost.RegProjects(); }
    TLinks &Links() override { return links; }
    TEntities &Entities() override { return entities; }
    TOrphanFiles *OrphanFiles() override { return orphans.get(); }
    TOrphanFiles &MakeOrphanFiles() override
    {
        if (!orphans)
            orphans = std::make_unique<TOrphanFiles>(this, &entities);
        return *orphans;
    }
    ScanSnapshot &SiteSnapshot() override { return snapshot; }
    SessionCounters Counters() override { return counters; }
    void SetCounters(const SessionCounters &Value) override { counters = Value; }
    void SetSessionModified(bool Value) override { sessionModified = Value; }
    void ReleaseRecords() override { ++released; }
    int ChooseSessionSet(int Flags) override
    {
        ++chooserCalls;
        chooserFlags = Flags;
        return chooser ? chooser(Flags) : SessionSite::ChooseSessionSet(Flags);
    }

    void setFormsSaved(bool On) { config->GeneralOptions.frmSave = On ? -1 : 0; }

    // A link from Parent (nullptr: the start link) to Url, registered.
    TLink *link(TEntity *Parent, const QString &Url, const QString &Source = QStringLiteral("A.HREF"),
                const QString &Body = QString())
    {
        bool isNew = false;
        TLink *l = links.AddLink(isNew, Url, Url, Body);
        l->SetSource(Source);
        RegisterLink(l, l->Target(), Parent);
        return l;
    }

    QString file(const QString &Base, const QString &Ext = QString()) const
    {
        return SessionFolderPath() + Base + (Ext.isEmpty() ? QLatin1Char('.') + siteId : Ext);
    }
    bool hasError(const QString &Text) const { return talks.contains(QStringLiteral("1:") + Text); }
    bool hasWarning(const QString &Text) const { return talks.contains(QStringLiteral("2:") + Text); }
};

// Every value a session keeps, one line per record, in member id order.
QStringList dumpModel(SessionSiteFake &Site);
inline std::string dumpText(SessionSiteFake &Site) { return dumpModel(Site).join(QLatin1Char('\n')).toStdString(); }
// A site of a few pages with every kind of data the files hold; Variant
// changes titles and adds links so that two saves differ.
void buildSite(SessionSiteFake &Site, int Variant = 0, int ExtraPages = 0);

} // namespace zb::audit::test

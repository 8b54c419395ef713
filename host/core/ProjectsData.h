#pragma once
// The host's folders and sites as its windows and automation objects see
// them: two datasets with the projects data store's fields, the sites being
// a detail of the current folder while the projects view needs it.
//
// IHostProjectsData is the seam between the host shell and the store that
// mirrors the account (loaded from and saved to the core path); the shell
// works with any implementation. TProjectsMemoryData is an empty in-memory
// one, for a host without that store and for tests.
//
//   FoldersCDS: FolderID string 20, FolderDesc string 100
//   SitesCDS:   FolderID string 20, SiteID string 25, SiteURL string 150,
//               SiteDesc string 100, StatLock Boolean, GuestPass string 12,
//               StatActive small integer, TargetPage string 100,
//               MainPage string 100, TZ_Bias integer, TZ_Display string 100,
//               IP_Filter memo

#include "platform/dataset/DataSet.h"

namespace zb::host {

class IHostProjectsData
{
public:
    virtual ~IHostProjectsData() = default;
    virtual zb::dataset::DataSet &FoldersCDS() = 0;
    virtual zb::dataset::DataSet &SitesCDS() = 0;
    // Called while the main window is created and when it is destroyed.
    virtual void LoadFoldersAndSites() = 0;
    virtual void SaveFoldersAndSites() = 0;
};

class TProjectsMemoryData : public IHostProjectsData
{
public:
    TProjectsMemoryData();
    zb::dataset::DataSet &FoldersCDS() override { return m_folders; }
    zb::dataset::DataSet &SitesCDS() override { return m_sites; }
    void LoadFoldersAndSites() override {}
    void SaveFoldersAndSites() override {}

    // Test and tool helpers.
    void addFolder(const QString &folderId, const QString &desc);
    void addSite(const QString &folderId, const QString &siteId, const QString &url, const QString &desc,
                 int statActive = 0, int tzBias = 0, const QString &tzDisplay = {});

private:
    zb::dataset::DataSet m_folders{QStringLiteral("FoldersCDS")};
    zb::dataset::DataSet m_sites{QStringLiteral("SitesCDS")};
};

// Defines the fields of the two lists (for any store that makes them).
void DefineFolderFields(zb::dataset::DataSet &folders);
void DefineSiteFields(zb::dataset::DataSet &sites);

} // namespace zb::host

/*
 * Defines the columns of the folder and site lists and fills in-memory datasets with them. The
 * constructor makes both datasets ready for use, after which addFolder and addSite each append and
 * post one record. The field definitions are separate functions, so another store can build
 * datasets with the same columns.
 */
#include "host/core/ProjectsData.h"

#include "platform/dataset/Field.h"

namespace zb::host {

using namespace zb::dataset;

// To be called before CreateDataSet, which builds the dataset from these definitions. The last
// argument marks a field as required.
void DefineFolderFields(DataSet &folders)
{
    folders.FieldDefs().Add(QStringLiteral("FolderID"), ftString, 20, true);
    folders.FieldDefs().Add(QStringLiteral("FolderDesc"), ftString, 100, true);
}

void DefineSiteFields(DataSet &sites)
{
    sites.FieldDefs().Add(QStringLiteral("FolderID"), ftString, 20, true);
    sites.FieldDefs().Add(QStringLiteral("SiteID"), ftString, 25, true);
    sites.FieldDefs().Add(QStringLiteral("SiteURL"), ftString, 150, true);
    sites.FieldDefs().Add(QStringLiteral("SiteDesc"), ftString, 100, true);
    // Fields added without the last argument are optional and may stay null in a posted record.
    sites.FieldDefs().Add(QStringLiteral("StatLock"), ftBoolean);
    sites.FieldDefs().Add(QStringLiteral("GuestPass"), ftString, 12);
    // The size 0 stands for none, as an integer field has no length; it is passed to reach the
    // required flag.
    sites.FieldDefs().Add(QStringLiteral("StatActive"), ftSmallint, 0, true);
    sites.FieldDefs().Add(QStringLiteral("TargetPage"), ftString, 100);
    sites.FieldDefs().Add(QStringLiteral("MainPage"), ftString, 100);
    sites.FieldDefs().Add(QStringLiteral("TZ_Bias"), ftInteger);
    sites.FieldDefs().Add(QStringLiteral("TZ_Display"), ftString, 100);
    sites.FieldDefs().Add(QStringLiteral("IP_Filter"), ftMemo);
}

TProjectsMemoryData::TProjectsMemoryData()
{
    DefineFolderFields(m_folders);
    m_folders.CreateDataSet();
    DefineSiteFields(m_sites);
    m_sites.CreateDataSet();
}

void TProjectsMemoryData::addFolder(const QString &folderId, const QString &desc)
{
    m_folders.Append();
    m_folders.FieldByName(QStringLiteral("FolderID"))->SetAsString(folderId);
    m_folders.FieldByName(QStringLiteral("FolderDesc"))->SetAsString(desc);
    m_folders.Post();
}

void TProjectsMemoryData::addSite(const QString &folderId, const QString &siteId, const QString &url,
                                  const QString &desc, int statActive, int tzBias, const QString &tzDisplay)
{
    // The record is complete only at Post, so the required fields have to be set before it.
    // StatLock, GuestPass, TargetPage, MainPage and IP_Filter are not set here.
    m_sites.Append();
    // The folder is not looked up, so the caller has to pass the identifier of an existing one.
    m_sites.FieldByName(QStringLiteral("FolderID"))->SetAsString(folderId);
    m_sites.FieldByName(QStringLiteral("SiteID"))->SetAsString(siteId);
    m_sites.FieldByName(QStringLiteral("SiteURL"))->SetAsString(url);
    m_sites.FieldByName(QStringLiteral("SiteDesc"))->SetAsString(desc);
    m_sites.FieldByName(QStringLiteral("StatActive"))->SetAsInteger(statActive);
    m_sites.FieldByName(QStringLiteral("TZ_Bias"))->SetAsInteger(tzBias);
    m_sites.FieldByName(QStringLiteral("TZ_Display"))->SetAsString(tzDisplay);
    m_sites.Post();
}

} // namespace zb::host

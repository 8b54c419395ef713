#include "host/tracking/uDatasPages.h"

namespace zb::host {

using zb::dataset::DataSet;

TDatasTrackingPages::TDatasTrackingPages(TDatas &Datas, QString RegProjects, QString SiteID)
    : m_datas(Datas), m_regProjects(std::move(RegProjects)), m_siteId(std::move(SiteID))
{
}

TPageIDStorage &TDatasTrackingPages::Storage()
{
    if (!m_storage)
        m_storage = std::make_unique<TPageIDStorage>(m_regProjects, m_siteId);
    return *m_storage;
}

int TDatasTrackingPages::SavedMark(const QString &SiteID, const QString &PageID)
{
    DataSet &pages = m_datas.PagesCDS();
    if (!pages.Active())
        return -1;
    TMasterLinkOff off(pages);
    if (!pages.Locate(QStringLiteral("SiteID;PageID"), QVariantList{SiteID, PageID}))
        return -1;
    // A row appended here has no mark yet: new, 0.
    return pages.FieldByName(QStringLiteral("Saved"))->AsInteger();
}

void TDatasTrackingPages::RegisterPage(const QString &SiteID, const QString &PageID, int Mode, const QString &Name)
{
    m_datas.RegisterPage(SiteID, PageID, Mode, Name);
}

void TDatasTrackingPages::DeletePage(const QString &SiteID, const QString &PageID)
{
    m_datas.DeletePage(SiteID, PageID);
}

bool TDatasTrackingPages::TakeId(QString &Id)
{
    return Storage().TakeId(Id);
}

void TDatasTrackingPages::ReturnId(const QString &Id)
{
    Storage().ReturnId(Id);
}

TLocalPage ReadLocalRow(DataSet &Local)
{
    TLocalPage r;
    r.SiteID = Local.FieldByName(QStringLiteral("SiteID"))->AsString();
    r.FileName = Local.FieldByName(QStringLiteral("FileName"))->AsString();
    r.PageID = Local.FieldByName(QStringLiteral("PageID"))->AsString();
    r.Script = Local.FieldByName(QStringLiteral("Script"))->AsInteger();
    r.TimeStamp = Local.FieldByName(QStringLiteral("TimeStamp"))->AsInteger();
    r.Status = Local.FieldByName(QStringLiteral("Status"))->AsString();
    return r;
}

void WriteLocalRow(DataSet &Local, const TLocalPage &Row)
{
    Local.Edit();
    Local.FieldByName(QStringLiteral("PageID"))->SetAsString(Row.PageID);
    Local.FieldByName(QStringLiteral("Script"))->SetAsInteger(Row.Script);
    Local.FieldByName(QStringLiteral("TimeStamp"))->SetAsInteger(Row.TimeStamp);
    Local.FieldByName(QStringLiteral("Status"))->SetAsString(Row.Status);
    Local.Post();
}

} // namespace zb::host

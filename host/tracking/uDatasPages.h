#pragma once
// The tracking engine on the data module: the page rows of PagesCDS, the
// site's page-id reserve, and the local page rows of LocalCDS read into and
// written back from the engine's row form.

#include "host/datas/uDatas.h"
#include "host/datas/uPageIDStorage.h"
#include "host/tracking/uTrackingCode.h"

#include <memory>

namespace zb::host {

class TDatasTrackingPages : public ITrackingPages
{
public:
    // The reserve is opened on first use.
    TDatasTrackingPages(TDatas &Datas, QString RegProjects, QString SiteID);

    int SavedMark(const QString &SiteID, const QString &PageID) override;
    void RegisterPage(const QString &SiteID, const QString &PageID, int Mode, const QString &Name) override;
    void DeletePage(const QString &SiteID, const QString &PageID) override;
    bool TakeId(QString &Id) override;
    void ReturnId(const QString &Id) override;

    TPageIDStorage &Storage();

private:
    TDatas &m_datas;
    QString m_regProjects;
    QString m_siteId;
    std::unique_ptr<TPageIDStorage> m_storage;
};

// The current row of LocalCDS.
TLocalPage ReadLocalRow(zb::dataset::DataSet &Local);
// Writes the engine's fields back into the current row (edit and post).
void WriteLocalRow(zb::dataset::DataSet &Local, const TLocalPage &Row);

} // namespace zb::host

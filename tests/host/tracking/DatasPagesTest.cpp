// The engine on the data module: page rows and the site's id reserve.
#include "host/tracking/uDatasPages.h"

#include "host/datas/HostServices.h"
#include "platform/registry/Registry.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace zb::host;

namespace {

const QString kProjects = QStringLiteral("Software\\Zembra\\Projects");

TEST(DatasPages, EnableAndDisableKeepPageRowsAndTheReserveInStep)
{
    QTemporaryDir dir;
    {
        QFile f(dir.filePath(QStringLiteral("index.html")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<body>\r\n</body>");
    }
    zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, SiteCoreKey(kProjects, QStringLiteral("7")), true)
        .writeString(QStringLiteral("ReservedIDs"), QStringLiteral("2:500:501"));
    THostSettings s = DefaultHostSettings();
    s.User.UserName = QStringLiteral("u");
    TDatas d(s);
    d.LoadPages();
    d.LoadLocal();
    TDatasTrackingPages pages(d, kProjects, QStringLiteral("7"));
    TTrackingEngine engine(pages, QStringLiteral("7"), dir.path());
    engine.Template = QByteArray(TrackingBeginMarker) + "$SITE_ID$/$PAGE_ID$" + TrackingEndMarker;

    zb::dataset::DataSet &local = d.LocalCDS();
    TMasterLinkOff off(local);
    local.Append();
    local.FieldByName(QStringLiteral("SiteID"))->SetAsString(QStringLiteral("7"));
    local.FieldByName(QStringLiteral("FileName"))->SetAsString(QStringLiteral("/index.html"));
    local.Post();

    TLocalPage row = ReadLocalRow(local);
    engine.AnalysePage(row);
    engine.EnablePage(row);
    WriteLocalRow(local, row);
    EXPECT_EQ(local.FieldByName(QStringLiteral("Script"))->AsInteger(), psEnabled);
    EXPECT_EQ(local.FieldByName(QStringLiteral("PageID"))->AsString(), QStringLiteral("500"));
    EXPECT_EQ(pages.SavedMark(QStringLiteral("7"), QStringLiteral("500")), 0);
    EXPECT_EQ(pages.Storage().Entries(), QStringList{QStringLiteral("1:501:501")});

    row = ReadLocalRow(local);
    engine.DisablePage(row);
    WriteLocalRow(local, row);
    EXPECT_EQ(local.FieldByName(QStringLiteral("Script"))->AsInteger(), psNoBlock);
    EXPECT_TRUE(local.FieldByName(QStringLiteral("PageID"))->AsString().isEmpty());
    EXPECT_EQ(pages.SavedMark(QStringLiteral("7"), QStringLiteral("500")), -1); // never sent: gone
    EXPECT_EQ(pages.Storage().ReservedCount(), 2);
}

} // namespace

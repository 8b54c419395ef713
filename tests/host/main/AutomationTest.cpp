/*
 * Creates the host's automation classes by class id, as a COM client would, and compares their
 * answers with the test data and the state of the main window. The fixture registers the class
 * objects before a test body runs and revokes them before the host fixture is torn down. Each test
 * makes its host first and then asks for the objects, which reach the same site lists and running
 * tools that the test sees directly.
 */
#include "HostFixture.h"

#include "host/ui/uHost.h"
#include "platform/com/ComServer.h"
#include "platform/dataset/Field.h"
#include "testing/gtest/TestSupport.h"

#include <QtTest/QSignalSpy>

using namespace zb::host;
using zb::com::ComPtr;

class Automation : public HostFixture
{
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        RegisterHostClassObjects();
    }
    void TearDown() override
    {
        RevokeHostClassObjects();
        HostFixture::TearDown();
    }
};

TEST_F(Automation, ProjectsServesSiteLinesAndPackets)
{
    registerPlugins({});
    m_data.addFolder(QStringLiteral("f1"), QStringLiteral("Folder 1"));
    m_data.addSite(QStringLiteral("f1"), QStringLiteral("s1"), QStringLiteral("http://a.test/"), QStringLiteral("A"), 4, 120,
                   QStringLiteral("Zone"));
    // Folder f9 is never added, and the status and time-zone arguments are left to their defaults.
    m_data.addSite(QStringLiteral("f9"), QStringLiteral("s2"), QStringLiteral("http://b.test/"), QStringLiteral("B"));
    makeHost();

    ComPtr<IProjects> projects;
    ASSERT_EQ(zb::com::CoCreateInstance(CLASS_Projects, projects), S_OK);
    QStringList lines;
    ASSERT_EQ(projects->GetProjectInfo(QStringLiteral("s1"), &lines), S_OK);
    EXPECT_EQ(lines, (QStringList{"URL=http://a.test/", "DESC=A", "ID=s1", "FID=f1", "STAT=4", "TZBIAS=120",
                                  "TZDISP=Zone", "FDESC=Folder 1"}));
    // a site whose folder is missing, with an empty time-zone text
    ASSERT_EQ(projects->GetProjectInfo(QStringLiteral("s2"), &lines), S_OK);
    // Seven lines instead of eight: without a folder the FDESC line is dropped, while TZDISP stays
    // with nothing after the equals sign.
    EXPECT_EQ(lines, (QStringList{"URL=http://b.test/", "DESC=B", "ID=s2", "FID=f9", "STAT=0", "TZBIAS=0", "TZDISP="}));
    // S_FALSE is a success code, so a caller that tests only for failure would miss the unknown
    // id. The list still holds the seven lines of s2 at this point and has to come back empty.
    EXPECT_EQ(projects->GetProjectInfo(QStringLiteral("nope"), &lines), S_FALSE);
    EXPECT_TRUE(lines.isEmpty());

    QByteArray packet;
    ASSERT_EQ(projects->GetSites(&packet), S_OK);
    zb::dataset::DataSet sites;
    sites.LoadFromBytes(packet);
    // The site without a folder is counted too, so the packet has two sites but the folder packet
    // below has one row.
    EXPECT_EQ(sites.RecordCount(), 2);
    EXPECT_EQ(sites.FieldCount(), 12);
    EXPECT_TRUE(sites.FindField(QStringLiteral("IP_Filter")));
    ASSERT_EQ(projects->GetFolders(&packet), S_OK);
    zb::dataset::DataSet folders;
    folders.LoadFromBytes(packet);
    EXPECT_EQ(folders.RecordCount(), 1);
    EXPECT_EQ(folders.FieldByName(QStringLiteral("FolderDesc"))->AsString(), QStringLiteral("Folder 1"));
}

TEST_F(Automation, ProjectsOfEmptyListsAnswerPacketsWithoutRows)
{
    registerPlugins({});
    makeHost();
    ComPtr<IProjects> projects;
    ASSERT_EQ(zb::com::CoCreateInstance(CLASS_Projects, projects), S_OK);
    QByteArray packet;
    ASSERT_EQ(projects->GetSites(&packet), S_OK);
    zb::dataset::DataSet sites;
    sites.LoadFromBytes(packet);
    EXPECT_EQ(sites.RecordCount(), 0);
    // The packet still carries its field layout when there are no rows, so a client can load it
    // and look up fields as usual.
    EXPECT_EQ(sites.FieldCount(), 12);
}

TEST_F(Automation, HostClassesForwardToTheMainWindow)
{
    registerPlugins({CLASS_TestAlpha});
    addSites(1);
    THostForm &host = makeHost();
    host.PluginExecute(pluginNumber(CLASS_TestAlpha));

    ComPtr<IHost> h;
    ASSERT_EQ(zb::com::CoCreateInstance(CLASS_Host, h), S_OK);
    EXPECT_EQ(h->GetSiteParameters(), host.SiteParameters());
    EXPECT_TRUE(h.as<IHostExt>());
    EXPECT_TRUE(h->GetJobManager());

    ComPtr<IHost2> h2;
    ASSERT_EQ(zb::com::CoCreateInstance(CLASS_Host2, h2), S_OK);
    // The spy is attached after the tool has started, so lines logged during the start don't
    // disturb the count of 1 awaited below.
    QSignalSpy spy(&host, &THostForm::MessageLogged);
    EXPECT_EQ(h2->Talk(QStringLiteral("Alpha"), QStringLiteral("site1"), QStringLiteral("line"), 3, 0), 1);
    ASSERT_TRUE(zb::testing::processEventsUntil([&] { return spy.count() == 1; }));
    // Talk was given the id "site1", yet the signal carries the site's description, so the id is
    // looked up on the way.
    EXPECT_EQ(spy.at(0).at(2).toString(), QStringLiteral("Site 1"));
}

TEST_F(Automation, UpdateRunningListMovesTheToolToTheNewSite)
{
    registerPlugins({CLASS_TestAlpha, CLASS_TestGamma});
    addSites(2);
    THostForm &host = makeHost();
    host.PluginExecute(pluginNumber(CLASS_TestAlpha));
    host.PluginExecute(pluginNumber(CLASS_TestGamma));
    ComPtr<IUpdateRunningList> list;
    ASSERT_EQ(zb::com::CoCreateInstance(CLASS_UpdateRunningList, list), S_OK);

    // The running tool is found by class and old site id together, and the id matches regardless
    // of case: "SITE1" finds the tool bound to site1. Its button text and tool tip are then
    // rebuilt with the new description.
    ASSERT_EQ(list->UpdateRunningPlugin(CLASS_TestAlpha, QStringLiteral("SITE1"), QStringLiteral("site2"),
                                        QStringLiteral("http://s2.test/"), QStringLiteral("Site 2")), S_OK);
    EXPECT_EQ(host.RunningItem(0).SiteID, QStringLiteral("site2"));
    EXPECT_EQ(host.RunningItem(0).Button->text(), QStringLiteral("Alpha :: Site 2"));
    EXPECT_EQ(host.RunningItem(0).Button->toolTip(), QStringLiteral("Alpha :: Site 2 :: Site-bound test tool"));

    // a tool of mode 1 keeps its caption without a site part
    ASSERT_EQ(list->UpdateRunningPlugin(CLASS_TestGamma, QString(), QStringLiteral("site1"),
                                        QStringLiteral("http://s1.test/"), QStringLiteral("Site 1")), S_OK);
    EXPECT_EQ(host.RunningItem(1).SiteID, QStringLiteral("site1"));
    EXPECT_EQ(host.RunningItem(1).Button->text(), QStringLiteral("Gamma"));
    // an instance that does not run changes nothing
    EXPECT_EQ(list->UpdateRunningPlugin(CLASS_TestAlpha, QStringLiteral("site1"), QStringLiteral("x"), QString(), QString()),
              S_OK);
}

namespace {
// A sink that ignores its notifications; the test needs it only as something to connect.
class ProjectsSink : public zb::com::ComObject<ProjectsSink, IProjectsEvents>
{
public:
    HRESULT Update(TUpdateFlag) override { return S_OK; }
};
} // namespace

TEST_F(Automation, ProjectsFollowsTheListsAndTakesOneSink)
{
    registerPlugins({});
    makeHost();
    ComPtr<IProjects> projects;
    ASSERT_EQ(zb::com::CoCreateInstance(CLASS_Projects, projects), S_OK);
    // a site added after the object was made is seen through its clones
    m_data.addFolder(QStringLiteral("f1"), QStringLiteral("Folder 1"));
    m_data.addSite(QStringLiteral("f1"), QStringLiteral("late"), QStringLiteral("http://late.test/"), QStringLiteral("Late"));
    QStringList lines;
    ASSERT_EQ(projects->GetProjectInfo(QStringLiteral("late"), &lines), S_OK);
    // FDESC is the eighth line. QStringList::value gives an empty string for a shorter list, so a
    // missing folder line fails the comparison instead of reading past the end.
    EXPECT_EQ(lines.value(7), QStringLiteral("FDESC=Folder 1"));

    auto container = projects.as<zb::com::IConnectionPointContainer>();
    ASSERT_TRUE(container);
    ComPtr<zb::com::IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(IProjectsEvents::IID, point.put()), S_OK);
    auto first = zb::com::makeObject<ProjectsSink>();
    auto second = zb::com::makeObject<ProjectsSink>();
    ULONG c1 = 0, c2 = 0;
    EXPECT_EQ(point->Advise(static_cast<IProjectsEvents *>(first.get()), &c1), S_OK);
    // The first sink still holds the connection, so the second is refused, and c1 is the one
    // cookie left to give back.
    EXPECT_EQ(point->Advise(static_cast<IProjectsEvents *>(second.get()), &c2), CONNECT_E_ADVISELIMIT);
    EXPECT_EQ(point->Unadvise(c1), S_OK);
}

// The projects tree control in a host window: it reads the folders and sites
// from the host's Projects object, takes a site for its tool with the project
// lock, tells the host's running list, and fires its events in order.
#include "tests/host/main/HostFixture.h"

#include "host/datas/uDatas.h"
#include "host/ui/MainAccount.h"
#include "host/ui/uHost.h"
#include "shared/zbcommon/ServerComponents.h"
#include "shared/zbcommon/forms/OleControl.h"
#include "shared/zbcommon/uHandlesList.h"

#include "platform/com/ComServer.h"
#include "platform/core/CorePath.h"
#include "platform/kernel/Kernel.h"
#include "platform/registry/Registry.h"
#include "testing/datacentre/LocalDataCentre.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtWidgets/QMenu>
#include <QtTest/QTest>
#include <QtWidgets/QTreeWidget>

#include <dlfcn.h>

using namespace zb::host;

namespace {

void registerModule(const char *module)
{
    QString error;
    ASSERT_TRUE(zb::testing::registerModules({module}, &error)) << qPrintable(error);
}

// A tool's control with its events written to one log.
struct Tree
{
    explicit Tree(QWidget *host, QStringList &log) : control(new TMyrtaneX(host)), log(log)
    {
        control->OnChangingProject = [this](QObject *, const QString &id, bool &allow) {
            this->log << "Changing " + id;
            allow = allowChange;
        };
        control->OnChangeProject = [this](QObject *, const QString &id, const QString &desc, const QString &url) {
            this->log << QStringLiteral("Change %1 %2 %3").arg(id, desc, url);
        };
        control->OnFilterSite = [this](QObject *, const QString &id, const QString &, const QString &, std::int32_t stat,
                                       bool &accept) {
            this->log << QStringLiteral("Filter %1 %2").arg(id).arg(stat);
            accept = id != QLatin1String("s2");
        };
        control->OnRefresh = [this](QObject *, TUpdateFlag flag) { this->log << QStringLiteral("Refresh %1").arg(flag); };
        control->CreateControl();
        control->show();
    }
    ~Tree() { delete control; }
    QTreeWidget *tree() const { return control->findChild<QTreeWidget *>(QStringLiteral("TreeView")); }
    QWidget *edit() const { return control->findChild<QWidget *>(QStringLiteral("fsTree")); }
    // Folder captions, each followed by its sites' captions indented.
    QStringList shape() const
    {
        QStringList out;
        for (int i = 0; i < tree()->topLevelItemCount(); ++i) {
            QTreeWidgetItem *f = tree()->topLevelItem(i);
            out << f->text(0);
            for (int j = 0; j < f->childCount(); ++j)
                out << "  " + f->child(j)->text(0);
        }
        return out;
    }
    QTreeWidgetItem *node(const QString &caption) const
    {
        const auto hits = tree()->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
        return hits.isEmpty() ? nullptr : hits.first();
    }

    TMyrtaneX *control;
    QStringList &log;
    bool allowChange = true;
};

class ProjectsTree : public HostFixture
{
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        registerModule("libMyrtane.so");
        RegisterHostClassObjects();
        registerPlugins({CLASS_TestAlpha, CLASS_TestGamma});
        m_data.addFolder(QStringLiteral("f1"), QStringLiteral("Folder 1"));
        m_data.addFolder(QStringLiteral("f2"), QStringLiteral("Empty folder"));
        m_data.addSite(QStringLiteral("f1"), QStringLiteral("s1"), QStringLiteral("http://s1.test/"), QStringLiteral("Site 1"), 4);
        m_data.addSite(QStringLiteral("f9"), QStringLiteral("s9"), QStringLiteral("http://s9.test/"), QStringLiteral("Orphan"));
        m_data.addSite(QStringLiteral("f1"), QStringLiteral("s2"), QStringLiteral("http://s2.test/"), QStringLiteral("Site 2"));
        makeHost();
    }
    void TearDown() override
    {
        RevokeHostClassObjects();
        HostFixture::TearDown();
    }
    QStringList log;
};

TEST_F(ProjectsTree, LoadsFoldersAndSitesAndKeepsTheSiteSetBeforeLoading)
{
    Tree t(m_host.get(), log);
    EXPECT_EQ(t.edit()->accessibleName(), QStringLiteral("Choose a Site"));
    t.control->SetCurrentSiteID(QStringLiteral("s2")); // no nodes yet: kept for LoadData
    t.control->LoadData(CLASS_TestAlpha);
    EXPECT_EQ(t.shape(), (QStringList{"Folder 1", "  Site 1", "  Site 2", "Empty folder"}));
    EXPECT_EQ(t.node(QStringLiteral("Empty folder"))->childCount(), 0);
    EXPECT_EQ(t.tree()->currentItem(), t.node(QStringLiteral("Site 2")));
    EXPECT_EQ(t.edit()->accessibleName(), QStringLiteral("Site 2"));
    EXPECT_EQ(t.control->CurrentSiteID(), QStringLiteral("s2"));
    EXPECT_TRUE(log.isEmpty()) << log.join('|').toStdString(); // silent: no container events
    // Not filtered: OnFilterSite never fires.
    t.control->LoadData(CLASS_MyrtaneX); // own class id: the owner stays
    EXPECT_TRUE(log.isEmpty());
    // An unknown site is ignored and the old one stays.
    t.control->SetCurrentSiteID(QStringLiteral("nope"));
    EXPECT_EQ(t.control->CurrentSiteID(), QStringLiteral("s2"));
}

TEST_F(ProjectsTree, FilteredAsksForEverySiteAndURLCaptionsToggle)
{
    Tree t(m_host.get(), log);
    t.control->SetFiltered(true);
    t.control->LoadData(CLASS_TestAlpha);
    EXPECT_EQ(log, (QStringList{"Filter s1 4", "Filter s2 0"}));
    EXPECT_EQ(t.shape(), (QStringList{"Folder 1", "  Site 1", "Empty folder"}));

    auto *menu = t.control->findChild<QMenu *>(QStringLiteral("PopupMenu"));
    ASSERT_TRUE(menu);
    QAction *url = menu->findChild<QAction *>(QStringLiteral("miURL"));
    QAction *desc = menu->findChild<QAction *>(QStringLiteral("miDescription"));
    ASSERT_TRUE(url && desc);
    EXPECT_FALSE(desc->isEnabled());
    EXPECT_TRUE(desc->isChecked());
    url->trigger();
    EXPECT_EQ(t.shape(), (QStringList{"Folder 1", "  Site 1 (http://s1.test/)", "Empty folder"}));
    url->trigger();
    EXPECT_EQ(t.shape(), (QStringList{"Folder 1", "  Site 1", "Empty folder"}));
}

TEST_F(ProjectsTree, AChoiceFiresChangingThenMovesTheTaskThenChange)
{
    m_host->PluginExecute(pluginNumber(CLASS_TestAlpha));
    const QString started = m_host->RunningItem(0).SiteID;
    ASSERT_EQ(started, QStringLiteral("s1"));
    Tree t(m_host.get(), log);
    t.control->SetCurrentSiteID(started);
    t.control->LoadData(CLASS_TestAlpha);
    // What the host's running list says at each event tells the order.
    t.control->OnChangingProject = [&](QObject *, const QString &id, bool &) {
        log << "Changing " + id + " running on " + m_host->RunningItem(0).SiteID;
    };
    t.control->OnChangeProject = [&](QObject *, const QString &id, const QString &, const QString &) {
        log << "Change " + id + " running on " + m_host->RunningItem(0).SiteID;
    };
    t.control->SetCurrentSiteID(QStringLiteral("s2"));
    EXPECT_EQ(log, (QStringList{"Changing s2 running on s1", "Change s2 running on s2"}));
    EXPECT_EQ(t.control->CurrentSiteID(), QStringLiteral("s2"));
    EXPECT_EQ(m_host->RunningItem(0).Button->text(), QStringLiteral("Alpha :: Site 2"));
    EXPECT_TRUE(zb::platform::NamedMutex::exists(
        QStringLiteral("PROJECT:%1:s2").arg(CLASS_TestAlpha.toString(QUuid::WithBraces).toUpper())));

    // A folder is never chosen; the container may refuse a site.
    log.clear();
    t.tree()->setCurrentItem(t.node(QStringLiteral("Folder 1")));
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(t.tree()->currentItem(), t.node(QStringLiteral("Site 2")));
    t.control->OnChangingProject = [&](QObject *, const QString &id, bool &allow) {
        log << "Changing " + id;
        allow = false;
    };
    t.control->SetCurrentSiteID(QStringLiteral("s1"));
    EXPECT_EQ(log, (QStringList{"Changing s1"}));
    EXPECT_EQ(t.control->CurrentSiteID(), QStringLiteral("s2"));
    EXPECT_EQ(t.edit()->accessibleName(), QStringLiteral("Site 2"));
}

// The arrow keys on the closed drop-down go from site to site, past the
// folders (an empty one and a closed one too); every step is a choice.
TEST_F(ProjectsTree, TheArrowKeysGoFromSiteToSite)
{
    m_data.addFolder(QStringLiteral("f3"), QStringLiteral("Folder 3"));
    m_data.addSite(QStringLiteral("f3"), QStringLiteral("s3"), QStringLiteral("http://s3.test/"), QStringLiteral("Site 3"));
    m_data.addSite(QStringLiteral("f3"), QStringLiteral("s4"), QStringLiteral("http://s4.test/"), QStringLiteral("Site 4"));
    Tree t(m_host.get(), log);
    t.control->LoadData(CLASS_TestAlpha);
    t.control->SetCurrentSiteID(QStringLiteral("s1"));
    // the current site's folder is open, the others closed
    EXPECT_TRUE(t.node(QStringLiteral("Folder 1"))->isExpanded());
    EXPECT_FALSE(t.node(QStringLiteral("Folder 3"))->isExpanded());
    struct Step
    {
        Qt::Key key;
        const char *site;
    };
    const Step steps[] = {{Qt::Key_Down, "s2"}, {Qt::Key_Down, "s3"}, {Qt::Key_Down, "s4"}, {Qt::Key_Down, "s4"},
                          {Qt::Key_Up, "s3"},   {Qt::Key_Up, "s2"},   {Qt::Key_Home, "s1"}, {Qt::Key_End, "s4"}};
    QString at = QStringLiteral("s1");
    for (const Step &s : steps) {
        log.clear();
        QTest::keyClick(t.edit(), s.key);
        EXPECT_EQ(t.control->CurrentSiteID(), QLatin1String(s.site)) << "key " << s.key << " from " << at.toStdString();
        if (at != QLatin1String(s.site)) {
            ASSERT_EQ(log.size(), 2) << log.join('|').toStdString();
            EXPECT_EQ(log[0], QStringLiteral("Changing ") + QLatin1String(s.site));
            EXPECT_TRUE(log[1].startsWith(QStringLiteral("Change ") + QLatin1String(s.site)));
        } else {
            EXPECT_TRUE(log.isEmpty()) << log.join('|').toStdString();
        }
        at = QLatin1String(s.site);
    }
}

// The list's size set through the control: the design size (300 x 100)
// opens as high as the rows need; any other size is one the user chose and
// is the list's size.
TEST_F(ProjectsTree, AStoredListSizeIsTheListsSize)
{
    for (int i = 3; i <= 12; ++i)
        m_data.addSite(QStringLiteral("f1"), QStringLiteral("s%1").arg(i), QStringLiteral("http://s%1.test/").arg(i),
                       QStringLiteral("Site %1").arg(i));
    Tree t(m_host.get(), log);
    t.control->LoadData(CLASS_TestAlpha);
    t.control->SetCurrentSiteID(QStringLiteral("s1"));
    auto *popup = t.control->findChild<QWidget *>(QStringLiteral("PopupWindow"));
    ASSERT_TRUE(popup);
    struct Case
    {
        int width, height;
        bool exact;
    };
    for (const Case &c : {Case{300, 100, false}, Case{280, 180, true}, Case{300, 100, false}}) {
        t.control->SetDropDownWidth(c.width);
        t.control->SetDropDownHeight(c.height);
        QTest::mouseClick(t.edit(), Qt::LeftButton);
        ASSERT_TRUE(popup->isVisible());
        if (c.exact)
            EXPECT_EQ(popup->size(), QSize(c.width, c.height));
        else
            EXPECT_GT(popup->height(), c.height) << "twelve sites in a list of " << popup->height();
        QTest::mouseClick(t.edit(), Qt::LeftButton);
        EXPECT_EQ(t.control->DropDownWidth(), c.width);
        EXPECT_EQ(t.control->DropDownHeight(), c.height);
    }
}

TEST_F(ProjectsTree, ASiteHeldByTheSameToolIsRefusedAnotherToolMayTakeIt)
{
    QStringList otherLog, gammaLog;
    Tree first(m_host.get(), log), second(m_host.get(), otherLog), gamma(m_host.get(), gammaLog);
    first.control->LoadData(CLASS_TestAlpha);
    second.control->LoadData(CLASS_TestAlpha);
    gamma.control->LoadData(CLASS_TestGamma);
    first.control->SetCurrentSiteID(QStringLiteral("s1"));
    ASSERT_EQ(first.control->CurrentSiteID(), QStringLiteral("s1"));

    second.control->SetCurrentSiteID(QStringLiteral("s1"));
    EXPECT_TRUE(otherLog.isEmpty()); // refused without asking its container
    EXPECT_EQ(second.control->CurrentSiteID(), QString());
    EXPECT_EQ(second.edit()->accessibleName(), QStringLiteral("Choose a Site"));

    gamma.control->SetCurrentSiteID(QStringLiteral("s1"));
    EXPECT_EQ(gamma.control->CurrentSiteID(), QStringLiteral("s1"));

    // The first control moves on: its old site is free for the second.
    first.control->SetCurrentSiteID(QStringLiteral("s2"));
    second.control->SetCurrentSiteID(QStringLiteral("s1"));
    EXPECT_EQ(second.control->CurrentSiteID(), QStringLiteral("s1"));
}

TEST_F(ProjectsTree, ALockTakenMeanwhileLeavesTheOldSiteShown)
{
    Tree t(m_host.get(), log);
    t.control->LoadData(CLASS_TestAlpha);
    t.control->SetCurrentSiteID(QStringLiteral("s1"));
    log.clear();
    // Another control of the tool takes the site between the container's
    // consent and the lock.
    std::unique_ptr<zb::platform::NamedMutex> other;
    t.control->OnChangingProject = [&](QObject *, const QString &id, bool &) {
        log << "Changing " + id;
        other = std::make_unique<zb::platform::NamedMutex>(
            QStringLiteral("PROJECT:%1:%2").arg(CLASS_TestAlpha.toString(QUuid::WithBraces).toUpper(), id));
    };
    t.control->SetCurrentSiteID(QStringLiteral("s2"));
    EXPECT_EQ(log, (QStringList{"Changing s2"})); // no OnChangeProject
    EXPECT_EQ(t.control->CurrentSiteID(), QStringLiteral("s1"));
    EXPECT_EQ(t.tree()->currentItem(), t.node(QStringLiteral("Site 1")));
    EXPECT_EQ(t.edit()->accessibleName(), QStringLiteral("Site 1"));
}

TEST_F(ProjectsTree, TheHostsRefreshMessageReachesTheContainer)
{
    Tree t(m_host.get(), log);
    t.control->LoadData(CLASS_TestAlpha);
    ASSERT_GE(ProjectsHandlesList.Count(), 1);
    ProjectsHandlesList.ForEach([](zb::platform::HWND h, int flag) { zb::platform::postMessage(h, 3016, flag); },
                                ufFolders);
    ASSERT_TRUE(zb::testing::processEventsUntil([&] { return !log.isEmpty(); }));
    EXPECT_EQ(log, (QStringList{"Refresh 1"}));
    // The control does not reload by itself.
    EXPECT_EQ(t.shape().size(), 4);
}

TEST_F(ProjectsTree, LoadDataFailsWithoutTheHostAndKeepsTheTree)
{
    Tree t(m_host.get(), log);
    t.control->LoadData(CLASS_TestAlpha);
    RevokeHostClassObjects();
    EXPECT_THROW(t.control->LoadData(CLASS_TestAlpha), zb::com::ComError);
    EXPECT_EQ(t.shape().size(), 4);
    RegisterHostClassObjects();
}

// The demo account of the local data centre, mirrored by the host's log-on,
// seen through the host's Projects object.
TEST(ProjectsTreeDemo, ShowsTheDemoAccountsFoldersAndSites)
{
    registerModule("libTavrin.so");
    registerModule("libTormel.so");
    registerModule("libMyrtane.so");
    zb::testing::LocalDataCentre dc(true);
    QString error;
    ASSERT_TRUE(dc.start(&error)) << qPrintable(error);
    TUserInfo user;
    user.UserName = QStringLiteral("demo@zembra.test");
    user.Password = QStringLiteral("demo");
    user.AutoLogin = WordBool16True;
    TTavrinProvider().WriteUser(user);
    SetDialogHook([](const QString &, TMsgDlgType, int) { return int(mrNo); });

    TDatas datas(ReadHostSettings());
    {
        THostForm form({QStringLiteral("/noplugins")}, &datas);
        RegisterHostClassObjects();
        form.show();
        form.acLoginExecute();
        ASSERT_TRUE(zb::testing::processEventsUntil([&] {
            TMasterLinkOff off(datas.SitesCDS());
            return datas.SitesCDS().RecordCount() == 3 && datas.FoldersCDS().RecordCount() == 2;
        }));
        QStringList log;
        {
            Tree t(&form, log);
            t.control->LoadData(CLASS_TestAlpha);
            QStringList shape = t.shape();
            EXPECT_EQ(shape, (QStringList{"My sites", "  Example site", "  Example blog", "Clients", "  Example shop"}));
        }
        RevokeHostClassObjects();
    }
    SetDialogHook(nullptr);
}

} // namespace

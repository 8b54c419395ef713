// The main window's project commands against the local data centre: the
// new-site wizard, folder and site edits and deletions, the projects
// manager's sorting and the move of a site by drag and drop. Every change
// reaches the local lists through the data centre's change notices.
#include "host/ui/Main.h"
#include "host/ui/Dialogs.h"
#include "host/ui/uProjectsMgr.h"
#include "host/ui/uSiteAdd.h"
#include "host/ui/uSplashForm.h"

#include "tests/shared/zbcommon/QtPrinters.h"

#include "host/datas/uAccount.h"
#include "host/datas/uDatas.h"
#include "host/ui/controls/TWizardNotebook.h"
#include "platform/core/CorePath.h"
#include "platform/registry/Registry.h"
#include "shared/zbcommon/ServerComponents.h"
#include "testing/datacentre/LocalDataCentre.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTimer>
#include <QtGui/QTextDocument>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

using namespace zb::host;

namespace {

class Projects : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        QString error;
        ASSERT_TRUE(zb::testing::registerModules({"libTavrin.so", "libTormel.so"}, &error)) << qPrintable(error);
    }

    void SetUp() override
    {
        for (const QString &f : QDir(zb::platform::corePath()).entryList({QStringLiteral("*.cds")}, QDir::Files))
            QFile::remove(zb::platform::corePath() + QLatin1Char('/') + f);
        auto hkcu = zb::platform::Registry::currentUser();
        hkcu.deleteKey(QStringLiteral("Software\\Zembra\\Core\\UI"));
        hkcu.deleteKey(QStringLiteral("Software\\Zembra\\Projects"));
        dc = std::make_unique<zb::testing::LocalDataCentre>();
        QString error;
        ASSERT_TRUE(dc->start(&error)) << qPrintable(error);
        ps = &dc->projects();

        const QString email = QStringLiteral("web@master.test"), password = QStringLiteral("pw&=+%");
        account = dc->addAccount(email, password);
        folder1 = ps->addFolder(account, QStringLiteral("Own sites"));
        folder2 = ps->addFolder(account, QStringLiteral("Clients"));
        site9 = addSite(folder1, QStringLiteral("http://nine.test/"), QStringLiteral("beta"), 1);
        site10 = addSite(folder1, QStringLiteral("http://ten.test/"), QStringLiteral("Alpha"), 0);
        addSite(folder2, QStringLiteral("http://three.test/"), QStringLiteral("Three"), 1);
        TUserInfo user;
        user.UserName = email;
        user.Password = password;
        user.AutoLogin = WordBool16True;
        TTavrinProvider().WriteUser(user);

        SetDialogHook([this](const QString &msg, TMsgDlgType, int) {
            boxes << msg;
            return answer;
        });
        SetInputHook([this](const QString &, const QString &, QString &value) {
            value = typed;
            return true;
        });
        datas = std::make_unique<TDatas>(ReadHostSettings());
        form = std::make_unique<THostForm>(QStringList{QStringLiteral("/noplugins")}, datas.get());
        ASSERT_TRUE(form->ProjectsMgr());
        form->acLoginExecute();
        ASSERT_TRUE(settled());
    }

    void TearDown() override
    {
        form.reset();
        datas.reset();
        SetDialogHook(nullptr);
        SetInputHook(nullptr);
        ps = nullptr;
        dc.reset();
    }

    qint64 addSite(qint64 folder, const QString &url, const QString &desc, int state)
    {
        return dc->addSite(account, folder, url, desc, state);
    }

    int localSites()
    {
        TMasterLinkOff off(datas->SitesCDS());
        return datas->SitesCDS().RecordCount();
    }

    // The local lists equal the data centre's and nothing is left to tell.
    bool settled()
    {
        return zb::testing::processEventsUntil(
            [&] {
                return ps->notices(account).isEmpty() && datas->FoldersCDS().Active()
                    && datas->FoldersCDS().RecordCount() == int(dc->store().folders(account).size())
                    && localSites() == int(dc->store().sites(account).size());
            },
            15000);
    }

    // A command that changes nothing: its answer carries the waiting notices.
    void poke() { form->Account()->Communicate(QStringLiteral("unsupp"), QStringLiteral("&data=")); }

    QStringList commands() { return dc->commandNames(); }

    TfrmProjectsMgr &pm() { return *form->ProjectsMgr(); }
    int folderRow(qint64 id)
    {
        for (int i = 0; i < pm().FoldersView()->topLevelItemCount(); ++i)
            if (pm().FoldersView()->topLevelItem(i)->data(0, Qt::UserRole).toString() == QString::number(id))
                return i;
        return -1;
    }
    void selectSite(qint64 folder, qint64 site)
    {
        pm().SelectFolder(folderRow(folder));
        for (int i = 0; i < pm().SitesView()->topLevelItemCount(); ++i)
            if (pm().SitesView()->topLevelItem(i)->text(2) == QString::number(site))
                pm().SelectSite(i);
        ASSERT_EQ(pm().SelectedSiteID(), QString::number(site));
    }
    // Runs Step on the modal dialog of type T once it is up.
    template<typename T>
    void onModal(std::function<void(T &)> step)
    {
        QTimer::singleShot(0, [step] {
            auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            step(*dialog);
        });
    }

    std::unique_ptr<zb::testing::LocalDataCentre> dc;
    zb::testing::ProjectsStore *ps = nullptr;
    qint64 account = 0, folder1 = 0, folder2 = 0, site9 = 0, site10 = 0;
    std::unique_ptr<TDatas> datas;
    std::unique_ptr<THostForm> form;
    QStringList boxes;
    int answer = mrYes;
    QString typed;
};

TEST_F(Projects, NewSiteThroughTheWizard)
{
    pm().SelectFolder(folderRow(folder2));
    QString summary;
    bool nextBlank = true, nextFilled = false;
    onModal<TfrmSiteAdd>([&](TfrmSiteAdd &w) {
        EXPECT_EQ(w.cbxFolder()->currentText(), QStringLiteral("Clients")); // the manager's folder
        w.edURL()->setText(QStringLiteral("  "));
        w.edName()->setText(QStringLiteral("Shop"));
        nextBlank = w.btnNext()->isEnabled();
        w.edURL()->setText(QStringLiteral(" http://shop.test/?a=1&b=2 "));
        nextFilled = w.btnNext()->isEnabled();
        w.btnNext()->click();
        summary = w.Memo()->toPlainText();
        EXPECT_EQ(w.btnNext()->text(), QStringLiteral("Finish"));
        w.btnNext()->click();
    });
    form->acSiteAddExecute();
    EXPECT_FALSE(nextBlank);
    EXPECT_TRUE(nextFilled);
    EXPECT_EQ(summary, QStringLiteral("Web address:  http://shop.test/?a=1&b=2 \n\nDescription: Shop\n\nFolder: Clients"));
    ASSERT_TRUE(settled());
    bool found = false;
    for (const auto &s : dc->store().sites(account))
        if (s.description == QLatin1String("Shop")) {
            found = true;
            EXPECT_EQ(s.url, QStringLiteral("http://shop.test/?a=1&b=2")); // encoded once, trimmed
            EXPECT_EQ(s.folderId, folder2);
        }
    EXPECT_TRUE(found);

    // the confirmed site clears what the wizard remembered; a cancelled one keeps it
    QString url;
    onModal<TfrmSiteAdd>([&](TfrmSiteAdd &w) {
        url = w.edURL()->text();
        w.edURL()->setText(QStringLiteral("http://kept.test/"));
        answer = mrNo;
        w.btnCancel()->click(); // No keeps it open
        EXPECT_TRUE(w.isVisible());
        answer = mrYes;
        QTest::keyClick(&w, Qt::Key_Escape);
    });
    form->acSiteAddExecute();
    EXPECT_EQ(url, QString());
    onModal<TfrmSiteAdd>([&](TfrmSiteAdd &w) {
        url = w.edURL()->text();
        w.reject();
    });
    form->acSiteAddExecute();
    EXPECT_EQ(url, QStringLiteral("http://kept.test/"));
    EXPECT_EQ(boxes.count(QStringLiteral("Do you want to cancel New Site ?")), 2);
}

// A new site that can be tracked brings the offer of the tracking set-up:
// Yes selects the site and starts the wizard on it; No starts nothing.
TEST_F(Projects, NewSiteAsksForVistrelAndYesStartsTheWizardOnIt)
{
    const QString question = QStringLiteral(
        "If you want to benefit this project and get the most out of Zembra, you should start using Vistrel. This is "
        "a high-end Web analysis solution, an invaluable source of information on your site and its visitors.\r\n\r\n"
        "Setting up Vistrel usually takes from 5 to 15 minutes. Once you have gone through the easy-to-follow Wizard, "
        "you will get real-time reporting and analysis of your traffic.\r\n\r\nDo you want to start using Vistrel now?");
    QAction *wizard = form->findChild<QAction *>(QStringLiteral("acStatWizard"));
    ASSERT_TRUE(wizard);
    QStringList started;
    QObject::connect(wizard, &QAction::triggered, form.get(), [&] { started << pm().SelectedSiteID(); });
    auto addSite = [&](const QString &url, const QString &name) {
        onModal<TfrmSiteAdd>([url, name](TfrmSiteAdd &w) {
            w.edURL()->setText(url);
            w.edName()->setText(name);
            w.btnNext()->click();
            w.btnNext()->click();
        });
        form->acSiteAddExecute();
        EXPECT_TRUE(settled());
        for (const auto &site : dc->store().sites(account))
            if (site.description == name)
                return QString::number(site.id);
        return QString();
    };
    pm().SelectFolder(folderRow(folder2));
    answer = mrYes;
    const QString shop = addSite(QStringLiteral("http://shop.test/"), QStringLiteral("Shop"));
    ASSERT_FALSE(shop.isEmpty());
    EXPECT_EQ(boxes.count(question), 1) << qPrintable(boxes.join(QLatin1Char('|')));
    EXPECT_EQ(started, QStringList{shop});

    answer = mrNo;
    const QString blog = addSite(QStringLiteral("http://blog.test/"), QStringLiteral("Blog"));
    ASSERT_FALSE(blog.isEmpty());
    EXPECT_EQ(boxes.count(question), 2);
    EXPECT_EQ(started, QStringList{shop});
}

// The wizard's first page says what keeps Next disabled, and a folder made
// with "Add Folder" is the one the new site goes into.
TEST_F(Projects, TheWizardTellsWhatIsMissingAndSelectsTheFolderItAdds)
{
    pm().SelectFolder(folderRow(folder1));
    struct Step
    {
        const char *url, *name;
        bool folder;
        const char *hint; // empty: hidden
    };
    const Step steps[] = {
        {"", "", true, "Next is enabled once you have entered the Web address and a description."},
        {" www.shop.test ", "  ", true, "Next is enabled once you have entered a description."},
        {"www.shop.test", "Shop", false,
         "Next is enabled once you have entered a folder (choose one from the list or press 'Add Folder')."},
        {"", "", false,
         "Next is enabled once you have entered the Web address, a description and a folder (choose one from the "
         "list or press 'Add Folder')."},
        {"www.shop.test", "Shop", true, ""},
    };
    QStringList added;
    QString chosenId;
    typed = QStringLiteral("Fresh folder");
    onModal<TfrmSiteAdd>([&](TfrmSiteAdd &w) {
        for (const Step &s : steps) {
            SCOPED_TRACE(std::string(s.url) + "|" + s.name);
            w.edURL()->setText(QString::fromLatin1(s.url));
            w.edName()->setText(QString::fromLatin1(s.name));
            w.cbxFolder()->setCurrentIndex(s.folder ? 0 : -1);
            const QString hint = QString::fromLatin1(s.hint);
            EXPECT_EQ(w.btnNext()->isEnabled(), hint.isEmpty());
            EXPECT_EQ(w.lblNeeded()->isVisible(), !hint.isEmpty());
            if (!hint.isEmpty()) {
                EXPECT_EQ(w.lblNeeded()->text(), hint);
            }
        }
        QTest::mouseClick(w.btFoldersMgm(), Qt::LeftButton);
        added << w.cbxFolder()->currentText();
        chosenId = w.FolderID();
        EXPECT_TRUE(w.btnNext()->isEnabled());
        w.btnNext()->click();
        w.btnNext()->click();
    });
    form->acSiteAddExecute();
    ASSERT_TRUE(settled());
    EXPECT_EQ(added, QStringList{QStringLiteral("Fresh folder")});
    qint64 fresh = 0;
    for (const auto &f : dc->store().folders(account))
        if (f.description == QLatin1String("Fresh folder"))
            fresh = f.id;
    ASSERT_NE(fresh, 0);
    EXPECT_EQ(chosenId, QString::number(fresh));
    bool found = false;
    for (const auto &s : dc->store().sites(account)) {
        if (s.description == QLatin1String("Shop")) {
            found = true;
            EXPECT_EQ(s.folderId, fresh);
        }
    }
    EXPECT_TRUE(found);
}

// With no folder chosen in the projects manager the wizard offers the first
// one, so that Next is not held back by a choice nobody asked for.
TEST_F(Projects, TheWizardOffersTheFirstFolderWhenNoneIsChosen)
{
    // As on a first start, before the user chose any folder.
    datas->ProjectsManager.SelectedFolder = -1;
    QString folder;
    bool next = false, hint = true;
    onModal<TfrmSiteAdd>([&](TfrmSiteAdd &w) {
        w.edURL()->setText(QStringLiteral("www.shop.test"));
        w.edName()->setText(QStringLiteral("Shop"));
        folder = w.cbxFolder()->currentText();
        next = w.btnNext()->isEnabled();
        hint = w.lblNeeded()->isVisible();
        w.reject();
    });
    form->acSiteAddExecute();
    ASSERT_FALSE(datas->ProjectsManager.Folders.isEmpty());
    EXPECT_EQ(folder, datas->ProjectsManager.Folders.first().Caption);
    EXPECT_TRUE(next);
    EXPECT_FALSE(hint);
}

// Closing while connected: the window goes first and the log-off runs under
// the application title "Closing Zembra. Please wait...".
TEST_F(Projects, ClosingWhileConnectedHidesTheWindowAndLogsOff)
{
    form->show();
    // the fetches the log-on's answer posted run first (they would log on again)
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(settled());
    QStringList seen;
    QObject::connect(form->statusBar(), &QStatusBar::messageChanged, form.get(), [&](const QString &m) {
        if (m.startsWith(QLatin1String("Disconnecting")))
            seen << QApplication::applicationDisplayName() + (form->isVisible() ? QStringLiteral(" shown") : QStringLiteral(" hidden"));
    });
    const qsizetype before = commands().size();
    ASSERT_TRUE(form->close());
    EXPECT_EQ(seen, QStringList{QStringLiteral("Closing Zembra. Please wait... hidden")});
    EXPECT_TRUE(commands().mid(before).contains(QStringLiteral("close")));
    EXPECT_FALSE(form->Account()->Logged()) << qPrintable(commands().mid(before).join(QLatin1Char(',')));
}

// The projects manager's columns fit their texts when it shows: neither a
// description nor an address is cut.
TEST_F(Projects, ProjectsManagerColumnsFitTheirTexts)
{
    selectSite(folder1, site9);
    QTreeWidget *sites = pm().SitesView();
    ASSERT_GT(sites->topLevelItemCount(), 0);
    QTimer::singleShot(0, [this] { pm().reject(); });
    form->acShowResExecute();
    const QFontMetrics fm(sites->font());
    for (int i = 0; i < sites->topLevelItemCount(); ++i) {
        for (int c = 0; c < 2; ++c) {
            const QString text = sites->topLevelItem(i)->text(c);
            EXPECT_GE(sites->columnWidth(c), fm.horizontalAdvance(text)) << c << qPrintable(text);
        }
    }
}

// A first day: the manager is up before any folder was chosen and its lists
// fill (or change) while it shows; the columns fit the new texts then too.
TEST_F(Projects, ProjectsManagerColumnsFitAListFilledWhileItShows)
{
    TProjectsManagerLists &lists = datas->ProjectsManager;
    lists.SelectedFolder = -1;
    lists.SelectedSite = -1;
    pm().Refill();
    pm().show();
    QCoreApplication::processEvents();
    // the list fills while the dialog shows
    TListItem wide;
    wide.Caption = QStringLiteral("Example documentation site of a first day, long enough to be cut");
    wide.SubItems = {QStringLiteral("http://blog.example.test/a/rather/long/address/of/the/site/"),
                     QString::number(site9), QStringLiteral("not active")};
    lists.Sites.prepend(wide);
    pm().Refill();
    ASSERT_GT(pm().SitesView()->topLevelItemCount(), 0);
    QTreeWidget *sites = pm().SitesView();
    const QFontMetrics fm(sites->font());
    for (int i = 0; i < sites->topLevelItemCount(); ++i) {
        for (int c = 0; c < 2; ++c) {
            const QString text = sites->topLevelItem(i)->text(c);
            EXPECT_GE(sites->columnWidth(c), fm.horizontalAdvance(text)) << c << qPrintable(text);
        }
    }
    pm().hide();
}

// What a label or a tip shows of a text: markup only where Qt would take it.
QString shownText(const QString &Text, Qt::TextFormat Format = Qt::AutoText)
{
    if (Format == Qt::PlainText || (Format == Qt::AutoText && !Qt::mightBeRichText(Text)))
        return Text;
    QTextDocument doc;
    doc.setHtml(Text);
    return doc.toPlainText();
}

// A site name, folder name and data-centre text holding markup are shown as
// the text they are, in the projects manager's tips, the news reminder and
// the wait splash.
TEST_F(Projects, NamesHoldingMarkupAreShownAsText)
{
    const QString markup = QStringLiteral("Hosting & <b>web</b>");
    selectSite(folder1, site9); // the folder's sites listed
    TProjectsManagerLists &lists = datas->ProjectsManager;
    ASSERT_FALSE(lists.Sites.isEmpty());
    ASSERT_FALSE(lists.Folders.isEmpty());
    lists.Sites[0].Caption = markup;
    lists.Folders[0].Caption = markup;
    pm().Refill();
    const auto item = [](QTreeWidget *view, const QString &caption) -> QTreeWidgetItem * {
        for (int i = 0; i < view->topLevelItemCount(); ++i)
            if (view->topLevelItem(i)->text(0) == caption)
                return view->topLevelItem(i);
        return nullptr;
    };
    QTreeWidgetItem *site = item(pm().SitesView(), markup);
    QTreeWidgetItem *folder = item(pm().FoldersView(), markup);
    ASSERT_TRUE(site && folder);

    form->NewsReminder(markup);
    auto *reminder = form->findChild<QLabel *>(QStringLiteral("lbMsg"));
    ASSERT_TRUE(reminder);
    QLabel *splash = OpenWaitSplash(markup, form.get())->findChild<QLabel *>(QStringLiteral("lbMessage"));
    ASSERT_TRUE(splash);

    const struct
    {
        const char *where;
        QString shown;
        QString expected;
        bool prefix; // the tip's first line
    } cases[] = {
        {"site tip", shownText(site->toolTip(0)), markup + QStringLiteral("\n"), true},
        {"folder tip", shownText(folder->toolTip(0)), QStringLiteral("Folder: ") + markup, false},
        {"news reminder", shownText(reminder->text(), reminder->textFormat()), markup, false},
        {"wait splash", shownText(splash->text(), splash->textFormat()), markup, false},
    };
    for (const auto &c : cases) {
        if (c.prefix)
            EXPECT_TRUE(c.shown.startsWith(c.expected)) << c.where << ": " << qPrintable(c.shown);
        else
            EXPECT_EQ(c.shown, c.expected) << c.where;
    }
    CloseWaitSplash();
}

TEST_F(Projects, FolderRenameAndDeletion)
{
    // a folder that holds sites is refused with the warning, nothing sent
    pm().SelectFolder(folderRow(folder1));
    const qsizetype before = commands().size();
    form->acFolderDelExecute();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("This Folder is not empty so you cannot delete it!")});
    EXPECT_EQ(commands().size(), before);

    typed = QStringLiteral("Empty & new");
    form->acFolderAddExecute();
    ASSERT_TRUE(settled());
    qint64 added = 0;
    for (const auto &f : dc->store().folders(account))
        if (f.description == typed)
            added = f.id;
    ASSERT_NE(added, 0);
    pm().SelectFolder(folderRow(added));
    typed = QStringLiteral("Renamed = 100%");
    form->acFolderEditExecute();
    ASSERT_TRUE(zb::testing::processEventsUntil([&] {
        poke();
        return folderRow(added) >= 0 && pm().FoldersView()->topLevelItem(folderRow(added))->text(0) == typed;
    }));
    EXPECT_EQ(ps->folder(account, added)->description, typed);

    boxes.clear();
    pm().SelectFolder(folderRow(added));
    form->acFolderDelExecute();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Do you want to delete the following Folder\r\n\r\nRenamed = 100%?")});
    ASSERT_TRUE(settled());
    EXPECT_FALSE(ps->folder(account, added));
}

// Help in the new-site wizard and in the site properties shows each dialog's
// own page, and the dialog stays open.
TEST_F(Projects, TheSiteDialogsHelpShowsTheirOwnPages)
{
    selectSite(folder1, site9);
    struct Case
    {
        void (THostForm::*command)();
        QString page;
    };
    const Case cases[] = {
        {&THostForm::acSiteAddExecute, QStringLiteral("/Help/zembra/21200.html")},
        {&THostForm::acSiteEditExecute, QStringLiteral("/Help/zembra/20500.html")},
    };
    for (const Case &c : cases) {
        QUrl opened;
        bool stayedOpen = false;
        THostForm::SetUrlOpener([&](const QUrl &u) { return opened = u, true; });
        onModal<QDialog>([&](QDialog &d) {
            // by its caption: the button is the one a user sees
            for (QPushButton *b : d.findChildren<QPushButton *>())
                if (b->text().remove(QLatin1Char('&')) == QLatin1String("Help"))
                    b->click();
            stayedOpen = d.isVisible();
            d.reject();
        });
        (form.get()->*c.command)();
        THostForm::SetUrlOpener(nullptr);
        EXPECT_TRUE(opened.toLocalFile().endsWith(c.page)) << qPrintable(c.page) << " " << qPrintable(opened.toString());
        EXPECT_TRUE(stayedOpen) << qPrintable(c.page);
    }
}

TEST_F(Projects, SiteEditAndDeletion)
{
    selectSite(folder1, site9);
    QString id, state;
    onModal<TfrmSiteAdd_old>([&](TfrmSiteAdd_old &d) {
        id = d.edIDCommon()->text();
        state = d.edStatActive()->text();
        d.edNameCommon()->clear();
        EXPECT_FALSE(d.btnOK()->isEnabled());
        d.edNameCommon()->setText(QStringLiteral(" Beta + more "));
        d.cbxFolder()->setCurrentIndex(d.cbxFolder()->findText(QStringLiteral("Clients")));
        d.btnOK()->click();
    });
    form->acSiteEditExecute();
    EXPECT_EQ(id, QString::number(site9));
    EXPECT_EQ(state, QStringLiteral("active/running"));
    ASSERT_TRUE(zb::testing::processEventsUntil([&] {
        poke();
        return ps->site(account, site9)->description == QLatin1String("Beta + more");
    }));
    EXPECT_EQ(ps->site(account, site9)->folderId, folder2);

    selectSite(folder1, site10);
    answer = mrNo;
    form->acSiteDelExecute();
    EXPECT_TRUE(ps->site(account, site10));
    answer = mrYes;
    form->acSiteDelExecute();
    EXPECT_EQ(boxes.last(), QStringLiteral("Do you want to delete this site?\r\rWeb address: http://ten.test/\rDescription: Alpha"));
    ASSERT_TRUE(settled());
    EXPECT_FALSE(ps->site(account, site10));
}

TEST_F(Projects, ManagerSortsAndMovesASiteByDragAndDrop)
{
    addSite(folder1, QStringLiteral("http://a.test/"), QStringLiteral("alpha"), 0);
    poke();
    ASSERT_TRUE(settled());
    pm().SelectFolder(folderRow(folder1));
    auto column = [&](int c) {
        QStringList out;
        for (int i = 0; i < pm().SitesView()->topLevelItemCount(); ++i)
            out << pm().SitesView()->topLevelItem(i)->text(c);
        return out;
    };
    // captions: case-sensitive, locale order; IDs: numeric
    pm().SitesViewColumnClick(2);
    QStringList ids = column(2);
    QStringList numeric = ids;
    std::sort(numeric.begin(), numeric.end(), [](const QString &a, const QString &b) { return a.toLongLong() < b.toLongLong(); });
    EXPECT_EQ(ids, numeric);
    pm().SitesViewColumnClick(2);
    std::reverse(numeric.begin(), numeric.end());
    EXPECT_EQ(column(2), numeric);
    EXPECT_EQ(pm().SortOrder(true), 2);

    // the activation button follows the chosen site
    selectSite(folder1, site10);
    EXPECT_EQ(pm().btActivation()->text(), QStringLiteral("Vistrel Activation"));
    selectSite(folder1, site9);
    EXPECT_EQ(pm().btActivation()->text(), QStringLiteral("Vistrel Settings"));

    // onto its own folder or nowhere: refused; onto another folder: one command
    EXPECT_FALSE(pm().FoldersViewDragOver(pm().FoldersView()->topLevelItem(folderRow(folder1))));
    EXPECT_FALSE(pm().FoldersViewDragOver(nullptr));
    const QTreeWidgetItem *target = pm().FoldersView()->topLevelItem(folderRow(folder2));
    ASSERT_TRUE(pm().FoldersViewDragOver(target));
    const qsizetype before = commands().count(QStringLiteral("save_edit_res"));
    pm().FoldersViewDragDrop(target);
    EXPECT_EQ(commands().count(QStringLiteral("save_edit_res")), before + 1);
    EXPECT_EQ(ps->site(account, site9)->folderId, folder2);
    ASSERT_TRUE(zb::testing::processEventsUntil([&] {
        poke();
        TMasterLinkOff off(datas->SitesCDS());
        return datas->SitesCDS().Lookup(QStringLiteral("SiteID"), QString::number(site9), QStringLiteral("FolderID"))
                   .toString()
            == QString::number(folder2);
    }));
}

// The view buttons open the main window's view menu for their list; the
// chosen style shows the same items and selection, a site dragged in the
// icon views lands on the folder under the cursor, and the styles are
// stored with the dialog.
TEST_F(Projects, ViewButtonsSetTheListsStylesWhichAreKept)
{
    selectSite(folder1, site9);
    auto item = [&](const QString &text) {
        for (QAction *a : form->ViewPopup()->actions())
            if (a->text() == text)
                return a;
        return static_cast<QAction *>(nullptr);
    };
    QMenu *menu = pm().btnView1Click(2, false);
    ASSERT_EQ(menu, form->ViewPopup());
    EXPECT_TRUE(item(QStringLiteral("Details"))->isChecked());
    item(QStringLiteral("Large Icons"))->trigger();
    EXPECT_EQ(pm().SitesList()->ViewStyle(), vsIcon);
    EXPECT_EQ(pm().FoldersList()->ViewStyle(), vsReport);
    pm().btnView1Click(1, false);
    EXPECT_TRUE(item(QStringLiteral("Details"))->isChecked()); // the folder list's own style
    item(QStringLiteral("List"))->trigger();
    EXPECT_EQ(pm().FoldersList()->ViewStyle(), vsList);
    EXPECT_EQ(pm().SelectedSiteID(), QString::number(site9));
    EXPECT_FALSE(pm().SitesView()->currentItem()->icon(0).isNull());

    // a choice in the icon view is the site list's choice
    pm().show();
    QListView *icons = pm().SitesList()->Icons();
    int row10 = -1;
    for (int i = 0; i < pm().SitesView()->topLevelItemCount(); ++i)
        if (pm().SitesView()->topLevelItem(i)->text(2) == QString::number(site10))
            row10 = i;
    ASSERT_GE(row10, 0);
    icons->setCurrentIndex(icons->model()->index(row10, 0));
    EXPECT_EQ(pm().SelectedSiteID(), QString::number(site10));
    EXPECT_EQ(pm().btActivation()->text(), QStringLiteral("Vistrel Activation"));

    // the folder under a point of the folders' icon view takes the drop
    QListView *folders = pm().FoldersList()->Icons();
    const QRect other = folders->visualRect(folders->model()->index(folderRow(folder2), 0));
    const QTreeWidgetItem *target = pm().FoldersList()->ItemAt(other.center());
    ASSERT_EQ(target, pm().FoldersView()->topLevelItem(folderRow(folder2)));
    EXPECT_TRUE(pm().FoldersViewDragOver(target));
    pm().hide();

    pm().SaveState();
    TfrmProjectsMgr again(*datas, QStringLiteral("Software\\Zembra\\Core\\UI"), form.get());
    EXPECT_EQ(again.SitesList()->ViewStyle(), vsIcon);
    EXPECT_EQ(again.FoldersList()->ViewStyle(), vsList);
}

// The site the user works in is the host's after a restart too, in
// whichever folder it is: the stored choice waits for the projects to arrive.
TEST_F(Projects, TheChosenSiteIsChosenAgainAfterARestart)
{
    for (const auto &[folder, site] : {std::pair{folder1, site10}, std::pair{folder2, qint64(0)}}) {
        if (site)
            selectSite(folder, site);
        else
            pm().SelectFolder(folderRow(folder)); // its one site
        const QString chosen = pm().SelectedSiteID();
        ASSERT_FALSE(chosen.isEmpty());
        pm().SaveState(); // as the dialog does when the user closes it
        form->close();
        form.reset();
        datas.reset();

        datas = std::make_unique<TDatas>(ReadHostSettings());
        form = std::make_unique<THostForm>(QStringList{QStringLiteral("/noplugins")}, datas.get());
        form->acLoginExecute();
        ASSERT_TRUE(settled());
        EXPECT_TRUE(zb::testing::processEventsUntil([&] { return pm().SelectedSiteID() == chosen; }, 5000))
            << "after the restart: \"" << pm().SelectedSiteID().toStdString() << "\", not " << chosen.toStdString();
        EXPECT_EQ(pm().SelectedFolderID(), QString::number(folder));
    }
}

TEST_F(Projects, ActionsFollowTheSelection)
{
    selectSite(folder1, site9);
    form->UpdateProjectActions();
    for (const char *name : {"acSiteEdit", "acSiteDel", "acGoToWeb", "acStatWizard", "acFolderDel"})
        EXPECT_TRUE(form->findChild<QAction *>(QLatin1String(name))->isEnabled()) << name;
    QUrl opened;
    THostForm::SetUrlOpener([&](const QUrl &u) { return opened = u, true; });
    form->acGoToWebExecute();
    THostForm::SetUrlOpener(nullptr);
    EXPECT_EQ(opened, QUrl(QStringLiteral("http://nine.test/")));
}

} // namespace

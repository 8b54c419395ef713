// The per-site options dialog over the site's options: what the user enters
// is stored in the site's options profile and shown again; the FTP fields'
// rules; the orphan pages; the mask lists' editing.

#include "tools/audit/ui/uPelagorFrm.h"
#include "tools/audit/ui/FTPdirSelectDlg.h"
#include "tools/audit/ui/FTPoptions.h"

#include "tools/audit/engine/Configurator.h"
#include "tools/audit/engine/Site.h"

#include "components/controls/HETreeView.h"
#include "host/ui/uAccountDialogs.h"
#include "platform/ui/Dialogs.h"
#include "testing/gtest/TestSupport.h"

#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <functional>
#include <memory>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTreeWidgetItemIterator>

#include <gtest/gtest.h>

namespace {

// Drives the per-site options dialog over a real site object whose window and configurator are
// simple substitutes. The configurator supplies default general options and records each request
// to store the project's last profile; the window gives the site its parameters. Tests fill the
// dialog's fields, then save or apply, and look at the site's config, or build a new TConfig from
// the site to prove the values were really stored. Further tests draw the dialogs to check that
// captions and texts are legible, and route help requests into a list.
class RecordingConfigurator : public zb::audit::AuditConfigurator
{
public:
    // The profile name is ignored: each request gets the default options.
    void GetRecord(TAuditGenReg &Value, const QString &) override { Value = zb::audit::DefaultGeneralOptions(); }
    QString LastProfile() override { return QStringLiteral("default"); }
    QString GetProjectLastProfile(const QString &, QString &General, QString &Plugin, const QString &) override
    {
        General = Plugin = QStringLiteral("default");
        return QStringLiteral("default");
    }
    void SetProjectLastProfile(const QString &Key, const QString &General, const QString &Plugin,
                               const QString &Value) override
    {
        // One call becomes one string, so a test can compare both the arguments and the number of
        // calls at once.
        stored << QStringList{Key, General, Plugin, Value}.join(QLatin1Char('|'));
    }
    QStringList stored;
};

class OptionsWindow : public zb::audit::SiteWindow
{
public:
    explicit OptionsWindow(const QString &Id) : m_id(Id) {}
    // The site reads its identity from these name=value strings; DESC and URL reappear in the
    // dialog's title.
    QStringList SiteParameters() override
    {
        return {QStringLiteral("ID=") + m_id, QStringLiteral("DESC=Shop"),
                QStringLiteral("URL=http://www.shop.test/store/")};
    }
    zb::audit::AuditConfigurator *Configurator() override { return &configurator; }
    JobGroupId ScanGroup() const override { return 7; }
    RecordingConfigurator configurator;

private:
    QString m_id;
};

class OptionsDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The running test's name goes into the site ID, so options stored by one test are not
        // found by another: this gives "opt_TheOrphanChoiceShowsItsPage", for example.
        const QString id = QStringLiteral("opt_")
            + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_window = std::make_unique<OptionsWindow>(id);
        bool ok = false;
        // The constructor reports success through ok, which is checked before the site is used.
        m_site = std::make_unique<TSite>(m_window.get(), ok, nullptr);
        ASSERT_TRUE(ok);
        // The config is built from the site and then owned by it; the dialog edits this one.
        m_site->SetConfig(std::make_unique<TConfig>(*m_site));
    }
    static void add(QListWidget *list, const QString &text) { list->addItem(text); }
    static QStringList items(const QListWidget *list)
    {
        QStringList r;
        for (int i = 0; i < list->count(); ++i)
            r << list->item(i)->text();
        return r;
    }

    // The site holds a plain pointer to the window, so the window is declared first and destroyed
    // last.
    std::unique_ptr<OptionsWindow> m_window;
    std::unique_ptr<TSite> m_site;
};

// Whether the row of Item shows its caption as the list draws it (its
// edges left out).
bool captionLegible(QListWidget *List, QListWidgetItem *Item)
{
    // visualItemRect is in viewport coordinates, which is why the viewport and not the list is
    // examined.
    return zb::testing::drawnLegibly(List->viewport(), List->visualItemRect(Item).adjusted(3, 3, -3, -3));
}

// Types Text into the mask list's open caption editor and commits it.
void typeIntoEditor(QListWidget *List, const QString &Text)
{
    QLineEdit *editor = nullptr;
    // An editor that was closed may still exist as a hidden child, so only a visible one is taken.
    for (QLineEdit *e : List->viewport()->findChildren<QLineEdit *>())
        editor = e->isVisible() ? e : editor;
    // On failure this leaves the helper only; the calling test goes on and its own check of the
    // items then fails.
    ASSERT_TRUE(editor);
    // With the old caption selected, the typed text replaces it instead of being added to it.
    editor->selectAll();
    QTest::keyClicks(editor, Text);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    // processEvents leaves deferred deletions alone, so they are sent explicitly; otherwise the
    // closed editor could linger among the viewport's children.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

TEST_F(OptionsDialog, WhatIsSavedIsStoredAndShownAgain)
{
    {
        // The inner block destroys this dialog before the profile is read back, so nothing below
        // can come from its widgets.
        TPelagorFrm dialog(nullptr, *m_site);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Dezezev :: Options :: Shop (http://www.shop.test/store/)"));
        // The site's defaults: the FTP server is the site's host without "www.".
        EXPECT_EQ(dialog.OFftpServer->text(), QStringLiteral("shop.test"));
        EXPECT_EQ(items(dialog.SiteExclude), (QStringList{QStringLiteral("*#"), QStringLiteral("*#top")}));
        EXPECT_TRUE(dialog.OFrbNotCheck->isChecked());

        add(dialog.SiteDomains, QStringLiteral("*.shop.test"));
        // A blank mask, which must be missing from the stored list.
        add(dialog.SiteDomains, QStringLiteral("   "));
        // Removes the two default masks, so the stored list shows replacement and not merging.
        dialog.SiteExclude->clear();
        add(dialog.SiteExclude, QStringLiteral("*.pdf"));
        add(dialog.SiteInclude, QStringLiteral("*/keep/*"));
        dialog.OFrbFTP->click();
        dialog.OFftpServer->setText(QStringLiteral("ftp://files.shop.test"));
        dialog.ServerEdited();
        EXPECT_EQ(dialog.OFftpServer->text(), QStringLiteral("files.shop.test"));
        dialog.OFftpPort->setText(QStringLiteral("2121"));
        dialog.OFftpUser->setText(QStringLiteral("bob"));
        dialog.OFftpPassw->setText(QStringLiteral("pw"));
        // Carries both outer spaces and a trailing slash; what is stored is "/www".
        dialog.OFftpStartDir->setText(QStringLiteral(" /www/ "));
        dialog.cbxPASV->setChecked(true);
        dialog.OFftpCheckAll->setChecked(false);
        dialog.OFftpStartFrom->setText(QStringLiteral("http://www.shop.test/"));
        dialog.OFlocStartDir->setText(QStringLiteral("/srv/shop"));
        dialog.OFlocStartFile->setText(QStringLiteral("home.htm"));
        dialog.LSHomePage->setText(QStringLiteral("/srv/copy/index.html"));
        dialog.LSBrowDir->setChecked(false);
        dialog.ExclMissAlt->clear();
        add(dialog.ExclMissAlt, QStringLiteral("*/pixel.gif"));
        add(dialog.ExclOrphaned, QStringLiteral("*.bak"));
        // Left empty on purpose: an emptied list must be stored as empty and not fall back to
        // defaults.
        dialog.ExclMissSizes->clear();
        dialog.show();
        dialog.findChild<QPushButton *>(QStringLiteral("btnSave"))->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        // Saving also writes the tidied folder back into the field.
        EXPECT_EQ(dialog.OFftpStartDir->text(), QStringLiteral("/www"));
    }
    const QString key = QStringLiteral("Software\\Zembra\\Projects\\") + m_site->SiteID() + QStringLiteral("\\Dezezev");
    // Exactly one entry: saving stores the last profile once, with the profile names the
    // configurator handed out.
    EXPECT_EQ(m_window->configurator.stored, QStringList{key + QStringLiteral("|default|default|default")});

    // A fresh read of the profile holds what was entered.
    TConfig read(*m_site);
    EXPECT_EQ(read.Domains, QStringList{QStringLiteral("*.shop.test")});
    EXPECT_EQ(read.Exclude, QStringList{QStringLiteral("*.pdf")});
    EXPECT_EQ(read.Include, QStringList{QStringLiteral("*/keep/*")});
    // 1 is the FTP choice; 0, as a later test shows, is no orphan check.
    EXPECT_EQ(read.CheckOrphaned, 1);
    EXPECT_EQ(read.ftpServer, QStringLiteral("files.shop.test"));
    EXPECT_EQ(read.ftpPort, QStringLiteral("2121"));
    EXPECT_EQ(read.ftpUser, QStringLiteral("bob"));
    EXPECT_EQ(read.ftpPassw, QStringLiteral("pw"));
    EXPECT_EQ(read.ftpStartDir, QStringLiteral("/www"));
    EXPECT_TRUE(read.ftpPassive);
    EXPECT_FALSE(read.ftpCheckAll);
    EXPECT_EQ(read.ftpStartFrom, QStringLiteral("http://www.shop.test/"));
    // The local folder gains a trailing slash when stored, and the dialog takes it off again for
    // display: "/srv/shop" becomes "/srv/shop/" and back.
    EXPECT_EQ(read.locStartDir, QStringLiteral("/srv/shop/"));
    EXPECT_EQ(read.locStartFile, QStringLiteral("home.htm"));
    EXPECT_EQ(read.LSHomePage, QStringLiteral("/srv/copy/index.html"));
    EXPECT_FALSE(read.LSBrowDir);
    // The masks of the ExclMissAlt list are kept in the config under ExclMissAttr.
    EXPECT_EQ(read.ExclMissAttr, QStringList{QStringLiteral("*/pixel.gif")});
    EXPECT_TRUE(read.ExclMissSizes.isEmpty());
    EXPECT_EQ(read.ExclMissOrphaned, QStringList{QStringLiteral("*.bak")});

    // The dialog opened again shows them.
    TPelagorFrm again(nullptr, *m_site);
    EXPECT_TRUE(again.OFrbFTP->isChecked());
    // This dialog is not shown, so isVisible would be false for every widget; isHidden tells
    // whether the page itself was switched off.
    EXPECT_FALSE(again.NotebookOrphan->isHidden());
    EXPECT_EQ(again.NotebookOrphan->currentWidget()->objectName(), QStringLiteral("ftp"));
    EXPECT_EQ(again.OFlocStartDir->text(), QStringLiteral("/srv/shop"));
    // With "check all" stored as off, the group holding the start address is available.
    EXPECT_FALSE(again.OFftpStartFromGrp->isHidden());
    EXPECT_EQ(again.OFftpStartFrom->text(), QStringLiteral("http://www.shop.test/"));
    EXPECT_EQ(items(again.SiteDomains), QStringList{QStringLiteral("*.shop.test")});
    EXPECT_TRUE(again.cbxPASV->isChecked());
}

TEST_F(OptionsDialog, TheInitialFtpFolderLosesOneTrailingSlashExceptTheRoot)
{
    const struct
    {
        // Spaces go first, then one slash: " /a// " becomes "/a//" and then "/a/". A lone "/" is
        // kept, since removing it would lose the root, and an empty entry stays empty.
        const char *entered, *stored;
    } cases[] = {{"/", "/"}, {"/www/", "/www"}, {"/a/b", "/a/b"}, {" /a// ", "/a/"}, {"", ""}};
    for (const auto &c : cases) {
        // A new dialog for each case, though all share the site's config, so each round must
        // overwrite the last one's folder.
        TPelagorFrm dialog(nullptr, *m_site);
        dialog.OFftpStartDir->setText(QLatin1String(c.entered));
        // Applies the fields to the config without closing the dialog.
        dialog.ApplyChanges();
        EXPECT_EQ(dialog.OFftpStartDir->text(), QLatin1String(c.stored)) << c.entered;
        EXPECT_EQ(m_site->Config()->ftpStartDir, QLatin1String(c.stored)) << c.entered;
    }
}

TEST_F(OptionsDialog, TheBrowseButtonNeedsServerPortUserAndPassword)
{
    TPelagorFrm dialog(nullptr, *m_site);
    dialog.OFftpServer->setText(QStringLiteral("files.shop.test"));
    dialog.OFftpPort->setText(QStringLiteral("21"));
    dialog.OFftpUser->setText(QStringLiteral("anonymous"));
    // The first three fields are filled, so the password alone decides the button's state here.
    dialog.OFftpPassw->clear();
    EXPECT_FALSE(dialog.btnFTPbrowser->isEnabled());
    dialog.OFftpPassw->setText(QStringLiteral("me@home"));
    // The state follows the text at once; no events are processed in between.
    EXPECT_TRUE(dialog.btnFTPbrowser->isEnabled());
    // Emptying a field switches the button off again, not just the first time round.
    dialog.OFftpPort->clear();
    EXPECT_FALSE(dialog.btnFTPbrowser->isEnabled());
}

TEST_F(OptionsDialog, TheOrphanChoiceShowsItsPage)
{
    TPelagorFrm dialog(nullptr, *m_site);
    EXPECT_TRUE(dialog.NotebookOrphan->isHidden());
    // click() acts as the user's press and emits clicked, which setChecked would not.
    dialog.OFrbLocal->click();
    EXPECT_FALSE(dialog.NotebookOrphan->isHidden());
    EXPECT_EQ(dialog.NotebookOrphan->currentWidget()->objectName(), QStringLiteral("local"));
    dialog.OFrbFTP->click();
    EXPECT_EQ(dialog.NotebookOrphan->currentWidget()->objectName(), QStringLiteral("ftp"));
    dialog.OFrbNotCheck->click();
    EXPECT_TRUE(dialog.NotebookOrphan->isHidden());
    // The pages were visited but the last choice counts, so 0 is stored.
    dialog.ApplyChanges();
    EXPECT_EQ(m_site->Config()->CheckOrphaned, 0);
}

TEST_F(OptionsDialog, APressBelowTheMasksAddsOneAndEditsIt)
{
    TPelagorFrm dialog(nullptr, *m_site);
    dialog.show();
    QListWidget *list = dialog.ExclOrphaned;
    // Selecting the tree node brings up the page with this list; without it the list is not
    // visible and the press below has nothing to land on.
    dialog.AuditSpecTree->setCurrentItem(
        dialog.AuditSpecTree->findItems(QStringLiteral("Orphans"), Qt::MatchExactly | Qt::MatchRecursive).value(0));
    ASSERT_TRUE(list->isVisible());
    // Five pixels above the bottom edge is free space, as the list has no masks yet.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(5, list->viewport()->height() - 5));
    EXPECT_EQ(list->count(), 1);
    // Its caption editor is open.
    auto *editor = list->viewport()->findChild<QLineEdit *>();
    // The new entry goes straight into editing, with no second click.
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isVisible());
    // Left blank, it is not stored.
    dialog.ApplyChanges();
    EXPECT_TRUE(m_site->Config()->ExclMissOrphaned.isEmpty());
}

TEST_F(OptionsDialog, EveryMaskShowsItsCaptionAfterEachEdit)
{
    TPelagorFrm dialog(nullptr, *m_site);
    dialog.show();
    // The list must be on the visible page, or its rows could not be drawn and checked.
    dialog.AuditSpecTree->setCurrentItem(
        dialog.AuditSpecTree->findItems(QStringLiteral("Exclusions"), Qt::MatchExactly | Qt::MatchRecursive).value(0));
    QListWidget *list = dialog.SiteExclude;
    ASSERT_TRUE(list->isVisible());
    list->setFocus();
    // The button's object name is the list's name plus the caption, such as "SiteExcludeAdd".
    const auto button = [&](const char *Caption) {
        return dialog.findChild<QPushButton *>(QStringLiteral("SiteExclude") + QLatin1String(Caption));
    };
    const struct
    {
        const char *edit;
        std::function<void()> run;
        // The whole list expected after the step. The steps run on the same dialog, so each one
        // starts from the result of the one before.
        QStringList after;
    } edits[] = {
        {"add",
         [&] {
             button("Add")->click();
             typeIntoEditor(list, QStringLiteral("*.pdf"));
         },
         {QStringLiteral("*#"), QStringLiteral("*#top"), QStringLiteral("*.pdf")}},
        {"change",
         [&] {
             // Edit works on the current row; row 0 is "*#" here.
             list->setCurrentRow(0);
             button("Edit")->click();
             typeIntoEditor(list, QStringLiteral("*#changed"));
         },
         {QStringLiteral("*#changed"), QStringLiteral("*#top"), QStringLiteral("*.pdf")}},
        {"delete",
         [&] {
             // Row 1 is "*#top" at this point, and the masks around it must keep their order.
             list->setCurrentRow(1);
             button("Delete")->click();
         },
         {QStringLiteral("*#changed"), QStringLiteral("*.pdf")}},
        {"add below the masks",
         [&] {
             // The two remaining masks sit at the top, so a press near the bottom hits no row and
             // adds a mask.
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(5, list->viewport()->height() - 5));
             typeIntoEditor(list, QStringLiteral("*/tmp/*"));
         },
         {QStringLiteral("*#changed"), QStringLiteral("*.pdf"), QStringLiteral("*/tmp/*")}},
    };
    for (const auto &e : edits) {
        e.run();
        // Stops at the first wrong list, as the later steps rely on it.
        ASSERT_EQ(items(list), e.after) << e.edit;
        // The edited mask is the selected one: it, too, is drawn legibly.
        for (int i = 0; i < list->count(); ++i)
            EXPECT_TRUE(captionLegible(list, list->item(i)))
                << e.edit << ": \"" << list->item(i)->text().toStdString() << "\" is not drawn"
                << (list->item(i)->isSelected() ? " (selected)" : "");
    }
    button("Clearall")->click();
    EXPECT_EQ(list->count(), 0);
}

// At the size they open with, the options dialog (every page of its tree,
// the orphan search's FTP and local pages too) and the FTP connection
// settings show every text whole: labels, buttons, the tree's node captions.
TEST_F(OptionsDialog, EveryTextShowsWholeAtTheFirstSize)
{
    const auto cutShort = [](QDialog &Dialog) {
        QStringList cut = zb::testing::textsCutShort(&Dialog);
        for (const QAbstractItemView *view : Dialog.findChildren<QAbstractItemView *>())
            if (view->isVisible())
                cut << zb::testing::cellsCutShort(view);
        return cut;
    };
    {
        TPelagorFrm dialog(nullptr, *m_site);
        dialog.show();
        QCoreApplication::processEvents();
        // Visits each node of the tree, nested ones included, since each selects a page to be
        // measured.
        for (QTreeWidgetItemIterator it(dialog.AuditSpecTree); *it; ++it) {
            dialog.AuditSpecTree->setCurrentItem(*it);
            const QString page = (*it)->text(0);
            const QList<QRadioButton *> orphans{dialog.OFrbNotCheck, dialog.OFrbFTP, dialog.OFrbLocal};
            // The orphan page is measured once per radio choice. For other pages the list holds a
            // single null, so the body still runs once, without a click.
            for (QRadioButton *choice : page == QLatin1String("Orphaned files") ? orphans : QList<QRadioButton *>{nullptr}) {
                if (choice)
                    choice->click();
                // Lets the layout and page change take effect before anything is measured.
                QCoreApplication::processEvents();
                zb::testing::saveScreenshot(&dialog, QStringLiteral("PelagorFrm-%1").arg(int(dialog.PageSiteCtl->currentIndex())));
                const QStringList cut = cutShort(dialog);
                // at the size the dialog is made with, not widened for a page
                EXPECT_EQ(dialog.size(), QSize(620, 425)) << page.toStdString();
                EXPECT_TRUE(cut.isEmpty()) << page.toStdString() << (choice ? " / " + choice->text().toStdString() : "")
                                           << ":\n" << cut.join(QLatin1Char('\n')).toStdString();
            }
        }
    }
    TfrmFTPoptions settings(nullptr, TFTPConnectionValues());
    // Default values leave the fields empty, so this measures the dialog's own labels and buttons.
    settings.show();
    QCoreApplication::processEvents();
    const QStringList cut = cutShort(settings);
    EXPECT_TRUE(cut.isEmpty()) << "FTP settings:\n" << cut.join(QLatin1Char('\n')).toStdString();
}

// The options dialog, the FTP folder browser and the FTP connection
// settings each have a Help button that shows the dialog's own topic and
// leaves the dialog open.
TEST_F(OptionsDialog, EachDialogsHelpShowsItsTopicAndTheDialogStays)
{
    QList<QPair<int, QWidget *>> asked;
    // Takes the place of the help viewer and notes who asked for which topic. It refers to the
    // local list, so it is usable only while that list exists.
    zb::platform::SetHelpContextHandler([&](int Context, QWidget *Asker) { asked.append({Context, Asker}); });
    const TFTPConnectionValues values;
    const struct
    {
        const char *what;
        // A factory instead of a ready dialog, so that only one of the three exists at a time.
        std::function<std::unique_ptr<QDialog>()> make;
        int context;
    } cases[] = {
        {"options", [&] { return std::make_unique<TPelagorFrm>(nullptr, *m_site); }, 5200},
        {"FTP browser", [&] { return std::make_unique<TfrmFTPdir>(nullptr, values); }, 5300},
        {"FTP settings", [&] { return std::make_unique<TfrmFTPoptions>(nullptr, values); }, 5350},
    };
    for (const auto &c : cases) {
        // Starts each case with an empty list, so the comparison below also counts the requests.
        asked.clear();
        std::unique_ptr<QDialog> dialog = c.make();
        EXPECT_EQ(dialog->property("HelpContext").toInt(), c.context) << c.what;
        auto *help = dialog->findChild<QPushButton *>(QStringLiteral("btnHelp"));
        ASSERT_TRUE(help) << c.what;
        EXPECT_EQ(help->text(), QStringLiteral("Help")) << c.what;
        // QDialog emits finished on accept, reject and done, so a count of 0 means that Help ended
        // the dialog in none of these ways.
        QSignalSpy ended(dialog.get(), &QDialog::finished);
        help->click();
        // One request exactly, carrying the dialog's own topic and the dialog itself as the asker.
        EXPECT_EQ(asked, (QList<QPair<int, QWidget *>>{{c.context, dialog.get()}})) << c.what;
        EXPECT_EQ(ended.count(), 0) << c.what;
    }
    // the host's router again
    zb::platform::SetHelpContextHandler([](int Context, QWidget *Parent) { zb::host::ShowHelpContext(Context, Parent); });
}

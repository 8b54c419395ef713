// The settings dialog: the standalone entry point GetConfig of the built
// module, loaded with dlopen as an outside caller loads it, and the dialog
// itself (time-out, password display, the hidden folder settings).

#include "tools/uploader/ui/Uploader.h"
#include "tools/uploader/ui/UploaderConfig.h"

#include "platform/registry/Registry.h"
#include "platform/ui/Dialogs.h"
#include "shared/zbcommon/ServerComponents.h"
#include "shared/zbcommon/forms/FormFrame.h"
#include "tests/components/ComponentsTestSupport.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <dlfcn.h>

using zb::platform::Registry;

namespace {

// Tests the settings dialog from two sides. One group calls GetConfig in the loaded library with a
// site record and checks its return code, the record and the registry; the other builds the dialog
// in process over a stub owner. The call blocks while the dialog is modal, so a timer-driven
// helper has to exist beforehand to edit and close it from inside that loop. The codes checked are
// 1 for saved, 0 for a stored profile used without a dialog, 2 for cancelled and -1 for a profile
// that cannot be read.
const QString kProjects = QStringLiteral("Software\\Zembra\\Projects");

// Answers the settings dialog once it shows: Fill edits it, then the button
// of that name is clicked.
class DialogDriver
{
public:
    // Polling starts at construction, so the driver must be made before the blocking call. Button
    // is kept as a pointer, not copied; the string literals passed here outlive the driver.
    DialogDriver(std::function<void(QDialog *)> Fill, const char *Button) : m_fill(std::move(Fill)), m_button(Button)
    {
        // The lambda holds this, and the connection ends with m_timer, which is destroyed before
        // the other members because it is declared last.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            // Ticks before the dialog is up find null here and just wait; a modal dialog of
            // another name is left alone.
            if (!dlg || dlg->objectName() != QLatin1String("frmUploaderConfig"))
                return;
            // A dialog still open after the click would be answered again on the next tick, so a
            // count of 1 also shows that the first click closed it.
            ++shown;
            caption = dlg->windowTitle();
            if (m_fill)
                m_fill(dlg);
            dlg->findChild<QPushButton *>(QLatin1String(m_button))->click();
        });
        m_timer.start(10);
    }
    int shown = 0;
    QString caption;

private:
    std::function<void(QDialog *)> m_fill;
    const char *m_button;
    QTimer m_timer;
};

void setText(QDialog *dlg, const char *name, const QString &text)
{
    dlg->findChild<QLineEdit *>(QLatin1String(name))->setText(text);
}

class GetConfigTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { zb::testing::registerModules({"Tavrin"}); }
    // Loads the library and picks a fresh site name per test. The counter is static and raised
    // first, giving gc1, gc2 and so on; a name used twice would find the earlier test's profile
    // and skip the dialog.
    void SetUp() override
    {
        const QByteArray path = zb::testing::builtFile(QStringLiteral("libUploader.so")).toLocal8Bit();
        // RTLD_NOW resolves undefined functions at load, so a missing one fails here with
        // dlerror's text instead of in the middle of a test.
        m_module = dlopen(path.constData(), RTLD_NOW);
        ASSERT_TRUE(m_module) << dlerror();
        // Looked up by its plain name, so the export needs C linkage.
        getConfig = reinterpret_cast<TGetConfig>(dlsym(m_module, "GetConfig"));
        ASSERT_TRUE(getConfig);
        m_site = QStringLiteral("gc%1").arg(++s_site);
    }
    // The hook set in a test captures that test's locals by reference, so it must not stay
    // installed for the next one.
    void TearDown() override { zb::platform::SetDialogHook(nullptr); }
    // The UTF-16 pointers are borrowed from m_site and address, which both live until the call
    // returns.
    std::int32_t call(TUploaderSiteRec &site, bool showAlways, const QString &address = QStringLiteral("http://www.demo.com/"))
    {
        return getConfig(0, &site, m_site.utf16() ? reinterpret_cast<const char16_t *>(m_site.utf16()) : nullptr,
                         u"second", reinterpret_cast<const char16_t *>(address.utf16()), showAlways);
    }
    // Reads the registry directly rather than through the module, so the tests see what was really
    // stored, for instance under Software\Zembra\Projects\gc1\Uploader\Profiles\default.
    zb::platform::RegKey profile() const
    {
        return Registry::currentUser().openKey(kProjects + QLatin1Char('\\') + m_site
                                               + QStringLiteral("\\Uploader\\Profiles\\default"));
    }

    static inline int s_site = 0;
    void *m_module = nullptr;
    TGetConfig getConfig = nullptr;
    QString m_site;
};

} // namespace

TEST_F(GetConfigTest, ANewSiteShowsTheDialogAndSaveStoresTheProfile)
{
    DialogDriver driver(
        [](QDialog *dlg) {
            // The defaults of a new profile fill the dialog.
            EXPECT_EQ(dlg->findChild<QLineEdit *>("edHost_Name")->text(), QStringLiteral("www.demo.com"));
            EXPECT_EQ(dlg->findChild<QLineEdit *>("edHost_Port")->text(), QStringLiteral("ftp"));
            EXPECT_TRUE(dlg->findChild<QCheckBox *>("cbPassiveMode")->isChecked());
            setText(dlg, "edUser_Name", QStringLiteral("joe"));
            setText(dlg, "edPassword", QStringLiteral("s3cret"));
            // Text that is no number: the record and the registry are both expected to hold 60
            // afterwards.
            setText(dlg, "edHost_TimeOut", QStringLiteral("abc"));
        },
        "btnOK");
    TUploaderSiteRec site;
    site.Host_Name = QStringLiteral("stale");
    // The flag is false, yet the dialog comes up because this site has no stored profile.
    EXPECT_EQ(call(site, false), 1);
    EXPECT_EQ(driver.shown, 1);
    EXPECT_EQ(driver.caption, QStringLiteral("Uploader :: Settings"));
    EXPECT_FALSE(site.First);
    EXPECT_EQ(site.Host_Name, QStringLiteral("www.demo.com"));
    EXPECT_EQ(site.User_Name, QStringLiteral("joe"));
    EXPECT_EQ(site.Host_TimeOut, 60);
    const auto key = profile();
    ASSERT_TRUE(key.isValid());
    // The fallback 9 differs from the expected 0, so a value that was not written fails the check.
    EXPECT_EQ(key.readDword(QStringLiteral("First"), 9), 0u);
    EXPECT_EQ(key.readString(QStringLiteral("Password")), QStringLiteral("s3cret"));
    EXPECT_EQ(key.readDword(QStringLiteral("Host_TimeOut")), 60u);
}

TEST_F(GetConfigTest, ASavedProfileAnswersAtOnceAndCancelLeavesTheTextsEmpty)
{
    {
        // The driver lives only in this block. The next call must return without a dialog, and a
        // driver still polling would hide a wrong one by answering it.
        DialogDriver save([](QDialog *dlg) { setText(dlg, "edUser_Name", QStringLiteral("ann")); }, "btnOK");
        TUploaderSiteRec site;
        ASSERT_EQ(call(site, false), 1);
    }
    // A new record, so "ann" below can have come only from the stored profile.
    TUploaderSiteRec site;
    EXPECT_EQ(call(site, false), 0);
    EXPECT_EQ(site.User_Name, QStringLiteral("ann"));
    EXPECT_FALSE(site.First);

    DialogDriver cancel([](QDialog *dlg) { setText(dlg, "edUser_Name", QStringLiteral("bob")); }, "btnCancel");
    site.User_Name = QStringLiteral("kept?");
    // The flag forces the dialog although a profile exists. Cancel then empties the record's
    // texts, "kept?" included, and leaves the stored "ann" untouched.
    EXPECT_EQ(call(site, true), 2);
    EXPECT_EQ(cancel.shown, 1);
    EXPECT_EQ(site.User_Name, QString());
    EXPECT_EQ(site.Host_Name, QString());
    EXPECT_EQ(profile().readString(QStringLiteral("User_Name")), QStringLiteral("ann"));
}

TEST_F(GetConfigTest, AProfileThatCannotBeReadIsToldAndAnswersMinusOne)
{
    // Stores First as a string where a number is read elsewhere, which is what makes the profile
    // unreadable.
    Registry::currentUser()
        .openKey(kProjects + QLatin1Char('\\') + m_site + QStringLiteral("\\Uploader\\Profiles\\default"), true)
        .writeString(QStringLiteral("First"), QStringLiteral("yes"));
    QStringList told;
    // Takes the place of the message box, which would otherwise wait for a user, and records its
    // text.
    zb::platform::SetDialogHook([&](const QString &msg, zb::platform::TMsgDlgType, int) {
        told << msg;
        return int(zb::platform::mrOk);
    });
    TUploaderSiteRec site;
    site.User_Name = QStringLiteral("x");
    // The failed read wins over the flag: no settings dialog is expected, and no driver is there
    // to answer one.
    EXPECT_EQ(call(site, true), -1);
    EXPECT_EQ(told, QStringList{QStringLiteral("Error on read profile !!!")});
    EXPECT_EQ(site.User_Name, QString());
}

namespace {

// Hands the dialog a reference to its own record, so what Apply stores can be read from site,
// while writes counts the requests to save it.
class OwnerStub : public TUploaderSettingsOwner
{
public:
    TUploaderSiteRec &SiteRecord() override { return site; }
    void WriteSiteRecord() override { ++writes; }
    TUploaderSiteRec site;
    int writes = 0;
};

} // namespace

TEST(UploaderConfigDialog, ApplyWritesThroughTheWindowAndTheHiddenFoldersShowOnCtrlShiftV)
{
    OwnerStub owner;
    TfrmUploaderConfig dlg(&owner, nullptr);
    int saved = 0;
    dlg.OnSaved = [&] { ++saved; };
    TUploaderSiteRec s;
    s.Host_Name = QStringLiteral("ftp.x.org");
    s.Password = QStringLiteral("pw");
    s.Host_TimeOut = 30;
    s.UserHome = false;
    s.First = true;
    dlg.LoadFrom(s);
    // Children of a window that is not shown report isVisible() as false, so the visibility checks
    // mean something only after this.
    dlg.show();
    EXPECT_EQ(dlg.edPassword->echoMode(), QLineEdit::Password);
    // The click switches the echo mode, and Apply later carries that choice into SeaPassword.
    dlg.btnSeaPassword->click();
    EXPECT_EQ(dlg.edPassword->echoMode(), QLineEdit::Normal);
    EXPECT_TRUE(dlg.rb_RootHome->isChecked());

    for (QWidget *w : std::initializer_list<QWidget *>{dlg.edHost_Dir, dlg.cb_FTPSave, dlg.rb_UserHome, dlg.gbLocalSettings})
        EXPECT_FALSE(w->isVisible());
    // Plain Ctrl+V is the paste shortcut and must not reveal the folders; only the added Shift
    // does.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
    // sendEvent delivers at once and does not take ownership, so an event on the stack works and
    // the result can be checked on the next line.
    QApplication::sendEvent(&dlg, &other);
    EXPECT_FALSE(dlg.edHost_Dir->isVisible());
    QKeyEvent key(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::sendEvent(&dlg, &key);
    for (QWidget *w : std::initializer_list<QWidget *>{dlg.edHost_Dir, dlg.cb_FTPSave, dlg.rb_UserHome, dlg.gbLocalSettings})
        EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(dlg.gbFTPSettings->height(), 115);
    // Always-hidden edits stay hidden.
    EXPECT_FALSE(dlg.ed_FTPShowMask->isVisible());

    dlg.edHost_TimeOut->setText(QStringLiteral(" 45 "));
    dlg.btnApply->click();
    EXPECT_EQ(owner.writes, 1);
    EXPECT_EQ(saved, 1);
    EXPECT_TRUE(dlg.isVisible());  // Apply keeps the dialog open
    EXPECT_EQ(owner.site.Host_Name, QStringLiteral("ftp.x.org"));
    EXPECT_EQ(owner.site.Host_TimeOut, 45);
    EXPECT_TRUE(owner.site.SeaPassword);
    EXPECT_FALSE(owner.site.First);
    struct Case { const char *typed; int stored; };
    // The fallback of 60 is for text that is not wholly a number: "12x" is not read as 12. Numbers
    // are stored as typed, -5 and 0 included, without a range check.
    for (const Case &c : {Case{"abc", 60}, Case{"", 60}, Case{"12x", 60}, Case{"-5", -5}, Case{"0", 0}}) {
        dlg.edHost_TimeOut->setText(QString::fromLatin1(c.typed));
        // A fresh record per case keeps the previous result from passing for this one.
        TUploaderSiteRec r;
        dlg.StoreTo(r);
        EXPECT_EQ(r.Host_TimeOut, c.stored) << c.typed;
    }
}

// The general settings box's frame: made for the dialog from the window's
// general settings link and loaded with the window's general profile, not
// shown. The box writes its frame as "default": a frame of another profile
// is not written, so Save never copies that profile over the default one;
// a frame of "default" is written back.
TEST(UploaderConfigDialog, TheGeneralSettingsFrameIsMadeAndNeverCopiesAProfileOverTheDefault)
{
    zb::testing::registerModules({"Tavrin", "Pendra"});
    TTavrinProvider provider;
    THostConfiguration agency, defaults;
    provider.ReadVistrelProfile(QStringLiteral("default"), defaults);
    defaults.HeaderText = QStringLiteral("Default header");
    provider.WriteVistrelProfile(QStringLiteral("default"), defaults);
    // The two profiles differ in the header alone, so the header read back tells which one was
    // written to "default".
    agency = defaults;
    agency.HeaderText = QStringLiteral("Agency header");
    provider.WriteVistrelProfile(QStringLiteral("agency"), agency);

    // Both rows expect the same text for different reasons: "agency" must not be written over it,
    // and "default" is written back unchanged.
    const struct
    {
        const char *profile;
        QString defaultAfterSave;
    } cases[] = {{"agency", QStringLiteral("Default header")}, {"default", QStringLiteral("Default header")}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.profile);
        TTavrinProvider windowProvider; // outlives the window's link, which chains its events
        QWidget window;
        auto *link = new zb::common::TGeneralSettingsLink(&window, &windowProvider);
        // The profile is loaded before the dialog is built, since the dialog makes its frame from
        // this link.
        link->Reload(QLatin1String(c.profile));
        OwnerStub owner;
        // The dialog is a stack object with window as its parent, so it must be declared after it:
        // it is then destroyed first and the parent does not delete it.
        TfrmUploaderConfig dlg(&owner, &window);
        QWidget *frame = dlg.GeneralFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->parentWidget(), &dlg);
        EXPECT_EQ(link->FrameProfile(), QLatin1String(c.profile));
        dlg.show();
        zb::testing::saveScreenshot(&dlg, QStringLiteral("uploader-settings"));
        EXPECT_FALSE(frame->isVisible());
        dlg.btnApply->click();
        EXPECT_EQ(owner.writes, 1);
        THostConfiguration after;
        provider.ReadVistrelProfile(QStringLiteral("default"), after);
        EXPECT_EQ(after.HeaderText, c.defaultAfterSave);
    }
}

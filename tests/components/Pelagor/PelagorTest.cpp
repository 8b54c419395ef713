// The audit configurator as the settings dialog and the audit use it:
// registered with zbregsvr, created through the object layer, its profiles
// kept in the registry store.
#include "shared/zbcommon/PelagorLib_TLB.h"
#include "shared/zbcommon/ServerComponents.h"
#include "shared/zbcommon/uOle.h"

#include "tests/components/ComponentsTestSupport.h"
#include "tests/shared/zbcommon/QtPrinters.h"

#include "platform/com/ComObject.h"
#include "platform/com/ComServer.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/RunningObjectTable.h"
#include "platform/core/CorePath.h"
#include "platform/registry/Registry.h"
#include "platform/text/StringList.h"

#include <gtest/gtest.h>

#include <QtGui/QFocusEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTreeWidgetItemIterator>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTreeWidget>

using namespace zb::com;
using zb::platform::Registry;
using zb::platform::RegType;

namespace {

// Each profile is a subkey named after it, while the name of the last one used is the value
// LastProfile on this key itself.
const QString kProfiles = QStringLiteral("Software\\Zembra\\Dezezev\\Profiles");

using Events = zb::testing::ChangeCounter<IPelagorEvents>;

// A record far from the defaults that the page can show as it is (the
// effective form and report flags agree with their ticks).
TAuditGenReg changedRecord()
{
    TAuditGenReg r;
    r.DeepPage = 7;
    r.SmallPage = 9;
    r.NewPage = 5;
    r.OldPage = 3;
    r.SlowPageSize = 120;
    r.SlowPageSpeed = 9;
    // The time is a fraction of a day: 1/86400 is one second, which the page shows as 00:00:01.
    r.SlowPageTime = 1.0 / 86400.0;
    r.RBScan = 2;
    r.ScanDeep = 33;
    r.ScanLinks = 5000;
    r.MaxLenTitle = 80;
    r.MaxLenDesc = 150;
    r.MaxLenKW = 300;
    r.LenTitleInChar = r.LenDescInChar = r.LenKWInChar = WordBool16True;
    r.StopSize = 500;
    // The frm flags are the effective ones and the ch_ flags on the next line are the ticks. They
    // must agree here, because a save from the page works out the effective flags from the ticks,
    // and the record would otherwise come back changed.
    r.frmPrompt = r.frmSave = r.frmClear = WordBool16True;
    r.ch_frmPrompt = r.ch_frmSave = r.ch_frmClear = WordBool16True;
    // ScriptAdvanced also decides which script list the page shows after a load: with it set, the
    // page "Adv".
    r.repShowAfterScan = r.ch_repShowAfterScan = r.repBuildAfterScan = r.ScriptAdvanced = WordBool16True;
    r.ShowDomains = r.frmRealInput = r.ScanCheckAlt = WordBool16True;
    r.ScriptSearchSimple = ".php,.asp";
    r.ScriptSearchAdv = "\"a b\",x";
    // Comma text with two entries, .html and c,d; the quotes keep the second comma inside its
    // entry.
    r.WebPagesExt = ".html,\"c,d\"";
    return r;
}

// Gives each test the configurator and an attached counting sink; the page is made only by the
// tests that need one, so that calls without a page can be tested too.
class Pelagor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zb::testing::registerModules({"Tavrin", "Pelagor"});
        ASSERT_EQ(CoCreateInstance(CLASS_Pelagor, pelagor), S_OK);
        events = makeObject<Events>();
        ASSERT_EQ(adviseSink(pelagor.get(), events.get(), &cookie), S_OK);
    }
    void TearDown() override
    {
        // A failed assertion in SetUp skips the test body, but TearDown still runs, and then there
        // may be no object to detach from.
        if (pelagor)
            unadviseSink<IPelagorEvents>(pelagor.get(), cookie);
        // Covers all profiles and the last profile name. Keys written below
        // Software\Zembra\Projects are outside it, and a test that makes them deletes them itself.
        Registry::currentUser().deleteKey("Software\\Zembra\\Dezezev");
    }

    // The page made in a host window, loaded with the last profile.
    QWidget *makePage()
    {
        QWidget *frame = nullptr;
        // Tests that check the values of controls call Load after this.
        EXPECT_EQ(pelagor->FrameFactory(&host, &frame), S_OK);
        EXPECT_TRUE(frame);
        return frame;
    }
    template<typename T>
    T *child(QWidget *page, const char *name)
    {
        return zb::testing::childOf<T>(page, name);
    }
    // Lets the tests name errors by their number. In the checks below, 3 is a profile or project
    // key that can't be opened, 2 a save without a page, and 1 a failed GetRecord or a load
    // without a page.
    static HRESULT code(int number) { return ErrorNumberToHResult(number); }

    ComPtr<IPelagor> pelagor;
    ComPtr<Events> events;
    ULONG cookie = 0;
    QWidget host;
};

TEST_F(Pelagor, IsOneRunningObjectWithItsRootsAndTemplateFolder)
{
    EXPECT_EQ(inprocServerPath(CLASS_Pelagor), zb::testing::builtFile("libPelagor.so"));
    ComPtr<IPelagor> running;
    ASSERT_EQ(GetActiveObject(CLASS_Pelagor, running), S_OK);
    EXPECT_EQ(running.get(), pelagor.get());
    EXPECT_TRUE(pelagor.as<IPluginConfigurator>());

    QString value;
    EXPECT_EQ(pelagor->Get_RegDezezev(&value), S_OK);
    EXPECT_EQ(value, "Software\\Zembra\\Dezezev");
    EXPECT_EQ(pelagor->Get_PathToRepTpl(&value), S_OK);
    EXPECT_EQ(value, zb::platform::corePath() + "/Dezezev/ReportTemplates");
    EXPECT_EQ(pelagor->Get_ProfileName(&value), S_OK);
    EXPECT_EQ(value, "default");
    EXPECT_EQ(pelagor->Get_ProfileDescription(&value), S_OK);
    EXPECT_EQ(value, "<default>");
    QString general, plugin;
    // Nothing is stored for this project, so the general, the plug-in and the project's own
    // profile all come back as "default".
    EXPECT_EQ(pelagor->GetProjectLastProfile("Software\\Zembra\\Projects\\1\\Dezezev", &general, &plugin, "1",
                                             &value),
              S_OK);
    EXPECT_EQ(QStringList({general, plugin, value}), QStringList({"default", "default", "default"}));
}

TEST_F(Pelagor, ANeverWrittenProfileReadsAsTheDefaults)
{
    TAuditGenReg r;
    ASSERT_EQ(pelagor->GetRecord(&r, "fresh"), S_OK);
    TAuditGenReg expected = AuditGenRegDefaults();
    // The name is not a stored value; the record takes it from the argument of the call.
    expected.Profile_Name = "fresh";
    EXPECT_TRUE(r == expected);
    EXPECT_EQ(r.ScriptSearchAdv, AuditDefaultScriptSearchAdv);
    // Multiplying by 86400 turns the fraction of a day into seconds, so the default is six
    // seconds.
    EXPECT_DOUBLE_EQ(r.SlowPageTime * 86400, 6.0);
    // Reading made the profile's empty key.
    EXPECT_TRUE(Registry::currentUser().keyExists(kProfiles + "\\fresh"));
    // The key stays empty: the defaults are supplied on reading and not written back, so a later
    // change of a default also reaches profiles that were only read.
    EXPECT_TRUE(Registry::currentUser().openKey(kProfiles + "\\fresh").valueNames().isEmpty());

    // The one regular expression of the default is one list entry.
    EXPECT_EQ(zb::platform::fromCommaText(r.ScriptSearchAdv), QStringList{AuditDefaultScriptSearchAdv});
}

TEST_F(Pelagor, RecordsRoundTripThroughTheirRegistryForm)
{
    const TAuditGenReg written = changedRecord();
    ASSERT_EQ(pelagor->Record2Registry("work", written), S_OK);
    const auto key = Registry::currentUser().openKey(kProfiles + "\\work");
    EXPECT_EQ(key.valueType("DeepPage"), RegType::Dword);
    EXPECT_EQ(key.valueType("ScanCaseInsens"), RegType::Dword);
    // WordBool16True in the record is stored as 1.
    EXPECT_EQ(key.readDword("LenKWInChar"), 1u);
    EXPECT_EQ(key.valueType("SlowPageTime"), RegType::Binary);
    // Eight bytes, the size of a double, so the time is kept in binary form and not rounded to a
    // text.
    EXPECT_EQ(key.readBinary("SlowPageTime").size(), 8);
    EXPECT_EQ(key.readString("WebPagesExt"), ".html,\"c,d\"");
    // Neither belongs among the values: the name is the key's own name, and the description is the
    // key's default value, set below.
    EXPECT_FALSE(key.valueExists("Profile_Name"));
    EXPECT_FALSE(key.valueExists("Profile_Description"));

    key.writeString(QString(), "Work profile"); // the description is the key's default value
    TAuditGenReg read;
    ASSERT_EQ(pelagor->Registry2Record("work", &read), S_OK);
    TAuditGenReg expected = written;
    expected.Profile_Name = "work";
    expected.Profile_Description = "Work profile";
    EXPECT_TRUE(read == expected);

    // The 8-bit fields take the low byte of what is stored.
    key.writeDword("DeepPage", 0x1FF);
    // 0x1FF has the low byte 0xFF, which is -1 as a signed 8-bit number. The call still succeeds,
    // so a stored number that is too large is cut and not reported.
    ASSERT_EQ(pelagor->Registry2Record("work", &read), S_OK);
    EXPECT_EQ(read.DeepPage, -1);
}

TEST_F(Pelagor, ProfilesAddedThroughTheProviderShowTheirDescription)
{
    TTavrinProvider provider;
    // The returned name, not the description, is what the other calls expect as the profile.
    const QString name = provider.AddProfile("Software\\Zembra\\Dezezev", "Quick scan");
    TAuditGenReg r;
    ASSERT_EQ(pelagor->GetRecord(&r, name), S_OK);
    EXPECT_EQ(r.Profile_Description, "Quick scan");
}

// Mended: an unopenable profile key is an error, never an all-zero record
// reported as success, and nothing is written for it.
TEST_F(Pelagor, AProfileKeyThatCannotBeOpenedIsAnError)
{
    // A backslash would lead into a nested key, a tab is a control character, and the last name is
    // only blanks.
    for (const QString &bad : {QString("a\\b"), QString("tab\there"), QString("   ")}) {
        SCOPED_TRACE(bad.toStdString());
        TAuditGenReg r = changedRecord();
        EXPECT_EQ(pelagor->Registry2Record(bad, &r), code(3));
        // Taken before the next call, which fails as well and leaves its own message.
        auto info = takeErrorInfo();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->description, QString("Registry key \"%1\\%2\" not found").arg(kProfiles, bad));

        // The same failure has another number and a more general text here than in
        // Registry2Record, so callers of the two must not compare against one code.
        EXPECT_EQ(pelagor->GetRecord(&r, bad), code(1));
        info = takeErrorInfo();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->description, "Configuration read error");
        // After a failed GetRecord the record equals a newly constructed one, which is not the
        // same as the defaults of a fresh profile.
        EXPECT_TRUE(r == TAuditGenReg());

        EXPECT_EQ(pelagor->Record2Registry(bad, changedRecord()), code(3));
    }
    // The name a\b must not have made a key "a" on the way to "b".
    EXPECT_FALSE(Registry::currentUser().keyExists(kProfiles + "\\a"));
}

TEST_F(Pelagor, AValueOfAnotherTypeFailsTheRead)
{
    // A string where a number belongs. A missing value gives its default, but a value of the wrong
    // type fails the whole read.
    Registry::currentUser().openKey(kProfiles + "\\odd", true).writeString("ScanDeep", "ten");
    TAuditGenReg r;
    EXPECT_EQ(pelagor->GetRecord(&r, "odd"), code(1));
    EXPECT_TRUE(r == TAuditGenReg());
}

TEST_F(Pelagor, LastProfileGlobalAndPerProject)
{
    QString value;
    ASSERT_EQ(pelagor->Get_LastProfile(&value), S_OK);
    EXPECT_EQ(value, "default");
    ASSERT_EQ(pelagor->Set_LastProfile("deep"), S_OK);
    ASSERT_EQ(pelagor->Get_LastProfile(&value), S_OK);
    EXPECT_EQ(value, "deep");
    ASSERT_EQ(pelagor->Set_LastProfile(QString()), S_OK);
    // Read straight from the registry to show that the empty name is replaced when it is written
    // and not only when it is read back.
    EXPECT_EQ(Registry::currentUser().openKey(kProfiles).readString("LastProfile"), "default");

    const QString project = "Software\\Zembra\\Projects\\42\\Dezezev";
    ASSERT_EQ(pelagor->SetProjectLastProfile(project, {}, {}, "quick"), S_OK);
    const auto profiles = Registry::currentUser().openKey(project + "\\Profiles");
    EXPECT_EQ(profiles.readString("LastProfile"), "quick");
    EXPECT_FALSE(profiles.keyExists("quick")); // no general or plug-in profile: nothing more

    // The empty profile name becomes "default", and that is also the subkey which takes the
    // general profile. The plug-in profile is empty, so no value is written for it.
    ASSERT_EQ(pelagor->SetProjectLastProfile(project, "office", {}, QString()), S_OK);
    EXPECT_EQ(profiles.readString("LastProfile"), "default");
    EXPECT_EQ(profiles.openKey("default").readString("profile.general"), "office");
    EXPECT_FALSE(profiles.openKey("default").valueExists("profile.plugin"));

    // A project key that names no key writes nothing at the top of the root.
    EXPECT_EQ(pelagor->SetProjectLastProfile(QString(), "g", "p", "v"), code(3));
    EXPECT_FALSE(Registry::currentUser().keyExists("Profiles"));
    // This key is outside the one TearDown deletes.
    Registry::currentUser().deleteKey("Software\\Zembra\\Projects\\42");
}

TEST_F(Pelagor, PageCallsNeedTheFrame)
{
    EXPECT_EQ(pelagor->Load(QString()), code(1));
    EXPECT_EQ(takeErrorInfo()->description, "Frame not created");
    EXPECT_EQ(pelagor->Save(), code(2));
    EXPECT_EQ(takeErrorInfo()->description, "Frame not created");
    // SaveTo fails too, and its change notice goes out all the same.
    EXPECT_EQ(events->changes, 0);
    // Unlike the plain Save above, which failed without a notice, SaveTo raises one even when
    // nothing was saved.
    EXPECT_EQ(pelagor->SaveTo("x"), code(2));
    EXPECT_EQ(events->changes, 1);
    EXPECT_EQ(pelagor->ProfileChangeNotify("a", "b"), S_OK);
}

TEST_F(Pelagor, ThePageLoadsTheLastProfileAndSavesWithAChangeNotice)
{
    // Writes the profile without a page, so the load below can only get its values from the
    // registry.
    ASSERT_EQ(pelagor->Record2Registry("deep", changedRecord()), S_OK);
    ASSERT_EQ(pelagor->Set_LastProfile("deep"), S_OK);
    QWidget *page = makePage();
    // An empty name means the last profile, here "deep".
    ASSERT_EQ(pelagor->Load(QString()), S_OK);
    EXPECT_EQ(child<QSpinBox>(page, "ScanLinks")->value(), 5000);
    EXPECT_EQ(child<QComboBox>(page, "SlowPageSpeed")->currentText(), "8M (ADSL)");
    EXPECT_EQ(child<QLineEdit>(page, "SlowPageTime")->text(), "00:00:01");
    EXPECT_EQ(child<QListWidget>(page, "lvWebPagesExt")->count(), 2);
    // The comma inside the entry survives: the stored text .html,"c,d" gives two rows and not
    // three.
    EXPECT_EQ(child<QListWidget>(page, "lvWebPagesExt")->item(1)->text(), "c,d");
    EXPECT_EQ(child<QStackedWidget>(page, "nbScript")->currentWidget()->objectName(), "Adv");

    child<QSpinBox>(page, "ScanDeep")->setValue(12);
    ASSERT_EQ(pelagor->SaveTo("deep"), S_OK);
    EXPECT_EQ(events->changes, 1);
    TAuditGenReg r;
    ASSERT_EQ(pelagor->GetRecord(&r, "deep"), S_OK);
    TAuditGenReg expected = changedRecord();
    expected.ScanDeep = 12;
    expected.Profile_Name = "deep";
    // Comparing the whole record shows that a trip through the page changes nothing but the one
    // edited value. A new field that the page doesn't carry both ways would fail here.
    EXPECT_TRUE(r == expected);
}

// Mended: saving with an empty name writes the profile "default", never
// values into the Profiles key itself.
TEST_F(Pelagor, SavingWithAnEmptyNameWritesTheDefaultProfile)
{
    makePage();
    ASSERT_EQ(pelagor->Load("default"), S_OK);
    ASSERT_EQ(pelagor->SaveTo(QString()), S_OK);
    const auto profiles = Registry::currentUser().openKey(kProfiles);
    // LastProfile is the only value on the Profiles key itself; settings written there would
    // belong to no profile.
    EXPECT_EQ(profiles.valueNames(), QStringList{"LastProfile"});
    EXPECT_EQ(profiles.readString("LastProfile"), "default");
    EXPECT_EQ(profiles.openKey("default").readDword("DeepPage"), 4u);
    ASSERT_EQ(pelagor->Save(), S_OK);
    // With a page present the plain Save raises a notice too, the second after the one from
    // SaveTo.
    EXPECT_EQ(events->changes, 2);
}

TEST_F(Pelagor, PageRules)
{
    QWidget *page = makePage();
    ASSERT_EQ(pelagor->Load("default"), S_OK);

    // The slow page: size / speed, whole seconds, and the size in bytes.
    child<QComboBox>(page, "SlowPageSpeed")->setCurrentText("64K");
    // 80 Kb are 80 * 1024 * 8 = 655360 bits, which at 64K takes about 10 seconds.
    child<QSpinBox>(page, "SlowPageSize")->setValue(80);
    EXPECT_EQ(child<QLineEdit>(page, "SlowPageTime")->text(), "00:00:10");
    child<QComboBox>(page, "SlowPageSpeed")->setCurrentText("56K");
    // 50 Kb are 409600 bits, a little over 7 seconds at 56K, and the fraction is dropped. In bytes
    // it is 50 * 1024 = 51200, as the label shows.
    child<QSpinBox>(page, "SlowPageSize")->setValue(50);
    EXPECT_EQ(child<QLineEdit>(page, "SlowPageTime")->text(), "00:00:07");
    EXPECT_EQ(child<QLabel>(page, "lbSlowPageBytes")->text(), "Kb (51200 bytes)");

    // Forms: clearing "save" disables "clear" and "use saved"; the record
    // then has their effective flags off while the ticks stay.
    auto *save = child<QCheckBox>(page, "cbxFormsSave");
    auto *clear = child<QCheckBox>(page, "cbxFormsClear");
    auto *useExist = child<QCheckBox>(page, "cbxFormsUseExist");
    // "Clear" and "use saved" exclude each other: ticking the first disables the second until it
    // is unticked again.
    clear->setChecked(true);
    EXPECT_FALSE(useExist->isEnabled());
    clear->setChecked(false);
    EXPECT_TRUE(useExist->isEnabled());
    clear->setChecked(true);
    // Setting a tick from code works on a disabled box, so both ticks are on when "save" is
    // cleared.
    useExist->setChecked(true);
    save->setChecked(false);
    EXPECT_FALSE(clear->isEnabled());
    EXPECT_FALSE(useExist->isEnabled());
    ASSERT_EQ(pelagor->SaveTo("forms"), S_OK);
    TAuditGenReg r;
    ASSERT_EQ(pelagor->GetRecord(&r, "forms"), S_OK);
    // The effective flags are 0 because "save" is off, while the ticks checked below keep the
    // user's choice for when it is turned on again.
    EXPECT_EQ(r.frmClear, 0);
    EXPECT_EQ(r.frmUseExist, 0);
    EXPECT_EQ(r.ch_frmClear, WordBool16True);
    EXPECT_EQ(r.ch_frmUseExist, WordBool16True);

    // Reports: "show" counts only while "build" is ticked.
    auto *build = child<QCheckBox>(page, "cbRepBuildAfterScan");
    auto *show = child<QCheckBox>(page, "cbRepShowAfterScan");
    show->setChecked(true);
    // Only disables "show"; a disabled box keeps its tick.
    build->setChecked(false);
    EXPECT_FALSE(show->isEnabled());
    build->setChecked(true);
    EXPECT_TRUE(show->isEnabled());

    // Stop size follows its box; entering a limit picks its extent.
    auto *stop = child<QCheckBox>(page, "StopNeed");
    stop->setChecked(false);
    EXPECT_FALSE(child<QSpinBox>(page, "StopSize")->isEnabled());
    // The event is made by hand and delivered directly, because real focus needs a shown and
    // active window. sendEvent returns after the event is handled, so the choice can be checked at
    // once.
    QFocusEvent focusIn(QEvent::FocusIn);
    QApplication::sendEvent(child<QSpinBox>(page, "ScanLinks"), &focusIn);
    EXPECT_TRUE(child<QWidget>(page, "rbScanLinks")->property("checked").toBool());

    // The tree shows the page of the node's absolute index.
    auto *tree = child<QTreeWidget>(page, "PelagorTree");
    // Pages are matched to nodes by position, so a node added to the tree or moved in it needs the
    // same change in the order of the pages.
    tree->setCurrentItem(tree->topLevelItem(1)->child(1));
    EXPECT_EQ(child<QStackedWidget>(page, "PageCtl")->currentWidget()->objectName(), "8Reports");
}

TEST_F(Pelagor, ListEntriesWithCommasAndBlanksSurviveAsOneEntry)
{
    QWidget *page = makePage();
    ASSERT_EQ(pelagor->Load("default"), S_OK);
    auto *web = child<QListWidget>(page, "lvWebPagesExt");
    child<QPushButton>(page, "btnWebClear")->click();
    EXPECT_EQ(web->count(), 0);
    // Each entry tests one danger of comma text: a blank, a comma, nothing but blanks, and quotes.
    // The entry of blanks is the one that doesn't come back.
    for (const char *entry : {"a b", "c,d", "  ", "\"q\""})
        web->addItem(entry);
    ASSERT_EQ(pelagor->SaveTo("lists"), S_OK);
    ASSERT_EQ(pelagor->Load("lists"), S_OK);
    QStringList entries;
    for (int i = 0; i < web->count(); ++i)
        entries << web->item(i)->text();
    EXPECT_EQ(entries, QStringList({"a b", "c,d", "\"q\""}));

    // "Default" refills the list the script buttons act on.
    auto *advanced = child<QCheckBox>(page, "cbScriptAdvanced");
    advanced->setChecked(true);
    auto *adv = child<QListWidget>(page, "lvScriptAdv");
    adv->clear();
    // With "advanced" ticked the button refills lvScriptAdv, which was just emptied; the default
    // is a single entry.
    child<QPushButton>(page, "btnScriptDefault")->click();
    ASSERT_EQ(adv->count(), 1);
    EXPECT_EQ(adv->item(0)->text(), AuditDefaultScriptSearchAdv);
    auto *sim = child<QListWidget>(page, "lvScriptSim");
    sim->setCurrentRow(0);
    // The row is made both current and selected, so the delete button has a chosen row to act on.
    sim->item(0)->setSelected(true);
    // Unticking "advanced" turns the script buttons to the simple list, so the deletion below
    // takes a row from that one.
    advanced->setChecked(false);
    const int before = sim->count();
    child<QPushButton>(page, "btnScriptDelete")->click();
    EXPECT_EQ(sim->count(), before - 1);
}

} // namespace

namespace {

// Mended: a read that fails fails the load and leaves the page as it was,
// instead of showing an empty record.
TEST_F(Pelagor, ALoadThatCannotReadLeavesThePageAsItWas)
{
    QWidget *page = makePage();
    ASSERT_EQ(pelagor->Load("default"), S_OK);
    // An edit that was not saved: 42 exists only on the page, so it can survive only if the failed
    // load touches nothing.
    child<QSpinBox>(page, "ScanDeep")->setValue(42);
    // The load passes on the code for a key that can't be opened, not the general code 1 that
    // GetRecord gives.
    EXPECT_EQ(pelagor->Load("a\\b"), code(3));
    EXPECT_EQ(child<QSpinBox>(page, "ScanDeep")->value(), 42);
    // The default list of page extensions has 11 entries, and the failed load has not emptied it.
    EXPECT_EQ(child<QListWidget>(page, "lvWebPagesExt")->count(), 11);

    // The owner frees the page: the calls need a new one.
    delete page;
    // The configurator has to notice that its page was destroyed; it answers as if none had been
    // made and doesn't use the old pointer.
    EXPECT_EQ(pelagor->Save(), code(2));
    EXPECT_EQ(takeErrorInfo()->description, "Frame not created");
}

} // namespace

namespace {

TEST_F(Pelagor, TheAuditsClientComponentAttachesToTheRunningObjectAndHearsChanges)
{
    TPelagor client;
    int changes = 0;
    client.OnChange = [&](QObject *) { ++changes; };
    EXPECT_EQ(client.Get_RegDezezev(), "Software\\Zembra\\Dezezev");
    // The client shares the fixture's object and makes none of its own, which is why both
    // listeners hear the same save below.
    EXPECT_EQ(client.DefaultInterface(), pelagor.get());
    QWidget *frame = nullptr;
    client.FrameFactory(&host, frame);
    ASSERT_TRUE(frame);
    client.Load(QString());
    client.SaveTo("client");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(events->changes, 1);
    // SaveTo also makes the saved profile the last one.
    EXPECT_EQ(client.Get_LastProfile(), "client");
    TAuditGenReg r;
    client.GetRecord(r, "client");
    EXPECT_EQ(r.Profile_Name, "client");
    // 10 is the default, as the page was loaded from a profile that was never written.
    EXPECT_EQ(r.ScanDeep, 10);
    // The client component reports a failure by throwing ComError, where the interface itself
    // returns the code. Reaching the line after the call means that nothing was thrown.
    try {
        client.Registry2Record("a\\b", r);
        ADD_FAILURE() << "an unopenable key was read";
    } catch (const ComError &e) {
        EXPECT_EQ(e.code(), code(3));
    }
    // The handler refers to the local counter, which is destroyed before the client, so the
    // connection ends while the counter still exists.
    client.Disconnect();
}

} // namespace

namespace {

// The page within the settings dialog at its least size: every page of the
// rules fits the width without a horizontal scroll bar.
TEST_F(Pelagor, EveryRulesPageFitsTheSettingsDialogsWidth)
{
    QWidget *page = makePage();
    // The page is itself a scroll area, so its inner widget and its viewport can be compared
    // below.
    auto *box = qobject_cast<QScrollArea *>(page);
    ASSERT_TRUE(box);
    host.resize(590, 420);
    page->setGeometry(0, 0, 590, 420);
    // Needed for the scroll bar check: isVisible is false for everything in a window that isn't
    // shown, and the check would then pass whatever the width.
    host.show();
    auto *tree = child<QTreeWidget>(page, "PelagorTree");
    auto *pages = child<QStackedWidget>(page, "PageCtl");
    // The iterator visits the child nodes as well as the top ones, so a page added to the tree is
    // covered without a change here.
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        tree->setCurrentItem(*it);
        // Lets the layout settle for the newly chosen page before it is measured.
        QCoreApplication::processEvents();
        // Compared as numbers too, so that a failure tells by how much the page is too wide.
        EXPECT_LE(box->widget()->minimumSizeHint().width(), box->viewport()->width())
            << qPrintable((*it)->text(0)) << " " << qPrintable(pages->currentWidget()->objectName());
        EXPECT_FALSE(box->horizontalScrollBar()->isVisible()) << qPrintable((*it)->text(0));
    }
    host.hide();
}

} // namespace

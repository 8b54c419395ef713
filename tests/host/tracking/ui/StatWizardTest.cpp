// The wizard's pages, activation, Apply and finish text, with the data
// centre's side played by a recorder that updates the site's row.
#include "host/tracking/ui/uStatWizard.h"

#include "host/datas/HostServices.h"
#include "host/ui/controls/TWizardNotebook.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

using namespace zb::host;

namespace {

// Takes the place of the data centre. The commands go into "sent" as text, and their effect shows
// in two places: the site row, which the wizard reads back through its second callback, and the
// wizard's change flags.
struct DataCentreSide
{
    TStatSite site;
    QStringList sent;
    // Points into the wizard's own ChangeFlags and owns nothing. It is null until the Wizard
    // constructor sets it, so a command sent before that is recorded but sets no bit.
    int *flags = nullptr;
    // A command that begins with "active_stat" switches the site on and sets scActiveStat.
    // Anything else counts as saved pages, so a new kind of command would need its own branch
    // here.
    void communicate(const QString &command, const QString &options)
    {
        sent.append(command + QLatin1Char(' ') + options);
        if (command.startsWith(QLatin1String("active_stat"))) {
            site.StatActive = 1;
            if (flags)
                *flags |= scActiveStat;
        } else if (flags) {
            *flags |= scSavePages;
        }
    }
};

// These values come back in the expected texts: the id and the time zone in the activation
// command, the cipher key in the encoded password, the folder and the address in the upload hint.
TfrmStatWizard::TSetup setup(bool guest = false)
{
    TfrmStatWizard::TSetup s;
    s.SiteID = QStringLiteral("7");
    s.SiteURL = QStringLiteral("http://www.example.com/");
    s.Guest = guest;
    s.TimeZoneBias = -60;
    s.TimeZoneName = QStringLiteral("CET");
    s.CipherKey = QStringLiteral("k3y");
    s.HomeFolder = QStringLiteral("/home/u/site");
    return s;
}

// Ties the window to the recorder. The callbacks capture "this", so the struct must stay where it
// was built. "dc" is declared before "w", so the window is destroyed first and its callbacks have
// a recorder to reach until then.
struct Wizard
{
    DataCentreSide dc;
    std::unique_ptr<TfrmStatWizard> w;
    explicit Wizard(TStatSite site, bool guest = false, QString master = {})
    {
        // Set before the window is made, so that the site callback has the right row however early
        // it is asked.
        dc.site = site;
        auto s = setup(guest);
        s.CurrentMaster = master;
        w = std::make_unique<TfrmStatWizard>(
            s, [this](const QString &c, const QString &o) { dc.communicate(c, o); },
            [this] { return std::optional<TStatSite>(dc.site); });
        // Possible only now, since the flags are a member of the window just built.
        dc.flags = &w->ChangeFlags;
        w->ShowError = [this](const QString &t) { errors.append(t); };
    }
    // Gives null when there is no child of that class and object name. Most callers use the result
    // unchecked, so renaming a control in the wizard crashes these tests rather than failing them.
    template <class T> T *child(const char *name) { return w->findChild<T *>(QLatin1String(name)); }
    QStringList errors;
};

TEST(StatWizard, AnInactiveSiteIsActivatedWhenLeavingPasswords)
{
    Wizard z(TStatSite{});
    EXPECT_EQ(z.w->windowTitle(), QStringLiteral("Vistrel Activation Wizard"));
    EXPECT_EQ(z.w->Header(), QStringLiteral("Set passwords to access Web analysis for this Site"));
    EXPECT_FALSE(z.child<QToolButton>("tab2")->isEnabled());

    // A blank master password: the message, and the wizard stays on Passwords.
    z.w->Next();
    EXPECT_EQ(z.errors, QStringList{QStringLiteral("The password field mustn't be blank.")});
    EXPECT_EQ(z.w->Pages()->PageIndex(), TfrmStatWizard::pgPass);
    // The refused step must not have reached the data centre.
    EXPECT_TRUE(z.dc.sent.isEmpty());

    z.child<QLineEdit>("edMaster")->setText(QStringLiteral("secret"));
    z.child<QCheckBox>("chShare")->setChecked(true);
    z.w->Next();
    ASSERT_EQ(z.dc.sent.size(), 1);
    // The master password is sent encoded with the key from setup(). The expected text calls
    // XorEncode itself, so this checks that the encoding is used and where it goes, not what it
    // yields.
    EXPECT_EQ(z.dc.sent[0], QStringLiteral("active_stat /POST &id_site=7&locked_stat=n&guest_password=&timezone=-60"
                                           "&tz_disp=CET&new_master=")
                                + XorEncode(QStringLiteral("secret"), QStringLiteral("k3y")));
    // The recorder has set StatActive in the row by now, and the wizard has read it back: it moves
    // on to the pages and enables their tab.
    EXPECT_EQ(z.w->Pages()->PageIndex(), TfrmStatWizard::pgPages);
    EXPECT_TRUE(z.w->Active());
    EXPECT_TRUE(z.child<QToolButton>("tab2")->isEnabled());
    EXPECT_EQ(z.child<QToolButton>("btnChange")->text(), QStringLiteral("Change"));
}

// The master password set on activation was stored: Apply right after it
// (nothing left to send) says the changes were applied, and only a second
// Apply with nothing new says nothing was changed.
TEST(StatWizard, ApplyAfterActivationSaysThePasswordsWereApplied)
{
    Wizard z(TStatSite{});
    z.child<QLineEdit>("edMaster")->setText(QStringLiteral("secret"));
    z.w->Next();
    ASSERT_TRUE(z.w->Active());
    ASSERT_EQ(z.dc.sent.size(), 1);

    // No second command goes out here, so the "applied" text has to come from what the activation
    // left behind in the wizard.
    z.w->Apply();
    EXPECT_EQ(z.dc.sent.size(), 1); // the settings went with the activation
    EXPECT_EQ(z.w->Pages()->PageIndex(), TfrmStatWizard::pgFinish);
    EXPECT_TRUE(z.w->FinishText().contains(QStringLiteral("Your changes have been applied."))) << z.w->FinishText().toStdString();
    EXPECT_FALSE(z.w->FinishText().contains(QStringLiteral("Nothing was changed.")));

    z.w->Apply();
    EXPECT_TRUE(z.w->FinishText().contains(QStringLiteral("Nothing was changed."))) << z.w->FinishText().toStdString();
}

// Next waits for the passwords, and the page says what it waits for.
TEST(StatWizard, NextSaysWhatItWaitsFor)
{
    Wizard z(TStatSite{});
    // The hint's isVisible() is true only when its window is shown too, so the test has to show
    // the wizard.
    z.w->show();
    auto *hint = z.child<QLabel>("lbPassHint");
    ASSERT_NE(hint, nullptr);
    // The steps run in order on the same controls, and the button and hint are read right after
    // the fields are set. Blanks alone do not count as a master password, and a guest password is
    // asked for only while "Use password" is ticked.
    struct Step
    {
        const char *master;
        bool usePass;
        const char *guest;
        bool next;
        const char *says; // empty: the hint is hidden
    } steps[] = {
        {"", false, "", false, "Type a master password to go on."},
        {"   ", false, "", false, "Type a master password to go on."},
        {"secret", false, "", true, ""},
        {"secret", true, "", false, "Type a guest password, or clear \"Use password\", to go on."},
        {"secret", true, "g", true, ""},
        {"", true, "g", false, "Type a master password to go on."},
    };
    z.child<QCheckBox>("chShare")->setChecked(true);
    for (const Step &s : steps) {
        z.child<QLineEdit>("edMaster")->setText(QLatin1String(s.master));
        z.child<QCheckBox>("chUsePass")->setChecked(s.usePass);
        z.child<QLineEdit>("edGuest")->setText(QLatin1String(s.guest));
        const QString at = QStringLiteral("master '%1' guest '%2'").arg(QLatin1String(s.master), QLatin1String(s.guest));
        EXPECT_EQ(z.child<QPushButton>("btnNext")->isEnabled(), s.next) << at.toStdString();
        // The first character of "says" is the end mark when the text is empty, so this compares
        // visibility with whether a hint is expected.
        EXPECT_EQ(hint->isVisible(), *s.says != 0) << at.toStdString();
        if (*s.says) {
            EXPECT_EQ(hint->text(), QLatin1String(s.says)) << at.toStdString();
        }
    }
}

// Three Applies on one wizard give the three finish texts in turn: nothing changed, a file to
// upload, changes applied. The expected counts of sent commands add up over the test.
TEST(StatWizard, AnActiveSiteSendsItsChangesAndTheFinishTextFollowsTheBits)
{
    // The last value is the site's address filter, with addresses written as one number: 10 *
    // 16777216 + 255 = 167772415 is 10.0.0.255.
    TStatSite site{1, false, QStringLiteral("gp"), QString(), QStringLiteral("167772415")};
    Wizard z(site, false, QStringLiteral("m1"));
    // Apply with no change at all: nothing sent, FINISH_NOTHING.
    z.w->Apply();
    EXPECT_TRUE(z.dc.sent.isEmpty());
    EXPECT_TRUE(z.w->FinishText().contains(QStringLiteral("Nothing was changed."))) << z.w->FinishText().toStdString();
    EXPECT_TRUE(z.w->FinishText().contains(QStringLiteral("press 'Previous'.")));

    // An exclusion and five changed pages.
    z.w->Pages()->setPageIndex(TfrmStatWizard::pgFilters);
    z.w->Singles.append(QStringLiteral("192.168.0.1"));
    // The rows have ids 101 to 105, an empty name and a path. With no name the path is sent in its
    // place: row 1 becomes "u,101,/p1.html,".
    z.w->PageRows = [] {
        QList<TStatPage> rows;
        for (int i = 1; i <= 5; ++i)
            rows.append({QString::number(100 + i), QString(), QString(), 0, QStringLiteral("/p%1.html").arg(i)});
        return rows;
    };
    // Different answers for the two stamps show at the end of the command that neither was put in
    // the other's place.
    z.w->SiteStamp = [](const QString &name) { return name == QLatin1String("StampPages") ? QStringLiteral("SP") : QStringLiteral("SG"); };
    // The rows come from a callback and not from an edit in the grid, so the bit an edit would
    // leave is set by hand.
    z.w->ChangeFlags |= scPages; // pages were enabled in this window
    z.w->Apply();
    // The settings go out first and the pages after them, as two commands.
    ASSERT_EQ(z.dc.sent.size(), 2);
    EXPECT_EQ(z.dc.sent[0], QStringLiteral("active_stat /POST &id_site=7&ip_filter=167772415,3232235521"));
    EXPECT_TRUE(z.dc.sent[1].startsWith(QStringLiteral("save_pages /POST &id_site=7&pg_1=u,101,/p1.html,&pg_2=")));
    EXPECT_TRUE(z.dc.sent[1].endsWith(QStringLiteral("&pg_5=u,105,/p5.html,&RECC=5&stamp_pages=SP&stamp_pgroups=SG")));
    // The file name is joined to the folder with a slash, while the site address already ends in
    // one and must not get a second.
    EXPECT_TRUE(z.w->FinishText().contains(QStringLiteral("upload it from /home/u/site/zembra.js to http://www.example.com/zembra.js")))
        << z.w->FinishText().toStdString();
    // Apply clears the bits once the text is made, so the next finish text speaks of its own
    // changes only.
    EXPECT_EQ(z.w->ChangeFlags, 0);

    // Settings sent, no page edited here: FINISH_OTHER.
    z.w->PageRows = nullptr;
    // With the page callback taken away only the settings differ, hence one more command and the
    // general text.
    z.w->Singles.append(QStringLiteral("5.6.7.8"));
    z.w->Apply();
    EXPECT_EQ(z.dc.sent.size(), 3);
    EXPECT_TRUE(z.w->FinishText().contains(QStringLiteral("Your changes have been applied."))) << z.w->FinishText().toStdString();
}

TEST(StatWizard, AGuestSeesNoPasswordsAndSendsNoSettings)
{
    TStatSite site{1, true, QString(), QString(), QString()};
    Wizard z(site, true);
    // The window is not shown here, so isVisible() would be false for any control. isVisibleTo()
    // tells whether the field would appear once the window did.
    EXPECT_FALSE(z.child<QLineEdit>("edMaster")->isVisibleTo(z.w.get()));
    EXPECT_FALSE(z.child<QCheckBox>("chShare")->isVisibleTo(z.w.get()));
    // A changed exclusion is a setting, so for a guest it must lead to no command.
    z.w->Singles.append(QStringLiteral("1.2.3.4"));
    z.w->Apply();
    EXPECT_TRUE(z.dc.sent.isEmpty());
    // Pages are still sent for a guest. This row has a name, so "Home" stands in the command where
    // an unnamed page has its path.
    z.w->PageRows = [] { return QList<TStatPage>{{"9", "Home", "", 2, "/index.html"}}; };
    z.w->Apply();
    ASSERT_EQ(z.dc.sent.size(), 1);
    EXPECT_TRUE(z.dc.sent[0].startsWith(QStringLiteral("save_pages /POST &id_site=7&pg_1=u,9,Home,&RECC=1")));
}

} // namespace

namespace {

// Follows an address from the stored number to the grid, the list and back to the number. A lone
// number becomes a row of the IP grid, and two joined by a dash become a row of the ranges grid,
// with the end of the range in column 1.
TEST(StatWizard, TheExclusionGridsAreTheListsTheSettingsAreBuiltFrom)
{
    TStatSite site{1, false, QString(), QString(), QStringLiteral("167772415,3232235521-3232235774")};
    Wizard z(site, false, QStringLiteral("m1"));
    QStringList asked;
    z.w->Ask = [&](const QString &t, TMsgDlgType, int) {
        asked << t;
        return int(mrOk);
    };
    z.w->Pages()->setPageIndex(TfrmStatWizard::pgFilters);
    QTableWidget *ips = z.w->IpGrid();
    ASSERT_EQ(ips->rowCount(), 1);
    EXPECT_EQ(ips->item(0, 0)->text(), QStringLiteral("10.0.0.255"));
    ASSERT_EQ(z.w->RangesGrid()->rowCount(), 1);
    EXPECT_EQ(z.w->RangesGrid()->item(0, 1)->text(), QStringLiteral("192.168.0.254"));

    // "Add new IP" appends one empty row and no second while it stays empty.
    z.w->acAddIPExecute();
    z.w->acAddIPExecute();
    ASSERT_EQ(ips->rowCount(), 2);
    // Changing the item's text is enough to update Singles, and the blanks around the address are
    // cut off on the way.
    ips->item(1, 0)->setText(QStringLiteral(" 1.2.3.4 "));
    EXPECT_EQ(z.w->Singles, QStringList({QStringLiteral("10.0.0.255"), QStringLiteral("1.2.3.4")}));

    // Delete asks, then the selected rows go; Apply sends what is left.
    ips->clearSelection();
    // The selection is cleared first so that row 0 alone is deleted, whatever adding a row left
    // selected.
    ips->selectRow(0);
    z.w->acDeleteIPExecute();
    EXPECT_EQ(asked, QStringList{QStringLiteral("Do you want to delete this address(es) ?")});
    EXPECT_EQ(z.w->Singles, QStringList{QStringLiteral("1.2.3.4")});
    z.w->Apply();
    ASSERT_EQ(z.dc.sent.size(), 1);
    EXPECT_EQ(z.dc.sent[0], QStringLiteral("active_stat /POST &id_site=7&ip_filter=16909060,3232235521-3232235774"));
}

} // namespace

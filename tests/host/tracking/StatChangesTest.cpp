// The wizard's option strings and its finish text choice.
#include "host/tracking/uStatChanges.h"

#include "host/datas/HostServices.h"

#include <gtest/gtest.h>

using namespace zb::host;

namespace {

// Checks the option texts built from the wizard's settings and page list, and the choice of finish
// text. activeSite() gives input whose entered values match the stored site, so a case edits a
// little of it and expects just the fields that follow. The guest password and the new master go
// through XorEncode with kKey; the tests call it themselves, so they pin where encoding is
// applied, not what it yields. A result without a value means there is nothing to send.
const QString kKey = QStringLiteral("k3y");

TStatSettingsInput activeSite()
{
    TStatSettingsInput in;
    in.SiteID = QStringLiteral("7");
    in.Site = TStatSite{1, false, QStringLiteral("gp"), QStringLiteral("Home"), QStringLiteral("167772415")};
    in.Share = true;
    in.UsePassword = true;
    in.GuestPassword = QStringLiteral("gp");
    in.CurrentMaster = QStringLiteral("m1");
    in.MasterEdit = QStringLiteral("m1");
    // Differs from the stored "Home" only in letter case, so the unedited input also shows that
    // this is not taken as a rename.
    in.MainPageName = QStringLiteral("home");
    in.IpFilter = QStringLiteral("167772415");
    in.CipherKey = kKey;
    return in;
}

TEST(StatChanges, ActivationSendsTheFullSettings)
{
    TStatSettingsInput in = activeSite();
    in.Site->StatActive = 0;
    in.Share = false;
    in.ChangePressed = true;
    in.MasterEdit = QStringLiteral("new master");
    in.TimeZoneBias = -60;
    in.TimeZoneName = QStringLiteral("CET");
    EXPECT_EQ(BuildSettingsChanges(in).value_or(QStringLiteral("<none>")),
              QStringLiteral("&id_site=7&locked_stat=y&guest_password=") + XorEncode(QStringLiteral("gp"), kKey)
                  + QStringLiteral("&timezone=-60&tz_disp=CET&new_master=")
                  + XorEncode(QStringLiteral("new master"), kKey));
}

TEST(StatChanges, AnActiveSiteSendsWhatChanged)
{
    // The sharing flag and the guest password travel as a pair: changing either one sends both.
    // Share stays true here, hence n; with sharing off the field is y.
    const QString gp = QStringLiteral("&locked_stat=n&guest_password=") + XorEncode(QStringLiteral("gp2"), kKey);
    struct Case
    {
        const char *what;
        std::function<void(TStatSettingsInput &)> edit;
        QString options; // empty: nothing to send
    } cases[] = {
        {"nothing changed (names compare without case)", [](TStatSettingsInput &) {}, {}},
        {"guest password", [](TStatSettingsInput &i) { i.GuestPassword = QStringLiteral("gp2"); }, "&id_site=7" + gp},
        {"sharing off", [](TStatSettingsInput &i) { i.Share = false; },
         "&id_site=7&locked_stat=y&guest_password=" + XorEncode(QStringLiteral("gp"), kKey)},
        {"main page", [](TStatSettingsInput &i) { i.MainPageName = QStringLiteral("Start page, 2"); },
         QStringLiteral("&id_site=7&main_page=Start%20page%2C%202")},
        {"blank main page", [](TStatSettingsInput &i) { i.MainPageName = QStringLiteral("  "); }, {}},
        {"exclusions", [](TStatSettingsInput &i) { i.IpFilter = QStringLiteral("1,2-3"); },
         QStringLiteral("&id_site=7&ip_filter=1,2-3")},
        {"master unchanged while Change pressed", [](TStatSettingsInput &i) { i.ChangePressed = true; }, {}},
        {"master changed",
         [](TStatSettingsInput &i) {
             i.ChangePressed = true;
             i.MasterEdit = QStringLiteral("m2");
         },
         "&id_site=7&new_master=" + XorEncode(QStringLiteral("m2"), kKey)},
        {"a guest sends nothing",
         [](TStatSettingsInput &i) {
             i.Guest = true;
             i.IpFilter = QStringLiteral("1");
         },
         {}},
        {"a site missing from the list sends nothing",
         [](TStatSettingsInput &i) {
             i.Site.reset();
             i.IpFilter = QStringLiteral("1");
         },
         {}},
    };
    for (const Case &c : cases) {
        TStatSettingsInput in = activeSite();
        c.edit(in);
        EXPECT_EQ(BuildSettingsChanges(in).value_or(QString()), c.options) << c.what;
    }
}

TEST(StatChanges, PageChanges)
{
    const QList<TStatPage> pages = {
        {"101", "", "", 0, "/index.html"},
        {"102", "Shop, new", "3,4", 2, "/shop.html"},
        {"103", "Same", "", 1, "/same.html"},
        {"104", "", "", 3, "/gone.html"},
        {"105", " ", "", 0, ""},
    };
    // Marks 0 and 2 give u, mark 3 gives d, and page 103 with mark 1 is skipped. Numbering runs
    // over the sent pages, so 104 becomes pg_3 and RECC is 4. Page 101 has no name and sends its
    // last field instead; the comma in "Shop, new" is escaped while the list 3,4 keeps its own.
    EXPECT_EQ(BuildPagesChanges(QStringLiteral("7"), pages).value_or(QString()),
              QStringLiteral("&id_site=7&pg_1=u,101,/index.html,&pg_2=u,102,Shop%2C%20new,3,4&pg_3=d,104,,"
                             "&pg_4=u,105,,&RECC=4"));
    EXPECT_FALSE(BuildPagesChanges(QStringLiteral("7"), {pages[2]}).has_value());
}

TEST(StatChanges, FinishTextByChangeBits)
{
    struct Case
    {
        // Bit 1 decides even beside bit 8: 1 | 8 still gives FINISH_MODIFIED.
        int bits;
        const char *name;
    } cases[] = {{0, "FINISH_NOTHING"}, {1, "FINISH_MODIFIED"}, {1 | 8, "FINISH_MODIFIED"},
                 {2, "FINISH_OTHER"},   {4, "FINISH_OTHER"},    {8, "FINISH_OTHER"}};
    for (const Case &c : cases)
        EXPECT_EQ(FinishResourceName(c.bits), QLatin1String(c.name)) << c.bits;
    // The folder comes without a closing slash and the URL with one, yet both results hold a
    // single slash before zembra.js.
    EXPECT_EQ(TemplateVariables(QStringLiteral("/home/u/site"), QStringLiteral("http://www.example.com/")),
              (QStringList{QStringLiteral("$HOME_DIR$=/home/u/site/zembra.js"),
                           QStringLiteral("$URL_EXTERNAL_JS$=http://www.example.com/zembra.js")}));
}

} // namespace

// The data centre's projects commands on the wire: change notices and their
// confirmation, stamps, refusals, decoded option values and the admin verbs.
#include "testing/datacentre/Admin.h"
#include "testing/datacentre/DataCentre.h"
#include "testing/datacentre/ProjectsStore.h"
#include "testing/datacentre/Store.h"
#include "tests/testing/datacentre/DataCentreSupport.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>

#include <httplib.h>

#include <gtest/gtest.h>

#include <zlib.h>

using namespace zb::testing;

// GoogleTest finds a PrintTo overload through the namespace of its argument, so this one has to
// sit in QString's namespace, which these macros open where Qt is built with one. Failed
// comparisons then show readable text, and the quotes make an empty string visible.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// Each test gets a data centre with one account, one folder and one site. A test plays two roles:
// send() speaks as the client over HTTP and carries the session from answer to request, while ps
// works directly on the same store, as a change made on the server would. Checks therefore compare
// what the wire says with what the store holds.
class ProjectsCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dc = startedDataCentre();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use dc
        // without checking it again.
        ASSERT_TRUE(dc);
        ps = std::make_unique<ProjectsStore>(dc->store());
        Account a;
        a.email = QStringLiteral("web@master.test");
        // The characters &, =, + and % all have a meaning in a query string, so the log-on
        // succeeds only if the value is escaped and decoded exactly once.
        a.password = QStringLiteral("p&ss=+%");
        a.cipherKey = QStringLiteral("k3y");
        account = dc->store().addAccount(a);
        folder = ps->addFolder(account, QStringLiteral("Sites"));
        Site s;
        s.accountId = account;
        s.folderId = folder;
        s.url = QStringLiteral("http://one.test/");
        s.description = QStringLiteral("One");
        s.statAction = 1;
        site = ps->addSite(s);
    }

    // The client's escape of an address: "%XX" stays (a value its sender
    // encoded), every other byte outside the URL characters is escaped.
    static QByteArray escapeQuery(const QByteArray &query)
    {
        QByteArray out;
        for (qsizetype i = 0; i < query.size(); ++i) {
            const char ch = query[i];
            // A "%" counts as an escape only with two hex digits behind it: "%26" is kept, while a
            // "%" at the end of the query becomes "%25". The uchar casts matter because isxdigit
            // and isalnum are undefined for negative char values, which UTF-8 bytes can be.
            const bool escape = ch == '%' && i + 2 < query.size() && isxdigit(uchar(query[i + 1]))
                && isxdigit(uchar(query[i + 2]));
            // For a kept escape only the "%" is copied here; its two digits follow as ordinary
            // alphanumerics. "+" is not in the list, so it leaves as "%2B" and cannot be read as a
            // space. The padding keeps two digits for small bytes, as in "%0A".
            if (escape || isalnum(uchar(ch)) || QByteArrayView("&=:,-._~!$()*;@/?").contains(ch))
                out += ch;
            else
                out += '%' + QByteArray::number(uchar(ch), 16).rightJustified(2, '0').toUpper();
        }
        return out;
    }

    // A command as the client sends it: GET with the whole query escaped
    // (values already percent-encoded by the caller keep their escapes), or
    // POST as it is; the commands that carry secrets over TLS.
    Answer send(const QString &command, const QString &option = {}, bool post = false)
    {
        // The cookie goes out even when session is empty, which is how a test speaks without a
        // session.
        httplib::Headers h{{"Cookie", "Tormel=" + session.toStdString()}};
        // Both values are filled in by one arg() call, so a percent escape inside option, such as
        // "%26", is not mistaken for a place marker. An option that starts with its own "&" merely
        // yields "&&".
        const QString fields = QStringLiteral("command=%1&client=soft&language=0409&%2").arg(command, option);
        const bool secure = QStringList{QStringLiteral("open"), QStringLiteral("check_master"), QStringLiteral("save_pass")}
                                .contains(command);
        std::unique_ptr<httplib::ClientImpl> c;
        // TLS and plain requests go to the same port, so the choice lies only in the client class.
        // SSLClient derives from ClientImpl, which lets one pointer serve both below.
        if (secure) {
            auto tls = std::make_unique<httplib::SSLClient>("127.0.0.1", dc->port());
            tls->enable_server_certificate_verification(false);
            c = std::move(tls);
        } else {
            c = std::make_unique<httplib::ClientImpl>("127.0.0.1", dc->port());
        }
        httplib::Result res = post ? c->Post("/service", h, fields.toStdString(), "application/x-www-form-urlencoded")
                                   : c->Get("/service?" + escapeQuery(fields.toUtf8()).toStdString(), h);
        // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // here and an empty Answer is returned for the caller's own checks to meet.
        EXPECT_TRUE(res);
        if (!res)
            return {};
        // An answer without this cookie leaves the session as it was. "Tormel=" is 7 characters
        // long, so "Tormel=ab12; Path=/" yields "ab12"; with no ";" the length is still huge and
        // substr takes the rest.
        const std::string cookie = res->get_header_value("Set-Cookie");
        if (cookie.rfind("Tormel=", 0) == 0)
            session = QByteArray::fromStdString(cookie.substr(7, cookie.find(';') - 7));
        return Answer::of(QByteArray::fromStdString(res->body));
    }

    // The password is the account's "p&ss=+%" already percent-encoded; escapeQuery would otherwise
    // leave its "&" and "=" as separators. The session cookie of the answer is kept by send() for
    // the commands that follow.
    Answer logOn() { return send(QStringLiteral("open"), QStringLiteral("&user=web%40master.test&password=p%26ss%3D%2B%25")); }

    static QString enc(const QString &v) { return QString::fromLatin1(QUrl::toPercentEncoding(v)); }

    std::unique_ptr<DataCentre> dc;
    // Built on dc's store, so it is declared after dc and destroyed before it.
    std::unique_ptr<ProjectsStore> ps;
    QByteArray session;
    qint64 account = 0, folder = 0, site = 0;
};

TEST_F(ProjectsCommandsTest, NoticesRideOnAnswersUntilConfirmed)
{
    // Everything made before the log-on is announced with it, once.
    Answer open = logOn();
    ASSERT_EQ(open.status(), 7);
    // An "n" entry announces something to fetch, a "d" entry something deleted; both kinds were
    // queued by SetUp before any client was connected.
    EXPECT_EQ(open[QStringLiteral("ServerMessage")],
              QStringLiteral("groups=n%1,sites=n%2").arg(folder).arg(site));
    EXPECT_EQ(open[QStringLiteral("cipher_key")], QStringLiteral("k3y"));
    // No confirm has been sent yet, so there is no checksum to report; after the confirms below
    // the same field is filled.
    EXPECT_EQ(open[QStringLiteral("groups_crc")], QString());
    // The notices are still unconfirmed, but they were announced in this session already and are
    // not repeated.
    EXPECT_EQ(send(QStringLiteral("groups")).status(), 0);

    // A change on the server rides on the next answer.
    const qint64 f2 = ps->addFolder(account, QStringLiteral("More"));
    ps->deleteFolder(account, folder); // with its site
    Answer g = send(QStringLiteral("groups"), QStringLiteral("&ids=n%1").arg(f2));
    EXPECT_EQ(g.status(), 7);
    // The deleted folder and site appear only as "d", although their "n" notices were never
    // confirmed: the later state replaces the earlier. Commas separate the kinds, so a kind with
    // several entries is put in quotes, and one with a single entry is not.
    EXPECT_EQ(g[QStringLiteral("ServerMessage")],
              QStringLiteral("\"groups=d%1,n%2\",sites=d%3").arg(folder).arg(f2).arg(site));
    EXPECT_EQ(g[QStringLiteral("RECC")], QStringLiteral("1"));
    EXPECT_EQ(g[QStringLiteral("gdescription_1")], QStringLiteral("More"));
    EXPECT_EQ(g[QStringLiteral("IDsConfirm")], QStringLiteral("n%1").arg(f2));

    // Confirming the groups with kinds still pending (qq) hears the sites again.
    Answer c = send(QStringLiteral("confirm"),
                    QStringLiteral("&data=groups&ids=n%1,d%2&crc=0badf00d&qq=1").arg(f2).arg(folder));
    EXPECT_EQ(c.status(), 7);
    EXPECT_EQ(c[QStringLiteral("ServerMessage")], QStringLiteral("sites=d%1").arg(site));
    // The checksum was sent in lower case and is kept in upper case.
    EXPECT_EQ(ps->listCrc(account, QStringLiteral("groups")), QStringLiteral("0BADF00D"));
    c = send(QStringLiteral("confirm"), QStringLiteral("&data=sites&ids=d%1&crc=12345678&qq=0").arg(site));
    EXPECT_EQ(c.status(), 0);
    // Announcing a notice does not remove it; the two confirms, which named each entry by its
    // letter and id, emptied the list.
    EXPECT_TRUE(ps->notices(account).isEmpty());

    // What was announced but never confirmed comes again with the next log-on,
    // beside the confirmed checksums.
    const qint64 f3 = ps->addFolder(account, QStringLiteral("Third"));
    EXPECT_EQ(send(QStringLiteral("groups"))[QStringLiteral("ServerMessage")], QStringLiteral("groups=n%1").arg(f3));
    // Silent for the rest of this session, but the notice stays stored, as the next log-on shows.
    EXPECT_EQ(send(QStringLiteral("groups")).status(), 0);
    open = logOn();
    EXPECT_EQ(open[QStringLiteral("ServerMessage")], QStringLiteral("groups=n%1").arg(f3));
    EXPECT_EQ(open[QStringLiteral("groups_crc")], QStringLiteral("0BADF00D"));
    EXPECT_EQ(open[QStringLiteral("sites_crc")], QStringLiteral("12345678"));
}

TEST_F(ProjectsCommandsTest, PageFetchesFollowTheStamps)
{
    Site other;
    other.accountId = account;
    other.folderId = folder;
    other.url = QStringLiteral("http://two.test/");
    other.description = QStringLiteral("Two");
    const qint64 site2 = ps->addSite(other);
    // Each change of a site's pages moves that site's stamp by one, so site stands at 2 after
    // these two calls and site2 at 1 after its own.
    ps->setPage(site, 5, QStringLiteral("Home page"), QStringLiteral("1,,3"));
    ps->setPage(site, 6, QString());
    ps->setPage(site2, 1, QStringLiteral("a,b+c%"));
    logOn();

    // No stamps: both sites whole, rows in the client's text order.
    const QString ids = QStringLiteral("n%1:5,n%2:1,n%1:6").arg(site).arg(site2);
    Answer a = send(QStringLiteral("pages"), QStringLiteral("ids=%1&RECC_stamp=2&&stamp_1=&stamp_2=").arg(ids), true);
    ASSERT_EQ(a.status(), 0) << a.body.constData();
    EXPECT_EQ(a[QStringLiteral("RECC_stamp")], QStringLiteral("2"));
    // An empty stamp means the client has nothing yet: the answer brings the current stamp, and
    // "yes" in the sync field marks the rows as the complete list.
    EXPECT_EQ(a[QStringLiteral("stamp_1")], stampText(site, 2));
    EXPECT_EQ(a[QStringLiteral("sync_%1").arg(site)], QStringLiteral("yes"));
    EXPECT_EQ(a[QStringLiteral("RECC")], QStringLiteral("3"));
    // The ids come back in the order they were asked for, while the rows are sorted: pages 5 and 6
    // of the first site stand together, though the request put the other site's page between them.
    EXPECT_EQ(a[QStringLiteral("IDsConfirm")], ids);
    // Commas separate the fields of a row, so the commas inside "1,,3" travel as colons, and those
    // inside a text field as "%2C".
    EXPECT_EQ(a[QStringLiteral("pg_1")], QStringLiteral("%1,5,Home%20page,1::3,0").arg(site));
    EXPECT_EQ(a[QStringLiteral("pg_2")], QStringLiteral("%1,6,,,0").arg(site)); // empty fields keep their places
    EXPECT_EQ(a[QStringLiteral("pg_3")], QStringLiteral("%1,1,a%2Cb%2Bc%25,,0").arg(site2));

    // A current stamp answers what changed after it only; a foreign or
    // future one answers the whole list again.
    ps->setPage(site, 6, QStringLiteral("Contacts"));
    // This was the only page of site2, so its complete list is now empty.
    ps->deletePage(site2, 1);
    // The first stamp is the one the client received above; the second belongs to the wrong site
    // on purpose.
    a = send(QStringLiteral("pages"),
             QStringLiteral("ids=n%1:6,n%2:9&RECC_stamp=2&&stamp_1=%3&stamp_2=%4")
                 .arg(site)
                 .arg(site2)
                 .arg(stampText(site, 2), stampText(site, 1)),
             true);
    EXPECT_EQ(a[QStringLiteral("stamp_1")], stampText(site, 3));
    EXPECT_EQ(a[QStringLiteral("sync_%1").arg(site)], QString());
    EXPECT_EQ(a[QStringLiteral("sync_%1").arg(site2)], QStringLiteral("yes"));
    // One row in all: page 5 has not changed since stamp 2, and the full list of site2 has no
    // pages left, even though page 9 was asked for.
    EXPECT_EQ(a[QStringLiteral("RECC")], QStringLiteral("1"));
    EXPECT_EQ(a[QStringLiteral("pg_1")], QStringLiteral("%1,6,Contacts,,0").arg(site));

    // A save answers the stamp the client had, so that its notice brings the
    // saved rows back; page-group names come escaped.
    a = send(QStringLiteral("save_pgroups"),
             QStringLiteral("id_site=%1&ids_1=1,,News%20%26%20views&RECC=1&stamp_pgroups=&stamp_pages=").arg(site),
             true);
    ASSERT_EQ(a.status(), 7) << a.body.constData();
    // The save sent empty stamps, which come back as stamp 0 and not as the stamp after the save.
    // Fetching with 0 below therefore includes the new group.
    EXPECT_EQ(a[QStringLiteral("stamp_1")], stampText(site, 0));
    EXPECT_TRUE(a[QStringLiteral("ServerMessage")].contains(QStringLiteral("pgroups=n%1:1").arg(site)));
    a = send(QStringLiteral("pgroups"),
             QStringLiteral("ids=n%1:1&RECC_stamp=1&&stamp_1=%2").arg(site).arg(stampText(site, 0)), true);
    EXPECT_EQ(a[QStringLiteral("name_1")], QStringLiteral("News%20%26%20views"));
    EXPECT_EQ(a[QStringLiteral("id_1")], QStringLiteral("1"));
}

TEST_F(ProjectsCommandsTest, ValuesArriveWholeAndChangesComeBackAsNotices)
{
    logOn();
    // enc() turns the name into "A%26B%3DC%2BD%25", which send() leaves alone, so the server has
    // to decode it exactly once to store the original text.
    Answer a = send(QStringLiteral("save_new_grp"), QStringLiteral("&gdescription=") + enc(QStringLiteral("A&B=C+D%")));
    ASSERT_EQ(a.status(), 7) << a.body.constData();
    const qint64 f2 = a[QStringLiteral("id_group")].toLongLong();
    EXPECT_EQ(ps->folder(account, f2)->description, QStringLiteral("A&B=C+D%"));
    EXPECT_EQ(a[QStringLiteral("ServerMessage")], QStringLiteral("groups=n%1").arg(f2));

    a = send(QStringLiteral("save_edit_res"), QStringLiteral("&id_group=%1&id_res=%2").arg(f2).arg(site));
    // An edit is announced with "n" as well, so the client fetches a changed site just like a new
    // one.
    EXPECT_EQ(a[QStringLiteral("ServerMessage")], QStringLiteral("sites=n%1").arg(site));
    EXPECT_EQ(ps->site(account, site)->folderId, f2);

    // Refusals: a folder with sites, another account's site, a blank name.
    struct Case
    {
        QString command, option;
        int status;
    } cases[] = {
        {QStringLiteral("save_edit_grp"), QStringLiteral("&gdescription=x&id_group=%1&delete=yes").arg(f2), 2014},
        {QStringLiteral("delete_res"), QStringLiteral("&id_res=999"), 2011},
        {QStringLiteral("save_new_grp"), QStringLiteral("&gdescription=%20"), 2013},
        {QStringLiteral("save_new_res"), QStringLiteral("&id_group=%1&site_url=&description=x").arg(f2), 2012},
        {QStringLiteral("nonsense"), QString(), 2001},
    };
    // The order of the test matters: the first refusal relies on the site having been moved into
    // f2 above, and the same delete command succeeds further down once the site is gone.
    for (const Case &c : cases) {
        const Answer r = send(c.command, c.option);
        EXPECT_EQ(r.status(), c.status) << qPrintable(c.command);
        EXPECT_FALSE(r[QStringLiteral("SessionMessage")].isEmpty());
    }
    EXPECT_EQ(send(QStringLiteral("delete_res"), QStringLiteral("&id_res=%1").arg(site))[QStringLiteral("ServerMessage")],
              QStringLiteral("sites=d%1").arg(site));
    EXPECT_EQ(send(QStringLiteral("save_edit_grp"), QStringLiteral("&gdescription=x&id_group=%1&delete=yes").arg(f2))
                  .status(),
              7);
    EXPECT_FALSE(ps->folder(account, f2));

    // Without a session every command but "forgot" meets a closed session.
    session.clear();
    // The empty cookie value is answered with status 6, whatever the account has pending.
    EXPECT_EQ(send(QStringLiteral("groups")).status(), 6);
    EXPECT_EQ(send(QStringLiteral("forgot"), QStringLiteral("&email=web%40master.test")).status(), 0);
    EXPECT_EQ(send(QStringLiteral("forgot"), QStringLiteral("&email=nobody%40master.test")).status(), 2002);
    // Only the request for the known address left an entry; the refused one added nothing.
    EXPECT_EQ(ps->mailLog(), QStringList{QStringLiteral("web@master.test password")});
}

TEST_F(ProjectsCommandsTest, MasterPasswordGuardsTheSiteUntilChecked)
{
    // Edits a copy and writes it back through the store, so the password is in force before the
    // client logs on.
    Site s = *ps->site(account, site);
    s.masterPassword = QStringLiteral("m&ster");
    ps->editSite(s);
    logOn();
    const QString reserve = QStringLiteral("id_site=%1&count=3&stamp_pages=&stamp_pgroups=").arg(site);
    EXPECT_EQ(send(QStringLiteral("pre_pages"), reserve).status(), 2102);
    EXPECT_EQ(send(QStringLiteral("check_master"), QStringLiteral("&id_res=%1&master=wrong").arg(site)).status(), 2100);
    // Each send() opens a new connection, so the unlocking has to outlast the one that carried the
    // password for the next command to pass.
    EXPECT_EQ(send(QStringLiteral("check_master"), QStringLiteral("&id_res=%1&master=m%26ster").arg(site)).status(), 0);
    Answer a = send(QStringLiteral("pre_pages"), reserve);
    EXPECT_EQ(a[QStringLiteral("first_id")], QStringLiteral("1"));
    EXPECT_EQ(a[QStringLiteral("last_id")], QStringLiteral("3"));
    a = send(QStringLiteral("pre_pages"), reserve);
    // No page was saved in between, yet the second request starts after the first range: 1 to 3
    // are taken once handed out, so two reservations cannot overlap.
    EXPECT_EQ(a[QStringLiteral("first_id")], QStringLiteral("4"));
    EXPECT_EQ(a[QStringLiteral("id_site_1")], QString::number(site));

    // The master password goes back XOR-hex encoded with the cipher key.
    a = send(QStringLiteral("active_stat"), QStringLiteral("&id_site=%1&main_page=index.html").arg(site), true);
    // The key repeats over the password, byte by byte: 6d^6b=06, 26^33=15, 73^79=0a, then from the
    // start of the key again 74^6b=1f, 65^33=56, 72^79=0b.
    EXPECT_EQ(a[QStringLiteral("master")], QStringLiteral("06150a1f560b")); // "m&ster" ^ "k3y"
    EXPECT_EQ(ps->site(account, site)->mainPage, QStringLiteral("index.html"));
}

TEST_F(ProjectsCommandsTest, ScriptsNewsAndAlertsTravelWithTheirIds)
{
    ps->setScript(QStringLiteral("get_script"), QStringLiteral("var a = 1;\nvar b = \"x=y\";\n"));
    ps->setSetting(QStringLiteral("script_name_mask"), QStringLiteral("zembra.js"));
    const qint64 news = ps->addNews(account, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)), QString(), QStringLiteral("Hello"));
    const qint64 alert = ps->addAlert(account, QStringLiteral("Look"));
    Answer open = logOn();
    // News and alerts are listed by bare id, without "n" or "d", and an alert's kind has an empty
    // name on the wire, hence the "=" straight after the comma.
    EXPECT_EQ(open[QStringLiteral("ServerMessage")],
              QStringLiteral("groups=n%1,sites=n%2,news=%3,get_script=1,=%4").arg(folder).arg(site).arg(news).arg(alert));

    Answer a = send(QStringLiteral("get_script"), QStringLiteral("&ids=1&FileVersion=7.0.0.1"));
    // The script was stored with "\n" and is sent with "\r\n", and the checksum covers the bytes
    // as sent.
    const QByteArray data = "var a = 1;\r\nvar b = \"x=y\";\r\n";
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()));
    // Cast to 32 bits because uLong can be wider, then padded to 8 digits: a checksum of 1f would
    // read "0000001F".
    EXPECT_EQ(a[QStringLiteral("Data_Crc")], QStringLiteral("%1").arg(quint32(crc), 8, 16, QLatin1Char('0')).toUpper());
    EXPECT_EQ(a[QStringLiteral("script_name_mask")], QStringLiteral("zembra.js"));
    EXPECT_TRUE(a.body.contains(QByteArray(QByteArray("---BEGIN_DATA---") + data + "---END_DATA---\r\n")));

    a = send(QStringLiteral("news"), QStringLiteral("&ids=%1").arg(news));
    EXPECT_EQ(a[QStringLiteral("RECC")], QStringLiteral("1"));
    EXPECT_EQ(a[QStringLiteral("message_1")], QStringLiteral("Hello"));
    EXPECT_EQ(a[QStringLiteral("post_date_1")], QStringLiteral("2024.05.06.07.08.09"));
    // Alerts are confirmed under the name "alert", although the notice itself came with an empty
    // name.
    send(QStringLiteral("confirm"), QStringLiteral("&data=news&ids=%1&qq=0").arg(news));
    send(QStringLiteral("confirm"), QStringLiteral("&data=alert&ids=%1&qq=0").arg(alert));
    QStringList left;
    for (const Notice &n : ps->notices(account))
        left << n.kind + QLatin1Char('=') + n.entry;
    // The script was fetched above but not confirmed, so its notice is still waiting: fetching
    // alone settles nothing.
    EXPECT_EQ(left, QStringList({QStringLiteral("groups=n%1").arg(folder), QStringLiteral("sites=n%1").arg(site),
                                 QStringLiteral("get_script=1")}));
}

TEST_F(ProjectsCommandsTest, ServesTheDefaultTrackingTemplatesWithTheirCrcs)
{
    logOn();
    for (const char *command : {"get_script", "get_script_ext"}) {
        const Answer a = send(QLatin1String(command), QStringLiteral("&FileVersion=7.0.0.1"));
        const qsizetype b = a.body.indexOf("---BEGIN_DATA---"), e = a.body.indexOf("---END_DATA---");
        ASSERT_TRUE(b >= 0 && e > b) << command;
        // 16 is the length of "---BEGIN_DATA---", so data is exactly what lies between the
        // markers, with no line break trimmed, as the checksum needs.
        const QByteArray data = a.body.mid(b + 16, e - b - 16);
        const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()));
        EXPECT_EQ(a[QStringLiteral("Data_Crc")], QStringLiteral("%1").arg(quint32(crc), 8, 16, QLatin1Char('0')).toUpper());
        if (QLatin1String(command) != QLatin1String("get_script"))
            continue;
        // The template starts with the begin marker and ends with the end
        // marker, and the patterns read its placeholders back.
        EXPECT_TRUE(data.startsWith("<!--ZEMBRA:BEGIN:{764EEF2E-BC11-45CF-8627-300CE1BA2219}"));
        EXPECT_TRUE(data.endsWith("ZEMBRA:END:{764EEF2E-BC11-45CF-8627-300CE1BA2219}-->"));
        // the shared script from the site's root: pages in sub-folders find it too
        EXPECT_TRUE(data.contains("src=\"/zembra.js\"")) << data.constData();
        // Puts numbers where the placeholders stood, as on a finished page, so that the patterns
        // have real ids to find.
        const QString filled = QString::fromUtf8(data).replace(QStringLiteral("$SITE_ID$"), QStringLiteral("7"))
                                   .replace(QStringLiteral("$PAGE_ID$"), QStringLiteral("41"));
        const std::pair<const char *, const char *> reads[] = {
            {"script_siteid_mask", "7"}, {"script_pageid_mask", "41"}, {"script_version_mask", "0310"},
            {"script_name_mask", "Vistrel"}};
        for (const auto &[mask, value] : reads) {
            // Each mask field holds a regular expression whose first group is the value. A pattern
            // that is invalid or does not match captures an empty string and fails the comparison.
            const QRegularExpression re(a[QLatin1String(mask)]);
            EXPECT_EQ(re.match(filled).captured(1), QLatin1String(value)) << mask;
        }
        EXPECT_TRUE(a[QStringLiteral("download_http")].contains(QStringLiteral("$SITE_ID$")));
    }
}

TEST(DataCentreAdmin, VerbsChangeTheStoreAndQueueNotices)
{
    Store store(QStringLiteral(":memory:"));
    ProjectsStore ps(store);
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.txt")), err = dir.filePath(QStringLiteral("err.txt"));
    // Runs one admin command and returns its exit code with its trimmed standard output. Trimming
    // matters because the printed ids are passed on as arguments to later commands. Each run
    // truncates both files, and they are closed before reading so that buffered output has reached
    // the disk.
    auto run = [&](const QStringList &args) {
        FILE *o = std::fopen(qPrintable(out), "w");
        FILE *e = std::fopen(qPrintable(err), "w");
        const int rc = runAdmin(store, args, o, e);
        std::fclose(o);
        std::fclose(e);
        QFile f(out);
        f.open(QIODevice::ReadOnly);
        return std::pair{rc, QString::fromUtf8(f.readAll()).trimmed()};
    };
    EXPECT_EQ(run({"add-account", "a@b.test", "pw"}).first, 0);
    const auto folder = run({"add-folder", "a@b.test", "Folder"});
    ASSERT_EQ(folder.first, 0);
    const auto site = run({"add-site", "a@b.test", folder.second, "http://x.test/", "X"});
    ASSERT_EQ(site.first, 0);
    EXPECT_EQ(run({"edit-site", "a@b.test", site.second, "description=Y", "stat_action=1"}).first, 0);
    // Page id 0 asks for a new page, and the id it was given is printed.
    EXPECT_EQ(run({"set-page", site.second, "0", "/index.html"}).second, QStringLiteral("1"));
    EXPECT_EQ(run({"list", "a@b.test"}).second,
              QStringLiteral("folder %1 Folder\nsite %2 %1 http://x.test/ Y").arg(folder.second, site.second));
    // Exit code 1 is for a known verb that could not do its work, such as an unknown field or
    // site; 2 is for a verb that does not exist.
    EXPECT_EQ(run({"edit-site", "a@b.test", site.second, "colour=red"}).first, 1);
    EXPECT_EQ(run({"delete-site", "a@b.test", "999"}).first, 1);
    EXPECT_EQ(run({"frobnicate"}).first, 2);
    // Five commands succeeded but three notices are waiting, so notices are not simply one for
    // each command, and the refused commands have left the number unchanged.
    EXPECT_EQ(ps.notices(store.accountByEmail(QStringLiteral("a@b.test"))->id).size(), 3);
}

} // namespace

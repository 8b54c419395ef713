// The mirror of the account end to end: log-on, the lists in their files,
// change notices of the data centre, folder and site commands, refused
// files fetched again.
#include "tests/host/datas/AccountFixture.h"

#include "shared/zbcommon/CRC32.h"

using namespace zb::host;
using namespace zb::host::test;
using namespace zb::dataset;

namespace {

// Reads four bytes with the lowest first, so 78 56 34 12 gives 0x12345678. The casts through uchar
// keep a byte above 0x7F from being sign-extended over the higher ones. The caller makes sure that
// at + 3 lies inside the array.
quint32 le32(const QByteArray &b, int at)
{
    return quint32(uchar(b[at])) | quint32(uchar(b[at + 1])) << 8 | quint32(uchar(b[at + 2])) << 16
        | quint32(uchar(b[at + 3])) << 24;
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The rows of a list file as "field=value" texts (the file's own check).
QStringList fileRows(const QString &path, const QStringList &fields)
{
    DataSet ds;
    const QByteArray bytes = readFile(path);
    // Too short for the 22-byte header: the marker row makes a comparison fail with a readable
    // text instead of loading nonsense.
    if (bytes.size() < 22)
        return {QStringLiteral("<no file>")};
    ds.LoadFromBytes(bytes.mid(22));
    QStringList out;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        QStringList row;
        for (const QString &f : fields)
            row << ds.FieldByName(f)->AsString();
        out << row.join(QLatin1Char('|'));
    }
    // Sorted as text, so the result does not depend on the stored row order; expected lists must
    // be in text order too.
    out.sort();
    return out;
}

// Follows one log-on from the stored user through the list files to the checksum kept by the data
// centre. The later tests start from the same state: log on, wait for settled(), then change
// something.
TEST_F(AccountTest, LogOnMirrorsTheAccountIntoCheckedListFiles)
{
    ASSERT_TRUE(acc->LogOnToDataCenter());
    EXPECT_EQ(host.logins, 0); // automatic log-on: no dialog
    EXPECT_TRUE(host.connected);
    ASSERT_TRUE(settled());

    // The cipher key came with the log-on; the files carry the user CRC of
    // the name and key, and the CRC of their data.
    EXPECT_EQ(TTavrinProvider().Get_RegUser(), QStringLiteral("Software\\Zembra\\User"));
    TUserInfo user;
    TTavrinProvider().ReadUser(user);
    EXPECT_EQ(user.CipherKey, QStringLiteral("k3y"));
    for (const char *name : {"folders.cds", "sites.cds", "pages.cds", "pgroups.cds"}) {
        SCOPED_TRACE(name);
        const QByteArray b = readFile(core() + QLatin1Char('/') + QLatin1String(name));
        // More than the header is required, as the checks below read bytes 14 to 21 and then the
        // data from 22 on.
        ASSERT_GT(b.size(), 22);
        // The length is given explicitly because the signature contains a zero byte, at which a
        // plain C string would end.
        EXPECT_EQ(b.left(10), QByteArray("ZBK CDS\0\x03\x01", 10));
        EXPECT_EQ(le32(b, 14), UserCrcOf(user));
        // The checksum starts with all bits set and is inverted at the end; CalcCRC32 leaves that
        // inversion to its caller, hence ~crc below.
        std::uint32_t crc = 0xFFFFFFFFu;
        CalcCRC32(b.constData() + 22, std::int32_t(b.size() - 22), crc);
        EXPECT_EQ(le32(b, 18), ~crc);
    }
    EXPECT_EQ(fileRows(core() + QStringLiteral("/folders.cds"), {"FolderID", "FolderDesc"}),
              QStringList({QStringLiteral("%1|Own sites").arg(folder1), QStringLiteral("%1|Clients").arg(folder2)}));
    EXPECT_EQ(fileRows(core() + QStringLiteral("/sites.cds"), {"SiteID", "FolderID", "SiteDesc", "StatActive"}),
              QStringList({QStringLiteral("%1|%2|One|1").arg(site1).arg(folder1),
                           QStringLiteral("%1|%2|Two|0").arg(site2).arg(folder1),
                           QStringLiteral("%1|%2|Three, & more|1").arg(site3).arg(folder2)}));
    // Page fields keep their places when one is empty; aliases and names
    // arrive unescaped.
    EXPECT_EQ(fileRows(core() + QStringLiteral("/pages.cds"), {"SiteID", "PageID", "Alias", "Groups", "Saved", "Tag"}),
              QStringList({QStringLiteral("%1|1|Home page|1,,2|1|0").arg(site1), QStringLiteral("%1|2|||1|0").arg(site1),
                           QStringLiteral("%1|3|a,b+c%||1|1").arg(site1), QStringLiteral("%1|1|Index||1|0").arg(site3)}));
    EXPECT_EQ(fileRows(core() + QStringLiteral("/pgroups.cds"), {"SiteID", "ID", "Name"}),
              QStringList({QStringLiteral("%1|1|News & views").arg(site1), QStringLiteral("%1|2|Shop").arg(site1)}));
    // The news went to its file and to the reminder.
    EXPECT_EQ(host.reminders, QStringList{QStringLiteral("You have 1 new message(s)")});
    EXPECT_EQ(host.newsCount, 1);
    EXPECT_TRUE(QFile::exists(core() + QStringLiteral("/news.cds")));
    // What the client confirmed is what the data centre answers at the next log-on.
    EXPECT_EQ(ps->listCrc(account, QStringLiteral("sites")),
              QStringLiteral("%1").arg(le32(readFile(core() + QStringLiteral("/sites.cds")), 18), 8, 16, QLatin1Char('0')).toUpper());
    EXPECT_EQ(acc->SiteStamp(QString::number(site1), QStringLiteral("StampPages")), zb::testing::stampText(site1, 3));
    EXPECT_TRUE(host.errors.isEmpty()) << qPrintable(host.errors.join('\n'));
    EXPECT_TRUE(host.talks.isEmpty()) << qPrintable(host.talks.join('\n'));
    EXPECT_EQ(host.busy, 0);
}

// Goes through two rounds, first a site and then pages. The request log is cleared before each
// poke(), so the expected commands are those of that round alone and their places in the log can
// be used as indexes.
TEST_F(AccountTest, ChangesOnTheServerComeBackAsNoticesAndOnlyTheChangeIsFetched)
{
    ASSERT_TRUE(acc->LogOnToDataCenter());
    ASSERT_TRUE(settled());
    const QByteArray before = readFile(core() + QStringLiteral("/sites.cds"));

    // A site edited on the server.
    zb::testing::Site s = *ps->site(account, site2);
    s.description = QStringLiteral("Two, renamed");
    s.folderId = folder2;
    ps->editSite(s);
    dc->clearRequests();
    poke();
    ASSERT_TRUE(settled());
    EXPECT_EQ(commands(), QStringList({"unsupp", "sites", "confirm"}));
    const auto log = dc->requests();
    // The prefix n stands before the id of a changed entry; a deleted one carries d, as in the
    // page round below.
    EXPECT_EQ(zb::testing::fieldValue(log[1].fields, "ids"), QStringLiteral("n%1").arg(site2).toUtf8());
    const QByteArray after = readFile(core() + QStringLiteral("/sites.cds"));
    EXPECT_NE(after, before);
    // The confirmed CRC is the one in the header of the new file, which ties the confirmation to
    // the data actually stored.
    EXPECT_EQ(zb::testing::fieldValue(log[2].fields, "crc"),
              QStringLiteral("%1").arg(le32(after, 18), 8, 16, QLatin1Char('0')).toUpper().toUtf8());
    EXPECT_EQ(siteValue(site2, "SiteDesc").toString(), QStringLiteral("Two, renamed"));
    EXPECT_EQ(siteValue(site2, "FolderID").toString(), QString::number(folder2));

    // A page changed and one deleted: the deletion is applied at once and
    // confirmed, the change fetched with the site's stamp.
    ps->setPage(site1, 1, QStringLiteral("Start"), QStringLiteral("2,,"));
    ps->deletePage(site1, 2);
    dc->clearRequests();
    poke();
    ASSERT_TRUE(settled());
    // Two confirmations: the first reports the deleted page without any fetch, the second follows
    // the fetched page.
    EXPECT_EQ(commands(), QStringList({"unsupp", "confirm", "pages", "confirm"}));
    const auto pagesLog = dc->requests();
    EXPECT_EQ(zb::testing::fieldValue(pagesLog[1].fields, "ids"), QStringLiteral("d%1:2").arg(site1).toUtf8());
    // The request still carries the stamp from the log-on, since the server's newer pages have not
    // arrived when it is sent.
    EXPECT_EQ(zb::testing::percentDecode(zb::testing::fieldValue(pagesLog[2].fields, "stamp_1")),
              zb::testing::stampText(site1, 3).toUtf8());
    EXPECT_EQ(pagesLog[2].method, "POST");
    datas->LoadPages();
    TMasterLinkOff off(datas->PagesCDS());
    EXPECT_EQ(datas->PagesCDS().Lookup("SiteID;PageID", QVariantList{QString::number(site1), "1"}, "Alias;Groups").toList(),
              QVariantList({"Start", "2,,"}));
    EXPECT_TRUE(datas->PagesCDS().Lookup("SiteID;PageID", QVariantList{QString::number(site1), "2"}, "Alias").isNull());
    EXPECT_TRUE(host.errors.isEmpty()) << qPrintable(host.errors.join('\n'));
}

// Deleting on the server must clear three places here: the row in the site list, the data of the
// tools, which hear of it through the collector, and the site's registry key.
TEST_F(AccountTest, ASiteDeletedOnTheServerGoesWithItsKeyAndItsToolsData)
{
    TestCollector *gc = collector();
    ASSERT_TRUE(acc->LogOnToDataCenter());
    ASSERT_TRUE(settled());
    const QString key = SiteCoreKey(settings.RegProjects, QString::number(site1));
    // Shows that a stamp was stored before the deletion, so the site did have data to lose.
    ASSERT_FALSE(acc->SiteStamp(QString::number(site1), QStringLiteral("StampPages")).isEmpty());

    ps->deleteSite(account, site1);
    poke();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(siteValue(site1, "SiteID").isNull());
    EXPECT_EQ(gc->deleted, QStringList{QString::number(site1)});
    EXPECT_FALSE(zb::platform::Registry::currentUser().keyExists(key));
}

// Runs the commands in a chain: the folder made first receives a new site and a moved one, which
// then stand in the way of its deletion. IDs are given out on the way, so they are read back from
// the lists instead of being fixed in the test.
TEST_F(AccountTest, FolderAndSiteCommandsChangeTheServerAndComeBack)
{
    TestCollector *gc = collector();
    ASSERT_TRUE(acc->LogOnToDataCenter());
    ASSERT_TRUE(settled());

    // The characters & = + and % have a meaning in URL-encoded fields and must arrive unchanged,
    // while the blanks at both ends are dropped.
    acc->NewFolder(QStringLiteral(" A&B=C+D% "));
    ASSERT_TRUE(settled());
    TMasterLinkOff off(datas->SitesCDS());
    // Locate also moves the cursor to the row found, and the next line reads the ID from there;
    // going on without a match would take the ID of another folder.
    ASSERT_TRUE(datas->FoldersCDS().Locate("FolderDesc", "A&B=C+D%"));
    const QString folder = datas->FoldersCDS().FieldByName("FolderID")->AsString();

    acc->NewSite(folder, QStringLiteral("http://new.test/?a=1&b=2"), QStringLiteral("New & shiny"));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(datas->SitesCDS().Locate("SiteURL", "http://new.test/?a=1&b=2"));
    const QString site = datas->SitesCDS().FieldByName("SiteID")->AsString();
    EXPECT_EQ(datas->SitesCDS().FieldByName("FolderID")->AsString(), folder);
    EXPECT_EQ(acc->NewSiteID, site);
    EXPECT_TRUE(acc->NewSiteFlag);

    // Three commands are sent before one wait, so their notices may come back together and none
    // may be lost.
    acc->EditSite(site, folder, QStringLiteral("http://new.test/"), QStringLiteral("Renamed"));
    acc->MoveSite(QString::number(site2), folder);
    acc->RenameFolder(QString::number(folder2), QStringLiteral("Customers"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(siteValue(site.toLongLong(), "SiteDesc").toString(), QStringLiteral("Renamed"));
    EXPECT_EQ(siteValue(site2, "FolderID").toString(), folder);
    EXPECT_EQ(datas->FoldersCDS().Lookup("FolderID", QString::number(folder2), "FolderDesc").toString(),
              QStringLiteral("Customers"));

    // A folder with sites is refused; emptied, it goes.
    try {
        // The folder holds two sites at this point, the new one and site2. The refusal arrives as
        // a ComError, so running on to the next line is the failure.
        acc->DeleteFolder(folder, QStringLiteral("A&B=C+D%"));
        ADD_FAILURE() << "a folder with sites was deleted";
    } catch (const zb::com::ComError &e) {
        EXPECT_EQ(e.description(), QStringLiteral("This Folder is not empty so you cannot delete it!"));
    }
    // One site is deleted and the other moved away, which empties the folder. No settled() stands
    // between these calls, so the deletion has to be accepted without it.
    acc->DeleteSite(site);
    acc->MoveSite(QString::number(site2), QString::number(folder1));
    acc->DeleteFolder(folder, QStringLiteral("A&B=C+D%"));
    ASSERT_TRUE(settled());
    EXPECT_TRUE(datas->FoldersCDS().Lookup("FolderID", folder, "FolderID").isNull());
    EXPECT_TRUE(siteValue(site.toLongLong(), "SiteID").isNull());
    // Just the deleted site is reported to the tools; site2, which merely changed folders, is not.
    EXPECT_EQ(gc->deleted, QStringList{site});
    EXPECT_EQ(ps->folder(account, folder1)->description, QStringLiteral("Own sites"));
    EXPECT_TRUE(host.errors.isEmpty()) << qPrintable(host.errors.join('\n'));
}

// Spoils two files in different ways while the host is stopped. The sites file gets a valid data
// CRC but the wrong user CRC; the pages file keeps its header but no longer matches its data CRC.
// The two are caught at different times: sites at the start, pages at the log-on check.
TEST_F(AccountTest, RefusedListFilesAreDeletedAndFetchedAgain)
{
    ASSERT_TRUE(acc->LogOnToDataCenter());
    ASSERT_TRUE(settled());
    // The host has to be down before its files are rewritten, or both would work on them at once.
    stop();

    // Sites written for another user (same data, another cipher key), pages damaged.
    {
        TDatas d(ReadHostSettings());
        d.LoadFoldersAndSites();
        ASSERT_EQ(d.UserInfo().CipherKey, QStringLiteral("k3y"));
        TMasterLinkOff off(d.SitesCDS());
        ASSERT_TRUE(d.SitesCDS().Locate("SiteID", QString::number(site1)));
        d.SitesCDS().Edit();
        // A mark to tell the sources apart: had the file been accepted, site1 would read "Foreign"
        // after the restart instead of "One".
        d.SitesCDS().FieldByName("SiteDesc")->SetAsString(QStringLiteral("Foreign"));
        d.SitesCDS().Post();
        // Changed after loading and before saving: the lists are read under the right key, and the
        // file is then written with the CRC of another user.
        d.UserInfo().CipherKey = QStringLiteral("another key");
        d.SaveSites(true);
    }
    QByteArray pages = readFile(core() + QStringLiteral("/pages.cds"));
    // Flips a single bit near the end of the file, far from the header, so the stored CRC stays as
    // it was and the data no longer fits it.
    pages[pages.size() - 5] = char(pages[pages.size() - 5] ^ 0x20);
    QFile f(core() + QStringLiteral("/pages.cds"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(pages);
    // Closed before the restart, so that the damaged bytes are on disk when the host reads them.
    f.close();

    dc->clearRequests();
    start(); // a new start of the host: the sites file is refused and asked for again
    // Checked before settled() runs, while the refused file is gone and the fetched one has not
    // yet replaced it.
    EXPECT_FALSE(QFile::exists(core() + QStringLiteral("/sites.cds")));
    EXPECT_EQ(siteCount(), 0);
    ASSERT_TRUE(settled());
    EXPECT_EQ(host.logins, 0);
    EXPECT_TRUE(acc->Logged());
    EXPECT_EQ(siteValue(site1, "SiteDesc").toString(), QStringLiteral("One"));
    // The damaged pages list was refused at the log-on check and fetched whole.
    ASSERT_TRUE(zb::testing::processEventsUntil([&] {
        return fileRows(core() + QStringLiteral("/pages.cds"), {"PageID"}).size() == 4;
    }));
    EXPECT_TRUE(commands().contains(QStringLiteral("pages")));
    EXPECT_TRUE(host.errors.isEmpty()) << qPrintable(host.errors.join('\n'));
}

} // namespace

// The projects data store: list files of version 1.3 with their user and data
// CRCs, files that are refused and deleted, saves that keep the old file,
// page registration and the projects manager's lists.
#include "host/datas/uDatas.h"

#include "platform/core/CorePath.h"
#include "platform/dataset/WrappedData.h"
#include "platform/messages/Messages.h"
#include "shared/zbcommon/CRC32.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace zb::host;
using namespace zb::dataset;

namespace {

// Hears the messages the data module posts to the main window.
class MessageSink : public QObject, public zb::platform::MessageTarget
{
public:
    // Messages are posted, not sent, so they show up here only after the test has run
    // processEvents.
    QList<std::tuple<zb::platform::UINT, zb::platform::WPARAM, zb::platform::LPARAM>> got;
    bool handleMessage(zb::platform::UINT m, zb::platform::WPARAM w, zb::platform::LPARAM l,
                       zb::platform::LRESULT &) override
    {
        got.append({m, w, l});
        return true;
    }
};

// The name and key together decide the user CRC, so two settings with the same pair can read each
// other's files.
THostSettings settingsFor(const QString &user, const QString &key)
{
    THostSettings s = DefaultHostSettings();
    s.User.UserName = user;
    s.User.CipherKey = key;
    return s;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // A failed ASSERT_TRUE leaves only this helper; the calling test goes on with the failure
    // recorded.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

quint32 le32(const QByteArray &b, int at)
{
    // The uchar casts stop bytes from 0x80 up being sign-extended. The bytes 16 00 00 00 in hex
    // give 22, the offset of the data in a version 1.3 file.
    return quint32(uchar(b[at])) | quint32(uchar(b[at + 1])) << 8 | quint32(uchar(b[at + 2])) << 16
        | quint32(uchar(b[at + 3])) << 24;
}

void putLe32(QByteArray &b, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (8 * i));
}

quint32 crcFrom(const QByteArray &b, int from)
{
    // The usual CRC-32 frame: start with all ones, let CalcCRC32 update the value in place, invert
    // at the end. The range runs from the given offset to the end of the array.
    std::uint32_t crc = 0xFFFFFFFFu;
    CalcCRC32(b.constData() + from, std::int32_t(b.size() - from), crc);
    return ~crc;
}

int param(DataSet &ds, const char *name)
{
    const Param *p = ds.Params().FindParam(QLatin1String(name));
    // INT_MIN stands for a missing parameter, since both 0 and -1 are values the tests expect.
    return p ? p->AsInteger() : INT_MIN;
}

void addFolder(TDatas &d, const QString &id, const QString &desc)
{
    DataSet &f = d.FoldersCDS();
    f.Append();
    f.FieldByName(QStringLiteral("FolderID"))->SetAsString(id);
    f.FieldByName(QStringLiteral("FolderDesc"))->SetAsString(desc);
    f.Post();
}

void addSite(TDatas &d, const QString &folder, const QString &id, const QString &desc, int state = 0)
{
    DataSet &s = d.SitesCDS();
    // The link is lifted so that a site can be added to a folder that is not the current one.
    TMasterLinkOff off(s);
    s.Append();
    s.FieldByName(QStringLiteral("FolderID"))->SetAsString(folder);
    s.FieldByName(QStringLiteral("SiteID"))->SetAsString(id);
    s.FieldByName(QStringLiteral("SiteURL"))->SetAsString(QStringLiteral("http://%1.test/").arg(id));
    s.FieldByName(QStringLiteral("SiteDesc"))->SetAsString(desc);
    s.FieldByName(QStringLiteral("StatActive"))->SetAsInteger(state);
    s.Post();
}

class DatasTest : public ::testing::Test
{
protected:
    // Some tests also call this directly at the start of each case in a loop, to get rid of the
    // files of the case before.
    void SetUp() override
    {
        // The lists only: the registry store lives in the core folder too.
        for (const QString &f : QDir(core()).entryList({QStringLiteral("*.cds")}, QDir::Files))
            QFile::remove(core() + QLatin1Char('/') + f);
    }
    static QString core() { return zb::platform::corePath(); }
    static QString path(const char *name) { return core() + QLatin1Char('/') + QLatin1String(name); }

    // Folders 1 and 2, sites a and b in folder 1, saved for the user.
    void writeLists(const QString &user = QStringLiteral("web@master.test"), const QString &key = QStringLiteral("k3y"))
    {
        // A separate data module writes the files and is gone on return, so the tests load them
        // from disk with a module of their own.
        TDatas d(settingsFor(user, key));
        d.LoadFoldersAndSites();
        addFolder(d, QStringLiteral("1"), QStringLiteral("Mine"));
        addFolder(d, QStringLiteral("2"), QStringLiteral("Theirs"));
        addSite(d, QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("Alpha"), 1);
        addSite(d, QStringLiteral("1"), QStringLiteral("b"), QStringLiteral("Beta"));
        d.SaveFoldersAndSites();
    }

    // A member, so it outlives the data modules that tests create locally and point at it.
    MessageSink sink;
};

TEST_F(DatasTest, ListsRoundTripAsVersion13WithUserAndDataCrc)
{
    writeLists();
    const QByteArray bytes = readFile(path("sites.cds"));
    ASSERT_GT(bytes.size(), 22);
    // The header is laid out as 8 bytes of signature, minor and major version in one byte each,
    // then three little-endian words: the data offset at 10, the user CRC at 14 and the data CRC
    // at 18. That makes 8 + 2 + 4 + 4 + 4 = 22 bytes, the offset checked below.
    EXPECT_EQ(bytes.left(8), QByteArray("ZBK CDS\0", 8));
    EXPECT_EQ(uchar(bytes[8]), 3);
    EXPECT_EQ(uchar(bytes[9]), 1);
    EXPECT_EQ(le32(bytes, 10), 22u);
    TUserInfo user;
    user.UserName = QStringLiteral("web@master.test");
    user.CipherKey = QStringLiteral("k3y");
    EXPECT_EQ(le32(bytes, 14), UserCrcOf(user));
    // The data CRC covers only what follows the header, so a change to the user CRC does not upset
    // it.
    EXPECT_EQ(le32(bytes, 18), crcFrom(bytes, 22));
    // The user CRC runs over the UTF-16LE units of the name, then of the key.
    const QString both = user.UserName + user.CipherKey;
    // The name has 15 characters and the key 3, so the CRC runs over 18 units or 36 bytes, with no
    // separator or terminator between or after them.
    EXPECT_EQ(UserCrcOf(user),
              crcFrom(QByteArray(reinterpret_cast<const char *>(both.utf16()), both.size() * 2), 0));

    TDatas d(settingsFor(user.UserName, user.CipherKey));
    d.MainWindow = zb::platform::handleOf(&sink);
    d.LoadFoldersAndSites();
    EXPECT_EQ(d.FoldersCDS().RecordCount(), 2);
    // The version is major times 256 plus minor: 1 * 256 + 3 = 259.
    EXPECT_EQ(param(d.SitesCDS(), "VERSION"), 259);
    // Parameters hold signed integers, so a CRC with its top bit set reads as negative; the cast
    // brings back the same 32 bits for comparing.
    EXPECT_EQ(quint32(param(d.SitesCDS(), "CRC32")), le32(bytes, 18));
    EXPECT_EQ(quint32(param(d.SitesCDS(), "CRC32USR")), UserCrcOf(user));
    EXPECT_FALSE(d.SitesChanged());
    // The sites follow the current folder.
    d.FoldersCDS().Locate(QStringLiteral("FolderID"), QStringLiteral("1"));
    EXPECT_EQ(d.SitesCDS().RecordCount(), 2);
    d.FoldersCDS().Locate(QStringLiteral("FolderID"), QStringLiteral("2"));
    EXPECT_EQ(d.SitesCDS().RecordCount(), 0);
    // Pending messages must be delivered first, or the sink would be empty whatever had been
    // posted.
    QCoreApplication::processEvents();
    EXPECT_TRUE(sink.got.isEmpty()); // nothing to refresh

    // An unchanged list is not written again.
    QFile::remove(path("folders.cds"));
    d.SaveFoldersAndSites();
    EXPECT_FALSE(QFile::exists(path("folders.cds")));
}

TEST_F(DatasTest, RefusedFilesAreDeletedAndTheProjectsAskedForAgain)
{
    struct Case
    {
        const char *what;
        const char *file;
        // Builds the bad file from valid copies of both lists, so each case differs from a good
        // file in just the point it names.
        std::function<QByteArray(const QByteArray &sites, const QByteArray &folders)> make;
        // Also says whether the file is expected to remain on disk: a refused list is deleted and
        // left empty, an accepted one keeps its file and two records.
        bool loads;
        int version; // VERSION after loading
    };
    // Cuts off the 22-byte header and leaves the data packet alone.
    const auto bare = [](const QByteArray &b) { return b.mid(22); };
    // Only the two version bytes change, low byte first: 0x0104 puts 4 at offset 8 and 1 at offset
    // 9. Both CRCs stay valid, so the version alone decides.
    const auto asVersion = [](QByteArray b, quint16 v) {
        b[8] = char(v & 0xFF);
        b[9] = char(v >> 8);
        return b;
    };
    const Case cases[] = {
        {"sites for another user", "sites.cds", [](const QByteArray &s, const QByteArray &) {
             QByteArray b = s;
             // One flipped bit gives a different user's CRC, while the data and its CRC remain
             // correct.
             putLe32(b, 14, le32(b, 14) ^ 1);
             return b;
         }, false, 0},
        {"a damaged byte", "sites.cds", [](const QByteArray &s, const QByteArray &) {
             QByteArray b = s;
             // The change is in the data near the end and the stored CRC is left as it was, so the
             // two no longer match.
             b[b.size() - 3] = char(b[b.size() - 3] ^ 0x40);
             return b;
         }, false, 0},
        {"cut inside the header", "folders.cds", [](const QByteArray &, const QByteArray &f) { return f.left(12); },
         false, 0},
        {"cut inside the packet, CRC fixed", "folders.cds", [](const QByteArray &, const QByteArray &f) {
             // The CRC is worked out again for the shortened data, so that check passes and the
             // refusal has to come from reading the packet itself.
             QByteArray b = f.left(f.size() - 10);
             putLe32(b, 18, crcFrom(b, 22));
             return b;
         }, false, 0},
        {"unknown minor version 1.4", "folders.cds", [asVersion](const QByteArray &, const QByteArray &f) {
             return asVersion(f, 0x0104);
         }, false, 0},
        {"folders of version 1.1", "folders.cds", [](const QByteArray &, const QByteArray &f) {
             // The 1.1 header has no user CRC. Dropping the last word of the old header leaves 18
             // bytes; the data offset becomes 18, and the data CRC moves to 14, where the user CRC
             // was. VERSION is then 1 * 256 + 1 = 257.
             QByteArray b = f.left(18) + f.mid(22);
             b[8] = 1;
             putLe32(b, 10, 18);
             putLe32(b, 14, crcFrom(b, 18));
             return b;
         }, true, 257},
        {"sites as a bare packet", "sites.cds", [bare](const QByteArray &s, const QByteArray &) { return bare(s); },
         false, 0},
        {"folders as a bare packet", "folders.cds", [bare](const QByteArray &, const QByteArray &f) { return bare(f); },
         true, 0},
        {"sites of major version 2", "sites.cds", [asVersion](const QByteArray &s, const QByteArray &) {
             return asVersion(s, 0x0200);
         }, false, 0},
        {"folders of major version 2", "folders.cds", [asVersion](const QByteArray &, const QByteArray &f) {
             return asVersion(f, 0x0200);
         }, true, 0x0200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with an empty core folder and freshly written lists, because the case
        // before may have had its file deleted or spoiled.
        SetUp();
        writeLists();
        const QByteArray sites = readFile(path("sites.cds")), folders = readFile(path("folders.cds"));
        writeFile(path(c.file), c.make(sites, folders));

        TDatas d(settingsFor(QStringLiteral("web@master.test"), QStringLiteral("k3y")));
        d.MainWindow = zb::platform::handleOf(&sink);
        sink.got.clear();
        d.LoadFoldersAndSites();
        DataSet &ds = QLatin1String(c.file) == QLatin1String("sites.cds") ? d.SitesCDS() : d.FoldersCDS();
        // Needed for the sites, whose count would otherwise depend on the current folder.
        TMasterLinkOff off(ds);
        EXPECT_EQ(QFile::exists(path(c.file)), c.loads);
        EXPECT_EQ(ds.RecordCount(), c.loads ? 2 : 0);
        EXPECT_EQ(param(ds, "VERSION"), c.version);
        if (!c.loads) {
            // A refused list is marked with -1 in both CRC parameters, that is, all bits set when
            // read as an unsigned CRC.
            EXPECT_EQ(param(ds, "CRC32"), -1);
            EXPECT_EQ(param(ds, "CRC32USR"), -1);
        }
        QCoreApplication::processEvents();
        // One request is posted in every case, even for folders of an old or bare format that did
        // load: such a list is usable but still fetched anew. The message carries the user CRC,
        // which ties the request to this user.
        ASSERT_EQ(sink.got.size(), 1);
        EXPECT_EQ(std::get<0>(sink.got[0]), 3008u);
        EXPECT_EQ(std::get<1>(sink.got[0]), 0u);
        EXPECT_EQ(quint32(std::get<2>(sink.got[0])), d.UserCrc());
    }
}

TEST_F(DatasTest, AFileThatCannotBeReadIsNeverWrittenOver)
{
    struct Case
    {
        const char *what;
        // The result matters: a case that cannot be set up, such as the permission one under root,
        // is skipped instead of failing.
        std::function<bool()> spoil; // false: not possible here
        std::function<void()> mend;
    };
    const QString folders = path("folders.cds");
    // Reading /proc/self/mem from its start hits an unmapped address, so the open succeeds and the
    // read fails, also for the superuser.
    const Case cases[] = {
        // A read that fails with an I/O error after the file opened.
        {"read error", [&] { return QFile::remove(folders) && QFile::link(QStringLiteral("/proc/self/mem"), folders); },
         [&] { QFile::remove(folders); }},
        // Permissions do not stop the superuser.
        {"no permission", [&] { return geteuid() != 0 && QFile::setPermissions(folders, {}); },
         [&] { QFile::setPermissions(folders, QFile::ReadOwner | QFile::WriteOwner); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        writeLists();
        const QByteArray before = readFile(folders);
        if (!c.spoil())
            continue;
        const QFileInfo spoiled(folders);
        {
            // The block ends the data module's life before the file is examined, so a write on
            // destruction would be noticed too.
            TDatas d(settingsFor(QStringLiteral("web@master.test"), QStringLiteral("k3y")));
            QStringList reported;
            // Set before loading, because the error is reported during LoadFoldersAndSites.
            d.OnListError = [&](const QString &text) { reported << text; };
            d.MainWindow = zb::platform::handleOf(&sink);
            sink.got.clear();
            d.LoadFoldersAndSites();
            EXPECT_EQ(reported.size(), 1);
            // value(0) gives an empty string when nothing was reported, so the check fails without
            // reading past the end of the list.
            EXPECT_TRUE(reported.value(0).contains(folders)) << qPrintable(reported.value(0));
            EXPECT_EQ(d.ListErrors(), reported);
            // Unlike a refused file, an unreadable one must stay on disk: the list is empty in
            // memory, but nothing shows that the file's content is bad.
            EXPECT_EQ(d.FoldersCDS().RecordCount(), 0);
            QCoreApplication::processEvents();
            ASSERT_EQ(sink.got.size(), 1); // fetched again
            EXPECT_EQ(std::get<0>(sink.got[0]), 3008u);
            // The fetched list lives in memory; the save leaves the file.
            addFolder(d, QStringLiteral("9"), QStringLiteral("Fetched"));
            d.SaveFoldersAndSites();
        }
        const QFileInfo after(folders);
        EXPECT_TRUE(after.exists());
        EXPECT_EQ(after.isSymLink(), spoiled.isSymLink());
        // Mending comes before the comparison because the file has to be readable again. In the
        // link case it removes the link, so there is no content left to compare.
        c.mend();
        if (!after.isSymLink()) {
            EXPECT_EQ(readFile(folders), before);
        }
    }
}

TEST_F(DatasTest, PagesAcceptBarePacketsAndSavesKeepTheOldFileOnFailure)
{
    writeLists();
    {
        // The block writes a valid pages file: loading without one creates an empty list already
        // marked as changed, and closing it saves the page just registered.
        TDatas d(settingsFor(QStringLiteral("web@master.test"), QStringLiteral("k3y")));
        d.LoadPages();
        EXPECT_TRUE(d.PagesChanged()); // created empty
        d.RegisterPage(QStringLiteral("a"), QStringLiteral("7"), 3, QStringLiteral(" Home "));
        d.ClosePages();
    }
    // The same file without its header; pages are accepted in this form, with VERSION 0, while
    // sites are not.
    writeFile(path("pages.cds"), readFile(path("pages.cds")).mid(22));
    TDatas d(settingsFor(QStringLiteral("web@master.test"), QStringLiteral("k3y")));
    d.LoadPages();
    EXPECT_EQ(param(d.PagesCDS(), "VERSION"), 0);
    TMasterLinkOff off(d.PagesCDS());
    ASSERT_EQ(d.PagesCDS().RecordCount(), 1);

    // A save that cannot replace the file keeps the list changed and the file.
    d.LoadFoldersAndSites();
    addFolder(d, QStringLiteral("3"), QStringLiteral("New"));
    const QByteArray before = readFile(path("folders.cds"));
    // The good file is moved aside and a folder with another folder inside takes its name. A file
    // cannot be renamed over a non-empty folder, so the save fails even for the superuser, whom
    // permissions would not stop.
    QFile::rename(path("folders.cds"), path("folders.keep"));
    QDir().mkpath(path("folders.cds") + QStringLiteral("/blocked"));
    d.SaveFolders(false);
    // The list must still count as changed, or the new folder would never be written by a later
    // save.
    EXPECT_TRUE(d.FoldersChanged());
    QDir(path("folders.cds")).removeRecursively();
    QFile::rename(path("folders.keep"), path("folders.cds"));
    EXPECT_EQ(readFile(path("folders.cds")), before);
    // With the path free again the same pending change goes through, which shows that the failed
    // save lost nothing.
    d.SaveFolders(true);
    EXPECT_FALSE(d.FoldersChanged());
    EXPECT_NE(readFile(path("folders.cds")), before);
}

TEST_F(DatasTest, RegisterPageKeepsMarksAndGroupFieldsEditTheirPart)
{
    TDatas d(settingsFor(QStringLiteral("u"), QString()));
    d.LoadPages();
    DataSet &pages = d.PagesCDS();
    TMasterLinkOff off(pages);
    // Returns the alias and the mark of one page as a pair; the list is empty when there is no
    // such row.
    auto row = [&](const char *site, const char *page) {
        return pages.Lookup(QStringLiteral("SiteID;PageID"), QVariantList{QLatin1String(site), QLatin1String(page)},
                            QStringLiteral("Alias;Saved"))
            .toList();
    };
    pages.AppendRecord({QStringLiteral("5"), QStringLiteral("1"), QStringLiteral("Old"), QStringLiteral("g1,,g3"), 1, 0});
    // For a known page, mark 1 leaves the stored alias as it is; mark 2 below replaces it, trimmed
    // of spaces, and raises the stored mark to 2.
    d.RegisterPage(QStringLiteral("5"), QStringLiteral("1"), 1, QStringLiteral("New"));
    EXPECT_EQ(row("5", "1"), QVariantList({QStringLiteral("Old"), 1}));
    d.RegisterPage(QStringLiteral("5"), QStringLiteral("1"), 2, QStringLiteral("  New "));
    EXPECT_EQ(row("5", "1"), QVariantList({QStringLiteral("New"), 2}));
    // An unknown page gets a new row, while the blank page ID that follows adds none, so the count
    // ends at 2.
    d.RegisterPage(QStringLiteral("5"), QStringLiteral("9"), 3, QString());
    EXPECT_EQ(row("5", "9").value(1), QVariant(3));
    d.RegisterPage(QStringLiteral("5"), QStringLiteral(" "), 3, QString());
    EXPECT_EQ(pages.RecordCount(), 2);

    // A group field writes its part of Groups and marks the row changed.
    ASSERT_TRUE(pages.Locate(QStringLiteral("SiteID;PageID"), QVariantList{QStringLiteral("5"), QStringLiteral("1")}));
    pages.Edit();
    // Saved is put back to 1 so that the 2 expected later can only come from the group change.
    pages.FieldByName(QStringLiteral("Saved"))->SetAsInteger(1);
    pages.Post();
    d.LoadLocal();
    Field *gid2 = d.LocalCDS().FieldByName(QStringLiteral("GID2"));
    d.LocalCDS().Append();
    gid2->SetAsString(QStringLiteral("g2"));
    // The handler is called directly with the field that changed. It fills the second part of the
    // located page's Groups, so "g1,,g3" becomes "g1,g2,g3" and the parts around it stay as they
    // were.
    d.LocalCDSGIDChange(*gid2);
    EXPECT_EQ(pages.FieldByName(QStringLiteral("Groups"))->AsString(), QStringLiteral("g1,g2,g3"));
    EXPECT_EQ(pages.FieldByName(QStringLiteral("Saved"))->AsInteger(), 2);
    // The field's Tag is changed to a value the handler does not accept; it must throw instead of
    // writing to some other part.
    gid2->Tag = 4;
    EXPECT_THROW(d.LocalCDSGIDChange(*gid2), EDatabaseError);
    // Drops the row left open by Append, so that the next AppendRecord starts from a clean state.
    d.LocalCDS().Cancel();

    // A local row without a file shows who added it.
    d.LocalCDS().AppendRecord({QStringLiteral("5"), QString(), QStringLiteral("9")});
    EXPECT_EQ(d.LocalCDS().FieldByName(QStringLiteral("FileName"))->DisplayText(),
              QStringLiteral("Missing from the local copy"));
    // Blanks are removed around the address and inside its parts, as a fixed-width input mask
    // leaves them.
    EXPECT_EQ(FilterIPText(QStringLiteral(" 192.168.  1.  5 ")), QStringLiteral("192.168.1.5"));
}

TEST_F(DatasTest, ProjectsManagerListsFollowTheFolders)
{
    writeLists();
    TDatas d(settingsFor(QStringLiteral("web@master.test"), QStringLiteral("k3y")));
    d.LoadFoldersAndSites();
    d.FillProjectsManager(QStringLiteral("1"), QStringLiteral("b"));
    // A reference, so the checks after each refill see the current lists without fetching them
    // again.
    const TProjectsManagerLists &pm = d.ProjectsManager;
    ASSERT_EQ(pm.Folders.size(), 2);
    EXPECT_EQ(pm.Folders[0].Caption, QStringLiteral("Mine"));
    EXPECT_EQ(pm.SelectedFolder, 0);
    ASSERT_EQ(pm.Sites.size(), 2);
    EXPECT_EQ(pm.Sites[0].Caption, QStringLiteral("Alpha"));
    EXPECT_EQ(pm.Sites[0].SubItems,
              QStringList({"http://a.test/", "a", "active/running", "1", "1", "0", "n/a"}));
    // Alpha was stored with state 1 and gets image 0; Beta has state 0 and gets -1, no image.
    EXPECT_EQ(pm.Sites[0].StateIndex, 0);
    EXPECT_EQ(pm.Sites[1].StateIndex, -1);
    // Site b was asked for and is second in the list, hence index 1.
    EXPECT_EQ(pm.SelectedSite, 1);
    // The selection is kept through a refill without arguments.
    d.FillProjectsManager(QString(), QString());
    EXPECT_EQ(pm.SelectedFolder, 0);
    EXPECT_EQ(pm.SelectedSite, 1);
    d.FillSitesList(QStringLiteral("missing"));
    EXPECT_TRUE(pm.Sites.isEmpty());
}

// The old list file stays whole when the process dies while writing a new one.
TEST_F(DatasTest, KilledWhileSavingLeavesTheOldFileWhole)
{
    writeLists();
    // The file holds the two sites of writeLists; the child loads it for the same user and adds
    // its own sites to them.
    const QByteArray before = readFile(path("sites.cds"));
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(zb::testing::builtFile(QStringLiteral("zbdataschild")), {core()});
    ASSERT_TRUE(child.waitForStarted(10000));
    // The child prints its first line only after filling the list, so this wait covers the
    // filling, which is long with 200000 sites.
    ASSERT_TRUE(child.waitForReadyRead(30000));
    ASSERT_TRUE(child.readLine().startsWith("saving"));
    // The child is inside its first save: kill it once its temporary file shows.
    const bool seen = zb::testing::processEventsUntil(
        [&] { return !QDir(core()).entryList({QStringLiteral("sites.*tmp*")}, QDir::Files).isEmpty(); }, 20000);
    // The child is killed and waited for before anything is checked, so a failed check cannot
    // leave it running and writing to the core folder.
    child.kill();
    child.waitForFinished(10000);
    // Fails the test if no temporary file was ever seen, since the kill then did not prove to fall
    // into a save.
    EXPECT_TRUE(seen);
    const QByteArray after = readFile(path("sites.cds"));
    // Uses the name and key the child used, so a whole file from either process passes the user
    // CRC check.
    TDatas d(settingsFor(QStringLiteral("web@master.test"), QStringLiteral("k3y")));
    d.LoadFoldersAndSites();
    TMasterLinkOff off(d.SitesCDS());
    // Loading deletes a damaged file, so its presence after the load shows that it was accepted.
    // If the child's first save got through, it holds 2 + 200000 records, otherwise still 2.
    EXPECT_TRUE(QFile::exists(path("sites.cds")));
    // Either the old file or a whole new one, never a torn one.
    if (after == before)
        EXPECT_EQ(d.SitesCDS().RecordCount(), 2);
    else
        EXPECT_GT(d.SitesCDS().RecordCount(), 2);
}

} // namespace

/*
 * Keeps the account's lists (folders, sites, page groups, local files, pages, news and the
 * selection) in memory datasets and stores them as files under the core path. The datasets are
 * linked master to detail, so moving the cursor of one narrows the rows another shows, and edits
 * by id lift that link first. A load goes through a check of the file and ends with an open
 * dataset, empty if the file was no good. Row events set a changed flag, which decides at save
 * time whether a file is written. The project lists of the user interface are plain copies rebuilt
 * from the datasets.
 */
#include "host/datas/uDatas.h"

#include "host/datas/HostServices.h"
#include "platform/dataset/WrappedData.h"
#include "platform/registry/Registry.h"
#include "shared/zbcommon/CRC32.h"
#include "shared/zbcommon/uHandlesList.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cstring>

#include <algorithm>

namespace zb::host {

using namespace zb::dataset;

namespace {

// Names of the dataset params that describe the list's file: container version, checksum of the
// data and checksum of the user it was written for. Loads and saves set them, and
// LoadFoldersAndSites reads two of them to decide whether the lists must be fetched again.
const QString kVersion = QStringLiteral("VERSION");
const QString kCrc = QStringLiteral("CRC32");
const QString kCrcUser = QStringLiteral("CRC32USR");

void setParam(DataSet &ds, const QString &name, qint32 value)
{
    WrappedParam(ftInteger, name, ds)->SetValue(value);
}

// Reads four bytes, lowest first: 04 03 02 01 gives 0x01020304. The casts to uchar matter, since a
// signed char of 0x80 or more would spread its sign into the higher bytes. The caller must make
// sure that four bytes are there.
quint32 le32(const char *p)
{
    return quint32(uchar(p[0])) | quint32(uchar(p[1])) << 8 | quint32(uchar(p[2])) << 16 | quint32(uchar(p[3])) << 24;
}

// The checksum starts with all bits set and is inverted at the end. A range that starts at or past
// the end skips the calculation and gives 0.
quint32 crcOf(const QByteArray &bytes, qsizetype from)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    if (from < bytes.size())
        CalcCRC32(bytes.constData() + from, std::int32_t(bytes.size() - from), crc);
    return ~crc;
}

QString text(const DataSet &ds, const char *field)
{
    return ds.FieldByName(QLatin1String(field))->AsString();
}

// An empty index name counts as known, since it means that no index is chosen. The save methods
// ask this after closing a dataset and otherwise go back to the list's default.
bool indexKnown(DataSet &ds)
{
    const QString name = ds.IndexName();
    return name.isEmpty() || ds.IndexDefs().Find(name) != nullptr;
}

} // namespace

// One running checksum over the user name and then the cipher key, taken as UTF-16 units with the
// low byte first ("A" gives 41 00). The bytes are split by hand so that the machine's byte order
// plays no part. The result is stored in list files and compared at the next load, so a change
// here makes existing files count as another user's.
quint32 UserCrcOf(const TUserInfo &User)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const QString *s : {&User.UserName, &User.CipherKey}) {
        QByteArray units;
        units.reserve(s->size() * 2);
        for (QChar c : *s) {
            units.append(char(c.unicode() & 0xFF));
            units.append(char(c.unicode() >> 8));
        }
        CalcCRC32(units.constData(), std::int32_t(units.size()), crc);
    }
    return ~crc;
}

QString FilterIPText(const QString &Text)
{
    QString out;
    for (QChar c : Text.trimmed()) {
        if (c >= QLatin1Char('!'))
            out += c;
    }
    return out;
}

// ---- master link -------------------------------------------------------------------

TMasterLinkOff::TMasterLinkOff(DataSet &Dataset) : m_ds(Dataset), m_source(Dataset.MasterSource())
{
    // While the link is off, rows of every master are visible, so a Locate can find a row that
    // does not belong to the current master record. A dataset without a master is left as it is,
    // here and in the destructor.
    if (m_source)
        m_ds.SetMasterSource(nullptr);
}

TMasterLinkOff::~TMasterLinkOff()
{
    // Runs on every way out of the scope, early returns and exceptions included, so a dataset does
    // not stay unlinked after a row operation.
    if (m_source)
        m_ds.SetMasterSource(m_source);
}

// ---- creation ------------------------------------------------------------------------

TDatas::TDatas(const THostSettings &Settings) : m_settings(Settings), m_user(Settings.User)
{
    defineLists();
}

TDatas::~TDatas()
{
    // The detail datasets go before their masters' sources.
    m_pages.SetMasterSource(nullptr);
    m_local.SetMasterSource(nullptr);
    m_pgroups.SetMasterSource(nullptr);
    m_sites.SetMasterSource(nullptr);
}

// Sets up the chain folders, sites, then page groups and local files, then pages. Every detail
// list uses an index that begins with its link fields, so a new index chosen for one of them has
// to keep those fields in front. The fields must be defined before a list is created empty.
void TDatas::defineLists()
{
    DefineFolderFields(m_folders);
    m_folders.AddIndex(QStringLiteral("Idx"), QStringLiteral("FolderID"), {ixPrimary, ixUnique});
    m_folders.SetIndexName(QStringLiteral("Idx"));
    m_foldersSource.SetDataSet(&m_folders);

    DefineSiteFields(m_sites);
    m_sites.AddIndex(QStringLiteral("Idx"), QStringLiteral("FolderID"));
    m_sites.SetIndexName(QStringLiteral("Idx"));
    m_sites.SetMasterSource(&m_foldersSource);
    m_sites.SetMasterFields(QStringLiteral("FolderID"));
    m_sitesSource.SetDataSet(&m_sites);

    m_pgroups.FieldDefs().Add(QStringLiteral("SiteID"), ftString, 20);
    m_pgroups.FieldDefs().Add(QStringLiteral("ID"), ftString, 10);
    m_pgroups.FieldDefs().Add(QStringLiteral("Name"), ftString, 60);
    // The link uses the first field of this index alone, which leaves the groups of the current
    // site sorted by name.
    m_pgroups.AddIndex(QStringLiteral("Idx"), QStringLiteral("SiteID;Name"), ixPrimary);
    m_pgroups.SetIndexName(QStringLiteral("Idx"));
    m_pgroups.SetMasterSource(&m_sitesSource);
    m_pgroups.SetMasterFields(QStringLiteral("SiteID"));

    m_local.FieldDefs().Add(QStringLiteral("SiteID"), ftString, 25);
    m_local.FieldDefs().Add(QStringLiteral("FileName"), ftString, 400);
    m_local.FieldDefs().Add(QStringLiteral("PageID"), ftString, 10);
    m_local.FieldDefs().Add(QStringLiteral("Script"), ftSmallint);
    m_local.FieldDefs().Add(QStringLiteral("TimeStamp"), ftInteger);
    // Columns that live only in memory: the wizard's working state.
    m_local.AddInternalCalcField(QStringLiteral("Selected"), ftBoolean);
    m_local.AddInternalCalcField(QStringLiteral("Status"), ftString, 200);
    m_local.AddInternalCalcField(QStringLiteral("Alias"), ftString, 100);
    for (int i = 1; i <= 3; ++i)
        m_local.AddInternalCalcField(QStringLiteral("GID%1").arg(i), ftString, 20)->Tag = i;
    for (int i = 1; i <= 3; ++i)
        m_local.AddInternalCalcField(QStringLiteral("GName%1").arg(i), ftString, 60);
    m_local.AddInternalCalcField(QStringLiteral("Tag"), ftSmallint);
    // Three group slots per file. GLook1 shows the name of the page group whose ID stands in GID1,
    // and so on. The tag carries the slot number to the change handlers, which derive the matching
    // field or list position from it, so tag and field name must agree.
    for (int i = 1; i <= 3; ++i) {
        Field *look = m_local.AddLookupField(QStringLiteral("GLook%1").arg(i), ftString, 60,
                                             QStringLiteral("GID%1").arg(i), &m_pgroups, QStringLiteral("ID"),
                                             QStringLiteral("Name"));
        look->Tag = i;
        look->SetDisplayLabel(QStringLiteral("Group%1").arg(i));
        look->OnChange = [this](Field &f) { LocalCDSGLookChange(f); };
    }
    m_local.AddIndex(QStringLiteral("Idx"), QStringLiteral("SiteID;FileName"));
    m_local.AddIndex(QStringLiteral("IdxRelation"), QStringLiteral("SiteID;PageID"));
    m_local.AddIndex(QStringLiteral("IdxRelaSites"), QStringLiteral("SiteID"));
    m_local.SetIndexName(QStringLiteral("Idx"));
    m_local.SetMasterSource(&m_sitesSource);
    m_local.SetMasterFields(QStringLiteral("SiteID"));
    m_localSource.SetDataSet(&m_local);
    m_local.FieldByName(QStringLiteral("Alias"))->OnChange = [this](Field &f) { LocalCDSAliasChange(f); };
    // Changes just the displayed text; the stored file name stays blank. A row without a file name
    // shows one of two notes, chosen by whether its Tag is non-zero.
    m_local.FieldByName(QStringLiteral("FileName"))->OnGetText = [this](Field &f, QString &text, bool) {
        if (m_local.Active() && !m_local.IsEmpty() && f.AsString().trimmed().isEmpty())
            text = m_local.FieldByName(QStringLiteral("Tag"))->AsInteger() != 0
                       ? QStringLiteral("Added by another user")
                       : QStringLiteral("Missing from the local copy");
        else
            text = f.AsString();
    };

    m_pages.FieldDefs().Add(QStringLiteral("SiteID"), ftString, 25);
    m_pages.FieldDefs().Add(QStringLiteral("PageID"), ftString, 10);
    m_pages.FieldDefs().Add(QStringLiteral("Alias"), ftString, 100);
    m_pages.FieldDefs().Add(QStringLiteral("Groups"), ftString, 35);
    m_pages.FieldDefs().Add(QStringLiteral("Saved"), ftSmallint);
    m_pages.FieldDefs().Add(QStringLiteral("Tag"), ftSmallint);
    m_pages.AddIndex(QStringLiteral("IdxRelation"), QStringLiteral("SiteID;PageID"));
    m_pages.SetIndexName(QStringLiteral("IdxRelation"));
    m_pages.SetMasterSource(&m_localSource);
    m_pages.SetMasterFields(QStringLiteral("SiteID;PageID"));

    m_selection.FieldDefs().Add(QStringLiteral("SiteID"), ftString, 20);
    m_selection.FieldDefs().Add(QStringLiteral("Path"), ftString, 400);
    m_selection.FieldDefs().Add(QStringLiteral("Checked"), ftBoolean);
    m_selection.AddIndex(QStringLiteral("IdxRelation"), QStringLiteral("SiteID"), ixPrimary);
    m_selection.SetIndexName(QStringLiteral("IdxRelation"));

    m_news.FieldDefs().Add(QStringLiteral("DateTime"), ftDateTime, 0, true);
    m_news.FieldDefs().Add(QStringLiteral("Desc"), ftString, 50, true);
    m_news.FieldDefs().Add(QStringLiteral("Message"), ftMemo, 0, true);
    m_news.FieldDefs().Add(QStringLiteral("Read"), ftBoolean);
    // Date and description have an ascending and a descending index, so the sort order of the news
    // is fully described by an index name. LoadNews and SaveNews keep that name in the registry.
    m_news.AddIndex(QStringLiteral("Idx_DateTime"), QStringLiteral("DateTime"), ixPrimary);
    m_news.AddIndex(QStringLiteral("Idx_Desc"), QStringLiteral("Desc"));
    m_news.AddIndex(QStringLiteral("Idx_DateTime_Desc"), QStringLiteral("DateTime"), ixDescending);
    m_news.AddIndex(QStringLiteral("Idx_Desc_Desc"), QStringLiteral("Desc"), ixDescending);
    m_news.SetIndexName(QStringLiteral("Idx_DateTime"));

    m_filter.FieldDefs().Add(QStringLiteral("FirstIP"), ftString, 15);
    m_filterRanges.FieldDefs().Add(QStringLiteral("FirstIP"), ftString, 15);
    m_filterRanges.FieldDefs().Add(QStringLiteral("LastIP"), ftString, 15);

    bindChanged(m_folders, kFolders);
    bindChanged(m_sites, kSites);
    bindChanged(m_pgroups, kPGroups);
    bindChanged(m_local, kLocal);
    bindChanged(m_pages, kPages);
    bindChanged(m_news, kNews);
}

// Marks the list as changed on insert, post and delete, which is what makes saveContainer or
// SaveNews write it. Code that assigns these events anew would lose the mark, and edits would then
// not reach the file. The selection has no flag because SaveSelection writes whenever it is open.
void TDatas::bindChanged(DataSet &Dataset, List list)
{
    auto mark = [this, list](DataSet &) { m_changed[list] = true; };
    Dataset.AfterInsert = mark;
    Dataset.AfterPost = mark;
    Dataset.AfterDelete = mark;
}

QString TDatas::ListPath(const QString &FileName) const
{
    return m_settings.CorePath + QLatin1Char('/') + FileName;
}

quint32 TDatas::UserCrc() const
{
    return UserCrcOf(m_user);
}

// ---- container lists ----------------------------------------------------------------

bool TDatas::LoadListFile(const QString &FileName, DataSet &Dataset)
{
    // There are two kinds of failure. A file that cannot be opened or read raises an exception and
    // stays on disk; a file whose content is not accepted is deleted and answered with false.
    // loadContainer relies on the difference to decide whether the file may be written over later.
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EDatabaseError(QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EDatabaseError(QStringLiteral("Cannot read file \"%1\". %2").arg(FileName, file.errorString()));
    file.close();

    bool ok = true;
    bool container = false;
    quint16 version = 0;
    qsizetype offset = 0;
    // -1 means "no checksum known". It stays for plain packets without a container and for
    // containers of another major version.
    qint32 crc = -1, crcUser = -1;
    if (bytes.size() >= 8 && std::memcmp(bytes.constData(), kWrappedMagic, 8) == 0) {
        container = true;
        if (bytes.size() < 14) {
            ok = false; // ends inside the header
        } else {
            // After the 8 magic bytes come the version (two bytes, low first) and the offset of
            // the packet (four bytes at 10). The bytes 03 01 give 0x0103: major 1, minor 3.
            version = quint16(uchar(bytes[8]) | uchar(bytes[9]) << 8);
            offset = qsizetype(le32(bytes.constData() + 10));
            const int major = version >> 8, minor = version & 0xFF;
            if (major == 1) {
                // Minor 1 has the data checksum at 14. Minor 2 and 3 put the user checksum there
                // and move the data checksum to 18. The checksum covers all that follows it, so
                // from byte 18 for minor 1 and from byte 22 for the others. The size test comes
                // first because le32 does not check its range.
                const qsizetype crcAt = minor == 1 ? 14 : 18;
                if (minor < 1 || minor > 3 || bytes.size() < crcAt + 4) {
                    ok = false;
                } else {
                    if (minor >= 2 && le32(bytes.constData() + 14) != UserCrc())
                        ok = false; // written for another user: the data CRC is not looked at
                    if (ok) {
                        const quint32 computed = crcOf(bytes, crcAt + 4);
                        ok = computed == le32(bytes.constData() + crcAt);
                        crc = qint32(computed);
                        if (ok && minor >= 2)
                            crcUser = qint32(le32(bytes.constData() + 14));
                    }
                }
            }
            // Another major version (the tools' own files): read without a check.
        }
    }
    // The sites list must be a container of exactly the current version, while other lists may
    // also come from older ones. A rejected sites file ends as an empty list with version 0, which
    // makes LoadFoldersAndSites ask for a refresh.
    if (ok && Dataset.Name.compare(QLatin1String("SitesCDS"), Qt::CaseInsensitive) == 0)
        ok = container && version == kListVersion;
    if (ok) {
        try {
            // The offset comes from the file, so it is checked before the packet is cut out. An
            // offset equal to the size passes and hands over an empty packet.
            if (offset < 0 || offset > bytes.size())
                throw EDatabaseError(QStringLiteral("Stream read error"));
            Dataset.LoadFromBytes(container ? bytes.mid(offset) : bytes);
        } catch (const Error &) {
            // A damaged packet is a failed load like a damaged container.
            ok = false;
        }
    }
    if (!ok) {
        // Removing the rejected file also applies to one written for another user. The caller then
        // starts an empty list and marks it changed, so the next save creates a fresh file.
        QFile::remove(FileName);
        return false;
    }
    // The params describe the file just read (the packet carries those of
    // the save before it).
    setParam(Dataset, kVersion, container ? version : 0);
    setParam(Dataset, kCrc, crc);
    setParam(Dataset, kCrcUser, crcUser);
    return true;
}

// The text is kept in the list even when no handler is connected, so errors from an early load can
// still be shown later.
void TDatas::reportListError(const QString &Text)
{
    m_listErrors << Text;
    if (OnListError)
        OnListError(Text);
}

// The file name's ending, in any letter case, selects XML; everything else is written as binary.
// If writing throws, the old checksum param is put back and the error passed on, so the params go
// on describing the file last written or read.
void TDatas::SaveListFile(const QString &FileName, DataSet &Dataset)
{
    const PacketFormat format =
        FileName.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive) ? PacketFormat::Xml : PacketFormat::Binary;
    const Param *old = Dataset.Params().FindParam(kCrc);
    const QVariant oldCrc = old ? old->Value() : QVariant();
    const quint32 user = UserCrc();
    quint32 crc = 0;
    try {
        crc = WriteWrappedListData(FileName, Dataset, user, format);
    } catch (...) {
        if (Param *p = Dataset.Params().FindParam(kCrc))
            p->SetValue(oldCrc);
        throw;
    }
    setParam(Dataset, kVersion, kListVersion);
    setParam(Dataset, kCrc, qint32(crc));
    setParam(Dataset, kCrcUser, qint32(user));
}

void TDatas::createEmpty(DataSet &Dataset)
{
    if (Dataset.Active())
        Dataset.Close();
    Dataset.CreateDataSet();
}

// Whatever happens to the file, the dataset is open afterwards. An empty start counts as changed,
// so the next save writes a file even without an edit, unless the existing file was unreadable and
// must be kept.
void TDatas::loadContainer(const QString &FileName, DataSet &Dataset, List list)
{
    setParam(Dataset, kVersion, 0);
    const QString path = ListPath(FileName);
    bool loaded = false;
    m_unreadable[list] = false;
    if (QFileInfo::exists(path)) {
        try {
            loaded = LoadListFile(path, Dataset);
        } catch (const Error &e) {
            // Not readable now (permissions, an I/O error): the list starts
            // empty and is fetched again, but the file is never written over,
            // since what it holds may be the only copy.
            m_unreadable[list] = true;
            reportListError(e.message());
        }
    }
    if (!loaded) {
        setParam(Dataset, kVersion, 0);
        setParam(Dataset, kCrc, -1);
        setParam(Dataset, kCrcUser, -1);
        createEmpty(Dataset);
        m_changed[list] = true;
    } else if (!Dataset.Active()) {
        Dataset.Open();
    }
    // With logging off, edits go straight into the data. These lists therefore need no merge
    // before saving, unlike the news and the selection.
    Dataset.SetLogChanges(false);
}

// Writes only a list that is changed and whose file could be read at load time. Closing does not
// depend on that: with Close the dataset is closed whether or not anything was written.
void TDatas::saveContainer(const QString &FileName, DataSet &Dataset, List list, bool Close,
                           const QString &DefaultIndex)
{
    if (!Dataset.Active())
        return;
    if (m_changed[list] && !m_unreadable[list]) {
        try {
            // Finishes a row still being edited first, so that the file holds settled rows.
            Dataset.CheckBrowseMode();
            Dataset.SetLogChanges(false);
            SaveListFile(ListPath(FileName), Dataset);
            m_changed[list] = false;
        } catch (const std::exception &) {
            // The list stays changed and the old file in place; the next save
            // tries again.
        }
    }
    if (Close) {
        Dataset.Close();
        if (!indexKnown(Dataset))
            Dataset.SetIndexName(DefaultIndex);
    }
}

void TDatas::LoadFoldersAndSites()
{
    loadContainer(QStringLiteral("folders.cds"), m_folders, kFolders);
    loadContainer(QStringLiteral("sites.cds"), m_sites, kSites);
    // Both lists must have the current version or a newer one and belong to the current user. An
    // empty start fails by its version 0, and a minor 1 file by its missing user checksum. One
    // message then asks for both lists, carrying the user checksum so that the receiver can tell
    // whose lists were meant. It is posted, so this load ends before it is handled.
    const quint32 u = UserCrc();
    auto fine = [u](DataSet &ds) {
        const Param *v = ds.Params().FindParam(kVersion);
        const Param *cu = ds.Params().FindParam(kCrcUser);
        return v && v->AsInteger() >= kListVersion && cu && quint32(cu->AsInteger()) == u;
    };
    if (!(fine(m_folders) && fine(m_sites)) && MainWindow)
        zb::platform::postMessage(MainWindow, WM_REFRESH_PROJECTS, 0, zb::platform::LPARAM(u));
}

void TDatas::SaveFoldersAndSites()
{
    SaveFolders(true);
    SaveSites(true);
}

void TDatas::SaveFolders(bool Close)
{
    saveContainer(QStringLiteral("folders.cds"), m_folders, kFolders, Close, QStringLiteral("Idx"));
}

void TDatas::SaveSites(bool Close)
{
    saveContainer(QStringLiteral("sites.cds"), m_sites, kSites, Close, QStringLiteral("Idx"));
}

void TDatas::SavePageGroups(bool Close)
{
    saveContainer(QStringLiteral("pgroups.cds"), m_pgroups, kPGroups, Close, QStringLiteral("Idx"));
}

void TDatas::SaveLocal(bool Close)
{
    saveContainer(QStringLiteral("local.cds"), m_local, kLocal, Close, QStringLiteral("Idx"));
}

void TDatas::SavePages(bool Close)
{
    saveContainer(QStringLiteral("pages.cds"), m_pages, kPages, Close, QStringLiteral("IdxRelation"));
}

void TDatas::LoadPageGroups()
{
    loadContainer(QStringLiteral("pgroups.cds"), m_pgroups, kPGroups);
}

void TDatas::LoadLocal()
{
    loadContainer(QStringLiteral("local.cds"), m_local, kLocal);
}

void TDatas::LoadPages()
{
    loadContainer(QStringLiteral("pages.cds"), m_pages, kPages);
}

// The filter is cleared after the dataset is closed, so the next opening shows all rows again.
// SavePageGroups(true) alone would leave it set. CloseLocal and ClosePages work the same way.
void TDatas::ClosePageGroups()
{
    SavePageGroups(true);
    m_pgroups.SetFiltered(false);
    m_pgroups.SetFilter(QString());
}

void TDatas::CloseLocal()
{
    SaveLocal(true);
    m_local.SetFiltered(false);
    m_local.SetFilter(QString());
}

void TDatas::ClosePages()
{
    SavePages(true);
    m_pages.SetFiltered(false);
    m_pages.SetFilter(QString());
}

// ---- news and selection --------------------------------------------------------------

void TDatas::LoadNews()
{
    // The news file is loaded directly, without the container checks of LoadListFile. The trial
    // opening tells a file that cannot be opened, which is kept and not written over, from a
    // damaged one, which an empty list replaces.
    const QString path = ListPath(QStringLiteral("news.cds"));
    bool loaded = false;
    m_unreadable[kNews] = false;
    if (QFileInfo::exists(path)) {
        QFile probe(path);
        if (!probe.open(QIODevice::ReadOnly)) {
            // Kept as it is, like the other lists' files.
            m_unreadable[kNews] = true;
            reportListError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, probe.errorString()));
        } else {
            probe.close();
            try {
                m_news.LoadFromFile(path);
                loaded = true;
            } catch (const Error &) {
                loaded = false; // a damaged news file starts an empty list
            }
        }
    }
    if (!loaded) {
        createEmpty(m_news);
        m_changed[kNews] = true;
    } else if (!m_news.Active()) {
        m_news.Open();
    }
    // Restores the sort order that SaveNews stored. A name that is not among the defined indexes
    // is ignored, and a registry error leaves the present order, since the order is not worth
    // failing a load.
    try {
        const auto key = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser,
                                                  m_settings.RegCore + QStringLiteral("\\UI"));
        const QString index = key.readString(QStringLiteral("NewsListCDS.IndexName"));
        if (!index.isEmpty() && m_news.IndexDefs().Find(index))
            m_news.SetIndexName(index);
    } catch (const std::exception &) {
    }
}

void TDatas::SaveNews(bool Close)
{
    if (!m_news.Active())
        return;
    if (m_changed[kNews] && !m_unreadable[kNews]) {
        try {
            m_news.CheckBrowseMode();
            // Change logging is not switched off for the news, so the logged edits are folded into
            // the data before it is written.
            m_news.MergeChangeLog();
            m_news.SaveToFile(ListPath(QStringLiteral("news.cds")), PacketFormat::Binary);
        } catch (const std::exception &) {
        }
    }
    if (Close) {
        try {
            const auto key = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser,
                                                      m_settings.RegCore + QStringLiteral("\\UI"), true);
            key.writeString(QStringLiteral("NewsListCDS.IndexName"), m_news.IndexName());
        } catch (const std::exception &) {
        }
        m_news.Close();
        if (!indexKnown(m_news))
            m_news.SetIndexName(QString());
    }
}

// The indicator is updated first because SaveNews(true) closes the list.
void TDatas::NewsListChanged()
{
    if (OnUpdateNewsIndicator)
        OnUpdateNewsIndicator(true);
    SaveNews(true);
}

void TDatas::OpenSelection(const QString &SiteID)
{
    const QString path = ListPath(QStringLiteral("selection.cds"));
    bool loaded = false;
    if (QFileInfo::exists(path)) {
        try {
            m_selection.LoadFromFile(path);
            loaded = true;
        } catch (const Error &) {
        }
    }
    if (!loaded)
        createEmpty(m_selection);
    else if (!m_selection.Active())
        m_selection.Open();
    // The filter limits the view to one site, while the file holds the rows of all sites. A blank
    // id sets no filter.
    if (!SiteID.isEmpty()) {
        m_selection.SetFilter(QStringLiteral("SiteID=") + SiteID);
        m_selection.SetFiltered(true);
    }
}

// Writes without asking for a changed flag and closes the dataset even when writing fails, so
// OpenSelection has to be called again before the next use.
void TDatas::SaveSelection()
{
    if (!m_selection.Active())
        return;
    try {
        m_selection.CheckBrowseMode();
        m_selection.MergeChangeLog();
        m_selection.SaveToFile(ListPath(QStringLiteral("selection.cds")), PacketFormat::Binary);
    } catch (const std::exception &) {
    }
    m_selection.Close();
    if (!indexKnown(m_selection))
        m_selection.SetIndexName(QStringLiteral("IdxRelation"));
}

// ---- rows ---------------------------------------------------------------------------

void TDatas::DeleteFolder(const QString &FolderID)
{
    // The folders are the top of the chain and have no master, so no link needs lifting here.
    if (m_folders.Active() && m_folders.Locate(QStringLiteral("FolderID"), FolderID))
        m_folders.Delete();
}

void TDatas::DeleteSite(const QString &SiteID)
{
    if (!m_sites.Active())
        return;
    TMasterLinkOff off(m_sites);
    if (m_sites.Locate(QStringLiteral("SiteID"), SiteID))
        m_sites.Delete();
}

void TDatas::DeletePageGroup(const QString &SiteID, const QString &ID)
{
    if (!m_pgroups.Active())
        return;
    TMasterLinkOff off(m_pgroups);
    // With the link off the groups of all sites are visible, so the site id has to be part of the
    // key.
    if (m_pgroups.Locate(QStringLiteral("SiteID;ID"), QVariantList{SiteID, ID}))
        m_pgroups.Delete();
}

void TDatas::DeletePage(const QString &SiteID, const QString &PageID)
{
    if (!m_pages.Active())
        return;
    TMasterLinkOff off(m_pages);
    if (m_pages.Locate(QStringLiteral("SiteID;PageID"), QVariantList{SiteID, PageID}))
        m_pages.Delete();
}

// Adds an unknown page in any mode; a known page is touched only in modes 2 and 3. Mode 2 sets the
// alias, and a real change moves Saved from 1 to 2: "Home" renamed to "Start" turns 1 into 2,
// while a Saved of 3 stays 3. Mode 3 sets Saved to 3. A blank page id or a closed list makes the
// call do nothing.
void TDatas::RegisterPage(const QString &SiteID, const QString &PageID, int Mode, QString Alias)
{
    Alias = Alias.trimmed();
    if (PageID.trimmed().isEmpty() || !m_pages.Active())
        return;
    TMasterLinkOff off(m_pages);
    if (m_pages.Locate(QStringLiteral("SiteID;PageID"), QVariantList{SiteID, PageID})) {
        if (Mode != 2 && Mode != 3)
            return;
        m_pages.Edit();
    } else {
        m_pages.Append();
        m_pages.FieldByName(QStringLiteral("SiteID"))->SetAsString(SiteID);
        m_pages.FieldByName(QStringLiteral("PageID"))->SetAsString(PageID);
    }
    Field *saved = m_pages.FieldByName(QStringLiteral("Saved"));
    if (Mode == 2) {
        Field *alias = m_pages.FieldByName(QStringLiteral("Alias"));
        if (alias->AsString() != Alias) {
            alias->SetAsString(Alias);
            if (saved->AsInteger() == 1)
                saved->SetAsInteger(2);
        }
    } else if (Mode == 3) {
        saved->SetAsInteger(3);
    }
    m_pages.Post();
}

// Carries an alias typed in the local list over to the pages. An equal alias is not passed on, so
// filling the column with the stored aliases does not alter the pages.
void TDatas::LocalCDSAliasChange(Field &Sender)
{
    const QString site = text(m_local, "SiteID"), page = text(m_local, "PageID");
    if (!m_pages.Active())
        return;
    const QVariant alias = m_pages.Lookup(QStringLiteral("SiteID;PageID"), QVariantList{site, page},
                                          QStringLiteral("Alias"));
    if (alias.toString() != Sender.AsString())
        RegisterPage(site, page, 2, Sender.AsString());
}

// Groups holds three comma-separated slots, and the sender's tag says which one to replace:
// "12,,7" with tag 2 and "9" becomes "12,9,7", and an empty text with tag 1 and "5" becomes "5,,".
// It writes to the current row of the pages, so it depends on the master link having placed them
// at the page of the current local row.
void TDatas::LocalCDSGIDChange(Field &Sender)
{
    if (Sender.Tag < 1 || Sender.Tag > 3)
        throw EDatabaseError(QStringLiteral("Wrong GRID field"));
    const QString groups = text(m_pages, "Groups");
    QStringList parts = groups.split(QLatin1Char(','));
    while (parts.size() < 3)
        parts.append(QString());
    if (parts.size() > 3) // the third part keeps any further commas
        parts = QStringList{parts[0], parts[1], parts.mid(2).join(QLatin1Char(','))};
    parts[Sender.Tag - 1] = Sender.AsString();
    // A row already being edited or inserted is carried on with; Post below ends either case.
    if (m_pages.State() == DataSetState::Browse)
        m_pages.Edit();
    m_pages.FieldByName(QStringLiteral("Groups"))->SetAsString(parts.join(QLatin1Char(',')));
    Field *saved = m_pages.FieldByName(QStringLiteral("Saved"));
    if (saved->AsInteger() == 1)
        saved->SetAsInteger(2);
    m_pages.Post();
}

// Copies the chosen group's name into GName of the same slot. A tag outside 1 to 3 is ignored
// here, whereas LocalCDSGIDChange raises an error.
void TDatas::LocalCDSGLookChange(Field &Sender)
{
    if (Sender.Tag >= 1 && Sender.Tag <= 3)
        m_local.FieldByName(QStringLiteral("GName%1").arg(Sender.Tag))->SetAsString(Sender.AsString());
}

// ---- views and notices ------------------------------------------------------------------

void TDatas::FillProjectsManager(const QString &FolderID, const QString &SiteID)
{
    TProjectsManagerLists &pm = ProjectsManager;
    // Blank ids mean "keep what is selected", so both selections must be read before the lists are
    // cleared. Sub-item 0 of a folder row and sub-item 1 of a site row hold the ids. The site id
    // goes to m_keptSite, where FillSitesList picks it up.
    QString folder = FolderID;
    if (folder.isEmpty() && pm.SelectedFolder >= 0 && pm.SelectedFolder < pm.Folders.size())
        folder = pm.Folders[pm.SelectedFolder].SubItems.value(0);
    m_keptSite = SiteID;
    if (m_keptSite.isEmpty() && pm.SelectedSite >= 0 && pm.SelectedSite < pm.Sites.size())
        m_keptSite = pm.Sites[pm.SelectedSite].SubItems.value(1);

    pm.Folders.clear();
    pm.SelectedFolder = -1;
    pm.Sites.clear();
    pm.SelectedSite = -1;
    if (m_folders.Active()) {
        const int n = m_folders.RecordCount();
        const Field *id = m_folders.FieldByName(QStringLiteral("FolderID"));
        const Field *desc = m_folders.FieldByName(QStringLiteral("FolderDesc"));
        for (int i = 0; i < n; ++i) {
            TListItem item;
            item.ImageIndex = 1;
            item.Caption = m_folders.RecordText(i, desc, false);
            item.SubItems << m_folders.RecordText(i, id, false);
            pm.Folders.append(item);
        }
    }
    // If the wanted folder is gone, nothing is selected and the site list stays empty.
    if (!folder.isEmpty()) {
        for (qsizetype i = 0; i < pm.Folders.size(); ++i) {
            if (pm.Folders[i].SubItems.value(0) == folder) {
                pm.SelectedFolder = int(i);
                FillSitesList(folder); // the folder view's selection fills the sites
                break;
            }
        }
    }
    if (pm.OnChanged)
        pm.OnChanged();
}

void TDatas::FillSitesList(const QString &FolderID)
{
    TProjectsManagerLists &pm = ProjectsManager;
    pm.Sites.clear();
    pm.SelectedSite = -1;
    if (!m_folders.Active() || m_folders.IsEmpty() || !m_sites.Active())
        return;
    // Moving the folder cursor is what selects the sites: through the master link m_sites then
    // holds the rows of that folder. A blank id lists the sites of the folder the cursor is on,
    // and an unknown one leaves the list empty.
    if (!FolderID.isEmpty() && !m_folders.Locate(QStringLiteral("FolderID"), FolderID))
        return;
    const int n = m_sites.RecordCount();
    QString kept;
    for (int i = 0; i < n; ++i) {
        auto value = [&](const char *name) {
            return m_sites.RecordValue(i, m_sites.FieldByName(QLatin1String(name)));
        };
        const int state = value("StatActive").toInt();
        TListItem item;
        item.ImageIndex = 0;
        // States 0, 6 and 10 get no state image (-1); any other state, such as 2, gets image 0.
        item.StateIndex = state == 0 || state == 6 || state == 10 ? -1 : 0;
        item.Caption = value("SiteDesc").toString();
        const QString display = value("TZ_Display").toString();
        // The order of the sub-items is fixed, because readers take them by position: address,
        // site id, state text, state number, folder id, time zone bias, time zone text.
        // FillProjectsManager reads the site id at 1.
        item.SubItems << value("SiteURL").toString() << value("SiteID").toString() << GetStatStateText(state)
                      << QString::number(state) << FolderID << QString::number(value("TZ_Bias").toInt())
                      << (display.isEmpty() ? QStringLiteral("n/a") : display);
        pm.Sites.append(item);
    }
    std::stable_sort(pm.Sites.begin(), pm.Sites.end(), [](const TListItem &a, const TListItem &b) {
        return QString::compare(a.Caption, b.Caption, Qt::CaseInsensitive) < 0;
    });
    // The kept site is looked up after sorting, since SelectedSite is a position in the sorted
    // list.
    for (qsizetype i = 0; i < pm.Sites.size(); ++i) {
        if (!m_keptSite.isEmpty() && pm.Sites[i].SubItems.value(1) == m_keptSite) {
            pm.SelectedSite = int(i);
            break;
        }
    }
}

// The names keep the order of the folder view, so the returned position fits the list too; -1
// means that no folder is selected.
int TDatas::GetFolderList(QStringList &List) const
{
    List.clear();
    for (const TListItem &item : ProjectsManager.Folders)
        List.append(item.Caption);
    return ProjectsManager.SelectedFolder;
}

// The messages are posted, so the windows react after the caller has finished its changes, not in
// the middle of them.
void TDatas::NotifyProjectViews(int Param)
{
    ProjectsHandlesList.ForEach(
        [](zb::platform::HWND h, int p) { zb::platform::postMessage(h, WM_PROJECTS_CHANGED, zb::platform::WPARAM(p), 0); },
        Param);
}

void TDatas::NotifyPageGroupWindows()
{
    GroupsHandlesList.ForEach([](zb::platform::HWND h) { zb::platform::postMessage(h, WM_PAGE_GROUPS_CHANGED, 0, 0); });
}

void TDatas::CreateFilters()
{
    for (DataSet *ds : {&m_filter, &m_filterRanges}) {
        createEmpty(*ds);
        for (const char *name : {"FirstIP", "LastIP"}) {
            // m_filter has no LastIP field, so the search may find nothing there. The mask's
            // padding blanks are stripped for display.
            if (Field *f = ds->FindField(QLatin1String(name))) {
                f->EditMask = QStringLiteral("999.999.999.999;1; ");
                f->OnGetText = [](Field &field, QString &text, bool) { text = FilterIPText(field.AsString()); };
            }
        }
    }
}

// The rows are thrown away and not saved; CreateFilters starts both lists empty again.
void TDatas::CloseFilters()
{
    for (DataSet *ds : {&m_filter, &m_filterRanges}) {
        if (ds->Active()) {
            ds->EmptyDataSet();
            ds->Close();
        }
    }
}

void TDatas::ResyncDataset(DataSet &Dataset)
{
    if (!Dataset.Active())
        return;
    // An edit in progress is finished before the refresh, which reads the rows anew.
    Dataset.CheckBrowseMode();
    Dataset.Refresh();
}

} // namespace zb::host

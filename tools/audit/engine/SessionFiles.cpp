#include "tools/audit/engine/SessionFiles.h"

#include "tools/audit/engine/ReadOptions.h"
#include "tools/audit/engine/uAuditDatas.h"

#include "tools/audit/engine/AuditGlobalConst.h"
#include "tools/audit/engine/AuditUtils.h"

#include "platform/files/AtomicFile.h"
#include "platform/registry/Registry.h"

#include "platform/text/StringList.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QtEndian>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <exception>
#include <stdexcept>
#include <mutex>
#include <thread>
#include <optional>
#include <system_error>
#include <utility>
#include <cerrno>
#include <cstring>
#include <vector>
#include <unistd.h>

using namespace zb::dataset;
using zb::audit::SessionCounters;
using zb::audit::SessionFileNames;
using zb::audit::mpError;
using zb::audit::mpWarning;

namespace {

const QString kLinks = QStringLiteral("links");
const QString kPages = QStringLiteral("pages");
const QString kOrphaned = QStringLiteral("orphaned");
const QString kFormData = QStringLiteral("formdata");
const QString kReferences = QStringLiteral("references");
const QString kBackupExt = QStringLiteral(".$$$");
// The second name under which a backup is renamed over its current file.
const QString kSwapSuffix = QStringLiteral(".swap");
const QString kCrLf = QStringLiteral("\r\n");

const QString kReadError = QStringLiteral(
    "Session files read error! Data might be corrupted. Check up whether the files are not accessed by another "
    "application. Close the task and run it again.");
const QString kReadSessionError = QStringLiteral("Error on reading session. Try to close the task and run it again.");
const QString kMissing = QStringLiteral("Some session files are missing. The session can not be loaded.");
const QString kCorruptedFile = QStringLiteral("Session file %1 is corrupted");
const QString kIncorrect = QStringLiteral("Incorrect version of session files or they are corrupted");
const QString kRegAccess = QStringLiteral(
    "Error on access registry key %1. The register key may be absent or corrupted. You may also be unauthorized "
    "to read or change the key. The session data can be distorted.");
const QString kReadOnlyText = QStringLiteral(
    "The backup files may be marked read-only or being accessed by another application. Try to delete these files "
    "(files with .$$$ extension).");
const QString kFreeSpace = QStringLiteral("Verify the free space on your disk.");

[[noreturn]] void corrupted() { throw EReadAuditFromStorage(kIncorrect); }

// Member ids of the id lists: "$" and 8 hexadecimal digits each, of the
// records of a list as they stand (no list of the ids is made), written
// straight into the row: a hub page lists tens of thousands of links.
template <class Items, class IdOf>
void putIds(TWrappedRowEncoder &Out, const Items &List, const IdOf &Id)
{
    char *out = Out.PutAscii(List.isEmpty() ? 0 : List.size() * 10 - 1);
    bool first = true;
    for (const auto &item : List) {
        if (!first)
            *out++ = ',';
        first = false;
        *out++ = '$';
        // The id's eight digits made side by side in a word: its nibbles
        // spread a byte each, made digits, the highest first.
        std::uint64_t x = std::uint32_t(Id(item));
        x = (x & 0xFFFFu) | ((x & 0xFFFF0000u) << 16);
        x = (x & 0x000000FF000000FFu) | ((x & 0x0000FF000000FF00u) << 8);
        x = (x & 0x000F000F000F000Fu) | ((x & 0x00F000F000F000F0u) << 4);
        const std::uint64_t letters = ((x + 0x0606060606060606u) >> 4) & 0x0101010101010101u;
        x += 0x3030303030303030u + letters * std::uint64_t('a' - '0' - 10);
        x = qToBigEndian(x);
        std::memcpy(out, &x, sizeof x);
        out += sizeof x;
    }
}

template <class Records>
void putIdList(TWrappedRowEncoder &Out, const Records &List)
{
    putIds(Out, List, [](const auto *Record) { return std::int32_t(Record->MemberID()); });
}

// The same for the ids themselves.
void putIdList(TWrappedRowEncoder &Out, const QList<std::int32_t> &Ids)
{
    putIds(Out, Ids, [](std::int32_t Id) { return Id; });
}

// The same for links given by their numbers (a page's children: a hub
// page's are tens of thousands, and a list of them a block of its own).
void putIdList(TWrappedRowEncoder &Out, const zb::audit::NumberList &Links)
{
    struct Records
    {
        const zb::audit::NumberList &numbers;
        struct Iterator
        {
            zb::audit::NumberList::const_iterator at;
            const TLink *operator*() const { return TLink::ByNumber(*at); }
            Iterator &operator++()
            {
                ++at;
                return *this;
            }
            bool operator!=(const Iterator &Other) const { return at != Other.at; }
        };
        bool isEmpty() const { return numbers.empty(); }
        qsizetype size() const { return qsizetype(numbers.size()); }
        Iterator begin() const { return {numbers.begin()}; }
        Iterator end() const { return {numbers.end()}; }
    };
    putIdList(Out, Records{Links});
}

// The ids of a comma text; "$" marks hexadecimal. A damaged entry is an error.
QList<std::int32_t> parseIds(const QString &Text)
{
    QList<std::int32_t> ids;
    if (Text.trimmed().isEmpty())
        return ids;
    for (QString item : zb::platform::fromCommaText(Text)) {
        bool ok = false;
        std::int32_t value;
        if (item.startsWith(QLatin1Char('$')))
            value = std::int32_t(item.mid(1).toUInt(&ok, 16));
        else
            value = item.toInt(&ok);
        if (!ok)
            corrupted();
        ids.append(value);
    }
    return ids;
}

// A text of the model as a row's text: an ASCII one (nearly every address)
// as the model keeps it, with no QString made of it.
void putModelText(TWrappedRowEncoder &Out, const zb::audit::ModelCompactText &Text)
{
    if (Text.isAscii())
        std::memcpy(Out.PutAscii(Text.size()), Text.narrowUnits(), size_t(Text.size()));
    else if (Text.isNarrow())
        Out.PutLatin1(QLatin1StringView(Text.narrowUnits(), Text.size()));
    else
        Out.PutText(Text.toString());
}

// ASCII bytes as a text of the row, with no copy of their own.
void putBytes(TWrappedRowEncoder &Out, const std::string &Bytes)
{
    char *to = Out.PutAscii(qsizetype(Bytes.size()));
    if (!Bytes.empty())
        std::memcpy(to, Bytes.data(), Bytes.size());
}


// Named lists, one line each: name + "::" + the list's comma text.
QString propsText(const TNamedStringLists &Lists)
{
    QString text;
    for (const auto &entry : Lists) {
        text += entry.first + QStringLiteral("::") + zb::platform::commaText(entry.second ? *entry.second
                                                                                        : QStringList());
        text += kCrLf;
    }
    return text;
}

// propsText's UTF-8 of a record's property lists, made in Bytes straight
// from the lists' block: a page's anchors are hundreds of items, and as
// lists of strings, then a text, then its UTF-8, they made a third of the
// pages' rows' work. An item that holds a blank, a quote or a comma is
// quoted, its quotes doubled (commaText). An item that ends with the
// record's address is put together in Item from its units and the
// address's end, not made a text of its own with a copy of the address.
void putPropsText(TWrappedRowEncoder &Out, const TEntity &Record, std::string &Bytes, std::string &Item)
{
    const auto putItem = [&Bytes](auto Text) {
        if (!zb::platform::needsQuotes(Text, u',', u'"')) {
            zb::platform::appendUtf8(Bytes, Text);
            return;
        }
        Bytes += '"';
        for (qsizetype from = 0;;) {
            const qsizetype quote = Text.indexOf(QLatin1Char('"'), from);
            zb::platform::appendUtf8(Bytes, Text.sliced(from, (quote < 0 ? Text.size() : quote) - from));
            if (quote < 0)
                break;
            Bytes += "\"\"";
            from = quote + 1;
        }
        Bytes += '"';
    };
    const zb::audit::ModelCompactText &address = Record.UrlText();
    Bytes.clear();
    for (const auto &[name, list] : Record.PropertyLists().views()) {
        zb::platform::appendUtf8(Bytes, name);
        Bytes += "::";
        // A list of one empty item is two quotes (an empty text reads back as no item).
        const bool oneEmpty = list.size() == 1 && (*list.begin()).length() == 0;
        if (oneEmpty)
            Bytes += "\"\"";
        bool first = true;
        for (const zb::audit::StoredListView::Item item : oneEmpty ? zb::audit::StoredListView() : list) {
            if (!first)
                Bytes += ',';
            first = false;
            if (item.tail && item.owner == Record.Number() && (item.narrow || !item.size) && address.isNarrow()) {
                const qsizetype tail = std::min(item.tail, address.size());
                Item.assign(static_cast<const char *>(item.units), size_t(item.size));
                Item.append(address.narrowUnits() + address.size() - tail, size_t(tail));
                putItem(QLatin1StringView(Item.data(), qsizetype(Item.size())));
            } else {
                item.visit(putItem);
            }
        }
        Bytes += "\r\n";
    }
    Out.PutUtf8(QByteArrayView(Bytes.data(), qsizetype(Bytes.size())));
}

void readProps(const QString &Text, TNamedStringLists &Lists)
{
    if (Text.isEmpty())
        return;
    for (const QString &line : Text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QString l = line;
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
        const qsizetype sep = l.indexOf(QStringLiteral("::"));
        if (sep < 0)
            continue;
        *GetSubList(Lists, l.left(sep)) = zb::platform::fromCommaText(l.mid(sep + 2));
    }
}

QStringList textLines(const QString &Text)
{
    QStringList lines;
    for (const QString &line : Text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QString l = line;
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
        lines.append(l);
    }
    return lines;
}

int intOf(const DataSet &ds, int row, const Field *f) { return f ? ds.RecordValue(row, f).toInt() : 0; }
QString textOf(const DataSet &ds, int row, const Field *f) { return f ? ds.RecordValue(row, f).toString() : QString(); }

Field *need(DataSet &ds, const char *name)
{
    Field *f = ds.FindField(QLatin1String(name));
    if (!f)
        corrupted();
    return f;
}

// Row positions by MemberID in the dataset's current order; a repeated id
// is a damaged file.
QHash<std::int32_t, int> rowsById(DataSet &ds, const char *fieldName = "MemberID")
{
    Field *id = need(ds, fieldName);
    QHash<std::int32_t, int> rows;
    const int n = ds.RecordCount();
    rows.reserve(n);
    for (int i = 0; i < n; ++i) {
        const std::int32_t value = ds.RecordValue(i, id).toInt();
        if (rows.contains(value))
            corrupted();
        rows.insert(value, i);
    }
    return rows;
}

// The old set's flags: bits 0x10000.. mapped to 1, 2, 4, 8, 8; 0x200000 cleared.
int convertOldFlags(int Flags)
{
    static constexpr struct { int from, to; } kMap[] = {
        {0x10000, 1}, {0x20000, 2}, {0x40000, 4}, {0x80000, 8}, {0x100000, 8}};
    for (const auto &m : kMap) {
        if (Flags & m.from)
            Flags = (Flags & ~m.from) | m.to;
    }
    return Flags & ~0x200000;
}

void openHeader(QFile &file, TWrappedHeader &header, TWrappedInfo &info)
{
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(file.fileName(), file.errorString()));
    if (!ReadWrappedHeader(file, header, info))
        throw EReadAuditFromStorage(kCorruptedFile.arg(file.fileName()));
}

QString critical(const QString &What, const QString &Files, const QString &FilesAre, bool Deleted)
{
    if (Deleted)
        return QStringLiteral("Critical error. Cannot save current %1. Backup %2 have been deleted.").arg(What, Files)
            + QLatin1Char(' ') + kFreeSpace;
    return QStringLiteral("Critical error. Cannot save current %1. Backup %2 in undefined condition.")
               .arg(What, FilesAre)
        + QLatin1Char(' ') + kReadOnlyText;
}

} // namespace

// ------------------------------------------------------------ SessionSite

int zb::audit::SessionSite::ChooseSessionSet(int Flags)
{
    return TReadOptChoice(Flags).Result(true);
}

SessionFileNames::SessionFileNames(const QString &Folder, const QString &Extension)
    : Links(Folder + kLinks + Extension), Pages(Folder + kPages + Extension),
      Orphaned(Folder + kOrphaned + Extension), FormData(Folder + kFormData + Extension),
      References(Folder + kReferences + Extension)
{
}

// ------------------------------------------------------------ TSiteSession

TSiteSession::TSiteSession(zb::audit::SessionSite &Site, TDatas &Datas) : FSite(Site), FDatas(Datas) {}

SessionFileNames TSiteSession::Files() const
{
    return SessionFileNames(FSite.SessionFolderPath(), QLatin1Char('.') + FSite.SiteID());
}

bool TSiteSession::ReadSession()
{
    try {
        const QString folder = FSite.SessionFolderPath();
        const QString id = FSite.SiteID();
        const QStringList oldNames = {folder + id + QStringLiteral("-site"), folder + id + QStringLiteral("-orphaned"),
                                      folder + id + QStringLiteral("-formdata")};
        bool oldFound = false;
        for (const QString &name : oldNames)
            oldFound = oldFound || QFileInfo::exists(name);
        if (oldFound && !QFileInfo::exists(Files().Links)) {
            FSite.Talk(QStringLiteral("Session files of the old Dezezev's versions are detected.\r\n%1\r\nThe data "
                                      "format of the old and current version are not compatible. The old version "
                                      "files will be deleted.")
                           .arg(oldNames.join(kCrLf)),
                       mpWarning);
        }
        int choice = 0;
        DetectSessionFiles(choice);
        const QString current = QLatin1Char('.') + id;
        switch (choice) {
        case 1:
        case -1:
            return LoadSession(current);
        case -2:
            return LoadSession(kBackupExt);
        case -3:
            return LoadOldSession(current);
        case -4:
            return LoadOldSession(kBackupExt);
        default:
            return true;
        }
    } catch (...) {
        FSite.Talk(kReadSessionError, mpError);
        return false;
    }
}

void TSiteSession::ProbeSessionFile(const QString &FileName, int OldBit, int CurrentBit, int &Flags)
{
    if (!QFileInfo::exists(FileName))
        return;
    try {
        QFile file(FileName);
        TWrappedHeader header;
        TWrappedInfo info;
        openHeader(file, header, info);
        if (info.DataSetVersion == kOldSessionVersion)
            Flags |= OldBit;
        else if (info.DataSetVersion == kSessionVersion)
            Flags |= CurrentBit;
    } catch (...) {
        FSite.Talk(kReadError, mpError);
    }
}

void TSiteSession::DetectSessionFiles(int &Choice)
{
    try {
        int flags = 0;
        const SessionFileNames current = Files();
        ProbeSessionFile(current.Links, 4, 1, flags);
        ProbeSessionFile(SessionFileNames(FSite.SessionFolderPath(), kBackupExt).Links, 8, 2, flags);
        Choice = flags <= 1 ? flags : FSite.ChooseSessionSet(flags);
    } catch (...) {
        FSite.Talk(kReadSessionError, mpError);
    }
}

void TSiteSession::ReadStampedFile(const QString &FileName, const TWrappedStamp &Stamp, DataSet &DataSet,
                                   quint16 Version)
{
    QFile file(FileName);
    TWrappedHeader header;
    TWrappedInfo info;
    openHeader(file, header, info);
    if (info.Stamp != Stamp)
        throw EReadAuditFromStorage(QStringLiteral("%1. %2").arg(
            QStringLiteral("File %1 does not belong to the currently loaded session").arg(FileName),
            QStringLiteral("The session can not be loaded")));
    if (info.DataSetVersion != Version)
        throw EReadAuditFromStorage(
            QStringLiteral("%1. %2").arg(QStringLiteral("File %1 does not belong to the current version").arg(FileName),
                                         QStringLiteral("The session can not be loaded")));
    DataSet.Close();
    try {
        LoadWrappedBody(file, header.DataCRC, info.PacketSize, DataSet, info.DataSetVersion);
    } catch (const EDataCRCError &) {
        throw EReadAuditFromStorage(kCorruptedFile.arg(FileName));
    }
    DataSet.SetLogChanges(false);
}

void TSiteSession::ReadOptionalFile(const QString &FileName, const TWrappedStamp &Stamp, bool &Ok,
                                    DataSet &DataSet, const QString &Consequence, quint16 Version)
{
    Ok = false;
    QFile file(FileName);
    TWrappedHeader header;
    TWrappedInfo info;
    openHeader(file, header, info);
    const auto warn = [&](const QString &text) {
        FSite.Talk(QStringLiteral("%1. %2").arg(text, Consequence), mpWarning);
    };
    if (info.Stamp != Stamp) {
        warn(QStringLiteral("File %1 does not belong to the currently loaded session").arg(FileName));
        return;
    }
    if (info.DataSetVersion != Version) {
        warn(QStringLiteral("File %1 does not belong to the current version").arg(FileName));
        return;
    }
    DataSet.Close();
    try {
        LoadWrappedBody(file, header.DataCRC, info.PacketSize, DataSet, info.DataSetVersion);
    } catch (const EDataCRCError &) {
        warn(kCorruptedFile.arg(FileName));
        return;
    }
    DataSet.SetLogChanges(false);
    Ok = true;
}

void TSiteSession::ClearSession()
{
    FSite.ReleaseRecords();
    FSite.Links().Clear();
    FSite.Entities().Clear();
    if (TOrphanFiles *orphans = FSite.OrphanFiles())
        orphans->Clear();
    FSite.SetCounters(SessionCounters());
    FDatas.ResetFormsData();
}

bool TSiteSession::LoadSession(const QString &Extension)
{
    return loadSet(Extension, false);
}

bool TSiteSession::LoadOldSession(const QString &Extension)
{
    return loadSet(Extension, true);
}

bool TSiteSession::loadSet(const QString &Extension, bool Old)
{
    try {
        const SessionFileNames names(FSite.SessionFolderPath(), Extension);
        if (!QFileInfo::exists(names.Links) || !QFileInfo::exists(names.Pages)
            || (Old && !QFileInfo::exists(names.References)))
            throw EReadAuditFromStorage(kMissing);
        try {
            if (Old)
                loadOld(names);
            else
                loadCurrent(names);
        } catch (...) {
            ClearSession();
            throw;
        }
        return true;
    } catch (const ERegAccess &e) {
        FSite.Talk(e.Message(), mpError);
    } catch (const EReadAuditFromStorage &e) {
        FSite.Talk(e.Message(), mpError);
    } catch (...) {
        FSite.Talk(kReadError, mpError);
    }
    return false;
}

namespace {

// A links row's values, whichever way the file is read; a column the file
// has not reads as null (0, empty text).
struct LinkValues
{
    std::int32_t MemberID = 0;
    std::int32_t Parent = 0;
    std::int32_t RefRef = 0;
    std::optional<int> KindOfScan;
    QString URL, Body, HtmlAttr, addiProps, Source, orgURL;
};

// The header row's values and the first link's id.
struct LinksHead
{
    std::int32_t ScanDate = 0;
    std::int32_t Elapsed = 0;
    std::optional<std::int32_t> RootID;
    bool Found = true;  // the header row is there
};

// The link rows in MemberID order without the header row, and the header's values.
struct LinkRows
{
    DataSet &ds;
    Field *MemberID, *URL, *Body, *HtmlAttr, *addiProps, *Source, *Parent, *RefRef, *orgURL, *KindOfScan;
    std::int32_t ScanDate = 0;
    std::int32_t Elapsed = 0;
    int first = 0;  // the first row with MemberID >= 0

    explicit LinkRows(DataSet &d) : ds(d)
    {
        MemberID = need(ds, "MemberID");
        URL = need(ds, "URL");
        Body = ds.FindField(QStringLiteral("Body"));
        HtmlAttr = ds.FindField(QStringLiteral("HtmlAttr"));
        addiProps = ds.FindField(QStringLiteral("addiProps"));
        Source = ds.FindField(QStringLiteral("Source"));
        Parent = need(ds, "Parent");
        RefRef = need(ds, "RefRef");
        orgURL = ds.FindField(QStringLiteral("orgURL"));
        KindOfScan = ds.FindField(QStringLiteral("KindOfScan"));
        ds.SetIndexFieldNames(QStringLiteral("MemberID"));
        const int n = ds.RecordCount();
        bool header = false;
        while (first < n && ds.RecordValue(first, MemberID).toInt() < 0) {
            if (ds.RecordValue(first, MemberID).toInt() == -2) {
                header = true;
                ScanDate = ds.RecordValue(first, Parent).toInt();
                Elapsed = ds.RecordValue(first, RefRef).toInt();
            }
            ++first;
        }
        if (!header)
            corrupted();
    }
    int count() const { return ds.RecordCount(); }
    LinksHead head() const
    {
        LinksHead h{ScanDate, Elapsed, {}, true};
        if (first < count())
            h.RootID = ds.RecordValue(first, MemberID).toInt();
        return h;
    }
    void at(int row, LinkValues &v) const
    {
        v.MemberID = ds.RecordValue(row, MemberID).toInt();
        v.Parent = ds.RecordValue(row, Parent).toInt();
        v.RefRef = ds.RecordValue(row, RefRef).toInt();
        v.KindOfScan = KindOfScan ? std::optional<int>(ds.RecordValue(row, KindOfScan).toInt()) : std::nullopt;
        v.URL = textOf(ds, row, URL);
        v.Body = textOf(ds, row, Body);
        v.HtmlAttr = textOf(ds, row, HtmlAttr);
        v.addiProps = textOf(ds, row, addiProps);
        v.Source = textOf(ds, row, Source);
        v.orgURL = textOf(ds, row, orgURL);
    }
};

// The columns of a links file read row by row.
struct LinkColumns
{
    int MemberID, URL, Body, HtmlAttr, addiProps, Source, Parent, RefRef, orgURL, KindOfScan;

    explicit LinkColumns(const zb::dataset::TWrappedRowReader &r)
        : MemberID(r.ColumnOf(QStringLiteral("MemberID"))), URL(r.ColumnOf(QStringLiteral("URL"))),
          Body(r.ColumnOf(QStringLiteral("Body"))), HtmlAttr(r.ColumnOf(QStringLiteral("HtmlAttr"))),
          addiProps(r.ColumnOf(QStringLiteral("addiProps"))), Source(r.ColumnOf(QStringLiteral("Source"))),
          Parent(r.ColumnOf(QStringLiteral("Parent"))), RefRef(r.ColumnOf(QStringLiteral("RefRef"))),
          orgURL(r.ColumnOf(QStringLiteral("orgURL"))), KindOfScan(r.ColumnOf(QStringLiteral("KindOfScan")))
    {
    }
    bool whole() const { return MemberID >= 0 && URL >= 0 && Parent >= 0 && RefRef >= 0; }
    static int intAt(const std::vector<QVariant> &row, int c) { return c >= 0 ? row[size_t(c)].toInt() : 0; }
    static QString textAt(const std::vector<QVariant> &row, int c)
    {
        return c >= 0 ? row[size_t(c)].toString() : QString();
    }
    void at(const std::vector<QVariant> &row, LinkValues &v) const
    {
        v.MemberID = intAt(row, MemberID);
        v.Parent = intAt(row, Parent);
        v.RefRef = intAt(row, RefRef);
        v.KindOfScan = KindOfScan >= 0 ? std::optional<int>(intAt(row, KindOfScan)) : std::nullopt;
        v.URL = textAt(row, URL);
        v.Body = textAt(row, Body);
        v.HtmlAttr = textAt(row, HtmlAttr);
        v.addiProps = textAt(row, addiProps);
        v.Source = textAt(row, Source);
        v.orgURL = textAt(row, orgURL);
    }
};

// The items of a collection by member id: ids and items in one sorted
// array, searched without reading the items themselves (the collection's
// own index reads every item it passes: a cache miss per step at millions).
template <class T>
class IdTable
{
public:
    explicit IdTable(TStrangeCollection &Collection)
    {
        m_rows.reserve(size_t(Collection.Count()));
        for (int i = 0; i < Collection.Count(); ++i)
            m_rows.push_back({Collection.Item(i)->MemberID(), static_cast<T *>(Collection.Item(i))});
        const auto byId = [](const Row &a, const Row &b) { return a.first < b.first; };
        if (!std::is_sorted(m_rows.begin(), m_rows.end(), byId))
            std::sort(m_rows.begin(), m_rows.end(), byId);
    }
    T *operator()(std::int32_t Id) const
    {
        const auto it = std::lower_bound(m_rows.begin(), m_rows.end(), Id,
                                         [](const Row &row, std::int32_t id) { return row.first < id; });
        return it != m_rows.end() && it->first == Id ? it->second : nullptr;
    }

private:
    using Row = std::pair<std::int32_t, T *>;
    std::vector<Row> m_rows;
};

// A new item of the collection takes Id when it is above every id given:
// the counter stands just below it, so the item goes straight to the end of
// the id index. Other ids are given afterwards (SetMemberID), which costs a
// search of the index.
void expectId(TStrangeCollection &Collection, std::int32_t Id)
{
    if (Id > Collection.LastMemberID())
        Collection.SetLastMemberID(Id - 1);
}

// Fills a loaded link from its row; the parent id is returned.
std::int32_t fillLink(TLinks &links, TLink *link, const LinkValues &v)
{
    if (link->MemberID() != v.MemberID) {
        if (links.FindById(v.MemberID))
            corrupted();
        TWriteLock lock(links.Lock());
        links.SetMemberID(link, v.MemberID);
    }
    if (v.KindOfScan)
        link->SetScanKind(std::int16_t(*v.KindOfScan));
    if (!v.addiProps.isEmpty())
        readProps(v.addiProps, link->SubLists());
    if (!v.HtmlAttr.isEmpty())
        link->Attributes().SetStrings(textLines(v.HtmlAttr));
    link->SetSource(v.Source);
    return v.Parent;
}

// Fills an entity from its pages row (the fields both versions share).
void fillEntity(TEntity *e, DataSet &ds, int row)
{
    const auto f = [&ds](const char *name) { return ds.FindField(QLatin1String(name)); };
    e->SetFlags(intOf(ds, row, f("FCheckState")));
    e->SetContentType(textOf(ds, row, f("FContentTypeS")));
    e->SetTitle(textOf(ds, row, f("Title")));
    e->RespCode = intOf(ds, row, f("RespCode"));
    e->SizeN = intOf(ds, row, f("SizeN"));
    e->SetSizeS(textOf(ds, row, f("SizeS")));
    e->Deep = intOf(ds, row, f("Deep"));
    if (Field *lm = f("LastModified"))
        e->LastModified = ds.RecordValue(row, lm).toDouble();
    e->ContMimeType = textOf(ds, row, f("ContMimeType")).trimmed().toInt();
    e->ContSubType = intOf(ds, row, f("ContSubType"));
    const QString props = textOf(ds, row, f("addiProps"));
    if (!props.isEmpty()) {
        TNamedStringLists lists;
        readProps(props, lists);
        e->PropertyLists().assign(lists);
    }
    e->SetCondPhrase(textOf(ds, row, f("CondPhrase")));
}

} // namespace

void TSiteSession::countLoaded()
{
    SessionCounters c = FSite.Counters();
    c.PageCount = c.CheckedCount = c.ErrorCount = 0;
    TEntities &entities = FSite.Entities();
    for (int i = 0; i < entities.Count(); ++i) {
        TEntity *e = entities.GetItem(i);
        // As the checks count: a page whose check ended in error is no page.
        const bool error = e->SchemeBehavior().IsError();
        c.PageCount += !error && e->IsWebPage() ? 1 : 0;
        c.ErrorCount += error ? 1 : 0;
        c.CheckedCount += e->SchemeBehavior().IsNotChecked() ? 0 : 1;
    }
    FSite.SetCounters(c);
}

namespace {

// The site's links cleared, then the links file opened at its packet.
void openLinksFile(zb::audit::SessionSite &Site, QFile &File, TWrappedHeader &Header, TWrappedInfo &Info,
                   TWrappedStamp &Stamp, quint16 &Version)
{
    Site.ReleaseRecords();
    Site.Links().Clear();
    openHeader(File, Header, Info);
    Stamp = Info.Stamp;
    Version = Info.DataSetVersion;
}

} // namespace

void TSiteSession::readLinksFile(const QString &Name, TWrappedStamp &Stamp, quint16 &Version, bool CrcIsCorruption)
{
    DataSet &linksCds = FDatas.LinksCDS;
    linksCds.Close();
    QFile file(Name);
    TWrappedHeader header;
    TWrappedInfo info;
    openLinksFile(FSite, file, header, info, Stamp, Version);
    try {
        LoadWrappedBody(file, header.DataCRC, info.PacketSize, linksCds, info.DataSetVersion);
    } catch (const EDataCRCError &) {
        // The previous version's loader reports it as a general read error.
        if (!CrcIsCorruption)
            throw;
        throw EReadAuditFromStorage(kCorruptedFile.arg(Name));
    }
    linksCds.MergeChangeLog();
    linksCds.SetLogChanges(false);
}

namespace {

// A first pass over the links file read row by row: its CRC, the header row
// and the first link's id, and whether its rows stand in member id order
// (false: it is read as a dataset). Of the site, only its links are cleared.
bool scanLinksFile(zb::audit::SessionSite &Site, const QString &Name, TWrappedStamp &Stamp, quint16 &Version,
                   LinksHead &Head, qint64 &Rows)
{
    QFile file(Name);
    TWrappedHeader header;
    TWrappedInfo info;
    openLinksFile(Site, file, header, info, Stamp, Version);
    try {
        TWrappedRowReader reader(file, header.DataCRC, info.PacketSize);
        const LinkColumns columns(reader);
        if (!columns.whole())
            return false;
        bool headerRow = false;
        std::optional<std::int32_t> last;
        std::vector<QVariant> values;
        Rows = 0;
        Head = LinksHead();
        while (reader.Next(values)) {
            const std::int32_t id = LinkColumns::intAt(values, columns.MemberID);
            if (last && id < *last)
                return false;
            last = id;
            if (id == -2) {
                headerRow = true;
                Head.ScanDate = LinkColumns::intAt(values, columns.Parent);
                Head.Elapsed = LinkColumns::intAt(values, columns.RefRef);
            } else if (id >= 0 && !Head.RootID) {
                Head.RootID = id;
            }
            ++Rows;
        }
        Head.Found = headerRow;
        return true;
    } catch (const EDataCRCError &) {
        throw EReadAuditFromStorage(kCorruptedFile.arg(Name));
    } catch (const EDatabaseError &) {
        // Not the binary form, or damaged: the dataset's reader says which.
        return false;
    }
}

// The header row's counters; the first link's id as the root id.
void startRows(zb::audit::SessionSite &Site, const LinksHead &Head)
{
    SessionCounters counters = Site.Counters();
    counters.ScanDate = std::uint32_t(Head.ScanDate);
    counters.ElapsedSeconds = Head.Elapsed;
    Site.SetCounters(counters);
    if (Head.RootID)
        Site.Entities().RootID = *Head.RootID;
}

} // namespace

void TSiteSession::giveEntityId(TEntity *Target, std::int32_t MemberID)
{
    TEntities &entities = FSite.Entities();
    if (Target->MemberID() == MemberID)
        return;
    if (entities.FindById(MemberID))
        corrupted();
    TWriteLock lock(entities.Lock());
    entities.SetMemberID(Target, MemberID);
    if (entities.LastMemberID() < MemberID)
        entities.SetLastMemberID(MemberID);
}

void TSiteSession::addIdLists(TEntity *Entity, DataSet &Pages, int Row, const IdResolver<TEntity> &ParentOf,
                              const IdResolver<TLink> &ReferrerOf, const IdResolver<TLink> &ChildOf,
                              const QHash<std::int32_t, QList<TLink *>> *LinksOfRef)
{
    const auto text = [&Pages, Row](const char *name) { return textOf(Pages, Row, Pages.FindField(QLatin1String(name))); };
    for (std::int32_t id : parseIds(text("ParentsEnt"))) {
        if (!ParentOf(id))
            corrupted();
    }
    const auto addReferrer = [Entity](TLink *Link) {
        if (Link->Target() == Entity)
            Entity->AddReferrer(Link, nullptr);
    };
    for (std::int32_t id : parseIds(text("ParentsRef"))) {
        if (LinksOfRef) {
            const auto links = LinksOfRef->constFind(id);
            if (links == LinksOfRef->constEnd())
                corrupted();
            for (TLink *l : *links)
                addReferrer(l);
        } else {
            TLink *l = ReferrerOf(id);
            if (!l)
                corrupted();
            addReferrer(l);
        }
    }
    for (std::int32_t id : parseIds(text("Children"))) {
        TLink *l = ChildOf(id);
        if (!l)
            corrupted();
        Entity->AddChild(l);
    }
}

void TSiteSession::loadCurrent(const SessionFileNames &Names)
{
    TLinks &links = FSite.Links();
    TEntities &entities = FSite.Entities();
    DataSet &linksCds = FDatas.LinksCDS;
    TWrappedStamp stamp;
    quint16 version;
    LinksHead head;
    qint64 rows = 0;
    // A links file in member id order (as saves write it) is read row by row;
    // any other through the dataset's index.
    const bool streamed = scanLinksFile(FSite, Names.Links, stamp, version, head, rows);
    std::optional<LinkRows> r;
    if (!streamed) {
        readLinksFile(Names.Links, stamp, version, true);
        rows = linksCds.RecordCount();
    }
    if (rows > 0) {
        entities.Clear();
        DataSet &ents = FDatas.EntsCDS;
        ReadStampedFile(Names.Pages, stamp, ents, version);
        if (!streamed)
            head = r.emplace(linksCds).head();
        if (!head.Found)
            corrupted();
        startRows(FSite, head);

        ents.SetIndexFieldNames(QStringLiteral("MemberID"));
        const QHash<std::int32_t, int> entRows = rowsById(ents);
        Field *entUrl = need(ents, "URL");
        Field *entBody = ents.FindField(QStringLiteral("Body"));
        Field *entKind = ents.FindField(QStringLiteral("KindOfScan"));
        QList<QPair<TLink *, std::int32_t>> parents;
        parents.reserve(rows);
        const auto addLink = [&](const LinkValues &v) {
            bool isNew = false;
            expectId(links, v.MemberID);
            expectId(entities, v.RefRef);
            TLink *link = links.AddLink(isNew, v.orgURL, v.URL, v.Body);
            parents.append({link, fillLink(links, link, v)});
            if (!isNew)
                return;
            TEntity *target = link->Target();
            const auto found = entRows.constFind(v.RefRef);
            if (found == entRows.constEnd())
                corrupted();
            const int entRow = found.value();
            const std::int32_t entId = ents.RecordValue(entRow, ents.FindField(QStringLiteral("MemberID"))).toInt();
            giveEntityId(target, entId);
            target->SetUrl(textOf(ents, entRow, entUrl));
            target->SetBody(textOf(ents, entRow, entBody));
            fillEntity(target, ents, entRow);
            if (entKind)
                target->SetScanKind(std::int16_t(ents.RecordValue(entRow, entKind).toInt()));
            target->ReadMetaProps();
        };
        LinkValues v;
        if (streamed) {
            QFile file(Names.Links);
            TWrappedHeader header;
            TWrappedInfo info;
            openHeader(file, header, info);
            TWrappedRowReader reader(file, header.DataCRC, info.PacketSize);
            const LinkColumns columns(reader);
            std::vector<QVariant> values;
            try {
                while (reader.Next(values)) {
                    columns.at(values, v);
                    if (v.MemberID >= 0)
                        addLink(v);
                }
            } catch (const EDataCRCError &) {
                throw EReadAuditFromStorage(kCorruptedFile.arg(Names.Links));
            }
        } else {
            for (int row = r->first; row < r->count(); ++row) {
                r->at(row, v);
                addLink(v);
            }
        }
        countLoaded();
        const IdTable<TEntity> entityTable(entities);
        const IdTable<TLink> linkTable(links);
        // Resolvers that refer to the tables (a table is never copied per call).
        const IdResolver<TEntity> entityById = [&entityTable](std::int32_t id) { return entityTable(id); };
        const IdResolver<TLink> linkById = [&linkTable](std::int32_t id) { return linkTable(id); };
        for (const auto &p : parents) {
            if (p.second == -1)
                continue;
            TEntity *parent = entityById(p.second);
            if (!parent)
                corrupted();
            p.first->SetParent(parent);
        }
        Field *entId = need(ents, "MemberID");
        for (int row = 0; row < ents.RecordCount(); ++row) {
            TEntity *e = entityById(ents.RecordValue(row, entId).toInt());
            if (!e)
                corrupted();
            addIdLists(e, ents, row, entityById, linkById, linkById);
        }
        ReadSnapshot();
        ents.Close();
    }
    linksCds.Close();
    loadOptionalFiles(Names, stamp, version);
    entities.RecalcStates();
    FSite.SetSessionModified(false);
}

void TSiteSession::loadOld(const SessionFileNames &Names)
{
    TLinks &links = FSite.Links();
    TEntities &entities = FSite.Entities();
    DataSet &linksCds = FDatas.LinksCDS;
    TWrappedStamp stamp;
    quint16 version;
    readLinksFile(Names.Links, stamp, version, false);
    if (linksCds.RecordCount() > 0) {
        entities.Clear();
        DataSet &refs = FDatas.RefsCDS;
        DataSet &ents = FDatas.EntsCDS;
        ReadStampedFile(Names.References, stamp, refs, version);
        ReadStampedFile(Names.Pages, stamp, ents, version);
        const LinkRows r(linksCds);
        startRows(FSite, r.head());

        refs.SetIndexFieldNames(QStringLiteral("MemberID"));
        ents.SetIndexFieldNames(QStringLiteral("MemberID"));
        const QHash<std::int32_t, int> refRows = rowsById(refs);
        const QHash<std::int32_t, int> entRows = rowsById(ents);
        Field *refId = need(refs, "MemberID");
        Field *refEntity = need(refs, "EntityRef");
        Field *refCond = refs.FindField(QStringLiteral("FCondPhrase"));
        Field *refState = refs.FindField(QStringLiteral("FCheckState"));
        // A pages row id names the entity of the reference row that points to it.
        QHash<std::int32_t, std::int32_t> entityOfPage;
        for (int i = 0; i < refs.RecordCount(); ++i) {
            const std::int32_t page = refs.RecordValue(i, refEntity).toInt();
            if (!entityOfPage.contains(page))
                entityOfPage.insert(page, refs.RecordValue(i, refId).toInt());
        }
        QHash<std::int32_t, QList<TLink *>> linksOfRef;
        QList<QPair<TLink *, std::int32_t>> parents;
        LinkValues v;
        for (int row = r.first; row < r.count(); ++row) {
            bool isNew = false;
            r.at(row, v);
            const std::int32_t refRef = v.RefRef;
            const auto ref = refRows.constFind(refRef);
            expectId(links, v.MemberID);
            if (ref != refRows.constEnd())
                expectId(entities, refs.RecordValue(ref.value(), refId).toInt());
            const QString url = v.URL;
            TLink *link = links.AddLink(isNew, v.orgURL, url, v.Body);
            parents.append({link, fillLink(links, link, v)});
            linksOfRef[refRef].append(link);
            if (!isNew)
                continue;
            TEntity *target = link->Target();
            if (ref == refRows.constEnd())
                corrupted();
            const std::int32_t entId = refs.RecordValue(ref.value(), refId).toInt();
            giveEntityId(target, entId);
            if (HasAnchor(url)) {
                target->SetContentType(QString());
                target->SetCondPhrase(textOf(refs, ref.value(), refCond));
                target->SetFlags(convertOldFlags(intOf(refs, ref.value(), refState)));
            } else {
                const auto page = entRows.constFind(refs.RecordValue(ref.value(), refEntity).toInt());
                if (page == entRows.constEnd())
                    corrupted();
                fillEntity(target, ents, page.value());
                target->ReadMetaProps();
            }
        }
        countLoaded();
        const IdTable<TEntity> entityTable(entities);
        const IdTable<TLink> linkTable(links);
        const IdResolver<TLink> linkById = [&linkTable](std::int32_t id) { return linkTable(id); };
        const IdResolver<TEntity> entityOfPageId = [&](std::int32_t pageId) -> TEntity * {
            const auto it = entityOfPage.constFind(pageId);
            return it == entityOfPage.constEnd() ? nullptr : entityTable(it.value());
        };
        for (const auto &p : parents) {
            if (p.second != -1)
                p.first->SetParent(entityOfPageId(p.second));
        }
        Field *entId = need(ents, "MemberID");
        for (int row = 0; row < ents.RecordCount(); ++row) {
            TEntity *e = entityOfPageId(ents.RecordValue(row, entId).toInt());
            if (!e)
                continue;  // a pages row no reference names
            addIdLists(e, ents, row, entityOfPageId, linkById, linkById, &linksOfRef);
        }
        ReadSnapshot();
        ents.Close();
        refs.Close();
    }
    linksCds.Close();
    loadOptionalFiles(Names, stamp, version);
    entities.RecalcStates();
    FSite.SetSessionModified(false);
}

void TSiteSession::loadOptionalFiles(const SessionFileNames &Names, const TWrappedStamp &Stamp, quint16 Version)
{
    if (QFileInfo::exists(Names.Orphaned)) {
        if (TOrphanFiles *orphans = FSite.OrphanFiles())
            orphans->Clear();
        bool ok = false;
        DataSet &cds = FDatas.OrphanedCDS;
        ReadOptionalFile(Names.Orphaned, Stamp, ok, cds,
                         QStringLiteral("The list of orphaned files will not be used in this session"), Version);
        if (ok && cds.RecordCount() > 0) {
            TOrphanFiles &orphans = FSite.MakeOrphanFiles();
            Field *id = need(cds, "MemberID");
            Field *url = need(cds, "URL");
            Field *size = cds.FindField(QStringLiteral("Size"));
            Field *kind = cds.FindField(QStringLiteral("KindOfScan"));
            for (int row = 0; row < cds.RecordCount(); ++row) {
                const std::int32_t memberId = cds.RecordValue(row, id).toInt();
                if (orphans.FindById(memberId))
                    corrupted();
                orphans.AddStored(memberId, kind ? cds.RecordValue(row, kind).toInt() : -1, textOf(cds, row, url),
                                  intOf(cds, row, size));
            }
        }
        cds.Close();
    }
    if (QFileInfo::exists(Names.FormData)) {
        bool ok = false;
        ReadOptionalFile(Names.FormData, Stamp, ok, FDatas.FormsData,
                         QStringLiteral("The saved data of the forms will not be used in this session"), Version);
        if (!ok)
            FDatas.ResetFormsData();
    }
}

// ------------------------------------------------------------------ saving

bool TSiteSession::deleteFiles(SaveStep Step, const QStringList &Files)
{
    for (const QString &name : Files) {
        if (FailHook && FailHook(Step, name))
            return false;
        if (!QFileInfo::exists(name) && !QFileInfo(name).isSymLink())
            continue;
        if (!QFile::remove(name))
            return false;
    }
    return true;
}

void TSiteSession::removeLeftovers(const SessionFileNames &Current, const SessionFileNames &Backups)
{
    for (const QString &name : Current.Four() + Backups.Four())
        zb::platform::removeStaleTemporaries(name);
    // A load never reads a second name; the swap makes it afresh.
    for (const QString &name : Current.Four())
        QFile::remove(name + kSwapSuffix);
}

bool TSiteSession::swapIn(const QString &Backup, const QString &Current)
{
    if (FailHook && FailHook(SaveStep::SwapIn, Current))
        return false;
    // A second name of the backup is renamed over the current name: the
    // current file appears whole in one step and the backup stays.
    const QString temporary = Current + kSwapSuffix;
    QFile::remove(temporary);
    const QByteArray from = QFile::encodeName(Backup);
    const QByteArray to = QFile::encodeName(temporary);
    if (::link(from.constData(), to.constData()) != 0) {
        // A file system without hard links: a copy under the temporary name.
        if (errno != EPERM && errno != EXDEV && errno != ENOTSUP && errno != EMLINK)
            return false;
        if (!QFile::copy(Backup, temporary))
            return false;
    }
    if (::rename(to.constData(), QFile::encodeName(Current).constData()) != 0) {
        QFile::remove(temporary);
        return false;
    }
    return true;
}

void TSiteSession::checkWrite(SaveStep Step, const QString &FileName)
{
    if (FailHook && FailHook(Step, FileName))
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\".").arg(FileName));
}

namespace {

DataSet &defined(DataSet &Shape, void (*Define)(DataSet &))
{
    Define(Shape);
    return Shape;
}

// A session file written row by row: its columns by the names given (the
// row's value I is that of Names[I]), one row that is reused. The rows are
// deflated: the same addresses, texts and tag attributes come back row
// after row, and a session of a large site shrinks several times.
template <size_t N>
class StreamedFile
{
public:
    StreamedFile(DataSet &Shape, void (*Define)(DataSet &), const QString &FileName, const TWrappedStamp &Stamp,
                 const char *const (&Names)[N])
        : m_out(FileName, defined(Shape, Define), kSessionVersion, Stamp, true)
    {
        Shape.Close();
        for (size_t i = 0; i < N; ++i) {
            m_at[i] = m_out.ColumnOf(QLatin1String(Names[i]));
            if (m_at[i] < 0)
                throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(QLatin1String(Names[i])));
        }
        m_row.resize(size_t(m_out.ColumnCount()));
        m_inOrder = N == size_t(m_out.ColumnCount());
        for (size_t i = 0; i < N; ++i)
            m_inOrder = m_inOrder && m_at[i] == int(i);
    }
    QVariant &operator[](size_t I) { return m_row[size_t(m_at[I])]; }
    void Append() { m_out.AppendRow(m_row); }
    // Rows of Count items, which pass one buffer (1 MiB) from about
    // RowsForOneBuffer items on: deflated from the first one, not first
    // written to the file as they are (a megabyte written for nothing, on
    // the thread that appends).
    void DeflateFromStart(qsizetype Count, qsizetype RowsForOneBuffer)
    {
        if (Count >= RowsForOneBuffer)
            m_out.DeflateFromStart();
    }
    void Finish() { m_out.Finish(); }
    void Commit() { m_out.Commit(); }
    // The writer for rows written in place (BeginRow ... EndRow), whose
    // values go in the order of the names: those of the packet's columns.
    TWrappedRowWriter &InPlace()
    {
        if (!m_inOrder)
            throw EDatabaseError(QStringLiteral("The columns of a streamed file are not in their packet's order"));
        return m_out;
    }

private:
    TWrappedRowWriter m_out;
    bool m_inOrder = false;
    std::array<int, N> m_at{};
    std::vector<QVariant> m_row;
};

} // namespace

// The rows of a range of links, written on one thread (a session save
// writes the links' rows on a few).
class LinkRowWriter
{
public:
    explicit LinkRowWriter(TLinks &Links) : m_links(Links) {}

    // Stops early once Dropped() tells that the file is dropped.
    template <class Stop>
    void write(int First, int End, TWrappedRowEncoder &Out, const Stop &Dropped)
    {
        // The links of a range lie side by side nearly always (the blocks
        // they were made in, in turn), and are walked there. A link's
        // target, the target's address and the link's written text lie
        // anywhere in the model, each a wait for memory when read: they
        // are asked for a few links ahead, the target, then the address
        // and the text once the target has come. Each link's target and
        // page are found once, as they are asked for, and kept until its row.
        constexpr int kAhead = 8;
        std::array<Found, kAhead> found;
        for (int i = First; i < End;) {
            int run = 0;
            const TLink *links = m_links.RunAt(i, End, run);
            const auto find = [&found, links](int k) {
                Found &f = found[size_t(k % kAhead)];
                f.target = links[k].Target();
                f.parent = links[k].Parent();
                if (f.target) {
                    __builtin_prefetch(&f.target->UrlText());
                    __builtin_prefetch(f.target);
                }
                if (f.parent)
                    __builtin_prefetch(f.parent);
            };
            for (int k = 0; k < std::min(run, kAhead); ++k)
                find(k);
            for (int k = 0; k < run; ++k) {
                if (Dropped())
                    return;
                if (k + kAhead / 2 < run) {
                    const TLink &ahead = links[k + kAhead / 2];
                    if (const zb::audit::ModelCompactText *url =
                            ahead.TargetUrlText(found[size_t((k + kAhead / 2) % kAhead)].target))
                        url->prefetch();
                    ahead.PrefetchWritten();
                }
                writeRow(links + k, found[size_t(k % kAhead)], Out);
                if (k + kAhead < run)
                    find(k + kAhead);
            }
            i += run;
        }
    }

private:
    // A link's target and page (TLink::Target, TLink::Parent).
    struct Found
    {
        const TEntity *target = nullptr;
        const TEntity *parent = nullptr;
    };

    // The link's values in the columns' order.
    void writeRow(const TLink *link, const Found &found, TWrappedRowEncoder &out)
    {
        out.BeginRow();
        out.PutInt(link->MemberID());
        // An address of ASCII characters, nearly every one, goes to the row
        // as the model keeps it.
        if (const zb::audit::ModelCompactText *url = link->TargetUrlText(found.target))
            putModelText(out, *url);
        else
            out.PutText(link->GetUrl());
        out.PutText(link->Body());
        // The written text (nearly always ASCII) and the attribute lines
        // (nearly always of a byte a character: ASCII, or Latin-1 such as a
        // title's no-break space) go to the row as bytes made without a QString.
        const bool writtenAscii = link->WrittenTextAscii(m_writtenBytes, found.target);
        const QString written = writtenAscii ? QString() : link->WrittenText();
        TLink::LinesUtf8 lines;
        if (writtenAscii && link->AttributeLinesUtf8("\r\n", m_attributes, lines)) {
            const std::string_view self = lines.WithWritten ? std::string_view(m_writtenBytes) : std::string_view();
            if (lines.Null) {
                out.PutNull();
            } else if (lines.Ascii) {
                // The pieces go to the row where it is made.
                char *to = out.PutAscii(qsizetype(lines.Before.size() + self.size() + lines.After.size()));
                for (const std::string_view piece : {lines.Before, self, lines.After}) {
                    if (!piece.empty())
                        to = std::copy(piece.begin(), piece.end(), to);
                }
            } else {
                m_lineBytes.assign(lines.Before).append(self).append(lines.After);
                out.PutUtf8(QByteArrayView(m_lineBytes.data(), qsizetype(m_lineBytes.size())));
            }
        } else {
            const QString attributeText = link->AttributeLinesText(
                kCrLf, m_attributes,
                writtenAscii ? QString::fromLatin1(m_writtenBytes.data(), qsizetype(m_writtenBytes.size())) : written);
            if (attributeText.isNull())
                out.PutNull();
            else
                out.PutText(attributeText);
        }
        const TNamedStringLists *lists = link->FindSubLists();
        if (lists && !lists->isEmpty())
            out.PutText(propsText(*lists));
        else
            out.PutNull();
        // The sources' names are the process's: read in place, not copied
        // (a copy of a text every thread's rows share is a write to it).
        if (const QString *source = link->SourceText())
            out.PutText(*source);
        else
            out.PutText(QString());
        out.PutInt(found.parent ? found.parent->MemberID() : -1);
        out.PutInt(found.target ? found.target->MemberID() : -1);
        if (writtenAscii)
            putBytes(out, m_writtenBytes);
        else
            out.PutText(written);
        out.PutInt(link->ScanKind());
        out.EndRow();
    }

    TLinks &m_links;
    // Links of one kind of tag share their stored lines: each is read once
    // while it comes back. A page's links come together, so the texts of
    // the last few pages are enough: a larger cache held half a megabyte
    // more through the save and saved no time.
    TLink::AttributeLinesCache m_attributes{32};
    std::string m_writtenBytes, m_lineBytes;
};

// The links' rows: ranges of links a thread encodes at a time.
constexpr qsizetype kLinkRange = 512;

// The threads that write a file's rows (the caller's among them; the
// other file's rows and the deflate of both files' rows run beside them,
// on the processors the scan's threads have left), each encoding ranges
// and appending those ready in their order (see
// TWrappedRowWriter::AppendRanges): two from 16,384 links. Rows encoded
// apart cost about a tenth more CPU than on one thread (each thread's
// caches start cold); a session of 31,000 links and 1,200 pages saves in
// 27 ms on two threads a file against 32 ms on one, and one of a few
// thousand links stays on one. From 262,144 links four threads write the
// links: with the pages' thread and the three that deflate they take
// the eight processors of a desktop, and a fifth only took a processor
// from the others (a save of 301,657 links on eight: 0.124 s with four,
// 0.1415 s with five). Each holds a few hundred kilobytes more through
// the save, little beside the model of such a site. A smaller session
// keeps two: a site of 10,000 small pages (200,000 links) has its peak in
// the save, and a third raised it by 0.3 MB.
constexpr unsigned kMostEncodingThreads = 4;
unsigned encodingThreads(int Links)
{
    constexpr int kLinksPerThread = 16384;
    constexpr int kMostThreads = 2;
    constexpr int kLinksForMost = 262144;
    if (Links >= kLinksForMost)
        return kMostEncodingThreads;
    return unsigned(std::clamp(1 + Links / kLinksPerThread, 1, kMostThreads));
}

// The threads that write the pages' rows: two beside two for the links'
// rows, one beside four. The largest sessions wait for their links'
// rows, and a second thread for the pages' only took a processor from
// those: a save of 301,657 links took 0.123 s with one against 0.141 s
// with two (the medians of 14 alternating saves); one of 31,000 links
// took the same time with either.
constexpr unsigned kMostPageThreads = 2;
unsigned pageThreads(int Links)
{
    const unsigned links = encodingThreads(Links);
    return links >= kMostEncodingThreads ? 1 : std::min(kMostPageThreads, links);
}

// A page's values in the columns' order; Referrers and Parents: its lists
// (TEntity::Referrers: the referrers by their member ids); PropsBytes,
// PropsItem: room for its property lists' text (putPropsText), kept from
// row to row.
void writePageRow(TEntity *e, const QList<std::int32_t> &referrers, const QList<TEntity *> &parents,
                  TWrappedRowEncoder &out, std::string &PropsBytes, std::string &PropsItem)
{
    TReadLock entityLock(e->Lock());
    out.BeginRow();
    out.PutInt(e->MemberID());
    putModelText(out, e->UrlText());
    out.PutText(e->Body());
    out.PutInt(e->GetFlags());
    out.PutText(e->ContentType());
    out.PutText(e->Title());
    out.PutInt(e->RespCode);
    out.PutInt(e->SizeN);
    out.PutText(e->SizeS());
    out.PutInt(0);
    out.PutInt(e->Deep);
    out.PutDouble(double(e->LastModified));
    char mimeType[16];
    const auto mimeTypeEnd = std::to_chars(mimeType, mimeType + sizeof mimeType, e->ContMimeType).ptr;
    out.PutUtf8(QByteArrayView(mimeType, mimeTypeEnd - mimeType));
    out.PutInt(e->ContSubType);
    putIdList(out, e->ChildNumbers());
    putIdList(out, parents);
    putIdList(out, referrers);
    if (e->PropertyLists().isEmpty())
        out.PutNull();
    else
        putPropsText(out, *e, PropsBytes, PropsItem);
    out.PutText(e->CondPhrase());
    out.PutInt(e->ScanKind());
    out.EndRow();
}

// The pages' rows: a few tens of records a range, on the threads
// pageThreads gives (the lists are the links; the links' rows take the
// processors the pages' would). Most records are not pages
// (their rows are short, with lists of a few ids), so a range of a few
// records costs less than its hand-off between the threads; a hub page's
// lists take tens of thousands of ids, and the next ranges go on on the
// other threads meanwhile.
constexpr qsizetype kPageRange = 32;

// Between the thread that writes the links file and the save: the links
// file is committed only once every other file of the set is written (a
// backup links file stands only beside a whole set), or dropped.
struct TSiteSession::CommitGate
{
    // Set by the save: 1 commit, -1 drop (the writer stops at its next row).
    std::atomic<int> verdict{0};
    // The largest sessions' encoding threads, lent by each file to the
    // other's rows once its own rows are encoded: which file ends first
    // depends on the site and on the processors' load (a processor that a
    // virtual machine's host shares runs at half speed), and the other is
    // then written on all of them. Before that, a file's thread with no
    // room for its own rows (they wait for their blocks to be deflated)
    // encodes one of the other file's meanwhile: the pages' rows, on one
    // thread, ended up to 15 ms after the links' while the links' threads
    // waited (a save of 464,604 links: 0.114 s against 0.1285 s; one of
    // 301,657: 0.093 s against 0.095 s). A smaller session lends none: a site
    // of 10,000 small pages has its peak in the save, and the lent threads
    // (their heaps and rows) raised it by half a megabyte.
    TWrappedRangeHelpers pagesHelp{kMostEncodingThreads - 1};
    TWrappedRangeHelpers linksHelp{kMostPageThreads};
    // The helpers for a file's rows, or none for a smaller session.
    static TWrappedRangeHelpers *lent(TWrappedRangeHelpers &Helpers, int Links)
    {
        return encodingThreads(Links) == kMostEncodingThreads ? &Helpers : nullptr;
    }
    std::mutex lock;
    std::condition_variable changed;

    void decide(bool Commit)
    {
        {
            std::lock_guard guard(lock);
            verdict = Commit ? 1 : -1;
        }
        changed.notify_all();
    }
    bool dropped() const { return verdict.load(std::memory_order_relaxed) < 0; }
    // Waits for the save's verdict; true: commit.
    bool await()
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [this] { return verdict.load() != 0; });
        return verdict.load() > 0;
    }
};

// The rows go from the model to the file a range of links at a time: the
// save holds no copy of the session.
void TSiteSession::writeLinks(const QString &FileName, const TWrappedStamp &Stamp, CommitGate &Gate)
{
    static const char *const kNames[10] = {"MemberID", "URL",    "Body",   "HtmlAttr", "addiProps",
                                           "Source",   "Parent", "RefRef", "orgURL",   "KindOfScan"};
    StreamedFile row(FDatas.LinksCDS, &TDatas::DefineLinks, FileName, Stamp, kNames);
    TLinks &links = FSite.Links();
    // A link's row takes about 180 bytes (its address, tag lines and
    // written text), never less than about 60.
    row.DeflateFromStart(links.Count(), 8192);
    const SessionCounters counters = FSite.Counters();
    row[0] = -2;
    row[6] = int(counters.ScanDate);
    row[7] = int(counters.ElapsedSeconds);
    row.Append();
    TReadLock lock(links.Lock());
    // The links' rows are encoded on a few threads, a range of links each
    // time, and written in their order: the file is that of the rows
    // written one by one.
    const auto encoder = [&links, &Gate]() -> TWrappedRowWriter::RangeEncoder {
        auto rows = std::make_shared<LinkRowWriter>(links);
        return [rows, &Gate](qsizetype First, qsizetype End, TWrappedRowEncoder &Out) {
            rows->write(int(First), int(End), Out, [&Gate] { return Gate.dropped(); });
        };
    };
    const unsigned threads = encodingThreads(links.Count());
    row.InPlace().AppendRanges(links.Count(), kLinkRange, threads, encoder,
                               CommitGate::lent(Gate.linksHelp, links.Count()),
                               CommitGate::lent(Gate.pagesHelp, links.Count()));
    // Its helpers are done: they go to the pages' rows if those are not.
    Gate.pagesHelp.Offer(threads - 1);
    // The file is made whole and synced while the other files are written:
    // the verdict leaves only its renaming.
    if (!Gate.dropped())
        row.Finish();
    if (Gate.await())
        row.Commit();
}

void TSiteSession::writePages(const QString &FileName, const TWrappedStamp &Stamp, CommitGate &Gate)
{
    static const char *const kNames[20] = {
        "MemberID",     "URL",         "Body",     "FCheckState", "FContentTypeS", "Title",     "RespCode",
        "SizeN",        "SizeS",       "Scheme",   "Deep",        "LastModified",  "ContMimeType",
        "ContSubType",  "Children",    "ParentsEnt", "ParentsRef", "addiProps",    "CondPhrase", "KindOfScan"};
    StreamedFile row(FDatas.EntsCDS, &TDatas::DefineEnts, FileName, Stamp, kNames);
    TEntities &entities = FSite.Entities();
    // A record's row takes a few hundred bytes (a page's lists more).
    row.DeflateFromStart(entities.Count(), 2048);
    TReadLock lock(entities.Lock());
    // A page's lists walk the links that refer to it, a wait for memory
    // each: the pages' rows are encoded on a few threads too, and the
    // lists of a range's records are walked side by side before its rows.
    constexpr qsizetype kKeptListRoom = 512;
    struct Lists
    {
        std::array<TEntity *, kPageRange> records;
        std::array<QList<std::int32_t>, kPageRange> referrers;
        std::array<QList<TEntity *>, kPageRange> parents;
        std::string propsBytes, propsItem;
    };
    const auto encoder = [&entities]() -> TWrappedRowWriter::RangeEncoder {
        auto lists = std::make_shared<Lists>();
        return [&entities, lists](qsizetype First, qsizetype End, TWrappedRowEncoder &Out) {
            // AppendRanges gives ranges of at most kPageRange records.
            const qsizetype count = End - First;
            if (count > kPageRange)
                throw std::logic_error("a range of pages longer than its lists");
            for (qsizetype i = 0; i < count; ++i) {
                lists->records[size_t(i)] = entities.GetItem(int(First + i));
                lists->referrers[size_t(i)].clear();
                lists->parents[size_t(i)].clear();
            }
            TEntity::Referrers(lists->records.data(), count, nullptr, lists->parents.data(), lists->referrers.data());
            for (qsizetype i = 0; i < count; ++i) {
                writePageRow(lists->records[size_t(i)], lists->referrers[size_t(i)], lists->parents[size_t(i)], Out,
                             lists->propsBytes, lists->propsItem);
                // A hub page's lists go with its row: kept for the next
                // ranges, they would hold its room through the save.
                if (lists->referrers[size_t(i)].capacity() > kKeptListRoom)
                    lists->referrers[size_t(i)] = {};
                if (lists->parents[size_t(i)].capacity() > kKeptListRoom)
                    lists->parents[size_t(i)] = {};
            }
        };
    };
    const unsigned threads = pageThreads(FSite.Links().Count());
    row.InPlace().AppendRanges(entities.Count(), kPageRange, threads, encoder,
                               CommitGate::lent(Gate.pagesHelp, FSite.Links().Count()),
                               CommitGate::lent(Gate.linksHelp, FSite.Links().Count()));
    Gate.linksHelp.Offer(threads);
    row.Commit();
}

void TSiteSession::writeOrphans(const QString &FileName, const TWrappedStamp &Stamp)
{
    checkWrite(SaveStep::WriteOrphans, FileName);
    static const char *const kNames[4] = {"MemberID", "URL", "Size", "KindOfScan"};
    StreamedFile row(FDatas.OrphanedCDS, &TDatas::DefineOrphaned, FileName, Stamp, kNames);
    TOrphanFiles &orphans = *FSite.OrphanFiles();
    TReadLock lock(orphans.Lock());
    for (int i = 0; i < orphans.Count(); ++i) {
        TOrphan *o = orphans.GetItem(i);
        row[0] = int(o->MemberID());
        row[1] = o->GetUrl();
        row[2] = int(o->Size);
        row[3] = int(quint16(o->ScanKind()));
        row.Append();
    }
    row.Commit();
}

namespace {

// A part of the save's work run on a thread of its own while the save goes
// on, joined however the save ends. Join rethrows what the work threw.
class SideThread
{
public:
    template <class F>
    explicit SideThread(F Work)
    {
        const auto work = [this, Work] {
            try {
                Work();
            } catch (...) {
                m_error = std::current_exception();
            }
        };
        try {
            m_thread = std::thread(work);
        } catch (const std::system_error &) {
            work();  // no thread to be had: done here
        }
    }
    SideThread(const SideThread &) = delete;
    SideThread &operator=(const SideThread &) = delete;
    ~SideThread()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
        if (m_error)
            std::rethrow_exception(std::exchange(m_error, nullptr));
    }

private:
    std::exception_ptr m_error;
    std::thread m_thread;
};

// The form actions among links [First, End), in their order. Links of one
// numbered source are all form actions or none: each number is asked once.
QList<TLink *> formActions(TLinks &Links, int First, int End)
{
    QList<TLink *> list;
    // 1 yes, 0 no, -1 not asked yet.
    std::array<std::int8_t, TLink::kSourceNumbers> formSource;
    formSource.fill(-1);
    for (int i = First, run = 0; i < End; i += run) {
        TLink *const from = Links.RunAt(i, End, run);
        for (TLink *link = from; link != from + run; ++link) {
            const std::uint16_t source = link->SourceNumber();
            bool form;
            if (source == TLink::kSourceNumberApart)
                form = link->IsFormAction();
            else if (formSource[source] >= 0)
                form = formSource[source] > 0;
            else
                formSource[source] = std::int8_t(form = link->IsFormAction());
            if (form)
                list.append(link);
        }
    }
    return list;
}

} // namespace

void TSiteSession::dropFormLinks()
{
    TLinks &links = FSite.Links();
    // Every link is read, before the files' rows start: a large site's
    // are read on a few threads (301,657 links took 2.3 ms on one).
    constexpr int kLinksPerPart = 65536;
    constexpr int kMostParts = 4;
    const int count = links.Count();
    const int parts = std::clamp(count / kLinksPerPart, 1, kMostParts);
    std::vector<QList<TLink *>> found(static_cast<size_t>(parts));
    {
        const auto part = [&links, &found, count, parts](int Part) {
            found[size_t(Part)] = formActions(links, int(qint64(count) * Part / parts),
                                              int(qint64(count) * (Part + 1) / parts));
        };
        std::deque<SideThread> helpers;
        for (int i = 1; i < parts; ++i)
            helpers.emplace_back([&part, i] { part(i); });
        part(0);
        for (SideThread &helper : helpers)
            helper.join();
    }
    QList<TLink *> list;
    for (const QList<TLink *> &forms : found)
        list += forms;
    if (saveForms() && !list.isEmpty()) {
        DataSet &forms = FDatas.FormsData;
        FDatas.ResetFormsData();
        QList<TLink *> kept;
        for (TLink *link : std::as_const(list)) {
            const TNamedStringLists *lists = link->FindSubLists();
            const QStringList *my = lists ? FindSubList(*lists, QStringLiteral("MYATTR")) : nullptr;
            if (my && zb::platform::valueOf(*my, QStringLiteral("DONTSAVE")).compare(
                          QStringLiteral("TRUE"), Qt::CaseInsensitive) == 0) {
                kept.append(link);
                continue;
            }
            TEntity *parent = link->Parent();
            forms.AppendRecord({parent ? StripAnchor(parent->GetUrl()) : QString(), link->GetUrl(), link->Body(),
                                parent ? parent->Body() : QString()});
        }
        list = kept;
    }
    if (!list.isEmpty())
        FSite.ReleaseRecords();
    for (TLink *link : std::as_const(list))
        links.DeleteLink(link);
}

bool TSiteSession::saveForms()
{
    TConfig *config = FSite.Config();
    if (!config)
        return false;
    TAuditGenReg general;
    config->GetGeneralOptions(general);
    return general.frmSave != 0;
}

namespace {

// The links file's writer thread: joined however the save ends, dropping
// the file unless the save let it commit.
template <class Gate>
class LinksThread
{
public:
    template <class F>
    LinksThread(Gate &Verdict, F Write) : m_gate(Verdict)
    {
        m_thread = std::thread([this, Write] {
            try {
                Write();
            } catch (...) {
                m_error = std::current_exception();
            }
        });
    }
    ~LinksThread() { finish(false); }
    // Commit: lets the file be committed and rethrows what its writing threw.
    void finish(bool Commit)
    {
        if (!m_thread.joinable())
            return;
        m_gate.decide(Commit);
        m_thread.join();
        if (Commit && m_error)
            std::rethrow_exception(m_error);
    }

private:
    Gate &m_gate;
    std::thread m_thread;
    std::exception_ptr m_error;
};

} // namespace

void TSiteSession::writeBackups(const SessionFileNames &Backups, const TWrappedStamp &Stamp)
{
    TOrphanFiles *orphans = FSite.OrphanFiles();
    const bool withOrphans = orphans && orphans->GetCount() > 0;
    const bool withForms = saveForms();
    // The links file, the largest, is streamed meanwhile; it is committed
    // last, so a backup links file stands only beside the whole backup set.
    CommitGate gate;
    LinksThread links(gate, [this, &Backups, &Stamp, &gate] { writeLinks(Backups.Links, Stamp, gate); });
    // The form data is written meanwhile too: its file's syncs ended the
    // save (a few milliseconds on a virtual machine's disk). What it threw
    // is told in its place, once the pages and orphans are written.
    std::exception_ptr formsError;
    std::optional<SideThread> forms;
    if (withForms) {
        try {
            checkWrite(SaveStep::WriteForms, Backups.FormData);
            forms.emplace([this, &Backups, &Stamp] {
                WriteWrappedData(Backups.FormData, FDatas.FormsData, kSessionVersion, {}, PacketFormat::Binary, Stamp);
            });
        } catch (...) {
            formsError = std::current_exception();
        }
    }
    try {
        checkWrite(SaveStep::WriteSession, Backups.Pages);
        writePages(Backups.Pages, Stamp, gate);
    } catch (...) {
        links.finish(false);
        forms.reset();
        const bool deleted = deleteFiles(SaveStep::DeleteBackups, Backups.Four());
        throw ESaveAuditInStorage(critical(QStringLiteral("session files"), QStringLiteral("files"),
                                           QStringLiteral("files are"), deleted));
    }
    if (withOrphans) {
        try {
            writeOrphans(Backups.Orphaned, Stamp);
        } catch (...) {
            links.finish(false);
            forms.reset();
            const bool deleted = deleteFiles(SaveStep::DeleteBackups, {Backups.Orphaned});
            throw ESaveAuditInStorage(critical(QStringLiteral("orphaned files"), QStringLiteral("file"),
                                               QStringLiteral("file is"), deleted));
        }
    }
    try {
        if (withForms) {
            if (formsError)
                std::rethrow_exception(formsError);
            forms->join();
        } else {
            const SessionFileNames current = Files();
            if (!deleteFiles(SaveStep::DeleteForms, {Backups.FormData, current.FormData}))
                throw ESaveAuditInStorage(kReadOnlyText);
        }
    } catch (...) {
        links.finish(false);
        const bool deleted = deleteFiles(SaveStep::DeleteBackups, {Backups.FormData});
        throw ESaveAuditInStorage(critical(QStringLiteral("file with form's data"), QStringLiteral("file"),
                                           QStringLiteral("file is"), deleted));
    }
    try {
        checkWrite(SaveStep::WriteSession, Backups.Links);
        links.finish(true);
    } catch (...) {
        links.finish(false);
        const bool deleted = deleteFiles(SaveStep::DeleteBackups, Backups.Four());
        throw ESaveAuditInStorage(critical(QStringLiteral("session files"), QStringLiteral("files"),
                                           QStringLiteral("files are"), deleted));
    }
}

bool TSiteSession::SaveSession()
{
    try {
        const TWrappedStamp stamp = WrappedTimeStamp(QDateTime::currentDateTime());
        const SessionFileNames current = Files();
        const SessionFileNames backups(FSite.SessionFolderPath(), kBackupExt);
        removeLeftovers(current, backups);
        // Links first: a set without its links file is never offered.
        if (!deleteFiles(SaveStep::DeleteBackups, backups.Four()))
            throw ESaveAuditInStorage(QStringLiteral("Cannot overwrite session backup files %1.").arg(kBackupExt)
                                      + QLatin1Char(' ') + kReadOnlyText);
        if (FSite.Links().GetCount() > 0)
            dropFormLinks();
        if (FSite.Links().GetCount() == 0) {
            FSite.SetSessionModified(false);
            return true;
        }
        writeBackups(backups, stamp);

        if (!deleteFiles(SaveStep::DeleteCurrent, current.Four()))
            throw ESaveAuditInStorage(QStringLiteral(
                "Critical error. Cannot overwrite current session files. Current session files are in undefined "
                "state. Backup files contain the correctly saved current session. The current session files may be "
                "marked read-only or being accessed by another application."));

        TOrphanFiles *orphans = FSite.OrphanFiles();
        QList<QPair<QString, QString>> swaps = {{backups.Pages, current.Pages}};
        if (orphans && orphans->GetCount() > 0)
            swaps.append({backups.Orphaned, current.Orphaned});
        if (saveForms())
            swaps.append({backups.FormData, current.FormData});
        swaps.append({backups.Links, current.Links});
        for (const auto &swap : std::as_const(swaps)) {
            if (!swapIn(swap.first, swap.second)) {
                const bool deleted = deleteFiles(SaveStep::DeleteCurrent, current.Four());
                throw ESaveAuditInStorage(
                    (deleted ? QStringLiteral("Critical error. Cannot overwrite current session files. Current "
                                              "session files have been deleted. Backup files contain the correctly "
                                              "saved current session.")
                             : QStringLiteral("Critical error. Cannot overwrite current session files. Current "
                                              "session files are in undefined state. Backup files contain the "
                                              "correctly saved current session."))
                    + QLatin1Char(' ') + kFreeSpace);
            }
        }
        if (!deleteFiles(SaveStep::CleanBackups, backups.Four()))
            FSite.Talk(QStringLiteral("Current session has been successfully saved, but backup files are in undefined "
                                      "condition."),
                       mpWarning);
        WriteSnapshot();
        FSite.SetSessionModified(false);
        return true;
    } catch (const ERegAccess &e) {
        FSite.Talk(e.Message(), mpError);
    } catch (const ESaveAuditInStorage &e) {
        FSite.Talk(e.Message(), mpError);
    } catch (...) {
        FSite.Talk(QStringLiteral("Critical error. Cannot save current session files. Both current session files and "
                                  "backup files are in undefined state. It is impossible to identify the cause of the "
                                  "error."),
                   mpError);
    }
    return false;
}

bool TSiteSession::SaveAndClean()
{
    const bool saved = SaveSession();
    if (!saved)
        return false;
    const QString folder = FSite.SessionFolderPath();
    const QString id = FSite.SiteID();
    const QStringList old = {folder + id + QStringLiteral("-site"), folder + id + QStringLiteral("-orphaned"),
                             folder + id + QStringLiteral("-formdata"), Files().References,
                             SessionFileNames(folder, kBackupExt).References};
    bool any = false;
    for (const QString &name : old)
        any = any || QFileInfo::exists(name);
    if (any && !deleteFiles(SaveStep::DeleteOldFiles, old))
        FSite.Talk(QStringLiteral("The files\r\n%1\r\nleft from the old program versions can not be automatically "
                                  "deleted. They are not in use any longer. Please delete them manually")
                       .arg(old.join(kCrLf)),
                   mpWarning);
    return saved;
}

// ---------------------------------------------------------------- snapshot

QString TSiteSession::SnapshotKey() const
{
    return FSite.RegProjects() + QLatin1Char('\\') + FSite.SiteID() + QStringLiteral("\\Dezezev");
}

void TSiteSession::ReadSnapshot()
{
    const QString key = SnapshotKey();
    try {
        const zb::platform::RegKey reg = zb::platform::Registry::currentUser().openKey(key, true);
        if (!reg.isValid())
            throw ERegAccess(kRegAccess.arg(key));
        zb::audit::ScanSnapshot &s = FSite.SiteSnapshot();
        const auto b = [&reg](const char *name, bool def) { return reg.readBool(QLatin1String(name), def); };
        const auto i = [&reg](const char *name, int def) {
            return int(reg.readDword(QLatin1String(name), quint32(def)));
        };
        const auto t = [&reg](const char *name, const QString &def = QString()) {
            return reg.readString(QLatin1String(name), def);
        };
        s.ScanCheckExt = b("ScanCheckExt", true);
        s.ScanAnch = b("ScanAnch", true);
        s.RBScan = i("RBScan", 0);
        s.ScanDeep = i("ScanDeep", 10);
        s.ScanLinks = i("ScanLinks", 100);
        s.Domains = t("Domains");
        s.Exclude = t("Exclude");
        s.Include = t("Include");
        s.CheckOrphaned = std::uint8_t(i("CheckOrphaned", 0));
        s.ftpServer = t("ftpServer");
        s.ftpPort = t("ftpPort", QStringLiteral("21"));
        s.ftpUser = t("ftpUser", QStringLiteral("anonymous"));
        s.ftpPassive = b("ftpPassive", false);
        s.ftpStartDir = t("ftpStartDir", QStringLiteral("/"));
        s.ftpCheckAll = b("ftpCheckAll", true);
        s.ftpStartFrom = t("ftpStartFrom");
        s.locStartDir = t("locStartDir");
        s.locStartFile = t("locStartFile", QStringLiteral("index.html"));
        s.ScriptAdv = b("ScriptAdv", false);
        s.ScriptMask = t("ScriptMask");
        s.LocalHomePage = t("LocalHomePage");
        s.LocalBrowDir = b("LocalBrowDir", true);
        s.LocalTrailSlash = i("LocalTrailSlash", 0);
        const int interrupted = i("ScanButtonState", 0);
        if (TConfig *config = FSite.Config())
            config->ScanInterrupted = interrupted;
    } catch (const ERegAccess &) {
        throw;
    } catch (...) {
        throw ERegAccess(kRegAccess.arg(key));
    }
}

void TSiteSession::WriteSnapshot()
{
    const QString key = SnapshotKey();
    try {
        // The values go in one transaction: all of them or none.
        const zb::platform::RegistryBatch batch;
        const zb::platform::RegKey reg = zb::platform::Registry::currentUser().openKey(key, true);
        if (!reg.isValid() || (FailHook && FailHook(SaveStep::WriteRegistry, key)))
            throw ERegAccess(kRegAccess.arg(key));
        const zb::audit::ScanSnapshot &s = FSite.SiteSnapshot();
        const auto b = [&reg](const char *name, bool value) { reg.writeBool(QLatin1String(name), value); };
        const auto i = [&reg](const char *name, int value) { reg.writeDword(QLatin1String(name), quint32(value)); };
        const auto t = [&reg](const char *name, const QString &value) { reg.writeString(QLatin1String(name), value); };
        b("ScanCheckExt", s.ScanCheckExt);
        b("ScanAnch", s.ScanAnch);
        i("RBScan", s.RBScan);
        i("ScanDeep", s.ScanDeep);
        i("ScanLinks", s.ScanLinks);
        t("Domains", s.Domains);
        t("Exclude", s.Exclude);
        t("Include", s.Include);
        i("CheckOrphaned", s.CheckOrphaned);
        t("ftpServer", s.ftpServer);
        t("ftpPort", s.ftpPort);
        t("ftpUser", s.ftpUser);
        b("ftpPassive", s.ftpPassive);
        t("ftpStartDir", s.ftpStartDir);
        b("ftpCheckAll", s.ftpCheckAll);
        t("ftpStartFrom", s.ftpStartFrom);
        t("locStartDir", s.locStartDir);
        t("locStartFile", s.locStartFile);
        b("ScriptAdv", s.ScriptAdv);
        t("ScriptMask", s.ScriptMask);
        t("LocalHomePage", s.LocalHomePage);
        b("LocalBrowDir", s.LocalBrowDir);
        i("LocalTrailSlash", s.LocalTrailSlash);
        TConfig *config = FSite.Config();
        i("ScanButtonState", config ? config->ScanInterrupted : 0);
    } catch (const ERegAccess &) {
        throw;
    } catch (...) {
        throw ERegAccess(kRegAccess.arg(key));
    }
}

/*
 * Loads, builds and saves the tables behind an audit window and turns two of them into trees. A
 * table comes either from its file or from a define function, and both ways end open with change
 * logging off. Scan moments travel as packed 32-bit stamps, which are stored in integer fields,
 * matched as node keys and unpacked only for display and day grouping. The stamp in the last scan
 * table links the built reports to their history record, so that table must be written before the
 * history tree is updated from it. Tree changes reach the window through callbacks, which may be
 * unset.
 */
#include "tools/audit/engine/uAuditDatas.h"

#include "platform/text/Format.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cmath>
#include <tuple>

using namespace zb::dataset;
using zb::platform::TDateTime;

// Packs by shifting each part into its own bits; seconds lose their lowest bit. 2024-03-05
// 14:30:17 gives 44<<25 | 3<<21 | 5<<16 | 14<<11 | 30<<5 | 8 = 0x586573C8, which unpacks to
// 14:30:16. A stamp is therefore compared with other stamps, not with the exact time it came from.
std::uint32_t DateTimeToFileDate(TDateTime Value)
{
    int year, month, day, hour, minute, second, msec;
    zb::platform::decodeDate(Value, year, month, day);
    zb::platform::decodeTime(Value, hour, minute, second, msec);
    // The year has 7 bits, so 0 to 127 stand for 1980 to 2107. Any other year would spill out of
    // its field, and 0 is returned instead; it is no real stamp, as its month and day are 0.
    if (year < 1980 || year > 2107)
        return 0;
    return std::uint32_t(year - 1980) << 25 | std::uint32_t(month) << 21 | std::uint32_t(day) << 16
        | std::uint32_t(hour) << 11 | std::uint32_t(minute) << 5 | std::uint32_t(second / 2);
}

TDateTime FileDateToDateTime(std::uint32_t FileDate)
{
    TDateTime date = 0, time = 0;
    if (!zb::platform::tryEncodeDate(int(FileDate >> 25) + 1980, int(FileDate >> 21 & 15), int(FileDate >> 16 & 31),
                                     date)
        || !zb::platform::tryEncodeTime(int(FileDate >> 11 & 31), int(FileDate >> 5 & 63), int(FileDate & 31) * 2, 0,
                                        time))
        return 0;
    // The date is a whole day number and the time a fraction of a day, so std::floor of the sum
    // gives the day back. The history tree relies on this for its day nodes.
    return date + time;
}

namespace {

// Chooses the format for saving only; openTable loads without naming one.
bool isXml(const QString &fileName) { return fileName.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive); }

// Brings a table back to a blank state, so that definitions added next do not join those of an
// earlier use. The records go too.
void reset(DataSet &ds)
{
    ds.Close();
    ds.FieldDefs().Clear();
    ds.IndexDefs().Clear();
}

// Call it after the field and index definitions are added, since the table is created from them.
void create(DataSet &ds)
{
    ds.CreateDataSet();
    ds.SetLogChanges(false);
}

// The layout of a history that has no file yet. TimeStamp holds the packed stamp as an integer,
// while Date and Time are texts that also form the sort key of the tree.
void defineHistory(DataSet &ds)
{
    reset(ds);
    for (const auto &[name, type, size] : {std::tuple{"TimeStamp", ftInteger, 0}, {"Desc", ftString, 50},
                                            {"Date", ftString, 10}, {"Time", ftString, 8},
                                            {"ScanTime", ftInteger, 0}, {"PagesCount", ftInteger, 0}})
        ds.FieldDefs().Add(QLatin1String(name), type, size);
    ds.IndexDefs().Add(QStringLiteral("HistoryCDSIndex1"), QStringLiteral("TimeStamp"));
    ds.IndexDefs().Add(QStringLiteral("HistoryCDSIndex2"), QStringLiteral("Date;Time"));
    create(ds);
    // Starts in TimeStamp order; FillHistoryTree later switches the table to Date;Time.
    ds.SetIndexName(QStringLiteral("HistoryCDSIndex1"));
}

void defineLastScan(DataSet &ds)
{
    reset(ds);
    ds.FieldDefs().Add(QStringLiteral("ScanDate"), ftInteger);
    ds.FieldDefs().Add(QStringLiteral("ScanTime"), ftInteger);
    ds.FieldDefs().Add(QStringLiteral("PagesCount"), ftInteger);
    create(ds);
}

// 0 gives 12, 13 to 23 give 1 to 11.
int dialImage(int hour)
{
    const int h = hour % 12;
    return h == 0 ? 12 : h;
}

} // namespace

// Reads no file: the report, history and last scan tables are opened by their own methods on
// demand. Of the two tables defined here, ReadSaveCDS is closed again at once and FormsData stays
// open and empty.
TDatas::TDatas(const QString &CorePath, const QString &SiteDataFolder)
    : FCorePath(CorePath), FSiteDataFolder(SiteDataFolder)
{
    DefineReadSave(ReadSaveCDS);
    ReadSaveCDS.Close();
    DefineFormsData(FormsData);
}

TDatas::~TDatas()
{
    // The history is saved while it is still open, as its records are needed for the file. The
    // last scan table is closed without saving, because RecordReportsBuilt writes it at each
    // change.
    try {
        ReportsCDS.Close();
        if (HistoryCDS.Active()) {
            HistoryCDS.SetLogChanges(false);
            // An emptied history leaves no file behind, so the next OpenHistory defines a new
            // table instead of loading one.
            if (HistoryCDS.IsEmpty())
                QFile::remove(HistoryFile());
            else
                saveTable(HistoryCDS, HistoryFile());
            HistoryCDS.Close();
        }
        LocalHistoryCDS.Close();
    } catch (...) {
        // A history that cannot be written is lost with the window; the
        // destructor does not throw.
    }
}

QString TDatas::ReportsFile() const { return FCorePath + QStringLiteral("/Dezezev/reports.xml"); }
QString TDatas::HistoryFile() const { return FSiteDataFolder + QStringLiteral("/History/history.xml"); }
QString TDatas::LastScanFile() const { return FSiteDataFolder + QStringLiteral("/Reports/lastscan.xml"); }

QString TDatas::HistoryFolder(const QString &Date, const QString &Time) const
{
    // The three-argument form of arg fills all places in one pass, so a "%2" inside the folder
    // path is not taken for a placeholder.
    return QStringLiteral("%1/History/%2/%3").arg(FSiteDataFolder, Date, Time);
}

// Only a missing file leads to Define. A file that exists but fails to load raises its error to
// the caller: OpenLastScan catches it, OpenHistory lets it through.
void TDatas::openTable(DataSet &ds, const QString &FileName, const std::function<void(DataSet &)> &Define)
{
    if (QFileInfo::exists(FileName))
        ds.LoadFromFile(FileName);
    else
        Define(ds);
    if (!ds.Active())
        ds.Open();
    ds.SetLogChanges(false);
}

void TDatas::saveTable(DataSet &ds, const QString &FileName)
{
    // The folder may not exist before the first save, so it is made first.
    QDir().mkpath(QFileInfo(FileName).absolutePath());
    ds.SaveToFile(FileName, isXml(FileName) ? PacketFormat::Xml : PacketFormat::Binary);
}

// ---------------------------------------------------------------- reports

void TDatas::LoadReportList()
{
    // Closing first makes a repeated call read the file afresh. The old tree is cleared only after
    // the load, so a load error leaves it as it was.
    ReportsCDS.Close();
    ReportsCDS.LoadFromFile(ReportsFile());
    if (!ReportsCDS.Active())
        ReportsCDS.Open();
    ReportsCDS.SetLogChanges(false);
    ReportTree.clear();
    DataSet &ds = ReportsCDS;
    // The fields are fetched once and give the values of whatever record the cursor is on, in both
    // loops below.
    Field *id = ds.FieldByName(QStringLiteral("ID"));
    Field *caption = ds.FieldByName(QStringLiteral("Caption"));
    Field *absIndex = ds.FieldByName(QStringLiteral("AbsIndex"));
    ds.SetFilterOptions({});  // exact comparisons
    ds.SetIndexFieldNames(QStringLiteral("ID"));
    ds.SetFilter(QStringLiteral("Level=0"));
    ds.SetFiltered(true);
    ds.First();
    // Two nested walks share one cursor: the outer one sees groups, the inner one the reports of
    // the current group. Each node's list position becomes its record's AbsIndex. A group with two
    // reports followed by another group gives 0, 1, 2 and 3, with both reports having Parent 0.
    while (!ds.Eof()) {
        const int groupId = id->AsInteger();
        const int group = int(ReportTree.size());
        ReportTree.append({-1, caption->AsString(), groupId});
        // AbsIndex is in neither the current index nor the filter, so posting it does not move the
        // record or hide it during the walk.
        ds.Edit();
        absIndex->SetAsInteger(group);
        ds.Post();
        // The inner loop changes the filter and runs to the end of the table, so the group's place
        // must be kept here.
        const Bookmark position = ds.GetBookmark();
        ds.SetFilter(QStringLiteral("Level=1 and ID_Parent=%1").arg(groupId));
        ds.First();
        while (!ds.Eof()) {
            ReportTree.append({group, caption->AsString(), id->AsInteger()});
            ds.Edit();
            absIndex->SetAsInteger(int(ReportTree.size()) - 1);
            ds.Post();
            ds.Next();
        }
        // The group filter comes back before the bookmark is used, because the group record is
        // hidden under the filter for its reports.
        ds.SetFilter(QStringLiteral("Level=0"));
        ds.GotoBookmark(position);
        ds.Next();
    }
    // With the filter off and AbsIndex as the order, the records now follow the tree, each group
    // ahead of its reports.
    ds.SetFiltered(false);
    ds.SetFilter(QString());
    ds.SetIndexFieldNames(QStringLiteral("AbsIndex"));
    ds.First();
    if (OnReportTreeChanged)
        OnReportTreeChanged();
}

// ---------------------------------------------------------------- history

void TDatas::updateHistoryTab()
{
    if (OnHistoryTabVisible)
        OnHistoryTabVisible(HistoryCDS.Active() && !HistoryCDS.IsEmpty());
}

// Can be called repeatedly: an open table is not reloaded, so unsaved records stay, but the window
// is told about its tab each time.
void TDatas::OpenHistory()
{
    if (!HistoryCDS.Active())
        openTable(HistoryCDS, HistoryFile(), defineHistory);
    updateHistoryTab();
}

// Builds the child node for one stamp, used both for the full tree and for a single update, so
// that the two look alike. Data keeps the stamp itself, which is the key HistoryRecordPosted
// searches by.
TDatas::HistoryNode TDatas::timeNode(std::uint32_t Stamp, const QString &Desc)
{
    const TDateTime when = FileDateToDateTime(Stamp);
    const zb::platform::FormatSettings &fs = zb::platform::FormatSettings::defaults();
    QString text = zb::platform::formatDateTime(fs.longTimeFormat, when);
    if (!Desc.isEmpty())
        text = QStringLiteral("%1    (%2)").arg(text, Desc);
    int year, month, day, hour, minute, second, msec;
    zb::platform::decodeTime(when, hour, minute, second, msec);
    Q_UNUSED(year);
    Q_UNUSED(month);
    Q_UNUSED(day);
    HistoryNode node;
    node.Text = text;
    node.Data = Stamp;
    node.Image = dialImage(hour);
    return node;
}

void TDatas::FillHistoryTree()
{
    OpenHistory();
    if (HistoryCDS.IsEmpty())
        return;
    DataSet &ds = HistoryCDS;
    // The order by Date puts records of one day next to each other, so comparing with the previous
    // date is enough to start a new day node.
    ds.SetIndexFieldNames(QStringLiteral("Date;Time"));
    HistoryTree.clear();
    Field *stamp = ds.FieldByName(QStringLiteral("TimeStamp"));
    Field *date = ds.FieldByName(QStringLiteral("Date"));
    Field *desc = ds.FieldByName(QStringLiteral("Desc"));
    const zb::platform::FormatSettings &fs = zb::platform::FormatSettings::defaults();
    QString lastDate;
    bool first = true;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        const std::uint32_t value = std::uint32_t(stamp->AsInteger());
        // The flag is needed beside the comparison: an empty Date in the first record would equal
        // the empty lastDate, and no day node would exist to take the child.
        if (first || date->AsString() != lastDate) {
            // The grouping follows the Date text, but the node's key is the day number taken from
            // the stamp of the day's first record.
            const TDateTime day = std::floor(FileDateToDateTime(value));
            HistoryNode top;
            top.Text = zb::platform::formatDateTime(fs.longDateFormat, day);
            top.Data = std::int64_t(day);
            HistoryTree.append(top);
            lastDate = date->AsString();
            first = false;
        }
        HistoryTree.last().Children.append(timeNode(value, desc->AsString()));
    }
    // Selects the last record in Date;Time order. The return on an empty history above guarantees
    // a day, and each day is made together with its first child.
    SelectedDay = int(HistoryTree.size()) - 1;
    SelectedTime = int(HistoryTree.last().Children.size()) - 1;
    if (OnHistoryTreeChanged)
        OnHistoryTreeChanged();
}

// Updates the tree for one stamp without rebuilding it. The stamp comes from the last scan table,
// not from the current history record, which supplies only the description. Without a last scan
// the tree stays as it is and only the tab is refreshed.
void TDatas::HistoryRecordPosted()
{
    OpenLastScan();
    if (LocalHistoryCDS.Active() && !LocalHistoryCDS.IsEmpty()) {
        LocalHistoryCDS.First();
        const std::uint32_t value = std::uint32_t(LocalHistoryCDS.FieldByName(QStringLiteral("ScanDate"))->AsInteger());
        QString desc;
        // Locate moves the history cursor to the record it finds; when there is none, the node
        // shows the time alone.
        if (HistoryCDS.Active() && HistoryCDS.Locate(QStringLiteral("TimeStamp"), int(value)))
            desc = HistoryCDS.FieldByName(QStringLiteral("Desc"))->AsString();
        // The same flooring as in FillHistoryTree, so the number equals the key of an existing day
        // node.
        const std::int64_t day = std::int64_t(std::floor(FileDateToDateTime(value)));
        int dayIndex = -1;
        for (int i = 0; i < HistoryTree.size() && dayIndex < 0; ++i) {
            if (HistoryTree.at(i).Data == day)
                dayIndex = i;
        }
        if (dayIndex < 0) {
            HistoryNode top;
            top.Text = zb::platform::formatDateTime(zb::platform::FormatSettings::defaults().longDateFormat,
                                                    TDateTime(day));
            top.Data = day;
            top.Bold = true;
            HistoryTree.append(top);
            dayIndex = int(HistoryTree.size()) - 1;
        }
        // The reference is taken only after a possible append to HistoryTree, which could move the
        // nodes and leave an earlier one dangling.
        QList<HistoryNode> &children = HistoryTree[dayIndex].Children;
        const HistoryNode node = timeNode(value, desc);
        int timeIndex = -1;
        for (int i = 0; i < children.size() && timeIndex < 0; ++i) {
            if (children.at(i).Data == std::int64_t(value))
                timeIndex = i;
        }
        // A known stamp gets a new text only, so posting a changed description adds no second
        // node. A new one goes to the end of its day.
        if (timeIndex >= 0)
            children[timeIndex].Text = node.Text;
        else
            children.append(node);
        if (OnHistoryTreeChanged)
            OnHistoryTreeChanged();
    }
    updateHistoryTab();
}

// Unlike the destructor, it also writes a table without records.
void TDatas::SaveHistory()
{
    if (!HistoryCDS.Active())
        return;
    HistoryCDS.SetLogChanges(false);
    saveTable(HistoryCDS, HistoryFile());
}

// The mean over every record, including those with a scan time of 0, which AvgSpeed leaves out.
double TDatas::AvgTime()
{
    if (!HistoryCDS.Active() || HistoryCDS.IsEmpty())
        return 0;
    Field *time = HistoryCDS.FieldByName(QStringLiteral("ScanTime"));
    double sum = 0;
    const int n = HistoryCDS.RecordCount();
    for (int i = 0; i < n; ++i)
        sum += HistoryCDS.RecordValue(i, time).toDouble();
    return sum / n;
}

// Averages the speeds of the single rows, not total pages over total time, so a short scan weighs
// as much as a long one: rows with speeds 10 and 30 give 20.
double TDatas::AvgSpeed()
{
    if (!HistoryCDS.Active() || HistoryCDS.IsEmpty())
        return 0;
    Field *time = HistoryCDS.FieldByName(QStringLiteral("ScanTime"));
    Field *pages = HistoryCDS.FieldByName(QStringLiteral("PagesCount"));
    double sum = 0;
    int n = 0;
    for (int i = 0; i < HistoryCDS.RecordCount(); ++i) {
        const double t = HistoryCDS.RecordValue(i, time).toDouble();
        // Skipping such a row avoids a division by zero, and as it is not counted in n it does not
        // lower the mean either.
        if (t <= 0)
            continue;
        sum += HistoryCDS.RecordValue(i, pages).toDouble() / (t * 24 * 60);
        ++n;
    }
    return n ? sum / n : 0;
}

// --------------------------------------------------------------- last scan

void TDatas::OpenLastScan()
{
    // No error leaves this method. A missing file gives an open, empty table and an unreadable one
    // a closed table, so callers test Active() afterwards.
    try {
        if (!LocalHistoryCDS.Active())
            openTable(LocalHistoryCDS, LastScanFile(), defineLastScan);
    } catch (...) {
        // A damaged lastscan.xml only means the reports are not known to be current.
        LocalHistoryCDS.Close();
    }
}

void TDatas::SaveLastScan()
{
    if (LocalHistoryCDS.Active()) {
        LocalHistoryCDS.SetLogChanges(false);
        saveTable(LocalHistoryCDS, LastScanFile());
    }
}

// Call it once the reports are built; ReportsCurrent later compares with the values stored here.
void TDatas::RecordReportsBuilt(std::uint32_t ScanDate, std::int32_t ElapsedSeconds, std::int32_t PageCount)
{
    OpenLastScan();
    if (!LocalHistoryCDS.Active())
        return;
    try {
        DataSet &ds = LocalHistoryCDS;
        // The table is kept to a single record: the first build appends it, later ones overwrite
        // it.
        ds.First();
        if (ds.IsEmpty())
            ds.Append();
        else
            ds.Edit();
        // Stamps from 2044 on set the top bit and are stored as negative numbers; the cast back to
        // unsigned when reading restores them.
        ds.FieldByName(QStringLiteral("ScanDate"))->SetAsInteger(int(ScanDate));
        ds.FieldByName(QStringLiteral("ScanTime"))->SetAsInteger(ElapsedSeconds);
        ds.FieldByName(QStringLiteral("PagesCount"))->SetAsInteger(PageCount);
        ds.Post();
        SaveLastScan();
    } catch (...) {
        // lastscan.xml errors are ignored: the reports are then not current.
        if (LocalHistoryCDS.Active() && LocalHistoryCDS.State() != DataSetState::Browse)
            LocalHistoryCDS.Cancel();
    }
}

// True only when both the stamp and the scan time match the stored record. A closed table, an
// empty one or a read error counts as not current, so doubt leads to false.
bool TDatas::ReportsCurrent(std::int32_t ScanDate, std::int32_t ScanTime)
{
    // Remembered so that a mere question leaves the table as it was found: opened here, it is
    // closed again below.
    const bool wasOpen = LocalHistoryCDS.Active();
    OpenLastScan();
    if (!LocalHistoryCDS.Active())
        return false;
    bool current = false;
    try {
        DataSet &ds = LocalHistoryCDS;
        ds.First();
        // On an empty table First leaves the cursor at the end, and the Eof test stops the fields
        // from being read.
        current = !ds.Eof() && ds.FieldByName(QStringLiteral("ScanDate"))->AsInteger() == ScanDate
            && ds.FieldByName(QStringLiteral("ScanTime"))->AsInteger() == ScanTime;
    } catch (...) {
        current = false;
    }
    if (!wasOpen)
        LocalHistoryCDS.Close();
    return current;
}

// --------------------------------------------------------- session tables

namespace {

// One row of a table definition. The size matters for ftString, where it limits the length; other
// types leave it at 0.
struct FieldSpec
{
    const char *name;
    FieldType type;
    int size = 0;
};

// A session table: its fields, the unique index "MemberID" when asked, created empty.
void defineTable(DataSet &ds, std::initializer_list<FieldSpec> fields, bool memberIndex)
{
    // Because it starts from a blank table, a define function may be run again on one in use; its
    // records are then dropped.
    reset(ds);
    for (const FieldSpec &field : fields)
        ds.FieldDefs().Add(QLatin1String(field.name), field.type, field.size);
    if (memberIndex)
        ds.IndexDefs().Add(QStringLiteral("MemberID"), QStringLiteral("MemberID"), ixUnique);
    create(ds);
}

} // namespace

void TDatas::DefineLinks(DataSet &ds)
{
    defineTable(ds,
                {{"MemberID", ftInteger}, {"URL", ftMemo}, {"Body", ftMemo}, {"HtmlAttr", ftMemo},
                 {"addiProps", ftMemo}, {"Source", ftString, 30}, {"Parent", ftInteger}, {"RefRef", ftInteger},
                 {"orgURL", ftMemo}, {"KindOfScan", ftWord}},
                true);
}

void TDatas::DefineEnts(DataSet &ds)
{
    defineTable(ds,
                {{"MemberID", ftInteger},   {"URL", ftMemo},           {"Body", ftMemo},
                 {"FCheckState", ftInteger}, {"FContentTypeS", ftMemo}, {"Title", ftMemo},
                 {"RespCode", ftInteger},   {"SizeN", ftInteger},      {"SizeS", ftMemo},
                 {"Scheme", ftInteger},     {"Deep", ftInteger},       {"LastModified", ftDateTime},
                 {"ContMimeType", ftString, 20}, {"ContSubType", ftInteger}, {"Children", ftMemo},
                 {"ParentsEnt", ftMemo},    {"ParentsRef", ftMemo},    {"addiProps", ftMemo},
                 {"CondPhrase", ftMemo},    {"KindOfScan", ftWord}},
                true);
}

// Carries MemberID as a plain field, without the unique index that the links, entities and
// references have.
void TDatas::DefineOrphaned(DataSet &ds)
{
    defineTable(ds, {{"MemberID", ftInteger}, {"URL", ftMemo}, {"Size", ftInteger}, {"KindOfScan", ftWord}}, false);
}

// Has no MemberID field, so the index cannot be asked for here.
void TDatas::DefineFormsData(DataSet &ds)
{
    defineTable(ds, {{"ParentURL", ftMemo}, {"absURL", ftMemo}, {"Post", ftMemo}, {"ParentBody", ftMemo}}, false);
}

void TDatas::DefineRefs(DataSet &ds)
{
    defineTable(ds,
                {{"MemberID", ftInteger}, {"URL", ftMemo}, {"Body", ftMemo}, {"FCondPhrase", ftString, 30},
                 {"FCheckState", ftInteger}, {"EntityRef", ftInteger}},
                true);
}

// Its field names differ from those of DefineEnts for similar data, such as CheckState and
// FCheckState, so code that finds fields by name cannot be shared between the two unchanged.
void TDatas::DefineReadSave(DataSet &ds)
{
    defineTable(ds,
                {{"MemberID", ftInteger},  {"absURL", ftMemo},          {"Post", ftMemo},
                 {"CondPhrase", ftMemo},   {"CheckState", ftInteger},   {"Source", ftString, 30},
                 {"RealPageMemberID", ftInteger}, {"Parents", ftMemo},  {"Child", ftMemo},
                 {"URL", ftMemo},          {"Title", ftMemo},           {"RespCode", ftInteger},
                 {"SizeN", ftInteger},     {"SizeS", ftMemo},           {"Scheme", ftInteger},
                 {"contType", ftString, 20}, {"contTypeN", ftInteger},  {"contSubTypeN", ftInteger},
                 {"Desc", ftMemo},         {"Author", ftMemo},          {"LastModified", ftDateTime},
                 {"Deep", ftInteger},      {"addiProps", ftMemo}},
                true);
}

void TDatas::ResetFormsData()
{
    DefineFormsData(FormsData);
}

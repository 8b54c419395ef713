/*
 * Copies the engines marked for submission into memory, and keeps, counts and files the records of
 * past submissions. The free functions work on a dataset that must already be created or loaded,
 * and they move its cursor even when only reading. TSubmitHistory therefore takes its lock around
 * each of them; its constructor creates the empty dataset, so it can be used before any Load. A
 * write finds the record of an engine and page, or appends one, and the counts and lookups later
 * rest on that single record.
 */
#include "tools/submission/engine/SubmitStores.h"

#include "platform/dataset/WrappedData.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>

using namespace zb::dataset;

namespace {

// These sizes serve both the field definitions and the cuts before searching. They must stay the
// same, or a long name would be stored cut and not be found again.
constexpr int kNameSize = 50;
constexpr int kUrlSize = 255;
constexpr int kCommentSize = 3000;

// The order is that of the kSub keys: position k holds key k + 1, so "Priority" at position 7 is
// kSubPriority, 8. A change here needs the same change in the enum.
const char *const kEngineFields[11] = {"SENAME", "RegURL",   "RegMask", "RegConfirmStr", "RegRules",   "RegSkript",
                                       "SubmDescrScr", "Priority", "MainURL", "grName",        "Deskription"};

// On success the cursor stands on the record, which is why callers can call Edit straight away.
bool locateRecord(DataSet &History, const QString &EngineName, const QString &PageAddress)
{
    return History.Locate(QStringLiteral("Name;Url"), QVariantList{EngineName, PageAddress}, loCaseInsensitive);
}

} // namespace

TCliDatabase::TCliDatabase(DataSet &Engines)
{
    // The fields are looked up once; each then gives the value of the record the cursor is on.
    Field *uses = Engines.FieldByName(QStringLiteral("UsesInSubmiter"));
    std::array<Field *, 11> fields{};
    for (int k = 0; k < 11; ++k)
        fields[size_t(k)] = Engines.FieldByName(QLatin1String(kEngineFields[k]));
    for (Engines.First(); !Engines.Eof(); Engines.Next()) {
        if (!uses->AsBoolean())
            continue;
        TSubData data;
        for (int k = 0; k < 11; ++k)
            data.Values[size_t(k)] = k + 1 == kSubPriority ? QVariant(fields[size_t(k)]->AsInteger())
                                                           : QVariant(fields[size_t(k)]->AsString());
        Add(data);
    }
}

void TCliDatabase::Add(const TSubData &Data)
{
    const QString name = Data.Values[0].toString();
    // Of two engines with one name both stay in the list, but IndexOf gives the first.
    if (!FByName.contains(name))
        FByName.insert(name, int(FEngines.size()));
    FEngines.push_back(Data);
}

QVariant TCliDatabase::EngineField(int Index, int Key, const QVariant &Result) const
{
    // IndexOf's -1 for an unknown name ends here too, so callers may pass it on unchecked and get
    // Result.
    if (Index < 0 || Index >= Count() || Key < 1 || Key > 11)
        return Result;
    return FEngines[size_t(Index)].Values[size_t(Key - 1)];
}

QStringList TCliDatabase::EngineNameList() const
{
    QStringList names;
    for (const TSubData &d : FEngines)
        names.append(d.Values[0].toString());
    return names;
}

int TCliDatabase::IndexOf(const QString &Name) const { return FByName.value(Name, -1); }

// Closing and clearing first lets this also reset a dataset that already holds fields and records,
// as LoadHistory needs after a failure.
void CreateHistoryDataSet(DataSet &History)
{
    History.Close();
    History.ClearFields();
    History.FieldDefs().Clear();
    History.FieldDefs().Add(QStringLiteral("Name"), ftString, kNameSize);
    History.FieldDefs().Add(QStringLiteral("Url"), ftString, kUrlSize);
    History.FieldDefs().Add(QStringLiteral("Result"), ftBoolean);
    History.FieldDefs().Add(QStringLiteral("ADate"), ftDateTime);
    History.FieldDefs().Add(QStringLiteral("Comment"), ftString, kCommentSize);
    History.FieldDefs().Add(QStringLiteral("SType"), ftInteger);
    History.IndexDefs().Clear();
    History.AddIndex(kHistoryIndexName, QStringLiteral("Name;Url"));
    History.CreateDataSet();
    // ReadHistory's FindKey searches the active index, so it must be selected, with Name before
    // Url.
    History.SetIndexName(kHistoryIndexName);
}

void WriteHistory(DataSet &History, const QString &EngineName, int RecordFlag, const QString &Comment, bool Result,
                  const QString &PageAddress, TDateTime Now)
{
    const QString name = EngineName.left(kNameSize);
    const QString url = PageAddress.left(kUrlSize);
    if (locateRecord(History, name, url)) {
        History.Edit();
    } else {
        // Name and address are set only here, so a later write in another letter case keeps the
        // first spelling.
        History.Append();
        History.FieldByName(QStringLiteral("Name"))->SetAsString(name);
        History.FieldByName(QStringLiteral("Url"))->SetAsString(url);
        History.FieldByName(QStringLiteral("ADate"))->SetAsDateTime(0);
        History.FieldByName(QStringLiteral("Result"))->SetAsBoolean(false);
    }
    // With flag 0 an existing record keeps its date and result, and a new one stays at date 0,
    // which the rules take as never submitted. Any other flag stamps it.
    if (RecordFlag != 0) {
        History.FieldByName(QStringLiteral("ADate"))->SetAsDateTime(Now);
        History.FieldByName(QStringLiteral("Result"))->SetAsBoolean(Result);
    }
    History.FieldByName(QStringLiteral("Comment"))->SetAsString(Comment.left(kCommentSize));
    History.FieldByName(QStringLiteral("SType"))->SetAsInteger(RecordFlag);
    History.Post();
    // Folds the posted change into the data, so that changes do not pile up in the log.
    History.MergeChangeLog();
}

TStatistic ReadHistory(DataSet &History, const QString &EngineName, const QString &PageAddress)
{
    TStatistic s;
    // The values follow the index's field order. If nothing is found, the untouched record with
    // ADate 0 reads as never submitted.
    if (History.FindKey(QVariantList{EngineName, PageAddress})) {
        s.Result = History.FieldByName(QStringLiteral("Result"))->AsBoolean();
        s.ADate = History.FieldByName(QStringLiteral("ADate"))->AsDateTime();
        s.Comment = History.FieldByName(QStringLiteral("Comment"))->AsString();
        s.SType = History.FieldByName(QStringLiteral("SType"))->AsInteger();
    }
    return s;
}

// The record stays, with its date and result, so it still counts towards the day and still holds
// back its page. A later WriteHistory replaces the -1 with its own flag.
void MarkHistoryDeleted(DataSet &History, const QString &EngineName, const QString &PageAddress)
{
    if (!locateRecord(History, EngineName.left(kNameSize), PageAddress.left(kUrlSize)))
        return;
    History.Edit();
    History.FieldByName(QStringLiteral("SType"))->SetAsInteger(-1);
    History.Post();
    History.MergeChangeLog();
}

QStringList HistoryEngineNames(DataSet &History)
{
    QStringList names;
    // The set answers whether a name was seen; the list keeps the order.
    QSet<QString> seen;
    Field *name = History.FieldByName(QStringLiteral("Name"));
    for (History.First(); !History.Eof(); History.Next()) {
        const QString n = name->AsString();
        if (!seen.contains(n)) {
            seen.insert(n);
            names.append(n);
        }
    }
    return names;
}

// There is one record per engine and page, so this counts pages by their latest attempt: a page
// tried on two days adds 1 at most.
int CountHistoryAttempts(DataSet &History, const QString &EngineName, const QString &UrlPrefix, TDateTime From,
                         TDateTime To)
{
    const QString name = EngineName.left(kNameSize);
    Field *nameField = History.FieldByName(QStringLiteral("Name"));
    Field *url = History.FieldByName(QStringLiteral("Url"));
    Field *date = History.FieldByName(QStringLiteral("ADate"));
    int n = 0;
    for (History.First(); !History.Eof(); History.Next()) {
        const TDateTime d = date->AsDateTime();
        // The test against 2 keeps undated records out even if From reaches back to 0.
        if (d > 2 && From <= d && d <= To && nameField->AsString().compare(name, Qt::CaseInsensitive) == 0
            && url->AsString().startsWith(UrlPrefix, Qt::CaseInsensitive))
            ++n;
    }
    return n;
}

void LoadHistory(DataSet &History, const QString &FileName, TDateTime Now)
{
    try {
        // The callback accepts only the current dataset version; a refused file goes on to the
        // conversion below.
        const bool current = ReadWrappedData(FileName, History,
                                             [](const TWrappedHeader &, const TWrappedInfo &info, const QByteArray &,
                                                bool &accept) { accept = info.DataSetVersion == kHistoryDataSetVersion; });
        if (current) {
            // A file of this version that lacks a field is as good as damaged.
            for (const char *f : {"Name", "Url", "Result", "ADate", "Comment", "SType"})
                History.FieldByName(QLatin1String(f));
            History.SetIndexName(QString());
            // The index is added only if the file came without it, then selected for FindKey.
            if (History.IndexDefs().Find(kHistoryIndexName) == nullptr)
                History.AddIndex(kHistoryIndexName, QStringLiteral("Name;Url"));
            History.SetIndexName(kHistoryIndexName);
            return;
        }
        DataSet old;
        // The throw leads to the handler below, which gives an empty history.
        if (!ReadWrappedData(FileName, old))
            throw EDatabaseError(QStringLiteral("Not a history"));
        Field *url = old.FieldByName(QStringLiteral("Url"));
        Field *result = old.FieldByName(QStringLiteral("Result"));
        Field *name = old.FieldByName(QStringLiteral("Name"));
        CreateHistoryDataSet(History);
        // Old dates are not carried over: every record gets Now, so for a day after the conversion
        // these pages count as just submitted. Comments end up empty.
        for (old.First(); !old.Eof(); old.Next())
            WriteHistory(History, name->AsString(), 1, QString(), result->AsBoolean(), url->AsString(), Now);
    } catch (const std::exception &) {
        // Drops whatever was read or converted before the failure, so the history is complete or
        // empty.
        CreateHistoryDataSet(History);
    }
}

void SaveHistory(DataSet &History, const QString &FileName, TDateTime Now)
{
    QDir().mkpath(QFileInfo(FileName).absolutePath());
    // LoadHistory compares this version number. Raising it sends existing files through the
    // conversion, which replaces their dates and empties their comments.
    WriteWrappedData(FileName, History, kHistoryDataSetVersion, {}, PacketFormat::Binary,
                     WrappedTimeStamp(zb::platform::toQDateTime(Now)));
}

// The mutex is not recursive, so these methods call the free functions and must not call one
// another while holding it.
void TSubmitHistory::Load(const QString &FileName, TDateTime Now)
{
    std::lock_guard guard(FLock);
    LoadHistory(FData, FileName, Now);
}

void TSubmitHistory::Save(const QString &FileName, TDateTime Now)
{
    // Held for the whole file write; jobs that report a result meanwhile wait.
    std::lock_guard guard(FLock);
    SaveHistory(FData, FileName, Now);
}

void TSubmitHistory::Write(const QString &EngineName, int RecordFlag, const QString &Comment, bool Result,
                           const QString &PageAddress, TDateTime Now)
{
    std::lock_guard guard(FLock);
    WriteHistory(FData, EngineName, RecordFlag, Comment, Result, PageAddress, Now);
}

TStatistic TSubmitHistory::Read(const QString &EngineName, const QString &PageAddress)
{
    // Reading needs the lock as well, since a write between FindKey and the field reads would move
    // the cursor to another record.
    std::lock_guard guard(FLock);
    return ReadHistory(FData, EngineName, PageAddress);
}

void TSubmitHistory::MarkDeleted(const QString &EngineName, const QString &PageAddress)
{
    std::lock_guard guard(FLock);
    MarkHistoryDeleted(FData, EngineName, PageAddress);
}

QStringList TSubmitHistory::EngineNames()
{
    std::lock_guard guard(FLock);
    return HistoryEngineNames(FData);
}

int TSubmitHistory::Count()
{
    std::lock_guard guard(FLock);
    // Includes records marked deleted, as marking changes only their SType.
    return FData.RecordCount();
}

int TSubmitHistory::CountAttempts(const QString &EngineName, const QString &UrlPrefix, TDateTime From, TDateTime To)
{
    // One lock covers the whole walk, so no write can shift the cursor halfway and make records
    // count twice or not at all.
    std::lock_guard guard(FLock);
    return CountHistoryAttempts(FData, EngineName, UrlPrefix, From, To);
}

#pragma once
// The submission tool's two stores: the engines that accept submissions
// (TCliDatabase, taken once from the engine database) and the submission
// history, one record per engine and page, kept in "Submitter/history.cds"
// under the core path (a wrapped dataset file, version 2.0, dataset version 1).
//
//   TCliDatabase engines(db.cdsSearchEngine);      // the UsesInSubmiter engines
//   engines.EngineField(0, kSubRegMask).toString();
//   TSubmitHistory history;
//   history.Load(core + "/Submitter/history.cds", now);   // never raises
//   history.Write("Finder", 1, {}, true, "http://site/", now);
//   TStatistic s = history.Read("Finder", "http://site/");
//   history.Save(path, now);
//
// Dates are TDateTime days (platform/text/DateTime.h); every operation that
// stamps a record takes the time from its caller, so tests set the clock.
//
// Threads: TCliDatabase is read-only after construction. TSubmitHistory
// guards its dataset with a lock: registration jobs write from workers while
// the window reads.

#include "platform/dataset/DataSet.h"
#include "platform/text/DateTime.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <array>
#include <mutex>
#include <vector>

using zb::platform::TDateTime;

// EngineField keys.
enum : int {
    kSubSEName = 1, kSubRegURL, kSubRegMask, kSubRegConfirmStr, kSubRegRules, kSubRegSkript, kSubSubmDescrScr,
    kSubPriority, kSubMainURL, kSubGrName, kSubDeskription
};

struct TSubData
{
    // Values 1..11 at positions 0..10; Priority an integer, the rest strings.
    std::array<QVariant, 11> Values;
};

class TCliDatabase
{
public:
    TCliDatabase() = default;
    // Every record of Engines whose UsesInSubmiter is true, in order.
    explicit TCliDatabase(zb::dataset::DataSet &Engines);
    void Add(const TSubData &Data);

    int Count() const { return int(FEngines.size()); }
    // Key 1..11 as above; other keys (or an index out of range) give Result unchanged.
    QVariant EngineField(int Index, int Key, const QVariant &Result = QVariant()) const;
    QString Name(int Index) const { return EngineField(Index, kSubSEName).toString(); }
    // The engine names in list order.
    QStringList EngineNameList() const;
    // The index of the engine of that exact name; -1 when unknown.
    int IndexOf(const QString &Name) const;

private:
    std::vector<TSubData> FEngines;
    QHash<QString, int> FByName;
};

// One history record as the window reads it.
struct TStatistic
{
    bool Result = false;
    TDateTime ADate = 0;
    QString Comment;
    int SType = 0;
};

inline const QString kHistoryIndexName = QStringLiteral("ClientDataSet3Index2");
inline constexpr quint16 kHistoryDataSetVersion = 1;

// The history dataset's fields and index, created empty and open.
void CreateHistoryDataSet(zb::dataset::DataSet &History);
// The record of (engine, page) found without regard to case, else a new one
// (ADate 0, Result false). RecordFlag 1: ADate := Now and Result := Result.
// Comment and SType := RecordFlag always. Names and addresses longer than
// their fields (50, 255) are cut, for the search too.
void WriteHistory(zb::dataset::DataSet &History, const QString &EngineName, int RecordFlag, const QString &Comment,
                  bool Result, const QString &PageAddress, TDateTime Now);
// Exact name and address; cleared when not found.
TStatistic ReadHistory(zb::dataset::DataSet &History, const QString &EngineName, const QString &PageAddress);
void MarkHistoryDeleted(zb::dataset::DataSet &History, const QString &EngineName, const QString &PageAddress);
// Distinct names in order of their first record.
QStringList HistoryEngineNames(zb::dataset::DataSet &History);
// The dated records (deleted ones too: the engine received them) of the
// engine, its name without regard to case, on addresses that begin with
// UrlPrefix (without regard to case), dated From to To inclusive.
int CountHistoryAttempts(zb::dataset::DataSet &History, const QString &EngineName, const QString &UrlPrefix,
                         TDateTime From, TDateTime To);
// Loads the file: a version 1 history as it is; an older one (a bare packet
// or another dataset version) converted record by record (flag 1, its old
// result, time Now); anything unreadable gives an empty history. Never raises.
void LoadHistory(zb::dataset::DataSet &History, const QString &FileName, TDateTime Now);
// Version 2.0 container, dataset version 1, stamped with Now. Raises the
// dataset engine's errors; the old file stays when the write fails.
void SaveHistory(zb::dataset::DataSet &History, const QString &FileName, TDateTime Now);

// The history behind one lock.
class TSubmitHistory
{
public:
    TSubmitHistory() { CreateHistoryDataSet(FData); }
    void Load(const QString &FileName, TDateTime Now);
    void Save(const QString &FileName, TDateTime Now);
    void Write(const QString &EngineName, int RecordFlag, const QString &Comment, bool Result,
               const QString &PageAddress, TDateTime Now);
    TStatistic Read(const QString &EngineName, const QString &PageAddress);
    void MarkDeleted(const QString &EngineName, const QString &PageAddress);
    QStringList EngineNames();
    int Count();
    int CountAttempts(const QString &EngineName, const QString &UrlPrefix, TDateTime From, TDateTime To);

private:
    std::mutex FLock;
    zb::dataset::DataSet FData;
};

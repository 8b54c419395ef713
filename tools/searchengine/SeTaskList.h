#pragma once
// The engine task list: what the ranking window hands its task. One
// TSearchEngineStru per selected engine (owned by a TSeInfoList) with its
// keyword sub-tasks; one TSubTaskProgress per engine and keyword phrase (and
// one per engine row of the window), owned by the window's TSubTaskList and
// freed with FreeSubTaskProgress.
//
//   TSeInfoList engines;
//   engines.Add(NewSearchEngineStru(name, mainUrl, searchUrl, mask, totalExpr));
//   TSubTaskProgress *task = NewSubTaskProgress(name, phrase, depth, "");
//   task->Engine = engines.Items(0); engines.Items(0)->SubTasks.push_back(task);
//
// Threads: jobs update a sub-task's counters and state under the sub-task
// list's lock (TSubTaskList::Lock); the window reads them under it.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <mutex>
#include <vector>

struct TSubTaskProgress;

struct TSearchEngineStru
{
    QString Name;
    QString MainURL;        // without its first seven characters when it holds "http://"
    QString SearchURL;      // the query template
    QString SearchMask;     // the entry mask
    QString LinkPopMask;    // the total expression
    bool HasResults = false;
    bool CheckTotal = true;
    // Not owned: the sub-task records belong to the window.
    std::vector<TSubTaskProgress *> SubTasks;
};

// Sub-task states.
enum : int {
    stScanning = 3,
    stDone = 5,
    stError = 6,        // an HTTP status of 400 or more
    stNotFound = 7,     // 404, also no answer at all
    stTimeout = 8,      // 408
    stWaiting = 9,
    stMixed = 10,
    stFinishedWithErrors = 18,
};

struct TSubTaskProgress
{
    int Index = -1;
    TSearchEngineStru *Engine = nullptr;
    QString EngineName;
    QString KeywordPhrase;  // empty for an engine row
    int Done = 0;           // entries read
    int Total = 0;          // the depth (engine rows: depth x phrases); lowered to the result cap
    int Reserved = 0;
    int FoundCount = 0;
    int State = stWaiting;
    QString StatusText;
    TSubTaskProgress *Parent = nullptr;
    std::vector<TSubTaskProgress *> Children;  // owned
    // The site's entries, "position,page,address" each; FoundPrevious holds
    // the integer the report step keeps with each line (its previous
    // position), 0 until then, one per line.
    QStringList FoundList;
    std::vector<int> FoundPrevious;
    // The positions come from today's stored result pages: nothing was asked.
    bool FromCache = false;
};

// The window's sub-task list and the lock the jobs take to change a record.
struct TSubTaskList
{
    std::mutex Lock;
    std::vector<TSubTaskProgress *> Items;
};

TSearchEngineStru *NewSearchEngineStru(const QString &Name, const QString &MainURL, const QString &SearchURL,
                                       const QString &SearchMask, const QString &LinkPopMask);
// Frees the record; its sub-tasks are the window's and stay.
void FreeSearchEngineStru(TSearchEngineStru *Record);
TSubTaskProgress *NewSubTaskProgress(const QString &EngineName, const QString &KeywordPhrase, int Total,
                                     const QString &StatusText);
// Frees the record and its children, recursively; nothing for null.
void FreeSubTaskProgress(TSubTaskProgress *Record);

// The engine records of a run; frees them on Clear, Delete and destruction.
class TSeInfoList
{
public:
    TSeInfoList() = default;
    ~TSeInfoList() { Clear(); }
    TSeInfoList(const TSeInfoList &) = delete;
    TSeInfoList &operator=(const TSeInfoList &) = delete;

    int Add(TSearchEngineStru *Record);
    int Count() const { return int(FItems.size()); }
    TSearchEngineStru *Items(int Index) const { return FItems.at(size_t(Index)); }
    void Clear();
    void Delete(int Index);

private:
    std::vector<TSearchEngineStru *> FItems;
};

bool IsErrorState(int State);
bool IsNotDone(int State);
// Under the list's lock: some record is not done.
bool AnyNotDone(TSubTaskList &List);
// " page found." for 1, " pages found." otherwise; the caller puts the number in front.
QString PagesFoundText(int Count);
// Relative resolved against Base as a browser does; an empty Relative gives
// Base. Raises EUrlHandle when the addresses cannot be joined (Base not absolute).
QString CombineUrl(const QString &Base, const QString &Relative);

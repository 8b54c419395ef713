/*
 * Creates and frees the records of a ranking run, classifies their states and joins addresses.
 * Ownership runs along two separate lines: the engine list frees its engine records but not the
 * sub-tasks they point to, while a progress record frees its children.
 */
#include "tools/searchengine/SeTaskList.h"

#include "shared/http/InetWrapper.h"
#include "shared/zbcommon/MaxSUtils.h"

TSearchEngineStru *NewSearchEngineStru(const QString &Name, const QString &MainURL, const QString &SearchURL,
                                       const QString &SearchMask, const QString &LinkPopMask)
{
    auto *record = new TSearchEngineStru;
    record->Name = Name;
    record->MainURL = DelHttpInUrl(MainURL);
    record->SearchURL = SearchURL;
    record->SearchMask = SearchMask;
    record->LinkPopMask = LinkPopMask;
    return record;
}

void FreeSearchEngineStru(TSearchEngineStru *Record)
{
    delete Record;
}

TSubTaskProgress *NewSubTaskProgress(const QString &EngineName, const QString &KeywordPhrase, int Total,
                                     const QString &StatusText)
{
    auto *record = new TSubTaskProgress;
    record->EngineName = EngineName;
    record->KeywordPhrase = KeywordPhrase;
    record->Total = Total;
    record->StatusText = StatusText;
    return record;
}

// A child freed on its own is not removed from its parent's Children; the caller must do that
// first, or the parent will free it again.
void FreeSubTaskProgress(TSubTaskProgress *Record)
{
    if (!Record)
        return;
    for (TSubTaskProgress *child : Record->Children) {
        if (child)
            child->Parent = nullptr;
        FreeSubTaskProgress(child);
    }
    Record->Children.clear();
    Record->Parent = nullptr;
    delete Record;
}

int TSeInfoList::Add(TSearchEngineStru *Record)
{
    FItems.push_back(Record);
    return Count() - 1;
}

void TSeInfoList::Clear()
{
    for (TSearchEngineStru *record : FItems)
        FreeSearchEngineStru(record);
    FItems.clear();
}

void TSeInfoList::Delete(int Index)
{
    // An index out of range is ignored here, whereas Items raises for it.
    if (Index < 0 || Index >= Count())
        return;
    FreeSearchEngineStru(FItems[size_t(Index)]);
    FItems.erase(FItems.begin() + Index);
}

bool IsErrorState(int State)
{
    // stMixed and stFinishedWithErrors do not count as errors here.
    return State == stError || State == stNotFound || State == stTimeout;
}

bool IsNotDone(int State)
{
    // Failed states count as not done too, so AnyNotDone stays true while a sub-task is in
    // stError.
    return State != stDone;
}

bool AnyNotDone(TSubTaskList &List)
{
    // The mutex is not recursive, so the caller must not hold List.Lock already.
    std::lock_guard guard(List.Lock);
    for (const TSubTaskProgress *record : List.Items) {
        if (record && IsNotDone(record->State))
            return true;
    }
    return false;
}

QString PagesFoundText(int Count)
{
    return Count == 1 ? QStringLiteral(" page found.") : QStringLiteral(" pages found.");
}

QString CombineUrl(const QString &Base, const QString &Relative)
{
    if (Relative.isEmpty())
        return Base;
    QString result;
    JoinUrlChecked(Base, Relative, result);
    // An empty result is the sign that the join failed.
    if (result.isEmpty())
        throw EUrlHandle(QStringLiteral("Can't combine URL: Base: %1; Url: %2").arg(Base, Relative));
    return result;
}

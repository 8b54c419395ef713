/*
 * Keeps report archives and page position histories as trees of owned items and describes their
 * fields to a DocFiler. An archive owns a report collection whose items own collections of
 * sub-reports; report files are found by climbing from an item back to the archive and its root
 * folder. SetArcMProp() readies an archive: stream name and root first, then the load, then
 * defaults when nothing was loaded. The position history has the same shape, with pages that own
 * their detections, and TSEnginesList pairs strings with lists by index.
 */
#include "shared/Wendrix/MaxSUtils.h"

#include "platform/core/CorePath.h"
#include "platform/docfile/DocFile.h"
#include "platform/kernel/Kernel.h"
#include "platform/text/DateTime.h"
#include "platform/text/StringList.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>

#include <algorithm>

using zb::platform::DocFile;
using zb::platform::DocFiler;

// ---- Report archive ---------------------------------------------------------------

TReportItem::TReportItem(TReportItems *Collection)
    : FCollection(Collection), FSubReportItems(std::make_unique<TReportItems>(nullptr, this))
{
}

// Defined here because TReportItems is only forward-declared where the header declares this class,
// and the unique_ptr needs the full type to delete it.
TReportItem::~TReportItem() = default;

int TReportItem::Index() const
{
    return FCollection ? FCollection->IndexOf(this) : -1;
}

bool TReportItem::DeleteSubReport(int Index)
{
    if (Index < 0 || Index >= FSubReportItems->Count())
        return false;
    const QString name = FSubReportItems->GetItem(Index)->ReportFileName;
    TRepArcMenager *archive = FCollection ? FCollection->Archive() : nullptr;
    // Without an archive, as for an item created with no collection, the stored name is used as it
    // is, so a relative one is taken from the current folder.
    const QString path = archive ? archive->ReportPath(name) : name;
    if (!name.isEmpty() && QFileInfo::exists(path))
        QFile::remove(path);
    FSubReportItems->Delete(Index);
    return true;
}

void TReportItem::Assign(const TReportItem &Source)
{
    if (&Source == this)
        return;
    // ItemCollection::Assign() appends items without numbering them, so a copied report gets its
    // number from here. FCollection is left alone: the item stays in its own collection.
    RepIndex = Source.RepIndex;
    ReportFileName = Source.ReportFileName;
    ReportTitle = Source.ReportTitle;
    ReportDate = Source.ReportDate;
    ProfileName = Source.ProfileName;
    ProfileDescription = Source.ProfileDescription;
    PageUrl = Source.PageUrl;
    KeyWords = Source.KeyWords;
    // Clears the old sub-reports before copying, so Source must not be one of them or lie below
    // them.
    FSubReportItems->Assign(*Source.FSubReportItems);
}

void TReportItem::defineProperties(DocFiler &Filer)
{
    Filer.property("RepIndex", RepIndex);
    Filer.property("ReportFileName", ReportFileName);
    Filer.property("ReportTitle", ReportTitle);
    Filer.dateTimeProperty("ReportDate", ReportDate);
    Filer.collection("SubReportItems", *FSubReportItems);
    Filer.property("ProfileName", ProfileName);
    Filer.property("ProfileDescription", ProfileDescription);
    Filer.property("PageUrl", PageUrl);
    Filer.property("KeyWords", KeyWords);
}

TReportItems::TReportItems(TRepArcMenager *Owner, TReportItem *OwnerItem)
    : FOwner(Owner), FOwnerItem(OwnerItem)
{
}

TReportItem *TReportItems::Add()
{
    // Gaps are not filled: with reports numbered 1 and 4 the new one gets 5. Deleting the report
    // with the highest number makes that number available again.
    const int next = GetMaxRepIndex() + 1;
    TReportItem *item = append();
    item->RepIndex = next;
    return item;
}

int TReportItems::GetMaxRepIndex() const
{
    int highest = 0;
    for (const auto &item : m_items)
        highest = std::max(highest, item->RepIndex);
    return highest;
}

TReportItem *TReportItems::FindReport(const QString &FileName) const
{
    for (const auto &item : m_items) {
        if (item->ReportFileName.compare(FileName, Qt::CaseInsensitive) == 0)
            return item.get();
    }
    return nullptr;
}

TReportItem *TReportItems::FindReportEx(const QString &Text) const
{
    for (const auto &item : m_items) {
        // An empty Text is contained in every name and so finds the first item.
        if (item->ReportFileName.contains(Text, Qt::CaseSensitive))
            return item.get();
    }
    return nullptr;
}

TRepArcMenager *TReportItems::Archive() const
{
    if (FOwner)
        return FOwner;
    // A sub-report collection has no owner of its own, so the search goes on in the enclosing
    // item's collection and upwards until one has an archive. An item without a collection ends it
    // with nullptr.
    if (FOwnerItem && FOwnerItem->Collection())
        return FOwnerItem->Collection()->Archive();
    return nullptr;
}

TRepArcMenager::TRepArcMenager() : FReportItems(std::make_unique<TReportItems>(this)) {}

TRepArcMenager::~TRepArcMenager() = default;

void TRepArcMenager::defineProperties(DocFiler &Filer)
{
    TDocStre::defineProperties(Filer);
    Filer.property("RepFileMask", FRepFileMask);
    Filer.collection("ReportItems", *FReportItems);
}

QString TRepArcMenager::ReportPath(const QString &ReportFileName) const
{
    // An empty name stays empty so that callers can tell that there is no file; joined to the root
    // it would name the folder itself.
    if (ReportFileName.isEmpty() || QFileInfo(ReportFileName).isAbsolute())
        return ReportFileName;
    // Joined without a separator, so the root must end with one: "/rep/" and "a.htm" give
    // "/rep/a.htm".
    return FRoot + ReportFileName;
}

QString TRepArcMenager::GetNextRepFileName() const
{
    // Ask for the name before Add(): with a highest RepIndex of 4 and the mask "SiteRep-" it is
    // "SiteRep-5.htm", and the item added next gets number 5. After Add() the name would already
    // carry 6.
    return FRepFileMask + QString::number(FReportItems->GetMaxRepIndex() + 1) + QStringLiteral(".htm");
}

bool TRepArcMenager::DeleteReport(int Index)
{
    if (Index < 0 || Index >= FReportItems->Count())
        return false;
    const QString path = ReportPath(FReportItems->GetItem(Index)->ReportFileName);
    if (!path.isEmpty() && QFileInfo::exists(path))
        QFile::remove(path);
    // Rows and items share one index, so the row goes while Index still means this report.
    // FRowRemoved is empty until a view has been set.
    if (FRowRemoved)
        FRowRemoved(Index);
    FReportItems->Delete(Index);
    return true;
}

void TRepArcMenager::SaveRepAs(const QString &NewName, int Index)
{
    if (Index < 0 || Index >= FReportItems->Count() || NewName.isEmpty())
        return;
    const QString path = ReportPath(FReportItems->GetItem(Index)->ReportFileName);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    if (QFileInfo(path).absoluteFilePath() == QFileInfo(NewName).absoluteFilePath())
        return;
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = source.readAll();
    // temporary file, flush, rename: an existing file is replaced whole or not at all
    QSaveFile target(NewName);
    if (target.open(QIODevice::WriteOnly) && target.write(bytes) == bytes.size())
        target.commit();
}

QString TRepArcMenager::GetProfList()
{
    FProfList.clear();
    const auto byText = [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    };
    for (int i = 0; i < FReportItems->Count(); ++i) {
        std::sort(FProfList.begin(), FProfList.end(), byText);
        const QString &description = FReportItems->GetItem(i)->ProfileDescription;
        // Descriptions that differ only in case count as one, and the spelling met first is kept.
        if (!FProfList.contains(description, Qt::CaseInsensitive))
            FProfList.append(description);
    }
    return zb::platform::commaText(FProfList);
}

void SetArcMProp(TRepArcMenager *Manager, const QString &StreamName, const QString &RootFolder,
                 const QString &ArcFileName)
{
    if (!Manager)
        return;
    Manager->SetRepStream(StreamName);
    Manager->SetRoot(RootFolder);
    QString root = RootFolder;
    // The document is looked for in the root, so stream name and root must be set before this
    // call. In the branch below, mkpath() also succeeds for a folder that already exists; the
    // program's folder is used only when RootFolder cannot be made.
    if (!Manager->LoadFromDocFile(ArcFileName)) {
        Manager->SetRepFileMask(StreamName + QStringLiteral("Rep-"));
        if (!QDir().mkpath(RootFolder))
            root = zb::platform::binaryDir() + QLatin1Char('/');
    }
    Manager->SetRoot(root);
}

// ---- Position history ---------------------------------------------------------------

TPageInfoItem::TPageInfoItem(TPageInfoItems *Collection) : FCollection(Collection) {}

void TPageInfoItem::Assign(const TPageInfoItem &Source)
{
    SeName = Source.SeName;
    SeUrl = Source.SeUrl;
    KeyWord = Source.KeyWord;
    Page = Source.Page;
    Position = Source.Position;
    DetectDate = Source.DetectDate;
}

void TPageInfoItem::defineProperties(DocFiler &Filer)
{
    Filer.property("SeName", SeName);
    Filer.property("SeUrl", SeUrl);
    Filer.property("KeyWord", KeyWord);
    Filer.property("Page", Page);
    Filer.property("Position", Position);
    Filer.dateTimeProperty("DetectDate", DetectDate);
}

TPageItem::TPageItem(TStorePosItems *Collection)
    : FCollection(Collection), FPageInfoItems(std::make_unique<TPageInfoItems>())
{
}

TPageItem::~TPageItem() = default;

void TPageItem::Assign(const TPageItem &Source)
{
    if (&Source == this)
        return;
    P_Url = Source.P_Url;
    Page = Source.Page;
    Position = Source.Position;
    DetectDate = Source.DetectDate;
    FPageInfoItems->Assign(*Source.FPageInfoItems);
}

void TPageItem::defineProperties(DocFiler &Filer)
{
    Filer.property("P_Url", P_Url);
    Filer.property("Page", Page);
    Filer.property("Position", Position);
    Filer.dateTimeProperty("DetectDate", DetectDate);
    Filer.collection("PageInfoItems", *FPageInfoItems);
    // Stored with the page but left out of Assign(): a page in a copied collection starts
    // unmarked, and SetItem() keeps the mark of the item it overwrites.
    Filer.property("JustFind", JustFind);
}

TPageItem *TStorePosItems::FindPage(const QString &Key) const
{
    for (const auto &item : m_items) {
        // Only case is ignored: "site/a" does not find "site/a/".
        if (item->P_Url.compare(Key, Qt::CaseInsensitive) == 0)
            return item.get();
    }
    return nullptr;
}

TInfoStorage::TInfoStorage()
    : FPageItems(std::make_unique<TStorePosItems>()), FCreateData(zb::platform::now())
{
    FRepStream = STR_DEFAULT_STORE;
}

TInfoStorage::~TInfoStorage() = default;

void TInfoStorage::UnmarkAllPages()
{
    for (int i = 0; i < FPageItems->Count(); ++i)
        FPageItems->GetItem(i)->JustFind = false;
}

void TInfoStorage::Assign(const TInfoStorage &Source)
{
    if (&Source == this)
        return;
    FRoot = Source.FRoot;
    FRepStream = Source.FRepStream;
    FVersion = Source.FVersion;
    // Replaces the pages held so far, so pointers to them end here. FCreateData is not copied and
    // keeps this object's own creation time.
    FPageItems->Assign(*Source.FPageItems);
}

void TInfoStorage::defineProperties(DocFiler &Filer)
{
    TDocStre::defineProperties(Filer);
    Filer.collection("PageItems", *FPageItems);
    Filer.property("Version", FVersion);
}

// ---- TSEnginesList ----------------------------------------------------------------------

void TSEnginesList::InitSeList(int Count)
{
    for (int i = 0; i < Count; ++i) {
        FStrings.emplace_back();
        // Each list is allocated on its own, so pointers from Objects() survive this growth, while
        // references from Strings() may not.
        FObjects.push_back(std::make_unique<QStringList>());
    }
}

void TSEnginesList::Clear()
{
    // Both vectors are emptied together, since an entry and its list are matched by index alone.
    // Pointers from Objects() end here.
    FStrings.clear();
    FObjects.clear();
}

const QString &TSEnginesList::Strings(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(Index) + ")");
    return FStrings[size_t(Index)];
}

void TSEnginesList::SetStrings(int Index, const QString &Value)
{
    // Called for its range check alone: a bad Index throws before anything is written.
    Strings(Index);
    FStrings[size_t(Index)] = Value;
}

QStringList *TSEnginesList::Objects(int Index) const
{
    Strings(Index);
    return FObjects[size_t(Index)].get();
}

int TSEnginesList::IndexOf(const QString &S) const
{
    for (size_t i = 0; i < FStrings.size(); ++i) {
        if (FStrings[i].compare(S, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

#pragma once
// The report side of the tools: stored objects (TDocStre) kept as one named
// stream of a document file (platform/docfile), the report archive
// (TRepArcMenager) and the position history (TInfoStorage).
//
// The archive's view (ArcListView, GetArcList, ViewReport) is in the Wendrix
// library with the widgets; the rest is in WendrixCore, for engines.
//
// Loads and saves of one document run one at a time across threads and
// processes (the document lock). The objects themselves are not guarded: one
// thread uses an object at a time. Date-time values are days since
// 1899-12-30 with the time of day as the fraction.

#include "platform/docfile/DocFiler.h"
#include "shared/Wendrix/DocStre.h"
#include "shared/Wendrix/ItemCollection.h"
// The shared texts (STR_REPTITLE, STR_DEFAULT_STORE, STR_DOC_MUTEX_ID, ...)
// are defined once, inline, with the text utilities; only those constants are
// used here, so Wendrix does not link zbcommon.
#include "shared/zbcommon/MaxSUtils.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class QTreeWidget;

// ---- Report archive ----------------------------------------------------------
class TReportItems;

class TReportItem : public zb::platform::DocPersistent
{
public:
    explicit TReportItem(TReportItems *Collection);
    ~TReportItem() override;

    TReportItems *Collection() const { return FCollection; }
    int Index() const;

    int RepIndex = 0;
    QString ReportFileName;
    QString ReportTitle;
    double ReportDate = 0;
    QString ProfileName;
    QString ProfileDescription;
    QString PageUrl;
    QString KeyWords;
    TReportItems *SubReportItems() const { return FSubReportItems.get(); }

    // Deletes the sub-report's file (resolved as the archive resolves
    // report files) when it exists, and the sub-report; false when Index is
    // out of range.
    bool DeleteSubReport(int Index);
    void Assign(const TReportItem &Source);

    QString docClassName() const override { return QStringLiteral("TReportItem"); }
    void defineProperties(zb::platform::DocFiler &Filer) override;

private:
    TReportItems *FCollection;
    std::unique_ptr<TReportItems> FSubReportItems;
};

class TRepArcMenager;

class TReportItems : public zb::wendrix::ItemCollection<TReportItems, TReportItem>
{
public:
    // Owner: the archive whose Root report files live in (nullptr for the
    // sub-reports of an item; they follow the item's collection).
    explicit TReportItems(TRepArcMenager *Owner = nullptr, TReportItem *OwnerItem = nullptr);

    // A new item numbered with the highest RepIndex + 1 (1 when empty).
    TReportItem *Add();
    int GetMaxRepIndex() const;
    // First item whose ReportFileName equals FileName without regard to case.
    TReportItem *FindReport(const QString &FileName) const;
    // First item whose ReportFileName contains Text, with case.
    TReportItem *FindReportEx(const QString &Text) const;
    TReportItem *GetItem(int Index) const { return at(Index); }
    void SetItem(int Index, const TReportItem &Value) { at(Index)->Assign(Value); }
    // The archive these reports belong to, through enclosing items.
    TRepArcMenager *Archive() const;

private:
    TRepArcMenager *FOwner;
    TReportItem *FOwnerItem;
};

class TRepArcMenager : public TDocStre
{
public:
    TRepArcMenager();
    ~TRepArcMenager() override;

    const QString &RepFileMask() const { return FRepFileMask; }
    void SetRepFileMask(const QString &Value) { FRepFileMask = Value; }
    TReportItems *ReportItems() const { return FReportItems.get(); }
    void SetReportItems(const TReportItems &Value) { FReportItems->Assign(Value); }
    // The view that shows the archive; not stored, not needed to read one.
    QTreeWidget *ArcListView() const;
    void SetArcListView(QTreeWidget *Value);
    // The profile descriptions collected by GetProfList (not stored).
    QStringList &ProfList() { return FProfList; }

    // RepFileMask, the highest RepIndex + 1 and ".htm".
    QString GetNextRepFileName() const;
    // Fills ArcListView: three columns and one row per report.
    void GetArcList();
    // Deletes the report's file when it exists, its row and the item.
    bool DeleteReport(int Index);
    // Opens the report with the desktop's default application.
    bool ViewReport(int Index);
    // Copies the report's file to NewName, replacing a file of that name.
    void SaveRepAs(const QString &NewName, int Index);
    // The distinct profile descriptions as comma text.
    QString GetProfList();

    // A report's file: a relative ReportFileName lives in Root, an absolute
    // one is used as it is.
    QString ReportPath(const QString &ReportFileName) const;

    QString docClassName() const override { return QStringLiteral("TRepArcMenager"); }
    void defineProperties(zb::platform::DocFiler &Filer) override;

private:
    QString FRepFileMask;
    std::unique_ptr<TReportItems> FReportItems;
    QPointer<QTreeWidget> FArcListView;
    // Drops the view's row of a deleted report; set with the view (the view
    // code lives with the widgets, apart from the archive).
    std::function<void(int Index)> FRowRemoved;
    QStringList FProfList;
};

// Prepares an archive: stream StreamName in RootFolder + ArcFileName. A new
// archive (nothing could be loaded) gets RepFileMask = StreamName + "Rep-"
// and RootFolder is created; when it cannot be, the program's folder is the
// root instead.
void SetArcMProp(TRepArcMenager *Manager, const QString &StreamName, const QString &RootFolder,
                 const QString &ArcFileName);

// ---- Position history ----------------------------------------------------------
class TPageInfoItems;

class TPageInfoItem : public zb::platform::DocPersistent
{
public:
    explicit TPageInfoItem(TPageInfoItems *Collection);

    TPageInfoItems *Collection() const { return FCollection; }

    QString SeName;
    QString SeUrl;
    QString KeyWord;
    int Page = 0;
    int Position = 0;
    double DetectDate = 0;

    void Assign(const TPageInfoItem &Source);

    QString docClassName() const override { return QStringLiteral("TPageInfoItem"); }
    void defineProperties(zb::platform::DocFiler &Filer) override;

private:
    TPageInfoItems *FCollection;
};

class TPageInfoItems : public zb::wendrix::ItemCollection<TPageInfoItems, TPageInfoItem>
{
public:
    TPageInfoItem *Add() { return append(); }
    TPageInfoItem *GetItem(int Index) const { return at(Index); }
    void SetItem(int Index, const TPageInfoItem &Value) { at(Index)->Assign(Value); }
};

class TStorePosItems;

class TPageItem : public zb::platform::DocPersistent
{
public:
    explicit TPageItem(TStorePosItems *Collection);
    ~TPageItem() override;

    TStorePosItems *Collection() const { return FCollection; }

    QString P_Url;
    int Page = 0;
    int Position = 0;
    double DetectDate = 0;
    TPageInfoItems *PageInfoItems() const { return FPageInfoItems.get(); }
    bool JustFind = false;

    // Copies P_Url, Page, Position, DetectDate and the detections.
    void Assign(const TPageItem &Source);

    QString docClassName() const override { return QStringLiteral("TPageItem"); }
    void defineProperties(zb::platform::DocFiler &Filer) override;

private:
    TStorePosItems *FCollection;
    std::unique_ptr<TPageInfoItems> FPageInfoItems;
};

class TStorePosItems : public zb::wendrix::ItemCollection<TStorePosItems, TPageItem>
{
public:
    TPageItem *Add() { return append(); }
    TPageItem *GetItem(int Index) const { return at(Index); }
    void SetItem(int Index, const TPageItem &Value) { at(Index)->Assign(Value); }
    // First page whose P_Url equals Key without regard to case.
    TPageItem *FindPage(const QString &Key) const;
};

class TInfoStorage : public TDocStre
{
public:
    TInfoStorage();
    ~TInfoStorage() override;

    TStorePosItems *PageItems() const { return FPageItems.get(); }
    void SetPageItems(const TStorePosItems &Value) { FPageItems->Assign(Value); }
    const QString &Version() const { return FVersion; }
    void SetVersion(const QString &Value) { FVersion = Value; }
    // When this object was created; not stored.
    double CreateData() const { return FCreateData; }

    void UnmarkAllPages();
    // Copies Root, RepStream, Version and the pages.
    void Assign(const TInfoStorage &Source);

    QString docClassName() const override { return QStringLiteral("TInfoStorage"); }
    void defineProperties(zb::platform::DocFiler &Filer) override;

private:
    std::unique_ptr<TStorePosItems> FPageItems;
    QString FVersion;
    double FCreateData;
};

// ---- Engine lists ----------------------------------------------------------------
// A string list whose every entry owns a string list of its own.
class TSEnginesList
{
public:
    TSEnginesList() = default;
    ~TSEnginesList() = default;
    TSEnginesList(const TSEnginesList &) = delete;
    TSEnginesList &operator=(const TSEnginesList &) = delete;

    // Appends Count empty entries, each with a new, empty list.
    void InitSeList(int Count);
    void Clear();
    int Count() const { return int(FStrings.size()); }
    const QString &Strings(int Index) const;
    void SetStrings(int Index, const QString &Value);
    QStringList *Objects(int Index) const;
    // First entry equal to S without regard to case; -1 when none.
    int IndexOf(const QString &S) const;

private:
    std::vector<QString> FStrings;
    std::vector<std::unique_ptr<QStringList>> FObjects;
};


#pragma once
// TDatas: the data module of an audit window. It holds the tables that the
// window, the report builder and the session files use: the catalogue of
// report kinds (ReportsCDS, "Dezezev/reports.xml" under the core folder,
// never written), the archived report sets of the site (HistoryCDS,
// "History/history.xml" under the site data folder), the scan for which the
// current reports were built (LocalHistoryCDS, "Reports/lastscan.xml") and
// the session tables. Files ending in ".xml" (any case) are XML packets;
// change logging is off after every open, so a saved file holds data alone.
//
// The window shows the report and history trees; the module builds them as
// plain node lists (ReportTree, HistoryTree) and tells the window through
// its callbacks. Main thread only, except the session tables, which the
// session jobs use while the window is locked.

#include "platform/dataset/DataSet.h"
#include "platform/text/DateTime.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <cstdint>
#include <functional>

// Packed DOS date and time: (year-1980)<<25 | month<<21 | day<<16 |
// hour<<11 | minute<<5 | second/2, local time.
std::uint32_t DateTimeToFileDate(zb::platform::TDateTime Value);
// 0 for a value whose date or time part is not valid.
zb::platform::TDateTime FileDateToDateTime(std::uint32_t FileDate);

class TDatas
{
public:
    // A node of the report tree: its absolute index is its position in
    // the list (groups followed by their reports).
    struct ReportNode
    {
        int Parent = -1;   // absolute index of the group; -1 for a group
        QString Caption;
        int ID = 0;        // the record's ID
    };
    // A node of the history tree: days carry their day number, times their
    // TimeStamp and the dial image of their hour.
    struct HistoryNode
    {
        QString Text;
        std::int64_t Data = 0;
        int Image = -1;
        bool Bold = false;
        QList<HistoryNode> Children;
    };

    // CorePath: the core folder; SiteDataFolder: the site's data folder
    // (without a trailing "/").
    TDatas(const QString &CorePath, const QString &SiteDataFolder);
    ~TDatas();
    TDatas(const TDatas &) = delete;
    TDatas &operator=(const TDatas &) = delete;

    QString ReportsFile() const;
    QString HistoryFile() const;
    QString LastScanFile() const;
    // The folder of an archived set ("%s/History/%s/%s" of the site data
    // folder, Date and Time).
    QString HistoryFolder(const QString &Date, const QString &Time) const;

    // Loads reports.xml (its load error reaches the caller) and builds the
    // report tree; the records get their nodes' absolute indexes.
    void LoadReportList();
    void OpenHistory();
    void FillHistoryTree();
    void SaveHistory();
    // After a record of HistoryCDS was posted for the last scan's stamp.
    void HistoryRecordPosted();
    void OpenLastScan();
    void SaveLastScan();
    void RecordReportsBuilt(std::uint32_t ScanDate, std::int32_t ElapsedSeconds, std::int32_t PageCount);
    bool ReportsCurrent(std::int32_t ScanDate, std::int32_t ScanTime);
    // The aggregates of HistoryCDS: Avg(ScanTime), Avg(PagesCount/(ScanTime*24*60));
    // 0 without records (rows without scan time are left out of the speed).
    double AvgTime();
    double AvgSpeed();

    // Session tables with their field definitions, created empty.
    static void DefineLinks(zb::dataset::DataSet &DataSet);
    static void DefineEnts(zb::dataset::DataSet &DataSet);
    static void DefineOrphaned(zb::dataset::DataSet &DataSet);
    static void DefineFormsData(zb::dataset::DataSet &DataSet);
    static void DefineRefs(zb::dataset::DataSet &DataSet);
    static void DefineReadSave(zb::dataset::DataSet &DataSet);
    // Closes the table and creates it empty with its definitions.
    void ResetFormsData();

    zb::dataset::DataSet ReportsCDS{QStringLiteral("ReportsCDS")};
    zb::dataset::DataSet HistoryCDS{QStringLiteral("HistoryCDS")};
    zb::dataset::DataSet LocalHistoryCDS{QStringLiteral("LocalHistoryCDS")};
    zb::dataset::DataSet ReadSaveCDS{QStringLiteral("ReadSaveCDS")};
    zb::dataset::DataSet OrphanedCDS{QStringLiteral("OrphanedCDS")};
    zb::dataset::DataSet FormsData{QStringLiteral("FormsData")};
    zb::dataset::DataSet LinksCDS{QStringLiteral("LinksCDS")};
    zb::dataset::DataSet EntsCDS{QStringLiteral("EntsCDS")};
    zb::dataset::DataSet RefsCDS{QStringLiteral("RefsCDS")};

    QList<ReportNode> ReportTree;
    QList<HistoryNode> HistoryTree;
    // The selected history node: indexes of the day and of its child; -1 none.
    int SelectedDay = -1;
    int SelectedTime = -1;
    // The window's history tab shows exactly when HistoryCDS is open and has records.
    std::function<void(bool Visible)> OnHistoryTabVisible;
    // The trees were rebuilt or changed.
    std::function<void()> OnReportTreeChanged;
    std::function<void()> OnHistoryTreeChanged;

private:
    void updateHistoryTab();
    static HistoryNode timeNode(std::uint32_t Stamp, const QString &Desc);
    static void openTable(zb::dataset::DataSet &DataSet, const QString &FileName,
                          const std::function<void(zb::dataset::DataSet &)> &Define);
    static void saveTable(zb::dataset::DataSet &DataSet, const QString &FileName);

    QString FCorePath;
    QString FSiteDataFolder;
};

#pragma once
// The Report and History tabs of the audit window. The Report tab lists the
// reports of the site's last scan; the History tab lists the archived
// report sets (one per scan that was put "To history") and, below, the same
// report tree for the archive selected. Both show the report chosen in one
// report browser (WBReport) on the right-hand "report" page; a report of
// the last scan that is missing is built on the way.
//
// The lists are the data module's (TDatas): the report catalogue, the
// history and the last-scan record. Main thread; the report job builds the
// reports through the engine (BuildSiteReports) and the tabs show them.

#include "tools/audit/engine/uAuditDatas.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QSplitter;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TAuditBrowser;
class TSite;

class TAuditReports : public QObject
{
    Q_OBJECT
public:
    enum Tab { tabSite, tabReport, tabHistory };

    // Builds the contents of the two tabs and of the right-hand report page.
    TAuditReports(QWidget *TabReport, QWidget *TabHistory, QWidget *ReportPage, QObject *Parent = nullptr);
    ~TAuditReports() override;

    // A project was loaded (nullptr: none). The data module is made anew
    // and fills the report and archive trees.
    void SetSite(TSite *Site);
    TDatas *Datas() const { return m_datas.get(); }
    // The left panel's tab became Tab.
    void TabChanged(int Tab);

    // ---- the window's operations
    void UpdateReportView();
    void UpdateHistoryView();
    void BuildReport(int Kind, const QString &Template, const QString &Caption);
    void CheckReportsCurrent(std::uint32_t ScanDate, int ElapsedSeconds);
    void ResetBuildButton();
    // The report job built the reports of the site's scan: they are current.
    void RecordReportsBuilt();
    // After a scan: the Report tab with its second report.
    void ShowReportPage();
    void acBuildReports();
    void acSaveToHistory();
    void acDelReports();
    void ToggleReportPanel();
    bool ReportPanelCollapsed() const;

    // The report folder (ending in "/") and the folder of the templates.
    QString ReportsFolder() const;
    QString TemplateFolder() const;
    // The file the report browser was last told to show ("about:blank"
    // when none could be).
    QString ShownFile() const { return m_shown; }

    QTreeWidget *TreeReport = nullptr;
    QTreeWidget *HistoryTreeView = nullptr;
    TAuditBrowser *WBReport = nullptr;
    QWidget *DockReportBrowser = nullptr;
    QToolButton *btnBuildReports = nullptr;
    QToolButton *btnSaveToHistory = nullptr;
    QToolButton *tbbDelete = nullptr;
    QWidget *pnlReportTree = nullptr;
    QWidget *pnlReportsBack = nullptr;
    QLabel *pnlReportCaption = nullptr;
    QToolButton *btnMinMax1 = nullptr;
    QSplitter *SplitterTop = nullptr;

    // One line of the host's message log; the window's caption; activates
    // a tab of the left panel.
    std::function<void(const QString &, int)> OnTalk;
    std::function<QString()> OnCaption;
    std::function<void(int)> OnActivateTab;

private:
    void fillReportTree();
    void fillHistoryTree();
    void reportSelected(QTreeWidgetItem *Item);
    void show(const QString &File);
    void showAbsent();
    void documentComplete();
    bool reportsFolderEmpty() const;
    bool hasRecords() const;
    void setTreeEnabled(bool On);
    // A group's heading that shows a page of its own (its template's).
    bool hasSectionPage(const QTreeWidgetItem *Item) const;
    // The selected archive's time stamp; false when no archive is selected.
    bool selectedArchive(std::uint32_t &Stamp) const;

    TSite *m_site = nullptr;
    std::unique_ptr<TDatas> m_datas;
    QWidget *m_tabReport;
    QWidget *m_treeHome = nullptr;
    int m_tab = tabSite;
    QString m_shown;
};

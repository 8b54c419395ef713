#pragma once
// TArchiveBox: the frame that browses a tool's report archive for one site:
// a tree of the saved reports on the left, grouped by date and time, by date
// and type, by type and date or by web site page, and the selected report in
// a web view frame (TWebBox) on the right.
//
//   TArchiveBox box(parent);
//   box.SetRoot(siteReports + "/");             // report names are relative to it
//   box.SetArcFileName("RancingRepArc.rpa");
//   box.SetStream("RankingReports");
//   box.SetDefaultRepPage(templates + "/Absent.html");
//   box.SetProfile(profileDescription);         // empty: every profile
//   if (box.RebuildTree()) box.SelectLastReport();
//
// The archive is read once per LoadArchive (RebuildTree loads it the first
// time); deletions remove the reports' files and save the archive at once.
// An archive that cannot be read counts as empty: the tree is cleared and
// the toolbar disabled. A failed save is told in a message box. Main thread.
//
// Node data: every node carries its image index (kImageRole: 0 a day, 1 to
// 12 the clock face of the hour, 13 a report, a type or a page); a report
// node also carries its archive item (ReportOf).

#include "shared/Wendrix/MaxSUtils.h"

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <vector>

class QAction;
class QMenu;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TWebBox;

enum TGroopTipe { gtDateTime, gtDateTipe, gtTipe, gtWebSitePages };

class TArchiveBox : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kImageRole = Qt::UserRole + 1;
    static constexpr int kImageDay = 0;
    static constexpr int kImageReport = 13;

    explicit TArchiveBox(QWidget *Parent = nullptr);
    ~TArchiveBox() override;

    const QString &Root() const { return m_root; }
    void SetRoot(const QString &Value) { m_root = Value; }
    const QString &ArcFileName() const { return m_arcFileName; }
    void SetArcFileName(const QString &Value) { m_arcFileName = Value; }
    const QString &Stream() const { return m_stream; }
    void SetStream(const QString &Value) { m_stream = Value; }
    const QString &DefaultRepPage() const { return m_defaultRepPage; }
    void SetDefaultRepPage(const QString &Value) { m_defaultRepPage = Value; }
    const QString &Profile() const { return m_profile; }
    // The tree follows at the next rebuild.
    void SetProfile(const QString &Value);
    const QString &ActiveReport() const { return m_activeReport; }
    void SetActiveReport(const QString &Path);
    TGroopTipe GroopTipe() const { return m_groopTipe; }
    void SetGroopTipe(TGroopTipe Value) { m_groopTipe = Value; }
    bool GetIsReportsExist() const;
    void SetShowProfileFilter(bool Value);
    void SetMinHelpContext(int Value);
    int MinHelpContext() const { return m_minHelpContext; }

    bool LoadArchive();
    bool RebuildTree();
    void SelectReport(const QString &Path);
    void SelectLastReport();
    // The delete command on the selected node: asks, then removes every
    // report under the node with its file and saves the archive.
    void DeleteSelected();

    TRepArcMenager &Manager() { return m_manager; }
    TReportItem *ReportOf(const QTreeWidgetItem *Node) const;
    // The clock face of a date-time's hour: 1 to 12 (hour 0 and 12 give 12).
    static int HourImage(double DateTime);

    QWidget *LeftPanel = nullptr;
    QTreeWidget *htvArc = nullptr;
    QToolBar *ToolBar = nullptr;
    QToolButton *ToolButton1 = nullptr;
    QToolButton *ToolButton2 = nullptr;
    QToolButton *ToolButton3 = nullptr;
    QAction *aDelete = nullptr;
    QMenu *pmList = nullptr;
    QMenu *pmLooks = nullptr;
    QAction *N1 = nullptr;
    QAction *N3 = nullptr;
    QAction *N4 = nullptr;
    QAction *N5 = nullptr;
    QMenu *pmFilter = nullptr;
    TWebBox *Fwb = nullptr;

private:
    void ActionExecute(QAction *Sender, int Tag);
    void cbProfFilterChange(QAction *Item);
    void htvArcClick();
    void buildTree(TGroopTipe Grouping);
    void setToolsEnabled(bool On);
    bool shown(const TReportItem &Report) const;
    QTreeWidgetItem *anyNode(const QString &Text) const;
    static QTreeWidgetItem *childOf(QTreeWidgetItem *Parent, const QString &Text);
    QTreeWidgetItem *node(QTreeWidgetItem *Parent, const QString &Text, int Image, TReportItem *Report = nullptr);
    void collectReports(QTreeWidgetItem *Node, std::vector<TReportItem *> &Reports) const;

    TRepArcMenager m_manager;
    QString m_root;
    QString m_arcFileName;
    QString m_stream;
    QString m_defaultRepPage;
    QString m_profile;
    QString m_activeReport;
    TGroopTipe m_groopTipe = gtDateTime;
    int m_minHelpContext = 0;
    bool m_loaded = false;
    bool m_all = false;
    bool m_filterSyncPending = false;
    QAction *m_filterItem = nullptr;
    std::vector<QIcon> m_images;
};

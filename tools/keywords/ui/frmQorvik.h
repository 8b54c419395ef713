#pragma once
// TQorvikForm: the keyword research window. The user types phrases, Find
// sends them to the data centre (TKeywordSearch: two jobs of the host's job
// manager in the window's own group), the results grid shows the answer,
// Add copies selected results into the current basket of the site picked
// in the projects drop-down, and Preview/Print build the basket's report
// and show it in the report browser.
//
// Busy: while a search or a report build runs; closing is refused then
// (" cannot be closed while your query is being processed"). A timer of one
// second ends the busy look once the request job has ended; Stop ends it at
// once. The baskets' files are written when the window goes.

#include "tools/keywords/engine/KeywordBaskets.h"
#include "tools/keywords/engine/KeywordSearch.h"

#include "shared/zbcommon/PluginLib_TLB.h"
#include "shared/zbcommon/forms/PlugForm.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QMenu;
class QProgressBar;
class QComboBox;
class QLabel;
class QStatusBar;
class QTabWidget;
class QTableView;
class QToolBar;
class QToolButton;
class QWebEngineView;
class TMyButton97;
class TMyrtaneX;
class TProfileBox;
class TTavrinProvider;
namespace zb::dataset {
class DataSetModel;
}

class TQorvikForm : public TPluginForm, public zb::keywords::SearchWindow
{
    Q_OBJECT
public:
    TQorvikForm(IHost *Host, const QStringList &SiteParameters, QWidget *Parent = nullptr);
    ~TQorvikForm() override;

    // ---- the search (Find, Stop, the timer's finalization)
    void acRequestExecute();
    void ToolbarButton972Click();
    void acFinalizeRequestExecute();
    bool Busy() const;
    // ---- the baskets
    void MyrtaneXChangeProject(const QString &SiteID, const QString &Desc, const QString &Url);
    void acCopySelectedToPivotExecute();
    void acDeleteKeywordExecute();
    void tbbNewClick();
    // The list actions on a grid (results or basket): the selected rows.
    QString CopyToClipboardAll(QTableView *Grid);
    QString CopyToClipboardPhrases(QTableView *Grid);
    // ---- reports: builds the basket's report and loads it into the report
    // browser; Preview shows the print preview, else the print dialog.
    void BuildReport(bool Preview);
    QString LastReport() const { return m_lastReport; }
    // In place of the print dialogs (tests, headless runs): called with the
    // report loaded.
    std::function<void(bool Preview)> OnReportReady;

    zb::keywords::TKeywordBaskets &Baskets() { return m_baskets; }
    QString CurrentSiteID() const { return m_siteId; }

    QComboBox *Edit1 = nullptr;
    QCheckBox *CheckBox1 = nullptr; // Exact match
    QCheckBox *CheckBox3 = nullptr; // Adult filter
    QAction *acRequest = nullptr;
    QToolButton *ToolbarButton971 = nullptr; // Find
    QToolButton *ToolbarButton972 = nullptr; // Stop
    // The page control whose tabs never show; the window uses its first page.
    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QTableView *DBGrid1 = nullptr;
    QTableView *DBGrid5 = nullptr;
    TMyButton97 *btnCopyToReport = nullptr;
    QLabel *pnlSelectedKeywords = nullptr;
    TMyrtaneX *MyrtaneX = nullptr;
    TProfileBox *ProfileBox = nullptr;
    QAction *acPreview = nullptr;
    QAction *acPrint = nullptr;
    QAction *acSaveProfileAs = nullptr;
    QAction *acDeleteProfile = nullptr;
    QAction *acCopySelectedToPivot = nullptr;
    QAction *acDeleteKeyword = nullptr;
    QWebEngineView *WebBrowser2 = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QProgressBar *imGauge = nullptr;
    QTimer *Timer1 = nullptr;
    QToolBar *KWMainToolbar = nullptr;
    QToolBar *KWProfileToolbar = nullptr;
    QMenu *QorvikToolBarPopupMenu = nullptr;
    // "Show text labels" and "No text labels" of the tool bars' menu: they
    // act on the bar the menu opened on.
    QAction *acShowButtonsBoth = nullptr;
    QAction *acShowButtonsGlyph = nullptr;
    // Images only: each button keeps its width in its "Tag" and becomes as
    // wide as it is high plus 2 pixels.
    void acShowButtonsGlyphExecute(QToolBar *Bar);
    // Text and images: each button gets the width kept in its "Tag" back.
    void acShowButtonsBothExecute(QToolBar *Bar);
    // Either of the two, by whether the bar is to show its captions.
    void ShowButtonsText(QToolBar *Bar, bool Text);
    static bool ShowsText(const QToolBar *Bar);

    // ---- SearchWindow
    void ShowRequestBusy() override;
    void ShowResults() override;
    void ShowSearchTime(const QString &Text) override;
    void Talk(const QString &Message, int Status) override;

protected:
    void showEvent(QShowEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void buildWindow();
    void sortResults(int Section);
    void sortBasket(int Section);
    // The window's own stored values (the grids' column widths, the tool
    // bars' label modes), written and read with the frame's placement.
    void savePlacement();
    void restorePlacement();
    void closeQuery(bool &CanClose);
    void pluginTerminate();
    void updateActions();
    void setStatus(int Panel, const QString &Text);
    QString basketListKey(const QString &SiteID) const;
    void profileBoxChangeProfile(const QString &Key);
    void profileBoxAddProfile(const QString &RegKey, const QString &Name, QString &Key);
    void profileBoxDelProfile(const QString &RegKey, const QString &Key, bool &Done);
    void askBasketName(bool Rename);
    void writeLastProfile();
    void saveHistory();
    void loadHistory();
    QList<zb::keywords::KeywordRow> selectedRows(QTableView *Grid) const;
    QString uiKey() const;
    // The phrase column takes the room the grid leaves beside the number
    // and the count, so the counts show whole; a width stored or set by the
    // user is kept while the grid has room for it, and comes back whole
    // once the grid has that room again.
    void fitPhraseColumn(QTableView *Grid);
    int phraseColumn(const QTableView *Grid) const;

    zb::com::ComPtr<IHost> m_host;
    zb::com::ComPtr<IJobManager> m_jobs;
    JobGroupId m_group = 0;
    QString m_siteId;
    QString m_siteDesc;
    QString m_siteUrl;
    QString m_toolFolder;
    TTavrinProvider *m_provider = nullptr;
    std::shared_ptr<zb::keywords::TKeywordSearch> m_search;
    zb::keywords::TKeywordBaskets m_baskets;
    zb::dataset::DataSetModel *m_resultsModel = nullptr;
    zb::dataset::DataSetModel *m_basketModel = nullptr;
    QLabel *m_panels[3] = {};
    bool m_reportBusy = false;
    bool m_shown = false;
    QToolBar *m_menuBar = nullptr; // the tool bar the label commands act on
    bool m_copyPending = false;
    // The phrase column's width stored or set by the user, per grid; none:
    // the column takes the room the grid leaves.
    QHash<const QTableView *, int> m_phraseWidth;
    bool m_fitting = false;
    QString m_lastReport;
    QTimer m_actionTimer;
};

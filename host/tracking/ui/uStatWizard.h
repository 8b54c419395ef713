#pragma once
// TfrmStatWizard: the tracking set-up wizard of one site. Its pages stand on
// the wizard notebook, which drives Previous and Next and asks before every
// page change: Passwords, Pages (the local pages and the tracking block in
// them), Names & Groups, Exclusions, Custom Tracking and the finish page.
//
// The window talks to the data centre only through Communicate (command and
// options; it raises on failure), Fetch (the template files) and ReserveIds
// (the page ids), and reads the site's row back through ReadSite after each
// command, so that the answer handling of the host stays where it is. The
// answers reach the window through IStatWizardLink.

#include "host/datas/uAccount.h"
#include "host/tracking/uDatasPages.h"
#include "host/tracking/uExclusions.h"
#include "host/tracking/uStatChanges.h"
#include "host/tracking/uTrackingCode.h"
#include "host/ui/Dialogs.h"

#include <QtWidgets/QDialog>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;
class QTextBrowser;
class QToolButton;

namespace zb::host {

class TWizardNotebook;
class TfrmGroups;
class TfrmSelector;

class TfrmStatWizard : public QDialog, public IStatWizardLink
{
    Q_OBJECT
public:
    enum Page { pgPass, pgPages, pgNames, pgFilters, pgDox, pgFinish };

    struct TSetup
    {
        QString SiteID;
        QString SiteURL;
        bool Guest = false;
        QString CurrentMaster;
        int TimeZoneBias = 9999;
        QString TimeZoneName;
        QString CipherKey;
        QString HomeFolder;
        // Where the template files are (the core path) and the keys of the
        // per-user tracking values and of the sites; empty: none.
        QString CorePath;
        QString RegUser;
        QString RegProjects;
        // The host window's settings key ("Save backup copies of pages").
        QString UiKey;
    };
    using TCommunicate = std::function<void(const QString &Command, const QString &Options)>;

    TfrmStatWizard(TSetup Setup, TCommunicate Communicate, std::function<std::optional<TStatSite>()> ReadSite,
                   QWidget *parent = nullptr);
    ~TfrmStatWizard() override;

    // The data module's page rows, local rows, page groups and folder
    // selection; without it the Pages and Names pages stay empty.
    void AttachDatas(TDatas &Datas);

    // ---- IStatWizardLink ------------------------------------------------------------------
    QString SiteID() const override { return m_setup.SiteID; }
    void OrChangeFlags(int Flags) override { ChangeFlags |= Flags; }
    void LoadPageNames() override;
    TPageIDStorage &PageIds() override;

    // Bits 2, 4 and 8 are set by the answer handling.
    int ChangeFlags = 0;
    // The exclusion lists as the Exclusions page holds them.
    QStringList Singles;
    QList<TIpRange> Ranges;
    // The page list's changes; from the data module when attached.
    std::function<QList<TStatPage>()> PageRows;
    std::function<QString(const QString &Name)> SiteStamp; // "StampPages", "StampPGroups"
    // "get_script" or "get_script_ext"; the host's answer handling writes the file.
    std::function<void(const QString &Command)> Fetch;
    // "pre_pages" for Needed pages without an id (the host subtracts the reserve).
    std::function<void(int Needed)> ReserveIds;
    // A message-log line (status error).
    std::function<void(const QString &Message)> Talk;
    // Modal windows and boxes; tests answer here.
    std::function<void(const QString &Text)> ShowError;
    std::function<int(const QString &Text, TMsgDlgType Type, int Buttons)> Ask;
    std::function<bool(TfrmSelector &Selector)> RunSelector;
    std::function<bool(TfrmGroups &Groups)> RunGroups;
    std::function<void(QDialog &Viewer)> RunViewer;

    TWizardNotebook *Pages() const { return m_book; }
    QString Header() const;
    QString FinishText() const;
    bool Active() const { return m_active; }

    void Next();
    void Previous();
    void Apply();
    // Close, Esc and the close box: asks when changes are unsent; true when
    // the window closes.
    bool acCloseExecute();

    // ---- Pages page ------------------------------------------------------------------------
    QString HomePage() const { return m_homePage; }
    void SetHomePage(const QString &Path);
    // A home page chosen in the file dialog (posted to the window): the saved folder
    // selection is forgotten and the pages rescanned.
    void WMRescanPages(const QString &FileName);
    void acScanExecute();
    void acEnableExecute();
    void acDisableExecute();
    void acSelectAllExecute();
    void acViewCodeExecute();
    void acViewSourceExecute();
    void acPreviewExecute();
    // The template and its patterns (loaded at most once per window).
    bool LoadTemplate();
    QList<TLocalPage> LocalRows() const { return m_rows; }
    QTableWidget *PagesGrid() const { return m_pagesGrid; }
    QString PagesFilter() const { return m_pagesFilter; }

    // ---- Names page ------------------------------------------------------------------------
    QTableWidget *NamesGrid() const { return m_namesGrid; }
    QList<TPageName> NameRows() const { return m_names; }
    void SetPageName(int Row, const QString &Alias);
    void SetPageGroup(int Row, int Index, const QString &GroupID);
    // Sorts the names as a click on the column's title does: the group columns by
    // the groups' names.
    void SortNames(int Column, Qt::SortOrder Order);
    void acGroupsExecute();
    void acStopTrackingExecute();
    QString GetMainPageName() const;

    // ---- Exclusions page -------------------------------------------------------------------
    void acAddIPExecute();
    void acAddRangeExecute();
    void acDeleteIPExecute();
    void acDeleteRangeExecute();
    void acDetectLocalIPExecute();
    void acDetectSubnetExecute();
    void UpdateCookieButton();
    void CookieButtonClick();
    QTableWidget *IpGrid() const { return m_ipGrid; }
    QTableWidget *RangesGrid() const { return m_rangesGrid; }

protected:
    void reject() override;
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *buildPass();
    QWidget *buildPages();
    QWidget *buildNames();
    QWidget *buildFilters();
    QWidget *buildDox();
    bool changing(int NewIndex);
    void changed(int NewIndex);
    void activate();
    TStatSettingsInput settingsInput() const;
    std::optional<QString> pageChanges() const;
    void updateButtons();
    void updatePageActions();
    void fillPagesGrid();
    // The pages enabled or disabled since the last Apply: written (Apply),
    // or forgotten with the rows read from disk again (a close without it).
    void writeStagedPages();
    void discardStagedPages();
    void fillNamesGrid();
    void sortNames();
    void fillIpGrids();
    void readIpGrids();
    // Asks Text (its %1 the items, one a line); on Yes adds each item with Add.
    void offerExclusions(const QString &Text, const QStringList &Items,
                         const std::function<void(const QString &)> &Add);
    void forEachSelected(void (TTrackingEngine::*Operation)(TLocalPage &));
    QList<int> selectedRows(QTableWidget *Grid) const;
    ITrackingPages &trackingPages();
    TTrackingEngine &engine();
    void renewEngine();
    QString siteCoreKey() const;
    void setUnsaved(bool Unsaved);
    void saveSiteSettings();
    void showViewer(QDialog &Viewer);
    int ask(const QString &Text, TMsgDlgType Type, int Buttons);
    void fetch(const QString &Command);

    TSetup m_setup;
    TCommunicate m_communicate;
    std::function<std::optional<TStatSite>()> m_readSite;
    std::optional<TStatSite> m_site;
    bool m_active = false;
    bool m_closing = false;
    QString m_keptMaster;
    TDatas *m_datas = nullptr;
    std::unique_ptr<TDatasTrackingPages> m_datasPages;
    std::unique_ptr<TPageIDStorage> m_ownIds;
    std::unique_ptr<ITrackingPages> m_noPages;
    std::unique_ptr<TTrackingEngine> m_engine;
    QString m_homePage;
    QString m_pagesFilter = DefaultPageMasks;
    QList<TLocalPage> m_rows;
    QList<TPageName> m_names;
    std::pair<int, Qt::SortOrder> m_namesSort{0, Qt::AscendingOrder};
    QList<std::pair<QString, QString>> m_groups;
    bool m_filling = false;

    TWizardNotebook *m_book;
    QLabel *m_header;
    QLabel *m_info;
    QList<QToolButton *> m_tabs;
    QPushButton *m_prev;
    QPushButton *m_next;
    QPushButton *m_apply;
    QPushButton *m_close;
    // Passwords
    QGroupBox *m_gbMaster;
    QGroupBox *m_gbSharing;
    QToolButton *m_change;
    QLineEdit *m_master;
    QCheckBox *m_share;
    QCheckBox *m_usePass;
    QLineEdit *m_guest;
    // Pages
    QLineEdit *m_edHomePage;
    QCheckBox *m_chBackup;
    QLabel *m_passHint = nullptr; // why Next waits on the Passwords page
    QTableWidget *m_pagesGrid;
    QPushButton *m_rescan;
    QPushButton *m_enable;
    QPushButton *m_disable;
    QPushButton *m_selectAll;
    QMenu *m_pagesMenu;
    // Names
    QTableWidget *m_namesGrid;
    QPushButton *m_stopTracking;
    // Exclusions
    QTableWidget *m_ipGrid;
    QTableWidget *m_rangesGrid;
    QToolButton *m_cookie;
    // Custom tracking
    QLineEdit *m_downloadCode[3];
    QTextBrowser *m_finish;
};

} // namespace zb::host

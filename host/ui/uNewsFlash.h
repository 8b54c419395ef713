#pragma once
// TfrmNewsFlash: the "News Flash" window over the data module's news list.
// The list on the left (unread rows bold), the selected item's HTML text in
// a browser on the right with scripting off (the text comes from the data
// centre). An unread item counts as read once it has stayed on screen for
// 2 seconds (Timer); moving on earlier marks nothing.
//
// The window moves the news dataset's cursor; it keeps the dataset's own
// after-scroll handler and puts it back when it closes. Stored with the
// host window's settings: "cbGotoLastNews.Checked", "DBGrid.Width" and
// "RecNo" (the current record number when it closed).

#include "shared/zbcommon/forms/FormFrame.h"

#include "platform/dataset/DataSet.h"

#include <QtWidgets/QDialog>

#include <functional>

class QAction;
class QProgressBar;
class QCheckBox;
class QMenu;
class QLabel;
class QMainWindow;
class QSplitter;
class QTimer;
class QTreeWidget;
class QWebEngineView;

namespace zb::host {

class TfrmNewsFlash : public QDialog
{
    Q_OBJECT
public:
    // News: the open news dataset; UiKey: the host window's settings key.
    TfrmNewsFlash(zb::dataset::DataSet &News, const QString &UiKey, QWidget *owner = nullptr);
    ~TfrmNewsFlash() override;

    QTreeWidget *DBGrid() const { return m_grid; }
    QWebEngineView *WB() const { return m_browser; }
    QTimer *Timer() const { return m_timer; }
    QCheckBox *cbGotoLastNews() const { return m_gotoLast; }
    QLabel *TotalPanel() const { return m_total; }
    // The HTML last handed to the browser.
    QString ShownHtml() const { return m_shownHtml; }

    // Shows the current item (after every scroll and on message 3009).
    void ShowCurrent();
    // The 2-second timer's step.
    void TimerTimer();
    void GoTo(int row); // moves the dataset to the list's row
    void SelectAll();
    void DeselectAll();
    void MarkRead();
    // Asks once ("Do you want to delete this news ?") and deletes every selected row.
    void DeleteSelected();
    // A title click: the same column toggles ascending and descending.
    void TitleClick(int column);
    bool PendingItem() const { return m_pending >= 0; }
    // The columns' width rule: the first at least 50 pixels, the second the
    // rest of the list's width less 2 (at least 50); on show, when the
    // splitter moves, the list's width changes or the user sizes a column.
    void FitColumns();
    // The dock area of the two bars (movable to any side, floatable).
    QMainWindow *Docks() const { return m_docks; }

    // The browser bar and the pop-up menu of the list and the browser.
    QMenu *PopupMenu() const { return m_popup; }
    // Enables the commands by the list: print, preview and save need an item.
    void UpdateActions();
    // The browser's print preview; a failure beeps and logs "Preview error: %s".
    void Preview();
    // Prints through the print dialog; a failure beeps and logs "Print error: %s".
    void Print();
    // Saves the shown item's HTML to a file chosen in the save dialog; a file
    // that cannot be written is reported in a box.
    void SaveAs();
    // The file name the save dialog would answer (tests; null restores).
    static void SetSaveAsHook(std::function<QString(QWidget *)> Hook);

    static const QString kNoNewsPage;

protected:
    void showEvent(QShowEvent *event) override;
    void done(int r) override;
    bool event(QEvent *e) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void refill();
    void load(const QString &html);
    bool currentRead() const;
    int idOf(int row) const;

    zb::dataset::DataSet &m_news;
    QString m_uiKey;
    // The window's position and tool bars (restored at first show).
    zb::common::TFormStorage *m_frame = nullptr;
    zb::dataset::DataSet::Notify m_savedAfterScroll;
    QTreeWidget *m_grid = nullptr;
    QWebEngineView *m_browser = nullptr;
    QWidget *m_buttons = nullptr;
    QSplitter *m_splitter = nullptr;
    QMainWindow *m_docks = nullptr;
    bool m_fitting = false;
    QCheckBox *m_gotoLast = nullptr;
    QLabel *m_total = nullptr;
    QTimer *m_timer = nullptr;
    int m_pending = -1; // record number of the unread item being shown
    bool m_filling = false;
    QString m_shownHtml;
    QMenu *m_popup = nullptr;
    QAction *m_acStop = nullptr, *m_acPreview = nullptr, *m_acPrint = nullptr, *m_acSaveAs = nullptr,
            *m_acDelete = nullptr;
    QAction *m_acFirst = nullptr, *m_acPrior = nullptr, *m_acNext = nullptr, *m_acLast = nullptr;
    QList<QWidget *> m_listButtons; // Select All, Deselect All, Mark 'read'
    QProgressBar *m_progress = nullptr;
    QLabel *m_browserStatus = nullptr;
};

} // namespace zb::host

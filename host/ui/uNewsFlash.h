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

#include "platform/dataset/DataSet.h"

#include <QtWidgets/QDialog>

class QCheckBox;
class QLabel;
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

    static const QString kNoNewsPage;

protected:
    void showEvent(QShowEvent *event) override;
    void done(int r) override;
    bool event(QEvent *e) override;

private:
    void refill();
    void load(const QString &html);
    bool currentRead() const;
    int idOf(int row) const;

    zb::dataset::DataSet &m_news;
    QString m_uiKey;
    zb::dataset::DataSet::Notify m_savedAfterScroll;
    QTreeWidget *m_grid = nullptr;
    QWebEngineView *m_browser = nullptr;
    QWidget *m_buttons = nullptr;
    QSplitter *m_splitter = nullptr;
    QCheckBox *m_gotoLast = nullptr;
    QLabel *m_total = nullptr;
    QTimer *m_timer = nullptr;
    int m_pending = -1; // record number of the unread item being shown
    bool m_filling = false;
    QString m_shownHtml;
};

} // namespace zb::host

/*
 * Shows a dataset of news items as a list beside a browser and keeps both in step with the
 * dataset's cursor. A row change or a navigation button goes through GoTo, which moves the cursor;
 * the AfterScroll hook then calls ShowCurrent, which loads the message and, for an unread item,
 * starts the timer that marks it read. Rows hold record numbers, so a new order or a deletion must
 * be followed by refill. Code that walks the dataset takes the hook off first and puts it back
 * afterwards.
 */
#include "host/ui/uNewsFlash.h"

#include "host/ui/Dialogs.h"
#include "host/ui/Main.h"
#include "host/ui/uAccountDialogs.h"
#include "platform/dataset/Field.h"
#include "platform/messages/Messages.h"
#include "platform/text/DateTime.h"
#include "platform/registry/Registry.h"
#include "shared/webview/WebPrint.h"

#include <QtCore/QSaveFile>
#include <QtCore/QTimer>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrintPreviewDialog>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyle>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineSettings>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

namespace zb::host {

namespace {
// Posted by showEvent to this same window and picked up in event, which then calls ShowCurrent.
constexpr zb::platform::UINT WM_SHOW_CURRENT_NEWS = 3009;
// Column 0 of each row stores its dataset record number under this role; GoTo, MarkRead and
// DeleteSelected find the record through it.
constexpr int kRecNoRole = Qt::UserRole + 1;

QString field(zb::dataset::DataSet &ds, const char *name)
{
    return ds.FieldByName(QLatin1String(name))->AsString();
}

// Shared by all windows of this class. While it is empty, SaveAs opens the file dialog; once set,
// it supplies the file name instead.
std::function<QString(QWidget *)> g_saveAsHook;

// A failure of the browser's print or preview: a beep and the host's error
// line in the message log.
void reportBrowserError(const QString &format, const QString &text)
{
    // The beep comes even when there is no host window to take the log line.
    QApplication::beep();
    if (THostForm *host = HostForm())
        host->Talk(QStringLiteral("Main"), QString(), format.arg(text), 1, zb::platform::now());
}
} // namespace

void TfrmNewsFlash::SetSaveAsHook(std::function<QString(QWidget *)> Hook)
{
    g_saveAsHook = std::move(Hook);
}

const QString TfrmNewsFlash::kNoNewsPage = QStringLiteral(
    "<html><body><h1>&nbsp;&nbsp;&nbsp;No new messages</h1></body></html>");

// Builds the window from the outside in, then reads the stored settings, and only then hooks the
// dataset. News is kept by reference and must outlive the window, since the destructor still
// writes to it.
TfrmNewsFlash::TfrmNewsFlash(zb::dataset::DataSet &News, const QString &UiKey, QWidget *owner)
    : QDialog(owner), m_news(News), m_uiKey(UiKey)
{
    setObjectName(QStringLiteral("frmNewsFlash"));
    setWindowTitle(QStringLiteral("News Flash"));
    setProperty("HelpContext", 20400);
    setMinimumSize(510, 360);
    resize(640, 420);

    // the white header with its title, its line and the logo at the right
    QFrame *header = DialogHeader(QStringLiteral("News Flash"),
                                  QStringLiteral("News from the world of Zembra, alerts and updates"), this);

    // The two bars dock at any side of the window's dock area or float.
    m_docks = new QMainWindow(this);
    m_docks->setWindowFlags(Qt::Widget); // a main window is made a window of its own
    m_docks->setObjectName(QStringLiteral("NewsDocks"));
    auto *nav = new QToolBar(QStringLiteral("Messages Navigation Bar"));
    nav->setObjectName(QStringLiteral("Toolbar971"));
    // Finds the target row for the four navigation buttons; with toEnd only the sign of delta
    // counts. In a list of 5, Next on row 4 gives 5, which the range test drops, and Last gives 4.
    // In an empty list Last gives -1 and First gives 0, and both are dropped as well. The lambda
    // reads m_grid, which is created further down, so it must not run before the constructor is
    // through.
    auto step = [this](int delta, bool toEnd) {
        const int n = m_grid->topLevelItemCount();
        int row = m_grid->indexOfTopLevelItem(m_grid->currentItem());
        row = toEnd ? (delta < 0 ? 0 : n - 1) : row + delta;
        if (row >= 0 && row < n)
            GoTo(row);
    };
    // glyphs only, hints as tool tips
    nav->setToolButtonStyle(Qt::ToolButtonIconOnly);
    auto navAction = [&](const char *name, QStyle::StandardPixmap glyph, const QString &caption, const QString &hint,
                         auto slot) {
        QAction *a = nav->addAction(style()->standardIcon(glyph), caption, this, slot);
        a->setObjectName(QLatin1String(name));
        a->setToolTip(hint);
        return a;
    };
    m_acFirst = navAction("acFirst", QStyle::SP_MediaSkipBackward, QStringLiteral("First"),
                          QStringLiteral("First message"), [step] { step(-1, true); });
    m_acPrior = navAction("acPrior", QStyle::SP_ArrowBack, QStringLiteral("Previous"), QStringLiteral("Previous message"),
                          [step] { step(-1, false); });
    m_acNext = navAction("acNext", QStyle::SP_ArrowForward, QStringLiteral("Next"), QStringLiteral("Next message"),
                         [step] { step(1, false); });
    m_acLast = navAction("acLast", QStyle::SP_MediaSkipForward, QStringLiteral("Last"), QStringLiteral("Last message"),
                         [step] { step(1, true); });
    QAction *del = navAction("acDelete", QStyle::SP_TrashIcon, QStringLiteral("Delete"), QStringLiteral("Delete message"),
                             [this] { DeleteSelected(); });
    del->setShortcut(QKeySequence::Delete);
    navAction("acClose", QStyle::SP_DialogCloseButton, QStringLiteral("Close"), QStringLiteral("Close news flash window"),
              [this] { accept(); });

    // The browser bar: glyphs only, hints as tool tips.
    auto *browserBar = new QToolBar(QStringLiteral("Message Browser Bar"));
    browserBar->setObjectName(QStringLiteral("Toolbar972"));
    browserBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    auto glyph = [this](QStyle::StandardPixmap p) { return style()->standardIcon(p); };
    m_acStop = browserBar->addAction(glyph(QStyle::SP_BrowserStop), QStringLiteral("Stop"), this, [this] { m_browser->stop(); });
    m_acStop->setObjectName(QStringLiteral("acStop"));
    m_acStop->setToolTip(QStringLiteral("Stop"));
    // Stop is enabled only between the browser's loadStarted and loadFinished signals, connected
    // below.
    m_acStop->setEnabled(false);
    m_acPreview = browserBar->addAction(glyph(QStyle::SP_FileDialogContentsView), QStringLiteral("Preview"), this,
                                        &TfrmNewsFlash::Preview);
    m_acPreview->setObjectName(QStringLiteral("acPreview"));
    m_acPreview->setToolTip(QStringLiteral("Print preview"));
    m_acPrint = browserBar->addAction(glyph(QStyle::SP_DialogYesButton), QStringLiteral("Print"), this,
                                      &TfrmNewsFlash::Print);
    m_acPrint->setObjectName(QStringLiteral("acPrint"));
    m_acPrint->setToolTip(QStringLiteral("Print"));
    m_acSaveAs = browserBar->addAction(glyph(QStyle::SP_DialogSaveButton), QStringLiteral("Save As..."), this,
                                       &TfrmNewsFlash::SaveAs);
    m_acSaveAs->setObjectName(QStringLiteral("acSaveAs"));
    m_acSaveAs->setToolTip(QStringLiteral("Save As..."));
    // The same action serves the bar, the pop-up menu and the Delete key, so enabling it in
    // UpdateActions covers the three at once.
    m_acDelete = del;

    // One pop-up menu serves the list and the browser.
    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("PopupMenu"));
    m_popup->addAction(del);
    m_popup->addSeparator();
    m_popup->addActions({m_acSaveAs, m_acPreview, m_acPrint});
    for (QToolBar *bar : {nav, browserBar}) {
        bar->setMovable(true);
        bar->setFloatable(true);
        bar->setAllowedAreas(Qt::AllToolBarAreas);
        m_docks->addToolBar(Qt::TopToolBarArea, bar);
    }

    m_grid = new QTreeWidget;
    m_grid->setObjectName(QStringLiteral("DBGrid"));
    m_grid->setHeaderLabels({QStringLiteral("Date/Time"), QStringLiteral("Subject")});
    m_grid->setRootIsDecorated(false);
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // 16252927 is F7FFFF in hexadecimal; taken from the low byte up, that gives red 255, green 255
    // and blue 247, a very pale yellow.
    QPalette yellow = m_grid->palette();
    // colour value 16252927: blue in the high byte
    yellow.setColor(QPalette::Base, QColor(16252927 & 0xFF, (16252927 >> 8) & 0xFF, (16252927 >> 16) & 0xFF));
    m_grid->setPalette(yellow);
    // Date/Time 78 and Subject 90 pixels, then the width rule (FitColumns)
    m_grid->header()->setStretchLastSection(false);
    m_grid->header()->resizeSection(0, 78);
    m_grid->header()->resizeSection(1, 90);
    // FitColumns resizes sections itself, which raises this signal again; m_fitting breaks that
    // loop. A column dragged by the user does pass, and the other column adapts.
    connect(m_grid->header(), &QHeaderView::sectionResized, this, [this] {
        if (!m_fitting)
            FitColumns();
    });
    // The viewport is watched, not the grid, because FitColumns measures the viewport: its width
    // also changes when a scroll bar comes or goes.
    m_grid->viewport()->installEventFilter(this);
    connect(m_grid, &QTreeWidget::itemSelectionChanged, this, &TfrmNewsFlash::UpdateActions);
    QFont bold = m_grid->header()->font();
    bold.setBold(true);
    m_grid->header()->setFont(bold);
    m_grid->header()->setSectionsClickable(true);
    m_grid->header()->setSortIndicatorShown(true);
    connect(m_grid->header(), &QHeaderView::sectionClicked, this, &TfrmNewsFlash::TitleClick);
    // Rows made current by refill or GoTo must not lead back into GoTo, hence m_filling. The item
    // is null when the list loses its current row, for instance when it is cleared.
    connect(m_grid, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (!m_filling && item)
            GoTo(m_grid->indexOfTopLevelItem(item));
    });

    m_browser = new QWebEngineView;
    m_browser->setObjectName(QStringLiteral("WB"));
    m_browser->setProperty("HelpContext", 20403);
    // the data centre's HTML is shown, never run
    m_browser->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    m_browser->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    connect(m_browser, &QWebEngineView::loadStarted, this, [this] { m_acStop->setEnabled(true); });
    connect(m_browser, &QWebEngineView::loadFinished, this, [this] { m_acStop->setEnabled(false); });
    for (QWidget *w : {static_cast<QWidget *>(m_browser), static_cast<QWidget *>(m_grid)}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        // The actions are brought up to date before the menu opens, because both widgets share it
        // and it shows their enabled state as it stands.
        connect(w, &QWidget::customContextMenuRequested, this, [this, w](const QPoint &pos) {
            UpdateActions();
            m_popup->popup(w->mapToGlobal(pos));
        });
    }

    m_splitter = new QSplitter;
    m_splitter->setChildrenCollapsible(false);
    m_grid->setMinimumWidth(100); // the splitter's smallest pane
    connect(m_splitter, &QSplitter::splitterMoved, this, &TfrmNewsFlash::FitColumns);
    m_splitter->addWidget(m_grid);
    m_splitter->addWidget(m_browser);
    m_splitter->setStretchFactor(1, 1);

    m_buttons = new QWidget;
    auto *row = new QHBoxLayout(m_buttons);
    row->setContentsMargins(0, 0, 0, 0);
    auto *all = new QPushButton(QStringLiteral("Select All"));
    all->setObjectName(QStringLiteral("btnSelectAll"));
    auto *none = new QPushButton(QStringLiteral("Deselect All"));
    none->setObjectName(QStringLiteral("btnDeselectAll"));
    auto *read = new QPushButton(QStringLiteral("Mark 'read'"));
    read->setObjectName(QStringLiteral("btnMarkRead"));
    // The order matters: UpdateActions pairs these buttons by index with its own array of states.
    m_listButtons = {all, none, read};
    connect(all, &QPushButton::clicked, this, &TfrmNewsFlash::SelectAll);
    connect(none, &QPushButton::clicked, this, &TfrmNewsFlash::DeselectAll);
    connect(read, &QPushButton::clicked, this, &TfrmNewsFlash::MarkRead);
    m_gotoLast = new QCheckBox(QStringLiteral("Show the last news on opening"));
    m_gotoLast->setObjectName(QStringLiteral("cbGotoLastNews"));
    m_gotoLast->setChecked(true);
    m_gotoLast->setToolTip(QStringLiteral(
        "Checked: show the last news on opening\r\nUnchecked: on opening, show the news you read before"));
    for (QWidget *w : {static_cast<QWidget *>(all), static_cast<QWidget *>(none), static_cast<QWidget *>(read)})
        row->addWidget(w);
    row->addWidget(m_gotoLast);
    row->addStretch(1);

    auto *status = new QStatusBar;
    m_total = new QLabel;
    m_total->setObjectName(QStringLiteral("TotalPanel"));
    m_total->setToolTip(QStringLiteral("Total news"));
    m_total->setMinimumWidth(60);
    status->addWidget(m_total);
    // the browser's progress (150 pixels) and its status text
    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("ProgressBar"));
    m_progress->setFixedWidth(150);
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);
    m_progress->hide();
    status->addWidget(m_progress);
    m_browserStatus = new QLabel;
    m_browserStatus->setObjectName(QStringLiteral("BrowserStatusPanel"));
    m_browserStatus->setTextFormat(Qt::PlainText); // a page's link or status, never markup
    status->addWidget(m_browserStatus, 1);
    connect(m_browser, &QWebEngineView::loadStarted, this, [this] {
        m_progress->setValue(0);
        m_progress->show();
    });
    connect(m_browser, &QWebEngineView::loadProgress, m_progress, &QProgressBar::setValue);
    // The status text is cleared too, so that the address of a link hovered on the previous page
    // does not stay behind.
    connect(m_browser, &QWebEngineView::loadFinished, this, [this] {
        m_progress->hide();
        m_browserStatus->clear();
    });
    connect(m_browser->page(), &QWebEnginePage::linkHovered, m_browserStatus, &QLabel::setText);

    auto *central = new QWidget(m_docks);
    auto *body = new QVBoxLayout(central);
    body->setContentsMargins(0, 0, 0, 0);
    body->addWidget(m_splitter, 1);
    body->addWidget(m_buttons);
    m_docks->setCentralWidget(central);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(header);
    layout->addWidget(m_docks, 1);
    layout->addWidget(status);

    // An unread item counts as read once it has been current for 2000 milliseconds. The timer
    // fires once per start, and ShowCurrent starts it.
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer"));
    m_timer->setInterval(2000);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &TfrmNewsFlash::TimerTimer);

    // the stored settings, then this window follows the dataset's cursor
    m_savedAfterScroll = m_news.AfterScroll;
    auto key = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, m_uiKey + QStringLiteral("\\TfrmNewsFlash"), false);
    m_gotoLast->setChecked(key.readBool(QStringLiteral("cbGotoLastNews.Checked"), true));
    // Zero stands for no stored width and leaves the splitter to its own layout. The 400 is the
    // browser's share, which the splitter adjusts to the room it has.
    if (const int width = int(key.readDword(QStringLiteral("DBGrid.Width"), 0)); width > 0)
        m_splitter->setSizes({width, 400});
    // Zero means that no record was stored. The number may come from a longer list, so one beyond
    // the present count is ignored, and a failed move leaves the cursor where it is. The move
    // happens before this window's hook is set, so it loads nothing here.
    const int recNo = int(key.readDword(QStringLiteral("RecNo"), 0));
    if (recNo > 0 && m_news.Active() && recNo != m_news.RecNo() && recNo <= m_news.RecordCount()) {
        try {
            m_news.SetRecNo(recNo);
        } catch (const std::exception &) {
        }
    }
    // Hooked only now because ShowCurrent uses the grid, the browser, the labels and the timer,
    // which must exist by then. From here on a cursor move shows its item, whoever makes it.
    m_news.AfterScroll = [this](zb::dataset::DataSet &) { ShowCurrent(); };
    refill();
    // The position and the tool bars' places; the grid's width, the check
    // box and the record are the window's own values above.
    m_splitter->setObjectName(QStringLiteral("NewsSplitter"));
    zb::common::ToolFrame frame;
    frame.Tool = QStringLiteral("TfrmNewsFlash");
    frame.Help = {{"", 20400}, {"WB", 20403}};
    frame.Skip = {QStringLiteral("NewsSplitter"), QStringLiteral("DBGrid")};
    // The frame's stored placement is not applied here but at the first showEvent; done saves it.
    m_frame = zb::common::SetupToolFrame(this, frame, m_uiKey);
}

// The hook captures this window, so it must not stay in the dataset after the window is gone.
// Restoring it here also covers a window destroyed without passing through done.
TfrmNewsFlash::~TfrmNewsFlash()
{
    m_news.AfterScroll = m_savedAfterScroll;
}

// Accepting, rejecting and closing the dialog all end here, so the settings are written in one
// place, under the names the constructor reads. The dataset gets its former handler back before
// the dialog finishes.
void TfrmNewsFlash::done(int r)
{
    m_frame->Save();
    auto key = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, m_uiKey + QStringLiteral("\\TfrmNewsFlash"), true);
    key.writeBool(QStringLiteral("cbGotoLastNews.Checked"), m_gotoLast->isChecked());
    key.writeDword(QStringLiteral("DBGrid.Width"), quint32(m_grid->width()));
    // An empty or closed dataset stores 0, which the constructor reads as no record to return to.
    key.writeDword(QStringLiteral("RecNo"), quint32(m_news.Active() && !m_news.IsEmpty() ? m_news.RecNo() : 0));
    m_news.AfterScroll = m_savedAfterScroll;
    QDialog::done(r);
}

// Rebuilds the rows from the dataset in its present order and puts the cursor back on the record
// number it had. It loads no message: callers that need the browser to follow call ShowCurrent or
// post for it.
void TfrmNewsFlash::refill()
{
    m_filling = true;
    m_grid->clear();
    if (m_news.Active()) {
        const int current = m_news.RecNo();
        // Without this, each step of the walk would run ShowCurrent and could load a message and
        // start the read timer. The explicit nullptr is needed because a moved-from std::function
        // has no specified content.
        const auto afterScroll = std::move(m_news.AfterScroll);
        m_news.AfterScroll = nullptr;
        for (m_news.First(); !m_news.Eof(); m_news.Next()) {
            auto *item = new QTreeWidgetItem(m_grid);
            item->setText(0, field(m_news, "DateTime"));
            item->setText(1, field(m_news, "Desc"));
            item->setData(0, kRecNoRole, m_news.RecNo());
            QFont f = item->font(0);
            // Bold marks an unread item; TimerTimer clears it again for a single row.
            f.setBold(!m_news.FieldByName(QStringLiteral("Read"))->AsBoolean());
            item->setFont(0, f);
            item->setFont(1, f);
        }
        // The walk ends past the last record, so the cursor has to be returned. The range test
        // skips this for an empty dataset or a number that no longer exists.
        if (current > 0 && current <= m_news.RecordCount())
            m_news.SetRecNo(current);
        m_news.AfterScroll = afterScroll;
        for (int i = 0; i < m_grid->topLevelItemCount(); ++i)
            if (m_grid->topLevelItem(i)->data(0, kRecNoRole).toInt() == m_news.RecNo())
                m_grid->setCurrentItem(m_grid->topLevelItem(i));
    }
    m_filling = false;
}

// Gives the record number stored in a row, or -1 for a row that does not exist, which GoTo
// refuses.
int TfrmNewsFlash::idOf(int row) const
{
    const QTreeWidgetItem *item = m_grid->topLevelItem(row);
    return item ? item->data(0, kRecNoRole).toInt() : -1;
}

// Makes a row current in the grid and moves the dataset to its record. It is reached from the
// navigation buttons and from the grid's own change of current row; in the second case the grid is
// already there and only the dataset has to move.
void TfrmNewsFlash::GoTo(int row)
{
    const int recNo = idOf(row);
    if (recNo <= 0)
        return;
    if (m_grid->currentItem() != m_grid->topLevelItem(row)) {
        // Selecting the row raises currentItemChanged, which would call GoTo a second time from
        // within.
        m_filling = true;
        m_grid->setCurrentItem(m_grid->topLevelItem(row));
        m_filling = false;
    }
    if (recNo != m_news.RecNo())
        m_news.SetRecNo(recNo); // its after-scroll shows the item
    else
        ShowCurrent();
}

// Reads the record under the cursor, so the dataset must be open and not empty; callers test that
// first or have just moved to a record.
bool TfrmNewsFlash::currentRead() const
{
    return m_news.FieldByName(QStringLiteral("Read"))->AsBoolean();
}

void TfrmNewsFlash::load(const QString &html)
{
    // SaveAs writes this copy, so a saved file holds the text as it was handed to the browser.
    m_shownHtml = html;
    m_browser->setHtml(html);
}

// Brings the window in line with the record under the cursor. m_pending holds the number of the
// unread item whose time is running, or -1 when none is.
void TfrmNewsFlash::ShowCurrent()
{
    const bool empty = !m_news.Active() || m_news.IsEmpty();
    m_grid->setVisible(!empty);
    m_buttons->setVisible(!empty);
    UpdateActions();
    if (empty) {
        // With no record left there is nothing to mark, so the running time is dropped along with
        // its record number.
        m_timer->stop();
        m_pending = -1;
        load(kNoNewsPage);
        m_total->setText(QStringLiteral("Total: 0"));
        return;
    }
    m_total->setText(QStringLiteral("Total: %1").arg(m_news.RecordCount()));
    if (currentRead()) {
        load(field(m_news, "Message"));
        return;
    }
    // Say unread record 3 is pending and the cursor goes to unread record 5 after one second. The
    // timer stops and m_pending returns to -1; that lets the next block load 5, note it as pending
    // and give it a full two seconds of its own.
    if (m_timer->isActive() && m_pending != m_news.RecNo()) {
        // moved on before the item counted as read
        m_timer->stop();
        m_pending = -1;
    }
    if (!m_timer->isActive() && m_pending < 0) {
        load(field(m_news, "Message"));
        m_pending = m_news.RecNo();
        m_timer->start();
    }
}

// Marks the pending item as read, provided the cursor is still on it. If the cursor has moved to
// another record by then, nothing is written.
void TfrmNewsFlash::TimerTimer()
{
    m_timer->stop();
    if (m_pending > 0 && m_pending == m_news.RecNo()) {
        m_news.Edit();
        m_news.FieldByName(QStringLiteral("Read"))->SetAsBoolean(true);
        m_news.Post();
        // Only the font of the one row changes, so the list is not rebuilt, and its selection and
        // scroll position stay.
        for (int i = 0; i < m_grid->topLevelItemCount(); ++i) {
            QTreeWidgetItem *item = m_grid->topLevelItem(i);
            if (item->data(0, kRecNoRole).toInt() == m_pending) {
                QFont f = item->font(0);
                f.setBold(false);
                item->setFont(0, f);
                item->setFont(1, f);
            }
        }
    }
    // Reset in either case, because ShowCurrent starts the timer for a new item only while this is
    // negative.
    m_pending = -1;
}

void TfrmNewsFlash::SelectAll()
{
    m_grid->selectAll();
}

void TfrmNewsFlash::DeselectAll()
{
    m_grid->clearSelection();
}

// Visits the selected records with the hook off, so that passing over them neither loads messages
// nor starts the timer. Records already read are left unedited, and refill then redraws the fonts
// from the stored values.
void TfrmNewsFlash::MarkRead()
{
    const auto afterScroll = m_news.AfterScroll;
    m_news.AfterScroll = nullptr;
    for (QTreeWidgetItem *item : m_grid->selectedItems()) {
        m_news.SetRecNo(item->data(0, kRecNoRole).toInt());
        if (!currentRead()) {
            m_news.Edit();
            m_news.FieldByName(QStringLiteral("Read"))->SetAsBoolean(true);
            m_news.Post();
        }
    }
    m_news.AfterScroll = afterScroll;
    refill();
}

void TfrmNewsFlash::DeleteSelected()
{
    const QList<QTreeWidgetItem *> selected = m_grid->selectedItems();
    if (selected.isEmpty() || !m_news.CanModify())
        return;
    if (MessageDlg(QStringLiteral("Do you want to delete this news ?"), TMsgDlgType::mtConfirmation, mbOK | mbCancel,
                   this)
        != mrOk)
        return;
    // The record numbers are copied out first, since the order of the selected items need not be
    // the order of the records.
    QList<int> recNos;
    for (const QTreeWidgetItem *item : selected)
        recNos << item->data(0, kRecNoRole).toInt();
    // With records 2 and 5 selected, deleting 2 first would turn 5 into 4; deleting 5 first leaves
    // 2 where it was.
    std::sort(recNos.begin(), recNos.end(), std::greater<int>()); // later rows first keep the numbers valid
    // A pending record number could point to a different item once records are deleted, so the
    // time running for it is given up.
    m_timer->stop();
    m_pending = -1;
    const auto afterScroll = m_news.AfterScroll;
    m_news.AfterScroll = nullptr;
    m_news.CheckBrowseMode();
    for (int recNo : recNos) {
        m_news.SetRecNo(recNo);
        m_news.Delete();
    }
    m_news.AfterScroll = afterScroll;
    refill();
    // The deletions and refill ran without the hook, so the browser still has the old message;
    // this loads the new current one, or the page for an empty list.
    ShowCurrent();
}

// Sets the enabled state of the actions and list buttons from the dataset, the current row and the
// selection. It runs on each selection change, from ShowCurrent, before the pop-up menu and at the
// start of the print and save commands, which then rely on the state it leaves.
void TfrmNewsFlash::UpdateActions()
{
    const bool items = m_news.Active() && !m_news.IsEmpty();
    for (QAction *a : {m_acPreview, m_acPrint, m_acSaveAs})
        a->setEnabled(items);
    // first and previous leave the first item alone, next and last the last
    const int row = items ? m_grid->indexOfTopLevelItem(m_grid->currentItem()) : -1;
    // In a list of 3, row 0 leaves only Next and Last enabled, and row 2 only First and Previous.
    // Without a current row the index is -1, which disables all four.
    const int last = m_grid->topLevelItemCount() - 1;
    m_acFirst->setEnabled(items && row > 0);
    m_acPrior->setEnabled(items && row > 0);
    m_acNext->setEnabled(items && row >= 0 && row < last);
    m_acLast->setEnabled(items && row >= 0 && row < last);
    // Deselect All and Mark 'read': more than one row selected, or the one
    // selected row with its current item unread
    const qsizetype selected = m_grid->selectedItems().size();
    // Testing items first keeps currentRead away from a closed or empty dataset.
    const bool marks = items && (selected > 1 || (selected == 1 && !currentRead()));
    const bool enabled[] = {items, marks, marks}; // Select All, Deselect All, Mark 'read'
    for (qsizetype i = 0; i < m_listButtons.size() && i < 3; ++i)
        m_listButtons[i]->setEnabled(enabled[i]);
    m_acDelete->setEnabled(m_news.CanModify() && selected > 0);
}

// Shares the viewport's width between the two columns. At 300 pixels with a first column of 78,
// the second gets 220. At 120 with a first column of 100, the second is held at 50 and the first
// shrinks to 68. At 40 the first falls to 0 and the second keeps its 50.
void TfrmNewsFlash::FitColumns()
{
    QHeaderView *header = m_grid->header();
    const int client = m_grid->viewport()->width();
    // the first column at least 50 pixels; the second the rest less 2, at
    // least 50; where both leave no room the first gives way
    int first = std::max(header->sectionSize(0), 50);
    const int second = std::max(client - first - 2, 50);
    if (first + second + 2 > client)
        first = std::max(client - second - 2, 0);
    m_fitting = true;
    header->resizeSection(0, first);
    header->resizeSection(1, second);
    m_fitting = false;
}

// Refits the columns when the list's visible area changes size. The event is only observed and
// goes on to the base class.
bool TfrmNewsFlash::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == m_grid->viewport() && Event->type() == QEvent::Resize) {
        FitColumns();
        // and once the list has settled (its scroll bars come and go after)
        QTimer::singleShot(0, this, &TfrmNewsFlash::FitColumns);
    }
    return QDialog::eventFilter(Watched, Event);
}

void TfrmNewsFlash::Preview()
{
    UpdateActions();
    if (!m_acPreview->isEnabled())
        return;
    QPrinter printer;
    QPrintPreviewDialog preview(&printer, this);
    // The preview may ask for its pages more than once while it is open, so a failure is only
    // noted here and reported once after it closes. The lambda may use these locals by reference
    // because exec does not return before then.
    bool failed = false;
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [&](QPrinter *p) {
        if (!zb::webview::PrintView(m_browser, p))
            failed = true;
    });
    preview.exec();
    if (failed)
        reportBrowserError(QStringLiteral("Preview error: %1"), QStringLiteral("the page could not be laid out"));
}

void TfrmNewsFlash::Print()
{
    UpdateActions();
    if (!m_acPrint->isEnabled())
        return;
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (!zb::webview::PrintView(m_browser, &printer))
        reportBrowserError(QStringLiteral("Print error: %1"), QStringLiteral("the page could not be printed"));
}

void TfrmNewsFlash::SaveAs()
{
    UpdateActions();
    if (!m_acSaveAs->isEnabled())
        return;
    // An empty name, from the hook or from a cancelled dialog, ends the command without a message.
    const QString name = g_saveAsHook ? g_saveAsHook(this)
                                      : QFileDialog::getSaveFileName(this, QStringLiteral("Save As"), QString(),
                                                                     QStringLiteral("HTML files (*.htm *.html)"));
    if (name.isEmpty())
        return;
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
    // write leaves an existing file as it was.
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly) || file.write(m_shownHtml.toUtf8()) < 0 || !file.commit())
        MessageDlg(QStringLiteral("Cannot save %1: %2").arg(name, file.errorString()), TMsgDlgType::mtError, mbOK, this);
}

// Sorts by the clicked column and reverses the order on a second click. For column 0 the first
// click selects Idx_DateTime, the next Idx_DateTime_Desc, the third Idx_DateTime again. The
// subject column uses Idx_Desc and Idx_Desc_Desc, where the first Desc is the field's name.
void TfrmNewsFlash::TitleClick(int column)
{
    const QString name = column == 0 ? QStringLiteral("DateTime") : QStringLiteral("Desc");
    const QString asc = QStringLiteral("Idx_") + name, desc = asc + QStringLiteral("_Desc");
    const QString index = m_news.IndexName() == asc ? desc : asc;
    m_news.SetIndexName(index);
    m_grid->header()->setSortIndicator(column, index == desc ? Qt::DescendingOrder : Qt::AscendingOrder);
    // The rows still stand in the old order with its record numbers, so they are built anew.
    refill();
}

void TfrmNewsFlash::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The stored placement is applied once per window; the property remembers that, so a later
    // show keeps the place the user gave it.
    if (!m_frame->Restored() && !property("zbFramePlaced").toBool()) {
        setProperty("zbFramePlaced", true);
        m_frame->Restore();
        // "Date/Time" opens wide enough for its title and its dates (at
        // least its 78 pixels); the rule below gives the rest to "Subject".
        const int dates = m_grid->header()->sectionSize(0);
        // Fitting to the contents can also narrow the column, so the earlier width is the lower
        // limit: with 78 before and 60 needed, it goes back to 78.
        m_grid->resizeColumnToContents(0);
        m_grid->header()->resizeSection(0, std::max(dates, m_grid->header()->sectionSize(0)));
    }
    FitColumns();
    // Moves to the item with the latest date while keeping the user's sort order. The hook is off
    // because the cursor passes through records that are not meant to be shown.
    if (m_gotoLast->isChecked() && m_news.Active() && !m_news.IsEmpty()) {
        // the newest item, whatever the shown order
        const QString order = m_news.IndexName();
        const auto afterScroll = m_news.AfterScroll;
        m_news.AfterScroll = nullptr;
        m_news.SetIndexName(QStringLiteral("Idx_DateTime"));
        m_news.Last();
        // A record number would not do here: the last record by date can have another number in
        // the shown order. The bookmark stays with the record across the change of index.
        const zb::dataset::Bookmark newest = m_news.GetBookmark();
        m_news.SetIndexName(order);
        m_news.GotoBookmark(newest);
        m_news.AfterScroll = afterScroll;
        refill();
    }
    // Posted and not called directly, so the first message is loaded from the event loop after the
    // show event has been handled.
    zb::platform::postMessage(zb::platform::handleOf(this), WM_SHOW_CURRENT_NEWS);
}

bool TfrmNewsFlash::event(QEvent *e)
{
    if (e->type() == zb::platform::MessageEvent::eventType()) {
        // The message type has just been checked, which makes the cast valid. Other messages fall
        // through to the dialog's own handling.
        auto *m = static_cast<zb::platform::MessageEvent *>(e);
        if (m->message == WM_SHOW_CURRENT_NEWS) {
            ShowCurrent();
            m->result = 1;
            m->handled = true;
            return true;
        }
    }
    return QDialog::event(e);
}

} // namespace zb::host

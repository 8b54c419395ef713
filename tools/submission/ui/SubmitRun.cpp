// The "Submission" tab (the run) and the "RealReports" tab (the history of
// the engines' answers).
#include "tools/submission/ui/Submit.h"

#include "tools/submission/engine/RegistrationJob.h"
#include "tools/submission/engine/WindowText.h"
#include "tools/submission/ui/SubmitBox.h"
#include "tools/searchengine/ui/PageControlEx.h"
#include "tools/searchengine/ui/SwitchSpeedBtn.h"
#include "tools/searchengine/ui/imGauge.h"

#include "platform/text/DateTime.h"
#include "platform/text/StringList.h"
#include "platform/ui/Dialogs.h"
#include "shared/webview/WebProfile.h"
#include "shared/zbcommon/forms/FormFrame.h"
#include "shared/zbcommon/forms/OleControl.h"
#include "components/controls/Boxes.h"
#include "components/controls/WrapItemDelegate.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineSettings>
#include <QtWebEngineCore/QWebEngineUrlRequestInterceptor>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

using zb::platform::MessageDlg;
using zb::platform::TMsgDlgType;

namespace {

// The report browser shows pages the engines answered: no script runs, and
// nothing is fetched but files under the tool's folder (an answer's images
// and style sheets on the engine's site stay out).
class LocalFilesOnly : public QWebEngineUrlRequestInterceptor
{
public:
    LocalFilesOnly(const QString &Folder, QObject *Parent) : QWebEngineUrlRequestInterceptor(Parent), m_folder(Folder) {}
    // The page calls this for each address it is about to load. A request that is not blocked here
    // goes on unchanged, so ReportRequestAllowed alone decides, by the address and the folder
    // given at construction.
    void interceptRequest(QWebEngineUrlRequestInfo &Info) override
    {
        if (!ReportRequestAllowed(Info.requestUrl(), m_folder))
            Info.block(true);
    }

private:
    QString m_folder;
};

// The three paths are joined straight onto WorkFolder, which therefore has to end in a separator.
// TreeViewItemFocused looks for the name of this first one inside FReportPage, so renaming the
// file means changing that test as well.
const QString kReportStart = QStringLiteral("template/arc.html");
const QString kReportEmpty = QStringLiteral("template/not.html");
const QString kReportShown = QStringLiteral("template/rep.html");

QString recordDate(TDateTime Date)
{
    // A date of 2 or less counts as no date: a record with 0 reads "Not determined".
    // AddReportNodes uses the same limit before it writes an engine's latest date.
    return Date > 2 ? zb::platform::formatDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), Date)
                    : QStringLiteral("Not determined");
}

} // namespace

// Makes the widgets that the list and run methods below use, so it has to run before them. The
// scroll box is returned, while the layout sits on its content widget.
QWidget *TSubmit::buildSubmissionTab()
{
    auto *box = new TControlScrollBox;
    QWidget *tab = box->Content();
    auto *layout = new QVBoxLayout(tab);
    auto *split = new QSplitter(Qt::Vertical, tab);
    layout->addWidget(split, 1);
    auto *top = new QSplitter(split);
    AutoListView = new QTreeWidget(top);
    AutoListView->setObjectName(QStringLiteral("AutoListView"));
    AutoListView->setRootIsDecorated(false);
    AutoListView->setHeaderLabels({QStringLiteral("Search engines"), QStringLiteral("Last submitted"),
                                   QStringLiteral("Result"), QStringLiteral("Pages"), QStringLiteral("Pending"),
                                   QStringLiteral("Ready")});
    // Every column shows in the list: the names, dates and counts as wide
    // as they are, the result ("Failed. Click to see report") in what is
    // left, on two lines when it has to.
    fitColumns(AutoListView, {QHeaderView::ResizeToContents, QHeaderView::ResizeToContents, QHeaderView::Stretch,
                              QHeaderView::ResizeToContents, QHeaderView::ResizeToContents,
                              QHeaderView::ResizeToContents});
    // With sorting on, a row can move as soon as its text changes. That is why BuildSubmissionList
    // switches it off while it fills the list, and why rows are looked up by engine name and not
    // by position.
    AutoListView->setSortingEnabled(true);
    AutoListView->sortByColumn(0, Qt::AscendingOrder);
    auto *pages = new QWidget(top);
    auto *pagesLayout = new QVBoxLayout(pages);
    ListView2 = new QTreeWidget(pages);
    ListView2->setObjectName(QStringLiteral("ListView2"));
    ListView2->setRootIsDecorated(false);
    ListView2->setHeaderLabels({QStringLiteral("Pages"), QStringLiteral("Last submitted"), QStringLiteral("Result")});
    // A long page path runs onto more lines beside its date and result.
    fitColumns(ListView2, {QHeaderView::Stretch, QHeaderView::ResizeToContents, QHeaderView::ResizeToContents});
    pagesLayout->addWidget(ListView2, 1);
    // The engine's limits, one to a line, so that they show whole in a
    // narrow pane.
    const auto limitRow = [](QWidget *Parent, const QString &Before, QLabel *Value, const QString &After) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new QLabel(Before, Parent));
        row->addWidget(Value);
        row->addWidget(new QLabel(After, Parent));
        row->addStretch();
        return row;
    };
    lbSubmitMaxPerDay = new QLabel(pages);
    lbSubmitMaxPerDay->setObjectName(QStringLiteral("lbSubmitMaxPerDay"));
    pagesLayout->addLayout(
        limitRow(pages, QStringLiteral("Submit maximum"), lbSubmitMaxPerDay, QStringLiteral("pages per day")));
    // The resubmit row has a widget of its own so that one setVisible call hides the number
    // together with the words around it, for an engine whose rules do not allow resubmission.
    ResubmitLabels = new QWidget(pages);
    lbResubmitIn = new QLabel(ResubmitLabels);
    lbResubmitIn->setObjectName(QStringLiteral("lbResubmitIn"));
    ResubmitLabels->setLayout(limitRow(ResubmitLabels, QStringLiteral("Resubmit in"), lbResubmitIn, QStringLiteral("days")));
    pagesLayout->addWidget(ResubmitLabels);
    RichEdit = new QTextBrowser(split);
    RichEdit->setObjectName(QStringLiteral("RichEdit"));
    RichEdit->setReadOnly(true);
    // Its addresses and error codes are links: the click is the window's.
    RichEdit->setOpenLinks(false);
    connect(RichEdit, &QTextBrowser::anchorClicked, this, [this](const QUrl &Link) {
        RichEditLinkClick(Link.toString());
    });
    // First widths: the engines with every column, their pages beside them,
    // the log below.
    top->setStretchFactor(0, 3);
    top->setStretchFactor(1, 2);
    top->setSizes({600, 350});
    top->setChildrenCollapsible(false);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    split->setSizes({360, 120});
    auto *buttons = new QHBoxLayout;
    // One button both starts and stops the run: acSubmitExecute reads the button's state to learn
    // which of the two was asked for.
    AutoSpeedButton2 = switchButton(tab, "AutoSpeedButton2", QStringLiteral("Submit"), QStringLiteral("Stop"), &TSubmit::acSubmitExecute);
    buttons->addWidget(AutoSpeedButton2);
    buttons->addStretch();
    layout->addLayout(buttons);
    // The page list's pop-up menu serves this page pane too.
    for (QAction *a : {acSelectAllPages, acScanSite, acDeletePages})
        ListView2->addAction(a);
    ListView2->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The signal also comes when the list loses its current row, for example on clearing.
    // AutoListViewSelectItem returns at once when there is no row.
    connect(AutoListView, &QTreeWidget::currentItemChanged, this, [this] { AutoListViewSelectItem(); });
    connect(AutoListView, &QTreeWidget::itemDoubleClicked, this, [this] { AutoListViewDblClick(); });
    return box;
}

// Modes are given in column order, the first for column 0. The header labels have to be set before
// the call, because a resize mode can only be given to a section that exists.
void TSubmit::fitColumns(QTreeWidget *View, std::initializer_list<int> Modes)
{
    new zb::controls::TWrapItemDelegate(View);
    QHeaderView *header = View->header();
    header->setStretchLastSection(false);
    int column = 0;
    for (const int mode : Modes)
        header->setSectionResizeMode(column++, QHeaderView::ResizeMode(mode));
    // The list is never narrower than its columns: those sized to their
    // texts, and the shared ones as wide as their captions (a pane or a page
    // that has less room scrolls instead).
    const auto fit = [View, header] {
        // The width starts with both frame edges and the room of a vertical scroll bar, so that
        // the columns still fit when the bar appears.
        int width = 2 * View->frameWidth() + View->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, View);
        for (int c = 0; c < header->count(); ++c) {
            if (header->isSectionHidden(c))
                continue;
            // A stretched section grows with the view. Counting its present size would turn every
            // widening into a new minimum, and the list could not be made narrow again, so its
            // size hint is counted instead.
            width += header->sectionResizeMode(c) == QHeaderView::Stretch ? header->sectionSizeHint(c)
                                                                          : header->sectionSize(c);
        }
        // Changing the minimum can resize the header, which emits sectionResized and comes back
        // here. The comparison ends that circle once the width has settled.
        if (View->minimumWidth() != width)
            View->setMinimumWidth(width);
    };
    // View is the context object, so the connection ends with it. The direct call after this sets
    // the first minimum without waiting for a section to change.
    connect(header, &QHeaderView::sectionResized, View, fit);
    fit();
}

// Finds a row by the engine name in column 0. The result is null for an engine that is not in the
// list, which callers have to check.
QTreeWidgetItem *TSubmit::rowOf(const QString &Engine) const
{
    for (int i = 0; i < AutoListView->topLevelItemCount(); ++i)
        if (AutoListView->topLevelItem(i)->text(0) == Engine)
            return AutoListView->topLevelItem(i);
    return nullptr;
}

void TSubmit::fillRow(QTreeWidgetItem *Row, const QString &Engine)
{
    try {
        // The texts are worked out before the first cell is written, so when the rules throw, the
        // row keeps its old texts and the message goes to status panel 1. Column 0 holds the
        // engine's name, hence the shift by one: the first text lands in "Last submitted".
        const QStringList texts = EngineRowTexts(FRules->EngineRow(Engine, Pages()));
        for (int c = 0; c < texts.size(); ++c)
            Row->setText(c + 1, texts.at(c));
    } catch (const std::exception &e) {
        setStatus(1, QString::fromUtf8(e.what()));
    }
}

void TSubmit::BuildSubmissionList()
{
    AutoListView->setSortingEnabled(false);
    AutoListView->clear();
    // The page list has to be there before any row is filled, because fillRow hands Pages() to the
    // rules.
    if (ListView1->topLevelItemCount() == 0)
        LoadPageList();
    for (int i = 0; i < FEngines.Count(); ++i) {
        const QString name = FEngines.Name(i);
        if (!FChecked.contains(name))
            continue;
        auto *row = new QTreeWidgetItem(AutoListView, {name});
        // The engine's index in FEngines stays with the row, whose own position changes with the
        // sorting.
        row->setData(0, Qt::UserRole, i);
        fillRow(row, name);
    }
    AutoListView->setSortingEnabled(true);
    // Sorting is on again by now, so row 0 is the first in the order shown. Making it current
    // fills the page pane through currentItemChanged; with no rows nothing would refill the pane,
    // so it is emptied by hand.
    if (AutoListView->topLevelItemCount() > 0)
        AutoListView->setCurrentItem(AutoListView->topLevelItem(0));
    else
        ListView2->clear();
}

void TSubmit::RefreshEngineRow(const QString &Engine)
{
    QTreeWidgetItem *row = rowOf(Engine);
    if (!row)
        return;
    fillRow(row, Engine);
    // Making the current row current again emits no signal, so the page pane is refilled directly
    // in that case. For another row the change of selection does it. Either way the refreshed
    // engine ends up selected, which makes the selection follow a run.
    if (AutoListView->currentItem() == row)
        AutoListViewSelectItem();
    else
        AutoListView->setCurrentItem(row);
}

void TSubmit::SelectEngineRow(QTreeWidgetItem *Row)
{
    if (!Row)
        return;
    if (AutoListView->currentItem() != Row) {
        AutoListView->setCurrentItem(Row);
        AutoListView->scrollToItem(Row);
    }
    // The row is current by now, so this call takes the direct branch and refills the page pane
    // with fresh history before the page checks are set for the engine.
    RefreshEngineRow(Row->text(0));
    setPageChecks(Row->text(0));
}

void TSubmit::AutoListViewSelectItem()
{
    QTreeWidgetItem *row = AutoListView->currentItem();
    if (!row)
        return;
    const QString engine = row->text(0);
    ListView2->setSortingEnabled(false);
    ListView2->clear();
    // The paths come from the saved page setup. Empty entries go and the site's root is added when
    // it is missing: a list of an empty entry and "/a.html" becomes "/" and "/a.html".
    QStringList paths = zb::platform::fromCommaText(ReadPageSetup(QStringLiteral("ExtUrlList")));
    paths.removeAll(QString());
    if (!paths.contains(QStringLiteral("/")))
        paths.append(QStringLiteral("/"));
    paths.sort();
    for (const QString &path : paths) {
        // Only pages checked for this engine are listed. The history is keyed by engine and full
        // page address, so the path goes through PageUrl first.
        if (!FRules->PageChecked(engine, path))
            continue;
        new QTreeWidgetItem(ListView2, QStringList{path} + PageRowTexts(FHistory.Read(engine, FRules->PageUrl(path))));
    }
    ListView2->setSortingEnabled(true);
    // Reading the rules can throw. The page list is already filled by then, and the message goes
    // to status panel 1.
    try {
        lbSubmitMaxPerDay->setText(QString::number(FRules->MaxVal(engine)));
        lbResubmitIn->setText(QString::number(FRules->ResubmitVal(engine)));
        ResubmitLabels->setVisible(FRules->ReadRule(engine, kRuleCanResubmit));
    } catch (const std::exception &e) {
        setStatus(1, QString::fromUtf8(e.what()));
    }
}

// ---- the run ------------------------------------------------------------------

void TSubmit::acSubmitExecute()
{
    if (!FSubmitter)
        return;
    // The button has already changed its state when this runs, so an unset switch means the user
    // pressed Stop. For the same reason each way out below that starts no run has to call
    // SwitchBack.
    if (!AutoSpeedButton2->Swithced()) {
        // Stop: the jobs under way are cancelled; the run's end comes from
        // the submitter.
        RichEdit->clear();
        // Only the clock and the gauge stop at once. FBusy and the disabled controls stay as they
        // are until the RunFinished event reaches FinishRun through drainProgress.
        FSubmitter->StopRun();
        StopRunClock();
        stopGauge();
        return;
    }
    // The project may have changed since the window opened (another site
    // chosen here, or the project's state changed in the host).
    SiteStat = CurrentSiteStat();
    if (IsDemoProject(SiteStat)) {
        MessageDlg(kDemoRefusal, TMsgDlgType::mtWarning, zb::platform::mbOK, this);
        AutoSpeedButton2->SwitchBack();
        return;
    }
    loadConnectionSettings();
    RichEdit->clear();
    // The button takes no click while StartRun is working, so a second start or a stop cannot come
    // in between.
    AutoSpeedButton2->setEnabled(false);
    QStringList rows;
    // The engines are passed in the order the list shows them, which follows the column it is
    // sorted by.
    for (int i = 0; i < AutoListView->topLevelItemCount(); ++i)
        rows.append(AutoListView->topLevelItem(i)->text(0));
    const TSubmitter::TRunOutcome outcome = FSubmitter->StartRun(SiteStat, rows, Pages(), FWebsiteInfo);
    AutoSpeedButton2->setEnabled(true);
    // For any outcome but Started the busy state below is not entered, so there is nothing for
    // FinishRun to undo. The queue is drained now so that what StartRun reported shows without
    // delay.
    if (outcome != TSubmitter::TRunOutcome::Started) {
        AutoSpeedButton2->SwitchBack();
        stopGauge();
        FDrainer.DrainNow();
        return;
    }
    // The stale mark is what lets AddReportNodes and LoadReportTree do their work; without it both
    // return at once. FBusy keeps the report browser's page loads from starting or stopping the
    // gauge during the run.
    FReportStale = true;
    FBusy = true;
    StartRunClock();
    startGauge();
    // FinishRun enables these same three controls again, so a control added here has to be added
    // there too.
    ScanButton->setEnabled(false);
    ComboEdit2->setEnabled(false);
    MyrtaneX->setEnabled(false);
}

void TSubmit::StartRunClock()
{
    // The time panel has a width only while the clock runs; StopRunClock takes it back to 0. The
    // first text is written here because the timer's first tick comes a second later.
    StatusPanel[0]->setFixedWidth(80);
    FClockStart.start();
    setStatus(0, QStringLiteral("Time: 00:00:00"));
    FClock.start(1000);
}

// A run stopped by the user passes here twice, first from acSubmitExecute and then from FinishRun.
// The row of the engine last worked on is refreshed, and thereby selected.
void TSubmit::StopRunClock()
{
    FClock.stop();
    StatusPanel[0]->setFixedWidth(0);
    setStatus(0, QString());
    if (!FCurrentEngine.isEmpty())
        RefreshEngineRow(FCurrentEngine);
}

// The end is handled alike whatever the flag says. FBusy is cleared before the tree is loaded, so
// that the browser's page loads drive the gauge again.
void TSubmit::FinishRun(bool)
{
    StopRunClock();
    FBusy = false;
    LoadReportTree();
    ScanButton->setEnabled(true);
    MyrtaneX->setEnabled(true);
    ComboEdit2->setEnabled(true);
    stopGauge();
    AutoSpeedButton2->SwitchBack();
}

namespace {

// A link of the log: an address ("scheme://...") or the code of a network
// or socket error ("Network error (503)").
const QRegularExpression kLogLink(QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.\-]*://[^\s"'<>]+)|(?<=error \()(\d+)(?=\)))"));

} // namespace

// Works in three passes: the bold markers are taken out, the links are found in the plain text,
// and the text is inserted in runs of one look. The lists bold and link hold one entry for each
// character of plain, so one index serves all three.
void TSubmit::logLine(const QString &Text, TLogColor Color)
{
    QColor color = Qt::black;
    switch (Color) {
    case TLogColor::Red: color = Qt::red; break;
    case TLogColor::Blue: color = Qt::blue; break;
    case TLogColor::ActiveCaption: color = QApplication::palette().color(QPalette::Highlight); break;
    case TLogColor::Black: break;
    }
    // Text between "<?" and "/?>" is bold, the markers go.
    QString plain;
    QList<bool> bold;
    bool inBold = false;
    for (qsizetype i = 0; i < Text.size();) {
        // An opening marker counts only if a closing one follows; otherwise its characters stay in
        // the text. "<?Ok/?> done" becomes "Ok done" with the first two characters bold.
        if (!inBold && Text.mid(i, 2) == QLatin1String("<?") && Text.indexOf(QLatin1String("/?>"), i + 2) >= 0) {
            inBold = true;
            i += 2;
        } else if (inBold && Text.mid(i, 3) == QLatin1String("/?>")) {
            inBold = false;
            i += 3;
        } else {
            plain += Text[i];
            bold.append(inBold);
            ++i;
        }
    }
    // Where the links are (an address loses a closing stop or bracket).
    QList<QString> link(plain.size());
    for (auto m = kLogLink.globalMatch(plain); m.hasNext();) {
        const QRegularExpressionMatch match = m.next();
        // In "Network error (503)" the brackets are only looked at, not matched, so the target is
        // "503" at characters 15 to 17. Each of these gets the whole target, which lets the runs
        // below be found by comparing neighbours.
        QString target = match.captured();
        while (!target.isEmpty() && QStringLiteral(".,;:!?)]").contains(target.back()))
            target.chop(1);
        for (qsizetype k = 0; k < target.size(); ++k)
            link[match.capturedStart() + k] = target;
    }
    // A separate cursor on the document does the writing, so text the user has selected in the log
    // is not replaced.
    QTextCursor cursor(RichEdit->document());
    cursor.movePosition(QTextCursor::End);
    // The break goes before a new line, not after it, so the log has no empty line at its start or
    // end.
    if (!RichEdit->document()->isEmpty())
        cursor.insertBlock();
    // The runs of one face, inserted as text (never as markup).
    for (qsizetype from = 0; from < plain.size();) {
        // A run ends where the weight or the link changes. "<?Engine/?> error (404)" gives four:
        // "Engine" in bold, " error (", the link "404" and ")".
        qsizetype to = from + 1;
        while (to < plain.size() && bold[to] == bold[from] && link[to] == link[from])
            ++to;
        QTextCharFormat format;
        // A link is blue whatever colour the line was given.
        format.setForeground(link[from].isEmpty() ? color : QColor(Qt::blue));
        format.setFontWeight(bold[from] ? QFont::Bold : QFont::Normal);
        if (!link[from].isEmpty()) {
            format.setAnchor(true);
            format.setAnchorHref(link[from]);
            format.setFontUnderline(true);
        }
        cursor.insertText(plain.mid(from, to - from), format);
        from = to;
    }
    cursor.setCharFormat(QTextCharFormat());
}

void TSubmit::RichEditLinkClick(const QString &Link)
{
    // An address goes to openAddress; any other link should be the digits of an error code. Code
    // 503 opens help context 30503, and a link that is no number does nothing.
    if (Link.contains(QLatin1String("://"))) {
        openAddress(QUrl(Link));
        return;
    }
    bool number = false;
    const int code = Link.toInt(&number);
    if (number)
        zb::platform::ShowHelpContext(30000 + code, RichEdit);
}

// Takes the events waiting in the submitter's queue and carries them out in order. This is where a
// run or a site scan reaches the window: log lines, status texts, changed rows and the end of the
// work.
void TSubmit::drainProgress()
{
    if (!FSubmitter)
        return;
    for (const TSubmitEvent &e : FSubmitter->Progress.Take()) {
        switch (e.Kind) {
        case TSubmitEvent::Log: logLine(e.Text, e.Color); break;
        case TSubmitEvent::Status: setStatus(e.Panel, e.Text); break;
        case TSubmitEvent::EngineChanged:
            // The row is refreshed and selected first. The report nodes are added only while the
            // tree is marked stale, as it is from the start of a run.
            RefreshEngineRow(e.Text);
            AddReportNodes(e.Text);
            break;
        case TSubmitEvent::Progress: break;
        case TSubmitEvent::RunFinished: FinishRun(e.Flag); break;
        case TSubmitEvent::Judged: break;
        case TSubmitEvent::PageFound:
            // A page already listed is skipped, so finding it again adds no second row.
            if (!Pages().contains(e.Text)) {
                auto *item = new QTreeWidgetItem(ListView1, {e.Text});
                // Setting a check box makes the list emit itemChanged. The flag is up just for
                // that call, to mark the change as the window's own.
                FPageChecksSuppressed = true;
                item->setCheckState(0, Qt::Unchecked);
                FPageChecksSuppressed = false;
            }
            break;
        // The text is shown only when the flag is false; scanEnded follows in either case.
        case TSubmitEvent::ScanEnded:
            if (!e.Flag && !e.Text.isEmpty())
                setStatus(1, e.Text);
            scanEnded();
            break;
        case TSubmitEvent::Error: TalkToHost(e.Text, 1); break;
        }
    }
}

// ---- reports --------------------------------------------------------------------

QWidget *TSubmit::buildReportsTab()
{
    auto *box = new TControlScrollBox;
    QWidget *tab = box->Content();
    auto *layout = new QVBoxLayout(tab);
    auto *split = new QSplitter(tab);
    auto *left = new QWidget(split);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    TreeView = new QTreeWidget(left);
    TreeView->setObjectName(QStringLiteral("TreeView"));
    TreeView->setHeaderLabels({QStringLiteral("Search engine"), QStringLiteral("Last submitted"), QStringLiteral("Result")});
    // The dates and results whole; an engine's name or a page's path runs
    // onto more lines when the pane is narrow.
    fitColumns(TreeView, {QHeaderView::Stretch, QHeaderView::ResizeToContents, QHeaderView::ResizeToContents});
    leftLayout->addWidget(TreeView, 1);
    SpeedButton1 = new QToolButton(left);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("Delete"));
    leftLayout->addWidget(SpeedButton1);
    auto *holder = new QWidget(split);
    // reportBrowser finds this pane by its name and adds the view to its layout, so both the name
    // and the layout have to be there.
    holder->setObjectName(QStringLiteral("WBHolder"));
    new QVBoxLayout(holder);
    holder->layout()->setContentsMargins(0, 0, 0, 0);
    // The answer browser is made later: its pane keeps a width of its own.
    holder->setMinimumWidth(240);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({360, 540});
    split->setChildrenCollapsible(false);
    layout->addWidget(split);
    acDeleteHistoryItem = new QAction(QStringLiteral("Delete"), this);
    acDeleteHistoryItem->setObjectName(QStringLiteral("acDeleteHistoryItem"));
    acDeleteHistoryItem->setShortcut(QKeySequence(Qt::Key_Delete));
    // The shortcut works only while the tree or a child of it has the focus, so the Delete key
    // keeps its usual meaning in the window's text fields.
    acDeleteHistoryItem->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    TreeView->addAction(acDeleteHistoryItem);
    TreeView->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(acDeleteHistoryItem, &QAction::triggered, this, [this] { acDeleteHistoryItemExecute(); });
    connect(TreeView, &QTreeWidget::currentItemChanged, this, [this] { TreeViewItemFocused(); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { acDeleteHistoryItemExecute(); });
    return box;
}

// Returns the one report view, making it on the first call. Later calls find it by its object
// name, so no pointer is kept in the class.
QWebEngineView *TSubmit::reportBrowser()
{
    auto *holder = tsReports->findChild<QWidget *>(QStringLiteral("WBHolder"));
    auto *view = holder->findChild<QWebEngineView *>(QStringLiteral("WB"));
    if (view)
        return view;
    view = new QWebEngineView(holder);
    view->setObjectName(QStringLiteral("WB"));
    auto *page = new QWebEnginePage(zb::webview::OwnOriginProfile(), view);
    // The settings and the interceptor belong to this page, not to the profile, so other pages on
    // the same profile keep their own. They are in place before the view is returned, so the first
    // address loaded already falls under them.
    page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    page->setUrlRequestInterceptor(new LocalFilesOnly(WorkFolder, page));
    view->setPage(page);
    holder->layout()->addWidget(view);
    // While FBusy is set the gauge belongs to the work under way, and loading a report leaves it
    // alone.
    connect(view, &QWebEngineView::loadStarted, this, [this] {
        if (!FBusy)
            startGauge();
    });
    connect(view, &QWebEngineView::loadFinished, this, [this] {
        if (!FBusy)
            stopGauge();
    });
    return view;
}

void TSubmit::showReportPage(const QString &File)
{
    if (!QFile::exists(File))
        return;
    // The page is noted even when the tab is hidden, so that LoadReportTree can load it later. A
    // file that does not exist leaves the earlier page in place.
    FReportPage = File;
    // The browser is made when the tab is first seen: a window that never
    // shows its reports starts no browser.
    if (tsReports->isVisible())
        reportBrowser()->setUrl(QUrl::fromLocalFile(File));
}

// Rebuilds the tree from the history, but only when it is marked stale. The mark is cleared after
// the loop, because AddReportNodes tests it too and would add nothing.
void TSubmit::LoadReportTree()
{
    if (!FReportStale)
        return;
    TreeView->clear();
    for (const QString &engine : FHistory.EngineNames())
        AddReportNodes(engine);
    TreeView->sortItems(0, Qt::AscendingOrder);
    FReportStale = false;
    // The check for missing answer files lasts for one rebuild and has to be asked for again.
    FCheckMode = false;
    if (tsReports->isVisible() && !FReportPage.isEmpty())
        reportBrowser()->setUrl(QUrl::fromLocalFile(FReportPage));
}

void TSubmit::AddReportNodes(const QString &Engine)
{
    if (!FReportStale)
        return;
    // An engine without a folder under "out/" gets no node. The folder carries the engine's name
    // as StripPathChars returns it, while the tree shows the full name.
    if (!QFileInfo(WorkFolder + QStringLiteral("out/") + StripPathChars(Engine)).isDir())
        return;
    QTreeWidgetItem *top = nullptr;
    for (int i = 0; i < TreeView->topLevelItemCount() && !top; ++i)
        if (TreeView->topLevelItem(i)->text(0) == Engine)
            top = TreeView->topLevelItem(i);
    TDateTime latest = 0;
    QString latestResult = QStringLiteral("--");
    for (const QString &page : Pages()) {
        const QString url = FRules->PageUrl(page);
        const TStatistic record = FHistory.Read(Engine, url);
        if (record.SType != 1)
            continue;
        // In check mode a record whose answer file is gone is marked deleted and not listed.
        // WorkFolder ends in a separator, which is cut off for AnswerPagePath.
        if (FCheckMode && !QFile::exists(AnswerPagePath(WorkFolder.chopped(1), Engine, url))) {
            FHistory.MarkDeleted(Engine, url);
            continue;
        }
        // The engine's node is made with its first page that qualifies, so an engine with no such
        // page does not appear.
        if (!top) {
            top = new QTreeWidgetItem(TreeView, {Engine});
            TreeView->sortItems(0, Qt::AscendingOrder);
        }
        // An older node of the same page is replaced, so repeated calls in one run leave one node
        // for each page. Counting down keeps the indexes still to be visited valid when a child is
        // deleted.
        for (int k = top->childCount() - 1; k >= 0; --k)
            if (top->child(k)->text(0) == page)
                delete top->child(k);
        auto *item = new QTreeWidgetItem(top, {page, recordDate(record.ADate),
                                                record.Result ? QStringLiteral("Ok") : QStringLiteral("Error")});
        // The page's node carries the full engine name, which both the display and the deletion of
        // an answer read back.
        item->setData(0, Qt::UserRole, Engine);
        // The engine's row shows the date and result of its newest page: an "Ok" dated after an
        // "Error" gives "Ok", whatever the order of the pages. On equal dates the first one read
        // stays.
        if (record.ADate > latest) {
            latest = record.ADate;
            latestResult = record.Result ? QStringLiteral("Ok") : QStringLiteral("Error");
        }
    }
    if (top && latest > 2) {
        top->setText(1, recordDate(latest));
        top->setText(2, latestResult);
    }
}

void TSubmit::TreeViewItemFocused()
{
    QTreeWidgetItem *item = TreeView->currentItem();
    // Only a page's node has an answer. An engine's node, no node at all, or a page whose answer
    // file is missing goes on to the start page below.
    if (item && item->parent()) {
        const QString engine = item->data(0, Qt::UserRole).toString();
        const QString answer = AnswerPagePath(WorkFolder.chopped(1), engine, FRules->PageUrl(item->text(0)));
        const QFileInfo info(answer);
        if (info.exists()) {
            // An answer smaller than kEmptyAnswerBytes is replaced by the page for empty answers,
            // if that template exists; otherwise the small answer is shown as it is.
            if (info.size() < kEmptyAnswerBytes && QFile::exists(WorkFolder + kReportEmpty)) {
                showReportPage(WorkFolder + kReportEmpty);
            } else {
                const QString shown = WorkFolder + QStringLiteral("out/report.htm");
                // QFile::copy does not overwrite, so the copy of the answer shown before has to go
                // first.
                QFile::remove(shown);
                // Without its template the copy is shown alone: an answer
                // is never hidden by a missing frame around it.
                if (QFile::copy(answer, shown))
                    showReportPage(QFile::exists(WorkFolder + kReportShown) ? WorkFolder + kReportShown : shown);
                else
                    setStatus(1, QStringLiteral("Cannot copy the answer page to ") + shown);
            }
            return;
        }
    }
    // The start page is not loaded again when it is already the one noted.
    if (!FReportPage.toUpper().contains(QLatin1String("ARC.HTML")))
        showReportPage(WorkFolder + kReportStart);
}

void TSubmit::AutoListViewDblClick()
{
    QTreeWidgetItem *row = AutoListView->currentItem();
    if (!row)
        return;
    // The tree has to be up to date before the engine is looked up in it. The 3 is the place of
    // the reports tab in the page control and has to follow if the tabs are reordered.
    LoadReportTree();
    pgcAutoSubmission->SetActivePage(3);
    for (int i = 0; i < TreeView->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = TreeView->topLevelItem(i);
        if (item->text(0) == row->text(0)) {
            item->setExpanded(true);
            // An engine's node has no answer of its own, so selecting it brings up the start page.
            TreeView->setCurrentItem(item);
            TreeView->scrollToItem(item);
        }
    }
}

void TSubmit::acDeleteHistoryItemExecute()
{
    QTreeWidgetItem *item = TreeView->currentItem();
    if (!item)
        return;
    const bool page = item->parent() != nullptr;
    const QString question = page ? QStringLiteral("Do you want to delete the selected record ?")
                                  : QStringLiteral("Do you want to delete all records about this engine ?");
    if (SubmitBox(this, kWarningCaption, question, TMsgDlgType::mtWarning, zb::platform::mbYes | zb::platform::mbNo,
                  zb::platform::mbNo)
        != zb::platform::mrYes)
        return;
    // Deleting an engine's last page removes the engine's node too. With one child left, gone is
    // the parent, and the loop below collects that one child, so the same record is deleted either
    // way.
    QTreeWidgetItem *gone = page && item->parent()->childCount() < 2 ? item->parent() : item;
    QList<QTreeWidgetItem *> pages;
    if (gone->parent())
        pages.append(gone);
    else
        for (int k = 0; k < gone->childCount(); ++k)
            pages.append(gone->child(k));
    // The files and the history records go first, because the engine and path are read from the
    // nodes, and deleting gone destroys them with it.
    for (QTreeWidgetItem *p : pages) {
        const QString engine = p->data(0, Qt::UserRole).toString();
        const QString url = FRules->PageUrl(p->text(0));
        QFile::remove(AnswerPagePath(WorkFolder.chopped(1), engine, url));
        FHistory.MarkDeleted(engine, url);
    }
    delete gone;
    // The answer shown may be the one just deleted, so the pane is brought in line with whatever
    // node is current now.
    TreeViewItemFocused();
}

/*
 * Drives the Report and History tabs of the audit window and the browser page beside them. SetSite
 * loads a project's report list and archives into two trees; a selection there reaches
 * reportSelected, which turns the tree item into a file, builds a missing report on the way, and
 * hands the file to show. Once the page has loaded, documentComplete fills in its logo and style
 * sheet. One report tree serves both tabs, and m_tab decides whether it reads the site's current
 * reports or the selected archive, so TabChanged must record the tab before a view is updated.
 */
#include "tools/audit/ui/frmAuditReports.h"

#include "components/controls/SanSplitter.h"

#include "tools/audit/ui/AuditBrowser.h"
#include "tools/audit/ui/frmAudit.h"

#include "tools/audit/engine/ReporterWrapper.h"
#include "tools/audit/engine/ScanJobs.h"
#include "tools/audit/engine/Site.h"
#include "tools/audit/engine/SiteReports.h"

#include "platform/ui/Dialogs.h"
#include "platform/core/CorePath.h"
#include "platform/text/DateTime.h"
#include "platform/text/Format.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineScript>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QTreeWidgetItemIterator>
#include <QtWidgets/QVBoxLayout>

using zb::dataset::DataSet;

namespace {

// In the report tree this role holds an index into ReportTree, which is also the AbsIndex looked
// up in ReportsCDS. In the history tree it holds the node's Data, which for a time node is the
// archive's stamp.
constexpr int kNodeRole = Qt::UserRole;
const QString kAbsent = QStringLiteral("Absent.html");
const QString kBlank = QStringLiteral("about:blank");

QVBoxLayout *column(QWidget *W)
{
    auto *layout = new QVBoxLayout(W);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

QToolButton *toolButton(QToolBar *Bar, const QString &Name, const QString &Text, const QString &Hint)
{
    auto *button = new QToolButton(Bar);
    button->setObjectName(Name);
    button->setText(Text);
    button->setToolTip(Hint);
    Bar->addWidget(button);
    return button;
}

// Copies every file of From, sub-folders included, to the same relative
// paths under To, replacing files there. False when From (or one of its
// sub-folders) cannot be read or a file cannot be written.
bool copyTree(const QString &From, const QString &To)
{
    const QDir source(From);
    // The tests run left to right, so an unreadable source fails before the target folder is
    // created. An empty source still creates its target and succeeds.
    if (!source.exists() || !source.isReadable() || !QDir().mkpath(To))
        return false;
    // Hidden and system entries must be asked for by name, or QDir leaves them out and the copy
    // would be incomplete without an error.
    const QFileInfoList entries =
        source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        const QString target = To + QLatin1Char('/') + entry.fileName();
        if (entry.isDir()) {
            if (!copyTree(entry.filePath(), target))
                return false;
            continue;
        }
        // QFile::copy does not overwrite, so a file already there has to go first, and a read-only
        // one may refuse deletion until it is made writable. A failure later on leaves the files
        // copied so far in place.
        if (QFileInfo::exists(target)) {
            QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
            if (!QFile::remove(target))
                return false;
        }
        if (!QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

// Deletes the files of Folder and its sub-folders (read-only ones made
// writable first) and, when every deletion succeeded, the folders.
bool deleteTree(const QString &Folder)
{
    bool ok = true;
    const QFileInfoList entries =
        QDir(Folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir()) {
            // The recursive call stands left of && so that it still runs after an earlier failure:
            // one locked file does not keep the rest from being deleted.
            ok = deleteTree(entry.filePath()) && ok;
            continue;
        }
        QFile::setPermissions(entry.filePath(), QFile::permissions(entry.filePath()) | QFileDevice::WriteOwner);
        ok = QFile::remove(entry.filePath()) && ok;
    }
    // rmdir removes only empty folders, so it is not tried once anything inside was left behind.
    // The false result then travels up, and the parent folders stay too.
    return ok && QDir().rmdir(Folder);
}

} // namespace

// Builds the widgets of both tabs and of the report page inside the parents given, then connects
// them. The signals are connected last, so building the widgets triggers no handler.
TAuditReports::TAuditReports(QWidget *TabReport, QWidget *TabHistory, QWidget *ReportPage, QObject *Parent)
    : QObject(Parent), m_tabReport(TabReport)
{
    // ---- Report tab: the build and archive buttons over the report tree.
    QVBoxLayout *reportLayout = column(TabReport);
    auto *reportBar = new QToolBar(TabReport);
    reportBar->setObjectName(QStringLiteral("ToolbarReport"));
    btnBuildReports = toolButton(reportBar, QStringLiteral("btnBuildReports"), QStringLiteral("Build"),
                                 QStringLiteral("Re-Build reports"));
    btnSaveToHistory = toolButton(reportBar, QStringLiteral("btnSaveToHistory"), QStringLiteral("Save"),
                                  QStringLiteral("Place reports to History"));
    reportLayout->addWidget(reportBar);
    // The tree sits in a home panel of its own, so that TabChanged can move it to the History tab
    // and later put it back in the same place.
    m_treeHome = new QWidget(TabReport);
    m_treeHome->setObjectName(QStringLiteral("pnlReportTreeHome"));
    column(m_treeHome);
    reportLayout->addWidget(m_treeHome, 1);
    TreeReport = new QTreeWidget(m_treeHome);
    TreeReport->setObjectName(QStringLiteral("TreeReport"));
    TreeReport->setHeaderHidden(true);
    // The user cannot fold the groups, so fillReportTree expands them all itself.
    TreeReport->setItemsExpandable(false);
    TreeReport->setRootIsDecorated(false);
    TreeReport->setAutoFillBackground(true);
    m_treeHome->layout()->addWidget(TreeReport);

    // ---- History tab: the delete button, the archive tree and, below, the
    // report panel that holds the report tree while the tab is active.
    QVBoxLayout *historyLayout = column(TabHistory);
    auto *historyBar = new QToolBar(TabHistory);
    historyBar->setObjectName(QStringLiteral("ToolbarHistory"));
    tbbDelete = toolButton(historyBar, QStringLiteral("tbbDelete"), QStringLiteral("Delete"),
                           QStringLiteral("Delete reports from History"));
    historyLayout->addWidget(historyBar);
    // The suite's splitter, without hover highlighting as in every plug-in.
    auto *top = new zb::controls::TSanSplitter(Qt::Vertical, TabHistory);
    top->SetHotTrack(false);
    SplitterTop = top;
    SplitterTop->setObjectName(QStringLiteral("SplitterTop"));
    SplitterTop->setChildrenCollapsible(false);
    HistoryTreeView = new QTreeWidget(SplitterTop);
    HistoryTreeView->setObjectName(QStringLiteral("HistoryTreeView"));
    HistoryTreeView->setHeaderHidden(true);
    HistoryTreeView->setMinimumHeight(100);
    pnlReportTree = new QWidget(SplitterTop);
    pnlReportTree->setObjectName(QStringLiteral("pnlReportTree"));
    QVBoxLayout *panelLayout = column(pnlReportTree);
    auto *captionPanel = new QWidget(pnlReportTree);
    auto *captionLayout = new QHBoxLayout(captionPanel);
    captionLayout->setContentsMargins(2, 0, 0, 0);
    pnlReportCaption = new QLabel(QStringLiteral("Reports"), captionPanel);
    pnlReportCaption->setObjectName(QStringLiteral("pnlReportCaption"));
    captionLayout->addWidget(pnlReportCaption, 1);
    btnMinMax1 = new QToolButton(captionPanel);
    btnMinMax1->setObjectName(QStringLiteral("btnMinMax1"));
    btnMinMax1->setToolTip(QStringLiteral("Show/hide reports"));
    btnMinMax1->setText(QStringLiteral("MIN"));
    // The sign of this Tag is the panel's state: positive while the reports are shown, negative
    // while collapsed. ToggleReportPanel flips it and ReportPanelCollapsed reads it.
    btnMinMax1->setProperty("Tag", 1);
    captionLayout->addWidget(btnMinMax1);
    panelLayout->addWidget(captionPanel);
    pnlReportsBack = new QWidget(pnlReportTree);
    pnlReportsBack->setObjectName(QStringLiteral("pnlReportsBack"));
    column(pnlReportsBack);
    panelLayout->addWidget(pnlReportsBack, 1);
    // The order matters: ToggleReportPanel takes size 0 as the history tree and size 1 as the
    // report panel.
    SplitterTop->addWidget(HistoryTreeView);
    SplitterTop->addWidget(pnlReportTree);
    SplitterTop->setProperty("Tag", 100);
    // The panel stays hidden until UpdateHistoryView finds an archive selected.
    pnlReportTree->hide();
    historyLayout->addWidget(SplitterTop, 1);

    // ---- the right-hand "report" page: the browser tool bars' dock and the browser.
    QVBoxLayout *pageLayout = column(ReportPage);
    DockReportBrowser = new QWidget(ReportPage);
    DockReportBrowser->setObjectName(QStringLiteral("DockReportBrowser"));
    column(DockReportBrowser);
    pageLayout->addWidget(DockReportBrowser);
    WBReport = new TAuditBrowser(QStringLiteral("WBReport"), ReportPage);
    pageLayout->addWidget(WBReport, 1);

    connect(btnBuildReports, &QToolButton::clicked, this, &TAuditReports::acBuildReports);
    connect(btnSaveToHistory, &QToolButton::clicked, this, &TAuditReports::acSaveToHistory);
    connect(tbbDelete, &QToolButton::clicked, this, &TAuditReports::acDelReports);
    connect(btnMinMax1, &QToolButton::clicked, this, &TAuditReports::ToggleReportPanel);
    connect(TreeReport, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *Item) { reportSelected(Item); });
    // Only nodes with a parent are archives; the top level holds days. Selecting a day therefore
    // disables Delete, and UpdateHistoryView hides the report panel.
    connect(HistoryTreeView, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *Item) {
        if (Item && Item->parent())
            pnlReportCaption->setText(QStringLiteral("%1, %2").arg(Item->parent()->text(0), Item->text(0)));
        tbbDelete->setEnabled(Item && Item->parent());
        UpdateHistoryView();
    });
    connect(WBReport, &TAuditBrowser::LoadFinished, this, [this](bool Ok) {
        if (Ok)
            documentComplete();
    });
    // The buttons start disabled, as no site is set yet; UpdateReportView and the history
    // selection enable them when there is something to act on.
    btnBuildReports->setEnabled(false);
    btnSaveToHistory->setEnabled(false);
    tbbDelete->setEnabled(false);
}

TAuditReports::~TAuditReports() = default;

// Switches to another project, or to none with nullptr. A failure to load the report list or the
// history is reported through OnTalk and does not stop the rest, so one of the trees can be filled
// while the other stays empty.
void TAuditReports::SetSite(TSite *Site)
{
    TreeReport->clear();
    HistoryTreeView->clear();
    m_datas.reset();
    m_site = Site;
    if (!Site) {
        // nothing of the previous project stays on view
        if (m_tab != tabSite && !m_shown.isEmpty())
            show(kBlank);
        return;
    }
    // A fresh TDatas for each site keeps records of the previous project out of the lookups. Until
    // it exists, the methods that need it return early on a null m_datas.
    m_datas = std::make_unique<TDatas>(zb::platform::corePath(), QDir::cleanPath(Site->SessionFolder));
    try {
        m_datas->LoadReportList();
    } catch (const std::exception &e) {
        if (OnTalk)
            OnTalk(QString::fromUtf8(e.what()), zb::audit::mpError);
    }
    fillReportTree();
    try {
        m_datas->FillHistoryTree();
    } catch (const std::exception &e) {
        if (OnTalk)
            OnTalk(QString::fromUtf8(e.what()), zb::audit::mpError);
    }
    fillHistoryTree();
    // A site without archives has nothing for the History tab to show.
    if (m_tab == tabHistory && (!m_datas->HistoryCDS.Active() || m_datas->HistoryCDS.IsEmpty()) && OnActivateTab)
        OnActivateTab(tabSite);
    // The tab on view shows the new project's reports.
    if (m_tab == tabReport)
        UpdateReportView();
    else if (m_tab == tabHistory)
        UpdateHistoryView();
}

// Turns the flat ReportTree list into tree items. A node's Parent is an index into the same list,
// so parents must come before their children: with nodes A(-1), B(0), C(0), both B and C go under
// A. A Parent not yet reached puts the node on the top level.
void TAuditReports::fillReportTree()
{
    TreeReport->clear();
    if (!m_datas)
        return;
    QList<QTreeWidgetItem *> items;
    for (int i = 0; i < m_datas->ReportTree.size(); ++i) {
        const TDatas::ReportNode &node = m_datas->ReportTree.at(i);
        QTreeWidgetItem *item = node.Parent < 0 || node.Parent >= items.size()
            ? new QTreeWidgetItem(TreeReport, {node.Caption})
            : new QTreeWidgetItem(items.at(node.Parent), {node.Caption});
        // The list position is the key by which reportSelected and hasSectionPage later find the
        // report's record.
        item->setData(0, kNodeRole, i);
        if (node.Parent < 0) {
            QFont font = item->font(0);
            font.setBold(true);
            item->setFont(0, font);
        }
        // Every node is appended, whatever its level, so that positions in items stay equal to
        // those in ReportTree.
        items.append(item);
    }
    TreeReport->expandAll();
}

void TAuditReports::fillHistoryTree()
{
    // With signals blocked, the selection handler does not run during the refill, so the caption
    // and the Delete button are set by hand below and callers on the History tab call
    // UpdateHistoryView afterwards.
    const QSignalBlocker block(HistoryTreeView);
    HistoryTreeView->clear();
    if (!m_datas)
        return;
    QTreeWidgetItem *selected = nullptr;
    for (int d = 0; d < m_datas->HistoryTree.size(); ++d) {
        const TDatas::HistoryNode &day = m_datas->HistoryTree.at(d);
        auto *dayItem = new QTreeWidgetItem(HistoryTreeView, {day.Text});
        dayItem->setData(0, kNodeRole, QVariant::fromValue(day.Data));
        for (int t = 0; t < day.Children.size(); ++t) {
            const TDatas::HistoryNode &time = day.Children.at(t);
            auto *timeItem = new QTreeWidgetItem(dayItem, {time.Text});
            timeItem->setData(0, kNodeRole, QVariant::fromValue(time.Data));
            // SelectedDay and SelectedTime are positions, the second one within its day. If they
            // match no node, nothing is selected and Delete is disabled.
            if (d == m_datas->SelectedDay && t == m_datas->SelectedTime)
                selected = timeItem;
        }
    }
    HistoryTreeView->expandAll();
    if (selected) {
        HistoryTreeView->setCurrentItem(selected);
        pnlReportCaption->setText(QStringLiteral("%1, %2").arg(selected->parent()->text(0), selected->text(0)));
    }
    tbbDelete->setEnabled(selected != nullptr);
}

QString TAuditReports::ReportsFolder() const
{
    return m_site ? SiteReportsFolder(*m_site) : QString();
}

QString TAuditReports::TemplateFolder() const
{
    return zb::platform::corePath() + QStringLiteral("/Dezezev/ReportTemplates");
}

// Counts files directly in the folder only; a folder holding nothing but sub-folders is empty
// here. Without a site the path is empty, which counts as empty too.
bool TAuditReports::reportsFolderEmpty() const
{
    const QString folder = ReportsFolder();
    return folder.isEmpty() || QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty();
}

bool TAuditReports::hasRecords() const
{
    return m_site && m_site->Entities && m_site->Entities->GetCount() > 0;
}

// Updates are held back so that the new state and the new background are painted together. A
// disabled tree also changes what reportSelected does: it shows the absent page whatever the item.
void TAuditReports::setTreeEnabled(bool On)
{
    TreeReport->setUpdatesEnabled(false);
    TreeReport->setEnabled(On);
    QPalette palette = TreeReport->palette();
    palette.setColor(QPalette::Base, On ? palette.color(QPalette::ToolTipBase)
                                        : palette.color(QPalette::Inactive, QPalette::PlaceholderText));
    TreeReport->setPalette(palette);
    TreeReport->setUpdatesEnabled(true);
}

void TAuditReports::TabChanged(int Tab)
{
    m_tab = Tab;
    if (Tab == tabHistory) {
        // Adding the tree to another layout moves the widget itself to the new parent, so its
        // items and current report carry over between the tabs.
        pnlReportsBack->layout()->addWidget(TreeReport);
        UpdateHistoryView();
        return;
    }
    // Leaving the History tab puts the report tree back onto the Report tab.
    if (TreeReport->parentWidget() != m_treeHome)
        m_treeHome->layout()->addWidget(TreeReport);
    if (Tab == tabReport)
        UpdateReportView();
}

// Brings the Report tab in line with the disk and the site: Save needs report files, Build needs
// scanned records, and the tree is enabled only when there are files to show.
void TAuditReports::UpdateReportView()
{
    if (!m_site)
        return;
    const bool empty = reportsFolderEmpty();
    btnSaveToHistory->setEnabled(!empty);
    btnBuildReports->setEnabled(hasRecords());
    setTreeEnabled(!empty);
    if (empty) {
        showAbsent();
        return;
    }
    // The tab opens on the report chosen, else on the first report (the
    // summary of the audit): not on a group's heading without a page of
    // its own, which would show the absent page with the reports built.
    QTreeWidgetItem *item = TreeReport->currentItem();
    if (!item || (!item->parent() && !hasSectionPage(item))) {
        QTreeWidgetItem *group = item ? item : TreeReport->topLevelItem(0);
        // For a heading without a page, its first child is taken; a heading without children is
        // kept as it is. With no current item the first top-level group is used in the same way.
        item = group && group->childCount() > 0 ? group->child(0) : group;
        for (QTreeWidgetItemIterator it(TreeReport); !item && *it; ++it)
            if ((*it)->parent())
                item = *it;
        // The handler of currentItemChanged would call reportSelected as well; blocking it leaves
        // the single call below, which is also needed when the current item has not changed.
        const QSignalBlocker block(TreeReport);
        TreeReport->setCurrentItem(item);
    }
    reportSelected(item);
}

bool TAuditReports::hasSectionPage(const QTreeWidgetItem *Item) const
{
    if (!Item || !m_datas || !m_datas->ReportsCDS.Active())
        return false;
    DataSet &reports = m_datas->ReportsCDS;
    // Locate makes the found record the current one, and the field read next belongs to it.
    // Callers must not count on ReportsCDS keeping its position.
    if (!reports.Locate(QStringLiteral("AbsIndex"), Item->data(0, kNodeRole).toInt()))
        return false;
    const QString tpl = reports.FieldByName(QStringLiteral("Template"))->AsString();
    return !tpl.isEmpty() && QFileInfo(TemplateFolder() + QLatin1Char('/') + tpl).isFile();
}

// Gives the stamp of the selected archive. With no selection or with a day selected it returns
// false and leaves Stamp as it was.
bool TAuditReports::selectedArchive(std::uint32_t &Stamp) const
{
    const QTreeWidgetItem *item = HistoryTreeView->currentItem();
    if (!item || !item->parent())
        return false;
    Stamp = std::uint32_t(item->data(0, kNodeRole).toLongLong());
    return true;
}

void TAuditReports::UpdateHistoryView()
{
    if (m_tab != tabHistory)
        return;
    // The Report tab may have disabled the tree because the site's folder is empty; an archive has
    // its own files, so the tree must work here again.
    if (!TreeReport->isEnabled())
        setTreeEnabled(true);
    std::uint32_t stamp = 0;
    const bool archive = selectedArchive(stamp);
    if (archive) {
        pnlReportTree->show();
        SplitterTop->setProperty("Tag", 200);
    } else {
        pnlReportTree->hide();
        // Only 200, the mark of a visible panel, turns into 101. The initial 100 therefore lasts
        // until an archive has been shown once.
        if (SplitterTop->property("Tag").toInt() == 200)
            SplitterTop->setProperty("Tag", 101);
    }
    QTreeWidgetItem *report = TreeReport->currentItem();
    // Reselecting the archive's current report reloads it from the new archive's folder. Group
    // headings are skipped, so the browser then keeps its page.
    if (archive && report && report->parent())
        reportSelected(report);
}

void TAuditReports::show(const QString &File)
{
    m_shown = File;
    // The blank address must bypass fromLocalFile, which would make a file path of it.
    WBReport->Navigate(File == kBlank ? QUrl(kBlank) : QUrl::fromLocalFile(File));
}

void TAuditReports::showAbsent()
{
    const QString absent = TemplateFolder() + QLatin1Char('/') + kAbsent;
    // Without the template page the browser is blanked, so no report of an earlier selection stays
    // on view.
    show(QFileInfo(absent).isFile() ? absent : kBlank);
}

// Resolves an item to a file and shows it. Level 0 is a group, whose page comes from the template
// folder; other levels are reports, taken from the archive on the History tab and from the site's
// reports folder otherwise.
void TAuditReports::reportSelected(QTreeWidgetItem *Item)
{
    if (!TreeReport->isEnabled()) {
        showAbsent();
        return;
    }
    if (!Item || !m_datas || !m_datas->ReportsCDS.Active())
        return;
    DataSet &reports = m_datas->ReportsCDS;
    if (!reports.Locate(QStringLiteral("AbsIndex"), Item->data(0, kNodeRole).toInt()))
        return;
    const int kind = reports.FieldByName(QStringLiteral("ID"))->AsInteger();
    const int level = reports.FieldByName(QStringLiteral("Level"))->AsInteger();
    const QString tpl = reports.FieldByName(QStringLiteral("Template"))->AsString();
    const QString caption = reports.FieldByName(QStringLiteral("Caption"))->AsString();
    // A group shows its section page from the template folder.
    const QString section = TemplateFolder() + QLatin1Char('/') + tpl;
    if (m_tab == tabHistory) {
        std::uint32_t stamp = 0;
        if (!selectedArchive(stamp))
            return;
        m_datas->OpenHistory();
        DataSet &history = m_datas->HistoryCDS;
        // The stamp is only the key: the archive's folder is derived from the Date and Time texts
        // in the record found here.
        if (!history.Locate(QStringLiteral("TimeStamp"), int(stamp)))
            return;
        const QString file = level != 0
            ? m_datas->HistoryFolder(history.FieldByName(QStringLiteral("Date"))->AsString(),
                                     history.FieldByName(QStringLiteral("Time"))->AsString())
                + QLatin1Char('/') + tpl
            : section;
        // An archive is never rebuilt.
        if (QFileInfo(file).isFile())
            show(file);
        else
            showAbsent();
        return;
    }
    // No separator is added here, so ReportsFolder must return a path that ends with one; the
    // history path above gets its slash explicitly.
    const QString file = level != 0 ? ReportsFolder() + tpl : section;
    // A missing report is built in place on first view. BuildReport returns no result, so the file
    // is looked for again below to learn whether there is a page to show.
    if (!QFileInfo(file).isFile() && level != 0)
        BuildReport(kind, tpl, caption);
    if (QFileInfo(file).isFile())
        show(file);
    else
        showAbsent();
}

void TAuditReports::documentComplete()
{
    if (!m_site || !WBReport->HasView())
        return;
    // The report settings of the host: its logo and its style sheet
    // replace the templates' placeholders.
    TSiteReports source(*m_site);
    const QString logo = QUrl::fromLocalFile(source.LogoFilename()).toString();
    const QString css = QUrl::fromLocalFile(source.CssFilename()).toString();
    // getAttribute returns the text as written in the template, while the src and href properties
    // would give an address already resolved against the page, where the placeholder may look
    // different.
    const QString script = QStringLiteral(R"JS(
(function (logo, css) {
  document.querySelectorAll('img').forEach(function (i) {
    if ((i.getAttribute('src') || '').indexOf('%LogoFile%') >= 0) i.src = logo;
  });
  document.querySelectorAll('link').forEach(function (l) {
    if ((l.getAttribute('href') || '').indexOf('%TIV_CSS_STYLE_FILE%') >= 0) l.href = css;
  });
})(%1, %2);
)JS");
    // Makes a JavaScript string literal. Backslashes are doubled before quotes are escaped; the
    // other way round, the backslash added for a quote would be doubled too and the quote would
    // end the string. For example, it's becomes 'it\'s'.
    const auto quoted = [](const QString &Text) -> QString {
        QString t = Text;
        t.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
        return QLatin1Char('\'') + t + QLatin1Char('\'');
    };
    // Both values go into a single arg call, which replaces the markers in one pass; with chained
    // calls, a percent sequence such as %20 in the first address could be taken for a marker. The
    // application world shares the page's document but not its script variables.
    WBReport->View()->page()->runJavaScript(script.arg(quoted(logo), quoted(css)), QWebEngineScript::ApplicationWorld);
}

void TAuditReports::BuildReport(int Kind, const QString &Template, const QString &Caption)
{
    if (!m_site)
        return;
    TSiteReports source(*m_site);
    TAuditReporter reporter(source);
    reporter.BuildReport(Kind, Template, Caption);
}

void TAuditReports::RecordReportsBuilt()
{
    if (m_site && m_datas)
        m_datas->RecordReportsBuilt(m_site->ScanDate, m_site->ElapsedSeconds.load(), m_site->PageCount.load());
}

// Shows on the Build button whether the reports match the given scan: a red Rebuild when they do
// not and there are records to build from, a plain Build otherwise.
void TAuditReports::CheckReportsCurrent(std::uint32_t ScanDate, int ElapsedSeconds)
{
    if (m_datas && m_datas->ReportsCurrent(std::int32_t(ScanDate), ElapsedSeconds)) {
        ResetBuildButton();
    } else if (hasRecords()) {
        btnBuildReports->setText(QStringLiteral("Rebuild"));
        QPalette palette = btnBuildReports->palette();
        palette.setColor(QPalette::ButtonText, Qt::red);
        btnBuildReports->setPalette(palette);
    } else {
        ResetBuildButton();
    }
}

void TAuditReports::ResetBuildButton()
{
    btnBuildReports->setText(QStringLiteral("Build"));
    // A default palette drops the red text set by CheckReportsCurrent and lets the button follow
    // its parent's colours again.
    btnBuildReports->setPalette(QPalette());
}

void TAuditReports::ShowReportPage()
{
    if (OnActivateTab)
        OnActivateTab(tabReport);
    UpdateReportView();
    if (TreeReport->topLevelItemCount() == 0)
        return;
    // The iterator walks parents before children, so one step from the start is the first report
    // of the first group, or the second heading if that group has no children. With a single item
    // the iterator ends and the selection stays.
    QTreeWidgetItemIterator it(TreeReport);
    ++it;
    if (*it)
        TreeReport->setCurrentItem(*it);
}

void TAuditReports::acBuildReports()
{
    if (!m_site || !m_site->JobManager)
        return;
    const auto job = zb::com::makeObject<TBuildReportJob>(m_site);
    // The reports are built by a job handed to the site's job manager, unlike the single report
    // that reportSelected builds directly.
    m_site->JobManager->AddJob(m_site->ScanGroup, job.get(), 2, QVariant(), 3);
}

// Archives the current reports under the date of the scan recorded for them. The files are copied
// before the history record is written, so a failed copy adds no record; an archive already
// recorded for the same scan is updated, not duplicated.
void TAuditReports::acSaveToHistory()
{
    if (!m_site || !m_datas)
        return;
    const auto talk = [this](const QString &Text, int Status) {
        if (OnTalk)
            OnTalk(Text, Status);
    };
    const QString nothing = QStringLiteral("Reports cannot be archieved. Try to rebuild them. If the reports can not be "
                                           "saved anyhow, scan the site again.");
    m_datas->OpenLastScan();
    DataSet &last = m_datas->LocalHistoryCDS;
    if (!last.Active() || last.IsEmpty()) {
        talk(nothing, zb::audit::mpWarning);
        return;
    }
    last.First();
    const std::uint32_t scanDate = std::uint32_t(last.FieldByName(QStringLiteral("ScanDate"))->AsInteger());
    const int scanTime = last.FieldByName(QStringLiteral("ScanTime"))->AsInteger();
    const int pages = last.FieldByName(QStringLiteral("PagesCount"))->AsInteger();
    // A zero date cannot identify an archive, so it is treated like a missing record.
    if (scanDate == 0) {
        talk(nothing, zb::audit::mpWarning);
        return;
    }
    m_datas->OpenHistory();
    DataSet &history = m_datas->HistoryCDS;
    // The stamp is the archive's key. It is looked up before the copy, and the result later
    // chooses between editing the record found and appending a new one.
    const bool known = history.Locate(QStringLiteral("TimeStamp"), int(scanDate));
    const zb::platform::TDateTime when = FileDateToDateTime(scanDate);
    // In these formats nn stands for minutes, as mm is the month: a scan of 5 March 2024 at
    // 14:07:09 gives 2024.03.05 and 14.07.09. The same texts are stored in the record, since
    // reportSelected and acDelReports find the folder through them.
    const QString date = zb::platform::formatDateTime(QStringLiteral("yyyy.mm.dd"), when);
    const QString time = zb::platform::formatDateTime(QStringLiteral("hh.nn.ss"), when);
    if (!copyTree(ReportsFolder(), m_datas->HistoryFolder(date, time))) {
        talk(QStringLiteral("Report saving error. Some reports may be marked as read-only, or being accessed by another "
                            "application. Check this on and retry to save the reports. Verify the free space on your "
                            "disk."),
             zb::audit::mpError);
        return;
    }
    try {
        if (known)
            history.Edit();
        else
            history.Append();
        history.FieldByName(QStringLiteral("TimeStamp"))->SetAsInteger(int(scanDate));
        history.FieldByName(QStringLiteral("Date"))->SetAsString(date);
        history.FieldByName(QStringLiteral("Time"))->SetAsString(time);
        history.FieldByName(QStringLiteral("ScanTime"))->SetAsInteger(scanTime);
        history.FieldByName(QStringLiteral("PagesCount"))->SetAsInteger(pages);
        history.Post();
        m_datas->SaveHistory();
    } catch (const std::exception &e) {
        // If a field or Post fails, the record is still being edited and must be cancelled before
        // the dataset is used again. If SaveHistory fails, Post has already returned the dataset
        // to Browse and there is nothing to cancel.
        if (history.State() != zb::dataset::DataSetState::Browse)
            history.Cancel();
        talk(QString::fromUtf8(e.what()), zb::audit::mpError);
        return;
    }
    m_datas->FillHistoryTree();
    fillHistoryTree();
    // The new archive becomes the selected one.
    for (QTreeWidgetItemIterator it(HistoryTreeView); *it; ++it) {
        // The stamp was stored as a signed int; the cast to 32 unsigned bits makes both sides
        // comparable, so a stored -1 equals 4294967295.
        if ((*it)->parent() && std::uint32_t((*it)->data(0, kNodeRole).toLongLong()) == scanDate) {
            HistoryTreeView->setCurrentItem(*it);
            break;
        }
    }
    if (OnActivateTab)
        OnActivateTab(tabHistory);
    // Called even if the tab was already active or the archive already selected, when no selection
    // signal would refresh the view.
    UpdateHistoryView();
}

// Deletes the selected archive after a confirmation: its files, its history record and its tree
// node. Any answer but Yes changes nothing.
void TAuditReports::acDelReports()
{
    QTreeWidgetItem *node = HistoryTreeView->currentItem();
    std::uint32_t stamp = 0;
    if (!m_datas || !node || !selectedArchive(stamp))
        return;
    const QString question =
        (OnCaption ? OnCaption() : QString()) + QStringLiteral("\r\n\r\n")
        + zb::platform::format(QStringLiteral("Are you sure you want to delete the reports\r\ndated %s?"),
                               zb::platform::formatDateTime(QStringLiteral("dddddd, tt"), FileDateToDateTime(stamp)));
    if (zb::platform::MessageDlg(question, zb::platform::TMsgDlgType::mtConfirmation,
                             zb::platform::mbYes | zb::platform::mbNo | zb::platform::mbCancel)
        != zb::platform::mrYes)
        return;
    m_datas->OpenHistory();
    DataSet &history = m_datas->HistoryCDS;
    if (!history.Locate(QStringLiteral("TimeStamp"), int(stamp)))
        return;
    // The folder's name parts must be read before history.Delete, after which the record is no
    // longer there to read.
    const QString date = history.FieldByName(QStringLiteral("Date"))->AsString();
    const QString time = history.FieldByName(QStringLiteral("Time"))->AsString();
    // A folder that cannot be removed keeps its files; the archive's record
    // and node go all the same.
    deleteTree(m_datas->HistoryFolder(date, time));
    // This tries the folder above the archive. rmdir refuses a folder that is not empty, so it
    // disappears only with the last thing in it.
    QDir().rmdir(QFileInfo(m_datas->HistoryFolder(date, time)).absolutePath());
    history.Delete();
    m_datas->SaveHistory();

    QTreeWidgetItem *day = node->parent();
    const int index = day->indexOfChild(node);
    // The following archive of the day is preferred, else the one before. Deleting the last of
    // three, index 2, finds no child 3 and takes child 1; for a lone archive both lookups give
    // null.
    QTreeWidgetItem *next = day->child(index + 1) ? day->child(index + 1) : day->child(index - 1);
    {
        // The node is replaced and deleted with signals off, so no handler runs in between; the
        // button and the view are brought up to date once, below.
        const QSignalBlocker block(HistoryTreeView);
        if (next)
            HistoryTreeView->setCurrentItem(next);
        delete node;
        if (day->childCount() == 0)
            delete day;
    }
    std::uint32_t left = 0;
    tbbDelete->setEnabled(selectedArchive(left));
    UpdateHistoryView();
}

void TAuditReports::ToggleReportPanel()
{
    // Flips the sign kept in the button's Tag, so the first click turns 1 into -1 and collapses
    // the panel.
    const int tag = -btnMinMax1->property("Tag").toInt();
    btnMinMax1->setProperty("Tag", tag);
    if (tag < 0) {
        // Collapsed: the panel keeps its height for the way back.
        btnMinMax1->setText(QStringLiteral("REST"));
        pnlReportsBack->setProperty("Tag", pnlReportsBack->height());
        pnlReportTree->setProperty("Tag", pnlReportTree->height());
        pnlReportsBack->hide();
    } else {
        btnMinMax1->setText(QStringLiteral("MIN"));
        pnlReportsBack->show();
        const int height = pnlReportTree->property("Tag").toInt();
        if (height > 0) {
            const QList<int> sizes = SplitterTop->sizes();
            const int total = sizes.value(0) + sizes.value(1);
            // The space is shared out anew, with at least 100 left for the history tree. With a
            // total of 500 and a kept height of 300 the tree gets 200; with 450 it is given 100,
            // and the splitter fits the sum to the room it has.
            SplitterTop->setSizes({qMax(100, total - height), height});
        }
    }
}

bool TAuditReports::ReportPanelCollapsed() const
{
    return btnMinMax1->property("Tag").toInt() < 0;
}

// ---------------------------------------------------------------- the window's side

void TAuditForm::CheckReportsCurrent(std::uint32_t ScanDate, int ElapsedSeconds)
{
    // This and the forwarding calls below use m_reports without a test, so the window must have
    // created it before any of them is called.
    m_reports->CheckReportsCurrent(ScanDate, ElapsedSeconds);
}

void TAuditForm::ShowReportPage()
{
    m_reports->ShowReportPage();
}

void TAuditForm::RecordReportsBuilt()
{
    m_reports->RecordReportsBuilt();
}

void TAuditForm::ResetBuildButton()
{
    m_reports->ResetBuildButton();
}

void TAuditForm::RefreshReportView()
{
    // Rechecks the reports folder and reloads the chosen report; it also refreshes the state of
    // the Build and Save buttons.
    m_reports->UpdateReportView();
}

/*
 * Shows saved reports as a tree beside a page view and keeps the tree, the menus and the archive
 * in step. LoadArchive fills m_manager, RebuildTree applies the profile and the grouping, and
 * buildTree hangs the report items on nodes as raw pointers. A click reads the pointer back to
 * show its page, while the menu commands change m_groopTipe or m_profile and rebuild. The nodes do
 * not own the items, so a step that frees items has to drop or rebuild their nodes too.
 * SelectReport searches the nodes and therefore belongs after a rebuild.
 */
#include "tools/searchengine/ui/ArchiveBox.h"

#include "platform/text/DateTime.h"
#include "platform/ui/Dialogs.h"
#include "tools/searchengine/ui/HelpContexts.h"
#include "tools/searchengine/ui/WebBox.h"

#include <QtCore/QFileInfo>
#include <QtGui/QAction>
#include <QtGui/QActionGroup>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QTreeWidgetItemIterator>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

using zb::platform::formatDateTime;

namespace {

// Holds the address of the node's TReportItem as a quintptr. kImageRole takes the next role
// number, so the two values of a node do not overwrite each other.
constexpr int kReportRole = Qt::UserRole;

// The tree's images: a day, the twelve clock faces, a report.
std::vector<QIcon> treeImages()
{
    // The position in this vector is the image index a node gets: kImageDay is 0, HourImage gives
    // 1 to 12 and kImageReport is 13. The pictures must be added in exactly this order.
    std::vector<QIcon> images;
    const auto picture = [](const std::function<void(QPainter &)> &Draw) {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        Draw(p);
        return QIcon(pixmap);
    };
    images.push_back(picture([](QPainter &p) {
        p.setPen(Qt::darkBlue);
        p.setBrush(Qt::white);
        p.drawRect(1, 2, 13, 12);
        p.fillRect(1, 2, 14, 4, Qt::darkRed);
    }));
    for (int hour = 1; hour <= 12; ++hour) {
        images.push_back(picture([hour](QPainter &p) {
            p.setPen(Qt::black);
            p.setBrush(Qt::white);
            p.drawEllipse(1, 1, 14, 14);
            // Each hour turns the hand by a twelfth of the circle. Hour 3 gives pi/2, so sine 1
            // and cosine 0 end the line at (13, 8), to the right of the centre; the cosine is
            // subtracted because y grows downwards.
            const double angle = hour * M_PI / 6;
            p.drawLine(QPointF(8, 8), QPointF(8 + 5 * std::sin(angle), 8 - 5 * std::cos(angle)));
        }));
    }
    images.push_back(picture([](QPainter &p) {
        p.setPen(Qt::darkGray);
        p.setBrush(Qt::white);
        p.drawRect(3, 1, 10, 14);
        for (int y = 4; y < 13; y += 3)
            p.drawLine(5, y, 11, y);
    }));
    return images;
}

// A report without key words keeps the plain text. Otherwise they follow in brackets with no
// space: "14:05" with the key words "seo" becomes "14:05(seo)".
QString reportLabel(const QString &Text, const TReportItem &Report)
{
    return Report.KeyWords.isEmpty() ? Text : Text + QLatin1Char('(') + Report.KeyWords + QLatin1Char(')');
}

// The whole part of a date-time counts days and the fraction is the time of day, so 45000.25 and
// 45000.75 both give 45000 and compare as one day.
int dayOf(double DateTime)
{
    return int(std::floor(DateTime));
}

} // namespace

TArchiveBox::TArchiveBox(QWidget *Parent) : QWidget(Parent), m_images(treeImages())
{
    setObjectName(QStringLiteral("TArchiveBox"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *splitter = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(splitter);

    LeftPanel = new QWidget(splitter);
    LeftPanel->setObjectName(QStringLiteral("LeftPanel"));
    auto *left = new QVBoxLayout(LeftPanel);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    ToolBar = new QToolBar(LeftPanel);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setProperty("HelpContext", 300);
    ToolBar->setEnabled(false);
    left->addWidget(ToolBar);
    htvArc = new QTreeWidget(LeftPanel);
    htvArc->setObjectName(QStringLiteral("htvArc"));
    htvArc->setProperty("HelpContext", 320);
    htvArc->setHeaderHidden(true);
    htvArc->setRootIsDecorated(false);
    htvArc->setItemsExpandable(true);
    htvArc->setEditTriggers(QAbstractItemView::NoEditTriggers);
    htvArc->setMouseTracking(true);
    htvArc->setContextMenuPolicy(Qt::CustomContextMenu);
    left->addWidget(htvArc, 1);

    aDelete = new QAction(QStringLiteral("&Delete"), this);
    aDelete->setObjectName(QStringLiteral("aDelete"));
    aDelete->setProperty("Tag", 20);
    aDelete->setShortcut(QKeySequence::Delete);
    // The action is attached to the tree, so with this context the Delete key does not act while
    // the focus is in the page view.
    aDelete->setShortcutContext(Qt::WidgetShortcut);
    aDelete->setEnabled(false);
    htvArc->addAction(aDelete);
    connect(aDelete, &QAction::triggered, this, [this] { ActionExecute(aDelete, 20); });
    pmList = new QMenu(htvArc);
    pmList->setObjectName(QStringLiteral("pmList"));
    pmList->addAction(aDelete);
    connect(htvArc, &QWidget::customContextMenuRequested, this, [this](const QPoint &At) {
        // A right click selects the node under it.
        if (QTreeWidgetItem *item = htvArc->itemAt(At)) {
            // htvArcClick works on the current item, so that is set first. The call is made by
            // hand because itemClicked is emitted for the left button only.
            htvArc->setCurrentItem(item);
            htvArcClick();
        }
        pmList->popup(htvArc->viewport()->mapToGlobal(At));
    });
    connect(htvArc, &QTreeWidget::itemClicked, this, [this] { htvArcClick(); });

    pmLooks = new QMenu(this);
    pmLooks->setObjectName(QStringLiteral("pmLooks"));
    auto *looks = new QActionGroup(pmLooks);
    struct Look
    {
        // A reference to the member pointer: the loop below creates each action and stores it in
        // N1, N3, N4 or N5 through it.
        QAction *&Item;
        const char *Name;
        const char *Caption;
        int Tag;
    };
    const Look items[] = {{N1, "N1", "Sort by date/time.", 40},
                          {N3, "N3", "Sort by date/report type.", 80},
                          {N4, "N4", "Sort by report type/date.", 60},
                          {N5, "N5", "Sort by website pages.", 90}};
    for (const Look &l : items) {
        l.Item = pmLooks->addAction(QString::fromLatin1(l.Caption));
        l.Item->setObjectName(QString::fromLatin1(l.Name));
        l.Item->setCheckable(true);
        l.Item->setProperty("Tag", l.Tag);
        looks->addAction(l.Item);
        // The handler outlives the local table, so it captures copies of the pointer and the tag
        // instead of the table entry.
        QAction *item = l.Item;
        const int tag = l.Tag;
        connect(item, &QAction::triggered, this, [this, item, tag] { ActionExecute(item, tag); });
    }
    N1->setChecked(true);
    // Stays out of the menu until SetShowProfileFilter(false) makes it visible.
    N5->setVisible(false);

    ToolButton2 = new QToolButton(ToolBar);
    ToolButton2->setObjectName(QStringLiteral("ToolButton2"));
    ToolButton2->setText(QStringLiteral("&Arrange by"));
    ToolButton2->setToolTip(QStringLiteral("Arrange by"));
    ToolButton2->setProperty("Tag", 40);
    ToolButton2->setMenu(pmLooks);
    ToolButton2->setPopupMode(QToolButton::MenuButtonPopup);
    // No menu entry stands behind a click on the button itself, so the sender is null and
    // ActionExecute marks N1 instead.
    connect(ToolButton2, &QToolButton::clicked, this, [this] { ActionExecute(nullptr, 40); });
    pmFilter = new QMenu(this);
    pmFilter->setObjectName(QStringLiteral("pmFilter"));
    ToolButton3 = new QToolButton(ToolBar);
    ToolButton3->setObjectName(QStringLiteral("ToolButton3"));
    ToolButton3->setText(QStringLiteral("&Profile filter"));
    ToolButton3->setToolTip(QStringLiteral("Profiles filter.\r\nHelps you to view reports created in different profiles."));
    ToolButton3->setMenu(pmFilter);
    ToolButton3->setPopupMode(QToolButton::MenuButtonPopup);
    // The first entry is the one for all profiles, as LoadArchive adds it before the others. Until
    // an archive load has been tried the menu is empty and a click does nothing.
    connect(ToolButton3, &QToolButton::clicked, this, [this] {
        if (!pmFilter->isEmpty())
            pmFilter->actions().first()->trigger();
    });
    ToolButton1 = new QToolButton(ToolBar);
    ToolButton1->setObjectName(QStringLiteral("ToolButton1"));
    ToolButton1->setDefaultAction(aDelete);
    ToolBar->addWidget(ToolButton2);
    ToolBar->addWidget(ToolButton3);
    ToolBar->addWidget(ToolButton1);

    Fwb = new TWebBox(splitter);
    Fwb->setObjectName(QStringLiteral("Fwb"));
    splitter->setStretchFactor(1, 1);
}

// The widgets, menus and actions hang below this frame as Qt children and are deleted with it.
TArchiveBox::~TArchiveBox() = default;

void TArchiveBox::SetProfile(const QString &Value)
{
    m_profile = Value;
    // The filter menu may not be filled yet, so finding the entry for this profile is left to
    // RebuildTree.
    m_filterSyncPending = true;
}

void TArchiveBox::SetActiveReport(const QString &Path)
{
    m_activeReport = Path;
    // The nodes have to exist before SelectReport can look for the one that belongs to the path.
    RebuildTree();
    if (GetIsReportsExist() && !m_activeReport.isEmpty())
        SelectReport(m_activeReport);
}

bool TArchiveBox::GetIsReportsExist() const
{
    return m_manager.ReportItems()->Count() > 0;
}

void TArchiveBox::SetShowProfileFilter(bool Value)
{
    ToolButton3->setVisible(Value);
    N5->setVisible(!Value);
}

void TArchiveBox::SetMinHelpContext(int Value)
{
    m_minHelpContext = Value;
    zb::searchui::AddHelpContext(LeftPanel, Value);
    Fwb->SetMinHelpContext(Value);
}

TReportItem *TArchiveBox::ReportOf(const QTreeWidgetItem *Node) const
{
    // A group node has nothing stored under this role; the empty variant converts to 0, which
    // comes back as a null pointer. Callers use that to tell groups from reports.
    return Node ? reinterpret_cast<TReportItem *>(Node->data(0, kReportRole).value<quintptr>()) : nullptr;
}

int TArchiveBox::HourImage(double DateTime)
{
    int hour = 0, minute = 0, second = 0, msec = 0;
    zb::platform::decodeTime(DateTime, hour, minute, second, msec);
    // 15:40 gives 15 % 12 = 3, the three o'clock face. A remainder of 0 has to become 12 because
    // index 0 is the day picture.
    return hour % 12 == 0 ? 12 : hour % 12;
}

// Replaces the report list and refills the filter menu. Nodes built earlier still hold pointers to
// the previous items, so a direct call must be followed by RebuildTree before the tree is used
// again.
bool TArchiveBox::LoadArchive()
{
    TReportItems *reports = m_manager.ReportItems();
    if (reports->Count() > 0)
        reports->Clear();
    m_manager.SetRoot(m_root);
    m_manager.SetRepStream(m_stream);
    const bool loaded = m_manager.LoadFromDocFile(m_arcFileName);
    if (!loaded)
        reports->Clear();
    m_manager.SetRoot(m_root);

    pmFilter->clear();
    // Clearing the menu deletes the actions it owns, so the pointer to the chosen one is dropped
    // with them.
    m_filterItem = nullptr;
    auto *group = new QActionGroup(pmFilter);
    const auto addItem = [&](const QString &Caption, int Tag) {
        QAction *item = pmFilter->addAction(Caption);
        item->setCheckable(true);
        item->setProperty("Tag", Tag);
        group->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] { cbProfFilterChange(item); });
        return item;
    };
    // The tag 1 sets this entry apart from the profile entries, which get 0; m_all is derived from
    // it.
    QAction *all = addItem(STR_ALL_PROF, 1);
    pmFilter->setDefaultAction(all);
    m_manager.GetProfList();
    QStringList profiles = m_manager.ProfList();
    profiles.sort(Qt::CaseInsensitive);
    for (const QString &profile : profiles) {
        QAction *item = addItem(profile, 0);
        if (profile == m_profile) {
            item->setChecked(true);
            m_filterItem = item;
        }
    }
    m_loaded = loaded;
    return loaded;
}

// Returns whether there are reports to show. With none, the tree is emptied and the tools are
// switched off, and the grouping stays as it was set.
bool TArchiveBox::RebuildTree()
{
    // After a failed load m_loaded remains false, so the next rebuild tries the file again.
    if (!m_loaded)
        LoadArchive();
    // Brings the menu in line with a profile given through SetProfile. The request stays pending
    // over further rebuilds until the user picks an entry, which then takes precedence.
    if (m_filterSyncPending) {
        for (QAction *item : pmFilter->actions()) {
            if (item->text() == m_profile) {
                item->setChecked(true);
                m_filterItem = item;
                m_all = item->property("Tag").toInt() == 1;
                break;
            }
        }
    }
    if (!GetIsReportsExist()) {
        setToolsEnabled(false);
        htvArc->clear();
        return false;
    }
    buildTree(m_groopTipe);
    setToolsEnabled(true);
    return true;
}

void TArchiveBox::setToolsEnabled(bool On)
{
    ToolBar->setEnabled(On);
    for (QToolButton *button : {ToolButton1, ToolButton2, ToolButton3})
        button->setEnabled(On);
    // Only the visibility changes here. Whether the action is enabled depends on the selection and
    // is set by htvArcClick and buildTree.
    aDelete->setVisible(On);
}

bool TArchiveBox::shown(const TReportItem &Report) const
{
    // m_all is tested first because choosing the entry for all profiles also puts that entry's
    // caption into m_profile, where it must not be compared with the reports.
    return m_all || m_profile.isEmpty() || Report.ProfileDescription == m_profile;
}

// Appends a node under Parent, or at the top level when Parent is null, so siblings keep the order
// in which the reports are read. Without a Report it becomes a group node, for which ReportOf
// gives null.
QTreeWidgetItem *TArchiveBox::node(QTreeWidgetItem *Parent, const QString &Text, int Image, TReportItem *Report)
{
    auto *item = Parent ? new QTreeWidgetItem(Parent, {Text}) : new QTreeWidgetItem(htvArc, {Text});
    item->setData(0, kImageRole, Image);
    if (Image >= 0 && Image < int(m_images.size()))
        item->setIcon(0, m_images[size_t(Image)]);
    if (Report)
        item->setData(0, kReportRole, QVariant::fromValue(reinterpret_cast<quintptr>(Report)));
    return item;
}

// A group is found among all nodes: the last node of the whole tree, at any
// level and in tree order, whose text is the group's. The texts of one
// grouping's levels differ in kind (dates, times, titles, addresses), so a
// group never lands on a node of another level's kind.
QTreeWidgetItem *TArchiveBox::anyNode(const QString &Text) const
{
    QTreeWidgetItem *found = nullptr;
    for (QTreeWidgetItemIterator it(htvArc); *it; ++it)
        if ((*it)->text(0) == Text)
            found = *it;
    return found;
}

// Looks at direct children only, unlike anyNode: a type node under one day must not be taken for
// the same type under another day. The search runs backwards, so the last match is returned.
QTreeWidgetItem *TArchiveBox::childOf(QTreeWidgetItem *Parent, const QString &Text)
{
    for (int i = Parent->childCount() - 1; i >= 0; --i) {
        if (Parent->child(i)->text(0) == Text)
            return Parent->child(i);
    }
    return nullptr;
}

// Builds the whole tree anew from the archive list, skipping reports the profile filter rejects.
// The old nodes and the current selection are lost.
void TArchiveBox::buildTree(TGroopTipe Grouping)
{
    // A value outside the four known groupings falls back to date and type, and the corrected
    // value is stored in m_groopTipe at the end.
    if (Grouping != gtDateTime && Grouping != gtDateTipe && Grouping != gtTipe && Grouping != gtWebSitePages)
        Grouping = gtDateTipe;
    htvArc->setUpdatesEnabled(false);
    htvArc->clear();
    QTreeWidgetItem *day = nullptr;
    QTreeWidgetItem *time = nullptr;
    int lastDay = 0;
    double lastTime = 0;
    const TReportItems *reports = m_manager.ReportItems();
    for (int i = 0; i < reports->Count(); ++i) {
        TReportItem *report = reports->GetItem(i);
        if (!shown(*report))
            continue;
        const double when = report->ReportDate;
        const QString longDate = formatDateTime(QStringLiteral("dddddd"), when);
        const QString timeText = formatDateTime(QStringLiteral("t"), when);
        const auto group = [&](const QString &Text, int Image) {
            QTreeWidgetItem *found = anyNode(Text);
            return found ? found : node(nullptr, Text, Image);
        };
        const auto under = [&](QTreeWidgetItem *Parent, const QString &Text, int Image) {
            QTreeWidgetItem *found = childOf(Parent, Text);
            return found ? found : node(Parent, Text, Image);
        };
        switch (Grouping) {
        case gtDateTime:
            // Counts on the list running in ascending date order, since only a later day or time
            // opens a node. For 45000.25, 45000.50 and 45001.25 the first opens a day and a time,
            // the second only a time, the third both again. Reports with an equal date-time share
            // one time node.
            if (!day || dayOf(when) > lastDay) {
                day = node(nullptr, longDate, kImageDay);
                lastDay = dayOf(when);
            }
            if (!time || when > lastTime) {
                time = node(day, timeText, HourImage(when));
                lastTime = when;
            }
            node(time, reportLabel(report->ReportTitle, *report), kImageReport, report);
            break;
        case gtDateTipe:
            // The levels are day, report title, then the report itself labelled with its time. Two
            // reports with the same title on one day share the title node but each get a leaf of
            // their own.
            node(under(group(longDate, kImageDay), report->ReportTitle, kImageReport), reportLabel(timeText, *report),
                 HourImage(when), report);
            break;
        case gtTipe:
            // The same three levels with the title on top and the days below it; the page grouping
            // that follows differs only in using the page address as the top level.
            node(under(group(report->ReportTitle, kImageReport), longDate, kImageDay), reportLabel(timeText, *report),
                 HourImage(when), report);
            break;
        case gtWebSitePages:
            node(under(group(report->PageUrl, kImageReport), longDate, kImageDay), reportLabel(timeText, *report),
                 HourImage(when), report);
            break;
        }
    }
    for (int i = 0; i < htvArc->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = htvArc->topLevelItem(i);
        QFont font = top->font(0);
        font.setBold(true);
        top->setFont(0, font);
    }
    // Expanding affects only nodes that exist, so it comes after the loop that adds them.
    htvArc->expandAll();
    htvArc->setUpdatesEnabled(true);
    // Clearing the tree removed the current node, so there is nothing to delete until the next
    // click.
    aDelete->setEnabled(false);
    m_groopTipe = Grouping;
    QAction *look = Grouping == gtDateTime ? N1 : Grouping == gtDateTipe ? N3 : Grouping == gtTipe ? N4 : N5;
    // setChecked does not emit triggered, so marking the entry here does not run ActionExecute and
    // start another rebuild.
    look->setChecked(true);
}

// Common target of the toolbar and menu commands, told apart by Tag. Deleting returns at once, as
// DeleteSelected updates the tree itself; the grouping tags store the new grouping and then
// rebuild.
void TArchiveBox::ActionExecute(QAction *Sender, int Tag)
{
    switch (Tag) {
    case 20:
        DeleteSelected();
        return;
    case 40:
        m_groopTipe = gtDateTime;
        break;
    case 60:
        m_groopTipe = gtTipe;
        break;
    case 80:
        m_groopTipe = gtDateTipe;
        break;
    case 90:
        m_groopTipe = gtWebSitePages;
        break;
    default:
        return;
    }
    // Without reports RebuildTree returns before buildTree marks the menu entry, so the mark is
    // set after it as well.
    RebuildTree();
    (Sender ? Sender : N1)->setChecked(true);
}

void TArchiveBox::cbProfFilterChange(QAction *Item)
{
    m_filterItem = Item;
    m_profile = Item->text();
    Item->setChecked(true);
    m_all = Item->property("Tag").toInt() == 1;
    // The user's choice replaces a profile still waiting from SetProfile. The filter fields must
    // be final before the rebuild, because shown reads them for each report.
    m_filterSyncPending = false;
    RebuildTree();
}

void TArchiveBox::htvArcClick()
{
    // Group nodes can be deleted too, so this does not depend on the node being a report. The page
    // view changes only for a report node; a click on a group leaves the last page in place.
    aDelete->setEnabled(true);
    if (const TReportItem *report = ReportOf(htvArc->currentItem())) {
        m_activeReport = m_manager.ReportPath(report->ReportFileName);
        Fwb->ShowPage(m_activeReport);
    }
}

// Gathers the reports below a node and then the node's own, so one call serves a single leaf as
// well as a whole day or type.
void TArchiveBox::collectReports(QTreeWidgetItem *Node, std::vector<TReportItem *> &Reports) const
{
    for (int i = 0; i < Node->childCount(); ++i)
        collectReports(Node->child(i), Reports);
    if (TReportItem *report = ReportOf(Node))
        Reports.push_back(report);
}

void TArchiveBox::DeleteSelected()
{
    QTreeWidgetItem *selected = htvArc->currentItem();
    if (!selected)
        return;
    if (zb::platform::MessageDlgCaptioned(QStringLiteral("request:"), QStringLiteral("Delete the report(s) ?"),
                                          zb::platform::TMsgDlgType::mtConfirmation,
                                          zb::platform::mbYes | zb::platform::mbNo, 0, this)
        != zb::platform::mrYes)
        return;
    // The item pointers are stored in the nodes, so they have to be collected before the nodes are
    // deleted. Deleting a node also deletes its children.
    std::vector<TReportItem *> doomed;
    collectReports(selected, doomed);
    // The nodes go first: none may point at a freed item.
    delete selected;
    // The index is asked for right before each deletion instead of being gathered beforehand,
    // since removing one report can shift the positions of those after it.
    for (TReportItem *report : doomed)
        m_manager.DeleteReport(report->Index());
    try {
        m_manager.SaveToDocFile(m_arcFileName);
    } catch (const EDocFileError &e) {
        // The error is reported and nothing is rolled back: the nodes and the reports have already
        // been removed when the save is tried.
        zb::platform::MessageDlg(QString::fromUtf8(e.what()), zb::platform::TMsgDlgType::mtError, zb::platform::mbOK,
                                 this);
    }
    if (!GetIsReportsExist())
        setToolsEnabled(false);
}

// Shows the page at Path and selects its node if there is one. An empty path shows the default
// page, provided that file exists, and makes it the active report.
void TArchiveBox::SelectReport(const QString &Path)
{
    const auto showDefault = [this] {
        if (QFileInfo::exists(m_defaultRepPage)) {
            m_activeReport = m_defaultRepPage;
            Fwb->ShowPage(m_defaultRepPage);
        }
    };
    // A path to a file that does not exist brings up the default page but leaves m_activeReport
    // and the selection untouched.
    if (!Path.isEmpty() && !QFileInfo::exists(Path)) {
        Fwb->ShowPage(m_defaultRepPage);
        return;
    }
    if (Path.isEmpty()) {
        showDefault();
        return;
    }
    // The report whose file is Path; a file the archive does not list is
    // shown without selecting a node.
    const QString wanted = QFileInfo(Path).absoluteFilePath();
    const TReportItem *target = nullptr;
    const TReportItems *reports = m_manager.ReportItems();
    // Stops at the first match. Both sides are compared as absolute paths, so a relative and a
    // full spelling of one file are equal.
    for (int i = 0; i < reports->Count() && !target; ++i) {
        const TReportItem *report = reports->GetItem(i);
        if (!report->ReportFileName.isEmpty()
            && QFileInfo(m_manager.ReportPath(report->ReportFileName)).absoluteFilePath() == wanted)
            target = report;
    }
    m_activeReport = Path;
    // Nodes are matched by item address, not by label, as labels can repeat. A report hidden by
    // the profile filter has no node; its page is still shown below and the selection stays as it
    // is.
    if (target) {
        for (QTreeWidgetItemIterator it(htvArc); *it; ++it) {
            if (ReportOf(*it) == target) {
                htvArc->scrollToItem(*it);
                // This emits no itemClicked, so htvArcClick does not run and the page is loaded
                // once, by the call at the end.
                htvArc->setCurrentItem(*it);
                break;
            }
        }
    }
    Fwb->ShowPage(m_activeReport);
}

void TArchiveBox::SelectLastReport()
{
    const TReportItems *reports = m_manager.ReportItems();
    // Keeps the code below from asking for the item at index -1; the empty path leads to the
    // default page.
    if (reports->Count() == 0) {
        SelectReport(QString());
        return;
    }
    // Without a profile (or with "<all>") the last report is the one to show.
    if (m_all || m_profile.isEmpty()) {
        SelectReport(m_manager.ReportPath(reports->GetItem(reports->Count() - 1)->ReportFileName));
        return;
    }
    // Runs from the end, so the first hit is the profile's last report in list order. If the
    // profile has none, the empty path after the loop leads to the default page.
    for (int i = reports->Count() - 1; i >= 0; --i) {
        const TReportItem *report = reports->GetItem(i);
        if (report->ProfileDescription.compare(m_profile, Qt::CaseInsensitive) == 0) {
            SelectReport(m_manager.ReportPath(report->ReportFileName));
            return;
        }
    }
    SelectReport(QString());
}

// The " SEs && Rules " tab: the engine trees, the rules panel, the page list
// and the site scan.
#include "tools/submission/ui/Submit.h"

#include "tools/submission/engine/WindowText.h"
#include "tools/submission/ui/SubmitBox.h"
#include "tools/searchengine/ui/Led.h"
#include "tools/searchengine/ui/SwitchSpeedBtn.h"
#include "tools/searchengine/ui/imGauge.h"

#include "platform/registry/Registry.h"
#include "platform/text/StringList.h"
#include "platform/ui/Dialogs.h"
#include "components/controls/Boxes.h"

#include <QtGui/QDesktopServices>
#include <QtGui/QFontMetrics>
#include <QtGui/QActionGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>


using zb::platform::MessageDlg;
using zb::platform::TMsgDlgType;

namespace {

// Shown in place of the rule edits for an engine of kind Fed; buildRulesTab puts it on the second
// page of RulesPanel.
const QString kFedNote = QStringLiteral(
    "This search engine is being fed by the major search engine at the top of the group. Settings for this search "
    "engine are the same as for the major Search Engine.");
const QString kMainPageOnlyNote = QStringLiteral(
    "Most search engines want the main page of a site only: they find the other pages by following its links. "
    "Submitting more pages than they ask for can get a site banned.");
const QString kScanQuestion =
    QStringLiteral("Attention! Current pages will be removed. Are you sure you want to continue?");
// Indexed by scan type minus one: type 1 is the first caption and type 4 is "All pages". The depth
// menu and the tool tip of ScanButton both read it, so the order must match the numbers
// SetScanType stores.
const QString kScanCaptions[4] = {QStringLiteral("1st level of links"), QStringLiteral("2 levels of links"),
                                  QStringLiteral("3 levels of links"), QStringLiteral("All pages")};

// The parent widget owns the button, so callers may drop the pointer; the object name is how style
// sheets or findChild can reach it.
QToolButton *button(QWidget *Parent, const char *Name, const QString &Text)
{
    auto *b = new QToolButton(Parent);
    b->setObjectName(QLatin1String(Name));
    b->setText(Text);
    return b;
}

} // namespace

// Creates the widgets that the other methods of this tab use without a null check, so it has to
// run before BuildEngineTrees or LoadPageList. The returned box has no parent yet, and the caller
// must place it in one. Handlers are connected after the widgets' starting values are set, so
// building the tab writes no rules.
QWidget *TSubmit::buildRulesTab()
{
    auto *box = new TControlScrollBox;
    QWidget *tab = box->Content();
    auto *layout = new QHBoxLayout(tab);
    auto *split = new QSplitter(tab);
    split->setChildrenCollapsible(false);
    layout->addWidget(split);

    auto *left = new QGroupBox(QStringLiteral(" Available search engines "), split);
    auto *leftLayout = new QVBoxLayout(left);
    EngineElTree = new QTreeWidget(left);
    EngineElTree->setObjectName(QStringLiteral("EngineElTree"));
    EngineElTree->setHeaderLabels({QStringLiteral("Search Engine"), QStringLiteral("Limitations")});
    // The names whole; the limitations beside them on as many lines as
    // they need.
    fitColumns(EngineElTree, {QHeaderView::ResizeToContents, QHeaderView::Stretch});
    leftLayout->addWidget(EngineElTree, 1);
    auto *counters = new QGridLayout;
    SelEngines = new QLabel(QStringLiteral("0"), left);
    SelEngines->setObjectName(QStringLiteral("SelEngines"));
    SelTotal = new QLabel(QStringLiteral("0"), left);
    SelTotal->setObjectName(QStringLiteral("SelTotal"));
    counters->addWidget(new QLabel(QStringLiteral("Selected for submissions"), left), 0, 0);
    counters->addWidget(SelEngines, 0, 1);
    counters->addWidget(new QLabel(QStringLiteral("Selected total"), left), 1, 0);
    counters->addWidget(SelTotal, 1, 1);
    SpeedButton2 = button(left, "SpeedButton2", QStringLiteral("Select All"));
    SpeedButton3 = button(left, "SpeedButton3", QStringLiteral("Clear selection"));
    counters->addWidget(SpeedButton2, 0, 2);
    counters->addWidget(SpeedButton3, 1, 2);
    leftLayout->addLayout(counters);
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { CheckAllEngines(true); });
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { CheckAllEngines(false); });
    connect(EngineElTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *Item, int Column) {
        // itemChanged also fires for changes made by code, which FFilling masks. Rows with a
        // parent are fed engines, which have no check box of their own and go with their major
        // engine.
        if (Column != 0 || FFilling || Item->parent())
            return;
        SetEngineChecked(Item->text(0), Item->checkState(0) == Qt::Checked);
    });
    connect(EngineElTree, &QTreeWidget::currentItemChanged, this, [this] { EngineElTreeItemFocused(); });
    auto *right = new QWidget(split);
    auto *rightLayout = new QVBoxLayout(right);
    lbSEname = new QLabel(right);
    lbSEname->setObjectName(QStringLiteral("lbSEname"));
    QFont big = lbSEname->font();
    big.setBold(true);
    lbSEname->setFont(big);
    lbSEname->setTextFormat(Qt::PlainText);
    lbSEname->setCursor(Qt::PointingHandCursor);
    lbSEname->setToolTip(QStringLiteral("Open the search engine's site"));
    // A QLabel has no clicked signal, so its mouse events have to come through the event filter of
    // this object.
    lbSEname->installEventFilter(this);
    rightLayout->addWidget(lbSEname);
    RulesPanel = new QStackedWidget(right);
    Panel6 = new QWidget(RulesPanel);
    Panel6->setObjectName(QStringLiteral("Panel6"));
    auto *rules = new QGridLayout(Panel6);
    CheckBox3 = new QCheckBox(QStringLiteral("Submit the main page only"), Panel6);
    CheckBox3->setObjectName(QStringLiteral("CheckBox3"));
    cbCanResubmit = new QCheckBox(QStringLiteral("Resubmit in"), Panel6);
    cbCanResubmit->setObjectName(QStringLiteral("cbCanResubmit"));
    // Spin edits of three digits; the resubmission days show nothing for an
    // engine whose recommendation is "no resubmission" (its -1).
    CurrencyEdit1 = new QSpinBox(Panel6);
    CurrencyEdit1->setObjectName(QStringLiteral("CurrencyEdit1"));
    CurrencyEdit1->setRange(0, 999);
    CurrencyEdit2 = new QSpinBox(Panel6);
    CurrencyEdit2->setObjectName(QStringLiteral("CurrencyEdit2"));
    // The range starts at -1 so that "no resubmission" has a value of its own, apart from a period
    // of 0.
    CurrencyEdit2->setRange(-1, 999);
    // Qt shows this text at the minimum, here -1. It must be a blank and not an empty string,
    // because an empty string turns the feature off and the edit would show -1.
    CurrencyEdit2->setSpecialValueText(QStringLiteral(" "));
    for (QSpinBox *e : {CurrencyEdit1, CurrencyEdit2})
        e->setFixedWidth(64);
    Led13 = new TLed(Panel6);
    Led13->setObjectName(QStringLiteral("Led13"));
    Led13->setToolTip(QStringLiteral("Maximum pages per day that can be safely submitted (recommended)"));
    Led1 = new TLed(Panel6);
    Led1->setObjectName(QStringLiteral("Led1"));
    Led1->setToolTip(QStringLiteral("Recommended time in days for safely resubmission"));
    for (TLed *led : {Led13, Led1}) {
        led->SetDigitNum(3);
        led->setFixedSize(40, 22);
    }
    rules->addWidget(new QLabel(QStringLiteral("Pages per day"), Panel6), 0, 0);
    rules->addWidget(CurrencyEdit1, 0, 1);
    rules->addWidget(Led13, 0, 2);
    rules->addWidget(cbCanResubmit, 1, 0);
    rules->addWidget(CurrencyEdit2, 1, 1);
    rules->addWidget(Led1, 1, 2);
    rules->addWidget(new QLabel(QStringLiteral("days"), Panel6), 1, 3);
    rules->addWidget(CheckBox3, 2, 0, 1, 4);

    PagesBox = new QGroupBox(QStringLiteral(" Pages for submission "), Panel6);
    auto *pages = new QGridLayout(PagesBox);
    lbUrl = new QLabel(PagesBox);
    lbUrl->setObjectName(QStringLiteral("lbUrl"));
    ComboEdit2 = new QLineEdit(PagesBox);
    ComboEdit2->setObjectName(QStringLiteral("ComboEdit2"));
    ComboEdit2->setToolTip(QStringLiteral("Add new page"));
    AddPageButton = button(PagesBox, "AddPageButton", QStringLiteral("Add"));
    pages->addWidget(lbUrl, 0, 0);
    pages->addWidget(ComboEdit2, 0, 1, 1, 3);
    pages->addWidget(AddPageButton, 0, 4);
    ListView1 = new QTreeWidget(PagesBox);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setHeaderLabels({QStringLiteral("Pages")});
    ListView1->setRootIsDecorated(false);
    // A long page path runs onto more lines.
    fitColumns(ListView1, {QHeaderView::Stretch});
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    pages->addWidget(ListView1, 1, 0, 1, 5);
    SpeedButton7 = button(PagesBox, "SpeedButton7", QStringLiteral("Select all"));
    SpeedButton6 = button(PagesBox, "SpeedButton6", QStringLiteral("Clear"));
    SpeedButton5 = button(PagesBox, "SpeedButton5", QStringLiteral("Delete"));
    ScanButton = button(PagesBox, "ScanButton", QStringLiteral("Scan"));
    auto *depth = new QMenu(ScanButton);
    auto *group = new QActionGroup(depth);
    // The loop index is zero-based while scan types run from 1 to 4: i = 2 gives the action N33,
    // the caption "3 levels of links" and SetScanType(3). The action group is exclusive, so
    // checking one depth unchecks the others.
    for (int i = 0; i < 4; ++i) {
        ScanTypeItem[i] = depth->addAction(kScanCaptions[i]);
        ScanTypeItem[i]->setObjectName(QStringLiteral("N3%1").arg(i + 1));
        ScanTypeItem[i]->setCheckable(true);
        group->addAction(ScanTypeItem[i]);
        // triggered comes from the user's choice and not from setChecked, so SetScanType can check
        // the item itself without being called again.
        connect(ScanTypeItem[i], &QAction::triggered, this, [this, i] { SetScanType(i + 1); });
    }
    ScanButton->setMenu(depth);
    // Only the arrow opens the depth menu; a click on the button proper still emits clicked and
    // starts or stops a scan.
    ScanButton->setPopupMode(QToolButton::MenuButtonPopup);
    pages->addWidget(SpeedButton7, 2, 0);
    pages->addWidget(SpeedButton6, 2, 1);
    pages->addWidget(SpeedButton5, 2, 2);
    pages->addWidget(ScanButton, 2, 4);
    rules->addWidget(PagesBox, 3, 0, 1, 4);
    // Shown instead of the pages when the main page alone goes.
    Label6 = new QLabel(kMainPageOnlyNote, Panel6);
    Label6->setObjectName(QStringLiteral("Label6"));
    Label6->setWordWrap(true);
    Label6->setAlignment(Qt::AlignCenter);
    Label6->setTextFormat(Qt::PlainText);
    rules->addWidget(Label6, 4, 0, 1, 4);
    rules->setRowStretch(3, 1);
    rules->setRowStretch(4, 1);
    Panel6->installEventFilter(this);
    // The order of insertion matters: showRulesFor picks the page by index, 0 for the rules and 1
    // for the fed note added below.
    RulesPanel->addWidget(Panel6);
    auto *note = new QLabel(kFedNote, RulesPanel);
    note->setObjectName(QStringLiteral("FedNote"));
    note->setWordWrap(true);
    RulesPanel->addWidget(note);
    rightLayout->addWidget(RulesPanel, 1);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    split->setSizes({360, 480});

    connect(CheckBox3, &QCheckBox::toggled, this, [this](bool On) {
        // showRulesFor sets this box while it loads an engine, and toggled fires then too. Without
        // the FFilling test, merely looking at an engine would write its rule back.
        if (FFilling || FCurrentEngine.isEmpty())
            return;
        FRules->WriteRule(FCurrentEngine, kRuleOnlyMain, On);
        RefreshEngineRow(FCurrentEngine);
        UpdateActions();
    });
    connect(cbCanResubmit, &QCheckBox::toggled, this, [this](bool On) {
        if (FFilling || FCurrentEngine.isEmpty())
            return;
        FRules->WriteRule(FCurrentEngine, kRuleCanResubmit, On);
        RefreshEngineRow(FCurrentEngine);
        UpdateActions();
    });
    // Every change writes at once; leaving an edit with a new value asks
    // (queued, as the window's rule-change message) when it breaks the
    // recommendation.
    connect(CurrencyEdit1, &QSpinBox::valueChanged, this, [this](int Value) {
        if (FFilling)
            return;
        // With Qt's default keyboard tracking this runs at each keystroke: typing 120 over the old
        // number stores 1, 12 and then 120. The flag tells the editingFinished handler that the
        // change came from the user.
        FValueTyped[0] = true;
        if (!FCurrentEngine.isEmpty())
            FRules->SetMaxVal(FCurrentEngine, Value);
    });
    connect(CurrencyEdit2, &QSpinBox::valueChanged, this, [this](int Value) {
        if (FFilling)
            return;
        FValueTyped[1] = true;
        // An emptied resubmission edit is a period of 0.
        if (!FCurrentEngine.isEmpty())
            FRules->SetResubmitVal(FCurrentEngine, qMax(0, Value));
    });
    // Leaving an edit the user did not change changes nothing (an empty
    // resubmission edit is no period of 0). The change is taken when the
    // edit is left: the question comes later (queued) and concerns that
    // engine and value, whatever is shown then.
    for (const TRuleValue kind : {TRuleValue::PagesPerDay, TRuleValue::ResubmitDays}) {
        QSpinBox *edit = kind == TRuleValue::PagesPerDay ? CurrencyEdit1 : CurrencyEdit2;
        // editingFinished comes on Enter as well as on loss of focus. If the engine was shown with
        // 50 and 80 was typed, value is 80 and old is 50, and one question is queued. For an
        // untouched blank edit value is 0 and old is -1, which differ, so only FValueTyped keeps
        // it quiet.
        connect(edit, &QSpinBox::editingFinished, this, [this, kind, edit] {
            const int k = kind == TRuleValue::PagesPerDay ? 0 : 1;
            const int old = k == 0 ? FEnterMax : FEnterResubmit;
            const int value = qMax(0, edit->value());
            if (!FValueTyped[k] || FCurrentEngine.isEmpty() || value == old)
                return;
            // Cleared before queuing, so that Enter followed by leaving the edit does not queue
            // the same question twice.
            FValueTyped[k] = false;
            // A copy, captured by value below: FCurrentEngine may name another engine by the time
            // the queued call runs.
            const QString engine = FCurrentEngine;
            QMetaObject::invokeMethod(
                this, [this, kind, engine, value, old] { ValueEdited(kind, engine, value, old); }, Qt::QueuedConnection);
        });
    }
    // Runs for a user's click and for each check state set by code. The loops that set many checks
    // rely on this to have every changed page stored.
    connect(ListView1, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *Item, int) {
        ListView1ItemChecked(ListView1->indexOfTopLevelItem(Item), Item->checkState(0) == Qt::Checked);
    });
    connect(ListView1, &QTreeWidget::itemSelectionChanged, this, [this] {
        // Clearing the list or deleting rows changes the selection many times over; while the flag
        // is up those steps are skipped.
        if (FPageChecksSuppressed)
            return;
        SpeedButton5->setEnabled(!ListView1->selectedItems().isEmpty());
        acDeletePages->setEnabled(SpeedButton5->isEnabled());
    });
    connect(SpeedButton7, &QToolButton::clicked, this, [this] { SpeedButton7Click(); });
    connect(SpeedButton6, &QToolButton::clicked, this, [this] { acClearCheckedPagesExecute(); });
    connect(SpeedButton5, &QToolButton::clicked, this, [this] { SpeedButton5Click(); });
    connect(ScanButton, &QToolButton::clicked, this, [this] { ScanButtonClick(); });
    connect(AddPageButton, &QToolButton::clicked, this, [this] { AddTypedPage(); });
    // The page list's pop-up menu, shared by the Submission tab's page pane.
    acSelectAllPages = new QAction(QStringLiteral("Select All"), this);
    acSelectAllPages->setObjectName(QStringLiteral("SelectAll1"));
    acSelectAllPages->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    acScanSite = new QAction(QStringLiteral("Scan site"), this);
    acScanSite->setObjectName(QStringLiteral("Scansite1"));
    acDeletePages = new QAction(QStringLiteral("Delete"), this);
    acDeletePages->setObjectName(QStringLiteral("Delete1"));
    acDeletePages->setShortcut(QKeySequence(Qt::Key_Delete));
    for (QAction *a : {acSelectAllPages, acScanSite, acDeletePages}) {
        // The shortcuts act only while the list or a child of it has the focus, so Ctrl+A and
        // Delete keep their usual meaning in the page edit beside it.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        ListView1->addAction(a);
    }
    ListView1->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(acSelectAllPages, &QAction::triggered, this, [this] { SpeedButton7Click(); });
    connect(acScanSite, &QAction::triggered, this, [this] { ScanButtonClick(); });
    connect(acDeletePages, &QAction::triggered, this, [this] { SpeedButton5Click(); });
    connect(ComboEdit2, &QLineEdit::returnPressed, this, [this] { AddTypedPage(); });
    return box;
}

// ---- engine trees ---------------------------------------------------------------

void TSubmit::BuildEngineTrees()
{
    // Fills both trees in two passes: first the engines without a group, as top-level rows, then
    // the grouped ones under the row named by their group. The second pass looks its parents up by
    // name, so the passes cannot be merged unless each major engine precedes its group. FFilling
    // keeps the check states set here from reaching SetEngineChecked.
    FFilling = true;
    EngineElTree->clear();
    ManualElTree->clear();
    const QStringList stored = zb::platform::fromCommaText(ReadPageSetup(QStringLiteral("CheckedEngine")));
    FChecked.clear();
    QTreeWidgetItem *focused = nullptr;
    for (int i = 0; i < FEngines.Count(); ++i) {
        if (!FEngines.EngineField(i, kSubGrName).toString().isEmpty())
            continue;
        const QString name = FEngines.Name(i);
        const QString limits = FEngines.EngineField(i, kSubDeskription).toString();
        if (EngineKind(FEngines, i) == TEngineKind::Manual) {
            auto *item = new QTreeWidgetItem(ManualElTree, {name, limits});
            // The index into FEngines travels with the row, since the position of a row says
            // nothing about it once the tree is sorted.
            item->setData(0, Qt::UserRole, i);
            continue;
        }
        auto *item = new QTreeWidgetItem(EngineElTree, {name, limits});
        item->setData(0, Qt::UserRole, i);
        // FChecked is rebuilt from the stored names that still match an automatic top-level
        // engine; a stored name without such a row is dropped from the set.
        const bool checked = stored.contains(name);
        item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
        if (checked) {
            FChecked.append(name);
            if (!focused)
                focused = item;
        }
    }
    for (int i = 0; i < FEngines.Count(); ++i) {
        const QString group = FEngines.EngineField(i, kSubGrName).toString();
        if (group.isEmpty())
            continue;
        const QString name = FEngines.Name(i);
        // This test and the one for the manual tree are not alternatives: a group name found in
        // both trees gets a child row in each.
        if (QTreeWidgetItem *major = EngineItem(group)) {
            auto *child = new QTreeWidgetItem(major, {name, FEngines.EngineField(i, kSubDeskription).toString()});
            child->setData(0, Qt::UserRole, i);
            major->setExpanded(false);
        }
        // findItems without the recursive flag looks at top-level rows only, so a fed engine
        // cannot be taken for the head of a group.
        const QList<QTreeWidgetItem *> manual = ManualElTree->findItems(group, Qt::MatchExactly);
        if (!manual.isEmpty()) {
            // Under a manual engine the second column shows when this site was last submitted, not
            // the limitations. It stays empty unless the record has both a good result and a date.
            const TStatistic record = FHistory.Read(name, SiteUrl);
            const QString date = record.Result && record.ADate > 0
                ? zb::platform::formatDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), record.ADate)
                : QString();
            auto *child = new QTreeWidgetItem(manual.first(), {name, date});
            child->setData(0, Qt::UserRole, i);
            manual.first()->setExpanded(true);
        }
    }
    // Sorting moves the items without recreating them, so the pointer in focused stays valid.
    EngineElTree->sortItems(0, Qt::AscendingOrder);
    FFilling = false;
    UpdateSelectionCounters();
    // Selecting a row runs showRulesFor, which leaves FFilling false, so this has to come after
    // the filling is over. The engine chosen is the first checked one in FEngines order, or else
    // the first row of the sorted tree.
    if (focused)
        EngineElTree->setCurrentItem(focused);
    else if (EngineElTree->topLevelItemCount() > 0)
        EngineElTree->setCurrentItem(EngineElTree->topLevelItem(0));
}

// Compares the whole name, each top-level row before its children, and returns the first match or
// nullptr. Callers that want major engines only must test parent() themselves, as SetEngineChecked
// does.
QTreeWidgetItem *TSubmit::EngineItem(const QString &Engine) const
{
    for (int i = 0; i < EngineElTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = EngineElTree->topLevelItem(i);
        if (item->text(0) == Engine)
            return item;
        for (int k = 0; k < item->childCount(); ++k)
            if (item->child(k)->text(0) == Engine)
                return item->child(k);
    }
    return nullptr;
}

// Making the row current fires currentItemChanged, so this also loads the engine's rules into the
// right-hand panel. An unknown name changes nothing.
void TSubmit::FocusEngine(const QString &Engine)
{
    if (QTreeWidgetItem *item = EngineItem(Engine)) {
        EngineElTree->setCurrentItem(item);
        EngineElTree->scrollToItem(item);
    }
}

// Keeps three things in step: the check box in the tree, the name in FChecked and the engine's row
// in AutoListView. Clicks in the tree and CheckAllEngines both come through here. Names that are
// unknown or belong to a child row are ignored.
void TSubmit::SetEngineChecked(const QString &Engine, bool Checked)
{
    QTreeWidgetItem *item = EngineItem(Engine);
    if (!item || item->parent())
        return;
    // The set already agrees, so at most the check box is brought back into line; the list and the
    // counters need no work.
    if (FChecked.contains(Engine) == Checked) {
        if ((item->checkState(0) == Qt::Checked) != Checked) {
            FFilling = true;
            item->setCheckState(0, Checked ? Qt::Checked : Qt::Unchecked);
            FFilling = false;
        }
        return;
    }
    FFilling = true;
    item->setCheckState(0, Checked ? Qt::Checked : Qt::Unchecked);
    FFilling = false;
    if (Checked)
        FChecked.append(Engine);
    else
        FChecked.removeAll(Engine);
    // In a bulk run the rows and counters are left to CheckAllEngines, which brings them up to
    // date once at the end instead of once per engine.
    if (FBulk)
        return;
    FocusEngine(Engine);
    QTreeWidgetItem *row = rowOf(Engine);
    // Deleting a QTreeWidgetItem also takes it out of its tree, so no separate removal is needed.
    if (row && !Checked) {
        delete row;
    } else if (!row && Checked) {
        // Only the name is filled in here; the other five columns start empty, and
        // RefreshEngineRow is called once the row is in the list.
        row = new QTreeWidgetItem(AutoListView, {Engine, QString(), QString(), QString(), QString(), QString()});
        row->setData(0, Qt::UserRole, FEngines.IndexOf(Engine));
        AutoListView->setCurrentItem(row);
        RefreshEngineRow(Engine);
    }
    UpdateSelectionCounters();
}

// Raises FBulk so that SetEngineChecked touches only the check boxes and FChecked, then recounts
// and rebuilds the submission list once. FBulk must be down again before anything else checks a
// single engine, or that engine would get no row.
void TSubmit::CheckAllEngines(bool Check)
{
    FBulk = true;
    for (int i = 0; i < EngineElTree->topLevelItemCount(); ++i)
        SetEngineChecked(EngineElTree->topLevelItem(i)->text(0), Check);
    FBulk = false;
    UpdateSelectionCounters();
    BuildSubmissionList();
}

void TSubmit::UpdateSelectionCounters()
{
    // The tree's order: the checked set follows the list's, which the
    // counters do not care about.
    const TSelectionCounters c = SelectionCounters(FEngines, FChecked);
    SelEngines->setText(QString::number(c.SelEngines));
    SelTotal->setText(QString::number(c.SelTotal));
}

void TSubmit::EngineElTreeItemFocused()
{
    QTreeWidgetItem *item = EngineElTree->currentItem();
    // Focusing the engine already shown must not reload it: that would reset FValueTyped and the
    // values remembered on entry while the user may be in the middle of an edit.
    if (!item || item->text(0) == FCurrentEngine)
        return;
    // Set before the rules are shown, because setPageChecks changes check boxes and
    // ListView1ItemChecked stores each change under FCurrentEngine. With the old name still here,
    // the new engine's checks would be written to the previous engine.
    FCurrentEngine = item->text(0);
    showRulesFor(FCurrentEngine);
}

// Loads one engine into the right-hand panel: name, page of the stack, rules, page checks, values
// and the two recommended figures. A failure to read the rules goes to the status line, and the
// panel still ends in a usable state.
void TSubmit::showRulesFor(const QString &Engine)
{
    const int index = FEngines.IndexOf(Engine);
    lbSEname->setText(Engine);
    const bool fed = index >= 0 && EngineKind(FEngines, index) == TEngineKind::Fed;
    RulesPanel->setCurrentIndex(fed ? 1 : 0);
    // Zeroed first, so both displays show 0 when the recommendations cannot be parsed. Element 0
    // is the pages per day and element 2 the resubmission days.
    TRegRules rec{};
    try {
        rec = FRules->ParseRegRules(Engine);
    } catch (const std::exception &e) {
        setStatus(1, QString::fromUtf8(e.what()));
    }
    FFilling = true;
    try {
        CheckBox3->setChecked(FRules->ReadRule(Engine, kRuleOnlyMain));
        cbCanResubmit->setChecked(FRules->ReadRule(Engine, kRuleCanResubmit));
        FFilling = false;
        setPageChecks(Engine);
        // The guard must be up again before the spin edits get their values, or valueChanged would
        // store them and mark them as typed by the user.
        FFilling = true;
        const int max = FRules->MaxVal(Engine);
        const int resubmit = FRules->ResubmitVal(Engine);
        CurrencyEdit1->setValue(max);
        // Showing an engine's rules never changes them: only what the user
        // types is written.
        CurrencyEdit2->setValue(resubmit < 0 ? -1 : resubmit);
        // A fresh start for the edits: nothing typed yet, and the values below are what the
        // editingFinished handler later compares with. FEnterResubmit keeps the stored number, a
        // negative one included.
        FValueTyped[0] = FValueTyped[1] = false;
        FEnterMax = max;
        FEnterResubmit = resubmit;
    } catch (const std::exception &e) {
        setStatus(1, QString::fromUtf8(e.what()));
    }
    // Outside the try block on purpose: after an exception the guard would otherwise stay up and
    // the tab would ignore the user's changes.
    FFilling = false;
    Led13->SetValue(rec[0]);
    Led1->SetValue(rec[2]);
    UpdateActions();
}

void TSubmit::lbSEnameClick()
{
    const int index = FEngines.IndexOf(FCurrentEngine);
    const QString url = FEngines.EngineField(index, kSubMainURL).toString();
    // Only a full address with a scheme is opened; an engine without one makes the click do
    // nothing.
    if (!url.contains(QLatin1String("://")))
        return;
    openAddress(QUrl(url));
}

// OpenUrl, when set, takes the place of the desktop's browser, and its outcome is not checked.
// Only a refusal by QDesktopServices is reported to the user.
void TSubmit::openAddress(const QUrl &Url)
{
    if (OpenUrl)
        OpenUrl(Url);
    else if (!QDesktopServices::openUrl(Url))
        TalkToHost(QStringLiteral("No web browser answered: cannot open %1").arg(Url.toString()), 1);
}

void TSubmit::scaleLabel6()
{
    // Grows or shrinks a point at a time to fill three to four fifths of
    // the space the pages would take.
    const int room = Panel6->height() - (PagesBox->isVisible() ? PagesBox->height() : 0);
    // There is nothing to fit while the note is hidden or before the panel has a height.
    if (!Label6->isVisible() || room <= 0)
        return;
    QFont font = Label6->font();
    // One point can carry the text across the whole target band, after which the next step would
    // take it back again. With a room of 200 the band is 120 to 160; heights of 119 and 161 at
    // neighbouring sizes would alternate for ever without the limit of 40 steps.
    for (int step = 0; step < 40; ++step) {
        // Measured in a rectangle tall enough for any number of wrapped lines. The width is at
        // least 1 because the label may not have been laid out yet.
        const int height = QFontMetrics(font).boundingRect(QRect(0, 0, qMax(1, Label6->width()), 100000),
                                                           Qt::TextWordWrap, Label6->text()).height();
        if (height < room * 3 / 5 && font.pointSize() < 24)
            font.setPointSize(font.pointSize() + 1);
        else if (height > room * 4 / 5 && font.pointSize() > 6)
            font.setPointSize(font.pointSize() - 1);
        else
            break;
    }
    Label6->setFont(font);
}

// The form for the engine on show: takes the value from the edit, with blank (-1) counted as 0,
// and the value remembered when the engine was shown.
void TSubmit::ValueEdited(TRuleValue Kind)
{
    if (FCurrentEngine.isEmpty())
        return;
    QSpinBox *edit = Kind == TRuleValue::PagesPerDay ? CurrencyEdit1 : CurrencyEdit2;
    ValueEdited(Kind, FCurrentEngine, qMax(0, edit->value()), Kind == TRuleValue::PagesPerDay ? FEnterMax : FEnterResubmit);
}

// Asks about a value that breaks the recommendation and settles what is stored. The spin edits
// have already written the typed value, so refusing means writing again. Engine may differ from
// the one on show, as the call is queued.
void TSubmit::ValueEdited(TRuleValue Kind, const QString &Engine, int Value, int Old)
{
    int recommended = 0;
    try {
        const TRegRules rec = FRules->ParseRegRules(Engine);
        recommended = Kind == TRuleValue::PagesPerDay ? rec[0] : rec[2];
    } catch (const std::exception &e) {
        setStatus(1, QString::fromUtf8(e.what()));
        return;
    }
    QSpinBox *edit = Kind == TRuleValue::PagesPerDay ? CurrencyEdit1 : CurrencyEdit2;
    const QString question = OverrideQuestion(Kind, Engine, Value, recommended, Old);
    if (!question.isEmpty()
        && MessageDlg(question, TMsgDlgType::mtConfirmation, zb::platform::mbYes | zb::platform::mbNo, this)
            != zb::platform::mrYes) {
        // Refusal, or closing the box, goes to the recommended value and not to the old one: with
        // 50 recommended, 30 before and 80 typed, the result is 50. A recommended -1 is kept as it
        // is and blanks the resubmission edit.
        Value = recommended;
        // If another engine is shown by now, the edit holds that engine's value and must be left
        // alone; only the store is corrected.
        if (FCurrentEngine == Engine) {
            FFilling = true;
            edit->setValue(Value);
            FFilling = false;
        }
    }
    if (Kind == TRuleValue::PagesPerDay)
        FRules->SetMaxVal(Engine, Value);
    else
        FRules->SetResubmitVal(Engine, Value);
    // The settled value becomes the new starting point, so leaving the edit again with the same
    // number asks nothing.
    if (FCurrentEngine == Engine) {
        if (Kind == TRuleValue::PagesPerDay)
            FEnterMax = Value;
        else
            FEnterResubmit = Value;
    }
    RefreshEngineRow(Engine);
}

// ---- page checks ------------------------------------------------------------------

int TSubmit::checkedPageCount() const
{
    // Each comparison adds 1 for a checked page and 0 for the rest.
    int n = 0;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
        n += ListView1->topLevelItem(i)->checkState(0) == Qt::Checked;
    return n;
}

// Shows which pages go to Engine. Changes made here still reach ListView1ItemChecked, which stores
// them under FCurrentEngine even while the flag is up, so Engine has to be the current one.
void TSubmit::setPageChecks(const QString &Engine)
{
    FPageChecksSuppressed = true;
    if (ListView1->topLevelItemCount() == 0)
        LoadPageList();
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = ListView1->topLevelItem(i);
        item->setCheckState(0, FRules->PageChecked(Engine, item->text(0)) ? Qt::Checked : Qt::Unchecked);
    }
    // An engine must have at least one page. In a sorted list of paths the first row is "/", the
    // main page.
    if (checkedPageCount() == 0 && ListView1->topLevelItemCount() > 0)
        ListView1->topLevelItem(0)->setCheckState(0, Qt::Checked);
    FPageChecksSuppressed = false;
}

// The single place where a page check is stored. FPageChecksSuppressed does not stop the storing;
// it only skips the rule of the last checked page and the refreshes, which the bulk loops do once
// at their end. A row outside the list gives a null item and is ignored.
void TSubmit::ListView1ItemChecked(int Row, bool Checked)
{
    QTreeWidgetItem *item = ListView1->topLevelItem(Row);
    if (!item || item->text(0).isEmpty() || FCurrentEngine.isEmpty())
        return;
    FRules->SetPageChecked(FCurrentEngine, item->text(0), Checked);
    if (FPageChecksSuppressed)
        return;
    if (!Checked && checkedPageCount() == 0) {
        // The last checked page stays checked.
        FPageChecksSuppressed = true;
        // Example: of "/" and "/a.html" only the second is checked. Unchecking it leaves a count
        // of 0, so it is checked again, and the false stored above is replaced by true.
        item->setCheckState(0, Qt::Checked);
        FPageChecksSuppressed = false;
        FRules->SetPageChecked(FCurrentEngine, item->text(0), true);
    }
    RefreshEngineRow(FCurrentEngine);
    UpdateActions();
}

// Each box that changes is stored through itemChanged while the flag holds back the refreshes. The
// closing call for the last row then updates the engine's row and the actions once.
void TSubmit::SpeedButton7Click()
{
    if (FCurrentEngine.isEmpty() || ListView1->topLevelItemCount() == 0)
        return;
    FPageChecksSuppressed = true;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
        ListView1->topLevelItem(i)->setCheckState(0, Qt::Checked);
    FPageChecksSuppressed = false;
    ListView1ItemChecked(ListView1->topLevelItemCount() - 1, true);
}

// Clears down to the main page, since an engine cannot be left without pages.
void TSubmit::acClearCheckedPagesExecute()
{
    if (FCurrentEngine.isEmpty() || ListView1->topLevelItemCount() == 0)
        return;
    FPageChecksSuppressed = true;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = ListView1->topLevelItem(i);
        item->setCheckState(0, item->text(0) == QLatin1String("/") ? Qt::Checked : Qt::Unchecked);
    }
    FPageChecksSuppressed = false;
    QTreeWidgetItem *last = ListView1->topLevelItem(ListView1->topLevelItemCount() - 1);
    // Called with the real state of the last row, so nothing changes for it. If the list has no
    // "/", the count is 0 here and the last page is checked again.
    ListView1ItemChecked(ListView1->topLevelItemCount() - 1, last->checkState(0) == Qt::Checked);
}

// ---- page list ---------------------------------------------------------------------

QStringList TSubmit::Pages() const
{
    QStringList out;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
        out.append(ListView1->topLevelItem(i)->text(0));
    return out;
}

// Replaces the list with the stored one. A stored "/b.html,/a.html" becomes "/", "/a.html",
// "/b.html": the main page is added when absent, ahead of the sorted rest.
void TSubmit::LoadPageList()
{
    // Restored at the end rather than lowered, because setPageChecks calls this with the flag
    // already up and still needs it afterwards.
    const bool suppressed = FPageChecksSuppressed;
    FPageChecksSuppressed = true;
    ListView1->clear();
    QStringList pages = zb::platform::fromCommaText(ReadPageSetup(QStringLiteral("ExtUrlList")));
    pages.removeAll(QString());
    if (!pages.contains(QStringLiteral("/")))
        new QTreeWidgetItem(ListView1, {QStringLiteral("/")});
    pages.sort();
    for (const QString &p : pages)
        new QTreeWidgetItem(ListView1, {p});
    // A tree item has no check box until it is given a check state, so each row needs one even
    // when it is unchecked.
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
        ListView1->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
    FPageChecksSuppressed = suppressed;
}

// The counterpart of LoadPageList: the same setting in the same comma text, in the order shown.
void TSubmit::SavePageList()
{
    WritePageSetup(QStringLiteral("ExtUrlList"), zb::platform::commaText(Pages()));
    WritePageSetup(QStringLiteral("MainUrl"), SiteUrl);
}

// Sorts out blank text, whole addresses and duplicates first, then hands the path to a site list
// job. The row is not added here, and scanEnded does the tidying up as it does for a full scan.
void TSubmit::AddTypedPage()
{
    const TTypedPage page = TypedPagePath(ComboEdit2->text(), Pages());
    if (ComboEdit2->text().trimmed().isEmpty())
        return;
    if (page.Kind == TTypedPageKind::Address) {
        SubmitBox(this, kInformationCaption, kTypedAddressText, TMsgDlgType::mtInformation, zb::platform::mbOK);
        return;
    }
    if (page.Kind == TTypedPageKind::Duplicate) {
        SubmitBox(this, kInformationCaption, kDuplicatePageText, TMsgDlgType::mtInformation, zb::platform::mbOK);
        return;
    }
    // A page check and a scan share FScanJob and the busy flags, so only one of them can run at a
    // time.
    if (FScanning || !FSubmitter)
        return;
    loadConnectionSettings();
    auto job = zb::com::makeObject<TSiteList>(FSubmitter.get());
    job->SiteAddress = SiteUrl;
    // Lets the user decide about a missing page; only Yes returns true, and closing the box counts
    // as no.
    job->ConfirmMissingPage = [this](const QString &) {
        return MessageDlg(kMissingPageQuestion, TMsgDlgType::mtConfirmation,
                          zb::platform::mbYes | zb::platform::mbNo, this)
            == zb::platform::mrYes;
    };
    if (!FJobs)
        return;
    FScanJob = job;
    // With this flag up, a click on ScanButton stops the page check as it would a scan.
    FScanning = true;
    FBusy = true;
    ComboEdit2->setEnabled(false);
    StartRunClock();
    startGauge();
    // An empty answer from AddJob is taken as a job that did not start, so the flags, clock and
    // gauge set just above are undone at once.
    if (FJobs->AddJob(JobGroupId(Handle()), job.get(), 1, page.Path, 1).isEmpty())
        scanEnded();
}

void TSubmit::SpeedButton5Click()
{
    if (ListView1->selectedItems().isEmpty())
        return;
    if (SubmitBox(this, kWarningCaption, QStringLiteral("Delete page(s) from the list?"), TMsgDlgType::mtWarning,
                  zb::platform::mbYes | zb::platform::mbNo, zb::platform::mbNo)
        != zb::platform::mrYes)
        return;
    FPageChecksSuppressed = true;
    // selectedItems returns a list of its own, so deleting rows does not disturb the loop. The
    // main page is passed over even when it is selected.
    for (QTreeWidgetItem *item : ListView1->selectedItems())
        if (item->text(0) != QLatin1String("/"))
            delete item;
    FPageChecksSuppressed = false;
    SavePageList();
    BuildSubmissionList();
    if (!FCurrentEngine.isEmpty())
        RefreshEngineRow(FCurrentEngine);
}

// Remembers the scan depth and shows it in the menu and the tool tip. A registry failure is
// reported, but the display still follows the choice. Values outside 1 to 4 are refused, as they
// would index past the captions.
void TSubmit::SetScanType(int Type)
{
    if (Type < 1 || Type > 4)
        return;
    try {
        zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, settingsRoot() + QStringLiteral("\\Submitter\\UI"), true)
            .writeDword(QStringLiteral("ScanType"), quint32(Type));
    } catch (const std::exception &e) {
        TalkToHost(QString::fromUtf8(e.what()), 1);
    }
    ScanTypeItem[Type - 1]->setChecked(true);
    ScanButton->setToolTip(kScanCaptions[Type - 1]);
}

// One button both starts and stops. A stop only asks the job to end; the button's text and the
// flags are put back by scanEnded.
void TSubmit::ScanButtonClick()
{
    if (FScanning) {
        if (FScanJob)
            FScanJob->Stop();
        return;
    }
    if (!FSubmitter || !FJobs || FBusy)
        return;
    // With one page or none there is nothing worth asking about. No is the default button, so a
    // hasty Enter keeps the list.
    if (ListView1->topLevelItemCount() > 1
        && SubmitBox(this, kWarningCaption, kScanQuestion, TMsgDlgType::mtWarning, zb::platform::mbYes | zb::platform::mbNo,
                     zb::platform::mbNo)
            != zb::platform::mrYes)
        return;
    loadConnectionSettings();
    auto job = zb::com::makeObject<TSiteList>(FSubmitter.get());
    job->SiteAddress = SiteUrl;
    // A stored depth below 1 counts as none chosen, and the scan then covers all pages, type 4.
    job->ScanType = scanType() < 1 ? 4 : scanType();
    FScanJob = job;
    // The list is emptied under the flag so that the selection handler stays out. The stored list
    // is untouched until scanEnded saves.
    FPageChecksSuppressed = true;
    ListView1->clear();
    FPageChecksSuppressed = false;
    AutoSpeedButton2->setEnabled(false);
    FBusy = true;
    ComboEdit2->setEnabled(false);
    StartRunClock();
    FScanning = true;
    ScanButton->setText(QStringLiteral("Stop"));
    startGauge();
    if (FJobs->AddJob(JobGroupId(Handle()), job.get(), 1, QStringLiteral("Scan"), 1).isEmpty())
        scanEnded();
}

// The common end of a scan and of a typed page, also called when AddJob starts nothing. It
// releases the job, enables the controls again and brings the list, the store and the submission
// list back in step.
void TSubmit::scanEnded()
{
    FScanning = false;
    FBusy = false;
    FScanJob = nullptr;
    ScanButton->setText(QStringLiteral("Scan"));
    ComboEdit2->setEnabled(true);
    ComboEdit2->clear();
    AutoSpeedButton2->setEnabled(true);
    // A scan that found nothing, or did not start, gets the stored pages back. This must come
    // before SavePageList, which would otherwise overwrite them with an empty list.
    if (ListView1->topLevelItemCount() == 0)
        LoadPageList();
    // Found pages come in the scan's order: the list is sorted again.
    ListView1->sortItems(0, Qt::AscendingOrder);
    SavePageList();
    // The rows may be new, so their boxes are set again from the current engine's rules, with at
    // least one page checked, before the submission list is rebuilt.
    if (!FCurrentEngine.isEmpty())
        setPageChecks(FCurrentEngine);
    BuildSubmissionList();
    StopRunClock();
    stopGauge();
}

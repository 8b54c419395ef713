/*
 * Builds the settings page for a site scan and converts it to and from a TAuditGenReg. LoadDesign
 * creates the tree, the stacked pages and the signal connections; FormCreate then sets the
 * starting state and must run second, because it uses those widgets. Choosing a tree node switches
 * the page by position. Small rule methods keep dependent controls in step with their check boxes,
 * and SetRecord calls them by hand because toggled is not emitted when a value stays the same.
 * LoadProfile reads a record through the configurator and hands it to SetRecord, while GetRecord
 * goes the other way.
 */
#include "components/Pelagor/DezezevGenCfgBox.h"

#include "components/controls/ConfiguratorObject.h"
#include "components/controls/HETreeView.h"
#include "components/controls/PageControls.h"

#include "platform/com/ErrorInfo.h"
#include "platform/text/StringList.h"

#include <QtCore/QEvent>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>

#include <cmath>

// Each rate is the line speed divided by 8, so 33.6K gives 4.2 KB/s and 1.544M gives 1544 / 8 =
// 193. From 8M upwards a megabit counts as 1024 kilobits, so 34M gives 34 * 1024 / 8 = 4352. The
// record stores the index of a row, not its speed, so moving or inserting rows changes the meaning
// of saved profiles. The row count 13 is repeated in the range checks of SlowPageSizeChange and
// SetRecord.
const TAuditGenCfgBox::TSpeed TAuditGenCfgBox::Speeds[13] = {
    {"19.2K", 2.4},  {"28.8K", 3.6},          {"33.6K", 4.2},          {"56K", 7},
    {"64K", 8},      {"128K (ISDN)", 16},     {"144K (IDSL)", 18},     {"1.544M (HDSL, T1)", 193},
    {"2.048M (HDSL, E1)", 256}, {"8M (ADSL)", 1024}, {"34M (E3)", 4352}, {"45M (T3)", 5760},
    {"52M (VDSL)", 6656},
};

namespace {

using namespace zb::controls;

// The record keeps the download time as a fraction of a day, so 43200 seconds are stored as 0.5.
constexpr double kSecondsPerDay = 86400.0;

// The record holds its switches as WordBool16, so a true value is written as the named constant
// and not as a converted bool.
WordBool16 flag(bool v)
{
    return v ? WordBool16True : 0;
}

// "hh:nn:ss" of a duration in whole seconds (truncated).
QString timeText(double seconds)
{
    // A time that went through the record was divided and multiplied by 86400 and can come back as
    // 82.99999999999999. The small addend lifts it to 83 before the floor, so that repeated
    // loading and saving does not lose a second.
    const qint64 s = qint64(std::floor(seconds + 1e-9));
    // Hours are not wrapped at 24, so 90000 seconds read "25:00:00".
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

double secondsOf(const QString &text)
{
    // Works from left to right, multiplying the sum by 60 before each part: "00:01:23" gives 0,
    // then 1, then 83. A part that is not a number counts as 0. This is the inverse of timeText
    // for whole seconds.
    const QStringList parts = text.split(u':');
    double s = 0;
    for (const QString &p : parts)
        s = s * 60 + p.trimmed().toDouble();
    return s;
}

QListWidget *list(const char *name, const char *column)
{
    auto *l = named(new QListWidget, name);
    // Extended selection lets the Delete button remove several entries at once.
    l->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // These triggers act only on items with the editable flag, which addItem sets.
    l->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    l->setStyleSheet(QStringLiteral("QListWidget { background: rgb(255,255,247); }"));
    l->setProperty("Column", QString::fromLatin1(column));
    return l;
}

void addItem(QListWidget *l, const QString &text)
{
    // Passing the list to the constructor appends the item and makes the list its owner.
    auto *item = new QListWidgetItem(text, l);
    // A QListWidgetItem is not editable by default; without this flag neither a double click nor
    // the Add and Edit buttons could open an editor.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
}

QPushButton *button(const char *name, const QString &caption, QLayout *into)
{
    auto *b = named(new QPushButton(caption), name);
    into->addWidget(b);
    return b;
}

// A "characters/words" radio pair of a length limit.
void lengthRow(QFormLayout *form, const QString &caption, QSpinBox *limit, QRadioButton *chars, QRadioButton *words)
{
    auto *row = new QHBoxLayout;
    row->addWidget(limit);
    row->addWidget(chars);
    row->addWidget(words);
    row->addStretch();
    // Radio buttons with the same parent exclude one another by default. The three length rows
    // share one page, so each pair needs its own group, or choosing "words" in one row would clear
    // the choice in another. The spin box owns the group.
    auto *group = new QButtonGroup(limit);
    group->addButton(chars);
    group->addButton(words);
    form->addRow(caption, row);
}

} // namespace

// The configurator and the provider are set in the initializer list because FormCreate and
// LoadProfile rely on them. The provider is a child of this page and is deleted with it.
TAuditGenCfgBox::TAuditGenCfgBox(QWidget *Owner, IPelagor *Pelagor)
    : TControlScrollBox(Owner), m_pelagor(Pelagor), m_provider(new TTavrinProvider(this))
{
    setObjectName(QStringLiteral("AuditGenCfgBox"));
    InitForm();
}

TAuditGenCfgBox::~TAuditGenCfgBox() = default;

// Creates the widgets and connections only; values come from FormCreate and SetRecord. The pages
// must be added in the order of the tree nodes counted from top to bottom, parents included, since
// TreeChange uses that count as the page index.
bool TAuditGenCfgBox::LoadDesign()
{
    auto *root = new QHBoxLayout(Content());
    root->setContentsMargins(0, 0, 0, 0);

    PelagorTree = named(new THETreeView, "PelagorTree");
    PelagorTree->setFixedWidth(170);
    PelagorTree->setStyleSheet(QStringLiteral("THETreeView { background: rgb(240,240,240); }"));
    PelagorTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PelagorTree->setRootIsDecorated(false);
    PelagorTree->SetHotTrack(true);
    PelagorTree->SetBoldedZerroLevel(true);
    PelagorTree->setProperty("HelpContext", 5430);
    // Counted in depth-first order, "Scan rules" is 0 and its children are 1 to 5; "Post-scan
    // rules" is 6 and its children are 7 and 8. A new node needs a page at the same position.
    auto *scan = new QTreeWidgetItem(PelagorTree, {QStringLiteral("Scan rules")});
    for (const char *t : {"General rules", "Limits", "Page evaluation", "Script scanning", "Web pages"})
        new QTreeWidgetItem(scan, {QString::fromLatin1(t)});
    auto *post = new QTreeWidgetItem(PelagorTree, {QStringLiteral("Post-scan rules")});
    for (const char *t : {"HTML forms", "Reports"})
        new QTreeWidgetItem(post, {QString::fromLatin1(t)});
    root->addWidget(PelagorTree);

    PageCtl = named(new QStackedWidget, "PageCtl");
    root->addWidget(PageCtl, 1);

    // 0Scan rules
    auto *l = AddTitledPage(PageCtl, QStringLiteral("0Scan rules"), QStringLiteral("Scan rules"));
    addText(l, QStringLiteral(
        "Scan rules tell how the site is scanned: which links and attributes are checked, how far the scan "
        "goes, which pages count as deep, small, new, old or slow, where scripts are searched for links and "
        "which file extensions are web pages."));
    l->addStretch();

    // 1General rules
    l = AddTitledPage(PageCtl, QStringLiteral("1General rules"), QStringLiteral("General rules"));
    ScanCheckExt = check("ScanCheckExt", QStringLiteral("Check external links"));
    ScanCheckAnch = check("ScanCheckAnch", QStringLiteral("Check anchors"));
    // In spite of the member name, a tick means that case matters: the box is loaded from and
    // saved to ScanObeyCase.
    ScanCaseInsens = check("ScanCaseInsens", QStringLiteral("Case sensitive URLs"));
    ShowDomains = check("ShowDomains", QStringLiteral("Show domains (for internal links)"));
    ScanCheckKW = check("ScanCheckKW", QStringLiteral("Check META Keywords"));
    ScanCheckAlt = check("ScanCheckAlt", QStringLiteral("Check missing ALT attributes of images"));
    ScanCheckSizes = check("ScanCheckSizes", QStringLiteral("Check missing WIDTH/HEIGHT attributes of images"));
    for (QWidget *w : {static_cast<QWidget *>(ScanCheckExt), static_cast<QWidget *>(ScanCheckAnch),
                       static_cast<QWidget *>(ScanCaseInsens), static_cast<QWidget *>(ShowDomains),
                       static_cast<QWidget *>(ScanCheckKW), static_cast<QWidget *>(ScanCheckAlt),
                       static_cast<QWidget *>(ScanCheckSizes)})
        l->addWidget(w);
    l->addStretch();

    // 2Limits
    l = AddTitledPage(PageCtl, QStringLiteral("2Limits"), QStringLiteral("Limits"));
    rbScanAllSite = named(new QRadioButton(QStringLiteral("Scan entire site")), "rbScanAllSite");
    rbScanDeep = named(new QRadioButton(QStringLiteral("Scan not deeper than")), "rbScanDeep");
    rbScanLinks = named(new QRadioButton(QStringLiteral("Scan not more than")), "rbScanLinks");
    ScanDeep = spin("ScanDeep", 1, 99);
    ScanLinks = spin("ScanLinks", 1, 1000000000, 10);
    // The ids equal the RBScan values of the record, but GetRecord and SetRecord work with the
    // buttons themselves, so the mapping is written out there again.
    auto *extent = new QButtonGroup(this);
    extent->addButton(rbScanAllSite, 0);
    extent->addButton(rbScanDeep, 1);
    extent->addButton(rbScanLinks, 2);
    auto *grid = new QFormLayout;
    grid->addRow(rbScanAllSite);
    grid->addRow(rbScanDeep, ScanDeep);
    grid->addRow(rbScanLinks, ScanLinks);
    StopNeed = check("StopNeed", QStringLiteral("Stop loading when the file size exceeds"));
    StopSize = spin("StopSize", 1, 1000000000, 10);
    grid->addRow(StopNeed, StopSize);
    l->addLayout(grid);
    l->addStretch();
    // The filter lets eventFilter tick the matching radio button as soon as one of these fields
    // gets the focus.
    ScanDeep->installEventFilter(this);
    ScanLinks->installEventFilter(this);
    // Runs only when the tick changes, so FormCreate and SetRecord set the enabled state of
    // StopSize themselves.
    connect(StopNeed, &QCheckBox::toggled, this, [this](bool on) { StopSize->setEnabled(on); });

    // 3Page evaluation
    l = AddTitledPage(PageCtl, QStringLiteral("3Page evaluation"), QStringLiteral("Page evaluation"));
    auto *form = new QFormLayout;
    // a row too wide for the settings dialog puts its field under its label
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    // The upper limits of these four fields stay below 128 because GetRecord narrows their values
    // to std::int8_t.
    DeepPage = spin("DeepPage", 1, 99);
    SmallPage = spin("SmallPage", 0, 99);
    NewPage = spin("NewPage", 1, 52);
    OldPage = spin("OldPage", 1, 12);
    form->addRow(QStringLiteral("Deep page: more links away than"), DeepPage);
    form->addRow(QStringLiteral("Small page: less than (KB)"), SmallPage);
    form->addRow(QStringLiteral("New page: created within (weeks)"), NewPage);
    form->addRow(QStringLiteral("Old page: created more than (months) ago"), OldPage);
    SlowPageSize = spin("SlowPageSize", 1, 999, 5);
    lbSlowPageBytes = named(new QLabel, "lbSlowPageBytes");
    auto *sizeRow = new QHBoxLayout;
    sizeRow->addWidget(SlowPageSize);
    sizeRow->addWidget(lbSlowPageBytes);
    sizeRow->addStretch();
    form->addRow(QStringLiteral("Slow page: larger than"), sizeRow);
    SlowPageSpeed = named(new QComboBox, "SlowPageSpeed");
    // The combo rows follow the table row by row, so the current index can be used directly as an
    // index into Speeds.
    for (const TSpeed &s : Speeds)
        SlowPageSpeed->addItem(QString::fromLatin1(s.text));
    form->addRow(QStringLiteral("Connection speed"), SlowPageSpeed);
    SlowPageTime = named(new QLineEdit, "SlowPageTime");
    // Read-only because the text is computed from size and speed; GetRecord still parses it back
    // into the record.
    SlowPageTime->setReadOnly(true);
    form->addRow(QStringLiteral("Download time"), SlowPageTime);
    MaxLenTitle = spin("MaxLenTitle", 0, 999, 20);
    MaxLenDesc = spin("MaxLenDesc", 0, 500, 50);
    MaxLenKW = spin("MaxLenKW", 0, 1024, 50);
    rbMaxTitleChar = named(new QRadioButton(QStringLiteral("characters")), "rbMaxTitleChar");
    rbMaxTitleWord = named(new QRadioButton(QStringLiteral("words")), "rbMaxTitleWord");
    rbMaxDescChar = named(new QRadioButton(QStringLiteral("characters")), "rbMaxDescChar");
    rbMaxDescWord = named(new QRadioButton(QStringLiteral("words")), "rbMaxDescWord");
    rbMaxKWChar = named(new QRadioButton(QStringLiteral("characters")), "rbMaxKWChar");
    rbMaxKWWord = named(new QRadioButton(QStringLiteral("words")), "rbMaxKWWord");
    lengthRow(form, QStringLiteral("Longest TITLE"), MaxLenTitle, rbMaxTitleChar, rbMaxTitleWord);
    lengthRow(form, QStringLiteral("Longest META description"), MaxLenDesc, rbMaxDescChar, rbMaxDescWord);
    lengthRow(form, QStringLiteral("Longest META keywords"), MaxLenKW, rbMaxKWChar, rbMaxKWWord);
    l->addLayout(form);
    l->addStretch();
    // Connected after the label and the time field exist, since the slot writes to both. Filling
    // the combo above already moved its index from -1 to 0, which would have run the slot too
    // early.
    connect(SlowPageSize, &QSpinBox::valueChanged, this, &TAuditGenCfgBox::SlowPageSizeChange);
    connect(SlowPageSpeed, &QComboBox::currentIndexChanged, this, &TAuditGenCfgBox::SlowPageSizeChange);

    // 4Script scanning
    l = AddTitledPage(PageCtl, QStringLiteral("4Script scanning"), QStringLiteral("Script scanning"));
    addText(l, QStringLiteral("Links inside scripts are found by the masks below, or by regular expressions "
                                     "when \"Advanced\" is ticked."));
    cbScriptAdvanced = check("cbScriptAdvanced", QStringLiteral("Advanced"));
    l->addWidget(cbScriptAdvanced);
    nbScript = named(new QStackedWidget, "nbScript");
    lvScriptSim = list("lvScriptSim", "Exts");
    lvScriptAdv = list("lvScriptAdv", "Exps");
    auto *sim = named(new QWidget, "Sim");
    (new QVBoxLayout(sim))->addWidget(lvScriptSim);
    auto *adv = named(new QWidget, "Adv");
    (new QVBoxLayout(adv))->addWidget(lvScriptAdv);
    // The masks must be page 0 and the expressions page 1, as ScriptAdvancedClick selects them by
    // number.
    nbScript->addWidget(sim);
    nbScript->addWidget(adv);
    auto *scriptRow = new QHBoxLayout;
    scriptRow->addWidget(nbScript, 1);
    auto *scriptButtons = new QVBoxLayout;
    QPushButton *scriptAdd = button("btnScriptAdd", QStringLiteral("Add"), scriptButtons);
    QPushButton *scriptEdit = button("btnScriptEdit", QStringLiteral("Edit"), scriptButtons);
    QPushButton *scriptDelete = button("btnScriptDelete", QStringLiteral("Delete"), scriptButtons);
    QPushButton *scriptDefault = button("btnScriptDefault", QStringLiteral("Default"), scriptButtons);
    scriptButtons->addStretch();
    scriptRow->addLayout(scriptButtons);
    l->addLayout(scriptRow, 1);
    auto *syntax = named(new QLabel(QStringLiteral("<a href=\"help:5951\">Syntax of regular expressions</a>")),
                         "lblRegExpSyntax");
    syntax->setProperty("HelpContext", 5951);
    l->addWidget(syntax);
    connect(cbScriptAdvanced, &QCheckBox::toggled, this, &TAuditGenCfgBox::ScriptAdvancedClick);
    // Replaces the contents of the visible list only; the entries of the other mode stay
    // untouched.
    connect(scriptDefault, &QPushButton::clicked, this, [this] {
        CommaTextToListItems(cbScriptAdvanced->isChecked() ? AuditDefaultScriptSearchAdv
                                                           : AuditDefaultScriptSearchSimple,
                             m_scriptList);
    });

    // 5Web pages
    l = AddTitledPage(PageCtl, QStringLiteral("5Web pages"), QStringLiteral("Web pages"));
    addText(l, QStringLiteral("Files with these extensions are treated as HTML pages."));
    lvWebPagesExt = list("lvWebPagesExt", "Exts");
    auto *webRow = new QHBoxLayout;
    webRow->addWidget(lvWebPagesExt, 1);
    auto *webButtons = new QVBoxLayout;
    QPushButton *webAdd = button("btnWebAdd", QStringLiteral("Add"), webButtons);
    QPushButton *webEdit = button("btnWebEdit", QStringLiteral("Edit"), webButtons);
    QPushButton *webClear = button("btnWebClear", QStringLiteral("Clear all"), webButtons);
    QPushButton *webDelete = button("btnWebDelete", QStringLiteral("Delete"), webButtons);
    webButtons->addStretch();
    webRow->addLayout(webButtons);
    l->addLayout(webRow, 1);
    connect(webClear, &QPushButton::clicked, lvWebPagesExt, &QListWidget::clear);

    // The list buttons: Add appends an item and edits its caption, Edit edits
    // the selected one, Delete removes every selected item.
    const auto listButtons = [this](QPushButton *add, QPushButton *edit, QPushButton *del,
                                    std::function<QListWidget *()> target) {
        // The target is asked for at each click. The script buttons serve two lists, and
        // m_scriptList is still null while this code runs, so a pointer taken now would be
        // useless.
        connect(add, &QPushButton::clicked, this, [target] {
            QListWidget *lw = target();
            // The entry starts empty. If the user leaves it so, ListItemsToStrings skips it and it
            // does not reach the record.
            addItem(lw, QString());
            lw->setCurrentRow(lw->count() - 1);
            lw->editItem(lw->item(lw->count() - 1));
        });
        connect(edit, &QPushButton::clicked, this, [target] {
            QListWidget *lw = target();
            // This is the current item, which need not be the only selected one; with no current
            // item the click does nothing.
            if (QListWidgetItem *item = lw->currentItem())
                lw->editItem(item);
        });
        // Deleting a QListWidgetItem also takes it out of its list. selectedItems returns a
        // separate list of pointers, so the loop is not disturbed by the removals.
        connect(del, &QPushButton::clicked, this, [target] { qDeleteAll(target()->selectedItems()); });
    };
    listButtons(scriptAdd, scriptEdit, scriptDelete, [this] { return m_scriptList; });
    listButtons(webAdd, webEdit, webDelete, [this] { return lvWebPagesExt; });

    // 6Post-scan rules
    l = AddTitledPage(PageCtl, QStringLiteral("6Post-scan rules"), QStringLiteral("Post-scan rules"));
    addText(l, QStringLiteral("Post-scan rules tell what happens with the forms found during a scan and "
                                     "which reports are built when the scan ends."));
    l->addStretch();

    // 7HTML forms
    l = AddTitledPage(PageCtl, QStringLiteral("7HTML forms"), QStringLiteral("HTML forms"));
    cbxFormsPrompt = check("cbxFormsPrompt", QStringLiteral("Suggest filling out forms found"));
    cbxFormsSave = check("cbxFormsSave", QStringLiteral("Save data entered into forms"));
    cbxFormsClear = check("cbxFormsClear", QStringLiteral("Clear data entered into forms before scan"));
    cbxFormsUseExist = check("cbxFormsUseExist", QStringLiteral("Use saved data"));
    cbxFormsInputOnly = check("cbxFormsInputOnly", QStringLiteral("Only FORM tags with input fields are forms"));
    for (QCheckBox *c : {cbxFormsPrompt, cbxFormsSave, cbxFormsClear, cbxFormsUseExist, cbxFormsInputOnly})
        l->addWidget(c);
    l->addStretch();
    // Only these two boxes decide what FormRule enables; "Use saved data" depends on them and
    // controls nothing itself.
    connect(cbxFormsSave, &QCheckBox::toggled, this, &TAuditGenCfgBox::FormRule);
    connect(cbxFormsClear, &QCheckBox::toggled, this, &TAuditGenCfgBox::FormRule);

    // 8Reports
    l = AddTitledPage(PageCtl, QStringLiteral("8Reports"), QStringLiteral("Reports"));
    cbRepIncludeHelp = check("cbRepIncludeHelp", QStringLiteral("Include help topics into reports"));
    cbRepBuildAfterScan = check("cbRepBuildAfterScan", QStringLiteral("Build reports after scanning"));
    cbRepShowAfterScan = check("cbRepShowAfterScan", QStringLiteral("Show report after scanning"));
    for (QCheckBox *c : {cbRepIncludeHelp, cbRepBuildAfterScan, cbRepShowAfterScan})
        l->addWidget(c);
    l->addStretch();
    connect(cbRepBuildAfterScan, &QCheckBox::toggled, this, &TAuditGenCfgBox::ReportRule);

    connect(PelagorTree, &QTreeWidget::currentItemChanged, this, &TAuditGenCfgBox::TreeChange);
    // Refusing every collapse keeps all nodes visible after the expandAll in FormCreate.
    PelagorTree->OnCollapsing = [](THETreeView *, QTreeWidgetItem *, bool &allow) { allow = false; };
    return true;
}

// Brings the controls into a consistent state before any record is loaded. It needs the widgets of
// LoadDesign and sets m_scriptList, without which the script buttons have no list to work on.
void TAuditGenCfgBox::FormCreate()
{
    PelagorTree->expandAll();
    // Moving the current item also runs TreeChange, which brings up the first page.
    PelagorTree->setCurrentItem(PelagorTree->topLevelItem(0));
    // Matches the unticked "Advanced" box and page 0 of nbScript.
    m_scriptList = lvScriptSim;
    // Without a configurator the registry path stays empty, and the page can still be filled
    // through SetRecord.
    if (m_pelagor)
        zb::com::checkHr(m_pelagor->Get_RegDezezev(&m_regDezezev));
    // The signals report changes only, so the rules are applied once here for the initial values.
    SlowPageSizeChange();
    FormRule();
    ReportRule();
    StopSize->setEnabled(StopNeed->isChecked());
}

void TAuditGenCfgBox::TreeChange()
{
    // The range check ignores an index that has no page, and the page shown before stays in place.
    const int index = PelagorTree->AbsoluteIndex(PelagorTree->currentItem());
    if (index >= 0 && index < PageCtl->count())
        PageCtl->setCurrentIndex(index);
}

bool TAuditGenCfgBox::eventFilter(QObject *watched, QEvent *event)
{
    // Entering a limit field selects the option it belongs to, so the user does not have to click
    // the radio button first. The event is only observed and still goes on to the base class.
    if (event->type() == QEvent::FocusIn) {
        if (watched == ScanDeep)
            rbScanDeep->setChecked(true);
        else if (watched == ScanLinks)
            rbScanLinks->setChecked(true);
    }
    return TControlScrollBox::eventFilter(watched, event);
}

void TAuditGenCfgBox::SlowPageSizeChange()
{
    bool ok = false;
    // Works on the text, so a field that is empty while being edited counts as 0 KB.
    int size = SlowPageSize->text().toInt(&ok);
    if (!ok)
        size = 0;
    const int speed = SlowPageSpeed->currentIndex();
    // The index is -1 while no speed is selected. The rate is then 0, and the next line shows a
    // zero time without dividing by it.
    const double perSecond = speed >= 0 && speed < 13 ? Speeds[speed].kbPerSecond : 0;
    SlowPageTime->setText(timeText(perSecond > 0 ? size / perSecond : 0));
    lbSlowPageBytes->setText(QStringLiteral("Kb (%1 bytes)").arg(qint64(size) * 1024));
}

void TAuditGenCfgBox::FormRule()
{
    cbxFormsClear->setEnabled(cbxFormsSave->isChecked());
    // Saved data can be used only if data is saved and not cleared before the scan. Disabling
    // leaves the tick as it is, so it takes effect again when the condition returns.
    cbxFormsUseExist->setEnabled(cbxFormsSave->isChecked() && !cbxFormsClear->isChecked());
}

void TAuditGenCfgBox::ReportRule()
{
    // A report can be shown only if one is built; the tick survives while the box is disabled.
    cbRepShowAfterScan->setEnabled(cbRepBuildAfterScan->isChecked());
}

// Switches the visible list and the target of the script buttons together. If only one of them
// changed, Add or Delete would act on a hidden list.
void TAuditGenCfgBox::ScriptAdvancedClick()
{
    const bool advanced = cbScriptAdvanced->isChecked();
    nbScript->setCurrentIndex(advanced ? 1 : 0);
    m_scriptList = advanced ? lvScriptAdv : lvScriptSim;
}

void TAuditGenCfgBox::LoadProfile(const QString &ProfileName)
{
    // The record is read into a local while the list is locked, and the controls are filled only
    // after the lock is released.
    TAuditGenReg record;
    withProfilesListLocked(*m_provider, m_regDezezev,
                           [&] { zb::com::checkHr(m_pelagor->Registry2Record(ProfileName, &record)); });
    SetRecord(record);
}

// Collects the controls into a new record and changes nothing on the page. Options that depend on
// others are stored twice: the plain field holds what takes effect, and the ch_ field holds the
// tick itself for SetRecord to restore.
TAuditGenReg TAuditGenCfgBox::GetRecord() const
{
    // isEnabled() would also be false while the page is hidden; the rules
    // above are what enables the boxes.
    const auto effective = [](QCheckBox *c) { return c->isChecked() && c->isEnabledTo(c->parentWidget()); };
    TAuditGenReg r;
    r.DeepPage = std::int8_t(DeepPage->value());
    r.SmallPage = std::int8_t(SmallPage->value());
    r.NewPage = std::int8_t(NewPage->value());
    r.OldPage = std::int8_t(OldPage->value());
    r.SlowPageSize = SlowPageSize->value();
    r.SlowPageSpeed = std::int8_t(SlowPageSpeed->currentIndex());
    // The value comes from the displayed text and is therefore in whole seconds: "00:00:14"
    // becomes 14 / 86400, about 0.000162.
    r.SlowPageTime = secondsOf(SlowPageTime->text()) / kSecondsPerDay;
    r.ScanCheckExt = flag(ScanCheckExt->isChecked());
    r.ScanAnch = flag(ScanCheckAnch->isChecked());
    // With neither limit selected the value is 0, the whole site.
    r.RBScan = std::int8_t(rbScanDeep->isChecked() ? 1 : rbScanLinks->isChecked() ? 2 : 0);
    r.ScanDeep = ScanDeep->value();
    r.ScanLinks = ScanLinks->value();
    r.ScanObeyCase = flag(ScanCaseInsens->isChecked());
    r.MaxLenTitle = MaxLenTitle->value();
    r.MaxLenDesc = MaxLenDesc->value();
    r.MaxLenKW = MaxLenKW->value();
    r.LenTitleInChar = flag(rbMaxTitleChar->isChecked());
    r.LenDescInChar = flag(rbMaxDescChar->isChecked());
    r.LenKWInChar = flag(rbMaxKWChar->isChecked());
    r.StopNeed = flag(StopNeed->isChecked());
    r.StopSize = StopSize->value();
    // If "Save" is off and "Clear" is ticked, frmClear is stored as 0 although ch_frmClear is
    // stored as true.
    r.frmPrompt = flag(effective(cbxFormsPrompt));
    r.frmSave = flag(effective(cbxFormsSave));
    r.frmClear = flag(effective(cbxFormsClear));
    r.frmUseExist = flag(effective(cbxFormsUseExist));
    r.ch_frmPrompt = flag(cbxFormsPrompt->isChecked());
    r.ch_frmSave = flag(cbxFormsSave->isChecked());
    r.ch_frmClear = flag(cbxFormsClear->isChecked());
    r.ch_frmUseExist = flag(cbxFormsUseExist->isChecked());
    r.repShowAfterScan = flag(effective(cbRepShowAfterScan));
    r.repIncludeHelp = flag(cbRepIncludeHelp->isChecked());
    r.repBuildAfterScan = flag(cbRepBuildAfterScan->isChecked());
    r.ch_repShowAfterScan = flag(cbRepShowAfterScan->isChecked());
    r.ScriptAdvanced = flag(cbScriptAdvanced->isChecked());
    // Both script lists are saved whichever mode is active, so switching modes later does not lose
    // the other set.
    r.ScriptSearchSimple = ListItemsToCommaText(lvScriptSim);
    r.ScriptSearchAdv = ListItemsToCommaText(lvScriptAdv);
    r.ShowDomains = flag(ShowDomains->isChecked());
    r.frmRealInput = flag(cbxFormsInputOnly->isChecked());
    r.WebPagesExt = ListItemsToCommaText(lvWebPagesExt);
    r.ScanCheckAlt = flag(ScanCheckAlt->isChecked());
    r.ScanCheckSizes = flag(ScanCheckSizes->isChecked());
    r.ScanCheckKW = flag(ScanCheckKW->isChecked());
    return r;
}

// Shows a record on the page. Spin boxes clamp values to their range, so a NewPage of 60 is shown,
// and later saved, as 52. Most rules are called explicitly, because a setter that changes nothing
// emits no signal.
void TAuditGenCfgBox::SetRecord(const TAuditGenReg &Value)
{
    DeepPage->setValue(Value.DeepPage);
    SmallPage->setValue(Value.SmallPage);
    NewPage->setValue(Value.NewPage);
    OldPage->setValue(Value.OldPage);
    // An index outside the table clears the selection instead of pointing at a wrong speed.
    SlowPageSpeed->setCurrentIndex(Value.SlowPageSpeed >= 0 && Value.SlowPageSpeed < 13 ? Value.SlowPageSpeed : -1);
    SlowPageSize->setValue(Value.SlowPageSize);
    SlowPageSizeChange();
    // Must come after the size and speed setters and SlowPageSizeChange, all of which can write a
    // computed time into this field. The stored time stays on display until the user changes the
    // size or the speed.
    SlowPageTime->setText(timeText(Value.SlowPageTime * kSecondsPerDay));
    MaxLenTitle->setValue(Value.MaxLenTitle);
    MaxLenDesc->setValue(Value.MaxLenDesc);
    MaxLenKW->setValue(Value.MaxLenKW);
    (Value.LenTitleInChar ? rbMaxTitleChar : rbMaxTitleWord)->setChecked(true);
    (Value.LenDescInChar ? rbMaxDescChar : rbMaxDescWord)->setChecked(true);
    (Value.LenKWInChar ? rbMaxKWChar : rbMaxKWWord)->setChecked(true);
    ScanCheckExt->setChecked(Value.ScanCheckExt);
    ScanCheckAnch->setChecked(Value.ScanAnch);
    ScanCaseInsens->setChecked(Value.ScanObeyCase);
    ShowDomains->setChecked(Value.ShowDomains);
    ScanCheckAlt->setChecked(Value.ScanCheckAlt);
    ScanCheckSizes->setChecked(Value.ScanCheckSizes);
    ScanCheckKW->setChecked(Value.ScanCheckKW);
    (Value.RBScan == 1 ? rbScanDeep : Value.RBScan == 2 ? rbScanLinks : rbScanAllSite)->setChecked(true);
    ScanDeep->setValue(Value.ScanDeep);
    ScanLinks->setValue(Value.ScanLinks);
    StopNeed->setChecked(Value.StopNeed);
    StopSize->setValue(Value.StopSize);
    StopSize->setEnabled(StopNeed->isChecked());
    // The form boxes are restored from the ch_ fields, because the plain ones have already lost
    // the ticks of disabled boxes.
    cbxFormsPrompt->setChecked(Value.ch_frmPrompt);
    cbxFormsSave->setChecked(Value.ch_frmSave);
    cbxFormsClear->setChecked(Value.ch_frmClear);
    cbxFormsUseExist->setChecked(Value.ch_frmUseExist);
    cbxFormsInputOnly->setChecked(Value.frmRealInput);
    FormRule();
    cbRepIncludeHelp->setChecked(Value.repIncludeHelp);
    cbRepBuildAfterScan->setChecked(Value.repBuildAfterScan);
    cbRepShowAfterScan->setChecked(Value.ch_repShowAfterScan);
    ReportRule();
    CommaTextToListItems(Value.ScriptSearchSimple, lvScriptSim);
    CommaTextToListItems(Value.ScriptSearchAdv, lvScriptAdv);
    cbScriptAdvanced->setChecked(Value.ScriptAdvanced);
    // Needed when the box already had the right state and so sent no signal.
    ScriptAdvancedClick();
    CommaTextToListItems(Value.WebPagesExt, lvWebPagesExt);
}

void TAuditGenCfgBox::ListItemsToStrings(QListWidget *Items, QStringList &Strings)
{
    // The output list is emptied first, so the result replaces whatever the caller passed in.
    Strings.clear();
    for (int i = 0; i < Items->count(); ++i) {
        const QString caption = Items->item(i)->text();
        if (!caption.trimmed().isEmpty())
            Strings << caption;
    }
}

// Replaces all items of the list. From "htm", " " and " shtml" it keeps the first and the last,
// the latter with its leading space.
void TAuditGenCfgBox::StringsToListItems(const QStringList &Strings, QListWidget *Items)
{
    // Repainting is held back until the list is complete.
    Items->setUpdatesEnabled(false);
    Items->clear();
    for (const QString &s : Strings) {
        if (!s.trimmed().isEmpty())
            addItem(Items, s);
    }
    Items->setUpdatesEnabled(true);
}

void TAuditGenCfgBox::CommaTextToListItems(const QString &Text, QListWidget *Items)
{
    StringsToListItems(zb::platform::fromCommaText(Text), Items);
}

QString TAuditGenCfgBox::ListItemsToCommaText(QListWidget *Items)
{
    // Blank entries are dropped before the text is built, so an unfinished Add leaves no trace in
    // the saved value.
    QStringList strings;
    ListItemsToStrings(Items, strings);
    return zb::platform::commaText(strings);
}

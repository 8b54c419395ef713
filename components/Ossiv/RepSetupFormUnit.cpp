/*
 * Builds the settings page for statistics reports and moves its values between the controls and
 * the registry. StoredValues gives the names and defaults, m_storage holds the current strings,
 * and LoadDesign ties names to controls with bind. Load goes from the registry through m_storage
 * to setControl; SaveTo goes back through controlValue and writes the whole list. The tree at the
 * left picks the notebook page, and check box handlers enable or disable the controls that depend
 * on them. LoadDesign must run before FormCreate, Load and SaveTo, which use the controls and
 * bindings it makes.
 */
#include "components/Ossiv/RepSetupFormUnit.h"

#include "components/controls/HETreeView.h"
#include "components/controls/PageControls.h"

#include "platform/com/ErrorInfo.h"
#include "platform/registry/Registry.h"

#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>

namespace {

using namespace zb::controls;
using zb::platform::RegistryBatch;
using zb::platform::RegistryError;
using zb::platform::Registry;

// The order of the captions is part of the stored format: the registry holds the index, so
// ReportDateTimeAlignment's default "1" means Center. Inserting or moving an entry changes the
// meaning of values already saved.
const QStringList kAlignments = {QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right")};
// Stored by index too: the default "2" of PolLegGr selects Top.
const QStringList kPositions = {QStringLiteral("Left"), QStringLiteral("Right"), QStringLiteral("Top"),
                                QStringLiteral("Bottom")};
// Stored by index: the default "2" of StyleGr, StylePod and StyleSect selects Name and Value.
const QStringList kStyles = {QStringLiteral("Name"), QStringLiteral("Value"), QStringLiteral("Name and Value")};
// Unlike the lists above, the entry's text is stored, not its index, so this order may change but
// a removed entry can no longer be selected by a saved value.
const QStringList kRefreshMinutes = {QStringLiteral("3"),  QStringLiteral("5"),   QStringLiteral("10"),
                                     QStringLiteral("15"), QStringLiteral("30"),  QStringLiteral("60"),
                                     QStringLiteral("120"), QStringLiteral("180")};

// The colour of a picker button: the 32-bit colour value, red in the low byte.
void setButtonColor(QPushButton *b, quint32 value)
{
    // The property is the real value, which the click handler and controlValue read back; the
    // style sheet only shows it. All 32 bits are kept, though the top byte plays no part in the
    // shown colour.
    b->setProperty("Color", value);
    // For the default 13421619 (0xCCCC33) this gives red 51, green 204 and blue 204.
    const QColor c(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; }").arg(c.name()));
}

// The button is made without a parent and gets one when its row joins the page's layout. The
// parent argument serves the click connection and the colour dialog.
QPushButton *colorPicker(const char *name, QWidget *parent)
{
    auto *b = named(new QPushButton, name);
    b->setFixedWidth(60);
    setButtonColor(b, 0);
    QObject::connect(b, &QPushButton::clicked, parent, [b, parent] {
        const quint32 v = b->property("Color").toUInt();
        const QColor chosen = QColorDialog::getColor(QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF), parent);
        // A cancelled dialog returns an invalid colour, and the button then keeps its old value. A
        // chosen colour is packed with red lowest and a zero top byte.
        if (chosen.isValid())
            setButtonColor(b, quint32(chosen.red()) | quint32(chosen.green()) << 8 | quint32(chosen.blue()) << 16);
    });
    return b;
}

// Adds a titled box to the layout and returns it, so that the caller can install the box's own
// layout.
QGroupBox *group(const QString &title, QLayout *into)
{
    auto *g = new QGroupBox(title);
    into->addWidget(g);
    return g;
}

// Lines the widgets up at the left; the stretch takes the spare width. The layout has no owner
// until the caller adds it to another one, which also gives the widgets their parent.
QHBoxLayout *row(std::initializer_list<QWidget *> widgets)
{
    auto *r = new QHBoxLayout;
    for (QWidget *w : widgets)
        r->addWidget(w);
    r->addStretch();
    return r;
}

// Strict reading of a stored number: blanks around it are allowed, so " 12 " gives 12, but an
// empty text, other characters or a number beyond the int range throw. The exception leaves
// setControl and Load, so the bindings after the bad value are not applied.
int toInteger(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        throw zb::com::ComError(E_FAIL, QStringLiteral("'%1' is not a valid integer value").arg(text));
    return v;
}

} // namespace

// The list decides what Load reads and SaveTo writes, so a new setting needs an entry here as well
// as a bind call in LoadDesign. Defaults are strings in the form controlValue produces.
// GeneralProfile has no control: it is loaded and written back unchanged.
const QList<TRepSetupForm::TStoredValue> &TRepSetupForm::StoredValues()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QList<TStoredValue> values = {
        {QStringLiteral("MinNewReqToReportTimeMin"), QStringLiteral("30")},
        {QStringLiteral("ReportTextAlignment"), QStringLiteral("0")},
        {QStringLiteral("ReportNumericAlignment"), QStringLiteral("0")},
        {QStringLiteral("ReportDateTimeAlignment"), QStringLiteral("1")},
        {QStringLiteral("ShowGraphTableBar"), QStringLiteral("1")},
        {QStringLiteral("RaspGraphTableBar"), QStringLiteral("1")},
        {QStringLiteral("MaxGraphTableBarWidth"), QStringLiteral("60")},
        {QStringLiteral("MaxGraphTableBarHeight"), QStringLiteral("50")},
        {QStringLiteral("AlignGraphTableBar"), QStringLiteral("1")},
        {QStringLiteral("UseOneColorGraphTableBar"), QStringLiteral("0")},
        {QStringLiteral("ColorGraphTableBar"), QStringLiteral("13421619")},
        {QStringLiteral("ColorTable"), QStringLiteral("0")},
        {QStringLiteral("ColorRectTable"), QStringLiteral("1")},
        {QStringLiteral("LegendOnGraphic"), QStringLiteral("1")},
        {QStringLiteral("PolLegGr"), QStringLiteral("2")},
        {QStringLiteral("StyleGr"), QStringLiteral("2")},
        {QStringLiteral("StylePod"), QStringLiteral("2")},
        {QStringLiteral("GradientChart"), QStringLiteral("1")},
        {QStringLiteral("FirstColor"), QStringLiteral("15859697")},
        {QStringLiteral("LastColor"), QStringLiteral("15859697")},
        {QStringLiteral("SetkaOnGraphicHorz"), QStringLiteral("1")},
        {QStringLiteral("SetkaOnGraphicVert"), QStringLiteral("0")},
        {QStringLiteral("CircleDiag"), QStringLiteral("0")},
        {QStringLiteral("TreeDDiag"), QStringLiteral("1")},
        {QStringLiteral("PodpSectDiag"), QStringLiteral("1")},
        {QStringLiteral("StyleSect"), QStringLiteral("2")},
        {QStringLiteral("OutAsScreen"), QStringLiteral("1")},
        {QStringLiteral("OutTables"), QStringLiteral("1")},
        {QStringLiteral("OutGraph"), QStringLiteral("1")},
        {QStringLiteral("OutGraphWidth"), QStringLiteral("600")},
        {QStringLiteral("OutGraphHeight"), QStringLiteral("400")},
        {QStringLiteral("OutGraphFill"), QStringLiteral("0")},
        {QStringLiteral("OutGraphLegendGr"), QStringLiteral("1")},
        {QStringLiteral("OutGraphLegendPositionGr"), QStringLiteral("2")},
        {QStringLiteral("OutGraphLegendStyleGr"), QStringLiteral("2")},
        {QStringLiteral("OutGraphLegendDg"), QStringLiteral("1")},
        {QStringLiteral("OutGraphLegendPositionDg"), QStringLiteral("2")},
        {QStringLiteral("OutGraphLegendStyleDg"), QStringLiteral("2")},
        {QStringLiteral("OutGraphPodpSect"), QStringLiteral("1")},
        {QStringLiteral("OutGraphPodpSectStyle"), QStringLiteral("2")},
        {QStringLiteral("GeneralProfile"), QStringLiteral("default")},
    };
    return values;
}

TRepSetupForm::TRepSetupForm(QWidget *Owner) : TControlScrollBox(Owner)
{
    setObjectName(QStringLiteral("RepSetupForm"));
    setProperty("HelpContext", 7471);
    // With the defaults in place, m_storage has an entry for every stored name, and a value the
    // registry lacks still has something to show when Load fills the controls.
    for (const TStoredValue &v : StoredValues())
        m_storage.insert(v.name, v.def);
    InitForm();
}

TRepSetupForm::~TRepSetupForm() = default;

// The kind decides which class setControl and controlValue cast the control to, without a check at
// run time, so it must fit the widget: Text a combo box, Flag a check box, Number a spin box,
// Color a push button. Index takes a combo box, or a set of radio buttons when a group is passed.
void TRepSetupForm::bind(const char *name, Kind kind, QWidget *control, QButtonGroup *group)
{
    m_bindings.append({QString::fromLatin1(name), kind, control, group});
}

// Makes the tree, the four pages, the bindings and the connections, in that order, because the
// last two need the finished controls. The pages must be added in the order of the tree's nodes,
// since a node's position is used as the page number: Layouts shows HelpPage (0), General 1,
// Screen 2 and Print the Output page (3).
bool TRepSetupForm::LoadDesign()
{
    auto *root = new QHBoxLayout(Content());
    root->setContentsMargins(0, 0, 0, 0);
    StatSetupTree = named(new THETreeView, "StatSetupTree");
    StatSetupTree->setFixedWidth(170);
    StatSetupTree->setStyleSheet(QStringLiteral("THETreeView { background: rgb(240,240,240); }"));
    // The nodes are only for navigation, so their captions must not be editable in place.
    StatSetupTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StatSetupTree->setRootIsDecorated(false);
    StatSetupTree->SetHotTrack(true);
    StatSetupTree->setProperty("HelpContext", 7512);
    auto *layouts = new QTreeWidgetItem(StatSetupTree, {QStringLiteral("Layouts")});
    for (const char *t : {"General", "Screen", "Print"})
        new QTreeWidgetItem(layouts, {QString::fromLatin1(t)});
    root->addWidget(StatSetupTree);
    Notebook = named(new QStackedWidget, "Notebook");
    // The stretch factor gives the notebook all the width beside the fixed 170 pixels of the tree.
    root->addWidget(Notebook, 1);

    // HelpPage
    QVBoxLayout *l = AddTitledPage(Notebook, QStringLiteral("HelpPage"), QStringLiteral("Layouts"));
    const auto text = [](const QString &t, QVBoxLayout *into, bool bold = false) {
        // The label is added in either case; the condition tests only bold.
        if (QLabel *label = addText(into, t); bold)
            label->setStyleSheet(QStringLiteral("QLabel { font-weight: bold; }"));
    };
    text(QStringLiteral("You can customize reports here."), l);
    text(QStringLiteral("General"), l, true);
    text(QStringLiteral("Specify alignment in the tables that will be applied to text, numeric and date/time data. "
                        "Point out whether you want to use visualization bars and what they will look like."),
         l);
    text(QStringLiteral("Screen"), l, true);
    text(QStringLiteral("Here you have to set tables and charts layout, such as cells highlighting, legend display, "
                        "legend and hint styles for different types of charts, line chart grid availability etc."),
         l);
    text(QStringLiteral("Print"), l, true);
    text(QStringLiteral("Note that the way a report looks on your monitor screen can be different from the layout "
                        "of its printed copy. You can specify whether you want tables or charts (or both) to be "
                        "displayed in your report, chart dimensions, if you want to use legends for different types "
                        "of charts, legend location and style etc."),
         l);
    l->addStretch();

    // General
    l = AddTitledPage(Notebook, QStringLiteral("General"), QStringLiteral("General"));
    // Controls that a handler uses are members. The others, such as this one, stay local and are
    // reached later only through their binding.
    auto *refresh = combo("AutoRefreshComboBox", kRefreshMinutes);
    l->addLayout(row({new QLabel(QStringLiteral("Refresh report after")), refresh,
                      new QLabel(QStringLiteral("min. since last view"))}));
    auto *align = new QFormLayout(group(QStringLiteral(" Alignment in tables "), l));
    auto *textAlign = combo("TextAlignmentComboBox", kAlignments);
    auto *numericAlign = combo("NumericAlignmentComboBox", kAlignments);
    auto *dateAlign = combo("DateTimeAlignmentComboBox", kAlignments);
    align->addRow(QStringLiteral("Text data:"), textAlign);
    align->addRow(QStringLiteral("Numeric data:"), numericAlign);
    align->addRow(QStringLiteral("Date/time data:"), dateAlign);
    ShowGraphBarOnTableCheckBox =
        check("ShowGraphBarOnTableCheckBox", QStringLiteral("Show visualizations next to numbers"));
    l->addWidget(ShowGraphBarOnTableCheckBox);
    auto *rasp = named(new QGroupBox(QStringLiteral(" Show visualization bar ")), "TableBarsRaspRadioGroup");
    TableBarsRaspRadioGroup = rasp;
    // Owned by the box, so the group lives as long as its radio buttons do.
    auto *raspGroup = new QButtonGroup(rasp);
    auto *raspLayout = new QHBoxLayout(rasp);
    for (int i = 0; i < 2; ++i) {
        auto *rb = new QRadioButton(i == 0 ? QStringLiteral("Left from text") : QStringLiteral("Right from text"));
        // The id is the number that gets stored, so the default "1" of RaspGraphTableBar means
        // Right from text.
        raspGroup->addButton(rb, i);
        raspLayout->addWidget(rb);
    }
    l->addWidget(rasp);
    TableGraphBarWidthRxSpinEdit = spin("TableGraphBarWidthRxSpinEdit", 10, 100);
    TableGraphBarHeightRxSpinEdit = spin("TableGraphBarHeightRxSpinEdit", 1, 100);
    l->addLayout(row({new QLabel(QStringLiteral("Width (%):")), TableGraphBarWidthRxSpinEdit,
                      new QLabel(QStringLiteral("Height (%):")), TableGraphBarHeightRxSpinEdit}));
    AlignedBarsCheckBox = check("AlignedBarsCheckBox", QStringLiteral("Aligned visualization bars"));
    TableGraphUseOneColorCheckBox = check("TableGraphUseOneColorCheckBox", QStringLiteral("Use one color"));
    TableGraphColorPickerButton = colorPicker("TableGraphColorPickerButton", this);
    l->addWidget(AlignedBarsCheckBox);
    l->addWidget(TableGraphUseOneColorCheckBox);
    l->addLayout(row({new QLabel(QStringLiteral("Default color:")), TableGraphColorPickerButton}));
    l->addStretch();

    // Screen
    l = AddTitledPage(Notebook, QStringLiteral("Screen"), QStringLiteral("Screen"));
    auto *table = new QVBoxLayout(group(QStringLiteral(" Table settings "), l));
    // No handler depends on this box or the next, so both are always enabled and need no member.
    auto *colorTable = check("ColorTableCheckBox", QStringLiteral("Highlight cells with legend colors"));
    auto *colorRect = check("ColorRectCheckBox", QStringLiteral("Associate with legend colors"));
    table->addWidget(colorTable);
    table->addWidget(colorRect);
    auto *chart = new QVBoxLayout(group(QStringLiteral(" General chart settings "), l));
    LegendOnGrCheckBox = check("LegendOnGrCheckBox", QStringLiteral("Show legend"));
    LegendPlacementComboBox = combo("LegendPlacementComboBox", kPositions);
    chart->addLayout(row({LegendOnGrCheckBox, LegendPlacementComboBox}));
    LegendStyleComboBox = combo("LegendStyleComboBox", kStyles);
    chart->addLayout(row({new QLabel(QStringLiteral("Legend style:")), LegendStyleComboBox}));
    auto *hintStyle = combo("HintStyleComboBox", kStyles);
    chart->addLayout(row({new QLabel(QStringLiteral("Hint style:")), hintStyle}));
    GradientChartCheckBox = check("GradientChartCheckBox", QStringLiteral("Chart in gradient colors "));
    chart->addWidget(GradientChartCheckBox);
    lbTopColor = named(new QLabel(QStringLiteral("Top color:")), "lbTopColor");
    lbBottomColor = named(new QLabel(QStringLiteral("Bottom color:")), "lbBottomColor");
    FirstColorPickerButton = colorPicker("FirstColorPickerButton", this);
    LastColorPickerButton = colorPicker("LastColorPickerButton", this);
    chart->addLayout(row({lbTopColor, FirstColorPickerButton, lbBottomColor, LastColorPickerButton}));
    auto *grid = new QVBoxLayout(group(QStringLiteral(" Show grid in line chart "), l));
    auto *horz = check("SetkaOnGrHorzCheckBox", QStringLiteral("Horizontal grid"));
    auto *vert = check("SetkaOnGrVertCheckBox", QStringLiteral("Vertical grid"));
    grid->addWidget(horz);
    grid->addWidget(vert);
    auto *pie = new QVBoxLayout(group(QStringLiteral(" Pie chart settings "), l));
    auto *circle = check("CircleDiagCheckBox", QStringLiteral("Circular chart"));
    auto *threeD = check("TreeDDiagCheckBox", QStringLiteral("3D chart view"));
    PodpSectDiagCheckBox = check("PodpSectDiagCheckBox", QStringLiteral("Show chart labels"));
    LabelsStyleComboBox = combo("LabelsStyleComboBox", kStyles);
    pie->addWidget(circle);
    pie->addWidget(threeD);
    pie->addWidget(PodpSectDiagCheckBox);
    pie->addLayout(row({new QLabel(QStringLiteral("Labels style:")), LabelsStyleComboBox}));
    l->addStretch();

    // Output
    l = AddTitledPage(Notebook, QStringLiteral("Output"), QStringLiteral("Print"));
    // The Table and Chart boxes choose what is printed when the report is not printed as
    // displayed; OutAsScreenCheckBoxClick enables them only then.
    auto *print = new QVBoxLayout(group(QStringLiteral(" Print "), l));
    OutAsScreenCheckBox = check("OutAsScreenCheckBox", QStringLiteral("Print as displayed"));
    TableCheckBox = check("TableCheckBox", QStringLiteral("Table(s)"));
    ChartCheckBox = check("ChartCheckBox", QStringLiteral(" Chart"));
    print->addWidget(OutAsScreenCheckBox);
    print->addLayout(row({new QLabel(QStringLiteral("Print selected")), TableCheckBox, ChartCheckBox}));
    auto *size = new QVBoxLayout(group(QStringLiteral(" Chart settings "), l));
    auto *width = spin("WidthRxSpinEdit", 600, 2000);
    auto *height = spin("HeightRxSpinEdit", 400, 1500);
    auto *fill = check("ZalivCheckBox", QStringLiteral("Use gradient colors"));
    size->addLayout(row({new QLabel(QStringLiteral("Width:")), width, new QLabel(QStringLiteral("Height:")), height}));
    size->addWidget(fill);
    auto *line = new QVBoxLayout(group(QStringLiteral(" Line chart "), l));
    GrLegendCheckBox = check("GrLegendCheckBox", QStringLiteral("Show legend:"));
    GrLegendPositionComboBox = combo("GrLegendPositionComboBox", kPositions);
    GrLegendStyleComboBox = combo("GrLegendStyleComboBox", kStyles);
    line->addLayout(row({GrLegendCheckBox, GrLegendPositionComboBox}));
    line->addLayout(row({new QLabel(QStringLiteral("Legend style:")), GrLegendStyleComboBox}));
    auto *printPie = new QVBoxLayout(group(QStringLiteral(" Pie chart "), l));
    DgLegendCheckBox = check("DgLegendCheckBox", QStringLiteral("Show legend:"));
    DgLegendPositionComboBox = combo("DgLegendPositionComboBox", kPositions);
    DgLegendStyleComboBox = combo("DgLegendStyleComboBox", kStyles);
    PodpSectCheckBox = check("PodpSectCheckBox", QStringLiteral("Show chart labels"));
    DgStylePodpComboBox = combo("DgStylePodpComboBox", kStyles);
    printPie->addLayout(row({DgLegendCheckBox, DgLegendPositionComboBox}));
    printPie->addLayout(row({new QLabel(QStringLiteral("Legend style:")), DgLegendStyleComboBox}));
    printPie->addWidget(PodpSectCheckBox);
    printPie->addLayout(row({new QLabel(QStringLiteral("Labels style:")), DgStylePodpComboBox}));
    l->addStretch();

    // The stored values in the storage's order, each with its control.
    bind("MinNewReqToReportTimeMin", Kind::Text, refresh);
    bind("ReportTextAlignment", Kind::Index, textAlign);
    bind("ReportNumericAlignment", Kind::Index, numericAlign);
    bind("ReportDateTimeAlignment", Kind::Index, dateAlign);
    bind("ShowGraphTableBar", Kind::Flag, ShowGraphBarOnTableCheckBox);
    // The box is passed as the control, but the value lives in the button group: with a group
    // given, setControl and controlValue never look at the box.
    bind("RaspGraphTableBar", Kind::Index, rasp, raspGroup);
    bind("MaxGraphTableBarWidth", Kind::Number, TableGraphBarWidthRxSpinEdit);
    bind("MaxGraphTableBarHeight", Kind::Number, TableGraphBarHeightRxSpinEdit);
    bind("AlignGraphTableBar", Kind::Flag, AlignedBarsCheckBox);
    bind("UseOneColorGraphTableBar", Kind::Flag, TableGraphUseOneColorCheckBox);
    // Goes through the button's Color property, because a push button has no value of its own.
    bind("ColorGraphTableBar", Kind::Color, TableGraphColorPickerButton);
    bind("ColorTable", Kind::Flag, colorTable);
    bind("ColorRectTable", Kind::Flag, colorRect);
    bind("LegendOnGraphic", Kind::Flag, LegendOnGrCheckBox);
    bind("PolLegGr", Kind::Index, LegendPlacementComboBox);
    bind("StyleGr", Kind::Index, LegendStyleComboBox);
    bind("StylePod", Kind::Index, hintStyle);
    bind("GradientChart", Kind::Flag, GradientChartCheckBox);
    bind("FirstColor", Kind::Color, FirstColorPickerButton);
    bind("LastColor", Kind::Color, LastColorPickerButton);
    bind("SetkaOnGraphicHorz", Kind::Flag, horz);
    bind("SetkaOnGraphicVert", Kind::Flag, vert);
    bind("CircleDiag", Kind::Flag, circle);
    bind("TreeDDiag", Kind::Flag, threeD);
    bind("PodpSectDiag", Kind::Flag, PodpSectDiagCheckBox);
    bind("StyleSect", Kind::Index, LabelsStyleComboBox);
    bind("OutAsScreen", Kind::Flag, OutAsScreenCheckBox);
    bind("OutTables", Kind::Flag, TableCheckBox);
    bind("OutGraph", Kind::Flag, ChartCheckBox);
    bind("OutGraphWidth", Kind::Number, width);
    bind("OutGraphHeight", Kind::Number, height);
    bind("OutGraphFill", Kind::Flag, fill);
    bind("OutGraphLegendGr", Kind::Flag, GrLegendCheckBox);
    bind("OutGraphLegendPositionGr", Kind::Index, GrLegendPositionComboBox);
    bind("OutGraphLegendStyleGr", Kind::Index, GrLegendStyleComboBox);
    bind("OutGraphLegendDg", Kind::Flag, DgLegendCheckBox);
    bind("OutGraphLegendPositionDg", Kind::Index, DgLegendPositionComboBox);
    bind("OutGraphLegendStyleDg", Kind::Index, DgLegendStyleComboBox);
    bind("OutGraphPodpSect", Kind::Flag, PodpSectCheckBox);
    bind("OutGraphPodpSectStyle", Kind::Index, DgStylePodpComboBox);

    // The toggled signal is used rather than clicked, so the handlers also run when Load changes a
    // box from code, and the dependent controls follow the loaded values.
    connect(ShowGraphBarOnTableCheckBox, &QCheckBox::toggled, this,
            &TRepSetupForm::ShowGraphBarOnTableCheckBoxClick);
    connect(LegendOnGrCheckBox, &QCheckBox::toggled, this, &TRepSetupForm::LegendOnGrCheckBoxClick);
    connect(GradientChartCheckBox, &QCheckBox::toggled, this, &TRepSetupForm::GradientChartCheckBoxClick);
    connect(PodpSectDiagCheckBox, &QCheckBox::toggled, this, &TRepSetupForm::PodpSectDiagCheckBoxClick);
    connect(OutAsScreenCheckBox, &QCheckBox::toggled, this, &TRepSetupForm::OutAsScreenCheckBoxClick);
    connect(TableCheckBox, &QCheckBox::toggled, this, &TRepSetupForm::TableCheckBoxClick);
    connect(GrLegendCheckBox, &QCheckBox::toggled, this, &TRepSetupForm::GrLegendCheckBoxClick);
    connect(DgLegendCheckBox, &QCheckBox::toggled, this, &TRepSetupForm::DgLegendCheckBoxClick);
    connect(PodpSectCheckBox, &QCheckBox::toggled, this, &TRepSetupForm::PodpSectCheckBoxClick);
    // An index outside the notebook, as may come without a current node, leaves the shown page
    // alone.
    connect(StatSetupTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        const int index = StatSetupTree->AbsoluteIndex(item);
        if (index >= 0 && index < Notebook->count())
            Notebook->setCurrentIndex(index);
    });
    // Refuses every collapse: the tree draws no arrow at its top level, and the page nodes must
    // stay in reach once FormCreate has expanded them.
    StatSetupTree->OnCollapsing = [](THETreeView *, QTreeWidgetItem *, bool &allow) { allow = false; };
    return true;
}

// Runs the handlers once by hand, because toggled is not sent for the state the boxes start in.
// TableCheckBoxClick is left out: it does not enable anything but may tick a box, which would
// change a setting.
void TRepSetupForm::FormCreate()
{
    StatSetupTree->expandAll();
    StatSetupTree->SetBoldedZerroLevel(true);
    ShowGraphBarOnTableCheckBoxClick();
    LegendOnGrCheckBoxClick();
    GradientChartCheckBoxClick();
    PodpSectDiagCheckBoxClick();
    OutAsScreenCheckBoxClick();
    GrLegendCheckBoxClick();
    DgLegendCheckBoxClick();
    PodpSectCheckBoxClick();
}

// Enabling affects only what the user can touch. controlValue reads disabled controls too, so
// these settings are saved and come back when the box is ticked again.
void TRepSetupForm::ShowGraphBarOnTableCheckBoxClick()
{
    const bool on = ShowGraphBarOnTableCheckBox->isChecked();
    // The casts give the braced list a single element type, without which the loop would not
    // compile.
    for (QWidget *w : {TableBarsRaspRadioGroup, static_cast<QWidget *>(TableGraphBarWidthRxSpinEdit),
                       static_cast<QWidget *>(TableGraphBarHeightRxSpinEdit), static_cast<QWidget *>(AlignedBarsCheckBox),
                       static_cast<QWidget *>(TableGraphColorPickerButton),
                       static_cast<QWidget *>(TableGraphUseOneColorCheckBox)})
        w->setEnabled(on);
}

void TRepSetupForm::LegendOnGrCheckBoxClick()
{
    LegendPlacementComboBox->setEnabled(LegendOnGrCheckBox->isChecked());
    LegendStyleComboBox->setEnabled(LegendOnGrCheckBox->isChecked());
}

// The two captions are disabled along with their buttons, so that they look inactive too.
void TRepSetupForm::GradientChartCheckBoxClick()
{
    const bool on = GradientChartCheckBox->isChecked();
    for (QWidget *w : {static_cast<QWidget *>(lbTopColor), static_cast<QWidget *>(lbBottomColor),
                       static_cast<QWidget *>(FirstColorPickerButton), static_cast<QWidget *>(LastColorPickerButton)})
        w->setEnabled(on);
}

void TRepSetupForm::PodpSectDiagCheckBoxClick()
{
    LabelsStyleComboBox->setEnabled(PodpSectDiagCheckBox->isChecked());
}

// Works the other way round from the other handlers: ticking the box disables its dependents,
// since printing as displayed leaves nothing to select.
void TRepSetupForm::OutAsScreenCheckBoxClick()
{
    TableCheckBox->setEnabled(!OutAsScreenCheckBox->isChecked());
    ChartCheckBox->setEnabled(!OutAsScreenCheckBox->isChecked());
}

// Puts the tick back when the user clears Table while Chart is clear as well. Setting it sends
// toggled again and so enters this method a second time, but that call finds the box ticked and
// does nothing.
void TRepSetupForm::TableCheckBoxClick()
{
    // Printing nothing at all is not a choice.
    if (!TableCheckBox->isChecked() && !ChartCheckBox->isChecked())
        TableCheckBox->setChecked(true);
}

void TRepSetupForm::GrLegendCheckBoxClick()
{
    GrLegendPositionComboBox->setEnabled(GrLegendCheckBox->isChecked());
    GrLegendStyleComboBox->setEnabled(GrLegendCheckBox->isChecked());
}

void TRepSetupForm::DgLegendCheckBoxClick()
{
    DgLegendPositionComboBox->setEnabled(DgLegendCheckBox->isChecked());
    DgLegendStyleComboBox->setEnabled(DgLegendCheckBox->isChecked());
}

void TRepSetupForm::PodpSectCheckBoxClick()
{
    DgStylePodpComboBox->setEnabled(PodpSectCheckBox->isChecked());
}

// Shows one stored string in its control. Text and Index values that match no entry are shown as
// no selection, while Index, Number and Color values that are not integers throw from toInteger.
void TRepSetupForm::setControl(const Binding &b, const QString &value)
{
    switch (b.kind) {
    case Kind::Text: {
        auto *c = static_cast<QComboBox *>(b.control);
        // Looks for the caption, not the position: "30" selects the fifth entry of the refresh
        // list, while "45" is not found and gives -1, which clears the selection.
        c->setCurrentIndex(c->findText(value, Qt::MatchExactly));
        break;
    }
    case Kind::Index:
        if (b.group) {
            if (QAbstractButton *button = b.group->button(toInteger(value))) {
                button->setChecked(true);
            } else {
                // An id without a button, such as 7, must leave both radio buttons clear. An
                // exclusive group does not let its checked button be unchecked, so exclusivity is
                // lifted for the loop and restored after it. checkedId is then -1, which SaveTo
                // stores and a later Load shows the same way.
                b.group->setExclusive(false);
                for (QAbstractButton *other : b.group->buttons())
                    other->setChecked(false);
                b.group->setExclusive(true);
            }
        } else {
            auto *c = static_cast<QComboBox *>(b.control);
            const int index = toInteger(value);
            // An index outside the list becomes -1, no selection: with the three alignments, 2
            // selects Right and 3 selects nothing.
            c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1);
        }
        break;
    case Kind::Flag:
        // Only exactly "1" ticks the box; "0", an empty text or any other number clears it.
        static_cast<QCheckBox *>(b.control)->setChecked(value == QLatin1String("1"));
        break;
    case Kind::Number:
        // The spin box moves a number outside its range to the nearest limit, so a later SaveTo
        // writes the limit and not the number that was loaded.
        static_cast<QSpinBox *>(b.control)->setValue(toInteger(value));
        break;
    case Kind::Color:
        // Colours are stored as signed integers, so a negative number is valid here and the cast
        // brings back its 32 bits: "-1" becomes 0xFFFFFFFF, shown as white.
        setButtonColor(static_cast<QPushButton *>(b.control), quint32(toInteger(value)));
        break;
    case Kind::None:
        break;
    }
}

// The reverse of setControl: gives the string that setControl would turn back into the control's
// present state.
QString TRepSetupForm::controlValue(const Binding &b) const
{
    switch (b.kind) {
    case Kind::Text:
        return static_cast<QComboBox *>(b.control)->currentText();
    case Kind::Index:
        // Both sources give -1 when nothing is selected, so that state is stored as "-1".
        return QString::number(b.group ? b.group->checkedId() : static_cast<QComboBox *>(b.control)->currentIndex());
    case Kind::Flag:
        return static_cast<QCheckBox *>(b.control)->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    case Kind::Number:
        return QString::number(static_cast<QSpinBox *>(b.control)->value());
    case Kind::Color:
        // Written as signed because toInteger reads an int: 0xFFFFFFFF goes out as "-1" and can be
        // read back, while "4294967295" would be refused.
        return QString::number(qint32(b.control->property("Color").toUInt()));
    case Kind::None:
        break;
    }
    return {};
}

// Takes over the values the registry has, then sets every control. A missing key or value leaves
// the string m_storage already holds: the default at first, later whatever the last Load or SaveTo
// put there.
void TRepSetupForm::Load()
{
    // The profile name is fixed, and SaveTo uses the same key. The path comes from outside the
    // form and must be set before either method is called.
    const zb::platform::RegKey key = Registry::currentUser().openKey(m_keyPath + QStringLiteral("\\default"));
    for (const TStoredValue &v : StoredValues()) {
        if (key.isValid() && key.valueExists(v.name))
            m_storage[v.name] = key.readString(v.name);
    }
    // Runs over the bindings, not the stored values, so GeneralProfile is skipped here. Changing
    // the check boxes triggers their handlers, which bring the dependent controls up to date.
    for (const Binding &b : m_bindings)
        setControl(b, m_storage.value(b.name));
}

// Collects the controls into m_storage first and touches the registry only afterwards, so
// m_storage holds the user's choices even if the writing fails.
void TRepSetupForm::SaveTo()
{
    // A name bound here but absent from StoredValues would stay in m_storage and never be written.
    for (const Binding &b : m_bindings)
        m_storage[b.name] = controlValue(b);
    const zb::platform::RegKey key = Registry::currentUser().openKey(m_keyPath + QStringLiteral("\\default"), true);
    RegistryBatch batch; // every value or none
    // Writes the full list each time, defaults included, so after a successful save the key holds
    // every value as a string.
    for (const TStoredValue &v : StoredValues())
        key.writeString(v.name, m_storage.value(v.name));
}

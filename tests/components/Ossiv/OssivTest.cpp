// The statistics configurator: registered with zbregsvr, created through the
// object layer, its one set of values kept in the registry store.
#include "shared/zbcommon/Ossiv_TLB.h"
#include "shared/zbcommon/ServerComponents.h"

#include "tests/components/ComponentsTestSupport.h"
#include "tests/shared/zbcommon/QtPrinters.h"

#include "platform/com/ComObject.h"
#include "platform/com/ComServer.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/RunningObjectTable.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTreeWidget>

using namespace zb::com;
using zb::platform::Registry;
using zb::platform::RegType;

namespace {

// The one key that both loading and saving use, whatever profile name a call gives: a load of
// "whatever" and a save to "another name" both end up here. It lies below Software\Zembra\Stat,
// which TearDown deletes, so a path outside that key would carry values from one test into the
// next.
const QString kValues = QStringLiteral("Software\\Zembra\\Stat\\Profiles\\default");

using Events = zb::testing::ChangeCounter<ICoOssivEvents>;

// The defaults of a never-saved key, as written by the first save.
const QList<std::pair<const char *, const char *>> kDefaults = {
    {"MinNewReqToReportTimeMin", "30"}, {"ReportTextAlignment", "0"},      {"ReportNumericAlignment", "0"},
    {"ReportDateTimeAlignment", "1"},   {"ShowGraphTableBar", "1"},        {"RaspGraphTableBar", "1"},
    {"MaxGraphTableBarWidth", "60"},    {"MaxGraphTableBarHeight", "50"},  {"AlignGraphTableBar", "1"},
    {"UseOneColorGraphTableBar", "0"},  {"ColorGraphTableBar", "13421619"}, {"ColorTable", "0"},
    {"ColorRectTable", "1"},            {"LegendOnGraphic", "1"},          {"PolLegGr", "2"},
    {"StyleGr", "2"},                   {"StylePod", "2"},                 {"GradientChart", "1"},
    {"FirstColor", "15859697"},         {"LastColor", "15859697"},         {"SetkaOnGraphicHorz", "1"},
    {"SetkaOnGraphicVert", "0"},        {"CircleDiag", "0"},               {"TreeDDiag", "1"},
    {"PodpSectDiag", "1"},              {"StyleSect", "2"},                {"OutAsScreen", "1"},
    {"OutTables", "1"},                 {"OutGraph", "1"},                 {"OutGraphWidth", "600"},
    {"OutGraphHeight", "400"},          {"OutGraphFill", "0"},             {"OutGraphLegendGr", "1"},
    {"OutGraphLegendPositionGr", "2"},  {"OutGraphLegendStyleGr", "2"},    {"OutGraphLegendDg", "1"},
    {"OutGraphLegendPositionDg", "2"},  {"OutGraphLegendStyleDg", "2"},    {"OutGraphPodpSect", "1"},
    {"OutGraphPodpSectStyle", "2"},     {"GeneralProfile", "default"},
};

// Gives each test a configurator with a counting event sink already attached. Members are
// destroyed in reverse order, so the host window goes first and the reference to the configurator
// last.
class Ossiv : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Registration comes before creation, because CoCreateInstance finds the module through
        // the registered class.
        zb::testing::registerModules({"Tavrin", "Ossiv"});
        ASSERT_EQ(CoCreateInstance(CLASS_CoOssiv, ossiv), S_OK);
        events = makeObject<Events>();
        // The cookie names this connection; TearDown hands it back to end exactly this one.
        ASSERT_EQ(adviseSink(ossiv.get(), events.get(), &cookie), S_OK);
    }
    void TearDown() override
    {
        unadviseSink<ICoOssivEvents>(ossiv.get(), cookie);
        // Removes the parent of kValues, so that the next test again starts from a key that was
        // never saved.
        Registry::currentUser().deleteKey("Software\\Zembra\\Stat");
    }
    QWidget *makePage()
    {
        QWidget *frame = nullptr;
        // These checks are EXPECT and not ASSERT because a fatal assertion returns without a
        // value, which a function returning a pointer can't do.
        EXPECT_EQ(ossiv->FrameFactory(&host, &frame), S_OK);
        EXPECT_TRUE(frame);
        return frame;
    }
    template<typename T>
    T *child(QWidget *page, const char *name)
    {
        return zb::testing::childOf<T>(page, name);
    }

    ComPtr<ICoOssiv> ossiv;
    ComPtr<Events> events;
    ULONG cookie = 0;
    QWidget host;
};

TEST_F(Ossiv, AnswersOneProfileAndIsTheRunningObject)
{
    EXPECT_EQ(inprocServerPath(CLASS_CoOssiv), zb::testing::builtFile("libOssiv.so"));
    ComPtr<ICoOssiv> running;
    ASSERT_EQ(GetActiveObject(CLASS_CoOssiv, running), S_OK);
    // The same pointer, not just a working interface: the running object is the instance made in
    // SetUp and no second one.
    EXPECT_EQ(running.get(), ossiv.get());
    QString v;
    EXPECT_EQ(ossiv->Get_LastProfile(&v), S_OK);
    EXPECT_EQ(v, "default");
    // The call succeeds but changes nothing, as the next read still gives "default". A caller
    // can't tell from the result that the name was dropped.
    EXPECT_EQ(ossiv->Set_LastProfile("other"), S_OK);
    EXPECT_EQ(ossiv->Get_LastProfile(&v), S_OK);
    EXPECT_EQ(v, "default");
    EXPECT_EQ(ossiv->Get_ProfileDescription(&v), S_OK);
    EXPECT_EQ(v, "<default>");
    EXPECT_EQ(ossiv->ProfileChangeNotify("a", "b"), S_OK);
}

TEST_F(Ossiv, WithoutAFrameLoadAndSaveFailAndTheNoticeStillGoes)
{
    EXPECT_TRUE(FAILED(ossiv->Load("default")));
    EXPECT_TRUE(FAILED(ossiv->Save()));
    // Read after Save, the later of the two failed calls.
    EXPECT_EQ(takeErrorInfo()->description, "Frame not created");
    // One failed Load and one failed Save add up to one notice, so a listener must not take a
    // notice as proof that values were written.
    EXPECT_EQ(events->changes, 1);
    EXPECT_FALSE(Registry::currentUser().keyExists(kValues));
}

TEST_F(Ossiv, ANeverSavedKeyLoadsTheDefaultsAndTheFirstSaveWritesAllOfThem)
{
    QWidget *page = makePage();
    // The name plays no part in the result; the defaults come from the key being absent.
    ASSERT_EQ(ossiv->Load("whatever"), S_OK);
    EXPECT_EQ(child<QComboBox>(page, "AutoRefreshComboBox")->currentText(), "30");
    EXPECT_EQ(child<QComboBox>(page, "DateTimeAlignmentComboBox")->currentText(), "Center");
    EXPECT_EQ(child<QComboBox>(page, "LegendPlacementComboBox")->currentText(), "Top");
    EXPECT_EQ(child<QComboBox>(page, "HintStyleComboBox")->currentText(), "Name and Value");
    EXPECT_EQ(child<QSpinBox>(page, "WidthRxSpinEdit")->value(), 600);
    // The same number that kDefaults lists as text for ColorGraphTableBar, 0xCCCC33 in
    // hexadecimal; the button carries it in its dynamic property "Color".
    EXPECT_EQ(child<QPushButton>(page, "TableGraphColorPickerButton")->property("Color").toUInt(), 13421619u);
    EXPECT_TRUE(child<QCheckBox>(page, "TreeDDiagCheckBox")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(page, "CircleDiagCheckBox")->isChecked());

    ASSERT_EQ(ossiv->SaveTo("another name"), S_OK);
    EXPECT_EQ(events->changes, 1);
    const auto key = Registry::currentUser().openKey(kValues);
    ASSERT_TRUE(key.isValid());
    // kDefaults has 41 entries, so this count together with the loop shows that exactly those
    // values are written and no others. A new setting needs both the list and this number changed.
    EXPECT_EQ(key.valueNames().size(), 41);
    for (const auto &[name, value] : kDefaults) {
        // Numbers, flags and colours are all stored as strings, so a reader has to convert them.
        EXPECT_EQ(key.valueType(name), RegType::Sz) << name;
        EXPECT_EQ(key.readString(name), value) << name;
    }
}

TEST_F(Ossiv, StoredValuesSetTheControlsAndAnUnknownRefreshTimeSavesEmpty)
{
    const auto key = Registry::currentUser().openKey(kValues, true);
    // 7 is not one of the choices of the refresh box, so the load leaves the box without a
    // selection (index -1) instead of failing.
    key.writeString("MinNewReqToReportTimeMin", "7");
    key.writeString("OutGraphWidth", "1200");
    key.writeString("ShowGraphTableBar", "yes"); // set only by "1"
    key.writeString("RaspGraphTableBar", "0");
    key.writeString("FirstColor", "255");
    QWidget *page = makePage();
    ASSERT_EQ(ossiv->Load(QString()), S_OK);
    EXPECT_EQ(child<QComboBox>(page, "AutoRefreshComboBox")->currentIndex(), -1);
    EXPECT_EQ(child<QSpinBox>(page, "WidthRxSpinEdit")->value(), 1200);
    EXPECT_FALSE(child<QCheckBox>(page, "ShowGraphBarOnTableCheckBox")->isChecked());
    // The bar settings follow "Show visualizations next to numbers".
    EXPECT_FALSE(child<QGroupBox>(page, "TableBarsRaspRadioGroup")->isEnabled());
    EXPECT_FALSE(child<QSpinBox>(page, "TableGraphBarHeightRxSpinEdit")->isEnabled());
    // Ticking the box enables the bar controls at once, without another load. It also changes what
    // the save below writes for ShowGraphTableBar, from "yes" to "1".
    child<QCheckBox>(page, "ShowGraphBarOnTableCheckBox")->setChecked(true);
    EXPECT_TRUE(child<QPushButton>(page, "TableGraphColorPickerButton")->isEnabled());

    ASSERT_EQ(ossiv->Save(), S_OK);
    // With nothing selected the box has no text, so the stored 7 is replaced by an empty string.
    EXPECT_EQ(key.readString("MinNewReqToReportTimeMin"), QString());
    EXPECT_EQ(key.readString("RaspGraphTableBar"), "0");
    EXPECT_EQ(key.readString("ShowGraphTableBar"), "1");
    EXPECT_EQ(key.readString("FirstColor"), "255");
}

TEST_F(Ossiv, ANonNumberFailsTheLoadAtThatValue)
{
    const auto key = Registry::currentUser().openKey(kValues, true);
    key.writeString("MinNewReqToReportTimeMin", "60");
    // The bad value sits between two good ones in reading order, which lets the checks below show
    // where the load stopped.
    key.writeString("ReportNumericAlignment", "right");
    key.writeString("OutGraphWidth", "900");
    QWidget *page = makePage();
    EXPECT_TRUE(FAILED(ossiv->Load("default")));
    EXPECT_EQ(takeErrorInfo()->description, "'right' is not a valid integer value");
    // A failed load is not rolled back: values read before the bad one stay in their controls.
    EXPECT_EQ(child<QComboBox>(page, "AutoRefreshComboBox")->currentText(), "60"); // set before it
    EXPECT_NE(child<QSpinBox>(page, "WidthRxSpinEdit")->value(), 900);             // not reached
}

TEST_F(Ossiv, PrintRules)
{
    QWidget *page = makePage();
    ASSERT_EQ(ossiv->Load("default"), S_OK);
    auto *asScreen = child<QCheckBox>(page, "OutAsScreenCheckBox");
    auto *tables = child<QCheckBox>(page, "TableCheckBox");
    auto *chart = child<QCheckBox>(page, "ChartCheckBox");
    // The default of OutAsScreen is "1", so both choices start out disabled.
    EXPECT_FALSE(tables->isEnabled());
    EXPECT_FALSE(chart->isEnabled());
    asScreen->setChecked(false);
    EXPECT_TRUE(tables->isEnabled());
    EXPECT_TRUE(chart->isEnabled());

    // Clearing both print choices keeps "Table(s)".
    chart->setChecked(false);
    // The chart is already cleared, so this would leave nothing to print; the page ticks the
    // tables again.
    tables->setChecked(false);
    EXPECT_TRUE(tables->isChecked());

    // Ticking "Print as displayed" disables both; their values are still saved.
    asScreen->setChecked(true);
    // Saving goes by the ticks and not by the enabled state: tables 1 and chart 0 are stored
    // although both boxes are disabled.
    ASSERT_EQ(ossiv->SaveTo(QString()), S_OK);
    const auto key = Registry::currentUser().openKey(kValues);
    EXPECT_EQ(key.readString("OutTables"), "1");
    EXPECT_EQ(key.readString("OutGraph"), "0");

    auto *tree = child<QTreeWidget>(page, "StatSetupTree");
    tree->setCurrentItem(tree->topLevelItem(0)->child(2));
    EXPECT_EQ(child<QStackedWidget>(page, "Notebook")->currentWidget()->objectName(), "Output");
    // The collapse doesn't last: the top node is expanded again by the time it is checked.
    tree->collapseItem(tree->topLevelItem(0));
    EXPECT_TRUE(tree->topLevelItem(0)->isExpanded());
}

} // namespace

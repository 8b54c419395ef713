/*
 * Checks how the window finds registered plug-ins at start-up and what it builds from them: bar
 * buttons, menu items, descriptions and the log. Command-line switches and stored interface
 * settings are covered too. Each test prepares the registry first and creates the window
 * afterwards, because discovery has already run when makeHost returns.
 */
#include "HostFixture.h"

#include "platform/com/ComServer.h"
#include "platform/core/CorePath.h"
#include "platform/registry/Registry.h"
#include "shared/zbcommon/Cat.h"

#include <QtCore/QFile>
#include <QtWidgets/QMenu>

using namespace zb::host;

namespace {
const QUuid kMissing{0x5A1E00FF, 0x7E57, 0x4A11, 0x9C, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF};
// Starts with a line break, so in the message this text stands on its own line below the one that
// ends with the error code.
const QString kNotFound = QStringLiteral("\r\n\u041F\u043B\u0430\u0433\u0438\u043D \u0437\u0430\u0440\u0435\u0433\u0438\u0441\u0442\u0440\u0438\u0440\u043E\u0432\u0430\u043D, \u043D\u043E \u043D\u0435 \u043D\u0430\u0439\u0434\u0435\u043D");
QString guid(const QUuid &id) { return zb::com::guidToString(id); }
} // namespace

TEST_F(HostFixture, DiscoveryOrdersByDescriptionLogsAndSkipsMissingModules)
{
    // Registration order is Beta, the missing tool, Alpha, which differs from the order of the
    // descriptions, so the checks below can tell the two apart.
    registerPlugins({CLASS_TestBeta});
    // The class is registered but its library path does not exist, so the entry is found and
    // creating its object fails.
    zb::com::registerClass({kMissing, QStringLiteral("Missing tool")}, QStringLiteral("/no/such/folder/libMissing.so"));
    RegisterAsPluginClass(kMissing, true);
    RegisterAsPluginClass(CLASS_TestAlpha, true);
    THostForm &host = makeHost({QStringLiteral("/PLUGINSLOG")});

    // The missing module still takes a number; only the bar and the menu leave it out.
    ASSERT_EQ(host.PluginCount(), 3);
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages[0].endsWith(QStringLiteral(" 80040154 ") + kNotFound)) << m_messages[0].toStdString();

    // the bar and the menu follow the descriptions, not the registry
    const auto buttons = host.PluginsBar()->buttons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("Alpha"));
    // The description "1. Alpha|Site-bound test tool" is split: the number is dropped, "Alpha"
    // becomes the caption and the text after the bar becomes the tool tip.
    EXPECT_EQ(buttons[0]->toolTip(), QStringLiteral("Site-bound test tool"));
    // The name is "Plugin" and the class id's 32 hex digits without braces or dashes.
    EXPECT_EQ(buttons[0]->objectName(), QStringLiteral("Plugin5A1E00017E574A119C01000000000001"));
    EXPECT_EQ(buttons[1]->text(), QStringLiteral("Beta"));
    const auto items = host.PluginsMenu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Alpha"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Beta"));
    // The missing tool has an empty description, which sorts ahead of the numbered ones.
    EXPECT_EQ(host.Descriptions(), (QStringList{QString(), QStringLiteral("1. Alpha|Site-bound test tool"),
                                                QStringLiteral("2. Beta|Test tool without IPlugin2")}));
    // Plugin() counts from 1 in registration order, unlike the bar: 1 is Beta with its
    // configurator, 3 is Alpha with its collector.
    EXPECT_EQ(host.Plugin(1).Mode, 0);
    EXPECT_TRUE(host.Plugin(1).HasConfigurator);
    EXPECT_FALSE(host.Plugin(1).HasGarbageCollector);
    EXPECT_TRUE(host.Plugin(3).HasGarbageCollector);

    // no plug-in object stays alive after discovery
    const QStringList ev = events();
    EXPECT_EQ(ev.count(QStringLiteral("Create Alpha")), ev.count(QStringLiteral("Release Alpha")));
    EXPECT_EQ(ev.count(QStringLiteral("Create Beta")), ev.count(QStringLiteral("Release Beta")));

    // Read while the window is still alive, so the log must be completely written by the end of
    // start-up.
    QFile log(zb::platform::corePath() + QStringLiteral("/DEBUG/plugins.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Entries that begin with a line break give a blank line before each plug-in. The missing
    // tool's block stops after its GUID, with neither a description nor an OK.
    const QStringList expected{
        QStringLiteral("\u0417\u0430\u0440\u0435\u0433\u0438\u0441\u0442\u0440\u0438\u0440\u043E\u0432\u0430\u043D\u043E \u043F\u043B\u0430\u0433\u0438\u043D\u043E\u0432 3"),
        QStringLiteral("\r\n\u041F\u043B\u0430\u0433\u0438\u043D 1"),
        QStringLiteral("\tGUID=") + guid(CLASS_TestBeta),
        QStringLiteral("\tDescription=2. Beta|Test tool without IPlugin2"),
        QStringLiteral("\tGUID=") + guid(CLASS_TestConfigurator) + QStringLiteral("\tConfigurator"),
        QStringLiteral("\t\tGarbage Collector not supported"),
        QStringLiteral("\tOK"),
        QStringLiteral("\r\n\u041F\u043B\u0430\u0433\u0438\u043D 2"),
        QStringLiteral("\tGUID=") + guid(kMissing),
        QStringLiteral("\r\n\u041F\u043B\u0430\u0433\u0438\u043D 3"),
        QStringLiteral("\tGUID=") + guid(CLASS_TestAlpha),
        QStringLiteral("\tDescription=1. Alpha|Site-bound test tool"),
        QStringLiteral("\t\tConfigurator not supported"),
        QStringLiteral("\tGUID=") + guid(CLASS_TestCollector) + QStringLiteral("\tGarbage Collector"),
        QStringLiteral("\tOK"),
    };
    // The whole file is compared, so a leftover from an earlier run or one extra line fails the
    // test.
    EXPECT_EQ(QString::fromUtf8(log.readAll()), expected.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

TEST_F(HostFixture, WithoutPluginsTheBarStaysEmptyAndTheLogHasTheCountOnly)
{
    registerPlugins({});
    // Together with "/PLUGINSLOG" above, this shows that the switch works with either prefix and
    // in either case.
    THostForm &host = makeHost({QStringLiteral("-pluginslog")});
    EXPECT_EQ(host.PluginCount(), 0);
    EXPECT_TRUE(host.PluginsBar()->buttons().isEmpty());
    EXPECT_TRUE(host.PluginsMenu()->actions().isEmpty());
    QFile log(zb::platform::corePath() + QStringLiteral("/DEBUG/plugins.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(log.readAll()),
              QStringLiteral("\u0417\u0430\u0440\u0435\u0433\u0438\u0441\u0442\u0440\u0438\u0440\u043E\u0432\u0430\u043D\u043E \u043F\u043B\u0430\u0433\u0438\u043D\u043E\u0432 0\r\n"));
}

TEST_F(HostFixture, NoPluginsSwitchSkipsDiscoveryAndPlacement)
{
    // A plug-in is registered so that the zero count below comes from the switch and not from an
    // empty registry.
    registerPlugins({CLASS_TestAlpha});
    auto ui = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, QStringLiteral("Software\\Zembra\\Core\\UI"), true);
    ui.writeDword(QStringLiteral("BarsWidths_2_0"), 77);
    THostForm &host = makeHost({QStringLiteral("/noplugins")});
    EXPECT_EQ(host.PluginCount(), 0);
    EXPECT_FALSE(host.PlacementActive());
    EXPECT_FALSE(events().contains(QStringLiteral("Create Alpha")));
    // The window is closed and then destroyed before the registry is read, so a placement written
    // at either point would be noticed.
    m_host->close();
    m_host.reset();
    EXPECT_FALSE(ui.valueExists(QStringLiteral("THostForm.Placement")));
}

TEST_F(HostFixture, SetDefaultUiForgetsThePlacementFirst)
{
    registerPlugins({CLASS_TestAlpha});
    auto ui = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, QStringLiteral("Software\\Zembra\\Core\\UI"), true);
    // A width other than 0 is stored so that the 0 read at the end proves it was forgotten.
    ui.writeDword(QStringLiteral("BarsWidths_2_0"), 300);
    THostForm &host = makeHost({QStringLiteral("/SetDefaultUI")});
    // The switch drops the saved placement but leaves placement handling on, unlike "/noplugins".
    EXPECT_TRUE(host.PlacementActive());
    // Looks from the parent key through a new handle, since ui was opened on the very key that has
    // to be gone.
    EXPECT_FALSE(zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, QStringLiteral("Software\\Zembra\\Core"))
                     .keyExists(QStringLiteral("UI")));
    EXPECT_EQ(host.BarsWidths(2).value(0), 0);
}

TEST_F(HostFixture, TextLabelsComeBackWithTheirWidthsAt120Dpi)
{
    registerPlugins({CLASS_TestAlpha, CLASS_TestBeta});
    // Set before the window is made so that its bars are built at this scale. The value is static
    // and outlives the window, hence the reset to 0 at the end.
    THostForm::SetScreenPixelsPerInch(120);
    THostForm &host = makeHost();
    const auto buttons = host.PluginsBar()->buttons();
    ASSERT_EQ(buttons.size(), 2);
    const QList<int> before{buttons[0]->width(), buttons[1]->width()};
    // The menu commands take no bar argument, so the popup call comes first to tell them which bar
    // they act on.
    host.PopupTBPopup(host.PluginsBar());
    host.DocMItem2Click();
    EXPECT_EQ(host.PluginsBar()->btnDisplayMode(), dmGlyphOnly);
    // Glyph-only buttons scale with the screen: 24 * 120 / 96 = 30.
    for (auto *b : buttons)
        EXPECT_EQ(b->width(), 30); // 24 at 96 dots per inch
    host.PopupTBPopup(host.PluginsBar());
    host.DocMItem1Click();
    EXPECT_EQ(host.PluginsBar()->btnDisplayMode(), dmBoth);
    // The widths must equal those measured before the switch to glyphs, not stay at 30 or be
    // scaled a second time.
    EXPECT_EQ((QList<int>{buttons[0]->width(), buttons[1]->width()}), before);
    THostForm::SetScreenPixelsPerInch(0);
}

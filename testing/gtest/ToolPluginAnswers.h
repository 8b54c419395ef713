#pragma once
// What a tool plug-in answers the host, checked in one call: its
// description, help range and files, configurator, mode, garbage collector
// and glyph. The plug-in's module must be loaded (its class registered).

#include "platform/com/ComServer.h"
#include "shared/zbcommon/PluginLib_TLB.h"

#include <QtCore/QUuid>
#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <optional>

namespace zb::testing {

struct ToolAnswers
{
    QString description;
    int helpFirst = 0, helpLast = 0;
    QString helpFile, helpMap;
    std::optional<QUuid> configurator;      // none: the tool has no configurator
    std::optional<QUuid> garbageCollector;  // none: the tool has no garbage collector
    int mode = 0;
};

inline void expectToolAnswers(const QUuid &plugin, const ToolAnswers &expected)
{
    zb::com::ComPtr<IPlugin> p;
    ASSERT_EQ(zb::com::CoCreateInstance(plugin, p), S_OK);
    QString text;
    ASSERT_EQ(p->GetDescription(&text), S_OK);
    EXPECT_EQ(text, expected.description);
    std::int32_t first = 0, last = 0;
    QString help, map;
    ASSERT_EQ(p->GetHelpInfo(&first, &last, &help, &map), S_OK);
    EXPECT_EQ(first, expected.helpFirst);
    EXPECT_EQ(last, expected.helpLast);
    EXPECT_EQ(help, expected.helpFile);
    EXPECT_EQ(map, expected.helpMap);
    QUuid id;
    EXPECT_EQ(p->GetConfigurator(&id) != WordFalse, expected.configurator.has_value());
    EXPECT_EQ(id, expected.configurator.value_or(QUuid()));  // none: the id stays null
    QImage glyph;
    ASSERT_EQ(p->GetBitmap(&glyph), S_OK);
    EXPECT_FALSE(glyph.isNull());
    zb::com::ComPtr<IPlugin2> p2;
    ASSERT_EQ(p->QueryInterface(IPlugin2::IID, p2.putVoid()), S_OK);
    EXPECT_EQ(p2->GetPluginMode(), expected.mode);
    QUuid collector;
    EXPECT_EQ(p2->GetGarbageCollector(&collector) != WordFalse, expected.garbageCollector.has_value());
    if (expected.garbageCollector) {
        EXPECT_EQ(collector, *expected.garbageCollector);
    }
}

} // namespace zb::testing

/*
 * Checks how a plugin description of the form "number. caption|hint" is split for display and how
 * two descriptions are ordered. When a part is missing or blank, the functions fall back to the
 * whole text, trimmed if there is no separator at all.
 */
#include "shared/zbcommon/PluginDescription.h"

#include "tests/shared/zbcommon/QtPrinters.h"

#include <gtest/gtest.h>

#include <QtCore/QStringList>

#include <algorithm>

using namespace zb::common;

namespace {

struct DescriptionCase
{
    const char *text;
    const char *caption;
    const char *hint;
};

TEST(PluginDescription, CaptionAndHint)
{
    const DescriptionCase cases[] = {
        {"5. Dezezev|Check links and analyze usability of your site", "Dezezev",
         "Check links and analyze usability of your site"},
        {"  Plain tool  ", "Plain tool", "Plain tool"},                 // neither "." nor "|"
        {"3.Meta|", "Meta", "3.Meta|"},                                 // no hint: the whole text
        {"7. |Hint only", "7. |Hint only", "Hint only"},                // blank caption: the whole text
        {"1. Rank. Checker|Find positions", "Rank", "Find positions"}, // "." splits the caption too
        {"", "", ""},
    };
    for (const DescriptionCase &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(pluginCaption(text), QString::fromUtf8(c.caption)) << c.text;
        EXPECT_EQ(pluginHint(text), QString::fromUtf8(c.hint)) << c.text;
    }
}

TEST(PluginDescription, OrderIsTextOrderWithoutCase)
{
    // The leading numbers compare as characters: "10." and "12." come before "2." because '1'
    // sorts before '2', and "1." precedes "10." because '.' sorts before '0'. With case ignored,
    // "10. d|v" and "10. D|w" are decided by v and w.
    QStringList texts{"2. b|x", "12. a|y", "1. c|z", "10. D|w", "10. d|v"};
    std::stable_sort(texts.begin(), texts.end(), [](const QString &a, const QString &b) {
        return comparePluginDescriptions(a, b) < 0;
    });
    EXPECT_EQ(texts, (QStringList{"1. c|z", "10. d|v", "10. D|w", "12. a|y", "2. b|x"}));
    EXPECT_EQ(comparePluginDescriptions("5. ABC|x", "5. abc|x"), 0);
}

} // namespace

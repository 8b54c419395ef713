/*
 * Runs a table of argument lists past the switch search, first match or later.
 */
#include "host/core/CommandLine.h"

#include <gtest/gtest.h>

using zb::host::FindCmdLineSwitch;

TEST(CommandLine, SwitchesMatchAfterEitherPrefixInAnyCase)
{
    // After one prefix the whole rest must equal the name: "--logex" leaves "-logex", so it
    // doesn't count.
    const struct { QStringList args; bool found; } cases[] = {
        {{QStringLiteral("/logex")}, true},
        {{QStringLiteral("-LOGEX")}, true},
        {{QStringLiteral("x"), QStringLiteral("/LogEx")}, true},
        {{QStringLiteral("logex")}, false},
        {{QStringLiteral("/logexx")}, false},
        {{QStringLiteral("--logex")}, false},
        {{}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FindCmdLineSwitch(QStringLiteral("logex"), c.args), c.found) << c.args.join(' ').toStdString();
}

// The variables that zb_test hands to CTest reach every test of the program.
#include <QtCore/QString>

#include <gtest/gtest.h>

namespace {

struct ProbeCase {
    const char *name;
    const char *value;
};

// As listed in this folder's CMakeLists.txt, after ZB_ENV_PROBE_FIRST.
const ProbeCase kLaterVariables[] = {
    {"ZB_ENV_PROBE_SPACED", "two words"},
    {"ZB_ENV_PROBE_OPTIONS", "a=1:b=2"},
    {"QT_QPA_PLATFORM", "offscreen"},
};

TEST(CTestEnvironment, EveryVariableOfTheProgramReachesItsTests)
{
    if (!qEnvironmentVariableIsSet("ZB_ENV_PROBE_FIRST"))
        GTEST_SKIP() << "not started by CTest: the probe variables come from its test properties";
    for (const ProbeCase &c : kLaterVariables) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(qEnvironmentVariableIsSet(c.name));
        EXPECT_EQ(qEnvironmentVariable(c.name).toStdString(), c.value);
    }
}

} // namespace

// Common main of the test executables: a QApplication (offscreen unless told
// otherwise) and a fresh temporary core path per process.
#include "platform/core/CorePath.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#ifdef ZB_LSAN_SUPPRESSIONS
// Read by the sanitizer runtimes at start-up (docs/sanitizers.md); a variable
// set by hand still takes precedence.
extern "C" const char *__asan_default_options() { return "detect_leaks=1:abort_on_error=0"; }
extern "C" const char *__lsan_default_options() { return "suppressions=" ZB_LSAN_SUPPRESSIONS ":print_suppressions=0"; }
extern "C" const char *__ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
#endif

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QTemporaryDir core(QDir::tempPath() + QStringLiteral("/zbtest-XXXXXX"));
    if (!core.isValid())
        return 3;
    zb::platform::setCorePath(core.path());
    return RUN_ALL_TESTS();
}

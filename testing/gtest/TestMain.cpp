// Common main of the test executables: a QApplication (offscreen unless told
// otherwise) and a fresh temporary core path per process.
#include "platform/core/CorePath.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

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

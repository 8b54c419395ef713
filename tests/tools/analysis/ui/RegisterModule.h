#pragma once
// Registers a built module as the host's set-up does. testing/datacentre
// has a helper, but its library's reply type clashes with the test HTTP
// server's one that serves the analysed site in these tests.

#include "testing/gtest/TestSupport.h"

#include <QtCore/QProcess>
#include <QtCore/QString>

namespace zb::analysis::testsupport {

inline bool registerModule(const QString &Module, QString *Error)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(zb::testing::builtFile(QStringLiteral("zbregsvr")), {QStringLiteral("-s"), zb::testing::builtFile(Module)});
    const bool ok = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok)
        *Error = Module + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAll());
    return ok;
}

} // namespace zb::analysis::testsupport

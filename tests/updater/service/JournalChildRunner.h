#pragma once
// Runs zbjournalchild with ZB_JOURNAL_KILL_AT=killAt ("step" or "step@n").
// True when the child died of SIGKILL, that is, it reached the step.

#include <QtCore/QProcess>
#include <QtCore/QStringList>

#include <gtest/gtest.h>

#include <csignal>

inline bool runJournalChild(const QStringList &args, const QString &killAt)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZB_JOURNAL_KILL_AT"), killAt);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ZB_BIN_DIR "/zbjournalchild"), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return p.exitStatus() == QProcess::CrashExit && p.exitCode() == SIGKILL;
}

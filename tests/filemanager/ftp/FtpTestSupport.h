/*
 * Gives the FTP tests files of repeatable content and a client ready for a local server: setUp
 * fills in address, account and time-out, after which logIn opens the session and sends user and
 * password in that order.
 */
#pragma once
// Shared by the FTP tests: files with known bytes and a client set up for a
// local server.

#include "filemanager/ftp/FtpClient.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>

namespace zb::ftp::test {

// The same length and seed give the same bytes, so a test can rebuild the expected content.
inline QByteArray patternBytes(qsizetype n, quint32 seed = 7)
{
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char(gen.generate() & 0xff);
    return b;
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    // The marker keeps a missing file from passing for an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline void setUp(FtpClient &c, quint16 port, const QString &user = QStringLiteral("user"),
                  const QString &password = QStringLiteral("secret"))
{
    c.setHostName(QStringLiteral("127.0.0.1"));
    c.setPort(QString::number(port));
    c.setUserName(user);
    c.setPassword(password);
    c.setTimeout(10);
}

inline bool logIn(FtpClient &c) { return c.open() && c.user() && c.pass(); }

} // namespace zb::ftp::test

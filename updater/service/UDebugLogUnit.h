#pragma once
// TUDebugLog: the update's debug log "<core>/Updates/Log/update.log", one line
// per Put, appended, shared by every process of the update:
//
//   2026.12.13 01:02:03 17 UBackup Begin BackupFiles /core/x/*.* -1 -1 0
//
// date and time (local), id, Name, Action, Text separated by blanks, UTF-8,
// ended by CR LF. A CR LF inside any field becomes "<#NL>", so one call is
// always one line; a lone CR or LF stays. Lines of processes that write at the
// same moment never interleave: each Put holds the log's cross-process lock
// (named by the UDebugLog class identifier) from open to close.
//
// A failing file step asks Retry or Cancel through the dialog policy directly
// (never through the dialog object, whose own lines would come back here);
// Cancel raises EUpdateError with the system's text and number -1.

#include "updater/service/DebugLine.h"

#include <QtCore/QDateTime>
#include <QtCore/QMutex>
#include <QtCore/QString>

namespace zb::updater {

class TUDebugLog final : public IDebugLineSink
{
public:
    // path: the log file; empty: "<GetUpdatesDir()>/Log/update.log".
    explicit TUDebugLog(const QString &path = {});
    ~TUDebugLog() override;
    TUDebugLog(const TUDebugLog &) = delete;
    TUDebugLog &operator=(const TUDebugLog &) = delete;

    QString path() const { return m_path; }
    void Put(qint32 id, const QString &Name, const QString &Action, const QString &Text) override;

    static QByteArray formatLine(const QDateTime &when, qint32 id, const QString &Name, const QString &Action,
                                 const QString &Text);
    static QByteArray formatLine(const QString &when, qint32 id, const QString &Name, const QString &Action,
                                 const QString &Text);
    // Local time now as the lines show it ("yyyy.MM.dd hh:mm:ss").
    static QString nowText();
    static QString lockName();

private:
    QString m_path;
    // The file stays open between lines while it is the one the path names
    // (checked per line: another writer may have renamed or deleted it).
    QMutex m_lock;
    int m_fd = -1;
    quint64 m_device = 0, m_inode = 0;
};

} // namespace zb::updater

/*
 * Turns a log entry into one tab-separated UTF-8 line and appends it to the journal, moving a full
 * file aside first.
 */
#include "components/Quibb/MessageJournal.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace quibb {

TMessageJournal::TMessageJournal(const QString &folder)
    : m_file(QDir(folder).filePath(QStringLiteral("messenger.log")))
{
}

bool TMessageJournal::Append(const QString &head, const QString &pluginName, const QString &siteId,
                             const QString &message)
{
    QString text = message;
    // CR LF goes first so that it becomes one mark; handled singly, its two characters would leave
    // two.
    text.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text.replace(QLatin1Char('\r'), QLatin1String("\\n"));
    const QByteArray line = QStringLiteral("%1%2\t%3\t%4\n").arg(head, pluginName, siteId, text).toUtf8();
    if (QFileInfo(m_file).size() + line.size() > MaxBytes && QFileInfo::exists(m_file)) {
        const QString old = m_file + QStringLiteral(".1");
        // QFile::rename does not overwrite an existing file, so the older copy has to go first.
        QFile::remove(old);
        QFile::rename(m_file, old);
    }
    QFile f(m_file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // One write per entry: a crash leaves whole lines behind.
    return f.write(line) == line.size() && f.flush();
}

} // namespace quibb

#pragma once
// The message log's journal on disk: every entry is appended to
// "messenger.log" under the core path as it arrives, in one write, so that a
// crash loses no entry logged before it. The file is bounded: when it passes
// MaxBytes it becomes "messenger.log.1" (replacing the older one) and a new
// file starts.

#include <QtCore/QString>

namespace quibb {

class TMessageJournal
{
public:
    static constexpr qint64 MaxBytes = 1 << 20;

    // Journal file in folder (created when missing).
    explicit TMessageJournal(const QString &folder);
    QString FileName() const { return m_file; }
    // One line per entry: the head, the plug-in, the site and the message
    // (its line breaks written as "\n"). False when it could not be written.
    bool Append(const QString &head, const QString &pluginName, const QString &siteId, const QString &message);

private:
    QString m_file;
};

} // namespace quibb

#pragma once
// The logs of one message-log page: one TLogItem per site, in the order in
// which each site sent its first message.
//
// A log is a rich-text document with the newest entry at its top; each entry
// is its head and message lines followed by one empty line. An entry is
// inserted in place at the top (the older text is never reloaded or written
// again), and a log keeps at most MaxEntries entries: the oldest go first.

#include "shared/zbcommon/Quibb_TLB.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtGui/QColor>

#include <deque>
#include <memory>
#include <vector>

class QTextDocument;

namespace quibb {

class TLogItem
{
public:
    static constexpr int MaxEntries = 2000;

    TLogItem();
    ~TLogItem();
    TLogItem(const TLogItem &) = delete;
    TLogItem &operator=(const TLogItem &) = delete;

    QString SiteID;
    QString SiteURL;
    QString SiteDesc;
    // The site's log; owned by the item.
    QTextDocument *Log() const { return m_log.get(); }

    // Inserts one entry at the top in the status's format; textColor and
    // background are the log view's. Trims the oldest entries beyond MaxEntries.
    void AddEntry(const QString &head, const QString &message, MessageStatus status, const QColor &textColor);
    int EntryCount() const { return int(m_entryLengths.size()); }
    // The whole log as plain text with CR LF line ends.
    QString PlainText() const;

private:
    std::unique_ptr<QTextDocument> m_log;
    std::deque<int> m_entryLengths; // characters of each entry, newest first
};

class TLogs
{
public:
    TLogItem *Add();
    // The first item whose SiteID equals SiteID without regard to ASCII letter case.
    TLogItem *FindLogItem(const QString &SiteID, bool &Found) const;
    int Count() const { return int(m_items.size()); }
    TLogItem *Items(int i) const { return m_items[size_t(i)].get(); }

private:
    std::vector<std::unique_ptr<TLogItem>> m_items;
};

// The kind word of a status ("Hint" ...), empty for a value outside 0..3.
QString KindWord(std::int32_t status);
// Equal without regard to ASCII letter case.
bool SameAsciiText(const QString &a, const QString &b);

} // namespace quibb

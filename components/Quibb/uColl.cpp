/*
 * Keeps each site's log as a QTextDocument that grows at the top and is cut at the bottom.
 * AddEntry picks a format from the status, inserts the text at position 0, turns web addresses
 * into links and then removes surplus old entries. m_entryLengths mirrors the document entry by
 * entry, which is how the cut finds where the oldest one begins, so the text must change only
 * through AddEntry. TLogs owns the items and looks them up by site.
 */
#include "components/Quibb/uColl.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocumentFragment>
#include <QtGui/QTextDocument>

namespace quibb {

namespace {

QTextCharFormat statusFormat(std::int32_t status, const QTextDocument &log, const QColor &textColor)
{
    QTextCharFormat f;
    switch (status) {
    case mpFatalError:
        f.setForeground(QColor(255, 255, 0));
        f.setBackground(QColor(255, 0, 0));
        f.setFontWeight(QFont::Bold);
        break;
    case mpError:
        f.setForeground(QColor(255, 0, 0));
        break;
    case mpWarning:
        f.setForeground(QColor(0, 0, 255));
        break;
    case mpHint:
        f.setForeground(textColor);
        break;
    default: {
        // The format of the newest earlier entry (the default in an empty log).
        if (log.characterCount() > 1) {
            // Position 1 reads the format of the first character, which belongs to the newest
            // entry. Link attributes are dropped below in case that character is part of a link.
            // The cast only satisfies QTextCursor's constructor; nothing is changed.
            QTextCursor c(const_cast<QTextDocument *>(&log));
            c.setPosition(1);
            f = c.charFormat();
            f.setAnchor(false);
            f.setAnchorHref(QString());
            f.setFontUnderline(false);
        }
        break;
    }
    }
    return f;
}

} // namespace

QString KindWord(std::int32_t status)
{
    switch (status) {
    case mpFatalError: return QStringLiteral("FatalError");
    case mpError: return QStringLiteral("Error");
    case mpWarning: return QStringLiteral("Warning");
    case mpHint: return QStringLiteral("Hint");
    default: return QString();
    }
}

bool SameAsciiText(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a.at(i).unicode(), y = b.at(i).unicode();
        if (x >= 'A' && x <= 'Z')
            x += 32;
        if (y >= 'A' && y <= 'Z')
            y += 32;
        if (x != y)
            return false;
    }
    return true;
}

TLogItem::TLogItem() : m_log(std::make_unique<QTextDocument>())
{
    m_log->setUndoRedoEnabled(false);
}

TLogItem::~TLogItem() = default;

void TLogItem::AddEntry(const QString &head, const QString &message, MessageStatus status, const QColor &textColor)
{
    // Read before the insertion, while the first character still belongs to the previous entry.
    const QTextCharFormat format = statusFormat(status, *m_log, textColor);
    QString text = head + message;
    // Each line break must be one character, as in the document; otherwise the match offsets and
    // the stored length would not fit the document's positions.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QTextCursor c(m_log.get());
    c.beginEditBlock();
    c.setPosition(0);
    c.insertText(text, format);
    c.insertText(QStringLiteral("\n\n"), QTextCharFormat());
    // Web addresses in the message become links.
    static const QRegularExpression url(QStringLiteral(R"((?:https?|ftp)://[^\s<>"]+|www\.[^\s<>"]+)"),
                                        QRegularExpression::CaseInsensitiveOption);
    // The text starts at position 0, so a match's offsets are document positions. Searching from
    // head.size() leaves the head without links.
    for (auto it = url.globalMatch(text, head.size()); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QTextCursor link(m_log.get());
        link.setPosition(int(m.capturedStart()));
        link.setPosition(int(m.capturedEnd()), QTextCursor::KeepAnchor);
        QTextCharFormat lf = format;
        QString href = m.captured();
        if (href.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
            href.prepend(QLatin1String("http://"));
        lf.setAnchor(true);
        lf.setAnchorHref(href);
        lf.setFontUnderline(true);
        link.setCharFormat(lf);
    }
    // The 2 counts the two line breaks after the text: "ab" is stored as 4.
    m_entryLengths.push_front(int(text.size()) + 2);
    // The oldest entries beyond the bound go from the bottom.
    while (int(m_entryLengths.size()) > MaxEntries) {
        const int length = m_entryLengths.back();
        m_entryLengths.pop_back();
        const int end = m_log->characterCount() - 1; // before the final empty block
        QTextCursor cut(m_log.get());
        // With lengths 4 and 7, characterCount is 12 and end is 11; cutting the older 7 removes
        // positions 4 to 11.
        cut.setPosition(end - length);
        cut.setPosition(end, QTextCursor::KeepAnchor);
        cut.removeSelectedText();
    }
    c.endEditBlock();
}

QString TLogItem::PlainText() const
{
    QString text = m_log->toPlainText();
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

TLogItem *TLogs::Add()
{
    // Each item has its own allocation, so pointers to it stay valid when the vector grows.
    m_items.push_back(std::make_unique<TLogItem>());
    return m_items.back().get();
}

TLogItem *TLogs::FindLogItem(const QString &SiteID, bool &Found) const
{
    for (const auto &item : m_items) {
        if (SameAsciiText(item->SiteID, SiteID)) {
            Found = true;
            return item.get();
        }
    }
    Found = false;
    return nullptr;
}

} // namespace quibb

#pragma once
// Reads a result page the way an engine record describes it: the region
// between the first matches of the start and end expressions, entries that
// begin at each match of the entry expression, the first address of each
// entry (or the address shown without a scheme, with "http://" put before
// it), the next page's path (first group of the next-page expression, with
// "&amp;" as "&") and the total (first group of the total expression, digits
// only; -1 without a match).

#include <QtCore/QRegularExpression>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace zb::testing {

struct EngineExpressions
{
    QString entry, regionStart, regionEnd, next, total;
};

struct PageReading
{
    QStringList addresses;
    QString next;
    qint64 total = -1;
};

inline PageReading readResultPage(const QString &page, const EngineExpressions &e)
{
    PageReading r;
    QString region = page;
    if (!e.regionStart.isEmpty()) {
        const auto start = QRegularExpression(e.regionStart).match(region);
        region = start.hasMatch() ? region.mid(start.capturedStart()) : QString();
        const auto end = QRegularExpression(e.regionEnd).match(region);
        if (end.hasMatch())
            region.truncate(end.capturedStart());
    }
    const QRegularExpression entry(e.entry);
    QList<qsizetype> starts;
    for (auto it = entry.globalMatch(region); it.hasNext();)
        starts.append(it.next().capturedEnd());
    static const QRegularExpression url(QStringLiteral("(?i)https?://[_a-z\\d\\-]+(\\.[_a-z\\d\\-]+)+(/[^\"<\\s]*)?"));
    for (qsizetype i = 0; i < starts.size(); ++i) {
        const QString text = region.mid(starts[i], i + 1 < starts.size() ? starts[i + 1] - starts[i] : -1);
        r.addresses.append(url.match(text).captured(0));
    }
    const auto next = QRegularExpression(e.next).match(page);
    if (next.hasMatch())
        r.next = next.captured(1).replace(QLatin1String("&amp;"), QLatin1String("&"));
    const auto total = QRegularExpression(e.total).match(page);
    if (total.hasMatch()) {
        QString digits;
        for (const QChar c : total.captured(1))
            if (c.isDigit())
                digits += c;
        r.total = digits.toLongLong();
    }
    return r;
}

} // namespace zb::testing

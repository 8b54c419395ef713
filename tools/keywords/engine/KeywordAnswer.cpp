/*
 * Builds the option text of a keyword request, turns the answer's lines into numbered rows, and
 * words the status and elapsed time shown afterwards. An answer is first gathered into a table of
 * values by upper-cased name, and rows are then looked up in it by number, so the order of its
 * lines doesn't matter. The total read along the way is what the final status shows when there are
 * rows. Nothing is kept between calls; the history and the total belong to the caller.
 */
#include "tools/keywords/engine/KeywordAnswer.h"

#include "platform/text/Format.h"

#include <QtCore/QHash>

namespace zb::keywords {

QString RequestOption(const QString &Text, bool Exactly, bool Adult)
{
    QString value;
    value.reserve(Text.size());
    for (const QChar c : Text) {
        // One pass over the input, so the "%" of an inserted escape is not escaped again: "a+5%"
        // becomes "a%2B5%25".
        switch (c.unicode()) {
        case '%': value += QStringLiteral("%25"); break;
        case '&': value += QStringLiteral("%26"); break;
        case '+': value += QStringLiteral("%2B"); break;
        case '=': value += QStringLiteral("%3D"); break;
        default: value += c; break;
        }
    }
    QString option = QStringLiteral("&Request=") + value;
    if (Exactly)
        option += QStringLiteral("&Exactly=1");
    if (Adult)
        option += QStringLiteral("&Adult=1");
    return option;
}

void AddToHistory(QStringList &History, const QString &Text)
{
    // Must come before the prepend, or the new entry would be removed too.
    History.removeAll(Text);
    History.prepend(Text);
}

void TrimHistory(QStringList &History, int Max)
{
    if (History.size() > Max)
        History.erase(History.begin() + qMax(0, Max), History.end());
}

namespace {

// The index of a "P<i>" or "Q<i>" name (letter case ignored); 0 for any
// other name.
qint64 rowIndex(QStringView Name)
{
    if (Name.size() < 2)
        return 0;
    const QChar k = Name.at(0).toUpper();
    if (k != QLatin1Char('P') && k != QLatin1Char('Q'))
        return 0;
    bool ok = false;
    const qint64 i = Name.mid(1).toLongLong(&ok);
    // The digit test refuses signed names such as "P-1" or "P+3", which the conversion alone
    // accepts.
    return ok && Name.at(1).isDigit() ? i : 0;
}

} // namespace

QList<KeywordRow> ReadSearchAnswer(const QStringList &Answer, QString &Total)
{
    // The first line of each name counts, as the service reads its keys.
    QHash<QString, QString> values;
    qint64 highest = 0;
    for (const QString &line : Answer) {
        // Only the first "=" splits the line, so a value may itself contain "=".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString name = line.left(eq).toUpper();
        if (values.contains(name))
            continue;
        values.insert(name, line.mid(eq + 1));
        highest = qMax(highest, rowIndex(name));
    }
    bool ok = false;
    const QString reccText = values.value(QStringLiteral("RECC")).trimmed();
    const qint64 recc = reccText.toLongLong(&ok);
    // Thrown before Total is touched, so a refused answer leaves the caller's total as it was.
    if (!ok)
        throw zb::platform::ConvertError(QStringLiteral("'%1' is not a valid integer value").arg(reccText));
    const QString total = values.value(QStringLiteral("TOTAL"));
    if (!total.isEmpty())
        Total = total;

    // With RECC 1000 but only P1 and P3 present, three rows result, the second with an empty
    // phrase and count 0.
    const qint64 count = qMin(recc, highest);
    QList<KeywordRow> rows;
    rows.reserve(qMax<qint64>(0, count));
    for (qint64 i = 1; i <= count; ++i) {
        KeywordRow row;
        row.No = int(i);
        row.Phrase = values.value(QStringLiteral("P%1").arg(i)).trimmed().left(kResultPhraseSize);
        bool number = false;
        const qint64 q = values.value(QStringLiteral("Q%1").arg(i)).trimmed().toLongLong(&number);
        row.Count = number ? q : 0;
        rows.append(row);
    }
    return rows;
}

QString FinalStatus(bool HasRows, const QString &Total, int ErrorNumber, bool StoppedByUser, const QString &Failure)
{
    if (HasRows)
        return Total;
    if (ErrorNumber == kTimeoutStatus)
        return kTimedOut;
    if (StoppedByUser)
        return kCancelled;
    if (!Failure.trimmed().isEmpty())
        return Failure.trimmed();
    return kNoMatches;
}

bool IsAlertStatus(const QString &Text)
{
    return Text == kTimedOut || Text == kCancelled || Text == kNoMatches;
}

QString SearchTimeText(qint64 Milliseconds)
{
    // 3725000 ms gives 3725 s, shown as 01:02:05; negative times show as zero.
    const qint64 s = qMax<qint64>(0, Milliseconds) / 1000;
    return QStringLiteral("Search time: %1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace zb::keywords

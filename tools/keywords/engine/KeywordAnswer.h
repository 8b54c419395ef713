#pragma once
// The keyword search exchange without state: the option text of "searchq",
// the search history, the answer's rows and the status texts the window
// shows after a request.
//
//   const QString option = zb::keywords::RequestOption(text, exact, adult);
//   ... Communicate("searchq", option) ...
//   QString total;                                   // kept across answers
//   const auto rows = zb::keywords::ReadSearchAnswer(answer, total);
//   panel0 = zb::keywords::FinalStatus(!rows.isEmpty(), total, error, stopped);
//
// Pure functions; any thread.

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <climits>

namespace zb::keywords {

inline const QString kSearchCommand = QStringLiteral("searchq");
inline const QString kPluginName = QStringLiteral("Qorvik");

// Status panel 0.
inline const QString kInProcessing = QStringLiteral("request in processing ...");
inline const QString kTimedOut = QStringLiteral("Request timed out");
inline const QString kCancelled = QStringLiteral("Request cancelled by user");
inline const QString kNoMatches = QStringLiteral("No matches found");

// The online service's time-out status.
inline constexpr int kTimeoutStatus = 100;
// Entries of the search history kept when the tool ends.
inline constexpr int kHistoryKept = 10;
// The longest phrase of a results row.
inline constexpr int kResultPhraseSize = 300;

struct KeywordRow
{
    int No = 0;
    QString Phrase;
    qint64 Count = 0;
    bool operator==(const KeywordRow &) const = default;
};

// A count as the tables' integer fields hold it (saturated).
inline int CountField(qint64 Count)
{
    return Count > INT_MAX ? INT_MAX : Count < INT_MIN ? INT_MIN : int(Count);
}

// "&Request=" text, then "&Exactly=1" and "&Adult=1" when on. The text goes
// as typed but for "%", "&", "=" and "+", which are percent-encoded so that
// a phrase holding them arrives whole (the data centre decodes each value
// once); the service escapes blanks and the rest on the wire.
QString RequestOption(const QString &Text, bool Exactly, bool Adult);

// The text becomes the history's first entry; every other entry equal to it
// goes.
void AddToHistory(QStringList &History, const QString &Text);
// Keeps the first Max entries (the newest).
void TrimHistory(QStringList &History, int Max = kHistoryKept);

// The rows of a "searchq" answer (Name=Value lines; names compare without
// letter case). RECC is required: missing or not a number raises
// zb::platform::ConvertError and gives no row. A TOTAL that is not empty
// replaces Total, which otherwise keeps the last one. Row i carries "P<i>"
// trimmed and "Q<i>" trimmed as a decimal number (0 when missing or not a
// number). The rows are at most RECC and never more than the highest i that
// has a "P<i>" or "Q<i>" line, so a RECC larger than the answer costs no
// more than the answer itself.
QList<KeywordRow> ReadSearchAnswer(const QStringList &Answer, QString &Total);

// What status panel 0 shows when a request has ended: the total text when
// rows arrived, else "Request timed out" for the time-out status, else
// "Request cancelled by user" after Stop, else the failure's message when the
// request failed (the service not reached, say: "No matches found" would tell
// the user there are none), else "No matches found".
QString FinalStatus(bool HasRows, const QString &Total, int ErrorNumber, bool StoppedByUser,
                    const QString &Failure = QString());
// The three texts drawn in red (a failure's message is drawn in red too).
bool IsAlertStatus(const QString &Text);
// Status panel 2: "Search time: hh:mm:ss".
QString SearchTimeText(qint64 Milliseconds);

} // namespace zb::keywords

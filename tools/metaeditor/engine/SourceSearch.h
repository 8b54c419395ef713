#pragma once
// Find and replace in the editor's source text: the search state that every
// editor window of the process shares, the dialogs' histories, and the
// search itself over the text.
//
//   TSearchState &s = SearchState();          // one per process, main thread
//   PushHistory(s.PatternHistory, s.Pattern);
//   auto m = FindText(text, s.Pattern, scope, caret, s.Options);
//
// The search never wraps: a forward search that reaches the end of its
// scope (a backward one, the start) answers nothing.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <utility>

namespace zb::metaeditor {

struct TSearchOptions
{
    bool Backward = false;
    bool MatchCase = false;
    bool StartAtCaret = false;
    bool InSelection = false;
    bool WholeWord = false;
};

struct TSearchState
{
    TSearchOptions Options;
    QString Pattern;
    QStringList PatternHistory;
    QString Replacement;
    QStringList ReplacementHistory;
};
// The process's search state (all editor windows share it). Main thread.
TSearchState &SearchState();

inline constexpr int kHistoryShown = 10;
// Text at the top of the history: an equal entry moves up, a new one is
// inserted; the history keeps the Max newest. Empty text: no change.
void PushHistory(QStringList &History, const QString &Text, int Max = kHistoryShown);
// A history as the dialogs read it: the first ten entries joined by CR LF;
// and back.
QString HistoryText(const QStringList &History);
QStringList HistoryFromText(const QString &Text);

// [Start, End) of the text a search covers.
struct TSearchScope
{
    qsizetype Start = 0;
    qsizetype End = 0;
};
// The scope of a search: the selection when InSelection (and a selection
// exists); otherwise the whole text, or, from the caret, what lies after it
// (before it, backwards).
TSearchScope ScopeOf(qsizetype Length, qsizetype SelStart, qsizetype SelEnd, qsizetype Caret, bool FromCaret,
                     const TSearchOptions &Options);
// The next match of Pattern in Scope: the first at or after From forwards,
// the last ending at or before From backwards. [start, end) or nothing.
std::optional<std::pair<qsizetype, qsizetype>> FindText(const QString &Text, const QString &Pattern,
                                                        TSearchScope Scope, qsizetype From,
                                                        const TSearchOptions &Options);
// Replaces every match in Scope; answers how many, and moves Scope.End.
int ReplaceAll(QString &Text, const QString &Pattern, const QString &Replacement, TSearchScope &Scope,
               const TSearchOptions &Options);

} // namespace zb::metaeditor

/*
 * Finds and replaces plain text within a half-open range, and keeps the settings and recent
 * entries of the searches. A caller picks the range with ScopeOf and hands it to FindText, which
 * lets QString locate candidates and leaves the verdict on bounds, case and word edges to matchAt.
 * ReplaceAll repeats FindText forwards and adjusts the range to the changed text.
 */
#include "tools/metaeditor/engine/SourceSearch.h"

#include <algorithm>

namespace zb::metaeditor {

namespace {

bool wordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

bool matchAt(const QString &Text, const QString &Pattern, qsizetype At, TSearchScope Scope,
             const TSearchOptions &Options)
{
    if (At < Scope.Start || At + Pattern.size() > Scope.End)
        return false;
    if (QStringView(Text).mid(At, Pattern.size()).compare(Pattern, Options.MatchCase ? Qt::CaseSensitive
                                                                                      : Qt::CaseInsensitive) != 0)
        return false;
    if (!Options.WholeWord)
        return true;
    const qsizetype end = At + Pattern.size();
    // The neighbours come from the whole text, not from the scope: a whole-word search for cat in
    // the scope [3, 6) of concat fails, because Text[2] is a letter.
    return (At == 0 || !wordChar(Text[At - 1])) && (end >= Text.size() || !wordChar(Text[end]));
}

} // namespace

TSearchState &SearchState()
{
    static TSearchState state;
    return state;
}

void PushHistory(QStringList &History, const QString &Text, int Max)
{
    if (Text.isEmpty())
        return;
    History.removeAll(Text);
    History.prepend(Text);
    while (History.size() > std::max(Max, 1))
        History.removeLast();
}

QString HistoryText(const QStringList &History)
{
    return History.mid(0, kHistoryShown).join(QStringLiteral("\r\n"));
}

QStringList HistoryFromText(const QString &Text)
{
    // Splitting an empty text would give a history with one empty entry.
    if (Text.isEmpty())
        return {};
    return Text.split(QStringLiteral("\r\n"));
}

TSearchScope ScopeOf(qsizetype Length, qsizetype SelStart, qsizetype SelEnd, qsizetype Caret, bool FromCaret,
                     const TSearchOptions &Options)
{
    if (Options.InSelection && SelEnd > SelStart)
        return {SelStart, SelEnd};
    if (!FromCaret)
        return {0, Length};
    return Options.Backward ? TSearchScope{0, Caret} : TSearchScope{Caret, Length};
}

std::optional<std::pair<qsizetype, qsizetype>> FindText(const QString &Text, const QString &Pattern,
                                                        TSearchScope Scope, qsizetype From,
                                                        const TSearchOptions &Options)
{
    if (Pattern.isEmpty())
        return std::nullopt;
    const Qt::CaseSensitivity cs = Options.MatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    if (!Options.Backward) {
        for (qsizetype i = Text.indexOf(Pattern, std::max(From, Scope.Start), cs); i >= 0 && i < Scope.End;
             i = Text.indexOf(Pattern, i + 1, cs))
            if (matchAt(Text, Pattern, i, Scope, Options))
                return std::make_pair(i, i + Pattern.size());
        return std::nullopt;
    }
    // A match must end by From, so it starts at From less the pattern's size at the latest: for
    // abc in abcabc, From 6 allows 3, while From 5 allows 2 and finds 0. A negative position would
    // make lastIndexOf count from the end of the text, hence the two guards that give -1 instead.
    qsizetype last = std::min(From, Scope.End) - Pattern.size();
    for (qsizetype i = last < 0 ? -1 : Text.lastIndexOf(Pattern, last, cs); i >= Scope.Start;
         i = i == 0 ? -1 : Text.lastIndexOf(Pattern, i - 1, cs))
        if (matchAt(Text, Pattern, i, Scope, Options))
            return std::make_pair(i, i + Pattern.size());
    return std::nullopt;
}

int ReplaceAll(QString &Text, const QString &Pattern, const QString &Replacement, TSearchScope &Scope,
               const TSearchOptions &Options)
{
    TSearchOptions forward = Options;
    forward.Backward = false;
    int count = 0;
    qsizetype from = Scope.Start;
    while (auto m = FindText(Text, Pattern, Scope, from, forward)) {
        Text.replace(m->first, m->second - m->first, Replacement);
        // The scope follows the text's growth, and the search resumes behind the inserted text, so
        // a replacement that holds the pattern is not searched again: a by aa in aba gives aabaa,
        // count 2, End from 3 to 5.
        Scope.End += Replacement.size() - Pattern.size();
        from = m->first + Replacement.size();
        ++count;
    }
    return count;
}

} // namespace zb::metaeditor

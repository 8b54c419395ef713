/*
 * Answers keyword searches by merging the demo set with recorded phrases and filtering the merged
 * list by the request. Requests and entries go through the same word splitter, so matching
 * compares lower-case words, not raw text. The one-argument search fetches the recorded phrases
 * from the provider and hands them to the other overload, which does all the work on local lists
 * and leaves the members unchanged.
 */
#include "testing/datacentre/KeywordStore.h"

#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <algorithm>

namespace zb::testing {

namespace {

QStringList wordsOf(const QString &text)
{
    // The apostrophe counts as part of a word: "Bob's SEO-tools" gives "bob's", "seo" and "tools".
    static const QRegularExpression separators(QStringLiteral("[^\\w']+"));
    return text.toLower().split(separators, Qt::SkipEmptyParts);
}

// Order and repeats don't matter: "seo seo" matches an entry holding "seo" once. An empty word
// list would match every entry, so search() drops such phrases first.
bool containsAll(const QStringList &entry, const QStringList &words)
{
    for (const QString &w : words) {
        if (!entry.contains(w))
            return false;
    }
    return true;
}

bool containsRun(const QStringList &entry, const QStringList &words)
{
    if (words.isEmpty() || words.size() > entry.size())
        return false;
    // The bound keeps std::equal inside the entry: with four entry words and a run of two, i goes
    // from 0 to 2.
    for (qsizetype i = 0; i + words.size() <= entry.size(); ++i) {
        if (std::equal(words.cbegin(), words.cend(), entry.cbegin() + i))
            return true;
    }
    return false;
}

} // namespace

KeywordStore::KeywordStore(RecordedPhrases recorded)
    : KeywordStore(demoSet(), demoAdultWords(), std::move(recorded))
{
}

KeywordStore::KeywordStore(QList<KeywordEntry> demo, QStringList adultWords, RecordedPhrases recorded)
    : m_demo(std::move(demo)), m_adultWords(std::move(adultWords)), m_recorded(std::move(recorded))
{
    // wordsOf() yields lower-case words and the later lookup is case-sensitive, so the list must
    // be lower-case too.
    for (QString &w : m_adultWords)
        w = w.toLower();
}

QList<KeywordEntry> KeywordStore::search(const KeywordQuery &query) const
{
    return search(query, m_recorded ? m_recorded() : QList<std::pair<QString, qint64>>());
}

QList<KeywordEntry> KeywordStore::search(const KeywordQuery &query,
                                         const QList<std::pair<QString, qint64>> &recorded) const
{
    QList<QStringList> phrases;
    for (const QString &p : query.request.split(QLatin1Char(','))) {
        const QStringList words = wordsOf(p);
        if (!words.isEmpty())
            phrases.append(words);
    }
    if (phrases.isEmpty() || query.limit <= 0)
        return {};

    // Both sources, one entry per phrase (letter case ignored).
    QList<KeywordEntry> all;
    // Maps the lower-cased phrase to its index in all; an index stays valid when the list grows.
    QHash<QString, qsizetype> byPhrase;
    const auto add = [&](const KeywordEntry &e) {
        const QString key = e.phrase.trimmed().toLower();
        if (key.isEmpty() || e.count < 0)
            return;
        auto it = byPhrase.constFind(key);
        if (it != byPhrase.cend()) {
            // A demo "SEO tools" with 40 and a recorded "seo tools" with 5 become one entry of 45.
            // The spelling added first stays, and one adult source marks the whole entry.
            KeywordEntry &known = all[*it];
            known.count += e.count;
            known.adult = known.adult || e.adult;
            return;
        }
        byPhrase.insert(key, all.size());
        all.append({e.phrase.trimmed(), e.count, e.adult});
    };
    for (const KeywordEntry &e : m_demo)
        add(e);
    for (const auto &[phrase, count] : recorded) {
        const QStringList words = wordsOf(phrase);
        const bool adult = std::any_of(words.cbegin(), words.cend(),
                                       [&](const QString &w) { return m_adultWords.contains(w); });
        add({phrase, count, adult});
    }

    QList<KeywordEntry> found;
    for (const KeywordEntry &e : std::as_const(all)) {
        if (query.adult && e.adult)
            continue;
        const QStringList words = wordsOf(e.phrase);
        const bool match = std::any_of(phrases.cbegin(), phrases.cend(), [&](const QStringList &p) {
            return query.exactly ? containsRun(words, p) : containsAll(words, p);
        });
        if (match)
            found.append(e);
    }
    std::sort(found.begin(), found.end(), [](const KeywordEntry &a, const KeywordEntry &b) {
        if (a.count != b.count)
            return a.count > b.count;
        return a.phrase.compare(b.phrase, Qt::CaseInsensitive) < 0;
    });
    // Cutting only after the sort keeps the entries with the highest counts.
    if (found.size() > query.limit)
        found.resize(query.limit);
    return found;
}

} // namespace zb::testing

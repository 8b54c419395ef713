#pragma once
// The keyword data of the local data centre, which answers "searchq": an
// authored demo set of phrases with daily search counts, plus the search
// phrases that visitors of the tracked sites used (as the statistics service
// recorded them), read through a provider function at every search.
//
//   KeywordStore store(recordedPhrases);   // default: no recorded phrases
//   const auto found = store.search({u"seo tools"_s, false, true, 100});
//
// A request is a comma list of phrases. A phrase matches an entry when every
// word of the phrase is a word of the entry (letter case ignored), or with
// Exactly when its words stand together in the entry in that order. Adult
// drops the entries marked adult (the demo set marks its own; a recorded
// phrase is adult when one of its words is a word of the demo set's adult
// list). The same phrase from both sources counts once, with the counts
// added. Results: highest count first, then by phrase; at most limit.
// Thread-safe: the data are read-only after construction and the provider
// is called under no lock of the store.

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <utility>

namespace zb::testing {

struct KeywordEntry
{
    QString phrase;
    qint64 count = 0;
    bool adult = false;
};

// Recorded search phrases with how often they were used.
using RecordedPhrases = std::function<QList<std::pair<QString, qint64>>()>;

struct KeywordQuery
{
    QString request;
    bool exactly = false;
    bool adult = false; // the adult filter is on
    int limit = 100;
};

class KeywordStore
{
public:
    explicit KeywordStore(RecordedPhrases recorded = {});
    KeywordStore(QList<KeywordEntry> demo, QStringList adultWords, RecordedPhrases recorded = {});

    QList<KeywordEntry> search(const KeywordQuery &query) const;
    // The same with these recorded phrases in place of the provider's.
    QList<KeywordEntry> search(const KeywordQuery &query, const QList<std::pair<QString, qint64>> &recorded) const;

    // The authored demo set and its adult words.
    static QList<KeywordEntry> demoSet();
    static QStringList demoAdultWords();

private:
    QList<KeywordEntry> m_demo;
    QStringList m_adultWords;
    RecordedPhrases m_recorded;
};

// The most rows one "searchq" answer carries.
inline constexpr int kKeywordAnswerRows = 100;

class CommandTable;
// "searchq" answered from this store (in place of an earlier entry): how a
// data centre serves the statistics service's recorded phrases.
void registerKeywordCommands(CommandTable &table, std::shared_ptr<const KeywordStore> store);

// The recorded search phrases of one account's sites.
using AccountPhrases = std::function<QList<std::pair<QString, qint64>>(qint64 accountId)>;
// "searchq" as the data centre answers it: like every statistics command it
// needs a live session (else the session status), and it answers from the
// store's demo set plus the phrases recorded on the session's own
// account's sites, never another account's.
void registerAccountKeywordCommands(CommandTable &table, std::shared_ptr<const KeywordStore> store,
                                    AccountPhrases phrases);

} // namespace zb::testing

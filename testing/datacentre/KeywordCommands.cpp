// "searchq": the phrases of the keyword store that match the request, with
// their daily search counts.
//
// Fields: Request (the comma list of phrases, percent-decoded once),
// Exactly=1 (the phrases' words together and in order), Adult=1 (no adult
// entries). Answer: RECC, the number of rows that follow (never more than
// kKeywordAnswerRows and the data centre's record bound), TOTAL when any
// matched, and P<i>/Q<i> for i = 1..RECC. The data centre's own form needs a
// session and adds the phrases of the session's account's sites
// (registerAccountKeywordCommands); the plain form answers from a store alone.
#include "testing/datacentre/CommandTable.h"
#include "testing/datacentre/KeywordStore.h"

#include <algorithm>

namespace zb::testing {

namespace {

void answerSearch(CommandContext &c, const KeywordStore &store, const QList<std::pair<QString, qint64>> *recorded)
{
    KeywordQuery q;
    q.request = c.request.fieldText("Request");
    q.exactly = c.request.field("Exactly").trimmed() == "1";
    q.adult = c.request.field("Adult").trimmed() == "1";
    q.limit = std::min(kKeywordAnswerRows, c.request.maxRecords);
    const QList<KeywordEntry> found = recorded ? store.search(q, *recorded) : store.search(q);
    c.answer.append(QStringLiteral("RECC"), QString::number(found.size()));
    if (!found.isEmpty()) {
        qint64 searches = 0;
        for (const KeywordEntry &e : found)
            searches += e.count;
        c.answer.append(QStringLiteral("TOTAL"),
                        QStringLiteral("%1 keyphrases found, %2 daily searches").arg(found.size()).arg(searches));
    }
    for (qsizetype i = 0; i < found.size(); ++i) {
        c.answer.append(QStringLiteral("P%1").arg(i + 1), found[i].phrase);
        c.answer.append(QStringLiteral("Q%1").arg(i + 1), QString::number(found[i].count));
    }
}

} // namespace

void registerKeywordCommands(CommandTable &table, std::shared_ptr<const KeywordStore> store)
{
    table.add("searchq", {false, [store](CommandContext &c) { answerSearch(c, *store, nullptr); }});
}

void registerAccountKeywordCommands(CommandTable &table, std::shared_ptr<const KeywordStore> store,
                                    AccountPhrases phrases)
{
    table.add("searchq", {true, [store, phrases](CommandContext &c) {
                              // The table answers a request without a live session itself.
                              const QList<std::pair<QString, qint64>> recorded =
                                  c.request.accountId && phrases ? phrases(*c.request.accountId)
                                                                 : QList<std::pair<QString, qint64>>();
                              answerSearch(c, *store, &recorded);
                          }});
}

void registerKeywordCommands(CommandTable &table)
{
    registerKeywordCommands(table, std::make_shared<const KeywordStore>());
}

} // namespace zb::testing

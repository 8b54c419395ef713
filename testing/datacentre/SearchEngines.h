#pragma once
// The search engines whose referrals carry a search phrase: the engines of
// the suite's engine database (data/searchengines/SeData.xml, built into the
// data centre), each with its address (scheme, host, port and folder, from
// its main address) and the query field of its search address (the field
// whose value is the "@@@" placeholder). A directory (no search address) is
// no engine: its referrals are referring sites.
//
// A referrer is an engine referral when its scheme, host and port are the
// engine's and its path lies in the engine's folder; its phrase is the
// query field's value (percent-decoded, "+" a blank, lower-cased, blanks
// folded), or "(not provided)" when the field is missing or empty. A site's
// own search or a forum's "q=" is not an engine referral.

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace zb::testing {

struct SearchEngine
{
    QString name;
    QString scheme, host; // host in lower case
    int port = 80;
    QString folder;       // the main address's path, ending in "/"
    QString field;        // the query field of the phrase
    QString searchPath;   // the search address's path ("/finder/search")

    // A search address for the phrase (its field percent-encoded).
    QString searchAddress(const QString &phrase) const;
};

struct EngineReferral
{
    QString engine;
    QString phrase; // kNotProvided when the referral carries none
};

inline constexpr const char *kNotProvided = "(not provided)";

class SearchEngines
{
public:
    // Reads the engines of an engine-database packet (XML).
    explicit SearchEngines(const QByteArray &packet);
    // The engines built into the data centre.
    static const SearchEngines &builtIn();

    const QList<SearchEngine> &engines() const { return m_engines; }
    std::optional<EngineReferral> referral(const QString &referrer) const;

private:
    QList<SearchEngine> m_engines;
};

} // namespace zb::testing

#pragma once
// The search engines whose referrals carry a search phrase, from two sources:
//
// - the engines of the suite's engine database (data/searchengines/SeData.xml,
//   built into the data centre), each with its address (scheme, host, port
//   and folder, from its main address) and the query field of its search
//   address (the field whose value is the "@@@" placeholder). A directory
//   (no search address) is no engine: its referrals are referring sites.
//   A referral of one has the engine's scheme, host and port and a path in
//   the engine's folder.
// - the engines that people use on the web: the suite's own list of them
//   (data/searchengines/WebEngines.yml, built in: engines and addresses of
//   today), then the maintained list of Debian's ruby-referer-parser (its
//   referers.yml; ZB_REFERER_ENGINES names another file). Both in the form of
//   that list's "search" section: an engine's name, its query fields in
//   order and its domains, a domain with a path standing for that path and
//   below; a domain listed twice is the first list's. A referral of one is an
//   http(s) address whose host is a listed domain (a "www." more or less
//   counts the same, a port is not looked at); the domain with the longest
//   matching path decides. The other sections (mail, social sites, ...) name
//   no engines: their referrals stay referring sites. Without the maintained
//   list, only the suite's engines give phrases, and builtIn() says so once
//   on standard error.
//
// An engine referral's phrase is the value of its first query field that is
// present and not empty (percent-decoded, "+" a blank, lower-cased, blanks
// folded), else "(not provided)". A site's own search or a forum's "q=" is
// no engine's host, so it is a referring site.
//
//   const auto r = SearchEngines::builtIn().referral(referrer);
//   if (r) ... r->engine, r->phrase

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace YAML {
class Node;
}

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
    // The suite's engines and those of the maintained list (listFile()).
    static const SearchEngines &builtIn();
    // ZB_REFERER_ENGINES, else the list that ruby-referer-parser installs
    // (the highest version present); empty when there is none.
    static QString listFile();

    // Adds the "search" section of a referrer list (YAML). False, with the
    // reason in error(), when the file cannot be read; the engines known
    // before still answer.
    bool addList(const QString &file);
    // The same from the list's text; name tells it in error().
    bool addListText(const QByteArray &text, const QString &name);
    QString error() const { return m_error; }
    // Engines of the list read (not counting the suite's).
    qsizetype listedEngines() const { return m_listed.size(); }

    const QList<SearchEngine> &engines() const { return m_engines; }
    std::optional<EngineReferral> referral(const QString &referrer) const;

private:
    struct Listed
    {
        QString name;
        QStringList fields; // query fields, in the list's order
    };
    struct Domain
    {
        QString path; // "" for the whole host, else "/imgres" and below
        int engine = 0;
    };

    QList<SearchEngine> m_engines;
    QList<Listed> m_listed;
    QHash<QString, QList<Domain>> m_domains; // by lower-case host
    QString m_error;

    bool addSearchSection(const YAML::Node &root, const QString &name);
};

// A referring address as one referrer: an http(s) address that names its
// scheme's own port (":443", ":80") is the same address without it.
QString referrerText(const QString &address);

} // namespace zb::testing

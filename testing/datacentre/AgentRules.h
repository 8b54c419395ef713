#pragma once
// What a browser identification (the User-Agent text) names: the browser,
// the operating system, and whether it is a crawler.
//
// The rules are the shared browser-identification data set (Debian package
// uap-core, /usr/share/uap-core/regexes.yaml, or the file named by
// ZB_UAP_REGEXES): its browser parsers name the browser, its system parsers
// the system, and a device family "Spider" (or a browser family "Spider")
// makes a crawler. Feed readers and uptime monitors that the data set names
// as browsers are crawlers too (kFeedsAndMonitors below). The expressions
// are compiled with PCRE2 (JIT) when the rules are loaded; each distinct
// identification is matched once and its answer kept (at most kCacheSize
// identifications, then the cache starts again).
//
// Without the data file the rules fall back to a short built-in list (a few
// browser and system names, "bot", "spider", "crawl" for crawlers) and say
// so in error().
//
//   const AgentInfo a = AgentRules::shared().classify(userAgent);
//   if (a.crawler) ...

#include <QtCore/QString>

#include <memory>

namespace zb::testing {

struct AgentInfo
{
    QString browser; // "Chrome", "Mobile Safari", "Samsung Internet", "Googlebot", ... ("Other" when unknown)
    QString system;  // "Windows", "iOS", "Android", "Mac OS X", "Linux", ... ("Other" when unknown)
    bool crawler = false;
};

class AgentRules
{
public:
    // Loads the rules from a uap-core regexes file; on failure the built-in
    // fallback answers and error() says why.
    explicit AgentRules(const QString &file);
    ~AgentRules();
    AgentRules(const AgentRules &) = delete;
    AgentRules &operator=(const AgentRules &) = delete;

    // The process's rules, loaded on first use from ZB_UAP_REGEXES or the
    // Debian location.
    static AgentRules &shared();
    static QString defaultFile();

    AgentInfo classify(const QString &userAgent);
    bool loaded() const;
    QString error() const;
    // Distinct identifications matched so far (for tests of the cache).
    qint64 matched() const;

    static constexpr int kCacheSize = 200000;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace zb::testing

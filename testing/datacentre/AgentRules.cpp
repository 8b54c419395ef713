/*
 * Turns a User-Agent text into a browser name, a system name and a crawler flag. The constructor
 * compiles the YAML rules into three ordered lists; if that throws, it empties them and sets an
 * error text, which switches matching to plain substring tests. The public classify takes the
 * lock, looks in the cache and runs the rules only on a miss. The rules are fixed after
 * construction, but the match data, JIT stack, cache and counter are shared by all calls, so
 * matching must stay under the lock.
 */
#include "testing/datacentre/AgentRules.h"

// Must be defined before pcre2.h is included: it maps the unsuffixed function names to the
// byte-string variants.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <yaml-cpp/yaml.h>

#include <QtCore/QFileInfo>

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zb::testing {

namespace {

// Identifications of feed readers and uptime monitors that the data set
// names as ordinary browsers: they fetch pages on a schedule, nobody reads.
const char *const kFeedsAndMonitors =
    "feedfetcher|feedly|feedbin|feedburner|newsblur|inoreader|\\brss\\b|rss ?reader|feed ?reader|uptime|"
    "monitor|pingdom|statuscake|site24x7|headlesschrome|phantomjs";

struct Rule
{
    // Owned by the list that holds the rule. Copies of a Rule share the pointer, and only
    // freeRules releases it.
    pcre2_code *code = nullptr;
    std::string replacement; // empty: the first group
};

// Rule has no destructor, so the codes are freed here before the list is emptied. Clearing it lets
// the destructor call this again after a failed load.
void freeRules(std::vector<Rule> &rules)
{
    for (Rule &r : rules)
        pcre2_code_free(r.code);
    rules.clear();
}

// Answers null when PCRE2 rejects the pattern; otherwise the caller owns the code.
pcre2_code *compile(const std::string &pattern, bool caseless)
{
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code *code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     caseless ? PCRE2_CASELESS : 0, &error, &offset, nullptr);
    // The JIT result can be ignored: pcre2_match interprets a pattern that has no JIT code.
    if (code)
        pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    return code;
}

QString builtinBrowser(const QString &ua)
{
    auto has = [&ua](const char *s) { return ua.contains(QLatin1String(s), Qt::CaseInsensitive); };
    if (has("SamsungBrowser/"))
        return QStringLiteral("Samsung Internet");
    if (has("CriOS/"))
        return QStringLiteral("Chrome Mobile iOS");
    if (has("FxiOS/"))
        return QStringLiteral("Firefox iOS");
    if (has("Edg/") || has("Edge/"))
        return QStringLiteral("Edge");
    if (has("OPR/") || has("Opera"))
        return QStringLiteral("Opera");
    if (has("Firefox/"))
        return QStringLiteral("Firefox");
    if (has("MSIE") || has("Trident/"))
        return QStringLiteral("IE");
    if (has("Chrome/") || has("Chromium/"))
        return QStringLiteral("Chrome");
    if (has("Safari/"))
        return has("Mobile") ? QStringLiteral("Mobile Safari") : QStringLiteral("Safari");
    return QStringLiteral("Other");
}

// Android is tested before Linux and iPhone before Mac OS X, since Android identifications
// commonly name Linux too and those of iPhones say "like Mac OS X".
QString builtinSystem(const QString &ua)
{
    auto has = [&ua](const char *s) { return ua.contains(QLatin1String(s), Qt::CaseInsensitive); };
    if (has("Android"))
        return QStringLiteral("Android");
    if (has("iPhone") || has("iPad") || has("iPod"))
        return QStringLiteral("iOS");
    if (has("Windows"))
        return QStringLiteral("Windows");
    if (has("Mac OS X") || has("Macintosh"))
        return QStringLiteral("Mac OS X");
    if (has("Linux") || has("X11"))
        return QStringLiteral("Linux");
    return QStringLiteral("Other");
}

} // namespace

struct AgentRules::Impl
{
    // Kept in the order of the file, because the first matching rule wins.
    std::vector<Rule> browsers, systems, devices;
    // Null if the expression did not compile; classify then skips this test.
    pcre2_code *feeds = nullptr;
    // One block reused by every match, so its groups are valid only until the next match.
    pcre2_match_data *match = nullptr;
    // A larger stack than JIT's default 32 KiB: the data set's longest
    // expressions on a long identification would otherwise fail to match.
    pcre2_jit_stack *stack = nullptr;
    pcre2_match_context *context = nullptr;
    // Empty means that the rules were loaded. It is written only during construction, so it is
    // read without the lock.
    QString error;
    std::mutex lock;
    std::unordered_map<std::string, AgentInfo> cache;
    qint64 matched = 0;

    // The PCRE2 free functions accept null, so a partly built object can be destroyed too.
    ~Impl()
    {
        freeRules(browsers);
        freeRules(systems);
        freeRules(devices);
        pcre2_code_free(feeds);
        pcre2_match_data_free(match);
        pcre2_match_context_free(context);
        pcre2_jit_stack_free(stack);
    }

    void load(const QString &file)
    {
        // Throws on a file that cannot be read or parsed. The lists may then be partly filled; the
        // constructor empties them.
        const YAML::Node root = YAML::LoadFile(file.toStdString());
        auto read = [](const YAML::Node &list, const char *replacementKey, std::vector<Rule> &into) {
            // A missing section fails the whole load, whereas a single entry without a usable
            // expression is only skipped.
            if (!list || !list.IsSequence())
                throw std::runtime_error(std::string("no list of ") + replacementKey);
            for (const YAML::Node &entry : list) {
                const YAML::Node regex = entry["regex"];
                if (!regex)
                    continue;
                const YAML::Node flag = entry["regex_flag"];
                const bool caseless = flag && flag.as<std::string>() == "i";
                pcre2_code *code = compile(regex.as<std::string>(), caseless);
                if (!code)
                    continue; // an expression PCRE2 does not take: its rule is left out
                const YAML::Node replacement = entry[replacementKey];
                // Without a replacement the string stays empty, which first() takes as "use group
                // 1".
                into.push_back({code, replacement ? replacement.as<std::string>() : std::string()});
            }
        };
        read(root["user_agent_parsers"], "family_replacement", browsers);
        read(root["os_parsers"], "os_replacement", systems);
        read(root["device_parsers"], "device_replacement", devices);
    }

    // The first rule that matches names the family: its replacement with
    // $1..$9 filled in, or its first group; nothing when none matches.
    std::optional<std::string> first(const std::vector<Rule> &rules, const std::string &subject)
    {
        for (const Rule &r : rules) {
            // A positive rc is one more than the highest group that was set; a negative one means
            // no match or a matching error, and both move on to the next rule.
            const int rc = pcre2_match(r.code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                                       match, context);
            if (rc < 0)
                continue;
            const PCRE2_SIZE *ov = pcre2_get_ovector_pointer(match);
            // A group can be unset in two ways: its number lies beyond rc, or it belongs to an
            // alternative that was not taken. Both give an empty string.
            auto group = [&](int n) -> std::string {
                if (n >= rc || ov[2 * n] == PCRE2_UNSET)
                    return {};
                return subject.substr(ov[2 * n], ov[2 * n + 1] - ov[2 * n]);
            };
            std::string out;
            if (r.replacement.empty()) {
                out = group(1);
            } else {
                // With the replacement "Opera $1" and "Mini" in group 1 the result is "Opera
                // Mini". A "$" not followed by 1 to 9 is copied as it stands.
                for (size_t i = 0; i < r.replacement.size(); ++i) {
                    const char c = r.replacement[i];
                    if (c == '$' && i + 1 < r.replacement.size() && r.replacement[i + 1] >= '1'
                        && r.replacement[i + 1] <= '9') {
                        out += group(r.replacement[i + 1] - '0');
                        ++i;
                    } else {
                        out += c;
                    }
                }
            }
            // Trimmed, blanks of an empty group folded.
            const size_t a = out.find_first_not_of(' ');
            const size_t b = out.find_last_not_of(' ');
            // A blank result is an empty string, not nullopt: a rule did match, so the search ends
            // and classify makes it "Other".
            return a == std::string::npos ? std::string() : out.substr(a, b - a + 1);
        }
        return std::nullopt;
    }

    AgentInfo classify(const QString &ua)
    {
        AgentInfo info;
        if (!error.isEmpty()) {
            info.browser = builtinBrowser(ua);
            info.system = builtinSystem(ua);
            info.crawler = ua.contains(QLatin1String("bot"), Qt::CaseInsensitive)
                || ua.contains(QLatin1String("spider"), Qt::CaseInsensitive)
                || ua.contains(QLatin1String("crawl"), Qt::CaseInsensitive);
        } else {
            const std::string subject = ua.toStdString();
            const std::optional<std::string> browser = first(browsers, subject);
            const std::optional<std::string> system = first(systems, subject);
            const std::optional<std::string> device = first(devices, subject);
            info.browser = browser && !browser->empty() ? QString::fromStdString(*browser) : QStringLiteral("Other");
            info.system = system && !system->empty() ? QString::fromStdString(*system) : QStringLiteral("Other");
            info.crawler = (device && *device == "Spider") || (browser && *browser == "Spider");
        }
        // Runs after either branch, so feed readers are also found without the data file. The
        // temporary from toUtf8() lives until the whole condition is evaluated, which keeps the
        // pointer valid during the match.
        if (!info.crawler && feeds
            && pcre2_match(feeds, reinterpret_cast<PCRE2_SPTR>(ua.toUtf8().constData()), PCRE2_ZERO_TERMINATED, 0, 0,
                           match, context)
                >= 0)
            info.crawler = true;
        return info;
    }
};

AgentRules::AgentRules(const QString &file) : d(std::make_unique<Impl>())
{
    d->match = pcre2_match_data_create(20, nullptr);
    d->context = pcre2_match_context_create(nullptr);
    d->stack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
    // If either allocation failed, matching still works, with JIT's default stack.
    if (d->context && d->stack)
        pcre2_jit_stack_assign(d->context, nullptr, d->stack);
    // Compiled outside the try block, so a failed load does not lose it.
    d->feeds = compile(kFeedsAndMonitors, true);
    try {
        if (!QFileInfo(file).isFile())
            throw std::runtime_error("no such file");
        d->load(file);
    } catch (const std::exception &e) {
        // A failure in the third section leaves two filled lists; they are released because
        // classify does not use them once error is set.
        freeRules(d->browsers);
        freeRules(d->systems);
        freeRules(d->devices);
        d->error = QStringLiteral("cannot read the browser identification rules %1: %2")
                       .arg(file, QString::fromLocal8Bit(e.what()));
    }
}

// Defined here because deleting Impl needs its complete type.
AgentRules::~AgentRules() = default;

QString AgentRules::defaultFile()
{
    const QByteArray named = qgetenv("ZB_UAP_REGEXES");
    return named.isEmpty() ? QStringLiteral("/usr/share/uap-core/regexes.yaml") : QString::fromLocal8Bit(named);
}

AgentRules &AgentRules::shared()
{
    // Built by the first call, once even when threads race for it; later changes of the
    // environment variable have no effect.
    static AgentRules rules(defaultFile());
    return rules;
}

AgentInfo AgentRules::classify(const QString &userAgent)
{
    // Held during the matching as well, so concurrent callers wait for each other.
    std::lock_guard guard(d->lock);
    std::string key = userAgent.toStdString();
    if (auto it = d->cache.find(key); it != d->cache.end())
        return it->second;
    // With 200000 entries kept, the next new identification empties the cache and becomes its only
    // entry. The counter is not reset, so an identification matched again after that counts again.
    if (d->cache.size() >= size_t(kCacheSize))
        d->cache.clear();
    ++d->matched;
    AgentInfo info = d->classify(userAgent);
    d->cache.emplace(std::move(key), info);
    return info;
}

bool AgentRules::loaded() const
{
    return d->error.isEmpty();
}

QString AgentRules::error() const
{
    return d->error;
}

qint64 AgentRules::matched() const
{
    std::lock_guard guard(d->lock);
    return d->matched;
}

} // namespace zb::testing

/*
 * Turns scenario text into lists of records and answers questions about them. The parser fills a
 * local Scenario line by line: a section line appends a record and installs the setters for its
 * keys, and each key line calls one of them. Bad values are thrown as LineError and come back as a
 * message with the line number. The result replaces the caller's object after the last check, so a
 * failed parse leaves that object as it was. The lookups are const and walk the records in file
 * order, but they differ in whether the first or the last matching rule wins.
 */
#include "testing/searchengine/Scenario.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

#include <functional>

namespace zb::testing::searchengine {

namespace {

constexpr qint64 kMaxScenarioBytes = 4 << 20;
// Bounds result counts, and also placement positions, failure page indexes and repeat counts.
constexpr int kMaxResults = 100000;
constexpr int kMaxStallSeconds = 600;

// Carries a message out of the value converters, which don't know the line they work on; the
// parser catches it and adds the number.
struct LineError
{
    QString text;
};

// Both bounds are inclusive, and an empty value fails the conversion. "per_page = 0" yields: "0"
// is not a number from 1 to 1000.
int toInt(const QString &value, int low, int high)
{
    bool ok = false;
    const int v = value.toInt(&ok);
    if (!ok || v < low || v > high)
        throw LineError{QStringLiteral("\"%1\" is not a number from %2 to %3").arg(value).arg(low).arg(high)};
    return v;
}

// Refusing negative numbers keeps -1 free as the mark for "not given" in the total and linkPop
// fields.
qint64 toCount(const QString &value)
{
    bool ok = false;
    const qint64 v = value.toLongLong(&ok);
    if (!ok || v < 0)
        throw LineError{QStringLiteral("\"%1\" is not a count").arg(value)};
    return v;
}

bool toBool(const QString &value)
{
    const QString v = value.toLower();
    if (v == QLatin1String("yes") || v == QLatin1String("true") || v == QLatin1String("1"))
        return true;
    if (v == QLatin1String("no") || v == QLatin1String("false") || v == QLatin1String("0"))
        return false;
    throw LineError{QStringLiteral("\"%1\" is not yes or no").arg(value)};
}

// The value a name stands for; what names the kind of value in the error.
template<typename T> T named(const QMap<QString, T> &names, const QString &value, const char *what)
{
    // The value is lowered before the lookup, so the names in the map must be written in lower
    // case to be found.
    const auto it = names.find(value.toLower());
    if (it == names.end())
        throw LineError{QStringLiteral("unknown %1 \"%2\"").arg(QLatin1String(what), value)};
    return *it;
}

PageStyle toStyle(const QString &value)
{
    static const QMap<QString, PageStyle> styles{{QStringLiteral("list"), PageStyle::List},
                                                 {QStringLiteral("table"), PageStyle::Table},
                                                 {QStringLiteral("div"), PageStyle::Div},
                                                 {QStringLiteral("bare"), PageStyle::Bare}};
    return named(styles, value, "style");
}

RequestKind toKind(const QString &value)
{
    static const QMap<QString, RequestKind> kinds{{QStringLiteral("*"), RequestKind::Any},
                                                  {QStringLiteral("search"), RequestKind::Search},
                                                  {QStringLiteral("links"), RequestKind::Links},
                                                  {QStringLiteral("submit"), RequestKind::Submit}};
    return named(kinds, value, "request kind");
}

// One key takes two kinds of value: "captcha" sets just the mode, while "503" sets the mode to
// Status and the code to 503. A word that is neither, such as "slow", ends in the error for
// numbers from 400 to 599.
void setMode(FailRule &rule, const QString &value)
{
    static const QMap<QString, FailMode> modes{{QStringLiteral("stall"), FailMode::Stall},
                                               {QStringLiteral("drop"), FailMode::Drop},
                                               {QStringLiteral("truncated"), FailMode::Truncated},
                                               {QStringLiteral("redirect"), FailMode::Redirect},
                                               {QStringLiteral("redirect-loop"), FailMode::RedirectLoop},
                                               {QStringLiteral("captcha"), FailMode::Captcha}};
    // Tested first because named throws for an unknown name, and a status code is not in the map.
    if (modes.contains(value.toLower())) {
        rule.mode = named(modes, value, "mode");
        return;
    }
    rule.mode = FailMode::Status;
    rule.status = toInt(value, 400, 599);
}

// One record under construction: the setters of its section's keys.
using Setter = std::function<void(const QString &value)>;
using Setters = QMap<QString, Setter>;

} // namespace

// The invented addresses, totals and link figures all derive from this value, so a change to the
// constants or the order of the two steps changes them all. Qt's own qHash would not do, since its
// seed can differ from one process to the next.
quint32 stableHash(const QString &text)
{
    quint32 h = 2166136261u;
    for (const char c : text.toUtf8()) {
        // Without the cast, a byte such as 0xC3 would be negative where char is signed and would
        // flip the upper 24 bits as well.
        h ^= quint8(c);
        // Unsigned arithmetic wraps modulo 2^32, which the algorithm relies on.
        h *= 16777619u;
    }
    return h;
}

// Trims the ends, makes each run of whitespace one blank and lowers the case: "  SEO   Tools "
// becomes "seo tools".
QString Scenario::normalisedQuery(const QString &query)
{
    return query.simplified().toLower();
}

bool Scenario::engineMatches(const QString &pattern, const EngineScenario &engine)
{
    return pattern == QLatin1String("*") || pattern.compare(engine.key, Qt::CaseInsensitive) == 0
        || pattern.compare(engine.name, Qt::CaseInsensitive) == 0;
}

// Both sides are normalised here, so callers can pass the query as it arrived.
bool Scenario::queryMatches(const QString &pattern, const QString &query)
{
    return pattern == QLatin1String("*") || normalisedQuery(pattern) == normalisedQuery(query);
}

QString Scenario::load(const QString &fileName, Scenario &out)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot open %1: %2").arg(fileName, file.errorString());
    if (file.size() > kMaxScenarioBytes)
        return QStringLiteral("%1 is larger than %2 bytes").arg(fileName).arg(kMaxScenarioBytes);
    // Asking for one byte above the limit lets the parser notice a file that delivers more than
    // its reported size, instead of silently cutting it off.
    return parse(file.read(kMaxScenarioBytes + 1), out);
}

QString Scenario::parse(const QByteArray &text, Scenario &out)
{
    // Checked here as well because the parser can be called with bytes that did not come through
    // load.
    if (text.size() > kMaxScenarioBytes)
        return QStringLiteral("the scenario is larger than %1 bytes").arg(kMaxScenarioBytes);
    // Collects the records apart from the caller's object until everything has been accepted.
    Scenario s;
    Setters setters;
    QString section;
    int lineNo = 0;
    try {
        for (const QByteArray &raw : text.split('\n')) {
            // Counted before blank lines and comments are skipped, so the number in an error
            // matches the file, starting at 1.
            ++lineNo;
            // Trimming also removes the carriage return of files with CRLF line ends.
            const QString line = QString::fromUtf8(raw).trimmed();
            // A "#" starts a comment at the beginning of a line alone; in "title = A # B" it
            // belongs to the value.
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
                section = line.mid(1, line.size() - 2).trimmed().toLower();
                if (section == QLatin1String("engine")) {
                    s.engines.append(EngineScenario{});
                    const qsizetype i = s.engines.size() - 1;
                    // The setters look the record up by index at each call and so hold no address
                    // inside the list, whose storage may move when it grows. They refer to s and
                    // must not outlive it.
                    auto at = [&s, i]() -> EngineScenario & { return s.engines[i]; };
                    // Replacing the whole map makes the keys of the previous section unknown from
                    // here on. A key given twice in one record keeps its last value.
                    setters = {
                        {"key", [at](const QString &v) { at().key = v; }},
                        {"name", [at](const QString &v) { at().name = v; }},
                        {"style", [at](const QString &v) { at().style = toStyle(v); }},
                        {"per_page", [at](const QString &v) { at().perPage = toInt(v, 1, 1000); }},
                        {"results", [at](const QString &v) { at().results = toInt(v, 0, kMaxResults); }},
                        {"total", [at](const QString &v) { at().total = toCount(v); }},
                        {"linkpop", [at](const QString &v) { at().linkPop = toCount(v); }},
                        {"confirm", [at](const QString &v) { at().confirm = v; }},
                        {"accept", [at](const QString &v) { at().accept = toBool(v); }},
                        {"head", [at](const QString &v) { at().head = toBool(v); }},
                        {"delay_ms", [at](const QString &v) { at().delayMs = toInt(v, 0, 10000); }},
                    };
                } else if (section == QLatin1String("place")) {
                    // A record that names no engine or query applies to all of them. The position
                    // has to be given: it starts at 0, while result pages count from 1.
                    s.placements.append({QStringLiteral("*"), QStringLiteral("*"), 0, {}, {}});
                    const qsizetype i = s.placements.size() - 1;
                    auto at = [&s, i]() -> Placement & { return s.placements[i]; };
                    setters = {
                        {"engine", [at](const QString &v) { at().engine = v; }},
                        {"query", [at](const QString &v) { at().query = v; }},
                        {"position", [at](const QString &v) { at().position = toInt(v, 1, kMaxResults); }},
                        {"url", [at](const QString &v) { at().url = v; }},
                        {"title", [at](const QString &v) { at().title = v; }},
                    };
                } else if (section == QLatin1String("query")) {
                    // Here -1 means "says nothing about this figure", so a record can set the
                    // total and leave the results alone. The setters refuse negative input, so a
                    // file cannot write this mark itself.
                    s.queries.append({QStringLiteral("*"), QStringLiteral("*"), -1, -1});
                    const qsizetype i = s.queries.size() - 1;
                    auto at = [&s, i]() -> QueryRule & { return s.queries[i]; };
                    setters = {
                        {"engine", [at](const QString &v) { at().engine = v; }},
                        {"query", [at](const QString &v) { at().query = v; }},
                        {"results", [at](const QString &v) { at().results = toInt(v, 0, kMaxResults); }},
                        {"total", [at](const QString &v) { at().total = toCount(v); }},
                    };
                } else if (section == QLatin1String("linkpop")) {
                    // The host has no wildcard; a figure for all other hosts belongs in the
                    // engine's own linkpop key.
                    s.linkPops.append({QStringLiteral("*"), {}, 0});
                    const qsizetype i = s.linkPops.size() - 1;
                    auto at = [&s, i]() -> LinkPopRule & { return s.linkPops[i]; };
                    setters = {
                        {"engine", [at](const QString &v) { at().engine = v; }},
                        {"host", [at](const QString &v) { at().host = v; }},
                        {"count", [at](const QString &v) { at().count = toCount(v); }},
                    };
                } else if (section == QLatin1String("listing")) {
                    s.listings.append(Listing{});
                    const qsizetype i = s.listings.size() - 1;
                    auto at = [&s, i]() -> Listing & { return s.listings[i]; };
                    setters = {
                        {"host", [at](const QString &v) { at().host = v; }},
                        {"title", [at](const QString &v) { at().title = v; }},
                        {"description", [at](const QString &v) { at().description = v; }},
                        {"category", [at](const QString &v) { at().category = v; }},
                    };
                } else if (section == QLatin1String("fail")) {
                    // The remaining fields keep their defaults: any kind, any page, unlimited
                    // times and a status of 0, which the check after the loop looks for.
                    s.failures.append({QStringLiteral("*"), QStringLiteral("*")});
                    const qsizetype i = s.failures.size() - 1;
                    auto at = [&s, i]() -> FailRule & { return s.failures[i]; };
                    // For "page", "*" is stored as -1, and a typed -1 is refused. "times" does
                    // accept -1. "mode = 503" and "status = 503" write the same field, so the
                    // later line wins.
                    setters = {
                        {"engine", [at](const QString &v) { at().engine = v; }},
                        {"query", [at](const QString &v) { at().query = v; }},
                        {"kind", [at](const QString &v) { at().kind = toKind(v); }},
                        {"page", [at](const QString &v) { at().page = v == QLatin1String("*") ? -1 : toInt(v, 0, kMaxResults); }},
                        {"mode", [at](const QString &v) { setMode(at(), v); }},
                        {"status", [at](const QString &v) { at().status = toInt(v, 400, 599); }},
                        {"seconds", [at](const QString &v) { at().seconds = toInt(v, 0, kMaxStallSeconds); }},
                        {"times", [at](const QString &v) { at().times = toInt(v, -1, kMaxResults); }},
                    };
                } else {
                    throw LineError{QStringLiteral("unknown section [%1]").arg(section)};
                }
                continue;
            }
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            // Catches both a line without "=" (-1) and one with nothing before it (0).
            if (eq <= 0)
                throw LineError{QStringLiteral("expected key = value")};
            // Before the first section the setter map is empty, and the lookup below would
            // complain about an unknown key in a section without a name.
            if (section.isEmpty())
                throw LineError{QStringLiteral("a value outside a section")};
            const QString key = line.left(eq).trimmed().toLower();
            const auto setter = setters.find(key);
            if (setter == setters.end())
                throw LineError{QStringLiteral("unknown key \"%1\" in [%2]").arg(key, section)};
            (*setter)(line.mid(eq + 1).trimmed());
        }
    } catch (const LineError &e) {
        return QStringLiteral("line %1: %2").arg(lineNo).arg(e.text);
    }
    // The checks from here on concern whole records, so their messages name the engine or the
    // section instead of a line.
    static const QRegularExpression keyPattern(QStringLiteral("^[a-z0-9][a-z0-9-]*$"));
    QMap<QString, bool> keys;
    for (const EngineScenario &e : s.engines) {
        // The key becomes the first part of the engine's paths and is printed unescaped in the
        // pages: "finder-2" passes, "Finder", "-x" and an empty key do not. The three reserved
        // words are refused too; "dir", for one, starts the directory's category links.
        if (!keyPattern.match(e.key).hasMatch() || e.key == QLatin1String("status")
            || e.key == QLatin1String("submissions") || e.key == QLatin1String("dir"))
            return QStringLiteral("engine \"%1\": the key \"%2\" is not a free path segment").arg(e.name, e.key);
        // The pattern has ruled out capitals, so an exact comparison finds all repeated keys.
        if (keys.contains(e.key))
            return QStringLiteral("engine key \"%1\" is given twice").arg(e.key);
        keys.insert(e.key, true);
    }
    // No accepted code is 0, so 0 here means that neither "mode" nor "status" was given. A record
    // with just "status = 503" passes, since Status is the default mode.
    for (const FailRule &f : s.failures)
        if (f.mode == FailMode::Status && f.status == 0)
            return QStringLiteral("a [fail] record without a mode");
    // Replaces the earlier contents as a whole; nothing is merged.
    out = std::move(s);
    return {};
}

// The first engine in file order whose key or name fits is returned. The pointer refers into the
// engines list and is valid while that list stays unchanged.
const EngineScenario *Scenario::engine(const QString &keyOrName) const
{
    for (const EngineScenario &e : engines)
        if (e.key.compare(keyOrName, Qt::CaseInsensitive) == 0 || e.name.compare(keyOrName, Qt::CaseInsensitive) == 0)
            return &e;
    return nullptr;
}

// Inserting at a taken position replaces the entry, so within one pass the later record wins. With
// "*" and "seo tools" both at position 3, the query "SEO Tools" gets the second and other queries
// the first. A "*" for the engine plays no part in this ranking.
QMap<int, Placement> Scenario::placed(const EngineScenario &engine, const QString &query) const
{
    QMap<int, Placement> out;
    // "*" rules first, so that rules for this very query replace them.
    for (const bool exact : {false, true})
        for (const Placement &p : placements)
            if ((p.query != QLatin1String("*")) == exact && engineMatches(p.engine, engine)
                && queryMatches(p.query, query))
                out.insert(p.position, p);
    return out;
}

// The last matching record that sets a count wins, so a "*" record placed after a specific one
// overrides it. Without a match the engine's own count holds.
int Scenario::results(const EngineScenario &engine, const QString &query) const
{
    int n = engine.results;
    for (const QueryRule &q : queries)
        if (q.results >= 0 && engineMatches(q.engine, engine) && queryMatches(q.query, query))
            n = q.results;
    return n;
}

// Unlike the count above, the first matching record that sets a total wins, and it is returned
// even if the query has no results. The engine's total comes next, shown as 0 when there are none.
qint64 Scenario::total(const EngineScenario &engine, const QString &query) const
{
    for (const QueryRule &q : queries)
        if (q.total >= 0 && engineMatches(q.engine, engine) && queryMatches(q.query, query))
            return q.total;
    const int n = results(engine, query);
    if (engine.total >= 0)
        return n == 0 ? 0 : engine.total;
    // More than the entries served, as engines claim; 0 for a query without any.
    return n == 0 ? 0 : qint64(n) * 37 + stableHash(normalisedQuery(query)) % 100000;
}

// Tries the first matching [linkpop] record, then the engine's figure, then a derived one.
qint64 Scenario::linkPop(const EngineScenario &engine, const QString &host) const
{
    for (const LinkPopRule &l : linkPops)
        if (engineMatches(l.engine, engine) && l.host.compare(host, Qt::CaseInsensitive) == 0)
            return l.count;
    if (engine.linkPop >= 0)
        return engine.linkPop;
    // Gives a figure from 10 to 5009 that stays the same for an engine and host; lowering the host
    // keeps its spelling from mattering.
    return 10 + stableHash(engine.key + QLatin1Char(' ') + host.toLower()) % 5000;
}

} // namespace zb::testing::searchengine

/*
 * Answers the commands of the statistics window, records counter hits and runs the statistics
 * verbs of the admin program. Registration puts the handlers in the command table inside a wrapper
 * that turns refusals into a status and adds the waiting notices to good answers. Site handlers
 * pass the password check first, then leave the work to the stores and the report calculation.
 * Confirmations and the password check build on handlers already in the table, so those have to be
 * registered earlier. Counter hits and admin verbs work on the store directly, without a command
 * context.
 */
#include "testing/datacentre/StatisticsCommands.h"

#include "testing/datacentre/CommandTable.h"
#include "testing/datacentre/LogImports.h"
#include "testing/datacentre/ProjectsStore.h"
#include "testing/datacentre/StatisticsReports.h"
#include "testing/datacentre/StatisticsStore.h"
#include "testing/datacentre/Store.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>
#include <QtCore/QUrl>

#include <csignal>

namespace zb::testing {

namespace {

// The order counts: catalogueEntries() chooses the packet by position, the first name for
// categories, the second for reports and the last for report parameters.
const QStringList &catalogueLists()
{
    static const QStringList names = {QStringLiteral("list_categories_local"), QStringLiteral("list_reports_local"),
                                      QStringLiteral("list_reports")};
    return names;
}

// The whole text has to be a number: "12a", an empty text or a value beyond 64 bits gives the
// fallback, while " 12 " gives 12.
qint64 number(const QString &text, qint64 otherwise = 0)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? v : otherwise;
}

// Comma text: items split at commas outside double quotes, quotes removed.
QStringList commaItems(const QString &text)
{
    QStringList out;
    QString item;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (ch == QLatin1Char('"')) {
            // Inside quotes a doubled quote stands for one quote character and does not end the
            // quoted part. The text "a ""b"", c", d gives two items: a "b", c and then d.
            if (quoted && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                item += ch;
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (ch == QLatin1Char(',') && !quoted) {
            out.append(item.trimmed());
            item.clear();
        } else {
            item += ch;
        }
    }
    out.append(item.trimmed());
    // Empty items go, so "a,,b," gives two items and an empty text gives none, which
    // catalogueEntries() tests for.
    out.removeAll(QString());
    return out;
}

// The session's site, or a refusal; nothing (with "check" set in the
// answer) while the site's statistics password is still wanted.
std::optional<Site> unlockedSite(CommandContext &c, const QByteArray &field)
{
    ProjectsStore ps(c.store);
    const auto site = ps.site(*c.request.accountId, number(c.request.fieldText(field)));
    if (!site)
        throw CommandRefused(2011, QStringLiteral("No such site."));
    if (ps.verified(c.request.session, site->id))
        return site;
    // With a statAction of 5 or 6 only the guest password can hold the statistics back, and only
    // while lockedStat is set; with any other action the master password does. The check value
    // tells the client which one to ask for, 2 for guest and 1 for master. A site whose password
    // is empty passes.
    const bool guest = site->statAction == 5 || site->statAction == 6;
    if (guest && site->lockedStat && !site->guestPassword.isEmpty()) {
        c.answer.set(QStringLiteral("check"), QStringLiteral("2"));
        return std::nullopt;
    }
    if (!guest && !site->masterPassword.isEmpty()) {
        c.answer.set(QStringLiteral("check"), QStringLiteral("1"));
        return std::nullopt;
    }
    return site;
}

// A statistics handler: refusals become the answer's status, and a good
// answer carries the account's waiting notices.
CommandHandler statistics(void (*handler)(CommandContext &))
{
    // The account id is read without a test, so a command wrapped here has to run with an account.
    // Only CommandRefused is caught; other exceptions go on to the caller. A refusal returns
    // before takeNotices() is called, so the notices are left for a later good answer. An answer
    // that only carries "check" is a good one and takes them.
    return [handler](CommandContext &c) {
        try {
            handler(c);
        } catch (const CommandRefused &e) {
            e.answer(c.answer);
            return;
        }
        const QString notices = StatisticsStore(c.store).takeNotices(*c.request.accountId);
        if (!notices.isEmpty())
            c.answer.set(QStringLiteral("PluginMessage"), notices);
    };
}

void siteState(CommandContext &c)
{
    // The site's state goes with a "check" too: the client asks for the
    // password and then reads the state from that same answer (it does not
    // ask again). Only the statistics wait for the password.
    std::optional<Site> site = unlockedSite(c, "id");
    // Nothing comes back only when "check" has been set, since an unknown site has already thrown.
    // The site is therefore read again here without the password test.
    if (!site)
        site = ProjectsStore(c.store).site(*c.request.accountId, number(c.request.fieldText("id")));
    if (!site)
        return;
    StatisticsStore stats(c.store);
    c.answer.set(QStringLiteral("stat_action_1"), QString::number(site->statAction));
    c.answer.set(QStringLiteral("w_day_1"), QString::number(stats.weekStart(site->id)));
    // A client with an older catalogue hears of the current one.
    const QString revision = c.request.fieldText("stdb_rev").trimmed();
    // A client that sends no revision hears nothing. The wrapper calls takeNotices() after this
    // handler has returned, so a notice queued here can travel with this same answer.
    if (!revision.isEmpty() && revision != QLatin1String(kCatalogueRevision))
        stats.queueNotice(*c.request.accountId, QStringLiteral("stdb_rev"), QLatin1String(kCatalogueRevision));
}

// Called without keys, the packet functions give the whole lists. The revision goes with them, and
// a client that later sends another one in stdb_rev is told by siteState().
void catalogue(CommandContext &c)
{
    c.answer.set(QStringLiteral("list_categories_local"), categoriesPacket());
    c.answer.set(QStringLiteral("list_reports_local"), reportsPacket());
    c.answer.set(QStringLiteral("list_reports"), reportParamsPacket());
    c.answer.set(QStringLiteral("stdb_rev"), QLatin1String(kCatalogueRevision));
}

void catalogueRevision(CommandContext &c)
{
    catalogue(c);
    // The authored catalogue never drops an entry: the deletion lists are empty.
    for (const QString &list : catalogueLists())
        c.answer.set(list + QLatin1String("_delete"), QString());
}

// One handler serves the three list commands; the command's own name says which list is wanted and
// is also the name of the answer's field.
void catalogueEntries(CommandContext &c)
{
    const QString ids = c.request.fieldText("ids");
    QStringList keys;
    for (const QString &id : commaItems(ids)) {
        if (!id.startsWith(QLatin1Char('d'), Qt::CaseInsensitive))
            keys.append(id);
    }
    const QString list = QString::fromUtf8(c.request.command);
    // Nothing named: an empty packet, not the whole list.
    if (keys.isEmpty())
        keys.append(QStringLiteral("-"));
    if (list == catalogueLists()[0])
        c.answer.set(list, categoriesPacket(keys));
    else if (list == catalogueLists()[1])
        c.answer.set(list, reportsPacket(keys));
    else
        c.answer.set(list, reportParamsPacket(keys));
    // The ids go back as they came, including the "d" ones that were not looked up: for "n3,d5"
    // the packet is made for n3 alone, but both are confirmed.
    c.answer.set(QStringLiteral("IDsConfirm"), ids);
}

// Empty or unknown text falls back to a day, so a report is not refused for its period.
StatPeriod periodOf(const QString &text)
{
    if (text == QLatin1String("week"))
        return StatPeriod::Week;
    if (text == QLatin1String("month"))
        return StatPeriod::Month;
    if (text == QLatin1String("year"))
        return StatPeriod::Year;
    return StatPeriod::Day;
}

// Here too unknown text has a fallback, visitors; "surf" selects the page views.
StatCount countOf(const QString &text)
{
    if (text == QLatin1String("visit"))
        return StatCount::Visits;
    if (text == QLatin1String("surf"))
        return StatCount::Views;
    return StatCount::Visitors;
}

// The suffix keeps two parts apart in one answer: the main table uses the bare names, the
// sub-report names such as count_lines_sub_report_1. The selector fields go out empty, whereas a
// period bound without a value is left out altogether.
void answerPart(CommandAnswer &a, const StatPart &p, const QString &suffix)
{
    a.set(QStringLiteral("statistic_html_table_data") + suffix, tablePacket(p.table));
    a.set(QStringLiteral("statistic_html_caption_data") + suffix, p.caption);
    a.set(QStringLiteral("statistic_html_table_caption") + suffix, p.tableCaption);
    a.set(QStringLiteral("statistic_html_all_up") + suffix, p.summary);
    a.set(QStringLiteral("statistic_html_all") + suffix, p.totalsRow ? QStringLiteral("1") : QStringLiteral("0"));
    a.set(QStringLiteral("selector_name") + suffix, QString());
    a.set(QStringLiteral("selector") + suffix, QString());
    a.set(QStringLiteral("count_lines") + suffix, QString::number(p.lines));
    a.set(QStringLiteral("count_records") + suffix, QString::number(p.records));
    if (!p.minPeriod.isEmpty())
        a.set(QStringLiteral("min_stat_period") + suffix, p.minPeriod);
    if (!p.maxPeriod.isEmpty())
        a.set(QStringLiteral("max_stat_period") + suffix, p.maxPeriod);
}

// Gathers what the calculation needs from the request, the site and its pages into one StatRequest
// and hands that to computeReport(). A site that still wants its password ends the command before
// anything is calculated, with "check" as the answer.
void report(CommandContext &c)
{
    const auto site = unlockedSite(c, "id_site");
    if (!site)
        return;
    const CommandRequest &r = c.request;
    StatRequest q;
    q.siteId = site->id;
    q.reportCode = r.fieldText("id_report").trimmed();
    if (!isReportCode(q.reportCode))
        throw CommandRefused(2020, QStringLiteral("No such report."));
    // A month or day that is missing or no number becomes -1, which makes the date invalid instead
    // of naming some other day.
    q.date = QDate(int(number(r.fieldText("date_year"), -1)), int(number(r.fieldText("date_month"), -1)),
                   int(number(r.fieldText("date_day"), -1)));
    q.period = periodOf(r.fieldText("period").trimmed());
    q.count = countOf(r.fieldText("report_type").trimmed());
    q.fullAnalysis = r.fieldText("representation").trimmed() == QLatin1String("full_analysis");
    // The bounds are applied in 64 bits, before the cast to int, so that a large number cannot
    // wrap: 5000000000 becomes 16777216 and -3 becomes 0.
    q.batch = int(qBound<qint64>(0, number(r.fieldText("batch")), qint64(1) << 24));
    q.pageId = number(r.fieldText("page"));
    q.bias = site->timeZone;
    StatisticsStore stats(c.store);
    q.weekStart = stats.weekStart(site->id);
    q.siteHost = QUrl(site->url).host().toLower();
    ProjectsStore ps(c.store);
    for (const PageRow &p : ps.pages(site->id)) {
        // A 0 marks an unused place among the page's three groups. Page 101 with the groups
        // "5,0,7" is listed under "5" and "7", and no group "0" comes into being.
        for (const QString &g : p.groups.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (g.trimmed() != QLatin1String("0"))
                q.groupPages[g.trimmed()].append(p.pageId);
        }
    }
    for (const PageGroupRow &g : ps.pageGroups(site->id)) {
        // The keys are ids as decimal text, the form used in the pages' group lists and in the
        // page_group field, so the look-up of the requested group below can compare them directly.
        q.groupNames.insert(QString::number(g.id), g.name);
        q.groupPages[QString::number(g.id)]; // a group without pages still has its row key
    }
    // A group that is gone (deleted since the client read its list) counts as
    // "All", like the client's list falls back to it.
    const QString group = r.fieldText("page_group").trimmed();
    if (q.groupNames.contains(group))
        q.pageGroup = group;

    // The time is read once, so the moment told to the client and the one the report is calculated
    // for are the same. It is set before the calculation and therefore also goes with an empty
    // report.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    c.answer.set(QStringLiteral("date_time_spider"),
                 QDateTime::fromSecsSinceEpoch(now, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    const StatReport rep = computeReport(stats, q, now);
    // An empty report sends its reason as a number and no table fields at all.
    if (rep.emptyReason) {
        c.answer.set(QStringLiteral("data_empty_reason"), QString::number(*rep.emptyReason));
        return;
    }
    answerPart(c.answer, rep.main, QString());
    if (rep.sub)
        answerPart(c.answer, *rep.sub, QStringLiteral("_sub_report_1"));
}

// Whether the site's exclusion text ("n" one address, "n-m" a range, items
// separated by ","; an address as the number with the first octet in the
// high byte) holds the IPv4 address.
bool excluded(const QString &filter, const QByteArray &address)
{
    // An address that does not split into four parts at the dots, such as one of IPv6, matches no
    // item.
    const QList<QByteArray> octets = address.split('.');
    if (filter.trimmed().isEmpty() || octets.size() != 4)
        return false;
    quint32 ip = 0;
    for (const QByteArray &o : octets)
        ip = (ip << 8) | quint32(o.toUInt() & 0xff);
    for (const QString &item : filter.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList ends = item.split(QLatin1Char('-'));
        const quint32 first = ends.value(0).trimmed().toUInt();
        const quint32 last = ends.size() > 1 ? ends[1].trimmed().toUInt() : first;
        // An item that is no number reads as 0 and is passed over; otherwise "x-200" would hold
        // every address number up to 200. A range whose end is unreadable or lies below its start
        // holds no address.
        if (first != 0 && ip >= first && ip <= last)
            return true;
    }
    return false;
}

// Notice entries of the statistics window that "confirm" and "unsupp" settle.
bool isNoticeName(const QString &name)
{
    // The "confirm" command also serves other kinds of entries, so its extension acts only on the
    // names listed here.
    return name == QLatin1String(kSiteStateCommand) || name == QLatin1String("stdb_rev")
        || catalogueLists().contains(name);
}

void settle(CommandContext &c, const QStringList &names)
{
    // The extended commands do not go through statistics(), so the account is tested here. Without
    // one nothing is dropped, and the earlier handler still gets its turn.
    if (!c.request.accountId)
        return;
    StatisticsStore stats(c.store);
    for (const QString &n : names)
        stats.dropNotices(*c.request.accountId, n);
}

// Runs the extension, then the command's earlier handler.
void extend(CommandTable &table, const QByteArray &name, CommandHandler extension)
{
    // The new entry starts as a copy of the old one, which keeps its other settings, and the
    // closure holds the earlier handler. A name not yet in the table gets a default entry that
    // runs the extension alone, so the earlier handler has to be registered before this call. An
    // extension that sets a status other than ok keeps the earlier handler from running.
    const CommandSpec *found = table.find(name);
    CommandSpec spec = found ? *found : CommandSpec{};
    CommandHandler before = spec.handler;
    spec.handler = [extension, before](CommandContext &c) {
        extension(c);
        if (before && c.answer.status == status::ok)
            before(c);
    };
    table.add(name, spec);
}

} // namespace

void registerStatisticsCommands(CommandTable &table)
{
    table.add(kSiteStateCommand, {true, statistics(siteState)});
    table.add("get_list_catrep", {true, statistics(catalogue)});
    table.add("get_stat", {true, statistics(report)});
    table.add("stdb_rev", {true, statistics(catalogueRevision)});
    for (const QString &list : catalogueLists())
        table.add(list.toUtf8(), {true, statistics(catalogueEntries)});

    extend(table, "confirm", [](CommandContext &c) {
        const QString data = c.request.fieldText("data").trimmed();
        if (isNoticeName(data))
            settle(c, {data});
    });
    // Here the field holds several names separated by commas, and each is settled without the
    // isNoticeName() test.
    extend(table, "unsupp", [](CommandContext &c) {
        settle(c, c.request.fieldText("data").split(QLatin1Char(','), Qt::SkipEmptyParts));
    });
    // A guest password, which the projects' check does not know.
    const CommandSpec *master = table.find("check_master");
    // The earlier handler is copied out before add() registers the new one under the same name;
    // the closure would otherwise have nothing to pass master passwords on to.
    CommandHandler checkMaster = master ? master->handler : CommandHandler();
    table.add("check_master", {true, [checkMaster](CommandContext &c) {
                                   if (c.request.field("guest").isNull()) {
                                       if (checkMaster)
                                           checkMaster(c);
                                       return;
                                   }
                                   ProjectsStore ps(c.store);
                                   const auto s = ps.site(*c.request.accountId, number(c.request.fieldText("id_res")));
                                   // A site without a guest password refuses every guest, because
                                   // an empty "guest" field would otherwise equal its empty
                                   // password. An unknown site gets the same answer as a wrong
                                   // password.
                                   if (!s || s->guestPassword.isEmpty()
                                       || s->guestPassword != c.request.fieldText("guest")) {
                                       c.answer.status = 2100;
                                       c.answer.message = QStringLiteral("You entered the incorrect Guest password!");
                                       return;
                                   }
                                   // This is the mark that unlockedSite() looks up, so the next
                                   // report for the site in this session passes without a "check".
                                   ps.markVerified(c.request.session, s->id);
                               },
                               true});
}

QByteArray counterImage()
{
    return QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");
}

// The hit names only its site, so the account is looked up from the site id first. A hit for an
// unknown site, for one with statAction 0 or 10, or from an excluded address is dropped, and the
// caller is told nothing.
void recordCounterHit(Store &store, const CounterHit &hit)
{
    const WireFields fields = parseFields(hit.query);
    auto text = [&](const char *name) { return QString::fromUtf8(percentDecode(fieldValue(fields, name))); };
    const qint64 siteId = number(text("s"));
    ProjectsStore ps(store);
    const auto account = ps.siteAccount(siteId);
    const auto site = account ? ps.site(*account, siteId) : std::nullopt;
    if (!site || site->statAction == 0 || site->statAction == 10 || excluded(site->ipFilter, hit.address))
        return;
    PageView v;
    v.siteId = siteId;
    v.time = QDateTime::currentSecsSinceEpoch();
    v.pageId = number(text("p"));
    v.userAgent = QString::fromUtf8(hit.userAgent);
    // Address and user agent together tell visitors apart: two different browsers behind one
    // address get two keys. The tab separates the two parts.
    v.visitorKey = hit.address + '\t' + hit.userAgent;
    // The script escapes the referrer with JavaScript's escape(): "%uXXXX" for
    // characters beyond Latin-1, which become their UTF-8 escapes before the
    // value is decoded, once.
    QByteArray referrer = fieldValue(fields, "r");
    static const QRegularExpression wide(QStringLiteral("%u([0-9A-Fa-f]{4})"));
    QString wideText = QString::fromLatin1(referrer);
    // Each pass replaces one escape and searches on from its place: %u20AC becomes %E2%82%AC,
    // which percentDecode() then turns into the euro sign. This has to happen on the still escaped
    // text. There "%25u20AC" does not match and ends as the literal text "%u20AC"; after decoding
    // it would be mistaken for an escape.
    for (auto m = wide.match(wideText); m.hasMatch(); m = wide.match(wideText, m.capturedStart())) {
        const QChar ch(m.captured(1).toUShort(nullptr, 16));
        wideText.replace(m.capturedStart(), m.capturedLength(),
                         QString::fromLatin1(QString(ch).toUtf8().toPercentEncoding()));
    }
    v.referrer = QString::fromUtf8(percentDecode(wideText.toLatin1()));
    // A tracked page is named by its alias; otherwise by the path of the
    // page that holds the script (a browser may send only its origin).
    for (const PageRow &p : ps.pages(siteId)) {
        // A missing or unreadable "p" reads as 0, which is no page id. That hit, like one whose id
        // the site does not list, leaves the name empty for the path below to fill.
        if (p.pageId == v.pageId && v.pageId != 0)
            v.page = p.alias;
    }
    const QUrl page(QString::fromUtf8(hit.referer));
    if (v.page.isEmpty() && page.isValid())
        v.page = pagePathText(page.path(QUrl::FullyEncoded));
    StatisticsStore(store).record({v});
}

// A site that belongs to no account queues nothing. The entry is the bare site id, and a "confirm"
// that names kSiteStateCommand settles it.
void noticeSiteState(Store &store, qint64 siteId)
{
    if (const auto account = ProjectsStore(store).siteAccount(siteId))
        StatisticsStore(store).queueNotice(*account, QLatin1String(kSiteStateCommand), QString::number(siteId));
}

static void importSummary(FILE *out, const LogImport &r, const QString &path)
{
    auto n = [](qint64 v) { return static_cast<long long>(v); };
    std::fprintf(out, "lines %lld views %lld malformed %lld skipped %lld crawlers %lld\n", n(r.lines), n(r.views),
                 n(r.malformed), n(r.skipped), n(r.crawlers));
    std::fprintf(out, "not counted as page views: %lld malformed", n(r.malformed));
    if (r.longFields > 0)
        std::fprintf(out, " (%lld with a field over 20000 characters or a line over 64 KiB, the first at line %lld)",
                     n(r.longFields), n(r.firstLongFieldLine));
    std::fprintf(out, ", %lld crawler (recorded apart, the Robots report), %lld not a page, %lld error status\n",
                 n(r.crawlers), n(r.notPage), n(r.errorStatus));
    // The earlier path is named only when it differs from the present one, as it does when a log
    // has been renamed between two imports.
    if (r.resumedAfter > 0)
        std::fprintf(out, "lines 1 to %lld were recorded by an earlier import of this log%s and were not read again\n",
                     n(r.resumedAfter),
                     r.earlierPath.isEmpty() || r.earlierPath == path
                         ? ""
                         : qPrintable(QStringLiteral(" (%1)").arg(r.earlierPath)));
    if (r.joinedLines > 0)
        std::fprintf(out, "lines %lld to %lld were recorded by an earlier import of another log (%s) and were not read again\n",
                     n(r.joinedFirst), n(r.joinedFirst + r.joinedLines - 1), qPrintable(r.joinedPath));
    if (r.unfinishedLine)
        std::fprintf(out, "the last line has no line feed yet: it was left for a later import\n");
    // A run too short to measure shows a rate of 0 instead of dividing by zero.
    std::fprintf(out, "%.1f s, %.0f lines/s\n", r.seconds, r.seconds > 0 ? double(r.read) / r.seconds : 0.0);
}

// Holds 0 until a stop is wanted, then the number of the signal. A signal handler may only touch
// an atomic that is lock-free, which the assertion settles at build time. The import is given the
// address of this value and reads it while it runs.
std::atomic<int> &importStopSignal()
{
    static std::atomic<int> signal{0};
    static_assert(std::atomic<int>::is_always_lock_free);
    return signal;
}

static QString signalName(int sig)
{
    switch (sig) {
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGTERM: return QStringLiteral("SIGTERM");
    default: return QStringLiteral("signal %1").arg(sig);
    }
}

// The result is the exit status: 0 for done, 1 for a failure reported by an exception, 2 for wrong
// arguments and 128 plus the signal number for a stopped import. Nothing comes back for a verb
// that is not handled here, so the caller can tell that apart from a failure.
std::optional<int> runStatisticsAdmin(Store &store, const QStringList &args, FILE *out, FILE *err)
{
    const QString verb = args.value(0);
    const QStringList a = args.mid(1);
    const bool known = verb == QLatin1String("import-log") || verb == QLatin1String("stat-notice")
        || verb == QLatin1String("set-week-start");
    if (!known)
        return std::nullopt;
    // import-log takes the log and optionally the site, stat-notice an account's address, a name
    // and an entry, and set-week-start the site and the day.
    const bool fits = verb == QLatin1String("import-log") ? (a.size() == 1 || a.size() == 2)
                                                           : a.size() == (verb == QLatin1String("stat-notice") ? 3 : 2);
    if (!fits) {
        std::fprintf(err, "zbdatacentre: wrong arguments: %s\n", qPrintable(args.join(QLatin1Char(' '))));
        return 2;
    }
    try {
        StatisticsStore stats(store);
        ProjectsStore ps(store);
        // Text that is no number becomes -1 and fails the look-up like any unknown site; the
        // exception ends in the handler below with status 1.
        auto site = [&](const QString &text) {
            const qint64 id = number(text, -1);
            if (!ps.siteAccount(id))
                throw StoreError("no such site: " + text.toStdString());
            return id;
        };
        if (verb == QLatin1String("import-log")) {
            qint64 siteId = 0;
            if (a.size() == 2) {
                siteId = site(a[1]);
            } else {
                // Two rows are enough to tell a single site from several. Only a store with
                // exactly one site lets the argument be left out.
                const auto rows = store.query(QStringLiteral("SELECT id FROM sites LIMIT 2"));
                if (rows.size() != 1)
                    throw StoreError("name the site the log is of");
                siteId = rows[0][0].toLongLong();
            }
            // A log that rotation compressed is read as the text it holds.
            const std::unique_ptr<QFile> file = openLogFile(a[0]);
            QFile &log = *file;
            ImportOptions options;
            options.stop = &importStopSignal();
            // Progress about once a second on the error stream.
            const LogImport r = stats.importLog(
                log, siteId,
                [err](const LogImport &now) {
                    if (now.waiting)
                        std::fprintf(err, "import: another import of this log is running: waiting for it to end\n");
                    else
                        std::fprintf(err, "import: %lld lines, %.0f lines/s\n", static_cast<long long>(now.read),
                                     now.seconds > 0 ? double(now.read) / now.seconds : 0.0);
                    // The stream may be buffered; the flush makes the progress visible while the
                    // import is still running.
                    std::fflush(err);
                },
                options);
            // The summary is printed before the stop is looked at, so a stopped import shows its
            // counts too.
            importSummary(out, r, QFileInfo(log).absoluteFilePath());
            if (r.stopped) {
                const int sig = importStopSignal().load();
                const QString by = signalName(sig);
                if (r.recordedLines > 0)
                    std::fprintf(err,
                                 "import: stopped by %s: lines 1 to %lld of the log are recorded, and importing it "
                                 "again goes on after line %lld\n",
                                 qPrintable(by), static_cast<long long>(r.recordedLines),
                                 static_cast<long long>(r.recordedLines));
                else
                    std::fprintf(err, "import: stopped by %s before it recorded any line of the log\n", qPrintable(by));
                std::fflush(err);
                // SIGINT, signal 2, gives 130 and SIGTERM, signal 15, gives 143, as shells report
                // them. Without a signal number SIGINT is assumed, so the status stays above 128.
                return 128 + (sig > 0 ? sig : SIGINT);
            }
        } else if (verb == QLatin1String("stat-notice")) {
            const auto account = store.accountByEmail(a[0]);
            if (!account)
                throw StoreError("no such account: " + a[0].toStdString());
            stats.queueNotice(account->id, a[1], a[2]);
        } else {
            const qint64 id = site(a[0]);
            stats.setWeekStart(id, int(number(a[1])));
            // The notice follows the stored change, so a client that asks at once already reads
            // the new day from siteState().
            noticeSiteState(store, id);
        }
    } catch (const std::exception &e) {
        std::fprintf(err, "zbdatacentre: %s\n", e.what());
        return 1;
    }
    return 0;
}

} // namespace zb::testing

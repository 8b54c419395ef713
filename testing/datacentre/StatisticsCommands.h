#pragma once
// The statistics service of the data centre: the commands of the statistics
// window and the counter that the tracking script calls.
//
// Commands (each needs a live session; a site is one of the session's
// account):
//   "{AE7CCD49-3EFE-4A63-9D05-FCE3FE773603}"  site state: stat_action_1, w_day_1
//   "get_list_catrep"    the catalogue: list_categories_local, list_reports_local,
//                        list_reports (packets) and stdb_rev
//   "get_stat"           one report (StatisticsReports.h) with its sub-report
//   "stdb_rev"           the whole catalogue with its revision and deletion lists
//   "list_categories_local", "list_reports_local", "list_reports"
//                        the entries named by "ids", with IDsConfirm
//   "check_master"       also takes "guest" for a guest password
//   "confirm", "unsupp"  also settle the statistics notices
// A site with a master password not yet given in this session (or a guest
// site with a guest password) is answered "check" 1 (2) instead of its data.
// Every statistics answer carries the account's waiting notices
// (StatisticsStore::queueNotice) as PluginMessage.

#include <QtCore/QByteArray>
#include <QtCore/QStringList>

#include <atomic>
#include <cstdio>
#include <optional>

namespace zb::testing {

class CommandTable;
class Store;

// The command name of the site-state query (and the notice entry of a
// changed site state).
inline constexpr const char *kSiteStateCommand = "{AE7CCD49-3EFE-4A63-9D05-FCE3FE773603}";

// Registers the statistics commands; call after registerProjectsCommands,
// whose "check_master", "confirm" and "unsupp" it extends.
void registerStatisticsCommands(CommandTable &table);

// One request of the counter address ("/hit?s=SITE&p=PAGE&v=VERSION&r=REFERRER").
struct CounterHit
{
    QByteArray query;     // after "?"
    QByteArray referer;   // the request's Referer header: the page that holds the script
    QByteArray userAgent;
    QByteArray address;   // the client's address
};

// Records the view when the site exists, its statistics are active (a
// state other than 0 and 10) and its exclusion list ("ip_filter") does not
// hold the client's address; anything else is dropped without a word, as
// the browser cannot act on it. The page is the tracked page's alias, else
// the path of the Referer. Throws StoreError.
void recordCounterHit(Store &store, const CounterHit &hit);
// What the counter answers, whatever happened: a transparent 1x1 GIF.
QByteArray counterImage();
inline constexpr const char *kCounterPath = "/hit";

// The statistics verbs of "zbdatacentre --admin" (Admin.h); nothing when the
// verb is not one of them, else the exit code:
//   import-log FILE [SITE]        an access log in the combined format, plain or
//                                 compressed with gzip; SITE may be left out when
//                                 the store holds one site only.
//                                 Prints "lines N views N malformed N skipped N
//                                 crawlers N", then what was not counted and why;
//                                 progress each second on err. A log imported
//                                 before goes on after the line it reached.
//                                 importStopSignal() set (SIGINT, SIGTERM) ends
//                                 it after the line it reads next, with what it
//                                 read recorded; err says where it stopped, and
//                                 the exit code is 128 and the signal's number.
//   stat-notice EMAIL NAME VALUE  queues a statistics notice entry for the account
//   set-week-start SITE 0|1       weeks from Monday (0) or Sunday (1); the site's
//                                 account hears of the changed site state
std::optional<int> runStatisticsAdmin(Store &store, const QStringList &args, FILE *out, FILE *err);
// The signal that asks a running "import-log" to stop (0: none yet): what
// zbdatacentre's handler of SIGINT and SIGTERM sets (a lock-free atomic,
// safe to set in a signal handler).
std::atomic<int> &importStopSignal();
// Announces a changed site state (tracking state, week start) to the site's
// account.
void noticeSiteState(Store &store, qint64 siteId);

} // namespace zb::testing

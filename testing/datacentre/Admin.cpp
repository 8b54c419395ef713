/*
 * Runs one administration command against the store and turns the outcome into an exit code: 0 for
 * done, 1 for a refused or failed command, 2 for wrong usage. The statistics commands get the
 * first chance; other verbs are checked against a table for name and argument count and then
 * carried out by a chain of comparisons. Helpers turn e-mail addresses and texts into ids and
 * numbers and throw on bad input, which the handlers at the end report. Results go to out and
 * complaints to err.
 */
#include "testing/datacentre/Admin.h"

#include "testing/datacentre/ProjectsStore.h"
#include "testing/datacentre/StatisticsCommands.h"
#include "testing/datacentre/Store.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>

namespace zb::testing {

namespace {

struct Verb
{
    const char *name;
    // The counts leave out the verb itself. With 3 and -1, "edit-site" needs an account, a site
    // number and at least one FIELD=VALUE pair.
    int minArgs;
    int maxArgs; // -1: any
};

// A row only admits a verb; the work is in the matching branch of runAdmin. A row without a branch
// would do nothing and still return 0.
const Verb kVerbs[] = {
    {"add-account", 2, 3},  {"add-folder", 2, 2},     {"rename-folder", 3, 3},  {"delete-folder", 2, 2},
    {"add-site", 4, 4},     {"edit-site", 3, -1},     {"delete-site", 2, 2},    {"set-page", 3, 4},
    {"delete-page", 2, 2},  {"set-page-group", 3, 3}, {"delete-page-group", 2, 2}, {"add-news", 3, 3},
    {"add-alert", 2, 2},    {"set-script", 2, 2},     {"set", 2, 2},            {"populate", 5, 5},
    {"list", 1, 1},
};

// The whole text must be a number: "12x" and an empty text throw, while "-5" passes.
qint64 toNumber(const QString &text)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok)
        throw StoreError("not a number: " + text.toStdString());
    return v;
}

qint64 accountId(Store &store, const QString &email)
{
    const auto a = store.accountByEmail(email);
    if (!a)
        throw StoreError("no such account: " + email.toStdString());
    return a->id;
}

// Changes only the record in memory; the caller saves it. For locked_stat just "y" and "1" mean
// true, and any other text, "yes" included, means false.
void editField(Site &s, const QString &name, const QString &value)
{
    if (name == QLatin1String("folder"))
        s.folderId = toNumber(value);
    else if (name == QLatin1String("url"))
        s.url = value;
    else if (name == QLatin1String("description"))
        s.description = value;
    else if (name == QLatin1String("stat_action"))
        s.statAction = int(toNumber(value));
    else if (name == QLatin1String("aimed_page"))
        s.aimedPage = value;
    else if (name == QLatin1String("main_page"))
        s.mainPage = value;
    else if (name == QLatin1String("guest_password"))
        s.guestPassword = value;
    else if (name == QLatin1String("locked_stat"))
        s.lockedStat = value == QLatin1String("y") || value == QLatin1String("1");
    else if (name == QLatin1String("timezone"))
        s.timeZone = int(toNumber(value));
    else if (name == QLatin1String("tz_disp"))
        s.tzDisplay = value;
    else if (name == QLatin1String("ip_filter"))
        s.ipFilter = value;
    else if (name == QLatin1String("master_password"))
        s.masterPassword = value;
    else
        throw StoreError("no such site field: " + name.toStdString());
}

} // namespace

int runAdmin(Store &store, const QStringList &args, FILE *out, FILE *err)
{
    if (args.isEmpty()) {
        std::fprintf(err, "zbdatacentre: --admin needs a verb\n");
        return 2;
    }
    // Asked before the table check, since a verb it handles need not be in kVerbs. A result it
    // returns is the final exit code; no result means the verb is not its own.
    if (const auto done = runStatisticsAdmin(store, args, out, err))
        return *done;
    const QString verb = args[0];
    const QStringList a = args.mid(1);
    const Verb *known = nullptr;
    for (const Verb &v : kVerbs) {
        if (verb == QLatin1String(v.name))
            known = &v;
    }
    // The branches below index their arguments without checking, so this test must come first:
    // "rename-folder" with two arguments stops here and never reaches a[2].
    if (!known || a.size() < known->minArgs || (known->maxArgs >= 0 && a.size() > known->maxArgs)) {
        std::fprintf(err, "zbdatacentre: unknown admin verb or wrong arguments: %s\n", qPrintable(args.join(' ')));
        return 2;
    }
    ProjectsStore ps(store);
    auto print = [out](qint64 id) { std::fprintf(out, "%lld\n", static_cast<long long>(id)); };
    try {
        if (verb == QLatin1String("add-account")) {
            Account acc;
            acc.email = a[0];
            acc.password = a[1];
            // value() gives an empty text when the optional third argument is absent, where a[2]
            // would be out of range.
            acc.cipherKey = a.value(2);
            acc.timeZone = QStringLiteral("GMT");
            print(store.addAccount(acc));
        } else if (verb == QLatin1String("add-folder")) {
            print(ps.addFolder(accountId(store, a[0]), a[1]));
        } else if (verb == QLatin1String("rename-folder")) {
            ps.renameFolder(accountId(store, a[0]), toNumber(a[1]), a[2]);
        } else if (verb == QLatin1String("delete-folder")) {
            ps.deleteFolder(accountId(store, a[0]), toNumber(a[1]));
        } else if (verb == QLatin1String("add-site")) {
            Site s;
            s.accountId = accountId(store, a[0]);
            s.folderId = toNumber(a[1]);
            s.url = a[2];
            s.description = a[3];
            s.tzDisplay = QStringLiteral("GMT");
            print(ps.addSite(s));
        } else if (verb == QLatin1String("edit-site")) {
            const qint64 account = accountId(store, a[0]);
            // The lookup takes the account as well as the site number, and the copy it gives is
            // what the pairs below edit.
            auto s = ps.site(account, toNumber(a[1]));
            if (!s)
                throw StoreError("no such site: " + a[1].toStdString());
            // All pairs are applied to the copy before anything is saved, so one bad pair leaves
            // the stored site as it was.
            for (const QString &pair : a.mid(2)) {
                // Splits at the first equals sign, so a value may contain more of them:
                // "main_page=x?a=b" has eq = 9 and gives "main_page" and "x?a=b". A pair with no
                // sign (-1) or no name (0) is refused.
                const qsizetype eq = pair.indexOf(QLatin1Char('='));
                if (eq <= 0)
                    throw StoreError("expected FIELD=VALUE: " + pair.toStdString());
                editField(*s, pair.left(eq), pair.mid(eq + 1));
            }
            // The stored state must be fetched before editSite replaces it; afterwards the
            // comparison below would find no difference.
            const Site before = *ps.site(account, s->id);
            ps.editSite(*s);
            // An edit that leaves both of these fields as they were, such as a new description,
            // gives no notice.
            if (before.statAction != s->statAction || before.lockedStat != s->lockedStat)
                noticeSiteState(store, s->id);
        } else if (verb == QLatin1String("delete-site")) {
            ps.deleteSite(accountId(store, a[0]), toNumber(a[1]));
        } else if (verb == QLatin1String("set-page")) {
            // The page and page group verbs start with a number, not an e-mail address, so no
            // account is looked up. The fourth argument is optional and empty when absent.
            print(ps.setPage(toNumber(a[0]), toNumber(a[1]), a[2], a.value(3)));
        } else if (verb == QLatin1String("delete-page")) {
            ps.deletePage(toNumber(a[0]), toNumber(a[1]));
        } else if (verb == QLatin1String("set-page-group")) {
            print(ps.setPageGroup(toNumber(a[0]), toNumber(a[1]), a[2]));
        } else if (verb == QLatin1String("delete-page-group")) {
            ps.deletePageGroup(toNumber(a[0]), toNumber(a[1]));
        } else if (verb == QLatin1String("add-news")) {
            // The news item is stamped with the local time at which the command runs.
            print(ps.addNews(accountId(store, a[0]), QDateTime::currentDateTime(), a[1], a[2]));
        } else if (verb == QLatin1String("add-alert")) {
            print(ps.addAlert(accountId(store, a[0]), a[1]));
        } else if (verb == QLatin1String("set-script")) {
            // The name is checked before the file is opened, so a wrong name is reported even if
            // the file is missing too.
            if (a[0] != QLatin1String("get_script") && a[0] != QLatin1String("get_script_ext"))
                throw StoreError("the script is get_script or get_script_ext");
            QFile f(a[1]);
            if (!f.open(QIODevice::ReadOnly))
                throw StoreError("cannot read " + a[1].toStdString());
            ps.setScript(a[0], QString::fromUtf8(f.readAll()));
        } else if (verb == QLatin1String("set")) {
            ps.setSetting(a[0], a[1]);
        } else if (verb == QLatin1String("populate")) {
            print(ps.populateAccount(a[0], a[1], QStringLiteral("k3y"), int(toNumber(a[2])), int(toNumber(a[3])),
                                     int(toNumber(a[4]))));
        } else if (verb == QLatin1String("list")) {
            // Looked up first, so an unknown address ends in an error and not in an empty list.
            const qint64 account = accountId(store, a[0]);
            for (const Folder &f : store.folders(account))
                std::fprintf(out, "folder %lld %s\n", static_cast<long long>(f.id), qPrintable(f.description));
            // The second number on a site line is its folder's id, which ties it to the folder
            // lines printed above.
            for (const Site &s : store.sites(account))
                std::fprintf(out, "site %lld %lld %s %s\n", static_cast<long long>(s.id),
                             static_cast<long long>(s.folderId), qPrintable(s.url), qPrintable(s.description));
        }
    } catch (const CommandRefused &e) {
        // Handled ahead of std::exception so that the text comes from message() and not from
        // what().
        std::fprintf(err, "zbdatacentre: %s\n", qPrintable(e.message()));
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(err, "zbdatacentre: %s\n", e.what());
        return 1;
    }
    return 0;
}

} // namespace zb::testing

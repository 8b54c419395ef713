/*
 * Keeps an account's folders, sites, pages, page groups, news and alerts in SQLite tables and
 * records what has changed as rows in the notices table. A notice starts in state 0,
 * takeAnnouncement puts it into a line of text and sets state 1, and confirm deletes it; a new
 * change to the same item puts it back to 0. Page and page group changes also raise a counter on
 * their site and store its new value on the row. Changes that queue a notice do so inside one
 * m_store.transaction call, and a failed check leaves that block by throwing CommandRefused.
 */
#include "testing/datacentre/ProjectsStore.h"
#include "testing/datacentre/SqlStatement.h"

#include "testing/datacentre/CommandTable.h"

#include <sqlite3.h>

#include <limits>
#include <string_view>

namespace zb::testing {

namespace {

// Quotes an item for a comma-separated line when it is empty or holds a comma, a quote, a space or
// a control character. For example a"b becomes "a""b", while sites=n3 stays as it is.
QString quoteItem(const QString &item)
{
    bool quote = item.isEmpty();
    for (QChar c : item) {
        // Comparing with <= takes in tabs, line breaks and other control characters along with the
        // space.
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c <= QLatin1Char(' ')) {
            quote = true;
            break;
        }
    }
    if (!quote)
        return item;
    QString out = item;
    // Inner quotes are doubled before the outer pair is added; the other way round the outer pair
    // would be doubled too.
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// Brings mixed line ends to CR LF. Running it on its own result changes nothing, so stored text
// can be compared with a constant passed through it.
QString crlf(QString text)
{
    // Pairs must collapse first: if lone CRs were replaced before this, each CR LF would turn into
    // two line breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

} // namespace

void CommandRefused::answer(CommandAnswer &answer) const
{
    // Starts from an empty answer, so that nothing a command had filled in before it was refused
    // goes out with the refusal.
    answer = CommandAnswer();
    answer.status = m_status;
    answer.message = m_message;
}

// The order here is the order of kinds in the text of takeAnnouncement. That method builds its
// text from this list only but marks all rows it selected as announced, so a new kind of notice
// has to be added here as well. The last entry, QString(), is the kind addAlert queues under.
const QStringList &noticeKinds()
{
    static const QStringList kinds{QStringLiteral("groups"),     QStringLiteral("sites"),
                                   QStringLiteral("pages"),      QStringLiteral("pgroups"),
                                   QStringLiteral("news"),       QStringLiteral("get_script"),
                                   QStringLiteral("get_script_ext"), QString()};
    return kinds;
}

QString stampText(qint64 site, qint64 version)
{
    return QStringLiteral("%1:%2").arg(site).arg(version);
}

// Reads back what stampText writes and gives nothing for a stamp of another site, a negative
// version or malformed text. "5:12" yields 12 for site 5 and nothing for site 6; "5:" fails
// because its second part is not a number.
std::optional<qint64> stampVersion(const QString &stamp, qint64 site)
{
    const QStringList parts = stamp.trimmed().split(QLatin1Char(':'));
    if (parts.size() != 2)
        return std::nullopt;
    // toLongLong returns 0 on failure, so only these flags tell a real 0 from text that is not a
    // number.
    bool okSite = false, okVersion = false;
    const qint64 s = parts[0].toLongLong(&okSite);
    const qint64 v = parts[1].toLongLong(&okVersion);
    if (!okSite || !okVersion || s != site || v < 0)
        return std::nullopt;
    return v;
}

// Percent-encodes the UTF-8 bytes, so é becomes %C3%A9. The result is pure ASCII, which is why
// fromLatin1 loses nothing.
QString escapeValue(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

// ---- folders and sites ---------------------------------------------------------

qint64 ProjectsStore::addFolder(qint64 account, const QString &description)
{
    qint64 id = 0;
    // The notice's ident is the bare id and its entry carries an operation letter: folder 7 gives
    // ident "7" and entry "n7". Deleting it later queues "d7" under the same ident, which replaces
    // an "n7" still waiting.
    m_store.transaction([&](sqlite3 *) {
        id = m_store.addFolder(account, description);
        queueNotice(account, QStringLiteral("groups"), QString::number(id), QStringLiteral("n%1").arg(id));
    });
    return id;
}

// A rename queues the same "n" entry as a new folder, so the two cannot be told apart by the
// notice.
void ProjectsStore::renameFolder(qint64 account, qint64 folder, const QString &description)
{
    m_store.transaction([&](sqlite3 *) {
        // The UPDATE below filters by id alone, so this check is what keeps one account from
        // renaming another's folder. The this-> is needed because the parameter hides the method
        // of the same name.
        if (!this->folder(account, folder))
            throw CommandRefused(2010, QStringLiteral("No such folder."));
        m_store.exec(QStringLiteral("UPDATE folders SET description = ? WHERE id = ?"), {description, folder});
        queueNotice(account, QStringLiteral("groups"), QString::number(folder), QStringLiteral("n%1").arg(folder));
    });
}

// Removes the folder's sites through deleteSite, so that each one queues its own notice and drops
// its waiting page notices. deleteSite opens a transaction inside this one, so transaction() has
// to accept nested calls.
void ProjectsStore::deleteFolder(qint64 account, qint64 folder)
{
    m_store.transaction([&](sqlite3 *) {
        if (!this->folder(account, folder))
            throw CommandRefused(2010, QStringLiteral("No such folder."));
        const auto rows = m_store.query(QStringLiteral("SELECT id FROM sites WHERE folder_id = ?"), {folder});
        for (const auto &r : rows)
            deleteSite(account, r[0].toLongLong());
        m_store.exec(QStringLiteral("DELETE FROM folders WHERE id = ?"), {folder});
        queueNotice(account, QStringLiteral("groups"), QString::number(folder), QStringLiteral("d%1").arg(folder));
    });
}

// The account is part of the condition: a folder of another account looks the same as one that
// does not exist.
std::optional<Folder> ProjectsStore::folder(qint64 account, qint64 folder)
{
    const auto rows = m_store.query(
        QStringLiteral("SELECT id, account_id, description FROM folders WHERE id = ? AND account_id = ?"),
        {folder, account});
    if (rows.isEmpty())
        return std::nullopt;
    return Folder{rows[0][0].toLongLong(), rows[0][1].toLongLong(), rows[0][2].toString()};
}

qint64 ProjectsStore::addSite(const Site &site)
{
    qint64 id = 0;
    m_store.transaction([&](sqlite3 *) {
        // The folder must belong to the account named in the site itself; otherwise a site could
        // be put into another account's folder.
        if (!folder(site.accountId, site.folderId))
            throw CommandRefused(2010, QStringLiteral("No such folder."));
        id = m_store.addSite(site);
        queueNotice(site.accountId, QStringLiteral("sites"), QString::number(id), QStringLiteral("n%1").arg(id));
    });
    return id;
}

// Overwrites all the listed columns, so the caller has to pass a complete Site, not just the
// changed fields. The account itself is never changed.
void ProjectsStore::editSite(const Site &s)
{
    m_store.transaction([&](sqlite3 *) {
        if (!site(s.accountId, s.id))
            throw CommandRefused(2011, QStringLiteral("No such site."));
        // The edit may move the site, so the target folder is checked for the same account, as in
        // addSite.
        if (!folder(s.accountId, s.folderId))
            throw CommandRefused(2010, QStringLiteral("No such folder."));
        m_store.exec(QStringLiteral("UPDATE sites SET folder_id = ?, url = ?, description = ?, stat_action = ?, "
                                    "aimed_page = ?, main_page = ?, guest_password = ?, locked_stat = ?, "
                                    "timezone = ?, tz_disp = ?, ip_filter = ?, master_password = ? WHERE id = ?"),
                     {s.folderId, s.url, s.description, s.statAction, s.aimedPage, s.mainPage, s.guestPassword,
                      s.lockedStat ? 1 : 0, s.timeZone, s.tzDisplay, s.ipFilter, s.masterPassword, s.id});
        queueNotice(s.accountId, QStringLiteral("sites"), QString::number(s.id), QStringLiteral("n%1").arg(s.id));
    });
}

// Also discards the site's waiting page and page group notices, whose idents have the form
// site:id. The colon in the LIKE pattern matters: "5:%" matches "5:1" but not "55:1".
void ProjectsStore::deleteSite(qint64 account, qint64 siteId)
{
    m_store.transaction([&](sqlite3 *) {
        if (!site(account, siteId))
            throw CommandRefused(2011, QStringLiteral("No such site."));
        m_store.exec(QStringLiteral("DELETE FROM sites WHERE id = ?"), {siteId});
        // What waited for the site's pages is moot now.
        m_store.exec(QStringLiteral("DELETE FROM notices WHERE account_id = ? AND kind IN ('pages', 'pgroups') "
                                    "AND ident LIKE ?"),
                     {account, QStringLiteral("%1:%").arg(siteId)});
        // Takes the place of an "n" notice still waiting for this site, as both share one ident.
        queueNotice(account, QStringLiteral("sites"), QString::number(siteId), QStringLiteral("d%1").arg(siteId));
    });
}

// The column list and siteFromRow belong together: a change to the order of one needs the same
// change in the other.
std::optional<Site> ProjectsStore::site(qint64 account, qint64 siteId)
{
    const auto rows = m_store.query(QStringLiteral("SELECT %1 FROM sites WHERE id = ? AND account_id = ?")
                                        .arg(QLatin1String(kSiteColumns)),
                                    {siteId, account});
    if (rows.isEmpty())
        return std::nullopt;
    return siteFromRow(rows[0]);
}

// Looks up the owner without checking an account. The page and page group methods get only a site
// id and use this both to see that the site exists and to know whose notices to queue.
std::optional<qint64> ProjectsStore::siteAccount(qint64 siteId)
{
    const auto rows = m_store.query(QStringLiteral("SELECT account_id FROM sites WHERE id = ?"), {siteId});
    if (rows.isEmpty())
        return std::nullopt;
    return rows[0][0].toLongLong();
}

// ---- pages and page groups ---------------------------------------------------------

qint64 ProjectsStore::bumpVersion(qint64 siteId, const char *column)
{
    // A column name cannot be bound as a parameter, so it is pasted into the SQL; pass only fixed
    // column names. For an unknown site the UPDATE touches no row and the SELECT after it comes
    // back empty, which ends in the refusal. Callers run this inside their own transaction, so the
    // value read is the one just written.
    m_store.exec(QStringLiteral("UPDATE sites SET %1 = %1 + 1 WHERE id = ?").arg(QLatin1String(column)), {siteId});
    const auto rows =
        m_store.query(QStringLiteral("SELECT %1 FROM sites WHERE id = ?").arg(QLatin1String(column)), {siteId});
    if (rows.isEmpty())
        throw CommandRefused(2011, QStringLiteral("No such site."));
    return rows[0][0].toLongLong();
}

// Creates or overwrites a page and returns the id used. An id of 0 or less asks for the site's
// next free one. With notify false only the notice is left out; the version still rises.
qint64 ProjectsStore::setPage(qint64 siteId, qint64 pageId, const QString &alias, const QString &groups, int tag,
                              bool notify)
{
    m_store.transaction([&](sqlite3 *) {
        const auto account = siteAccount(siteId);
        if (!account)
            throw CommandRefused(2011, QStringLiteral("No such site."));
        if (pageId <= 0) {
            // The row is there to index, since siteAccount found the site earlier in this
            // transaction.
            pageId = m_store.query(QStringLiteral("SELECT next_page_id FROM sites WHERE id = ?"), {siteId})[0][0]
                         .toLongLong();
        }
        // The id after it must still be a 64-bit integer (next_page_id).
        if (pageId == std::numeric_limits<qint64>::max())
            throw CommandRefused(status::pageIdRange, QStringLiteral("The page id is out of range."));
        // MAX keeps the counter from moving back when the caller chose the id: with next_page_id
        // at 10, page 3 leaves 10 and page 20 makes it 21.
        m_store.exec(QStringLiteral("UPDATE sites SET next_page_id = MAX(next_page_id, ? + 1) WHERE id = ?"),
                     {pageId, siteId});
        // The page stores the counter's new value, so pages whose version is above an earlier
        // pages_version were written after it.
        const qint64 version = bumpVersion(siteId, "pages_version");
        m_store.exec(QStringLiteral("INSERT INTO pages(site_id, page_id, alias, groups, tag, version) "
                                    "VALUES(?, ?, ?, ?, ?, ?) ON CONFLICT(site_id, page_id) DO UPDATE SET "
                                    "alias = excluded.alias, groups = excluded.groups, tag = excluded.tag, "
                                    "version = excluded.version"),
                     {siteId, pageId, alias, groups, tag, version});
        if (notify) {
            // Page 3 of site 5 gets ident "5:3" and entry "n5:3"; confirm relies on the entry
            // being the ident with one letter in front.
            const QString ident = QStringLiteral("%1:%2").arg(siteId).arg(pageId);
            queueNotice(*account, QStringLiteral("pages"), ident, QLatin1Char('n') + ident);
        }
    });
    return pageId;
}

// The version rises even if the site has no such page. The deleted row keeps no version, so the
// raised counter is what shows the change in the tables when notify is false. next_page_id stays
// as it is, so the id is not handed out again by the counter.
void ProjectsStore::deletePage(qint64 siteId, qint64 pageId, bool notify)
{
    m_store.transaction([&](sqlite3 *) {
        const auto account = siteAccount(siteId);
        if (!account)
            throw CommandRefused(2011, QStringLiteral("No such site."));
        bumpVersion(siteId, "pages_version");
        m_store.exec(QStringLiteral("DELETE FROM pages WHERE site_id = ? AND page_id = ?"), {siteId, pageId});
        if (notify) {
            const QString ident = QStringLiteral("%1:%2").arg(siteId).arg(pageId);
            queueNotice(*account, QStringLiteral("pages"), ident, QLatin1Char('d') + ident);
        }
    });
}

QList<PageRow> ProjectsStore::pages(qint64 siteId)
{
    QList<PageRow> out;
    for (const auto &r : m_store.query(QStringLiteral("SELECT site_id, page_id, alias, groups, tag, version FROM "
                                                      "pages WHERE site_id = ? ORDER BY page_id"),
                                       {siteId}))
        out.append(PageRow{r[0].toLongLong(), r[1].toLongLong(), r[2].toString(), r[3].toString(), r[4].toInt(),
                           r[5].toLongLong()});
    return out;
}

qint64 ProjectsStore::setPageGroup(qint64 siteId, qint64 id, const QString &name, bool notify)
{
    m_store.transaction([&](sqlite3 *) {
        const auto account = siteAccount(siteId);
        if (!account)
            throw CommandRefused(2011, QStringLiteral("No such site."));
        // Page groups have no stored counter: the next id is one above the highest present, or 1
        // when there is none. After deleting group 3 of 1, 2 and 3, the next new group is 3 again.
        if (id <= 0)
            id = m_store.query(QStringLiteral("SELECT COALESCE(MAX(id), 0) + 1 FROM page_groups WHERE site_id = ?"),
                               {siteId})[0][0]
                     .toLongLong();
        // Page groups count in their own column, so changing them leaves pages_version alone.
        const qint64 version = bumpVersion(siteId, "pgroups_version");
        m_store.exec(QStringLiteral("INSERT INTO page_groups(site_id, id, name, version) VALUES(?, ?, ?, ?) "
                                    "ON CONFLICT(site_id, id) DO UPDATE SET name = excluded.name, "
                                    "version = excluded.version"),
                     {siteId, id, name, version});
        if (notify) {
            const QString ident = QStringLiteral("%1:%2").arg(siteId).arg(id);
            queueNotice(*account, QStringLiteral("pgroups"), ident, QLatin1Char('n') + ident);
        }
    });
    return id;
}

void ProjectsStore::deletePageGroup(qint64 siteId, qint64 id, bool notify)
{
    m_store.transaction([&](sqlite3 *) {
        const auto account = siteAccount(siteId);
        if (!account)
            throw CommandRefused(2011, QStringLiteral("No such site."));
        bumpVersion(siteId, "pgroups_version");
        m_store.exec(QStringLiteral("DELETE FROM page_groups WHERE site_id = ? AND id = ?"), {siteId, id});
        if (notify) {
            const QString ident = QStringLiteral("%1:%2").arg(siteId).arg(id);
            queueNotice(*account, QStringLiteral("pgroups"), ident, QLatin1Char('d') + ident);
        }
    });
}

QList<PageGroupRow> ProjectsStore::pageGroups(qint64 siteId)
{
    QList<PageGroupRow> out;
    for (const auto &r : m_store.query(
             QStringLiteral("SELECT site_id, id, name, version FROM page_groups WHERE site_id = ? ORDER BY id"),
             {siteId}))
        out.append(PageGroupRow{r[0].toLongLong(), r[1].toLongLong(), r[2].toString(), r[3].toLongLong()});
    return out;
}

// Returns -1 for an unknown site. stampVersion never yields a negative number, so no parsed stamp
// can equal it.
qint64 ProjectsStore::pagesVersion(qint64 siteId)
{
    const auto rows = m_store.query(QStringLiteral("SELECT pages_version FROM sites WHERE id = ?"), {siteId});
    return rows.isEmpty() ? -1 : rows[0][0].toLongLong();
}

qint64 ProjectsStore::pageGroupsVersion(qint64 siteId)
{
    const auto rows = m_store.query(QStringLiteral("SELECT pgroups_version FROM sites WHERE id = ?"), {siteId});
    return rows.isEmpty() ? -1 : rows[0][0].toLongLong();
}

// Hands out a block of page ids, both ends included: with next_page_id at 10 and a count of 5 it
// returns 10 to 14 and stores 15. The limit is tested by subtracting count from the maximum,
// because first + count could itself overflow. A count of 0 or less is refused.
std::pair<qint64, qint64> ProjectsStore::reservePageIds(qint64 siteId, int count)
{
    std::pair<qint64, qint64> range;
    m_store.transaction([&](sqlite3 *) {
        const auto rows = m_store.query(QStringLiteral("SELECT next_page_id FROM sites WHERE id = ?"), {siteId});
        if (rows.isEmpty())
            throw CommandRefused(2011, QStringLiteral("No such site."));
        // Ids start at 1 at the lowest, because setPage takes 0 and below as a request for a new
        // id.
        const qint64 first = std::max<qint64>(1, rows[0][0].toLongLong());
        // The next id must stay a 64-bit integer: past its limit the store
        // would keep a floating-point number and hand out ids twice.
        if (count <= 0 || first > std::numeric_limits<qint64>::max() - count)
            throw CommandRefused(status::pageIdRange, QStringLiteral("Cannot reserve page ids."));
        range = {first, first + count - 1};
        m_store.exec(QStringLiteral("UPDATE sites SET next_page_id = ? WHERE id = ?"), {first + count, siteId});
    });
    return range;
}

// ---- news, alerts, scripts, settings ----------------------------------------------------

qint64 ProjectsStore::addNews(qint64 account, const QDateTime &postDate, const QString &description,
                              const QString &message)
{
    qint64 id = 0;
    // The entry is the bare id, with no operation letter, which is how confirm expects news. The
    // date is stored as text to the second, and news() must parse it with the same format string.
    m_store.transaction([&](sqlite3 *) {
        id = m_store.exec(QStringLiteral("INSERT INTO news(account_id, post_date, message, description) "
                                         "VALUES(?, ?, ?, ?)"),
                          {account, postDate.toString(QStringLiteral("yyyy.MM.dd.hh.mm.ss")), message, description});
        queueNotice(account, QStringLiteral("news"), QString::number(id), QString::number(id));
    });
    return id;
}

// Rows without an account are visible to every account; rows of another account are treated as
// missing.
std::optional<NewsRow> ProjectsStore::news(qint64 account, qint64 id)
{
    const auto rows = m_store.query(QStringLiteral("SELECT id, post_date, description, message FROM news "
                                                   "WHERE id = ? AND (account_id = ? OR account_id IS NULL)"),
                                    {id, account});
    if (rows.isEmpty())
        return std::nullopt;
    return NewsRow{rows[0][0].toLongLong(),
                   QDateTime::fromString(rows[0][1].toString(), QStringLiteral("yyyy.MM.dd.hh.mm.ss")),
                   rows[0][2].toString(), rows[0][3].toString()};
}

qint64 ProjectsStore::addAlert(qint64 account, const QString &message)
{
    qint64 id = 0;
    m_store.transaction([&](sqlite3 *) {
        id = m_store.exec(QStringLiteral("INSERT INTO alerts(account_id, message) VALUES(?, ?)"), {account, message});
        // Alerts queue under the kind QString(), so in the announcement their item begins with the
        // equals sign, such as =4 for alert 4.
        queueNotice(account, QString(), QString::number(id), QString::number(id));
    });
    return id;
}

// Stores the script with CR LF line ends, the form ensureTrackingScripts compares against, and
// tells every account.
void ProjectsStore::setScript(const QString &kind, const QString &data)
{
    m_store.transaction([&](sqlite3 *) {
        m_store.exec(QStringLiteral("INSERT INTO scripts(kind, data) VALUES(?, ?) ON CONFLICT(kind) DO UPDATE SET "
                                    "data = excluded.data"),
                     {kind, crlf(data)});
        // Ident and entry are the constant "1", so several changes in a row leave a single notice
        // per account and kind.
        for (const auto &r : m_store.query(QStringLiteral("SELECT id FROM accounts")))
            queueNotice(r[0].toLongLong(), kind, QStringLiteral("1"), QStringLiteral("1"));
    });
}

void ProjectsStore::ensureTrackingScripts()
{
    // The block starts with its begin marker and ends with its end marker, so
    // that cutting it out gives a page back its bytes.
    // The shared script lies in the site's root (the wizard tells the user to
    // upload it there): an address from the root serves pages in every folder.
    static const char *embedded =
        "<!--ZEMBRA:BEGIN:{764EEF2E-BC11-45CF-8627-300CE1BA2219}-->\n"
        "<script type=\"text/javascript\" src=\"/zembra.js\"></script>\n"
        "<script type=\"text/javascript\">zbTrack(\"$SITE_ID$\",\"$PAGE_ID$\",\"Vistrel\",\"0310\");</script>\n"
        "<!--ZEMBRA:END:{764EEF2E-BC11-45CF-8627-300CE1BA2219}-->";
    // What earlier stores hold as the default: replaced, an own template is kept.
    static const char *earlierEmbedded =
        "<!--ZEMBRA:BEGIN:{764EEF2E-BC11-45CF-8627-300CE1BA2219}-->\n"
        "<script type=\"text/javascript\" src=\"zembra.js\"></script>\n"
        "<script type=\"text/javascript\">zbTrack(\"$SITE_ID$\",\"$PAGE_ID$\",\"Vistrel\",\"0310\");</script>\n"
        "<!--ZEMBRA:END:{764EEF2E-BC11-45CF-8627-300CE1BA2219}-->";
    static const char *external =
        "function zbTrack(site, page, name, version) {\n"
        "  var i = new Image();\n"
        "  i.src = \"http://stat.zembra.test/hit?s=\" + site + \"&p=\" + page + \"&v=\" + version\n"
        "        + \"&r=\" + escape(document.referrer);\n"
        "}\n";
    // Each mask captures one argument of the zbTrack call in the embedded block: siteid the first,
    // pageid the second, name the third and version the fourth. Changing the form of that call
    // means changing these patterns too.
    static const std::pair<const char *, const char *> settings[] = {
        {"script_name_mask", "zbTrack\\(\"[^\"]*\",\"[^\"]*\",\"([^\"]*)\""},
        {"script_siteid_mask", "zbTrack\\(\"([^\"]*)\""},
        {"script_pageid_mask", "zbTrack\\(\"[^\"]*\",\"([^\"]*)\""},
        {"script_version_mask", "zbTrack\\(\"[^\"]*\",\"[^\"]*\",\"[^\"]*\",\"([^\"]*)\""},
        {"download_http", "http://stat.zembra.test/dl/$SITE_ID$/"},
        {"download_ftp", "http://stat.zembra.test/dl/$SITE_ID$/ftp/"},
        {"download_https", "http://stat.zembra.test/dl/$SITE_ID$/https/"},
    };
    // Can run again without changing anything, since it only fills gaps and replaces the one known
    // earlier default. Unlike setScript it queues no notices.
    m_store.transaction([&](sqlite3 *) {
        for (const auto &[kind, data] : {std::pair{"get_script", embedded}, std::pair{"get_script_ext", external}}) {
            // The earlier default goes through crlf before the comparison because stored scripts
            // have CR LF line ends. Comparing kind as a string_view compares the characters; two
            // plain char pointers would compare addresses.
            const QString stored = script(QLatin1String(kind));
            if (kind == std::string_view("get_script") && stored == crlf(QLatin1String(earlierEmbedded)))
                m_store.exec(QStringLiteral("UPDATE scripts SET data = ? WHERE kind = ?"),
                             {crlf(QLatin1String(data)), QLatin1String(kind)});
            else if (stored.isEmpty())
                m_store.exec(QStringLiteral("INSERT INTO scripts(kind, data) VALUES(?, ?)"),
                             {QLatin1String(kind), crlf(QLatin1String(data))});
        }
        for (const auto &[name, value] : settings) {
            // A setting that already has a value is kept, so one's own addresses and masks
            // survive.
            if (setting(QLatin1String(name)).isEmpty())
                setSetting(QLatin1String(name), QLatin1String(value));
        }
    });
}

// An unknown kind and a script stored empty both give an empty string.
QString ProjectsStore::script(const QString &kind)
{
    const auto rows = m_store.query(QStringLiteral("SELECT data FROM scripts WHERE kind = ?"), {kind});
    return rows.isEmpty() ? QString() : rows[0][0].toString();
}

void ProjectsStore::setSetting(const QString &name, const QString &value)
{
    m_store.exec(QStringLiteral("INSERT INTO settings(name, value) VALUES(?, ?) ON CONFLICT(name) DO UPDATE SET "
                                "value = excluded.value"),
                 {name, value});
}

QString ProjectsStore::setting(const QString &name)
{
    const auto rows = m_store.query(QStringLiteral("SELECT value FROM settings WHERE name = ?"), {name});
    return rows.isEmpty() ? QString() : rows[0][0].toString();
}

// ---- synchronisation --------------------------------------------------------------------

void ProjectsStore::queueNotice(qint64 account, const QString &kind, const QString &ident, const QString &entry)
{
    // There is one row per account, kind and ident, holding only the latest entry. Going back to
    // state 0 protects a change made between announcement and confirmation: if "n7" was announced
    // and "d7" is queued next, confirming "n7" deletes nothing and "d7" is still announced. The
    // row keeps its id on such an update, and with it its place in the order.
    m_store.exec(QStringLiteral("INSERT INTO notices(account_id, kind, ident, entry, state) VALUES(?, ?, ?, ?, 0) "
                                "ON CONFLICT(account_id, kind, ident) DO UPDATE SET entry = excluded.entry, "
                                "state = 0"),
                 {account, kind, ident, entry});
}

QList<Notice> ProjectsStore::notices(qint64 account)
{
    QList<Notice> out;
    for (const auto &r : m_store.query(
             QStringLiteral("SELECT kind, ident, entry, state FROM notices WHERE account_id = ? ORDER BY id"),
             {account}))
        out.append(Notice{r[0].toString(), r[1].toString(), r[2].toString(), r[3].toInt()});
    return out;
}

// Collects the waiting notices into one line and marks them as announced; the text is empty if
// there are none. With again set, notices announced but not confirmed are included too, except
// those of exceptKind. Site 3 with two of its pages gives sites=n3,"pages=n3:1,n3:2", where the
// second item is quoted because of its comma.
QString ProjectsStore::takeAnnouncement(qint64 account, bool again, const QString &exceptKind)
{
    QString text;
    m_store.transaction([&](sqlite3 *) {
        // One condition with the same parameters serves the SELECT and the UPDATE, so the rows
        // marked are the ones put into the text. The SELECT has to come first: without again, rows
        // already set to state 1 would no longer match.
        const QString which = QStringLiteral("account_id = ? AND (state = 0 OR (? AND state = 1 AND kind <> ?))");
        const QVariantList params{account, again ? 1 : 0, exceptKind};
        const auto rows =
            m_store.query(QStringLiteral("SELECT kind, entry FROM notices WHERE %1 ORDER BY id").arg(which), params);
        if (rows.isEmpty())
            return;
        // A QHash has no fixed order, so the loop below walks noticeKinds() instead. Within a kind
        // the entries keep the order of the notice ids.
        QHash<QString, QStringList> byKind;
        for (const auto &r : rows)
            byKind[r[0].toString()].append(r[1].toString());
        QStringList items;
        for (const QString &kind : noticeKinds()) {
            const auto it = byKind.constFind(kind);
            if (it != byKind.cend())
                items.append(quoteItem(kind + QLatin1Char('=') + it->join(QLatin1Char(','))));
        }
        text = items.join(QLatin1Char(','));
        m_store.exec(QStringLiteral("UPDATE notices SET state = 1 WHERE %1").arg(which), params);
    });
    return text;
}

// Puts all notices still held for the account back to state 0. Confirmed ones are gone from the
// table, so with sites set it also queues one notice for the pages and one for the page groups of
// each site that has some.
void ProjectsStore::announceAllAgain(qint64 account, bool sites)
{
    m_store.transaction([&](sqlite3 *) {
        m_store.exec(QStringLiteral("UPDATE notices SET state = 0 WHERE account_id = ?"), {account});
        if (!sites)
            return;
        // Pairs the notice kind with its table, as pgroups are kept in page_groups.
        for (const auto &[kind, table] : {std::pair{"pages", "pages"}, std::pair{"pgroups", "page_groups"}}) {
            for (const auto &r : m_store.query(QStringLiteral("SELECT s.id FROM sites s WHERE s.account_id = ? AND "
                                                              "EXISTS(SELECT 1 FROM %1 p WHERE p.site_id = s.id) "
                                                              "ORDER BY s.id")
                                                   .arg(QLatin1String(table)),
                                               {account})) {
                // setPage and setPageGroup never store an item under id 0, so "5:0" cannot collide
                // with the notice of a single page or group.
                const QString ident = QStringLiteral("%1:0").arg(r[0].toLongLong());
                queueNotice(account, QLatin1String(kind), ident, QLatin1Char('n') + ident);
            }
        }
    });
}

// Deletes notices that were announced and have not changed since: entry and state must both still
// match. Entries that match nothing are passed over without an error.
void ProjectsStore::confirm(qint64 account, const QString &kind, const QStringList &entries)
{
    if (entries.isEmpty())
        return;
    // The identifier (the entry without its operation letter for the lists)
    // finds the entry through the notices' unique index.
    static const QStringList lists{QStringLiteral("groups"), QStringLiteral("sites"), QStringLiteral("pages"),
                                   QStringLiteral("pgroups")};
    const bool lettered = lists.contains(kind);
    m_store.transaction([&](sqlite3 *db) {
        Statement del(db, "DELETE FROM notices WHERE account_id = ? AND kind = ? AND ident = ? AND entry = ? "
                          "AND state = 1");
        // For the lettered kinds the ident is the entry without its first character, "n5:3" giving
        // "5:3"; for the others, such as news, "42" is both entry and ident.
        for (const QString &e : entries) {
            const QString entry = e.trimmed();
            del.bind(1, account).bind(2, kind).bind(3, lettered ? entry.mid(1) : entry).bind(4, entry).run();
        }
    });
}

// Holds one crc per account and kind; a new one replaces the last.
void ProjectsStore::setListCrc(qint64 account, const QString &kind, const QString &crc)
{
    m_store.exec(QStringLiteral("INSERT INTO list_crcs(account_id, kind, crc) VALUES(?, ?, ?) "
                                "ON CONFLICT(account_id, kind) DO UPDATE SET crc = excluded.crc"),
                 {account, kind, crc});
}

QString ProjectsStore::listCrc(qint64 account, const QString &kind)
{
    const auto rows =
        m_store.query(QStringLiteral("SELECT crc FROM list_crcs WHERE account_id = ? AND kind = ?"), {account, kind});
    return rows.isEmpty() ? QString() : rows[0][0].toString();
}

// The mark belongs to the pair of session and site, so another session has to earn its own.
// Marking the same pair twice has no further effect.
void ProjectsStore::markVerified(const QByteArray &session, qint64 siteId)
{
    m_store.exec(QStringLiteral("INSERT OR IGNORE INTO verified_sites(token, site_id) VALUES(?, ?)"),
                 {session, siteId});
}

bool ProjectsStore::verified(const QByteArray &session, qint64 siteId)
{
    return !m_store
                .query(QStringLiteral("SELECT 1 FROM verified_sites WHERE token = ? AND site_id = ?"),
                       {session, siteId})
                .isEmpty();
}

void ProjectsStore::logMail(const QString &email, const QString &what)
{
    m_store.exec(QStringLiteral("INSERT INTO mail_log(email, what) VALUES(?, ?)"), {email, what});
}

QStringList ProjectsStore::mailLog()
{
    QStringList out;
    for (const auto &r : m_store.query(QStringLiteral("SELECT email, what FROM mail_log ORDER BY id")))
        out.append(r[0].toString() + QLatin1Char(' ') + r[1].toString());
    return out;
}

// Fills a new account with numbered folders, sites and pages, writing rows directly and queueing
// no notices. Sites go round the folders in turn, and pages go round the sites with stat_action 1,
// which is every other site from the first. With 2 folders, 4 sites and 5 pages, sites 1 and 3
// land in folder 1, site 1 gets pages 1 to 3 and site 3 gets pages 1 and 2.
qint64 ProjectsStore::populateAccount(const QString &email, const QString &password, const QString &cipherKey,
                                      int folders, int sites, int pages)
{
    qint64 account = 0;
    m_store.transaction([&](sqlite3 *db) {
        Account a;
        a.email = email;
        a.password = password;
        a.cipherKey = cipherKey;
        a.timeZone = QStringLiteral("GMT");
        account = m_store.addAccount(a);
        Statement folder(db, "INSERT INTO folders(account_id, description) VALUES(?, ?)");
        QList<qint64> folderIds;
        for (int f = 0; f < folders; ++f)
            folderIds.append(folder.bind(1, account).bind(2, QStringLiteral("Folder %1").arg(f + 1)).run());
        Statement site(db, "INSERT INTO sites(account_id, folder_id, url, description, stat_action, tz_disp) "
                           "VALUES(?, ?, ?, ?, ?, 'GMT')");
        QList<qint64> tracked;
        // Without folders no site is made, which also keeps the modulo below from dividing by
        // zero.
        for (int s = 0; s < sites && !folderIds.isEmpty(); ++s) {
            const qint64 id = site.bind(1, account)
                                  .bind(2, folderIds[s % folderIds.size()])
                                  .bind(3, QStringLiteral("http://site%1.example.com/").arg(s + 1))
                                  .bind(4, QStringLiteral("Site %1").arg(s + 1))
                                  .bind(5, s % 2 == 0 ? 1 : 0)
                                  .run();
            if (s % 2 == 0)
                tracked.append(id);
        }
        // Leaves only the lambda: the account and its folders are kept and the id is still
        // returned. It also guards the modulo by tracked.size().
        if (tracked.isEmpty())
            return;
        Statement page(db, "INSERT INTO pages(site_id, page_id, alias, groups, tag, version) "
                           "VALUES(?, ?, ?, '', 0, 1)");
        QHash<qint64, qint64> perSite;
        for (int p = 0; p < pages; ++p) {
            const qint64 s = tracked[p % tracked.size()];
            // A missing key starts at 0, so each site's page ids begin at 1.
            const qint64 id = ++perSite[s];
            page.bind(1, s).bind(2, id).bind(3, QStringLiteral("/page%1.html").arg(id)).run();
        }
        // Brings the counters in line with the rows written directly: the next id is one past the
        // last page, and pages_version equals the version 1 stored on the pages. Sites that got no
        // page are not in perSite and keep their values.
        Statement next(db, "UPDATE sites SET next_page_id = ?, pages_version = 1 WHERE id = ?");
        for (auto it = perSite.cbegin(); it != perSite.cend(); ++it)
            next.bind(1, it.value() + 1).bind(2, it.key()).run();
    });
    return account;
}

} // namespace zb::testing

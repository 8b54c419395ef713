// The projects commands of the data centre and the change notices that ride
// on every answer of a live session.
//
// Values that may hold "&", "=", "+" or "%" arrive percent-encoded and are
// decoded once here (fieldText); texts that the client unescapes (page
// aliases, page-group names) leave percent-encoded.
#include "testing/datacentre/CommandTable.h"
#include "testing/datacentre/ProjectsStore.h"
#include "testing/datacentre/Store.h"

#include <QtCore/QSet>

#include <zlib.h>

namespace zb::testing {

namespace {

// ---- helpers --------------------------------------------------------------------

qint64 accountOf(const CommandContext &c)
{
    // Dereferences the optional without a test, so only handlers that run with an account may call
    // it. forgot, the one command registered here with false, stays clear of it, and the log-on
    // path uses sessionAccount instead.
    return *c.request.accountId;
}

// Blank, malformed or overflowing text gives 0, which callers use as "no valid id" or "no
// records": " 42 " gives 42, "12x" gives 0.
qint64 number(const QString &text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

// Splits an "ids" field into its entries, dropping blank ones and one pair of enclosing quotes:
// "u12", d7,, becomes u12 and d7. The operation letter stays on; isDeletion and identOf deal with
// it.
QStringList entriesOf(const QString &text)
{
    QStringList out;
    for (const QString &e : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        QString t = e.trimmed();
        // The length test keeps a lone quote mark from counting as both the opening and the
        // closing one.
        if (t.size() >= 2 && t.startsWith(QLatin1Char('"')) && t.endsWith(QLatin1Char('"')))
            t = t.mid(1, t.size() - 2);
        if (!t.isEmpty())
            out.append(t);
    }
    return out;
}

// Only the first character decides, so the caller must have trimmed the entry; savePages does so
// itself because its parts don't come from entriesOf.
bool isDeletion(const QString &entry)
{
    return entry.startsWith(QLatin1Char('d')) || entry.startsWith(QLatin1Char('D'));
}

// The identifier of an entry: without its operation letter.
QString identOf(const QString &entry)
{
    // Drops the first character whatever it is, so this is only for entries that carry a letter:
    // "u12" gives "12". Plain numbers, such as the news ids, must not pass through here.
    return entry.mid(1).trimmed();
}

// XOR of each byte with the key's byte at the same position (modulo its
// length), as two lower-case hexadecimal digits per byte; the client's
// enciphered values use the same form.
QString xorEncode(const QString &text, const QString &key)
{
    // Works on UTF-8 bytes, not characters, so a two-byte character yields four digits. With the
    // key "K" (0x4B), "A" (0x41) becomes "0a"; with an empty key it is just written in hexadecimal
    // as "41".
    const QByteArray t = text.toUtf8(), k = key.toUtf8();
    QByteArray out;
    for (qsizetype i = 0; i < t.size(); ++i)
        out.append(char(k.isEmpty() ? t[i] : char(t[i] ^ k[i % k.size()])));
    return QString::fromLatin1(out.toHex());
}

// The inverse of xorEncode: "0a" with the key "K" gives "A" again. Text decoded with another key
// than it was encoded with comes out as other bytes, with no error raised.
QString xorDecode(const QString &hex, const QString &key)
{
    const QByteArray k = key.toUtf8();
    QByteArray out;
    const QByteArray h = hex.trimmed().toLatin1();
    // The bound i + 1 leaves out an odd digit at the end. A pair that is no hexadecimal number
    // counts as a space, so one bad pair spoils one byte and the following bytes keep their place
    // against the key.
    for (qsizetype i = 0; i + 1 < h.size(); i += 2) {
        bool ok = false;
        int b = h.mid(i, 2).toInt(&ok, 16);
        if (!ok)
            b = ' ';
        // The output length before the append is the position of this byte in the text, which is
        // the position xorEncode used to pick the key's byte.
        const qsizetype n = out.size();
        out.append(k.isEmpty() ? char(b) : char(b ^ k[n % k.size()]));
    }
    return QString::fromUtf8(out);
}

// The CRC-32 of zlib, started from the initial value that a null buffer returns.
QString crcText(const QByteArray &data)
{
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()));
    // Padded to eight digits, so a checksum of 0x1A2B reads "00001A2B". The cast keeps 32 bits
    // where uLong is wider.
    return QStringLiteral("%1").arg(quint32(crc), 8, 16, QLatin1Char('0')).toUpper();
}

// Fields by name (first wins), for options with many numbered fields.
QHash<QByteArray, QByteArray> fieldIndex(const CommandRequest &r)
{
    // Names are lowered here and again in textOf, so lookups ignore case. Code that asks the index
    // directly must use lower-case names. The values stay percent-encoded, which lets saveSiteRows
    // split a row at its commas before anything is decoded.
    QHash<QByteArray, QByteArray> out;
    out.reserve(r.fields.size());
    for (const WireField &f : r.fields) {
        const QByteArray key = f.name.toLower();
        if (!out.contains(key))
            out.insert(key, f.value);
    }
    return out;
}

// Gives empty text both for a missing field and for an empty one; where the difference matters, as
// in activeStat, ask fields.contains first.
QString textOf(const QHash<QByteArray, QByteArray> &fields, const QByteArray &name)
{
    return QString::fromUtf8(percentDecode(fields.value(name.toLower())));
}

// Looks the site up under the session's account and throws if there is none, so it belongs in
// handlers wrapped by guarded. The result is a copy: a change to it is lost unless it goes back
// through editSite.
Site requireSite(CommandContext &c, qint64 id)
{
    ProjectsStore ps(c.store);
    const auto s = ps.site(accountOf(c), id);
    if (!s)
        throw CommandRefused(2011, QStringLiteral("No such site."));
    return *s;
}

// A site with a master password wants it once per session before its
// tracking settings and pages change.
void requireMaster(CommandContext &c, const Site &s)
{
    ProjectsStore ps(c.store);
    // A site without a master password passes at once. Otherwise the session must have been marked
    // for this very site, which checkMaster and activeStat do through markVerified.
    if (!s.masterPassword.isEmpty() && !ps.verified(c.request.session, s.id))
        throw CommandRefused(2102, QStringLiteral("Enter your Master Password for this site."));
}

// Refusals become the answer's status and message.
CommandHandler guarded(void (*handler)(CommandContext &))
{
    // Only CommandRefused is turned into an answer here; an exception of another type travels on
    // to the caller of the handler.
    return [handler](CommandContext &c) {
        try {
            handler(c);
        } catch (const CommandRefused &e) {
            e.answer(c.answer);
        }
    };
}

// ---- folders and sites ---------------------------------------------------------------

// The records that the "ids" entries name (deletions and unknown ids left out),
// or every record of the account when the field is empty. Answers the count and
// the echoed ids ahead of the records.
template <typename T, typename All, typename One>
QList<T> listed(CommandContext &c, All all, One one)
{
    // The raw field is kept because it is echoed below exactly as it came, including entries that
    // yield no record.
    const QString ids = c.request.fieldText("ids");
    QList<T> list;
    if (ids.trimmed().isEmpty()) {
        list = all(accountOf(c));
    } else {
        for (const QString &e : entriesOf(ids)) {
            if (isDeletion(e))
                continue;
            // Unknown ids are passed over without an error, so the count can be smaller than the
            // number of entries: for "u3,d4,u9" with 9 unknown, RECC is 1 while IDsConfirm still
            // names all three. An id given twice is listed twice.
            if (std::optional<T> item = one(accountOf(c), number(identOf(e))))
                list.append(*item);
        }
    }
    c.answer.append(QStringLiteral("RECC"), QString::number(list.size()));
    c.answer.append(QStringLiteral("IDsConfirm"), ids);
    return list;
}

void groups(CommandContext &c)
{
    ProjectsStore ps(c.store);
    const QList<Folder> list = listed<Folder>(
        c, [&](qint64 account) { return c.store.folders(account); },
        [&](qint64 account, qint64 id) { return ps.folder(account, id); });
    // Numbered fields count from 1, so their last number equals the RECC that listed has already
    // written.
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString n = QString::number(i + 1);
        c.answer.append(QStringLiteral("gdescription_") + n, list[i].description);
        c.answer.append(QStringLiteral("id_group_") + n, QString::number(list[i].id));
    }
}

void sites(CommandContext &c)
{
    ProjectsStore ps(c.store);
    const QList<Site> list = listed<Site>(
        c, [&](qint64 account) { return c.store.sites(account); },
        [&](qint64 account, qint64 id) { return ps.site(account, id); });
    for (qsizetype i = 0; i < list.size(); ++i) {
        const Site &s = list[i];
        const QString n = QString::number(i + 1);
        c.answer.append(QStringLiteral("id_site_") + n, QString::number(s.id));
        c.answer.append(QStringLiteral("site_url_") + n, s.url);
        c.answer.append(QStringLiteral("description_") + n, s.description);
        c.answer.append(QStringLiteral("id_group_") + n, QString::number(s.folderId));
        c.answer.append(QStringLiteral("stat_action_") + n, QString::number(s.statAction));
        c.answer.append(QStringLiteral("aimed_page_") + n, s.aimedPage);
        c.answer.append(QStringLiteral("main_page_") + n, s.mainPage);
        c.answer.append(QStringLiteral("guest_password_") + n, s.guestPassword);
        // The letters match what activeStat reads back, where "y" alone means locked.
        c.answer.append(QStringLiteral("locked_stat_") + n, s.lockedStat ? QStringLiteral("y") : QStringLiteral("n"));
        c.answer.append(QStringLiteral("timezone_") + n, QString::number(s.timeZone));
        c.answer.append(QStringLiteral("tz_disp_") + n, s.tzDisplay);
        c.answer.append(QStringLiteral("ip_filter_") + n, s.ipFilter);
    }
}

void saveNewRes(CommandContext &c)
{
    ProjectsStore ps(c.store);
    Site s;
    s.accountId = accountOf(c);
    s.folderId = number(c.request.fieldText("id_group"));
    s.url = c.request.fieldText("site_url").trimmed();
    s.description = c.request.fieldText("description").trimmed();
    s.tzDisplay = QStringLiteral("GMT");
    // Both values are trimmed before this test, so a name made of spaces is refused too, and
    // nothing has been stored yet.
    if (s.url.isEmpty() || s.description.isEmpty())
        throw CommandRefused(2012, QStringLiteral("Enter the site's address and name."));
    const qint64 id = ps.addSite(s);
    c.answer.append(QStringLiteral("id_site"), QString::number(id));
}

void saveNewGrp(CommandContext &c)
{
    ProjectsStore ps(c.store);
    const QString name = c.request.fieldText("gdescription").trimmed();
    if (name.isEmpty())
        throw CommandRefused(2013, QStringLiteral("Enter the folder's name."));
    c.answer.append(QStringLiteral("id_group"), QString::number(ps.addFolder(accountOf(c), name)));
}

// Changes only what the request brings: a null field leaves the stored value alone, while an
// address or name that is given but blank is refused. All tests come before editSite, so a refusal
// leaves the stored site as it was.
void saveEditRes(CommandContext &c)
{
    ProjectsStore ps(c.store);
    Site s = requireSite(c, number(c.request.fieldText("id_res")));
    // Actions 5 and 6 mark a site the account sees as a guest, as checkMaster also has it. A
    // guest's new address is passed over silently, while folder and description still change.
    const bool guest = s.statAction == 5 || s.statAction == 6;
    if (!c.request.field("id_group").isNull())
        s.folderId = number(c.request.fieldText("id_group"));
    if (!c.request.field("site_url").isNull() && !guest) {
        s.url = c.request.fieldText("site_url").trimmed();
        if (s.url.isEmpty())
            throw CommandRefused(2012, QStringLiteral("Enter the site's address and name."));
    }
    if (!c.request.field("description").isNull()) {
        s.description = c.request.fieldText("description").trimmed();
        if (s.description.isEmpty())
            throw CommandRefused(2012, QStringLiteral("Enter the site's address and name."));
    }
    ps.editSite(s);
}

void saveEditGrp(CommandContext &c)
{
    ProjectsStore ps(c.store);
    const qint64 folder = number(c.request.fieldText("id_group"));
    // Must come before the deletion branch: the query there looks for sites by folder id alone,
    // without the account, so this is where the folder is tied to the account.
    if (!ps.folder(accountOf(c), folder))
        throw CommandRefused(2010, QStringLiteral("No such folder."));
    if (c.request.fieldText("delete").trimmed().compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0) {
        // One row is enough to know that the folder is in use, hence the LIMIT. Refusing here
        // keeps sites from pointing to a folder that is gone.
        if (!c.store.query(QStringLiteral("SELECT 1 FROM sites WHERE folder_id = ? LIMIT 1"), {folder}).isEmpty())
            throw CommandRefused(2014, QStringLiteral("This Folder is not empty so you cannot delete it!"));
        ps.deleteFolder(accountOf(c), folder);
        return;
    }
    const QString name = c.request.fieldText("gdescription").trimmed();
    if (name.isEmpty())
        throw CommandRefused(2013, QStringLiteral("Enter the folder's name."));
    ps.renameFolder(accountOf(c), folder, name);
}

void deleteRes(CommandContext &c)
{
    ProjectsStore ps(c.store);
    const Site s = requireSite(c, number(c.request.fieldText("id_res")));
    ps.deleteSite(accountOf(c), s.id);
}

// ---- pages and page groups ------------------------------------------------------------------

// The sites of a fetch, in the order of their first entry, with the stamp the
// client sent for each ("stamp_<n>", n counting the sites from 1).
QList<std::pair<qint64, QString>> fetchSites(const CommandContext &c, const QHash<QByteArray, QByteArray> &fields)
{
    QList<std::pair<qint64, QString>> out;
    QSet<qint64> seen;
    for (const QString &e : entriesOf(textOf(fields, "ids"))) {
        // The site is the part before the colon: "u12:5" and "u12:6" both name site 12. The
        // operation letter is dropped untested, so "d12:5" names site 12 as well.
        const qint64 site = number(identOf(e).section(QLatin1Char(':'), 0, 0));
        // Entries are many per site but stamps are one per site, so only the first entry of a site
        // counts, and an identifier that gave 0 takes no stamp number.
        if (site <= 0 || seen.contains(site))
            continue;
        seen.insert(site);
        // The size is read before the append, so the first site takes stamp_1. For
        // "u12:5,u12:6,u7:1" the result is site 12 with stamp_1 and site 7 with stamp_2.
        out.append({site, textOf(fields, "stamp_" + QByteArray::number(out.size() + 1))});
    }
    return out;
}

// Answers, for each site asked for, the rows changed since the client's stamp and a new stamp to
// send next time. The first pass collects rows and stamps of all sites, because the counts must be
// known before the rows are written.
void pages(CommandContext &c)
{
    ProjectsStore ps(c.store);
    const auto fields = fieldIndex(c.request);
    const auto list = fetchSites(c, fields);
    QList<QStringList> rows; // site, page, alias, groups, tag
    int stamps = 0;
    QList<std::pair<QString, QString>> stampLines;
    for (const auto &[siteId, stamp] : list) {
        // Sites unknown to the account drop out only here, after fetchSites has paired the stamps.
        // The answer numbers its stamps afresh: if the first of two sites is unknown, the
        // request's stamp_2 is answered as stamp_1.
        if (!ps.site(accountOf(c), siteId))
            continue;
        // Read before the rows. A save landing in between could then at worst have its rows sent
        // twice; read afterwards, the stamp could cover rows that the client never received.
        const qint64 current = ps.pagesVersion(siteId);
        const auto since = stampVersion(stamp, siteId);
        // Without a usable stamp, or with one ahead of the store, the client gets the full list
        // and a sync line. With the store at version 9, a stamp of 7 brings versions 8 and 9, one
        // of 9 brings nothing, and one of 12 brings everything.
        const bool whole = !since || *since > current;
        ++stamps;
        stampLines.append({QStringLiteral("stamp_%1").arg(stamps), stampText(siteId, current)});
        if (whole)
            stampLines.append({QStringLiteral("sync_%1").arg(siteId), QStringLiteral("yes")});
        // The version bound is exclusive, so -1 stands for "from the start" and lets version 0
        // through as well.
        const auto found = c.store.query(QStringLiteral("SELECT page_id, alias, groups, tag FROM pages "
                                                        "WHERE site_id = ? AND version > ? ORDER BY page_id"),
                                         {siteId, whole ? qint64(-1) : *since});
        for (const auto &r : found)
            rows.append({QString::number(siteId), r[0].toString(), r[1].toString(), r[2].toString(), r[3].toString()});
    }
    // Rows in the order of the client's index (site and page identifiers as text).
    std::stable_sort(rows.begin(), rows.end(), [](const QStringList &a, const QStringList &b) {
        // Compares text, not numbers, so page "10" comes before page "9". Changing this to a
        // numeric order would break the match with the client's index.
        return a[0] != b[0] ? a[0] < b[0] : a[1] < b[1];
    });
    c.answer.append(QStringLiteral("RECC_stamp"), QString::number(stamps));
    for (const auto &[name, value] : stampLines)
        c.answer.append(name, value);
    c.answer.append(QStringLiteral("RECC"), QString::number(rows.size()));
    c.answer.append(QStringLiteral("IDsConfirm"), textOf(fields, "ids"));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QStringList &r = rows[i];
        const QString n = QString::number(i + 1);
        c.answer.append(QStringLiteral("id_site_") + n, r[0]);
        QString groups = r[3];
        // Commas separate the parts of the row, so the list of groups inside it uses colons:
        // groups "1,2" travel as "1:2". savePages takes them with commas on the way in.
        groups.replace(QLatin1Char(','), QLatin1Char(':'));
        c.answer.append(QStringLiteral("pg_") + n,
                        QStringList{r[0], r[1], escapeValue(r[2]), groups, r[4]}.join(QLatin1Char(',')));
    }
}

// Follows the same stamp scheme as pages, with the version counter of the page groups, so the two
// lists can be fetched and can go stale independently.
void pgroups(CommandContext &c)
{
    ProjectsStore ps(c.store);
    const auto fields = fieldIndex(c.request);
    const auto list = fetchSites(c, fields);
    QList<QStringList> rows; // site, id, name
    int stamps = 0;
    QList<std::pair<QString, QString>> stampLines;
    for (const auto &[siteId, stamp] : list) {
        if (!ps.site(accountOf(c), siteId))
            continue;
        const qint64 current = ps.pageGroupsVersion(siteId);
        const auto since = stampVersion(stamp, siteId);
        const bool whole = !since || *since > current;
        ++stamps;
        stampLines.append({QStringLiteral("stamp_%1").arg(stamps), stampText(siteId, current)});
        if (whole)
            stampLines.append({QStringLiteral("sync_%1").arg(siteId), QStringLiteral("yes")});
        // The rows stay in the order of the requested sites and by id within each; unlike pages,
        // they are not sorted again afterwards.
        for (const auto &r : c.store.query(QStringLiteral("SELECT id, name FROM page_groups WHERE site_id = ? "
                                                          "AND version > ? ORDER BY id"),
                                           {siteId, whole ? qint64(-1) : *since}))
            rows.append({QString::number(siteId), r[0].toString(), r[1].toString()});
    }
    c.answer.append(QStringLiteral("RECC_stamp"), QString::number(stamps));
    for (const auto &[name, value] : stampLines)
        c.answer.append(name, value);
    c.answer.append(QStringLiteral("RECC"), QString::number(rows.size()));
    c.answer.append(QStringLiteral("IDsConfirm"), textOf(fields, "ids"));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString n = QString::number(i + 1);
        c.answer.append(QStringLiteral("name_") + n, escapeValue(rows[i][2]));
        c.answer.append(QStringLiteral("id_") + n, rows[i][1]);
        c.answer.append(QStringLiteral("id_site_") + n, rows[i][0]);
    }
}

// The stamp a save answers: the client's own when it is current for the site,
// so that the notice of the save fetches the saved rows back.
QString stampBefore(const QString &sent, qint64 site, qint64 versionBefore)
{
    // With version 9 before the save, a sent stamp of 7 is answered as 7, so changes the client
    // had not fetched yet still reach it. A missing stamp, or one of 12, is answered as 9.
    const auto v = stampVersion(sent, site);
    return stampText(site, v && *v <= versionBefore ? *v : versionBefore);
}

// The frame of a save of one site's rows: the site must exist and be
// unlocked; every "<prefix>N" entry (N = 1..RECC) is split at commas and
// handed to saveRow inside one transaction; the answer carries the stamp the
// client sent as "stampField" when it is still current.
template<typename VersionOf, typename SaveRow>
void saveSiteRows(CommandContext &c, const QByteArray &prefix, const char *stampField,
                  VersionOf versionOf, SaveRow saveRow)
{
    ProjectsStore ps(c.store);
    const auto fields = fieldIndex(c.request);
    const Site s = requireSite(c, number(textOf(fields, "id_site")));
    requireMaster(c, s);
    // Taken before any row is written. Read after the transaction, the answered stamp would
    // already cover the saved rows and the next fetch would leave them out.
    const qint64 before = (ps.*versionOf)(s.id);
    const qint64 count = number(textOf(fields, "RECC"));
    // Checked before the store's lock is taken: a count is only a number,
    // and every request waits while a transaction runs.
    if (count > c.request.maxRecords)
        throw CommandRefused(status::tooManyRecords,
                             QStringLiteral("Too many records in one command (at most %1).").arg(c.request.maxRecords));
    c.store.transaction([&](sqlite3 *) {
        // A count that is missing, malformed or negative runs no round, and the answer still
        // carries the stamp and the site.
        for (qint64 i = 1; i <= count; ++i) {
            // Split while still percent-encoded, so an encoded comma inside a name does not cut
            // it. A numbered field that is missing splits into one empty part and falls to the
            // size test below.
            const QList<QByteArray> parts = fields.value(prefix + QByteArray::number(i)).split(',');
            if (parts.size() >= 2)
                saveRow(ps, s.id, parts);
        }
    });
    c.answer.append(QStringLiteral("stamp_1"), stampBefore(textOf(fields, stampField), s.id, before));
    c.answer.append(QStringLiteral("id_site_1"), QString::number(s.id));
}

void savePages(CommandContext &c)
{
    // "op,page,name,groups": the groups themselves hold commas; the name is URL-escaped.
    saveSiteRows(c, "pg_", "stamp_pages", &ProjectsStore::pagesVersion,
                 [](ProjectsStore &ps, qint64 site, const QList<QByteArray> &parts) {
                     const qint64 page = number(QString::fromUtf8(parts[1]));
                     // A row without a positive page id is skipped by itself; the other rows of
                     // the command are still saved.
                     if (page <= 0)
                         return;
                     if (isDeletion(QString::fromUtf8(parts[0]).trimmed())) {
                         ps.deletePage(site, page);
                         return;
                     }
                     const QString alias = QString::fromUtf8(percentDecode(parts.value(2)));
                     // Puts back the commas that the split took out: "u,5,Home,1,2" gives the
                     // alias "Home" and the groups "1,2". Missing parts become empty text.
                     const QString groups = QString::fromUtf8(percentDecode(parts.mid(3).join(',')));
                     ps.setPage(site, page, alias, groups);
                 });
}

void savePgroups(CommandContext &c)
{
    // "state,id,name": 1 (or n) new, 2 (or u) renamed, 3 (or d) deleted.
    saveSiteRows(c, "ids_", "stamp_pgroups", &ProjectsStore::pageGroupsVersion,
                 [](ProjectsStore &ps, qint64 site, const QList<QByteArray> &parts) {
                     // The whole code is compared here, not just its first letter as in savePages,
                     // because it may be a digit as well.
                     const QString code = QString::fromUtf8(parts[0]).trimmed().toLower();
                     const qint64 id = number(QString::fromUtf8(parts[1]));
                     // Everything after the id belongs to the name, so plain commas in it survive:
                     // "2,14,News,Press" names group 14 "News,Press".
                     const QString name = QString::fromUtf8(percentDecode(parts.mid(2).join(',')));
                     if (code == QLatin1String("3") || code == QLatin1String("d")) {
                         if (id > 0)
                             ps.deletePageGroup(site, id);
                     } else if (!name.trimmed().isEmpty()) {
                         // A new group is passed with id 0 in place of whatever id the client
                         // sent. Codes other than new and deleted count as a rename, and a blank
                         // name never gets this far.
                         ps.setPageGroup(site, code == QLatin1String("1") || code == QLatin1String("n") ? 0 : id, name);
                     }
                 });
}

void prePages(CommandContext &c)
{
    ProjectsStore ps(c.store);
    const Site s = requireSite(c, number(c.request.fieldText("id_site")));
    requireMaster(c, s);
    const qint64 count = number(c.request.fieldText("count"));
    // The limit is tested on the 64-bit number, before the cast to int below could cut a large
    // count down to a harmless-looking one.
    if (count <= 0 || count > 100000)
        throw CommandRefused(status::pageIdRange, QStringLiteral("Cannot reserve page ids."));
    const auto [first, last] = ps.reservePageIds(s.id, int(count));
    c.answer.append(QStringLiteral("id_site_1"), QString::number(s.id));
    c.answer.append(QStringLiteral("first_id"), QString::number(first));
    c.answer.append(QStringLiteral("last_id"), QString::number(last));
}

// Serves both the first activation of tracking and later changes to its settings. Changes gather
// in a copy of the site and are stored by one editSite once the checks have passed.
void activeStat(CommandContext &c)
{
    ProjectsStore ps(c.store);
    const auto fields = fieldIndex(c.request);
    Site s = requireSite(c, number(textOf(fields, "id_site")));
    // Remembered before the action changes further down. Only a site that is already active asks
    // for its master password; one being activated sets it with this command.
    const bool active = s.statAction != 0;
    if (active)
        requireMaster(c, s);
    // Both passwords arrive in the hexadecimal form of xorEncode under the account's key, the one
    // openAdditions hands out at log-on.
    const QString key = c.store.account(accountOf(c))->cipherKey;
    // From here on, presence counts and not content: a field that is absent keeps the stored
    // setting, while one that is present but empty clears it.
    if (fields.contains("locked_stat"))
        s.lockedStat = textOf(fields, "locked_stat").trimmed() == QLatin1String("y");
    if (fields.contains("guest_password"))
        s.guestPassword = xorDecode(textOf(fields, "guest_password"), key);
    if (fields.contains("timezone"))
        s.timeZone = int(number(textOf(fields, "timezone")));
    if (fields.contains("tz_disp"))
        s.tzDisplay = textOf(fields, "tz_disp");
    if (fields.contains("main_page"))
        s.mainPage = textOf(fields, "main_page");
    if (fields.contains("ip_filter"))
        s.ipFilter = textOf(fields, "ip_filter");
    if (fields.contains("new_master"))
        s.masterPassword = xorDecode(textOf(fields, "new_master"), key);
    if (!active) {
        // Tested after new_master has been applied, so the password may come with this very
        // command. Throwing here stores none of the settings gathered above.
        if (s.masterPassword.isEmpty())
            throw CommandRefused(2018, QStringLiteral("The password field mustn't be blank."));
        s.statAction = 1;
    }
    ps.editSite(s);
    // The session that has just set the password counts as verified, so its following savePages or
    // prePages passes requireMaster without a checkMaster first.
    ps.markVerified(c.request.session, s.id);
    c.answer.append(QStringLiteral("master"), xorEncode(s.masterPassword, key));
    c.answer.append(QStringLiteral("id_site_1"), QString::number(s.id));
}

// ---- news, alerts, scripts -----------------------------------------------------------------------

void news(CommandContext &c)
{
    ProjectsStore ps(c.store);
    const QString ids = c.request.fieldText("ids");
    QList<NewsRow> list;
    for (const QString &e : entriesOf(ids)) {
        // News entries are bare numbers without an operation letter, so they are converted whole,
        // and ids that are not found are left out of the count.
        if (auto n = ps.news(accountOf(c), number(e)))
            list.append(*n);
    }
    c.answer.append(QStringLiteral("IDsConfirm"), ids);
    c.answer.append(QStringLiteral("RECC"), QString::number(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString n = QString::number(i + 1);
        c.answer.append(QStringLiteral("message_") + n, list[i].message);
        // Case matters in this pattern: MM is the month and mm the minutes, and without an AM/PM
        // part hh runs from 00 to 23.
        c.answer.append(QStringLiteral("post_date_") + n,
                        list[i].postDate.toString(QStringLiteral("yyyy.MM.dd.hh.mm.ss")));
        c.answer.append(QStringLiteral("description_") + n, list[i].description);
    }
}

// There is nothing to fetch for an alert; echoing the ids tells the client which ones were
// answered.
void alert(CommandContext &c)
{
    c.answer.append(QStringLiteral("IDsConfirm"), c.request.fieldText("ids"));
}

void scriptAnswer(CommandContext &c, const QString &kind)
{
    ProjectsStore ps(c.store);
    const QString data = ps.script(kind);
    // Without a stored script of this kind, the answer holds only the echoed ids: no checksum and
    // no data block.
    if (!data.isEmpty()) {
        const QByteArray bytes = data.toUtf8();
        // Covers exactly the bytes between the two markers, so a client must leave the markers out
        // when it checks them. Both uses take the same UTF-8 array to keep them in step.
        c.answer.append(QStringLiteral("Data_Crc"), crcText(bytes));
        if (kind == QLatin1String("get_script")) {
            for (const char *name : {"script_name_mask", "script_siteid_mask", "script_version_mask",
                                     "script_pageid_mask", "download_ftp", "download_https", "download_http"})
                c.answer.append(QLatin1String(name), ps.setting(QLatin1String(name)));
        }
        // The block starts right after its marker and ends right before the
        // closing one; its own line breaks are CR LF, as the client joins the
        // answer's lines.
        c.answer.tail = "---BEGIN_DATA---" + bytes + "---END_DATA---\r\n";
    }
    c.answer.append(QStringLiteral("IDsConfirm"), c.request.fieldText("ids"));
}

void getScript(CommandContext &c)
{
    scriptAnswer(c, QStringLiteral("get_script"));
}

void getScriptExt(CommandContext &c)
{
    scriptAnswer(c, QStringLiteral("get_script_ext"));
}

// ---- confirmations ---------------------------------------------------------------------------------

void confirm(CommandContext &c)
{
    ProjectsStore ps(c.store);
    QString kind = c.request.fieldText("data").trimmed();
    static const QStringList lists{QStringLiteral("groups"), QStringLiteral("sites"), QStringLiteral("pages"),
                                   QStringLiteral("pgroups")};
    // Only these four kinds have a stored list checksum. What is kept here comes back as
    // "<kind>_crc" in openAdditions at the next log-on, which lets the client compare its own
    // lists.
    if (lists.contains(kind)) {
        const QString crc = c.request.fieldText("crc").trimmed().toUpper();
        if (!crc.isEmpty())
            ps.setListCrc(accountOf(c), kind, crc);
    }
    // Alerts go by an empty kind in the store; announce makes the same translation, and the two
    // must stay alike.
    if (kind == QLatin1String("alert"))
        kind.clear();
    ps.confirm(accountOf(c), kind, entriesOf(c.request.fieldText("ids")));
}

// Lets "unsupp" be accepted without any work of its own; the finisher still runs, so its answer
// can carry a notice.
void nothing(CommandContext &)
{
}

// ---- passwords ------------------------------------------------------------------------------------

void savePass(CommandContext &c)
{
    const auto account = c.store.account(accountOf(c));
    const QString email = c.request.fieldText("email").trimmed();
    const QString password = c.request.fieldText("password");
    // The address only confirms whose password is meant; the update below goes by the session's
    // account id, so it cannot reach another account.
    if (email.compare(account->email, Qt::CaseInsensitive) != 0)
        throw CommandRefused(2015, QStringLiteral("You can change your own password only."));
    if (password.isEmpty())
        throw CommandRefused(2018, QStringLiteral("The password field mustn't be blank."));
    c.store.exec(QStringLiteral("UPDATE accounts SET password = ? WHERE id = ?"), {password, account->id});
}

// Runs without a session, so the account is found by the address in the request and accountOf must
// not be used here.
void forgot(CommandContext &c)
{
    const QString email = c.request.fieldText("email").trimmed();
    if (!c.store.accountByEmail(email))
        throw CommandRefused(2002, QStringLiteral("Zembra doesn't know such user!"));
    ProjectsStore(c.store).logMail(email, QStringLiteral("password"));
}

void forgotMaster(CommandContext &c)
{
    const Site s = requireSite(c, number(c.request.fieldText("id_res")));
    // Goes to the address stored with the account, not to one taken from the request.
    ProjectsStore(c.store).logMail(c.store.account(accountOf(c))->email, QStringLiteral("master %1").arg(s.id));
}

void checkMaster(CommandContext &c)
{
    const Site s = requireSite(c, number(c.request.fieldText("id_res")));
    // Comes before the comparison, so a guest hears of being a guest even when the password given
    // is right.
    if (s.statAction == 5 || s.statAction == 6)
        throw CommandRefused(2101, QStringLiteral("You are a guest of this site."));
    // Compared exactly as given, neither trimmed nor sent through xorDecode, unlike the new_master
    // field of activeStat.
    if (s.masterPassword != c.request.fieldText("master"))
        throw CommandRefused(2100, QStringLiteral("You entered the incorrect Master password!"));
    ProjectsStore(c.store).markVerified(c.request.session, s.id);
}

// ---- the log-on's additions and the notices -------------------------------------------------------------

std::optional<qint64> sessionAccount(const CommandContext &c)
{
    // A request inside a session already has its account. At log-on it has none yet, so the
    // account is found through the session that the answer is about to hand out; with neither, the
    // caller has nobody to notify.
    if (c.request.accountId)
        return c.request.accountId;
    if (!c.setSession.isEmpty())
        return c.store.sessionAccount(c.setSession);
    return std::nullopt;
}

void openAdditions(CommandContext &c)
{
    const auto account = sessionAccount(c);
    // The log-on handler has already run at this point. This test keeps the key and the checksums
    // out of the answer to a log-on that failed.
    if (c.answer.status != status::ok || !account)
        return;
    ProjectsStore ps(c.store);
    const auto a = c.store.account(*account);
    // The account's cipher key reaches the client with its log-on (over TLS).
    c.answer.append(QStringLiteral("cipher_key"), a->cipherKey);
    // The revision switches the whole update offer: while it is empty, none of the accompanying
    // messages are sent.
    const QString revision = ps.setting(QStringLiteral("revision"));
    if (!revision.isEmpty()) {
        c.answer.append(QStringLiteral("revision"), revision);
        for (const char *name : {"critical", "critical_msg", "update_msg", "update_desc"})
            c.answer.append(QLatin1String(name), ps.setting(QLatin1String(name)));
    }
    for (const char *kind : {"groups", "sites", "pgroups", "pages"})
        c.answer.append(QLatin1String(kind) + QLatin1String("_crc"), ps.listCrc(*account, QLatin1String(kind)));
    // A new log-on hears of everything that is still unconfirmed, and of
    // every tracked site's pages, so that a client that lost its files or
    // stamps fetches them again.
    ps.announceAllAgain(*account, true);
}

void announce(CommandContext &c)
{
    // A notice replaces the status, so it may only ride on a success; otherwise it would hide the
    // refusal from the client.
    if (c.answer.status != status::ok)
        return;
    const QByteArray command = c.request.command;
    if (command == "close" || command == "forgot")
        return;
    const auto account = sessionAccount(c);
    if (!account)
        return;
    // A client that still holds kinds it has not served hears them again
    // with its confirmation (all but the kind it confirmed, whose changed
    // entries it fetches next).
    const bool again = command == "confirm" && number(c.request.fieldText("qq")) > 0;
    // Matters only when the client hears its kinds again: a confirm with data=pages and qq=2
    // leaves out "pages", while with qq=0 no kind is left out and nothing is repeated.
    QString served = c.request.fieldText("data").trimmed();
    if (served == QLatin1String("alert"))
        served.clear();
    const QString text = ProjectsStore(c.store).takeAnnouncement(*account, again, again ? served : QString());
    if (text.isEmpty())
        return;
    // Only the status and the message change; the fields the handler wrote stay in the answer, so
    // a client must treat this status as a success that also brings news.
    c.answer.status = status::dataChanged;
    c.answer.serverMessage = text;
}

} // namespace

// Call this after the log-on commands are registered: it wraps an "open" that is already in the
// table, and without one the log-on additions are not installed.
void registerProjectsCommands(CommandTable &table)
{
    table.add("groups", {true, guarded(groups)});
    table.add("sites", {true, guarded(sites)});
    table.add("pages", {true, guarded(pages)});
    table.add("pgroups", {true, guarded(pgroups)});
    table.add("news", {true, guarded(news)});
    table.add("alert", {true, guarded(alert)});
    table.add("get_script", {true, guarded(getScript)});
    table.add("get_script_ext", {true, guarded(getScriptExt)});
    table.add("confirm", {true, guarded(confirm)});
    table.add("unsupp", {true, guarded(nothing)});
    table.add("save_new_res", {true, guarded(saveNewRes)});
    table.add("save_new_grp", {true, guarded(saveNewGrp)});
    table.add("save_edit_res", {true, guarded(saveEditRes)});
    table.add("save_edit_grp", {true, guarded(saveEditGrp)});
    table.add("delete_res", {true, guarded(deleteRes)});
    table.add("save_pass", {true, guarded(savePass), true});
    // Registered with false because a user who forgot the password has no session to send it from.
    table.add("forgot", {false, guarded(forgot)});
    table.add("forgot_master", {true, guarded(forgotMaster)});
    table.add("check_master", {true, guarded(checkMaster), true});
    table.add("active_stat", {true, guarded(activeStat)});
    table.add("pre_pages", {true, guarded(prePages)});
    table.add("save_pages", {true, guarded(savePages)});
    table.add("save_pgroups", {true, guarded(savePgroups)});

    // "open" as the log-on commands answer it, with the account's list
    // checksums, the update offer and the cipher key.
    if (const CommandSpec *open = table.find("open")) {
        // Works on a copy, since adding "open" again may replace the very entry that the pointer
        // refers to.
        CommandSpec wrapped = *open;
        // The lambda below holds its own copy of the first handler; reading it from the replaced
        // entry would make "open" call itself.
        CommandHandler logOn = wrapped.handler;
        wrapped.handler = [logOn](CommandContext &c) {
            logOn(c);
            openAdditions(c);
        };
        table.add("open", wrapped);
    }
    // Set for the whole table rather than per command, which is why announce itself sorts out the
    // commands that get no notice.
    table.setFinisher(announce);
}

} // namespace zb::testing

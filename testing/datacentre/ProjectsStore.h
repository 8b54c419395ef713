#pragma once
// The account data behind the projects commands, on the data centre's store:
// folders, sites, page groups, pages, news, alerts and tracking scripts, with
// what the synchronisation needs around them.
//
// Change notices: every change made here (by a test, by the admin options of
// zbdatacentre, or by a command that the client expects to come back through
// the synchronisation) queues one entry for the account: a kind ("groups",
// "sites", "pages", "pgroups", "news", "get_script", "get_script_ext", or ""
// for alerts), an identifier ("12", "5", "5:101") and the entry the client
// gets: an operation letter ("n" new or changed, "d" deleted) and the
// identifier; news, alerts and scripts carry the bare identifier. A later
// change of the same identifier replaces the entry and queues it again.
//
// Entry states: 0 waiting to be announced, 1 announced. A confirmation
// removes the entries it names; a log-on announces everything again.
//
// Stamps: each site counts the versions of its page list and of its page
// group list; a row keeps the version of its last change. The stamp the
// client keeps is "<site>:<version>"; a fetch with a stamp of the site's
// current epoch answers the rows changed after it, any other stamp (empty,
// foreign, from the future) the whole list with "sync_<site>=yes".

#include "testing/datacentre/Store.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QStringList>

#include <optional>

namespace zb::testing {

class CommandAnswer;

struct PageRow
{
    qint64 siteId = 0;
    qint64 pageId = 0;
    QString alias;
    QString groups; // three page-group ids joined by ","
    int tag = 0;
    qint64 version = 0;
};

struct PageGroupRow
{
    qint64 siteId = 0;
    qint64 id = 0;
    QString name;
    qint64 version = 0;
};

struct NewsRow
{
    qint64 id = 0;
    QDateTime postDate;
    QString description;
    QString message;
};

struct Notice
{
    QString kind;
    QString ident;
    QString entry;
    int state = 0;
};

// The data centre refused a command: the status (2000-2999) and its text.
class CommandRefused : public std::runtime_error
{
public:
    CommandRefused(int status, const QString &message)
        : std::runtime_error(message.toStdString()), m_status(status), m_message(message)
    {
    }
    int status() const { return m_status; }
    const QString &message() const { return m_message; }
    // The answer becomes the refusal: its status and message, no lines.
    void answer(CommandAnswer &answer) const;

private:
    int m_status;
    QString m_message;
};

class ProjectsStore
{
public:
    explicit ProjectsStore(Store &store) : m_store(store) {}

    // ---- folders and sites -------------------------------------------------
    qint64 addFolder(qint64 account, const QString &description);
    void renameFolder(qint64 account, qint64 folder, const QString &description);
    // Deletes the folder and its sites (each announced as deleted).
    void deleteFolder(qint64 account, qint64 folder);
    std::optional<Folder> folder(qint64 account, qint64 folder);
    qint64 addSite(const Site &site);
    // Writes every field of the site (its account and id select it).
    void editSite(const Site &site);
    // Deletes the site with its pages and page groups.
    void deleteSite(qint64 account, qint64 site);
    std::optional<Site> site(qint64 account, qint64 site);
    // The account of a site, or nothing.
    std::optional<qint64> siteAccount(qint64 site);

    // ---- pages and page groups ---------------------------------------------
    // pageId 0 takes the site's next page id. Answers the page id.
    qint64 setPage(qint64 site, qint64 pageId, const QString &alias, const QString &groups = {}, int tag = 0,
                   bool notify = true);
    void deletePage(qint64 site, qint64 pageId, bool notify = true);
    QList<PageRow> pages(qint64 site);
    // id 0 takes the next free id of the site. Answers the id.
    qint64 setPageGroup(qint64 site, qint64 id, const QString &name, bool notify = true);
    void deletePageGroup(qint64 site, qint64 id, bool notify = true);
    QList<PageGroupRow> pageGroups(qint64 site);
    qint64 pagesVersion(qint64 site);
    qint64 pageGroupsVersion(qint64 site);
    // Hands out count page ids of the site: the first and the last.
    std::pair<qint64, qint64> reservePageIds(qint64 site, int count);

    // ---- news, alerts, scripts, settings ----------------------------------------
    qint64 addNews(qint64 account, const QDateTime &postDate, const QString &description, const QString &message);
    std::optional<NewsRow> news(qint64 account, qint64 id);
    qint64 addAlert(qint64 account, const QString &message);
    // kind "get_script" (the tracking script) or "get_script_ext" (the
    // external script file); line breaks become CR LF. Announced to every
    // account.
    void setScript(const QString &kind, const QString &data);
    QString script(const QString &kind);
    // Stores the default tracking template, shared script and the patterns
    // that read a tracking block back, where none is stored yet; no change
    // notices go out for them.
    void ensureTrackingScripts();
    void setSetting(const QString &name, const QString &value);
    QString setting(const QString &name);

    // ---- synchronisation -----------------------------------------------------------
    void queueNotice(qint64 account, const QString &kind, const QString &ident, const QString &entry);
    QList<Notice> notices(qint64 account);
    // The ServerMessage of the entries to announce now, marked announced;
    // empty when none. Waiting entries always go; with again also the
    // announced ones that are not of the kind exceptKind (the kind the
    // client is serving: it fetches those itself).
    QString takeAnnouncement(qint64 account, bool again = false, const QString &exceptKind = QString());
    // Every entry waits to be announced again; with sites also one site-wide
    // entry for the pages of every site that has pages, and one for the page
    // groups of every site that has page groups, so that a client whose
    // stamps were reset fetches them whole (a current stamp fetches nothing).
    void announceAllAgain(qint64 account, bool sites);
    // Removes the entries of the kind that the confirmation names.
    void confirm(qint64 account, const QString &kind, const QStringList &entries);
    void setListCrc(qint64 account, const QString &kind, const QString &crc);
    QString listCrc(qint64 account, const QString &kind);

    // Sites a session unlocked with the master password.
    void markVerified(const QByteArray &session, qint64 site);
    bool verified(const QByteArray &session, qint64 site);
    void logMail(const QString &email, const QString &what);
    QStringList mailLog();

    // An account with the given numbers of folders, sites (every other one
    // tracked) and pages spread over the tracked sites, made in one
    // transaction without notices; answers its id.
    qint64 populateAccount(const QString &email, const QString &password, const QString &cipherKey, int folders,
                           int sites, int pages);

    Store &store() { return m_store; }

private:
    qint64 bumpVersion(qint64 site, const char *column);
    Store &m_store;
};

// "<site>:<version>"
QString stampText(qint64 site, qint64 version);
// The version of a stamp of that site, or nothing when it is not one.
std::optional<qint64> stampVersion(const QString &stamp, qint64 site);
// Percent-encodes every byte but letters, digits and "-._~" (a value the
// client reads back with its URL unescaping).
QString escapeValue(const QString &text);
// The kinds in the order the client serves them.
const QStringList &noticeKinds();

} // namespace zb::testing

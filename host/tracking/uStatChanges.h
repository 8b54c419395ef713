#pragma once
// What the tracking set-up wizard sends: the site settings ("active_stat")
// and the page list ("save_pages"), built from the wizard's state without
// its windows; and the finish page's text by the window's change flags.

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace zb::host {

// The site's row as the site list holds it.
struct TStatSite
{
    int StatActive = 0;
    bool StatLock = false;
    QString GuestPass;
    QString MainPage;
    QString IP_Filter;
};

// The Passwords and Exclusions pages as the user left them.
struct TStatSettingsInput
{
    bool Guest = false;
    QString SiteID;
    std::optional<TStatSite> Site; // nothing: the site is not in the site list
    bool Share = false;            // "Share statistics on this site"
    bool UsePassword = false;
    QString GuestPassword;         // the guest password edit
    int TimeZoneBias = 9999;
    QString TimeZoneName;
    bool ChangePressed = false;
    QString MasterEdit;            // the master password edit
    QString CurrentMaster;
    QString MainPageName;
    QString IpFilter;              // the exclusion text of the two lists
    QString CipherKey;             // the account's
};

// The "active_stat" options; nothing when there is nothing to send (a
// guest, a site missing from the list, an active site without changes).
std::optional<QString> BuildSettingsChanges(const TStatSettingsInput &In);

// A page row of the site and the local page it belongs to.
struct TStatPage
{
    QString PageID;
    QString Alias;
    QString Groups;
    int Saved = 0;        // 0 new, 1 as the data centre has it, 2 changed, 3 to be deleted
    QString LocalFileName; // the local row with the same page id; empty when none
};
// The "save_pages" options before the stamps; nothing without changes.
std::optional<QString> BuildPagesChanges(const QString &SiteID, const QList<TStatPage> &Pages);

// Bits of the wizard's change flags.
enum TStatChange { scPages = 1, scSavePages = 2, scSavePGroups = 4, scActiveStat = 8 };
// "FINISH_MODIFIED", "FINISH_OTHER" or "FINISH_NOTHING".
QString FinishResourceName(int ChangeFlags);
// The finish text's replacements: "$HOME_DIR$" (where zembra.js is) and
// "$URL_EXTERNAL_JS$" (where it must be on the site).
QStringList TemplateVariables(const QString &HomeFolder, const QString &SiteURL);

} // namespace zb::host

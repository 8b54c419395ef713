/*
 * Builds the option texts that the wizard sends, by comparing its input with the stored site row
 * or by reading each page's Saved mark, and answers nothing when there is no difference to send.
 * Passwords pass through XorEncode with the account's key, page names through EscapeUrlChars. The
 * functions keep no state between calls.
 */
#include "host/tracking/uStatChanges.h"

#include "host/datas/HostServices.h"

#include <QtCore/QDir>

namespace zb::host {

namespace {

// The option says whether the statistics are locked, the opposite of shared: sharing gives "n".
QString yn(bool Shared)
{
    return Shared ? QStringLiteral("n") : QStringLiteral("y");
}

} // namespace

std::optional<QString> BuildSettingsChanges(const TStatSettingsInput &In)
{
    if (In.Guest || !In.Site)
        return std::nullopt;
    const TStatSite &site = *In.Site;
    QString option = QStringLiteral("&id_site=") + In.SiteID;
    const QString guestPassword = XorEncode(In.GuestPassword, In.CipherKey);
    // A site not yet active gets these values without any comparison, and this is the only branch
    // that sends the time zone. The master password goes along even when it was not changed.
    if (site.StatActive == 0) {
        const QString master = In.ChangePressed ? In.MasterEdit : In.CurrentMaster;
        return option + QStringLiteral("&locked_stat=") + yn(In.Share) + QStringLiteral("&guest_password=")
               + guestPassword + QStringLiteral("&timezone=") + QString::number(In.TimeZoneBias)
               + QStringLiteral("&tz_disp=") + In.TimeZoneName + QStringLiteral("&new_master=")
               + XorEncode(master, In.CipherKey);
    }
    bool any = false;
    // StatLock is the reverse of Share: StatLock true with Share false is no change. A different
    // guest password counts only while sharing with a password is chosen.
    if (In.Share != !site.StatLock || (In.Share && In.UsePassword && In.GuestPassword != site.GuestPass)) {
        option += QStringLiteral("&locked_stat=") + yn(In.Share) + QStringLiteral("&guest_password=") + guestPassword;
        any = true;
    }
    // A blank name is no change, so the stored main page stays.
    if (!IsBlank(In.MainPageName) && In.MainPageName.compare(site.MainPage, Qt::CaseInsensitive) != 0) {
        option += QStringLiteral("&main_page=") + EscapeUrlChars(In.MainPageName);
        any = true;
    }
    if (In.IpFilter.compare(site.IP_Filter, Qt::CaseInsensitive) != 0) {
        option += QStringLiteral("&ip_filter=") + In.IpFilter;
        any = true;
    }
    if (In.ChangePressed && In.MasterEdit != In.CurrentMaster) {
        option += QStringLiteral("&new_master=") + XorEncode(In.MasterEdit, In.CipherKey);
        any = true;
    }
    return any ? std::optional<QString>(option) : std::nullopt;
}

std::optional<QString> BuildPagesChanges(const QString &SiteID, const QList<TStatPage> &Pages)
{
    QString option = QStringLiteral("&id_site=") + SiteID;
    int n = 0;
    for (const TStatPage &p : Pages) {
        if (p.Saved == 1)
            continue;
        QString op, name;
        // A deletion leaves the name field empty but keeps its comma, so the groups stay in fourth
        // place: "&pg_1=d,17,,2" against "&pg_1=u,17,Home,2".
        if (p.Saved == 3) {
            op = QStringLiteral("d");
        } else {
            op = QStringLiteral("u");
            name = EscapeUrlChars(IsBlank(p.Alias) ? p.LocalFileName : p.Alias);
        }
        ++n;
        option += QStringLiteral("&pg_") + QString::number(n) + QLatin1Char('=') + op + QLatin1Char(',') + p.PageID
                  + QLatin1Char(',') + name + QLatin1Char(',') + p.Groups;
    }
    if (n == 0)
        return std::nullopt;
    return option + QStringLiteral("&RECC=") + QString::number(n);
}

QString FinishResourceName(int ChangeFlags)
{
    // The first match wins: flags 3 (scPages with scSavePages) give FINISH_MODIFIED, 8 gives
    // FINISH_OTHER and 0 FINISH_NOTHING.
    if (ChangeFlags & scPages)
        return QStringLiteral("FINISH_MODIFIED");
    if (ChangeFlags & (scSavePages | scSavePGroups | scActiveStat))
        return QStringLiteral("FINISH_OTHER");
    return QStringLiteral("FINISH_NOTHING");
}

QStringList TemplateVariables(const QString &HomeFolder, const QString &SiteURL)
{
    QString url = SiteURL;
    // Trailing slashes go first, so that exactly one stands before the script's name.
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return {QStringLiteral("$HOME_DIR$=") + QDir(HomeFolder).filePath(QStringLiteral("zembra.js")),
            QStringLiteral("$URL_EXTERNAL_JS$=") + url + QStringLiteral("/zembra.js")};
}

} // namespace zb::host

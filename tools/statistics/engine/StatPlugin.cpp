/*
 * Chooses the site a new statistics window shows, preferring the host's current one and otherwise
 * searching the host's list through TStatSiteSource. Standard exceptions from the source or the
 * parsing end up as the choice's Error text, so the caller only has to check Found.
 */
#include "tools/statistics/engine/StatPlugin.h"

#include "platform/dataset/DataSet.h"

namespace zb::stat {

namespace {

const QString kNoSite = QStringLiteral(
    "None of your sites has statistics collection enabled. If you want to have your site traffic collected and "
    "analyzed, open Site Manager, select a site, and run Vistrel Activation Wizard. If statistics collection for "
    "this site is enabled, you will see Vistrel Settings button instead.");

// Demo counts as enabled here, and so does any state other than the two named.
bool enabled(int State) { return State != kStatNotActive && State != kStatNotAvailable; }

// The site identifiers of a sites packet in its order. The host hands its
// list over in the dataset engine's binary form; the XML form reads the same.
QStringList siteIdsOf(const QByteArray &Packet)
{
    QStringList ids;
    if (Packet.isEmpty())
        return ids;
    zb::dataset::DataSet sites;
    sites.LoadFromBytes(Packet);
    // The field is looked up once and read again for each row as the dataset moves on.
    const zb::dataset::Field *id = sites.FindField(QStringLiteral("SITEID"));
    if (!id)
        return ids;
    for (sites.First(); !sites.Eof(); sites.Next())
        ids << id->AsString().trimmed();
    return ids;
}

} // namespace

TStatSiteChoice ChooseStatSite(TStatSiteSource &Source)
{
    TStatSiteChoice c;
    try {
        const TSiteParameters launch = ParseSiteParameters(Source.CurrentSiteParameters());
        c.LaunchSiteId = launch.Id;
        // A demo site is accepted at once here, while in the list below it is only a fallback.
        if (enabled(launch.Stat)) {
            c.Site = launch;
            c.Found = true;
            return c;
        }
        QString chosen, fallback;
        for (const QString &id : siteIdsOf(Source.Sites())) {
            if (id.isEmpty())
                continue;
            // A site already on show is treated as not active, and its project info is not read.
            const int state =
                Source.ShownByOpenWindow(id) ? kStatNotActive : ParseSiteParameters(Source.ProjectInfo(id)).Stat;
            // Tested before enabled, which is also true for demo. States 4, 0, 4 give the third
            // site, since a later demo replaces an earlier one; 4, 1, 4 stop at the second.
            if (state == kStatDemo) {
                fallback = id;
            } else if (enabled(state)) {
                chosen = id;
                break;
            }
        }
        if (chosen.isEmpty())
            chosen = fallback;
        if (chosen.isEmpty()) {
            c.Error = kNoSite;
            return c;
        }
        c.Site = ParseSiteParameters(Source.ProjectInfo(chosen));
        c.Found = true;
    } catch (const std::exception &e) {
        c.Found = false;
        c.Error = QString::fromUtf8(e.what());
    }
    return c;
}

} // namespace zb::stat

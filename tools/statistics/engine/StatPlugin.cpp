#include "tools/statistics/engine/StatPlugin.h"

#include "tools/statistics/engine/XmlParser.h"

namespace zb::stat {

namespace {

const QString kNoSite = QStringLiteral(
    "None of your sites has statistics collection enabled. If you want to have your site traffic collected and "
    "analyzed, open Site Manager, select a site, and run Vistrel Activation Wizard. If statistics collection for "
    "this site is enabled, you will see Vistrel Settings button instead.");

bool enabled(int State) { return State != kStatNotActive && State != kStatNotAvailable; }

QString siteIdOf(const THierarchyNode *Row)
{
    for (const QByteArray &line : Row->Attributes()) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0 && line.left(eq).compare("SITEID", Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(line.mid(eq + 1));
    }
    return {};
}

} // namespace

TStatSiteChoice ChooseStatSite(TStatSiteSource &Source)
{
    TStatSiteChoice c;
    try {
        const TSiteParameters launch = ParseSiteParameters(Source.CurrentSiteParameters());
        c.LaunchSiteId = launch.Id;
        if (enabled(launch.Stat)) {
            c.Site = launch;
            c.Found = true;
            return c;
        }
        TXMLParser parser;
        parser.Parse(Source.Sites());
        QString chosen, fallback;
        if (const THierarchyNode *rows = FindByName(parser.Root(), "rowdata")) {
            for (int i = 0; i < rows->GetCount() && chosen.isEmpty(); ++i) {
                const THierarchyNode *row = rows->GetItem(i);
                if (row->Name().compare("ROW", Qt::CaseInsensitive) != 0)
                    continue;
                const QString id = siteIdOf(row);
                if (id.isEmpty())
                    continue;
                const int state = Source.ShownByOpenWindow(id) ? kStatNotActive
                                                               : ParseSiteParameters(Source.ProjectInfo(id)).Stat;
                if (state == kStatDemo)
                    fallback = id;
                else if (enabled(state))
                    chosen = id;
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

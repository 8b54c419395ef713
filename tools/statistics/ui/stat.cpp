// The statistics plug-in module "stat": the plug-in object TStatIPlugin
// (the suite's plug-in object template with the statistics site choice) and
// its registration with the host's plug-in list.
#include "tools/statistics/engine/StatPlugin.h"
#include "tools/statistics/engine/StatProtocol.h"
#include "tools/statistics/ui/frmStat.h"

#include "platform/text/DateTime.h"
#include "shared/zbcommon/Ossiv_TLB.h"
#include "shared/zbcommon/ServerComponents.h"
#include "shared/zbcommon/forms/PluginObject.h"

#include <QtGui/QPainter>

using namespace zb::stat;

namespace {

// The tool's glyph: three bars of a chart on the transparent key colour.
QImage glyph()
{
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(QColor(0xFF00FF));
    QPainter p(&img);
    const QColor colours[] = {QColor(0x00, 0x66, 0xCC), QColor(0x33, 0x99, 0x33), QColor(0xCC, 0x66, 0x00)};
    const int heights[] = {6, 11, 8};
    for (int i = 0; i < 3; ++i)
        p.fillRect(2 + i * 4, 14 - heights[i], 3, heights[i], colours[i]);
    return img;
}

// What the site choice reads of the host.
class HostSites : public TStatSiteSource
{
public:
    explicit HostSites(IHost *Host) : m_host(Host) {}
    QStringList CurrentSiteParameters() override { return m_host ? m_host->GetSiteParameters() : QStringList(); }
    QByteArray Sites() override { return m_projects.GetSites(); }
    QStringList ProjectInfo(const QString &SiteId) override { return m_projects.GetProjectInfo(SiteId); }
    bool ShownByOpenWindow(const QString &SiteId) override
    {
        for (TStatForm *w : TStatForm::Windows()) {
            if (QString::number(w->SiteId()) == SiteId)
                return true;
        }
        return false;
    }

private:
    IHost *m_host;
    TProjects m_projects;
};

// The window for the host's site when its statistics are on, else for
// another site whose are (the demo project last); none: a message-log line.
TPluginForm *createForm(IHost *Host, const QStringList &)
{
    TStatSiteChoice choice;
    try {
        HostSites sites(Host);
        choice = ChooseStatSite(sites);
    } catch (const std::exception &e) {
        choice.Found = false;
        choice.Error = QString::fromUtf8(e.what());
    }
    if (!choice.Found) {
        zb::com::ComPtr<IHost2> host2;
        if (Host && Host->QueryInterface(IHost2::IID, host2.putVoid()) == S_OK && host2)
            host2->Talk(kPluginName, QString(), choice.Error, mpError, zb::platform::now());
        return nullptr;
    }
    const TSiteParameters &s = choice.Site;
    const QStringList params{QStringLiteral("ID=%1").arg(s.Id), QStringLiteral("DESC=") + s.Description,
                             QStringLiteral("URL=") + s.Address, QStringLiteral("STAT=%1").arg(s.Stat),
                             QStringLiteral("TZBIAS=%1").arg(s.Bias), QStringLiteral("TZDISP=") + s.BiasText};
    auto *form = new TStatForm(Host, params, choice.LaunchSiteId);
    // The window starts its work once the host has placed it.
    QMetaObject::invokeMethod(form, [form] { form->InitReportWindow(); }, Qt::QueuedConnection);
    return form;
}

const zb::common::PluginInfo kStat{
    CLASS_StatIPlugin,
    kStatPluginDescription,
    kStatFirstHelpContext,
    kStatLastHelpContext,
    kStatHelpFile,
    kStatContextMap,
    0,
    CLASS_CoOssiv,
    CLASS_StatGarbageCollector,
    &glyph,
    &createForm,
};

zb::com::ModuleDefinition definition()
{
    // The class as the component registry lists it: its description and
    // threading model "Both".
    return zb::common::pluginModule(
        {zb::com::classEntry<zb::common::PluginObject<kStat>>(
            {CLASS_StatIPlugin, QStringLiteral("Get the in-depth traffic reports and analysis"), kStatClassName,
             QStringLiteral("Both")})},
        {CLASS_StatIPlugin});
}

} // namespace

ZB_COM_MODULE(definition)

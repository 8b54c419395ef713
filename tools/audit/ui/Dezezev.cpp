/*
 * Describes the site audit to the suite's plug-in template and registers it as a COM module: the
 * host gets its window from createForm, named in the constant description that the module
 * definition is built from.
 */
#include "tools/audit/ui/Dezezev.h"

#include "tools/audit/ui/frmAudit.h"

#include "shared/zbcommon/forms/PluginObject.h"

#include <QtGui/QPainter>

namespace {

// The tool's glyph: a check mark on the transparent key colour.
QImage glyph()
{
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(QColor(0xFF00FF));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x00, 0x80, 0x00), 2.5));
    p.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(7, 12), QPointF(13, 3)}));
    return img;
}

TPluginForm *createForm(IHost *Host, const QStringList &SiteParameters)
{
    return new TAuditForm(Host, SiteParameters);
}

// Filled by position, so the order must follow PluginInfo's fields. The audit's help topics, such
// as 5300 and 5908, lie within 5000 to 5999.
const zb::common::PluginInfo kDezezev{
    CLASS_Dezezev,
    QStringLiteral("5. Dezezev|Check links and analyze usability of your site"),
    5000,
    5999,
    QStringLiteral("dezezev.chm"),
    QStringLiteral("CSHelp.txt"),
    0,
    CLASS_AuditConfigurator,
    CLASS_Fenwold,
    &glyph,
    &createForm,
};

zb::com::ModuleDefinition definition()
{
    return zb::common::pluginModule(
        {zb::common::pluginClassEntry<kDezezev>(QStringLiteral("Dezezev - link checker"), QStringLiteral("Dezezev"))},
        {CLASS_Dezezev});
}

} // namespace

ZB_COM_MODULE(definition)

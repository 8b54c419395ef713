/*
 * Describes the keyword tool to the host as a plug-in. One constant record joins its class id,
 * caption, help files, glyph and window factory, and the module definition built around that
 * record is what the module macro receives.
 */
#include "tools/keywords/ui/Qorvik.h"

#include "tools/keywords/ui/frmQorvik.h"

#include "shared/zbcommon/forms/PluginObject.h"

#include <QtGui/QPainter>

namespace {

// The tool's glyph: a magnifier on the transparent key colour.
QImage glyph()
{
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(QColor(0xFF00FF));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x00, 0x40, 0x80), 2));
    p.drawEllipse(QPointF(6.5, 6.5), 4, 4);
    p.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
    return img;
}

TPluginForm *createForm(IHost *Host, const QStringList &SiteParameters)
{
    return new TQorvikForm(Host, SiteParameters);
}

// The glyph and the window factory go in as function addresses, so initialising this record draws
// no picture and opens no window.
const zb::common::PluginInfo kQorvik{
    CLASS_Qorvik,
    QStringLiteral("1. Keywords|Find top keywords to improve your search engine visibility"),
    1000,
    1999,
    QStringLiteral("qorvik.chm"),
    QStringLiteral("cshelp.txt"),
    0,
    {},
    {},
    &glyph,
    &createForm,
};

zb::com::ModuleDefinition definition()
{
    return zb::common::pluginModule(
        {zb::common::pluginClassEntry<kQorvik>(QStringLiteral("Search Engines Qorvik"), QStringLiteral("Qorvik"))},
        {CLASS_Qorvik});
}

} // namespace

ZB_COM_MODULE(definition)

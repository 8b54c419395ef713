/*
 * Presents the editor to the host as a plug-in: one constant record gathers its texts, help range,
 * glyph painter and window factory, and the module definition wraps that record into a class entry
 * under CLASS_Doriel.
 */
#include "tools/metaeditor/ui/Doriel.h"

#include "tools/metaeditor/ui/frmDoriel.h"

#include "shared/zbcommon/forms/PluginObject.h"

#include <QtGui/QPainter>

namespace {

// The tool's glyph: a tag outline on the transparent key colour.
QImage glyph()
{
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(QColor(0xFF00FF));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x00, 0x00, 0x80), 1.5));
    p.drawPolyline(QPolygonF({QPointF(6, 3), QPointF(2, 8), QPointF(6, 13)}));
    p.drawPolyline(QPolygonF({QPointF(10, 3), QPointF(14, 8), QPointF(10, 13)}));
    return img;
}

// Neither the host nor the arguments are used; each call makes another window, which nothing here
// keeps or deletes.
TPluginForm *createForm(IHost *, const QStringList &)
{
    return new TDorielForm;
}

const zb::common::PluginInfo kDoriel{
    CLASS_Doriel,
    QStringLiteral("2. Editor|Make quick changes to your web pages with this WYSIWYG Editor"),
    2000,
    2999,
    QStringLiteral("doriel.chm"),
    QStringLiteral("cshelp.txt"),
    1,
    {},
    {},
    &glyph,
    &createForm,
};

zb::com::ModuleDefinition definition()
{
    return zb::common::pluginModule(
        {zb::common::pluginClassEntry<kDoriel>(QStringLiteral("ROV Oruruz"), QStringLiteral("TDoriel"))}, {CLASS_Doriel});
}

} // namespace

ZB_COM_MODULE(definition)

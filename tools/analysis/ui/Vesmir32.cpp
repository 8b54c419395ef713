/*
 * Offers the page analysis window to the host as a plug-in. One constant ties the class ID to the
 * description, help range, glyph and window factory; the module definition wraps it in a class
 * entry, and the closing macro takes that definition for the module.
 */
#include "tools/analysis/ui/Vesmir32.h"

#include "tools/analysis/ui/AnalisePlugFrm.h"

#include "shared/zbcommon/forms/PluginObject.h"

#include <QtGui/QPainter>

namespace {

// The tool's glyph: a magnifier on the transparent key colour.
QImage glyph()
{
    QImage img(16, 16, QImage::Format_RGB32);
    // The RGB32 format has no alpha channel, so the background can be told from the drawing only
    // by this colour.
    img.fill(QColor(0xFF00FF));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x00, 0x40, 0x90), 2));
    p.drawEllipse(QRectF(2, 2, 8, 8));
    p.drawLine(QPointF(9, 9), QPointF(14, 14));
    return img;
}

TPluginForm *createForm(IHost *Host, const QStringList &SiteParameters)
{
    return new TTfmAnalisePlug(Host, SiteParameters);
}

const zb::common::PluginInfo kVesmir32{
    CLASS_Analiser,
    QStringLiteral("3. Optimization|Analyze web pages and tune them for search engines"),
    3000,
    3999,
    QStringLiteral("Analyzer.chm"),
    QStringLiteral("CSHelp.txt"),
    0,
    QUuid(),
    CLASS_Loskar,
    &glyph,
    &createForm,
};

zb::com::ModuleDefinition definition()
{
    return zb::common::pluginModule(
        {zb::common::pluginClassEntry<kVesmir32>(QStringLiteral("TAnalisePlug"), QStringLiteral("Vesmir32.Analiser"))},
        {CLASS_Analiser});
}

} // namespace

ZB_COM_MODULE(definition)

#include "tools/ranking/ui/Halsek32.h"

#include "tools/ranking/ui/frmRank.h"

#include "shared/zbcommon/forms/PluginObject.h"

#include <QtGui/QPainter>

namespace {

// The tool's glyph: three rising bars on the transparent key colour.
QImage glyph()
{
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(QColor(0xFF00FF));
    QPainter p(&img);
    const QColor bar(0x20, 0x60, 0xA0);
    p.fillRect(2, 10, 3, 5, bar);
    p.fillRect(7, 6, 3, 9, bar);
    p.fillRect(12, 2, 3, 13, bar);
    return img;
}

TPluginForm *createForm(IHost *Host, const QStringList &SiteParameters)
{
    return new TfmRank(Host, SiteParameters);
}

const zb::common::PluginInfo kHalsek32{
    CLASS_RankPlg,
    QStringLiteral("7. Ranking|Check your site rankings on search engines' result pages"),
    4000,
    4999,
    QStringLiteral("Ranking.chm"),
    QStringLiteral("CSHelp.txt"),
    0,
    QUuid(),
    CLASS_RankGarbageCollector,
    &glyph,
    &createForm,
};

zb::com::ModuleDefinition definition()
{
    return zb::common::pluginModule(
        {zb::common::pluginClassEntry<kHalsek32>(QStringLiteral("RankPlg"), QStringLiteral("Halsek32.RankPlg"))},
        {CLASS_RankPlg});
}

} // namespace

ZB_COM_MODULE(definition)

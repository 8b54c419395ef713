/*
 * Describes the submission tool to the host: class, caption, help files, glyph and window factory
 * sit in one constant, from which the module definition builds its class entry. The window itself
 * is made in createForm.
 */
#include "tools/submission/ui/Ferrow.h"

#include "shared/zbcommon/forms/PluginObject.h"

#include <QtGui/QPainter>

namespace {

// The tool's glyph: an arrow into a box, on the transparent key colour.
QImage glyph()
{
    // RGB32 carries no usable alpha, so the fill colour has to mark what is transparent.
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(QColor(0xFF00FF));
    QPainter p(&img);
    p.setPen(QPen(QColor(0x10, 0x60, 0x20), 2));
    p.drawRect(QRect(2, 7, 11, 7));
    p.drawLine(QPoint(8, 1), QPoint(8, 10));
    p.drawLine(QPoint(5, 7), QPoint(8, 10));
    p.drawLine(QPoint(11, 7), QPoint(8, 10));
    return img;
}

TPluginForm *createForm(IHost *Host, const QStringList &SiteParameters)
{
    return new TSubmit(Host, SiteParameters);
}

// Passed on as a template argument, so it has to be an object with static storage, not a local
// one.
const zb::common::PluginInfo kFerrow{
    CLASS_Submit,
    QStringLiteral("6. Submission|Use this tool for autosubmission and as a manual submission guide"),
    6000,
    6999,
    QStringLiteral("submitter.chm"),
    QStringLiteral("CSHelp.txt"),
    0,
    QUuid(),
    CLASS_SubmitCollector,
    &glyph,
    &createForm,
};

zb::com::ModuleDefinition definition()
{
    return zb::common::pluginModule(
        {zb::common::pluginClassEntry<kFerrow>(QStringLiteral("ISubmit"), QStringLiteral("Ferrow.Submit"))},
        {CLASS_Submit});
}

} // namespace

ZB_COM_MODULE(definition)

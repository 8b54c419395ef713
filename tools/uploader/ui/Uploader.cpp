/*
 * Describes the uploader plug-in to the host and exports the standalone settings dialog. kUploader
 * ties the class id, texts, help range, glyph and window factory together; definition() wraps it
 * in a class entry for ZB_COM_MODULE, and createForm makes the window for a host. GetConfig takes
 * a separate path, turning the caller's UTF-16 texts into QStrings for GetUploaderConfig. Both
 * paths turn a std::exception into a result: a null form or -1.
 */
#include "tools/uploader/ui/Uploader.h"

#include "tools/uploader/ui/UploaderConfig.h"
#include "tools/uploader/ui/frmUploader.h"

#include "platform/text/DateTime.h"
#include "platform/text/StringList.h"
#include "platform/ui/Dialogs.h"
#include "shared/zbcommon/forms/PluginObject.h"

#include <QtGui/QPainter>

namespace {

const QString kToolName = QStringLiteral("Uploader");

// The tool's glyph: an arrow up over a bar, on the transparent key colour.
QImage glyph()
{
    // RGB32 has no alpha channel, so the key colour must mark the background. The painter runs
    // without antialiasing, which would blend that colour into the arrow's edges.
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(QColor(0xFF00FF));
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x20, 0x60, 0xC0));
    p.drawPolygon(QPolygon({QPoint(8, 1), QPoint(14, 8), QPoint(10, 8), QPoint(10, 12), QPoint(6, 12), QPoint(6, 8),
                            QPoint(2, 8)}));
    p.drawRect(2, 13, 12, 2);
    return img;
}

// A window that cannot be made is a fatal line of the host's message log.
TPluginForm *createForm(IHost *Host, const QStringList &SiteParameters)
{
    try {
        return new TTUploader(Host, SiteParameters);
    } catch (const std::exception &e) {
        // Talk is called through IHost2: with a null Host, or one lacking that interface, the null
        // form is the only sign of the failure.
        zb::com::ComPtr<IHost2> host2;
        if (Host && Host->QueryInterface(IHost2::IID, host2.putVoid()) == S_OK && host2)
            host2->Talk(kToolName, zb::platform::valueOf(SiteParameters, QStringLiteral("ID")),
                        QString::fromLocal8Bit(e.what()), 0, zb::platform::now());
        return nullptr;
    }
}

const zb::common::PluginInfo kUploader{
    CLASS_TUploaderPlugin,
    QStringLiteral("4. Uploader|Upload pages to your web server"),
    8000,
    8999,
    QStringLiteral("Uploader.chm"),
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
        {zb::common::pluginClassEntry<kUploader>(QStringLiteral("Uploader"), QStringLiteral("TUploaderPlugin"))},
        {CLASS_TUploaderPlugin});
}

QString text(const char16_t *Text)
{
    return Text ? QString::fromUtf16(Text) : QString();
}

} // namespace

ZB_COM_MODULE(definition)

extern "C" ZB_COM_EXPORT std::int32_t GetConfig(std::int32_t, TUploaderSiteRec *Site, const char16_t *SiteID,
                                                const char16_t *Second, const char16_t *SiteAddress, bool ShowAlways)
{
    // Stands in for a null Site, so the code below can work on a reference; what it receives is
    // dropped on return.
    TUploaderSiteRec scratch;
    TUploaderSiteRec &site = Site ? *Site : scratch;
    try {
        return GetUploaderConfig(site, text(SiteID), text(Second), text(SiteAddress), ShowAlways);
    } catch (const std::exception &e) {
        // Nothing leaves the module as an exception: the caller hears -1 and
        // the user the reason.
        site.ClearTexts();
        zb::platform::MessageDlg(QString::fromLocal8Bit(e.what()), zb::platform::TMsgDlgType::mtError,
                                 zb::platform::mbOK);
        return -1;
    }
}

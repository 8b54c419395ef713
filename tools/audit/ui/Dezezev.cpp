#include "tools/audit/ui/Dezezev.h"

#include "tools/audit/ui/frmAudit.h"

#include "platform/com/ComModule.h"
#include "platform/com/ErrorInfo.h"
#include "shared/zbcommon/Cat.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>

namespace {

class TDezezev : public zb::com::ComObject<TDezezev, IPlugin, IPlugin2>
{
public:
    HRESULT GetDescription(QString *Description) override
    {
        *Description = QStringLiteral("5. Dezezev|Check links and analyze usability of your site");
        return S_OK;
    }
    HRESULT GetHelpInfo(std::int32_t *FirstContext, std::int32_t *LastContext, QString *HelpFile,
                        QString *ContextMapFile) override
    {
        *FirstContext = 5000;
        *LastContext = 5999;
        *HelpFile = QStringLiteral("dezezev.chm");
        *ContextMapFile = QStringLiteral("CSHelp.txt");
        return S_OK;
    }
    HRESULT CreatePluginForm(zb::platform::HWND *Window) override
    {
        *Window = 0;
        const QStringList params = Host ? Host->GetSiteParameters() : QStringList();
        auto *form = new TAuditForm(Host.get(), params);
        Form = form;
        SavedOnActivate = form->OnActivate;
        SavedOnDeactivate = form->OnDeactivate;
        form->OnActivate = [this](QObject *Sender) { FormActivate(Sender); };
        form->OnDeactivate = [this](QObject *Sender) { FormDeactivate(Sender); };
        form->OnPluginHide = [this](QObject *Sender) { FormHide(Sender); };
        *Window = form->Handle();
        return S_OK;
    }
    HRESULT SetHost(IHost *AHost) override
    {
        Host = zb::com::ComPtr<IHost>(AHost);
        JobManager = Host ? Host->GetJobManager() : zb::com::ComPtr<IJobManager>();
        return S_OK;
    }
    HRESULT TerminatePlugin() override
    {
        if (!Form)
            return S_OK;
        Form->OnActivate = SavedOnActivate;
        Form->OnDeactivate = SavedOnDeactivate;
        Form->OnPluginHide = nullptr;
        Form->FormTerminate();
        return S_OK;
    }
    HRESULT GetBitmap(QImage *Bitmap) override
    {
        // The tool's glyph: a check mark on the transparent key colour.
        QImage img(16, 16, QImage::Format_RGB32);
        img.fill(QColor(0xFF00FF));
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x00, 0x80, 0x00), 2.5));
        p.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(7, 12), QPointF(13, 3)}));
        *Bitmap = img;
        return S_OK;
    }
    WordBool GetConfigurator(QUuid *ClassID) override
    {
        *ClassID = CLASS_AuditConfigurator;
        return WordTrue;
    }
    std::int32_t GetPluginMode() override { return 0; }
    WordBool GetGarbageCollector(QUuid *ClassID) override
    {
        *ClassID = CLASS_Fenwold;
        return WordTrue;
    }

private:
    void notify(HRESULT Result)
    {
        if (FAILED(Result))
            throw zb::com::ComError(Result, QStringLiteral("The host refused the window's notice"));
    }
    void FormActivate(QObject *Sender)
    {
        if (SavedOnActivate)
            SavedOnActivate(Sender);
        if (Host && Form)
            notify(Host->OnPluginFormActivate(Form->Handle()));
    }
    void FormDeactivate(QObject *Sender)
    {
        if (SavedOnDeactivate)
            SavedOnDeactivate(Sender);
        if (Host && Form)
            notify(Host->OnPluginFormDeactivate(Form->Handle()));
    }
    void FormHide(QObject *)
    {
        if (Host && Form)
            notify(Host->OnPluginFormHide(Form->Handle()));
    }

    zb::com::ComPtr<IHost> Host;
    zb::com::ComPtr<IJobManager> JobManager;
    // Not owned: the window frees itself when it closes.
    QPointer<TAuditForm> Form;
    TPluginForm::TNotifyEvent SavedOnActivate;
    TPluginForm::TNotifyEvent SavedOnDeactivate;
};

zb::com::ModuleDefinition definition()
{
    zb::com::ModuleDefinition def;
    def.classes = {zb::com::classEntry<TDezezev>(
        {CLASS_Dezezev, QStringLiteral("Dezezev - link checker"), QStringLiteral("Dezezev")})};
    def.afterRegister = [] { RegisterAsPluginClass(CLASS_Dezezev, true); };
    def.beforeUnregister = [] { RegisterAsPluginClass(CLASS_Dezezev, false); };
    return def;
}

} // namespace

ZB_COM_MODULE(definition)

#pragma once
// The plug-in object of a tool: what the host creates from the tool's
// module and talks to through IPlugin and IPlugin2. A tool describes itself
// in a PluginInfo (class id, description, help range, glyph, window factory,
// configurator and garbage collector classes) and instantiates the template:
//
//   TPluginForm *createMyForm(IHost *Host, const QStringList &Site) { return new TMyForm(Host, Site); }
//   const zb::common::PluginInfo kMyTool{CLASS_MyTool, u"6. MyTool|What it does"_s, 6000, 6999,
//                                        u"mytool.chm"_s, u"CSHelp.txt"_s, 0, {}, {}, &myGlyph, &createMyForm};
//   zb::com::ModuleDefinition definition()
//   {
//       return zb::common::pluginModule({zb::common::pluginClassEntry<kMyTool>(u"MyTool"_s, u"MyTool"_s)},
//                                       {CLASS_MyTool});
//   }
//   ZB_COM_MODULE(definition)
//
// The object creates the tool's window for the host's current site, routes
// the window's activation, deactivation and hide to the host, and closes the
// window when the host ends the tool (TerminatePlugin). A tool that needs
// more derives from PluginObjectBase<Self> and overrides the IPlugin calls
// it changes, calling the base's.
//
// Main thread only, as every call of the host to a plug-in. The template is
// instantiated in the tool's module, so its objects count in that module's
// DllCanUnloadNow.

#include "platform/com/ComModule.h"
#include "platform/com/ComObject.h"
#include "shared/zbcommon/Cat.h"
#include "shared/zbcommon/PluginLib_TLB.h"
#include "shared/zbcommon/forms/PlugForm.h"

#include <QtCore/QPointer>
#include <QtCore/QUuid>
#include <QtGui/QImage>

#include <cstdint>

namespace zb::common {

struct PluginInfo
{
    QUuid ClassId;
    // "N. Caption|Hint", as the host lists the tools.
    QString Description;
    std::int32_t FirstContext = 0;
    std::int32_t LastContext = 0;
    QString HelpFile;        // in the core path's Help folder
    QString ContextMapFile;
    std::int32_t Mode = 0;   // IPlugin2::GetPluginMode: 0 bound to a site, 1 for any site
    QUuid Configurator;      // null: the tool has none
    QUuid GarbageCollector;  // null: the tool has none
    // The tool's button picture.
    QImage (*Glyph)() = nullptr;
    // The window for the site the parameters describe ("ID=", "URL=" ...);
    // nullptr fails CreatePluginForm. The window frees itself when it closes.
    TPluginForm *(*CreateForm)(IHost *Host, const QStringList &SiteParameters) = nullptr;
};

template<typename Impl>
class PluginObjectBase : public zb::com::ComObject<Impl, IPlugin, IPlugin2>
{
public:
    explicit PluginObjectBase(const PluginInfo &Info) : FInfo(Info) {}

    HRESULT GetDescription(QString *Description) override
    {
        *Description = FInfo.Description;
        return S_OK;
    }
    HRESULT GetHelpInfo(std::int32_t *FirstContext, std::int32_t *LastContext, QString *HelpFile,
                        QString *ContextMapFile) override
    {
        *FirstContext = FInfo.FirstContext;
        *LastContext = FInfo.LastContext;
        *HelpFile = FInfo.HelpFile;
        *ContextMapFile = FInfo.ContextMapFile;
        return S_OK;
    }
    HRESULT CreatePluginForm(zb::platform::HWND *Window) override
    {
        *Window = 0;
        const QStringList params = Host ? Host->GetSiteParameters() : QStringList();
        TPluginForm *form = FInfo.CreateForm ? FInfo.CreateForm(Host.get(), params) : nullptr;
        if (!form)
            return E_FAIL;
        Form = form;
        FSavedOnActivate = form->OnActivate;
        FSavedOnDeactivate = form->OnDeactivate;
        form->OnActivate = [this](QObject *Sender) { formActivate(Sender); };
        form->OnDeactivate = [this](QObject *Sender) { formDeactivate(Sender); };
        form->OnPluginHide = [this](QObject *) { notice(&IHost::OnPluginFormHide); };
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
        Form->OnActivate = FSavedOnActivate;
        Form->OnDeactivate = FSavedOnDeactivate;
        Form->OnPluginHide = nullptr;
        Form->FormTerminate();
        return S_OK;
    }
    HRESULT GetBitmap(QImage *Bitmap) override
    {
        *Bitmap = FInfo.Glyph ? FInfo.Glyph() : QImage();
        return S_OK;
    }
    WordBool GetConfigurator(QUuid *ClassID) override { return classOf(FInfo.Configurator, ClassID); }
    std::int32_t GetPluginMode() override { return FInfo.Mode; }
    WordBool GetGarbageCollector(QUuid *ClassID) override { return classOf(FInfo.GarbageCollector, ClassID); }

protected:
    const PluginInfo &FInfo;
    zb::com::ComPtr<IHost> Host;
    zb::com::ComPtr<IJobManager> JobManager;
    // Not owned: the window frees itself when it closes.
    QPointer<TPluginForm> Form;

private:
    static WordBool classOf(const QUuid &Class, QUuid *ClassID)
    {
        if (Class.isNull())
            return WordFalse;
        *ClassID = Class;
        return WordTrue;
    }
    // The host answers a notice with an error only when its main window has
    // gone; nothing is left for the window to do then, and an exception
    // must not leave a window event handler.
    void notice(HRESULT (IHost::*Notice)(zb::platform::HWND))
    {
        if (Host && Form)
            (void)(Host.get()->*Notice)(Form->Handle());
    }
    void formActivate(QObject *Sender)
    {
        if (FSavedOnActivate)
            FSavedOnActivate(Sender);
        notice(&IHost::OnPluginFormActivate);
    }
    void formDeactivate(QObject *Sender)
    {
        if (FSavedOnDeactivate)
            FSavedOnDeactivate(Sender);
        notice(&IHost::OnPluginFormDeactivate);
    }

    TPluginForm::TNotifyEvent FSavedOnActivate;
    TPluginForm::TNotifyEvent FSavedOnDeactivate;
};

// The plug-in object of a tool that needs nothing beyond its PluginInfo.
template<const PluginInfo &Info>
class PluginObject final : public PluginObjectBase<PluginObject<Info>>
{
public:
    PluginObject() : PluginObjectBase<PluginObject<Info>>(Info) {}
};

// The module's class entry of a plug-in class (Plugin: PluginObject<Info>
// or a class derived from PluginObjectBase).
template<typename Plugin>
zb::com::ClassEntry pluginClassEntry(const QUuid &ClassId, const QString &Name, const QString &ProgId)
{
    return zb::com::classEntry<Plugin>({ClassId, Name, ProgId});
}
template<const PluginInfo &Info>
zb::com::ClassEntry pluginClassEntry(const QString &Name, const QString &ProgId)
{
    return pluginClassEntry<PluginObject<Info>>(Info.ClassId, Name, ProgId);
}

// A module definition of the classes; the plug-in classes among them are
// registered with the host after their COM registration and unregistered
// before it.
inline zb::com::ModuleDefinition pluginModule(QList<zb::com::ClassEntry> Classes, QList<QUuid> PluginClasses)
{
    zb::com::ModuleDefinition def;
    def.classes = std::move(Classes);
    def.afterRegister = [PluginClasses] {
        for (const QUuid &id : PluginClasses)
            RegisterAsPluginClass(id, true);
    };
    def.beforeUnregister = [PluginClasses] {
        for (const QUuid &id : PluginClasses)
            RegisterAsPluginClass(id, false);
    };
    return def;
}

} // namespace zb::common

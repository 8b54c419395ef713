#pragma once
// The contract between the host program and its plug-ins: every interface
// that crosses between the host's main window, the plug-in objects, their
// configurators and garbage collectors, and the jobs run by the host's job
// manager. Host and plug-ins live in one process and share one copy of Qt and
// of zbcommon, so a few operations pass live objects as plain pointers.
//
// Calling conventions of this unit:
// - Operations answer an HRESULT unless they name another result; strings
//   handed out by the callee are owned by the caller (QString values).
// - A "16-bit boolean" result (WordBool) is tested on its low 16 bits only:
//   plug-ins answer WordTrue (-1), and 0x10000 reads as false.
// - IPlugin, IPlugin2, IHost, IHost2, IPluginConfigurator and
//   IGarbageCollector are called on the main thread; IJobManager from any
//   thread; IJob on one pooled worker thread per job, in the order
//   BeforeJobRun, JobRun, AfterJobRun.

#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"
#include "platform/messages/Messages.h"

#include <QtCore/QStringList>
#include <QtCore/QUuid>
#include <QtCore/QVariant>

#include <cstdint>

class QImage;
class QWidget;
class TBaseThread;

// A 16-bit boolean carried in a 32-bit result; see wordBoolValue().
using WordBool = std::int32_t;
inline constexpr WordBool WordTrue = -1;
inline constexpr WordBool WordFalse = 0;
// The host's reading of a 16-bit boolean: any of the low 16 bits set.
constexpr bool wordBoolValue(std::int32_t v) { return (v & 0xFFFF) != 0; }

// The group of a job: the handle of the task window whose jobs they are
// (the host's "&Stop" kills the group of the active task window).
using JobGroupId = std::uintptr_t;

inline constexpr QUuid LIBID_PluginLib = QUuid{0x14C8B8A0, 0x0CAB, 0x11D5, 0x99, 0xA2, 0x00, 0xC0, 0xDF, 0xF6, 0xC7, 0xD5}; // {14C8B8A0-0CAB-11D5-99A2-00C0DFF6C7D5}

struct IHost;
struct IJobManager;
struct IJob;

// Implemented by every plug-in class.
struct IPlugin : IUnknown
{
    static constexpr QUuid IID = QUuid{0x14C8B8A1, 0x0CAB, 0x11D5, 0x99, 0xA2, 0x00, 0xC0, 0xDF, 0xF6, 0xC7, 0xD5}; // {14C8B8A1-0CAB-11D5-99A2-00C0DFF6C7D5}

    // "N. Caption|Hint", e.g. "5. Dezezev|Check links and analyze usability
    // of your site"; see PluginDescription.h for how the host reads it.
    virtual HRESULT GetDescription(QString *Description) = 0;
    // The plug-in's range of help context numbers, its help file (a name in
    // the core path's Help folder) and its context map file.
    virtual HRESULT GetHelpInfo(std::int32_t *FirstContext, std::int32_t *LastContext,
                                QString *HelpFile, QString *ContextMapFile) = 0;
    // Creates the plug-in's window (a TPluginForm) for the site that
    // IHost::GetSiteParameters describes; answers its handle.
    virtual HRESULT CreatePluginForm(zb::platform::HWND *Window) = 0;
    // Always the first call after creation at launch.
    virtual HRESULT SetHost(IHost *Host) = 0;
    // The host drops the plug-in: unhook the window's notices, close it.
    virtual HRESULT TerminatePlugin() = 0;
    // A new picture for the tool's button; the caller owns the copy.
    virtual HRESULT GetBitmap(QImage *Bitmap) = 0;
    // WordTrue when the plug-in has a configurator; ClassID is then its class.
    virtual WordBool GetConfigurator(QUuid *ClassID) = 0;

protected:
    ~IPlugin() = default;
};

// Optional, reached by QueryInterface on the plug-in object (not derived
// from IPlugin). A plug-in without it has mode 0 and no garbage collector.
struct IPlugin2 : IUnknown
{
    static constexpr QUuid IID = QUuid{0xA08F30B1, 0xA207, 0x11D5, 0x9A, 0x6C, 0x00, 0xC0, 0xDF, 0xF6, 0xC7, 0xD5}; // {A08F30B1-A207-11D5-9A6C-00C0DFF6C7D5}

    // 1: not bound to a site (a new instance per launch); any other value
    // counts as 0: one instance per site.
    virtual std::int32_t GetPluginMode() = 0;
    virtual WordBool GetGarbageCollector(QUuid *ClassID) = 0;

protected:
    ~IPlugin2() = default;
};

// Implemented by the host's main window; valid while that window exists.
struct IHost : IUnknown
{
    static constexpr QUuid IID = QUuid{0xBBDBC813, 0x0D4F, 0x11D5, 0x99, 0xA3, 0x00, 0xC0, 0xDF, 0xF6, 0xC7, 0xD5}; // {BBDBC813-0D4F-11D5-99A3-00C0DFF6C7D5}

    // Addresses of the host's QApplication and of its primary QScreen.
    virtual HRESULT GetApplication(std::uintptr_t *Value) = 0;
    virtual HRESULT GetScreen(std::uintptr_t *Value) = 0;
    // Presses the task button of the instance whose window is Handle.
    virtual HRESULT OnPluginFormActivate(zb::platform::HWND Handle) = 0;
    virtual HRESULT OnPluginFormDeactivate(zb::platform::HWND Handle) = 0;
    // Releases that instance's task button and activates the next child.
    virtual HRESULT OnPluginFormHide(zb::platform::HWND Handle) = 0;
    // The site parameter lines of the launch in progress, in this order:
    // "URL=", "DESC=", "ID=", "FID=", "STAT=", "TZBIAS=", "TZDISP=".
    virtual QStringList GetSiteParameters() = 0;
    virtual zb::com::ComPtr<IJobManager> GetJobManager() = 0;

protected:
    ~IHost() = default;
};

// Implemented by the host's main window; reached by QueryInterface on IHost.
struct IHost2 : IUnknown
{
    static constexpr QUuid IID = QUuid{0x78E03BB1, 0xAC4C, 0x11D5, 0x9A, 0x72, 0x00, 0xC0, 0xDF, 0xF6, 0xC7, 0xD5}; // {78E03BB1-AC4C-11D5-9A72-00C0DFF6C7D5}

    // Queues one message-log line (window message 3001 to the main window);
    // answers nonzero when it was queued. Any thread may call it. Status is a
    // MessageStatus (mpFatalError 0 .. mpHint 3); TimeStamp is a date-time
    // (days since 1899-12-30).
    virtual std::int32_t Talk(const QString &PluginName, const QString &SiteID,
                              const QString &Message, std::int32_t Status,
                              double TimeStamp) = 0;

protected:
    ~IHost2() = default;
};

// The host's job manager; callable from any thread (the host serialises).
// An empty JobID means every job of the group; GroupID 0 means every group.
struct IJobManager : IUnknown
{
    static constexpr QUuid IID = QUuid{0x9998E051, 0x2281, 0x11D5, 0x99, 0xCA, 0x00, 0xC0, 0xDF, 0xF6, 0xC7, 0xD5}; // {9998E051-2281-11D5-99CA-00C0DFF6C7D5}

    // Queues Job in the group; answers the new job's identifier, or "" while
    // the group is being killed. The job manager holds Job until it has run
    // or its group is killed. The three params reach the three steps as given.
    virtual QString AddJob(JobGroupId GroupID, IJob *Job, const QVariant &BeforeRunParam,
                           const QVariant &RunParam, const QVariant &AfterRunParam) = 0;
    virtual HRESULT PauseJobs(JobGroupId GroupID, const QString &JobID) = 0;
    virtual HRESULT ResumeJobs(JobGroupId GroupID, const QString &JobID) = 0;
    virtual HRESULT KillJobs(JobGroupId GroupID, const QString &JobID) = 0;
    // Queued and running counts; 0 and 0 for a group without an entry.
    virtual HRESULT GetGroupCounts(JobGroupId GroupID, std::int32_t *JobCount,
                                   std::int32_t *RunningCount) = 0;

protected:
    ~IJobManager() = default;
};

// A plug-in's job. Thread is the worker that runs it; JobRun polls
// Thread->GetStopped() and returns early when set. AfterJobRun runs also
// when JobRun failed or was stopped. Results are not looked at.
struct IJob : IUnknown
{
    static constexpr QUuid IID = QUuid{0x9998E053, 0x2281, 0x11D5, 0x99, 0xCA, 0x00, 0xC0, 0xDF, 0xF6, 0xC7, 0xD5}; // {9998E053-2281-11D5-99CA-00C0DFF6C7D5}

    virtual HRESULT BeforeJobRun(TBaseThread *Thread, const QVariant &Param) = 0;
    virtual HRESULT JobRun(TBaseThread *Thread, const QVariant &Param) = 0;
    virtual HRESULT AfterJobRun(TBaseThread *Thread, const QVariant &Param) = 0;

protected:
    ~IJob() = default;
};

// Dual interfaces below: every operation answers an HRESULT and a failure
// carries an error text (the caller raises it again as an exception).

// A plug-in's garbage collector: removes its local data of a site that the
// data centre reports deleted. Every failure on the way is ignored.
struct IGarbageCollector : IUnknown
{
    static constexpr QUuid IID = QUuid{0x11EFEB39, 0xCA3C, 0x4655, 0xBE, 0x57, 0xDE, 0x4B, 0x3C, 0xA4, 0x04, 0x17}; // {11EFEB39-CA3C-4655-BE57-DE4B3CA40417}

    virtual HRESULT DeleteSiteData(const QString &SiteID) = 0;

protected:
    ~IGarbageCollector() = default;
};

// A tool's settings frame, shown on the tool's page of the host's settings
// dialog.
struct IPluginConfigurator : IUnknown
{
    static constexpr QUuid IID = QUuid{0xFCE63CC0, 0x2D9B, 0x11D5, 0x99, 0xDE, 0x00, 0xC0, 0xDF, 0xF6, 0xC7, 0xD5}; // {FCE63CC0-2D9B-11D5-99DE-00C0DFF6C7D5}

    // Creates the settings frame as a child of Owner; answers it in Frame.
    virtual HRESULT FrameFactory(QWidget *Owner, QWidget **Frame) = 0;
    virtual HRESULT Save() = 0;
    // An empty name loads the current profile.
    virtual HRESULT Load(const QString &ProfileName) = 0;
    virtual HRESULT Get_ProfileName(QString *Value) = 0;
    virtual HRESULT Get_ProfileDescription(QString *Value) = 0;
    // Makes the configurator fire ProfileChange.
    virtual HRESULT ProfileChangeNotify(const QString &AName, const QString &ADescription) = 0;

protected:
    ~IPluginConfigurator() = default;
};

// Events of a configurator (dispid 1).
struct IPluginConfiguratorEvents : IUnknown
{
    static constexpr QUuid IID = QUuid{0xFCE63CC2, 0x2D9B, 0x11D5, 0x99, 0xDE, 0x00, 0xC0, 0xDF, 0xF6, 0xC7, 0xD5}; // {FCE63CC2-2D9B-11D5-99DE-00C0DFF6C7D5}

    virtual HRESULT ProfileChange(QString &AName, QString &ADescription) = 0;

protected:
    ~IPluginConfiguratorEvents() = default;
};

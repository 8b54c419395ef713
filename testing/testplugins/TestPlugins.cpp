/*
 * Provides six scripted plug-ins, a configurator and a garbage collector through which tests can
 * watch and steer a plug-in host. One template, TTestPlugin, is instantiated per Kind constant; it
 * creates a TTestForm through the base class, and the form may put jobs on the host's job manager.
 * Plug-ins, forms, jobs and the collector append lines to one shared event log, which a test reads
 * through an exported function. A second exported function sets the controls that make windows
 * refuse to close, saves fail or jobs end. These globals belong to the module, so they carry over
 * from one test to the next until they are set again.
 */
#include "testing/testplugins/TestPlugins.h"

#include "platform/com/ComModule.h"
#include "platform/messages/Messages.h"
#include "shared/zbcommon/BaseThread.h"
#include "shared/zbcommon/Cat.h"
#include "shared/zbcommon/PluginLib_TLB.h"
#include "shared/zbcommon/forms/PlugForm.h"
#include "shared/zbcommon/forms/PluginObject.h"

#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtWidgets/QApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// Guards g_events, which is written by jobs as well as by windows and plug-ins. It is not
// recursive: do not call logEvent() while holding it.
QMutex g_lock;
QStringList g_events;
// The atomic controls are set by zbTestPlugins_Control() and read without a lock at the moment
// each one matters.
std::atomic<int> g_refuseClose{0};
std::atomic<int> g_failSetHost{0};
std::atomic<int> g_queueJobs{0};
std::atomic<int> g_saveOnClose{0};
std::atomic<int> g_failSaves{0};
// Guards g_releaseJobs and goes with g_jobCv. A job logs while it holds this lock, so the order is
// g_jobLock before g_lock; code holding g_lock must not take g_jobLock.
std::mutex g_jobLock;
std::condition_variable g_jobCv;
// Stays true until the control is set to 0 again; jobs that start in the meantime end without
// waiting.
bool g_releaseJobs = false;

void logEvent(const QString &line)
{
    QMutexLocker lock(&g_lock);
    g_events << line;
}

// What sets one test plug-in apart from the others. The faults and abilities are plain data here,
// and the template reads them at run time.
struct Kind
{
    const char *name;
    const char *description;
    // False makes QueryInterface deny IPlugin2, although the shared base class is the same for
    // every kind.
    bool plugin2;
    // Passed on in the plug-in info; 1 also makes the window ignore the site parameters and keep
    // an empty site.
    int mode;
    bool failForm;
    bool configurator;
    bool collector;
};

// These constants serve as template arguments by reference, so each one yields its own plug-in
// class, and code can tell a kind by comparing addresses.
const Kind kAlpha{"Alpha", "1. Alpha|Site-bound test tool", true, 0, false, false, true};
const Kind kBeta{"Beta", "2. Beta|Test tool without IPlugin2", false, 0, false, true, false};
const Kind kGamma{"Gamma", "3. Gamma|Test tool for any site", true, 1, false, false, false};
const Kind kDelta{"Delta", "4. Delta|Test tool whose window fails", true, 0, true, false, false};
const Kind kEpsilon{"Epsilon", "5. Epsilon|Test tool with jobs", true, 0, false, false, false};
const Kind kZeta{"Zeta", "6. Zeta|Test tool that can fail to start", true, 0, false, false, false};

// Takes the first line that starts with "ID=", case-sensitively: "ID=site1" gives "site1". Without
// such a line the site is empty.
QString siteOf(const QStringList &params)
{
    for (const QString &line : params)
        if (line.startsWith(QLatin1String("ID=")))
            return line.mid(3);
    return {};
}

// A job that runs until its worker is told to stop or the jobs are released.
class TStoppableJob : public zb::com::ComObject<TStoppableJob, IJob>
{
public:
    explicit TStoppableJob(QString name) : m_name(std::move(name)) {}
    HRESULT BeforeJobRun(TBaseThread *, const QVariant &) override { return S_OK; }
    HRESULT JobRun(TBaseThread *thread, const QVariant &) override
    {
        logEvent(QStringLiteral("JobRun ") + m_name);
        std::unique_lock g(g_jobLock);
        // The release wakes g_jobCv, but a stop request to the thread does not, so the wait ends
        // every 5 ms to look at GetStopped() again.
        while (!g_releaseJobs && !thread->GetStopped())
            g_jobCv.wait_for(g, std::chrono::milliseconds(5));
        // A stop wins over a release: if both have happened, the job is logged as stopped.
        logEvent((thread->GetStopped() ? QStringLiteral("JobStopped ") : QStringLiteral("JobDone ")) + m_name);
        return S_OK;
    }
    HRESULT AfterJobRun(TBaseThread *, const QVariant &) override { return S_OK; }

private:
    QString m_name;
};

class TTestForm;

// A window's save before it closes: runs on the host's job manager until the
// jobs are released (or stopped), then tells its window whether it saved.
class TSaveJob : public zb::com::ComObject<TSaveJob, IJob>
{
public:
    explicit TSaveJob(QPointer<TTestForm> form) : m_form(std::move(form)) {}
    HRESULT BeforeJobRun(TBaseThread *, const QVariant &) override { return S_OK; }
    HRESULT JobRun(TBaseThread *thread, const QVariant &) override
    {
        std::unique_lock g(g_jobLock);
        while (!g_releaseJobs && !thread->GetStopped())
            g_jobCv.wait_for(g, std::chrono::milliseconds(5));
        // failSaves is read when the wait is over, not when the job was queued, so a test can
        // still decide the outcome while the save is pending. A stopped save counts as failed.
        m_saved = !thread->GetStopped() && g_failSaves.load() == 0;
        return S_OK;
    }
    HRESULT AfterJobRun(TBaseThread *, const QVariant &) override;

private:
    // Becomes null when the window is destroyed before the save ends. It is followed only in the
    // main thread, in the call that AfterJobRun posts.
    QPointer<TTestForm> m_form;
    bool m_saved = false;
};

// The tools' window: the plug-in form base, which asks before it closes,
// tells the host with the close notice and frees itself; the form's owner
// refuses while the control "refuseClose" is set. A window made while
// "saveOnClose" is set saves first, as a tool with unsaved results does: its
// close query starts the save on the host's job manager and answers that the
// window closes later; the saved window closes itself, one whose save failed
// stays. Its activation and hide reach the host through the plug-in object.
class TTestForm : public TPluginForm
{
    Q_OBJECT
public:
    // saveOnClose is sampled here into m_saves; changing the control later affects new windows
    // only.
    TTestForm(const Kind &kind, const QString &site, zb::com::ComPtr<IHost> host)
        : m_kind(kind), m_site(site), m_host(std::move(host)), m_saves(g_saveOnClose.load() != 0)
    {
        setObjectName(QLatin1String(kind.name) + QStringLiteral("Form"));
        setWindowTitle(QStringLiteral("%1 %2").arg(QLatin1String(kind.name), site));
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(windowTitle(), this));
        resize(320, 200);
        // The answer depends on how far the save has come. An unsaved window refuses and starts
        // its save, a second query during the save refuses without queuing another job, and a
        // saved window falls through to the refuseClose check like one that never saves.
        OnCloseQuery = [this](QObject *, bool &canClose) {
            if (m_saves && !m_saved) {
                canClose = false;
                if (!m_saving && m_host) {
                    m_saving = true;
                    auto job = zb::com::makeObject<TSaveJob>(QPointer<TTestForm>(this));
                    // The window's handle serves as the job group, as it does in queueJobs().
                    m_host->GetJobManager()->AddJob(Handle(), job.get(), QVariant(), QVariant(), QVariant());
                }
                if (m_saving)
                    closeLater();
                logEvent(QStringLiteral("CloseQuery %1 later").arg(QLatin1String(m_kind.name)));
                return;
            }
            canClose = g_refuseClose.load() == 0;
            logEvent(QStringLiteral("CloseQuery %1 %2").arg(QLatin1String(m_kind.name), canClose ? "yes" : "no"));
        };
    }
    // The save's end, in the main thread.
    void saveEnded(bool saved)
    {
        m_saving = false;
        logEvent(QStringLiteral("Save %1 %2").arg(QLatin1String(m_kind.name), saved ? "done" : "failed"));
        if (!saved) {
            // The announced later close is withdrawn. As m_saving is already false and m_saved
            // still is, the next close query starts a fresh save.
            dropCloseLater();
            return;
        }
        // Must be set before close(): the close query runs again, and with m_saved still false it
        // would start another save. refuseClose can still keep the saved window open.
        m_saved = true;
        close();
    }
    ~TTestForm() override { logEvent(QStringLiteral("Destroy ") + QLatin1String(m_kind.name)); }

    // Called on termination; from then on the window holds no reference to the host and
    // queueJobs() does nothing.
    void dropHost() { m_host.reset(); }
    const QString &site() const { return m_site; }
    // Adds count jobs named after the kind and a number, so a count of 2 gives "Epsilon#0" and
    // "Epsilon#1" in the log.
    void queueJobs(int count)
    {
        if (!m_host)
            return;
        auto jobs = m_host->GetJobManager();
        const JobGroupId group = Handle();
        for (int i = 0; i < count; ++i) {
            auto job = zb::com::makeObject<TStoppableJob>(QStringLiteral("%1#%2").arg(QLatin1String(m_kind.name)).arg(i));
            jobs->AddJob(group, job.get(), QVariant(), QVariant(), QVariant());
        }
    }

private:
    const Kind &m_kind;
    QString m_site;
    zb::com::ComPtr<IHost> m_host;
    const bool m_saves;
    bool m_saving = false;
    bool m_saved = false;
};

HRESULT TSaveJob::AfterJobRun(TBaseThread *, const QVariant &)
{
    // Posted to the application object rather than to the window, which may be gone by now. The
    // lambda copies the pointer and the result, so it does not need the job to live on, and it
    // tests the pointer in the main thread, where widgets are destroyed.
    QMetaObject::invokeMethod(
        qApp,
        [form = m_form, saved = m_saved] {
            if (form)
                form->saveEnded(saved);
        },
        Qt::QueuedConnection);
    return S_OK;
}

// Draws the first letter of the kind's name in black on magenta, for example "A" for Alpha.
QImage glyphFor(const Kind &kind)
{
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(QColor(0xFF00FF));
    QPainter p(&img);
    p.setPen(Qt::black);
    p.drawText(img.rect(), Qt::AlignCenter, QString(QLatin1Char(kind.name[0])));
    return img;
}

// The suite's plug-in object with the kind's description and window; the
// overrides log the host's calls and play the kinds' faults.
template<const Kind &K>
class TTestPlugin : public zb::common::PluginObjectBase<TTestPlugin<K>>
{
    using Base = zb::common::PluginObjectBase<TTestPlugin<K>>;

public:
    TTestPlugin() : Base(info()) { logEvent(QStringLiteral("Create ") + QLatin1String(K.name)); }
    ~TTestPlugin() override { logEvent(QStringLiteral("Release ") + QLatin1String(K.name)); }

    HRESULT QueryInterface(const QUuid &iid, void **out) override
    {
        // Beta answers here before the base class can offer IPlugin2; *out is cleared because COM
        // requires a null pointer on failure.
        if (!K.plugin2 && iid == IPlugin2::IID) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        return Base::QueryInterface(iid, out);
    }
    HRESULT CreatePluginForm(zb::platform::HWND *Window) override
    {
        *Window = 0;
        // Delta fails before the base class is asked, so no form is created and the window handle
        // stays 0.
        if (K.failForm) {
            logEvent(QStringLiteral("CreatePluginForm %1 failed").arg(QLatin1String(K.name)));
            return E_FAIL;
        }
        // The base call creates the form through createForm() and keeps it in Form, so the site
        // can be read only afterwards. The copy in m_site lets TerminatePlugin log the site even
        // when the window is gone.
        const HRESULT hr = Base::CreatePluginForm(Window);
        auto *form = qobject_cast<TTestForm *>(this->Form.data());
        m_site = form ? form->site() : QString();
        logEvent(QStringLiteral("CreatePluginForm %1 %2").arg(QLatin1String(K.name), m_site));
        // Jobs are queued only now because their group is the handle of the finished window.
        if (form && &K == &kEpsilon && g_queueJobs > 0)
            form->queueJobs(g_queueJobs);
        return hr;
    }
    HRESULT SetHost(IHost *Host) override
    {
        // Each refusal uses up one count: with failSetHost at 2, two calls fail and the third
        // reaches the base class. The error info gives the caller a text besides E_FAIL.
        if (&K == &kZeta && g_failSetHost.load() > 0) {
            --g_failSetHost;
            logEvent(QStringLiteral("SetHost Zeta failed"));
            return zb::com::setErrorInfo(E_FAIL, QStringLiteral("Zeta"), QStringLiteral("Zeta refuses its host"));
        }
        return Base::SetHost(Host);
    }
    HRESULT TerminatePlugin() override
    {
        // trimmed() removes the trailing space when there is no site, giving "Terminate Gamma".
        logEvent(QStringLiteral("Terminate %1 %2").arg(QLatin1String(K.name), m_site).trimmed());
        // The form gives up its host reference before the base class terminates, while Form can
        // still be looked up. The plug-in's own reference goes last, after the base call that may
        // need it.
        if (auto *form = qobject_cast<TTestForm *>(this->Form.data()))
            form->dropHost();
        Base::TerminatePlugin();
        this->Host.reset();
        return S_OK;
    }

private:
    static TPluginForm *createForm(IHost *Host, const QStringList &SiteParameters)
    {
        return new TTestForm(K, K.mode == 1 ? QString() : siteOf(SiteParameters), zb::com::ComPtr<IHost>(Host));
    }
    static QImage glyph() { return glyphFor(K); }
    static const zb::common::PluginInfo &info()
    {
        // A static inside a class template exists once per instantiation, so each kind has its own
        // info, built when its first plug-in object is constructed. The two function pointers at
        // the end lead back to this kind's glyph and form.
        static const zb::common::PluginInfo i{QUuid(),
                                              QString::fromUtf8(K.description),
                                              1000,
                                              1999,
                                              QStringLiteral("test.chm"),
                                              QStringLiteral("CSHelp.txt"),
                                              K.mode,
                                              K.configurator ? CLASS_TestConfigurator : QUuid(),
                                              K.collector ? CLASS_TestCollector : QUuid(),
                                              &glyph,
                                              &createForm};
        return i;
    }

    QString m_site;
};

class TTestCollector : public zb::com::ComObject<TTestCollector, IGarbageCollector>
{
public:
    // Deletes nothing; the log line is the proof that the host asked for it, and for which site.
    HRESULT DeleteSiteData(const QString &SiteID) override
    {
        logEvent(QStringLiteral("DeleteSiteData ") + SiteID);
        return S_OK;
    }
};

class TTestConfigurator : public zb::com::ComObject<TTestConfigurator, IPluginConfigurator>
{
public:
    // The label becomes a Qt child of Owner, which then deletes it.
    HRESULT FrameFactory(QWidget *Owner, QWidget **Frame) override
    {
        *Frame = new QLabel(QStringLiteral("Beta settings"), Owner);
        return S_OK;
    }
    HRESULT Save() override { return S_OK; }
    HRESULT Load(const QString &) override { return S_OK; }
    HRESULT Get_ProfileName(QString *Value) override
    {
        *Value = QStringLiteral("default");
        return S_OK;
    }
    HRESULT Get_ProfileDescription(QString *Value) override
    {
        *Value = QStringLiteral("<default>");
        return S_OK;
    }
    HRESULT ProfileChangeNotify(const QString &, const QString &) override { return S_OK; }
};

zb::com::ModuleDefinition definition()
{
    using zb::common::pluginClassEntry;
    // The first list holds every COM class, the second only those that are plug-ins, in their
    // order. The configurator and the collector are missing from the second because plug-ins refer
    // to them by class id.
    return zb::common::pluginModule(
        {
            pluginClassEntry<TTestPlugin<kAlpha>>(CLASS_TestAlpha, QStringLiteral("Test tool Alpha"), QStringLiteral("TestPlugins.Alpha")),
            pluginClassEntry<TTestPlugin<kBeta>>(CLASS_TestBeta, QStringLiteral("Test tool Beta"), QStringLiteral("TestPlugins.Beta")),
            pluginClassEntry<TTestPlugin<kGamma>>(CLASS_TestGamma, QStringLiteral("Test tool Gamma"), QStringLiteral("TestPlugins.Gamma")),
            pluginClassEntry<TTestPlugin<kDelta>>(CLASS_TestDelta, QStringLiteral("Test tool Delta"), QStringLiteral("TestPlugins.Delta")),
            pluginClassEntry<TTestPlugin<kEpsilon>>(CLASS_TestEpsilon, QStringLiteral("Test tool Epsilon"), QStringLiteral("TestPlugins.Epsilon")),
            pluginClassEntry<TTestPlugin<kZeta>>(CLASS_TestZeta, QStringLiteral("Test tool Zeta"), QStringLiteral("TestPlugins.Zeta")),
            zb::com::classEntry<TTestConfigurator>({CLASS_TestConfigurator, QStringLiteral("Test configurator"), QStringLiteral("TestPlugins.Configurator")}),
            zb::com::classEntry<TTestCollector>({CLASS_TestCollector, QStringLiteral("Test garbage collector"), QStringLiteral("TestPlugins.Collector")}),
        },
        {CLASS_TestAlpha, CLASS_TestBeta, CLASS_TestGamma, CLASS_TestDelta, CLASS_TestEpsilon, CLASS_TestZeta});
}

} // namespace

ZB_COM_MODULE(definition)

// The log goes out through a pointer: a C-linkage function returns no C++ type.
extern "C" ZB_COM_EXPORT void zbTestPlugins_Events(QStringList *out)
{
    // out must not be null. It receives a copy taken under the lock, so later events do not change
    // it.
    QMutexLocker lock(&g_lock);
    *out = g_events;
}

extern "C" ZB_COM_EXPORT void zbTestPlugins_Control(const char *name, int value)
{
    // An unknown name is ignored without an error, so a misspelt control shows only in a test that
    // sees no effect.
    const QByteArray key(name);
    if (key == "clear") {
        // Empties the log only; the controls keep their values.
        QMutexLocker lock(&g_lock);
        g_events.clear();
    } else if (key == "refuseClose") {
        g_refuseClose = value;
    } else if (key == "failSetHost") {
        g_failSetHost = value;
    } else if (key == "queueJobs") {
        g_queueJobs = value;
    } else if (key == "saveOnClose") {
        g_saveOnClose = value;
    } else if (key == "failSaves") {
        g_failSaves = value;
    } else if (key == "releaseJobs") {
        std::lock_guard g(g_jobLock);
        // Changed under the lock the jobs wait with, then every waiting job is woken, stoppable
        // jobs and saves alike. A value of 0 makes jobs that start later wait again.
        g_releaseJobs = value != 0;
        g_jobCv.notify_all();
    }
}

#include "TestPlugins.moc"

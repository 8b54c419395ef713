/*
 * Carries a site through opening, switching, saving and closing in the audit window, driven by the
 * projects tree's callbacks and by window messages caught in eventFilter. The tree first asks
 * changingProject, then reports to changeProject, and both ways of opening end in loadProject,
 * which queues a session reader or goes straight to sessionLoaded. A save is a job that carries
 * the message to repeat afterwards, and whenIdle delays that repeat until the jobs are gone.
 * ScanState 3 marks a site that is being left, and m_loadPending keeps that mark from being reset
 * while the load message is still on its way.
 */
#include "tools/audit/ui/AuditProjects.h"

#include "tools/audit/ui/AuditLists.h"
#include "tools/audit/ui/Dezezev.h"
#include "tools/audit/ui/SiteSessionJobs.h"
#include "tools/audit/ui/frmAuditReports.h"
#include "tools/audit/ui/frmAudit.h"

#include "tools/audit/engine/SessionFiles.h"

#include "platform/text/StringList.h"
#include "platform/com/ComServer.h"
#include "platform/ui/Dialogs.h"
#include "shared/zbcommon/mdiapp_TLB_cmp.h"
#include "shared/zbcommon/forms/FormFrame.h"
#include "shared/zbcommon/forms/OleControl.h"

#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QToolBar>

#include <utility>

using zb::audit::SiteAction;

namespace {

// How often the window looks whether the jobs it waits for have ended.
constexpr int kIdlePollMs = 250;

// One arg call fills all three places in a single pass, so a "%2" or "%20" inside an address or
// description stays as it is; chained calls could take it for a place marker. ID 7 with
// description Shop begins "ID=7", then "DESC=Shop" on the next line, the form that loadProject's
// callers split again at the line ends.
QString projectText(const QString &SiteID, const QString &Desc, const QString &Url)
{
    return QStringLiteral("ID=%1\r\nDESC=%2\r\nURL=%3").arg(SiteID, Desc, Url);
}

} // namespace

TAuditProjects::TAuditProjects(TAuditForm &Form) : QObject(&Form), m_form(Form)
{
    setObjectName(QStringLiteral("AuditProjects"));
    // The filter sees the window's messages before the window does, so the four session messages
    // are dealt with in eventFilter.
    m_form.installEventFilter(this);
    auto *bar = m_form.findChild<QToolBar *>(QStringLiteral("AuditProjectsToolbar"));
    m_tree = new TMyrtaneX(bar);
    m_tree->setObjectName(QStringLiteral("MyrtaneX"));
    m_tree->setFixedWidth(200);
    if (bar) {
        bar->addWidget(m_tree);
        // Beside it SplitterProjects, which keeps it wider than 62 pixels.
        zb::common::AddControlSplitter(m_tree, QStringLiteral("SplitterProjects"), 63);
    }
    // Allow is a reference into the tree's call: what changingProject writes there decides whether
    // the tree goes on with the change.
    m_tree->OnChangingProject = [this](QObject *, const QString &Id, bool &Allow) { changingProject(Id, Allow); };
    m_tree->OnChangeProject = [this](QObject *, const QString &Id, const QString &Desc, const QString &Url) {
        changeProject(Id, Desc, Url);
    };
    m_tree->OnRefresh = [this](QObject *, TUpdateFlag Flag) { refresh(int(Flag)); };
}

TAuditProjects::~TAuditProjects() = default;

// Two routes lead to a site. Choosing the ID in the tree comes back through changeProject, which
// loads at once because the window has no site yet; if that gave no site, the parameters
// themselves are loaded.
void TAuditProjects::Start(const QStringList &SiteParameters)
{
    const QString id = zb::platform::valueOf(SiteParameters, QStringLiteral("ID"));
    try {
        m_tree->CreateControl();
        m_tree->SetDropDownWidth(300);
        m_tree->SetDropDownHeight(100);
        m_tree->LoadData(CLASS_Dezezev);
        // Set before the site is chosen: if that choice throws, the tree still counts as loaded
        // and refresh goes on reloading it.
        m_treeReady = true;
        // The tree reports the site through OnChangeProject, which opens it.
        m_tree->SetCurrentSiteID(id);
    } catch (const std::exception &) {
        // No projects tree in this process (or the site is taken): the
        // window still opens on the host's site.
    }
    // Covers an exception above as well as a tree that reported no site; without the test a site
    // opened by the tree would be loaded twice.
    if (!m_form.Site())
        loadProject(SiteParameters);
}

void TAuditProjects::SetEnabled(bool Enabled)
{
    m_tree->setEnabled(Enabled);
}

// The answer is worked out in order: no site allows the change, running jobs refuse it, and only
// then is a modified site asked about. Answering No falls through to the allowed case with the
// changes unsaved.
void TAuditProjects::changingProject(const QString &NewSiteID, bool &AllowChange)
{
    TSite *site = m_form.Site();
    if (!site) {
        AllowChange = true;
        return;
    }
    // Tested before the question, so nobody is asked to save for a switch that is refused anyway.
    if (m_form.CountJobs() > 0) {
        AllowChange = false;
        return;
    }
    if (site->Modified && m_form.SiteOk()) {
        switch (askSaveChanges()) {
        case QMessageBox::Cancel:
            AllowChange = false;
            return;
        case QMessageBox::Yes:
            // The switch is repeated once the session is saved (1027).
            AllowChange = false;
            queueWriter(WM_AUDIT_SWITCH_AFTER_SAVE, NewSiteID);
            return;
        default:
            break;
        }
    }
    AllowChange = true;
    site->ScanState = 3;
    // The tree may still keep the old site (another window took the new one
    // meanwhile): then the window goes on with it.
    QTimer::singleShot(0, this, [this, site] {
        // Runs from the event loop, after the tree has finished its change. The pointers are
        // compared first because the old site may be gone by then and must not be read; with a
        // load pending the mark stays for loadProject to settle.
        if (m_form.Site() == site && site->ScanState == 3 && !m_loadPending)
            site->ScanState = 0;
    });
}

// With a site open the load is posted instead of called, so the tree's callback returns before the
// site under it is replaced.
void TAuditProjects::changeProject(const QString &SiteID, const QString &Desc, const QString &Url)
{
    if (!m_form.Site()) {
        // Opening: the site is loaded at once, so the window has it when the
        // host shows it.
        loadProject(projectText(SiteID, Desc, Url).split(QStringLiteral("\r\n")));
        return;
    }
    auto record = std::make_unique<TMessageRecord>();
    record->Msg = WM_AUDIT_LOAD_PROJECT;
    record->Text = projectText(SiteID, Desc, Url);
    // Holds the result of the post: if nothing was posted, the timer set in changingProject is
    // free to put ScanState back to 0.
    m_loadPending = PostMessageRecord(m_form.Handle(), std::move(record));
}

void TAuditProjects::refresh(int UpdateFlag)
{
    try {
        if (m_treeReady)
            m_tree->LoadData(CLASS_Dezezev);
        if (UpdateFlag == 0 || UpdateFlag == 2) {
            const QString id = zb::platform::valueOf(m_form.SiteParameters(), QStringLiteral("ID"));
            zb::com::ComPtr<IProjects> projects;
            QStringList lines;
            // Both calls must succeed before the parameters are replaced; otherwise the window
            // keeps the ones it has.
            if (zb::com::CoCreateInstance(CLASS_Projects, projects) == S_OK
                && projects->GetProjectInfo(id, &lines) == S_OK)
                m_form.SetSiteParameters(lines);
        }
    } catch (const std::exception &) {
        // The tree keeps what it showed; the caption its text.
    }
}

// Ends in one of three ways: nothing more when the site or its session tables are unusable, a
// queued reader when a session file exists, or sessionLoaded directly when there is none.
void TAuditProjects::loadProject(const QStringList &Params)
{
    // Cleared before the load, so the flag speaks only of a message still to come.
    m_loadPending = false;
    m_form.LoadProject(Params);
    TSite *site = m_form.Site();
    if (!site)
        return;
    if (!m_form.SiteOk() || !site->JobManager || !datas())
        return;
    // Without any session file (nor files of older versions to report) the
    // reader would find nothing: the window is ready at once.
    const QString folder = site->SessionFolderPath();
    const QString id = site->SiteID();
    // For ID 7 the last three probes are "7-site", "7-orphaned" and "7-formdata". The folder is
    // joined without a separator, so its path has to end with one.
    const QStringList probes{zb::audit::SessionFileNames(folder, QLatin1Char('.') + id).Links,
                             zb::audit::SessionFileNames(folder, QStringLiteral(".$$$")).Links,
                             folder + id + QStringLiteral("-site"), folder + id + QStringLiteral("-orphaned"),
                             folder + id + QStringLiteral("-formdata")};
    // One existing file is enough to need the reader; sessionLoaded then runs later, on message
    // 1029.
    for (const QString &file : probes) {
        if (QFileInfo::exists(file)) {
            queueReader();
            return;
        }
    }
    sessionLoaded();
}

// Relies on loadProject having checked the site, its job manager and the session tables; it tests
// none of them itself.
void TAuditProjects::queueReader()
{
    TSite *site = m_form.Site();
    auto reader = zb::com::makeObject<TSiteReader>(site, datas(), &m_form);
    site->JobManager->AddJob(m_form.LoadGroup(), reader.get(), QVariant(), QVariant(), QVariant());
}

// True means queued, not saved. The message and Dropped travel with the writer, so after a false
// return neither will follow, and a caller should set its waiting state only on true.
bool TAuditProjects::queueWriter(std::uint32_t Msg, const QString &Text, std::function<void()> Dropped)
{
    TSite *site = m_form.Site();
    if (!site || !site->JobManager || !datas())
        return false;
    auto record = std::make_unique<TMessageRecord>();
    record->Msg = Msg;
    record->Text = Text;
    auto writer = zb::com::makeObject<TSiteWriter>(site, datas(), &m_form, std::move(record), std::move(Dropped));
    site->JobManager->AddJob(m_form.SaveGroup(), writer.get(), QVariant(), QVariant(), QVariant());
    return true;
}

void TAuditProjects::DropCloseAfterSave()
{
    // Reads and clears the flag in one step, so a repeated call, or one with no close waiting,
    // never reaches dropCloseLater.
    if (!std::exchange(m_closeAfterSave, false))
        return;
    m_form.dropCloseLater();
}

TDatas *TAuditProjects::datas() const
{
    return m_form.Reports() ? m_form.Reports()->Datas() : nullptr;
}

// Reached directly from loadProject or later by message, hence the new test for a site. The
// filters are applied before the list page and the results are shown, so these start from current
// marks.
void TAuditProjects::sessionLoaded()
{
    TSite *site = m_form.Site();
    if (!site)
        return;
    m_form.RefreshCounters();
    m_form.ShowOrphanCount(0);
    // The records' filter marks follow the filters the site's layout set.
    m_form.Lists()->ApplyFilters();
    m_form.ExecuteAction(SiteAction::SetListPage);
    m_form.ShowResults();
    m_form.CheckReportsCurrent(site->ScanDate, site->ElapsedSeconds);
    TConfig *config = site->Config();
    m_form.UpdateScanButton(config && config->ScanInterrupted != 0);
}

// Answering No lets the window close with its changes unsaved.
bool TAuditProjects::CloseQuery()
{
    TSite *site = m_form.Site();
    if (!site || !site->Modified || !m_form.SiteOk())
        return true;
    switch (askSaveChanges()) {
    case QMessageBox::Cancel:
        return false;
    case QMessageBox::Yes: {
        // Closed by message 1026 once the session is saved: a close that
        // comes later (the host's Exit waits for it), until the save fails.
        QPointer<TAuditProjects> self(this);
        // The writer may outlive this object, so the callback holds a guarded pointer and does
        // nothing once the object is gone.
        if (queueWriter(WM_AUDIT_CLOSE_AFTER_SAVE, QString(), [self] {
                if (self)
                    self->DropCloseAfterSave();
            })) {
            m_closeAfterSave = true;
            m_form.closeLater();
        }
        // Stays open in both cases: with a writer queued the close is repeated later, without one
        // it is simply refused.
        return false;
    }
    default:
        return true;
    }
}

int TAuditProjects::askSaveChanges()
{
    QMessageBox box(QMessageBox::Question, m_form.windowTitle(),
                    m_form.windowTitle() + QStringLiteral("\r\n\r\n") + QStringLiteral("Save changes?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::Help, &m_form);
    box.setObjectName(QStringLiteral("SaveChangesBox"));
    box.setTextFormat(Qt::PlainText); // the title holds the site's name and address
    box.setProperty("HelpContext", 5908);
    box.setDefaultButton(QMessageBox::Yes);
    // Help shows the topic; the question stays until it is answered.
    zb::platform::KeepOpenForHelp(box.button(QMessageBox::Help), &box, 5908);
    const int answer = box.exec();
    // Whatever is not a clear Yes or No, such as Escape, counts as Cancel, so dismissing the box
    // never discards changes.
    return answer == QMessageBox::Yes || answer == QMessageBox::No ? answer : int(QMessageBox::Cancel);
}

// Polls instead of blocking. With no jobs, or no site to count them for, Then runs inside this
// call; otherwise the count is taken again every 250 ms, so jobs that end after 600 ms are noticed
// at about 750. The timer is bound to this object, and its destruction drops the wait.
void TAuditProjects::whenIdle(bool SaveGroupOnly, std::function<void()> Then)
{
    TSite *site = m_form.Site();
    int jobs = 0;
    if (site && site->JobManager) {
        if (SaveGroupOnly) {
            std::int32_t queued = 0, running = 0;
            if (site->JobManager->GetGroupCounts(m_form.SaveGroup(), &queued, &running) == S_OK)
                jobs = queued;
        } else {
            jobs = m_form.CountJobs();
        }
    }
    if (jobs == 0) {
        Then();
        return;
    }
    QTimer::singleShot(kIdlePollMs, this, [this, SaveGroupOnly, Then = std::move(Then)]() mutable {
        whenIdle(SaveGroupOnly, std::move(Then));
    });
}

bool TAuditProjects::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched != &m_form || Event->type() != zb::platform::MessageEvent::eventType())
        return QObject::eventFilter(Watched, Event);
    auto *message = static_cast<zb::platform::MessageEvent *>(Event);
    switch (message->message) {
    case WM_AUDIT_CLOSE_AFTER_SAVE:
        // The record's text is not needed, but taking it over is what frees it.
        TakeMessageRecord(message->wParam);
        whenIdle(false, [this] {
            // Saved: the close asks its questions afresh.
            m_closeAfterSave = false;
            m_form.close();
        });
        break;
    case WM_AUDIT_SWITCH_AFTER_SAVE: {
        const QString newSite = TakeMessageRecord(message->wParam)->Text;
        if (TSite *site = m_form.Site())
            site->ScanState = 3;
        // Waits for the save group only, while the close above waits for all jobs. The site is
        // marked during the wait because it is about to be left.
        whenIdle(true, [this, newSite] {
            TSite *site = m_form.Site();
            try {
                m_tree->SetCurrentSiteID(newSite);
            } catch (const std::exception &) {
            }
            // Same site and no load on its way means that the tree did not switch, so the mark is
            // taken back and the window goes on with the old site.
            if (site && m_form.Site() == site && !m_loadPending)
                site->ScanState = 0;
        });
        break;
    }
    case WM_AUDIT_LOAD_PROJECT: {
        const std::unique_ptr<TMessageRecord> record = TakeMessageRecord(message->wParam);
        loadProject(record->Text.split(QStringLiteral("\r\n")));
        break;
    }
    case WM_AUDIT_SESSION_LOADED:
        sessionLoaded();
        break;
    default:
        return QObject::eventFilter(Watched, Event);
    }
    // Reached by the four session messages only; the window itself does not get them.
    message->handled = true;
    return true;
}

#include "tools/audit/engine/Site.h"
#include "platform/text/DateTime.h"

#include "tools/audit/engine/Orphans.h"
#include "tools/audit/engine/ReadOptions.h"
#include "tools/audit/engine/ScanJobs.h"

#include "platform/core/CorePath.h"
#include "platform/text/StringList.h"
#include "shared/http/uCookManager.h"
#include "shared/zbcommon/BaseThread.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <unordered_set>

using zb::audit::ScanEvent;
using zb::audit::SiteAction;

namespace zb::audit {

void SiteWindow::ReadVistrelProfile(const QString &, THostConfiguration &Config)
{
    Config = DefaultHostConfiguration();
}

int SiteWindow::ChooseSessionSet(int Flags)
{
    return TReadOptChoice(Flags).Result(true);
}

TAuditGenReg DefaultGeneralOptions()
{
    TAuditGenReg r = AuditGenRegDefaults();
    r.Profile_Name = QStringLiteral("default");
    return r;
}

THostConfiguration DefaultHostConfiguration()
{
    THostConfiguration c;
    c.MaxConnections = 50;
    c.Proxy_Mode = 1;
    c.Timeout = 60;
    c.RetriesCount = 3;
    return c;
}

} // namespace zb::audit

namespace {

const QString kSitePluginName = QStringLiteral("Dezezev");
const QString kSiteWaitedAnchors = QStringLiteral("WAITEDANCHORS");

QVariant entityParam(TEntity *Entity)
{
    return QVariant::fromValue<qulonglong>(reinterpret_cast<quintptr>(Entity));
}

// The start URL from the site parameter "URL": split, an empty path made
// "/", the port a number (the scheme's own when none is written), composed
// again. Raises EUrlHandle.
QString composeStartUrl(const QString &Text)
{
    QString proto, user, pass, host, port, path;
    ParseURL(Text.trimmed(), proto, user, pass, host, port, path);
    MyUrlComponents parts;
    parts.Scheme = proto;
    parts.SchemeKind = SchemeKindOf(proto);
    parts.UserName = user;
    parts.Password = pass;
    parts.HostName = host;
    if (path.isEmpty())
        path = QStringLiteral("/");
    bool numeric = false;
    const int number = port.toInt(&numeric);
    parts.Port = numeric ? number : (parts.SchemeKind == SchemeKindHttps ? 443 : 80);
    parts.UrlPath = path;
    if (host.isEmpty())
        throw EUrlHandle(QStringLiteral("Can't create URL"));
    return CreateUrl(parts);
}

} // namespace

std::uint32_t TSite::DosNow()
{
    return zb::platform::packedFileDateTime(QDateTime::currentDateTime());
}

TSite::TSite(zb::audit::SiteWindow *Window, bool &Ok, IHost *HostInterface) : Form(Window)
{
    Ok = true;
    CookieManager = std::make_unique<TCookManager>(1);
    ScanState = 0;
    Entities = std::make_unique<TEntities>(this);
    Links = std::make_unique<TLinks>(this, Entities.get());
    Entities->SetLinks(Links.get());
    SetHost(HostInterface);
    const QStringList params = Form->SiteParameters();
    Description = zb::platform::valueOf(params, QStringLiteral("DESC"));
    FSiteID = zb::platform::valueOf(params, QStringLiteral("ID"));
    try {
        FStartUrl = composeStartUrl(zb::platform::valueOf(params, QStringLiteral("URL")));
    } catch (const EUrlHandle &) {
        Talk(QStringLiteral("Incorrect initial URL. Ensure the URL begins with 'http://'. The URL can have "
                            "improper syntax."),
             zb::audit::mpFatalError);
        Ok = false;
    }
    const QString folder = SessionFolderPath();
    const QString suffix = QLatin1Char('.') + FSiteID;
    LinksFile = folder + QStringLiteral("links") + suffix;
    ReferencesFile = folder + QStringLiteral("references") + suffix;
    PagesFile = folder + QStringLiteral("pages") + suffix;
    OrphanedFile = folder + QStringLiteral("orphaned") + suffix;
    FormDataFile = folder + QStringLiteral("formdata") + suffix;
    QDir().mkpath(QFileInfo(LinksFile).absolutePath());
    SessionFolder = zb::platform::corePath() + QStringLiteral("/Dezezev/") + FSiteID;
    QDir().mkpath(SessionFolder + QStringLiteral("/History"));
    QDir().mkpath(SessionFolder + QStringLiteral("/Reports"));
    ScanGroup = Form->ScanGroup();
    SaveGroup = Form->SaveGroup();
    LoadGroup = Form->LoadGroup();
    if (IJob *job = Form->CheckJob())
        CheckJob = zb::com::ComPtr<IJob>(job);
    else
        CheckJob = zb::com::ComPtr<IJob>(zb::com::makeObject<TUrlCheckJob>(this).get());
    AnchorJob = zb::com::ComPtr<IJob>(zb::com::makeObject<TAnchorJob>(this).get());
    ElementSources = zb::audit::ElementSourceList();
    HostCache = std::make_unique<TDomainsIPList>();
}

TSite::~TSite()
{
    FConfig.reset();
    CookieManager.reset();
    {
        std::lock_guard guard(FClientLock);
        FClients.clear();
    }
    // Links point into the records: they go first.
    Links.reset();
    Entities.reset();
    FOrphanFiles.reset();
    HostCache.reset();
}

void TSite::SetHost(IHost *HostInterface)
{
    Host = zb::com::ComPtr<IHost>(HostInterface);
}

QString TSite::SessionFolderPath() const
{
    return zb::platform::corePath() + QStringLiteral("/Dezezev/") + FSiteID + QLatin1Char('/');
}

void TSite::SetConfig(std::unique_ptr<TConfig> Config)
{
    FConfig = std::move(Config);
}

void TSite::Talk(const QString &Message, int Status)
{
    if (!Host)
        return;
    IHost2 *host2 = nullptr;
    if (Host->QueryInterface(IHost2::IID, reinterpret_cast<void **>(&host2)) != S_OK || !host2)
        return;
    host2->Talk(kSitePluginName, FSiteID, Message, Status, zb::platform::now());
    host2->Release();
}

bool TSite::IsElementSource(const QString &Source) const
{
    return SiteModelHost::IsElementSource(Source);
}

QString TSite::RegProjects() const
{
    return Form->RegProjects();
}

void TSite::ReadVistrelProfile(const QString &ProfileName, THostConfiguration &Config)
{
    Form->ReadVistrelProfile(ProfileName, Config);
}

zb::audit::AuditConfigurator *TSite::Configurator()
{
    return Form->Configurator();
}

QList<zb::audit::StoredForm> TSite::StoredForms()
{
    std::lock_guard guard(FFormsLock);
    return FForms;
}

void TSite::AppendStoredForm(const zb::audit::StoredForm &StoredForm)
{
    std::lock_guard guard(FFormsLock);
    FForms.append(StoredForm);
}

// The depth of a record is the smallest depth of the pages that link to it,
// plus one; a page linking to itself keeps its depth. Kept as each link is
// registered (one comparison) instead of walking every parent again, which
// would be quadratic on pages that every page links to.
void TSite::RegisterLink(TLink *Link, TEntity *Target, TEntity *Parent)
{
    Link->SetParent(Parent);
    Link->SetTarget(Target);
    std::int32_t viaParent = 0;
    if (Parent) {
        // The page's depth is read under its lock: other checks register
        // their links to it meanwhile.
        TWriteLock lock(Parent->Lock());
        Parent->AddChild(Link);
        viaParent = Parent->Deep + 1;
    }
    TWriteLock lock(Target->Lock());
    const bool firstParent = !Target->ParentLinked();
    Target->AddReferrer(Link, Parent);
    if (!Parent || Parent == Target)
        return;
    if (firstParent || viaParent < Target->Deep)
        Target->Deep = viaParent;
}

// ---------------------------------------------------------------- progress

void TSite::PostProgress(ScanEvent::Kind Kind, TEntity *Entity)
{
    FProgress.Post({Kind, Entity});
}

void TSite::PostProgress(ScanEvent::Kind Kind, const QList<TEntity *> &List)
{
    FProgress.PostAll(List, [Kind](TEntity *E) { return ScanEvent{Kind, E}; });
}

std::vector<ScanEvent> TSite::TakeProgress()
{
    return FProgress.Take();
}

// ---------------------------------------------------------------- clients

namespace {
// The kept item the calling thread gave back last, else the last one given
// back: memory is then freed and grown by the thread whose heap it came from.
template <typename Item>
Item takeOwn(std::vector<std::pair<std::thread::id, Item>> &Kept)
{
    const std::thread::id self = std::this_thread::get_id();
    auto it = Kept.end() - 1;
    for (auto k = Kept.rbegin(); k != Kept.rend(); ++k)
        if (k->first == self) {
            it = std::prev(k.base());
            break;
        }
    Item item = std::move(it->second);
    Kept.erase(it);
    return item;
}
}  // namespace

std::unique_ptr<TTimedHttpCli> TSite::AcquireClient()
{
    {
        std::lock_guard guard(FClientLock);
        if (!FClients.empty())
            return takeOwn(FClients);
    }
    return std::make_unique<TTimedHttpCli>();
}

void TSite::ReleaseClient(std::unique_ptr<TTimedHttpCli> Client)
{
    if (!Client)
        return;
    // Nothing of the job stays attached to a kept client; the site's host
    // cache and cookies outlive its clients and stay.
    Client->ForgetJob(TTimedHttpCli::TKeep::Stores);
    std::lock_guard guard(FClientLock);
    FClients.emplace_back(std::this_thread::get_id(), std::move(Client));
}

QByteArray TSite::TakeBodyBuffer()
{
    std::lock_guard guard(FClientLock);
    if (FBodies.empty())
        return QByteArray();
    return takeOwn(FBodies);
}

void TSite::GiveBodyBuffer(QByteArray &&Body)
{
    // Shared, it is not only this page's; without room (a request that
    // failed before its body) it is not worth a place, and would otherwise
    // add up, a check giving back two where it took one; emptied, it keeps
    // its room.
    if (!Body.isDetached() || Body.capacity() == 0 || Body.capacity() > kKeptBodyBytes)
        return;
    Body.resize(0);
    QByteArray given = std::move(Body);
    std::lock_guard guard(FClientLock);
    qsizetype kept = given.capacity();
    for (const auto &b : FBodies)
        kept += b.second.capacity();
    if (kept <= kKeptBodiesBytes)
        FBodies.emplace_back(std::this_thread::get_id(), std::move(given));
}

void TSite::DropBodyBuffers()
{
    decltype(FBodies) dropped;
    std::lock_guard guard(FClientLock);
    dropped.swap(FBodies);
}

// ---------------------------------------------------------------- scans

void TSite::NoteLimit(LimitKind Kind, const QString &Message)
{
    if ((FLimitNotes.fetch_or(int(Kind)) & int(Kind)) == 0)
        Talk(Message, zb::audit::mpWarning);
}

TEntity *TSite::ResetForScan(const QString &Url)
{
    ScanState = 1;
    FLimitNotes = 0;
    forgetFailedLookups();
    resetAnchorQueue();
    // The window lets go of its rows, the selection and the progress not yet
    // shown before the records they point to are freed.
    Form->ExecuteAction(SiteAction::ClearInterface);
    SelectedEntity = nullptr;
    TakeProgress();
    Links->Clear();
    Entities->Clear();
    if (FOrphanFiles) {
        if (FConfig && FConfig->CheckOrphaned != 0)
            FOrphanFiles->Clear();
        else
            FOrphanFiles.reset();
    }
    Form->ExecuteAction(SiteAction::SetListScan);
    if (FConfig)
        FConfig->ApplyToSite();
    PageCount = 0;
    CheckedCount = 0;
    ErrorCount = 0;
    bool isNew = false;
    TLink *start = Links->AddLink(isNew, Url, Url, QString());
    TEntity *entity = start->Target();
    start->SetParent(nullptr);
    entity->AddReferrer(start, nullptr);
    Entities->RootID = entity->MemberID();
    Modified = true;
    Form->AddEntityItem(entity);
    return entity;
}

QString TSite::NoPageReadText()
{
    if (PageCount.load() > 0)
        return QString();
    TEntity *start = Entities ? Entities->FindByUrl(FStartUrl) : nullptr;
    QString state;
    if (start) {
        // The scan has ended: no check writes the record any more.
        state = start->GetStateText().trimmed();
        // A page that answered but is not one: its type says why.
        if ((start->GetFlags() & esOk) && !start->ContentType().isEmpty())
            state += QStringLiteral(", ") + start->ContentType();
    }
    if (state.isEmpty())
        state = QStringLiteral("Not checked");
    return QStringLiteral("No page was read. Start address %1: %2").arg(FStartUrl, state);
}

bool TSite::FillFormsQuestionDue()
{
    TAuditGenReg general;
    if (FConfig)
        FConfig->GetGeneralOptions(general);
    if (!general.frmPrompt || !Entities)
        return false;
    // Internal, good, not redirected, with forms.
    const std::unique_ptr<QList<TURLwrapper *>> pages = Entities->SelectMatching({{313, 307, 363, 317}});
    if (!pages || pages->isEmpty())
        return false;
    const QList<zb::audit::StoredForm> saved = StoredForms();
    if (saved.isEmpty())
        return true;
    // Every saved submission is held against every listed page: any pair
    // that differs means the saved data do not answer for these pages.
    for (const zb::audit::StoredForm &form : saved)
        for (TURLwrapper *page : *pages)
            if (!static_cast<TEntity *>(page)->SameUrl(form.ParentURL, form.ParentBody))
                return true;
    return !general.frmUseExist;
}

void TSite::StartScan()
{
    ScanDate = DosNow();
    forgetFailedLookups();
    ElapsedSeconds = 0;
    TEntity *entity = ResetForScan(FStartUrl);
    Form->ResetFilters();
    if (FConfig) {
        TAuditGenReg general;
        FConfig->GetGeneralOptions(general);
        if (general.frmClear) {
            std::lock_guard guard(FFormsLock);
            FForms.clear();
        }
    }
    entity->TryMarkQueued();
    AddCheckJob(entity);
}

void TSite::PrepareRescan()
{
    ScanState = 1;
    FLimitNotes = 0;
    forgetFailedLookups();
    resetAnchorQueue();
    Modified = true;
    Form->ExecuteAction(SiteAction::ClearInterface);
    Form->ExecuteAction(SiteAction::ChangeInterface);
    if (FConfig)
        FConfig->ApplyToSite();
}

// Host names that failed to resolve are answered as failed for the rest of
// a scan; a new scan or rescan looks them up again.
void TSite::forgetFailedLookups()
{
    if (HostCache)
        HostCache->Lookups().ForgetFailures();
}

void TSite::queueList(const QList<TEntity *> &List, bool &Queued, bool ResetFilters)
{
    Form->ShowEntityList(List);
    if (ResetFilters)
        Form->ResetFilters();
    int count = 0;
    QueueUrls(List, nullptr, count);
    Queued = count > 0;
    if (Queued)
        ScanDate = DosNow();
}

QList<TEntity *> TSite::collect(const std::function<bool(TEntity *)> &Take)
{
    QList<TEntity *> list;
    TReadLock lock(Entities->Lock());
    for (int i = 0; i < Entities->Count(); ++i) {
        TEntity *e = Entities->GetItem(i);
        if (Take(e))
            list.append(e);
        if ((i & 1023) == 0)
            Form->ProcessMessages();
    }
    return list;
}

bool TSite::ContinueScan()
{
    Form->ExecuteAction(SiteAction::SetListScan);
    PrepareRescan();
    Form->ResetFilters();
    const QList<TEntity *> list =
        collect([](TEntity *e) { return e->SchemeBehavior().IsNotChecked() && e->TryMarkQueued(); });
    bool queued = false;
    queueList(list, queued);
    return queued;
}

bool TSite::RescanBad()
{
    Form->ExecuteAction(SiteAction::SetListScan);
    PrepareRescan();
    Form->ResetFilters();
    const QList<TEntity *> list = collect([this](TEntity *e) {
        if (!e->SchemeBehavior().IsError())
            return false;
        if (ErrorCount > 0)
            --ErrorCount;
        if (e->SchemeBehavior().IsChecked() && CheckedCount > 0)
            --CheckedCount;
        return true;
    });
    bool queued = false;
    queueList(list, queued);
    return queued;
}

bool TSite::RescanSelected()
{
    PrepareRescan();
    const QList<TEntity *> list = collect([this](TEntity *e) {
        if (e->ScanMark)
            UncountEntity(e);
        return e->ScanMark;
    });
    bool queued = false;
    queueList(list, queued, true);
    return queued;
}

bool TSite::RescanUrl(const QList<TEntity *> &ListItems)
{
    PrepareRescan();
    QList<TEntity *> list;
    for (TEntity *e : ListItems) {
        if (!e)
            continue;
        list.append(e);
        UncountEntity(e);
        Form->ProcessMessages();
    }
    bool queued = false;
    queueList(list, queued, true);
    return queued;
}

void TSite::UncountEntity(TEntity *Entity)
{
    const auto lower = [](std::atomic<std::int32_t> &counter) {
        std::int32_t v = counter.load();
        while (v > 0 && !counter.compare_exchange_weak(v, v - 1)) {}
    };
    if (Entity->IsWebPage())
        lower(PageCount);
    if (Entity->SchemeBehavior().IsError())
        lower(ErrorCount);
    if (Entity->SchemeBehavior().IsChecked())
        lower(CheckedCount);
}

int TSite::QueueUrls(const QList<TEntity *> &List, TBaseThread *Thread, int &Count, const QList<TEntity *> *Pages)
{
    Count = 0;
    // The pages of the anchors, found under one hold of the records' lock:
    // a lock per anchor would make a long page's anchors wait, one by one,
    // behind every check that registers links meanwhile. A list without
    // anchors (most pages' new URLs) takes no lock at all: writers are
    // preferred, so even a short read hold waits behind every check that
    // registers links.
    std::vector<TEntity *> pages(size_t(List.size()), nullptr);
    std::vector<bool> anchors(size_t(List.size()), false);
    bool unknownPage = false;
    for (qsizetype i = 0; i < List.size(); ++i) {
        anchors[size_t(i)] = HasAnchor(List.at(i)->GetUrl());
        if (anchors[size_t(i)] && Pages && i < Pages->size())
            pages[size_t(i)] = Pages->at(i);
        unknownPage = unknownPage || (anchors[size_t(i)] && !pages[size_t(i)]);
    }
    if (unknownPage && Snapshot.ScanAnch) {
        TReadLock records(Entities->Lock());
        for (qsizetype i = 0; i < List.size(); ++i)
            if (anchors[size_t(i)] && !pages[size_t(i)])
                pages[size_t(i)] = Entities->FindPageOf(List.at(i));
    }
    // A page's anchors come together: they wait for it, or go to the anchor
    // queue, as one.
    std::vector<TEntity *> anchorChecks;
    TEntity *page = nullptr;
    std::vector<TEntity *> pageAnchors;
    const auto flushPage = [&] {
        bool waits = false;
        if (page && !pageAnchors.empty()) {
            TWriteLock lock(page->Lock());
            if (page->GetFlags() & (esNotChecked | esChecking)) {
                WaitForPage(page, pageAnchors);
                waits = true;
            }
        }
        if (!waits) {
            Count += int(pageAnchors.size());
            anchorChecks.insert(anchorChecks.end(), pageAnchors.begin(), pageAnchors.end());
        }
        pageAnchors.clear();
    };
    for (qsizetype i = 0; i < List.size(); ++i) {
        TEntity *e = List.at(i);
        if (Thread && Thread->GetStopped()) {
            flushPage();
            AddAnchorJobs(anchorChecks);
            return -1;
        }
        if (anchors[size_t(i)]) {
            if (!Snapshot.ScanAnch)
                continue;
            if (pages[size_t(i)] != page)
                flushPage();
            page = pages[size_t(i)];
            pageAnchors.push_back(e);
            continue;
        }
        ++Count;
        AddCheckJob(e);
    }
    flushPage();
    AddAnchorJobs(anchorChecks);
    return 0;
}

void TSite::AddCheckJob(TEntity *Entity)
{
    if (JobManager)
        JobManager->AddJob(ScanGroup, CheckJob.get(), QVariant(), entityParam(Entity), QVariant());
}

void TSite::AddAnchorJobs(const std::vector<TEntity *> &Entities)
{
    if (!JobManager || Entities.empty())
        return;
    {
        std::lock_guard guard(FAnchorLock);
        FAnchors.insert(FAnchors.end(), Entities.begin(), Entities.end());
        if (FAnchorJobQueued)
            return;
        FAnchorJobQueued = true;
    }
    // Refused while the group is being killed: the queue waits for the next
    // scan, which drops it.
    if (JobManager->AddJob(ScanGroup, AnchorJob.get(), QVariant(), QVariant(), QVariant()).isEmpty()) {
        std::lock_guard guard(FAnchorLock);
        FAnchorJobQueued = false;
    }
}

std::vector<TEntity *> TSite::TakeAnchors(TBaseThread *Thread)
{
    std::vector<TEntity *> batch;
    std::lock_guard guard(FAnchorLock);
    if (FAnchors.empty() || (Thread && Thread->GetStopped()))
        FAnchorJobQueued = false;
    else
        batch.swap(FAnchors);
    return batch;
}

void TSite::resetAnchorQueue()
{
    {
        std::lock_guard guard(FAnchorLock);
        FAnchors.clear();
        FAnchorJobQueued = false;
    }
    std::lock_guard guard(FWaitingLock);
    FWaiting.clear();
}

void TSite::WaitForPage(TEntity *Page, const std::vector<TEntity *> &Anchors)
{
    std::lock_guard guard(FWaitingLock);
    std::vector<TEntity *> &waiting = FWaiting[Page];
    waiting.insert(waiting.end(), Anchors.begin(), Anchors.end());
}

std::vector<TEntity *> TSite::TakeWaitingAnchors(TEntity *Page)
{
    std::vector<TEntity *> anchors;
    {
        std::lock_guard guard(FWaitingLock);
        const auto found = FWaiting.find(Page);
        if (found == FWaiting.end())
            return anchors;
        anchors = std::move(found->second);
        FWaiting.erase(found);
    }
    // An anchor queued again (a Continue scan) waits once.
    std::unordered_set<const TEntity *> seen;
    seen.reserve(anchors.size());
    anchors.erase(std::remove_if(anchors.begin(), anchors.end(),
                                 [&seen](const TEntity *e) { return !seen.insert(e).second; }),
                  anchors.end());
    return anchors;
}

void TSite::FinishScan()
{
    ScanState = 0;
    std::unordered_map<const TEntity *, std::vector<TEntity *>> left;
    {
        std::lock_guard guard(FWaitingLock);
        left.swap(FWaiting);
    }
    for (auto &[page, anchors] : left) {
        TEntity *p = const_cast<TEntity *>(page);
        TWriteLock lock(p->Lock());
        QStringList urls;
        urls.reserve(qsizetype(anchors.size()));
        for (TEntity *anchor : anchors)
            urls.append(anchor->GetUrl());
        p->PropertyLists().appendOnce(kSiteWaitedAnchors, urls);
    }
}

TOrphanFiles &TSite::MakeOrphanFiles()
{
    if (!FOrphanFiles)
        FOrphanFiles = std::make_unique<TOrphanFiles>(this, Entities.get());
    return *FOrphanFiles;
}

void TSite::ShowOrphanCount(int Count)
{
    Form->ShowOrphanCount(Count);
}

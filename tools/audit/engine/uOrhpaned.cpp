#include "tools/audit/engine/uOrhpaned.h"

#include "tools/audit/engine/FtpCommon.h"
#include "tools/audit/engine/Orphans.h"
#include "tools/audit/engine/Site.h"
#include "tools/audit/engine/uOrhpanedLocal.h"

#include "filemanager/ftp/FtpClient.h"
#include "shared/zbcommon/BaseThread.h"

#include <QtCore/QBuffer>

namespace {

const QString kDir = QStringLiteral("<DIR>");

QString withSlash(const QString &S)
{
    return S.endsWith(QLatin1Char('/')) ? S : S + QLatin1Char('/');
}

template <class T>
T *pointerOf(const QVariant &Param)
{
    if (!Param.isValid() || Param.isNull())
        return nullptr;
    return reinterpret_cast<T *>(static_cast<quintptr>(Param.toULongLong()));
}

QVariant integerOf(const void *Pointer)
{
    return QVariant::fromValue(static_cast<qulonglong>(reinterpret_cast<quintptr>(Pointer)));
}

bool isDotEntry(const QString &Name)
{
    return Name == QLatin1String(".") || Name == QLatin1String("..");
}

} // namespace

bool StartOrphanedFilesSearch(TSite &Site)
{
    TConfig *config = Site.Config();
    if (!config || !Site.JobManager || !Site.Form)
        return false;
    zb::com::ComPtr<IJob> job;
    switch (config->CheckOrphaned) {
    case 1: job = zb::com::ComPtr<IJob>(zb::com::makeObject<TOrphanedFilesJob>().get()); break;
    case 2: job = zb::com::ComPtr<IJob>(zb::com::makeObject<TOrphanedLocalFilesJob>().get()); break;
    default: return false;
    }
    config->ApplyOrphanOptions();
    Site.OrphanJob = job;
    // A killed group queues nothing: the job id comes back empty.
    return !Site.JobManager
                ->AddJob(Site.ScanGroup, job.get(), integerOf(Site.Form), integerOf(&Site), QVariant())
                .isEmpty();
}

namespace zb::audit::orphans {

void SearchState::inMainThread(const std::function<void()> &Call)
{
    if (Form)
        Form->RunInMainThread(Thread, Call);
}

void SearchState::before(TBaseThread *Thread_, const QVariant &Window, const QString &Text)
{
    Thread = Thread_;
    Form = pointerOf<SiteWindow>(Window);
    inMainThread([this, Text] { Form->ShowSearchProgress(Text); });
}

TSite *SearchState::begin(const QVariant &SiteParam)
{
    Site = pointerOf<TSite>(SiteParam);
    if (!Site)
        return nullptr;
    if (TOrphanFiles *orphans = Site->OrphanFiles())
        orphans->Clear();
    else
        Site->MakeOrphanFiles();
    return Site;
}

void SearchState::offer(const QString &Url, const QString &SizeText)
{
    if (Site->MakeOrphanFiles().CheckFile(Url, SizeText))
        return;
    const int count = ++Count;
    inMainThread([this, count] { Site->ShowOrphanCount(count); });
}

void SearchState::after()
{
    const int count = Count;
    inMainThread([this, count] {
        if (Site)
            Site->ShowOrphanCount(count);
        Form->CloseSearchProgress();
    });
}

bool SearchState::stopped() const
{
    return zb::common::JobStopped(Thread);
}

QString normalizeFtpPath(const QString &Path)
{
    QStringList kept;
    for (const QString &part : Path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept << part;
    }
    return QLatin1Char('/') + kept.join(QLatin1Char('/'));
}

} // namespace zb::audit::orphans

TOrphanedFilesJob::TOrphanedFilesJob() = default;
TOrphanedFilesJob::~TOrphanedFilesJob() = default;

void TOrphanedFilesJob::Search(TSite &Site)
{
    TConfig *config = Site.Config();
    if (!config)
        return;
    THostConfiguration host;
    config->GetHostConfiguration(host);
    Client = std::make_unique<zb::ftp::FtpClient>();
    Client->setTimeout(host.Timeout);
    Client->setHostName(config->ftpServer);
    Client->setUserName(config->ftpUser);
    Client->setPassword(config->ftpPassw);
    Client->setPassive(config->ftpPassive);
    Client->setPort(config->ftpPort.trimmed().isEmpty() ? QStringLiteral("21") : config->ftpPort);
    Client->setHostDirName(config->ftpStartDir);
    bool ok = Client->open() && Client->user() && Client->pass();
    // An empty start folder is the one the server logs on to.
    if (ok && !config->ftpStartDir.trimmed().isEmpty())
        ok = Client->cwd();
    if (!ok) {
        Site.Talk(QStringLiteral("Can't connect to FTP-server to search orphaned files"), zb::audit::mpError);
        return;
    }
    if (!Client->pwd())
        return;
    const QString current = Client->dirResult();
    FRootDir = withSlash(current.trimmed());
    FRootUrl = withSlash(config->ftpStartFrom.trimmed());
    config->FtpRootDir = FRootDir;
    config->FtpRootUrl = FRootUrl;
    Client->setHostDirName(current);
    ListFtpFolder(current, 0);
}

void TOrphanedFilesJob::Finish()
{
    if (Client && Client->isConnected() && EnsureReady())
        Client->quit();
    Client.reset();
}

// The client's requests block on this worker, so it is always ready here;
// a control connection lost meanwhile is opened again.
bool TOrphanedFilesJob::EnsureReady()
{
    if (Client->isConnected())
        return true;
    const QString folder = Client->hostDirName();
    const bool ok = Client->open() && Client->user() && Client->pass() && Client->pwd();
    Client->setHostDirName(folder);
    return ok;
}

bool TOrphanedFilesJob::ListFtpFolder(const QString &Path_, int Depth)
{
    QString path = Path_;
    while (path.contains(QLatin1String("//")))
        path.replace(QLatin1String("//"), QLatin1String("/"));
    FVisited.insert(zb::audit::orphans::normalizeFtpPath(path));
    if (Client->hostDirName() != path) {
        Client->setHostDirName(path);
        if (!EnsureReady() || !Client->cwd())
            return false;
    }
    if (!EnsureReady())
        return false;
    Client->setHostFileName(QString());
    Client->setLocalStream(std::make_unique<QBuffer>());
    const bool listed = Client->dir();
    const std::unique_ptr<QIODevice> listing = Client->takeLocalStream();
    if (!listed || !listing)
        return false;

    quint8 format = 0;
    DetectListingFormat(path, format);
    QStringList names;
    for (const QByteArray &line : static_cast<QBuffer *>(listing.get())->data().split('\n'))
        names << QString::fromUtf8(line.endsWith('\r') ? line.chopped(1) : line);
    QStringList sizes, types, attributes, links, times, dates;
    ParseFtpListing(names, sizes, types, format, attributes, links, times, dates);

    const QString base = withSlash(path);
    for (int i = 0; i < names.size(); ++i) {
        if (FState.stopped())
            break;
        const QString &name = names.at(i);
        if (types.at(i) == kDir || !links.at(i).isEmpty()) {
            if (isDotEntry(name) || Depth >= kMaxOrphanDepth)
                continue;
            // A link names its target relative to this folder unless it
            // begins with "/"; one that leads to a folder listed already
            // (a parent, a sibling reached twice) is not entered again.
            QString folder = base + name;
            if (types.at(i) != kDir) {
                const QString &target = links.at(i);
                folder = zb::audit::orphans::normalizeFtpPath(
                    target.startsWith(QLatin1Char('/')) ? target : base + target);
            }
            if (FVisited.contains(zb::audit::orphans::normalizeFtpPath(folder)))
                continue;
            ListFtpFolder(folder, Depth + 1);
            continue;
        }
        QString url = base + name;
        const qsizetype at = url.indexOf(FRootDir, 0, Qt::CaseInsensitive);
        if (at >= 0)
            url.replace(at, FRootDir.size(), FRootUrl);
        FState.offer(url, sizes.at(i));
    }
    return true;
}

/*
 * Queues the orphan search a site asks for and walks the site's FTP folders, offering each file
 * found under the URL it would have. Window and site travel to the job as integers and are turned
 * back into pointers by SearchState, whose before, begin and after frame the walk. Search logs on
 * and settles the root folder and root URL, then ListFtpFolder handles one folder at a time, depth
 * first over a single control connection. The set of visited folders and the site's limits are
 * shared by the whole walk and keep it finite.
 */
#include "tools/audit/engine/uOrhpaned.h"

#include "tools/audit/engine/FtpCommon.h"
#include "tools/audit/engine/FtpListingStream.h"
#include "tools/audit/engine/Orphans.h"
#include "tools/audit/engine/Site.h"
#include "tools/audit/engine/uOrhpanedLocal.h"

#include "filemanager/ftp/FtpClient.h"
#include "shared/zbcommon/BaseThread.h"


namespace {

const QString kDir = QStringLiteral("<DIR>");

// The closing slash keeps a root of "/www/" from matching "/www2/a". An empty string becomes "/".
QString withSlash(const QString &S)
{
    return S.endsWith(QLatin1Char('/')) ? S : S + QLatin1Char('/');
}

// The number carries no type and no ownership: T must be the type whose address was packed, and
// the object must outlive the job.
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

// Entering these would list the same folder again or climb to its parent.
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
    // The options and OrphanJob are set before the job is queued, since it may start on its worker
    // at once. The last parameter is empty because AfterJobRun works from what FState has kept.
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
    // Without a window nothing is run, so the calls passed in may use Form unchecked.
    if (Form)
        Form->RunInMainThread(Thread, Call);
}

void SearchState::before(TBaseThread *Thread_, const QVariant &Window, const QString &Text)
{
    Thread = Thread_;
    Form = pointerOf<SiteWindow>(Window);
    inMainThread([this, Text] { Form->ShowSearchProgress(Text); });
}

// A null result makes JobRun skip the walk. Without a configuration Limits keeps its defaults.
// Count is not reset, as it starts at 0 with each job object.
TSite *SearchState::begin(const QVariant &SiteParam)
{
    Site = pointerOf<TSite>(SiteParam);
    if (!Site)
        return nullptr;
    if (const TConfig *config = Site->Config())
        Limits = config->Limits;
    if (TOrphanFiles *orphans = Site->OrphanFiles())
        orphans->Clear();
    else
        Site->MakeOrphanFiles();
    return Site;
}

void SearchState::offer(const QString &Url, const QString &SizeText)
{
    // Tested before the file is checked: with a limit of 1000 the 1000th orphan is still recorded,
    // because Count is 999 then, while the next file is not looked at, orphan or not.
    if (Count >= Limits.MaxUrls) {
        Site->NoteLimit(TSite::LimitKind::OrphanFiles,
                        QStringLiteral("The search for orphaned files reached its limit of %1 files: further "
                                       "orphaned files were not recorded.")
                            .arg(Limits.MaxUrls));
        return;
    }
    // True means the file is no orphan, so it is not counted.
    if (Site->MakeOrphanFiles().CheckFile(Url, SizeText))
        return;
    const int count = ++Count;
    inMainThread([this, count] { Site->ShowOrphanCount(count); });
}

// With a limit of 500, 499 folders entered leave room for one more and 500 do not.
bool SearchState::roomForFolder(qsizetype Entered)
{
    if (Entered < Limits.MaxOrphanFolders)
        return true;
    Site->NoteLimit(TSite::LimitKind::OrphanFolders,
                    QStringLiteral("The search for orphaned files reached its limit of %1 folders: further "
                                   "folders were not searched.")
                        .arg(Limits.MaxOrphanFolders));
    return false;
}

void SearchState::after()
{
    const int count = Count;
    inMainThread([this, count] {
        // Site is still null when begin was given none; the progress window has to close even
        // then.
        if (Site)
            Site->ShowOrphanCount(count);
        Form->CloseSearchProgress();
    });
}

bool SearchState::stopped() const
{
    return zb::common::JobStopped(Thread);
}

// Works on the text alone, without asking the server. An empty path gives "/", and a relative
// "pub/x" gives "/pub/x". Case is kept, so "/A" and "/a" count as two folders.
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

// Defined here because the header only declares FtpClient, and the unique_ptr needs the full type
// to delete it.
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
    // Each step needs the one before it, and the first failure skips the rest.
    bool ok = Client->open() && Client->user() && Client->pass();
    // An empty start folder is the one the server logs on to.
    if (ok && !config->ftpStartDir.trimmed().isEmpty())
        ok = Client->cwd();
    if (!ok) {
        Site.Talk(QStringLiteral("Can't connect to FTP-server to search orphaned files"), zb::audit::mpError);
        return;
    }
    // The server's own name for the folder is used, as the configured one may be empty or
    // relative, while listed paths must begin with FRootDir to be turned into URLs.
    if (!Client->pwd())
        return;
    const QString current = Client->dirResult();
    FRootDir = withSlash(current.trimmed());
    FRootUrl = withSlash(config->ftpStartFrom.trimmed());
    config->FtpRootDir = FRootDir;
    config->FtpRootUrl = FRootUrl;
    // Makes the start folder the current one, so that ListFtpFolder does not change into it again.
    Client->setHostDirName(current);
    ListFtpFolder(current, 0);
}

void TOrphanedFilesJob::Finish()
{
    // The connection is tested first so that a lost one is not opened again merely to send QUIT.
    // Client is null when Search ended before creating it.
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
    // The name is put back whatever the outcome of the login, so that the cwd() that follows in
    // ListFtpFolder still aims at the folder it has set.
    const QString folder = Client->hostDirName();
    const bool ok = Client->open() && Client->user() && Client->pass() && Client->pwd();
    Client->setHostDirName(folder);
    return ok;
}

// False means that the folder could not be entered or listed. Callers ignore it, so one closed
// folder does not end the walk.
bool TOrphanedFilesJob::ListFtpFolder(const QString &Path_, int Depth)
{
    QString path = Path_;
    // One pass can leave doubles behind: "/a////b" becomes "/a//b" and only then "/a/b".
    while (path.contains(QLatin1String("//")))
        path.replace(QLatin1String("//"), QLatin1String("/"));
    // Entered before the folder is opened, so that a link back to it is recognised and a folder
    // that fails is not tried twice.
    FVisited.insert(zb::audit::orphans::normalizeFtpPath(path));
    if (Client->hostDirName() != path) {
        Client->setHostDirName(path);
        if (!EnsureReady() || !Client->cwd())
            return false;
    }
    if (!EnsureReady())
        return false;
    Client->setHostFileName(QString());

    // Files are offered as the listing comes; subfolders are entered after
    // it, when the control connection is free again.
    const QString base = withSlash(path);
    QStringList folders;
    QSet<QString> chosen;
    // Refers to locals of this call, so the stream holding it is freed before the subfolders are
    // entered.
    const auto take = [&](const TFtpListingBatch &b) {
        for (int i = 0; i < b.Names.size(); ++i) {
            if (FState.stopped())
                return;
            const QString &name = b.Names.at(i);
            // Anything with a link target is tried as a folder and not offered as a file. If the
            // server refuses to enter it, only that branch ends.
            if (b.Types.at(i) == kDir || !b.LinkTargets.at(i).isEmpty()) {
                if (isDotEntry(name) || Depth >= kMaxOrphanDepth)
                    continue;
                // A link names its target relative to this folder unless it
                // begins with "/"; one that leads to a folder listed already
                // (a parent, a sibling reached twice) is not entered again.
                QString folder = base + name;
                if (b.Types.at(i) != kDir) {
                    const QString &target = b.LinkTargets.at(i);
                    // In "/www/a/" the target "../img" gives "/www/img".
                    folder = zb::audit::orphans::normalizeFtpPath(
                        target.startsWith(QLatin1Char('/')) ? target : base + target);
                }
                const QString key = zb::audit::orphans::normalizeFtpPath(folder);
                // The folder limit is asked last, so that only a new folder can cause its message.
                // With a limit of 100, 60 visited and 39 waiting here leave room for one more.
                if (FVisited.contains(key) || chosen.contains(key)
                    || !FState.roomForFolder(FVisited.size() + folders.size()))
                    continue;
                chosen.insert(key);
                folders << folder;
                continue;
            }
            QString url = base + name;
            // Only the first match is replaced: under the root "/www/", "/www/img/a.png" becomes
            // the root URL followed by "img/a.png". A path without the root is offered unchanged.
            const qsizetype at = url.indexOf(FRootDir, 0, Qt::CaseInsensitive);
            if (at >= 0)
                url.replace(at, FRootDir.size(), FRootUrl);
            FState.offer(url, b.Sizes.at(i));
        }
    };
    quint8 format = 0;
    DetectListingFormat(path, format);
    const qint64 limit = FState.Limits.listingBytes();
    auto stream = std::make_unique<TFtpListingStream>(format, limit, take);
    // The client takes ownership of the stream; this pointer is good only until freeLocalStream().
    TFtpListingStream *listing = stream.get();
    Client->setLocalStream(std::move(stream));
    const bool listed = Client->dir();
    const bool truncated = listing->Truncated();
    if (listed)
        listing->Finish();
    Client->freeLocalStream();
    // Tested before failure, so that a listing cut at the limit still has the subfolders from its
    // first part searched, even if dir() returned false.
    if (truncated)
        FState.Site->NoteLimit(TSite::LimitKind::Listing,
                               QStringLiteral("The listing of FTP folder %1 is longer than %2 KB: only its first %2 "
                                              "KB were searched for orphaned files.")
                                   .arg(path)
                                   .arg(limit / 1024));
    else if (!listed)
        return false;

    for (const QString &folder : std::as_const(folders)) {
        if (FState.stopped())
            break;
        // A sibling's walk may have entered it meanwhile.
        if (FVisited.contains(zb::audit::orphans::normalizeFtpPath(folder)))
            continue;
        // Asked again because folders entered by earlier siblings have used up room since this one
        // was chosen.
        if (!FState.roomForFolder(FVisited.size()))
            break;
        ListFtpFolder(folder, Depth + 1);
    }
    // Also reached when the walk was stopped or ran out of room: the result speaks only for this
    // folder's own listing.
    return true;
}

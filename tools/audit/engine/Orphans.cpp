/*
 * Keeps the files of an orphan search that no known URL covers, and gives the address each is
 * shown by. CheckFile drops a file that the entity index or an exclusion mask knows and adds the
 * rest; AddStored puts back the records of a saved session. Both go through newOrphan under the
 * collection's write lock, which makes the test and the add one step for concurrent callers. The
 * scan kind set there later decides how GetDisplayUrl shortens the URL.
 */
#include "tools/audit/engine/Orphans.h"

#include "tools/audit/engine/Configurator.h"

namespace {

// 1 (FTP search) gives 0, 2 (local folder) gives 1, anything else -1.
std::int16_t scanKindOf(TConfig *config)
{
    if (!config)
        return -1;
    switch (config->CheckOrphaned) {
    case 1:
        return 0;
    case 2:
        return 1;
    default:
        return -1;
    }
}

} // namespace

void TOrphan::SetUrl(const QString &Url)
{
    FURL = Url;
    FParts = MyUrlComponents();
    try {
        CrackUrl(Url, FParts);
    } catch (const EUrlHandle &) {
        // A URL that cannot be split keeps its text but no half-filled parts.
        FParts = MyUrlComponents();
    }
}

QString TOrphan::GetDisplayUrl(bool Full) const
{
    const QString url = GetUrl();
    try {
        TConfig *config = Config();
        if (!config || (FScanKind != 0 && FScanKind != 1))
            return url;
        if (FParts.SchemeKind != SchemeKindHttp || !config->IsSiteUrl(url))
            return url;
        if (FScanKind == 0) {
            TAuditGenReg general;
            config->GetGeneralOptions(general);
            if (general.ShowDomains)
                return url;
            // An empty path means the root of the site.
            return FParts.UrlPath.isEmpty() ? QStringLiteral("/") : FParts.UrlPath;
        }
        QString path;
        config->MapScanPath(url, Full, path);
        return path;
    } catch (...) {
        return url;
    }
}

TOrphanFiles::TOrphanFiles(zb::audit::SiteModelHost *Site, TEntities *Entities)
    : TStrangeCollection([] { return std::make_unique<TOrphan>(); }, Site), FEntities(Entities)
{
}

TOrphanFiles::~TOrphanFiles() = default;

TOrphan *TOrphanFiles::newOrphan(const QString &Url, std::int32_t Size)
{
    auto *orphan = static_cast<TOrphan *>(AddItem());
    orphan->SetUrl(Url);
    orphan->Size = Size;
    orphan->SetScanKind(scanKindOf(FSite ? FSite->Config() : nullptr));
    return orphan;
}

bool TOrphanFiles::CheckFile(const QString &Url, const QString &Size)
{
    TWriteLock lock(FLock);
    // The entities' address index answers what a walk with SameUrl would:
    // the same key rules, without a pass over every record per file.
    if (FEntities && FEntities->FindByUrl(Url))
        return true;
    TConfig *config = FSite ? FSite->Config() : nullptr;
    if (config && MatchesAnyMask(Url, config->ExclMissOrphaned))
        return true;
    bool ok = false;
    // toInt clears ok for text that is no number or does not fit an int.
    const int size = Size.trimmed().toInt(&ok);
    newOrphan(Url, ok ? size : 0);
    return false;
}

TOrphan *TOrphanFiles::AddStored(std::int32_t MemberID, int KindOfScan, const QString &Url, std::int32_t Size)
{
    TWriteLock lock(FLock);
    // Ids in rising order go straight to the end of the id index.
    const std::int32_t last = LastMemberID();
    // With a last id of 7 and a stored id of 12 the counter goes to 11, so that the add can give
    // 12 by itself; a lower id is set after the add.
    if (MemberID > last)
        SetLastMemberID(MemberID - 1);
    TOrphan *orphan = newOrphan(Url, Size);
    if (KindOfScan != -1)
        orphan->SetScanKind(std::int16_t(KindOfScan));
    if (orphan->MemberID() != MemberID)
        SetMemberID(orphan, MemberID);
    return orphan;
}

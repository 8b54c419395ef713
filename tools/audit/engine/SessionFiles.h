#pragma once
// The session of an audited site: the results of a scan (links, checked
// URLs, orphaned files, stored form submissions) kept between runs as a set
// of wrapped dataset files in the site's session folder, plus a snapshot of
// the scan settings under the site's registry key.
//
//   file        base name   dataset     written
//   LinksFile   links       LinksCDS    every save of a non-empty session
//   PagesFile   pages       EntsCDS     with the links file
//   OrphanedFile orphaned   OrphanedCDS the site has orphans
//   FormDataFile formdata   FormsData   the option frmSave is set
//   ReferencesFile references RefsCDS   never (the previous version's set)
//
// Current name: base + "." + SiteID; backup name: base + ".$$$". Every file
// of one save carries the same 8-byte stamp and dataset version 3 (0 for
// the previous version of the set); the loaders refuse a file whose stamp
// or version differs from the links file's.
//
// A save writes the backups (links, pages and orphans stream from the model
// to the file row by row, so a save holds no copy of the session; the links
// file is written on a thread of its own meanwhile, and the links' and the
// pages' rows are encoded a range at a time on a few threads), removes
// the current files and puts the backups in their place by rename (a hard
// link of each backup is renamed over the current name, so the backups stay
// whole until the swap is done), then removes the backups. The links file is written last among
// the backups, swapped in last and removed first, so a links file exists
// only beside a whole set: a process killed at any point leaves either the
// previous set or the new one loadable (current or backup).
//
// A load reads the links file row by row when its rows stand in member id
// order (a first pass checks it, the second builds the links), so the file
// is never held whole; other files are loaded as datasets.
//
// Member ids that point nowhere (a damaged file) end the load with the
// error "Incorrect version of session files or they are corrupted".
//
// Threads: ReadSession and SaveAndClean run on a worker thread while the
// window keeps its controls locked; ChooseSessionSet is the site's to run
// in the main thread (TBaseThread.SyncPost). The registry snapshot holds
// Booleans and integers as REG_DWORD, texts as REG_SZ.

#include "tools/audit/engine/Configurator.h"
#include "tools/audit/engine/Orphans.h"
#include "tools/audit/engine/SiteTree.h"

#include "platform/dataset/WrappedData.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <functional>

class TDatas;

namespace zb::audit {

// The site's counters that a session carries.
struct SessionCounters
{
    std::uint32_t ScanDate = 0;   // packed DOS date and time
    std::int32_t ElapsedSeconds = 0;
    std::int32_t PageCount = 0;
    std::int32_t CheckedCount = 0;
    std::int32_t ErrorCount = 0;
};

// What the session files take from their audited site. The site implements
// it beside SiteModelHost and ConfigHost (the same signatures).
class SessionSite
{
public:
    virtual ~SessionSite() = default;
    virtual QString SiteID() const = 0;
    // The folder of the session files, with a trailing "/".
    virtual QString SessionFolderPath() const = 0;
    // The projects root key under HKEY_CURRENT_USER ("\" separated).
    virtual QString RegProjects() const = 0;
    virtual TLinks &Links() = 0;
    virtual TEntities &Entities() = 0;
    // nullptr while the site has none.
    virtual TOrphanFiles *OrphanFiles() = 0;
    // The site's orphans, created when missing.
    virtual TOrphanFiles &MakeOrphanFiles() = 0;
    // nullptr: frmSave off and ScanInterrupted 0.
    virtual TConfig *Config() = 0;
    virtual ScanSnapshot &SiteSnapshot() = 0;
    virtual SessionCounters Counters() = 0;
    virtual void SetCounters(const SessionCounters &Counters) = 0;
    virtual void SetSessionModified(bool Modified) = 0;
    // One line of the host's message log ("Dezezev", the site's id, now).
    virtual void Talk(const QString &Message, int Status) = 0;
    // Before records are cleared: the window drops every row and the
    // selected entity that point to them.
    virtual void ReleaseRecords() {}
    // The set to load among those found (Flags: 1 current, 2 backup, 4 old
    // version, 8 old-version backup); the window asks the user in the main
    // thread. The default takes the row the dialog checks.
    virtual int ChooseSessionSet(int Flags);
};

// Names of the set's files.
struct SessionFileNames
{
    QString Links, Pages, Orphaned, FormData, References;
    SessionFileNames(const QString &Folder, const QString &Extension);
    QStringList Four() const { return {Links, Pages, Orphaned, FormData}; }
};

} // namespace zb::audit

class TSiteSession
{
public:
    // The steps of a save at which a file operation can fail; the test hook
    // below makes the operation on File fail as a real failure would.
    enum class SaveStep {
        DeleteBackups,   // step 1
        WriteSession,    // links and pages backups
        WriteOrphans,
        WriteForms,
        DeleteForms,     // frmSave off: the form-data files go
        DeleteCurrent,
        SwapIn,
        CleanBackups,    // after the swap
        WriteRegistry,
        DeleteOldFiles,
    };
    using FileHook = std::function<bool(SaveStep Step, const QString &File)>;

    TSiteSession(zb::audit::SessionSite &Site, TDatas &Datas);

    // On the reader's worker thread; the site's chooser goes to the main thread.
    bool ReadSession();
    void DetectSessionFiles(int &Choice);
    void ProbeSessionFile(const QString &FileName, int OldBit, int CurrentBit, int &Flags);
    bool LoadSession(const QString &Extension);
    bool LoadOldSession(const QString &Extension);
    void ReadStampedFile(const QString &FileName, const zb::dataset::TWrappedStamp &Stamp,
                         zb::dataset::DataSet &DataSet, quint16 Version);
    void ReadOptionalFile(const QString &FileName, const zb::dataset::TWrappedStamp &Stamp, bool &Ok,
                          zb::dataset::DataSet &DataSet, const QString &Consequence, quint16 Version);
    void ClearSession();
    bool SaveSession();
    bool SaveAndClean();

    // The registry snapshot of the scan settings.
    QString SnapshotKey() const;
    void ReadSnapshot();
    void WriteSnapshot();

    // The names of the current set.
    zb::audit::SessionFileNames Files() const;
    // Test hook: true fails the operation.
    FileHook FailHook;

private:
    template <class T>
    using IdResolver = std::function<T *(std::int32_t)>;
    void readLinksFile(const QString &Name, zb::dataset::TWrappedStamp &Stamp, quint16 &Version, bool CrcIsCorruption);
    void giveEntityId(TEntity *Target, std::int32_t MemberID);
    // ParentsRef and Children of a pages row, with its ParentsEnt checked
    // (they are the referrers' pages); an id that resolves to nothing is a
    // damaged file. A referrer id names a link (ReferrerOf), or in the
    // previous version a reference, which every link through it shares
    // (LinksOfRef). A link whose target is another record is no referrer.
    void addIdLists(TEntity *Entity, zb::dataset::DataSet &Pages, int Row, const IdResolver<TEntity> &ParentOf,
                    const IdResolver<TLink> &ReferrerOf, const IdResolver<TLink> &ChildOf,
                    const QHash<std::int32_t, QList<TLink *>> *LinksOfRef = nullptr);
    // Either version of the set, with the messages of a failed load.
    bool loadSet(const QString &Extension, bool Old);
    void loadCurrent(const zb::audit::SessionFileNames &Names);
    void loadOld(const zb::audit::SessionFileNames &Names);
    // The orphaned and form-data files of a set: dropped with a warning when damaged or foreign.
    void loadOptionalFiles(const zb::audit::SessionFileNames &Names, const zb::dataset::TWrappedStamp &Stamp,
                           quint16 Version);
    void writeBackups(const zb::audit::SessionFileNames &Backups, const zb::dataset::TWrappedStamp &Stamp);
    // The files a save streams from the model, row by row. The links file
    // is written on a thread of its own while the others are written; Gate
    // tells it whether to commit once its rows are out (or to stop early),
    // and carries the encoding threads each file of a large session lends
    // the other's rows once its own are out.
    struct CommitGate;
    void writeLinks(const QString &FileName, const zb::dataset::TWrappedStamp &Stamp, CommitGate &Gate);
    void writePages(const QString &FileName, const zb::dataset::TWrappedStamp &Stamp, CommitGate &Gate);
    void writeOrphans(const QString &FileName, const zb::dataset::TWrappedStamp &Stamp);
    // The test hook's failure of a file about to be written.
    void checkWrite(SaveStep Step, const QString &FileName);
    bool deleteFiles(SaveStep Step, const QStringList &Files);
    // Removes what a save killed on its way left beside the session files:
    // temporary files no writer holds and second names of backups.
    static void removeLeftovers(const zb::audit::SessionFileNames &Current, const zb::audit::SessionFileNames &Backups);
    bool swapIn(const QString &Backup, const QString &Current);
    void dropFormLinks();
    bool saveForms();
    void countLoaded();

    zb::audit::SessionSite &FSite;
    TDatas &FDatas;
};

// The dataset version word of the current set (major 0, minor 3).
inline constexpr quint16 kSessionVersion = 3;
inline constexpr quint16 kOldSessionVersion = 0;

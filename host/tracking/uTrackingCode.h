#pragma once
// The tracking block in the local copies of a site's pages: reading it back,
// the closing body tag it goes in front of, the page states, writing it in
// and cutting it out again, and the page list of a home folder.
//
// Page texts are bytes and are never decoded: the markers, the patterns and
// the closing-body-tag search see each byte as one character (Latin-1), so a
// page stored as UTF-16 has no closing body tag that the search can find.
//
// Every rewrite of a page goes to a temporary file beside it (its extension
// changed to ".$$$") that is flushed and then renamed over the page, so a
// page is either the old one or the new one, never half-written. No widgets.

#include "host/datas/uPageIDStorage.h"

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <stdexcept>

namespace zb::host {

inline constexpr char TrackingBeginMarker[] = "<!--ZEMBRA:BEGIN:{764EEF2E-BC11-45CF-8627-300CE1BA2219}";
inline constexpr char TrackingEndMarker[] = "ZEMBRA:END:{764EEF2E-BC11-45CF-8627-300CE1BA2219}-->";
inline const QString DefaultPageMasks = QStringLiteral("*.html;*.htm;*.?html;*.?htm;*.asp;*.php");

// Script values of a local page row.
enum TPageState {
    psNotAnalysed = 0,
    psEnabled = 1,     // this site's current block with a page id
    psNoBlock = 2,     // a closing body tag and no block, or a current block without page id
    psOtherSite = 3,
    psOldBlock = 4,
    psNoBodyTag = 5,
};
// The pages grid's text of a state ("N/A", "enabled", ...).
QString PageStateText(int State);

// Modes of the page registration (TDatas::RegisterPage).
enum TRegisterMode { rmFound = 1, rmEnabled = 2, rmRemoved = 3 };

// An operation on a page that failed; what() is the row's Status text.
class ETracking : public std::runtime_error
{
public:
    explicit ETracking(const QString &Message) : std::runtime_error(Message.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// The four regular expressions (decoded) whose first group reads a block's
// script name, page id, site id and version.
struct TTrackingPatterns
{
    QString Name;
    QString PageID;
    QString SiteID;
    QString Version;
};

struct TTrackingBlock
{
    bool Present = false;
    QString Name;
    QString PageID;
    QString SiteID;
    QString Version;
};

// The block of a page text read with the patterns; Version is left-padded
// with "0" to 4 characters; a blank name pattern reads nothing.
TTrackingBlock ParseTrackingBlock(const QByteArray &Text, const TTrackingPatterns &Patterns);
bool HasTrackingBlock(const QByteArray &Text);
// Byte offset of the first closing body tag ("</body>" or "</body" with a
// blank and anything but ">" before ">", any letter case); -1 when none.
qsizetype FindClosingBodyTag(const QByteArray &Text);
// The template with "$SITE_ID$", then "$PAGE_ID$" replaced (letter case ignored).
QByteArray FillTemplate(const QByteArray &Template, const QString &SiteID, const QString &PageID);

struct TPageAnalysis
{
    int State = psNotAnalysed;
    QString PageID; // the block's page id (state 1)
    QString Name;   // the block's script name (state 1)
};
TPageAnalysis AnalysePageText(const QByteArray &Text, const QString &SiteID, const TTrackingPatterns &Patterns);

// The page file's modification time as a packed DOS date-time (local time);
// -1 for a missing file.
qint32 FileAge(const QString &Path);
// The whole page; raises ETracking with the reason when it cannot be read.
QByteArray ReadPage(const QString &Path);
// The page's ".$$$" name: its extension replaced (or added).
QString TempPageName(const QString &Path);

// The outcome of one file operation.
enum class TWriteResult {
    Written,       // the page was rewritten
    HadBlock,      // insertion: the page already carries a block; nothing written
    NoBodyTag,     // insertion: no closing body tag; nothing written
    NoBlock,       // removal: no valid block; nothing written
};

// The same in a page's text: CR LF, the code and CR LF in front of the first
// closing body tag; the block cut out with the CR LF pairs in front of it and
// all but one of the CR LF pairs after it (one on each side when it stands
// as insertion wrote it).
TWriteResult InsertTrackingText(QByteArray &Page, const QByteArray &Code);
TWriteResult RemoveTrackingText(QByteArray &Page);
// Replaces the page with Text, through its temporary file; with Backup the
// old page is kept as the page name plus ".bak" (replacing an older
// backup). Raises ETracking when the page or its folder is read-only, or
// when writing or renaming fails; the page is then unchanged.
void WritePageText(const QString &Path, const QByteArray &Text, bool Backup);
// Reads, changes and writes a page at once. Raises ETracking as above.
TWriteResult InsertTrackingCode(const QString &Path, const QByteArray &Code, bool Backup);
TWriteResult RemoveTrackingCode(const QString &Path, bool Backup = false);

// ---- the page list ----------------------------------------------------------------------------
// The masks of a mask text ("*.html;*.htm"); an empty text gives no masks,
// which match every name.
QStringList SplitPageMasks(const QString &MaskText);
// The name lower-cased, a "." appended when it has none, against the masks
// ("*", "?", "[...]").
bool MatchesPageMask(const QString &FileName, const QStringList &Masks);
// "/" + the file's folder relative to the root + the name, "/" separated.
QString LocalPageName(const QString &RootFolder, const QString &FileName, const QString &FileFolder);

// One folder of the folder selection: its path (no trailing "/") and
// whether it is scanned.
struct TSelectionEntry
{
    QString Path;
    bool Checked = false;
};
// Appends to Names (without duplicates) the local page name of every file
// under Folder that matches the masks, entering every sub-folder that the
// selection does not list as unchecked. Hidden entries are skipped; a
// sub-folder that is not writable is not entered and counts as a file; a
// symbolic link to a folder is not followed.
void ScanFolder(const QString &RootFolder, const QString &Folder, const QList<TSelectionEntry> &Selection,
                const QStringList &Masks, QStringList &Names);
// The page list: the home page, then every checked folder of the selection.
QStringList BuildPageList(const QString &HomePage, const QList<TSelectionEntry> &Selection, const QStringList &Masks);

// ---- rows -------------------------------------------------------------------------------------
// A local page row as the engine changes it.
struct TLocalPage
{
    QString SiteID;
    QString FileName;
    QString PageID;
    int Script = psNotAnalysed;
    qint32 TimeStamp = 0;
    QString Status;
};

// What the engine needs of the page list (the data module's page rows) and
// of the site's page-id reserve.
class ITrackingPages
{
public:
    virtual ~ITrackingPages() = default;
    // The page row's saved mark; -1 when there is no page row.
    virtual int SavedMark(const QString &SiteID, const QString &PageID) = 0;
    virtual void RegisterPage(const QString &SiteID, const QString &PageID, int Mode, const QString &Name) = 0;
    virtual void DeletePage(const QString &SiteID, const QString &PageID) = 0;
    virtual bool TakeId(QString &Id) = 0;
    virtual void ReturnId(const QString &Id) = 0;
};

// The engine of one wizard window: one site, one home folder, one template.
class TTrackingEngine
{
public:
    TTrackingEngine(ITrackingPages &Pages, QString SiteID, QString HomeFolder);

    // The template and the patterns in use; an empty template makes every
    // operation that needs it do nothing.
    QByteArray Template;
    TTrackingPatterns Patterns;
    // Keep the old page as "<page>.bak" when a page is written.
    bool Backup = true;
    // Pages of the last AnalysePages in state 2, 3 or 4 without a page id.
    int NeedIds = 0;

    QString PagePath(const TLocalPage &Row) const;
    // Re-reads a page whose file time differs from the row's; errors go to Status.
    void AnalysePage(TLocalPage &Row);
    // OnAnalysing, when set, hears each page's path before it is analysed.
    void AnalysePages(QList<TLocalPage> &Rows);
    std::function<void(const QString &Path)> OnAnalysing;
    // States 2, 3, 4 become 1 (an old block is cut out first); errors go to Status.
    // The page files are not written: the changed texts wait for
    // WriteStaged (the wizard's Apply) or DiscardStaged (its close without
    // applying). A page that cannot be written (read-only, unreadable) is
    // reported in Status at once.
    void EnablePage(TLocalPage &Row);
    // States 1, 3, 4 become 2; errors go to Status.
    void DisablePage(TLocalPage &Row);

    // The paths of the pages changed and not yet written.
    QStringList StagedPages() const;
    // Writes every changed page (with its backup when Backup is set); a page
    // whose file changed since it was read is left alone. Answers the pages
    // that failed with the reason.
    QList<std::pair<QString, QString>> WriteStaged();
    void DiscardStaged();

private:
    struct TStagedPage
    {
        QByteArray Original; // the file's bytes when first changed here
        QByteArray Text;     // the page as it is to be written
    };
    TWriteResult change(const QString &Path, const std::function<TWriteResult(QByteArray &)> &Edit);
    void insert(TLocalPage &Row);
    void remove(TLocalPage &Row);

    ITrackingPages &m_pages;
    QString m_siteId;
    QString m_home;
    QMap<QString, TStagedPage> m_staged;
};

// ---- the template -----------------------------------------------------------------------------
// Loads the template from "embedded.js" of the core folder when its CRC-32
// matches the stored JS_CRC32; otherwise Fetch is called (it asks the data
// centre, which writes the file and the value) and the check is made again,
// at most twice. A file that fails its check is never used. Answers the
// template, empty when none passed.
QByteArray LoadCheckedFile(const QString &FileName, const std::function<QString()> &StoredCrc,
                           const std::function<void()> &Fetch, int Attempts);
// Puts the checked shared script (ExternalFile, checked as LoadCheckedFile
// does, fetched at most three times) into Folder as "zembra.js" when the
// file there differs, through a temporary file. True when the folder then
// holds the checked script.
bool CopyExternalScript(const QString &ExternalFile, const QString &Folder, const std::function<QString()> &StoredCrc,
                        const std::function<void()> &Fetch);

} // namespace zb::host

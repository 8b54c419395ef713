/*
 * Finds, inserts and removes a marked block of tracking code in web pages, lists the pages of a
 * site and keeps the rows' states in step with the files. Functions on byte arrays do the editing;
 * the file functions add permission checks and replace a page through a temporary file.
 * TTrackingEngine needs rows analysed first; enabling and disabling then edit copies in m_staged,
 * and WriteStaged puts these on disk. File problems travel as ETracking and end in a row's Status
 * or the list of failures. The last functions fetch a file until its checksum fits.
 */
#include "host/tracking/uTrackingCode.h"

#include "platform/regex/RegExpr.h"
#include "shared/zbcommon/CRC32.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <cstdio>

namespace zb::host {

using zb::platform::TRegExpr;

namespace {

const QByteArray kBegin = TrackingBeginMarker;
const QByteArray kEnd = TrackingEndMarker;
const QByteArray kCrLf = "\r\n";

// Each byte is one character, so offsets in the text are offsets in the file.
QString bytesAsText(const QByteArray &Bytes)
{
    return QString::fromLatin1(Bytes);
}

QString firstGroup(const QString &Pattern, const QString &Text)
{
    // A blank pattern means the value is not looked for; the result is empty, as when nothing
    // matches.
    if (Pattern.trimmed().isEmpty())
        return {};
    TRegExpr re(Pattern);
    try {
        if (re.Exec(Text))
            return re.Match(1).trimmed();
    } catch (const zb::platform::ERegExpr &) {
        // A pattern the data centre sent that does not compile reads nothing.
    }
    return {};
}

QString noSlash(QString Folder)
{
    // The size test keeps the root "/" from becoming an empty text.
    while (Folder.size() > 1 && Folder.endsWith(QLatin1Char('/')))
        Folder.chop(1);
    return Folder;
}

bool ownerWritable(const QFileInfo &Info)
{
    // The permission bits decide, not access(2): the super-user may write
    // anything, yet a page the user marked read-only is not to be changed.
    return Info.permissions() & QFileDevice::WriteOwner;
}

// Refuses a page that cannot be replaced: a read-only page or folder.
void checkReplaceable(const QString &Path)
{
    const QFileInfo page(Path);
    if (!page.exists())
        throw ETracking(QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(Path));
    if (!ownerWritable(page))
        throw ETracking(QStringLiteral("Cannot open file \"%1\". The file is read-only").arg(Path));
    // The folder counts too, because the replacement creates a temporary file in it and renames
    // that file over the page.
    if (!ownerWritable(QFileInfo(page.absolutePath())))
        throw ETracking(QStringLiteral("Cannot write to folder \"%1\". The folder is read-only").arg(page.absolutePath()));
}

// Writes the parts to the page's temporary file, then renames it over the
// page (keeping the page's permissions). Answers false, with the temporary
// file left beside the page, when the file did not get the expected size.
bool replacePage(const QString &Path, const QList<QByteArrayView> &Parts, qint64 Expected, bool Backup)
{
    const QString temp = TempPageName(Path);
    {
        QFile out(temp);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw ETracking(QStringLiteral("Cannot create file \"%1\". %2").arg(temp, out.errorString()));
        for (QByteArrayView part : Parts) {
            // A short write only ends the loop; the size check below then finds the difference and
            // answers false.
            if (out.write(part.data(), part.size()) != part.size())
                break;
        }
        if (!out.flush())
            return false;
        out.close();
    }
    // This has to come before the rename: on a full disk the short temporary file is noticed here
    // while the page is still whole.
    if (QFileInfo(temp).size() != Expected)
        return false;
    // The new file has default permissions, and the rename would hand those to the page.
    QFile::setPermissions(temp, QFile::permissions(Path));
    if (Backup) {
        // Copied, not moved: the page stays in place until the rename below
        // replaces it in one step.
        const QString bak = Path + QStringLiteral(".bak");
        // QFile::copy does not overwrite, so an earlier backup must go first.
        QFile::remove(bak);
        if (!QFile::copy(Path, bak))
            throw ETracking(QStringLiteral("Cannot create file \"%1\"").arg(bak));
    }
    // std::rename replaces an existing target on POSIX systems, whereas QFile::rename refuses to.
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(Path).constData()) != 0)
        throw ETracking(QStringLiteral("Cannot rename file \"%1\" to \"%2\"").arg(temp, Path));
    return true;
}

// A block written by other means: every CR LF pair in front of it goes,
// and all but one of the CR LF pairs after it.
void widen(const QByteArray &Page, qsizetype &Start, qsizetype &End)
{
    while (Start >= 2 && Page[Start - 2] == '\r' && Page[Start - 1] == '\n')
        Start -= 2;
    qsizetype pairs = 0;
    while (End + 2 * (pairs + 1) <= Page.size() && Page[End + 2 * pairs] == '\r' && Page[End + 2 * pairs + 1] == '\n')
        ++pairs;
    // With three pairs after the block End moves by 4 bytes and one pair remains; with one pair or
    // none it stays where it is.
    if (pairs > 1)
        End += 2 * (pairs - 1);
}

} // namespace

QString PageStateText(int State)
{
    switch (State) {
    case psNotAnalysed:
        return QStringLiteral("N/A");
    case psEnabled:
        return QStringLiteral("enabled");
    case psOtherSite:
        return QStringLiteral("Has tracking code for a different site");
    case psOldBlock:
        return QStringLiteral("Has an old version of tracking code");
    case psNoBodyTag:
        return QStringLiteral("Misses BODY tag");
    // psNoBlock ends here as well, so a page that merely lacks the code shows no text.
    default:
        return QString();
    }
}

TTrackingBlock ParseTrackingBlock(const QByteArray &Text, const TTrackingPatterns &Patterns)
{
    TTrackingBlock block;
    const qsizetype b = Text.indexOf(kBegin);
    if (b < 0)
        return block;
    // Searched from the begin marker on, so a stray end marker earlier in the page does not count.
    const qsizetype e = Text.indexOf(kEnd, b);
    if (e < 0)
        return block;
    // The markers alone decide this; HasTrackingBlock relies on it when it passes empty patterns.
    block.Present = true;
    if (Patterns.Name.trimmed().isEmpty())
        return block;
    // The patterns run on the block and everything after it, as the block's
    // own text may be split by the page's editor.
    const QString s = bytesAsText(Text.mid(b));
    // The name stands in a script string, so \' is turned into a plain quote before the pattern
    // runs; the other values are read from the unchanged text.
    block.Name = firstGroup(Patterns.Name, QString(s).replace(QStringLiteral("\\'"), QStringLiteral("'")));
    block.PageID = firstGroup(Patterns.PageID, s);
    block.SiteID = firstGroup(Patterns.SiteID, s);
    block.Version = firstGroup(Patterns.Version, s);
    // Padding makes the text comparison in AnalysePageText order versions like numbers: "300"
    // becomes "0300", and a missing version becomes "0000", which counts as old.
    while (block.Version.size() < 4)
        block.Version.prepend(QLatin1Char('0'));
    return block;
}

bool HasTrackingBlock(const QByteArray &Text)
{
    return ParseTrackingBlock(Text, {}).Present;
}

qsizetype FindClosingBodyTag(const QByteArray &Text)
{
    // After "body" either ">" or a space must follow, so "</BODY>" and "</body >" match but
    // "</bodyx>" does not.
    TRegExpr re(QStringLiteral("(?img)</body(\\x20[^>]*)?>"));
    if (!re.Exec(bytesAsText(Text)))
        return -1;
    // MatchPos counts from 1, the byte array from 0. The result is a byte offset because the
    // Latin-1 text has one character per byte.
    return re.MatchPos(0) - 1;
}

QByteArray FillTemplate(const QByteArray &Template, const QString &SiteID, const QString &PageID)
{
    // Going through Latin-1 and back leaves the template's other bytes as they were, whatever
    // their encoding; the IDs must therefore fit Latin-1 themselves.
    QString text = bytesAsText(Template);
    text.replace(QStringLiteral("$SITE_ID$"), SiteID, Qt::CaseInsensitive);
    text.replace(QStringLiteral("$PAGE_ID$"), PageID, Qt::CaseInsensitive);
    return text.toLatin1();
}

TPageAnalysis AnalysePageText(const QByteArray &Text, const QString &SiteID, const TTrackingPatterns &Patterns)
{
    TPageAnalysis r;
    // The order of the tests matters: a block of another site is reported as such whatever its
    // version. A current block of this site without a readable page ID is given psNoBlock, so that
    // state does not prove that the markers are absent.
    const TTrackingBlock block = ParseTrackingBlock(Text, Patterns);
    if (!block.Present)
        r.State = FindClosingBodyTag(Text) < 0 ? psNoBodyTag : psNoBlock;
    else if (block.SiteID != SiteID)
        r.State = psOtherSite;
    else if (block.Version < QLatin1String("0300"))
        r.State = psOldBlock;
    else if (block.PageID.isEmpty())
        r.State = psNoBlock;
    else {
        r.State = psEnabled;
        r.PageID = block.PageID.trimmed();
        r.Name = block.Name;
    }
    return r;
}

qint32 FileAge(const QString &Path)
{
    const QFileInfo info(Path);
    if (!info.exists())
        return -1;
    const QDateTime t = info.lastModified();
    const QDate d = t.date();
    const QTime h = t.time();
    // Packs the local time in the DOS layout: year since 1980, month and day in the high word,
    // hours, minutes and half seconds in the low word. 15 March 2024, 10:30:20 gives 22639 and
    // 21450, together 1483690954. The -1 for a missing file cannot clash with a date, as it would
    // need month 15. Times are kept to two seconds, so the value serves to notice a change, not to
    // measure it.
    const quint32 date = quint32(((d.year() - 1980) << 9) | (d.month() << 5) | d.day());
    const quint32 time = quint32((h.hour() << 11) | (h.minute() << 5) | (h.second() / 2));
    return qint32((date << 16) | time);
}

QByteArray ReadPage(const QString &Path)
{
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        throw ETracking(QStringLiteral("Cannot open file \"%1\". %2").arg(Path, f.errorString()));
    QByteArray data = f.readAll();
    // readAll has no failure result of its own, so the error state is asked afterwards; otherwise
    // a partly read page could be edited and written back.
    if (f.error() != QFileDevice::NoError)
        throw ETracking(QStringLiteral("Cannot read file \"%1\". %2").arg(Path, f.errorString()));
    return data;
}

QString TempPageName(const QString &Path)
{
    const QFileInfo info(Path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place belongs to the name: "index.html" gives "index.$$$", ".page" gives
    // ".page.$$$". The file stays in the page's folder, so the rename does not cross file systems.
    const QString base = dot > 0 ? name.left(dot) : name;
    return info.dir().filePath(base + QStringLiteral(".$$$"));
}

TWriteResult InsertTrackingText(QByteArray &Page, const QByteArray &Code)
{
    // Tested first so that a page never gets a second block from here; EnablePage therefore has to
    // remove a foreign or old block beforehand.
    if (HasTrackingBlock(Page))
        return TWriteResult::HadBlock;
    const qsizetype p = FindClosingBodyTag(Page);
    if (p < 0)
        return TWriteResult::NoBodyTag;
    // RemoveTrackingText recognises these two CR LF pairs and takes them out with the block, so
    // change both together.
    Page.insert(p, kCrLf + Code + kCrLf);
    return TWriteResult::Written;
}

TWriteResult RemoveTrackingText(QByteArray &Page)
{
    const qsizetype b = Page.indexOf(kBegin);
    const qsizetype e = Page.indexOf(kEnd);
    if (b < 0 || e < 0 || e < b)
        return TWriteResult::NoBlock;
    qsizetype start = b;
    qsizetype end = e + kEnd.size();
    // Tests both bounds, as start - 2 can be negative and end can be the page's size.
    auto crlfAt = [&](qsizetype i) { return i >= 0 && i + 1 < Page.size() && Page[i] == '\r' && Page[i + 1] == '\n'; };
    if (crlfAt(start - 2) && crlfAt(end)) {
        // The block as insertion wrote it, one CR LF on each side: the
        // inverse cut gives back the page's bytes wherever its closing body
        // tag stood.
        start -= 2;
        end += 2;
    } else {
        widen(Page, start, end);
    }
    if (end - start <= 0)
        return TWriteResult::NoBlock;
    Page.remove(start, end - start);
    return TWriteResult::Written;
}

void WritePageText(const QString &Path, const QByteArray &Text, bool Backup)
{
    // Throws before anything is created, so a refused page leaves no temporary file behind.
    checkReplaceable(Path);
    if (!replacePage(Path, {QByteArrayView(Text)}, Text.size(), Backup))
        throw ETracking(QStringLiteral("Cannot write file \"%1\"").arg(TempPageName(Path)));
}

TWriteResult InsertTrackingCode(const QString &Path, const QByteArray &Code, bool Backup)
{
    // Checked before reading, so a read-only page is refused even if it already holds a block. The
    // file is rewritten only when the text really changed.
    checkReplaceable(Path);
    QByteArray page = ReadPage(Path);
    const TWriteResult r = InsertTrackingText(page, Code);
    if (r == TWriteResult::Written)
        WritePageText(Path, page, Backup);
    return r;
}

TWriteResult RemoveTrackingCode(const QString &Path, bool Backup)
{
    checkReplaceable(Path);
    QByteArray page = ReadPage(Path);
    const TWriteResult r = RemoveTrackingText(page);
    if (r == TWriteResult::Written)
        WritePageText(Path, page, Backup);
    return r;
}

// ---- the page list ----------------------------------------------------------------------------

QStringList SplitPageMasks(const QString &MaskText)
{
    QStringList masks;
    for (const QString &m : MaskText.split(QLatin1Char(';'))) {
        // Blank items are dropped: " *.htm ; ;*.php" gives two masks.
        if (!m.trimmed().isEmpty())
            masks.append(m.trimmed());
    }
    return masks;
}

bool MatchesPageMask(const QString &FileName, const QStringList &Masks)
{
    // An empty list sets no limit, so each name matches.
    if (Masks.isEmpty())
        return true;
    QString name = FileName.toLower();
    // The added dot lets "*.*" match a name without an extension: "readme" is tested as "readme.".
    if (!name.contains(QLatin1Char('.')))
        name += QLatin1Char('.');
    for (const QString &mask : Masks) {
        // The expression is anchored to the whole name, so "*.htm" does not match "a.html".
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(mask.toLower()),
                                    QRegularExpression::CaseInsensitiveOption);
        if (re.match(name).hasMatch())
            return true;
    }
    return false;
}

QString LocalPageName(const QString &RootFolder, const QString &FileName, const QString &FileFolder)
{
    // Both folders end in "/" before they are compared, so "/srv/site2" is not taken to lie in
    // "/srv/site". For that root, "a.htm" in "/srv/site/docs" gives "/docs/a.htm".
    const QString root = noSlash(QDir::cleanPath(RootFolder)) + QLatin1Char('/');
    QString folder = noSlash(QDir::cleanPath(FileFolder)) + QLatin1Char('/');
    QString relative = folder.startsWith(root) ? folder.mid(root.size()) : QString();
    return QLatin1Char('/') + relative + FileName;
}

void ScanFolder(const QString &RootFolder, const QString &Folder, const QList<TSelectionEntry> &Selection,
                const QStringList &Masks, QStringList &Names)
{
    QDir dir(Folder);
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                                                    QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &e : entries) {
        if (e.isHidden())
            continue;
        if (e.isDir() && !e.isSymLink() && ownerWritable(e)) {
            const QString path = noSlash(e.absoluteFilePath());
            bool excluded = false;
            // Only an unchecked entry for exactly this folder stops the descent. A checked folder
            // below it is still reached, because BuildPageList starts a scan of its own from each
            // checked entry.
            for (const TSelectionEntry &s : Selection) {
                if (!s.Checked && noSlash(s.Path).compare(path, Qt::CaseInsensitive) == 0)
                    excluded = true;
            }
            if (!excluded)
                ScanFolder(RootFolder, path, Selection, Masks, Names);
        } else if (MatchesPageMask(e.fileName(), Masks)) {
            const QString name = LocalPageName(RootFolder, e.fileName(), e.absolutePath());
            // A checked folder inside another checked one is scanned twice, so names may come up
            // again.
            if (!Names.contains(name))
                Names.append(name);
        }
    }
}

QStringList BuildPageList(const QString &HomePage, const QList<TSelectionEntry> &Selection, const QStringList &Masks)
{
    const QFileInfo home(HomePage);
    const QString root = home.absolutePath();
    // The home page always comes first, whether or not the masks or the selection cover it; its
    // folder is the root for the other names.
    QStringList names{LocalPageName(root, home.fileName(), root)};
    for (const TSelectionEntry &s : Selection) {
        if (s.Checked)
            ScanFolder(root, s.Path, Selection, Masks, names);
    }
    return names;
}

// ---- rows -------------------------------------------------------------------------------------

TTrackingEngine::TTrackingEngine(ITrackingPages &Pages, QString SiteID, QString HomeFolder)
    : m_pages(Pages), m_siteId(std::move(SiteID)), m_home(noSlash(std::move(HomeFolder)))
{
}

QString TTrackingEngine::PagePath(const TLocalPage &Row) const
{
    // FileName begins with "/", as LocalPageName builds it, so no separator is added.
    return m_home + Row.FileName;
}

void TTrackingEngine::AnalysePage(TLocalPage &Row)
{
    const QString path = PagePath(Row);
    try {
        const qint32 age = FileAge(path);
        // An unchanged file time means the row's earlier result still holds, and the page is not
        // read again.
        if (age != Row.TimeStamp) {
            // A page changed here and not yet written is analysed as changed.
            const auto staged = m_staged.constFind(path);
            const TPageAnalysis a = AnalysePageText(staged != m_staged.cend() ? staged->Text : ReadPage(path), Row.SiteID, Patterns);
            Row.Script = a.State;
            if (a.State == psEnabled) {
                Row.PageID = a.PageID;
                m_pages.RegisterPage(m_siteId, a.PageID, rmFound, a.Name);
            }
            // Set only after the page was read: when ReadPage throws, the old stamp stays and the
            // next analysis tries again.
            Row.TimeStamp = age;
            Row.Status.clear();
        }
    } catch (const ETracking &e) {
        Row.Status = e.text();
    }
    // Counts rows without an ID that would need one to be enabled. It stands outside the time
    // check, so a row whose file was not read again is counted too.
    if ((Row.Script == psNoBlock || Row.Script == psOtherSite || Row.Script == psOldBlock)
        && (Row.PageID.isEmpty() || Row.PageID == QLatin1String("0")))
        ++NeedIds;
}

void TTrackingEngine::AnalysePages(QList<TLocalPage> &Rows)
{
    // Without a template no row changes state; EnablePage and DisablePage refuse to work in that
    // case as well.
    if (Template.isEmpty())
        return;
    for (TLocalPage &row : Rows) {
        if (OnAnalysing)
            OnAnalysing(PagePath(row));
        AnalysePage(row);
    }
}

TWriteResult TTrackingEngine::change(const QString &Path, const std::function<TWriteResult(QByteArray &)> &Edit)
{
    checkReplaceable(Path);
    auto it = m_staged.find(Path);
    // The first edit keeps the page's bytes as Original; later edits of the same page build on
    // Text, so removing an old block and inserting a new one become a single write.
    if (it == m_staged.end()) {
        TStagedPage page;
        page.Original = ReadPage(Path);
        page.Text = page.Original;
        it = m_staged.insert(Path, page);
    }
    // The result is kept before the entry may be erased. An edit that changed nothing also drops
    // the entry that was just made for it.
    const TWriteResult r = Edit(it->Text);
    // A page changed back needs no writing.
    if (it->Text == it->Original)
        m_staged.erase(it);
    return r;
}

QStringList TTrackingEngine::StagedPages() const
{
    return m_staged.keys();
}

QList<std::pair<QString, QString>> TTrackingEngine::WriteStaged()
{
    QList<std::pair<QString, QString>> failed;
    // Pages are written one by one, and a failure is noted without stopping the rest.
    for (auto it = m_staged.begin(); it != m_staged.end(); ++it) {
        try {
            // A page changed by someone else meanwhile is not overwritten.
            if (ReadPage(it.key()) != it->Original)
                throw ETracking(QStringLiteral("The file \"%1\" changed on disk; it was left as it is").arg(it.key()));
            WritePageText(it.key(), it->Text, Backup);
        } catch (const ETracking &e) {
            failed.append({it.key(), e.text()});
        }
    }
    // Failed pages are dropped as well, so they have to be changed again before another attempt.
    m_staged.clear();
    return failed;
}

void TTrackingEngine::DiscardStaged()
{
    // Only the staged texts go; row states and registrations made by the edits stay as they are.
    m_staged.clear();
}

void TTrackingEngine::insert(TLocalPage &Row)
{
    const QByteArray code = FillTemplate(Template, Row.SiteID, Row.PageID);
    const TWriteResult r = change(PagePath(Row), [&code](QByteArray &Page) { return InsertTrackingText(Page, code); });
    // Script keeps its value here, and the page is not registered.
    if (r == TWriteResult::NoBodyTag) {
        Row.Status = PageStateText(psNoBodyTag);
        return;
    }
    // A block found where the row did not expect a page without one leaves the row alone. With
    // psNoBlock the row goes on to be registered under its ID.
    if (r == TWriteResult::HadBlock && Row.Script != psNoBlock)
        return;
    Row.Status.clear();
    // TimeStamp is left alone: the file changes only in WriteStaged, and its new time then makes
    // AnalysePage read it again.
    Row.Script = psEnabled;
    m_pages.RegisterPage(m_siteId, Row.PageID, rmEnabled, QString());
}

void TTrackingEngine::remove(TLocalPage &Row)
{
    const QString path = PagePath(Row);
    if (Row.Script == psNoBlock && FileAge(path) == Row.TimeStamp)
        return;
    change(path, [](QByteArray &Page) { return RemoveTrackingText(Page); });
    Row.Script = psNoBlock;
    // The removal is only staged, so this is the time of the file as it still stands on disk;
    // until that changes, AnalysePage keeps psNoBlock without reading the page.
    Row.TimeStamp = FileAge(path);
}

void TTrackingEngine::EnablePage(TLocalPage &Row)
{
    if (Template.isEmpty() || Row.Script == psNotAnalysed || Row.Script == psEnabled || Row.Script == psNoBodyTag)
        return;
    if (Row.Script == psOtherSite || Row.Script == psOldBlock) {
        // InsertTrackingText refuses a page that has a block, so the foreign or old one goes
        // first. If Script is not psNoBlock afterwards the removal failed, and Status already
        // holds the reason.
        DisablePage(Row);
        if (Row.Script != psNoBlock)
            return;
    }
    try {
        if (Row.PageID.isEmpty() || Row.PageID == QLatin1String("0")) {
            QString id;
            const int mark = m_pages.SavedMark(Row.SiteID, Row.PageID);
            // A positive mark or a failed TakeId ends the attempt before the page is touched.
            if ((mark > 0) || !m_pages.TakeId(id))
                throw ETracking(QStringLiteral("Cannot set PAGE_ID"));
            // Must be set before insert, which writes it into the code. It stays in the row if the
            // insertion fails, so the next attempt uses it instead of taking another.
            Row.PageID = id;
        }
        insert(Row);
    } catch (const ETracking &e) {
        Row.Status = e.text();
    }
}

void TTrackingEngine::DisablePage(TLocalPage &Row)
{
    if (Template.isEmpty() || Row.Script == psNotAnalysed || Row.Script == psNoBlock || Row.Script == psNoBodyTag)
        return;
    // Remembered because remove overwrites Script. Only a page that was enabled has its Status
    // cleared; for the other states an earlier message stays.
    const int was = Row.Script;
    try {
        remove(Row);
        if (was == psEnabled)
            Row.Status.clear();
        // A page with a positive mark keeps its ID and is registered as removed. Otherwise the ID
        // is given back and the page's record deleted, and only then is the row's copy cleared,
        // since both calls need it. If remove throws, none of this happens.
        if (m_pages.SavedMark(Row.SiteID, Row.PageID) > 0) {
            m_pages.RegisterPage(m_siteId, Row.PageID, rmRemoved, QString());
        } else {
            if (!Row.PageID.isEmpty()) {
                m_pages.ReturnId(Row.PageID);
                m_pages.DeletePage(Row.SiteID, Row.PageID);
            }
            Row.PageID.clear();
        }
    } catch (const ETracking &e) {
        Row.Status = e.text();
    }
}

// ---- the template -----------------------------------------------------------------------------

QByteArray LoadCheckedFile(const QString &FileName, const std::function<QString()> &StoredCrc,
                           const std::function<void()> &Fetch, int Attempts)
{
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        // Asked anew in each round, as Fetch may bring a new checksum along with the file.
        const QString crc = StoredCrc();
        QFile f(FileName);
        if (!crc.isEmpty() && f.open(QIODevice::ReadOnly)) {
            const QByteArray data = f.readAll();
            quint32 value = 0xFFFFFFFFu;
            CalcCRC32(data.constData(), qint32(data.size()), value);
            // CRC-32 starts with all bits set and is inverted at the end, so an empty file comes
            // to 0, which the next test refuses.
            value = ~value;
            // The text has eight digits with leading zeros, 0xAB12 being "0000AB12", so the stored
            // checksum must be written the same way, in either letter case.
            if (value != 0 && QString::asprintf("%.8X", value).compare(crc, Qt::CaseInsensitive) == 0)
                return data;
        }
        Fetch();
    }
    return {};
}

bool CopyExternalScript(const QString &ExternalFile, const QString &Folder, const std::function<QString()> &StoredCrc,
                        const std::function<void()> &Fetch)
{
    const QByteArray script = LoadCheckedFile(ExternalFile, StoredCrc, Fetch, 3);
    // Empty means that no attempt gave a file with the right checksum; the copy already in the
    // folder is then left as it is.
    if (script.isEmpty())
        return false;
    const QString target = noSlash(Folder) + QStringLiteral("/zembra.js");
    QFile current(target);
    // A copy with the same bytes is not written again, so its file time stays.
    if (current.open(QIODevice::ReadOnly) && current.readAll() == script)
        return true;
    current.close();
    const QString temp = TempPageName(target);
    QFile out(temp);
    // Written beside the target and renamed over it, so a failed write leaves the old script in
    // place. Unlike replacePage, this removes its temporary file on failure and answers false
    // instead of throwing.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(script) != script.size() || !out.flush()) {
        out.close();
        QFile::remove(temp);
        return false;
    }
    out.close();
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(temp);
        return false;
    }
    return true;
}

} // namespace zb::host

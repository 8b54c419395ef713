/*
 * Carries out copy, delete and attribute jobs in which the source, the target, both or neither is
 * an FTP site. CopyFiles, DeleteFiles and SetAttributes do no work themselves; they fill m_steps
 * with the step methods in the order these depend on each other. The steps share m_fileList, whose
 * first m_folderCount entries are taken as the folders, and the byte counters behind the progress
 * lines. While a job runs, the display events of its sites are redirected to the job, and DoDone
 * ends that.
 */
#include "filemanager/ftp/STFTPThread.h"

#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtWidgets/QMessageBox>

namespace {

// "#,##" gives nothing for 0: a progress line counts "0 bytes from 4,000",
// never " bytes from 4,000".
QString grouped(qint64 v) { return v == 0 ? QStringLiteral("0") : FormatSizeText(v); }

} // namespace

// Serves as both test and conversion: a local node, or a null pointer, gives null, so callers can
// treat "not a site" and "no such side" alike.
TSTBaseFTPVNode *TSTFTPThread::siteOf(TSTBaseFilesVNode *n) const
{
    return dynamic_cast<TSTBaseFTPVNode *>(n);
}

void TSTFTPThread::CopyFiles()
{
    Recursive = true;
    // Connecting comes first because a site refuses to work unless it is connected. The folders
    // must be made before the files, since _CopyFiles looks up each file's destination in
    // m_createdFolders.
    m_steps = {[this] { return _Connect(); }, [this] { return _CreateListFiles(); },
               [this] { return _CreateFolders(); }, [this] { return _CopyFiles(); }};
}

void TSTFTPThread::DeleteFiles()
{
    m_steps = {[this] { return _Connect(); }, [this] { return _CreateListFiles(); },
               [this] { return _DeleteFiles(); }};
}

void TSTFTPThread::SetAttributes()
{
    m_steps = {[this] { return _Connect(); }, [this] { return _CreateListFiles(); },
               [this] { return _ChangeAttr(); }};
}

void TSTFTPThread::_Terminate()
{
    TSTFilesThread::_Terminate();
    // Once the job is done its sessions are left alone, so a late call does not stop a command
    // that somebody else has started on them.
    if (!m_done) {
        // Stops the running command; the tree's state is left to its owner.
        // A detached job's sessions are its private roots' (the job thread
        // moves its root and target within those trees).
        TSTBaseFilesVNode *root = InThread ? m_privateRoot : m_root;
        TSTBaseFilesVNode *target = InThread ? m_privateTarget : m_target;
        if (TSTBaseFTPVNode *s = siteOf(root))
            s->GetFtpClient()->_Terminate();
        if (TSTBaseFTPVNode *s = siteOf(target))
            s->GetFtpClient()->_Terminate();
    }
}

void TSTFTPThread::DoExecute()
{
    TSTFilesThread::DoExecute();
    // Each pair holds a node and the address of the member that keeps its old handler, so the loop
    // writes straight into the right member. The new handler captures this and must not stay
    // installed after the job object is gone.
    for (auto [node, saved] : {std::pair{m_root, &m_savedRootDisplay}, std::pair{m_target, &m_savedTargetDisplay}}) {
        if (TSTBaseFTPVNode *s = siteOf(node)) {
            *saved = s->GetOnDisplayEvent();
            s->SetOnDisplayEvent([this](TSTBaseFilesVNode *n, const QString &t, TSTStatusLevel l) {
                OnFTPClientDisplay(n, t, l);
            });
        }
    }
}

void TSTFTPThread::DoDone()
{
    // A detached job's private sessions end with it.
    if (InThread)
        for (TSTBaseFilesVNode *n : {m_privateRoot, m_privateTarget})
            if (TSTBaseFTPVNode *s = siteOf(n); s && s->Connected())
                s->Disconnect();
    if (TSTBaseFTPVNode *s = siteOf(m_root))
        s->SetOnDisplayEvent(m_savedRootDisplay);
    if (TSTBaseFTPVNode *s = siteOf(m_target))
        s->SetOnDisplayEvent(m_savedTargetDisplay);
    TSTFilesThread::DoDone();
}

void TSTFTPThread::OnFTPClientDisplay(TSTBaseFilesVNode *, const QString &Text, TSTStatusLevel)
{
    // The node and the level of the message are dropped; only the text goes on, and the latest one
    // is kept in m_displayText.
    m_displayText = Text;
    CallDisplay(Text);
}

bool TSTFTPThread::_Connect()
{
    bool result = true;
    if (TSTBaseFTPVNode *s = siteOf(m_root)) {
        CallChangeCaption(QStringLiteral("Connecting with server %1").arg(s->GetRootClass()->GetCaption()));
        // An open session is reused; Connect() is called only when there is none. A local side is
        // passed over, so a job between two local folders gets true without any connecting.
        result = s->Connected() || s->Connect();
    }
    if (TSTBaseFTPVNode *s = siteOf(m_target)) {
        CallChangeCaption(QStringLiteral("Connecting with server %1").arg(s->GetRootClass()->GetCaption()));
        result = s->Connected() || s->Connect();
    }
    return result;
}

// Rebuilds the selected folder tree under m_target. Entry i of m_createdFolders must belong to
// entry i of m_fileList, because _CopyFiles pairs them by index; the first folder that cannot be
// made therefore ends the step with false.
bool TSTFTPThread::_CreateFolders()
{
    m_totalDone = 0;
    CallChangeMainProgress(0);
    m_createdFolders.clear();
    if (m_fileList.empty())
        return true;
    // The level of the first folder stands for the level of the selection. Entries deeper than
    // this lie inside a selected folder.
    const int baseLevel = m_fileList.front()->IsFolder() ? m_fileList.front()->GetLevel() : 0;
    QString base;
    if (m_folderCount > 0)
        CallChangeCaption(QStringLiteral("Create folder: %1").arg(QString()));
    for (int i = 0; i < m_folderCount; ++i) {
        if (m_terminated)
            return false;
        TSTBaseFilesVNode *entry = m_fileList[size_t(i)];
        if (!entry->IsFolder())
            break;
        CallChangeProgress(0);
        // A folder at the selection's level, or above it, sets the base to its parent's name.
        // Deeper folders keep that base, so their path is counted from where the selection starts.
        if (baseLevel >= entry->GetLevel() && entry->GetParent())
            base = entry->GetParent()->GetName();
        QString rel;
        // The part of the name after the base is the path to make in the target: with base "/pub"
        // the entry "/pub/docs/a" gives "/docs/a".
        const int at = base.isEmpty() ? -1 : entry->GetName().indexOf(base);
        if (at >= 0)
            rel = entry->GetName().mid(at + base.size());
        // Without a base, or when the name does not contain it, the folder goes directly under the
        // target by its caption.
        if (base.isEmpty() || rel.isEmpty())
            rel = entry->GetCaption();
        CallChangeCaption(QStringLiteral("Create folder: %1").arg(entry->GetCaption()));
        TSTBaseFilesVNode *made = m_target->_CreateFolder(rel);
        // Getting m_target itself back counts as failure too, as no separate folder came of the
        // call.
        if (!made || made == m_target)
            return false;
        m_createdFolders.push_back(made);
        if (made->GetParent())
            made->GetParent()->SetSorted(false);
        CallChangeProgress(100);
        CallChangeMainProgress(m_totalSize > 0 ? int(double(m_totalDone) / m_totalSize * 100) : 0);
    }
    return true;
}

void TSTFTPThread::progressLines(bool Whole)
{
    // An empty file counts as size 1 to avoid dividing by zero; it shows 0% until Whole forces
    // 100. The percentage is cut, not rounded: 3,999 of 4,000 bytes still show 99%.
    const qint64 size = m_fileSize == 0 ? 1 : m_fileSize;
    const int pct = Whole ? 100 : int(double(m_fileDone) / size * 100);
    CallChangeProgress(pct);
    CallChangeOneCaption(QStringLiteral("%1, %2 bytes from %3 are copied")
                             .arg(QString::number(pct) + QLatin1Char('%'), grouped(m_fileDone), grouped(m_fileSize)));
    const int total = m_totalSize > 0 ? int(double(m_totalDone) / m_totalSize * 100) : 0;
    CallChangeMainProgress(total);
    CallChangeMainCaption(QStringLiteral("Total: %1, %2 bytes from %3 are copied")
                              .arg(QString::number(total) + QLatin1Char('%'), grouped(m_totalDone), grouped(m_totalSize)));
}

// Count is the running total for the current file, not the size of the last block, so the
// difference is what goes into the job's total: reports of 1,000 and then 2,500 add 1,000 and
// 1,500.
void TSTFTPThread::OnFTPClientProgress(TSTFtpClient *, qint64 Count, bool &Abort)
{
    // Set before the early return below, so that a stopped job ends the transfer even on a report
    // that is otherwise ignored.
    Abort = m_terminated;
    // A retry may start counting from the beginning again. If the first try reached 3,000, reports
    // below that are ignored, and one of 3,500 adds only 500, so no bytes are counted twice.
    if (Count < m_fileDone)
        return;
    const qint64 delta = Count - m_fileDone;
    m_fileDone = Count;
    if (m_totalSize > 0)
        m_totalDone += delta;
    progressLines();
}

void TSTFTPThread::ShowDialog()
{
    // With no existing file or no handler nothing is asked, and Result stays as it was; _CopyFiles
    // then turns a remaining so_Ask into overwriting.
    if (!m_existing || !m_overwrite)
        return;
    // _CopyFiles reads Result right after this, so the handler has to be finished when Synchronize
    // returns.
    Synchronize([this] { m_overwrite(m_existing, m_currentSource, ForAll, ForAllSet, Result); });
}

void TSTFTPThread::CallShowDlg(const QString &Reason)
{
    const QString text = QStringLiteral("Can not copy file:") + QLatin1Char('\r') + QChar(14) + Reason;
    Synchronize([this, text] {
        // A handler set in OnErrorDialog replaces the message box entirely. In the box, whatever
        // is neither Abort nor Retry counts as Ignore.
        if (OnErrorDialog) {
            m_errorAnswer = OnErrorDialog(text);
            return;
        }
        const auto b = QMessageBox::question(nullptr, QString(), text,
                                             QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
        m_errorAnswer = b == QMessageBox::Abort ? ea_Abort : (b == QMessageBox::Retry ? ea_Retry : ea_Ignore);
    });
}

// Copies the entries after the folders one by one: finds the destination folder, settles what to
// do about a file already there, then transfers with retries. Needs the m_createdFolders that
// _CreateFolders leaves behind.
bool TSTFTPThread::_CopyFiles()
{
    CallChangeCaption(QStringLiteral("Copying: %1").arg(QString()));
    // Looking at the first entry is enough to tell whether the source is a site. The outcome of
    // these calls is not checked, because the transfer can switch to binary by itself.
    if (!m_fileList.empty())
        if (TSTBaseFTPVNode *s = siteOf(m_fileList.front()))
            s->GetFtpClient()->Pwd() && s->GetFtpClient()->TypeBinary();
    if (TSTBaseFTPVNode *s = siteOf(m_target))
        s->GetFtpClient()->Pwd() && s->GetFtpClient()->TypeBinary();
    bool result = false;
    const auto progress = [this](TSTFtpClient *c, qint64 n, bool &abort) { OnFTPClientProgress(c, n, abort); };
    const auto localProgress = [this](qint64 n, bool &abort) { OnFTPClientProgress(nullptr, n, abort); };
    for (size_t i = size_t(m_folderCount); i < m_fileList.size(); ++i) {
        TSTBaseFilesVNode *file = m_fileList[i];
        if (m_terminated) {
            result = false;
            // The remaining files are passed over instead of returning here, so that Settle()
            // below is still reached.
            continue;
        }
        m_currentSource = file;
        const QString name = file->GetName();
        // The full name without the caption is the folder with its closing slash:
        // "/pub/docs/a.txt" gives "/pub/docs/".
        const QString folder = name.left(name.size() - file->GetCaption().size());
        CallChangeCaption(QStringLiteral("Copying: %1").arg(file->GetCaption()));
        m_currentTarget = m_target;
        // Folder names get a closing slash to be comparable with that. The index of the match is
        // also the index of the created folder; a file without a match goes directly into
        // m_target.
        for (int f = 0; f < m_folderCount && f < int(m_createdFolders.size()); ++f) {
            QString fn = m_fileList[size_t(f)]->GetName();
            if (!fn.endsWith(QLatin1Char('/')))
                fn += QLatin1Char('/');
            if (fn.compare(folder, Qt::CaseInsensitive) == 0) {
                m_currentTarget = m_createdFolders[size_t(f)];
                break;
            }
        }
        TSTBaseFTPVNode *site = siteOf(file);
        const bool download = site != nullptr;
        // Null for a copy between two local folders.
        TSTBaseFTPVNode *siteSide = download ? site : siteOf(m_currentTarget);
        m_overwrite = siteSide ? siteSide->GetOnOverwrite() : m_currentTarget->GetOnOverwrite();
        // The file's line starts at 0 of its size: a line with empty numbers
        // stays on the screen while a question waits, and for a file that
        // moves no bytes at all.
        m_fileDone = 0;
        m_fileSize = file->Size;
        progressLines();
        // Without an answer for all files each one starts undecided; with one, the Result of the
        // earlier file stays in force.
        if (!ForAll)
            Result = so_Ask;
        TSTOverwriteSet choice = Result;
        if (download) {
            m_fileSize = file->Size;
            if (file->IsLink) {
                const QString link = file->LinkPath;
                // Splits the link at its last slash or colon: "/data/a.bin" gives the folder
                // "/data/" and the file "a.bin". A link with neither is a bare name, looked for in
                // the folder of the link itself.
                int cut = std::max(link.lastIndexOf(QLatin1Char('/')), link.lastIndexOf(QLatin1Char(':')));
                TSTFtpClient *c = site->Client();
                c->setHostFileName(link.mid(cut + 1));
                c->setHostDirName(cut >= 0 ? link.left(cut + 1) : file->GetParent()->GetName());
                if (site->GetFtpClient()->Cwd() && site->GetFtpClient()->Size()) {
                    // The listed size of a link need not be that of the file it points to. The
                    // total is corrected by the difference, which has to happen before file->Size
                    // is overwritten: listed 11, really 4,000, adds 3,989.
                    m_totalSize += c->sizeResult() - file->Size;
                    file->Size = c->sizeResult();
                    m_fileSize = file->Size;
                }
            }
        }
        bool interrupted = false;
        m_existing = nullptr;
        m_existingSize = 0;
        // Changed files only: the target's file is looked at even when nobody
        // could be asked.
        if (m_overwrite || (ForAll && ForAllSet == so_Changed)) {
            m_existing = m_currentTarget->GetExistFile(file->GetCaption(), m_existingSize);
            if (m_existing)
                interrupted = m_existingSize < file->Size;
            else
                choice = so_Overwrite;
        } else {
            choice = so_Overwrite;
        }
        if (ForAll && choice == so_Ask)
            choice = Result;
        // A target file shorter than the source follows ForAllSet instead of Result. With 1,000 of
        // 4,000 bytes there and so_Resume set, an upload goes on from 1,000.
        if (interrupted)
            choice = ForAllSet;
        if (choice == so_Ask) {
            ShowDialog();
            choice = Result;
        }
        // Nobody to ask: the file is copied.
        if (choice == so_Ask)
            choice = so_Overwrite;
        // Only what changed: a file the target holds as it is stays there.
        if (choice == so_Changed) {
            // A local file as it is now: the tree's listing may be older.
            qint64 size = file->Size;
            zb::platform::TDateTime date = file->Date;
            if (!download) {
                const QFileInfo now(file->GetName());
                if (now.exists()) {
                    size = now.size();
                    date = zb::platform::dateTimeOf(now.lastModified());
                }
            }
            choice = m_existing && TSTBaseFilesVNode::Unchanged(size, date, m_existing) ? so_Skip : so_Overwrite;
        }
        // Reset once per file and not per attempt; OnFTPClientProgress relies on this to leave out
        // bytes already counted before a retry.
        m_fileDone = 0;
        if (!download)
            m_fileSize = file->Size;
        TSTBaseFilesVNode *made = nullptr;
        bool cancelled = false;
        switch (choice) {
        case so_Overwrite:
        case so_Resume:
            // Each round is one attempt with the same choice. The loop ends on success, on
            // termination or on Ignore; Retry goes round again, and Abort leaves the whole step.
            for (;;) {
                const bool resume = choice == so_Resume;
                if (!siteSide) {
                    // Between two local folders the second argument is the position to go on from,
                    // 0 for a copy from the start.
                    made = file->_CopyFile(m_currentTarget, resume ? m_existingSize : 0, localProgress);
                } else {
                    // The transfer itself switches to binary when the session
                    // is not in it already.
                    if (download)
                        made = resume ? site->_RestGetFile(m_currentTarget, progress)
                                      : site->_GetFile(m_currentTarget, progress);
                    else
                        made = resume ? siteSide->_RestPutFile(file, m_existingSize, progress)
                                      : siteSide->_PutFile(file, progress);
                }
                if (made || m_terminated)
                    break;
                AddFailure(file->GetName(), QStringLiteral("Can not copy file: %1").arg(file->GetName()));
                CallShowDlg(siteSide ? siteSide->Client()->lastResponse() : m_currentTarget->GetError_string());
                if (m_errorAnswer == ea_Abort)
                    return false;
                if (m_errorAnswer == ea_Ignore)
                    break;
            }
            result = made != nullptr;
            if (made) {
                ++m_copied;
                // Copied: the file's row is no longer selected (while others
                // are), so that what stays selected is what is left to do.
                // A detached job's nodes are private copies with no rows.
                if (!InThread)
                    PostNodeChange([file] { file->_ClearSelected(); });
                // A file whose last bytes (or whose nothing, when empty)
                // no progress reported ends at its whole size.
                bool stop = false;
                // Reporting the full size also brings the missing bytes into the job's total: if
                // the last report was 3,500 of 4,000, this adds 500. The stop flag is not looked
                // at, since the file is already there.
                if (m_fileDone < m_fileSize)
                    OnFTPClientProgress(nullptr, m_fileSize, stop);
                else
                    progressLines(true);
            }
            break;
        case so_Skip:
            // A skipped file leaves the outcome as it was: a failure before
            // it stays the job's error, and skipping alone copied nothing.
            m_totalDone += file->Size;
            ++m_skipped;
            progressLines();
            break;
        case so_Cancel:
        default:
            // A break here leaves only the switch, so the flag is needed to end the loop over the
            // files.
            cancelled = true;
            break;
        }
        if (cancelled)
            break;
    }
    // The site has done what was sent ahead (the files' times) when the job ends.
    for (TSTBaseFilesVNode *side : {m_fileList.empty() ? nullptr : m_fileList.front(), m_target})
        if (TSTBaseFTPVNode *s = side ? siteOf(side) : nullptr)
            s->GetFtpClient()->Settle();
    return result && !m_terminated;
}

bool TSTFTPThread::_ChangeAttr()
{
    CallChangeMainProgress(0);
    CallChangeCaption(QStringLiteral("Change attributes: %1").arg(QString()));
    const int count = int(m_fileList.size());
    bool ok = false;
    // Goes from the end of the list to its start. With folders listed ahead of their contents, a
    // folder's new permissions cannot bar the way to entries inside it that are still to be
    // changed.
    for (int i = count - 1; i >= 0; --i) {
        if (m_terminated)
            return false;
        auto *entry = siteOf(m_fileList[size_t(i)]);
        CallChangeProgress(0);
        CallChangeCaption(QStringLiteral("Change attributes: %1").arg(m_fileList[size_t(i)]->GetName()));
        // An entry that is not a site node fails here without any command being sent.
        ok = entry && entry->_SetAttr(AttributeMask);
        if (ok && !InThread)
            PostNodeChange([entry] { entry->_ClearSelected(); });
        else
            AddFailure(m_fileList[size_t(i)]->GetName(), QStringLiteral("Cannot change attributes of %1").arg(m_fileList[size_t(i)]->GetName()));
        CallChangeProgress(100);
        CallChangeMainProgress(int(double(count - i - 1) / count * 100));
    }
    return ok;
}

#pragma once
// TSTFTPThread: the background job that copies files between a site and a
// local folder (either way) or between two local folders, deletes site
// entries and changes their permissions, with the overwrite decision (ask,
// overwrite, skip, resume, cancel), an abort/retry/ignore question on a
// failed transfer and byte-exact progress lines. A detached job (InThread)
// works on private copies of the trees, with sessions of its own to sites.

#include "filemanager/ftp/STBaseFTPVNode.h"
#include "filemanager/nodes/STFilesThread.h"

enum TSTErrorAnswer { ea_Abort = 3, ea_Retry = 4, ea_Ignore = 5 };
// The error dialog: its text, the answer (Abort, Retry or Ignore).
using TSTFTPErrorDialog = std::function<TSTErrorAnswer(const QString &Text)>;

class TSTFTPThread : public TSTFilesThread
{
public:
    using TSTFilesThread::TSTFilesThread;

    void CopyFiles();
    void DeleteFiles() override;
    void SetAttributes();
    void _Terminate() override;

    QString AttributeMask;
    // Asked in the interface thread; unset: a message box.
    TSTFTPErrorDialog OnErrorDialog;
    bool ForAll = false;
    TSTOverwriteSet ForAllSet = so_Ask;
    TSTOverwriteSet Result = so_Ask;
    // How many files the copy step moved and skipped.
    int Copied() const { return m_copied; }
    int Skipped() const { return m_skipped; }

    void OnFTPClientProgress(TSTFtpClient *Sender, qint64 Count, bool &Abort);
    void OnFTPClientDisplay(TSTBaseFilesVNode *Sender, const QString &Text, TSTStatusLevel Status);

protected:
    void DoExecute() override;
    void DoDone() override;
    virtual bool _Connect();
    virtual bool _CreateFolders();
    virtual bool _CopyFiles();
    virtual bool _ChangeAttr();

private:
    TSTBaseFTPVNode *siteOf(TSTBaseFilesVNode *n) const;
    void ShowDialog();
    // The error dialog; Reason: the failing side's last reply or system error.
    void CallShowDlg(const QString &Reason);
    // The file's and the job's lines and bars; Whole: the file is done.
    void progressLines(bool Whole = false);

    TSTFTPDisplayEvent m_savedRootDisplay, m_savedTargetDisplay;
    TSTErrorAnswer m_errorAnswer = ea_Ignore;
    TSTBaseFilesVNode *m_currentSource = nullptr;
    TSTBaseFilesVNode *m_existing = nullptr;
    qint64 m_existingSize = 0;
    TSTBaseFilesVNode *m_currentTarget = nullptr;
    TSTFTPOverwriteEvent m_overwrite;
    qint64 m_fileDone = 0;
    qint64 m_fileSize = 0;
    QString m_displayText;
    int m_copied = 0, m_skipped = 0;
};

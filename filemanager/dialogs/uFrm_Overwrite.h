#pragma once
// "Overwrite file(s) ?": what to do with a file that already exists at the
// target: overwrite, skip, resume (only when the existing file is the
// shorter), overwrite only when changed (another size or a newer time) or
// cancel, optionally for all files that follow.

#include "filemanager/ftp/STBaseFTPVNode.h"

#include <QtCore/QDateTime>
#include <QtWidgets/QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

class Tfrm_FTPOverwrite : public QDialog
{
    Q_OBJECT
public:
    // Modal results of the four buttons.
    enum { mrYes = 6, mrNo = 7, mrRetry = 4, mrCancel = 2, mrChanged = 100 };
    explicit Tfrm_FTPOverwrite(QWidget *AOwner = nullptr);
    void SetFileName(const QString &v);
    QString GetFileName() const { return m_fileName; }
    void SetFilePath(const QString &v);
    QString GetFilePath() const { return m_filePath; }
    void SetExistFile(qint64 Size, const QDateTime &Date, const QDateTime &Time);
    void SetNewFile(qint64 Size, const QDateTime &Date, const QDateTime &Time);
    TSTOverwriteSet GetforAllFiles() const;
    void SetforAllFiles(TSTOverwriteSet Value);
    TSTOverwriteSet Execute(bool &ForAll, TSTOverwriteSet &ForAllSet);

    QPushButton *Button(TSTOverwriteSet Which) const;
    QCheckBox *ForAllBox() const { return m_forAll; }
    QString ExistSizeText() const;
    QString NewSizeText() const;

public slots:
    void reject() override;

private:
    void forAllChanged();
    QLabel *m_name, *m_path, *m_newSize, *m_newDate, *m_newTime, *m_oldSize, *m_oldDate, *m_oldTime, *m_interrupted;
    QPushButton *m_overwrite, *m_skip, *m_resume, *m_changed, *m_cancel;
    QCheckBox *m_forAll;
    QRadioButton *m_rbOverwrite, *m_rbResume, *m_rbSkip, *m_rbAsk, *m_rbChanged;
    QString m_fileName, m_filePath;
    qint64 m_existSize = 0, m_newSizeValue = 0;
};

extern Tfrm_FTPOverwrite *frm_FTPOverwrite;

/*
 * Keeps the name and path both as strings and in labels: the setters update the two together, the
 * getters read the strings, and Execute runs the dialog with the caller's path as input and
 * output.
 */
#pragma once
// "Copy": confirms a copy of the named file(s) to a target path.

#include <QtWidgets/QDialog>

class QCheckBox;
class QLabel;

class Tfrm_FTPCopyFiles : public QDialog
{
    Q_OBJECT
public:
    explicit Tfrm_FTPCopyFiles(QWidget *AOwner = nullptr);
    void SetFileName(const QString &v);
    QString GetFileName() const { return m_fileName; }
    void SetFilePath(const QString &v);
    QString GetFilePath() const { return m_filePath; }
    bool Execute(QString &Path, bool &InThread);
    QCheckBox *InBackgroundBox() const { return m_inBackground; }

private:
    QLabel *m_name, *m_path;
    QCheckBox *m_inBackground;
    QString m_fileName, m_filePath;
};

extern Tfrm_FTPCopyFiles *frm_FTPCopyFiles;

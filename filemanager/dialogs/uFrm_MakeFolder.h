#pragma once
// "Make folder": names a new folder in a parent folder.

#include <QtWidgets/QDialog>

class QLabel;
class QLineEdit;

class Tfrm_FTPMakeFolder : public QDialog
{
    Q_OBJECT
public:
    explicit Tfrm_FTPMakeFolder(QWidget *AOwner = nullptr);
    void SetFilePath(const QString &v);
    void SetFileName(const QString &v) { SetFilePath(v); }
    // After Ok: the parent text directly followed by the new name.
    QString GetFilePath() const { return m_fullPath; }
    QString GetFileName() const { return m_parent; }
    bool Execute(QString &Name);
    QLineEdit *NameEdit() const { return m_edit; }

private:
    QLabel *m_label;
    QLineEdit *m_edit;
    QString m_parent, m_fullPath;
};

extern Tfrm_FTPMakeFolder *frm_FTPMakeFolder;

#pragma once
// "Deleting": confirms the deletion of a file, a folder or several items.

#include <QtWidgets/QDialog>

class QLabel;

class Tfrm_DeleteFiles : public QDialog
{
    Q_OBJECT
public:
    explicit Tfrm_DeleteFiles(QWidget *AOwner = nullptr);
    void SetTypeFile(const QString &v);
    QString GetTypeFile() const;
    void SetFileName(const QString &v);
    QString GetFileName() const { return m_fileName; }
    // The name as shown.
    QString ShownName() const;
    bool Execute();

private:
    QLabel *m_kind, *m_name;
    QString m_fileName;
};

extern Tfrm_DeleteFiles *frm_DeleteFiles;

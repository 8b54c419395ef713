/*
 * Asks the user to confirm a copy and reports the choice; nothing here copies files. The caller
 * sets the file name before Execute, which shows Path as the target and writes its arguments only
 * after Ok.
 */
#include "filemanager/dialogs/uFrm_CopyFiles.h"

#include "platform/ui/PlainText.h"
#include "filemanager/dialogs/DialogButtons.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

Tfrm_FTPCopyFiles *frm_FTPCopyFiles = nullptr;

Tfrm_FTPCopyFiles::Tfrm_FTPCopyFiles(QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("frm_FTPCopyFiles"));
    setWindowTitle(QStringLiteral("Copy"));
    resize(312, 111);
    auto *v = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_name = zb::platform::PlainLabel(this);
    m_name->setFont(zb::filemanager::boldFont(m_name->font()));
    m_path = zb::platform::PlainLabel(this);
    m_path->setFont(m_name->font());
    form->addRow(QStringLiteral(" Copy: "), m_name);
    form->addRow(QStringLiteral(" To:"), m_path);
    v->addLayout(form);
    m_inBackground = new QCheckBox(QStringLiteral("Process in background"), this);
    v->addWidget(m_inBackground);
    v->addWidget(zb::filemanager::addOkCancel(this));
}

void Tfrm_FTPCopyFiles::SetFileName(const QString &v) { m_fileName = v; m_name->setText(v); }
void Tfrm_FTPCopyFiles::SetFilePath(const QString &v) { m_filePath = v; m_path->setText(v); }

bool Tfrm_FTPCopyFiles::Execute(QString &Path, bool &InThread)
{
    SetFilePath(Path);
    // Cancel leaves the caller's Path and InThread alone, though GetFilePath already returns the
    // path shown.
    if (exec() != QDialog::Accepted)
        return false;
    m_filePath = m_path->text();
    Path = m_filePath;
    // Execute does not reset this box, so a dialog used again opens with the previous choice still
    // in place.
    InThread = m_inBackground->isChecked();
    return true;
}

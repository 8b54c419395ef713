/*
 * Asks for the name of a new folder below a parent that SetFilePath stores and shows. Execute runs
 * the dialog modally and passes the name back through its argument.
 */
#include "filemanager/dialogs/uFrm_MakeFolder.h"

#include "platform/ui/PlainText.h"
#include "filemanager/dialogs/DialogButtons.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

Tfrm_FTPMakeFolder *frm_FTPMakeFolder = nullptr;

Tfrm_FTPMakeFolder::Tfrm_FTPMakeFolder(QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("frm_FTPMakeFolder"));
    setWindowTitle(QStringLiteral("Make folder"));
    resize(312, 100);
    auto *v = new QVBoxLayout(this);
    v->addWidget(new QLabel(QStringLiteral(" Make folder in:"), this));
    m_label = zb::platform::PlainLabel(this);
    m_label->setFont(zb::filemanager::boldFont(m_label->font()));
    v->addWidget(m_label);
    m_edit = new QLineEdit(this);
    v->addWidget(m_edit);
    v->addWidget(zb::filemanager::addOkCancel(this));
}

void Tfrm_FTPMakeFolder::SetFilePath(const QString &v)
{
    m_parent = v;
    m_label->setText(v);
}

bool Tfrm_FTPMakeFolder::Execute(QString &Name)
{
    m_edit->setText(Name);
    m_edit->selectAll();
    if (exec() != QDialog::Accepted)
        return false;
    Name = m_edit->text();
    // No separator is added, so the parent has to end with one: "/pub/" and "new" give "/pub/new".
    // After Cancel the earlier full path stays.
    m_fullPath = m_parent + Name;
    return true;
}

/*
 * Asks whether an item should be deleted and returns only the answer; the deletion is up to the
 * caller. The kind and the name are set first, then Execute runs the dialog and gives true for Ok,
 * false for Cancel or Escape.
 */
#include "filemanager/dialogs/uFrm_DeleteFiles.h"

#include "platform/ui/PlainText.h"
#include "filemanager/dialogs/DialogButtons.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

Tfrm_DeleteFiles *frm_DeleteFiles = nullptr;

Tfrm_DeleteFiles::Tfrm_DeleteFiles(QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("frm_DeleteFiles"));
    setWindowTitle(QStringLiteral("Deleting"));
    resize(312, 94);
    auto *v = new QVBoxLayout(this);
    auto *line = new QHBoxLayout;
    // This word stays in the sentence until SetTypeFile replaces it.
    m_kind = new QLabel(QStringLiteral("folder"), this);
    line->addWidget(new QLabel(QStringLiteral(" Delete "), this));
    line->addWidget(m_kind);
    line->addWidget(new QLabel(QStringLiteral(" :"), this));
    line->addStretch(1);
    v->addLayout(line);
    m_name = zb::platform::PlainLabel(this);
    m_name->setFont(zb::filemanager::boldFont(m_name->font()));
    m_name->setAlignment(Qt::AlignCenter);
    v->addWidget(m_name);
    v->addWidget(zb::filemanager::addOkCancel(this));
}

void Tfrm_DeleteFiles::SetTypeFile(const QString &v) { m_kind->setText(v); }
QString Tfrm_DeleteFiles::GetTypeFile() const { return m_kind->text(); }
// Two spaces go before the shown name only: for "a.txt", GetFileName returns "a.txt" and ShownName
// returns it with the spaces.
void Tfrm_DeleteFiles::SetFileName(const QString &v) { m_fileName = v; m_name->setText(QStringLiteral("  ") + v); }
QString Tfrm_DeleteFiles::ShownName() const { return m_name->text(); }
bool Tfrm_DeleteFiles::Execute() { return exec() == QDialog::Accepted; }

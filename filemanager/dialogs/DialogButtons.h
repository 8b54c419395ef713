/*
 * Builds the closing button row for a dialog and makes bold copies of fonts. Either button ends
 * the dialog's exec() with Accepted or Rejected, and the caller must still put the returned box
 * into a layout.
 */
#pragma once
// The "Ok" (default) and "Cancel" (Escape) pair the file dialogs end with.

#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QPushButton>

namespace zb::filemanager {

inline QDialogButtonBox *addOkCancel(QDialog *dialog)
{
    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *ok = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btOk"));
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("btCancel"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

inline QFont boldFont(QFont f)
{
    // The font was passed by value, so a widget changes only once the result goes back through
    // setFont.
    f.setBold(true);
    return f;
}

} // namespace zb::filemanager

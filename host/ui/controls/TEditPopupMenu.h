#pragma once
// The host's shared edit pop-up menu for its text fields: Undo, Cut, Copy,
// Paste, Delete and Select All, acting on the field it was opened on and
// enabled by that field's state. A password field gives no text out (Cut
// and Copy stay disabled), as its own menu would.

#include <QtCore/QPointer>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>

namespace zb::host {

class TEditPopupMenu : public QMenu
{
    Q_OBJECT
public:
    explicit TEditPopupMenu(QWidget *parent = nullptr);
    ~TEditPopupMenu() override;

    // The menu the fields open: the last one made that still exists.
    static TEditPopupMenu *Shared();
    // Makes Edit open the shared menu on a right click (its standard menu
    // while no shared menu exists).
    static void Attach(QLineEdit *Edit);

    // Makes Edit the target and enables the items by its state.
    void Prepare(QLineEdit *Edit);
    QLineEdit *Target() const { return m_target; }

    QAction *miUndo, *miCut, *miCopy, *miPaste, *miDelete, *miSelectAll;

private:
    QPointer<QLineEdit> m_target;
};

} // namespace zb::host

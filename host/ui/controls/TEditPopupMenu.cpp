/*
 * Builds one edit menu that several text fields can share. The constructor makes the new menu the
 * shared one, Attach hooks a field's right click, and each opening runs Prepare before exec, so
 * that the actions work on the field just clicked and are enabled for it. The target is a guarded
 * pointer, so an action does nothing once its field is gone.
 */
#include "host/ui/controls/TEditPopupMenu.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeySequence>
#include <QtWidgets/QLineEdit>

#include <memory>

namespace zb::host {

namespace {
// Turns null when the menu it holds is deleted, which sends attached fields back to their standard
// menu.
QPointer<TEditPopupMenu> g_shared;
} // namespace

TEditPopupMenu::TEditPopupMenu(QWidget *parent) : QMenu(parent)
{
    setObjectName(QStringLiteral("EditPopupMenu"));
    auto item = [this](const char *name, const QString &caption, QKeySequence::StandardKey key, auto step) {
        QAction *a = addAction(caption);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(QKeySequence(key));
        a->setShortcutVisibleInContextMenu(true);
        connect(a, &QAction::triggered, this, [this, step] {
            if (m_target)
                step(*m_target);
        });
        return a;
    };
    miUndo = item("miUndo", QStringLiteral("&Undo"), QKeySequence::Undo, [](QLineEdit &e) { e.undo(); });
    addSeparator();
    miCut = item("miCut", QStringLiteral("Cu&t"), QKeySequence::Cut, [](QLineEdit &e) { e.cut(); });
    miCopy = item("miCopy", QStringLiteral("&Copy"), QKeySequence::Copy, [](QLineEdit &e) { e.copy(); });
    miPaste = item("miPaste", QStringLiteral("&Paste"), QKeySequence::Paste, [](QLineEdit &e) { e.paste(); });
    miDelete = item("miDelete", QStringLiteral("&Delete"), QKeySequence::Delete, [](QLineEdit &e) { e.del(); });
    addSeparator();
    miSelectAll = item("miSelectAll", QStringLiteral("Select &All"), QKeySequence::SelectAll,
                       [](QLineEdit &e) { e.selectAll(); });
    g_shared = this;
}

TEditPopupMenu::~TEditPopupMenu() = default;

TEditPopupMenu *TEditPopupMenu::Shared()
{
    return g_shared;
}

void TEditPopupMenu::Attach(QLineEdit *Edit)
{
    Edit->setContextMenuPolicy(Qt::CustomContextMenu);
    // The field is also the context object, so the connection ends with it and the captured
    // pointer does not outlive the field.
    connect(Edit, &QWidget::customContextMenuRequested, Edit, [Edit](const QPoint &at) {
        if (TEditPopupMenu *menu = Shared()) {
            menu->Prepare(Edit);
            menu->exec(Edit->mapToGlobal(at));
        } else {
            // createStandardContextMenu leaves the menu to the caller to delete, hence the
            // unique_ptr.
            std::unique_ptr<QMenu> own(Edit->createStandardContextMenu());
            own->exec(Edit->mapToGlobal(at));
        }
    });
}

void TEditPopupMenu::Prepare(QLineEdit *Edit)
{
    m_target = Edit;
    // With a null Edit these three flags are false and all six items end up disabled.
    const bool editable = Edit && !Edit->isReadOnly();
    const bool selected = Edit && Edit->hasSelectedText();
    // In any echo mode but Normal, Cut and Copy are off; Delete stays possible because it puts
    // nothing on the clipboard.
    const bool shown = Edit && Edit->echoMode() == QLineEdit::Normal;
    const QClipboard *clipboard = QGuiApplication::clipboard();
    miUndo->setEnabled(editable && Edit->isUndoAvailable());
    miCut->setEnabled(editable && selected && shown);
    miCopy->setEnabled(selected && shown);
    miPaste->setEnabled(editable && clipboard && !clipboard->text().isEmpty());
    miDelete->setEnabled(editable && selected);
    miSelectAll->setEnabled(Edit && !Edit->text().isEmpty() && Edit->selectedText() != Edit->text());
}

} // namespace zb::host

/*
 * Runs an incremental search over a list from a popup edit. ShowPopupControl() remembers the
 * current selection and resets the edit, whose keys then go through HandleChar(). Enter after a
 * match keeps the found item; otherwise closing the popup by Enter, Escape or loss of focus
 * restores the remembered selection. While the popup is visible the list forwards its own keys to
 * it, so typing works whichever of the two has the focus.
 */
#include "filemanager/controls/uExListView.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>

TSTSearchEdit::TSTSearchEdit(TSTExListView *AOwner)
    : QLineEdit(AOwner), m_list(AOwner)
{
    // A bordered tool window of its own, above the list, owned by the list.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setFrame(true);
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    hide();
}

int TSTSearchEdit::FindItem(const QString &Text, bool Select)
{
    // Owner-data lists answer no find requests: nothing is found there.
    if (!m_list || m_list->GetOwnerData() || Text.isEmpty())
        return -1;
    for (int i = 0; i < m_list->Items->Count; ++i)
        if (m_list->Items->GetCaption(i).startsWith(Text, Qt::CaseInsensitive)) {
            if (Select)
                m_list->Items->SetSelected(i);
            return i;
        }
    return -1;
}

// A negative Item means there was no selection to return to, so the selection is cleared without
// moving the focus or scrolling.
void TSTSearchEdit::takeItem(int Item)
{
    if (Item >= 0) {
        m_list->Items->SetSelected(Item);
        m_list->Items->SetState(Item, LVIS_FOCUSED, LVIS_FOCUSED);
        m_list->scrollTo(m_list->model()->index(Item, 0));
    } else {
        m_list->Items->SetSelected(-1);
    }
}

void TSTSearchEdit::HandleChar(QChar Ch)
{
    if (Ch == QChar(27) || Ch == QChar(13)) {
        int item;
        if (Ch == QChar(13) && m_lastMatch != -1) {
            // Set before the popup is hidden, so that losing the focus does not bring the old
            // selection back.
            m_accepted = true;
            item = m_lastMatch;
        } else {
            m_accepted = false;
            item = m_list->m_savedSelection;
        }
        takeItem(item);
        clear();
        m_list->HidePopupControl();
        return;
    }
    QString candidate;
    const bool printable = Ch.unicode() >= 32;
    if (printable) {
        candidate = text() + Ch;
    } else {
        if (Ch == QChar(8))
            backspace();
        candidate = text();
    }
    if (candidate.isEmpty())
        return;
    // A typed character enters the edit only if the longer text still matches. With "alpha" and
    // "beta", typing "b" selects "beta"; a following "x" finds nothing, so the text stays "b" and
    // the selection stays put.
    const int found = FindItem(candidate, true);
    if (found >= 0) {
        m_lastMatch = found;
        m_list->scrollTo(m_list->model()->index(found, 0));
        if (printable)
            insert(QString(Ch));
    }
}

void TSTSearchEdit::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Escape: HandleChar(QChar(27)); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: HandleChar(QChar(13)); return;
    case Qt::Key_Backspace: HandleChar(QChar(8)); return;
    default:
        break;
    }
    // Only the first character of a key's text is used; keys without printable text, such as the
    // arrows, keep their usual line edit behaviour.
    const QString t = e->text();
    if (!t.isEmpty() && t[0].unicode() >= 32)
        HandleChar(t[0]);
    else
        QLineEdit::keyPressEvent(e);
}

void TSTSearchEdit::focusOutEvent(QFocusEvent *e)
{
    QLineEdit::focusOutEvent(e);
    QWidget *to = QApplication::focusWidget();
    // Focus moving to the list does not count as leaving, since the list passes its keys back
    // here.
    if (isVisible() && to != this && to != m_list && !m_accepted && m_list->Items) {
        takeItem(m_list->m_savedSelection);
        m_list->HidePopupControl();
    }
}

TSTExListView::TSTExListView(QWidget *AOwner) : TSTCustomListView(AOwner), m_edit(new TSTSearchEdit(this)) {}

void TSTExListView::ShowPopupControl()
{
    m_savedSelection = Items->GetSelected();
    m_edit->Reset();
    int width = 0;
    // Visual position 0 is translated to a logical column, so the popup is as wide as the leftmost
    // column even after columns were moved.
    if (Columns->Count > 0)
        width = Columns->GetWidth(header()->logicalIndex(0));
    if (width <= 0)
        width = 100;
    // The edit is a window of its own, so its position must be in screen coordinates.
    const QPoint bottomLeft = mapToGlobal(QPoint(0, height()));
    m_edit->setGeometry(bottomLeft.x(), bottomLeft.y(), width, 18);
    m_edit->show();
    m_edit->raise();
}

void TSTExListView::HidePopupControl()
{
    m_edit->hide();
    if (isEnabled() && isVisible())
        setFocus();
}

void TSTExListView::keyPressEvent(QKeyEvent *e)
{
    if (m_edit->isVisible()) {
        // Keys reaching the list while the popup is open are the popup's.
        QKeyEvent copy(e->type(), e->key(), e->modifiers(), e->text());
        QApplication::sendEvent(m_edit, &copy);
        return;
    }
    // The keypad modifier is masked out before the test; Shift or Alt held along with Ctrl still
    // rules the shortcut out.
    if (e->key() == Qt::Key_F && (e->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
        ShowPopupControl();
        return;
    }
    TSTCustomListView::keyPressEvent(e);
}

bool TSTExListView::OpenOnEnter(QKeyEvent *e)
{
    if ((e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter) || m_edit->isVisible() || GetEditHandle())
        return false;
    // Enter counts as handled even with nothing selected; the double click is then left out.
    const int sel = Items->GetSelected();
    if (sel != -1)
        DoDblClick(sel);
    return true;
}

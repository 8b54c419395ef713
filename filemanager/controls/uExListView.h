#pragma once
// The list control with a type-ahead search popup: Ctrl+F opens a small edit
// under the list; typing selects the first item whose caption starts with the
// text (case-insensitive), Enter keeps it, Escape or leaving the popup goes
// back to the selection the list had when the popup opened.

#include "filemanager/controls/uSTListViews.h"

#include <QtWidgets/QLineEdit>

class TSTExListView;

class TSTSearchEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TSTSearchEdit(TSTExListView *AOwner);
    // First item whose caption starts with Text, -1 when none; with Select it
    // becomes the only selected item.
    virtual int FindItem(const QString &Text, bool Select);
    int LastMatch() const { return m_lastMatch; }
    bool Accepted() const { return m_accepted; }
    void Reset() { m_lastMatch = -1; m_accepted = false; }
    // One character as the popup gets it (a key's text, or Escape/Enter/Backspace).
    void HandleChar(QChar Ch);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;

private:
    void takeItem(int Item);
    TSTExListView *m_list;
    int m_lastMatch = -1;
    bool m_accepted = false;
};

class TSTExListView : public TSTCustomListView
{
    Q_OBJECT
public:
    explicit TSTExListView(QWidget *AOwner = nullptr);
    TSTSearchEdit *SearchEdit() const { return m_edit; }
    int SavedSelection() const { return m_savedSelection; }
    virtual void ShowPopupControl();
    virtual void HidePopupControl();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    // Enter outside the popup and any label edit opens the selected item as a
    // double click does; true when the key was Enter.
    bool OpenOnEnter(QKeyEvent *e);

private:
    friend class TSTSearchEdit;
    int m_savedSelection = -1;
    TSTSearchEdit *m_edit;
};

#pragma once
// A single-line edit with a row of small buttons at its right edge and a
// resizable popup that can host any control. A drop-down-arrow button moves
// the popup control into the popup, shows it under the edit and runs a local
// event loop until the popup closes (Escape, the button again, a click
// elsewhere, the application losing the activation, a modal result, or
// code); closing lets OnCloseup accept or reject a new text. The popup's
// bottom bar has a size grip and an optional button of its own.

#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtGui/QKeySequence>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

#include <functional>
#include <memory>
#include <vector>

class TSTCustomDropDownEdit;

enum TButtonState { bsUp, bsDisabled, bsDown, bsExclusive, bsHot };
enum TComboNCButton { ncbPush, ncbPushCheck, ncbCheck, ncb3State };
enum TSTPopupStyle { psPopup, psPopupList };
enum TSTEditButtonStyle { cbsEllipsis, cbsDownArrow, cbsCustom };
enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

using TSTButtonsClick = std::function<void(QObject *Sender, int Index)>;
using TSTPopupEvent = std::function<void(QObject *Sender, const QString &EditText)>;
using TSTOnCloseupEvent = std::function<void(QObject *Sender, QString &Text, bool &Accept)>;

// The placement rule of an opening popup: below the edit at its left edge,
// right-aligned with the edit when it would pass the work area's right edge
// and that edge is the nearer one, above the edit when it would pass the
// bottom and there is more room above.
QRect CalcPopupRect(const QRect &Edit, QSize Popup, const QRect &WorkArea);

class TSTEditGraphicButton : public QToolButton
{
    Q_OBJECT
public:
    explicit TSTEditGraphicButton(QWidget *Parent);
    TSTEditButtonStyle ButtonStyle = cbsCustom;
    TButtonState State = bsUp;
    void SetButtonStyle(TSTEditButtonStyle s);
    virtual void DoClick();

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
};

class TSTEditButton
{
public:
    explicit TSTEditButton(TSTCustomDropDownEdit *Edit, int Index);
    virtual ~TSTEditButton();
    TSTEditGraphicButton *Button() const { return m_button; }
    TSTEditButtonStyle GetButtonStyle() const { return m_button->ButtonStyle; }
    void SetButtonStyle(TSTEditButtonStyle s) { m_button->SetButtonStyle(s); }
    QKeySequence ShortCut;
    virtual void ButtomClick();

private:
    TSTCustomDropDownEdit *m_edit;
    int m_index;
    TSTEditGraphicButton *m_button;
};

class TCustomPopupControl : public QFrame
{
    Q_OBJECT
public:
    explicit TCustomPopupControl(TSTCustomDropDownEdit *Edit);
    QString ButtonCaption;
    int ButtonLeft = 2, ButtonWidth = 26;
    bool ButtonVisible = true;
    TComboNCButton ButtonStyle = ncbPush;
    TCheckBoxState GetButtonState() const { return m_buttonState; }
    void SetButtonState(TCheckBoxState s);
    std::function<void(QObject *)> OnButtonClick, OnButtonDown, OnButtonUp;
    int MinWidth = 0, MinHeight = 0;
    virtual void ClosePopup(bool Accept);
    // Shows the popup and returns when it has closed (or its edit went).
    virtual void ShowPopup();
    bool Running() const { return m_loop != nullptr; }
    // A modal result closes the popup: mrOk accepting, any other rejecting.
    enum { mrNone = 0, mrOk = 1, mrCancel = 2 };
    int GetModalResult() const { return m_modalResult; }
    void SetModalResult(int Value);
    // A press and release of the bar button, as the mouse gives them.
    void PressBarButton();
    void ReleaseBarButton();
    QWidget *Client() const { return m_client; }
    bool Closing() const { return m_closing; }
    // Whether Popup holds this popup's edit, directly or through a chain of
    // popups each opened from an edit inside the one before: a press inside
    // a popup nested so does not close Popup.
    bool HasAsParent(const TCustomPopupControl *Popup) const;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    // The local loop's view of every event while the popup runs.
    bool eventFilter(QObject *Watched, QEvent *e) override;

private:
    bool insidePopup(QObject *o) const;
    class QEventLoop *m_loop = nullptr;
    int m_modalResult = mrNone;
    TSTCustomDropDownEdit *m_edit;
    QWidget *m_client;
    QToolButton *m_barButton;
    TCheckBoxState m_buttonState = cbUnchecked;
    bool m_closing = false, m_pressed = false;
};

class TSTCustomDropDownEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TSTCustomDropDownEdit(QWidget *AOwner = nullptr);
    ~TSTCustomDropDownEdit() override;

    TSTEditButton *AddButton(TSTEditButtonStyle Style);
    int ButtonCount() const { return int(m_buttons.size()); }
    TSTEditButton *Button(int i) const { return m_buttons.at(size_t(i)).get(); }
    int ButtonWidth = 13;
    bool HideCursorEdit = false;
    bool PopupAutoSize = false;
    Qt::Alignment PopupAlignment = Qt::AlignLeft;
    // The control shown in the popup; it stays its parent's (it is put back
    // there, hidden, whenever the popup closes).
    void SetPopupControl(QWidget *Control);
    void ReturnPopupControl();
    QWidget *GetPopupControl() const { return m_popupControl; }
    int GetPopupWidth() const { return m_popupWidth; }
    void SetPopupWidth(int v);
    int GetPopupHeight() const { return m_popupHeight; }
    void SetPopupHeight(int v);
    int GetPopupMinWidth() const { return m_popupMinWidth; }
    void SetPopupMinWidth(int v);
    int GetPopupMinHeight() const { return m_popupMinHeight; }
    void SetPopupMinHeight(int v);
    TCustomPopupControl *Popup() const { return m_popup; }
    bool Dropping() const { return m_dropping; }

    TSTButtonsClick ButtonClick;
    TSTPopupEvent OnPopup;
    TSTOnCloseupEvent OnCloseup;
    std::function<void(QObject *)> OnFinallyCloseUp, OnInitPopup;

    virtual void ButtomClick(TSTEditGraphicButton *Sender, int Index);
    virtual bool CanCloseQuery(TCustomPopupControl *) { return true; }
    virtual void DoCloseUp(TCustomPopupControl *Popup, QString &Text, bool &Accept);
    virtual void DoPopup(TCustomPopupControl *Popup);
    virtual void FinaleCloseUp();

protected:
    void resizeEvent(QResizeEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;

private:
    friend class TCustomPopupControl;
    void layoutButtons();
    QWidget *m_panel;
    std::vector<std::unique_ptr<TSTEditButton>> m_buttons;
    TCustomPopupControl *m_popup;
    QPointer<QWidget> m_popupControl;
    QPointer<QWidget> m_popupControlHome;  // its parent before it was given
    int m_popupWidth = 0, m_popupHeight = 0, m_popupMinWidth = 0, m_popupMinHeight = 0;
    bool m_dropping = false;
};

class TSTDropDownEdit : public TSTCustomDropDownEdit
{
    Q_OBJECT
public:
    using TSTCustomDropDownEdit::TSTCustomDropDownEdit;
};

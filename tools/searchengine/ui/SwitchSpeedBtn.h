#pragma once
// TSwitchSpeedBtn: a flat button with a second face. While Switchable is
// set, each click toggles between the normal caption and glyph and the
// switched ones (SwitchCaption, SwitchGlyph), and each switch is reported.
// The rank checker's "Start"/"STOP" button and the submitter's buttons.
//
//   TSwitchSpeedBtn run(parent);
//   run.setText("Start");
//   run.SetSwitchCaption("STOP");
//   run.OnClick = [&](QObject *) { run.SetSwitchable(canStart()); ... };
//   run.OnSwitchBack = [&](QObject *) { stop(); };
//
// Order of a click (SwitchOrder): ClickThenSwitch (the search tools'
// frames) runs OnClick first, so that the handler decides with Switchable
// whether this click switches; SwitchThenClick (the submission controls)
// switches first and runs OnClick on the new face. Handlers go to OnClick,
// not to clicked(), so that the order holds.
//
// While the forward events run the button is already switched; while the
// back events run it is still switched. Main thread only.

#include <QtGui/QPixmap>
#include <QtWidgets/QToolButton>

#include <functional>

class TSwitchSpeedBtn : public QToolButton
{
    Q_OBJECT
public:
    enum class TSwitchOrder { ClickThenSwitch, SwitchThenClick };
    using TNotifyEvent = std::function<void(QObject *Sender)>;

    explicit TSwitchSpeedBtn(QWidget *Parent = nullptr);
    ~TSwitchSpeedBtn() override;

    bool Switchable() const { return m_switchable; }
    void SetSwitchable(bool Value) { m_switchable = Value; }
    bool Swithced() const { return m_switched; }
    const QString &SwitchCaption() const { return m_switchCaption; }
    void SetSwitchCaption(const QString &Value) { m_switchCaption = Value; }
    const QPixmap &SwitchGlyph() const { return m_switchGlyph; }
    // Keeps a copy: later changes to the source do not reach the button.
    void SetSwitchGlyph(const QPixmap &Value);
    // The face shown now.
    const QPixmap &Glyph() const { return m_glyph; }
    void SetGlyph(const QPixmap &Value);
    TSwitchOrder SwitchOrder() const { return m_order; }
    void SetSwitchOrder(TSwitchOrder Value) { m_order = Value; }

    // Nothing when already switched.
    void SwitchForward();
    // Nothing when not switched.
    void SwitchBack();
    void Toggle();

    TNotifyEvent OnClick;
    TNotifyEvent OnSwitchForwerd;
    TNotifyEvent OnSwitchBack;
    TNotifyEvent OnSwitch;

private:
    void Click();
    void fire(const TNotifyEvent &Event);

    bool m_switchable = false;
    bool m_switched = false;
    QString m_switchCaption;
    QPixmap m_switchGlyph;
    QPixmap m_glyph;
    QPixmap m_savedGlyph;
    QString m_savedCaption;
    TSwitchOrder m_order = TSwitchOrder::ClickThenSwitch;
};

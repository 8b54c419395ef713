#pragma once
// A label that reports the mouse entering and leaving it; the owner changes
// font and cursor in these events.

#include <QtWidgets/QLabel>

namespace zb::host {

class TLinkLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;

Q_SIGNALS:
    void OnMouseEnter(QObject *Sender);
    void OnMouseLeave(QObject *Sender);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
};

} // namespace zb::host

/*
 * Passes enter and leave events to QLabel first, then reports them with itself as sender.
 */
#include "host/ui/controls/TLinkLabel.h"

namespace zb::host {

void TLinkLabel::enterEvent(QEnterEvent *event)
{
    QLabel::enterEvent(event);
    Q_EMIT OnMouseEnter(this);
}

void TLinkLabel::leaveEvent(QEvent *event)
{
    QLabel::leaveEvent(event);
    Q_EMIT OnMouseLeave(this);
}

} // namespace zb::host

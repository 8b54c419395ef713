// The buttons of a tool bar's commands, in the bar's order: the tool
// buttons the bar made for its actions (not the labels, boxes and other
// widgets placed in it).
#pragma once

#include <QtCore/QList>
#include <QtGui/QAction>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

namespace zb::platform {

inline QList<QToolButton *> ToolBarButtons(const QToolBar *Bar)
{
    QList<QToolButton *> out;
    for (QAction *a : Bar->actions())
        if (auto *b = qobject_cast<QToolButton *>(Bar->widgetForAction(a)))
            out << b;
    return out;
}

} // namespace zb::platform

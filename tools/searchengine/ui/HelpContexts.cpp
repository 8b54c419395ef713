/*
 * Shifts the HelpContext numbers of a parent's direct children. Shifts add up: offset 100 applied
 * twice turns 5 into 105, then 205.
 */
#include "tools/searchengine/ui/HelpContexts.h"

#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

namespace zb::searchui {

void AddHelpContext(QWidget *Parent, int Offset)
{
    for (QWidget *child : Parent->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        const QVariant context = child->property("HelpContext");
        if (context.isValid())
            child->setProperty("HelpContext", context.toInt() + Offset);
    }
}

} // namespace zb::searchui

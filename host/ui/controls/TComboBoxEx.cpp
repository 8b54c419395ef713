/*
 * Selects an item by its hidden value; the search stops at the shorter of the two lists, so an
 * index without an item is not chosen.
 */
#include "host/ui/controls/TComboBoxEx.h"

namespace zb::host {

void TComboBoxEx::setTextInvisible(const QString &text)
{
    for (qsizetype i = 0; i < m_invisible.size() && i < count(); ++i) {
        if (m_invisible.at(i).compare(text, Qt::CaseInsensitive) == 0) {
            setCurrentIndex(int(i));
            return;
        }
    }
    setCurrentIndex(-1);
}

} // namespace zb::host

/*
 * Keeps a tab widget off disabled pages by checking each change after Qt has made it. changed()
 * either accepts the new page or switches back, using m_last as the page to return to.
 */
#include "tools/searchengine/ui/PageControlEx.h"

#include <QtCore/QSignalBlocker>

TPageControlEx::TPageControlEx(QWidget *Parent) : QTabWidget(Parent)
{
    connect(this, &QTabWidget::currentChanged, this, &TPageControlEx::changed);
}

TPageControlEx::~TPageControlEx() = default;

bool TPageControlEx::PageEnabled(int Index) const
{
    const QWidget *page = widget(Index);
    // Asks relative to this widget, so disabling the whole control does not count against its
    // pages.
    return page && page->isEnabledTo(const_cast<TPageControlEx *>(this));
}

bool TPageControlEx::SetActivePage(int Index)
{
    if (!PageEnabled(Index))
        return false;
    setCurrentIndex(Index);
    return true;
}

int TPageControlEx::PagesEnabledMask() const
{
    int mask = 0;
    // Pages enabled, disabled, enabled give binary 101, which is 5.
    for (int i = 0; i < count(); ++i)
        mask = (mask << 1) | (PageEnabled(i) ? 1 : 0);
    return mask;
}

void TPageControlEx::changed(int Index)
{
    if (m_reverting)
        return;
    if (Index < 0 || PageEnabled(Index)) {
        m_last = Index;
        Q_EMIT PageChanged(Index);
        return;
    }
    // Back to the remembered page, else to the last enabled one; the page
    // the user meant is never shown and no change is reported.
    int target = PageEnabled(m_last) ? m_last : -1;
    for (int i = count() - 1; target < 0 && i >= 0; --i) {
        if (PageEnabled(i))
            target = i;
    }
    // setCurrentIndex() calls changed() again at once; the flag makes that inner call return.
    m_reverting = true;
    if (target >= 0)
        setCurrentIndex(target);
    m_reverting = false;
    if (target >= 0 && target != m_last) {
        m_last = target;
        Q_EMIT PageChanged(target);
    }
    Q_EMIT PageRefused(Index);
}

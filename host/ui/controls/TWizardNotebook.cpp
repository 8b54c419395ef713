/*
 * Keeps a wizard's buttons and labels in step with the shown page. Button clicks and setPageIndex
 * ask OnPageChanging through allowed, change the page and call refresh, which rewrites captions,
 * glyphs and Back's visibility from the current index. The click callbacks run last, when the new
 * page is already shown. The widgets are held by guarded pointers, so a deleted button or label is
 * simply skipped.
 */
#include "host/ui/controls/TWizardNotebook.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>

namespace zb::host {

TWizardNotebook::TWizardNotebook(QWidget *parent) : QStackedWidget(parent) {}

int TWizardNotebook::AddPage(const QString &Name, QWidget *Page)
{
    Page->setObjectName(Name);
    return addWidget(Page);
}

QString TWizardNotebook::PageName(int index) const
{
    const QWidget *page = widget(index);
    return page ? page->objectName() : QString();
}

void TWizardNotebook::setBtnNext(QAbstractButton *button)
{
    // Without this a button replaced earlier would go on turning pages.
    disconnect(m_nextClick);
    m_next = button;
    if (!button)
        return;
    // The button's own icon and text are remembered here and put back by refresh whenever the page
    // is not the last, so they should be set before the button is handed over.
    m_nextGlyph = button->icon();
    m_nextCaption = button->text();
    m_nextClick = connect(button, &QAbstractButton::clicked, this, [this] { ButtonNextClick(); });
    // A single page is both first and last, so the finish look applies before any page change
    // calls refresh.
    if (count() == 1) {
        button->setText(m_finishCaption);
        if (!m_finishGlyph.isNull())
            button->setIcon(m_finishGlyph);
    }
}

void TWizardNotebook::setBtnBack(QAbstractButton *button)
{
    disconnect(m_backClick);
    m_back = button;
    if (!button)
        return;
    m_backClick = connect(button, &QAbstractButton::clicked, this, [this] { ButtonBackClick(); });
    button->setVisible(!IsFirstPage());
}

void TWizardNotebook::setLblHeader(QLabel *label)
{
    m_header = label;
    // A caption list may be shorter than the page count; for pages beyond its end the label keeps
    // its text.
    if (label && currentIndex() >= 0 && currentIndex() < m_headerCaption.size())
        label->setText(m_headerCaption[currentIndex()]);
}

void TWizardNotebook::setLblInfo(QLabel *label)
{
    m_info = label;
    if (label && currentIndex() >= 0 && currentIndex() < m_infoCaption.size())
        label->setText(m_infoCaption[currentIndex()]);
}

void TWizardNotebook::setFinishGlyph(const QIcon &glyph)
{
    m_finishGlyph = glyph;
    if (m_next && IsLastPage() && !m_nextGlyph.isNull())
        m_next->setIcon(glyph);
    update();
}

// Switches without asking OnPageChanging, unlike setPageIndex. An unknown name changes nothing,
// and of duplicate names the first page wins.
void TWizardNotebook::setActivePage(const QString &name)
{
    for (int i = 0; i < count(); ++i)
        if (PageName(i) == name) {
            setCurrentIndex(i);
            refresh();
            return;
        }
}

void TWizardNotebook::setPageIndex(int index)
{
    if (index == currentIndex() || index < 0 || index >= count())
        return;
    if (!allowed(this, index))
        return;
    setCurrentIndex(index);
    refresh();
}

bool TWizardNotebook::allowed(QObject *sender, int index)
{
    // Without a handler every change is allowed.
    bool allow = true;
    if (OnPageChanging)
        OnPageChanging(sender, index, PageName(index), allow);
    return allow;
}

void TWizardNotebook::refresh()
{
    const int k = currentIndex();
    if (m_header && k >= 0 && k < m_headerCaption.size())
        m_header->setText(m_headerCaption[k]);
    if (m_info && k >= 0 && k < m_infoCaption.size())
        m_info->setText(m_infoCaption[k]);
    if (m_back)
        m_back->setVisible(!IsFirstPage());
    if (m_next) {
        // a glyph changes only on a button that had one of its own
        const bool glyphs = !m_nextGlyph.isNull() && !m_finishGlyph.isNull();
        if (IsLastPage()) {
            m_next->setText(m_finishCaption);
            if (glyphs)
                m_next->setIcon(m_finishGlyph);
        } else {
            m_next->setText(m_nextCaption);
            if (glyphs)
                m_next->setIcon(m_nextGlyph);
        }
    }
}

void TWizardNotebook::ButtonBackClick()
{
    // A direct call with no button attached reports the notebook as sender.
    QObject *sender = m_back ? static_cast<QObject *>(m_back) : this;
    if (!IsFirstPage()) {
        // A refused change also suppresses OnButtonBackClick. On the first page nothing is asked,
        // but the callback still runs.
        if (!allowed(sender, currentIndex() - 1))
            return;
        setCurrentIndex(currentIndex() - 1);
    }
    refresh();
    if (OnButtonBackClick)
        OnButtonBackClick(sender);
}

void TWizardNotebook::ButtonNextClick()
{
    QObject *sender = m_next ? static_cast<QObject *>(m_next) : this;
    bool finalState = true;
    // With three pages, Next on index 1 shows index 2 and reports false; Next on index 2 stays
    // there and reports true. An empty notebook counts as being on its last page, as -1 + 1 equals
    // 0.
    if (!IsLastPage()) {
        if (!allowed(sender, currentIndex() + 1))
            return;
        setCurrentIndex(currentIndex() + 1);
        finalState = false;
    }
    refresh();
    if (OnButtonNextClick)
        OnButtonNextClick(sender, finalState);
}

} // namespace zb::host

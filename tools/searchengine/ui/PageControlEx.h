#pragma once
// TPageControlEx: a tab widget that never shows a disabled page. A page is
// enabled when its widget is (QWidget::setEnabled); its tab stays
// clickable, and a change to a disabled page is taken back: the previous
// page is shown again when it is enabled, else the last enabled page. Only
// changes that stand are reported (PageChanged); a change taken back is
// reported as refused (PageRefused), so that the window can tell the user
// why the page stays closed.
//
//   TPageControlEx pages(parent);
//   pages.addTab(rules, "Rules");
//   rules->setEnabled(false);       // a click on "Rules" keeps the current page
//   connect(&pages, &TPageControlEx::PageChanged, ...);
//
// Main thread only.

#include <QtWidgets/QTabWidget>

class TPageControlEx : public QTabWidget
{
    Q_OBJECT
public:
    explicit TPageControlEx(QWidget *Parent = nullptr);
    ~TPageControlEx() override;

    bool PageEnabled(int Index) const;
    // Shows the page only when it is enabled; false otherwise.
    bool SetActivePage(int Index);
    // One bit per page, the first page in the highest used bit, set when
    // the page is enabled.
    int PagesEnabledMask() const;
    // The page shown before the current change (the remembered page).
    int LastPage() const { return m_last; }

Q_SIGNALS:
    void PageChanged(int Index);
    // A change to the disabled page Index was taken back.
    void PageRefused(int Index);

private:
    void changed(int Index);

    int m_last = -1;
    bool m_reverting = false;
};

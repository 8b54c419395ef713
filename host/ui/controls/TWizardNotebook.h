#pragma once
// A page notebook that drives a wizard: it takes over the clicks of the Back
// and Next buttons, writes the header and information captions of the shown
// page into two labels, hides Back on the first page and turns Next into
// "Finish" (with its own glyph) on the last page. Pages are named by their
// object names.
//
// A page change through the buttons or PageIndex first asks OnPageChanging,
// which may refuse it. Next on the last page changes no page and reports
// FinalState true to OnButtonNextClick.

#include <QtCore/QPointer>
#include <QtGui/QIcon>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedWidget>

#include <functional>

namespace zb::host {

class TWizardNotebook : public QStackedWidget
{
    Q_OBJECT
public:
    explicit TWizardNotebook(QWidget *parent = nullptr);

    // Appends a page named Name (its object name); answers its index.
    int AddPage(const QString &Name, QWidget *Page);
    QString PageName(int index) const;

    QAbstractButton *btnNext() const { return m_next; }
    void setBtnNext(QAbstractButton *button);
    QAbstractButton *btnBack() const { return m_back; }
    void setBtnBack(QAbstractButton *button);
    QLabel *lblHeader() const { return m_header; }
    void setLblHeader(QLabel *label);
    QLabel *lblInfo() const { return m_info; }
    void setLblInfo(QLabel *label);

    QStringList HeaderCaption() const { return m_headerCaption; }
    void setHeaderCaption(const QStringList &list) { m_headerCaption = list; }
    QStringList InfoCaption() const { return m_infoCaption; }
    void setInfoCaption(const QStringList &list) { m_infoCaption = list; }

    bool IsFirstPage() const { return currentIndex() <= 0; }
    bool IsLastPage() const { return currentIndex() + 1 == count(); }

    QIcon FinishGlyph() const { return m_finishGlyph; }
    void setFinishGlyph(const QIcon &glyph);
    QString FinishCaption() const { return m_finishCaption; }
    void setFinishCaption(const QString &caption) { m_finishCaption = caption; }

    QString ActivePage() const { return PageName(currentIndex()); }
    void setActivePage(const QString &name);
    int PageIndex() const { return currentIndex(); }
    // Asks OnPageChanging (Sender = the notebook) first.
    void setPageIndex(int index);

    // The buttons' clicks as the notebook handles them.
    void ButtonBackClick();
    void ButtonNextClick();

    std::function<void(QObject *Sender)> OnButtonBackClick;
    std::function<void(QObject *Sender, bool FinalState)> OnButtonNextClick;
    std::function<void(QObject *Sender, int NewPageIndex, const QString &NewPage, bool &AllowChange)>
        OnPageChanging;

private:
    void refresh();
    bool allowed(QObject *sender, int index);

    QPointer<QAbstractButton> m_next;
    QPointer<QAbstractButton> m_back;
    QPointer<QLabel> m_header;
    QPointer<QLabel> m_info;
    QMetaObject::Connection m_nextClick, m_backClick;
    QStringList m_headerCaption, m_infoCaption;
    QIcon m_finishGlyph;
    QString m_finishCaption = QStringLiteral("Finish");
    QString m_nextCaption = QStringLiteral("Next");
    QIcon m_nextGlyph;
};

} // namespace zb::host

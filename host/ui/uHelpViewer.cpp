/*
 * Shows help pages in one reusable browser window. The constructor wires the toolbar to the web
 * view, and ShowPage stores the requested addresses, loads the page and brings the window forward.
 * The stored addresses serve the Contents button later, while the view keeps its own history for
 * Back and Forward.
 */
#include "host/ui/uHelpViewer.h"

#include "platform/ui/ScreenPlacement.h"

#include <QtGui/QAction>
#include <QtGui/QKeySequence>
#include <QtGui/QShortcut>
#include <QtWebEngineCore/QWebEngineHistory>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

namespace zb::host {

// Qt::Window makes this a window of its own although owner is its parent and deletes it. Closing
// only hides it, so page, history and position remain for the next ShowPage.
THelpViewer::THelpViewer(QWidget *owner) : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("HelpViewer"));
    setWindowTitle(QStringLiteral("Zembra Help"));
    resize(760, 560);
    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("HelpBar"));
    m_view = new QWebEngineView(this);
    m_view->setObjectName(QStringLiteral("HelpView"));
    QAction *back = bar->addAction(style()->standardIcon(QStyle::SP_ArrowBack), QStringLiteral("&Back"), m_view,
                                   &QWebEngineView::back);
    QAction *forward = bar->addAction(style()->standardIcon(QStyle::SP_ArrowForward), QStringLiteral("&Forward"),
                                      m_view, &QWebEngineView::forward);
    // Reads the members at the time of the click, so it follows the latest ShowPage call.
    bar->addAction(style()->standardIcon(QStyle::SP_DirHomeIcon), QStringLiteral("&Contents"), this,
                   [this] { m_view->setUrl(m_contents.isEmpty() ? m_page : m_contents); });
    // Both buttons start disabled, as there is no history yet, and are set anew at each change of
    // address.
    connect(m_view, &QWebEngineView::urlChanged, this, [this, back, forward] {
        back->setEnabled(m_view->history()->canGoBack());
        forward->setEnabled(m_view->history()->canGoForward());
    });
    connect(m_view, &QWebEngineView::titleChanged, this, [this](const QString &title) {
        setWindowTitle(title.isEmpty() ? QStringLiteral("Zembra Help") : title);
    });
    back->setEnabled(false);
    forward->setEnabled(false);
    // Escape closes the help, from the page as from the bar.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(m_view, 1);
}

void THelpViewer::ShowPage(const QUrl &Page, const QUrl &Contents)
{
    m_page = Page;
    m_contents = Contents;
    m_view->setUrl(Page);
    // The first time over its owner and inside the screen; where the user
    // moves it after that, it stays.
    if (!m_placed) {
        m_placed = true;
        zb::platform::PlaceOnScreen(this, parentWidget());
    }
    // show() serves a hidden window; raise() and activateWindow() serve one that is already open
    // behind others.
    show();
    raise();
    activateWindow();
}

} // namespace zb::host

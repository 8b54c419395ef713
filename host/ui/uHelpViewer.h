#pragma once
// THelpViewer: the suite's own window for its help pages (HTML files under
// the Help folder), a browser engine view with Back, Forward and Contents.
// One window serves every request of its owner; a new page replaces the one
// shown and the window comes to the front. It opens over its owner, inside
// the screen.

#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

class QWebEngineView;

namespace zb::host {

class THelpViewer : public QWidget
{
    Q_OBJECT
public:
    explicit THelpViewer(QWidget *owner = nullptr);

    // Shows Page; Contents is where "Contents" leads (the first page when empty).
    void ShowPage(const QUrl &Page, const QUrl &Contents = QUrl());
    // The page last asked for (the view may still be loading it).
    QUrl Page() const { return m_page; }
    QWebEngineView *View() const { return m_view; }

private:
    QWebEngineView *m_view = nullptr;
    QUrl m_page, m_contents;
    bool m_placed = false;
};

} // namespace zb::host

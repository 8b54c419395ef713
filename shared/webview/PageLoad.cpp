#include "shared/webview/PageLoad.h"

#include "platform/messages/NestedWait.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QUrl>
#include <QtWebEngineCore/QWebEngineLoadingInfo>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineWidgets/QWebEngineView>

#include <algorithm>

namespace zb::webview {

bool LoadPage(QWebEngineView *View, const QUrl &Url, int TimeoutMs)
{
    const QDeadlineTimer deadline(TimeoutMs);
    QWebEnginePage *page = View->page();
    // A load under way ends first: the engine drops a load asked for while
    // the page's first one is still unanswered.
    if (page->isLoading()) {
        zb::platform::NestedWait before;
        QObject::connect(page, &QWebEnginePage::loadingChanged, before.context(), [&](const QWebEngineLoadingInfo &Info) {
            if (Info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
                before.finish();
        });
        if (page->isLoading())
            before.wait(int(deadline.remainingTime()));
    }
    zb::platform::NestedWait wait;
    bool loaded = false;
    // By the address each report carries: the view's address already names
    // the new page while an older load ends.
    QObject::connect(page, &QWebEnginePage::loadingChanged, wait.context(), [&](const QWebEngineLoadingInfo &Info) {
        if (Info.url() != Url || Info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
            return;
        loaded = Info.status() == QWebEngineLoadingInfo::LoadSucceededStatus;
        wait.finish();
    });
    View->setUrl(Url);
    wait.wait(int(std::max<qint64>(deadline.remainingTime(), 0)));
    return loaded;
}

} // namespace zb::webview

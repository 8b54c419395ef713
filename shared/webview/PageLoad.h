#pragma once
// Loading a page into an embedded browser and waiting for that page's own
// end. A load still under way (a view's first blank page while the engine
// starts) ends first: the engine dropped a load asked for while the page's
// first one was unanswered, and that first one's end is no answer for the
// new page.
//
//   if (!zb::webview::LoadPage(view, QUrl::fromLocalFile(report), 60000))
//       ... // failed, stopped or not done in time
//
// Main thread only; the view must have a page. The wait serves the thread's
// events (a nested event loop).

class QUrl;
class QWebEngineView;

namespace zb::webview {

// Loads Url into View; true once the engine reports that load succeeded,
// false when it failed or was stopped, or after TimeoutMs (which bounds
// the wait for a load under way too).
bool LoadPage(QWebEngineView *View, const QUrl &Url, int TimeoutMs);

} // namespace zb::webview

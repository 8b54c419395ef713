#pragma once
// The profile of the tools' embedded browsers: private and off the record
// (nothing of a shown site stays on disk), with a request interceptor that
// refuses every script, worker, shared worker and service worker whose
// origin differs from the origin of the page that asks for it. A page or a
// report runs its own scripts only, never a third party's.
//
//   auto *page = new QWebEnginePage(zb::webview::OwnOriginProfile(), parent);
//
// One profile per binary that links this library, made on first use and
// owned by the application (it outlives every page). Main thread only.

#include <QtCore/QUrl>

class QWebEngineProfile;

namespace zb::webview {

QWebEngineProfile *OwnOriginProfile();
// Same scheme, host (without case) and port (the scheme's default when none
// is given).
bool SameOrigin(const QUrl &A, const QUrl &B);
// Scripts refused for their origin so far, by every page of the profile.
int RefusedScripts();

} // namespace zb::webview

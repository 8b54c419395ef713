/*
 * Builds the shared browser profile on first use and attaches an interceptor that compares each
 * script or worker request with its first-party address through SameOrigin. A mismatch is blocked
 * and added to a counter that RefusedScripts reads.
 */
#include "shared/webview/WebProfile.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineUrlRequestInfo>
#include <QtWebEngineCore/QWebEngineUrlRequestInterceptor>

#include <atomic>

namespace zb::webview {

namespace {

std::atomic<int> g_refusedScripts{0};

class OwnOriginScripts final : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &Info) override
    {
        // Only these four types are checked; images, style sheets and other requests pass
        // untouched.
        switch (Info.resourceType()) {
        case QWebEngineUrlRequestInfo::ResourceTypeScript:
        case QWebEngineUrlRequestInfo::ResourceTypeWorker:
        case QWebEngineUrlRequestInfo::ResourceTypeSharedWorker:
        case QWebEngineUrlRequestInfo::ResourceTypeServiceWorker:
            break;
        default:
            return;
        }
        if (!SameOrigin(Info.requestUrl(), Info.firstPartyUrl())) {
            Info.block(true);
            ++g_refusedScripts;
        }
    }
};

int defaultPort(const QUrl &Url)
{
    const QString scheme = Url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("ws"))
        return Url.port(80);
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        return Url.port(443);
    if (scheme == QLatin1String("ftp"))
        return Url.port(21);
    return Url.port(-1);
}

} // namespace

QWebEngineProfile *OwnOriginProfile()
{
    static QPointer<QWebEngineProfile> profile;
    // The QPointer turns null when the application deletes the profile, so no dangling pointer is
    // handed out. The interceptor is the profile's child and goes with it.
    if (!profile) {
        profile = new QWebEngineProfile(QCoreApplication::instance());
        profile->setUrlRequestInterceptor(new OwnOriginScripts(profile));
    }
    return profile;
}

bool SameOrigin(const QUrl &A, const QUrl &B)
{
    // Two file addresses without a host match here: same scheme, empty hosts, and port -1 on both
    // sides.
    return A.scheme().compare(B.scheme(), Qt::CaseInsensitive) == 0
        && A.host().compare(B.host(), Qt::CaseInsensitive) == 0 && defaultPort(A) == defaultPort(B);
}

int RefusedScripts()
{
    return g_refusedScripts.load();
}

} // namespace zb::webview

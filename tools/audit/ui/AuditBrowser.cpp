#include "tools/audit/ui/AuditBrowser.h"

#include "shared/webview/WebProfile.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtWebChannel/QWebChannel>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineScript>
#include <QtWebEngineCore/QWebEngineScriptCollection>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QVBoxLayout>

namespace {

// The page: form submissions that the listener did not see (a navigation
// of the form-submitted kind) are cancelled too while forms are captured.
class AuditPage final : public QWebEnginePage
{
public:
    AuditPage(QWebEngineProfile *Profile, const bool &Capture, QObject *Parent)
        : QWebEnginePage(Profile, Parent), m_capture(Capture)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &, NavigationType Type, bool) override
    {
        return !(m_capture && Type == NavigationTypeFormSubmitted);
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override {}

private:
    const bool &m_capture;
};

// The listener, in the isolated world: in capture mode a submission is
// cancelled and handed to the window. The body is encoded as
// application/x-www-form-urlencoded whatever the form's enctype, and the
// header says so, so that a later scan posts what the server expects.
const char kCaptureScript[] = R"JS(
(function () {
  if (window.__zbFormsHooked) return;
  window.__zbFormsHooked = true;
  var bridge = null, queue = [];
  function send(u, p, h) { if (bridge) bridge.submit(u, p, h); else queue.push([u, p, h]); }
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.zbForms;
    queue.forEach(function (q) { bridge.submit(q[0], q[1], q[2]); });
    queue = [];
  });
  function enc(s) {
    return encodeURIComponent(s).replace(/[!'()~]/g, function (c) {
      return '%' + c.charCodeAt(0).toString(16).toUpperCase();
    }).replace(/%20/g, '+');
  }
  document.addEventListener('submit', function (ev) {
    if (!window.__zbCapture) return;
    ev.preventDefault();
    var form = ev.target, submitter = ev.submitter, data = new FormData(form), pairs = [];
    if (submitter && submitter.name) data.append(submitter.name, submitter.value);
    data.forEach(function (v, k) { pairs.push(enc(k) + '=' + enc(typeof v === 'string' ? v : v.name)); });
    var body = pairs.join('&');
    var method = ((submitter && submitter.getAttribute('formmethod')) || form.getAttribute('method') || 'get').toLowerCase();
    var action = (submitter && submitter.getAttribute('formaction')) ? submitter.formAction : form.action;
    if (!action) action = document.URL;
    if (method === 'post') {
      send(action, body, 'Content-Type: application/x-www-form-urlencoded\r\n');
    } else {
      var u = action.split('#')[0], q = u.indexOf('?');
      send((q >= 0 ? u.substring(0, q) : u) + '?' + body, '', '');
    }
  }, true);
})();
)JS";

// In the page's world: form.submit() fires no submit event, so while forms
// are captured it becomes requestSubmit(), which the listener sees.
const char kSubmitScript[] = R"JS(
(function () {
  if (HTMLFormElement.prototype.__zbSubmit) return;
  var submit = HTMLFormElement.prototype.submit;
  HTMLFormElement.prototype.__zbSubmit = submit;
  HTMLFormElement.prototype.submit = function () {
    if (window.__zbCaptureMain && this.requestSubmit) this.requestSubmit(); else submit.call(this);
  };
})();
)JS";

QString webChannelSource()
{
    static const QString source = [] {
        QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return source;
}

QString flagScript(const char *Name, bool On)
{
    return QStringLiteral("window.%1 = %2;").arg(QLatin1String(Name), On ? QLatin1String("true") : QLatin1String("false"));
}

} // namespace

// The object that the listener calls through the web channel.
class TFormBridge : public QObject
{
    Q_OBJECT
public:
    explicit TFormBridge(TAuditBrowser *Browser) : QObject(Browser), m_browser(Browser) {}
    Q_INVOKABLE void submit(const QString &Url, const QString &PostData, const QString &Headers)
    {
        if (m_browser->FormCapture())
            Q_EMIT m_browser->FormSubmitted(Url, PostData, Headers);
    }

private:
    TAuditBrowser *m_browser;
};

TAuditBrowser::TAuditBrowser(const QString &Name, QWidget *Parent) : QWidget(Parent), m_name(Name)
{
    setObjectName(Name + QStringLiteral("Host"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
}

TAuditBrowser::~TAuditBrowser()
{
    // The view goes before the page it shows (the page is not the view's).
    delete m_view;
    delete m_page;
}

QWebEngineView *TAuditBrowser::View()
{
    if (m_view)
        return m_view;
    m_view = new QWebEngineView(this);
    m_view->setObjectName(m_name);
    m_page = new AuditPage(zb::webview::OwnOriginProfile(), m_capture, this);
    m_page->setObjectName(m_name + QStringLiteral("Page"));
    m_channel = new QWebChannel(m_page);
    m_channel->registerObject(QStringLiteral("zbForms"), new TFormBridge(this));
    m_page->setWebChannel(m_channel, QWebEngineScript::ApplicationWorld);
    installScripts();
    // The window of the control never closes at a page's request.
    connect(m_page, &QWebEnginePage::windowCloseRequested, this, [this] { ++m_refusedCloses; });
    connect(m_page, &QWebEnginePage::loadStarted, this, &TAuditBrowser::LoadStarted);
    connect(m_page, &QWebEnginePage::loadProgress, this, &TAuditBrowser::LoadProgress);
    connect(m_page, &QWebEnginePage::loadFinished, this, &TAuditBrowser::LoadFinished);
    connect(m_page, &QWebEnginePage::urlChanged, this, &TAuditBrowser::UrlChanged);
    connect(m_page, &QWebEnginePage::linkHovered, this, &TAuditBrowser::StatusTextChanged);
    m_view->setPage(m_page);
    m_layout->addWidget(m_view);
    return m_view;
}

void TAuditBrowser::installScripts()
{
    QWebEngineScriptCollection &scripts = m_page->scripts();
    const auto install = [&scripts](const QString &Name, QWebEngineScript::ScriptWorldId World, const QString &Source) {
        for (const QWebEngineScript &old : scripts.find(Name))
            scripts.remove(old);
        QWebEngineScript script;
        script.setName(Name);
        script.setWorldId(World);
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setRunsOnSubFrames(true);
        script.setSourceCode(Source);
        scripts.insert(script);
    };
    install(QStringLiteral("zbFormCapture"), QWebEngineScript::ApplicationWorld,
            webChannelSource() + QLatin1Char('\n') + flagScript("__zbCapture", m_capture)
                + QString::fromLatin1(kCaptureScript));
    install(QStringLiteral("zbFormSubmit"), QWebEngineScript::MainWorld,
            flagScript("__zbCaptureMain", m_capture) + QString::fromLatin1(kSubmitScript));
}

void TAuditBrowser::Navigate(const QUrl &Url)
{
    View()->setUrl(Url);
}

QUrl TAuditBrowser::Url() const
{
    return m_page ? m_page->url() : QUrl();
}

void TAuditBrowser::SetFormCapture(bool On)
{
    if (m_capture == On)
        return;
    m_capture = On;
    if (!m_page)
        return;
    // Documents to come get the new flag with their scripts, the document
    // shown gets it now.
    installScripts();
    m_page->runJavaScript(flagScript("__zbCapture", On), QWebEngineScript::ApplicationWorld);
    m_page->runJavaScript(flagScript("__zbCaptureMain", On), QWebEngineScript::MainWorld);
}

#include "AuditBrowser.moc"

#pragma once
// TAuditBrowser: the audit window's embedded browser, for pages of the
// crawled site (WebBrowser) and for the reports (WBReport).
//
// Scripts: every browser of the window shares the private, off-the-record
// profile of shared/webview (zb::webview::OwnOriginProfile): a page of the
// crawled site or a report runs its own scripts only, never a third
// party's. The window's own scripts are injected in an isolated world, out
// of the page's reach.
//
// Form capture: the engine hands out no POST body, so an injected script
// listens for form submissions; in capture mode it cancels the navigation
// and hands the form's target, its fields (encoded as the browser would
// post them) and its request headers to the window over a web channel
// (FormSubmitted). A script's form.submit() is turned into a submission
// the listener sees.
//
// A page that asks to close its window (window.close) is refused.
//
// The engine starts its processes only when a browser is first used: the
// view is made on demand (View()).

#include "shared/webview/WebProfile.h"

#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

#include <atomic>

class QVBoxLayout;
class QWebChannel;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

class TAuditBrowser : public QWidget
{
    Q_OBJECT
public:
    // Name: the object name of the view (and, with "Page" appended, of
    // its page).
    explicit TAuditBrowser(const QString &Name, QWidget *Parent = nullptr);
    ~TAuditBrowser() override;

    // The view, made on first use.
    QWebEngineView *View();
    bool HasView() const { return m_view != nullptr; }
    void Navigate(const QUrl &Url);
    // The address of the document shown; empty before the first navigation.
    QUrl Url() const;

    void SetFormCapture(bool On);
    bool FormCapture() const { return m_capture; }
    // Close requests of the pages that were refused.
    int RefusedCloseRequests() const { return m_refusedCloses; }

    // Scripts refused for their origin, by every browser of the profile.
    static int RefusedScripts() { return zb::webview::RefusedScripts(); }
    static bool SameOrigin(const QUrl &A, const QUrl &B) { return zb::webview::SameOrigin(A, B); }

Q_SIGNALS:
    void FormSubmitted(const QString &Url, const QString &PostData, const QString &Headers);
    void LoadStarted();
    void LoadProgress(int Percent);
    void LoadFinished(bool Ok);
    void UrlChanged(const QUrl &Url);
    void StatusTextChanged(const QString &Text);

private:
    void installScripts();

    QVBoxLayout *m_layout = nullptr;
    QWebEngineView *m_view = nullptr;
    QWebEnginePage *m_page = nullptr;
    QWebChannel *m_channel = nullptr;
    QString m_name;
    bool m_capture = false;
    int m_refusedCloses = 0;
};

#pragma once
// TVisualEditor: the editor window's visual view, a browser page in design
// mode. The page's document is reached only through the page bridge, a
// script in an isolated world that talks to this object over a web channel:
// the window sends a command (a name and arguments) and gets its answer.
//
//   editor->LoadText(text, baseUrl);          // async: DocumentComplete()
//   QVariant html = editor->Call("outer");    // waits for the answer
//
// The document is parsed from text by the bridge (never fetched or run by
// the page): scripts of the page do not run, and the main world runs no
// script at all; the view options are a style sheet adopted by the
// document, so they never appear in its serialisation.
//
// Call waits in a local event loop that leaves out user input, for at most
// kCallTimeoutMs (or the time-out given); it answers an invalid value when the bridge is not ready
// or does not answer. A Call may be made from any handler, a queued one
// too (Wait). Main thread only.

#include <QtCore/QHash>
#include <QtCore/QUrl>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

#include <functional>

class QEventLoop;
class QWebChannel;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

class TPageBridge : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

public Q_SLOTS:
    // From the page's script.
    void Ready();
    void Reply(int Id, const QVariant &Result);
    void Event(const QString &Name);
    // The loaded document's elements, ahead of the "load" answer.
    void Listed(int Id, const QString &Elements);

Q_SIGNALS:
    // To the page's script.
    void Command(int Id, const QString &Name, const QVariantList &Args);
    void ReadyReceived();
    void ReplyReceived(int Id, const QVariant &Result);
    void EventReceived(const QString &Name);
    void ListedReceived(int Id, const QString &Elements);
};

class TVisualEditor : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kCallTimeoutMs = 20000;

    explicit TVisualEditor(QWidget *Parent = nullptr);
    ~TVisualEditor() override;

    // Replaces the document with one parsed from Text; relative addresses
    // of the page resolve against Base. Prolog (a doctype) sets the
    // page's rendering mode. The GENERATOR meta gets Generator (removed
    // when empty). DocumentComplete follows.
    void LoadText(const QString &Text, const QUrl &Base, const QString &Prolog, const QString &Generator);
    // A new document from Text with the current base (the source view's
    // reload).
    void ReloadText(const QString &Text, const QString &Generator);
    bool BridgeReady() const { return m_ready; }
    // A document was given and has not completed yet (DocumentComplete
    // follows).
    bool Loading() const { return m_hasPending || m_loadId != 0; }

    QVariant Call(const QString &Name, const QVariantList &Args = {}, int TimeoutMs = kCallTimeoutMs);
    // Runs Loop (leaving out user input) as a wait for the page: also from
    // inside a queued event's handler, the events queued behind it (the
    // page's answer among them) reach the loop at once.
    static void Wait(QEventLoop &Loop);
    void CallAsync(const QString &Name, const QVariantList &Args, std::function<void(const QVariant &)> Done);

    QWebEngineView *View() const { return m_view; }
    QWebEnginePage *Page() const;

Q_SIGNALS:
    // A loaded document's elements (after the generator step), as
    // "elements" answers them, sent while the page is still serialised;
    // DocumentComplete(true, ...) follows with the same text. Not sent for
    // a document without an HTML element.
    void DocumentListed(const QString &Elements);
    // Ok: the document has an HTML element. Page: "outer", the element's
    // serialisation, and "elements", the page's elements as "elements"
    // answers them (ElementsFromJson).
    void DocumentComplete(bool Ok, const QVariantMap &Page);
    void Clicked();
    void KeyReleased();
    void Entered();

private:
    void bridgeReady();
    void loadPending(const QString &Text, bool Clear);

    QWebEngineProfile *m_profile = nullptr;
    QWebEngineView *m_view = nullptr;
    QWebEnginePage *m_page = nullptr;
    QWebChannel *m_channel = nullptr;
    TPageBridge *m_bridge = nullptr;
    bool m_ready = false;
    bool m_hasPending = false;
    QString m_pending;
    QString m_generator;
    QUrl m_base;
    QString m_doctype;
    int m_nextId = 0;
    int m_loadId = 0;          // the "load" whose answer is awaited; 0: none
    QString m_loadedElements;  // its elements, once sent
    QHash<int, std::function<void(const QVariant &)>> m_waiting;
};

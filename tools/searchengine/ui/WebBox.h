#pragma once
// TWebBox: the frame that shows a web page or a local report in an embedded
// browser, with a toolbar (back and forward with their history menus, stop,
// refresh, send a link, print, print preview) and a status bar with the
// load progress. The report archive frame and the tools' windows embed it.
//
//   TWebBox box(parent);
//   box.SetMinHelpContext(4000);         // 4330, 4340, 4350
//   box.ShowPage("/core/Reports/site/rep-1.htm");
//
// Error-code links: a report links HTTP error codes to a local help page; a
// navigation to a file: address holding "ErrorCodes.htm#pNNN" is cancelled
// and shows help topic 30000 + NNN (30404 when NNN is not a number) through
// the suite's help router (zb::platform::ShowHelpContext). The browser stays
// where it was, and the link enters neither history menu.
//
// History: the menus hold the addresses the frame left (newest first); a
// new navigation never clears the forward menu, stepping back fills it.
//
// The browser (the shared private profile of shared/webview, scripts of the
// page's own origin only) is made on the first navigation, so a frame that
// never shows a page starts no browser process. Printing: the print and
// preview dialogs, and PrintToPdf; a failure gives the error beep. Main
// thread only.

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QStatusBar;
class QToolBar;
class QToolButton;
class QWebEngineView;

class TWebBox : public QWidget
{
    Q_OBJECT
public:
    explicit TWebBox(QWidget *Parent = nullptr);
    ~TWebBox() override;

    // A non-empty Address becomes the page ("\\" turned into "\"); then,
    // while the frame is visible, the browser shows the page ("about:blank"
    // without one). A hidden frame keeps it and shows it when it is shown
    // (a page chosen before the window first shows). A local path is shown
    // as a file: address.
    void ShowPage(const QString &Address);
    const QString &Page() const { return m_page; }
    void SetSendMail(bool Value);
    bool SendMail() const { return m_sendMail; }
    // Adds Value to the help context of every control placed directly on
    // the frame; each call adds again.
    void SetMinHelpContext(int Value);
    int MinHelpContext() const { return m_minHelpContext; }
    void PrintPage();
    void PrintPreview();
    // The document as a PDF file; false (and the error beep) on failure or
    // when nothing is shown.
    bool PrintToPdf(const QString &FileName);
    void SendLink();

    // The browser, made on first use; HasView() tells without making it.
    QWebEngineView *View();
    bool HasView() const { return m_view != nullptr; }
    // The address of the last navigation the browser announced.
    const QString &CurrentAddress() const { return m_current; }
    QStringList BackHistory() const;
    QStringList ForwardHistory() const;

    // The browser's navigation hook: true cancels the navigation to Url.
    // Only navigations of the top-level document enter the history.
    bool WBBeforeNavigate2(const QUrl &Url, bool MainFrame = true);
    void WBNavigateComplete2();
    void WBDocumentComplete(bool Ok);

    QToolBar *ToolBar1 = nullptr;
    // Print and Print preview, beside ToolBar1 or under it.
    QToolBar *PrintBar = nullptr;
    QToolButton *BTN_1_BACK = nullptr;
    QToolButton *BTN_1_FORWARD = nullptr;
    QToolButton *BTN_1_STOP = nullptr;
    QToolButton *BTN_1_REFRESH = nullptr;
    QToolButton *BTN_1_SEND = nullptr;
    QToolButton *BTN_1_PRINT = nullptr;
    QToolButton *BTN_1_PREVIEW = nullptr;
    // The browser's place on the frame (help context 340); the view goes in it.
    QWidget *WB = nullptr;
    QStatusBar *StatusBar = nullptr;
    QLabel *StatusText = nullptr;
    QProgressBar *Painter = nullptr;
    QMenu *pmBack = nullptr;
    QMenu *pmForward = nullptr;

protected:
    // Lays the two bars out in one row or two when the frame's width or a
    // bar's width changes.
    bool event(QEvent *Event) override;

private:
    void ToolButtonClick(int Tag);
    void historyClick(const QString &Address, bool Back);
    void navigate(const QString &Address);
    void showKeptPage();
    static QAction *findItem(QMenu *Menu, const QString &Caption);
    void insertItem(QMenu *Menu, const QString &Caption, bool Back);
    void removeItem(QMenu *Menu, const QString &Caption);

    QString m_page;
    QString m_current;
    QString m_shownPage; // the page the browser was last sent to by ShowPage
    bool m_goingBack = false;
    bool m_goingForward = false;
    bool m_sendMail = true;
    QAction *m_sendPlace = nullptr;
    class QBoxLayout *m_barRows = nullptr;
    int m_minHelpContext = 0;
    QWebEngineView *m_view = nullptr;
};

/*
 * Wraps a web engine view in a frame that keeps its own back and forward history instead of the
 * engine's. ShowPage, a history item and the tool buttons feed addresses to the engine, which asks
 * WBBeforeNavigate2 before it goes anywhere; that hook diverts error-code links and updates the
 * two menus. When a load ends, the two completion methods clear the direction flags and enable the
 * buttons. The menus are the sole store of the history, and m_current holds the address that the
 * next navigation will file in one of them. The view does not exist until the first navigation, so
 * code that uses it checks for null.
 */
#include "tools/searchengine/ui/WebBox.h"

#include "platform/ui/Dialogs.h"
#include "platform/ui/ToolBarRows.h"
#include "shared/webview/WebPrint.h"
#include "shared/webview/WebProfile.h"
#include "tools/searchengine/ui/HelpContexts.h"

#include <QtCore/QFileInfo>
#include <QtGui/QDesktopServices>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

const QString kErrorCodesLink = QStringLiteral("ErrorCodes.htm#p");
constexpr int kErrorHelpBase = 30000;
constexpr int kDefaultErrorCode = 404;

// Every navigation of the browser passes the frame first.
class TWebBoxPage final : public QWebEnginePage
{
public:
    TWebBoxPage(TWebBox *Box) : QWebEnginePage(zb::webview::OwnOriginProfile(), Box), m_box(Box) {}

protected:
    // The two sides use opposite signs: the frame answers true to cancel, while the engine expects
    // true to go ahead, hence the negation.
    bool acceptNavigationRequest(const QUrl &Url, NavigationType, bool MainFrame) override
    {
        return !m_box->WBBeforeNavigate2(Url, MainFrame);
    }
    // Left empty so that script messages from the pages shown do not reach the program's own log
    // output.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override {}

private:
    TWebBox *m_box;
};

QUrl toUrl(const QString &Address)
{
    if (QFileInfo(Address).isAbsolute())
        return QUrl::fromLocalFile(Address);
    return QUrl::fromUserInput(Address);
}

} // namespace

TWebBox::TWebBox(QWidget *Parent) : QWidget(Parent)
{
    setObjectName(QStringLiteral("TWebBox"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setProperty("HelpContext", 330);
    ToolBar1->setEnabled(false);
    // The print buttons: beside the others, or under them where the frame is
    // too narrow for one row; a part of the tool bar in all else.
    PrintBar = new QToolBar(this);
    PrintBar->setObjectName(QStringLiteral("PrintBar"));
    PrintBar->setProperty("HelpContext", 330);
    PrintBar->setEnabled(false);
    pmBack = new QMenu(this);
    pmBack->setObjectName(QStringLiteral("pmBack"));
    pmForward = new QMenu(this);
    pmForward->setObjectName(QStringLiteral("pmForward"));
    // Control is a reference to the member pointer, so the assignment in the loop below fills in
    // BTN_1_BACK and the others themselves.
    struct Button
    {
        QToolButton *&Control;
        const char *Name;
        const char *Caption;
        int Tag;
        QMenu *Menu;
    };
    // The tags tie each button to its case in ToolButtonClick, and those from 90 up also place the
    // button on PrintBar. A new button needs a tag that suits both uses.
    const Button buttons[] = {
        {BTN_1_BACK, "BTN_1_BACK", "Back", 10, pmBack},
        {BTN_1_FORWARD, "BTN_1_FORWARD", "Forward", 20, pmForward},
        {BTN_1_STOP, "BTN_1_STOP", "Stop", 30, nullptr},
        {BTN_1_REFRESH, "BTN_1_REFRESH", "Refresh", 40, nullptr},
        {BTN_1_SEND, "BTN_1_SEND", "Send a link", 50, nullptr},
        {BTN_1_PRINT, "BTN_1_PRINT", "Print", 90, nullptr},
        {BTN_1_PREVIEW, "BTN_1_PREVIEW", "Print preview", 100, nullptr},
    };
    for (const Button &b : buttons) {
        QToolBar *bar = b.Tag >= 90 ? PrintBar : ToolBar1;
        b.Control = new QToolButton(bar);
        b.Control->setObjectName(QString::fromLatin1(b.Name));
        b.Control->setText(QString::fromLatin1(b.Caption));
        b.Control->setToolTip(QString::fromLatin1(b.Caption));
        b.Control->setProperty("Tag", b.Tag);
        // Buttons wake up at different moments: Back and Forward when their menu has an item,
        // Stop, Refresh and Send when a first load ends, the print pair only after a successful
        // load.
        b.Control->setEnabled(false);
        if (b.Menu) {
            b.Control->setMenu(b.Menu);
            // The arrow part opens the history menu, while a click on the button itself still
            // emits clicked and goes one step.
            b.Control->setPopupMode(QToolButton::MenuButtonPopup);
        }
        // Copied because the lambda outlives the local table that b refers to.
        const int tag = b.Tag;
        connect(b.Control, &QToolButton::clicked, this, [this, tag] { ToolButtonClick(tag); });
        QAction *placed = bar->addWidget(b.Control);
        if (b.Control == BTN_1_SEND)
            m_sendPlace = placed;
    }
    // event() tests this pointer, as events can arrive before the rows exist. Both bars are
    // created earlier, so a set pointer means that they can be arranged.
    m_barRows = new QBoxLayout(QBoxLayout::LeftToRight);
    m_barRows->setSpacing(0);
    m_barRows->addWidget(ToolBar1);
    m_barRows->addWidget(PrintBar);
    m_barRows->addStretch(1);
    layout->addLayout(m_barRows);

    WB = new QWidget(this);
    WB->setObjectName(QStringLiteral("WB"));
    WB->setProperty("HelpContext", 340);
    auto *wbLayout = new QVBoxLayout(WB);
    wbLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(WB, 1);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setProperty("HelpContext", 350);
    StatusBar->setSizeGripEnabled(false);
    StatusText = new QLabel(StatusBar);
    StatusText->setObjectName(QStringLiteral("StatusText"));
    StatusBar->addWidget(StatusText, 1);
    Painter = new QProgressBar(StatusBar);
    Painter->setObjectName(QStringLiteral("Painter"));
    Painter->setTextVisible(false);
    Painter->setFixedWidth(100);
    Painter->setRange(0, 100);
    Painter->setValue(0);
    StatusBar->addPermanentWidget(Painter);
    layout->addWidget(StatusBar);
}

TWebBox::~TWebBox()
{
    // The view goes before its page, which belongs to the frame.
    if (m_view) {
        // Read before the view is deleted, since the view is the only way to reach the page here.
        // Setting a page that has another parent does not make the view its owner, so both are
        // deleted by hand.
        QWebEnginePage *page = m_view->page();
        delete m_view;
        delete page;
    }
}

QWebEngineView *TWebBox::View()
{
    if (m_view)
        return m_view;
    m_view = new QWebEngineView(WB);
    m_view->setObjectName(QStringLiteral("WBView"));
    auto *page = new TWebBoxPage(this);
    // Also emitted for a failed load: the tool bars then become usable, but printing stays off
    // because Ok is false.
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool Ok) {
        WBNavigateComplete2();
        WBDocumentComplete(Ok);
    });
    connect(page, &QWebEnginePage::loadProgress, this, [this](int Percent) { Painter->setValue(Percent); });
    // The engine sends an empty text when the pointer leaves a link, which clears the label again.
    connect(page, &QWebEnginePage::linkHovered, this, [this](const QString &Text) {
        if (isVisible())
            StatusText->setText(Text);
    });
    m_view->setPage(page);
    WB->layout()->addWidget(m_view);
    return m_view;
}

void TWebBox::ShowPage(const QString &Address)
{
    // An empty Address leaves the kept page alone, so such a call shows that page again.
    if (!Address.isEmpty()) {
        m_page = Address;
        m_page.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    }
    if (isVisible())
        showKeptPage();
}

void TWebBox::showKeptPage()
{
    // Noted before navigating, so that a later Show event finds the page already shown. Links
    // followed afterwards do not change it, so hiding and showing the frame leaves the user on the
    // page reached.
    m_shownPage = m_page;
    navigate(m_page.isEmpty() ? QStringLiteral("about:blank") : m_page);
}

void TWebBox::navigate(const QString &Address)
{
    // View() creates the browser if needed; the engine then calls back into WBBeforeNavigate2
    // through the page.
    View()->setUrl(toUrl(Address));
}

void TWebBox::SetSendMail(bool Value)
{
    m_sendMail = Value;
    // A widget on a tool bar shows and hides through its place on the bar.
    m_sendPlace->setVisible(Value);
    BTN_1_SEND->setVisible(Value);
}

void TWebBox::SetMinHelpContext(int Value)
{
    m_minHelpContext = Value;
    zb::searchui::AddHelpContext(this, Value);
}

void TWebBox::PrintPage()
{
    // Without a view the print call is skipped and the beep sounds; an outcome other than Failed
    // stays silent.
    if (!m_view || zb::webview::PrintWithDialog(m_view, false, this) == zb::webview::PrintOutcome::Failed)
        QApplication::beep();
}

void TWebBox::PrintPreview()
{
    if (!m_view || zb::webview::PrintWithDialog(m_view, true, this) == zb::webview::PrintOutcome::Failed)
        QApplication::beep();
}

bool TWebBox::PrintToPdf(const QString &FileName)
{
    const bool ok = m_view && zb::webview::PrintToPdf(m_view, FileName);
    if (!ok)
        QApplication::beep();
    return ok;
}

void TWebBox::SendLink()
{
    // A local report is sent as its path; any other page as its address.
    const QUrl location = m_view ? m_view->url() : QUrl();
    const QString link = location.isLocalFile() ? location.toLocalFile() : location.toString();
    if (link.isEmpty() || !QDesktopServices::openUrl(QUrl(QStringLiteral("mailto: ") + link)))
        QApplication::beep();
}

QStringList TWebBox::BackHistory() const
{
    QStringList items;
    for (const QAction *a : pmBack->actions())
        items << a->text();
    return items;
}

QStringList TWebBox::ForwardHistory() const
{
    QStringList items;
    for (const QAction *a : pmForward->actions())
        items << a->text();
    return items;
}

QAction *TWebBox::findItem(QMenu *Menu, const QString &Caption)
{
    // The caption is an item's identity, compared as exact text. It must therefore be the same
    // string form that WBBeforeNavigate2 gets from Url.toString().
    for (QAction *a : Menu->actions()) {
        if (a->text() == Caption)
            return a;
    }
    return nullptr;
}

void TWebBox::insertItem(QMenu *Menu, const QString &Caption, bool Back)
{
    // Captions are addresses: no accelerator is taken from a "&" in them.
    auto *item = new QAction(Caption, Menu);
    item->setIconVisibleInMenu(false);
    connect(item, &QAction::triggered, this, [this, Caption, Back] { historyClick(Caption, Back); });
    const QList<QAction *> items = Menu->actions();
    // Goes in front of the first item, which keeps the newest on top for ToolButtonClick. A null
    // position appends, which suits an empty menu.
    Menu->insertAction(items.isEmpty() ? nullptr : items.first(), item);
}

// The item may be the one whose click started this navigation: it leaves
// the menu now and is freed once its signal has returned.
void TWebBox::removeItem(QMenu *Menu, const QString &Caption)
{
    if (QAction *item = findItem(Menu, Caption)) {
        Menu->removeAction(item);
        item->deleteLater();
    }
}

bool TWebBox::WBBeforeNavigate2(const QUrl &Url, bool MainFrame)
{
    const QString address = Url.toString();
    const int link = address.indexOf(kErrorCodesLink);
    if (Url.isLocalFile() && link >= 0) {
        bool ok = false;
        const int code = address.mid(link + kErrorCodesLink.size()).toInt(&ok);
        zb::platform::ShowHelpContext(kErrorHelpBase + (ok ? code : kDefaultErrorCode), this);
        return true;
    }
    if (!MainFrame)
        return false;
    // Going from A to B files A under Back. Stepping back to A then files B under Forward and
    // takes A out of Back; going forward to B does the reverse. Nothing is filed on the first
    // navigation, when there is no address to leave.
    if (!m_current.isEmpty()) {
        if (m_goingBack && !m_goingForward) {
            if (!findItem(pmForward, m_current)) {
                insertItem(pmForward, m_current, false);
                removeItem(pmBack, address);
            }
        } else if (!findItem(pmBack, m_current)) {
            insertItem(pmBack, m_current, true);
            removeItem(pmForward, address);
        }
    }
    BTN_1_BACK->setEnabled(!pmBack->isEmpty());
    BTN_1_FORWARD->setEnabled(!pmForward->isEmpty());
    // Set last, because the code above needs the address being left.
    m_current = address;
    return false;
}

bool TWebBox::event(QEvent *Event)
{
    // A LayoutRequest arrives when a bar's size hint changes, for instance after SetSendMail hides
    // a button, so the rows are arranged again without a resize.
    if (m_barRows && (Event->type() == QEvent::Resize || Event->type() == QEvent::LayoutRequest))
        zb::platform::ArrangeToolBarRows(m_barRows, {ToolBar1, PrintBar}, width());
    if (Event->type() == QEvent::Show && !m_page.isEmpty() && m_shownPage != m_page) {
        // A page given while the frame was hidden shows now, unless the
        // window shows one itself as it shows the frame.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Checked again because the call is queued: by now the frame may be hidden, or
                // ShowPage may have sent the browser to the page already.
                if (isVisible() && !m_page.isEmpty() && m_shownPage != m_page)
                    showKeptPage();
            },
            Qt::QueuedConnection);
    }
    return QWidget::event(Event);
}

void TWebBox::WBNavigateComplete2()
{
    // Both flags drop once the load ends, so the next link followed counts as a new navigation and
    // not as another step back.
    m_goingBack = false;
    m_goingForward = false;
    ToolBar1->setEnabled(true);
    PrintBar->setEnabled(true);
    BTN_1_STOP->setEnabled(true);
    BTN_1_REFRESH->setEnabled(true);
    BTN_1_SEND->setEnabled(true);
}

void TWebBox::WBDocumentComplete(bool Ok)
{
    BTN_1_PRINT->setEnabled(Ok);
    BTN_1_PREVIEW->setEnabled(Ok);
}

void TWebBox::historyClick(const QString &Address, bool Back)
{
    // The flags must be set before navigate(), as the hook reads them to choose the menu that
    // receives the address being left.
    m_goingBack = Back;
    m_goingForward = !Back;
    navigate(Address);
}

void TWebBox::ToolButtonClick(int Tag)
{
    switch (Tag) {
    case 10:
    case 20: {
        QMenu *menu = Tag == 10 ? pmBack : pmForward;
        // Triggers the newest item, so a button click takes the same path as a choice from the
        // menu.
        if (!menu->isEmpty())
            menu->actions().first()->trigger();
        break;
    }
    case 30:
        if (m_view)
            m_view->stop();
        break;
    case 40:
        if (m_view)
            m_view->reload();
        break;
    case 50:
        SendLink();
        break;
    case 90:
        PrintPage();
        break;
    case 100:
        PrintPreview();
        break;
    default:
        break;
    }
}

/*
 * Builds the host's four account dialogs on one shared frame and finds the help topic that F1 or a
 * Help button opens. The TAccountDialog constructor lays out the header, an empty body and the
 * button row; each derived constructor then fills the body, and two also add a check box to that
 * row, so they depend on the order of the outer layout. Link clicks and the loss of focus of the
 * log-on's e-mail field arrive through event filters on the dialog. Help contexts are stored as a
 * widget property, looked up through the parent chain and shown by ShowHelpContext.
 */
#include "host/ui/uAccountDialogs.h"

#include "host/datas/uAccount.h"
#include "host/ui/Dialogs.h"
#include "host/ui/Main.h"
#include "host/ui/controls/TEditPopupMenu.h"
#include "host/ui/controls/TLinkLabel.h"
#include "platform/core/CorePath.h"

#include <QtCore/QEvent>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace zb::host {

// With a main window the request goes to its ShowHelpFor, and the result decides about the note.
// Without one, context 20300 becomes "/Help/20300.htm" below the core path; the && keeps OpenUrl
// from being called for a page that does not exist. OpenUrl is called on the class because there
// is no form object in this branch.
void ShowHelpContext(int Context, QWidget *parent)
{
    bool shown = false;
    if (THostForm *host = HostForm()) {
        shown = host->ShowHelpFor(Context, parent);
    } else {
        const QString page = zb::platform::corePath() + QStringLiteral("/Help/%1.htm").arg(Context);
        shown = QFileInfo::exists(page) && THostForm::OpenUrl(QUrl::fromLocalFile(page));
    }
    // Reached by both branches: a missing page and a refusal by the main window or by OpenUrl end
    // in the same note.
    if (!shown)
        MessageDlg(QStringLiteral("Help is not installed."), TMsgDlgType::mtInformation, mbOK, parent);
}

namespace {
// The suite's message boxes show their Help through this router while the
// host's window library is loaded.
const bool g_helpRouted = (zb::platform::SetHelpContextHandler([](int Context, QWidget *parent) {
                               // The handler is set by the initialiser of g_helpRouted, that is,
                               // when the static objects of this file are initialised; the bool
                               // only carries the comma expression. The order against static
                               // objects in other source files is not fixed, so their initialisers
                               // must not count on the handler.
                               ShowHelpContext(Context, parent);
                           }),
                           true);
} // namespace

// Returns a label even when the picture cannot be loaded; it is then empty, so callers can add it
// to a layout without a test. The picture keeps its proportions: one of 200 x 80 pixels becomes
// 100 x 40.
QLabel *HeaderLogo(QWidget *parent)
{
    auto *logo = new QLabel(parent);
    logo->setObjectName(QStringLiteral("imgLogo"));
    const QPixmap picture(QStringLiteral(":/host/LOGO_SPLASH"));
    if (!picture.isNull())
        logo->setPixmap(picture.scaledToHeight(40, Qt::SmoothTransformation));
    return logo;
}

// The header belongs to parent, but the caller has to place it in a layout. The labels and the
// logo are children of the header and go with it.
QFrame *DialogHeader(const QString &title, const QString &line, QWidget *parent)
{
    auto *header = new QFrame(parent);
    header->setObjectName(QStringLiteral("pnlHeader"));
    header->setFixedHeight(49);
    // A plain child widget does not paint its own background, so the white set below would not
    // show without this.
    header->setAutoFillBackground(true);
    QPalette white = header->palette();
    white.setColor(QPalette::Window, Qt::white);
    header->setPalette(white);
    auto *hl = new QHBoxLayout(header);
    auto *texts = new QVBoxLayout;
    auto *caption = new QLabel(title, header);
    caption->setObjectName(QStringLiteral("lbTitle"));
    // A label guesses its format by default; with plain text, a title containing "<b>" is shown as
    // written and not taken as markup.
    caption->setTextFormat(Qt::PlainText);
    QFont bold(QStringLiteral("Tahoma"));
    bold.setPixelSize(13);
    bold.setBold(true);
    caption->setFont(bold);
    QPalette grey = caption->palette();
    grey.setColor(QPalette::WindowText, Qt::darkGray);
    caption->setPalette(grey);
    auto *explain = new QLabel(line, header);
    explain->setObjectName(QStringLiteral("lbLine"));
    explain->setTextFormat(Qt::PlainText);
    texts->addWidget(caption);
    texts->addWidget(explain);
    // The stretch of 1 gives the texts all the spare width, which pushes the logo to the right
    // end.
    hl->addLayout(texts, 1);
    hl->addWidget(HeaderLogo(header));
    return header;
}

// Walks from w up through its parents and takes the first positive context. A widget without the
// property yields 0 from toInt and is passed over, as is a negative number; a null w gives 0 at
// once. The walk does not stop at a window's edge, so a dialog without a context of its own takes
// that of its owner.
int HelpContextOf(const QWidget *w)
{
    for (; w; w = w->parentWidget()) {
        const int c = w->property("HelpContext").toInt();
        if (c > 0)
            return c;
    }
    return 0;
}

// ---- the common frame ------------------------------------------------------------------

TAccountDialog::TAccountDialog(const QString &title, const QString &line, int helpContext, QWidget *parent)
    : QDialog(parent), m_helpContext(helpContext)
{
    // Set as a property on the dialog too, so that HelpContextOf ends here for controls that have
    // no context of their own. The Help button uses m_helpContext directly and so shows the
    // dialog's topic whatever has the focus.
    SetHelpContext(this, helpContext);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowContextHelpButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(title);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 8);

    QFrame *header = DialogHeader(title, line, this);
    outer->addWidget(header);

    // Stays empty here; the derived constructors install their form layout on it through body().
    // The stretch of 1 lets it take the height that header and buttons leave.
    m_body = new QWidget(this);
    outer->addWidget(m_body, 1);

    auto *bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    outer->addWidget(bevel);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(8, 0, 8, 0);
    // The stretch comes first and keeps the three buttons at the right. A check box inserted at
    // index 0 lands before it, at the left end of the same row.
    buttons->addStretch(1);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("btnOK"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("btnCancel"));
    m_help = new QPushButton(QStringLiteral("&Help"), this);
    m_help->setObjectName(QStringLiteral("btnHelp"));
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_help);
    // The button row must remain the last item of the outer layout: the log-on and master password
    // dialogs find it by that position.
    outer->addLayout(buttons);
    // Accepting tests nothing here. A dialog that needs valid input disables the OK button until
    // it has it.
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_help, &QPushButton::clicked, this, [this] { ShowHelpContext(m_helpContext, this); });
}

// The label gets no click signal connected; its handler is stored in m_links under the label's
// address, and eventFilter calls it on a left button release. The returned label is a child of the
// dialog, and the caller names it and puts it in a layout.
TLinkLabel *TAccountDialog::makeLink(const QString &caption, std::function<void()> onClick)
{
    auto *link = new TLinkLabel(caption, this);
    QPalette blue = link->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    link->setPalette(blue);
    link->setAlignment(Qt::AlignCenter);
    // The lambdas start from the label's current font and change only the underline, so a font set
    // by the caller afterwards survives hovering.
    connect(link, &TLinkLabel::OnMouseEnter, this, [link] {
        QFont f = link->font();
        f.setUnderline(true);
        link->setFont(f);
        link->setCursor(Qt::PointingHandCursor);
    });
    connect(link, &TLinkLabel::OnMouseLeave, this, [link] {
        QFont f = link->font();
        f.setUnderline(false);
        link->setFont(f);
        link->unsetCursor();
    });
    link->installEventFilter(this);
    m_links.insert(link, std::move(onClick));
    return link;
}

// Only F1 without modifiers is taken; with Shift, Ctrl or Alt it goes on to QDialog, as do other
// keys such as Escape. In the log-on, F1 in the password field asks for 20302, while on "View
// Pass", which has no context, the search climbs to the dialog's 20300. With no focused control it
// starts at the dialog itself.
void TAccountDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        event->accept();
        ShowHelpContext(HelpContextOf(focusWidget() ? focusWidget() : this), this);
        return;
    }
    QDialog::keyPressEvent(event);
}

// Sees the events of each object that has this dialog as its filter, so the lookup in m_links
// tells links from other watched widgets. The cast to QMouseEvent is valid because the event type
// was tested first. Returning true ends the event here; other buttons and other objects fall
// through to QDialog.
bool TAccountDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto it = m_links.constFind(watched);
        if (it != m_links.cend() && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            (*it)();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- log-on ----------------------------------------------------------------------------------

TLoginForm::TLoginForm(zb::platform::HWND MainWindow, QWidget *parent)
    : TAccountDialog(QStringLiteral("Log On"),
                     QStringLiteral("Enter your e-mail and password: they identify you as a Zembra user"), 20300,
                     parent)
{
    setObjectName(QStringLiteral("LoginForm"));
    // Replaces the name given by the common frame: a search for a child called "btnOK" finds
    // nothing in this dialog, while btnOK() still returns the button.
    btnOK()->setObjectName(QStringLiteral("btnLogin"));
    auto *form = new QFormLayout(body());
    auto *userRow = new QHBoxLayout;
    m_user = new QLineEdit(this);
    m_user->setObjectName(QStringLiteral("edUsername"));
    // Lets eventFilter notice when the e-mail field loses the focus.
    m_user->installEventFilter(this);
    SetHelpContext(m_user, 20301);
    TEditPopupMenu::Attach(m_user);
    m_editEMail = new QToolButton(this);
    m_editEMail->setObjectName(QStringLiteral("btEditEMail"));
    m_editEMail->setText(QStringLiteral("..."));
    m_editEMail->setEnabled(false);
    SetHelpContext(m_editEMail, 20305);
    userRow->addWidget(m_user, 1);
    userRow->addWidget(m_editEMail);
    form->addRow(QStringLiteral("E-mail"), userRow);
    auto *passRow = new QHBoxLayout;
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("edPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    SetHelpContext(m_password, 20302);
    TEditPopupMenu::Attach(m_password);
    m_showPass = new QToolButton(this);
    m_showPass->setObjectName(QStringLiteral("btShowPass"));
    m_showPass->setText(QStringLiteral("View Pass"));
    m_showPass->setToolTip(QStringLiteral("Show/Hide password"));
    m_showPass->setCheckable(true);
    passRow->addWidget(m_password, 1);
    passRow->addWidget(m_showPass);
    form->addRow(QStringLiteral("Password"), passRow);
    // The window handle is copied into the lambda because the constructor's parameter is gone by
    // the time of a click. The handler only posts a message and does not close the dialog.
    m_forgot = makeLink(QStringLiteral("Forgot password ?"), [MainWindow] {
        zb::platform::postMessage(MainWindow, WM_FORGOT_PASSWORD, 0, 0);
    });
    m_forgot->setObjectName(QStringLiteral("lbForgot"));
    form->addRow(m_forgot);
    m_autoLogin = new QCheckBox(QStringLiteral("Remember my password"), this);
    m_autoLogin->setObjectName(QStringLiteral("chbAutoLogin"));
    m_autoLogin->setChecked(true);
    SetHelpContext(m_autoLogin, 20304);
    // The last item of the outer layout is the button row (header, body, line, buttons: index 3 of
    // 4). Index 0 puts the check box before the stretch, at the left. The cast is unchecked, so
    // anything added below the buttons in the common frame would break this line.
    static_cast<QBoxLayout *>(layout()->itemAt(layout()->count() - 1)->layout())->insertWidget(0, m_autoLogin);

    connect(m_editEMail, &QToolButton::clicked, this, &TLoginForm::btEditEMailClick);
    connect(m_showPass, &QToolButton::toggled, this, [this](bool down) {
        m_password->setEchoMode(down ? QLineEdit::Normal : QLineEdit::Password);
    });
    m_password->setFocus();
}

// Unlike leaving the field by hand, this sets both states outright, so it can be called again with
// another identity. The text is set before locking, and the lock comes before the focus change, so
// the focus filter finds a read-only field and does nothing more.
void TLoginForm::SetUser(const QString &UserName, bool AutoLogin)
{
    m_user->setText(UserName);
    m_autoLogin->setChecked(AutoLogin);
    if (!UserName.isEmpty()) {
        lock(true);
        m_password->setFocus();
    } else {
        lock(false);
        m_editEMail->setEnabled(false);
        m_user->setFocus();
    }
}

// The read-only flag of the field is the only record of the lock; there is no separate member to
// keep in step.
bool TLoginForm::UserLocked() const
{
    return m_user->isReadOnly();
}

// The field is made read-only, not disabled, so its text can still be selected and copied; the
// colours alone make it look disabled. They are read from the dialog's palette and not from the
// field's, which this method overwrites, so unlocking brings back the normal colours after any
// number of changes. The "..." button is enabled just while there is a lock to lift.
void TLoginForm::lock(bool locked)
{
    m_user->setReadOnly(locked);
    QPalette p = m_user->palette();
    p.setColor(QPalette::Text, locked ? palette().color(QPalette::Disabled, QPalette::WindowText)
                                      : palette().color(QPalette::Active, QPalette::Text));
    p.setColor(QPalette::Base, locked ? palette().color(QPalette::Window) : palette().color(QPalette::Base));
    m_user->setPalette(p);
    m_editEMail->setEnabled(locked);
}

// A non-empty e-mail becomes locked when the field is left; its form is not checked. An empty one
// stays editable, so there is nothing for the "..." button to unlock.
void TLoginForm::edUsernameExit()
{
    if (!m_user->text().isEmpty())
        lock(true);
    else
        m_editEMail->setEnabled(false);
}

// Keeps the text, so the user corrects the old address; the field locks again when it next loses
// the focus.
void TLoginForm::btEditEMailClick()
{
    lock(false);
    m_editEMail->setEnabled(false);
    m_user->setFocus();
}

// The event is only observed and still reaches the field, which needs it to hide its cursor. Any
// loss of focus counts, including a switch to another window. The call to the base filter must
// stay, since it serves the "Forgot password ?" link.
bool TLoginForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_user && event->type() == QEvent::FocusOut && !m_user->isReadOnly())
        edUsernameExit();
    return TAccountDialog::eventFilter(watched, event);
}

// ---- change password -----------------------------------------------------------------------------

TfrmChPass::TfrmChPass(QWidget *parent)
    : TAccountDialog(QStringLiteral("Change password"), QStringLiteral("Change your Zembra password here"), 20100,
                     parent)
{
    setObjectName(QStringLiteral("frmChPass"));
    auto *form = new QFormLayout(body());
    // Builds both fields alike: hidden text, no input method composing characters, and the tooltip
    // background colour as their base.
    auto make = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setEchoMode(QLineEdit::Password);
        e->setAttribute(Qt::WA_InputMethodEnabled, false);
        QPalette p = e->palette();
        p.setColor(QPalette::Base, p.color(QPalette::ToolTipBase));
        e->setPalette(p);
        return e;
    };
    m_pass = make("edNewPass");
    m_confirm = make("edNewPassCfm");
    SetHelpContext(m_pass, 20103);
    SetHelpContext(m_confirm, 20104);
    form->addRow(QStringLiteral("New Password"), m_pass);
    form->addRow(QStringLiteral("Confirm \r\nNew Password"), m_confirm);
    btnOK()->setEnabled(false);
    // Connected to both fields, so editing either one repeats the comparison. It is exact,
    // including case: "Abc1" against "abc1" keeps OK disabled, and correcting either field enables
    // it.
    auto check = [this] { btnOK()->setEnabled(m_pass->text() == m_confirm->text()); };
    connect(m_pass, &QLineEdit::textChanged, this, check);
    connect(m_confirm, &QLineEdit::textChanged, this, check);
}

// ---- forgotten password ------------------------------------------------------------------------------

TfrmForgotPass::TfrmForgotPass(QWidget *parent)
    : TAccountDialog(QStringLiteral("I forgot my password"),
                     QStringLiteral("New password will be sent to the e-mail address below"), 20200, parent)
{
    setObjectName(QStringLiteral("frmForgotPass"));
    auto *form = new QFormLayout(body());
    m_user = new QLineEdit(this);
    m_user->setObjectName(QStringLiteral("edUsername"));
    SetHelpContext(m_user, 20201);
    form->addRow(QStringLiteral("E-mail"), m_user);
    // Set by hand because textChanged does not fire for a field that merely starts out empty.
    // Afterwards OK follows the text; any non-empty entry is enough.
    btnOK()->setEnabled(false);
    connect(m_user, &QLineEdit::textChanged, this, [this] { btnOK()->setEnabled(!m_user->text().isEmpty()); });
}

// ---- master password ----------------------------------------------------------------------------------

TfrmMaster::TfrmMaster(const QString &SiteID, zb::platform::HWND MainWindow, QWidget *parent)
    : TAccountDialog(QStringLiteral("Enter your Master Password"),
                     QStringLiteral("It will allow you to change any Vistrel settings"), 26200, parent),
      m_siteId(SiteID)
{
    setObjectName(QStringLiteral("frmMaster"));
    auto *form = new QFormLayout(body());
    m_master = new QLineEdit(this);
    m_master->setObjectName(QStringLiteral("edMaster"));
    m_master->setEchoMode(QLineEdit::Password);
    TEditPopupMenu::Attach(m_master);
    form->addRow(QStringLiteral("Master Password"), m_master);
    // Captures the dialog for its site id and the window handle by value, since the handle is a
    // constructor parameter.
    m_forgot = makeLink(QStringLiteral("Forgot password ?"),
                        [this, MainWindow] { THostAccount::PostForgotMaster(MainWindow, m_siteId); });
    m_forgot->setObjectName(QStringLiteral("lbForgot"));
    form->addRow(m_forgot);
    m_save = new QCheckBox(QStringLiteral("Remember Master Password"), this);
    m_save->setObjectName(QStringLiteral("chbSavePass"));
    m_save->setChecked(true);
    SetHelpContext(m_save, 20304);
    // Relies on the button row being the last item of the outer layout, as in the log-on dialog.
    static_cast<QBoxLayout *>(layout()->itemAt(layout()->count() - 1)->layout())->insertWidget(0, m_save);
    btnOK()->setEnabled(false);
    connect(m_master, &QLineEdit::textChanged, this, [this] { btnOK()->setEnabled(!m_master->text().isEmpty()); });
}

} // namespace zb::host

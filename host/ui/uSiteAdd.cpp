/*
 * Collects a new site's address, description and folder in a two-page wizard, and shows an
 * existing site's properties in a second, plainer dialog. In the wizard, page "20" takes the input
 * and page "30" sums it up; Validate follows edits and page changes and decides whether Next is
 * enabled. Folders come in through SetFolders, and the OnAddFolder and OnGetFolders callbacks let
 * the user make one on the way. Closing by accept or reject passes through done, which stores the
 * typed texts for the next wizard's constructor. The properties dialog is filled by SetFolders and
 * Prepare.
 */
#include "host/ui/uSiteAdd.h"

#include "host/ui/Dialogs.h"
#include "host/ui/controls/TWizardNotebook.h"
#include "platform/registry/Registry.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

namespace zb::host {

namespace {

// Changes a copy of the label's font and sets it back, which keeps family and size. The label has
// no parent until a layout takes it.
QLabel *bold(const QString &text)
{
    auto *l = new QLabel(text);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

// Hands the two labels back through its reference parameters, whatever they held before. The
// wizard passes them on to its notebook; the properties dialog writes fixed texts into them.
QWidget *whiteHeader(QLabel *&title, QLabel *&info)
{
    auto *panel = new QWidget;
    // Without this a child widget does not paint its own background and the white would not show.
    panel->setAutoFillBackground(true);
    QPalette p = panel->palette();
    p.setColor(QPalette::Window, Qt::white);
    panel->setPalette(p);
    auto *v = new QVBoxLayout(panel);
    title = bold(QString());
    title->setObjectName(QStringLiteral("lblHeader"));
    info = new QLabel;
    info->setObjectName(QStringLiteral("lblInfo"));
    v->addWidget(title);
    v->addWidget(info);
    return panel;
}

// Each item carries its folder id as data, which is what FolderID reads back.
void fillFolders(QComboBox *box, const QList<TFolderChoice> &folders, int selected)
{
    box->clear();
    for (const TFolderChoice &f : folders)
        box->addItem(f.Caption, f.FolderID);
    // Needed even for "none": Qt selects the first item added to an empty box. An index out of
    // range becomes -1, so with three folders 3 selects nothing and 2 the last one.
    box->setCurrentIndex(selected >= 0 && selected < folders.size() ? selected : -1);
}

const QString kPropInfo = QStringLiteral(
    "To promote, analyze, and maintain your site with Zembra, enter its Web address and a concise description for "
    "your reference.\r\n\r\nTo easily organize your sites, you may put them into Folders. Press 'Add Folder' to "
    "create a new folder or select an existing Folder from the drop-down list.");

} // namespace

// ---- the new-site wizard ------------------------------------------------------------------

TfrmSiteAdd::TfrmSiteAdd(const QString &UiKey, QWidget *owner)
    : QDialog(owner), m_cacheKey(UiKey + QStringLiteral("\\Site.Add.Cache"))
{
    setObjectName(QStringLiteral("frmSiteAdd"));
    setWindowTitle(QStringLiteral("New Site"));
    setProperty("HelpContext", 21200);

    m_wizard = new TWizardNotebook;
    m_wizard->setObjectName(QStringLiteral("Wizard"));

    auto *page20 = new QWidget;
    auto *form = new QVBoxLayout(page20);
    m_propInfo = new QLabel;
    m_propInfo->setObjectName(QStringLiteral("lblPropInfo"));
    m_propInfo->setWordWrap(true);
    form->addWidget(m_propInfo);
    // Adds a line with the bold label and its example, and the field below it; the order of the
    // calls is the order on the page. It captures by reference and is for use inside the
    // constructor only.
    auto labelled = [&](const QString &label, const QString &example, QWidget *field) {
        auto *row = new QHBoxLayout;
        row->addWidget(bold(label));
        row->addWidget(new QLabel(example));
        row->addStretch(1);
        form->addLayout(row);
        form->addWidget(field);
    };
    m_url = new QLineEdit;
    m_url->setObjectName(QStringLiteral("edURL"));
    m_url->setProperty("HelpContext", 21206);
    labelled(QStringLiteral("Web address"), QStringLiteral("(e.g. www.example.test)"), m_url);
    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("edName"));
    m_name->setProperty("HelpContext", 21210);
    labelled(QStringLiteral("Description"), QStringLiteral("(e.g. My Superstore)"), m_name);
    m_folder = new QComboBox;
    m_folder->setObjectName(QStringLiteral("cbxFolder"));
    m_folder->setProperty("HelpContext", 21209);
    m_addFolder = new QPushButton(QStringLiteral("Add Folder"));
    m_addFolder->setObjectName(QStringLiteral("btFoldersMgm"));
    m_addFolder->setToolTip(QStringLiteral("Add lder"));
    m_addFolder->setStatusTip(QStringLiteral("Create new folder where you will keep your new sites"));
    m_addFolder->setProperty("HelpContext", 21204);
    // A click on the button leaves the keyboard focus in the field that has it, and Tab passes it
    // by.
    m_addFolder->setFocusPolicy(Qt::NoFocus);
    // The folder box and its button share one widget, because labelled takes a single field.
    auto *folderRow = new QWidget;
    auto *fr = new QHBoxLayout(folderRow);
    fr->setContentsMargins(0, 0, 0, 0);
    fr->addWidget(m_folder, 1);
    fr->addWidget(m_addFolder);
    labelled(QStringLiteral("Folder"), QStringLiteral("(e.g. eCommerce sites)"), folderRow);
    // What still keeps Next disabled; hidden once nothing does.
    m_needed = new QLabel;
    m_needed->setObjectName(QStringLiteral("lblNeeded"));
    m_needed->setTextFormat(Qt::PlainText);
    m_needed->setWordWrap(true);
    form->addWidget(m_needed);
    form->addStretch(1);

    auto *page30 = new QWidget;
    auto *confirm = new QVBoxLayout(page30);
    auto *before = bold(QStringLiteral(
        "Before pressing Finish, make sure you entered the right Web address and description for your new Site:"));
    before->setWordWrap(true);
    confirm->addWidget(before);
    m_memo = new QPlainTextEdit;
    m_memo->setObjectName(QStringLiteral("Memo"));
    m_memo->setReadOnly(true);
    m_memo->setFrameShape(QFrame::NoFrame);
    m_memo->setProperty("HelpContext", 21205);
    confirm->addWidget(m_memo, 1);
    auto *later = new QLabel(QStringLiteral("You may later customize this Site details with Project Manager, however "
                                            "you won't be able to change the Web address of your site."));
    later->setWordWrap(true);
    confirm->addWidget(later);

    // The names "20" and "30" are what Validate, showEvent and the page-change handler test or
    // set, so they must change together. Both caption lists below follow the same page order.
    m_wizard->AddPage(QStringLiteral("20"), page20);
    m_wizard->AddPage(QStringLiteral("30"), page30);
    m_wizard->setHeaderCaption({QStringLiteral("Creating a New Site"), QStringLiteral("Confirm creating a New Site")});
    m_wizard->setInfoCaption(
        {QStringLiteral("Add your site to Zembra projects"), QStringLiteral("Review your new Site details for accuracy")});
    m_wizard->setFinishGlyph(style()->standardIcon(QStyle::SP_DialogApplyButton));

    m_help = new QPushButton(QStringLiteral("Help"));
    m_help->setObjectName(QStringLiteral("btnHelp"));
    // The dialog's topic; the wizard stays open beside it.
    connect(m_help, &QPushButton::clicked, this, [this] { zb::platform::ShowHelpContext(21200, this); });
    m_back = new QPushButton(QStringLiteral("Previous"));
    m_back->setObjectName(QStringLiteral("btnBack"));
    m_next = new QPushButton(style()->standardIcon(QStyle::SP_ArrowForward), QStringLiteral("Next"));
    m_next->setObjectName(QStringLiteral("btnNext"));
    m_next->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    m_cancel->setObjectName(QStringLiteral("btnCancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_help);
    buttons->addStretch(1);
    buttons->addWidget(m_back);
    buttons->addWidget(m_next);
    buttons->addWidget(m_cancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(whiteHeader(m_header, m_info));
    layout->addWidget(m_wizard, 1);
    layout->addLayout(buttons);
    // The width at which the wrapped explanation, the fields and the line of
    // what is missing show whole; narrower, the layout cuts the explanation.
    setMinimumWidth(520);

    // Comes after the layout is built: whiteHeader has to set m_header and m_info before they are
    // handed over here.
    m_wizard->setBtnNext(m_next);
    m_wizard->setBtnBack(m_back);
    m_wizard->setLblHeader(m_header);
    m_wizard->setLblInfo(m_info);
    m_wizard->OnPageChanging = [this](QObject *, int, const QString &page, bool &) {
        // The summary is written anew on each change to page "30", so it follows edits made after
        // going back.
        if (page == QLatin1String("30")) {
            m_memo->clear();
            // The three texts go in with one arg call, which replaces in a single pass: a typed
            // "%2" in the address stays as it is instead of taking the description.
            m_memo->setPlainText(QStringLiteral("Web address: %1\r\n\r\nDescription: %2\r\n\r\nFolder: %3")
                                     .arg(m_url->text(), m_name->text(), m_folder->currentText()));
        }
    };
    // On the last page the button finishes the dialog with OK. Otherwise the focus goes to Next,
    // and Validate sets its state for the page now active.
    m_wizard->OnButtonNextClick = [this](QObject *, bool finalState) {
        if (finalState)
            accept();
        else {
            m_next->setFocus();
            Validate();
        }
    };
    // Back on page "20" the fields count again, so the button is judged anew.
    m_wizard->OnButtonBackClick = [this](QObject *) { Validate(); };
    connect(m_url, &QLineEdit::textChanged, this, &TfrmSiteAdd::Validate);
    connect(m_name, &QLineEdit::textChanged, this, &TfrmSiteAdd::Validate);
    connect(m_folder, &QComboBox::currentIndexChanged, this, &TfrmSiteAdd::Validate);
    connect(m_cancel, &QPushButton::clicked, this, &TfrmSiteAdd::askCancel);
    connect(m_addFolder, &QPushButton::clicked, this, &TfrmSiteAdd::addFolder);

    // what a cancelled or failed attempt typed comes back
    auto key = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, m_cacheKey, false);
    // The value names must match those in saveCache. The folder is not among them; it comes from
    // SetFolders.
    m_url->setText(key.readString(QStringLiteral("edURL.Text")));
    m_name->setText(key.readString(QStringLiteral("edName.Text")));
    // Called directly because setText sends no signal when the text does not change, as with an
    // empty cache. No folders are set yet, so Next stays disabled until SetFolders brings one.
    Validate();
}

TfrmSiteAdd::~TfrmSiteAdd() = default;

void TfrmSiteAdd::SetFolders(const QList<TFolderChoice> &Folders, int Selected)
{
    // The copy is kept for addFolder, which compares it with the list it gets after a folder was
    // made.
    m_folders = Folders;
    // Without a folder chosen in the projects manager the first one is
    // offered: the summary page shows it before anything is sent.
    fillFolders(m_folder, Folders, Selected >= 0 && Selected < Folders.size() ? Selected : 0);
    // Judges the finished box, after the index changes sent while it was being refilled. With an
    // empty list the offered 0 becomes -1, and the hint asks the user to make a folder.
    Validate();
}

void TfrmSiteAdd::addFolder()
{
    // Both callbacks must be set. When OnAddFolder answers false, the box and its choice stay as
    // they were.
    if (!OnAddFolder || !OnAddFolder() || !OnGetFolders)
        return;
    // m_folders still holds the list from before the new folder. This relies on OnAddFolder not
    // calling SetFolders itself; otherwise no id would look new.
    QStringList before;
    for (const TFolderChoice &f : std::as_const(m_folders))
        before << f.FolderID;
    int selected = -1;
    const QList<TFolderChoice> folders = OnGetFolders(selected);
    // The folder just made is the one the user wants the site in.
    for (int i = 0; i < folders.size(); ++i)
        if (!before.contains(folders[i].FolderID)) {
            selected = i;
            break;
        }
    SetFolders(folders, selected);
}

// Gives the id stored with the chosen item, not its caption, and an empty string when none is
// chosen.
QString TfrmSiteAdd::FolderID() const
{
    return m_folder->currentIndex() >= 0 ? m_folder->currentData().toString() : QString();
}

// Trimmed, so an address of blanks counts as missing in Validate. The summary page and the stored
// cache use the text as typed.
QString TfrmSiteAdd::URL() const
{
    return m_url->text().trimmed();
}

QString TfrmSiteAdd::Name() const
{
    return m_name->text().trimmed();
}

void TfrmSiteAdd::Validate()
{
    // Page "30" has nothing to fill in, and the way to it leads through a Next that was enabled by
    // a complete page "20".
    if (m_wizard->ActivePage() != QLatin1String("20")) {
        m_next->setEnabled(true);
        return;
    }
    QStringList needed;
    if (URL().isEmpty())
        needed << QStringLiteral("the Web address");
    if (Name().isEmpty())
        needed << QStringLiteral("a description");
    if (m_folder->currentIndex() < 0)
        needed << (m_folder->count() > 0 ? QStringLiteral("a folder (choose one from the list or press 'Add Folder')")
                                         : QStringLiteral("a folder (press 'Add Folder' to make one)"));
    // Must come before takeLast below, which removes an entry: with one thing missing the list
    // would already be empty and Next would be enabled.
    m_next->setEnabled(needed.isEmpty());
    // "a, b and c"
    const QString last = needed.isEmpty() ? QString() : needed.takeLast();
    // With all three missing, last is the folder and the rest are joined by a comma, giving "the
    // Web address, a description and a folder" with its hint. With one missing, the rest is empty
    // and last stands alone.
    const QString listed = needed.isEmpty() ? last : needed.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
    m_needed->setText(last.isEmpty() ? QString() : QStringLiteral("Next is enabled once you have entered ") + listed + QLatin1Char('.'));
    m_needed->setVisible(!last.isEmpty());
}

void TfrmSiteAdd::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A dialog shown again starts on the input page, with the typed texts still in place. Validate
    // then runs for that page.
    m_wizard->setActivePage(QStringLiteral("20"));
    m_propInfo->setText(kPropInfo);
    Validate();
}

void TfrmSiteAdd::keyPressEvent(QKeyEvent *event)
{
    // QDialog would reject at once on Escape, without asking. Other keys go on to it, so Enter
    // still presses the default button.
    if (event->key() == Qt::Key_Escape) {
        event->accept(); // consumed: only the confirmation may cancel
        askCancel();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmSiteAdd::askCancel()
{
    // Only Yes closes the wizard; No, Cancel and closing the question leave it open with its
    // input.
    if (MessageDlg(QStringLiteral("Do you want to cancel %1 ?").arg(windowTitle()), TMsgDlgType::mtConfirmation,
                   mbYes | mbNo | mbCancel, this)
        == mrYes)
        reject();
}

// Stores the two texts untrimmed, under the names the constructor reads, so they come back exactly
// as typed.
void TfrmSiteAdd::saveCache() const
{
    auto key = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, m_cacheKey, true);
    key.writeString(QStringLiteral("edURL.Text"), m_url->text());
    key.writeString(QStringLiteral("edName.Text"), m_name->text());
}

// QDialog's accept and reject both end here, so the texts are stored on OK as well as on cancel.
// Storing comes first, because the base call hides the dialog and sends its finished signals.
void TfrmSiteAdd::done(int r)
{
    saveCache();
    QDialog::done(r);
}

// ---- the site properties dialog ----------------------------------------------------------

TfrmSiteAdd_old::TfrmSiteAdd_old(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmSiteAdd_old"));
    setWindowTitle(QStringLiteral("Site Properties"));
    setProperty("HelpContext", 20500);
    QLabel *title = nullptr, *info = nullptr;
    QWidget *header = whiteHeader(title, info);
    title->setText(QStringLiteral("Site Properties "));
    info->setText(QStringLiteral("Change Folder and your Description for this site"));

    // The field takes the dialog's button colour as its background to look fixed. It is read-only
    // rather than disabled, so its text can still be selected and copied.
    auto readOnly = [this](QLineEdit *e) {
        e->setReadOnly(true);
        QPalette p = e->palette();
        p.setColor(QPalette::Base, palette().color(QPalette::Button));
        e->setPalette(p);
    };
    m_folder = new QComboBox;
    m_folder->setObjectName(QStringLiteral("cbxFolder"));
    m_folder->setProperty("HelpContext", 20503);
    m_url = new QLineEdit(QStringLiteral("http://"));
    m_url->setObjectName(QStringLiteral("edURLcommon"));
    m_url->setProperty("HelpContext", 20502);
    readOnly(m_url);
    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("edNameCommon"));
    m_name->setProperty("HelpContext", 20501);
    m_id = new QLineEdit;
    m_id->setObjectName(QStringLiteral("edIDCommon"));
    m_id->setProperty("HelpContext", 20504);
    readOnly(m_id);
    m_state = new QLineEdit;
    m_state->setObjectName(QStringLiteral("edStatActive"));
    m_state->setProperty("HelpContext", 20505);
    readOnly(m_state);
    m_descr = new QPlainTextEdit;
    m_descr->setObjectName(QStringLiteral("meDescr"));
    m_descr->setReadOnly(true);
    m_descr->setTabChangesFocus(true);
    m_descr->setFocusPolicy(Qt::NoFocus);
    m_descr->setProperty("HelpContext", 20506);

    auto *fields = new QFormLayout;
    fields->addRow(bold(QStringLiteral("Folder")), m_folder);
    fields->addRow(QStringLiteral("Web address"), m_url);
    fields->addRow(QStringLiteral("Description"), m_name);
    fields->addRow(QStringLiteral("ID"), m_id);
    fields->addRow(QStringLiteral("Vistrel status"), m_state);
    auto *body = new QHBoxLayout;
    body->addLayout(fields, 2);
    body->addWidget(m_descr, 1);

    m_ok = new QPushButton(QStringLiteral("OK"));
    m_ok->setObjectName(QStringLiteral("btnOK"));
    m_ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("btnCancel"));
    auto *help = new QPushButton(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("btnHelp"));
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [this] { zb::platform::ShowHelpContext(20500, this); });
    // a description of blanks is accepted here; the caller trims it
    connect(m_name, &QLineEdit::textChanged, this, [this] { m_ok->setEnabled(!m_name->text().isEmpty()); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(header);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);
    // No text has changed yet, so the handler above has not run; OK waits for Prepare or for
    // typing.
    m_ok->setEnabled(false);
}

// Unlike the wizard, this does not fall back to the first folder: an index out of range leaves the
// box without a choice and FolderID empty.
void TfrmSiteAdd_old::SetFolders(const QList<TFolderChoice> &Folders, int Selected)
{
    m_folders = Folders;
    fillFolders(m_folder, Folders, Selected);
}

QString TfrmSiteAdd_old::FolderID() const
{
    return m_folder->currentIndex() >= 0 ? m_folder->currentData().toString() : QString();
}

// Fills the fields for one site. StatActive picks the note at the side and which id is shown;
// StateText is displayed as given and not checked against it.
void TfrmSiteAdd_old::Prepare(int StatActive, const QString &SiteID, const QString &GuestPass, const QString &URL,
                              const QString &Description, const QString &StateText)
{
    if (StatActive == 0)
        m_descr->setPlainText(QStringLiteral("not active"));
    else if (StatActive >= 1 && StatActive <= 4)
        m_descr->setPlainText(QStringLiteral(
            "You can run any tasks for this site including Vistrel (if you complete Vistrel Activation Wizard)."));
    else
        m_descr->setPlainText(QStringLiteral("\n"));
    // States 5 and 6 show GuestPass in the ID field, the others SiteID. So 3 gives the note on
    // running tasks with SiteID, while 5 gives a blank note with GuestPass.
    const bool guest = StatActive == 5 || StatActive == 6;
    m_id->setText(guest ? GuestPass : SiteID);
    m_url->setText(URL);
    m_name->setText(Description);
    m_state->setText(StateText);
    // Set directly, since an empty Description put into an empty field sends no textChanged.
    m_ok->setEnabled(!m_name->text().isEmpty());
}

void TfrmSiteAdd_old::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Done after the base call, so that the note is shown from its first line each time the dialog
    // appears.
    m_descr->verticalScrollBar()->setValue(0);
}

} // namespace zb::host

/*
 * Builds the dialog that edits a site's uploader profile and moves a TUploaderSiteRec into and out
 * of its widgets. It works in one of two modes: over a TUploaderSettingsOwner, whose record is
 * changed and written in place, or standalone through CreateForSite, where the dialog holds its
 * own provider, profile store and record. LoadFrom fills the widgets, StoreTo reads them back, and
 * btSaveClick picks the destination. Hidden widgets take part in both directions, so settings the
 * user can't see survive a save. GetUploaderConfig runs the standalone mode from start to result.
 */
#include "tools/uploader/ui/UploaderConfig.h"

#include "platform/ui/Dialogs.h"
#include "shared/zbcommon/ServerComponents.h"
#include "shared/zbcommon/forms/FormFrame.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

const QString kToolName = QStringLiteral("Uploader");
// Topic of the dialog as a whole and of its Help button; single fields carry their own numbers,
// 8051 to 8056, through named().
constexpr int kHelpContext = 8050;
// A time-out typed as anything but an integer.
constexpr std::int32_t kDefaultTimeOut = 60;

QLabel *header(const QString &Text, QWidget *Parent, const char *Name)
{
    auto *l = new QLabel(Text, Parent);
    l->setObjectName(QLatin1String(Name));
    l->setFixedWidth(590);
    // A child label does not paint its own Window colour unless this is on; without it the white
    // text would lose its gray bar.
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, Qt::gray);
    p.setColor(QPalette::WindowText, Qt::white);
    l->setPalette(p);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

QLabel *boldLabel(const QString &Text, QWidget *Parent)
{
    auto *l = new QLabel(Text, Parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

// Gives the widget back with its own type, so that one expression can create, name and store it. A
// HelpContext of 0 means none, and the property is then not set at all.
template<typename W>
W *named(W *Widget, const char *Name, int HelpContext = 0)
{
    Widget->setObjectName(QLatin1String(Name));
    if (HelpContext)
        Widget->setProperty("HelpContext", HelpContext);
    return Widget;
}

} // namespace

TfrmUploaderConfig::TfrmUploaderConfig(QWidget *Parent) : QDialog(Parent)
{
    build();
}

// The delegated constructor has already run build(), so the widgets exist here. The record is not
// loaded: the creator calls LoadFrom. Only direct children of Parent are searched for the settings
// link; without one the dialog has no general frame and btSaveClick saves just the uploader's
// record.
TfrmUploaderConfig::TfrmUploaderConfig(TUploaderSettingsOwner *Owner, QWidget *Parent) : TfrmUploaderConfig(Parent)
{
    m_owner = Owner;
    // The window's general settings box makes its frame for the dialog,
    // loaded with the window's general profile.
    if (Parent)
        if (auto *link = Parent->findChild<zb::common::TGeneralSettingsLink *>(QString(), Qt::FindDirectChildrenOnly))
            makeGeneralFrame(link, QString());
}

// Lets the link make its frame inside this dialog but keeps it out of sight. m_general is kept
// even when PlaceFrame gives no frame, so btSaveClick calls SaveFrame in that case too.
void TfrmUploaderConfig::makeGeneralFrame(zb::common::TGeneralSettingsLink *Link, const QString &Profile)
{
    m_general = Link;
    m_generalFrame = Link->PlaceFrame(this, Profile);
    if (m_generalFrame) {
        m_generalFrame->setObjectName(QStringLiteral("GeneralSettingsFrame"));
        m_generalFrame->hide();
    }
}

TfrmUploaderConfig::~TfrmUploaderConfig() = default;

void TfrmUploaderConfig::build()
{
    setObjectName(QStringLiteral("frmUploaderConfig"));
    setProperty("HelpContext", kHelpContext);
    setModal(true);
    setMinimumWidth(629);
    resize(629, 411);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);
    UpdateCaption();

    auto *main = new QVBoxLayout(this);
    main->addWidget(header(QStringLiteral("  Site"), this, "Site"));
    auto *site = new QGridLayout;
    site->addWidget(named(boldLabel(QStringLiteral("Host name:"), this), "Label1"), 0, 0);
    edHost_Name = named(new QLineEdit(this), "edHost_Name", 8052);
    edHost_Name->setMinimumWidth(573);
    site->addWidget(edHost_Name, 1, 0, 1, 3);
    site->addWidget(named(boldLabel(QStringLiteral("User name:"), this), "Label3"), 2, 0);
    site->addWidget(named(boldLabel(QStringLiteral("Password:"), this), "Label4"), 2, 1);
    edUser_Name = named(new QLineEdit(this), "edUser_Name", 8053);
    edPassword = named(new QLineEdit(this), "edPassword", 8054);
    btnSeaPassword = named(new QToolButton(this), "btnSeaPassword");
    btnSeaPassword->setCheckable(true);
    btnSeaPassword->setText(QStringLiteral("abc"));
    btnSeaPassword->setToolTip(QStringLiteral("Show the password"));
    connect(btnSeaPassword, &QToolButton::toggled, this, [this] { showPassword(); });
    site->addWidget(edUser_Name, 3, 0);
    site->addWidget(edPassword, 3, 1);
    site->addWidget(btnSeaPassword, 3, 2);
    main->addLayout(site);

    main->addWidget(header(QStringLiteral("  Settings"), this, "Label7"));
    gbFTPSettings = named(new QGroupBox(QStringLiteral(" FTP settings "), this), "gbFTPSettings");
    // Tall enough for the port and time-out row only. The two rows below are laid out now but
    // hidden until showHiddenSettings raises the height to 115.
    gbFTPSettings->setFixedHeight(59);
    auto *ftp = new QGridLayout(gbFTPSettings);
    ftp->addWidget(named(new QLabel(QStringLiteral("Port:"), gbFTPSettings), "Label5"), 0, 0);
    edHost_Port = named(new QLineEdit(gbFTPSettings), "edHost_Port", 8055);
    ftp->addWidget(edHost_Port, 0, 1);
    ftp->addWidget(named(new QLabel(QStringLiteral("Timeout:"), gbFTPSettings), "Label6"), 0, 2);
    edHost_TimeOut = named(new QLineEdit(gbFTPSettings), "edHost_TimeOut", 8056);
    ftp->addWidget(edHost_TimeOut, 0, 3);
    Label2 = named(new QLabel(QStringLiteral("Current folder:"), gbFTPSettings), "Label2");
    edHost_Dir = named(new QLineEdit(gbFTPSettings), "edHost_Dir");
    cb_FTPSave = named(new QCheckBox(QStringLiteral("Save on exit"), gbFTPSettings), "cb_FTPSave");
    // Both radio buttons have the same parent, so Qt keeps them exclusive: checking one clears the
    // other. LoadFrom therefore checks just one, and StoreTo reads just rb_UserHome.
    rb_UserHome = named(new QRadioButton(QStringLiteral("Use dir of the user"), gbFTPSettings), "rb_UserHome");
    rb_RootHome = named(new QRadioButton(QStringLiteral("Use root dir"), gbFTPSettings), "rb_RootHome");
    rb_UserHome->setChecked(true);
    ftp->addWidget(Label2, 1, 0);
    ftp->addWidget(edHost_Dir, 1, 1, 1, 2);
    ftp->addWidget(cb_FTPSave, 1, 3);
    ftp->addWidget(rb_UserHome, 2, 1);
    ftp->addWidget(rb_RootHome, 2, 2);
    // The two mask edits are in no layout and showHiddenSettings leaves them hidden. They carry
    // the record's masks from LoadFrom to StoreTo; removing them would mean keeping those values
    // some other way.
    ed_FTPIgnoreMask = named(new QLineEdit(gbFTPSettings), "ed_FTPIgnoreMask");
    ed_FTPShowMask = named(new QLineEdit(gbFTPSettings), "ed_FTPShowMask");
    for (QWidget *w : std::initializer_list<QWidget *>{Label2, edHost_Dir, cb_FTPSave, rb_UserHome, rb_RootHome,
                                                        ed_FTPIgnoreMask, ed_FTPShowMask})
        w->hide();
    main->addWidget(gbFTPSettings);
    cbAutoLogon = named(new QCheckBox(QStringLiteral("Auto Logon on Uploader start"), this), "cbAutoLogon");
    cbPassiveMode = named(new QCheckBox(QStringLiteral("Use Passive FTP (for firewall and DSL modem compatibility)"),
                                        this), "cbPassiveMode", 8051);
    main->addWidget(cbAutoLogon);
    main->addWidget(cbPassiveMode);

    gbLocalSettings = named(new QGroupBox(QStringLiteral(" Local drives settings "), this), "gbLocalSettings");
    auto *local = new QGridLayout(gbLocalSettings);
    local->addWidget(named(new QLabel(QStringLiteral("Current folder:"), gbLocalSettings), "Label13"), 0, 0);
    edLocal_Dir = named(new QLineEdit(gbLocalSettings), "edLocal_Dir");
    local->addWidget(edLocal_Dir, 0, 1);
    cb_LocalSave = named(new QCheckBox(QStringLiteral("Save on exit"), gbLocalSettings), "cb_LocalSave");
    ed_LocalIgnoreMask = named(new QLineEdit(gbLocalSettings), "ed_LocalIgnoreMask");
    ed_LocalShowMask = named(new QLineEdit(gbLocalSettings), "ed_LocalShowMask");
    // Hidden one by one, not just through the group box: an explicitly hidden child stays hidden
    // when showHiddenSettings shows gbLocalSettings, so only the folder edit and its label appear.
    for (QWidget *w : std::initializer_list<QWidget *>{cb_LocalSave, ed_LocalIgnoreMask, ed_LocalShowMask})
        w->hide();
    gbLocalSettings->hide();
    main->addWidget(gbLocalSettings);
    // These three boxes are also in no layout and stay hidden; they hold the record's tool bar
    // flags between LoadFrom and StoreTo.
    cbShowDriveBar = named(new QCheckBox(QStringLiteral("Show drive bar"), this), "cbShowDriveBar");
    cbShowPanelsBar = named(new QCheckBox(QStringLiteral("Show panel tool bar"), this), "cbShowPanelsBar");
    cbShowCommandBar = named(new QCheckBox(QStringLiteral("Show file operations tool bar"), this), "cbShowCommandBar");
    for (QCheckBox *c : {cbShowDriveBar, cbShowPanelsBar, cbShowCommandBar})
        c->hide();
    main->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOK = named(new QPushButton(QStringLiteral("&Save"), this), "btnOK");
    btnOK->setDefault(true);
    btnCancel = named(new QPushButton(QStringLiteral("&Cancel"), this), "btnCancel");
    btnApply = named(new QPushButton(QStringLiteral("&Apply"), this), "btnApply");
    btnHelp = named(new QPushButton(QStringLiteral("&Help"), this), "btnHelp");
    for (QPushButton *b : {btnOK, btnCancel, btnApply, btnHelp})
        buttons->addWidget(b);
    main->addLayout(buttons);
    // Save and Apply share one handler; the flag says whether the dialog closes afterwards.
    connect(btnOK, &QPushButton::clicked, this, [this] { btSaveClick(true); });
    connect(btnApply, &QPushButton::clicked, this, [this] { btSaveClick(false); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [this] {
        zb::platform::ShowHelpContext(kHelpContext, this);
    });
    // A QLineEdit starts in Normal echo mode, and the unchecked button has sent no toggled signal
    // yet. Without this call the password would be readable until the button is used or LoadFrom
    // runs.
    showPassword();
}

void TfrmUploaderConfig::UpdateCaption()
{
    setWindowTitle(kToolName + QStringLiteral(" :: Settings"));
}

void TfrmUploaderConfig::showPassword()
{
    edPassword->setEchoMode(btnSeaPassword->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
}

// Copies every widget-backed setting, hidden ones included. A setting left out here would be
// overwritten with the widget's initial state by the next StoreTo.
void TfrmUploaderConfig::LoadFrom(const TUploaderSiteRec &Site)
{
    edHost_Name->setText(Site.Host_Name);
    edUser_Name->setText(Site.User_Name);
    edPassword->setText(Site.Password);
    (Site.UserHome ? rb_UserHome : rb_RootHome)->setChecked(true);
    btnSeaPassword->setChecked(Site.SeaPassword);
    showPassword();
    edHost_Dir->setText(Site.FTPStartDir);
    edLocal_Dir->setText(Site.LocalStartDir);
    cb_FTPSave->setChecked(Site.FTPSaveDir);
    cb_LocalSave->setChecked(Site.LocalSaveDir);
    ed_FTPIgnoreMask->setText(Site.FTPIgnoreMask);
    ed_LocalIgnoreMask->setText(Site.LocalIgnoreMask);
    ed_FTPShowMask->setText(Site.FTPShowMask);
    ed_LocalShowMask->setText(Site.LocalShowMask);
    edHost_Port->setText(Site.Host_Port);
    edHost_TimeOut->setText(QString::number(Site.Host_TimeOut));
    cbAutoLogon->setChecked(Site.AutoLogon);
    cbPassiveMode->setChecked(Site.PassiveMode);
    cbShowDriveBar->setChecked(Site.ShowDriveBar);
    cbShowCommandBar->setChecked(Site.ShowCommandBar);
    cbShowPanelsBar->setChecked(Site.ShowPanelsBar);
}

// The counterpart of LoadFrom: a field added to one must be added to the other. It needs a filled
// dialog, since it takes whatever the widgets hold.
void TfrmUploaderConfig::StoreTo(TUploaderSiteRec &Site) const
{
    Site.Host_Name = edHost_Name->text();
    Site.User_Name = edUser_Name->text();
    Site.Password = edPassword->text();
    Site.SeaPassword = btnSeaPassword->isChecked();
    Site.FTPStartDir = edHost_Dir->text();
    Site.LocalStartDir = edLocal_Dir->text();
    Site.FTPSaveDir = cb_FTPSave->isChecked();
    Site.LocalSaveDir = cb_LocalSave->isChecked();
    Site.FTPIgnoreMask = ed_FTPIgnoreMask->text();
    Site.LocalIgnoreMask = ed_LocalIgnoreMask->text();
    Site.FTPShowMask = ed_FTPShowMask->text();
    Site.LocalShowMask = ed_LocalShowMask->text();
    Site.UserHome = rb_UserHome->isChecked();
    Site.Host_Port = edHost_Port->text();
    bool ok = false;
    // Blanks around the number are allowed, but the rest must be an integer: " 90 " gives 90,
    // while "90s" or an empty edit fails the conversion and gives 60.
    const int timeOut = edHost_TimeOut->text().trimmed().toInt(&ok);
    Site.Host_TimeOut = ok ? timeOut : kDefaultTimeOut;
    Site.AutoLogon = cbAutoLogon->isChecked();
    Site.PassiveMode = cbPassiveMode->isChecked();
    Site.ShowDriveBar = cbShowDriveBar->isChecked();
    Site.ShowCommandBar = cbShowCommandBar->isChecked();
    Site.ShowPanelsBar = cbShowPanelsBar->isChecked();
    // Once stored, the record no longer counts as new; GetUploaderConfig opens the dialog unasked
    // only while First is set.
    Site.First = false;
}

// The general frame is saved first, then the uploader's record: to the owner if there is one, else
// to the dialog's own store. With neither, only OnSaved is told.
void TfrmUploaderConfig::btSaveClick(bool Close)
{
    if (m_general)
        m_general->SaveFrame();
    if (m_owner) {
        StoreTo(m_owner->SiteRecord());
        m_owner->WriteSiteRecord();
    } else if (m_store) {
        StoreTo(m_site);
        // SaveSite is given just a profile name, so the record has to be put into the store's Site
        // before the call.
        m_store->Site = m_site;
        m_store->SaveSite(m_profileName);
    }
    // Runs after the writing and before the dialog closes, for Apply as well as Save, so the
    // listener can already read the saved values.
    if (OnSaved)
        OnSaved();
    if (Close)
        accept();
}

void TfrmUploaderConfig::keyPressEvent(QKeyEvent *Event)
{
    // The modifiers must match exactly: Ctrl+Shift+V with Alt held as well goes on to QDialog,
    // which also gets Enter and Escape.
    if (Event->key() == Qt::Key_V && Event->modifiers() == (Qt::ShiftModifier | Qt::ControlModifier)) {
        showHiddenSettings();
        return;
    }
    QDialog::keyPressEvent(Event);
}

// Reveals the folder settings that build() hid. Nothing here hides them again, so they stay for
// the life of the dialog.
void TfrmUploaderConfig::showHiddenSettings()
{
    gbFTPSettings->setFixedHeight(115);
    for (QWidget *w : std::initializer_list<QWidget *>{edHost_Dir, cb_FTPSave, rb_UserHome, rb_RootHome, Label2,
                                                        gbLocalSettings})
        w->show();
}

// Builds the standalone dialog in dependent steps: the provider serves the general frame and the
// profile list, the profile list serves the store, and the store reads the profile names needed to
// load the record. The dialog keeps them all as members because they refer to one another.
std::unique_ptr<TfrmUploaderConfig> TfrmUploaderConfig::CreateForSite(const QString &SiteID, const QString &Second,
                                                                      const QString &SiteAddress)
{
    std::unique_ptr<TfrmUploaderConfig> dlg(new TfrmUploaderConfig(nullptr));
    dlg->m_second = Second;
    dlg->m_siteAddress = SiteAddress;
    dlg->m_provider = std::make_unique<TTavrinProvider>();
    // Its own general settings box, whose frame holds the profile "default".
    dlg->makeGeneralFrame(new zb::common::TGeneralSettingsLink(dlg.get(), dlg->m_provider.get()),
                          QStringLiteral("default"));
    dlg->m_profiles = std::make_unique<TTavrinProfilesProvider>(*dlg->m_provider);
    const QString root = UploaderPluginRoot(dlg->m_provider->Get_RegProjects(), SiteID);
    dlg->m_store = std::make_unique<TUploaderProfiler>(dlg->m_profiles.get(), root);
    // The dialog owns the store that holds this handler, so a plain pointer to it is enough.
    // Capturing dlg itself by reference would dangle once this function returns.
    dlg->m_store->ShowError = [d = dlg.get()](const QString &Text) { zb::platform::ShowMessage(Text, d); };
    // Must come before the next two calls: m_generalProfile selects the general settings to read,
    // and ReloadOwnRecord loads the record by m_profileName together with those settings.
    dlg->m_store->ReadProfile(root, dlg->m_generalProfile, dlg->m_profileName, QString(), dlg->m_pluginProfile);
    dlg->m_provider->ReadVistrelProfile(dlg->m_generalProfile, dlg->m_generalSettings);
    dlg->ReloadOwnRecord();
    return dlg;
}

// Takes the saved record from the store again, replacing m_site but not the widgets; LoadFrom has
// to follow for the user to see it. A dialog working for an owner has no store and is left as it
// is.
void TfrmUploaderConfig::ReloadOwnRecord()
{
    if (!m_store)
        return;
    m_store->LoadSite(m_profileName, m_generalSettings, m_siteAddress);
    m_site = m_store->Site;
}

std::int32_t GetUploaderConfig(TUploaderSiteRec &Site, const QString &SiteID, const QString &Second,
                               const QString &SiteAddress, bool ShowAlways)
{
    // Done before anything that can throw, so that a failure or a cancel leaves no old texts in
    // the caller's record.
    Site.ClearTexts();
    std::unique_ptr<TfrmUploaderConfig> dlg = TfrmUploaderConfig::CreateForSite(SiteID, Second, SiteAddress);
    dlg->ReloadOwnRecord();
    const TUploaderSiteRec record = dlg->OwnRecord();
    dlg->LoadFrom(record);
    std::int32_t result = 0;
    // Escape and closing the window reject the dialog, so they give 2 like Cancel. Apply saves
    // without closing, so Apply followed by Cancel gives 2 as well.
    if (record.First || ShowAlways)
        result = dlg->exec() == QDialog::Accepted ? 1 : 2;
    // For 0 the dialog was never shown, but LoadFrom has filled its widgets, so StoreTo still
    // hands the saved profile to the caller.
    if (result != 2)
        dlg->StoreTo(Site);
    dlg->setParent(nullptr);
    return result;
}

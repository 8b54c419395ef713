/*
 * Builds the program's general settings page for connections, proxies, mail and report decoration,
 * and converts it to and from a THostConfiguration. LoadDesign creates the widgets, and FormCreate
 * then fills the proxy grid cells, which SetRecord and GetRecord use without a null check, so it
 * must run before them. Tree nodes find their page by name: the lower-case caption has to equal
 * the page's object name. Load reads a profile and calls SetRecord, and Save writes the result of
 * GetRecord. A window message can also open a page through ShowPage.
 */
#include "components/Pendra/GenSettingsBox.h"

#include "components/controls/ConfiguratorObject.h"
#include "components/controls/HETreeView.h"
#include "components/controls/PageControls.h"
#include "shared/http/HttpCli.h"

#include <QtCore/QFile>
#include <QtGui/QKeyEvent>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QTableWidget>

namespace {

using zb::controls::named;

// The grid columns are 0 for the type, 1 for the address and 2 for the port.
constexpr int kPortColumn = 2;
// The row order is repeated in the proxy arrays of SetRecord and GetRecord; all three must change
// together.
const char *const kProxyRows[] = {"HTTP", "HTTPS", "FTP", "Socks"};

// Adds a starting value to the shared helper, so that the field shows a usable number before any
// profile is loaded.
QSpinBox *spin(const char *name, int min, int max, int step, int value)
{
    QSpinBox *s = zb::controls::spin(name, min, max, step);
    s->setValue(value);
    return s;
}

QLabel *note(const QString &text, QLayout *into)
{
    // Hands back the label so that a caller can style it, as the restart notice does.
    return zb::controls::addText(into, text);
}

WordBool16 flag(bool v)
{
    return v ? WordBool16True : 0;
}

// The port cells take digits only: the editor is watched by the page.
class ProxyGridDelegate final : public QStyledItemDelegate
{
public:
    // The filter object is only referenced, not owned. It is the settings page, which also holds
    // the grid that owns this delegate.
    ProxyGridDelegate(QObject *keyFilter, QObject *parent) : QStyledItemDelegate(parent), m_keyFilter(keyFilter) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The view asks for a new editor each time a cell is edited, so the name and the filter
        // have to be set on each one.
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (index.column() == kPortColumn) {
            // The page recognises the editor by this name in eventFilter; the two strings must
            // stay equal.
            editor->setObjectName(QStringLiteral("ProxyPortEditor"));
            editor->installEventFilter(m_keyFilter);
        }
        return editor;
    }

private:
    QObject *m_keyFilter;
};

// "host:port" split at its first ":"; a text without one is all port.
std::pair<QString, QString> splitProxy(const QString &text)
{
    // "proxy.local:8080" gives "proxy.local" and "8080", while "8080" alone gives an empty host
    // and the port "8080". Both parts are empty for an empty text and for ":", which is what
    // GetRecord writes for an empty row.
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0)
        return {QString(), text};
    return {text.left(colon), text.mid(colon + 1)};
}

} // namespace

// The provider is created before InitForm because FormCreate asks it for the core path. It is a
// child of this page and is deleted with it.
TGenSettingsBox::TGenSettingsBox(QWidget *Owner) : TControlScrollBox(Owner), m_provider(new TTavrinProvider(this))
{
    setObjectName(QStringLiteral("GenSettingsBox"));
    setProperty("HelpContext", 22000);
    InitForm();
}

TGenSettingsBox::~TGenSettingsBox() = default;

QLineEdit *TGenSettingsBox::FileEdit(const char *Name, const QString &Title, const QString &Filter,
                                     std::function<void(const QString &)> Chosen)
{
    // Builds a line edit with a browse button inside it. Chosen runs only after a file was
    // accepted in the dialog; typing a path or calling setText does not run it, which is why
    // SetRecord loads the files itself.
    auto *edit = named(new QLineEdit, Name);
    QAction *browse = edit->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    browse->setObjectName(QString::fromLatin1(Name) + QStringLiteral("Browse"));
    // The title, filter and callback are captured by value because the handler runs long after
    // FileEdit has returned.
    connect(browse, &QAction::triggered, this, [this, edit, Title, Filter, Chosen] {
        QFileDialog dialog(this, Title, edit->text(), Filter);
        dialog.setFileMode(QFileDialog::ExistingFile); // the path and the file must exist
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        edit->setText(dialog.selectedFiles().constFirst());
        Chosen(edit->text());
    });
    return edit;
}

// Creates the widgets and connections. Page names must equal the lower-case captions of the tree
// nodes, and page positions matter as well, because the help contexts near the end address the
// pages by index.
bool TGenSettingsBox::LoadDesign()
{
    auto *root = new QHBoxLayout(Content());
    root->setContentsMargins(0, 0, 0, 0);

    TreeCfg = named(new THETreeView, "TreeCfg");
    TreeCfg->setFixedWidth(170);
    TreeCfg->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeCfg->setRootIsDecorated(false);
    TreeCfg->setIndentation(19);
    TreeCfg->SetHotTrack(true);
    TreeCfg->SetBoldedZerroLevel(true);
    TreeCfg->setStyleSheet(QStringLiteral("THETreeView { background: rgb(240,240,240); }")); // 15790320
    auto *connections = new QTreeWidgetItem(TreeCfg, {QStringLiteral("Connections")});
    // Renaming a node means renaming its page too: "Mail Transfer" looks for the page "mail
    // transfer".
    for (const char *t : {"General", "HTTP", "Proxies", "Mail Transfer"})
        new QTreeWidgetItem(connections, {QString::fromLatin1(t)});
    auto *reports = new QTreeWidgetItem(TreeCfg, {QStringLiteral("Reports")});
    for (const char *t : {"Logo", "Header", "Footer"})
        new QTreeWidgetItem(reports, {QString::fromLatin1(t)});
    root->addWidget(TreeCfg);

    GeneralBook = named(new QStackedWidget, "GeneralBook");
    root->addWidget(GeneralBook, 1);

    // connections
    auto *l = AddTitledPage(GeneralBook, QStringLiteral("connections"), QStringLiteral("Connections"));
    note(QStringLiteral("Connections define the way Zembra connects to the Internet to perform tasks. You may fine "
                        "tune your Internet connection settings: proxy settings, simultaneous connections, user "
                        "agent type. You should also enter your SMTP server details to enable Zembra to send "
                        "e-mails to Support directly from the program."),
         l);
    note(QStringLiteral("You may leave these settings \"as is\" since by default they are set to optimal "
                        "performance. However, if you feel your system allows extra perfomance, you can easily "
                        "change them."),
         l);
    note(QStringLiteral("Proxy settings are populated with Internet Explorer settings. You can also choose to "
                        "connect to the Internet directly or via a different proxy server."),
         l);
    l->addStretch();

    // general
    l = AddTitledPage(GeneralBook, QStringLiteral("general"), QStringLiteral("General"));
    l->addWidget(new QLabel(QStringLiteral("Maximum simultaneous Internet connections")));
    // SetRecord clamps to these limits, so a stored value below 10 or above 10000 is changed when
    // the page is next saved.
    edMaxConnections = spin("edMaxConnections", 10, 10000, 10, 50);
    l->addWidget(edMaxConnections);
    note(QStringLiteral("The more connections you allow at a given time, the more bandwidth \r\nit will require. "
                        "Too many simultaneous connections may lead to overload. You may encounter connection "
                        "problens untill all running tasks finish."),
         l);
    QLabel *restart = note(QStringLiteral("You must restart Zembra to apply this setting."), l);
    restart->setStyleSheet(QStringLiteral("QLabel { color: red; font-weight: bold; }"));
    l->addWidget(new QLabel(QStringLiteral("Connection Timeout")));
    edTimeout = spin("edTimeout", 10, 3600, 10, 60);
    auto *row = new QHBoxLayout;
    row->addWidget(edTimeout);
    row->addWidget(new QLabel(QStringLiteral("sec")));
    row->addStretch();
    l->addLayout(row);
    note(QStringLiteral("If you have bad Internet connection, you may try to increase the timeout. It may help "
                        "you eliminate possible connectivity problems."),
         l);
    l->addWidget(new QLabel(QStringLiteral("Attempts to connect to Web servers")));
    edRetriesCount = spin("edRetriesCount", 1, 10, 1, 3);
    l->addWidget(edRetriesCount);
    note(QStringLiteral("If Zembra cannot connect to a Web site, it will make an attempt to reconnect.  If you "
                        "often have connection problems, try to increase the number of attempts to reconnect."),
         l);
    l->addStretch();

    // ftp (no node names it; its two settings are loaded and saved all the same)
    l = AddTitledPage(GeneralBook, QStringLiteral("ftp"), QString());
    auto *ftp = new QGroupBox(QStringLiteral(" FTP "));
    auto *ftpLayout = new QVBoxLayout(ftp);
    ftpLayout->addWidget(new QLabel(QStringLiteral("E-mail is used as password during anonimous session")));
    edFTP_email = named(new QLineEdit, "edFTP_email");
    ftpLayout->addWidget(edFTP_email);
    cbFTP_PASV = named(new QCheckBox(QStringLiteral("Use passive  FTP-connection  (PASV)")), "cbFTP_PASV");
    ftpLayout->addWidget(cbFTP_PASV);
    l->addWidget(ftp);
    l->addStretch();

    // http
    l = AddTitledPage(GeneralBook, QStringLiteral("http"), QStringLiteral("HTTP"));
    row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("User Agent")));
    row->addWidget(new QLabel(QStringLiteral("(optional)")));
    row->addStretch();
    l->addLayout(row);
    cbHTTP_UserAgent = named(new QComboBox, "cbHTTP_UserAgent");
    // Editable, so that an agent missing from the list can be typed and a stored one can be shown
    // by SetRecord.
    cbHTTP_UserAgent->setEditable(true);
    cbHTTP_UserAgent->setMaxVisibleItems(28);
    // What is sent while the field is empty.
    cbHTTP_UserAgent->lineEdit()->setPlaceholderText(zb::http::suiteAgent());
    l->addWidget(cbHTTP_UserAgent);
    cbHTTP_Authentication = named(new QCheckBox(QStringLiteral("Use name and password below for authentication")),
                                  "cbHTTP_Authentication");
    l->addWidget(cbHTTP_Authentication);
    gbHTTPLogon = named(new QGroupBox, "gbHTTPLogon");
    auto *logon = new QFormLayout(gbHTTPLogon);
    edHTTP_UserName = named(new QLineEdit, "edHTTP_UserName");
    edHTTP_Password = named(new QLineEdit, "edHTTP_Password");
    edHTTP_Password->setEchoMode(QLineEdit::Password);
    logon->addRow(QStringLiteral("Name"), edHTTP_UserName);
    logon->addRow(QStringLiteral("Password"), edHTTP_Password);
    l->addWidget(gbHTTPLogon);
    l->addStretch();
    // Hides and disables the logon fields but keeps their contents, and GetRecord saves the name
    // and password even while the box is off. The signal is not sent for the initial state, so
    // FormCreate sets that by hand.
    connect(cbHTTP_Authentication, &QCheckBox::toggled, this, [this](bool on) {
        gbHTTPLogon->setVisible(on);
        edHTTP_UserName->setEnabled(on);
        edHTTP_Password->setEnabled(on);
    });

    // proxies
    l = AddTitledPage(GeneralBook, QStringLiteral("proxies"), QStringLiteral("Proxies"));
    m_proxyMode = new QButtonGroup(this);
    const char *const modes[] = {"Direct connection", "Connect via proxy server", "Use Internet Explorer settings"};
    const char *const modeNames[] = {"rbDirect", "rbViaProxy", "rbSystemProxy"};
    // The tag serves as the button id and is also the Proxy_Mode value in the record, so the order
    // of the captions is part of the stored format. The help contexts run from 22016 to 22018.
    for (int tag = 1; tag <= 3; ++tag) {
        auto *rb = named(new QRadioButton(QString::fromLatin1(modes[tag - 1])), modeNames[tag - 1]);
        rb->setProperty("HelpContext", 22015 + tag);
        m_proxyMode->addButton(rb, tag);
        l->addWidget(rb);
    }
    // Starts with the proxy server mode, which agrees with the panel being visible until
    // ProxyModeClick runs.
    m_proxyMode->button(2)->setChecked(true);
    pnlProxy = named(new QWidget, "pnlProxy");
    auto *proxy = new QVBoxLayout(pnlProxy);
    proxy->setContentsMargins(0, 0, 0, 0);
    ProxyGrid = named(new QTableWidget(4, 3), "ProxyGrid");
    // The page is passed as the key filter, so its eventFilter sees what is typed into the port
    // cells. The grid owns the delegate.
    ProxyGrid->setItemDelegate(new ProxyGridDelegate(this, ProxyGrid));
    ProxyGrid->verticalHeader()->hide();
    ProxyGrid->verticalHeader()->setDefaultSectionSize(18);
    ProxyGrid->setColumnWidth(0, 60);
    ProxyGrid->setColumnWidth(1, 241);
    ProxyGrid->setColumnWidth(kPortColumn, 60);
    ProxyGrid->setProperty("HelpContext", 22019);
    proxy->addWidget(ProxyGrid);
    cbOneForAll = named(new QCheckBox(QStringLiteral("Use the same proxy server for all protocols")), "cbOneForAll");
    cbDirectLocal =
        named(new QCheckBox(QStringLiteral("Bypass proxy server for local addresses")), "cbDirectLocal");
    proxy->addWidget(cbOneForAll);
    proxy->addWidget(cbDirectLocal);
    auto *bypass = named(new QGroupBox(QStringLiteral("Do not use proxy server for addresses beginning with: ")),
                         "gbExcludes");
    auto *bypassLayout = new QVBoxLayout(bypass);
    meExcludes = named(new QPlainTextEdit, "meExcludes");
    meExcludes->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    meExcludes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    meExcludes->installEventFilter(this); // no line breaks typed
    bypassLayout->addWidget(meExcludes);
    bypassLayout->addWidget(new QLabel(QStringLiteral("Use semicolons ( ; ) to separate entries.")));
    proxy->addWidget(bypass);
    l->addWidget(pnlProxy);
    l->addStretch();
    // idClicked is sent for user clicks but not for setChecked, so SetRecord has to call
    // ProxyModeClick itself.
    connect(m_proxyMode, &QButtonGroup::idClicked, this, &TGenSettingsBox::ProxyModeClick);
    connect(cbOneForAll, &QCheckBox::toggled, this, &TGenSettingsBox::OneForAllClick);

    // reports
    l = AddTitledPage(GeneralBook, QStringLiteral("reports"), QStringLiteral("Reports"));
    note(QStringLiteral("You can customize the look of the reports Zembra builds."), l);
    note(QStringLiteral("Logo. You can replace the default Zembra logo with the one of your choice"), l);
    note(QStringLiteral("Header and Footer.You may change the default header and footer to customize the look of "
                        "your reports with information about your company, e.g. phone, e-mail, etc."),
         l);
    l->addStretch();

    // logo
    l = AddTitledPage(GeneralBook, QStringLiteral("logo"), QStringLiteral("Logo"));
    chkUserLogo = named(new QCheckBox(QStringLiteral("Use custom logo")), "chkUserLogo");
    l->addWidget(chkUserLogo);
    gbLogo = named(new QGroupBox, "gbLogo");
    auto *logo = new QVBoxLayout(gbLogo);
    logo->addWidget(new QLabel(QStringLiteral("... from file")));
    // A file chosen in the dialog is previewed at once.
    edUserLogo = FileEdit("edUserLogo", QStringLiteral("Your report logo "),
                          QStringLiteral("JPEG files (*.jpg, *.jpeg, *.jpe) (*.jpg *.jpeg *.jpe);;"
                                         "Compuserve GIF (*.gif) (*.gif);;PNG files (*.png) (*.png);;"
                                         "All files (*.*) (*)"),
                          [this](const QString &f) { LoadPicture(f); });
    logo->addWidget(edUserLogo);
    imgLogo = named(new QLabel, "imgLogo");
    imgLogo->setAlignment(Qt::AlignCenter);
    logo->addWidget(imgLogo, 1);
    l->addWidget(gbLogo, 1);
    connect(chkUserLogo, &QCheckBox::toggled, gbLogo, &QWidget::setVisible);

    // header and footer
    const auto textPage = [this](const char *page, const char *title, const char *useName, const QString &use,
                                 QCheckBox *&useBox, QGroupBox *&group, QRadioButton *&textRb, QLineEdit *&textEdit,
                                 QRadioButton *&fileRb, QLineEdit *&fileEdit, QPlainTextEdit *&memo,
                                 const QString &dialogTitle, const char *prefix) {
        // Builds the header and footer pages from one body. The widget parameters are references
        // to the member pointers, so each call fills the members of its own page. The prefix forms
        // the object names: "Header" gives "gbHeader", "rbHeaderText" and "edHeaderStr".
        const QString p = QString::fromLatin1(prefix);
        QVBoxLayout *pl = AddTitledPage(GeneralBook, QString::fromLatin1(page), QString::fromLatin1(title));
        useBox = named(new QCheckBox(use), useName);
        pl->addWidget(useBox);
        group = new QGroupBox;
        group->setObjectName(QStringLiteral("gb") + p);
        auto *gl = new QVBoxLayout(group);
        textRb = new QRadioButton(QStringLiteral("Enter some text"));
        textRb->setObjectName(QStringLiteral("rb") + p + QStringLiteral("Text"));
        // The two radio buttons end up in the same group box and exclude each other without a
        // QButtonGroup.
        textRb->setChecked(true);
        textEdit = new QLineEdit;
        textEdit->setObjectName(QStringLiteral("ed") + p + QStringLiteral("Str"));
        fileRb = new QRadioButton(QStringLiteral("from file"));
        fileRb->setObjectName(QStringLiteral("rb") + p + QStringLiteral("File"));
        memo = new QPlainTextEdit;
        memo->setObjectName(QStringLiteral("me") + p);
        memo->setReadOnly(true);
        // The handlers below outlive this call, so they keep plain copies of the pointers and not
        // the reference parameters.
        QPlainTextEdit *m = memo;
        fileEdit = FileEdit(p == QLatin1String("Header") ? "edHeaderFile" : "edFooterFile", dialogTitle,
                            QStringLiteral("All files (*.*) (*)"),
                            [this, m](const QString &f) { LoadTextFile(f, m); });
        gl->addWidget(textRb);
        gl->addWidget(textEdit);
        gl->addWidget(fileRb);
        gl->addWidget(fileEdit);
        gl->addWidget(memo, 1);
        pl->addWidget(group, 1);
        connect(useBox, &QCheckBox::toggled, group, &QWidget::setVisible);
        QLineEdit *te = textEdit, *fe = fileEdit;
        QRadioButton *frb = fileRb;
        // Shows either the text field, or the file field together with its preview. Only the state
        // of the file button is consulted.
        const auto showSource = [te, fe, m, frb] {
            const bool fromFile = frb->isChecked();
            te->setVisible(!fromFile);
            fe->setVisible(fromFile);
            m->setVisible(fromFile);
        };
        // A switch toggles both buttons, so the handler runs twice; the last run sees the final
        // state.
        connect(textRb, &QRadioButton::toggled, this, showSource);
        connect(fileRb, &QRadioButton::toggled, this, showSource);
        // Called once here because the initial tick was set before the connections existed.
        showSource();
    };
    textPage("header", "Header", "chkUserHeader", QStringLiteral("Use custom header"), chkUserHeader, gbHeader,
             rbHeaderText, edHeaderStr, rbHeaderFile, edHeaderFile, meHeader,
             QStringLiteral("Your text file to be included as a report header"), "Header");
    textPage("footer", "Footer", "chkUserFooter", QStringLiteral("Use custom footer"), chkUserFooter, gbFooter,
             rbFooterText, edFooterStr, rbFooterFile, edFooterFile, meFooter,
             QStringLiteral("Your text file to be included as a report footer"), "Footer");

    // mail transfer
    l = AddTitledPage(GeneralBook, QStringLiteral("mail transfer"), QStringLiteral("Mail Transfer"));
    l->addWidget(new QLabel(QStringLiteral("Outgoing mail server (SMTP) ")));
    edSMTP_server = named(new QLineEdit, "edSMTP_server");
    l->addWidget(edSMTP_server);
    note(QStringLiteral("If you want  Zembra to send problem descriptions to our Support (no confidential "
                        "information), you should enter your ISP's SMTP server, e.g. smtp.example.net.  If you "
                        "don't know it, contact your ISP or administrator."),
         l);
    l->addWidget(new QLabel(QStringLiteral("Outgoing mail server port")));
    edSMTP_Port = spin("edSMTP_Port", 1, 65535, 1, 25);
    row = new QHBoxLayout;
    row->addWidget(edSMTP_Port);
    row->addWidget(new QLabel(QStringLiteral("(25 by default)")));
    row->addStretch();
    l->addLayout(row);
    note(QStringLiteral("The majority of SMTP servers use 25 as the default port to send your messages. If your "
                        "ISP uses a different port, put it here. "),
         l);
    l->addStretch();

    // Pages are addressed by position: 0 connections, 1 general, 3 http, 4 proxies, 6 logo, 7
    // header, 8 footer and 9 mail transfer. Inserting or moving a page shifts these numbers, so
    // this table has to be adjusted with it.
    const std::pair<QWidget *, int> helpContexts[] = {
        {TreeCfg, 22001},          {GeneralBook->widget(0), 22002}, {GeneralBook->widget(1), 22002},
        {GeneralBook->widget(3), 22004}, {GeneralBook->widget(4), 22005}, {GeneralBook->widget(6), 22006},
        {GeneralBook->widget(7), 22007}, {GeneralBook->widget(8), 22007}, {edMaxConnections, 22009},
        {edTimeout, 22010},        {edRetriesCount, 22011},         {cbHTTP_UserAgent, 22014},
        {gbHTTPLogon, 22015},      {cbOneForAll, 22020},            {bypass, 22021},
        {cbDirectLocal, 22022},    {GeneralBook->widget(9), 22023},
    };
    for (const auto &[widget, context] : helpContexts)
        widget->setProperty("HelpContext", context);

    connect(TreeCfg, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        // The signal passes null when the tree has no current item any more.
        if (!item)
            return;
        // The search stops at the direct children of the book, so a widget inside a page cannot be
        // taken for a page. If no page has the name, the current one stays.
        if (QWidget *page = GeneralBook->findChild<QWidget *>(item->text(0).toLower(), Qt::FindDirectChildrenOnly))
            GeneralBook->setCurrentWidget(page);
    });
    // No branch can be closed, so the nodes opened by FormCreate remain in view.
    TreeCfg->OnCollapsing = [](THETreeView *, QTreeWidgetItem *, bool &allow) { allow = false; };
    return true;
}

// Completes what LoadDesign created: grid cells, user agents, the first page and the visibility of
// the optional groups. Call order matters, because SetRecord and GetRecord expect the grid cells
// to exist.
void TGenSettingsBox::FormCreate()
{
    TreeCfg->expandAll();
    ProxyGrid->setHorizontalHeaderLabels(
        {QStringLiteral("Type"), QStringLiteral("Proxy address to use"), QStringLiteral("Port")});
    for (int row = 0; row < 4; ++row) {
        auto *type = new QTableWidgetItem(QString::fromLatin1(kProxyRows[row]));
        // The protocol names are fixed, so only the address and port cells can be edited.
        type->setFlags(type->flags() & ~Qt::ItemIsEditable);
        ProxyGrid->setItem(row, 0, type);
        // QTableWidget returns null for a cell that was never given an item, so even the empty
        // cells get one here.
        for (int column = 1; column <= kPortColumn; ++column)
            ProxyGrid->setItem(row, column, new QTableWidgetItem);
    }
    // Follows the filling of the grid because it writes the caption of cell (0, 0) and sets the
    // grid height.
    OneForAllClick();
    // One user agent per line; a missing or unreadable file leaves the list empty.
    QFile browsers(m_provider->Get_CorePath() + QStringLiteral("/browsers.txt"));
    if (browsers.open(QIODevice::ReadOnly | QIODevice::Text)) {
        const QStringList agents = QString::fromUtf8(browsers.readAll()).split(u'\n');
        for (QString agent : agents) {
            agent.remove(u'\r');
            if (!agent.isEmpty())
                cbHTTP_UserAgent->addItem(agent);
        }
        // Adding the first entry to an empty combo selects it. Clearing the selection leaves the
        // field empty, so the placeholder with the default agent is visible.
        cbHTTP_UserAgent->setCurrentIndex(-1);
    }
    TreeCfg->setCurrentItem(TreeCfg->topLevelItem(0));
    GeneralBook->setCurrentIndex(0);
    // The matching check boxes start unticked and have sent no signal, so their groups are hidden
    // explicitly.
    gbHTTPLogon->setVisible(false);
    edHTTP_UserName->setEnabled(false);
    edHTTP_Password->setEnabled(false);
    gbLogo->setVisible(false);
    gbHeader->setVisible(false);
    gbFooter->setVisible(false);
}

// Filters keys for two widgets: the exclusion list and the port editor of the grid. Returning true
// swallows the key; everything else goes to the base class.
bool TGenSettingsBox::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // The exclusions are one line of entries separated by semicolons, so a typed line break is
        // dropped without a sound.
        if (watched == meExcludes && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter))
            return true;
        if (watched->objectName() == QLatin1String("ProxyPortEditor")) {
            const int k = key->key();
            // The digit needs both the key code and exactly one character of text. Typing 5
            // passes, while the letter a is refused with a beep.
            const bool allowed = (k >= Qt::Key_0 && k <= Qt::Key_9 && key->text().size() == 1)
                                 || k == Qt::Key_Backspace || k == Qt::Key_Return || k == Qt::Key_Enter;
            // Keys that move the cursor or leave the cell are not typing.
            const bool navigation = key->text().isEmpty() || k == Qt::Key_Tab || k == Qt::Key_Escape;
            if (!allowed && !navigation) {
                QApplication::beep();
                return true;
            }
        }
    }
    return TControlScrollBox::eventFilter(watched, event);
}

// Reduces the grid to its first row, or shows all four. Hidden rows keep their text, so removing
// the tick brings the old entries back unless the page was saved and reloaded in between.
void TGenSettingsBox::OneForAllClick()
{
    const bool all = cbOneForAll->isChecked();
    for (int row = 1; row < 4; ++row)
        ProxyGrid->setRowHidden(row, all);
    // The check covers a call made before FormCreate has filled the cell.
    if (QTableWidgetItem *type = ProxyGrid->item(0, 0))
        type->setText(all ? QStringLiteral("All") : QStringLiteral("HTTP"));
    const int height = all ? 38 : 95;
    // Adapts the height to the real header: with a header 24 pixels high, the result is 44 for one
    // row and 101 for four.
    ProxyGrid->setFixedHeight(height + ProxyGrid->horizontalHeader()->height() - 18);
}

void TGenSettingsBox::ProxyModeClick()
{
    // Address, port and exclusions matter only in mode 2. With no button checked the id is -1, and
    // the panel is hidden too.
    pnlProxy->setVisible(m_proxyMode->checkedId() == 2);
}

void TGenSettingsBox::LoadTextFile(const QString &FileName, QPlainTextEdit *Memo)
{
    QFile f(FileName);
    // The content is read as UTF-8. With an empty name or a file that cannot be opened, the memo
    // keeps its former text.
    if (!FileName.isEmpty() && f.open(QIODevice::ReadOnly))
        Memo->setPlainText(QString::fromUtf8(f.readAll()));
}

void TGenSettingsBox::LoadPicture(const QString &FileName)
{
    QPixmap picture;
    // The preview changes only after a successful load; otherwise the earlier picture stays.
    if (!FileName.isEmpty() && picture.load(FileName))
        imgLogo->setPixmap(picture);
}

// Selects the tree node whose caption equals the name, ignoring case, and lets the tree's signal
// switch the page. A page without a node, such as "ftp", cannot be reached this way and gives
// false.
bool TGenSettingsBox::ShowPage(const QString &Name)
{
    // The message log asks for the mail settings as "mail transport"; the
    // page is "Mail Transfer".
    const QString wanted = Name.compare(QLatin1String("mail transport"), Qt::CaseInsensitive) == 0
                               ? QStringLiteral("Mail Transfer")
                               : Name;
    // The iterator visits group nodes and their children alike, so "Reports" can be opened as well
    // as "Logo".
    for (QTreeWidgetItemIterator it(TreeCfg); *it; ++it) {
        if ((*it)->text(0).compare(wanted, Qt::CaseInsensitive) == 0) {
            TreeCfg->setCurrentItem(*it);
            TreeCfg->scrollToItem(*it);
            return true;
        }
    }
    return false;
}

bool TGenSettingsBox::handleMessage(zb::platform::UINT msg, zb::platform::WPARAM, zb::platform::LPARAM l,
                                    zb::platform::LRESULT &result)
{
    // Messages not meant for this page are reported as unhandled, and result is left alone.
    if (msg != WM_SHOWSETTINGSPAGE)
        return false;
    result = 0;
    // The parameter carries the address of a null-terminated string in the local 8-bit encoding,
    // which must stay valid during the call. A null address opens no page, and an unknown name is
    // ignored; in both cases the message counts as handled.
    if (l)
        ShowPage(QString::fromLocal8Bit(reinterpret_cast<const char *>(l)));
    return true;
}

// Shows a configuration on the page. The visibility rules are applied directly where needed, since
// toggled is not sent if a box already has the wanted state. Numbers outside the range of their
// spin box are clamped.
void TGenSettingsBox::SetRecord(const THostConfiguration &c)
{
    edMaxConnections->setValue(c.MaxConnections);
    edFTP_email->setText(c.FTP_email);
    cbFTP_PASV->setChecked(c.FTP_PASV);
    // Sets the text without needing a matching list entry.
    cbHTTP_UserAgent->setEditText(c.HTTP_UserAgent);
    cbHTTP_Authentication->setChecked(c.HTTP_Authentication);
    edHTTP_UserName->setText(c.HTTP_UserName);
    edHTTP_Password->setText(c.HTTP_Password);
    edTimeout->setValue(c.Timeout);
    edRetriesCount->setValue(c.RetriesCount);
    if (QAbstractButton *mode = m_proxyMode->button(c.Proxy_Mode)) {
        mode->setChecked(true);
    } else {
        // An unknown mode, for example 0, has no button. An exclusive group refuses to uncheck its
        // checked button, so exclusivity is lifted while all are cleared. GetRecord then reports
        // 0.
        m_proxyMode->setExclusive(false);
        for (QAbstractButton *b : m_proxyMode->buttons())
            b->setChecked(false);
        m_proxyMode->setExclusive(true);
    }
    ProxyModeClick();
    // Same order as the grid rows in kProxyRows.
    const QString proxies[] = {c.HTTP_Proxy, c.HTTPS_Proxy, c.FTP_Proxy, c.Socks_Proxy};
    for (int row = 0; row < 4; ++row) {
        const auto [address, port] = splitProxy(proxies[row]);
        ProxyGrid->item(row, 1)->setText(address);
        ProxyGrid->item(row, kPortColumn)->setText(port);
    }
    // The option itself is not stored; it is derived from four identical entries. Four empty
    // proxies therefore also tick it.
    cbOneForAll->setChecked(proxies[0] == proxies[1] && proxies[0] == proxies[2] && proxies[0] == proxies[3]);
    OneForAllClick();
    QString excludes = c.Proxy_Exclude;
    // The marker for local addresses is shown as a check box and is cut out of the visible text.
    const qsizetype local = excludes.indexOf(QLatin1String("<local>"));
    cbDirectLocal->setChecked(local >= 0);
    if (local >= 0) {
        // Removes the 7 characters of the marker and then the semicolon before it. For
        // "10.;<local>" the marker is at 4, "10.;" remains, and the character at 3 is dropped to
        // give "10.".
        excludes.remove(local, 7);
        if (local > 0 && excludes.at(local - 1) == u';')
            excludes.remove(local - 1, 1);
    }
    meExcludes->setPlainText(excludes);
    chkUserLogo->setChecked(c.UseLogo);
    gbLogo->setVisible(c.UseLogo);
    edUserLogo->setText(c.LogoFile);
    // Setting the path does not load the file, so the preview is refreshed here.
    LoadPicture(c.LogoFile);
    // One text field of the record serves two purposes: it is a path when the from-file flag is
    // set and the literal text otherwise. Only the fields of the chosen source are filled; those
    // of the other one keep what they had.
    const auto source = [this](bool use, bool fromFile, const QString &text, QCheckBox *useBox, QGroupBox *group,
                               QRadioButton *textRb, QLineEdit *textEdit, QRadioButton *fileRb, QLineEdit *fileEdit,
                               QPlainTextEdit *memo) {
        useBox->setChecked(use);
        group->setVisible(use);
        if (fromFile) {
            fileRb->setChecked(true);
            fileEdit->setText(text);
            // Loads the preview directly, because the callback given to FileEdit runs only for
            // files picked in the dialog.
            LoadTextFile(text, memo);
        } else {
            textRb->setChecked(true);
            textEdit->setText(text);
        }
    };
    source(c.UseHeader, c.HeaderFromFile, c.HeaderText, chkUserHeader, gbHeader, rbHeaderText, edHeaderStr,
           rbHeaderFile, edHeaderFile, meHeader);
    source(c.UseFooter, c.FooterFromFile, c.FooterText, chkUserFooter, gbFooter, rbFooterText, edFooterStr,
           rbFooterFile, edFooterFile, meFooter);
    edSMTP_server->setText(c.SMTP_server.trimmed());
    edSMTP_Port->setValue(c.SMTP_Port);
}

// Collects all controls into a new record without changing the page. It reads hidden and disabled
// fields too, so settings that are switched off are still kept in the profile.
THostConfiguration TGenSettingsBox::GetRecord() const
{
    THostConfiguration c;
    c.MaxConnections = edMaxConnections->value();
    c.Timeout = edTimeout->value();
    c.RetriesCount = edRetriesCount->value();
    c.FTP_email = edFTP_email->text();
    c.FTP_PASV = flag(cbFTP_PASV->isChecked());
    // For an editable combo this is the typed text. An empty field is stored as empty; the
    // placeholder is not part of it.
    c.HTTP_UserAgent = cbHTTP_UserAgent->currentText();
    c.HTTP_Authentication = flag(cbHTTP_Authentication->isChecked());
    c.HTTP_UserName = edHTTP_UserName->text();
    c.HTTP_Password = edHTTP_Password->text();
    // With no button checked the id is -1, which is stored as 0.
    c.Proxy_Mode = std::max(m_proxyMode->checkedId(), 0);
    QString proxies[4];
    for (int row = 0; row < 4; ++row) {
        // While one proxy serves all protocols, row 0 is copied into all four entries. The
        // equality test in SetRecord later recognises this and ticks the box again.
        const int from = cbOneForAll->isChecked() ? 0 : row;
        // The colon is written even when both cells are empty, so an unused row is stored as ":",
        // which splitProxy turns back into two empty cells.
        proxies[row] = ProxyGrid->item(from, 1)->text() + u':' + ProxyGrid->item(from, kPortColumn)->text();
    }
    c.HTTP_Proxy = proxies[0];
    c.HTTPS_Proxy = proxies[1];
    c.FTP_Proxy = proxies[2];
    c.Socks_Proxy = proxies[3];
    // Quotation marks are removed from the entries before they are stored.
    QString excludes = meExcludes->toPlainText().remove(u'"');
    if (cbDirectLocal->isChecked())
        excludes += QStringLiteral(";<local>");
    // With an empty list the marker was appended as ";<local>", and this turns it into "<local>".
    // For "10." the stored text is "10.;<local>".
    if (excludes.startsWith(u';'))
        excludes.remove(0, 1);
    c.Proxy_Exclude = excludes;
    c.UseLogo = flag(chkUserLogo->isChecked());
    c.LogoFile = edUserLogo->text();
    c.UseHeader = flag(chkUserHeader->isChecked());
    c.HeaderFromFile = flag(rbHeaderFile->isChecked());
    // Stores the path or the literal text, whichever source is selected; SetRecord uses the
    // from-file flag to tell them apart.
    c.HeaderText = rbHeaderFile->isChecked() ? edHeaderFile->text() : edHeaderStr->text();
    c.UseFooter = flag(chkUserFooter->isChecked());
    c.FooterFromFile = flag(rbFooterFile->isChecked());
    c.FooterText = rbFooterFile->isChecked() ? edFooterFile->text() : edFooterStr->text();
    // Surrounding blanks are removed here and again on loading, so a pasted server name does not
    // keep them.
    c.SMTP_server = edSMTP_server->text().trimmed();
    c.SMTP_Port = edSMTP_Port->value();
    return c;
}

// Reads the profile into a local record while the profile list is locked, and fills the controls
// after the lock is released.
void TGenSettingsBox::Load(const QString &ProfileName)
{
    THostConfiguration c;
    withProfilesListLocked(*m_provider, m_provider->Get_RegVistrelRoot(),
                           [&] { m_provider->ReadVistrelProfile(ProfileName, c); });
    SetRecord(c);
}

void TGenSettingsBox::Save(const QString &ProfileName)
{
    // Writes the values as the controls hold them now, so clamped numbers and the trimmed server
    // name end up in the profile.
    m_provider->WriteVistrelProfile(ProfileName, GetRecord());
}

/*
 * Runs the multi-page dialog that sets up tracking for one site, from passwords through local
 * pages, names and address exclusions to a closing summary. The constructor builds all pages and
 * fills the controls from the record m_readSite returns. A page change first passes changing(),
 * which may refuse it, and then changed(), which loads the page entered. Enabling or disabling
 * pages only stages them in the engine; Apply() writes them and sends the settings, while closing
 * drops what is still staged. AttachDatas() connects the data module, without which names and
 * groups stay empty.
 */
#include "host/tracking/ui/uStatWizard.h"

#include "host/datas/HostServices.h"
#include "host/datas/uSortCDS.h"
#include "host/tracking/ui/uGroups.h"
#include "host/tracking/ui/uScriptView.h"
#include "host/tracking/ui/uSelector.h"
#include "host/ui/controls/TWizardNotebook.h"
#include "host/ui/uAccountDialogs.h"
#include "host/ui/uSplashForm.h"
#include "platform/core/CorePath.h"
#include "platform/registry/Registry.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QCloseEvent>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <array>
#include <tuple>

namespace zb::host {

namespace {

// The texts of one wizard page. name identifies it in the notebook, tab labels its button, and
// header and info are shown above the page.
struct PageText
{
    const char *name;
    const char *tab;
    const char *header;
    const char *info;
};

// Indexed by the pg constants, so the rows must keep the order in which the constructor adds the
// pages. The last row has a null tab, which is never read because the tab loop stops before
// pgFinish. The doubled ampersand shows as a single one on a button.
const PageText kPages[] = {
    {"pass", "Passwords", "Set passwords to access Web analysis for this Site", "Set the Master and Guest Password."},
    {"pages", "Pages", "Point out Web pages you want to be tracked",
     "The Wizard will find and show all Web pages in the local copy of your site."},
    {"names", "Names && Groups", "Give comprehensive names to pages and set content groups",
     "Friendly names and content groups will appear in Vistrel reports."},
    {"filters", "Exclusions", "Exclude your own visits to this site from statistics",
     "Specify your IP addresses and set a cookie on this computer."},
    {"dox", "Custom Tracking", "How to implement custom tracking",
     "Learn how to track dynamic pages, file downloads and cluster load balancing."},
    {"finish", nullptr, "Overview changes to Vistrel settings", ""},
};

// Plain text with line breaks; changed() escapes it and turns the breaks into HTML before showing
// it.
const QString kFinishTail = QStringLiteral(
    "If you still want to change any other Web analysis options, press 'Previous'.\r\nPress 'Close' to exit this Wizard.");
const QString kPleaseWait = QStringLiteral("Please wait.");
const QString kNoGroup = QStringLiteral("Не группировать");
const QString kGuestIpText = QStringLiteral(
    "You must be the owner of this site to have visits from certain IP addresses excluded from Vistrel reports.\r\n"
    "If you don't want to see visits from some IP addresses, contact the owner of this site and ask him to exclude "
    "those IP addresses from statistics.    ");

// Pages grid colours of the states.
QColor stateColour(const TLocalPage &Row)
{
    // A status text reports a problem with the page and takes precedence over its script state.
    if (!Row.Status.isEmpty())
        return Qt::red;
    switch (Row.Script) {
    case psEnabled:
        return Qt::blue;
    case psOtherSite:
    case psOldBlock:
        return Qt::darkGreen;
    case psNoBodyTag:
        return Qt::red;
    default:
        // An invalid colour tells fillPagesGrid() to keep the grid's normal text colour.
        return QColor();
    }
}

QTableWidget *makeGrid(QWidget *parent, const char *name, const QStringList &columns)
{
    auto *grid = new QTableWidget(0, int(columns.size()), parent);
    grid->setObjectName(QLatin1String(name));
    grid->setHorizontalHeaderLabels(columns);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(true);
    return grid;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    // Otherwise Enter in one of the wizard's fields could press a button, since a dialog gives its
    // auto-default buttons that role.
    b->setAutoDefault(false);
    return b;
}

// A cell that has never been given an item reads as empty, so callers need no null check.
QString cellText(const QTableWidget *Grid, int Row, int Column)
{
    const QTableWidgetItem *item = Grid->item(Row, Column);
    return item ? item->text().trimmed() : QString();
}

// The keys of the wizard's grids and of the cell editors they open. Pages:
// a key pressed without Shift, Ctrl or Alt unselects the current row, and a
// key released while no cell is edited selects it. Names: Enter in a cell
// editor commits it and moves to the same cell of the next row. Addresses: a
// key pressed without Shift, Ctrl or Alt clears the selection, and "." typed
// directly after another "." (at the caret) is ignored.
class TGridKeys : public QStyledItemDelegate
{
public:
    enum TKind { gkPages, gkNames, gkAddresses };

    // The grid is the parent and deletes this object, which is why the callers drop the pointer.
    // It is the delegate and also an event filter on the grid; the view itself installs the
    // delegate as a filter on every cell editor, so eventFilter() sees the keys of both.
    TGridKeys(QTableWidget *Grid, TKind Kind) : QStyledItemDelegate(Grid), m_grid(Grid), m_kind(Kind)
    {
        Grid->setItemDelegate(this);
        Grid->installEventFilter(this);
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Counts the open editors, so that gridKey() can tell whether a cell is being edited. Qt
        // declares this method const, hence the mutable counter.
        ++m_editors;
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override
    {
        --m_editors;
        QStyledItemDelegate::destroyEditor(editor, index);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return QStyledItemDelegate::eventFilter(watched, event);
        const auto *key = static_cast<QKeyEvent *>(event);
        if (watched == m_grid) {
            gridKey(*key);
            // The filter only adjusts the selection here; the grid still gets the key and handles
            // it as usual.
            return false;
        }
        if (event->type() == QEvent::KeyPress) {
            auto *edit = qobject_cast<QLineEdit *>(watched);
            // The test for a caret position above 0 protects the look at the character before it.
            // With "192." and the caret at 4, the character at 3 is a dot, so a second dot is
            // swallowed.
            if (m_kind == gkAddresses && edit && key->text() == QLatin1String(".") && edit->cursorPosition() > 0
                && edit->text().at(edit->cursorPosition() - 1) == QLatin1Char('.'))
                return true;
            if (m_kind == gkNames && edit && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
                // Position is read before the editor closes, and the NoHint below keeps the view
                // from choosing a next cell of its own. In the last row the value is committed and
                // the current cell stays.
                const int row = m_grid->currentRow();
                const int column = m_grid->currentColumn();
                // The commit has to come before the close, because closing an editor alone
                // discards its text.
                emit commitData(edit);
                emit closeEditor(edit, QAbstractItemDelegate::NoHint);
                if (row + 1 < m_grid->rowCount())
                    m_grid->setCurrentCell(row + 1, column);
                // Reported as handled, so the base delegate does not commit and close the same
                // editor a second time.
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(watched, event);
    }

private:
    void gridKey(const QKeyEvent &Key) const
    {
        QItemSelectionModel *selection = m_grid->selectionModel();
        const QModelIndex current = m_grid->currentIndex();
        // Shift, Ctrl and Alt are left out because they take part in extending or toggling a
        // selection, which the lines below would undo.
        const bool plain = !(Key.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
        if (Key.type() == QEvent::KeyPress && plain) {
            if (m_kind == gkAddresses)
                m_grid->clearSelection();
            else if (m_kind == gkPages && current.isValid())
                selection->select(current, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        } else if (Key.type() == QEvent::KeyRelease && m_kind == gkPages && m_editors == 0 && current.isValid()) {
            // After a plain arrow key the press has unselected the old row and the grid has moved
            // on, so the release selects the row that is current now.
            selection->select(current, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    QTableWidget *m_grid;
    TKind m_kind;
    mutable int m_editors = 0;
};

// A grid's column widths as stored with the site ("120,80,..."), and back;
// a stored list that does not fit the grid is ignored.
QString columnLayout(const QTableWidget *Grid)
{
    QStringList widths;
    for (int c = 0; c < Grid->columnCount(); ++c)
        widths.append(QString::number(Grid->columnWidth(c)));
    return widths.join(QLatin1Char(','));
}

void restoreColumnLayout(QTableWidget *Grid, const QString &Layout)
{
    const QStringList widths = Layout.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (widths.size() != Grid->columnCount())
        return;
    // All widths are checked before the first is applied, so a bad list changes nothing. For a
    // grid of two columns "120,80" is used, while "120", "120,x" and "120,0" are dropped.
    QList<int> sizes;
    for (const QString &w : widths) {
        bool ok = false;
        const int size = w.trimmed().toInt(&ok);
        if (!ok || size <= 0)
            return;
        sizes.append(size);
    }
    for (int c = 0; c < sizes.size(); ++c)
        Grid->setColumnWidth(c, sizes[c]);
}

} // namespace

// What the engine uses without the data module: no page rows, the window's
// own reserve.
class TNoPageRows : public ITrackingPages
{
public:
    // Takes a function instead of a reference, so the reserve is looked up at each call and
    // follows the wizard when PageIds() switches to another store.
    explicit TNoPageRows(std::function<TPageIDStorage &()> Ids) : m_ids(std::move(Ids)) {}
    int SavedMark(const QString &, const QString &) override { return -1; }
    void RegisterPage(const QString &, const QString &, int, const QString &) override {}
    void DeletePage(const QString &, const QString &) override {}
    bool TakeId(QString &Id) override { return m_ids().TakeId(Id); }
    void ReturnId(const QString &Id) override { m_ids().ReturnId(Id); }

private:
    std::function<TPageIDStorage &()> m_ids;
};

// ReadSite has to be callable, since it is run in here. The order matters: widgets first, then the
// notebook's wiring, the default dialog functions, the site's values, and finally the first page.
TfrmStatWizard::TfrmStatWizard(TSetup Setup, TCommunicate Communicate,
                               std::function<std::optional<TStatSite>()> ReadSite, QWidget *parent)
    : QDialog(parent), m_setup(std::move(Setup)), m_communicate(std::move(Communicate)),
      m_readSite(std::move(ReadSite))
{
    setObjectName(QStringLiteral("frmStatWizard"));
    setWindowTitle(QStringLiteral("Vistrel Activation Wizard"));
    setProperty("HelpContext", 20938);
    setMinimumSize(725, 510);
    m_header = new QLabel(this);
    m_header->setObjectName(QStringLiteral("lbHeader"));
    QFont bold = m_header->font();
    bold.setBold(true);
    m_header->setFont(bold);
    m_info = new QLabel(this);
    m_info->setObjectName(QStringLiteral("lbInfo"));
    auto *tabs = new QHBoxLayout;
    // Stops before the finish page, which has no tab and is opened by Apply().
    for (int i = 0; i < pgFinish; ++i) {
        auto *b = new QToolButton(this);
        b->setObjectName(QStringLiteral("tab%1").arg(i + 1));
        b->setText(QString::fromLatin1(kPages[i].tab));
        b->setToolTip(QString::fromLatin1(kPages[i].header));
        b->setCheckable(true);
        // A click toggles a checkable button by itself, even when the page is already current or
        // changing() refuses it. Setting the check from the real page index afterwards brings the
        // button back in line.
        connect(b, &QToolButton::clicked, this, [this, b, i] {
            m_book->setPageIndex(i);
            b->setChecked(m_book->PageIndex() == i);
        });
        tabs->addWidget(b);
        m_tabs.append(b);
    }
    tabs->addStretch();

    m_prev = makeButton(this, "btnPrev", QStringLiteral("< &Previous"));
    m_next = makeButton(this, "btnNext", QStringLiteral("&Next >"));
    m_apply = makeButton(this, "btnApply", QStringLiteral("&Apply"));
    m_close = makeButton(this, "btnClose", QStringLiteral("&Close"));
    auto *help = makeButton(this, "btnHelp", QStringLiteral("&Help"));
    connect(m_apply, &QPushButton::clicked, this, &TfrmStatWizard::Apply);
    connect(m_close, &QPushButton::clicked, this, &TfrmStatWizard::acCloseExecute);
    connect(help, &QPushButton::clicked, this, [this] { ShowHelpContext(20938, this); });

    m_book = new TWizardNotebook(this);
    m_book->setObjectName(QStringLiteral("Notebook"));
    // The pages get their index from the order of these calls, and the rest of the class uses the
    // pg constants as that index.
    m_book->AddPage(QLatin1String(kPages[pgPass].name), buildPass());
    m_book->AddPage(QLatin1String(kPages[pgPages].name), buildPages());
    m_book->AddPage(QLatin1String(kPages[pgNames].name), buildNames());
    m_book->AddPage(QLatin1String(kPages[pgFilters].name), buildFilters());
    m_book->AddPage(QLatin1String(kPages[pgDox].name), buildDox());
    m_finish = new QTextBrowser;
    m_finish->setObjectName(QStringLiteral("reFinish"));
    m_book->AddPage(QLatin1String(kPages[pgFinish].name), m_finish);
    QStringList headers, infos;
    for (const PageText &p : kPages) {
        headers << QString::fromLatin1(p.header);
        infos << QString::fromLatin1(p.info);
    }
    m_book->setHeaderCaption(headers);
    m_book->setInfoCaption(infos);
    m_book->setFinishCaption(m_next->text());
    m_book->setBtnNext(m_next);
    m_book->setBtnBack(m_prev);
    m_book->setLblHeader(m_header);
    m_book->setLblInfo(m_info);
    m_book->OnPageChanging = [this](QObject *, int index, const QString &, bool &allow) { allow = changing(index); };
    // Connected after all pages are added, so that a current page set while adding them does not
    // run changed() on a half-built window.
    connect(m_book, &QStackedWidget::currentChanged, this, &TfrmStatWizard::changed);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(help);
    buttons->addStretch();
    for (QPushButton *b : {m_prev, m_next, m_apply, m_close})
        buttons->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_header);
    layout->addWidget(m_info);
    layout->addLayout(tabs);
    layout->addWidget(m_book, 1);
    layout->addLayout(buttons);

    // The dialogs are called through function members, so that they can be replaced without
    // touching the handlers. Defaults are set before the site is read, as the code below may
    // already need them.
    ShowError = [this](const QString &text) { MessageDlg(text, TMsgDlgType::mtError, mbOK, this); };
    Ask = [this](const QString &text, TMsgDlgType type, int buttons) { return MessageDlg(text, type, buttons, this); };
    RunSelector = [](TfrmSelector &s) { return s.exec() == QDialog::Accepted; };
    RunGroups = [](TfrmGroups &g) { return g.exec() == QDialog::Accepted; };
    RunViewer = [](QDialog &v) { v.exec(); };

    // The launcher's part: the site's row into the controls.
    m_site = m_readSite();
    // Without a site record the wizard counts as not active, and the controls keep their initial
    // values.
    m_active = m_site && m_site->StatActive != 0;
    if (m_site) {
        // StatLock is the opposite of sharing. An unlocked site with a guest password checks both
        // boxes, an unlocked one without a password only the first, and a locked one neither,
        // although the password text is filled in anyway.
        m_share->setChecked(!m_site->StatLock);
        m_usePass->setChecked(!m_site->StatLock && !m_site->GuestPass.isEmpty());
        m_guest->setText(m_site->GuestPass);
        LoadIpFilter(m_site->IP_Filter, Singles, Ranges);
    }
    fillIpGrids();
    if (!m_active)
        m_change->setChecked(true);
    // An inactive site has "Change" pressed just above, which opens the password field. Disabling
    // the button then keeps the user from cancelling the entry that activation needs.
    m_change->setEnabled(m_active && !m_setup.Guest);
    for (int i = 0; i < 3; ++i)
        m_downloadCode[i]->clear();
    if (!m_setup.RegProjects.isEmpty()) {
        const auto ui = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, siteCoreKey() + QStringLiteral("\\UI"));
        // An empty value leaves m_pagesFilter at what it already holds.
        const QString filter = ui.readString(QStringLiteral("PagesFilter"));
        if (!filter.isEmpty())
            m_pagesFilter = filter;
        // Must come after the grids are built; a width list that does not match the grid's columns
        // is ignored.
        restoreColumnLayout(m_pagesGrid, ui.readString(QStringLiteral("PagesGrid.Columns")));
        restoreColumnLayout(m_namesGrid, ui.readString(QStringLiteral("NamesGrid.Columns")));
        // The stored home page also sets the home folder and renews the engine, so it overrides
        // the folder given in the setup.
        const QString home = ui.readString(QStringLiteral("edHomePage.FileName"));
        if (!home.isEmpty())
            SetHomePage(home);
    }
    // Backups are kept unless the user turned them off.
    if (!m_setup.UiKey.isEmpty())
        m_chBackup->setChecked(zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, m_setup.UiKey)
                                   .readString(QStringLiteral("frmStatWizard.chBackup.Checked"))
                               != QLatin1String("0"));
    // Only reached with effect when no home page was restored; SetHomePage() has already made the
    // folder an absolute path otherwise.
    if (m_homePage.isEmpty() && !m_setup.HomeFolder.isEmpty())
        m_setup.HomeFolder = QDir::cleanPath(m_setup.HomeFolder);
    m_book->setCurrentIndex(pgPass);
    // Called by hand, because setting an index that is already current emits no signal. It checks
    // the first tab and brings the buttons up to date.
    changed(pgPass);
    UpdateCookieButton();
}

TfrmStatWizard::~TfrmStatWizard() = default;

// ---- building the pages -----------------------------------------------------------------------

QWidget *TfrmStatWizard::buildPass()
{
    auto *pass = new QWidget;
    auto *layout = new QVBoxLayout(pass);
    m_gbMaster = new QGroupBox(QStringLiteral(" Master Password "), pass);
    m_gbMaster->setObjectName(QStringLiteral("gbMaster"));
    m_change = new QToolButton(m_gbMaster);
    m_change->setObjectName(QStringLiteral("btnChange"));
    m_change->setText(QStringLiteral("Change"));
    m_change->setCheckable(true);
    m_master = new QLineEdit(m_gbMaster);
    m_master->setObjectName(QStringLiteral("edMaster"));
    m_master->setEchoMode(QLineEdit::Password);
    // Filled before the signals are connected below, so updateButtons() does not run while m_book
    // is still being built.
    m_master->setText(m_setup.CurrentMaster);
    auto *viewMaster = new QToolButton(m_gbMaster);
    viewMaster->setObjectName(QStringLiteral("btnViewMaster"));
    viewMaster->setText(QStringLiteral("View Pass"));
    viewMaster->setCheckable(true);
    auto *masterRow = new QHBoxLayout(m_gbMaster);
    masterRow->addWidget(m_change);
    masterRow->addWidget(m_master, 1);
    masterRow->addWidget(viewMaster);

    m_gbSharing = new QGroupBox(QStringLiteral(" Sharing "), pass);
    m_gbSharing->setObjectName(QStringLiteral("gbSharing"));
    m_share = new QCheckBox(QStringLiteral("Share statistics on this site"), m_gbSharing);
    m_share->setObjectName(QStringLiteral("chShare"));
    m_usePass = new QCheckBox(QStringLiteral("Use password"), m_gbSharing);
    m_usePass->setObjectName(QStringLiteral("chUsePass"));
    m_guest = new QLineEdit(m_gbSharing);
    m_guest->setObjectName(QStringLiteral("edGuest"));
    m_guest->setEchoMode(QLineEdit::Password);
    auto *viewGuest = new QToolButton(m_gbSharing);
    viewGuest->setObjectName(QStringLiteral("btnViewGuest"));
    viewGuest->setText(QStringLiteral("View Pass"));
    viewGuest->setCheckable(true);
    auto *sharing = new QFormLayout(m_gbSharing);
    sharing->addRow(m_share);
    auto *guestRow = new QHBoxLayout;
    guestRow->addWidget(m_guest, 1);
    guestRow->addWidget(viewGuest);
    sharing->addRow(m_usePass, guestRow);
    layout->addWidget(m_gbMaster);
    layout->addWidget(m_gbSharing);
    m_passHint = new QLabel(pass);
    m_passHint->setObjectName(QStringLiteral("lbPassHint"));
    m_passHint->setTextFormat(Qt::PlainText);
    m_passHint->setStyleSheet(QStringLiteral("color: #c00000"));
    m_passHint->hide();
    layout->addWidget(m_passHint);
    // The controls are hidden and not left out, since updateButtons() and settingsInput() read
    // them for guests as well.
    if (m_setup.Guest) {
        m_gbMaster->hide();
        m_gbSharing->hide();
        layout->addWidget(new QLabel(QStringLiteral("You must be the owner of this site to set or change the Master Password."), pass));
        layout->addWidget(new QLabel(QStringLiteral("You must be the owner of this site to share Web analysis for this Site "
                                                    "with other users of Zembra, e.g. your colleagues."), pass));
    }
    layout->addStretch();

    connect(viewMaster, &QToolButton::toggled, this, [this](bool on) {
        m_master->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
    });
    connect(viewGuest, &QToolButton::toggled, this, [this](bool on) {
        m_guest->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
    });
    // Pressing "Change" remembers the password shown, and releasing it puts that text back. With
    // "old" in the field, typing "new" and pressing "Cancel" returns to "old". Code that accepts a
    // new password must therefore update m_keptMaster before it releases the button.
    connect(m_change, &QToolButton::toggled, this, [this, viewMaster](bool on) {
        m_change->setText(on ? QStringLiteral("Cancel") : QStringLiteral("Change"));
        if (on) {
            m_keptMaster = m_master->text();
        } else {
            // The view button is released first, so the restored password is masked again before
            // it appears.
            viewMaster->setChecked(false);
            m_master->setText(m_keptMaster);
        }
        viewMaster->setEnabled(on);
        updateButtons();
    });
    connect(m_share, &QCheckBox::toggled, this, [this](bool on) {
        // A guest password has no meaning without sharing, so the second box is cleared along with
        // the first.
        if (!on)
            m_usePass->setChecked(false);
        updateButtons();
    });
    connect(m_usePass, &QCheckBox::toggled, this, &TfrmStatWizard::updateButtons);
    connect(m_master, &QLineEdit::textChanged, this, &TfrmStatWizard::updateButtons);
    connect(m_guest, &QLineEdit::textChanged, this, &TfrmStatWizard::updateButtons);
    return pass;
}

QWidget *TfrmStatWizard::buildPages()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(QStringLiteral("Select the local copy of your Home page\r\n(e.g. %1)")
                                     .arg(QDir::toNativeSeparators(QDir::homePath() + QStringLiteral("/My Web site/index.html"))),
                                 page));
    auto *homeRow = new QHBoxLayout;
    m_edHomePage = new QLineEdit(page);
    m_edHomePage->setObjectName(QStringLiteral("edHomePage"));
    // A path typed (or pasted) and confirmed rescans as a chosen one does.
    connect(m_edHomePage, &QLineEdit::editingFinished, this, [this] {
        const QString typed = QDir::cleanPath(m_edHomePage->text().trimmed());
        // cleanPath() turns a text such as "./" into ".", which names no file and is treated like
        // an empty field.
        if (typed.isEmpty() || typed == QLatin1String(".") || typed.compare(m_homePage, Qt::CaseInsensitive) == 0)
            return;
        if (!QFileInfo(typed).isFile()) {
            // The old path is put back before the message opens. The message takes the focus and
            // may make the field finish editing again, and by then the text matches m_homePage and
            // nothing more happens.
            m_edHomePage->setText(m_homePage);
            ShowError(QStringLiteral("The file %1 does not exist.").arg(typed));
            return;
        }
        // Deferred to the event loop, because the rescan opens modal windows and this code still
        // runs inside the field's own signal.
        QTimer::singleShot(0, this, [this, typed] { WMRescanPages(typed); });
    });
    auto *browse = makeButton(page, "btnHomePage", QStringLiteral("..."));
    homeRow->addWidget(m_edHomePage, 1);
    homeRow->addWidget(browse);
    layout->addLayout(homeRow);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString name = QFileDialog::getOpenFileName(
            this, QString(), m_setup.HomeFolder,
            QStringLiteral("HTML pages (*.html *.htm *.?html *.?htm);;All files (*)"));
        // An empty name means the file dialog was cancelled. Choosing the present home page again
        // does not rescan either.
        if (!name.isEmpty() && name.compare(m_homePage, Qt::CaseInsensitive) != 0)
            QTimer::singleShot(0, this, [this, name] { WMRescanPages(name); });
    });

    m_pagesGrid = makeGrid(page, "PagesGrid", {QStringLiteral("Page"), QStringLiteral("Traffic Analysis")});
    // Cells are filled by fillPagesGrid() alone; the user acts on whole rows.
    m_pagesGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pagesGrid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_pagesGrid->horizontalHeader()->setStretchLastSection(false);
    m_pagesGrid->setColumnWidth(1, 230);
    new TGridKeys(m_pagesGrid, TGridKeys::gkPages);
    layout->addWidget(m_pagesGrid, 1);

    m_chBackup = new QCheckBox(QStringLiteral("Save backup copies of pages"), page);
    m_chBackup->setObjectName(QStringLiteral("chBackup"));
    m_chBackup->setChecked(true);
    m_rescan = makeButton(page, "btnRescan", QStringLiteral("Rescan"));
    m_enable = makeButton(page, "btnEnable", QStringLiteral("Enable Traffic Analysis"));
    m_disable = makeButton(page, "btnDisable", QStringLiteral("Disable Traffic Analysis"));
    m_selectAll = makeButton(page, "btnSelectAll", QStringLiteral("Select All"));
    auto *viewCode = makeButton(page, "btnViewCode", QStringLiteral("View Tracking Code"));
    auto *row = new QHBoxLayout;
    row->addWidget(m_chBackup);
    row->addStretch();
    for (QPushButton *b : {m_rescan, m_selectAll, m_enable, m_disable, viewCode})
        row->addWidget(b);
    layout->addLayout(row);
    connect(m_rescan, &QPushButton::clicked, this, &TfrmStatWizard::acScanExecute);
    connect(m_enable, &QPushButton::clicked, this, &TfrmStatWizard::acEnableExecute);
    connect(m_disable, &QPushButton::clicked, this, &TfrmStatWizard::acDisableExecute);
    connect(m_selectAll, &QPushButton::clicked, this, &TfrmStatWizard::acSelectAllExecute);
    connect(viewCode, &QPushButton::clicked, this, &TfrmStatWizard::acViewCodeExecute);
    connect(m_pagesGrid, &QTableWidget::itemSelectionChanged, this, &TfrmStatWizard::updatePageActions);

    m_pagesMenu = new QMenu(this);
    m_pagesMenu->setObjectName(QStringLiteral("PagesPopup"));
    // The object name given here is how updatePageActions() finds an entry again, so a renamed
    // entry must be changed in both places.
    auto item = [this](const char *name, const QString &text, void (TfrmStatWizard::*slot)()) {
        QAction *a = m_pagesMenu->addAction(text, this, slot);
        a->setObjectName(QLatin1String(name));
    };
    item("acEnable", QStringLiteral("Enable"), &TfrmStatWizard::acEnableExecute);
    item("acDisable", QStringLiteral("Disable"), &TfrmStatWizard::acDisableExecute);
    m_pagesMenu->addSeparator();
    item("acViewCode", QStringLiteral("View Tracking Code"), &TfrmStatWizard::acViewCodeExecute);
    item("acViewSource", QStringLiteral("View HTML source"), &TfrmStatWizard::acViewSourceExecute);
    item("acPreview", QStringLiteral("Preview"), &TfrmStatWizard::acPreviewExecute);
    m_pagesGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_pagesGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        // A right click on a row outside the selection selects that row, so the commands act on
        // what is under the pointer. A click inside the selection keeps all its rows. The actions
        // are then refreshed before the menu opens.
        const int row = m_pagesGrid->rowAt(p.y());
        if (row >= 0 && !m_pagesGrid->selectionModel()->isRowSelected(row, QModelIndex())) {
            if (!(QGuiApplication::keyboardModifiers() & Qt::ControlModifier))
                m_pagesGrid->clearSelection();
            m_pagesGrid->selectRow(row);
        }
        updatePageActions();
        m_pagesMenu->exec(m_pagesGrid->viewport()->mapToGlobal(p));
    });
    return page;
}

QWidget *TfrmStatWizard::buildNames()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *text = new QLabel(QStringLiteral("Put a friendly name for each page in the 'Name in reports' column. If you leave "
                                           "it blank, a file name will appear in Vistrel reports.\r\nOptionally assign up "
                                           "to 3 content groups to each page in the 'Group X' column."),
                            page);
    text->setWordWrap(true);
    layout->addWidget(text);
    m_namesGrid = makeGrid(page, "NamesGrid",
                           {QStringLiteral("Page"), QStringLiteral("Name in Reports"), QStringLiteral("Group 1"),
                            QStringLiteral("Group 2"), QStringLiteral("Group 3")});
    m_namesGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_namesGrid->setEditTriggers(QAbstractItemView::AllEditTriggers);
    m_namesGrid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    new TGridKeys(m_namesGrid, TGridKeys::gkNames);
    m_namesGrid->horizontalHeader()->setSortIndicatorShown(true);
    m_namesGrid->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    // The grid does not sort itself. A click sorts m_names and refills, which keeps grid row and
    // list index the same. The column already sorted ascending turns descending; any other click
    // starts ascending.
    connect(m_namesGrid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int Column) {
        SortNames(Column, Column == m_namesSort.first && m_namesSort.second == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                                                : Qt::AscendingOrder);
    });
    layout->addWidget(m_namesGrid, 1);
    // Program changes are shut out by m_filling. Column 1, the name in reports, is the only one
    // stored from an item; the group columns hold combo boxes with their own handler.
    connect(m_namesGrid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (!m_filling && item->column() == 1)
            SetPageName(item->row(), item->text());
    });
    auto *row = new QHBoxLayout;
    auto *groups = makeButton(page, "btnGroups", QStringLiteral("Group Manager"));
    m_stopTracking = makeButton(page, "btnStopTracking", QStringLiteral("Stop tracking this page"));
    row->addWidget(groups);
    row->addStretch();
    row->addWidget(m_stopTracking);
    layout->addLayout(row);
    connect(groups, &QPushButton::clicked, this, &TfrmStatWizard::acGroupsExecute);
    connect(m_stopTracking, &QPushButton::clicked, this, &TfrmStatWizard::acStopTrackingExecute);
    connect(m_namesGrid, &QTableWidget::currentCellChanged, this, [this](int row) {
        // Offered only for a page that is saved but has no local file. acStopTrackingExecute()
        // tests the same condition again.
        const bool stop = row >= 0 && row < m_names.size() && m_names[row].Saved != 0 && m_names[row].FileName.isEmpty();
        m_stopTracking->setEnabled(stop);
    });
    m_stopTracking->setEnabled(false);
    return page;
}

QWidget *TfrmStatWizard::buildFilters()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *boxes = new QHBoxLayout;
    // An address box: its grid and its add, delete and detect buttons.
    auto addressBox = [&](const QString &Title, const char *Name, const char *Grid, const QStringList &Columns,
                          QTableWidget *&Table, const std::array<std::pair<const char *, QString>, 3> &Buttons) {
        auto *box = new QGroupBox(Title, page);
        box->setObjectName(QLatin1String(Name));
        Table = makeGrid(box, Grid, Columns);
        auto *row = new QHBoxLayout;
        // Holds the buttons in the order add, delete, detect; the connections further down go by
        // that index.
        std::array<QPushButton *, 3> made{};
        for (size_t i = 0; i < Buttons.size(); ++i)
            row->addWidget(made[i] = makeButton(box, Buttons[i].first, Buttons[i].second));
        auto *inner = new QVBoxLayout(box);
        inner->addWidget(Table, 1);
        inner->addLayout(row);
        return std::pair{box, made};
    };
    const auto [gbIP, ip] = addressBox(QStringLiteral(" Enter your IP addresses "), "gbIP", "IpGrid", {QStringLiteral("IP")},
                                       m_ipGrid,
                                       {{{"btnAddIP", QStringLiteral("Add new IP")},
                                         {"btnDeleteIP", QStringLiteral("Delete")},
                                         {"btnDetectIP", QStringLiteral("Detect My IP")}}});
    const auto [gbRanges, range] = addressBox(QStringLiteral(" Enter IP addresses of your LAN"), "gbIPRanges", "RangesGrid",
                                              {QStringLiteral("From IP"), QStringLiteral("To IP")}, m_rangesGrid,
                                              {{{"btnAddRange", QStringLiteral("Add new IPs")},
                                                {"btnDeleteRange", QStringLiteral("Delete")},
                                                {"btnDetectLAN", QStringLiteral("Detect My LAN")}}});
    boxes->addWidget(gbIP);
    boxes->addWidget(gbRanges);
    layout->addLayout(boxes, 1);

    auto *guest = new QLabel(kGuestIpText, page);
    guest->setObjectName(QStringLiteral("gbIPGuest"));
    guest->setWordWrap(true);
    layout->addWidget(guest);
    // Guests see the explaining text in place of the two address boxes. The grids exist in both
    // cases, as fillIpGrids() writes to them regardless.
    gbIP->setVisible(!m_setup.Guest);
    gbRanges->setVisible(!m_setup.Guest);
    guest->setVisible(m_setup.Guest);

    auto *gbCookie = new QGroupBox(QStringLiteral(" Exclude your visits with Internet Explorer "), page);
    gbCookie->setObjectName(QStringLiteral("gbCookie"));
    m_cookie = new QToolButton(gbCookie);
    m_cookie->setObjectName(QStringLiteral("btnCookie"));
    m_cookie->setCheckable(true);
    m_cookie->setText(QStringLiteral("Set cookie"));
    auto *cookieText = new QLabel(QStringLiteral("If you have a dynamic IP address (e.g. dial up to the Internet) and use "
                                                 "Internet Explorer, you can put a cookie on your computer and your visits "
                                                 "to this site won't be displayed."),
                                  gbCookie);
    cookieText->setWordWrap(true);
    auto *cookieRow = new QHBoxLayout(gbCookie);
    cookieRow->addWidget(m_cookie);
    cookieRow->addWidget(cookieText, 1);
    layout->addWidget(gbCookie);

    connect(ip[0], &QPushButton::clicked, this, &TfrmStatWizard::acAddIPExecute);
    connect(ip[1], &QPushButton::clicked, this, &TfrmStatWizard::acDeleteIPExecute);
    connect(ip[2], &QPushButton::clicked, this, &TfrmStatWizard::acDetectLocalIPExecute);
    connect(range[0], &QPushButton::clicked, this, &TfrmStatWizard::acAddRangeExecute);
    connect(range[1], &QPushButton::clicked, this, &TfrmStatWizard::acDeleteRangeExecute);
    connect(range[2], &QPushButton::clicked, this, &TfrmStatWizard::acDetectSubnetExecute);
    // Uses clicked and not toggled, so that the setChecked() in UpdateCookieButton() does not
    // write the cookie.
    connect(m_cookie, &QToolButton::clicked, this, &TfrmStatWizard::CookieButtonClick);
    for (QTableWidget *grid : {m_ipGrid, m_rangesGrid}) {
        new TGridKeys(grid, TGridKeys::gkAddresses);
        // A finished edit in either grid reads both grids back into Singles and Ranges. Filling
        // from code is kept out by m_filling.
        connect(grid, &QTableWidget::itemChanged, this, [this] {
            if (!m_filling)
                readIpGrids();
        });
    }
    return page;
}

QWidget *TfrmStatWizard::buildDox()
{
    auto *tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("pcDox"));
    // A resource that cannot be loaded leaves an empty viewer. The viewer is made without a
    // parent, and the layout or tab widget it is added to takes it over.
    auto viewer = [](const char *name) {
        auto *v = new QTextBrowser;
        v->setObjectName(QLatin1String(name));
        v->setHtml(LoadRtfResource(QLatin1String(name)).value_or(QString()));
        return v;
    };
    auto *downloads = new QWidget;
    auto *dl = new QVBoxLayout(downloads);
    dl->addWidget(viewer("DOX_DOWNLOAD"), 1);
    auto *codes = new QGroupBox(QStringLiteral(" Your Download Tracking Code "), downloads);
    auto *form = new QFormLayout(codes);
    const char *labels[] = {"For http://", "For ftp://", "For https://"};
    for (int i = 0; i < 3; ++i) {
        m_downloadCode[i] = new QLineEdit(codes);
        m_downloadCode[i]->setObjectName(QStringLiteral("edDownload%1").arg(i + 1));
        m_downloadCode[i]->setReadOnly(true);
        auto *copy = makeButton(codes, "btnCopy", QStringLiteral("Copy to Clipboard"));
        copy->setObjectName(QStringLiteral("btnCopy%1").arg(i + 1));
        QLineEdit *edit = m_downloadCode[i];
        // The text is read when the button is clicked, because the field stays empty until
        // LoadTemplate() fills it. The pointer is captured by value, as the loop variable is gone
        // by then.
        connect(copy, &QPushButton::clicked, this, [edit] { QGuiApplication::clipboard()->setText(edit->text()); });
        auto *row = new QHBoxLayout;
        row->addWidget(edit, 1);
        row->addWidget(copy);
        form->addRow(QLatin1String(labels[i]), row);
    }
    dl->addWidget(codes);
    tabs->addTab(downloads, QStringLiteral("Downloads"));

    auto *dyna = new QWidget;
    auto *dy = new QVBoxLayout(dyna);
    dy->addWidget(viewer("DOX_DYNA"), 1);
    auto *examples = new QHBoxLayout;
    for (const auto &[name, caption, topic] :
         {std::tuple{"btnPhp", "View PHP-based example", "php.htm"}, std::tuple{"btnAsp", "View ASP-based example", "asp.htm"}}) {
        auto *b = makeButton(dyna, name, QLatin1String(caption));
        const QString page = QLatin1String(topic);
        connect(b, &QPushButton::clicked, this, [this, page] {
            const QString path = zb::platform::corePath() + QStringLiteral("/Help/CustomTrack/") + page;
            // The same message covers a topic file that is absent and one the desktop could not
            // open.
            if (!QFileInfo::exists(path) || !QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
                MessageDlg(QStringLiteral("Help is not installed."), TMsgDlgType::mtInformation, mbOK, this);
        });
        examples->addWidget(b);
    }
    examples->addStretch();
    dy->addLayout(examples);
    tabs->addTab(dyna, QStringLiteral("DynaTracking"));
    tabs->addTab(viewer("DOX_BALANCING"), QStringLiteral("Load Balancing"));
    return tabs;
}

// ---- navigation -------------------------------------------------------------------------------

QString TfrmStatWizard::Header() const
{
    return m_header->text();
}

QString TfrmStatWizard::FinishText() const
{
    return m_finish->toPlainText();
}

// Derives the state of the password controls, "Next", "Apply" and the tabs from the current input.
// It may be called at any time after the pages exist, and it changes no stored setting.
void TfrmStatWizard::updateButtons()
{
    // A master password made of blanks counts as missing.
    const bool masterSet = !IsBlank(m_master->text());
    m_master->setEnabled(m_change->isChecked());
    m_usePass->setEnabled(m_share->isChecked());
    m_guest->setEnabled(m_usePass->isChecked());
    bool next = masterSet;
    // Checking "Use password" makes a guest password necessary on top of the master password.
    if (m_usePass->isChecked())
        next = masterSet && !m_guest->text().isEmpty();
    // On the other pages "Next" stays as changing() and the notebook left it. Guests cannot enter
    // a master password and so are not held back by one.
    if (m_book->PageIndex() == pgPass)
        m_next->setEnabled(next || m_setup.Guest);
    // Next waits for the passwords: say which.
    QString hint;
    if (m_book->PageIndex() == pgPass && !m_setup.Guest && !next)
        hint = !masterSet ? (m_change->isChecked() || !m_active
                                 ? QStringLiteral("Type a master password to go on.")
                                 : QStringLiteral("Press \"Change\" and type a master password to go on."))
                          : QStringLiteral("Type a guest password, or clear \"Use password\", to go on.");
    if (m_passHint) {
        m_passHint->setText(hint);
        m_passHint->setVisible(!hint.isEmpty());
    }
    // Reads the state of "Next", so it must follow the lines that set it. On the password page
    // this keeps "Apply" off while a needed password is missing.
    m_apply->setEnabled(m_active && m_next->isEnabled() && m_book->PageIndex() != pgFinish);
    // Starts at 1, as the password page must stay reachable while the site is not active.
    for (int i = 1; i < m_tabs.size(); ++i)
        m_tabs[i]->setEnabled(m_active);
}

// Called before the page turns; false keeps the wizard where it is. Entering the pages list of an
// inactive site is the moment of activation, so this call may talk to the data centre.
bool TfrmStatWizard::changing(int NewIndex)
{
    // With the six pages added, count() - 2 is 4. "Next" is thus on for the indexes 0 to 3 and off
    // for 4 and 5.
    m_next->setEnabled(NewIndex < m_book->count() - 2);
    if (NewIndex == pgPages && !m_active) {
        if (!IsBlank(m_master->text()))
            activate();
        else
            ShowError(QStringLiteral("The password field mustn't be blank."));
        // Tested again because activate() may have failed, or may not have run at all with a blank
        // password.
        if (!m_active) {
            if (m_book->PageIndex() != pgPass)
                m_book->setActivePage(QLatin1String(kPages[pgPass].name));
            // Restores the tab marks and buttons of the password page, since "Next" was already
            // set above for the page that is now refused.
            changed(pgPass);
            return false;
        }
    }
    return true;
}

void TfrmStatWizard::changed(int NewIndex)
{
    for (int i = 0; i < m_tabs.size(); ++i)
        m_tabs[i]->setChecked(i == NewIndex);
    m_prev->setEnabled(NewIndex > 0);
    switch (NewIndex) {
    case pgPages:
        // With a data module its rows are the source, so changes made elsewhere show up. Without
        // one, the rows of the last scan in memory are used.
        m_rows = m_datas ? SiteLocalRows(*m_datas, m_setup.SiteID) : m_rows;
        fillPagesGrid();
        m_pagesGrid->clearSelection();
        break;
    case pgNames:
        // pages enabled on the previous page registered themselves meanwhile
        LoadPageNames();
        fillNamesGrid();
        break;
    case pgFilters:
        fillIpGrids();
        break;
    case pgFinish: {
        m_apply->setEnabled(false);
        m_next->setEnabled(false);
        // ChangeFlags selects the text that tells what was changed. It is cleared once shown, so
        // the next finish page reports only what happens after this one.
        const QString name = FinishResourceName(ChangeFlags);
        const QStringList vars = TemplateVariables(m_setup.HomeFolder, m_setup.SiteURL);
        m_finish->setHtml(LoadRtfResource(name, name == QLatin1String("FINISH_NOTHING") ? QStringList() : vars)
                              .value_or(QString())
                          + QStringLiteral("<p>")
                          + QString(kFinishTail).toHtmlEscaped().replace(QStringLiteral("\r\n"), QStringLiteral("<br>"))
                          + QStringLiteral("</p>"));
        ChangeFlags = 0;
        // Leaves without updateButtons(), with "Apply" and "Next" off as set above.
        return;
    }
    default:
        break;
    }
    updateButtons();
}

void TfrmStatWizard::Next()
{
    m_book->ButtonNextClick();
}

void TfrmStatWizard::Previous()
{
    m_book->ButtonBackClick();
}

// ---- settings and pages to the data centre ----------------------------------------------------

TStatSettingsInput TfrmStatWizard::settingsInput() const
{
    // Takes a snapshot of the controls together with the site record last read. activate(),
    // Apply() and acCloseExecute() all pass it to BuildSettingsChanges(), so they judge by the
    // same input; no result there means there is nothing to send.
    TStatSettingsInput in;
    in.Guest = m_setup.Guest;
    in.SiteID = m_setup.SiteID;
    in.Site = m_site;
    in.Share = m_share->isChecked();
    in.UsePassword = m_usePass->isChecked();
    in.GuestPassword = m_guest->text();
    in.TimeZoneBias = m_setup.TimeZoneBias;
    in.TimeZoneName = m_setup.TimeZoneName;
    in.ChangePressed = m_change->isChecked();
    in.MasterEdit = m_master->text();
    in.CurrentMaster = m_setup.CurrentMaster;
    in.MainPageName = GetMainPageName();
    // Built from the lists and not the grids, so Singles and Ranges must be up to date;
    // readIpGrids() sees to that after each edit.
    in.IpFilter = BuildIpFilter(Singles, Ranges);
    in.CipherKey = m_setup.CipherKey;
    return in;
}

// Without PageRows, which AttachDatas() sets, there are no page changes to report.
std::optional<QString> TfrmStatWizard::pageChanges() const
{
    return PageRows ? BuildPagesChanges(m_setup.SiteID, PageRows()) : std::nullopt;
}

QString TfrmStatWizard::siteCoreKey() const
{
    return SiteCoreKey(m_setup.RegProjects, m_setup.SiteID);
}

// Keeps a mark in the site's registry key while changes were left unsent. acCloseExecute() sets it
// when the user answers No, and activate() and Apply() remove it.
void TfrmStatWizard::setUnsaved(bool Unsaved)
{
    if (m_setup.RegProjects.isEmpty())
        return;
    const auto key = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, siteCoreKey(), Unsaved);
    if (!key.isValid())
        return;
    if (Unsaved)
        key.writeString(QStringLiteral("UnsavedDatas"), QStringLiteral("yes"));
    else
        key.deleteValue(QStringLiteral("UnsavedDatas"));
}

// Sends the settings of a site that is not active yet and then reads the site record again. That
// record alone decides whether the site is now active; the absence of an error is not taken as
// proof.
void TfrmStatWizard::activate()
{
    if (const auto options = BuildSettingsChanges(settingsInput())) {
        try {
            m_communicate(QStringLiteral("active_stat /POST"), *options);
        } catch (const std::exception &e) {
            ShowError(QString::fromUtf8(e.what()));
        }
        // Read again even after an error, so m_site reflects what is stored and not what was
        // attempted.
        m_site = m_readSite();
    }
    setUnsaved(false);
    m_active = m_site && m_site->StatActive != 0;
    if (m_active) {
        // Both copies are updated before "Change" is released, because its handler writes
        // m_keptMaster into the field. In the other order the user's new password would be
        // replaced by the old one.
        m_setup.CurrentMaster = m_master->text();
        m_keptMaster = m_master->text();
        m_change->setChecked(false);
    }
    m_change->setEnabled(m_active && !m_setup.Guest);
    updateButtons();
}

void TfrmStatWizard::writeStagedPages()
{
    // Looks at m_engine directly, as calling engine() would create one just to find nothing
    // staged.
    if (!m_engine || m_engine->StagedPages().isEmpty())
        return;
    // The backup option is taken at the moment of writing, so changing the box after staging still
    // has effect.
    engine().Backup = m_chBackup->isChecked();
    OpenWaitSplash(kPleaseWait, this);
    const auto failed = engine().WriteStaged();
    CloseWaitSplash();
    // Matches failures to rows by path and shows the reason as the row's status, which the grid
    // prints in red in place of the state. The file date is taken again for every row, since
    // writing changes it.
    for (TLocalPage &row : m_rows) {
        const QString path = engine().PagePath(row);
        for (const auto &[page, why] : failed)
            if (page == path)
                row.Status = why;
        row.TimeStamp = FileAge(path);
        if (m_datas)
            StoreLocalRow(*m_datas, row);
    }
    fillPagesGrid();
    if (!failed.isEmpty())
        ShowError(QStringLiteral("%1 of the changed pages could not be written; the Pages list says why.").arg(failed.size()));
}

void TfrmStatWizard::discardStagedPages()
{
    if (!m_engine)
        return;
    // The list is copied first, because it is needed below to find the rows and the next call
    // discards the staged pages.
    const QStringList staged = m_engine->StagedPages();
    m_engine->DiscardStaged();
    // The rows show the pages as they are on disk again.
    for (TLocalPage &row : m_rows) {
        // Only rows whose page was staged are analysed again; the others still describe the file
        // on disk.
        if (!staged.contains(engine().PagePath(row)))
            continue;
        row.TimeStamp = 0;
        engine().AnalysePage(row);
        if (m_datas)
            StoreLocalRow(*m_datas, row);
    }
}

// Writes the staged pages, sends settings and page changes, then shows the finish page. An error
// from the data centre is shown, but the steps after it still run, so the finish page appears in
// either case.
void TfrmStatWizard::Apply()
{
    m_apply->setEnabled(false);
    const bool wasActive = m_active;
    bool sent = false;
    // The pages enabled or disabled are written now, and only now.
    writeStagedPages();
    // Both requests share one try block, so when sending the settings fails the page changes are
    // not sent either.
    try {
        if (const auto options = BuildSettingsChanges(settingsInput())) {
            m_communicate(QStringLiteral("active_stat /POST"), *options);
            m_change->setChecked(false);
            sent = true;
        }
        // Page changes belong to a site that was active when Apply started.
        if (wasActive) {
            if (const auto options = pageChanges()) {
                // The two stamps go along with the changes. Without a SiteStamp function both are
                // sent as empty values.
                const QString stamps = QStringLiteral("&stamp_pages=")
                                       + (SiteStamp ? SiteStamp(QStringLiteral("StampPages")) : QString())
                                       + QStringLiteral("&stamp_pgroups=")
                                       + (SiteStamp ? SiteStamp(QStringLiteral("StampPGroups")) : QString());
                m_communicate(QStringLiteral("save_pages /POST"), *options + stamps);
                sent = true;
            }
        }
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()));
    }
    setUnsaved(false);
    // Fetches the record as it stands after sending, which becomes the base for the next
    // comparison of settings.
    m_site = m_readSite();
    // With nothing sent now, the finish page still tells what the data centre
    // took since the last finish page (the activation's passwords and
    // settings); only pages marked here and never sent are forgotten.
    if (!sent)
        ChangeFlags &= scSavePages | scSavePGroups | scActiveStat;
    // The finish page is shown anew even when it is the current page.
    if (m_book->PageIndex() == pgFinish)
        changed(pgFinish);
    else
        m_book->setActivePage(QLatin1String(kPages[pgFinish].name));
}

// Asks about changes not applied and closes the window, answering true once it is closed. False
// means it stays open, either because the user cancelled or because Apply() has just turned to the
// finish page.
bool TfrmStatWizard::acCloseExecute()
{
    if (m_closing)
        return true;
    const bool settings = BuildSettingsChanges(settingsInput()).has_value();
    // Page changes are looked up only when the settings have none, since one of the two is enough
    // for the question.
    const bool pages = !settings && pageChanges().has_value();
    const qsizetype staged = m_engine ? m_engine->StagedPages().size() : 0;
    // For a site that is not active there is no question; the window closes and staged pages are
    // dropped.
    if ((settings || pages || staged > 0) && m_active) {
        QString question = QStringLiteral("You have made changes to Vistrel settings.If you don't apply these "
                                          "changes, they won't be reflected in Vistrel reports \r\n\r\nDo you want "
                                          "to apply changes now ?");
        if (staged > 0)
            question += QStringLiteral("\r\n\r\nThe pages you enabled or disabled (%1) are written only when you "
                                       "apply; without it they stay as they are.")
                            .arg(staged);
        const int answer = ask(question, TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel);
        if (answer == mrYes) {
            Apply();
            return false;
        }
        // Anything other than Yes or No, such as Cancel or closing the message, leaves the wizard
        // open with everything as it was.
        if (answer != mrNo)
            return false;
        setUnsaved(true);
    }
    // After the answer No the staged pages must go, and their rows in the data module are set back
    // to what the files contain.
    discardStagedPages();
    saveSiteSettings();
    // Set before the base class closes the window, so a close event or a second call goes straight
    // through without asking again.
    m_closing = true;
    // Calls the base class by name, as this class's own reject() leads back here.
    QDialog::reject();
    return true;
}

// Escape and other dialog rejections arrive here, and so they get the same question as the "Close"
// button.
void TfrmStatWizard::reject()
{
    acCloseExecute();
}

void TfrmStatWizard::closeEvent(QCloseEvent *event)
{
    // Closing by the window frame asks as well. When the user keeps the window open, the event has
    // to be ignored or Qt would close it anyway.
    if (m_closing || acCloseExecute())
        event->accept();
    else
        event->ignore();
}

// Stores to two places: the backup option under the host window's key, and the mask, home page and
// column widths under the site's own key. Either part is skipped when its key is empty. Runs on
// closing and after each scan that was confirmed.
void TfrmStatWizard::saveSiteSettings()
{
    if (!m_setup.UiKey.isEmpty()) {
        if (const auto ui = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, m_setup.UiKey, true); ui.isValid())
            ui.writeString(QStringLiteral("frmStatWizard.chBackup.Checked"),
                           m_chBackup->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    }
    if (m_setup.RegProjects.isEmpty())
        return;
    const auto ui = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, siteCoreKey() + QStringLiteral("\\UI"), true);
    if (!ui.isValid())
        return;
    ui.writeString(QStringLiteral("PagesFilter"), m_pagesFilter);
    ui.writeString(QStringLiteral("edHomePage.FileName"), m_homePage);
    ui.writeString(QStringLiteral("PagesGrid.Columns"), columnLayout(m_pagesGrid));
    ui.writeString(QStringLiteral("NamesGrid.Columns"), columnLayout(m_namesGrid));
}

int TfrmStatWizard::ask(const QString &Text, TMsgDlgType Type, int Buttons)
{
    return Ask(Text, Type, Buttons);
}

// ---- the template -----------------------------------------------------------------------------

void TfrmStatWizard::fetch(const QString &Command)
{
    // Without a Fetch function nothing happens, and an error is shown but not passed on. Callers
    // find out by looking at what they wanted fetched.
    if (!Fetch)
        return;
    try {
        Fetch(Command);
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()));
    }
}

// Makes sure that the engine has the tracking script, and answers false when there is none.
// Everything that changes or analyses pages depends on it. Once loaded it is kept, and
// renewEngine() carries it to a new engine.
bool TfrmStatWizard::LoadTemplate()
{
    TTrackingEngine &e = engine();
    if (!e.Template.isEmpty())
        return true;
    if (m_setup.CorePath.isEmpty())
        return false;
    // Does more than return the checksum: it also refreshes the engine's patterns and the three
    // download fields from the same registry key. Being a function, it can read the values afresh
    // after a fetch has renewed them.
    auto storedCrc = [this, &e] {
        if (m_setup.RegUser.isEmpty())
            return QString();
        const auto user = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, m_setup.RegUser);
        auto value = [&](const char *name) { return XorDecode(user.readString(QLatin1String(name)), ScriptCipherKey); };
        e.Patterns = {value("JS_Name"), value("JS_PageID"), value("JS_SiteID"), value("JS_Version")};
        const char *prefixes[] = {"JS_DN_http", "JS_DN_ftp", "JS_DN_https"};
        // The stored text has a placeholder for the site. With the site id 42, "s=$SITE_ID$"
        // becomes "s=42", in whatever letter case the placeholder is written.
        for (int i = 0; i < 3; ++i)
            m_downloadCode[i]->setText(value(prefixes[i]).replace(QStringLiteral("$SITE_ID$"), m_setup.SiteID, Qt::CaseInsensitive));
        return user.readString(QStringLiteral("JS_CRC32"));
    };
    e.Template = LoadCheckedFile(m_setup.CorePath + QStringLiteral("/embedded.js"), storedCrc,
                                 [this] { fetch(QStringLiteral("get_script")); }, 2);
    // Reached when neither the local file nor the fetch gave a script. The user is told if a Talk
    // function is set, and the caller gets false in any case.
    if (e.Template.isEmpty() && Talk)
        Talk(QStringLiteral("Zembra cannot get your Vistrel tracking code from our Data Center. Please contact our Support"));
    return !e.Template.isEmpty();
}

// ---- the pages --------------------------------------------------------------------------------

TPageIDStorage &TfrmStatWizard::PageIds()
{
    // With a data module attached its storage is the one in use. Otherwise the wizard makes its
    // own on first need and keeps it.
    if (m_datasPages)
        return m_datasPages->Storage();
    if (!m_ownIds)
        m_ownIds = std::make_unique<TPageIDStorage>(m_setup.RegProjects, m_setup.SiteID);
    return *m_ownIds;
}

ITrackingPages &TfrmStatWizard::trackingPages()
{
    if (m_datasPages)
        return *m_datasPages;
    // Given a function that asks PageIds() each time, so this object never holds on to a
    // particular reserve.
    if (!m_noPages)
        m_noPages = std::make_unique<TNoPageRows>([this]() -> TPageIDStorage & { return PageIds(); });
    return *m_noPages;
}

TTrackingEngine &TfrmStatWizard::engine()
{
    // Made on first use with the home folder and page source of that moment. It does not follow
    // later changes of either, which is why AttachDatas() and SetHomePage() call renewEngine().
    if (!m_engine)
        m_engine = std::make_unique<TTrackingEngine>(trackingPages(), m_setup.SiteID, m_setup.HomeFolder);
    return *m_engine;
}

// The wizard keeps a pointer to Datas and uses it in most handlers, so the object must outlive
// their use.
void TfrmStatWizard::AttachDatas(TDatas &Datas)
{
    m_datas = &Datas;
    // Has to exist before the engine is renewed, because the new engine gets its page source from
    // trackingPages().
    m_datasPages = std::make_unique<TDatasTrackingPages>(Datas, m_setup.RegProjects, m_setup.SiteID);
    renewEngine();
    // From here on pageChanges() has rows to compare, and Apply() can send them.
    PageRows = [this] { return SitePageRows(*m_datas, m_setup.SiteID); };
    m_rows = SiteLocalRows(Datas, m_setup.SiteID);
    LoadPageNames();
}

void TfrmStatWizard::SetHomePage(const QString &Path)
{
    m_homePage = QDir::cleanPath(Path);
    // The folder follows from the file: "/srv/www/index.html" gives "/srv/www". All local pages
    // are addressed from it, so the engine must be made again afterwards.
    m_setup.HomeFolder = QFileInfo(m_homePage).absolutePath();
    m_edHomePage->setText(m_homePage);
    renewEngine();
}

void TfrmStatWizard::renewEngine()
{
    // The engine is made again for the new pages or home folder; the
    // template fetched and the patterns set stay.
    QByteArray keep;
    TTrackingPatterns patterns;
    if (m_engine) {
        keep = m_engine->Template;
        patterns = m_engine->Patterns;
        m_engine.reset();
    }
    // engine() builds the new object here, since m_engine is empty by now in either case.
    engine().Template = keep;
    engine().Patterns = patterns;
}

// Switches to another home page. The stored folder selection belonged to the old one and is
// emptied, which also makes the selector check the new home folder by itself.
void TfrmStatWizard::WMRescanPages(const QString &FileName)
{
    SetHomePage(FileName);
    if (m_datas)
        WriteSelection(*m_datas, m_setup.SiteID, {});
    saveSiteSettings();
    acScanExecute();
}

// Lets the user choose folders, builds the page list from them, analyses each page and reserves
// page ids. Cancelling the selector leaves the rows, the mask and the stored selection as they
// were.
void TfrmStatWizard::acScanExecute()
{
    if (m_homePage.isEmpty())
        return;
    const QString userKey = m_setup.RegUser;
    if (!m_setup.CorePath.isEmpty()) {
        // The external script is seen to before the selector opens. Its checksum comes as a
        // function, so it can be read again after the fetch.
        CopyExternalScript(
            m_setup.CorePath + QStringLiteral("/external.js"), m_setup.HomeFolder,
            [userKey] {
                return userKey.isEmpty() ? QString()
                                         : zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, userKey)
                                               .readString(QStringLiteral("JS_EXT_CRC32"));
            },
            [this] { fetch(QStringLiteral("get_script_ext")); });
    }
    // Starts the count from zero, so the check at the end concerns only what this scan needs.
    engine().NeedIds = 0;
    TfrmSelector selector(this);
    selector.Rules().Load(m_datas ? ReadSelection(*m_datas, m_setup.SiteID) : QList<TSelectionEntry>());
    // The rules, mask and preset must be set before the selector is shown, because it applies them
    // once, on first showing.
    selector.SetFileMask(m_pagesFilter);
    selector.SetPresetFolder(m_setup.HomeFolder);
    if (!RunSelector(selector))
        return;
    const QList<TSelectionEntry> selection = selector.Rules().Entries();
    // Takes the text of the field and not the mask confirmed with "Set", so a mask just typed
    // counts too.
    m_pagesFilter = selector.FileMaskText();
    if (m_datas)
        WriteSelection(*m_datas, m_setup.SiteID, selection);
    saveSiteSettings();

    OpenWaitSplash(kPleaseWait, this);
    // The destructor closes the splash on every way out, including an exception from the code
    // below.
    struct Close
    {
        ~Close() { CloseWaitSplash(); }
    } close;
    const QStringList names = BuildPageList(m_homePage, selection, SplitPageMasks(m_pagesFilter));
    if (m_datas) {
        // The old rows go first and the new names are added after that. Reading them back makes
        // m_rows match the stored rows.
        DiscardLocalRows(*m_datas, m_setup.SiteID, trackingPages());
        AddLocalRows(*m_datas, m_setup.SiteID, names);
        m_rows = SiteLocalRows(*m_datas, m_setup.SiteID);
    } else {
        m_rows.clear();
        for (const QString &name : names)
            m_rows.append({m_setup.SiteID, name, QString(), psNotAnalysed, 0, QString()});
    }
    // Without a script the pages are still listed, but they keep the state of pages not analysed.
    if (LoadTemplate()) {
        engine().OnAnalysing = [](const QString &Path) {
            // Looked up for each page, as the splash may not be there.
            if (TSplashForm *splash = WaitSplash())
                splash->SetMessage(QStringLiteral("Analysing %1").arg(Path));
        };
        engine().AnalysePages(m_rows);
        // Removed again so that later work with the same engine does not report to the splash.
        engine().OnAnalysing = nullptr;
        if (m_datas) {
            for (const TLocalPage &row : std::as_const(m_rows))
                StoreLocalRow(*m_datas, row);
        }
    }
    fillPagesGrid();
    m_pagesGrid->clearSelection();
    // Ids are asked for only when PageIdsToReserve() gives a positive number for those needed and
    // those in reserve. ReserveIds is then passed the whole NeedIds count, not the difference.
    const int needed = PageIdsToReserve(engine().NeedIds, PageIds().ReservedCount());
    if (needed > 0 && ReserveIds) {
        try {
            ReserveIds(engine().NeedIds);
        } catch (const std::exception &e) {
            ShowError(QString::fromUtf8(e.what()));
        }
    }
    LoadPageNames();
}

QList<int> TfrmStatWizard::selectedRows(QTableWidget *Grid) const
{
    QList<int> rows;
    for (const QModelIndex &i : Grid->selectionModel()->selectedRows())
        rows.append(i.row());
    // The selection model lists rows in the order of selecting, so they are sorted into grid order
    // for the callers.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Runs one engine operation, EnablePage or DisablePage, on each selected row and stores the row's
// new state. The files stay untouched until Apply() writes the staged pages.
void TfrmStatWizard::forEachSelected(void (TTrackingEngine::*Operation)(TLocalPage &))
{
    if (!LoadTemplate())
        return;
    // Copied before the work starts, because the grid is filled anew afterwards.
    const QList<int> rows = selectedRows(m_pagesGrid);
    engine().Backup = m_chBackup->isChecked();
    OpenWaitSplash(kPleaseWait, this);
    int done = 0;
    for (int row : rows) {
        // Grid rows and m_rows share their index; one outside the list is passed over and not
        // counted as done.
        if (row < 0 || row >= m_rows.size())
            continue;
        (engine().*Operation)(m_rows[row]);
        if (m_datas)
            StoreLocalRow(*m_datas, m_rows[row]);
        ++done;
        if (TSplashForm *splash = WaitSplash())
            splash->SetMessage(QStringLiteral("Processed %1 of %2 pages. %3").arg(done).arg(rows.size()).arg(kPleaseWait));
    }
    CloseWaitSplash();
    // Marks that pages were changed in this wizard. Apply() takes the mark away again if nothing
    // was sent.
    ChangeFlags |= scPages;
    fillPagesGrid();
    for (int row : rows)
        m_pagesGrid->selectRow(row);
}

void TfrmStatWizard::acEnableExecute()
{
    forEachSelected(&TTrackingEngine::EnablePage);
}

void TfrmStatWizard::acDisableExecute()
{
    forEachSelected(&TTrackingEngine::DisablePage);
}

void TfrmStatWizard::acSelectAllExecute()
{
    m_pagesGrid->selectAll();
}

void TfrmStatWizard::showViewer(QDialog &Viewer)
{
    RunViewer(Viewer);
}

void TfrmStatWizard::acViewCodeExecute()
{
    if (!LoadTemplate())
        return;
    TfrmScriptView view(this);
    view.MemoScript()->setPlainText(QString::fromLatin1(engine().Template));
    showViewer(view);
}

void TfrmStatWizard::acViewSourceExecute()
{
    const QList<int> rows = selectedRows(m_pagesGrid);
    // The source window needs exactly one selected row, and one that still has its entry in
    // m_rows.
    if (rows.size() != 1 || rows[0] >= m_rows.size())
        return;
    const QString path = engine().PagePath(m_rows[rows[0]]);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        ShowError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, f.errorString()));
        return;
    }
    TfrmScriptView view(this);
    view.setWindowTitle(path);
    // The bytes are decoded with the system's local encoding, whatever character set the page
    // itself declares, so some letters may look different from the browser's view.
    view.MemoScript()->setPlainText(QString::fromLocal8Bit(f.readAll()));
    showViewer(view);
}

void TfrmStatWizard::acPreviewExecute()
{
    // Goes by the current row and not by the selection, matching the menu entry, which is on
    // whenever there is a current row.
    const int row = m_pagesGrid->currentRow();
    if (row < 0 || row >= m_rows.size() || m_rows[row].FileName.isEmpty())
        return;
    TfrmBrowserPreview preview(this);
    preview.ShowPage(engine().PagePath(m_rows[row]));
    showViewer(preview);
}

// Rebuilds the grid from m_rows with row i showing m_rows[i]. The page commands rely on that
// match, so this grid must not be sorted by itself.
void TfrmStatWizard::fillPagesGrid()
{
    m_pagesGrid->setRowCount(int(m_rows.size()));
    QFont bold = m_pagesGrid->font();
    bold.setBold(true);
    for (int i = 0; i < m_rows.size(); ++i) {
        const TLocalPage &row = m_rows[i];
        auto *name = new QTableWidgetItem(row.FileName);
        // A status, such as the reason a page could not be written, replaces the normal state
        // text.
        auto *state = new QTableWidgetItem(row.Status.isEmpty() ? PageStateText(row.Script) : row.Status);
        state->setTextAlignment(Qt::AlignCenter);
        const QColor colour = stateColour(row);
        if (colour.isValid())
            state->setForeground(colour);
        if (row.Script == psNotAnalysed)
            state->setBackground(m_pagesGrid->palette().button());
        if (row.Script == psEnabled && row.Status.isEmpty())
            state->setFont(bold);
        m_pagesGrid->setItem(i, 0, name);
        m_pagesGrid->setItem(i, 1, state);
    }
    updatePageActions();
}

void TfrmStatWizard::updatePageActions()
{
    const QList<int> rows = selectedRows(m_pagesGrid);
    // The value -1 stands for anything but one usable row, so it matches none of the states below.
    const int one = rows.size() == 1 && rows[0] < m_rows.size() ? m_rows[rows[0]].Script : -1;
    // Several selected rows allow both commands, whatever their states. A single enabled page
    // allows only disabling, one without a block only enabling, and one with another site's or an
    // old block allows both. A page without a body tag allows neither.
    const bool enable = rows.size() > 1 || one == psNoBlock || one == psOtherSite || one == psOldBlock;
    const bool disable = rows.size() > 1 || one == psEnabled || one == psOtherSite || one == psOldBlock;
    m_enable->setEnabled(enable);
    m_disable->setEnabled(disable);
    m_selectAll->setEnabled(!m_rows.isEmpty());
    m_rescan->setEnabled(!m_homePage.isEmpty());
    for (QAction *a : m_pagesMenu->actions()) {
        if (a->objectName() == QLatin1String("acEnable"))
            a->setEnabled(enable);
        else if (a->objectName() == QLatin1String("acDisable"))
            a->setEnabled(disable);
        else if (a->objectName() == QLatin1String("acViewSource"))
            a->setEnabled(rows.size() == 1);
        else if (a->objectName() == QLatin1String("acPreview"))
            a->setEnabled(m_pagesGrid->currentRow() >= 0);
    }
}

// ---- names and groups -------------------------------------------------------------------------

void TfrmStatWizard::LoadPageNames()
{
    if (!m_datas)
        return;
    // Replaces the list as a whole, so row indexes taken before this call no longer hold.
    m_names = ReadPageNames(*m_datas, m_setup.SiteID);
    m_groups = SitePageGroups(*m_datas, m_setup.SiteID);
    // The group columns show lookups; they sort by the groups' names.
    for (int i = 1; i <= 3; ++i)
        AddSortField(QStringLiteral("GLook%1").arg(i), QStringLiteral("GName%1").arg(i));
    // The list comes in the module's order, and the order the user last chose is applied again.
    sortNames();
    // Only the visible page is refilled here; otherwise changed() does it on entering.
    if (m_book && m_book->PageIndex() == pgNames)
        fillNamesGrid();
}

void TfrmStatWizard::SortNames(int Column, Qt::SortOrder Order)
{
    // Remembered so that LoadPageNames() can sort the same way after each reload.
    m_namesSort = {Column, Order};
    m_namesGrid->horizontalHeader()->setSortIndicator(Column, Order);
    sortNames();
    fillNamesGrid();
}

void TfrmStatWizard::sortNames()
{
    static const char *const fields[] = {"FileName", "Alias", "GLook1", "GLook2", "GLook3"};
    const auto [column, order] = m_namesSort;
    if (column < 0 || column >= int(std::size(fields)))
        return;
    // A lookup column sorts by the data field the sort map names for it, and
    // is left out of the order without one.
    QString field = QLatin1String(fields[column]);
    // For "GLook2" the map is searched for a line starting with "GLook2=". A line "GLook2=GName2"
    // gives the field "GName2", and if several lines match, the last one counts.
    if (field.startsWith(QLatin1String("GLook"))) {
        const QString prefix = field + QLatin1Char('=');
        field.clear();
        for (const QString &line : SortFieldMap())
            if (line.startsWith(prefix))
                field = line.mid(prefix.size());
        // Without a mapping the list keeps its present order.
        if (field.isEmpty())
            return;
    }
    auto key = [&field](const TPageName &n) -> QString {
        if (field == QLatin1String("FileName"))
            return n.FileName;
        if (field == QLatin1String("Alias"))
            return n.Alias;
        // The field names count from 1 and the array from 0, so "GName3" reads GName[2].
        for (int i = 0; i < 3; ++i)
            if (field == QStringLiteral("GName%1").arg(i + 1))
                return n.GName[i];
        return {};
    };
    std::stable_sort(m_names.begin(), m_names.end(), [&](const TPageName &a, const TPageName &b) {
        // Letter case is ignored. Descending order tests for greater and not for "not less",
        // because the sort needs equal names to compare as false both ways; they then keep their
        // earlier order.
        const int c = key(a).compare(key(b), Qt::CaseInsensitive);
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
}

QString TfrmStatWizard::GetMainPageName() const
{
    if (m_homePage.isEmpty())
        return {};
    // Names in the list start with a slash relative to the home folder, so "/srv/www/index.html"
    // is looked up as "/index.html". The match is case-sensitive, and no match gives an empty
    // name.
    const QString file = QStringLiteral("/") + QFileInfo(m_homePage).fileName();
    for (const TPageName &n : m_names) {
        if (n.FileName == file)
            return n.Alias;
    }
    return {};
}

void TfrmStatWizard::fillNamesGrid()
{
    // Keeps the item and combo handlers quiet. Without it, filling the grid would store every
    // value again as if the user had entered it.
    m_filling = true;
    m_namesGrid->setRowCount(int(m_names.size()));
    for (int i = 0; i < m_names.size(); ++i) {
        const TPageName &n = m_names[i];
        // A page without a local file shows a grey remark in place of its name; Tag decides which
        // of the two.
        auto *page = new QTableWidgetItem(n.FileName.isEmpty() ? (n.Tag != 0 ? QStringLiteral("Added by another user")
                                                                            : QStringLiteral("Missing from the local copy"))
                                                              : n.FileName);
        // The file name identifies the page and cannot be edited, although the grid opens editors
        // on any trigger.
        page->setFlags(page->flags() & ~Qt::ItemIsEditable);
        if (n.FileName.isEmpty())
            page->setForeground(Qt::gray);
        m_namesGrid->setItem(i, 0, page);
        m_namesGrid->setItem(i, 1, new QTableWidgetItem(n.Alias));
        for (int g = 0; g < 3; ++g) {
            auto *combo = new QComboBox(m_namesGrid);
            combo->setObjectName(QStringLiteral("GLook%1").arg(g + 1));
            combo->setMaxVisibleItems(15);
            combo->addItem(kNoGroup, QString());
            combo->setItemData(0, QColor(Qt::blue), Qt::ForegroundRole);
            // Entry 0 is the one for no group and carries empty data. It stays selected when the
            // page's group is empty or no longer in the list.
            int current = 0;
            for (const auto &[id, name] : m_groups) {
                combo->addItem(name, id);
                // The entry was just added, so its index is count() - 1; the first real group
                // therefore has index 1.
                if (id == n.GID[g] && !id.isEmpty())
                    current = combo->count() - 1;
            }
            combo->setCurrentIndex(current);
            // The handler remembers the page id and not the row, since sorting can move the page,
            // and looks the row up when a choice is made.
            const QString pageId = n.PageID;
            connect(combo, &QComboBox::currentIndexChanged, this, [this, combo, pageId, g] {
                if (m_filling)
                    return;
                for (int r = 0; r < m_names.size(); ++r) {
                    if (m_names[r].PageID == pageId)
                        SetPageGroup(r, g, combo->currentData().toString());
                }
            });
            // The grid takes over the combo box and deletes the one that was in the cell before.
            // Groups 0 to 2 go to columns 2 to 4.
            m_namesGrid->setCellWidget(i, 2 + g, combo);
        }
    }
    m_namesGrid->setEditTriggers(m_names.isEmpty() ? QAbstractItemView::NoEditTriggers : QAbstractItemView::AllEditTriggers);
    m_filling = false;
}

void TfrmStatWizard::SetPageName(int Row, const QString &Alias)
{
    // Also covers use without a data module, when names cannot be stored.
    if (!m_datas || Row < 0 || Row >= m_names.size())
        return;
    // The list is not sorted again here, so the row stays in place while the user works down the
    // column.
    m_names[Row].Alias = Alias.trimmed();
    SetPageAlias(*m_datas, m_setup.SiteID, m_names[Row].PageID, Alias);
}

void TfrmStatWizard::SetPageGroup(int Row, int Index, const QString &GroupID)
{
    if (!m_datas || Row < 0 || Row >= m_names.size() || Index < 0 || Index > 2)
        return;
    // Only the id changes here. The group's name in GName, which sorting uses, is renewed by the
    // next LoadPageNames().
    m_names[Row].GID[Index] = GroupID;
    // The qualified name is needed, because the member function of the same name hides the free
    // function.
    zb::host::SetPageGroup(*m_datas, m_setup.SiteID, m_names[Row].PageID, Index, GroupID);
}

void TfrmStatWizard::acGroupsExecute()
{
    if (!m_datas)
        return;
    TfrmGroups groups(this);
    groups.Load(m_setup.SiteID, SitePageGroups(*m_datas, m_setup.SiteID));
    groups.Stamp = [this](const QString &name) { return SiteStamp ? SiteStamp(name) : QString(); };
    // Sending happens from within the group dialog. An error is shown here and does not travel
    // back into the dialog.
    groups.Send = [this](const QString &options) {
        try {
            m_communicate(QStringLiteral("save_pgroups /POST"), options);
        } catch (const std::exception &e) {
            ShowError(QString::fromUtf8(e.what()));
        }
    };
    // The result is not looked at, since the dialog may have sent changes before it was closed;
    // names and groups are read again in any case.
    RunGroups(groups);
    LoadPageNames();
    fillNamesGrid();
}

void TfrmStatWizard::acStopTrackingExecute()
{
    const int row = m_namesGrid->currentRow();
    // Repeats the test made for the button, so only a saved page without a local file can be
    // removed.
    if (!m_datas || row < 0 || row >= m_names.size() || m_names[row].Saved == 0 || !m_names[row].FileName.isEmpty())
        return;
    // Only a plain Yes goes on; No, Cancel and closing the message all leave the page alone.
    if (ask(QStringLiteral("Do you want to delete this page ?"), TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel)
        != mrYes)
        return;
    // The page is first marked as removed in the data module and then loses its local row. The
    // mark is part of the page data that Apply() compares and sends.
    m_datas->RegisterPage(m_setup.SiteID, m_names[row].PageID, rmRemoved, QString());
    DeleteFilelessLocalRow(*m_datas, m_setup.SiteID, m_names[row].PageID);
    LoadPageNames();
    fillNamesGrid();
}

// ---- exclusions -------------------------------------------------------------------------------

void TfrmStatWizard::fillIpGrids()
{
    // Without the flag the first setItem() would call readIpGrids(), which would replace the lists
    // with the half-filled grids while they are being copied.
    m_filling = true;
    m_ipGrid->setRowCount(int(Singles.size()));
    for (int i = 0; i < Singles.size(); ++i)
        m_ipGrid->setItem(i, 0, new QTableWidgetItem(Singles[i]));
    m_rangesGrid->setRowCount(int(Ranges.size()));
    for (int i = 0; i < Ranges.size(); ++i) {
        m_rangesGrid->setItem(i, 0, new QTableWidgetItem(Ranges[i].FirstIP));
        m_rangesGrid->setItem(i, 1, new QTableWidgetItem(Ranges[i].LastIP));
    }
    m_filling = false;
}

void TfrmStatWizard::readIpGrids()
{
    // Rows are taken as they are, blank ones as empty strings, so each list keeps one entry per
    // grid row.
    Singles.clear();
    for (int i = 0; i < m_ipGrid->rowCount(); ++i)
        Singles.append(cellText(m_ipGrid, i, 0));
    Ranges.clear();
    for (int i = 0; i < m_rangesGrid->rowCount(); ++i)
        Ranges.append({cellText(m_rangesGrid, i, 0), cellText(m_rangesGrid, i, 1)});
}

namespace {

// Focuses the grid and edits its last row's first cell, appending an empty
// row first unless the last one is still empty. Answers whether it appended.
bool editNewAddressRow(QTableWidget *Grid)
{
    Grid->setFocus();
    Grid->clearSelection();
    const int last = Grid->rowCount() - 1;
    // An empty grid needs a new row at once. Otherwise one non-blank cell is enough to count the
    // last row as used, so a range with only its first address filled in still leads to a new row.
    bool filled = last < 0;
    for (int c = 0; c < Grid->columnCount() && !filled; ++c)
        filled = !cellText(Grid, last, c).isEmpty();
    if (filled) {
        Grid->insertRow(last + 1);
        // Every cell gets an item, as editItem() below needs one to work on.
        for (int c = 0; c < Grid->columnCount(); ++c)
            Grid->setItem(last + 1, c, new QTableWidgetItem);
    }
    Grid->setCurrentCell(Grid->rowCount() - 1, 0);
    Grid->editItem(Grid->item(Grid->rowCount() - 1, 0));
    return filled;
}

} // namespace

void TfrmStatWizard::acAddIPExecute()
{
    // The new items would each trigger a read of the grids. With the flag set that is put off and
    // done once afterwards, if a row was added.
    m_filling = true;
    const bool appended = editNewAddressRow(m_ipGrid);
    m_filling = false;
    if (appended)
        readIpGrids();
}

void TfrmStatWizard::acAddRangeExecute()
{
    m_filling = true;
    const bool appended = editNewAddressRow(m_rangesGrid);
    m_filling = false;
    if (appended)
        readIpGrids();
}

namespace {

bool deleteSelected(QTableWidget *Grid, const std::function<int(const QString &, TMsgDlgType, int)> &Ask)
{
    QList<int> rows;
    for (const QModelIndex &i : Grid->selectionModel()->selectedRows())
        rows.append(i.row());
    if (rows.isEmpty() || Grid->rowCount() == 0)
        return false;
    // Every answer other than Cancel deletes the rows.
    if (Ask(QStringLiteral("Do you want to delete this address(es) ?"), TMsgDlgType::mtConfirmation, mbOK | mbCancel)
        == mrCancel)
        return false;
    // Removed from the bottom up, so the remaining indexes stay right. With rows 1 and 3 selected,
    // removing 1 first would move row 3 up to 2, and the wrong row would go next.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : rows)
        Grid->removeRow(row);
    if (Grid->rowCount() > 0)
        Grid->setCurrentCell(0, 0);
    // Setting the current cell also selects it, so the selection is cleared after that; a second
    // press of "Delete" then finds nothing to delete.
    Grid->clearSelection();
    return true;
}

} // namespace

void TfrmStatWizard::acDeleteIPExecute()
{
    // Removing rows does not emit itemChanged, so the lists have to be read back here.
    if (deleteSelected(m_ipGrid, Ask))
        readIpGrids();
}

void TfrmStatWizard::acDeleteRangeExecute()
{
    if (deleteSelected(m_rangesGrid, Ask))
        readIpGrids();
}

void TfrmStatWizard::offerExclusions(const QString &Text, const QStringList &Items,
                                     const std::function<void(const QString &)> &Add)
{
    if (Items.isEmpty())
        return;
    // The addresses found are put into the question one per line. Help and No both end without
    // adding anything.
    if (ask(Text.arg(Items.join(QStringLiteral("\r\n"))), TMsgDlgType::mtConfirmation, mbYes | mbNo | mbHelp) != mrYes)
        return;
    // Reads what the grids hold now before adding, because fillIpGrids() below rewrites both grids
    // from the lists.
    readIpGrids();
    for (const QString &item : Items)
        Add(item);
    fillIpGrids();
}

void TfrmStatWizard::acDetectLocalIPExecute()
{
    offerExclusions(QStringLiteral("Your computer has the following IP address(es):\r\n\r\n%1\r\n\r\nDo you want to add "
                                   "the IP(s) to the IP address exclusions list ?"),
                    DetectLocalAddresses(), [this](const QString &a) {
                        // An address already in the list is not added twice.
                        if (!Singles.contains(a))
                            Singles.append(a);
                    });
}

void TfrmStatWizard::acDetectSubnetExecute()
{
    QString error;
    const QStringList ranges = DetectLanRanges(&error);
    // The error is reported, and ranges that were found all the same are still offered below.
    if (!error.isEmpty() && Talk)
        Talk(error);
    offerExclusions(QStringLiteral("Your Local Area Network has this range of IP addresses:\r\n\r\n%1\r\n\r\nDo you "
                                   "want to add it to the IP address exclusions list ?"),
                    ranges, [this](const QString &r) {
                        const qsizetype dash = r.indexOf(QLatin1Char('-'));
                        const TIpRange range{r.left(dash).trimmed(), r.mid(dash + 1).trimmed()};
                        if (!Ranges.contains(range))
                            Ranges.append(range);
                    });
}

void TfrmStatWizard::UpdateCookieButton()
{
    const auto list = ReadExclusionCookie();
    // No value means the cookie cannot be read here, and the button is switched off. An empty list
    // is a different case and leaves the button usable.
    if (!list) {
        m_cookie->setText(QStringLiteral("n/a"));
        m_cookie->setEnabled(false);
        return;
    }
    const bool in = SiteInExclusionList(*list, m_setup.SiteID);
    m_cookie->setEnabled(true);
    // The mark and the caption follow the stored cookie, so a site in the list shows a pressed
    // button offering removal.
    m_cookie->setChecked(in);
    m_cookie->setText(in ? QStringLiteral("Remove cookie") : QStringLiteral("Set cookie"));
}

void TfrmStatWizard::CookieButtonClick()
{
    // Checked again at the click, as the cookie may have become unreadable since the button was
    // last updated.
    if (!ReadExclusionCookie()) {
        m_cookie->setText(QStringLiteral("n/a"));
        m_cookie->setEnabled(false);
        return;
    }
    // The click has already toggled the button, so isChecked() is the state the user wants:
    // pressed adds the site, released removes it. After a successful write the button is set from
    // the cookie itself.
    if (WriteExclusionCookie(m_setup.SiteID, m_cookie->isChecked()))
        UpdateCookieButton();
}

} // namespace zb::host

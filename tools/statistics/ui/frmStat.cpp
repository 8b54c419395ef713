/*
 * Runs the statistics window: builds its controls, chooses a report from the catalogue tables,
 * shows its cached copy and requests a newer one through jobs. The user's choices are gathered in
 * m_request; selecting a report or changing a control clears the view, loads the cache and starts
 * a timer whose handler sends the request if one is due. Job answers return as posted messages to
 * event, where m_serial separates the awaited answer from older ones. Grids, chart, export and
 * print all read m_tables. Flags such as m_selecting, m_replaying and m_restoringView mark changes
 * made by code, which must not act as the user's.
 */
#include "tools/statistics/ui/frmStat.h"
#include "tools/statistics/ui/LegendBar.h"

#include "tools/statistics/ui/StatFrame.h"

#include "tools/statistics/chart/ColourSchemes.h"
#include "tools/statistics/engine/Ossiv_TLB.h"
#include "tools/statistics/engine/StatPlugin.h"
#include "tools/statistics/ui/CalFrame.h"
#include "tools/statistics/ui/ReportGrid.h"
#include "tools/statistics/ui/StatDateEdit.h"
#include "tools/statistics/ui/StatImages.h"
#include "tools/statistics/ui/StatChartView.h"

#include "platform/core/CorePath.h"
#include "platform/core/VersionRecord.h"
#include "platform/messages/Messages.h"
#include "platform/messages/NestedWait.h"
#include "shared/zbcommon/ToolJob.h"
#include "platform/registry/Registry.h"
#include "platform/text/DateTime.h"
#include "platform/text/Format.h"
#include "platform/text/StringList.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ProgressWidgets.h"
#include "platform/ui/ScreenPlacement.h"
#include "shared/Wendrix/ReportFrame.h"
#include "shared/webview/PagePrint.h"
#include "shared/webview/WebPrint.h"
#include "shared/webview/WebProfile.h"
#include "shared/zbcommon/ServerComponents.h"
#include "shared/zbcommon/uHandlesList.h"

#include <dlfcn.h>

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QSaveFile>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThreadPool>
#include <QtCore/QUrl>
#include <QtGui/QAction>
#include <QtGui/QActionGroup>
#include <QtGui/QDesktopServices>
#include <QtGui/QDropEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QShortcut>
#include <QtPdf/QPdfDocument>
#include <QtPdfWidgets/QPdfView>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrinter>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCalendarWidget>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <array>
#include <climits>

using namespace zb::stat;
using zb::platform::MessageEvent;

namespace {

// The report's area in its scroll area: as high as the room, or as high
// as its parts need at that width when the room is lower (a part's least
// height; a row of legend buttons as many rows as that width needs).
class TReportArea : public QWidget
{
public:
    using QWidget::QWidget;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int Width) const override
    {
        // The sum of the margins, each shown item's least height and the spacing between them.
        // With margins of 2, a spacing of 2 and three items needing 20, 100 and 200 pixels the
        // result is 4 + 320 + 4 = 328.
        const QLayout *l = layout();
        if (!l)
            return minimumSizeHint().height();
        const QMargins m = l->contentsMargins();
        const int inner = Width - m.left() - m.right();
        int height = m.top() + m.bottom(), shown = 0;
        for (int i = 0; i < l->count(); ++i) {
            QLayoutItem *item = l->itemAt(i);
            // A hidden widget makes its layout item empty. Skipping it here also keeps it out of
            // the spacing count, so a report without a sub-report or legend row claims no height
            // for them.
            if (item->isEmpty())
                continue;
            height += item->hasHeightForWidth() ? item->heightForWidth(inner) : item->minimumSize().height();
            ++shown;
        }
        // One spacing less than there are items; the lower bound of 0 keeps an area with nothing
        // shown from losing a spacing.
        return height + std::max(0, shown - 1) * l->spacing();
    }
};

// The file version of the module this window lives in (its version
// record), else the running process's.
QString ModuleFileVersion()
{
    Dl_info info{};
    // dladdr finds the loaded file that contains the given address. With a function of this very
    // module the answer is the plug-in's own file, not the host program; the process's record
    // serves only when that file has no version to read.
    if (dladdr(reinterpret_cast<void *>(&ModuleFileVersion), &info) != 0 && info.dli_fname) {
        if (const auto record = zb::platform::readVersionRecord(QString::fromLocal8Bit(info.dli_fname));
            record && !record->fileVersion.isEmpty())
            return record->fileVersion;
    }
    return zb::platform::versionRecord().fileVersion;
}

// The report's laid-out pages on the printer (shared with the other
// windows' report prints).
using zb::webview::PaintPdfPages;

const QString kCatalogueRetrievedText =
    QStringLiteral("You have successfuly retrieved the full list of categories and reports.");
const QString kCatalogueFailedText =
    QStringLiteral("The system has failed to retrieve the list of categories and reports from the server.");


const QString kCaption = QStringLiteral("Vistrel");
constexpr int kCategoryHelpContext = 7180;
const QString kCatalogueText = QStringLiteral(
    "The new Vistrel reports are available. Please, wait while the system is connecting to the server and "
    "automatically add them to the existing reports...");

// A report result crossing from the worker: the job's serial and its text.
struct TResultPayload
{
    // Allocated by ReportResultOf and freed by event once the message arrives. onReportResult
    // compares Serial with m_serial to tell whether the window still waits for this job.
    std::uint64_t Serial = 0;
    QString Text;
};

QAction *makeAction(QObject *Owner, const char *Name, const QString &Text)
{
    // The owner deletes the action. The caption doubles as the tip, so a caller that wants a
    // longer tip sets it afterwards.
    auto *a = new QAction(Text, Owner);
    a->setObjectName(QLatin1String(Name));
    a->setToolTip(Text);
    return a;
}

QToolButton *toolButton(QWidget *Parent, const char *Name, const QString &Text, const QString &Hint = {})
{
    auto *b = new QToolButton(Parent);
    b->setObjectName(QLatin1String(Name));
    b->setText(Text);
    // Without a hint the caption is the tip; a button made with neither has an empty tip until
    // someone sets one.
    b->setToolTip(Hint.isEmpty() ? Text : Hint);
    b->setAutoRaise(true);
    b->setIconSize(QSize(TStatImageList::kSize, TStatImageList::kSize));
    return b;
}

// Shows or hides a control of a tool bar. The bar shows the control of every
// visible action of its own (a control hidden by itself comes back at the
// bar's next layout), so it goes through the control's action.
void showOnBar(QWidget *Control, bool Shown)
{
    if (auto *bar = qobject_cast<QToolBar *>(Control->parentWidget())) {
        for (QAction *a : bar->actions())
            if (bar->widgetForAction(a) == Control) {
                // Hiding the action makes the bar close the gap as well. The search can stop here,
                // since a widget belongs to one action of its bar.
                a->setVisible(Shown);
                return;
            }
    }
    // Reached by a control that is not on a tool bar or has no action there; only then is its own
    // visibility enough.
    Control->setVisible(Shown);
}

// The rows of a catalogue table as field maps, in "id_num" order.
QList<QHash<QString, QString>> rowsOf(zb::dataset::DataSet &Table)
{
    // An inactive table gives an empty list, which callers treat like a table without rows.
    QList<QHash<QString, QString>> rows;
    if (!Table.Active())
        return rows;
    for (Table.First(); !Table.Eof(); Table.Next()) {
        QHash<QString, QString> row;
        // Field names become lower-case keys, so every lookup in these maps has to use lower case,
        // whatever the spelling in the file.
        for (int f = 0; f < Table.FieldCount(); ++f)
            row.insert(Table.Fields(f)->FieldName().toLower(), Table.Fields(f)->AsString());
        rows.append(row);
    }
    // Texts that are no number count as 0 and come first. The stable sort keeps rows of equal
    // numbers in table order, so buttons and list items do not change places between two loads.
    std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) {
        return a.value(QStringLiteral("id_num")).toInt() < b.value(QStringLiteral("id_num")).toInt();
    });
    return rows;
}

QHash<QString, QString> findRow(zb::dataset::DataSet &Table, const QString &Field, const QString &Value)
{
    // Returns the first row whose field has exactly this text, as a map with lower-case field
    // names. An empty map stands for an inactive table, an unknown field or no match alike, and
    // callers test isEmpty. The search moves the table's cursor, so it must not run on a table
    // that the caller is stepping through.
    if (!Table.Active())
        return {};
    zb::dataset::Field *f = Table.FindField(Field);
    if (!f)
        return {};
    for (Table.First(); !Table.Eof(); Table.Next()) {
        // The comparison is by text, so "3" does not find "003"; codes have to keep their leading
        // zeros on the way here.
        if (f->AsString() == Value) {
            QHash<QString, QString> row;
            for (int i = 0; i < Table.FieldCount(); ++i)
                row.insert(Table.Fields(i)->FieldName().toLower(), Table.Fields(i)->AsString());
            return row;
        }
    }
    return {};
}

// The site's password dialog (master or guest).
class TStatPasswordForm : public QDialog
{
public:
    TStatPasswordForm(QWidget *Parent, int Kind) : QDialog(Parent)
    {
        // Kind 1 asks for the master password, any other value for the guest password. The dialog
        // stores nothing itself: AskPassword reads the edit and the check box after the dialog was
        // accepted.
        const bool master = Kind == 1;
        setObjectName(QStringLiteral("StatPasswordForm"));
        setWindowTitle(master ? QStringLiteral("enter Master password") : QStringLiteral("enter Guest password"));
        auto *layout = new QVBoxLayout(this);
        auto *header = new QLabel(master ? QStringLiteral("Master password") : QStringLiteral("Guest password"), this);
        QFont f = header->font();
        f.setBold(true);
        header->setFont(f);
        layout->addWidget(header);
        layout->addWidget(new QLabel(master ? QStringLiteral("enter Master password") : QStringLiteral("enter Guest password"), this));
        PasswordEdit = new QLineEdit(this);
        PasswordEdit->setObjectName(QStringLiteral("PasswordEdit"));
        // The typed text is shown as bullets; text() still returns the real characters to the
        // caller.
        PasswordEdit->setEchoMode(QLineEdit::Password);
        layout->addWidget(PasswordEdit);
        SavePasswordCheckBox = new QCheckBox(QStringLiteral("Remember password"), this);
        SavePasswordCheckBox->setObjectName(QStringLiteral("SavePasswordCheckBox"));
        SavePasswordCheckBox->setChecked(true);
        layout->addWidget(SavePasswordCheckBox);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        QPushButton *help = buttons->addButton(QStringLiteral("&Help"), QDialogButtonBox::HelpRole);
        help->setObjectName(QStringLiteral("HelpButton"));
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(help, &QPushButton::clicked, this, [this] { zb::platform::ShowHelpContext(7900, this); });
        layout->addWidget(buttons);
        setProperty("HelpContext", 7900);
        PasswordEdit->setProperty("HelpContext", 7901);
        SavePasswordCheckBox->setProperty("HelpContext", 7902);
    }
    QLineEdit *PasswordEdit;
    QCheckBox *SavePasswordCheckBox;

protected:
    void keyPressEvent(QKeyEvent *Event) override
    {
        // Esc asks first; only Yes leaves without a password.
        if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
            // No and Cancel both keep the dialog open with what was typed. The question guards the
            // plain Esc key only: the Cancel button rejects at once, and Esc with a modifier goes
            // to the base class.
            if (zb::platform::MessageDlg(QStringLiteral("Do you want to cancel %1 ?").arg(windowTitle()),
                                         zb::platform::TMsgDlgType::mtConfirmation,
                                         zb::platform::mbYes | zb::platform::mbNo | zb::platform::mbCancel,
                                         this) == zb::platform::mrYes)
                reject();
            return;
        }
        QDialog::keyPressEvent(Event);
    }
};

// A value of the host-configuration provider; "" when it cannot answer.
QString providerValue(QString (TTavrinProvider::*Get)())
{
    try {
        // A provider is created for each call, so the value is read anew and a provider that
        // cannot be created ends in the same catch as a failing getter. The member pointer lets
        // one function serve every text getter.
        TTavrinProvider provider;
        return (provider.*Get)();
    } catch (const std::exception &) {
        return {};
    }
}

// The statistics settings' root ("Software\Zembra" without a provider).
QString vistrelRoot()
{
    // An empty answer and a failed provider look alike here and both lead to the fixed root, so
    // the result is not empty and can be joined with sub-keys.
    const QString root = providerValue(&TTavrinProvider::Get_RegVistrelRoot);
    return root.isEmpty() ? QStringLiteral("Software\\Zembra") : root;
}

struct TSetupField
{
    // Describes one column of a setups table. Size is the text length of string fields and 0 for
    // the other types.
    const char *Name;
    zb::dataset::FieldType Type;
    int Size;
};

// A view-setups table of the "LastSetups" folder; a missing or damaged file
// (or one of other fields) gives an empty table of Fields.
void openSetups(zb::dataset::DataSet &Table, const QString &File, const std::vector<TSetupField> &Fields)
{
    // The file counts as usable only when it loads and has every expected field; an exception on
    // the way means the same as a missing file. A table that failed is rebuilt empty in memory
    // only: the file itself stays as it is until a caller saves over it.
    bool ok = false;
    try {
        ok = LoadTableFile(Table, File) && Table.Active();
        for (const TSetupField &f : Fields)
            ok = ok && Table.FindField(QLatin1String(f.Name));
    } catch (const std::exception &) {
        ok = false;
    }
    if (ok)
        return;
    // The reset drops what a half-loaded or foreign file left behind, fields included; only then
    // can the expected fields be defined and the data set created.
    ResetMemTable(Table);
    for (const TSetupField &f : Fields)
        Table.FieldDefs().Add(QLatin1String(f.Name), f.Type, f.Size);
    Table.CreateDataSet();
}

// GridsSetupsTable ("GridSetups2.dat") and TableChartSplitterTable.
const std::vector<TSetupField> &gridSetupFields()
{
    using zb::dataset::FieldType;
    // The sizes here are limits that the writers keep to: viewSetupKey cuts the code to 10
    // characters and SaveGridSetup cuts its texts to 8100. Raising one side alone has no effect or
    // loses text.
    static const std::vector<TSetupField> fields = {
        {"code", FieldType::String, 10},         {"period", FieldType::Integer, 0},
        {"type", FieldType::Integer, 0},         {"analyze", FieldType::Boolean, 0},
        {"GridSizes1", FieldType::String, 8100}, {"GridSizes2", FieldType::String, 8100},
        {"VarGridSizes", FieldType::String, 8100}};
    return fields;
}

const std::vector<TSetupField> &chartSetupFields()
{
    using zb::dataset::FieldType;
    // WhatTip and WhatVisible hold one character per series, so 100 characters describe the first
    // 100 series; SaveChartSetup cuts at the same length.
    static const std::vector<TSetupField> fields = {
        {"code", FieldType::String, 10},      {"analyze", FieldType::Boolean, 0},  {"ChartType", FieldType::Integer, 0},
        {"WhatTip", FieldType::String, 100},  {"WhatVisible", FieldType::String, 100},
        {"ChartActiveSer", FieldType::Integer, 0}};
    return fields;
}

const std::vector<TSetupField> &splitterSetupFields()
{
    using zb::dataset::FieldType;
    // The two coefficients are shares between 0 and 1: the tables' part of the room above the
    // chart, and the main table's part of the tables' room.
    static const std::vector<TSetupField> fields = {
        {"code", FieldType::String, 10},  {"analyze", FieldType::Boolean, 0},      {"TableOn", FieldType::Boolean, 0},
        {"ChartOn", FieldType::Boolean, 0}, {"DataTableCoef", FieldType::Float, 0}, {"DataTable1Coef", FieldType::Float, 0}};
    return fields;
}

// Moves to the row whose fields hold Values (as texts); false when none.
bool locateSetup(zb::dataset::DataSet &Table, const QList<std::pair<QString, QString>> &Values)
{
    // On success the cursor stays on the found row, so the caller reads or edits its fields
    // directly; on failure the table is at its end.
    for (Table.First(); !Table.Eof(); Table.Next()) {
        // Every pair has to match. Values are compared as AsString gives them, which is why a
        // Boolean key must be written "True" or "False", as viewSetupKey does.
        bool all = true;
        for (const auto &[field, value] : Values)
            all = all && Table.FieldByName(field)->AsString() == value;
        if (all)
            return true;
    }
    return false;
}

// Opens the setups table of File and puts it on the row of Key (field,
// value as text), appending one with those key values when there is none.
void editSetupRow(zb::dataset::DataSet &Table, const QString &File, const std::vector<TSetupField> &Fields,
                  const QList<std::pair<QString, QString>> &Key)
{
    // Leaves the table in edit or append state on the wanted row. The caller fills the other
    // fields, calls Post and saves the file; until then nothing of the change is stored.
    openSetups(Table, File, Fields);
    if (locateSetup(Table, Key)) {
        Table.Edit();
        return;
    }
    Table.Append();
    // The key arrives as texts and is turned into each field's own type. A Boolean is true only
    // for the exact text "True", the same spelling that the search compares with.
    for (const auto &[name, value] : Key) {
        zb::dataset::Field *f = Table.FieldByName(name);
        if (f->DataType() == zb::dataset::FieldType::Boolean)
            f->SetAsBoolean(value == u"True");
        else if (f->DataType() == zb::dataset::FieldType::Integer)
            f->SetAsInteger(value.toInt());
        else
            f->SetAsString(value);
    }
}

QList<QPointer<TStatForm>> &openWindows()
{
    // One list for all statistics windows of the process. The entries turn null by themselves when
    // a window is destroyed, so readers skip nulls and the constructor sweeps them out.
    static QList<QPointer<TStatForm>> windows;
    return windows;
}

} // namespace

// ============================================================================ creation

QList<TStatForm *> TStatForm::Windows()
{
    // A snapshot of plain pointers: opening another window does not disturb a caller's loop, but
    // the pointers hold only as long as no listed window is destroyed meanwhile.
    QList<TStatForm *> out;
    for (const QPointer<TStatForm> &w : openWindows()) {
        if (w)
            out << w.data();
    }
    return out;
}

// The steps build on each other: the site and the folders come first because the client is made
// from them, the controls exist before the settings, catalogue and favourites fill them, and the
// projects tree starts late because its callbacks use all of that. No report is requested here;
// InitReportWindow chooses the first one.
TStatForm::TStatForm(IHost *Host, const QStringList &SiteParameters, int LaunchSiteId, QWidget *Parent)
    : TPluginForm(Parent), m_host(Host), m_launchSiteId(LaunchSiteId)
{
    setObjectName(QStringLiteral("StatForm"));
    // The reader thread reaches this window only through the guard. The destructor sets the
    // pointer back to null under the guard's lock.
    m_loadGuard->Form = this;
    setProperty("HelpContext", 7000);
    resize(900, 640);
    if (m_host)
        m_jobs = m_host->GetJobManager();
    // The window's handle serves two purposes: it is the target of posted messages and the name of
    // the job group that belongs to this window.
    m_group = Handle();
    openWindows().removeAll(nullptr);
    openWindows().append(this);
    try {
        // Parameters that cannot be parsed leave a default site, so the window still opens and a
        // later site switch can give it a real one.
        m_site = ParseSiteParameters(SiteParameters);
    } catch (const std::exception &) {
        m_site = TSiteParameters();
    }
    m_trackingState = m_site.Stat;
    m_request.SiteId = m_site.Id;
    m_request.Date = QDate::currentDate();
    m_request.Visitors = kCountVisitors;
    // Kept as a replaceable function rather than a direct call; the site switch, the projects
    // tree's check and its refresh all ask through it.
    ProjectInfo = [](const QString &Id) {
        TProjects projects;
        return projects.GetProjectInfo(Id);
    };

    m_corePath = providerValue(&TTavrinProvider::Get_CorePath);
    if (m_corePath.isEmpty())
        m_corePath = zb::platform::corePath();

    // Command line: "/setdefaultui" drops every setting of the tool, "/trafflog"
    // dumps the exchange under Debug/Stat.
    bool traffLog = false;
    for (const QString &arg : QCoreApplication::arguments()) {
        const QString a = arg.toLower();
        // Cutting the last part of the key names its parent: a key "A\B\C" gives "A\B", so the
        // whole branch above the interface settings goes. This has to happen before the output
        // settings and the stored layout are read further down.
        if (a == u"/setdefaultui")
            zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, QString(), false).deleteKey(uiKey().section(u'\\', 0, -2));
        else if (a == u"/trafflog")
            traffLog = true;
    }
    // Folder and file names are appended to this root without a separator, here and in the
    // favourites and setups code, so the root must end in one.
    const QString cache = StatCacheRoot(m_corePath);
    for (const char *sub : {"Complete", "Partial", "LastSetups"})
        QDir().mkpath(cache + QLatin1String(sub));
    QTemporaryDir temp(QDir::tempPath() + QStringLiteral("/StXXXXXX"));
    // The local object would delete the folder at the end of the constructor. With that switched
    // off the folder lives as long as the window, and the destructor removes it with its contents.
    temp.setAutoRemove(false);
    m_tempFolder = temp.path();

    TStatClientSettings settings;
    settings.CorePath = m_corePath;
    settings.SiteId = m_site.Id;
    settings.SiteUrl = m_site.Address;
    settings.TraffLog = traffLog;
    settings.FileVersion = ModuleFileVersion();
    // The client reports back through this window, so it is made only after the site and folders
    // it is given are known, and the destructor waits for its jobs before it goes.
    m_client = std::make_unique<TStatClient>(*this, m_transport, m_caller, settings);
    m_tormel = std::make_unique<TTormelMain>();
    m_tormel->ConnectKind = ckRunningOrNew;
    m_tormel->OnLogoff = [this](QObject *) {
        // A log-off during a request drops that request first; the message then tells that what is
        // on screen comes from the cache.
        StopActionExecute(this);
        showStatusText(QStringLiteral("Attention! You are viewing the cached reports.\r\nClick 'Refresh' or press F5 if "
                                      "you want to see the updated reports."),
                       true);
        StopAction->setEnabled(false);
        // Also a log-off while idle: the next log-on resumes.
        ArmLogin();
    };

    buildWindow();
    wire();
    // Without the configurator the stored profile still applies; only its
    // live changes are not heard.
    CoOssiv = std::make_unique<TCoOssiv>();
    // A change of the stored output settings is applied to the open window at once, through the
    // same method that reads them at start.
    CoOssiv->OnChange = [this](QObject *) { LoadOutputSettings(); };
    try {
        CoOssiv->Connect();
    } catch (const std::exception &) {
    }
    LoadOutputSettings();
    // The general settings (logo, header, footer, style sheet of the pages)
    // of the profile the statistics settings name, read again whenever the
    // host's general settings change and at every site switch.
    zb::common::GeneralSettingsOf(this)->CurrentProfile = [] { return ReadGeneralProfile(OutputProfileKey(vistrelRoot())); };
    zb::common::GeneralSettingsOf(this)->Reload();
    OnCloseQuery = [this](QObject *, bool &CanClose) { closeQuery(CanClose); };
    LoadCatalogue();
    LoadFavorites();
    // A negative value says that nothing is stored for this site, and the general setting decides
    // instead. Either way the flag ends as 0 or 1; 1 means weeks that start on Sunday.
    const int stored = m_client->StoredWeekStartDay(m_site.Id);
    m_weekStartFlag = stored >= 0 ? (stored != 0 ? 1 : 0) : FirstDayOfWeekFlag();
    FillWeekDayMenu();
    // No period before a report chose one: no date control shows.
    UpdatePeriodControls();
    updateStatusPanel();
    // Enters the window for page-group notices. The entry is taken out again in closeQuery and
    // once more in the destructor, for a window destroyed without a close question.
    GroupsHandlesList.AddHandle(m_group);
    FillPageGroupList();
    startProjectsTree();
    updateCaptions();
    // Only the text "0" switches the labels off, so an empty or odd stored value leaves them
    // shown.
    zb::common::TFormStorage *store = zb::common::SetupToolFrame(this, zb::stat::kStatFrame);
    // The text-label choice of the report tool bar, after the bar's own values.
    store->AddValue(
        QStringLiteral("ReportToolBar.TextLabels"), [this] { return m_textLabels ? QStringLiteral("1") : QStringLiteral("0"); },
        [this](const QString &Value) { TextLabelsClick(Value.trimmed() != u"0"); });
}

TStatForm::~TStatForm()
{
    {
        // The reader thread holds the same lock while it queues its call to the window. Either the
        // call is queued before this point, and Qt drops it with the destroyed receiver, or the
        // thread finds null and queues nothing.
        const std::lock_guard<std::mutex> lock(m_loadGuard->Lock);
        m_loadGuard->Form = nullptr;
    }
    GroupsHandlesList.DeleteHandle(m_group);
    if (CoOssiv) {
        // The callback is taken off before disconnecting, so no settings change can reach a window
        // that is half gone.
        CoOssiv->OnChange = nullptr;
        try {
            CoOssiv->Disconnect();
        } catch (...) {
        }
    }
    stopProjectsTree();
    NewReportTimer->stop();
    m_stopPoll->stop();
    // No job may outlive the client it calls back.
    if (JobsRunning()) {
        // The closing mark and the stop come first so that running jobs end early, then the group
        // is killed, and only then does the wait begin. Leaving out the wait would let a job call
        // into a deleted client.
        m_client->Closing = true;
        m_client->StopCommand();
        if (m_jobs)
            m_jobs->KillJobs(m_group, QString());
        zb::common::WaitForJobsToEnd([this] { return JobsRunning(); }, "Statistics");
    }
    // The grids' models point into m_tables, a member of this class, while the grids are child
    // widgets that die later with the base class. Clearing them here cuts those pointers in time.
    DBGridEh1->Clear();
    DBGridEhSubRep->Clear();
    if (m_tormel) {
        m_tormel->OnLogoff = nullptr;
        try {
            m_tormel->Disconnect();
        } catch (...) {
        }
    }
    // The folder was made without automatic removal, so the report pages written for printing go
    // only here.
    if (!m_tempFolder.isEmpty())
        QDir(m_tempFolder).removeRecursively();
}

QString TStatForm::uiKey() const
{
    return StatUiKey(vistrelRoot());
}

// Creates the controls from top to bottom: report bar, projects, categories, period, the list
// beside the report, and the status bar. Most signals are connected afterwards in wire, so setting
// a value here starts no request. An object name must stay as it is where the stored layout refers
// to it, as with the splitters and grids.
void TStatForm::buildWindow()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *reportBar = new QToolBar(QStringLiteral("Report"), this);
    reportBar->setObjectName(QStringLiteral("ReportToolBar"));
    reportBar->setIconSize(QSize(TStatImageList::kSize, TStatImageList::kSize));
    ReportToolBar = reportBar;
    RefreshAction = makeAction(this, "RefreshAction", QStringLiteral("Refresh Report"));
    RefreshAction->setShortcut(Qt::Key_F5);
    StopAction = makeAction(this, "StopAction", QStringLiteral("Stop"));
    StopAction->setEnabled(false);
    PrintAction = makeAction(this, "PrintAction", QStringLiteral("Print"));
    PreviewAction = makeAction(this, "PreviewAction", QStringLiteral("Preview"));
    ExportAction = makeAction(this, "ExportAction", QStringLiteral("Export"));
    AddToFavoritesAction = makeAction(this, "AddToFavoritesAction", QStringLiteral("Add to Favorites"));
    DeleteFromFavAction = makeAction(this, "DeleteFromFavAction", QStringLiteral("Delete from Favorites"));
    DeleteFromFavAction->setEnabled(false);
    PieChartAction = makeAction(this, "PieChartAction", QStringLiteral("Pie chart"));
    LineBarChartAction = makeAction(this, "LineBarChartAction", QStringLiteral("Line and bar chart"));
    ViewTableAction = makeAction(this, "ViewTableAction", QStringLiteral("Table"));
    ViewChartAction = makeAction(this, "ViewChartAction", QStringLiteral("Chart"));
    // Table and chart can be on together, so these switches form no exclusive group; SetPieChart
    // keeps the two chart kinds opposite to each other by hand.
    for (QAction *a : {PieChartAction, LineBarChartAction, ViewTableAction, ViewChartAction})
        a->setCheckable(true);
    ViewTableAction->setChecked(true);
    ViewChartAction->setChecked(true);
    LineBarChartAction->setChecked(true);
    // There is nothing to print, export or add yet; showLoadedReport and updateFavoriteActions
    // enable these when a report or a list item is there.
    for (QAction *a : {PrintAction, PreviewAction, ExportAction, AddToFavoritesAction})
        a->setEnabled(false);
    BackToolbarButton97 = toolButton(reportBar, "BackToolbarButton97", QStringLiteral("Back"));
    ForwardToolbarButton97 = toolButton(reportBar, "ForwardToolbarButton97", QStringLiteral("Forward"));
    BackMenu = new QMenu(BackToolbarButton97);
    ForwardMenu = new QMenu(ForwardToolbarButton97);
    BackToolbarButton97->setMenu(BackMenu);
    ForwardToolbarButton97->setMenu(ForwardMenu);
    // A click on the button goes one step, while its small arrow opens the menu with all entries
    // of that direction.
    BackToolbarButton97->setPopupMode(QToolButton::MenuButtonPopup);
    ForwardToolbarButton97->setPopupMode(QToolButton::MenuButtonPopup);
    BackToolbarButton97->setEnabled(false);
    ForwardToolbarButton97->setEnabled(false);
    reportBar->addWidget(BackToolbarButton97);
    reportBar->addWidget(ForwardToolbarButton97);
    reportBar->addAction(RefreshAction);
    reportBar->addAction(StopAction);
    reportBar->addSeparator();
    reportBar->addAction(PrintAction);
    reportBar->addAction(PreviewAction);
    reportBar->addAction(ExportAction);
    reportBar->addSeparator();
    reportBar->addAction(AddToFavoritesAction);
    reportBar->addSeparator();
    reportBar->addAction(ViewTableAction);
    reportBar->addAction(ViewChartAction);
    reportBar->addAction(LineBarChartAction);
    reportBar->addAction(PieChartAction);
    layout->addWidget(reportBar);
    // The images of the window's image list; the chart kinds always show
    // their image only (tag 1), "Series" (on the chart's own panel) its
    // image and caption (tag -1); the other buttons follow the text-label
    // choice (tag 0).
    const std::pair<QAction *, int> images[] = {
        {RefreshAction, siRefresh},      {StopAction, siStop},           {PrintAction, siPrint},
        {PreviewAction, siPreview},      {ExportAction, siExport},       {AddToFavoritesAction, siAddFavorite},
        {DeleteFromFavAction, siDeleteFavorite}, {ViewTableAction, siTable}, {ViewChartAction, siChart},
        {LineBarChartAction, siLineBar}, {PieChartAction, siPie}};
    for (const auto &[action, image] : images)
        action->setIcon(TStatImageList::Icon(image));
    BackToolbarButton97->setIcon(TStatImageList::Icon(siBack));
    ForwardToolbarButton97->setIcon(TStatImageList::Icon(siForward));
    for (QAction *a : {LineBarChartAction, PieChartAction}) {
        if (QWidget *b = reportBar->widgetForAction(a))
            b->setProperty("Tag", 1);
    }
    ReportToolBarPopupMenu = new QMenu(reportBar);
    ReportToolBarPopupMenu->setObjectName(QStringLiteral("ReportToolBarPopupMenu"));
    ShowTextLabelsItem = ReportToolBarPopupMenu->addAction(QStringLiteral("Show text labels"));
    ShowTextLabelsItem->setObjectName(QStringLiteral("ShowTextLabelsItem"));
    NoTextLabelsItem = ReportToolBarPopupMenu->addAction(QStringLiteral("No text labels"));
    NoTextLabelsItem->setObjectName(QStringLiteral("NoTextLabelsItem"));
    auto *labelItems = new QActionGroup(ReportToolBarPopupMenu);
    for (QAction *a : {ShowTextLabelsItem, NoTextLabelsItem}) {
        a->setCheckable(true);
        labelItems->addAction(a);
    }
    reportBar->setContextMenuPolicy(Qt::CustomContextMenu);
    // Needs the bar's buttons, their tags and the two menu items made above, because it checks the
    // items and sets the style of every button.
    TextLabelsClick(true);

    ProjectsToolBar = new QToolBar(QStringLiteral("Projects"), this);
    ProjectsToolBar->setObjectName(QStringLiteral("StatProjectsToolbar"));
    createProjectsTree();
    layout->addWidget(ProjectsToolBar);

    CategoryToolBar = new QToolBar(QStringLiteral("Report categories"), this);
    CategoryToolBar->setObjectName(QStringLiteral("CategoryToolBar"));
    CategoryToolBar->setIconSize(QSize(TStatImageList::kSize, TStatImageList::kSize));
    layout->addWidget(CategoryToolBar);
    // "Favorites": a category of its own after the catalogue's, which takes
    // reports dragged from the report list.
    FavoritesToolbarButton97 = toolButton(CategoryToolBar, "FavoritesToolbarButton97", QStringLiteral("Favorites"));
    FavoritesToolbarButton97->setCheckable(true);
    FavoritesToolbarButton97->setIcon(TStatImageList::Icon(siFavorites));
    FavoritesToolbarButton97->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    FavoritesToolbarButton97->setToolTip(QStringLiteral("Use it to have quick access to your favorite reports"));
    FavoritesToolbarButton97->setAcceptDrops(true);
    FavoritesToolbarButton97->installEventFilter(this);
    // The action is kept because category buttons are inserted before it, which holds "Favorites"
    // at the end of the bar, and because clearing the categories has to spare it.
    m_favoritesButtonAction = CategoryToolBar->addWidget(FavoritesToolbarButton97);

    auto *periodBar = new QToolBar(QStringLiteral("Period"), this);
    periodBar->setObjectName(QStringLiteral("PerPanel"));
    PerPanel = periodBar;
    buildPeriodPanel(periodBar);
    layout->addWidget(periodBar);

    auto *body = new QSplitter(Qt::Horizontal, this);
    ListView = new QListWidget(body);
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->setMinimumWidth(140);
    // The report's area scrolls when the window is lower than its parts
    // need (the host's first size with the message log docked leaves 430
    // pixels; a report with a sub-report and rows of sector buttons needs
    // more): each part keeps its least size, the window its status bar.
    ReportScrollArea = new QScrollArea(body);
    ReportScrollArea->setObjectName(QStringLiteral("ReportScrollArea"));
    ReportScrollArea->setFrameShape(QFrame::NoFrame);
    ReportScrollArea->setWidgetResizable(true);
    auto *reportArea = new TReportArea;
    reportArea->setObjectName(QStringLiteral("ReportArea"));
    auto *reportLayout = new QVBoxLayout(reportArea);
    reportLayout->setContentsMargins(2, 2, 2, 2);
    // Rows close together: at the host's first size (960 x 768 with the
    // message log docked) every pixel the rows leave goes to the table and
    // the chart.
    reportLayout->setSpacing(2);
    ReportNamePanel = new QLabel(reportArea);
    ReportNamePanel->setObjectName(QStringLiteral("ReportNamePanel"));
    ReportNamePanel->setTextFormat(Qt::PlainText);
    QFont bold = ReportNamePanel->font();
    bold.setBold(true);
    ReportNamePanel->setFont(bold);
    // "Show/Hide report period" of the report's header, kept hidden.
    MinRestoreSpeedButton = toolButton(reportArea, "MinRestoreSpeedButton", QString(), QStringLiteral("Show/Hide report period"));
    MinRestoreSpeedButton->hide();
    connect(MinRestoreSpeedButton, &QToolButton::clicked, this, [this] { MinRestoreSpeedButtonClick(); });
    // The status panel: without a report it fills the report's place with
    // its message, word-wrapped and centred as a block; with a report it is
    // a band above it.
    StatusPanel = new QLabel(reportArea);
    StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
    StatusPanel->setWordWrap(true);
    StatusPanel->setTextFormat(Qt::PlainText);
    // The summary may name a page of the site: its text, never markup.
    ReportSummaryPanel = new QLabel(reportArea);
    ReportSummaryPanel->setObjectName(QStringLiteral("ReportSummaryPanel"));
    ReportSummaryPanel->setTextFormat(Qt::PlainText);
    SelectorPanel = new QLabel(reportArea);
    SelectorPanel->setObjectName(QStringLiteral("TableBeforeCaptionHtmlLite1"));
    SelectorPanel->setTextFormat(Qt::RichText);
    SelectorPanel->hide();
    reportLayout->addWidget(ReportNamePanel);
    reportLayout->addWidget(StatusPanel);
    // The report's summary and, at the row's right end, the records bar: a
    // row the report has anyway, so the bar takes none of the tables' height.
    auto *summaryRow = new QHBoxLayout;
    summaryRow->setContentsMargins(0, 0, 0, 0);
    summaryRow->setSpacing(4);
    summaryRow->addWidget(ReportSummaryPanel, 1);
    reportLayout->addLayout(summaryRow);
    reportLayout->addWidget(SelectorPanel);
    // Two nested splitters: the outer one divides tables from chart, the inner one the main table
    // from the sub-report. Their shares are m_dataTableCoef and m_dataTable1Coef.
    auto *dataSplit = new QSplitter(Qt::Vertical, reportArea);
    dataSplit->setObjectName(QStringLiteral("DataSplitter"));
    DataSplitter = dataSplit;
    auto *tables = new QSplitter(Qt::Vertical, dataSplit);
    tables->setObjectName(QStringLiteral("TablesSplitter"));
    TablesSplitter = tables;
    DBGridEh1 = new TReportGrid(tables, "DBGridEh1");
    // Caption and grid of the sub-report share this widget, so that both hide together. Other
    // methods reach it as DBGridEhSubRep->parentWidget(), and the inner splitter as
    // DBGridEh1->parentWidget(); putting a grid into another parent changes what those calls show
    // and hide.
    auto *subArea = new QWidget(tables);
    auto *subLayout = new QVBoxLayout(subArea);
    subLayout->setContentsMargins(0, 0, 0, 0);
    TableCaptionSubRepPanel = new QLabel(subArea);
    TableCaptionSubRepPanel->setObjectName(QStringLiteral("TableCaptionSubRepPanel"));
    DBGridEhSubRep = new TReportGrid(subArea, "DBGridEhSubRep");
    subLayout->addWidget(TableCaptionSubRepPanel);
    subLayout->addWidget(DBGridEhSubRep);
    subArea->hide();
    Chart = new TStatChartView(dataSplit);
    LegendToolBar = new TLegendBar(QStringLiteral("Legend"), reportArea);
    LegendToolBar->setObjectName(QStringLiteral("LegendToolBar"));
    LegendToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    reportLayout->addWidget(LegendToolBar);
    PieLegendToolBar = new TLegendBar(QStringLiteral("Sectors"), reportArea);
    PieLegendToolBar->setObjectName(QStringLiteral("PieLegendToolBar"));
    PieLegendToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    PieLegendToolBar->hide();
    reportLayout->addWidget(PieLegendToolBar);
    // The stretch of 1 gives all spare height to the tables and the chart; the rows above keep
    // their natural height.
    reportLayout->addWidget(dataSplit, 1);
    // Without a report the status message fills the report's place: word-wrapped
    // and centred as a block, in a 21-pixel font.
    StatusOverlay = new QLabel(reportArea);
    StatusOverlay->setObjectName(QStringLiteral("StatusOverlay"));
    StatusOverlay->setWordWrap(true);
    StatusOverlay->setTextFormat(Qt::PlainText);
    StatusOverlay->setAlignment(Qt::AlignCenter);
    StatusOverlay->setAutoFillBackground(true);
    StatusOverlay->setBackgroundRole(QPalette::Base);
    {
        QFont f = StatusOverlay->font();
        f.setPixelSize(21);
        StatusOverlay->setFont(f);
    }
    StatusOverlay->hide();
    // The overlay label is in no layout. The filter copies the splitter's geometry to it at each
    // move or resize, so that it keeps covering the report's place.
    dataSplit->installEventFilter(this);

    auto *batchBar = new QToolBar(QStringLiteral("Records"), reportArea);
    BatchToolBar = batchBar;
    batchBar->setObjectName(QStringLiteral("BatchToolBar"));
    batchBar->setIconSize(QSize(TStatImageList::kSize, TStatImageList::kSize));
    Firsttbb = toolButton(batchBar, "Firsttbb", QStringLiteral("First"));
    Prev50tbb = toolButton(batchBar, "Prev50tbb", QStringLiteral("Previous"));
    SelectBatchToolbarButton97 = toolButton(batchBar, "SelectBatchToolbarButton97", QStringLiteral("Show records"));
    SelectBatchPopupMenu = new QMenu(SelectBatchToolbarButton97);
    SelectBatchPopupMenu->setObjectName(QStringLiteral("SelectBatchPopupMenu"));
    SelectBatchToolbarButton97->setMenu(SelectBatchPopupMenu);
    SelectBatchToolbarButton97->setPopupMode(QToolButton::InstantPopup);
    Next50tbb = toolButton(batchBar, "Next50tbb", QStringLiteral("Next"));
    Lasttbb = toolButton(batchBar, "Lasttbb", QStringLiteral("Last"));
    const std::pair<QToolButton *, int> batchImages[] = {
        {Firsttbb, siFirst}, {Prev50tbb, siPrevious}, {SelectBatchToolbarButton97, siRecords}, {Next50tbb, siNext}, {Lasttbb, siLast}};
    for (const auto &[b, image] : batchImages) {
        b->setIcon(TStatImageList::Icon(image));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    for (QToolButton *b : {Firsttbb, Prev50tbb, SelectBatchToolbarButton97, Next50tbb, Lasttbb}) {
        // The records buttons stay off until UpdateBatchButtons knows the report's row count and
        // batch size.
        b->setEnabled(false);
        batchBar->addWidget(b);
    }
    summaryRow->addWidget(batchBar);
    buildChartPanel();
    ReportScrollArea->setWidget(reportArea);
    body->addWidget(ListView);
    body->addWidget(ReportScrollArea);
    body->setStretchFactor(1, 1);
    layout->addWidget(body, 1);


    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = new QLabel(StatusBar);
        StatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    }
    Gauge = new QProgressBar(StatusBar);
    Gauge->setObjectName(QStringLiteral("Gauge"));
    Gauge->setRange(0, 1);
    Gauge->setFixedWidth(100);
    Gauge->setTextVisible(false);
    Gauge->setToolTip(QStringLiteral("Retrieving reports/categories from the server "));
    StatusPanels[2]->setToolTip(QStringLiteral("Derodar Iruveve mode"));
    // The second panel is the gauge's place: the gauge stands in for it.
    StatusPanels[1]->hide();
    // The first takes the room the others leave and fits its line to it.
    StatusPanels[0]->setMinimumWidth(1);
    StatusPanels[0]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    StatusPanels[0]->installEventFilter(this);
    StatusBar->addWidget(StatusPanels[0], 1);
    StatusBar->addPermanentWidget(Gauge);
    StatusBar->addPermanentWidget(StatusPanels[2]);
    layout->addWidget(StatusBar);

    NewReportTimer = new QTimer(this);
    NewReportTimer->setObjectName(QStringLiteral("NewReportTimer"));
    NewReportTimer->setSingleShot(true);
    // The pause gathers quick choices: each new choice stops the timer and starts it again, so
    // clicking through several reports sends a request only for the one where the user rests.
    NewReportTimer->setInterval(1000);
    m_stopPoll = new QTimer(this);
    // Every 50 milliseconds pollStoppedJobs looks whether the window's job group has emptied; the
    // timer runs only while a restart or a close waits for that.
    m_stopPoll->setInterval(50);
}

// The chart's own small panel at its top-left corner, 3 pixels in:
// "Legend", "Chart", "Series" and the colour-scheme box, what only the chart
// uses. It shows and hides with the chart, which draws its titles and
// legend beside it and the plot below it.
void TStatForm::buildChartPanel()
{
    // The panel is a child of the chart itself, which is why it hides with the chart and needs no
    // visibility code of its own.
    ChartPanel = new QToolBar(QStringLiteral("Chart"), Chart);
    ChartPanel->setObjectName(QStringLiteral("ChartPanel"));
    ChartPanel->setMovable(false);
    // As low as its buttons: the chart keeps the rest of its height.
    ChartPanel->setStyleSheet(QStringLiteral("QToolBar { border: 0px; padding: 0px; spacing: 2px; }"));
    ChartPanel->setFloatable(false);
    ChartPanel->setIconSize(QSize(TStatImageList::kSize, TStatImageList::kSize));
    PlavLegendToolbarButton97 =
        toolButton(ChartPanel, "PlavLegendToolbarButton97", QStringLiteral("Legend"), QStringLiteral("Show/hide legend"));
    PlavLegendToolbarButton97->setCheckable(true);
    PlavLegendToolbarButton97->setChecked(true);
    PlavLegendToolbarButton97->setIcon(TStatImageList::Icon(siLegend));
    PlavLegendToolbarButton97->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ChartPanel->addWidget(PlavLegendToolbarButton97);
    connect(PlavLegendToolbarButton97, &QToolButton::clicked, this, [this] { PlavLegendToolbarButton97Click(); });
    GraphToolbarButton97 = toolButton(ChartPanel, "GraphToolbarButton97", QStringLiteral("Chart"),
                                      QStringLiteral("Pie chart or line and bar chart"));
    GraphToolbarButton97->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ChartPanel->addWidget(GraphToolbarButton97);
    connect(GraphToolbarButton97, &QToolButton::clicked, this, [this] { GraphToolbarButton97Click(); });
    SeriesToolbarButton97 = toolButton(ChartPanel, "SeriesToolbarButton97", QStringLiteral("Series"));
    ChartSeriesPopupMenu = new QMenu(SeriesToolbarButton97);
    ChartSeriesPopupMenu->setObjectName(QStringLiteral("ChartSeriesPopupMenu"));
    SeriesToolbarButton97->setMenu(ChartSeriesPopupMenu);
    SeriesToolbarButton97->setPopupMode(QToolButton::InstantPopup);
    SeriesToolbarButton97->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    SeriesToolbarButton97->setProperty("Tag", -1);
    ChartPanel->addWidget(SeriesToolbarButton97);
    // The menu is filled each time it opens, so it shows the series of the present chart and
    // nothing has to update it in between.
    connect(ChartSeriesPopupMenu, &QMenu::aboutToShow, this, [this] { fillSeriesMenu(); });
    ColourSchemeComboBox = new QComboBox(ChartPanel);
    ColourSchemeComboBox->setObjectName(QStringLiteral("ColourSchemeComboBox"));
    ColourSchemeComboBox->addItem(QStringLiteral("Default colours"));
    // The first entry stands for no choice, the others for schemes 1 to 8. The handler passes the
    // index minus 1 on, so "Default colours" arrives as -1 and "Scheme 1" as 0.
    for (int i = 0; i < 8; ++i)
        ColourSchemeComboBox->addItem(QStringLiteral("Scheme %1").arg(i + 1));
    ColourSchemeComboBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    ChartPanel->addWidget(ColourSchemeComboBox);
    // Gives both buttons their first picture, so it can run only after they were created.
    showChartKind(false);
    Chart->SetCornerPanel(ChartPanel);
}

void TStatForm::buildPeriodPanel(QToolBar *Bar)
{
    auto *group = new QButtonGroup(this);
    // Exclusive: checking one period button releases the others, also when code checks it.
    group->setExclusive(true);
    const std::pair<QToolButton **, QString> kinds[] = {{&DayToolbarButton97, kPeriodDay},
                                                        {&WeekToolbarButton97, kPeriodWeek},
                                                        {&MonthToolbarButton97, kPeriodMonth},
                                                        {&YearToolbarButton97, kPeriodYear}};
    const char *names[] = {"DayToolbarButton97", "WeekToolbarButton97", "MonthToolbarButton97", "YearToolbarButton97"};
    for (size_t i = 0; i < 4; ++i) {
        // The caption is the period's name itself. GetPeriodKind returns the button's text and the
        // request carries it on, so changing a caption alone would break every comparison with the
        // period constants.
        QToolButton *b = toolButton(Bar, names[i], kinds[i].second,
                                    QStringLiteral("Click here to select a %1 period").arg(kinds[i].second.toLower()));
        b->setCheckable(true);
        // All four stay off until a report's parameters say which periods it offers; with none
        // enabled GetPeriodKind is empty.
        b->setEnabled(false);
        group->addButton(b, int(i));
        Bar->addWidget(b);
        *kinds[i].first = b;
    }
    Bar->addSeparator();
    PrevPerToolbarButton97 = toolButton(Bar, "PrevPerToolbarButton97", QStringLiteral("<"), QStringLiteral("Previous"));
    CurDateToolbarButton97 = toolButton(Bar, "CurDateToolbarButton97", QStringLiteral("Set Current"));
    NextPerToolbarButton97 = toolButton(Bar, "NextPerToolbarButton97", QStringLiteral(">"), QStringLiteral("Next"));
    // The weekday of the chosen day, with a menu of the seven (kept hidden,
    // as the date editor's own companion).
    DayWeekToolbarButton97 = toolButton(Bar, "DayWeekToolbarButton97", QString());
    WeekDayPopupMenu = new QMenu(DayWeekToolbarButton97);
    WeekDayPopupMenu->setObjectName(QStringLiteral("WeekDayPopupMenu"));
    DayWeekToolbarButton97->setMenu(WeekDayPopupMenu);
    DayWeekToolbarButton97->setPopupMode(QToolButton::InstantPopup);
    // The date is chosen in the editor's calendar dialog, never typed.
    DateTimePicker = new TStatDateEdit(QDate::currentDate(), Bar);
    DateTimePicker->setObjectName(QStringLiteral("DateTimePicker"));
    WeekComboBox = new QComboBox(Bar);
    WeekComboBox->setObjectName(QStringLiteral("WeekComboBox"));
    MonthComboBox = new QComboBox(Bar);
    MonthComboBox->setObjectName(QStringLiteral("MonthComboBox"));
    // Each holds one text, the chosen week or month: as wide as that text.
    for (QComboBox *box : {WeekComboBox, MonthComboBox})
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    YearDateRxSpinEdit = new QSpinBox(Bar);
    YearDateRxSpinEdit->setObjectName(QStringLiteral("YearDateRxSpinEdit"));
    // A year outside this range is brought to its nearest end by the box. UpdatePeriodControls
    // sets the value with signals blocked, so such a correction does not change the date.
    YearDateRxSpinEdit->setRange(2000, 2100);
    YearDateRxSpinEdit->setValue(QDate::currentDate().year());
    KeepFromTyping(YearDateRxSpinEdit);
    for (QWidget *w : std::initializer_list<QWidget *>{PrevPerToolbarButton97, CurDateToolbarButton97,
                                                        NextPerToolbarButton97, DayWeekToolbarButton97, DateTimePicker, WeekComboBox,
                                                        MonthComboBox, YearDateRxSpinEdit})
        Bar->addWidget(w);
    Bar->addSeparator();
    VisitorsComboBox = new QComboBox(Bar);
    VisitorsComboBox->setObjectName(QStringLiteral("VisitorsComboBox"));
    Bar->addWidget(VisitorsComboBox);
    // The counting kinds as three buttons too (kept hidden: the box is the
    // control on screen); each follows the box and chooses in it.
    auto *countingGroup = new QButtonGroup(Bar);
    countingGroup->setExclusive(true);
    // The captions equal the texts of the counting box, which is how a button finds its entry and
    // how SyncShowByButtons finds the button to press.
    for (const QString &kind : {kCountVisitors, kCountVisits, kCountViews}) {
        QToolButton *b = toolButton(Bar, ("VisitorsToolbarButton97" + kind).toLatin1().constData(), kind);
        b->setCheckable(true);
        b->hide();
        countingGroup->addButton(b);
        VisitorsButtons << b;
        connect(b, &QToolButton::clicked, this, [this, b] { VisitorsToolbarButton97Click(b); });
    }
    AnalyzeToolbarButton97 = toolButton(Bar, "AnalyzeToolbarButton97", QStringLiteral("Analyze"));
    AnalyzeToolbarButton97->setCheckable(true);
    AnalyzeToolbarButton97->setEnabled(false);
    Bar->addWidget(AnalyzeToolbarButton97);
    Bar->addSeparator();
    Bar->addWidget(new QLabel(QStringLiteral("Show for:"), Bar));
    GroupComboBox = new QComboBox(Bar);
    GroupComboBox->setObjectName(QStringLiteral("GroupComboBox"));
    // Until the site's page groups are read the box holds this single entry, and it stays disabled
    // unless the report supports groups.
    GroupComboBox->addItem(kAllGroups);
    GroupComboBox->setEnabled(false);
    Bar->addWidget(GroupComboBox);
    Bar->addSeparator();
    // Refresh and Stop in one button, the one that can act now.
    RefreshStopToolbarButton97 = toolButton(Bar, "RefreshStopToolbarButton97", QString());
    RefreshStopToolbarButton97->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    Bar->addWidget(RefreshStopToolbarButton97);
    // The boxes of weeks and months open their pickers instead of a list.
    WeekComboBox->installEventFilter(this);
    MonthComboBox->installEventFilter(this);
}

// Called once, after buildWindow has made every control named here. A second call would connect
// the handlers again and run each of them twice.
void TStatForm::wire()
{
    // The action passes itself as sender. RefreshActionExecute takes that as the user's explicit
    // wish for new data; every other sender gets the cached copy first.
    connect(RefreshAction, &QAction::triggered, this, [this] { RefreshActionExecute(RefreshAction); });
    for (QAction *a : {RefreshAction, StopAction})
        connect(a, &QAction::changed, this, [this] { UpdateRefreshButton(); });
    // The changed signal also comes when an action is enabled or disabled, so the "Chart" button
    // follows the availability of the other kind and not just the checked one.
    for (QAction *a : {PieChartAction, LineBarChartAction})
        connect(a, &QAction::changed, this, [this] { showChartKind(PieChartAction->isChecked()); });
    UpdateRefreshButton();
    connect(StopAction, &QAction::triggered, this, [this] { StopActionExecute(StopAction); });
    connect(PrintAction, &QAction::triggered, this, [this] { PrintActionExecute(false); });
    connect(PreviewAction, &QAction::triggered, this, [this] { PrintActionExecute(true); });
    connect(ExportAction, &QAction::triggered, this, [this] {
        const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Export"), QString(),
                                                          QStringLiteral("HTML files (*.htm *.html)"));
        // An empty name means that the file dialog was cancelled.
        if (!file.isEmpty())
            ExportHtml(file);
    });
    connect(AddToFavoritesAction, &QAction::triggered, this, [this] { AddToFavoritesActionExecute(); });
    connect(DeleteFromFavAction, &QAction::triggered, this, [this] { DeleteFromFavActionExecute(); });
    ListView->setContextMenuPolicy(Qt::ActionsContextMenu);
    ListView->addAction(AddToFavoritesAction);
    ListView->addAction(DeleteFromFavAction);
    // The Delete key drops the selected favourite (a shortcut, not an
    // action: the list's actions are its context menu).
    auto *deleteKey = new QShortcut(Qt::Key_Delete, ListView, nullptr, nullptr, Qt::WidgetShortcut);
    connect(deleteKey, &QShortcut::activated, this, [this] {
        // The state is worked out again before the key acts, because a shortcut, unlike a disabled
        // menu item, would fire in a category list too.
        updateFavoriteActions();
        if (DeleteFromFavAction->isEnabled())
            DeleteFromFavActionExecute();
    });
    // The same signal is connected a second time further down. This handler runs for each change,
    // also while code refills the list; the other one opens a report and is held back by
    // m_selecting.
    connect(ListView, &QListWidget::currentItemChanged, this, [this] { updateFavoriteActions(); });
    // A report dragged from the list onto "Favorites" is added.
    ListView->setDragEnabled(true);
    ListView->setDragDropMode(QAbstractItemView::DragOnly);
    connect(FavoritesToolbarButton97, &QToolButton::clicked, this, [this] { FavoriteToolbarButton97Click(); });
    connect(ReportToolBar, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &At) { ReportToolBarPopupMenu->popup(ReportToolBar->mapToGlobal(At)); });
    connect(ShowTextLabelsItem, &QAction::triggered, this, [this] { TextLabelsClick(true); });
    connect(NoTextLabelsItem, &QAction::triggered, this, [this] { TextLabelsClick(false); });
    // The bar's own style (the stored layout sets it too) resets the buttons
    // it made for actions: the choice is laid over it again.
    connect(ReportToolBar, &QToolBar::toolButtonStyleChanged, this, [this] {
        // applyTextLabels sets the bar's style itself and so raises this very signal; without the
        // flag it would call itself again.
        if (!m_applyingTextLabels)
            applyTextLabels();
    });
    connect(PieChartAction, &QAction::triggered, this, [this] { SetPieChart(true); });
    connect(LineBarChartAction, &QAction::triggered, this, [this] { SetPieChart(false); });
    // The switches are independent, so both call the same method, which reads their states; true
    // stores the result, as this is the user's own choice.
    connect(ViewTableAction, &QAction::triggered, this, [this] { applyView(true); });
    connect(ViewChartAction, &QAction::triggered, this, [this] { applyView(true); });
    // Index 0 becomes -1, no scheme of the user's. The activated signal comes only from the user,
    // not from code that sets the index.
    connect(ColourSchemeComboBox, &QComboBox::activated, this, [this](int I) { SetColourScheme(I - 1); });
    connect(BackToolbarButton97, &QToolButton::clicked, this, [this] { BackClick(); });
    connect(ForwardToolbarButton97, &QToolButton::clicked, this, [this] { ForwardClick(); });
    connect(ListView, &QListWidget::currentItemChanged, this, [this] {
        if (!m_selecting)
            listViewSelectItem();
    });
    connect(NewReportTimer, &QTimer::timeout, this, [this] { NewReportTimerTimer(); });
    connect(m_stopPoll, &QTimer::timeout, this, [this] { pollStoppedJobs(); });
    for (QToolButton *b : {DayToolbarButton97, WeekToolbarButton97, MonthToolbarButton97, YearToolbarButton97})
        connect(b, &QToolButton::clicked, this, [this] { periodButtonClick(); });
    connect(PrevPerToolbarButton97, &QToolButton::clicked, this, [this] { PrevPerSpeedButtonClick(); });
    connect(NextPerToolbarButton97, &QToolButton::clicked, this, [this] { NextPerSpeedButtonClick(); });
    connect(CurDateToolbarButton97, &QToolButton::clicked, this, [this] {
        // Without a chosen period there is no report whose date could be moved, so the click does
        // nothing.
        if (GetPeriodIndex() >= 0)
            SetDate(QDate::currentDate());
    });
    // Every change of the day, from the calendar, the arrows, the pickers or the year box, ends in
    // this signal. Code that changes the date without wanting a request blocks the picker's
    // signals.
    connect(DateTimePicker, &QDateEdit::dateChanged, this, [this] { dateChanged(); });
    connect(YearDateRxSpinEdit, &QSpinBox::valueChanged, this, [this](int Year) {
        // The month and day stay and only the year changes. The date goes through ClampedDate
        // because 29 February does not exist in every year.
        const QDate d = Date();
        SetDate(ClampedDate(Year, d.month(), d.day()));
    });
    connect(VisitorsComboBox, &QComboBox::activated, this, [this] { visitorsChange(); });
    // Unlike activated above, this signal also comes when code changes the box, so the three
    // hidden buttons stay in step without starting a request.
    connect(VisitorsComboBox, &QComboBox::currentIndexChanged, this, [this] { SyncShowByButtons(); });
    connect(AnalyzeToolbarButton97, &QToolButton::clicked, this, [this] { visitorsChange(); });
    connect(GroupComboBox, &QComboBox::activated, this, [this] { GroupComboBoxChange(); });
    // The signal also comes for widths set by code; SaveGridSetup ignores those by means of
    // m_restoringView.
    connect(DBGridEh1, &TReportGrid::ColumnWidthChanged, this, [this] { SaveGridSetup(0); });
    connect(DBGridEhSubRep, &TReportGrid::ColumnWidthChanged, this, [this] { SaveGridSetup(1); });
    connect(DataSplitter, &QSplitter::splitterMoved, this, [this] { TableChartSplitterMoved(); });
    connect(TablesSplitter, &QSplitter::splitterMoved, this, [this] { TablesSplitterMoved(); });
    connect(Firsttbb, &QToolButton::clicked, this, [this] { SetBatch(0); });
    // Stepping below the first or past the last batch is allowed here, since SetBatch brings the
    // number back into range.
    connect(Prev50tbb, &QToolButton::clicked, this, [this] { SetBatch(m_request.Batch - 1); });
    connect(Next50tbb, &QToolButton::clicked, this, [this] { SetBatch(m_request.Batch + 1); });
    connect(Lasttbb, &QToolButton::clicked, this,
            [this] { SetBatch(LastBatch(m_request.RecordCount, m_request.BatchSize)); });
    connect(SelectBatchPopupMenu, &QMenu::aboutToShow, this, [this] {
        // Rebuilt at each opening, because the number of batches and the current one depend on the
        // report shown now.
        SelectBatchPopupMenu->clear();
        const QStringList items = BatchMenuItems();
        for (int i = 0; i < items.size(); ++i) {
            QAction *a = SelectBatchPopupMenu->addAction(items[i]);
            a->setCheckable(true);
            a->setChecked(i == m_request.Batch);
            connect(a, &QAction::triggered, this, [this, i] { SetBatch(i); });
        }
    });
    connect(DBGridEh1, &TReportGrid::CellClicked, this, [this](int Row, int Column) { GridCellClick(0, Row, Column); });
    connect(DBGridEhSubRep, &TReportGrid::CellClicked, this,
            [this](int Row, int Column) { GridCellClick(1, Row, Column); });
    connect(Chart, &TStatChartView::SelectionChanged, this, [this] {
        // The chosen sectors become row keys and filter only the grid whose table feeds the chart.
        // An "Other" sector is replaced by the rows it gathers.
        Grid(m_chartPart)->SetFilterKeys(rowKeysOfSectors(Chart->Selection()));
        // Buttons take their state from the chart, so a click into the pie and a click on a button
        // end in the same picture.
        for (QAction *a : PieLegendToolBar->actions())
            a->setChecked(Chart->SectorShown(a->data().toString()));
        updateGridColours();
    });
}

// ============================================================================ messages

bool TStatForm::event(QEvent *Event)
{
    if (Event->type() == MessageEvent::eventType()) {
        auto *m = static_cast<MessageEvent *>(Event);
        try {
            switch (m->message) {
            case WM_SITE_STATE_RESULT: {
                // The message carries a record allocated by SiteStateResult. The unique pointer
                // takes it over before the handler runs, so it is freed even when the handler
                // throws.
                std::unique_ptr<TSiteStateRecord> r(reinterpret_cast<TSiteStateRecord *>(m->lParam));
                onSiteState(r ? *r : TSiteStateRecord());
                m->handled = true;
                return true;
            }
            case WM_CATALOGUE_RESULT:
                onCatalogue(m->wParam != 0);
                m->handled = true;
                return true;
            case WM_REPORT_RESULT: {
                std::unique_ptr<TResultPayload> p(reinterpret_cast<TResultPayload *>(m->lParam));
                // Without a payload the answer is treated as belonging to the awaited job, with an
                // empty text; with one, the serial decides.
                onReportResult(p ? p->Serial : m_serial, m->wParam != 0, p ? p->Text : QString());
                m->handled = true;
                return true;
            }
            case WM_CHANGE_SITE:
                WMChangeSite(int(m->wParam));
                m->handled = true;
                return true;
            case WM_CLOSE_PICKER:
                // The picker sends 1 for a choice; any other value closes it and leaves the date
                // alone.
                applyPickerChoice(m->wParam == 1);
                m->handled = true;
                return true;
            case WM_PAGEGROUPS_CHANGED:
                WMPageGroupsChanged();
                m->handled = true;
                return true;
            default:
                break;
            }
        } catch (const std::exception &e) {
            // An exception must not leave an event handler, as Qt does not carry it through its
            // event loop. It becomes a log line, and the message counts as handled.
            PostLogLine(QString::fromUtf8(e.what()), mpError, QDateTime::currentDateTime());
            m->handled = true;
            return true;
        }
    }
    return TPluginForm::event(Event);
}

void TStatForm::PostLogLine(const QString &Text, int Status, const QDateTime &Time)
{
    // A window that is closing stays quiet except for fatal errors, such as the notice that the
    // site's statistics are not active.
    if (m_closing && Status != mpFatalError)
        return;
    if (!m_host)
        return;
    zb::com::ComPtr<IHost2> host2;
    // Talk belongs to the second host interface, so it is asked for first; with a host that lacks
    // it the line is dropped without an error.
    if (m_host->QueryInterface(IHost2::IID, host2.putVoid()) == S_OK && host2)
        host2->Talk(kPluginName, QString::number(m_site.Id), Text, Status, zb::platform::dateTimeOf(Time));
}

bool TStatForm::AskPassword(int Kind, QString &Password, bool &Save)
{
    TStatPasswordForm dialog(this, Kind);
    // Save goes in as the check box's first state and comes back as the user's choice. After a
    // cancel both Password and Save keep what the caller passed.
    dialog.SavePasswordCheckBox->setChecked(Save);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    Password = dialog.PasswordEdit->text();
    Save = dialog.SavePasswordCheckBox->isChecked();
    return true;
}

void TStatForm::ShowErrorBox(const QString &Text)
{
    zb::platform::MessageDlg(Text, zb::platform::TMsgDlgType::mtError, zb::platform::mbOK, this);
}

void TStatForm::ReloadCatalogues()
{
    // The catalogue files are shared: every open statistics window reloads.
    for (TStatForm *w : Windows()) {
        // Each window has a try of its own, so one that fails logs the error in its own name and
        // the others still reload.
        try {
            // The list and the category buttons go before the tables are read anew, so nothing on
            // screen refers to rows of the old catalogue.
            w->ClearCatalogueView();
            w->LoadCatalogue();
        } catch (const std::exception &e) {
            w->PostLogLine(QString::fromUtf8(e.what()), mpError, QDateTime::currentDateTime());
        }
    }
}

void TStatForm::SiteStateForgotten()
{
    // The next request first has to ask for the site's state again: NewReportTimerTimer looks at
    // this flag before it starts a report job. The text of state -1 is shown in red until then.
    m_siteStateKnown = false;
    m_trackingState = -1;
    showTrackingStateText(-1);
    PrintAction->setEnabled(false);
    PreviewAction->setEnabled(false);
}

void TStatForm::CatalogueResult(bool Succeeded)
{
    // Posted rather than handled here, because the call can come from a job's thread and the
    // controls belong to the main thread. event takes the message up there.
    zb::platform::postMessage(m_group, WM_CATALOGUE_RESULT, Succeeded ? 1 : 0, 0);
}

void TStatForm::ReportResult(bool HasData, const QString &FailureText)
{
    ReportResultOf(0, HasData, FailureText);
}

void TStatForm::ReportResultOf(std::uint64_t Serial, bool HasData, const QString &FailureText)
{
    auto *p = new TResultPayload{Serial, FailureText};
    // Ownership follows the post: when it succeeds, event frees the payload; when it fails, nobody
    // else will, so it is deleted here.
    if (!zb::platform::postMessage(m_group, WM_REPORT_RESULT, HasData ? 1 : 0, reinterpret_cast<zb::platform::LPARAM>(p)))
        delete p;
}

void TStatForm::SiteStateResult(const TSiteStateRecord &Record)
{
    // A copy of its own, since the caller's record may be gone when the message is handled. It is
    // freed in event, or here when posting fails.
    auto *r = new TSiteStateRecord(Record);
    if (!zb::platform::postMessage(m_group, WM_SITE_STATE_RESULT, 0, reinterpret_cast<zb::platform::LPARAM>(r)))
        delete r;
}

void TStatForm::CloseWindow()
{
    // Posting lets the code that asked for the close finish before the window acts on it.
    zb::platform::postMessage(m_group, zb::platform::WM_CLOSE, 0, 0);
}

void TStatForm::ArmLogin()
{
    if (!m_tormel)
        return;
    // One call: the next log-on resumes with a refresh of what is shown.
    QMetaObject::invokeMethod(this, [this] {
        m_tormel->OnLogin = [this](QObject *) {
            m_tormel->OnLogin = nullptr;
            showStatusText(QString(), false);
            // Without a catalogue there is no report to refresh, so the catalogue has to be
            // fetched first.
            if (m_catalogueMissing)
                fetchCatalogue();
            else
                RefreshActionExecute(this);
        };
    }, Qt::QueuedConnection);
}

// ============================================================================ status

void TStatForm::updateStatusPanel()
{
    // No report: the panel takes the report's place.
    // Over the empty report area (never changing the layout, so the report's
    // splitter shares stay as they are).
    const bool fill = m_loadedParts == 0 && !StatusPanel->text().isEmpty();
    // StatusPanel stays the one holder of the message, which StatusText returns; the overlay is a
    // copy of its text and colour. Whether it shows depends on m_loadedParts too, so code that
    // changes that number calls this method again.
    StatusOverlay->setText(StatusPanel->text());
    StatusOverlay->setStyleSheet(StatusPanel->styleSheet());
    StatusOverlay->setGeometry(DataSplitter->geometry());
    StatusOverlay->setVisible(fill);
    // The message shows once: in the report's place, or as the band above
    // the report (no band without a message).
    StatusPanel->setVisible(!fill && !StatusPanel->text().isEmpty());
    if (fill)
        StatusOverlay->raise();
}

void TStatForm::showStatusText(const QString &Text, bool Red)
{
    // The hook hears real messages only; clearing the line is not reported.
    if (OnStatusText && !Text.isEmpty())
        OnStatusText(Text, Red);
    // The style sheet goes first because updateStatusPanel copies it to the overlay along with the
    // text.
    StatusPanel->setStyleSheet(Red ? QStringLiteral("color: red;") : QString());
    StatusPanel->setText(Text);
    updateStatusPanel();
    QString line = Text;
    // The status bar has one line, so each break character becomes a space; a "\r\n" turns into
    // two. The text in the report's place keeps its breaks.
    line.replace(u'\r', u' ').replace(u'\n', u' ');
    m_statusLine = Text.isEmpty() ? QString() : u' ' + line;
    StatusPanels[0]->setToolTip(m_statusLine);
    StatusPanels[0]->setStyleSheet(StatusPanel->styleSheet());
    fitStatusLine();
}

void TStatForm::fitStatusLine()
{
    // A line longer than the panel ends in "..." (whole in the panel's tip).
    QLabel *panel = StatusPanels[0];
    // The full line is kept in m_statusLine and shortened anew at each resize. Shortening the
    // label's own text again would lose the end for good once the panel had been narrow.
    panel->setText(panel->fontMetrics().elidedText(m_statusLine, Qt::ElideRight, panel->contentsRect().width()));
}

void TStatForm::showTrackingState()
{
    showTrackingStateText(m_trackingState);
}

void TStatForm::showTrackingStateText(int State)
{
    const QString text = TrackingStateText(State);
    // A state without a text leaves the panel as it is, except for 0, which blanks it.
    if (text.isEmpty() && State != 0)
        return;
    StatusPanels[2]->setText(QStringLiteral(" ") + text);
    // "Unknown" stands out in red.
    StatusPanels[2]->setStyleSheet(State == -1 ? QStringLiteral("color: red;") : QString());
}

QString TStatForm::StatusText() const
{
    return StatusPanel->text();
}

void TStatForm::showBusy()
{
    // Stop goes on and Refresh off. The combined button follows through the actions' changed
    // signals and turns into "Stop".
    zb::platform::SetProgressBusy(Gauge, true);
    StopAction->setEnabled(true);
    RefreshAction->setEnabled(false);
    m_reportShown = false;
}

void TStatForm::showIdle(bool KeepText)
{
    // KeepText is for callers whose message has to outlast the end of the work; all others start
    // from an empty line and set theirs afterwards.
    if (!KeepText)
        showStatusText(QString(), false);
    zb::platform::SetProgressBusy(Gauge, false);
    StopAction->setEnabled(false);
    RefreshAction->setEnabled(true);
}

bool TStatForm::JobsRunning() const
{
    if (!m_jobs)
        return false;
    std::int32_t jobs = 0, running = 0;
    // The group's total of jobs decides, not the number running, so a job that has not ended yet
    // keeps the window busy. A failed query counts as no jobs, and so does a window without a job
    // manager.
    return m_jobs->GetGroupCounts(m_group, &jobs, &running) == S_OK && jobs > 0;
}

bool TStatForm::Busy() const
{
    // Until a job's result has been handled, not only until the job has gone.
    return m_client->RunningCommand != 0 || JobsRunning() || m_restartPending || m_siteStateQueryRunning ||
           m_reportRequestPending || m_catalogueRunning || m_serial != 0;
}

QString TStatForm::reportAndCategory() const
{
    if (m_request.ReportName.isEmpty())
        return {};
    // The category is not in the request: it comes from the report's row in the parameter table
    // and is then looked up by its number.
    const QHash<QString, QString> params = findRow(m_client->ParamReportTable(), QStringLiteral("code"), m_request.ReportCode);
    return m_request.ReportName + QStringLiteral(" / ") + categoryName(params.value(QStringLiteral("id_category")));
}

void TStatForm::updateCaptions()
{
    // The same group name goes into the name panel here and into the title through Caption; both
    // ask whether the group box is enabled, the mark of a report that knows page groups.
    QString name = reportAndCategory();
    // A report of page groups names the group it shows.
    if (!name.isEmpty() && GroupComboBox->isEnabled())
        name += QStringLiteral(" - ") + GroupComboBox->currentText();
    ReportNamePanel->setText(name);
    setWindowTitle(Caption());
}

QString TStatForm::Caption() const
{
    QString caption = kCaption + QStringLiteral(" :: ") + m_site.Description + QStringLiteral(" :: ") + m_site.Address;
    if (!m_request.ReportName.isEmpty()) {
        caption += QStringLiteral(" :: ") + m_request.ReportName;
        // The box is tested for null as well, so the caption can be asked for before the period
        // bar exists.
        if (GroupComboBox && GroupComboBox->isEnabled())
            caption += QStringLiteral(" :: ") + GroupComboBox->currentText();
    }
    return caption;
}

// ============================================================================ catalogue

QString TStatForm::categoryName(const QString &CategoryId) const
{
    // An unknown category gives an empty name, so a caller's "report / category" then ends after
    // the slash.
    return findRow(m_client->CategoryTable(), QStringLiteral("id_category"), CategoryId).value(QStringLiteral("name"));
}

void TStatForm::ClearCatalogueView()
{
    // Clearing the list changes its current item. While the flag is set that change does not open
    // a report.
    m_selecting = true;
    ListView->clear();
    m_selecting = false;
    clearCategoryButtons();
    FavoritesToolbarButton97->setEnabled(false);
}

void TStatForm::LoadCatalogue()
{
    try {
        // A catalogue that loads but has no revision counts as missing too. The flag then sends
        // the next request to fetchCatalogue instead of asking for a report.
        if (!m_client->LoadCatalogue() || m_client->CatalogueRevision().isEmpty()) {
            m_catalogueMissing = true;
            return;
        }
        m_catalogueMissing = false;
        // The old buttons go first; otherwise a reload would add a second set beside them.
        clearCategoryButtons();
        auto *group = new QActionGroup(CategoryToolBar);
        group->setExclusive(true);
        // rowsOf sorts by "id_num", so the buttons stand in the catalogue's own order, each
        // inserted before "Favorites".
        for (const auto &row : rowsOf(m_client->CategoryTable())) {
            auto *a = new QAction(row.value(QStringLiteral("name")), CategoryToolBar);
            CategoryToolBar->insertAction(m_favoritesButtonAction, a);
            a->setCheckable(true);
            a->setToolTip(row.value(QStringLiteral("title")));
            // The number kept here is what categoryClick compares to find the button to press, and
            // what InitReportWindow reads to open the first category.
            a->setData(row.value(QStringLiteral("id_category")));
            a->setObjectName(QStringLiteral("Category") + row.value(QStringLiteral("id_category")));
            // F1 on a category button: the help of the report categories.
            a->setProperty("HelpContext", kCategoryHelpContext);
            if (QWidget *button = CategoryToolBar->widgetForAction(a))
                button->setProperty("HelpContext", kCategoryHelpContext);
            group->addAction(a);
            const QString id = row.value(QStringLiteral("id_category"));
            connect(a, &QAction::triggered, this, [this, id] { categoryClick(id); });
            if (id == m_lastCategory)
                a->setChecked(true);
        }
        // Refills the report list after a reload, so the user stays in the category chosen before.
        if (!m_lastCategory.isEmpty())
            categoryClick(m_lastCategory);
    } catch (const std::exception &e) {
        PostLogLine(QString::fromUtf8(e.what()), mpError, QDateTime::currentDateTime());
    }
}

void TStatForm::clearCategoryButtons()
{
    for (QAction *a : CategoryToolBar->actions()) {
        // Walks over all actions of the bar and spares "Favorites", which is built once with the
        // window. Deleting later matters when the clearing was started by one of these very
        // actions: it stays valid until its signal has returned.
        if (a != m_favoritesButtonAction) {
            CategoryToolBar->removeAction(a);
            a->deleteLater();
        }
    }
}

void TStatForm::categoryClick(const QString &CategoryId)
{
    // Leaving the favourites also disables deleting from them, as updateFavoriteActions asks this
    // flag.
    m_favoritesShown = false;
    FavoritesToolbarButton97->setChecked(false);
    m_lastCategory = CategoryId;
    // The buttons are set from the category's number and not left to the click, because this
    // method is also called from code, where no button was pressed.
    for (QAction *a : CategoryToolBar->actions())
        a->setChecked(a->data().toString() == CategoryId);
    // Held until the list is complete, so that filling it selects no report; the caller or the
    // user picks one afterwards.
    m_selecting = true;
    ListView->clear();
    for (const auto &report : rowsOf(m_client->ReportTable())) {
        const auto params = findRow(m_client->ParamReportTable(), QStringLiteral("code"), report.value(QStringLiteral("code")));
        // A report needs a row in the parameter table, and this row names its category. One
        // without a row cannot be shown and is left out.
        if (params.isEmpty() || params.value(QStringLiteral("id_category")) != CategoryId)
            continue;
        const QString version = params.value(QStringLiteral("version_plugin"));
        // Only reports for plug-in version "1" or "2" that are not hidden are listed. A missing
        // "hidden" value reads as empty and so counts as visible.
        if ((version != u"1" && version != u"2") || params.value(QStringLiteral("hidden")) == u"1")
            continue;
        auto *item = new QListWidgetItem(report.value(QStringLiteral("name")), ListView);
        // The item carries the report's id in the user role and its code one role higher.
        // Selection, favourites and dragging read the id; the visible name is not used to find a
        // report.
        item->setData(Qt::UserRole, report.value(QStringLiteral("id_report")));
        item->setData(Qt::UserRole + 1, report.value(QStringLiteral("code")));
        item->setToolTip(report.value(QStringLiteral("description")));
    }
    m_selecting = false;
}

bool TStatForm::SelectReport(const QString &Code)
{
    // False is returned for a code that the catalogue lacks, and also for one that the list leaves
    // out as hidden or of another version.
    const auto report = findRow(m_client->ReportTable(), QStringLiteral("code"), Code);
    if (report.isEmpty())
        return false;
    const auto params = findRow(m_client->ParamReportTable(), QStringLiteral("code"), Code);
    const QString category = params.value(QStringLiteral("id_category"));
    // The list is rebuilt only when another category or the favourites are on screen, so a report
    // of the present list is picked without a flicker.
    if (category != m_lastCategory || m_favoritesShown)
        categoryClick(category);
    for (int i = 0; i < ListView->count(); ++i) {
        if (ListView->item(i)->data(Qt::UserRole).toString() == report.value(QStringLiteral("id_report"))) {
            // Setting the row that is already current raises no signal, so the handler is called
            // directly; in the other case the change of the current item calls it.
            if (ListView->currentRow() == i)
                listViewSelectItem();
            else
                ListView->setCurrentRow(i);
            return true;
        }
    }
    return false;
}

void TStatForm::LoadFavorites()
{
    const QString file = StatCacheRoot(m_corePath) + QStringLiteral("favorite.dat");
    zb::dataset::DataSet loaded;
    bool ok = false;
    try {
        // The file counts as good only with all three fields, since each of them is read below.
        ok = LoadTableFile(loaded, file) && loaded.Active() && loaded.FindField(QStringLiteral("id_report")) &&
             loaded.FindField(QStringLiteral("sort_cat")) && loaded.FindField(QStringLiteral("sort_rep"));
    } catch (const std::exception &) {
        ok = false;
    }
    if (!ok) {
        // Missing or damaged: gone, so that every window starts it anew; the
        // rows this window holds stay.
        QFile::remove(file);
    }
    // With a good file the table is rebuilt from it. Without one, rows already held stay
    // untouched, and only a window that has none yet gets an empty table.
    if (ok || !m_favorites.Active()) {
        QList<std::array<int, 3>> rows;
        if (ok) {
            for (loaded.First(); !loaded.Eof(); loaded.Next()) {
                // The number is read as text and then converted, so a file that keeps "id_report"
                // in a text field works as well. The rebuilt table holds it as an integer.
                rows.append({loaded.FieldByName(QStringLiteral("id_report"))->AsString().toInt(),
                             loaded.FieldByName(QStringLiteral("sort_cat"))->AsInteger(),
                             loaded.FieldByName(QStringLiteral("sort_rep"))->AsInteger()});
            }
        } else if (m_favorites.Active()) {
            return;
        }
        // The rows were copied into a plain list beforehand; the table can now be reset and
        // defined anew without depending on the file's own structure.
        ResetMemTable(m_favorites);
        m_favorites.FieldDefs().Add(QStringLiteral("id_report"), zb::dataset::FieldType::Integer);
        m_favorites.FieldDefs().Add(QStringLiteral("sort_cat"), zb::dataset::FieldType::Integer);
        m_favorites.FieldDefs().Add(QStringLiteral("sort_rep"), zb::dataset::FieldType::Integer);
        m_favorites.CreateDataSet();
        for (const auto &r : rows) {
            m_favorites.Append();
            m_favorites.FieldByName(QStringLiteral("id_report"))->SetAsInteger(r[0]);
            m_favorites.FieldByName(QStringLiteral("sort_cat"))->SetAsInteger(r[1]);
            m_favorites.FieldByName(QStringLiteral("sort_rep"))->SetAsInteger(r[2]);
            m_favorites.Post();
        }
    }
    // Catalogue order, whatever the order of adding.
    m_favorites.IndexDefs().Clear();
    m_favorites.AddIndex(QStringLiteral("FavIdx"), QStringLiteral("sort_cat;sort_rep"));
    m_favorites.SetIndexName(QStringLiteral("FavIdx"));
    // The favourites on screen show the new state.
    if (m_favoritesShown)
        FavoriteToolbarButton97Click(false);
    FavoritesToolbarButton97->setEnabled(!m_catalogueMissing);
    updateFavoriteActions();
}

void TStatForm::updateFavoriteActions()
{
    // Called after each change of the selection, the list or the table; the actions keep no state
    // of their own.
    const bool selected = ListView->currentItem() != nullptr;
    const bool can = CanAddToFavorites();
    AddToFavoritesAction->setEnabled(can);
    // Only a report of the favourites' own list can leave it.
    DeleteFromFavAction->setEnabled(m_favoritesShown && selected && m_favorites.Active());
}

void TStatForm::saveFavorites()
{
    try {
        // After a successful save all windows, this one too, load the file again, so order and
        // lists come from what was really written. After a failed one the other windows must not
        // reload: the file lacks the change.
        SaveTableFile(m_favorites, StatCacheRoot(m_corePath) + QStringLiteral("favorite.dat"));
    } catch (const EStatFileError &e) {
        // The table keeps the change; the other windows keep theirs.
        PostLogLine(e.message(), mpError, QDateTime::currentDateTime());
        if (m_favoritesShown)
            FavoriteToolbarButton97Click(false);
        updateFavoriteActions();
        return;
    }
    // Every statistics window of the process shows the shared list.
    for (TStatForm *w : Windows())
        w->LoadFavorites();
}

void TStatForm::DeleteFromFavActionExecute()
{
    try {
        QListWidgetItem *item = ListView->currentItem();
        // Brings the action up to date before it is asked, since this method is also reached from
        // the Delete key.
        updateFavoriteActions();
        if (!item || !DeleteFromFavAction->isEnabled())
            return;
        if (zb::platform::MessageDlg(
                QStringLiteral("Are you sure you want to delete the report '%1' from Favorites?").arg(item->text()),
                zb::platform::TMsgDlgType::mtConfirmation, zb::platform::mbYes | zb::platform::mbNo, this) !=
            zb::platform::mrYes)
            return;
        const int id = item->data(Qt::UserRole).toInt();
        for (m_favorites.First(); !m_favorites.Eof(); m_favorites.Next()) {
            // A report can be in the table only once, as CanAddToFavorites refuses a second entry;
            // the search can end at the first match, and Delete has moved the cursor anyway.
            if (m_favorites.FieldByName(QStringLiteral("id_report"))->AsInteger() == id) {
                m_favorites.Delete();
                break;
            }
        }
        saveFavorites();
    } catch (const std::exception &e) {
        PostLogLine(QString::fromUtf8(e.what()), mpError, QDateTime::currentDateTime());
    }
}

QStringList TStatForm::FavoriteCaptions() const
{
    QStringList out;
    // Listing moves the table's cursor, although nothing visible changes; hence the cast in a
    // const method.
    for (const auto &report : const_cast<TStatForm *>(this)->favoriteReports())
        out << report.value(QStringLiteral("name"));
    return out;
}

QList<QHash<QString, QString>> TStatForm::favoriteReports()
{
    QList<QHash<QString, QString>> out;
    if (!m_favorites.Active())
        return out;
    // Walks the favourites in index order, by category and then by report. The lookups inside run
    // on the catalogue tables and leave this cursor alone.
    for (m_favorites.First(); !m_favorites.Eof(); m_favorites.Next()) {
        const QString id = m_favorites.FieldByName(QStringLiteral("id_report"))->AsString();
        const auto report = findRow(m_client->ReportTable(), QStringLiteral("id_report"), id);
        // A favourite whose report left the catalogue is not listed, but kept.
        if (report.isEmpty() ||
            findRow(m_client->ParamReportTable(), QStringLiteral("code"), report.value(QStringLiteral("code"))).isEmpty())
            continue;
        out << report;
    }
    return out;
}

void TStatForm::FavoriteToolbarButton97Click(bool Explain)
{
    // Favourites and categories exclude each other, but the button is no member of the categories'
    // action group, so the others are released by hand below.
    m_favoritesShown = true;
    FavoritesToolbarButton97->setChecked(true);
    for (QAction *a : CategoryToolBar->actions()) {
        if (a != m_favoritesButtonAction)
            a->setChecked(false);
    }
    // The chosen report's id is remembered before the list is cleared. If the report is still a
    // favourite its item becomes current again, and m_selecting keeps this from loading the report
    // anew.
    const QString current = ListView->currentItem() ? ListView->currentItem()->data(Qt::UserRole).toString() : QString();
    m_selecting = true;
    ListView->clear();
    for (const auto &report : favoriteReports()) {
        auto *item = new QListWidgetItem(report.value(QStringLiteral("name")), ListView);
        item->setData(Qt::UserRole, report.value(QStringLiteral("id_report")));
        item->setData(Qt::UserRole + 1, report.value(QStringLiteral("code")));
        item->setToolTip(report.value(QStringLiteral("description")));
        if (item->data(Qt::UserRole).toString() == current)
            ListView->setCurrentItem(item);
    }
    m_selecting = false;
    updateFavoriteActions();
    // The explanation is for an empty table only. Favourites whose reports are no longer in the
    // catalogue give an empty list but no box.
    if (Explain && (!m_favorites.Active() || m_favorites.RecordCount() == 0))
        zb::platform::ShowMessage(QStringLiteral("Use 'Favorites' to keep the reports you most often use for quick access. "
                                                 "Drag and drop a report name on the 'Favorites' button to add it to the "
                                                 "'Favorites' category."),
                                  this);
}

bool TStatForm::CanAddToFavorites() const
{
    const QListWidgetItem *item = ListView->currentItem();
    // Needs a selected report and an active table, and refuses one that is already listed. Besides
    // the menu action, the drag handler asks this at every move over the button.
    if (!item || !m_favorites.Active())
        return false;
    const int id = item->data(Qt::UserRole).toInt();
    auto &favorites = const_cast<zb::dataset::DataSet &>(m_favorites);
    for (favorites.First(); !favorites.Eof(); favorites.Next()) {
        if (favorites.FieldByName(QStringLiteral("id_report"))->AsInteger() == id)
            return false;
    }
    return true;
}

void TStatForm::AddToFavoritesActionExecute()
{
    try {
        QListWidgetItem *item = ListView->currentItem();
        if (!item || !CanAddToFavorites())
            return;
        // The favourite keeps its own copy of the sort numbers: the category's "id_num" and the
        // report's. A report numbered 9 in category 1 therefore comes before one numbered 5 in
        // category 2, in whatever order they were added.
        const QString id = item->data(Qt::UserRole).toString();
        const auto report = findRow(m_client->ReportTable(), QStringLiteral("id_report"), id);
        const auto params = findRow(m_client->ParamReportTable(), QStringLiteral("code"), report.value(QStringLiteral("code")));
        const auto category = findRow(m_client->CategoryTable(), QStringLiteral("id_category"),
                                      params.value(QStringLiteral("id_category")));
        m_favorites.Append();
        m_favorites.FieldByName(QStringLiteral("id_report"))->SetAsInteger(id.toInt());
        m_favorites.FieldByName(QStringLiteral("sort_rep"))->SetAsInteger(report.value(QStringLiteral("id_num")).toInt());
        m_favorites.FieldByName(QStringLiteral("sort_cat"))->SetAsInteger(category.value(QStringLiteral("id_num")).toInt());
        m_favorites.Post();
        saveFavorites();
    } catch (const std::exception &e) {
        PostLogLine(QString::fromUtf8(e.what()), mpError, QDateTime::currentDateTime());
    }
}

// ============================================================================ start-up

void TStatForm::InitReportWindow()
{
    // While this is false closeQuery refuses to close and only notes the wish, which the end of
    // this method then carries out. The message boxes on the way run event loops, so such a close
    // can come in.
    m_idle = false;
    m_closeRequested = false;
    showTrackingState();
    if (m_site.Stat == kStatNotActive) {
        PostLogLine(NotActiveText(m_site.Address), mpFatalError, QDateTime::currentDateTime());
        // The window must count as idle again before the queued close runs, or that close would be
        // refused.
        m_idle = true;
        QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
        return;
    }
    m_request.SiteId = m_site.Id;
    applyView();
    // Set before the first report is chosen: listViewSelectItem adds a report to the history only
    // from here on.
    m_fullyStarted = true;
    if (!m_catalogueMissing && CategoryToolBar->actions().size() > 0) {
        // Category "1" is opened when the catalogue has it, otherwise the bar's first button.
        const QString first = CategoryToolBar->actions().first()->data().toString();
        categoryClick(findRow(m_client->CategoryTable(), QStringLiteral("id_category"), QStringLiteral("1")).isEmpty()
                          ? first
                          : QStringLiteral("1"));
        // The report "003" when the catalogue has it, else the category's first.
        if (!SelectReport(QStringLiteral("003")) && ListView->count() > 0)
            ListView->setCurrentRow(0);
    }
    FavoritesToolbarButton97->setEnabled(!m_catalogueMissing);
    ShowUnsavedReminder();
    bool logged = false;
    try {
        logged = m_tormel->Get_Logged();
    } catch (const std::exception &) {
    }
    // Without a log-on only cached reports can be shown. The window says so and waits for the next
    // log-on to resume by itself.
    if (!logged) {
        showStatusText(QStringLiteral("Attention! You are viewing the cached reports.\r\nClick 'Refresh' or press F5 if "
                                      "you want to see the updated reports."),
                       true);
        ArmLogin();
    } else if (!m_siteStateKnown) {
        // The report request is held back until the site's state is known. The mark set here makes
        // onSiteState send it; a cached report that needs no update leaves the mark off.
        if (!m_catalogueMissing)
            m_reportRequestPending = m_newReportDue || !m_reportShown;
        startSiteStateQuery();
    }
    m_idle = true;
    // A close that was refused during the start is repeated now.
    if (m_closeRequested)
        close();
}

void TStatForm::startSiteStateQuery()
{
    // One query at a time is enough; whoever waits for the state is served by the answer to the
    // running one.
    if (m_siteStateQueryRunning || !m_jobs)
        return;
    m_siteStateQueryRunning = true;
    auto job = m_client->NewSiteStateJob(ReadPageGroupStamp());
    job->Revision = m_client->CatalogueRevision();
    // An empty job number means that the manager did not accept the job. The mark is taken back,
    // as no answer will come to clear it.
    if (m_jobs->AddJob(m_group, job.get(), {}, {}, {}).isEmpty())
        m_siteStateQueryRunning = false;
}

void TStatForm::fetchCatalogue()
{
    StopAction->setEnabled(false);
    RefreshAction->setEnabled(false);
    showStatusText(kCatalogueText, true);
    FavoritesToolbarButton97->setEnabled(false);
    zb::platform::SetProgressBusy(Gauge, true);
    // The state comes first: onSiteState calls this method again once the answer is there and the
    // catalogue is still missing.
    if (!m_siteStateKnown) {
        startSiteStateQuery();
        return;
    }
    if (!m_jobs)
        return;
    // Removes the mark of an earlier stop, which would otherwise still stand when the new job
    // begins.
    m_client->StopRequested = false;
    auto job = m_client->NewCatalogueJob(ReadPageGroupStamp());
    m_catalogueRunning = !m_jobs->AddJob(m_group, job.get(), {}, {}, {}).isEmpty();
}

void TStatForm::onSiteState(const TSiteStateRecord &Record)
{
    // Cleared before anything else, because the code below may have to start another query.
    m_siteStateQueryRunning = false;
    try {
        // If storing the answer fails, the assignment does not happen and the former tracking
        // state stays; the rest of the handling goes on.
        m_trackingState = m_client->ApplySiteState(Record, m_trackingState);
    } catch (const EStatFileError &e) {
        PostLogLine(e.message(), mpError, QDateTime::currentDateTime());
    }
    m_siteStateKnown = Record.Valid;
    if (Record.Valid) {
        m_weekStartFlag = Record.WeekStartDay != 0 ? 1 : 0;
        FillWeekDayMenu();
    }
    showTrackingState();
    // Only a valid answer may close the window. A failed query leaves the last known state
    // standing, which is no ground for closing.
    if (Record.Valid && m_trackingState == kStatNotActive) {
        PostLogLine(NotActiveText(m_site.Address), mpFatalError, QDateTime::currentDateTime());
        close();
        return;
    }
    if (m_catalogueMissing) {
        if (m_siteStateKnown) {
            // The waiting request is dropped, since onCatalogue chooses a report when the tables
            // have come, and that choice makes its own request.
            m_reportRequestPending = false;
            fetchCatalogue();
        } else {
            zb::platform::SetProgressBusy(Gauge, false);
            showIdle();
            showStatusText(kCatalogueFailedText, true);
        }
    }
    if (m_reportRequestPending) {
        // The request goes out now, so the pending timer must not send a second one.
        NewReportTimer->stop();
        StoreControlsIntoRequest();
        m_reportRequestPending = false;
        bool logged = false;
        try {
            logged = m_tormel->Get_Logged();
        } catch (const std::exception &) {
        }
        // The log-on is asked again because it may have ended while the query ran.
        if (logged && m_siteStateKnown) {
            showBusy();
            startReportJob();
        } else {
            // The query failed: said, never a silent end.
            showIdle();
            showStatusText(QStringLiteral("No data."), true);
        }
    } else if (!m_siteStateKnown && !m_catalogueMissing) {
        // Nothing waited for the state: what the status line says stays.
        showIdle(true);
    }
    // Comes last so that the lock message replaces whatever the branches above have written.
    if (m_client->Locked())
        showStatusText(m_client->LockMessage(), true);
}

void TStatForm::onCatalogue(bool Succeeded)
{
    m_catalogueRunning = false;
    zb::platform::SetProgressBusy(Gauge, false);
    RefreshAction->setEnabled(true);
    if (!Succeeded) {
        showIdle();
        showStatusText(kCatalogueFailedText, true);
        if (m_client->Locked())
            showStatusText(m_client->LockMessage(), true);
        return;
    }
    // The view is emptied and the fresh files are read. LoadCatalogue sets m_catalogueMissing
    // itself, which is why the flag is tested after it: a job can succeed and still leave nothing
    // usable.
    ClearCatalogueView();
    LoadCatalogue();
    if (m_catalogueMissing) {
        showIdle();
        showStatusText(kCatalogueFailedText, true);
        return;
    }
    showStatusText(kCatalogueRetrievedText, false);
    FavoritesToolbarButton97->setEnabled(true);
    // The report shown before the fetch is chosen again if the new catalogue still lists it;
    // otherwise the first category opens with report "003" or its first entry.
    const QString code = m_request.ReportCode;
    if (code.isEmpty() || !SelectReport(code)) {
        categoryClick(CategoryToolBar->actions().isEmpty() ? QString() : CategoryToolBar->actions().first()->data().toString());
        if (!SelectReport(QStringLiteral("003")) && ListView->count() > 0)
            ListView->setCurrentRow(0);
    }
    // The report's own text goes over it; otherwise the fetch is told.
    if (StatusText().isEmpty())
        showStatusText(kCatalogueRetrievedText, false);
    if (m_client->Locked())
        showStatusText(m_client->LockMessage(), true);
}

// ============================================================================ selection

QString TStatForm::reportParam(const QString &Field) const
{
    // A field the catalogue lacks gives an empty text. Switches read through reportParamOn are
    // then off, while tests of the form "not 0" count the missing field as on.
    return findRow(m_client->ParamReportTable(), QStringLiteral("code"), m_request.ReportCode).value(Field.toLower());
}

bool TStatForm::reportParamOn(const QString &Field) const
{
    return reportParam(Field).trimmed() == u"1";
}

void TStatForm::listViewSelectItem()
{
    QListWidgetItem *item = ListView->currentItem();
    if (!item)
        return;
    const auto report = findRow(m_client->ReportTable(), QStringLiteral("id_report"), item->data(Qt::UserRole).toString());
    if (report.isEmpty())
        return;
    // The row of the report being left is stored in its history entry, before the view is cleared.
    // During a replay ReplayHistory has already done this.
    if (!m_replaying)
        SaveGridPosition();
    AddToFavoritesAction->setEnabled(false);
    NewReportTimer->stop();
    // Drops a request still under way for the previous report; its answer will no longer match
    // m_serial.
    StopActionExecute(this);
    updateFavoriteActions();
    ClearReportView();
    // During a replay m_request already holds the whole history entry and must not be overwritten.
    if (!m_replaying) {
        m_request.ExtraParams.clear();
        m_request.ReportCode = report.value(QStringLiteral("code"));
        m_request.ReportName = report.value(QStringLiteral("name"));
        m_request.Batch = 0;
    }
    // Period and counting are read before ApplyReportParameters sets the new report's defaults.
    // Further down they are put back if the new report offers them, so the user's choice carries
    // over from report to report.
    const QString period = GetPeriodKind();
    const QString counting = VisitorsComboBox->currentText();
    ApplyReportParameters();
    if (!m_replaying) {
        QToolButton *b = nullptr;
        for (QToolButton *k : {DayToolbarButton97, WeekToolbarButton97, MonthToolbarButton97, YearToolbarButton97}) {
            if (k->text() == period)
                b = k;
        }
        // A period the new report does not offer is left alone, and the report's own default stays
        // checked.
        if (b && b->isEnabled())
            b->setChecked(true);
        const int at = VisitorsComboBox->findText(counting);
        if (at >= 0)
            VisitorsComboBox->setCurrentIndex(at);
        AnalyzeToolbarButton97->setChecked(false);
        // Follows the restoring of the controls, since the request is filled from them. Cache
        // file, captions and history entry all depend on it, so they come afterwards.
        StoreControlsIntoRequest();
        UpdatePeriodControls();
        updateCaptions();
        ShowReportFromCache();
        // If the cached copy turns out to be good enough, m_newReportDue is false and the timer's
        // handler returns without a request.
        NewReportTimer->start();
        // Neither the start of the window nor a replay adds to the history; the entry stores the
        // finished request.
        if (m_fullyStarted && m_recording) {
            m_history.Add(m_request);
            rebuildHistoryMenus();
        }
    }
}

void TStatForm::ApplyReportParameters()
{
    const auto params = findRow(m_client->ParamReportTable(), QStringLiteral("code"), m_request.ReportCode);
    // Without a parameter row every switch reads as off: no periods, no counting kinds and no
    // batches. The log line explains the bare window.
    if (params.isEmpty())
        PostLogLine(QStringLiteral("Cannot find report parameters for %1 report.").arg(m_request.ReportCode), mpError,
                    QDateTime::currentDateTime());
    auto on = [&](const char *F) { return params.value(QLatin1String(F)).trimmed() == u"1"; };
    // A missing number reads as 0, and a batch size of 0 keeps the records bar hidden even if
    // viewing by batches is switched on.
    m_request.BatchSize = params.value(QStringLiteral("batchsize")).toInt();
    m_request.UseBatch = on("viewbybatch");
    BatchToolBar->setVisible(m_request.UseBatch && m_request.BatchSize > 0);
    const std::pair<QToolButton *, const char *> periods[] = {{DayToolbarButton97, "period_day"},
                                                              {WeekToolbarButton97, "period_week"},
                                                              {MonthToolbarButton97, "period_month"},
                                                              {YearToolbarButton97, "period_year"}};
    for (const auto &[b, field] : periods)
        b->setEnabled(on(field));
    const QString def = params.value(QStringLiteral("period_default")).trimmed().toLower();
    for (const auto &[b, field] : periods) {
        // Cutting the first 7 characters, "period_", leaves the word that the default is compared
        // with: "period_week" gives "week".
        if (QLatin1String(field).mid(7) == def)
            b->setChecked(true);
    }
    // The kinds are always added in the same order, but only those the report supports. The
    // position in the box is part of the key under which column widths are stored, so changing the
    // order would mix up stored widths.
    VisitorsComboBox->clear();
    if (on("report_visitor"))
        VisitorsComboBox->addItem(kCountVisitors);
    if (on("report_visit"))
        VisitorsComboBox->addItem(kCountVisits);
    if (on("report_surf"))
        VisitorsComboBox->addItem(kCountViews);
    VisitorsComboBox->setEnabled(VisitorsComboBox->count() >= 2);
    const QString kind = params.value(QStringLiteral("report_default")).trimmed().toLower();
    // The report's default is searched by its text. When the report does not offer it the search
    // gives -1, and the first entry is taken instead.
    const int at = VisitorsComboBox->findText(kind == u"visit" ? kCountVisits : kind == u"surf" ? kCountViews : kCountVisitors);
    VisitorsComboBox->setCurrentIndex(std::max(0, at));
    AnalyzeToolbarButton97->setEnabled(on("tendency"));
    AnalyzeToolbarButton97->setChecked(false);
    // Page groups apply only to reports whose parameter "Group" is 1.
    GroupComboBox->setEnabled(on("group"));
    if (!GroupComboBox->isEnabled()) {
        // A group chosen earlier must not stay behind a disabled box, so the selection goes back
        // to the first entry.
        m_groups.Select(0);
        GroupComboBox->setCurrentIndex(0);
    }
    updateFavoriteActions();
}

void TStatForm::StoreControlsIntoRequest()
{
    // Copies the controls into the request and nothing else: report code, name, batch and extra
    // parameters are set by the methods that change them.
    m_request.Date = DateTimePicker->date();
    m_request.Period = GetPeriodKind();
    m_request.Visitors = VisitorsComboBox->currentText();
    m_request.FullAnalysis = AnalyzeToolbarButton97->isChecked();
    // A report that knows no page groups sends an empty group, whatever the box held before.
    m_request.PageGroup = GroupComboBox->isEnabled() ? m_groups.GroupId() : QString();
    m_request.SiteId = m_site.Id;
}

void TStatForm::visitorsChange()
{
    // The refresh comes first because it stores the controls in m_request; the history entry is
    // then overwritten with the completed request.
    RefreshActionExecute(this);
    UpdateHistoryEntry();
}

void TStatForm::VisitorsToolbarButton97Click(QToolButton *Button)
{
    const int at = VisitorsComboBox->findText(Button->text());
    if (at < 0)
        return;
    // Setting the index from code raises no activated signal, so the change is carried out by the
    // call that follows.
    VisitorsComboBox->setCurrentIndex(at);
    visitorsChange();
}

void TStatForm::SyncShowByButtons()
{
    for (QToolButton *b : VisitorsButtons)
        b->setChecked(b->text() == VisitorsComboBox->currentText());
}

void TStatForm::UpdateBatchButtons()
{
    // The free functions work out states and tips from the three numbers alone. A report without
    // batches gets every button disabled, whatever they say.
    const TBatchButtons b = BatchButtons(m_request.Batch, m_request.BatchSize, m_request.RecordCount);
    const bool use = m_request.UseBatch && m_request.BatchSize > 0;
    // The records bar only for a report viewed by batches: the others give
    // its row to the table and the chart.
    BatchToolBar->setVisible(use);
    Firsttbb->setEnabled(use && b.First);
    Prev50tbb->setEnabled(use && b.Previous);
    SelectBatchToolbarButton97->setEnabled(use && b.Show);
    Next50tbb->setEnabled(use && b.Next);
    Lasttbb->setEnabled(use && b.Last);
    Firsttbb->setToolTip(b.FirstHint);
    Prev50tbb->setToolTip(b.PreviousHint);
    SelectBatchToolbarButton97->setToolTip(b.ShowHint);
    Next50tbb->setToolTip(b.NextHint);
    Lasttbb->setToolTip(b.LastHint);
}

QStringList TStatForm::BatchMenuItems() const
{
    return BatchMenuCaptions(m_request.RecordCount, m_request.BatchSize);
}

void TStatForm::SetBatch(int Batch)
{
    // Keeps the number between 0 and the last batch, so "Previous" on the first batch asks for -1
    // and gets 0.
    m_request.Batch = std::clamp(Batch, 0, LastBatch(m_request.RecordCount, m_request.BatchSize));
    RefreshActionExecute(this);
    UpdateHistoryEntry();
}

// ============================================================================ periods

QString TStatForm::GetPeriodKind() const
{
    for (QToolButton *b : {DayToolbarButton97, WeekToolbarButton97, MonthToolbarButton97, YearToolbarButton97}) {
        // A button counts only while it is enabled as well as checked. Since disabling does not
        // release it, a period left over from another report would otherwise be taken as chosen.
        if (b->isEnabled() && b->isChecked())
            return b->text();
    }
    return {};
}

int TStatForm::GetPeriodIndex() const
{
    const QString k = GetPeriodKind();
    // The numbers 0 to 3 are stored with the column widths as the view's period, so their order
    // must stay. -1 stands for no period.
    return k == kPeriodDay ? 0 : k == kPeriodWeek ? 1 : k == kPeriodMonth ? 2 : k == kPeriodYear ? 3 : -1;
}

void TStatForm::SetPeriodByName(const QString &Kind)
{
    for (QToolButton *b : {DayToolbarButton97, WeekToolbarButton97, MonthToolbarButton97, YearToolbarButton97}) {
        // Checking by code raises no clicked signal, so this alone starts no request; an unknown
        // name changes nothing.
        if (b->text() == Kind)
            b->setChecked(true);
    }
}

QDate TStatForm::Date() const
{
    return DateTimePicker->date();
}

void TStatForm::SetDate(const QDate &Date)
{
    // The same date again is no change and must not clear and reload the report.
    if (Date == DateTimePicker->date())
        return;
    DateTimePicker->setDate(Date); // dateChanged requests the report
}

void TStatForm::dateChanged()
{
    // Another date has other rows, so viewing starts at the first batch again.
    m_request.Batch = 0;
    RefreshActionExecute(DateTimePicker);
    UpdateHistoryEntry();
}

void TStatForm::periodButtonClick()
{
    // As with a new date, the batch goes back to the first one, and the change overwrites the
    // current history entry instead of adding one.
    m_request.Batch = 0;
    RefreshActionExecute(this);
    UpdateHistoryEntry();
}

void TStatForm::PrevPerSpeedButtonClick()
{
    // StepPeriod is given the kind and the date and moves by one period. The request then follows
    // from the date's change.
    SetDate(StepPeriod(GetPeriodKind(), Date(), -1));
}

void TStatForm::NextPerSpeedButtonClick()
{
    SetDate(StepPeriod(GetPeriodKind(), Date(), 1));
}

void TStatForm::FillWeekDayMenu()
{
    WeekDayPopupMenu->clear();
    // Monday first, or Sunday first for weeks that start on Sunday.
    const QDate first = QDate(2006, 1, m_weekStartFlag != 0 ? 1 : 2);
    // 1 January 2006 was a Sunday, so seven days from the 1st or the 2nd give the names in the
    // order wanted. The year plays no other part.
    for (int i = 0; i < 7; ++i) {
        const QDate day = first.addDays(i);
        QAction *a = WeekDayPopupMenu->addAction(
            zb::platform::formatDateTime(QStringLiteral("dddd"), zb::platform::dateTimeOf(day)));
        a->setCheckable(true);
        a->setData(day.dayOfWeek());
        connect(a, &QAction::triggered, this, [this, i] {
            // The chosen weekday of the same week.
            const QList<QAction *> items = WeekDayPopupMenu->actions();
            // Finds the place of the current weekday in the menu and moves by the difference. With
            // Monday first, a date on Wednesday stands at 2; choosing Friday at 4 adds two days.
            // The step stays within one displayed week, because the menu begins with that week's
            // first day.
            int checked = -1;
            for (int k = 0; k < items.size(); ++k) {
                if (items[k]->data().toInt() == Date().dayOfWeek())
                    checked = k;
            }
            if (checked >= 0 && checked != i)
                SetDate(Date().addDays(i - checked));
            else
                UpdatePeriodControls();
        });
    }
    // The calendar dialog starts its weeks on the same day as the menu, so both are set together.
    DateTimePicker->SetFirstDayOfWeek(m_weekStartFlag != 0 ? Qt::Sunday : Qt::Monday);
}

void TStatForm::UpdatePeriodControls()
{
    // Setting the year below would otherwise run the box's handler, which sets the date and starts
    // a request.
    const QSignalBlocker blockYear(YearDateRxSpinEdit);
    const QString k = GetPeriodKind();
    const QDate d = Date();
    const QDate today = QDate::currentDate();
    PrevPerToolbarButton97->setToolTip(k.isEmpty() ? QStringLiteral("Previous") : QStringLiteral("Previous ") + k.toLower());
    NextPerToolbarButton97->setToolTip(k.isEmpty() ? QStringLiteral("Next") : QStringLiteral("Next ") + k.toLower());
    // Both start enabled; the branches for each period and the test at the end switch them off
    // where they would lead nowhere.
    NextPerToolbarButton97->setEnabled(true);
    CurDateToolbarButton97->setEnabled(true);
    if (!k.isEmpty())
        CurDateToolbarButton97->setText(QStringLiteral("Set Current %1").arg(k));
    showOnBar(DateTimePicker, k == kPeriodDay);
    showOnBar(WeekComboBox, k == kPeriodWeek);
    showOnBar(MonthComboBox, k == kPeriodMonth);
    showOnBar(YearDateRxSpinEdit, k == kPeriodYear);
    YearDateRxSpinEdit->setValue(d.year());
    if (k == kPeriodDay) {
        // "Set Current" is off while the shown period already contains today. Each branch tests
        // this in its own way: the same day, a week around today, the same month and year, or the
        // same year.
        CurDateToolbarButton97->setEnabled(d != today);
    } else if (k == kPeriodWeek) {
        const auto week = WeekOf(d, m_weekStartFlag);
        const QSignalBlocker b(WeekComboBox);
        // The box holds just the text of the chosen week. Other weeks are picked in the picker
        // that its click opens.
        WeekComboBox->clear();
        WeekComboBox->addItem(WeekRangeText(week, zb::platform::FormatSettings::defaults().shortDateFormat));
        CurDateToolbarButton97->setEnabled(!(week.first <= today && today <= week.second));
    } else if (k == kPeriodMonth) {
        const QSignalBlocker b(MonthComboBox);
        MonthComboBox->clear();
        MonthComboBox->addItem(MonthName(d.month()) + QStringLiteral(", ") + QString::number(d.year()));
        CurDateToolbarButton97->setEnabled(!(d.year() == today.year() && d.month() == today.month()));
    } else if (k == kPeriodYear) {
        CurDateToolbarButton97->setEnabled(d.year() != today.year());
    }
    DateTimePicker->setToolTip(zb::platform::formatDateTime(QStringLiteral("dddd, mmmm d yyyy"), zb::platform::dateTimeOf(d)));
    DayWeekToolbarButton97->setText(zb::platform::formatDateTime(QStringLiteral("dddd"), zb::platform::dateTimeOf(d)));
    for (QAction *a : WeekDayPopupMenu->actions())
        a->setChecked(a->data().toInt() == d.dayOfWeek());
    showOnBar(DayWeekToolbarButton97, false);
    if (d >= today)
        NextPerToolbarButton97->setEnabled(false);
}

QPoint TStatForm::PickerPosition(const QPoint &Origin, int H, const QSize &Popup, const QRect &Main)
{
    // Within the main window's width, 10 pixels in; above the box when
    // there is no room below it.
    int x = Origin.x();
    // Example: a main window from 100 to 1100 and a list 220 wide that would start at 950 would
    // end at 1170, so it moves to 1100 - 220 - 10 = 870. The added 1 is needed because QRect's
    // right edge is the last pixel inside.
    if (x + Popup.width() > Main.right() + 1)
        x = Main.right() + 1 - Popup.width() - 10;
    if (x < Main.left())
        x = Main.left() + 10;
    const bool above = Origin.y() + H + Popup.height() + H / 2 > Main.bottom() + 1;
    // The test leaves half a box height to spare. A box 20 high at y = 500 with a list of 260
    // needs 790; if the window ends earlier, the list goes to 240, above the box, else to 520.
    return {x, above ? Origin.y() - Popup.height() : Origin.y() + H};
}

void TStatForm::OpenPicker(bool Weeks)
{
    if (m_picker)
        m_picker->deleteLater();
    QComboBox *box = Weeks ? WeekComboBox : MonthComboBox;
    m_picker = new TCalFrame(this, this, Weeks ? 1 : 0, m_weekStartFlag, Date());
    // A popup closes by itself on a click elsewhere. A choice comes back as a WM_CLOSE_PICKER
    // message and not as a return value, since showing it does not wait.
    m_picker->setWindowFlags(Qt::Popup);
    m_picker->resize(220, 260);
    m_picker->move(PickerPosition(box->mapToGlobal(QPoint(0, 0)), box->height(), m_picker->size(),
                                  window()->frameGeometry()));
    m_picker->show();
    m_picker->ListBox->setFocus();
}

void TStatForm::applyPickerChoice(bool Apply)
{
    if (!m_picker)
        return;
    // The date is copied out before the picker is given up for deletion. SetDate comes last, when
    // m_picker is already null, because it starts a whole refresh.
    const QDate chosen = m_picker->ChosenDate;
    m_picker->hide();
    m_picker->deleteLater();
    m_picker = nullptr;
    if (Apply)
        SetDate(chosen);
}

bool TStatForm::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == StatusPanels[0] && Event->type() == QEvent::Resize)
        fitStatusLine();
    if ((Watched == WeekComboBox || Watched == MonthComboBox) && Event->type() == QEvent::MouseButtonPress) {
        // Returning true stops the press here, so the combo box does not open its own list of one
        // line.
        OpenPicker(Watched == WeekComboBox);
        return true;
    }
    if (Watched == FavoritesToolbarButton97) {
        // Only a report of the list that is not a favourite yet is taken.
        if (Event->type() == QEvent::DragEnter || Event->type() == QEvent::DragMove) {
            // Enter and move events derive from QDropEvent, so one cast serves both.
            auto *drag = static_cast<QDropEvent *>(Event);
            // The source must be this window's own list. Drags from another statistics window are
            // ignored, as CanAddToFavorites judges the item selected here.
            if (drag->source() == ListView && CanAddToFavorites())
                drag->acceptProposedAction();
            else
                drag->ignore();
            return true;
        }
        if (Event->type() == QEvent::Drop) {
            auto *drop = static_cast<QDropEvent *>(Event);
            if (drop->source() == ListView && CanAddToFavorites()) {
                drop->acceptProposedAction();
                AddToFavoritesActionExecute();
            }
            // Consumed also when refused; the tool button has no use for a drop.
            return true;
        }
    }
    if (Watched == DataSplitter && (Event->type() == QEvent::Resize || Event->type() == QEvent::Move) && StatusOverlay)
        StatusOverlay->setGeometry(DataSplitter->geometry());
    return TPluginForm::eventFilter(Watched, Event);
}

// ============================================================================ view commands

void TStatForm::RefreshActionExecute(QObject *Sender)
{
    try {
        if (Sender == RefreshAction && !RefreshAction->isEnabled())
            return;
        // Whatever still runs or waits belongs to the old request and is given up before a new one
        // is formed.
        StopActionExecute(Sender);
        // The explicit refresh skips the cache and the waiting second: the report stays on screen
        // and the request is sent at once.
        if (Sender == RefreshAction) {
            StoreControlsIntoRequest();
            showBusy();
            showStatusText(m_reportShown || DBGridEh1->Model->rowCount() > 0 ? QStringLiteral("Refreshing report...")
                                                                              : QStringLiteral("Requesting report..."),
                           false);
            // The timer's handler does nothing unless a request is marked as due, so the mark is
            // set before it is called directly.
            m_newReportDue = true;
            NewReportTimerTimer();
            return;
        }
        UpdatePeriodControls();
        NewReportTimer->stop();
        // Until the next report stands, its chart and view switches do nothing.
        for (QAction *a : {PieChartAction, LineBarChartAction, ViewTableAction, ViewChartAction})
            a->setEnabled(false);
        // The cached copy of the new view takes the place of the old report. It has to be cleared
        // first, as clearing also outdates a load still running for the former choice.
        ClearReportView();
        // From here on m_request describes the controls as they stand; the captions and the cache
        // lookup below depend on it.
        StoreControlsIntoRequest();
        UpdatePeriodControls();
        updateCaptions();
        ShowReportFromCache();
        NewReportTimer->start();
    } catch (const std::exception &e) {
        PostLogLine(QString::fromUtf8(e.what()), mpError, QDateTime::currentDateTime());
    }
}

void TStatForm::StopActionExecute(QObject *Sender)
{
    StopAction->setEnabled(false);
    NewReportTimer->stop();
    m_stopping = true;
    // Abort and return: the job ends on its worker, its result is dropped by
    // its serial, and a new request waits for the group to empty (polled).
    if (m_client->RunningCommand != 0 || JobsRunning()) {
        m_client->StopCommand();
        // Serial 0 means that no answer is awaited. A job that ends later still reports, and
        // onReportResult drops it.
        m_serial = 0;
    }
    // A request that was waiting for an earlier job to leave is given up as well.
    m_restartPending = false;
    m_stopPoll->stop();
    showIdle();
    // Only the user's own Stop is confirmed. The many internal calls clear the line, and their
    // callers write a message of their own.
    if (Sender == StopAction)
        showStatusText(QStringLiteral("Report request canceled."), true);
    m_stopping = false;
}

void TStatForm::pollStoppedJobs()
{
    if (!JobsRunning()) {
        m_stopPoll->stop();
        // A waiting close goes before a waiting restart, since a closing window needs no report.
        if (m_closeRequested) {
            close();
            return;
        }
        if (m_restartPending) {
            m_restartPending = false;
            startReportJob();
        }
        return;
    }
    // The wait is limited by kStopWaitMs, counted from m_restartSince. After that the held request
    // is given up and the user is told that it was not sent.
    if (QDateTime::currentMSecsSinceEpoch() - m_restartSince > kStopWaitMs) {
        m_stopPoll->stop();
        if (m_restartPending) {
            m_restartPending = false;
            showIdle();
            const QString text = QStringLiteral("The stopped report request did not end; the new request was not sent.");
            showStatusText(text, true);
            PostLogLine(text, mpError, QDateTime::currentDateTime());
        }
    }
}

void TStatForm::startReportJob()
{
    if (!m_jobs)
        return;
    // The group must be empty before a new report job starts. A job that was told to stop may need
    // some time, so the request waits and pollStoppedJobs starts it.
    if (JobsRunning()) {
        // The stopped job still leaves the group: start once it has.
        m_restartPending = true;
        m_restartSince = QDateTime::currentMSecsSinceEpoch();
        m_stopPoll->start();
        return;
    }
    m_client->StopRequested = false;
    // A copy is sent, so the change of the batch number below does not reach the window's own
    // request, which counts from 0.
    TReqReport sent = m_request;
    // The data centre counts batches from 1; the window from 0.
    if (sent.UseBatch)
        sent.Batch = m_request.Batch + 1;
    auto job = m_client->NewReportJob(sent, ReadPageGroupStamp(), m_site.Bias, m_weekStartFlag);
    // Job and window get the same fresh number. Only the answer carrying it is shown, and any
    // later stop or request makes it stale.
    job->Serial = m_serial = m_nextSerial++;
    ++m_reportJobsStarted;
    if (m_jobs->AddJob(m_group, job.get(), {}, {}, {}).isEmpty()) {
        // No job means no answer, so the window must not go on waiting for the serial; otherwise
        // Busy would stay true.
        m_serial = 0;
        showIdle();
        showStatusText(QStringLiteral("No data."), true);
    }
}

void TStatForm::NewReportTimerTimer()
{
    NewReportTimer->stop();
    // The mark is set only when the cached copy was missing, partial or of another time zone and
    // its age called for a request.
    if (!m_newReportDue)
        return;
    m_newReportDue = false;
    // The controls are read once more, so the request matches what the window shows at this
    // moment.
    StoreControlsIntoRequest();
    if (m_catalogueMissing) {
        showStatusText(kCatalogueText, true);
        StopAction->setEnabled(false);
        RefreshAction->setEnabled(false);
    }
    // Three stages are passed in order: the site's state, then the catalogue, then the report. A
    // request that finds an earlier stage missing starts that one instead, and the handler of its
    // answer goes on from there.
    if (!m_siteStateKnown) {
        m_reportRequestPending = true;
        startSiteStateQuery();
    } else if (m_catalogueMissing) {
        zb::platform::SetProgressBusy(Gauge, true);
        fetchCatalogue();
    } else {
        if (!m_dueText.isEmpty())
            showStatusText(m_dueText, false);
        startReportJob();
    }
}

namespace {

// What a report read from the cache needs besides the files: the request as
// the cache names it and each part's options.
struct TCacheRead
{
    // Everything is held by value. The reader thread gets a copy and touches no member of the
    // window, which may change or go while it reads.
    QString CacheRoot;
    TReqReport Shown;
    int Parts = 1;
    int WeekStartFlag = 0;
    TReportPartOptions Options[2];
};

// Reads every part from one tree and loads it as grid rows; any thread.
// Raises when a cached table cannot be read as rows.
bool readCachedParts(const TCacheRead &In, bool Complete, TStatForm::TLoadedReport &Out)
{
    TCachedReport cached[2];
    // All parts are read before any is loaded into rows. If the second part is missing, Out is
    // still untouched and the other tree can be tried.
    for (int p = 0; p < In.Parts; ++p) {
        if (!LoadReportFromCache(In.CacheRoot, In.Shown, p, Complete, In.WeekStartFlag, cached[p]))
            return false;
    }
    for (int p = 0; p < In.Parts; ++p)
        Out.Tables[p].Load(cached[p], In.Options[p]);
    Out.Parts = In.Parts;
    // Time and time zone of the first part stand for the whole report.
    Out.UpdateTime = cached[0].UpdateTime;
    Out.Bias = cached[0].Bias;
    return true;
}

// The complete copy, else the partial one.
void readCachedReport(const TCacheRead &In, TStatForm::TLoadedReport &Out)
{
    // Found ends as 1 for the complete copy and 2 for the partial one, and keeps its initial value
    // when neither is there. showLoadedReport chooses its messages by it.
    if (readCachedParts(In, true, Out))
        Out.Found = 1;
    else if (readCachedParts(In, false, Out))
        Out.Found = 2;
}

// One reader thread for every statistics window, kept for the life of the
// process; it also frees the large tables the window drops.
QThreadPool &readerPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        // One thread runs the queued loads one after another, so two large reports are not read at
        // once; a newer choice outdates the older load by its generation.
        p->setMaxThreadCount(1);
        // A negative time-out keeps the idle thread alive, so the next large load finds it ready.
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

// Rows from which a table the window drops is freed on the reader thread
// (freeing a million rows holds a thread for a few hundred milliseconds).
constexpr int kFreeLaterRows = 20000;

} // namespace

void TStatForm::discardTables(TReportTable (&Tables)[2])
{
    // Swapping takes the rows out at no cost, whatever their number, and leaves empty tables
    // behind. Who frees them is decided afterwards: this thread when the function returns, or the
    // reader thread.
    auto old = std::make_shared<std::array<TReportTable, 2>>();
    int rows = 0;
    for (int p = 0; p < 2; ++p) {
        rows += Tables[p].RowCount();
        std::swap((*old)[size_t(p)], Tables[p]);
        Tables[p].Clear();
    }
    // Both parts count together. The pointer is moved into the task, so the last reference goes
    // there and the rows are released on the reader thread.
    if (rows >= kFreeLaterRows)
        readerPool().start([old = std::move(old)]() mutable { old.reset(); });
}

void TStatForm::ShowReportFromCache(std::function<void()> After)
{
    // A filter comes from chosen pie sectors and belongs to the report that leaves.
    DBGridEh1->SetFilterKeys({});
    DBGridEhSubRep->SetFilterKeys({});
    // All that a former report left is reset here: the due request, its text and the refresh time.
    // showLoadedReport sets them again from what it finds.
    m_newReportDue = false;
    m_dueText.clear();
    m_refreshDate = QDateTime();
    showStatusText(QString(), false);
    PrintAction->setEnabled(false);
    PreviewAction->setEnabled(false);
    ExportAction->setEnabled(false);
    bool logged = false;
    try {
        logged = m_tormel->Get_Logged();
    } catch (const std::exception &) {
    }
    // A running state query counts as being able to ask: a request made now waits for its answer.
    const bool canAsk = logged || m_siteStateQueryRunning;
    TCacheRead in;
    in.CacheRoot = StatCacheRoot(m_corePath);
    in.Shown = m_request;
    if (in.Shown.UseBatch)
        in.Shown.Batch = m_request.Batch + 1;
    // A report has one part or two. A missing or unreadable number reads as 0 and so gives one.
    in.Parts = reportParam(QStringLiteral("NumTables")).toInt() >= 2 ? 2 : 1;
    in.WeekStartFlag = m_weekStartFlag;
    const QString prefix[2] = {QStringLiteral("Table1"), QStringLiteral("Table2")};
    for (int p = 0; p < in.Parts; ++p) {
        // Each part reads its own switches, as "Table1HasDateTime" or "Table2HasDateTime". Date,
        // period and week start are the request's and the same for both.
        TReportPartOptions &o = in.Options[p];
        o.Period = m_request.Period;
        o.Date = m_request.Date;
        o.WeekStartDay = m_weekStartFlag;
        o.HasDateTime = reportParamOn(prefix[p] + QStringLiteral("HasDateTime"));
        o.FixedDateTime = reportParamOn(prefix[p] + QStringLiteral("FixedDateTime"));
        o.FixedKind = reportParam(prefix[p] + QStringLiteral("FixedDateTimeType"));
        o.DayEnabled = DayToolbarButton97->isEnabled();
        o.MonthEnabled = MonthToolbarButton97->isEnabled();
    }
    // Each load takes a new number. Clearing the view or starting another load raises it, and a
    // result that comes back with an older one is not shown.
    const quint64 generation = ++m_loadGeneration;
    // A large copy is read on a pool thread: the window stays live and the
    // report on screen stays until the new one is ready.
    const qint64 size = std::max(CachedReportSize(in.CacheRoot, in.Shown, 0, true, in.WeekStartFlag),
                                 CachedReportSize(in.CacheRoot, in.Shown, 0, false, in.WeekStartFlag));
    // The larger of the complete and the partial file decides, as either may be read. A negative
    // AsyncLoadBytes switches the reader thread off and loads everything here.
    if (AsyncLoadBytes < 0 || size < AsyncLoadBytes) {
        TLoadedReport loaded;
        // On this path an error is thrown to the caller, which logs it; on the reader thread it is
        // caught and carried back as a text.
        readCachedReport(in, loaded);
        showLoadedReport(canAsk, loaded);
        if (After)
            After();
        return;
    }
    m_loadPending = true;
    // The task holds the guard by a shared pointer, so the lock still exists when the window is
    // gone before the task ends.
    std::shared_ptr<TLoadGuard> guard = m_loadGuard;
    readerPool().start([in, guard, generation, canAsk, After] {
        auto loaded = std::make_shared<TLoadedReport>();
        try {
            readCachedReport(in, *loaded);
        } catch (const std::exception &e) {
            // A failed read is treated as a report not found, with the error kept for the log.
            loaded->Found = 0;
            loaded->Error = QString::fromUtf8(e.what());
        }
        // The lock is held while the call is queued, so the destructor cannot finish between the
        // test of the pointer and its use.
        const std::lock_guard<std::mutex> lock(guard->Lock);
        if (TStatForm *form = guard->Form) {
            QMetaObject::invokeMethod(
                form,
                [form, generation, canAsk, loaded, After] {
                    if (generation != form->m_loadGeneration)
                        return; // the user went on meanwhile
                    form->m_loadPending = false;
                    if (!loaded->Error.isEmpty())
                        form->PostLogLine(loaded->Error, mpError, QDateTime::currentDateTime());
                    form->showLoadedReport(canAsk, *loaded);
                    if (After)
                        After();
                },
                Qt::QueuedConnection);
        }
    });
}

void TStatForm::showLoadedReport(bool canAsk, TLoadedReport &Loaded)
{
    // Until tables are in place the report counts as empty; this also covers the case that nothing
    // was found.
    m_loadedParts = 0;
    if (Loaded.Found != 0) {
        // Loaded takes the tables shown so far; they are freed off this thread.
        for (int p = Loaded.Parts; p < 2; ++p)
            std::swap(m_tables[p], Loaded.Tables[p]);
        for (int p = 0; p < Loaded.Parts; ++p) {
            TReportTable &t = m_tables[p];
            // After the swap Loaded holds the old tables, which discardTables frees below. The
            // parts that were not loaded have been exchanged just before, so a one-part report
            // leaves no second table from its predecessor.
            std::swap(t, Loaded.Tables[p]);
            if (p == 0) {
                // Batches count the whole report's rows: "count_records" (the
                // data centre's rows of the report) when batched.
                m_request.RecordCount = m_request.UseBatch ? int(std::min<qint64>(t.ReportTotalSum(), INT_MAX))
                                                           : t.CountLines();
            }
            // Shares are of the report's total, the totals row's figure.
            for (int c = 1; c < t.ColumnCount(); ++c) {
                // A percentage column belongs to the column at its left, whose total is the base
                // of the shares. For this reason the loop starts at column 1.
                if (t.Column(c).IsPercent && t.Column(c - 1).HasTotal)
                    t.SetReportTotalSum(t.Column(c - 1).LoadedTotal);
            }
        }
        m_loadedParts = Loaded.Parts;
        discardTables(Loaded.Tables);
        updateStatusPanel();
        m_refreshDate = Loaded.UpdateTime;
        // This warning has a second effect: the branch for a complete copy below tests whether the
        // status text is empty, and so asks for the report again if it can.
        if (Loaded.Bias != m_site.Bias)
            showStatusText(QStringLiteral("Attention! Your current time zone does not correspond to the time zone of "
                                          "this report. Please refresh the report."),
                           true);
    }
    auto show = [&] {
        // The new table's widths are not the user's: restoreViewSetup ends this.
        m_restoringView = true;
        // Only a series of a month's days is given the date, from which the grid can tell the days
        // of the week.
        const bool monthDays = m_tables[0].TimeSeries() && m_tables[0].SeriesKind() == kPeriodMonth;
        DBGridEh1->SetSortEnabled(!reportParamOn(QStringLiteral("not_sort_table1")));
        DBGridEhSubRep->SetSortEnabled(!reportParamOn(QStringLiteral("not_sort_table2")));
        // What the cells draw: bars (unless the report switches them off),
        // hatching in the main grid only, link indents and followed links.
        const QSet<QString> visited = [&] {
            QFile f(StatCacheRoot(m_corePath) + QStringLiteral("LastSetups/ClickedUrl.url"));
            const QStringList list =
                f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts) : QStringList();
            return QSet<QString>(list.begin(), list.end());
        }();
        for (int part = 0; part < 2; ++part) {
            TReportGridModel *model = Grid(part)->Model;
            const QString table = part == 0 ? QStringLiteral("Table1") : QStringLiteral("Table2");
            // The field names differ per part, as "Table1_not_show_tablegraph"; the part's number
            // is the only difference.
            model->SetBarsOff(reportParam(table + QStringLiteral("_not_show_tablegraph")).trimmed() == u"1");
            model->SetHatching(part == 0);
            // Missing values read as 0, and the upper limit keeps a wrong number in the catalogue
            // from pushing the text out of its column.
            model->SetLinkIndent(std::clamp(reportParam(table.toLower() + QStringLiteral("_link_indent")).trimmed().toInt(), 0, 64));
            model->SetVisitedLinks(visited);
            model->ReportLinkHint = reportParam(QStringLiteral("rlinkt"));
            // The hint is worked out only when the grid asks for it. The key of a series row is
            // its number counted from 1, so row 4 asks for the period numbered 5.
            model->DrillDownHint = [this, part](int Row) {
                const TReportTable &t = m_tables[part];
                QDate date;
                QString period;
                if (!DrillDown(t.SeriesKind(), m_request.Date, m_weekStartFlag, Row, QString::number(Row + 1), date, period))
                    return QString();
                return zb::platform::formatDateTime(QStringLiteral("dddd, mmmm d yyyy"), zb::platform::dateTimeOf(date));
            };
        }
        // Legend mode: a column of the main table names rows of the sub-report.
        {
            bool ok = false;
            const int legend = reportParam(QStringLiteral("LegendColumn")).trimmed().toInt(&ok);
            // Needs a loaded sub-report and a readable column number. Otherwise -1 and null switch
            // the mode off, also after a report that used it.
            const bool on = m_loadedParts > 1 && reportParamOn(QStringLiteral("HasLegend")) && ok && legend >= 0;
            DBGridEh1->Model->LegendColumn = on ? legend : -1;
            DBGridEh1->Model->LegendTable = on ? &m_tables[1] : nullptr;
        }
        // The grid works on the table itself and not on a copy, so m_tables must stay filled until
        // the grid is cleared or given another table.
        DBGridEh1->SetTable(&m_tables[0], monthDays ? m_request.Date : QDate());
        const bool sub = m_loadedParts > 1;
        DBGridEhSubRep->SetTable(sub ? &m_tables[1] : nullptr, QDate());
        // A part whose "TableVisible" is 0 is not shown.
        DBGridEh1->setVisible(reportParam(QStringLiteral("TableVisible_1")).trimmed() != u"0");
        // Beside a sub-report the report's own table keeps two rows in sight
        // in a small window, the sub-report one.
        DBGridEh1->SetLeastRows(sub ? 2 : 1);
        DBGridEhSubRep->SetLeastRows(1);
        // The parent is hidden and not the grid, so that the sub-report's caption goes with it.
        DBGridEhSubRep->parentWidget()->setVisible(sub && reportParam(QStringLiteral("TableVisible_2")).trimmed() != u"0");
        TableCaptionSubRepPanel->setText(sub ? m_tables[1].CaptionData() : QString());
        ReportSummaryPanel->setText(m_tables[0].Summary());
        SelectorPanel->setVisible(!m_tables[0].Selector().isEmpty());
        // Only the selector's texts come from the report, and they are escaped because this label,
        // unlike the others, shows rich text.
        SelectorPanel->setText(zb::wendrix::htmlEscape(m_tables[0].SelectorName()) + QStringLiteral("&nbsp;&nbsp;<b>") +
                               zb::wendrix::htmlEscape(m_tables[0].Selector()) + QStringLiteral("</b>"));
        UpdateBatchButtons();
        ViewTableAction->setEnabled(true);
        // The order matters: buildChart decides whether there is a chart, the view switch and
        // applyView need that, restoreViewSetup lays the stored switches, shares and widths over
        // it, and the saved row comes after the sort markers because it counts rows as shown.
        buildChart();
        ViewChartAction->setEnabled(m_hasChart);
        applyView();
        restoreViewSetup();
        ApplyDefaultSortMarkers();
        applyGridPosition();
        ExportAction->setEnabled(true);
        // Another report starts at the top of the report's area (its name in
        // sight), whatever an earlier one was scrolled to.
        if (m_scrolledReport != m_request.ReportCode) {
            m_scrolledReport = m_request.ReportCode;
            ReportScrollArea->verticalScrollBar()->setValue(0);
        }
    };
    // A complete copy with no warning standing is final and needs no request. One of another time
    // zone is shown too, but marked for a new request when the window can ask.
    if (Loaded.Found == 1) {
        show();
        if (m_tables[0].RowCount() >= 0 && StatusText().isEmpty()) {
            PrintAction->setEnabled(true);
            PreviewAction->setEnabled(true);
            m_reportShown = true;
            showStatusText(QStringLiteral("This report does not need any update from the server."), false);
        } else if (canAsk) {
            m_newReportDue = true;
            m_dueText = QStringLiteral(
                "The current time zone does not correspond to the time zone of this report. Refreshing report...");
        }
    } else if (Loaded.Found == 2) {
        show();
        PrintAction->setEnabled(true);
        PreviewAction->setEnabled(true);
        const QString when = zb::platform::dateTimeToStr(zb::platform::dateTimeOf(
            m_refreshDate.isValid() ? m_refreshDate : QDateTime::currentDateTime()));
        // A partial copy is shown in any case. Whether its text announces a request or only asks
        // the user to refresh depends on whether the window can ask now.
        if (canAsk) {
            m_newReportDue = true;
            m_dueText = QStringLiteral("Report last refresh date: %1. Requesting the updated report...").arg(when);
        } else if (StatusText().isEmpty()) {
            showStatusText(QStringLiteral("Report was last refreshed on %1. Click 'Refresh' or press F5 to get the "
                                          "updated reports.")
                               .arg(when),
                           false);
        }
        m_reportShown = true;
    } else {
        // Nothing in the cache: the request is announced, or the red text tells how to get the
        // report.
        if (canAsk) {
            m_newReportDue = true;
            m_dueText = QStringLiteral("Requesting report...");
        } else {
            showStatusText(QStringLiteral("This report has not been found in cache.\r\nClick 'Refresh' or press F5 to get "
                                          "the latest data for this report."),
                           true);
        }
        m_reportShown = false;
    }
    if (m_newReportDue && canAsk) {
        // A report without a refresh time counts as far in the past.
        const int age = m_refreshDate.isValid() ? ReportAgeMinutes(QDateTime::currentDateTime(), m_refreshDate) : INT_MAX;
        // A copy younger than the configured number of minutes is not requested again. The line
        // tells its age, and the mark is taken back. A copy without a time has the largest age and
        // fails this test.
        if (age <= MinNewReqToReportTimeMin) {
            showStatusText(ReportAgeText(age), false);
            m_newReportDue = false;
        } else {
            StopActionExecute(this);
            // The stop above has cleared the line and set the window idle, so the busy state and
            // the text are set after it.
            showBusy();
            showStatusText(m_dueText, false);
        }
    }
}

bool TStatForm::ShowStoredReport()
{
    // Shows the answer that a job has just put into the cache. The busy state ends first, and the
    // old view goes so that the new copy is read from the start.
    showIdle();
    ClearReportView();
    m_reportShown = false;
    // Whether the report is on screen before ShowReportFromCache returns (a
    // large one comes later, and with it the lock message when locked).
    // (A type of its own, not a shared bool: see docs/sanitizers.md.)
    struct CallState
    {
        // The state is shared with the callback, which may run long after this method has
        // returned. inCall tells it whether it runs inside the call or later from the queue.
        bool inCall = true;
        bool shown = false;
    };
    auto state = std::make_shared<CallState>();
    ShowReportFromCache([this, state] {
        const bool sync = state->inCall;
        // The answer just stored is on screen: no request is due after it.
        NewReportTimer->stop();
        // The general rules may have marked this fresh copy for another request, for example
        // because it is a partial one; sending that would ask for the same report over and over.
        m_newReportDue = false;
        // The stored answer gave no table, so there is nothing to print.
        if (m_loadedParts == 0) {
            PrintAction->setEnabled(false);
            PreviewAction->setEnabled(false);
            showIdle();
            return;
        }
        m_reportShown = true;
        PrintAction->setEnabled(true);
        PreviewAction->setEnabled(true);
        const QDateTime when = m_refreshDate.isValid() ? m_refreshDate : QDateTime::currentDateTime();
        showIdle();
        showStatusText(QStringLiteral("Report was updated on %1.")
                           .arg(zb::platform::timeToStr(zb::platform::dateTimeOf(when))),
                       false);
        // Inside the call the lock message is written by onReportResult after this method returns.
        // In a late run that moment has passed, so it is written here.
        if (!sync && m_client->Locked())
            showStatusText(m_client->LockMessage(), true);
        state->shown = true;
    });
    state->inCall = false;
    // True means shown already or still being read; false means that the answer left nothing to
    // show.
    return state->shown || m_loadPending;
}

void TStatForm::onReportResult(std::uint64_t Serial, bool HasData, const QString &Text)
{
    // A job the window stopped waiting for: its answer is in the cache, not on screen.
    if (Serial != m_serial || m_serial == 0)
        return;
    // The report must not change while its page is being printed. The answer is kept, and m_serial
    // stays as it is, because PrintActionExecute posts it again under that number.
    if (m_printing) {
        m_deferred = true;
        m_deferredWParam = HasData ? 1 : 0;
        m_deferredText = Text; // a failure's text is shown with it later
        return;
    }
    m_deferred = false;
    // The answer is taken: a second message with the same number would be dropped.
    m_serial = 0;
    if (HasData) {
        ShowStoredReport();
    } else {
        showIdle();
        m_reportShown = false;
        showStatusText(Text.isEmpty() ? QStringLiteral("No data.") : Text, true);
    }
    // The state may have been forgotten while the job ran; it is asked for now, so that the next
    // request need not wait.
    if (!m_siteStateKnown && !m_siteStateQueryRunning)
        startSiteStateQuery();
    if (m_client->Locked())
        showStatusText(m_client->LockMessage(), true);
}

void TStatForm::ClearReportView()
{
    // A report still being read is not shown over the cleared view.
    ++m_loadGeneration;
    // The outdated load will not reach the code that clears this mark, so it is cleared here.
    m_loadPending = false;
    discardTables(m_tables);
    m_loadedParts = 0;
    // A report can switch its main table off; the next one must not inherit that.
    DBGridEh1->show();
    DBGridEh1->Clear();
    DBGridEhSubRep->Clear();
    TableCaptionSubRepPanel->clear();
    ReportSummaryPanel->clear();
    SelectorPanel->hide();
    Chart->ClearChart();
    LegendToolBar->clear();
    LegendToolBar->hide();
    // The pie's sector buttons go with their report.
    PieLegendToolBar->clear();
    PieLegendToolBar->hide();
    for (QToolButton *b : {Firsttbb, Prev50tbb, SelectBatchToolbarButton97, Next50tbb, Lasttbb}) {
        // Tips go with the state, as they name records of the report that left.
        b->setEnabled(false);
        b->setToolTip(QString());
    }
    // With no part loaded the message, if there is one, moves to the report's place again.
    updateStatusPanel();
}

// ============================================================================ grids and navigation

void TStatForm::GridCellClick(int Part, int Row, int Column)
{
    TReportTable &t = m_tables[Part];
    // The row or column may no longer exist when a click arrives for a table that has just
    // changed.
    if (Row < 0 || Row >= t.RowCount() || Column < 0 || Column >= t.ColumnCount())
        return;
    const TReportColumn &col = t.Column(Column);
    // True for a cell that leads to another view in this window: a drill-down, or a link to a
    // report. A web address opens elsewhere, so the present row need not be remembered for it.
    const bool leaves = col.Tag == 2 ||
                        (col.Tag == 1 && col.LinkColumn >= 0 && !t.Text(Row, col.LinkColumn).isEmpty() &&
                         t.Column(col.LinkColumn).Field.compare(QLatin1String("hlink"), Qt::CaseInsensitive) != 0);
    if (leaves)
        SaveGridPosition();
    if (col.Tag == 2) {
        QDate date;
        QString period;
        // A series row's key is its number, also where the range blanked the cell.
        const QString key = t.TimeSeries() && Column == 0 ? QString::number(Row + 1) : t.Text(Row, Column);
        if (!DrillDown(t.SeriesKind(), m_request.Date, m_weekStartFlag, Row, key, date, period))
            return;
        {
            // Date and period change together. With the signal let through, the date alone would
            // already start a request for the old period.
            const QSignalBlocker block(DateTimePicker);
            DateTimePicker->setDate(date);
        }
        SetPeriodByName(period);
        m_request.Batch = 0;
        RefreshActionExecute(this);
        // Going into a period is a step of its own, so it gets a new entry and "Back" returns to
        // the view before it.
        m_history.Add(m_request);
        rebuildHistoryMenus();
        return;
    }
    if (col.Tag != 1 || col.LinkColumn < 0)
        return;
    const QString link = t.Text(Row, col.LinkColumn);
    if (link.isEmpty())
        return;
    // The clicked texts, at most 1000, the latest last.
    const QString clicked = StatCacheRoot(m_corePath) + QStringLiteral("LastSetups/ClickedUrl.url");
    {
        QStringList list;
        QFile f(clicked);
        if (f.open(QIODevice::ReadOnly))
            list = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
        // A text clicked again moves to the end instead of appearing twice, so the limit drops the
        // ones not used for the longest time.
        list.removeAll(t.Text(Row, Column));
        list.append(t.Text(Row, Column));
        while (list.size() > 1000)
            list.removeFirst();
        QFile out(clicked);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(list.join(u'\n').toUtf8());
    }
    // The set is read back from the file, so the marks show what was really stored.
    Grid(Part)->Model->SetVisitedLinks([&] {
        QFile f(clicked);
        const QStringList list =
            f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts) : QStringList();
        return QSet<QString>(list.begin(), list.end());
    }());
    if (t.Column(col.LinkColumn).Field.compare(QLatin1String("hlink"), Qt::CaseInsensitive) == 0) {
        // A web address opens in the user's browser.
        const QUrl url = QUrl::fromUserInput(link);
        // Only http and https addresses are opened; any other scheme ends in the log line.
        // OpenUrl, when set, takes the place of the desktop's browser.
        const bool opened = url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") &&
                            (OpenUrl ? OpenUrl(url) : QDesktopServices::openUrl(url));
        if (!opened)
            PostLogLine(QStringLiteral("Cannot open the address %1: no web browser was found.").arg(link), mpWarning,
                        QDateTime::currentDateTime());
        return;
    }
    const int eq = link.indexOf(u'='), amp = link.indexOf(u'&');
    // Takes the text between the first "=" and the first "&". In "code=012&sel=5" they stand at 4
    // and 8, which gives the three characters "012"; the rest, "sel=5", goes along as extra
    // parameters. Without "&" the code runs to the end.
    m_request.ReportCode = link.mid(eq + 1, amp < 0 ? -1 : amp - eq - 1);
    m_request.ReportName = findRow(m_client->ReportTable(), QStringLiteral("code"), m_request.ReportCode).value(QStringLiteral("name"));
    m_request.ExtraParams = amp < 0 ? QString() : link.mid(amp + 1);
    // A link in the main table opens a report with parameters of its own, so the controls are set
    // up for it. A link in the sub-report leaves controls and batch as they are.
    if (Part == 0) {
        m_request.Batch = 0;
        // ApplyReportParameters resets the controls to the new report's defaults. Period, counting
        // and analysis are put back from this copy, so the linked report shows the same view where
        // it can.
        const TReqReport keep = m_request;
        ApplyReportParameters();
        SetPeriodByName(keep.Period);
        const int at = VisitorsComboBox->findText(keep.Visitors);
        if (at >= 0)
            VisitorsComboBox->setCurrentIndex(at);
        AnalyzeToolbarButton97->setChecked(keep.FullAnalysis);
    }
    // Completes m_request from the controls before the history takes it.
    RefreshActionExecute(this);
    m_history.Add(m_request);
    rebuildHistoryMenus();
}

void TStatForm::rebuildHistoryMenus()
{
    // Both menus are rebuilt from the history after every change of it. The items keep an index
    // into the history and become invalid with the next change.
    BackMenu->clear();
    ForwardMenu->clear();
    // Each item: "name / category", the report's id_report as its tag (0
    // when the report left the catalogue), the entry's index and the image
    // of a report.
    auto add = [this](QMenu *Menu, int Index) {
        // The name comes from the entry itself, so a report that has left the catalogue still has
        // its name in the menu; only its category is empty then.
        const TReqReport &e = m_history.Entry(Index);
        const auto params = findRow(m_client->ParamReportTable(), QStringLiteral("code"), e.ReportCode);
        const auto report = findRow(m_client->ReportTable(), QStringLiteral("code"), e.ReportCode);
        QAction *a = Menu->addAction(e.ReportName + QStringLiteral(" / ") +
                                     categoryName(params.value(QStringLiteral("id_category"))));
        a->setData(report.isEmpty() ? 0 : report.value(QStringLiteral("id_report")).toInt());
        a->setIcon(TStatImageList::Icon(siReport));
        a->setProperty("HistoryIndex", Index);
        connect(a, &QAction::triggered, this, [this, Index] { ReplayHistory(Index); });
    };
    // The nearest entry comes first in each direction. The single click and the tip both rely on
    // this order.
    for (int i : m_history.BackIndices())
        add(BackMenu, i);
    for (int i : m_history.ForwardIndices())
        add(ForwardMenu, i);
    BackToolbarButton97->setEnabled(!BackMenu->isEmpty());
    ForwardToolbarButton97->setEnabled(!ForwardMenu->isEmpty());
    BackToolbarButton97->setToolTip(BackMenu->isEmpty() ? QString()
                                                        : QStringLiteral("Back to %1").arg(BackMenu->actions().first()->text()));
    ForwardToolbarButton97->setToolTip(
        ForwardMenu->isEmpty() ? QString() : QStringLiteral("Forward to %1").arg(ForwardMenu->actions().first()->text()));
}

void TStatForm::BackClick()
{
    const QList<int> back = m_history.BackIndices();
    // With nothing to go back to the click is ignored; the same holds for "Forward".
    if (!back.isEmpty())
        ReplayHistory(back.first());
}

void TStatForm::ForwardClick()
{
    const QList<int> forward = m_history.ForwardIndices();
    if (!forward.isEmpty())
        ReplayHistory(forward.first());
}

void TStatForm::SaveGridPosition()
{
    // Saving for the view being left also cancels a restore that has not happened yet, which
    // belonged to another view.
    m_restoreRow = m_restoreTop = 0;
    if (m_history.Count() == 0 || m_history.Position() < 0 || m_history.Position() >= m_history.Count())
        return;
    TReqReport &entry = m_history.Current();
    // Reset first, so an entry whose grid is empty keeps 0, meaning no position.
    entry.RowNo = entry.TopRow = 0;
    if (!DBGridEh1->Model->Table() || DBGridEh1->Proxy->rowCount() == 0)
        return;
    // Numbered from 1, so that a stored position is never 0.
    const QModelIndex current = DBGridEh1->View->currentIndex();
    // Rows are counted as the sorted and filtered grid shows them, not as the table stores them.
    // Without a current row the first one is stored.
    entry.RowNo = current.isValid() ? current.row() + 1 : 1;
    entry.TopRow = std::max(0, DBGridEh1->View->rowAt(0)) + 1;
}

void TStatForm::applyGridPosition()
{
    TReportSortProxy *proxy = DBGridEh1->Proxy;
    // Zero means nothing to restore. This method runs after each report shown, but only a replay
    // sets the numbers.
    if (m_restoreRow <= 0 || m_restoreTop <= 0 || proxy->rowCount() == 0)
        return;
    const int last = proxy->rowCount() - 1;
    QTableView *view = DBGridEh1->View;
    // The stored numbers count from 1, so 5 becomes index 4. They are limited to the last row, as
    // the report may have fewer rows now than when it was left.
    view->scrollTo(proxy->index(std::min(m_restoreTop - 1, last), 0), QAbstractItemView::PositionAtTop);
    view->setCurrentIndex(proxy->index(std::min(m_restoreRow - 1, last), 0));
}

void TStatForm::UpdateHistoryEntry()
{
    // The view changes in place: a replayed grid position no longer applies.
    m_restoreRow = m_restoreTop = 0;
    m_history.Update(m_request);
}

void TStatForm::ReplayHistory(int Index)
{
    if (Index < 0 || Index >= m_history.Count())
        return;
    // Has to happen before the history moves, since the position goes into the entry that is
    // current now.
    SaveGridPosition();
    // A copy, because the calls below change the history and the request.
    const TReqReport entry = m_history.Entry(Index);
    try {
        // A report that is no longer in the catalogue is refused before any state has changed, so
        // the present view stays.
        if (findRow(m_client->ReportTable(), QStringLiteral("code"), entry.ReportCode).isEmpty()) {
            PostLogLine(QStringLiteral("Report \"%1\" not found.").arg(entry.ReportName + QStringLiteral(" / ")), mpError,
                        QDateTime::currentDateTime());
            return;
        }
        // While these two are set, selecting the report only sets up its parameters: it adds no
        // history entry, fills no request and reads no cache. One refresh at the end does it all.
        m_recording = false;
        m_replaying = true;
        // The report's parameters (periods, page groups) are the entry's report's.
        m_request = entry;
        SelectReport(entry.ReportCode);
        // Set a second time because ApplyReportParameters has written the batch size and mode into
        // the request.
        m_request = entry;
        m_history.MoveTo(Index);
        SetPeriodByName(entry.Period);
        {
            // The date must not start a request of its own; the refresh below covers all changes
            // together.
            const QSignalBlocker block(DateTimePicker);
            DateTimePicker->setDate(entry.Date);
        }
        const int at = VisitorsComboBox->findText(entry.Visitors);
        if (at >= 0)
            VisitorsComboBox->setCurrentIndex(at);
        AnalyzeToolbarButton97->setChecked(entry.FullAnalysis);
        // The entry's page group, or "All" when the group is gone.
        if (GroupComboBox->isEnabled()) {
            m_groups.SelectId(entry.PageGroup);
            GroupComboBox->setCurrentIndex(m_groups.Selected());
        }
        m_replaying = false;
        // The row the user had in this view, once its report is shown.
        m_restoreRow = entry.RowNo;
        m_restoreTop = entry.TopRow;
        RefreshActionExecute(this);
        applyGridPosition();
    } catch (const std::exception &e) {
        PostLogLine(QString::fromUtf8(e.what()), mpError, QDateTime::currentDateTime());
    }
    // Repeated outside the try block, so an exception cannot leave the window recording nothing.
    m_replaying = false;
    m_recording = true;
    rebuildHistoryMenus();
}

// ============================================================================ chart and layout

void TStatForm::buildChart()
{
    // A report has a chart only when its parameter says so and a table is loaded. Each kind must
    // be permitted separately.
    m_hasChart = reportParamOn(QStringLiteral("Graph")) && m_loadedParts > 0;
    PieChartAction->setEnabled(m_hasChart && reportParamOn(QStringLiteral("GraphPie")));
    LineBarChartAction->setEnabled(m_hasChart && reportParamOn(QStringLiteral("GraphLineBar")));
    if (!m_hasChart) {
        Chart->ClearChart();
        LegendToolBar->clear();
        return;
    }
    // With the analysis switched on, a report that supports it has a chart kind of its own for
    // that view.
    const QString type = reportParam(QStringLiteral("tendency")) == u"1" && m_request.FullAnalysis
                             ? reportParam(QStringLiteral("graphtype_analysis"))
                             : reportParam(QStringLiteral("graphtype"));
    m_pie = type.trimmed().toLower() == u"pie";
    // The user's last choice for this report goes over the report's own.
    bool stored = false;
    // The stored kind is taken only if the report still offers it; otherwise the kind worked out
    // above stays.
    if (storedChartType(stored))
        m_pie = stored && PieChartAction->isEnabled() ? true : (!stored && LineBarChartAction->isEnabled() ? false : m_pie);
    PieChartAction->setChecked(m_pie);
    LineBarChartAction->setChecked(!m_pie);
    m_applyingChartSetup = true;
    // Draws the chart as well: this call reads the table, applies colours and the stored series,
    // and rebuilds the legend.
    SetPieChart(m_pie);
    m_applyingChartSetup = false;
}

void TStatForm::rebuildLegendToolbar()
{
    // Drops the old buttons, and their handlers with them. The new ones refer to series by number,
    // so this has to run after every change of the chart's series.
    LegendToolBar->clear();
    RefreshPieLegend();
    zb::chart::TOrvChart &chart = Chart->Chart();
    for (int s = 0; s < Chart->SeriesCount(); ++s) {
        const zb::chart::TSerRecord &record = chart.Series().GetSeries(s);
        QPixmap glyph(15, 15);
        glyph.fill(Qt::white);
        {
            QPainter p(&glyph);
            p.fillRect(1, 1, 14, 14, Chart->SeriesColour(s));
        }
        QAction *a = LegendToolBar->addAction(QIcon(glyph), Chart->SeriesName(s));
        a->setCheckable(true);
        a->setChecked(Chart->SeriesShown(s));
        a->setObjectName(QStringLiteral("Legend%1").arg(s));
        // Tag: 0 a line, 1 bars (what a pressed button shows).
        a->setData(Chart->SeriesBars(s) ? 1 : 0);
        if (!record.TotalText.isEmpty())
            a->setToolTip(zb::chart::FormatThousands(record.TotalText.toLongLong()));
        connect(a, &QAction::triggered, this, [this, a, s](bool On) {
            // A pie shows one series. The pressed button becomes the only one checked, and the
            // selection of sectors is dropped.
            if (Chart->Pie()) {
                Chart->SetSeriesShown(s, true);
                for (int i = 0; i < LegendToolBar->actions().size(); ++i)
                    LegendToolBar->actions()[i]->setChecked(i == s);
                // Another series gives other sectors.
                Chart->ClearSelection();
                RefreshPieLegend();
                updateGridColours();
                SaveChartSetup();
                return;
            }
            bool others = false;
            for (int i = 0; i < Chart->SeriesCount(); ++i)
                others = others || (i != s && Chart->SeriesShown(i));
            // One series always stays.
            if (!On && !others) {
                // Qt has already released the button by this click, so it is pressed again while
                // the chart stays unchanged.
                a->setChecked(true);
                return;
            }
            zb::chart::TOrvChart &c = Chart->Chart();
            c.BeginUpdate();
            // Switching off sets both kinds to false, which hides the series. Switching on uses
            // the kind noted with the button.
            Chart->SetSeriesKind(s, On && a->data().toInt() == 0, On && a->data().toInt() == 1);
            c.EndUpdate();
            updateGridColours();
            SaveChartSetup();
        });
    }
    showLegendBars();
    updateGridColours();
}

void TStatForm::fillSeriesMenu()
{
    // Filled at each opening. For a pie it is a choice of one series; otherwise each series
    // appears twice, once as a line and once as bars.
    ChartSeriesPopupMenu->clear();
    const int n = Chart->SeriesCount();
    if (Chart->Pie()) {
        for (int s = 0; s < n; ++s) {
            QAction *a = ChartSeriesPopupMenu->addAction(Chart->SeriesName(s));
            a->setCheckable(true);
            a->setChecked(Chart->ActiveSeries() == s);
            connect(a, &QAction::triggered, this, [this, s] {
                // Choosing the active series again changes nothing and so keeps the selected
                // sectors.
                if (Chart->ActiveSeries() != s) {
                    Chart->ClearSelection();
                    Chart->SetSeriesShown(s, true);
                    rebuildLegendToolbar();
                    SaveChartSetup();
                }
            });
        }
        return;
    }
    // Lines, then bars: a series is one or the other, and one stays shown.
    for (int group = 0; group < 2; ++group) {
        if (group == 1)
            ChartSeriesPopupMenu->addSeparator();
        for (int s = 0; s < n; ++s) {
            QAction *a = ChartSeriesPopupMenu->addAction(Chart->SeriesName(s));
            a->setObjectName(QStringLiteral("%1%2").arg(group == 0 ? QStringLiteral("SeriesLine") : QStringLiteral("SeriesBars")).arg(s));
            a->setCheckable(true);
            a->setChecked(group == 0 ? Chart->SeriesLine(s) : Chart->SeriesBars(s));
            connect(a, &QAction::triggered, this, [this, s, group](bool On) { seriesItemClick(s, group == 1, On); });
        }
    }
}

void TStatForm::seriesItemClick(int Series, bool Bars, bool On)
{
    bool others = false;
    for (int i = 0; i < Chart->SeriesCount(); ++i)
        others = others || (i != Series && Chart->SeriesShown(i));
    zb::chart::TOrvChart &chart = Chart->Chart();
    chart.BeginUpdate();
    if (On)
        Chart->SetSeriesKind(Series, !Bars, Bars);
    else if (others)
        Chart->SetSeriesKind(Series, false, false);
    chart.EndUpdate();
    // The legend buttons carry the kind of each series, so they are made anew after the change.
    rebuildLegendToolbar();
    SaveChartSetup();
}

void TStatForm::SetPieChart(bool Pie)
{
    // The pair is set by hand because the method is also called from code. Without a loaded report
    // only the buttons change, and the chart is built when a report comes.
    PieChartAction->setChecked(Pie);
    LineBarChartAction->setChecked(!Pie);
    showChartKind(Pie);
    m_pie = Pie;
    if (m_loadedParts == 0)
        return;
    const QHash<QString, QString> row = findRow(m_client->ParamReportTable(), QStringLiteral("code"), m_request.ReportCode);
    // The main table, or the sub-report's when the report says so ("GraphicData").
    m_chartPart = row.contains(QStringLiteral("graphicdata")) && row.value(QStringLiteral("graphicdata")).trimmed() != u"1" &&
                          m_loadedParts > 1
                      ? 1
                      : 0;
    // From here on every colour, sector and filter belongs to this table. m_chartPart is kept for
    // the methods that run later and have to find the same grid.
    const TReportTable &table = m_tables[m_chartPart];
    TStatChartOptions options;
    options.UnitText = reportParam(QStringLiteral("GraphLeftAxisTextAdd"));
    options.UnitOutOfHints = UnitLeftOutOfHints(reportParam(QStringLiteral("GraphLeftAxisTextAddNotShowInHint")), m_request.FullAnalysis);
    options.RotatedLabels = reportParamOn(QStringLiteral("GraphLineBarRotatedAxisText"));
    options.Date = m_request.Date;
    options.WeekStartDay = m_weekStartFlag;
    // Notes whether the catalogue has this field at all, which an empty value in WhatVisible could
    // not tell.
    options.SeriesCodes = row.contains(QStringLiteral("graphlinebarwhatvisible"));
    options.VarColumns = reportParamOn(QStringLiteral("VarColumns"));
    options.WhatVisible = row.value(QStringLiteral("graphlinebarwhatvisible"));
    options.TolLin = row.value(QStringLiteral("graphlinebartollin"));
    options.TipFigLine = row.value(QStringLiteral("graphlinebartipfigline"));
    options.AvgMinMax = reportParamOn(QStringLiteral("GraphLineBarHaveAvgMinMaxTek"));
    options.Analysis = m_request.FullAnalysis;
    // Rows of a fixed kind, such as hours or weekdays, name their period themselves; otherwise the
    // request's period applies.
    options.Period = table.TimeSeries() && !table.SeriesKind().isEmpty() ? table.SeriesKind() : m_request.Period;
    options.TimeZonePicture = reportParamOn(QStringLiteral("ShowTimeZonePicture"));
    Chart->BuildFrom(table, Pie, options);
    zb::chart::TOrvChart &chart = Chart->Chart();
    // The changes between the two calls belong together, so the chart is not drawn once for each
    // of them.
    chart.BeginUpdate();
    // Each report starts from the default colours: a report without a scheme
    // of its own never keeps the previous report's.
    const QList<zb::chart::TColor> palette = zb::chart::DefaultPalette();
    // The default palette goes in first and everything below overrides it in rising order of
    // weight: the report's own scheme, then the user's.
    chart.Series().SetColors(palette, int(palette.size()) - 1);
    if (Pie) {
        ApplyPieSettings();
    } else if (options.AvgMinMax) {
        // One colour, or six with the previous period's series.
        (void)zb::chart::SetColourScheme(chart.Series(), m_request.FullAnalysis ? 22 : 20);
    } else {
        bool ok = false;
        const int scheme = row.value(QStringLiteral("graphlinebarnumcolorsch")).trimmed().toInt(&ok);
        if (ok)
            (void)zb::chart::SetColourScheme(chart.Series(), scheme);
    }
    // The user's choice of the scheme box goes over the report's own.
    if (m_scheme >= 0)
        (void)zb::chart::SetColourScheme(chart.Series(), m_scheme);
    chart.EndUpdate();
    // The user's stored series come after the report's defaults, so that they win, and before the
    // legend is rebuilt from the final state.
    applyChartSetup();
    // The sectors that a filter came from no longer exist in the new chart.
    DBGridEh1->SetFilterKeys({});
    DBGridEhSubRep->SetFilterKeys({});
    rebuildLegendToolbar();
    SaveChartSetup();
}

void TStatForm::SetColourScheme(int Scheme)
{
    // A negative number means no choice of the user's. The chart is built again from the start, as
    // a scheme that is taken back needs the report's own colours.
    m_scheme = Scheme;
    if (m_loadedParts > 0)
        SetPieChart(m_pie);
}

void TStatForm::ApplyPieSettings()
{
    using zb::chart::TPieRule;
    const QHash<QString, QString> row = findRow(m_client->ParamReportTable(), QStringLiteral("code"), m_request.ReportCode);
    const TReportTable &table = m_tables[m_chartPart];
    // The rules name a period by its first letter in lower case.
    auto periodCode = [](const QString &Period) { return Period.left(1).toLower(); };
    std::optional<TPieRule> rule;
    // Rows that are time slots: the period they follow (a fixed one first).
    if (table.TimeSeries())
        rule = zb::chart::TimeSlotPieRule(periodCode(table.SeriesKind().isEmpty() ? m_request.Period : table.SeriesKind()),
                                          m_weekStartFlag);
    if (!rule) {
        TPieRule r;
        // A missing or unreadable number gives the default, while a readable 0 counts as a value.
        auto number = [&](const char *Field, int Default) {
            bool ok = false;
            const int n = row.value(QLatin1String(Field)).trimmed().toInt(&ok);
            return ok ? n : Default;
        };
        const TPieRule defaults;
        // An existing but empty field gives an empty name on purpose; only a missing field falls
        // back to the default name.
        r.OtherName = row.contains(QStringLiteral("graphpieothername")) ? row.value(QStringLiteral("graphpieothername"))
                                                                       : defaults.OtherName;
        r.Sort = number("graphpiesort", 0) == 1;
        // A sector limit below 1 would leave no sector to draw.
        r.MaxSector = std::clamp(number("graphpiemaxsector", 10), 1, 1000);
        r.ProcOtbr = row.value(QStringLiteral("graphpieprocotbr")).trimmed().toDouble();
        r.MaxOtbr = number("graphpiemaxotbr", 5);
        r.TipColorSch = number("graphpietipcolorsch", int(zb::chart::cstNormal2));
        r.NumColorSch = number("graphpienumcolorsch", -1);
        // The counting kind as the view setup names it: "vt" for visits, "vs" for views and "vr"
        // for visitors and everything else.
        const QString showBy = m_request.Visitors == kCountVisits ? QStringLiteral("vt")
                               : m_request.Visitors == kCountViews ? QStringLiteral("vs")
                                                                   : QStringLiteral("vr");
        // A report can have its own pie rule for one period, counting and analysis state. It
        // overrides single values of r, so the sector limit is brought into range once more.
        if (zb::chart::ApplyPieViewSetup(row.value(QStringLiteral("graphpiecustsetup")), periodCode(m_request.Period),
                                         showBy, m_request.FullAnalysis ? QStringLiteral("f") : QStringLiteral("n"), r))
            r.MaxSector = std::clamp(r.MaxSector, 1, 1000);
        rule = r;
    }
    zb::chart::ApplyPieRule(*rule, Chart->Chart().ChartStylesSettings().PieSettings(), Chart->Chart().Series());
}

void TStatForm::RefreshPieLegend()
{
    // The buttons are made anew from the sectors as drawn; for a chart of lines and bars, or none,
    // the bar stays empty and hidden.
    PieLegendToolBar->clear();
    if (!m_hasChart || !Chart->Pie() || m_loadedParts == 0) {
        PieLegendToolBar->hide();
        return;
    }
    zb::chart::TOrvChart &chart = Chart->Chart();
    // The sector table of the chart as it is now drawn.
    if (chart.Width() > 0 && chart.Height() > 0)
        (void)chart.GetChartBitmap();
    // An empty selection stands for all sectors, so all buttons are down at first.
    const QSet<QString> chosen = Chart->Selection();
    // A button for every sector, "Other" too: a sector taken off the pie
    // always comes back from its button.
    for (qsizetype k = 0; k < chart.ItemKeys.size(); ++k) {
        const QString key = chart.ItemKeys[k];
        QPixmap glyph(15, 15);
        glyph.fill(Qt::white);
        // Colours, labels and values are tested against their own length, as each list may be
        // shorter than the list of keys.
        if (k < chart.ItemColors.size())
            glyph.fill(zb::chart::ToQColor(zb::chart::ResolveColor(chart.ItemColors[k])));
        QAction *a = PieLegendToolBar->addAction(QIcon(glyph), k < chart.ItemLabels.size() ? chart.ItemLabels[k] : key);
        a->setData(key);
        a->setCheckable(true);
        a->setChecked(chosen.isEmpty() || chosen.contains(key));
        if (k < chart.ItemValues.size())
            a->setToolTip(chart.ValueText(chart.ItemValues[k]));
        // Saturdays and Sundays of a month by days: red captions, as in the grid.
        const TReportTable &shown = m_tables[m_chartPart];
        if (shown.TimeSeries() && shown.SeriesKind() == kPeriodMonth && m_request.Period == kPeriodMonth) {
            bool number = false;
            const int day = key.toInt(&number);
            const QDate date(m_request.Date.year(), m_request.Date.month(), 1);
            // The key is the day's number in the month. In a month that starts on a Saturday, "8"
            // leads seven days on from the 1st, again to a Saturday; numbers 6 and 7 of the week
            // are its weekend. Keys that are no day, as "Other", stay uncoloured.
            if (number && day >= 1 && day <= date.daysInMonth() && date.addDays(day - 1).dayOfWeek() >= 6) {
                if (QWidget *button = PieLegendToolBar->widgetForAction(a))
                    button->setStyleSheet(QStringLiteral("color: red;"));
            }
        }
        connect(a, &QAction::triggered, this, [this, a, key] {
            // The last shown sector's button stays down.
            if (!Chart->ToggleSector(key))
                a->setChecked(true);
        });
    }
    showLegendBars();
}

void TStatForm::showLegendBars()
{
    // One place decides about both bars: there must be a chart, it must be switched on, and the
    // user must want the legend. The kind of chart then selects which bar it is, and an empty one
    // stays hidden.
    const bool chart = m_hasChart && m_loadedParts > 0 && ViewChartAction->isChecked();
    const bool shown = chart && m_output.FloatLegend;
    // A pie's legend is its sectors (its series are in the Series menu).
    LegendToolBar->setVisible(shown && !Chart->Pie() && !LegendToolBar->actions().isEmpty());
    PieLegendToolBar->setVisible(shown && Chart->Pie() && !PieLegendToolBar->actions().isEmpty());
}

void TStatForm::showChartKind(bool Pie)
{
    // Takes the kind as an argument instead of asking the chart, because it also runs while the
    // window is built and before the chart is redrawn.
    GraphToolbarButton97->setIcon(TStatImageList::Icon(Pie ? siPie : siLineBar));
    SeriesToolbarButton97->setIcon(TStatImageList::Icon(Pie ? siPieSeries : siLineBarSeries));
    // "Chart" acts only where the report has the other kind too.
    GraphToolbarButton97->setEnabled((Pie ? LineBarChartAction : PieChartAction)->isEnabled());
}

void TStatForm::PlavLegendToolbarButton97Click()
{
    // The screen follows at once. If storing fails, the choice still holds for this window and the
    // error goes to the log.
    m_output.FloatLegend = PlavLegendToolbarButton97->isChecked();
    showLegendBars();
    try {
        zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, uiKey(), true)
            .writeString(QStringLiteral("FloatLegend"), m_output.FloatLegend ? QStringLiteral("1") : QStringLiteral("0"));
    } catch (const std::exception &e) {
        PostLogLine(QString::fromUtf8(e.what()), mpError, QDateTime::currentDateTime());
    }
}

void TStatForm::GraphToolbarButton97Click()
{
    QAction *other = Chart->Pie() ? LineBarChartAction : PieChartAction;
    // Triggering acts like a click on the action itself, so both ways run the same handler; a kind
    // the report does not offer is left out.
    if (other->isEnabled())
        other->trigger();
}

void TStatForm::UpdateRefreshButton()
{
    if (!RefreshStopToolbarButton97)
        return;
    // Stop has priority while it can act; in all other cases the button is Refresh, enabled or
    // not.
    QAction *a = StopAction->isEnabled() ? StopAction : RefreshAction;
    if (RefreshStopToolbarButton97->defaultAction() != a) {
        // One action at a time: a second one would give the button a menu.
        for (QAction *old : RefreshStopToolbarButton97->actions())
            RefreshStopToolbarButton97->removeAction(old);
        RefreshStopToolbarButton97->setDefaultAction(a);
    }
    // The button is set by hand as well, since its state has to be right also when the action was
    // already its default.
    RefreshStopToolbarButton97->setEnabled(a->isEnabled());
}

void TStatForm::MinRestoreSpeedButtonClick()
{
    const bool shown = !PerPanel->isHidden();
    // Without a picture yet: only the one that fits the panel now.
    if (MinRestoreSpeedButton->icon().isNull()) {
        MinRestoreSpeedButton->setIcon(TStatImageList::Icon(shown ? siMin : siRest));
        return;
    }
    PerPanel->setVisible(!shown);
    MinRestoreSpeedButton->setIcon(TStatImageList::Icon(!shown ? siMin : siRest));
}

void TStatForm::TextLabelsClick(bool Show)
{
    m_textLabels = Show;
    ShowTextLabelsItem->setChecked(Show);
    NoTextLabelsItem->setChecked(!Show);
    // The choice itself is kept in m_textLabels, because the bar's style may be changed by others
    // and is then laid over again.
    applyTextLabels();
}

void TStatForm::applyTextLabels()
{
    const Qt::ToolButtonStyle chosen = m_textLabels ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly;
    QList<QToolButton *> buttons;
    for (QAction *a : ReportToolBar->actions()) {
        if (auto *b = qobject_cast<QToolButton *>(ReportToolBar->widgetForAction(a)))
            buttons << b;
    }
    // The bar's style reaches the buttons it made for actions; tag -1 keeps its own.
    QHash<QToolButton *, Qt::ToolButtonStyle> kept;
    for (QToolButton *b : buttons) {
        // These buttons are remembered before the bar's style is set, since that call overwrites
        // them.
        if (b->property("Tag").toInt() == -1)
            kept.insert(b, b->toolButtonStyle());
    }
    // Guards the handler of the style signal, which the change of the bar's style raises in the
    // middle of this method.
    m_applyingTextLabels = true;
    ReportToolBar->setUpdatesEnabled(false);
    ReportToolBar->setToolButtonStyle(chosen);
    for (QToolButton *b : buttons) {
        // A button without the property reads as 0 and follows the choice; 1 always shows the
        // picture alone, and -1 gets back what it had.
        const int tag = b->property("Tag").toInt();
        if (tag == 0)
            b->setToolButtonStyle(chosen);
        else if (tag == -1)
            b->setToolButtonStyle(kept.value(b));
        else
            b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    ReportToolBar->setUpdatesEnabled(true);
    m_applyingTextLabels = false;
}

void TStatForm::applyView(bool Save)
{
    bool table = ViewTableAction->isChecked();
    const bool chart = ViewChartAction->isChecked() && m_hasChart;
    // At least one of the two must show, or the report's place would be blank. The table is
    // switched on then, also when the chart is wanted but this report has none.
    if (!table && !chart) {
        ViewTableAction->setChecked(true);
        table = true;
    }
    // The tables' area only while one of its parts may show.
    const bool parts = m_loadedParts == 0 || !DBGridEh1->isHidden() || (m_loadedParts > 1 && !DBGridEhSubRep->parentWidget()->isHidden());
    // The inner splitter is hidden as a whole, so the chart gets all the room.
    DBGridEh1->parentWidget()->setVisible(table && parts);
    Chart->setVisible(chart);
    showLegendBars();
    // The switches are stored twice: with the report's own setup here, and as the window's general
    // values below. The calls that only lay the view out again pass false and store nothing.
    if (Save && m_loadedParts > 0)
        SaveSplitterSetup();
    if (!Save)
        return;
    try {
        const zb::platform::RegKey key = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, uiKey(), true);
        key.writeString(QStringLiteral("TableDataShow"), table ? QStringLiteral("1") : QStringLiteral("0"));
        // The switch's own state is written and not whether a chart is on screen, so a report
        // without a chart does not turn the charts of others off.
        key.writeString(QStringLiteral("ChartDataShow"), ViewChartAction->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    } catch (const std::exception &) {
        // the view works without its stored switches
    }
}

// ============================================================================ output

void TStatForm::LoadOutputSettings()
{
    // Runs at the start, after each change in the configurator and at a site switch. The new look
    // is laid over what is on screen; no report is requested for it.
    const QString root = vistrelRoot();
    m_output = ReadOutputSettings(OutputProfileKey(root), StatUiKey(root), m_output);
    MinNewReqToReportTimeMin = m_output.MinNewReqToReportTimeMin;
    applyGridLook();
    // The column titles in their series' colours ("ColorTable") at once.
    updateGridColours();
    applyChartLook();
    // Setting the button by code raises no clicked signal, so the value just read is not written
    // back.
    PlavLegendToolbarButton97->setChecked(m_output.FloatLegend);
    applyView();
}

void TStatForm::applyGridLook()
{
    TGridLook look;
    look.TextAlignment = m_output.ReportTextAlignment;
    look.NumericAlignment = m_output.ReportNumericAlignment;
    look.DateTimeAlignment = m_output.ReportDateTimeAlignment;
    look.ShowBars = m_output.ShowGraphTableBar;
    look.BarWidth = m_output.MaxGraphTableBarWidth;
    look.BarHeight = m_output.MaxGraphTableBarHeight;
    look.BarPlacement = m_output.RaspGraphTableBar;
    look.BarArea = m_output.AlignGraphTableBar;
    look.BarColour = zb::chart::ToQColor(m_output.ColorGraphTableBar);
    look.OneBarColour = m_output.UseOneColorGraphTableBar;
    look.ColourText = m_output.ColorTable;
    look.ColourMark = m_output.ColorRectTable;
    DBGridEh1->SetLook(look);
    DBGridEhSubRep->SetLook(look);
}

void TStatForm::ApplyDefaultSortMarkers()
{
    // A hidden table needs no marker.
    if (!DBGridEh1->parentWidget()->isVisibleTo(this))
        return;
    // One caption names the sorted column for both parts, while the direction is read for each
    // part. A missing direction reads as 0.
    const QString caption = reportParam(QStringLiteral("def_sort_1")).trimmed();
    if (caption.isEmpty())
        return;
    const int orders[2] = {reportParam(QStringLiteral("def_sort_order_1")).trimmed().toInt(),
                           reportParam(QStringLiteral("def_sort_order_2")).trimmed().toInt()};
    for (int part = 0; part < m_loadedParts && part < 2; ++part)
        Grid(part)->ApplySortMarker(caption, orders[part] != 0);
}

void TStatForm::updateGridColours()
{
    TGridChartColours colours;
    // Without a visible chart the colours stay empty, which removes those of an earlier chart from
    // both grids.
    const bool chartShown = m_hasChart && ViewChartAction->isChecked();
    zb::chart::TOrvChart &chart = Chart->Chart();
    if (chartShown && !Chart->Pie()) {
        const QList<zb::chart::TColor> &palette = chart.Series().Colors();
        for (int s = 0; s < Chart->SeriesCount(); ++s) {
            // A series beyond the palette gets no colour and is not marked in the grid.
            if (s >= palette.size())
                continue;
            const QColor colour = zb::chart::ToQColor(zb::chart::ResolveColor(palette[s]));
            colours.Series.insert(Chart->SeriesName(s), colour);
            // The columns of the series: titles in their colour, shown ones on grey.
            if (m_output.ColorTable)
                colours.Titles.insert(Chart->SeriesName(s), colour);
            if (Chart->SeriesShown(s))
                colours.Charted.insert(Chart->SeriesName(s));
        }
    }
    // In a pie the column of the active series is the charted one; the rows take the sectors'
    // colours further down.
    if (chartShown && Chart->Pie() && Chart->ActiveSeries() >= 0 && Chart->ActiveSeries() < Chart->SeriesCount())
        colours.Charted.insert(Chart->SeriesName(Chart->ActiveSeries()));
    TGridChartColours sub;
    if (chartShown && Chart->Pie()) {
        colours.PieShown = true;
        for (qsizetype k = 0; k < chart.ItemKeys.size() && k < chart.ItemColors.size(); ++k)
            colours.Sectors.insert(chart.ItemKeys[k], zb::chart::ToQColor(zb::chart::ResolveColor(chart.ItemColors[k])));
    }
    // The grid of the table the chart shows takes its colours.
    Grid(m_chartPart)->Model->SetChartColours(colours);
    // The other grid gets an empty set, so it loses its colours when the chart moves from one
    // table to the other.
    Grid(1 - m_chartPart)->Model->SetChartColours(sub);
}

void TStatForm::applyChartLook()
{
    using namespace zb::chart;
    TOrvChart &chart = Chart->Chart();
    // All changes up to EndUpdate count as one. Both calls have to stay paired, so nothing in
    // between may return early.
    chart.BeginUpdate();
    chart.Fill().SetShowGradient(m_output.GradientChart);
    chart.Fill().SetGradientColorStart(m_output.FirstColor);
    chart.Fill().SetGradientColorStop(m_output.LastColor);
    chart.Legend().SetVisible(m_output.LegendOnGraphic);
    // The settings hold plain numbers, which are read here as the chart's own enumerations.
    chart.Legend().SetPosition(TLegendPosition(m_output.PolLegGr));
    chart.Legend().SetLegendStyle(TLegendStyle(m_output.StyleGr));
    chart.SetLegendHintStyle(TLegendStyle(m_output.StylePod));
    TPieSettings &pie = chart.ChartStylesSettings().PieSettings();
    pie.SetLegendVisible(m_output.PodpSectDiag);
    pie.SetLegendStyle(TLegendStyle(m_output.StyleSect));
    pie.SetChart3D(m_output.TreeDDiag);
    pie.SetCircled(m_output.CircleDiag);
    // A pie in a wide pane stays a pie, not a flat band.
    pie.SetMaxAspect(1.6);
    chart.ChartStylesSettings().LeftAxis().LinesBorder().SetBorderVisible(m_output.SetkaOnGraphicHorz);
    chart.ChartStylesSettings().BottomAxis().LinesBorder().SetBorderVisible(m_output.SetkaOnGraphicVert);
    chart.EndUpdate();
}

TExportInput TStatForm::exportInput(const QString &ChartFile)
{
    Q_UNUSED(ChartFile);
    // Gathers what is on screen for the page: tables with their shown rows, the chart's picture,
    // names and branding. It refers to m_tables by pointer, so it must be used before the report
    // changes.
    TExportInput in;
    in.TemplateFile = m_corePath + QStringLiteral("/Stat/template.htm");
    in.Tables[0] = m_loadedParts > 0 ? &m_tables[0] : nullptr;
    in.Tables[1] = m_loadedParts > 1 ? &m_tables[1] : nullptr;
    // Asks whether the grid would show if the window did. This stays true for a minimised or
    // covered window, where a plain visibility test would drop the table from the page.
    in.TableShown[0] = DBGridEh1->isVisibleTo(this);
    in.TableShown[1] = m_loadedParts > 1 && DBGridEhSubRep->parentWidget()->isVisibleTo(this);
    in.TableTitles[0] = m_request.ReportName;
    in.TableTitles[1] = m_loadedParts > 1 ? m_tables[1].CaptionData() : QString();
    // The rows as the grid has them now, so the page follows the user's sorting and the filter by
    // sectors.
    in.Rows[0] = DBGridEh1->ShownRows();
    in.LinkIndent[0] = DBGridEh1->Model->LinkIndent();
    in.LinkIndent[1] = DBGridEhSubRep->Model->LinkIndent();
    if (m_loadedParts > 1)
        in.Rows[1] = DBGridEhSubRep->ShownRows();
    in.HasChart = m_hasChart;
    in.ChartShown = Chart->isVisibleTo(this);
    in.Settings = m_output;
    // The picture is drawn whenever the report has a chart; ChartShown tells separately whether it
    // is on screen.
    if (m_hasChart)
        in.ChartImage = exportChartPicture();
    int shown = 0;
    for (int s = 0; s < Chart->SeriesCount(); ++s) {
        if (Chart->SeriesShown(s)) {
            ++shown;
            in.SeriesName = Chart->SeriesName(s);
        }
    }
    // The name is useful only if it stands for the whole chart: one shown series of lines or bars.
    // With several, or in a pie, the name left by the loop is removed.
    if (shown != 1 || m_pie)
        in.SeriesName.clear();
    // The name as the name panel shows it (report / category), the
    // sub-report's caption, and the page group of a report of groups.
    in.ReportName = reportAndCategory();
    if (m_loadedParts > 1 && !m_tables[1].CaptionData().trimmed().isEmpty())
        in.ReportName += QStringLiteral(" / ") + m_tables[1].CaptionData().trimmed();
    if (GroupComboBox->isEnabled())
        in.ReportName += QStringLiteral(" - ") + GroupComboBox->currentText();
    in.SeriesColours = {};
    if (m_hasChart && !Chart->Pie()) {
        const QList<zb::chart::TColor> &palette = Chart->Chart().Series().Colors();
        for (int s = 0; s < Chart->SeriesCount() && s < palette.size(); ++s)
            in.SeriesColours.insert(Chart->SeriesName(s), zb::chart::ResolveColor(palette[s]));
    }
    in.SiteName = m_site.Description;
    in.SiteLink = m_site.Address;
    in.Description = findRow(m_client->ReportTable(), QStringLiteral("code"), m_request.ReportCode).value(QStringLiteral("description"));
    in.Period = m_request.Period;
    in.Date = m_request.Date;
    in.WeekStartDay = m_weekStartFlag;
    // The user's style sheet, logo, page header and footer.
    const zb::common::TGeneralSettingsLink *general = zb::common::GeneralSettingsOf(this);
    // Logo, style sheet, header and footer come from the general settings. What cannot be used,
    // such as a file that is not found, comes back as a warning and does not stop the export.
    const zb::wendrix::ReportBranding brand = zb::wendrix::reportBranding(general->Settings(), general->CssFile());
    in.CssFile = brand.CssFile;
    in.LogoFile = brand.LogoFile;
    in.TopTitle = brand.Header;
    in.BottomTitle = brand.Footer;
    for (const QString &warning : brand.Warnings)
        PostLogLine(warning, mpWarning, QDateTime::currentDateTime());
    return in;
}

QImage TStatForm::exportChartPicture()
{
    using namespace zb::chart;
    TOrvChart &chart = Chart->Chart();
    TLegend &legend = chart.Legend();
    TPieSettings &pie = chart.ChartStylesSettings().PieSettings();
    // What the screen shows, put back after the picture.
    const bool gradient = chart.Fill().ShowGradient();
    // Every value that is changed below is noted first. Adding another setting for the export
    // means adding it here and to the part that puts the values back.
    const bool legendShown = legend.Visible();
    const TLegendPosition position = legend.Position();
    const TLegendStyle style = legend.LegendStyle();
    const bool labels = pie.LegendVisible();
    const TLegendStyle labelStyle = pie.LegendStyle();
    const bool isPie = Chart->Pie();
    // The export's own settings: the gradient only with "OutGraphFill"; the
    // legend of a line and bar chart ("...Gr") or of a pie ("...Dg"); a
    // pie's sector labels ("OutGraphPodpSect...").
    chart.BeginUpdate();
    // The export can only take the gradient away: it appears when both the screen and the export
    // setting have it.
    chart.Fill().SetShowGradient(gradient && m_output.OutGraphFill);
    const bool exportLegend = isPie ? m_output.OutGraphLegendDg : m_output.OutGraphLegendGr;
    legend.SetVisible(exportLegend);
    // Position and style matter only for a legend that is drawn, so they are left alone otherwise.
    if (exportLegend) {
        legend.SetPosition(TLegendPosition(isPie ? m_output.OutGraphLegendPositionDg : m_output.OutGraphLegendPositionGr));
        legend.SetLegendStyle(TLegendStyle(isPie ? m_output.OutGraphLegendStyleDg : m_output.OutGraphLegendStyleGr));
    }
    pie.SetLegendVisible(isPie && m_output.OutGraphPodpSect);
    if (isPie && m_output.OutGraphPodpSect)
        pie.SetLegendStyle(TLegendStyle(m_output.OutGraphPodpSectStyle));
    chart.EndUpdate();
    // Rendered at the size from the settings, independent of the window, so a small window gives
    // the same picture as a large one.
    QImage picture = Chart->Render(m_output.OutGraphWidth, m_output.OutGraphHeight);
    // The chart on screen and the picture share one object, so its own settings have to return
    // before the window draws again. A way out between the two blocks would leave the export's
    // look on screen.
    chart.BeginUpdate();
    chart.Fill().SetShowGradient(gradient);
    legend.SetVisible(legendShown);
    legend.SetPosition(position);
    legend.SetLegendStyle(style);
    pie.SetLegendVisible(labels);
    pie.SetLegendStyle(labelStyle);
    chart.EndUpdate();
    return picture;
}

void TStatForm::ExportHtml(const QString &OutFile)
{
    try {
        ExportReportHtml(exportInput(QString()), OutFile);
    } catch (const std::exception &e) {
        // The user started the export and waits for a file, so the error goes into a box as well
        // as into the log.
        PostLogLine(QString::fromUtf8(e.what()), mpError, QDateTime::currentDateTime());
        ShowErrorBox(QString::fromUtf8(e.what()));
    }
}

void TStatForm::PrintActionExecute(bool Preview)
{
    // Disabled, the window takes no input, but messages still arrive. m_idle makes a close wait
    // for the end, and m_printing makes an arriving report wait.
    setEnabled(false);
    m_idle = false;
    m_printing = true;
    bool printed = false;
    // The window is disabled meanwhile: a box of its own says what goes on.
    QProgressDialog progress(Preview ? QStringLiteral("Preparing the print preview...")
                                     : QStringLiteral("Preparing the report for printing..."),
                             QString(), 0, 4);
    progress.setObjectName(QStringLiteral("PrintProgress"));
    progress.setWindowTitle(Preview ? QStringLiteral("Preview") : QStringLiteral("Print"));
    progress.setCancelButton(nullptr);
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    // The box must not be modal, since it is the only thing the user sees of the work and later
    // has to make way for the print dialog.
    progress.setWindowModality(Qt::NonModal);
    progress.move(mapToGlobal(rect().center()) - QPoint(progress.sizeHint().width() / 2, progress.sizeHint().height() / 2));
    QElapsedTimer clock;
    clock.start();
    auto step = [&](int Value, const QString &Text) {
        progress.setValue(Value);
        progress.setLabelText(Text);
        m_printSteps << QStringLiteral("%1 (%2 ms)").arg(Text).arg(clock.elapsed());
        // Lets the box repaint between the long steps. User input stays excluded, but posted
        // messages are handled here, a report's answer among them.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    m_printSteps.clear();
    progress.show();
    try {
        step(0, QStringLiteral("Writing the report page..."));
        QTemporaryDir dir(m_tempFolder + QStringLiteral("/PrnXXXXXX"));
        // The browser reads the page from this folder, and the folder belongs to the window's
        // temporary folder, which the destructor removes.
        dir.setAutoRemove(false);
        const QString page = dir.path() + QStringLiteral("/report.htm");
        // The page is the same as the exported one, so a print shows exactly what an export would
        // hold.
        ExportReportHtml(exportInput(QString()), page);
        // The browser engine starts with the first print, not with the window.
        if (!WebBrowser) {
            step(1, QStringLiteral("Starting the browser engine..."));
            WebBrowser = new QWebEngineView(this);
            WebBrowser->setObjectName(QStringLiteral("WebBrowser"));
            // The page gets the shared profile before anything is loaded, as a page's profile is
            // fixed when it is created.
            WebBrowser->setPage(new QWebEnginePage(zb::webview::OwnOriginProfile(), WebBrowser));
            WebBrowser->hide();
        }
        step(2, QStringLiteral("Loading the report page..."));
        // The page must be complete before it prints: a bounded wait for the load.
        zb::platform::NestedWait wait;
        bool loaded = false;
        connect(WebBrowser, &QWebEngineView::loadFinished, wait.context(), [&](bool Ok) {
            loaded = Ok;
            wait.finish();
        });
        WebBrowser->load(QUrl::fromLocalFile(page));
        // Waits at most 30 seconds while events go on. A load that fails and one that does not end
        // both leave the flag false and stop the print.
        wait.wait(30000);
        if (!loaded)
            throw std::runtime_error("The report page could not be loaded for printing.");
        step(3, QStringLiteral("Laying out the pages..."));
        if (OnPrinting)
            OnPrinting();
        // The engine lays the pages out once as a PDF of its own (fast, also
        // for thousands of rows); preview and print draw those pages. The
        // engine's printing onto a printer would raster every page at the
        // printer's resolution first: minutes for a long report.
        QPrinter printer;
        // The layout below has margins of 10 millimetres in its pages already. With the full page
        // the printer's own margins are not added to them.
        printer.setFullPage(true);
        const QPageLayout layout(printer.pageLayout().pageSize(), printer.pageLayout().orientation(),
                                 QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
        // An answer after the time-out lands in the helper's shared bytes.
        QByteArray pdf = zb::webview::PrintLayout(WebBrowser, layout, kPrintLayoutMs);
        if (pdf.isEmpty())
            throw std::runtime_error("The report could not be laid out for printing.");
        // With a file name set, the pages go into that PDF and no dialog opens. QSaveFile replaces
        // an existing file only at commit, so a failed write leaves the old one.
        if (!PrintPdfFile.isEmpty()) {
            QSaveFile out(PrintPdfFile);
            printed = out.open(QIODevice::WriteOnly) && out.write(pdf) == pdf.size() && out.commit();
        } else {
            // The document reads from the buffer for as long as it lives. Declared in this order,
            // the document goes first at the end of the block.
            QBuffer buffer(&pdf);
            buffer.open(QIODevice::ReadOnly);
            QPdfDocument document;
            document.load(&buffer);
            // The loading of a PDF reports its result in the status and not by an exception, and a
            // document without pages is of no use either.
            if (document.status() != QPdfDocument::Status::Ready || document.pageCount() == 0)
                throw std::runtime_error("The report could not be laid out for printing.");
            step(4, QStringLiteral("Showing the pages..."));
            // The dialog takes over from here.
            progress.hide();
            if (Preview) {
                // The pages are drawn as they come into sight: a long report
                // opens at once.
                QDialog dialog(this);
                dialog.setObjectName(QStringLiteral("PreviewDialog"));
                dialog.setWindowTitle(QStringLiteral("Preview"));
                dialog.resize(860, 1000);
                auto *box = new QVBoxLayout(&dialog);
                auto *view = new QPdfView(&dialog);
                view->setObjectName(QStringLiteral("PreviewPages"));
                view->setDocument(&document);
                view->setPageMode(QPdfView::PageMode::MultiPage);
                view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
                box->addWidget(view);
                auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
                QPushButton *print = buttons->addButton(QStringLiteral("&Print..."), QDialogButtonBox::ActionRole);
                connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
                connect(print, &QPushButton::clicked, &dialog, [&] {
                    QPrintDialog ask(&printer, &dialog);
                    // The preview closes only after the pages were really sent; a cancelled print
                    // dialog returns to it.
                    if (ask.exec() == QDialog::Accepted && PaintPdfPages(document, &printer))
                        dialog.accept();
                });
                box->addWidget(buttons);
                // For a preview, showing the pages counts as success, whether or not the user
                // prints from there.
                printed = true;
                // (a page high where the screen allows, inside it)
                zb::platform::PlaceOnScreen(&dialog, this);
                dialog.exec();
            } else {
                QPrintDialog dialog(&printer, this);
                if (dialog.exec() == QDialog::Accepted)
                    printed = PaintPdfPages(document, &printer);
            }
        }
        step(4, QStringLiteral("Done."));
    } catch (const std::exception &e) {
        // Errors from each of the steps end here, and the clean-up below runs in every case.
        PostLogLine(QString::fromUtf8(e.what()), mpError, QDateTime::currentDateTime());
    }
    progress.close();
    if (m_deferred) {
        m_deferred = false;
        // The result that came meanwhile: shown now, with its text.
        auto *p = new TResultPayload{m_serial, m_deferredText};
        m_deferredText.clear();
        if (!zb::platform::postMessage(m_group, WM_REPORT_RESULT, zb::platform::WPARAM(m_deferredWParam),
                                       reinterpret_cast<zb::platform::LPARAM>(p)))
            delete p;
    }
    m_printing = false;
    m_idle = true;
    setEnabled(true);
    if (OnPrinted)
        OnPrinted(Preview, printed);
    // A close asked for during the print was refused because the window was not idle; it is
    // repeated now.
    if (m_closeRequested)
        close();
}

// ============================================================================ site switch and closing

void TStatForm::WMChangeSite(int SiteId)
{
    try {
        if (!m_catalogueMissing)
            StopActionExecute(this);
        // A site change that arrives while the window is closing is not carried out; the close is
        // tried again.
        if (m_closing) {
            close();
            return;
        }
        // What was known about the former site no longer holds. The next request starts with the
        // new site's state, and printing waits for a report of the new site.
        m_siteStateKnown = false;
        PrintAction->setEnabled(false);
        PreviewAction->setEnabled(false);
        // The entries belong to reports of the former site, with its page groups and dates.
        m_history.Clear();
        rebuildHistoryMenus();
        const QStringList info = ProjectInfo(QString::number(SiteId));
        try {
            m_site = ParseSiteParameters(info);
        } catch (const std::exception &) {
            // If the new site's parameters cannot be read, the number at least is right, so cache
            // and requests do not mix the two sites.
            m_site.Id = SiteId;
        }
        m_site.Id = SiteId;
        m_trackingState = m_site.Stat;
        m_request.SiteId = SiteId;
        showTrackingState();
        // The new client takes over all settings of the old one but the site's number and address.
        TStatClientSettings settings = m_client->Settings();
        settings.SiteId = m_site.Id;
        settings.SiteUrl = m_site.Address;
        // The old client is kept and not deleted, because a job that was told to stop may still
        // call it.
        m_oldClients.push_back(std::move(m_client));
        m_client = std::make_unique<TStatClient>(*this, m_transport, m_caller, settings);
        LoadCatalogue();
        QString code = m_request.ReportCode;
        // A code with an "a" loses the first one: "01a2" becomes "012". If the catalogue does not
        // know the result, report "003" takes its place.
        if (code.contains(u'a')) {
            code.remove(code.indexOf(u'a'), 1);
            if (findRow(m_client->ReportTable(), QStringLiteral("code"), code).isEmpty())
                code = QStringLiteral("003");
        }
        const int stored = m_client->StoredWeekStartDay(m_site.Id);
        m_weekStartFlag = stored >= 0 ? (stored != 0 ? 1 : 0) : FirstDayOfWeekFlag();
        FillWeekDayMenu();
        m_request.ExtraParams.clear();
        m_request.Batch = 0;
        updateCaptions();
        LoadOutputSettings();
        zb::common::GeneralSettingsOf(this)->Reload(m_output.GeneralProfile);
        // The tree reports this selection back as a change, which is ignored because it names the
        // site the window already has.
        showSiteInTree();
        // The new site's groups, from "All".
        m_groups.Select(0);
        FillPageGroupList();
        if (!m_catalogueMissing && !code.isEmpty()) {
            // The period, the counting and "Analyze" stay as the user chose them.
            const QString period = GetPeriodKind();
            const QString counting = VisitorsComboBox->currentText();
            const bool analyze = AnalyzeToolbarButton97->isChecked();
            m_request.ReportCode = code;
            SelectReport(code);
            // Only a real difference is worth a second refresh, as the selection has already
            // started one with the values it kept.
            const bool changed = (!period.isEmpty() && period != GetPeriodKind()) ||
                                 counting != VisitorsComboBox->currentText() ||
                                 analyze != AnalyzeToolbarButton97->isChecked();
            if (changed) {
                SetPeriodByName(period);
                const int at = VisitorsComboBox->findText(counting);
                if (at >= 0) {
                    // The index change is part of the refresh that follows and needs no reaction
                    // of its own.
                    const QSignalBlocker block(VisitorsComboBox);
                    VisitorsComboBox->setCurrentIndex(at);
                }
                if (AnalyzeToolbarButton97->isEnabled())
                    AnalyzeToolbarButton97->setChecked(analyze);
                RefreshActionExecute(this);
            }
            // Normally the selection has added the first entry. This covers the case where it did
            // not, so that "Back" has a starting point.
            if (m_history.Count() == 0) {
                m_history.Add(m_request);
                rebuildHistoryMenus();
            }
        }
        ShowUnsavedReminder();
        // Tested last, when the window is in order for the new site and the close question can be
        // answered.
        if (m_trackingState == kStatNotActive)
            close();
    } catch (const std::exception &e) {
        PostLogLine(QString::fromUtf8(e.what()), mpError, QDateTime::currentDateTime());
    }
}

void TStatForm::ShowUnsavedReminder()
{
    try {
        const QString root = providerValue(&TTavrinProvider::Get_RegProjects);
        if (root.isEmpty())
            return;
        const QString site = QString::number(m_request.SiteId);
        const zb::platform::RegKey core =
            zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, root + u'\\' + site + QStringLiteral("\\Core"), false);
        // The reminder is for sites whose activation was left unfinished, which the key marks with
        // "yes".
        if (!core.isValid() || core.readString(QStringLiteral("UnsavedDatas")) != u"yes")
            return;
        const zb::platform::RegKey stat =
            zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, root + u'\\' + site + QStringLiteral("\\Stat"), true);
        if (stat.readBool(QStringLiteral("DoNotShowAgainCheckBox")))
            return;
        QDialog dialog(this);
        dialog.setObjectName(QStringLiteral("UnsavedDataForm"));
        dialog.setWindowTitle(QStringLiteral("Settings are not saved"));
        auto *layout = new QVBoxLayout(&dialog);
        auto *text = new QLabel(QStringLiteral("You haven't completed Derodar Iruveve activation. You will not get correct "
                                               "stats for this site. Please re-run Derodar Iruveve activation wizard and "
                                               "press 'Finish' to accept changes."),
                                &dialog);
        text->setWordWrap(true);
        layout->addWidget(text);
        auto *check = new QCheckBox(QStringLiteral("Do not show this message for this site"), &dialog);
        check->setObjectName(QStringLiteral("DoNotShowAgainCheckBox"));
        layout->addWidget(check);
        auto *ok = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
        connect(ok, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        layout->addWidget(ok);
        // With the hook set no dialog is shown; the hook gets the dialog and its check box and may
        // set it, and the answer is stored as usual.
        if (OnReminder)
            OnReminder(dialog, *check);
        else
            dialog.exec();
        // Stored below the site's own key, so the reminder is silenced for this site alone.
        if (check->isChecked())
            stat.writeBool(QStringLiteral("DoNotShowAgainCheckBox"), true);
    } catch (...) {
        // the reminder is a courtesy: nothing of it may stop the window
    }
}

void TStatForm::EnableControls(bool Enabled)
{
    for (QWidget *w : std::initializer_list<QWidget *>{ProjectsToolBar, CategoryToolBar, ListView, LegendToolBar,
                                                       PieLegendToolBar, DataSplitter}) {
        if (w)
            w->setEnabled(Enabled);
    }
    // Covers the bars that the list above does not name, at any depth, the chart's own panel and
    // the records bar included.
    for (QToolBar *bar : findChildren<QToolBar *>())
        bar->setEnabled(Enabled);
}

namespace {

// The host's wait splash (a long step of the host is running) is on screen.
bool hostWaitSplashShown()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // The splash belongs to the host, so it is recognised by its class name, which needs no
        // declaration here.
        if (w->isVisible() && w->inherits("zb::host::TSplashForm"))
            return true;
    }
    return false;
}

} // namespace

void TStatForm::closeQuery(bool &CanClose)
{
    // Not while the host's wait splash shows: the host is in a step of its own.
    if (hostWaitSplashShown()) {
        CanClose = false;
        return;
    }
    // From now on log lines below the fatal level are dropped and no waiting report is sent.
    m_closing = true;
    NewReportTimer->stop();
    m_reportRequestPending = false;
    m_closeRequested = true;
    const bool inFlight = m_client->RunningCommand != 0 || JobsRunning();
    // Two reasons make the window wait: a step of its own, as the start or a print, or a job that
    // still uses its client.
    if (!m_idle || inFlight) {
        CanClose = false;
        closeLater(); // once idle, with no job left
        if (inFlight) {
            if (m_siteStateQueryRunning) {
                // The site-state query takes its time to end: say so meanwhile.
                EnableControls(false);
                if (!m_waitForm) {
                    m_waitForm = new QDialog(this, Qt::Dialog | Qt::FramelessWindowHint);
                    m_waitForm->setObjectName(QStringLiteral("WaitForm"));
                    auto *layout = new QVBoxLayout(m_waitForm);
                    auto *text = new QLabel(QStringLiteral("Please wait while interrupting..."), m_waitForm);
                    text->setTextFormat(Qt::PlainText);
                    layout->addWidget(text);
                }
                m_waitForm->show();
            }
            // The jobs see the closing mark; the window closes once they are gone.
            m_client->Closing = true;
            m_client->StopCommand();
            // An answer that still arrives is dropped by its serial.
            m_serial = 0;
            m_restartSince = QDateTime::currentMSecsSinceEpoch();
            // The poll finds the group empty and, with m_closeRequested set, closes again; that
            // second question comes through here with nothing in flight.
            m_stopPoll->start();
        }
        return;
    }
    m_client->Closing = true;
    if (m_picker)
        m_picker->close();
    // The window's own modal forms end as cancelled.
    for (QDialog *dialog : findChildren<QDialog *>()) {
        // A modal dialog runs a loop inside one of this window's methods. Rejecting it lets that
        // method return before the window goes.
        if (dialog->isVisible() && dialog->isModal())
            dialog->reject();
    }
    CanClose = true;
    // No page-group notices for a closing window.
    GroupsHandlesList.DeleteHandle(m_group);
}

// ============================================================================ projects tree and page groups

void TStatForm::MyrtaneXChangingProject(const QString &NewSiteId, bool &Allow)
{
    int stat = 0;
    try {
        bool ok = false;
        const int n = zb::platform::valueOf(ProjectInfo(NewSiteId), QStringLiteral("STAT")).trimmed().toInt(&ok);
        // A site whose state is missing or cannot be read counts as 0, which passes the test below
        // and allows the switch.
        stat = ok ? n : 0;
    } catch (const std::exception &) {
        stat = 0;
    }
    Allow = stat != kStatNotActive && stat != 10;
}

void TStatForm::MyrtaneXChangeProject(const QString &SiteId)
{
    bool ok = false;
    const int id = SiteId.trimmed().toInt(&ok);
    // The tree reports the window's own site when it is shown: no switch.
    if (!ok || id == m_site.Id)
        return;
    // The tree is still inside its own callback. The switch selects a site in that same tree, so
    // it has to wait until the callback has returned.
    zb::platform::postMessage(m_group, WM_CHANGE_SITE, zb::platform::WPARAM(id), 0);
}

void TStatForm::MyrtaneXRefresh(int UpdateFlag)
{
    // The tree is read again for every flag; only the flags 0 and 2 also refresh the window's own
    // site data.
    reloadProjectsTree();
    if (UpdateFlag != 0 && UpdateFlag != 2)
        return;
    const int keep = m_site.Id;
    try {
        m_site = ParseSiteParameters(ProjectInfo(QString::number(keep)));
    } catch (const std::exception &) {
        // the site keeps what it had
    }
    // The number is set again in case the new data carry another or none. If reading failed, the
    // former values stay.
    m_site.Id = keep;
    m_trackingState = m_site.Stat;
    showTrackingState();
    updateCaptions();
}

void TStatForm::FillPageGroupList()
{
    m_groups.Fill(m_corePath, m_site.Id);
    // Filling the box changes its index several times. With the signals blocked nothing reacts,
    // and the selection is taken from m_groups at the end.
    const QSignalBlocker block(GroupComboBox);
    GroupComboBox->clear();
    GroupComboBox->addItems(m_groups.Items());
    GroupComboBox->setCurrentIndex(m_groups.Selected());
}

void TStatForm::GroupComboBoxChange()
{
    // The place in the box is the place in m_groups, which is why both are always filled from the
    // same list.
    m_groups.Select(GroupComboBox->currentIndex());
    m_request.Batch = 0;
    RefreshActionExecute(GroupComboBox);
    UpdateHistoryEntry();
}

void TStatForm::WMPageGroupsChanged()
{
    // The list in the box is rebuilt in any case. A reported change also stops the running
    // request, since it was sent with the former group, and puts the present one into m_request.
    const bool changed = m_groups.PageGroupsChanged(m_corePath, m_site.Id);
    {
        const QSignalBlocker block(GroupComboBox);
        GroupComboBox->clear();
        GroupComboBox->addItems(m_groups.Items());
        GroupComboBox->setCurrentIndex(m_groups.Selected());
    }
    if (changed) {
        StopActionExecute(this);
        m_request.PageGroup = GroupComboBox->isEnabled() ? m_groups.GroupId() : QString();
    }
    updateCaptions();
}

QString TStatForm::ReadPageGroupStamp() const
{
    try {
        TTavrinProvider provider;
        TUserInfo user;
        // The user's data are read anew for each stamp. When that fails the stamp is empty, and
        // the job is made without it. Before a request names a site, the window's own number is
        // used.
        provider.ReadUser(user);
        return zb::stat::ReadPageGroupStamp(provider.Get_RegProjects(), QString::number(m_request.SiteId ? m_request.SiteId : m_site.Id),
                                            user.CipherKey);
    } catch (const std::exception &) {
        return {};
    }
}

// ============================================================================ stored view

QString TStatForm::setupsFile(const char *Name) const
{
    return StatCacheRoot(m_corePath) + QStringLiteral("LastSetups/") + QLatin1String(Name);
}

QList<std::pair<QString, QString>> TStatForm::viewSetupKey(bool WithPeriod) const
{
    // The code is cut to the size of the "code" field. A longer one would be stored shortened and
    // then not found again, so each save would append another row.
    QList<std::pair<QString, QString>> key{{QStringLiteral("code"), m_request.ReportCode.left(10)}};
    if (WithPeriod) {
        // Column widths depend on the period and the counting kind as well, since these change the
        // columns; chart and splitter are kept per report and analysis state only.
        key.append({QStringLiteral("period"), QString::number(GetPeriodIndex())});
        key.append({QStringLiteral("type"), QString::number(VisitorsComboBox->currentIndex())});
    }
    key.append({QStringLiteral("analyze"), AnalyzeToolbarButton97->isChecked() ? QStringLiteral("True") : QStringLiteral("False")});
    return key;
}

void TStatForm::SaveChartSetup()
{
    // Nothing is stored while the window itself sets the view up, because those values are the
    // stored ones or the report's defaults and not a choice of the user.
    if (m_restoringView || m_applyingChartSetup || !m_hasChart || m_loadedParts == 0 || m_request.ReportCode.isEmpty())
        return;
    try {
        zb::dataset::DataSet t;
        const QString file = setupsFile("LegendSetups.dat");
        editSetupRow(t, file, chartSetupFields(), viewSetupKey(false));
        QString tip, visible;
        for (int s = 0; s < Chart->SeriesCount(); ++s) {
            // One character per series. A line, a bar series and a hidden one give "010" for the
            // kinds and "110" for the visible ones. In a pie only the active series is marked
            // visible.
            tip += Chart->SeriesBars(s) ? u'1' : u'0';
            visible += Chart->Pie() ? (Chart->ActiveSeries() == s ? u'1' : u'0') : (Chart->SeriesShown(s) ? u'1' : u'0');
        }
        t.FieldByName(QStringLiteral("ChartType"))->SetAsInteger(Chart->Pie() ? 1 : 0);
        t.FieldByName(QStringLiteral("WhatTip"))->SetAsString(tip.left(100));
        t.FieldByName(QStringLiteral("WhatVisible"))->SetAsString(visible.left(100));
        // Without an active series the first is stored, as a negative number could not be used
        // when reading back.
        t.FieldByName(QStringLiteral("ChartActiveSer"))->SetAsInteger(std::max(0, Chart->ActiveSeries()));
        t.Post();
        SaveTableFile(t, file);
    } catch (const std::exception &e) {
        PostLogLine(QString::fromUtf8(e.what()), mpError, QDateTime::currentDateTime());
    }
}

bool TStatForm::storedChartType(bool &Pie)
{
    try {
        zb::dataset::DataSet t;
        openSetups(t, setupsFile("LegendSetups.dat"), chartSetupFields());
        if (locateSetup(t, viewSetupKey(false))) {
            // The result tells whether a choice was stored; Pie is written only then. An
            // unreadable file counts as no choice.
            Pie = t.FieldByName(QStringLiteral("ChartType"))->AsInteger() != 0;
            return true;
        }
    } catch (const std::exception &) {
    }
    return false;
}

void TStatForm::applyChartSetup()
{
    try {
        zb::dataset::DataSet t;
        openSetups(t, setupsFile("LegendSetups.dat"), chartSetupFields());
        // Without a stored row the series stay as the report's own settings made them.
        if (!locateSetup(t, viewSetupKey(false)))
            return;
        const QString tip = t.FieldByName(QStringLiteral("WhatTip"))->AsString();
        const QString visible = t.FieldByName(QStringLiteral("WhatVisible"))->AsString();
        const int active = t.FieldByName(QStringLiteral("ChartActiveSer"))->AsInteger();
        m_applyingChartSetup = true;
        zb::chart::TOrvChart &chart = Chart->Chart();
        chart.BeginUpdate();
        if (Chart->Pie()) {
            if (active >= 0 && active < Chart->SeriesCount())
                Chart->SetSeriesShown(active, true);
        } else {
            bool any = false;
            for (int s = 0; s < Chart->SeriesCount(); ++s) {
                // A series beyond the end of the stored text counts as hidden. This happens when
                // the report has more series now than at the time of storing.
                const bool shown = s < visible.size() && visible[s] == u'1';
                const bool bars = s < tip.size() && tip[s] == u'1';
                Chart->SetSeriesKind(s, shown && !bars, shown && bars);
                any = any || shown;
            }
            // If that leaves no series at all, the first is shown as a line, so the chart is not
            // empty.
            if (!any && Chart->SeriesCount() > 0)
                Chart->SetSeriesKind(0, true, false);
        }
        chart.EndUpdate();
        m_applyingChartSetup = false;
    } catch (const std::exception &) {
        // The mark must not stay set after an error, or later choices of the user would no longer
        // be stored.
        m_applyingChartSetup = false;
    }
}

void TStatForm::SaveGridSetup(int Part)
{
    TReportGrid *grid = Grid(Part);
    // Widths set by code, a part that is not loaded and a hidden grid are left out; their numbers
    // say nothing about what the user wants.
    if (m_restoringView || m_loadedParts <= Part || m_request.ReportCode.isEmpty() || !grid->isVisibleTo(this))
        return;
    try {
        zb::dataset::DataSet t;
        const QString file = setupsFile("GridSetups2.dat");
        editSetupRow(t, file, gridSetupFields(), viewSetupKey(true));
        // Shares of the sum of the widths in 1/100000, and title=width pairs.
        const QList<int> widths = grid->ColumnWidths();
        qint64 sum = 0;
        for (int w : widths)
            sum += w;
        QString shares;
        QStringList pairs;
        for (int v = 0; v < widths.size(); ++v) {
            // Shares make the widths independent of the window's size: 100, 300 and 100 pixels
            // become 20000, 60000 and 20000 of 100000. A sum of 0 gives 0 for each and avoids a
            // division by it.
            shares += u' ' + QString::number(sum > 0 ? qRound64(double(widths[v]) * 100000.0 / double(sum)) : 0);
            // The pairs name each column by its title; they are kept for the main table only.
            pairs << grid->Model->headerData(v, Qt::Horizontal).toString() + u'=' + QString::number(widths[v]);
        }
        t.FieldByName(Part == 0 ? QStringLiteral("GridSizes1") : QStringLiteral("GridSizes2"))->SetAsString(shares.left(8100));
        if (Part == 0)
            t.FieldByName(QStringLiteral("VarGridSizes"))->SetAsString(zb::platform::commaText(pairs).left(8100));
        t.Post();
        SaveTableFile(t, file);
    } catch (const std::exception &e) {
        PostLogLine(QString::fromUtf8(e.what()), mpError, QDateTime::currentDateTime());
    }
}

void TStatForm::restoreViewSetup()
{
    // Ends what show() began: widths set from here on are the user's again.
    m_restoringView = false;
    if (m_request.ReportCode.isEmpty())
        return;
    // Set again for the work below, so that the widths and switches restored here are not taken
    // for the user's and stored at once.
    m_restoringView = true;
    try {
        // Table and chart: shown or not, and their shares.
        zb::dataset::DataSet split;
        openSetups(split, setupsFile("TableChartSplitterTable.dat"),
                   splitterSetupFields());
        if (locateSetup(split, viewSetupKey(false))) {
            // Setting a check by code raises no triggered signal, so applyView is called below,
            // once for both switches.
            ViewTableAction->setChecked(split.FieldByName(QStringLiteral("TableOn"))->AsBoolean());
            ViewChartAction->setChecked(split.FieldByName(QStringLiteral("ChartOn"))->AsBoolean());
            m_dataTableCoef = ClampRatio(split.FieldByName(QStringLiteral("DataTableCoef"))->AsFloat());
            m_dataTable1Coef = ClampRatio(split.FieldByName(QStringLiteral("DataTable1Coef"))->AsFloat());
        } else {
            // The window's stored whole percents.
            try {
                const zb::platform::RegKey key = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, uiKey(), false);
                // The general values are whole percents: "40" becomes a share of 0.40. A missing
                // key or an unreadable number gives the default.
                auto percent = [&](const char *Name, int Default) {
                    bool ok = false;
                    const int n = key.isValid() ? key.readString(QLatin1String(Name)).toInt(&ok) : 0;
                    return ok ? n : Default;
                };
                m_dataTableCoef = ClampRatio(percent("DataTableCoef", 40) / 100.0);
                m_dataTable1Coef = ClampRatio(percent("DataTable1Coef", 50) / 100.0);
            } catch (const std::exception &) {
            }
        }
        applyView();
        // Follows applyView because the shares are applied only between parts that are shown.
        applySplitterShares();
        // Column widths of this view.
        zb::dataset::DataSet grids;
        openSetups(grids, setupsFile("GridSetups2.dat"),
                   gridSetupFields());
        if (locateSetup(grids, viewSetupKey(true))) {
            for (int part = 0; part < m_loadedParts; ++part) {
                TReportGrid *grid = Grid(part);
                const QStringList shares =
                    grids.FieldByName(part == 0 ? QStringLiteral("GridSizes1") : QStringLiteral("GridSizes2"))
                        ->AsString()
                        .split(u' ', Qt::SkipEmptyParts);
                const QList<int> now = grid->ColumnWidths();
                // The stored shares fit only the same number of columns. With another number the
                // widths worked out by the grid stay.
                if (shares.size() != now.size() || now.isEmpty())
                    continue;
                qint64 total = 0;
                for (int w : now)
                    total += w;
                // The shares are spread over the grid's visible width, or over the present widths
                // if these need more. A share of 20000 in a room of 800 gives 160 pixels.
                const int room = std::max<qint64>(total, grid->View->viewport()->width());
                QList<int> widths;
                // The limits of 8 and 4000 pixels keep a column from vanishing and a damaged file
                // from making it endless.
                for (const QString &share : shares)
                    widths << int(std::clamp<qint64>(qRound64(share.toLongLong() * double(room) / 100000.0), 8, 4000));
                grid->SetColumnWidths(widths);
            }
        }
    } catch (const std::exception &e) {
        PostLogLine(QString::fromUtf8(e.what()), mpError, QDateTime::currentDateTime());
    }
    m_restoringView = false;
}

void TStatForm::applySplitterShares()
{
    const QList<int> outer = DataSplitter->sizes();
    if (outer.size() == 2 && Chart->isVisibleTo(this) && DBGridEh1->parentWidget()->isVisibleTo(this)) {
        // Before the first layout the sizes can be 0; the least value of 100 still lets the two
        // numbers carry the right proportion. With 500 pixels and a share of 0.4 the tables get
        // 200 and the chart 300.
        const int h = std::max(outer[0] + outer[1], 100);
        const int tables = int(std::lround(h * m_dataTableCoef));
        DataSplitter->setSizes({tables, h - tables});
    }
    // The inner splitter is handled apart, since a sub-report can be shown without a chart.
    const QList<int> inner = TablesSplitter->sizes();
    if (inner.size() == 2 && DBGridEhSubRep->parentWidget()->isVisibleTo(this)) {
        const int h = std::max(inner[0] + inner[1], 100);
        const int main = int(std::lround(h * m_dataTable1Coef));
        TablesSplitter->setSizes({main, h - main});
    }
}

void TStatForm::SaveSplitterSetup()
{
    // Called by the view switches and by both splitters; during a restore the values come from
    // this same file and are not written back.
    if (m_restoringView || m_request.ReportCode.isEmpty())
        return;
    try {
        zb::dataset::DataSet t;
        const QString file = setupsFile("TableChartSplitterTable.dat");
        editSetupRow(t, file, splitterSetupFields(), viewSetupKey(false));
        t.FieldByName(QStringLiteral("TableOn"))->SetAsBoolean(ViewTableAction->isChecked());
        t.FieldByName(QStringLiteral("ChartOn"))->SetAsBoolean(ViewChartAction->isChecked());
        t.FieldByName(QStringLiteral("DataTableCoef"))->SetAsFloat(m_dataTableCoef);
        t.FieldByName(QStringLiteral("DataTable1Coef"))->SetAsFloat(m_dataTable1Coef);
        t.Post();
        SaveTableFile(t, file);
    } catch (const std::exception &e) {
        PostLogLine(QString::fromUtf8(e.what()), mpError, QDateTime::currentDateTime());
    }
}

void TStatForm::TableChartSplitterMoved()
{
    // With one side hidden the sizes do not describe a division, and storing them would lose the
    // user's share.
    if (Chart->isVisibleTo(this) && DBGridEh1->parentWidget()->isVisibleTo(this))
        storeSplitterShare(DataSplitter, "DataTableCoef", m_dataTableCoef);
}

void TStatForm::TablesSplitterMoved()
{
    // The main table's share is of use only while the sub-report stands below it.
    if (DBGridEhSubRep->parentWidget()->isVisibleTo(this))
        storeSplitterShare(TablesSplitter, "DataTable1Coef", m_dataTable1Coef);
}

void TStatForm::storeSplitterShare(QSplitter *Splitter, const char *Name, double &Share)
{
    const QList<int> sizes = Splitter->sizes();
    if (sizes.size() != 2 || sizes[0] + sizes[1] <= 0)
        return;
    // Sizes of 150 and 250 give 0.375. The report's own setup keeps this number, while the
    // window's general value is cut to "37". Two sizes with a positive sum were made sure of
    // above, so the division is defined.
    Share = double(sizes[0]) / double(sizes[0] + sizes[1]);
    // The window's stored value keeps whole percents, truncated.
    try {
        zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, uiKey(), true)
            .writeString(QLatin1String(Name), QString::number(int(Share * 100)));
    } catch (const std::exception &) {
        // the share stays with the report's own setup
    }
    SaveSplitterSetup();
}

QSet<QString> TStatForm::rowKeysOfSectors(const QSet<QString> &Sectors) const
{
    const zb::chart::TOrvChart &chart = const_cast<TStatChartView *>(Chart)->Chart();
    // The name of the collecting sector is a setting of the pie, so it is asked for and not
    // assumed. Without it in the selection the sectors' keys are the row keys already.
    const QString other = chart.ChartStylesSettings().PieSettings().OtherName();
    if (!Sectors.contains(other) || m_loadedParts == 0)
        return Sectors;
    // "Other": every row whose key is none of the sectors' keys.
    QSet<QString> keys = Sectors;
    keys.remove(other);
    // Takes all sectors of the pie, not only the chosen ones. With sectors A, B and "Other" over
    // rows A to D, choosing A and "Other" gives A, C and D; B has a sector of its own that was not
    // chosen, so its row stays out.
    const QSet<QString> sectorKeys(chart.ItemKeys.begin(), chart.ItemKeys.end());
    const TReportTable &t = m_tables[m_chartPart];
    for (int r = 0; r < t.RowCount(); ++r) {
        const QString key = t.ChartKey(r);
        if (!sectorKeys.contains(key))
            keys.insert(key);
    }
    return keys;
}

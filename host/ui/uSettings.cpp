/*
 * Builds the settings dialog around one general settings box and gives each plug-in page its
 * configurator when its tab is first opened. The constructor takes the box's frame, reads the last
 * profile and loads the box with it; after that the box's profile callback keeps m_profileName
 * current. A tab change leads to TabSheetShow, which fills the page's record or puts a warning on
 * the page. "Save" and "&Apply" share SaveConfiguration, which stores the box, the last profile's
 * name and the loaded plug-in pages, and tells the open tool windows before the plug-ins save.
 */
#include "host/ui/uSettings.h"

#include "host/ui/uAccountDialogs.h"
#include "host/ui/uSettingsPage.h"
#include "platform/com/ComServer.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/RunningObjectTable.h"
#include "shared/zbcommon/ServerComponents.h"
#include "shared/zbcommon/forms/FormFrame.h"

#include <QtCore/QPointer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

namespace zb::host {

const QString TfrmSettings::kNoGeneralSettings =
    QStringLiteral("This task has no general settings. To configure site properties, you must run the task first");

namespace {

// Makes the page the frame's parent, so the frame is destroyed with it. The page must not have a
// layout yet, since Qt refuses a second one. The explicit show is needed because setParent hides a
// widget, and a plug-in page is already visible when its frame arrives.
void fill(QWidget *page, QWidget *frame)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    frame->setParent(page);
    layout->addWidget(frame);
    frame->show();
}

} // namespace

TfrmSettings::TfrmSettings(bool WithPlugins, QWidget *owner, const QList<TPluginPageInfo> &Pages)
    : QDialog(owner), m_withPlugins(WithPlugins)
{
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(QStringLiteral("Zembra :: Settings"));
    setProperty("HelpContext", 24000);
    setMinimumSize(630, 506);
    resize(630, 506);

    QFrame *header = DialogHeader(
        QStringLiteral("Settings"),
        QStringLiteral("Configure your Internet connection and change advanced settings in Zembra tools"), this);

    m_notebook = new QTabWidget;
    m_notebook->setObjectName(QStringLiteral("Notebook"));
    m_notebook->setUsesScrollButtons(false);
    auto *general = new QWidget;
    general->setObjectName(QStringLiteral("TabSheetGeneral"));
    m_notebook->addTab(general, QStringLiteral("Common"));

    auto *save = new QPushButton(QStringLiteral("Save"));
    save->setObjectName(QStringLiteral("btnOK"));
    save->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("btnCancel"));
    m_apply = new QPushButton(QStringLiteral("&Apply"));
    m_apply->setObjectName(QStringLiteral("btnApply"));
    auto *help = new QPushButton(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("btnHelp"));
    // QDialog::accept is virtual, so this click reaches the override below and saves before
    // closing; the Apply click saves only.
    connect(save, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_apply, &QPushButton::clicked, this, &TfrmSettings::SaveConfiguration);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // btnHelpClick: the dialog's topic; a missing help is said, the dialog stays
    connect(help, &QPushButton::clicked, this, [this] { ShowHelpContext(24000, this); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton *b : {save, cancel, m_apply, help})
        buttons->addWidget(b);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(header);
    layout->addWidget(m_notebook, 1);
    layout->addLayout(buttons);

    // 1.-2. the general page; a settings box that cannot be reached raises
    m_box = std::make_unique<THostConfigBox>();
    // Set before FrameFactory and Load, so that no change is missed. The stored last profile
    // overwrites a name reported before it is read; a name reported from Load onwards stays.
    m_box->OnProfileChange = [this](QObject *, QString &name, QString &) { m_profileName = name; };
    m_box->FrameFactory(this, m_generalFrame);
    if (m_generalFrame)
        fill(general, m_generalFrame);
    m_profileName = TTavrinProvider().Get_LastProfile();
    m_box->Load(m_profileName);

    // 3.-4. a page per plug-in with a configurator, loaded when first shown
    if (!m_withPlugins)
        return;
    // The caption ties a tab to its record: TabSheetShow looks the record up by the tab's text, so
    // that text must stay equal to the key in m_pages.
    for (const TPluginPageInfo &info : Pages) {
        auto *sheet = new QWidget;
        sheet->setObjectName(info.Caption);
        m_notebook->addTab(sheet, info.Caption);
        auto record = std::make_unique<TConfigPlugin>();
        record->ClassID = info.ClassID;
        m_pages.emplace_back(info.Caption, std::move(record));
    }
    // "Common" is current since it was added first, so adding the other tabs starts no
    // configurator; a switch of tabs does. Index -1 gives a null widget, which TabSheetShow
    // ignores.
    connect(m_notebook, &QTabWidget::currentChanged, this, [this](int index) { TabSheetShow(m_notebook->widget(index)); });
}

TfrmSettings::~TfrmSettings()
{
    // the frames go with their pages; the configurators are released after
    for (auto &page : m_pages)
        page.second->Frame = nullptr;
}

// The answer belongs to m_pages and stays valid as long as the dialog, since records are added in
// the constructor only. "Common" has no record and gives null.
const TConfigPlugin *TfrmSettings::PluginPage(const QString &Caption) const
{
    for (const auto &page : m_pages)
        if (page.first == Caption)
            return page.second.get();
    return nullptr;
}

QStringList TfrmSettings::PageCaptions() const
{
    QStringList captions;
    for (int i = 0; i < m_notebook->count(); ++i)
        captions << m_notebook->tabText(i);
    return captions;
}

bool TfrmSettings::ShowPage(const QString &Caption)
{
    // A caption's place in the list is its tab index, so "Common" gives 0. The comparison is
    // exact, case included.
    const int index = int(PageCaptions().indexOf(Caption));
    if (index < 0)
        return false;
    // The change signal runs TabSheetShow before this call returns. When the page is already
    // current there is no signal and nothing is loaded.
    m_notebook->setCurrentIndex(index);
    return true;
}

void TfrmSettings::TabSheetShow(QWidget *Sheet)
{
    if (!Sheet)
        return;
    const int index = m_notebook->indexOf(Sheet);
    TConfigPlugin *record = nullptr;
    for (auto &page : m_pages)
        if (page.first == m_notebook->tabText(index))
            record = page.second.get();
    // The general page has no record and ends here, as does a page that was filled or given its
    // warning earlier.
    if (!record || record->Loaded)
        return;
    // 2. the running configurator or a new one; a class that cannot be made
    // at all reaches the application's handler and is tried again next time
    zb::com::ComPtr<IUnknown> object;
    // A failure here only means that no instance is running, so it is not raised; the failure of
    // CoCreateInstance is. It lies outside the try block, so Loaded stays false.
    if (FAILED(zb::com::GetActiveObject(record->ClassID, object)) || !object)
        zb::com::checkHr(zb::com::CoCreateInstance(record->ClassID, IUnknown::IID, object.putVoid()));
    try {
        auto configurator = object.as<IPluginConfigurator>();
        // A missing interface and a missing frame are thrown as ComError, so that they end in the
        // same handler as a failed call.
        if (!configurator)
            throw zb::com::ComError(E_NOINTERFACE, QStringLiteral("No configurator interface"), QString());
        QWidget *frame = nullptr;
        zb::com::checkHr(configurator->FrameFactory(this, &frame));
        if (!frame)
            throw zb::com::ComError(E_POINTER, QStringLiteral("No settings frame"), QString());
        // The record takes the configurator and the frame before Load is called, so that the
        // handler finds the frame to delete when Load fails. Loaded is set early too: showing the
        // page again during Load returns at once.
        record->Configurator = configurator;
        record->Frame = frame;
        fill(Sheet, frame);
        record->Loaded = true;
        zb::com::checkHr(configurator->Load(QString()));
    } catch (const zb::com::ComError &) {
        // 4. the warning page: not tried again, not saved
        delete record->Frame;
        // The frame is deleted while the object is still held, then both pointers are cleared.
        // Loaded with a null Configurator marks a warning page, which SaveConfiguration passes
        // over.
        record->Frame = nullptr;
        record->Configurator = nullptr;
        record->Loaded = true;
        auto *icon = new QLabel(Sheet);
        icon->setObjectName(QStringLiteral("WarningIcon"));
        icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
        // The labels are placed without a layout: the icon spans 50 to 82 across, the text starts
        // at 100. As the page is already visible, they need their own show.
        icon->move(50, 50);
        auto *text = new QLabel(kNoGeneralSettings, Sheet);
        text->setObjectName(QStringLiteral("WarningText"));
        text->setWordWrap(true);
        text->setGeometry(100, 50, 300, 50);
        icon->show();
        text->show();
    }
}

void TfrmSettings::SaveConfiguration()
{
    m_box->Save();
    TTavrinProvider().Set_LastProfile(m_profileName);
    NotifyToolWindows();
    // Pages never opened have Loaded false and are left alone. The first configurator that fails
    // raises, and the ones after it are not saved.
    for (auto &page : m_pages)
        if (page.second->Loaded && page.second->Configurator)
            zb::com::checkHr(page.second->Configurator->Save());
}

// Works in three steps: find the profile's description, collect the links of the open tool
// windows, then fire the dialog's box once and go separately to the windows that do not share it.
void TfrmSettings::NotifyToolWindows()
{
    const QString name = m_profileName.isEmpty() ? QStringLiteral("default") : m_profileName;
    QString description;
    try {
        TTavrinProvider provider;
        const QString root = provider.Get_RegVistrelRoot();
        const QStringList profiles = provider.LockProfilesList(root, 0);
        // The list can be unlocked at once, as the loop reads the copy held in profiles.
        provider.UnLockProfilesList(root);
        // Each line is name=description, split at the first equals sign: "Work=Line=2" gives the
        // name "Work" and the description "Line=2". Names compare without case.
        for (const QString &line : profiles)
            if (line.section(QLatin1Char('='), 0, 0).compare(name, Qt::CaseInsensitive) == 0)
                description = line.section(QLatin1Char('='), 1);
    } catch (const std::exception &) {
        // the profile goes without its description
    }
    if (description.isEmpty() && name.compare(QLatin1String("default"), Qt::CaseInsensitive) == 0)
        description = QStringLiteral("<default>");
    // Every window's box is connected first (to the running box, which is
    // the dialog's), so that it hears the dialog's box fire.
    QList<QPointer<zb::common::TGeneralSettingsLink>> links;
    // The links are held by QPointer because a notification may close a window; its entry then
    // turns null and is skipped below.
    QList<QMdiArea *> areas;
    for (QWidget *top : QApplication::topLevelWidgets())
        areas << top->findChildren<QMdiArea *>();
    for (QMdiArea *area : std::as_const(areas))
        for (QMdiSubWindow *sub : area->subWindowList())
            if (QWidget *form = sub->widget())
                if (auto *link = form->findChild<zb::common::TGeneralSettingsLink *>(QString(), Qt::FindDirectChildrenOnly))
                    links << link;
    QList<QPointer<zb::common::TGeneralSettingsLink>> own; // with a box of their own
    for (const auto &link : std::as_const(links)) {
        THostConfigBox *box = link->ConfigBox();
        try {
            // The same interface means the same box, which the single fire below reaches. With
            // three windows, two of them on the dialog's box, own holds one link and two fires
            // serve all three.
            if (box && box->DefaultInterface() != m_box->DefaultInterface())
                own << link;
        } catch (const std::exception &) {
            own << link;
        }
    }
    try {
        m_box->ProfileChangeNotify(name, description);
    } catch (const std::exception &) {
        own = links; // the dialog's box did not fire: each window is told
    }
    for (const auto &link : std::as_const(own)) {
        if (!link)
            continue;
        try {
            THostConfigBox *box = link->ConfigBox();
            // Thrown so that a missing box and a box that fails to fire take the same way out, the
            // direct call on the link.
            if (!box)
                throw std::runtime_error("no box");
            box->ProfileChangeNotify(name, description);
        } catch (const std::exception &) {
            // A box without a settings frame cannot fire: the window is told directly.
            link->ProfileChange(name);
        }
    }
}

void TfrmSettings::accept()
{
    // When saving raises, the next line is not reached and the dialog stays open.
    SaveConfiguration();
    QDialog::accept();
}

bool TfrmSettings::event(QEvent *e)
{
    if (e->type() == zb::platform::MessageEvent::eventType()) {
        auto *m = static_cast<zb::platform::MessageEvent *>(e);
        if (m->message == WM_SELECT_SETTINGS_PAGE) {
            // The frame's result is written into the event, which is how the sender gets its
            // answer; without a frame it is 0. lParam goes on unchanged and points to the sender's
            // text, so it must be read before this returns.
            m->result = m_generalFrame ? zb::platform::sendMessage(zb::platform::handleOf(m_generalFrame),
                                                                   WM_SELECT_SETTINGS_PAGE, m->wParam, m->lParam)
                                       : 0;
            m->handled = true;
            return true;
        }
    }
    return QDialog::event(e);
}

} // namespace zb::host

// The main window's view of itself: the "Wizards" bar's project commands,
// the commands that show and hide the bars and the message log, the window's
// first size, the settings dialog with the tools' pages, and the offer of
// the tracking set-up wizard after a new site.
#include "host/ui/Main.h"

#include "host/datas/uAccount.h"
#include "host/datas/uDatas.h"
#include "host/ui/Dialogs.h"
#include "host/ui/uAccountDialogs.h"
#include "components/controls/SanControlSplitter.h"
#include "shared/zbcommon/PluginDescription.h"

#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStyle>

namespace zb::host {

namespace {

const QString kVistrelQuestion = QStringLiteral(
    "If you want to benefit this project and get the most out of Zembra, you should start using Vistrel. This is a "
    "high-end Web analysis solution, an invaluable source of information on your site and its visitors.\r\n\r\n"
    "Setting up Vistrel usually takes from 5 to 15 minutes. Once you have gone through the easy-to-follow Wizard, "
    "you will get real-time reporting and analysis of your traffic.\r\n\r\nDo you want to start using Vistrel now?");

// The help context the window's tutorial on tracking opens from the question.
constexpr int kVistrelHelpContext = 20057;

QImage glyphOf(const QIcon &icon)
{
    return icon.pixmap(16, 16).toImage();
}

} // namespace

QSize THostForm::FirstWindowSize(const QRect &Available)
{
    if (Available.isEmpty())
        return {900, 650};
    return {Available.width() * 3 / 4, Available.height() * 3 / 4};
}

QList<TPluginPageInfo> THostForm::SettingsPages() const
{
    QList<TPluginPageInfo> pages;
    // the descriptions list's first entry is the empty placeholder
    for (qsizetype i = 1; i < m_descriptions.size(); ++i) {
        const int k = m_descriptionObjects.value(i);
        if (k < 1 || k > PluginCount() || !Plugin(k).HasConfigurator)
            continue;
        pages.append({zb::common::pluginCaption(m_descriptions[i]), Plugin(k).Configurator});
    }
    return pages;
}

void THostForm::acSettingsExecute()
{
    TfrmSettings dialog(true, this, SettingsPages());
    dialog.exec();
}

void THostForm::AskVistrelForNewSite(const QString &FolderID, const QString &SiteID)
{
    if (MessageDlg(kVistrelQuestion, TMsgDlgType::mtConfirmation, mbYes | mbNo | mbHelp, this, kVistrelHelpContext)
        != mrYes)
        return;
    if (m_account)
        m_account->Datas().FillProjectsManager(FolderID, SiteID);
    UpdateProjectActions();
    if (QAction *wizard = findChild<QAction *>(QStringLiteral("acStatWizard")); wizard && wizard->isEnabled())
        wizard->trigger();
}

// ---- the message log -------------------------------------------------------------

void THostForm::acMessengerExecute()
{
    m_toolMessenger->setVisible(m_toolMessenger->isHidden());
    m_acMessenger->setChecked(!m_toolMessenger->isHidden());
}

void THostForm::ToolMessengerDockChanged()
{
    if (!m_splitterMessenger || m_destroyed)
        return;
    const Qt::DockWidgetArea area = dockWidgetArea(m_toolMessenger);
    const bool docked = !m_toolMessenger->isFloating()
                        && (area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea);
    // the bar lies between the client area and the Messenger
    auto *layout = static_cast<QBoxLayout *>(centralWidget()->layout());
    const int at = layout->indexOf(m_splitterMessenger);
    const int wanted = area == Qt::TopDockWidgetArea ? 0 : layout->count() - (at >= 0 ? 1 : 0);
    if (at != wanted) {
        layout->removeWidget(m_splitterMessenger);
        layout->insertWidget(wanted, m_splitterMessenger);
    }
    m_splitterMessenger->SetAlign(area == Qt::TopDockWidgetArea ? zb::controls::TSplitterAlign::alTop
                                                                : zb::controls::TSplitterAlign::alBottom);
    m_splitterMessenger->setVisible(docked && !m_toolMessenger->isHidden());
}

void THostForm::MessengerX1NeedHide()
{
    m_toolMessenger->hide();
    m_acMessenger->setEnabled(false);
}

void THostForm::MessengerX1NeedShow()
{
    m_toolMessenger->show();
    m_acMessenger->setEnabled(true);
}

// ---- the bars ---------------------------------------------------------------------

void THostForm::buildViewActions()
{
    QMenu *view = new QMenu(QStringLiteral("&View"), this);
    view->setObjectName(QStringLiteral("miView"));
    menuBar()->insertMenu(m_miPlugins->menuAction(), view);

    auto toggle = [this](const char *name, const QString &caption, int help, QToolBar *bar) {
        auto *a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        a->setCheckable(true);
        a->setProperty("HelpContext", help);
        connect(a, &QAction::triggered, this, [bar, a] {
            bar->setVisible(bar->isHidden());
            a->setChecked(!bar->isHidden());
        });
        return a;
    };
    QAction *turnStandard = toggle("acTurnStandard", QStringLiteral("Wizards"), 20044, m_mainToolBar);
    QAction *turnTasks = toggle("acTurnTasks", QStringLiteral("Features"), 20046, m_pluginsBar);
    QAction *turnHelp = toggle("acTurnHelp", QStringLiteral("Help"), 20047, m_helpToolbar);
    m_acTrunTaskBar->setProperty("HelpContext", 20045);

    m_acMessenger = new QAction(QStringLiteral("Show &Messenger"), this);
    m_acMessenger->setObjectName(QStringLiteral("acMessenger"));
    m_acMessenger->setCheckable(true);
    m_acMessenger->setToolTip(QStringLiteral("Show/Hide Messenger Window"));
    m_acMessenger->setStatusTip(QStringLiteral("Show/Hide Messenger Window"));
    connect(m_acMessenger, &QAction::triggered, this, &THostForm::acMessengerExecute);
    // the dock's own close button hides it too: the check follows. The dock
    // also reports its hiding while the window is destroyed, so the call
    // names only the action and the dock, never the window.
    connect(m_toolMessenger, &QDockWidget::visibilityChanged, m_acMessenger,
            [a = m_acMessenger, dock = m_toolMessenger] { a->setChecked(!dock->isHidden()); });

    auto *showPlugins = new QAction(QStringLiteral("Show Features Toolbar"), this);
    showPlugins->setObjectName(QStringLiteral("acShowPlugins"));
    showPlugins->setCheckable(true);
    showPlugins->setToolTip(QStringLiteral("Show/Hide Features Toolbar"));
    showPlugins->setStatusTip(QStringLiteral("Show/Hide Features Toolbar"));
    connect(showPlugins, &QAction::triggered, this, [this, showPlugins] {
        m_pluginsBar->setVisible(m_pluginsBar->isHidden());
        showPlugins->setChecked(!m_pluginsBar->isHidden());
    });
    // PluginsBarVisibleChanged
    connect(m_pluginsBar, &QToolBar::visibilityChanged, showPlugins,
            [showPlugins, bar = m_pluginsBar] { showPlugins->setChecked(!bar->isHidden()); });

    view->addActions({turnStandard, turnTasks, turnHelp, m_acTrunTaskBar});
    view->addSeparator();
    // the Features menu holds the tools alone: the bar's own item is here
    view->addActions({showPlugins, m_acMessenger});
    // The update handlers: checks follow what is shown; the task bar is offered
    // only while task windows exist (its tag: 0 never touched, 10 hidden, 11 shown).
    auto update = [this, turnStandard, turnTasks, turnHelp, showPlugins] {
        turnStandard->setChecked(!m_mainToolBar->isHidden());
        turnTasks->setChecked(!m_pluginsBar->isHidden());
        turnHelp->setChecked(!m_helpToolbar->isHidden());
        showPlugins->setChecked(!m_pluginsBar->isHidden());
        m_acMessenger->setChecked(!m_toolMessenger->isHidden());
        // A log closed with its own "Close" is offered again here.
        m_acMessenger->setEnabled(true);
        const int tag = m_acTrunTaskBar->data().toInt();
        m_acTrunTaskBar->setChecked(tag == 0 || tag == 11);
        m_acTrunTaskBar->setEnabled(!m_mdi->subWindowList().isEmpty());
    };
    connect(view, &QMenu::aboutToShow, this, update);
    connect(m_barsPopup, &QMenu::aboutToShow, this, update);
    m_barsPopup->addSeparator();
    m_barsPopup->addActions({turnStandard, turnTasks, turnHelp, m_acTrunTaskBar});
    m_barsPopup->addSeparator();
    m_barsPopup->addAction(m_acMessenger);
    update();
}

void THostForm::buildWizardsBar()
{
    // The project commands on the "Wizards" bar, glyph beside the text; the
    // buttons stay as wide as their text until the user changes the bar.
    struct Entry { const char *action; QStyle::StandardPixmap glyph; };
    const Entry entries[] = {
        {"acSiteAdd", QStyle::SP_FileIcon},
        {"acFolderAdd", QStyle::SP_FileDialogNewFolder},
        {"acShowRes", QStyle::SP_DirIcon},
        {"acStatWizard", QStyle::SP_FileDialogDetailedView},
        {"acSettings", QStyle::SP_FileDialogContentsView},
    };
    m_mainToolBar->setBtnDisplayMode(dmBoth);
    m_mainToolBar->setBtnAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QAction *before = m_mainToolBar->actions().value(0); // the hidden "Debug" button stays last
    for (const Entry &e : entries) {
        QAction *action = findChild<QAction *>(QLatin1String(e.action));
        if (!action)
            continue;
        if (action->icon().isNull())
            action->setIcon(style()->standardIcon(e.glyph));
        auto *button = new TToolbarButton97;
        button->setObjectName(QStringLiteral("tbb") + QLatin1String(e.action).mid(2));
        m_mainToolBar->insertWidget(before, button);
        button->setDefaultAction(action);
        button->setGlyph(glyphOf(action->icon()));
        button->setDisplayMode(dmBoth);
    }
    UpdateButtonWidths(m_mainToolBar);
}

} // namespace zb::host

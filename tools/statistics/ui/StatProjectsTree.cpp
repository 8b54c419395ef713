// The statistics window's projects tree: the host's control, filtered to the
// sites whose statistics are active. Kept apart from frmStat.cpp because the
// control's declarations bring message-status names of their own.
#include "tools/statistics/ui/frmStat.h"

#include "tools/statistics/engine/StatPlugin.h"

#include "shared/zbcommon/forms/OleControl.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QToolBar>

void TStatForm::createProjectsTree()
{
    ProjectsToolBar->addWidget(new QLabel(QStringLiteral(" Project "), ProjectsToolBar));
    MyrtaneX = new TMyrtaneX(ProjectsToolBar);
    MyrtaneX->setObjectName(QStringLiteral("MyrtaneX"));
    MyrtaneX->setFixedWidth(177); // its splitter bar sizes it (the frame's SplitterProjects)
    ProjectsToolBar->addWidget(MyrtaneX);
}

void TStatForm::startProjectsTree()
{
    MyrtaneX->OnFilterSite = [](QObject *, const QString &, const QString &, const QString &, std::int32_t StatActive,
                                bool &Accept) { Accept = StatActive != 0; };
    MyrtaneX->OnChangingProject = [this](QObject *, const QString &Id, bool &Allow) { MyrtaneXChangingProject(Id, Allow); };
    MyrtaneX->OnChangeProject = [this](QObject *, const QString &Id, const QString &, const QString &) {
        MyrtaneXChangeProject(Id);
    };
    MyrtaneX->OnRefresh = [this](QObject *, TUpdateFlag Flag) { MyrtaneXRefresh(int(Flag)); };
    // Without the control (not registered) the window keeps its site and
    // switches only through message 2029.
    try {
        MyrtaneX->CreateControl();
        MyrtaneX->SetDropDownWidth(300);
        MyrtaneX->SetDropDownHeight(100);
        // Only the sites with active statistics: another could be picked and
        // then refused (MyrtaneXChangingProject), and the window would stay.
        MyrtaneX->SetFiltered(true);
        MyrtaneX->LoadData(zb::stat::CLASS_StatIPlugin);
        MyrtaneX->SetCurrentSiteID(QString::number(SiteId()));
    } catch (const std::exception &) {
    }
}

void TStatForm::stopProjectsTree()
{
    if (!MyrtaneX)
        return;
    MyrtaneX->OnChangeProject = nullptr;
    MyrtaneX->OnChangingProject = nullptr;
    MyrtaneX->OnRefresh = nullptr;
    MyrtaneX->OnFilterSite = nullptr;
}

void TStatForm::reloadProjectsTree()
{
    try {
        MyrtaneX->LoadData(zb::stat::CLASS_StatIPlugin);
    } catch (const std::exception &) {
    }
}

void TStatForm::showSiteInTree()
{
    // The tree reports the site back; the window's own site switches nothing.
    try {
        MyrtaneX->SetCurrentSiteID(QString::number(SiteId()));
    } catch (const std::exception &) {
    }
}

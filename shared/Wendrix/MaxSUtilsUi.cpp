// The report archive's parts that show it: the list view and opening a
// report with the desktop's application. Apart from the rest of the archive,
// so that engines without widgets keep and write archives.
#include "shared/Wendrix/MaxSUtils.h"

#include "platform/text/DateTime.h"

#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTreeWidget>

QTreeWidget *TRepArcMenager::ArcListView() const
{
    return FArcListView;
}

void TRepArcMenager::SetArcListView(QTreeWidget *Value)
{
    FArcListView = Value;
    FRowRemoved = [this](int Index) {
        if (FArcListView && Index < FArcListView->topLevelItemCount())
            delete FArcListView->takeTopLevelItem(Index);
    };
}

void TRepArcMenager::GetArcList()
{
    if (FReportItems->Count() == 0 || !FArcListView)
        return;
    QTreeWidget *view = FArcListView;
    view->clear();
    view->setRootIsDecorated(false);
    view->setHeaderHidden(false);
    view->setColumnCount(3);
    view->setHeaderLabels({STR_REPTITLE, STR_DATEOFCREATE, STR_REPFILENAME});
    view->setColumnWidth(0, 150);
    view->setColumnWidth(1, 100);
    view->setColumnWidth(2, 324);
    for (int i = 0; i < FReportItems->Count(); ++i) {
        const TReportItem *item = FReportItems->GetItem(i);
        new QTreeWidgetItem(view, {item->ReportTitle, zb::platform::dateTimeToStr(item->ReportDate),
                                   item->ReportFileName});
    }
}

bool TRepArcMenager::ViewReport(int Index)
{
    if (Index < 0 || Index >= FReportItems->Count())
        return false;
    const QString path = ReportPath(FReportItems->GetItem(Index)->ReportFileName);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    return true;
}

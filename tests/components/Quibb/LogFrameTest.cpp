// The message log's site list draws every row's texts legibly, the selected
// row's too, in both columns.
#include "components/Quibb/uColl.h"
#include "components/Quibb/uLogFrame.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

// Selects each of three sites in turn and checks all rows again after every change, since
// selection alters how both the chosen row and the one just left are painted. That makes 3
// selections by 3 rows by 2 columns, 18 checks.
TEST(LogFrame, EverySiteRowIsDrawnLegiblySelectedOrNot)
{
    // The items outlive the frame that shows their logs.
    std::vector<std::unique_ptr<quibb::TLogItem>> sites;
    quibb::TLogFrame frame;
    frame.resize(600, 200);
    frame.SanSplitter1->setSizes({400, 200});
    QTreeWidget *list = frame.ListView;
    for (const auto &[name, address] : {std::pair{"Alpha shop", "http://alpha.test/"}, std::pair{"Beta news", "http://beta.test/"},
                                        std::pair{"Gamma blog", "http://gamma.test/"}}) {
        sites.push_back(std::make_unique<quibb::TLogItem>());
        sites.back()->SiteDesc = QLatin1String(name);
        sites.back()->SiteURL = QLatin1String(address);
        // The frame is given a raw pointer. Growing the vector moves the unique_ptrs but not the
        // items, so earlier pointers stay valid.
        frame.AddRow(sites.back().get());
    }
    list->setColumnWidth(0, 180);
    frame.show();
    QCoreApplication::processEvents();
    for (int selected = 0; selected < list->topLevelItemCount(); ++selected) {
        list->setCurrentItem(list->topLevelItem(selected));
        // Lets the pending repaint happen before the screenshot and the pixel checks.
        QCoreApplication::processEvents();
        zb::testing::saveScreenshot(&frame, QStringLiteral("logframe-%1").arg(selected));
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            QTreeWidgetItem *item = list->topLevelItem(row);
            for (int column = 0; column < 2; ++column) {
                // The item's rectangle spans the whole row, so it is cut to one column's strip;
                // the height of 1 << 20 leaves the vertical extent to the row.
                const QRect cell = list->visualItemRect(item).intersected(
                    QRect(list->header()->sectionViewportPosition(column), 0, list->header()->sectionSize(column), 1 << 20));
                // The inset of 3 pixels per side keeps cell edges out of the check.
                EXPECT_TRUE(zb::testing::drawnLegibly(list->viewport(), cell.adjusted(3, 3, -3, -3)))
                    << "\"" << item->text(column).toStdString() << "\"" << (row == selected ? " (selected)" : "");
            }
        }
    }
}

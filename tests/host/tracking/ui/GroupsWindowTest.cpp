// The content group manager: refused names come back into the editor, a
// group added and deleted again is never sent, Save sends the marked
// entries once, Cancel asks only when something is unsent.
#include "host/tracking/ui/uGroups.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMessageBox>

#include <gtest/gtest.h>

using namespace zb::host;

namespace {

struct Groups
{
    TfrmGroups w;
    QStringList sent, asked;
    int beeps = 0;
    int answer = QMessageBox::No;
    Groups()
    {
        w.Load(QStringLiteral("7"), {{QStringLiteral("11"), QStringLiteral("News")}, {QStringLiteral("12"), QStringLiteral("Shop")}});
        w.Send = [this](const QString &o) { sent << o; };
        w.Stamp = [](const QString &name) { return name == QLatin1String("StampPGroups") ? QStringLiteral("G") : QStringLiteral("P"); };
        w.Beep = [this] { ++beeps; };
        w.Confirm = [this](const QString &t) {
            asked << t;
            return answer;
        };
    }
    QListWidgetItem *item(const QString &caption)
    {
        const auto found = w.GroupsView()->findItems(caption, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.first();
    }
};

TEST(GroupsWindow, ANameAnotherGroupHasIsRefusedAndComesBack)
{
    Groups g;
    EXPECT_EQ(g.w.windowTitle(), QStringLiteral("Content Group Manager"));
    ASSERT_TRUE(g.item(QStringLiteral("Shop")));
    g.w.LabelEdited(g.item(QStringLiteral("Shop")), QStringLiteral("nEWS"));
    EXPECT_EQ(g.w.PendingName(), QStringLiteral("nEWS"));
    EXPECT_TRUE(g.item(QStringLiteral("Shop"))); // the label keeps its text
    QCoreApplication::processEvents();
    EXPECT_EQ(g.beeps, 1);
    // The same entry, renamed to a free name, is sent as an update.
    g.w.LabelEdited(g.item(QStringLiteral("Shop")), QStringLiteral("Sales, 100%"));
    EXPECT_TRUE(g.w.PendingName().isEmpty());
    g.w.acSaveExecute();
    EXPECT_EQ(g.w.result(), QDialog::Accepted);
    EXPECT_EQ(g.sent, QStringList{QStringLiteral("id_site=7&ids_1=u,12,Sales%2C%20100%25&RECC=1&stamp_pgroups=G&stamp_pages=P")});
}

TEST(GroupsWindow, AGroupAddedAndDeletedBeforeSaveIsNotSent)
{
    Groups g;
    g.w.acNewExecute();
    ASSERT_EQ(g.w.GroupsView()->count(), 3);
    g.w.acNewExecute(); // the last name is still blank: that entry is edited again
    ASSERT_EQ(g.w.GroupsView()->count(), 3);
    g.w.LabelEdited(g.item(QString()), QStringLiteral("Temp"));
    // A new group renamed twice is sent once, with "i".
    g.w.acNewExecute();
    g.w.LabelEdited(g.item(QString()), QStringLiteral("Blog"));
    g.w.LabelEdited(g.item(QStringLiteral("Blog")), QStringLiteral("Blog 2"));
    g.w.GroupsView()->clearSelection();
    g.item(QStringLiteral("Temp"))->setSelected(true);
    g.item(QStringLiteral("News"))->setSelected(true);
    g.w.acDelExecute();
    EXPECT_FALSE(g.item(QStringLiteral("Temp")));
    EXPECT_FALSE(g.item(QStringLiteral("News")));
    g.w.acSaveExecute();
    EXPECT_EQ(g.sent, QStringList{QStringLiteral("id_site=7&ids_1=d,11,News&ids_2=i,,Blog%202&RECC=2&stamp_pgroups=G&stamp_pages=P")});
}

TEST(GroupsWindow, CancelAsksOnlyWithUnsentChanges)
{
    {
        Groups g;
        g.w.acCancelExecute();
        EXPECT_TRUE(g.asked.isEmpty());
        EXPECT_EQ(g.w.result(), QDialog::Rejected);
        g.w.acSaveExecute(); // nothing changed: closes with OK, sends nothing
        EXPECT_EQ(g.w.result(), QDialog::Accepted);
        EXPECT_TRUE(g.sent.isEmpty());
    }
    Groups g;
    g.w.setResult(-1);
    g.w.LabelEdited(g.item(QStringLiteral("News")), QStringLiteral("Views"));
    g.w.acCancelExecute();
    EXPECT_EQ(g.asked, QStringList{QStringLiteral("Do you want to cancel Content Group Manager ?")});
    EXPECT_EQ(g.w.result(), -1); // "No": the window stays
    g.answer = QMessageBox::Yes;
    g.w.acCancelExecute();
    EXPECT_EQ(g.w.result(), QDialog::Rejected);
    EXPECT_TRUE(g.sent.isEmpty());
}

} // namespace

// The news window over the data module's news list, with its browser
// engine (scripting off): the 2-second read mark driven through the timer's
// step, quick moves that mark nothing, deletion, sorting and the empty page.
#include "host/ui/uNewsFlash.h"

#include "host/datas/uDatas.h"
#include "host/ui/Dialogs.h"
#include "platform/dataset/Field.h"
#include "platform/registry/Registry.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

using namespace zb::host;

namespace {

const bool g_engineEnv = zb::testing::prepareBrowserEngine();

void addNews(zb::dataset::DataSet &news, double when, const QString &desc, bool read)
{
    news.Append();
    news.FieldByName(QStringLiteral("DateTime"))->SetAsDateTime(when);
    news.FieldByName(QStringLiteral("Desc"))->SetAsString(desc);
    news.FieldByName(QStringLiteral("Message"))->SetAsString(QStringLiteral("<p>") + desc + QStringLiteral("</p>"));
    news.FieldByName(QStringLiteral("Read"))->SetAsBoolean(read);
    news.Post();
}

// The data module's news list, opened and emptied.
zb::dataset::DataSet &emptyNews(TDatas &datas)
{
    datas.LoadNews();
    zb::dataset::DataSet &news = datas.NewsListCDS();
    while (!news.IsEmpty()) {
        news.First();
        news.Delete();
    }
    return news;
}

bool readFlag(zb::dataset::DataSet &news, const QString &desc)
{
    return news.Lookup(QStringLiteral("Desc"), desc, QStringLiteral("Read")).toBool();
}

} // namespace

TEST(NewsWindow, ReadAfterTwoSecondsOnScreenDeleteSortAndEmptyPage)
{
    zb::platform::Registry::currentUser().deleteKey(QStringLiteral("Software\\Zembra\\Core\\UI"));
    TDatas datas(ReadHostSettings());
    zb::dataset::DataSet &news = emptyNews(datas);
    addNews(news, 45000, QStringLiteral("Old"), true);
    addNews(news, 45001, QStringLiteral("Middle"), false);
    addNews(news, 45002, QStringLiteral("Newest"), false);

    TfrmNewsFlash w(news, QStringLiteral("Software\\Zembra\\Core\\UI"));
    w.show();
    QCoreApplication::processEvents();
    // "Show the last news on opening": the newest, unread, waits for its 2 seconds
    EXPECT_EQ(news.FieldByName(QStringLiteral("Desc"))->AsString(), QStringLiteral("Newest"));
    EXPECT_TRUE(w.Timer()->isActive());
    EXPECT_EQ(w.Timer()->interval(), 2000);
    EXPECT_EQ(w.ShownHtml(), QStringLiteral("<p>Newest</p>"));
    EXPECT_EQ(w.TotalPanel()->text(), QStringLiteral("Total: 3"));

    // moving on before the time is up marks nothing; the wait starts anew
    w.GoTo(0);
    w.GoTo(1);
    EXPECT_TRUE(w.Timer()->isActive());
    w.GoTo(1); // staying keeps the running wait
    w.TimerTimer(); // the 2 seconds passed
    EXPECT_TRUE(readFlag(news, QStringLiteral("Middle")));
    EXPECT_FALSE(readFlag(news, QStringLiteral("Newest")));
    EXPECT_FALSE(w.DBGrid()->topLevelItem(1)->font(0).bold());
    EXPECT_TRUE(w.DBGrid()->topLevelItem(2)->font(0).bold());

    // sorting by Subject twice: descending
    w.TitleClick(1);
    EXPECT_EQ(news.IndexName(), QStringLiteral("Idx_Desc"));
    w.TitleClick(1);
    EXPECT_EQ(news.IndexName(), QStringLiteral("Idx_Desc_Desc"));
    EXPECT_EQ(w.DBGrid()->topLevelItem(0)->text(1), QStringLiteral("Old"));

    // with items: preview, print and save; moving leaves the ends alone;
    // Deselect All and Mark 'read' want several rows, or one unread
    const auto action = [&w](const char *name) { return w.findChild<QAction *>(QLatin1String(name)); };
    const auto button = [&w](const char *name) { return w.findChild<QPushButton *>(QLatin1String(name)); };
    for (const char *name : {"acPreview", "acPrint", "acSaveAs"}) {
        ASSERT_TRUE(action(name)) << name;
        EXPECT_TRUE(action(name)->isEnabled()) << name;
    }
    for (const char *name : {"btnSelectAll", "btnDeselectAll", "btnMarkRead"})
        ASSERT_TRUE(button(name)) << name;
    // rows now: Old (read), Newest (unread), Middle (read)
    const struct
    {
        int row;
        bool selectAll;
        bool first, next, marks;
    } moves[] = {
        {0, false, false, true, false}, // the first item, read, selected alone
        {1, false, true, true, true},   // an unread item selected alone
        {2, false, true, false, false}, // the last item, read
        {2, true, true, false, true},   // several rows selected
    };
    for (const auto &m : moves) {
        SCOPED_TRACE(m.row);
        w.GoTo(m.row);
        w.DBGrid()->clearSelection();
        w.DBGrid()->topLevelItem(m.row)->setSelected(true);
        if (m.selectAll)
            w.SelectAll();
        w.Timer()->stop(); // the row stays as it is
        w.UpdateActions();
        EXPECT_EQ(action("acFirst")->isEnabled(), m.first);
        EXPECT_EQ(action("acPrior")->isEnabled(), m.first);
        EXPECT_EQ(action("acNext")->isEnabled(), m.next);
        EXPECT_EQ(action("acLast")->isEnabled(), m.next);
        EXPECT_TRUE(button("btnSelectAll")->isEnabled());
        EXPECT_EQ(button("btnDeselectAll")->isEnabled(), m.marks);
        EXPECT_EQ(button("btnMarkRead")->isEnabled(), m.marks);
    }
    // the navigation bar shows glyphs only; the status bar has the browser's
    // 150-pixel progress bar and its status panel (a page's text as text)
    auto *nav = w.findChild<QToolBar *>(QStringLiteral("Toolbar971"));
    ASSERT_TRUE(nav);
    EXPECT_EQ(nav->toolButtonStyle(), Qt::ToolButtonIconOnly);
    for (QAction *a : nav->actions())
        EXPECT_FALSE(a->icon().isNull()) << qPrintable(a->text());
    auto *progress = w.findChild<QProgressBar *>(QStringLiteral("ProgressBar"));
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->width(), 150);
    EXPECT_EQ(progress->minimumWidth(), 150);
    auto *browserStatus = w.findChild<QLabel *>(QStringLiteral("BrowserStatusPanel"));
    ASSERT_TRUE(browserStatus);
    EXPECT_EQ(browserStatus->textFormat(), Qt::PlainText);

    // the browser bar and the pop-up menu: "Save As..." writes the item shown
    auto *bar = w.findChild<QToolBar *>(QStringLiteral("Toolbar972"));
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->windowTitle(), QStringLiteral("Message Browser Bar"));
    QStringList names;
    for (QAction *a : bar->actions())
        names << a->objectName();
    EXPECT_EQ(names, (QStringList{QStringLiteral("acStop"), QStringLiteral("acPreview"), QStringLiteral("acPrint"),
                                  QStringLiteral("acSaveAs")}));
    QStringList items;
    for (QAction *a : w.PopupMenu()->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(items, (QStringList{QStringLiteral("Delete"), QStringLiteral("-"), QStringLiteral("Save As..."),
                                  QStringLiteral("Preview"), QStringLiteral("Print")}));
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("news.html"));
    TfrmNewsFlash::SetSaveAsHook([&](QWidget *) { return saved; });
    w.SaveAs();
    TfrmNewsFlash::SetSaveAsHook(nullptr);
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), w.ShownHtml());

    // deleting several rows asks once; an empty list shows the empty page
    QStringList asked;
    SetDialogHook([&](const QString &msg, TMsgDlgType, int) { return asked << msg, int(mrOk); });
    w.SelectAll();
    w.DeleteSelected();
    SetDialogHook(nullptr);
    EXPECT_EQ(asked, QStringList{QStringLiteral("Do you want to delete this news ?")});
    EXPECT_TRUE(news.IsEmpty());
    EXPECT_EQ(w.ShownHtml(), TfrmNewsFlash::kNoNewsPage);
    EXPECT_TRUE(w.DBGrid()->isHidden());
    w.UpdateActions(); // nothing to print, preview or save
    for (const char *name : {"acPreview", "acPrint", "acSaveAs"})
        EXPECT_FALSE(w.findChild<QAction *>(QLatin1String(name))->isEnabled()) << name;
    // nor to move through, select or mark, as soon as the list is empty
    for (const char *name : {"acFirst", "acPrior", "acNext", "acLast"})
        EXPECT_FALSE(action(name)->isEnabled()) << name;
    for (const char *name : {"btnSelectAll", "btnDeselectAll", "btnMarkRead"})
        EXPECT_FALSE(button(name)->isEnabled()) << name;
    w.accept();
}

// The header's logo; the two bars dock at another side of the window and
// come back there at the next opening; the columns' width rule.
TEST(NewsWindow, HeaderLogoDockableBarsAndTheColumnRule)
{
    const QString uiKey = QStringLiteral("Software\\Zembra\\Core\\UI");
    zb::platform::Registry::currentUser().deleteKey(uiKey);
    TDatas datas(ReadHostSettings());
    zb::dataset::DataSet &news = emptyNews(datas);
    addNews(news, 45000, QStringLiteral("One"), true);
    addNews(news, 45001, QStringLiteral("Two"), true);
    {
        TfrmNewsFlash w(news, uiKey);
        w.resize(640, 420);
        w.show();
        QCoreApplication::processEvents();
        zb::testing::saveScreenshot(&w, QStringLiteral("news"));
        // the first column's title and dates are not cut at the first show
        QHeaderView *titles = w.DBGrid()->header();
        const QFontMetrics bold(titles->font());
        EXPECT_GE(titles->sectionSize(0), bold.horizontalAdvance(QStringLiteral("Date/Time")) + 8);
        EXPECT_GE(titles->sectionSize(0),
                  w.DBGrid()->fontMetrics().horizontalAdvance(w.DBGrid()->topLevelItem(0)->text(0)));
        auto *header = w.findChild<QWidget *>(QStringLiteral("pnlHeader"));
        ASSERT_TRUE(header);
        auto *logo = header->findChild<QLabel *>(QStringLiteral("imgLogo"));
        ASSERT_TRUE(logo);
        EXPECT_FALSE(logo->pixmap().isNull());
        EXPECT_GT(logo->x(), header->width() / 2); // at the right
        EXPECT_EQ(header->findChild<QLabel *>(QStringLiteral("lbTitle"))->text(), QStringLiteral("News Flash"));

        auto *nav = w.findChild<QToolBar *>(QStringLiteral("Toolbar971"));
        auto *browserBar = w.findChild<QToolBar *>(QStringLiteral("Toolbar972"));
        ASSERT_TRUE(nav && browserBar && w.Docks());
        for (QToolBar *bar : {nav, browserBar}) {
            EXPECT_EQ(bar->parentWidget(), w.Docks());
            EXPECT_TRUE(bar->isMovable());
            EXPECT_TRUE(bar->isFloatable());
            EXPECT_EQ(bar->allowedAreas(), Qt::AllToolBarAreas);
        }
        w.Docks()->addToolBar(Qt::BottomToolBarArea, nav);

        // the first column at least 50, the second the rest less 2, at
        // least 50; without room for both the first gives way
        QHeaderView *columns = w.DBGrid()->header();
        const struct
        {
            int list, first, expectFirst;
        } rules[] = {{300, 78, 78}, {300, 20, 50}, {120, 78, -1}, {400, 200, 200}};
        for (const auto &r : rules) {
            SCOPED_TRACE(r.list);
            w.DBGrid()->setFixedWidth(r.list);
            QCoreApplication::processEvents();
            columns->resizeSection(0, r.first); // as the user sizes a column
            int client = 0, first = 0, second = 0;
            const bool fitted = zb::testing::processEventsUntil([&] {
                client = w.DBGrid()->viewport()->width();
                second = std::max(client - std::max(r.first, 50) - 2, 50);
                first = r.expectFirst >= 0 ? r.expectFirst : client - second - 2;
                return columns->sectionSize(0) == first && columns->sectionSize(1) == second;
            }, 2000);
            EXPECT_TRUE(fitted) << "list " << w.DBGrid()->width() << " client " << client;
            EXPECT_EQ(columns->sectionSize(0), first);
            EXPECT_EQ(columns->sectionSize(1), second);
            EXPECT_LE(columns->sectionSize(0) + columns->sectionSize(1), client);
        }
        w.accept();
    }
    TfrmNewsFlash again(news, uiKey);
    again.show();
    QCoreApplication::processEvents();
    zb::testing::saveScreenshot(&again, QStringLiteral("news-navigation-bar-below"));
    auto *nav = again.findChild<QToolBar *>(QStringLiteral("Toolbar971"));
    ASSERT_TRUE(nav);
    EXPECT_EQ(again.Docks()->toolBarArea(nav), Qt::BottomToolBarArea);
    EXPECT_EQ(again.Docks()->toolBarArea(again.findChild<QToolBar *>(QStringLiteral("Toolbar972"))),
              Qt::TopToolBarArea);
    again.accept();
}

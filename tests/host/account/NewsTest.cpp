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
#include <QtWidgets/QLabel>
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

bool readFlag(zb::dataset::DataSet &news, const QString &desc)
{
    return news.Lookup(QStringLiteral("Desc"), desc, QStringLiteral("Read")).toBool();
}

} // namespace

TEST(NewsWindow, ReadAfterTwoSecondsOnScreenDeleteSortAndEmptyPage)
{
    zb::platform::Registry::currentUser().deleteKey(QStringLiteral("Software\\Zembra\\Core\\UI"));
    TDatas datas(ReadHostSettings());
    datas.LoadNews();
    zb::dataset::DataSet &news = datas.NewsListCDS();
    while (!news.IsEmpty()) {
        news.First();
        news.Delete();
    }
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

    // with items, every command is offered
    const auto action = [&w](const char *name) { return w.findChild<QAction *>(QLatin1String(name)); };
    const auto button = [&w](const char *name) { return w.findChild<QPushButton *>(QLatin1String(name)); };
    for (const char *name : {"acFirst", "acPrior", "acNext", "acLast", "acPreview", "acPrint", "acSaveAs"}) {
        ASSERT_TRUE(action(name)) << name;
        EXPECT_TRUE(action(name)->isEnabled()) << name;
    }
    for (const char *name : {"btnSelectAll", "btnDeselectAll", "btnMarkRead"}) {
        ASSERT_TRUE(button(name)) << name;
        EXPECT_TRUE(button(name)->isEnabled()) << name;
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

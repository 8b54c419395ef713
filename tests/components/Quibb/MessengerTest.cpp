// The message log control: pages per plug-in, a log per site with the newest
// entry on top, the heads and colours of the statuses, the bounded log, the
// journal on disk, Copy, Select all and Save; and the control docked in the
// host's window, fed through message 3001.
#include "components/Quibb/uColl.h"
#include "components/Quibb/uLogFrame.h"
#include "components/Quibb/uMessenger.h"

#include "tests/components/Quibb/FormHost.h"
#include "tests/host/main/HostFixture.h"

#include "host/ui/uHost.h"

#include "platform/core/CorePath.h"
#include "platform/text/DateTime.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

using namespace quibb;

namespace {

// 2026-12-12 08:09:10 as a date-time value.
const double kStamp = zb::platform::dateTimeOf(QDateTime(QDate(2026, 12, 12), QTime(8, 9, 10)));

// A fixture that gives each test a fresh, visible control and records its requests to the host as
// strings in m_sink->got. Logs are addressed by page and by site row, both counted from 0 in the
// order in which the plug-ins and sites first appeared.
class Messenger : public ::testing::Test
{
protected:
    Messenger()
    {
        m_form.resize(800, 300);
        m_form.show();
    }
    void add(const QString &plugin, const QString &site, const QString &message, std::int32_t status = mpHint)
    {
        m_form.Add(plugin, site, site.isEmpty() ? QString() : "Desc " + site.toLower(),
                   site.isEmpty() ? QString() : "http://" + site.toLower() + ".test/", message, status, kStamp);
    }
    // An entry ends with its own line end and one empty line, so n one-line entries give 2n + 1
    // strings, the last of them empty: two entries give five.
    QStringList lines(int page, int item) const
    {
        return m_form.PageLogs(page)->Items(item)->PlainText().split(QStringLiteral("\r\n"));
    }
    // The character format at the start of line `line` of a log.
    QTextCharFormat formatAt(int page, int item, int line) const
    {
        QTextDocument *doc = m_form.PageLogs(page)->Items(item)->Log();
        QTextCursor c(doc->findBlockByNumber(line));
        // QTextCursor::charFormat() tells the format of the character before the cursor, so the
        // cursor has to step over the line's first character to see that line's format.
        c.movePosition(QTextCursor::NextCharacter);
        return c.charFormat();
    }

    // Must stay declared before m_form: the form takes m_events.point when it is built, and the
    // reverse order of destruction removes the form before its events.
    FormEvents m_events;
    RecordingEvents *m_sink = m_events.sink.get();
    TMessengerX m_form{m_events.point};
};

TEST_F(Messenger, PagesPerPluginLogsPerSiteNewestFirst)
{
    // Without a page there is nothing to save, mail, clear or copy, so these actions start
    // disabled.
    EXPECT_FALSE(m_form.acSave->isEnabled());
    EXPECT_FALSE(m_form.acMail->isEnabled());
    EXPECT_FALSE(m_form.acClear->isEnabled());
    EXPECT_FALSE(m_form.acCopy->isEnabled());

    add("Ranker", "S1", "first");
    add("ranker", "s1", "second", mpWarning); // same page, same log
    add("Audit", "", "");                    // an empty message still has its head
    add("RANKER", "s2", "other site");
    // Plug-in names are matched without regard to case, so four lines give two pages, and the tab
    // keeps the spelling that came first.
    ASSERT_EQ(m_form.PageCount(), 2);
    EXPECT_EQ(m_form.PluginPages->tabText(0), QStringLiteral("Ranker"));
    EXPECT_EQ(m_form.PluginPages->tabText(1), QStringLiteral("Audit"));
    EXPECT_EQ(m_form.PluginPages->currentIndex(), 0);
    EXPECT_EQ(m_form.PageLogs(0)->Count(), 2);
    // Two entries of two strings each, plus the empty one after the last line end. The warning
    // arrived second and stands on top.
    EXPECT_EQ(lines(0, 0), (QStringList{"12.12.2026 08:09:10  [Warning]  second", "",
                                        "12.12.2026 08:09:10  [Hint]  first", "", ""}));
    EXPECT_EQ(lines(1, 0), (QStringList{"12.12.2026 08:09:10  [Hint]  ", "", ""}));
    // The row keeps the first message's description and address.
    QTreeWidget *list = m_form.Frame(0)->ListView;
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("Desc s1"));
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("http://s1.test/"));
    // The last line came for s2, and its row 1 is the selected one.
    EXPECT_TRUE(list->topLevelItem(1)->isSelected());
    EXPECT_FALSE(m_form.Frame(0)->ListView->isHidden());
    EXPECT_TRUE(m_form.Frame(1)->ListView->isHidden()); // no site: no site list
    // Each line asks the host to show the control, whether or not it opened a new page or log:
    // four calls of add() give four requests.
    EXPECT_EQ(m_sink->got, (QStringList{"NeedShow", "NeedShow", "NeedShow", "NeedShow"}));
    EXPECT_TRUE(m_form.acSave->isEnabled());

    // Selecting a row shows that site's log.
    list->setCurrentItem(list->topLevelItem(0));
    // Compares pointers: the view shows the log's own document, not a copy of its text.
    EXPECT_EQ(m_form.Frame(0)->RichEdit->document(), m_form.PageLogs(0)->Items(0)->Log());

    m_form.RunAction(m_form.acClear, &TMessengerX::acClearExecute);
    EXPECT_EQ(m_sink->got.last(), QStringLiteral("NeedHide"));
    EXPECT_EQ(m_form.PageCount(), 2); // nothing is removed
}

TEST_F(Messenger, StatusesGiveTheirHeadsAndColours)
{
    add("P", "s", "hint", mpHint);
    add("P", "s", "fatal", mpFatalError);
    add("P", "s", "odd", 7); // the newest earlier entry's format
    add("P", "s", "error", mpError);
    add("P", "s", "warning", mpWarning);
    const QStringList l = lines(0, 0);
    EXPECT_EQ(l.at(0), QStringLiteral("12.12.2026 08:09:10  [Warning]  warning"));
    EXPECT_EQ(l.at(4), QStringLiteral("12.12.2026 08:09:10  []  odd"));
    struct
    {
        int line;
        QColor fg;
        QColor bg; // invalid: no background of its own
        bool bold;
    } expected[] = {
        {0, QColor(0, 0, 255), QColor(), false},     {2, QColor(255, 0, 0), QColor(), false},
        {4, QColor(255, 255, 0), QColor(255, 0, 0), true}, {6, QColor(255, 255, 0), QColor(255, 0, 0), true},
        {8, m_form.Frame(0)->RichEdit->palette().text().color(), QColor(), false},
    };
    for (const auto &e : expected) {
        const QTextCharFormat f = formatAt(0, 0, e.line);
        EXPECT_EQ(f.foreground().color(), e.fg) << e.line;
        // Without a background the brush style is compared and not the colour, because a brush
        // that was never set still returns a colour.
        if (e.bg.isValid())
            EXPECT_EQ(f.background().color(), e.bg) << e.line;
        else
            EXPECT_EQ(f.background().style(), Qt::NoBrush) << e.line;
        EXPECT_EQ(f.fontWeight() == QFont::Bold, e.bold) << e.line;
    }
}

TEST(LogItem, KeepsTheNewestEntriesWithinItsBound)
{
    TLogItem item;
    // Three entries more than the bound push out numbers 1 to 3. The messages have two rows each,
    // which shows that the bound counts entries and not lines.
    for (int i = 1; i <= TLogItem::MaxEntries + 3; ++i)
        item.AddEntry(QStringLiteral("h "), QStringLiteral("line %1\nsecond row").arg(i), mpHint, Qt::black);
    EXPECT_EQ(item.EntryCount(), TLogItem::MaxEntries);
    // The line feed inside a message comes out as CRLF, like the ends of the entries, so one split
    // finds all rows.
    const QStringList l = item.PlainText().split(QStringLiteral("\r\n"));
    EXPECT_EQ(l.at(0), QStringLiteral("h line %1").arg(TLogItem::MaxEntries + 3));
    EXPECT_EQ(l.at(1), QStringLiteral("second row"));
    // The oldest kept entry is number 4, followed by its empty line.
    EXPECT_EQ(l.size(), TLogItem::MaxEntries * 3 + 1);
    // Counted from the end: the empty string after the final line end, the entry's empty line,
    // "second row", and then the first row of entry 4.
    EXPECT_EQ(l.at(l.size() - 4), QStringLiteral("h line 4"));
    EXPECT_EQ(l.at(l.size() - 2), QString());
}

TEST(LogItem, WebAddressesBecomeLinks)
{
    TLogItem item;
    item.AddEntry(QStringLiteral("h "), QStringLiteral("see http://a.test/x and www.b.test"), mpError, Qt::black);
    QTextCursor c(item.Log());
    // Ten characters in, the cursor stands inside the first address. At the address's very start,
    // charFormat() would describe the blank in front of it.
    c.setPosition(int(QStringLiteral("h see http").size()));
    EXPECT_EQ(c.charFormat().anchorHref(), QStringLiteral("http://a.test/x"));
    c.setPosition(int(QStringLiteral("h see http://a.test/x and www").size()));
    EXPECT_EQ(c.charFormat().anchorHref(), QStringLiteral("http://www.b.test"));
    // A link keeps the colour of its entry's status, here the red of an error.
    EXPECT_EQ(c.charFormat().foreground().color(), QColor(255, 0, 0));
}

TEST_F(Messenger, EveryEntryIsJournalledAsItArrives)
{
    // A line break in a message must not break the rule of one record per line, so it is written
    // as a backslash and the letter n. Tabs separate plug-in, site and message; an empty site
    // leaves two tabs in a row.
    add("Ranker", "s1", "one\r\ntwo");
    add("Audit", "", "three", mpError);
    QFile journal(zb::platform::corePath() + QStringLiteral("/messenger.log"));
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    const QStringList l = QString::fromUtf8(journal.readAll()).split(QLatin1Char('\n'));
    ASSERT_GE(l.size(), 3);
    // Read from the end, since the journal may hold earlier records. The last string is the empty
    // one after the final line feed, which puts the two new records at size - 3 and size - 2.
    EXPECT_EQ(l.at(l.size() - 3), QStringLiteral("12.12.2026 08:09:10  [Hint]  Ranker\ts1\tone\\ntwo"));
    EXPECT_EQ(l.at(l.size() - 2), QStringLiteral("12.12.2026 08:09:10  [Error]  Audit\t\tthree"));
}

TEST(MessageJournal, StaysBounded)
{
    QTemporaryDir dir;
    TMessageJournal journal(dir.path());
    const QString big(1000, QLatin1Char('x'));
    // Each record is longer than 1000 bytes, so more than twice MaxBytes is written and the two
    // files cannot hold it all. The 10 extra records make up for the rounding of the division.
    for (int i = 0; i < 2 * TMessageJournal::MaxBytes / 1000 + 10; ++i)
        ASSERT_TRUE(journal.Append(QStringLiteral("h "), QStringLiteral("P"), QString(), big));
    EXPECT_LE(QFileInfo(journal.FileName()).size(), TMessageJournal::MaxBytes);
    EXPECT_LE(QFileInfo(journal.FileName() + ".1").size(), TMessageJournal::MaxBytes);
    // A journal that turned over too early would pass both upper limits and yet keep little
    // history, hence this lower limit.
    EXPECT_GT(QFileInfo(journal.FileName() + ".1").size(), TMessageJournal::MaxBytes / 2);
}

TEST_F(Messenger, CopyAndSelectAllWorkOnTheActivePage)
{
    add("P", "s", "copy me");
    QTextBrowser *view = m_form.Frame(0)->RichEdit;
    EXPECT_FALSE(m_form.acCopy->isEnabled()); // nothing selected yet
    EXPECT_TRUE(m_form.acSelectAll->isEnabled());
    m_form.RunAction(m_form.acSelectAll, &TMessengerX::acSelectAllExecute);
    EXPECT_TRUE(view->textCursor().hasSelection());
    EXPECT_TRUE(m_form.acCopy->isEnabled());
    // Emptied first, so that text from an earlier copy cannot satisfy the check below.
    QGuiApplication::clipboard()->clear();
    m_form.RunAction(m_form.acCopy, &TMessengerX::acCopyExecute);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("12.12.2026 08:09:10  [Hint]  copy me")));
}

TEST_F(Messenger, SaveWritesTheLogsAndTheSystemReport)
{
    add("Ranker", "s1", "ranked");
    add("Ranker", "", "no site");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out"));
    // Saving opens a modal dialog and returns only after it closes, so the answer is queued
    // beforehand and runs in the dialog's own event loop. The captured locals stay alive because
    // RunAction() blocks meanwhile.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Messages save"));
        EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("log"));
        dialog->selectFile(file);
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    m_form.RunAction(m_form.acSave, &TMessengerX::acSaveExecute);
    // The name was chosen without an extension; the dialog's default suffix turns "out" into
    // "out.log".
    QFile saved(file + ".log");
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(saved.readAll());
    // A log without a site has no "Site:" line, and the plug-in's heading is not repeated for it.
    // One more line end follows the empty line that closes each log.
    EXPECT_TRUE(text.startsWith(QStringLiteral(
        "\r\n-----BEGIN REPORT-------------------------------------\r\n-----BEGIN LOG-----\r\n\r\n"
        "Plugin: Ranker\r\n\r\n"
        "Site: Desc s1 (http://s1.test/)\r\n\r\n"
        "12.12.2026 08:09:10  [Hint]  ranked\r\n\r\n\r\n"
        "12.12.2026 08:09:10  [Hint]  no site\r\n\r\n\r\n"
        "\r\n-----END LOG-----\r\n\r\n//--------------General System Information-----------------//\r\n")))
        << text.left(600).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\r\nMemory Available to Linux - ")));
    EXPECT_TRUE(text.contains(QStringLiteral("\r\n//--------------Zembra Information--------------------------//\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\r\nlibQuibb.so : ")));
    EXPECT_TRUE(text.contains(QStringLiteral("\r\nQt version - ")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n-----END REPORT") + QString(53, QLatin1Char('-'))));
}

// The control in the host's window: tools' lines reach it through message
// 3001 and its requests show and hide the dock.
class HostedMessenger : public HostFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes first here and last in TearDown(), so the class objects are
        // registered and revoked while it is set up.
        HostFixture::SetUp();
        QProcess p;
        p.start(zb::testing::builtFile(QStringLiteral("zbregsvr")),
                {QStringLiteral("-s"), zb::testing::builtFile(QStringLiteral("libQuibb.so"))});
        ASSERT_TRUE(p.waitForFinished(30000));
        ASSERT_EQ(p.exitCode(), 0);
        zb::host::RegisterHostClassObjects();
    }
    void TearDown() override
    {
        zb::host::RevokeHostClassObjects();
        HostFixture::TearDown();
    }
};

TEST_F(HostedMessenger, ToolLinesFillTheDockedLog)
{
    registerPlugins({});
    addSites(1);
    zb::host::THostForm &host = makeHost();
    auto *dock = host.findChild<QDockWidget *>(QStringLiteral("ToolMessenger"));
    ASSERT_TRUE(dock && dock->widget());
    // Hidden on purpose, so that its showing again must come from the line sent next.
    dock->hide();
    ASSERT_TRUE(host.Talk(QStringLiteral("Alpha"), QStringLiteral("site1"), QStringLiteral("from a tool"), mpError, kStamp));
    // The line travels through the event loop and may not be in the log yet when Talk() returns.
    ASSERT_TRUE(zb::testing::processEventsUntil([&] { return dock->isVisible(); }));
    auto *pages = dock->widget()->findChild<QTabWidget *>(QStringLiteral("PluginPages"));
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->count(), 1);
    EXPECT_EQ(pages->tabText(0), QStringLiteral("Alpha"));
    auto *list = pages->widget(0)->findChild<QTreeWidget *>(QStringLiteral("ListView"));
    ASSERT_EQ(list->topLevelItemCount(), 1);
    // The row shows the site's description, although the tool gave only the id "site1".
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("Site 1"));
    auto *view = pages->widget(0)->findChild<QTextBrowser *>(QStringLiteral("RichEdit"));
    // QTextBrowser separates lines with a bare line feed, unlike PlainText() with its CRLF.
    EXPECT_EQ(view->toPlainText(), QStringLiteral("12.12.2026 08:09:10  [Error]  from a tool\n\n"));
    // An unknown site id is dropped from the line; the host's own lines are "Main".
    ASSERT_TRUE(host.Talk(QStringLiteral("Main"), QStringLiteral("unknown"), QStringLiteral("host line"), mpHint, kStamp));
    ASSERT_TRUE(zb::testing::processEventsUntil([&] { return pages->count() == 2; }));
    // Once its unknown site is dropped, the line counts as one without a site, and a page without
    // sites hides its list.
    EXPECT_TRUE(pages->widget(1)->findChild<QTreeWidget *>(QStringLiteral("ListView"))->isHidden());

    auto *close = dock->widget()->findChild<QAction *>(QStringLiteral("acClear"));
    ASSERT_TRUE(close);
    // The action's request to hide now reaches the real host, which hides the dock before
    // trigger() returns.
    close->trigger();
    EXPECT_FALSE(dock->isVisible());
}

} // namespace

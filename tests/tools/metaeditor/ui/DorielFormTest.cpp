// The editor window under the offscreen platform with the browser engine:
// fixture pages in windows-1251 and UTF-8 opened, edited in the grids and
// the source and saved, compared byte for byte with the expected files; the
// document lifecycle's questions and failures; stale grid rows; find and
// replace in the source view; the plug-in as the host creates it.
#include "tools/metaeditor/ui/Doriel.h"
#include "tools/metaeditor/ui/SearchDialogs.h"
#include "tools/metaeditor/ui/VisualEditor.h"
#include "tools/metaeditor/ui/frmDoriel.h"

#include "platform/com/ComServer.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Dialogs.h"
#include "shared/zbcommon/Cat.h"
#include "shared/zbcommon/PluginLib_TLB.h"
#include "testing/gtest/TestSupport.h"
#include "testing/httpserver/TestHttpServer.h"
#include "tests/components/ComponentsTestSupport.h"
#include "tools/metaeditor/engine/PageDocument.h"
#include "tools/metaeditor/engine/SourceSearch.h"

#include <Qsci/qsciscintilla.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableWidget>

#include <gtest/gtest.h>

using namespace zb::metaeditor;
using zb::testing::processEventsUntil;

namespace {

const bool kEngineSetUp = zb::testing::prepareBrowserEngine();

QString fixture(const char *Name)
{
    return QStringLiteral(ZB_SOURCE_DIR "/tests/tools/metaeditor/data/") + QLatin1String(Name);
}

QByteArray bytesOf(const QString &Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every box the window shows, answered with Answer.
struct Boxes
{
    QStringList shown;
    int answer = zb::platform::mrOk;
    Boxes()
    {
        zb::platform::SetDialogHook([this](const QString &Msg, zb::platform::TMsgDlgType, int) {
            shown << Msg;
            return answer;
        });
    }
    ~Boxes() { zb::platform::SetDialogHook(nullptr); }
};

class Editor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        form = new TDorielForm;
        form->ChooseSaveFile = [this](const QString &) {
            ++saveDialogs;
            return saveAs;
        };
        form->show();
        ASSERT_TRUE(waitReady());
    }
    void TearDown() override
    {
        form->OnCloseQuery = nullptr;
        delete form;
    }
    bool waitReady()
    {
        return processEventsUntil([this] { return form->Ready() && form->Editor()->BridgeReady(); }, 60000);
    }
    bool open(const QString &Path)
    {
        if (!form->LoadFromFile(Path))
            return false;
        return waitReady();
    }
    QString copyOf(const char *Name)
    {
        const QString to = dir.filePath(QLatin1String(Name));
        QFile::remove(to);
        EXPECT_TRUE(QFile::copy(fixture(Name), to));
        QFile(to).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return to;
    }
    QTableWidget *grid(TGridKind K) { return form->Grid(K); }
    int rowOf(TGridKind K, int Column, const QString &Text)
    {
        QTableWidget *g = grid(K);
        for (int r = 0; r < g->rowCount(); ++r)
            if (g->item(r, Column) && g->item(r, Column)->text() == Text)
                return r;
        return -1;
    }
    void setCell(TGridKind K, int Row, int Column, const QString &Text)
    {
        ASSERT_GE(Row, 0);
        grid(K)->item(Row, Column)->setText(Text);
    }
    QString outer() { return form->Editor()->Call(QStringLiteral("outer")).toString(); }
    void showSource()
    {
        // As a user comes back to it from the grids' tabs.
        QTabWidget *tabs = form->Tabs();
        tabs->setCurrentIndex(0);
        tabs->setCurrentWidget(tabs->findChild<QWidget *>(QStringLiteral("HTML")));
    }
    // Replaces Word in the source view as a user would: selected and typed over.
    void typeOver(const QString &Word, const QString &With)
    {
        QsciScintilla *s = form->Source();
        const QString text = s->text();
        const qsizetype at = text.indexOf(Word);
        ASSERT_GE(at, 0) << Word.toStdString();
        const long a = long(QStringView(text).left(at).toUtf8().size());
        const long b = a + long(Word.toUtf8().size());
        s->SendScintilla(QsciScintilla::SCI_SETSEL, a, b);
        s->replaceSelectedText(With);
    }

    QTemporaryDir dir;
    TDorielForm *form = nullptr;
    QString saveAs;
    int saveDialogs = 0;
};

TEST_F(Editor, NewWindowShowsTheTemplateWithTheGenerator)
{
    EXPECT_EQ(form->windowTitle(), QStringLiteral("ROV Oruruz"));
    EXPECT_TRUE(form->IsNewDocument());
    EXPECT_EQ(form->FileName(), QStringLiteral("newpage.htm"));
    EXPECT_TRUE(outer().contains(QStringLiteral("<meta name=\"GENERATOR\" content=\"Zembra\">"))) << outer().toStdString();
    EXPECT_EQ(form->DocumentChecksum(), form->SavedChecksum()); // unchanged
    // Only the Meta and HTML tabs of a page without elements.
    QTabWidget *tabs = form->Tabs();
    const QStringList shownTabs = [&] {
        QStringList names;
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->isTabVisible(i))
                names << tabs->widget(i)->objectName();
        return names;
    }();
    EXPECT_EQ(shownTabs, QStringList({QStringLiteral("Meta"), QStringLiteral("HTML")}));

    // The first save asks for the file once; the second writes without a dialog.
    saveAs = dir.filePath(QStringLiteral("first"));
    ASSERT_TRUE(form->SaveToFile(form->FileName()));
    EXPECT_EQ(saveDialogs, 1);
    const QString written = dir.filePath(QStringLiteral("first.htm"));
    EXPECT_EQ(form->FileName(), written);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("ROV Oruruz :: ") + written);
    EXPECT_EQ(bytesOf(written), QByteArray("<html><head><title></title><meta name=\"GENERATOR\" content=\"Zembra\"></head>\r\n"
                                           "<body></body>\r\n</html>"));
    ASSERT_TRUE(form->SaveToFile(form->FileName()));
    EXPECT_EQ(saveDialogs, 1);
}

TEST_F(Editor, PagesSavedWithoutEditsKeepTheirBytesButForTheNormalisation)
{
    for (const auto &[page, expected, charset] :
         {std::tuple{"page-1251.htm", "page-1251.noedit.htm", "windows-1251"},
          std::tuple{"page-utf8.htm", "page-utf8.noedit.htm", "utf-8"}}) {
        const QString path = copyOf(page);
        ASSERT_TRUE(open(path)) << page;
        saveAs = path;
        EXPECT_EQ(form->DocumentCharset(), QLatin1String(charset));
        EXPECT_FALSE(outer().contains(QStringLiteral("Other editor"), Qt::CaseInsensitive)); // generator gone
        EXPECT_EQ(form->DocumentChecksum(), form->SavedChecksum()) << page; // and unchanged after its removal
        Boxes boxes;
        EXPECT_TRUE(form->QuerySave());
        EXPECT_TRUE(boxes.shown.isEmpty());
        ASSERT_TRUE(form->SaveToFile(path)) << page;
        EXPECT_EQ(bytesOf(path).toStdString(), bytesOf(fixture(expected)).toStdString()) << page;
    }
}

TEST_F(Editor, GridAndSourceEditsReachTheSavedBytesInThePagesCharset)
{
    // windows-1251, CR LF, a doctype; the euro sign has a byte in that charset.
    QString path = copyOf("page-1251.htm");
    ASSERT_TRUE(open(path));
    form->btnSaveClick(); // no name yet: the dialog offers it
    saveAs = path;
    EXPECT_EQ(grid(TGridKind::Meta)->item(0, 1)->text(), QStringLiteral("Главная страница"));
    EXPECT_EQ(grid(TGridKind::Images)->item(0, 0)->text(), QStringLiteral("logo.gif"));
    setCell(TGridKind::Meta, 2, 1, QStringLiteral("Новое описание"));
    setCell(TGridKind::Meta, 1, 1, QStringLiteral("новые, слова, €"));
    setCell(TGridKind::Images, 0, 1, QStringLiteral("Новый логотип"));
    setCell(TGridKind::Links, rowOf(TGridKind::Links, 1, QStringLiteral("about.htm")), 1, QStringLiteral("contacts.htm"));
    EXPECT_NE(form->DocumentChecksum(), form->SavedChecksum());
    showSource();
    typeOver(QStringLiteral("Первый"), QStringLiteral("Второй"));
    EXPECT_TRUE(outer().contains(QStringLiteral("Второй абзац")));
    EXPECT_EQ(outer().count(QStringLiteral("<title>")), 1); // the head stays out of the body
    ASSERT_TRUE(form->SaveToFile(path));
    EXPECT_EQ(bytesOf(path).toStdString(), bytesOf(fixture("page-1251.edited.htm")).toStdString());
    EXPECT_EQ(form->DocumentChecksum(), form->SavedChecksum());

    // UTF-8, LF, no doctype: a new Keywords meta goes to the end of the head.
    path = copyOf("page-utf8.htm");
    ASSERT_TRUE(open(path));
    saveAs = path;
    EXPECT_EQ(grid(TGridKind::Meta)->item(3, 1)->text(), QStringLiteral("Zoë"));
    EXPECT_EQ(grid(TGridKind::Images)->item(0, 0)->text(), QStringLiteral("b.png"));
    setCell(TGridKind::Meta, 2, 1, QStringLiteral("Neue Beschreibung"));
    setCell(TGridKind::Meta, 1, 1, QStringLiteral("kaffee, kuchen"));
    ASSERT_TRUE(processEventsUntil([&] { return grid(TGridKind::Meta)->item(1, 0)->data(Qt::UserRole).toLongLong() != 0; }, 30000));
    setCell(TGridKind::Images, 0, 1, QStringLiteral("Bild ✓"));
    setCell(TGridKind::Links, 0, 1, QStringLiteral("karte.htm"));
    showSource();
    typeOver(QStringLiteral("Ein Wort"), QStringLiteral("Zwei Worte"));
    ASSERT_TRUE(form->SaveToFile(path));
    EXPECT_EQ(bytesOf(path).toStdString(), bytesOf(fixture("page-utf8.edited.htm")).toStdString());
}

TEST_F(Editor, FailedOpenKeepsTheNameAndAddressesAskFirst)
{
    const QString path = copyOf("page-utf8.htm");
    form->ChooseOpenFile = [&] { return path; };
    form->btnOpenClick();
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(form->FileName(), path);

    Boxes boxes;
    const QString missing = dir.filePath(QStringLiteral("missing.htm"));
    form->ChooseOpenFile = [&] { return missing; };
    form->btnOpenClick();
    EXPECT_EQ(boxes.shown, QStringList(QStringLiteral("can't open file ") + missing));
    // Save still writes the page that is shown to its own file.
    EXPECT_EQ(form->FileName(), path);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("ROV Oruruz :: ") + path);
    EXPECT_FALSE(QFile::exists(missing));

    // A changed document: choosing an address asks, and Cancel keeps the page.
    setCell(TGridKind::Meta, 2, 1, QStringLiteral("changed"));
    boxes.shown.clear();
    boxes.answer = zb::platform::mrCancel;
    form->IEAddress1UrlSelected(copyOf("page-1251.htm"));
    EXPECT_EQ(boxes.shown, QStringList(QStringLiteral("Save changes to ") + path + QStringLiteral("?")));
    EXPECT_TRUE(outer().contains(QStringLiteral("changed")));
    // No: the address (a plain path opens as a file) replaces it, unsaved.
    boxes.answer = zb::platform::mrNo;
    form->IEAddress1UrlSelected(dir.filePath(QStringLiteral("page-1251.htm")));
    ASSERT_TRUE(waitReady());
    EXPECT_TRUE(outer().contains(QStringLiteral("Заголовок")));
    EXPECT_EQ(form->FileName(), QStringLiteral("newpage.htm"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("ROV Oruruz :: file://") + dir.filePath(QStringLiteral("page-1251.htm")));
    EXPECT_EQ(bytesOf(path).toStdString(), bytesOf(fixture("page-utf8.htm")).toStdString());

    // Closing a changed page: Cancel keeps the window.
    setCell(TGridKind::Meta, 2, 1, QStringLiteral("changed again"));
    boxes.answer = zb::platform::mrCancel;
    bool canClose = true;
    form->OnCloseQuery(form, canClose);
    EXPECT_FALSE(canClose);
}

TEST_F(Editor, AddressesAreFetchedFromALocalServer)
{
    zb::testing::TestHttpServer server;
    server.setReply("/page.htm", zb::testing::ScriptedReply::text(bytesOf(fixture("page-1251.htm"))));
    server.setReply("/gone.htm", zb::testing::ScriptedReply::text("no", 404));
    const QString address = server.url(QStringLiteral("/page.htm"));
    form->IEAddress1UrlSelected(address);
    ASSERT_TRUE(processEventsUntil([&] { return form->Ready() && outer().contains(QStringLiteral("Заголовок")); }, 60000));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("ROV Oruruz :: ") + address);
    EXPECT_EQ(form->FileName(), QStringLiteral("newpage.htm"));
    EXPECT_EQ(form->DocumentCharset(), QStringLiteral("windows-1251"));

    Boxes boxes;
    const QString gone = server.url(QStringLiteral("/gone.htm"));
    form->IEAddress1UrlSelected(gone);
    ASSERT_TRUE(processEventsUntil([&] { return !boxes.shown.isEmpty(); }, 60000));
    EXPECT_EQ(boxes.shown, QStringList(QStringLiteral("can't open URL ") + gone));
    EXPECT_TRUE(outer().contains(QStringLiteral("Заголовок"))); // the page stays
    EXPECT_EQ(form->windowTitle(), QStringLiteral("ROV Oruruz :: ") + address);
}

TEST_F(Editor, StaleGridRowsAreRefused)
{
    ASSERT_TRUE(open(copyOf("page-1251.htm")));
    // The description meta goes after the grids were filled; the keywords
    // meta must not receive the description's edit.
    form->Editor()->Call(QStringLiteral("setMeta"), {QStringLiteral("description"), QString()});
    Boxes boxes;
    setCell(TGridKind::Meta, 2, 1, QStringLiteral("lost"));
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(boxes.shown[0].startsWith(QStringLiteral("The page changed")));
    EXPECT_FALSE(outer().contains(QStringLiteral("lost")));
    EXPECT_TRUE(outer().contains(QStringLiteral("старые, слова")));
    ASSERT_TRUE(processEventsUntil([&] { return grid(TGridKind::Meta)->item(2, 1)->text().isEmpty(); }, 30000));
    // A link whose text is too long to list: its URL changes, its text stays.
    const QString longText(300, u'x');
    form->Editor()->Call(QStringLiteral("setBody"), {QString(QStringLiteral("<p><a href=\"a.htm\">") + longText + QStringLiteral("</a></p>"))});
    form->FillGrids();
    ASSERT_EQ(grid(TGridKind::Links)->rowCount(), 1);
    EXPECT_TRUE(grid(TGridKind::Links)->item(0, 2)->text().isEmpty());
    setCell(TGridKind::Links, 0, 1, QStringLiteral("b.htm"));
    EXPECT_TRUE(outer().contains(QStringLiteral("<a href=\"b.htm\">") + longText + QStringLiteral("</a>")));
    // Typing a text into the cell writes it.
    setCell(TGridKind::Links, 0, 2, QStringLiteral("short"));
    EXPECT_TRUE(outer().contains(QStringLiteral("<a href=\"b.htm\">short</a>")));
}

TEST_F(Editor, ALoadReplacedWhileUnderWayLeavesTheNewerPage)
{
    // Each open or reload below is sent before the one before it has
    // answered: the newest page is the one in the view, the grids and the
    // source, and it counts as unchanged.
    const QString path = copyOf("page-utf8.htm");
    ASSERT_TRUE(open(path));
    const auto write = [&](const QByteArray &Bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Bytes);
    };
    write("<html><head><title>Older</title></head><body><h1>Old</h1></body></html>");
    ASSERT_TRUE(form->LoadFromFile(path));
    write("<html><head><title>Newer</title></head><body><h1>New</h1><h2>Two</h2></body></html>");
    ASSERT_TRUE(form->LoadFromFile(path));
    ASSERT_TRUE(waitReady());
    const auto shows = [&](const QString &Title, int Headings) {
        EXPECT_EQ(grid(TGridKind::Meta)->item(0, 1)->text(), Title);
        EXPECT_EQ(grid(TGridKind::Headings)->rowCount(), Headings);
        EXPECT_TRUE(form->Source()->text().contains(QStringLiteral("<title>") + Title + QStringLiteral("</title>")))
            << form->Source()->text().toStdString();
        EXPECT_TRUE(outer().contains(Title));
        EXPECT_EQ(form->DocumentChecksum(), form->SavedChecksum());
    };
    shows(QStringLiteral("Newer"), 2);

    // The source view's reload (its timer) while an open is under way.
    ASSERT_TRUE(form->LoadFromFile(path));
    form->Editor()->ReloadText(QStringLiteral("<html><head><title>Reloaded</title></head><body><h3>R</h3></body></html>"),
                               QString());
    ASSERT_TRUE(waitReady());
    shows(QStringLiteral("Reloaded"), 1);
}

TEST_F(Editor, FindAndReplaceInTheSource)
{
    ASSERT_TRUE(open(copyOf("page-utf8.htm")));
    showSource();
    TSearchState &s = SearchState();
    s = TSearchState();
    Boxes boxes;
    QsciScintilla *src = form->Source();
    EXPECT_FALSE(form->Action(QStringLiteral("actSearchReplace"))->isEnabled());

    form->RunSearchDialog = [](TTextSearchDialog *d) {
        d->SetPattern(QStringLiteral("<p>"));
        return true;
    };
    form->ShowSearchDialog(false);
    EXPECT_EQ(src->selectedText(), QStringLiteral("<p>"));
    EXPECT_EQ(s.PatternHistory, QStringList(QStringLiteral("<p>")));
    EXPECT_TRUE(form->Action(QStringLiteral("actSearchNext"))->isEnabled());
    // Only one "<p>": the next search does not wrap.
    form->DoSearchReplace(false, false);
    EXPECT_EQ(boxes.shown, QStringList(QStringLiteral("Text not found")));

    // Replace, over the whole text: all four "tr>" of the table, without a question.
    form->RunSearchDialog = [](TTextSearchDialog *d) {
        auto *r = static_cast<TTextReplaceDialog *>(d);
        r->SetPattern(QStringLiteral("tr>"));
        r->SetReplacement(QStringLiteral("tr >"));
        r->SetStartAtCaret(false);
        return true;
    };
    form->ShowSearchDialog(true);
    EXPECT_EQ(src->text().count(QStringLiteral("tr >")), 4);
    EXPECT_EQ(s.ReplacementHistory, QStringList(QStringLiteral("tr >")));
    EXPECT_EQ(s.PatternHistory.first(), QStringLiteral("tr>"));
}

TEST_F(Editor, SourceFollowsTheVisualSelectionAndHeadEditsReload)
{
    const QString path = copyOf("page-1251.htm");
    ASSERT_TRUE(open(path));
    showSource();
    // The whole body selected in the visual view: the source view selects
    // the same text, and the page never carries the markers used for it.
    form->Editor()->Call(QStringLiteral("exec"), {QStringLiteral("selectAll"), QVariant()});
    form->DOM2SynSync();
    const QString selected = form->Source()->selectedText();
    EXPECT_TRUE(selected.startsWith(QStringLiteral("Заголовок</h1>"))) << selected.toStdString();
    EXPECT_TRUE(selected.endsWith(QStringLiteral("<table><tr><td>ячейка</td></tr></table>"))) << selected.toStdString();
    EXPECT_FALSE(selected.contains(QStringLiteral("<title>")));
    EXPECT_FALSE(outer().contains(u'{'));
    EXPECT_FALSE(form->Source()->text().contains(u'{'));

    // An edit in the head reloads the whole page after a pause; the page
    // then counts as changed.
    const std::uint32_t saved = form->SavedChecksum();
    typeOver(QStringLiteral("Главная страница"), QStringLiteral("Другая страница"));
    EXPECT_TRUE(form->Ready()); // not at once
    ASSERT_TRUE(processEventsUntil([&] { return form->Ready() && outer().contains(QStringLiteral("Другая страница")); }, 60000));
    EXPECT_EQ(form->SavedChecksum(), saved);
    EXPECT_NE(form->DocumentChecksum(), saved);
    EXPECT_EQ(grid(TGridKind::Meta)->item(0, 1)->text(), QStringLiteral("Другая страница"));
}

TEST_F(Editor, FormattingCommandsFollowAndSetTheDocument)
{
    const QString path = dir.filePath(QStringLiteral("fmt.htm"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<html><head><title>f</title></head><body><p align=\"right\"><b>bold words</b></p></body></html>");
    f.close();
    ASSERT_TRUE(open(path));
    form->Editor()->Call(QStringLiteral("exec"), {QStringLiteral("selectAll"), QVariant()});
    form->RefreshToolbar();
    QAction *bold = form->Action(QStringLiteral("btnBold"));
    EXPECT_TRUE(bold->isChecked());
    EXPECT_TRUE(form->Action(QStringLiteral("btnAlignRight"))->isChecked());
    EXPECT_FALSE(form->Action(QStringLiteral("btnAlignLeft"))->isChecked());
    // Released: the selection becomes plain and the button follows.
    bold->trigger();
    EXPECT_FALSE(outer().contains(QStringLiteral("<b>")));
    EXPECT_FALSE(bold->isChecked());
    // A list through its command number; the button shows it.
    form->Action(QStringLiteral("btnNumList"))->trigger();
    EXPECT_TRUE(outer().contains(QStringLiteral("<ol>")));
    EXPECT_TRUE(form->Action(QStringLiteral("btnNumList"))->isChecked());
    // A new page: before it has loaded, Bold does nothing.
    form->NewDocument();
    EXPECT_FALSE(form->Ready());
    form->SetCommandValue(QStringLiteral("Bold"), true);
    ASSERT_TRUE(waitReady());
    EXPECT_FALSE(outer().contains(QStringLiteral("<b>")));
}

// Windows in an MDI area as the host holds them; the stored state lives in
// the registry of the test's core path, cleared before and after.
class Placement : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clear();
        area.resize(1200, 900);
        area.show();
    }
    void TearDown() override
    {
        for (QMdiSubWindow *sub : area.subWindowList())
            if (auto *f = qobject_cast<TDorielForm *>(sub->widget()))
                f->OnCloseQuery = nullptr;
        qDeleteAll(area.subWindowList());
        clear();
    }
    static void clear() { zb::platform::Registry::currentUser().deleteKey(QStringLiteral("Software\\Zembra\\Doriel")); }
    static zb::platform::RegKey key(const QString &Sub = QString())
    {
        return zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser,
                                        QStringLiteral("Software\\Zembra\\Doriel\\UI") + Sub, false);
    }
    // A new window as the host makes it: shown, then its sub-window sized.
    TDorielForm *launch()
    {
        auto *f = new TDorielForm;
        QMdiSubWindow *sub = area.addSubWindow(f);
        f->show();
        sub->show();
        sub->resize(f->size() + (sub->size() - sub->contentsRect().size()));
        EXPECT_TRUE(processEventsUntil([f] { return f->Ready() && f->Editor()->BridgeReady(); }, 60000));
        return f;
    }
    static QMdiSubWindow *subOf(TDorielForm *F) { return qobject_cast<QMdiSubWindow *>(F->parentWidget()); }
    static void close(TDorielForm *F)
    {
        bool canClose = false;
        F->OnCloseQuery(F, canClose);
        ASSERT_TRUE(canClose);
        F->OnCloseQuery = nullptr;
        delete subOf(F);
    }
    static void showTab(TDorielForm *F, const char *Name)
    {
        F->Tabs()->setCurrentWidget(F->Tabs()->findChild<QWidget *>(QLatin1String(Name)));
    }

    QMdiArea area;
};

TEST_F(Placement, TheWindowsPlacementIsStoredOnCloseAndRestoredAtTheNextLaunch)
{
    // Nothing stored: the window keeps the size it was built with.
    TDorielForm *f = launch();
    EXPECT_FALSE(key().isValid());
    const QRect normal(10, 20, 600, 450);
    subOf(f)->setGeometry(normal);
    showTab(f, "HTML");
    auto *splitter = f->findChild<QSplitter *>(QStringLiteral("SanSplitter1"));
    ASSERT_NE(splitter, nullptr);
    const int total = splitter->sizes().value(0) + splitter->sizes().value(1);
    splitter->setSizes({total - 180, 180});
    const int tabsHeight = f->Tabs()->height();
    f->Source()->setFocus();
    const bool focused = f->Source()->hasFocus(); // as the platform plugin grants it
    close(f);
    EXPECT_EQ(key(QStringLiteral("\\TDorielForm")).readString(QStringLiteral("NormPos")), QStringLiteral("10,20,610,470"));
    EXPECT_EQ(key(QStringLiteral("\\TDorielForm")).readDword(QStringLiteral("ShowCmd")), 1u);
    EXPECT_TRUE(key(QStringLiteral("\\TDorielForm")).valueExists(QStringLiteral("Flags")));
    if (focused)
        EXPECT_EQ(key(QStringLiteral("\\TDorielForm")).readString(QStringLiteral("ActiveControl")), QStringLiteral("SynEdit1"));
    EXPECT_EQ(key().readString(QStringLiteral("PageControl1.ActivePage")), QStringLiteral("HTML"));
    EXPECT_EQ(key().readDword(QStringLiteral("PageControl1.Height")), quint32(tabsHeight));

    f = launch();
    ASSERT_TRUE(processEventsUntil([&] { return subOf(f)->geometry() == normal; }, 30000)) << subOf(f)->geometry().x();
    EXPECT_FALSE(subOf(f)->isMaximized());
    EXPECT_EQ(f->Tabs()->currentWidget()->objectName(), QStringLiteral("HTML"));
    EXPECT_EQ(f->Tabs()->height(), tabsHeight);
    if (focused)
        EXPECT_TRUE(f->Source()->hasFocus());

    // Closed maximized: the state is stored, the normal rectangle kept.
    subOf(f)->showMaximized();
    close(f);
    EXPECT_EQ(key(QStringLiteral("\\TDorielForm")).readDword(QStringLiteral("ShowCmd")), 3u);
    EXPECT_EQ(key(QStringLiteral("\\TDorielForm")).readString(QStringLiteral("NormPos")), QStringLiteral("10,20,610,470"));
    f = launch();
    ASSERT_TRUE(processEventsUntil([&] { return subOf(f)->isMaximized(); }, 30000));
    subOf(f)->showNormal();
    EXPECT_EQ(subOf(f)->geometry(), normal);

    // Beside another tool window (normal), a new one takes that window's
    // state, not the stored one, and the stored position.
    TDorielForm *second = launch();
    ASSERT_TRUE(processEventsUntil([&] { return subOf(second)->geometry() == normal; }, 30000));
    EXPECT_FALSE(subOf(second)->isMaximized());
}

TEST_F(Placement, DamagedPlacementValuesLeaveTheWindowAsBuilt)
{
    TDorielForm *reference = launch(); // nothing stored
    const QRect built = subOf(reference)->geometry();
    reference->OnCloseQuery = nullptr;
    delete subOf(reference);
    const auto placement = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser,
                                                    QStringLiteral("Software\\Zembra\\Doriel\\UI\\TDorielForm"), true);
    placement.writeDword(QStringLiteral("Flags"), 0);
    placement.writeDword(QStringLiteral("ShowCmd"), 7);
    placement.writeString(QStringLiteral("ActiveControl"), QStringLiteral("nothing"));
    key().writeString(QStringLiteral("PageControl1.ActivePage"), QStringLiteral("Images")); // hidden without images
    for (const char *pos : {"1,2", "a,b,c,d", "100,100,50,50", ""}) {
        placement.writeString(QStringLiteral("NormPos"), QLatin1String(pos));
        TDorielForm *f = launch(); // the first-show step ran while the page loaded
        EXPECT_EQ(subOf(f)->geometry(), built) << pos;
        EXPECT_FALSE(subOf(f)->isMaximized()) << pos;
        EXPECT_EQ(f->Tabs()->currentWidget()->objectName(), QStringLiteral("Meta")) << pos;
        f->OnCloseQuery = nullptr;
        delete subOf(f);
    }
}

TEST_F(Placement, OpenedAddressesFormTheAddressHistoryNewestFirst)
{
    QTemporaryDir dir;
    const QString page = dir.filePath(QStringLiteral("page.htm"));
    ASSERT_TRUE(QFile::copy(fixture("page-utf8.htm"), page));
    const QString url = QUrl::fromLocalFile(page).toString();
    TDorielForm *f = launch();
    Boxes boxes;
    // 22 addresses (one file, other queries): the 20 newest stay.
    for (int i = 0; i < 22; ++i)
        f->IEAddress1UrlSelected(url + QStringLiteral("?n=%1").arg(i));
    ASSERT_TRUE(processEventsUntil([&] { return f->Ready(); }, 60000));
    // Opened again, an address moves to the top; one that cannot open is not kept.
    f->IEAddress1UrlSelected(url + QStringLiteral("?n=5"));
    f->IEAddress1UrlSelected(dir.filePath(QStringLiteral("missing.htm")));
    EXPECT_EQ(boxes.shown.size(), 1);
    ASSERT_TRUE(processEventsUntil([&] { return f->Ready(); }, 60000));
    QStringList expected{url + QStringLiteral("?n=5")};
    for (int i = 21; i >= 2; --i)
        if (i != 5)
            expected << url + QStringLiteral("?n=%1").arg(i);
    ASSERT_EQ(expected.size(), TDorielForm::kAddressHistory);
    EXPECT_EQ(key().readMultiString(QStringLiteral("IEAddress1.Items")), expected);
    QStringList shown;
    for (int i = 0; i < f->AddressBox()->count(); ++i)
        shown << f->AddressBox()->itemText(i);
    EXPECT_EQ(shown, expected);

    // The next window offers the same history, with an empty address box.
    TDorielForm *next = launch();
    shown.clear();
    for (int i = 0; i < next->AddressBox()->count(); ++i)
        shown << next->AddressBox()->itemText(i);
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(next->AddressBox()->currentText().isEmpty());
}

TEST(DorielPlugin, TwoLaunchesGiveTwoWindows)
{
    zb::testing::registerModules({"Doriel"});
    QUuid classes[16];
    const int n = GetPluginClasses(classes, 16);
    EXPECT_TRUE(std::find(classes, classes + n, CLASS_Doriel) != classes + n);
    zb::com::ComPtr<IPlugin> a, b;
    ASSERT_EQ(zb::com::CoCreateInstance(CLASS_Doriel, a), S_OK);
    ASSERT_EQ(zb::com::CoCreateInstance(CLASS_Doriel, b), S_OK);
    EXPECT_NE(a.get(), b.get());
    QString description;
    a->GetDescription(&description);
    EXPECT_EQ(description, QStringLiteral("2. Editor|Make quick changes to your web pages with this WYSIWYG Editor"));
    zb::com::ComPtr<IPlugin2> a2;
    ASSERT_EQ(a->QueryInterface(IPlugin2::IID, reinterpret_cast<void **>(a2.put())), S_OK);
    EXPECT_EQ(a2->GetPluginMode(), 1);
    QUuid none;
    EXPECT_FALSE(a->GetConfigurator(&none));
    std::int32_t first = 0, last = 0;
    QString help, map;
    a->GetHelpInfo(&first, &last, &help, &map);
    EXPECT_EQ(first, 2000);
    EXPECT_EQ(last, 2999);
    EXPECT_EQ(help, QStringLiteral("doriel.chm"));
    zb::platform::HWND wa = 0, wb = 0;
    ASSERT_EQ(a->CreatePluginForm(&wa), S_OK);
    ASSERT_EQ(b->CreatePluginForm(&wb), S_OK);
    EXPECT_NE(wa, wb);
    QWidget *fa = qobject_cast<QWidget *>(zb::platform::objectOf(wa));
    ASSERT_TRUE(fa);
    EXPECT_EQ(fa->windowTitle(), QStringLiteral("ROV Oruruz"));
    a->TerminatePlugin();
    b->TerminatePlugin();
    processEventsUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return zb::platform::objectOf(wa) == nullptr && zb::platform::objectOf(wb) == nullptr;
    }, 10000);
    EXPECT_EQ(zb::platform::objectOf(wa), nullptr);
}

} // namespace

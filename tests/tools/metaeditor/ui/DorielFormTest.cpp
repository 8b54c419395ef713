// The editor window under the offscreen platform with the browser engine:
// fixture pages in windows-1251 and UTF-8 opened, edited in the grids and
// the source and saved, compared byte for byte with the expected files; the
// document lifecycle's questions and failures; stale grid rows; find and
// replace in the source view; the plug-in as the host creates it.
#include "tools/metaeditor/ui/Doriel.h"
#include "tools/metaeditor/ui/SearchDialogs.h"
#include "tools/metaeditor/ui/VisualEditor.h"
#include "tools/metaeditor/ui/frmDoriel.h"

#include "components/controls/SanSplitter.h"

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

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtCore/QStringDecoder>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtGui/QAction>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QCompleter>
#include <QtGui/QFileSystemModel>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionComboBox>
#include <QtWidgets/QStyleOptionHeader>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QAbstractItemView>
#include <QtWebChannel/QWebChannel>
#include <QtWebEngineCore/QWebEngineFindTextResult>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineWidgets/QWebEngineView>

#include <gtest/gtest.h>

#include <functional>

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
        if (!form)
            return;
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
    // A page of the test's own in its folder; empty when it cannot be written.
    QString writePage(const char *Name, const QByteArray &Bytes)
    {
        const QString path = dir.filePath(QLatin1String(Name));
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(Bytes) == Bytes.size() ? path : QString();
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

// The messages Qt writes while a test runs (its own complaints about the
// item views among them).
class QtMessages
{
public:
    QtMessages()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&handler);
    }
    ~QtMessages()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList containing(const QString &Part) const { return m_messages.filter(Part); }

private:
    static void handler(QtMsgType Type, const QMessageLogContext &Context, const QString &Text)
    {
        if (s_current)
            s_current->m_messages << Text;
        if (s_current && s_current->m_previous)
            s_current->m_previous(Type, Context, Text);
    }
    static inline QtMessages *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    QStringList m_messages;
};

// The value cell of a grid row, as the user points at it.
QPoint cellPoint(QTableWidget *Grid, int Row, int Column = 1)
{
    return Grid->visualRect(Grid->model()->index(Row, Column)).center();
}

// Opens the cell editor of the meta grid's row with a double click and
// types Text over its value; answers the editor (null when none opened).
QWidget *typeIntoMetaCell(TDorielForm *Form, int Row, const QString &Text)
{
    QTableWidget *g = Form->Grid(TGridKind::Meta);
    // a completion list of the address box, still open, would take the click
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    QApplication::setActiveWindow(Form);
    Form->Tabs()->setCurrentIndex(0);
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, cellPoint(g, Row));
    QWidget *editor = QApplication::focusWidget();
    if (!editor || !g->isAncestorOf(editor) || editor == g)
        return nullptr;
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, Text);
    return editor;
}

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
    // The template as it was made, with the generator in its head.
    EXPECT_EQ(bytesOf(written), QByteArray("<HTML><HEAD><TITLE></TITLE><META name=\"GENERATOR\" content=\"Zembra\"></HEAD>\r\n"
                                           "<BODY></BODY>\r\n</HTML>"));
    ASSERT_TRUE(form->SaveToFile(form->FileName()));
    EXPECT_EQ(saveDialogs, 1);
}

// Saved without edits, a page keeps every byte but for its generator meta,
// which loading removes (with its line).
TEST_F(Editor, PagesSavedWithoutEditsKeepTheirBytesButTheGenerator)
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
    // Save writes it back to that file.
    EXPECT_EQ(form->FileName(), dir.filePath(QStringLiteral("page-1251.htm")));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("ROV Oruruz :: file://") + dir.filePath(QStringLiteral("page-1251.htm")));
    EXPECT_EQ(bytesOf(path).toStdString(), bytesOf(fixture("page-utf8.htm")).toStdString());

    // Closing a changed page: Cancel keeps the window.
    setCell(TGridKind::Meta, 2, 1, QStringLiteral("changed again"));
    boxes.answer = zb::platform::mrCancel;
    bool canClose = true;
    form->OnCloseQuery(form, canClose);
    EXPECT_FALSE(canClose);
}

// Save (Ctrl+S, from wherever the focus is in the window) writes a page back
// to the file it was read from, however it was opened: a path or a
// "file://" address typed into the address box, a path under "~", the Open
// button. A new page, and one fetched from the web, have no file: Save asks
// once, offering "newpage.htm", and writes without asking after that.
TEST_F(Editor, SaveWritesThePageBackToTheFileItCameFrom)
{
    QApplication::setActiveWindow(form);
    zb::testing::TestHttpServer server;
    server.setReply("/web.htm", zb::testing::ScriptedReply::text(bytesOf(fixture("page-utf8.htm"))));
    QLineEdit *address = form->AddressBox()->lineEdit();
    QString proposed;
    form->ChooseSaveFile = [&](const QString &Proposed) {
        ++saveDialogs;
        proposed = Proposed;
        return saveAs;
    };
    const auto typeAddress = [&](const QString &Text) {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        QApplication::setActiveWindow(form);
        QTest::mouseClick(address, Qt::LeftButton, {}, address->rect().center());
        address->selectAll();
        QTest::keyClicks(address, Text);
        // Return goes to the completion list when it shows
        QWidget *popup = QApplication::activePopupWidget();
        QTest::keyClick(popup ? popup : address, Qt::Key_Return);
        // the title names what was opened once it has opened
        return processEventsUntil([&] { return form->Ready() && form->windowTitle().endsWith(Text.mid(Text.lastIndexOf(u'/'))); }, 60000);
    };
    const std::function<void()> inCell; // the cell's editor keeps the focus
    const auto inPage = [&] {
        QWidget *page = form->Editor()->View()->focusProxy() ? form->Editor()->View()->focusProxy() : form->Editor()->View();
        QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(20, 20));
    };
    const auto inSource = [&] {
        showSource();
        QTest::mouseClick(form->Source()->viewport(), Qt::LeftButton, {}, QPoint(40, 10));
    };
    const auto inAddressBox = [&] { QTest::mouseClick(address, Qt::LeftButton, {}, address->rect().center()); };
    const QString home = dir.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    const QByteArray oldHome = qgetenv("HOME");
    const auto restoreHome = qScopeGuard([&] { qputenv("HOME", oldHome); });
    const struct
    {
        const char *name;
        std::function<QString()> open; // the page's file, empty for a page without one
        std::function<void()> focus;
    } rows[] = {
        {"a path typed into the address box, Ctrl+S in the cell being edited",
         [&] {
             const QString path = copyOf("page-1251.htm");
             return typeAddress(path) ? path : QStringLiteral("?");
         },
         inCell},
        {"a file:// address, Ctrl+S in the page",
         [&] {
             const QString path = copyOf("page-utf8.htm");
             return typeAddress(QStringLiteral("file://") + path) ? path : QStringLiteral("?");
         },
         inPage},
        {"a path under ~, Ctrl+S in the address box",
         [&] {
             qputenv("HOME", home.toLocal8Bit());
             const QString path = home + QStringLiteral("/page.htm");
             QFile::remove(path);
             QFile::copy(fixture("page-utf8.htm"), path);
             QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
             return typeAddress(QStringLiteral("~/page.htm")) ? path : QStringLiteral("?");
         },
         inAddressBox},
        {"the Open button, Ctrl+S in the source view",
         [&] {
             const QString path = copyOf("page-1251.htm");
             form->ChooseOpenFile = [path] { return path; };
             QTest::mouseClick(form->findChild<QToolButton *>(QStringLiteral("btnOpen")), Qt::LeftButton);
             return waitReady() ? path : QStringLiteral("?");
         },
         inSource},
        {"a new page, Ctrl+S in the page",
         [&] {
             QTest::mouseClick(form->findChild<QToolButton *>(QStringLiteral("btnNew")), Qt::LeftButton);
             return waitReady() && form->IsNewDocument() ? QString() : QStringLiteral("?");
         },
         inPage},
        {"an address of the web, Ctrl+S in the cell being edited",
         [&] { return typeAddress(server.url(QStringLiteral("/web.htm"))) ? QString() : QStringLiteral("?"); }, inCell},
    };
    Boxes boxes;
    boxes.answer = zb::platform::mrNo; // the page before is left unsaved
    int n = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = row.open();
        ASSERT_NE(path, QStringLiteral("?"));
        saveAs = dir.filePath(QStringLiteral("chosen%1.htm").arg(++n));
        const QString written = path.isEmpty() ? saveAs : path;
        const int dialogs = saveDialogs;
        for (int save = 1; save <= 2; ++save) {
            const QString value = QStringLiteral("Saved %1.%2").arg(n).arg(save);
            QApplication::setActiveWindow(form);
            ASSERT_NE(typeIntoMetaCell(form, 2, value), nullptr);
            if (row.focus) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                row.focus();
            }
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
            EXPECT_TRUE(bytesOf(written).contains(value.toLatin1())) << save << ": " << written.toStdString();
            EXPECT_EQ(form->FileName(), written);
            EXPECT_EQ(form->windowTitle(), QStringLiteral("ROV Oruruz :: ") + written);
            // asked only for a page without a file, and only the first time
            EXPECT_EQ(saveDialogs - dialogs, path.isEmpty() ? 1 : 0) << save;
            if (path.isEmpty()) {
                EXPECT_EQ(proposed, QStringLiteral("newpage.htm"));
            }
        }
    }
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.join(u'|').toStdString();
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

// The address box as a user drives it: a typed address and Enter, a history
// entry completed from a typed prefix and taken with Enter, and an entry
// chosen from the drop-down list each fetch their page exactly once.
TEST_F(Editor, AddressBoxOpensWhatIsEnteredOnce)
{
    zb::testing::TestHttpServer server;
    server.setReply("/page.htm", zb::testing::ScriptedReply::text(bytesOf(fixture("page-1251.htm"))));
    server.setReply("/other.htm", zb::testing::ScriptedReply::text(bytesOf(fixture("page-utf8.htm"))));
    const QString page = server.url(QStringLiteral("/page.htm"));
    const QString other = server.url(QStringLiteral("/other.htm"));
    QComboBox *box = form->AddressBox();
    QLineEdit *edit = box->lineEdit();
    const auto fetches = [&](const char *Path) {
        int n = 0;
        for (const auto &r : server.requests())
            n += r.path == Path;
        return n;
    };
    // Shown, and no second fetch follows.
    const auto opened = [&](const QString &Address) {
        if (!processEventsUntil([&] { return form->Ready() && form->windowTitle() == QStringLiteral("ROV Oruruz :: ") + Address; },
                                60000))
            return false;
        processEventsUntil([] { return false; }, 300);
        return form->Ready();
    };
    Boxes boxes;

    struct Typed
    {
        QString address;
        const char *path;
    } typed[] = {{page, "/page.htm"}, {other, "/other.htm"}};
    QTableWidget *meta = form->Grid(TGridKind::Meta);
    auto *gauge = form->findChild<QProgressBar *>(QStringLiteral("gauge"));
    ASSERT_NE(gauge, nullptr);
    for (const Typed &t : typed) {
        QApplication::setActiveWindow(form);
        QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
        edit->clear();
        QTest::keyClicks(edit, t.address);
        QTest::keyClick(edit, Qt::Key_Return);
        ASSERT_TRUE(opened(t.address)) << t.path;
        // Leaving the box, whose text is now an entry of its history, opens
        // nothing again (it did, under the edit the user went on to make).
        if (QWidget *popup = QApplication::activePopupWidget())
            QTest::keyClick(popup, Qt::Key_Escape);
        QApplication::setActiveWindow(form);
        QTest::mouseClick(meta->viewport(), Qt::LeftButton, {}, cellPoint(meta, 0, 0));
        QCoreApplication::processEvents();
        EXPECT_FALSE(gauge->isEnabled()) << t.path;
        processEventsUntil([] { return false; }, 300);
        EXPECT_EQ(fetches(t.path), 1) << t.path;
    }
    for (const Typed &t : typed)
        ASSERT_GE(box->findText(t.address), 0) << t.path; // joined the history

    // An entry of the history typed whole and left without Enter is no
    // choice either: the box would "activate" it.
    QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
    edit->clear();
    QTest::keyClicks(edit, page);
    if (QWidget *popup = QApplication::activePopupWidget())
        QTest::keyClick(popup, Qt::Key_Escape); // the completion offered
    QApplication::setActiveWindow(form);
    ASSERT_TRUE(box->hasFocus());
    QTest::mouseClick(meta->viewport(), Qt::LeftButton, {}, cellPoint(meta, 0, 0));
    ASSERT_FALSE(box->hasFocus());
    QCoreApplication::processEvents();
    EXPECT_FALSE(gauge->isEnabled());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("ROV Oruruz :: ") + other);

    // A prefix of the first address, its completion picked and entered.
    edit->clear();
    QTest::keyClicks(edit, page.left(page.size() - 6));
    QCompleter *completer = box->completer();
    ASSERT_NE(completer, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return completer->popup()->isVisible(); }, 30000));
    QTest::keyClick(completer->popup(), Qt::Key_Down);
    QTest::keyClick(completer->popup(), Qt::Key_Return);
    ASSERT_TRUE(opened(page));
    EXPECT_EQ(fetches("/page.htm"), 2);

    // The second address chosen from the drop-down list.
    box->showPopup();
    const int row = box->findText(other);
    ASSERT_GE(row, 0);
    box->view()->setCurrentIndex(box->model()->index(row, 0));
    QTest::keyClick(box->view(), Qt::Key_Return);
    ASSERT_TRUE(opened(other));
    EXPECT_EQ(fetches("/other.htm"), 2);
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.join(u'|').toStdString();
}

// The gauge slides while a page loads and rests once it is shown: the
// style went on sliding the empty bar for good, repainting the window (and
// with it the browser view) many times a second.
TEST_F(Editor, TheGaugeSlidesOnlyWhileAPageLoads)
{
    auto *bar = form->findChild<QProgressBar *>(QStringLiteral("gauge"));
    ASSERT_NE(bar, nullptr);
    const auto sliding = [&] { return zb::testing::styleAnimationRuns(bar); };
    for (const char *page : {"page-utf8.htm", "page-1251.htm"}) {
        ASSERT_TRUE(form->LoadFromFile(copyOf(page))) << page;
        EXPECT_TRUE(sliding()) << page << ": the gauge does not slide while the page loads";
        ASSERT_TRUE(waitReady()) << page;
        EXPECT_FALSE(sliding()) << page << ": the gauge still slides";
    }
}

// The arrow keys and the wheel in the address box open nothing: the box
// would take its history's next entry for a choice, open that page over
// what the user was typing and hand the focus to the page, where the next
// keys went into the document.
TEST_F(Editor, ArrowKeysAndTheWheelInTheAddressBoxOpenNothing)
{
    const QString path = copyOf("page-utf8.htm");
    form->IEAddress1UrlSelected(path);
    ASSERT_TRUE(processEventsUntil([&] { return form->Ready() && form->FileName() == path; }, 60000));
    QComboBox *box = form->AddressBox();
    QLineEdit *edit = box->lineEdit();
    ASSERT_GE(box->findText(path), 0);
    Boxes boxes;
    const QString typed = QStringLiteral("typed words");
    QApplication::setActiveWindow(form);
    QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
    edit->clear();
    QTest::keyClicks(edit, typed);
    const auto wheel = [&](int Delta) {
        const QPointF at = QPointF(box->rect().center());
        QWheelEvent event(at, box->mapToGlobal(at), QPoint(), QPoint(0, Delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(box, &event);
    };
    struct Move
    {
        const char *name;
        std::function<void()> send;
    } moves[] = {
        {"Down", [&] { QTest::keyClick(edit, Qt::Key_Down); }},
        {"Up", [&] { QTest::keyClick(edit, Qt::Key_Up); }},
        {"PageDown", [&] { QTest::keyClick(edit, Qt::Key_PageDown); }},
        {"PageUp", [&] { QTest::keyClick(edit, Qt::Key_PageUp); }},
        {"wheel down", [&] { wheel(-120); }},
        {"wheel up", [&] { wheel(120); }},
    };
    for (const Move &m : moves) {
        m.send();
        QCoreApplication::processEvents();
        EXPECT_TRUE(form->Ready()) << m.name;
        EXPECT_EQ(edit->text().toStdString(), typed.toStdString()) << m.name;
        EXPECT_TRUE(box->hasFocus() || box->view()->isVisible()) << m.name;
        box->hidePopup();
        QApplication::setActiveWindow(form);
        box->setFocus();
    }
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.join(u'|').toStdString();
}

// The file system's completion opens while a path is typed into the
// address box, not when the folder is read again later (a page saved into
// it, a file added): the list then opened over the window, where the next
// click only closed it (a double click into a grid started no edit).
TEST_F(Editor, TheFileCompletionOpensOnlyWhileAPathIsTyped)
{
    const QString path = copyOf("page-utf8.htm");
    QApplication::setActiveWindow(form);
    QLineEdit *address = form->AddressBox()->lineEdit();
    auto *files = form->findChild<QFileSystemModel *>();
    auto *completer = form->findChild<QCompleter *>(QStringLiteral("FileCompleter"));
    ASSERT_TRUE(files && completer);
    const auto folderRead = [&] {
        Q_EMIT files->directoryLoaded(dir.path());
        QCoreApplication::processEvents();
        return completer->popup()->isVisible();
    };
    QTest::mouseClick(address, Qt::LeftButton, {}, address->rect().center());
    QTest::keyClicks(address, path.left(path.size() - 4));
    // typing: once the folder is read, the list offers its files
    EXPECT_TRUE(processEventsUntil([&] { return completer->popup()->isVisible(); }, 30000));
    QTest::keyClicks(address, path.right(4));
    QTest::keyClick(completer->popup()->isVisible() ? static_cast<QWidget *>(completer->popup()) : address, Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return form->Ready() && form->FileName() == path; }, 60000));
    EXPECT_FALSE(completer->popup()->isVisible());
    EXPECT_FALSE(folderRead()); // the box still has the focus, nothing is typed
    QTableWidget *meta = grid(TGridKind::Meta);
    QTest::mouseClick(meta->viewport(), Qt::LeftButton, {}, cellPoint(meta, 0, 0));
    EXPECT_FALSE(folderRead()); // the user went on to the grid
    // A double click into a cell starts its edit.
    ASSERT_NE(typeIntoMetaCell(form, 2, QStringLiteral("x")), nullptr);
}

// The window freed while a cell is being edited (the host frees its
// windows as it ends): freeing the children takes the focus from the cell
// editor, and its commit wrote to the page and waited for it inside the
// half-freed window, whose late answers then reached freed tool bars.
TEST_F(Editor, AWindowFreedWhileACellIsEditedWritesNothing)
{
    const QString path = copyOf("page-1251.htm");
    ASSERT_TRUE(open(path));
    // answers of the page still on their way as the window goes
    form->Editor()->CallAsync(QStringLiteral("state"), {}, nullptr);
    ASSERT_NE(typeIntoMetaCell(form, 2, QStringLiteral("gone")), nullptr);
    QPointer<TVisualEditor> view(form->Editor());
    delete std::exchange(form, nullptr);
    EXPECT_FALSE(view);
    processEventsUntil([] { return false; }, 200);
    EXPECT_EQ(bytesOf(path), bytesOf(fixture("page-1251.htm")));
}

// Random input of a user over the whole window, from fixed seeds: clicks
// and double clicks into the grids, typing and keys wherever the focus is,
// paths typed into the address box and opened, clicks into the page and
// its reports (focus, click, key release), Ctrl+S, the tabs and the source
// view. The first of these seeds ended the host within a few steps (a cell
// editor freed under its own commit); whatever the input, the window
// survives it and still takes an edit.
TEST_F(Editor, RandomInputLeavesTheWindowWhole)
{
    const QString path = copyOf("page-1251.htm");
    ASSERT_TRUE(open(path));
    saveAs = dir.filePath(QStringLiteral("saved.htm"));
    form->ChooseOpenFile = [path] { return path; };
    Boxes boxes;
    boxes.answer = zb::platform::mrNo;
    form->resize(1000, 800);
    auto *bridge = form->Editor()->findChild<TPageBridge *>();
    ASSERT_NE(bridge, nullptr);
    QTabWidget *tabs = form->Tabs();
    QLineEdit *address = form->AddressBox()->lineEdit();
    const QString typed = QStringLiteral("abc /.~<>\"=");
    constexpr int kSteps = 150;
    for (const quint32 seed : {2u, 3u, 20u}) {
        SCOPED_TRACE(seed);
        QRandomGenerator rng(seed);
        for (int step = 0; step < kSteps; ++step) {
            QApplication::setActiveWindow(form);
            QTableWidget *g = nullptr;
            for (int k = 0; k < 5; ++k)
                if (form->Grid(TGridKind(k))->isVisible())
                    g = form->Grid(TGridKind(k));
            QWidget *focus = QApplication::focusWidget();
            switch (rng.bounded(13)) {
            case 0: { // a tab
                const int t = rng.bounded(tabs->count());
                if (tabs->isTabVisible(t))
                    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(t).center());
                break;
            }
            case 1:
            case 2: { // a click or a double click into a cell
                if (!g || g->rowCount() == 0)
                    break;
                const QPoint at = cellPoint(g, rng.bounded(g->rowCount()), rng.bounded(g->columnCount()));
                if (rng.bounded(2))
                    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, at);
                else
                    QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, at);
                break;
            }
            case 3: { // typing
                QString text;
                for (int k = rng.bounded(1, 5); k > 0; --k)
                    text += typed[rng.bounded(typed.size())];
                if (focus)
                    QTest::keyClicks(focus, text);
                break;
            }
            case 4: { // a key (Return in the address box opens, below)
                const Qt::Key keys[] = {Qt::Key_Tab, Qt::Key_Down, Qt::Key_Up, Qt::Key_Escape, Qt::Key_F2, Qt::Key_Backspace, Qt::Key_Return};
                const Qt::Key key = keys[rng.bounded(int(std::size(keys)))];
                if (focus && !(key == Qt::Key_Return && form->AddressBox()->isAncestorOf(focus)))
                    QTest::keyClick(focus, key);
                break;
            }
            case 5: // a path typed into the address box
                QTest::mouseClick(address, Qt::LeftButton, {}, address->rect().center());
                QTest::keyClicks(address, dir.path().left(rng.bounded(dir.path().size())));
                break;
            case 6: // the page opened again from the address box
                if (rng.bounded(4))
                    break;
                QTest::mouseClick(address, Qt::LeftButton, {}, address->rect().center());
                address->selectAll();
                QTest::keyClicks(address, path);
                QTest::keyClick(address, Qt::Key_Return);
                break;
            case 7: { // a click into the page
                QWidget *page = form->Editor()->View()->focusProxy() ? form->Editor()->View()->focusProxy() : form->Editor()->View();
                QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(rng.bounded(1, 300), rng.bounded(1, 200)));
                break;
            }
            case 8: { // what the page reports
                const char *events[] = {"focus", "click", "keyup"};
                bridge->Event(QLatin1String(events[rng.bounded(3)]));
                break;
            }
            case 9:
                if (focus && !rng.bounded(3))
                    QTest::keyClick(focus, Qt::Key_S, Qt::ControlModifier);
                break;
            case 10: // typing into the source view
                if (tabs->currentWidget()->objectName() == u"HTML") {
                    QTest::mouseClick(form->Source()->viewport(), Qt::LeftButton, {}, QPoint(rng.bounded(50, 300), rng.bounded(5, 60)));
                    QTest::keyClicks(form->Source()->viewport(), QStringLiteral("x"));
                }
                break;
            case 11: // a completion list answered
                if (QWidget *popup = QApplication::activePopupWidget())
                    QTest::keyClick(popup, rng.bounded(2) ? Qt::Key_Escape : Qt::Key_Return);
                break;
            default: // answers arrive
                processEventsUntil([] { return false; }, rng.bounded(20, 200));
                break;
            }
        }
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        QApplication::setActiveWindow(form);
        // still whole: a document that completes, and an edit that reaches
        // it (made in lists of that document: an edit in the lists of a
        // page that a load replaced meanwhile is refused, with the message)
        ASSERT_TRUE(processEventsUntil([&] { return form->Ready(); }, 60000));
        form->FillGrids();
        boxes.shown.clear();
        const QString value = QStringLiteral("Whole %1").arg(seed);
        ASSERT_NE(typeIntoMetaCell(form, 2, value), nullptr);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_TRUE(processEventsUntil([&] { return outer().contains(value); }, 30000)) << boxes.shown.join(u'|').toStdString();
    }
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

// A cell edit that ends while answers of the page are on their way: the
// page took the focus a moment before (its grids' refresh was asked for) or
// was clicked. The write of the edit waits for the page inside the grid's
// commit of its editor, and those answers arrive during that wait: the grid
// was rebuilt and its editor freed under the commit, and the host died
// (typing into the address box after editing a cell), or the grid went back
// to the value the refresh had listed before the write.
TEST_F(Editor, CellEditsEndingWhileThePageAnswersKeepTheWindowWhole)
{
    const QString path = copyOf("page-1251.htm");
    ASSERT_TRUE(open(path));
    saveAs = path;
    QApplication::setActiveWindow(form);
    auto *bridge = form->Editor()->findChild<TPageBridge *>();
    ASSERT_NE(bridge, nullptr);
    QTableWidget *g = grid(TGridKind::Meta);
    QLineEdit *address = form->AddressBox()->lineEdit();
    const auto intoAddressBox = [&] {
        QTest::mouseClick(address, Qt::LeftButton, {}, address->rect().center());
        QTest::keyClicks(address, QStringLiteral("/tm"));
    };
    const struct
    {
        const char *name;
        const char *pageEvent; // reported by the page just before the edit ends
        bool handledFirst;     // the window handles that event before the edit ends
        std::function<void()> end;
        bool twoCloses; // Qt closes the editor twice (and says so): the Return's close comes after the click's
    } rows[] = {
        {"a click into the address box, then typing", "focus", true, intoAddressBox, false},
        {"Return, and a click into the address box before the Return is handled", "focus", true,
         [&] {
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
             intoAddressBox();
         },
         true},
        {"Tab", "focus", true, [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }, false},
        {"a click on another cell", "click", false,
         [&] { QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cellPoint(g, 3)); }, false},
        {"Ctrl+S", "focus", true, [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier); },
         false},
    };
    int n = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString value = QStringLiteral("Typed %1").arg(++n);
        address->clear();
        QtMessages messages;
        ASSERT_NE(typeIntoMetaCell(form, 2, value), nullptr);
        bridge->Event(QLatin1String(row.pageEvent));
        if (row.handledFirst)
            QCoreApplication::sendPostedEvents(form->Editor());
        row.end();
        // The edit is in the page, and the grid shows it once the page's
        // answers have come.
        EXPECT_TRUE(outer().contains(QStringLiteral("content=\"") + value + u'"')) << outer().toStdString();
        EXPECT_TRUE(processEventsUntil([&] { return g->item(2, 1) && g->item(2, 1)->text() == value; }, 30000))
            << (g->item(2, 1) ? g->item(2, 1)->text().toStdString() : "no item");
        if (!row.twoCloses) {
            EXPECT_TRUE(messages.containing(QStringLiteral("closeEditor")).isEmpty())
                << messages.containing(QStringLiteral("closeEditor")).join(u'\n').toStdString();
        }
        if (address->hasFocus()) {
            EXPECT_EQ(address->text(), QStringLiteral("/tm"));
        }
    }
    // Ctrl+S wrote the last edit to the page's file.
    EXPECT_TRUE(bytesOf(path).contains(Encode(QStringLiteral("Typed %1").arg(n), QStringLiteral("windows-1251"))));
}

// A refresh of the grids that comes while a cell is being edited (the page
// took the focus, was clicked) waits for the edit: the editor stays with
// what was typed, and the refresh follows once the edit has ended.
TEST_F(Editor, AGridRefreshWaitsForTheCellBeingEdited)
{
    ASSERT_TRUE(open(copyOf("page-1251.htm")));
    QApplication::setActiveWindow(form);
    auto *bridge = form->Editor()->findChild<TPageBridge *>();
    ASSERT_NE(bridge, nullptr);
    QTableWidget *g = grid(TGridKind::Meta);
    int n = 0;
    for (const char *event : {"focus", "click"}) {
        SCOPED_TRACE(event);
        const QString value = QStringLiteral("Kept %1").arg(++n);
        QWidget *editor = typeIntoMetaCell(form, 2, value);
        ASSERT_NE(editor, nullptr);
        // Meanwhile the page changed (not through the grids) and reports the event.
        form->Editor()->Call(QStringLiteral("setMeta"), {QStringLiteral("author"), QStringLiteral("Автор %1").arg(n)});
        bridge->Event(QLatin1String(event));
        QCoreApplication::sendPostedEvents(form->Editor()); // the event handled
        form->Editor()->Call(QStringLiteral("crc"));         // and every answer asked for then has come
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), editor);
        EXPECT_EQ(editor->property("text").toString(), value);
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_TRUE(processEventsUntil([&] { return g->item(3, 1) && g->item(3, 1)->text() == QStringLiteral("Автор %1").arg(n); },
                                       30000));
        EXPECT_EQ(g->item(2, 1)->text(), value);
        EXPECT_TRUE(outer().contains(QStringLiteral("content=\"") + value + u'"'));
    }
}

// Rows listed from a page that an open is replacing name that page's
// elements: an edit made in them before the new page's lists have come is
// refused with the message, not written into whichever element of the new
// page has the same number (a page opened with another base address or
// rendering mode numbers its elements from 1 again).
TEST_F(Editor, RowsOfAReplacedPageAreNotWrittenIntoTheNewOne)
{
    QDir(dir.path()).mkpath(QStringLiteral("a"));
    QDir(dir.path()).mkpath(QStringLiteral("b"));
    const QString first = dir.filePath(QStringLiteral("a/page.htm")), second = dir.filePath(QStringLiteral("b/page.htm"));
    ASSERT_TRUE(QFile::copy(fixture("page-1251.htm"), first));
    ASSERT_TRUE(QFile::copy(fixture("page-utf8.htm"), second));
    ASSERT_TRUE(open(first));
    auto *bridge = form->Editor()->findChild<TPageBridge *>();
    ASSERT_NE(bridge, nullptr);
    Boxes boxes;
    bool edited = false;
    // Right behind the new page's load, before its lists have come: the
    // description row still names the first page's element.
    const auto hook = QObject::connect(bridge, &TPageBridge::Command, form, [&](int, const QString &Name, const QVariantList &) {
        if (Name != u"load" || edited)
            return;
        edited = true;
        QMetaObject::invokeMethod(form, [&] { setCell(TGridKind::Meta, 2, 1, QStringLiteral("Falsch")); }, Qt::QueuedConnection);
    });
    ASSERT_TRUE(form->LoadFromFile(second));
    ASSERT_TRUE(processEventsUntil([&] { return edited && form->Ready(); }, 60000));
    QObject::disconnect(hook);
    EXPECT_EQ(boxes.shown, QStringList(QStringLiteral("The page changed after the lists were filled; the lists are filled again.")));
    EXPECT_FALSE(outer().contains(QStringLiteral("Falsch"))) << outer().toStdString();
    EXPECT_TRUE(outer().contains(QStringLiteral("content=\"Zoë\"")));
    // The lists are the new page's.
    EXPECT_TRUE(processEventsUntil([&] { return grid(TGridKind::Meta)->item(3, 1)->text() == QStringLiteral("Zoë"); }, 30000));
}

// A robots value of the page that is none of the list's choices is offered
// in the list as it is: opening the list and leaving it keeps the page's
// value; a choice from the list is written.
TEST_F(Editor, TheRobotsListKeepsTheValueOfThePage)
{
    ASSERT_TRUE(open(writePage("robots.htm", "<html><head><title>t</title><meta name=\"robots\" content=\"index, follow\"></head>"
                                              "<body><p>x</p></body></html>")));
    QApplication::setActiveWindow(form);
    QTableWidget *g = grid(TGridKind::Meta);
    const int robots = rowOf(TGridKind::Meta, 0, QStringLiteral("Robots"));
    ASSERT_GE(robots, 0);
    ASSERT_EQ(g->item(robots, 1)->text(), QStringLiteral("index, follow"));
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cellPoint(g, robots));
    auto *box = qobject_cast<QComboBox *>(QApplication::focusWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->objectName(), QStringLiteral("ComboCellEditor1"));
    EXPECT_EQ(box->currentText(), QStringLiteral("index, follow"));
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cellPoint(g, 0)); // left again
    EXPECT_TRUE(outer().contains(QStringLiteral("content=\"index, follow\""))) << outer().toStdString();
    EXPECT_EQ(form->DocumentChecksum(), form->SavedChecksum());
    // A choice of the list.
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cellPoint(g, robots));
    box = qobject_cast<QComboBox *>(QApplication::focusWidget());
    ASSERT_NE(box, nullptr);
    box->setCurrentIndex(box->findText(QStringLiteral("noindex, follow")));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(processEventsUntil([&] { return outer().contains(QStringLiteral("content=\"noindex, follow\"")); }, 30000));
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
    ASSERT_TRUE(open(writePage("fmt.htm", "<html><head><title>f</title></head><body><p align=\"right\"><b>bold words</b></p></body></html>")));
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


// Page heads in each form of charset declaration and each charset, with
// entities and text a Latin-1 reading would garble: open, a new title in the
// grid, save. The grid shows the title as the page means it; the saved bytes
// differ from the page's only inside the title element (characters the
// charset lacks as references), and read back without error in the charset.
TEST_F(Editor, ATitleEditChangesOnlyTheTitleInEveryCharsetForm)
{
    struct Case
    {
        const char *what;
        const char *charset;
        QByteArray bom;
        QString declaration;
        QString title;
    } cases[] = {
        {"HTML5 charset, UTF-8", "utf-8", {}, QStringLiteral("<meta charset=\"utf-8\">"), QStringLiteral("Built-in Functions¶ — «中文»")},
        {"http-equiv, UTF-8", "utf-8", {}, QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />"),
         QStringLiteral("Built-in Functions¶")},
        {"http-equiv, windows-1251", "windows-1251", {},
         QStringLiteral("<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=windows-1251\">"), QStringLiteral("Встроенные функции ¶ ©")},
        {"HTML5 charset, windows-1251", "windows-1251", {}, QStringLiteral("<meta charset=windows-1251>"), QStringLiteral("Функции")},
        {"http-equiv, ISO-8859-1", "iso-8859-1", {},
         QStringLiteral("<meta http-equiv=content-type content='text/html; charset=iso-8859-1'>"), QStringLiteral("Fonctions intégrées ¶ ©")},
        {"BOM, UTF-8", "utf-8", QByteArray("\xEF\xBB\xBF"), QString(), QStringLiteral("Built-in Functions¶ 中文")},
        {"BOM, UTF-16LE", "utf-16le", QByteArray("\xFF\xFE"), QString(), QStringLiteral("Широкая страница ¶")},
        {"BOM, UTF-16BE", "utf-16be", QByteArray("\xFE\xFF"), QString(), QStringLiteral("Wide page ¶")},
        {"none, UTF-8", "utf-8", {}, QString(), QStringLiteral("Built-in Functions¶")},
        {"none, ISO-8859-1", "iso-8859-1", {}, QString(), QStringLiteral("Fonctions intégrées ¶")},
    };
    const QString newTitle = QStringLiteral("Zoë – 中 Ж & <b>");
    const QString newInner = QStringLiteral("Zoë – 中 Ж &amp; &lt;b&gt;");
    for (const Case &c : cases) {
        const QString charset = QLatin1String(c.charset);
        const QString text = QStringLiteral("<!DOCTYPE html>\r\n<html lang=\"en\">\r\n  <head>\r\n    ") + c.declaration
                             + QStringLiteral("\r\n    <title>") + c.title
                             + QStringLiteral("</title>\r\n    <LINK rel=stylesheet href=\"s.css\" type=\"text/css\" />\r\n"
                                              "  </head>\r\n  <body>\r\n    <h1 class=x>")
                             + c.title + QStringLiteral("<a class=headerlink href='#f' title=\"Permalink\">&para;</a></h1>\r\n"
                                                       "    <p>&#187; &copy; &laquo;x&raquo;</p>\r\n  </body>\r\n</html>\r\n");
        const QByteArray bytes = EncodePage(text, charset, c.bom);
        const QString path = dir.filePath(QStringLiteral("head.html"));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        }
        ASSERT_TRUE(open(path)) << c.what;
        saveAs = path;
        EXPECT_EQ(grid(TGridKind::Meta)->item(0, 1)->text(), c.title) << c.what;
        setCell(TGridKind::Meta, 0, 1, newTitle);
        ASSERT_TRUE(form->SaveToFile(path)) << c.what;
        EXPECT_FALSE(form->LastSaveWhole()) << c.what;
        const QByteArray saved = bytesOf(path);
        const QString expected = QString(text).replace(u"<title>" + c.title + u"</title>", u"<title>" + newInner + u"</title>");
        EXPECT_EQ(saved.toHex().toStdString(), EncodePage(expected, charset, c.bom).toHex().toStdString()) << c.what;
        QStringDecoder decoder(c.charset);
        ASSERT_TRUE(decoder.isValid()) << c.what;
        const QString back = decoder.decode(saved.mid(c.bom.size()));
        EXPECT_FALSE(decoder.hasError()) << c.what;
        EXPECT_TRUE(back.contains(QStringLiteral("&#187; &copy;"))) << c.what;
        EXPECT_EQ(form->DocumentChecksum(), form->SavedChecksum()) << c.what;
    }
}

// Pages of the system's own documentation, when they are installed: a new
// title, and every other byte as it was but the generator meta, which
// loading removes.
// A page whose title, description, links and file name hold markup: every
// grid, caption, status panel and tip shows them as the text they are.
TEST_F(Editor, APagesTextHoldingMarkupIsShownAsText)
{
    const QString path = dir.filePath(QStringLiteral("<b>web.html")); // a file name holds no "/"
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<html><head><title>Hosting &amp; &lt;b&gt;web&lt;/b&gt;</title>"
                "<meta name=\"description\" content=\"&lt;b&gt;web&lt;/b&gt;\"></head>"
                "<body><a href=\"x.html\" title=\"&lt;b&gt;web&lt;/b&gt;\">&lt;b&gt;web&lt;/b&gt;</a></body></html>");
    }
    ASSERT_TRUE(open(path));
    EXPECT_EQ(grid(TGridKind::Meta)->item(0, 1)->text(), QStringLiteral("Hosting & <b>web</b>"));
    zb::testing::saveScreenshot(form, QStringLiteral("editor-markup"));
    // the tool bars, the visual view and the grids are parts of the window
    auto *docks = form->findChild<QMainWindow *>(QStringLiteral("Docks"));
    ASSERT_TRUE(docks);
    EXPECT_FALSE(docks->isWindow());
    EXPECT_TRUE(docks->isVisible());
    // the meta grid's row labels show whole
    QTableWidget *meta = grid(TGridKind::Meta);
    for (int r = 0; r < meta->rowCount(); ++r) {
        const QTableWidgetItem *label = meta->item(r, 0);
        if (!label)
            continue;
        const QFontMetrics italic(label->font());
        EXPECT_GE(meta->columnWidth(0), italic.horizontalAdvance(label->text())) << label->text().toStdString();
    }
    const QStringList shown = zb::testing::markupShownAsMarkup(form, QStringLiteral("<b>web</b>"));
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
}

TEST_F(Editor, RealDocumentationPagesKeepTheirBytesOutsideTheTitle)
{
    QStringList pages;
    for (const char *folder : {"/usr/share/doc/python3-aiosmtpd/html", "/usr/share/doc/python3.11/html/library"})
        for (const QString &name : QDir(QLatin1String(folder)).entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name).mid(0, 6))
            pages << QLatin1String(folder) + u'/' + name;
    if (pages.isEmpty())
        GTEST_SKIP() << "no documentation pages installed";
    const QRegularExpression generator(QStringLiteral("<meta name=\"generator\"[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    for (const QString &page : pages) {
        const QString path = dir.filePath(QStringLiteral("real.html"));
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(page, path));
        QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QByteArray before = bytesOf(path);
        if (!before.contains("<title>"))
            continue;
        ASSERT_TRUE(open(path)) << page.toStdString();
        saveAs = path;
        const QString oldTitle = grid(TGridKind::Meta)->item(0, 1)->text();
        EXPECT_FALSE(oldTitle.contains(QStringLiteral("Â"))) << oldTitle.toStdString();
        setCell(TGridKind::Meta, 0, 1, QStringLiteral("Neuer Titel ¶"));
        Boxes boxes;
        ASSERT_TRUE(form->SaveToFile(path)) << page.toStdString() << boxes.shown.join(u'|').toStdString();
        EXPECT_FALSE(form->LastSaveWhole()) << page.toStdString() << ": " << form->LastPatchFailure().toStdString();
        QByteArray expected = before;
        const auto m = generator.match(QString::fromLatin1(expected));
        if (m.hasMatch())
            expected.remove(m.capturedStart(), m.capturedLength());
        const qsizetype start = expected.indexOf("<title>") + 7;
        const qsizetype end = expected.indexOf("</title>");
        ASSERT_GT(end, start) << page.toStdString();
        expected.replace(start, end - start, "Neuer Titel \xC2\xB6");
        EXPECT_EQ(bytesOf(path), expected) << page.toStdString();
    }
}

// Grid edits saved, then a Replace in the source (here in the head, which
// reloads the page from the source text): the grid's edits stay, in the
// page and in the next save. The replace tells how many it changed.
TEST_F(Editor, GridEditsSurviveAReplaceInTheSource)
{
    const QString path = copyOf("page-utf8.htm");
    ASSERT_TRUE(open(path));
    saveAs = path;
    QApplication::setActiveWindow(form);
    // The source view was looked at before, and had the focus.
    showSource();
    form->Source()->setFocus();
    form->Tabs()->setCurrentIndex(0);
    grid(TGridKind::Meta)->setFocus();
    setCell(TGridKind::Meta, 0, 1, QStringLiteral("Neuer Titel"));
    setCell(TGridKind::Meta, 2, 1, QStringLiteral("Neue Beschreibung"));
    ASSERT_TRUE(form->SaveToFile(path));
    showSource();
    form->Source()->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(form->Source()->text().contains(QStringLiteral("Neuer Titel"))) << form->Source()->text().toStdString();

    SearchState() = TSearchState();
    form->RunSearchDialog = [](TTextSearchDialog *d) {
        auto *r = static_cast<TTextReplaceDialog *>(d);
        r->SetPattern(QStringLiteral("Zoë"));
        r->SetReplacement(QStringLiteral("Zoe"));
        return true;
    };
    form->ShowSearchDialog(true);
    EXPECT_EQ(form->findChild<QLabel *>(QStringLiteral("StatusPanel0"))->text(), QStringLiteral("1 occurrence replaced"));
    ASSERT_TRUE(processEventsUntil([&] { return form->Ready() && outer().contains(QStringLiteral("Zoe")); }, 60000));
    EXPECT_TRUE(outer().contains(QStringLiteral("Neuer Titel")));
    EXPECT_TRUE(outer().contains(QStringLiteral("Neue Beschreibung")));
    ASSERT_TRUE(form->SaveToFile(path));
    const QString saved = QString::fromUtf8(bytesOf(path));
    EXPECT_TRUE(saved.contains(QStringLiteral("<title>Neuer Titel</title>"))) << saved.toStdString();
    EXPECT_TRUE(saved.contains(QStringLiteral("Neue Beschreibung")));
    EXPECT_TRUE(saved.contains(QStringLiteral("Zoe")));
}

// Typed in the source and left before the pause ends: the typing reaches the
// page at once, so that a grid edit made next is not undone by the reload.
TEST_F(Editor, SourceTypingGoesInBeforeAGridEdit)
{
    ASSERT_TRUE(open(copyOf("page-utf8.htm")));
    QApplication::setActiveWindow(form);
    showSource();
    form->Source()->setFocus();
    QApplication::processEvents();
    typeOver(QStringLiteral("Alte Beschreibung"), QStringLiteral("Getippt"));
    form->Tabs()->setCurrentIndex(0);
    grid(TGridKind::Meta)->setFocus();
    ASSERT_TRUE(waitReady());
    ASSERT_TRUE(processEventsUntil([&] { return grid(TGridKind::Meta)->item(2, 1)->text() == u"Getippt"; }, 30000));
    setCell(TGridKind::Meta, 0, 1, QStringLiteral("Titel aus dem Raster"));
    QTest::qWait(1500);
    EXPECT_TRUE(outer().contains(QStringLiteral("Titel aus dem Raster")));
    EXPECT_TRUE(outer().contains(QStringLiteral("Getippt")));
}

// An edit made while its document is still on its way to the view (the
// source view's reload waiting for its pause, an open not yet answered) is
// part of the document that the save question looks at: the question is
// asked, not skipped.
TEST_F(Editor, TheSaveQuestionWaitsForADocumentUnderWay)
{
    const QString path = copyOf("page-utf8.htm");
    ASSERT_TRUE(open(path));
    Boxes boxes;
    boxes.answer = zb::platform::mrCancel;
    const QString question = QStringLiteral("Save changes to ") + form->FileName() + QStringLiteral("?");

    // typed into the head: the reload is still a second away
    showSource();
    typeOver(QStringLiteral("Alte Beschreibung"), QStringLiteral("Getippt"));
    EXPECT_FALSE(form->QuerySave());
    EXPECT_EQ(boxes.shown, QStringList(question));
    EXPECT_TRUE(outer().contains(QStringLiteral("Getippt")));

    // an edit sent to the page right behind an open, asked about before
    // the open has answered
    boxes.shown.clear();
    ASSERT_TRUE(form->LoadFromFile(path));
    EXPECT_FALSE(form->Ready());
    form->Editor()->CallAsync(QStringLiteral("setBody"), {QStringLiteral("<p>Neu</p>")}, nullptr);
    EXPECT_FALSE(form->QuerySave());
    EXPECT_EQ(boxes.shown, QStringList(question));
    EXPECT_TRUE(outer().contains(QStringLiteral("<p>Neu</p>")));
    // and a save made then writes it
    saveAs = path;
    ASSERT_TRUE(form->LoadFromFile(path));
    form->Editor()->CallAsync(QStringLiteral("setBody"), {QStringLiteral("<p>Gespeichert</p>")}, nullptr);
    ASSERT_TRUE(form->SaveToFile(path));
    EXPECT_TRUE(bytesOf(path).contains("<p>Gespeichert</p>"));
}

// The grids are filled while the page is still serialised for the source
// view: an edit made in them at once goes into the page after the open's
// serialisation, so it counts as a change (the save question) and is saved,
// the rest of the page's bytes kept.
TEST_F(Editor, AGridEditMadeBeforeTheOpenHasAnsweredIsKept)
{
    const QString path = copyOf("page-1251.htm");
    bool beforeReady = false;
    const auto edit = QObject::connect(form->Editor(), &TVisualEditor::DocumentListed, form, [&] {
        beforeReady = !form->Ready();
        setCell(TGridKind::Meta, 2, 1, QStringLiteral("Сразу"));
    });
    ASSERT_TRUE(open(path));
    QObject::disconnect(edit);
    EXPECT_TRUE(beforeReady);
    EXPECT_TRUE(outer().contains(QStringLiteral("content=\"Сразу\"")));
    EXPECT_NE(form->DocumentChecksum(), form->SavedChecksum());
    {
        Boxes boxes;
        boxes.answer = zb::platform::mrCancel;
        EXPECT_FALSE(form->QuerySave());
        EXPECT_EQ(boxes.shown.size(), 1);
    }
    saveAs = path;
    ASSERT_TRUE(form->SaveToFile(path));
    EXPECT_FALSE(form->LastSaveWhole());
    const QByteArray expected = bytesOf(fixture("page-1251.noedit.htm"))
                                    .replace(zb::metaeditor::Encode(QStringLiteral("Старое описание"), QStringLiteral("windows-1251")),
                                             zb::metaeditor::Encode(QStringLiteral("Сразу"), QStringLiteral("windows-1251")));
    EXPECT_EQ(bytesOf(path).toStdString(), expected.toStdString());
}

// A wait for the page that starts inside the handler of a queued event,
// with the page's answer already queued behind that handler (the page's
// events and its answers arrive in batches: when the host closed the window,
// the page's focus events came with its answer to the save question's
// checksum, and each focus event's refresh waited for the page). The wait
// ends with the answer, not at its time-out (20 s a wait; a close took 80 s
// and more).
// The page's side is played here, the window hidden: the commands no longer
// reach the page, and each is answered as the page would, after it was sent,
// except the one answered ahead.
// The page's side played by a test: the window's commands no longer reach
// the page; each is answered as the page would, after it was sent (queued),
// except the one answered ahead by the test. Crc 1234, no elements, bold on.
class PlayedPage
{
public:
    explicit PlayedPage(TVisualEditor *Editor)
    {
        bridge = Editor->findChild<TPageBridge *>();
        auto *channel = Editor->findChild<QWebChannel *>();
        if (!bridge || !channel)
            return;
        channel->deregisterObject(bridge);
        QObject::connect(bridge, &TPageBridge::Command, Editor, [this](int Id, const QString &Name, const QVariantList &) {
            lastId = Id;
            sent << Name;
            if (Id != answeredAhead)
                QMetaObject::invokeMethod(bridge, [b = bridge, Id, Name] { b->Reply(Id, answerTo(Name)); }, Qt::QueuedConnection);
        });
        // The id in use.
        Editor->CallAsync(QStringLiteral("view"), {false, false}, nullptr);
        QCoreApplication::processEvents();
    }
    bool Playing() const { return bridge && lastId > 0; }
    static QVariant answerTo(const QString &Name)
    {
        if (Name == u"crc")
            return 1234u;
        if (Name == u"elements")
            return QStringLiteral("[]"); // every grid emptied
        if (Name == u"state")
            return QVariantMap{{QStringLiteral("bold"), QStringLiteral("true")}};
        return true;
    }
    // Answers the next command now, ahead of it.
    void AnswerNextAhead(const QVariant &Answer)
    {
        answeredAhead = lastId + 1;
        bridge->Reply(answeredAhead, Answer);
    }

    TPageBridge *bridge = nullptr;
    int lastId = 0;
    int answeredAhead = 0;
    QStringList sent;
};

TEST_F(Editor, AWaitStartedFromAQueuedEventTakesTheAnswerQueuedBehindIt)
{
    ASSERT_TRUE(open(copyOf("page-utf8.htm")));
    TVisualEditor *ed = form->Editor();
    PlayedPage page(ed);
    ASSERT_TRUE(page.Playing());
    TPageBridge *bridge = page.bridge;
    // The window hidden, as behind the host's other windows: nothing of the
    // page's drawing wakes the event loop meanwhile.
    form->hide();
    processEventsUntil([] { return false; }, 500);

    // A call made by a queued handler.
    {
        QObject context;
        QVariant answer;
        qint64 waitedMs = -1;
        QMetaObject::invokeMethod(
            &context,
            [&] {
                QElapsedTimer clock;
                clock.start();
                answer = ed->Call(QStringLiteral("crc"));
                waitedMs = clock.elapsed();
            },
            Qt::QueuedConnection);
        page.AnswerNextAhead(1234u);
        ASSERT_TRUE(processEventsUntil([&] { return waitedMs >= 0; }, 60000));
        EXPECT_EQ(answer.toUInt(), 1234u);
        EXPECT_LT(waitedMs, 5000) << "the call waited for its time-out";
    }
    // A click in the page: the tool bar and the grids follow the page's
    // answers (bold on, no headings).
    QTableWidget *headings = form->Grid(TGridKind::Headings);
    ASSERT_TRUE(headings->item(0, 0));
    QAction *bold = form->Action(QStringLiteral("btnBold"));
    ASSERT_TRUE(bold);
    ASSERT_FALSE(bold->isChecked());
    QElapsedTimer clock;
    clock.start();
    bridge->Event(QStringLiteral("click"));
    page.AnswerNextAhead(PlayedPage::answerTo(QStringLiteral("state")));
    EXPECT_TRUE(processEventsUntil([&] { return bold->isChecked() && !headings->item(0, 0); }, 60000));
    EXPECT_LT(clock.elapsed(), 5000) << "the tool bar's refresh waited for its time-out";
}

// The page reports its focus several times over whenever the window gives
// it the focus (the save question, a save): the tool bar and the grids
// follow with one refresh, asked for without waiting, so the step that gave
// the focus goes on at once (the page's elements of a large page take long
// to list).
TEST_F(Editor, ABurstOfFocusEventsRefreshesOnceWithoutWaiting)
{
    ASSERT_TRUE(open(copyOf("page-utf8.htm")));
    PlayedPage page(form->Editor());
    ASSERT_TRUE(page.Playing());
    QAction *bold = form->Action(QStringLiteral("btnBold"));
    ASSERT_FALSE(bold->isChecked());
    page.sent.clear();
    for (int i = 0; i < 4; ++i)
        page.bridge->Event(QStringLiteral("focus"));
    // the handlers ran, nothing answered yet
    QCoreApplication::sendPostedEvents(form->Editor());
    EXPECT_EQ(page.sent.join(u' ').toStdString(), "state elements");
    EXPECT_TRUE(processEventsUntil([&] { return bold->isChecked() && !form->Grid(TGridKind::Headings)->item(0, 0); }, 10000));
    // a later focus refreshes again
    page.sent.clear();
    page.bridge->Event(QStringLiteral("focus"));
    QCoreApplication::sendPostedEvents(form->Editor());
    EXPECT_EQ(page.sent.join(u' ').toStdString(), "state elements");
}

// The text in the page's find: true when found, false when not (or when
// the page did not answer).
bool foundInPage(TDorielForm *Form, const QString &Text)
{
    int matches = -1;
    Form->Editor()->Page()->findText(Text, {}, [&](const QWebEngineFindTextResult &R) { matches = R.numberOfMatches(); });
    processEventsUntil([&] { return matches >= 0; }, 10000);
    Form->Editor()->Page()->findText(QString());
    return matches > 0;
}

// A page of thousands of blocks shows its first blocks at once and the rest
// a slice per frame, in the body or in the wrappers a page puts its content
// in: in the end every block shows, the page's text never holds the rules
// that held them back, and an edit made at once is saved.
TEST_F(Editor, PagesOfThousandsOfBlocksShowEveryBlockInTheEnd)
{
    const struct
    {
        const char *name, *open, *close;
    } cases[] = {
        {"body", "", ""},
        {"wrapper", "<div id=\"page\"><div class=\"top\">Top</div><div class=\"content\">\n", "</div></div>\n"},
        {"table", "<table>\n", "</table>\n"},
    };
    for (const auto &c : cases) {
        QByteArray page = "<html><head><title>Blocks</title></head><body>\n";
        page += c.open;
        const bool table = QByteArray(c.name) == "table";
        for (int i = 0; i < 5000; ++i)
            page += (table ? "<tr><td>Row " : "<p>Block ") + QByteArray::number(i) + (table ? "</td></tr>\n" : "</p>\n");
        page += table ? "<tr><td>Zuletzt</td></tr>\n" : "<p>Zuletzt</p>\n";
        page += c.close;
        page += "</body></html>\n";
        const QString path = dir.filePath(QStringLiteral("blocks.htm"));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(page);
        }
        ASSERT_TRUE(open(path)) << c.name;
        setCell(TGridKind::Meta, 0, 1, QStringLiteral("Viele Bloecke"));
        EXPECT_TRUE(processEventsUntil([&] { return foundInPage(form, QStringLiteral("Zuletzt")); }, 60000)) << c.name;
        const QString text = outer();
        EXPECT_FALSE(text.contains(QStringLiteral("display")) || text.contains(QStringLiteral("visibility"))) << c.name;
        saveAs = path;
        ASSERT_TRUE(form->SaveToFile(path)) << c.name;
        EXPECT_FALSE(form->LastSaveWhole()) << c.name;
        EXPECT_EQ(bytesOf(path), QByteArray(page).replace("<title>Blocks</title>", "<title>Viele Bloecke</title>")) << c.name;
    }
}

// The source view's lines are as high as its font at least, and Ctrl++,
// Ctrl+- and Ctrl+0 zoom it without typing into the page.
TEST_F(Editor, TheSourceViewIsLegibleAndZooms)
{
    ASSERT_TRUE(open(copyOf("page-utf8.htm")));
    showSource();
    QsciScintilla *src = form->Source();
    QFont font(QStringLiteral("Courier New"));
    font.setPixelSize(13);
    const int line = int(src->SendScintilla(QsciScintilla::SCI_TEXTHEIGHT, 0));
    EXPECT_GE(line, QFontMetrics(font).height());
    EXPECT_GE(line, 13);
    const QString text = src->text();
    src->setFocus();
    QTest::keyClick(src, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_EQ(src->SendScintilla(QsciScintilla::SCI_GETZOOM), 1);
    EXPECT_GT(int(src->SendScintilla(QsciScintilla::SCI_TEXTHEIGHT, 0)), line);
    QTest::keyClick(src, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(src->SendScintilla(QsciScintilla::SCI_GETZOOM), 2);
    QTest::keyClick(src, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(src->SendScintilla(QsciScintilla::SCI_GETZOOM), 1);
    QTest::keyClick(src, Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(src->SendScintilla(QsciScintilla::SCI_GETZOOM), 0);
    EXPECT_EQ(src->text(), text);
}

// What the editor cannot keep is refused with the reason, and the page that
// was open stays.
TEST_F(Editor, PagesThatCannotBeKeptAreRefusedWithAMessage)
{
    const QString path = copyOf("page-utf8.htm");
    ASSERT_TRUE(open(path));
    struct Case
    {
        const char *what;
        QByteArray bytes;
        const char *reason;
    } cases[] = {
        {"a picture", QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x10", 20), "NUL"},
        {"NUL in a page", QByteArray("<html><body>a\0b</body></html>", 30), "NUL"},
        {"not UTF-8", QByteArray("<meta charset=utf-8><title>\xE9t\xE9</title>"), "not utf-8 text"},
    };
    for (const Case &c : cases) {
        const QString bad = dir.filePath(QStringLiteral("bad.htm"));
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        f.close();
        Boxes boxes;
        EXPECT_FALSE(form->LoadFromFile(bad)) << c.what;
        ASSERT_EQ(boxes.shown.size(), 1) << c.what;
        EXPECT_TRUE(boxes.shown[0].startsWith(QStringLiteral("can't open file ") + bad)) << boxes.shown[0].toStdString();
        EXPECT_TRUE(boxes.shown[0].contains(QLatin1String(c.reason))) << boxes.shown[0].toStdString();
        EXPECT_EQ(bytesOf(bad), c.bytes);
        EXPECT_TRUE(form->Ready());
        EXPECT_TRUE(form->windowTitle().endsWith(path));
    }
    // Larger than the editor opens.
    const QString huge = dir.filePath(QStringLiteral("huge.htm"));
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(kMaxPageBytes + 1));
    }
    Boxes boxes;
    EXPECT_FALSE(form->LoadFromFile(huge));
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(boxes.shown[0].contains(QStringLiteral("MB"))) << boxes.shown[0].toStdString();
}

// Line breaks of several kinds: a grid edit keeps every one; an edit in the
// source would write them all alike, so the save asks first.
TEST_F(Editor, MixedLineBreaksAreKeptOrTheSaveAsks)
{
    const QByteArray page("<html>\r\n<head><title>T</title></head>\n<body>\r<p>one\r\ntwo</p>\n</body>\r\n</html>\r\n");
    const QString path = dir.filePath(QStringLiteral("mixed.htm"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(page);
    }
    ASSERT_TRUE(open(path));
    saveAs = path;
    setCell(TGridKind::Meta, 0, 1, QStringLiteral("U"));
    ASSERT_TRUE(form->SaveToFile(path));
    EXPECT_EQ(bytesOf(path), QByteArray(page).replace("<title>T</title>", "<title>U</title>"));

    form->Editor()->Call(QStringLiteral("setBody"), {QStringLiteral("<p>three</p>")});
    Boxes boxes;
    boxes.answer = zb::platform::mrNo;
    EXPECT_FALSE(form->SaveToFile(path));
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(boxes.shown[0].contains(QStringLiteral("line breaks")));
    EXPECT_EQ(bytesOf(path), QByteArray(page).replace("<title>T</title>", "<title>U</title>"));
    boxes.answer = zb::platform::mrYes;
    ASSERT_TRUE(form->SaveToFile(path));
    EXPECT_TRUE(form->LastSaveWhole());
    EXPECT_TRUE(bytesOf(path).contains("<p>three</p>"));
}

// The address box: "http://" for an address without protocol that names no
// file, file-system completion while the text is a path; the tool bars in
// their docks (only the view bar moves and floats; the side docks are there
// for it); the status bar's three panels.
TEST_F(Editor, AddressBoxDocksAndStatusBar)
{
    struct Case
    {
        QString typed, address;
    } cases[] = {
        {QStringLiteral("localhost:8080/a.htm"), QStringLiteral("http://localhost:8080/a.htm")},
        {QStringLiteral("www.example.org"), QStringLiteral("http://www.example.org")},
        {QStringLiteral("https://x.org/"), QStringLiteral("https://x.org/")},
        {QStringLiteral("/no/such/file.htm"), QStringLiteral("/no/such/file.htm")},
        {QStringLiteral("  "), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TDorielForm::AddressWithProtocol(c.typed), c.address) << c.typed.toStdString();
    const QString page = copyOf("page-utf8.htm");
    EXPECT_EQ(TDorielForm::AddressWithProtocol(page), page);

    QLineEdit *edit = form->AddressBox()->lineEdit();
    QTest::keyClicks(edit, dir.path() + QStringLiteral("/page-u"));
    QCompleter *completer = form->AddressBox()->completer();
    ASSERT_NE(completer, nullptr);
    EXPECT_EQ(completer->objectName(), QStringLiteral("FileCompleter"));
    ASSERT_TRUE(processEventsUntil([&] { return completer->completionCount() > 0; }, 30000));
    EXPECT_EQ(completer->currentCompletion(), page);
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("www"));
    ASSERT_NE(form->AddressBox()->completer(), nullptr);
    EXPECT_EQ(form->AddressBox()->completer()->objectName(), QStringLiteral("HistoryCompleter"));

    // Every tool bar button is 25 x 25 pixels, with its glyph and its hint.
    for (QToolBar *bar : form->findChildren<QToolBar *>()) {
        for (QAction *a : bar->actions()) {
            auto *b = qobject_cast<QToolButton *>(bar->widgetForAction(a));
            if (!b || bar->objectName() == u"tbbSearch")
                continue;
            EXPECT_EQ(b->size(), QSize(25, 25)) << b->objectName().toStdString();
            EXPECT_FALSE(a->icon().isNull()) << b->objectName().toStdString();
            EXPECT_FALSE(a->toolTip().isEmpty()) << b->objectName().toStdString();
        }
    }
    // the suite's own splitter between the page and the tab set
    EXPECT_NE(qobject_cast<zb::controls::TSanSplitter *>(form->findChild<QSplitter *>(QStringLiteral("SanSplitter1"))), nullptr);

    auto *view = form->findChild<QToolBar *>(QStringLiteral("tbView"));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isFloatable());
    EXPECT_TRUE(view->isMovable());
    for (const char *fixed : {"tbFile", "tbAddress", "tbEdit", "tbCharacter", "tbFont", "tbInsert"})
        EXPECT_FALSE(form->findChild<QToolBar *>(QLatin1String(fixed))->isMovable()) << fixed;
    auto *docks = form->findChild<QMainWindow *>(QStringLiteral("Docks"));
    ASSERT_NE(docks, nullptr);
    for (const auto &[name, area] : {std::pair{"Dock972", Qt::LeftToolBarArea}, std::pair{"Dock973", Qt::RightToolBarArea}}) {
        auto *dock = form->findChild<QToolBar *>(QLatin1String(name));
        ASSERT_NE(dock, nullptr) << name;
        EXPECT_EQ(docks->toolBarArea(dock), area) << name;
        EXPECT_GE(dock->width(), 9) << name;
    }
    docks->addToolBar(Qt::LeftToolBarArea, view);
    EXPECT_EQ(docks->toolBarArea(view), Qt::LeftToolBarArea);

    auto *status = form->findChild<QStatusBar *>(QStringLiteral("dfsStatusBar1"));
    ASSERT_NE(status, nullptr);
    QWidget *panels[] = {form->findChild<QLabel *>(QStringLiteral("StatusPanel0")), form->findChild<QProgressBar *>(QStringLiteral("gauge")),
                         form->findChild<QLabel *>(QStringLiteral("StatusPanel2"))};
    const int widths[] = {200, 200, 50};
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(panels[i], nullptr) << i;
        EXPECT_TRUE(panels[i]->isVisible()) << i;
        EXPECT_EQ(panels[i]->width(), widths[i]) << i;
    }
    EXPECT_FALSE(panels[1]->isEnabled()); // the gauge, once the grids are filled
}

// At the window's own first size the paragraph, insert and view bars take a
// row of their own rather than hiding behind the extension button; where
// there is room they stay on the font bar's row. The tab set below the page
// keeps its height as the window changes size.
TEST_F(Editor, TheSecondToolBarRowWrapsOnlyWhereItHasNoRoom)
{
    ASSERT_TRUE(open(copyOf("page-1251.htm")));
    struct Case
    {
        QSize size;
        bool oneRow;
    } cases[] = {{QSize(717, 558), false}, {QSize(1900, 768), true}, {QSize(717, 480), false}, {QSize(717, 558), false}};
    // The source view shows with its search bar, whose buttons must all show
    // too; the tab set keeps its height whatever the window's, the page takes
    // the rest.
    form->Tabs()->setCurrentWidget(form->findChild<QWidget *>(QStringLiteral("HTML")));
    int tabsHeight = -1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size.width());
        SCOPED_TRACE(c.size.height());
        form->resize(c.size);
        QApplication::processEvents();
        const QStringList hidden = zb::testing::controlsBehindExtension(form);
        EXPECT_TRUE(hidden.isEmpty()) << hidden.join(QLatin1Char('\n')).toStdString();
        if (tabsHeight < 0)
            tabsHeight = form->Tabs()->height();
        EXPECT_EQ(form->Tabs()->height(), tabsHeight);
        auto *font = form->findChild<QToolBar *>(QStringLiteral("tbFont"));
        auto *para = form->findChild<QToolBar *>(QStringLiteral("tbParagraph"));
        ASSERT_TRUE(font && para);
        EXPECT_EQ(para->y() == font->y(), c.oneRow);
    }
}

// At the first size of 960 x 768 nothing of the window is cut short: every
// tool bar's control shows (none behind the bar's extension button), the
// fixed-list drop-downs show their longest entries whole in the box and in
// the list (the font box with its longest font name), and every text (the
// tabs' and the grids' headers' too) shows whole.
TEST_F(Editor, NothingIsCutShortAtTheFirstSize)
{
    ASSERT_TRUE(open(copyOf("page-1251.htm")));
    form->resize(960, 768);
    QApplication::processEvents();
    const QStringList hidden = zb::testing::controlsBehindExtension(form);
    EXPECT_TRUE(hidden.isEmpty()) << hidden.join(QLatin1Char('\n')).toStdString();
    for (QComboBox *box : form->findChildren<QComboBox *>()) {
        if (!box->isVisible() || box->isEditable() || box->count() == 0)
            continue;
        const QString name = box->objectName();
        int longest = 0;
        for (int i = 0; i < box->count(); ++i)
            if (box->fontMetrics().horizontalAdvance(box->itemText(i)) > box->fontMetrics().horizontalAdvance(box->itemText(longest)))
                longest = i;
        const QString text = box->itemText(longest);
        box->setCurrentIndex(longest);
        QStyleOptionComboBox opt;
        opt.initFrom(box);
        opt.currentText = text;
        const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, box);
        EXPECT_GE(field.width(), box->fontMetrics().horizontalAdvance(text)) << name.toStdString() << " \"" << text.toStdString() << "\"";
        box->showPopup();
        QApplication::processEvents();
        QAbstractItemView *list = box->view();
        EXPECT_GE(list->viewport()->width(), list->fontMetrics().horizontalAdvance(text))
            << name.toStdString() << " list \"" << text.toStdString() << "\"";
        box->hidePopup();
    }
    zb::testing::saveScreenshot(form, QStringLiteral("editor-960x768"));
    // Every label, button, tab and grid header shows its text whole.
    const QStringList cut = zb::testing::textsCutShort(form);
    EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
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
    // Nothing stored: alone in the host, the window opens maximized.
    TDorielForm *f = launch();
    EXPECT_FALSE(key().isValid());
    ASSERT_TRUE(processEventsUntil([&] { return subOf(f)->isMaximized(); }, 30000));
    subOf(f)->showNormal();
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
    if (focused) {
        EXPECT_EQ(key(QStringLiteral("\\TDorielForm")).readString(QStringLiteral("ActiveControl")), QStringLiteral("SynEdit1"));
    }
    EXPECT_EQ(key().readString(QStringLiteral("PageControl1.ActivePage")), QStringLiteral("HTML"));
    EXPECT_EQ(key().readDword(QStringLiteral("PageControl1.Height")), quint32(tabsHeight));

    f = launch();
    ASSERT_TRUE(processEventsUntil([&] { return subOf(f)->geometry() == normal; }, 30000)) << subOf(f)->geometry().x();
    EXPECT_FALSE(subOf(f)->isMaximized());
    EXPECT_EQ(f->Tabs()->currentWidget()->objectName(), QStringLiteral("HTML"));
    EXPECT_EQ(f->Tabs()->height(), tabsHeight);
    if (focused) {
        EXPECT_TRUE(f->Source()->hasFocus());
    }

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
    TDorielForm *reference = launch(); // nothing stored: maximized
    ASSERT_TRUE(processEventsUntil([&] { return subOf(reference)->isMaximized(); }, 30000));
    subOf(reference)->showNormal();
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

// Closed as the user closes it (its sub-window's close), the window keeps
// its tool-bar layout with its placement: where the view bar stands (in a
// side dock, floating) and the grids' column widths come back at the next
// launch; the other tool bars stay fixed in their rows.
TEST_F(Placement, TheToolBarLayoutAndColumnWidthsComeBack)
{
    const struct
    {
        const char *name;
        Qt::ToolBarArea area; // NoToolBarArea: floating
    } rows[] = {{"docked left", Qt::LeftToolBarArea}, {"docked right", Qt::RightToolBarArea}, {"floating", Qt::NoToolBarArea}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        clear();
        TDorielForm *f = launch();
        auto *docks = f->findChild<QMainWindow *>(QStringLiteral("Docks"));
        auto *view = f->findChild<QToolBar *>(QStringLiteral("tbView"));
        auto *file = f->findChild<QToolBar *>(QStringLiteral("tbFile"));
        ASSERT_TRUE(docks && view && file);
        EXPECT_FALSE(file->isMovable());
        EXPECT_TRUE(view->isMovable());
        EXPECT_TRUE(view->isFloatable());
        if (row.area == Qt::NoToolBarArea) {
            // floated, as a drag out of its row floats it
            view->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
            view->move(50, 60);
            view->show();
        } else {
            docks->addToolBar(row.area, view);
        }
        QTableWidget *links = f->Grid(TGridKind::Links);
        links->setColumnWidth(1, 321);
        subOf(f)->close(); // asks, then keeps what the window holds
        ASSERT_TRUE(processEventsUntil([&] { return area.subWindowList().isEmpty(); }, 10000));

        f = launch();
        docks = f->findChild<QMainWindow *>(QStringLiteral("Docks"));
        view = f->findChild<QToolBar *>(QStringLiteral("tbView"));
        ASSERT_TRUE(processEventsUntil([&] { return f->Grid(TGridKind::Links)->columnWidth(1) == 321; }, 10000))
            << f->Grid(TGridKind::Links)->columnWidth(1);
        if (row.area == Qt::NoToolBarArea)
            EXPECT_TRUE(view->isFloating());
        else
            EXPECT_EQ(docks->toolBarArea(view), row.area);
        EXPECT_EQ(docks->toolBarArea(f->findChild<QToolBar *>(QStringLiteral("tbFile"))), Qt::TopToolBarArea);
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

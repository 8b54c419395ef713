// The update service module as the update engine reaches it: registered with
// zbregsvr, its objects created by class identifier.
#include "updater/service/Kalumet_TLB.h"

#include "platform/com/ComObject.h"
#include "platform/com/ComServer.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/ErrorInfo.h"
#include "platform/core/CorePath.h"
#include "platform/registry/Registry.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

using namespace zb::updater::Kalumet_TLB;
using zb::com::ComPtr;

namespace {

class MacroSink final : public zb::com::ComObject<MacroSink, IUMacroEvents>
{
};

class Kalumet : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(zb::testing::builtFile("zbregsvr"), {"-s", zb::testing::builtFile("libKalumet.so")});
        ASSERT_TRUE(p.waitForFinished(30000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAll().constData();
        zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, QStringLiteral("Software\\Zembra\\Core"), true)
            .writeString(QString(), zb::platform::corePath());
    }

    template<typename I>
    static ComPtr<I> create(const QUuid &clsid)
    {
        ComPtr<I> p;
        EXPECT_EQ(zb::com::CoCreateInstance(clsid, p), S_OK);
        return p;
    }
    static QString logText()
    {
        QFile f(zb::platform::corePath() + QStringLiteral("/Updates/Log/update.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

TEST_F(Kalumet, RegistersEveryClassWithItsTypeLibrary)
{
    const QString module = zb::testing::builtFile("libKalumet.so");
    for (const QUuid &c : {CLASS_UDebugLog, CLASS_UDialog, CLASS_UBackup, CLASS_UCanRollback, CLASS_UTransactionLog,
                           CLASS_UHistory, CLASS_UMacro, CLASS_UFile, CLASS_UGarbage, CLASS_UCom, CLASS_URegistry,
                           CLASS_UInno})
        EXPECT_EQ(zb::com::inprocServerPath(c), module) << c.toString().toStdString();
    QUuid clsid;
    EXPECT_EQ(zb::com::CLSIDFromProgID(QStringLiteral("Kalumet.UBackup"), &clsid), S_OK);
    EXPECT_EQ(clsid, CLASS_UBackup);
    const auto classes = zb::platform::Registry::classesRoot();
    EXPECT_EQ(classes.openKey("CLSID\\" + CLASS_UBackup.toString(QUuid::WithBraces).toUpper()).readString(QString()),
              "UBackup Object");
    EXPECT_EQ(classes.openKey("TypeLib\\{A25E72F3-83A7-4492-8081-EAF40B7908AA}\\1.1").readString(QString()),
              "Zembra Update Service Library");
}

TEST_F(Kalumet, OneSinkPerObject)
{
    auto macro = create<IUMacro>(CLASS_UMacro);
    ComPtr<zb::com::IConnectionPoint> point;
    ASSERT_EQ(zb::com::findConnectionPoint(macro.get(), IUMacroEvents::IID, point), S_OK);
    auto first = zb::com::makeObject<MacroSink>();
    auto second = zb::com::makeObject<MacroSink>();
    ULONG cookie = 0, cookie2 = 0;
    EXPECT_EQ(point->Advise(first.get(), &cookie), S_OK);
    EXPECT_EQ(point->Advise(second.get(), &cookie2), CONNECT_E_ADVISELIMIT);
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
    EXPECT_EQ(point->Advise(second.get(), &cookie2), S_OK);
    EXPECT_EQ(point->Unadvise(cookie2), S_OK);
}

TEST_F(Kalumet, RollbackThroughTheBaseReachesTheClassAndTheLogUndoesABackup)
{
    // UCanRollback accepts anything; UBackup's own Rollback fails on a record it does not have.
    auto nothing = create<IUCanRollback>(CLASS_UCanRollback);
    EXPECT_EQ(nothing->Rollback(4, QUuid::createUuid()), S_OK);
    auto backup = create<IUBackup>(CLASS_UBackup);
    ComPtr<IUCanRollback> asUndo;
    ASSERT_EQ(backup->QueryInterface(IUCanRollback::IID, reinterpret_cast<void **>(asUndo.put())), S_OK);
    const HRESULT hr = asUndo->Rollback(4, QUuid::createUuid());
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(quint32(hr) & 0xFFFF0000u, 0x80040000u);
    EXPECT_THROW(zb::com::checkHr(hr), zb::com::ComError);

    // A logged backup of a folder, a change, and the transaction log's rollback.
    QTemporaryDir dir;
    QFile f(dir.path() + "/page.html");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("before");
    f.close();
    QUuid id;
    ASSERT_EQ(backup->BackupFilesLogged(dir.path() + "/*.*", false, false, false, &id), S_OK);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("after, and longer");
    f.close();
    auto log = create<IUTransactionLog>(CLASS_UTransactionLog);
    QUuid cp;
    ASSERT_EQ(log->Rollback(false, &cp), S_OK);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "before");

    // Every step wrote its lines to the shared debug log.
    const QString text = logText();
    EXPECT_TRUE(text.contains(" UBackup Begin BackupFilesLogged ")) << text.left(2000).toStdString();
    EXPECT_TRUE(text.contains(" UTransactionLog Begin Rollback")) << text.left(2000).toStdString();
}

TEST_F(Kalumet, FileAndRegistryChangesRollBackThroughTheirClasses)
{
    QTemporaryDir dir;
    QFile src(dir.path() + "/new.txt");
    ASSERT_TRUE(src.open(QIODevice::WriteOnly));
    src.write("new");
    src.close();
    auto files = create<IUFile>(CLASS_UFile);
    auto registry = create<IURegistry>(CLASS_URegistry);
    auto log = create<IUTransactionLog>(CLASS_UTransactionLog);
    ASSERT_EQ(log->PutCheckPoint(QUuid::createUuid()), S_OK);
    ASSERT_EQ(files->CopyFileLogged(src.fileName(), dir.path() + "/inst/new.txt", 0), S_OK);
    const quint32 value = 42;
    ASSERT_EQ(registry->SetBinaryValueLogged(0x80000001u, "Software\\Zembra\\KalumetTest", "Bin", &value, 4), S_OK);
    EXPECT_TRUE(QFile::exists(dir.path() + "/inst/new.txt"));
    QUuid cp;
    ASSERT_EQ(log->Rollback(true, &cp), S_OK);
    EXPECT_FALSE(QFile::exists(dir.path() + "/inst/new.txt"));
    EXPECT_FALSE(zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, "Software\\Zembra\\KalumetTest")
                     .valueExists("Bin"));
    EXPECT_TRUE(logText().contains(" UFile Begin CopySomeFile "));
}

TEST_F(Kalumet, FailuresComeBackAsTheirHresultAndMessage)
{
    auto backup = create<IUBackup>(CLASS_UBackup);
    QString s;
    const HRESULT hr = backup->RestoreString(QUuid::createUuid(), &s);
    ASSERT_TRUE(FAILED(hr));
    try {
        zb::com::checkHr(hr);
    } catch (const zb::com::ComError &e) {
        EXPECT_EQ(e.code(), hr);
        EXPECT_FALSE(e.description().isEmpty());
        EXPECT_EQ(e.source(), "Kalumet.UBackup");
    }
}

// Presses what press() chooses in the custom box once it is on screen.
void whenBoxShows(const std::function<void(QWidget *)> &press)
{
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, press] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == u"KalumetCustomMsgBox" && w->isVisible()) {
                timer->stop();
                timer->deleteLater();
                press(w);
                return;
            }
    });
    timer->start(20);
}

TEST_F(Kalumet, CustomBoxAnswersThePressedCaption)
{
    auto dialog = create<IUDialog>(CLASS_UDialog);
    QStringList captions;
    whenBoxShows([&](QWidget *box) {
        for (auto *b : box->findChildren<QPushButton *>())
            captions << b->text();
        for (auto *b : box->findChildren<QPushButton *>())
            if (b->text() == u"Not now")
                b->click();
    });
    QString res;
    ASSERT_EQ(dialog->ShowCustomMsgBox("Replace the file?", "Update", 32514, "Yes,No,\"Not now\"", "No", &res), S_OK);
    EXPECT_EQ(res, "Not now");
    EXPECT_EQ(captions, QStringList({"Yes", "No", "Not now"}));

    // A default caption that differs only in case marks no button: Enter closes with no result.
    bool anyDefault = true;
    whenBoxShows([&](QWidget *box) {
        anyDefault = false;
        for (auto *b : box->findChildren<QPushButton *>())
            anyDefault = anyDefault || b->isDefault() || b->hasFocus();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(box, &enter);
    });
    ASSERT_EQ(dialog->ShowCustomMsgBox("Go on?", "Update", 0, "Yes,No", "yes", &res), S_OK);
    EXPECT_FALSE(anyDefault);
    EXPECT_EQ(res, "");
    EXPECT_TRUE(logText().contains(" UDialog End ShowCustomMsgBox Result=Not now"));
}

} // namespace

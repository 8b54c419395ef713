// The update service module as the update engine reaches it: registered with
// zbregsvr, its objects created by class identifier.
#include "updater/service/Kalumet_TLB.h"
#include "platform/com/Dispatch.h"
#include "platform/text/ProfileFile.h"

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

// The base class supplies all that Advise needs here. The test uses two instances only to take up
// and contest the single sink place.
class MacroSink final : public zb::com::ComObject<MacroSink, IUMacroEvents>
{
};

// The registration runs once, before the first test of the fixture, so tests in one process share
// the registry and the log file. Checks on the log therefore look for text somewhere in it, or
// only in the part added after a noted length.
class Kalumet : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        QProcess p;
        // Merged channels let the readAll() in the exit code check show the tool's error output as
        // well as its normal output.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(zb::testing::builtFile("zbregsvr"), {"-s", zb::testing::builtFile("libKalumet.so")});
        // A failed assertion leaves this function, so the core path below is written only after a
        // registration that ended with exit code 0.
        ASSERT_TRUE(p.waitForFinished(30000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAll().constData();
        // The key's unnamed value gets this process's core path, the same folder under which
        // logText() looks for the log.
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
    // Reads the whole log again at each call, so lines written since the last call are seen. A log
    // that cannot be opened gives an empty string: searches in it fail, and a length taken from it
    // is 0.
    static QString logText()
    {
        QFile f(zb::platform::corePath() + QStringLiteral("/Updates/Log/update.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

// Checks what zbregsvr left in the registry: the server path of each listed class, then, for
// UBackup as the sample, the way from the program identifier to the class, and last the names
// stored under the class and type library keys.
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
    // The key name is the class identifier in braces and upper case, so the text is brought to
    // that form before the lookup.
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
    // The first sink still holds its cookie, so a second one is refused. Once Unadvise gives that
    // cookie back, the same second sink is accepted, which shows that the limit counts present
    // sinks and not past calls.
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
    // The same object is now held through the base interface. The failure below shows that a call
    // made this way still runs UBackup's own Rollback, since the plain UCanRollback object
    // answered S_OK to the same kind of call.
    ASSERT_EQ(backup->QueryInterface(IUCanRollback::IID, reinterpret_cast<void **>(asUndo.put())), S_OK);
    const HRESULT hr = asUndo->Rollback(4, QUuid::createUuid());
    EXPECT_TRUE(FAILED(hr));
    // The mask drops the low 16 bits, which hold the error's own number, so only the failure bit
    // and the facility are compared.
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
    // The new text is longer than the old on purpose. Writing the 6 bytes of "before" over these
    // 17 without truncating would leave "before and longer", and the comparison after the rollback
    // would fail.
    f.write("after, and longer");
    f.close();
    auto log = create<IUTransactionLog>(CLASS_UTransactionLog);
    QUuid cp;
    // The log object is created after the backup was made and is never handed the backup object or
    // its id, so the rollback has to find the record through what the module itself keeps.
    ASSERT_EQ(log->Rollback(false, &cp), S_OK);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "before");

    // Every step wrote its lines to the shared debug log.
    const QString text = logText();
    // On failure only the first 2000 characters of the log are printed.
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
    // The check point goes in before the two logged changes, so both lie after it when
    // Rollback(true) runs.
    ASSERT_EQ(log->PutCheckPoint(QUuid::createUuid()), S_OK);
    // The test does not create the folder "inst", so the copy succeeds only if the call makes the
    // missing target folder.
    ASSERT_EQ(files->CopyFileLogged(src.fileName(), dir.path() + "/inst/new.txt", 0), S_OK);
    const quint32 value = 42;
    // The root 0x80000001 is HKEY_CURRENT_USER, which is why the value is looked for under
    // RegRoot::CurrentUser below. The last argument is the size in bytes of the 32-bit value.
    ASSERT_EQ(registry->SetBinaryValueLogged(0x80000001u, "Software\\Zembra\\KalumetTest", "Bin", &value, 4), S_OK);
    // Without this check the test would also pass if the copy had never happened, because the file
    // would be absent after the rollback either way.
    EXPECT_TRUE(QFile::exists(dir.path() + "/inst/new.txt"));
    QUuid cp;
    ASSERT_EQ(log->Rollback(true, &cp), S_OK);
    EXPECT_FALSE(QFile::exists(dir.path() + "/inst/new.txt"));
    EXPECT_FALSE(zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, "Software\\Zembra\\KalumetTest")
                     .valueExists("Bin"));
    // The log names this step CopySomeFile although the member called was CopyFileLogged, so the
    // search follows the logged text.
    EXPECT_TRUE(logText().contains(" UFile Begin CopySomeFile "));
}

TEST_F(Kalumet, FailuresComeBackAsTheirHresultAndMessage)
{
    auto backup = create<IUBackup>(CLASS_UBackup);
    QString s;
    // A newly made identifier matches no stored string, so the call has to fail.
    const HRESULT hr = backup->RestoreString(QUuid::createUuid(), &s);
    // This must stop the test: with a success code checkHr would not throw, and the checks inside
    // the catch block would be passed over silently.
    ASSERT_TRUE(FAILED(hr));
    try {
        // The result code is only a number, so the description and source checked below must reach
        // the exception by another way. No other call on the object comes between the failure and
        // this line.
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
    // The timer is on the heap because this function returns before the box exists. Call it before
    // the call that shows the box: that call blocks, and the timer fires from the event loop that
    // runs meanwhile.
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, press] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == u"KalumetCustomMsgBox" && w->isVisible()) {
                // Stopped before press() runs, so that events handled during the press cannot fire
                // the timer again and press twice. The deletion is deferred because this code is
                // running inside the timer's own signal.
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
    // Capturing locals by reference works because the box call below returns only after the box
    // has closed, while they are still in scope.
    whenBoxShows([&](QWidget *box) {
        for (auto *b : box->findChildren<QPushButton *>())
            captions << b->text();
        // A second loop, so that all captions are collected before a click can close the box.
        for (auto *b : box->findChildren<QPushButton *>())
            if (b->text() == u"Not now")
                b->click();
    });
    QString res;
    // The captions are one comma-separated string in which quotes may enclose a caption: this one
    // gives the three buttons Yes, No and Not now, in that order.
    ASSERT_EQ(dialog->ShowCustomMsgBox("Replace the file?", "Update", 32514, "Yes,No,\"Not now\"", "No", &res), S_OK);
    EXPECT_EQ(res, "Not now");
    EXPECT_EQ(captions, QStringList({"Yes", "No", "Not now"}));

    // A default caption that differs only in case marks no button: Enter closes with no result.
    bool anyDefault = true;
    // The flag starts as true and is cleared only in here, so the check below also fails if the
    // box was never seen.
    whenBoxShows([&](QWidget *box) {
        anyDefault = false;
        // Focus counts as well as the default mark, since either could let Enter press a button.
        for (auto *b : box->findChildren<QPushButton *>())
            anyDefault = anyDefault || b->isDefault() || b->hasFocus();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(box, &enter);
    });
    // "yes" does not match the caption "Yes". The variable res still holds "Not now" from the
    // first box, so the empty result checked below must have been written by this call.
    ASSERT_EQ(dialog->ShowCustomMsgBox("Go on?", "Update", 0, "Yes,No", "yes", &res), S_OK);
    EXPECT_FALSE(anyDefault);
    EXPECT_EQ(res, "");
    EXPECT_TRUE(logText().contains(" UDialog End ShowCustomMsgBox Result=Not now"));
}

} // namespace

namespace {

// Every member of the twelve interfaces with its dispid, as the type library
// numbers them.
const struct
{
    QUuid clsid;
    const char *name;
    // Keep the order as it is, even where the numbers do not rise, as with Reg 6 after
    // UnRegTLBLogged 11 in UCom: the type library test compares the members in sequence, so
    // sorting them would break it.
    std::vector<std::pair<const char *, qint32>> members;
} kDispids[] = {
    {CLASS_UDebugLog, "UDebugLog", {{"Put", 1}}},
    {CLASS_UDialog, "UDialog", {{"ShowMsgBox", 1}, {"ShowCustomMsgBox", 2}}},
    {CLASS_UCanRollback, "UCanRollback", {{"Rollback", 1}}},
    {CLASS_UBackup, "UBackup",
     {{"Rollback", 1}, {"BackupString", 2}, {"RestoreString", 3}, {"BackupRegKeyValue", 4}, {"RestoreRegKeyValue", 5},
      {"BackupRegKey", 6}, {"RestoreRegKey", 7}, {"BackupFiles", 8}, {"RestoreFiles", 9},
      {"BackupRegKeyValueLogged", 10}, {"BackupRegKeyLogged", 11}, {"BackupFilesLogged", 12}, {"BackupData", 13},
      {"RestoreData", 14}}},
    {CLASS_UTransactionLog, "UTransactionLog", {{"Put", 1}, {"PutCheckPoint", 2}, {"Rollback", 5}}},
    {CLASS_UHistory, "UHistory",
     {{"Put", 1}, {"Get", 2}, {"DeleteLastRecord", 3}, {"PutCheckPoint", 4}, {"ClearAll", 5}}},
    {CLASS_UFile, "UFile",
     {{"Rollback", 1}, {"DeleteFiles", 2}, {"CopyFile", 3}, {"DeleteFilesLogged", 4}, {"CopyFileLogged", 5}}},
    {CLASS_UGarbage, "UGarbage",
     {{"PutFile", 1}, {"PutDirectory", 2}, {"PutRegKey", 3}, {"PutRegKeyValue", 4}, {"Garbage", 5}}},
    {CLASS_UCom, "UCom",
     {{"Rollback", 1}, {"RegServer", 2}, {"UnRegServer", 3}, {"RegTLB", 4}, {"UnRegTLB", 5},
      {"RegServerLogged", 8}, {"RegTLBLogged", 9}, {"UnRegServerLogged", 10}, {"UnRegTLBLogged", 11}, {"Reg", 6},
      {"UnReg", 7}, {"RegLogged", 12}, {"UnRegLogged", 13}}},
    {CLASS_URegistry, "URegistry",
     {{"Rollback", 1}, {"DeleteRegKey", 2}, {"DeleteRegKeyValue", 3}, {"SetStringValue", 4}, {"SetDwordValue", 5},
      {"SetBinaryValue", 6}, {"DeleteRegKeyLogged", 7}, {"DeleteRegKeyValueLogged", 8},
      {"SetStringValueLogged", 9}, {"SetDwordValueLogged", 10}, {"SetBinaryValueLogged", 11}}},
    {CLASS_UMacro, "UMacro", {{"GetMacro", 1}, {"SetMacro", 2}, {"DelMacro", 3}, {"MacroExists", 4}}},
    {CLASS_UInno, "UInno", {{"AddFile", 1}, {"AddCOM", 2}, {"GetFileList", 3}, {"GetCOMList", 4}, {"ProcessInno", 5}}},
};

// Asks for IUnknown first and then queries for IDispatch, so the object itself has to answer for
// the interface. The result is null when either step fails, and callers check it before use.
ComPtr<IDispatch> dispatchOf(const QUuid &clsid)
{
    ComPtr<IUnknown> object;
    EXPECT_EQ(zb::com::CoCreateInstance(clsid, object), S_OK);
    ComPtr<IDispatch> d;
    if (object) {
        EXPECT_EQ(object->QueryInterface(IDispatch::IID, reinterpret_cast<void **>(d.put())), S_OK);
    }
    return d;
}

// Calls a member by name: its dispid first, then the call.
HRESULT callByName(IDispatch &d, const char *name, QVariantList args, QVariant *result = nullptr,
                   QVariantList *argsAfter = nullptr)
{
    QList<qint32> ids;
    // An unknown name returns here: nothing is invoked, and result and argsAfter stay as the
    // caller left them.
    const HRESULT h = d.GetIDsOfNames({QString::fromLatin1(name)}, &ids);
    if (FAILED(h))
        return h;
    QVariant ignored;
    // args is this function's own copy, and Invoke may write out arguments into it. The caller
    // sees them only through argsAfter, which is filled even when the call itself failed.
    const HRESULT r = d.Invoke(ids.value(0), args, result ? result : &ignored);
    if (argsAfter)
        *argsAfter = args;
    return r;
}

} // namespace

// Every class answers IDispatch, and every member's name gives its own dispid,
// in any letter case; an unknown name gives none.
TEST_F(Kalumet, EveryMemberHasItsDispidByName)
{
    for (const auto &c : kDispids) {
        SCOPED_TRACE(c.name);
        const ComPtr<IDispatch> d = dispatchOf(c.clsid);
        ASSERT_TRUE(d);
        QStringList names;
        QList<qint32> expected;
        for (const auto &[member, dispid] : c.members) {
            // Each name is asked for twice, as written and in lower case, and its number is
            // expected twice. For UDebugLog the names are Put and put, and the expected list is 1,
            // 1.
            names << QString::fromLatin1(member) << QString::fromLatin1(member).toLower();
            expected << dispid << dispid;
        }
        QList<qint32> ids;
        EXPECT_EQ(d->GetIDsOfNames(names, &ids), S_OK);
        EXPECT_EQ(ids, expected);
        EXPECT_EQ(d->GetIDsOfNames({QStringLiteral("NoSuchMember")}, &ids), DISP_E_UNKNOWNNAME);
        // The list still held the numbers of the call before, so this also shows that a failed
        // lookup replaces it with a single DISPID_UNKNOWN.
        EXPECT_EQ(ids, QList<qint32>{DISPID_UNKNOWN});
    }
}

// Calls by name reach the member the name says: values in and out, the
// out-of-order dispids (IUTransactionLog's Rollback 5, IUCom's Reg 6 after
// UnRegTLBLogged 11), wrong counts and types refused, unused dispids missing.
TEST_F(Kalumet, MembersCalledByNameReachTheRightMember)
{
    // UMacro: set, read back, ask, delete.
    const ComPtr<IDispatch> macro = dispatchOf(CLASS_UMacro);
    ASSERT_TRUE(macro);
    QVariant value;
    EXPECT_EQ(callByName(*macro, "SetMacro", {QStringLiteral("{dispatch}"), QStringLiteral("by name"), false}), S_OK);
    EXPECT_EQ(callByName(*macro, "GetMacro", {QStringLiteral("{dispatch}")}, &value), S_OK);
    EXPECT_EQ(value.toString(), QStringLiteral("by name"));
    EXPECT_EQ(callByName(*macro, "MacroExists", {QStringLiteral("{dispatch}")}, &value), S_OK);
    EXPECT_TRUE(value.toBool());
    EXPECT_EQ(callByName(*macro, "DelMacro", {QStringLiteral("{dispatch}")}), S_OK);
    EXPECT_EQ(callByName(*macro, "MacroExists", {QStringLiteral("{dispatch}")}, &value), S_OK);
    // The variable was true after the first MacroExists, so false can only come from the call
    // after DelMacro.
    EXPECT_FALSE(value.toBool());

    // UBackup: a string and a data block there and back; out arguments come back in the list.
    const ComPtr<IDispatch> backup = dispatchOf(CLASS_UBackup);
    ASSERT_TRUE(backup);
    EXPECT_EQ(callByName(*backup, "BackupString", {QStringLiteral("kept")}, &value), S_OK);
    const QUuid stringId = value.value<QUuid>();
    // The identifier goes in as text here, so a string that reads as a GUID is accepted where one
    // is wanted. The last check of this test is the counterpart, with text that does not.
    EXPECT_EQ(callByName(*backup, "RestoreString", {stringId.toString()}, &value), S_OK);
    EXPECT_EQ(value.toString(), QStringLiteral("kept"));
    // The second argument is the number of bytes to keep: 4 of the 6 given, so "abcd" comes back
    // with a size of 4. The call with 5 for a buffer of 2 bytes is refused.
    EXPECT_EQ(callByName(*backup, "BackupData", {QByteArray("abcdef"), 4}, &value), S_OK);
    QVariantList after;
    // The two empty values hold the places of the out arguments, because the argument count must
    // be right. The data comes back at index 1 and its size at index 2.
    EXPECT_EQ(callByName(*backup, "RestoreData", {value, QVariant(), QVariant()}, nullptr, &after), S_OK);
    EXPECT_EQ(after.value(1).toByteArray(), QByteArray("abcd"));
    EXPECT_EQ(after.value(2).toInt(), 4);
    EXPECT_EQ(callByName(*backup, "BackupData", {QByteArray("ab"), 5}, &value), E_INVALIDARG); // past the buffer

    // UHistory: Get's out arguments and its check-point result.
    const ComPtr<IDispatch> history = dispatchOf(CLASS_UHistory);
    ASSERT_TRUE(history);
    // New identifiers keep records from other tests or earlier runs from matching this group.
    const QUuid group = QUuid::createUuid(), data = QUuid::createUuid();
    EXPECT_EQ(callByName(*history, "Put", {group, 7, data}), S_OK);
    EXPECT_EQ(callByName(*history, "Get", {group, QVariant(), QVariant(), QVariant()}, &value, &after), S_OK);
    EXPECT_EQ(after.value(1).toInt(), 7);
    EXPECT_EQ(after.value(2).value<QUuid>(), data);
    EXPECT_FALSE(after.value(3).toBool());
    EXPECT_FALSE(value.toBool());
    EXPECT_EQ(callByName(*history, "ClearAll", {group}), S_OK);

    // UTransactionLog: Rollback is dispid 5 (nothing has 3 or 4); an empty log rolls back to nothing.
    const ComPtr<IDispatch> log = dispatchOf(CLASS_UTransactionLog);
    ASSERT_TRUE(log);
    EXPECT_EQ(callByName(*log, "Rollback", {false}, &value), S_OK);
    EXPECT_TRUE(value.value<QUuid>().isNull());
    for (const qint32 missing : {3, 4, 6}) {
        // Built anew for each number because Invoke can write to the list. It holds the one
        // argument a valid Rollback call takes, so only the member number is wrong.
        QVariantList none{false};
        EXPECT_EQ(log->Invoke(missing, none, &value), DISP_E_MEMBERNOTFOUND) << missing;
    }

    // UCom: Reg by name is dispid 6 and reaches Reg, not the member in its
    // vtable place (UnRegTLBLogged): the log says which ran.
    const ComPtr<IDispatch> com = dispatchOf(CLASS_UCom);
    ASSERT_TRUE(com);
    // The file does not exist, so the call fails without registering anything, yet the attempt
    // still leaves its line in the log.
    const QString missingModule = zb::platform::corePath() + QStringLiteral("/no-such-module.so");
    // The length is in characters of the decoded text, as mid() below counts them, so only lines
    // added by this call are searched.
    const qsizetype before = logText().size();
    EXPECT_TRUE(FAILED(callByName(*com, "Reg", {missingModule})));
    const QString lines = logText().mid(before);
    EXPECT_TRUE(lines.contains(QStringLiteral("Reg ") + missingModule)) << lines.toStdString();
    EXPECT_FALSE(lines.contains(QStringLiteral("UnRegTLBLogged"))) << lines.toStdString();

    // Wrong argument counts and types.
    EXPECT_EQ(callByName(*macro, "GetMacro", {}), DISP_E_BADPARAMCOUNT);
    // A number is not turned into a string for the caller; it is refused as the wrong type.
    EXPECT_EQ(callByName(*macro, "GetMacro", {42}), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(callByName(*backup, "RestoreString", {QStringLiteral("not a guid")}), DISP_E_TYPEMISMATCH);
}

// The module's type library is a resource of its own: the registration wrote
// each interface's key from it, and every member it lists by name and dispid
// is what the object's IDispatch answers.
TEST_F(Kalumet, TheTypeLibraryResourceNamesTheMembersTheObjectsAnswer)
{
    (void)dispatchOf(CLASS_UMacro); // the module is loaded: its resource is there
    QFile f(QStringLiteral(":/kalumet/Kalumet.tlb"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    zb::platform::ProfileFile library;
    // The resource is read as profile text, with a section for the library and one for each class
    // and each interface.
    library.LoadFromText(QString::fromUtf8(f.readAll()));
    EXPECT_EQ(library.ReadString("Kalumet", "Version", {}), "1.1");
    const auto classes = zb::platform::Registry::classesRoot();
    for (const auto &c : kDispids) {
        SCOPED_TRACE(c.name);
        const QString coclass = QString::fromLatin1(c.name), iface = u'I' + coclass;
        EXPECT_EQ(library.ReadString(coclass, "CLSID", {}), c.clsid.toString(QUuid::WithBraces).toUpper());
        EXPECT_EQ(library.ReadString(coclass, "HelpString", {}), coclass + " Object");
        // The identifier comes from the resource and then names the registry key, so a difference
        // between the library and what was registered shows up as a missing or wrong key.
        const QString iid = library.ReadString(iface, "IID", {});
        EXPECT_EQ(classes.openKey("Interface\\" + iid).readString(QString()), iface);
        EXPECT_EQ(classes.openKey("Interface\\" + iid + "\\TypeLib").readString(QString()),
                  "{A25E72F3-83A7-4492-8081-EAF40B7908AA}");
        QStringList expected;
        // Each member becomes its name, a colon and its number: UTransactionLog gives Put:1,
        // PutCheckPoint:2 and Rollback:5.
        for (const auto &[member, dispid] : c.members)
            expected << QStringLiteral("%1:%2").arg(QLatin1String(member)).arg(dispid);
        EXPECT_EQ(library.ReadString(iface, "Members", {}).split(u','), expected);
    }
}

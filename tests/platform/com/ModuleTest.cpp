// The test module through the whole life of a module: registration with
// zbregsvr, creation by class identifier, QueryInterface, errors across the
// module boundary, unregistration and unloading.
#include "testing/testobject/TestObjectInterfaces.h"

#include "platform/com/ComObject.h"
#include "platform/com/ComServer.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/core/CorePath.h"
#include "platform/registry/Registry.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

using namespace zb::com;
using zb::platform::RegRoot;
using zb::platform::RegistryStore;

// The outcome of one run of the tool. An exitCode of -1 means it timed out or crashed, which no
// expected code in these tests equals.
struct ToolRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs zbregsvr to its end and collects both output streams. The default argument is evaluated at
// each call, so it picks up the environment as it is after SetUp has switched the core path.
ToolRun runRegsvr(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env); // carries ZEMBRA_HOME: the child uses this test's store
    p.start(zb::testing::builtFile(QStringLiteral("zbregsvr")), args);
    ToolRun r;
    // After 30 seconds the child is killed and waited for again, because a QProcess must not be
    // destroyed while its process still runs. The result then keeps exitCode -1 and empty texts.
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // exitCode() means nothing after a crash, so a crash is mapped to -1 as well.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

QString modulePath() { return zb::testing::builtFile(QStringLiteral("libTestObject.so")); }

// Asks the dynamic loader itself whether the file is mapped, independently of the list that
// loadedModules() keeps.
bool reallyLoaded(const QString &path)
{
    // RTLD_NOLOAD gives a handle only for a library that is already resident and loads nothing. A
    // handle still adds a reference, so it is closed again; otherwise the probe would keep the
    // module mapped and spoil the later unload checks.
    void *h = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (h)
        dlclose(h);
    return h != nullptr;
}

// An empty key path dumps the whole classes root, so a test can compare everything that a
// registration left behind.
QString dumpClasses() { return RegistryStore::instance()->dump(RegRoot::ClassesRoot, QString()); }

// Each test registers the module in a store of its own.
class ModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The old path is saved before the first assertion, since gtest runs TearDown even when
        // SetUp fails. The new path must be set before the tool starts, because the child finds
        // the store through the environment it inherits.
        m_originalCore = zb::platform::corePath();
        ASSERT_TRUE(m_core.isValid());
        zb::platform::setCorePath(m_core.path());
        ToolRun r = runRegsvr({QStringLiteral("-s"), modulePath()});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // With -s a successful registration prints nothing.
        EXPECT_TRUE(r.out.isEmpty());
    }
    void TearDown() override { zb::platform::setCorePath(m_originalCore); }

    QString m_originalCore;
    // Removes its directory when the fixture is destroyed, which is after TearDown has pointed the
    // core path elsewhere.
    QTemporaryDir m_core;
};

TEST_F(ModuleTest, RegisteredClassIsCreatedAndFollowsTheQueryInterfaceRules)
{
    EXPECT_EQ(inprocServerPath(CLASS_TestObject), modulePath());
    const QString clsidKey = QStringLiteral("CLSID\\") + guidToString(CLASS_TestObject);
    auto cr = zb::platform::Registry::classesRoot();
    EXPECT_EQ(cr.openKey(clsidKey + QStringLiteral("\\InprocServer32")).readString(QStringLiteral("ThreadingModel")),
              QStringLiteral("Apartment"));

    ComPtr<ITestObject> obj;
    ASSERT_EQ(CoCreateInstance(CLASS_TestObject, obj), S_OK);
    int sum = 0;
    EXPECT_EQ(obj->Add(2, 40, &sum), S_OK);
    EXPECT_EQ(sum, 42);
    // The running object table can hold the module's objects weakly.
    EXPECT_NE(dynamic_cast<WeakTarget *>(static_cast<IUnknown *>(obj.get())), nullptr);

    // Both further interfaces are reached by QueryInterface, the second one from the first, so the
    // checks below can compare pointers that were obtained along different routes.
    ComPtr<ITestNames> names = obj.as<ITestNames>();
    ComPtr<IConnectionPointContainer> cpc = names.as<IConnectionPointContainer>();
    ASSERT_TRUE(names && cpc);
    // Identity: IUnknown is one pointer whichever interface asks.
    ComPtr<IUnknown> u1 = obj.as<IUnknown>(), u2 = names.as<IUnknown>(), u3 = cpc.as<IUnknown>();
    EXPECT_TRUE(u1 && u1 == u2 && u2 == u3);
    // Reflexive, symmetric and transitive.
    EXPECT_EQ(obj.as<ITestObject>().get(), obj.get());
    // Coming back from another interface must give the very pointer that creation returned, not
    // merely an equivalent one.
    EXPECT_EQ(names.as<ITestObject>().get(), obj.get());
    EXPECT_EQ(cpc.as<ITestNames>().as<ITestObject>().get(), obj.get());

    // The out pointer starts as a non-null dummy, so the null check below proves that a failing
    // QueryInterface cleared it.
    void *out = reinterpret_cast<void *>(0x1);
    const QUuid unknownIid{0x12345678, 0x1234, 0x1234, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    EXPECT_EQ(obj->QueryInterface(unknownIid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // A null out parameter is answered with a code instead of being written through.
    EXPECT_EQ(obj->QueryInterface(IUnknown::IID, nullptr), E_POINTER);

    // The class factory, and creation by ProgID.
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLASS_TestObject, IClassFactory::IID, factory.putVoid()), S_OK);
    ComPtr<ITestNames> second;
    ASSERT_EQ(factory->CreateInstance(nullptr, ITestNames::IID, second.putVoid()), S_OK);
    // Comparing IUnknown pointers is the COM test for identity: different pointers mean that the
    // factory made a second object.
    EXPECT_NE(second.as<IUnknown>(), u1);
    // A non-null outer object asks for aggregation, which this factory refuses.
    EXPECT_EQ(factory->CreateInstance(u1.get(), IUnknown::IID, second.putVoid()), CLASS_E_NOAGGREGATION);

    QUuid clsid;
    EXPECT_EQ(CLSIDFromProgID(QString::fromLatin1(kTestObjectProgId), &clsid), S_OK);
    EXPECT_EQ(clsid, CLASS_TestObject);
    QString progId;
    EXPECT_EQ(ProgIDFromCLSID(CLASS_TestBroken, &progId), S_OK);
    EXPECT_EQ(progId, QString::fromLatin1(kTestBrokenProgId));
    // clsid still holds CLASS_TestObject from the successful lookup above, so the null check that
    // follows shows that a failed lookup resets it.
    EXPECT_EQ(CLSIDFromProgID(QStringLiteral("ZbTest.Nothing"), &clsid), CO_E_CLASSSTRING);
    EXPECT_TRUE(clsid.isNull());
}

TEST_F(ModuleTest, ErrorsCrossTheModuleBoundaryAsCodeAndText)
{
    auto obj = createInstance<ITestObject>(CLASS_TestObject);
    try {
        // Fail returns the code and leaves text and source as error info; checkHr sees the failing
        // code, takes that info and throws it as a ComError on this side of the boundary.
        checkHr(obj->Fail(hr(0x80040205), QStringLiteral("Service answered 5")));
        FAIL() << "no error";
    } catch (const ComError &e) {
        EXPECT_EQ(e.code(), hr(0x80040205));
        EXPECT_EQ(e.description(), QStringLiteral("Service answered 5"));
        EXPECT_EQ(e.source(), QStringLiteral("ZbTest.TestObject"));
    }
    EXPECT_FALSE(takeErrorInfo()); // taken by checkHr

    // A constructor that throws: the exception becomes E_FAIL with its text.
    try {
        // No exception may pass through the module's entry points, so the constructor's text
        // travels as error info and createInstance throws it anew here. The source names the
        // ProgID of the broken class, not that of TestObject.
        createInstance<ITestNames>(CLASS_TestBroken);
        FAIL() << "created";
    } catch (const ComError &e) {
        EXPECT_EQ(e.code(), E_FAIL);
        EXPECT_EQ(e.description(), QString::fromLatin1(kTestBrokenText));
        EXPECT_EQ(e.source(), QString::fromLatin1(kTestBrokenProgId));
    }
}

TEST_F(ModuleTest, UnregisteredOrUnloadableClassesAnswerClassNotRegistered)
{
    QTemporaryDir dir;
    // Three files for three fates: one is registered and then deleted, one stays usable until the
    // end of the test, and one exists but is no shared library.
    const QString gone = dir.filePath(QStringLiteral("libGone.so"));
    const QString copy = dir.filePath(QStringLiteral("libCopy.so"));
    const QString text = dir.filePath(QStringLiteral("libText.so"));
    ASSERT_TRUE(QFile::copy(modulePath(), gone));
    ASSERT_TRUE(QFile::copy(modulePath(), copy));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a module\n");
    f.close();

    // The copy registers its classes under its own path; then its file goes
    // before this process ever loaded it.
    ASSERT_EQ(runRegsvr({QStringLiteral("-s"), gone}).exitCode, 0);
    // SetUp registered the same class under modulePath(); the later registration replaces that
    // path, so the deleted file is the one creation will look for.
    ASSERT_EQ(inprocServerPath(CLASS_TestObject), gone);
    ASSERT_TRUE(QFile::remove(gone));

    // The four identifiers differ in their last byte alone. The last of them is never registered.
    const QUuid noModule{0x6B1E0C41, 0x2F7A, 0x4C0E, 0x9A, 0x11, 0x5D, 0x3B, 0x70, 0x21, 0xC4, 0x21};
    const QUuid textModule{0x6B1E0C41, 0x2F7A, 0x4C0E, 0x9A, 0x11, 0x5D, 0x3B, 0x70, 0x21, 0xC4, 0x22};
    const QUuid noExport{0x6B1E0C41, 0x2F7A, 0x4C0E, 0x9A, 0x11, 0x5D, 0x3B, 0x70, 0x21, 0xC4, 0x23};
    const QUuid notRegistered{0x6B1E0C41, 0x2F7A, 0x4C0E, 0x9A, 0x11, 0x5D, 0x3B, 0x70, 0x21, 0xC4, 0x24};
    // registerClass writes the registry from this process without going through zbregsvr, so even
    // paths that hold no usable module get in. The last entry has an empty path.
    registerClass({textModule, QStringLiteral("text")}, text);
    registerClass({noExport, QStringLiteral("no export")}, zb::testing::builtFile(QStringLiteral("libzbplatform.so")));
    registerClass({noModule, QStringLiteral("no module")}, QString());

    // Creation fails at a different stage in the first three cases: finding the file, loading it,
    // and looking up its entry point. An empty path and a missing registration share one text, as
    // neither names a module.
    const std::pair<QUuid, const char *> cases[] = {
        {CLASS_TestObject, "not found"},
        {textModule, "cannot load module"},
        {noExport, "no entry point DllGetClassObject"},
        {noModule, "no module"},
        {notRegistered, "no module"},
    };
    for (const auto &[clsid, why] : cases) {
        SCOPED_TRACE(why);
        ComPtr<IUnknown> obj;
        // The code is the same for all the cases; the reason is in the error info that
        // CoCreateInstance leaves. checkHr must therefore follow before another call can replace
        // that info.
        EXPECT_EQ(CoCreateInstance(clsid, obj), REGDB_E_CLASSNOTREG);
        EXPECT_FALSE(obj);
        try {
            checkHr(REGDB_E_CLASSNOTREG);
            // Unlike FAIL, this does not return from the test, so the remaining cases still run.
            ADD_FAILURE();
        } catch (const ComError &e) {
            EXPECT_TRUE(e.description().startsWith(QLatin1String("Class not registered: "))) << e.what();
            EXPECT_TRUE(e.description().contains(QLatin1String(why))) << e.what();
        }
    }
    // A file that the loader rejected must not be entered in the list of loaded modules.
    EXPECT_FALSE(loadedModules().contains(text));

    // Registering the copy that is there works again.
    ASSERT_EQ(runRegsvr({QStringLiteral("-s"), copy}).exitCode, 0);
    // The earlier failures must not be remembered: the same class identifier now leads to a usable
    // file.
    ComPtr<ITestObject> obj;
    EXPECT_EQ(CoCreateInstance(CLASS_TestObject, obj), S_OK);
}

TEST_F(ModuleTest, UnregisteringRemovesEveryKeyOfTheModule)
{
    const QString before = dumpClasses();
    EXPECT_TRUE(before.contains(guidToString(CLASS_TestObject)));
    EXPECT_TRUE(before.contains(QString::fromLatin1(kTestBrokenProgId)));

    // The switch is accepted as /U here and as -u further down.
    ToolRun r = runRegsvr({QStringLiteral("/U"), modulePath()});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QLatin1String("DllUnregisterServer"))); // not silent

    // Only the root and the empty CLSID key may remain. Comparing the whole dump also catches
    // leftover ProgID keys of either class, which a check of single keys could miss.
    EXPECT_EQ(dumpClasses(), QStringLiteral("[HKEY_CLASSES_ROOT]\n\n[HKEY_CLASSES_ROOT\\CLSID]\n\n"));
    ComPtr<ITestObject> obj;
    EXPECT_EQ(CoCreateInstance(CLASS_TestObject, obj), REGDB_E_CLASSNOTREG);
    QString progId;
    EXPECT_EQ(ProgIDFromCLSID(CLASS_TestObject, &progId), REGDB_E_CLASSNOTREG);

    // A ProgID that another class took over meanwhile stays.
    const QUuid other{0x6B1E0C41, 0x2F7A, 0x4C0E, 0x9A, 0x11, 0x5D, 0x3B, 0x70, 0x21, 0xC4, 0x31};
    ASSERT_EQ(runRegsvr({QStringLiteral("-s"), modulePath()}).exitCode, 0);
    // The ProgID now points to another class although the module still registers its own class
    // under it. Unregistering has to compare the owner before it deletes the ProgID.
    registerClass({other, QStringLiteral("other"), QString::fromLatin1(kTestObjectProgId)}, modulePath());
    ASSERT_EQ(runRegsvr({QStringLiteral("-u"), QStringLiteral("-s"), modulePath()}).exitCode, 0);
    QUuid clsid;
    EXPECT_EQ(CLSIDFromProgID(QString::fromLatin1(kTestObjectProgId), &clsid), S_OK);
    EXPECT_EQ(clsid, other);
}

TEST_F(ModuleTest, ModuleIsFreedOnlyWhenNoObjectLives)
{
    // Loaded modules belong to the process and not to the store of a test, so one left over from
    // an earlier test is freed before the counting starts.
    CoFreeUnusedLibraries();
    const QString path = modulePath();
    ComPtr<ITestObject> obj = createInstance<ITestObject>(CLASS_TestObject);
    ComPtr<ITestObject> twin = createInstance<ITestObject>(CLASS_TestObject);
    // Two objects share one entry, so the module's life depends on its live objects and not on the
    // number of creations.
    EXPECT_EQ(loadedModules().count(path), 1); // loaded once

    CoFreeUnusedLibraries();
    EXPECT_TRUE(loadedModules().contains(path));
    // One of the two objects is gone, but twin still needs the module's code, so the next call
    // must not unload it.
    obj.reset();
    CoFreeUnusedLibraries();
    EXPECT_TRUE(loadedModules().contains(path));
    int sum = 0;
    EXPECT_EQ(twin->Add(1, 1, &sum), S_OK); // its code is still there

    // A server lock keeps it too.
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLASS_TestObject, IClassFactory::IID, factory.putVoid()), S_OK);
    factory->LockServer(true);
    twin.reset();
    CoFreeUnusedLibraries();
    EXPECT_TRUE(loadedModules().contains(path));
    factory->LockServer(false);
    // The factory's code lies in the module, so its last reference has to go before the unload.
    // Releasing it later would call into unmapped memory.
    factory.reset();

    CoFreeUnusedLibraries();
    // Both views must agree: the list of modules has dropped the path, and the loader no longer
    // has the file mapped.
    EXPECT_FALSE(loadedModules().contains(path));
    EXPECT_FALSE(reallyLoaded(path));

    // Loaded again on demand.
    obj = createInstance<ITestObject>(CLASS_TestObject);
    EXPECT_TRUE(reallyLoaded(path));
    EXPECT_EQ(obj->Add(20, 22, &sum), S_OK);
    EXPECT_EQ(sum, 42);
}

TEST_F(ModuleTest, RegistrationToolReportsFailures)
{
    // With this variable set the test module refuses to register, which gives a failure from
    // inside the entry point instead of from loading it.
    QProcessEnvironment refuse = QProcessEnvironment::systemEnvironment();
    refuse.insert(QString::fromLatin1(kTestRefuseRegistrationVar), QStringLiteral("1"));
    // The exit codes tell the failures apart: 1 for wrong arguments, 2 for a key to dump that is
    // missing, 3 for a missing file, 4 for a missing entry point and 5 for a module that reports
    // failure.
    const struct
    {
        QStringList args;
        QProcessEnvironment env;
        int exitCode;
        QString err;
    } cases[] = {
        {{QStringLiteral("/tmp/no/such/libModule.so")}, QProcessEnvironment::systemEnvironment(), 3, QStringLiteral("not found")},
        {{zb::testing::builtFile(QStringLiteral("libzbplatform.so"))}, QProcessEnvironment::systemEnvironment(), 4,
         QStringLiteral("no entry point DllRegisterServer")},
        {{QStringLiteral("-s"), modulePath()}, refuse, 5, QString::fromLatin1(kTestRefusalText)},
        {{}, QProcessEnvironment::systemEnvironment(), 1, QStringLiteral("Usage")},
        {{QStringLiteral("--dump"), QStringLiteral("HKCU\\No\\Such")}, QProcessEnvironment::systemEnvironment(), 2,
         QStringLiteral("not found")},
        {{QStringLiteral("--dump"), QStringLiteral("Software")}, QProcessEnvironment::systemEnvironment(), 1,
         QStringLiteral("root key")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        ToolRun r = runRegsvr(c.args, c.env);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_TRUE(r.err.contains(c.err)) << r.err.toStdString();
        // Messages about failures belong on the error stream, with or without -s, so that a
        // redirected dump never contains them.
        EXPECT_TRUE(r.out.isEmpty());
    }
    // The root may be given in short form and in lower case; the dump prints its full name, so
    // hkcr comes back as HKEY_CLASSES_ROOT.
    ToolRun r = runRegsvr({QStringLiteral("--dump"), QStringLiteral("hkcr\\CLSID\\") + guidToString(CLASS_TestObject)});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("[HKEY_CLASSES_ROOT\\CLSID\\%1]\n@=\"Test object\"\n").arg(guidToString(CLASS_TestObject))))
        << r.out.toStdString();
    // The default value of the class key itself is "Test object", so a default value with the
    // module path shows that the dump goes down into subkeys.
    EXPECT_TRUE(r.out.contains(QStringLiteral("@=\"%1\"").arg(modulePath())));
}

// A class the process serves itself wins over the registry until revoked.
class LocalNames final : public ComObject<LocalNames, ITestNames>
{
public:
    HRESULT Get_Name(QString *name) override { *name = QStringLiteral("local"); return S_OK; }
    HRESULT Set_Name(const QString &) override { return E_NOTIMPL; }
};

class LocalFactory final : public ComObject<LocalFactory, IClassFactory>
{
public:
    HRESULT CreateInstance(IUnknown *, const QUuid &iid, void **out) override
    {
        // The temporary pointer drops its reference at the end of the statement. The object lives
        // on through the reference that QueryInterface put into out; if the interface is refused,
        // it is destroyed right here.
        return makeObject<LocalNames>()->QueryInterface(iid, out);
    }
    // The class is part of the running process, so there is no module to keep loaded and nothing
    // to count.
    HRESULT LockServer(bool) override { return S_OK; }
};

TEST_F(ModuleTest, ClassesServedByTheProcessComeFirst)
{
    auto factory = makeObject<LocalFactory>();
    ULONG cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLASS_TestObject, factory.get(), &cookie), S_OK);
    QString name;
    createInstance<ITestNames>(CLASS_TestObject)->Get_Name(&name);
    EXPECT_EQ(name, QStringLiteral("local"));
    ComPtr<ITestObject> obj;
    // LocalNames does not offer ITestObject. The refusal is final: the search does not go on to
    // the registered module, although that one could serve the interface.
    EXPECT_EQ(CoCreateInstance(CLASS_TestObject, obj), E_NOINTERFACE);

    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    // A cookie is good for one revocation; using it again is an error and not a silent success.
    EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
    // Registration took a reference of its own, and revoking must have given it back, leaving the
    // one held here.
    EXPECT_EQ(factory->refCount(), 1u);
    EXPECT_EQ(CoCreateInstance(CLASS_TestObject, obj), S_OK);
}

} // namespace

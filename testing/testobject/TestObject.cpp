// libTestObject.so: a module built only for the object layer's tests.
#include "testing/testobject/TestObjectInterfaces.h"

#include "platform/com/ComModule.h"
#include "platform/com/ConnectionPoint.h"

#include <stdexcept>

namespace {

using namespace zb::com;

class TTestObject final : public ComObject<TTestObject, ITestObject, ITestNames, IConnectionPointContainer>
{
public:
    HRESULT Add(int a, int b, int *sum) override
    {
        if (!sum)
            return E_POINTER;
        *sum = a + b;
        return S_OK;
    }
    HRESULT Fail(HRESULT code, const QString &text) override
    {
        // The error is thrown inside safeCall rather than returned, so the caller gets what
        // safeCall makes of a ComError carrying code and text.
        return safeCall(QStringLiteral("ZbTest.TestObject"), [&] { throw ComError(code, text); });
    }
    HRESULT FirePing(int n) override
    {
        // n is captured by value, and the result of each Ping is dropped: FirePing returns S_OK
        // whatever a sink answers.
        m_events.fire([n](ITestEvents *sink) { sink->Ping(n); });
        return S_OK;
    }
    HRESULT Get_Name(QString *name) override
    {
        if (!name)
            return E_POINTER;
        *name = m_name;
        return S_OK;
    }
    HRESULT Set_Name(const QString &name) override
    {
        m_name = name;
        return S_OK;
    }
    HRESULT EnumConnectionPoints(QList<ComPtr<IConnectionPoint>> *out) override { return m_points.enumerate(out); }
    HRESULT FindConnectionPoint(const QUuid &iid, IConnectionPoint **out) override { return m_points.find(iid, out); }

private:
    QString m_name;
    ConnectionPoint<ITestEvents> m_events{this};
    // Holds the address of m_events, so it is declared after it: it is constructed later and
    // destroyed earlier. A further event interface needs its own ConnectionPoint member and an
    // entry here.
    ConnectionPointList m_points{&m_events};
};

class TTestBroken final : public ComObject<TTestBroken, ITestNames>
{
public:
    // No instance ever comes to exist, so the two methods below cannot be reached; they are there
    // because the interface's pure virtuals must be overridden before the class can be
    // instantiated.
    TTestBroken() { throw std::runtime_error(kTestBrokenText); }
    HRESULT Get_Name(QString *) override { return E_NOTIMPL; }
    HRESULT Set_Name(const QString &) override { return E_NOTIMPL; }
};

ModuleDefinition definition()
{
    ModuleDefinition def;
    def.classes = {
        classEntry<TTestObject>({CLASS_TestObject, QStringLiteral("Test object"), QString::fromLatin1(kTestObjectProgId)}),
        classEntry<TTestBroken>({CLASS_TestBroken, QString(), QString::fromLatin1(kTestBrokenProgId), QStringLiteral("Both")}),
    };
    def.afterRegister = [] {
        // Only the presence of the variable counts, so an empty value refuses as well.
        if (qEnvironmentVariableIsSet(kTestRefuseRegistrationVar))
            throw ComError(E_ACCESSDENIED, QString::fromLatin1(kTestRefusalText));
    };
    return def;
}

} // namespace

ZB_COM_MODULE(definition)

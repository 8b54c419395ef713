#pragma once
// The classes and interfaces of the test module libTestObject.so, which the
// object layer's tests register, create and unload.

#include "platform/com/Unknown.h"

inline constexpr QUuid CLASS_TestObject{0x6B1E0C41, 0x2F7A, 0x4C0E, 0x9A, 0x11, 0x5D, 0x3B, 0x70, 0x21, 0xC4, 0x01};
inline constexpr QUuid CLASS_TestBroken{0x6B1E0C41, 0x2F7A, 0x4C0E, 0x9A, 0x11, 0x5D, 0x3B, 0x70, 0x21, 0xC4, 0x02};
inline constexpr char kTestObjectProgId[] = "ZbTest.TestObject";
inline constexpr char kTestBrokenProgId[] = "ZbTest.TestBroken";
// Set in the environment of a process that registers the module: its
// registration hook then fails with E_ACCESSDENIED and kTestRefusalText.
inline constexpr char kTestRefuseRegistrationVar[] = "ZB_TESTOBJECT_REFUSE";
inline constexpr char kTestRefusalText[] = "Registration refused by the test module";
// TestBroken's constructor throws with this text.
inline constexpr char kTestBrokenText[] = "The broken test object cannot be made";

struct ITestEvents : IUnknown
{
    static constexpr QUuid IID{0x6B1E0C41, 0x2F7A, 0x4C0E, 0x9A, 0x11, 0x5D, 0x3B, 0x70, 0x21, 0xC4, 0x11};
    virtual HRESULT Ping(int n) = 0;

protected:
    ~ITestEvents() = default;
};

struct ITestObject : IUnknown
{
    static constexpr QUuid IID{0x6B1E0C41, 0x2F7A, 0x4C0E, 0x9A, 0x11, 0x5D, 0x3B, 0x70, 0x21, 0xC4, 0x12};
    virtual HRESULT Add(int a, int b, int *sum) = 0;
    // Fails with code and text (a dual call failing inside the module).
    virtual HRESULT Fail(HRESULT code, const QString &text) = 0;
    // Calls Ping(n) on every advised ITestEvents sink.
    virtual HRESULT FirePing(int n) = 0;

protected:
    ~ITestObject() = default;
};

struct ITestNames : IUnknown
{
    static constexpr QUuid IID{0x6B1E0C41, 0x2F7A, 0x4C0E, 0x9A, 0x11, 0x5D, 0x3B, 0x70, 0x21, 0xC4, 0x13};
    virtual HRESULT Get_Name(QString *name) = 0;
    virtual HRESULT Set_Name(const QString &name) = 0;

protected:
    ~ITestNames() = default;
};

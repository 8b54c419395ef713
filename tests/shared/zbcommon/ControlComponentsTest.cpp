// A control component hosting a message log stand-in served by this process.
#include "shared/zbcommon/forms/ActiveFormControlImpl.h"
#include "shared/zbcommon/forms/OleControl.h"

#include "tests/shared/zbcommon/QtPrinters.h"

#include "platform/com/ComObject.h"
#include "platform/com/ComServer.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/ErrorInfo.h"

#include <gtest/gtest.h>

#include <QtWidgets/QLabel>

using namespace zb::com;

namespace {

// Set by the constructor and cleared by the destructor, so it answers for one FakeMessenger at a
// time. The test has no pointer to the object and learns of its release from this.
bool g_objectAlive = false;

// The widget is made by GetWidget, and ActiveFormWidget hands the same one to the base class,
// whose standard members act on it. Events go out through m_events to whoever is connected.
class FakeMessenger final
    : public ComObject<FakeMessenger, TActiveFormControlImpl<IMessengerX>, IControlWidget, IConnectionPointContainer>
{
public:
    FakeMessenger() { g_objectAlive = true; }
    ~FakeMessenger() override
    {
        g_objectAlive = false;
        // The QPointer turns null when a parent widget deletes the label, and deleting null does
        // nothing, so neither order of destruction frees it twice.
        delete m_widget; // unless its container already did
    }

    HRESULT EnumConnectionPoints(QList<ComPtr<IConnectionPoint>> *out) override { return m_points.enumerate(out); }
    HRESULT FindConnectionPoint(const QUuid &iid, IConnectionPoint **out) override { return m_points.find(iid, out); }
    // Made without a parent on the first request; later requests return the same widget while it
    // lives.
    QWidget *GetWidget() override
    {
        if (!m_widget)
            m_widget = new QLabel(QStringLiteral("log"));
        return m_widget;
    }

    HRESULT Add(const QString &PluginName, const QString &, const QString &, const QString &, const QString &Message,
                MessageStatus Status, double) override
    {
        // For example "Main", "hello" and mpWarning give "Main:hello:2".
        lines << PluginName + ":" + Message + ":" + QString::number(Status);
        m_events.fire([](IMessengerXEvents *s) { s->OnNeedShow(); });
        // The handler changes this local through its reference, so lastKey can be stored only
        // after the event has been fired: 'a' goes out and 'b' comes back.
        std::int16_t key = 'a';
        m_events.fire([&](IMessengerXEvents *s) { s->OnKeyPress(key); });
        lastKey = key;
        return S_OK;
    }
    HRESULT Save() override { return S_OK; }
    HRESULT Clear() override { return setErrorInfo(E_FAIL, "MessengerX", "cannot clear"); }
    HRESULT Mail() override { return S_OK; }

    // Static because the factory creates the object out of the test's reach. The list is not
    // cleared, so it gathers the lines of every instance in the process.
    static inline QStringList lines;
    static inline std::int16_t lastKey = 0;

protected:
    // Null until GetWidget has been called.
    QWidget *ActiveFormWidget() override { return m_widget; }

private:
    QPointer<QWidget> m_widget;
    ConnectionPoint<IMessengerXEvents> m_events{this};
    ConnectionPointList m_points{&m_events};
};

class Factory final : public ComObject<Factory, IClassFactory>
{
public:
    // Each call makes a new object. The temporary pointer lets go at the end of the statement, so
    // the reference taken by QueryInterface is the one that keeps the object alive for the caller.
    // The outer object is ignored.
    HRESULT CreateInstance(IUnknown *, const QUuid &iid, void **out) override
    {
        return makeObject<FakeMessenger>()->QueryInterface(iid, out);
    }
    HRESULT LockServer(bool) override { return S_OK; }
};

TEST(ControlComponents, TheControlFillsItsComponentAndTalksThroughIt)
{
    ULONG cookie = 0;
    ComPtr<Factory> factory = makeObject<Factory>();
    // Must come before show(), which is where the component asks for its control.
    ASSERT_TRUE(SUCCEEDED(CoRegisterClassObject(CLASS_MessengerX, factory.get(), &cookie)));

    // Declared outside the block so that it can still tell, after the component is gone, whether
    // the widget went with it.
    QPointer<QWidget> hosted;
    {
        TMessengerX log;
        int shown = 0;
        log.OnNeedShow = [&](QObject *sender) { ++shown; EXPECT_EQ(sender, &log); };
        log.OnKeyPress = [](QObject *, std::int16_t &key) { key = 'b'; };
        EXPECT_FALSE(log.ControlCreated());
        log.show();
        ASSERT_TRUE(log.ControlCreated());
        // The host has made the control's widget its own child, which ties the widget's life to
        // the component.
        hosted = log.ControlWidget();
        ASSERT_TRUE(hosted);
        EXPECT_EQ(hosted->parentWidget(), &log);

        log.Add("Main", "1", "Site", "http://site", "hello", mpWarning, 0.0);
        EXPECT_EQ(FakeMessenger::lines, QStringList{"Main:hello:2"});
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(FakeMessenger::lastKey, 'b');
        try {
            log.Clear();
            ADD_FAILURE() << "no error";
        } catch (const ComError &e) {
            EXPECT_EQ(e.description(), "cannot clear");
        }

        // The standard members act on the control's widget.
        IMessengerX *control = log.ControlInterface();
        // Called straight on the interface, so results come back as HRESULTs; the component's own
        // methods turn failures into ComError, as Clear does above.
        EXPECT_EQ(control->Set_Caption("Messages"), S_OK);
        EXPECT_EQ(hosted->windowTitle(), "Messages");
        EXPECT_EQ(control->Set_Color(0x0000FF), S_OK); // 0x00BBGGRR: red
        EXPECT_EQ(hosted->palette().color(QPalette::Window), QColor(255, 0, 0));
        EXPECT_EQ(control->Set_Enabled(false), S_OK);
        // Starts as the opposite of the expected value, so the check fails if the getter writes
        // nothing; docks starts at -1 for the same reason.
        bool enabled = true;
        control->Get_Enabled(&enabled);
        EXPECT_FALSE(enabled);
        std::int32_t docks = -1;
        control->Get_VisibleDockClientCount(&docks);
        EXPECT_EQ(docks, 0);
    }
    EXPECT_FALSE(g_objectAlive); // released with its component
    EXPECT_TRUE(hosted.isNull());
    CoRevokeClassObject(cookie);
}

// Showing tolerates a class that cannot be created and leaves the component empty, whereas a
// method call has no control to go to and throws.
TEST(ControlComponents, AControlThatCannotBeCreatedFailsOnCall)
{
    TMyrtaneX tree;
    tree.show(); // shown empty
    EXPECT_FALSE(tree.ControlCreated());
    EXPECT_THROW(tree.LoadData(QUuid()), ComError);
}

} // namespace

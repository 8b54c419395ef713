// Message 3012 of the message log: the settings without plug-in pages open at
// the named page of the general settings box, whose frame gets message 3013.
#include "HostFixture.h"

#include "host/ui/uSettingsPage.h"
#include "shared/zbcommon/pendra_TLB.h"
#include "shared/zbcommon/tavrin_TLB.h"

#include "platform/com/ComObject.h"
#include "platform/com/ComServer.h"
#include "platform/messages/Messages.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QTimer>
#include <dlfcn.h>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTabWidget>

using namespace zb::host;

namespace {

// Both the frame and the box append here, so the list keeps the order of calls across the two
// objects. The test clears it just before sending and compares it whole, so an extra, missing or
// reordered call fails.
QStringList g_calls;

// The general settings box as the dialog sees it: a frame that answers 3013.
class PageFrame : public QLabel
{
protected:
    bool event(QEvent *e) override
    {
        if (e->type() == zb::platform::MessageEvent::eventType()) {
            auto *m = static_cast<zb::platform::MessageEvent *>(e);
            if (m->message == WM_SELECT_SETTINGS_PAGE) {
                // The message carries the page name as a pointer to zero-terminated Latin-1 text,
                // which must stay valid until the handler returns.
                g_calls << "3013 " + QString::fromLatin1(reinterpret_cast<const char *>(m->lParam));
                // The test expects this same 7 as the answer to message 3012, which shows that the
                // frame's result travels back through the host. The failure case answers 0.
                m->result = 7;
                m->handled = true;
                return true;
            }
        }
        return QLabel::event(e);
    }
};

class Box : public zb::com::ComObject<Box, IHostConfigBox>
{
public:
    HRESULT FrameFactory(QWidget *Owner, QWidget **Frame) override
    {
        auto *f = new PageFrame;
        // Qt parenting hands the frame's lifetime to Owner, so the box keeps no pointer to it.
        f->setParent(Owner);
        *Frame = f;
        return S_OK;
    }
    HRESULT Save() override
    {
        g_calls << "Save";
        return S_OK;
    }
    HRESULT Load(const QString &name) override
    {
        g_calls << "Load " + name;
        return S_OK;
    }
    // The comma expression stores the name first and then yields S_OK as the return value.
    HRESULT Get_ProfileName(QString *v) override { return *v = QStringLiteral("default"), S_OK; }
    HRESULT Get_ProfileDescription(QString *v) override { return *v = QStringLiteral("<default>"), S_OK; }
    HRESULT ProfileChangeNotify(const QString &, const QString &) override { return S_OK; }
};

class Factory : public zb::com::ComObject<Factory, IClassFactory>
{
public:
    HRESULT CreateInstance(IUnknown *, const QUuid &iid, void **out) override
    {
        // The temporary holder lets go at the end of this statement; the reference QueryInterface
        // puts in out keeps the new box alive.
        return zb::com::makeObject<Box>()->QueryInterface(iid, out);
    }
    HRESULT LockServer(bool) override { return S_OK; }
};

TEST_F(HostFixture, MailTransportRequestOpensTheGeneralSettingsAtThatPage)
{
    ASSERT_TRUE(zb::testing::registerInProcess(QStringLiteral("libTavrin.so")));
    auto provider = zb::com::createInstance<ITavrinProvider>(CLASS_TavrinProvider);
    // This name comes back as the "Load work" entry in the recorded calls.
    ASSERT_EQ(provider->Set_LastProfile(QStringLiteral("work")), S_OK);
    registerPlugins({});
    THostForm &host = makeHost();
    ULONG cookie = 0;
    ASSERT_EQ(zb::com::CoRegisterClassObject(CLASS_HostConfigBox, zb::com::makeObject<Factory>().get(), &cookie), S_OK);
    g_calls.clear();
    QString caption, tab;
    // Queued before the send, because sendMessage does not return while the modal dialog is open;
    // the dialog's own event loop runs this lambda, which reads the captions and closes it.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        caption = dialog->windowTitle();
        tab = dialog->findChild<QTabWidget *>(QStringLiteral("Notebook"))->tabText(0);
        dialog->accept();
    });
    static const char page[] = "mail transport";
    const auto result = zb::platform::sendMessage(zb::platform::handleOf(&host), WM_SHOW_SETTINGS_PAGE, 0,
                                                  reinterpret_cast<zb::platform::LPARAM>(page));
    EXPECT_EQ(result, 7);
    EXPECT_EQ(caption, QStringLiteral("Zembra :: Settings"));
    EXPECT_EQ(tab, QStringLiteral("Common"));
    EXPECT_EQ(g_calls, (QStringList{"Load work", "3013 mail transport", "Save"}));
    // Revoking the factory sets up the second half: the same request now finds no settings box to
    // create.
    zb::com::CoRevokeClassObject(cookie);

    // Without a settings box the request answers 0 and the host logs the failure.
    QSignalSpy spy(&host, &THostForm::MessageLogged);
    EXPECT_EQ(zb::platform::sendMessage(zb::platform::handleOf(&host), WM_SHOW_SETTINGS_PAGE, 0,
                                        reinterpret_cast<zb::platform::LPARAM>(page)),
              0);
    ASSERT_TRUE(zb::testing::processEventsUntil([&] { return spy.count() == 1; }));
}

} // namespace

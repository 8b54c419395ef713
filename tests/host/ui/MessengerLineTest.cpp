#include "host/ui/uHostSide.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QObject>

#include <gtest/gtest.h>

using namespace zb::host;

// A message-log line posted to a window that never dispatches it: its
// envelope (and the texts it shares with the sender) is freed with the
// message. The texts show it: they are shared while the envelope lives.
TEST(MessengerLine, AnEnvelopeNoWindowTakesIsFreed)
{
    QString text = QStringLiteral("line that must not leak");
    text.detach();

    // Gone before the line is dispatched.
    auto *closing = new QObject;
    ASSERT_TRUE(PostMessengerLine(zb::platform::handleOf(closing), QStringLiteral("Main"), {}, text, 1, 0));
    EXPECT_FALSE(text.isDetached()); // the envelope holds it
    delete closing;
    EXPECT_TRUE(text.isDetached());

    // A window that does not handle the message.
    QObject deaf;
    ASSERT_TRUE(PostMessengerLine(zb::platform::handleOf(&deaf), QStringLiteral("Main"), {}, text, 1, 0));
    QCoreApplication::processEvents();
    EXPECT_TRUE(text.isDetached());

    // No window at all.
    EXPECT_FALSE(PostMessengerLine(zb::platform::HWND(2), QStringLiteral("Main"), {}, text, 1, 0));
    EXPECT_TRUE(text.isDetached());
}

// The two-faced button: both click orders, a handler that refuses the
// switch, direct switches and their events, and the copied switch glyph.

#include "tools/searchengine/ui/SwitchSpeedBtn.h"

#include "tests/shared/zbcommon/QtPrinters.h"

#include <QtGui/QPainter>

#include <gtest/gtest.h>

namespace {

// Checks a button that switches between two faces, each with its own caption and glyph. Most tests
// drive it through Logged, which sets up both faces and records each event with the state and
// caption seen at that moment. The logs therefore prove the order of events and also whether the
// face had already changed when a handler ran. Plain coloured pixmaps let one pixel tell which
// glyph is in use.
QPixmap filled(const QColor &Color)
{
    QPixmap p(8, 8);
    p.fill(Color);
    return p;
}

// "Start"/"STOP" with a red switch glyph; every event is logged with the
// switched state it saw.
struct Logged
{
    // The handlers capture this, so a Logged object must stay where it was built and not be
    // copied.
    explicit Logged(TSwitchSpeedBtn::TSwitchOrder Order)
    {
        Button.setText(QStringLiteral("Start"));
        Button.SetGlyph(filled(Qt::green));
        Button.SetSwitchCaption(QStringLiteral("STOP"));
        Button.SetSwitchGlyph(filled(Qt::red));
        Button.SetSwitchOrder(Order);
        // Returns a handler bound to one event name. An entry is that name, "+" if switched or "-"
        // if not, then the caption: "click-Start" is a click seen before the switch.
        const auto log = [this](const char *Name) {
            return [this, Name](QObject *Sender) {
                EXPECT_EQ(Sender, &Button);
                Events << QString::fromLatin1(Name) + (Button.Swithced() ? QStringLiteral("+") : QStringLiteral("-"))
                              + Button.text();
            };
        };
        Button.OnClick = log("click");
        Button.OnSwitchForwerd = log("forward");
        Button.OnSwitchBack = log("back");
        Button.OnSwitch = log("switch");
    }
    TSwitchSpeedBtn Button;
    QStringList Events;
};

TEST(SwitchSpeedBtnTest, ClickOrdersAndSwitchable)
{
    using Order = TSwitchSpeedBtn::TSwitchOrder;
    struct Case
    {
        const char *Name;
        Order SwitchOrder;
        bool Switchable;
        QStringList FirstClick;
        QStringList SecondClick;
    };
    // The forward or back event comes before the general switch event, and both already see the
    // new face. Only the click moves: first in one order, last in the other. Without Switchable, a
    // click never changes the face.
    const Case cases[] = {
        {"click, then switch", Order::ClickThenSwitch, true,
         {"click-Start", "forward+STOP", "switch+STOP"},
         {"click+STOP", "back+Start", "switch+Start"}},
        {"switch, then click", Order::SwitchThenClick, true,
         {"forward+STOP", "switch+STOP", "click+STOP"},
         {"back+Start", "switch+Start", "click-Start"}},
        {"not switchable, click first", Order::ClickThenSwitch, false, {"click-Start"}, {"click-Start"}},
        {"not switchable, switch first", Order::SwitchThenClick, false, {"click-Start"}, {"click-Start"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Logged b(c.SwitchOrder);
        b.Button.SetSwitchable(c.Switchable);
        b.Button.click();
        EXPECT_EQ(b.Events, c.FirstClick);
        b.Events.clear();
        b.Button.click();
        EXPECT_EQ(b.Events, c.SecondClick);
        EXPECT_FALSE(b.Button.Swithced());
        EXPECT_EQ(b.Button.text(), QStringLiteral("Start"));
    }
}

TEST(SwitchSpeedBtnTest, HandlerThatClearsSwitchableKeepsTheFace)
{
    Logged b(TSwitchSpeedBtn::TSwitchOrder::ClickThenSwitch);
    b.Button.SetSwitchable(true);
    // Replaces the logging handler. It runs before the switch in this order, so clearing
    // Switchable here still stops the switch, and no switch event is logged.
    b.Button.OnClick = [&](QObject *) { b.Button.SetSwitchable(false); };
    b.Button.click();
    EXPECT_FALSE(b.Button.Swithced());
    EXPECT_EQ(b.Button.text(), QStringLiteral("Start"));
    EXPECT_TRUE(b.Events.isEmpty());
}

TEST(SwitchSpeedBtnTest, DirectSwitchesFireOnlyOnAChange)
{
    Logged b(TSwitchSpeedBtn::TSwitchOrder::ClickThenSwitch);
    // The button starts on its first face, so switching back changes nothing and fires nothing.
    // The repeated SwitchForward below is silent for the same reason.
    b.Button.SwitchBack();
    EXPECT_TRUE(b.Events.isEmpty());
    b.Button.SwitchForward();
    b.Button.SwitchForward();
    EXPECT_EQ(b.Events, QStringList({"forward+STOP", "switch+STOP"}));
    EXPECT_EQ(b.Button.Glyph().toImage().pixelColor(0, 0), QColor(Qt::red));
    b.Events.clear();
    b.Button.Toggle();
    EXPECT_EQ(b.Events, QStringList({"back+Start", "switch+Start"}));
    EXPECT_EQ(b.Button.Glyph().toImage().pixelColor(0, 0), QColor(Qt::green));
}

TEST(SwitchSpeedBtnTest, SwitchGlyphIsACopy)
{
    TSwitchSpeedBtn button;
    QPixmap source = filled(Qt::red);
    button.SetSwitchGlyph(source);
    {
        // Painting on the source after handing it over shows that the button's glyph stays red.
        QPainter p(&source);
        p.fillRect(source.rect(), Qt::blue);
    }
    EXPECT_EQ(button.SwitchGlyph().toImage().pixelColor(0, 0), QColor(Qt::red));
    button.SwitchForward();
    EXPECT_EQ(button.Glyph().toImage().pixelColor(0, 0), QColor(Qt::red));
}

} // namespace

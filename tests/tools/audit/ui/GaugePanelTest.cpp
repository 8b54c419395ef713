// The gauge panel: what each style paints, when the animation runs, how it
// turns at the ends, and the attributes' setters.

#include "tools/audit/ui/uGaugePanels.h"

#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

namespace {

// Checks the gauge panel by calling PaintGauge directly and reading the pixels of the picture it
// returns. The fixture gives background, font, bar and bar text four different colours, so a
// pixel's colour tells which part painted it. Each paint of an animated style also moves the
// offset by the step, so the tests advance the animation by painting repeatedly and never wait for
// the timer; the timer itself is checked through Animating(). Style, visibility and enabled state
// act separately: an invisible gauge can still animate, and a disabled one does not.
class GaugePanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_parent.resize(300, 100);
        // The parent widget owns the panel and deletes it, so the fixture keeps a plain pointer.
        m_gauge = new TGaugePanel(&m_parent);
        // At 100 pixels wide, one percent is one column, which lets the tests use positions as
        // column numbers.
        m_gauge->resize(100, 20);
        QPalette p = m_gauge->palette();
        p.setColor(QPalette::Window, Qt::white);
        p.setColor(QPalette::WindowText, Qt::black);
        m_gauge->setPalette(p);
        m_gauge->GaugeAttrs().SetColor(Qt::blue);
        m_gauge->GaugeAttrs().SetTextColor(Qt::yellow);
    }
    // Colours found in a column of the picture.
    static QSet<QRgb> column(const QImage &I, int X)
    {
        QSet<QRgb> out;
        for (int y = 0; y < I.height(); ++y)
            out.insert(I.pixel(X, y) & 0xFFFFFF);
        return out;
    }

    QWidget m_parent;
    TGaugePanel *m_gauge = nullptr;
};

TEST_F(GaugePanelTest, ANewPanelHasTheDefaults)
{
    // A panel of its own, as the fixture's already has changed colours and size.
    TGaugePanel g;
    EXPECT_EQ(g.size(), QSize(150, 40));
    EXPECT_EQ(g.SpeedRefresh(), 50);
    EXPECT_EQ(g.TextAlignment(), taLeftJustify);
    EXPECT_EQ(g.GaugeAttrs().Position(), 0);
    EXPECT_EQ(g.GaugeAttrs().Speed(), 4);
    EXPECT_EQ(g.GaugeAttrs().Style(), gsPercent);
    EXPECT_FALSE(g.GaugeAttrs().Visible());
    // The step starts at 1 although the speed is 4; it takes the speed's value when SetSpeed is
    // called.
    EXPECT_EQ(g.GaugeAttrs().Step(), 1);
    EXPECT_EQ(g.GaugeAttrs().Color(), g.palette().color(QPalette::Highlight));
    EXPECT_FALSE(g.Animating());
}

TEST_F(GaugePanelTest, AnInvisibleGaugePaintsOnlyItsBackgroundEvenWhileAnimating)
{
    // The gauge is left at its default, invisible, yet the style alone starts the timer.
    m_gauge->GaugeAttrs().SetStyle(gsIndeterminate2);
    EXPECT_TRUE(m_gauge->Animating());
    // Several paints, so that a bar showing up only after the animation has moved would be caught
    // too.
    for (int i = 0; i < 5; ++i) {
        const QImage picture = m_gauge->PaintGauge();
        for (int x = 0; x < picture.width(); x += 7)
            EXPECT_EQ(column(picture, x), QSet<QRgb>{0xFFFFFF});
    }
}

TEST_F(GaugePanelTest, PercentBarCutsAtThePositionAndShowsItsText)
{
    m_gauge->GaugeAttrs().SetVisible(true);
    struct Case
    {
        int position;
        int barEnd;  // first column that is background, -1 for none
    };
    // Position 10 on 100 columns fills columns 0 to 9, so column 10 is the first background one;
    // at 100 no background is left.
    for (const Case c : {Case{0, 0}, Case{10, 10}, Case{100, -1}}) {
        m_gauge->GaugeAttrs().SetPosition(c.position);
        const QImage picture = m_gauge->PaintGauge();
        // The text sits at the left; columns right of it show bar or background only.
        const int probe = 90;
        // Column 90 is bar only for position 100; for 0 and 10 it lies beyond the bar's end.
        if (c.barEnd < 0 || probe < c.barEnd)
            EXPECT_EQ(column(picture, probe), QSet<QRgb>{0x0000FF}) << c.position;
        else
            EXPECT_EQ(column(picture, probe), QSet<QRgb>{0xFFFFFF}) << c.position;
        // Text over the bar is drawn in the text colour, over the rest in
        // the font colour: "0%" lies on the background only, "100%" on the
        // bar only.
        const int end = c.barEnd < 0 ? 100 : c.barEnd;
        bool overBar = false, overRest = false;
        for (int x = 0; x < 40; ++x) {
            const QSet<QRgb> colours = column(picture, x);
            // Taking the part's own colour out of the set leaves text pixels. At position 10
            // columns 0 to 9 are checked against blue and 10 to 39 against white, and text must
            // turn up in both.
            if (x < end)
                overBar = overBar || !(colours - QSet<QRgb>{0x0000FF}).isEmpty();
            else
                overRest = overRest || !(colours - QSet<QRgb>{0xFFFFFF}).isEmpty();
        }
        // At 0 the bar has no columns, so nothing can be found over it; at 100 the same holds for
        // the rest.
        EXPECT_EQ(overBar, c.position > 0) << c.position;
        EXPECT_EQ(overRest, c.position < 100) << c.position;
    }
}

TEST_F(GaugePanelTest, PositionChangesFireOnChangedOnlyWhenEnabledAndChanged)
{
    int changes = 0;
    m_gauge->OnChanged = [&](QObject *) { ++changes; };
    m_gauge->GaugeAttrs().SetPosition(10);
    // Setting the same position again must not fire a second time.
    m_gauge->GaugeAttrs().SetPosition(10);
    EXPECT_EQ(changes, 1);
    m_gauge->setEnabled(false);
    // While disabled the panel takes the new position but stays silent.
    m_gauge->GaugeAttrs().SetPosition(20);
    EXPECT_EQ(changes, 1);
    // Values above the range are cut to 100, on a disabled panel as well.
    m_gauge->GaugeAttrs().SetPosition(250);
    EXPECT_EQ(m_gauge->GaugeAttrs().Position(), 100);
}

TEST_F(GaugePanelTest, AnimatedStylesRunTheTimerOnlyOnAnEnabledPanel)
{
    m_gauge->GaugeAttrs().SetStyle(gsIndeterminate2);
    EXPECT_TRUE(m_gauge->Animating());
    m_gauge->GaugeAttrs().SetStyle(gsPercent);
    EXPECT_FALSE(m_gauge->Animating());
    m_gauge->setEnabled(false);
    // The style is chosen while disabled, so the timer must wait; enabling the panel below then
    // starts it without another style change.
    m_gauge->GaugeAttrs().SetStyle(gsIndeterminate);
    EXPECT_FALSE(m_gauge->Animating());
    m_gauge->setEnabled(true);
    EXPECT_TRUE(m_gauge->Animating());
    // A new interval must not stop an animation that is running.
    m_gauge->SetSpeedRefresh(20);
    EXPECT_TRUE(m_gauge->Animating());
    EXPECT_EQ(m_gauge->SpeedRefresh(), 20);
}

TEST_F(GaugePanelTest, SpeedKeepsTheDirectionAndIgnoresZero)
{
    TGaugeAttrs &a = m_gauge->GaugeAttrs();
    // Zero leaves the speed at 4, but the step still goes from its initial 1 to 4.
    a.SetSpeed(0);
    EXPECT_EQ(a.Speed(), 4);
    EXPECT_EQ(a.Step(), 4);
    // A negative value does not change the speed either; direction lives in the sign of the step.
    a.SetSpeed(-3);
    EXPECT_EQ(a.Speed(), 4);
    a.SetSpeed(6);
    EXPECT_EQ(a.Step(), 6);
}

TEST_F(GaugePanelTest, TheBallBouncesBetweenTheEnds)
{
    TGaugeAttrs &a = m_gauge->GaugeAttrs();
    a.SetVisible(true);
    a.SetStyle(gsIndeterminate);
    a.SetSpeed(5);
    // Start values outside any possible offset, so the first paint replaces both.
    int minOffset = 1000, maxOffset = -1000;
    bool turnedLeft = false;
    // At 5 pixels a paint, 100 paints cover about 500 pixels, enough to cross the 100-pixel panel
    // and return more than once.
    for (int i = 0; i < 100; ++i) {
        m_gauge->PaintGauge();
        minOffset = qMin(minOffset, m_gauge->Offset());
        maxOffset = qMax(maxOffset, m_gauge->Offset());
        // A negative step means the ball is moving left.
        turnedLeft = turnedLeft || a.Step() < 0;
    }
    EXPECT_TRUE(turnedLeft);
    // Band height 20 - 2 * 6 = 8: the ball turns once offset + 9 reaches the width.
    EXPECT_GE(maxOffset + 9, 100);
    EXPECT_LT(maxOffset, 100);
    EXPECT_LE(minOffset, 1);
    // The ball may overshoot the left end by at most one step of 5 before it turns.
    EXPECT_GE(minOffset, -5);
}

TEST_F(GaugePanelTest, TheStripSlidesOutOnTheLeftAndKeepsItsFirstLook)
{
    TGaugeAttrs &a = m_gauge->GaugeAttrs();
    a.SetVisible(true);
    a.SetStyle(gsIndeterminate2);
    a.SetSpeed(10);
    // The first paint builds the strip from the current size and colours, so it has to come before
    // Gradient() is read.
    m_gauge->PaintGauge();
    const QImage strip = m_gauge->Gradient();
    ASSERT_EQ(strip.size(), QSize(100, 20));
    // The strip runs from the background white at its left end to the bar's blue at its right.
    EXPECT_EQ(strip.pixel(0, 0) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(strip.pixel(99, 0) & 0xFFFFFF, 0x0000FFu);
    int minOffset = 1000;
    // 60 paints of 10 pixels make 600, enough for the 100-pixel strip to leave the panel entirely,
    // which is offset -100.
    for (int i = 0; i < 60; ++i) {
        m_gauge->PaintGauge();
        minOffset = qMin(minOffset, m_gauge->Offset());
    }
    EXPECT_LE(minOffset, -100);
    // A later size or colour does not change the strip.
    m_gauge->resize(100, 40);
    a.SetColor(Qt::red);
    m_gauge->PaintGauge();
    EXPECT_EQ(m_gauge->Gradient().size(), QSize(100, 20));
    EXPECT_EQ(m_gauge->Gradient().pixel(99, 0) & 0xFFFFFF, 0x0000FFu);
}

TEST_F(GaugePanelTest, AssignCopiesPositionAndStyleOnly)
{
    TGaugePanel other(&m_parent);
    other.GaugeAttrs().SetPosition(40);
    other.GaugeAttrs().SetStyle(gsIndeterminate);
    other.GaugeAttrs().SetVisible(true);
    m_gauge->GaugeAttrs().Assign(other.GaugeAttrs());
    EXPECT_EQ(m_gauge->GaugeAttrs().Position(), 40);
    EXPECT_EQ(m_gauge->GaugeAttrs().Style(), gsIndeterminate);
    // Visibility stays the target's own, although the source is visible.
    EXPECT_FALSE(m_gauge->GaugeAttrs().Visible());
    // The copied style takes effect as if set directly: it starts the timer on this enabled panel.
    EXPECT_TRUE(m_gauge->Animating());
}

} // namespace

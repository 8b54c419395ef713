// The submitter's small controls: the seven-segment display, the animated
// gauge's colour table and picture, and the page control that refuses
// disabled pages.

#include "tools/searchengine/ui/Led.h"
#include "tools/searchengine/ui/PageControlEx.h"
#include "tools/searchengine/ui/imGauge.h"

#include "tests/shared/zbcommon/QtPrinters.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QTabBar>

#include <gtest/gtest.h>

namespace {

QImage ledPicture(int Value, int Digits, int Width = 25)
{
    TLed led;
    led.resize(Width, 18);
    led.SetDigitNum(Digits);
    led.SetValue(Value);
    return led.Picture();
}

int litPixels(const QImage &Picture, const QColor &Digit)
{
    int lit = 0;
    for (int y = 0; y < Picture.height(); ++y)
        for (int x = 0; x < Picture.width(); ++x)
            lit += Picture.pixelColor(x, y) == Digit;
    return lit;
}

TEST(LedTest, ShowsOnlyTheRightmostDigits)
{
    const QColor lime(0, 255, 0);
    struct Case
    {
        int Value;
        int Digits;
        int SameAs;  // the value whose picture it must equal
    };
    const Case same[] = {{12345, 3, 345}, {4000, 1, 0}, {987654, 2, 54}, {12345, 5, 12345}};
    for (const Case &c : same)
        EXPECT_TRUE(ledPicture(c.Value, c.Digits, 60) == ledPicture(c.SameAs, c.Digits, 60)) << c.Value;
    EXPECT_FALSE(ledPicture(345, 3) == ledPicture(245, 3));
    EXPECT_FALSE(ledPicture(12345, 3, 60) == ledPicture(12345, 4, 60));

    // "1" lights the two right uprights only; "8" all seven segments.
    EXPECT_EQ(litPixels(ledPicture(1, 1), lime), 2 * 4);
    EXPECT_EQ(litPixels(ledPicture(8, 1), lime), 3 * 4 + 4 * 4);

    // A negative value empties the display and keeps the value.
    TLed led;
    led.SetValue(42);
    led.SetValue(-5);
    EXPECT_EQ(led.Value(), 42);
    EXPECT_EQ(litPixels(led.Picture(), lime), 0);
    EXPECT_EQ(led.size(), QSize(25, 18));
    EXPECT_EQ(led.Picture().pixelColor(0, 0), QColor(Qt::gray));
    EXPECT_EQ(led.Picture().pixelColor(24, 17), QColor(Qt::white));
}

// A new gauge: 100 x 25, a 50-pixel bar stepping 1 every 10 ms to the
// right, the button face behind a bar whose head has the inactive caption's
// colour (not the selection's).
TEST(GaugeTest, ANewGaugeHasItsDefaults)
{
    TimGauge gauge;
    const QColor face = gauge.palette().color(QPalette::Button);
    EXPECT_EQ(gauge.size(), QSize(100, 25));
    EXPECT_EQ(gauge.GaugeSize(), 50);
    EXPECT_EQ(gauge.Interval(), 10);
    EXPECT_EQ(gauge.StepSize(), 1);
    EXPECT_EQ(gauge.GaugeDirection(), gdRight);
    EXPECT_EQ(gauge.BorderStyle(), 1);
    EXPECT_EQ(gauge.Color(), face);
    EXPECT_EQ(gauge.BackColor(), face);
    EXPECT_EQ(gauge.FrontColor(), QColor(128, 128, 128));
    EXPECT_EQ(gauge.ColorTable().back(), QColor(128, 128, 128));
    EXPECT_EQ(gauge.ColorTable().front(), face);
}

TEST(GaugeTest, ColourTableFadesFromBackToFront)
{
    TimGauge gauge;
    gauge.SetBackColor(QColor(200, 0, 100));
    gauge.SetFrontColor(QColor(0, 100, 100));
    gauge.SetGaugeSize(5);
    const std::vector<QColor> expected = {QColor(200, 0, 100), QColor(150, 25, 100), QColor(100, 50, 100),
                                          QColor(50, 75, 100), QColor(0, 100, 100)};
    EXPECT_EQ(gauge.ColorTable(), expected);
    gauge.SetGaugeSize(3);
    gauge.SetFrontColor(QColor(1, 0, 0));
    gauge.SetBackColor(QColor(0, 0, 0));
    // 1 x 1 / 2 truncates to 0.
    EXPECT_EQ(gauge.ColorTable(), (std::vector<QColor>{QColor(0, 0, 0), QColor(0, 0, 0), QColor(1, 0, 0)}));
    gauge.SetGaugeSize(1);
    EXPECT_EQ(gauge.ColorTable(), std::vector<QColor>{QColor(1, 0, 0)});
    gauge.SetGaugeSize(500);
    EXPECT_EQ(gauge.GaugeSize(), 100);
    gauge.SetStepSize(100);
    EXPECT_EQ(gauge.StepSize(), 1);
}

TEST(GaugeTest, BarDrawsTheLeadingColoursOfItsTable)
{
    TimGauge gauge;
    gauge.resize(102, 25);  // a 100-pixel inner width inside the border
    gauge.SetCtl3D(false);
    gauge.SetColor(Qt::white);
    gauge.SetBackColor(QColor(0, 0, 0));
    gauge.SetFrontColor(QColor(245, 0, 0));
    gauge.SetGaugeSize(50);
    const std::vector<QColor> &table = gauge.ColorTable();
    const auto column = [&](int X) { return gauge.Picture().pixelColor(X, 12); };

    gauge.SetPercent(10);  // the head 10 pixels in: the last 10 colours
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(column(1 + i), table[size_t(40 + i)]) << i;
    EXPECT_EQ(column(11), QColor(Qt::white));

    gauge.SetPercent(80);  // the whole table, ending at pixel 80
    EXPECT_EQ(column(30), QColor(Qt::white));
    EXPECT_EQ(column(31), table.front());
    EXPECT_EQ(column(80), table.back());
    EXPECT_EQ(column(81), QColor(Qt::white));

    gauge.SetGaugeDirection(gdLeft);  // mirrored from the right edge
    EXPECT_EQ(column(71), QColor(Qt::white));
    EXPECT_EQ(column(70), table.front());
    EXPECT_EQ(column(21), table.back());
    EXPECT_EQ(column(20), QColor(Qt::white));

    gauge.SetPercent(0);
    EXPECT_EQ(column(1), QColor(Qt::white));
    EXPECT_EQ(column(100), QColor(Qt::white));
}

TEST(GaugeTest, StepTurnsRoundAtTheEnd)
{
    TimGauge gauge;
    gauge.SetPercent(97);
    gauge.Step(2);
    EXPECT_EQ(gauge.Percent(), 99);  // 97 is below 98: added
    gauge.Step(2);  // 99 is not below 98: turn round
    EXPECT_EQ(gauge.Percent(), 0);
    EXPECT_EQ(gauge.GaugeDirection(), gdLeft);
    gauge.Start();
    EXPECT_TRUE(gauge.Running());
    gauge.Stop();
    EXPECT_FALSE(gauge.Running());
}

TEST(PageControlExTest, DisabledTabKeepsTheCurrentPage)
{
    TPageControlEx pages;
    QWidget *tabs[4];
    for (int i = 0; i < 4; ++i) {
        tabs[i] = new QLabel(QStringLiteral("page %1").arg(i));
        pages.addTab(tabs[i], QStringLiteral("Tab %1").arg(i));
    }
    std::vector<int> reported;
    QObject::connect(&pages, &TPageControlEx::PageChanged, [&](int Index) { reported.push_back(Index); });
    tabs[1]->setEnabled(false);
    tabs[3]->setEnabled(false);
    EXPECT_EQ(pages.PagesEnabledMask(), 0b1010);

    pages.tabBar()->setCurrentIndex(2);
    EXPECT_EQ(pages.currentIndex(), 2);
    pages.tabBar()->setCurrentIndex(1);  // a click on a disabled tab
    EXPECT_EQ(pages.currentIndex(), 2);
    EXPECT_EQ(reported, std::vector<int>{2});
    EXPECT_FALSE(pages.SetActivePage(3));
    EXPECT_EQ(pages.currentIndex(), 2);

    // The remembered page went disabled meanwhile: the last enabled page.
    tabs[2]->setEnabled(false);
    pages.tabBar()->setCurrentIndex(3);
    EXPECT_EQ(pages.currentIndex(), 0);
    EXPECT_EQ(reported, (std::vector<int>{2, 0}));
    EXPECT_EQ(pages.PagesEnabledMask(), 0b1000);
}

} // namespace

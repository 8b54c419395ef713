// The splitter bar's face: the grip chosen by the bar's length, centred,
// over the tiled dot pattern.

#include "tools/audit/ui/SanSplitter.h"

#include <gtest/gtest.h>

TEST(SanSplitterTest, TheGripFollowsTheBarsLength)
{
    struct Case
    {
        bool horizontal;
        int length;
        const char *name;
        QSize size;
    };
    const Case cases[] = {
        {false, 55, "LINE_V", {5, 16}},  {false, 56, "ARROW_V", {5, 50}}, {true, 55, "LINE_H", {16, 5}},
        {true, 56, "ARROW_H", {50, 5}}, {true, 0, "LINE_H", {16, 5}},
    };
    for (const Case &c : cases) {
        const QString name = ::TSanSplitter::GripName(c.horizontal, c.length);
        EXPECT_EQ(name, QLatin1String(c.name)) << c.length;
        EXPECT_EQ(::TSanSplitter::GripPicture(name).size(), c.size) << c.name;
    }
}

TEST(SanSplitterTest, TheFaceTilesTheDotsAndCentresTheGrip)
{
    const QColor color(0xD4, 0xD0, 0xC8);
    // A vertical bar 7 wide and 101 high: the arrow at ((7-5)/2, (101-50)/2).
    const QImage face = ::TSanSplitter::Face(QSize(7, 101), false, color);
    EXPECT_EQ(face.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(face.pixelColor(1, 1), QColor(128, 128, 128));
    EXPECT_EQ(face.pixelColor(2, 2), QColor(Qt::white));
    EXPECT_EQ(face.pixelColor(3, 3), QColor(128, 128, 128));
    EXPECT_EQ(face.pixelColor(1, 0), color);
    EXPECT_EQ(face.pixelColor(4, 4), QColor(Qt::white)); // the pattern repeats
    const QImage grip = ::TSanSplitter::GripPicture(QStringLiteral("ARROW_V"));
    for (int y = 0; y < grip.height(); ++y)
        for (int x = 0; x < grip.width(); ++x)
            ASSERT_EQ(face.pixelColor(1 + x, 25 + y), grip.pixelColor(x, y)) << x << "," << y;
    EXPECT_NE(face.pixelColor(1, 24), grip.pixelColor(0, 0)); // above the grip: the dots
}

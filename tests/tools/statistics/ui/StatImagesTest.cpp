// The statistics window's image list: every image is drawn and no two look
// the same (without text labels a button is told apart by its picture only).
#include "tools/statistics/ui/StatImages.h"

#include <QtCore/QRect>
#include <QtGui/QImage>

#include <gtest/gtest.h>

using namespace zb::stat;

namespace {

// The rectangle of the pixels that are at least half covered; empty when none.
QRect paintedArea(const QImage &Image)
{
    QRect area;
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x)
            if (qAlpha(Image.pixel(x, y)) >= 128)
                area |= QRect(x, y, 1, 1);
    return area;
}

} // namespace

TEST(StatImages, EveryImageIsDrawnLargeEnoughAndUnlikeTheOthers)
{
    for (int size : {TStatImageList::kSize, 32}) {
        QList<QImage> seen;
        for (int i = 0; i < TStatImageList::Count(); ++i) {
            const QImage image = TStatImageList::Pixmap(i, size).toImage();
            ASSERT_EQ(image.size(), QSize(size, size));
            // At least half the square in its larger direction.
            const QRect area = paintedArea(image);
            EXPECT_GE(std::max(area.width(), area.height()), size / 2) << "image " << i << " at " << size;
            EXPECT_FALSE(seen.contains(image)) << "image " << i << " looks like image " << seen.indexOf(image) << " at "
                                               << size;
            seen << image;
            // The icon gives back exactly the list's picture at that size.
            EXPECT_EQ(TStatImageList::Icon(i).pixmap(size).toImage(), image) << "image " << i << " at " << size;
        }
    }
}

TEST(StatImages, AnIndexOutsideTheListIsAnEmptyPicture)
{
    for (int i : {-1, TStatImageList::Count(), 1000}) {
        const QImage image = TStatImageList::Pixmap(i).toImage();
        EXPECT_EQ(image.size(), QSize(TStatImageList::kSize, TStatImageList::kSize));
        EXPECT_TRUE(paintedArea(image).isEmpty()) << i;
    }
}

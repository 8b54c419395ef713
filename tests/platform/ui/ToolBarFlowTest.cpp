// Tool bars in a wrapping dock row: one row where they fit side by side,
// and the bars that no longer fit on the rows below, in their order, each
// row as high as its highest bar; the dock's height follows its width.
#include "platform/ui/ToolBarFlow.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

namespace {

TEST(ToolBarFlow, BarsWrapOntoRowsInTheirOrderAsTheWidthAsks)
{
    QWidget window;
    auto *outer = new QVBoxLayout(&window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *dock = new QWidget(&window);
    auto *flow = new zb::platform::ToolBarFlow(dock);
    QToolBar *bars[3];
    const int widths[] = {150, 200, 100};
    const int heights[] = {40, 24, 30};
    for (int i = 0; i < 3; ++i) {
        bars[i] = new QToolBar(dock);
        auto *label = new QLabel(QStringLiteral("bar %1").arg(i), bars[i]);
        label->setFixedSize(widths[i], heights[i]);
        bars[i]->addWidget(label);
        flow->addWidget(bars[i]);
    }
    outer->addWidget(dock);
    outer->addWidget(new QWidget(&window), 1);
    window.show();
    const int w0 = bars[0]->sizeHint().width(), w1 = bars[1]->sizeHint().width(), w2 = bars[2]->sizeHint().width();

    const struct
    {
        int width;
        int rows[3]; // each bar's row
    } cases[] = {
        {w0 + w1 + w2 + 40, {0, 0, 0}},
        {w0 + w1 + w2 - 1, {0, 0, 1}},
        {w0 + w1, {0, 0, 1}},
        {w0 + w1 - 1, {0, 1, 1}}, // the second and third fit together
        {std::max({w0, w1, w2}) + 1, {0, 1, 2}},
        {w0 + w1 + w2 + 40, {0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        window.resize(c.width, 400);
        window.layout()->activate();
        // Each row as high as its highest bar, one under another.
        int rowHeight[3] = {0, 0, 0};
        for (int i = 0; i < 3; ++i)
            rowHeight[c.rows[i]] = std::max(rowHeight[c.rows[i]], bars[i]->sizeHint().height());
        int rowTop[3] = {0, rowHeight[0], rowHeight[0] + rowHeight[1]};
        for (int i = 0; i < 3; ++i) {
            const int row = c.rows[i];
            const QRect g = bars[i]->geometry();
            EXPECT_TRUE(bars[i]->isVisible()) << "bar " << i;
            EXPECT_GE(g.top(), rowTop[row]) << "bar " << i;
            EXPECT_LE(g.bottom(), rowTop[row] + rowHeight[row] - 1) << "bar " << i;
            // after the bars before it on its row, whole and inside the window
            if (i > 0 && c.rows[i - 1] == row) {
                EXPECT_GT(g.left(), bars[i - 1]->geometry().right()) << "bar " << i;
            } else {
                EXPECT_EQ(g.left(), 0) << "bar " << i;
            }
            EXPECT_GE(g.width(), bars[i]->sizeHint().width()) << "bar " << i;
            EXPECT_LE(g.right(), window.width() - 1) << "bar " << i;
        }
        EXPECT_EQ(dock->height(), rowHeight[0] + rowHeight[1] + rowHeight[2]);
    }
}

} // namespace

/*
 * Checks the splash windows that ShowSplash and ShowLogoSplash return: where the text starts,
 * whether the picture or the animation shows, how large the form gets and when it paints. Each
 * form is held in a unique_ptr, because the caller owns what these functions return. The screen
 * width used for measuring is a setting outside the form, so a test that changes it has to put it
 * back.
 */
#include "host/ui/uSplashForm.h"

#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <memory>

using namespace zb::host;

namespace {
// Sets the width for the enclosing scope; the destructor passes 0, so a later test does not
// inherit the narrow screen.
struct ScreenWidth
{
    explicit ScreenWidth(int w) { setSplashScreenWidth(w); }
    ~ScreenWidth() { setSplashScreenWidth(0); }
};
} // namespace

TEST(SplashForm, MeasuringRectangleFollowsTheScreenWidth)
{
    // The wider screens give half the width less 64: 640 / 2 - 64 = 256 and 1280 / 2 - 64 = 576.
    // At 400 that would be 136, but 238 is expected, so the narrow screen needs its own row.
    const struct { int screen; int right; } cases[] = {{640, 256}, {400, 238}, {1280, 576}};
    for (const auto &c : cases)
        EXPECT_EQ(TSplashForm::measureRight(56, c.screen), c.right) << c.screen;
}

TEST(SplashForm, WithoutGlyphTheTextStartsAtSixteen)
{
    std::unique_ptr<TSplashForm> form(ShowSplash(nullptr, QStringLiteral("Communicating with Zembra Data Center. Please wait...")));
    EXPECT_EQ(form->messageLabel()->x(), 16);
    EXPECT_FALSE(form->picture()->isVisible());
    EXPECT_FALSE(form->animation()->isVisible());
    EXPECT_EQ(form->clientHeight(), 64);
    EXPECT_GE(form->clientWidth(), form->messageLabel()->geometry().right() + 16);
    EXPECT_FALSE(form->isEnabled());
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST(SplashForm, GlyphOrAnimation)
{
    QImage glyph(32, 32, QImage::Format_ARGB32);
    glyph.fill(Qt::red);
    std::unique_ptr<TSplashForm> still(ShowSplash(&glyph, QStringLiteral("x")));
    // The text moves from 16 to 56; the 40 extra pixels hold the 32-pixel glyph and a gap of 8.
    EXPECT_EQ(still->messageLabel()->x(), 56);
    EXPECT_TRUE(still->picture()->isVisible());

    QImage strip(96, 32, QImage::Format_ARGB32);
    strip.fill(Qt::blue);
    std::unique_ptr<TSplashForm> moving(ShowSplash(&strip, QStringLiteral("x"), true));
    EXPECT_TRUE(moving->animation()->isVisible());
    EXPECT_TRUE(moving->animation()->isActive());
    // Cut into squares of its height, the strip gives 96 / 32 = 3 frames.
    EXPECT_EQ(moving->animation()->frameCount(), 3);
    EXPECT_FALSE(moving->picture()->isVisible());
}

TEST(SplashForm, TallTextStartsTenBelowTheTopAndIsClipped)
{
    // With a width of 400 the 80 words wrap into more lines than 64 pixels can hold; 238 below is
    // the right edge measured for this screen.
    ScreenWidth screen(400);
    QStringList words;
    for (int i = 0; i < 80; ++i)
        words << QStringLiteral("word");
    std::unique_ptr<TSplashForm> form(ShowSplash(nullptr, words.join(' ')));
    EXPECT_EQ(form->messageLabel()->y(), 10);
    EXPECT_GT(form->messageLabel()->height(), 64);
    EXPECT_EQ(form->clientHeight(), 64);
    EXPECT_LE(form->messageLabel()->geometry().right(), 238);
}

TEST(SplashForm, SameTextDoesNotRepaint)
{
    std::unique_ptr<TSplashForm> form(ShowSplash(nullptr, QStringLiteral("one")));
    EXPECT_EQ(form->immediatePaints(), 0); // the text was in place before the layout
    form->SetMessage(QStringLiteral("one"));
    EXPECT_EQ(form->immediatePaints(), 0);
    form->SetMessage(QStringLiteral("two"));
    EXPECT_EQ(form->immediatePaints(), 1);
    EXPECT_EQ(form->messageLabel()->text(), QStringLiteral("two"));
}

TEST(SplashForm, CentresOnTheGivenControl)
{
    QWidget host;
    host.setGeometry(100, 100, 400, 300);
    host.show();
    std::unique_ptr<TSplashForm> form(ShowSplash(nullptr, QStringLiteral("centred"), false, &host));
    const QPoint hostCentre = host.mapToGlobal(host.rect().center());
    // QRect::center() works in whole pixels, so centres of odd and even sizes can differ slightly;
    // hence the tolerance of 2.
    const QPoint formCentre = form->geometry().center();
    EXPECT_LE(std::abs(hostCentre.x() - formCentre.x()), 2);
    EXPECT_LE(std::abs(hostCentre.y() - formCentre.y()), 2);
}

TEST(LogoSplash, ShowsTheLogoCentredOrNothing)
{
    std::unique_ptr<TLogoSplashForm> logo(ShowLogoSplash(QStringLiteral("LOGO_SPLASH")));
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->size(), logo->image()->pixmap().size());
    EXPECT_TRUE(logo->isVisible());
    // An unknown picture name gives no window, so a caller has to check for null.
    EXPECT_EQ(ShowLogoSplash(QStringLiteral("NO_SUCH_PICTURE")), nullptr);
}

/*
 * Builds the two kinds of splash window, and paints them synchronously so they appear even when
 * the caller goes straight into blocking work. ShowSplash picks a glyph mode, places the label and
 * hands over to SetMessage, which measures the text, widens the window, repaints and re-centres
 * it. Later messages take the same path from SetMessage on. One guarded pointer holds the
 * process-wide wait splash, and the screen width override feeds both message measuring and logo
 * centring.
 */
#include "host/ui/uSplashForm.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

namespace zb::host {

namespace {

// Zero or less means no override.
int g_screenWidthOverride = 0;

QRect screenRect()
{
    // Without a primary screen a 640x480 area stands in, so the layout sums still have a size to
    // work with.
    QScreen *screen = QGuiApplication::primaryScreen();
    QRect r = screen ? screen->geometry() : QRect(0, 0, 640, 480);
    if (g_screenWidthOverride > 0)
        r.setWidth(g_screenWidthOverride);
    return r;
}

void applySplashLook(QWidget *w)
{
    w->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Showing the splash leaves the keyboard focus in the window that had it.
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    w->setEnabled(false); // takes no input
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    w->setFont(font);
}

// Places w's top-left corner so that it is centred on r.
void centreOn(QWidget *w, const QRect &r)
{
    // Halves are integer divisions: a 66 pixel wide window on a 640 pixel area from 0 lands at 320
    // - 33 = 287. A window larger than r sticks out on both sides.
    w->move(r.left() + r.width() / 2 - w->width() / 2, r.top() + r.height() / 2 - w->height() / 2);
}

constexpr int kClientSide = 64;
constexpr int kLabelLeft = 56;
constexpr int kLabelWidth = 238;

} // namespace

namespace {
// The guarded pointer turns null by itself when the form is deleted elsewhere, so WaitSplash never
// returns a dangling form.
QPointer<TSplashForm> g_waitSplash;
} // namespace

TSplashForm *WaitSplash() { return g_waitSplash; }

TSplashForm *OpenWaitSplash(const QString &Msg, QWidget *CenterOn)
{
    CloseWaitSplash();
    const QImage picture(QStringLiteral(":/host/MAIL_TRANSFER"));
    // The local picture may go out of scope afterwards, because ShowSplash converts it to a pixmap
    // of its own. If the resource did not load, the null image selects the layout without a
    // picture.
    g_waitSplash = ShowSplash(&picture, Msg, false, CenterOn, nullptr);
    return g_waitSplash;
}

void CloseWaitSplash()
{
    // A direct delete removes the window now, without waiting for an event loop; with no splash
    // open it deletes null, which does nothing.
    delete g_waitSplash.data();
    g_waitSplash = nullptr;
}

int splashScreenWidth() { return screenRect().width(); }
void setSplashScreenWidth(int width) { g_screenWidthOverride = width; }

// ---- TAnimateStrip ----------------------------------------------------------

TAnimateStrip::TAnimateStrip(QWidget *parent) : QWidget(parent), m_timer(new QTimer(this))
{
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // The test keeps the modulo from dividing by zero when no strip is set. Ticks need a
        // running event loop, so the animation stands still while the thread is blocked.
        if (frameCount() > 0)
            m_frame = (m_frame + 1) % frameCount();
        repaint(); // drawn at once, in step with the timer
    });
}

void TAnimateStrip::setStrip(const QImage &strip)
{
    m_strip = strip;
    // The old index could lie beyond the end of a shorter strip.
    m_frame = 0;
    update();
}

int TAnimateStrip::frameCount() const
{
    const int side = m_strip.height();
    // The height gives the side of a frame: 320x32 holds 10 frames. A strip narrower than its
    // height still counts as one, and an empty image as none.
    return side > 0 ? std::max(1, m_strip.width() / side) : 0;
}

void TAnimateStrip::setActive(bool active)
{
    if (active)
        m_timer->start();
    else
        m_timer->stop();
}

bool TAnimateStrip::isActive() const { return m_timer->isActive(); }

void TAnimateStrip::paintEvent(QPaintEvent *)
{
    if (m_strip.isNull())
        return;
    const int side = m_strip.height();
    QPainter p(this);
    p.drawImage(rect(), m_strip, QRect(m_frame * side, 0, side, side)); // stretched
}

// ---- TSplashForm ------------------------------------------------------------

TSplashForm::TSplashForm(QWidget *parent)
    : QFrame(parent, parent ? Qt::Widget : Qt::Window)
    , m_client(new QWidget(this))
    , m_label(new QLabel(m_client))
    , m_picture(new QLabel(m_client))
    , m_animation(new TAnimateStrip(m_client))
{
    if (!parent)
        applySplashLook(this);
    else {
        // A child splash must not go through applySplashLook, whose Qt::Window flag would turn it
        // into a top-level window.
        setEnabled(false);
        QFont font(QStringLiteral("MS Sans Serif"));
        font.setPixelSize(11);
        setFont(font);
    }
    setObjectName(QStringLiteral("SplashForm"));
    // a thin dialog frame around the client area
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    // The frame style and line width have to be set before this, since frameWidth() depends on
    // them.
    m_client->move(frameWidth(), frameWidth());

    m_label->setObjectName(QStringLiteral("lbMessage"));
    m_label->setTextFormat(Qt::PlainText); // a site's name may be in it
    m_label->setGeometry(kLabelLeft, 0, kLabelWidth, 13);
    m_label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_label->setWordWrap(true);

    m_picture->setObjectName(QStringLiteral("imGlyph"));
    m_picture->setGeometry(16, 16, 32, 32);
    m_picture->setScaledContents(true);
    m_picture->hide();

    m_animation->setObjectName(QStringLiteral("anGlyph"));
    m_animation->setGeometry(16, 16, 32, 32);
    m_animation->hide();

    setClientSize(kClientSide, kClientSide);
}

int TSplashForm::clientWidth() const { return m_client->width(); }
int TSplashForm::clientHeight() const { return m_client->height(); }

void TSplashForm::setClientSize(int width, int height)
{
    m_client->resize(width, height);
    resize(width + 2 * frameWidth(), height + 2 * frameWidth());
}

int TSplashForm::measureRight(int labelLeft, int screenWidth)
{
    Q_UNUSED(labelLeft);
    // A 1920 pixel screen gives 960 - 64 = 896; at 640 it is 256, and below 604 the minimum of 238
    // takes over.
    return std::max(screenWidth / 2 - 64, kLabelWidth);
}

void TSplashForm::SetMessage(const QString &Msg)
{
    // The label's current left edge is kept, so whoever shifts the label must do it before calling
    // this.
    const int left = m_label->x();
    const int right = measureRight(left, splashScreenWidth());
    const QFontMetrics fm(m_label->font());
    // The zero height does not limit the result: the rectangle grows downwards with the wrapped
    // lines.
    QRect measured = fm.boundingRect(QRect(left, 0, std::max(0, right - left), 0),
                                     Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, Msg);
    measured.moveLeft(left);
    // In a client area 64 high, text 26 high starts at 32 - 13 = 19, while text 80 high would
    // start at -8 and is put at 10 instead.
    int top = clientHeight() / 2 - measured.height() / 2;
    if (top < 0)
        top = 10;
    measured.moveTop(top);
    m_label->setGeometry(measured);
    // Only the width grows: text higher than the window is clipped.
    setClientSize(std::max(clientWidth(), measured.left() + measured.width() + 16), clientHeight());
    // An unchanged text skips the immediate paint, but the layout and centring are still done.
    if (m_label->text() != Msg) {
        m_label->setText(Msg);
        ++m_immediatePaints;
        repaint();
    }
    centre();
}

void TSplashForm::centre()
{
    // Null when no control was given or when it has since been destroyed; the splash then stays
    // where it is.
    QWidget *control = m_centerOn;
    if (!control)
        return;
    // The control's client area in the splash's own coordinate space: its
    // parent's when it has one, the screen's when it is a top-level window.
    QRect area = control->rect();
    if (QWidget *p = parentWidget())
        area.moveTopLeft(p->mapFromGlobal(control->mapToGlobal(QPoint(0, 0))));
    else
        area.moveTopLeft(control->mapToGlobal(QPoint(0, 0)));
    centreOn(this, area);
    control->repaint();
}

TSplashForm *ShowSplash(const QImage *Glyph, const QString &Msg, bool Animated, QWidget *CenterOn, QWidget *Parent)
{
    auto *form = new TSplashForm(Parent);
    if (Animated && Glyph && !Glyph->isNull()) {
        form->m_animation->setStrip(*Glyph);
        form->m_animation->show();
        form->m_animation->setActive(true);
    } else if (Glyph && !Glyph->isNull()) {
        form->m_picture->setPixmap(QPixmap::fromImage(*Glyph));
        form->m_picture->show();
    } else {
        // With no glyph the label takes over the glyph's left margin. SetMessage below measures
        // from this position.
        form->m_label->move(16, form->m_label->y());
    }
    form->m_centerOn = CenterOn;
    // Setting the text first makes SetMessage see no change, so the still hidden window is not
    // painted or counted; the repaint after show() does the first drawing.
    form->m_label->setText(Msg);
    form->SetMessage(Msg);
    form->show();
    form->repaint();
    return form;
}

// ---- TLogoSplashForm --------------------------------------------------------

TLogoSplashForm::TLogoSplashForm(const QImage &picture) : QWidget(nullptr), m_image(new QLabel(this))
{
    applySplashLook(this);
    setObjectName(QStringLiteral("LogoSplashForm"));
    resize(picture.size());
    m_image->setObjectName(QStringLiteral("imLogo"));
    m_image->setPixmap(QPixmap::fromImage(picture));
    m_image->setGeometry(0, 0, picture.width(), picture.height());
}

TLogoSplashForm *ShowLogoSplash(const QString &Name)
{
    QImage picture;
    if (!picture.load(QStringLiteral(":/host/") + Name, "JPG") || picture.isNull())
        return nullptr;
    auto *form = new TLogoSplashForm(picture);
    centreOn(form, screenRect());
    form->show();
    form->repaint();
    return form;
}

} // namespace zb::host

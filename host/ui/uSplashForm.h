#pragma once
// The two small borderless windows shared by the host and the tools: the logo
// splash shown while the host starts, and the wait splash (a message with an
// optional picture or animation) shown while a long step runs. Both are
// built in code, stay on top and take no input; the caller deletes them.

#include <QtGui/QImage>
#include <QtWidgets/QFrame>
#include <QtCore/QPointer>

class QLabel;
class QTimer;

namespace zb::host {

// Plays the frames of a strip picture (square frames side by side).
class TAnimateStrip : public QWidget
{
    Q_OBJECT
public:
    explicit TAnimateStrip(QWidget *parent = nullptr);
    void setStrip(const QImage &strip);
    void setActive(bool active);
    bool isActive() const;
    int frameCount() const;
    int currentFrame() const { return m_frame; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QImage m_strip;
    int m_frame = 0;
    QTimer *m_timer;
};

class TSplashForm : public QFrame
{
    Q_OBJECT
public:
    // Client area, as laid out by SetMessage (the frame is outside it).
    int clientWidth() const;
    int clientHeight() const;
    void setClientSize(int width, int height);

    // Replaces the message and lays the window out again.
    void SetMessage(const QString &Msg);

    QLabel *messageLabel() const { return m_label; }
    QLabel *picture() const { return m_picture; }
    TAnimateStrip *animation() const { return m_animation; }
    // How often the window was painted at once because its text changed.
    int immediatePaints() const { return m_immediatePaints; }

    // The right edge of the rectangle the message is measured in.
    static int measureRight(int labelLeft, int screenWidth);

private:
    friend TSplashForm *ShowSplash(const QImage *, const QString &, bool, QWidget *, QWidget *);
    explicit TSplashForm(QWidget *parent);
    void centre();

    QPointer<QWidget> m_centerOn;
    QWidget *m_client;
    QLabel *m_label;
    QLabel *m_picture;
    TAnimateStrip *m_animation;
    int m_immediatePaints = 0;
};

class TLogoSplashForm : public QWidget
{
    Q_OBJECT
public:
    QLabel *image() const { return m_image; }

private:
    friend TLogoSplashForm *ShowLogoSplash(const QString &);
    explicit TLogoSplashForm(const QImage &picture);
    QLabel *m_image;
};

// Creates, shows and returns a wait splash. Glyph may be null; with Animated
// it is a strip of frames. CenterOn: the control to centre on after each new
// message (none: no centring). Parent: none makes a top-level window.
TSplashForm *ShowSplash(const QImage *Glyph, const QString &Msg, bool Animated = false,
                        QWidget *CenterOn = nullptr, QWidget *Parent = nullptr);

// Creates, shows and returns the logo splash from the JPEG resource Name of
// the program (":/host/<Name>"), centred on the screen; null when the
// picture cannot be read.
TLogoSplashForm *ShowLogoSplash(const QString &Name);

// The process-wide wait splash: callers close a splash that is still open
// before they show their own, and close it when done.
TSplashForm *WaitSplash();
// Closes the open wait splash (if any) and shows a new one with the message.
TSplashForm *OpenWaitSplash(const QString &Msg, QWidget *CenterOn = nullptr);
void CloseWaitSplash();

// The screen's width as the splash windows see it (the primary screen's
// unless a test sets another); 0 restores the default.
int splashScreenWidth();
void setSplashScreenWidth(int width);

} // namespace zb::host

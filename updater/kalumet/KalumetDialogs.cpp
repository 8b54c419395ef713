/*
 * Shows message boxes as Qt widgets and returns the answer to the calling thread. Both
 * WidgetDialogPolicy methods build their box inside onGuiThread, which runs the work on the GUI
 * thread and blocks a caller from another thread until the box closes. Plain boxes translate style
 * bits into QMessageBox buttons and icon, then the pressed button into an ID code. Custom boxes
 * measure their text, take their geometry from LayoutCustomBox and answer with the pressed
 * button's caption. Without a QApplication no box appears and a fixed answer is returned.
 */
#include "updater/kalumet/KalumetDialogs.h"

#include <QtCore/QMetaObject>
#include <QtCore/QThread>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>

namespace zb::updater {

namespace {

// The update engine's progress window owns every box while it is open.
QWidget *ownerWindow()
{
    // The window is found by object name and exact title, so changing either one there leaves the
    // boxes without an owner.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == u"TMainForm" && w->windowTitle() == u"Zembra Updater - Update progress"
            && w->isVisible())
            return w;
    return nullptr;
}

// Runs f on the GUI thread and answers its result.
template<typename R, typename F>
R onGuiThread(F f, R headless)
{
    // The cast also fails for a plain QCoreApplication, which cannot show widgets.
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return headless;
    // A blocking queued call to the caller's own thread would deadlock, so f runs directly here.
    if (QThread::currentThread() == app->thread())
        return f();
    R result = headless;
    // Capturing by reference works because this call returns only after f has run. The GUI thread
    // must be processing events and must not itself be waiting for the caller.
    QMetaObject::invokeMethod(app, [&] { result = f(); }, Qt::BlockingQueuedConnection);
    return result;
}

QIcon systemIcon(qint32 icoType)
{
    QStyle *s = QApplication::style();
    switch (icoType) {
    case IDI_APPLICATION: return QApplication::windowIcon();
    case IDI_ERROR: return s->standardIcon(QStyle::SP_MessageBoxCritical);
    case IDI_QUESTION: return s->standardIcon(QStyle::SP_MessageBoxQuestion);
    case IDI_WARNING: return s->standardIcon(QStyle::SP_MessageBoxWarning);
    case IDI_INFORMATION: return s->standardIcon(QStyle::SP_MessageBoxInformation);
    // An unknown type gives a null icon, for which the constructor adds no icon label.
    default: return {};
    }
}

// Leaves only by a button, or by Enter while no button has the focus (result
// ""); Escape does nothing and there is no close button.
class CustomBox final : public QDialog
{
public:
    explicit CustomBox(const TCustomBox &box) : QDialog(ownerWindow())
    {
        setObjectName(QStringLiteral("KalumetCustomMsgBox"));
        setWindowTitle(box.Caption);
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        setModal(true);

        const QFontMetrics fm(font());
        TCustomBoxMetrics m;
        // Height of the text wrapped at 300 pixels; the 100000 only leaves room to grow downwards.
        // The next line measures the same text unwrapped.
        m.textHeight = fm.boundingRect(QRect(0, 0, 300, 100000), Qt::TextWordWrap, box.Text).height();
        m.lineWidth = fm.horizontalAdvance(box.Text);
        m.lineHeight = fm.height();
        const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
        m.iconWidth = m.iconHeight = iconSize;
        m.captionHeight = 0; // the window manager draws the caption outside the client area
        if (QScreen *screen = QApplication::primaryScreen()) {
            m.screenWidth = screen->geometry().width();
            m.screenHeight = screen->geometry().height();
        }
        const TCustomBoxLayout l = LayoutCustomBox(m, int(box.Buttons.size()));
        setFixedSize(l.width, l.height);
        move(l.left, l.top);

        const QIcon icon = systemIcon(box.IcoType);
        if (!icon.isNull()) {
            auto *iconLabel = new QLabel(this);
            iconLabel->setPixmap(icon.pixmap(iconSize, iconSize));
            iconLabel->setGeometry(12, 12, iconSize, iconSize);
        }
        auto *text = new QLabel(box.Text, this);
        // Wrapping is on only at the width used for the measurement above, so the two 300s must
        // change together.
        text->setWordWrap(l.textWidth == 300);
        text->setGeometry(l.textLeft, l.textTop, l.textWidth, l.textHeight);

        QPushButton *focus = nullptr;
        for (int i = 0; i < box.Buttons.size(); ++i) {
            auto *b = new QPushButton(box.Buttons.at(i), this);
            // Each button is 100 wide with a gap of 7: the third one (i = 2) starts at buttonsLeft
            // + 214.
            b->setGeometry(l.buttonsLeft + i * 107, l.buttonsTop, 100, 23);
            b->setAutoDefault(false); // Enter presses the focused button (keyPressEvent)
            const QString caption = box.Buttons.at(i);
            connect(b, &QPushButton::clicked, this, [this, caption] {
                m_result = caption;
                accept();
            });
            // The first caption that equals DefButton exactly wins; with no match, focus stays
            // null and the box takes the focus itself.
            if (!focus && caption == box.DefButton) {
                b->setDefault(true);
                focus = b;
            }
        }
        m_focus = focus;
        setFocusPolicy(Qt::StrongFocus);
    }

    // Hides QDialog::result(), which returns the int dialog code; a call through a QDialog pointer
    // gets that one instead.
    QString result() const { return m_result; }

protected:
    // Without a default button the box itself keeps the focus (Qt would give
    // it to the first button, which would then answer Enter).
    void showEvent(QShowEvent *e) override
    {
        // The base class may move the focus while showing, so the choice below has to come after
        // it.
        QDialog::showEvent(e);
        if (m_focus)
            m_focus->setFocus();
        else
            setFocus();
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        // QDialog would reject the box on Escape.
        if (e->key() == Qt::Key_Escape)
            return;
        if (e->key() == Qt::Key_Return && !e->isAutoRepeat()) {
            if (auto *b = qobject_cast<QPushButton *>(focusWidget())) {
                b->click();
                return;
            }
            reject(); // no button has the focus: the box closes with no result
            return;
        }
        QDialog::keyPressEvent(e);
    }
    // The window manager can still request a close without a close button, so the request is
    // refused.
    void closeEvent(QCloseEvent *e) override { e->ignore(); }

private:
    QString m_result;
    QPushButton *m_focus = nullptr;
};

QMessageBox::StandardButtons buttonsOf(qint32 style)
{
    // The low four bits choose the buttons and the next four the icon: 0x24 gives Yes and No with
    // the question icon. Higher bits are ignored, and an unlisted button value gives OK alone.
    switch (style & 0xF) {
    case 1: return QMessageBox::Ok | QMessageBox::Cancel;
    case 2: return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case 3: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case 4: return QMessageBox::Yes | QMessageBox::No;
    case 5: return QMessageBox::Retry | QMessageBox::Cancel;
    default: return QMessageBox::Ok;
    }
}

QMessageBox::Icon iconOf(qint32 style)
{
    switch (style & 0xF0) {
    case 0x10: return QMessageBox::Critical;
    case 0x20: return QMessageBox::Question;
    case 0x30: return QMessageBox::Warning;
    case 0x40: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

int answerCode(QMessageBox::StandardButton b)
{
    switch (b) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Abort: return IDABORT;
    case QMessageBox::Retry: return IDRETRY;
    case QMessageBox::Ignore: return IDIGNORE;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return 0;
    }
}

} // namespace

int WidgetDialogPolicy::MessageBox(const QString &Text, const QString &Caption, qint32 Style)
{
    return onGuiThread<int>(
        [&] {
            QMessageBox box(iconOf(Style), Caption, Text, buttonsOf(Style), ownerWindow());
            box.setObjectName(QStringLiteral("KalumetMsgBox"));
            return answerCode(QMessageBox::StandardButton(box.exec()));
        },
        IDCANCEL);
}

QString WidgetDialogPolicy::CustomBox(const TCustomBox &box)
{
    return onGuiThread<QString>(
        [&] {
            // The qualified name is needed because inside this method CustomBox means the method
            // itself.
            zb::updater::CustomBox dialog(box);
            dialog.exec();
            // Empty when the box was closed by Enter with no button focused, the same answer as
            // without a QApplication.
            return dialog.result();
        },
        QString());
}

} // namespace zb::updater

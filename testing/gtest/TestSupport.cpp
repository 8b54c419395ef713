#include "testing/gtest/TestSupport.h"

#include "platform/com/Unknown.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QThread>
#include <QtGui/QAction>
#include <QtGui/QTextDocument>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include <dlfcn.h>

namespace zb::testing {

QString binDir()
{
    QString dir = qEnvironmentVariable("ZB_BIN_DIR");
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() : dir;
}

QString builtFile(const QString &name)
{
    return binDir() + QLatin1Char('/') + name;
}

bool processEventsUntil(const std::function<bool()> &pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

bool prepareBrowserEngine()
{
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}

::testing::AssertionResult registerInProcess(const QString &name, void **Module)
{
    void *module = dlopen(builtFile(name).toLocal8Bit().constData(), RTLD_NOW);
    if (!module)
        return ::testing::AssertionFailure() << dlerror();
    if (Module)
        *Module = module;
    auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer"));
    if (!reg)
        return ::testing::AssertionFailure() << name.toStdString() << " has no DllRegisterServer";
    const HRESULT hr = reg();
    if (hr != S_OK)
        return ::testing::AssertionFailure() << name.toStdString() << ": DllRegisterServer answered " << hr;
    return ::testing::AssertionSuccess();
}

namespace {

bool readAsMarkup(const QString &Shown, const QString &Text, Qt::TextFormat Format)
{
    if (!Shown.contains(Text))
        return false;
    return Format == Qt::RichText || (Format == Qt::AutoText && Qt::mightBeRichText(Shown));
}

QString named(const char *Kind, const QObject *Object)
{
    return QLatin1String(Kind) + u' ' + QLatin1String(Object->metaObject()->className()) + u' ' + Object->objectName();
}

// Every cell's tip of the model (bounded: the first thousand rows of each level).
void itemTips(const QAbstractItemModel *Model, const QModelIndex &Parent, const QString &Text, const QObject *View,
              QStringList &Found)
{
    const int rows = std::min(Model->rowCount(Parent), 1000);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < Model->columnCount(Parent); ++c) {
            const QModelIndex index = Model->index(r, c, Parent);
            if (readAsMarkup(index.data(Qt::ToolTipRole).toString(), Text, Qt::AutoText))
                Found << named("cell tip", View) + QStringLiteral(" (%1,%2)").arg(r).arg(c);
            if (c == 0 && Model->hasChildren(index))
                itemTips(Model, index, Text, View, Found);
        }
    }
}

} // namespace

QStringList markupShownAsMarkup(const QWidget *Root, const QString &Text)
{
    QStringList found;
    QList<QWidget *> widgets = Root->findChildren<QWidget *>();
    widgets.prepend(const_cast<QWidget *>(Root));
    for (const QWidget *w : std::as_const(widgets)) {
        if (const auto *label = qobject_cast<const QLabel *>(w);
            label && readAsMarkup(label->text(), Text, label->textFormat()))
            found << named("label", w);
        if (readAsMarkup(w->toolTip(), Text, Qt::AutoText))
            found << named("tip", w);
        if (const auto *view = qobject_cast<const QAbstractItemView *>(w); view && view->model())
            itemTips(view->model(), view->rootIndex(), Text, w, found);
    }
    for (const QAction *a : Root->findChildren<QAction *>())
        if (readAsMarkup(a->toolTip(), Text, Qt::AutoText))
            found << named("action tip", a);
    return found;
}

void saveScreenshot(QWidget *Widget, const QString &Name)
{
    const QString folder = qEnvironmentVariable("ZB_SCREENSHOTS");
    if (folder.isEmpty() || !Widget)
        return;
    Widget->grab().save(folder + u'/' + Name + QStringLiteral(".png"));
}

} // namespace zb::testing

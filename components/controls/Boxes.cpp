/*
 * Implements a scrollable page that builds its own design and reports errors of its creation and
 * destruction hooks in one place. Construction sets up the empty content widget, and InitForm
 * later loads the design and runs FormCreate and OnCreate. Hook errors pass through reportErrorsOf
 * to HandleException, which uses one process-wide handler guarded by a mutex.
 */
#include "components/controls/Boxes.h"

#include <QtCore/QDebug>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <mutex>

namespace {

std::mutex g_handlerMutex;
TControlScrollBox::TExceptionHandler g_handler;

void reportErrorsOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (...) {
        TControlScrollBox::HandleException(std::current_exception());
    }
}

} // namespace

TControlScrollBox::TControlScrollBox(QWidget *owner) : QScrollArea(owner), m_content(new QWidget)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the content widget, so it is not deleted by hand.
    setWidget(m_content);
    resize(320, 240);
}

// The derived part is already destroyed when OnDestroy runs, so the hook may use just the base
// box. Its errors are caught because an exception leaving a destructor would terminate the
// program.
TControlScrollBox::~TControlScrollBox()
{
    if (OnDestroy)
        reportErrorsOf([this] { OnDestroy(this); });
}

void TControlScrollBox::InitForm()
{
    if (!LoadDesign())
        throw EResNotFound(QStringLiteral("Resource for %1 is not found.")
                               .arg(QString::fromLatin1(metaObject()->className()))
                               .toStdString());
    reportErrorsOf([this] {
        FormCreate();
        if (OnCreate)
            OnCreate(this);
    });
}

void TControlScrollBox::SetExceptionHandler(TExceptionHandler handler)
{
    std::lock_guard lock(g_handlerMutex);
    g_handler = std::move(handler);
}

void TControlScrollBox::HandleException(std::exception_ptr error)
{
    // The handler is copied under the lock and called outside it; otherwise one that calls
    // SetExceptionHandler would block on the non-recursive mutex.
    TExceptionHandler handler;
    {
        std::lock_guard lock(g_handlerMutex);
        handler = g_handler;
    }
    if (handler) {
        handler(error);
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        qWarning().noquote() << "TControlScrollBox:" << e.what();
    } catch (...) {
        qWarning() << "TControlScrollBox: unknown error";
    }
}

QVBoxLayout *TControlScrollBox::AddTitledPage(QStackedWidget *Notebook, const QString &PageName, const QString &Title)
{
    auto *page = new QWidget;
    page->setObjectName(PageName);
    auto *layout = new QVBoxLayout(page);
    if (!Title.isEmpty()) {
        auto *bar = new QLabel(Title, page);
        bar->setObjectName(PageName + QStringLiteral("Title"));
        bar->setAutoFillBackground(true);
        bar->setStyleSheet(QStringLiteral("QLabel { background: #808080; color: white; font-weight: bold; padding: 3px; }"));
        layout->addWidget(bar);
    }
    Notebook->addWidget(page);
    return layout;
}

#pragma once
// What the audit window's tests read and answer: the window lives in the
// plug-in module, so its parts are found by name.

#include <QtCore/QTimer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>

namespace zb::testing {

inline QString panel(QWidget *form, int i)
{
    auto *label = form->findChild<QLabel *>(QStringLiteral("StatusPanel%1").arg(i));
    return label ? label->text() : QStringLiteral("<none>");
}

inline int rows(QWidget *form, const char *view)
{
    auto *v = form->findChild<QAbstractItemView *>(QLatin1String(view));
    return v && v->model() ? v->model()->rowCount() : -1;
}

// Answers every message box the window shows, as the user would, and keeps
// their texts.
class BoxAnswerer
{
public:
    explicit BoxAnswerer(QMessageBox::StandardButton Answer) : m_answer(Answer)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->button(m_answer))
                return;
            texts << box->text();
            box->button(m_answer)->click();
        });
        m_timer.start(10);
    }
    void answer(QMessageBox::StandardButton Answer) { m_answer = Answer; }
    QStringList texts;

private:
    QMessageBox::StandardButton m_answer;
    QTimer m_timer;
};

} // namespace zb::testing

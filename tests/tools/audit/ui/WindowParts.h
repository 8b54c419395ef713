#pragma once
// What the audit window's tests read and answer: the window lives in the
// plug-in module, so its parts are found by name.

#include "testing/gtest/TestSupport.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>

namespace zb::testing {

// A small page with a title and a body.
inline QByteArray page(const QByteArray &title, const QByteArray &body)
{
    return "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}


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

// Closes a window; a close refused while a job of the window ends (the
// session reader, the scan's control job) is tried again.
inline bool closeWindow(QWidget *form)
{
    QPointer<QWidget> alive(form);
    return processEventsUntil(
        [&] {
            if (alive)
                alive->close();
            return alive.isNull();
        },
        10000);
}

// Closes every audit window of the host: no job of a window may still call
// into it while the host goes. Questions must be answered meanwhile.
inline bool closeAuditWindows(QWidget *host)
{
    bool closed = true;
    for (QWidget *form : host->findChildren<QWidget *>(QStringLiteral("AuditForm")))
        closed = closeWindow(form) && closed;
    return closed;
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
            // How the box's label shows that text to the user.
            const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
            plain << (label && label->textFormat() == Qt::PlainText);
            box->button(m_answer)->click();
        });
        m_timer.start(10);
    }
    void answer(QMessageBox::StandardButton Answer) { m_answer = Answer; }
    QStringList texts;
    QList<bool> plain;  // each box's text shown as plain text

private:
    QMessageBox::StandardButton m_answer;
    QTimer m_timer;
};

// Answers the next question that has Help as a user who reads the help
// first: presses Help, and on a later turn (the box must still be there)
// notes whether it stayed and presses Answer. Buttons: the box's buttons'
// captions without "&", sorted.
class HelpThenAnswer
{
public:
    explicit HelpThenAnswer(QMessageBox::StandardButton Answer)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, Answer] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->button(QMessageBox::Help))
                return;
            if (asked++ == 0) {
                for (QAbstractButton *b : box->buttons())
                    buttons << b->text().remove(QLatin1Char('&'));
                buttons.sort();
                box->button(QMessageBox::Help)->click();
                return;
            }
            stayed = box->isVisible();
            box->button(Answer)->click();
            m_timer.stop();
        });
        m_timer.start(10);
    }
    QStringList buttons;
    int asked = 0;
    bool stayed = false;

private:
    QTimer m_timer;
};

// Closes a window that is to ask a question first: the close is tried again
// while a job of the window ends, until the window has asked once more.
inline bool closeAsking(QWidget *form, const BoxAnswerer &answers)
{
    QPointer<QWidget> alive(form);
    const qsizetype asked = answers.texts.size();
    return processEventsUntil(
        [&] {
            if (alive && answers.texts.size() == asked)
                alive->close();
            return answers.texts.size() > asked;
        },
        10000);
}

} // namespace zb::testing

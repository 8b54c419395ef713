#include "tools/statistics/ui/StatDateEdit.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextCharFormat>
#include <QtWidgets/QCalendarWidget>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

TStatDateEdit::TStatDateEdit(const QDate &Date, QWidget *Parent) : QDateEdit(Date, Parent)
{
    // The drop-down look of a date box; its button opens our own dialog.
    setCalendarPopup(true);
    setAlignment(Qt::AlignCenter);
    KeepFromTyping(this);
}

void TStatDateEdit::OpenCalendar()
{
    // On the heap: a window closed while the calendar is open (closing
    // cancels the window's open dialogs) frees it with this editor, and the
    // code after exec must then touch neither.
    const QPointer<QDialog> guard = new QDialog(this);
    QDialog &dialog = *guard;
    dialog.setObjectName(QStringLiteral("SelectDateDialog"));
    dialog.setWindowTitle(QStringLiteral("Select Date"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *calendar = new QCalendarWidget(&dialog);
    calendar->setObjectName(QStringLiteral("Calendar"));
    calendar->setFirstDayOfWeek(m_firstDay);
    calendar->setGridVisible(true);
    calendar->setDateRange(minimumDate(), maximumDate());
    calendar->setSelectedDate(date());
    // Saturdays and Sundays are the weekends, in red.
    QTextCharFormat weekend = calendar->weekdayTextFormat(Qt::Saturday);
    weekend.setForeground(Qt::red);
    calendar->setWeekdayTextFormat(Qt::Saturday, weekend);
    calendar->setWeekdayTextFormat(Qt::Sunday, weekend);
    layout->addWidget(calendar);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // A day double-clicked (or Enter on it) is the choice.
    connect(calendar, &QCalendarWidget::activated, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    if (OnCalendar)
        OnCalendar(dialog, *calendar);
    else
        dialog.exec();
    if (!guard)
        return;
    if (dialog.result() == QDialog::Accepted && calendar->selectedDate().isValid())
        setDate(calendar->selectedDate());
    delete guard.data();
}

void TStatDateEdit::keyPressEvent(QKeyEvent *Event)
{
    const bool opens = Event->key() == Qt::Key_F4 || Event->key() == Qt::Key_Space ||
                       ((Event->key() == Qt::Key_Down || Event->key() == Qt::Key_Up) && (Event->modifiers() & Qt::AltModifier));
    if (opens) {
        OpenCalendar();
        Event->accept();
        return;
    }
    // Focus keys go on; nothing else reaches the date.
    if (Event->key() == Qt::Key_Tab || Event->key() == Qt::Key_Backtab) {
        QDateEdit::keyPressEvent(Event);
        return;
    }
    Event->ignore();
}

void TStatDateEdit::mousePressEvent(QMouseEvent *Event)
{
    if (isEnabled()) {
        setFocus(Qt::MouseFocusReason);
        OpenCalendar();
    }
    Event->accept();
}

void TStatDateEdit::wheelEvent(QWheelEvent *Event)
{
    Event->ignore();
}

void TStatDateEdit::contextMenuEvent(QContextMenuEvent *Event)
{
    Event->accept();
}

void KeepFromTyping(QAbstractSpinBox *Box)
{
    // The box's own text field takes no typing, pasting or dropping; the
    // box still steps its value by its arrows and the arrow keys.
    if (auto *edit = Box->findChild<QLineEdit *>())
        edit->setReadOnly(true);
    Box->setContextMenuPolicy(Qt::NoContextMenu);
}

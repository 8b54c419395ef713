#pragma once
// The statistics window's date editor and year boxes: their dates are
// chosen, never typed.
//
// TStatDateEdit shows the date centred with a drop-down button; a click on
// it (or F4, Alt+Down, Space) opens the calendar dialog "Select Date",
// whose first weekday follows the site's week start and whose Saturdays and
// Sundays are marked as weekends. A chosen day becomes the editor's date
// (dateChanged, as any other change); keys, the wheel and pasting change
// nothing. Main thread only.

#include <QtWidgets/QDateEdit>

#include <functional>

class QAbstractSpinBox;
class QCalendarWidget;
class QDialog;

class TStatDateEdit : public QDateEdit
{
    Q_OBJECT
public:
    explicit TStatDateEdit(const QDate &Date, QWidget *Parent = nullptr);

    // The calendar's first weekday (the site's week start).
    void SetFirstDayOfWeek(Qt::DayOfWeek Day) { m_firstDay = Day; }
    Qt::DayOfWeek FirstDayOfWeek() const { return m_firstDay; }
    // Opens the calendar dialog; a day chosen there becomes the date.
    void OpenCalendar();
    // In place of the dialog's modal run (tests): the dialog and its
    // calendar; the dialog's result decides as the user's would.
    std::function<void(QDialog &Dialog, QCalendarWidget &Calendar)> OnCalendar;

protected:
    void keyPressEvent(QKeyEvent *Event) override;
    void mousePressEvent(QMouseEvent *Event) override;
    void wheelEvent(QWheelEvent *Event) override;
    void contextMenuEvent(QContextMenuEvent *Event) override;

private:
    Qt::DayOfWeek m_firstDay = Qt::Monday;
};

// A spin box whose value the arrows and the arrow keys step but typing
// cannot change (the year boxes).
void KeepFromTyping(QAbstractSpinBox *Box);

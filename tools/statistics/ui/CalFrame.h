#pragma once
// TCalFrame: the drop-down picker of the week and month boxes: the weeks of
// a year (Mode 1) or its twelve months (Mode 0), a year box and "Apply".
// Apply, Enter and a double click post WM_CLOSE_PICKER with 1 to the
// statistics window; Escape posts it with 0. ChosenDate is the day the
// picker would apply: the same weekday in the chosen week, the same day
// (cut to the month's length) in the chosen month.

#include <QtCore/QDate>
#include <QtWidgets/QFrame>

class QListWidget;
class QListWidgetItem;
class QSpinBox;
class QToolButton;

class TCalFrame : public QFrame
{
    Q_OBJECT
public:
    TCalFrame(QWidget *Parent, QObject *Window, int Mode, int SundayWeeks, const QDate &Chosen);

    int Mode = 0;
    int SundayWeeks = 0;
    QDate ChosenDate;
    int TodayItem = -1;
    QListWidget *ListBox = nullptr;
    QSpinBox *YearDateRxSpinEdit = nullptr;
    QToolButton *ApplySpeedButton = nullptr;

    void FillList();
    // A click in the list or a change of the year box.
    void ListBoxClick();
    // Posts the close message (1: apply).
    void Close(bool Apply);

protected:
    void keyPressEvent(QKeyEvent *Event) override;

private:
    void markCurrent(QListWidgetItem *Item);
    QObject *m_window;
    bool m_filling = false;
};

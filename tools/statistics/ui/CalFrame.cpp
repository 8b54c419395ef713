/*
 * Lets the user pick a week or a month of a year from a small list. The constructor builds the
 * widgets, has FillList select the row and year that fit ChosenDate, and only then connects the
 * signals. After that, clicks and year changes go through ListBoxClick, which moves ChosenDate,
 * while Close only posts the outcome to the window. m_filling keeps FillList's own change of the
 * year box from coming back as if the user had made it.
 */
#include "tools/statistics/ui/CalFrame.h"
#include "tools/statistics/ui/StatDateEdit.h"

#include "tools/statistics/engine/StatNavigation.h"
#include "tools/statistics/ui/frmStat.h"

#include "platform/messages/Messages.h"
#include "platform/text/Format.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QToolButton>

using namespace zb::stat;

TCalFrame::TCalFrame(QWidget *Parent, QObject *Window, int AMode, int ASundayWeeks, const QDate &Chosen)
    : QFrame(Parent), Mode(AMode), SundayWeeks(ASundayWeeks), ChosenDate(Chosen), m_window(Window)
{
    setObjectName(QStringLiteral("CalFrame"));
    setFrameShape(QFrame::StyledPanel);
    setProperty("HelpContext", 7200);
    ListBox = new QListWidget(this);
    ListBox->setObjectName(QStringLiteral("ListBox"));
    YearDateRxSpinEdit = new QSpinBox(this);
    YearDateRxSpinEdit->setObjectName(QStringLiteral("YearDateRxSpinEdit"));
    YearDateRxSpinEdit->setRange(2000, 2100);
    KeepFromTyping(YearDateRxSpinEdit);
    ApplySpeedButton = new QToolButton(this);
    ApplySpeedButton->setObjectName(QStringLiteral("ApplySpeedButton"));
    ApplySpeedButton->setText(QStringLiteral("Apply"));
    ApplySpeedButton->setToolTip(QStringLiteral("Apply"));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->addWidget(ListBox, 0, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Year:"), this), 1, 0);
    grid->addWidget(YearDateRxSpinEdit, 1, 1);
    grid->addWidget(ApplySpeedButton, 1, 2);
    // The month names are added once here, because FillList in Mode 0 only selects and restyles
    // rows; the week rows of Mode 1 depend on the year and are rebuilt there.
    if (Mode == 0) {
        for (int m = 1; m <= 12; ++m)
            ListBox->addItem(MonthName(m));
    }
    FillList();
    connect(ListBox, &QListWidget::itemClicked, this, [this] { ListBoxClick(); });
    // The first click of a double click has already run ListBoxClick, so ChosenDate is up to date
    // when this closes.
    connect(ListBox, &QListWidget::itemDoubleClicked, this, [this] { Close(true); });
    connect(YearDateRxSpinEdit, &QSpinBox::valueChanged, this, [this] {
        if (!m_filling)
            ListBoxClick();
    });
    connect(ApplySpeedButton, &QToolButton::clicked, this, [this] { Close(true); });
}

void TCalFrame::markCurrent(QListWidgetItem *Item)
{
    // The current week or month: bold on the hint colour.
    if (!Item)
        return;
    QFont f = ListBox->font();
    f.setBold(true);
    Item->setFont(f);
    Item->setBackground(QApplication::palette().color(QPalette::ToolTipBase));
}

void TCalFrame::FillList()
{
    m_filling = true;
    if (Mode == 0) {
        ListBox->setCurrentRow(ChosenDate.month() - 1);
        YearDateRxSpinEdit->setValue(ChosenDate.year());
        ChosenDate = ClampedDate(ChosenDate.year(), ChosenDate.month(), ChosenDate.day());
    } else {
        ListBox->clear();
        // Stays -1 when today lies in none of the listed weeks, and then no row is marked.
        TodayItem = -1;
        const QDate today = QDate::currentDate();
        const QString format = zb::platform::FormatSettings::defaults().shortDateFormat;
        const auto weeks = WeeksOfYear(ChosenDate.year(), SundayWeeks);
        for (int n = 0; n < weeks.size(); ++n) {
            ListBox->addItem(WeekRangeText(weeks[n], format));
            if (weeks[n].first <= ChosenDate && ChosenDate <= weeks[n].second)
                ListBox->setCurrentRow(n);
            if (weeks[n].first <= today && today <= weeks[n].second)
                TodayItem = n;
        }
        if (TodayItem >= 0)
            markCurrent(ListBox->item(TodayItem));
        YearDateRxSpinEdit->setValue(ChosenDate.year());
    }
    if (Mode == 0) {
        // The month items outlive a fill, so an earlier mark is wiped before the current month
        // gets its own.
        for (int i = 0; i < ListBox->count(); ++i) {
            ListBox->item(i)->setFont(ListBox->font());
            ListBox->item(i)->setBackground(QBrush());
        }
        if (ChosenDate.year() == QDate::currentDate().year())
            markCurrent(ListBox->item(QDate::currentDate().month() - 1));
    }
    m_filling = false;
}

void TCalFrame::ListBoxClick()
{
    const int year = YearDateRxSpinEdit->value();
    if (Mode == 1) {
        if (year != ChosenDate.year()) {
            // A new year keeps the month and day and rebuilds the weeks; the selected row belongs
            // to the old year's list and is not read.
            ChosenDate = ClampedDate(year, ChosenDate.month(), ChosenDate.day());
            FillList();
            return;
        }
        const int row = ListBox->currentRow();
        const auto weeks = WeeksOfYear(year, SundayWeeks);
        if (row < 0 || row >= weeks.size())
            return;
        // Days from the start of the week to the chosen weekday; Qt counts Monday as 1 and Sunday
        // as 7. A Wednesday (3) gives 3 in Sunday weeks and 2 in Monday weeks, a Sunday 0 and 6.
        const int w = SundayWeeks != 0 ? ChosenDate.dayOfWeek() % 7 : ChosenDate.dayOfWeek() - 1;
        ChosenDate = weeks[row].first.addDays(w);
    } else {
        const int row = std::max(0, ListBox->currentRow());
        // The cut day is stored and not restored later: the 31st becomes the 30th in April and
        // stays the 30th in May.
        ChosenDate = ClampedDate(year, row + 1, ChosenDate.day());
    }
}

void TCalFrame::Close(bool Apply)
{
    zb::platform::postMessage(zb::platform::handleOf(m_window), WM_CLOSE_PICKER, Apply ? 1 : 0, 0);
}

void TCalFrame::keyPressEvent(QKeyEvent *Event)
{
    if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter)
        Close(true);
    else if (Event->key() == Qt::Key_Escape)
        Close(false);
    else
        QFrame::keyPressEvent(Event);
}

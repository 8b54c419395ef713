// The statistics window against the local data centre with the demo
// account's generated history, offscreen: it opens on a demo site and shows
// reports from the data centre through its cache; periods, drill-down,
// batches, the history, Stop, closing, export and preview.
#include "tools/statistics/ui/frmStat.h"
#include "tools/statistics/chart/ColourSchemes.h"
#include "tools/statistics/engine/Ossiv_TLB.h"
#include "tools/statistics/engine/OutputSettings.h"
#include "tools/statistics/ui/LegendBar.h"
#include "tools/statistics/ui/ReportGrid.h"
#include "tools/statistics/ui/StatDateEdit.h"
#include "tools/statistics/ui/StatChartView.h"
#include "tools/statistics/ui/StatImages.h"

#include "host/core/Queue.h"
#include "host/ui/uSplashForm.h"
#include "platform/core/CorePath.h"
#include "platform/dataset/WrappedData.h"
#include "platform/registry/Registry.h"
#include "shared/zbcommon/uHandlesList.h"
#include "platform/messages/Messages.h"
#include "platform/text/DateTime.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/PlainText.h"
#include "shared/zbcommon/ServerComponents.h"
#include "shared/zbcommon/forms/FormFrame.h"
#include "testing/datacentre/LocalDataCentre.h"
#include "testing/datacentre/StatisticsStore.h"
#include "testing/gtest/TestSupport.h"
#include "tests/tools/statistics/chart/ChartTextCheck.h"
#include "testing/zbscan/LocalHost.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtCore/QTimer>
#include <QtPdf/QPdfDocument>
#include <QtPdfWidgets/QPdfView>
#include <QtTest/QTest>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCalendarWidget>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtGui/QAction>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextCharFormat>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>

#include <gtest/gtest.h>

using namespace zb::stat;
using zb::testing::processEventsUntil;
using zb::testing::ScriptedAnswer;

namespace {

const bool kEngineSetUp = zb::testing::prepareBrowserEngine();
constexpr int kWait = 30000;

class StatWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(zb::testing::registerModules({"libTavrin.so", "libTormel.so"}, &error)) << error.toStdString();
        ASSERT_TRUE(m_dc.start(&error)) << error.toStdString();
        m_site = m_dc.demoSite(QStringLiteral("Example site"));
        ASSERT_GT(m_site.id, 0);
        // The export template as an installation holds it; no cache of an earlier run.
        const QString folder = zb::platform::corePath() + QStringLiteral("/Stat");
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        QFile::remove(folder + QStringLiteral("/template.htm"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZB_SOURCE_DIR "/data/statistics/template.htm"),
                                folder + QStringLiteral("/template.htm")));
        // No page groups, no statistics profile and no window values (the
        // legend, the view's shares) of an earlier test.
        QFile::remove(zb::platform::corePath() + QStringLiteral("/pgroups.cds"));
        {
            TTavrinProvider provider;
            const zb::platform::RegKey root = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, QString(), false);
            root.deleteKey(OutputProfileKey(provider.Get_RegVistrelRoot()));
            root.deleteKey(StatUiKey(provider.Get_RegVistrelRoot()));
        }
        m_service = std::make_unique<TTormelMain>();
        m_service->OpenSession(QStringLiteral("demo@zembra.test"), QStringLiteral("demo"));
        ASSERT_TRUE(m_service->Get_Logged());
        m_jobs.QueueCreate(4);
        m_host = zb::com::makeObject<zb::testing::LocalHost>(
            &m_jobs, [] { return QStringList(); },
            [this](const QString &Message, int Status) { m_talks << QString::number(Status) + u':' + Message; });
        zb::platform::SetDialogHook([this](const QString &Message, zb::platform::TMsgDlgType, int) {
            m_boxes << Message;
            return int(zb::platform::mrCancel);
        });
    }
    void TearDown() override
    {
        m_dc.script().releaseStalls();
        if (m_form) {
            m_form->StopActionExecute(m_form->StopAction);
            processEventsUntil([&] {
                if (m_form)
                    m_form->close();
                return m_form.isNull();
            }, kWait);
        }
        zb::platform::SetDialogHook(nullptr);
        m_jobs.QueueFree();
        m_service.reset();
        m_dc.stop();
    }

    TStatForm *open()
    {
        m_form = new TStatForm(m_host.get(),
                               {QStringLiteral("ID=%1").arg(m_site.id), QStringLiteral("DESC=") + m_site.description,
                                QStringLiteral("URL=") + m_site.url, QStringLiteral("STAT=%1").arg(m_site.statAction),
                                QStringLiteral("TZBIAS=%1").arg(m_site.timeZone), QStringLiteral("TZDISP=GMT")});
        m_form->resize(1000, 700);
        m_form->show();
        m_form->InitReportWindow();
        return m_form;
    }
    // Opens the window and waits for the catalogue and its first report.
    TStatForm *openReady()
    {
        TStatForm *form = open();
        EXPECT_TRUE(processEventsUntil([&] { return !form->CatalogueMissing() && idle(); }, kWait))
            << form->StatusText().toStdString();
        return form;
    }
    bool idle() const
    {
        return m_form && !m_form->Busy() && !m_form->NewReportTimer->isActive() && !m_form->NewReportDue() &&
               !m_form->LoadPending();
    }
    // Shows report Code for Period and Date with the counting kind and waits for it.
    bool show(const QString &Code, const QString &Period, const QDate &Date, const QString &Counting = kCountViews)
    {
        if (!m_form->SelectReport(Code))
            return false;
        m_form->SetPeriodByName(Period);
        const int at = m_form->VisitorsComboBox->findText(Counting);
        if (at >= 0)
            m_form->VisitorsComboBox->setCurrentIndex(at);
        m_form->DateTimePicker->setDate(Date);
        m_form->RefreshActionExecute(m_form);
        return processEventsUntil([&] { return idle(); }, kWait);
    }
    // The layouts that a new report or size asked for, all done (a few
    // rounds: a layout may ask for another).
    void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
    }
    QString footer(int Column) { return m_form->DBGridEh1->FooterText(Column); }
    int rows() { return m_form->DBGridEh1->Model->rowCount(); }

    zb::testing::LocalDataCentre m_dc{true};
    zb::testing::Site m_site;
    std::unique_ptr<TTormelMain> m_service;
    zb::host::TJobManager m_jobs;
    zb::com::ComPtr<zb::testing::LocalHost> m_host;
    QPointer<TStatForm> m_form;
    QStringList m_talks;
    QStringList m_boxes;
};

} // namespace

TEST_F(StatWindowTest, OpensOnTheDemoSiteWithADayOf24RowsAndItsTotals)
{
    TStatForm *form = openReady();
    ASSERT_FALSE(form->CatalogueMissing());
    EXPECT_GT(form->ListView->count(), 0);
    EXPECT_TRUE(form->windowTitle().startsWith(QStringLiteral("Vistrel :: Example site :: ")));

    const QDate yesterday = QDateTime::currentDateTimeUtc().date().addDays(-1);
    ASSERT_TRUE(show(QStringLiteral("1"), kPeriodDay, yesterday)) << form->StatusText().toStdString();
    ASSERT_TRUE(form->ReportShown()) << form->StatusText().toStdString();
    EXPECT_TRUE(form->StatusText().startsWith(QStringLiteral("Report was updated on "))) << form->StatusText().toStdString();
    ASSERT_EQ(rows(), 24);
    EXPECT_EQ(form->DBGridEh1->Model->data(form->DBGridEh1->Model->index(0, 0)).toString(), QStringLiteral("00:00-01:00"));
    EXPECT_EQ(form->DBGridEh1->Model->data(form->DBGridEh1->Model->index(23, 0)).toString(), QStringLiteral("23:00-24:00"));
    TReportTable &t = form->Table(0);
    const int views = form->DBGridEh1->Model->ViewColumn(t.ColumnOf(kCountViews));
    const int percent = form->DBGridEh1->Model->ViewColumn(t.ColumnOf(QStringLiteral("percent")));
    ASSERT_GE(views, 0);
    ASSERT_GE(percent, 0);
    // The totals row went into the footer: the views of the day.
    qint64 sum = 0;
    for (int r = 0; r < t.RowCount(); ++r)
        sum += qint64(t.Number(r, t.ColumnOf(kCountViews)));
    EXPECT_GT(sum, 0);
    EXPECT_EQ(footer(views).remove(u','), QString::number(sum));
    EXPECT_EQ(footer(percent), QStringLiteral("100"));
    // Sorting by the count: the grid's order changes, the table's does not.
    form->DBGridEh1->Sort(views, Qt::DescendingOrder);
    const int top = form->DBGridEh1->TableRow(0);
    for (int r = 0; r < t.RowCount(); ++r)
        EXPECT_LE(t.Number(r, t.ColumnOf(kCountViews)), t.Number(top, t.ColumnOf(kCountViews)));
    EXPECT_EQ(form->DBGridEh1->FooterText(views).remove(u','), QString::number(sum));
    EXPECT_TRUE(m_talks.isEmpty()) << m_talks.join(u'|').toStdString();
}

// A large copy is read on the reader thread: the window shows the same rows,
// footers and status texts as when it reads on its own thread, also for an
// answer just stored; a newer navigation drops an older read.
TEST_F(StatWindowTest, ALargeReportIsReadOffTheMainThreadAndShownTheSame)
{
    TStatForm *form = openReady();
    const QDate yesterday = QDateTime::currentDateTimeUtc().date().addDays(-1);
    ASSERT_TRUE(show(QStringLiteral("1"), kPeriodDay, yesterday)) << form->StatusText().toStdString();
    auto shown = [&] {
        QStringList out;
        for (int r = 0; r < rows(); ++r) {
            QStringList line;
            for (int c = 0; c < form->DBGridEh1->Model->columnCount(); ++c)
                line << form->DBGridEh1->Proxy->index(r, c).data().toString();
            out << line.join(u'|');
        }
        for (int c = 0; c < form->DBGridEh1->Model->columnCount(); ++c)
            out << footer(c);
        return out;
    };
    const QStringList onThisThread = shown();
    ASSERT_EQ(rows(), 24);
    form->AsyncLoadBytes = 0;
    // An answer just stored: shown when read, with its status text.
    ASSERT_TRUE(show(QStringLiteral("1"), kPeriodDay, yesterday.addDays(-1)));
    EXPECT_TRUE(form->ReportShown());
    EXPECT_TRUE(form->StatusText().startsWith(QStringLiteral("Report was updated on "))) << form->StatusText().toStdString();
    // From the cache, twice in a row: the second read is the one shown.
    form->DateTimePicker->setDate(yesterday.addDays(-1));
    form->DateTimePicker->setDate(yesterday);
    EXPECT_TRUE(form->LoadPending());
    // The reader thread reads in turn: the older read's result was posted
    // before the newer one's, so it has come (and been dropped) by now.
    ASSERT_TRUE(processEventsUntil([&] { return idle(); }, kWait));
    EXPECT_EQ(shown(), onThisThread);
    EXPECT_EQ(form->Request().Date, yesterday);
    EXPECT_TRUE(m_talks.isEmpty()) << m_talks.join(u'|').toStdString();
}

// Leaving a view keeps the main grid's row in its history entry; Back shows
// the view with that row current and on screen. The menu items carry the
// report's catalogue id.
TEST_F(StatWindowTest, GoingBackRestoresTheRowTheUserHadInTheGrid)
{
    TStatForm *form = openReady();
    const QDate yesterday = QDateTime::currentDateTimeUtc().date().addDays(-1);
    ASSERT_TRUE(show(QStringLiteral("1"), kPeriodDay, yesterday)) << form->StatusText().toStdString();
    ASSERT_EQ(rows(), 24);
    form->resize(1000, 400); // fewer rows than the report on screen
    QCoreApplication::processEvents();
    QTableView *view = form->DBGridEh1->View;
    view->scrollTo(form->DBGridEh1->Proxy->index(23, 0), QAbstractItemView::PositionAtBottom);
    view->setCurrentIndex(form->DBGridEh1->Proxy->index(20, 1));
    const int top = view->rowAt(0);
    ASSERT_GT(top, 0);
    ASSERT_TRUE(form->SelectReport(QStringLiteral("2")));
    ASSERT_TRUE(processEventsUntil([&] { return idle(); }, kWait));
    ASSERT_FALSE(form->BackMenu->isEmpty());
    zb::dataset::DataSet &reports = form->Client().ReportTable();
    ASSERT_TRUE(reports.Locate(QStringLiteral("code"), QStringLiteral("1")));
    const QString id = reports.FieldByName(QStringLiteral("id_report"))->AsString();
    EXPECT_EQ(form->BackMenu->actions().first()->data().toString(), id);
    form->BackClick();
    ASSERT_TRUE(processEventsUntil([&] { return idle(); }, kWait));
    QCoreApplication::processEvents();
    EXPECT_EQ(form->Request().ReportCode, QStringLiteral("1"));
    EXPECT_EQ(view->currentIndex().row(), 20);
    EXPECT_EQ(view->rowAt(0), top);
    // A new view starts at its top.
    ASSERT_TRUE(form->SelectReport(QStringLiteral("2")));
    ASSERT_TRUE(processEventsUntil([&] { return idle(); }, kWait));
    EXPECT_LE(view->rowAt(0), 0);
}

// The three hidden counting buttons follow the "Show by" box and choose in it.
TEST_F(StatWindowTest, TheCountingButtonsFollowAndChooseTheShowByEntry)
{
    TStatForm *form = openReady();
    const QDate yesterday = QDateTime::currentDateTimeUtc().date().addDays(-1);
    ASSERT_TRUE(show(QStringLiteral("1"), kPeriodDay, yesterday, kCountVisits));
    ASSERT_EQ(form->VisitorsButtons.size(), 3);
    auto pressed = [&] {
        QString out;
        for (QToolButton *b : form->VisitorsButtons)
            out += b->isChecked() ? b->text() : QString();
        return out;
    };
    EXPECT_EQ(pressed(), kCountVisits);
    EXPECT_FALSE(form->VisitorsButtons[0]->isVisible());
    form->VisitorsToolbarButton97Click(form->VisitorsButtons[2]);
    EXPECT_EQ(form->VisitorsComboBox->currentText(), kCountViews);
    EXPECT_EQ(form->Request().Visitors, kCountViews);
    EXPECT_EQ(pressed(), kCountViews);
    ASSERT_TRUE(processEventsUntil([&] { return idle(); }, kWait));
}

// The password dialog: its help contexts and "&Help"; Esc asks first and only
// Yes leaves it without a password.
TEST_F(StatWindowTest, ThePasswordDialogAsksBeforeEscLeavesIt)
{
    TStatForm *form = openReady();
    QList<int> answers{zb::platform::mrNo, zb::platform::mrYes};
    zb::platform::SetDialogHook([&](const QString &Message, zb::platform::TMsgDlgType, int) {
        m_boxes << Message;
        return answers.isEmpty() ? int(zb::platform::mrCancel) : answers.takeFirst();
    });
    QStringList seen;
    bool stillOpenAfterNo = false;
    QTimer::singleShot(0, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        ASSERT_TRUE(dialog);
        seen << dialog->objectName() << dialog->property("HelpContext").toString()
             << dialog->findChild<QWidget *>(QStringLiteral("PasswordEdit"))->property("HelpContext").toString()
             << dialog->findChild<QWidget *>(QStringLiteral("SavePasswordCheckBox"))->property("HelpContext").toString();
        auto *help = dialog->findChild<QAbstractButton *>(QStringLiteral("HelpButton"));
        seen << (help ? help->text() : QString());
        QTest::keyClick(dialog, Qt::Key_Escape);
        stillOpenAfterNo = dialog->isVisible();
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    QString password;
    bool save = true;
    EXPECT_FALSE(form->AskPassword(2, password, save));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("StatPasswordForm"), QStringLiteral("7900"), QStringLiteral("7901"),
                                 QStringLiteral("7902"), QStringLiteral("&Help")}));
    EXPECT_TRUE(stillOpenAfterNo);
    EXPECT_EQ(m_boxes.size(), 2);
    EXPECT_EQ(m_boxes.value(0), QStringLiteral("Do you want to cancel enter Guest password ?"));
}

// A site whose statistics have a master password, opened in a new session:
// the window asks for it once, then goes on with the site's state and its
// reports (the site-state query's answer that asked for the password
// carries the state too).
TEST_F(StatWindowTest, ASiteWithAMasterPasswordOpensAfterThePassword)
{
    zb::testing::Site site = m_site;
    site.masterPassword = QStringLiteral("m&ster");
    m_dc.projects().editSite(site);
    int asked = 0;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog || dialog->objectName() != QLatin1String("StatPasswordForm"))
            return;
        ++asked;
        dialog->findChild<QLineEdit *>(QStringLiteral("PasswordEdit"))->setText(QStringLiteral("m&ster"));
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    answer.start();
    open();
    // The window may close itself: watch it through its guarded pointer.
    processEventsUntil([&] { return !m_form || (!m_form->CatalogueMissing() && idle()); }, kWait);
    answer.stop();
    ASSERT_TRUE(m_form) << "the window closed: " << m_talks.join(u'|').toStdString();
    TStatForm *form = m_form;
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(form->CatalogueMissing());
    EXPECT_TRUE(m_talks.filter(QStringLiteral("not active")).isEmpty()) << m_talks.join(u'|').toStdString();
    ASSERT_TRUE(show(QStringLiteral("1"), kPeriodDay, QDateTime::currentDateTimeUtc().date().addDays(-1)))
        << form->StatusText().toStdString();
    EXPECT_TRUE(form->ReportShown()) << form->StatusText().toStdString();
}

TEST_F(StatWindowTest, ACachedCopyYoungerThanTheIntervalIsShownWithoutARequest)
{
    TStatForm *form = openReady();
    ASSERT_TRUE(form->SelectReport(QStringLiteral("1")));
    ASSERT_TRUE(processEventsUntil([&] { return idle(); }, kWait));
    const QDate day = QDate::currentDate().addDays(-10);
    TReqReport r = form->Request();
    r.Period = kPeriodDay;
    r.Date = day;
    r.Visitors = form->VisitorsComboBox->currentText();
    r.FullAnalysis = false;
    const TAnswerValues values{
        {"statistic_html_table_data",
         "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"Hour\" fieldtype=\"string\" width=\"2\"/>"
         "<FIELD attrname=\"Views\" fieldtype=\"i4\"/></FIELDS></METADATA><ROWDATA><ROW Hour=\"1\" Views=\"5\"/>"
         "</ROWDATA></DATAPACKET>"},
        {"statistic_html_all", "0"}};
    struct Case
    {
        int minutes;
        bool requested;
    } cases[] = {{12, false}, {31, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.minutes);
        StoreReport(StatCacheRoot(form->Client().Settings().CorePath), r, 0, values, m_site.timeZone,
                    form->WeekStartFlag(), 0, QDateTime::currentDateTime().addSecs(-60 * c.minutes - 20));
        form->SetPeriodByName(kPeriodDay);
        form->DateTimePicker->setDate(day.addDays(-1));
        ASSERT_TRUE(processEventsUntil([&] { return idle(); }, kWait));
        const int before = form->ReportJobsStarted();
        form->DateTimePicker->setDate(day); // navigation: the cache decides
        if (!c.requested) {
            EXPECT_EQ(form->StatusText(), ReportAgeText(c.minutes));
            EXPECT_FALSE(form->NewReportDue());
            EXPECT_FALSE(form->NewReportTimer->isActive() && form->NewReportDue());
            EXPECT_EQ(form->ReportJobsStarted(), before);
        } else {
            EXPECT_TRUE(form->NewReportDue());
            EXPECT_TRUE(processEventsUntil([&] { return form->ReportJobsStarted() == before + 1; }, kWait));
        }
        ASSERT_TRUE(processEventsUntil([&] { return idle(); }, kWait));
    }
}

TEST_F(StatWindowTest, PeriodsStepAndDrillDown)
{
    TStatForm *form = openReady();
    ASSERT_TRUE(form->SelectReport(QStringLiteral("1")));
    ASSERT_TRUE(processEventsUntil([&] { return idle(); }, kWait));
    struct Case
    {
        QString period;
        QDate from;
        int direction;
        QDate to;
        QString box;
    } cases[] = {
        {kPeriodMonth, QDate(2026, 3, 31), -1, QDate(2026, 2, 28), QStringLiteral("February, 2026")},
        {kPeriodMonth, QDate(2024, 3, 31), -1, QDate(2024, 2, 29), QStringLiteral("February, 2024")},
        {kPeriodMonth, QDate(2024, 1, 10), -1, QDate(2023, 12, 10), QStringLiteral("December, 2023")},
        {kPeriodYear, QDate(2004, 2, 29), 1, QDate(2005, 2, 28), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from.toString(Qt::ISODate).toStdString());
        form->SetPeriodByName(c.period);
        form->DateTimePicker->setDate(c.from);
        const int before = form->ReportJobsStarted();
        Q_UNUSED(before);
        if (c.direction < 0)
            form->PrevPerSpeedButtonClick();
        else
            form->NextPerSpeedButtonClick();
        EXPECT_EQ(form->Date(), c.to);
        EXPECT_EQ(form->Request().Date, c.to);
        if (!c.box.isEmpty()) {
            EXPECT_EQ(form->MonthComboBox->currentText(), c.box);
        }
        ASSERT_TRUE(processEventsUntil([&] { return idle(); }, kWait));
    }

    // A year report on the 31st: the row of February opens its last day as a month.
    const QDate year(QDate::currentDate().year() - 1, 3, 31);
    ASSERT_TRUE(show(QStringLiteral("1"), kPeriodYear, year));
    ASSERT_TRUE(form->ReportShown()) << form->StatusText().toStdString();
    ASSERT_EQ(form->Table(0).Column(0).Tag, 2);
    const int entries = form->History().Count();
    form->GridCellClick(0, 1, 0);
    EXPECT_EQ(form->GetPeriodKind(), kPeriodMonth);
    EXPECT_EQ(form->Date(), QDate(year.year(), 2, QDate(year.year(), 2, 1).daysInMonth()));
    EXPECT_EQ(form->History().Count(), entries + 1);
    ASSERT_TRUE(processEventsUntil([&] { return idle(); }, kWait));

    // Weeks of the week box follow the site's week start.
    form->SetPeriodByName(kPeriodWeek);
    form->DateTimePicker->setDate(QDate(2026, 3, 15)); // a Sunday
    form->UpdatePeriodControls();
    const QString format = zb::platform::FormatSettings::defaults().shortDateFormat;
    EXPECT_EQ(form->WeekComboBox->currentText(),
              WeekRangeText(WeekOf(QDate(2026, 3, 15), form->WeekStartFlag()), format));
    form->OpenPicker(true);
    ASSERT_TRUE(form->Picker());
    const auto weeks = WeeksOfYear(2026, form->WeekStartFlag());
    EXPECT_EQ(form->Picker()->ListBox->count(), weeks.size());
    form->Picker()->ListBox->setCurrentRow(0);
    form->Picker()->ListBoxClick();
    form->Picker()->Close(true);
    ASSERT_TRUE(processEventsUntil([&] { return form->Picker() == nullptr; }, kWait));
    EXPECT_EQ(form->Date(), weeks[0].first.addDays(form->WeekStartFlag() != 0 ? 0 : 6)); // still a Sunday
    ASSERT_TRUE(processEventsUntil([&] { return idle(); }, kWait));
}

TEST_F(StatWindowTest, ThePeriodBarShowsTheChosenPeriodsControlOnlyAndWhole)
{
    TStatForm *form = openReady();
    ASSERT_TRUE(processEventsUntil([&] { return idle(); }, kWait));
    const struct
    {
        QString period;
        QWidget *control;
    } cases[] = {
        {kPeriodDay, form->DateTimePicker},
        {kPeriodWeek, form->WeekComboBox},
        {kPeriodMonth, form->MonthComboBox},
        {kPeriodYear, form->YearDateRxSpinEdit},
    };
    for (const auto &c : cases) {
        form->SetPeriodByName(c.period);
        form->UpdatePeriodControls();
        QCoreApplication::processEvents();
        for (const auto &other : cases)
            EXPECT_EQ(other.control->isVisible(), other.control == c.control)
                << c.period.toStdString() << ": " << other.control->objectName().toStdString();
        EXPECT_FALSE(form->DayWeekToolbarButton97->isVisible()) << c.period.toStdString();
        const QStringList cut = zb::testing::textsCutShort(c.control);
        EXPECT_TRUE(cut.isEmpty()) << c.period.toStdString() << ": " << cut.join(QLatin1Char(' ')).toStdString();
        ASSERT_TRUE(processEventsUntil([&] { return idle(); }, kWait));
    }
}

TEST_F(StatWindowTest, HistoryKeeps31ViewsAndBatchesListTheirLines)
{
    TStatForm *form = openReady();
    const QStringList codes{QStringLiteral("1"), QStringLiteral("2")};
    for (int i = 0; i < 35; ++i) {
        ASSERT_TRUE(form->SelectReport(codes[i % 2]));
        form->StopActionExecute(form);
    }
    EXPECT_EQ(form->History().Count(), 31);
    EXPECT_EQ(form->BackMenu->actions().size(), 30);
    // Every history item carries the image of a report (image 11 of the window's list).
    const QImage report = TStatImageList::Pixmap(siReport).toImage();
    for (QAction *a : form->BackMenu->actions())
        EXPECT_EQ(a->icon().pixmap(TStatImageList::kSize).toImage(), report) << a->text().toStdString();
    EXPECT_FALSE(form->ForwardToolbarButton97->isEnabled());
    EXPECT_TRUE(form->BackToolbarButton97->toolTip().startsWith(QStringLiteral("Back to ")));
    form->BackClick();
    form->StopActionExecute(form);
    form->BackClick();
    form->StopActionExecute(form);
    EXPECT_EQ(form->ForwardMenu->actions().size(), 2);
    for (QAction *a : form->ForwardMenu->actions())
        EXPECT_EQ(a->icon().pixmap(TStatImageList::kSize).toImage(), report) << a->text().toStdString();
    EXPECT_EQ(form->Request().ReportCode, codes[(34 - 2) % 2]);
    ASSERT_TRUE(form->SelectReport(QStringLiteral("3")));
    form->StopActionExecute(form);
    EXPECT_FALSE(form->ForwardToolbarButton97->isEnabled());

    form->Request().UseBatch = true;
    form->Request().BatchSize = 50;
    form->Request().RecordCount = 120;
    Q_EMIT form->SelectBatchPopupMenu->aboutToShow();
    ASSERT_EQ(form->SelectBatchPopupMenu->actions().size(), 3);
    EXPECT_EQ(form->SelectBatchPopupMenu->actions()[2]->text(), QStringLiteral("Line  101-150"));
    form->Request().Batch = 2;
    form->UpdateBatchButtons();
    EXPECT_FALSE(form->Next50tbb->isEnabled());
    EXPECT_FALSE(form->Lasttbb->isEnabled());
    EXPECT_TRUE(form->Prev50tbb->isEnabled());
}

TEST_F(StatWindowTest, StopCancelsAtOnceAndCloseIsRefusedWhileARequestRuns)
{
    TStatForm *form = openReady();
    // Stop with nothing running: the text, the view unchanged.
    const int shown = rows();
    form->StopAction->setEnabled(true);
    form->StopAction->trigger();
    EXPECT_EQ(form->StatusText(), QStringLiteral("Report request canceled."));
    EXPECT_EQ(rows(), shown);

    // Stop while the data centre holds the answer.
    m_dc.script().add(ScriptedAnswer::answer(QStringLiteral("get_stat"), 0).stalled());
    form->RefreshAction->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return m_dc.script().stalledCount() == 1; }, kWait));
    EXPECT_TRUE(form->StopAction->isEnabled());
    form->StopAction->trigger();
    EXPECT_EQ(form->StatusText(), QStringLiteral("Report request canceled."));
    EXPECT_TRUE(form->RefreshAction->isEnabled());
    EXPECT_FALSE(form->StopAction->isEnabled());
    ASSERT_TRUE(processEventsUntil([&] { return !form->JobsRunning(); }, kWait));
    EXPECT_EQ(form->StatusText(), QStringLiteral("Report request canceled.")); // the aborted job's end shows nothing
    // The data centre's side of the aborted request ends once released: the
    // next stall is then the next request's, not that one's still waking.
    m_dc.script().releaseStalls();
    ASSERT_TRUE(processEventsUntil([&] { return m_dc.script().stalledCount() == 0; }, kWait));

    // Close while a request is in flight: refused once, then the window goes by itself.
    m_dc.script().add(ScriptedAnswer::answer(QStringLiteral("get_stat"), 0).stalled());
    form->RefreshAction->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return m_dc.script().stalledCount() == 1; }, kWait));
    EXPECT_FALSE(form->close());
    EXPECT_FALSE(m_form.isNull());
    m_dc.script().releaseStalls();
    EXPECT_TRUE(processEventsUntil([&] { return m_form.isNull(); }, kWait));
}

// Closing while the site-state query runs: the controls go grey under
// "Please wait while interrupting...", and the window goes once it ended.
TEST_F(StatWindowTest, ClosingDuringTheSiteStateQuerySaysItIsInterrupting)
{
    m_dc.script().add(ScriptedAnswer::answer(QStringLiteral("{AE7CCD49-3EFE-4A63-9D05-FCE3FE773603}"), 0).stalled());
    TStatForm *form = open();
    ASSERT_TRUE(processEventsUntil([&] { return m_dc.script().stalledCount() >= 1; }, kWait));
    EXPECT_FALSE(form->close());
    auto *wait = form->findChild<QDialog *>(QStringLiteral("WaitForm"));
    ASSERT_TRUE(wait);
    EXPECT_TRUE(wait->isVisible());
    auto *text = wait->findChild<QLabel *>();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), QStringLiteral("Please wait while interrupting..."));
    EXPECT_FALSE(form->ListView->isEnabled());
    EXPECT_FALSE(form->CategoryToolBar->isEnabled());
    m_dc.script().releaseStalls();
    EXPECT_TRUE(processEventsUntil([&] { return m_form.isNull(); }, kWait));
}

TEST_F(StatWindowTest, ExportEscapesVisitorTextsAndWritesTheChart)
{
    TStatForm *form = openReady();
    ASSERT_TRUE(form->SelectReport(QStringLiteral("20")));
    ASSERT_TRUE(processEventsUntil([&] { return idle(); }, kWait));
    // A referrer of the visitor's own making, as the data centre would send it.
    TReqReport r = form->Request();
    r.Date = QDate::currentDate().addYears(-3);
    if (r.UseBatch)
        r.Batch += 1; // the cache and the data centre count batches from 1
    form->StopActionExecute(form);
    const TAnswerValues values{
        {"statistic_html_table_data",
         "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"Referrer\" fieldtype=\"string\" width=\"80\"/>"
         "<FIELD attrname=\"hlink\" fieldtype=\"string\" width=\"80\"/><FIELD attrname=\"Views\" fieldtype=\"i4\"/>"
         "<FIELD attrname=\"percent\" fieldtype=\"r8\"/></FIELDS></METADATA><ROWDATA>"
         "<ROW Referrer=\"&lt;script&gt;alert(1)&lt;/script&gt;\" hlink=\"http://x.test/?q=&quot;&gt;&lt;b&gt;\" "
         "Views=\"3\" percent=\"75\"/><ROW Referrer=\"a &amp; b var_href1 VAR_ReportName\" hlink=\"\" Views=\"1\" percent=\"25\"/>"
         "<ROW Referrer=\"Total\" hlink=\"\" Views=\"4\" percent=\"100\"/></ROWDATA></DATAPACKET>"},
        {"statistic_html_all", "1"},
        {"statistic_html_all_up", "Visitors: <i>1</i>"}};
    const double spider = zb::platform::dateTimeOf(QDateTime::currentDateTime());
    StoreReport(StatCacheRoot(form->Client().Settings().CorePath), r, 0, values, m_site.timeZone, form->WeekStartFlag(),
                spider, QDateTime::currentDateTime());
    // The referrers' report has the addresses of each host as its sub-report:
    // the cached copy holds that part too.
    StoreReport(StatCacheRoot(form->Client().Settings().CorePath), r, 1, values, m_site.timeZone, form->WeekStartFlag(),
                spider, QDateTime::currentDateTime());
    form->DateTimePicker->setDate(r.Date);
    ASSERT_TRUE(processEventsUntil([&] { return idle(); }, kWait));
    ASSERT_TRUE(form->ReportShown()) << form->StatusText().toStdString();
    ASSERT_EQ(rows(), 2);

    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("report.htm"));
    form->ExportHtml(out);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << m_talks.join(u'|').toStdString();
    const QString html = QString::fromUtf8(f.readAll());
    EXPECT_FALSE(html.contains(QStringLiteral("<script>")));
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;"))) << html.toStdString();
    // A text naming a variable of the template stays that text.
    EXPECT_TRUE(html.contains(QStringLiteral("a &amp; b var&#95;href1 VAR&#95;ReportName"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("href=\"http://x.test/?q=&#34;&gt;&lt;b&gt;\""))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<b>\"")));
    EXPECT_TRUE(html.contains(QStringLiteral("Visitors: &lt;i&gt;1&lt;/i&gt;")));
    for (const char *name : {"var_alignhd", "var_width", "var_hd", "var_align", "var_href1", "var_cs", "var_href2", "var_alignft", "var_ft"})
        EXPECT_FALSE(html.contains(QLatin1String(name))) << name;
    EXPECT_FALSE(html.contains(QStringLiteral("VAR_ReportName")));
    // The pictures are named after the page.
    if (html.contains(QStringLiteral("chart.png"))) {
        EXPECT_TRUE(html.contains(QStringLiteral("report_chart.png")));
        EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("report_chart.png"))));
    }
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("report_GB_3.png"))));
}

TEST_F(StatWindowTest, AResultDuringPreviewIsShownAfterIt)
{
    TStatForm *form = openReady();
    const QDate yesterday = QDateTime::currentDateTimeUtc().date().addDays(-1);
    ASSERT_TRUE(show(QStringLiteral("1"), kPeriodDay, yesterday));
    ASSERT_TRUE(form->PreviewAction->isEnabled());
    m_dc.script().add(ScriptedAnswer::override(QStringLiteral("get_stat"), 0).stalled());
    form->RefreshAction->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return m_dc.script().stalledCount() == 1; }, kWait));
    QTemporaryDir dir;
    form->PrintPdfFile = dir.filePath(QStringLiteral("preview.pdf"));
    bool deferred = false;
    form->OnPrinting = [&] {
        m_dc.script().releaseStalls();
        deferred = processEventsUntil([&] { return form->ResultDeferred(); }, kWait);
    };
    bool printed = false;
    form->OnPrinted = [&](bool, bool Printed) { printed = Printed; };
    form->PreviewAction->trigger();
    EXPECT_TRUE(deferred);
    EXPECT_TRUE(printed);
    EXPECT_TRUE(QFile::exists(form->PrintPdfFile));
    EXPECT_TRUE(processEventsUntil([&] { return form->ReportShown() && !form->ResultDeferred() && idle(); }, kWait));
    EXPECT_TRUE(form->StatusText().startsWith(QStringLiteral("Report was updated on "))) << form->StatusText().toStdString();
    EXPECT_EQ(rows(), 24);
}

namespace {

QToolButton *reportBarButton(TStatForm *Form, QAction *Action)
{
    return qobject_cast<QToolButton *>(Form->ReportToolBar->widgetForAction(Action));
}

} // namespace

TEST_F(StatWindowTest, ReportToolBarButtonsShowImagesWithOrWithoutTextAndTheChoiceIsKept)
{
    TStatForm *form = openReady();
    ASSERT_TRUE(form->ReportToolBar);
    // The bar's pop-up menu offers the two choices, "Show text labels" marked.
    const QList<QAction *> items = form->ReportToolBarPopupMenu->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Show text labels"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("No text labels"));
    EXPECT_TRUE(form->ShowTextLabelsItem->isChecked());
    EXPECT_FALSE(form->NoTextLabelsItem->isChecked());
    Q_EMIT form->ReportToolBar->customContextMenuRequested(QPoint(5, 5));
    EXPECT_TRUE(form->ReportToolBarPopupMenu->isVisible());
    form->ReportToolBarPopupMenu->hide();

    // Every button of the bar and of the chart's panel has an image, and no
    // two buttons share one; "Chart" shows the picture of the chart kind on
    // screen, which is that kind's button's.
    QList<QToolButton *> buttons;
    QList<QImage> pictures;
    QList<QPair<QToolBar *, QAction *>> actions;
    for (QToolBar *bar : {form->ReportToolBar, form->ChartPanel})
        for (QAction *a : bar->actions())
            actions.append({bar, a});
    const auto imageOf = [](const QIcon &Icon) { return Icon.pixmap(TStatImageList::kSize).toImage(); };
    EXPECT_EQ(imageOf(form->GraphToolbarButton97->icon()),
              imageOf((form->Chart->Pie() ? form->PieChartAction : form->LineBarChartAction)->icon()));
    for (const auto &[bar, a] : actions) {
        auto *b = qobject_cast<QToolButton *>(bar->widgetForAction(a));
        if (!b || b == form->GraphToolbarButton97)
            continue;
        buttons << b;
        const QImage picture = b->icon().pixmap(TStatImageList::kSize).toImage();
        EXPECT_FALSE(b->icon().isNull()) << b->text().toStdString();
        EXPECT_FALSE(pictures.contains(picture)) << b->text().toStdString();
        pictures << picture;
    }
    ASSERT_GE(buttons.size(), 13);

    QToolButton *refresh = reportBarButton(form, form->RefreshAction);
    QToolButton *pie = reportBarButton(form, form->PieChartAction);
    QToolButton *series = form->SeriesToolbarButton97;
    ASSERT_TRUE(refresh && pie);
    // By tag: 0 follows the choice, -1 keeps what it shows, others image only.
    struct Case
    {
        const char *What;
        QToolButton *Button;
        Qt::ToolButtonStyle Shown, NoText;
    };
    const Case cases[] = {
        {"Back (tag 0)", form->BackToolbarButton97, Qt::ToolButtonTextBesideIcon, Qt::ToolButtonIconOnly},
        {"Refresh Report (tag 0)", refresh, Qt::ToolButtonTextBesideIcon, Qt::ToolButtonIconOnly},
        {"Add to Favorites (tag 0)", reportBarButton(form, form->AddToFavoritesAction), Qt::ToolButtonTextBesideIcon,
         Qt::ToolButtonIconOnly},
        {"Pie chart (tag 1)", pie, Qt::ToolButtonIconOnly, Qt::ToolButtonIconOnly},
        {"Line and bar chart (tag 1)", reportBarButton(form, form->LineBarChartAction), Qt::ToolButtonIconOnly,
         Qt::ToolButtonIconOnly},
        {"Series (tag -1)", series, Qt::ToolButtonTextBesideIcon, Qt::ToolButtonTextBesideIcon},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.Button->toolButtonStyle(), c.Shown) << c.What;
    const int wide = refresh->sizeHint().width();
    EXPECT_GT(wide, refresh->fontMetrics().horizontalAdvance(QStringLiteral("Refresh Report")));

    form->NoTextLabelsItem->trigger();
    EXPECT_FALSE(form->ShowTextLabelsItem->isChecked());
    EXPECT_TRUE(form->NoTextLabelsItem->isChecked());
    EXPECT_FALSE(form->TextLabelsShown());
    for (const Case &c : cases)
        EXPECT_EQ(c.Button->toolButtonStyle(), c.NoText) << c.What;
    EXPECT_LT(refresh->sizeHint().width(), wide / 2);
    // The bar's own style (as the stored layout sets it) does not undo the choice.
    form->ReportToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    EXPECT_EQ(refresh->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(pie->toolButtonStyle(), Qt::ToolButtonIconOnly);
    // A tag -1 button that shows its image only keeps that either way.
    series->setToolButtonStyle(Qt::ToolButtonIconOnly);
    form->ShowTextLabelsItem->trigger();
    EXPECT_EQ(series->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(refresh->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    series->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    // The choice comes back when the window is opened again.
    form->NoTextLabelsItem->trigger();
    form->close();
    ASSERT_TRUE(processEventsUntil([&] { return m_form.isNull(); }, kWait));
    form = openReady();
    EXPECT_TRUE(form->NoTextLabelsItem->isChecked());
    EXPECT_FALSE(form->ShowTextLabelsItem->isChecked());
    EXPECT_EQ(reportBarButton(form, form->RefreshAction)->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(form->SeriesToolbarButton97->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    form->ShowTextLabelsItem->trigger();
    form->close();
    ASSERT_TRUE(processEventsUntil([&] { return m_form.isNull(); }, kWait));
    form = openReady();
    EXPECT_TRUE(form->ShowTextLabelsItem->isChecked());
    EXPECT_EQ(reportBarButton(form, form->RefreshAction)->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
}

TEST_F(StatWindowTest, ASiteSwitchStartsTheHistoryAnewWithTheSameReport)
{
    const zb::testing::Site shop = m_dc.demoSite(QStringLiteral("Example shop"));
    ASSERT_GT(shop.id, 0);
    TStatForm *form = openReady();
    form->ProjectInfo = [&](const QString &) {
        return QStringList{QStringLiteral("ID=%1").arg(shop.id), QStringLiteral("DESC=") + shop.description,
                           QStringLiteral("URL=") + shop.url, QStringLiteral("STAT=1"),
                           QStringLiteral("TZBIAS=%1").arg(shop.timeZone)};
    };
    ASSERT_TRUE(form->SelectReport(QStringLiteral("2")));
    ASSERT_TRUE(form->SelectReport(QStringLiteral("1")));
    ASSERT_TRUE(processEventsUntil([&] { return idle(); }, kWait));
    ASSERT_GE(form->History().Count(), 2);
    // The general settings come from the profile the statistics settings name.
    EXPECT_EQ(zb::common::GeneralSettingsOf(form)->Profile(), QStringLiteral("default"));
    {
        TTavrinProvider provider;
        zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, OutputProfileKey(provider.Get_RegVistrelRoot()), true)
            .writeString(QStringLiteral("GeneralProfile"), QStringLiteral("office"));
    }
    const int reads = zb::common::GeneralSettingsOf(form)->Reads();
    // An analysis variant of the code: the same report without the letter.
    form->Request().ReportCode = QStringLiteral("1a");
    ASSERT_TRUE(zb::platform::postMessage(form->Handle(), WM_CHANGE_SITE, zb::platform::WPARAM(shop.id), 0));
    ASSERT_TRUE(processEventsUntil([&] { return form->SiteId() == int(shop.id); }, kWait));
    EXPECT_EQ(form->Request().ReportCode, QStringLiteral("1"));
    EXPECT_EQ(form->Request().SiteId, int(shop.id));
    EXPECT_EQ(form->History().Count(), 1);
    EXPECT_FALSE(form->BackToolbarButton97->isEnabled());
    EXPECT_TRUE(form->windowTitle().startsWith(QStringLiteral("Vistrel :: Example shop :: http://shop.example.org/")));
    // The switch read the stored profile name and that profile again.
    EXPECT_EQ(zb::common::GeneralSettingsOf(form)->Profile(), QStringLiteral("office"));
    EXPECT_GT(zb::common::GeneralSettingsOf(form)->Reads(), reads);
    // (The data centre keeps the shop's statistics off: its state query closes the window later.)
}

namespace {

const QDate kYesterday = QDateTime::currentDateTimeUtc().date().addDays(-1);

zb::platform::RegKey userKey(const QString &Path, bool Create)
{
    return zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, Path, Create);
}

QString vistrelRoot()
{
    TTavrinProvider provider;
    return provider.Get_RegVistrelRoot();
}

// The host's page-group list with these (site, id, name) rows.
void writeGroups(const QList<QStringList> &Rows)
{
    zb::dataset::DataSet t;
    t.FieldDefs().Add(QStringLiteral("SiteID"), zb::dataset::FieldType::String, 20);
    t.FieldDefs().Add(QStringLiteral("ID"), zb::dataset::FieldType::String, 10);
    t.FieldDefs().Add(QStringLiteral("Name"), zb::dataset::FieldType::String, 60);
    t.CreateDataSet();
    for (const QStringList &r : Rows)
        t.AppendRecord({r[0], r[1], r[2]});
    zb::dataset::WriteWrappedListData(zb::platform::corePath() + QStringLiteral("/pgroups.cds"), t, 0);
}

QStringList itemsOf(const QComboBox *Box)
{
    QStringList out;
    for (int i = 0; i < Box->count(); ++i)
        out << Box->itemText(i);
    return out;
}

} // namespace

TEST_F(StatWindowTest, OutputSettingsFollowTheConfiguratorWhileTheWindowIsOpen)
{
    QString error;
    ASSERT_TRUE(zb::testing::registerModules({"libOssiv.so"}, &error)) << error.toStdString();
    const QString profile = OutputProfileKey(vistrelRoot());
    userKey(QString(), false).deleteKey(profile);
    TStatForm *form = openReady();
    // An empty profile gives exactly the defaults.
    EXPECT_EQ(form->Output(), TOutputSettings());
    ASSERT_TRUE(show(QStringLiteral("1"), kPeriodDay, kYesterday));
    TReportTable &t = form->Table(0);
    const int views = form->DBGridEh1->Model->ViewColumn(t.ColumnOf(kCountViews));
    ASSERT_GE(views, 0);
    const auto cellAlignment = [&] {
        return Qt::Alignment(form->DBGridEh1->Model->data(form->DBGridEh1->Model->index(0, views), Qt::TextAlignmentRole).toInt());
    };
    EXPECT_EQ(cellAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    zb::chart::TOrvChart &chart = form->Chart->Chart();

    struct Case
    {
        const char *name;
        const char *value;
        std::function<bool()> applied;
    };
    const Case cases[] = {
        // Integer columns, their titles and footers right-aligned.
        {"ReportNumericAlignment", "2",
         [&] {
             const auto header = Qt::Alignment(form->DBGridEh1->Model->headerData(views, Qt::Horizontal, Qt::TextAlignmentRole).toInt());
             return (cellAlignment() & Qt::AlignRight) && (header & Qt::AlignRight) &&
                    (form->DBGridEh1->Model->AlignmentOf(TColumnKind::Integer) & Qt::AlignRight);
         }},
        {"MinNewReqToReportTimeMin", "5", [&] { return form->MinNewReqToReportTimeMin == 5; }},
        {"LegendOnGraphic", "0", [&] { return !chart.Legend().Visible(); }},
        {"TreeDDiag", "0", [&] { return !chart.ChartStylesSettings().PieSettings().Chart3D(); }},
        {"ShowGraphTableBar", "0", [&] { return !form->DBGridEh1->Model->Look().ShowBars; }},
        {"ColorGraphTableBar", "255", [&] { return form->DBGridEh1->Model->Look().BarColour == QColor(255, 0, 0); }},
        {"OutGraphWidth", "99999", [&] { return form->Output().OutGraphWidth == 8192; }},
        {"PolLegGr", "1", [&] { return chart.Legend().Position() == zb::chart::psRight; }},
        // The titles of the series' columns in the series' colours at once.
        {"ColorTable", "1",
         [&] {
             const QVariant title = form->DBGridEh1->Model->headerData(views, Qt::Horizontal, Qt::ForegroundRole);
             return title.value<QColor>().isValid() && title.value<QColor>() == form->Chart->SeriesColour(0);
         }},
    };
    const zb::platform::RegKey key = userKey(profile, true);
    for (const Case &c : cases)
        key.writeString(QLatin1String(c.name), QLatin1String(c.value));
    // Nothing changes before the configurator says so.
    EXPECT_EQ(form->Output(), TOutputSettings());
    EXPECT_EQ(form->MinNewReqToReportTimeMin, 30);
    TCoOssiv configurator;
    configurator.Connect();
    const auto save = [&] {
        try {
            configurator.SaveTo(QString()); // no frame here: it still tells its clients
        } catch (const std::exception &) {
        }
    };
    save();
    for (const Case &c : cases)
        EXPECT_TRUE(c.applied()) << c.name;
    // A legend position out of range keeps the last one.
    key.writeString(QStringLiteral("PolLegGr"), QStringLiteral("7"));
    save();
    EXPECT_EQ(form->Output().PolLegGr, 1);
    EXPECT_EQ(chart.Legend().Position(), zb::chart::psRight);
    configurator.Disconnect();
    userKey(QString(), false).deleteKey(profile);
}

TEST_F(StatWindowTest, FavouritesAddedInOneWindowAppearInTheOthersInCatalogueOrder)
{
    TStatForm *a = openReady();
    QPointer<TStatForm> b = new TStatForm(m_host.get(),
                                          {QStringLiteral("ID=%1").arg(m_site.id), QStringLiteral("DESC=") + m_site.description,
                                           QStringLiteral("URL=") + m_site.url, QStringLiteral("STAT=%1").arg(m_site.statAction),
                                           QStringLiteral("TZBIAS=%1").arg(m_site.timeZone)});
    b->show();
    b->InitReportWindow();
    ASSERT_TRUE(processEventsUntil([&] { return !b->CatalogueMissing() && !b->Busy() && !b->NewReportTimer->isActive(); }, kWait));
    EXPECT_TRUE(b->FavoriteCaptions().isEmpty());
    // No favourites at all: "Favorites" says how to add some and lists none.
    EXPECT_EQ(b->FavoritesToolbarButton97->toolTip(), QStringLiteral("Use it to have quick access to your favorite reports"));
    m_boxes.clear();
    b->FavoriteToolbarButton97Click();
    EXPECT_TRUE(b->FavoritesShown());
    EXPECT_EQ(b->ListView->count(), 0);
    EXPECT_EQ(m_boxes, QStringList{QStringLiteral(
                           "Use 'Favorites' to keep the reports you most often use for quick access. Drag and drop a report "
                           "name on the 'Favorites' button to add it to the 'Favorites' category.")});

    ASSERT_TRUE(a->SelectReport(QStringLiteral("20")));
    EXPECT_TRUE(a->AddToFavoritesAction->isEnabled());
    a->AddToFavoritesActionExecute();
    EXPECT_EQ(b->FavoriteCaptions(), QStringList{QStringLiteral("Referrers")});
    // Already a favourite: no second row.
    EXPECT_FALSE(a->AddToFavoritesAction->isEnabled());
    a->AddToFavoritesActionExecute();
    EXPECT_EQ(a->FavoriteCaptions(), QStringList{QStringLiteral("Referrers")});
    // Added later, listed first: its category comes first in the catalogue.
    ASSERT_TRUE(a->SelectReport(QStringLiteral("2")));
    a->AddToFavoritesActionExecute();
    const QStringList both{QStringLiteral("By hours"), QStringLiteral("Referrers")};
    EXPECT_EQ(a->FavoriteCaptions(), both);
    EXPECT_EQ(b->FavoriteCaptions(), both);

    // A damaged file is deleted; the window keeps the favourites it holds.
    const QString file = StatCacheRoot(zb::platform::corePath()) + QStringLiteral("favorite.dat");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("not a table\r\nCRC=1");
    }
    b->LoadFavorites();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(b->FavoriteCaptions(), both);

    // Outside the favourites' own list nothing can be deleted from it.
    ASSERT_TRUE(b->SelectReport(QStringLiteral("20")));
    EXPECT_FALSE(b->FavoritesShown());
    EXPECT_FALSE(b->DeleteFromFavAction->isEnabled());
    // The list of "Favorites" shows them in catalogue order.
    b->FavoriteToolbarButton97Click();
    ASSERT_EQ(b->ListView->count(), 2);
    EXPECT_EQ(b->ListView->item(0)->text(), QStringLiteral("By hours"));
    EXPECT_EQ(b->ListView->currentItem() ? b->ListView->currentItem()->text() : QString(), QStringLiteral("Referrers"));
    // Deleting asks first: "No" keeps the favourite; "Yes" drops it in every window.
    ASSERT_TRUE(b->DeleteFromFavAction->isEnabled());
    b->DeleteFromFavActionExecute();
    ASSERT_FALSE(m_boxes.isEmpty());
    EXPECT_EQ(m_boxes.last(), QStringLiteral("Are you sure you want to delete the report 'Referrers' from Favorites?"));
    EXPECT_EQ(b->FavoriteCaptions(), both);
    zb::platform::SetDialogHook([](const QString &, zb::platform::TMsgDlgType, int) { return int(zb::platform::mrYes); });
    b->DeleteFromFavActionExecute();
    EXPECT_EQ(a->FavoriteCaptions(), QStringList{QStringLiteral("By hours")});
    EXPECT_EQ(b->FavoriteCaptions(), QStringList{QStringLiteral("By hours")});
    // The list on screen follows; the deleted report is no longer in it.
    ASSERT_EQ(b->ListView->count(), 1);
    EXPECT_EQ(b->ListView->item(0)->text(), QStringLiteral("By hours"));
    EXPECT_FALSE(b->ListView->currentItem());
    EXPECT_FALSE(b->DeleteFromFavAction->isEnabled());
    ASSERT_TRUE(b->SelectReport(QStringLiteral("20")));
    EXPECT_TRUE(b->AddToFavoritesAction->isEnabled());

    b->StopActionExecute(b->StopAction);
    EXPECT_TRUE(processEventsUntil([&] {
        if (b)
            b->close();
        return b.isNull() || !b->isVisible();
    }, kWait));
    delete b.data();
}

TEST_F(StatWindowTest, ThePieTakesItsLimitsAndColoursFromTheReportAndItsViewSetup)
{
    TStatForm *form = openReady();
    const zb::chart::TPieSettings &pie = form->Chart->Chart().ChartStylesSettings().PieSettings();
    const auto schemeShown = [&](int Scheme) {
        const QList<zb::chart::TColor> colours = form->Chart->Chart().Series().Colors();
        const auto expected = Scheme >= 0 ? zb::chart::ColourScheme(Scheme) : std::optional(zb::chart::DefaultPalette());
        return expected && colours.mid(0, expected->size()) == *expected;
    };
    struct Case
    {
        const char *code;
        QString period;
        QString counting;
        QString other;
        int maxSectors;
        int scheme;
    } cases[] = {
        // The report's custom setup applies to months by views, analysis off, only.
        {"30", kPeriodMonth, kCountViews, QStringLiteral("Other browsers"), 2, 1},
        {"30", kPeriodDay, kCountViews, QStringLiteral("Other"), 10, -1},
        {"30", kPeriodMonth, kCountVisitors, QStringLiteral("Other"), 10, -1},
        // The catalogue row's own name, limit and scheme.
        {"31", kPeriodMonth, kCountViews, QStringLiteral("Other systems"), 3, 2},
        // Hours are time slots: 24 sectors in the day and night colours.
        {"2", kPeriodDay, kCountViews, QStringLiteral("Other"), 24, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.period.toStdString() + " " + c.counting.toStdString());
        ASSERT_TRUE(show(QLatin1String(c.code), c.period, kYesterday, c.counting)) << form->StatusText().toStdString();
        if (!form->Chart->Pie())
            form->SetPieChart(true);
        ASSERT_TRUE(form->Chart->Pie());
        EXPECT_EQ(pie.OtherName(), c.other);
        EXPECT_EQ(pie.MaxSectors(), c.maxSectors);
        EXPECT_TRUE(schemeShown(c.scheme));
    }

    // The legend of the sectors leaves out "Other"; choosing "Other" keeps
    // exactly the rows that are no sector of their own.
    ASSERT_TRUE(show(QStringLiteral("31"), kPeriodMonth, kYesterday, kCountViews));
    zb::chart::TOrvChart &chart = form->Chart->Chart();
    (void)chart.GetChartBitmap();
    form->RefreshPieLegend();
    const QStringList keys = chart.ItemKeys;
    ASSERT_FALSE(keys.isEmpty());
    QStringList legend;
    for (QAction *a : form->PieLegendToolBar->actions())
        legend << a->data().toString();
    // A button for every sector, "Other systems" too.
    EXPECT_EQ(legend, keys);
    QStringList sectors = keys;
    sectors.removeAll(QStringLiteral("Other systems"));
    if (keys.contains(QStringLiteral("Other systems"))) {
        const int all = rows();
        // A sector's button removes that sector: all but "Other" removed.
        for (const QString &sector : sectors)
            EXPECT_TRUE(form->Chart->ToggleSector(sector)) << sector.toStdString();
        const int shown = form->DBGridEh1->Proxy->rowCount();
        EXPECT_EQ(shown, all - int(sectors.size()));
        for (int r = 0; r < shown; ++r)
            EXPECT_FALSE(sectors.contains(form->DBGridEh1->Proxy->data(form->DBGridEh1->Proxy->index(r, 0)).toString()));
    }
}

TEST_F(StatWindowTest, ThePieLegendWrapsIntoRowsAsWideAsItsRoom)
{
    TStatForm *form = openReady();
    form->resize(960, 640);
    struct Case
    {
        const char *code;
        QString period;
        bool wraps;
    } cases[] = {
        // 24 hours: far more buttons than one 960-pixel row holds.
        {"2", kPeriodDay, true},
        // The catalogue's limit of 3 sectors: one row.
        {"31", kPeriodMonth, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_TRUE(show(QLatin1String(c.code), c.period, kYesterday)) << form->StatusText().toStdString();
        if (!form->Chart->Pie())
            form->SetPieChart(true);
        ASSERT_TRUE(form->Chart->Pie());
        form->RefreshPieLegend();
        QCoreApplication::processEvents();
        TLegendBar *bar = form->PieLegendToolBar;
        zb::testing::saveScreenshot(form, QStringLiteral("stat-sectors-%1").arg(QLatin1String(c.code)));
        const QList<QAction *> buttons = bar->actions();
        ASSERT_FALSE(buttons.isEmpty());
        ASSERT_TRUE(bar->isVisible());
        EXPECT_EQ(buttons.size() >= 8, c.wraps);
        EXPECT_LE(bar->mapTo(form, QPoint(bar->width(), 0)).x(), form->width());
        // Rows by their top edge: each as wide as its buttons, at most the row width.
        QMap<int, std::pair<int, int>> rows;
        for (QAction *a : buttons) {
            QWidget *button = bar->widgetForAction(a);
            ASSERT_TRUE(button);
            EXPECT_TRUE(button->isVisible()) << a->text().toStdString();
            EXPECT_TRUE(bar->rect().contains(button->geometry())) << a->text().toStdString();
            EXPECT_GE(button->width(), button->sizeHint().width()) << a->text().toStdString();
            if (!rows.contains(button->y()))
                rows.insert(button->y(), {button->x(), 0});
            std::pair<int, int> &row = rows[button->y()];
            row.first = std::min(row.first, button->x());
            row.second = std::max(row.second, button->geometry().right() + 1);
        }
        for (auto row = rows.cbegin(); row != rows.cend(); ++row)
            EXPECT_LE(row->second - row->first, bar->width()) << "row at " << row.key();
        EXPECT_EQ(rows.size() > 1, c.wraps);
        const QStringList cut = zb::testing::textsCutShort(bar);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(StatWindowTest, TheProjectsTreeOffersSitesWithStatisticsAndSwitchesThroughTheWindowsPath)
{
    const zb::testing::Site shop = m_dc.demoSite(QStringLiteral("Example shop"));
    TStatForm *form = openReady();
    EXPECT_TRUE(form->findChild<QWidget *>(QStringLiteral("MyrtaneX")));
    QString stat;
    form->ProjectInfo = [&](const QString &Id) {
        return QStringList{QStringLiteral("ID=") + Id, QStringLiteral("DESC=") + shop.description,
                           QStringLiteral("URL=") + shop.url, QStringLiteral("STAT=") + stat,
                           QStringLiteral("TZBIAS=%1").arg(shop.timeZone)};
    };
    const std::pair<const char *, bool> states[] = {{"0", false}, {"10", false}, {"", false}, {"x", false},
                                                     {"1", true}, {"2", true}};
    for (const auto &[state, allowed] : states) {
        stat = QLatin1String(state);
        bool allow = !allowed;
        form->MyrtaneXChangingProject(QString::number(shop.id), allow);
        EXPECT_EQ(allow, allowed) << state;
    }
    stat = QStringLiteral("1");
    // The tree showing the window's own site switches nothing.
    const int entries = form->History().Count();
    form->MyrtaneXChangeProject(QString::number(m_site.id));
    QCoreApplication::processEvents();
    EXPECT_EQ(form->History().Count(), entries);
    form->MyrtaneXChangeProject(QString::number(shop.id));
    ASSERT_TRUE(processEventsUntil([&] { return form->SiteId() == int(shop.id); }, kWait));
    EXPECT_EQ(form->Request().SiteId, int(shop.id));
    EXPECT_TRUE(form->windowTitle().startsWith(QStringLiteral("Vistrel :: Example shop :: ")));
}

TEST_F(StatWindowTest, PageGroupsAreListedByNameSentWithTheRequestAndKeptInTheHistory)
{
    writeGroups({{QString::number(m_site.id), QStringLiteral("7"), QStringLiteral("Shop")},
                 {QStringLiteral("999999"), QStringLiteral("5"), QStringLiteral("Foreign")},
                 {QString::number(m_site.id), QStringLiteral("3"), QStringLiteral("Blog")}});
    // The site's stamp as the host keeps it: hexadecimal pairs XOR the user's key.
    TTavrinProvider provider;
    TUserInfo user;
    provider.ReadUser(user);
    const QByteArray plain("st=1&x"), cipher = user.CipherKey.toUtf8();
    QString hex;
    for (qsizetype i = 0; i < plain.size(); ++i)
        hex += QStringLiteral("%1").arg(uchar(plain[i]) ^ (cipher.isEmpty() ? 0 : uchar(cipher[i % cipher.size()])), 2, 16, QLatin1Char('0'));
    const QString core = provider.Get_RegProjects() + u'\\' + QString::number(m_site.id) + QStringLiteral("\\Core");
    userKey(core, true).writeString(QStringLiteral("StampPGroups"), hex);

    TStatForm *form = openReady();
    EXPECT_EQ(form->ReadPageGroupStamp(), QString::fromLatin1(plain));
    const QStringList listed{QStringLiteral("All"), QStringLiteral("Blog"), QStringLiteral("Shop")};
    EXPECT_EQ(itemsOf(form->GroupComboBox), listed);
    ASSERT_TRUE(show(QStringLiteral("10"), kPeriodMonth, kYesterday));
    ASSERT_TRUE(form->GroupComboBox->isEnabled());
    const int entries = form->History().Count();
    form->GroupComboBox->setCurrentIndex(2);
    form->GroupComboBoxChange();
    ASSERT_TRUE(processEventsUntil([&] { return idle(); }, kWait));
    EXPECT_EQ(form->Request().PageGroup, QStringLiteral("7"));
    // The caption and the report name panel name the group.
    EXPECT_TRUE(form->windowTitle().endsWith(QStringLiteral(" :: Pages :: Shop"))) << form->windowTitle().toStdString();
    EXPECT_EQ(form->ReportNamePanel->text(), QStringLiteral("Pages / Pages - Shop"));
    // The current entry changed; no entry was added.
    EXPECT_EQ(form->History().Count(), entries);
    EXPECT_EQ(form->History().Entry(form->History().Count() - 1).PageGroup, QStringLiteral("7"));

    // A report without page groups: "All", and no group is sent or named.
    ASSERT_TRUE(show(QStringLiteral("1"), kPeriodDay, kYesterday));
    EXPECT_FALSE(form->GroupComboBox->isEnabled());
    EXPECT_TRUE(form->windowTitle().endsWith(QStringLiteral(" :: Traffic by periods"))) << form->windowTitle().toStdString();
    EXPECT_EQ(form->GroupComboBox->currentIndex(), 0);
    EXPECT_TRUE(form->Request().PageGroup.isEmpty());
    // Back: the entry's group again.
    form->BackClick();
    ASSERT_TRUE(processEventsUntil([&] { return idle(); }, kWait));
    EXPECT_EQ(form->Request().ReportCode, QStringLiteral("10"));
    EXPECT_EQ(form->GroupComboBox->currentText(), QStringLiteral("Shop"));
    EXPECT_EQ(form->Request().PageGroup, QStringLiteral("7"));

    // The host renames the group and tells its windows: the choice is found again by id.
    writeGroups({{QString::number(m_site.id), QStringLiteral("7"), QStringLiteral("Alpha shop")},
                 {QString::number(m_site.id), QStringLiteral("3"), QStringLiteral("Blog")}});
    GroupsHandlesList.ForEach([](zb::platform::HWND h) { zb::platform::postMessage(h, WM_PAGEGROUPS_CHANGED, 0, 0); });
    ASSERT_TRUE(processEventsUntil([&] { return itemsOf(form->GroupComboBox).contains(QStringLiteral("Alpha shop")); }, kWait));
    EXPECT_EQ(form->GroupComboBox->currentText(), QStringLiteral("Alpha shop"));
    EXPECT_EQ(form->PageGroupId(), QStringLiteral("7"));
    QFile::remove(zb::platform::corePath() + QStringLiteral("/pgroups.cds"));
    userKey(QString(), false).deleteKey(core);
}

TEST_F(StatWindowTest, ColumnWidthsAndTheTableShareOfAReportViewComeBackWithIt)
{
    TStatForm *form = openReady();
    ASSERT_TRUE(show(QStringLiteral("1"), kPeriodDay, kYesterday));
    QTableView *view = form->DBGridEh1->View;
    ASSERT_GE(form->DBGridEh1->Model->columnCount(), 3);
    view->setColumnWidth(0, 240);
    view->setColumnWidth(1, 60);
    const auto shares = [&] {
        const QList<int> w = form->DBGridEh1->ColumnWidths();
        double sum = 0;
        for (int x : w)
            sum += x;
        QList<double> out;
        for (int x : w)
            out << x / sum;
        return out;
    };
    const QList<double> saved = shares();
    EXPECT_TRUE(QFile::exists(StatCacheRoot(zb::platform::corePath()) + QStringLiteral("LastSetups/GridSetups2.dat")));
    const QList<int> split = form->DataSplitter->sizes();
    ASSERT_EQ(split.size(), 2);
    const int height = split[0] + split[1];
    // The chart keeps its plot's least height: the table gives it a quarter.
    form->DataSplitter->setSizes({height / 4, height - height / 4});
    form->TableChartSplitterMoved();
    const double share = form->DataTableCoef();
    EXPECT_NEAR(share, 0.25, 0.05);

    // Another report, then this one again: its widths and share come back.
    ASSERT_TRUE(show(QStringLiteral("2"), kPeriodDay, kYesterday));
    ASSERT_TRUE(show(QStringLiteral("1"), kPeriodDay, kYesterday));
    const QList<double> restored = shares();
    ASSERT_EQ(restored.size(), saved.size());
    for (int i = 0; i < saved.size(); ++i)
        EXPECT_NEAR(restored[i], saved[i], 0.02) << i;
    EXPECT_DOUBLE_EQ(form->DataTableCoef(), share);
    const QList<int> now = form->DataSplitter->sizes();
    EXPECT_NEAR(double(now[0]) / double(now[0] + now[1]), share, 0.05);
}

TEST(StatViewShares, AreHeldWithinOneAndNinetyNinePercent)
{
    const std::pair<double, double> cases[] = {{-1.0, 0.01}, {0.0, 0.01}, {0.005, 0.01}, {0.4, 0.4},
                                               {1.0, 0.99}, {7.0, 0.99}, {std::nan(""), 0.5}};
    for (const auto &[in, out] : cases)
        EXPECT_DOUBLE_EQ(ClampRatio(in), out) << in;
}

TEST_F(StatWindowTest, ExportCarriesTheUsersLogoHeaderFooterAndStyleSheet)
{
    QTemporaryDir dir;
    const QString header = dir.filePath(QStringLiteral("top.html"));
    {
        QFile f(header);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<div class=\"agency\">Agency &amp; Co</div>");
    }
    TTavrinProvider provider;
    const QString profile = provider.Get_LastProfile();
    THostConfiguration saved;
    provider.ReadVistrelProfile(profile, saved);
    THostConfiguration branded = saved;
    branded.UseLogo = WordBool16True;
    branded.LogoFile = QStringLiteral("/brand/logo.png");
    branded.UseHeader = WordBool16True;
    branded.HeaderFromFile = WordBool16True;
    branded.HeaderText = header;
    branded.UseFooter = WordBool16True;
    branded.FooterFromFile = 0;
    branded.FooterText = QStringLiteral("<p>Made for you</p>");
    provider.WriteVistrelProfile(profile, branded);
    struct Restore
    {
        TTavrinProvider &p;
        QString name;
        THostConfiguration c;
        ~Restore() { p.WriteVistrelProfile(name, c); }
    } restore{provider, profile, saved};

    TStatForm *form = openReady();
    // Yesterday's report: just after midnight today has no views yet.
    ASSERT_TRUE(show(QStringLiteral("2"), QStringLiteral("Day"), QDateTime::currentDateTimeUtc().date().addDays(-1),
                     kCountVisitors));
    ASSERT_TRUE(form->ReportShown()) << form->StatusText().toStdString();
    const QString out = dir.filePath(QStringLiteral("report.htm"));
    form->ExportHtml(out);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << m_talks.join(u'|').toStdString();
    const QString html = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(html.contains(QStringLiteral("/brand/logo.png"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<div class=\"agency\">Agency &amp; Co</div>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<p>Made for you</p>")));
    EXPECT_TRUE(html.contains(provider.Get_CSSFilename().toHtmlEscaped()) || html.contains(provider.Get_CSSFilename()));

    // A header file that cannot be read: the export goes on without it and says so.
    QFile::remove(header);
    m_talks.clear();
    form->ExportHtml(out);
    EXPECT_TRUE(m_talks.contains(QStringLiteral("2:Cannot read page header from the file %1.").arg(header)))
        << m_talks.join(u'|').toStdString();
}

namespace {

// The columns that each row of an exported page's data tables spans (a
// cell's colspan counted), row by row.
QList<int> exportedRowSpans(const QString &Html)
{
    QList<int> spans;
    static const QRegularExpression row(QStringLiteral("<tr[ >](.*?)</tr>"), QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression cell(QStringLiteral("<t[dh]\\b([^>]*)>"));
    static const QRegularExpression colspan(QStringLiteral("colspan=\"?(\\d+)"));
    qsizetype at = 0;
    while ((at = Html.indexOf(QStringLiteral("<table class=\"data\""), at)) >= 0) {
        const qsizetype end = Html.indexOf(QStringLiteral("</table>"), at);
        const QString table = Html.mid(at, end - at);
        for (auto r = row.globalMatch(table); r.hasNext();) {
            int span = 0;
            for (auto c = cell.globalMatch(r.next().captured(1)); c.hasNext();) {
                const auto m = colspan.match(c.next().captured(1));
                span += m.hasMatch() ? m.captured(1).toInt() : 1;
            }
            spans << span;
        }
        at = end;
    }
    return spans;
}

} // namespace

TEST_F(StatWindowTest, TwoExportsIntoOneFolderKeepTheirOwnPictures)
{
    TStatForm *form = openReady();
    const QDate yesterday = QDateTime::currentDateTimeUtc().date().addDays(-1);
    QTemporaryDir dir;
    struct Export
    {
        const char *code, *page, *period;
    } exports[] = {{"2", "hours.htm", "Day"}, {"30", "browsers.htm", "Month"}};
    QMap<QString, QByteArray> charts;
    for (const Export &e : exports) {
        SCOPED_TRACE(e.page);
        ASSERT_TRUE(show(QLatin1String(e.code), QLatin1String(e.period), yesterday, kCountVisitors));
        ASSERT_TRUE(form->ReportShown()) << form->StatusText().toStdString();
        form->ExportHtml(dir.filePath(QLatin1String(e.page)));
        const QString base = QFileInfo(QLatin1String(e.page)).completeBaseName();
        QFile chart(dir.filePath(base + QStringLiteral("_chart.png")));
        ASSERT_TRUE(chart.open(QIODevice::ReadOnly)) << m_talks.join(u'|').toStdString();
        charts.insert(base, chart.readAll());
        QFile page(dir.filePath(QLatin1String(e.page)));
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(page.readAll());
        EXPECT_TRUE(html.contains(base + QStringLiteral("_chart.png")));
        EXPECT_TRUE(html.contains(base + QStringLiteral("_GB_"))) << "bars named after the page";
        // The report name with its category, never a dangling " / ".
        EXPECT_FALSE(html.contains(QStringLiteral(" / <"))) << html.toStdString();
        // Header, rows and totals span the same columns: each total stands
        // under its column's title.
        const QList<int> spans = exportedRowSpans(html);
        ASSERT_GE(spans.size(), 3);
        QStringList spanTexts;
        for (int n : spans)
            spanTexts << QString::number(n);
        EXPECT_EQ(spans.count(spans.first()), spans.size()) << spanTexts.join(u' ').toStdString();
    }
    // The first report's pictures are still its own.
    QFile first(dir.filePath(QStringLiteral("hours_chart.png")));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), charts.value(QStringLiteral("hours")));
    EXPECT_NE(charts.value(QStringLiteral("hours")), charts.value(QStringLiteral("browsers")));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("chart.png"))));
}

TEST_F(StatWindowTest, ABatchShowsTheDataCentresSharesOfTheWholeReport)
{
    TStatForm *form = openReady();
    const QDate yesterday = QDateTime::currentDateTimeUtc().date().addDays(-1);
    ASSERT_TRUE(show(QStringLiteral("10"), kPeriodYear, yesterday, kCountViews));
    ASSERT_TRUE(form->ReportShown()) << form->StatusText().toStdString();
    TReportTable &t = form->Table(0);
    const int views = t.ColumnOf(kCountViews), percent = t.ColumnOf(QStringLiteral("percent"));
    ASSERT_GE(views, 0);
    ASSERT_GE(percent, 0);
    ASSERT_TRUE(t.Column(views).HasTotal);
    const qint64 whole = t.Column(views).LoadedTotal;
    qint64 shownSum = 0;
    for (int r = 0; r < t.RowCount(); ++r) {
        shownSum += qint64(t.Number(r, views));
        // Each row's share of the whole report, as the data centre sent it.
        EXPECT_NEAR(t.Number(r, percent), t.Number(r, views) * 100.0 / double(whole), 0.01) << r;
    }
    EXPECT_EQ(footer(form->DBGridEh1->Model->ViewColumn(views)).remove(u','), QString::number(whole));
    if (form->Request().UseBatch && form->Request().RecordCount > t.RowCount()) {
        EXPECT_LT(shownSum, whole) << "a batch holds a part of the report";
    }
}

TEST_F(StatWindowTest, AConfirmReloadsTheCatalogueInEveryWindow)
{
    TStatForm *a = openReady();
    QPointer<TStatForm> b = new TStatForm(m_host.get(),
                                          {QStringLiteral("ID=%1").arg(m_site.id), QStringLiteral("DESC=") + m_site.description,
                                           QStringLiteral("URL=") + m_site.url, QStringLiteral("STAT=%1").arg(m_site.statAction),
                                           QStringLiteral("TZBIAS=%1").arg(m_site.timeZone)});
    b->show();
    b->InitReportWindow();
    ASSERT_TRUE(processEventsUntil([&] { return !b->CatalogueMissing() && !b->Busy() && !b->NewReportTimer->isActive(); }, kWait));
    auto has = [](TStatForm *Form, const char *Code) {
        zb::dataset::DataSet &reports = Form->Client().ReportTable();
        for (reports.First(); !reports.Eof(); reports.Next()) {
            if (reports.FieldByName(QStringLiteral("code"))->AsString() == QLatin1String(Code))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(has(a, "31"));
    ASSERT_TRUE(has(b, "31"));
    // The next answer to window a carries a notice: report 31 is gone.
    m_dc.script().add(ScriptedAnswer::override(QStringLiteral("get_stat"), 0)
                          .with(QStringLiteral("PluginMessage"), QStringLiteral("list_reports_local=d31")));
    const QDate yesterday = QDateTime::currentDateTimeUtc().date().addDays(-1);
    ASSERT_TRUE(show(QStringLiteral("2"), kPeriodDay, yesterday.addDays(-3)));
    EXPECT_TRUE(processEventsUntil([&] { return !has(a, "31") && !has(b, "31"); }, kWait));
    EXPECT_TRUE(has(b, "30"));
    b->StopActionExecute(b->StopAction);
    EXPECT_TRUE(processEventsUntil([&] {
        if (b)
            b->close();
        return b.isNull() || !b->isVisible();
    }, kWait));
    delete b.data();
}

TEST_F(StatWindowTest, CatalogueTextsAreShownOnceEach)
{
    struct Case
    {
        const char *name;
        bool fail;
        const char *text;
        bool red;
    } cases[] = {
        {"retrieved", false, "You have successfuly retrieved the full list of categories and reports.", false},
        {"failed", true, "The system has failed to retrieve the list of categories and reports from the server.", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(zb::platform::corePath() + QStringLiteral("/Stat/Cache")).removeRecursively();
        if (c.fail)
            m_dc.script().add(ScriptedAnswer::answer(QStringLiteral("get_list_catrep"), 2000, QStringLiteral("Busy")).repeat(5));
        QStringList texts;
        m_form = new TStatForm(m_host.get(),
                               {QStringLiteral("ID=%1").arg(m_site.id), QStringLiteral("DESC=") + m_site.description,
                                QStringLiteral("URL=") + m_site.url, QStringLiteral("STAT=%1").arg(m_site.statAction),
                                QStringLiteral("TZBIAS=%1").arg(m_site.timeZone)});
        m_form->OnStatusText = [&](const QString &Text, bool Red) {
            texts << Text + (Red ? QStringLiteral(" [red]") : QString());
        };
        m_form->show();
        m_form->InitReportWindow();
        const QString wanted = QLatin1String(c.text) + (c.red ? QStringLiteral(" [red]") : QString());
        EXPECT_TRUE(processEventsUntil([&] { return texts.contains(wanted) && idle(); }, kWait)) << texts.join(u'|').toStdString();
        EXPECT_EQ(texts.count(wanted), 1) << texts.join(u'|').toStdString();
        EXPECT_EQ(m_form->CatalogueMissing(), c.fail);
        m_dc.script().clear();
        m_form->StopActionExecute(m_form->StopAction);
        processEventsUntil([&] {
            if (m_form)
                m_form->close();
            return m_form.isNull();
        }, kWait);
    }
}

TEST_F(StatWindowTest, AWebAddressOpensInTheUsersBrowserOrSaysWhyNot)
{
    TStatForm *form = openReady();
    const QDate yesterday = QDateTime::currentDateTimeUtc().date().addDays(-1);
    ASSERT_TRUE(show(QStringLiteral("20"), kPeriodYear, yesterday, kCountVisitors));
    TReportTable &t = form->Table(0);
    int text = -1, row = -1;
    for (int c = 0; c < t.ColumnCount() && text < 0; ++c) {
        if (t.Column(c).Tag == 1 && t.Column(t.Column(c).LinkColumn).Field.compare(QLatin1String("hlink"), Qt::CaseInsensitive) == 0)
            text = c;
    }
    ASSERT_GE(text, 0) << "the referrers carry addresses";
    for (int r = 0; r < t.RowCount() && row < 0; ++r) {
        if (!t.Text(r, t.Column(text).LinkColumn).isEmpty())
            row = r;
    }
    ASSERT_GE(row, 0);
    const QString address = t.Text(row, t.Column(text).LinkColumn);
    struct Case
    {
        bool browser;
        int lines;
    } cases[] = {{true, 0}, {false, 1}};
    for (const Case &c : cases) {
        QList<QUrl> opened;
        form->OpenUrl = [&](const QUrl &Url) {
            opened << Url;
            return c.browser;
        };
        m_talks.clear();
        form->GridCellClick(0, row, text);
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened[0], QUrl::fromUserInput(address));
        EXPECT_EQ(m_talks.size(), c.lines) << m_talks.join(u'|').toStdString();
    }
    // The followed link is drawn purple from now on.
    EXPECT_TRUE(form->DBGridEh1->Model->Visited(t.Text(row, text)));
}

// A page row's link opens the traffic of that page, and the report says
// which page it is: the summary names the page, as the text it is.
TEST_F(StatWindowTest, APagesTrafficNamesThePageAsText)
{
    const QString page = QStringLiteral("/<b>Offers</b> & news.html");
    {
        zb::testing::StatisticsStore stats(m_dc.store());
        zb::testing::PageView v;
        v.siteId = m_site.id;
        v.time = QDateTime(kYesterday, QTime(12, 0), Qt::UTC).toSecsSinceEpoch();
        v.visitorKey = "10.9.8.7\tmarkup";
        v.page = page;
        v.userAgent = QStringLiteral("Mozilla/5.0 (X11; Linux x86_64; rv:133.0) Gecko/20100101 Firefox/133.0");
        stats.record({v});
    }
    TStatForm *form = openReady();
    ASSERT_TRUE(show(QStringLiteral("10"), kPeriodDay, kYesterday)) << form->StatusText().toStdString();
    TReportTable &t = form->Table(0);
    int row = -1;
    for (int r = 0; r < t.RowCount() && row < 0; ++r) {
        if (t.Text(r, 0) == page)
            row = r;
    }
    ASSERT_GE(row, 0);
    form->GridCellClick(0, row, 0);
    ASSERT_TRUE(processEventsUntil([&] { return idle(); }, kWait));
    ASSERT_TRUE(form->ReportShown()) << form->StatusText().toStdString();
    EXPECT_EQ(form->Request().ReportCode, QStringLiteral("1"));
    EXPECT_TRUE(form->ReportSummaryPanel->text().contains(page)) << form->ReportSummaryPanel->text().toStdString();
    const QStringList asMarkup = zb::testing::markupShownAsMarkup(form, page);
    EXPECT_TRUE(asMarkup.isEmpty()) << asMarkup.join(u'|').toStdString();
}

TEST_F(StatWindowTest, ThePreviewShowsTheLaidOutPagesAndNamesItsSteps)
{
    TStatForm *form = openReady();
    const QDate yesterday = QDateTime::currentDateTimeUtc().date().addDays(-1);
    ASSERT_TRUE(show(QStringLiteral("30"), kPeriodMonth, yesterday));
    ASSERT_TRUE(form->PreviewAction->isEnabled());
    int pages = -1;
    bool progressShown = false;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == u"PrintProgress" && w->isVisible())
                progressShown = true;
            if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible() && d->objectName() == u"PreviewDialog") {
                if (auto *view = d->findChild<QPdfView *>(QStringLiteral("PreviewPages")); view && view->document())
                    pages = view->document()->pageCount();
                d->reject();
            }
        }
    });
    watch.start();
    form->PreviewAction->trigger();
    EXPECT_GE(pages, 1);
    EXPECT_TRUE(progressShown) << "the disabled window is never left without a word";
    QStringList names;
    for (const QString &s : form->PrintSteps())
        names << s.left(s.indexOf(QStringLiteral(" (")));
    EXPECT_TRUE(names.contains(QStringLiteral("Starting the browser engine...")));
    EXPECT_TRUE(names.contains(QStringLiteral("Laying out the pages...")));
    EXPECT_TRUE(form->isEnabled());
}

// A window closed while its calendar is open frees the date editor and the
// calendar with it: what the editor does after the calendar ends touches
// neither.
TEST(StatDateEditor, AnEditorFreedWhileItsCalendarIsOpenLeavesNothingBehind)
{
    QWidget window;
    QPointer<TStatDateEdit> editor = new TStatDateEdit(QDate(2026, 12, 1), &window);
    QPointer<QDialog> calendar;
    editor->OnCalendar = [&](QDialog &Dialog, QCalendarWidget &) {
        calendar = &Dialog;
        Dialog.accept();
        delete editor.data();
    };
    editor->OpenCalendar();
    EXPECT_TRUE(editor.isNull());
    EXPECT_TRUE(calendar.isNull());
}

// The picker opens below its box, or above it without room below, and stays
// 10 pixels inside the main window, wherever that window lies on the screen.
TEST(StatPicker, OpensWhereThereIsRoomInsideTheMainWindow)
{
    struct Case
    {
        QRect main;
        QPoint origin;
        QPoint expected;
    } cases[] = {
        {{0, 0, 800, 600}, {100, 100}, {100, 120}},       // below
        {{0, 0, 800, 600}, {700, 100}, {570, 120}},       // pulled left
        {{0, 0, 800, 600}, {100, 400}, {100, 140}},       // above
        {{1000, 0, 800, 600}, {1750, 100}, {1570, 120}},  // a main window right of the origin
        {{1000, 0, 800, 600}, {990, 100}, {1010, 120}},   // pushed right
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1,%2").arg(c.origin.x()).arg(c.origin.y()).toStdString());
        EXPECT_EQ(TStatForm::PickerPosition(c.origin, 20, QSize(220, 260), c.main), c.expected);
    }
}

// The current month (or week) of the picker is bold on the hint colour.
TEST(StatPicker, TheCurrentItemIsBoldOnTheHintColour)
{
    QWidget window;
    const QDate today = QDate::currentDate();
    TCalFrame months(&window, &window, 0, 0, today);
    QListWidgetItem *current = months.ListBox->item(today.month() - 1);
    ASSERT_TRUE(current);
    EXPECT_TRUE(current->font().bold());
    EXPECT_EQ(current->background().color(), QApplication::palette().color(QPalette::ToolTipBase));
    EXPECT_EQ(months.ListBox->item(today.month() % 12)->background().style(), Qt::NoBrush);
    TCalFrame lastYear(&window, &window, 0, 0, today.addYears(-1));
    EXPECT_FALSE(lastYear.ListBox->item(today.month() - 1)->font().bold());
    TCalFrame weeks(&window, &window, 1, 0, today);
    ASSERT_GE(weeks.TodayItem, 0);
    EXPECT_EQ(weeks.ListBox->item(weeks.TodayItem)->background().color(), QApplication::palette().color(QPalette::ToolTipBase));
}

// At the host's first size (a maximized window 960 pixels wide) with text
// labels shown, the report tool bar shows every control whole, none behind
// its "»"; "Series" and the colour-scheme box sit on the chart's own panel
// below the chart, which draws its picture over its whole area.
TEST_F(StatWindowTest, EveryReportControlShowsAtTheFirstSizeAndTheChartPanelStandsAtTheChartsCorner)
{
    TStatForm *form = openReady();
    form->resize(960, 640);
    ASSERT_TRUE(show(QStringLiteral("2"), kPeriodDay, kYesterday)) << form->StatusText().toStdString();
    ASSERT_TRUE(form->TextLabelsShown());
    ASSERT_TRUE(form->Chart->isVisible());
    QCoreApplication::processEvents();
    zb::testing::saveScreenshot(form, QStringLiteral("stat-960"));

    const QStringList hidden = zb::testing::controlsBehindExtension(form);
    EXPECT_TRUE(hidden.isEmpty()) << hidden.join(QLatin1Char('\n')).toStdString();
    for (QWidget *bar : {static_cast<QWidget *>(form->ReportToolBar), static_cast<QWidget *>(form->ChartPanel)}) {
        const QStringList cut = zb::testing::textsCutShort(bar);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
    }

    QToolBar *panel = form->ChartPanel;
    ASSERT_TRUE(panel);
    for (QWidget *w : {static_cast<QWidget *>(form->PlavLegendToolbarButton97), static_cast<QWidget *>(form->GraphToolbarButton97),
                       static_cast<QWidget *>(form->SeriesToolbarButton97), static_cast<QWidget *>(form->ColourSchemeComboBox)}) {
        EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
        EXPECT_TRUE(panel->isAncestorOf(w)) << w->objectName().toStdString();
    }
    // The panel stands at the chart's top-left corner, 3 pixels in; the
    // chart keeps that corner free of its texts and of its plot.
    EXPECT_EQ(panel->parentWidget(), form->Chart);
    EXPECT_EQ(panel->pos(), QPoint(3, 3));
    EXPECT_TRUE(form->Chart->rect().contains(panel->geometry()));
    const QRect panelArea(panel->mapTo(form, QPoint()), panel->size());
    EXPECT_TRUE(form->rect().contains(panelArea));
    zb::chart::TOrvChart &shown = form->Chart->Chart();
    (void)shown.Paint();
    EXPECT_EQ(shown.ReservedCorner(), panel->size() + QSize(6, 6));
    const QStringList covered = zb::testing::chartTextsCutShort(shown);
    EXPECT_TRUE(covered.isEmpty()) << covered.join(QLatin1Char('\n')).toStdString();
    for (const zb::chart::TChartRect &r : shown.ItemRects) {
        if (r.R >= r.L) {
            EXPECT_FALSE(panel->geometry().intersects(QRect(QPoint(r.L, r.T), QPoint(r.R, r.B)))) << r.L << "," << r.T;
        }
    }
    // The picture fills the chart and is drawn there.
    const QImage &picture = form->Chart->Chart().Bitmap();
    const QSize whole = form->Chart->size();
    ASSERT_GE(picture.width(), whole.width());
    ASSERT_GE(picture.height(), whole.height());
    ASSERT_LE(picture.height(), whole.height() + 1);
    QImage drawn(whole, QImage::Format_ARGB32);
    drawn.fill(Qt::black);
    {
        QPainter painter(&drawn);
        form->Chart->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    }
    EXPECT_EQ(drawn, picture.copy(QRect(QPoint(), whole)).convertToFormat(QImage::Format_ARGB32));
    // Table only: the panel goes with the chart.
    form->ViewChartAction->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->Chart->isVisible());
    EXPECT_FALSE(panel->isVisible());
    form->ViewChartAction->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel->isVisible());

    // Without text labels the bar shrinks; the panel keeps "Series" with its caption.
    form->NoTextLabelsItem->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->SeriesToolbarButton97->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    for (QToolBar *bar : {form->ReportToolBar, form->ChartPanel}) {
        const QStringList hiddenWithoutText = zb::testing::controlsBehindExtension(bar);
        EXPECT_TRUE(hiddenWithoutText.isEmpty()) << hiddenWithoutText.join(QLatin1Char('\n')).toStdString();
    }
    form->ShowTextLabelsItem->trigger();
}


// The host's first size (960 x 768 with the message log docked) leaves the
// window 430 pixels of height. A line chart keeps a plot of 100 pixels
// between its scale's top and its zero line, whatever its panel, legend,
// labels and caption take, and no axis label stands over another; where
// the window is too low for that beside the table's header, row and
// totals, the report's area scrolls and brings the chart whole into sight;
// the wheel scrolls it over the chart's colour-scheme box too.
// The chart got 100 pixels in all, of which the plot had about 30, its
// value labels drawn over one another.
TEST_F(StatWindowTest, AtTheHostsFirstSizeTheChartKeepsAReadableHeightBesideTheTable)
{
    TStatForm *form = openReady();
    ASSERT_TRUE(show(QStringLiteral("2"), kPeriodWeek, kYesterday)) << form->StatusText().toStdString();
    for (const QSize size : {QSize(960, 430), QSize(960, 768), QSize(1280, 1024)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        form->resize(size);
        settle();
        zb::testing::saveScreenshot(form, QStringLiteral("stat-lines-%1x%2").arg(size.width()).arg(size.height()));
        ASSERT_TRUE(form->Chart->isVisible());
        ASSERT_TRUE(form->DBGridEh1->isVisible());
        EXPECT_EQ(form->height(), size.height());
        // The status bar stays at the window's foot; the report's area scrolls.
        auto area = [form](const QWidget *W) { return QRect(W->mapTo(form, QPoint()), W->size()); };
        EXPECT_TRUE(form->rect().contains(area(form->StatusBar)));
        EXPECT_GE(area(form->DBGridEh1).height(), 50) << "the table keeps its header, a row and its totals";

        zb::chart::TOrvChart &chart = form->Chart->Chart();
        (void)chart.Paint();
        const zb::chart::TChartRect plot = chart.PlotRect;
        EXPECT_GE(plot.B - plot.T, TStatChartView::kLeastPlotHeight) << "a plot " << plot.B - plot.T << " pixels high";
        const QStringList overlapping = zb::testing::chartTextsCutShort(chart);
        EXPECT_TRUE(overlapping.isEmpty()) << overlapping.join(QLatin1Char('\n')).toStdString();
        // Its points spread over the plot, none under the chart's own panel.
        int highest = chart.Bitmap().height(), lowest = 0;
        for (const auto &r : chart.ItemRects) {
            if (r.B < r.T)
                continue;
            highest = std::min(highest, r.T);
            lowest = std::max(lowest, r.B);
            EXPECT_FALSE(form->ChartPanel->geometry().intersects(QRect(QPoint(r.L, r.T), QPoint(r.R, r.B)))) << "a point under the panel";
        }
        EXPECT_GE(lowest - highest, TStatChartView::kLeastPlotHeight / 2) << "the points are drawn in a band " << lowest - highest << " pixels high";

        // The whole chart, its panel in it, a scroll away at most.
        form->ReportScrollArea->ensureWidgetVisible(form->Chart, 0, 0);
        settle();
        const QRect viewport(form->ReportScrollArea->viewport()->mapTo(form, QPoint()), form->ReportScrollArea->viewport()->size());
        EXPECT_TRUE(viewport.contains(area(form->Chart))) << "the chart at " << area(form->Chart).y() << ", "
                                                          << area(form->Chart).height() << " high, in a view of " << viewport.height();
        EXPECT_TRUE(area(form->Chart).contains(area(form->ChartPanel)));
        const QStringList cut = zb::testing::textsCutShort(form) + zb::testing::controlsOutOfReach(form) +
                                zb::testing::controlsBehindExtension(form);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();

        // At the first size the wheel over the chart's colour-scheme box
        // scrolls the area and leaves the colours as they are.
        QScrollBar *scroll = form->ReportScrollArea->verticalScrollBar();
        scroll->setValue(0);
        settle();
        if (size.height() == 430) {
            ASSERT_GT(scroll->maximum(), 0);
            ASSERT_TRUE(form->ColourSchemeComboBox->isVisible());
            const int scheme = form->ColourSchemeComboBox->currentIndex();
            QComboBox *box = form->ColourSchemeComboBox;
            const QPointF at(box->width() / 2.0, box->height() / 2.0);
            QWheelEvent wheel(at, box->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(box, &wheel);
            EXPECT_EQ(box->currentIndex(), scheme);
            EXPECT_GT(scroll->value(), 0) << "the area did not scroll";
            scroll->setValue(0);
        }
    }

    // A pie at its least height turned into bars under turned page names:
    // the names took all the height the pie had, the plot had none and the
    // texts ran under the chart's panel.
    form->resize(960, 430);
    ASSERT_TRUE(show(QStringLiteral("10"), kPeriodMonth, kYesterday)) << form->StatusText().toStdString();
    ASSERT_TRUE(form->Chart->Pie());
    settle();
    form->GraphToolbarButton97->click();
    settle();
    ASSERT_FALSE(form->Chart->Pie());
    zb::chart::TOrvChart &bars = form->Chart->Chart();
    (void)bars.Paint();
    zb::testing::saveScreenshot(form, QStringLiteral("stat-pages-bars-960x430"));
    EXPECT_TRUE(bars.ChartStylesSettings().BottomRotated());
    EXPECT_GE(bars.PlotRect.B - bars.PlotRect.T, TStatChartView::kLeastPlotHeight);
    const QStringList overBars = zb::testing::chartTextsCutShort(bars);
    EXPECT_TRUE(overBars.isEmpty()) << overBars.join(QLatin1Char('\n')).toStdString();
}

// A pie of twelve sectors at the host's first size (960 x 768) and at
// 1280 x 1024: the pages of a month, eleven of their own and "Other". Every
// sector has its button, its entry in the chart's legend and its label, and
// no text of the window or of the chart is cut or drawn over another. The
// same pages as bars: their long names stand turned under the bars, whole
// or shortened with an ellipsis, none cut or over another; a shortened
// name's hint, and its bar's, name the page whole.
TEST_F(StatWindowTest, LegendsAndSectorLabelsOfATwelveSectorPieShowWhole)
{
    TStatForm *form = openReady();
    for (const QSize size : {QSize(960, 768), QSize(1280, 1024)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        form->resize(size);
        ASSERT_TRUE(show(QStringLiteral("10"), kPeriodMonth, kYesterday)) << form->StatusText().toStdString();
        ASSERT_TRUE(form->ReportShown()) << form->StatusText().toStdString();
        ASSERT_TRUE(form->Chart->Pie());
        zb::chart::TOrvChart &chart = form->Chart->Chart();
        chart.ChartStylesSettings().PieSettings().SetMaxSectors(12);
        form->RefreshPieLegend();
        settle();
        zb::testing::saveScreenshot(form, QStringLiteral("stat-pie-%1").arg(size.width()));
        (void)chart.Paint();
        const QStringList keys = chart.ItemKeys;
        ASSERT_EQ(keys.size(), 12);
        EXPECT_EQ(keys.last(), QStringLiteral("Other"));
        const QStringList cut = zb::testing::chartTextsCutShort(chart);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
        const QStringList widgets = zb::testing::textsCutShort(form);
        EXPECT_TRUE(widgets.isEmpty()) << widgets.join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(form->PieLegendToolBar->actions().size(), keys.size());
        for (qsizetype k = 0; k < keys.size(); ++k) {
            // The legend's entry and the sector's label.
            const QString label = chart.ItemLabels.value(k);
            EXPECT_EQ(zb::testing::chartTextsStartingWith(chart, label + u' '), 2) << label.toStdString();
        }

        form->GraphToolbarButton97->click();
        settle();
        ASSERT_FALSE(form->Chart->Pie());
        zb::testing::saveScreenshot(form, QStringLiteral("stat-page-bars-%1").arg(size.width()));
        (void)chart.Paint();
        const QStringList barTexts = zb::testing::chartTextsCutShort(chart);
        EXPECT_TRUE(barTexts.isEmpty()) << barTexts.join(QLatin1Char('\n')).toStdString();
        const QStringList barWidgets = zb::testing::textsCutShort(form);
        EXPECT_TRUE(barWidgets.isEmpty()) << barWidgets.join(QLatin1Char('\n')).toStdString();
        // Every page of the table is a category with its label.
        const int pages = rows();
        ASSERT_GE(pages, 12);
        ASSERT_EQ(chart.CategoryLabels.size(), pages);
        int shortened = 0;
        for (int i = 0; i < pages; ++i) {
            const zb::chart::TOrvChart::TCategoryLabel &label = chart.CategoryLabels[i];
            const bool drawnShort = !label.Outline.isEmpty();
            EXPECT_TRUE(label.Whole || drawnShort) << label.Text.toStdString();
            if (!drawnShort)
                continue;
            ++shortened;
            const QPointF middle = label.Outline.boundingRect().center();
            EXPECT_EQ(chart.HintAt(int(middle.x()), int(middle.y())), label.Text);
        }
        EXPECT_GT(shortened, 0) << "the demo's long page names";
        for (qsizetype k = 0; k < chart.ItemRects.size(); ++k) {
            const zb::chart::TChartRect &r = chart.ItemRects[k];
            const int category = chart.ItemCategories.value(k, -1);
            if (r.R < r.L || category < 0 || chart.CategoryLabels[category].Whole)
                continue;
            EXPECT_TRUE(chart.HintAt((r.L + r.R) / 2, (r.T + r.B) / 2).startsWith(chart.CategoryLabels[category].Text));
        }
        // The pie again for the next size (the choice is kept for the report).
        form->GraphToolbarButton97->click();
        settle();
    }
}

// A page name under the bars that is too long to stand whole: its hint
// names it whole, as the text it is, markup and all.
TEST(StatChartViewHints, AShortenedPageNameIsNamedWholeAsText)
{
    TStatChartView view(nullptr);
    view.resize(600, 300);
    view.show();
    zb::chart::TOrvChart &chart = view.Chart();
    chart.BeginUpdate();
    chart.SetChartStyle(zb::chart::csLineBar);
    chart.ChartStylesSettings().SetBottomRotated(true);
    const QString page = QStringLiteral("/<b>offers</b>/a-page-whose-name-is-far-too-long-to-stand-whole-under-its-bar.html");
    chart.Series().AddLabel(page);
    chart.Series().AddLabel(QStringLiteral("/"));
    zb::chart::TSerRecord views;
    views.Name = QStringLiteral("Views");
    views.ShowBar = true;
    views.Values = {40, 30};
    chart.Series().AddSeries(views);
    chart.EndUpdate();
    (void)chart.Paint();
    ASSERT_EQ(chart.CategoryLabels.size(), 2);
    ASSERT_FALSE(chart.CategoryLabels[0].Whole);
    ASSERT_FALSE(chart.CategoryLabels[0].Outline.isEmpty());
    const QPoint at = chart.CategoryLabels[0].Outline.boundingRect().center().toPoint();
    QMouseEvent move(QEvent::MouseMove, QPointF(at), view.mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &move);
    EXPECT_EQ(QToolTip::text(), zb::platform::PlainToolTip(page));
    EXPECT_NE(QToolTip::text(), page);
    QToolTip::hideText();
}

// The demo catalogue's reports open in their own chart kind and the
// "Chart" button turns the periods into a pie and the lists of items into
// bars under turned names; "By years" has a line only. A year of the demo
// site by months is a pie of twelve months.
TEST_F(StatWindowTest, TheDemoReportsTurnBetweenTheirChartKinds)
{
    TStatForm *form = openReady();
    form->resize(1280, 1024);
    const QDate lastYear(kYesterday.year() - 1, 6, 15);
    const struct Case
    {
        const char *code;
        QString period;
        QDate date;
        bool pie;  // the kind it opens in
        bool both;   // "Chart" turns it into the other
        int sectors; // of the pie, when it has one: at least this many
        bool turned; // names or dates turned under the bars
    } cases[] = {
        {"1", kPeriodYear, lastYear, false, true, 12, false},
        {"2", kPeriodDay, kYesterday, false, true, 10, false},
        {"3", kPeriodMonth, kYesterday, false, true, 7, false},
        {"4", kPeriodYear, lastYear, false, true, 10, true},
        {"5", kPeriodYear, lastYear, false, true, 12, false},
        {"6", kPeriodYear, kYesterday, false, false, 0, false},
        {"10", kPeriodMonth, kYesterday, true, true, 10, true},
        {"20", kPeriodMonth, kYesterday, true, true, 4, true},
        {"21", kPeriodMonth, kYesterday, true, true, 4, true},
        {"30", kPeriodMonth, kYesterday, true, true, 2, true}, // its own limit for views by month
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_TRUE(show(QLatin1String(c.code), c.period, c.date)) << form->StatusText().toStdString();
        ASSERT_TRUE(form->ReportShown()) << form->StatusText().toStdString();
        EXPECT_EQ(form->Chart->Pie(), c.pie);
        EXPECT_EQ(form->GraphToolbarButton97->isEnabled(), c.both);
        if (!c.both)
            continue;
        zb::chart::TOrvChart &chart = form->Chart->Chart();
        for (int turn = 0; turn < 2; ++turn) {
            const bool pie = c.pie != (turn == 0);
            form->GraphToolbarButton97->click();
            settle();
            ASSERT_EQ(form->Chart->Pie(), pie);
            (void)chart.Paint();
            zb::testing::saveScreenshot(form, QStringLiteral("stat-kinds-%1-%2").arg(QLatin1String(c.code), pie ? "pie" : "bars"));
            const QStringList cut = zb::testing::chartTextsCutShort(chart);
            EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
            if (pie) {
                EXPECT_GE(chart.ItemKeys.size(), c.sectors);
                continue;
            }
            // Items as bars under turned names, periods as a line.
            EXPECT_EQ(chart.ChartStylesSettings().BottomRotated(), c.turned);
            ASSERT_GE(form->Chart->SeriesCount(), 1);
            EXPECT_EQ(form->Chart->SeriesBars(0), c.pie);
            EXPECT_EQ(form->Chart->SeriesLine(0), !c.pie);
        }
    }
    // A year by months: a sector for each month, named by the month.
    ASSERT_TRUE(show(QStringLiteral("5"), kPeriodYear, lastYear)) << form->StatusText().toStdString();
    if (!form->Chart->Pie())
        form->GraphToolbarButton97->click();
    settle();
    zb::testing::saveScreenshot(form, QStringLiteral("stat-year-pie"));
    const zb::chart::TOrvChart &year = form->Chart->Chart();
    ASSERT_EQ(year.ItemKeys.size(), 12);
    EXPECT_EQ(form->PieLegendToolBar->actions().size(), 12);
    EXPECT_FALSE(year.ItemKeys.contains(QStringLiteral("Other")));
}

// The status bar's gauge slides while the window waits for the server and
// rests once the report is shown: the style went on sliding the empty bar,
// repainting the window many times a second.
TEST_F(StatWindowTest, TheGaugeSlidesOnlyWhileTheWindowWaits)
{
    TStatForm *form = openReady();
    EXPECT_FALSE(zb::testing::styleAnimationRuns(form->Gauge)) << "after the catalogue";
    ASSERT_TRUE(show(QStringLiteral("21"), kPeriodMonth, kYesterday)) << form->StatusText().toStdString();
    settle();
    EXPECT_FALSE(zb::testing::styleAnimationRuns(form->Gauge)) << "after the report";
}

// "Search phrases" (a table, its sub-report and a pie) at 960 x 600: the
// report's table shows two rows, its sub-report one, and the pie takes the
// room its chart has: as high as the room below the panel's corner, or
// across it with its labels beside it, none of them cut. So do the pages
// of a month with the table at 35 % and the phrases at the host's larger
// sizes. Sites whose views end on fixed days give the same reports on any
// date (a whole month, and a month of two days: fewer phrases). The demo
// site's current month is shown too, with what holds for any data: a pie,
// none of its texts cut. Its views run up to the present hour, so its
// phrases come in another order from hour to hour: their buttons take a
// third row at some hours, and the labels of some orders do not fit around
// the pie (a legend then names the sectors); the rows, the room and the
// labels are held on the fixed sites.
TEST_F(StatWindowTest, SearchPhrasesAt960x600ShowRowsAndAPie)
{
    // A site of the demo account whose views end on LastDay.
    auto fixedSite = [this](const QDate &LastDay, int Days) {
        const QString name = QStringLiteral("Views until ") + LastDay.toString(Qt::ISODate);
        const zb::testing::Site demo = m_site;
        const qint64 id = m_dc.addSite(demo.accountId, demo.folderId, QStringLiteral("http://%1.example.net/").arg(LastDay.toString(QStringLiteral("yyyyMMdd"))),
                                       name, demo.statAction, demo.tzDisplay);
        EXPECT_GT(zb::testing::StatisticsStore(m_dc.store()).ensureDemoHistory(id, LastDay, Days), 0);
        return m_dc.demoSite(name);
    };
    const zb::testing::Site demo = m_site;
    const zb::testing::Site march = fixedSite(QDate(2025, 3, 31), 31);
    const zb::testing::Site twoDays = fixedSite(QDate(2025, 11, 2), 2);
    const struct Case
    {
        const char *name;
        const zb::testing::Site &site;
        const char *code;
        QDate date;
        QSize size;
        int tablePercent; // 0: the report's own share
        bool rows;        // the tables show their rows as at 960 x 600
        bool live = false; // views up to the present hour (see above)
    } cases[] = {
        {"phrases, March 2025", march, "21", QDate(2025, 3, 15), {960, 600}, 0, true},
        {"phrases, two days of November 2025", twoDays, "21", QDate(2025, 11, 2), {960, 600}, 0, true},
        {"phrases, this month", demo, "21", kYesterday, {960, 600}, 0, false, true},
        {"pages, March 2025, the table at 35 %", march, "10", QDate(2025, 3, 15), {960, 600}, 35, false},
        {"phrases, March 2025, at 960 x 768", march, "21", QDate(2025, 3, 15), {960, 768}, 0, false},
        {"pages, March 2025, at 1280 x 1024", march, "10", QDate(2025, 3, 15), {1280, 1024}, 0, false},
    };
    qint64 shown = -1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.site.id, 0);
        if (c.site.id != shown) {
            if (m_form) {
                m_form->close();
                ASSERT_TRUE(processEventsUntil([&] { return m_form.isNull(); }, kWait));
            }
            m_site = c.site;
            TStatForm *form = open();
            // Its first report: yesterday's, of which a fixed history has
            // nothing (the window then keeps a request due).
            const QString nothing = QStringLiteral("There is no information to create the report for this period.");
            ASSERT_TRUE(processEventsUntil(
                [&] {
                    return !form->CatalogueMissing() && !form->Busy() && !form->LoadPending() &&
                           !form->NewReportTimer->isActive() && (idle() || form->StatusText() == nothing);
                },
                kWait))
                << form->StatusText().toStdString();
            shown = c.site.id;
        }
        TStatForm *form = m_form;
        ASSERT_TRUE(form);
        form->resize(c.size);
        ASSERT_TRUE(show(QLatin1String(c.code), kPeriodMonth, c.date)) << form->StatusText().toStdString();
        ASSERT_TRUE(form->ReportShown()) << form->StatusText().toStdString();
        if (c.tablePercent > 0) {
            const QList<int> split = form->DataSplitter->sizes();
            ASSERT_EQ(split.size(), 2);
            const int height = split[0] + split[1];
            form->DataSplitter->setSizes({height * c.tablePercent / 100, height - height * c.tablePercent / 100});
            form->TableChartSplitterMoved();
        }
        settle();
        zb::testing::saveScreenshot(form, QStringLiteral("stat-pie-room-%1").arg(&c - cases));
        ASSERT_TRUE(form->Chart->isVisible());
        ASSERT_TRUE(form->Chart->Pie());
        if (c.rows) {
            for (const auto &[grid, rows] : {std::pair{form->DBGridEh1, 2}, std::pair{form->DBGridEhSubRep, 1}}) {
                QTableView *view = grid->View;
                ASSERT_TRUE(view->isVisible()) << grid->objectName().toStdString();
                EXPECT_GE(view->viewport()->height(), rows * view->verticalHeader()->defaultSectionSize())
                    << grid->objectName().toStdString();
            }
            EXPECT_GE(form->Chart->height(), 150);
        }
        zb::chart::TOrvChart &chart = form->Chart->Chart();
        (void)chart.Paint();
        const QStringList cut = zb::testing::chartTextsCutShort(chart);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
        ASSERT_GE(chart.ItemKeys.size(), 3);
        if (c.live)
            continue;

        // The pie's room is what the chart has free: from the panel's
        // corner, the title or the legend above it (with their frames and
        // margins) down to the chart's bottom margins.
        const zb::chart::TChartRect room = chart.PieRoom;
        const QImage &picture = chart.Bitmap();
        int above = chart.ReservedCorner().height();
        for (const auto &t : chart.DrawnTexts)
            if (t.Box.B <= room.T + 1)
                above = std::max(above, t.Box.B);
        EXPECT_LE(room.T, above + 24) << "the room starts at " << room.T << ", what is above it ends at " << above;
        const zb::chart::TChartRect area = zb::chart::ApplyMargins(
            zb::chart::ApplyMargins({0, 0, picture.width(), picture.height()}, zb::chart::TMarginValues::Of(chart.Margins())),
            zb::chart::TMarginValues::Of(chart.ChartStylesSettings().Margins()));
        EXPECT_EQ(room.B, area.B);
        // The pie takes that room.
        const zb::testing::PieRoomTaken taken = zb::testing::pieRoomTaken(chart);
        EXPECT_TRUE(taken.Enough()) << "the pie takes " << taken.High << " of its room's height, with its labels "
                                    << taken.Across << " of its width; " << chart.ItemKeys.size() << " sectors";
        // The largest sector has its label.
        const QString largest = chart.ItemLabels.value(0);
        int labelled = 0;
        for (const auto &t : chart.DrawnTexts)
            labelled += t.Text.startsWith(largest + u' ') && t.Box.L >= room.L && t.Box.R <= room.R && t.Box.T >= room.T &&
                                t.Box.B <= room.B
                            ? 1
                            : 0;
        EXPECT_EQ(labelled, 1) << largest.toStdString();
    }
}

// "Search phrases" at the host's first size (960 x 768 with the message
// log docked leaves the window 430 pixels of height), with the sector
// buttons of long phrases: the window keeps its status bar in sight, and
// each part of the report (its table's rows, the sub-report's, the pie)
// is there, on the window or a scroll away, never cut off below it.
TEST_F(StatWindowTest, SearchPhrasesAtTheHostsFirstSizeKeepEveryPartInReach)
{
    {
        zb::testing::StatisticsStore stats(m_dc.store());
        QList<zb::testing::PageView> views;
        const char *const phrases[] = {"größe einer datei python", "обработка исключений python",
                                       "python datetime strftime", "subprocess run capture output",
                                       "logging basicconfig format", "python dataclass default factory",
                                       "unittest mock patch", "f string format specifier"};
        int n = 0;
        for (const char *p : phrases) {
            for (int i = 0; i < 40 - 3 * n; ++i) {
                zb::testing::PageView v;
                v.siteId = m_site.id;
                v.time = QDateTime(kYesterday, QTime(8 + n, i), Qt::UTC).toSecsSinceEpoch();
                v.visitorKey = "10.7." + QByteArray::number(n) + '.' + QByteArray::number(i) + "\tphrases";
                v.page = QStringLiteral("/docs.html");
                v.referrer = QStringLiteral("https://www.bing.com/search?q=") + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(p)));
                v.userAgent = QStringLiteral("Mozilla/5.0 (X11; Linux x86_64; rv:133.0) Gecko/20100101 Firefox/133.0");
                views.append(v);
            }
            ++n;
        }
        stats.record(views);
    }
    TStatForm *form = openReady();
    form->resize(960, 430);
    ASSERT_TRUE(show(QStringLiteral("21"), kPeriodMonth, kYesterday)) << form->StatusText().toStdString();
    ASSERT_TRUE(form->ReportShown()) << form->StatusText().toStdString();
    settle();
    zb::testing::saveScreenshot(form, QStringLiteral("stat-phrases-960x430"));
    EXPECT_EQ(form->height(), 430);
    auto area = [form](const QWidget *W) { return QRect(W->mapTo(form, QPoint()), W->size()); };
    // The status bar stands whole at the window's foot.
    ASSERT_TRUE(form->StatusBar->isVisible());
    EXPECT_TRUE(form->rect().contains(area(form->StatusBar))) << "status bar at " << area(form->StatusBar).y();
    // Each part keeps its least size; what the window cannot hold scrolls.
    for (const auto &[grid, rows] : {std::pair{form->DBGridEh1, 2}, std::pair{form->DBGridEhSubRep, 1}}) {
        QTableView *view = grid->View;
        ASSERT_TRUE(view->isVisibleTo(form)) << grid->objectName().toStdString();
        EXPECT_GE(view->viewport()->height(), rows * view->verticalHeader()->defaultSectionSize())
            << grid->objectName().toStdString();
    }
    ASSERT_TRUE(form->Chart->isVisibleTo(form));
    EXPECT_GE(form->Chart->height(), 100);
    const QStringList cut = zb::testing::textsCutShort(form);
    EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();

    // Scrolled down to the pie, then another report: it starts at its top,
    // its name in sight.
    QScrollBar *scroll = form->ReportScrollArea->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0);
    scroll->setValue(scroll->maximum());
    ASSERT_TRUE(show(QStringLiteral("10"), kPeriodMonth, kYesterday)) << form->StatusText().toStdString();
    settle();
    EXPECT_EQ(scroll->value(), 0);
    EXPECT_TRUE(form->rect().contains(area(form->ReportNamePanel)));
}

namespace {

// The catalogue row of a report changed in the window's table (as a newer
// catalogue of the data centre would have it).
void setReportParam(TStatForm *Form, const QString &Code, const QString &Field, int Value)
{
    zb::dataset::DataSet &params = Form->Client().ParamReportTable();
    ASSERT_TRUE(params.Locate(QStringLiteral("code"), Code)) << Code.toStdString();
    params.Edit();
    params.FieldByName(Field)->SetAsInteger(Value);
    params.Post();
}

QAction *sectorButton(TStatForm *Form, const QString &Key)
{
    for (QAction *a : Form->PieLegendToolBar->actions())
        if (a->data().toString() == Key)
            return a;
    return nullptr;
}

} // namespace

// "Other" taken off the pie by a click on it comes back from its button,
// with its rows.
TEST_F(StatWindowTest, TheOtherSectorTakenOffThePieComesBackFromItsButton)
{
    TStatForm *form = openReady();
    form->resize(1000, 768);
    ASSERT_TRUE(show(QStringLiteral("10"), kPeriodMonth, kYesterday)) << form->StatusText().toStdString();
    ASSERT_TRUE(form->Chart->Pie());
    QCoreApplication::processEvents();
    zb::chart::TOrvChart &chart = form->Chart->Chart();
    const QImage picture = chart.Paint().copy();
    const QString other = chart.ChartStylesSettings().PieSettings().OtherName();
    const qsizetype k = chart.ItemKeys.indexOf(other);
    ASSERT_GE(k, 0);
    const int all = form->DBGridEh1->Proxy->rowCount();
    ASSERT_GT(all, int(chart.ItemKeys.size()));
    // A pixel of "Other" on the pie, clicked as the user would.
    const QRgb colour = zb::chart::ToQColor(zb::chart::ResolveColor(chart.ItemColors[k])).rgb();
    QPoint at(-1, -1);
    const zb::chart::TChartRect pie = chart.PieRect;
    for (int y = pie.T; y < pie.B && at.x() < 0; ++y)
        for (int x = pie.L; x < pie.R && at.x() < 0; ++x)
            if (picture.valid(x, y) && picture.pixel(x, y) == colour)
                at = QPoint(x, y);
    ASSERT_GE(at.x(), 0) << "no pixel of " << other.toStdString();
    QTest::mouseClick(form->Chart, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_FALSE(form->Chart->SectorShown(other));
    EXPECT_EQ(form->DBGridEh1->Proxy->rowCount(), int(chart.ItemKeys.size()) - 1) << "the rows of Other left the grid";
    QAction *button = sectorButton(form, other);
    ASSERT_TRUE(button) << "no button for " << other.toStdString();
    EXPECT_FALSE(button->isChecked());
    // Its colour square shows on the button: the light grey of "Other" was
    // drawn on the button's own grey without an edge.
    QWidget *face = form->PieLegendToolBar->widgetForAction(button);
    ASSERT_TRUE(face);
    const auto lightness = [](const QColor &C) { return (0.299 * C.red() + 0.587 * C.green() + 0.114 * C.blue()) / 255.0; };
    const double ground = lightness(face->palette().color(QPalette::Button));
    const QImage glyph = button->icon().pixmap(15).toImage();
    int standsOut = 0;
    for (int y = 0; y < glyph.height(); ++y)
        for (int x = 0; x < glyph.width(); ++x)
            standsOut += glyph.pixelColor(x, y).alpha() > 0 && std::abs(lightness(glyph.pixelColor(x, y)) - ground) > 0.3
                ? 1
                : 0;
    EXPECT_GE(standsOut, 15) << "the square of " << other.toStdString() << " does not show on its button";
    button->trigger();
    EXPECT_TRUE(form->Chart->SectorShown(other));
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(form->DBGridEh1->Proxy->rowCount(), all);
}

// The sector buttons of a pie report go with it when the next report has
// nothing to show.
TEST_F(StatWindowTest, APieReportsSectorButtonsGoWhenTheNextReportIsEmpty)
{
    TStatForm *form = openReady();
    ASSERT_TRUE(show(QStringLiteral("30"), kPeriodMonth, kYesterday)) << form->StatusText().toStdString();
    ASSERT_TRUE(form->Chart->Pie());
    ASSERT_FALSE(form->PieLegendToolBar->actions().isEmpty());
    ASSERT_TRUE(form->PieLegendToolBar->isVisible());
    // Years before the site's first visit.
    ASSERT_TRUE(show(QStringLiteral("2"), kPeriodDay, kYesterday.addYears(-6))) << form->StatusText().toStdString();
    EXPECT_FALSE(form->ReportShown());
    EXPECT_TRUE(form->PieLegendToolBar->actions().isEmpty());
    EXPECT_FALSE(form->PieLegendToolBar->isVisible());
    EXPECT_FALSE(form->LegendToolBar->isVisible());
}

// The date editor and the year boxes (of the period bar and of the month
// and week picker) take no typed digits; the arrows and the calendar
// dialog "Select Date" choose.
TEST_F(StatWindowTest, TheDateEditorAndTheYearBoxesTakeNoTyping)
{
    TStatForm *form = openReady();
    ASSERT_TRUE(show(QStringLiteral("1"), kPeriodYear, kYesterday)) << form->StatusText().toStdString();
    const QDate start = form->Date();
    const int jobs = form->ReportJobsStarted();
    auto unchanged = [&](const char *What) {
        QCoreApplication::processEvents();
        EXPECT_EQ(form->Date(), start) << What;
        EXPECT_FALSE(form->NewReportTimer->isActive()) << What;
        EXPECT_EQ(form->ReportJobsStarted(), jobs) << What;
    };
    QSpinBox *year = form->YearDateRxSpinEdit;
    ASSERT_TRUE(year->isVisible());
    year->setFocus();
    year->selectAll();
    QTest::keyClicks(year, QStringLiteral("2025"));
    QTest::keyClick(year, Qt::Key_Return);
    EXPECT_EQ(year->value(), start.year());
    unchanged("year box");
    // The arrow key steps the year (and asks for that year's report).
    QTest::keyClick(year, Qt::Key_Down);
    EXPECT_EQ(form->Date().year(), start.year() - 1);
    ASSERT_TRUE(processEventsUntil([&] { return idle(); }, kWait));

    ASSERT_TRUE(show(QStringLiteral("1"), kPeriodDay, kYesterday)) << form->StatusText().toStdString();
    TStatDateEdit *editor = form->DateTimePicker;
    ASSERT_TRUE(editor->isVisible());
    editor->setFocus();
    QTest::keyClicks(editor, QStringLiteral("01012020"));
    QTest::keyClick(editor, Qt::Key_Up);
    EXPECT_EQ(form->Date(), kYesterday);
    EXPECT_FALSE(form->NewReportTimer->isActive());
    // F4 opens the calendar dialog; the day chosen there is the date.
    bool opened = false;
    editor->OnCalendar = [&](QDialog &Dialog, QCalendarWidget &Calendar) {
        opened = true;
        EXPECT_EQ(Dialog.windowTitle(), QStringLiteral("Select Date"));
        EXPECT_EQ(Calendar.firstDayOfWeek(), form->WeekStartFlag() != 0 ? Qt::Sunday : Qt::Monday);
        for (Qt::DayOfWeek day : {Qt::Saturday, Qt::Sunday})
            EXPECT_EQ(Calendar.weekdayTextFormat(day).foreground().color(), QColor(Qt::red));
        EXPECT_EQ(Calendar.selectedDate(), kYesterday);
        Calendar.setSelectedDate(kYesterday.addDays(-3));
        Dialog.accept();
    };
    QTest::keyClick(editor, Qt::Key_F4);
    EXPECT_TRUE(opened);
    EXPECT_EQ(form->Date(), kYesterday.addDays(-3));
    ASSERT_TRUE(processEventsUntil([&] { return idle(); }, kWait));

    // The picker's year box.
    form->SetPeriodByName(kPeriodMonth);
    form->UpdatePeriodControls();
    form->OpenPicker(false);
    ASSERT_TRUE(form->Picker());
    QSpinBox *pickerYear = form->Picker()->YearDateRxSpinEdit;
    const int shown = pickerYear->value();
    pickerYear->setFocus();
    pickerYear->selectAll();
    QTest::keyClicks(pickerYear, QStringLiteral("2025"));
    EXPECT_EQ(pickerYear->value(), shown);
    QTest::keyClick(pickerYear, Qt::Key_Down);
    EXPECT_EQ(pickerYear->value(), shown - 1);
    form->Picker()->Close(false);
    ASSERT_TRUE(processEventsUntil([&] { return form->Picker() == nullptr; }, kWait));
}

// "Legend" ("Show/hide legend") hides and shows the legend bars with the
// chart, and the window keeps its state ("FloatLegend") for the next time.
TEST_F(StatWindowTest, TheLegendButtonHidesTheLegendAndItsStateIsKept)
{
    const QString ui = StatUiKey(vistrelRoot());
    TStatForm *form = openReady();
    ASSERT_TRUE(show(QStringLiteral("2"), kPeriodDay, kYesterday)) << form->StatusText().toStdString();
    QToolButton *legend = form->PlavLegendToolbarButton97;
    EXPECT_EQ(legend->text(), QStringLiteral("Legend"));
    EXPECT_EQ(legend->toolTip(), QStringLiteral("Show/hide legend"));
    ASSERT_TRUE(legend->isChecked());
    ASSERT_TRUE(form->LegendToolBar->isVisible());
    legend->click();
    EXPECT_FALSE(form->LegendToolBar->isVisible());
    EXPECT_EQ(userKey(ui, false).readString(QStringLiteral("FloatLegend")), QStringLiteral("0"));
    // Hidden for a pie's sectors too.
    ASSERT_TRUE(show(QStringLiteral("30"), kPeriodMonth, kYesterday)) << form->StatusText().toStdString();
    EXPECT_FALSE(form->PieLegendToolBar->isVisible());
    EXPECT_FALSE(form->PieLegendToolBar->actions().isEmpty());

    form->close();
    ASSERT_TRUE(processEventsUntil([&] { return m_form.isNull(); }, kWait));
    form = openReady();
    legend = form->PlavLegendToolbarButton97;
    EXPECT_FALSE(legend->isChecked());
    ASSERT_TRUE(show(QStringLiteral("30"), kPeriodMonth, kYesterday)) << form->StatusText().toStdString();
    EXPECT_FALSE(form->PieLegendToolBar->isVisible());
    legend->click();
    EXPECT_TRUE(form->PieLegendToolBar->isVisible());
    EXPECT_EQ(userKey(ui, false).readString(QStringLiteral("FloatLegend")), QStringLiteral("1"));
    // Without the chart there is no legend.
    form->ViewChartAction->trigger();
    EXPECT_FALSE(form->PieLegendToolBar->isVisible());
    form->ViewChartAction->trigger();
    EXPECT_TRUE(form->PieLegendToolBar->isVisible());
}

// The exported chart takes the export's own legend and sector-label
// settings, whatever the screen shows, and the screen keeps its own.
TEST_F(StatWindowTest, TheExportedChartTakesTheExportsLegendAndLabelSettings)
{
    const QString profile = OutputProfileKey(vistrelRoot());
    TStatForm *form = openReady();
    ASSERT_TRUE(show(QStringLiteral("30"), kPeriodMonth, kYesterday)) << form->StatusText().toStdString();
    ASSERT_TRUE(form->Chart->Pie());
    zb::chart::TOrvChart &chart = form->Chart->Chart();
    const bool legendOnScreen = chart.Legend().Visible();
    const zb::chart::TLegendPosition positionOnScreen = chart.Legend().Position();
    const bool labelsOnScreen = chart.ChartStylesSettings().PieSettings().LegendVisible();
    const QRgb labelGround = zb::chart::ToQColor(zb::chart::ResolveColor(zb::chart::clInfoBk)).rgb();
    const struct Case
    {
        const char *name;
        const char *legend, *position, *labels;
        bool legendBelow, labelsDrawn;
    } cases[] = {
        {"no legend, no labels", "0", "3", "0", false, false},
        {"a legend below, no labels", "1", "3", "0", true, false},
        {"labels, no legend", "0", "3", "1", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const zb::platform::RegKey key = userKey(profile, true);
        key.writeString(QStringLiteral("OutGraphLegendDg"), QLatin1String(c.legend));
        key.writeString(QStringLiteral("OutGraphLegendPositionDg"), QLatin1String(c.position));
        key.writeString(QStringLiteral("OutGraphPodpSect"), QLatin1String(c.labels));
        // On the gradient's ground: the chart's own colour is the window's white.
        key.writeString(QStringLiteral("OutGraphFill"), QStringLiteral("1"));
        form->LoadOutputSettings();
        QTemporaryDir dir;
        form->ExportHtml(dir.filePath(QStringLiteral("report.htm")));
        const QImage picture(dir.filePath(QStringLiteral("report_chart.png")));
        ASSERT_FALSE(picture.isNull());
        if (const QString folder = qEnvironmentVariable("ZB_SCREENSHOTS"); !folder.isEmpty())
            picture.save(folder + QStringLiteral("/stat-export-%1.png").arg(&c - cases));
        EXPECT_EQ(picture.size(), QSize(form->Output().OutGraphWidth, form->Output().OutGraphHeight));
        // The legend's white box, below the pie; the labels on their own ground.
        int white = 0, whiteBelow = 0, ground = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb p = picture.pixel(x, y) & 0xFFFFFF;
                white += p == 0xFFFFFF ? 1 : 0;
                whiteBelow += p == 0xFFFFFF && y > picture.height() / 2 ? 1 : 0;
                ground += p == (labelGround & 0xFFFFFF) ? 1 : 0;
            }
        EXPECT_EQ(white > 500, c.legendBelow) << white;
        if (c.legendBelow) {
            EXPECT_GT(whiteBelow, white * 9 / 10);
        }
        EXPECT_EQ(ground > 100, c.labelsDrawn) << ground;
        // The screen keeps its own.
        EXPECT_EQ(chart.Legend().Visible(), legendOnScreen);
        EXPECT_EQ(chart.Legend().Position(), positionOnScreen);
        EXPECT_EQ(chart.ChartStylesSettings().PieSettings().LegendVisible(), labelsOnScreen);
    }
    userKey(QString(), false).deleteKey(profile);
}

// A command of a server notice that fails ends the notice: the failure is
// in the message log, the rest of the notice is not acted on, and the
// window goes on with its report.
TEST_F(StatWindowTest, AFailedCommandOfAServerNoticeEndsTheNotice)
{
    TStatForm *form = openReady();
    // Report 31 is gone and report 30 changed; confirming the deletion fails.
    m_dc.script().add(ScriptedAnswer::override(QStringLiteral("get_stat"), 0)
                          .with(QStringLiteral("PluginMessage"), QStringLiteral("\"list_reports_local=d31,30\"")));
    m_dc.script().add(ScriptedAnswer::httpError(QStringLiteral("confirm"), 503).repeat(20));
    // What the notice would fetch next, if it went on.
    m_dc.script().add(ScriptedAnswer::answer(QStringLiteral("list_reports_local"), 0));
    const int talks = int(m_talks.size());
    ASSERT_TRUE(show(QStringLiteral("2"), kPeriodDay, kYesterday.addDays(-2))) << form->StatusText().toStdString();
    EXPECT_TRUE(form->ReportShown()) << form->StatusText().toStdString();
    EXPECT_EQ(rows(), 24);
    QStringList errors;
    for (const QString &t : m_talks.mid(talks))
        if (t.startsWith(QStringLiteral("1:")))
            errors << t;
    EXPECT_FALSE(errors.isEmpty()) << m_talks.mid(talks).join(u'|').toStdString();
    EXPECT_TRUE(m_dc.script().take(QStringLiteral("list_reports_local")).has_value()) << "the notice went on after the failure";
    m_dc.script().clear();
    // The window goes on.
    ASSERT_TRUE(show(QStringLiteral("1"), kPeriodDay, kYesterday)) << form->StatusText().toStdString();
    EXPECT_TRUE(form->ReportShown());
}

// A site-state query that fails while no report waits for it leaves the
// status line as it was.
TEST_F(StatWindowTest, AFailedSiteStateQueryWithNothingWaitingKeepsTheStatusLine)
{
    TStatForm *form = openReady();
    form->close();
    ASSERT_TRUE(processEventsUntil([&] { return m_form.isNull(); }, kWait));
    // The first report is in the cache and young: nothing waits for the state.
    m_dc.script().add(ScriptedAnswer::httpError(QStringLiteral("{AE7CCD49-3EFE-4A63-9D05-FCE3FE773603}"), 503).repeat(20));
    form = open();
    ASSERT_TRUE(processEventsUntil([&] { return !form->Busy(); }, kWait));
    ASSERT_TRUE(form->ReportShown()) << form->StatusText().toStdString();
    EXPECT_TRUE(form->StatusText().startsWith(QStringLiteral("The report was updated "))) << form->StatusText().toStdString();
    m_dc.script().clear();
}

// The window does not close while the host's wait splash shows; when it
// closes, its own modal forms end as cancelled.
TEST_F(StatWindowTest, ClosingWaitsForTheHostsSplashAndCancelsTheWindowsModalForms)
{
    TStatForm *form = openReady();
    zb::host::OpenWaitSplash(QStringLiteral("Synchronizing projects..."));
    EXPECT_FALSE(form->close());
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_form.isNull());
    zb::host::CloseWaitSplash();
    auto *dialog = new QDialog(form);
    dialog->setModal(true);
    int result = -1;
    QObject::connect(dialog, &QDialog::finished, dialog, [&](int Result) { result = Result; });
    dialog->show();
    EXPECT_TRUE(form->close());
    EXPECT_EQ(result, int(QDialog::Rejected));
    EXPECT_TRUE(processEventsUntil([&] { return m_form.isNull(); }, kWait));
}

// The report view's small buttons: the category buttons' help, the chart
// panel's "Chart" and "Series" pictures by the chart kind, "Chart" turning
// the kind, and the kept-hidden "Show/Hide report period".
TEST_F(StatWindowTest, TheChartPanelsButtonsFollowTheChartKind)
{
    TStatForm *form = openReady();
    int categories = 0;
    for (QAction *a : form->CategoryToolBar->actions()) {
        if (a->data().toString().isEmpty())
            continue;
        ++categories;
        EXPECT_EQ(a->property("HelpContext").toInt(), 7180) << a->text().toStdString();
        QWidget *button = form->CategoryToolBar->widgetForAction(a);
        ASSERT_TRUE(button);
        EXPECT_EQ(button->property("HelpContext").toInt(), 7180) << a->text().toStdString();
    }
    EXPECT_GE(categories, 4);

    // A report of one chart kind: "Chart" has nothing to turn to.
    ASSERT_TRUE(show(QStringLiteral("30"), kPeriodMonth, kYesterday)) << form->StatusText().toStdString();
    ASSERT_TRUE(form->Chart->Pie());
    EXPECT_TRUE(form->GraphToolbarButton97->isEnabled());
    setReportParam(form, QStringLiteral("30"), QStringLiteral("GraphLineBar"), 0);
    ASSERT_TRUE(show(QStringLiteral("2"), kPeriodDay, kYesterday)) << form->StatusText().toStdString();
    ASSERT_TRUE(show(QStringLiteral("30"), kPeriodMonth, kYesterday)) << form->StatusText().toStdString();
    ASSERT_TRUE(form->Chart->Pie());
    EXPECT_FALSE(form->GraphToolbarButton97->isEnabled());
    // The browsers as lines and bars as well as a pie.
    setReportParam(form, QStringLiteral("30"), QStringLiteral("GraphLineBar"), 1);
    ASSERT_TRUE(show(QStringLiteral("2"), kPeriodDay, kYesterday)) << form->StatusText().toStdString();
    ASSERT_TRUE(show(QStringLiteral("30"), kPeriodMonth, kYesterday)) << form->StatusText().toStdString();
    const auto imageOf = [](const QIcon &Icon) { return Icon.pixmap(TStatImageList::kSize).toImage(); };
    const struct
    {
        bool pie;
        int chart, series;
    } kinds[] = {{true, siPie, siPieSeries}, {false, siLineBar, siLineBarSeries}, {true, siPie, siPieSeries}};
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.pie ? "pie" : "lines and bars");
        if (form->Chart->Pie() != k.pie)
            form->GraphToolbarButton97->click();
        ASSERT_EQ(form->Chart->Pie(), k.pie);
        EXPECT_TRUE(form->GraphToolbarButton97->isEnabled());
        EXPECT_EQ(form->PieChartAction->isChecked(), k.pie);
        EXPECT_EQ(form->LineBarChartAction->isChecked(), !k.pie);
        EXPECT_EQ(imageOf(form->GraphToolbarButton97->icon()), TStatImageList::Pixmap(k.chart).toImage());
        EXPECT_EQ(imageOf(form->SeriesToolbarButton97->icon()), TStatImageList::Pixmap(k.series).toImage());
    }

    // The report parameters hidden and shown again; the first click on the
    // button without a picture only gives it the picture.
    QToolButton *minimize = form->MinRestoreSpeedButton;
    EXPECT_FALSE(minimize->isVisible());
    EXPECT_EQ(minimize->toolTip(), QStringLiteral("Show/Hide report period"));
    const struct
    {
        bool shown;
        int picture;
    } clicks[] = {{true, siMin}, {false, siRest}, {true, siMin}};
    for (const auto &c : clicks) {
        minimize->click();
        EXPECT_EQ(form->PerPanel->isVisible(), c.shown);
        EXPECT_EQ(imageOf(minimize->icon()), TStatImageList::Pixmap(c.picture).toImage());
    }
}

// "Refresh Report" and "Stop" in one button at the end of the report
// parameters: the one that can act now.
TEST_F(StatWindowTest, TheCombinedButtonRefreshesOrStops)
{
    TStatForm *form = openReady();
    QToolButton *button = form->RefreshStopToolbarButton97;
    EXPECT_EQ(button->defaultAction(), form->RefreshAction);
    EXPECT_EQ(button->text(), QStringLiteral("Refresh Report"));
    EXPECT_TRUE(button->isEnabled());
    m_dc.script().add(ScriptedAnswer::answer(QStringLiteral("get_stat"), 0).stalled());
    button->click();
    ASSERT_TRUE(processEventsUntil([&] { return m_dc.script().stalledCount() == 1; }, kWait));
    EXPECT_EQ(button->defaultAction(), form->StopAction);
    EXPECT_EQ(button->text(), QStringLiteral("Stop"));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(button->actions().size() == 1) << "no menu of the two";
    button->click();
    EXPECT_EQ(form->StatusText(), QStringLiteral("Report request canceled."));
    EXPECT_EQ(button->defaultAction(), form->RefreshAction);
    m_dc.script().releaseStalls();
    ASSERT_TRUE(processEventsUntil([&] { return !form->JobsRunning(); }, kWait));
    // Neither can act: the button is disabled.
    form->RefreshAction->setEnabled(false);
    EXPECT_FALSE(button->isEnabled());
    form->RefreshAction->setEnabled(true);
    EXPECT_TRUE(button->isEnabled());
}

// A report whose own table is not to be shown ("TableVisible_1" 0) shows
// its sub-report alone.
TEST_F(StatWindowTest, AHiddenMainTableLeavesTheSubReport)
{
    TStatForm *form = openReady();
    setReportParam(form, QStringLiteral("21"), QStringLiteral("TableVisible_1"), 0);
    ASSERT_TRUE(show(QStringLiteral("21"), kPeriodMonth, kYesterday)) << form->StatusText().toStdString();
    ASSERT_TRUE(form->ReportShown());
    EXPECT_FALSE(form->DBGridEh1->isVisible());
    EXPECT_TRUE(form->DBGridEhSubRep->isVisible());
    setReportParam(form, QStringLiteral("21"), QStringLiteral("TableVisible_1"), 1);
    ASSERT_TRUE(show(QStringLiteral("20"), kPeriodMonth, kYesterday)) << form->StatusText().toStdString();
    EXPECT_TRUE(form->DBGridEh1->isVisible());
}

// Without a report (no catalogue yet) the message shows once, in the
// report's place, and the period bar shows no date control.
TEST_F(StatWindowTest, WithoutAReportTheMessageShowsOnceAndNoDateControl)
{
    QDir(zb::platform::corePath() + QStringLiteral("/Stat/Cache")).removeRecursively();
    m_dc.script().add(ScriptedAnswer::answer(QStringLiteral("get_list_catrep"), 2000, QStringLiteral("Busy")).repeat(5));
    TStatForm *form = open();
    ASSERT_TRUE(processEventsUntil([&] { return form->CatalogueMissing() && !form->StatusText().isEmpty() && idle(); }, kWait));
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->StatusOverlay->isVisible());
    EXPECT_EQ(form->StatusOverlay->text(), form->StatusText());
    EXPECT_FALSE(form->StatusPanel->isVisible()) << "the message a second time above the empty report";
    for (QWidget *w : std::initializer_list<QWidget *>{form->DateTimePicker, form->WeekComboBox, form->MonthComboBox,
                                                        form->YearDateRxSpinEdit, form->DayWeekToolbarButton97})
        EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
    m_dc.script().clear();
}

// The Series menu of lines and bars names every series twice, once to draw
// it as a line and once as bars: the two items carry the pictures of a
// line (image 15) and of bars (image 14), so that they are told apart. A
// click on the bar item of the line series turns it into bars.
TEST_F(StatWindowTest, TheSeriesMenuTellsTheLineItemFromTheBarItemByItsPicture)
{
    TStatForm *form = openReady();
    ASSERT_TRUE(show(QStringLiteral("2"), kPeriodDay, kYesterday)) << form->StatusText().toStdString();
    if (form->Chart->Pie())
        form->GraphToolbarButton97->click();
    ASSERT_FALSE(form->Chart->Pie());
    const int n = form->Chart->SeriesCount();
    ASSERT_GE(n, 1);
    const auto fill = [form] { Q_EMIT form->ChartSeriesPopupMenu->aboutToShow(); };
    fill();
    const QList<QAction *> items = form->ChartSeriesPopupMenu->actions();
    ASSERT_EQ(items.size(), 2 * n + 1);
    EXPECT_TRUE(items[n]->isSeparator());
    const QImage line = TStatImageList::Pixmap(siSeriesLine).toImage(), bars = TStatImageList::Pixmap(siSeriesBars).toImage();
    EXPECT_NE(line, bars);
    for (int s = 0; s < n; ++s) {
        SCOPED_TRACE(form->Chart->SeriesName(s).toStdString());
        QAction *asLine = items[s], *asBars = items[n + 1 + s];
        EXPECT_EQ(asLine->text(), asBars->text());
        EXPECT_EQ(asLine->icon().pixmap(TStatImageList::kSize).toImage(), line);
        EXPECT_EQ(asBars->icon().pixmap(TStatImageList::kSize).toImage(), bars);
        EXPECT_EQ(asLine->isChecked(), form->Chart->SeriesLine(s));
        EXPECT_EQ(asBars->isChecked(), form->Chart->SeriesBars(s));
    }
    ASSERT_TRUE(form->Chart->SeriesLine(0));
    items[n + 1]->trigger();
    EXPECT_TRUE(form->Chart->SeriesBars(0));
    EXPECT_FALSE(form->Chart->SeriesLine(0));
    fill();
    EXPECT_FALSE(form->ChartSeriesPopupMenu->actions()[0]->isChecked());
    EXPECT_TRUE(form->ChartSeriesPopupMenu->actions()[n + 1]->isChecked());
}

// The report chart's own look over the control's defaults: the pie's
// title stands without the control's teal box, in a 13-pixel regular
// font; bars stand side by side at most 15 pixels wide.
TEST_F(StatWindowTest, TheChartTitleIsDrawnWithoutABoxInItsOwnFont)
{
    TStatForm *form = openReady();
    form->resize(1000, 768);
    ASSERT_TRUE(show(QStringLiteral("10"), kPeriodMonth, kYesterday)) << form->StatusText().toStdString();
    ASSERT_TRUE(form->Chart->Pie());
    settle();
    zb::chart::TOrvChart &chart = form->Chart->Chart();
    const QImage picture = chart.Paint().copy();
    const QString title = chart.Title().Text();
    ASSERT_FALSE(title.isEmpty());
    const zb::chart::TOrvChart::TChartText *drawn = nullptr;
    for (const auto &t : chart.DrawnTexts)
        if (t.Text == title)
            drawn = &t;
    ASSERT_TRUE(drawn) << "the title is not drawn";
    QFont font(chart.Title().Font().ToQFont());
    EXPECT_EQ(font.pixelSize(), 13);
    EXPECT_FALSE(font.bold());
    // Around the title's text the chart's own background, no box.
    const QRgb teal = zb::chart::ToQColor(zb::chart::clTeal).rgb();
    int boxed = 0;
    for (int y = std::max(0, drawn->Box.T - 4); y < std::min(picture.height(), drawn->Box.B + 4); ++y)
        for (int x = std::max(0, drawn->Box.L - 4); x < std::min(picture.width(), drawn->Box.R + 4); ++x)
            boxed += picture.pixel(x, y) == teal ? 1 : 0;
    EXPECT_EQ(boxed, 0) << "the title stands in a teal box";
    EXPECT_LE(drawn->Box.B - drawn->Box.T, 16);

    // The same pages as bars.
    form->GraphToolbarButton97->click();
    settle();
    ASSERT_FALSE(form->Chart->Pie());
    (void)chart.Paint();
    EXPECT_TRUE(chart.Title().Text().isEmpty());
    // A bar's place: its body, its shadow and its border.
    const zb::chart::TBarSettings &look = chart.ChartStylesSettings().BarSettings();
    const int widest = 15 + look.Shadow().ActiveWidth() + look.Border().ActiveWidth() + 1;
    int bars = 0;
    for (const zb::chart::TChartRect &r : chart.ItemRects) {
        if (r.R < r.L)
            continue;
        ++bars;
        EXPECT_LE(r.R - r.L + 1, widest) << "a bar " << r.R - r.L + 1 << " pixels wide";
    }
    EXPECT_GT(bars, 0);
}

// The Pages pie with its sectors switched off down to "/" and "Other",
// then "Chart": the lines and bars, their legend buttons' hints and the
// grid's footer all give the report's own totals again. The chart read the
// totals of the filtered rows before the filter was cleared.
TEST_F(StatWindowTest, TurningAFilteredPieIntoBarsGivesTheLegendTheReportsTotals)
{
    TStatForm *form = openReady();
    ASSERT_TRUE(show(QStringLiteral("10"), kPeriodMonth, kYesterday)) << form->StatusText().toStdString();
    ASSERT_TRUE(form->Chart->Pie());
    QCoreApplication::processEvents();
    zb::chart::TOrvChart &chart = form->Chart->Chart();
    (void)chart.Paint();
    const QString other = chart.ChartStylesSettings().PieSettings().OtherName();
    ASSERT_TRUE(chart.ItemKeys.contains(QStringLiteral("/")));
    ASSERT_TRUE(chart.ItemKeys.contains(other));
    // The grid's footers as the data centre sent them, by column title.
    TReportGrid *grid = form->DBGridEh1;
    const auto footers = [grid] {
        QMap<QString, QString> out;
        for (int c = 0; c < grid->Model->columnCount(); ++c)
            out.insert(grid->Model->headerData(c, Qt::Horizontal).toString(), grid->FooterText(c));
        return out;
    };
    const QMap<QString, QString> sent = footers();
    for (const QString &key : QStringList(chart.ItemKeys)) {
        if (key != QStringLiteral("/") && key != other) {
            ASSERT_TRUE(form->Chart->ToggleSector(key)) << key.toStdString();
        }
    }
    ASSERT_NE(footers(), sent) << "the filter computes the footers of the rows left";

    form->GraphToolbarButton97->click();
    ASSERT_FALSE(form->Chart->Pie());
    EXPECT_EQ(footers(), sent);
    const QList<QAction *> legend = form->LegendToolBar->actions();
    ASSERT_EQ(legend.size(), form->Chart->SeriesCount());
    int hinted = 0;
    for (int s = 0; s < form->Chart->SeriesCount(); ++s) {
        const QString name = form->Chart->SeriesName(s);
        SCOPED_TRACE(name.toStdString());
        const QString total = sent.value(name);
        if (total.isEmpty())
            continue;
        ++hinted;
        EXPECT_EQ(legend[s]->toolTip().toStdString(), total.toStdString());
        EXPECT_EQ(zb::chart::FormatThousands(chart.Series().GetSeries(s).TotalText.toLongLong()).toStdString(),
                  total.toStdString());
    }
    EXPECT_GT(hinted, 0);
}

// A page group made while the window is open ("Shop", after "All" alone):
// "Show for:" shows its name whole, not "Sho".
TEST_F(StatWindowTest, AGroupMadeWhileTheWindowIsOpenShowsWholeInShowFor)
{
    TStatForm *form = openReady();
    ASSERT_TRUE(show(QStringLiteral("10"), kPeriodMonth, kYesterday)) << form->StatusText().toStdString();
    ASSERT_EQ(itemsOf(form->GroupComboBox), QStringList{QStringLiteral("All")});
    writeGroups({{QString::number(m_site.id), QStringLiteral("7"), QStringLiteral("Shop")}});
    GroupsHandlesList.ForEach([](zb::platform::HWND h) { zb::platform::postMessage(h, WM_PAGEGROUPS_CHANGED, 0, 0); });
    ASSERT_TRUE(processEventsUntil([&] { return itemsOf(form->GroupComboBox).contains(QStringLiteral("Shop")); }, kWait));
    form->GroupComboBox->setCurrentIndex(form->GroupComboBox->findText(QStringLiteral("Shop")));
    settle();
    ASSERT_TRUE(form->GroupComboBox->isVisible());
    const QStringList cut = zb::testing::textsCutShort(form->GroupComboBox);
    EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
    QFile::remove(zb::platform::corePath() + QStringLiteral("/pgroups.cds"));
}

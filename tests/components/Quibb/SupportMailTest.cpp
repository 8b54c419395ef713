// The support mail against a local SMTP server started by the test: the
// mail's headers and body, a refused recipient, an unreachable server, and a
// profile without a mail server.
#include "components/Quibb/SmtpCli.h"
#include "components/Quibb/uMail.h"
#include "components/Quibb/uMessenger.h"
#include "tests/components/Quibb/FormHost.h"

#include "shared/zbcommon/ServerComponents.h"

#include "platform/messages/Messages.h"
#include "platform/registry/Registry.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpServer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>

#include <gtest/gtest.h>

using namespace quibb;

namespace {

// The SMTP server of testing/smtp, journalling what it receives.
class SmtpServer
{
public:
    // Waits up to 20 seconds for the first line of output, which must be "PORT " and a number. If
    // the process does not start or prints something else, port stays 0, and the tests check for
    // that before they use it.
    SmtpServer()
    {
        m_journal = m_dir.filePath(QStringLiteral("journal.jsonl"));
        m_process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(ZB_SMTP_SERVER), m_journal});
        if (m_process.waitForReadyRead(20000)) {
            const QByteArray line = m_process.readLine().trimmed();
            // Skips the five characters of "PORT ", so "PORT 2525" gives 2525.
            if (line.startsWith("PORT "))
                port = line.mid(5).toInt();
        }
    }
    ~SmtpServer()
    {
        m_process.closeWriteChannel(); // the server stops when its input closes
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }
    // Reads the whole journal anew on each call, one JSON object per non-empty line, so a test can
    // poll it until the expected number of events is there. A journal that cannot be opened, such
    // as one not yet created, gives an empty list.
    QList<QJsonObject> events() const
    {
        QList<QJsonObject> out;
        QFile f(m_journal);
        if (f.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : f.readAll().split('\n')) {
                if (!line.trimmed().isEmpty())
                    out << QJsonDocument::fromJson(line).object();
            }
        }
        return out;
    }
    int port = 0;

private:
    // The order of these members counts: m_process is destroyed first, so the process is gone
    // before m_dir removes the directory with its journal.
    QTemporaryDir m_dir;
    QString m_journal;
    QProcess m_process;
};

// Answers the modal windows that open, one handler per window, in order.
class ModalScript : public QObject
{
public:
    // A modal window blocks its caller, but its event loop still runs timers, so a 10 ms timer can
    // find and answer it. Once the steps are used up, further windows are neither recorded nor
    // answered: a script needs one step for each window expected.
    explicit ModalScript(QList<std::function<void(QWidget *)>> steps) : m_steps(std::move(steps))
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget *w = QApplication::activeModalWidget();
            // A window stays active over several ticks but must use up one step only.
            if (!w || w == m_last || m_steps.isEmpty())
                return;
            m_last = w;
            // Recorded before the step runs, because the step closes the window. Only message
            // boxes add to texts, so the two lists can differ in length.
            seen << w->objectName();
            if (auto *box = qobject_cast<QMessageBox *>(w))
                texts << box->text();
            m_steps.takeFirst()(w);
        });
        m_timer.start();
    }
    QStringList seen, texts;

private:
    QList<std::function<void(QWidget *)>> m_steps;
    QTimer m_timer;
    // Becomes null when the window is destroyed, so a later window that happens to get the same
    // address still counts as new.
    QPointer<QWidget> m_last;
};

// Makes a step that fills in the mail form and accepts it. The strings are captured by value,
// since the step runs after the arguments of this call are gone.
std::function<void(QWidget *)> fillMail(const QString &name, const QString &text)
{
    return [=](QWidget *w) {
        auto *form = qobject_cast<TfrmMail *>(w);
        ASSERT_TRUE(form);
        form->edName->setText(name);
        form->meMessage->setPlainText(text);
        form->accept();
    };
}

// Makes a step that clicks one standard button. The box must have that button, as
// QMessageBox::button() returns null for one it lacks.
std::function<void(QWidget *)> press(QMessageBox::StandardButton button)
{
    return [=](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        ASSERT_TRUE(box);
        box->button(button)->click();
    };
}

// The host's main window as the mail flow sees it: message 3012 opens "the
// settings", where the test enters the mail server.
class MainWindow : public QMainWindow
{
public:
    std::function<void(const QString &)> onSettings;
    QStringList pages;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == zb::platform::MessageEvent::eventType()) {
            auto *m = static_cast<zb::platform::MessageEvent *>(e);
            if (m->message == 3012) {
                // lParam holds the address of a Latin-1 string with the page's name. It is copied
                // before onSettings runs, and the callback is optional, so a test can merely count
                // the requests.
                pages << QString::fromLatin1(reinterpret_cast<const char *>(m->lParam));
                if (onSettings)
                    onSettings(pages.last());
                m->result = 1;
                m->handled = true;
                return true;
            }
        }
        return QMainWindow::event(e);
    }
};

class SupportMail : public ::testing::Test
{
protected:
    // Registers the library once for the whole suite; the tool has to end within 30 seconds with
    // exit code 0.
    static void SetUpTestSuite()
    {
        QProcess p;
        p.start(zb::testing::builtFile(QStringLiteral("zbregsvr")),
                {QStringLiteral("-s"), zb::testing::builtFile(QStringLiteral("libTavrin.so"))});
        ASSERT_TRUE(p.waitForFinished(30000));
        ASSERT_EQ(p.exitCode(), 0);
    }
    // Each test starts with a known sender, a server without a port, and one error line for the
    // report to contain. Tests that need a working server put in its port themselves.
    void SetUp() override
    {
        TUserInfo user;
        user.UserName = QStringLiteral("web@master.test");
        m_provider.WriteUser(user);
        setServer(QStringLiteral("127.0.0.1"), 0);
        m_main.resize(600, 400);
        m_main.show();
        m_form = new TMessengerX(m_events.point);
        // The main window takes ownership of the form and deletes it, so m_form is a borrowed
        // pointer. m_events is declared before m_main and therefore outlives the form.
        m_main.setCentralWidget(m_form);
        m_form->Add(QStringLiteral("Ranker"), QStringLiteral("s1"), QStringLiteral("Site 1"),
                    QStringLiteral("http://s1.test/"), QStringLiteral("a line"), mpError, 46000.5);
    }
    // Reads the profile first and writes it back with only the two mail fields changed, so its
    // other settings are kept.
    void setServer(const QString &host, int port)
    {
        THostConfiguration c;
        m_provider.ReadVistrelProfile(m_provider.Get_LastProfile(), c);
        c.SMTP_server = host;
        c.SMTP_Port = port;
        m_provider.WriteVistrelProfile(m_provider.Get_LastProfile(), c);
    }
    // Returns only when the mail flow is over, modal windows included, so a ModalScript must be
    // alive before the call.
    void mail() { m_form->RunAction(m_form->acMail, &TMessengerX::acMailExecute); }

    FormEvents m_events;
    TTavrinProvider m_provider;
    MainWindow m_main;
    TMessengerX *m_form = nullptr;
};

TEST_F(SupportMail, DeliversTheUsersTextAndTheReport)
{
    SmtpServer server;
    ASSERT_GT(server.port, 0);
    setServer(QStringLiteral("127.0.0.1"), server.port);
    ModalScript script({fillMail(QStringLiteral("Jane Doe"), QStringLiteral("It broke.\nTwice."))});
    mail();
    EXPECT_EQ(script.seen, (QStringList{"frmMail"})); // no fault shown, no confirmation either
    QList<QJsonObject> got;
    // Another process writes the journal and may lag behind mail(), hence the wait for both
    // events: the mail, and the quit that ends the session.
    ASSERT_TRUE(zb::testing::processEventsUntil([&] {
        got = server.events();
        return got.size() == 2;
    }));
    EXPECT_EQ(got[0]["event"].toString(), QStringLiteral("mail"));
    EXPECT_EQ(got[0]["from"].toString(), QStringLiteral("web@master.test"));
    EXPECT_EQ(got[0]["to"].toVariant().toStringList(), QStringList{SupportMailbox});
    const QString data = got[0]["data"].toString();
    // The first empty line separates headers and body, and split + 4 skips its two CRLFs. The last
    // header loses its line end that way, so the headers matched below with a CRLF must not be the
    // last one.
    const qsizetype split = data.indexOf(QStringLiteral("\r\n\r\n"));
    const QString headers = data.left(split), body = data.mid(split + 4);
    EXPECT_TRUE(headers.contains(QStringLiteral("From: Jane Doe <web@master.test>\r\n"))) << headers.toStdString();
    EXPECT_TRUE(headers.contains(QStringLiteral("To: support@zembra.test\r\n")));
    EXPECT_TRUE(headers.contains(QStringLiteral("Subject: Problems Report\r\n")));
    // The bare line feed typed by the user goes out as CRLF. The last line end before the dashes
    // belongs to the report, which starts with one in a saved file too.
    EXPECT_TRUE(body.startsWith(QStringLiteral("It broke.\r\nTwice.\r\n\r\n\r\n-----BEGIN REPORT----")))
        << body.left(200).toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("Plugin: Ranker\r\n\r\nSite: Site 1 (http://s1.test/)\r\n\r\n")));
    // Compared from the status onwards, leaving out the date that SetUp() gave as a plain number.
    EXPECT_TRUE(body.contains(QStringLiteral("  [Error]  a line\r\n")));
    EXPECT_TRUE(body.trimmed().endsWith(QStringLiteral("-----END REPORT") + QString(53, QLatin1Char('-'))));
    EXPECT_EQ(got[1]["event"].toString(), QStringLiteral("quit"));

    // The name given last is offered again.
    TfrmMail again(m_provider.Get_RegCore() + QStringLiteral("\\UI\\TfrmMail"));
    // The first form stored the name under this key, and a new form with the same key reads it
    // back.
    EXPECT_EQ(again.edName->text(), QStringLiteral("Jane Doe"));
}

TEST_F(SupportMail, ARefusedMailShowsTheServersAnswerAndStillQuits)
{
    SmtpServer server;
    ASSERT_GT(server.port, 0);
    setServer(QStringLiteral("127.0.0.1"), server.port);
    TUserInfo user;
    user.UserName = QStringLiteral("refuse@master.test"); // the server refuses this sender
    m_provider.WriteUser(user);
    ModalScript script({fillMail(QStringLiteral("Jane"), QStringLiteral("help")), press(QMessageBox::Ok)});
    mail();
    // The server's whole reply line follows the fixed beginning of the message.
    EXPECT_EQ(script.texts, (QStringList{"Mail transfer fault: 550 5.7.1 Sender refused"}));
    QList<QJsonObject> got;
    ASSERT_TRUE(zb::testing::processEventsUntil([&] {
        got = server.events();
        return !got.isEmpty();
    }));
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0]["event"].toString(), QStringLiteral("quit")); // nothing delivered, session ended

    // A refused recipient the same way, through the client.
    TSmtpCli cli;
    cli.Host = QStringLiteral("127.0.0.1");
    cli.Port = server.port;
    cli.MailFrom = QStringLiteral("web@master.test");
    cli.HdrFrom = QStringLiteral("Jane <web@master.test>");
    // This is the only recipient given to the client, so the address the server refuses must be
    // taken from it.
    cli.HdrTo = QStringLiteral("refuse@zembra.test");
    cli.Body = QStringLiteral("text");
    const TSmtpResult r = cli.Send();
    // A refusal is not a failed connection: Connected is true, and ErrorCode holds the number at
    // the start of the reply in ErrorText.
    EXPECT_TRUE(r.Connected);
    EXPECT_EQ(r.ErrorCode, 550);
    EXPECT_EQ(r.ErrorText, QStringLiteral("550 5.1.1 Mailbox unavailable"));
    // The second session goes on in the same journal: its quit is event 1 after the first
    // session's event 0, with no mail between them.
    ASSERT_TRUE(zb::testing::processEventsUntil([&] { return server.events().size() == 2; }));
    EXPECT_EQ(server.events().at(1)["event"].toString(), QStringLiteral("quit"));
}

TEST_F(SupportMail, AnUnreachableServerGivesTheFaultMessage)
{
    QTcpServer probe; // a port that nobody listens on once the probe is closed
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    // The system picked a free port for the probe. It must be read before close(), after which
    // serverPort() returns 0.
    const int port = probe.serverPort();
    probe.close();
    setServer(QStringLiteral("127.0.0.1"), port);
    ModalScript script({fillMail(QStringLiteral("Jane"), QStringLiteral("help")), press(QMessageBox::Ok)});
    mail();
    EXPECT_EQ(script.seen, (QStringList{"frmMail", "MailFault"}));
    EXPECT_EQ(script.texts, (QStringList{"Mail transfer fault: Connection refused (Error #10061)"}));
}

TEST_F(SupportMail, WithoutAMailServerTheUserIsAskedUntilOneIsGiven)
{
    SmtpServer server;
    ASSERT_GT(server.port, 0);
    const QString question = QStringLiteral("You have not specified your mail server.\r\nIt must be done if you want to "
                                            "contact Zembra Support.\r\nWhould you like to do it now ?");
    // Declined: nothing is sent.
    {
        // The block destroys this script before the next one is made; two live scripts would both
        // answer the same windows.
        ModalScript script({fillMail(QStringLiteral("Jane"), QStringLiteral("help")), press(QMessageBox::No)});
        mail();
        EXPECT_EQ(script.texts, QStringList{question});
        // No ends the flow before the settings are opened.
        EXPECT_TRUE(m_main.pages.isEmpty());
    }
    // A server without a port counts as none: asked again after the first Yes.
    setServer(QString(), 0);
    int round = 0;
    m_main.onSettings = [&](const QString &) {
        // Round 1 enters the host with port 0, which brings the same question again. Round 2 gives
        // the server's real port, and the mail goes out.
        ++round;
        setServer(QStringLiteral("127.0.0.1"), round == 1 ? 0 : server.port);
    };
    // The form comes first and only once. The question repeats without it, so the user need not
    // type the text again.
    ModalScript script({fillMail(QStringLiteral("Jane"), QStringLiteral("help")), press(QMessageBox::Yes),
                        press(QMessageBox::Yes)});
    mail();
    EXPECT_EQ(script.texts, (QStringList{question, question}));
    EXPECT_EQ(m_main.pages, (QStringList{"mail transport", "mail transport"}));
    // Two events, one mail and its quit, also show that the declined attempt left nothing in this
    // journal.
    ASSERT_TRUE(zb::testing::processEventsUntil([&] { return server.events().size() == 2; }));
    EXPECT_EQ(server.events().at(0)["event"].toString(), QStringLiteral("mail"));
}

} // namespace

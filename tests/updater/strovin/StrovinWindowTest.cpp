// The update engine's window over a real update: caption and names, the
// close box acting as Cancel while the update runs, the end of the update.
#include "updater/strovin/StrovinEngine.h"
#include "updater/service/UCommonUnit.h"
#include "updater/service/UDialogUnit.h"
#include "updater/service/UpdateError.h"

#include "host/core/uLogOut.h"

#include "platform/registry/Registry.h"
#include "testing/gtest/TestSupport.h"
#include "testing/updates/UpdateBuilder.h"
#include "testing/updates/UpdateFixture.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

using namespace zb::updater;
using namespace zb::testing;

namespace {

// Answers Yes/No boxes with No and records every box.
class RecordingPolicy final : public IDialogPolicy
{
public:
    int MessageBox(const QString &Text, const QString &, qint32) override
    {
        boxes << Text;
        return IDNO;
    }
    QString CustomBox(const TCustomBox &) override { return {}; }
    QStringList boxes;
};

class StrovinWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_install = m_dir.path() + "/install";
        PrepareInstallation(m_install, 2);
        m_policy = std::make_shared<RecordingPolicy>();
        setDialogPolicy(m_policy);
        WriteFile(m_install + "/a.txt", "old", 1000000000);
        CopyTree(m_install, m_dir.path() + "/new");
        WriteFile(m_dir.path() + "/new/a.txt", "new", 1100000000);
    }
    void TearDown() override { setDialogPolicy(nullptr); }

    void makeUpdate(const QString &extra = {})
    {
        UpdateSpec spec;
        spec.oldDir = m_install;
        spec.newDir = m_dir.path() + "/new";
        spec.outDir = m_install + "/Updates";
        spec.revision = 7;
        spec.extraSections = extra;
        MakeUpdate(spec);
    }

    QTemporaryDir m_dir;
    QString m_install;
    std::shared_ptr<RecordingPolicy> m_policy;
};

TEST_F(StrovinWindow, ShowsTheUpdateAndClosesAtItsEnd)
{
    makeUpdate();
    TMainForm form;
    bool finished = false;
    QObject::connect(&form, &TMainForm::finished, [&] { finished = true; });
    EXPECT_EQ(form.objectName(), "TMainForm");
    form.show();
    EXPECT_EQ(form.windowTitle(), "Zembra Updater - Update progress");
    ASSERT_TRUE(processEventsUntil([&] { return finished; }, 60000));
    EXPECT_EQ(form.result(), ResultDone);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.findChild<QLabel *>("StepLabel")->text(), "Update complete.");
    EXPECT_FALSE(form.findChild<QWidget *>("Animate")->isVisible()); // the "Update complete." label shows
    EXPECT_EQ(CoreKey().readDword("LoaderMode"), 0u);
    EXPECT_EQ(CoreKey().readDword("revision"), 7u);
}

TEST_F(StrovinWindow, TheCloseBoxActsAsCancelWhileTheUpdateRuns)
{
    // A program of the update that waits (bounded) until the test lets it end.
    const QString release = m_dir.path() + "/release";
    WriteFile(m_install + "/wait.sh",
              QStringLiteral("#!/bin/sh\nfor i in $(seq 1 600); do [ -e '%1' ] && exit 0; sleep 0.1; done\nexit 0\n")
                  .arg(release)
                  .toUtf8(),
              1000000000, 0755);
    CopyTree(m_install, m_dir.path() + "/new");
    WriteFile(m_dir.path() + "/new/a.txt", "new", 1100000000);
    makeUpdate(QStringLiteral("[wait]\r\nPRIO=-1\r\nUPDATE_MSG=Waiting\r\nUPDATE=Exec(\"{app}\\wait.sh\")\r\n"));
    TMainForm form;
    bool finished = false;
    QObject::connect(&form, &TMainForm::finished, [&] { finished = true; });
    form.show();
    auto *label = form.findChild<QLabel *>("lbUpdateMsg");
    auto *cancel = form.findChild<QPushButton *>("CancelButton");
    ASSERT_TRUE(processEventsUntil([&] { return label->text() == "Waiting"; }, 60000));
    EXPECT_TRUE(cancel->isEnabled());
    form.close();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(cancel->text(), "Interrupting...");
    EXPECT_FALSE(cancel->isEnabled());
    WriteFile(release, "");
    // Answered No: the update goes on, the button reads "Cancel" again, and it ends.
    ASSERT_TRUE(processEventsUntil([&] { return finished; }, 60000));
    EXPECT_EQ(m_policy->boxes, QStringList{"Do you want to cancel this update?"});
    EXPECT_EQ(form.result(), ResultDone);
    EXPECT_EQ(cancel->text(), "Cancel");
}

// The "logex" switch of the launcher's command line: with it, an exception
// that reaches the engine's loop is not written as the short record (the
// extended log writes raised exceptions itself); without it, it is.
struct LogexCase
{
    const char *name;
    QStringList arguments;
    bool shortRecord;
};

void PrintTo(const LogexCase &c, std::ostream *os)
{
    *os << c.name;
}

class EngineExceptionLog : public ::testing::TestWithParam<LogexCase>
{
};

TEST_P(EngineExceptionLog, ShortRecordUnlessLogex)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/zembra_Err.log";
    zb::host::SetExceptionLogFileName(file);
    {
        TEngineExceptionLog log(GetParam().arguments);
        auto handler = zb::host::ApplicationExceptionHandler();
        ASSERT_TRUE(handler);
        handler(std::make_exception_ptr(EUpdateError(QStringLiteral("Cannot open \"x\"."), 3)));
    }
    EXPECT_FALSE(zb::host::ApplicationExceptionHandler());
    zb::host::SetExceptionLogFileName({});
    zb::host::SetLogexFlag(false);
    QFile f(file);
    const QByteArray text = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    EXPECT_EQ(text.contains("Class: zb::updater::EUpdateError. Msg: Cannot open 'x'."), GetParam().shortRecord) << text.constData();
}

INSTANTIATE_TEST_SUITE_P(
    Switches, EngineExceptionLog,
    ::testing::Values(LogexCase{"None", {"zembra"}, true}, LogexCase{"SlashCapitals", {"zembra", "/LOGEX"}, false},
                      LogexCase{"DashMixedCase", {"zembra", "-quiet", "-LogEx"}, false},
                      LogexCase{"NoSwitchCharacter", {"zembra", "logex"}, true},
                      LogexCase{"ProgramNameIsNoSwitch", {"/logex"}, true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

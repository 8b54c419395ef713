// The update engine's window over a real update: caption and names, the
// close box acting as Cancel while the update runs, the end of the update.
#include "updater/strovin/StrovinEngine.h"
#include "updater/service/UCommonUnit.h"
#include "updater/service/UDialogUnit.h"
#include "updater/service/UpdateError.h"

#include "host/core/uLogOut.h"

#include "platform/registry/Registry.h"
#include "testing/gtest/TestSupport.h"
#include "tests/updater/strovin/Pixels.h"
#include "testing/updates/UpdateBuilder.h"
#include "testing/updates/UpdateFixture.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtGui/QImage>

#include "platform/ui/ProgressWidgets.h"

#include <gtest/gtest.h>

using namespace zb::updater;
using namespace zb::testing;
using zb::platform::FileCopyAnimation;
using zb::platform::TGProgress;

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

    // An update with a program that waits (bounded) until the test writes
    // the file answered, and shows "Waiting" meanwhile.
    QString makeWaitingUpdate()
    {
        const QString release = m_dir.path() + "/release";
        WriteFile(m_install + "/wait.sh",
                  QStringLiteral("#!/bin/sh\nfor i in $(seq 1 600); do [ -e '%1' ] && exit 0; sleep 0.1; done\nexit 0\n")
                      .arg(release)
                      .toUtf8(),
                  1000000000, 0755);
        CopyTree(m_install, m_dir.path() + "/new");
        WriteFile(m_dir.path() + "/new/a.txt", "new", 1100000000);
        makeUpdate(QStringLiteral("[wait]\r\nPRIO=-1\r\nUPDATE_MSG=Waiting\r\nUPDATE=Exec(\"{app}\\wait.sh\")\r\n"));
        return release;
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
    const QString release = makeWaitingUpdate();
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

// In the window: while a package runs the clip plays and the gauge shows the
// position; at the end the clip stops and hides, "Update complete." shows,
// and the gauge is full.
TEST_F(StrovinWindow, TheClipPlaysDuringTheUpdateAndTheGaugeEndsFull)
{
    const QString release = makeWaitingUpdate();
    TMainForm form;
    bool finished = false;
    QObject::connect(&form, &TMainForm::finished, [&] { finished = true; });
    form.show();
    auto *msg = form.findChild<QLabel *>("lbUpdateMsg");
    auto *clip = form.findChild<FileCopyAnimation *>("Animate");
    auto *gauge = form.findChild<TGProgress *>("ProgressBar");
    ASSERT_TRUE(clip && gauge);
    EXPECT_EQ(gauge->geometry(), QRect(32, 50, 351, 17));
    EXPECT_EQ(clip->geometry(), QRect(71, 109, 272, 60));
    ASSERT_TRUE(processEventsUntil([&] { return msg->text() == "Waiting"; }, 60000));
    EXPECT_TRUE(clip->isActive());
    EXPECT_TRUE(clip->isVisible());
    const int frame = clip->frame();
    ASSERT_TRUE(processEventsUntil([&] { return clip->frame() != frame; }, 5000));
    const QImage during = picture(form);
    if (const QString dirOut = qEnvironmentVariable("ZB_SCREENSHOT_DIR"); !dirOut.isEmpty())
        during.save(dirOut + "/strovin-update-progress.png");
    // The gauge's part within the window: filled from its left end in the gradient's first colour.
    EXPECT_GT(gauge->value(), 1);
    EXPECT_TRUE(near(during.pixel(33, 58), QColor(168, 168, 255), 4)) << rgb(during.pixel(33, 58));

    WriteFile(release, "");
    ASSERT_TRUE(processEventsUntil([&] { return finished; }, 60000));
    EXPECT_EQ(form.result(), ResultDone);
    EXPECT_FALSE(clip->isActive());
    EXPECT_FALSE(clip->isVisible());
    EXPECT_EQ(gauge->value(), 100);
    form.show(); // closed at the end: shown again to look at it
    const QImage after = picture(form);
    if (const QString dirOut = qEnvironmentVariable("ZB_SCREENSHOT_DIR"); !dirOut.isEmpty())
        after.save(dirOut + "/strovin-update-complete.png");
    EXPECT_TRUE(near(after.pixel(32 + 349, 58), QColor(0, 0, 255), 4)) << rgb(after.pixel(32 + 349, 58));
    bool completeShown = false;
    for (QLabel *l : form.findChildren<QLabel *>())
        if (l->text() == "Update complete." && l != form.findChild<QLabel *>("StepLabel"))
            completeShown = l->isVisible();
    EXPECT_TRUE(completeShown);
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

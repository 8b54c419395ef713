// zbupdatechild: the update engine as the launcher runs it, headless (no
// GUI, so every box is the dialog policy's). Test-only.
//
// Environment: ZB_UPDATE_KILL_AT=k kills the process with SIGKILL at its k-th
// mutation (a named crash point of the engine or the update service);
// ZB_UPDATE_COUNT_FILE receives the number of mutations a run passed;
// ZB_UPDATE_ANSWER answers the question whether to continue an interrupted
// update ("Continue" or "Rollback"; other boxes: OK, No, Cancel).
// Exit code: the engine's result - 6500.
#include "updater/strovin/StrovinEngine.h"
#include "updater/service/CrashPoint.h"
#include "updater/service/UDialogUnit.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

std::atomic<int> g_count{0};
int g_killAt = 0;

class AnswerPolicy final : public zb::updater::IDialogPolicy
{
public:
    int MessageBox(const QString &, const QString &, qint32 style) override
    {
        switch (style & 0xF) {
        case 0: return zb::updater::IDOK;
        case 4: return zb::updater::IDNO;
        default: return zb::updater::IDCANCEL;
        }
    }
    QString CustomBox(const zb::updater::TCustomBox &) override { return qEnvironmentVariable("ZB_UPDATE_ANSWER"); }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    g_killAt = qEnvironmentVariableIntValue("ZB_UPDATE_KILL_AT");
    zb::updater::setCrashHook([](const char *) {
        if (++g_count == g_killAt)
            ::kill(::getpid(), SIGKILL);
    });
    zb::updater::setDialogPolicy(std::make_shared<AnswerPolicy>());
    const int result = zb::updater::RunUpdateEngine();
    const QString countFile = qEnvironmentVariable("ZB_UPDATE_COUNT_FILE");
    if (!countFile.isEmpty()) {
        QFile f(countFile);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(QByteArray::number(g_count.load()));
    }
    return result - 6500;
}

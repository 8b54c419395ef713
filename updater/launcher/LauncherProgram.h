#pragma once
// The launcher program's run, shared by "zembra" and the test child that
// answers its boxes (tests/updater/path): the application object, set up
// for what the engines show in this process (the download engine's
// information page is a browser), the launcher's flow, and its exit code.
//
//   int main(int argc, char **argv) { return zb::updater::LauncherProgramMain(argc, argv); }

#include "updater/launcher/Launcher.h"

#include <functional>
#include <memory>

namespace zb::updater {

// Message boxes of the system (QMessageBox).
class TMessageBoxUi final : public ILauncherUi
{
public:
    int MessageBox(const QString &text, const QString &caption, Buttons buttons, Icon icon) override;
};

// makeUi: called once the application object exists; none: TMessageBoxUi.
// Answers the launcher's exit code (1 when it raised; the text is shown).
int LauncherProgramMain(int argc, char **argv, const std::function<std::unique_ptr<ILauncherUi>()> &makeUi = {});

} // namespace zb::updater

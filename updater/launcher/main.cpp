// zembra: the launcher. Starts the host, or runs the download or update step,
// by the start mode; see Launcher.h.
#include "updater/launcher/LauncherProgram.h"

int main(int argc, char **argv)
{
    return zb::updater::LauncherProgramMain(argc, argv);
}

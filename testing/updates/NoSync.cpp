// libzbnosync.so: preloaded (LD_PRELOAD) into the child processes of the
// updater's kill harnesses, it makes the calls that push written data to the
// device return at once. A process killed with SIGKILL loses nothing that
// was written, synced or not (the kernel keeps it), so the harnesses check
// exactly what they check without it, only without waiting for the device.
// What a power loss would lose is not what they test. Test-only.
#include <unistd.h>

extern "C" {

__attribute__((visibility("default"))) int fsync(int) { return 0; }
__attribute__((visibility("default"))) int fdatasync(int) { return 0; }
__attribute__((visibility("default"))) int syncfs(int) { return 0; }
__attribute__((visibility("default"))) void sync() {}

}

// A stand-in of the host program: appends one line "<current folder>" followed
// by "\x1f<argument>" for each argument to host-calls.txt beside itself.
#include <climits>
#include <cstdio>
#include <string>

#include <unistd.h>

int main(int argc, char **argv)
{
    char exe[PATH_MAX] = {};
    if (::readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0)
        return 2;
    std::string dir(exe);
    dir.resize(dir.rfind('/'));
    char cwd[PATH_MAX] = {};
    if (!::getcwd(cwd, sizeof cwd))
        return 3;
    std::string line = cwd;
    for (int i = 1; i < argc; ++i)
        line += std::string("\x1f") + argv[i];
    line += '\n';
    // One write of the whole line; the reader waits for the newline.
    FILE *f = std::fopen((dir + "/host-calls.txt").c_str(), "a");
    if (!f)
        return 4;
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
    return 0;
}

// zbmoduleload MODULE...: loads each module with every symbol bound at once,
// in a process that links nothing of the suite. Prints the loader's error of
// each module that does not load; exit code: the number of those.
#include <cstdio>
#include <dlfcn.h>

int main(int argc, char **argv)
{
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        void *module = dlopen(argv[i], RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            std::fprintf(stderr, "%s\n", dlerror());
            ++failed;
            continue;
        }
        std::printf("loads: %s\n", argv[i]);
    }
    return failed;
}

// The sanitizer runtimes' defaults, read at start-up before main; compiled
// into each test program and each program of a sanitizer build, so a program
// a test starts checks the same as the test (docs/sanitizers.md). A
// variable set by hand (ASAN_OPTIONS, ...) still takes precedence, flag by flag.

#ifndef ZB_LSAN_SUPPRESSIONS
#error "built only into the programs of a sanitizer build (cmake/Zembra.cmake)"
#endif

// The browser engine deletes some of its own objects through a pointer of
// another size (every frame of the report lies inside libQt6WebEngineCore.so).
// That report cannot be suppressed by library, so the check is off only in
// the programs that link the engine.
#ifdef ZB_LOADS_BROWSER_ENGINE
#define ZB_ASAN_BROWSER_ENGINE ":new_delete_type_mismatch=0"
#else
#define ZB_ASAN_BROWSER_ENGINE ""
#endif

extern "C" const char *__asan_default_options()
{
    return "detect_leaks=1:abort_on_error=0" ZB_ASAN_BROWSER_ENGINE;
}

extern "C" const char *__lsan_default_options()
{
    return "suppressions=" ZB_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

extern "C" const char *__ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

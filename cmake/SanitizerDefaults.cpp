// The options that every program of a sanitized build starts with, so that a test, its
// helper programs and a program run by hand stop at the first finding alike. Settings in
// the environment still win.

extern "C" {

const char* __asan_default_options()
{
    return "halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1";
}

const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}

const char* __lsan_default_options()
{
    return "suppressions=" FOLVANE_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

} // extern "C"

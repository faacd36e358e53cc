// A library for the loader tests: one entry point with a known answer.

extern "C" __attribute__((visibility("default"))) int WinTestModuleAnswer()
{
    return 42;
}

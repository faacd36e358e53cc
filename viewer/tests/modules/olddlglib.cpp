// A dialog library of another interface version, which the viewer must refuse.

extern "C" __attribute__((visibility("default"))) int LxUpdateVersion()
{
    return 2;
}

extern "C" __attribute__((visibility("default"))) int LxQueryWaitDialog(unsigned, unsigned, unsigned, unsigned,
                                                                        unsigned, int, int, int)
{
    return 1;
}

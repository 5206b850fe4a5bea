// A shared object that does not export the plug-in entry point.
extern "C" __attribute__((visibility("default"))) int aiTestNotAPluginAnswer()
{
    return 42;
}

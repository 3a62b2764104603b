// The HEVC encoder keeps a few small buffers for the life of the process (allocated inside
// libx265, outside anything this program can release); the leak checker is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

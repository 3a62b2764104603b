// The HEVC encoder keeps a few small buffers for the life of the process (allocated inside
// libx265, outside anything this program can release); the leak checker is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

// The window is a module loaded with dlopen; the leak checker's tracking of such modules' thread
// storage misreads glibc's table here and crashes at exit, so it is left to the checker's plain
// scan of every thread's static storage.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

// libsecret's calls leave small allocations of GLib and GIO behind (a few bytes a call, made on
// its own main loop), which the leak checker would report at the end of any test program that
// reaches the keyring. Their stacks are cut short at GLib's allocator, so the suppression names
// GLib's libraries: the programs that link this file use GLib through libsecret alone. Every
// other leak is still reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:libglib-2.0.so\nleak:libgio-2.0.so\n"; }

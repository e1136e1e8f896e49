// Under LeakSanitizer: fontconfig, which Qt's font database loads, keeps allocations for the life
// of the process and never frees them; so do GIO's D-Bus proxies that libsecret makes for keyring
// items (the programs that sign in keep their tokens there). They are not ours. Linked into every
// test program that draws with Qt Gui.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libsecret-1.so\n"; }

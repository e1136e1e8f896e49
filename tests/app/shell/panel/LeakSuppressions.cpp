// Under LeakSanitizer: fontconfig, which Qt's font database loads, keeps allocations for the life
// of the process and never frees them; they are not ours. Linked into every test program that
// draws with Qt Gui.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// Options for the sanitizer build of the engine's tests. Qt keeps the default collator behind
// QString::localeAwareCompare for the life of the process; it is not the engine's to free.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:QCollator\n"; }

// Crash-dump handler. A fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) or std::terminate writes a
// text dump - signal, fault address, backtrace, memory map - to "<folder>/<id>.dmp", leaves a marker that
// the next start reads to tell the user, and re-raises the signal so that the process ends as it would have.
#pragma once

#include <cstddef>

// Installs the handler on an alternate signal stack; 0, or -1 when the folder is null, empty or too long, or
// a handler cannot be installed. A second call replaces the folder.
int CrashHandler_Install(const char* dumpFolder);
// Puts back the handlers that were in place before.
void CrashHandler_Uninstall();
// The dump path this process would write, empty while not installed.
const char* CrashHandler_GetDumpPath();
// When an earlier run left a dump in the folder, copies its path into path (cut to size), removes the marker
// and returns 1; 0 when there is none; -1 for bad arguments.
int CrashHandler_TakePending(const char* dumpFolder, char* path, size_t size);

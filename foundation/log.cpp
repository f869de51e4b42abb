// Minimal routing until the console window, log file and command-line options exist: every line
// goes to standard error with its level, so nothing logged is lost.
#include "foundation/log.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex g_logMutex;
}

I32 Log_Write(const char* text, MSG_FLAGS flags) {
  if (!text || !*text) return -1;
  std::lock_guard<std::mutex> lock(g_logMutex);
  const char* tag = (flags & MSG_FLAG_WARNING) ? "[W]" : (flags & MSG_FLAG_ERROR) ? "[E]" : "[i]";
  std::fprintf(stderr, "%s  %s\n", tag, text);
  return 0;
}

I32 Log_Callback(const char* text, MSG_FLAGS flags) { return Log_Write(text, flags); }

I32 Log_InfoToFile(QString text) {
  (void)text;
  return -1;  // no log file yet
}
I32 Log_Info(QString text) { return Log_Write(text.toUtf8().constData(), MSG_GUI_INFO); }
I32 Log_Warning(QString text) { return Log_Write(text.toUtf8().constData(), MSG_GUI_WARNING); }
I32 Log_Error(QString text) { return Log_Write(text.toUtf8().constData(), MSG_GUI_ERROR); }

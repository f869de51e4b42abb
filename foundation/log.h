// Application log: the single path of every diagnostic line, to the console window, standard output (with
// the option "debug") and the log file (with the option "logfile").
#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QtGlobal>

#include "foundation/types.h"

// Room of the line buffer for the text itself; longer texts are cut.
constexpr I32 LOG_MAX_LINE = 2048;

// Routes one line; 0, or -1 for a null or empty text.
I32 Log_Write(const char* text, MSG_FLAGS flags);
// Inserts the prefix in front of the text in line (which has room for LOG_MAX_LINE characters and a
// terminator); unchanged when the text is empty or prefix and text would not fit. Returns 0.
I32 Log_AddPrefix(char* line, MSG_FLAGS flags);

// The C callback for C modules and plug-in glue: logs only when a requested output is active, else -1.
I32 Log_Callback(const char* text, MSG_FLAGS flags);
// True when at least one output the flags ask for is active (the test of Log_Callback).
bool Log_IsOutputActive(MSG_FLAGS flags);

I32 Log_InfoToFile(QString text);  // -1 and nothing logged when no log file is set
I32 Log_Info(QString text);
I32 Log_Warning(QString text);
I32 Log_Error(QString text);

// Qt's message handler (qInstallMessageHandler).
void Log_QtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text);

struct ELF_ERROR_INFO;
// The ELF module's error callback (ELF_ErrorCallback): maps the record to its catalogue message (or takes
// its own text and flags) and logs it through Log_ElfError with the module's current file. The user
// argument is not used.
void Log_ElfParserError(const ELF_ERROR_INFO* info, void* userArg = nullptr);
// Where Log_ElfParserError learns the ELF module's current file; installed at start-up.
typedef const void* (*LOG_ELF_FILE_GETTER)();
void Log_SetElfCurrentFileGetter(LOG_ELF_FILE_GETTER getter);
LOG_ELF_FILE_GETTER Log_GetElfCurrentFileGetter();

// One line of the ELF module's error callback: logged once per distinct text while elfFile stays the
// module's current file (on the GUI thread; other threads log every occurrence), with the ELF source bit.
void Log_ElfError(const char* line, MSG_FLAGS flags, const void* elfFile);
// The last error-level line of the ELF module on the GUI thread, whether or not it was logged again, and
// forgets it; empty when none came since the last call. A caller that failed to open a file tells why.
QString Log_TakeLastElfError();

// Writes what the file buffer holds to the log file, closes the log file and empties the buffer; lines
// logged afterwards stay in the buffer. For the end of the run.
void Log_FlushAndCloseFile();

// The console window's sink, installed at the end of the console window's construction; lines reach the
// console only once it is there. It is called after the log's lock is released, on the logging thread.
// Classes: 13 warning, 14 error, 15 script, 16 probe library, -1 plain.
typedef void (*LOG_CONSOLE_SINK)(const QString& text, I32 messageClass);
void Log_SetConsoleSink(LOG_CONSOLE_SINK sink);
LOG_CONSOLE_SINK Log_GetConsoleSink();

// What the log needs of the project script to run its OnError handler (event 18); installed by the script
// layer. Any entry missing means no handler runs.
struct LOG_SCRIPT_HOOKS {
  bool (*IsEventHandlerDefined)(I32 eventId);
  I32 (*CallFunction)(const QString& name, U32 nameHash, const QList<QVariant>& args, QVariant* result);
  bool (*IsInErrorState)();
  bool (*ReportScriptErrorOnce)();  // the project's report of the script's last error
  QString (*GetEventName)(I32 eventId);
};
void Log_SetScriptHooks(const LOG_SCRIPT_HOOKS* hooks);  // null removes them
// Runs the project's OnError handler for an error shown in the console without passing through the log
// (a command's error line), on the GUI thread as a logged error does.
void Log_RunErrorHandler(const QString& line);
const LOG_SCRIPT_HOOKS& Log_GetScriptHooks();

// Back to the start-up state: empty file buffer, threshold unread, time base unset, no seen ELF errors.
// Tests only.
void Log_ResetState();

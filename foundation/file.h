// File layer: whole-file reading and writing, in-memory virtual files, the four global output files, and
// raw allocation and file-handle helpers.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include "foundation/types.h"

enum OUTPUT_FILE_KINDS : I32 {
  OUTPUT_FILE_APP_LOG = 0,
  OUTPUT_FILE_CONSOLE_LOG = 1,
  OUTPUT_FILE_TERMINAL_LOG = 2,
  OUTPUT_FILE_TRACE_TIMESTAMPS = 3,
  OUTPUT_FILE_COUNT = 4,
};

// An output file above this size is cut to its first OUTPUT_FILE_KEEP_SIZE bytes before the next write.
constexpr qint64 OUTPUT_FILE_SIZE_LIMIT = 16000000;
constexpr qint64 OUTPUT_FILE_KEEP_SIZE = 16000;

namespace ZFile {

// Whole file, or its first maxCount bytes (0 or less: whole file); a virtual file always whole. Empty when
// missing or unreadable.
QByteArray ReadData(const QString& path, I32 maxCount = 0);
// Decoded text with LF line ends; a virtual file up to its first zero byte, decoded as UTF-8 unchanged.
QString ReadText(const QString& path);
// 0, or -1 when the file cannot be opened or not every byte reaches it. An empty path writes a new
// virtual file. A null or unknown codec name uses UTF-8.
I32 WriteText(const QString& path, const QString& text, const char* codecName, bool toCrlf);
// Bytes written; 0 for a virtual file that is not open; -1 on a write error.
I32 WriteData(const void* data, U32 length, QFile* file);
void AssignName(const QString& name, QFile* file);
bool Open(QIODevice::OpenMode mode, QFile* file);
// Flushes and closes; false when the flush failed (a virtual file always closes cleanly).
bool Close(QFile* file);
bool IsVirtualFile(const QString& name);
// The table's buffer for the name, created empty when absent; valid until the table changes. GUI thread.
QByteArray& VirtualFileData(const QString& name);

// 1 when the new file of the kind is open, else 0. path is UTF-8.
I32 OpenOutputFile(I32 kind, const char* path);
// Writes a terminated text or size bytes to an output file after the size check and flushes; 0, or -1 when
// there is no such file or the bytes did not all reach it.
I32 WriteOutputFile(I32 kind, const char* text);
I32 WriteOutputFile(I32 kind, const char* data, qint64 size);
void CloseOutputFile(I32 kind);
// The output file of the kind, null when its slot is empty.
QFile* GetOutputFile(I32 kind);

}  // namespace ZFile

// C-heap block; on failure the error is logged and null returned.
void* Util_AllocOrWarn(U32 size);
// Shows the text of a failed allocation to the user and returns once it was seen; installed by the wiring
// (the widget kit's box). Without one, the text only goes to standard error and the log.
typedef void (*UTIL_ALLOC_FAILURE_NOTICE)(const char* text);
void Util_SetAllocFailureNotice(UTIL_ALLOC_FAILURE_NOTICE notice);
UTIL_ALLOC_FAILURE_NOTICE Util_GetAllocFailureNotice();
void Util_FreeMem(void* p);

// Raw file handle from a flag word; UTIL_INVALID_FILE_HANDLE on failure.
enum : U32 {
  UTIL_FH_READ = 0x001,
  UTIL_FH_WRITE = 0x002,
  UTIL_FH_SHARE_READ = 0x004,
  UTIL_FH_SHARE_WRITE = 0x008,
  UTIL_FH_CREATE = 0x010,
  UTIL_FH_TRUNCATE = 0x020,
  UTIL_FH_APPEND = 0x040,
  UTIL_FH_EXCLUSIVE = 0x080,
  UTIL_FH_SHARE_DELETE = 0x100,
  UTIL_FH_OVERLAPPED = 0x200,
};
typedef int UTIL_FILE_HANDLE;
constexpr UTIL_FILE_HANDLE UTIL_INVALID_FILE_HANDLE = -1;
UTIL_FILE_HANDLE Util_OpenFileHandle(const char* path, U32 flags);

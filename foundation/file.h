// File layer: whole-file reading and writing, in-memory virtual files, the four global output files, and
// raw allocation and file-handle helpers.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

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
// Saves the text through NewWriter: 0, or -1 when the file cannot be opened or not every byte reaches the
// disk (the old file then stays as it was). An empty path writes a new virtual file. A null or unknown
// codec name uses UTF-8.
I32 WriteText(const QString& path, const QString& text, const char* codecName, bool toCrlf);

// The writer of every file the program saves, not yet open (Open, WriteData, then Close). For a path it is
// a QSaveFile: the bytes go to an unnamed file beside the target, which Close replaces the target with -
// permissions kept, the folder synced after the rename - only once every byte has reached the disk. A
// save that fails, or is dropped without Close, leaves the old file as it was and nothing beside it. An
// empty path gives a new virtual file, and an existing device or pipe, which cannot be replaced, is
// written directly.
std::unique_ptr<QFileDevice> NewWriter(const QString& path);

// Bytes written, always all of them; 0 for a virtual file that is not open; -1 on a write error, also when
// the system took only a part (a full disk): the writer is then failed, and Close keeps the old file.
I32 WriteData(const void* data, U32 length, QFileDevice* file);
void AssignName(const QString& name, QFile* file);
// Opens with the mode, creating a missing folder for writing (or refusing, by the preference). A writer
// of NewWriter takes WriteOnly, optionally with Text.
bool Open(QIODevice::OpenMode mode, QFileDevice* file);
// Flushes and closes; false when the flush or an earlier write failed (a virtual file always closes
// cleanly). A writer of NewWriter is committed: false when the target could not be replaced, which then
// stays as it was.
bool Close(QFileDevice* file);
// For a large file still being written: flushes the buffer and has the system start writing what the file
// holds so far to the disk, without waiting, so that Close's sync finds little left. false when the flush
// failed (a write error); a virtual file or a device that cannot start it is left as it is.
bool StartWriteback(QFileDevice* file);
bool IsVirtualFile(const QString& name);
// The table's buffer for the name, created empty when absent; valid until the table changes. GUI thread.
QByteArray& VirtualFileData(const QString& name);

// 1 when the new file of the kind is open, else 0. path is UTF-8. An existing file is emptied at once: a log
// is written as it goes, each write flushed, so that it can be read while it grows and a crash loses at most
// what was being written.
I32 OpenOutputFile(I32 kind, const char* path);
// Writes a terminated text or size bytes to an output file after the size check and flushes; 0, or -1 when
// there is no such file or the bytes did not all reach it.
I32 WriteOutputFile(I32 kind, const char* text);
I32 WriteOutputFile(I32 kind, const char* data, qint64 size);
void CloseOutputFile(I32 kind);
// The output file of the kind, null when its slot is empty.
QFileDevice* GetOutputFile(I32 kind);

}  // namespace ZFile

// C-heap block; on failure the error is logged and null returned.
void* Util_AllocOrWarn(U32 size);
// Shows the text of a failed allocation to the user and returns once it was seen; installed by the wiring
// (the widget kit's box). Without one, the text only goes to standard error and the log.
typedef void (*UTIL_ALLOC_FAILURE_NOTICE)(const char* text);
void Util_SetAllocFailureNotice(UTIL_ALLOC_FAILURE_NOTICE notice);
UTIL_ALLOC_FAILURE_NOTICE Util_GetAllocFailureNotice();
void Util_FreeMem(void* p);

// Raw file handle from a flag word; UTIL_INVALID_FILE_HANDLE on failure. A handle opened for writing
// changes the file in place: saves go through ZFile::NewWriter instead.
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

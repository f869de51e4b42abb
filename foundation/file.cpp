#include "foundation/file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QSaveFile>
#include <QStringConverter>
#include <QStringEncoder>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "foundation/app.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"

namespace {

const QString kVirtualMarker = QStringLiteral("VirtualFile");

QMap<QString, QByteArray>& VirtualTable() {
  static QMap<QString, QByteArray> table;
  return table;
}

// The log writes kind 0 from any thread while the GUI thread may open or close the slots.
std::mutex g_outputMutex;
QFileDevice* g_outputFiles[OUTPUT_FILE_COUNT] = {};

// A large in-memory file is written once from end to end: in huge pages where the system gives them on
// request, a page fault per 2 MB instead of one per 4 KB, which were most of the cost of writing it.
void AdviseHugePages(const char* data, qsizetype bytes) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(data) + static_cast<uintptr_t>(bytes)) & ~(kHuge - 1);
  if (data && to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

bool IsVirtual(const QFileDevice* file) { return file->objectName() == kVirtualMarker; }

// Set on a writer whose bytes did not all go out: its Close must not put what it holds in the target's
// place, whether or not the caller looked at the write's result.
const char kWriteFailed[] = "corvaneWriteFailed";

// The rename that replaced a file is only durable once its folder is synced too.
bool SyncFolderOf(const QString& path) {
  const QString canonical = QFileInfo(path).canonicalFilePath();
  const QByteArray folder =
      QFile::encodeName(QFileInfo(canonical.isEmpty() ? path : canonical).absolutePath());
  const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc < 0 && errno == EINTR);
  // Some file systems cannot sync a folder at all; that is no failure of the save.
  const bool ok = rc == 0 || errno == EINVAL || errno == EROFS;
  ::close(fd);
  return ok;
}

// QSaveFile's commit takes neither a failed flush of its write buffer nor a failed sync of the file for a
// failure, and would put a cut file in place of the old one: both are checked before it.
bool Commit(QSaveFile* file) {
  if (!file->isOpen()) return false;
  bool written = file->flush() && file->error() == QFileDevice::NoError;
  if (written) {
    int rc;
    do {
      rc = ::fsync(file->handle());
    } while (rc < 0 && errno == EINTR);
    written = rc == 0;
  }
  if (!written) {
    file->cancelWriting();
    file->commit();  // closes and drops the written file
    return false;
  }
  if (!file->commit()) return false;
  return SyncFolderOf(file->fileName());
}

bool FileExists(const QString& path) { return ZFile::IsVirtualFile(path) || QFileInfo(path).isFile(); }

QByteArray Encode(const QString& text, const char* codecName) {
  if (codecName && *codecName) {
    QStringEncoder named(codecName);
    if (named.isValid()) {
      QByteArray bytes = named.encode(text);
      if (!named.hasError()) return bytes;
    }
  }
  QStringEncoder utf8(QStringConverter::Utf8);
  return utf8.encode(text);
}

I32 WriteToSlot(I32 kind, const char* data, qint64 size) {
  if (kind < 0 || kind >= OUTPUT_FILE_COUNT || !data || size < 0) return -1;
  std::lock_guard<std::mutex> lock(g_outputMutex);
  QFileDevice* file = g_outputFiles[kind];
  if (!file || !file->isOpen()) return -1;
  if (file->size() > OUTPUT_FILE_SIZE_LIMIT) {
    file->resize(OUTPUT_FILE_KEEP_SIZE);
    file->seek(file->size());
  }
  const qint64 written = size ? file->write(data, size) : 0;
  const bool flushed = file->flush();
  return written == size && flushed ? 0 : -1;
}

}  // namespace

namespace ZFile {

QByteArray ReadData(const QString& path, I32 maxCount) {
  auto& table = VirtualTable();
  auto it = table.constFind(path);
  if (it != table.constEnd()) return *it;
  if (!FileExists(path)) return QByteArray();
  QFile file;
  AssignName(path, &file);
  if (!Open(QIODevice::ReadOnly, &file)) return QByteArray();
  const qint64 size = file.size();
  const qint64 length = (maxCount <= 0 || size <= maxCount) ? size : maxCount;
  QByteArray data;
  data.resize(length);
  const qint64 got = length ? file.read(data.data(), length) : 0;
  data.resize(got < 0 ? 0 : got);
  Close(&file);
  return data;
}

QString ReadText(const QString& path) {
  auto& table = VirtualTable();
  auto it = table.constFind(path);
  if (it != table.constEnd()) {
    const QByteArray& bytes = *it;
    const qsizetype end = bytes.indexOf('\0');
    return QString::fromUtf8(bytes.constData(), end < 0 ? bytes.size() : end);
  }
  if (!FileExists(path)) return QString();
  QFile file;
  AssignName(path, &file);
  if (!Open(QIODevice::ReadOnly, &file)) return QString();
  const QByteArray bytes = file.readAll();
  Close(&file);
  return Util_ConvertNewlines(Util_DecodeText(bytes), 1);
}

I32 WriteText(const QString& path, const QString& text, const char* codecName, bool toCrlf) {
  const std::unique_ptr<QFileDevice> file = NewWriter(path);
  if (!Open(QIODevice::WriteOnly, file.get())) return -1;
  const QByteArray bytes = Encode(toCrlf ? Util_ConvertNewlines(text, 0) : text, codecName);
  // A text that did not reach the file whole is dropped with the writer: the old file stays.
  if (bytes.size() > std::numeric_limits<U32>::max()) return -1;
  const I32 written = WriteData(bytes.constData(), static_cast<U32>(bytes.size()), file.get());
  if (written < 0 || static_cast<qint64>(written) != bytes.size()) return -1;
  return Close(file.get()) ? 0 : -1;
}

std::unique_ptr<QFileDevice> NewWriter(const QString& path) {
  if (path.isEmpty()) {
    auto file = std::make_unique<QFile>();
    AssignName(path, file.get());
    return file;
  }
  // A device or pipe cannot be replaced by a renamed file.
  const QFileInfo info(path);
  if (info.exists() && !info.isFile() && !info.isDir()) return std::make_unique<QFile>(path);
  return std::make_unique<QSaveFile>(path);
}

I32 WriteData(const void* data, U32 length, QFileDevice* file) {
  if (!file || (!data && length)) return -1;
  if (IsVirtual(file)) {
    auto& table = VirtualTable();
    auto it = table.find(file->fileName());
    if (it == table.end()) {
      Log_InfoToFile(QStringLiteral("ZFile::WriteData: file not open"));
      return 0;
    }
    // Grown by doubling in place (reserve reallocates the block; append's own growth copies it to a new
    // one each time, a fresh page for every byte written so far). A file past a megabyte takes 64 MiB at
    // once: a block that large is mapped by itself, so its later growth moves page tables, not bytes,
    // where a smaller one from the heap was copied whole at each doubling. Pages never written cost nothing.
    const qsizetype need = it->size() + static_cast<qsizetype>(length);
    if (need > it->capacity()) {
      constexpr qsizetype kLarge = qsizetype(1) << 20, kMapped = qsizetype(64) << 20;
      qsizetype grow = std::max(need, 2 * it->capacity());
      if (need > kLarge) grow = std::max(grow, kMapped);
      it->reserve(grow);
      AdviseHugePages(it->data(), it->capacity());
    }
    it->append(static_cast<const char*>(data), length);
    return static_cast<I32>(qMin<qint64>(length, std::numeric_limits<I32>::max()));
  }
  // The system may take a write only in part (a full disk, the file size limit) without an error; the rest
  // is written again, which then fails with the system's reason. A write that did not go out whole fails.
  const char* bytes = static_cast<const char*>(data);
  qint64 done = 0;
  while (done < static_cast<qint64>(length)) {
    const qint64 written = file->write(bytes + done, static_cast<qint64>(length) - done);
    if (written <= 0) {
      file->setProperty(kWriteFailed, true);
      return -1;
    }
    done += written;
  }
  return static_cast<I32>(qMin<qint64>(done, std::numeric_limits<I32>::max()));
}

void AssignName(const QString& name, QFile* file) {
  if (!file) return;
  if (!name.isEmpty()) {
    file->setFileName(name);
    return;
  }
  file->setFileName(QStringLiteral("File%1.txt").arg(VirtualTable().size()));
  file->setObjectName(kVirtualMarker);
}

bool Open(QIODevice::OpenMode mode, QFileDevice* file) {
  if (!file) return false;
  if (IsVirtual(file)) {
    VirtualTable().insert(file->fileName(), QByteArray());
    return true;
  }
  if (mode & QIODevice::WriteOnly) {
    const QString folder = QFileInfo(file->fileName()).absolutePath();
    if (!QDir(folder).exists()) {
      if (App_GetSysVarValue(PREF_AUTO_CREATE_DIR_PATHS, 1) == 0) {
        char text[1024];
        Log_Error(QString::fromUtf8(Msg_Format(93, text, sizeof(text), folder.toUtf8().constData())));
        return false;
      }
      QDir().mkpath(folder);
    }
  }
  return file->open(mode);
}

bool Close(QFileDevice* file) {
  if (!file) return true;
  if (IsVirtual(file)) {
    // The megabytes WriteData reserved ahead go back.
    auto& table = VirtualTable();
    auto it = table.find(file->fileName());
    if (it != table.end() && it->capacity() - it->size() > (qsizetype(1) << 20)) it->squeeze();
    return true;
  }
  const bool failed = file->property(kWriteFailed).toBool();
  if (auto* save = qobject_cast<QSaveFile*>(file)) {
    if (!failed) return Commit(save);
    save->cancelWriting();
    save->commit();  // closes and drops the written file
    return false;
  }
  if (!file->isOpen()) return !failed;
  bool ok = true;
  if (file->openMode() & QIODevice::WriteOnly) ok = file->flush();
  file->close();
  return ok && !failed && file->error() == QFileDevice::NoError;
}

bool StartWriteback(QFileDevice* file) {
  if (!file || IsVirtual(file) || !file->isOpen()) return true;
  if (!file->flush() || file->error() != QFileDevice::NoError) return false;
#ifdef __linux__
  const int fd = file->handle();
  // Pages already written or being written are skipped; a pipe or device refuses, which is no failure.
  if (fd >= 0) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
  return true;
}

bool IsVirtualFile(const QString& name) { return VirtualTable().contains(name); }

QByteArray& VirtualFileData(const QString& name) {
  auto& table = VirtualTable();
  auto it = table.find(name);
  if (it == table.end()) it = table.insert(name, QByteArray());
  return *it;
}

I32 OpenOutputFile(I32 kind, const char* path) {
  if (!path || !*path || kind < 0 || kind >= OUTPUT_FILE_COUNT) return 0;
  CloseOutputFile(kind);
  // Opened outside the slot lock: a refused folder is logged, and the log may write to a slot itself.
  auto* file = new QFile(QString::fromUtf8(path));
  const bool open = Open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Text, file);
  std::lock_guard<std::mutex> lock(g_outputMutex);
  delete g_outputFiles[kind];
  g_outputFiles[kind] = file;
  return open ? 1 : 0;
}

I32 WriteOutputFile(I32 kind, const char* text) {
  if (!text) return -1;
  return WriteToSlot(kind, text, static_cast<qint64>(strlen(text)));
}

I32 WriteOutputFile(I32 kind, const char* data, qint64 size) { return WriteToSlot(kind, data, size); }

void CloseOutputFile(I32 kind) {
  if (kind < 0 || kind >= OUTPUT_FILE_COUNT) return;
  std::lock_guard<std::mutex> lock(g_outputMutex);
  QFileDevice* file = g_outputFiles[kind];
  if (!file) return;
  if (file->isOpen()) file->close();
  delete file;
  g_outputFiles[kind] = nullptr;
}

QFileDevice* GetOutputFile(I32 kind) {
  if (kind < 0 || kind >= OUTPUT_FILE_COUNT) return nullptr;
  std::lock_guard<std::mutex> lock(g_outputMutex);
  return g_outputFiles[kind];
}

}  // namespace ZFile

namespace {
// Set once at start-up; read by allocations on any thread.
std::atomic<UTIL_ALLOC_FAILURE_NOTICE> g_allocFailureNotice{nullptr};
}  // namespace

void* Util_AllocOrWarn(U32 size) {
  void* p = malloc(size ? size : 1);
  if (!p) {
    char text[64];
    snprintf(text, sizeof(text), "Failed to allocate 0x%.8X bytes of memory!", size);
    fprintf(stderr, "%s\n", text);
    Log_Error(QString::fromLatin1(text));
    if (UTIL_ALLOC_FAILURE_NOTICE notice = g_allocFailureNotice.load()) notice(text);
  }
  return p;
}

void Util_SetAllocFailureNotice(UTIL_ALLOC_FAILURE_NOTICE notice) { g_allocFailureNotice.store(notice); }

UTIL_ALLOC_FAILURE_NOTICE Util_GetAllocFailureNotice() { return g_allocFailureNotice.load(); }

void Util_FreeMem(void* p) { free(p); }

UTIL_FILE_HANDLE Util_OpenFileHandle(const char* path, U32 flags) {
  if (!path || !*path) return UTIL_INVALID_FILE_HANDLE;
  const bool read = flags & UTIL_FH_READ;
  const bool write = flags & UTIL_FH_WRITE;
  int oflags = O_CLOEXEC;
  oflags |= write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
  if (flags & UTIL_FH_CREATE) {
    oflags |= O_CREAT;
    if (flags & UTIL_FH_EXCLUSIVE)
      oflags |= O_EXCL;
    else if (flags & UTIL_FH_TRUNCATE)
      oflags |= O_TRUNC;
  } else if (flags & UTIL_FH_TRUNCATE) {
    // Truncating an existing file needs write access, as it does on every platform that has the flag.
    if (!write) return UTIL_INVALID_FILE_HANDLE;
    oflags |= O_TRUNC;
  }
  int fd;
  do {
    fd = open(path, oflags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return UTIL_INVALID_FILE_HANDLE;
  if ((flags & UTIL_FH_APPEND) && lseek(fd, 0, SEEK_END) < 0) {
    close(fd);
    return UTIL_INVALID_FILE_HANDLE;
  }
  return fd;
}

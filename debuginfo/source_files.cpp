// Program source files: numbers of source paths, the path and file-name tables, and the per-file
// code queries.

#include <QMutexLocker>

#include <algorithm>

#include "debuginfo/symbol_store.h"
#include "foundation/address_range.h"
#include "foundation/path.h"
#include "foundation/text_utils.h"

namespace {

// Gives each source path a number, a hash of its cleaned lower-case form, and answers per-file
// questions by that number: path, existence, address ranges, functions, code size and line count.
// Paths resolve through the path table, then the aliases, then the bare file name. The tables and
// memos live in the shared store state; most queries take ELFW_Lock, while the few helpers that do
// not rely on their caller to hold it. Range and function queries first make sure their table is
// built, and numbers missing from the path table give an empty or zero answer.
constexpr U32 kNone = 0xFFFFFFFFu;

// djb2 over the bytes as passed, each byte signed.
U32 RawPathKey(const char* path) {
  // Null has key 0 while an empty string has 5381, so the two are memoised apart. "a" gives 5381 *
  // 33 + 97 = 177670; a byte 0xE9 adds -23, and the sum wraps at 32 bits.
  if (!path) return 0;
  U32 h = 5381;
  for (const char* p = path; *p; ++p)
    h = h * 33u + static_cast<U32>(static_cast<I32>(static_cast<signed char>(*p)));
  return h;
}

// The pairs hold start and size, not start and end.
QList<ADDR_RANGE> ToAddrRanges(const QList<ELFW_ADDR_RANGE>& list) {
  QList<ADDR_RANGE> out;
  out.reserve(list.size());
  for (const ELFW_ADDR_RANGE& r : list) out.append(ADDR_RANGE{r.first, r.second});
  return out;
}

QList<ELFW_ADDR_RANGE> FromAddrRanges(const QList<ADDR_RANGE>& list) {
  QList<ELFW_ADDR_RANGE> out;
  out.reserve(list.size());
  for (const ADDR_RANGE& r : list) out.append(ELFW_ADDR_RANGE(r.Start, r.Size));
  return out;
}

}  // namespace

// The memo is keyed by the raw bytes, so path cleaning and lower-casing run once per spelling.
// Different spellings may share a number: /src/A.c and /src/a.c do. Takes no lock.
U32 ELFW_SrcPathToFileNo(const char* Path) {
  ELFW_STATE& s = ELFW_State();
  U32 key = RawPathKey(Path);
  auto it = s.PathMemo.constFind(key);
  if (it != s.PathMemo.constEnd()) return it.value();
  // Each byte becomes one character, so UTF-8 text is not decoded here. The QString variant passes
  // UTF-8 bytes through the same step, which keeps both routes on one number.
  QString text = Path ? QString::fromLatin1(Path) : QString();
  U32 n = Util_HashString(Util_CleanPath(text).toLower());
  s.PathMemo.insert(key, n);
  return n;
}

U32 ELFW_SrcQPathToFileNo(const QString& Path) {
  if (Path.isEmpty()) return ELFW_SrcPathToFileNo("");
  QByteArray bytes = Path.toUtf8();
  return ELFW_SrcPathToFileNo(bytes.constData());
}

QString ELFW_GetFileNameOfPath(const QString& Path) {
  ELFW_STATE& s = ELFW_State();
  // Hashes the path lower-cased but not cleaned, so the key equals the file number only for a path
  // that is already in clean form.
  U32 key = Util_HashString(Path.toLower());
  auto it = s.FileNameTable.constFind(key);
  if (it != s.FileNameTable.constEnd()) return it.value();
  QString name = Util_FileNameOfPath(Path);
  s.FileNameTable.insert(key, name);
  // The counts cover only names of known paths, so a name added for any other path leaves them
  // valid.
  if (s.PathTable.contains(key)) s.FileNameCountsValid = false;
  return name;
}

bool ELFW_IsKnownSrcFileNo(U32 FileNo) { return ELFW_State().PathTable.contains(FileNo); }

QString ELFW_GetSrcFilePath(U32 FileNo) {
  QMutexLocker lock(&ELFW_Lock);
  return ELFW_State().PathTable.value(FileNo);
}

QStringList ELFW_GetSrcFilePaths() {
  QMutexLocker lock(&ELFW_Lock);
  // In load order: the hash's own order changes from run to run.
  const ELFW_STATE& s = ELFW_State();
  QStringList paths;
  paths.reserve(s.PathOrder.size());
  // A number without an entry in the path table is left out, so the list can be shorter than the
  // one from ELFW_GetSrcFileNumbers.
  for (U32 n : s.PathOrder) {
    const auto it = s.PathTable.constFind(n);
    if (it != s.PathTable.constEnd()) paths << it.value();
  }
  return paths;
}

// Tries the exact path, then an alias, then the file name alone: /other/main.c finds a known
// /src/main.c when nothing better matches. kNone when all three fail.
U32 ELFW_GetSrcFileNo(const QString& Path) {
  QMutexLocker lock(&ELFW_Lock);
  if (Path.isEmpty()) return kNone;
  U32 n = ELFW_SrcQPathToFileNo(Path);
  ELFW_STATE& s = ELFW_State();
  if (s.PathTable.contains(n)) return n;
  auto alias = s.AliasTable.constFind(n);
  if (alias != s.AliasTable.constEnd()) return alias.value();
  return ELFW_FindSrcFileByName(ELFW_GetFileNameOfPath(Path));
}

U32 ELFW_FindSrcFileByName(const QString& FileName) {
  ELFW_STATE& s = ELFW_State();
  // The table also holds names of paths that are not part of the program, since
  // ELFW_GetFileNameOfPath adds whatever it is asked about; the path table check keeps those out.
  // Among several files of one name, the first in hash order is returned.
  for (auto it = s.FileNameTable.constBegin(); it != s.FileNameTable.constEnd(); ++it)
    if (it.value().compare(FileName, Qt::CaseInsensitive) == 0 && s.PathTable.contains(it.key()))
      return it.key();
  return kNone;
}

int ELFW_CountSrcFilesNamed(const QString& FileName) {
  QMutexLocker lock(&ELFW_Lock);
  ELFW_STATE& s = ELFW_State();
  // Recounted only after a change. Names are case-folded on both sides, so Main.c and main.c count
  // as 2 under either spelling.
  if (!s.FileNameCountsValid) {
    s.FileNameCounts.clear();
    for (auto it = s.FileNameTable.constBegin(); it != s.FileNameTable.constEnd(); ++it)
      if (s.PathTable.contains(it.key())) ++s.FileNameCounts[it.value().toCaseFolded()];
    s.FileNameCountsValid = true;
  }
  return s.FileNameCounts.value(FileName.toCaseFolded(), 0);
}

bool ELFW_SrcFileExists(U32 FileNo) {
  QMutexLocker lock(&ELFW_Lock);
  ELFW_STATE& s = ELFW_State();
  auto path = s.PathTable.constFind(FileNo);
  if (path == s.PathTable.constEnd()) return false;
  // The disk is asked once per file; later answers come from the cache, also after the file
  // appears or goes away.
  auto cached = s.ExistenceCache.constFind(FileNo);
  if (cached != s.ExistenceCache.constEnd()) return cached.value();
  bool exists = Util_FileExists(path.value());
  s.ExistenceCache.insert(FileNo, exists);
  return exists;
}

// Lets a replacement file stand in for a missing one: the replacement's number leads to the
// missing file's number, under which the debug data is stored.
void ELFW_AddSrcFileAlias(const QString& MissingPath, const QString& ReplacementPath) {
  QMutexLocker lock(&ELFW_Lock);
  if (MissingPath.isEmpty() || ReplacementPath.isEmpty()) return;
  U32 m = ELFW_SrcQPathToFileNo(MissingPath);
  U32 r = ELFW_SrcQPathToFileNo(ReplacementPath);
  ELFW_STATE& s = ELFW_State();
  // Only a known file that is absent can be replaced. As the alias marks it as existing, a second
  // replacement for the same file is refused.
  if (!s.PathTable.contains(m) || ELFW_SrcFileExists(m)) return;
  s.AliasTable.insert(r, m);
  s.ExistenceCache.insert(m, true);
}

ELFW_ADDR_RANGE ELFW_GetSrcFileAddrRange(U32 FileNo) {
  QMutexLocker lock(&ELFW_Lock);
  if (!ELFW_IsKnownSrcFileNo(FileNo)) return ELFW_ADDR_RANGE(0, 0);
  ELFW_EnsureTables(ELFW_TABLE_FILE_RANGES);
  return ELFW_State().FileAddrRange.value(FileNo, ELFW_ADDR_RANGE(0, 0));
}

QList<ELFW_ADDR_RANGE> ELFW_GetSrcFileAddrRanges(U32 FileNo) {
  QMutexLocker lock(&ELFW_Lock);
  if (!ELFW_IsKnownSrcFileNo(FileNo)) return {};
  ELFW_EnsureTables(ELFW_TABLE_FILE_RANGES);
  return ELFW_State().FileAddrRanges.value(FileNo);
}

QList<ELF_SYM_HANDLE> ELFW_GetSrcFileFunctions(U32 FileNo) {
  QMutexLocker lock(&ELFW_Lock);
  if (!ELFW_IsKnownSrcFileNo(FileNo)) return {};
  ELFW_EnsureTables(ELFW_TABLE_FILE_FUNCTIONS);
  return ELFW_State().FileFunctions.values(FileNo);
}

QList<ELFW_ADDR_RANGE> ELFW_GetSrcFileFunctionRanges(U32 FileNo) {
  QMutexLocker lock(&ELFW_Lock);
  if (!ELFW_IsKnownSrcFileNo(FileNo)) return {};
  ELFW_STATE& s = ELFW_State();
  auto memo = s.FileFunctionRanges.constFind(FileNo);
  if (memo != s.FileFunctionRanges.constEnd()) return memo.value();
  QList<ELFW_ADDR_RANGE> ranges;
  for (ELF_SYM_HANDLE f : ELFW_GetSrcFileFunctions(FileNo)) {
    // Inlined instances lie within the code of other functions, so their ranges are left out.
    if (ELFW_GetSymbolTag(f) == 29) continue;
    ELFW_ADDR_RANGE r = ELFW_GetSymbolAddrRange(f);
    // Ranges without an address or a size cover no code.
    if (r.first != 0 && r.second != 0) ranges.append(r);
  }
  // Sorted by start address but not merged, so overlapping functions stay separate entries.
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](const ELFW_ADDR_RANGE& a, const ELFW_ADDR_RANGE& b) { return a.first < b.first; });
  s.FileFunctionRanges.insert(FileNo, ranges);
  return ranges;
}

QList<ELFW_ADDR_RANGE> ELFW_GetSrcFileOtherCodeRanges(U32 FileNo) {
  QMutexLocker lock(&ELFW_Lock);
  if (!ELFW_IsKnownSrcFileNo(FileNo)) return {};
  ELFW_STATE& s = ELFW_State();
  auto memo = s.FileOtherCodeRanges.constFind(FileNo);
  if (memo != s.FileOtherCodeRanges.constEnd()) return memo.value();
  // What the file's ranges hold beyond its functions: with file code 0x100 to 0x200 and one
  // function from 0x120 to 0x180, that leaves 0x100 to 0x120 and 0x180 to 0x200.
  QList<ELFW_ADDR_RANGE> other = FromAddrRanges(Util_SubtractAddrRanges(
      ToAddrRanges(ELFW_GetSrcFileAddrRanges(FileNo)), ToAddrRanges(ELFW_GetSrcFileFunctionRanges(FileNo))));
  s.FileOtherCodeRanges.insert(FileNo, other);
  return other;
}

QList<ELFW_ADDR_RANGE> ELFW_GetSrcFileNoFunctionRanges(U32 FileNo) {
  return ELFW_GetSrcFileOtherCodeRanges(FileNo);
}

QList<U32> ELFW_GetSrcFileNumbers() {
  QMutexLocker lock(&ELFW_Lock);
  return ELFW_State().PathOrder;
}

U64 ELFW_GetSrcFileCodeSize(U32 FileNo) {
  QMutexLocker lock(&ELFW_Lock);
  if (!ELFW_IsKnownSrcFileNo(FileNo)) return 0;
  ELFW_STATE& s = ELFW_State();
  auto memo = s.CodeSizeCache.constFind(FileNo);
  if (memo != s.CodeSizeCache.constEnd()) return memo.value();
  const U64 sum = ELFW_ComputeSrcFileCodeSize(FileNo);
  // Kept until ELFW_ResetCodeRangeCaches.
  s.CodeSizeCache.insert(FileNo, sum);
  return sum;
}

U64 ELFW_GetSrcFileInstCount(U32 FileNo) {
  QMutexLocker lock(&ELFW_Lock);
  if (!ELFW_IsKnownSrcFileNo(FileNo)) return 0;
  // The core memoises per range list.
  if (!ELFW_Services().CountInstsInRanges) return 0;
  return ELFW_Services().CountInstsInRanges(ELFW_GetSrcFileAddrRanges(FileNo));
}

// Drops only the sizes and line counts; the memoised function and other-code ranges stay.
void ELFW_ResetCodeRangeCaches() {
  QMutexLocker lock(&ELFW_Lock);
  ELFW_STATE& s = ELFW_State();
  s.CodeSizeCache.clear();
  s.LineCountCache.clear();
}

U32 ELFW_GetSrcFileLineCount(U32 FileNo) {
  QMutexLocker lock(&ELFW_Lock);
  if (!ELFW_IsKnownSrcFileNo(FileNo)) return 0;
  ELFW_STATE& s = ELFW_State();
  auto memo = s.LineCountCache.constFind(FileNo);
  if (memo != s.LineCountCache.constEnd()) return memo.value();
  U32 count = 0;
  // The count comes through the part hooks, so this file does not depend on the line table
  // directly.
  if (ELFW_Parts().GetLineCountOfRanges)
    count = ELFW_Parts().GetLineCountOfRanges(ELFW_GetSrcFileAddrRanges(FileNo));
  s.LineCountCache.insert(FileNo, count);
  return count;
}

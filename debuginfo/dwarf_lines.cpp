// The line rows of a program file's DWARF load: what the load learned of each unit's rows without keeping
// them, the rows read again on the first question, the line files' names and the units' source files.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "debuginfo/dwarf_die.h"
#include "debuginfo/dwarf_load_internal.h"
#include "debuginfo/elf_internal.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_scan.h"

using namespace DwarfLoad;

namespace {

using LineFileNames = std::unordered_set<std::string_view>;

// The kept copy of a line file's name: the name itself when it is new, else the copy of the name that
// came first (the name is freed).
char* InternLineFileName(ELF_DWARF_STATE& dw, char* name) {
  // The set's views point at the heap characters themselves, so the set owns each name it keeps,
  // and one pointer can serve many line files. The name passed in must come from malloc, since a
  // duplicate is freed here.
  auto* names = static_cast<LineFileNames*>(dw.lineFileNames);
  if (!names) dw.lineFileNames = names = new LineFileNames;
  const auto [at, added] = names->insert(std::string_view(name));
  if (added) return name;
  std::free(name);
  return const_cast<char*>(at->data());
}

using UnitSrcFiles = std::unordered_map<U64, std::vector<const char*>>;

// A unit's rows read again, their files numbered as the load numbered them; false when the unit has none.
bool ReadUnitRowsAgain(ELF_FILE* file, U32 u, std::vector<ELF_LINE_ROW>* rows) {
  // Both callers hold ELFW_Lock. The rows are cleared first, so a unit that yields nothing leaves
  // the vector empty and not filled with the previous unit's rows.
  ELF_DWARF_STATE& dw = file->dwarf;
  rows->clear();
  if (u >= dw.lineUnitCount || dw.lineUnits[u].rowCount == 0) return false;
  Dwarf_Die unitDie = ELF_GetDieListEntry(file, ELF_DIE_LIST_UNITS, u);
  if (!unitDie) return false;
  UnitLines lines;
  lines.keepRows = true;
  const ELF_LINE_SECTIONS sections = LineSections(file);
  ELF_ReadUnitLines(dw.debug, unitDie, &sections, &lines);
  const ELF_LINE_UNIT& unit = dw.lineUnits[u];
  // The names of this second reading are dropped at once: the load's copies in dw.lineFiles serve,
  // and the rows refer to files by number.
  for (ELF_LINE_FILE& f : lines.files) std::free(f.name);
  rows->swap(lines.rows);
  // The load's files are the same ones in the same order; rows past those it took are cut as it cut them.
  for (size_t i = 0; i < rows->size(); ++i) {
    // With firstFile 10 and fileCount 3, a row of file 2 becomes file 12, while the first row of
    // file 3 ends the list there, even if later rows name files 0 to 2.
    if ((*rows)[i].file >= unit.fileCount) {
      rows->resize(i);
      break;
    }
    (*rows)[i].file = unit.firstFile + (*rows)[i].file;
  }
  return !rows->empty();
}

void FreeLineRows(ELF_DWARF_STATE& dw) {
  std::free(dw.lineRows);
  dw.lineRows = nullptr;
  dw.lineRowCount = dw.lineRowCapacity = 0;
}

// Exact sizes: the doubling growth leaves up to half of each array unused.
template <typename T>
void TrimArray(T** items, U32 count, U32* capacity) {
  // An empty array is left alone because realloc to size zero may free the block. If realloc
  // fails, the old block and its capacity still hold.
  if (count != 0 && count < *capacity)
    if (auto* trimmed = static_cast<T*>(std::realloc(*items, count * sizeof(T)))) {
      *items = trimmed;
      *capacity = count;
    }
}

// The rows of every unit, read again unit by unit in the load's order.
bool HaveLineRows(const ELF_FILE* constFile) {
  if (!ELF_IsFileInSlot(constFile) || !constFile->dwarf.tablesReady) return false;
  if (!constFile->dwarf.lineRowsReleased) return true;
  QMutexLocker lock(&ELFW_Lock);
  ELF_FILE* file = const_cast<ELF_FILE*>(constFile);
  ELF_DWARF_STATE& dw = file->dwarf;
  // Asked again under the lock: another caller may have read the rows while this one waited, and a
  // second pass would append them all twice.
  if (!dw.lineRowsReleased) return true;
  std::vector<ELF_LINE_ROW> rows;
  bool outOfMemory = false;
  for (U32 u = 0; u < dw.lineUnitCount && !outOfMemory; ++u) {
    ReadUnitRowsAgain(file, u, &rows);
    for (const ELF_LINE_ROW& row : rows) {
      if (!GrowArray(&dw.lineRows, &dw.lineRowCount, &dw.lineRowCapacity)) {
        outOfMemory = true;
        break;
      }
      dw.lineRows[dw.lineRowCount++] = row;
    }
  }
  // Running out of memory is reported but still counts as an answer: the rows gathered so far
  // stay, and they are not read again until the next release.
  if (outOfMemory) ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
  TrimLineRows(dw);
  dw.lineRowsReleased = false;
  return true;
}

}  // namespace

namespace DwarfLoad {

// Takes a unit's files and what the load learned of its rows (ELF_LINE_UNIT), in unit order.
void AppendUnitLines(ELF_FILE* file, UnitLines* lines) {
  ELF_DWARF_STATE& dw = file->dwarf;
  // A failed read is a warning; whatever was gathered before the failure is still taken below.
  if (lines->failed) ELF_ReportWarning(ELF_ERR_SOURCE_LINES);
  ELF_LINE_UNIT unit = lines->summary;
  // Noted before the files are appended: with 10 files already held, a unit of 3 gets firstFile 10
  // and its files land at 10 to 12. ReadUnitRowsAgain relies on this to renumber rows.
  unit.firstFile = dw.lineFileCount;
  size_t filesTaken = 0;
  for (; filesTaken < lines->files.size(); ++filesTaken) {
    if (!GrowArray(&dw.lineFiles, &dw.lineFileCount, &dw.lineFileCapacity)) {
      lines->outOfMemory = true;
      break;
    }
    ELF_LINE_FILE& taken = dw.lineFiles[dw.lineFileCount++];
    taken = lines->files[filesTaken];
    taken.name = InternLineFileName(dw, taken.name);
  }
  // Names already taken belong to the intern set now; those left over have no other owner and are
  // freed here.
  for (size_t i = filesTaken; i < lines->files.size(); ++i) std::free(lines->files[i].name);
  // The number taken, not the number the unit has, so that a later reading cuts its rows where the
  // files ran out.
  unit.fileCount = static_cast<U32>(filesTaken);
  if (dw.lineFileCount >= kLineRowFileLimit) lines->outOfMemory = true;
  for (const auto& [low, high] : lines->spans) {
    if (!GrowArray(&dw.lineSpans, &dw.lineSpanCount, &dw.lineSpanCapacity)) {
      lines->outOfMemory = true;
      break;
    }
    // The span carries the index the unit is about to get, so the spans must be added before
    // lineUnitCount goes up below.
    dw.lineSpans[dw.lineSpanCount++] = {low, high, dw.lineUnitCount};
  }
  if (GrowArray(&dw.lineUnits, &dw.lineUnitCount, &dw.lineUnitCapacity))
    dw.lineUnits[dw.lineUnitCount++] = unit;
  else
    lines->outOfMemory = true;
  if (lines->outOfMemory) ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
  // The names in these entries have been handed over or freed, so the entries must not be used
  // again.
  lines->files.clear();
  lines->rows.clear();
  lines->spans.clear();
  if (lines->srcFilesRead) {
    auto* units = static_cast<UnitSrcFiles*>(dw.unitSrcFiles);
    if (!units) dw.unitSrcFiles = units = new UnitSrcFiles;
    std::vector<const char*>& names = (*units)[lines->unitOffset];
    // If a unit's offset comes a second time, the new list replaces the old one.
    names.clear();
    auto* interned = static_cast<LineFileNames*>(dw.lineFileNames);
    const std::string& text = lines->srcFiles;
    // The names lie end to end, each closed by a zero: "a.c" and "b.c" start at 0 and 4, and the
    // step to 8 ends the loop. A last name without its zero ends it too, as c_str() supplies one.
    for (size_t at = 0; at < text.size(); at += std::strlen(text.c_str() + at) + 1) {
      const std::string_view name(text.c_str() + at);
      // Most are names of the unit's rows, kept already: copied only when new.
      if (interned) {
        auto known = interned->find(name);
        if (known != interned->end()) {
          names.push_back(known->data());
          continue;
        }
      }
      // The view points into the text, which is dropped at the end, so a new name needs its own
      // heap copy for the set to own.
      char* copy = strndup(name.data(), name.size());
      if (!copy) {
        units->erase(lines->unitOffset);  // the store's open asks libdwarf
        break;
      }
      names.push_back(InternLineFileName(dw, copy));
      // Fetched again because the call above creates the set when the file had none.
      interned = static_cast<LineFileNames*>(dw.lineFileNames);
    }
    names.shrink_to_fit();
    std::string().swap(lines->srcFiles);
  }
}

// Names are freed through the set and not through lineFiles, where several entries may share one
// pointer and would free it twice. The lists in unitSrcFiles, and those already taken by callers,
// borrow the same characters and must not be read after this.
void FreeLineUnits(ELF_DWARF_STATE& dw) {
  FreeLineRows(dw);
  if (auto* names = static_cast<LineFileNames*>(dw.lineFileNames)) {
    for (std::string_view name : *names) std::free(const_cast<char*>(name.data()));
    delete names;
    dw.lineFileNames = nullptr;
  }
  std::free(dw.lineFiles);
  std::free(dw.lineUnits);
  std::free(dw.lineSpans);
  dw.lineFiles = nullptr;
  dw.lineUnits = nullptr;
  dw.lineSpans = nullptr;
  dw.lineFileCount = dw.lineFileCapacity = dw.lineUnitCount = dw.lineUnitCapacity = 0;
  dw.lineSpanCount = dw.lineSpanCapacity = 0;
}

// Trims the files, units and spans as well as the rows. An array with slack may move, so pointers
// into it taken earlier can go stale; one already at its exact size is not touched.
void TrimLineRows(ELF_DWARF_STATE& dw) {
  TrimArray(&dw.lineRows, dw.lineRowCount, &dw.lineRowCapacity);
  TrimArray(&dw.lineFiles, dw.lineFileCount, &dw.lineFileCapacity);
  TrimArray(&dw.lineUnits, dw.lineUnitCount, &dw.lineUnitCapacity);
  TrimArray(&dw.lineSpans, dw.lineSpanCount, &dw.lineSpanCapacity);
}

// Deletes the lists but not the names in them, which belong to the intern set.
void FreeUnitSrcFiles(ELF_DWARF_STATE& dw) {
  delete static_cast<UnitSrcFiles*>(dw.unitSrcFiles);
  dw.unitSrcFiles = nullptr;
}

}  // namespace DwarfLoad

// Hands the list over once: it is swapped out and its entry erased, so a second call for the same
// unit returns false. The name pointers remain the file's and must not be freed by the caller.
bool ELF_TakeUnitSrcFiles(ELF_FILE* file, U64 unitOffset, std::vector<const char*>* names) {
  if (!names || !ELF_IsFileInSlot(file) || !file->dwarf.unitSrcFiles) return false;
  auto* units = static_cast<UnitSrcFiles*>(file->dwarf.unitSrcFiles);
  auto it = units->find(unitOffset);
  if (it == units->end()) return false;
  names->swap(it->second);
  units->erase(it);
  return true;
}

// The directory points into the stored string and is borrowed, not copied. When the answer is
// false, *dir is left as it was.
bool ELF_GetUnitFirstLineDir(const ELF_FILE* file, ELF_DIE_KEY unit, const char** dir) {
  if (!ELF_IsFileInSlot(file) || !file->dwarf.unitLineDirs) return false;
  const auto* dirs = static_cast<const std::unordered_map<U64, std::string>*>(file->dwarf.unitLineDirs);
  auto it = dirs->find(unit);
  if (it == dirs->end()) return false;
  *dir = it->second.c_str();
  return true;
}

// Asks libdwarf directly instead of the kept lists. The names are freed before this returns, so
// take must copy what it wants to keep, and it must accept a null name.
bool ELF_ForEachSrcFile(Dwarf_Debug debug, Dwarf_Die unit, void* context,
                        void (*take)(void* context, const char* name)) {
  char** files = nullptr;
  Dwarf_Signed count = 0;
  Dwarf_Error error = nullptr;
  int res = DW_DLV_NO_ENTRY;
  {
    // Held for the libdwarf call alone; take runs after it is released.
    std::lock_guard<std::mutex> lock(ELF_LineFileNameLock());
    res = dwarf_srcfiles(unit, &files, &count, &error);
  }
  if (res == DW_DLV_ERROR) DropError(debug, error);
  if (res != DW_DLV_OK) return false;
  for (Dwarf_Signed k = 0; k < count; ++k) take(context, files ? files[k] : nullptr);
  if (files) {
    // Strings go before the list, since the list holds the pointers to them.
    for (Dwarf_Signed k = 0; k < count; ++k)
      if (files[k]) dwarf_dealloc(debug, files[k], DW_DLA_STRING);
    dwarf_dealloc(debug, files, DW_DLA_LIST);
  }
  return true;
}

U32 ELF_GetLineUnitCount(const ELF_FILE* file) {
  return ELF_IsFileInSlot(file) && file->dwarf.tablesReady ? file->dwarf.lineUnitCount : 0;
}

// The count is 0 for a file that is not in a slot or not ready, so this one comparison also guards
// the access to file.
const ELF_LINE_UNIT* ELF_GetLineUnit(const ELF_FILE* file, U32 u) {
  return u < ELF_GetLineUnitCount(file) ? &file->dwarf.lineUnits[u] : nullptr;
}

const ELF_LINE_SPAN* ELF_GetLineSpans(const ELF_FILE* file, U32* count) {
  const bool ready = ELF_IsFileInSlot(file) && file->dwarf.tablesReady;
  if (count) *count = ready ? file->dwarf.lineSpanCount : 0;
  return ready ? file->dwarf.lineSpans : nullptr;
}

const char* ELF_GetLineFileName(const ELF_FILE* file, U32 i) {
  if (!ELF_IsFileInSlot(file) || !file->dwarf.tablesReady || i >= file->dwarf.lineFileCount) return nullptr;
  return file->dwarf.lineFiles[i].name;
}

// Works whether or not the file's rows are released, and does not store what it reads. The rows'
// file numbers are those ELF_GetLineFileName takes.
bool ELF_ReadLineUnitRows(ELF_FILE* file, U32 u, std::vector<ELF_LINE_ROW>* rows) {
  if (!rows || u >= ELF_GetLineUnitCount(file)) return false;
  QMutexLocker lock(&ELFW_Lock);
  return ReadUnitRowsAgain(file, u, rows);
}

// Frees the rows alone; units, files and spans stay, and HaveLineRows needs them to build the rows
// again on the next question.
void ELF_ReleaseSrcLines(ELF_FILE* file) {
  if (!ELF_IsFileInSlot(file) || !file->dwarf.tablesReady || file->dwarf.lineRowsReleased) return;
  QMutexLocker lock(&ELFW_Lock);
  FreeLineRows(file->dwarf);
  file->dwarf.lineRowsReleased = true;
}

// After a release this count is costly: it reads the rows of all units again.
U64 ELF_GetSrcLineCount() {
  ELF_FILE* file = ELF_GetProgramFile();
  return file && HaveLineRows(file) ? file->dwarf.lineRowCount : 0;
}

namespace {
// A row without its file name.
I32 GetSrcLineRow(const ELF_FILE* file, U32 i, ELF_SRC_LINE* out) {
  // HaveLineRows must come before the bound check, because lineRowCount is 0 while the rows are
  // released.
  if (!out || !HaveLineRows(file) || i >= file->dwarf.lineRowCount) return -1;
  const ELF_LINE_ROW& row = file->dwarf.lineRows[i];
  const ELF_LINE_FILE& f = file->dwarf.lineFiles[row.file];
  out->line = row.line;
  out->column = row.column;
  // The sum wraps in 32 bits: file 2 of the unit at 0x100 gives 0x102.
  out->fileKey = static_cast<I32>(f.fileNo + static_cast<U32>(f.unit));
  out->address = row.address;
  // Replaces the low four bits and keeps the caller's others, so flags must be set before the
  // call: 0x35 with row flags 2 becomes 0x32.
  out->flags = (out->flags & ~15u) | row.flags;
  out->unitOffset = f.unit;
  out->file = nullptr;
  return 0;
}
}  // namespace

I32 ELF_GetSrcLine(const ELF_FILE* file, U32 i, ELF_SRC_LINE* out) {
  if (GetSrcLineRow(file, i, out) < 0) return -1;
  // The call above has checked the index and made sure the rows are there, so both lookups need no
  // further test.
  out->file = file->dwarf.lineFiles[file->dwarf.lineRows[i].file].name;
  return 0;
}

U32 ELF_GetSrcLineFileNames(const ELF_FILE* file, void (*take)(const char* name)) {
  if (!take || !ELF_IsFileInSlot(file) || !file->dwarf.tablesReady) return 0;
  const ELF_DWARF_STATE& dw = file->dwarf;
  // Each unit's files are listed in the order its rows first name them, the units in load order: the
  // order the rows name them, without the rows.
  std::set<std::pair<U64, U32>> seen;
  U32 given = 0;
  for (U32 i = 0; i < dw.lineFileCount; ++i) {
    const ELF_LINE_FILE& f = dw.lineFiles[i];
    // A file number repeated within a unit is given once, but the same name under another unit or
    // number is given again.
    if (!seen.emplace(f.unit, f.fileNo).second) continue;
    take(f.name);
    ++given;
  }
  return given;
}

// Symbol store: opening a program file, the fixed sequence of builders, and closing.

#include "debuginfo/symbol_store.h"

#include <malloc.h>
#include <QDateTime>
#include <QDebug>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "debuginfo/data_file_elf.h"
#include "debuginfo/dead_code.h"
#include "debuginfo/dwarf_die.h"
#include "debuginfo/dwarf_load.h"
#include "debuginfo/elf_internal.h"
#include "debuginfo/line_scan.h"
#include "debuginfo/split_units.h"
#include "foundation/conversions.h"
#include "foundation/data_file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/text_utils.h"

bool ELFW_FileLoaded = false;

namespace {

ELFW_SERVICE_HOOKS g_services = {};
ELFW_PART_HOOKS g_parts = {};

QString StoreProgramFilePath() {
  QMutexLocker lock(&ELFW_Lock);
  return ELFW_State().ProgramFilePath;
}

void ProgressLine(const char* text, const QElapsedTimer& timer) {
  qDebug().noquote() << text << ELFW_FormatElapsed(timer.nsecsElapsed());
}

// The demangled form of a raw name, cut to 2047 bytes; the raw name when the demangler refuses it.
QByteArray DemangledName(const char* raw) {
  const char* name = ELF_DemangleName(raw);
  if (!name) name = raw;
  return QByteArray(name, static_cast<int>(strnlen(name, 2047)));
}

bool IsFunctionType(U16 t) { return t == 2 || t == 13; }

// The units' producers in unit order, up to the first unit without one: the texts that ELF_GetProducer
// gives for index 0, 1, ... up to the first empty one, read in one pass (it walks the units from the
// first for every index, and a program of a few hundred units paid tens of milliseconds for that).
QStringList ReadProducers(ELF_FILE* file) {
  QStringList out;
  if (!ELF_IsFileReady(file)) return out;
  const U64 units = ELF_GetDieListCount(file, ELF_DIE_LIST_UNITS);
  for (U64 u = 0; u < units; ++u) {
    Dwarf_Die die = ELF_GetDieListEntry(file, ELF_DIE_LIST_UNITS, u);
    if (!die) break;
    Dwarf_Attribute attr = nullptr;
    Dwarf_Error error = nullptr;
    int res = dwarf_attr(die, DW_AT_producer, &attr, &error);
    if (res == DW_DLV_ERROR) dwarf_dealloc_error(file->dwarf.debug, error);
    if (res != DW_DLV_OK) break;
    char* text = nullptr;
    error = nullptr;
    res = dwarf_formstring(attr, &text, &error);
    if (res == DW_DLV_ERROR) dwarf_dealloc_error(file->dwarf.debug, error);
    dwarf_dealloc_attribute(attr);
    if (res != DW_DLV_OK) continue;  // not readable as a string: not counted
    if (!text || !*text) break;
    out.append(QString::fromUtf8(text));
  }
  return out;
}

// The ELF symbol list step's results, made from the file's ELF tables alone.
struct ELF_SYMBOL_TABLES {
  QList<U64> Symbols;
  QList<U64> Functions;
  QList<U64> Addrs;  // ascending, distinct
  QMultiHash<U64, U64> ByAddr;
  U64 Lowest = ~0ull;
  U64 Highest = 0;
};

// Reads only the file's symbol and section tables and the relocation ranges, takes no lock and writes
// nothing but its result: the open runs it on a helper thread.
ELF_SYMBOL_TABLES ReadElfSymbols(ELF_FILE* file, U64 imageLowest, U32 alignment) {
  ELF_SYMBOL_TABLES out;
  struct ENTRY {
    U64 addr;
    U64 handle;
    bool function;
  };
  std::vector<ENTRY> entries;
  const bool relocated = ELF_GetRelocRangeCount() != 0;
  const U32 count = ELF_GetElfSymbolCount(file);
  const U32 sections = ELF_GetSectionCount(file);
  entries.reserve(count);
  out.Symbols.reserve(count);
  // The symbol records are read directly: what the handle queries answer for a ready file, with the
  // alignment the caller asked once (the core's state is not read from the helper thread).
  for (U32 i = 0; i < count; ++i) {
    ELF_SYM_HANDLE h = ELF_GetElfSymbolHandle(file, i);
    const ELF_SYMBOL* symbol = ELF_GetElfSymbol(file, i);
    if (h == 0 || !symbol) continue;
    U64 a = ELF_RoundSymbolValueBy(symbol, alignment);
    if (relocated) a = ELF_RelocateAddr(a, 1, 0);
    if (a == ~0ull) continue;
    const bool function = IsFunctionType(symbol->st_info & 0xF);
    if (function) {
      if (ELF_UnrelocateAddr(a, 0) < imageLowest) continue;
      out.Functions.append(h);
      out.Lowest = std::min(out.Lowest, a);
      out.Highest = std::max(out.Highest, a);
    } else {
      U32 section = static_cast<U32>(ELF_GetElfSymbolSection(file, i));
      bool accept = section == ~0u || section == 0xFFF1 ||
                    (section != 0 && section < sections && (ELF_GetSectionFlags(file, section) & 6) != 0);
      if (!accept) continue;
    }
    entries.push_back(ENTRY{a, h, function});
    out.Symbols.append(h);
  }
  // Grouped by address in table order: the multi-hash keeps each address's symbols newest first, and an
  // address whose newest symbol is no function gets its newest function once more in front of it. Only the
  // order within an address shows, so the addresses may go in one after the other.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ENTRY& x, const ENTRY& y) { return x.addr < y.addr; });
  size_t groups = 0;
  for (size_t i = 0; i < entries.size(); ++i) groups += i == 0 || entries[i - 1].addr != entries[i].addr;
  out.Addrs.reserve(static_cast<qsizetype>(groups));
  out.ByAddr.reserve(static_cast<qsizetype>(groups));
  for (size_t i = 0; i < entries.size();) {
    const U64 a = entries[i].addr;
    size_t j = i;
    for (; j < entries.size() && entries[j].addr == a; ++j) out.ByAddr.insert(a, entries[j].handle);
    out.Addrs.append(a);
    if (!entries[j - 1].function) {
      for (size_t k = j - 1; k-- > i;) {
        if (entries[k].function) {
          out.ByAddr.insert(a, entries[k].handle);
          break;
        }
      }
    }
    i = j;
  }
  return out;
}

void StoreElfSymbols(ELF_SYMBOL_TABLES&& t) {
  ELFW_STATE& s = ELFW_State();
  s.LowestFunctionSymbolAddr = t.Lowest;
  s.HighestFunctionSymbolAddr = t.Highest;
  s.ElfFunctionSymbolList = std::move(t.Functions);
  s.ElfSymbolsByAddr = std::move(t.ByAddr);
  s.ElfSymbolList = std::move(t.Symbols);
  s.ElfSymbolAddrList = std::move(t.Addrs);
}

}  // namespace

ELFW_STATE& ELFW_State() {
  static ELFW_STATE* state = new ELFW_STATE;  // lives to exit: other threads may still query
  return *state;
}

const ELFW_SERVICE_HOOKS& ELFW_Services() { return g_services; }
const ELFW_PART_HOOKS& ELFW_Parts() { return g_parts; }

void ELFW_SetServiceHooks(const ELFW_SERVICE_HOOKS* Hooks) {
  QMutexLocker lock(&ELFW_Lock);
  g_services = Hooks ? *Hooks : ELFW_SERVICE_HOOKS{};
}

void ELFW_SetPartHooks(const ELFW_PART_HOOKS* Hooks) {
  QMutexLocker lock(&ELFW_Lock);
  g_parts = Hooks ? *Hooks : ELFW_PART_HOOKS{};
}

bool ELFW_IsCoreInitialized() { return g_services.IsCoreInitialized && g_services.IsCoreInitialized(); }

U32 ELFW_GetInstAlignment() {
  const U32 alignment = g_services.GetInstAlignment ? g_services.GetInstAlignment() : 1;
  return alignment ? alignment : 1;
}

U32 ELFW_GetSPRegIndex() { return g_services.GetSPRegIndex ? g_services.GetSPRegIndex() : 0; }
U32 ELFW_GetPCRegIndex() { return g_services.GetPCRegIndex ? g_services.GetPCRegIndex() : 0; }
U32 ELFW_GetCoreAddrSize() { return g_services.GetAddrSize ? g_services.GetAddrSize() : 0; }
U32 ELFW_GetMaxInstLen() { return g_services.GetMaxInstLen ? g_services.GetMaxInstLen() : 0; }
bool ELFW_IsDataAddr(U64 Addr) { return g_services.IsDataAddr && g_services.IsDataAddr(Addr); }
U32 ELFW_GetAddrSizeAt(U64 Addr) { return g_services.GetAddrSizeAt ? g_services.GetAddrSizeAt(Addr) : 4; }

QString ELFW_FormatElapsed(I64 Nanoseconds) {
  char buffer[16];
  if (Nanoseconds < 0) Nanoseconds = 0;
  Util_SNPrintf(buffer, sizeof(buffer), "%d.%03d ms", static_cast<int>(Nanoseconds / 1000000),
                static_cast<int>((Nanoseconds / 1000) % 1000));
  return QString::fromLatin1(buffer);
}

ELF_FILE* ELFW_GetCurrentFile() {
  QMutexLocker lock(&ELFW_Lock);
  return ELFW_State().CurrentFile;
}

QString ELFW_GetProgramFilePath() { return StoreProgramFilePath(); }

QList<ELF_SYM_HANDLE> ELFW_GlobalVariables() {
  QMutexLocker lock(&ELFW_Lock);
  // The list leaves out the variables of discarded code, which the functions list finds.
  ELFW_EnsureTables(ELFW_TABLE_FUNCTIONS);
  return ELFW_State().GlobalVariableList;
}

QList<ELF_SYM_HANDLE> ELFW_VariableSymbols() { return ELFW_GlobalVariables(); }

I32 ELFW_GetSourceLanguage() {
  QMutexLocker lock(&ELFW_Lock);
  return ELFW_State().SourceLanguage;
}

int ELFW_Open(const QString& Path) {
  QMutexLocker lock(&ELFW_Lock);
  ELFW_STATE& s = ELFW_State();
  ELFW_Close();
  ELF_ErrorCallback = &Log_ElfParserError;
  QByteArray pathBytes = Path.toUtf8();
  if (ELF_IsOpening() || ELF_IsClosing()) {
    s.CurrentFile = nullptr;
    return -1;
  }
  s.CurrentFile = ELF_Open(pathBytes.constData(), 1);
  if (!s.CurrentFile) return -1;
  if (ELFW_IsCoreInitialized() && g_services.OnProgramFileOpened &&
      g_services.OnProgramFileOpened(s.CurrentFile) != 0) {
    ELFW_Close();
    return -1;
  }
  s.ProgramFilePath = Path;
  s.ProducerList = ReadProducers(s.CurrentFile);
  s.ProducerList.removeDuplicates();
  s.SourceLanguage = ELF_GetSrcLanguage(s.CurrentFile);

  QElapsedTimer timer;
  timer.start();
  s.CollectOnePieces = true;
  ELFW_BuildProgramSegments(Path);
  ProgressLine("Initialized program data segments: ", timer);

  // The ELF symbol list is read on a helper thread while this one collects the source paths and the DWARF
  // lists, which ask the store's libdwarf session. The reader touches neither: it reads the file's ELF
  // tables and the relocation ranges, which nothing changes during the open, takes no lock, and fills only
  // its own result, which goes into the state after the join.
  ELF_SYMBOL_TABLES elfSymbols;
  std::thread elfReader;
  {
    ELF_FILE* file = s.CurrentFile;
    const U64 imageLowest = s.ImageLowestVirtAddr;
    const U32 alignment = ELFW_GetInstAlignment();
    try {
      elfReader = std::thread([&elfSymbols, file, imageLowest, alignment] {
        elfSymbols = ReadElfSymbols(file, imageLowest, alignment);
      });
    } catch (const std::system_error&) {
      elfSymbols = ReadElfSymbols(file, imageLowest, alignment);
    }
  }

  ELF_GetSrcLineFileNames(s.CurrentFile, [](const char* name) { ELFW_AddLineTableSrcFiles(name); });
  ProgressLine("Initialized source file paths found in DWARF line number table: ", timer);

  ELFW_AddDebugInfoSrcFiles();
  ProgressLine("Initialized source file paths found in DWARF debug information: ", timer);

  // The inlined instances are read only by the inline expansions, which wait for the first question that
  // reads the functions list: so does their list (465,000 entries on this program's own binary).
  s.InlinedSubroutineList.clear();
  ELFW_BuildDwarfSymbolList(s.DwarfFunctionList, ELF_DIE_LIST_FUNCTIONS);
  ELFW_BuildDwarfSymbolList(s.GlobalVariableList, ELF_DIE_LIST_GLOBALS);
  ELFW_BuildDwarfSymbolList(s.NamespaceList, ELF_DIE_LIST_NAMESPACES);
  ELFW_BuildDwarfSymbolList(s.CompileUnitList, ELF_DIE_LIST_UNITS);
  ELFW_BuildDwarfSymbolList(s.TypeList, ELF_DIE_LIST_TYPES);
  ELFW_ReportSplitUnits(Path);
  if (elfReader.joinable()) elfReader.join();
  StoreElfSymbols(std::move(elfSymbols));
  // What the DWARF load and the ELF reader's own heap freed goes back to the system before the tables
  // grow: otherwise it stays resident beside them (about 5 MB of the peak on the 300-unit C program, 7 on
  // the C++ one), for a millisecond here.
  malloc_trim(0);
  // Both lists are complete here: the ELF one was read beside the steps above.
  ProgressLine("Initialized ELF debug symbol list: ", timer);
  ProgressLine("Initialized DWARF debug symbol lists: ", timer);

  if (g_parts.BuildLineMapping) g_parts.BuildLineMapping();
  U64 lineItems = g_parts.GetLineAddrCount ? g_parts.GetLineAddrCount() : 0;
  qDebug().noquote() << "Initialized source line mapping information (" << lineItems
                     << " items): " << ELFW_FormatElapsed(timer.nsecsElapsed());

  // The functions list with its inline expansions, the function tree and the per-file tables wait for the
  // first question that reads them. The open keeps its progress lines; each build writes its own when it
  // runs, the functions list with the function count.
  s.PendingTables = ELFW_TABLES_ALL;
  ProgressLine("Initialized function inline expansions: ", timer);
  ProgressLine("Initialized functions list: ", timer);
  ProgressLine("Initialized function interval tree: ", timer);
  ProgressLine("Initialized file function mapping: ", timer);
  ProgressLine("Initialized file address ranges: ", timer);
  ELFW_BuildCallFrameInfo();
  ProgressLine("Initialized call frame information: ", timer);

  qDebug().noquote() << "ELF-API wrapper initialized in"
                     << " " << ELFW_FormatElapsed(timer.nsecsElapsed());
  qDebug().noquote() << "Global variable count: " << s.GlobalVariableList.size();
  s.MultiPieceWarned = false;
  s.CollectOnePieces = false;
  ELFW_FileLoaded = true;
  return 0;
}

namespace {

// Variables of code the linker discarded are no globals, as gdb lists none: the statics of a discarded
// function, and a variable whose address (the linker's 0) lies in no loaded section.
void DropDiscardedVariables() {
  ELFW_STATE& s = ELFW_State();
  QList<U64> kept;
  kept.reserve(s.GlobalVariableList.size());
  for (U64 g : s.GlobalVariableList) {
    if (ELFW_IsInFunctionScope(g) && ELFW_IsInDeadFunction(g, ~0ull)) continue;
    if (ELFW_IsOutsideLoadedSections(ELFW_GetSymbolAddr(g, true))) continue;
    kept.append(g);
  }
  if (kept.size() != s.GlobalVariableList.size()) s.GlobalVariableList.swap(kept);
}

// The functions list and what is made of it: the list's own steps, its count, and the global symbols.
void BuildFunctionTables() {
  ELFW_STATE& s = ELFW_State();
  ELFW_BuildDwarfSymbolList(s.InlinedSubroutineList, ELF_DIE_LIST_INLINED);
  if (g_parts.BuildInlineExpansions) g_parts.BuildInlineExpansions();
  if (g_parts.BuildFunctionList) g_parts.BuildFunctionList();
  qDebug().noquote() << "Function count: " << s.FunctionList.size();
  DropDiscardedVariables();
  s.GlobalSymbolList.reserve(s.GlobalSymbolList.size() + s.GlobalVariableList.size() + s.FunctionList.size() +
                             s.NamespaceList.size() + s.CompileUnitList.size());
  s.GlobalSymbolList += s.GlobalVariableList;
  s.GlobalSymbolList += s.FunctionList;
  s.GlobalSymbolList += s.NamespaceList;
  s.GlobalSymbolList += s.CompileUnitList;
}

void BuildFunctionTree() {
  if (g_parts.BuildFunctionIntervalTree) g_parts.BuildFunctionIntervalTree();
}

void BuildFileFunctions() {
  if (g_parts.BuildFileFunctionMap) g_parts.BuildFileFunctionMap();
}

void BuildFileRanges() {
  if (g_parts.BuildFileAddrRanges) g_parts.BuildFileAddrRanges();
}

}  // namespace

void ELFW_EnsureTables(U32 Tables) {
  QMutexLocker lock(&ELFW_Lock);
  ELFW_STATE& s = ELFW_State();
  // Each table builds on those before it: the highest one asked for decides how far to go.
  U32 needed = 0;
  for (U32 bit = ELFW_TABLE_FUNCTIONS; bit <= ELFW_TABLE_FILE_RANGES; bit <<= 1) {
    needed |= bit;
    if (Tables & bit) Tables |= needed;
  }
  struct STEP {
    U32 bit;
    void (*build)();
    const char* text;
  };
  static const STEP kSteps[] = {
      {ELFW_TABLE_FUNCTIONS, &BuildFunctionTables,
       "Built functions list and inline expansions on first use: "},
      {ELFW_TABLE_FUNCTION_TREE, &BuildFunctionTree, "Built function interval tree on first use: "},
      {ELFW_TABLE_FILE_FUNCTIONS, &BuildFileFunctions, "Built file function mapping on first use: "},
      {ELFW_TABLE_FILE_RANGES, &BuildFileRanges, "Built file address ranges on first use: "},
  };
  for (const STEP& step : kSteps) {
    if (!(Tables & step.bit) || !(s.PendingTables & step.bit)) continue;
    // Cleared first: the builder's own questions must not start it again.
    s.PendingTables &= ~step.bit;
    QElapsedTimer timer;
    timer.start();
    // As inside the open: the functions list keeps the one-piece ranges it computes for the tree, and the
    // multi-piece notice it may give is given again at the first question after.
    const bool warned = s.MultiPieceWarned;
    s.CollectOnePieces = step.bit == ELFW_TABLE_FUNCTIONS || step.bit == ELFW_TABLE_FUNCTION_TREE;
    step.build();
    s.CollectOnePieces = false;
    s.MultiPieceWarned = warned;
    if (step.bit == ELFW_TABLE_FUNCTION_TREE) s.OnePieceCache = {};
    ProgressLine(step.text, timer);
  }
}

void ELFW_ExpandAll() {
  QMutexLocker lock(&ELFW_Lock);
  ELF_ExpandDeferredLocals(ELFW_State().CurrentFile);
  ELFW_EnsureTables(ELFW_TABLES_ALL);
}

void ELFW_BuildProgramSegments(const QString& Path) {
  ELFW_STATE& s = ELFW_State();
  if (g_services.ClearProgramImage) g_services.ClearProgramImage();
  s.ImageLowestVirtAddr = 0;
  ZFile::CFileWorker* worker = ZFile::CFileWorker::Instance();
  // The store's own file is an ELF file: its segments come from the ELF half of the readers directly.
  DATA_SEGMENT_LIST segments = Util_FileExists(Path) ? DataFile_ReadElfSegments(Path) : DATA_SEGMENT_LIST();
  if (segments.isEmpty()) return;
  std::vector<LOAD_SEGMENT> records(static_cast<size_t>(segments.size()));
  std::memset(records.data(), 0, records.size() * sizeof(LOAD_SEGMENT));
  I32 count = worker->CopySegmentsOut(segments, static_cast<I32>(records.size()), records.data());
  if (count > 0) {
    U64 lowest = ~0ull;
    for (I32 i = 0; i < count; ++i) {
      records[i].Machine = ELF_GetMachine();
      records[i].ElfClass = ELF_GetFileClass(s.CurrentFile);
      lowest = std::min(lowest, records[i].VirtAddr);
    }
    s.ImageLowestVirtAddr = lowest;
    if (g_services.LoadProgramImage) g_services.LoadProgramImage(static_cast<U32>(count), records.data());
  }
  ZFile::CFileWorker::FreeSegments(segments);
  if (g_services.SetProgramImagePath) {
    QByteArray bytes = Path.toUtf8().left(2047);
    g_services.SetProgramImagePath(bytes.constData());
  }
}

void ELFW_AddLineTableSrcFiles(const char* Path) {
  ELFW_STATE& s = ELFW_State();
  U32 n = ELFW_SrcPathToFileNo(Path);
  if (s.PathTable.contains(n)) return;
  QString p = Util_CleanPath(Path ? QString::fromLatin1(Path) : QString());
  s.PathTable.insert(n, p);
  s.PathOrder.append(n);
  s.FileNameTable.insert(n, ELFW_GetFileNameOfPath(p));
  s.FileNameCountsValid = false;
}

void ELFW_AddDebugInfoSrcFiles() {
  ELFW_STATE& s = ELFW_State();
  if (!ELF_IsFileReady(s.CurrentFile)) return;
  U64 units = ELF_GetCompileUnitCount(s.CurrentFile);
  for (U64 i = 0; i < units && i <= 0x7FFFFFFFull; ++i) {
    ELF_SYM_HANDLE unit = ELF_GetCompileUnit(s.CurrentFile, static_cast<U32>(i));
    const char* raw = ELF_GetSymbolRawName(unit);
    QByteArray name;
    bool haveName = raw != nullptr;
    if (haveName) name = DemangledName(raw);
    if (haveName) {
      // The path is kept as bytes; the resolver works on the text form.
      QString text = QString::fromUtf8(name);
      if (ELFW_ResolveCuSrcPath(static_cast<int>(i), text)) name = text.toUtf8();
    }
    ELFW_AddLineTableSrcFiles(haveName ? name.constData() : nullptr);

    ELF_FILE* file = nullptr;
    Dwarf_Die die = nullptr;
    if (!ELF_GetHandleDie(unit, &file, &die) || !ELF_HasOwnAttr(die, DW_AT_stmt_list)) continue;
    // The loader threads read most units' names with their line tables.
    std::vector<const char*> known;
    if (ELF_TakeUnitSrcFiles(file, ELF_GetDieOffset(die), &known)) {
      for (const char* name : known) ELFW_AddLineTableSrcFiles(name);
      continue;
    }
    ELF_ForEachSrcFile(file->dwarf.debug, die, nullptr,
                       [](void*, const char* name) { ELFW_AddLineTableSrcFiles(name); });
  }
}

void ELFW_BuildDwarfSymbolList(QList<U64>& List, U32 ListKey) {
  ELF_FILE* file = ELFW_State().CurrentFile;
  List.clear();
  U64 n = ELF_IsFileReady(file) ? ELF_GetDieListCount(file, ListKey) : 0;
  if (n > 0x7FFFFFFFull) n = 0x7FFFFFFF;  // beyond any list a Qt container can hold
  List.resize(static_cast<qsizetype>(n));
  n = ELF_GetListHandles(file, ListKey, 0, n, List.data());
  List.resize(static_cast<qsizetype>(n));
  const qsizetype zeros = List.count(0);
  if (zeros) qWarning().noquote() << "Warning: found " << zeros << " null pointers in symbol list";
}

void ELFW_BuildLocalsList(QList<U64>& List, ELF_SYM_HANDLE Function) {
  List.clear();
  ELF_FILE* file = nullptr;
  Dwarf_Die die = nullptr;
  if (!ELF_GetHandleDie(Function, &file, &die) || !ELF_IsFileReady(file)) return;
  U64 n = ELF_GetLocalCount(die);
  if (n > 0x7FFFFFFFull) n = 0x7FFFFFFF;
  List.reserve(static_cast<qsizetype>(n));
  U64 zeros = 0;
  for (U64 i = 0; i < n; ++i) {
    Dwarf_Die local = ELF_GetLocal(die, i);
    ELF_SYM_HANDLE h = local ? ELF_MakeDieHandle(file, local) : 0;
    if (h == 0) ++zeros;
    List.append(h);
  }
  if (zeros) qWarning().noquote() << "Warning: found " << zeros << " null pointers in symbol list";
}

void ELFW_BuildNameIndex(QList<U64> List, QMultiHash<U64, U64>& Index) {
  for (qsizetype i = List.size() - 1; i >= 0; --i) {
    U64 h = List[i];
    if (h == 0) continue;
    const char* raw = ELF_GetSymbolRawName(h);
    if (!raw) continue;
    QString name = QString::fromUtf8(DemangledName(raw));
    if (name.isEmpty()) continue;
    Index.insert(Util_HashString(name), h);
    if (ELFW_GetSymbolTag(h) == 17) Index.insert(Util_HashString(ELFW_GetFileNameOfPath(name)), h);
  }
}

void ELFW_BuildAddrIndex(QList<U64> List, QHash<U64, U64>& Index) {
  for (qsizetype i = List.size() - 1; i >= 0; --i) {
    U64 a = ELFW_GetSymbolAddr(List[i], false);
    if (a != ~0ull) Index.insert(a, List[i]);
  }
}

void ELFW_BuildMacroDefinitions() {
  ELFW_STATE& s = ELFW_State();
  if (!ELF_IsFileReady(s.CurrentFile)) return;
  U64 n = ELF_GetMacroCount(s.CurrentFile);
  for (U64 i = 0; i < n; ++i) {
    const char* text = ELF_GetMacroText(s.CurrentFile, i);
    if (!text || !*text) continue;
    QString macro = QString::fromUtf8(text);
    qsizetype blank = macro.indexOf(QLatin1Char(' '));
    if (blank < 0)
      s.MacroDefinitions.insert(macro, QString());
    else
      s.MacroDefinitions.insert(macro.left(blank), macro.mid(blank + 1));
  }
}

QString ELFW_GetMacroDefinition(const QString& Name) {
  QMutexLocker lock(&ELFW_Lock);
  ELFW_STATE& s = ELFW_State();
  if (s.MacroDefinitions.isEmpty()) ELFW_BuildMacroDefinitions();
  return s.MacroDefinitions.value(Name);
}

void ELFW_BuildCallFrameInfo() {
  // Only walks the entries: unwinding asks the call-frame queries directly, which read them again when the
  // file's open gave them back.
  ELF_FILE* file = ELFW_State().CurrentFile;
  if (!ELF_IsFileReady(file) || !file->dwarf.fdes) return;
  for (Dwarf_Signed i = 0; i < file->dwarf.rawFdeCount; ++i) {
    Dwarf_Addr low = 0;
    Dwarf_Unsigned length = 0;
    Dwarf_Error error = nullptr;
    if (dwarf_get_fde_range(file->dwarf.fdes[i], &low, &length, nullptr, nullptr, nullptr, nullptr, nullptr,
                            &error) == DW_DLV_ERROR &&
        error)
      dwarf_dealloc_error(file->dwarf.debug, error);
  }
}

void ELFW_Close() {
  QMutexLocker lock(&ELFW_Lock);
  ELFW_STATE& s = ELFW_State();
  qint64 t0 = QDateTime::currentMSecsSinceEpoch();
  if (s.CurrentFile && ELF_IsFileInSlot(s.CurrentFile) && !ELF_IsOpening() && !ELF_IsClosing() &&
      s.CurrentFile->loaded)
    ELF_Close(s.CurrentFile);
  qint64 t1 = QDateTime::currentMSecsSinceEpoch();
  ELFW_FileLoaded = false;
  if (g_parts.OnClose) g_parts.OnClose();
  // Every list, table and cache goes with the file; nothing of it may be looked up again.
  s = ELFW_STATE();
  ELFW_ClearSymbolNameCaches();
  // A closed program's tables are given back to the system, not kept in the heap's free lists for
  // the next open to add to.
  malloc_trim(0);
  qint64 t2 = QDateTime::currentMSecsSinceEpoch();
  qDebug().noquote() << "ELF_Close() after ms: " + Util_FormatInt64Grouped(t1 - t0, true, false);
  qDebug().noquote() << "ELF-API Wrapper deinitialized after ms: " +
                            Util_FormatInt64Grouped(t2 - t0, true, false);
  ELFW_FileLoaded = false;
}

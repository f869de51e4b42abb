// Loading a program file's DWARF information: the type units' walk, the compile units read on loader threads
// and replayed in order (dwarf_unit_records.cpp, dwarf_replay.cpp), macro definitions, call-frame entries and
// the load statistics.

#include "debuginfo/dwarf_load.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "debuginfo/cfa.h"
#include "debuginfo/die_code.h"
#include "debuginfo/dwarf_die.h"
#include "debuginfo/dwarf_load_internal.h"
#include "debuginfo/elf_dwarf_access.h"
#include "debuginfo/elf_internal.h"
#include "debuginfo/elfw.h"
#include "debuginfo/u64map.h"
#include "foundation/format.h"

using namespace DwarfLoad;

namespace DwarfLoad {

// ---- the walk's callbacks ----

U8 OnTypeDie(ELF_FILE* file, Dwarf_Die die, U32 tag, bool, U64, U64, U32) {
  if (!file || !die) return 0;
  bool take = tag == 22 || tag == 40 ||
              ((tag == 2 || tag == 4 || tag == 19 || tag == 23) && !ELF_IsDeclaration(die) &&
               !ELF_IsArtificial(die) && ELF_GetAttrInt(die, DW_AT_byte_size, nullptr) != 0);
  if (!take) return 0;
  AppendToList(file, ELF_DIE_LIST_TYPES, die);
  return 1;
}

U8 OnMemberDie(ELF_FILE* file, Dwarf_Die die, U32 tag, bool isInfo, U64 parent, U64, U32) {
  if (!file || !die || parent == 0 || (tag != 13 && tag != 40 && tag != 46)) return 0;
  U32 parentTag = ELF_GetTagOfKey(file, parent, isInfo);
  if (parentTag != 2 && parentTag != 4 && parentTag != 19 && parentTag != 23) return 0;
  // An artificial data member is still data (a class's virtual table pointer); artificial functions are not.
  if (ELF_IsArtificial(die) && tag != 13) return 0;
  Dwarf_Die definition = ELF_GetDefinitionDie(die);
  ELF_DIE_KEY key = ELF_GetDieKey(definition ? definition : die);
  ELF_DIE_INFO* info = ELF_GetDieInfo(file, (isInfo ? ELF_DIE_KEY_INFO_BIT : 0) | parent);
  if (info) AppendKey(file, &info->members, key);
  ++file->dwarf.memberCount;
  return !definition || key == ELF_GetDieKey(die) ? kKeepLater : 0;
}

U8 OnInheritanceDie(ELF_FILE* file, Dwarf_Die die, U32 tag, bool isInfo, U64 parent, U64, U32) {
  if (!file || !die || parent == 0 || tag != 28) return 0;
  if (ELF_GetAttrInt(die, DW_AT_artificial, nullptr) != 0) return 0;
  ELF_DIE_INFO* info = ELF_GetDieInfo(file, (isInfo ? ELF_DIE_KEY_INFO_BIT : 0) | parent);
  if (info) AppendKey(file, &info->baseClasses, ELF_GetDieKey(die));
  return kKeepLater;
}

U8 OnGlobalVariableDie(ELF_FILE* file, Dwarf_Die die, U32 tag, bool, U64, U64 function, U32) {
  if (!file || !die || tag != 52 || ELF_IsDeclaration(die) || ELF_IsArtificial(die)) return 0;
  if (function != 0 && !ELF_HasStaticStorage(die)) return 0;
  AppendToList(file, ELF_DIE_LIST_GLOBALS, die);
  return 1;
}

bool IsStructureTag(U32 tag) { return tag == 2 || tag == 4 || tag == 19 || tag == 23; }

// Tags whose named DIEs the name index takes; a structure, class, union or enumeration only with a nonzero
// byte size (IsIndexedTag).
bool AlwaysIndexedTag(U32 tag) {
  switch (tag) {
    case 1:
    case 5:
    case 13:
    case 15:
    case 16:
    case 21:
    case 29:
    case 31:
    case 36:
    case 39:
    case 46:
    case 52:
    case 59:
      return true;
    default:
      return false;
  }
}

bool IsIndexedTag(Dwarf_Debug debug, Dwarf_Die die, U32 tag) {
  return AlwaysIndexedTag(tag) ||
         (IsStructureTag(tag) && ELF_GetOwnAttrIntIn(debug, die, DW_AT_byte_size, nullptr) != 0);
}

}  // namespace DwarfLoad

namespace {

void InitArray(CHUNK_ARRAY* a, U32 chunkBytes) {
  *a = {};
  a->ChunkBytes = chunkBytes;
  a->ItemSize = 8;
  a->pfCompare = ChunkArray_CmpI64;
  a->ppLastLess = ChunkArray_LastLess();
}

// Wall time: the process's processor time would count the loader threads' work as well.
I64 ClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// How much of .debug_info the load passes before it gives the pages back.
constexpr U64 kReleaseStepBytes = 4ull << 20;

const ELF_DIE_CALLBACK kTypeUnitCallbacks[] = {OnTypeDie, OnMemberDie, OnInheritanceDie};

I32 WalkUnitDies(ELF_FILE* file, Dwarf_Die unitDie, const ELF_DIE_CALLBACK* callbacks, U32 count) {
  if (!file || !unitDie || !callbacks || count == 0) return -1;
  Dwarf_Debug debug = file->dwarf.debug;
  bool isInfo = ELF_IsInfoDie(unitDie);
  struct Frame {
    Dwarf_Die die;
    U64 offset;
    U32 tag;
    bool registered;
  };
  std::vector<Frame> stack;
  Dwarf_Die x = unitDie;
  for (;;) {
    U64 offset = ELF_GetDieOffset(x);
    U32 tag = ELF_GetDieTag(x);
    U32 depth = static_cast<U32>(stack.size());
    ++file->dwarf.dieCount;
    U64 parent = stack.empty() ? 0 : stack.back().offset;
    U64 function = 0;
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
      if (it->tag == 21 || it->tag == 29 || it->tag == 46) {
        function = it->offset;
        break;
      }
    ELF_DIE_KEY key = (isInfo ? ELF_DIE_KEY_INFO_BIT : 0) | offset;
    bool keepNow = false, keepLater = false;
    ELF_DIE_SLOT* slot = DieSlotOfKey(file, key, true);
    if (slot && !slot->visited) {
      for (U32 i = 0; i < count; ++i) {
        U8 keep = callbacks[i](file, x, tag, isInfo, parent, function, depth);
        keepNow = keepNow || keep == kKeepNow;
        keepLater = keepLater || keep == kKeepLater;
      }
      // The callbacks may have grown the index.
      slot = DieSlotOfKey(file, key, false);
      if (slot) slot->visited = 1;
    }
    if (slot && parent != 0) SetSlotParent(&file->dwarf.dies, slot, static_cast<U32>(parent));
    // Registered before its children are walked, so that they find its tag.
    bool registered = false;
    if (x != unitDie && keepNow)
      registered = ELF_RegisterDie(file, x) == 1;
    else if (x != unitDie && keepLater)
      RegisterDie(file, x, false);
    if (IsIndexedTag(debug, x, tag)) {
      const char* name = nullptr;
      Dwarf_Error error = nullptr;
      int res = dwarf_diename(x, const_cast<char**>(&name), &error);
      if (res == DW_DLV_ERROR) DropError(debug, error);
      if (res == DW_DLV_OK && name) IndexName(file->dwarf, key, ELF_NameKey(name, tag, ELF_IsDeclaration(x)));
    }

    Dwarf_Die child = nullptr;
    bool skip = depth >= kMaxDepth || (depth > kSkipDepth && ELF_HasOwnAttr(x, DW_AT_sibling));
    if (!skip) {
      Dwarf_Error error = nullptr;
      int res = dwarf_child(x, &child, &error);
      if (res == DW_DLV_ERROR) ELF_ReportDwarfError(debug, error, "dwarf_child");
      if (res != DW_DLV_OK) child = nullptr;
    }
    bool damaged = false;
    if (child && ELF_GetDieOffset(child) <= offset) {
      WarnBackwardLink(offset, isInfo);
      dwarf_dealloc_die(child);
      child = nullptr;
      damaged = true;
    }
    if (child) {
      stack.push_back({x, offset, tag, registered});
      x = child;
      continue;
    }
    // No children: move on to the next sibling, climbing up as lists of children end.
    for (;;) {
      Dwarf_Die sibling = nullptr;
      if (x != unitDie && !damaged) {
        Dwarf_Error error = nullptr;
        int res = dwarf_siblingof_b(debug, x, isInfo, &sibling, &error);
        if (res == DW_DLV_ERROR) ELF_ReportDwarfError(debug, error, "dwarf_siblingof_b");
        if (res != DW_DLV_OK) sibling = nullptr;
        // A sibling link that does not lead forward (a damaged DW_AT_sibling) would walk the same
        // DIEs for ever.
        if (sibling && ELF_GetDieOffset(sibling) <= ELF_GetDieOffset(x)) {
          WarnBackwardLink(ELF_GetDieOffset(x), isInfo);
          dwarf_dealloc_die(sibling);
          sibling = nullptr;
          damaged = true;
        }
      }
      if (damaged) {
        // libdwarf finds an ancestor's sibling by scanning the ancestor's subtree, which follows the
        // damaged link again: the rest of the unit is dropped, and no later query asks those siblings.
        MarkSiblingUnsafe(file, (isInfo ? ELF_DIE_KEY_INFO_BIT : 0) | ELF_GetDieOffset(x));
        if (x != unitDie && !registered) dwarf_dealloc_die(x);
        for (const Frame& f : stack) {
          MarkSiblingUnsafe(file, (isInfo ? ELF_DIE_KEY_INFO_BIT : 0) | f.offset);
          if (f.die != unitDie && !f.registered) dwarf_dealloc_die(f.die);
        }
        return 0;
      }
      if (x != unitDie && !registered) dwarf_dealloc_die(x);
      if (sibling) {
        x = sibling;
        break;
      }
      if (stack.empty()) return 0;
      x = stack.back().die;
      registered = stack.back().registered;
      stack.pop_back();
    }
  }
}

// A type unit's tables; the compile units are read on the loader threads and replayed instead.
I32 BuildTypeUnitTables(ELF_FILE* file, Dwarf_Die unitDie) {
  if (!file || !unitDie) return -1;
  I32 res = WalkUnitDies(file, unitDie, kTypeUnitCallbacks, 3);
  bool found = false;
  U64 language = ELF_GetOwnAttrInt(unitDie, DW_AT_language, &found);
  if (found) {
    if (language == 4 || language == 25 || language == 26 || language == 33)
      file->dwarf.srcLanguage = ELF_LANG_CPP;
  } else {
    const char* name = nullptr;
    Dwarf_Error error = nullptr;
    int r = dwarf_diename(unitDie, const_cast<char**>(&name), &error);
    if (r == DW_DLV_ERROR) DropError(file->dwarf.debug, error);
    if (r == DW_DLV_OK && name && std::strstr(name, ".cpp")) file->dwarf.srcLanguage = ELF_LANG_CPP;
  }
  return res;
}

// Macro definitions of .debug_macro: every macro unit reached from a compile unit, each once.
void CollectMacroUnit(ELF_FILE* file, Dwarf_Macro_Context context, std::set<U64>* seen,
                      std::vector<U64>* imports) {
  ELF_DWARF_STATE& dw = file->dwarf;
  if (!GrowArray(&dw.macroContexts, &dw.macroContextCount, &dw.macroContextCapacity)) {
    dwarf_dealloc_macro_context(context);
    return;
  }
  U32 index = dw.macroContextCount;
  dw.macroContexts[dw.macroContextCount++] = context;
  for (Dwarf_Unsigned op = 0;; ++op) {
    Dwarf_Unsigned start = 0;
    Dwarf_Half code = 0, formsCount = 0;
    const Dwarf_Small* forms = nullptr;
    Dwarf_Error error = nullptr;
    int res = dwarf_get_macro_op(context, op, &start, &code, &formsCount, &forms, &error);
    if (res == DW_DLV_ERROR) DropError(dw.debug, error);
    if (res != DW_DLV_OK || code == 0) break;
    if (code == DW_MACRO_define || code == DW_MACRO_define_strp || code == DW_MACRO_define_sup ||
        code == DW_MACRO_define_strx) {
      ChunkArray_PushU64(&dw.macros, static_cast<U64>(index) << 32 | op);
    } else if (code == DW_MACRO_import) {
      Dwarf_Unsigned target = 0;
      error = nullptr;
      res = dwarf_get_macro_import(context, op, &target, &error);
      if (res == DW_DLV_ERROR) DropError(dw.debug, error);
      if (res == DW_DLV_OK && seen->insert(target).second) imports->push_back(target);
    }
  }
}

void LoadMacros(ELF_FILE* file) {
  ELF_DWARF_STATE& dw = file->dwarf;
  std::set<U64> seen;
  U64 units = ELF_GetDieListCount(file, ELF_DIE_LIST_UNITS);
  for (U64 u = 0; u < units; ++u) {
    Dwarf_Die unitDie = ELF_GetDieListEntry(file, ELF_DIE_LIST_UNITS, u);
    if (!unitDie || (!ELF_HasOwnAttr(unitDie, DW_AT_macros) && !ELF_HasOwnAttr(unitDie, DW_AT_GNU_macros)))
      continue;
    Dwarf_Unsigned version = 0, unitOffset = 0, opCount = 0, length = 0;
    Dwarf_Macro_Context context = nullptr;
    Dwarf_Error error = nullptr;
    int res = dwarf_get_macro_context(unitDie, &version, &context, &unitOffset, &opCount, &length, &error);
    if (res == DW_DLV_ERROR) DropError(dw.debug, error);
    if (res != DW_DLV_OK) continue;
    if (!seen.insert(unitOffset).second) {
      dwarf_dealloc_macro_context(context);
      continue;
    }
    std::vector<U64> imports;
    CollectMacroUnit(file, context, &seen, &imports);
    while (!imports.empty()) {
      U64 target = imports.back();
      imports.pop_back();
      Dwarf_Macro_Context imported = nullptr;
      error = nullptr;
      res =
          dwarf_get_macro_context_by_offset(unitDie, target, &version, &imported, &opCount, &length, &error);
      if (res == DW_DLV_ERROR) DropError(dw.debug, error);
      if (res == DW_DLV_OK) CollectMacroUnit(file, imported, &seen, &imports);
    }
  }
  if (dw.macroContextCount != 0 ||
      ELF_FindSectionByName(file, ELF_GetSectionIdName(ELF_SEC_DEBUG_MACINFO)) < 0)
    return;
  // Older units keep their macros in .debug_macinfo, read as a whole.
  Dwarf_Signed count = 0;
  Dwarf_Macro_Details* details = nullptr;
  Dwarf_Error error = nullptr;
  int res = dwarf_get_macro_details(dw.debug, 0, 0, &count, &details, &error);
  if (res == DW_DLV_ERROR) DropError(dw.debug, error);
  if (res != DW_DLV_OK) return;
  dw.macinfo = details;
  dw.macinfoCount = count;
  for (Dwarf_Signed i = 0; i < count; ++i)
    if (details[i].dmd_type == DW_MACINFO_define)
      ChunkArray_PushU64(&dw.macros, 1ull << 63 | static_cast<U64>(i));
}

// What dwarf_get_fde_list gives a session: the lists, their counts and the first CIE's return-address rule.
struct FRAME_LIST {
  int res = DW_DLV_NO_ENTRY;
  Dwarf_Cie* cies = nullptr;
  Dwarf_Fde* fdes = nullptr;
  Dwarf_Signed cieCount = 0;
  Dwarf_Signed fdeCount = 0;
  bool raFound = false;
  Dwarf_Half ra = 0;
};

FRAME_LIST ReadFrameList(Dwarf_Debug debug) {
  FRAME_LIST out;
  Dwarf_Error error = nullptr;
  // A CIE keeps the rule table of its first use: every query must use the same table size, the CFA query
  // of frame bases as well as the full rule query of unwinding.
  dwarf_set_frame_rule_table_size(debug, ELF_MAX_FRAME_REGISTERS);
  out.res = dwarf_get_fde_list(debug, &out.cies, &out.cieCount, &out.fdes, &out.fdeCount, &error);
  if (out.res == DW_DLV_ERROR) DropError(debug, error);
  if (out.res != DW_DLV_OK) {
    out.cies = nullptr;
    out.fdes = nullptr;
    out.cieCount = out.fdeCount = 0;
    return out;
  }
  if (out.cieCount > 0) {
    Dwarf_Unsigned bytes = 0, codeAlign = 0, initLength = 0;
    Dwarf_Small version = 0;
    char* augmenter = nullptr;
    Dwarf_Signed dataAlign = 0;
    Dwarf_Half raRule = 0, offsetSize = 0;
    Dwarf_Ptr init = nullptr;
    error = nullptr;
    int res = dwarf_get_cie_info_b(out.cies[0], &bytes, &version, &augmenter, &codeAlign, &dataAlign, &raRule,
                                   &init, &initLength, &offsetSize, &error);
    if (res == DW_DLV_ERROR) DropError(debug, error);
    out.raFound = res == DW_DLV_OK;
    out.ra = raRule;
  }
  return out;
}

// The file's record of a list read: its counts and return-address rule. False, with the open's warning
// unless quiet, when the list could not be read.
bool TakeFrameCounts(ELF_DWARF_STATE& dw, const FRAME_LIST& list, bool quiet) {
  if (list.res != DW_DLV_OK) {
    if (!quiet) ELF_ReportWarning(ELF_ERR_CALL_FRAMES);
    return false;
  }
  if (list.raFound) dw.returnAddressRegister = list.ra;
  dw.fdeCount = static_cast<U32>(list.fdeCount);
  dw.cieCount = static_cast<U32>(list.cieCount);
  return true;
}

// quiet: a second read of entries the open read already, whose warning the open gave.
I32 LoadFrames(ELF_FILE* file, bool quiet) {
  ELF_DWARF_STATE& dw = file->dwarf;
  FRAME_LIST list = ReadFrameList(dw.debug);
  dw.cies = list.cies;
  dw.fdes = list.fdes;
  dw.rawCieCount = list.cieCount;
  dw.rawFdeCount = list.fdeCount;
  return TakeFrameCounts(dw, list, quiet) ? 0 : -1;
}

// The open's reading of the call-frame entries, on a libdwarf session of its own beside the unit load: the
// open keeps only their counts and rule (the entries are read again on the first question that needs one),
// so the list is given back on that session and the session closed before the thread ends.
class FrameCounter {
 public:
  // False when no session could be made: the open reads the entries itself then.
  bool Start(ELF_FILE* file, Dwarf_Handler handler) {
    if (ELF_DwarfInitExtra(file, &access_, handler, nullptr, &debug_) != 0) return false;
    try {
      thread_ = std::thread([this] { Count(); });
    } catch (const std::system_error&) {
      Count();
    }
    return true;
  }
  const FRAME_LIST& Finish() {
    if (thread_.joinable()) thread_.join();
    return list_;
  }
  I64 Ms() const { return ms_; }
  ~FrameCounter() { Finish(); }

 private:
  void Count() {
    const I64 started = ClockMs();
    list_ = ReadFrameList(debug_);
    if (list_.res == DW_DLV_OK)
      dwarf_fde_cie_list_dealloc(debug_, list_.cies, list_.cieCount, list_.fdes, list_.fdeCount);
    list_.cies = nullptr;
    list_.fdes = nullptr;
    dwarf_object_finish(debug_, nullptr);
    debug_ = nullptr;
    ms_ = ClockMs() - started;
  }
  Dwarf_Obj_Access_Interface access_ = {};
  Dwarf_Debug debug_ = nullptr;
  FRAME_LIST list_;
  I64 ms_ = 0;
  std::thread thread_;
};

#define ELF_STAT(...)                                                         \
  do {                                                                        \
    Util_SNPrintf(ELF_MessageBuffer, sizeof(ELF_MessageBuffer), __VA_ARGS__); \
    ELF_ReportInfo();                                                         \
  } while (0)

void ReportStatistics(ELF_FILE* file) {
  ELF_DWARF_STATE& dw = file->dwarf;
  U8 order = ELF_GetByteOrder(file);
  ELF_STAT("parsed debug types section in ms: %ld", static_cast<long>(dw.typesTime));
  ELF_STAT("parsed debug info section in ms: %ld", static_cast<long>(dw.infoTime));
  ELF_STAT("parsed source line info in ms: %ld", static_cast<long>(dw.lineTime));
  ELF_STAT("parsed macro info in ms: %ld", static_cast<long>(dw.macroTime));
  ELF_STAT("parsed call frame info in ms: %ld", static_cast<long>(dw.frameTime));
  ELF_STAT("File Size: %llu", static_cast<unsigned long long>(file->fileSize));
  ELF_STAT("debug_info size: %llu", static_cast<unsigned long long>(dw.infoSize));
  ELF_STAT("debug_types size: %llu", static_cast<unsigned long long>(dw.typesSize));
  ELF_STAT("DWARF Version: %d", static_cast<int>(dw.version));
  ELF_STAT("Data Encoding: %s", order == 0   ? "Little Endian"
                                : order == 1 ? "Big Endian"
                                             : "Unknown data encoding");
  ELF_STAT("Source Language: %s", dw.srcLanguage == ELF_LANG_CPP ? "C++" : "C");
  ELF_STAT("%8u ELF symbols", file->symbolCount);
  ELF_STAT("%8u DWARF symbols", dw.symbolCount);
  ELF_STAT("%8lld Funcs", static_cast<long long>(ELF_GetDieListCount(file, 46)));
  ELF_STAT("%8lld InlineFuncs", static_cast<long long>(ELF_GetDieListCount(file, 29)));
  ELF_STAT("%8lld Global variables", static_cast<long long>(ELF_GetDieListCount(file, 52)));
  ELF_STAT("%8lld Types", static_cast<long long>(ELF_GetDieListCount(file, 16)));
  ELF_STAT("%8u Members", dw.memberCount);
  ELF_STAT("%8u Local variables", dw.localCount);
  ELF_STAT("%8lld Compilation units", static_cast<long long>(ELF_GetDieListCount(file, 17)));
  ELF_STAT("%8lld SrcLines", static_cast<long long>(dw.lineRowCount));
  ELF_STAT("%8lld Namespaces", static_cast<long long>(ELF_GetDieListCount(file, 57)));
  ELF_STAT("%8lld Namespace extensions", static_cast<long long>(ELF_GetDieListCount(file, 30)));
  ELF_STAT("%8lld Macros", static_cast<long long>(dw.macros.NumItems));
  ELF_STAT("%8u FDEs", dw.fdeCount);
  ELF_STAT("%8u CIEs", dw.cieCount);
  ELF_STAT("Total init time: %ld ms",
           static_cast<long>(dw.typesTime + dw.infoTime + dw.lineTime + dw.macroTime + dw.frameTime));
}

}  // namespace

namespace DwarfLoad {

// Moves a session past the next unit header of a section: false at its end or on a header it cannot read
// (handed to onError first). *next: the offset of the header after it; *version: the unit's.
template <typename E>
bool PassUnitHeader(Dwarf_Debug debug, bool isInfo, U64* next, U16* version, E onError) {
  Dwarf_Unsigned length = 0, typeOffset = 0, nextOffset = 0;
  Dwarf_Half unitVersion = 0, addressSize = 0, lengthSize = 0, extensionSize = 0, unitType = 0;
  Dwarf_Off abbrev = 0;
  Dwarf_Sig8 signature;
  Dwarf_Error error = nullptr;
  int res = dwarf_next_cu_header_d(debug, isInfo, &length, &unitVersion, &abbrev, &addressSize, &lengthSize,
                                   &extensionSize, &signature, &typeOffset, &nextOffset, &unitType, &error);
  if (res == DW_DLV_ERROR) {
    onError(error);
    dwarf_dealloc_error(debug, error);
  }
  *next = nextOffset;
  *version = unitVersion;
  return res == DW_DLV_OK;
}

bool PassUnitHeader(Dwarf_Debug debug, U64* next) {
  U16 version = 0;
  return PassUnitHeader(debug, true, next, &version, [](Dwarf_Error) {});
}

}  // namespace DwarfLoad

namespace {

// Walks the unit headers of one section; the callback receives each unit's first DIE.
template <typename F, typename E>
void ForEachUnit(ELF_FILE* file, bool isInfo, F onUnit, E onError) {
  U64 unitStart = 0, next = 0;
  for (U16 version = 0; PassUnitHeader(file->dwarf.debug, isInfo, &next, &version, onError); unitStart = next)
    onUnit(unitStart, version);
}

U32 g_loadThreads = 0;

// libdwarf records every object it hands out in a search tree so that its session end can free what the
// caller did not; the unit walk gives back every DIE, attribute and error it is handed, so the tree only
// costs there (a fifth of the walk's allocations and their tree updates). The flag is libdwarf's own and
// process-wide: it is off only while the load holds the store, and put back after.
class AllocTreeOff {
 public:
  AllocTreeOff() : was_(dwarf_set_de_alloc_flag(0)) {}
  ~AllocTreeOff() { dwarf_set_de_alloc_flag(was_); }
  AllocTreeOff(const AllocTreeOff&) = delete;
  AllocTreeOff& operator=(const AllocTreeOff&) = delete;

 private:
  int was_;
};

// Loads the compile units: on loader threads when the file has enough units for them to pay.
void LoadCompileUnits(ELF_FILE* file) {
  ELF_DWARF_STATE& dw = file->dwarf;
  ELF_DropDieCode(file);
  struct Header {
    U64 offset;
    U16 version;
  };
  std::vector<Header> headers;
  I32 headerErrno = -1;
  std::string headerText;
  ForEachUnit(
      file, true,
      [&](U64 unitOffset, U16 version) {
        headers.push_back({unitOffset, version});
      },
      [&](Dwarf_Error error) {
        const char* text = dwarf_errmsg(error);
        headerErrno = static_cast<I32>(dwarf_errno(error));
        headerText = text ? text : "";
      });
  U32 threads = g_loadThreads;
  if (threads == 0) {
    // Three loaders. With the DIEs read from the section bytes a loader's unit costs its line table about
    // as much as its DIEs; more measured no faster on a busy 8-core machine (the largest units and the
    // replay bound the open) and each adds a libdwarf session and record buffers (this program's own
    // binary: about 120 MB first-open peak with three, 124 with four; 160-unit C++ program: 71 MB with
    // four, 72 with six, 77 with eight).
    U32 cores = std::thread::hardware_concurrency();
    threads = headers.size() < 16 ? 1 : std::min<U32>(cores == 0 ? 1 : cores, 3);
  }
  threads = std::min<U32>(threads, static_cast<U32>(std::max<size_t>(headers.size(), 1)));

  struct Loader {
    Dwarf_Obj_Access_Interface access;
    Dwarf_Debug debug = nullptr;
    size_t cursor = 0;  // units whose headers the session has passed
    ELF_DieScanner scanner;
    std::vector<U64> asked;  // SortReplay's
    std::vector<U32> stack;
    std::vector<ELF_DIE_CODE> code;  // the unit's code lists while it is read
    std::vector<U64> pieces;
  };
  std::vector<std::unique_ptr<Loader>> loaders;
  for (U32 i = 0; i < threads; ++i) {
    auto loader = std::make_unique<Loader>();
    if (ELF_DwarfInitExtra(file, &loader->access, RecordWorkerError, nullptr, &loader->debug) != 0) break;
    loaders.push_back(std::move(loader));
  }
  std::vector<UnitRecord> records(headers.size());
  // After the sessions are made: each has had every section's usable size checked.
  const ELF_SCAN_SECTIONS sections = ScanSections(file);
  const ELF_LINE_SECTIONS lineSections = LineSections(file);
  for (size_t i = 0; i < records.size(); ++i) {
    PrepareRecord(file, headers[i].offset, &sections, &records[i]);
    records[i].lineSections = &lineSections;
  }
  // The load reads .debug_info once, front to back: the pages behind the units in flight are given back as
  // the replay passes them (a large program's section was the largest part of its open's peak); a later
  // question faults its unit in again from the file.
  const ELF_SECTION_HEADER* info =
      dw.infoSection >= 0 ? ELF_GetSectionHeader(file, static_cast<U32>(dw.infoSection)) : nullptr;
  U64 released = info ? info->sh_offset : 0;
  auto releasePassed = [&](size_t unit) {
    if (!info) return;
    const bool last = unit + 1 >= headers.size();
    const U64 passed = info->sh_offset + (last ? info->sh_size : headers[unit + 1].offset);
    if (passed < released || (!last && passed - released < kReleaseStepBytes)) return;
    ELF_ReleaseMappedBytes(file, released, passed - released);
    released = passed & ~static_cast<U64>(4095);
  };
  auto readUnit = [&](Loader* loader, size_t unit) {
    // The session walks the headers forward to the unit's.
    for (; loader->cursor <= unit; ++loader->cursor)
      if (U64 next = 0; !PassUnitHeader(loader->debug, &next)) return;
    // The code lists grow in the loader's own buffers, which keep their room from unit to unit, and are
    // kept in copies of their exact size (made here, on the loader, and not by the replay): growing each
    // unit's lists afresh copied them at every doubling and once more to trim them.
    UnitRecord& r = records[unit];
    loader->code.clear();
    loader->pieces.clear();
    r.code.code.swap(loader->code);
    r.code.pieces.swap(loader->pieces);
    RecordUnit(loader->debug, &r, &loader->scanner);
    SortReplay(&r, &loader->asked, &loader->stack);
    r.code.code.swap(loader->code);
    r.code.pieces.swap(loader->pieces);
    r.code.code.assign(loader->code.begin(), loader->code.end());
    r.code.pieces.assign(loader->pieces.begin(), loader->pieces.end());
  };

  if (loaders.size() < 2) {
    // One session of its own as well, so that one thread reads the units exactly as several do.
    for (size_t i = 1; i < loaders.size(); ++i) dwarf_object_finish(loaders[i]->debug, nullptr);
    loaders.resize(std::min<size_t>(loaders.size(), 1));
    if (loaders.empty()) {
      auto loader = std::make_unique<Loader>();
      if (ELF_DwarfInitExtra(file, &loader->access, RecordWorkerError, nullptr, &loader->debug) == 0)
        loaders.push_back(std::move(loader));
    }
    RecordVector<WalkDie> spare;
    for (size_t unit = 0; unit < headers.size(); ++unit) {
      I64 started = ClockMs();
      records[unit].dies = std::move(spare);
      if (!loaders.empty()) readUnit(loaders[0].get(), unit);
      if (headers[unit].version > dw.version) dw.version = headers[unit].version;
      ReplayUnit(file, headers[unit].offset, &records[unit]);
      releasePassed(unit);
      spare = std::move(records[unit].dies);
      spare.clear();
      records[unit] = {};
      dw.infoTime += ClockMs() - started;
    }
    for (auto& loader : loaders) dwarf_object_finish(loader->debug, nullptr);
  } else {
    std::mutex mutex;
    // Each side wakes the other only when it waits: a wake-up per unit cost the replay a tenth of its time.
    std::condition_variable roomFreed, unitRead;
    std::vector<U8> ready(headers.size(), 0);
    size_t merged = 0, next = 0, idleLoaders = 0;
    size_t awaited = ~static_cast<size_t>(0);  // the unit the replay waits for
    // Units read ahead of the replay, bounding memory: each unit in flight holds its records, and each
    // record buffer, reused from unit to unit, keeps the size of the largest unit it held (this program's own
    // binary: two per loader made the open's peak 8 MB larger than one more than the loaders). A loader
    // that waits for room costs no processor time.
    const size_t window = loaders.size() + 1;
    // Record buffers the replay is done with, for the loaders' next units: their pages stay mapped, where
    // a fresh buffer per unit faulted in every page of its records again (hundreds of megabytes over a large
    // C++ program, a fault per 4 KB).
    std::vector<RecordVector<WalkDie>> spare;
    auto work = [&](Loader* loader) {
      for (;;) {
        size_t unit;
        {
          std::unique_lock<std::mutex> lock(mutex);
          while (next < headers.size() && next >= merged + window) {
            ++idleLoaders;
            roomFreed.wait(lock);
            --idleLoaders;
          }
          if (next >= headers.size()) return;
          unit = next++;
          if (!spare.empty()) {
            records[unit].dies = std::move(spare.back());
            spare.pop_back();
          }
        }
        readUnit(loader, unit);
        std::lock_guard<std::mutex> lock(mutex);
        ready[unit] = 1;
        if (awaited == unit) unitRead.notify_one();
      }
    };
    std::vector<std::thread> pool;
    for (auto& loader : loaders) pool.emplace_back(work, loader.get());
    for (size_t unit = 0; unit < headers.size(); ++unit) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        awaited = unit;
        unitRead.wait(lock, [&] { return ready[unit] != 0; });
        awaited = ~static_cast<size_t>(0);
      }
      I64 started = ClockMs();
      if (headers[unit].version > dw.version) dw.version = headers[unit].version;
      ReplayUnit(file, headers[unit].offset, &records[unit]);
      releasePassed(unit);
      RecordVector<WalkDie> done = std::move(records[unit].dies);
      done.clear();
      records[unit] = {};
      dw.infoTime += ClockMs() - started;
      std::lock_guard<std::mutex> lock(mutex);
      spare.push_back(std::move(done));
      merged = unit + 1;
      // One unit's room frees one loader; after the last, every idle one returns.
      if (idleLoaders != 0 && merged == headers.size())
        roomFreed.notify_all();
      else if (idleLoaders != 0)
        roomFreed.notify_one();
    }
    for (std::thread& t : pool) t.join();
    for (auto& loader : loaders) dwarf_object_finish(loader->debug, nullptr);
  }
  if (headerErrno >= 0) ELF_DeliverDwarfError(headerErrno, headerText.c_str(), "dwarf_next_cu_header_d");
}

}  // namespace

void ELF_ReportWithArgs(I32 code, MSG_FLAGS flags, const char* arg0, const char* arg1) {
  if (!ELF_ErrorCallback) return;
  ELF_ERROR_INFO info = {};
  info.code = code;
  info.flags = flags;
  info.args[0] = arg0;
  info.args[1] = arg0 ? arg1 : nullptr;
  while (info.argCount < 4 && info.args[info.argCount]) ++info.argCount;
  info.text = ELF_GetErrorText(code);
  ELF_ErrorCallback(&info, nullptr);
}

void ELF_SetLoadThreads(U32 threads) { g_loadThreads = threads; }

I32 ELF_LoadDebugInfo(ELF_FILE* file) {
  if (!ELF_IsFileInSlot(file)) return -1;
  ELF_ERROR_CONTEXT = {};
  if (ELF_DwarfInit(file) < 0) return -1;
  ELF_DWARF_STATE& dw = file->dwarf;
  dw.srcLanguage = ELF_LANG_C;
  dw.symbolCount = dw.memberCount = dw.localCount = 0;
  dw.cfaOffsetScale = 1;
  dw.frameBasePc = ~0ull;
  dw.entryFunction = nullptr;

  dw.infoSection = ELF_FindSectionByName(file, ELF_GetSectionIdName(ELF_SEC_DEBUG_INFO));
  dw.typesSection = ELF_FindSectionByName(file, ELF_GetSectionIdName(ELF_SEC_DEBUG_TYPES));
  dw.infoSize = dw.infoSection >= 0 ? ELF_GetSectionSize(file, static_cast<U32>(dw.infoSection)) : 0;
  dw.typesSize = dw.typesSection >= 0 ? ELF_GetSectionSize(file, static_cast<U32>(dw.typesSection)) : 0;
  dw.totalSize = dw.infoSize + dw.typesSize;

  // About one DIE per twelve bytes of a unit, yet most units' locals wait (and are not entered) and many
  // DIEs are never entered (the 300-unit C firmware entered 40,000 of an expected 240,000; this program's own
  // binary 700,000 of 1.2 million, which a table for all of them held in 34 MB instead of 17). A sixteenth of
  // that room at three quarters full to start with: enough for the eighth of the load after which the replay
  // sizes the index from what it entered (ReserveProjectedRoom). Every page of a table is written (the runs
  // are spread over all of it), and a first table sized for a quarter was thrown away at that point all the
  // same, after its pages had cost a fault and a clearing each (8 MB of 24 on this tree's own sources).
  U64 expected = dw.totalSize / 12 * 4 / 3 / 16 + 1;
  U64 capacity = 64;
  while (capacity < expected && capacity < (1ull << 40)) capacity *= 2;
  dw.dies.span = dw.totalSize;
  if (!GrowDieIndex(&dw.dies, capacity)) {
    ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
    return -1;
  }
  dw.nameIndex = U64MAP_New(NextPrime(std::max<U64>(dw.totalSize / 256, 1021)), 1, false);
  // Chunks of a power of two keys: an element is found by shifts (the lists take a push per listed DIE).
  InitArray(&dw.unitStarts, 8 << 10);
  InitArray(&dw.typeUnitStarts, 8 << 10);
  InitArray(&dw.macros, 1 << 20);
  for (U32 i = 0; i < ELF_DIE_LIST_COUNT; ++i)
    InitArray(&dw.lists[i], kListKeys[i] == 57 ? 128 << 10 : kListKeys[i] == 30 ? 8 << 10 : 1 << 20);
  dw.tablesReady = true;

  char offsetText[32];
  // Type units first: compile units refer to them by signature. libdwarf answers a unit walk of a
  // missing section with an error, so absent sections are not walked.
  I64 started = ClockMs();
  if (dw.typesSize != 0)
    ForEachUnit(
        file, false,
        [&](U64 unitOffset, U16) {
          Dwarf_Die unitDie = ELF_ReadDieAt(dw.debug, 0, false, nullptr);
          if (!unitDie) {
            ELF_ReportWithArgs(ELF_ERR_TYPE_UNIT, MSG_FLAG_ALL_OUTPUTS | MSG_FLAG_WARNING,
                               OffsetText(unitOffset, offsetText, sizeof(offsetText)), nullptr);
            return;
          }
          if (ELF_RegisterDie(file, unitDie) != 1) {
            dwarf_dealloc_die(unitDie);
            return;
          }
          ChunkArray_PushU64(&dw.typeUnitStarts, ELF_GetDieOffset(unitDie));
          if (BuildTypeUnitTables(file, unitDie) < 0)
            ELF_ReportWithArgs(ELF_ERR_TYPE_UNIT, MSG_FLAG_ALL_OUTPUTS | MSG_FLAG_WARNING,
                               OffsetText(ELF_GetDieOffset(unitDie), offsetText, sizeof(offsetText)),
                               nullptr);
        },
        [&](Dwarf_Error error) {
          const char* text = dwarf_errmsg(error);
          ELF_DeliverDwarfError(static_cast<I32>(dwarf_errno(error)), text, "dwarf_next_cu_header_d");
        });
  dw.typesTime += ClockMs() - started;

  FrameCounter frameCounter;
  bool framesCounted = false;
  if (dw.infoSize != 0) {
    AllocTreeOff untracked;
    framesCounted = frameCounter.Start(file, RecordWorkerError);
    LoadCompileUnits(file);
    // Finished under the same allocation flag it started with.
    frameCounter.Finish();
  }
  // From now on the index never moves under a reader that holds a slot: the locals that wait, registered
  // by their units' expansion under the store's lock, go to spill tables when it is full. Most units are
  // never expanded, and room for all their locals doubled the table (twice the memory, and the old and
  // the new table at once while it grew).
  if (DEFERRED_LOCALS* deferred = DeferredOf(file)) deferred->sealed = true;

  TrimLineRows(dw);
  dw.lineRowsReleased = true;

  // The entry function: DW_AT_main_subprogram wins over the name "main". The replay noted the first
  // function of each kind; the lists are searched only when it could not tell (a function it did not
  // append, or a candidate whose handle cannot be made), which finds what it would have found.
  U64 functions = ELF_GetDieListCount(file, ELF_DIE_LIST_FUNCTIONS);
  bool noted = functions == dw.replayedFunctions;
  if (noted && dw.mainSubprogramEntry != 0) {
    dw.entryFunction = ELF_GetDieListEntry(file, ELF_DIE_LIST_FUNCTIONS, dw.mainSubprogramEntry - 1);
    noted = dw.entryFunction != nullptr;
  }
  if (noted && !dw.entryFunction && dw.namedMainEntry != 0) {
    dw.entryFunction = ELF_GetDieListEntry(file, ELF_DIE_LIST_FUNCTIONS, dw.namedMainEntry - 1);
    noted = dw.entryFunction != nullptr;
  }
  if (noted) functions = 0;
  for (U64 i = 0; i < functions && !dw.entryFunction; ++i) {
    Dwarf_Die die = ELF_GetDieListEntry(file, ELF_DIE_LIST_FUNCTIONS, i);
    if (die && ELF_HasOwnAttr(die, DW_AT_main_subprogram)) dw.entryFunction = die;
  }
  for (U64 i = 0; i < functions && !dw.entryFunction; ++i) {
    Dwarf_Die die = ELF_GetDieListEntry(file, ELF_DIE_LIST_FUNCTIONS, i);
    const char* name = nullptr;
    Dwarf_Error error = nullptr;
    int res = die ? dwarf_diename(die, const_cast<char**>(&name), &error) : DW_DLV_NO_ENTRY;
    if (res == DW_DLV_ERROR) DropError(dw.debug, error);
    if (res == DW_DLV_OK && name && std::strcmp(name, "main") == 0) dw.entryFunction = die;
  }

  started = ClockMs();
  LoadMacros(file);
  dw.macroTime = ClockMs() - started;

  if (ELF_FindSectionByName(file, ELF_GetSectionIdName(ELF_SEC_NOTE_IAR)) >= 0) dw.cfaOffsetScale = 4;

  started = ClockMs();
  I32 frames = 0;
  if (framesCounted) {
    // Read beside the unit load; the warning, when there is one, comes here as before.
    frames = TakeFrameCounts(dw, frameCounter.Finish(), false) ? 0 : -1;
    dw.framesReleased = frames == 0;
    dw.frameTime = frameCounter.Ms();
  } else {
    frames = LoadFrames(file, false);
    dw.frameTime = ClockMs() - started;
  }

  ReportStatistics(file);
  // libdwarf's entry records are about 280 bytes each, and only unwinding and frame bases read them: given
  // back here, before the store builds its tables (10 MB of the open's peak on a 36,000-function firmware).
  if (dw.cies || dw.fdes) {
    dwarf_fde_cie_list_dealloc(dw.debug, dw.cies, dw.rawCieCount, dw.fdes, dw.rawFdeCount);
    dw.cies = nullptr;
    dw.fdes = nullptr;
    dw.rawCieCount = dw.rawFdeCount = 0;
    dw.framesReleased = true;
  }
  return frames < 0 ? -1 : 0;
}

void ELF_ReleaseDebugInfo(ELF_FILE* file) {
  if (!file) return;
  delete DeferredOf(file);
  file->dwarf.deferredLocals = nullptr;
  delete static_cast<std::unordered_map<U64, std::string>*>(file->dwarf.unitLineDirs);
  file->dwarf.unitLineDirs = nullptr;
  FreeUnitSrcFiles(file->dwarf);
  ForgetUnsafeSiblings(file);
  ELF_DropDieCode(file);
  ELF_DWARF_STATE& dw = file->dwarf;
  FreeDieIndex(dw);
  FreeLineUnits(dw);
  for (U32 i = 0; i < dw.macroContextCount; ++i) dwarf_dealloc_macro_context(dw.macroContexts[i]);
  std::free(dw.macroContexts);
  if (dw.macinfo) dwarf_dealloc(dw.debug, dw.macinfo, DW_DLA_STRING);
  if (dw.cies || dw.fdes)
    dwarf_fde_cie_list_dealloc(dw.debug, dw.cies, dw.rawCieCount, dw.fdes, dw.rawFdeCount);
  U64MAP_Free(dw.nameIndex);
  for (CHUNK_ARRAY* a : {&dw.unitStarts, &dw.typeUnitStarts, &dw.macros}) ChunkArray_Free(a);
  for (CHUNK_ARRAY& a : dw.lists) ChunkArray_Free(&a);
  while (dw.pool) {
    ELF_POOL_BLOCK* next = dw.pool->next;
    std::free(dw.pool);
    dw.pool = next;
  }
  ELF_DwarfFinish(file);
  file->dwarf = {};
}

U64 ELF_GetMacroCount(const ELF_FILE* file) {
  return ELF_IsFileInSlot(file) && file->dwarf.tablesReady ? static_cast<U64>(file->dwarf.macros.NumItems)
                                                           : 0;
}

const char* ELF_GetMacroText(const ELF_FILE* file, U64 i) {
  if (i >= ELF_GetMacroCount(file)) return nullptr;
  const ELF_DWARF_STATE& dw = file->dwarf;
  U64 ref = ChunkArray_GetU64(&dw.macros, static_cast<I64>(i));
  if (ref >> 63) {
    U64 index = ref & ~(1ull << 63);
    return index < static_cast<U64>(dw.macinfoCount) ? dw.macinfo[index].dmd_macro : nullptr;
  }
  U32 context = static_cast<U32>(ref >> 32);
  if (context >= dw.macroContextCount) return nullptr;
  Dwarf_Unsigned lineNo = 0, index = 0, offset = 0;
  Dwarf_Half forms = 0;
  const char* text = nullptr;
  Dwarf_Error error = nullptr;
  int res = dwarf_get_macro_defundef(dw.macroContexts[context], ref & 0xFFFFFFFFu, &lineNo, &index, &offset,
                                     &forms, &text, &error);
  if (res == DW_DLV_ERROR) DropError(dw.debug, error);
  return res == DW_DLV_OK ? text : nullptr;
}

ELF_SYM_HANDLE ELF_GetEntryFunction() {
  ELF_FILE* file = ELF_GetProgramFile();
  return file ? ELF_MakeDieHandle(file, file->dwarf.entryFunction) : 0;
}

Dwarf_Fde* ELF_GetFrameEntries(const ELF_FILE* constFile) {
  if (!ELF_IsFileInSlot(constFile) || !constFile->dwarf.debug) return nullptr;
  QMutexLocker lock(&ELFW_Lock);
  auto* file = const_cast<ELF_FILE*>(constFile);
  ELF_DWARF_STATE& dw = file->dwarf;
  if (!dw.fdes && dw.framesReleased) {
    dw.framesReleased = false;
    // The same reader as the open's: the same counts and return-address rule come back.
    LoadFrames(file, true);
  }
  return dw.fdes;
}

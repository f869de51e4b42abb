// Symbol attributes: tags, sizes, predicates, accessibility, address ranges, source locations,
// register texts and the absolute source paths of compile units.

#include <QMutexLocker>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "debuginfo/die_code.h"
#include "debuginfo/dwarf_die.h"
#include "debuginfo/elfw.h"
#include "debuginfo/functions.h"
#include "debuginfo/symbol_store.h"
#include "foundation/address_range.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/path.h"

namespace {

constexpr U64 kAllOnes = ~0ull;
constexpr U32 kMaxScopeDepth = 1000;

bool IsFunctionTag(U16 tag) { return tag == 46 || tag == 29; }

// Parent walk used while no scope module is registered.
ELF_SYM_HANDLE ParentFunction(ELF_SYM_HANDLE h) {
  ELF_SYM_HANDLE p = ELF_GetParent(h);
  for (U32 depth = 0; p != 0 && depth < kMaxScopeDepth; ++depth) {
    if (IsFunctionTag(ELFW_GetSymbolTag(p))) return p;
    p = ELF_GetParent(p);
  }
  return 0;
}

ELF_SYM_HANDLE EnclosingFunction(ELF_SYM_HANDLE h) {
  if (ELFW_Parts().GetEnclosingFunction) return ELFW_Parts().GetEnclosingFunction(h);
  return ParentFunction(h);
}

ELF_SYM_HANDLE FindEnclosingFunction(ELF_SYM_HANDLE h) {
  if (ELFW_Parts().FindEnclosingFunction) return ELFW_Parts().FindEnclosingFunction(h);
  return ParentFunction(h);
}

QList<ELF_SYM_HANDLE> ScopeAncestors(ELF_SYM_HANDLE h) {
  if (ELFW_Parts().GetScopeAncestors) return ELFW_Parts().GetScopeAncestors(h);
  QList<ELF_SYM_HANDLE> out;
  ELF_SYM_HANDLE p = ELF_GetParent(h);
  for (U32 depth = 0; p != 0 && depth < kMaxScopeDepth; ++depth) {
    out.append(p);
    p = ELF_GetParent(p);
  }
  return out;
}

CSrcLoc SrcLocAt(U64 a) { return ELFW_Parts().GetSrcLocAt ? ELFW_Parts().GetSrcLocAt(a) : CSrcLoc(); }
QList<CSrcLoc> SrcLocsAt(U64 a) {
  return ELFW_Parts().GetSrcLocsAt ? ELFW_Parts().GetSrcLocsAt(a) : QList<CSrcLoc>();
}
bool HasSrcLocAt(U64 a) { return ELFW_Parts().HasSrcLocAt && ELFW_Parts().HasSrcLocAt(a); }
U64 PrevLineAddr(U64 a) { return ELFW_Parts().GetPrevLineAddr ? ELFW_Parts().GetPrevLineAddr(a) : kAllOnes; }

bool IsValidLoc(const CSrcLoc& l) { return l.IsValid(); }

// Whether ELF_FindAttr(die, DW_AT_low_pc) of an entry whose low pc could come only through its abstract
// origin or its specification finds none, so that its pieces are those of its own range list. Kept with
// the origin: the instances of one inline function share it.
bool NoInheritedLowPc(ELF_FILE* file, const ELF_DIE_CODE& c) {
  if (c.specOnly) {
    // ELF_GetDeclarationDie is the specification when the replay linked it, and nothing names the entry as
    // its own specification (ELF_GetDefinitionDie).
    const ELF_DIE_INFO* info = ELF_GetDieInfo(file, ELF_DIE_KEY_INFO_BIT | c.offset);
    return info && info->declaration != 0 && info->definition == 0;
  }
  if (!c.originOnly || c.originKind == ELF_ORIGIN_UNKNOWN) return false;
  // ELF_GetDeclarationDie and ELF_GetDefinitionDie of the entry: links other entries made.
  ELF_DIE_INFO* info = ELF_GetDieInfo(file, ELF_DIE_KEY_INFO_BIT | c.offset);
  if (!info || info->declaration != 0 || info->definition != 0) return false;
  ELF_DIE_ORIGIN* memo = nullptr;
  ELF_SYM_HANDLE origin = ELF_GetDieCodeOrigin(file, c, &memo);
  if (origin == 0) return true;
  if (memo && memo->inheritedLowPc != 0) return memo->inheritedLowPc == 1;
  // The origin's own entry, where it has one that tells: a low pc of its own, or none to inherit through
  // its specification.
  if (const ELF_DIE_CODE* o = ELF_FindDieCode(origin, nullptr); o && o->kind != ELF_CODE_UNKNOWN) {
    const bool known = o->kind == ELF_CODE_PC || (o->specOnly && NoInheritedLowPc(file, *o));
    if (known) {
      const bool none = o->kind != ELF_CODE_PC;
      if (memo) memo->inheritedLowPc = none ? 1 : 2;
      return none;
    }
  }
  Dwarf_Die die = nullptr;
  if (!ELF_GetHandleDie(origin, nullptr, &die)) return false;
  Dwarf_Attribute low = ELF_FindAttr(die, DW_AT_low_pc, nullptr, 1);
  ELF_ReleaseAttr(low);
  if (memo) memo->inheritedLowPc = low ? 2 : 1;
  return !low;
}

// ELF_GetSymbolAddrRanges of a function or inlined instance from what the loader read, without the
// file's session; false when it has no such answer.
bool LoadedAddrRanges(ELF_SYM_HANDLE h, U32 capacity, U64* out, U32* count) {
  ELF_FILE* file = nullptr;
  const U64* pieces = nullptr;
  ELF_DIE_CODE* c = ELF_FindDieCode(h, &file, &pieces);
  if (!c) return false;
  if (c->kind == ELF_CODE_UNKNOWN) return false;
  if (c->kind == ELF_CODE_RANGES && !NoInheritedLowPc(file, *c)) return false;
  for (U32 i = 0; i < c->pieceCount && i < capacity && out; ++i) {
    out[2 * i] = pieces[2 * i];
    out[2 * i + 1] = pieces[2 * i + 1];
  }
  *count = c->pieceCount;
  return true;
}

// The address a function or instance of several pieces is entered at: its DW_AT_entry_pc (an address,
// or an offset from its own low pc), else its own low pc; all ones without either.
U64 EntryAddress(ELF_SYM_HANDLE h) {
  Dwarf_Die die = nullptr;
  if (ELF_IsElfSymbolHandle(h) || !ELF_GetHandleDie(h, nullptr, &die) || !die) return kAllOnes;
  bool haveLow = false, haveEntry = false;
  const U64 low = ELF_GetOwnAttrInt(die, DW_AT_low_pc, &haveLow);
  U64 entry = ELF_GetOwnAttrInt(die, DW_AT_entry_pc, &haveEntry);
  if (haveEntry) {
    Dwarf_Attribute attr = ELF_FindOwnAttr(die, DW_AT_entry_pc, nullptr);
    Dwarf_Half form = 0;
    Dwarf_Error error = nullptr;
    const int res = attr ? dwarf_whatform(attr, &form, &error) : DW_DLV_NO_ENTRY;
    if (res == DW_DLV_ERROR) dwarf_dealloc_error(nullptr, error);
    ELF_ReleaseAttr(attr);
    const bool address =
        form == DW_FORM_addr || form == DW_FORM_addrx || (form >= DW_FORM_addrx1 && form <= DW_FORM_addrx4);
    if (!address) {
      if (!haveLow) return kAllOnes;
      entry += low;
    }
  } else if (haveLow) {
    entry = low;
  } else {
    return kAllOnes;
  }
  return ELF_GetRelocRangeCount() != 0 ? ELF_RelocateAddr(entry, 1, 0) : entry;
}

}  // namespace

U32 ELFW_ReadSymbolAddrRanges(ELF_SYM_HANDLE Handle, U32 Capacity, U64* Out) {
  QMutexLocker lock(&ELFW_Lock);
  if (ELF_GetRelocRangeCount() != 0) return ELF_GetRelocatedAddrRanges(Handle, Capacity, Out);
  U32 count = 0;
  if (LoadedAddrRanges(Handle, Capacity, Out, &count)) return count;
  return ELF_GetSymbolAddrRanges(Handle, Capacity, Out);
}

U32 ELFW_ReadAllSymbolAddrRanges(ELF_SYM_HANDLE Handle, ELFW_ADDR_PIECES* Out) {
  std::fill(std::begin(Out->Fixed), std::end(Out->Fixed), 0);
  Out->Large.clear();
  U32 count = ELFW_ReadSymbolAddrRanges(Handle, ELFW_ADDR_PIECES::kFixed, Out->Fixed);
  if (count > ELFW_ADDR_PIECES::kFixed) {
    Out->Large.assign(2 * static_cast<size_t>(count), 0);
    if (ELFW_ReadSymbolAddrRanges(Handle, count, Out->Large.data()) != count) count = 0;
  }
  Out->Count = count;
  return count;
}

U16 ELFW_GetSymbolTag(ELF_SYM_HANDLE Handle) {
  if (Handle == 0) return 0xFFFF;
  QMutexLocker lock(&ELFW_Lock);
  ELFW_STATE& s = ELFW_State();
  auto it = s.TagCache.constFind(Handle);
  if (it != s.TagCache.constEnd()) return it.value();
  U16 tag = ELF_GetSymbolTag(Handle);
  s.TagCache.insert(Handle, tag);
  return tag;
}

U64 ELFW_GetSymbolSize(ELF_SYM_HANDLE Handle) {
  if (Handle == 0) return 0;
  QMutexLocker lock(&ELFW_Lock);
  ELFW_STATE& s = ELFW_State();
  auto it = s.SizeCache.constFind(Handle);
  if (it != s.SizeCache.constEnd()) return it.value();
  U64 size = ELF_GetSymbolSize(Handle);
  s.SizeCache.insert(Handle, size);
  return size;
}

int ELFW_GetMemberCount(ELF_SYM_HANDLE Handle) {
  QMutexLocker lock(&ELFW_Lock);
  if (!ELF_GetHandleDie(Handle, nullptr, nullptr)) return 0;
  U64 n = ELF_GetTypeMemberCount(Handle);
  return n > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<int>(n);
}

bool ELFW_IsFunction(ELF_SYM_HANDLE Handle) {
  if (Handle == 0) return false;
  U16 tag = ELFW_GetSymbolTag(Handle);
  if (ELF_IsElfSymbolHandle(Handle)) return tag == 2 || tag == 13;
  return IsFunctionTag(tag);
}

bool ELFW_IsDataSymbol(ELF_SYM_HANDLE Handle) {
  if (Handle == 0) return false;
  switch (ELFW_GetSymbolTag(Handle)) {
    case 5:
    case 13:
    case 26:
    case 31:
    case 34:
    case 52:
      return true;
    default:
      return false;
  }
}

bool ELFW_IsInFunctionScope(ELF_SYM_HANDLE Handle) {
  if (Handle == 0) return false;
  QMutexLocker lock(&ELFW_Lock);
  return EnclosingFunction(Handle) != 0;
}

int ELFW_GetAccessibility(ELF_SYM_HANDLE Handle) {
  if (Handle == 0) return 0;
  QMutexLocker lock(&ELFW_Lock);
  ELFW_STATE& s = ELFW_State();
  auto it = s.AccessCache.constFind(Handle);
  if (it != s.AccessCache.constEnd()) return it.value();
  int access = 0;
  Dwarf_Die die = nullptr;
  if (ELF_GetHandleDie(Handle, nullptr, &die)) {
    bool found = false;
    U64 value = ELF_GetOwnAttrInt(die, DW_AT_accessibility, &found);
    if (found)
      access = static_cast<int>(value);
    else if (ELF_FindEnclosingWithTag(die, DW_TAG_structure_type) ||
             ELF_FindEnclosingWithTag(die, DW_TAG_union_type))
      access = 1;
    else if (ELF_FindEnclosingWithTag(die, DW_TAG_class_type))
      access = 3;
  }
  s.AccessCache.insert(Handle, access);
  return access;
}

ELFW_ADDR_RANGE ELFW_GetSymbolAddrRange(ELF_SYM_HANDLE Handle) {
  if (Handle == 0) return ELFW_ADDR_RANGE(0, 0);
  QMutexLocker lock(&ELFW_Lock);
  ELFW_STATE& s = ELFW_State();
  auto it = s.RangeCache.constFind(Handle);
  if (it != s.RangeCache.constEnd()) return it.value();
  ELFW_ADDR_RANGE r = ELFW_ComputeSymbolAddrRange(Handle);
  s.RangeCache.insert(Handle, r);
  return r;
}

ELFW_ADDR_RANGE ELFW_ComputeSymbolAddrRange(ELF_SYM_HANDLE Handle) {
  QMutexLocker lock(&ELFW_Lock);
  ELFW_STATE& s = ELFW_State();
  auto ask = [&](U32 capacity, U64* out) { return ELFW_ReadSymbolAddrRanges(Handle, capacity, out); };
  // The loaded entries write every piece they count (more than fit are asked again below), and a symbol of
  // the symbol table its one piece: only the other answers get a cleared list, which costs more than the
  // answer for a function of one piece.
  U64 fixed[200];
  U32 count = 0;
  if (ELF_GetRelocRangeCount() != 0) {
    std::fill(std::begin(fixed), std::end(fixed), 0);
    count = ask(100, fixed);
  } else if (ELF_IsElfSymbolHandle(Handle)) {
    count = ELF_GetSymbolAddrRanges(Handle, 100, fixed);
  } else if (!LoadedAddrRanges(Handle, 100, fixed, &count)) {
    std::fill(std::begin(fixed), std::end(fixed), 0);
    count = ask(100, fixed);
  }
  if (count <= 1 && s.CollectOnePieces)
    s.OnePieceCache.insert(Handle, count == 1 && fixed[0] < fixed[1]
                                       ? ELFW_ADDR_RANGE(fixed[0], fixed[1] - fixed[0])
                                       : ELFW_ADDR_RANGE(0, 0));
  if (count == 0) return ELFW_ADDR_RANGE(0, 0);
  const U64* pairs = fixed;
  std::vector<U64> large;
  if (count > 100) {
    try {
      large.assign(static_cast<size_t>(count) * 2, 0);
    } catch (const std::bad_alloc&) {
      return ELFW_ADDR_RANGE(0, 0);
    }
    count = std::min(count, ask(count, large.data()));
    pairs = large.data();
  }
  // The first piece Util_MergeAddrRanges leaves (by start, pieces within the longest instruction of
  // each other joined), found without a list: the open asks this of every function and instance.
  struct Piece {
    U64 start;
    U64 end;
  };
  Piece local[100];
  std::vector<Piece> many;
  Piece* pieces = local;
  if (count > 100) {
    try {
      many.resize(count);
    } catch (const std::bad_alloc&) {
      return ELFW_ADDR_RANGE(0, 0);
    }
    pieces = many.data();
  }
  U32 n = 0;
  for (U32 i = 0; i < count; ++i)
    if (pairs[2 * i] < pairs[2 * i + 1]) pieces[n++] = Piece{pairs[2 * i], pairs[2 * i + 1]};
  if (n == 0) return ELFW_ADDR_RANGE(0, 0);
  U64 start = pieces[0].start;
  U64 end = pieces[0].end;
  const ELF_DIE_CODE* loaded = ELF_IsElfSymbolHandle(Handle) ? nullptr : ELF_FindDieCode(Handle, nullptr);
  const U16 tag = ELF_IsElfSymbolHandle(Handle) ? 0 : loaded ? loaded->tag : ELFW_GetSymbolTag(Handle);
  if (n > 1) {
    // A function's range is the piece it is entered at, not the lowest: a function split into hot and
    // cold parts lists its hot part first, and a breakpoint on it belongs there even where the cold part
    // lies below. An inlined instance keeps its lowest piece, where its frames begin.
    U64 entry = tag == 46 ? EntryAddress(Handle) : kAllOnes;
    if (entry == kAllOnes) entry = pieces[0].start;  // the first piece listed
    std::stable_sort(pieces, pieces + n, [](const Piece& a, const Piece& b) { return a.start < b.start; });
    const U64 gap = ELFW_GetMaxInstLen();
    auto reach = [gap](U64 e) { return e > kAllOnes - gap ? kAllOnes : e + gap; };
    U32 first = 0;
    if (tag == 46) {
      while (first < n && !(pieces[first].start <= entry && entry < pieces[first].end)) ++first;
      if (first == n) {  // an entry outside every piece: the first one listed
        first = 0;
        while (pieces[first].start != start) ++first;
      }
    }
    start = pieces[first].start;
    end = pieces[first].end;
    // Pieces that follow the entry's within an instruction join it; those before it stay apart, so that
    // the range starts where the function does.
    U32 i = first + 1;
    for (; i < n && pieces[i].start <= reach(end); ++i) end = std::max(end, pieces[i].end);
    const bool several = first != 0 || i < n;
    if (several && !s.MultiPieceWarned) {
      Log_InfoToFile(
          Util_FileNameOfPath(s.ProgramFilePath) +
          " contains functions with multi-piece address ranges. These are currently not supported and "
          "reduced to first piece.");
      s.MultiPieceWarned = true;
    }
  }
  // Assemblers write the Thumb bit into the debugging entries of their functions as into the symbol
  // table: code starts and ends on the instruction alignment, as the function symbols are rounded.
  const U64 alignment = ELFW_GetInstAlignment();
  if ((tag == 46 || tag == 29) && alignment > 1) {
    start -= start % alignment;
    if (end != kAllOnes) end -= end % alignment;
  }
  return end > start ? ELFW_ADDR_RANGE(start, end - start) : ELFW_ADDR_RANGE(0, 0);
}

U64 ELFW_GetCurrentFramePC() {
  U64 pc = kAllOnes;
  if (ELFW_Services().GetCurrentFramePC && ELFW_Services().GetCurrentFramePC(&pc)) return pc;
  return kAllOnes;
}

CSrcLoc ELFW_ReadSrcLocAttrs(ELF_SYM_HANDLE Handle, int Mode) {
  QMutexLocker lock(&ELFW_Lock);
  U32 line = 0;
  U32 column = 0;
  QByteArray fileName;
  Dwarf_Die die = nullptr;
  if (ELF_GetHandleDie(Handle, nullptr, &die)) {
    if (Mode == 1) {
      I32 callLine = ELF_GetCallLine(Handle);
      line = callLine > 0 ? static_cast<U32>(callLine) : 0;
      column = static_cast<U32>(ELF_GetAttrInt(die, DW_AT_call_column, nullptr));
      if (line) fileName = ELF_GetDieFileName(die, DW_AT_call_file);
    } else {
      line = ELF_GetDeclLine(Handle);
      column = static_cast<U32>(ELF_GetAttrInt(die, DW_AT_decl_column, nullptr));
      if (line) fileName = ELF_GetDeclFile(Handle);
    }
  }
  if (line == 0) return CSrcLoc();
  U32 fileNo = ELFW_SrcPathToFileNo(fileName.constData());
  if (fileNo == 0xFFFFFFFFu) {
    QList<CSrcLoc> locs = SrcLocsAt(ELFW_GetSymbolAddr(Handle, false));
    fileNo = locs.isEmpty() ? 0xFFFFFFFFu : locs.first().FileNo;
  }
  CSrcLoc loc;
  loc.FileNo = fileNo;
  loc.Line = line;
  loc.Column = column;
  return loc;
}

CSrcLoc ELFW_GetSymbolDeclLoc(ELF_SYM_HANDLE Handle) {
  if (Handle == 0) return CSrcLoc();
  QMutexLocker lock(&ELFW_Lock);
  ELFW_STATE& s = ELFW_State();
  auto it = s.DeclLocCache.constFind(Handle);
  if (it != s.DeclLocCache.constEnd()) return it.value();
  ELF_SYM_HANDLE h = Handle;
  ELF_FILE* file = nullptr;
  Dwarf_Die die = nullptr;
  if (ELF_GetHandleDie(Handle, &file, &die)) {
    Dwarf_Die decl = ELF_GetDeclarationDie(die);
    if (decl && decl != die) h = ELF_MakeDieHandle(file, decl);
  }
  CSrcLoc loc = ELFW_ReadSrcLocAttrs(h, 0);
  s.DeclLocCache.insert(Handle, loc);
  return loc;
}

CSrcLoc ELFW_GetInlineCallSiteLoc(ELF_SYM_HANDLE Handle) {
  if (Handle == 0) return CSrcLoc();
  QMutexLocker lock(&ELFW_Lock);
  ELFW_STATE& s = ELFW_State();
  auto it = s.CallSiteCache.constFind(Handle);
  if (it != s.CallSiteCache.constEnd()) return it.value();
  CSrcLoc loc =
      ELF_GetCallLine(Handle) != 0 ? ELFW_ReadSrcLocAttrs(Handle, 1) : ELFW_InferCallSiteLoc(Handle);
  s.CallSiteCache.insert(Handle, loc);
  return loc;
}

CSrcLoc ELFW_InferCallSiteLoc(ELF_SYM_HANDLE Handle) {
  QMutexLocker lock(&ELFW_Lock);
  U64 start = ELFW_GetSymbolAddr(Handle, false);
  if (start == kAllOnes) return CSrcLoc();
  ELF_SYM_HANDLE function = FindEnclosingFunction(Handle);
  if (function == 0) return CSrcLoc();
  ELFW_ADDR_RANGE range = ELFW_GetSymbolAddrRange(function);
  U64 end = range.first + range.second < range.first ? kAllOnes : range.first + range.second;
  CSrcLoc first = SrcLocAt(range.first);
  U32 lastLine = SrcLocAt(PrevLineAddr(end)).Line;
  QList<CSrcLoc> locs = SrcLocsAt(start);
  for (qsizetype i = locs.size() - 1; i >= 0; --i) {
    const CSrcLoc& l = locs[i];
    if (l.FileNo == first.FileNo && l.Line >= first.Line && l.Line <= lastLine) return l;
  }
  return CSrcLoc();
}

CSrcLoc ELFW_GetSymbolDefLoc(ELF_SYM_HANDLE Handle) {
  if (Handle == 0) return CSrcLoc();
  QMutexLocker lock(&ELFW_Lock);
  ELFW_STATE& s = ELFW_State();
  auto it = s.DefLocCache.constFind(Handle);
  if (it != s.DefLocCache.constEnd()) return it.value();
  CSrcLoc loc = ELFW_ComputeSymbolDefLoc(Handle);
  s.DefLocCache.insert(Handle, loc);
  return loc;
}

CSrcLoc ELFW_ComputeSymbolDefLoc(ELF_SYM_HANDLE Handle) {
  QMutexLocker lock(&ELFW_Lock);
  ELF_SYM_HANDLE h = Handle;
  ELF_FILE* file = nullptr;
  Dwarf_Die die = nullptr;
  if (ELF_GetHandleDie(Handle, &file, &die) && ELF_IsDeclaration(die)) {
    Dwarf_Die def = ELF_GetDefinitionDie(die);
    if (def && def != die) h = ELF_MakeDieHandle(file, def);
  }
  if (ELFW_GetSymbolTag(h) == 29) {
    CSrcLoc call = ELFW_GetInlineCallSiteLoc(h);
    if (IsValidLoc(call)) return call;
  }
  CSrcLoc code;
  U64 start = ELFW_GetSymbolAddr(h, false);
  if (start != kAllOnes && HasSrcLocAt(start)) code = SrcLocAt(start);
  CSrcLoc decl = ELFW_ReadSrcLocAttrs(h, 0);
  if (IsValidLoc(decl) && decl.FileNo == code.FileNo) return decl;
  if (IsValidLoc(code)) return code;
  ELF_SYM_HANDLE function = EnclosingFunction(h);
  if (function) {
    CSrcLoc f = ELFW_ReadSrcLocAttrs(function, 0);
    if (IsValidLoc(f)) return f;
  }
  return CSrcLoc();
}

CSrcLoc ELFW_GetSymbolSrcLoc(ELF_SYM_HANDLE Handle) {
  if (Handle == 0) return CSrcLoc();
  QMutexLocker lock(&ELFW_Lock);
  if (ELFW_IsFunction(Handle)) return ELFW_GetSymbolDefLoc(Handle);
  CSrcLoc decl = ELFW_GetSymbolDeclLoc(Handle);
  if (decl.Line != 0 && decl.FileNo != 0 && decl.FileNo != 0xFFFFFFFFu) return decl;
  for (ELF_SYM_HANDLE a : ScopeAncestors(Handle))
    if (IsFunctionTag(ELFW_GetSymbolTag(a))) return ELFW_GetSymbolDefLoc(a);
  return CSrcLoc();
}

QString ELFW_GetSymbolFileName(ELF_SYM_HANDLE Handle) {
  QMutexLocker lock(&ELFW_Lock);
  CSrcLoc def = ELFW_GetSymbolDefLoc(Handle);
  if (IsValidLoc(def)) return ELFW_GetFileNameOfPath(ELFW_GetSrcFilePath(def.FileNo));
  if (Handle == 0) return QString();
  const char* unitName = ELF_GetSymbolRawName(ELF_GetSymbolUnit(Handle));
  return unitName ? ELFW_GetFileNameOfPath(QString::fromUtf8(unitName)) : QString();
}

const char* ELFW_GetRegisterText(U32 RegNo) {
  if (RegNo == 1035) {
    Util_SNPrintf(Util_SharedTextBuffer, sizeof(Util_SharedTextBuffer), "%s", "same as caller");
  } else if (RegNo == 1034) {
    Util_SNPrintf(Util_SharedTextBuffer, sizeof(Util_SharedTextBuffer), "%s", "<undefined>");
  } else {
    QStringList names;
    if (ELFW_Services().GetRegisterNames) names = ELFW_Services().GetRegisterNames(RegNo);
    if (!names.isEmpty() && !names.first().isEmpty())
      Util_SNPrintf(Util_SharedTextBuffer, sizeof(Util_SharedTextBuffer), "%s",
                    names.first().toUtf8().constData());
    else
      Util_SNPrintf(Util_SharedTextBuffer, sizeof(Util_SharedTextBuffer), "R%u", RegNo);
  }
  return Util_SharedTextBuffer;
}

bool ELFW_ResolveCuSrcPath(int CuIndex, QString& Path) {
  QMutexLocker lock(&ELFW_Lock);
  if (!Util_IsRelativePath(Path)) return false;
  ELF_FILE* current = ELFW_State().CurrentFile;
  if (!ELF_IsFileReady(current) || CuIndex < 0) return false;
  ELF_FILE* file = nullptr;
  Dwarf_Die die = nullptr;
  if (!ELF_GetHandleDie(ELF_GetCompileUnit(current, static_cast<U32>(CuIndex)), &file, &die)) return false;
  QString lineDir;
  QString compDir;
  // Directory entry 0 names the compilation directory only from line-table version 5 on (entry 1 is
  // then the first include folder); the unit's own version is not the test (a version-5 unit may
  // carry an older line table and vice versa).
  const char* loadedDir = nullptr;
  if (ELF_GetUnitFirstLineDir(file, ELF_GetDieKey(die), &loadedDir)) {
    lineDir = QString::fromUtf8(loadedDir);
  } else if (ELF_HasOwnAttr(die, DW_AT_stmt_list)) {
    Dwarf_Unsigned version = 0;
    Dwarf_Small tableCount = 0;
    Dwarf_Line_Context context = nullptr;
    Dwarf_Error error = nullptr;
    int res = dwarf_srclines_b(die, &version, &tableCount, &context, &error);
    if (res == DW_DLV_ERROR && error) dwarf_dealloc_error(file->dwarf.debug, error);
    if (res == DW_DLV_OK) {
      if (version >= 5) {
        const char* name = nullptr;
        error = nullptr;
        res = dwarf_srclines_include_dir_data(context, 0, &name, &error);
        if (res == DW_DLV_ERROR && error) dwarf_dealloc_error(file->dwarf.debug, error);
        if (res == DW_DLV_OK && name) lineDir = QString::fromUtf8(name);
      }
      dwarf_srclines_dealloc_b(context);
    }
  }
  Dwarf_Attribute attr = ELF_FindOwnAttr(die, DW_AT_comp_dir, nullptr);
  if (attr) {
    char* dir = nullptr;
    Dwarf_Error error = nullptr;
    int res = dwarf_formstring(attr, &dir, &error);
    if (res == DW_DLV_ERROR && error) dwarf_dealloc_error(file->dwarf.debug, error);
    if (res == DW_DLV_OK && dir) compDir = QString::fromUtf8(dir);
    ELF_ReleaseAttr(attr);
  }
  if (!lineDir.isEmpty() && !Util_IsRelativePath(lineDir)) {
    Path = lineDir + QLatin1Char('/') + Path;
    return true;
  }
  if (!compDir.isEmpty() && !Util_IsRelativePath(compDir)) {
    Path = compDir + QLatin1Char('/') + Path;
    return true;
  }
  return false;
}

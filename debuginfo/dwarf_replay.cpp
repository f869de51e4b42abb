// The replay of the loader threads' unit records into the file's tables, in unit order, and the locals and
// parameters whose registration waits for the first question that touches their unit.
#include <algorithm>
#include <atomic>
#include <string>
#include <unordered_map>
#include <vector>

#include "debuginfo/die_code.h"
#include "debuginfo/dwarf_die.h"
#include "debuginfo/dwarf_load_internal.h"
#include "debuginfo/elf_dwarf_access.h"
#include "debuginfo/elf_internal.h"
#include "debuginfo/elfw.h"
#include "debuginfo/u64map.h"

using namespace DwarfLoad;

namespace {

// RegisterDie from a record: the DIE is made from its offset on first use. slot: the DIE's index
// entry when the caller has a current one.
I32 RegisterRecord(ELF_FILE* file, bool isInfo, const WalkDie& rec, ELF_DIE_SLOT* slot = nullptr) {
  ELF_DWARF_STATE& dw = file->dwarf;
  ELF_DIE_KEY key = (isInfo ? ELF_DIE_KEY_INFO_BIT : 0) | (rec.offset & ELF_DIE_KEY_OFFSET_MASK);
  if (!slot) slot = RawSlotOfKey(file, key, true);
  if (!slot || HandleOf(&dw.dies, slot) || slot->madeLater) return 0;
  slot->madeLater = 1;
  ++dw.symbolCount;
  SetSlotTag(&dw.dies, slot, rec.tag);
  if ((rec.flags & kWalkHasSpec) && rec.spec != 0) {
    // Either call may grow the index: the slot pointer is not used past here.
    ELF_DIE_INFO* declared = ELF_GetDieInfo(file, (key & ELF_DIE_KEY_INFO_BIT) | (rec.spec & 0xFFFFFFFFull));
    if (declared) declared->definition = static_cast<U32>(key);
    if (ELF_DIE_INFO* info = ELF_GetDieInfo(file, key)) info->declaration = static_cast<U32>(rec.spec);
  }
  return 1;
}

// False when a DIE without an index entry cannot have one registered by its unit's expansion: it is not
// among the unit's waiting locals, or waits as a bare DIE, which the expansion enters without registering.
// A member's name found in a unit whose locals wait would otherwise expand that whole unit in the load.
bool MayBeRegistered(const ELF_FILE* file, ELF_DIE_KEY key) {
  if (RawSlotOfKey(file, key, false)) return true;
  const DEFERRED_LOCALS* deferred = DeferredOf(file);
  if (!deferred || !(key & ELF_DIE_KEY_INFO_BIT)) return false;
  const U64 offset = key & ELF_DIE_KEY_OFFSET_MASK;
  auto unit = std::upper_bound(deferred->units.begin(), deferred->units.end(), offset,
                               [](U64 o, const DEFERRED_UNIT& u) { return o < u.start; });
  if (unit == deferred->units.begin()) return false;
  const LOCAL_LIST& locals = (unit - 1)->locals;
  auto local = std::lower_bound(locals.begin(), locals.end(), offset, [](const DEFERRED_LOCAL& l, U64 o) {
    return (l.offsetAndTag & ~kDeferredVariableBit) < o;
  });
  return local != locals.end() && (local->offsetAndTag & ~kDeferredVariableBit) == offset &&
         local->functionBefore != 0;
}

// ELF_GetDefinitionDie of a recorded member: its key, 0 when it has no definition.
ELF_DIE_KEY RecordDefinition(ELF_FILE* file, bool isInfo, const WalkDie& rec) {
  ELF_DIE_KEY self = (isInfo ? ELF_DIE_KEY_INFO_BIT : 0) | rec.offset;
  const ELF_DIE_INFO* info = ELF_FindDieInfo(file, self);
  U32 definition = info ? info->definition : 0;
  if (definition == 0 && !(rec.flags & kWalkMemberDecl)) return 0;
  if (definition != 0 && definition == static_cast<U32>(rec.offset)) return self;
  if (definition != 0)
    if (Dwarf_Die d = ELF_LoadDie(file, definition, isInfo)) return ELF_GetDieKey(d);
  if (DefinitionKeyOf(rec) == 0) return 0;
  U64 key = ELF_FindNameKey(file, DefinitionKeyOf(rec));
  if (key == 0 || !MayBeRegistered(file, key)) return 0;
  Dwarf_Die d = ELF_GetDieByOffset(file, key);
  return d ? ELF_GetDieKey(d) : 0;
}

void ReplayNote(ELF_FILE* file, const WalkNote& note, bool isInfo) {
  if (note.dwarfErrno == -2)
    MarkSiblingUnsafe(file, (isInfo ? ELF_DIE_KEY_INFO_BIT : 0) | note.offset);
  else if (note.dwarfErrno < 0)
    WarnBackwardLink(note.offset, isInfo);
  else
    ELF_DeliverDwarfError(note.dwarfErrno, note.text.c_str(), note.function);
}

// ELF_GetDieInfo of the owner of a local (which 0) or a member (1): runs of them share one, and the
// records never move, so the last one found is kept.
ELF_DIE_INFO* OwnerInfo(ELF_FILE* file, U32 which, ELF_DIE_KEY key) {
  ELF_DWARF_STATE& dw = file->dwarf;
  if (dw.lastOwners[which] && dw.lastOwnerKeys[which] == key)
    return static_cast<ELF_DIE_INFO*>(dw.lastOwners[which]);
  ELF_DIE_INFO* info = ELF_GetDieInfo(file, key);
  dw.lastOwners[which] = info;
  dw.lastOwnerKeys[which] = key;
  return info;
}

// Keeps the function list positions of the first candidates for the entry function.
void NoteEntryCandidate(ELF_FILE* file, U32 flags) {
  ELF_DWARF_STATE& dw = file->dwarf;
  ++dw.replayedFunctions;
  U64 position = ELF_GetDieListCount(file, ELF_DIE_LIST_FUNCTIONS);  // 1 + the function's
  if (position != dw.replayedFunctions) return;                      // not appended: out of memory
  if ((flags & kWalkMainSubprogram) && dw.mainSubprogramEntry == 0) dw.mainSubprogramEntry = position;
  if ((flags & kWalkNamedMain) && dw.namedMainEntry == 0) dw.namedMainEntry = position;
}

bool g_deferDies = true;

// Replays one DIE record as WalkUnitDies handles the DIE.
void ReplayDie(ELF_FILE* file, bool isInfo, const WalkDie& rec) {
  ELF_DWARF_STATE& dw = file->dwarf;
  ++dw.dieCount;
  const U64 section = isInfo ? ELF_DIE_KEY_INFO_BIT : 0;
  ELF_DIE_KEY key = section | rec.offset;
  ELF_DIE_SLOT* slot = RawSlotOfKey(file, key, true);
  bool keepNow = false, keepLater = false;
  if (slot && !slot->visited) {
    const ELF_DIE_SLOT* entries = dw.dies.entries;
    Dwarf_Die handle = nullptr;
    auto own = [&]() {
      if (!handle) {
        handle = ELF_ReadDieAt(dw.debug, rec.offset, isInfo, nullptr);
        if (handle && ELF_GetDieOffset(handle) != rec.offset) {
          dwarf_dealloc_die(handle);
          handle = nullptr;
        }
      }
      return handle;
    };
    auto take = [&](U8 keep) {
      keepNow = keepNow || keep == kKeepNow;
      keepLater = keepLater || keep == kKeepLater;
    };
    if (rec.flags & kWalkGlobal) {
      AppendKeyToList(file, ELF_DIE_LIST_GLOBALS, key);
      take(kKeepNow);
    } else if (rec.flags & kWalkGlobalAsk) {
      take(OnGlobalVariableDie(file, own(), rec.tag, isInfo, rec.parent, rec.function, 0));
    }
    if (rec.flags & kWalkFunction) {
      AppendKeyToList(file, ELF_DIE_LIST_FUNCTIONS, key);
      NoteEntryCandidate(file, rec.flags);
      take(kKeepNow);
    }
    if (rec.flags & kWalkInlined) {
      AppendKeyToList(file, ELF_DIE_LIST_INLINED, key);
      take(kKeepNow);
    }
    if (rec.flags & kWalkType) {
      AppendKeyToList(file, ELF_DIE_LIST_TYPES, key);
      take(kKeepNow);
    } else if (rec.flags & kWalkTypeAsk) {
      take(OnTypeDie(file, own(), rec.tag, isInfo, rec.parent, rec.function, 0));
    }
    if ((rec.flags & kWalkNamespace) && dw.debug) {
      AppendKeyToList(file, ELF_DIE_LIST_NAMESPACES, key);
      take(kKeepNow);
    }
    if (rec.flags & kWalkNamespaceExt) {
      AppendKeyToList(file, ELF_DIE_LIST_NAMESPACE_EXT, key);
      take(kKeepNow);
    }
    if (rec.flags & kWalkMember) {
      U32 parentTag = ELF_GetTagOfKey(file, rec.parent, isInfo);
      if (parentTag == 2 || parentTag == 4 || parentTag == 19 || parentTag == 23) {
        ELF_DIE_KEY definition = RecordDefinition(file, isInfo, rec);
        ELF_DIE_KEY member = definition ? definition : key;
        ELF_DIE_INFO* owner = OwnerInfo(file, 1, section | rec.parent);
        if (owner) AppendKey(file, &owner->members, member);
        ++dw.memberCount;
        take(!definition || member == key ? kKeepLater : 0);
      }
    }
    if (rec.flags & kWalkLocal) {
      ELF_DIE_INFO* owner = OwnerInfo(file, 0, section | rec.function);
      if (owner) AppendKey(file, &owner->locals, key);
      ++dw.localCount;
      take(kKeepLater);
    }
    if (rec.flags & kWalkInheritAsk)
      take(OnInheritanceDie(file, own(), rec.tag, isInfo, rec.parent, rec.function, 0));
    if (handle) dwarf_dealloc_die(handle);
    // What ran above may have grown the index, moving its entries.
    if (dw.dies.entries != entries) slot = RawSlotOfKey(file, key, false);
    if (slot) slot->visited = 1;
  }
  if (slot && rec.parent != 0) SetSlotParent(&dw.dies, slot, static_cast<U32>(rec.parent));
  if (!(rec.flags & kWalkUnit) && (keepNow || keepLater) && slot) RegisterRecord(file, isInfo, rec, slot);
  if (rec.flags & kWalkIndexed) IndexName(dw, key, IndexKeyOf(rec));
}

// A local or parameter with no other part in the tables, whose record fits a DEFERRED_LOCAL: its registration
// can wait.
bool IsPlainLocal(const WalkDie& rec) {
  return (rec.flags & ~kWalkNameBits) == kWalkLocal && (rec.tag == 5 || rec.tag == 52) && rec.parent != 0 &&
         rec.parent < rec.offset && rec.function != 0 && rec.function < rec.offset &&
         rec.offset < kDeferredVariableBit && rec.offset - rec.function <= kMaxDeferredBefore;
}

// A DIE the replay gives nothing but its index entry (parent and visit) and its name: it can wait as well.
bool IsBareDie(const WalkDie& rec) {
  return (rec.flags & ~kWalkNameBits) == 0 && rec.parent != 0 && rec.parent < rec.offset &&
         rec.offset < kDeferredVariableBit;
}

// Whether the walk went forward through the whole unit: a damaged link that led back may visit a DIE twice,
// and a second visit is replayed only in the order of the first.
bool OffsetsAscend(const RecordVector<WalkDie>& dies) {
  for (size_t i = 1; i < dies.size(); ++i)
    if (dies[i].offset <= dies[i - 1].offset) return false;
  return true;
}

// Replays waiting locals as the load's walk would have; the load counted them already, so the counters
// stay as they are.
template <class List>
void ReplayDeferredLocals(ELF_FILE* file, const List& locals) {
  ELF_DWARF_STATE& dw = file->dwarf;
  const DEFERRED_LOCALS* deferred = DeferredOf(file);
  const U64 dies = dw.dieCount;
  const U32 localCount = dw.localCount, symbolCount = dw.symbolCount;
  for (const DEFERRED_LOCAL& local : locals) {
    WalkDie rec = {};
    rec.offset = local.offsetAndTag & ~kDeferredVariableBit;
    rec.parent = local.parentBefore != 0 ? rec.offset - local.parentBefore : deferred->FarParent(rec.offset);
    if (local.functionBefore != 0) {
      rec.function = rec.offset - local.functionBefore;
      rec.tag = (local.offsetAndTag & kDeferredVariableBit) ? 52 : 5;
      rec.flags = kWalkLocal;
    }
    ReplayDie(file, true, rec);
  }
  dw.dieCount = dies;
  dw.localCount = localCount;
  dw.symbolCount = symbolCount;
}

// Registers the locals a unit left for later, as its replay would have at the load. The load counted them
// already, and their names are in the name index in walk order: neither is done again.
void ExpandDeferredUnit(ELF_FILE* file, size_t index) {
  DEFERRED_LOCALS* deferred = DeferredOf(file);
  // Taken out of the unit before any is replayed; the records stay where they are (the arena never moves).
  const LOCAL_LIST locals = deferred->units[index].locals;
  deferred->units[index].locals.count = 0;
  deferred->units[index].expanded = true;
  if (locals.empty()) return;
  --deferred->pending;
  deferred->waiting -= locals.size();
  ReplayDeferredLocals(file, locals);
}

// Registers the waiting locals of one function of a unit (at `function`), leaving the unit's others waiting:
// a local that cannot wait joins its function's list after those, and the other functions' lists do not
// depend on it. Every DIE past the function's own in the waiting list lies within it (the walk is depth
// first and has not left it): only those are looked at.
void ExpandLocalsOfFunction(ELF_FILE* file, size_t index, U64 function) {
  DEFERRED_LOCALS* deferred = DeferredOf(file);
  LOCAL_LIST& locals = deferred->units[index].locals;
  auto first = std::upper_bound(locals.begin(), locals.end(), function, [](U64 f, const DEFERRED_LOCAL& l) {
    return f < (l.offsetAndTag & ~kDeferredVariableBit);
  });
  // Taken out of the list before any is replayed, as ExpandDeferredUnit takes the whole list.
  std::vector<DEFERRED_LOCAL> own;
  auto kept = first;
  for (auto it = first; it != locals.end(); ++it) {
    const U64 offset = it->offsetAndTag & ~kDeferredVariableBit;
    if (it->functionBefore != 0 && offset - it->functionBefore == function)
      own.push_back(*it);
    else
      *kept++ = *it;
  }
  if (own.empty()) return;
  locals.count = static_cast<size_t>(kept - locals.begin());
  deferred->waiting -= own.size();
  if (locals.empty()) --deferred->pending;
  ReplayDeferredLocals(file, own);
}

void PrefetchReplay(const ELF_DWARF_STATE& dw, bool isInfo, const WalkDie& rec) {
  U64 index = isInfo ? rec.offset : dw.infoSize + rec.offset;
  if (dw.dies.capacity != 0) __builtin_prefetch(&dw.dies.entries[HomeSlot(&dw.dies, index)], 1);
  const U64MAP* names = dw.nameIndex;
  if ((rec.flags & kWalkIndexed) && names)
    __builtin_prefetch(names->table + U64MAP_FirstBucket(names, IndexKeyOf(rec)) * (1 + 2 * names->capacity),
                       1);
}

// Grows the index to the size the whole load will need, projected from the share of .debug_info replayed so
// far (at an eighth, a quarter and a half), instead of doubling it as it fills: each growth copies a table
// far larger than the caches. The projection is taken a little low: a table twice too large costs more than
// one more growth. It counts the entries made only: the locals that wait are entered, if ever, by a unit's
// expansion after the load, into spill tables once the index is sealed (counted in, they doubled this
// program's own binary's index to 32 MB for 500,000 entries).
void ReserveProjectedRoom(ELF_DWARF_STATE& dw, DEFERRED_LOCALS* deferred) {
  if (!deferred || dw.infoSize == 0 || deferred->replayedTo == 0) return;
  const U64 share = deferred->replayedTo * 16 / dw.infoSize;
  if (share < 2 || share >= 16 || (share & (share - 1)) != 0 || share <= deferred->projectedShare) return;
  deferred->projectedShare = static_cast<U32>(share);
  const U64 entries = dw.dies.count;
  const U64 projected =
      static_cast<U64>(static_cast<unsigned __int128>(entries) * dw.infoSize / deferred->replayedTo) / 8 * 7;
  U64 room = dw.dies.capacity;
  while ((projected + 1) * 4 > room * 3 && room < (1ull << 40)) room *= 2;
  // Out of memory: the index doubles as it fills, as before.
  if (room != dw.dies.capacity) GrowDieIndex(&dw.dies, room);
}

}  // namespace

namespace DwarfLoad {

// What the replay of a unit would otherwise work out from its records before it starts (on the loader,
// which has them in its cache): whether the offsets ascend, and which records may wait. DIEs the replay of
// the unit's other DIEs asks about (a declaration a definition names, the owner of a member or base) do not
// wait: asking would expand the unit at once. Nor do the abstract origins of the unit's functions and
// inlined instances, nor the bare DIEs (lexical blocks) between a DIE that does not wait and its function:
// building the inline expansions asks every instance's origin, and a frame's callers ask the parents of its
// instance, which expanded nearly every unit of a large C++ program (its waiting locals as well) for the
// first questions over its addresses. The reader of the section bytes only walks forward (its units ascend
// by construction): only a unit libdwarf walked is checked. The asked offsets are marked in a bitmap over
// the unit's offsets (sorting them cost more than the pass), and the records ascend depth first, so that
// the open ancestors of a record are on a stack. asked and stack: the loader's buffers, kept from unit to
// unit.
void SortReplay(UnitRecord* unit, std::vector<U64>* asked, std::vector<U32>* stack) {
  unit->ascends = unit->isInfo && (unit->walked == 0 || OffsetsAscend(unit->dies));
  unit->waits.clear();
  unit->waitCount = 0;
  if (!unit->ascends || unit->dies.empty()) return;
  const U64 base = unit->dies.front().offset, span = unit->dies[unit->dies.size() - 1].offset - base + 1;
  asked->assign(static_cast<size_t>((span + 63) / 64), 0);
  U64* bits = asked->data();
  auto ask = [&](U64 offset) {
    if (offset >= base && offset - base < span) bits[(offset - base) / 64] |= 1ull << ((offset - base) % 64);
  };
  for (const WalkDie& rec : unit->dies) {
    if ((rec.flags & kWalkHasSpec) && rec.spec != 0) ask(rec.spec);
    if (rec.flags & (kWalkMember | kWalkInheritAsk)) ask(rec.parent);
  }
  for (const ELF_DIE_CODE& code : unit->code.code)
    if (code.originKind == ELF_ORIGIN_OFFSET) ask(code.origin);
  unit->waits.resize(unit->dies.size());
  stack->clear();
  for (size_t i = 0; i < unit->dies.size(); ++i) {
    const WalkDie& rec = unit->dies[i];
    const U64 at = rec.offset - base;
    const bool local = IsPlainLocal(rec);
    const bool wait = (local || IsBareDie(rec)) && !((bits[at / 64] >> (at % 64)) & 1);
    unit->waits[i] = !wait ? kWaitsNot : local ? kWaitsLocal : kWaitsBare;
    unit->waitCount += wait ? 1 : 0;
    // The open ancestors are those on the stack at or below the parent's offset, the parent on top when
    // it was recorded.
    while (!stack->empty() && unit->dies[stack->back()].offset > rec.parent) stack->pop_back();
    if (!wait)
      for (size_t k = stack->size(); k > 0 && unit->waits[(*stack)[k - 1]] == kWaitsBare; --k) {
        if (k == stack->size() ? unit->dies[(*stack)[k - 1]].offset != rec.parent
                               : unit->dies[(*stack)[k - 1]].offset != unit->dies[(*stack)[k]].parent)
          break;
        unit->waits[(*stack)[k - 1]] = kWaitsNot;
        --unit->waitCount;
      }
    stack->push_back(static_cast<U32>(i));
  }
}

bool ExpandLocalsOfKey(const ELF_FILE* constFile, ELF_DIE_KEY key) {
  DEFERRED_LOCALS* deferred = constFile ? DeferredOf(constFile) : nullptr;
  if (!deferred || deferred->pending.load() == 0 || !(key & ELF_DIE_KEY_INFO_BIT)) return false;
  QMutexLocker lock(&ELFW_Lock);
  const U64 offset = key & ELF_DIE_KEY_OFFSET_MASK;
  auto it = std::upper_bound(deferred->units.begin(), deferred->units.end(), offset,
                             [](U64 o, const DEFERRED_UNIT& unit) { return o < unit.start; });
  if (it == deferred->units.begin()) return false;
  --it;
  if (it->locals.empty()) return false;
  ExpandDeferredUnit(const_cast<ELF_FILE*>(constFile), static_cast<size_t>(it - deferred->units.begin()));
  return true;
}

// The compile-unit part of ELF_LoadDebugInfo for one recorded unit.
void ReplayUnit(ELF_FILE* file, U64 unitOffset, UnitRecord* unit) {
  ELF_DWARF_STATE& dw = file->dwarf;
  char offsetText[32];
  size_t note = 0;
  if (!unit->read || unit->dies.empty()) {
    for (; note < unit->notes.size(); ++note) ReplayNote(file, unit->notes[note], true);
    if (!unit->notes.empty())
      ELF_ReportWithArgs(ELF_ERR_DIE_AT_OFFSET, MSG_FLAG_ALL_OUTPUTS | MSG_FLAG_WARNING, "0x0", "debug.info");
    ELF_ReportWithArgs(ELF_ERR_COMPILE_UNIT, MSG_FLAG_ALL_OUTPUTS | MSG_FLAG_WARNING,
                       OffsetText(unitOffset, offsetText, sizeof(offsetText)), nullptr);
    return;
  }
  const WalkDie& first = unit->dies.front();
  DEFERRED_LOCALS* deferred = unit->isInfo ? DeferredOf(file) : nullptr;
  if (unit->isInfo && !deferred) {
    deferred = new DEFERRED_LOCALS;
    dw.deferredLocals = deferred;
  }
  if (deferred) deferred->replayedTo = std::max<U64>(deferred->replayedTo, first.offset);
  if (RegisterRecord(file, unit->isInfo, first) != 1) return;
  ELF_DIE_KEY unitKey = (unit->isInfo ? ELF_DIE_KEY_INFO_BIT : 0) | first.offset;
  AppendKeyToList(file, ELF_DIE_LIST_UNITS, unitKey);
  ChunkArray_PushU64(&dw.unitStarts, first.offset);
  // Most of a unit's DIEs are locals and parameters or DIEs the tables keep nothing of, and most are never
  // asked for: those wait for the first question that touches one of the unit's (their names are indexed
  // now, in walk order, so that a name finds what it found before). A unit walked out of order is replayed
  // whole.
  constexpr size_t kNone = ~static_cast<size_t>(0);
  size_t deferredUnit = kNone;
  if (unit->isInfo && g_deferDies && unit->ascends && unit->waits.size() == unit->dies.size()) {
    deferred->units.push_back({first.offset, {}, false});
    deferredUnit = deferred->units.size() - 1;
    deferred->units.back().locals.items = deferred->Reserve(unit->waitCount, dw.infoSize);
  }
  for (size_t i = 0; i < unit->dies.size(); ++i) {
    if (i + kPrefetchAhead < unit->dies.size())
      PrefetchReplay(dw, unit->isInfo, unit->dies[i + kPrefetchAhead]);
    for (; note < unit->notes.size() && unit->notes[note].dies <= i; ++note)
      ReplayNote(file, unit->notes[note], unit->isInfo);
    const WalkDie& rec = unit->dies[i];
    if (deferred) deferred->replayedTo = std::max<U64>(deferred->replayedTo, rec.offset);
    if (deferredUnit != kNone) {
      const bool local = unit->waits[i] == kWaitsLocal;
      DEFERRED_UNIT& waiting = deferred->units[deferredUnit];
      // Expanded already when a question during the load touched one of them. A DIE a link ahead gave an
      // entry already is replayed now, after the unit's waiting ones, so that the order stays the walk's.
      const bool wait = !waiting.expanded && unit->waits[i] != kWaitsNot;
      if (wait && deferred->entriesAhead && RawSlotOfKey(file, ELF_DIE_KEY_INFO_BIT | rec.offset, false))
        ExpandDeferredUnit(file, deferredUnit);
      // A local that cannot wait (a static one, one a definition names) joins its function's list now: the
      // waiting ones before it join first, so that the list keeps the walk's order.
      if (!wait && !waiting.expanded && (rec.flags & kWalkLocal)) {
        if (rec.function != 0 && rec.function < rec.offset)
          ExpandLocalsOfFunction(file, deferredUnit, rec.function);
        else
          ExpandDeferredUnit(file, deferredUnit);
      }
      if (wait && !waiting.expanded) {
        ++dw.dieCount;
        if (local) {
          ++dw.localCount;
          ++dw.symbolCount;
        }
        if (waiting.locals.empty()) ++deferred->pending;
        ++deferred->waiting;
        const U32 before = rec.offset - rec.parent;
        if (before > kMaxDeferredBefore) deferred->farParents.push_back({rec.offset, rec.parent});
        waiting.locals.push_back({rec.offset | (local && rec.tag == 52 ? kDeferredVariableBit : 0),
                                  static_cast<U16>(before > kMaxDeferredBefore ? 0 : before),
                                  static_cast<U16>(local ? rec.offset - rec.function : 0u)});
        if (rec.flags & kWalkIndexed) IndexName(dw, ELF_DIE_KEY_INFO_BIT | rec.offset, IndexKeyOf(rec));
        continue;
      }
    }
    ReplayDie(file, unit->isInfo, rec);
  }
  if (deferredUnit != kNone) {
    DeferredOf(file)->Commit(DeferredOf(file)->units[deferredUnit].locals);
  }
  for (; note < unit->notes.size(); ++note) ReplayNote(file, unit->notes[note], unit->isInfo);
  ELF_AppendDieCode(file, &unit->code);
  if (unit->languageFound) {
    U64 language = unit->language;
    if (language == 4 || language == 25 || language == 26 || language == 33) dw.srcLanguage = ELF_LANG_CPP;
  } else if (unit->cppName) {
    dw.srcLanguage = ELF_LANG_CPP;
  }
  // The unit's source path is resolved against that directory by the store's open, which would otherwise
  // decode the whole line table again for it.
  auto* dirs = static_cast<std::unordered_map<U64, std::string>*>(dw.unitLineDirs);
  if (!dirs) {
    dirs = new std::unordered_map<U64, std::string>;
    dw.unitLineDirs = dirs;
  }
  (*dirs)[unitKey] = std::move(unit->lines.firstDir);
  AppendUnitLines(file, &unit->lines);
  if (unit->isInfo) ReserveProjectedRoom(dw, deferred);
}

}  // namespace DwarfLoad

void ELF_SetDeferredDies(bool defer) { g_deferDies = defer; }

void ELF_ExpandDeferredLocals(ELF_FILE* file) {
  if (!ELF_IsFileInSlot(file) || !DeferredOf(file)) return;
  QMutexLocker lock(&ELFW_Lock);
  DEFERRED_LOCALS* deferred = DeferredOf(file);
  for (size_t i = 0; i < deferred->units.size() && deferred->pending.load() != 0; ++i)
    if (!deferred->units[i].locals.empty()) ExpandDeferredUnit(file, i);
}

void ELF_ExpandLocalsOf(const ELF_FILE* file, ELF_DIE_KEY owner) {
  if (ELF_IsFileInSlot(file)) ExpandLocalsOfKey(file, owner);
}

U64 ELF_GetDeferredLocalUnitCount(const ELF_FILE* file) {
  return ELF_IsFileInSlot(file) && DeferredOf(file) ? DeferredOf(file)->pending.load() : 0;
}

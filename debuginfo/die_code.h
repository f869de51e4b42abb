#pragma once
// What the loader threads read of every function and inlined instance for the open's function tables
// (code ranges and abstract origin), so that the opening thread need not ask the file's libdwarf session
// again for each of them. Kept from the load until the function tree is built.

#include <vector>

#include "debuginfo/die_scan.h"
#include "debuginfo/elf.h"

enum ELF_DIE_CODE_KIND : U8 {
  ELF_CODE_UNKNOWN = 0,  // the session's answer depends on more than the entry itself: ask it
  ELF_CODE_PC = 1,       // own low and high pc: one range, or no code when the high pc is not past the low
                         // (and the entry has no range list of its own)
  ELF_CODE_RANGES = 2,   // no own low pc: the pieces of its own range list (none without one)
};

enum ELF_DIE_ORIGIN_KIND : U8 {
  ELF_ORIGIN_UNKNOWN = 0,  // not read, or a signature reference: ask the session
  ELF_ORIGIN_NONE = 1,
  ELF_ORIGIN_OFFSET = 2,
};

struct ELF_DIE_CODE {
  U32 offset;  // of the entry in .debug_info
  U32 origin;  // section offset of the own abstract origin (ELF_ORIGIN_OFFSET)
  U32 firstPiece;
  U32 pieceCount;
  U16 tag;
  U8 kind;
  U8 originKind;
  // Without an own low pc: one could be inherited only through its abstract origin (no name,
  // specification or declaration attribute of its own; links other entries make are looked at on use).
  U8 originOnly;
  // Without an own low pc, abstract origin or declaration attribute: one could be inherited only through its
  // specification, an entry of its unit that its walk found to hold none (set by the byte reader only; links
  // other entries make are looked at on use).
  U8 specOnly;
};
static_assert(sizeof(ELF_DIE_CODE) == 24, "one of these per function and inlined instance");

// What the opening thread learned of an abstract origin offset, shared by the instances of one inline
// function.
struct ELF_DIE_ORIGIN {
  ELF_SYM_HANDLE handle;  // of ELF_LoadDie's DIE, 0 when it makes none
  U8 loaded;              // handle is known
  U8 inheritedLowPc;      // whether the origin's chain holds a low pc: 0 not known yet, 1 none, 2 one
};

// What a loader thread read of one unit, moved into the file's table when the unit is replayed.
struct ELF_UNIT_CODE {
  ELF_FILE* file = nullptr;        // whose list sections are checked before libdwarf reads a list
  std::vector<ELF_DIE_CODE> code;  // by offset; firstPiece indexes pieces
  std::vector<U64> pieces;
  int baseState = 0;  // DWARF 4 range lists' unit base: 0 not read, 1 known, -1 only the session knows
  U64 base = 0;
};

// On a loader thread, with its own session: the entry of a function or inlined instance of .debug_info.
void ELF_ReadDieCode(Dwarf_Debug debug, Dwarf_Die die, Dwarf_Die unitDie, U64 offset, U32 tag,
                     ELF_UNIT_CODE* unit);
// ELF_ReadDieCode of an entry read from the section bytes (die_scan.h) by the scanner of its unit, whose
// own DIE has the low pc given (form 0: none): false, with nothing added, when the answer needs the session
// (a DWARF 4 range list, an address index, a form read otherwise).
bool ELF_ReadDieCodeScanned(const ELF_SCAN_DIE& die, ELF_DieScanner* scanner, const ELF_SCAN_VALUE& unitLowPc,
                            ELF_UNIT_CODE* unit);
// Off: the loader threads read no entries and every answer comes from the file's session (to compare
// the two). On by default.
void ELF_SetReadDieCode(bool on);
// On the opening thread, in unit order.
void ELF_AppendDieCode(ELF_FILE* file, ELF_UNIT_CODE* unit);

// The entry of a DIE handle of a ready file whose handle the index holds, or null; *piecesOut: its
// pieces, (start, end) pairs, unrelocated. Callers hold ELFW_Lock.
ELF_DIE_CODE* ELF_FindDieCode(ELF_SYM_HANDLE handle, ELF_FILE** fileOut, const U64** piecesOut = nullptr);
// The abstract origin of an entry with ELF_ORIGIN_OFFSET, as ELF_GetAttrDie(die, DW_AT_abstract_origin)
// answers (0 for none), and its memo for further questions (null without the file's table).
ELF_SYM_HANDLE ELF_GetDieCodeOrigin(ELF_FILE* file, const ELF_DIE_CODE& code, ELF_DIE_ORIGIN** memoOut);
// Frees the entries of a file (after the open's function tree, and at release).
void ELF_DropDieCode(const ELF_FILE* file);

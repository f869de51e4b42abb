// Loading of a program file's DWARF information into per-file tables: the DIE index (handle and info
// record per section offset), the unit starts, the seven DIE lists, the name index, the line
// rows, the macro definitions and the call-frame entry lists.
#pragma once

#include <string>
#include <vector>

#include "debuginfo/elf.h"

// Keys of the per-file DIE lists (the DW_TAG each collects).
enum ELF_DIE_LIST : U32 {
  ELF_DIE_LIST_TYPES = 16,
  ELF_DIE_LIST_UNITS = 17,
  ELF_DIE_LIST_INLINED = 29,
  ELF_DIE_LIST_NAMESPACE_EXT = 30,
  ELF_DIE_LIST_FUNCTIONS = 46,
  ELF_DIE_LIST_GLOBALS = 52,
  ELF_DIE_LIST_NAMESPACES = 57,
};

// Bit 48 set: a DIE of .debug_info; bits 47-0: its section offset.
typedef U64 ELF_DIE_KEY;
constexpr U64 ELF_DIE_KEY_INFO_BIT = 1ull << 48;
constexpr U64 ELF_DIE_KEY_OFFSET_MASK = (1ull << 48) - 1;

struct ELF_KEY_LIST {
  U64* items;
  U64 capacity;
  U64 count;
  U8 flag;
};

// Per table index: what the load and later queries learned about a DIE beyond its parent and tag
// (those live in the DIE index for every DIE: ELF_GetTagOfKey, ELF_GetDieParent).
struct ELF_DIE_INFO {
  Dwarf_Die die;  // the handle, once made or registered
  U32 declaration;
  U32 definition;
  const char* typeText;
  ELF_KEY_LIST* locals;
  ELF_KEY_LIST* members;
  ELF_KEY_LIST* baseClasses;
};

// One line row as the symbol store receives it. flags: bit 0 basic block, bit 1 is statement,
// bit 2 end of sequence (never set: those rows are dropped at load), bit 3 the row continues the line of
// the row before it in its sequence: the same file and line, a line whose rows carry a discriminator
// (the blocks of one line a compiler tells apart, as in a loop written on one line), so no new line starts.
struct ELF_SRC_LINE {
  U32 line;
  U32 column;
  I32 fileKey;
  U64 address;
  U32 flags;
  const char* file;  // valid while the file is open
  U64 unitOffset;    // the compile unit whose line table holds the row
};

typedef U8 (*ELF_DIE_CALLBACK)(ELF_FILE* file, Dwarf_Die die, U32 tag, bool isInfo, U64 parentOffset,
                               U64 functionOffset, U32 depth);

// Loads the DWARF information of a file that ELF_Open has just read: 0, or -1 when a step failed.
I32 ELF_LoadDebugInfo(ELF_FILE* file);
// Threads that read the compile units of later loads: 0 chooses from the processor count and the
// number of units (one for a small file), any other number is used as it is.
void ELF_SetLoadThreads(U32 threads);
// Whether later loads leave the DIEs the tables keep little of to the first question about their unit (the
// default), or enter every DIE at the load.
void ELF_SetDeferredDies(bool defer);
// Whether the loader threads read the units' DIEs from the section bytes (the default) or walk every DIE
// with libdwarf; the records are the same either way.
void ELF_SetScanDies(bool on);
// Every compile unit of an open file read as a loader thread reads it, on a session of its own: the records
// as text, to compare the two ways of reading. *walkedOut: the units libdwarf's walk read.
std::string ELF_DescribeUnitRecords(ELF_FILE* file, U32* walkedOut);
// Registers the locals and parameters the load left to their first question, of every unit: the file's
// tables are then as a load that registered everything at once made them.
void ELF_ExpandDeferredLocals(ELF_FILE* file);
// Registers the waiting locals and parameters of the unit that holds a DIE (a function, before its list of
// locals is read).
void ELF_ExpandLocalsOf(const ELF_FILE* file, ELF_DIE_KEY owner);
// Directory entry 0 of a compile unit's line table from version 5 on ("" for an older table, a unit without
// one or one that could not be read), as the load read it: false for a unit the load did not read.
bool ELF_GetUnitFirstLineDir(const ELF_FILE* file, ELF_DIE_KEY unit, const char** dir);
// Each file name of a unit's line table (dwarf_srcfiles' list, null for an entry without one) given to
// `take`, under the lock those names are built with; false when the table has none or could not be read.
bool ELF_ForEachSrcFile(Dwarf_Debug debug, Dwarf_Die unit, void* context,
                        void (*take)(void* context, const char* name));
// The compile units whose locals and parameters are still to be registered.
U64 ELF_GetDeferredLocalUnitCount(const ELF_FILE* file);
// Every entry of the DIE index, those of its spill tables as well, in no order.
std::vector<ELF_DIE_SLOT> ELF_GetDieIndexEntries(const ELF_FILE* file);
// Releases the DWARF state of a file (ELF_Close).
void ELF_ReleaseDebugInfo(ELF_FILE* file);

U64 ELF_GetDieListCount(const ELF_FILE* file, U32 key);
Dwarf_Die ELF_GetDieListEntry(const ELF_FILE* file, U32 key, U64 i);
// The key of a list entry whose DIE is registered, 0 otherwise; its libdwarf DIE is not made here.
ELF_DIE_KEY ELF_GetDieListKey(const ELF_FILE* file, U32 key, U64 i);

// Lists of a ready file as handles.
U64 ELF_GetCompileUnitCount(const ELF_FILE* file);
ELF_SYM_HANDLE ELF_GetCompileUnit(const ELF_FILE* file, U32 i);
// Entries first .. first + count - 1 of a list of a ready file as handles, as ELF_GetCompileUnit gives them
// one by one, into out; the number given (0 for a file that is not ready or a list that is not one).
U64 ELF_GetListHandles(const ELF_FILE* file, U32 key, U64 first, U64 count, ELF_SYM_HANDLE* out);

// Line rows of the program file.
U64 ELF_GetSrcLineCount();
I32 ELF_GetSrcLine(const ELF_FILE* file, U32 i, ELF_SRC_LINE* out);
// The file names of the line tables, one per unit and file number, in the order the rows first name them;
// valid until the rows are released.
U32 ELF_GetSrcLineFileNames(const ELF_FILE* file, void (*take)(const char* name));
// Frees the rows the queries above read; they are read again from the line programs when asked.
void ELF_ReleaseSrcLines(ELF_FILE* file);
// The units of the line rows, in the order of ELF_DIE_LIST_UNITS: what the load learned of each unit's rows
// without keeping them, and the rows of one read again (file indexes into the file's line files, whose names
// ELF_GetLineFileName gives); false when the unit has none.
U32 ELF_GetLineUnitCount(const ELF_FILE* file);
const ELF_LINE_UNIT* ELF_GetLineUnit(const ELF_FILE* file, U32 u);
const char* ELF_GetLineFileName(const ELF_FILE* file, U32 i);
// The row address spans of the units' sequences, by unit.
const ELF_LINE_SPAN* ELF_GetLineSpans(const ELF_FILE* file, U32* count);
bool ELF_ReadLineUnitRows(ELF_FILE* file, U32 u, std::vector<ELF_LINE_ROW>* rows);
// Macro definitions: count, and the text of entry i ("NAME replacement"); null when out of range.
U64 ELF_GetMacroCount(const ELF_FILE* file);
const char* ELF_GetMacroText(const ELF_FILE* file, U64 i);

ELF_SYM_HANDLE ELF_GetEntryFunction();

// The file's call-frame entries (dwarf_get_fde_list's FDE list), read again under ELFW_Lock on the first
// question after the open gave them back; null when the file has none.
Dwarf_Fde* ELF_GetFrameEntries(const ELF_FILE* file);

// The info record of a DIE, made (with its index entry) when absent; null when out of memory or range.
ELF_DIE_INFO* ELF_GetDieInfo(ELF_FILE* file, ELF_DIE_KEY key);
// The info record when the DIE has one, null otherwise: for readers, which need not make one.
const ELF_DIE_INFO* ELF_FindDieInfo(const ELF_FILE* file, ELF_DIE_KEY key);
// Parent offset of a DIE as the walk or a later iteration learned it; 0 when unknown.
U32 ELF_GetDieParent(const ELF_FILE* file, ELF_DIE_KEY key);
// The index holds the DIE's handle, or registered the DIE to make its handle on first use.
bool ELF_HasDieHandle(const ELF_FILE* file, ELF_DIE_KEY key);
// Whether the DIE's subtree holds a damaged child or sibling link: libdwarf, asked for such a DIE's
// sibling, scans the subtree and can follow the damaged link for ever.
bool ELF_IsSiblingUnsafe(const ELF_FILE* file, ELF_DIE_KEY key);
void ELF_SetDieParent(ELF_FILE* file, ELF_DIE_KEY key, U32 parent);
I32 ELF_RegisterDie(ELF_FILE* file, Dwarf_Die die);
Dwarf_Die ELF_ReadDieAt(Dwarf_Debug debug, U64 offset, bool isInfo, bool* notFoundOut);
U32 ELF_GetTagOfKey(ELF_FILE* file, U64 offset, bool isInfo);
ELF_DIE_KEY ELF_GetDieKey(Dwarf_Die die);
// The start of the compile unit that holds a DIE of .debug_info (the last unit start at or below its
// offset); all ones for a type-unit DIE or an offset before the first unit.
U64 ELF_GetUnitStartOf(const ELF_FILE* file, ELF_DIE_KEY key);
// Table index of a key; the total debug size or more names no DIE.
U64 ELF_GetDieTableIndex(const ELF_FILE* file, ELF_DIE_KEY key);
// The file whose libdwarf session a DIE belongs to.
ELF_FILE* ELF_GetDieFile(Dwarf_Die die);

// Memory from the file's record pool, zero-filled, released when the file closes; null when none is left.
void* ELF_PoolAlloc(ELF_FILE* file, U64 bytes);

// Name-index key of a name, tag and declaration flag.
U64 ELF_NameKey(const char* name, U32 tag, bool declaration);
// Value of the name index for a key (an ELF_DIE_KEY), 0 when absent.
U64 ELF_FindNameKey(const ELF_FILE* file, U64 nameKey);

// Reports a module code with up to two context texts (warnings 51, 52 and 62 carry them).
void ELF_ReportWithArgs(I32 code, MSG_FLAGS flags, const char* arg0, const char* arg1);

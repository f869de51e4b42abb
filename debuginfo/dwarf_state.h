// The DWARF state that an open program file carries: the libdwarf session and what the DWARF load
// builds from it.
#pragma once

#include <dwarf.h>
#include <libdwarf.h>

#include "foundation/chunk_array.h"
#include "foundation/types.h"

struct U64MAP;

// Source language of a file: 0 none (no debug information loaded), 1 C, 2 C++.
enum ELF_SRC_LANG : I32 { ELF_LANG_NONE = 0, ELF_LANG_C = 1, ELF_LANG_CPP = 2 };

// Number of per-file DIE lists (see ELF_DIE_LIST).
enum : U32 { ELF_DIE_LIST_COUNT = 7 };

// A block of the file's record pool; records live until the file is closed.
struct ELF_POOL_BLOCK {
  ELF_POOL_BLOCK* next;
  U64 used;
  U64 size;
};

// One line-table row, copied out of libdwarf when its unit is read (libdwarf's own rows are several
// times larger and would live as long as the file). 20 bytes, not 24: the rows of a large program are
// among the open's biggest tables while the store builds its own from them.
#pragma pack(push, 4)
struct ELF_LINE_ROW {
  U64 address;
  U32 line;
  U32 column;
  U32 file : 28;  // index into lineFiles
  U32 flags : 4;  // 1 basic block, 2 statement, 4 first of a sequence, 8 continues the line of the row before
};
#pragma pack(pop)
static_assert(sizeof(ELF_LINE_ROW) == 20, "line rows are packed");
// File indexes a row can hold: more files than this are refused as memory running out.
constexpr U32 kLineRowFileLimit = 1u << 28;

// A file of one unit's line table: the unit, its number there and its full name.
struct ELF_LINE_FILE {
  U64 unit;
  U32 fileNo;
  char* name;
};

// What the load learned of one compile unit's line rows without keeping them: the rows are read again from
// the unit's line program on the first question that needs them.
struct ELF_LINE_UNIT {
  U64 low;        // lowest row address, all ones without rows
  U64 high;       // highest row address
  U32 firstFile;  // the unit's files: lineFiles[firstFile, firstFile + fileCount)
  U32 fileCount;
  U32 rowCount;
  bool hasStatement;  // a row is a statement
};

// The lowest and highest row address of one sequence of a unit's rows.
struct ELF_LINE_SPAN {
  U64 low;
  U64 high;
  U32 unit;  // index into lineUnits
};

// What the file keeps per DIE it has seen, one entry of the DIE index: the key, what every walked DIE
// has (parent, tag, flags) and the number of its info record, which only the few DIEs that need more
// get (their handle among it: most DIEs never have one made).
struct ELF_DIE_SLOT {
  U32 key;     // table index + 1; 0 marks a free entry
  U32 parent;  // the parent's offset, 0 when unknown
  U32 info;    // 1 + the number of the DIE's ELF_DIE_INFO, 0 when it has none
  U16 tag;     // set when the DIE is registered
  U8 visited;
  U8 madeLater;  // registered without its handle: made from the offset on first use
};

// DIE table index -> slot, open addressing with linear probing. A table indexed by section offset would
// hold eight bytes per byte of .debug_info, most of them for offsets where no DIE starts.
struct ELF_DIE_INDEX {
  ELF_DIE_SLOT* entries;
  U64 capacity;  // a power of two, or 0
  U64 count;
  U64 span;    // the table indexes it is made for (the sections' size), 0 when unknown
  U32 stride;  // log2 of the table indexes one entry of a run stands for (see dwarf_load.cpp's HomeSlot)
  // The info records, in blocks that never move (callers keep pointers to records).
  void** infoBlocks;
  U64 infoBlockCapacity;
  U64 infoCount;
};

struct ELF_DWARF_STATE {
  Dwarf_Debug debug;  // the libdwarf session, null when none
  // The object-access interface libdwarf keeps a pointer to for the whole session.
  Dwarf_Obj_Access_Interface access;
  I32 srcLanguage;
  U8 cfaOffsetScale;
  bool tablesReady;  // the DIE tables and lists exist
  U16 version;       // highest compile-unit version
  U64 infoSize;
  U64 typesSize;
  U64 totalSize;
  I32 infoSection;  // section indexes, -1 when absent
  I32 typesSection;
  Dwarf_Die entryFunction;
  // Functions the replay appended, and 1 + the list positions of the first with DW_AT_main_subprogram
  // and of the first named "main" (0: none).
  U64 replayedFunctions;
  U64 mainSubprogramEntry;
  U64 namedMainEntry;
  U32 symbolCount;
  U64 dieCount;  // DIEs the unit walk visited
  U32 memberCount;
  U32 localCount;
  U32 fdeCount;
  U32 cieCount;
  Dwarf_Cie* cies;
  Dwarf_Fde* fdes;
  Dwarf_Signed rawCieCount;
  Dwarf_Signed rawFdeCount;
  // The open read the entries (their counts, return-address rule and warnings are the open's) and gave
  // them back; ELF_GetFrameEntries reads them again on the first question that needs one.
  bool framesReleased;
  U32 returnAddressRegister;
  // Per section index: 1 + the size libdwarf is shown (damaged trailing units cut off), 0 unknown yet.
  U64* sectionLimits;
  U32 sectionLimitCount;
  U64 frameBasePc;
  ELF_DIE_INDEX dies;
  // The locals and parameters of compile units whose registration waits for the first question that
  // touches one of them (dwarf_load.cpp's DEFERRED_LOCALS), null when none waited.
  void* deferredLocals;
  // Per compile unit key: directory entry 0 of its version 5 line table as the load read it, empty for
  // older tables or none (an std::unordered_map<U64, std::string>, null before the load).
  void* unitLineDirs;
  // Per compile unit DIE offset: the file names of its line table's header, as dwarf_srcfiles gives them,
  // where the loader read the header from its bytes; kept until the store's open takes them (an
  // std::unordered_map<U64, std::vector<const char*>> of lineFileNames' copies, null before the load).
  void* unitSrcFiles;
  // The replay's last owners of locals and members (ELF_DIE_INFO) and their keys.
  void* lastOwners[2];
  U64 lastOwnerKeys[2];
  CHUNK_ARRAY unitStarts;
  CHUNK_ARRAY typeUnitStarts;
  CHUNK_ARRAY macros;  // macro references (see ELF_GetMacroText)
  CHUNK_ARRAY lists[ELF_DIE_LIST_COUNT];
  U64MAP* nameIndex;
  ELF_POOL_BLOCK* pool;
  ELF_LINE_ROW* lineRows;
  U32 lineRowCount;
  U32 lineRowCapacity;
  ELF_LINE_FILE* lineFiles;
  U32 lineFileCount;
  U32 lineFileCapacity;
  // The distinct names lineFiles point to, each held once (most units name the same headers): an
  // std::unordered_set<std::string_view> over their bytes, null before the first.
  void* lineFileNames;
  // The load keeps no rows (lineRowsReleased from the start): a row query reads them all again.
  bool lineRowsReleased;
  // Per unit of ELF_DIE_LIST_UNITS, in its order.
  ELF_LINE_UNIT* lineUnits;
  U32 lineUnitCount;
  U32 lineUnitCapacity;
  ELF_LINE_SPAN* lineSpans;  // by unit, each unit's in row order
  U32 lineSpanCount;
  U32 lineSpanCapacity;
  // libdwarf contexts that own the macro entries referenced above.
  Dwarf_Macro_Context* macroContexts;
  U32 macroContextCount;
  U32 macroContextCapacity;
  Dwarf_Macro_Details* macinfo;  // .debug_macinfo entries, when the file has them
  Dwarf_Signed macinfoCount;
  // Load statistics.
  I64 typesTime;
  I64 infoTime;
  I64 lineTime;
  I64 macroTime;
  I64 frameTime;
};

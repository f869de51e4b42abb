// The ELF module: reads a program file's bytes into memory as they are asked for, normalises its ELF header,
// section headers and program headers, keeps them per open file in one of two file slots, reads the ELF
// symbol tables with their address and function indexes, keeps the symbol relocation table, and hands the
// DWARF sections to libdwarf. C style: integer results, module-wide state, no lock of its own but the one
// that serialises reading a file's bytes (callers serialise through the symbol store's lock). Queries answer
// a fixed none value for a file that is not ready; errors leave only through ELF_ErrorCallback.
#pragma once

#include "debuginfo/dwarf_state.h"
#include "foundation/elf_error_info.h"
#include "foundation/types.h"

typedef U64 ELF_SYM_HANDLE;

// Error codes of the module (ELF_GetErrorText gives their texts).
enum ELF_ERROR : I32 {
  ELF_ERR_INVALID_HANDLE = 43,
  ELF_ERR_RECURSION_LIMIT = 44,
  ELF_ERR_CONST_VALUE_SIZE = 45,
  ELF_ERR_IMPLICIT_VALUE_SIZE = 46,
  ELF_ERR_ENTRY_VALUE = 47,
  ELF_ERR_LOC_TOO_MANY_PARTS = 48,
  ELF_ERR_UNALIGNED_PIECES = 49,
  ELF_ERR_LOC_ELEMENT = 50,
  ELF_ERR_TYPE_UNIT = 51,
  ELF_ERR_COMPILE_UNIT = 52,
  ELF_ERR_DWARF5 = 53,
  ELF_ERR_SOURCE_FILES = 54,
  ELF_ERR_SOURCE_LINES = 55,
  ELF_ERR_MACROS = 56,
  ELF_ERR_CALL_FRAMES = 57,
  ELF_ERR_NAME_INDEX = 58,
  ELF_ERR_CFA_EXPRESSION = 59,
  ELF_ERR_CFA_VAL_EXPRESSION = 60,
  ELF_ERR_CFA_VALUE_TYPE = 61,
  ELF_ERR_DIE_AT_OFFSET = 62,
  ELF_ERR_NO_MAGIC = 63,
  ELF_ERR_NOT_EXECUTABLE = 64,
  ELF_ERR_CLASS_NONE = 65,
  ELF_ERR_DATA_NONE = 66,
  ELF_ERR_HEADER_VERSION = 67,
  ELF_ERR_FILE_VERSION = 68,
  ELF_ERR_TOO_MANY_FILES = 69,
  ELF_ERR_OPEN_FAILED = 70,
  ELF_ERR_FILE_SIZE = 71,
  ELF_ERR_OUT_OF_MEMORY = 72,
  ELF_ERR_READ = 73,
  ELF_ERR_DWARF_INIT = 74,
  ELF_ERR_DAMAGED_SECTION = 75,
  ELF_ERR_COMPRESSED_SECTION = 76,
  ELF_ERR_FILE_CHANGED = 77,
  ELF_ERR_SPLIT_UNITS_MISSING = 78,
  ELF_ERR_SPLIT_UNITS_UNREAD = 79,
};

// libdwarf's own errors are reported as this base plus libdwarf's error number, with libdwarf's
// message as text, so that they never collide with the module's codes above.
enum : I32 { ELF_DWARF_ERROR_BASE = 0x10000 };

// Ids of the sections that the DWARF side looks up by name (ELF_GetSectionIdName).
enum ELF_SECTION_ID : U32 {
  ELF_SEC_DEBUG_INFO = 0,
  ELF_SEC_DEBUG_TYPES,
  ELF_SEC_DEBUG_LOC,
  ELF_SEC_DEBUG_STR,
  ELF_SEC_DEBUG_ABBREV,
  ELF_SEC_DEBUG_FRAME,
  ELF_SEC_DEBUG_LINE,
  ELF_SEC_DEBUG_MACINFO,
  ELF_SEC_DEBUG_MACRO,
  ELF_SEC_DEBUG_RANGES,
  ELF_SEC_DEBUG_ARANGES,
  ELF_SEC_EH_FRAME,
  ELF_SEC_SYMTAB,
  ELF_SEC_STRTAB,
  ELF_SEC_SYMTAB_SHNDX,
  ELF_SEC_NOTE,
  ELF_SEC_NOTE_IAR,
  ELF_SEC_DEBUG_LOCLISTS,
  ELF_SEC_DEBUG_RNGLISTS,
  ELF_SEC_DEBUG_LINE_STR,
  ELF_SEC_DEBUG_NAMES,
  ELF_SEC_DEBUG_ADDR,
  ELF_SEC_DEBUG_STR_OFFSETS,
  ELF_SEC_ID_COUNT
};

// Normalised headers: 64-bit layouts in host byte order.
struct ELF_HEADER {
  U8 e_ident[16];
  U16 e_type;
  U16 e_machine;
  U32 e_version;
  U64 e_entry;
  U64 e_phoff;
  U64 e_shoff;
  U32 e_flags;
  U16 e_ehsize;
  U16 e_phentsize;
  U16 e_phnum;
  U16 e_shentsize;
  U16 e_shnum;
  U16 e_shstrndx;
};

struct ELF_SECTION_HEADER {
  U32 sh_name;
  U32 sh_type;
  U64 sh_flags;
  U64 sh_addr;
  U64 sh_offset;
  U64 sh_size;
  U32 sh_link;
  U32 sh_info;
  U64 sh_addralign;
  U64 sh_entsize;
};

struct ELF_PROGRAM_HEADER {
  U32 p_type;
  U32 p_flags;
  U64 p_offset;
  U64 p_vaddr;
  U64 p_paddr;
  U64 p_filesz;
  U64 p_memsz;
  U64 p_align;
};

// One normalised ELF symbol (64-bit layout, host byte order).
struct ELF_SYMBOL {
  U32 st_name;
  U8 st_info;  // low four bits: type
  U8 st_other;
  U16 st_shndx;
  U64 st_value;
  U64 st_size;
};
static_assert(sizeof(ELF_SYMBOL) == 24, "ELF_SYMBOL is the 24-byte symbol record");

// One entry of a file's segment table, one per program header.
struct ELF_SEGMENT {
  U64 p_vaddr;
  U64 p_paddr;
  U64 p_filesz;
  U64 p_memsz;
  U32 p_flags;
  U32 p_type;
  const U8* data;  // null when the segment has no file bytes; read on demand: ELF_GetSegmentBytes
};

// One entry of a section index.
struct ELF_SECTION_RANGE {
  U64 addr;
  U64 size;
  U32 index;
};

// A section index sorted by address, with the search cursor that remembers the last position.
struct ELF_SECTION_INDEX {
  ELF_SECTION_RANGE* entries;
  U32 count;
  I64 cursor;
};

// The first section of symbols that a symbol table section contributed, and where its names are.
struct ELF_SYMBOL_TABLE_PART {
  U32 firstIndex;   // table index of its first symbol
  U32 stringTable;  // section index of its string table (sh_link)
  U32 section;      // the symbol table section itself
};

// One open program file.
// A decompressed copy of a compressed debug section (see elf_compressed.h).
struct ELF_SECTION_COPY {
  U8* data;    // the decompressed bytes; null when the section was refused
  char* name;  // the plain name of a ".zdebug_" section, null for others
  bool refused;
};

// How an open file's bytes are read on demand (elf.cpp).
struct ELF_FILE_READER;
// The demangled names of a file's symbols, kept from their first question to the close (elf.cpp).
struct ELF_DEMANGLED_NAMES;

struct ELF_FILE {
  bool loaded;
  U32 symbolCount;
  U32 functionIndexCount;
  U32 fileSymbolCount;
  I32 strtabSection;  // section indexes, -1 when absent
  I32 symtabSection;
  I32 symtabShndxSection;
  I32 debugInfoSection;
  I32 debugTypesSection;
  U64 fileSize;
  I32 loadClock;
  // Counts the module's opens: what the log tells files apart by, where a file's address may be that
  // of one closed before it.
  U64 openSerial;
  // The file's bytes at their file offsets. Only what was asked for is read (ELF_GetSectionData,
  // ELF_GetSegmentData, ELF_GetFileImageData read it): the rest of the range is untouched memory, so
  // that bytes the store never reads take none; the headers are read at the open.
  U8* image;
  ELF_FILE_READER* reader;
  ELF_HEADER* header;
  ELF_SECTION_HEADER* sections;
  ELF_PROGRAM_HEADER* programHeaders;
  U32 sectionCount;  // entries of sections
  ELF_SYMBOL* symbols;
  ELF_SYMBOL** addressIndex;   // all symbols by (symbol address, table index)
  ELF_SYMBOL** functionIndex;  // one function symbol per start address
  ELF_SYMBOL** fileSymbolIndex;
  ELF_SYMBOL_TABLE_PART* symbolTableParts;
  U32 symbolTablePartCount;
  // Built when the file is opened with debug information; kept per file so that closing the other
  // slot's file never touches them.
  bool withDebugInfo;
  ELF_SEGMENT* segments;
  U32 segmentCount;
  ELF_SECTION_INDEX codeIndex;      // sections with SHF_EXECINSTR
  ELF_SECTION_INDEX dataIndex;      // other sections with SHF_ALLOC
  I32 lastRelocSection;             // relocation section found last by ELF_FindRelocEntry, -1 none
  ELF_SECTION_COPY* sectionCopies;  // per section index; null when no debug section is compressed
  ELF_DWARF_STATE dwarf;
  ELF_DEMANGLED_NAMES* demangledNames;  // made on the first question, set once (atomically)
};

// One entry of the symbol relocation table.
struct ELF_RELOC_RANGE {
  U64 start;
  U64 end;
  I64 offset;
  char spec[64];  // not terminated at full length: the spare bytes behind it are zero
  U8 spare[8];
};

// One relocation entry of a SHT_REL or SHT_RELA section.
struct ELF_RELOCATION {
  U32 r_type;
  U32 r_sym;
  U64 r_offset;
  I64 r_addend;
};

// Span of the program's symbols after relocation.
struct ELF_SYMBOL_SPAN {
  U64 low;   // all ones when there are no symbols
  U64 high;  // 0 when none
  U32 count;
};

// Receives every error, warning and information line of the module. For libdwarf's errors userArg
// is the handler's user argument, else null.
typedef void (*ELF_ERROR_CALLBACK)(const ELF_ERROR_INFO* info, void* userArg);
extern ELF_ERROR_CALLBACK ELF_ErrorCallback;

// Context texts of a libdwarf error, handed to libdwarf as the user argument of its error handler.
struct ELF_ERROR_CONTEXT_T {
  U32 count;
  const char* args[4];
};
extern ELF_ERROR_CONTEXT_T ELF_ERROR_CONTEXT;

// The message buffer: ELF_ReportInfo sends its text.
extern char ELF_MessageBuffer[2048];

extern ELF_SYMBOL_SPAN ELF_SymbolSpan;

// Opening and closing.
ELF_FILE* ELF_Open(const char* path, U8 withDebugInfo);
void ELF_Close(ELF_FILE* file);
void ELF_CloseIfReady(ELF_FILE* file);
bool ELF_IsFileReady(const ELF_FILE* file);
bool ELF_IsFileInSlot(const ELF_FILE* file);
bool ELF_IsOpening();
bool ELF_IsClosing();
ELF_FILE* ELF_GetCurrentFile();
// The current file's open serial (ELF_FILE::openSerial), 0 without one.
U64 ELF_GetCurrentOpenSerial();
void ELF_SetCurrentFile(ELF_FILE* file);
// Slot (0 or 1) of a file, -1 when it is in none; the file in a slot, or null.
I32 ELF_GetFileSlot(const ELF_FILE* file);
ELF_FILE* ELF_GetFileInSlot(U32 slot);

// Header, section and segment queries.
U8 ELF_GetFileClass(const ELF_FILE* file);
U8 ELF_GetByteOrder(const ELF_FILE* file);
U16 ELF_GetMachine();
U64 ELF_GetEntryPoint(const ELF_FILE* file);
I32 ELF_GetSrcLanguage(const ELF_FILE* file);
const char* ELF_GetProducer(const ELF_FILE* file, U32 i);
U32 ELF_GetSectionCount(const ELF_FILE* file);
const char* ELF_GetSectionName(const ELF_FILE* file, U32 i);
I32 ELF_FindSectionByName(const ELF_FILE* file, const char* name);
I32 ELF_FindSectionInCurrentFile(const char* name);
U32 ELF_GetSectionFlags(const ELF_FILE* file, U32 i);
U32 ELF_GetSectionType(const ELF_FILE* file, U32 i);
U64 ELF_GetSectionAddr(const ELF_FILE* file, U32 i);
U64 ELF_GetSectionSize(const ELF_FILE* file, U32 i);
const U8* ELF_GetSectionData(const ELF_FILE* file, U32 i);
const ELF_SECTION_HEADER* ELF_GetSectionHeader(const ELF_FILE* file, U32 i);
I32 ELF_GetSectionSegment(const ELF_FILE* file, U32 i);
const char* ELF_GetSectionIdName(U32 id);
U32 ELF_GetProgramHeaderCount(const ELF_FILE* file);
const ELF_PROGRAM_HEADER* ELF_GetProgramHeader(const ELF_FILE* file, U32 i);
const U8* ELF_GetSegmentData(const ELF_FILE* file, U32 i);
// Copies size bytes at a file offset without keeping them in the file's image (bytes it holds already
// are copied from it); false when the file no longer gives them (changed on disk, reported).
bool ELF_CopyFileBytes(const ELF_FILE* file, U64 offset, U64 size, U8* to);
U32 ELF_GetSegmentFlags(U32 i);
U64 ELF_GetSegmentFileSize(const ELF_FILE* file, U32 i);
U64 ELF_GetSegmentMemSize(const ELF_FILE* file, U32 i);
U64 ELF_GetSegmentSkip(U32 i);
// The image base: only the ELF header is sure to be read (the other accessors read what they give).
const U8* ELF_GetFileImage(const ELF_FILE* file);
const U8* ELF_GetFileImageData(U64 start, U64 end);
U64 ELF_GetNextSectionStart(U64 address, U64* offsetOut);
const ELF_HEADER* ELF_GetHeader(const ELF_FILE* file);
// The segment table of the program file (the file opened with debug information).
const ELF_SEGMENT* ELF_GetSegmentTable(U32* countOut);
// The file bytes of an entry of that table, read; null when it has none or they cannot be read.
const U8* ELF_GetSegmentBytes(const ELF_SEGMENT* segment);

// Errors and logging.
const char* ELF_GetErrorText(I32 code);
void ELF_ReportError(I32 code);
void ELF_ReportWarning(I32 code);
void ELF_ReportInfo();

// C++ demangling, cut to 2047 bytes; the raw name when the demangler refuses it. Safe on any thread.
// Lifetimes:
// - an ELF symbol's name (by handle or by file and index) is demangled once and kept by its file: the text
//   lives, unchanged, until that file is closed, as its raw name does, and a repeat question costs one
//   load. A caller that keeps it past a close copies it;
// - a DIE handle's name is ELF_DemangleName's of the DIE's name (asked under the store's lock, as the
//   DIE's name itself is);
// - ELF_DemangleName's text for any other text is the calling thread's own: it lives until the same
//   thread's next ELF_DemangleName, whatever other threads ask.
const char* ELF_GetSymbolDemangledName(ELF_SYM_HANDLE handle);
const char* ELF_GetElfSymbolDemangledName(const ELF_FILE* file, U32 i);
const char* ELF_DemangleName(const char* raw);
// The demangled name with its parameter list ("crunch(int)"), the calling thread's own text as
// ELF_DemangleName's; null for a name the demangler does not take.
const char* ELF_DemangleWithParameters(const char* raw);

// ELF symbols.
U32 ELF_GetElfSymbolCount(const ELF_FILE* file);
ELF_SYM_HANDLE ELF_GetElfSymbolHandle(const ELF_FILE* file, U32 i);
const ELF_SYMBOL* ELF_GetElfSymbol(const ELF_FILE* file, U32 i);
I32 ELF_GetElfSymbolSection(const ELF_FILE* file, U32 i);
U64 ELF_RoundSymbolValue(const ELF_SYMBOL* symbol);
U32 ELF_GetSortedElfSymbolCount(const ELF_FILE* file);
I32 ELF_GetSortedElfSymbolIndex(const ELF_FILE* file, U32 i);
I32 ELF_FindElfSymbolByAddr(const ELF_FILE* file, U64 address, bool exact);
I32 ELF_FindElfSymbolAt(const ELF_FILE* file, U64 address, bool exact, U32 type);
I32 ELF_FindElfSymbolByName(const char* name);
// Forms for any file in a slot, used while the file opens.
U32 ELF_GetElfSymbolCountInSlot(const ELF_FILE* file);
ELF_SYM_HANDLE ELF_GetElfSymbolHandleInSlot(const ELF_FILE* file, U32 i);
U64 ELF_GetElfSymbolAddrInSlot(const ELF_FILE* file, U32 i);
// Raw name of a symbol from its table's string table; null when unreadable.
const char* ELF_GetElfSymbolName(const ELF_FILE* file, U32 i);
// Table index of a symbol record of the file.
U32 ELF_GetElfSymbolIndex(const ELF_FILE* file, const ELF_SYMBOL* symbol);

I32 ELF_LoadSymbolTables(ELF_FILE* file);
void ELF_FixObjectSymbolSizes(ELF_FILE* file);
void ELF_FixFunctionSymbolSizes(ELF_FILE* file);
void ELF_BuildFunctionIndex(ELF_FILE* file);
void ELF_BuildFileSymbolIndex(ELF_FILE* file);

// Symbol relocation.
void ELF_AddRelocRange(const char* spec, I64 offset);
I32 ELF_ResolveRelocRange(ELF_RELOC_RANGE* entry);
U64 ELF_RelocateAddr(U64 address, U8 span, U8 slack);
U64 ELF_UnrelocateAddr(U64 address, U8 slack);
U32 ELF_GetRelocatedAddrRanges(ELF_SYM_HANDLE handle, U32 n, U64* ranges);
U32 ELF_GetRelocRangeCount();
const ELF_RELOC_RANGE* ELF_GetRelocRange(U32 i);
void ELF_ResolveAllRelocRanges();
void ELF_ClearRelocRanges();
void ELF_ComputeSymbolSpan(ELF_FILE* file);

// Relocation sections.
I32 ELF_GetRelocEntry(const ELF_FILE* file, U32 section, U32 i, ELF_RELOCATION* out);
I32 ELF_FindRelocEntry(U64 address, U32* sectionOut, U32* entryOut);
I32 ELF_GetRelocSymbol(U64 address, U64 value, const char** nameOut, U64* valueOut);

// Symbol handle queries; DIE handles are answered by the DWARF side (dwarf_die.h).
bool ELF_IsElfSymbolHandle(ELF_SYM_HANDLE handle);
U16 ELF_GetSymbolTag(ELF_SYM_HANDLE handle);
const char* ELF_GetSymbolRawName(ELF_SYM_HANDLE handle);
U64 ELF_GetElfSymbolValue(ELF_SYM_HANDLE handle);
U64 ELF_GetSymbolSize(ELF_SYM_HANDLE handle);
// (start, end) pairs, end exclusive; the count also when it exceeds capacity.
U32 ELF_GetSymbolAddrRanges(ELF_SYM_HANDLE handle, U32 capacity, U64* out);
ELF_SYM_HANDLE ELF_GetSymbolUnit(ELF_SYM_HANDLE handle);
U32 ELF_GetElfSymbolBinding(ELF_SYM_HANDLE handle);

// Opening and closing program files, their headers, sections and segments, and the module's errors.
#include "debuginfo/elf.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

// libiberty declares basename itself unless told that the C library does.
#define HAVE_DECL_BASENAME 1
#include <dwarf.h>
#include <libiberty/demangle.h>

#include "debuginfo/dwarf_die.h"
#include "debuginfo/dwarf_load.h"
#include "debuginfo/elf_compressed.h"
#include "debuginfo/elf_internal.h"
#include "debuginfo/elfw.h"
#include "debuginfo/mapped_bytes.h"
#include "debuginfo/split_units.h"

// The file stays open while it is in its slot, and its bytes are read into the image as they are first
// asked for: most of a large program's file (its code, data and the sections nothing reads) is never read.
// A change shows in the file's size or time and is refused with an error. A file replaced on disk (a new
// file under the name, as linkers write) is no change: the open descriptor still reads the bytes it opened.
// Large sections outside the program image (the debug sections) are mapped instead of read: copying them
// cost a large program's open a twentieth of its time and their size in memory, where a mapping's pages
// can be given back as the load passes them (they fault in again from the file). A mapped page shows what
// the file holds when it is touched, so a file rewritten in place after the mapping gives those sections'
// new bytes, and one cut short faults: the guard (mapped_bytes.h) gives zeros and the change is reported.
struct ELF_FILE_READER {
  int fd = -1;
  U64 mapSize = 0;  // bytes mapped for the image: the file's size rounded up to whole pages
  U64 pageSize = 4096;
  // Serialises reading: the loader threads ask for sections beside the opening thread.
  std::mutex lock;
  std::unique_ptr<std::atomic<U8>[]> pages;  // per page of the image: 1 once read
  std::unique_ptr<std::atomic<U8>[]>
      sections;  // per section: 1 once its bytes are read, 2 when they cannot be
  U32 sectionCount = 0;
  struct stat opened = {};  // the file's state at the open
  bool changed = false;
  std::atomic<bool> faulted{false};  // a mapped page was past the file's end (set by the fault guard)
};

ELF_MODULE_STATE ELF_State = {};
ELF_ERROR_CALLBACK ELF_ErrorCallback = nullptr;
ELF_ERROR_CONTEXT_T ELF_ERROR_CONTEXT = {};
char ELF_MessageBuffer[2048];

namespace {

constexpr U64 kAllOnes = ~0ull;

// The file last opened with debug information, while it is in its slot.
ELF_FILE* g_programFile = nullptr;

const char* const kErrorTexts[] = {
    "Invalid ELF file handle",
    "Recursion limit exceeded in ELF parser",
    "Symbol constant value data exceeds allocation size limit",
    "DW_OP_implicit_value with data size greater than 8 bytes is not supported",
    "DW_OP_entry_value opcode encountered that does not specify an entry location",
    "symbol location description contains more parts than can be stored",
    "byte-unaligned symbol data pieces not yet supported",
    "failed to parse location description element",
    "could not parse debug info for type unit",
    "could not parse debug info for compilation unit",
    "compilation unit with DWARF5 debug information detected - DWARF5 is not yet fully supported",
    "could not parse source file info for compilation unit",
    "could not parse source line info for compilation unit",
    "could not parse macro information",
    "could not parse call frame info for compilation unit",
    "could not initialize symbol name index",
    "evaluation of opcode 'DW_EXPR_EXPRESSION' not yet implemented",
    "evaluation of opcode 'DW_EXPR_VAL_EXPRESSION' not yet implemented",
    "unknown cfi register table value type",
    "a debug information entry (DIE) at a specific data section offset could not be parsed/generated",
    "file not tagged with ELF magic number",
    "not an executable ELF file",
    "file class is ELF_CLASS_NONE",
    "data encoding is ELF_DATA_NONE",
    "header version number is not EV_CURRENT",
    "unsupported file version number",
    "a maximum number of ELF files are already open",
    "file could not be opened for reading",
    "unexpected file size",
    "parser is out of memory",
    "error reading file data",
    "failed to initialize libdwarf library",
    "damaged DWARF section: the data from the offset given on is ignored",
    "compressed debug section could not be decompressed: it is not read",
    "the program file changed on disk since it was opened: what was not read yet is not read",
    "split debugging information not found: the functions, variables and macros of its units are missing",
    "split debugging information is not read: the functions, variables and macros of its units are missing",
};
static_assert(COUNTOF(kErrorTexts) == 79 - 43 + 1, "one text per error code 43 to 79");

const char* const kSectionIdNames[] = {
    ".debug_info",   ".debug_types",    ".debug_loc",         ".debug_str",
    ".debug_abbrev", ".debug_frame",    ".debug_line",        ".debug_macinfo",
    ".debug_macro",  ".debug_ranges",   ".debug_aranges",     ".eh_frame",
    ".symtab",       ".strtab",         ".symtab_shndx",      ".note",
    ".note.iar",     ".debug_loclists", ".debug_rnglists",    ".debug_line_str",
    ".debug_names",  ".debug_addr",     ".debug_str_offsets",
};
static_assert(COUNTOF(kSectionIdNames) == ELF_SEC_ID_COUNT, "one name per section id");

// Standard entry sizes by class: ELF header, program header, section header.
constexpr U32 kEhdrSize[2] = {52, 64};
constexpr U32 kPhdrSize[2] = {32, 56};
constexpr U32 kShdrSize[2] = {40, 64};

void Report(I32 code, MSG_FLAGS flags) {
  if (!ELF_ErrorCallback) return;
  ELF_ERROR_INFO info = {};
  info.code = code;
  info.flags = flags;
  info.text = ELF_GetErrorText(code);
  ELF_ErrorCallback(&info, nullptr);
}

bool Ready(const ELF_FILE* file) { return ELF_IsFileReady(file); }

// True when [offset, offset + size) lies inside a file of fileSize bytes.
bool InFile(U64 offset, U64 size, U64 fileSize) { return offset <= fileSize && size <= fileSize - offset; }

// True when two byte ranges overlap; empty ranges overlap nothing.
bool Overlap(U64 a, U64 aSize, U64 b, U64 bSize) {
  if (aSize == 0 || bSize == 0) return false;
  return a < b + bSize && b < a + aSize;
}

void ReadHeader(ELF_FILE* file) {
  const U8* p = file->image;
  ELF_HEADER* h = file->header;
  std::memcpy(h->e_ident, p, 16);
  bool big = h->e_ident[5] == 2;
  h->e_type = ELF_Read16(p + 16, big);
  h->e_machine = ELF_Read16(p + 18, big);
  h->e_version = ELF_Read32(p + 20, big);
  if (h->e_ident[4] == 2) {
    h->e_entry = ELF_Read64(p + 24, big);
    h->e_phoff = ELF_Read64(p + 32, big);
    h->e_shoff = ELF_Read64(p + 40, big);
    p += 48;
  } else {
    h->e_entry = ELF_Read32(p + 24, big);
    h->e_phoff = ELF_Read32(p + 28, big);
    h->e_shoff = ELF_Read32(p + 32, big);
    p += 36;
  }
  h->e_flags = ELF_Read32(p, big);
  h->e_ehsize = ELF_Read16(p + 4, big);
  h->e_phentsize = ELF_Read16(p + 6, big);
  h->e_phnum = ELF_Read16(p + 8, big);
  h->e_shentsize = ELF_Read16(p + 10, big);
  h->e_shnum = ELF_Read16(p + 12, big);
  h->e_shstrndx = ELF_Read16(p + 14, big);
}

I32 CheckHeader(const ELF_FILE* file) {
  const ELF_HEADER* h = file->header;
  if (h->e_ident[0] != 0x7F || h->e_ident[1] != 'E' || h->e_ident[2] != 'L' || h->e_ident[3] != 'F')
    return ELF_ERR_NO_MAGIC;
  if (h->e_type != 2) return ELF_ERR_NOT_EXECUTABLE;
  if (h->e_ident[4] == 0) return ELF_ERR_CLASS_NONE;
  if (h->e_ident[5] != 1 && h->e_ident[5] != 2) return ELF_ERR_DATA_NONE;
  if (h->e_ident[6] != 1) return ELF_ERR_HEADER_VERSION;
  if (h->e_version == 0) return ELF_ERR_FILE_VERSION;
  return 0;
}

// Number of section headers, with extended numbering through section header 0; 0 when that header
// lies outside the image.
U32 ComputeSectionCount(const ELF_FILE* file) {
  const ELF_HEADER* h = file->header;
  if (h->e_shnum != 0) return h->e_shnum;
  U8 cls = h->e_ident[4];
  if (cls != 1 && cls != 2) return 0;
  if (h->e_shoff == 0) return 0;
  U64 at = h->e_shoff + (cls == 2 ? 32 : 20);
  if (h->e_shoff > file->fileSize || !InFile(at, 4, file->fileSize)) return 0;
  if (!ELF_LoadImageBytes(file, at, 4)) return 0;
  return ELF_Read32(file->image + at, ELF_IsBigEndian(file));
}

// Index of the section-name string table, all ones when there is none.
U32 NameTableIndex(const ELF_FILE* file) {
  const ELF_HEADER* h = file->header;
  if (h->e_shstrndx != 0xFFFF) return h->e_shstrndx;
  U8 cls = h->e_ident[4];
  if (cls != 1 && cls != 2) return ~0u;
  U64 at = h->e_shoff + (cls == 2 ? 40 : 24);
  if (h->e_shoff > file->fileSize || !InFile(at, 4, file->fileSize)) return ~0u;
  if (!ELF_LoadImageBytes(file, at, 4)) return ~0u;
  return ELF_Read32(file->image + at, ELF_IsBigEndian(file));
}

I32 LoadProgramHeaders(ELF_FILE* file) {
  const ELF_HEADER* h = file->header;
  if (h->e_phnum == 0) return 0;
  bool is64 = ELF_Is64(file), big = ELF_IsBigEndian(file);
  U64 tableSize = U64(h->e_phnum) * h->e_phentsize;
  if (h->e_phentsize < kPhdrSize[is64] || !InFile(h->e_phoff, tableSize, file->fileSize) ||
      Overlap(h->e_phoff, tableSize, 0, kEhdrSize[is64]) ||
      !ELF_LoadImageBytes(file, h->e_phoff, tableSize)) {
    ELF_ReportError(ELF_ERR_READ);
    return -1;
  }
  file->programHeaders =
      static_cast<ELF_PROGRAM_HEADER*>(std::calloc(h->e_phnum, sizeof(ELF_PROGRAM_HEADER)));
  if (!file->programHeaders) {
    ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
    return -1;
  }
  for (U32 i = 0; i < h->e_phnum; ++i) {
    const U8* p = file->image + h->e_phoff + U64(i) * h->e_phentsize;
    ELF_PROGRAM_HEADER* ph = &file->programHeaders[i];
    ph->p_type = ELF_Read32(p, big);
    if (is64) {
      ph->p_flags = ELF_Read32(p + 4, big);
      ph->p_offset = ELF_Read64(p + 8, big);
      ph->p_vaddr = ELF_Read64(p + 16, big);
      ph->p_paddr = ELF_Read64(p + 24, big);
      ph->p_filesz = ELF_Read64(p + 32, big);
      ph->p_memsz = ELF_Read64(p + 40, big);
      ph->p_align = ELF_Read64(p + 48, big);
    } else {
      ph->p_offset = ELF_Read32(p + 4, big);
      ph->p_vaddr = ELF_Read32(p + 8, big);
      ph->p_paddr = ELF_Read32(p + 12, big);
      ph->p_filesz = ELF_Read32(p + 16, big);
      ph->p_memsz = ELF_Read32(p + 20, big);
      ph->p_flags = ELF_Read32(p + 24, big);
      ph->p_align = ELF_Read32(p + 28, big);
    }
  }
  return 0;
}

// Reads the section header table. Tables, string tables and section bytes that do not lie inside
// the image are refused, so that every later read of section data stays in the image.
I32 LoadSectionHeaders(ELF_FILE* file) {
  const ELF_HEADER* h = file->header;
  bool is64 = ELF_Is64(file), big = ELF_IsBigEndian(file);
  U32 count = ComputeSectionCount(file);
  if (count == 0) {
    if (h->e_shnum == 0 && h->e_shoff != 0 && !InFile(h->e_shoff, kShdrSize[is64], file->fileSize)) {
      ELF_ReportError(ELF_ERR_READ);
      return -1;
    }
    return 0;
  }
  U64 tableSize = U64(count) * h->e_shentsize;
  U64 phSize = U64(h->e_phnum) * h->e_phentsize;
  if (h->e_shentsize < kShdrSize[is64] || !InFile(h->e_shoff, tableSize, file->fileSize) ||
      Overlap(h->e_shoff, tableSize, 0, kEhdrSize[is64]) ||
      Overlap(h->e_shoff, tableSize, h->e_phoff, phSize) ||
      !ELF_LoadImageBytes(file, h->e_shoff, tableSize)) {
    ELF_ReportError(ELF_ERR_READ);
    return -1;
  }
  file->sections = static_cast<ELF_SECTION_HEADER*>(std::calloc(count, sizeof(ELF_SECTION_HEADER)));
  if (!file->sections) {
    ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
    return -1;
  }
  for (U32 i = 0; i < count; ++i) {
    const U8* p = file->image + h->e_shoff + U64(i) * h->e_shentsize;
    ELF_SECTION_HEADER* sh = &file->sections[i];
    sh->sh_name = ELF_Read32(p, big);
    sh->sh_type = ELF_Read32(p + 4, big);
    if (is64) {
      sh->sh_flags = ELF_Read64(p + 8, big);
      sh->sh_addr = ELF_Read64(p + 16, big);
      sh->sh_offset = ELF_Read64(p + 24, big);
      sh->sh_size = ELF_Read64(p + 32, big);
      sh->sh_link = ELF_Read32(p + 40, big);
      sh->sh_info = ELF_Read32(p + 44, big);
      sh->sh_addralign = ELF_Read64(p + 48, big);
      sh->sh_entsize = ELF_Read64(p + 56, big);
    } else {
      sh->sh_flags = ELF_Read32(p + 8, big);
      sh->sh_addr = ELF_Read32(p + 12, big);
      sh->sh_offset = ELF_Read32(p + 16, big);
      sh->sh_size = ELF_Read32(p + 20, big);
      sh->sh_link = ELF_Read32(p + 24, big);
      sh->sh_info = ELF_Read32(p + 28, big);
      sh->sh_addralign = ELF_Read32(p + 32, big);
      sh->sh_entsize = ELF_Read32(p + 36, big);
    }
    // Section 0 carries the extended counts, not bytes; SHT_NOBITS sections have no file bytes.
    if (i != 0 && sh->sh_type != 0 && sh->sh_type != 8 &&
        !InFile(sh->sh_offset, sh->sh_size, file->fileSize)) {
      std::free(file->sections);
      file->sections = nullptr;
      ELF_ReportError(ELF_ERR_READ);
      return -1;
    }
  }
  file->sectionCount = count;
  ELF_FILE_READER* reader = file->reader;
  reader->sections.reset(new (std::nothrow) std::atomic<U8>[count]());
  reader->sectionCount = reader->sections ? count : 0;
  U32 names = NameTableIndex(file);
  if (names != 0 && names != ~0u && (names >= count || file->sections[names].sh_type == 8)) {
    ELF_ReportError(ELF_ERR_READ);
    return -1;
  }
  file->strtabSection = ELF_FindSectionByName(file, ELF_GetSectionIdName(ELF_SEC_STRTAB));
  file->symtabSection = ELF_FindSectionByName(file, ELF_GetSectionIdName(ELF_SEC_SYMTAB));
  file->symtabShndxSection = ELF_FindSectionByName(file, ELF_GetSectionIdName(ELF_SEC_SYMTAB_SHNDX));
  file->debugInfoSection = ELF_FindSectionByName(file, ELF_GetSectionIdName(ELF_SEC_DEBUG_INFO));
  file->debugTypesSection = ELF_FindSectionByName(file, ELF_GetSectionIdName(ELF_SEC_DEBUG_TYPES));
  return 0;
}

// Fails an open that has put its file into a slot.
ELF_FILE* FailOpen(ELF_FILE* file) {
  ELF_Close(file);
  ELF_State.opening = false;
  return nullptr;
}

void FreeIndex(ELF_SECTION_INDEX* index) {
  std::free(index->entries);
  *index = {};
}

U64 SegmentSkip(const ELF_FILE* file, U32 i) {
  if (!file->programHeaders || i >= file->header->e_phnum) return 0;
  const ELF_PROGRAM_HEADER* ph = &file->programHeaders[i];
  U64 v = ph->p_vaddr, n = ph->p_filesz;
  if (v == kAllOnes || n == 0) return 0;
  U64 lowest = kAllOnes;
  for (U32 s = 0; s < file->sectionCount; ++s) {
    if (!(file->sections[s].sh_flags & 2)) continue;
    U64 a = ELF_GetSectionAddr(file, s), size = ELF_GetSectionSize(file, s);
    if (size == 0 || a == kAllOnes) continue;
    if (a >= v && size <= n && a - v <= n - size && a < lowest) lowest = a;
  }
  return lowest == kAllOnes ? 0 : lowest - v;
}

void CloseImage(ELF_FILE* file) {
  ELF_FILE_READER* reader = file->reader;
  if (!reader) return;
  if (file->image) {
    MappedBytes_Unregister(file->image, reader->mapSize);
    munmap(file->image, reader->mapSize);
  }
  if (reader->fd >= 0) ::close(reader->fd);
  delete reader;
  file->reader = nullptr;
  file->image = nullptr;
}

void ReportChanged(ELF_FILE_READER* reader) {
  if (reader->changed) return;
  reader->changed = true;
  ELF_ReportError(ELF_ERR_FILE_CHANGED);
}

// True while the file holds what it held at the open; reports the first change it sees.
bool Unchanged(ELF_FILE_READER* reader) {
  if (reader->changed) return false;
  if (reader->faulted.load(std::memory_order_acquire)) {
    ReportChanged(reader);
    return false;
  }
  struct stat now = {};
  const struct stat& was = reader->opened;
  if (fstat(reader->fd, &now) == 0 && now.st_size == was.st_size &&
      now.st_mtim.tv_sec == was.st_mtim.tv_sec && now.st_mtim.tv_nsec == was.st_mtim.tv_nsec)
    return true;
  ReportChanged(reader);
  return false;
}

// Files from this size on are read into huge pages.
constexpr U64 kHugeImageBytes = 16ull << 20;

// Sections from this size on that the program image does not hold are mapped.
constexpr U64 kMappedSectionBytes = 1ull << 20;

// Page flags: read into the image, or mapped from the file (which a release may give back: they fault in
// again from the file).
constexpr U8 kPageRead = 1, kPageMapped = 2;

// Maps the pages of [offset, offset + size) wholly inside it that are not read yet, from the file; the
// others are left to be read. Called with the reader's lock held.
void MapPages(const ELF_FILE* file, U64 offset, U64 size) {
  ELF_FILE_READER* reader = file->reader;
  const U64 page = reader->pageSize;
  const U64 first = (offset + page - 1) / page, end = (offset + size) / page;
  for (U64 p = first; p < end;) {
    if (reader->pages[p].load(std::memory_order_relaxed)) {
      ++p;
      continue;
    }
    U64 q = p + 1;
    while (q < end && !reader->pages[q].load(std::memory_order_relaxed)) ++q;
    U8* at = file->image + p * page;
    const size_t length = static_cast<size_t>((q - p) * page);
    if (MappedBytes_Register(at, length, &reader->faulted)) {
      if (mmap(at, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, reader->fd,
               static_cast<off_t>(p * page)) != MAP_FAILED) {
        for (U64 k = p; k < q; ++k) reader->pages[k].store(kPageMapped, std::memory_order_release);
      } else {
        // MAP_FIXED that fails may have unmapped the range: the image's own memory goes back there.
        mmap(at, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1,
             0);
        MappedBytes_Unregister(at, length);
      }
    }
    p = q;
  }
}

// Reads size bytes at a file offset; false when the file ends before them or cannot be read.
bool ReadAt(int fd, U64 offset, U64 size, U8* to) {
  while (size != 0) {
    const ssize_t got = pread(fd, to, std::min<U64>(size, 1ull << 30), static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    to += got;
    offset += static_cast<U64>(got);
    size -= static_cast<U64>(got);
  }
  return true;
}

// True when every page of [first, last] is read.
bool PagesRead(const ELF_FILE_READER* reader, U64 first, U64 last) {
  for (U64 p = first; p <= last; ++p)
    if (!reader->pages[p].load(std::memory_order_acquire)) return false;
  return true;
}

// Where a segment's file bytes go in the image, not read here; null when it has none.
const U8* SegmentBytes(const ELF_FILE* file, U32 i) {
  const ELF_PROGRAM_HEADER* ph = &file->programHeaders[i];
  if (ph->p_filesz == 0 || !InFile(ph->p_offset, ph->p_filesz, file->fileSize)) return nullptr;
  return file->image + ph->p_offset;
}

}  // namespace

bool ELF_LoadImageBytes(const ELF_FILE* file, U64 offset, U64 size) {
  ELF_FILE_READER* reader = file->reader;
  if (!reader || !InFile(offset, size, file->fileSize)) return false;
  if (size == 0) return true;
  const U64 page = reader->pageSize;
  const U64 first = offset / page, last = (offset + size - 1) / page;
  if (PagesRead(reader, first, last)) return true;
  std::lock_guard<std::mutex> lock(reader->lock);
  if (!Unchanged(reader)) return false;
  for (U64 p = first; p <= last;) {
    if (reader->pages[p].load(std::memory_order_relaxed)) {
      ++p;
      continue;
    }
    U64 end = p + 1;
    while (end <= last && !reader->pages[end].load(std::memory_order_relaxed)) ++end;
    const U64 from = p * page, to = std::min(end * page, file->fileSize);
    if (!ReadAt(reader->fd, from, to - from, file->image + from)) {
      // Shorter than at the open although its size and time say otherwise: changed all the same.
      ReportChanged(reader);
      return false;
    }
    for (U64 q = p; q < end; ++q) reader->pages[q].store(kPageRead, std::memory_order_release);
    p = end;
  }
  return true;
}

const U8* ELF_SectionFileBytes(const ELF_FILE* file, U32 i) {
  if (i >= file->sectionCount) return nullptr;
  const ELF_SECTION_HEADER* sh = &file->sections[i];
  if (sh->sh_type == 0 || sh->sh_type == 8 || !InFile(sh->sh_offset, sh->sh_size, file->fileSize))
    return nullptr;
  ELF_FILE_READER* reader = file->reader;
  if (!reader) return nullptr;
  if (i >= reader->sectionCount)
    return ELF_LoadImageBytes(file, sh->sh_offset, sh->sh_size) ? file->image + sh->sh_offset : nullptr;
  // One look at the section's state on the way of every string and symbol name read from it.
  U8 state = reader->sections[i].load(std::memory_order_acquire);
  if (state == 0) {
    if (!(sh->sh_flags & 2) && sh->sh_size >= kMappedSectionBytes) {
      std::lock_guard<std::mutex> lock(reader->lock);
      if (Unchanged(reader)) MapPages(file, sh->sh_offset, sh->sh_size);
    }
    state = ELF_LoadImageBytes(file, sh->sh_offset, sh->sh_size) ? 1 : 2;
    reader->sections[i].store(state, std::memory_order_release);
  }
  return state == 1 ? file->image + sh->sh_offset : nullptr;
}

void ELF_DropSectionFileBytes(const ELF_FILE* file, U32 i) {
  ELF_FILE_READER* reader = file->reader;
  if (!reader || i >= file->sectionCount || i >= reader->sectionCount) return;
  const ELF_SECTION_HEADER* sh = &file->sections[i];
  if (!InFile(sh->sh_offset, sh->sh_size, file->fileSize)) return;
  const U64 page = reader->pageSize;
  const U64 from = (sh->sh_offset + page - 1) / page * page, to = (sh->sh_offset + sh->sh_size) / page * page;
  if (to <= from) return;
  const ELF_HEADER* h = file->header;
  if (Overlap(from, to - from, 0, 64) ||
      Overlap(from, to - from, h->e_phoff, U64(h->e_phnum) * h->e_phentsize) ||
      Overlap(from, to - from, h->e_shoff, U64(file->sectionCount) * h->e_shentsize))
    return;
  for (U32 j = 1; j < file->sectionCount; ++j) {
    const ELF_SECTION_HEADER* other = &file->sections[j];
    if (j != i && other->sh_type != 0 && other->sh_type != 8 &&
        Overlap(from, to - from, other->sh_offset, other->sh_size))
      return;
  }
  for (U32 p = 0; file->programHeaders && p < h->e_phnum; ++p)
    if (Overlap(from, to - from, file->programHeaders[p].p_offset, file->programHeaders[p].p_filesz)) return;
  std::lock_guard<std::mutex> lock(reader->lock);
  reader->sections[i].store(0, std::memory_order_release);
  // Mapped pages stay mapped: given back, they fault in again from the file.
  for (U64 p = from / page; p < to / page; ++p)
    if (reader->pages[p].load(std::memory_order_relaxed) == kPageRead)
      reader->pages[p].store(0, std::memory_order_release);
  madvise(file->image + from, to - from, MADV_DONTNEED);
}

void ELF_ReleaseMappedBytes(const ELF_FILE* file, U64 offset, U64 size) {
  ELF_FILE_READER* reader = file ? file->reader : nullptr;
  if (!reader || !InFile(offset, size, file->fileSize)) return;
  const U64 page = reader->pageSize;
  const U64 first = (offset + page - 1) / page, end = (offset + size) / page;
  for (U64 p = first; p < end;) {
    if (reader->pages[p].load(std::memory_order_acquire) != kPageMapped) {
      ++p;
      continue;
    }
    U64 q = p + 1;
    while (q < end && reader->pages[q].load(std::memory_order_acquire) == kPageMapped) ++q;
    madvise(file->image + p * page, (q - p) * page, MADV_DONTNEED);
    p = q;
  }
}

bool ELF_CopyFileBytes(const ELF_FILE* file, U64 offset, U64 size, U8* to) {
  if (!ELF_IsFileInSlot(file) || !to || !file->reader || !InFile(offset, size, file->fileSize)) return false;
  ELF_FILE_READER* reader = file->reader;
  if (size == 0) return true;
  const U64 page = reader->pageSize;
  if (PagesRead(reader, offset / page, (offset + size - 1) / page)) {
    std::memcpy(to, file->image + offset, size);
    return true;
  }
  std::lock_guard<std::mutex> lock(reader->lock);
  if (!Unchanged(reader)) return false;
  if (ReadAt(reader->fd, offset, size, to)) return true;
  ReportChanged(reader);
  return false;
}

// ---- slots and state ----

bool ELF_IsFileInSlot(const ELF_FILE* file) {
  return file && (ELF_State.fileSlots[0] == file || ELF_State.fileSlots[1] == file);
}

bool ELF_IsFileReady(const ELF_FILE* file) {
  return ELF_IsFileInSlot(file) && file->loaded && !ELF_State.opening && !ELF_State.closing;
}

bool ELF_IsOpening() { return ELF_State.opening; }
bool ELF_IsClosing() { return ELF_State.closing; }
ELF_FILE* ELF_GetCurrentFile() { return ELF_State.current; }
U64 ELF_GetCurrentOpenSerial() { return ELF_State.current ? ELF_State.current->openSerial : 0; }
void ELF_SetCurrentFile(ELF_FILE* file) { ELF_State.current = file; }

I32 ELF_GetFileSlot(const ELF_FILE* file) {
  if (!file) return -1;
  if (ELF_State.fileSlots[0] == file) return 0;
  if (ELF_State.fileSlots[1] == file) return 1;
  return -1;
}

ELF_FILE* ELF_GetFileInSlot(U32 slot) { return slot < 2 ? ELF_State.fileSlots[slot] : nullptr; }

ELF_FILE* ELF_GetProgramFile() { return ELF_IsFileReady(g_programFile) ? g_programFile : nullptr; }

// ---- opening and closing ----

ELF_FILE* ELF_Open(const char* path, U8 withDebugInfo) {
  ELF_State.opening = true;
  I32 slot = !ELF_State.fileSlots[0] ? 0 : !ELF_State.fileSlots[1] ? 1 : -1;
  if (slot < 0) {
    ELF_ReportError(ELF_ERR_TOO_MANY_FILES);
    ELF_State.opening = false;
    return nullptr;
  }
  int fd = path ? ::open(path, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) {
    ELF_ReportError(ELF_ERR_OPEN_FAILED);
    ELF_State.opening = false;
    return nullptr;
  }
  struct stat opened = {};
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_size <= 0 ||
      opened.st_size > std::numeric_limits<I32>::max()) {
    ::close(fd);
    ELF_ReportError(ELF_ERR_FILE_SIZE);
    ELF_State.opening = false;
    return nullptr;
  }
  const U64 size = static_cast<U64>(opened.st_size);
  const long systemPage = sysconf(_SC_PAGESIZE);
  const U64 pageSize = systemPage > 0 ? static_cast<U64>(systemPage) : 4096;
  const U64 pageCount = (size + pageSize - 1) / pageSize;
  ELF_FILE* file = static_cast<ELF_FILE*>(std::calloc(1, sizeof(ELF_FILE)));
  ELF_FILE_READER* reader = new (std::nothrow) ELF_FILE_READER;
  if (reader) reader->pages.reset(new (std::nothrow) std::atomic<U8>[pageCount]());
  // Untouched pages of the mapping take no memory: only what is read does.
  void* mapped = mmap(nullptr, pageCount * pageSize, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
#ifdef MADV_HUGEPAGE
  // A large program's debug sections are read whole: in huge pages where the system gives them on request,
  // each read faults once per 2 MB instead of once per 4 KB (a refusal leaves small pages).
  if (mapped != MAP_FAILED && size >= kHugeImageBytes) madvise(mapped, pageCount * pageSize, MADV_HUGEPAGE);
#endif
  if (!file || !reader || !reader->pages || mapped == MAP_FAILED) {
    ::close(fd);
    std::free(file);
    delete reader;
    if (mapped != MAP_FAILED) munmap(mapped, pageCount * pageSize);
    ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
    ELF_State.opening = false;
    return nullptr;
  }
  reader->fd = fd;
  reader->mapSize = pageCount * pageSize;
  reader->pageSize = pageSize;
  reader->opened = opened;
  file->reader = reader;
  file->image = static_cast<U8*>(mapped);
  file->fileSize = size;
  const U8* image = file->image;
  // The identification and the header of the larger class; a file shorter than that is read whole.
  if (!ELF_LoadImageBytes(file, 0, std::min<U64>(size, 64))) {
    CloseImage(file);
    std::free(file);
    ELF_ReportError(ELF_ERR_READ);
    ELF_State.opening = false;
    return nullptr;
  }
  file->strtabSection = file->symtabSection = file->symtabShndxSection = -1;
  file->debugInfoSection = file->debugTypesSection = -1;
  file->lastRelocSection = -1;
  file->withDebugInfo = withDebugInfo != 0;

  ELF_State.fileSlots[slot] = file;
  file->loaded = false;
  ELF_State.current = file;
  file->loadClock = static_cast<I32>(std::clock());
  static std::atomic<U64> opens{0};
  file->openSerial = ++opens;

  file->header = static_cast<ELF_HEADER*>(std::calloc(1, sizeof(ELF_HEADER)));
  if (!file->header) {
    ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
    return FailOpen(file);
  }
  // A file too short for the header of its class: no magic is 63, otherwise the bytes are missing.
  bool magic = file->fileSize >= 4 && std::memcmp(image,
                                                  "\x7F"
                                                  "ELF",
                                                  4) == 0;
  U64 need = (file->fileSize > 4 && image[4] == 2) ? 64 : 52;
  if (file->fileSize < need) {
    ELF_ReportError(magic ? ELF_ERR_READ : ELF_ERR_NO_MAGIC);
    return FailOpen(file);
  }
  ReadHeader(file);
  if (I32 code = CheckHeader(file)) {
    ELF_ReportError(code);
    return FailOpen(file);
  }
  if (LoadProgramHeaders(file) < 0 || LoadSectionHeaders(file) < 0 || ELF_LoadSymbolTables(file) < 0)
    return FailOpen(file);

  if (!withDebugInfo) {
    ELF_State.opening = false;
    file->loaded = true;
    return file;
  }
  g_programFile = file;
  ELF_DecompressDebugSections(file, path);
  ELF_JoinSplitUnits(file, path);
  ELF_LoadDebugInfo(file);
  file->loaded = true;
  ELF_State.opening = false;
  ELF_ResolveAllRelocRanges();
  ELF_BuildSegmentTable(file);
  ELF_BuildSectionIndex(file);
  ELF_ComputeSymbolSpan(file);
  return file;
}

// Entries are written once (null, then the raw name or text of the store's) and read without a lock: the
// code-query workers ask for the same few thousand names on every row they write.
struct ELF_DEMANGLED_NAMES {
  explicit ELF_DEMANGLED_NAMES(U32 n) : names(new std::atomic<const char*>[n]()), count(n) {}
  std::unique_ptr<std::atomic<const char*>[]> names;  // per symbol table index
  U32 count;
  std::mutex lock;  // over the text store
  std::vector<std::unique_ptr<char[]>> blocks;
  size_t used = 0;  // bytes of the last block
};

void ELF_Close(ELF_FILE* file) {
  I32 slot = ELF_GetFileSlot(file);
  if (slot < 0) return;
  ELF_State.closing = true;
  // The relocation table and the symbol span belong to the file opened with debug information;
  // the tables built for a file are its own, so closing the other slot's file leaves them alone.
  if (file == g_programFile) {
    ELF_ClearRelocRanges();
    ELF_SymbolSpan = {kAllOnes, 0, 0};
    g_programFile = nullptr;
  }
  std::free(file->segments);
  file->segments = nullptr;
  file->segmentCount = 0;
  FreeIndex(&file->codeIndex);
  FreeIndex(&file->dataIndex);
  ELF_ReleaseDebugInfo(file);
  ELF_FreeSectionCopies(file);
  ELF_FreeSymbolTables(file);
  delete file->demangledNames;
  file->demangledNames = nullptr;
  std::free(file->sections);
  std::free(file->programHeaders);
  std::free(file->header);
  CloseImage(file);
  std::free(file);
  ELF_State.fileSlots[slot] = nullptr;
  ELF_State.current = nullptr;
  ELF_State.closing = false;
}

void ELF_CloseIfReady(ELF_FILE* file) {
  if (ELF_IsFileReady(file)) ELF_Close(file);
}

// ---- queries ----

U8 ELF_GetFileClass(const ELF_FILE* file) {
  return ELF_IsFileInSlot(file) && file->header ? file->header->e_ident[4] : 0;
}

U8 ELF_GetByteOrder(const ELF_FILE* file) {
  if (!ELF_IsFileInSlot(file) || !file->header) return 2;
  U8 data = file->header->e_ident[5];
  return data == 1 ? 0 : data == 2 ? 1 : 2;
}

U16 ELF_GetMachine() {
  ELF_FILE* file = ELF_IsFileInSlot(g_programFile) ? g_programFile : nullptr;
  return file && file->header ? file->header->e_machine : 0;
}

const ELF_HEADER* ELF_GetHeader(const ELF_FILE* file) {
  return ELF_IsFileInSlot(file) ? file->header : nullptr;
}

U64 ELF_GetEntryPoint(const ELF_FILE* file) {
  if (!Ready(file)) return kAllOnes;
  U64 entry = file->header->e_entry;
  if (entry == kAllOnes) return entry;
  return entry - entry % ELFW_GetInstAlignment();
}

I32 ELF_GetSrcLanguage(const ELF_FILE* file) { return Ready(file) ? file->dwarf.srcLanguage : 0; }

const char* ELF_GetProducer(const ELF_FILE* file, U32 i) {
  if (!Ready(file)) return "";
  U64 units = ELF_GetDieListCount(file, ELF_DIE_LIST_UNITS);
  U64 counter = 0;
  for (U64 u = 0; u < units; ++u) {
    Dwarf_Die die = ELF_GetDieListEntry(file, ELF_DIE_LIST_UNITS, u);
    const char* text = "";
    if (die) {
      Dwarf_Attribute attr = nullptr;
      Dwarf_Error error = nullptr;
      int res = dwarf_attr(die, DW_AT_producer, &attr, &error);
      if (res == DW_DLV_ERROR) dwarf_dealloc_error(file->dwarf.debug, error);
      if (res == DW_DLV_OK) {
        char* s = nullptr;
        error = nullptr;
        int sres = dwarf_formstring(attr, &s, &error);
        if (sres == DW_DLV_ERROR) dwarf_dealloc_error(file->dwarf.debug, error);
        dwarf_dealloc_attribute(attr);
        if (sres != DW_DLV_OK) continue;  // not readable as a string: not counted
        text = s ? s : "";
      }
    }
    if (counter++ == i) return text;
  }
  return "";
}

U32 ELF_GetSectionCount(const ELF_FILE* file) { return ELF_IsFileInSlot(file) ? file->sectionCount : 0; }

const ELF_SECTION_HEADER* ELF_GetSectionHeader(const ELF_FILE* file, U32 i) {
  if (!ELF_IsFileInSlot(file) || i >= file->sectionCount) return nullptr;
  return &file->sections[i];
}

bool ELF_SectionInImage(const ELF_FILE* file, U32 i) {
  if (i >= file->sectionCount) return false;
  if (file->sectionCopies && file->sectionCopies[i].data) return true;
  const ELF_SECTION_HEADER* sh = &file->sections[i];
  if (sh->sh_type == 0 || sh->sh_type == 8) return false;
  return InFile(sh->sh_offset, sh->sh_size, file->fileSize);
}

const char* ELF_StringAt(const ELF_FILE* file, U32 section, U64 offset) {
  if (!ELF_SectionInImage(file, section)) return nullptr;
  const ELF_SECTION_HEADER* sh = &file->sections[section];
  if (offset >= sh->sh_size) return nullptr;
  const char* start = reinterpret_cast<const char*>(ELF_GetSectionData(file, section));
  if (!start || !std::memchr(start + offset, 0, sh->sh_size - offset)) return nullptr;
  return start + offset;
}

const char* ELF_GetSectionName(const ELF_FILE* file, U32 i) {
  if (!ELF_IsFileInSlot(file) || i >= file->sectionCount) return nullptr;
  if (file->sectionCopies) {
    const ELF_SECTION_COPY& copy = file->sectionCopies[i];
    if (copy.refused) return "";
    if (copy.name) return copy.name;
  }
  U32 names = NameTableIndex(file);
  if (names == ~0u || names >= file->sectionCount) return nullptr;
  return ELF_StringAt(file, names, file->sections[i].sh_name);
}

I32 ELF_FindSectionByName(const ELF_FILE* file, const char* name) {
  if (!name || !ELF_IsFileInSlot(file)) return -1;
  for (U32 i = 0; i < file->sectionCount; ++i) {
    const char* n = ELF_GetSectionName(file, i);
    if (n && std::strcmp(n, name) == 0) return static_cast<I32>(i);
  }
  return -1;
}

I32 ELF_FindSectionInCurrentFile(const char* name) { return ELF_FindSectionByName(ELF_State.current, name); }

U32 ELF_GetSectionFlags(const ELF_FILE* file, U32 i) {
  if (!Ready(file) || i >= file->sectionCount) return 0;
  return static_cast<U32>(file->sections[i].sh_flags);
}

U32 ELF_GetSectionType(const ELF_FILE* file, U32 i) {
  if (!Ready(file) || i >= file->sectionCount) return 0;
  return file->sections[i].sh_type;
}

U64 ELF_GetSectionAddr(const ELF_FILE* file, U32 i) {
  if (!ELF_IsFileInSlot(file)) return 0;
  if (i >= file->sectionCount) return kAllOnes;
  return file->sections[i].sh_addr;
}

U64 ELF_GetSectionSize(const ELF_FILE* file, U32 i) {
  if (!ELF_IsFileInSlot(file) || i >= file->sectionCount) return 0;
  const ELF_SECTION_HEADER* sh = &file->sections[i];
  return std::min(sh->sh_size, kAllOnes - sh->sh_addr);
}

const U8* ELF_GetSectionData(const ELF_FILE* file, U32 i) {
  if (!ELF_IsFileInSlot(file) || !ELF_SectionInImage(file, i)) return nullptr;
  if (file->sectionCopies && file->sectionCopies[i].data) return file->sectionCopies[i].data;
  return ELF_SectionFileBytes(file, i);
}

I32 ELF_GetSectionSegment(const ELF_FILE* file, U32 i) {
  if (!Ready(file) || i >= file->sectionCount) return -1;
  U64 addr = file->sections[i].sh_addr;
  for (U32 p = 0; p < file->header->e_phnum; ++p) {
    const ELF_PROGRAM_HEADER* ph = &file->programHeaders[p];
    if (ph->p_vaddr == kAllOnes || ph->p_memsz == 0) continue;
    if (addr >= ph->p_vaddr && addr - ph->p_vaddr < ph->p_memsz) return static_cast<I32>(p);
  }
  return -1;
}

const char* ELF_GetSectionIdName(U32 id) { return id < ELF_SEC_ID_COUNT ? kSectionIdNames[id] : ""; }

U32 ELF_GetProgramHeaderCount(const ELF_FILE* file) {
  return Ready(file) && file->programHeaders ? file->header->e_phnum : 0;
}

const ELF_PROGRAM_HEADER* ELF_GetProgramHeader(const ELF_FILE* file, U32 i) {
  if (!ELF_IsFileInSlot(file) || !file->programHeaders || i >= file->header->e_phnum) return nullptr;
  return &file->programHeaders[i];
}

const U8* ELF_GetSegmentData(const ELF_FILE* file, U32 i) {
  if (!Ready(file) || !file->programHeaders || i >= file->header->e_phnum) return nullptr;
  const U8* data = SegmentBytes(file, i);
  const ELF_PROGRAM_HEADER* ph = &file->programHeaders[i];
  return data && ELF_LoadImageBytes(file, ph->p_offset, ph->p_filesz) ? data : nullptr;
}

U32 ELF_GetSegmentFlags(U32 i) {
  const ELF_FILE* file = ELF_State.current;
  if (!Ready(file) || !file->programHeaders || i >= file->header->e_phnum) return 0;
  return file->programHeaders[i].p_flags;
}

U64 ELF_GetSegmentFileSize(const ELF_FILE* file, U32 i) {
  if (!Ready(file) || !file->programHeaders || i >= file->header->e_phnum) return 0;
  return file->programHeaders[i].p_filesz;
}

U64 ELF_GetSegmentMemSize(const ELF_FILE* file, U32 i) {
  if (!Ready(file) || !file->programHeaders || i >= file->header->e_phnum) return 0;
  return file->programHeaders[i].p_memsz;
}

U64 ELF_GetSegmentSkip(U32 i) {
  const ELF_FILE* file = ELF_State.current;
  return Ready(file) ? SegmentSkip(file, i) : 0;
}

const U8* ELF_GetFileImage(const ELF_FILE* file) {
  return ELF_IsFileInSlot(file) && file->header ? file->image : nullptr;
}

// ---- segment table and section indexes ----

I32 ELF_BuildSegmentTable(ELF_FILE* file) {
  std::free(file->segments);
  file->segments = nullptr;
  file->segmentCount = 0;
  U32 n = file->programHeaders ? file->header->e_phnum : 0;
  if (n == 0) return 0;
  file->segments = static_cast<ELF_SEGMENT*>(std::calloc(n, sizeof(ELF_SEGMENT)));
  if (!file->segments) {
    ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
    return -1;
  }
  file->segmentCount = n;
  for (U32 i = 0; i < n; ++i) {
    const ELF_PROGRAM_HEADER* ph = &file->programHeaders[i];
    if (ph->p_vaddr == kAllOnes || ph->p_paddr == kAllOnes) continue;
    ELF_SEGMENT* s = &file->segments[i];
    s->p_vaddr = ph->p_vaddr;
    s->p_paddr = ph->p_paddr;
    s->p_filesz = ph->p_filesz;
    s->p_memsz = ph->p_memsz;
    s->p_flags = ph->p_flags;
    s->p_type = ph->p_type;
    s->data = SegmentBytes(file, i);
    U64 skip = SegmentSkip(file, i);
    if (ph->p_type == 1 && ph->p_filesz >= skip && skip != 0) {
      s->p_vaddr += skip;
      s->p_paddr += skip;
      if (s->data) s->data += skip;
      s->p_filesz -= skip;
      s->p_memsz = s->p_memsz >= skip ? s->p_memsz - skip : 0;
    }
  }
  return 0;
}

I32 ELF_BuildSectionIndex(ELF_FILE* file) {
  FreeIndex(&file->codeIndex);
  FreeIndex(&file->dataIndex);
  U32 code = 0, data = 0;
  for (U32 i = 0; i < file->sectionCount; ++i) {
    U64 flags = file->sections[i].sh_flags;
    if (flags & 4)
      ++code;
    else if (flags & 2)
      ++data;
  }
  ELF_SECTION_RANGE* codeEntries =
      static_cast<ELF_SECTION_RANGE*>(std::calloc(code + 1, sizeof(ELF_SECTION_RANGE)));
  ELF_SECTION_RANGE* dataEntries =
      static_cast<ELF_SECTION_RANGE*>(std::calloc(data + 1, sizeof(ELF_SECTION_RANGE)));
  if (!codeEntries || !dataEntries) {
    std::free(codeEntries);
    std::free(dataEntries);
    return -1;
  }
  file->codeIndex.entries = codeEntries;
  file->dataIndex.entries = dataEntries;
  for (U32 i = 0; i < file->sectionCount; ++i) {
    U64 flags = file->sections[i].sh_flags;
    ELF_SECTION_INDEX* index = (flags & 4) ? &file->codeIndex : (flags & 2) ? &file->dataIndex : nullptr;
    if (!index) continue;
    index->entries[index->count++] = {file->sections[i].sh_addr, ELF_GetSectionSize(file, i), i};
  }
  auto byAddr = [](const ELF_SECTION_RANGE& a, const ELF_SECTION_RANGE& b) {
    return a.addr != b.addr ? a.addr < b.addr : a.index < b.index;
  };
  std::sort(codeEntries, codeEntries + file->codeIndex.count, byAddr);
  std::sort(dataEntries, dataEntries + file->dataIndex.count, byAddr);
  return 0;
}

I64 ELF_FindSectionRange(ELF_SECTION_INDEX* index, U64 address) {
  I64 n = index->count;
  if (n == 0) return -1;
  const ELF_SECTION_RANGE* e = index->entries;
  // Code-query workers search beside the GUI thread: the hint is shared, any value of it gives the answer.
  std::atomic_ref<I64> cursor(index->cursor);
  I64 c = cursor.load(std::memory_order_relaxed);
  if (c < 0 || c >= n) c = 0;
  I64 p;
  if (e[c].addr == address) {
    p = c;
  } else if (address > e[c].addr) {
    I64 j = c;
    while (j < n && e[j].addr < address) ++j;
    p = j == n ? n - 1 : (e[j].addr > address ? j - 1 : j);
  } else {
    I64 j = c;
    while (j >= 0 && e[j].addr > address) --j;
    p = j;
  }
  if (p >= 0) cursor.store(p, std::memory_order_relaxed);
  return p;
}

U64 ELF_GetNextSectionStart(U64 address, U64* offsetOut) {
  ELF_FILE* file = ELF_GetProgramFile();
  if (!file) return kAllOnes;
  U64 best = kAllOnes;
  for (ELF_SECTION_INDEX* index : {&file->codeIndex, &file->dataIndex}) {
    I64 p = ELF_FindSectionRange(index, address);
    if (p < 0) continue;
    if (offsetOut) *offsetOut = address - index->entries[p].addr;
    for (I64 j = p; j < index->count; ++j) {
      if (index->entries[j].addr > address) {
        best = std::min(best, index->entries[j].addr);
        break;
      }
    }
  }
  return best;
}

const ELF_SEGMENT* ELF_GetSegmentTable(U32* countOut) {
  ELF_FILE* file = ELF_GetProgramFile();
  if (countOut) *countOut = file ? file->segmentCount : 0;
  return file ? file->segments : nullptr;
}

const U8* ELF_GetSegmentBytes(const ELF_SEGMENT* segment) {
  ELF_FILE* file = ELF_GetProgramFile();
  if (!file || !segment || !segment->data || segment < file->segments ||
      segment >= file->segments + file->segmentCount)
    return nullptr;
  const U64 offset = static_cast<U64>(segment->data - file->image);
  return ELF_LoadImageBytes(file, offset, segment->p_filesz) ? segment->data : nullptr;
}

const U8* ELF_GetFileImageData(U64 start, U64 end) {
  ELF_FILE* file = ELF_GetProgramFile();
  if (!file || !file->segments || end <= start) return nullptr;
  U64 fileStart = ELF_UnrelocateAddr(start, 1);
  U64 fileEnd = end - (start - fileStart);
  if (fileEnd <= fileStart) return nullptr;
  for (U32 i = 0; i < file->segmentCount; ++i) {
    const ELF_SEGMENT* s = &file->segments[i];
    if (!s->data || s->p_vaddr > fileStart || fileEnd < s->p_vaddr) continue;
    if (fileEnd - s->p_vaddr > s->p_filesz) continue;
    const U8* data = s->data + (fileStart - s->p_vaddr);
    return ELF_LoadImageBytes(file, static_cast<U64>(data - file->image), fileEnd - fileStart) ? data
                                                                                               : nullptr;
  }
  return nullptr;
}

// ---- errors ----

const char* ELF_GetErrorText(I32 code) {
  if (code < ELF_ERR_INVALID_HANDLE || code > ELF_ERR_SPLIT_UNITS_UNREAD) return "";
  return kErrorTexts[code - ELF_ERR_INVALID_HANDLE];
}

void ELF_ReportError(I32 code) { Report(code, MSG_FLAG_ALL_OUTPUTS | MSG_FLAG_ERROR); }
void ELF_ReportWarning(I32 code) { Report(code, MSG_FLAG_ALL_OUTPUTS | MSG_FLAG_WARNING); }

void ELF_ReportInfo() {
  if (!ELF_ErrorCallback) return;
  ELF_ERROR_INFO info = {};
  info.flags = MSG_FLAG_LOGFILE | MSG_FLAG_STDOUT | MSG_FLAG_INFO;
  info.text = ELF_MessageBuffer;
  ELF_ErrorCallback(&info, nullptr);
}

// ---- demangling ----

namespace {

constexpr size_t kNameCap = 2047;
constexpr size_t kNameBlockSize = 64 * 1024;
static_assert(kNameCap < kNameBlockSize);

// The file's table of demangled names, made on the first question; null when memory runs out.
ELF_DEMANGLED_NAMES* DemangledNamesOf(const ELF_FILE* file) {
  std::atomic_ref<ELF_DEMANGLED_NAMES*> slot(const_cast<ELF_FILE*>(file)->demangledNames);
  ELF_DEMANGLED_NAMES* known = slot.load(std::memory_order_acquire);
  if (known || file->symbolCount == 0) return known;
  ELF_DEMANGLED_NAMES* made = nullptr;
  try {
    made = new ELF_DEMANGLED_NAMES(file->symbolCount);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (slot.compare_exchange_strong(known, made, std::memory_order_acq_rel)) return made;
  delete made;
  return known;
}

// A copy of the first length bytes of text that lives as long as the table; null when memory runs out.
const char* KeepName(ELF_DEMANGLED_NAMES* memo, const char* text, size_t length) {
  std::lock_guard<std::mutex> guard(memo->lock);
  if (memo->blocks.empty() || kNameBlockSize - memo->used < length + 1) {
    try {
      memo->blocks.emplace_back(new char[kNameBlockSize]);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    memo->used = 0;
  }
  char* to = memo->blocks.back().get() + memo->used;
  std::memcpy(to, text, length);
  to[length] = 0;
  memo->used += length + 1;
  return to;
}

}  // namespace

// libiberty's demangler keeps no state between calls, so threads may demangle at once.
const char* ELF_DemangleName(const char* raw) {
  if (!raw) return nullptr;
  char* demangled = cplus_demangle(raw, DMGL_ANSI);
  if (!demangled) return raw;
  thread_local char buffer[kNameCap + 1];
  const size_t length = strnlen(demangled, kNameCap);
  std::memcpy(buffer, demangled, length);
  buffer[length] = 0;
  std::free(demangled);
  return buffer;
}

const char* ELF_DemangleWithParameters(const char* raw) {
  char* demangled = raw ? cplus_demangle(raw, DMGL_PARAMS | DMGL_ANSI) : nullptr;
  if (!demangled) return nullptr;
  thread_local char buffer[kNameCap + 1];
  const size_t length = strnlen(demangled, kNameCap);
  std::memcpy(buffer, demangled, length);
  buffer[length] = 0;
  std::free(demangled);
  return buffer;
}

const char* ELF_GetElfSymbolDemangledName(const ELF_FILE* file, U32 i) {
  if (!ELF_IsFileInSlot(file) || i >= file->symbolCount) return nullptr;
  ELF_DEMANGLED_NAMES* memo = DemangledNamesOf(file);
  if (!memo || i >= memo->count) return ELF_DemangleName(ELF_GetElfSymbolName(file, i));
  std::atomic<const char*>& entry = memo->names[i];
  const char* known = entry.load(std::memory_order_acquire);
  if (known) return known;
  const char* raw = ELF_GetElfSymbolName(file, i);
  if (!raw) return nullptr;
  const char* name = raw;
  if (char* demangled = cplus_demangle(raw, DMGL_ANSI)) {
    name = KeepName(memo, demangled, strnlen(demangled, kNameCap));
    std::free(demangled);
    if (!name) return ELF_DemangleName(raw);  // out of memory: the thread's own copy, not kept
  }
  // Two threads that asked at once keep the first answer; the other copy stays unused in the store.
  return entry.compare_exchange_strong(known, name, std::memory_order_acq_rel) ? name : known;
}

const char* ELF_GetSymbolDemangledName(ELF_SYM_HANDLE handle) {
  if (!ELF_IsElfSymbolHandle(handle)) return ELF_DemangleName(ELF_GetSymbolRawName(handle));
  const ELF_FILE* file = ELF_GetFileInSlot((handle & ELF_HANDLE_SLOT_BIT) ? 1 : 0);
  if (!ELF_IsFileReady(file)) return nullptr;
  return ELF_GetElfSymbolDemangledName(file, static_cast<U32>(handle));
}

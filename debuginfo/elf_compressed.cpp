// Compressed debug sections: SHF_COMPRESSED sections (zlib, and zstd where the build has libzstd) and
// the older ".zdebug_" sections are inflated once at open into copies the file keeps, so that libdwarf,
// the section checks and every other reader see plain ".debug_" sections. The libraries do the
// decompression; a section whose header or stream is damaged is refused whole, with an error naming it.
#include "debuginfo/elf_compressed.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "debuginfo/elf_internal.h"
#include "foundation/format.h"

#ifdef CORVANE_HAVE_ZSTD
#include <zstd.h>
#endif

namespace {

constexpr U64 kShfCompressed = 0x800;
constexpr U32 kChTypeZlib = 1;
constexpr U32 kChTypeZstd = 2;
// No stream of either library expands one byte to more than about 1,032 (zlib) or a few thousand
// (zstd, long runs): a larger claimed size is a damaged header, not an allocation to attempt.
constexpr U64 kMaxRatio = 4096;
constexpr U64 kMaxSection = 0xFFFFFFFFull;

struct Compressed {
  U32 type = 0;
  U64 size = 0;              // decompressed
  const U8* data = nullptr;  // the stream
  U64 length = 0;
};

// Refuses a section: it reads as absent from then on. reason: what was wrong, for the report, which names
// the file too: a program whose debug information is missing must say where from.
void Refuse(ELF_FILE* file, U32 i, const char* name, const char* path, const char* reason) {
  ELF_SECTION_COPY& copy = file->sectionCopies[i];
  std::free(copy.data);
  copy.data = nullptr;
  copy.refused = true;
  file->sections[i].sh_size = 0;
  file->sections[i].sh_type = 8;  // no bytes in the file
  file->sections[i].sh_flags &= ~kShfCompressed;
  const char* fileName = path ? Util_BaseName(path) : "?";
  char text[512];
  Util_SNPrintf(text, sizeof(text),
                "compressed debug section %s of %s could not be decompressed (%s): it is not read", name,
                fileName, reason);
  ELF_ERROR_INFO info = {};
  info.code = ELF_ERR_COMPRESSED_SECTION;
  info.flags = MSG_FLAG_ALL_OUTPUTS | MSG_FLAG_ERROR;
  info.args[0] = name;
  info.args[1] = reason;
  info.args[2] = path;
  info.argCount = 3;
  info.text = text;
  if (ELF_ErrorCallback) ELF_ErrorCallback(&info, nullptr);
}

// The stream and sizes of a compressed section; a text saying what is wrong, or null.
const char* ReadHeader(const ELF_FILE* file, U32 i, bool gnu, Compressed* out) {
  const ELF_SECTION_HEADER& sh = file->sections[i];
  const U8* p = ELF_SectionFileBytes(file, i);
  const U64 n = sh.sh_size;
  if (!p) return "its bytes could not be read";
  if (gnu) {
    // "ZLIB", the size as eight big-endian bytes, the zlib stream.
    if (n < 12 || std::memcmp(p, "ZLIB", 4) != 0) return "no ZLIB header";
    out->type = kChTypeZlib;
    out->size = ELF_Read64(p + 4, true);
    out->data = p + 12;
    out->length = n - 12;
    return nullptr;
  }
  const bool big = ELF_IsBigEndian(file);
  const U64 header = ELF_Is64(file) ? 24 : 12;
  if (n < header) return "section shorter than its compression header";
  out->type = ELF_Read32(p, big);
  out->size = ELF_Is64(file) ? ELF_Read64(p + 8, big) : ELF_Read32(p + 4, big);
  out->data = p + header;
  out->length = n - header;
  return nullptr;
}

const char* Inflate(const Compressed& c, U8* to) {
  z_stream z = {};
  if (inflateInit(&z) != Z_OK) return "zlib could not start";
  const char* failed = nullptr;
  U64 inLeft = c.length, outLeft = c.size;
  z.next_in = const_cast<Bytef*>(c.data);
  z.next_out = to;
  int res = Z_OK;
  // uInt counts at most 4 GiB a call: the buffers are handed over in slices.
  while (res == Z_OK) {
    const uInt inSlice = static_cast<uInt>(std::min<U64>(inLeft, std::numeric_limits<uInt>::max()));
    const uInt outSlice = static_cast<uInt>(std::min<U64>(outLeft, std::numeric_limits<uInt>::max()));
    z.avail_in = inSlice;
    z.avail_out = outSlice;
    res = inflate(&z, Z_FINISH);
    const U64 taken = inSlice - z.avail_in, given = outSlice - z.avail_out;
    inLeft -= taken;
    outLeft -= given;
    // Room and bytes left after a slice that moved something: the next slice.
    if (res == Z_BUF_ERROR && inLeft != 0 && outLeft != 0 && (taken != 0 || given != 0)) res = Z_OK;
  }
  if (res == Z_STREAM_END) {
    if (outLeft != 0) failed = "stream shorter than the size its header gives";
  } else if (res == Z_BUF_ERROR) {
    failed = outLeft == 0 ? "stream longer than the size its header gives" : "stream cut short";
  } else {
    failed = z.msg ? z.msg : "damaged zlib stream";
  }
  inflateEnd(&z);
  return failed;
}

const char* Decompress(const Compressed& c, U8* to) {
  if (c.type == kChTypeZlib) return Inflate(c, to);
#ifdef CORVANE_HAVE_ZSTD
  if (c.type == kChTypeZstd) {
    const size_t got = ZSTD_decompress(to, c.size, c.data, c.length);
    if (ZSTD_isError(got)) return ZSTD_getErrorName(got);
    return got == c.size ? nullptr : "stream shorter than the size its header gives";
  }
#endif
  return c.type == kChTypeZstd ? "zstd compression is not supported by this build"
                               : "unknown compression type";
}

bool Prefixed(const char* name, const char* prefix) {
  return name && std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

void ELF_DecompressDebugSections(ELF_FILE* file, const char* path) {
  if (!file || !file->sections || file->sectionCount == 0) return;
  for (U32 i = 1; i < file->sectionCount; ++i) {
    ELF_SECTION_HEADER& sh = file->sections[i];
    const char* name = ELF_GetSectionName(file, i);
    const bool gnu = Prefixed(name, ".zdebug_");
    if (sh.sh_type == 0 || sh.sh_type == 8 ||
        (!gnu && !((sh.sh_flags & kShfCompressed) && Prefixed(name, ".debug_"))))
      continue;
    if (!file->sectionCopies) {
      file->sectionCopies =
          static_cast<ELF_SECTION_COPY*>(std::calloc(file->sectionCount, sizeof(ELF_SECTION_COPY)));
      if (!file->sectionCopies) {
        ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
        return;
      }
    }
    ELF_SECTION_COPY& copy = file->sectionCopies[i];
    if (gnu) {
      // Known from here on by its plain name, as every reader looks it up.
      const size_t length = std::strlen(name);
      copy.name = static_cast<char*>(std::malloc(length));
      if (copy.name) {
        std::memcpy(copy.name, ".", 1);
        std::memcpy(copy.name + 1, name + 2, length - 1);  // ".zdebug_x" -> ".debug_x" and its zero
      }
    }
    const char* shown = copy.name ? copy.name : name;
    Compressed c;
    const char* failed = ReadHeader(file, i, gnu, &c);
    if (!failed && (c.size > kMaxSection || c.size / kMaxRatio > c.length + 1))
      failed = "size in the header out of bounds";
    if (!failed && c.size == 0) failed = "empty section";
    if (!failed) {
      copy.data = static_cast<U8*>(std::malloc(c.size));
      if (!copy.data) failed = "out of memory";
    }
    if (!failed) failed = Decompress(c, copy.data);
    if (failed) {
      Refuse(file, i, shown, path, failed);
      continue;
    }
    // Only the copy is read from here on.
    ELF_DropSectionFileBytes(file, i);
    sh.sh_size = c.size;
    sh.sh_flags &= ~kShfCompressed;
  }
  file->debugInfoSection = ELF_FindSectionByName(file, ELF_GetSectionIdName(ELF_SEC_DEBUG_INFO));
  file->debugTypesSection = ELF_FindSectionByName(file, ELF_GetSectionIdName(ELF_SEC_DEBUG_TYPES));
}

void ELF_FreeSectionCopies(ELF_FILE* file) {
  if (!file || !file->sectionCopies) return;
  for (U32 i = 0; i < file->sectionCount; ++i) {
    std::free(file->sectionCopies[i].data);
    std::free(file->sectionCopies[i].name);
  }
  std::free(file->sectionCopies);
  file->sectionCopies = nullptr;
}

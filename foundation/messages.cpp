// Preparing the catalogue, formatting its entries, and mapping ELF module errors onto them.
#include "foundation/messages.h"

#include <cstdarg>
#include <cstring>

#include "foundation/format.h"

char Msg_SharedBuffer[256];

namespace {

// A slot whose Id differs from its index counts as an unknown id, so every lookup treats it like
// one out of range.
const MSG_ENTRY* ValidEntry(I32 id) {
  if (id < 0 || id >= MSG_COUNT || Msg_Catalogue[id].Id != id) return nullptr;
  return &Msg_Catalogue[id];
}

bool IsEmpty(const char* s) { return !s || !*s; }

// Counts characters, not conversions: "%d %%" gives 3. Null gives 0.
I32 CountPercent(const char* s) {
  I32 n = 0;
  for (; s && *s; ++s)
    if (*s == '%') ++n;
  return n;
}

// The ELF module hands every argument over as text: each conversion of the line becomes a
// string conversion, keeping its flags, width and precision.
void TextOnlyFormat(const char* line, char* out, size_t size) {
  // "%08lx" becomes "%08s" and "%%" stays as it is. The test w + 1 < size reserves room for the
  // terminator.
  size_t w = 0;
  for (const char* p = line; *p && w + 1 < size;) {
    char c = *p++;
    out[w++] = c;
    if (c != '%') continue;
    while (*p && std::strchr("-+ #0'^", *p) && w + 1 < size) out[w++] = *p++;
    while (*p && (std::strchr("0123456789.*", *p)) && w + 1 < size) out[w++] = *p++;
    while (*p && std::strchr("hlLjzt", *p)) ++p;
    if (!*p || w + 1 >= size) break;
    out[w++] = *p == '%' ? '%' : 's';
    ++p;
  }
  out[w] = '\0';
}

}  // namespace

// Must run before Msg_Format, which reads acLine.
I32 Msg_InitCatalogue() {
  for (I32 i = 0; i < MSG_COUNT; ++i) {
    MSG_ENTRY& e = Msg_Catalogue[i];
    e.NumArgs = CountPercent(e.sTitle);
    if (e.Id != i) continue;
    const char* title = e.sTitle ? e.sTitle : "";
    bool plain =
        (e.Flags & MSG_FLAG_INFO) || (IsEmpty(e.sDescription) && IsEmpty(e.sCause) && IsEmpty(e.sRemedy));
    if (plain) {
      Util_SNPrintf(e.acLine, sizeof(e.acLine), "%s.", title);
    } else {
      const char* kind = (e.Flags & MSG_FLAG_WARNING) ? "warning" : (e.Flags & MSG_FLAG_ERROR) ? "error" : "";
      // The title goes in as an argument, so its own conversions survive for Msg_Format to fill:
      // id 12 with the error flag and title "Cannot open %s" becomes "error (12): Cannot open %s."
      Util_SNPrintf(e.acLine, sizeof(e.acLine), "%s (%u): %s.", kind, static_cast<unsigned>(i), title);
    }
  }
  return 0;
}

const char* Msg_Format(I32 id, char* buffer, I32 size, ...) {
  const MSG_ENTRY* e = ValidEntry(id);
  if (!e) return "";
  if (!buffer || size <= 0) {
    // A result placed here lasts only until the next call that falls back to this buffer.
    buffer = Msg_SharedBuffer;
    size = sizeof(Msg_SharedBuffer);
  }
  FORMAT_OUTPUT out = {0, size, buffer};
  va_list args;
  va_start(args, size);
  Util_VFormat(&out, e->acLine, args);
  va_end(args);
  return buffer;
}

// Unlike Msg_Format it has no shared fallback: a null buffer gives an empty string.
const char* Msg_FormatTitle(I32 id, char* buffer, I32 size, ...) {
  const MSG_ENTRY* e = ValidEntry(id);
  if (!e) return "";
  FORMAT_OUTPUT out = {0, size, buffer};
  va_list args;
  va_start(args, size);
  Util_VFormat(&out, e->sTitle, args);
  va_end(args);
  return buffer ? buffer : "";
}

const MSG_ENTRY* Msg_GetEntry(I32 id) { return ValidEntry(id); }

// The two numberings run in parallel only within blocks, so each block has its own offset: 20 maps
// to 119 and 63 to 0. Code 53 falls through to -1.
I32 Msg_IdFromElfError(I32 code) {
  if (code >= 1 && code <= 6) return 100 + (code - 1);
  if (code >= 7 && code <= 9) return 107 + (code - 7);
  if (code == 10) return 106;
  if (code == 11 || code == 12) return 110 + (code - 11);
  if (code == 13 || code == 14) return 113 + (code - 13);
  if (code == 15) return 112;
  if (code >= 16 && code <= 26) return 115 + (code - 16);
  if (code >= 27 && code <= 50) return 247 + (code - 27);
  if (code == 51 || code == 52) return 127 + (code - 51);
  if (code == 54) return 129;
  if (code >= 55 && code <= 61) return 271 + (code - 55);
  if (code == 62) return 126;
  if (code >= 63 && code <= 74) return code - 63;
  return -1;
}

// Paths are cut to their file name and a missing argument shows as "?". Other texts are returned
// as info's own pointer, valid only as long as that text.
const char* Msg_ElfErrorArg(const ELF_ERROR_INFO* info, U32 index) {
  if (!info || index > 3) return "";
  const char* arg = info->args[index];
  if (!arg) return "?";
  if (std::strchr(arg, '/') || std::strchr(arg, '\\')) return Util_BaseName(arg);
  return arg;
}

I32 Msg_FromElfError(const ELF_ERROR_INFO* info, MSG_ENTRY* out) {
  if (!info || !out) return -1;
  const MSG_ENTRY* e = ValidEntry(Msg_IdFromElfError(info->code));
  // Only four argument texts are passed below, so entries counting more are refused.
  if (!e || e->NumArgs > 4) return -1;
  char format[256];
  TextOnlyFormat(e->acLine, format, sizeof(format));
  char line[256];
  Util_SNPrintf(line, sizeof(line), format, Msg_ElfErrorArg(info, 0), Msg_ElfErrorArg(info, 1),
                Msg_ElfErrorArg(info, 2), Msg_ElfErrorArg(info, 3));
  *out = *e;
  // Copies the full array, so line and acLine must keep the same size.
  std::memcpy(out->acLine, line, sizeof(out->acLine));
  // The line is finished text now and takes no more arguments.
  out->NumArgs = 0;
  return 0;
}

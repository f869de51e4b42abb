// Bounded C string helpers and the readers of numbers from bytes and from text.
#include <cstdlib>
#include <cstring>

#include "foundation/format.h"

namespace {

const char* const kSpaces[11] = {"",       " ",       "  ",       "   ",       "    ",      "     ",
                                 "      ", "       ", "        ", "         ", "          "};

// The growing buffer shared by Util_Spaces and Util_Dashes.
char* g_fillBuffer = nullptr;
// Bytes allocated, terminator included, so a text of n characters fits only while n < g_fillSize.
I32 g_fillSize = 0;

// Each call rewrites the same buffer and may move it, so an earlier result is lost: after
// Util_Dashes(20), a call of Util_Spaces(20) turns the same memory into spaces. If growing fails,
// the old buffer stays valid and the caller gets an empty text.
const char* Fill(char c, I32 n) {
  if (n >= g_fillSize) {
    char* grown = static_cast<char*>(std::realloc(g_fillBuffer, static_cast<size_t>(n) + 1));
    if (!grown) return "";
    g_fillBuffer = grown;
    g_fillSize = n + 1;
  }
  std::memset(g_fillBuffer, c, static_cast<size_t>(n));
  g_fillBuffer[n] = '\0';
  return g_fillBuffer;
}

// Returns -1 for anything but a hexadecimal digit, the terminator included, which is what ends the
// parsing loops below.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// n is the size of dst with its terminator: n = 4 copies "abcdef" as "abc". With n = 0 or a null
// argument dst is left as it is, without a terminator being written.
char* Util_StrCopyN(char* dst, const char* src, U32 n) {
  if (!dst || !src || n == 0) return dst;
  U32 i = 0;
  for (; i + 1 < n && src[i]; ++i) dst[i] = src[i];
  dst[i] = '\0';
  return dst;
}

// Returns the start of the appended piece, not of the buffer; when nothing is appended it returns
// buf. n limits the characters read from src, while capacity is the whole size of buf, terminator
// included.
char* Util_StrAppendN(char* buf, const char* src, I32 n, I32 capacity) {
  if (!buf || !src || n <= 0 || capacity <= 0) return buf;
  size_t used = strnlen(buf, static_cast<size_t>(capacity));
  if (used + 1 >= static_cast<size_t>(capacity)) return buf;  // no room (or no terminator within capacity)
  size_t room = static_cast<size_t>(capacity) - 1 - used;
  size_t take = strnlen(src, static_cast<size_t>(n));
  if (take > room) take = room;
  if (take == 0) return buf;
  char* start = buf + used;
  std::memcpy(start, src, take);
  start[take] = '\0';
  return start;
}

// A null source gives an empty text, and the copy ends in two terminators. The caller owns the
// memory and releases it with free.
char* Util_StrDup(const char* src) {
  size_t len = src ? std::strlen(src) : 0;
  char* copy = static_cast<char*>(std::malloc(len + 2));
  if (!copy) return nullptr;
  if (len) std::memcpy(copy, src, len);
  copy[len] = '\0';
  copy[len + 1] = '\0';
  return copy;
}

// Adds the quotes in place and assumes a buffer of 256 bytes. The longest text accepted is 253
// characters, which puts the terminator at index 255.
I32 Util_StrQuote(char* text) {
  if (!text) return -1;
  size_t len = strnlen(text, 256);
  if (len + 2 >= 256) return -1;
  std::memmove(text + 1, text, len);
  text[0] = '"';
  text[len + 1] = '"';
  text[len + 2] = '\0';
  return 0;
}

// A result of 0 means either replaced or not found. The size test comes before the search, so a
// replacement that would not fit gives -1 even when the pattern is absent.
I32 Util_StrReplaceFirst(U32 size, char* text, const char* pattern, const char* replacement) {
  if (!text || !pattern || !replacement) return -1;
  size_t len = strnlen(text, size);
  size_t pl = std::strlen(pattern);
  size_t rl = std::strlen(replacement);
  if (len >= size ||
      static_cast<I64>(len) - static_cast<I64>(pl) + static_cast<I64>(rl) >= static_cast<I64>(size))
    return -1;
  if (pl == 0) return 0;  // an empty pattern occurs nowhere
  char* at = std::strstr(text, pattern);
  if (!at) return 0;
  // The tail moves first, its terminator included, because a longer replacement would otherwise
  // overwrite it.
  std::memmove(at + rl, at + pl, len - static_cast<size_t>(at - text) - pl + 1);
  std::memcpy(at, replacement, rl);
  return 0;
}

// Replaces matches from left to right without overlap and does not search the inserted text again.
// The final length is checked before anything is written, so text is unchanged whenever -1 is
// returned.
I32 Util_StrReplaceAll(U32 size, char* text, const char* pattern, const char* replacement) {
  if (!text || !pattern || !replacement) return -1;
  size_t len = strnlen(text, size);
  if (len >= size) return -1;
  size_t pl = std::strlen(pattern);
  size_t rl = std::strlen(replacement);
  if (pl == 0) return 0;  // an empty pattern occurs nowhere
  size_t count = 0;
  for (const char* p = std::strstr(text, pattern); p; p = std::strstr(p + pl, pattern)) ++count;
  if (count == 0) return 0;
  size_t final = len - count * pl + count * rl;
  if (final >= size) return -1;
  if (rl <= pl) {
    // Shrinking or equal: one forward pass in place.
    char* w = text;
    // r reads and w writes; since a replacement is no longer than the pattern, w never passes r
    // and the search always sees unread text.
    const char* r = text;
    for (const char* p = std::strstr(r, pattern); p; p = std::strstr(r, pattern)) {
      size_t keep = static_cast<size_t>(p - r);
      std::memmove(w, r, keep);
      w += keep;
      std::memcpy(w, replacement, rl);
      w += rl;
      r = p + pl;
    }
    std::memmove(w, r, std::strlen(r) + 1);
  } else {
    // Growing: build the text backwards from its final end so nothing unread is overwritten.
    size_t* spots = static_cast<size_t*>(std::malloc(count * sizeof(size_t)));
    if (!spots) return -1;
    size_t k = 0;
    for (const char* p = std::strstr(text, pattern); p; p = std::strstr(p + pl, pattern))
      spots[k++] = static_cast<size_t>(p - text);
    // For "a,b,c" with "," replaced by "::", len is 5 and final is 7. The matches at 3 and 1 are
    // handled in that order: "c" moves to 6, "::" goes to 4, "b" to 3 and "::" to 1. The text
    // before the first match is already in place.
    size_t r = len;  // end of the unread source
    size_t w = final;
    text[w] = '\0';
    while (k > 0) {
      size_t at = spots[--k];
      size_t tail = r - (at + pl);
      w -= tail;
      std::memmove(text + w, text + at + pl, tail);
      w -= rl;
      std::memcpy(text + w, replacement, rl);
      r = at;
    }
    free(spots);
  }
  return 0;
}

const char* Util_Spaces(I32 n) {
  if (n < 1) return "";
  if (n <= 10) return kSpaces[n];
  return Fill(' ', n);
}

// Has no fixed table for short lengths, so each result uses the shared buffer; Util_Spaces up to
// 10 does not.
const char* Util_Dashes(I32 n) {
  if (n < 1) return "";
  return Fill('-', n);
}

// Zero counts as one digit; 0xFF gives 2 and 0x100 gives 3.
I32 Util_HexDigitCount(U64 v) {
  I32 n = 1;
  while (v >>= 4) ++n;
  return n;
}

// Returns a pointer into path, so it lives as long as path does. Both kinds of slash count, and a
// path that ends in one gives an empty name.
const char* Util_BaseName(const char* path) {
  if (!path) return "";
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  return base;
}

// Assembles the value byte by byte, so neither alignment nor the byte order of the host matters:
// 12 34 56 78 reads as 0x12345678 big-endian and 0x78563412 otherwise.
U32 Util_ReadU32(const U8* bytes, bool bigEndian) {
  if (!bytes) return 0;
  U32 v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<U32>(bytes[i]) << (bigEndian ? 8 * (3 - i) : 8 * i);
  return v;
}

U64 Util_ReadU64(const U8* bytes, bool bigEndian) {
  if (!bytes) return 0;
  U64 v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<U64>(bytes[i]) << (bigEndian ? 8 * (7 - i) : 8 * i);
  return v;
}

// The text must start with a digit: no blanks or sign are skipped. Reading stops at the first
// other character, so "12ab" gives 12, and a leading zero does not mean octal. Larger values keep
// their low 32 bits.
I32 Util_ParseNumber(const char* text, U32* out) {
  if (!text || !(*text >= '0' && *text <= '9')) return -1;
  U32 v = 0;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    const char* p = text + 2;
    if (HexValue(*p) < 0) return -1;
    for (; HexValue(*p) >= 0; ++p) v = v * 16 + static_cast<U32>(HexValue(*p));
  } else {
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) v = v * 10 + static_cast<U32>(*p - '0');
  }
  if (out) *out = v;
  return 0;
}

// Digits are hexadecimal with or without "0x", so "-10" gives -16. The cursor moves past the
// number only on success, which lets a caller read several in a row or try something else after
// -1.
I32 Util_ParseHex64(const char** cursor, I64* out) {
  if (!cursor || !*cursor) return -1;
  const char* p = *cursor;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  if (HexValue(*p) < 0) return -1;
  U64 v = 0;
  for (; HexValue(*p) >= 0; ++p) v = (v << 4) | static_cast<U64>(HexValue(*p));
  *cursor = p;
  if (out) *out = static_cast<I64>(negative ? 0 - v : v);
  return 0;
}

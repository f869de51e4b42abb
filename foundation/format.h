// The program's own printf engine and the small C text helpers around it: bounded copies and
// replacements, number readers, and the texts of byte sizes, times, frequencies and IEEE bit layouts.
#pragma once

#include <cstdarg>

#include "foundation/types.h"

// Output record of the engine. Buffer may be null: then only Len counts.
struct FORMAT_OUTPUT {
  I32 Len;       // characters produced so far, counting those that did not fit
  I32 Capacity;  // size of Buffer in bytes, terminator included
  char* Buffer;
};

// Output record of the bit displays; a character is appended only while Len + 1 < Capacity and
// Len < Limit.
struct BITS_OUTPUT {
  char* Buffer;
  I32 Capacity;
  I32 Len;
  I32 Limit;
};

// One (count, size) pair of a block list; a pair with Count 0 ends the list.
struct SIZE_BLOCK {
  I32 Count;
  I32 Size;
};

// Process-wide result buffer of several formatters; valid until the next writer. GUI thread only.
extern char Util_SharedTextBuffer[2048];

// Formatting engine. Integer length modifiers read the native widths of this platform
// ("l", "z", "t" are 64-bit here); "L" means long long for integers and long double for floats.
I32 Util_VFormat(FORMAT_OUTPUT* out, const char* format, va_list args);
char* Util_SNPrintf(char* buffer, I32 size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// C text helpers.
char* Util_StrCopyN(char* dst, const char* src, U32 n);
char* Util_StrAppendN(char* buf, const char* src, I32 n, I32 capacity);
char* Util_StrDup(const char* src);
I32 Util_StrQuote(char* text);
I32 Util_StrReplaceFirst(U32 size, char* text, const char* pattern, const char* replacement);
I32 Util_StrReplaceAll(U32 size, char* text, const char* pattern, const char* replacement);
const char* Util_Spaces(I32 n);
const char* Util_Dashes(I32 n);
I32 Util_HexDigitCount(U64 v);
const char* Util_BaseName(const char* path);

// Number readers.
U32 Util_ReadU32(const U8* bytes, bool bigEndian);
U64 Util_ReadU64(const U8* bytes, bool bigEndian);
I32 Util_ParseNumber(const char* text, U32* out);
I32 Util_ParseHex64(const char** cursor, I64* out);
// The first run of hexadecimal digits and 'x' in a text (a leading "0x" allowed) as a number; 0, or -1
// without such a run or for one longer than 16 characters.
I32 Util_ParseHexRun(const char* text, U64* out);

// Texts of quantities.
void Util_FormatByteSize(I64 bytes, char* out64);
U32 Util_FormatSizeList(const SIZE_BLOCK* const* lists, U32 count, char* out256);
// Flash sector lists: each an array of (sector count, sector size, unused) triples of U32 that ends at a
// count of 0, read at most UTIL_FLASH_SECTOR_LIST_MAX triples. Writes each list's byte total as
// Util_FormatByteSize does, joined by " + " and cut at 255 characters, or "-" without lists; returns the
// sum of the totals, saturated at 0xFFFFFFFF.
constexpr U32 UTIL_FLASH_SECTOR_LIST_MAX = 256;
U32 Util_FormatFlashSize(const U32* const* lists, U32 count, char* out256);
const char* Util_FormatTime(U64 count, bool unit, bool nanoseconds, bool separators);
I32 Util_TimeTextWidth(U64 count);
const char* Util_FormatFrequency(I32 hertz, char* out20);
char* Util_FormatGroupedDecimal(U64 v, I32 width, char* out16);
I32 Util_FormatDoubleBits(BITS_OUTPUT* out, U64 sign, U64 exponent, U64 mantissa);
I32 Util_FormatFloatBits(BITS_OUTPUT* out, U64 sign, U32 exponent, U32 mantissa);

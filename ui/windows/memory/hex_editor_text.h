// The hex editor's line text and its columns: one line is the line address, the line's bytes as hexadecimal
// items and the same bytes as characters. The layout values are plain data here, so that the text and the
// column arithmetic are functions of (layout, bytes, statuses) that need no widget; the editor fills one
// layout from its own state every time it asks.
#pragma once

#include <QByteArray>

#include "foundation/types.h"

// Byte status codes of a memory read.
enum : U8 {
  HEX_BYTE_VALID = 0,
  HEX_BYTE_UNREADABLE = 1,
  HEX_BYTE_NO_DATA = 3,  // also what buffers hold before a read
};

struct HEX_EDITOR_LAYOUT {
  U32 AddrSize = 4;        // S: 1, 2, 4 or 8
  U64 MaxAddr = ~0ull;     // M: the highest address
  U32 ItemSize = 1;        // B: 1, 2, 4 or 8
  U32 BytesPerLine = 16;   // L
  bool BigEndian = false;  // E: the first byte of an item is its most significant one
  U64 ViewStart = 0;       // V: the address of the first shown line

  // G: 16 for 8-byte items, else 8.
  U32 GroupSize() const { return ItemSize == 8 ? 16 : 8; }
  // N
  U32 ItemsPerLine() const { return ItemSize ? BytesPerLine / ItemSize : 0; }
  // R: the group blanks between the items of a line.
  U32 GroupBlanks() const;
  // 2L + N + R: the columns of the item part.
  U32 ItemPartWidth() const { return 2 * BytesPerLine + ItemsPerLine() + GroupBlanks(); }
  // T: the first column of the character part.
  U32 CharPartStart() const { return 2 * AddrSize + 3 + ItemPartWidth(); }
  // The characters of a whole line with its line feed: what a buffer for one line must hold.
  U32 LineTextLength() const { return CharPartStart() + BytesPerLine + 1; }

  // Bytes per line for a line area `width` pixels wide: the largest power of two not above what fits (a
  // byte takes two digits, its shares of an item's and a group's blank and its character), 0 below 25
  // columns.
  static U32 BytesPerLineForWidth(I32 width, I32 charWidth, U32 addrSize, U32 itemSize);

  // ---- text ----
  // Writes the line at `address` with n bytes (each with its status code; either may be null: dots) and
  // answers the position after it. Writes nothing past `end`: a buffer too short gets a cut line.
  char* FormatLine(char* out, char* end, U64 address, U32 n, const U8* bytes, const U8* statuses) const;
  char* FormatLineItems(char* out, char* end, U32 n, const U8* bytes, const U8* statuses) const;
  char* FormatLineChars(char* out, char* end, U32 n, const U8* bytes, const U8* statuses) const;
  // The line in a buffer sized from the layout.
  QByteArray LineText(U64 address, U32 n, const U8* bytes, const U8* statuses) const;

  // ---- addresses and columns ----
  // The first address of the line that holds `a` (lines follow V modulo L).
  U64 GetLineStart(U64 a) const;
  U64 GetItemStart(U64 a) const;
  // The line index of `a` in the view; -1 before the view start or beyond 2^31 - 1 lines.
  I32 GetLineOfAddress(U64 a) const;
  I32 GetDigitOrderOfByte(U64 a) const;
  I32 GetColumnOfByte(U64 a, U8 nibble) const;
  I32 GetCharColumnOfByte(U64 a) const;
  U64 GetAddressAt(I32 line, I32 column) const;
  U8 GetNibbleAt(I32 column) const;
};

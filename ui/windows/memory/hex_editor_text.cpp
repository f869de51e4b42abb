/*
 * Builds one text line of a memory view and translates between addresses and columns of that text.
 * FormatLine writes the address digits, two blanks, the hexadecimal items, one blank and the
 * characters, and LineText runs it on a buffer of its own. The column functions do not look at the
 * text: they work out the same widths from the layout, so a change to what the formatters write
 * must be matched in GroupBlanks, GetColumnOfByte, GetAddressAt and GetNibbleAt.
 */
#include "ui/windows/memory/hex_editor_text.h"

#include <cstdlib>

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// Appends one character while there is room.
inline void Put(char*& p, char* end, char c) {
  if (p < end) *p++ = c;
}

inline bool IsPrintable(U8 c) { return (c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c != 0xAD); }

}  // namespace

// With width 640, charWidth 8, 4 address bytes and 1-byte items there are 80 columns, a byte costs
// 1/8 + 1 + 3 = 4.125 of them, (80 - 8 - 3) / 4.125 gives 16.7, and the answer is 16. The result
// can be smaller than itemSize, and then ItemsPerLine is 0.
U32 HEX_EDITOR_LAYOUT::BytesPerLineForWidth(I32 width, I32 charWidth, U32 addrSize, U32 itemSize) {
  const U32 w = static_cast<U32>(width) % 65536u;
  if (charWidth <= 0) return 0;
  const U32 columns = (w / static_cast<U32>(charWidth)) % 65536u;
  if (columns < 25 || itemSize == 0) return 0;
  const float group = itemSize == 8 ? 16.0f : 8.0f;
  const float perByte = 1.0f / group + 1.0f / static_cast<float>(itemSize) + 3.0f;
  const float fits = (static_cast<float>(columns) - 2.0f * static_cast<float>(addrSize) - 3.0f) / perByte;
  if (fits < 1.0f) return 1;
  const U32 f = static_cast<U32>(fits);
  for (U32 k = 0; k < 16; ++k)
    if ((1u << (k + 1)) > f) return 1u << k;
  return f;
}

U32 HEX_EDITOR_LAYOUT::GroupBlanks() const {
  // The blanks the items get: L / G - 1 when L is a multiple of G, and still right when it is not.
  const U32 n = ItemsPerLine(), g = GroupSize();
  return n == 0 || g == 0 ? 0 : (n - 1) * ItemSize / g;
}

char* HEX_EDITOR_LAYOUT::FormatLine(char* out, char* end, U64 address, U32 n, const U8* bytes,
                                    const U8* statuses) const {
  if (n == 0 || !out || out >= end) return out;
  char* p = out;
  const U32 digits = 2 * AddrSize;
  // Eight-byte addresses skip the mask because shifting a 64-bit value by 64 is undefined.
  const U64 value = AddrSize >= 8 ? address : address & ((1ull << (8 * AddrSize)) - 1);
  for (U32 i = 0; i < digits; ++i) Put(p, end, kHexDigits[(value >> (4 * (digits - 1 - i))) & 0xF]);
  Put(p, end, ' ');
  Put(p, end, ' ');
  // A line that would pass the highest address has no data, not even for its bytes that exist.
  if (address > MaxAddr || MaxAddr - address < U64(n) - 1) bytes = statuses = nullptr;
  p = FormatLineItems(p, end, n, bytes, statuses);
  Put(p, end, ' ');
  p = FormatLineChars(p, end, n, bytes, statuses);
  // The line feed needs three free positions, so a buffer that only just fits the characters gets
  // the line without it.
  if (end - p >= 3) *p++ = '\n';
  return p;
}

char* HEX_EDITOR_LAYOUT::FormatLineItems(char* out, char* end, U32 n, const U8* bytes,
                                         const U8* statuses) const {
  char* p = out;
  const U32 b = ItemSize, g = GroupSize();
  if (b == 0) return p;
  const U32 items = n / b;
  for (U32 i = 0; i < items; ++i) {
    // The status of an item's first byte decides for the whole item. Bytes left over after the
    // last whole item get no digits here, but still a character in FormatLineChars.
    const U8 status = statuses ? statuses[i * b] : U8(HEX_BYTE_NO_DATA);
    if (!bytes || status == HEX_BYTE_NO_DATA || status == HEX_BYTE_UNREADABLE) {
      const char c = bytes && status == HEX_BYTE_UNREADABLE ? '-' : '.';
      for (U32 k = 0; k < 2 * b; ++k) Put(p, end, c);
    } else {
      // Digit pairs from the most significant byte: the first byte with E set, the last without.
      for (U32 k = 0; k < b; ++k) {
        // Little-endian bytes 78 56 34 12 of a 4-byte item come out as 12345678.
        const U8 v = bytes[i * b + (BigEndian ? k : b - 1 - k)];
        Put(p, end, kHexDigits[v >> 4]);
        Put(p, end, kHexDigits[v & 0xF]);
      }
    }
    Put(p, end, ' ');
    if (g > 0 && i + 1 < items && ((i + 1) * b) % g == 0) Put(p, end, ' ');
  }
  return p;
}

char* HEX_EDITOR_LAYOUT::FormatLineChars(char* out, char* end, U32 n, const U8* bytes,
                                         const U8* statuses) const {
  char* p = out;
  for (U32 i = 0; i < n; ++i) {
    // Anything else becomes a dot, so each byte keeps exactly one column.
    const bool shown = bytes && statuses && statuses[i] == HEX_BYTE_VALID && IsPrintable(bytes[i]);
    Put(p, end, shown ? static_cast<char>(bytes[i]) : '.');
  }
  return p;
}

QByteArray HEX_EDITOR_LAYOUT::LineText(U64 address, U32 n, const U8* bytes, const U8* statuses) const {
  // Room for n bytes even when n is above L, and for the line feed's rule of three spare characters.
  const U32 length = CharPartStart() + 2 * n + (n > BytesPerLine ? n : 0) + 4;
  QByteArray text(static_cast<qsizetype>(length), '\0');
  char* begin = text.data();
  char* after = FormatLine(begin, begin + length, address, n, bytes, statuses);
  text.truncate(after - begin);
  return text;
}

U64 HEX_EDITOR_LAYOUT::GetLineStart(U64 a) const {
  const U64 l = BytesPerLine;
  if (l == 0) return a;
  // Lines start at addresses equal to V modulo L: with V = 0x1008 and L = 16, 0x1013 belongs to
  // the line at 0x1008. An address below V % L wraps to a start above itself, which GetItemStart
  // and GetColumnOfByte catch.
  return a - ((a - ViewStart % l) % l);
}

U64 HEX_EDITOR_LAYOUT::GetItemStart(U64 a) const {
  if (ItemSize == 0) return a;
  const U64 back = (a - GetLineStart(a)) % ItemSize;
  return back > a ? 0 : a - back;
}

I32 HEX_EDITOR_LAYOUT::GetLineOfAddress(U64 a) const {
  if (BytesPerLine == 0) return -1;
  U64 q = (a - ViewStart) / BytesPerLine;
  if (a < ViewStart) ++q;
  if (q > 0x7FFFFFFFull) return -1;
  return a < ViewStart ? -static_cast<I32>(q) : static_cast<I32>(q);
}

I32 HEX_EDITOR_LAYOUT::GetDigitOrderOfByte(U64 a) const {
  if (ItemSize == 0) return 0;
  const U64 r = (a - GetLineStart(a)) % ItemSize;
  return static_cast<I32>(BigEndian ? r : ItemSize - r - 1);
}

I32 HEX_EDITOR_LAYOUT::GetColumnOfByte(U64 a, U8 nibble) const {
  if (ItemSize == 0) return 0;
  const U64 start = GetLineStart(a);
  const I64 o = start > a ? 0 : static_cast<I64>(a - start);
  const I64 b = ItemSize, g = o / b, z = o / GroupSize();
  // With S = 4, little-endian 4-byte items and offset 9, g = 2, z = 1 and the digit order is 2, so
  // nibble 0 lands in column 2 * (4 + 8 + 2 + 1) + 1 + 2 = 33.
  return static_cast<I32>(nibble + 2 * (AddrSize + b * g + GetDigitOrderOfByte(a) + 1) + z + g);
}

I32 HEX_EDITOR_LAYOUT::GetCharColumnOfByte(U64 a) const {
  const I64 o = static_cast<I64>(a - GetLineStart(a));
  if (ItemSize == 0 || ItemsPerLine() == 0) return static_cast<I32>(o + 2 * AddrSize + 4);
  return static_cast<I32>(CharPartStart() + o);
}

U64 HEX_EDITOR_LAYOUT::GetAddressAt(I32 line, I32 column) const {
  // 64-bit where the 32-bit products of a far line could overflow.
  const I64 s = AddrSize, b = ItemSize, width = 2 * b + 1;
  I64 e = 0, k = 0, t = -1;
  if (column >= 2 * s + 2 && b > 0) {
    t = column - static_cast<I64>(CharPartStart());
    e = column - 2 * s - 2;
    const I64 o = (GroupSize() / b) * width + 1;
    // o is the width of a full group with its extra blank, so e / o counts the group blanks to the
    // left. Column 33 of the example in GetColumnOfByte gives e = 23, then 22, item 2, digit 4 and
    // byte 9 again.
    if (o > 0) e -= e / o;
    k = static_cast<I64>(static_cast<float>(e) / static_cast<float>(width));
    e %= width;
  }
  const I64 d = BigEndian ? e : 2 * b - e - 1;
  const I64 byte = b * k + d / 2;
  const I64 l = BytesPerLine;
  // A column in the character part decodes to a byte number of L or more, which is the sign to use
  // t instead.
  const I64 x = static_cast<I64>(line) * l + (byte < l ? byte : t);
  if (x < 0) {
    const U64 back = static_cast<U64>(-x);
    return back > ViewStart ? 0 : ViewStart - back;
  }
  const U64 forward = static_cast<U64>(x);
  // Comparing differences keeps the sum from wrapping past the highest address.
  return forward > MaxAddr || MaxAddr - forward < ViewStart ? MaxAddr : ViewStart + forward;
}

U8 HEX_EDITOR_LAYOUT::GetNibbleAt(I32 column) const {
  const I64 s = AddrSize, b = ItemSize;
  const I64 part = b == 0 || ItemsPerLine() == 0 ? 1 : ItemPartWidth();
  // Outside the item part, and on the blank after an item below, the answer is 1, the low digit.
  if (column < 2 * s + 2 || column >= 2 * s + 2 + part + 1 || b == 0) return 1;
  const I64 width = 2 * b + 1;
  I64 e = column - 2 * s - 2;
  const I64 o = (GroupSize() / b) * width + 1;
  if (o > 0) e -= e / o;
  if ((e + 1) % width == 0) return 1;
  return static_cast<U8>((e % width) % 2);
}

// The hex editor's line text against lines formatted by make_hex_lines.py from the layout rules alone,
// the column arithmetic as round trips over random layouts and a table of fixed cases, and the line text of
// layouts wider than any screen.
#include <gtest/gtest.h>

#include <QFile>
#include <random>
#include <vector>

#include "ui/windows/memory/hex_editor_text.h"

namespace {

const U8 kHello[16] = {0x48, 0x65, 0x6C, 0x6C, 0x6F, 0x2C, 0x20, 0x77,
                       0x6F, 0x72, 0x6C, 0x64, 0x21, 0x00, 0x7F, 0x41};
const U8 kValid[16] = {};

HEX_EDITOR_LAYOUT Layout(U32 s, U32 b, bool e, U32 l, U64 v = 0, U64 m = ~0ull) {
  HEX_EDITOR_LAYOUT x;
  x.AddrSize = s;
  x.ItemSize = b;
  x.BigEndian = e;
  x.BytesPerLine = l;
  x.ViewStart = v;
  x.MaxAddr = m;
  return x;
}

TEST(HexEditorText, LinesEqualTheIndependentFormatter) {
  QFile file(QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_memory/expected/hex_lines.txt"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
  int cases = 0;
  for (const QByteArray& raw : file.readAll().split('\n')) {
    const QList<QByteArray> f = raw.split(' ');
    if (f.size() != 11) continue;
    const auto hex = [](const QByteArray& s) { return s == "-" ? QByteArray() : QByteArray::fromHex(s); };
    const HEX_EDITOR_LAYOUT x = Layout(f[0].toUInt(), f[1].toUInt(), f[2] == "1", f[3].toUInt(),
                                       f[4].toULongLong(nullptr, 16), f[5].toULongLong(nullptr, 16));
    const U64 address = f[6].toULongLong(nullptr, 16);
    const U32 n = f[7].toUInt();
    const QByteArray bytes = hex(f[8]);
    std::vector<U8> statuses;
    if (f[9] != "-")
      for (char c : f[9]) statuses.push_back(static_cast<U8>(c - '0'));
    const QByteArray expected = hex(f[10]);
    const QByteArray got =
        x.LineText(address, n, reinterpret_cast<const U8*>(bytes.constData()), statuses.data());
    ASSERT_EQ(got, expected) << "case " << cases << ": " << raw.left(60).toStdString();
    // A buffer of the layout's own length holds a full line exactly.
    if (n == x.BytesPerLine) {
      EXPECT_EQ(x.LineTextLength(), U32(expected.size())) << "case " << cases;
    }
    ++cases;
  }
  EXPECT_GT(cases, 300);
}

TEST(HexEditorText, HelloWorldLinesAndStatusForms) {
  const QByteArray b1 = "20000000  48 65 6C 6C 6F 2C 20 77  6F 72 6C 64 21 00 7F 41  Hello, world!..A\n";
  const QByteArray b4 = "20000000  6C6C6548 77202C6F  646C726F 417F0021  Hello, world!..A\n";
  const QByteArray b4e = "20000000  48656C6C 6F2C2077  6F726C64 21007F41  Hello, world!..A\n";
  EXPECT_EQ(Layout(4, 1, false, 16).LineText(0x20000000, 16, kHello, kValid), b1);
  EXPECT_EQ(Layout(4, 4, false, 16).LineText(0x20000000, 16, kHello, kValid), b4);
  EXPECT_EQ(Layout(4, 4, true, 16).LineText(0x20000000, 16, kHello, kValid), b4e);

  // The first byte's status decides an item; the character part goes byte by byte.
  U8 statuses[16] = {};
  statuses[0] = HEX_BYTE_UNREADABLE;  // its item's other bytes are valid
  statuses[5] = 2;                    // another code: a value, but no character
  statuses[8] = HEX_BYTE_NO_DATA;
  EXPECT_EQ(Layout(4, 4, true, 16).LineText(0x20000000, 16, kHello, statuses),
            QByteArray("20000000  -------- 6F2C2077  ........ 21007F41  .ello. w.rld!..A\n"));
  // A line whose last byte lies above the highest address: dots only, for the bytes that exist too.
  EXPECT_EQ(Layout(4, 1, false, 16, 0, 0x2000000E).LineText(0x20000000, 16, kHello, kValid),
            QByteArray("20000000  .. .. .. .. .. .. .. ..  .. .. .. .. .. .. .. ..  ................\n"));
  EXPECT_EQ(Layout(4, 1, false, 16, 0, 0x2000000F).LineText(0x20000000, 16, kHello, kValid), b1);
  EXPECT_EQ(Layout(4, 1, false, 16).LineText(0x20000000, 0, kHello, kValid), QByteArray());

  // Printable: 0x20 to 0x7E and 0xA1 to 0xFF without 0xAD, as Latin-1.
  for (int c = 0; c < 256; ++c) {
    const U8 byte = static_cast<U8>(c);
    const U8 ok = HEX_BYTE_VALID;
    const QByteArray line = Layout(1, 1, false, 1).LineText(0, 1, &byte, &ok);
    const bool printable = (c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c != 0xAD);
    EXPECT_EQ(static_cast<U8>(line.at(line.size() - 2)), printable ? byte : U8('.')) << c;
  }
}

// Every byte of a few lines of random layouts: its digit columns lead back to it and to the nibble, and so
// does its character column.
TEST(HexEditorText, ColumnsAndAddressesRoundTrip) {
  std::mt19937_64 rnd(17155);
  const U32 sizes[] = {1, 2, 4, 8};
  for (int round = 0; round < 300; ++round) {
    const U32 s = sizes[rnd() % 4], b = sizes[rnd() % 4];
    const U32 l = b * static_cast<U32>(1 + rnd() % (256 / b));
    const U64 top = s == 8 ? ~0ull : (1ull << (8 * s)) - 1;
    if (3ull * l > top) continue;
    const U64 v = rnd() % (top - 3ull * l + 1);  // three lines below the highest address
    const HEX_EDITOR_LAYOUT x = Layout(s, b, rnd() % 2 == 1, l, v, top);
    for (U64 a = v; a < v + 3ull * l; ++a) {
      const I32 line = x.GetLineOfAddress(a);
      ASSERT_EQ(line, I32((a - v) / l));
      for (U8 k = 0; k < 2; ++k) {
        const I32 column = x.GetColumnOfByte(a, k);
        ASSERT_EQ(x.GetAddressAt(line, column), a)
            << "S " << s << " B " << b << " L " << l << " k " << int(k);
        ASSERT_EQ(x.GetNibbleAt(column), k) << "S " << s << " B " << b << " L " << l;
      }
      ASSERT_EQ(x.GetAddressAt(line, x.GetCharColumnOfByte(a)), a) << "S " << s << " B " << b << " L " << l;
    }
    EXPECT_EQ(x.GetLineOfAddress(v - 1), v ? -1 : 0);
  }
}

TEST(HexEditorText, ColumnEdgeCases) {
  const HEX_EDITOR_LAYOUT b1 = Layout(4, 1, false, 16, 0x20000000);
  const HEX_EDITOR_LAYOUT b4 = Layout(4, 4, false, 16, 0x20000000);
  const HEX_EDITOR_LAYOUT odd = Layout(4, 4, false, 16, 0x1003);
  struct ROW {
    const char* what;
    U64 got, want;
  };
  const ROW rows[] = {
      {"B = 1: first item column", U64(b1.GetColumnOfByte(0x20000000, 0)), 10},
      {"B = 1: last item's last digit", U64(b1.GetColumnOfByte(0x2000000F, 1)), 57},
      {"B = 1: item part width", b1.ItemPartWidth(), 49},
      {"B = 1: T", b1.CharPartStart(), 60},
      {"B = 1: first character column", U64(b1.GetCharColumnOfByte(0x20000000)), 60},
      {"B = 1: the character part is a right nibble", b1.GetNibbleAt(60), 1},
      {"B = 1: the address is a right nibble", b1.GetNibbleAt(3), 1},
      {"B = 1: a blank after an item is a right nibble", b1.GetNibbleAt(12), 1},
      {"B = 4 little-endian: first byte's column", U64(b4.GetColumnOfByte(0x20000000, 0)), 16},
      {"B = 4 little-endian: column 10 is the fourth byte", b4.GetAddressAt(0, 10), 0x20000003},
      {"B = 4 little-endian: digit order of the first byte", U64(b4.GetDigitOrderOfByte(0x20000000)), 3},
      {"V = 0x1003: line start of 0x1013", odd.GetLineStart(0x1013), 0x1013},
      {"V = 0x1003: line start of 0x1012", odd.GetLineStart(0x1012), 0x1003},
      {"V = 0x1003: line start of 0x1002", odd.GetLineStart(0x1002), 0x0FF3},
      {"V = 0x1003: item start of 0x1005", odd.GetItemStart(0x1005), 0x1003},
      {"V = 0x1003: item start of 0x1007", odd.GetItemStart(0x1007), 0x1007},
      {"line before V", U64(I64(odd.GetLineOfAddress(0x1002))), U64(I64(-1))},
      {"line of 0x1013", U64(odd.GetLineOfAddress(0x1013)), 1},
      {"address column: the line start", b1.GetAddressAt(2, 3), 0x20000020},
      {"line -1: back from V", b1.GetAddressAt(-1, 10), 0x20000000 - 16},
      {"far back: 0", Layout(4, 1, false, 16, 0x10).GetAddressAt(-5, 10), 0},
      {"far ahead: M", Layout(4, 1, false, 16, 0xFFFFFFF0, 0xFFFFFFFF).GetAddressAt(5, 10), 0xFFFFFFFF},
  };
  for (const ROW& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
}

// Before the font is set a character is one pixel wide: 3840 pixels ask for 512 bytes per line, a line of
// 2,123 characters and more. The text is sized from the layout, and a short buffer gets a cut line.
TEST(HexEditorText, LinesWiderThanAnyScreen) {
  std::vector<U8> bytes(512, 0x41), statuses(512, HEX_BYTE_VALID);
  const HEX_EDITOR_LAYOUT x = Layout(8, 1, false, 512);
  const QByteArray line = x.LineText(0, 512, bytes.data(), statuses.data());
  EXPECT_EQ(line.size(), qsizetype(x.LineTextLength()));
  EXPECT_GT(line.size(), 2000);
  EXPECT_TRUE(line.endsWith(QByteArray(512, 'A') + '\n'));

  std::vector<char> buffer(2000 + 16, '#');
  char* end = x.FormatLine(buffer.data(), buffer.data() + 2000, 0, 512, bytes.data(), statuses.data());
  EXPECT_EQ(end, buffer.data() + 2000);
  EXPECT_EQ(QByteArray(buffer.data() + 2000, 16), QByteArray(16, '#'));
  EXPECT_EQ(QByteArray(buffer.data(), 2000), line.left(2000));
}

}  // namespace

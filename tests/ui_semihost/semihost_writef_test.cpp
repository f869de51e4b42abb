// The formatted-output request's formatter: the format and the arguments are read from target memory laid
// out as the target's va_list leaves them (4-byte ints and pointers, 8-byte long longs and doubles on
// multiples of 8), and the text is what the host C library's snprintf prints for the same call.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/semihost_writef.h"
#include "semihost_harness.h"

namespace {

constexpr U64 kFormatAddr = 0x20001000;
constexpr U64 kBlockAddr = 0x20002000;
constexpr U64 kStringAddr = 0x20003000;

// An argument block as the target's va_list leaves it.
class ArgBlock {
 public:
  ArgBlock& Int(I64 v) { return Put(v, 4, 4); }
  ArgBlock& LongLong(I64 v) { return Put(v, 8, 8); }
  ArgBlock& Double(double d) {
    U64 bits = 0;
    memcpy(&bits, &d, 8);
    return Put(static_cast<I64>(bits), 8, 8);
  }
  ArgBlock& Ptr(U64 v) { return Put(static_cast<I64>(v), 4, 4); }
  void Store(U64 address = kBlockAddr) const { FAKE_TARGET::Get().Put(address, m_bytes); }

 private:
  ArgBlock& Put(I64 v, int size, int align) {
    while (m_bytes.size() % align) m_bytes.append('\0');
    const bool big = FAKE_TARGET::Get().BigEndian;
    for (int i = 0; i < size; ++i) {
      const char b = static_cast<char>(static_cast<U64>(v) >> (8 * (big ? size - 1 - i : i)));
      m_bytes.append(b);
    }
    return *this;
  }
  QByteArray m_bytes;
};

struct FORMATTED {
  I32 Result;
  QString Text;
};

FORMATTED Format(const QByteArray& format, const ArgBlock& args, I32 size = 512) {
  FAKE_TARGET::Get().Put(kFormatAddr, format + '\0');
  args.Store();
  SEMIHOST_FIXTURE::Get().Flushed.clear();
  std::vector<char> buffer(static_cast<size_t>(size), 0);
  WRITEF_OUTPUT out = {buffer.data(), size, 0, 0, &SemihostHost_WriteText};
  const I32 r = WriteF_Format(&out, kFormatAddr, kBlockAddr);
  return {r, SEMIHOST_FIXTURE::Get().Flushed.join(QString())};
}

class WriteF : public ::testing::Test {
 protected:
  void SetUp() override { SEMIHOST_FIXTURE::Get().Install(); }
  void TearDown() override { SEMIHOST_FIXTURE::Get().Uninstall(); }
};

TEST_F(WriteF, ConversionsGiveTheListedText) {
  FAKE_TARGET::Get().Put(kStringAddr, QByteArray("hello\0", 6));
  struct Case {
    const char* format;
    ArgBlock args;
    const char* text;
  };
  const Case cases[] = {
      {"%5d", ArgBlock().Int(42), "   42"},
      {"%-5d|", ArgBlock().Int(42), "42   |"},
      {"%05d", ArgBlock().Int(42), "00042"},
      {"%+d", ArgBlock().Int(7), "+7"},
      {"%d", ArgBlock().Int(0xFFFFFFFF), "-1"},
      {"%lld", ArgBlock().LongLong(INT64_MIN), "-9223372036854775808"},
      {"%#x", ArgBlock().Int(255), "0xff"},
      {"%#X", ArgBlock().Int(255), "0XFF"},
      {"%+x % x", ArgBlock().Int(255).Int(255), "ff ff"},
      {"%s", ArgBlock().Ptr(0), "(NULL)"},
      {"%.3s", ArgBlock().Ptr(kStringAddr), "hel"},
      {"%8s", ArgBlock().Ptr(kStringAddr), "   hello"},
      {"%-8s|", ArgBlock().Ptr(kStringAddr), "hello   |"},
      // A precision of 0 does not shorten the string (unlike the host's %.0s).
      {"%.0s", ArgBlock().Ptr(kStringAddr), "hello"},
      // %c takes the promoted int's low byte; the next int follows at the next multiple of 4.
      {"%c%d", ArgBlock().Int('A').Int(5), "A5"},
      {"%3c|%-3c|", ArgBlock().Int('x').Int('y'), "  x|y  |"},
      // A long long or double after an int starts at the next multiple of 8.
      {"%d %lld", ArgBlock().Int(1).LongLong(1LL << 40), "1 1099511627776"},
      {"%d %f", ArgBlock().Int(1).Double(2.5), "1 2.500000"},
      {"%i%%%o%n", ArgBlock(), "%i%%o%n"},
      {"%p", ArgBlock().Ptr(0x1234), "1234"},
      {"%p", ArgBlock().Ptr(0x12), "0012"},
      {"%*d|%-*d|", ArgBlock().Int(4).Int(7).Int(3).Int(8), "   7|8  |"},
      {"%.*s", ArgBlock().Int(2).Ptr(kStringAddr), "he"},
      {"%hd %hhd", ArgBlock().Int(0x18000).Int(0x1FF), "-32768 -1"},
      {"100%", ArgBlock(), "100%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const FORMATTED f = Format(c.format, c.args);
    EXPECT_EQ(f.Text, QString::fromLatin1(c.text));
    EXPECT_EQ(f.Result, static_cast<I32>(strlen(c.text)));
  }
}

// About two thousand single-conversion calls, each compared with the host C library's snprintf of the same
// format and value. Left out: the conversions the formatter prints literally or on its own terms (%i, %o,
// %n, %p, %.0s), and flag combinations C leaves undefined (# with d, u, c, s; 0 with c, s).
TEST_F(WriteF, GeneratedCallsPrintWhatTheHostCLibraryPrints) {
  FAKE_TARGET::Get().Put(kStringAddr, QByteArray("semihosting\0", 12));
  const char* const flagSets[] = {"", "-", "+", " ", "#", "0", "-0", "+0", "#0", "- ", "+ "};
  const char* const widths[] = {"", "1", "6", "13"};
  const char* const precisions[] = {"", ".1", ".4", ".12"};
  const I64 ints[] = {0, 7, -42, 123456, INT32_MIN};
  const I64 longLongs[] = {0, -1, 1234567890123LL, INT64_MIN};
  const double doubles[] = {0.0, -1.5, 3.14159265358979, 1e-7, 123456789.25};
  int compared = 0, mismatches = 0;
  auto compare = [&](const std::string& spec, const ArgBlock& args, const char* expected) {
    const std::string format = "<" + spec + ">";
    const FORMATTED f = Format(QByteArray::fromStdString(format), args);
    ++compared;
    if (f.Text != QString::fromLatin1(expected) || f.Result != static_cast<I32>(strlen(expected))) {
      if (++mismatches <= 20)
        ADD_FAILURE() << format << ": got \"" << f.Text.toStdString() << "\" (" << f.Result << "), host \""
                      << expected << '"';
    }
  };
  char host[512];
  for (const char* flags : flagSets) {
    const bool hash = strchr(flags, '#') != nullptr, zero = strchr(flags, '0') != nullptr;
    for (const char* width : widths) {
      for (const char* precision : precisions) {
        const std::string mid = std::string(flags) + width + precision;
        for (const char* conversion : {"d", "u", "x", "X", "ld", "hd", "hu"}) {
          if (hash &&
              (conversion[0] == 'd' || conversion[1] == 'd' || conversion[0] == 'u' || conversion[1] == 'u'))
            continue;
          for (const I64 v : ints) {
            const std::string spec = "%" + mid + conversion;
            const std::string hostFormat = "<" + spec + ">";
            if (conversion[0] == 'l')
              snprintf(host, sizeof host, hostFormat.c_str(), static_cast<long>(static_cast<int32_t>(v)));
            else
              snprintf(host, sizeof host, hostFormat.c_str(), static_cast<int32_t>(v));
            compare(spec, ArgBlock().Int(v), host);
          }
        }
        if (!hash) {
          for (const I64 v : longLongs) {
            const std::string spec = "%" + mid + "lld";
            snprintf(host, sizeof host, ("<" + spec + ">").c_str(), static_cast<long long>(v));
            compare(spec, ArgBlock().LongLong(v), host);
          }
        }
        for (const I64 v : longLongs) {
          const std::string spec = "%" + mid + "llx";
          snprintf(host, sizeof host, ("<" + spec + ">").c_str(), static_cast<unsigned long long>(v));
          compare(spec, ArgBlock().LongLong(v), host);
        }
        for (const char* conversion : {"f", "e", "g", "E", "G"}) {
          for (const double d : doubles) {
            const std::string spec = "%" + mid + conversion;
            snprintf(host, sizeof host, ("<" + spec + ">").c_str(), d);
            compare(spec, ArgBlock().Double(d), host);
          }
        }
        if (!hash && !zero && std::string(precision) != ".0") {
          const std::string spec = "%" + mid + "s";
          snprintf(host, sizeof host, ("<" + spec + ">").c_str(), "semihosting");
          compare(spec, ArgBlock().Ptr(kStringAddr), host);
          if (precision[0] == '\0') {
            const std::string c = "%" + std::string(flags) + width + "c";
            snprintf(host, sizeof host, ("<" + c + ">").c_str(), 'Z');
            compare(c, ArgBlock().Int('Z'), host);
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 2000);
  EXPECT_EQ(mismatches, 0) << "of " << compared;
}

// The buffer goes to the terminal whenever it holds size - 1 characters, and the rest at the end.
TEST_F(WriteF, LongOutputArrivesInBufferSizedPieces) {
  SEMIHOST_FIXTURE::Get().Flushed.clear();
  const QByteArray format(600, 'a');
  const FORMATTED f = Format(format, ArgBlock());
  EXPECT_EQ(f.Result, 600);
  const QStringList pieces = SEMIHOST_FIXTURE::Get().Flushed;
  ASSERT_EQ(pieces.size(), 2);
  EXPECT_EQ(pieces[0].size(), 511);
  EXPECT_EQ(pieces[1].size(), 89);
}

TEST_F(WriteF, BigEndianTargetsHaveTheirArgumentsSwapped) {
  FAKE_TARGET::Get().BigEndian = true;
  const WRITEF_SOURCE source = {&FAKE_TARGET::Read, 100000, WRITEF_SOURCE_BIG_ENDIAN};
  WriteF_Setup(&source, 0);
  // int 1 stored as 00 00 00 01.
  FAKE_TARGET::Get().Put(kBlockAddr, QByteArray("\0\0\0\x01", 4));
  FAKE_TARGET::Get().Put(kFormatAddr, QByteArray("%d\0", 3));
  char buffer[64] = {};
  WRITEF_OUTPUT out = {buffer, 64, 0, 0, &SemihostHost_WriteText};
  SEMIHOST_FIXTURE::Get().Flushed.clear();
  EXPECT_EQ(WriteF_Format(&out, kFormatAddr, kBlockAddr), 1);
  EXPECT_EQ(SEMIHOST_FIXTURE::Get().Flushed, QStringList{QStringLiteral("1")});
  const FORMATTED f =
      Format("%d %lld %x %.2f %hd", ArgBlock().Int(-5).LongLong(1LL << 33).Int(0xBEEF).Double(0.25).Int(-2));
  EXPECT_EQ(f.Text, QStringLiteral("-5 8589934592 beef 0.25 -2"));

  // The swap by type: chars stay, shorts, ints, pointers and doubles reverse.
  struct Case {
    U32 type;
    int size;
  };
  for (const Case& c :
       {Case{WRITEF_TYPE_CHAR, 1}, Case{WRITEF_TYPE_SHORT, 2}, Case{WRITEF_TYPE_INT, 4},
        Case{WRITEF_TYPE_POINTER, 4}, Case{WRITEF_TYPE_LONG_LONG, 8}, Case{WRITEF_TYPE_DOUBLE, 8}}) {
    SCOPED_TRACE(c.type);
    U8 v[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    WriteF_SwapArg(v, c.type);
    for (int i = 0; i < c.size; ++i) EXPECT_EQ(v[i], c.size == 1 ? 1 : c.size - i);
  }
}

// Bad input from the target ends in a result, not in a hung or crashed GUI thread.
TEST_F(WriteF, BadInputIsBoundedAndReported) {
  // A format without its end: the formatter stops where memory ends and answers -1, after showing what
  // it had produced up to its last flush.
  FAKE_TARGET& t = FAKE_TARGET::Get();
  const U64 tail = t.Base + t.Memory.size() - 1000;
  t.Put(tail, QByteArray(1000, 'x'));
  char buffer[512] = {};
  WRITEF_OUTPUT out = {buffer, 512, 0, 0, &SemihostHost_WriteText};
  SEMIHOST_FIXTURE::Get().Flushed.clear();
  EXPECT_EQ(WriteF_Format(&out, tail, kBlockAddr), -1);
  EXPECT_EQ(SEMIHOST_FIXTURE::Get().Flushed.join(QString()).size(), 511);

  // Widths and precisions from the target are capped.
  FORMATTED f = Format("%2147483647d|%.2147483647d|%*d", ArgBlock().Int(1).Int(2).Int(0x7FFFFFFF).Int(3));
  EXPECT_EQ(f.Result, 3 * WRITEF_MAX_WIDTH + 2);
  f = Format("%999999999.999999999f", ArgBlock().Double(1.0));
  EXPECT_LE(f.Result, 2 * WRITEF_MAX_FLOAT_WIDTH + 2);
  // An argument block that cannot be read drops the conversions, not the text.
  FAKE_TARGET::Get().Put(kFormatAddr, QByteArray("a%db%sc\0", 8));
  out = {buffer, 512, 0, 0, &SemihostHost_WriteText};
  SEMIHOST_FIXTURE::Get().Flushed.clear();
  EXPECT_EQ(WriteF_Format(&out, kFormatAddr, 0x10), 3);
  EXPECT_EQ(SEMIHOST_FIXTURE::Get().Flushed.join(QString()), QStringLiteral("abc"));
  // A format string that cannot be read at all, a missing buffer, no layout, no read source.
  EXPECT_EQ(WriteF_Format(&out, 0x10, kBlockAddr), -1);
  WRITEF_OUTPUT none = {nullptr, 512, 0, 0, nullptr};
  EXPECT_EQ(WriteF_Format(&none, kFormatAddr, kBlockAddr), -1);
  WRITEF_OUTPUT tiny = {buffer, 1, 0, 0, nullptr};
  EXPECT_EQ(WriteF_Format(&tiny, kFormatAddr, kBlockAddr), -1);
  WriteF_Clear();
  EXPECT_EQ(WriteF_Format(&out, kFormatAddr, kBlockAddr), -2);
  const WRITEF_SOURCE noRead = {nullptr, 0, 0};
  WriteF_Setup(&noRead, 19);
  EXPECT_EQ(WriteF_Format(&out, kFormatAddr, kBlockAddr), -3);
}

}  // namespace

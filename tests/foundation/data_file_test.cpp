// Data and program file readers: binary images, S-record and Intel HEX files, ELF program segments (in a
// wired program, where the ELF half of the readers is installed).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstring>
#include <random>

#include "app/wiring.h"
#include "debuginfo/elf.h"
#include "foundation/data_file.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/messages.h"

// Readable failure messages for Qt strings.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

// The ASSERT macros only return from this helper. After a failed open or a short write the failure
// is recorded, but the caller carries on with the path.
void Put(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  ASSERT_EQ(f.write(data), data.size());
}

// One Intel HEX record with its checksum.
QByteArray Hex(int type, U32 address, const QByteArray& data) {
  // The count byte holds the number of data bytes, so data must stay within 255 bytes. The address
  // goes high byte first, and only its low 16 bits fit; anything above them needs a separate type
  // 4 or type 2 record.
  QByteArray bytes;
  bytes.append(static_cast<char>(data.size()));
  bytes.append(static_cast<char>(address >> 8));
  bytes.append(static_cast<char>(address));
  bytes.append(static_cast<char>(type));
  bytes.append(data);
  U8 sum = 0;
  for (char c : bytes) sum += static_cast<U8>(c);
  // The two's complement makes all bytes of the record add up to 0 modulo 256. Hex(4, 0, 08 00)
  // sums to 02+04+08 = 0E, so the checksum is F2 and the record reads ":020000040800F2".
  bytes.append(static_cast<char>(0 - sum));
  return ':' + bytes.toHex().toUpper();
}

// One S-record with its checksum; addrBytes 2, 3 or 4.
QByteArray Srec(int type, U32 address, int addrBytes, const QByteArray& data) {
  QByteArray bytes;
  // The count covers address, data and the checksum itself, hence the + 1: two address bytes and
  // eight data bytes give 0B.
  bytes.append(static_cast<char>(addrBytes + data.size() + 1));
  // Writes the address high byte first and drops bits above addrBytes: 0xABCDEF with three bytes
  // becomes AB CD EF.
  for (int i = addrBytes - 1; i >= 0; --i) bytes.append(static_cast<char>(address >> (8 * i)));
  bytes.append(data);
  U8 sum = 0;
  for (char c : bytes) sum += static_cast<U8>(c);
  // S-records use the one's complement, unlike Intel HEX. Srec(5, 1, 2, {}) sums 03+00+01 = 04,
  // which gives FB and the text "S5030001FB".
  bytes.append(static_cast<char>(~sum));
  return 'S' + QByteArray::number(type) + bytes.toHex().toUpper();
}

const QByteArray kHexEnd = ":00000001FF";

QByteArray Lines(std::initializer_list<QByteArray> lines) {
  QByteArray text;
  for (const QByteArray& l : lines) text += l + '\n';
  return text;
}

// Neighbouring bytes differ by 7 modulo 256, so data that is shifted by one byte does not compare
// equal. Pattern(3, 7) is 7, 14, 21; the sequence repeats after 256 bytes.
QByteArray Pattern(int n, int seed) {
  QByteArray a(n, '\0');
  for (int i = 0; i < n; ++i) a[i] = static_cast<char>(seed + i * 7);
  return a;
}

// The log's lines to the console window.
QStringList g_log;
// The sink has no context argument, so the lines go to a global list. It keeps growing until SetUp
// or the test itself clears it.
void Collect(const QString& text, I32) { g_log << text; }

// Progress reports.
QStringList g_progress;
// The entries are lambdas without captures and write to the global g_progress. One flat list of
// strings lets a test compare the order of the calls as well as their values; the last figure of a
// start line is the deferred flag, 0 or 1.
const DATA_FILE_PROGRESS kProgress = {
    [](const QString& t) { g_progress << QStringLiteral("message ") + t; },
    [](I32 lo, I32 hi, bool deferred) {
      g_progress << QStringLiteral("start %1 %2 %3").arg(lo).arg(hi).arg(deferred);
    },
    [](I32 v) { g_progress << QStringLiteral("value %1").arg(v); },
    [] { g_progress << QStringLiteral("end"); },
};

// Fixture that gives each test a temporary directory, the wiring and a captured log. m_segments
// owns the list from the latest Load and is freed by the next Load or by TearDown, so tests free
// only those lists they obtain from the reader directly or take out of the member.
class DataFileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Msg_InitCatalogue(); }
  void SetUp() override {
    // A fatal failure here skips the test body, but TearDown still runs, so it has to cope with a
    // setup that stopped early.
    ASSERT_TRUE(m_dir.isValid());
    g_log.clear();
    g_progress.clear();
    Wiring_InstallAll();  // ELF files are read through the ELF module
    Log_SetConsoleSink(Collect);
  }
  // Unhooks both sinks so that later code does not report into this test's lists, and frees the
  // segments before the wiring is removed.
  void TearDown() override {
    Log_SetConsoleSink(nullptr);
    DataFile_SetProgressSink(nullptr);
    ZFile::CFileWorker::FreeSegments(m_segments);
    Wiring_RemoveAll();
  }
  QString Path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }
  QString Write(const char* name, const QByteArray& data) {
    const QString p = Path(name);
    Put(p, data);
    return p;
  }
  // Returns a reference to the member, not a copy. Each call frees the previous segments, so
  // references from earlier calls then show the new list, and pointers to earlier segments dangle.
  // Check or copy a result before loading again.
  DATA_SEGMENT_LIST& Load(const QString& path, U64 base = ~0ULL) {
    ZFile::CFileWorker::FreeSegments(m_segments);
    m_segments = ZFile::CFileWorker::Instance()->LoadSegments(path, base);
    return m_segments;
  }
  // Builds the expected text of message 22 through the same formatter the log text is compared
  // with, so the tests do not repeat its wording. The result has to fit in the 1024-byte buffer.
  static QString CorruptAt(const QString& path, int record) {
    char text[1024];
    return QString::fromUtf8(Msg_Format(22, text, sizeof(text), path.toUtf8().constData(), record));
  }
  QTemporaryDir m_dir;
  DATA_SEGMENT_LIST m_segments;
};

}  // namespace

TEST_F(DataFileTest, HexExtendedAddresses) {
  const QByteArray data = Pattern(16, 1);
  // A type 4 record supplies the upper 16 address bits: 0x0800 << 16 is 0x08000000, and the data
  // record adds offset 0.
  auto& linear =
      Load(Write("lin.hex", Lines({Hex(4, 0, QByteArray::fromHex("0800")), Hex(0, 0, data), kHexEnd})));
  ASSERT_EQ(linear.size(), 1);
  EXPECT_EQ(linear[0]->PhysAddr, 0x08000000u);
  EXPECT_EQ(linear[0]->VirtAddr, 0x08000000u);
  EXPECT_EQ(linear[0]->FileSize, 16u);
  EXPECT_EQ(linear[0]->MemSize, 16u);
  EXPECT_EQ(linear[0]->Data, data);

  // A type 2 record supplies a paragraph number that is shifted by only four bits: 0x1000 << 4 is
  // 0x10000.
  auto& segment =
      Load(Write("seg.hex", Lines({Hex(2, 0, QByteArray::fromHex("1000")), Hex(0, 0, data), kHexEnd})));
  ASSERT_EQ(segment.size(), 1);
  EXPECT_EQ(segment[0]->PhysAddr, 0x10000u);

  // The extended address applies until the next one; start addresses load nothing.
  auto& both = Load(Write("both.hex", Lines({Hex(4, 0, QByteArray::fromHex("0001")), Hex(0, 0xFFF0, data),
                                             Hex(4, 0, QByteArray::fromHex("0002")), Hex(0, 0, data),
                                             Hex(5, 0, QByteArray::fromHex("08000101")), kHexEnd})));
  // The first record covers 0x1FFF0 to 0x1FFFF and the second starts at 0x20000, so they touch
  // across the change of extended address and form one segment of 32 bytes.
  ASSERT_EQ(both.size(), 1);
  EXPECT_EQ(both[0]->PhysAddr, 0x1FFF0u);
  EXPECT_EQ(both[0]->Data, data + data);
  EXPECT_TRUE(g_log.isEmpty()) << g_log.join(u'\n').toStdString();
}

TEST_F(DataFileTest, HexRecordsMerge) {
  const QByteArray a = Pattern(16, 1), b = Pattern(16, 50);
  // The higher record comes first in the file. 0x100 + 16 = 0x110, so the two still join, in
  // address order and not in file order.
  auto& touching = Load(Write("t.hex", Lines({Hex(0, 0x110, b), Hex(0, 0x100, a), kHexEnd})));
  ASSERT_EQ(touching.size(), 1);
  EXPECT_EQ(touching[0]->PhysAddr, 0x100u);
  EXPECT_EQ(touching[0]->Data, a + b);
  EXPECT_EQ(touching[0]->FileSize, 32u);

  // The first record ends at 0x10F and the next starts at 0x120. The gap of 16 bytes keeps them
  // apart rather than being filled.
  auto& apart = Load(Write("a.hex", Lines({Hex(0, 0x100, a), Hex(0, 0x120, b), kHexEnd})));
  ASSERT_EQ(apart.size(), 2);
  EXPECT_EQ(apart[0]->PhysAddr, 0x100u);
  EXPECT_EQ(apart[1]->PhysAddr, 0x120u);

  // A later record wins where it overlaps an earlier one, also at the same start.
  auto& overlap = Load(Write("o.hex", Lines({Hex(0, 0x100, a), Hex(0, 0x108, QByteArray(4, 'X')),
                                             Hex(0, 0x100, QByteArray(2, 'Y')), kHexEnd})));
  ASSERT_EQ(overlap.size(), 1);
  // The expected bytes follow from the offsets into the first record: 0x108 - 0x100 = 8 for the
  // four X bytes, and 0 for the two Y bytes.
  QByteArray want = a;
  want.replace(8, 4, QByteArray(4, 'X'));
  want.replace(0, 2, QByteArray(2, 'Y'));
  EXPECT_EQ(overlap[0]->Data, want);
}

TEST_F(DataFileTest, SRecordsByType) {
  const QByteArray d1 = Pattern(8, 3), d2 = Pattern(5, 9), d3 = Pattern(12, 20);
  // The header (S0), count (S5) and end (S9) records must pass without adding a segment or a log
  // line; only the S1 record carries data to load.
  auto& s19 = Load(Write("a.srec", Lines({Srec(0, 0, 2, "HDR"), Srec(1, 0x1234, 2, d1), Srec(5, 1, 2, {}),
                                          Srec(9, 0x1234, 2, {})})));
  ASSERT_EQ(s19.size(), 1);
  EXPECT_EQ(s19[0]->PhysAddr, 0x1234u);
  EXPECT_EQ(s19[0]->Data, d1);

  auto& s28 = Load(Write("b.mot", Lines({Srec(2, 0xABCDEF, 3, d2), Srec(8, 0, 3, {})})));
  ASSERT_EQ(s28.size(), 1);
  EXPECT_EQ(s28[0]->PhysAddr, 0xABCDEFu);
  EXPECT_EQ(s28[0]->Data, d2);

  auto& s37 = Load(Write("c.srec", Lines({Srec(3, 0x80000010, 4, d3), Srec(7, 0, 4, {})})));
  ASSERT_EQ(s37.size(), 1);
  EXPECT_EQ(s37[0]->PhysAddr, 0x80000010u);
  EXPECT_EQ(s37[0]->VirtAddr, 0x80000010u);
  EXPECT_EQ(s37[0]->Data, d3);
  EXPECT_TRUE(g_log.isEmpty()) << g_log.join(u'\n').toStdString();
}

TEST_F(DataFileTest, BrokenRecordFilesLoadNothing) {
  const QByteArray d = Pattern(16, 1);
  QByteArray badSum = Hex(0, 0x10, d);
  // Changes the last checksum digit. The choice between '0' and '1' guarantees that the new digit
  // differs from the old one.
  badSum[badSum.size() - 1] = badSum.back() == '0' ? '1' : '0';
  QByteArray nonHex = Hex(0, 0x10, d);
  // The colon, count, address and type take the first nine characters, so index 12 is the second
  // digit of the second data byte.
  nonHex[12] = 'G';
  QByteArray shortHex = Hex(0, 0x10, d);
  // Removes two digits, which is one whole data byte, while the count byte still announces 16.
  shortHex.remove(20, 2);
  QByteArray badSrecSum = Srec(1, 0x10, 2, d);
  badSrecSum[badSrecSum.size() - 1] = badSrecSum.back() == '0' ? '1' : '0';
  QByteArray srecNonHex = Srec(1, 0x10, 2, d);
  // An S1 record has its data from index 8 on, after the type, count and four address digits, so
  // this spoils the first data byte.
  srecNonHex[9] = 'z';
  QByteArray srecLetterType = Srec(0, 0, 2, "HDR");
  srecLetterType[1] = 'X';
  const QByteArray hexInvalid = "ParseHexFileRecord: invalid record";
  const QByteArray hexType = "ParseHexFileRecord: unsupported record type";
  const QByteArray motInvalid = "ParseMotFileRecord: invalid record";
  const QByteArray motType = "ParseMotFileRecord: unsupported record type";

  // Record numbers start at 0 and blank lines do not count, as blank.hex shows. A file without an
  // end record reports the number of records read and no discard message: noend.hex holds two
  // records and gives 2. Records after the end record are still checked, so cut.hex fails at 2.
  // Some bad records are discarded without a parser warning, such as type10.hex and ela.hex.
  const struct {
    const char* name;
    QByteArray text;
    int record;          // number in message 22
    QByteArray warning;  // empty: none
    bool discarded;      // message 25 logged
  } cases[] = {
      {"sum.hex", Lines({Hex(0, 0, d), badSum, kHexEnd}), 1, hexInvalid, true},
      {"first.hex", Lines({badSum, Hex(0, 0, d), kHexEnd}), 0, hexInvalid, true},
      {"nonhex.hex", Lines({Hex(0, 0, d), nonHex, kHexEnd}), 1, hexInvalid, true},
      {"length.hex", Lines({Hex(0, 0, d), shortHex, kHexEnd}), 1, hexInvalid, true},
      {"type6.hex", Lines({Hex(6, 0, d), kHexEnd}), 0, hexType, true},
      {"typeA.hex", Lines({Hex(0, 0, d), Hex(0xA, 0, d), kHexEnd}), 1, hexType, true},
      {"type10.hex", Lines({Hex(0x10, 0, d), kHexEnd}), 0, {}, true},
      {"ela.hex", Lines({Hex(4, 0x10, QByteArray::fromHex("0800")), kHexEnd}), 0, {}, true},
      {"noend.hex", Lines({Hex(0, 0, d), Hex(0, 0x10, d)}), 2, {}, false},
      {"empty.hex", QByteArray(), 0, {}, false},
      {"lastbad.hex", Lines({Hex(0, 0, d)}) + ":00000001FE", 1, hexInvalid, true},
      {"cut.hex", Lines({Hex(0, 0, d), kHexEnd}) + Hex(0, 0x10, d).left(20), 2, hexInvalid, true},
      {"blank.hex", "\n\n  \n" + Lines({badSum, kHexEnd}), 0, hexInvalid, true},
      {"sum.srec", Lines({Srec(0, 0, 2, "H"), badSrecSum, Srec(9, 0, 2, {})}), 1, motInvalid, true},
      {"s4.srec", Lines({Srec(4, 0, 2, d), Srec(9, 0, 2, {})}), 0, motType, true},
      {"s6.srec", Lines({Srec(1, 0, 2, d), Srec(6, 0, 3, {}), Srec(9, 0, 2, {})}), 1, motType, true},
      {"sx.srec", Lines({srecLetterType, Srec(9, 0, 2, {})}), 0, motType, true},
      {"nonhex.srec", Lines({srecNonHex, Srec(9, 0, 2, {})}), 0, motInvalid, true},
      {"short3.srec", Lines({Srec(1, 0, 2, d), "S30300FC", Srec(9, 0, 2, {})}), 1, {}, true},
      {"tiny.srec", Lines({"S1", Srec(9, 0, 2, {})}), 0, {}, true},
      {"noend.srec", Lines({Srec(1, 0, 2, d)}), 1, {}, false},
      {"lastbad.srec", Lines({Srec(1, 0, 2, d)}) + "S9030000FB", 1, motInvalid, true},
  };
  for (const auto& c : cases) {
    g_log.clear();
    const QString path = Write(c.name, c.text);
    // No case expects -2, so a reader that leaves the output untouched is noticed.
    I32 record = -2;
    DATA_SEGMENT_LIST direct = ZFile::CFileWorker::Instance()->ReadTextRecords(path, &record);
    EXPECT_TRUE(direct.isEmpty()) << c.name;
    ZFile::CFileWorker::FreeSegments(direct);
    EXPECT_EQ(record, c.record) << c.name;
    // The direct call above may have logged too. Clearing here makes the comparison below cover
    // just what Load reports.
    g_log.clear();
    EXPECT_TRUE(Load(path).isEmpty()) << c.name;
    // The whole log is compared, so the order counts as well: the parser's warning, then the
    // discard message, then message 22 with path and record number.
    QStringList want;
    if (!c.warning.isEmpty()) want << QString::fromLatin1(c.warning);
    char discarded[256];
    if (c.discarded) want << QString::fromUtf8(Msg_Format(25, discarded, sizeof(discarded)));
    want << CorruptAt(path, c.record);
    EXPECT_EQ(g_log.join(u'\n').toStdString(), want.join(u'\n').toStdString()) << c.name;
  }
}

TEST_F(DataFileTest, LineEndsAndWhiteSpace) {
  const QByteArray d = Pattern(16, 1);
  const QByteArray plain = Lines({Hex(0, 0x40, d), kHexEnd});
  auto& a = Load(Write("a.hex", plain));
  ASSERT_EQ(a.size(), 1);
  // Keeps the bytes in a value of its own, because the Load calls in the loop free the segment
  // that a refers to.
  const QByteArray want = a[0]->Data;

  // Leading blank lines, CR LF, CR alone, tabs and a last line without its line end read the same.
  const QByteArray variants[] = {
      "\n\n" + plain,
      Hex(0, 0x40, d) + "\r\n" + kHexEnd + "\r\n",
      Hex(0, 0x40, d) + "\r" + kHexEnd,
      " \t" + Hex(0, 0x40, d) + "\n\v\f" + kHexEnd + "\n\n",
      Hex(0, 0x40, d) + "\n" + kHexEnd,
  };
  int i = 0;
  for (const QByteArray& text : variants) {
    auto& got = Load(Write(QByteArray("v" + QByteArray::number(i++) + ".hex").constData(), text));
    ASSERT_EQ(got.size(), 1) << text.toStdString();
    EXPECT_EQ(got[0]->PhysAddr, 0x40u);
    EXPECT_EQ(got[0]->Data, want);
  }
  EXPECT_TRUE(g_log.isEmpty()) << g_log.join(u'\n').toStdString();

  // A line far longer than any record, without a line end, is one failing record.
  QByteArray huge = Lines({Hex(0, 0, d)}) + QByteArray(3000000, '0') + "\n" + kHexEnd + "\n";
  I32 record = -2;
  DATA_SEGMENT_LIST none = ZFile::CFileWorker::Instance()->ReadTextRecords(Write("huge.hex", huge), &record);
  EXPECT_TRUE(none.isEmpty());
  // Record 0 is the valid one in front, so the overlong run of digits is counted as record 1 and
  // the valid record is not returned on its own.
  EXPECT_EQ(record, 1);
}

TEST_F(DataFileTest, LargeHexFileAcrossPieces) {
  // About 1.2 MB of records; the first piece ends between the CR and the LF of a line, or inside a record.
  std::mt19937 rng(1);
  // 450000 bytes make 28125 records of 16 bytes. Each takes 43 characters plus CR LF, about 1.27
  // million characters in all.
  QByteArray data(450000, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  QByteArray body;
  QList<qsizetype> crs;
  for (int off = 0; off < data.size(); off += 16) {
    // A data record holds only a 16-bit offset, so each 64 KB block needs a new type 4 record,
    // from 0x2000 up to 0x2006. As 0x10000 is a multiple of 16, no data record crosses a block.
    if (off % 0x10000 == 0) {
      body += Hex(4, 0,
                  QByteArray::fromHex(QByteArray::number(0x2000 + off / 0x10000, 16).rightJustified(4, '0')));
      body += "\r\n";
    }
    body += Hex(0, static_cast<U32>(off & 0xFFFF), data.mid(off, 16));
    crs << body.size();
    body += "\r\n";
  }
  body += kHexEnd + "\r\n";
  qsizetype cr = 0;
  // Finds the last CR at or before offset 999999, which keeps the padding computed below from
  // becoming negative.
  for (qsizetype p : crs)
    if (p <= 999999) cr = p;
  for (qsizetype shift : {qsizetype(0), qsizetype(20), qsizetype(44)}) {
    // Leading spaces are skipped by the reader, so they can move the text. With shift 0 the chosen
    // CR sits at 999999 and its LF at 1000000. With shift 20 the record runs from 999976 to
    // 1000018 and straddles that point. With shift 44 it starts exactly at 1000000.
    const qsizetype pad = 999999 - cr + shift;
    const QByteArray text = QByteArray(pad, ' ') + body;
    if (shift == 0) {
      ASSERT_EQ(text.mid(999999, 2), QByteArray("\r\n"));
    }
    DataFile_SetProgressSink(&kProgress);
    g_progress.clear();
    auto& got = Load(Write("big.hex", text));
    ASSERT_EQ(got.size(), 1) << shift;
    EXPECT_EQ(got[0]->PhysAddr, 0x20000000u);
    EXPECT_EQ(got[0]->Data, data);
    EXPECT_EQ(g_progress.first(), S("message Reading File..."));
    EXPECT_EQ(g_progress[1], QStringLiteral("start 0 %1 1").arg(text.size()));
    EXPECT_EQ(g_progress.last(), S("end"));
    // The value reported just before the end is the full file size, padding included.
    EXPECT_EQ(g_progress[g_progress.size() - 2], QStringLiteral("value %1").arg(text.size()));
  }
  EXPECT_TRUE(g_log.isEmpty()) << g_log.join(u'\n').toStdString();
}

TEST_F(DataFileTest, MutatedRecordFilesNeverLoadHalf) {
  // Random byte changes to valid files: each load either succeeds whole or fails with message 22.
  std::mt19937 rng(9);
  QByteArray hex, srec;
  for (int i = 0; i < 40; ++i) {
    hex += Hex(0, static_cast<U32>(i * 16), Pattern(16, i)) + "\n";
    srec += Srec(3, static_cast<U32>(0x08000000 + i * 16), 4, Pattern(16, i)) + "\n";
  }
  hex += kHexEnd + "\n";
  srec += Srec(7, 0x08000000, 4, {}) + "\n";
  const char* const names[] = {"m.hex", "m.srec"};
  const QByteArray originals[] = {hex, srec};
  for (int f = 0; f < 2; ++f) {
    for (int round = 0; round < 300; ++round) {
      QByteArray text = originals[f];
      const int changes = 1 + static_cast<int>(rng() % 3);
      // The positions may coincide and the new byte may equal the old one, so a round can leave
      // the file unchanged and valid.
      for (int c = 0; c < changes; ++c) text[rng() % text.size()] = static_cast<char>(rng());
      g_log.clear();
      const DATA_SEGMENT_LIST& got = Load(Write(names[f], text));
      if (got.isEmpty()) {
        ASSERT_FALSE(g_log.isEmpty()) << text.toStdString();
        EXPECT_TRUE(g_log.last().contains(S("corrupt data record at line"))) << text.toStdString();
      } else {
        // A file that still loads cannot be compared with the original, since a change may have
        // been valid. The check is an upper bound: 40 records of 16 bytes, 640 in total.
        qsizetype total = 0;
        for (const CDataSegment* s : got) total += s->Data.size();
        EXPECT_LE(total, 40 * 16);
      }
    }
  }
}

TEST_F(DataFileTest, ParsersDirectly) {
  bool ok = true;
  U32 ext = 0x12340000;
  // The length is passed separately and counts the colon: 1 + 18 digits = 19. The address is the
  // extended part plus the record's own, 0x12340000 + 0x10.
  CDataRecord r = ParseHexFileRecord(":0400100001020304E2", 19, &ext, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(r.Type, 0);
  EXPECT_EQ(r.PhysAddr, 0x12340010u);
  EXPECT_EQ(r.Data, QByteArray::fromHex("01020304"));
  r = ParseHexFileRecord(":02000002F0000C", 15, &ext, &ok);
  EXPECT_TRUE(ok);
  // The record replaces the earlier extended address instead of adding to it: 0xF000 << 4 =
  // 0xF0000. Its payload is still returned in Data.
  EXPECT_EQ(ext, 0xF0000u);
  EXPECT_EQ(r.Data, QByteArray::fromHex("F000"));
  // The address wraps at 32 bits.
  ext = 0xFFFF0000;
  r = ParseHexFileRecord(":02FFFF00AABB9B", 15, &ext, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(r.PhysAddr, 0xFFFFFFFFu);
  // Failures keep the extended address and give an empty record.
  r = ParseHexFileRecord(":0200000410", 11, &ext, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(ext, 0xFFFF0000u);
  EXPECT_EQ(r.PhysAddr, 0u);
  EXPECT_TRUE(r.Data.isEmpty());
  // Null text with length 0 and a null extended address must be refused through ok without being
  // dereferenced.
  r = ParseHexFileRecord(nullptr, 0, nullptr, &ok);
  EXPECT_FALSE(ok);
  r = ParseMotFileRecord("S1", 2, &ok);
  EXPECT_FALSE(ok);
  r = ParseMotFileRecord("S5030002FA", 10, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(r.Type, 5);
  // An S5 record has no load address; its count field, 0002 here, comes back in PhysAddr.
  EXPECT_EQ(r.PhysAddr, 2u);
}

TEST_F(DataFileTest, BinaryImagesAndBase) {
  QByteArray data(2500000, '\0');
  // i * 13 alone repeats every 256 bytes. Adding i >> 12 changes the pattern every 4096 bytes, so
  // blocks that are swapped or read twice show up.
  for (int i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + (i >> 12));
  const QString path = Write("img.bin", data);
  DataFile_SetProgressSink(&kProgress);
  auto& got = Load(path, 0x20000000);
  ASSERT_EQ(got.size(), 1);
  EXPECT_EQ(got[0]->PhysAddr, 0x20000000u);
  // A raw image has no addresses of its own. The base goes to the physical address and the virtual
  // one stays 0.
  EXPECT_EQ(got[0]->VirtAddr, 0u);
  EXPECT_EQ(got[0]->FileSize, 2500000u);
  EXPECT_EQ(got[0]->MemSize, 2500000u);
  EXPECT_EQ(got[0]->Data, data);
  // Progress moves in steps of 1000000 bytes, then to 2500000 for the shorter last piece. The
  // closing report repeats the total, which is why that value appears twice.
  EXPECT_EQ(g_progress, QStringList({S("message Reading File..."), S("start 0 2500000 1"), S("value 1000000"),
                                     S("value 2000000"), S("value 2500000"), S("value 2500000"), S("end")}));

  // An empty binary is valid and gives one segment without data, whereas an empty .hex file is an
  // error because its end record is missing.
  auto& empty = Load(Write("e.bin", QByteArray()));
  ASSERT_EQ(empty.size(), 1);
  EXPECT_TRUE(empty[0]->Data.isEmpty());
  EXPECT_EQ(empty[0]->FileSize, 0u);

  // The base moves the lowest physical address there; all ones or the lowest address itself move nothing.
  const QString hex =
      Write("two.hex", Lines({Hex(0, 0x200, Pattern(4, 1)), Hex(0, 0x100, Pattern(4, 2)), kHexEnd}));
  auto& same = Load(hex, ~0ULL);
  ASSERT_EQ(same.size(), 2);
  EXPECT_EQ(same[0]->PhysAddr, 0x100u);
  EXPECT_EQ(same[1]->PhysAddr, 0x200u);
  auto& at = Load(hex, 0x100);
  EXPECT_EQ(at[0]->PhysAddr, 0x100u);
  // All segments move by the same distance. The lowest address 0x100 goes to 0x80, a shift of
  // -0x80, so 0x200 becomes 0x180. Virtual addresses keep their values.
  auto& moved = Load(hex, 0x80);
  EXPECT_EQ(moved[0]->PhysAddr, 0x80u);
  EXPECT_EQ(moved[1]->PhysAddr, 0x180u);
  EXPECT_EQ(moved[1]->VirtAddr, 0x200u);

  // Missing files load nothing and report nothing; unknown types are reported.
  EXPECT_TRUE(Load(Path("missing.bin")).isEmpty());
  EXPECT_TRUE(g_log.isEmpty());
  const QString txt = Write("notes.txt", "hello");
  EXPECT_TRUE(Load(txt).isEmpty());
  EXPECT_EQ(g_log.join(u'\n'), S("Not a supported data file type: ") + txt);  // the log capitalises

  // A virtual file reads like a file.
  ZFile::VirtualFileData(S("DataFileTestVirtual.hex")) = Lines({Hex(0, 0x30, Pattern(3, 7)), kHexEnd});
  auto& virt = Load(S("DataFileTestVirtual.hex"));
  ASSERT_EQ(virt.size(), 1);
  EXPECT_EQ(virt[0]->Data, Pattern(3, 7));
  ZFile::VirtualFileData(S("DataFileTestVirtual.bin")) = QByteArray("abc");
  auto& vbin = Load(S("DataFileTestVirtual.bin"));
  ASSERT_EQ(vbin.size(), 1);
  EXPECT_EQ(vbin[0]->Data, QByteArray("abc"));
}

TEST_F(DataFileTest, LoadSegmentRecordsBothWays) {
  ZFile::CFileWorker* worker = ZFile::CFileWorker::Instance();
  EXPECT_EQ(worker, ZFile::CFileWorker::Instance());
  auto& three = Load(Write("3.hex", Lines({Hex(0, 0x100, Pattern(4, 1)), Hex(0, 0x200, Pattern(4, 2)),
                                           Hex(0, 0x300, Pattern(4, 3)), kHexEnd})));
  ASSERT_EQ(three.size(), 3);
  LOAD_SEGMENT records[3];
  // Fills the records with a recognisable byte so the check below can prove that a refused call,
  // with room for two records but three segments, writes nothing at all.
  std::memset(records, 0xAB, sizeof(records));
  const QByteArray before(reinterpret_cast<const char*>(records), sizeof(records));
  EXPECT_EQ(worker->CopySegmentsOut(three, 2, records), -1);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(records), sizeof(records)), before);
  EXPECT_EQ(worker->CopySegmentsOut(three, 3, nullptr), -1);

  std::memset(records, 0, sizeof(records));
  records[1].Machine = 40;
  records[1].LoadSize = 9;
  ASSERT_EQ(worker->CopySegmentsOut(three, 3, records), 3);
  EXPECT_EQ(records[1].PhysAddr, 0x200u);
  EXPECT_EQ(records[1].VirtAddr, 0x200u);
  EXPECT_EQ(records[1].FileSize, 4u);
  EXPECT_EQ(records[1].MemSize, 4u);
  // The record points into the segment's own buffer, so it is usable only while that segment lives
  // and its data is unchanged.
  EXPECT_EQ(records[1].pData, reinterpret_cast<const U8*>(three[1]->Data.constData()));
  EXPECT_EQ(records[1].Machine, 40u);  // fields of other owners are left alone
  EXPECT_EQ(records[1].LoadSize, 9u);

  const U8 bytes[] = {1, 2, 3, 4};
  LOAD_SEGMENT in[3] = {};
  // The physical and virtual addresses differ, as do the file and memory sizes, so swapped fields
  // would be noticed.
  in[0] = {0x10, 0x20, 4, 8, 0, 0, 0, bytes};
  in[1] = {0x30, 0x30, 0, 16, 0, 0, 0, bytes};   // no file bytes
  in[2] = {0x40, 0x40, 4, 4, 0, 0, 0, nullptr};  // no data pointer
  // The new segments refer to the local bytes array, which must outlive them. The list belongs to
  // this test and not to the fixture, hence the FreeSegments call at the end.
  DATA_SEGMENT_LIST back = worker->SegmentsFromRecords(3, in);
  ASSERT_EQ(back.size(), 3);
  EXPECT_EQ(back[0]->PhysAddr, 0x10u);
  EXPECT_EQ(back[0]->VirtAddr, 0x20u);
  EXPECT_EQ(back[0]->MemSize, 8u);
  EXPECT_EQ(back[0]->Data.constData(), reinterpret_cast<const char*>(bytes));  // refers, no copy
  EXPECT_EQ(back[0]->Data.size(), 4);
  EXPECT_TRUE(back[1]->Data.isEmpty());
  EXPECT_TRUE(back[2]->Data.isEmpty());
  // A missing data pointer empties Data but leaves the stated file size as it was, so FileSize and
  // Data.size() can disagree.
  EXPECT_EQ(back[2]->FileSize, 4u);
  LOAD_SEGMENT again[3] = {};
  ASSERT_EQ(worker->CopySegmentsOut(back, 3, again), 3);
  EXPECT_EQ(again[0].pData, bytes);
  ZFile::CFileWorker::FreeSegments(back);
  EXPECT_TRUE(worker->SegmentsFromRecords(2, nullptr).isEmpty());
}

namespace {

// The macro must expand to a string literal, because it is joined with "/bin/" at compile time. An
// empty name gives the directory itself, which the objcopy test uses to list the files.
QString Fixture(const QString& name) { return QStringLiteral(CORVANE_FIXTURE_DIR "/bin/") + name; }

// A file that cannot be opened gives an empty array, the same as an empty file, so callers check
// the size before they use the bytes.
QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A memory image: the bytes from the lowest segment start to the highest data end, zero between.
struct Image {
  // All ones marks an image without data, and also lets std::min take the first real address.
  U64 base = ~0ULL;
  QByteArray bytes;
};

Image ImageOf(const DATA_SEGMENT_LIST& list) {
  Image img;
  U64 end = 0;
  for (const CDataSegment* s : list) {
    // Segments without file bytes must not widen the image, since image files hold no bytes for
    // them.
    if (s->Data.isEmpty()) continue;
    img.base = std::min(img.base, s->PhysAddr);
    end = std::max<U64>(end, s->PhysAddr + s->Data.size());
  }
  if (img.base == ~0ULL) return img;
  // The gaps are allocated too, so the size follows the address span and not the amount of data.
  // For cm4_o0.elf, 0xccc bytes at 0 and 0xa4 bytes at 0xccc give 0xd70 bytes.
  img.bytes = QByteArray(static_cast<qsizetype>(end - img.base), '\0');
  for (const CDataSegment* s : list)
    if (!s->Data.isEmpty())
      std::memcpy(img.bytes.data() + (s->PhysAddr - img.base), s->Data.constData(), s->Data.size());
  return img;
}

// b widened with zeros to a's extent (b lies within a).
bool SameImage(const Image& a, const Image& b, std::string* why) {
  // The test is one-sided: b may be smaller than a, but may not reach outside it. An empty b, with
  // its base of all ones, fails here against an a that has data.
  if (b.base < a.base || b.base + b.bytes.size() > a.base + a.bytes.size()) {
    *why = "extent differs";
    return false;
  }
  // Where b has no bytes the widened copy stays zero, so b may leave out parts of a only if those
  // parts are zero.
  QByteArray widened(a.bytes.size(), '\0');
  std::memcpy(widened.data() + (b.base - a.base), b.bytes.constData(), b.bytes.size());
  for (qsizetype i = 0; i < widened.size(); ++i) {
    if (widened[i] != a.bytes[i]) {
      *why = "first difference at 0x" +
             QByteArray::number(static_cast<qulonglong>(a.base + i), 16).toStdString();
      return false;
    }
  }
  return true;
}

QString ObjcopyFor(const QString& elf) {
  const QByteArray head = Bytes(elf).left(20);
  if (head.size() < 20) return QString();
  // Byte 5 of the ELF identification gives the byte order, 2 meaning big-endian. The machine
  // number at offset 18 has to be read accordingly: the bytes 28 00 are 40 in a little-endian
  // file.
  const bool big = head[5] == 2;
  const U16 machine = big ? static_cast<U16>((U8(head[18]) << 8) | U8(head[19]))
                          : static_cast<U16>((U8(head[19]) << 8) | U8(head[18]));
  const char* tool = machine == 40    ? "arm-none-eabi-objcopy"
                     : machine == 243 ? "riscv64-unknown-elf-objcopy"
                                      : nullptr;
  // The result is empty for a short file, for another machine and for a tool that is not
  // installed; the caller skips the file in each case.
  return tool ? QStandardPaths::findExecutable(QLatin1String(tool)) : QString();
}

bool Objcopy(const QString& tool, const QStringList& args) {
  QProcess p;
  p.start(tool, args);
  // Waits without a time limit. The exit code means something only after a normal exit, so the
  // exit status is tested first.
  return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

TEST_F(DataFileTest, ElfSegmentsEqualObjcopyImages) {
  const QStringList elves = QDir(Fixture(QString())).entryList({S("*.elf")}, QDir::Files, QDir::Name);
  ASSERT_FALSE(elves.isEmpty());
  int compared = 0;
  for (const QString& name : elves) {
    const QString elf = Fixture(name);
    const QString tool = ObjcopyFor(elf);
    if (tool.isEmpty()) continue;
    SCOPED_TRACE(name.toStdString());
    const DATA_SEGMENT_LIST& segs = Load(elf);
    ASSERT_FALSE(segs.isEmpty());
    const Image elfImage = ImageOf(segs);
    ASSERT_FALSE(elfImage.bytes.isEmpty());
    DATA_SEGMENT_LIST kept = segs;
    // Clears the pointers without freeing the segments, which now belong to kept. Otherwise the
    // next Load would free them, and the FreeSegments call on kept would free them again. segs
    // refers to the same member and is empty from here on.
    m_segments.clear();

    const QString base = m_dir.filePath(QFileInfo(name).completeBaseName());
    const struct {
      const char* ext;
      QStringList args;
    } outputs[] = {
        {".hex", {S("-O"), S("ihex")}},
        {".srec", {S("-O"), S("srec")}},
        {"_s3.srec", {S("-O"), S("srec"), S("--srec-forceS3")}},
    };
    for (const auto& o : outputs) {
      const QString out = base + QLatin1String(o.ext);
      ASSERT_TRUE(Objcopy(tool, o.args + QStringList{elf, out})) << o.ext;
      const Image img = ImageOf(Load(out));
      std::string why;
      EXPECT_TRUE(SameImage(elfImage, img, &why)) << o.ext << ": " << why;
      // SameImage accepts a b that starts later than a, so the start address is checked
      // separately.
      EXPECT_EQ(img.base, elfImage.base) << o.ext;
    }
    const QString bin = base + S(".bin");
    ASSERT_TRUE(Objcopy(tool, {S("-O"), S("binary"), elf, bin}));
    // A flat binary carries no address, so the lowest address of the ELF image is passed as base.
    // objcopy fills the gaps with zeros just as ImageOf does, so the bytes can be compared
    // directly.
    const DATA_SEGMENT_LIST& flat = Load(bin, elfImage.base);
    ASSERT_EQ(flat.size(), 1);
    EXPECT_EQ(flat[0]->PhysAddr, elfImage.base);
    EXPECT_EQ(flat[0]->Data, elfImage.bytes);
    ZFile::CFileWorker::FreeSegments(kept);
    ++compared;
  }
  // Files without a matching tool are skipped, so this floor keeps the test from passing with
  // little or nothing compared. Where no objcopy is found the count stays 0 and the test fails.
  EXPECT_GE(compared, 7);
  EXPECT_TRUE(g_log.isEmpty()) << g_log.join(u'\n').toStdString();
}

TEST_F(DataFileTest, CommittedImagesOfCm4) {
  const Image elf = ImageOf(Load(Fixture(S("cm4_o0.elf"))));
  ASSERT_FALSE(elf.bytes.isEmpty());
  std::string why;
  EXPECT_TRUE(SameImage(elf, ImageOf(Load(Fixture(S("cm4_o0.hex")))), &why)) << why;
  // The other image files are named by their record flavour; the reader knows them by .srec.
  for (const char* name : {"cm4_o0.s19", "cm4_o0.s37"}) {
    QFile::copy(Fixture(QLatin1String(name)), Path(name) + S(".srec"));
    EXPECT_TRUE(SameImage(elf, ImageOf(Load(Path(name) + S(".srec"))), &why)) << name << " " << why;
  }
  QFile::copy(Fixture(S("cm4_o0.s28")), Path("s28.srec"));
  Image moved = ImageOf(Load(Path("s28.srec")));
  EXPECT_EQ(moved.base, 0x00800000u);
  // This image holds the same bytes at another address. Setting the base to 0 after checking it
  // lets SameImage compare the contents alone.
  moved.base = 0;
  EXPECT_TRUE(SameImage(elf, moved, &why)) << why;
  Image high = ImageOf(Load(Fixture(S("cm4_o0_0x08000000.hex"))));
  EXPECT_EQ(high.base, 0x08000000u);
  high.base = 0;
  EXPECT_TRUE(SameImage(elf, high, &why)) << why;
  const DATA_SEGMENT_LIST& bin = Load(Fixture(S("cm4_o0.bin")), 0);
  ASSERT_EQ(bin.size(), 1);
  EXPECT_EQ(bin[0]->Data, elf.bytes);
}

TEST_F(DataFileTest, ElfSegmentsOfCm4) {
  // Compared with readelf -l: three loads, the last one without file bytes.
  const DATA_SEGMENT_LIST& segs = Load(Fixture(S("cm4_o0.elf")));
  ASSERT_EQ(segs.size(), 3);
  // The columns are physical address, virtual address, file size and memory size. The second load
  // is stored right behind the first, at 0xccc, but has its virtual address at 0x20000000; the
  // third starts at 0xccc + 0xa4 = 0xd70.
  const U64 want[3][4] = {
      {0x0, 0x0, 0xccc, 0xccc}, {0xccc, 0x20000000, 0xa4, 0xa4}, {0xd70, 0x200000a8, 0, 0x70}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(segs[i]->PhysAddr, want[i][0]) << i;
    EXPECT_EQ(segs[i]->VirtAddr, want[i][1]) << i;
    EXPECT_EQ(segs[i]->FileSize, want[i][2]) << i;
    EXPECT_EQ(segs[i]->MemSize, want[i][3]) << i;
    EXPECT_EQ(static_cast<U64>(segs[i]->Data.size()), want[i][2]) << i;
  }
  // The first segment's bytes lie at file offset 0x1000, so the loaded data is checked against the
  // raw file and not just by size.
  EXPECT_EQ(segs[0]->Data, Bytes(Fixture(S("cm4_o0.elf"))).mid(0x1000, 0xccc));

  // Extension-less ELF files are recognised by their identification bytes.
  const QString bare = Path("firmware");
  ASSERT_TRUE(QFile::copy(Fixture(S("cm4_o0.elf")), bare));
  ASSERT_EQ(Load(bare).size(), 3);

  // The reader leaves no file open in the module and restores its current file.
  EXPECT_EQ(ELF_GetFileInSlot(0), nullptr);
  EXPECT_EQ(ELF_GetFileInSlot(1), nullptr);
  EXPECT_EQ(ELF_GetCurrentFile(), nullptr);
  EXPECT_TRUE(ZFile::CFileWorker::Instance()->ReadElfSegments(Path("missing.elf")).isEmpty());
}

namespace {

// Program header i of a 32-bit little-endian file.
U8* Phdr(QByteArray& image, int i) {
  U32 phoff;
  // Offset 28 of a 32-bit ELF header holds the file offset of the program headers, each 32 bytes
  // long. The value is copied in the host's byte order, so this works on little-endian hosts.
  std::memcpy(&phoff, image.constData() + 28, 4);
  // The non-const data() gives the array a buffer of its own first, so writing through the pointer
  // leaves the original image untouched. The pointer holds until the array is next changed.
  return reinterpret_cast<U8*>(image.data()) + phoff + 32 * i;
}

void Set32(U8* p, int offset, U32 v) { std::memcpy(p + offset, &v, 4); }
U32 Get32(const U8* p, int offset) {
  U32 v;
  std::memcpy(&v, p + offset, 4);
  return v;
}

}  // namespace

TEST_F(DataFileTest, CraftedElfProgramHeaders) {
  const QByteArray original = Bytes(Fixture(S("cm4_o0.elf")));
  ASSERT_GT(original.size(), 0x2000);

  // A load header without memory gives no segment.
  QByteArray noMem = original;
  // Offset 20 is the memory size. Header 2 is the load without file bytes, so setting it to 0
  // leaves a load that occupies nothing.
  Set32(Phdr(noMem, 2), 20, 0);
  ASSERT_EQ(Load(Write("nomem.elf", noMem)).size(), 2);

  // A segment whose first bytes precede its lowest allocated section is trimmed by that offset.
  QByteArray early = original;
  U8* ph = Phdr(early, 1);
  // The start moves back by 0x10 and both sizes grow by 0x10, so the end stays in place. The file
  // offset goes from 0x2000 to 0x1ff0 and the physical address from 0xccc to 0xcbc; trimming must
  // bring back the original values checked below.
  Set32(ph, 4, Get32(ph, 4) - 0x10);    // p_offset
  Set32(ph, 8, Get32(ph, 8) - 0x10);    // p_vaddr
  Set32(ph, 12, Get32(ph, 12) - 0x10);  // p_paddr
  Set32(ph, 16, Get32(ph, 16) + 0x10);  // p_filesz
  Set32(ph, 20, Get32(ph, 20) + 0x10);  // p_memsz
  const DATA_SEGMENT_LIST& trimmed = Load(Write("early.elf", early));
  ASSERT_EQ(trimmed.size(), 3);
  EXPECT_EQ(trimmed[1]->PhysAddr, 0xcccu);
  EXPECT_EQ(trimmed[1]->VirtAddr, 0x20000000u);
  EXPECT_EQ(trimmed[1]->FileSize, 0xa4u);
  EXPECT_EQ(trimmed[1]->MemSize, 0xa4u);
  EXPECT_EQ(trimmed[1]->Data, original.mid(0x2000, 0xa4));

  // File bytes outside the file give a segment without data, not a read past the image.
  QByteArray outside = original;
  // Only four bytes remain in the file after this offset, while the header still asks for 0xa4.
  // The segment stays in the list with its memory size and drops its data completely instead of
  // keeping the four bytes.
  Set32(Phdr(outside, 1), 4, static_cast<U32>(original.size()) - 4);
  const DATA_SEGMENT_LIST& past = Load(Write("past.elf", outside));
  ASSERT_EQ(past.size(), 3);
  EXPECT_TRUE(past[1]->Data.isEmpty());
  EXPECT_EQ(past[1]->MemSize, 0xa4u);
}

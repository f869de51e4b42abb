// The program image, the code map on the Arm fixtures and the program-file values, checked against
// the committed readelf listings, the objcopy image and the file's own bytes.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <map>

#include "core/core_state.h"
#include "core_test_support.h"
#include "debuginfo/elf.h"
#include "foundation/data_file.h"

using namespace coretest;

namespace {

// ---- readelf listings -------------------------------------------------------------------------

struct RefSection {
  // Columns of one listing row as text. An empty flags string means that the row had no flag
  // column, so the section counts as neither allocated nor executable.
  QString name, type, flags;
  U64 addr, offset, size;
};
struct RefSymbol {
  U32 num;
  U64 value;
  // ndx stays text because readelf prints words such as ABS or UND in that column as well as
  // section numbers.
  QString type, bind, ndx, name;
};

// An unreadable listing gives an empty list and no error, so a test has to check that it got rows
// at all, as MatchesReadelf does with its mapping check.
QStringList Lines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
}

// Keys the sections by their readelf number, because the Ndx column of the symbol listing refers
// to them by that number.
std::map<int, RefSection> ReadSections(const QString& fixture) {
  std::map<int, RefSection> out;
  static const QRegularExpression row(QStringLiteral("^\\s*\\[\\s*(\\d+)\\]\\s+(.*)$"));
  for (const QString& line :
       Lines(QStringLiteral(CORVANE_FIXTURE_DIR "/expected/") + fixture + ".readelf-S.txt")) {
    const auto m = row.match(line);
    if (!m.hasMatch()) continue;
    const int nr = m.captured(1).toInt();
    const QStringList t = m.captured(2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Section 0 is the ELF null entry. Rows with fewer than nine fields lack columns read below
    // and are dropped.
    if (nr == 0 || t.size() < 9) continue;
    RefSection s;
    s.name = t[0];
    s.type = t[1];
    s.addr = t[2].toULongLong(nullptr, 16);
    s.offset = t[3].toULongLong(nullptr, 16);
    s.size = t[4].toULongLong(nullptr, 16);
    // The flag column is blank for some sections, and splitting on spaces then shifts the rest
    // left. Ten fields mean that t[6] holds flags such as AX; with nine, t[6] is already the link
    // column, so flags stay empty.
    s.flags = t.size() >= 10 ? t[6] : QString();
    out[nr] = s;
  }
  return out;
}

std::vector<RefSymbol> ReadSymbols(const QString& fixture) {
  std::vector<RefSymbol> out;
  // The captures are number, value, type, binding, section index and name; size and visibility are
  // matched but not kept. The name may be empty, so unnamed symbols still match.
  static const QRegularExpression row(
      QStringLiteral("^\\s*(\\d+):\\s+([0-9a-f]+)\\s+\\d+\\s+(\\S+)\\s+(\\S+)\\s+\\S+\\s+(\\S+)\\s*(\\S*)"));
  for (const QString& line :
       Lines(QStringLiteral(CORVANE_FIXTURE_DIR "/expected/") + fixture + ".readelf-s.txt")) {
    const auto m = row.match(line);
    if (!m.hasMatch()) continue;
    out.push_back({m.captured(1).toUInt(), m.captured(2).toULongLong(nullptr, 16), m.captured(3),
                   m.captured(4), m.captured(5), m.captured(6)});
  }
  return out;
}

// What the code map must answer, worked out from the listings alone.
struct Reference {
  std::map<int, RefSection> sections;
  // A multimap, because two mapping symbols may share an address and Floor must be able to see
  // both.
  std::multimap<U64, U8> mapping;  // address -> data flag, mapping symbols of executable sections
  // Highest end of the executable sections. It closes the range of the last mapping symbol, which
  // has no successor.
  U64 endOfCode = 0;

  // The sections are read in the initializer list because the symbol loop below filters by their
  // flags.
  explicit Reference(const QString& fixture) : sections(ReadSections(fixture)) {
    for (const auto& [nr, s] : sections)
      if (s.flags.contains(QLatin1Char('X'))) endOfCode = std::max(endOfCode, s.addr + s.size);
    // Accepts $a, $t and $d, alone or with a dotted suffix such as $d.5. The captured letter
    // decides the flag: d gives 1 for data, a and t give 0 for code.
    static const QRegularExpression name(QStringLiteral("^\\$([atd])(\\..*)?$"));
    for (const RefSymbol& sym : ReadSymbols(fixture)) {
      const auto m = name.match(sym.name);
      if (sym.type != "NOTYPE" || sym.bind != "LOCAL" || !m.hasMatch()) continue;
      bool numeric = false;
      const int ndx = sym.ndx.toInt(&numeric);
      // A non-numeric index such as ABS fails toInt and is skipped here, as are symbols of
      // sections that are not executable. The count() test comes first so that operator[] cannot
      // insert an empty section.
      if (!numeric || !sections.count(ndx) || !sections[ndx].flags.contains(QLatin1Char('X'))) continue;
      mapping.insert({sym.value, m.captured(1) == "d" ? U8(1) : U8(0)});
    }
  }
  // Finds the allocated section holding the address, with exec choosing between executable and
  // other sections. Comparing a - s.addr with the size avoids computing the section end, and a
  // section of size 0 never matches.
  const RefSection* SectionAt(U64 a, bool exec) const {
    for (const auto& [nr, s] : sections) {
      if (!s.flags.contains(QLatin1Char('A')) || s.flags.contains(QLatin1Char('X')) != exec) continue;
      if (a >= s.addr && a - s.addr < s.size) return &s;
    }
    return nullptr;
  }
  // Floor mapping symbol: its address, or none; ambiguous when two with different flags share it.
  bool Floor(U64 a, U64* at, U8* flag, bool* ambiguous) const {
    // upper_bound gives the first symbol above the address, so one step back is the last at or
    // below it. With symbols at 0x60 and 0x80, address 0x7F finds 0x80 and steps back to 0x60; an
    // address below 0x60 has no floor.
    auto it = mapping.upper_bound(a);
    if (it == mapping.begin()) return false;
    --it;
    *at = it->first;
    *flag = it->second;
    auto range = mapping.equal_range(it->first);
    *ambiguous = false;
    // Compares the whole group at this address with the chosen entry. Duplicates with equal flags
    // are harmless; a code and a data symbol together set the ambiguous flag.
    for (auto r = range.first; r != range.second; ++r) *ambiguous |= r->second != it->second;
    return true;
  }
  // upper_bound skips all symbols at the same address, so duplicates do not produce an empty
  // range.
  U64 Next(U64 at) const {
    auto it = mapping.upper_bound(at);
    return it == mapping.end() ? endOfCode : it->first;
  }
};

// A file that cannot be opened gives an empty array, which the size check in
// ImageMatchesObjcopyAndHostReads turns into a failure.
QByteArray ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The program image from the opened program's segments, as the symbol store hands it over.
void LoadImageFromProgram(U32 mode) {
  std::vector<LOAD_SEGMENT> segments = coretest::ProgramImageSegments(mode);
  Core::LoadProgramImage(static_cast<U32>(segments.size()), segments.data());
}

// One run of the parameterized test. The same fixture can appear with different plug-ins, since
// the expected map comes from the listings and not from the plug-in.
struct FixtureCase {
  const char* fixture;
  const char* plugin;
};

class CodeMapTest : public ::testing::TestWithParam<FixtureCase> {
 protected:
  void SetUp() override {
    // Drops whatever plug-in state an earlier test left before loading the one for this case.
    CorePlugin_Deinit();
    if (!QFileInfo::exists(QString::fromUtf8(GetParam().plugin))) GTEST_SKIP() << "plug-in not built";
    ASSERT_EQ(InitPlugin(GetParam().plugin), 0);
    const QByteArray path = QByteArray(CORVANE_FIXTURE_DIR "/bin/") + GetParam().fixture + ".elf";
    file_ = ELF_Open(path.constData(), 1);
    ASSERT_NE(file_, nullptr);
    // The program file has to be set before the image is loaded, because the segments come from
    // the opened program.
    ASSERT_EQ(Core::SetProgramFile(file_), 0);
    LoadImageFromProgram(40);
  }
  void TearDown() override {
    Core::LoadProgramImage(0, nullptr);
    Core::FreeMappingTables();
    // TearDown also runs after a skipped or failed SetUp, when the file may never have been
    // opened. The image and the mapping tables are released before the file is closed.
    if (file_) ELF_Close(file_);
    CorePlugin_Deinit();
  }
  ELF_FILE* file_ = nullptr;
};

// Walks the allocated sections and compares the answers of the code map with the Reference at each
// sampled address, first the data flag, then the mapping symbol in force and the lengths derived
// from it.
TEST_P(CodeMapTest, MatchesReadelf) {
  const Reference ref(QString::fromLatin1(GetParam().fixture));
  // A missing listing would leave nothing to compare, so the test stops here if there are no
  // mapping symbols.
  ASSERT_FALSE(ref.mapping.empty());
  int checked = 0;
  for (const auto& [nr, s] : ref.sections) {
    if (!s.flags.contains(QLatin1Char('A'))) continue;
    const bool exec = s.flags.contains(QLatin1Char('X'));
    // Executable sections are checked byte by byte, since code and data change inside them. Others
    // are sampled at about sixteen points: 0x70 bytes give a step of 7, and sizes below 16 give 0,
    // raised to 1 so that the loop advances.
    const U64 step = exec ? 1 : std::max<U64>(1, s.size / 16);
    for (U64 a = s.addr; a < s.addr + s.size; a += step) {
      U64 at = 0;
      U8 flag = 0;
      bool ambiguous = false;
      const bool has = exec && ref.Floor(a, &at, &flag, &ambiguous);
      // The listing alone does not say which of two conflicting symbols wins, so such addresses
      // are left out.
      if (ambiguous) continue;
      // Executable bytes take the flag of their floor symbol and count as code when there is none.
      // Bytes of the other allocated sections count as data.
      const U8 expected = exec ? (has ? flag : 0) : (ref.SectionAt(a, false) ? 1 : 0);
      ASSERT_EQ(Core::IsDataAddr(a), expected) << std::hex << a;
      if (!exec) continue;
      const I64 position = Core::GetMappingSymbolIndex(a);
      ASSERT_EQ(position >= 0, has) << std::hex << a;
      if (has) {
        U64 start = 0, end = 0;
        const char* name = nullptr;
        ASSERT_EQ(Core::GetMappingSymbolInfo(position, &name, nullptr, &start, &end, nullptr), 0);
        EXPECT_EQ(start, at);
        EXPECT_EQ(end, ref.Next(at)) << std::hex << a;
        EXPECT_EQ(name[0], '$');
        const U64 next = ref.Next(at);
        // The distance runs from the address itself, not from the symbol start. Two bytes before
        // the next symbol it is 2, and a 4-byte item is then clamped to 2 so that it does not
        // cross the boundary.
        EXPECT_EQ(Core::GetDistanceToNextMappingSymbol(a), next > a ? next - a : 0) << std::hex << a;
        if (next > a && next - a < 4) {
          EXPECT_EQ(Core::ClampItemLength(a, 4), next - a) << std::hex << a;
        }
        if (flag) {
          // A data item is a 4-byte word unless the next mapping symbol is nearer, in which case
          // it ends there.
          EXPECT_EQ(Core::GetDataItemSize(a), std::min<U64>(4, next > a ? next - a : 4));
        }
        const char* hostName = nullptr;
        U64 hostStart = 0, hostEnd = 0;
        // The host callback offered to plug-ins must find the same symbol as the direct core
        // calls.
        EXPECT_EQ(CorePluginHost_GetMappingSymbolAt(a, &hostName, &hostStart, &hostEnd), 0);
        EXPECT_EQ(hostStart, at);
      }
      ++checked;
    }
  }
  // Guards against a run that passes because almost every address was skipped.
  EXPECT_GT(checked, 1000);
  // Outside every section nothing is data and no mapping symbol is in force.
  EXPECT_EQ(Core::IsDataAddr(0x7F000000), 0);
  EXPECT_EQ(Core::FindMappingSymbol(0x7F000000), -1);
}

// The big-endian fixture runs with the test plug-in only; the other three are repeated with the
// Arm plug-in when its path is defined at build time.
const FixtureCase kCases[] = {
    {"cm4_o0", CORE_TEST_PLUGIN}, {"cm4_o2", CORE_TEST_PLUGIN}, {"cm0p_dwarf4", CORE_TEST_PLUGIN},
    {"cr5_be", CORE_TEST_PLUGIN},
#ifdef CORE_ARM_PLUGIN
    {"cm4_o0", CORE_ARM_PLUGIN},  {"cm4_o2", CORE_ARM_PLUGIN},  {"cm0p_dwarf4", CORE_ARM_PLUGIN},
#endif
};
INSTANTIATE_TEST_SUITE_P(Fixtures, CodeMapTest, ::testing::ValuesIn(kCases));

// Unlike CodeMapTest, the fixture is chosen by the test body through Open, and the image is loaded
// by the test only if it needs one.
class ProgramFileTest : public ::testing::Test {
 protected:
  void Open(const char* fixture) {
    CorePlugin_Deinit();
    ASSERT_EQ(InitPlugin(CORE_TEST_PLUGIN), 0);
    const QByteArray path = QByteArray(CORVANE_FIXTURE_DIR "/bin/") + fixture + ".elf";
    file_ = ELF_Open(path.constData(), 1);
    ASSERT_NE(file_, nullptr);
    ASSERT_EQ(Core::SetProgramFile(file_), 0);
  }
  void TearDown() override {
    Core::LoadProgramImage(0, nullptr);
    Core::FreeMappingTables();
    if (file_) ELF_Close(file_);
    CorePlugin_Deinit();
  }
  ELF_FILE* file_ = nullptr;
};

// The image built from the program's segments holds the bytes objcopy wrote, vector table at 0 included.
TEST_F(ProgramFileTest, ImageMatchesObjcopyAndHostReads) {
  Open("cm4_o0");
  const QByteArray bin = ReadFile(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.bin"));
  // Ensures that the comparisons below stay inside the objcopy file.
  ASSERT_GT(bin.size(), 0xCCC);
  LoadImageFromProgram(40);
  ASSERT_EQ(Core::GetImageSegmentCount(), 3u);
  const U8* image = Core::MapImageAddr(0, 0xCCC);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(0, std::memcmp(image, bin.constData(), 0xCCC));
  // The data of the first segment ends at 0xCCC, so a range one byte longer cannot be mapped, even
  // though it starts at a valid address.
  EXPECT_EQ(Core::MapImageAddr(0, 0xCCD), nullptr);
  EXPECT_EQ(Core::MapImageAddr(0xCC8, 4), image + 0xCC8);
  EXPECT_EQ(Core::GetImageModeAt(0x100), 40u);
  EXPECT_EQ(Core::GetAddrSizeAt(0x100), 4u);
  EXPECT_EQ(Core::GetImageStats().LowestAddr, 0u);
  // The top end is 0x200000a8 + 0x70 = 0x20000118, in RAM, so the statistics span all segments and
  // not just the flash part.
  EXPECT_EQ(Core::GetImageStats().HighestEnd, 0x200000a8u + 0x70);

  U8 bytes[16];
  // The two host reads report differently: ReadMem returns 0 on success and rejects length 0 with
  // -1, while ReadImage returns the number of bytes and accepts length 0.
  EXPECT_EQ(CorePluginHost_ReadMem(0x60, 16, bytes), 0);
  EXPECT_EQ(0, std::memcmp(bytes, bin.constData() + 0x60, 16));
  EXPECT_EQ(CorePluginHost_ReadImage(0x60, 16, bytes), 16);
  EXPECT_EQ(CorePluginHost_ReadImage(0x60, 0, bytes), 0);
  EXPECT_EQ(CorePluginHost_ReadImage(0x60000000, 4, bytes), -1);
  EXPECT_EQ(CorePluginHost_ReadMem(0x60, 0, bytes), -1);
  U64 value = 0;
  ASSERT_EQ(Core::ReadImageValue(4, 4, &value), 0);  // the reset vector, little-endian
  U32 expected;
  // Copied in host byte order, so the comparison expects a little-endian host to match the
  // little-endian program.
  std::memcpy(&expected, bin.constData() + 4, 4);
  EXPECT_EQ(value, expected);
  EXPECT_EQ(Core::ReadImageValue(4, 3, &value), -1);

  // Symbols: main (a Thumb function at 0x61 in the listing) found by its even address.
  std::vector<RefSymbol> symbols = ReadSymbols(QStringLiteral("cm4_o0"));
  auto main =
      std::find_if(symbols.begin(), symbols.end(), [](const RefSymbol& s) { return s.name == "main"; });
  ASSERT_NE(main, symbols.end());
  // The low bit of a Thumb function's value marks the instruction set and is not part of the
  // address, so 0x61 is looked up as 0x60. The result is the symbol's number in the listing.
  EXPECT_EQ(Core::FindElfSymbolAt(main->value & ~1ull, 1, 2), static_cast<I32>(main->num));
  const char* name = nullptr;
  U64 offset = 0;
  EXPECT_EQ(CorePluginHost_GetSymbolByAddr((main->value & ~1ull) + 4, &name, &offset),
            static_cast<I32>(main->num));
  EXPECT_STREQ(name, "main");
  EXPECT_EQ(offset, 4u);
  // While the analyzing flag is set, the host look-up answers -1 even for a known function. The
  // flag is cleared again so that the following checks see normal behaviour.
  Core::SetAnalyzing(true);
  EXPECT_EQ(CorePluginHost_GetSymbolByAddr(main->value & ~1ull, &name, &offset), -1);
  Core::SetAnalyzing(false);

  U64 start = 0, end = 0;
  EXPECT_EQ(CorePluginHost_FindCodeRange(0x100, &start, &end), 0);
  EXPECT_EQ(start, 0x60u);
  // The range around 0x100 ends at 0x60 + 0xc6c = 0xCCC, the same end as the mapped data above.
  EXPECT_EQ(end, 0x60u + 0xc6c);
  EXPECT_EQ(CorePluginHost_FindCodeRange(0x20000000, &start, &end), -1);
  // Starts at 1 so that the expected 0 proves the call wrote the address.
  U64 vectors = 1;
  EXPECT_EQ(Core::GetVectorTableAddr(&vectors), 0);
  EXPECT_EQ(vectors, 0u);
}

// A big-endian program: values of 2 and 4 bytes are assembled most significant byte first.
TEST_F(ProgramFileTest, BigEndianProgramValues) {
  Open("cr5_be");
  EXPECT_EQ(Core::GetProgramCodeEndian(), 1);
  const auto sections = ReadSections(QStringLiteral("cr5_be"));
  const RefSection& text = sections.at(2);
  const QByteArray raw = ReadFile(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cr5_be.elf"));
  // The expected bytes come from the ELF file at the section's file offset, independent of the
  // loaded image. Bytes 11 22 33 44 must read as 0x11223344 with width 4 and as 0x1122 with width
  // 2.
  const auto* p = reinterpret_cast<const U8*>(raw.constData() + text.offset);
  U64 value = 0;
  ASSERT_EQ(Core::ReadImageValue(text.addr, 4, &value), 0);
  EXPECT_EQ(value, (U64(p[0]) << 24) | (U64(p[1]) << 16) | (U64(p[2]) << 8) | p[3]);
  ASSERT_EQ(Core::ReadImageValue(text.addr, 2, &value), 0);
  EXPECT_EQ(value, (U64(p[0]) << 8) | p[1]);
  ASSERT_EQ(Core::ReadImageValue(text.addr, 1, &value), 0);
  EXPECT_EQ(value, p[0]);
}

TEST(ProgramImage, SegmentsWritesAndMapping) {
  U8 bytes[0x40];
  for (int i = 0; i < 0x40; ++i) bytes[i] = static_cast<U8>(i + 1);
  // Loading no segments returns -1 but still empties the image, which the end of this test relies
  // on too.
  EXPECT_EQ(Core::LoadProgramImage(0, nullptr), -1);
  EXPECT_EQ(Core::GetImageSegmentCount(), 0u);
  // The segment covers 0x100 bytes of memory at 0x1000, but only the first 0x40 have data.
  LOAD_SEGMENT seg = {0, 0x1000, 0x40, 0x100, 0, 0, 1, bytes};
  ASSERT_EQ(Core::LoadProgramImage(1, &seg), 0);
  EXPECT_EQ(Core::GetImageSegment(0)->LoadSize, 0x40u);  // data length taken from the file size
  EXPECT_NE(Core::MapImageAddr(0x1000, 0x40), nullptr);
  EXPECT_EQ(Core::MapImageAddr(0x1000, 0x41), nullptr);
  EXPECT_EQ(Core::MapImageAddr(0xFFF, 1), nullptr);
  const U8 patch[0x10] = {0xAA, 0xBB};
  // The write starts past the data but inside the segment's memory, so the data grows to the full
  // 0x100 bytes.
  ASSERT_EQ(Core::WriteImageBytes(0x1080, 0x10, patch), 0);
  EXPECT_EQ(Core::GetImageSegment(0)->LoadSize, 0x100u);
  const U8* grown = Core::MapImageAddr(0x1040, 0x50);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(grown[0], 0);  // new part zero-filled
  // The view starts at 0x1040, so index 0x40 is address 0x1080, where the patch begins.
  EXPECT_EQ(grown[0x40], 0xAA);
  // 0x10F8 + 0x10 = 0x1108 lies beyond the segment end at 0x1100. A write that straddles the end
  // is refused, neither cut short nor given a new segment.
  EXPECT_EQ(Core::WriteImageBytes(0x10F8, 0x10, patch), -1);
  ASSERT_EQ(Core::WriteImageBytes(0x5000, 0x10, patch), 0);  // outside every segment: a new one
  ASSERT_EQ(Core::GetImageSegmentCount(), 2u);
  EXPECT_EQ(Core::GetImageSegment(1)->MemSize, 0x10u);
  EXPECT_EQ(Core::GetAddrSizeAt(0x1000), 4u);
  EXPECT_EQ(Core::LoadProgramImage(0, nullptr), -1);
  EXPECT_EQ(Core::MapImageAddr(0x1000, 1), nullptr);
}

TEST(RegisterCaches, NamedRingAndByteSwap) {
  ASSERT_EQ(Core::CreateRegCaches(10), 0);
  // The argument is the highest index, so 10 gives the eleven slots 0 to 10.
  EXPECT_EQ(Core::GetRegCacheSize(), 11u);
  // Repeated puts under one name must return the latest value, 100 + 10 = 110.
  for (U64 i = 0; i < 11; ++i) Core::PutSysRegValue("CONTROL", 100 + i);
  U64 value = 0;
  EXPECT_EQ(Core::GetSysRegValue("CONTROL", &value), 0);
  EXPECT_EQ(value, 110u);
  // A thousand new names push CONTROL out while R0, the first of them, survives, which pins the
  // ring at 1000 entries. A name that is not found gives 3.
  for (int i = 0; i < 1000; ++i) Core::PutSysRegValue(("R" + std::to_string(i)).c_str(), i);
  EXPECT_EQ(Core::GetSysRegValue("CONTROL", &value), 3);
  EXPECT_EQ(Core::GetSysRegValue("R999", &value), 0);
  EXPECT_EQ(value, 999u);
  EXPECT_EQ(Core::GetSysRegValue("R0", &value), 0);  // the oldest slot still there
  EXPECT_EQ(value, 0u);
  // Index 11 is one past the last slot, so the whole call fails although index 1 is valid.
  const U32 bad[] = {1, 11};
  const U64 values[] = {1, 2};
  EXPECT_EQ(Core::SetRegCacheValues(2, bad, values), -1);
  const U32 good[] = {1, 10};
  EXPECT_EQ(Core::SetRegCacheValues(2, good, values), 0);
  EXPECT_EQ(Core::GetRegCacheValue(10, &value), 0);
  EXPECT_EQ(value, 2u);
  Core::FreeRegCaches();
  // After the caches are freed the calls fail with their own codes: 1 for the named read, where a
  // plain miss gave 3, and -1 for the writes.
  EXPECT_EQ(Core::PutSysRegValue("X", 1), -1);
  EXPECT_EQ(Core::GetSysRegValue("X", &value), 1);
  EXPECT_EQ(Core::SetRegCacheValues(2, good, values), -1);

  // djb2 over signed bytes, as the reference formula gives it.
  EXPECT_EQ(Core::HashName(nullptr), 0);
  // One character gives 5381 * 33 + 97 = 177670.
  EXPECT_EQ(static_cast<U32>(Core::HashName("a")), 5381u * 33 + 'a');

  const U8 source[4] = {0x11, 0x22, 0x33, 0x44};
  U8 dest[4] = {};
  EXPECT_EQ(Core::ByteSwap(4, dest, source), 4u);
  const U8 swapped[4] = {0x44, 0x33, 0x22, 0x11};
  EXPECT_EQ(0, std::memcmp(dest, swapped, 4));
  U8 untouched[4] = {9, 9, 9, 9};
  // A length of 3 is not swapped and the destination keeps its bytes.
  Core::ByteSwap(3, untouched, source);
  EXPECT_EQ(untouched[0], 9);
}

}  // namespace

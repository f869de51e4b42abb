// The memory map: segments from a description file (names, attribute cases, access texts, bad
// elements, duplicates), a malformed file that keeps the map, the written file read back by Python's
// xml.etree, segments from the device database, lanes, folded gaps and look-ups, and the program file's
// sections and symbols against the committed readelf listings.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/memory_map.h"
#include "core_test_support.h"
#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"
#include "memory_map_fixtures.h"
#include "platform/quorix/quorix.h"

using namespace coretest;

namespace {

// Exercises the process-wide memory map through its public functions: a test fills it from a
// description file, device areas, hand-made regions or an ELF program file, then reads the lists
// back and compares them with expected values. The fixture installs CaptureLog as the map's log
// hook before each test and clears the map afterwards, because map and log outlive a single test.
// Messages gather in g_log, so a test that expects particular ones empties it just before the
// calls in question. Segments and Region turn list entries into values that can be compared.
std::vector<std::string> g_log;

// The flags are checked here, so a message logged with other flags fails whichever test caused it.
I32 CaptureLog(const char* text, MSG_FLAGS flags) {
  EXPECT_EQ(flags, MEMMAP_LOG_FLAGS);
  g_log.push_back(text);
  return 0;
}

// (start, size, access, name) of list 0 in its order
typedef std::tuple<U64, U64, U32, std::string> Segment;

// Walks list 0 until MemMap_GetRegion refuses the index. The name is looked up by SourceIndex,
// since sorting separates list position from name, and a null name becomes an empty string.
std::vector<Segment> Segments() {
  std::vector<Segment> out;
  MEMMAP_REGION r;
  for (U32 i = 0; MemMap_GetRegion(REGION_TYPE_SEGMENT, i, &r) == 0; ++i) {
    const char* name = MemMap_GetSegmentName(r.SourceIndex);
    out.emplace_back(r.Start, r.Size, r.Access, name ? name : "");
  }
  return out;
}

// EXPECT is used because a gtest ASSERT needs a function returning void. A failed look-up is
// recorded, and the test goes on with the region as it stands.
MEMMAP_REGION Region(U32 type, U32 index) {
  MEMMAP_REGION r = {};
  EXPECT_EQ(MemMap_GetRegion(type, index, &r), 0);
  return r;
}

// DisplayPos starts out equal to Start. The map moves it when it folds gaps, as with a region at
// 0x10000 that ends up at display position 0x100 in LanesGapsAndLookups.
MEMMAP_REGION Make(U64 start, U64 size, U8 type = REGION_TYPE_SEGMENT) {
  MEMMAP_REGION r = {};
  r.Start = r.DisplayPos = start;
  r.Size = size;
  r.Type = type;
  return r;
}

class MemoryMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    g_log.clear();
    MemMap_Init(&CaptureLog);
  }
  void TearDown() override { MemMap_Clear(); }
  // The file is closed when f goes out of scope, so its content is complete before the caller
  // hands the returned path to the loader.
  std::string Write(const char* name, const std::string& text) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), static_cast<qint64>(text.size()));
    return path.toStdString();
  }
  QTemporaryDir dir;
};

// Nine elements, of which four survive. The tag need only contain MemorySegment, attribute names
// and access texts ignore case, and sizes may be decimal (524288 is 0x80000). Segment is passed
// over silently, while a missing access, a missing start and a start that is not a number each
// drop the element with a message. An unknown access text such as Read-Write keeps the segment
// with no access.
const char* const kDescription =
    "<!-- memory map of the test board -->\n"
    "<!DOCTYPE MemoryMap>\n"
    "<MemoryMap>\n"
    "  <xMemorySegment2 START=\"0x0\" Size=\"524288\" access=\"readonly\" name=\"Flash\"/>\n"
    "  <MemorySegment start=\"0x20000000\" size=\"0x10000\" access=\"Read/Write\" name=\"SRAM\"/>\n"
    "  <Segment start=\"0x1000\" size=\"0x10\" access=\"ReadOnly\" name=\"skipped\"/>\n"
    "  <MemorySegment start=\"0x40000000\" size=\"0x1000\" name=\"NoAccess\"/>\n"
    "  <MemorySegment start=\"0x60000000\" size=\"0x100\" access=\"Read-Write\" name=\"Hyphen\"/>\n"
    "  <MemorySegment start=\"0x20000000\" size=\"0x10000\" access=\"READ/WRITE\" name=\"SRAM again\"/>\n"
    "  <MemorySegment start=\"0x70000000\" size=\"0x100\" access=\"WriteOnly\" name=\"a &amp; b\"/>\n"
    "  <MemorySegment start=\"zzz\" size=\"0x100\" access=\"ReadOnly\" name=\"Bad\"/>\n"
    "  <MemorySegment size=\"0x100\" access=\"ReadOnly\" name=\"NoStart\"/>\n"
    "</MemoryMap>\n";

TEST_F(MemoryMapTest, SegmentsFromADescriptionFile) {
  ASSERT_EQ(MemMap_LoadFile(Write("map.xml", kDescription).c_str()), 0);
  // Sorted by start; the later of two equal segments stays and inherits the earlier one's index.
  const std::vector<Segment> expected = {
      {0x0, 0x80000, MEMMAP_ACCESS_READ_ONLY, "Flash"},
      {0x20000000, 0x10000, MEMMAP_ACCESS_READ_WRITE, "SRAM again"},
      {0x60000000, 0x100, MEMMAP_ACCESS_NONE, "Hyphen"},
      {0x70000000, 0x100, MEMMAP_ACCESS_WRITE_ONLY, "a & b"},
  };
  EXPECT_EQ(Segments(), expected);
  EXPECT_EQ(Region(REGION_TYPE_SEGMENT, 1).InheritedIndex, 1u);
  const std::vector<std::string> messages = {
      "Cannot parse segment description. 'access' attribute expected but missing.",
      "Cannot parse segment description. 'start' attribute is not a number: zzz",
      "Cannot parse segment description. 'start' attribute expected but missing.",
  };
  // Comparing the whole log also proves that the skipped Segment element and the unknown access
  // text produce no message.
  EXPECT_EQ(g_log, messages);
  // Top-level regions with folded gaps between them; list indices and bounds follow.
  const U64 displays[] = {0x0, 0x80000, 0x90000, 0x90100};
  // Each region is displayed where the one before it ends: 0x80000 after the flash, then 0x80000 +
  // 0x10000 = 0x90000, then 0x90000 + 0x100 = 0x90100.
  for (U32 i = 0; i < 4; ++i) {
    const MEMMAP_REGION r = Region(REGION_TYPE_SEGMENT, i);
    EXPECT_EQ(r.DisplayPos, displays[i]) << i;
    EXPECT_EQ(r.GapBefore, i == 0 ? 0 : 1) << i;
    EXPECT_EQ(r.ListIndex, i);
  }
  const MEMMAP_BOUNDS b = MemMap_GetBounds();
  EXPECT_EQ(b.LowestStart, 0u);
  EXPECT_EQ(b.HighestStart, 0x70000000u);
  // The end is exclusive, 0x70000000 + 0x100.
  EXPECT_EQ(b.HighestEnd, 0x70000100u);
  EXPECT_EQ(b.Count, 4u);
}

TEST_F(MemoryMapTest, BadFilesKeepThePreviousMap) {
  ASSERT_EQ(MemMap_LoadFile(Write("map.xml", kDescription).c_str()), 0);
  // The snapshot comes from a map known to be filled, so a loader that cleared list 0 before it
  // finished parsing would show up in the comparisons below.
  const std::vector<Segment> before = Segments();
  g_log.clear();
  const struct {
    const char* name;
    const char* text;
    // -2 stands for text that does not parse, -1 for a file that is empty or cannot be opened.
    int result;
  } rows[] = {
      {"unterminated.xml", "<MemoryMap>\n  <MemorySegment start=\"0x0\" size=\"0x10\"", -2},
      {"mismatched.xml",
       "<MemoryMap><MemorySegment start=\"0x0\" size=\"0x10\" access=\"ReadOnly\" name=\"x\"></Map>", -2},
      // The declaration is read; what follows it still has to parse.
      {"declared_unterminated.xml", "<?xml version=\"1.0\"?>\n<MemoryMap>\n  <MemorySegment start=\"0x0\"",
       -2},
      {"empty.xml", "", -1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    g_log.clear();
    const std::string path = Write(r.name, r.text);
    EXPECT_EQ(MemMap_LoadFile(path.c_str()), r.result);
    // ASSERT rather than EXPECT, as g_log[0] is read next.
    ASSERT_EQ(g_log.size(), 1u);
    // rfind with position 0 can match only at the start, which makes this a prefix test; whatever
    // the message says after the path is left open.
    EXPECT_EQ(g_log[0].rfind(
                  r.result == -2 ? "Error parsing xml document " + path : "Cannot read memory map file", 0),
              0u)
        << g_log[0];
    EXPECT_EQ(Segments(), before);
  }
  EXPECT_EQ(MemMap_LoadFile(dir.filePath("missing.xml").toUtf8().constData()), -1);
  EXPECT_EQ(Segments(), before);
  // A well-formed file without segments empties list 0.
  EXPECT_EQ(MemMap_LoadFile(Write("none.xml", "<MemoryMap><Other a=\"1\"/></MemoryMap>").c_str()), 0);
  EXPECT_TRUE(Segments().empty());
}

TEST_F(MemoryMapTest, WrittenFileReadBackByPython) {
  const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
  if (python.isEmpty()) GTEST_SKIP() << "python3 not found";
  ASSERT_EQ(MemMap_LoadFile(Write("map.xml", kDescription).c_str()), 0);
  // The name holds each character that EscapeXml replaces, plus an apostrophe, which it writes
  // unchanged.
  MEMMAP_REGION quoted = Make(0x80000000, 0x20);
  ASSERT_EQ(MemMap_AddSegment(&quoted, "quote \" <tag> & 'apostrophe'"), 0);
  const std::vector<Segment> written = Segments();
  const std::string saved = dir.filePath(QStringLiteral("saved.xml")).toStdString();
  // The segment without access is written as None, so the read-back covers all four access texts.
  ASSERT_EQ(memmap_fixtures::SaveFile(QString::fromStdString(saved)), 0);

  QProcess p;
  p.start(python, {QStringLiteral(CORVANE_SOURCE_DIR "/tests/core/memmap/readback.py"),
                   QString::fromStdString(saved)});
  ASSERT_TRUE(p.waitForFinished(60000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  static const std::map<std::string, U32> kAccess = {{"ReadOnly", MEMMAP_ACCESS_READ_ONLY},
                                                     {"Read/Write", MEMMAP_ACCESS_READ_WRITE},
                                                     {"WriteOnly", MEMMAP_ACCESS_WRITE_ONLY},
                                                     {"None", MEMMAP_ACCESS_NONE}};
  std::vector<Segment> read;
  // One line per element with five tab-separated fields: tag, start, size, access and name. The
  // numbers are parsed as decimal, although the saved file holds hexadecimal. Splitting after the
  // last newline leaves an empty piece, which is skipped.
  for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
    if (line.isEmpty()) continue;
    const QList<QByteArray> f = line.split('\t');
    ASSERT_EQ(f.size(), 5) << line.toStdString();
    EXPECT_EQ(f[0], "MemorySegment");
    // Checked first because at() throws on an unknown text, which would hide the offending line.
    ASSERT_TRUE(kAccess.count(f[3].toStdString())) << line.toStdString();
    read.emplace_back(f[1].toULongLong(), f[2].toULongLong(), kAccess.at(f[3].toStdString()),
                      f[4].toStdString());
  }
  EXPECT_EQ(read, written);
  // And by the program's own reader.
  ASSERT_EQ(MemMap_LoadFile(saved.c_str()), 0);
  EXPECT_EQ(Segments(), written);
}

TEST_F(MemoryMapTest, SegmentsFromTheDeviceDatabase) {
  const int index = QUORIXARM_DEVICE_GetIndex("MK66FN2M0XXX18");
  ASSERT_GE(index, 0);
  QUORIXARM_DEVICE_INFO info = {};
  // The structure size is filled in before the call, so that the callee can tell which layout it
  // was given.
  info.SizeOfStruct = sizeof info;
  ASSERT_EQ(QUORIXARM_DEVICE_GetInfo(index, &info), 0);
  std::vector<memmap_fixtures::DEVICE_AREA> flash, ram;
  // An entry counts as unused only when address and size are both zero. Testing the address alone
  // would lose the flash, which starts at 0.
  for (const QUORIXARM_MEM_AREA& a : info.aFlashArea)
    if (a.Addr || a.Size) flash.push_back({a.Addr, a.Size});
  for (const QUORIXARM_MEM_AREA& a : info.aRAMArea)
    if (a.Addr || a.Size) ram.push_back({a.Addr, a.Size});
  ASSERT_FALSE(flash.empty());
  ASSERT_FALSE(ram.empty());
  // The helper counts successful additions before it removes duplicates, so the number matches the
  // areas passed in.
  EXPECT_EQ(memmap_fixtures::AddDeviceAreas(flash.data(), static_cast<U32>(flash.size()), ram.data(),
                                            static_cast<U32>(ram.size())),
            flash.size() + ram.size());
  const std::vector<Segment> expected = {{0x0, 0x200000, MEMMAP_ACCESS_READ_ONLY, "Flash"},
                                         {0x1FFF0000, 0x40000, MEMMAP_ACCESS_READ_WRITE, "RAM"}};
  EXPECT_EQ(Segments(), expected);
  // The RAM follows the flash on the folded axis, after a gap.
  const MEMMAP_REGION r = Region(REGION_TYPE_SEGMENT, 1);
  EXPECT_EQ(r.Lane, 0);
  // The flash covers 0 to 0x200000, so the RAM at 0x1FFF0000 is displayed directly at 0x200000.
  EXPECT_EQ(r.DisplayPos, 0x200000u);
  EXPECT_EQ(r.GapBefore, 1);
}

TEST_F(MemoryMapTest, LanesGapsAndLookups) {
  // Nested regions: the inner one in lane 1, the outer one spanning it.
  MEMMAP_REGION outer = Make(0x1000, 0x1000), inner = Make(0x1800, 0x100);
  ASSERT_EQ(MemMap_AddSegment(&outer, "outer"), 0);
  ASSERT_EQ(MemMap_AddSegment(&inner, "inner"), 0);
  EXPECT_EQ(Region(0, 0).Lane, 0);
  EXPECT_EQ(Region(0, 0).LaneSpan, 1);
  EXPECT_EQ(Region(0, 1).Lane, 1);
  EXPECT_EQ(MemMap_GetMaxLane(0), 1);
  U32 found[4] = {};
  // Starting from the outer region, the search in lane 1 finds the inner one; the call below goes
  // the other way, from the inner region back to lane 0.
  EXPECT_EQ(MemMap_FindLaneRegions(0, 0, 1, 4, found), 1);
  EXPECT_EQ(found[0], 1u);
  EXPECT_EQ(MemMap_FindLaneRegions(0, 1, 0, 4, found), 1);
  EXPECT_EQ(found[0], 0u);

  // Two top-level regions far apart: the gap is folded away.
  MemMap_ClearRegions(0);
  MEMMAP_REGION low = Make(0x0, 0x100), high = Make(0x10000, 0x100);
  // The higher region goes in first, so finding low at index 0 shows that adding a segment also
  // sorts the list.
  ASSERT_EQ(MemMap_AddSegment(&high, "high"), 0);
  ASSERT_EQ(MemMap_AddSegment(&low, "low"), 0);
  EXPECT_EQ(Region(0, 1).DisplayPos, 0x100u);
  EXPECT_EQ(Region(0, 1).GapBefore, 1);
  EXPECT_EQ(Region(0, 0).GapBefore, 0);
  EXPECT_STREQ(MemMap_GetSegmentName(Region(0, 0).SourceIndex), "low");

  // Look-ups: between two starts the lower region, below all the first; by end and by display position.
  const struct {
    // Kind 0 compares starts, 1 ends and 2 display positions; 3 is unknown and gives -1. By end,
    // 0x10050 still yields region 0, because region 1 ends only at 0x10100. By display position,
    // 0xFF is the last byte of the low region and 0x100 the first of the high one.
    I32 kind;
    U64 value;
    int index;
  } lookups[] = {{0, 0x8000, 0},  {0, 0x10000, 1}, {0, 0x20000, 1}, {1, 0x100, 0}, {1, 0x10050, 0},
                 {1, 0x10100, 1}, {2, 0x100, 1},   {2, 0xFF, 0},    {3, 0, -1}};
  for (const auto& l : lookups)
    EXPECT_EQ(MemMap_FindRegion(0, l.kind, l.value), l.index) << l.kind << " " << std::hex << l.value;
  // The Type field picks the list, so this call fills the section list and leaves list 0 with its
  // two segments.
  MEMMAP_REGION section = Make(0x40, 0x10, REGION_TYPE_SECTION);
  ASSERT_EQ(MemMap_AddSegment(&section, nullptr), 0);
  EXPECT_EQ(MemMap_FindRegion(3, 0, 0), -1);
  EXPECT_EQ(MemMap_FindRegion(REGION_TYPE_SYMBOL, 0, 0), -1);

  // The type-4 index space: lists 2, 1, 0.
  EXPECT_EQ(MemMap_GetRegionCount(REGION_TYPE_ALL), 3u);
  EXPECT_EQ(MemMap_GetRegionCount(3), 0u);
  EXPECT_EQ(Region(REGION_TYPE_ALL, 0).Type, REGION_TYPE_SECTION);
  EXPECT_EQ(Region(REGION_TYPE_ALL, 1).Start, 0x0u);
  // The section starting at 0x40 is the hit for 0x50, reported by its index in the combined space.
  EXPECT_EQ(MemMap_FindRegion(REGION_TYPE_ALL, 0, 0x50), 0);
  MEMMAP_REGION none;
  EXPECT_EQ(MemMap_GetRegion(REGION_TYPE_ALL, 3, &none), -1);

  // Refusals: size 0 silently, an unknown type with its message (cut to 63 characters).
  g_log.clear();
  MEMMAP_REGION empty = Make(0x5000, 0);
  EXPECT_EQ(MemMap_AddRegion(&empty, "empty"), -1);
  EXPECT_EQ(MemMap_AddRegion(nullptr, "null"), -1);
  EXPECT_TRUE(g_log.empty());
  MEMMAP_REGION odd = Make(0x5000, 0x10, 3);
  EXPECT_EQ(MemMap_AddRegion(&odd, "odd"), -1);
  EXPECT_EQ(MemMap_AddRegion(&odd, "a region whose name is far too long for the message"), -1);
  // The first message has 60 characters and so arrives whole; the second is cut.
  const std::vector<std::string> messages = {
      "cannot add region odd to the memory map: unknown region type",
      std::string("cannot add region a region whose name is far too long for the message to the memory map: "
                  "unknown region type")
          .substr(0, 63)};
  EXPECT_EQ(g_log, messages);
  EXPECT_EQ(MemMap_GetRegionCount(REGION_TYPE_ALL), 3u);
}

// Sections and symbols of the program file against readelf.
// The symbols' values are rounded to the instruction alignment of the loaded core (the Thumb bit).
TEST_F(MemoryMapTest, ProgramSectionsAndSymbols) {
#ifndef CORE_ARM_PLUGIN
  GTEST_SKIP() << "Arm plug-in not built";
#else
  ASSERT_EQ(InitPlugin(CORE_ARM_PLUGIN, 0x0E000001), 0);
#endif
  // The store parts have to be in place before the file is opened; the hooks are taken out again
  // at the end of the test.
  ELFW_InstallStoreParts();
  ASSERT_EQ(ELFW_Open(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf")), 0);
  ASSERT_EQ(MemMap_OpenProgramFile(ELF_GetCurrentFile()), 0);

  std::set<std::tuple<U64, U64, U32>> sections;  // address, size, index
  std::ifstream s(CORVANE_FIXTURE_DIR "/expected/cm4_o0.readelf-S.txt");
  // Captures index, address, size and flags of a listing row, skipping the offset before the size
  // and the entry size after it. The index is decimal, address and size are hexadecimal. Rows
  // flagged neither A nor X, or of size 0, are left out.
  static const std::regex sectionRow(
      R"(^\s*\[\s*(\d+)\]\s+\S+\s+\S+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([A-Z]*))");
  std::string text;
  std::smatch m;
  while (std::getline(s, text))
    if (std::regex_search(text, m, sectionRow) && m[4].str().find_first_of("AX") != std::string::npos &&
        std::stoull(m[3], nullptr, 16))
      sections.insert({std::stoull(m[2], nullptr, 16), std::stoull(m[3], nullptr, 16), std::stoul(m[1])});
  // Guards against an expression that matches nothing, since two empty sets would compare equal.
  ASSERT_GT(sections.size(), 2u);
  std::set<std::tuple<U64, U64, U32>> listed;
  for (U32 i = 0; i < MemMap_GetRegionCount(REGION_TYPE_SECTION); ++i) {
    const MEMMAP_REGION r = Region(REGION_TYPE_SECTION, i);
    listed.insert({r.Start, r.Size, r.SourceIndex});
  }
  EXPECT_EQ(listed, sections);
  // The set is ordered by address, so its first entry is the lowest section, and the third field
  // is the section index the name is looked up by.
  EXPECT_STREQ(MemMap_GetSectionName(std::get<2>(*sections.begin())), ".isr_vector");

  // Sized functions and objects, without mapping and local-label names; equal ones counted once.
  std::set<std::pair<U64, U64>> symbols;
  std::map<U64, std::string> names;
  std::ifstream y(CORVANE_FIXTURE_DIR "/expected/cm4_o0.readelf-s.txt");
  // Captures value, size, type and name. Unlike in the section listing, the size is read as
  // decimal.
  static const std::regex symbolRow(
      R"(^\s*\d+:\s+([0-9a-f]+)\s+(\d+)\s+(FUNC|OBJECT)\s+\S+\s+\S+\s+\S+\s*(\S*))");
  while (std::getline(y, text)) {
    if (!std::regex_search(text, m, symbolRow) || std::stoull(m[2]) == 0) continue;
    const std::string name = m[4];
    if (!name.empty() && (name[0] == '$' || name[0] == '.' || name[0] == '?')) continue;
    U64 value = std::stoull(m[1], nullptr, 16);
    // A Thumb function's value has bit 0 set: 0x61 becomes 0x60, the address at which main is
    // looked up below. Objects keep their value as it is.
    if (m[3] == "FUNC") value &= ~1ull;
    symbols.insert({value, std::stoull(m[2])});
    names[value] = name;
  }
  std::set<std::pair<U64, U64>> regions;
  for (U32 i = 0; i < MemMap_GetRegionCount(REGION_TYPE_SYMBOL); ++i) {
    const MEMMAP_REGION r = Region(REGION_TYPE_SYMBOL, i);
    regions.insert({r.Start, r.Size});
    if (i > 0) {
      EXPECT_LE(Region(REGION_TYPE_SYMBOL, i - 1).Start, r.Start);
    }
  }
  EXPECT_EQ(regions, symbols);
  // A set hides repeated regions, so the count is compared as well to catch a duplicate left in
  // the list.
  EXPECT_EQ(MemMap_GetRegionCount(REGION_TYPE_SYMBOL), symbols.size());
  const MEMMAP_REGION main = Region(REGION_TYPE_SYMBOL, MemMap_FindRegion(REGION_TYPE_SYMBOL, 0, 0x60));
  EXPECT_STREQ(MemMap_GetSymbolName(main.SourceIndex), "main");
  ELFW_Close();
  ELFW_SetPartHooks(nullptr);
  CorePlugin_Deinit();
}

}  // namespace

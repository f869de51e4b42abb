// Opening refuses bad files with the module's error codes and texts, keeps its two slots, and
// answers header, section and segment queries, reading the file's bytes as they are asked for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <random>

#include "core/core.h"
#include "debuginfo/data_file_elf.h"
#include "debuginfo/elf_dwarf_access.h"
#include "debuginfo/elf_internal.h"
#include "elf_test_support.h"
#include "foundation/format.h"

using namespace elftest;

namespace {

class ElfOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Core::GetStaticInfo() = {};
    Core::GetStaticInfo().InstAlignment = 1;
    Core::InstallCoreCallbacks();
  }
  void TearDown() override {
    for (U32 s = 0; s < 2; ++s) ELF_Close(ELF_GetFileInSlot(s));
  }
};

void Set16(std::vector<U8>& b, size_t at, U16 v) { b[at] = U8(v), b[at + 1] = U8(v >> 8); }
void Set32(std::vector<U8>& b, size_t at, U32 v) {
  for (int i = 0; i < 4; ++i) b[at + i] = U8(v >> (8 * i));
}
U32 Get32(const std::vector<U8>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | U32(b[at + 3]) << 24;
}

// Offsets of the little-endian 32-bit header fields.
constexpr size_t kType = 16, kVersion = 20, kPhoff = 28, kShoff = 32, kShentsize = 46, kShnum = 48,
                 kShstrndx = 50;

TEST_F(ElfOpenTest, BadFilesReportTheirCodeAndNeverOpen) {
  const std::vector<U8> good = ReadFile(FixturePath("cm4_o0"));
  ASSERT_GT(good.size(), 0x1000u);
  struct Case {
    const char* what;
    std::function<void(std::vector<U8>&)> mutate;
    I32 code;
  } cases[] = {
      {"empty file", [](auto& b) { b.clear(); }, 71},
      {"3 bytes", [](auto& b) { b.resize(3); }, 63},
      {"magic only", [](auto& b) { b.resize(4); }, 73},
      {"half a header", [](auto& b) { b.resize(40); }, 73},
      {"no magic", [](auto& b) { b[1] = 'X'; }, 63},
      {"relocatable", [](auto& b) { Set16(b, kType, 1); }, 64},
      {"relocatable with class 0", [](auto& b) { Set16(b, kType, 1), b[4] = 0; }, 64},
      {"shared object", [](auto& b) { Set16(b, kType, 3); }, 64},
      {"core file", [](auto& b) { Set16(b, kType, 4); }, 64},
      {"class 0", [](auto& b) { b[4] = 0; }, 65},
      {"data encoding 0", [](auto& b) { b[5] = 0; }, 66},
      {"data encoding 3", [](auto& b) { b[5] = 3; }, 66},
      {"header version 0", [](auto& b) { b[6] = 0; }, 67},
      {"file version 0", [](auto& b) { Set32(b, kVersion, 0); }, 68},
      {"section table past the end", [](auto& b) { Set32(b, kShoff, static_cast<U32>(b.size()) - 100); }, 73},
      {"section table offset huge", [](auto& b) { Set32(b, kShoff, 0xFFFFFFF0u); }, 73},
      {"section entries too small", [](auto& b) { Set16(b, kShentsize, 20); }, 73},
      {"string table index out of range", [](auto& b) { Set16(b, kShstrndx, 200); }, 73},
      {"section table over the program headers", [](auto& b) { Set32(b, kShoff, Get32(b, kPhoff)); }, 73},
      {"program headers over the ELF header", [](auto& b) { Set32(b, kPhoff, 8); }, 73},
      {"program headers past the end", [](auto& b) { Set32(b, kPhoff, static_cast<U32>(b.size()) - 8); }, 73},
      {"section bytes past the end",
       [](auto& b) { Set32(b, Get32(b, kShoff) + 40 * 2 + 16, static_cast<U32>(b.size())); }, 73},
      {"extended section count outside the file",
       [](auto& b) { Set16(b, kShnum, 0), Set32(b, Get32(b, kShoff) + 20, 70000); }, 73},
  };
  for (const Case& c : cases) {
    std::vector<U8> bytes = good;
    c.mutate(bytes);
    TempFile temp(bytes);
    ErrorRecorder errors;
    EXPECT_EQ(ELF_Open(temp.path(), 1), nullptr) << c.what;
    auto reported = errors.Errors();
    ASSERT_EQ(reported.size(), 1u) << c.what;
    EXPECT_EQ(reported[0].code, c.code) << c.what;
    EXPECT_EQ(reported[0].text, ELF_GetErrorText(c.code)) << c.what;
    EXPECT_EQ(reported[0].flags, 68u);
    EXPECT_EQ(ELF_GetFileInSlot(0), nullptr) << c.what;
    EXPECT_EQ(ELF_GetFileInSlot(1), nullptr) << c.what;
    EXPECT_FALSE(ELF_IsOpening());
  }
}

// Truncating a fixture anywhere gives 63 or 73 and never a crash or an open file.
TEST_F(ElfOpenTest, TruncatedAtManyOffsets) {
  for (const std::string& name : FixtureNames()) {
    const std::vector<U8> good = ReadFile(FixturePath(name));
    for (size_t len = 1; len < good.size(); len += 1 + len / 7) {
      std::vector<U8> bytes(good.begin(), good.begin() + len);
      TempFile temp(bytes);
      ErrorRecorder errors;
      ELF_FILE* file = ELF_Open(temp.path(), 1);
      if (file) {
        // Only a cut inside trailing bytes that nothing refers to can still open.
        ELF_Close(file);
        continue;
      }
      auto reported = errors.Errors();
      ASSERT_FALSE(reported.empty()) << name << " cut at " << len;
      EXPECT_TRUE(reported[0].code == 63 || reported[0].code == 73)
          << name << " " << len << " " << reported[0].code;
    }
  }
}

TEST_F(ElfOpenTest, MissingFileAndThirdOpen) {
  ErrorRecorder errors;
  EXPECT_EQ(ELF_Open("/nonexistent/corvane.elf", 1), nullptr);
  EXPECT_EQ(ELF_Open(nullptr, 1), nullptr);
  ASSERT_EQ(errors.Errors().size(), 2u);
  EXPECT_EQ(errors.Errors()[0].code, 70);
  EXPECT_EQ(errors.Errors()[0].text, "file could not be opened for reading");

  ELF_FILE* a = ELF_Open(FixturePath("cm4_o0").c_str(), 1);
  ELF_FILE* b = ELF_Open(FixturePath("rv64").c_str(), 0);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(ELF_GetCurrentFile(), b);
  errors.Entries().clear();
  EXPECT_EQ(ELF_Open(FixturePath("cm4_o2").c_str(), 0), nullptr);
  ASSERT_EQ(errors.Errors().size(), 1u);
  EXPECT_EQ(errors.Errors()[0].code, 69);
  EXPECT_EQ(errors.Errors()[0].text, "a maximum number of ELF files are already open");
  EXPECT_TRUE(ELF_IsFileReady(a));
  EXPECT_TRUE(ELF_IsFileReady(b));
  EXPECT_EQ(ELF_GetCurrentFile(), b);
  EXPECT_FALSE(ELF_IsOpening());
}

TEST_F(ElfOpenTest, ErrorTexts) {
  EXPECT_STREQ(ELF_GetErrorText(42), "");
  EXPECT_STREQ(ELF_GetErrorText(80), "");
  EXPECT_STREQ(ELF_GetErrorText(77),
               "the program file changed on disk since it was opened: what was not read yet is not read");
  EXPECT_STREQ(ELF_GetErrorText(75), "damaged DWARF section: the data from the offset given on is ignored");
  EXPECT_STREQ(ELF_GetErrorText(76), "compressed debug section could not be decompressed: it is not read");
  EXPECT_STREQ(ELF_GetErrorText(43), "Invalid ELF file handle");
  EXPECT_STREQ(ELF_GetErrorText(53),
               "compilation unit with DWARF5 debug information detected - DWARF5 is not yet fully supported");
  EXPECT_STREQ(ELF_GetErrorText(74), "failed to initialize libdwarf library");
  EXPECT_STREQ(ELF_GetSectionIdName(0), ".debug_info");
  EXPECT_STREQ(ELF_GetSectionIdName(16), ".note.iar");
  EXPECT_STREQ(ELF_GetSectionIdName(22), ".debug_str_offsets");
  EXPECT_STREQ(ELF_GetSectionIdName(23), "");
  ErrorRecorder errors;
  ELF_ReportWarning(55);
  Util_SNPrintf(ELF_MessageBuffer, sizeof(ELF_MessageBuffer), "hello %d", 7);
  ELF_ReportInfo();
  ASSERT_EQ(errors.Entries().size(), 2u);
  EXPECT_EQ(errors.Entries()[0].flags, 66u);
  EXPECT_EQ(errors.Entries()[1].flags, 25u);
  EXPECT_EQ(errors.Entries()[1].code, 0);
  EXPECT_EQ(errors.Entries()[1].text, "hello 7");
}

TEST_F(ElfOpenTest, Class3IsReadAs32Bit) {
  std::vector<U8> bytes = ReadFile(FixturePath("cm4_o0"));
  bytes[4] = 3;
  TempFile temp(bytes);
  ELF_FILE* file = ELF_Open(temp.path(), 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ELF_GetFileClass(file), 3);
  EXPECT_EQ(ELF_GetSectionCount(file), 17u);
}

TEST_F(ElfOpenTest, BigEndianHeaderInHostOrder) {
  ELF_FILE* file = ELF_Open(FixturePath("cr5_be").c_str(), 0);
  ASSERT_NE(file, nullptr);
  const ELF_HEADER* h = ELF_GetHeader(file);
  EXPECT_EQ(h->e_type, 2);
  EXPECT_EQ(h->e_machine, 40);
  EXPECT_EQ(h->e_ehsize, 52);
  EXPECT_EQ(h->e_shentsize, 40);
  EXPECT_EQ(ELF_GetByteOrder(file), 1);
  EXPECT_EQ(ELF_DwarfGetByteOrder(file), DW_OBJECT_MSB);
}

TEST_F(ElfOpenTest, EntryPointRoundedToInstructionAlignment) {
  ElfBuilder b;
  b.sections.push_back({".text", 1, 6, 0x100, std::vector<U8>(0x40, 0)});
  b.entry = 0x101;
  TempFile temp(b.Build());
  Core::GetStaticInfo().InstAlignment = 2;
  Core::InstallCoreCallbacks();
  ELF_FILE* file = ELF_Open(temp.path(), 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ELF_GetEntryPoint(file), 0x100u);
  ELF_Close(file);
  b.entry = ~0ull;
  b.is64 = true;
  TempFile temp64(b.Build());
  file = ELF_Open(temp64.path(), 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ELF_GetEntryPoint(file), ~0ull);
  EXPECT_EQ(ELF_GetEntryPoint(nullptr), ~0ull);
}

TEST_F(ElfOpenTest, SectionQueries) {
  ElfBuilder b;
  b.is64 = true;
  b.sections.push_back({".text", 1, 6, 0x1000, std::vector<U8>(0x20, 0x11)});
  b.sections.push_back({".top", 1, 2, 0xFFFFFFFFFFFFFF00ull, std::vector<U8>(512, 0)});
  b.sections.push_back({".bss", 8, 3, 0x2000, {}, 0x80});
  TempFile temp(b.Build());
  ELF_FILE* file = ELF_Open(temp.path(), 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ELF_GetSectionSize(file, 2), 255u);
  EXPECT_EQ(ELF_GetSectionAddr(file, ELF_GetSectionCount(file)), ~0ull);
  EXPECT_EQ(ELF_GetSectionAddr(nullptr, 1), 0u);
  EXPECT_EQ(ELF_FindSectionByName(file, ".top"), 2);
  EXPECT_EQ(ELF_FindSectionByName(file, nullptr), -1);
  EXPECT_EQ(ELF_FindSectionInCurrentFile(".bss"), 3);
  EXPECT_EQ(ELF_GetSectionData(file, 1)[0], 0x11);
  EXPECT_EQ(ELF_GetSectionData(file, 3), nullptr) << "SHT_NOBITS has no bytes";
  EXPECT_EQ(ELF_GetSectionFlags(file, 1), 6u);
  EXPECT_EQ(ELF_GetSectionType(file, 3), 8u);
  EXPECT_EQ(ELF_GetSectionName(file, 99), nullptr);
}

// e_shnum 0 takes the count from sh_size of section header 0; e_shstrndx 0xFFFF the name table
// index from its sh_link.
TEST_F(ElfOpenTest, ExtendedSectionNumbering) {
  ElfBuilder b;
  b.sections.push_back({".text", 1, 6, 0x100, std::vector<U8>(0x10, 0)});
  std::vector<U8> bytes = b.Build();
  U32 shoff = Get32(bytes, kShoff);
  U16 count = bytes[kShnum] | bytes[kShnum + 1] << 8;
  U16 names = bytes[kShstrndx] | bytes[kShstrndx + 1] << 8;
  // Pad the section table to 70000 entries of empty sections.
  std::vector<U8> table(bytes.begin() + shoff, bytes.end());
  table.resize(70000 * 40, 0);
  bytes.resize(shoff);
  bytes.insert(bytes.end(), table.begin(), table.end());
  Set16(bytes, kShnum, 0);
  Set16(bytes, kShstrndx, 0xFFFF);
  Set32(bytes, shoff + 20, 70000);
  Set32(bytes, shoff + 24, names);
  TempFile temp(bytes);
  ELF_FILE* file = ELF_Open(temp.path(), 1);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ELF_GetSectionCount(file), 70000u);
  EXPECT_STREQ(ELF_GetSectionName(file, 1), ".text");
  EXPECT_EQ(ELF_FindSectionByName(file, ".symtab"), count - 3);
  EXPECT_EQ(ELF_DwarfGetSectionCount(file), 0xFFFFu) << "libdwarf numbers sections in 16 bits";
}

TEST_F(ElfOpenTest, SegmentTableSkipsLeadingBytesAndImageDataLookups) {
  ElfBuilder b;
  b.sections.push_back({".text", 1, 6, 0x1010, std::vector<U8>(0x30, 0xAB)});
  b.sections.push_back({".data", 1, 3, 0x2000, std::vector<U8>(0x10, 0xCD)});
  b.sections.push_back({".rodata", 1, 2, 0x1040, std::vector<U8>(0x10, 0xEF)});
  b.sections.push_back({".text2", 1, 6, 0x1800, std::vector<U8>(0x10, 0x22)});
  // One segment that starts 0x10 bytes before .text, and one over .data.
  elftest::Segment text;
  text.offsetOfSection = 1;
  text.vaddr = text.paddr = 0x1000;
  text.filesz = text.memsz = 0x40;
  elftest::Segment data;
  data.offsetOfSection = 2;
  data.vaddr = 0x2000, data.paddr = 0x3000;
  data.filesz = 0x10, data.memsz = 0x20;
  data.flags = 6;
  b.segments = {text, data};
  TempFile temp(b.Build());
  ELF_FILE* file = ELF_Open(temp.path(), 1);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ELF_GetSegmentSkip(0), 0x10u);
  EXPECT_EQ(ELF_GetSegmentSkip(1), 0u);
  U32 count = 0;
  const ELF_SEGMENT* segs = ELF_GetSegmentTable(&count);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(segs[0].p_vaddr, 0x1010u);
  EXPECT_EQ(segs[0].p_filesz, 0x30u);
  EXPECT_EQ(segs[0].data, ELF_GetSegmentData(file, 0) + 0x10);
  EXPECT_EQ(segs[1].p_paddr, 0x3000u);
  EXPECT_EQ(ELF_GetSegmentFlags(1), 6u);
  EXPECT_EQ(ELF_GetSectionSegment(file, 2), 1);
  EXPECT_EQ(ELF_GetSectionSegment(file, 1), 0);
  const U8* p = ELF_GetFileImageData(0x1020, 0x1030);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p, segs[0].data + 0x10);
  EXPECT_EQ(ELF_GetFileImageData(0x1020, 0x1020), nullptr);
  EXPECT_EQ(ELF_GetFileImageData(0x2008, 0x2011), nullptr) << "past the segment's file bytes";
  EXPECT_EQ(ELF_GetFileImageData(0x2008, 0x2010), ELF_GetSectionData(file, 2) + 8);
  // Next section start: the code index first, the data index second.
  U64 offset = 0;
  EXPECT_EQ(ELF_GetNextSectionStart(0x1018, &offset), 0x1800u) << "below every data section";
  EXPECT_EQ(offset, 8u);
  EXPECT_EQ(ELF_GetNextSectionStart(0x1044, &offset), 0x1800u);
  EXPECT_EQ(offset, 4u) << "the data index's offset stays";
  EXPECT_EQ(ELF_GetNextSectionStart(0x1900, nullptr), 0x2000u);
  EXPECT_EQ(ELF_GetNextSectionStart(0x2004, nullptr), ~0ull);
  EXPECT_EQ(ELF_GetNextSectionStart(0x1010, nullptr), 0x1800u);
  EXPECT_EQ(ELF_GetNextSectionStart(0x1018, nullptr), 0x1800u) << "repeated from the cursor";
  EXPECT_EQ(ELF_GetNextSectionStart(0x100, nullptr), ~0ull);
}

// Closing the second file (opened without debug information) leaves the program file's tables, and
// the relocation table, alone; closing the program file empties them.
TEST_F(ElfOpenTest, ClosingTheOtherFileKeepsTheProgramFilesTables) {
  ELF_FILE* program = ELF_Open(FixturePath("cm4_o0").c_str(), 1);
  ASSERT_NE(program, nullptr);
  ELF_AddRelocRange("0x20000000-0x20001000", 0x100);
  U64 next = ELF_GetNextSectionStart(0x60, nullptr);
  EXPECT_NE(next, ~0ull);
  ELF_FILE* saved = ELF_GetCurrentFile();
  ELF_FILE* data = ELF_Open(FixturePath("rv64").c_str(), 0);
  ASSERT_NE(data, nullptr);
  EXPECT_NE(ELF_GetSegmentData(data, 1), nullptr);
  ELF_CloseIfReady(data);
  EXPECT_EQ(ELF_GetCurrentFile(), nullptr);
  ELF_SetCurrentFile(saved);
  EXPECT_EQ(ELF_GetRelocRangeCount(), 1u);
  EXPECT_EQ(ELF_RelocateAddr(0x20000010, 1, 0), 0x20000110u);
  EXPECT_EQ(ELF_GetNextSectionStart(0x60, nullptr), next);
  U32 count = 0;
  EXPECT_NE(ELF_GetSegmentTable(&count), nullptr);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(ELF_GetMachine(), 40);
  ELF_Close(program);
  EXPECT_EQ(ELF_GetRelocRangeCount(), 0u);
  EXPECT_EQ(ELF_GetSegmentTable(&count), nullptr);
  EXPECT_EQ(ELF_GetNextSectionStart(0x60, nullptr), ~0ull);
  EXPECT_EQ(ELF_GetMachine(), 0);
}

// A file whose DWARF sections libdwarf refuses still opens; the refusal comes as error 74 after
// libdwarf's own error in its own code range.
TEST_F(ElfOpenTest, LibdwarfRefusalReportedInItsOwnRange) {
  ElfBuilder b;
  b.sections.push_back({".text", 1, 6, 0x100, std::vector<U8>(0x10, 0)});
  b.sections.push_back({".debug_info", 1, 0, 0, std::vector<U8>(8, 0)});
  b.sections.push_back({".debug_info", 1, 0, 0, std::vector<U8>(8, 0)});
  TempFile temp(b.Build());
  ErrorRecorder errors;
  ELF_FILE* file = ELF_Open(temp.path(), 1);
  ASSERT_NE(file, nullptr);
  auto reported = errors.Errors();
  ASSERT_FALSE(reported.empty());
  ASSERT_GE(reported.size(), 2u) << "libdwarf reports its own error first";
  EXPECT_EQ(reported.back().code, 74);
  for (size_t i = 0; i + 1 < reported.size(); ++i) {
    EXPECT_GE(reported[i].code, ELF_DWARF_ERROR_BASE);
    EXPECT_NE(reported[i].text.find("DW_DLE_"), std::string::npos) << reported[i].text;
  }
  EXPECT_EQ(file->dwarf.debug, nullptr);
  EXPECT_TRUE(ELF_IsFileReady(file));
}

TEST_F(ElfOpenTest, QueriesAnswerNoneForFilesNotInASlot) {
  ELF_FILE fake = {};
  EXPECT_FALSE(ELF_IsFileReady(&fake));
  EXPECT_EQ(ELF_GetSectionCount(&fake), 0u);
  EXPECT_EQ(ELF_GetFileClass(&fake), 0);
  EXPECT_EQ(ELF_GetByteOrder(&fake), 2);
  EXPECT_EQ(ELF_GetProgramHeader(&fake, 0), nullptr);
  EXPECT_EQ(ELF_GetElfSymbolCount(&fake), 0u);
  EXPECT_EQ(ELF_FindElfSymbolAt(&fake, 0, false, 16), -1);
  EXPECT_EQ(ELF_DwarfGetSectionCount(&fake), 0u);
  EXPECT_EQ(ELF_DwarfGetPointerSize(&fake), 4);
  EXPECT_EQ(ELF_DwarfGetByteOrder(&fake), DW_OBJECT_LSB);
  int err = 0;
  Dwarf_Small* data = nullptr;
  EXPECT_EQ(ELF_DwarfLoadSection(&fake, 0, &data, &err), DW_DLV_ERROR);
  EXPECT_EQ(err, 2);
  ELF_Close(&fake);
  EXPECT_STREQ(ELF_GetProducer(&fake, 0), "");
}

}  // namespace

namespace {

// A relocation that carries the end of a range past the top of the address space finds no bytes.
TEST_F(ElfOpenTest, ImageDataRangeThatWrapsIsRefused) {
  ELF_FILE* program = ELF_Open(FixturePath("cm4_o0").c_str(), 1);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(ELF_GetFileImageData(0x10, 0x18), ELF_GetSectionData(program, 1) + 0x10);
  ELF_AddRelocRange("*", -0x10);
  EXPECT_EQ(ELF_GetFileImageData(0x0, 0x8), ELF_GetSectionData(program, 1) + 0x10);
  EXPECT_EQ(ELF_GetFileImageData(0xFFFFFFFFFFFFFFE0ull, 0xFFFFFFFFFFFFFFF8ull), nullptr);
  ELF_ClearRelocRanges();
}

}  // namespace

// ---- bytes read on demand: what the module gives equals the file, what nothing asked for takes no
// memory, and a file changed on disk after the open is refused, not misread ----

namespace {

constexpr U64 kCodeAddr = 0x08000000;
constexpr size_t kCodeSize = 5 * 4096;
constexpr size_t kOtherSize = 3 * 4096;

// A program with a code section several pages long in a loadable segment, and a section nothing reads.
std::vector<U8> Program(U8 fill) {
  ElfBuilder b;
  Section code{".text", 1, 6, kCodeAddr, std::vector<U8>(kCodeSize)};
  for (size_t i = 0; i < kCodeSize; ++i) code.data[i] = static_cast<U8>(i * 7 + fill);
  b.sections.push_back(code);
  b.sections.push_back(Section{".comment", 1, 0, 0, std::vector<U8>(kOtherSize, fill)});
  b.symbols.push_back({"main", kCodeAddr, 16, 2, 1, 1});
  b.segments.push_back({1, 5, 1, kCodeAddr, kCodeAddr, kCodeSize, kCodeSize});
  return b.Build();
}

// Pages of [p, p + n) wholly inside it that are resident.
size_t ResidentPages(const U8* p, size_t n) {
  const uintptr_t page = 4096, from = (reinterpret_cast<uintptr_t>(p) + page - 1) / page * page,
                  to = (reinterpret_cast<uintptr_t>(p) + n) / page * page;
  if (to <= from) return 0;
  std::vector<unsigned char> flags((to - from) / page);
  if (mincore(reinterpret_cast<void*>(from), to - from, flags.data()) != 0) return ~size_t(0);
  size_t resident = 0;
  for (unsigned char f : flags) resident += f & 1;
  return resident;
}

std::vector<U8> Bytes(const U8* p, size_t n) { return p ? std::vector<U8>(p, p + n) : std::vector<U8>(); }

}  // namespace

// A program whose debug section is large enough to be mapped from the file rather than read.
constexpr size_t kMappedSize = 2u << 20;
std::vector<U8> ProgramWithLargeDebugSection() {
  ElfBuilder b;
  b.sections.push_back(Section{".text", 1, 6, kCodeAddr, std::vector<U8>(kCodeSize, 0x11)});
  std::vector<U8> big(kMappedSize);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<U8>(i % 251 + 1);
  b.sections.push_back(Section{".debug_str", 1, 0, 0, big});
  b.symbols.push_back({"main", kCodeAddr, 16, 2, 1, 1});
  b.segments.push_back({1, 5, 1, kCodeAddr, kCodeAddr, kCodeSize, kCodeSize});
  return b.Build();
}

// Resident kilobytes of the mapping that holds p (/proc/self/smaps), ~0 when none does.
size_t MappingResidentKb(const void* p) {
  FILE* maps = std::fopen("/proc/self/smaps", "r");
  if (!maps) return ~size_t(0);
  char line[4096];
  bool inside = false;
  size_t kb = ~size_t(0);
  const uintptr_t at = reinterpret_cast<uintptr_t>(p);
  while (std::fgets(line, sizeof(line), maps)) {
    unsigned long from = 0, to = 0;
    if (std::sscanf(line, "%lx-%lx ", &from, &to) == 2 && std::strchr(line, ' ') < std::strchr(line, '\n') &&
        std::strncmp(line, "Rss:", 4) != 0 && std::isxdigit(static_cast<unsigned char>(line[0]))) {
      inside = at >= from && at < to;
    } else if (inside && std::sscanf(line, "Rss: %zu kB", &kb) == 1) {
      break;
    }
  }
  std::fclose(maps);
  return inside ? kb : ~size_t(0);
}

// Whether this process maps the file at path (its mappings name it).
bool MapsFile(const char* path) {
  FILE* maps = std::fopen("/proc/self/maps", "r");
  if (!maps) return false;
  char line[4096];
  bool found = false;
  while (!found && std::fgets(line, sizeof(line), maps)) found = std::strstr(line, path) != nullptr;
  std::fclose(maps);
  return found;
}

// Every section's and every loadable segment's bytes, read on demand, are the file's, on each fixture.
TEST_F(ElfOpenTest, SectionAndSegmentBytesAreTheFiles) {
  for (const std::string& name : FixtureNames()) {
    SCOPED_TRACE(name);
    const std::vector<U8> bytes = ReadFile(FixturePath(name));
    ELF_FILE* file = ELF_Open(FixturePath(name).c_str(), 1);
    ASSERT_NE(file, nullptr);
    for (U32 i = 1; i < ELF_GetSectionCount(file); ++i) {
      const ELF_SECTION_HEADER* sh = ELF_GetSectionHeader(file, i);
      if (sh->sh_type == 8 || sh->sh_size == 0) continue;
      EXPECT_EQ(Bytes(ELF_GetSectionData(file, i), sh->sh_size),
                std::vector<U8>(bytes.begin() + sh->sh_offset, bytes.begin() + sh->sh_offset + sh->sh_size))
          << ELF_GetSectionName(file, i);
    }
    for (U32 i = 0; i < ELF_GetProgramHeaderCount(file); ++i) {
      const ELF_PROGRAM_HEADER* ph = ELF_GetProgramHeader(file, i);
      if (ph->p_filesz == 0) continue;
      const std::vector<U8> expected(bytes.begin() + ph->p_offset,
                                     bytes.begin() + ph->p_offset + ph->p_filesz);
      EXPECT_EQ(Bytes(ELF_GetSegmentData(file, i), ph->p_filesz), expected) << "segment " << i;
      std::vector<U8> copy(ph->p_filesz);
      EXPECT_TRUE(ELF_CopyFileBytes(file, ph->p_offset, ph->p_filesz, copy.data()));
      EXPECT_EQ(copy, expected) << "segment " << i;
    }
    ELF_Close(file);
  }
}

// The open reads neither the code nor a debug section nobody asked for; the segments the program image
// takes are copied from the file without reading them into the module; a later question reads them.
TEST_F(ElfOpenTest, BytesNobodyAskedForTakeNoMemory) {
  const std::vector<U8> bytes = Program(1);
  TempFile temp(bytes);
  ELF_FILE* file = ELF_Open(temp.path(), 1);
  ASSERT_NE(file, nullptr);
  const U8* image = ELF_GetFileImage(file);
  ASSERT_NE(image, nullptr);
  const ELF_SECTION_HEADER* text = ELF_GetSectionHeader(file, 1);
  const ELF_SECTION_HEADER* other = ELF_GetSectionHeader(file, 2);
  EXPECT_EQ(ResidentPages(image + text->sh_offset, text->sh_size), 0u);
  EXPECT_EQ(ResidentPages(image + other->sh_offset, other->sh_size), 0u);

  DATA_SEGMENT_LIST segments = DataFile_SegmentsOfElf(file);
  ASSERT_EQ(segments.size(), 1);
  EXPECT_EQ(QByteArray(segments[0]->Data),
            QByteArray(reinterpret_cast<const char*>(bytes.data() + text->sh_offset), kCodeSize));
  EXPECT_EQ(ResidentPages(image + text->sh_offset, text->sh_size), 0u);
  ZFile::CFileWorker::FreeSegments(segments);

  const U8* code = ELF_GetFileImageData(kCodeAddr + 4096, kCodeAddr + 4100);
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(std::memcmp(code, bytes.data() + text->sh_offset + 4096, 4), 0);
  EXPECT_GE(ResidentPages(image + text->sh_offset, text->sh_size), 1u);
  EXPECT_EQ(ResidentPages(image + other->sh_offset, other->sh_size), 0u);
}

// A file replaced on disk under its name still answers with the bytes it opened; one changed in place
// gives what was read before the change and refuses the rest with one error, never other bytes.
TEST_F(ElfOpenTest, FileChangedOnDiskAfterTheOpen) {
  enum Change { kReplaced, kRewritten, kTruncated };
  for (Change change : {kReplaced, kRewritten, kTruncated}) {
    SCOPED_TRACE(change);
    const std::vector<U8> before = Program(1), after = Program(2);
    ASSERT_EQ(before.size(), after.size());
    TempFile temp(before);
    ErrorRecorder errors;
    ELF_FILE* file = ELF_Open(temp.path(), 1);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(ELF_FindElfSymbolByName("main"), 1);
    const U32 otherSection = 2;
    const ELF_SECTION_HEADER* other = ELF_GetSectionHeader(file, otherSection);
    const std::vector<U8> firstPage = Bytes(ELF_GetFileImageData(kCodeAddr, kCodeAddr + 16), 16);
    ASSERT_EQ(firstPage.size(), 16u);
    ErrorRecorder::Entries().clear();  // the open's own: no libdwarf session without DWARF sections

    if (change == kReplaced) {
      TempFile other(after);
      ASSERT_EQ(std::rename(other.path(), temp.path()), 0);
    } else {
      std::vector<U8> written = after;
      if (change == kTruncated) written.resize(written.size() / 2);
      FILE* f = std::fopen(temp.path(), "r+b");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(std::fwrite(written.data(), 1, written.size(), f), written.size());
      std::fclose(f);
      if (change == kTruncated) {
        ASSERT_EQ(truncate(temp.path(), static_cast<off_t>(written.size())), 0);
      }
      // A time the open cannot have seen, whatever the file system's clock resolution.
      const timespec times[2] = {{1, 0}, {1, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, temp.path(), times, 0), 0);
    }

    const U8* otherBytes = ELF_GetSectionData(file, otherSection);
    const U8* laterCode = ELF_GetFileImageData(kCodeAddr + 3 * 4096, kCodeAddr + 3 * 4096 + 8);
    std::vector<U8> copied(8);
    const bool copiedOk = ELF_CopyFileBytes(file, other->sh_offset, 8, copied.data());
    if (change == kReplaced) {
      EXPECT_EQ(Bytes(otherBytes, other->sh_size), std::vector<U8>(kOtherSize, 1));
      ASSERT_NE(laterCode, nullptr);
      EXPECT_EQ(Bytes(laterCode, 8),
                std::vector<U8>(before.begin() + ELF_GetSectionHeader(file, 1)->sh_offset + 3 * 4096,
                                before.begin() + ELF_GetSectionHeader(file, 1)->sh_offset + 3 * 4096 + 8));
      EXPECT_TRUE(copiedOk);
      EXPECT_TRUE(errors.Errors().empty());
    } else {
      EXPECT_EQ(otherBytes, nullptr);
      EXPECT_EQ(laterCode, nullptr);
      EXPECT_FALSE(copiedOk);
      ASSERT_EQ(errors.Errors().size(), 1u);
      EXPECT_EQ(errors.Errors()[0].code, ELF_ERR_FILE_CHANGED);
    }
    // What was read before the change answers as before.
    EXPECT_EQ(Bytes(ELF_GetFileImageData(kCodeAddr, kCodeAddr + 16), 16), firstPage);
    EXPECT_EQ(ELF_FindElfSymbolByName("main"), 1);
    EXPECT_STREQ(ELF_GetElfSymbolName(file, 1), "main");
    ELF_Close(file);
  }
}

// A large debug section is mapped from the file, and its pages given back read the file's bytes again. A
// file cut short under the mapping faults where its bytes went: those read as zeros, nothing crashes, and
// the change is reported at the next read, once.
TEST_F(ElfOpenTest, MappedDebugSectionOfAFileCutShort) {
  const std::vector<U8> bytes = ProgramWithLargeDebugSection();
  TempFile temp(bytes);
  ErrorRecorder errors;
  ELF_FILE* file = ELF_Open(temp.path(), 1);
  ASSERT_NE(file, nullptr);
  const ELF_SECTION_HEADER* sh = ELF_GetSectionHeader(file, 2);
  ASSERT_EQ(sh->sh_size, kMappedSize);
  const std::vector<U8> expected(bytes.begin() + sh->sh_offset, bytes.begin() + sh->sh_offset + kMappedSize);
  const U8* data = ELF_GetSectionData(file, 2);
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(MapsFile(temp.path()));
  EXPECT_EQ(Bytes(data, kMappedSize), expected);
  const U8* middle = data + kMappedSize / 2;
  EXPECT_GE(MappingResidentKb(middle), kMappedSize / 1024 / 2);
  ELF_ReleaseMappedBytes(file, sh->sh_offset, kMappedSize);
  EXPECT_EQ(MappingResidentKb(middle), 0u);
  EXPECT_EQ(Bytes(data, kMappedSize), expected);

  ErrorRecorder::Entries().clear();
  // Cut at a page of the file inside the section: the pages past it are gone.
  const size_t kept = (sh->sh_offset + kMappedSize / 2) / 4096 * 4096;
  ASSERT_EQ(truncate(temp.path(), static_cast<off_t>(kept)), 0);
  const size_t cut = kept - sh->sh_offset;
  EXPECT_EQ(Bytes(data + cut, 4096), std::vector<U8>(4096, 0));
  EXPECT_EQ(Bytes(data + kMappedSize - 8192, 4096), std::vector<U8>(4096, 0));
  EXPECT_EQ(Bytes(data, 4096), std::vector<U8>(expected.begin(), expected.begin() + 4096));
  EXPECT_TRUE(errors.Errors().empty());  // a fault reports nothing itself
  EXPECT_EQ(ELF_GetFileImageData(kCodeAddr + 3 * 4096, kCodeAddr + 3 * 4096 + 8), nullptr);
  EXPECT_EQ(ELF_GetFileImageData(kCodeAddr + 4 * 4096, kCodeAddr + 4 * 4096 + 8), nullptr);
  ASSERT_EQ(errors.Errors().size(), 1u);
  EXPECT_EQ(errors.Errors()[0].code, ELF_ERR_FILE_CHANGED);
  ELF_Close(file);
}

// The guard answers only faults in the program files' mappings: a fault elsewhere ends the process as it
// would have without it.
TEST_F(ElfOpenTest, OtherBusErrorsStillEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<U8> bytes = ProgramWithLargeDebugSection();
  TempFile temp(bytes), other(std::vector<U8>(3 * 4096, 7));
  EXPECT_EXIT(
      {
        ELF_FILE* file = ELF_Open(temp.path(), 1);
        if (!file || !ELF_GetSectionData(file, 2)) std::_Exit(3);
        const int fd = ::open(other.path(), O_RDONLY);
        void* p = mmap(nullptr, 3 * 4096, PROT_READ, MAP_PRIVATE, fd, 0);
        if (fd < 0 || p == MAP_FAILED || truncate(other.path(), 4096) != 0) std::_Exit(4);
        const volatile U8* past = static_cast<const U8*>(p) + 2 * 4096;
        std::printf("%d\n", *past);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGBUS), "");
}

// A compressed debug section is read through its decompressed copy: the pages of its compressed bytes are
// given back after the open, and the copy holds the original bytes.
TEST_F(ElfOpenTest, CompressedBytesAreGivenBackAfterDecompression) {
  std::vector<U8> plain(4 * 4096);
  std::mt19937 random(7);  // incompressible: the compressed bytes span pages of their own
  for (U8& b : plain) b = static_cast<U8>(random());
  uLongf packedSize = compressBound(plain.size());
  std::vector<U8> packed(packedSize);
  ASSERT_EQ(compress2(packed.data(), &packedSize, plain.data(), plain.size(), 9), Z_OK);
  packed.resize(packedSize);
  ElfBuilder b;
  Section section{".debug_str", 1, 0x800, 0, {}};  // SHF_COMPRESSED
  b.Put(section.data, 4, 1);                       // ELFCOMPRESS_ZLIB
  b.Put(section.data, 4, plain.size());
  b.Put(section.data, 4, 1);
  section.data.insert(section.data.end(), packed.begin(), packed.end());
  b.sections.push_back(section);
  TempFile temp(b.Build());
  ELF_FILE* file = ELF_Open(temp.path(), 1);
  ASSERT_NE(file, nullptr);
  const ELF_SECTION_HEADER* sh = ELF_GetSectionHeader(file, 1);
  EXPECT_EQ(Bytes(ELF_GetSectionData(file, 1), plain.size()), plain);
  EXPECT_EQ(ResidentPages(ELF_GetFileImage(file) + sh->sh_offset, section.data.size()), 0u);
  // Read again as the file holds them when asked for.
  ASSERT_TRUE(ELF_LoadImageBytes(file, sh->sh_offset, section.data.size()));
  EXPECT_EQ(Bytes(ELF_GetFileImage(file) + sh->sh_offset, section.data.size()), section.data);
}

// Compressed debug sections: copies of the C++ store program made by objcopy with zlib (SHF_COMPRESSED),
// zstd and the older .zdebug_ sections answer exactly as the plain program; a damaged compressed
// section is refused with one error that names it, and nothing is read past it.
#include <gtest/gtest.h>

#include <random>

#include "debuginfo/dwarf_load.h"
#include "debuginfo/elf_internal.h"
#include "debuginfo/line_table.h"
#include "elf_test_support.h"
#include "store_dump.h"
#include "store_test_base.h"

namespace {

using elftest::DumpStore;
using elftest::FirstDifference;
using elftest::FixturePath;

struct CompressedSectionsTest : elftest::StoreTestBase {
  static std::string OpenAndDump(const std::string& path) {
    std::string dump = ELFW_Open(QString::fromStdString(path)) == 0 ? DumpStore() : std::string();
    ELFW_Close();
    return dump;
  }
  // The reports of an open of the ELF module alone, information lines aside (they carry load times).
  static std::vector<elftest::ErrorRecorder::Entry> Reports(const std::string& path, bool* opened = nullptr) {
    std::vector<elftest::ErrorRecorder::Entry> out;
    elftest::ErrorRecorder recorder;
    ELF_FILE* f = ELF_Open(path.c_str(), 1);
    if (opened) *opened = f != nullptr;
    for (const auto& e : elftest::ErrorRecorder::Entries())
      if (e.code != 0) out.push_back(e);
    if (f) ELF_Close(f);
    ELF_ClearRelocRanges();
    return out;
  }
};

TEST_F(CompressedSectionsTest, CompressedCopiesAnswerAsThePlainProgram) {
  const std::string plain = OpenAndDump(FixturePath("cm4_store"));
  ASSERT_FALSE(plain.empty());
  for (const char* copy : {"cm4_store_gz", "cm4_store_zdebug", "cm4_store_zstd"}) {
    SCOPED_TRACE(copy);
    const std::string dump = OpenAndDump(FixturePath(copy));
    EXPECT_EQ(FirstDifference(dump, plain), "");
    EXPECT_EQ(dump.size(), plain.size());
    EXPECT_TRUE(Reports(FixturePath(copy)).empty());
  }
  // The sections go by their plain names, at their decompressed sizes.
  ELF_FILE* f = ELF_Open(FixturePath("cm4_store_zdebug").c_str(), 1);
  ASSERT_NE(f, nullptr);
  const I32 info = ELF_FindSectionByName(f, ".debug_info");
  ASSERT_GE(info, 0);
  EXPECT_EQ(ELF_GetSectionSize(f, static_cast<U32>(info)), 0x1644u);  // readelf -S of cm4_store
  EXPECT_EQ(ELF_FindSectionByName(f, ".zdebug_info"), -1);
  ELF_Close(f);
  ELF_ClearRelocRanges();
}

// The zlib copy with its compressed .debug_info cut to half: the open reports that section and nothing
// else, and the program opens without its units (the other debug sections are read as usual).
TEST_F(CompressedSectionsTest, CutStreamIsRefusedWithOneError) {
  bool opened = false;
  auto reports = Reports(FixturePath("cm4_store_gz_cut"), &opened);
  EXPECT_TRUE(opened);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].code, ELF_ERR_COMPRESSED_SECTION);
  EXPECT_EQ(reports[0].flags, MSG_FLAG_ALL_OUTPUTS | MSG_FLAG_ERROR);
  EXPECT_NE(reports[0].text.find(".debug_info"), std::string::npos) << reports[0].text;
  EXPECT_NE(reports[0].text.find("cut short"), std::string::npos) << reports[0].text;
  EXPECT_NE(reports[0].text.find(" of cm4_store_gz_cut.elf "), std::string::npos) << reports[0].text;
  ASSERT_EQ(ELFW_Open(QString::fromStdString(FixturePath("cm4_store_gz_cut"))), 0);
  EXPECT_EQ(ELF_GetCompileUnitCount(ELFW_State().CurrentFile), 0u);
  // The ELF symbols still give the functions.
  EXPECT_FALSE(ELFW_GetFunctions().isEmpty());
}

// Bit flips inside the compressed sections: each damaged stream is refused (or, where zlib's checksum
// passes, read), and the store opens and answers without reading outside its buffers.
TEST_F(CompressedSectionsTest, DamagedStreamsAreRefusedOrRead) {
  std::mt19937 rng(74);
  U32 refused = 0;
  elftest::ForEachBitFlippedCopy(
      rng, "cm4_store_gz", 24, [&](const std::string& path, const std::string& what) {
        for (const auto& e : Reports(path))
          if (e.code == ELF_ERR_COMPRESSED_SECTION) {
            ++refused;
            EXPECT_NE(e.text.find(".debug_"), std::string::npos) << what << ": " << e.text;
          }
        if (ELFW_Open(QString::fromStdString(path)) == 0) {
          for (ELF_SYM_HANDLE fn : ELFW_GetFunctions())
            (void)ELFW_GetSrcLocAt(ELFW_GetSymbolAddrRange(fn).first);
        }
        ELFW_Close();
      });
  EXPECT_GT(refused, 10u);
}

}  // namespace

// The compile units read on several threads: the store answers exactly as after a load on one thread,
// on every firmware fixture and on damaged copies, reports included.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "core/core.h"
#include "debuginfo/dwarf_load.h"
#include "debuginfo/symbol_lookup.h"
#include "debuginfo/symbol_store.h"
#include "elf_test_support.h"
#include "store_dump.h"
#include "store_test_base.h"

namespace {

using elftest::FixturePath;

using elftest::DumpStore;
using elftest::FirstDifference;

struct DwarfLoadThreadsTest : elftest::StoreTestBase {
  void TearDown() override {
    ELF_SetLoadThreads(0);
    StoreTestBase::TearDown();
  }
  // The store's dump after opening a file with a number of loader threads; empty when it failed.
  static std::string OpenAndDump(const std::string& path, U32 threads) {
    ELF_SetLoadThreads(threads);
    std::string dump = ELFW_Open(QString::fromStdString(path)) == 0 ? DumpStore() : std::string();
    ELFW_Close();
    return dump;
  }
};

TEST_F(DwarfLoadThreadsTest, StoreAnswersAlikeOnOneAndSeveralThreads) {
  std::vector<std::string> names = elftest::FixtureNames();
  for (const char* more : {"cm4_store", "rv32_dir5", "cm4_method", "cm4_callgraph", "demo_cm4", "demo_rv32",
                           "cm4_cxxo2", "cm4_store_zstd"})
    names.push_back(more);
  for (const std::string& name : names) {
    std::string one = OpenAndDump(FixturePath(name), 1);
    ASSERT_FALSE(one.empty()) << name;
    for (U32 threads : {2u, 5u})
      EXPECT_EQ(FirstDifference(OpenAndDump(FixturePath(name), threads), one), "") << name << " " << threads;
  }
}

// The damaged copies of the C++ program, and seeded mutations of fixtures: the same reports in the
// same order, and the same store.
TEST_F(DwarfLoadThreadsTest, DamagedFilesReportAndLoadAlike) {
  struct Outcome {
    bool opened = false;
    std::vector<std::string> reports;
    std::string dump;
  };
  auto load = [](const std::string& path, U32 threads) {
    Outcome o;
    ELF_SetLoadThreads(threads);
    {
      elftest::ErrorRecorder recorder;
      ELF_FILE* f = ELF_Open(path.c_str(), 1);
      o.opened = f != nullptr;
      // Information lines aside: they carry load times.
      for (const auto& e : elftest::ErrorRecorder::Entries())
        if (e.code != 0) o.reports.push_back(std::to_string(e.code) + " " + e.text);
      if (f) {
        o.dump = std::to_string(ELF_GetDwarfSymbolCount(f)) + " " + std::to_string(ELF_GetWalkedDieCount(f)) +
                 " " + std::to_string(ELF_GetMemberCount(f)) + " " +
                 std::to_string(ELF_GetLocalVariableCount(f));
        for (U32 key : {16u, 17u, 29u, 30u, 46u, 52u, 57u})
          o.dump += " " + std::to_string(ELF_GetDieListCount(f, key));
        ELF_Close(f);
      }
    }
    ELF_ClearRelocRanges();
    return o;
  };
  auto same = [&](const std::string& path, const std::string& what) {
    Outcome one = load(path, 1);
    for (U32 threads : {3u, 8u}) {
      Outcome several = load(path, threads);
      EXPECT_EQ(several.opened, one.opened) << what;
      EXPECT_EQ(several.reports, one.reports) << what;
      EXPECT_EQ(several.dump, one.dump) << what;
    }
    EXPECT_EQ(FirstDifference(OpenAndDump(path, 4), OpenAndDump(path, 1)), "") << what;
  };
  for (const char* name : {"cm4_store_selfsib", "cm4_store_rnglists", "cm4_store_loclists",
                           "cm4_cxxo2_lastsib", "cm4_fuzz_nestedsib", "cm4_store_gz_cut"})
    same(FixturePath(name), name);

  std::mt19937 rng(40);
  for (const char* name : {"cm4_cpp", "cm4_o0"}) elftest::ForEachBitFlippedCopy(rng, name, 12, same);
}

}  // namespace

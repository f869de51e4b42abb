// The store on the optimised programs of tests/firmware/src/round5 (gcc and clang, Cortex-M4 and RV32),
// against addr2line and gdb-multiarch (tests/firmware/store_answers.py): an inlined instance whose code lies
// in dozens of ranges, copies with a damaged range-list and location-list offset table, and lambdas and
// namespaced members found by the names the demangler gives them.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "debuginfo/functions.h"
#include "debuginfo/sym_loc.h"
#include "debuginfo/symbol_lookup.h"
#include "debuginfo/symbol_store.h"
#include "elf_test_support.h"
#include "store_answers.h"
#include "store_test_base.h"

namespace {

using elftest::BaseName;
using elftest::Frame;
using elftest::ReadAddr2Line;
using elftest::ReadGdb;

struct StoreOptimisedTest : elftest::StoreTestBase, ::testing::WithParamInterface<const char*> {
  void Open(const std::string& name) {
    ASSERT_EQ(ELFW_Open(QString::fromStdString(elftest::FixturePath(name))), 0);
  }
};

// The call stack at every address of r5_spread, whose loop the compiler unrolled around the inlined
// r5_mix: one instance in 48 or more ranges. Where addr2line names the instance, so does the store.
TEST_P(StoreOptimisedTest, InstanceInManyRangesIsAFrameInEveryRange) {
  Open(GetParam());
  ELF_SYM_HANDLE mix = 0;
  for (ELF_SYM_HANDLE f : ELFW_GetFunctions())
    if (ELFW_PlainSymbolName(f) == QLatin1String("r5_mix")) mix = f;
  ASSERT_NE(mix, 0u);
  U32 most = 0;
  for (ELF_SYM_HANDLE instance : ELFW_GetInlineExpansions(mix))
    most = std::max(most, ELFW_ReadSymbolAddrRanges(instance, 0, nullptr));
  ASSERT_GT(most, 32u) << "the fixture's instance";
  U32 inMix = 0;
  for (const auto& [addr, frames] : ReadAddr2Line(GetParam())) {
    if (frames.size() < 2 || frames.front().name != "r5_mix") continue;
    QList<ELF_SYM_HANDLE> containing = ELFW_GetFunctionsContaining(addr);
    containing.removeAll(0);
    EXPECT_EQ(containing.size(), static_cast<qsizetype>(frames.size())) << std::hex << addr;
    const ELF_SYM_HANDLE innermost = ELFW_GetFunctionAt(addr, false);
    EXPECT_EQ(ELFW_PlainSymbolName(innermost), QLatin1String("r5_mix")) << std::hex << addr;
    EXPECT_EQ(ELFW_GetSymbolTag(innermost), 29) << std::hex << addr;
    ++inMix;
  }
  EXPECT_GT(inMix, 100u);
}

// clang's instance (95 ranges) is left out: addr2line names no inlined frame in that program.
INSTANTIATE_TEST_SUITE_P(Programs, StoreOptimisedTest, ::testing::Values("cm4_r5_gcc_o2", "rv32_r5_gcc_o2"));

struct StoreDamagedTablesTest : elftest::StoreTestBase {};

// One byte of the first offset-table entry of .debug_rnglists (an inlined lambda's ranges) and of
// .debug_loclists set so that the entry names a list a gigabyte past its section: the program opens, the
// damage is reported, and every address answers with addr2line's function; every local is located or
// refused at every address.
TEST_F(StoreDamagedTablesTest, ListOffsetPastItsSectionIsRefused) {
  struct Case {
    const char* file;
    I32 reported;
  };
  for (const Case& c : {Case{"cm4_r5_clang_rngoff", ELF_ERR_DIE_AT_OFFSET},
                        Case{"cm4_r5_clang_locoff", ELF_ERR_LOC_ELEMENT}}) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(ELFW_Open(QString::fromStdString(elftest::FixturePath(c.file))), 0);
    // The damaged list is read on the questions below (the open leaves it to them).
    elftest::ErrorRecorder recorder;
    const std::map<U64, std::vector<Frame>> answers = ReadAddr2Line(c.file);
    ASSERT_GT(answers.size(), 100u);
    for (const auto& [addr, frames] : answers) {
      const ELF_SYM_HANDLE outer = ELFW_GetFunctionAt(addr, true);
      ASSERT_NE(outer, 0u) << std::hex << addr;
      EXPECT_NE(frames.back().name.find(BaseName(ELFW_PlainSymbolName(outer))), std::string::npos)
          << std::hex << addr << ": " << frames.back().name;
      ELFW_SetScopePC(addr);
      for (ELF_SYM_HANDLE h : ELFW_GetScopeLocals(true)) (void)ELF_GetSymLoc(h, addr);
      (void)ELFW_GetFunctionsContaining(addr);
    }
    bool reported = false;
    for (const auto& e : elftest::ErrorRecorder::Entries()) reported |= e.code == c.reported;
    EXPECT_TRUE(reported);
    ELFW_Close();
  }
}

// Every name gdb resolves ("info line NAME": lambdas in a function and in a member, namespaced members,
// a free function with its parameters) is found and resolves to gdb's address, as a breakpoint or the
// console takes it.
struct StoreByDemangledNameTest : elftest::StoreTestBase {};

TEST_F(StoreByDemangledNameTest, LambdasAndMembersAgreeWithGdb) {
  const std::regex at("starts at address 0x([0-9a-f]+)");
  for (const char* program : {"cm4_r5_gcc_o0", "cm4_r5_gcc_o2", "rv32_r5_gcc_o2", "cm4_r5_clang_o2"}) {
    SCOPED_TRACE(program);
    ASSERT_EQ(ELFW_Open(QString::fromStdString(elftest::FixturePath(program))), 0);
    U32 lambdas = 0;
    for (const auto& [key, text] : ReadGdb(program, "gdb-lines")) {
      if (key.rfind("name ", 0) != 0) continue;
      const std::string name = key.substr(5);
      SCOPED_TRACE(name);
      std::smatch m;
      if (!std::regex_search(text, m, at)) continue;
      const U64 want = std::stoull(m[1], nullptr, 16);
      const QList<ELF_SYM_HANDLE> matches =
          ELFW_FindSymbolsByName(QString::fromStdString(name), true, true, false, true, true);
      ASSERT_FALSE(matches.isEmpty());
      int status = -1;
      const ELFW_ADDR_RANGE range = ELFW_ResolveAddrText(QString::fromStdString(name), &status);
      EXPECT_EQ(status, 2);
      EXPECT_EQ(range.first & ~1ull, want);
      if (name.find("{lambda(") != std::string::npos) ++lambdas;
    }
    if (std::string(program) == "cm4_r5_gcc_o0") {
      EXPECT_EQ(lambdas, 3u);
    }
    ELFW_Close();
  }
}

}  // namespace

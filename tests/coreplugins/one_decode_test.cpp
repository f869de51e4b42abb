// Core::GetAsmTextAndInfo, which takes an instruction's text and its decoded record from one decode of
// the plug-in, against the two queries it stands for (Core::GetAsmText and Core::GetInstInfo), through
// the bridge with both core support plug-ins on programs with IT blocks, conditional branches, literal
// pools and compressed instructions: every byte address of the code, in both directions, before and
// after the analysis pass fills the instruction store, after a change of the register names, and
// with the plug-in's one-decode export hidden.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/core_plugin_host.h"
#include "core/core_state.h"
#include "core_program.h"
#include "debuginfo/elf.h"
#include "foundation/data_file.h"
#include "platform/quorix/quorix.h"

namespace {

struct PROGRAM {
  const char* Fixture;
  const char* Plugin;
  U32 CoreId;
  U32 ImageMode;
  U32 DasmFlags;
  int MinItBlocks;     // IT instructions the program holds at least
  int MinConditional;  // instructions the decoder flags conditional, at least
};

struct TALLY {
  int Compared = 0;
  int Texts = 0;
  int ItBlocks = 0;
  int Conditional = 0;
};

class OneDecode : public ::testing::TestWithParam<PROGRAM> {
 protected:
  void SetUp() override {
    const PROGRAM& p = GetParam();
    if (!p.Plugin) GTEST_SKIP() << "plug-in not built";
    ASSERT_NO_FATAL_FAILURE(program_.Open(p.Plugin, p.CoreId, p.DasmFlags, p.Fixture, p.ImageMode));
    ASSERT_NE(Core::GetDecodeInstText(), nullptr) << "the plug-in offers the one-decode export";
    ELF_FILE* file = program_.File();
    constexpr U32 kExecutable = 0x4;  // SHF_EXECINSTR
    for (U32 i = 0; i < ELF_GetSectionCount(file); ++i)
      if ((ELF_GetSectionFlags(file, i) & kExecutable) && ELF_GetSectionSize(file, i) != 0)
        code_.push_back(
            {ELF_GetSectionAddr(file, i), ELF_GetSectionAddr(file, i) + ELF_GetSectionSize(file, i)});
    ASSERT_FALSE(code_.empty());
  }
  void TearDown() override { program_.Close(); }

  // Every byte address of the code (and two past each end), in the given direction.
  std::vector<U64> Addresses(bool forward) const {
    std::vector<U64> out;
    for (const auto& [start, end] : code_)
      for (U64 a = start; a < end + 2; ++a) out.push_back(a);
    if (!forward) std::reverse(out.begin(), out.end());
    return out;
  }

  // The one query against the two, address by address; the two old queries run right before the new one,
  // so that an answer kept from an earlier address would show.
  TALLY Compare(bool forward) {
    TALLY t;
    for (U64 a : Addresses(forward)) {
      char oldText[512], newText[512];
      std::memset(oldText, 0x5A, sizeof oldText);
      std::memset(newText, 0x5A, sizeof newText);
      const int oldAnswer = Core::GetAsmText(a, oldText, sizeof oldText);
      CORE_INST_INFO oldInfo, newInfo;
      std::memset(&oldInfo, 0x5A, sizeof oldInfo);
      std::memset(&newInfo, 0xA5, sizeof newInfo);
      const int oldResult = Core::GetInstInfo(Core::GetImageModeAt(a), a, &oldInfo);
      int newResult = 99;
      const int newAnswer = Core::GetAsmTextAndInfo(a, newText, sizeof newText, &newInfo, &newResult);
      SCOPED_TRACE(testing::Message() << std::hex << "0x" << a << " " << oldText);
      EXPECT_EQ(newAnswer, oldAnswer);
      if (oldAnswer >= 0) {
        EXPECT_STREQ(newText, oldText);
      }
      EXPECT_EQ(newResult, oldResult);
      EXPECT_EQ(std::memcmp(&newInfo, &oldInfo, sizeof oldInfo), 0)
          << "flags " << newInfo.Flags << " / " << oldInfo.Flags << ", size " << newInfo.Size << " / "
          << oldInfo.Size;
      ++t.Compared;
      t.Texts += oldAnswer > 0;
      t.ItBlocks += oldAnswer > 0 && std::strncmp(oldText, "it", 2) == 0 &&
                    (oldText[2] == '\t' || oldText[2] == 't' || oldText[2] == 'e');
      t.Conditional += oldResult >= 0 && (oldInfo.Flags & CORE_INST_FLAG_CONDITIONAL) != 0;
    }
    return t;
  }

  void ExpectCovered(const TALLY& t) {
    const PROGRAM& p = GetParam();
    EXPECT_GT(t.Texts, t.Compared / 4);
    EXPECT_GE(t.ItBlocks, p.MinItBlocks);
    EXPECT_GE(t.Conditional, p.MinConditional);
  }

  CoreProgram program_;
  std::vector<std::pair<U64, U64>> code_;
};

TEST_P(OneDecode, EqualsTheTwoQueriesAtEveryAddress) {
  // Before the analysis pass the text query decodes for its size; after it the store answers the size
  // and the plug-in's one decode gives text and record.
  {
    SCOPED_TRACE("store empty");
    ExpectCovered(Compare(true));
  }
  for (const auto& [start, end] : code_) Core::AnalyzeAdd(start, end);
  {
    SCOPED_TRACE("store filled");
    ExpectCovered(Compare(true));
  }
  {
    SCOPED_TRACE("backwards");
    ExpectCovered(Compare(false));
  }
  // Another register naming changes the texts, not the agreement.
  CORE_CONFIG config = Core::GetConfig();
  config.DasmFlags ^= CORE_DASM_FLAG_STD_REG_NAMES;
  ASSERT_EQ(Core::GetPluginAPI().pfReconfigure(&config), 0);
  {
    SCOPED_TRACE("other register names");
    ExpectCovered(Compare(true));
  }
  // A plug-in without the export: the two queries answer.
  Core_State().pfDecodeInstText = nullptr;
  {
    SCOPED_TRACE("without the export");
    ExpectCovered(Compare(true));
  }
}

#ifndef CORE_PLUGIN_RISCV_PATH
#define CORE_PLUGIN_RISCV_PATH nullptr
#endif

constexpr U32 kCortexM4 = 0x0E000001;
constexpr U32 kArmFlags = CORE_DASM_FLAG_STD_REG_NAMES | CORE_DASM_FLAG_PSEUDO_INSTS;
constexpr U32 kRiscvFlags = 0xC0u | CORE_DASM_FLAG_STD_REG_NAMES;

INSTANTIATE_TEST_SUITE_P(
    Programs, OneDecode,
    ::testing::Values(
        // Hand-written Thumb-2: 49 IT blocks, conditional branches, literal pools in the code.
        PROGRAM{"cm4_dasm", CORE_PLUGIN_ARM_PATH, kCortexM4, 40, kArmFlags, 40, 30},
        // Optimised C: IT blocks, cbz and cbnz, conditional branches of both widths.
        PROGRAM{"cm4_o2", CORE_PLUGIN_ARM_PATH, kCortexM4, 40, kArmFlags, 5, 50},
        PROGRAM{"cm4_o2", CORE_PLUGIN_ARM_PATH, kCortexM4, 40, 0, 5, 50},
        // RV32IMAC: branches of both sizes, compressed instructions, auipc pairs.
        PROGRAM{"rv32imac", CORE_PLUGIN_RISCV_PATH, QUORIX_CORE_RV32, 243, kRiscvFlags, 0, 100}),
    [](const ::testing::TestParamInfo<PROGRAM>& info) {
      return std::string(info.param.Fixture) + (info.param.DasmFlags ? "" : "_numeric_regs");
    });

}  // namespace

// The RISC-V plug-in loaded through the debugger's bridge on the RV32 program, answering what halting,
// stepping and unwinding ask of it: the core class, the register maps, instruction information and texts,
// the analysis pass and the stack usage of each function, against the GNU disassembler's listing.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/core_plugin_host.h"
#include "core_program.h"
#include "debuginfo/elf.h"
#include "foundation/data_file.h"
#include "platform/quorix/quorix.h"

namespace {

struct Listed {
  uint64_t addr;
  uint32_t size;
  std::string text;  // without aliases
};

std::vector<Listed> ReadListing(const char* name) {
  std::vector<Listed> out;
  std::ifstream in(std::string(RISCV_EXPECTED_DIR) + "/" + name + ".txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cols;
    size_t start = 0;
    for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
      cols.push_back(line.substr(start, bar - start));
    cols.push_back(line.substr(start));
    if (cols.size() >= 6)
      out.push_back({std::stoull(cols[0], nullptr, 16), static_cast<uint32_t>(cols[1].size() / 2), cols[5]});
  }
  return out;
}

// The SP change a listed instruction makes, read from its text: addi sp,sp,n and its compressed forms.
// The stack adjustment of a listed instruction; none for the second half of `la sp` (behind an auipc or
// lui of sp), which loads a new stack's address.
int64_t SpAdjust(const std::string& text, const std::string& previous) {
  if (previous.rfind("auipc\tsp,", 0) == 0 || previous.rfind("lui\tsp,", 0) == 0) return 0;
  for (const char* form : {"addi\tsp,sp,", "c.addi16sp\tsp,", "c.addi\tsp,"})
    if (text.rfind(form, 0) == 0) return std::stoll(text.substr(std::strlen(form)));
  return 0;
}

class RiscvBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    // No aliases, ABI register names.
    ASSERT_NO_FATAL_FAILURE(program_.Open(CORE_PLUGIN_RISCV_PATH, QUORIX_CORE_RV32,
                                          0xC0u | CORE_DASM_FLAG_STD_REG_NAMES, "rv32imac", 243));
    listing_ = ReadListing("rv32imac");
    ASSERT_GT(listing_.size(), 1000u);
  }
  void TearDown() override { program_.Close(); }

  CoreProgram program_;
  std::vector<Listed> listing_;
};

// The host picks this plug-in for the RISC-V family by its default file name.
TEST(RiscvBridgeFile, DefaultPluginOfTheFamily) {
  char path[2048];
  ASSERT_EQ(CorePlugin_GetDefaultFileName(QUORIX_CORE_RV32, path), 0);
  EXPECT_TRUE(std::filesystem::equivalent(path, CORE_PLUGIN_RISCV_PATH)) << path;
}

TEST_F(RiscvBridge, CoreDescriptionAndRegisterMaps) {
  EXPECT_TRUE(Core::IsInitialized());
  EXPECT_EQ(Core::GetCoreClass(QUORIX_CORE_RV32), 2);
  const CORE_STATIC_INFO& info = Core::GetStaticInfo();
  EXPECT_EQ(info.AddrSize, 4u);
  EXPECT_EQ(Core::GetInstAlignment(), 2u);
  EXPECT_EQ(Core::GetSPRegIndex(), 2u);
  EXPECT_EQ(Core::GetPCRegIndex(), info.PCRegIndex);
  for (U32 r = 0; r < 32; ++r) EXPECT_EQ(Core::GetProbeRegIndex(r), QUORIX_RV_REG_X0 + r) << r;
  EXPECT_EQ(Core::GetProbeRegIndex(info.PCRegIndex), QUORIX_RV_REG_PC);
  // Every register the probe library has maps back to a debugger register that maps forward to it; past
  // the last there is none.
  for (U32 p = 0; p < QUORIX_RV_REG_COUNT; ++p) {
    ASSERT_NE(Core::GetDebuggerRegIndex(p), ~0u) << p;
    EXPECT_EQ(Core::GetProbeRegIndex(Core::GetDebuggerRegIndex(p)), p);
  }
  EXPECT_EQ(Core::GetDebuggerRegIndex(QUORIX_RV_REG_COUNT), ~0u);
  EXPECT_EQ(Core::GetRegCacheSize(), QUORIX_RV_REG_COUNT);
  // The per-frame table holds every unwound register, the PC last.
  CORE_FRAME_REGS* cell = Core::GetFrameRegEntry(0, 0);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->RegCount, info.PCRegIndex + 1);
  // The program: little-endian code and data, accepted for this core.
  U32 data = 9;
  I32 code = 9;
  EXPECT_EQ(Core::GetProgramInfoFromPlugin(&data, &code), 0);
  EXPECT_EQ(data, 0u);
  EXPECT_EQ(code, 0);
}

TEST_F(RiscvBridge, InstructionsThroughTheBridgeMatchTheListing) {
  const U64 start = listing_.front().addr;
  const U64 end = listing_.back().addr + listing_.back().size;
  U64 listed = 0;
  for (const Listed& l : listing_) listed += l.size;
  // Every listed instruction, and the zero padding between sections that the listing leaves out.
  const U64 added = Core::AnalyzeAdd(start, end);
  EXPECT_GE(added, listed);
  EXPECT_LE(added, end - start);
  int checked = 0;
  for (size_t i = 0; i < listing_.size(); ++i) {
    const Listed& l = listing_[i];
    SCOPED_TRACE(testing::Message() << std::hex << l.addr << " " << l.text);
    EXPECT_EQ(Core::GetInstSize(l.addr), l.size);
    EXPECT_EQ(Core::IsKnownInstStart(l.addr), 1);
    CORE_INST_INFO info;
    ASSERT_EQ(Core::GetInstInfo(Core::GetImageModeAt(l.addr), l.addr, &info), 0);
    EXPECT_TRUE(info.Flags & CORE_INST_FLAG_DECODED);
    EXPECT_EQ(info.StackAdjust, SpAdjust(l.text, i > 0 ? listing_[i - 1].text : std::string()));
    char text[512];
    ASSERT_EQ(Core::GetInstAsmText(l.addr, text, sizeof text), static_cast<int>(l.size));
    // The host chooses the symbol of a target; the mnemonic and operands before it are the plug-in's.
    const std::string got = text;
    const size_t cut = l.text.find(" <");
    EXPECT_EQ(got.substr(0, cut), l.text.substr(0, cut));
    U64 next = 0;
    if (i + 1 < listing_.size() && listing_[i + 1].addr == l.addr + l.size) {
      EXPECT_EQ(Core::FindNextInstStart(l.addr, &next), 0);
      EXPECT_EQ(next, listing_[i + 1].addr);
    }
    ++checked;
  }
  EXPECT_GT(checked, 2000);
}

// The deepest stack use of each function: the running sum of its SP adjustments, from the listing.
TEST_F(RiscvBridge, StackUsageFromTheStackAdjustments) {
  std::map<std::string, U32> expected;
  const char* functions[] = {"main",           "compute_run", "process_sensors", "factorial",
                             "trap_exception", "sh_call",     "__addsf3",        "end_loop"};
  int checked = 0;
  for (const char* name : functions) {
    SCOPED_TRACE(name);
    const I32 index = ELF_FindElfSymbolByName(name);
    ASSERT_GE(index, 0);
    const ELF_SYMBOL* symbol = ELF_GetElfSymbol(program_.File(), static_cast<U32>(index));
    ASSERT_NE(symbol, nullptr);
    const U64 start = ELF_RoundSymbolValue(symbol);
    const U64 end = start + symbol->st_size;
    int64_t sum = 0, deepest = 0;
    for (size_t i = 0; i < listing_.size(); ++i) {
      const Listed& l = listing_[i];
      if (l.addr < start || l.addr >= end) continue;
      sum -= SpAdjust(l.text, i > 0 ? listing_[i - 1].text : std::string());
      if (sum > deepest) deepest = sum;
    }
    Core::AnalyzeAdd(start, end);
    EXPECT_EQ(Core::GetStackUsage(static_cast<U32>(index)), static_cast<U32>(deepest));
    checked += deepest > 0;
  }
  EXPECT_GE(checked, 5);
}

}  // namespace

// The RISC-V plug-in's boundary and its answers beside the disassembly text: table exchange, static
// description and register map, register effects of the forms the unwinder reads, trap frames,
// semihosting, trap reports, mapping symbols, program headers and type sizes.
#include <gtest/gtest.h>
#include <cstring>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/quorix/quorix.h"
#include "plugin_host.h"

namespace {

// Drives a core plug-in through its table of C function pointers, standing in for the debugger
// that would load it. Apart from the export test, which opens the library by hand, the tests run
// on the RiscvPlugin fixture: it loads the library, resets the shared TestHost state and sets the
// disassembly flags. A test then puts code bytes, an ELF image, mapping symbols or live registers
// into TestHost::Current(), calls an entry and compares the answer with literal values. That state
// has to be in place before the call, because it is what the plug-in's answers are computed from.
// The unwinding tests also hand over a Frame, which carries the register values of one stack frame
// and receives the rules.
constexpr uint32_t kRv32 = QUORIX_CORE_RV32;

// Debugger register numbers of the plug-in (see its register map): x0-x31, the CSRs, the PC.
enum : uint32_t {
  RA = 1,
  SP = 2,
  T0 = 5,
  S0 = 8,
  S1 = 9,
  A0 = 10,
  A1 = 11,
  A5 = 15,
  // The numbers jump from 15 to 64 because x0-x31 take 0-31 and 32-63 are kept for floating-point
  // registers that have no probe register here. REGS is the count, one past PC, and sizes the
  // per-register arrays in Frame.
  MSTATUS = 64,
  MTVEC = 67,
  MSCRATCH = 68,
  MEPC = 69,
  MCAUSE = 70,
  MTVAL = 71,
  MIP = 72,
  PC = 73,
  REGS = 74
};

// TestHost::Current() is shared by all tests in the process, so it is replaced by a fresh state
// both before and after each one. Without that, bytes poked at address 0 by one test would still
// be readable in the next.
class RiscvPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    TestHost::Current() = TestHost::State();
    ASSERT_TRUE(plugin_.Load(CORE_PLUGIN_RISCV_PATH, kRv32)) << plugin_.error;
    SetFlags(0xC0u | CORE_DASM_FLAG_STD_REG_NAMES);
  }
  void TearDown() override { TestHost::Current() = TestHost::State(); }

  // Replaces the whole flag set and does not add to it, so a caller has to pass each flag it wants
  // to keep. A failed ASSERT leaves only this helper, not the test that called it.
  void SetFlags(uint32_t flags) {
    CORE_CONFIG config = {};
    config.CoreId = kRv32;
    config.DasmFlags = flags;
    ASSERT_EQ(plugin_.api.pfReconfigure(&config), 0);
  }
  // Code as the disassembler lists it: one hex group per instruction, 4 or 8 digits.
  static void PokeListing(uint64_t addr, const std::vector<const char*>& groups) {
    // The length of the string decides the instruction size: "0001" is 2 bytes and "00000013" is
    // 4. Leading zeros therefore matter, and a group must not be shortened.
    for (const char* g : groups) {
      const uint32_t v = static_cast<uint32_t>(std::stoul(g, nullptr, 16));
      const uint32_t n = std::strlen(g) / 2;
      // Stores the lowest byte first, as RISC-V fetches code: "00812c23" becomes 23 2c 81 00 in
      // memory.
      for (uint32_t i = 0; i < n; ++i)
        TestHost::Current().memory[addr + i] = static_cast<uint8_t>(v >> (8 * i));
      // Groups are laid out without gaps, so the address of each instruction is the sum of the
      // sizes before it. Inserting a group moves everything after it, and the addresses in the
      // test tables must move too.
      addr += n;
    }
  }
  static void PokeWord(uint64_t addr, uint32_t v) {
    for (int i = 0; i < 4; ++i) TestHost::Current().memory[addr + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  // Loads a fixture as the program the host reads code from.
  void UseFixture(const char* name) {
    ASSERT_TRUE(elf_.Load(std::string(CORVANE_FIXTURE_DIR) + "/bin/" + name));
    // The host state keeps a plain pointer to the fixture's member. TearDown drops it by resetting
    // the state, which happens before elf_ is destroyed.
    TestHost::Current().elf = &elf_;
    TestHost::BuildMappingSymbols(elf_, &TestHost::Current().mapping);
    // This entry answers nonzero for a header it accepts, unlike most entries here, where 0 is
    // success.
    ASSERT_NE(plugin_.api.pfCheckProgramHeader(64, elf_.bytes.data()), 0);
  }
  // Returns the first symbol with that name, or all ones when there is none. Zero could not serve
  // as the marker, since it is a possible address.
  uint64_t Symbol(const char* name) const {
    for (const auto& s : elf_.symbols)
      if (s.name == name) return s.value;
    return ~0ull;
  }

  TestHost::Plugin plugin_;
  TestHost::ElfImage elf_;
};

// Turns a register bitmap into a set that gtest can compare and print. Register r is bit r % 8 of
// byte r / 8, so MEPC (69) is bit 5 of byte 8. The scan covers the full CORE_REG_BITMAP_MAX bytes
// and not just REGS bits, so a stray bit above the last register also fails a comparison.
std::set<uint32_t> Bits(const uint8_t* map) {
  std::set<uint32_t> s;
  for (uint32_t r = 0; r < CORE_REG_BITMAP_MAX * 8; ++r)
    if (map[r / 8] & (1u << (r % 8))) s.insert(r);
  return s;
}

// Works on the raw exports without the fixture, because the subject is the handshake that the
// fixture's loader has already completed by the time its tests run.
TEST(RiscvPluginExports, TablesAreExchangedOnlyWithTheAgreedSizes) {
  void* h = dlopen(CORE_PLUGIN_RISCV_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  auto getApi = reinterpret_cast<CORE_PLUGIN_GET_API_FUNC>(dlsym(h, CORE_PLUGIN_EXPORT_GET_API));
  auto setApi = reinterpret_cast<CORE_PLUGIN_SET_API_FUNC>(dlsym(h, CORE_PLUGIN_EXPORT_SET_API));
  auto getVersion = reinterpret_cast<CORE_PLUGIN_GET_VERSION_FUNC>(dlsym(h, CORE_PLUGIN_EXPORT_GET_VERSION));
  auto getName = reinterpret_cast<CORE_PLUGIN_GET_NAME_FUNC>(dlsym(h, CORE_PLUGIN_EXPORT_GET_NAME));
  ASSERT_TRUE(getApi && setApi && getVersion && getName);
  EXPECT_STREQ(getName(), "CorePluginRISCV");
  EXPECT_GT(getVersion(), 0u);
  CORE_PLUGIN_API api = {};
  // One table is offered 8 bytes too short and the other 8 bytes too long. Both must be refused,
  // so the size has to match exactly and a minimum is not enough.
  EXPECT_NE(getApi(&api, CORE_PLUGIN_API_SIZE - 8, kRv32), 0);
  EXPECT_NE(getApi(nullptr, CORE_PLUGIN_API_SIZE, kRv32), 0);
  EXPECT_NE(setApi(&TestHost::HostTable(), CORE_PLUGIN_HOST_API_SIZE + 8), 0);
  EXPECT_NE(setApi(nullptr, CORE_PLUGIN_HOST_API_SIZE), 0);
  ASSERT_EQ(getApi(&api, CORE_PLUGIN_API_SIZE, kRv32), 0);
  EXPECT_EQ(setApi(&TestHost::HostTable(), CORE_PLUGIN_HOST_API_SIZE), 0);
  EXPECT_TRUE(api.pfInit && api.pfReconfigure && api.pfGetStaticInfo && api.pfDecodeInst &&
              api.pfGetInstText && api.pfGetInstAsmText && api.pfGetProbeRegIndex && api.pfUnwindFrame &&
              api.pfCheckSemihostingHalt && api.pfTranslateMappingSymbol && api.pfGetMappingSymbolPrefix &&
              api.pfGetTypeInfo);
  // The reserved slot has to stay null, so a host that tests entries for null before using them
  // finds nothing there.
  EXPECT_EQ(api.pfReserved1, nullptr);
  EXPECT_NE(api.pfInit(nullptr), 0);
  // The pointers in api lead into the library, so closing it has to come after the last call
  // through them.
  dlclose(h);
}

TEST_F(RiscvPlugin, StaticDescriptionAndRegisterMap) {
  CORE_STATIC_INFO info;
  EXPECT_NE(plugin_.api.pfGetStaticInfo(&info, 95), 0);
  ASSERT_EQ(plugin_.api.pfGetStaticInfo(&info, sizeof(info)), 0);
  // The checks the host makes before it accepts a plug-in.
  EXPECT_GE(info.MinInstLen, 1u);
  EXPECT_LE(info.MinInstLen, info.MaxInstLen);
  EXPECT_NE(info.MaxMnemonicLen, 0u);
  EXPECT_NE(info.InstAlignment, 0u);
  EXPECT_LT(info.SPRegIndex, info.RegCount);
  EXPECT_LT(info.LRRegIndex, info.RegCount);
  EXPECT_LT(info.PCRegIndex, info.RegCount);
  EXPECT_LT(info.MaxUnwindRegIndex, info.RegCount);
  EXPECT_LE(info.RegBitmapLen, CORE_REG_BITMAP_MAX);
  // The bitmap needs one bit per register: 74 registers take at least 10 bytes, since 9 bytes hold
  // only 72 bits.
  EXPECT_GE(info.RegBitmapLen * 8, info.RegCount);
  // RV32 with compressed instructions: 2 to 4 bytes at 2-byte alignment, 32-bit registers.
  EXPECT_EQ(info.InstAlignment, 2u);
  EXPECT_EQ(info.MinInstLen, 2u);
  EXPECT_EQ(info.MaxInstLen, 4u);
  EXPECT_EQ(info.AddrSize, 4u);
  EXPECT_EQ(info.RegSize, 4u);
  EXPECT_EQ(info.SPRegIndex, SP);
  EXPECT_EQ(info.LRRegIndex, RA);
  EXPECT_EQ(info.PCRegIndex, PC);
  EXPECT_EQ(info.MaxUnwindRegIndex, info.PCRegIndex);  // the unwinder derives the PC rule last
  EXPECT_EQ(info.RegCount, REGS);
  // The field is the highest valid index and not a count, hence the - 1 here and the + 1 where the
  // hits vector is sized.
  EXPECT_EQ(info.MaxProbeRegIndex, QUORIX_RV_REG_COUNT - 1);

  struct Case {
    uint32_t reg;
    int32_t probe;
  };
  // Pairs of debugger number and probe number. A register the probe cannot read gives -1, and so
  // does REGS, the first number past the end.
  const Case cases[] = {{0, QUORIX_RV_REG_X0},
                        {SP, QUORIX_RV_REG_X0 + 2},
                        {31, QUORIX_RV_REG_X0 + 31},
                        {PC, QUORIX_RV_REG_PC},
                        {MSTATUS, QUORIX_RV_REG_MSTATUS},
                        {MTVEC, QUORIX_RV_REG_MTVEC},
                        {MSCRATCH, QUORIX_RV_REG_MSCRATCH},
                        {MEPC, QUORIX_RV_REG_MEPC},
                        {MCAUSE, QUORIX_RV_REG_MCAUSE},
                        {MTVAL, QUORIX_RV_REG_MTVAL},
                        {MIP, QUORIX_RV_REG_MIP},
                        {32, -1},  // f0: no such register here
                        {63, -1},
                        {REGS, -1}};
  for (const Case& c : cases) EXPECT_EQ(plugin_.api.pfGetProbeRegIndex(c.reg), c.probe) << c.reg;
  // Every probe register maps back to exactly one debugger register.
  std::vector<int> hits(info.MaxProbeRegIndex + 1, 0);
  // Runs 8 numbers past the end so that out-of-range registers are asked for as well. They must
  // give a negative answer, which the check on r below enforces.
  for (uint32_t r = 0; r < info.RegCount + 8; ++r) {
    const int32_t p = plugin_.api.pfGetProbeRegIndex(r);
    if (p < 0) continue;
    ASSERT_LT(r, info.RegCount);
    // Guards the index into hits, which has MaxProbeRegIndex + 1 entries. It has to be an ASSERT,
    // as continuing would write outside the vector.
    ASSERT_LE(static_cast<uint32_t>(p), info.MaxProbeRegIndex);
    ++hits[p];
  }
  // Exactly one hit per probe register means that none is unreachable and no two debugger
  // registers share one.
  for (size_t p = 0; p < hits.size(); ++p) EXPECT_EQ(hits[p], 1) << p;
  char name[64];
  ASSERT_EQ(plugin_.api.pfGetRegGroupName(0, name, sizeof(name)), 0);
  EXPECT_STREQ(name, "RISC-V");
  // Group 0 is the only register group, so asking for index 1 has to fail.
  EXPECT_NE(plugin_.api.pfGetRegGroupName(1, name, sizeof(name)), 0);
}

// One row of expected decoder output for the instruction at addr. The two sets hold debugger
// register numbers, so CSRs and the PC can appear in them beside x registers. In text, anything
// from " <" on is a symbol note that is cut off before the comparison.
struct EffectCase {
  uint32_t addr;
  const char* text;
  uint32_t flags;
  uint32_t regFlags;
  std::set<uint32_t> read;
  std::set<uint32_t> written;
  int32_t stackAdjust;
  int64_t operand;
  uint64_t access;  // checked when not 0
};

// Texts are the GNU disassembler's (-M no-aliases) for the same bytes.
TEST_F(RiscvPlugin, NoOperationInstructionsCarryTheNopFlag) {
  // The first two groups are the compressed and the full-size no-op. The others are addi
  // ra,zero,1, addi ra,zero,0 and c.addi ra,1: they look similar but write a real register, so
  // they must not carry the flag. Even loading zero into ra is an effect.
  PokeListing(0, {"0001", "00000013", "00100093", "00000093", "0085"});
  const struct {
    uint64_t addr;
    bool nop;
  } cases[] = {{0x0, true}, {0x2, true}, {0x6, false}, {0xa, false}, {0xe, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.addr);
    CORE_INST_INFO info;
    ASSERT_EQ(plugin_.api.pfDecodeInst(0, c.addr, &info), CORE_DECODE_OK);
    EXPECT_EQ((info.Flags & CORE_INST_FLAG_NOP) != 0, c.nop);
  }
}

TEST_F(RiscvPlugin, RegisterEffectsOfTheFormsTheUnwinderReads) {
  // The order of the groups matters beyond their addresses. The jalr at 0x1e gets its known target
  // from the auipc just before it, and the last addi gets its address from the auipc at 0x40, so
  // these pairs have to stay adjacent.
  PokeListing(0, {"713d",     "ce06", "00812c23", "02010413", "1141", "c3c8",     "00a101a3", "40f2",
                  "4462",     "6145", "00000097", "010080e7", "3ff9", "8082",     "34011173", "342027f3",
                  "00000073", "9002", "30200073", "d561",     "848a", "00030067", "00010117", "f0010113"});
  const uint32_t D = CORE_INST_REGFX_DESCRIBED, W = CORE_INST_REGFX_WRITES_REGS,
                 S = CORE_INST_REGFX_STACK_FORM, ST = CORE_INST_REGFX_STORE;
  const uint32_t B = CORE_INST_FLAG_BRANCH, C = CORE_INST_FLAG_CALL, R = CORE_INST_FLAG_RETURN,
                 K = CORE_INST_FLAG_ADDR_KNOWN, Q = CORE_INST_FLAG_CONDITIONAL, J = CORE_INST_FLAG_JUMP;
  // Two rows depend on their predecessor. For the jalr at 0x1e, auipc gives ra = 0x1a + 0 and
  // adding 16 gives 0x2a. For the last pair, auipc gives 0x40 + 0x10000 = 0x10040 and adding -256
  // gives 0xff40. That final addi has neither the stack form nor a stack adjustment, although the
  // same text on its own would lower the stack by 256 bytes.
  const EffectCase cases[] = {
      {0x00, "c.addi16sp\tsp,-32", 0, D | W | S, {SP}, {SP}, -32, -32, 0},
      {0x02, "c.swsp\tra,28(sp)", 0, D | ST, {RA, SP}, {}, 0, 28, 0},
      {0x04, "sw\ts0,24(sp)", 0, D | ST, {S0, SP}, {}, 0, 24, 0},
      {0x08, "addi\ts0,sp,32", 0, D | W, {SP}, {S0}, 0, 0, 0},
      {0x0c, "c.addi\tsp,-16", 0, D | W | S, {SP}, {SP}, -16, -16, 0},
      // Stores away from the stack, or narrower than a register, save nothing for the unwinder.
      {0x0e, "c.sw\ta0,4(a5)", 0, D, {A0, A5}, {}, 0, 0, 0},
      {0x10, "sb\ta0,3(sp)", 0, D, {A0, SP}, {}, 0, 0, 0},
      {0x14, "c.lwsp\tra,28(sp)", 0, D | W, {SP}, {RA}, 0, 0, 0},
      {0x16, "c.lwsp\ts0,24(sp)", 0, D | W, {SP}, {S0}, 0, 0, 0},
      {0x18, "c.addi16sp\tsp,48", 0, D | W | S, {SP}, {SP}, 48, 48, 0},
      {0x1a, "auipc\tra,0x0", K, D | W, {PC}, {RA}, 0, 0, 0x1a},
      {0x1e, "jalr\tra,16(ra) <_start+0x2a>", B | C | K, D | W, {RA}, {RA}, 0, 0, 0x2a},
      {0x22, "c.jal\t0x0", B | C | K, D | W, {}, {RA}, 0, 0, 0},
      {0x24, "c.jr\tra", B | R, D, {RA}, {}, 0, 0, 0},
      {0x26, "csrrw\tsp,mscratch,sp", 0, D | W, {SP, MSCRATCH}, {SP, MSCRATCH}, 0, 0, 0},
      {0x2a, "csrrs\ta5,mcause,zero", 0, D | W, {MCAUSE}, {A5}, 0, 0, 0},
      {0x2e, "ecall", CORE_INST_FLAG_EXC_ENTRY | CORE_INST_FLAG_ENDS_STEP, D, {}, {}, 0, 0, 0},
      {0x32, "c.ebreak", CORE_INST_FLAG_SKIP_ON_RESUME | CORE_INST_FLAG_ENDS_STEP, D, {}, {}, 0, 0, 0},
      {0x34, "mret", B | R, D, {}, {}, 0, 0, 0},
      {0x38, "c.beqz\ta0,0x0", B | Q | K, D, {A0}, {}, 0, 0, 0},
      {0x3a, "c.mv\ts1,sp", 0, D | W, {SP}, {S1}, 0, 0, 0},
      {0x3c, "jalr\tzero,0(t1)", B | J, D, {6}, {}, 0, 0, 0},
      // la sp, _estack: a new stack's address, not an adjustment of the old one.
      {0x40, "auipc\tsp,0x10", K, D | W, {PC}, {SP}, 0, 0, 0x10040},
      {0x44, "addi\tsp,sp,-256", K, D | W, {SP}, {SP}, 0, 0, 0xff40},
  };
  for (const EffectCase& c : cases) {
    SCOPED_TRACE(c.text);
    CORE_INST_INFO info;
    ASSERT_EQ(plugin_.api.pfDecodeInst(0, c.addr, &info), CORE_DECODE_OK);
    char text[128];
    // The entry returns the size of the instruction in bytes and not the length of the text. With
    // 0 as the size argument it works out the length itself.
    EXPECT_EQ(plugin_.api.pfGetInstAsmText(0, c.addr, 0, text, sizeof(text)), static_cast<int>(info.Size));
    // The test host knows no symbols: the annotation of the jalr target is the disassembler's.
    std::string want = c.text;
    if (want.find(" <") != std::string::npos) want.erase(want.find(" <"));
    EXPECT_EQ(want, text);
    // Only flags in this mask are compared, so an unrelated flag on an instruction cannot break a
    // row. The INDIRECT and NOT_INST flags appear in no row, so being in the mask means they must
    // be clear for all of these instructions.
    const uint32_t checked = B | C | R | K | Q | J | CORE_INST_FLAG_SKIP_ON_RESUME |
                             CORE_INST_FLAG_EXC_ENTRY | CORE_INST_FLAG_ENDS_STEP | CORE_INST_FLAG_INDIRECT |
                             CORE_INST_FLAG_NOT_INST;
    EXPECT_EQ(info.Flags & checked, c.flags);
    EXPECT_EQ(info.RegFlags, c.regFlags);
    EXPECT_EQ(Bits(info.abRegsRead), c.read);
    EXPECT_EQ(Bits(info.abRegsWritten), c.written);
    EXPECT_EQ(info.StackAdjust, c.stackAdjust);
    EXPECT_EQ(info.Operand, c.operand);
    if (c.access) {
      EXPECT_EQ(info.AccessAddr, c.access);
    }
  }
}

TEST_F(RiscvPlugin, TextOptionsFollowTheConfiguration) {
  PokeListing(0, {"848a", "00008067", "34011173"});  // c.mv s1,sp; jalr zero,0(ra); csrrw sp,mscratch,sp
  struct Case {
    uint32_t flags;
    const char* texts[3];
  };
  // The two options are independent: one swaps register names for x numbers, the other swaps base
  // instructions for their short forms. The name mscratch stays in all four variants, since it is
  // a CSR and not a general register, and that csrrw has no short form here.
  const Case cases[] = {
      {0xC0u | CORE_DASM_FLAG_STD_REG_NAMES, {"c.mv\ts1,sp", "jalr\tzero,0(ra)", "csrrw\tsp,mscratch,sp"}},
      {0xC0u | CORE_DASM_FLAG_STD_REG_NAMES | CORE_DASM_FLAG_PSEUDO_INSTS,
       {"mv\ts1,sp", "ret", "csrrw\tsp,mscratch,sp"}},
      {0xC0u, {"c.mv\tx9,x2", "jalr\tx0,0(x1)", "csrrw\tx2,mscratch,x2"}},
      {0xC0u | CORE_DASM_FLAG_PSEUDO_INSTS, {"mv\tx9,x2", "ret", "csrrw\tx2,mscratch,x2"}},
  };
  // Each state is compared with the one before it, not with all earlier ones. Starting from -1
  // also rules out -1 as the first answer.
  int32_t last = -1;
  for (const Case& c : cases) {
    SetFlags(c.flags);
    int32_t state = 0;
    ASSERT_EQ(plugin_.api.pfGetDisasmState(&state), 0);
    EXPECT_NE(state, last);  // every change makes the disassembly view redraw
    last = state;
    // The c.mv takes 2 bytes and each of the others 4, which puts the three instructions at 0, 2
    // and 6.
    const uint64_t addrs[] = {0, 2, 6};
    for (int i = 0; i < 3; ++i) {
      char text[64];
      ASSERT_GT(plugin_.api.pfGetInstAsmText(0, addrs[i], 0, text, sizeof(text)), 0);
      EXPECT_STREQ(text, c.texts[i]) << c.flags;
    }
  }
}

TEST_F(RiscvPlugin, TextBuffersAndBadAddresses) {
  PokeListing(0x100, {"010080e7", "0000", "0004"});  // jalr; c.unimp; a reserved c.addi4spn
  // Six bytes hold exactly "jalr", the tab and the terminating zero. The operands no longer fit,
  // yet the call still returns the instruction size of 4.
  char text[6];
  EXPECT_EQ(plugin_.api.pfGetInstAsmText(0, 0x100, 0, text, sizeof(text)), 4);  // cut, never overrun
  EXPECT_STREQ(text, "jalr\t");
  EXPECT_LT(plugin_.api.pfGetInstAsmText(0, 0x100, 2, text, sizeof(text)),
            0);  // size smaller than the instruction
  CORE_INST_INFO info;
  // Instructions are aligned to 2 bytes, so an odd address can hold none. It gets its own answer,
  // different from the negative one for memory that cannot be read.
  EXPECT_EQ(plugin_.api.pfDecodeInst(0, 0x101, &info), CORE_DECODE_NO_INST);
  EXPECT_LT(plugin_.api.pfDecodeInst(0, 0x4000, &info), 0);  // unreadable
  EXPECT_LT(plugin_.api.pfDecodeInst(0, 0x100, nullptr), 0);
  ASSERT_EQ(plugin_.api.pfDecodeInst(0, 0x104, &info), CORE_DECODE_OK);  // c.unimp: a trap
  EXPECT_TRUE(info.Flags & CORE_INST_FLAG_EXC_ENTRY);
  EXPECT_EQ(plugin_.api.pfDecodeInst(0, 0x106, &info), CORE_DECODE_NOT_DECODED);
  // The size is filled in even when the encoding has no meaning, so a listing can step over the 2
  // bytes and carry on.
  EXPECT_EQ(info.Size, 2u);
  char wide[64];
  EXPECT_EQ(plugin_.api.pfGetInstAsmText(0, 0x106, 0, wide, sizeof(wide)), 2);
  EXPECT_STREQ(wide, ".2byte\t0x4");
  // The first half of a 32-bit instruction at the end of readable memory.
  PokeListing(0x200, {"0097"});
  EXPECT_LT(plugin_.api.pfDecodeInst(0, 0x200, &info), 0);
}

TEST_F(RiscvPlugin, MappingSymbolsAndDataInCode) {
  char prefix[8] = {};
  // A nonzero return goes with success here: the prefix is filled in at the same time.
  EXPECT_NE(plugin_.api.pfGetMappingSymbolPrefix(prefix, sizeof(prefix)), 0);
  EXPECT_STREQ(prefix, "$");
  struct Case {
    const char* name;
    int accepted;
    uint8_t data;
  };
  // A $x may carry an architecture string directly after it, while $d takes a suffix only after a
  // dot, so "$d.1" is accepted and "$dx" is not. "$t" marks Thumb code on Arm and means nothing
  // here.
  const Case cases[] = {{"$x", 1, 0}, {"$xrv32i2p1_m2p0_a2p1_c2p0", 1, 0},
                        {"$d", 1, 1}, {"$d.1", 1, 1},
                        {"$t", 0, 0}, {"$dx", 0, 0},
                        {"x", 0, 0},  {"$", 0, 0},
                        {"", 0, 0}};
  for (const Case& c : cases) {
    // Preset to a value that is neither 0 nor 1, so an accepted name passes only if the plug-in
    // really wrote the data flag.
    uint8_t data = 0xFF;
    const int rc = plugin_.api.pfTranslateMappingSymbol(c.name, &data, nullptr, 0);
    EXPECT_EQ(rc == 0, c.accepted != 0) << c.name;
    if (rc == 0) {
      EXPECT_EQ(data, c.data) << c.name;
    }
  }
  EXPECT_NE(plugin_.api.pfTranslateMappingSymbol(nullptr, nullptr, nullptr, 0), 0);
  // $x at 0, $d at 4 (a constant), $x again at 8.
  PokeListing(0, {"00008067", "12345678", "8082"});
  // Each entry gives a start, an end that is not included, and the symbol covering that range. The
  // bytes at 4 are 78 56 34 12, so the range reads as the word 0x12345678.
  TestHost::Current().mapping = {{0, 4, "$x"}, {4, 8, "$d"}, {8, 10, "$x"}};
  CORE_INST_INFO info;
  ASSERT_EQ(plugin_.api.pfDecodeInst(0, 4, &info), CORE_DECODE_OK);
  EXPECT_TRUE(info.Flags & CORE_INST_FLAG_NOT_INST);
  EXPECT_EQ(info.Size, 4u);
  char text[64];
  EXPECT_EQ(plugin_.api.pfGetInstAsmText(0, 4, 0, text, sizeof(text)), 4);
  EXPECT_STREQ(text, ".word\t0x12345678");
  // Address 6 is in the middle of the constant. The range ends at 8, so 2 bytes remain, and they
  // read as 0x1234.
  ASSERT_EQ(plugin_.api.pfDecodeInst(0, 6, &info), CORE_DECODE_OK);
  EXPECT_EQ(info.Size, 2u);  // never past a word boundary or the next mapping symbol
  // Past the second $x the bytes are code again: 0x8082 is c.jr ra, which counts as a return.
  ASSERT_EQ(plugin_.api.pfDecodeInst(0, 8, &info), CORE_DECODE_OK);
  EXPECT_TRUE(info.Flags & CORE_INST_FLAG_RETURN);
  EXPECT_EQ(plugin_.api.pfGetDataAsmText(6, 2, text, sizeof(text)), 2);
  EXPECT_STREQ(text, ".short\t0x1234");
  EXPECT_LT(plugin_.api.pfGetDataAsmText(0x9000, 4, text, sizeof(text)), 0);
}

// ---- trap frames --------------------------------------------------------------------------------

struct Frame {
  // Values are 8 bytes wide for each register, even for a 32-bit core. This has to agree with
  // ValueWidth below and with the index in Set.
  std::vector<uint8_t> values = std::vector<uint8_t>(REGS * 8, 0);
  // A status of 1 means the value is unknown and 0 means it is known, so every register starts
  // unknown.
  std::vector<uint8_t> status = std::vector<uint8_t>(REGS, 1);
  // The elements are value-initialized, so each rule's Count starts at 0. That is what lets a test
  // see whether a refused call has touched the rules.
  std::vector<CORE_UNWIND_RULE> rules = std::vector<CORE_UNWIND_RULE>(REGS);
  CORE_FRAME_REGS cell = {};
  CORE_UNWIND_RESULT result = {};
  Frame() {
    cell.RegCount = REGS;
    cell.ValueWidth = 8;
    cell.pValues = values.data();
    cell.pStatus = status.data();
    cell.paRules = rules.data();
    // All ones stands for an unknown function range. The result's SP and PC get the same value, so
    // a test can see that the plug-in left them alone and described the caller through rules only.
    cell.FuncStart = ~0ull;
    cell.FuncEnd = ~0ull;
    result.RuleCount = REGS;
    result.SP = result.PC = ~0ull;
    result.paRules = rules.data();
  }
  // Writing the value and clearing the status belong together, as a value whose status is still 1
  // counts as unknown.
  void Set(uint32_t reg, uint64_t v) {
    std::memcpy(&values[reg * 8], &v, 8);
    status[reg] = 0;
  }
  // Gives only the first piece of a rule, the one in which the tests here expect the register or
  // memory location.
  const CORE_UNWIND_RULE_PIECE& Rule(uint32_t reg) const { return rules[reg].aPiece[0]; }
};

// trap_exception of the RV32 fixture: add sp,sp,-96, then ra at 92(sp), t0 at 88(sp) ... t6 at 28(sp).
TEST_F(RiscvPlugin, TrapHandlerFramesGiveTheInterruptedRegisters) {
  UseFixture("rv32imac.elf");
  const uint64_t handler = Symbol("trap_exception");
  const uint64_t table = Symbol("trap_vector_table");
  ASSERT_NE(handler, ~0ull);
  ASSERT_NE(table, ~0ull);
  struct Case {
    const char* what;
    uint64_t pc;
    uint64_t funcStart;
    bool mtvecKnown;
    int64_t cfaOffset;
    int64_t raSlot;  // -1: not saved yet
    int64_t s0Slot;
  };
  // Only the instructions before pc have run, so only their effects may count. At the entry the
  // offset is 0 and nothing is saved. At + 0x0a the stack has moved by 96 and ra is stored, but s0
  // is not, so s0 must still be taken from the live register.
  const Case cases[] = {
      {"at the entry", handler, handler, true, 0, -1, -1},
      {"after the saves", handler + 0x26, handler, true, 96, 92, 76},
      {"halfway through the saves", handler + 0x0a, handler, true, 96, 92, -1},
      // Without mtvec the handler is known by its mret.
      {"no mtvec", handler + 0x26, handler, false, 96, 92, 76},
      // In the vector table nothing is saved yet.
      {"vector slot", table, table, true, 0, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Frame f;
    f.Set(PC, c.pc);
    f.Set(SP, 0x8001ff00);
    // The lowest bit of mtvec selects vectored mode and is not part of the address, so the plug-in
    // has to mask it off to find the table.
    if (c.mtvecKnown) f.Set(MTVEC, table | 1);
    f.cell.FuncStart = c.funcStart;
    ASSERT_EQ(plugin_.api.pfUnwindFrame(&f.cell, &f.result), 0);
    EXPECT_EQ(f.result.StackSwitch, 0);
    EXPECT_EQ(f.result.AdjustReturnAddr, 1);  // the interrupted frame stops at mepc, not before it
    EXPECT_EQ(f.result.SP, ~0ull);
    EXPECT_EQ(f.result.PC, ~0ull);
    EXPECT_EQ(f.result.RulesObtained, static_cast<uint32_t>(REGS));
    EXPECT_EQ(f.Rule(SP).Kind, CORE_UNWIND_KIND_REG_OFFSET);
    EXPECT_EQ(f.Rule(SP).Reg, SP);
    // Offsets count from the stack pointer at pc. With sp = 0x8001ff00 after the saves, the
    // interrupted sp is 0x8001ff60 (+ 96) and the saved ra lies at 0x8001ff5c (+ 92).
    EXPECT_EQ(f.Rule(SP).Offset, c.cfaOffset);
    EXPECT_EQ(f.Rule(PC).Kind, CORE_UNWIND_KIND_REG);  // the interrupted PC is mepc
    EXPECT_EQ(f.Rule(PC).Reg, MEPC);
    const std::pair<uint32_t, int64_t> slots[] = {{RA, c.raSlot}, {S0, c.s0Slot}};
    for (const auto& [reg, slot] : slots) {
      if (slot < 0) {
        EXPECT_EQ(f.Rule(reg).Kind, CORE_UNWIND_KIND_REG) << reg;
        EXPECT_EQ(f.Rule(reg).Reg, CORE_UNWIND_REG_SAME_VALUE) << reg;
      } else {
        EXPECT_EQ(f.Rule(reg).Kind, CORE_UNWIND_KIND_MEM_SP_OFFSET) << reg;
        EXPECT_EQ(f.Rule(reg).Offset, slot) << reg;
      }
    }
    EXPECT_EQ(f.Rule(S1).Reg, CORE_UNWIND_REG_SAME_VALUE);  // a callee-saved register the handler keeps
    EXPECT_EQ(f.Rule(MSTATUS).Reg, CORE_UNWIND_REG_SAME_VALUE);
  }
  // The frame's label names the handler and the cause.
  Frame f;
  f.Set(PC, handler + 0x26);
  f.Set(MTVEC, table | 1);
  // Cause 11 is the environment call from machine mode, which the label spells out after the
  // function name.
  f.Set(MCAUSE, 11);
  f.cell.FuncStart = handler;
  char text[64];
  ASSERT_EQ(plugin_.api.pfGetFrameFunctionText(&f.cell, text, sizeof(text)), 0);
  EXPECT_STREQ(text, "trap_exception (Environment call from M-mode)");
}

TEST_F(RiscvPlugin, OrdinaryFramesAreLeftToCallFrameInformation) {
  UseFixture("rv32imac.elf");
  const uint64_t main = Symbol("main");
  const uint64_t table = Symbol("trap_vector_table");
  Frame f;
  // The PC is in an ordinary function while mtvec is known, so neither the address nor the vector
  // table makes this a trap frame. The plug-in must refuse, which leaves the frame to the caller's
  // other means.
  f.Set(PC, main + 8);
  f.Set(SP, 0x8001ff00);
  f.Set(MTVEC, table | 1);
  f.cell.FuncStart = main;
  EXPECT_NE(plugin_.api.pfUnwindFrame(&f.cell, &f.result), 0);
  EXPECT_EQ(f.rules[SP].Count, 0u);  // untouched
  char text[64];
  EXPECT_NE(plugin_.api.pfGetFrameFunctionText(&f.cell, text, sizeof(text)), 0);
  // No register is known here, not even the PC, so there is nothing to unwind from.
  Frame noPc;
  EXPECT_NE(plugin_.api.pfUnwindFrame(&noPc.cell, &noPc.result), 0);
  EXPECT_NE(plugin_.api.pfUnwindFrame(nullptr, &f.result), 0);
  EXPECT_NE(plugin_.api.pfUnwindFrame(&f.cell, nullptr), 0);
}

// A handler that switches to its own stack through mscratch before it saves anything.
TEST_F(RiscvPlugin, TrapFrameWithAStackSwitch) {
  // csrrw sp,mscratch,sp; c.addi16sp sp,-16; c.swsp ra,12(sp); c.swsp a0,8(sp); nop; mret
  PokeListing(0x1000, {"34011173", "1141", "c606", "c42a", "0001", "30200073"});
  Frame f;
  // Offset 0x0c is the mret: 4 bytes of csrrw and four compressed instructions come before it, so
  // both saves have already run.
  f.Set(PC, 0x1000 + 0x0c);
  f.Set(MTVEC, 0x1000);  // direct mode
  f.cell.FuncStart = 0x1000;
  ASSERT_EQ(plugin_.api.pfUnwindFrame(&f.cell, &f.result), 0);
  EXPECT_EQ(f.result.StackSwitch, 1);
  EXPECT_EQ(f.Rule(SP).Kind, CORE_UNWIND_KIND_REG);
  // The csrrw left the interrupted stack pointer in mscratch. The later - 16 moves only the
  // handler's own stack, so the rule names the register without an offset.
  EXPECT_EQ(f.Rule(SP).Reg, MSCRATCH);
  EXPECT_EQ(f.Rule(RA).Kind, CORE_UNWIND_KIND_MEM_SP_OFFSET);
  EXPECT_EQ(f.Rule(RA).Offset, 12);
  EXPECT_EQ(f.Rule(A0).Offset, 8);
  EXPECT_EQ(f.Rule(PC).Reg, MEPC);
}

// Without mtvec a handler is told by its mret. A function that runs an mret of its own on the way (to
// change mode, as the trap-model program's main does) and ends in a plain return is no handler; with mtvec
// known, only the function it points at is one.
TEST_F(RiscvPlugin, OnlyAFunctionEndingInMretIsTakenForAHandler) {
  // 0x1000: c.addi16sp sp,-16; mret; c.addi16sp sp,16; ret        (passes through an mret)
  PokeListing(0x1000, {"1141", "30200073", "0141", "8082"});
  // 0x1100: c.addi16sp sp,-16; c.swsp ra,12(sp); c.lwsp ra,12(sp); c.addi16sp sp,16; mret; padding to 0x1110
  PokeListing(0x1100, {"1141", "c606", "40b2", "0141", "30200073", "0000", "0000"});
  struct Case {
    const char* what;
    uint64_t start, end, pc;
    uint64_t mtvec;  // 0: unknown
    bool handler;
  };
  // The first function ends at 0x100a, right after its ret. The second has its mret at 0x1108, so
  // 0x110c is the tight end and 0x1110 includes the zero padding, which must not hide the mret.
  // The last two rows show that a known mtvec outweighs the body: it rules out a function ending
  // in mret and accepts one ending in ret.
  const Case cases[] = {
      {"mret on the way, end known", 0x1000, 0x100a, 0x1008, 0, false},
      {"ends in mret, end known", 0x1100, 0x110c, 0x1104, 0, true},
      {"ends in mret, then padding", 0x1100, 0x1110, 0x1104, 0, true},
      {"ends in mret, end unknown", 0x1100, ~0ull, 0x1104, 0, true},
      {"ends in mret, mtvec elsewhere", 0x1100, 0x110c, 0x1104, 0x1000, false},
      {"mtvec points at it", 0x1000, 0x100a, 0x1008, 0x1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Frame f;
    f.Set(PC, c.pc);
    f.Set(SP, 0x8001ff00);
    // Leaving the register unset keeps its status unknown. Setting it to 0 would instead claim a
    // handler at address 0.
    if (c.mtvec) f.Set(MTVEC, c.mtvec);
    f.cell.FuncStart = c.start;
    f.cell.FuncEnd = c.end;
    EXPECT_EQ(plugin_.api.pfUnwindFrame(&f.cell, &f.result) == 0, c.handler);
  }
}

TEST_F(RiscvPlugin, TrapHandlersByVectorTable) {
  UseFixture("rv32imac.elf");
  const uint64_t table = Symbol("trap_vector_table");
  struct Case {
    const char* function;
    uint64_t vectorTable;
    int32_t kind;
  };
  // A vectorTable of 0 means that no table is known, and the code itself has to decide. Kind 1 is
  // a trap handler and 0 is anything else; the call succeeds for both, so the return code says
  // nothing about the kind.
  const Case cases[] = {{"trap_exception", table, 1},
                        {"trap_unexpected", table, 1},
                        {"main", table, 0},
                        {"trap_exception", 0, 1},  // by its mret, with no table known
                        {"main", 0, 0},
                        {"sh_call", 0, 0}};
  for (const Case& c : cases) {
    int32_t kind = -1;
    ASSERT_EQ(plugin_.api.pfClassifyCodeAddr(Symbol(c.function), c.vectorTable, &kind), 0) << c.function;
    EXPECT_EQ(kind, c.kind) << c.function << " " << c.vectorTable;
  }
  EXPECT_NE(plugin_.api.pfClassifyCodeAddr(0, 0, nullptr), 0);
}

TEST_F(RiscvPlugin, TrapReportNamesTheCauseAndTheTrapRegisters) {
  UseFixture("rv32imac.elf");
  const uint64_t handler = Symbol("trap_exception");
  const uint64_t table = Symbol("trap_vector_table");
  // Replaces the complete set of live registers, so nothing from an earlier scenario stays behind.
  // The cause alone is not enough for a report: the PC also has to be in a handler.
  auto live = [&](uint64_t pc, uint32_t mcause) {
    TestHost::Current().liveRegs = {{PC, static_cast<uint32_t>(pc)},
                                    {MCAUSE, mcause},
                                    {MTVEC, static_cast<uint32_t>(table | 1)},
                                    {MEPC, 0x20000124},
                                    {MTVAL, 0x0000ffff}};
  };
  TARGET_EXCEPTION_INFO info;
  char* record = reinterpret_cast<char*>(&info);
  live(handler + 0x26, 2);  // illegal instruction
  ASSERT_EQ(plugin_.api.pfGetExceptionText(record, sizeof(info)), 0);
  EXPECT_NE(info.Present, 0);
  EXPECT_NE(std::string(info.acTitle).find("Illegal instruction"), std::string::npos) << info.acTitle;
  const std::string s = info.acDescription;
  EXPECT_NE(s.find("Illegal instruction"), std::string::npos) << s;
  EXPECT_NE(s.find("0x20000124"), std::string::npos) << s;
  EXPECT_NE(s.find("0x0000FFFF"), std::string::npos) << s;
  EXPECT_STREQ(info.acRegisterNames, "CPU.CSR.mcause,CPU.CSR.mtval,CPU.CSR.mepc");
  struct Quiet {
    uint64_t pc;
    uint32_t mcause;
  };
  // The top bit of mcause marks an interrupt, so 0x80000007 is interrupt 7 and not exception 7.
  // The last entry has a real fault code but a PC outside any handler, where mcause may be left
  // over from an earlier trap.
  const Quiet quiet[] = {{handler + 0x26, 11},           // environment call: no fault
                         {handler + 0x26, 0x80000007u},  // timer interrupt
                         {Symbol("main") + 4, 2}};       // not in a handler
  for (const Quiet& q : quiet) {
    // Fills the record with junk first, so Present and the empty description have to be written by
    // the plug-in and cannot be left over from the report above.
    std::memset(record, 'x', sizeof(info));
    live(q.pc, q.mcause);
    ASSERT_EQ(plugin_.api.pfGetExceptionText(record, sizeof(info)), 0);
    EXPECT_EQ(info.Present, 0) << q.mcause;
    EXPECT_STREQ(info.acDescription, "") << q.mcause;
  }
  EXPECT_NE(plugin_.api.pfGetExceptionText(record, 64), 0);
}

// ---- semihosting, programs, types, names ------------------------------------------------------------

TEST_F(RiscvPlugin, SemihostingRequestsComeFromTheEbreakSequence) {
  // slli zero,zero,0x1f; ebreak; srai zero,zero,0x7, then a lone ebreak and c.ebreak.
  PokeListing(0x300, {"01f01013", "00100073", "40705013", "00100073", "9002"});
  // The operation number is passed in a0 and its parameter in a1.
  TestHost::Current().liveRegs = {{A0, 0x18}, {A1, 0x20026}};
  uint64_t op = 0, param = 0;
  EXPECT_EQ(plugin_.api.pfCheckSemihostingHalt(0x304, &op, &param), CORE_SEMIHOST_REQUEST);
  EXPECT_EQ(op, 0x18u);
  EXPECT_EQ(param, 0x20026u);
  EXPECT_EQ(plugin_.api.pfCheckSemihostingHalt(~0ull, &op, &param), CORE_SEMIHOST_REQUEST);
  EXPECT_EQ(plugin_.api.pfCheckSemihostingHalt(0x30c, &op, &param), 0);  // a lone ebreak
  EXPECT_EQ(plugin_.api.pfCheckSemihostingHalt(0x310, &op, &param), 0);
  EXPECT_EQ(plugin_.api.pfCheckSemihostingHalt(0x302, &op, &param), 0);
  EXPECT_EQ(plugin_.api.pfCheckSemihostingHalt(0x9000, &op, &param), 0);  // unreadable
  TestHost::Current().liveRegs.clear();
  // The code still identifies the request, but with no readable registers the operation is
  // unknown, so the answer is a separate code and not a plain halt.
  EXPECT_EQ(plugin_.api.pfCheckSemihostingHalt(0x304, &op, &param), CORE_SEMIHOST_REQUEST_NO_OP);
  // The fixture's own trap sequence.
  UseFixture("rv32imac.elf");
  TestHost::Current().liveRegs = {{A0, 4}, {A1, 0x80000000}};
  const uint64_t shCall = Symbol("sh_call");
  bool found = false;
  // Searches the function in steps of 2, since compressed code may put the ebreak on any even
  // address. This keeps the test independent of the exact layout of the fixture.
  for (uint64_t a = shCall; a < shCall + 64 && !found; a += 2)
    found = plugin_.api.pfCheckSemihostingHalt(a, &op, &param) == CORE_SEMIHOST_REQUEST;
  EXPECT_TRUE(found);
}

TEST_F(RiscvPlugin, ProgramHeadersOfTheFixtures) {
  struct Case {
    const char* file;
    int accepted;
    uint32_t addrSize;
  };
  const Case cases[] = {
      {"rv32imac.elf", 1, 4}, {"rv64.elf", 1, 8}, {"demo_rv32.elf", 1, 4}, {"cm4_o0.elf", 0, 0}};
  for (const Case& c : cases) {
    std::ifstream in(std::string(CORVANE_FIXTURE_DIR) + "/bin/" + c.file, std::ios::binary);
    // An ELF header is 52 bytes for 32-bit files and 64 for 64-bit ones, so one buffer of 64
    // serves both.
    uint8_t header[64] = {};
    in.read(reinterpret_cast<char*>(header), sizeof(header));
    EXPECT_EQ(plugin_.api.pfCheckProgramHeader(sizeof(header), header) != 0, c.accepted != 0) << c.file;
    // Both results start at 9 so that the zeros expected below must have been written by the call.
    uint32_t data = 9;
    int32_t code = 9;
    const int rc = plugin_.api.pfGetProgramInfo(sizeof(header), header, &data, &code);
    if (!c.accepted) {
      EXPECT_NE(rc, 0) << c.file;
      continue;
    }
    ASSERT_EQ(rc, 0) << c.file;
    EXPECT_EQ(data, 0u);
    EXPECT_EQ(code, 0);
    // The register width follows the program.
    CORE_STATIC_INFO info;
    // The width belongs to the plug-in's current state and not to this header argument. Because
    // the accepted files go 4, 8, 4, a width that stuck at an earlier program would show up.
    ASSERT_EQ(plugin_.api.pfGetStaticInfo(&info, sizeof(info)), 0);
    EXPECT_EQ(info.AddrSize, c.addrSize) << c.file;
  }
  uint8_t junk[64] = {};
  // All zeros lack the ELF magic bytes, and 20 bytes are too short for any ELF header. Both must
  // be refused.
  EXPECT_EQ(plugin_.api.pfCheckProgramHeader(sizeof(junk), junk), 0);
  EXPECT_EQ(plugin_.api.pfCheckProgramHeader(20, junk), 0);
  EXPECT_NE(plugin_.api.pfGetProgramInfo(52, nullptr, nullptr, nullptr), 0);
}

TEST_F(RiscvPlugin, TypeSizesFollowTheCallingConvention) {
  struct Case {
    uint32_t elfClass;
    uint32_t type;
    uint32_t size;
    uint8_t isSigned;
  };
  // ILP32 and LP64: plain char unsigned, long the register width, long double 128 bits.
  const Case cases[] = {{1, 1, 1, 0},  {1, 3, 2, 1},  {1, 5, 4, 1},  {1, 7, 4, 1},   {1, 8, 4, 0},
                        {1, 9, 8, 1},  {1, 11, 4, 1}, {1, 12, 8, 1}, {1, 13, 16, 1}, {1, 14, 1, 0},
                        {1, 15, 4, 0}, {2, 7, 8, 1},  {2, 15, 8, 0}, {2, 13, 16, 1}};
  for (const Case& c : cases) {
    CORE_TYPE_INFO info = {};
    ASSERT_EQ(plugin_.api.pfGetTypeInfo(c.elfClass, c.type, &info), 0) << c.type;
    EXPECT_EQ(info.ByteSize, c.size) << c.elfClass << " " << c.type;
    EXPECT_EQ(info.IsSigned, c.isSigned) << c.type;
  }
  CORE_TYPE_INFO info = {};
  EXPECT_NE(plugin_.api.pfGetTypeInfo(1, 99, &info), 0);
  EXPECT_NE(plugin_.api.pfGetTypeInfo(1, 5, nullptr), 0);
}

TEST_F(RiscvPlugin, ScriptConstantsCoreNameAndDefaults) {
  // Index -1 asks for the number of constants, so no output structure is needed. Valid indexes
  // then run from 0 to count - 1, and count itself is refused below.
  const int count = plugin_.api.pfGetScriptConst(-1, nullptr);
  ASSERT_GT(count, 0);
  std::set<std::string> idents;
  for (int i = 0; i < count; ++i) {
    CORE_SCRIPT_CONST c;
    ASSERT_EQ(plugin_.api.pfGetScriptConst(i, &c), 0);
    ASSERT_TRUE(c.sIdent && c.sText);
    idents.insert(c.sIdent);
  }
  // The set drops duplicates, so equal sizes prove that no identifier is used twice.
  EXPECT_EQ(idents.size(), static_cast<size_t>(count));
  CORE_SCRIPT_CONST c;
  EXPECT_NE(plugin_.api.pfGetScriptConst(count, &c), 0);
  char name[64];
  ASSERT_EQ(plugin_.api.pfGetCoreName(kRv32, name, sizeof(name)), 0);
  EXPECT_STREQ(name, "RV32");
  EXPECT_NE(plugin_.api.pfGetCoreName(QUORIX_CORE_CORTEX_M4, name, sizeof(name)), 0);
  CORE_DEFAULTS defaults;
  // The defaults are looked up by the top byte of the core number and not by the full number,
  // hence the shift.
  ASSERT_EQ(plugin_.api.pfGetCoreDefaults(kRv32 >> 24, &defaults), 0);
  EXPECT_EQ(defaults.PCChoice, 1u);  // the ELF entry point
  EXPECT_EQ(defaults.SPChoice, 0u);  // set by the start-up code
  EXPECT_NE(plugin_.api.pfGetCoreDefaults(QUORIX_CORE_CORTEX_M4 >> 24, &defaults), 0);
  EXPECT_EQ(plugin_.api.pfGetVectorCatchInfo, nullptr);  // the core has no vector catch
}

// Random bytes through the plug-in's entries from two threads (the host calls it from the GUI and the
// probe thread): every answer is a clean one, the same on both.
TEST_F(RiscvPlugin, RandomBytesFromTwoThreads) {
  // A fixed seed makes each run produce the same bytes, so a failure can be repeated. The
  // generator wraps at 32 bits, and the byte is taken from bit 16 up because the low bits of such
  // a generator repeat after short periods.
  uint32_t x = 12345;
  for (uint64_t a = 0; a < 8192; ++a) {
    x = x * 1103515245u + 12345u;
    TestHost::Current().memory[a] = static_cast<uint8_t>(x >> 16);
  }
  CORE_STATIC_INFO si;
  ASSERT_EQ(plugin_.api.pfGetStaticInfo(&si, sizeof(si)), 0);
  // Turns each answer into one line of text so that whole runs can be compared. The step of 2 also
  // starts decoding in the middle of 4-byte instructions. Each caller passes its own vector, so
  // the two threads share no output and need no lock.
  auto walk = [&](std::vector<std::string>* out) {
    for (uint64_t a = 0; a < 8192; a += 2) {
      CORE_INST_INFO info;
      const int rc = plugin_.api.pfDecodeInst(0, a, &info);
      char text[512];
      const int n = plugin_.api.pfGetInstAsmText(0, a, 0, text, sizeof(text));
      std::string line = std::to_string(rc) + ":" + std::to_string(info.Size) + ":" +
                         std::to_string(info.Flags) + ":" + std::to_string(n) + ":" + (n > 0 ? text : "");
      // For decoded instructions the size must be 2 to 4 bytes, and the part before the first tab,
      // the mnemonic, must fit the length promised in the static information. The mark goes into
      // the line because the check runs on the worker threads too.
      if (rc == CORE_DECODE_OK &&
          (info.Size < 2 || info.Size > 4 || std::strcspn(text, "\t") > si.MaxMnemonicLen))
        line += " BAD";
      out->push_back(line);
    }
  };
  std::vector<std::string> single, a, b;
  // The run on one thread comes first and is the reference for both threaded runs.
  walk(&single);
  std::thread t1(walk, &a), t2(walk, &b);
  t1.join();
  t2.join();
  size_t decoded = 0;
  for (const std::string& s : single) {
    EXPECT_EQ(s.find(" BAD"), std::string::npos) << s;
    // Matches only at the start of the line, so it counts return codes of 0 and not a "0:" further
    // along.
    decoded += s.rfind("0:", 0) == 0;
  }
  // The walk covers 4096 addresses. Asking for more than 2000 decoded ones keeps a plug-in that
  // refuses nearly everything from passing.
  EXPECT_GT(decoded, 2000u);
  EXPECT_EQ(a, single);
  EXPECT_EQ(b, single);
}

}  // namespace

// The Arm plug-in's boundary and its answers that do not need a program file: table exchange,
// static description and register map, register effects of the forms the unwinder reads, IT
// blocks, mapping symbols, exception frames, semihosting and fault reports.
#include <gtest/gtest.h>
#include <cstring>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/quorix/quorix.h"
#include "plugin_host.h"

namespace {

constexpr uint32_t kCortexM4 = 0x0E0000FFu;

// Each test starts with a freshly loaded plug-in and an empty simulated host. The plug-in is not
// handed memory, live registers, mapping symbols or a program image directly: a test puts them
// into TestHost::Current(), then calls through plugin_.api. That state is shared by the whole
// process, which is why both SetUp and TearDown replace it.
class ArmPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    TestHost::Current() = TestHost::State();
    // A fatal failure here keeps GoogleTest from running the test body, so the tests use
    // plugin_.api without checking that the load worked.
    ASSERT_TRUE(plugin_.Load(CORE_PLUGIN_ARM_PATH, kCortexM4)) << plugin_.error;
  }
  // A test may leave the address of a local image in the state, as
  // ExceptionHandlersFromTheVectorTable does. That local is already gone when TearDown runs, so
  // the pointer has to be dropped here before another test can follow it.
  void TearDown() override { TestHost::Current() = TestHost::State(); }

  // Memory is a sparse map of single bytes. An address that was never poked is simply absent, and
  // the tests use such addresses (0x4000, 0x9000) as unreadable memory, so poking more than a test
  // needs can hide a failure it expects.
  static void Poke(uint64_t addr, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) TestHost::Current().memory[addr + i] = bytes[i];
  }
  // Stores the word little-endian: 0x12345678 at 0x1c puts 0x78 at 0x1c and 0x12 at 0x1f.
  static void PokeWord(uint64_t addr, uint32_t v) {
    Poke(addr, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                static_cast<uint8_t>(v >> 24)});
  }
  // Thumb code given as objdump shows it: halfwords in reading order.
  static void PokeCode(uint64_t addr, const std::vector<uint16_t>& halfwords) {
    for (uint16_t h : halfwords) {
      // Only the bytes inside a halfword are swapped, the halfwords keep their order: {0xf000,
      // 0xf87e} becomes 00 f0 7e f8. Writing a 32-bit instruction with PokeWord would need its
      // halves exchanged.
      Poke(addr, {static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8)});
      addr += 2;
    }
  }

  TestHost::Plugin plugin_;
};

// Turns a register bitmap into register numbers, where register r is bit r % 8 of byte r / 8;
// register 13 is bit 5 of byte 1. The full array is scanned, not just the RegBitmapLen bytes in
// use, so the record must have been filled by a successful decode.
std::set<uint32_t> Bits(const uint8_t* map) {
  std::set<uint32_t> s;
  for (uint32_t r = 0; r < CORE_REG_BITMAP_MAX * 8; ++r)
    if (map[r / 8] & (1u << (r % 8))) s.insert(r);
  return s;
}

// Works on the bare exports without the ArmPlugin fixture, because the fixture's Load would
// already have exchanged the tables whose refusals are tested here.
TEST(ArmPluginExports, TablesAreExchangedOnlyWithTheAgreedSizes) {
  // RTLD_NOW resolves the library's undefined functions at once, so a missing one fails here with
  // a dlerror text instead of at some later call.
  void* h = dlopen(CORE_PLUGIN_ARM_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  auto getApi = reinterpret_cast<CORE_PLUGIN_GET_API_FUNC>(dlsym(h, CORE_PLUGIN_EXPORT_GET_API));
  auto setApi = reinterpret_cast<CORE_PLUGIN_SET_API_FUNC>(dlsym(h, CORE_PLUGIN_EXPORT_SET_API));
  auto getVersion = reinterpret_cast<CORE_PLUGIN_GET_VERSION_FUNC>(dlsym(h, CORE_PLUGIN_EXPORT_GET_VERSION));
  auto getName = reinterpret_cast<CORE_PLUGIN_GET_NAME_FUNC>(dlsym(h, CORE_PLUGIN_EXPORT_GET_NAME));
  ASSERT_TRUE(getApi && setApi && getVersion && getName);
  EXPECT_STREQ(getName(), "CorePluginARM");
  EXPECT_GT(getVersion(), 0u);

  CORE_PLUGIN_API api = {};
  // The sizes must match exactly: one table is offered 8 bytes too small and the other 8 bytes too
  // large, and both are refused. The accepted exchange follows only after the refusals, so the
  // entry checks below see the table filled by the good call.
  EXPECT_NE(getApi(&api, CORE_PLUGIN_API_SIZE - 8, kCortexM4), 0);
  EXPECT_NE(getApi(nullptr, CORE_PLUGIN_API_SIZE, kCortexM4), 0);
  EXPECT_NE(setApi(&TestHost::HostTable(), CORE_PLUGIN_HOST_API_SIZE + 8), 0);
  EXPECT_NE(setApi(nullptr, CORE_PLUGIN_HOST_API_SIZE), 0);
  ASSERT_EQ(getApi(&api, CORE_PLUGIN_API_SIZE, kCortexM4), 0);
  EXPECT_EQ(setApi(&TestHost::HostTable(), CORE_PLUGIN_HOST_API_SIZE), 0);
  // Entries the host needs for decoding, text, registers and unwinding.
  EXPECT_TRUE(api.pfInit && api.pfReconfigure && api.pfGetStaticInfo && api.pfDecodeInst &&
              api.pfGetInstText && api.pfGetInstAsmText && api.pfGetProbeRegIndex && api.pfUnwindFrame &&
              api.pfCheckSemihostingHalt && api.pfTranslateMappingSymbol && api.pfGetMappingSymbolPrefix &&
              api.pfGetTypeInfo);
  EXPECT_EQ(api.pfReserved1, nullptr);
  EXPECT_NE(api.pfInit(nullptr), 0);
  // The pointers in api lead into the library, so none of them may be called after this.
  dlclose(h);
}

TEST_F(ArmPlugin, StaticDescriptionPassesTheHostChecks) {
  CORE_STATIC_INFO info;
  // The refused size is tried first; info is read only after the second call has filled it.
  EXPECT_NE(plugin_.api.pfGetStaticInfo(&info, 95), 0);
  ASSERT_EQ(plugin_.api.pfGetStaticInfo(&info, sizeof(info)), 0);
  EXPECT_GE(info.MinInstLen, 1u);
  EXPECT_LE(info.MinInstLen, info.MaxInstLen);
  EXPECT_NE(info.MaxMnemonicLen, 0u);
  EXPECT_EQ(info.InstAlignment, 2u);
  EXPECT_EQ(info.MaxInstLen, 4u);
  EXPECT_GE(info.RegSize, 1u);
  EXPECT_LE(info.RegSize, 8u);
  EXPECT_LE(info.PCRegSize, 8u);
  EXPECT_LE(info.SPRegSize, 8u);
  // These are indexes, so each must lie strictly below RegCount; an index equal to the count would
  // already be outside the register table.
  EXPECT_LT(info.SPRegIndex, info.RegCount);
  EXPECT_LT(info.LRRegIndex, info.RegCount);
  EXPECT_LT(info.PCRegIndex, info.RegCount);
  EXPECT_LT(info.MaxUnwindRegIndex, info.RegCount);
  EXPECT_LE(info.RegBitmapLen, CORE_REG_BITMAP_MAX);
  // The bitmap has one bit per register, so its byte length times 8 must reach RegCount. The
  // register map goes up to number 103, which takes at least 104 bits or 13 bytes.
  EXPECT_GE(info.RegBitmapLen * 8, info.RegCount);
  EXPECT_EQ(info.AddrSize, 4u);
  // The unwinder treats the PC as the last unwound register and derives it from LR.
  EXPECT_EQ(info.MaxUnwindRegIndex, info.PCRegIndex);
  EXPECT_EQ(info.MaxProbeRegIndex, QUORIX_ARM_REG_COUNT - 1);
}

// Checks the map in two ways: chosen DWARF numbers against the probe index they must give, then a
// sweep over the numbers that counts how often each probe index is hit. The first finds swapped
// registers, the second gaps and duplicates.
TEST_F(ArmPlugin, RegisterMapCoversEveryProbeRegisterOnce) {
  CORE_STATIC_INFO info;
  ASSERT_EQ(plugin_.api.pfGetStaticInfo(&info, sizeof(info)), 0);
  struct Case {
    uint32_t dwarf;
    uint32_t probe;
  };
  const Case cases[] = {
      {0, QUORIX_ARM_REG_R0},          {12, QUORIX_ARM_REG_R0 + 12},  {13, QUORIX_ARM_REG_SP},
      {14, QUORIX_ARM_REG_LR},         {15, QUORIX_ARM_REG_PC},       {64, QUORIX_ARM_REG_S0},
      {95, QUORIX_ARM_REG_S0 + 31},    {96, QUORIX_ARM_REG_XPSR},     {97, QUORIX_ARM_REG_MSP},
      {98, QUORIX_ARM_REG_PSP},        {99, QUORIX_ARM_REG_PRIMASK},  {100, QUORIX_ARM_REG_BASEPRI},
      {101, QUORIX_ARM_REG_FAULTMASK}, {102, QUORIX_ARM_REG_CONTROL}, {103, QUORIX_ARM_REG_FPSCR}};
  for (const Case& c : cases)
    EXPECT_EQ(plugin_.api.pfGetProbeRegIndex(c.dwarf), static_cast<int32_t>(c.probe)) << c.dwarf;
  // The reverse map the host builds: every probe index up to the highest has exactly one register.
  std::vector<int> hits(info.MaxProbeRegIndex + 1, 0);
  // The sweep goes 8 numbers past RegCount on purpose: a plug-in that still answers there with a
  // probe index fails the ASSERT_LT on r.
  for (uint32_t r = 0; r < info.RegCount + 8; ++r) {
    const int32_t p = plugin_.api.pfGetProbeRegIndex(r);
    // A negative answer means that this number has no register, which is normal for the holes in
    // the DWARF numbering.
    if (p < 0) continue;
    ASSERT_LT(r, info.RegCount);
    // This has to be a fatal check, since p is the index into hits on the next line and a larger
    // value would write outside the vector.
    ASSERT_LE(static_cast<uint32_t>(p), info.MaxProbeRegIndex);
    ++hits[p];
  }
  // A count of 0 is a probe register that no number reaches, and 2 means two numbers claim the
  // same one.
  for (size_t p = 0; p < hits.size(); ++p) EXPECT_EQ(hits[p], 1) << p;
  EXPECT_LT(plugin_.api.pfGetProbeRegIndex(16), 0);  // DWARF numbers 16-63 are not Cortex-M registers
}

// Expected texts are the assembler listing of the same bytes (arm-none-eabi-as/objdump).
struct EffectCase {
  uint32_t addr;
  const char* text;
  // Compared only within the mask named checked in the test below, whereas regFlags must match in
  // full.
  uint32_t flags;  // branch/call/return/conditional/known/skip/exception bits
  uint32_t regFlags;
  // Core registers 0 to 15 only; the test drops higher numbers from the plug-in's answer before it
  // compares.
  std::set<uint32_t> read;
  std::set<uint32_t> written;
  // Change of SP in bytes, negative when the stack grows: push {r4, lr} stores two words and gives
  // -8.
  int32_t stackAdjust;
  // For a form that moves SP by a constant this repeats the adjustment; for a store relative to SP
  // it is the offset, 4 for str r0, [sp, #4]. The remaining rows expect 0.
  int64_t operand;
  // Zero means that the address is not compared, so a row whose true address is 0 could not be
  // tested this way.
  uint64_t access;
};

TEST_F(ArmPlugin, NoOperationInstructionsCarryTheNopFlag) {
  // The wide NOP takes two halfwords, so the instructions start at 0, 2, 6, 8 and 0xa. YIELD
  // (0xbf10) belongs to the same hint group as NOP (0xbf00), which makes it the case that a too
  // generous match would flag.
  PokeCode(0, {0xbf00, 0xf3af, 0x8000, 0x2001, 0x46c0, 0xbf10});
  const struct {
    uint64_t addr;
    const char* text;
    bool nop;
  } cases[] = {{0x0, "nop", true},
               {0x2, "nop.w", true},
               {0x6, "movs\tr0, #1", false},
               {0x8, "nop", true},  // mov r8, r8: the older Thumb NOP
               {0xa, "yield", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CORE_INST_INFO info;
    ASSERT_EQ(plugin_.api.pfDecodeInst(0, c.addr, &info), CORE_DECODE_OK);
    char text[128];
    plugin_.api.pfGetInstAsmText(0, c.addr, 0, text, sizeof(text));
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ((info.Flags & CORE_INST_FLAG_NOP) != 0, c.nop);
    EXPECT_EQ(info.Flags & CORE_INST_FLAG_NOT_INST, 0u) << "a NOP is an instruction";
  }
}

// Decodes one instruction of each form by its address and compares text, flags and register
// effects with a table. The halfwords and the table depend on each other: inserting an instruction
// moves the later addresses and the branch targets in the expected texts.
TEST_F(ArmPlugin, RegisterEffectsOfTheFormsTheUnwinderReads) {
  PokeCode(0,
           {0xb510, 0xb082, 0x9001, 0xaf00, 0xf000, 0xf87e, 0xbd10, 0x4770, 0x6079, 0x9801, 0xe92d, 0x41f0,
            0xed2d, 0x8b02, 0xecbd, 0x8b02, 0xf85d, 0x7b04, 0xf84d, 0x7d04, 0xf5ad, 0x7d80, 0xb004, 0x46bd,
            0xb110, 0xbf08, 0x4608, 0x0008, 0xbeab, 0xdf03, 0xe8df, 0xf000, 0xf8d0, 0xf000, 0xe9cd, 0x0102});
  // S goes with the forms that move SP by a constant. The row mov sp, r7 writes SP without S and
  // with a StackAdjust of 0, because the new value depends on r7 and cannot be told from the
  // instruction.
  const uint32_t D = CORE_INST_REGFX_DESCRIBED, W = CORE_INST_REGFX_WRITES_REGS,
                 S = CORE_INST_REGFX_STACK_FORM, ST = CORE_INST_REGFX_STORE;
  const uint32_t B = CORE_INST_FLAG_BRANCH, C = CORE_INST_FLAG_CALL, R = CORE_INST_FLAG_RETURN,
                 K = CORE_INST_FLAG_ADDR_KNOWN, CO = CORE_INST_FLAG_CONDITIONAL;
  // Branch targets count from the instruction's address plus 4: the BL at 0x8 with offset 0xfc
  // gives 0x108, the CBZ at 0x30 with offset 4 gives 0x38. For the TBB at 0x3c the known address
  // is its table, 0x40. Each row is decoded by address alone, so moveq at 0x34 owes its condition
  // to the IT at 0x32, while movs at 0x36 is outside that block again.
  const EffectCase cases[] = {
      {0x00, "push\t{r4, lr}", 0, D | W | S, {4, 14}, {13}, -8, -8, 0},
      {0x02, "sub\tsp, #8", 0, D | W | S, {13}, {13}, -8, -8, 0},
      {0x04, "str\tr0, [sp, #4]", 0, D | ST, {0, 13}, {}, 0, 4, 0},
      {0x06, "add\tr7, sp, #0", 0, D | W, {13}, {7}, 0, 0, 0},
      {0x08, "bl\t108", B | C | K, D | W, {}, {14}, 0, 0, 0x108},
      {0x0c, "pop\t{r4, pc}", B | R, D | W | S, {13}, {4, 13, 15}, 8, 8, 0},
      {0x0e, "bx\tlr", B | R, D, {14}, {}, 0, 0, 0},
      // A store away from the stack is no frame save: described as neutral for the unwinder.
      {0x10, "str\tr1, [r7, #4]", 0, D, {1, 7}, {}, 0, 0, 0},
      {0x12, "ldr\tr0, [sp, #4]", 0, D | W, {13}, {0}, 0, 0, 0},
      {0x14, "stmdb\tsp!, {r4, r5, r6, r7, r8, lr}", 0, D | W | S, {4, 5, 6, 7, 8, 14}, {13}, -24, -24, 0},
      // FP saves lie outside the unwound registers: only the SP change is described.
      {0x18, "vpush\t{d8}", 0, D | W | S, {13}, {13}, -8, -8, 0},
      {0x1c, "vpop\t{d8}", 0, D | W | S, {13}, {13}, 8, 8, 0},
      {0x20, "ldr.w\tr7, [sp], #4", 0, D | W | S, {13}, {7, 13}, 4, 4, 0},
      {0x24, "str.w\tr7, [sp, #-4]!", 0, D | W | S, {7}, {13}, -4, -4, 0},
      {0x28, "sub.w\tsp, sp, #256", 0, D | W | S, {13}, {13}, -256, -256, 0},
      {0x2c, "add\tsp, #16", 0, D | W | S, {13}, {13}, 16, 16, 0},
      {0x2e, "mov\tsp, r7", 0, D | W, {7}, {13}, 0, 0, 0},
      {0x30, "cbz\tr0, 38", B | K | CO, D, {0}, {}, 0, 0, 0x38},
      {0x32, "it\teq", 0, D, {}, {}, 0, 0, 0},
      {0x34, "moveq\tr0, r1", CO, D | W, {1}, {0}, 0, 0, 0},
      {0x36, "movs\tr0, r1", 0, D | W, {1}, {0}, 0, 0, 0},
      {0x38, "bkpt\t0x00ab", CORE_INST_FLAG_SKIP_ON_RESUME | CORE_INST_FLAG_ENDS_STEP, D, {}, {}, 0, 0, 0},
      {0x3a, "svc\t3", CORE_INST_FLAG_EXC_ENTRY | CORE_INST_FLAG_ENDS_STEP, D, {}, {}, 0, 0, 0},
      {0x3c,
       "tbb\t[pc, r0]",
       B | CORE_INST_FLAG_JUMP | K,
       D | CORE_INST_REGFX_TABLE_BRANCH,
       {0, 15},
       {},
       0,
       0,
       0x40},
      {0x40, "ldr.w\tpc, [r0]", B | CORE_INST_FLAG_JUMP, D, {0}, {}, 0, 0, 0},
      {0x44, "strd\tr0, r1, [sp, #8]", 0, D | ST, {0, 13}, {}, 0, 8, 0},
  };
  for (const EffectCase& c : cases) {
    SCOPED_TRACE(c.text);
    CORE_INST_INFO info;
    ASSERT_EQ(plugin_.api.pfDecodeInst(0, c.addr, &info), CORE_DECODE_OK);
    char text[128];
    EXPECT_EQ(plugin_.api.pfGetInstAsmText(0, c.addr, 0, text, sizeof(text)), static_cast<int>(info.Size));
    EXPECT_STREQ(text, c.text);
    // Flags outside this mask, such as the NOP flag, are not compared. CORE_INST_FLAG_INDIRECT and
    // CORE_INST_FLAG_NOT_INST are in it although no row lists them, so they must be clear for
    // every row.
    const uint32_t checked =
        CORE_INST_FLAG_BRANCH | CORE_INST_FLAG_CALL | CORE_INST_FLAG_RETURN | CORE_INST_FLAG_ADDR_KNOWN |
        CORE_INST_FLAG_CONDITIONAL | CORE_INST_FLAG_SKIP_ON_RESUME | CORE_INST_FLAG_EXC_ENTRY |
        CORE_INST_FLAG_ENDS_STEP | CORE_INST_FLAG_JUMP | CORE_INST_FLAG_INDIRECT | CORE_INST_FLAG_NOT_INST;
    EXPECT_EQ(info.Flags & checked, c.flags);
    EXPECT_EQ(info.RegFlags, c.regFlags);
    const std::set<uint32_t> read = Bits(info.abRegsRead);
    // Reads beyond the core registers (flags, FP) are not part of the table.
    std::set<uint32_t> coreRead;
    for (uint32_t r : read)
      if (r < 16) coreRead.insert(r);
    EXPECT_EQ(coreRead, c.read);
    std::set<uint32_t> coreWritten;
    for (uint32_t r : Bits(info.abRegsWritten))
      if (r < 16) coreWritten.insert(r);
    EXPECT_EQ(coreWritten, c.written);
    EXPECT_EQ(info.StackAdjust, c.stackAdjust);
    EXPECT_EQ(info.Operand, c.operand);
    if (c.access) {
      EXPECT_EQ(info.AccessAddr, c.access);
    }
  }
}

TEST_F(ArmPlugin, PcRelativeAddressesAreKnown) {
  // adr r0, c; adr.w r1, c; nop; nop; nop; .word 0; adr.w r2, c (backwards); nop; ldr r3, =...
  PokeCode(0, {0xa002, 0xf20f, 0x0108, 0xbf00, 0xbf00, 0xbf00, 0x0000, 0x0000, 0xf2af, 0x0208, 0xbf00, 0x4b00,
               0x5678, 0x1234});
  struct Case {
    uint32_t addr;
    const char* text;
    uint64_t access;
  };
  // The base is the instruction's address plus 4, rounded down to a multiple of 4. At 0x02 that is
  // 6, rounded to 4, plus 8 = 0xc; at 0x10 it is 0x14 minus 8 = 0xc; at 0x16 it is 0x1a, rounded
  // to 0x18, plus 0. Without the rounding the instructions at 0x02 and 0x16 would be off by 2.
  const Case cases[] = {{0x00, "add\tr0, pc, #8", 0xc},
                        {0x02, "addw\tr1, pc, #8", 0xc},
                        {0x10, "subw\tr2, pc, #8", 0xc},
                        {0x16, "ldr\tr3, [pc, #0]\t; [0x00000018] = 0x12345678", 0x18}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CORE_INST_INFO info;
    ASSERT_EQ(plugin_.api.pfDecodeInst(0, c.addr, &info), CORE_DECODE_OK);
    EXPECT_TRUE(info.Flags & CORE_INST_FLAG_ADDR_KNOWN);
    EXPECT_EQ(info.AccessAddr, c.access);
    char text[64];
    ASSERT_GT(plugin_.api.pfGetInstAsmText(0, c.addr, 0, text, sizeof(text)), 0);
    EXPECT_STREQ(text, c.text);
  }
}

// Literal loads in both spellings, encodings and PC-relative texts as the GNU tools give them; the
// pseudo form only where the assembler reads it back as the same instruction (a word into one register
// other than the PC), and an unreadable literal leaves the address form.
TEST_F(ArmPlugin, LiteralLoadSpellings) {
  PokeCode(0, {0x4b06, 0xf89f, 0x1018, 0xf8df, 0xf018, 0xbf00, 0xe9df, 0x0103, 0xed9f, 0x0b02, 0xeddf, 0x0a02,
               0xf8df, 0x2008});
  // The two words also serve the 8-byte loads: the one at 0x1c is the low half and the one at 0x20
  // the high half, hence 0x9abcdef012345678. The byte load at 0x1c sees only 0x78.
  PokeWord(0x1c, 0x12345678);
  PokeWord(0x20, 0x9abcdef0);  // nothing at 0x24
  struct Case {
    uint32_t addr;
    const char* plain;
    // Null where the pseudo form is not allowed; the plain text is then expected in both modes.
    const char* pseudo;
  };
  // The last row reads from 0x18 + 4 + 8 = 0x24, where no memory exists, so its text ends after
  // the operand with no value appended.
  const Case cases[] = {
      {0x00, "ldr\tr3, [pc, #24]\t; [0x0000001C] = 0x12345678", "ldr\tr3, =0x12345678"},
      {0x02, "ldrb.w\tr1, [pc, #24]\t; [0x0000001C] = 0x78", nullptr},
      {0x06, "ldr.w\tpc, [pc, #24]\t; [0x00000020] = 0x9abcdef0", nullptr},
      {0x0c, "ldrd\tr0, r1, [pc, #12]\t; [0x0000001C] = 0x9abcdef012345678", nullptr},
      {0x10, "vldr\td0, [pc, #8]\t; [0x0000001C] = 0x9abcdef012345678", nullptr},
      {0x14, "vldr\ts1, [pc, #8]\t; [0x00000020] = 0x9abcdef0", nullptr},
      {0x18, "ldr.w\tr2, [pc, #8]", nullptr},
  };
  for (const bool pseudo : {false, true}) {
    CORE_CONFIG config = {};
    // The configuration starts from zero in every round, so the core and each wanted flag have to
    // be given again; a flag left out is switched off.
    config.CoreId = kCortexM4;
    config.DasmFlags = 0xC0u | CORE_DASM_FLAG_STD_REG_NAMES | (pseudo ? CORE_DASM_FLAG_PSEUDO_INSTS : 0u);
    ASSERT_EQ(plugin_.api.pfReconfigure(&config), 0);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << std::hex << c.addr << (pseudo ? " pseudo" : ""));
      char text[128];
      ASSERT_GT(plugin_.api.pfGetInstAsmText(0, c.addr, 0, text, sizeof(text)), 0);
      EXPECT_STREQ(text, pseudo && c.pseudo ? c.pseudo : c.plain);
    }
  }
  // Numeric register names: the base register changes its name, the pseudo form does not care.
  CORE_CONFIG config = {};
  config.CoreId = kCortexM4;
  // Without CORE_DASM_FLAG_STD_REG_NAMES the PC is printed as r15, while r3 keeps its name.
  config.DasmFlags = 0xC0u;
  ASSERT_EQ(plugin_.api.pfReconfigure(&config), 0);
  char text[128];
  ASSERT_GT(plugin_.api.pfGetInstAsmText(0, 0, 0, text, sizeof(text)), 0);
  EXPECT_STREQ(text, "ldr\tr3, [r15, #24]\t; [0x0000001C] = 0x12345678");
  config.DasmFlags = 0xC0u | CORE_DASM_FLAG_PSEUDO_INSTS;
  ASSERT_EQ(plugin_.api.pfReconfigure(&config), 0);
  ASSERT_GT(plugin_.api.pfGetInstAsmText(0, 0, 0, text, sizeof(text)), 0);
  EXPECT_STREQ(text, "ldr\tr3, =0x12345678");
}

// A BL backwards ends in a halfword that reads as an IT instruction (0xBFF1) after one that reads as the
// prefix of a 32-bit instruction: only a walk from the code region's start tells that no IT block begins
// there, so the MOVS after it stays a flag-setting MOVS and the branch after that an unconditional B.
TEST_F(ArmPlugin, TheSecondHalfOfABranchStartsNoItBlock) {
  // bl +4; b.w back; movs r0, #0; b.n .  (cm4_dasm's Reset_Handler tail, init and Default_Handler)
  PokeCode(0x100, {0xf000, 0xf802, 0xf7ff, 0xbff1, 0x2000, 0xe7fe});
  // The entry gives start, end (exclusive) and name, and it supplies the region start that the
  // walk needs. Taken as an IT, the 0xbff1 at 0x106 would have mask 1 and cover four instructions,
  // so both addresses tested below would come out wrong.
  TestHost::Current().mapping = {{0x100, 0x10c, "$t"}};
  const struct {
    uint32_t addr;
    const char* text;
  } cases[] = {{0x108, "movs\tr0, #0"}, {0x10a, "b.n\t10a"}};
  for (const auto& c : cases) {
    char text[64];
    ASSERT_GT(plugin_.api.pfGetInstAsmText(0, c.addr, 0, text, sizeof(text)), 0) << std::hex << c.addr;
    EXPECT_STREQ(text, c.text) << std::hex << c.addr;
  }
}

TEST_F(ArmPlugin, TextBuffersAndBadAddresses) {
  PokeCode(0x100, {0xf000, 0xf87e});
  // Room for four characters and the terminating zero. The BL at 0x100 goes to 0x100 + 4 + 0xfc =
  // 0x200, so its full text is longer than that.
  char text[5];
  // A short buffer is cut, never overrun; the covered size is still reported.
  EXPECT_EQ(plugin_.api.pfGetInstAsmText(0, 0x100, 0, text, sizeof(text)), 4);
  EXPECT_EQ(std::string(text), "bl\t2");  // of "bl\t200"
  // The third argument is the size the caller grants. The 0 passed elsewhere sets no limit, as the
  // call above covers all 4 bytes, whereas 2 is too small for a BL and gives an error, not half an
  // instruction.
  EXPECT_LT(plugin_.api.pfGetInstAsmText(0, 0x100, 2, text, sizeof(text)),
            0);  // size given smaller than the instruction
  CORE_INST_INFO info;
  // An odd address has its own result code, since Thumb instructions start on even addresses.
  EXPECT_EQ(plugin_.api.pfDecodeInst(0, 0x101, &info), CORE_DECODE_NO_INST);
  EXPECT_LT(plugin_.api.pfDecodeInst(0, 0x4000, &info), 0);  // unreadable
  EXPECT_LT(plugin_.api.pfDecodeInst(0, 0x100, nullptr), 0);
  PokeCode(0x102, {0xf000});  // the first half of a 32-bit instruction at the end of memory
  EXPECT_LT(plugin_.api.pfDecodeInst(0, 0x102 + 2, &info), 0);
}

TEST_F(ArmPlugin, MappingSymbols) {
  char prefix[8] = {};
  EXPECT_NE(plugin_.api.pfGetMappingSymbolPrefix(prefix, sizeof(prefix)), 0);
  EXPECT_STREQ(prefix, "$");
  struct Case {
    const char* name;
    int result;  // 0 accepted
    uint8_t data;
  };
  // Accepted are $ with t, a or d, followed by nothing or by a dot and any suffix. $tx shows that
  // a further letter without the dot is not ignored.
  const Case cases[] = {{"$t", 0, 0},  {"$t.12", 0, 0}, {"$a", 0, 0}, {"$d", 0, 1}, {"$d.realdata", 0, 1},
                        {"$x", -1, 0}, {"$tx", -1, 0},  {"t", -1, 0}, {"", -1, 0},  {"$", -1, 0}};
  for (const Case& c : cases) {
    // Starts at 0xFF, which is neither of the valid answers 0 and 1, so a call that succeeds
    // without setting the flag is noticed.
    uint8_t data = 0xFF;
    const int rc = plugin_.api.pfTranslateMappingSymbol(c.name, &data, nullptr, 0);
    EXPECT_EQ(rc == 0, c.result == 0) << c.name;
    if (rc == 0) {
      EXPECT_EQ(data, c.data) << c.name;
    }
  }
  char text[64];
  // Either output may be left out: the loop above passes no text buffer, and this call passes no
  // data flag.
  ASSERT_EQ(plugin_.api.pfTranslateMappingSymbol("$d", nullptr, text, sizeof(text)), 0);
  EXPECT_STREQ(text, "Data");
  EXPECT_NE(plugin_.api.pfTranslateMappingSymbol(nullptr, nullptr, text, sizeof(text)), 0);
}

TEST_F(ArmPlugin, DataInsideCodeIsNoInstruction) {
  // $t at 0, $d at 4 (a literal), $t again at 8.
  PokeCode(0, {0x4801, 0x4770, 0x1510, 0x0000, 0x4770});
  // Each entry is start, exclusive end and name. The literal from 4 to 8 lies between two code
  // regions, so the answer at an address depends on the region it falls in and not on the bytes
  // alone.
  TestHost::Current().mapping = {{0, 4, "$t"}, {4, 8, "$d"}, {8, 10, "$t"}};
  CORE_INST_INFO info;
  // Data decodes with CORE_DECODE_OK like an instruction; only CORE_INST_FLAG_NOT_INST tells them
  // apart, so a caller must test the flag and not just the result.
  ASSERT_EQ(plugin_.api.pfDecodeInst(0, 4, &info), CORE_DECODE_OK);
  EXPECT_TRUE(info.Flags & CORE_INST_FLAG_NOT_INST);
  EXPECT_EQ(info.Size, 4u);
  char text[64];
  EXPECT_EQ(plugin_.api.pfGetInstAsmText(0, 4, 0, text, sizeof(text)), 4);
  EXPECT_STREQ(text, ".word\t0x00001510");
  ASSERT_EQ(plugin_.api.pfDecodeInst(0, 6, &info), CORE_DECODE_OK);
  EXPECT_EQ(info.Size, 2u);  // never runs past the next mapping symbol or a word boundary
  ASSERT_EQ(plugin_.api.pfDecodeInst(0, 8, &info), CORE_DECODE_OK);
  EXPECT_FALSE(info.Flags & CORE_INST_FLAG_NOT_INST);
  EXPECT_TRUE(info.Flags & CORE_INST_FLAG_RETURN);
  // Here the caller names address and size itself, and the size picks the directive: 4 bytes give
  // .word, 2 bytes give .short.
  EXPECT_EQ(plugin_.api.pfGetDataAsmText(4, 4, text, sizeof(text)), 4);
  EXPECT_STREQ(text, ".word\t0x00001510");
  EXPECT_EQ(plugin_.api.pfGetDataAsmText(6, 2, text, sizeof(text)), 2);
  EXPECT_STREQ(text, ".short\t0x0000");
  EXPECT_LT(plugin_.api.pfGetDataAsmText(0x9000, 4, text, sizeof(text)), 0);
}

// ---- exception frames -------------------------------------------------------------------------

struct Frame {
  // Backing store for one frame's registers, 16 values of 8 bytes each. The cell keeps raw
  // pointers into these vectors, so a copied Frame would still point at the buffers of the one it
  // was copied from.
  std::vector<uint8_t> values = std::vector<uint8_t>(16 * 8, 0);
  // A status of 1 marks a register whose value is unknown; Set turns it to 0.
  std::vector<uint8_t> status = std::vector<uint8_t>(16, 1);
  std::vector<CORE_UNWIND_RULE> rules = std::vector<CORE_UNWIND_RULE>(16);
  CORE_FRAME_REGS cell = {};
  Frame() {
    cell.RegCount = 16;
    cell.ValueWidth = 8;
    cell.pValues = values.data();
    cell.pStatus = status.data();
    cell.paRules = rules.data();
  }
  // The register number must be below 16, since nothing here checks it against the buffers.
  void Set(uint32_t reg, uint64_t v) {
    std::memcpy(&values[reg * 8], &v, 8);
    status[reg] = 0;
  }
};

TEST_F(ArmPlugin, ExceptionFramesGiveTheInterruptedRegisters) {
  struct Case {
    uint32_t excReturn;
    bool padded;         // xPSR bit 9 in the stacked frame
    uint32_t sp;         // the frame's SP
    uint32_t psp;        // live PSP
    uint32_t frameBase;  // where the stacked frame lies
    uint32_t callerSpOffset;
    bool switched;
  };
  // The distance to the caller's SP adds up from the parts: 32 bytes for the eight basic words, 72
  // more when EXC_RETURN bit 4 is clear (FP state), and 4 when the stacked xPSR reports padding.
  // 0xFFFFFFED with padding gives 32 + 72 + 4 = 108. Bit 2 set selects the process stack.
  const Case cases[] = {
      {0xFFFFFFF9, false, 0x20001000, 0, 0x20001000, 32, false},       // thread mode, MSP, basic frame
      {0xFFFFFFF1, true, 0x20001000, 0, 0x20001000, 36, false},        // handler mode, padded to 8 bytes
      {0xFFFFFFE9, false, 0x20001000, 0, 0x20001000, 32 + 72, false},  // frame with FP state
      {0xFFFFFFE9, true, 0x20001000, 0, 0x20001000, 32 + 72 + 4, false},
      {0xFFFFFFFD, false, 0x20001000, 0x20000800, 0x20000800, 32, true},  // process stack
      {0xFFFFFFED, true, 0x20001000, 0x20000800, 0x20000800, 32 + 72 + 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.excReturn << " padded " << c.padded);
    // Without this the xPSR stacked by an earlier case would stay in memory, and a frame looked
    // for at the wrong base could still be read.
    TestHost::Current().memory.clear();
    // 98 is the DWARF number of PSP. The live register is needed because the frame's own SP,
    // 0x20001000 in every case, is not where a process stack frame lies.
    TestHost::Current().liveRegs = {{98, c.psp}};
    // xPSR is the last of the eight stacked words, so it lies at offset 28. Its bit 9 (0x200) says
    // that the core inserted 4 bytes of padding; 0x01000000 is the Thumb bit.
    PokeWord(c.frameBase + 28, c.padded ? 0x01000200u : 0x01000000u);
    Frame f;
    f.Set(13, c.sp);
    f.Set(15, c.excReturn);
    CORE_UNWIND_RESULT r = {};
    r.RuleCount = 16;
    // All ones marks a field the plug-in did not set. SP must change only when the stack is
    // switched, and PC must stay untouched in every case.
    r.SP = ~0ull;
    r.PC = ~0ull;
    r.paRules = f.rules.data();
    ASSERT_EQ(plugin_.api.pfUnwindFrame(&f.cell, &r), 0);
    EXPECT_EQ(r.StackSwitch, c.switched ? 1 : 0);
    EXPECT_EQ(r.SP, c.switched ? c.frameBase : ~0ull);
    EXPECT_EQ(r.PC, ~0ull);
    // After a stack switch the offset counts from the frame base returned in r.SP, no longer from
    // the SP the frame came with.
    const CORE_UNWIND_RULE_PIECE& sp = f.rules[13].aPiece[0];
    EXPECT_EQ(sp.Kind, CORE_UNWIND_KIND_REG_OFFSET);
    EXPECT_EQ(sp.Reg, 13u);
    EXPECT_EQ(sp.Offset, static_cast<int64_t>(c.callerSpOffset));
    // The order in which the core stacks the registers: entry i lies at 4 * i from the frame base,
    // so LR is at 20 and the interrupted PC at 24.
    const uint32_t stacked[] = {0, 1, 2, 3, 12, 14, 15};
    for (uint32_t i = 0; i < 7; ++i) {
      EXPECT_EQ(f.rules[stacked[i]].aPiece[0].Kind, CORE_UNWIND_KIND_MEM_SP_OFFSET) << stacked[i];
      EXPECT_EQ(f.rules[stacked[i]].aPiece[0].Offset, 4 * i) << stacked[i];
    }
    // R4 is not stacked on exception entry, so the interrupted code's value is the one the
    // register still holds.
    EXPECT_EQ(f.rules[4].aPiece[0].Kind, CORE_UNWIND_KIND_REG);
    EXPECT_EQ(f.rules[4].aPiece[0].Reg, CORE_UNWIND_REG_SAME_VALUE);
    char text[64];
    ASSERT_EQ(plugin_.api.pfGetFrameFunctionText(&f.cell, text, sizeof(text)), 0);
    EXPECT_NE(std::string(text).find("EXC_RETURN"), std::string::npos);
  }
}

TEST_F(ArmPlugin, OrdinaryFramesAreLeftToCallFrameInformation) {
  Frame f;
  f.Set(13, 0x20001000);
  f.Set(15, 0x00000124);
  CORE_UNWIND_RESULT r = {};
  r.RuleCount = 16;
  r.SP = r.PC = ~0ull;
  r.paRules = f.rules.data();
  // A non-zero result passes the frame on, and the rules must then be unwritten, which the zero
  // Count on the next line checks for SP.
  EXPECT_NE(plugin_.api.pfUnwindFrame(&f.cell, &r), 0);
  EXPECT_EQ(f.rules[13].Count, 0u);
  char text[64];
  EXPECT_NE(plugin_.api.pfGetFrameFunctionText(&f.cell, text, sizeof(text)), 0);
  // An EXC_RETURN-looking PC whose stacked frame cannot be read, and an unknown PC.
  Frame g;
  // No memory is poked at this address, so the stacked xPSR cannot be read and the frame size
  // cannot be determined.
  g.Set(13, 0x30000000);
  g.Set(15, 0xFFFFFFF9);
  r.paRules = g.rules.data();
  EXPECT_NE(plugin_.api.pfUnwindFrame(&g.cell, &r), 0);
  Frame h;
  // No register of h was set, so its PC has status 1 and the zero in the value buffer must not be
  // taken for an address.
  r.paRules = h.rules.data();
  EXPECT_NE(plugin_.api.pfUnwindFrame(&h.cell, &r), 0);
  EXPECT_NE(plugin_.api.pfUnwindFrame(nullptr, &r), 0);
}

TEST_F(ArmPlugin, SemihostingRequestsComeFromBkpt0xAB) {
  PokeCode(0x200, {0xbeab, 0xbe01, 0x4770});
  // Semihosting passes the operation in r0 and its parameter in r1, here operation 5 with a block
  // at 0x20000100.
  TestHost::Current().liveRegs = {{0, 0x05}, {1, 0x20000100}};
  uint64_t op = 0, param = 0;
  EXPECT_EQ(plugin_.api.pfCheckSemihostingHalt(0x200, &op, &param), CORE_SEMIHOST_REQUEST);
  EXPECT_EQ(op, 5u);
  EXPECT_EQ(param, 0x20000100u);
  // Nothing can be read at the address of all ones, yet it counts as a request, in contrast to the
  // unreadable 0x9000 below, which gives 0.
  EXPECT_EQ(plugin_.api.pfCheckSemihostingHalt(~0ull, &op, &param), CORE_SEMIHOST_REQUEST);
  EXPECT_EQ(plugin_.api.pfCheckSemihostingHalt(0x202, &op, &param), 0);  // bkpt 1
  EXPECT_EQ(plugin_.api.pfCheckSemihostingHalt(0x204, &op, &param), 0);
  EXPECT_EQ(plugin_.api.pfCheckSemihostingHalt(0x9000, &op, &param), 0);  // unreadable
  // With no live registers the breakpoint is still recognised, but the operation cannot be
  // fetched, hence the separate result.
  TestHost::Current().liveRegs.clear();
  EXPECT_EQ(plugin_.api.pfCheckSemihostingHalt(0x200, &op, &param), CORE_SEMIHOST_REQUEST_NO_OP);
  // An operation number beyond the semihosting ones is a trap the host asks about, with a text.
  EXPECT_EQ(plugin_.api.pfDescribeSemihostingTrap(), nullptr);
  TestHost::Current().liveRegs = {{0, 0x12345}, {1, 0}};
  EXPECT_EQ(plugin_.api.pfCheckSemihostingHalt(0x200, &op, &param), CORE_SEMIHOST_REQUEST_NO_OP);
  ASSERT_NE(plugin_.api.pfDescribeSemihostingTrap(), nullptr);
  EXPECT_NE(std::string(plugin_.api.pfDescribeSemihostingTrap()).find("0x12345"), std::string::npos);
  // 0x1FF is still accepted as an operation where 0x12345 was not. After this ordinary request the
  // text of the preceding trap is gone, so a caller must fetch it before the next check.
  TestHost::Current().liveRegs = {{0, 0x1FF}, {1, 0}};
  EXPECT_EQ(plugin_.api.pfCheckSemihostingHalt(0x200, &op, &param), CORE_SEMIHOST_REQUEST);
  EXPECT_EQ(plugin_.api.pfDescribeSemihostingTrap(), nullptr);
}

TEST_F(ArmPlugin, FaultReportNamesTheHandlerTheCauseAndTheStatusRegisters) {
  TARGET_EXCEPTION_INFO info;
  char* record = reinterpret_cast<char*>(&info);
  TestHost::Current().liveRegs = {{96, 0x21000003}};  // IPSR 3: HardFault
  // The usage fault bits are the upper half of CFSR, so DIVBYZERO is bit 9 + 16 = 25. BFARVALID,
  // bit 15, is what makes the address poked at 0xE000ED38 meaningful, and the report must then
  // show it.
  PokeWord(0xE000ED28, (1u << 25) | (1u << 15));      // DIVBYZERO, BFARVALID
  PokeWord(0xE000ED2C, 1u << 30);                     // FORCED
  PokeWord(0xE000ED38, 0x40001234);
  ASSERT_EQ(plugin_.api.pfGetExceptionText(record, sizeof(info)), 0);
  EXPECT_NE(info.Present, 0);
  EXPECT_STREQ(info.acTitle, "HardFault");
  const std::string s = info.acDescription;
  EXPECT_NE(s.find("HardFault"), std::string::npos) << s;
  EXPECT_NE(s.find("DIVBYZERO"), std::string::npos) << s;
  EXPECT_NE(s.find("FORCED"), std::string::npos) << s;
  EXPECT_NE(s.find("0x40001234"), std::string::npos) << s;
  EXPECT_STREQ(info.acRegisterNames, "Peripherals.SCS.SCB.CFSR,Peripherals.SCS.SCB.HFSR");
  // Nothing to show: the whole record is cleared, whatever the caller left in it.
  for (uint32_t ipsr : {0x21000000u, 0x21000010u}) {  // thread mode; an interrupt is no fault
    // The fill makes leftovers visible: a field that is not cleared would come back as a run of x
    // instead of an empty string. The second value, 0x10, is exception number 16, the first
    // external interrupt.
    std::memset(record, 'x', sizeof(info));
    TestHost::Current().liveRegs = {{96, ipsr}};
    ASSERT_EQ(plugin_.api.pfGetExceptionText(record, sizeof(info)), 0);
    EXPECT_EQ(info.Present, 0);
    EXPECT_STREQ(info.acTitle, "");
    EXPECT_STREQ(info.acRegisterNames, "");
  }
  // A buffer smaller than the record is refused, not overrun.
  EXPECT_NE(plugin_.api.pfGetExceptionText(record, sizeof(info) - 1), 0);
}

TEST_F(ArmPlugin, TypeSizesFollowTheArmProcedureCallStandard) {
  struct Case {
    uint32_t type;
    uint32_t size;
    uint8_t isSigned;
  };
  // AAPCS: plain char unsigned, long 4 bytes, long double as double, pointers 4 bytes.
  const Case cases[] = {{1, 1, 0},  {3, 2, 1},  {5, 4, 1},  {7, 4, 1},  {8, 4, 0}, {9, 8, 1},
                        {11, 4, 1}, {12, 8, 1}, {13, 8, 1}, {14, 1, 0}, {15, 4, 0}};
  for (const Case& c : cases) {
    // Zeroed for each case, so a size the plug-in leaves unset reads as 0 and fails, as no listed
    // type has size 0.
    CORE_TYPE_INFO info = {};
    ASSERT_EQ(plugin_.api.pfGetTypeInfo(1, c.type, &info), 0) << c.type;
    EXPECT_EQ(info.ByteSize, c.size) << c.type;
    EXPECT_EQ(info.IsSigned, c.isSigned) << c.type;
  }
  CORE_TYPE_INFO info = {};
  EXPECT_NE(plugin_.api.pfGetTypeInfo(1, 99, &info), 0);
  EXPECT_NE(plugin_.api.pfGetTypeInfo(1, 5, nullptr), 0);
}

TEST_F(ArmPlugin, ProgramHeadersOfTheFixtures) {
  struct Case {
    const char* file;
    int accepted;
    uint32_t dataEndian;
    int32_t codeEndian;
  };
  // Byte orders as arm-none-eabi-readelf -h reports them (cr5_be: big-endian, BE8 code).
  const Case cases[] = {{"cm4_o0.elf", 1, 0, 0},
                        {"cm0p_dwarf4.elf", 1, 0, 0},
                        {"cr5_be.elf", 1, 1, 0},
                        {"rv32imac.elf", 0, 0, 0}};
  for (const Case& c : cases) {
    TestHost::ElfImage elf;
    // For cr5_be.elf the result of Load does not matter, since the checks below use only the
    // header bytes read straight from the file.
    ASSERT_TRUE(elf.Load(std::string(CORVANE_FIXTURE_DIR) + "/bin/" + c.file) ||
                std::string(c.file) == "cr5_be.elf")
        << c.file;
    std::ifstream in(std::string(CORVANE_FIXTURE_DIR) + "/bin/" + c.file, std::ios::binary);
    // 52 bytes is the size of a 32-bit ELF header. If the file cannot be read, the array stays
    // zero and the accepted files fail the check below.
    uint8_t header[52] = {};
    in.read(reinterpret_cast<char*>(header), sizeof(header));
    EXPECT_EQ(plugin_.api.pfCheckProgramHeader(52, header) != 0, c.accepted != 0) << c.file;
    // 9 is no valid byte order, so an output that was not written cannot pass for 0 or 1.
    uint32_t data = 9;
    int32_t code = 9;
    const int rc = plugin_.api.pfGetProgramInfo(52, header, &data, &code);
    if (!c.accepted) {
      EXPECT_NE(rc, 0) << c.file;
      continue;
    }
    ASSERT_EQ(rc, 0) << c.file;
    EXPECT_EQ(data, c.dataEndian) << c.file;
    EXPECT_EQ(code, c.codeEndian) << c.file;
  }
  // All zeros lacks the ELF magic number; the call after it also gives a size too short for a
  // header.
  uint8_t junk[52] = {};
  EXPECT_EQ(plugin_.api.pfCheckProgramHeader(52, junk), 0);
  EXPECT_EQ(plugin_.api.pfCheckProgramHeader(20, junk), 0);
  EXPECT_NE(plugin_.api.pfGetProgramInfo(52, nullptr, nullptr, nullptr), 0);
}

TEST_F(ArmPlugin, ExceptionHandlersFromTheVectorTable) {
  TestHost::ElfImage elf;
  ASSERT_TRUE(elf.Load(std::string(CORVANE_FIXTURE_DIR) + "/bin/cm4_o0.elf"));
  TestHost::Current().elf = &elf;
  // Looks up a function's address without bit 0, which ELF sets in the symbol value of a Thumb
  // function. All ones means that the symbol is missing, and both results are asserted before use.
  auto addrOf = [&](const char* name) -> uint64_t {
    for (const auto& s : elf.symbols)
      if (s.name == name) return s.value & ~1u;
    return ~0ull;
  };
  const uint64_t hardFault = addrOf("HardFault_Handler");
  const uint64_t mainFn = addrOf("main");
  ASSERT_NE(hardFault, ~0ull);
  ASSERT_NE(mainFn, ~0ull);
  int32_t kind = -1;
  // Kind 1 is expected for the function the vector table points to and 0 for ordinary code; the
  // start value of -1 would expose a kind that was never written.
  ASSERT_EQ(plugin_.api.pfClassifyCodeAddr(hardFault, 0, &kind), 0);
  EXPECT_EQ(kind, 1);
  ASSERT_EQ(plugin_.api.pfClassifyCodeAddr(mainFn, 0, &kind), 0);
  EXPECT_EQ(kind, 0);
}

TEST_F(ArmPlugin, VectorCatchNamesAndMask) {
  // Without a record the call returns the number of entries, which bounds the valid indexes to 0
  // up to count - 1.
  const int count = plugin_.api.pfGetVectorCatchInfo(0, nullptr);
  ASSERT_GT(count, 0);
  std::set<std::string> names;
  for (int i = 0; i < count; ++i) {
    CORE_VECTOR_CATCH_INFO info;
    ASSERT_EQ(plugin_.api.pfGetVectorCatchInfo(static_cast<uint32_t>(i), &info), 0);
    ASSERT_NE(info.sName, nullptr);
    ASSERT_NE(info.sDescription, nullptr);
    names.insert(info.sName);
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(count));
  EXPECT_TRUE(names.count("HardFault"));
  CORE_VECTOR_CATCH_INFO info;
  // Every entry names the hard fault's entry as the initial mask, and carries its DEMCR bit number.
  for (int i = 0; i < count; ++i) {
    ASSERT_EQ(plugin_.api.pfGetVectorCatchInfo(static_cast<uint32_t>(i), &info), 0);
    // Masks are built from the position in this list and not from the register bit: HardFault is
    // entry 7, so its mask is 1 << 7, although its bit in DEMCR is 10. Mixing the two would catch
    // a different exception.
    EXPECT_EQ(info.InitialMask, 1u << 7) << i;
    if (std::string(info.sName) == "HardFault") {
      EXPECT_EQ(i, 7);
      EXPECT_EQ(info.Bit, 10u);
    }
  }
  EXPECT_NE(plugin_.api.pfGetVectorCatchInfo(static_cast<uint32_t>(count), &info), 0);
  // 0x5 selects entries 0 and 2. The mask is kept by the plug-in and comes back in CatchMask,
  // while the first bit past the list is refused below.
  ASSERT_EQ(plugin_.api.pfSetVectorCatch(0x5), 0);
  ASSERT_EQ(plugin_.api.pfGetVectorCatchInfo(0, &info), 0);
  EXPECT_EQ(info.CatchMask, 0x5u);
  EXPECT_NE(plugin_.api.pfSetVectorCatch(1u << count), 0);
}

TEST_F(ArmPlugin, BreakpointsAreThumbWhereCodeCanRun) {
  const struct {
    uint32_t mode;
    // 64 bits wide, so that the last row reaches the plug-in as 0x100000000 and is not cut to
    // address 0, which would look like code. A result of -1 means that no breakpoint can be placed
    // there.
    uint64_t addr;
    int32_t flags;
  } cases[] = {
      {40, 0x00000060, CORE_BP_FLAG_THUMB},  // flash, inside the program image
      {0, 0x20000100, CORE_BP_FLAG_THUMB},   // code in RAM, outside the image
      {0, 0x60000000, CORE_BP_FLAG_THUMB},   // external memory
      {0, 0x40000000, -1},                   // peripherals: execute never
      {0, 0xE000E000, -1},                   // the system control space
      {0, 0x100000000ull, -1},               // beyond the 32-bit address space
  };
  for (const auto& c : cases) EXPECT_EQ(plugin_.api.pfGetBPTypeFlags(c.mode, c.addr), c.flags) << c.addr;
}

// The start-up handlers of a new project follow the initial-register choices; other handlers, and a
// record that sets nothing, leave the host's own text.
TEST_F(ArmPlugin, StartupHandlerBodiesFromTheInitialRegisterChoices) {
  char text[10000];
  auto body = [&](uint32_t event, const CORE_DEFAULTS* d) -> std::string {
    const int r = plugin_.api.pfGetEventHandlerBody(event, const_cast<CORE_DEFAULTS*>(d), text, sizeof text);
    return r == 0 ? std::string(text) : std::string("<none>");
  };
  CORE_DEFAULTS d = {};
  EXPECT_EQ(body(4, &d), "<none>");
  EXPECT_EQ(body(4, nullptr), "<none>");
  // Choice 2 takes both values from the vector table, whose first word is the initial SP and whose
  // second, at offset 4, is the reset address.
  d.PCChoice = 2;
  d.SPChoice = 2;
  const std::string table = body(4, &d);
  EXPECT_EQ(table, body(11, &d)) << "after a reset and after a download alike";
  EXPECT_EQ(body(0, &d), "<none>");
  EXPECT_EQ(body(2, &d), "<none>");
  EXPECT_NE(table.find("VectorTableAddr = Elf.GetBaseAddr();"), std::string::npos) << table;
  EXPECT_NE(table.find("SP = Target.ReadU32(VectorTableAddr);"), std::string::npos) << table;
  EXPECT_NE(table.find("PC = Target.ReadU32(VectorTableAddr + 4);"), std::string::npos) << table;
  EXPECT_NE(table.back(), '\n') << "the writer ends the body";

  d.PCChoice = 1;
  // Choice 4 uses the location text itself as the value, without the blanks around it. Choice 3,
  // tested below for the PC, reads the value from that location with Target.ReadU32.
  d.SPChoice = 4;
  std::snprintf(d.acSPLocation, sizeof d.acSPLocation, " 0x20020000 ");
  const std::string entry = body(11, &d);
  EXPECT_NE(entry.find("PC = Elf.GetEntryPointPC();"), std::string::npos) << entry;
  EXPECT_NE(entry.find("SP = 0x20020000;"), std::string::npos) << entry;
  EXPECT_EQ(entry.find("VectorTableAddr"), std::string::npos) << entry;

  // A location text that would end the statement or open a comment is not written into the script.
  d.PCChoice = 3;
  std::snprintf(d.acPCLocation, sizeof d.acPCLocation, "0x100); Util.Exit(");
  // The whole PC part is dropped together with its heading comment, not just the text, so no
  // half-written assignment is left in the body.
  const std::string refused = body(11, &d);
  EXPECT_EQ(refused.find("Util.Exit"), std::string::npos) << refused;
  EXPECT_EQ(refused.find("Set up initial PC"), std::string::npos) << refused;
  std::snprintf(d.acPCLocation, sizeof d.acPCLocation, "&_vectors[1]");
  EXPECT_NE(body(11, &d).find("PC = Target.ReadU32(&_vectors[1]);"), std::string::npos);
  // Unlike pfGetInstAsmText, which cuts its text to the buffer, this call fails when the body does
  // not fit.
  EXPECT_NE(plugin_.api.pfGetEventHandlerBody(4, &d, text, 16), 0) << "a body that does not fit";
}

TEST_F(ArmPlugin, ScriptConstantsCoreNamesAndDefaults) {
  // Index -1 asks for the number of constants; the valid indexes then run from 0 to count - 1, and
  // count itself is refused below.
  const int count = plugin_.api.pfGetScriptConst(-1, nullptr);
  ASSERT_GT(count, 0);
  std::set<std::string> idents;
  for (int i = 0; i < count; ++i) {
    CORE_SCRIPT_CONST c;
    ASSERT_EQ(plugin_.api.pfGetScriptConst(i, &c), 0);
    ASSERT_TRUE(c.sIdent && c.sText);
    idents.insert(c.sIdent);
  }
  EXPECT_EQ(idents.size(), static_cast<size_t>(count));
  CORE_SCRIPT_CONST c;
  EXPECT_NE(plugin_.api.pfGetScriptConst(count, &c), 0);
  char name[64];
  ASSERT_EQ(plugin_.api.pfGetCoreName(QUORIX_CORE_CORTEX_M4, name, sizeof(name)), 0);
  EXPECT_STREQ(name, "Cortex-M4");
  ASSERT_EQ(plugin_.api.pfGetCoreName(QUORIX_CORE_CORTEX_M0, name, sizeof(name)), 0);
  EXPECT_STREQ(name, "Cortex-M0");
  ASSERT_EQ(plugin_.api.pfGetCoreName(QUORIX_CORE_CORTEX_M33, name, sizeof(name)), 0);
  EXPECT_STREQ(name, "Cortex-M33");
  EXPECT_NE(plugin_.api.pfGetCoreName(QUORIX_CORE_RV32, name, sizeof(name)), 0);
  CORE_DEFAULTS defaults;
  // The defaults are looked up by the top byte of the core number, while pfGetCoreName above takes
  // the whole number.
  ASSERT_EQ(plugin_.api.pfGetCoreDefaults(QUORIX_CORE_CORTEX_M4 >> 24, &defaults), 0);
  EXPECT_EQ(defaults.PCChoice, 2u);  // read from the vector table
  EXPECT_EQ(defaults.SPChoice, 2u);
  EXPECT_NE(plugin_.api.pfGetCoreDefaults(QUORIX_CORE_RV32 >> 24, &defaults), 0);
}

TEST_F(ArmPlugin, RegisterNameFormatFollowsTheConfiguration) {
  PokeCode(0, {0x46bd});  // mov sp, r7
  char text[64];
  ASSERT_EQ(plugin_.api.pfGetInstAsmText(0, 0, 0, text, sizeof(text)), 2);
  EXPECT_STREQ(text, "mov\tsp, r7");
  int32_t before = 0, after = 0;
  // The state value is only compared with a later one: a difference tells the host that texts it
  // has already fetched may no longer match.
  ASSERT_EQ(plugin_.api.pfGetDisasmState(&before), 0);
  CORE_CONFIG config = {};
  config.CoreId = kCortexM4;
  config.DasmFlags = 0xC0;  // format preference not 0: numeric names
  ASSERT_EQ(plugin_.api.pfReconfigure(&config), 0);
  ASSERT_EQ(plugin_.api.pfGetInstAsmText(0, 0, 0, text, sizeof(text)), 2);
  EXPECT_STREQ(text, "mov\tr13, r7");
  ASSERT_EQ(plugin_.api.pfGetDisasmState(&after), 0);
  EXPECT_NE(before, after);  // the disassembly view redraws
}

}  // namespace

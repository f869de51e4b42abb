// Unwind rules of instruction analysis as tables: the rule transfer of each instruction form, push and pop,
// the function's worked example, the choice of source, and the execution path tree they run over. The Arm
// plug-in supplies the register numbering (SP 13, LR 14, PC 15, 4-byte registers); instructions are
// described by hand and put into the instruction-information store, which every query asks first.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "core/call_frame.h"
#include "core/exec_path.h"
#include "core/unwind_rules.h"
#include "core_test_support.h"
#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/app.h"
#include "foundation/sys_var_ids.h"

using namespace coretest;

namespace {

// N is 15, the count of the registers before PC and also PC's own index. Rule sets are therefore
// allocated with N + 1 entries, so that the rule of PC at index 15 has a slot.
constexpr U32 SP = 13, LR = 14, PC = 15, N = 15;

// Fills an instruction record by hand. The register lists become bit masks in which register r is
// bit r % 8 of byte r / 8, so LR (14) is bit 6 of byte 1. The decoded flag is added to whatever
// flags are given, and a target of all ones stands for no known address.
CORE_INST_INFO Inst(U32 size, U32 flags, U32 regFlags, std::initializer_list<U32> read,
                    std::initializer_list<U32> written, I64 operand = 0, U64 target = ~0ull) {
  CORE_INST_INFO info = {};
  info.Size = size;
  info.Flags = flags | CORE_INST_FLAG_DECODED;
  info.RegFlags = regFlags;
  for (U32 r : read) info.abRegsRead[r / 8] |= static_cast<U8>(1u << (r % 8));
  for (U32 r : written) info.abRegsWritten[r / 8] |= static_cast<U8>(1u << (r % 8));
  info.Operand = operand;
  info.AccessAddr = target;
  return info;
}

const U32 kFx = CORE_INST_REGFX_DESCRIBED;
// The stack form marks instructions whose operand is a signed change of SP. Push, Pop and Adjust
// share these flags and differ only in their register masks and in the operand's sign.
const U32 kStack = kFx | CORE_INST_REGFX_WRITES_REGS | CORE_INST_REGFX_STACK_FORM;
// The saved registers go into the read mask and only SP into the written one. The operand is
// negative because the stack grows down: Push({4, LR}, 8) carries -8.
CORE_INST_INFO Push(std::initializer_list<U32> regs, I64 bytes) {
  return Inst(2, 0, kStack, regs, {SP}, -bytes);
}
// Mirror image of Push: SP is the only register read, the loaded registers and SP are written, and
// the operand is positive. The written mask is filled here since the list needs SP appended first.
CORE_INST_INFO Pop(std::initializer_list<U32> regs, I64 bytes) {
  std::vector<U32> w(regs);
  w.push_back(SP);
  CORE_INST_INFO i = Inst(2, 0, kStack, {SP}, {}, bytes);
  for (U32 r : w) i.abRegsWritten[r / 8] |= static_cast<U8>(1u << (r % 8));
  return i;
}
// Only SP is in the masks, so no register counts as saved or restored; k is negative for an
// allocation and positive for a release.
CORE_INST_INFO Adjust(I64 k) { return Inst(2, 0, kStack, {SP}, {SP}, k); }
// SP is in the read mask as the base address, but it is not written and the stack form is not set,
// so its rule must stay as it is. The operand is the offset from the current SP at which the
// register is stored.
CORE_INST_INFO Store(U32 reg, I64 offset) {
  return Inst(4, 0, kFx | CORE_INST_REGFX_STORE, {reg, SP}, {}, offset);
}
// The written mask holds LR alone. That r0-r3 and r12 are lost as well has to follow from the call
// flag, which the call cases in InstructionForms check.
CORE_INST_INFO Call(U64 target) {
  return Inst(4, CORE_INST_FLAG_BRANCH | CORE_INST_FLAG_CALL | CORE_INST_FLAG_ADDR_KNOWN, kFx, {}, {LR}, 0,
              target);
}
// A write outside the stack form: the new value cannot be followed, so a register whose rule still
// says it holds its own value becomes lost.
CORE_INST_INFO Alu(U32 reg) { return Inst(2, 0, kFx | CORE_INST_REGFX_WRITES_REGS, {reg}, {reg}); }
// Described, but with empty masks. This differs from an instruction with register flags of 0,
// whose effects are not described at all; both must copy the rules unchanged.
CORE_INST_INFO Nop() { return Inst(2, 0, kFx, {}, {}); }

// Comparable and printable extract of one unwind rule, so that a failed expectation shows kind,
// register and offset.
struct Rule {
  U32 kind, reg;
  I64 offset;
};
bool operator==(const Rule& a, const Rule& b) {
  return a.kind == b.kind && a.reg == b.reg && a.offset == b.offset;
}
std::ostream& operator<<(std::ostream& o, const Rule& r) {
  return o << "{kind " << r.kind << ", reg " << r.reg << ", offset " << r.offset << "}";
}
Rule Of(const CORE_UNWIND_RESULT* s, U32 r) {
  const CORE_UNWIND_RULE_PIECE& p = s->paRules[r].aPiece[0];
  // Only kinds 4 and 5 name a register.
  const bool named = p.Kind == CORE_UNWIND_KIND_REG || p.Kind == CORE_UNWIND_KIND_REG_OFFSET;
  // The register is forced to 0 for the other kinds, so a number left in the piece by an earlier
  // rule cannot make two equal rules compare as different.
  return {p.Kind, named ? p.Reg : 0, p.Offset};
}
const Rule kLost{0, 0, 0};
Rule Reg(U32 r) { return {4, r, 0}; }
// The caller's SP is the current SP plus n. Each push raises n and each pop lowers it.
Rule SpPlus(I64 n) { return {5, SP, n}; }
// The caller's value lies in memory at the current SP plus n. The offset moves with SP: a register
// at 0 is found at 4 after another 4-byte push.
Rule Saved(I64 n) { return {10, 0, n}; }

class UnwindRules : public ::testing::Test {
 protected:
  void SetUp() override {
    Messages::Get().Install();
    ASSERT_EQ(InitPlugin(CORE_ARM_PLUGIN), 0);
    // The rule cache is global and outlives a test, so it is emptied both before and after;
    // otherwise rules stored for the same addresses by an earlier test would be found.
    Unwind_ClearRuleCache();
  }
  void TearDown() override {
    Unwind_ClearRuleCache();
    CorePlugin_Deinit();
    Messages::Remove();
  }
  // The rules at a function's entry.
  CORE_UNWIND_RESULT* Entry() {
    // The node has neither a parent nor a real instruction, so computing its rules yields the
    // state on entry. The set stays owned by sets_, and callers must not free it.
    CORE_UNWIND_RESULT* s = Unwind_NewRuleSet(N + 1);
    CExecPathNode root(EXEC_PATH_INST{});
    Unwind_ComputeNodeRules(&root, s);
    sets_.push_back(s);
    return s;
  }
  // The rules after a sequence of instructions from the entry.
  CORE_UNWIND_RESULT* After(std::initializer_list<CORE_INST_INFO> insts) {
    // Each step writes into a new set and leaves its input untouched, so no rule is read after
    // being overwritten. An empty sequence returns the entry rules themselves.
    CORE_UNWIND_RESULT* before = Entry();
    for (const CORE_INST_INFO& i : insts) {
      CORE_UNWIND_RESULT* after = Unwind_NewRuleSet(N + 1);
      sets_.push_back(after);
      Unwind_ApplyInst(&i, before, after);
      before = after;
    }
    return before;
  }
  // Runs after TearDown, when the cache is already empty. A set listed in sets_ must not also be
  // handed to the cache, which owns what it stores, or it would be freed twice.
  ~UnwindRules() override {
    for (CORE_UNWIND_RESULT* s : sets_) Unwind_FreeRuleSet(s);
  }
  std::vector<CORE_UNWIND_RESULT*> sets_;
};

TEST_F(UnwindRules, EntryRulesNameEachRegisterAndPcTheLinkRegister) {
  CORE_UNWIND_RESULT* s = Entry();
  // PC is not counted in RulesObtained: its rule is derived from LR, whose value at entry is the
  // return address.
  EXPECT_EQ(s->RulesObtained, N);
  for (U32 r = 0; r < N; ++r) EXPECT_EQ(Of(s, r), Reg(r)) << r;
  EXPECT_EQ(Of(s, PC), Reg(LR));
}

// push {r4, lr}; sub sp, #8 (the worked example of the analysis).
TEST_F(UnwindRules, PushThenAdjustGivesTheStackOffsets) {
  // The push leaves r4 at SP + 0 and LR at SP + 4, with the caller's SP at SP + 8. Lowering SP by
  // 8 more adds 8 to all three, giving 8, 12 and 16. PC follows LR to its stack slot.
  CORE_UNWIND_RESULT* s = After({Push({4, LR}, 8), Adjust(-8)});
  EXPECT_EQ(Of(s, SP), SpPlus(16));
  EXPECT_EQ(Of(s, 4), Saved(8));
  EXPECT_EQ(Of(s, LR), Saved(12));
  EXPECT_EQ(Of(s, PC), Saved(12));
  EXPECT_EQ(Of(s, 5), Reg(5));
}

struct FormCase {
  const char* name;
  std::vector<CORE_INST_INFO> insts;
  std::vector<std::pair<U32, Rule>> expected;
};

TEST_F(UnwindRules, InstructionForms) {
  // In the first case the push of 12 bytes puts r4, r5 and LR at 0, 4 and 8; popping 8 bytes
  // restores r4 and r5, moves LR to 0 and leaves 4 bytes to the caller's SP. The later cases show
  // that a write loses a register only while its value is still in the register: once saved on the
  // stack, the copy there stays valid.
  const std::vector<FormCase> cases = {
      {"pop restores what push saved",
       {Push({4, 5, LR}, 12), Pop({4, 5}, 8)},
       {{SP, SpPlus(4)}, {4, Reg(4)}, {5, Reg(5)}, {LR, Saved(0)}, {PC, Saved(0)}}},
      {"an adjustment by 0 changes nothing", {Push({4}, 4), Adjust(0)}, {{SP, SpPlus(4)}, {4, Saved(0)}}},
      {"store to the stack saves a register in place",
       {Adjust(-16), Store(6, 4)},
       {{SP, SpPlus(16)}, {6, Saved(4)}, {7, Reg(7)}}},
      {"a call clobbers r0-r3, r12 and LR",
       {Call(0x400)},
       {{0, kLost},
        {3, kLost},
        {4, Reg(4)},
        {11, Reg(11)},
        {12, kLost},
        {LR, kLost},
        {PC, kLost},
        {SP, Reg(SP)}}},
      {"a call keeps saved registers",
       {Push({4, LR}, 8), Call(0x400)},
       {{LR, Saved(4)}, {PC, Saved(4)}, {4, Saved(0)}, {SP, SpPlus(8)}}},
      {"other writes lose the register", {Alu(6)}, {{6, kLost}, {7, Reg(7)}, {SP, Reg(SP)}}},
      {"other writes keep a saved register", {Push({6}, 4), Alu(6)}, {{6, Saved(0)}}},
      {"neutral instruction copies", {Push({4}, 4), Nop()}, {{4, Saved(0)}, {SP, SpPlus(4)}}},
      {"undescribed instruction copies",
       {Push({4}, 4), Inst(2, 0, 0, {}, {})},
       {{4, Saved(0)}, {SP, SpPlus(4)}}},
      {"a rule naming SP survives other writes", {Alu(SP)}, {{SP, Reg(SP)}}},
  };
  for (const FormCase& c : cases) {
    // Every case starts from fresh entry rules, so the cases do not depend on their order.
    // Registers that a case does not list are not checked.
    CORE_UNWIND_RESULT* before = Entry();
    for (const CORE_INST_INFO& i : c.insts) {
      CORE_UNWIND_RESULT* after = Unwind_NewRuleSet(N + 1);
      sets_.push_back(after);
      Unwind_ApplyInst(&i, before, after);
      before = after;
    }
    for (const auto& [reg, rule] : c.expected)
      EXPECT_EQ(Of(before, reg), rule) << c.name << ", register " << reg;
  }
}

TEST_F(UnwindRules, PushAndPopOfOneRegister) {
  CORE_UNWIND_RESULT* s = Entry();
  Unwind_PushReg(s, 4);
  EXPECT_EQ(Of(s, 4), Saved(0));
  EXPECT_EQ(Of(s, SP), SpPlus(4));
  Unwind_PushReg(s, 5);
  EXPECT_EQ(Of(s, 4), Saved(4));
  // Before this r5 is at 0, r4 at 4 and the caller's SP at 8. The pop gives r5 back its own
  // register and lowers the other two by 4.
  Unwind_PopReg(s, 5);
  Unwind_PopReg(s, SP);  // popping SP itself changes nothing
  EXPECT_EQ(Of(s, 5), Reg(5));
  EXPECT_EQ(Of(s, 4), Saved(0));
  EXPECT_EQ(Of(s, SP), SpPlus(4));
  // A register that holds another register's value: its push cannot be followed, the CFA is lost.
  s->paRules[6].aPiece[0].Reg = 7;
  Unwind_PushReg(s, 6);
  EXPECT_EQ(Of(s, 6), Reg(7));
  EXPECT_EQ(Of(s, SP), kLost);
}

TEST_F(UnwindRules, SourceFollowsTheSettingAndTheCoreFamily) {
  // Static, because the hook is a plain function pointer and its lambda cannot capture a local;
  // the loop below changes the value between queries.
  static I64 setting = 0;
  static const APP_HOOKS hooks = {[](I32 id, I64* v) {
                                    if (id != VAR_CALLSTACK_UNWIND_INFO_SRC) return false;
                                    *v = setting;
                                    return true;
                                  },
                                  nullptr, nullptr, nullptr, nullptr};
  App_SetHooks(&hooks);
  // A source of -1 is the answer for setting values that are not known, here 7 and -1.
  const struct {
    I64 value;
    int source;
  } cases[] = {{UNWINDING_SRC_DWARF, 1}, {UNWINDING_SRC_INST_ANALYSIS, 2}, {7, -1}, {-1, -1}};
  for (const auto& c : cases) {
    setting = c.value;
    EXPECT_EQ(Unwind_GetSource(), c.source) << c.value;
  }
  // Automatic without a program naming GHS: call-frame information whatever the family.
  setting = UNWINDING_SRC_AUTO;
  EXPECT_EQ(Unwind_GetSource(), 1);
  App_SetHooks(nullptr);
}

TEST_F(UnwindRules, CacheOwnsAndReplacesRuleSets) {
  EXPECT_FALSE(Unwind_HasRules(0x100));
  EXPECT_EQ(Unwind_GetRules(0x100), nullptr);
  CORE_UNWIND_RESULT* a = Unwind_NewRuleSet(4);
  CORE_UNWIND_RESULT* b = Unwind_NewRuleSet(4);
  b->RulesObtained = 3;
  // The cache takes ownership, so a must not be used once b has replaced it, and the test frees
  // neither of them. Storing b twice must not free it, since the entry would then point to
  // released memory.
  Unwind_StoreRules(0x100, a);
  Unwind_StoreRules(0x100, b);  // a is freed
  Unwind_StoreRules(0x100, b);  // storing the same set again keeps it
  ASSERT_TRUE(Unwind_HasRules(0x100));
  EXPECT_EQ(Unwind_GetRules(0x100)->RulesObtained, 3u);
  EXPECT_EQ(Unwind_GetRuleCacheSize(), 1u);
  Unwind_ClearRuleCache();
  EXPECT_EQ(Unwind_GetRuleCacheSize(), 0u);
  // These two never enter the cache and are freed by hand at the end. The target has more rules
  // than the source, so the copy has to cope with differing sizes; a null source must be accepted
  // too.
  CORE_UNWIND_RESULT* c = Unwind_NewRuleSet(2);
  CORE_UNWIND_RESULT* d = Unwind_NewRuleSet(3);
  c->paRules[1].aPiece[0].Kind = 9;
  c->SP = 5;
  Unwind_CopyRuleSet(d, c);
  EXPECT_EQ(d->paRules[1].aPiece[0].Kind, 9u);
  EXPECT_EQ(d->SP, 5u);
  Unwind_CopyRuleSet(d, nullptr);
  Unwind_FreeRuleSet(c);
  Unwind_FreeRuleSet(d);
}

// ---- the execution path tree over hand-made code -------------------------------------------------------

class ExecPath : public UnwindRules {
 protected:
  // The base set-up comes first because the plug-in has to be running before the program file is
  // opened; TearDown closes the file before the plug-in is shut down.
  void SetUp() override {
    UnwindRules::SetUp();
    ELFW_InstallStoreParts();
    const std::string path = std::string(CORVANE_FIXTURE_DIR) + "/bin/cm4_unwind.elf";
    ASSERT_EQ(ELFW_Open(QString::fromStdString(path)), 0);
    // unwind_pend_tick_fp: 0xf4 .. 0x138; the store answers before the plug-in decodes the real bytes.
    start_ = 0xf4;
  }
  void TearDown() override {
    ELFW_Close();
    ELFW_SetPartHooks(nullptr);
    UnwindRules::TearDown();
  }
  // Inst leaves the mode at zero, so the mode the core reports for the address is filled in before
  // the record is stored. The record is passed by value, and the caller's copy does not change.
  void Put(U64 address, CORE_INST_INFO info) {
    info.Mode = Core::GetImageModeAt(address);
    ASSERT_EQ(Core::GetInstStore()->Insert(address, &info), 0);
  }
  // Keeps the order of the child list, which the expectations compare as well: an unconditional
  // successor comes before the fall-through of a conditional instruction.
  static std::vector<U64> Children(const CExecPathNode* n) {
    std::vector<U64> out;
    for (const CExecPathNode* c : n->Children) out.push_back(c->Inst.Address);
    return out;
  }
  const CExecPathNode* Node(const CExecPathTree& t, U64 address) {
    for (const CExecPathNode* n : t.Nodes())
      if (n->Inst.Address == address) return n;
    return nullptr;
  }
  U64 start_ = 0;
};

TEST_F(ExecPath, BranchesJoinsAndConditionalFallThrough) {
  const U64 s = start_;
  const U32 br = CORE_INST_FLAG_BRANCH | CORE_INST_FLAG_ADDR_KNOWN;
  Put(s + 0, Push({4, LR}, 8));                                                  // root
  Put(s + 2, Inst(2, br | CORE_INST_FLAG_CONDITIONAL, kFx, {}, {}, 0, s + 10));  // beq s+10
  Put(s + 4, Alu(6));                                                            // fall-through
  Put(s + 6, Inst(2, CORE_INST_FLAG_CONDITIONAL, kFx | CORE_INST_REGFX_WRITES_REGS, {5}, {5}));  // it: movne
  Put(s + 8, Nop());
  Put(s + 10, Call(0x1000));                        // join point: reached first from the branch
  Put(s + 14, Inst(2, br, kFx, {}, {}, 0, s + 0));  // back to the entry
  // The tree is built for the PC at s + 8, but its root is the start of the function containing
  // that address.
  CExecPathTree tree(s + 8);
  tree.Build();
  ASSERT_NE(tree.Root, nullptr);
  EXPECT_EQ(tree.Root->Inst.Address, s);
  EXPECT_EQ(Children(tree.Root),
            (std::vector<U64>{s + 2, s + 4}));  // the fall-through is the branch's sibling
  EXPECT_EQ(Children(Node(tree, s + 2)), (std::vector<U64>{s + 10}));
  EXPECT_EQ(Children(Node(tree, s + 4)), (std::vector<U64>{s + 6, s + 8}));  // s+8 skips the conditional
  EXPECT_TRUE(Children(Node(tree, s + 6)).empty());
  EXPECT_EQ(Children(Node(tree, s + 10)), (std::vector<U64>{s + 14}));
  // The branch back to the entry adds one node for it (the root is not in the map), with no children.
  const CExecPathNode* back = Node(tree, s + 14);
  ASSERT_EQ(back->Children.size(), 1);
  EXPECT_EQ(back->Children[0]->Inst.Address, s);
  EXPECT_TRUE(back->Children[0]->Children.isEmpty());

  // The walk: the conditional write to r5 does not reach s+8; the push does.
  Unwind_WalkTree(tree.Root, N + 1);
  // The path to s + 8 is the push at s, then s + 4, with the conditional s + 6 skipped. Hence r6
  // is lost through the write at s + 4 and r5 is intact, while r4 is at 0, the return address at 4
  // and the caller's SP at 8.
  const CORE_UNWIND_RESULT* at8 = Unwind_GetRules(s + 8);
  ASSERT_NE(at8, nullptr);
  EXPECT_EQ(Of(at8, 5), Reg(5));
  EXPECT_EQ(Of(at8, 6), kLost);
  EXPECT_EQ(Of(at8, 4), Saved(0));
  EXPECT_EQ(Of(at8, SP), SpPlus(8));
  EXPECT_EQ(Of(at8, PC), Saved(4));
  EXPECT_EQ(CExecPathTree::KindText(Node(tree, s + 2)->Inst), QStringLiteral("Conditional Branch"));
  EXPECT_EQ(CExecPathTree::KindText(Node(tree, s + 10)->Inst), QStringLiteral("Function call"));
  tree.Release();
  EXPECT_EQ(tree.Root, nullptr);
}

TEST_F(ExecPath, SuccessorsOfReturnsCallsAndTailCalls) {
  const U64 a = start_;
  QList<U64> next;
  U64 conditional = 0;
  // Each row gives the direct successors and, separately, the address reached when a conditional
  // instruction is not executed; all ones means there is none. A conditional return has no direct
  // successor but falls through to a + 2.
  struct {
    CORE_INST_INFO info;
    QList<U64> successors;
    U64 conditional;
  } cases[] = {
      {Inst(2, CORE_INST_FLAG_BRANCH | CORE_INST_FLAG_RETURN, kFx, {}, {}), {}, ~0ull},
      {Inst(2, CORE_INST_FLAG_BRANCH | CORE_INST_FLAG_RETURN | CORE_INST_FLAG_CONDITIONAL, kFx, {}, {}),
       {},
       a + 2},
      {Call(0x5000), {a + 4}, ~0ull},
      {Inst(4, CORE_INST_FLAG_BRANCH | CORE_INST_FLAG_ADDR_KNOWN, kFx, {}, {}, 0, 0x9000), {0x9000}, ~0ull},
      {Inst(2, CORE_INST_FLAG_BRANCH, kFx, {}, {}), {a + 2}, ~0ull},  // a branch without a target
      {Inst(2, CORE_INST_FLAG_BRANCH | CORE_INST_FLAG_JUMP, kFx, {}, {}, 0, 0x9000),
       {},
       ~0ull},  // through a register
      {Nop(), {a + 2}, ~0ull},
  };
  for (const auto& c : cases) {
    EXEC_PATH_INST inst{1, a, c.info};
    // The same list is reused for every row, so each call has to replace the previous contents
    // rather than append to them.
    CExecPathTree::GetSuccessors(inst, &next, &conditional);
    EXPECT_EQ(next, c.successors);
    EXPECT_EQ(conditional, c.conditional);
  }
  // A first field of 0 marks the instruction as invalid. The list still holds a + 2 from the last
  // row, so finding it empty shows that it is cleared even then.
  EXEC_PATH_INST invalid{0, a, Nop()};
  CExecPathTree::GetSuccessors(invalid, &next, &conditional);
  EXPECT_TRUE(next.isEmpty());
}

// A PC on no path from the entry gets kind-0 rules stored, so its tree is not built again.
TEST_F(ExecPath, UnreachablePcStoresLostRules) {
  static const APP_HOOKS hooks = {[](I32 id, I64* v) {
                                    if (id != VAR_CALLSTACK_UNWIND_INFO_SRC) return false;
                                    *v = UNWINDING_SRC_INST_ANALYSIS;
                                    return true;
                                  },
                                  nullptr, nullptr, nullptr, nullptr};
  // The analysis has to be selected explicitly, because the automatic setting would choose
  // call-frame information here.
  App_SetHooks(&hooks);
  const U64 s = start_;
  // An unconditional return at the entry ends the only path, so the push at s + 2 is never reached
  // although it lies in the same function.
  Put(s + 0, Inst(2, CORE_INST_FLAG_BRANCH | CORE_INST_FLAG_RETURN, kFx, {}, {}));
  Put(s + 2, Push({4}, 4));
  ASSERT_EQ(Core::ResetFrameRegTable(4, N + 1), 0);
  CCallFrame f;
  f.Context = 1;
  f.Level = 0;
  f.PC = s + 2;
  f.PCStatus = FRAME_STATUS_VALID;
  f.EvalUnwindRules();
  ASSERT_TRUE(Unwind_HasRules(s + 2));
  EXPECT_EQ(f.GetRegRule(SP).pieces[0].kind, 0u);
  EXPECT_EQ(f.GetRegRule(PC).pieces[0].kind, 0u);
  App_SetHooks(nullptr);
}

}  // namespace

namespace {

// What a frame computes by itself: its caller from the return address, its frame size, the registers it
// knows without reading, its text without rules.
class CallFrameAlone : public ExecPath {
 protected:
  void SetUp() override {
    ExecPath::SetUp();
    ASSERT_EQ(Core::ResetFrameRegTable(4, N + 1), 0);
  }
  // A level 0 frame with all values valid and SP at 0x2000. The tests vary the return address and
  // the CFA, which decide the caller's PC, the caller's SP and the frame size.
  static CCallFrame Frame(U64 returnAddr, U64 cfa) {
    CCallFrame f;
    f.Context = 1;
    f.Level = 0;
    f.PC = 0x60;
    f.PCStatus = FRAME_STATUS_VALID;
    f.SP = 0x2000;
    f.SPStatus = FRAME_STATUS_VALID;
    f.CFA = cfa;
    f.CFAStatus = FRAME_STATUS_VALID;
    f.ReturnAddr = returnAddr;
    f.ReturnAddrStatus = FRAME_STATUS_VALID;
    return f;
  }
};

TEST_F(CallFrameAlone, CallerIsTheInstructionEndingAtTheReturnAddress) {
  // Alignment 2, longest instruction 4; a 4-byte instruction at 0x120 reaches the return address 0x125.
  Put(0x120, Call(0x60));
  // Bit 0 of the return address is not part of the location, so 0x125 and 0x124 both mean 0x124,
  // where the 4-byte call at 0x120 ends. For 0x3 only the two bytes at 0 precede the aligned
  // address 0x2.
  struct {
    U64 returnAddr;
    U64 pc;
  } cases[] = {{0x125, 0x120}, {0x124, 0x120}, {0x3, 0x0}};
  for (const auto& c : cases) {
    CCallFrame caller = Frame(c.returnAddr, 0x2010).GetCaller();
    EXPECT_EQ(caller.PC, c.pc) << std::hex << c.returnAddr;
    // The caller's SP is this frame's CFA, the level goes up by one and the context is carried
    // over. Without a valid CFA there is no SP to give the caller, so the result is an invalid
    // frame.
    EXPECT_EQ(caller.SP, 0x2010u);
    EXPECT_EQ(caller.Level, 1u);
    EXPECT_EQ(caller.Context, 1u);
  }
  CCallFrame noCfa = Frame(0x125, 0x2010);
  noCfa.CFAStatus = FRAME_STATUS_FAILED;
  EXPECT_FALSE(noCfa.GetCaller().IsValidFrame());
}

TEST_F(CallFrameAlone, FrameSizeLimits) {
  // The size is the CFA minus SP. A difference of 100000 is still accepted, while one byte more,
  // or a CFA below SP as with 0x1FF0, gives 0.
  struct {
    U64 cfa;
    I32 size;
  } cases[] = {{0x2000 + 100000, 100000}, {0x2000 + 100001, 0}, {0x1FF0, 0}, {0x2008, 8}};
  for (const auto& c : cases) {
    CCallFrame f = Frame(0x125, c.cfa);
    f.UpdateFrameSize();
    EXPECT_EQ(f.FrameSize, c.size) << std::hex << c.cfa;
  }
}

TEST_F(CallFrameAlone, KnownRegistersAndTextWithoutRules) {
  CCallFrame f = Frame(0x125, 0x2010);
  f.Level = 1;
  // A failed status does not make the read fail: the call still returns 0 and the stored value,
  // and the status is passed on for the caller to judge.
  f.SPStatus = FRAME_STATUS_FAILED;
  U64 value = 0;
  U8 status = 0;
  EXPECT_EQ(f.ReadReg(SP, 4, reinterpret_cast<U8*>(&value), &status), 0);  // never reads the target
  EXPECT_EQ(value, 0x2000u);
  EXPECT_EQ(status, FRAME_STATUS_FAILED);
  EXPECT_EQ(f.ReadReg(PC, 4, reinterpret_cast<U8*>(&value), &status), 0);
  EXPECT_EQ(value, 0x60u);
  EXPECT_EQ(f.GetText(0), QStringLiteral("<no symbols>"));
  EXPECT_EQ(CCallFrame::Invalid().RegCount, 0u);
  EXPECT_FALSE(CCallFrame::Invalid().IsValidFrame());
}

}  // namespace

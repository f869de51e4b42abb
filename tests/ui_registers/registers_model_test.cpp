// The register model on the simulated Cortex-M4 board with cm4_o0: a tree built in code (a CPU group with
// core registers, flags and floating-point registers, and peripherals with memory-mapped registers), its
// keys and look-ups, values read through row requests, writes read back through the probe library, the
// texts of the Value and Address columns, and the Qt item-model interface.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QTreeView>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "../app/widget_test_app.h"
#include "../core/unwind_session.h"
#include "foundation/log.h"
#include "gdb_registers.h"
#include "target/device_data_manager.h"
#include "ui/framework/window.h"
#include "ui/widgets/tooltip.h"
#include "ui/windows/registers/register_window.h"
#include "ui/windows/registers/registers_data_model.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Adds a CPU-style register row under parent. An empty number list leaves IndexCount at 0; MemReg
// relies on that for registers found by address, and NOSUCH for one found by name. The returned
// item can still be adjusted by the caller.
CRegisterItem* Reg(CRegisterItem* parent, const QString& name, std::initializer_list<I32> numbers,
                   U64 bits = 32) {
  CRegisterItem* r = CRegisterItem::MakeRegister(*parent);
  r->Name = name;
  r->Description.clear();
  r->BitSize = bits;
  r->IndexCount = static_cast<I32>(numbers.size());
  int i = 0;
  for (I32 n : numbers) r->Index[i++] = n;
  parent->AppendChild(r);
  return r;
}

// Adds a bit field that covers bits lsb to lsb + width - 1 of reg. With lsb 8 and width 4 that is
// bits 8 to 11, shown as [11:8] in the Address column.
CRegisterItem* Field(CRegisterItem* reg, const QString& name, U8 lsb, U8 width) {
  CRegisterItem* f = CRegisterItem::MakeField(*reg, name, lsb, width);
  reg->AppendChild(f);
  return f;
}

// Only the base address is stored here; the registers below it hold offsets, so a peripheral moves
// as a whole when its base changes.
CRegisterItem* Peripheral(CRegisterItem* parent, const QString& name, U64 base) {
  CRegisterItem* p = CRegisterItem::MakeGroup(REG_KIND_PERIPHERAL, name);
  p->BaseAddress = base;
  parent->AppendChild(p);
  return p;
}

// A memory-mapped register has no register numbers. Its address is the peripheral's base plus this
// offset: ODR of GPIOA is 0x40020000 + 0x14 = 0x40020014, which is also its key.
CRegisterItem* MemReg(CRegisterItem* peripheral, const QString& name, U64 offset, U64 bits = 32) {
  CRegisterItem* r = Reg(peripheral, name, {});
  r->AddressOffset = offset;
  r->BitSize = bits;
  return r;
}

// Filled by the console sink that SetUp installs. It lives at namespace scope because the sink's
// lambda captures nothing; a test that checks for a warning clears it just before the call in
// question.
QStringList g_warnings;

// Each test gets its own session on the simulated target, with a window, a tree view and a model
// filled by Build. Tests then reach rows through the item pointers kept as members, and compare
// the model's answers with direct reads by ProbeReg and ProbeMem.
class RegisterModel : public UnwindSession {
 protected:
  void SetUp() override {
    WidgetTestApp("test_ui_registers");
    Open("cm4_o0");
    g_warnings.clear();
    // Stays installed beyond this function, so TearDown has to take it out again.
    Log_SetConsoleSink([](const QString& text, I32) { g_warnings.append(text); });
    window = new CWindow(nullptr, QStringLiteral("Registers 1"));
    window->SetFlag(WINDOW_FLAG_BACKGROUND_ACCESS, true);
    // As a child of the window the view is destroyed with it; TearDown deletes the window only.
    view = new QTreeView(window);
    window->resize(800, 2000);
    model = new CRegistersDataModel(view);
    Build();
    view->setModel(model);
    window->show();
    view->setGeometry(0, 0, 800, 1900);
    Layout();
  }
  // Runs pending events first and then forces the layout, because a tree view otherwise postpones
  // it. Tests can thus use the rows right after an expansion or a resize.
  void Layout() {
    QCoreApplication::processEvents();
    view->doItemsLayout();
  }
  // The window goes first, while the session it works on still exists; the base class ends the
  // session last.
  void TearDown() override {
    delete window;
    Log_SetConsoleSink(nullptr);
    UnwindSession::TearDown();
  }

  // The order of the core registers matters: R0 to R12, SP, LR, PC and xPSR sit at child positions
  // 0 to 16, equal to their register numbers, and tests index Children that way. CONTROL breaks
  // the pattern with position 17 and number 22. New rows belong at the end.
  void Build() {
    cpu = CRegisterItem::MakeGroup(REG_KIND_CPU, QStringLiteral("CPU"));
    core = CRegisterItem::MakeGroup(REG_KIND_GROUP, QStringLiteral("Core Registers"));
    cpu->AppendChild(core);
    for (int i = 0; i <= 12; ++i) Reg(core, QStringLiteral("R%1").arg(i), {i});
    Reg(core, QStringLiteral("SP"), {13});
    Reg(core, QStringLiteral("LR"), {14});
    Reg(core, QStringLiteral("PC"), {15});
    xpsr = Reg(core, QStringLiteral("xPSR"), {16});
    // One-bit fields at bits 31 to 28, added from the highest bit down. ValueAndAddressTexts
    // expects the flag letters in this same order.
    for (const auto& [name, bit] : {std::pair{"N", 31}, {"Z", 30}, {"C", 29}, {"V", 28}})
      Field(xpsr, QLatin1String(name), static_cast<U8>(bit), 1);
    control = Reg(core, QStringLiteral("CONTROL"), {22});
    // The display name replaces the name in item paths, while look-ups accept either one, as
    // KeysAndLookUps checks.
    control->DisplayName = QStringLiteral("CTRL");
    fpu = CRegisterItem::MakeGroup(REG_KIND_GROUP, QStringLiteral("FPU Registers"));
    cpu->AppendChild(fpu);
    // S0 to S3 take the numbers 24 to 27 and the child positions 0 to 3 of the FPU group.
    for (int i = 0; i < 4; ++i) Reg(fpu, QStringLiteral("S%1").arg(i), {24 + i})->ValueType = 11;
    // Spans the numbers of S0 and S1, with the low word in 24 and the high word in 25, so a write
    // to D0 changes both of those registers too.
    d0 = Reg(fpu, QStringLiteral("D0"), {24, 25}, 64);
    d0->ValueType = 12;
    // With all ones as the maximum, any 64-bit pattern is in range, such as 0x4004000000000000 for
    // the 2.5 written in WritesReachTheTarget.
    d0->Constraint.maximum = ~0ull;
    pair = Reg(fpu, QStringLiteral("PAIR"), {5, 6});
    // Has neither a number nor an address; the text in IdText is all there is to read it by, and
    // the target does not know that name.
    sysReg = Reg(fpu, QStringLiteral("NOSUCH"), {});
    sysReg->IdText = QStringLiteral("nosuchreg");
    // A number this high does not serve as the key directly: the expected key is 100000 + 300.
    unmapped = Reg(fpu, QStringLiteral("UNMAPPED"), {300});

    peripherals = CRegisterItem::MakeGroup(REG_KIND_PERIPHERALS, QStringLiteral("Peripherals"));
    CRegisterItem* gpioa = Peripheral(peripherals, QStringLiteral("GPIOA"), 0x40020000);
    odrA = MemReg(gpioa, QStringLiteral("ODR"), 0x14);
    MemReg(gpioa, QStringLiteral("IDR"), 0x10);
    MemReg(gpioa, QStringLiteral("MODER"), 0x0);
    // A second peripheral with an ODR makes the bare name ambiguous, which the look-up test needs.
    CRegisterItem* gpiob = Peripheral(peripherals, QStringLiteral("GPIOB"), 0x40020400);
    MemReg(gpiob, QStringLiteral("ODR"), 0x14);
    CRegisterItem* wrap = Peripheral(peripherals, QStringLiteral("WRAP"), 0xFFFFFFF0);
    // 0xFFFFFFF0 + 0x0F gives 0xFFFFFFFF, the last 32-bit address. GetRegisterKey returns the same
    // number for null and for groups, so this key alone does not identify the register.
    wrapReg = MemReg(wrap, QStringLiteral("LAST"), 0x0F);
    systick = Peripheral(peripherals, QStringLiteral("SysTick"), 0xE000E010);
    rvr = MemReg(systick, QStringLiteral("RVR"), 0x4);
    // 24 bits make a register of three bytes, a size that no single 8, 16 or 32-bit access covers.
    cvr24 = MemReg(systick, QStringLiteral("CVR24"), 0x8, 24);
    enable = Field(MemReg(systick, QStringLiteral("CSR"), 0x0), QStringLiteral("ENABLE"), 0, 1);
    // The map key repeats the value; the first text is the name shown in the Value column and the
    // second the description shown in the tooltip.
    enable->Values.insert(0, {0, QStringLiteral("DISABLED"), QStringLiteral("Counter off")});
    enable->Values.insert(1, {1, QStringLiteral("ENABLED"), QStringLiteral("Counter on")});

    model->AppendTopLevelItem(cpu);
    model->AppendTopLevelItem(peripherals);
  }

  QModelIndex Idx(const CRegisterItem* item, int column = REG_COLUMN_NAME) const {
    return model->IndexOf(item, column);
  }
  // Opens the item and all its ancestors, since a row shows only when every parent is open. The
  // state is set in the view and in the model through ROLE_EXPANDED, so that both agree before the
  // layout runs.
  void Expand(const CRegisterItem* item) {
    for (const CRegisterItem* i = item; i; i = i->Parent) {
      view->expand(Idx(i));
      model->setData(Idx(i), 1, ROLE_EXPANDED);
    }
    Layout();
  }

  // Reads the register through the probe library, past the model and its caches, so a test can
  // tell a value that reached the target from one that was only cached. Jobs still queued are not
  // waited for: call Settle first.
  U64 ProbeReg(U32 index) {
    ProbePause pause;
    U64 value = 0;
    U8 status = 1;
    EXPECT_GE(QUORIXARM_ReadRegs(&index, &value, &status, 1), 0);
    return value;
  }
  // The memory counterpart of ProbeReg: reads one 32-bit word, with the address cut to 32 bits.
  // The same need for Settle applies after a queued write.
  U32 ProbeMem(U64 address) {
    ProbePause pause;
    U32 value = 0;
    U8 status = 1;
    EXPECT_GE(QUORIXARM_ReadMemU32(static_cast<U32>(address), 1, &value, &status), 0);
    return value;
  }
  // Waits until the queued jobs ran and their completions were handed out.
  void Settle() { DrainAll(); }

  // Null until SetUp creates it, so the delete in TearDown does nothing if SetUp ends earlier.
  CWindow* window = nullptr;
  QTreeView* view = nullptr;
  CRegistersDataModel* model = nullptr;
  // Shortcuts into the tree, without a value until Build has run.
  CRegisterItem *cpu, *core, *fpu, *xpsr, *control, *d0, *pair, *unmapped, *sysReg;
  CRegisterItem *peripherals, *odrA, *wrapReg, *systick, *rvr, *cvr24, *enable;
};

TEST_F(RegisterModel, KeysAndLookUps) {
  // The keys follow the kind of register: a plain number is its own key (PC is 15), a
  // memory-mapped register uses its address, and items without a key give 0xFFFFFFFF.
  EXPECT_EQ(model->GetRegisterKey(model->FindRegister(QStringLiteral("PC"), Qt::CaseInsensitive)), 15u);
  EXPECT_EQ(model->GetRegisterKey(unmapped), 100000u + 300u);
  EXPECT_EQ(model->GetRegisterKey(pair), 300011u);
  EXPECT_EQ(model->GetRegisterKey(odrA), 0x40020014u);
  EXPECT_EQ(model->GetRegisterKey(wrapReg), 0xFFFFFFFFu);
  EXPECT_EQ(model->GetRegisterKey(nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(model->GetRegisterKey(cpu), 0xFFFFFFFFu);

  struct Case {
    const char* text;
    Qt::CaseSensitivity cs;
    const char* registerPath;  // what FindRegister gives; null none
    const char* itemPath;      // what FindItem gives; null none
  };
  // The bare "ODR" matches in GPIOA and GPIOB and so finds nothing, while the full path does. "r0"
  // finds R0 even when a case-sensitive search is asked for. "GPIOA" is a group, so only FindItem
  // returns it.
  const Case cases[] = {
      {"ODR", Qt::CaseInsensitive, nullptr, nullptr},
      {"Peripherals.GPIOA.ODR", Qt::CaseInsensitive, "Peripherals.GPIOA.ODR", "Peripherals.GPIOA.ODR"},
      {"r0", Qt::CaseSensitive, "CPU.Core Registers.R0", "CPU.Core Registers.R0"},
      {"GPIOA", Qt::CaseInsensitive, nullptr, "Peripherals.GPIOA"},
      {"ctrl", Qt::CaseInsensitive, "CPU.Core Registers.CTRL", "CPU.Core Registers.CTRL"},
      {"CONTROL", Qt::CaseInsensitive, "CPU.Core Registers.CTRL", "CPU.Core Registers.CTRL"},
      {"nothing", Qt::CaseInsensitive, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const CRegisterItem* reg = model->FindRegister(QLatin1String(c.text), c.cs);
    const CRegisterItem* item = model->FindItem(QLatin1String(c.text), c.cs);
    // A look-up that finds nothing is compared as an empty path, which is what GetItemPath is
    // expected to give for null.
    EXPECT_EQ(CRegistersDataModel::GetItemPath(reg),
              c.registerPath ? QLatin1String(c.registerPath) : QString());
    EXPECT_EQ(CRegistersDataModel::GetItemPath(item), c.itemPath ? QLatin1String(c.itemPath) : QString());
  }
  EXPECT_EQ(model->data(Idx(control), ROLE_KEY_TEXT).toString(), QStringLiteral("CPU.Core Registers.CTRL"));
  EXPECT_EQ(model->FindRegisterByKey(15), model->FindRegister(QStringLiteral("PC"), Qt::CaseSensitive));
}

// Values read through the row requests and their completions equal gdb's on qemu; with frame 1 selected the
// callee-saved registers, SP and PC are the caller's, and memory-mapped and system registers have no value.
TEST_F(RegisterModel, ValuesAtClampEqualGdb) {
  const auto gdb = GdbRegisters();
  // Frame 0 has 22 values (R0 to R12, SP, LR, PC, xPSR, S0 to S3 and D0), frame 1 has 10 (R4 to
  // R11, SP and PC), 32 in all. Another count means that the reference data is incomplete and the
  // look-ups below could miss.
  ASSERT_EQ(gdb.size(), 32u);
  HookUnwindSource();
  PrepareUnwinding();
  ASSERT_TRUE(RunToAddr(symbols.at("clamp")));
  Expand(core);
  Expand(fpu);
  Expand(rvr);
  const QModelIndex r0 = Idx(core->Children[0], REG_COLUMN_VALUE);
  const QModelIndex s0 = Idx(fpu->Children[0], REG_COLUMN_VALUE);
  ASSERT_TRUE(model->IsRowDataNeeded(r0));
  // One request for R0 and one for S0 are enough: R12's row is expected to be loaded afterwards,
  // and D0 to have a valid value, without requests of their own.
  model->RequestRowData(r0);
  model->RequestRowData(s0);
  const auto loaded = [&](const QModelIndex& i) { return model->data(i, ROLE_REQUEST_STATE).toInt() == 1; };
  // The requests only queue reads, so the row states change when the completions have been handed
  // out.
  ASSERT_TRUE(DrainUntil([&] { return loaded(r0) && loaded(s0); }));
  EXPECT_TRUE(loaded(Idx(core->Children[12], REG_COLUMN_VALUE)));

  // Maps gdb's register names to the model's items, so that one loop can compare them all and
  // frame 1 can reuse the table.
  std::map<std::string, const CRegisterItem*> ours;
  for (int i = 0; i <= 12; ++i) ours["r" + std::to_string(i)] = core->Children[i];
  ours["sp"] = core->Children[13];
  ours["lr"] = core->Children[14];
  ours["pc"] = core->Children[15];
  ours["xpsr"] = xpsr;
  for (int i = 0; i < 4; ++i) ours["s" + std::to_string(i)] = fpu->Children[i];
  ours["d0"] = d0;
  for (const auto& [name, item] : ours) {
    SCOPED_TRACE(name);
    bool valid = false;
    const U64 value = model->GetContextRegisterValue(item, &valid);
    EXPECT_TRUE(valid);
    EXPECT_EQ(value, gdb.at({0, name}));
  }
  // xPSR's flags as the field rows read them.
  for (const CRegisterItem* flag : xpsr->Children)
    EXPECT_EQ(model->data(Idx(flag, REG_COLUMN_VALUE), ROLE_SORT_VALUE).toULongLong(),
              (gdb.at({0, "xpsr"}) >> flag->Lsb) & 1)
        << flag->Name.toStdString();

  // The call stack must be unwound before a caller's frame can be selected; index 1 exists only
  // with at least two frames.
  Unwind();
  ASSERT_GT(CCallStack::GetInstance()->GetFrameCount(), 1);
  CCallStack::GetInstance()->SelectFrame(1);
  ASSERT_TRUE(CRegistersDataModel::IsFrameContextActive());
  {
    const U32 any = 0;
    // Announces register 0 alone. With a caller's frame selected, R4's row is still expected to be
    // loaded afterwards, as checked below.
    model->RefreshRegisterRows(1, &any);
  }
  // R0 to R3, R12 and LR are left out: the ARM calling convention lets a callee overwrite them, so
  // their values in the caller cannot be relied on.
  for (const char* name : {"r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11", "sp", "pc"}) {
    SCOPED_TRACE(name);
    bool valid = false;
    const U64 value = model->GetContextRegisterValue(ours.at(name), &valid);
    EXPECT_TRUE(valid);
    EXPECT_EQ(value, gdb.at({1, name}));
  }
  EXPECT_TRUE(loaded(Idx(core->Children[4], REG_COLUMN_VALUE)));
  // Starts as true so that the first check proves the call cleared it.
  bool valid = true;
  model->GetContextRegisterValue(rvr, &valid);
  EXPECT_FALSE(valid);
  model->GetContextRegisterValue(sysReg, &valid);
  EXPECT_FALSE(valid);
  EXPECT_EQ(model->GetValueText(Idx(rvr, REG_COLUMN_VALUE), true), QStringLiteral("--------"));
  // The call stack is a single shared instance, so the selection is put back for whatever runs
  // next.
  CCallStack::GetInstance()->SelectFrame(0);
}

TEST_F(RegisterModel, WritesReachTheTarget) {
  ASSERT_TRUE(RunToAddr(symbols.at("clamp")));
  const CRegisterItem* r4 = core->Children[4];
  // The text is read in each row's own format: hexadecimal without a prefix for R4 and RVR, a
  // decimal fraction for D0.
  ASSERT_TRUE(model->setData(Idx(r4, REG_COLUMN_VALUE), QStringLiteral("1234ABCD"), Qt::EditRole));
  ASSERT_TRUE(model->setData(Idx(d0, REG_COLUMN_VALUE), QStringLiteral("2.5"), Qt::EditRole));
  ASSERT_TRUE(model->setData(Idx(rvr, REG_COLUMN_VALUE), QStringLiteral("00FFFFFF"), Qt::EditRole));
  // The writes above are queued; without this wait the direct reads below could still see the old
  // values.
  Settle();
  EXPECT_EQ(ProbeReg(4), 0x1234ABCDu);
  U64 bits = 0;
  const double d = 2.5;
  // Copies the bit pattern of the double: 2.5 is 0x4004000000000000, so register 24 must hold 0
  // and register 25 must hold 0x40040000.
  std::memcpy(&bits, &d, sizeof bits);
  EXPECT_EQ(ProbeReg(24), bits & 0xFFFFFFFFu);
  EXPECT_EQ(ProbeReg(25), bits >> 32);
  // 0xE000E010 + 0x4. The reload register has 24 bits, so 0x00FFFFFF is its largest value and
  // reads back unchanged.
  EXPECT_EQ(ProbeMem(0xE000E014), 0x00FFFFFFu);
}

TEST_F(RegisterModel, FieldWritesFollowModifiedWriteValuesAndConstraints) {
  ASSERT_TRUE(RunToAddr(symbols.at("clamp")));
  CRegisterItem* r5 = core->Children[5];
  CRegisterItem* bit2 = Field(r5, QStringLiteral("B2"), 2, 1);
  // The field was added after the model took the tree, so the subtree is linked before the field
  // is used.
  model->LinkSubtree(core);
  const QModelIndex reg = Idx(r5);
  struct Case {
    I32 mwv;
    U64 value;
    U64 written;
  };
  // All cases start from the register value 0xF and the field at bit 2. One-to-clear writes only 1
  // << 2 = 0x4, leaving zeros for the other bits. Zero-to-set writes ones everywhere except bit 2.
  // Without a special rule the other bits are kept: 0xF with bit 2 cleared is 0xB.
  for (const Case& c : {Case{MWV_ONE_TO_CLEAR, 1, 0x4}, Case{MWV_ZERO_TO_SET, 0, 0xFFFFFFFFFFFFFFFBull},
                        Case{MWV_NONE, 0, 0xB}}) {
    SCOPED_TRACE(c.mwv);
    r5->ModifiedWriteValues = c.mwv;
    ASSERT_TRUE(model->WriteFieldValue(reg, bit2, c.value, bit2->Mask, bit2->Lsb, 0xF));
    Settle();
    // The expected value is 64 bits wide and the register 32, so only the low word is compared:
    // 0xFFFFFFFB for the zero-to-set case.
    EXPECT_EQ(ProbeReg(5), c.written & 0xFFFFFFFFu);
  }

  r5->Constraint.writeAsRead = 1;
  // The second argument is the value to write and the third the value last read; under this
  // constraint only an equal value may be written back.
  EXPECT_TRUE(model->CheckWriteConstraint(r5, 5, 5));
  EXPECT_FALSE(model->CheckWriteConstraint(r5, 6, 5));

  CRegisterItem* mode = Field(r5, QStringLiteral("MODE"), 0, 2);
  mode->Constraint.useEnumeratedValues = 1;
  mode->Values.insert(0, {0, QStringLiteral("A"), QString()});
  mode->Values.insert(1, {1, QStringLiteral("B"), QString()});
  g_warnings.clear();
  // The value 2 fits into the two bits of MODE but has no entry in Values, which the constraint
  // demands.
  EXPECT_FALSE(model->WriteFieldValue(reg, mode, 2, mode->Mask, mode->Lsb, 0));
  EXPECT_TRUE(g_warnings.contains(
      QStringLiteral("Cannot write register \"MODE\": value 0x2 does not fulfill write constraint.")))
      << g_warnings.join('\n').toStdString();
}

TEST_F(RegisterModel, OfflineWritesGoToTheCaches) {
  DEVICE_JOB job = MakeJob(JT_DISCONNECT);
  Run(job);
  ASSERT_FALSE(dev->IsConnected());
  ASSERT_TRUE(model->WriteRegisterValue(core->Children[4], 0x55AA));
  U64 value = 0;
  // A return of 0 means that the cache holds the register. With no connection, this is the only
  // place the written value can have gone.
  ASSERT_EQ(Core::GetRegCacheValue(4, &value), 0);
  EXPECT_EQ(value, 0x55AAu);
  EXPECT_TRUE(model->WriteRegisterValue(rvr, 0x1234));
  // RVR has no register number, so its offline value is fetched by item instead of from the
  // register cache.
  EXPECT_TRUE(model->GetOfflineRegisterValue(rvr, &value));
  EXPECT_EQ(value, 0x1234u);
}

TEST_F(RegisterModel, ValueAndAddressTexts) {
  ASSERT_TRUE(RunToAddr(symbols.at("clamp")));
  model->WriteRegisterValue(core->Children[6], 0x12345678);
  model->WriteRegisterValue(xpsr, 0x61000000);
  model->WriteRegisterValue(fpu->Children[0], 0x3FC00000);
  Settle();
  // Drops the cached registers, so that the texts below come from a fresh read of the target.
  DataManager_GetCacheHooks().InvalidateRegCaches();
  Expand(core);
  Expand(fpu);
  // In read mode 1 the rows are filled by the time RequestRowData returns, so no wait follows;
  // mode 0 is restored at once.
  model->SetReadMode(1);
  model->RequestRowData(Idx(core->Children[0], REG_COLUMN_VALUE));
  model->RequestRowData(Idx(fpu->Children[0], REG_COLUMN_VALUE));
  model->SetReadMode(0);

  const QModelIndex r6 = Idx(core->Children[6], REG_COLUMN_VALUE);
  EXPECT_EQ(model->GetValueText(r6, false), QStringLiteral("0x12345678"));
  // The format is the number base: 2 gives all 32 digits with leading zeros, and 16 goes back to
  // hexadecimal.
  model->SetRowRoleValue(r6, ROLE_DISPLAY_FORMAT, 2, false, true);
  EXPECT_EQ(model->GetValueText(r6, false), QStringLiteral("b'00010010001101000101011001111000"));
  model->SetRowRoleValue(r6, ROLE_DISPLAY_FORMAT, 16, false, true);
  U64 parsed = 0;
  // The parser follows the row's format, so the digits are hexadecimal without a prefix, and the
  // blank between the groups is skipped.
  EXPECT_TRUE(model->ParseValueText(r6, QStringLiteral("1234 5678"), &parsed));
  EXPECT_EQ(parsed, 0x12345678u);

  // The top four bits of 0x61000000 are 0110, so Z and C are set and appear as capitals, N and V
  // as small letters.
  EXPECT_EQ(model->GetFlagLetters(xpsr), QStringLiteral("nZCv"));
  EXPECT_TRUE(model->GetValueText(Idx(xpsr, REG_COLUMN_VALUE), false).endsWith(QStringLiteral(" (nZCv)")));
  EXPECT_EQ(model->GetValueText(Idx(fpu->Children[0], REG_COLUMN_VALUE), false), QStringLiteral("1.5"));
  EXPECT_TRUE(model->setData(Idx(fpu->Children[0], REG_COLUMN_VALUE), QStringLiteral("2.5"), Qt::EditRole));
  Settle();
  // The single-precision pattern of 2.5, whereas D0 would take the 64-bit pattern.
  EXPECT_EQ(ProbeReg(24), 0x40200000u);

  // Seventeen one-bit fields are too many for flag letters, so the text stays empty; xPSR with its
  // four flags gets them.
  CRegisterItem* many = Reg(core, QStringLiteral("MANY"), {16});
  for (int i = 0; i < 17; ++i) Field(many, QStringLiteral("F%1").arg(i), static_cast<U8>(i), 1);
  EXPECT_EQ(model->GetFlagLetters(many), QString());

  CRegisterItem* wide = Field(xpsr, QStringLiteral("IT"), 8, 4);
  CRegisterItem* bit5 = Field(xpsr, QStringLiteral("T"), 5, 1);
  model->LinkSubtree(cpu);
  EXPECT_EQ(model->GetAddressText(Idx(bit5, REG_COLUMN_ADDRESS), true), QStringLiteral("[5]"));
  // The upper bit is 8 + 4 - 1 = 11; a field of one bit shows a single number, as above.
  EXPECT_EQ(model->GetAddressText(Idx(wide, REG_COLUMN_ADDRESS), true), QStringLiteral("[11:8]"));
  EXPECT_EQ(model->GetAddressText(Idx(odrA, REG_COLUMN_ADDRESS), false), QStringLiteral("0x40020014"));

  // SysTick's control register with its ENABLE bit set.
  {
    ProbePause pause;
    U32 one = 1;
    // CSR is at offset 0, so the peripheral's base is its address, and bit 0 is the ENABLE field.
    ASSERT_GE(QUORIXARM_WriteMemEx(0xE000E010, sizeof one, &one, 4), 0);
  }
  Expand(enable->Parent);
  model->SetReadMode(1);
  model->RequestRowData(Idx(enable->Parent, REG_COLUMN_VALUE));
  model->SetReadMode(0);
  EXPECT_EQ(model->GetValueText(Idx(enable, REG_COLUMN_VALUE), true), QStringLiteral("ENABLED(1)"));
  model->FillFieldToolTip(enable);
  const CToolTip* tip = CToolTip::GetInstance();
  ASSERT_EQ(tip->GetNames(), QStringList{QStringLiteral("value")});
  EXPECT_EQ(tip->GetValues(), QStringList{QStringLiteral("1 (Counter on)")});

  rvr->ReadAction = RA_CLEAR;
  EXPECT_EQ(model->GetValueText(Idx(rvr, REG_COLUMN_VALUE), true), QStringLiteral("--------"));
  model->FillRegisterToolTip(rvr);
  // The exact list also shows that filling the tooltip replaces the "value" line left by the
  // field's tooltip.
  EXPECT_EQ(tip->GetNames(), (QStringList{QStringLiteral("read side effect"), QStringLiteral("Address")}));
  EXPECT_EQ(tip->GetValues().value(0), QStringLiteral("clear"));

  model->LinkSubtree(cpu);
  CRegisterItem* seven = CRegisterItem::MakeGroup(REG_KIND_GROUP, QStringLiteral("Seven"));
  for (int i = 0; i < 7; ++i) Reg(seven, QStringLiteral("X%1").arg(i), {i});
  model->AppendTopLevelItem(seven);
  // A group has no value of its own and shows the number of its registers.
  EXPECT_EQ(model->GetValueText(Idx(seven, REG_COLUMN_VALUE), true), QStringLiteral("7 Registers"));
}

TEST_F(RegisterModel, ItemModelInterface) {
  // Static because a Qt message handler is a plain function pointer and its lambda cannot capture
  // a local list; cleared since it outlives a single run.
  static QStringList failures;
  failures.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
        if (QLatin1String(context.category) == QLatin1String("qt.modeltest")) failures.append(text);
      });
  { QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Warning); }
  // The tester ended with its block above, so it does not check the changes made below, and Qt
  // messages go to the former handler again.
  qInstallMessageHandler(previous);
  // Every column of a row has the row's children: the model's own row-state updates walk them in the
  // column they start in (the Value column). Views ask column 0 only. Nothing else may fail.
  ASSERT_EQ(failures.size(), 1) << failures.join('\n').toStdString();
  EXPECT_TRUE(failures[0].contains(QStringLiteral("childIndex != childIndex1"))) << failures[0].toStdString();

  EXPECT_EQ(model->rowCount(), 2);
  EXPECT_EQ(model->headerData(REG_COLUMN_AUTO, Qt::Horizontal).toString(), QStringLiteral("Auto"));

  // Check boxes: one of GPIOA's three registers checked shows the peripheral partially checked, and a copy
  // of the model sees the same flags.
  const CRegisterItem* gpioa = odrA->Parent;
  ASSERT_TRUE(model->setData(Idx(odrA, REG_COLUMN_AUTO), Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(model->data(Idx(gpioa, REG_COLUMN_AUTO), Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
  EXPECT_EQ(model->data(Idx(peripherals, REG_COLUMN_AUTO), Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
  // Registers of the CPU have no check box outside selection mode, so the check state is an
  // invalid variant.
  EXPECT_FALSE(model->data(Idx(core->Children[0], REG_COLUMN_AUTO), Qt::CheckStateRole).isValid());
  {
    CRegistersDataModel copy(nullptr, *model);
    EXPECT_EQ(copy.data(copy.IndexOf(odrA, REG_COLUMN_AUTO), Qt::CheckStateRole).toInt(), Qt::Checked);
    // Checking a peripheral checks all its registers. The result is read from the first model
    // after the copy is gone, which shows that both work on the same items.
    ASSERT_TRUE(copy.setData(copy.IndexOf(gpioa, REG_COLUMN_AUTO), Qt::Checked, Qt::CheckStateRole));
  }
  EXPECT_EQ(model->data(Idx(gpioa, REG_COLUMN_AUTO), Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(model->data(Idx(odrA, REG_COLUMN_AUTO), Qt::ToolTipRole).toString(),
            QStringLiteral("Check to update SFR while CPU is running"));

  // Edit flags: read-only, write-only, and every row of a read-only copy.
  CRegisterItem* r1 = core->Children[1];
  CRegisterItem* r2 = core->Children[2];
  r1->Access = REG_ACCESS_READ_ONLY;
  r2->Access = REG_ACCESS_WRITE_ONLY;
  EXPECT_FALSE(model->flags(Idx(r1, REG_COLUMN_VALUE)) & Qt::ItemIsEditable);
  EXPECT_TRUE(model->flags(Idx(r2, REG_COLUMN_VALUE)) & Qt::ItemIsEditable);
  EXPECT_FALSE(model->flags(Idx(r2, REG_COLUMN_NAME)) & Qt::ItemIsEditable);
  {
    QTreeView other(window);
    CRegistersDataModel copy(&other, *model);
    // Read-only applies to this copy alone: the same R2 row was editable in the first model just
    // above.
    copy.SetReadOnly(true);
    EXPECT_FALSE(copy.flags(copy.IndexOf(r2, REG_COLUMN_VALUE)) & Qt::ItemIsEditable);
  }

  // Selection mode: no header text in the Auto column, boxes on all rows but fields.
  model->SetSelectionMode(true);
  EXPECT_EQ(model->headerData(REG_COLUMN_AUTO, Qt::Horizontal).toString(), QString());
  EXPECT_TRUE(model->flags(Idx(core->Children[0], REG_COLUMN_AUTO)) & Qt::ItemIsUserCheckable);
  EXPECT_FALSE(model->flags(Idx(enable, REG_COLUMN_AUTO)) & Qt::ItemIsUserCheckable);
  model->SetSelectionMode(false);
}

TEST_F(RegisterModel, CompletionsMarkOnlyTheirRows) {
  ASSERT_TRUE(RunToAddr(symbols.at("clamp")));
  Expand(core);
  Expand(odrA);
  const QModelIndex group = Idx(core, REG_COLUMN_VALUE);
  std::vector<U32> numbers;
  for (const CRegisterItem* r : core->Children) numbers.push_back(static_cast<U32>(r->Index[0]));
  const auto loaded = [&](const QModelIndex& i) { return model->data(i, ROLE_REQUEST_STATE).toInt() == 1; };
  // A kind-3 group: exactly its numbers in order.
  std::vector<U32> shorter(numbers.begin(), numbers.end() - 1);
  // Leaves out the last number, 22 for CONTROL, so the group is not complete and must not count as
  // loaded.
  model->RefreshRegisterRows(static_cast<U32>(shorter.size()), shorter.data());
  EXPECT_FALSE(loaded(group));
  std::vector<U32> swapped = numbers;
  std::swap(swapped[0], swapped[1]);
  // The same numbers with the first two exchanged: a completion in another order does not match
  // the group either.
  model->RefreshRegisterRows(static_cast<U32>(swapped.size()), swapped.data());
  EXPECT_FALSE(loaded(group));
  model->RefreshRegisterRows(static_cast<U32>(numbers.size()), numbers.data());
  EXPECT_TRUE(loaded(group));

  // Memory completions count for the default zone only.
  U8 bytes[4] = {}, st[4] = {};
  const QModelIndex odr = Idx(odrA, REG_COLUMN_NAME);
  // Address and length fit ODR of GPIOA exactly; only the zone name differs from the call that
  // succeeds.
  model->OnDeviceReadMemDone(0x40020014, 4, "Other", bytes, st);
  EXPECT_FALSE(loaded(odr));
  model->OnDeviceReadMemDone(0x40020014, 4, "Default", bytes, st);
  EXPECT_TRUE(loaded(odr));

  // A group made for a register's group name is marked as well; it is read the same way.
  CRegisterItem* named = CRegisterItem::MakeGroup(REG_KIND_NAMED_GROUP, QStringLiteral("Named"));
  Reg(named, QStringLiteral("A"), {0});
  Reg(named, QStringLiteral("B"), {1});
  model->AppendTopLevelItem(named);
  Expand(named);
  const U32 ab[] = {0, 1};
  // Names exactly the numbers of A and B in their order, the same condition as for the core group.
  model->RefreshRegisterRows(2, ab);
  EXPECT_TRUE(loaded(Idx(named, REG_COLUMN_VALUE)));
}

}  // namespace

namespace {

// A register of 3 bytes is read as 3 bytes and assembled; its row loads and shows the value.
TEST_F(RegisterModel, RegisterOfThreeBytesShowsItsValue) {
  ASSERT_TRUE(RunToAddr(symbols.at("clamp")));
  {
    ProbePause pause;
    const U32 value = 0x00ABCDEF;
    ASSERT_GE(QUORIXARM_WriteMemEx(0xE000E014, sizeof value, &value, 4), 0);  // the reload value
  }
  // Moves the 24-bit register from offset 0x8 onto the reload register at 0xE000E014. That one
  // keeps the value just written, so its low three bytes EF, CD, AB in memory must come out as
  // 0xABCDEF.
  cvr24->AddressOffset = 0x4;
  Expand(cvr24);
  const QModelIndex row = Idx(cvr24, REG_COLUMN_NAME);
  model->SetReadMode(1);
  model->RequestRowData(row);
  model->SetReadMode(0);
  EXPECT_EQ(model->data(row, ROLE_REQUEST_STATE).toInt(), 1);
  bool valid = false;
  EXPECT_EQ(model->GetContextRegisterValue(cvr24, &valid), 0xABCDEFu);
  EXPECT_TRUE(valid);
  EXPECT_EQ(model->GetValueText(Idx(cvr24, REG_COLUMN_VALUE), false), QStringLiteral("0xABCDEF"));
  U64 direct = 0;
  // Reads the register without a row request, so the second way to a value is checked for three
  // bytes as well.
  EXPECT_TRUE(model->ReadRegisterValue(cvr24, &direct));
  EXPECT_EQ(direct, 0xABCDEFu);
}

// A system register the target does not know: the failed read is neither cached nor shown as a value.
TEST_F(RegisterModel, FailedSystemRegisterReadIsNotCached) {
  ASSERT_TRUE(RunToAddr(symbols.at("clamp")));
  Expand(sysReg);
  model->SetReadMode(1);
  model->RequestRowData(Idx(sysReg, REG_COLUMN_VALUE));
  model->SetReadMode(0);
  U64 value = 0;
  // Any result but 0 means that there is no cached value; a cached failure would later pass for a
  // real reading.
  EXPECT_NE(Core::GetSysRegValue("nosuchreg", &value), 0);
  EXPECT_EQ(model->GetValueText(Idx(sysReg, REG_COLUMN_VALUE), true), QStringLiteral("--------"));
  EXPECT_FALSE(model->ReadRegisterValue(sysReg, &value));
}

// A write whose job the device refuses reports failure, so that no caller waits for it.
TEST_F(RegisterModel, RefusedWriteJobIsNoWrite) {
  ASSERT_TRUE(RunToAddr(symbols.at("clamp")));
  CRegistersDataModel::GetInstance()->BuildCoreRegisterGroup();
  {
    ProbePause pause;
    const U32 index = 4;
    const U64 v = 1;
    int queued = 0;
    while (queued < 20000 && dev->WriteRegsAsync(1, &index, &v) == 0) ++queued;
    ASSERT_LT(queued, 20000);
    // With the queue full, both ways of writing must return false: through the model and by key.
    EXPECT_FALSE(model->WriteRegisterValue(core->Children[4], 7));
    EXPECT_FALSE(CRegisterWindow::WriteRegisterByKey(4, 7));
  }
  Settle();
  // Once the queue is empty the same calls succeed. The write of 9 comes after the write of 7, so
  // 9 is what the register must hold in the end.
  EXPECT_TRUE(model->WriteRegisterValue(core->Children[4], 7));
  EXPECT_TRUE(CRegisterWindow::WriteRegisterByKey(4, 9));
  Settle();
  EXPECT_EQ(ProbeReg(4), 9u);
}

}  // namespace

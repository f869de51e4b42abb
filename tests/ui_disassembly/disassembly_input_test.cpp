// The disassembly window's input on the simulated Cortex-M4 with cm4_o0: instruction steps against
// gdb-multiarch's stepi on qemu (tests/target/expected/step_stops.txt, case stepi_main), stepping over the
// calls of main, run to cursor and next PC, the cursor, keys and mouse, the tooltips (a global's value
// against gdb-multiarch's print at the same stop, expected/print_at_main_cm4_o0.txt from
// make_print_expected.py) and the plug-in actions.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <fstream>
#include <sstream>

#include "../target/sim_session.h"
#include "../ui_source/command_recorder.h"
#include "../ui_widgets/modal_driver.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/dasm_cache.h"
#include "debuginfo/line_table.h"
#include "foundation/app.h"
#include "foundation/sys_var_ids.h"
#include "plugins/javascript.h"
#include "plugins/javascript_manager.h"
#include "ui/widgets/tooltip.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/source/source_window.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QPoint& p, std::ostream* os) { *os << '(' << p.x() << ", " << p.y() << ')'; }

namespace {

// The program counters of a case of the gdb table, its start first.
std::vector<U64> GdbStops(const std::string& name) {
  std::vector<U64> out;
  std::ifstream in(CORVANE_SOURCE_DIR "/tests/target/expected/step_stops.txt");
  std::string line;
  bool take = false;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string s; std::getline(fields, s, '\t');) f.push_back(s);
    if (f[0] == "case") {
      take = f.size() > 1 && f[1] == name;
    } else if (take && f[0] != "f" && f[0] != "v" && f.size() >= 3) {
      out.push_back(std::stoull(f[2], nullptr, 16));
    }
  }
  return out;
}

class DisassemblyInput : public SimSession {
 protected:
  void SetUp() override {
    Open("cm4_o0");
    if (HasFatalFailure()) return;
    CorePlugin_SetCurrentCoreId(0x0E000001);
    CBreakpointWindow::GetInstance();
    w = CDisassemblyWindow::GetInstance();
    w->resize(800, 400);
    w->show();
    QApplication::processEvents();
    w->OnProgramFileOpened(QString::fromStdString(path("cm4_o0")));
    main = symbols.at("main");
  }
  void TearDown() override {
    delete w;
    SimSession::TearDown();
    if (CSourceWindow::Exists()) delete CSourceWindow::GetInstance();
  }
  void Settle() {
    for (int i = 0; i < 1000 && w->GetWorkTimer()->isActive(); ++i) w->OnWorkTimerTimeout();
  }
  // Halted at main with the window following, as after a halt: no cursor.
  void HaltAtMain() {
    ASSERT_TRUE(RunToAddr(main));
    w->Update(main, 0);
    Settle();
    // Painting measures the widest line, which bounds block-selection columns.
    w->GetCanvas()->repaint();
    ASSERT_EQ(w->GetCursorPos(), QPoint(-1, -1));
  }
  U64 WaitForStep() {
    EXPECT_TRUE(DrainUntil([&] { return listener.Has("Stepped"); }));
    return dev->GetCachedPC();
  }
  void Key(int key, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QTest::keyClick(w->GetCanvas(), Qt::Key(key), m);
  }
  QPoint PointOf(int column, int line) const {
    return QPoint(column * w->GetCharWidth() - w->GetCharWidth() / 2 + 1,
                  (line - w->GetTopLine()) * w->GetLineHeight() + w->GetLineHeight() / 2);
  }
  QString Hex(U64 a) const {
    return QStringLiteral("0x") + QString::number(a, 16).toUpper().rightJustified(8, u'0');
  }

  CDisassemblyWindow* w = nullptr;
  U64 main = 0;
};

// 200 instruction steps from main's first instruction go where gdb's stepi goes on qemu, each announced
// to the listeners before it is queued; the semihosting trap on the way (bkpt 0xab at 0xc5e) included: the
// step that stops on it asks the service, the next leaves it.
TEST_F(DisassemblyInput, InstructionStepsFollowGdbStepi) {
  const std::vector<U64> want = GdbStops("stepi_main");
  ASSERT_EQ(want.size(), 201u);
  ASSERT_EQ(want[0], main);
  ASSERT_TRUE(RunToAddr(main));
  constexpr U64 kSemihostingTrap = 0xc5e;
  ASSERT_NE(std::find(want.begin(), want.end(), kSemihostingTrap), want.end());
  for (size_t i = 1; i < want.size(); ++i) {
    listener.Clear();
    ASSERT_EQ(w->StepInstAsync(), 0);
    EXPECT_TRUE(listener.Has("AboutToStep"));
    ASSERT_EQ(WaitForStep(), want[i]) << "step " << i;
  }
}

// A call steps over to the instruction after it with the stack as before and no step announcement; any
// other instruction is one instruction step.
TEST_F(DisassemblyInput, StepOverRunsOverEachCallOfMain) {
  // The calls of main in arm-none-eabi-objdump -d; fw_finish does not come back.
  for (U64 bl : {0x6cull, 0x72ull, 0x76ull, 0x7cull}) {
    if (dev->GetCachedPC() != bl) {
      ASSERT_TRUE(RunToAddr(bl)) << std::hex << bl;
    }
    const U64 sp = dev->GetCachedSP();
    listener.Clear();
    ASSERT_EQ(w->StepOverInstAsync(), 0);
    const bool halted = DrainUntil([&] { return listener.Has("HaltDone 4"); }, 120000);
    if (!halted)
      for (const auto& c : listener.calls) ADD_FAILURE() << c;
    ASSERT_TRUE(halted) << std::hex << bl;
    EXPECT_EQ(dev->GetCachedPC(), bl + 4) << std::hex << bl;
    EXPECT_EQ(dev->GetCachedSP(), sp) << std::hex << bl;
    EXPECT_FALSE(listener.Has("AboutToStep")) << std::hex << bl;
  }
  // Not a call: an instruction step.
  listener.Clear();
  ASSERT_EQ(w->StepOverInstAsync(), 0);
  EXPECT_TRUE(listener.Has("AboutToStep"));
  EXPECT_EQ(WaitForStep(), 0x82u);
}

// Right after a halt there is no cursor: both commands take the PC's address; with a cursor its line's,
// always with eight digits on this core.
TEST_F(DisassemblyInput, RunToCursorAndNextPcTakeTheCursorOrThePc) {
  HaltAtMain();
  CommandRecorder runTo("Debug.RunTo"), nextPc("Debug.SetNextPC");
  w->UpdateActions();
  for (const char* name : {"actionAsmRunToCursor", "actionAsmSetNextPC"}) {
    ASSERT_TRUE(w->GetAction(name)->isEnabled()) << name;
    w->GetAction(name)->trigger();
  }
  EXPECT_EQ(runTo.calls, QList<QStringList>{{QStringLiteral("0x00000060")}});
  EXPECT_EQ(nextPc.calls, QList<QStringList>{{QStringLiteral("0x00000060")}});
  ASSERT_EQ(runTo.echoes.size(), 1);
  EXPECT_TRUE(runTo.echoes[0].contains(QStringLiteral("0x00000060"))) << runTo.echoes[0].toStdString();

  w->SetCursorPos(3, w->GetLineOfAddr(0x7c));
  w->GetAction("actionAsmRunToCursor")->trigger();
  w->GetAction("actionAsmSetNextPC")->trigger();
  ASSERT_EQ(runTo.calls.size(), 2);
  EXPECT_EQ(runTo.calls[1], QStringList{QStringLiteral("0x0000007C")});
  EXPECT_EQ(nextPc.calls[1], QStringList{QStringLiteral("0x0000007C")});
  // The text the command was given runs the target there.
  bool ok = false;
  EXPECT_TRUE(RunToAddr(runTo.calls[1][0].toULongLong(&ok, 16)));
}

// The cursor moves of the keys, one case per edge: from a start, the keys, and where cursor, anchor and top
// line end (relative to main's line; INT_MIN: the line's text length).
struct KEY_CASE {
  const char* name;
  int column, line;  // start; line relative to main's
  std::vector<std::pair<int, Qt::KeyboardModifiers>> keys;
  int wantColumn, wantLine;  // INT_MIN column: the end of the wanted line
  int anchorColumn, anchorLine;
  int topDelta;  // the top line's change
  bool block;
};

TEST_F(DisassemblyInput, KeysMoveTheCursorAsTheirTableSays) {
  HaltAtMain();
  w->GetCanvas()->setFocus();
  QApplication::processEvents();
  const int m = w->GetLineOfAddr(main);
  ASSERT_GT(m, 2);
  const int visible = w->GetVisibleLineCount();
  const Qt::KeyboardModifiers none = Qt::NoModifier, shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier,
                              alt = Qt::AltModifier;
  const std::vector<KEY_CASE> cases = {
      {"left at column 0 goes to the end of the line above",
       0,
       1,
       {{Qt::Key_Left, none}},
       INT_MIN,
       0,
       INT_MIN,
       0,
       0,
       false},
      {"right at the end goes to column 0 below", INT_MAX, 0, {{Qt::Key_Right, none}}, 0, 1, 0, 1, 0, false},
      {"block selection keeps moving along the line", 0, 1, {{Qt::Key_Left, alt}}, 0, 1, 0, 1, 0, true},
      {"shift extends, a move without it collapses",
       2,
       0,
       {{Qt::Key_Right, shift}, {Qt::Key_Right, shift}, {Qt::Key_Down, shift}},
       4,
       1,
       2,
       0,
       0,
       false},
      {"a move without shift collapses",
       2,
       0,
       {{Qt::Key_Right, shift}, {Qt::Key_Right, none}},
       4,
       0,
       4,
       0,
       0,
       false},
      {"ctrl with up and down scrolls only",
       2,
       1,
       {{Qt::Key_Down, ctrl}, {Qt::Key_Down, ctrl}},
       2,
       1,
       2,
       1,
       2,
       false},
      {"home", 5, 1, {{Qt::Key_Home, none}}, 0, 1, 0, 1, 0, false},
      {"end", 0, 1, {{Qt::Key_End, none}}, INT_MIN, 1, INT_MIN, 1, 0, false},
      {"shift end selects to the end", 0, 1, {{Qt::Key_End, shift}}, INT_MIN, 1, 0, 1, 0, false},
      {"ctrl page down goes to the last full line, no scroll",
       1,
       0,
       {{Qt::Key_PageDown, ctrl}},
       1,
       INT_MIN + 1,
       1,
       INT_MIN + 1,
       0,
       false},
      {"page down scrolls and moves by a page",
       1,
       0,
       {{Qt::Key_PageDown, none}},
       1,
       visible,
       1,
       visible,
       visible,
       false},
      {"page up and down return",
       1,
       0,
       {{Qt::Key_PageDown, none}, {Qt::Key_PageUp, none}},
       1,
       0,
       1,
       0,
       0,
       false},
  };
  for (const KEY_CASE& c : cases) {
    SCOPED_TRACE(c.name);
    w->ShowAddress(main, true, false);
    Settle();
    w->GetCanvas()->repaint();
    const int top = w->GetTopLine();
    w->SetCursorPos(c.column, m + c.line);
    for (const auto& k : c.keys) {
      Key(k.first, k.second);
      Settle();
    }
    auto resolveLine = [&](int rel) { return rel == INT_MIN + 1 ? top + visible - 2 : m + rel; };
    const int wantLine = resolveLine(c.wantLine), anchorLine = resolveLine(c.anchorLine);
    auto resolveColumn = [&](int col, int line) {
      return col == INT_MIN ? static_cast<int>(w->GetLineText(line).size()) : col;
    };
    EXPECT_EQ(w->GetCursorPos(), QPoint(resolveColumn(c.wantColumn, wantLine), wantLine));
    EXPECT_EQ(w->GetAnchorPos(), QPoint(resolveColumn(c.anchorColumn, anchorLine), anchorLine));
    EXPECT_EQ(w->GetTopLine() - top, c.topDelta);
    EXPECT_EQ(w->IsBlockSelection(), c.block);
  }
}

// Up and down keep the column of the last horizontal move across a shorter line; Ctrl+Home and Ctrl+End go
// to the first and last line; a key without a cursor starts on the PC's line.
TEST_F(DisassemblyInput, VerticalMovesKeepTheRememberedColumn) {
  HaltAtMain();
  w->GetCanvas()->setFocus();
  const int m = w->GetLineOfAddr(main);
  // The key puts the cursor on the PC line first, then moves it.
  Key(Qt::Key_Down);
  EXPECT_EQ(w->GetCursorPos(), QPoint(0, m + 1));
  // A label or source line above main is shorter than main's instruction line.
  int shortLine = -1;
  for (int l = m - 1; l >= 0 && shortLine < 0; --l)
    if (w->GetLineText(l).size() + 4 < w->GetLineText(m).size()) shortLine = l;
  ASSERT_GE(shortLine, 0);
  const int column = static_cast<int>(w->GetLineText(m).size()) - 2;
  w->SetCursorPos(column, m);
  for (int l = m; l > shortLine; --l) Key(Qt::Key_Up);
  EXPECT_EQ(w->GetCursorPos().y(), shortLine);
  EXPECT_LT(w->GetCursorPos().x(), column);
  for (int l = shortLine; l < m; ++l) Key(Qt::Key_Down);
  EXPECT_EQ(w->GetCursorPos(), QPoint(column, m));
  EXPECT_EQ(w->GetRememberedColumn(), column);
  Key(Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(w->GetCursorPos(), QPoint(0, 0));
  Key(Qt::Key_End, Qt::ControlModifier);
  Settle();
  EXPECT_EQ(w->GetCursorPos().x(), 0);
  EXPECT_GE(w->GetCursorPos().y(), m);
}

// Space and a double click run Show.Source: an instruction line with its address, a label or source line
// with its source location; Backspace goes back; a keyboard menu opens at the cursor line; a right click
// inside a selection keeps it, without one it moves the cursor.
TEST_F(DisassemblyInput, MouseAndCommandKeys) {
  HaltAtMain();
  w->GetCanvas()->setFocus();
  CommandRecorder showSource("Show.Source");
  const int m = w->GetLineOfAddr(main);
  w->SetCursorPos(0, m + 2);
  Key(Qt::Key_Space);
  ASSERT_EQ(showSource.calls.size(), 1);
  EXPECT_EQ(showSource.calls[0], QStringList{Hex(w->GetLineAddr(m + 2))});

  QTest::mouseDClick(w->GetCanvas(), Qt::LeftButton, Qt::NoModifier, PointOf(3, m + 1));
  ASSERT_EQ(showSource.calls.size(), 2);
  EXPECT_EQ(showSource.calls[1], QStringList{Hex(w->GetLineAddr(m + 1))});
  // The source line of main's first statement sits above its first instruction.
  int prefix = -1;
  for (int l = m - 1; l >= 0 && w->IsPrefixLine(l) && prefix < 0; --l)
    if (w->GetRange().Lines[l].SrcLoc.Line != 0) prefix = l;
  ASSERT_GE(prefix, 0);
  w->SetTopLine(prefix);
  // A double click comes after the press of its first click, which places the cursor.
  QTest::mouseClick(w->GetCanvas(), Qt::LeftButton, Qt::NoModifier, PointOf(1, prefix));
  QTest::mouseDClick(w->GetCanvas(), Qt::LeftButton, Qt::NoModifier, PointOf(1, prefix));
  EXPECT_EQ(w->GetCursorPos().y(), prefix);
  ASSERT_EQ(showSource.calls.size(), 3);
  EXPECT_EQ(showSource.calls[2], QStringList{w->GetRange().Lines[prefix].SrcLoc.ToNumericString()});

  // A click in the right half of a character puts the cursor after it.
  const int cw = w->GetCharWidth();
  QTest::mouseClick(w->GetCanvas(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(4 * cw + cw * 3 / 4, (m - w->GetTopLine()) * w->GetLineHeight() + 2));
  EXPECT_EQ(w->GetCursorPos(), QPoint(5, m));
  QTest::mouseClick(w->GetCanvas(), Qt::LeftButton, Qt::ShiftModifier, PointOf(9, m + 1));
  const QPoint cursor = w->GetCursorPos(), anchor = w->GetAnchorPos();
  EXPECT_EQ(anchor, QPoint(5, m));
  EXPECT_TRUE(w->IsEscapeKeyOpActive());
  QTest::mousePress(w->GetCanvas(), Qt::RightButton, Qt::NoModifier, PointOf(2, m + 3));
  EXPECT_EQ(w->GetCursorPos(), cursor);
  EXPECT_EQ(w->GetAnchorPos(), anchor);
  w->CancelOperation();
  EXPECT_FALSE(w->IsEscapeKeyOpActive());
  QTest::mousePress(w->GetCanvas(), Qt::RightButton, Qt::NoModifier, PointOf(2, m + 3));
  EXPECT_EQ(w->GetCursorPos(), QPoint(2, m + 3));

  QContextMenuEvent keyboard(QContextMenuEvent::Keyboard, QPoint(0, 0), w->mapToGlobal(QPoint(0, 0)));
  const QPoint want = w->mapFromGlobal(
      w->GetCanvas()->mapToGlobal(QPoint(5, w->GetLineHeight() * (m + 3 - w->GetTopLine() + 1) + 5)));
  EXPECT_EQ(w->GetContextMenuPos(&keyboard), want);
  QContextMenuEvent mouse(QContextMenuEvent::Mouse, QPoint(7, 9), w->mapToGlobal(QPoint(7, 9)));
  EXPECT_EQ(w->GetContextMenuPos(&mouse), QPoint(7, 9));

  // Two shown places, then Backspace: back to the first.
  w->ShowAddress(main, true, true);
  w->ShowAddress(symbols.at("compute_run"), true, true);
  Settle();
  const int before = w->GetWaypointPos();
  Key(Qt::Key_Backspace);
  EXPECT_LT(w->GetWaypointPos(), before);
}

// Gaining the focus makes the window the active code window (the source window gives it up), starts the
// cursor blink and announces the cursor: the PC without a cursor, a source line's location from its line.
TEST_F(DisassemblyInput, FocusMakesItTheActiveCodeWindowAndAnnouncesTheCursor) {
  HaltAtMain();
  CSourceWindow* source = CSourceWindow::GetInstance();
  source->SetActive(true);
  w->SetActive(false);
  QSignalSpy inst(w, &CWindow::InstSelected), loc(w, &CWindow::SrcLocSelected);
  w->OnFocusChanged(true);
  EXPECT_TRUE(w->IsActive());
  EXPECT_FALSE(source->IsActive());
  ASSERT_GE(inst.count(), 1);
  EXPECT_EQ(inst.last().value(0).toULongLong(), main);
  // Without a cursor the PC's source location is announced.
  ASSERT_GE(loc.count(), 1);
  EXPECT_EQ(loc.last().value(0).value<CSrcLoc>().Line, 7u);
  int prefix = -1;
  const int m = w->GetLineOfAddr(main);
  for (int l = m - 1; l >= 0 && w->IsPrefixLine(l) && prefix < 0; --l)
    if (w->GetRange().Lines[l].SrcLoc.Line != 0) prefix = l;
  ASSERT_GE(prefix, 0);
  w->SetCursorPos(0, prefix);
  loc.clear();
  w->OnFocusChanged(true);
  ASSERT_EQ(loc.count(), 1);
  EXPECT_EQ(loc.last().value(0).value<CSrcLoc>(), w->GetRange().Lines[prefix].SrcLoc);
  w->OnFocusChanged(false);
}

// At a halt in main: a register name in the operands arms the register tooltip, a symbol its value, a word
// after ";" the comment's; nothing over the address, the encoding or the mnemonic.
TEST_F(DisassemblyInput, TooltipsOfTheWordsOfALine) {
  HaltAtMain();
  const int cw = w->GetCharWidth();
  const int start = w->GetAddrColumnWidth();
  // "mov r0, r3" at 0x6a.
  const QString text = Core::GetCachedDisasmText(0x6a);
  ASSERT_TRUE(text.contains(QStringLiteral("r0"))) << text.toStdString();
  CToolTip* tip = CToolTip::GetInstance();
  auto at = [&](int column) { return QPoint((start + column) * cw + cw / 2 + cw, 5); };
  tip->Clear();
  const int r0 = static_cast<int>(text.indexOf(QStringLiteral("r0")));
  EXPECT_TRUE(w->ShowToolTipAt(at(r0), cw, cw, false, true, text));
  EXPECT_TRUE(tip->IsShowPending());
  for (int column : {-start + 1, 0, 1}) {
    tip->Clear();
    EXPECT_FALSE(w->ShowToolTipAt(at(column), cw, cw, false, true, text)) << column;
  }
  EXPECT_TRUE(w->ShowWordToolTip(QStringLiteral("sp"), false, -1, 450));
  EXPECT_TRUE(w->ShowWordToolTip(QStringLiteral("SP"), false, -1, 450));
  EXPECT_FALSE(w->ShowWordToolTip(QString(), false, -1, 450));
  EXPECT_FALSE(w->ShowWordToolTip(QStringLiteral("no_such_symbol_here"), false, -1, 450));
  // A global of the program: the values gdb-multiarch prints at the same stop on qemu.
  std::ifstream printed(CORVANE_SOURCE_DIR "/tests/ui_disassembly/expected/print_at_main_cm4_o0.txt");
  std::string row;
  int globals = 0;
  while (std::getline(printed, row)) {
    if (row.empty() || row[0] == '#') continue;
    std::istringstream fields(row);
    std::string name, hex, dec;
    std::getline(fields, name, '\t');
    std::getline(fields, hex, '\t');
    std::getline(fields, dec, '\t');
    SCOPED_TRACE(name);
    tip->Clear();
    ASSERT_TRUE(w->ShowWordToolTip(QString::fromStdString(name), false, -1, 450));
    const int h = static_cast<int>(tip->GetNames().indexOf(QStringLiteral("Hex")));
    const int d = static_cast<int>(tip->GetNames().indexOf(QStringLiteral("Dec")));
    ASSERT_GE(h, 0);
    ASSERT_GE(d, 0);
    EXPECT_EQ(tip->GetValues()[h].toULongLong(nullptr, 16), std::stoull(hex, nullptr, 16));
    EXPECT_EQ(tip->GetValues()[d].toStdString(), dec);
    ++globals;
  }
  EXPECT_EQ(globals, 1);
  // A word after ";" (the comment starts at column 45 of the instruction text) is the comment's word, even
  // where the operands before it hold a register.
  const QString commented =
      QStringLiteral("ldr      r3, [pc, #32]").leftJustified(45) + QStringLiteral("; active_sensor");
  tip->Clear();
  EXPECT_TRUE(w->ShowToolTipAt(QPoint((start + 45 + 4) * cw + cw / 2, 5), 0, cw, false, true, commented));
  EXPECT_EQ(tip->GetTitle(), QStringLiteral("active_sensor"));
}

// Load asks for a file and sets it as the project's plug-in; Edit Plugin lists the loaded scripts (disabled
// without any) and opens the chosen one; Reload sets every loaded script again, in order.
TEST_F(DisassemblyInput, PluginActions) {
  CommandRecorder setPlugin("Project.SetDisassemblyPlugin"), open("File.Open");
  const QString sample = QStringLiteral(CORVANE_SOURCE_DIR "/tests/plugins/scripts/dasm_sample.js");
  const QString override = QStringLiteral(CORVANE_SOURCE_DIR "/tests/plugins/scripts/dasm_override.js");
  CModalDriver answer([&](QDialog* d) {
    auto* dialog = qobject_cast<QFileDialog*>(d);
    if (!dialog) return false;
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Set Disassembly Support Plugin"));
    dialog->selectFile(sample);
    static_cast<QDialog*>(dialog)->accept();
    return true;
  });
  w->GetAction("actionAsmLoadPlugin")->trigger();
  EXPECT_EQ(setPlugin.calls, QList<QStringList>{{sample}});

  auto editMenu = [&] {
    QMenu menu;
    w->AddEditPluginMenu(&menu);
    return menu.findChild<QMenu*>(QStringLiteral("menuAsmEditPlugin"));
  };
  {
    QMenu menu;
    w->AddEditPluginMenu(&menu);
    QMenu* sub = menu.findChild<QMenu*>(QStringLiteral("menuAsmEditPlugin"));
    ASSERT_TRUE(sub);
    EXPECT_FALSE(sub->isEnabled());
  }
  (void)editMenu;
  CJavaScriptManager* scripts = CJavaScriptManager::Instance();
  ASSERT_EQ(scripts->LoadScript(SCRIPT_PLUGIN_DASM, sample), 0);
  ASSERT_EQ(scripts->LoadScript(SCRIPT_PLUGIN_DASM, override), 0);
  QList<QStringList> loaded;
  {
    QMenu menu;
    w->AddEditPluginMenu(&menu);
    QMenu* sub = menu.findChild<QMenu*>(QStringLiteral("menuAsmEditPlugin"));
    ASSERT_TRUE(sub);
    EXPECT_TRUE(sub->isEnabled());
    // The entries and the reload follow the script manager's order.
    for (CJavaScript* s : scripts->GetScriptsOfType(SCRIPT_PLUGIN_DASM))
      loaded << QStringList{s->GetFilePath()};
    ASSERT_EQ(loaded.size(), 2);
    ASSERT_EQ(sub->actions().size(), 2);
    EXPECT_EQ(sub->actions()[0]->text(), loaded[0][0]);
    EXPECT_EQ(sub->actions()[1]->text(), loaded[1][0]);
    sub->actions()[1]->trigger();
    EXPECT_EQ(open.calls, QList<QStringList>{loaded[1]});
  }
  setPlugin.calls.clear();
  w->UpdateActions();
  EXPECT_TRUE(w->GetAction("actionAsmReloadPlugins")->isEnabled());
  w->GetAction("actionAsmReloadPlugins")->trigger();
  EXPECT_EQ(setPlugin.calls, loaded);
  for (CJavaScript* s : scripts->GetScriptsOfType(SCRIPT_PLUGIN_DASM)) scripts->UnloadScript(s);
}

}  // namespace

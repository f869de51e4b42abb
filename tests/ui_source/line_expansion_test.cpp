// Source line expansion on cm4_o0's src/common/compute.c: the inline rows of every line with code hold the
// disassembly window's text for the addresses arm-none-eabi-objdump -dl lists under that line
// (expected/expansion_cm4_o0_compute.txt, written by make_expansion_expected.py), in the symbol store's
// order; the caret follows expansions and collapses; expanded lines are remembered per file; two address
// blocks get alternating shades; inline rows are indented by their source line's length; a PC on a later
// inline row is marked there and makes the step an instruction step.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "core/core.h"
#include "debuginfo/line_table.h"
#include "editor_test_support.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "source_on_board.h"
#include "target/breakpoint.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/source/side_bar.h"
#include "ui/windows/source/source_editor.h"
#include "ui/windows/source/source_window.h"

namespace {

// Line -> the addresses objdump -dl lists under it.
std::map<int, std::set<U64>> ObjdumpLines() {
  std::map<int, std::set<U64>> out;
  std::ifstream in(CORVANE_SOURCE_DIR "/tests/ui_source/expected/expansion_cm4_o0_compute.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string number, addrs;
    std::getline(fields, number, '\t');
    std::getline(fields, addrs);
    std::istringstream list(addrs);
    for (std::string a; std::getline(list, a, ',');)
      out[std::stoi(number)].insert(std::stoull(a, nullptr, 16));
  }
  return out;
}

class LineExpansion : public SourceOnBoard {
 protected:
  void SetUp() override {
    SourceOnBoard::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_GT(e->GetRowCount(), 100);
  }
  CSrcLoc Loc(int line) const { return CSrcLoc{fileNo, static_cast<U32>(line)}; }
};

// Expand All (as Window.ExpandAll reaches the window) gives every line with code its instructions: objdump's
// addresses of that line, in the symbol store's order, each row the disassembly window's line text; Collapse
// All takes them away and forgets them.
TEST_F(LineExpansion, ExpandAllShowsObjdumpsAddressesOfEachLine) {
  const std::map<int, std::set<U64>> objdump = ObjdumpLines();
  ASSERT_GT(objdump.size(), 100u);
  QSignalSpy toggled(e, &CSourceEditor::LineExpansionStateToggled);
  w->ExpandAll();
  EXPECT_EQ(toggled.count(), 1);
  EXPECT_EQ(toggled.value(0).value(0).toInt(), -1);
  int expanded = 0;
  std::set<int> seen;
  for (int r = 0; r < e->GetRowCount(); ++r) {
    SRC_EDIT_ROW* row = e->GetRow(r);
    if (!row->IsSource || row->HasCode != 1) continue;
    SCOPED_TRACE("line " + std::to_string(row->Line));
    EXPECT_TRUE(row->Expanded);
    EXPECT_TRUE(e->IsLineExpanded(Loc(row->Line)));
    const QList<U64> addrs = ELFW_GetSrcLocCodeAddrs(Loc(row->Line));
    ASSERT_EQ(row->InlineCount, addrs.size());
    auto it = objdump.find(row->Line);
    ASSERT_NE(it, objdump.end());
    EXPECT_EQ(std::set<U64>(addrs.begin(), addrs.end()), it->second);
    const int line = row->Line;
    for (int k = 0; k < addrs.size(); ++k) {
      SRC_EDIT_ROW* inl = e->GetRow(r + 1 + k);
      EXPECT_FALSE(inl->IsSource);
      EXPECT_EQ(inl->Address, addrs[k]);
      EXPECT_EQ(inl->Line, line);
      const QString text = CDisassemblyWindow::GetInstLineText(addrs[k], false, true, false);
      EXPECT_EQ(e->GetRowText(r + 1 + k), QString(e->GetRowIndent(r + 1 + k), u' ') + text);
      // The window prepared the instruction: more than the address.
      EXPECT_GT(text.trimmed().size(), CDisassemblyWindow::GetAddrText(addrs[k]).trimmed().size() + 2)
          << text.toStdString();
    }
    seen.insert(line);
    ++expanded;
  }
  // Every line objdump lists code under is one of them.
  for (const auto& [line, addrs] : objdump) EXPECT_TRUE(seen.count(line)) << "line " << line;
  EXPECT_EQ(expanded, static_cast<int>(objdump.size()));

  w->CollapseAll();
  EXPECT_EQ(e->GetRowCount(), e->GetLineCount());
  for (const auto& [line, addrs] : objdump) EXPECT_FALSE(e->IsLineExpanded(Loc(line))) << line;
}

// The caret keeps its text line when a line above expands or collapses; collapsing the line the caret sits
// in puts it on the source row; a row without code does not toggle.
TEST_F(LineExpansion, CaretFollowsExpansionAndCollapse) {
  const int n = ELFW_GetSrcLocCodeAddrs(Loc(44)).size();
  ASSERT_EQ(n, 7);
  e->SetCursorTextPos(QPoint(3, RowOf(60)));
  const int caretRow = e->GetCursorPos().y();
  e->ToggleRowExpansion(RowOf(44));
  EXPECT_EQ(e->GetCursorPos(), QPoint(3, caretRow + n));
  EXPECT_EQ(e->GetRow(e->GetCursorPos().y())->Line, 60);
  e->ToggleRowExpansion(RowOf(44));
  EXPECT_EQ(e->GetCursorPos(), QPoint(3, caretRow));
  EXPECT_FALSE(e->IsLineExpanded(Loc(44)));

  e->ToggleRowExpansion(RowOf(44));
  e->SetCursorTextPos(QPoint(2, RowOf(44) + 3));
  e->CollapseLine(Loc(44), true);
  EXPECT_EQ(e->GetCursorPos().y(), RowOf(44));
  EXPECT_EQ(e->GetRowCount(), e->GetLineCount());

  // Line 46 is blank.
  ASSERT_FALSE(e->RowHasCode(RowOf(46)));
  QSignalSpy requested(e, &CSourceEditor::LineExpansionRequested);
  e->ToggleRowExpansion(RowOf(46));
  EXPECT_EQ(requested.count(), 0);
  EXPECT_EQ(e->GetRowCount(), e->GetLineCount());
}

// Collapsing without forgetting keeps the lines for the next showing of the document; with forgetting it
// does not.
TEST_F(LineExpansion, ExpandedLinesAreRememberedPerFile) {
  e->RequestLineExpansions({Loc(41), Loc(44)});
  const int expandedRows = e->GetRowCount();
  EXPECT_EQ(expandedRows, e->GetLineCount() + 5 + 7);
  e->CollapseAll(false);
  EXPECT_EQ(e->GetRowCount(), e->GetLineCount());
  EXPECT_TRUE(e->IsLineExpanded(Loc(41)));
  w->ReopenAllDocs();
  EXPECT_EQ(e->GetRowCount(), expandedRows);
  EXPECT_TRUE(e->GetRow(RowOf(44))->Expanded);
  e->CollapseAll(true);
  EXPECT_FALSE(e->IsLineExpanded(Loc(41)));
  w->ReopenAllDocs();
  EXPECT_EQ(e->GetRowCount(), e->GetLineCount());
}

// A line whose instructions lie in two address ranges (a loop's condition after its body) shows two blocks
// whose rows have different background shades.
TEST_F(LineExpansion, TwoAddressBlocksAlternateShades) {
  w->ExpandAll();
  int checked = 0;
  for (int r = 0; r < e->GetRowCount() && checked == 0; ++r) {
    SRC_EDIT_ROW* row = e->GetRow(r);
    if (row->IsSource || row->BlockCounter != 1) continue;
    const int first = r - row->BackDistance + 1;
    ASSERT_EQ(e->GetRow(first)->BlockCounter, 0);
    EXPECT_NE(e->GetRowBackground(first), e->GetRowBackground(r)) << "line " << row->Line;
    // The gap before the block is larger than an instruction.
    EXPECT_GT(row->Address - e->GetRow(r - 1)->Address, U64(Core::GetStaticInfo().MaxInstLen));
    ++checked;
  }
  EXPECT_EQ(checked, 1);
}

// Inline rows are indented by the length of their source line minus one, at most 5 columns: 0, 2 and 5 for
// lines of 1, 3 and 6 characters, and 0 under an empty line; none while the preference is off.
TEST_F(LineExpansion, IndentationFollowsTheSourceLineLength) {
  // compute.c's text with lines 23, 24, 25 and 28 (all with code) replaced.
  QStringList lines = e->GetText().split(u'\n');
  const struct {
    int line;
    const char* text;
    int indent;
  } cases[] = {{23, "x", 0}, {24, "abc", 2}, {25, "abcdef", 5}, {28, "", 0}, {29, "abcdefghij", 5}};
  for (const auto& c : cases) lines[c.line - 1] = QString::fromLatin1(c.text);
  e->SetDocument(lines.join(u'\n'), path);
  QList<CSrcLoc> locs;
  for (const auto& c : cases) locs << Loc(c.line);
  e->RequestLineExpansions(locs);
  for (const auto& c : cases) {
    const int row = RowOf(c.line) + 1;
    ASSERT_FALSE(e->GetRow(row)->IsSource) << c.line;
    EXPECT_EQ(e->GetRowIndent(row), c.indent) << c.line;
    EXPECT_TRUE(e->GetRowText(row).startsWith(
        QString(c.indent, u' ') + CDisassemblyWindow::GetAddrText(e->GetRow(row)->Address).left(1)))
        << c.line;
  }
  ScopedPref off(PREF_INDENT_INLINE_ASSEMBLY, 0);
  e->InvalidateRowFormats();
  for (const auto& c : cases) EXPECT_EQ(e->GetRowIndent(RowOf(c.line) + 1), 0) << c.line;
}

// With the PC on a later instruction of an expanded line the PC mark is on that inline row, not on the source
// row, and Step Into goes by instruction; at the line's first instruction the source row has the mark.
TEST_F(LineExpansion, PcOnAnInlineRowMakesTheStepAnInstructionStep) {
  ASSERT_TRUE(RunToAddr(0x10e));  // the second instruction of line 44
  DrainAll();
  e->RequestLineExpansion(Loc(44));
  DrainAll();
  const int source = RowOf(44);
  EXPECT_FALSE(w->GetRowFlags(source) & SRC_ROW_PC);
  EXPECT_TRUE(w->GetRowFlags(source + 2) & SRC_ROW_PC);
  listener.Clear();
  ASSERT_EQ(w->StepIntoAsync(), 0);
  ASSERT_TRUE(DrainUntil([&] { return listener.Has("Stepped"); }));
  ASSERT_FALSE(listener.jobs.empty());
  EXPECT_EQ(listener.jobs.front().type, U32(JT_STEP_INST));
  EXPECT_EQ(dev->GetCachedPC(), 0x110u);

  // At the line's first address the source row has the mark, the first inline row not.
  ASSERT_TRUE(RunToAddr(0x10c));
  DrainAll();
  EXPECT_TRUE(w->GetRowFlags(source) & SRC_ROW_PC);
  EXPECT_FALSE(w->GetRowFlags(source + 1) & SRC_ROW_PC);
  EXPECT_FALSE(w->GetRowFlags(source + 2) & SRC_ROW_PC);
}

// Breakpoints as the breakpoint window would answer: one set on line 44 (so at its first address 0x10c) or
// one instruction breakpoint at 0x110, in a state.
struct EXPANDED_LINE_MARKS {
  static inline int lineBp = 0;  // state of the source-line breakpoint on line 44
  static inline int instBp = 0;  // state of the instruction breakpoint at 0x110
  static const SOURCE_WINDOW_BP_HOOKS* Hooks() {
    static const SOURCE_WINDOW_BP_HOOKS hooks = {
        [](const CSrcLoc& loc) { return loc.Line == 44 ? lineBp : 0; },
        [](const CSrcLoc& loc) { return loc.Line == 44 && instBp != 0; },
        [](U64 address, bool* byLine) {
          *byLine = address == 0x10c && lineBp != 0;
          return address == 0x10c ? lineBp : address == 0x110 ? instBp : 0;
        },
        [](const CSrcLoc&) { return TP{}; },
        [](U64) { return TP{}; },
        nullptr,
        nullptr,
    };
    return &hooks;
  }
};

// On an expanded line a breakpoint shows its small icon on the row kind it was set on and the large one on
// the other; a click on the inline row of a source-line breakpoint enables or disables it instead of
// clearing.
TEST_F(LineExpansion, BreakpointIconsAndClicksOnAnExpandedLine) {
  ASSERT_TRUE(RunToAddr(0x67a));  // elsewhere in the file: no PC marks on line 44
  DrainAll();
  e->RequestLineExpansion(Loc(44));
  SourceWindow_SetBreakpointHooks(EXPANDED_LINE_MARKS::Hooks());
  const int source = RowOf(44), first = source + 1, third = source + 3;
  ASSERT_EQ(e->GetRow(third)->Address, 0x110u);
  e->EnsureRowVisible(third, 2);
  struct CASE {
    const char* what;
    int lineBp, instBp;
    int sourceIcon, firstIcon, thirdIcon;
    int firstClick;  // the command of a click on the first inline row
  } cases[] = {
      {"line breakpoint on", BP_STATE_ON, 0, SBI_BP, SBI_BP_LARGE, SBI_GREY_DOT, 376},
      {"line breakpoint off", BP_STATE_DISABLED, 0, SBI_BP_CLEAR, SBI_BP_DISABLED_LARGE, SBI_GREY_DOT, 375},
      {"instruction breakpoint on", 0, BP_STATE_ON, SBI_BP_LARGE, SBI_GREY_DOT, SBI_BP, 373},
      {"instruction breakpoint off", 0, BP_STATE_DISABLED, SBI_BP_LARGE, SBI_GREY_DOT, SBI_BP_CLEAR, 373},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    EXPANDED_LINE_MARKS::lineBp = c.lineBp;
    EXPANDED_LINE_MARKS::instBp = c.instBp;
    int icon = -1, marker = -1;
    w->GetRowIconAndMarker(source, &icon, &marker);
    EXPECT_EQ(icon, c.sourceIcon);
    w->GetRowIconAndMarker(first, &icon, &marker);
    EXPECT_EQ(icon, c.firstIcon);
    w->GetRowIconAndMarker(third, &icon, &marker);
    EXPECT_EQ(icon, c.thirdIcon);
    EXPECT_EQ(w->GetSidebarClickCommand(first - e->GetFirstVisibleRow()), c.firstClick);
  }
  SourceWindow_SetBreakpointHooks(nullptr);
}

}  // namespace

// The disassembly window on the simulated boards. Its lines are checked against the committed listings of
// arm-none-eabi-objdump -d / riscv64-unknown-elf-objdump -d (tests/firmware/expected/*.objdump-d.txt):
// addresses, instruction texts after the plug-ins' known spelling differences, and the "<sym>:" headers as
// label lines; source lines against arm-none-eabi-addr2line's table (*.addr2line.txt).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "../target/sim_session.h"
#include "../ui_widgets/modal_driver.h"
#include "app/wiring.h"
#include "bench/dasm_image.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core_plugin_host.h"
#include "core/dasm_cache.h"
#include "core/inst_cache.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "foundation/app.h"
#include "foundation/sys_var_ids.h"
#include "ui/theme/theme.h"
#include "ui/widgets/input_dialog.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/source/source_window.h"

namespace {

struct DUMP_LINE {
  std::string text;      // mnemonic and operands, comment and <sym+off> annotations dropped, blanks collapsed
  std::string encoding;  // objdump's bytes column without blanks
  std::string pseudo;    // with pseudo instructions: a word literal load as "ldr rX, =value", else text
};

struct LISTING {
  std::map<U64, DUMP_LINE> insts;
  std::map<U64, std::vector<std::string>> labels;  // "<sym>:" headers
};

// The spelling the comparison goes by: "<sym+0x..>" and comments dropped, white space collapsed, and
// the Arm plug-in's names where objdump shows the unified alternatives.
std::string Normalise(std::string text) {
  static const std::regex annotation(R"(\s*<[^>]*>)");
  static const std::regex blanks(R"(\s+)");
  for (const char* marker : {"\t@", " @ ", ";", "//", "\t#", " # "}) {
    const size_t at = text.find(marker);
    if (at != std::string::npos) text.erase(at);
  }
  text = std::regex_replace(text, annotation, "");
  text = std::regex_replace(text, blanks, " ");
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return text;
}

// The listing of objdump's text: instructions, "<sym>:" headers, and for a word literal load into one
// register other than the PC, the pseudo form with the value objdump lists as ".word" at the literal.
LISTING ReadListingText(std::istream& in) {
  LISTING out;
  static const std::regex inst(R"(^\s*([0-9a-f]+):\t([0-9a-f ]+)\t(.*)$)");
  static const std::regex header(R"(^([0-9a-f]+) <(.*)>:$)");
  static const std::regex literalLoad(
      R"(^(ldr(?:\.w)?)\s+(r\d+|sb|sl|fp|ip|lr), \[pc, #-?\d+\]\s+@ \(?([0-9a-f]+) <.*$)");
  static const std::regex word(R"(^\.word\s+(0x[0-9a-f]{8}).*$)");
  std::map<U64, std::string> words;
  std::map<U64, std::pair<std::string, U64>> loads;  // address: "ldr rX, =", literal address
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_match(line, m, header)) {
      out.labels[std::stoull(m[1].str(), nullptr, 16)].push_back(m[2].str());
    } else if (std::regex_match(line, m, inst)) {
      std::string bytes = m[2].str();
      bytes.erase(std::remove(bytes.begin(), bytes.end(), ' '), bytes.end());
      const U64 a = std::stoull(m[1].str(), nullptr, 16);
      const std::string text = m[3].str();
      out.insts[a] = {Normalise(text), bytes, Normalise(text)};
      std::smatch l;
      if (std::regex_match(text, l, literalLoad))
        loads[a] = {l[1].str() + " " + l[2].str() + ", =", std::stoull(l[3].str(), nullptr, 16)};
      else if (std::regex_match(text, l, word))
        words[a] = l[1].str();
    }
  }
  for (const auto& [a, load] : loads) {
    auto w = words.find(load.second);
    if (w != words.end()) out.insts[a].pseudo = load.first + w->second;
  }
  return out;
}

LISTING ReadListing(const std::string& fixture) {
  std::ifstream in(std::string(CORVANE_FIXTURE_DIR) + "/expected/" + fixture + ".objdump-d.txt");
  return ReadListingText(in);
}

// addr2line's table: address, function, file:line, repeated.
std::map<U64, std::string> ReadAddr2Line(const std::string& fixture) {
  std::map<U64, std::string> out;
  std::ifstream in(std::string(CORVANE_FIXTURE_DIR) + "/expected/" + fixture + ".addr2line.txt");
  std::string addr, func, where;
  while (std::getline(in, addr)) {
    if (addr.rfind("0x", 0) != 0) continue;
    if (!std::getline(in, func) || !std::getline(in, where)) break;
    const size_t slash = where.find_last_of('/');
    out[std::stoull(addr, nullptr, 16)] = slash == std::string::npos ? where : where.substr(slash + 1);
  }
  return out;
}

// The instruction text of a window line: what follows the address (and encoding) columns.
std::string InstText(CDisassemblyWindow* w, U64 address) {
  return Normalise(Core::GetCachedDisasmText(address).toStdString());
}

// The preferences as the variable table would hold them; an edit reaches the window as the main window
// hands it on.
std::map<I32, I64>& Prefs() {
  static std::map<I32, I64> prefs;
  return prefs;
}

const APP_HOOKS kPrefHooks = {
    [](I32 id, I64* value) {
      auto it = Prefs().find(id);
      if (it != Prefs().end()) {
        *value = it->second;
        return true;
      }
      return SIM_SYS_VARS::Get(id, value);
    },
    [](I32 id) { return QString::number(id); },
    nullptr,
    [](I32 command, const QVariantList& args) -> I32 {
      if (command != APP_CMD_EDIT_PREFERENCE || args.size() < 2) return -1;
      const I32 id = args[0].toString().toInt();
      const I64 value = args[1].toString().toLongLong();
      Prefs()[id] = value;
      // The main window reconfigures the core support plug-in before the windows hear of the change.
      if (id == PREF_SHOW_PSEUDO_INSTS || id == PREF_DASM_REG_NAME_FORMAT) CorePlugin_Reconfigure();
      if (CDisassemblyWindow::Exists()) CDisassemblyWindow::GetInstance()->SetPreference(id, value);
      return 0;
    },
    nullptr,
};

class DisassemblyWindowTest : public SimSession {
 protected:
  void OpenWith(const std::string& fixture, const char* device = "CVSIM-M4F", U32 coreId = 0x0E000001) {
    m_oldDir = QDir::currentPath();
    QDir::setCurrent(QStringLiteral(CORVANE_FIXTURE_DIR));
    Open(fixture, device, coreId);
    if (HasFatalFailure()) return;
    // As the main window's plug-in loading records it, for the reconfiguration a preference asks for.
    CorePlugin_SetCurrentCoreId(coreId);
    CBreakpointWindow::GetInstance();
    Prefs().clear();
    App_SetHooks(&kPrefHooks);
    w = CDisassemblyWindow::GetInstance();
    w->resize(800, 400);
    w->show();
    QApplication::processEvents();
    w->OnProgramFileOpened(QString::fromStdString(path(fixture)));
  }
  void TearDown() override {
    delete w;
    SimSession::TearDown();
    if (CSourceWindow::Exists()) delete CSourceWindow::GetInstance();
    if (!m_oldDir.isEmpty()) QDir::setCurrent(m_oldDir);
  }
  // Runs the work timer's extension until it stops, as the event loop would.
  void Settle() {
    for (int i = 0; i < 1000 && w->GetWorkTimer()->isActive(); ++i) w->OnWorkTimerTimeout();
  }
  // Every instruction line of the window against the listing; the number of lines compared.
  // skipUnlisted: lines in sections objdump -d does not list (vectors, read-only data) are not compared.
  int CompareLines(const LISTING& listing, bool encodings = false, bool skipUnlisted = false) {
    int compared = 0;
    const bool pseudo = App_GetSysVarValue(PREF_SHOW_PSEUDO_INSTS, 1) != 0;
    const QVector<DASM_LINE>& lines = w->GetRange().Lines;
    for (int i = 0; i < lines.size(); ++i) {
      if (w->IsPrefixLine(i)) continue;
      const U64 a = lines[i].Address;
      auto it = listing.insts.find(a);
      if (it == listing.insts.end()) {
        if (skipUnlisted) continue;
        ADD_FAILURE() << "line " << i << " at 0x" << std::hex << a << " is no objdump address";
        continue;
      }
      EXPECT_EQ(InstText(w, a), pseudo ? it->second.pseudo : it->second.text) << "at 0x" << std::hex << a;
      if (encodings) {
        std::string enc = CDisassemblyWindow::GetEncodingText(a).toStdString();
        enc.erase(std::remove(enc.begin(), enc.end(), ' '), enc.end());
        std::transform(enc.begin(), enc.end(), enc.begin(), ::tolower);
        EXPECT_EQ(enc, it->second.encoding) << "encoding at 0x" << std::hex << a;
      }
      ++compared;
    }
    return compared;
  }
  // The instruction lines must follow each other as objdump lists them, without a gap.
  void ExpectContiguous(const LISTING& listing) {
    U64 prev = ~0ull;
    for (int i = 0; i < w->GetRange().Lines.size(); ++i) {
      if (w->IsPrefixLine(i)) continue;
      const U64 a = w->GetLineAddr(i);
      if (prev != ~0ull) {
        auto it = listing.insts.find(prev);
        ASSERT_NE(it, listing.insts.end());
        ++it;
        ASSERT_NE(it, listing.insts.end());
        EXPECT_EQ(a, it->first) << "after 0x" << std::hex << prev;
      }
      prev = a;
    }
  }

  // Contiguous as ExpectContiguous, except where objdump's listing itself has a gap (between sections).
  void ExpectContiguousWithinSections(const LISTING& listing) {
    U64 prev = ~0ull;
    for (int i = 0; i < w->GetRange().Lines.size(); ++i) {
      if (w->IsPrefixLine(i)) continue;
      const U64 a = w->GetLineAddr(i);
      if (prev != ~0ull) {
        EXPECT_GT(a, prev);
        auto it = listing.insts.find(prev);
        if (it != listing.insts.end() && std::next(it) != listing.insts.end() && listing.insts.count(a)) {
          EXPECT_EQ(a, std::next(it)->first) << "after 0x" << std::hex << prev;
        }
      }
      prev = a;
    }
  }

  CDisassemblyWindow* w = nullptr;
  QString m_oldDir;
};

std::vector<std::string> LabelsBefore(CDisassemblyWindow* w, int line) {
  std::vector<std::string> out;
  const U64 a = w->GetLineAddr(line);
  for (int i = line - 1; i >= 0 && w->GetLineAddr(i) == a; --i)
    if (!w->GetRange().Lines[i].SrcLoc.IsValid())
      out.insert(out.begin(), w->GetRange().Lines[i].Text.toStdString());
  return out;
}

struct FIXTURE_CASE {
  const char* Fixture;
  const char* Device;
  U32 CoreId;
};

class DisassemblyAroundMain : public DisassemblyWindowTest,
                              public ::testing::WithParamInterface<FIXTURE_CASE> {};

TEST_P(DisassemblyAroundMain, LinesEqualObjdumpWithLabelsSourceLinesAndEncodings) {
  const FIXTURE_CASE c = GetParam();
  OpenWith(c.Fixture, c.Device, c.CoreId);
  ASSERT_FALSE(HasFatalFailure());
  const LISTING listing = ReadListing(c.Fixture);
  const std::map<U64, std::string> lines = ReadAddr2Line(c.Fixture);
  ASSERT_FALSE(listing.insts.empty());
  const U64 main = symbols.at("main");
  App_EditPreference(PREF_SHOW_ENCODINGS_ASM, 1, true, true);
  w->ShowAddress(main, true, false);
  Settle();
  const int at = w->GetLineOfAddr(main);
  ASSERT_GE(at, 0);
  EXPECT_EQ(w->GetCursorPos(), QPoint(0, at));
  // The top line is the first prefix line of main's block: its label.
  EXPECT_EQ(w->GetLineAddr(w->GetTopLine()), main);
  EXPECT_TRUE(w->IsPrefixLine(w->GetTopLine()));
  EXPECT_GT(CompareLines(listing, true), 5);
  ExpectContiguous(listing);
  // Every "<sym>:" header in the range is a label line of its instruction; mapping symbols are hidden.
  for (int i = 0; i < w->GetRange().Lines.size(); ++i) {
    if (w->IsPrefixLine(i)) continue;
    const U64 a = w->GetLineAddr(i);
    const std::vector<std::string> labels = LabelsBefore(w, i);
    for (const std::string& l : labels) EXPECT_NE(l.front(), '$') << l;
    auto h = listing.labels.find(a);
    if (h == listing.labels.end()) continue;
    for (const std::string& name : h->second)
      EXPECT_NE(std::find(labels.begin(), labels.end(), name), labels.end())
          << name << " at 0x" << std::hex << a;
  }
  // Source lines stand before line-start addresses; addr2line's line of the address is one of them (the
  // window shows every line-table row of the address, addr2line the last).
  std::map<U64, std::set<std::string>> shown;
  for (const DASM_LINE& l : w->GetRange().Lines) {
    if (!l.SrcLoc.IsValid()) continue;
    const QString path = ELFW_GetSrcFilePath(l.SrcLoc.FileNo);
    shown[l.Address].insert(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toStdString() + ":" +
                            std::to_string(l.SrcLoc.Line));
    EXPECT_FALSE(l.Text.isEmpty());
  }
  EXPECT_FALSE(shown.empty());
  // Optimised code may end an address's rows with a non-statement row, which addr2line names and the
  // window (statement rows only) does not: there the file is compared.
  const bool optimised = std::string(c.Fixture).find("o2") != std::string::npos;
  for (const auto& [address, wheres] : shown) {
    auto it = lines.find(address);
    if (it == lines.end()) continue;
    if (!optimised) {
      EXPECT_EQ(wheres.count(it->second), 1u) << it->second << " at 0x" << std::hex << address;
      continue;
    }
    const std::string file = it->second.substr(0, it->second.find(':'));
    EXPECT_EQ(wheres.begin()->substr(0, wheres.begin()->find(':')), file) << "at 0x" << std::hex << address;
  }
  // The encoding column lies between the address and the instruction text.
  const QString text = w->GetLineText(at);
  EXPECT_TRUE(text.startsWith(QLatin1Char(' ') + CDisassemblyWindow::GetAddrText(main)))
      << text.toStdString();
  EXPECT_TRUE(text.endsWith(CDisassemblyWindow::AlignComment(Core::GetCachedDisasmText(main))));
  App_EditPreference(PREF_SHOW_ENCODINGS_ASM, 0, true, true);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DisassemblyAroundMain,
                         ::testing::Values(FIXTURE_CASE{"cm4_o0", "CVSIM-M4F", 0x0E000001},
                                           FIXTURE_CASE{"cm4_o2", "CVSIM-M4F", 0x0E000001},
                                           FIXTURE_CASE{"rv32imac", "CVSIM-RV32", 0x13000001}),
                         [](const auto& info) { return std::string(info.param.Fixture); });

// Page Down (keys), the wheel and the scroll bar's actions move past either end of the lines: the work timer
// adds the instructions there, and every line stays equal to objdump's, in objdump's order.
TEST_F(DisassemblyWindowTest, ScrollingPastEitherEndExtendsTheRange) {
  OpenWith("cm4_o2");
  ASSERT_FALSE(HasFatalFailure());
  const LISTING listing = ReadListing("cm4_o2");
  const U64 main = symbols.at("main");
  w->ShowAddress(main, true, false);
  Settle();
  const U64 firstBefore = w->GetFirstLineAddr();
  const int linesBefore = w->GetRange().Lines.size();
  // The last instruction of main's section in objdump's listing.
  const U64 lastText = std::prev(listing.insts.lower_bound(symbols.at("main") + 0x10000))->first;
  w->GetCanvas()->setFocus();
  U64 last = 0;
  for (int i = 0; i < 400 && last < lastText; ++i) {
    QTest::keyClick(w->GetCanvas(), Qt::Key_PageDown);
    Settle();
    last = w->GetLineAddr(w->GetRange().Lines.size() - 1);
  }
  EXPECT_GT(w->GetRange().Lines.size(), linesBefore);
  EXPECT_GE(last, lastText);
  EXPECT_EQ(w->GetFirstLineAddr(), firstBefore);
  // The wheel above the first line prepends what lies before it.
  w->SetTopLine(0);
  Settle();
  for (int i = 0; i < 40 && w->GetFirstLineAddr() == firstBefore; ++i) {
    QWheelEvent wheel(QPointF(10, 10), w->GetCanvas()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w->GetCanvas(), &wheel);
    Settle();
  }
  EXPECT_LT(w->GetFirstLineAddr(), firstBefore);
  // The scroll bar's move to its minimum asks for the lines above again, down to the first instruction.
  for (int i = 0; i < 200 && w->GetFirstLineAddr() > listing.insts.begin()->first; ++i) {
    const U64 before = w->GetFirstLineAddr();
    w->GetVertScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    Settle();
    if (w->GetFirstLineAddr() == before) break;
  }
  EXPECT_GE(w->GetTopLine(), 0);
  EXPECT_EQ(w->GetFirstLineAddr(), 0u);
  EXPECT_GT(CompareLines(listing, false, true), 500);
  ExpectContiguousWithinSections(listing);
}

// The Pseudo Instructions action switches a literal load between "ldr rX, =value" and objdump's PC-relative
// form, which then carries the literal's address and value in its comment.
TEST_F(DisassemblyWindowTest, PseudoInstructionsActionSwitchesLiteralLoads) {
  OpenWith("cm4_o0");
  ASSERT_FALSE(HasFatalFailure());
  const LISTING listing = ReadListing("cm4_o0");
  w->ShowAddress(symbols.at("main"), true, false);
  Settle();
  U64 load = ~0ull;
  for (const DASM_LINE& l : w->GetRange().Lines) {
    auto it = listing.insts.find(l.Address);
    if (it != listing.insts.end() && it->second.pseudo != it->second.text) {
      load = l.Address;
      break;
    }
  }
  ASSERT_NE(load, ~0ull) << "no literal load around main";
  const DUMP_LINE& expected = listing.insts.at(load);
  QAction* action = w->GetAction("actionAsmShowPseudoInsts");
  ASSERT_NE(action, nullptr);
  EXPECT_TRUE(action->isChecked());
  EXPECT_EQ(InstText(w, load), expected.pseudo);
  action->trigger();
  Settle();
  EXPECT_FALSE(action->isChecked());
  EXPECT_EQ(Prefs()[PREF_SHOW_PSEUDO_INSTS], 0);
  EXPECT_EQ(InstText(w, load), expected.text);
  const std::string comment = Core::GetCachedDisasmText(load).toStdString();
  const std::string value = expected.pseudo.substr(expected.pseudo.find('=') + 1);
  EXPECT_NE(comment.find("; [0x"), std::string::npos) << comment;
  EXPECT_NE(comment.find("] = " + value), std::string::npos) << comment;
  EXPECT_GT(CompareLines(listing), 5);
  action->trigger();
  Settle();
  EXPECT_TRUE(action->isChecked());
  EXPECT_EQ(InstText(w, load), expected.pseudo);
  EXPECT_GT(CompareLines(listing), 5);
}

// Page Down from the first instruction of the generated program of about 1 MB reaches its last one, and the
// instruction lines on the way are objdump's, every one of them, in its order and spelling.
TEST(DisassemblyGeneratedImage, PageDownReachesTheEndWithEveryLineEqualToObjdump) {
  if (std::system("arm-none-eabi-gcc --version > /dev/null 2>&1") != 0 ||
      std::system("arm-none-eabi-objdump --version > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "no arm-none-eabi tool chain";
  const std::string elf = GeneratedImage();
  ASSERT_FALSE(elf.empty());
  std::string dump;
  if (FILE* p = popen(("arm-none-eabi-objdump -d " + elf + " 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) dump.append(buf, n);
    pclose(p);
  }
  std::istringstream in(dump);
  const LISTING listing = ReadListingText(in);
  ASSERT_GT(listing.insts.size(), 100000u);

  Wiring_InstallAll();
  Prefs().clear();
  Prefs()[PREF_SHOW_ASM_SOURCE] = 0;  // the instruction lines are the point; labels stay
  App_SetHooks(&kPrefHooks);
  CORE_PLUGIN_CONFIG config;
  CorePlugin_FillConfig(0x0E0000FF, &config);
  ASSERT_EQ(CorePlugin_CheckConfig(&config), 0);
  ASSERT_EQ(CorePlugin_Init(&config), 0);
  ASSERT_EQ(ELFW_Open(QString::fromStdString(elf)), 0);
  InstCache_UpdateFromSections();
  CBreakpointWindow::GetInstance();
  std::unique_ptr<CDisassemblyWindow> w(CDisassemblyWindow::GetInstance());
  // A tall window: a few hundred pages instead of thousands.
  w->resize(800, 12000);
  w->show();
  QApplication::processEvents();
  auto settle = [&] {
    for (int i = 0; i < 1000 && w->GetWorkTimer()->isActive(); ++i) w->OnWorkTimerTimeout();
  };
  const U64 first = listing.insts.begin()->first, last = listing.insts.rbegin()->first;
  const bool pseudo = App_GetSysVarValue(PREF_SHOW_PSEUDO_INSTS, 1) != 0;
  w->ShowAddress(first, true, false);
  settle();
  ASSERT_EQ(w->GetFirstLineAddr(), first);

  // objdump's data bytes inside the code. The core sizes a data item by the distance to the next mapping
  // symbol, not by its alignment as objdump does, so an unaligned branch table is split otherwise: data lines
  // are compared by the bytes they show.
  std::map<U64, U8> dataBytes;
  auto dataItems = [](const std::string& text, std::vector<std::pair<U32, U64>>* items) {
    static const std::regex directive(R"(^\.(word|short|byte) (.*)$)");
    std::smatch m;
    if (!std::regex_match(text, m, directive)) return false;
    const U32 size = m[1] == "word" ? 4 : m[1] == "short" ? 2 : 1;
    std::istringstream values(std::regex_replace(m[2].str(), std::regex(","), " "));
    std::string v;
    while (values >> v) items->push_back({size, std::stoull(v, nullptr, 16)});
    return true;
  };
  for (const auto& [a, line] : listing.insts) {
    std::vector<std::pair<U32, U64>> items;
    if (!dataItems(line.text, &items)) continue;
    U64 at = a;
    for (const auto& [size, value] : items)
      for (U32 i = 0; i < size; ++i) dataBytes[at++] = static_cast<U8>(value >> (8 * i));
  }

  // Lines are only added below while paging down; each is checked once, as it comes.
  int from = 0, mismatches = 0;
  size_t compared = 0;
  auto next = listing.insts.begin();
  auto fail = [&](const std::string& what) {
    if (mismatches++ < 20) ADD_FAILURE() << what;
  };
  // The instruction walk steps by the instruction alignment, so a lone data byte at an odd address (the
  // padding after a byte table, a mapping symbol of its own) gets no line; anything else passed over is a
  // fault.
  int oddBytesPassed = 0;
  auto skipTo = [&](U64 a, const std::string& where) {
    for (; next != listing.insts.end() && next->first < a; ++next) {
      if ((next->first & 1) && next->second.text.rfind(".byte ", 0) == 0) {
        ++oddBytesPassed;
        continue;
      }
      std::ostringstream e;
      e << where << "objdump's line at 0x" << std::hex << next->first << " [" << next->second.text
        << "] was passed over";
      fail(e.str());
    }
  };
  auto check = [&] {
    const QVector<DASM_LINE>& lines = w->GetRange().Lines;
    for (; from < lines.size(); ++from) {
      if (w->IsPrefixLine(from)) continue;
      const U64 a = lines[from].Address;
      if (a > last) continue;  // past the program: no objdump line to compare with
      std::ostringstream where;
      where << "at 0x" << std::hex << a << ": ";
      const std::string text = InstText(w.get(), a);
      std::vector<std::pair<U32, U64>> items;
      if (dataItems(text, &items)) {
        U64 at = a;
        for (const auto& [size, value] : items)
          for (U32 i = 0; i < size; ++i, ++at) {
            auto b = dataBytes.find(at);
            if (b == dataBytes.end() || b->second != static_cast<U8>(value >> (8 * i)))
              fail(where.str() + "[" + text + "] is no data of objdump's");
          }
        skipTo(a, where.str());
        next = listing.insts.lower_bound(at);
        ++compared;
        continue;
      }
      skipTo(a, where.str());
      if (next == listing.insts.end() || a != next->first) {
        fail(where.str() + "no line of objdump's");
        next = listing.insts.find(a);
        if (next == listing.insts.end()) continue;
      }
      const std::string& expected = pseudo ? next->second.pseudo : next->second.text;
      if (text != expected) fail(where.str() + "[" + text + "], objdump [" + expected + "]");
      ++compared;
      ++next;
    }
  };
  check();
  w->GetCanvas()->setFocus();
  int pages = 0;
  for (; pages < 20000 && w->GetLineAddr(w->GetRange().Lines.size() - 1) < last; ++pages) {
    QTest::keyClick(w->GetCanvas(), Qt::Key_PageDown);
    settle();
    check();
  }
  EXPECT_GE(w->GetLineAddr(w->GetRange().Lines.size() - 1), last);
  EXPECT_EQ(mismatches, 0);
  if (next != listing.insts.end())
    ADD_FAILURE() << "objdump's lines from 0x" << std::hex << next->first << " were not reached";
  EXPECT_GT(compared, listing.insts.size() * 9 / 10);
  std::printf("%zu lines over %d pages, %d odd padding bytes without a line\n", compared, pages,
              oddBytesPassed);
  w.reset();
  ELFW_Close();
}

// On a real X server: a halt on the simulated board at main paints main's row in the PC colour, as the
// server holds the pixels, and removes the cursor. The screenshot is left in the working folder.
TEST_F(DisassemblyWindowTest, HaltPaintsThePcLineOnTheXServer) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
  OpenWith("cm4_o0");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w, 120000));
  const U64 main = symbols.at("main");
  ASSERT_TRUE(RunToAddr(main));
  ASSERT_EQ(CDevice::GetInstance()->GetCachedPC(), main);
  // What the main window's halt handling hands the window.
  w->Update(main, 0);
  Settle();
  EXPECT_EQ(w->GetCursorPos(), QPoint(-1, -1));
  const int row = w->GetLineOfAddr(main) - w->GetTopLine();
  ASSERT_GE(row, 0);
  ASSERT_LT(row, w->GetVisibleLineCount() - 1);
  QWidget* canvas = w->GetCanvas();
  const int h = w->GetLineHeight();
  // Right of the text, in the middle of the row and of the row above (a label or another instruction).
  const QPoint pcPixel(canvas->width() - 8, row * h + h / 2);
  const QPoint abovePixel(canvas->width() - 8, (row - 1) * h + h / 2);
  const QColor active = Util_GetThemeColor(COLOR_PC_ACTIVE), inactive = Util_GetThemeColor(COLOR_PC_INACTIVE);
  auto isPcColour = [&](QRgb p) { return QColor(p) == active || QColor(p) == inactive; };
  QImage shot;
  QElapsedTimer t;
  t.start();
  do {
    QCoreApplication::processEvents();
    canvas->repaint();
    const QPoint at = canvas->mapTo(w, QPoint(0, 0));
    shot = w->screen()->grabWindow(w->winId(), at.x(), at.y(), canvas->width(), canvas->height()).toImage();
    if (shot.rect().contains(pcPixel) && isPcColour(shot.pixel(pcPixel))) break;
    QTest::qWait(20);
  } while (t.elapsed() < 120000);
  shot.save(m_oldDir + QStringLiteral("/disassembly_pc_line.png"));  // the folder the test was started in
  ASSERT_TRUE(shot.rect().contains(pcPixel));
  EXPECT_TRUE(isPcColour(shot.pixel(pcPixel))) << QColor(shot.pixel(pcPixel)).name().toStdString();
  if (row > 0) {
    EXPECT_FALSE(isPcColour(shot.pixel(abovePixel))) << QColor(shot.pixel(abovePixel)).name().toStdString();
  }
}

// The preferences the window follows, each from the defaults (labels and source lines on, encodings off).
struct PREF_CASE {
  const char* Name;
  I32 Pref;
  I64 Value;
  bool LabelLines, SourceLines, Indent, Encoding;
};

class DisassemblyPreferences : public DisassemblyWindowTest,
                               public ::testing::WithParamInterface<PREF_CASE> {};

TEST_P(DisassemblyPreferences, LinesFollowThePreference) {
  const PREF_CASE c = GetParam();
  OpenWith("cm4_o0");
  ASSERT_FALSE(HasFatalFailure());
  const U64 main = symbols.at("main");
  w->ShowAddress(main, true, false);
  App_EditPreference(c.Pref, c.Value, true, true);
  w->ShowAddress(main, true, false);
  int labels = 0, sources = 0;
  for (int i = 0; i < w->GetRange().Lines.size(); ++i) {
    if (!w->IsPrefixLine(i)) continue;
    (w->GetRange().Lines[i].SrcLoc.IsValid() ? sources : labels)++;
  }
  EXPECT_EQ(labels > 0, c.LabelLines);
  EXPECT_EQ(sources > 0, c.SourceLines);
  const int line = w->GetLineOfAddr(main);
  const QString text = w->GetLineText(line);
  const QString addr = CDisassemblyWindow::GetAddrText(main);
  EXPECT_EQ(text.startsWith(QLatin1Char(' ') + addr), c.Indent) << text.toStdString();
  EXPECT_TRUE(text.startsWith(addr) || text.startsWith(QLatin1Char(' ') + addr));
  // The instruction text starts after the address column, and after the encoding column when it is shown.
  const int indent = c.Indent ? 1 : 0;
  const int column = indent + w->GetAddrColumnWidth() +
                     (c.Encoding ? 2 * static_cast<int>(Core::GetStaticInfo().MaxInstLen) + 4 : 0);
  EXPECT_EQ(text.mid(column), CDisassemblyWindow::AlignComment(Core::GetCachedDisasmText(main)));
  EXPECT_EQ(text.contains(CDisassemblyWindow::GetEncodingText(main)), c.Encoding);
  // With no prefix lines the instruction itself is the top line.
  if (!c.LabelLines && !c.SourceLines) {
    EXPECT_EQ(w->GetTopLine(), line);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DisassemblyPreferences,
    ::testing::Values(PREF_CASE{"LabelsOff", PREF_SHOW_ASM_LABELS, 0, false, true, true, false},
                      PREF_CASE{"SourceOff", PREF_SHOW_ASM_SOURCE, 0, true, false, true, false},
                      PREF_CASE{"EncodingsOn", PREF_SHOW_ENCODINGS_ASM, 1, true, true, true, true},
                      PREF_CASE{"MappingSymbolsShown", PREF_HIDE_MAPPING_SYMBOL_LABELS, 0, true, true, true,
                                false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(DisassemblyWindowTest, BothPrefixKindsOffDropTheIndentAndMappingSymbolsFollowTheirPreference) {
  OpenWith("cm4_o0");
  ASSERT_FALSE(HasFatalFailure());
  const U64 main = symbols.at("main");
  App_EditPreference(PREF_SHOW_ASM_LABELS, 0, true, true);
  App_EditPreference(PREF_SHOW_ASM_SOURCE, 0, true, true);
  w->ShowAddress(main, true, false);
  EXPECT_FALSE(w->GetAction("actionAsmShowLabels")->isChecked());
  EXPECT_FALSE(w->GetAction("actionAsmShowSource")->isChecked());
  const int line = w->GetLineOfAddr(main);
  EXPECT_EQ(w->GetTopLine(), line);
  EXPECT_TRUE(w->GetLineText(line).startsWith(CDisassemblyWindow::GetAddrText(main)));
  for (int i = 0; i < w->GetRange().Lines.size(); ++i) EXPECT_FALSE(w->IsPrefixLine(i));
  // The literal pool after main holds a data marker: a label line of it only while not hidden.
  App_EditPreference(PREF_SHOW_ASM_LABELS, 1, true, true);
  auto mappingLabels = [this] {
    int n = 0;
    for (int i = 0; i < w->GetRange().Lines.size(); ++i) {
      if (!w->IsPrefixLine(i)) continue;
      const QString mapping = ELFW_GetMappingSymbolAt(w->GetLineAddr(i), true);
      if (!mapping.isEmpty() && w->GetRange().Lines[i].Text == mapping) ++n;
    }
    return n;
  };
  w->ShowAddress(main, true, false);
  Settle();
  EXPECT_EQ(mappingLabels(), 0);
  App_EditPreference(PREF_HIDE_MAPPING_SYMBOL_LABELS, 0, true, true);
  EXPECT_GT(mappingLabels(), 0);
}

TEST_F(DisassemblyWindowTest, SelectedTextIsTheLinesTextsKeepingNonAscii) {
  OpenWith("cm4_o0");
  ASSERT_FALSE(HasFatalFailure());
  const U64 main = symbols.at("main");
  w->ShowAddress(main, true, false);
  const int line = w->GetLineOfAddr(main);
  const int first = w->GetTopLine();
  EXPECT_TRUE(w->GetSelectedText().isEmpty());
  w->SetCursorPos(0, first, false);
  w->SetCursorPos(0, line + 2, true);
  QStringList expected;
  for (int i = first; i < line + 2; ++i) expected << w->GetLineText(i);
  expected << QString();
  EXPECT_EQ(w->GetSelectedText(), expected.join(QLatin1Char('\n')));
  // Within one line the selection is the columns between anchor and cursor.
  w->SetCursorPos(1, line, false);
  w->SetCursorPos(5, line, true);
  EXPECT_EQ(w->GetSelectedText(), w->GetLineText(line).mid(1, 4));
  // A source line with non-ASCII characters is copied as it stands.
  int source = -1;
  for (int i = 0; i < w->GetRange().Lines.size() && source < 0; ++i)
    if (w->GetRange().Lines[i].SrcLoc.IsValid()) source = i;
  ASSERT_GE(source, 0);
  const_cast<DASM_LINE&>(w->GetRange().Lines[source]).Text = QStringLiteral("x = \u00b5s; // \u6e29\u5ea6");
  w->SetCursorPos(0, source, false);
  w->SetCursorPos(0, source + 1, true);
  EXPECT_EQ(w->GetSelectedText(), QStringLiteral("x = \u00b5s; // \u6e29\u5ea6\n"));
}

TEST_F(DisassemblyWindowTest, EmptyWindowTexts) {
  OpenWith("cm4_o0");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_FALSE(w->IsEmpty());
  EXPECT_EQ(w->GetEmptyWindowText(DEBUG_STATES{}), QStringLiteral("No program data"));
  // Connected with no lines: empty.
  w->Clear();
  EXPECT_TRUE(w->IsEmpty());
  CorePlugin_Deinit();
  EXPECT_TRUE(w->IsEmpty());
  EXPECT_EQ(w->GetEmptyWindowText(DEBUG_STATES{}), QStringLiteral("Target core support plugin not loaded"));
}

// At the top of the 32-bit address space an append cannot go further: the extension stops instead of
// refilling the same lines for ever.
TEST_F(DisassemblyWindowTest, ExtensionStopsAtTheTopOfTheAddressSpace) {
  OpenWith("cm4_o0");
  ASSERT_FALSE(HasFatalFailure());
  w->ShowAddress(0xFFFFFFF0ull, false, false);
  ASSERT_GT(w->GetRange().Lines.size(), 0);
  w->SetTopLine(w->GetRange().Lines.size() - 1);
  int runs = 0;
  while (w->GetWorkTimer()->isActive() && runs < 50) {
    w->OnWorkTimerTimeout();
    ++runs;
  }
  EXPECT_LT(runs, 50);
  EXPECT_FALSE(w->GetWorkTimer()->isActive());
  EXPECT_LE(w->GetLineAddr(w->GetRange().Lines.size() - 1), 0xFFFFFFFFull);
}

// A window taller than the 10,000 call-site flags marks only the rows the flags cover.
TEST_F(DisassemblyWindowTest, CallSiteRowsOfATallWindowStayWithinTheFlags) {
  OpenWith("cm4_o0");
  ASSERT_FALSE(HasFatalFailure());
  w->resize(800, w->GetLineHeight() * 10100);
  w->ShowAddress(symbols.at("main"), true, false);
  EXPECT_GT(w->GetVisibleLineCount(), 10000);
  w->Repaint();
  w->GetCanvas()->repaint();
  EXPECT_FALSE(w->IsCallSiteRow(10050));
}

// Go To an address far from what the window shows paints every row of the new listing: the cursor's row,
// marked after the whole repaint was asked for, made the next paint draw that row alone, and the rest kept
// the old listing until a click. The canvas as painted then must equal a fresh whole repaint of it.
TEST_F(DisassemblyWindowTest, GoToPaintsEveryRowOfTheNewListing) {
  OpenWith("cm4_o0");
  ASSERT_FALSE(HasFatalFailure());
  w->ShowAddress(symbols.at("main"), true, false);
  Settle();
  QWidget* canvas = w->GetCanvas();
  canvas->grab();
  // What Go To 0x64 (the Show.Disassembly command) does.
  w->ShowAddress(0x64, true, true);
  const QImage painted = canvas->grab().toImage();
  w->Repaint();
  const QImage whole = canvas->grab().toImage();
  ASSERT_EQ(painted.size(), whole.size());
  int differing = 0;
  for (int y = 0; y < whole.height(); y += 2)
    for (int x = 0; x < whole.width(); x += 2) differing += painted.pixel(x, y) != whole.pixel(x, y);
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(w->GetLineAddr(w->GetCursorPos().y()), 0x64u);
}

// An address inside an instruction has no line: the view starts above the first line and the work timer
// prepends what lies before, after which the cursor stands on the instruction's line.
TEST_F(DisassemblyWindowTest, ReadjustAlignsAndLogsOnlyWhenAsked) {
  OpenWith("cm4_o0");
  ASSERT_FALSE(HasFatalFailure());
  const U64 main = symbols.at("main");
  EXPECT_EQ(w->ReadjustAddr(main + 3, false), main + 2);
  EXPECT_EQ(w->ReadjustAddr(~0ull, true), ~0ull);
  w->ShowAddress(main + 3, true, false);
  EXPECT_EQ(w->GetLineAddr(w->GetCursorPos().y()), main + 2);
  EXPECT_EQ(w->GetLastShownAddr(), main + 2);
}

}  // namespace

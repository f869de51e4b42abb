// The disassembly window on the simulated boards. Its lines are checked against the committed listings of
// arm-none-eabi-objdump -d / riscv64-unknown-elf-objdump -d (tests/firmware/expected/*.objdump-d.txt):
// addresses, instruction texts after the plug-ins' known spelling differences, and the "<sym>:" headers as
// label lines; source lines against arm-none-eabi-addr2line's table (*.addr2line.txt).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "../target/sim_session.h"
#include "../ui_widgets/modal_driver.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/dasm_cache.h"
#include "debuginfo/line_table.h"
#include "foundation/sys_var_ids.h"
#include "ui/widgets/input_dialog.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/source/source_window.h"

namespace {

struct DUMP_LINE {
  std::string text;      // mnemonic and operands, comment and <sym+off> annotations dropped, blanks collapsed
  std::string encoding;  // objdump's bytes column without blanks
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

LISTING ReadListing(const std::string& fixture) {
  LISTING out;
  std::ifstream in(std::string(CORVANE_FIXTURE_DIR) + "/expected/" + fixture + ".objdump-d.txt");
  static const std::regex inst(R"(^\s*([0-9a-f]+):\t([0-9a-f ]+)\t(.*)$)");
  static const std::regex header(R"(^([0-9a-f]+) <(.*)>:$)");
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_match(line, m, header)) {
      out.labels[std::stoull(m[1].str(), nullptr, 16)].push_back(m[2].str());
    } else if (std::regex_match(line, m, inst)) {
      std::string bytes = m[2].str();
      bytes.erase(std::remove(bytes.begin(), bytes.end(), ' '), bytes.end());
      out.insts[std::stoull(m[1].str(), nullptr, 16)] = {Normalise(m[3].str()), bytes};
    }
  }
  return out;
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

class DisassemblyWindowTest : public SimSession {
 protected:
  void OpenWith(const std::string& fixture, const char* device = "CVSIM-M4F", U32 coreId = 0x0E000001) {
    m_oldDir = QDir::currentPath();
    QDir::setCurrent(QStringLiteral(CORVANE_FIXTURE_DIR));
    Open(fixture, device, coreId);
    if (HasFatalFailure()) return;
    CBreakpointWindow::GetInstance();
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
  int CompareLines(const LISTING& listing, bool encodings = false) {
    int compared = 0;
    const QVector<DASM_LINE>& lines = w->GetRange().Lines;
    for (int i = 0; i < lines.size(); ++i) {
      if (w->IsPrefixLine(i)) continue;
      const U64 a = lines[i].Address;
      auto it = listing.insts.find(a);
      if (it == listing.insts.end()) {
        ADD_FAILURE() << "line " << i << " at 0x" << std::hex << a << " is no objdump address";
        continue;
      }
      EXPECT_EQ(InstText(w, a), it->second.text) << "at 0x" << std::hex << a;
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

  CDisassemblyWindow* w = nullptr;
  QString m_oldDir;
};

std::vector<std::string> LabelsBefore(CDisassemblyWindow* w, int line) {
  std::vector<std::string> out;
  const U64 a = w->GetLineAddr(line);
  for (int i = line - 1; i >= 0 && w->GetLineAddr(i) == a; --i)
    if (!w->GetRange().Lines[i].SrcLoc.IsValid()) out.insert(out.begin(), w->GetRange().Lines[i].Text.toStdString());
  return out;
}

struct FIXTURE_CASE {
  const char* Fixture;
  const char* Device;
  U32 CoreId;
};

class DisassemblyAroundMain : public DisassemblyWindowTest, public ::testing::WithParamInterface<FIXTURE_CASE> {};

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
  EXPECT_TRUE(text.startsWith(QLatin1Char(' ') + CDisassemblyWindow::GetAddrText(main))) << text.toStdString();
  EXPECT_TRUE(text.endsWith(CDisassemblyWindow::AlignComment(Core::GetCachedDisasmText(main))));
  App_EditPreference(PREF_SHOW_ENCODINGS_ASM, 0, true, true);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DisassemblyAroundMain,
                         ::testing::Values(FIXTURE_CASE{"cm4_o0", "CVSIM-M4F", 0x0E000001},
                                           FIXTURE_CASE{"cm4_o2", "CVSIM-M4F", 0x0E000001},
                                           FIXTURE_CASE{"rv32imac", "CVSIM-RV32", 0x13000001}),
                         [](const auto& info) { return std::string(info.param.Fixture); });

}  // namespace

// The RISC-V plug-in against the GNU disassembler: every instruction of the RV32 and RV64 fixtures and
// of the programs that hold every RV32IMAC and RV64IMAC encoding, from the tables that
// riscv_expected/make_tables.py writes: size, text with and without aliases and with numeric register
// names, control-flow classification, and branch and call targets.
//
// Spelling differences from the GNU disassembler:
// | GNU disassembler                              | plug-in                                          |
// |-----------------------------------------------|--------------------------------------------------|
// | trailing comment "# 800008a0 <sym>" after an  | no comment; where the address comes from the     |
// | instruction whose address a register holds    | auipc/lui just before, it is the record's access |
// |                                               | address (gp-relative and longer-range values are |
// |                                               | not tracked)                                     |
// | "<name+0x1c>" picks one of the symbols of an  | the host picks the symbol; texts count as equal  |
// | address by its own rules                      | when both annotations stand for the same address |
// | a target without any symbol: "0x1c"           | the same                                         |
// Where the text of a reserved encoding is concerned the plug-in follows the disassembler: c.addi16sp
// with 0, shifts by 32 to 63 on RV32 and the hint forms decode as shown there.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "plugin_host.h"

namespace {

constexpr uint32_t kRv32 = 0x13FFFFFFu;

struct Row {
  uint64_t addr;
  uint32_t size;
  std::string cls;
  uint64_t target;       // all ones when none
  uint64_t comment;      // all ones when none
  std::string texts[3];  // no aliases, aliases, numeric (may be empty)
};

std::vector<Row> ReadTable(const std::string& name) {
  std::vector<Row> rows;
  std::ifstream in(std::string(RISCV_EXPECTED_DIR) + "/" + name + ".txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cols;
    size_t start = 0;
    for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
      cols.push_back(line.substr(start, bar - start));
    cols.push_back(line.substr(start));
    if (cols.size() < 7) continue;
    Row r;
    r.addr = std::stoull(cols[0], nullptr, 16);
    r.size = static_cast<uint32_t>(cols[1].size() / 2);
    r.cls = cols[2];
    r.target = cols[3] == "-" ? ~0ull : std::stoull(cols[3], nullptr, 16);
    r.comment = cols[4] == "-" ? ~0ull : std::stoull(cols[4], nullptr, 16);
    for (size_t i = 0; i < 3 && 5 + i < cols.size(); ++i) r.texts[i] = cols[5 + i];
    rows.push_back(r);
  }
  return rows;
}

uint32_t ExpectedFlags(const std::string& cls) {
  uint32_t f = 0;
  for (char c : cls) {
    switch (c) {
      case 'B':
        f |= CORE_INST_FLAG_BRANCH;
        break;
      case 'C':
        f |= CORE_INST_FLAG_CALL;
        break;
      case 'R':
        f |= CORE_INST_FLAG_RETURN;
        break;
      case 'J':
        f |= CORE_INST_FLAG_JUMP;
        break;
      case 'Q':
        f |= CORE_INST_FLAG_CONDITIONAL;
        break;
      case 'E':
        f |= CORE_INST_FLAG_EXC_ENTRY;
        break;
      case 'S':
        f |= CORE_INST_FLAG_SKIP_ON_RESUME;
        break;
      default:
        break;
    }
  }
  return f;
}

// The address a "<name+0x1c>" annotation stands for, or all ones.
uint64_t AnnotationAddress(const TestHost::ElfImage& elf, const std::string& text) {
  const size_t open = text.find('<');
  const size_t close = text.find('>', open);
  if (open == std::string::npos || close == std::string::npos) return ~0ull;
  std::string inner = text.substr(open + 1, close - open - 1);
  uint64_t offset = 0;
  const size_t plus = inner.rfind("+0x");
  if (plus != std::string::npos) {
    offset = std::stoull(inner.substr(plus + 3), nullptr, 16);
    inner.erase(plus);
  }
  for (const TestHost::Symbol& s : elf.symbols)
    if (s.name == inner) return s.value + offset;
  return ~0ull;
}

bool SameText(const TestHost::ElfImage& elf, const std::string& want, const std::string& got) {
  if (want == got) return true;
  const size_t ia = want.find('<'), ib = got.find('<');
  if (ia == std::string::npos || ib == std::string::npos || want.compare(0, ia, got, 0, ib) != 0)
    return false;
  const uint64_t va = AnnotationAddress(elf, want), vb = AnnotationAddress(elf, got);
  return va != ~0ull && va == vb;
}

class RiscvDisasm : public ::testing::TestWithParam<const char*> {
 protected:
  void TearDown() override { TestHost::Current() = TestHost::State(); }
};

TEST_P(RiscvDisasm, MatchesTheGnuDisassembler) {
  const std::string name = GetParam();
  const std::vector<Row> rows = ReadTable(name);
  ASSERT_GT(rows.size(), 200u) << name;
  TestHost::ElfImage elf;
  ASSERT_TRUE(elf.Load(std::string(CORVANE_FIXTURE_DIR) + "/bin/" + name + ".elf")) << name;
  TestHost::State& st = TestHost::Current();
  st = TestHost::State();
  st.elf = &elf;
  TestHost::BuildMappingSymbols(elf, &st.mapping);
  TestHost::Plugin plugin;
  ASSERT_TRUE(plugin.Load(CORE_PLUGIN_RISCV_PATH, kRv32)) << plugin.error;
  // The program header tells the plug-in the register width of the code.
  ASSERT_NE(plugin.api.pfCheckProgramHeader(64, elf.bytes.data()), 0);

  // Text modes in table order: no aliases, aliases, numeric register names without aliases.
  const uint32_t modes[3] = {0xC0u | CORE_DASM_FLAG_STD_REG_NAMES,
                             0xC0u | CORE_DASM_FLAG_STD_REG_NAMES | CORE_DASM_FLAG_PSEUDO_INSTS, 0xC0u};
  size_t mismatches = 0, targets = 0, pairs = 0, texts = 0;
  for (int mode = 0; mode < 3; ++mode) {
    if (rows[0].texts[mode].empty()) continue;
    CORE_CONFIG config = {};
    config.CoreId = kRv32;
    config.DasmFlags = modes[mode];
    ASSERT_EQ(plugin.api.pfReconfigure(&config), 0);
    for (const Row& row : rows) {
      char text[512];
      const int covered = plugin.api.pfGetInstAsmText(0, row.addr, 0, text, sizeof(text));
      EXPECT_EQ(covered, static_cast<int>(row.size)) << std::hex << row.addr;
      ++texts;
      if (!SameText(elf, row.texts[mode], text) && mismatches++ < 50)
        ADD_FAILURE() << std::hex << row.addr << " mode " << mode << ": [" << row.texts[mode] << "] [" << text
                      << "]";
    }
  }
  EXPECT_EQ(mismatches, 0u);

  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(testing::Message() << std::hex << row.addr << " " << row.texts[0]);
    CORE_INST_INFO info;
    const int rc = plugin.api.pfDecodeInst(0, row.addr, &info);
    EXPECT_EQ(info.Size, row.size);
    if (row.cls == "U") {
      EXPECT_EQ(rc, CORE_DECODE_NOT_DECODED);
      continue;
    }
    ASSERT_EQ(rc, CORE_DECODE_OK);
    const uint32_t kinds = CORE_INST_FLAG_BRANCH | CORE_INST_FLAG_CALL | CORE_INST_FLAG_RETURN |
                           CORE_INST_FLAG_JUMP | CORE_INST_FLAG_CONDITIONAL | CORE_INST_FLAG_EXC_ENTRY |
                           CORE_INST_FLAG_SKIP_ON_RESUME | CORE_INST_FLAG_NOT_INST;
    EXPECT_EQ(info.Flags & kinds, ExpectedFlags(row.cls));
    if (row.target != ~0ull) {
      ++targets;
      EXPECT_TRUE(info.Flags & CORE_INST_FLAG_ADDR_KNOWN);
      EXPECT_EQ(info.AccessAddr, row.target);
    }
    // Calls and jumps through auipc + jalr: the disassembler names the target in its comment. (It also
    // names values that registers got further back, which the plug-in does not follow.)
    const std::string& text = row.texts[0];
    const size_t open = text.find('(');
    const std::string base =
        open == std::string::npos ? "" : text.substr(open + 1, text.find(')') - open - 1);
    const bool pair = i > 0 && !base.empty() && rows[i - 1].addr + rows[i - 1].size == row.addr &&
                      (rows[i - 1].texts[0].rfind("auipc\t" + base + ",", 0) == 0 ||
                       rows[i - 1].texts[0].rfind("lui\t" + base + ",", 0) == 0);
    if ((info.Flags & CORE_INST_FLAG_BRANCH) && row.comment != ~0ull && pair) {
      ++pairs;
      EXPECT_TRUE(info.Flags & CORE_INST_FLAG_ADDR_KNOWN);
      EXPECT_EQ(info.AccessAddr, row.comment);
    }
    // Any other address the plug-in claims to know is the one the disassembler shows.
    if ((info.Flags & CORE_INST_FLAG_ADDR_KNOWN) && row.comment != ~0ull &&
        row.texts[0].rfind("auipc", 0) != 0) {
      EXPECT_EQ(info.AccessAddr, row.comment);
    }
  }
  std::printf("%s: %zu texts, %zu direct targets, %zu auipc/jalr targets\n", name.c_str(), texts, targets,
              pairs);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RiscvDisasm,
                         ::testing::Values("rv32imac", "rv64", "demo_rv32", "rv32imac_isa", "rv64imac_isa"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// ---- sweeps against the disassembler itself --------------------------------------------------------

bool HaveTools() {
  return std::system("riscv64-unknown-elf-objdump --version > /dev/null 2>&1") == 0 &&
         std::system("riscv64-unknown-elf-gcc --version > /dev/null 2>&1") == 0;
}

std::string Run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

struct Listed {
  uint64_t addr;
  std::string text;
};

// Assembles the encodings (with a CSR name first, so that the file names the privileged architecture
// version as compiled code does) and lists them with the GNU disassembler.
std::vector<Listed> ObjdumpOf(const std::vector<uint32_t>& words, unsigned xlen, const char* options) {
  char dir[] = "/tmp/corvane_rvXXXXXX";
  if (!mkdtemp(dir)) return {};
  const std::string base = std::string(dir) + "/sweep";
  {
    std::ofstream s(base + ".S");
    s << ".text\n.globl _start\n_start:\ncsrr a0, mstatus\n";
    char line[32];
    for (uint32_t w : words) {
      std::snprintf(line, sizeof(line), ".insn %d, 0x%x\n", (w & 3) == 3 ? 4 : 2, w);
      s << line;
    }
  }
  const std::string arch = xlen == 64 ? "-march=rv64imac -mabi=lp64" : "-march=rv32imac -mabi=ilp32";
  Run("riscv64-unknown-elf-gcc -misa-spec=2.2 " + arch + " -nostdlib -nostartfiles -Wl,-s -o " + base +
      ".elf " + base + ".S 2>&1");
  const std::string listing =
      Run(std::string("riscv64-unknown-elf-objdump -d ") + options + " " + base + ".elf");
  std::remove((base + ".S").c_str());
  std::remove((base + ".elf").c_str());
  rmdir(dir);
  std::vector<Listed> out;
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    const size_t colon = line.find(":\t");
    if (colon == std::string::npos) continue;
    const size_t tab = line.find('\t', colon + 2);
    if (tab == std::string::npos) continue;
    std::string text = line.substr(tab + 1);
    const size_t comment = text.find(" #");
    if (comment != std::string::npos) text.erase(comment);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    out.push_back({std::stoull(line.substr(0, colon), nullptr, 16), text});
  }
  if (!out.empty()) out.erase(out.begin());  // the csrr
  return out;
}

// Loads the words into the test host's memory at the addresses the listing gives and compares the
// plug-in's text of each with the disassembler's.
void CompareSweep(const std::vector<uint32_t>& words, unsigned xlen) {
  static const struct {
    const char* options;
    uint32_t flags;
  } kModes[] = {{"-M no-aliases", 0xC0u | CORE_DASM_FLAG_STD_REG_NAMES},
                {"", 0xC0u | CORE_DASM_FLAG_STD_REG_NAMES | CORE_DASM_FLAG_PSEUDO_INSTS},
                {"-M numeric", 0xC0u | CORE_DASM_FLAG_PSEUDO_INSTS}};
  TestHost::Plugin plugin;
  ASSERT_TRUE(plugin.Load(CORE_PLUGIN_RISCV_PATH, kRv32)) << plugin.error;
  uint8_t header[64] = {0x7f, 'E', 'L', 'F', static_cast<uint8_t>(xlen == 64 ? 2 : 1), 1, 1};
  header[18] = 243;
  ASSERT_EQ(plugin.api.pfCheckProgramHeader(sizeof(header), header), 1);
  for (const auto& mode : kModes) {
    SCOPED_TRACE(mode.options);
    const std::vector<Listed> listed = ObjdumpOf(words, xlen, mode.options);
    ASSERT_EQ(listed.size(), words.size());
    TestHost::State& st = TestHost::Current();
    st = TestHost::State();
    for (size_t i = 0; i < words.size(); ++i)
      for (uint32_t b = 0; b < ((words[i] & 3) == 3 ? 4u : 2u); ++b)
        st.memory[listed[i].addr + b] = static_cast<uint8_t>(words[i] >> (8 * b));
    CORE_CONFIG config = {};
    config.CoreId = kRv32;
    config.DasmFlags = mode.flags;
    ASSERT_EQ(plugin.api.pfReconfigure(&config), 0);
    size_t mismatches = 0;
    for (size_t i = 0; i < words.size(); ++i) {
      char text[128];
      ASSERT_GT(plugin.api.pfGetInstAsmText(0, listed[i].addr, 0, text, sizeof(text)), 0)
          << std::hex << words[i];
      if (listed[i].text != text && mismatches++ < 20)
        ADD_FAILURE() << std::hex << words[i] << ": [" << listed[i].text << "] [" << text << "]";
    }
    EXPECT_EQ(mismatches, 0u);
  }
  TestHost::Current() = TestHost::State();
}

// Every 16-bit encoding, for RV32 and RV64.
TEST(RiscvDisasmSweep, EveryCompressedEncoding) {
  if (!HaveTools()) GTEST_SKIP() << "riscv64-unknown-elf tools not installed";
  std::vector<uint32_t> words;
  for (uint32_t h = 0; h < 0x10000; ++h)
    if ((h & 3) != 3) words.push_back(h);
  CompareSweep(words, 32);
  CompareSweep(words, 64);
}

// Random 32-bit encodings, and every CSR number in each CSR instruction.
TEST(RiscvDisasmSweep, RandomWordsAndEveryCsr) {
  if (!HaveTools()) GTEST_SKIP() << "riscv64-unknown-elf tools not installed";
  std::mt19937 rng(20261214);
  std::vector<uint32_t> words;
  while (words.size() < 60000) {
    const uint32_t w = rng() | 3;
    if (((w >> 2) & 7) != 7) words.push_back(w);
  }
  for (uint32_t csr = 0; csr < 4096; ++csr) {
    const uint32_t f3 = 1 + csr % 7 + (csr % 7 >= 3 ? 1 : 0);  // 1, 2, 3, 5, 6, 7
    words.push_back(0x73 | (f3 << 12) | (csr << 20) | ((csr & 1) ? (10u << 7) : 0) |
                    ((csr & 2) ? (11u << 15) : 0));
  }
  CompareSweep(words, 32);
  CompareSweep(words, 64);
}

}  // namespace

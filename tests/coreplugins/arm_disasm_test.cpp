// The Arm plug-in against the GNU disassembler on the firmware fixtures: instruction sizes, text
// and control-flow classification of every instruction in the code sections.
//
// The texts must be equal except for these spelling differences:
// - objdump's trailing comments ("\t@ 0x22", "\t@ (80 <main+0x20>)") are not produced; the
//   literal address they name is checked against the record's access address instead;
// - a literal load shows its literal: "\t; [0x00000080] = 0x20000400" after the PC-relative form, or,
//   with pseudo instructions, "ldr\tr3, =0x20000400" for a word load into one register; the value
//   is the one objdump lists as data at that address;
// - the symbol in "<name+0x1c>" is the host's choice among symbols of the same address (objdump
//   picks among aliases such as __eqsf2/__nesf2 by its own rules); such texts count as equal when
//   both annotations stand for the same address.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "plugin_host.h"

namespace {

constexpr uint32_t kCortexM4 = 0x0E0000FFu;

struct DumpLine {
  uint64_t addr;
  uint32_t size;     // from the raw bytes objdump shows
  bool data;         // .word/.short/.byte
  std::string text;  // mnemonic, tab, operands, without objdump's trailing comment
  std::string comment;
};

bool HaveObjdump() { return std::system("arm-none-eabi-objdump --version > /dev/null 2>&1") == 0; }

std::vector<DumpLine> RunObjdump(const std::string& elf) {
  std::vector<DumpLine> lines;
  FILE* p = popen(("arm-none-eabi-objdump -d " + elf + " 2>/dev/null").c_str(), "r");
  if (!p) return lines;
  static const std::regex re(R"(^\s*([0-9a-f]+):\t([0-9a-f ]+)\t(.*)$)");
  char buf[1024];
  while (std::fgets(buf, sizeof(buf), p)) {
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    std::smatch m;
    if (!std::regex_match(s, m, re)) continue;
    DumpLine d;
    d.addr = std::stoull(m[1].str(), nullptr, 16);
    d.size = 0;
    std::string raw = m[2].str();
    for (size_t i = 0; i < raw.size();) {
      size_t j = raw.find(' ', i);
      if (j == std::string::npos) j = raw.size();
      d.size += static_cast<uint32_t>((j - i) / 2);
      i = j + 1;
    }
    std::string text = m[3].str();
    const size_t at = text.find("\t@");
    if (at != std::string::npos) {
      d.comment = text.substr(at + 2);
      text.erase(at);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    d.text = text;
    d.data = text.rfind(".word", 0) == 0 || text.rfind(".short", 0) == 0 || text.rfind(".byte", 0) == 0;
    lines.push_back(d);
  }
  pclose(p);
  return lines;
}

bool IsCond(const std::string& c) {
  static const std::set<std::string> conds = {"eq", "ne", "cs", "cc", "mi", "pl", "vs", "vc",
                                              "hi", "ls", "ge", "lt", "gt", "le", "hs", "lo"};
  return conds.count(c) != 0;
}

// Control flow of an instruction as the objdump text tells it.
struct Reference {
  uint32_t flags = 0;
  bool conditionKnown = false;
  bool conditional = false;
  uint64_t target = ~0ull;  // direct branch target or literal address
};

Reference Classify(const DumpLine& line) {
  Reference r;
  const size_t tab = line.text.find('\t');
  std::string m = line.text.substr(0, tab);
  const std::string ops = tab == std::string::npos ? std::string() : line.text.substr(tab + 1);
  if (m.size() > 2 && (m.compare(m.size() - 2, 2, ".n") == 0 || m.compare(m.size() - 2, 2, ".w") == 0))
    m.erase(m.size() - 2);
  auto hexTarget = [&](const std::string& s) { return std::stoull(s, nullptr, 16); };
  const bool call = m == "bl" || m == "blx" ||
                    (m.size() == 4 && m.compare(0, 2, "bl") == 0 && IsCond(m.substr(2))) ||
                    (m.size() == 5 && m.compare(0, 3, "blx") == 0 && IsCond(m.substr(3)));
  const bool direct = m == "b" || (m.size() == 3 && m[0] == 'b' && IsCond(m.substr(1)));
  const bool bx = m == "bx" || (m.size() == 4 && m.compare(0, 2, "bx") == 0 && IsCond(m.substr(2)));
  const bool pcList = ops.find("pc}") != std::string::npos;
  const bool popForm = (m.rfind("pop", 0) == 0) || (m.rfind("ldmia", 0) == 0 && ops.rfind("sp!", 0) == 0);
  if (call) {
    r.flags = CORE_INST_FLAG_BRANCH | CORE_INST_FLAG_CALL;
    if (m == "bl") {
      r.target = hexTarget(ops);
      r.conditionKnown = true;
    }
  } else if (direct) {
    r.flags = CORE_INST_FLAG_BRANCH;
    r.target = hexTarget(ops);
    r.conditionKnown = true;
    r.conditional = m != "b";
  } else if (m == "cbz" || m == "cbnz") {
    r.flags = CORE_INST_FLAG_BRANCH;
    r.target = hexTarget(ops.substr(ops.find(", ") + 2));
    r.conditionKnown = true;
    r.conditional = true;
  } else if (bx) {
    r.flags = CORE_INST_FLAG_BRANCH | (ops == "lr" ? CORE_INST_FLAG_RETURN : 0);
    r.conditionKnown = true;
    r.conditional = m != "bx";
  } else if (m == "tbb" || m == "tbh") {
    r.flags = CORE_INST_FLAG_BRANCH;
  } else if (popForm && pcList) {
    r.flags = CORE_INST_FLAG_BRANCH | CORE_INST_FLAG_RETURN;
  } else if (ops.rfind("pc, [sp], #4", 0) == 0 || (m == "mov" && ops == "pc, lr")) {
    r.flags = CORE_INST_FLAG_BRANCH | CORE_INST_FLAG_RETURN;
  } else if (ops.rfind("pc, ", 0) == 0 || pcList) {
    r.flags = CORE_INST_FLAG_BRANCH;
  }
  // Literal loads: objdump names the literal's address in its comment "(80 <main+0x20>)".
  // Literal loads: objdump names the literal's address in its comment, "(80 <main+0x20>)" or
  // "cc <f+0x3c>".
  if (ops.find("[pc, #") != std::string::npos) {
    size_t i = line.comment.find_first_not_of(" (");
    if (i != std::string::npos && isxdigit(static_cast<unsigned char>(line.comment[i])) &&
        line.comment.find(" <", i) != std::string::npos)
      r.target = hexTarget(line.comment.substr(i));
  }
  return r;
}

// The data bytes objdump lists (".word", ".short", ".byte"), by address.
std::map<uint64_t, uint8_t> DataBytes(const std::vector<DumpLine>& lines) {
  std::map<uint64_t, uint8_t> bytes;
  for (const DumpLine& line : lines) {
    if (!line.data) continue;
    const uint64_t v = std::stoull(line.text.substr(line.text.find('\t') + 1), nullptr, 16);
    for (uint32_t i = 0; i < line.size; ++i) bytes[line.addr + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  return bytes;
}

// Bytes a PC-relative load reads, by its objdump spelling.
uint32_t LiteralSize(const std::string& mnemonic, const std::string& ops) {
  std::string m = mnemonic;
  if (m.size() > 2 && m.compare(m.size() - 2, 2, ".w") == 0) m.erase(m.size() - 2);
  if (m == "ldr") return 4;
  if (m == "ldrb" || m == "ldrsb") return 1;
  if (m == "ldrh" || m == "ldrsh") return 2;
  if (m == "ldrd") return 8;
  if (m.rfind("vldr", 0) == 0) return ops[0] == 's' ? 4 : 8;
  return 0;
}

// What the plug-in prints for an objdump line: the line itself, or for a literal load whose literal
// objdump lists as data, the form with the literal's value.
std::string ExpectedText(const DumpLine& line, const Reference& ref, const std::map<uint64_t, uint8_t>& data,
                         bool pseudo) {
  const size_t tab = line.text.find('\t');
  if (tab == std::string::npos || ref.target == ~0ull || line.text.find("[pc, #") == std::string::npos)
    return line.text;
  const std::string mnemonic = line.text.substr(0, tab), ops = line.text.substr(tab + 1);
  const uint32_t size = LiteralSize(mnemonic, ops);
  uint64_t value = 0;
  for (uint32_t i = size; i-- > 0;) {
    const auto it = data.find(ref.target + i);
    if (it == data.end()) return line.text;
    value = (value << 8) | it->second;
  }
  if (size == 0) return line.text;
  char valueText[24];
  std::snprintf(valueText, sizeof(valueText), "0x%0*llx", static_cast<int>(2 * size),
                static_cast<unsigned long long>(value));
  const std::string reg = ops.substr(0, ops.find(','));
  if (pseudo && size == 4 && (mnemonic == "ldr" || mnemonic == "ldr.w") && reg != "pc")
    return mnemonic + "\t" + reg + ", =" + valueText;
  char comment[64];
  std::snprintf(comment, sizeof(comment), "\t; [0x%08llX] = %s", static_cast<unsigned long long>(ref.target),
                valueText);
  return line.text + comment;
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
    if (s.name == inner) return (s.type == 2 ? (s.value & ~1u) : s.value) + offset;
  return ~0ull;
}

// Several symbols may share an address; the host, not the plug-in, picks the one shown. Texts that
// differ only in the chosen alias count as equal.
bool SameAnnotatedAddress(const TestHost::ElfImage& elf, const std::string& a, const std::string& b) {
  const size_t ia = a.find('<'), ib = b.find('<');
  if (ia == std::string::npos || ib == std::string::npos || a.compare(0, ia, b, 0, ib) != 0) return false;
  const uint64_t va = AnnotationAddress(elf, a), vb = AnnotationAddress(elf, b);
  return va != ~0ull && va == vb;
}

// Runs each fixture twice: with the PC-relative spelling of literal loads and with pseudo instructions.
class ArmDisasm : public ::testing::TestWithParam<std::tuple<const char*, bool>> {};

TEST_P(ArmDisasm, MatchesObjdump) {
  if (!HaveObjdump()) GTEST_SKIP() << "arm-none-eabi-objdump not installed";
  const char* const fixture = std::get<0>(GetParam());
  const bool pseudo = std::get<1>(GetParam());
  const std::string path = std::string(CORVANE_FIXTURE_DIR) + "/bin/" + fixture;
  TestHost::ElfImage elf;
  ASSERT_TRUE(elf.Load(path)) << path;
  TestHost::State& st = TestHost::Current();
  st = TestHost::State();
  st.elf = &elf;
  TestHost::BuildMappingSymbols(elf, &st.mapping);
  TestHost::Plugin plugin;
  ASSERT_TRUE(plugin.Load(CORE_PLUGIN_ARM_PATH, kCortexM4)) << plugin.error;
  if (pseudo) {
    CORE_CONFIG config = {};
    config.CoreId = kCortexM4;
    config.DasmFlags = 0xC0u | CORE_DASM_FLAG_STD_REG_NAMES | CORE_DASM_FLAG_PSEUDO_INSTS;
    ASSERT_EQ(plugin.api.pfReconfigure(&config), 0);
  }

  const std::vector<DumpLine> lines = RunObjdump(path);
  ASSERT_GT(lines.size(), 100u);
  const std::map<uint64_t, uint8_t> data = DataBytes(lines);
  size_t textMismatches = 0, instructions = 0, dataItems = 0, targets = 0, literalValues = 0;
  int itRemaining = 0;
  size_t shown = 0;
  for (const DumpLine& line : lines) {
    CORE_INST_INFO info;
    const int rc = plugin.api.pfDecodeInst(0, line.addr, &info);
    char text[512];
    const int covered = plugin.api.pfGetInstAsmText(0, line.addr, 0, text, sizeof(text));
    if (line.data) {
      // Literal pools and other data inside code: marked, sized and printed as objdump does.
      EXPECT_EQ(rc, CORE_DECODE_OK) << std::hex << line.addr;
      EXPECT_TRUE(info.Flags & CORE_INST_FLAG_NOT_INST) << std::hex << line.addr;
      if (line.size == 4 && (line.addr & 3) == 0) {
        EXPECT_EQ(info.Size, line.size) << std::hex << line.addr;
        EXPECT_EQ(line.text, text) << std::hex << line.addr;
      }
      ++dataItems;
      continue;
    }
    ++instructions;
    Reference ref = Classify(line);
    // IT blocks: the instructions an "it", "ite", "itt"... covers are conditional, the rest not,
    // apart from conditional branches.
    const std::string mnemonic = line.text.substr(0, line.text.find('\t'));
    if (itRemaining > 0) {
      --itRemaining;
      ref.conditionKnown = true;
      ref.conditional = true;
    } else if (!ref.conditionKnown) {
      ref.conditionKnown = true;
      ref.conditional = false;
    }
    if (mnemonic.size() >= 2 && mnemonic.size() <= 4 && mnemonic.compare(0, 2, "it") == 0 &&
        mnemonic.find_first_not_of("te", 1) == std::string::npos &&
        line.text.find("\tal") == std::string::npos)
      itRemaining = static_cast<int>(mnemonic.size()) - 1;
    EXPECT_FALSE(info.Flags & CORE_INST_FLAG_NOT_INST) << std::hex << line.addr;
    const uint32_t kinds = CORE_INST_FLAG_BRANCH | CORE_INST_FLAG_CALL | CORE_INST_FLAG_RETURN;
    EXPECT_EQ(info.Flags & kinds, ref.flags) << std::hex << line.addr << " " << line.text;
    if (ref.conditionKnown) {
      EXPECT_EQ((info.Flags & CORE_INST_FLAG_CONDITIONAL) != 0, ref.conditional)
          << std::hex << line.addr << " " << line.text;
    }
    if (ref.target != ~0ull) {
      ++targets;
      EXPECT_TRUE(info.Flags & CORE_INST_FLAG_ADDR_KNOWN) << std::hex << line.addr << " " << line.text;
      EXPECT_EQ(info.AccessAddr, ref.target) << std::hex << line.addr << " " << line.text;
    }
    EXPECT_EQ(rc, CORE_DECODE_OK) << std::hex << line.addr;
    EXPECT_EQ(info.Size, line.size) << std::hex << line.addr << " " << line.text;
    EXPECT_EQ(covered, static_cast<int>(line.size)) << std::hex << line.addr;
    const std::string expected = ExpectedText(line, ref, data, pseudo);
    if (expected != line.text) ++literalValues;
    if (expected != text && !SameAnnotatedAddress(elf, expected, text)) {
      ++textMismatches;
      if (shown++ < 400)
        std::printf("%6llx: [%s] [%s]\n", (unsigned long long)line.addr, expected.c_str(), text);
    }
  }
  EXPECT_EQ(textMismatches, 0u);
  EXPECT_GT(instructions, 200u);
  EXPECT_GT(literalValues, 0u);
  std::printf("%s: %zu instructions (%zu with a known target, %zu literal values), %zu data items\n", fixture,
              instructions, targets, literalValues, dataItems);
  st = TestHost::State();
}

// Every halfword of the code, instruction start or not, from two threads at once: no crash, sizes
// 2 or 4, and both threads see the same answers (the host calls the plug-in from the GUI and the
// probe thread).
TEST(ArmDisasmRobustness, AnyHalfwordFromTwoThreads) {
  const std::string path = std::string(CORVANE_FIXTURE_DIR) + "/bin/cm4_o2.elf";
  TestHost::ElfImage elf;
  ASSERT_TRUE(elf.Load(path));
  TestHost::State& st = TestHost::Current();
  st = TestHost::State();
  st.elf = &elf;
  TestHost::BuildMappingSymbols(elf, &st.mapping);
  TestHost::Plugin plugin;
  ASSERT_TRUE(plugin.Load(CORE_PLUGIN_ARM_PATH, kCortexM4)) << plugin.error;
  const TestHost::Section* text = nullptr;
  for (const auto& s : elf.sections)
    if (s.name == ".text") text = &s;
  ASSERT_NE(text, nullptr);
  auto walk = [&](std::vector<std::string>* out) {
    for (uint64_t a = text->addr; a < static_cast<uint64_t>(text->addr) + text->size; a += 2) {
      CORE_INST_INFO info;
      const int rc = plugin.api.pfDecodeInst(0, a, &info);
      char buf[16];
      const int n = plugin.api.pfGetInstAsmText(0, a, 0, buf, sizeof(buf));
      if (rc == CORE_DECODE_OK || rc == CORE_DECODE_NOT_DECODED) {
        if (!(info.Flags & CORE_INST_FLAG_NOT_INST) && info.Size != 2 && info.Size != 4)
          out->push_back("bad size");
      }
      out->push_back(std::to_string(rc) + ":" + std::to_string(info.Size) + ":" + std::to_string(info.Flags) +
                     ":" + std::to_string(n) + ":" + (n > 0 ? buf : ""));
    }
  };
  std::vector<std::string> a, b, single;
  walk(&single);
  std::thread t1(walk, &a), t2(walk, &b);
  t1.join();
  t2.join();
  EXPECT_EQ(std::count(single.begin(), single.end(), "bad size"), 0);
  EXPECT_EQ(a, single);
  EXPECT_EQ(b, single);
  st = TestHost::State();
}

// The decoder reads the bytes around an instruction at once where it can; where that read fails (the
// memory ends or starts close by) it reads them one by one. The answers must not depend on which: every
// halfword of pieces of real code cut around IT instructions (so that the IT look-back and the
// instruction's end reach past the piece), decoded with the host's reads unlimited and limited to the
// longest read of the one-by-one path (an IT instruction 14 bytes back up to a 32-bit instruction's end).
TEST(ArmDisasmRobustness, SameAnswersWhateverTheReadsReach) {
  constexpr uint32_t kLongestSingleRead = 18;
  const std::string path = std::string(CORVANE_FIXTURE_DIR) + "/bin/cm4_o2.elf";
  TestHost::ElfImage elf;
  ASSERT_TRUE(elf.Load(path));
  const TestHost::Section* text = nullptr;
  for (const auto& s : elf.sections)
    if (s.name == ".text") text = &s;
  ASSERT_NE(text, nullptr);
  TestHost::State& st = TestHost::Current();
  st = TestHost::State();
  TestHost::Plugin plugin;
  ASSERT_TRUE(plugin.Load(CORE_PLUGIN_ARM_PATH, kCortexM4)) << plugin.error;
  const uint64_t textStart = text->addr, textEnd = textStart + text->size;
  const auto decodeAll = [&](uint64_t from, uint64_t to, uint32_t maxRead) {
    st.maxRead = maxRead;
    std::vector<std::string> out;
    for (uint64_t a = from; a < to; a += 2) {
      CORE_INST_INFO info;
      const int rc = plugin.api.pfDecodeInst(0, a, &info);
      char buf[512];
      const int n = plugin.api.pfGetInstAsmText(0, a, 0, buf, sizeof(buf));
      out.push_back(std::to_string(rc) + ":" + std::to_string(info.Size) + ":" + std::to_string(info.Flags) +
                    ":" + std::to_string(info.AccessAddr) + ":" + std::to_string(n) + ":" +
                    (n > 0 ? buf : ""));
    }
    st.maxRead = ~0u;
    return out;
  };
  const auto load = [&](uint64_t from, uint64_t to) {
    st.memory.clear();
    for (uint64_t a = from; a < to; ++a) elf.Read(a, 1, &st.memory[a]);
  };
  // The whole code, then pieces around the first IT instructions.
  load(textStart, textEnd);
  EXPECT_EQ(decodeAll(textStart, textEnd, kLongestSingleRead), decodeAll(textStart, textEnd, ~0u));
  std::vector<uint64_t> its;
  for (uint64_t a = textStart; a + 2 <= textEnd && its.size() < 12; a += 2) {
    uint8_t b[2];
    elf.Read(a, 2, b);
    char buf[64];
    if (b[1] == 0xBF && (b[0] & 0xF) != 0 && plugin.api.pfGetInstAsmText(0, a, 0, buf, sizeof buf) == 2 &&
        buf[0] == 'i' && buf[1] == 't')
      its.push_back(a);
  }
  ASSERT_GE(its.size(), 3u) << "the program holds too few IT instructions";
  int pieces = 0;
  for (uint64_t it : its) {
    for (uint64_t before : {0, 2, 4, 6}) {
      for (uint64_t after : {2, 4, 6, 8, 10, 12}) {
        const uint64_t from = std::max(textStart, it - before), to = std::min(textEnd, it + after);
        load(from, to);
        EXPECT_EQ(decodeAll(from, to, kLongestSingleRead), decodeAll(from, to, ~0u))
            << std::hex << from << ".." << to;
        ++pieces;
      }
    }
  }
  EXPECT_GT(pieces, 50);
  st = TestHost::State();
}

// Random bytes: every answer is a clean one.
TEST(ArmDisasmRobustness, RandomBytes) {
  TestHost::State& st = TestHost::Current();
  st = TestHost::State();
  uint32_t x = 12345;
  for (uint64_t a = 0; a < 16384; ++a) {
    x = x * 1103515245u + 12345u;
    st.memory[a] = static_cast<uint8_t>(x >> 16);
  }
  TestHost::Plugin plugin;
  ASSERT_TRUE(plugin.Load(CORE_PLUGIN_ARM_PATH, kCortexM4)) << plugin.error;
  int decoded = 0;
  for (uint64_t a = 0; a < 16384; a += 2) {
    CORE_INST_INFO info;
    const int rc = plugin.api.pfDecodeInst(0, a, &info);
    ASSERT_TRUE(rc == CORE_DECODE_OK || rc == CORE_DECODE_NOT_DECODED || rc < 0) << a;
    if (rc == CORE_DECODE_OK) {
      ++decoded;
      ASSERT_TRUE(info.Size == 2 || info.Size == 4) << a;
      char buf[512];
      ASSERT_EQ(plugin.api.pfGetInstAsmText(0, a, 0, buf, sizeof(buf)), static_cast<int>(info.Size)) << a;
      ASSERT_LT(std::strlen(buf), 128u) << a << " " << buf;
      CORE_STATIC_INFO si;
      ASSERT_EQ(plugin.api.pfGetStaticInfo(&si, sizeof(si)), 0);
      ASSERT_LE(std::strcspn(buf, "\t"), si.MaxMnemonicLen) << buf;
    }
  }
  EXPECT_GT(decoded, 4000);
  st = TestHost::State();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ArmDisasm,
                         ::testing::Combine(::testing::Values("cm4_o0.elf", "cm4_o2.elf", "cm0p_dwarf4.elf",
                                                              "cm4_cpp.elf", "cm4_callgraph.elf",
                                                              "demo_cm4.elf"),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, bool>>& info) {
                           std::string n = std::get<0>(info.param);
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n + (std::get<1>(info.param) ? "_pseudo" : "");
                         });

}  // namespace

// The assembler-source writer on the Cortex-M fixtures, opened through the wired program (Wiring_InstallAll,
// the Arm core support plug-in, ELFW_Open): the exported text reassembles and links to the program's bytes
// (relink_check.py), the header's section table equals readelf's, and bad arguments fail cleanly.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/wiring.h"
#include "core/core.h"
#include "core/core_plugin_host.h"
#include "core/inst_cache.h"
#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
#include "foundation/app.h"
#include "project/sys_var.h"
#include "ui/windows/disassembly/dasm.h"

namespace {

// Messages gathered by CollectLog. The vector outlives each test, so a test that uses it clears it
// first.
std::vector<std::string> g_log;

// Stands in for the writer's log function. A message without the error flag fails the running
// test, so installing this hook also checks that the writer logs nothing but errors.
I32 CollectLog(const char* text, MSG_FLAGS flags) {
  EXPECT_TRUE(flags & MSG_FLAG_ERROR) << text;
  g_log.emplace_back(text);
  return 0;
}

// Runs a shell command and returns its output with stderr merged in. The status is the raw pclose
// value, not a decoded exit code, so compare it with 0 only.
std::string RunCommand(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = pclose(p);
  if (status) *status = rc;
  return out;
}

// The && makes the shell report failure when either tool is missing.
bool HaveCrossTools() {
  int rc = 0;
  RunCommand("arm-none-eabi-as --version && arm-none-eabi-objdump --version", &rc);
  return rc == 0;
}

std::string FixturePath(const std::string& name) {
  return std::string(CORVANE_FIXTURE_DIR) + "/bin/" + name + ".elf";
}

// The program opened as the main window opens it, with the instruction-information store filled.
class WiredProgram {
 public:
  // The && chain stops at the first step that fails and leaves ok false. The instruction store is
  // filled last because it is built from the sections of the opened file.
  explicit WiredProgram(const std::string& fixture, U32 coreId = 0x0E0000FF) {
    App_GuiThreadId = QThread::currentThreadId();
    Wiring_InstallAll();
    CORE_PLUGIN_CONFIG config;
    CorePlugin_FillConfig(coreId, &config);
    ok = CorePlugin_CheckConfig(&config) == 0 && CorePlugin_Init(&config) == 0 &&
         ELFW_Open(QString::fromStdString(FixturePath(fixture))) == 0;
    if (ok) InstCache_UpdateFromSections();
  }
  // Undoes the setup in reverse order whether or not ok was reached, then resets the system
  // variables so that the next test starts from the defaults.
  ~WiredProgram() {
    InstCache_Clear();
    ELFW_Close();
    CorePlugin_Deinit();
    Wiring_RemoveAll();
    SysVar_ResetToDefaults();
  }
  // Check this before exporting: ExportProgram works on whatever file is current.
  bool ok = false;
};

// Result of one export. Result stays -1 and Text empty when the context could not be created.
struct EXPORTED {
  int Result = -1;
  std::string Text;
};

// Runs the whole life of a writer context on the current ELF file, so a WiredProgram must be alive
// during the call.
EXPORTED ExportProgram(const CDASM_OPTIONS& options, const char* outputPath = "prog.s") {
  EXPORTED e;
  CDASM* context = nullptr;
  if (CDASM::Create(ELF_GetCurrentFile(), "demo.cvproj", &options, &context) != 0) return e;
  const char* text = nullptr;
  e.Result = CDASM::Export(context, outputPath, &text);
  // Copied before Destroy, so the returned text does not depend on the life of the context.
  if (text) e.Text = text;
  CDASM::Destroy(context);
  return e;
}

// The parameter is a fixture name without folder or extension. The log hook is static, so it is
// installed for each test and removed again afterwards.
class AsmWriterFixture : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    g_log.clear();
    CDASM::pfnLog = &CollectLog;
  }
  void TearDown() override { CDASM::pfnLog = nullptr; }
};

// The text is the program: assembled and linked at the original addresses, every section comes back byte for
// byte (relink_check.py: arm-none-eabi-as, arm-none-eabi-ld, objcopy).
TEST_P(AsmWriterFixture, ReassemblesToTheSameBytes) {
  if (!HaveCrossTools()) GTEST_SKIP() << "no arm-none-eabi binutils";
  WiredProgram program(GetParam());
  ASSERT_TRUE(program.ok);
  // The three options are the flags, the largest function alignment and the version number. Flags
  // 0 keeps trailing NOPs, which a byte-for-byte comparison needs, and 0x7FFFFFFF leaves the
  // alignment practically uncapped.
  const EXPORTED e = ExportProgram(CDASM_OPTIONS{0, 0x7FFFFFFF, 33400});
  EXPECT_EQ(e.Result, 0);
  ASSERT_FALSE(e.Text.empty());
  // Left in the working folder for a look when the check fails.
  const std::string path = std::string(GetParam()) + ".s";
  // The temporary stream is destroyed at the end of this statement, so the text is flushed and the
  // file closed before the script reads it.
  std::ofstream(path) << e.Text;
  int rc = 0;
  const std::string report =
      RunCommand("python3 " CORVANE_SOURCE_DIR "/tests/disasm_export/relink_check.py " +
                     FixturePath(GetParam()) + " " + path,
                 &rc);
  EXPECT_EQ(rc, 0) << report;
  // A zero status alone is not enough: the script must also have printed its verdict.
  EXPECT_NE(report.find("RESULT OK"), std::string::npos) << report;
}

// The header's table lists exactly the sections readelf shows as allocated inside a loaded segment (with file
// bytes, or zero-filled), with readelf's addresses, sizes and flags.
TEST_P(AsmWriterFixture, HeaderSectionTableEqualsReadelf) {
  int rc = 0;
  const std::string sections = RunCommand("readelf -SW " + FixturePath(GetParam()), &rc);
  if (rc != 0) GTEST_SKIP() << "no readelf";
  const std::string segments = RunCommand("readelf -lW " + FixturePath(GetParam()));
  WiredProgram program(GetParam());
  ASSERT_TRUE(program.ok);
  const EXPORTED e = ExportProgram(CDASM_OPTIONS{0, 0x7FFFFFFF, 33400});
  ASSERT_FALSE(e.Text.empty());

  // The columns of a program header row that decide whether a section is loaded.
  struct LOAD {
    U64 Vaddr, Filesz, Memsz;
  };
  std::vector<LOAD> loads;
  {
    // Captures the virtual address, file size and memory size. The offset and the physical address
    // are matched only to step over them.
    static const std::regex re(
        R"(^\s*LOAD\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+0x([0-9a-f]+))");
    std::istringstream in(segments);
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
      if (std::regex_search(line, m, re))
        loads.push_back(
            {std::stoull(m[1], nullptr, 16), std::stoull(m[2], nullptr, 16), std::stoull(m[3], nullptr, 16)});
  }
  std::vector<std::string> expected;
  {
    // Captures name, type, address, size and flags; the file offset and entry size are stepped
    // over. The flags may be empty, so the digit of the following column anchors the end.
    static const std::regex re(
        R"(^\s*\[\s*\d+\]\s+(\S+)\s+(\S+)\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([A-Za-z]*)\s+\d)");
    std::istringstream in(sections);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
      if (!std::regex_search(line, m, re)) continue;
      const std::string flags = m[5];
      const bool zeroFill = m[2] == "NOBITS";
      const U64 addr = std::stoull(m[3], nullptr, 16), size = std::stoull(m[4], nullptr, 16);
      // Sections that take no memory on the target, such as debug information, and empty ones do
      // not belong in the table.
      if (flags.find('A') == std::string::npos || size == 0) continue;
      // Every allocated section of the load image, and the zero-filled ones inside a loaded segment.
      bool loaded = false;
      // A segment without file bytes counts for zero-filled sections only. The start address must
      // lie in the half-open range: with Vaddr 0x20000000 and Memsz 0x100, 0x200000FF is inside
      // and 0x20000100 is not. Testing addr >= Vaddr first keeps the unsigned subtraction from
      // wrapping.
      for (const LOAD& l : loads)
        loaded |= (l.Filesz != 0 || zeroFill) && addr >= l.Vaddr && addr - l.Vaddr < l.Memsz;
      if (!loaded) continue;
      // Puts the flags into the order the writer prints and drops other letters: readelf's "WA"
      // becomes "AW", and "WAX" becomes "AWX".
      std::string letters;
      for (char c : std::string("AWXMSGT"))
        if (flags.find(c) != std::string::npos) letters += c;
      char row[256];
      // Gives rows such as ".text 0x08000000 0x00000400 AX", the same form as the rows rebuilt
      // from the export below.
      std::snprintf(row, sizeof row, "%s 0x%08llX 0x%08llX %s", m[1].str().c_str(), (unsigned long long)addr,
                    (unsigned long long)size, letters.c_str());
      expected.push_back(row);
    }
  }
  ASSERT_FALSE(expected.empty());
  std::vector<std::string> shown;
  const size_t table = e.Text.find("  Exported Sections:\n");
  ASSERT_NE(table, std::string::npos);
  std::istringstream in(e.Text.substr(table, e.Text.find("*/", table) - table));
  std::string line;
  // Consumes the heading line found above; the next call reads the column titles.
  std::getline(in, line);
  std::getline(in, line);  // title row
  EXPECT_NE(line.find("Name"), std::string::npos);
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string name, start, size, flags;
    // Reading by fields makes the column widths irrelevant, and lines with fewer than four fields,
    // such as blank ones, are passed over.
    if (f >> name >> start >> size >> flags) shown.push_back(name + " " + start + " " + size + " " + flags);
  }
  // Compares whole vectors, so the order of the sections counts as well as their contents.
  EXPECT_EQ(shown, expected);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AsmWriterFixture,
                         ::testing::Values("cm4_o0", "cm4_o2", "cm0p_dwarf4", "cm4_cpp", "cm4_ramcode",
                                           "cm4_dasm", "demo_cm4", "cm4_asmexport", "cm4_asmexport_clang"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // Fixture names can serve as test names directly because they hold only
                           // letters, digits and underscores.
                           return std::string(info.param);
                         });

// The banner carries the version text, the file line the output's base name, the producer the compiler's
// name and version as llvm-dwarfdump reads DW_AT_producer, cut before its first "-" or "(".
TEST(AsmWriterHeader, BannerFileNameAndProducer) {
  WiredProgram program("cm4_o2");
  ASSERT_TRUE(program.ok);
  // The backslash path checks that the base name is cut at Windows separators whatever the host
  // is.
  const EXPORTED e = ExportProgram(CDASM_OPTIONS{REMOVE_TRAILING_NOPS, 4, 33400}, "C:\\out\\prog.s");
  EXPECT_NE(e.Text.find("*            Disassembly export, generated by Corvane V3.34            *\n"),
            std::string::npos);
  EXPECT_NE(e.Text.find("\nFile    : prog.s\n"), std::string::npos);
  EXPECT_NE(e.Text.find("\nSource  : demo.cvproj\n\n"), std::string::npos);
  // Value column: the longest section name (".debug_loclists", 15) + 27.
  EXPECT_NE(e.Text.find("    Remove NOPs at end of function:" + std::string(42 - 35, ' ') + "Yes\n"),
            std::string::npos)
      << e.Text.substr(0, 2000);
  // The label takes 31 characters with its leading blanks, so 11 more bring the value to column
  // 42.
  EXPECT_NE(e.Text.find("    Maximum Function Alignment:" + std::string(42 - 31, ' ') + "4\n"),
            std::string::npos);
  EXPECT_NE(e.Text.find("    .syntax unified\n\n"), std::string::npos);

  int rc = 0;
  const std::string dump =
      RunCommand("llvm-dwarfdump --debug-info " + FixturePath("cm4_o2") + " | grep -m1 DW_AT_producer", &rc);
  // The status is that of grep, the last command in the pipe. It is nonzero when no producer line
  // arrives, which also covers a missing llvm-dwarfdump. The checks above have already run by
  // then.
  if (rc != 0 || dump.empty()) GTEST_SKIP() << "no llvm-dwarfdump";
  std::smatch m;
  ASSERT_TRUE(std::regex_search(dump, m, std::regex("\\(\"([^\"]*)\"\\)")));
  std::string producer = m[1];
  // Without either character find_first_of gives npos, and substr then keeps the whole text. A
  // blank before the cut stays, so the comparison below includes it.
  producer = producer.substr(0, producer.find_first_of("-("));
  const size_t at = e.Text.find("    Producer:");
  ASSERT_NE(at, std::string::npos);
  const std::string line = e.Text.substr(at, e.Text.find('\n', at) - at);
  EXPECT_EQ(line, "    Producer:" + std::string(42 - 13, ' ') + producer);
}

TEST(AsmWriterHeader, VersionTextAndProducerCut) {
  // The number packs major * 10000 + minor * 100 + patch. 33402 splits into 3, 34 and 2, and patch
  // 2 prints as "b"; patch 0 prints as a blank, so these texts are six characters long and fit the
  // buffer with their terminator.
  const struct {
    I32 Version;
    const char* Text;
  } versions[] = {{33400, "V3.34 "}, {33402, "V3.34b"}, {10000, "V1.00 "}, {100, "V0.01 "}, {1, "V0.00a"}};
  for (const auto& v : versions) {
    char text[8];
    CDASM::FormatVersion(v.Version, text);
    EXPECT_STREQ(text, v.Text) << v.Version;
  }
  // The cut falls right before the parenthesis and keeps the blank in front of it.
  EXPECT_EQ(CDASM::CutProducer("GNU C17 12.2.1 20221205 (release) -mcpu=cortex-m4 -O2"),
            "GNU C17 12.2.1 20221205 ");
  EXPECT_EQ(CDASM::CutProducer("clang version 14.0.6"), "clang version 14.0.6");
  EXPECT_EQ(CDASM::CutProducer(nullptr), "");
}

TEST(AsmWriterErrors, NullArgumentsFail) {
  // Starts as a non-null junk value, never dereferenced, so the test can see that a failing Create
  // resets it to null.
  CDASM* context = reinterpret_cast<CDASM*>(1);
  EXPECT_EQ(CDASM::Create(nullptr, nullptr, nullptr, &context), -1);
  EXPECT_EQ(context, nullptr);
  EXPECT_EQ(CDASM::Create(nullptr, nullptr, nullptr, nullptr), -1);
  const char* text = nullptr;
  EXPECT_EQ(CDASM::Export(nullptr, "x.s", &text), -1);
  EXPECT_EQ(text, nullptr);

  WiredProgram program("cm4_o2");
  ASSERT_TRUE(program.ok);
  // Only the file is required: a null project name and null options are accepted.
  ASSERT_EQ(CDASM::Create(ELF_GetCurrentFile(), nullptr, nullptr, &context), 0);
  EXPECT_EQ(CDASM::Export(context, nullptr, &text), -1);
  EXPECT_EQ(CDASM::Export(context, "x.s", nullptr), -1);
  EXPECT_EQ(text, nullptr);
  CDASM::Destroy(context);
}

// Excerpts of the export of the fixture made for it (tests/firmware/src/dasm): each must appear verbatim.
TEST(AsmWriterExcerpts, ExportFixtureShowsEachForm) {
  WiredProgram program("cm4_dasm");
  ASSERT_TRUE(program.ok);
  g_log.clear();
  CDASM::pfnLog = &CollectLog;
  // The same open program is exported three times, and only the alignment cap differs.
  const EXPORTED natural = ExportProgram(CDASM_OPTIONS{0, 0x7FFFFFFF, 33400});
  const EXPORTED capped4 = ExportProgram(CDASM_OPTIONS{0, 4, 33400});
  const EXPORTED capped0 = ExportProgram(CDASM_OPTIONS{0, 0, 33400});
  // Removed before the ASSERT below, which leaves the test on failure and would otherwise keep the
  // static hook installed.
  CDASM::pfnLog = nullptr;
  ASSERT_EQ(natural.Result, 0);
  // In the TBB and TBH cases an entry is half the distance from the PC to its target, and the PC
  // reads 4 bytes past the branch. With the first label on the branch and a target 32 bytes after
  // it, the entry is (32 - 4) / 2 = 14.
  const struct {
    const char* What;
    // A reference, so the large export texts are not copied into each case; the exports must
    // outlive this array.
    const EXPORTED& Export;
    // Many excerpts span several lines, so they fix the order of lines and the spacing along with
    // the words.
    const char* Excerpt;
  } cases[] = {
      {"TBB entries as label differences", natural,
       "    tbb            [pc, r0]\n    .byte          (_dense_byte_switch_3 - _dense_byte_switch_1 - 4) / "
       "2\n"},
      {"TBH table aligned, halfword entries", natural,
       "    tbh            [pc, r0, lsl #1]\n    .balign 2\n    .hword         (_dense_half_switch_3 - "
       "_dense_half_switch_1 - 4) / 2\n"},
      {"ADR names the literal the program holds", natural,
       "    adr            R3, _poly_double_1\n    ldrd           r2, r3, [r3]\n"},
      {"second ADR", natural, "    adr            R3, _poly_double_2\n"},
      {"the literals stay where they were, labelled", natural,
       "_poly_double_1:\n    .word          0x428C59FB\n    .word          0x3FF3C0CA\n_poly_double_2:\n    "
       ".word          0x59A11F0B\n    .word          0x401E9E06\n"},
      {"a PC-relative load names its literal", natural, "    ldr            r3, _unit_a.init_1\n"},
      {"address table of a register-indexed PC load", natural,
       "    ldr.w          pc, [r1, r0, lsl #2]\n    nop\n    .balign 4\n_table_jump_1:\n    .word          "
       "_table_jump_2 + 1\n"},
      {"movw/movt pair building an address in the load image", natural,
       "    movw           R3, #:lower16:lookup_b\n"},
      {"movt half", natural, "    movt           R3, #:upper16:lookup_b\n"},
      {"static init of the first unit", natural, "    .type unit_a.init, %function\nunit_a.init:\n"},
      {"static init of the second unit", natural, "    .type unit_b.init, %function\nunit_b.init:\n"},
      {"a call names the unit's own init, in the width the program has", natural,
       "    b.n            unit_a.init\n"},
      {"an init without file symbol: name and section index", natural,
       "    .type init_2, %function\ninit_2:\n"},
      {"its call", natural, "    bl             init_2\n"},
      {"tail note and callers in label order", natural,
       "*       Note:    Tail optimized - Keep with code following\n*       Callers: alpha_caller\n*         "
       "       "
       "zeta_caller\n*/\n"},
      {"the function after a tail gets no alignment", natural,
       "    .thumb\n    .thumb_func\n    .type runs_on, %function\nruns_on:\n"},
      // The section starts at 0x08000018: a function's alignment never asks for more than that address has,
      // or the assembler would move the whole section.
      {"natural alignment, at most the section's", natural,
       "    .balign 8\n    .type alpha_caller, %function\n"},
      {"alignment capped at 4", capped4, "    .balign 4\n    .type alpha_caller, %function\n"},
      {"cap 0 is no cap", capped0, "    .balign 8\n    .type alpha_caller, %function\n"},
      {"entry point alone global", natural, "    .thumb\n    .global Reset_Handler\n"},
      {"vector table label", natural,
       "    .global __Vectors\n__Vectors:\n    .word 0x20010000\n    .word Reset_Handler\n    .word "
       "Default_Handler\n"},
      {"a reserved vector keeps its place", natural,
       "    .word Default_Handler\n    .word 0x0\n    .word "
       "Default_Handler\n\n"},
      {"data object with its directives", natural,
       "*       Object wide_value\n*       Start: 0x20000010\n*       Size:  8\n*/\n    .type wide_value, "
       "%object\n    .size wide_value, 8\nwide_value:\n    .word          0x55667788\n    .word          "
       "0x11223344\n"},
      {"a gap of 3 bytes at an odd address: a byte, then a halfword, under the data heading", natural,
       "small_flag:\n    .byte          "
       "0x01\n\n/*********************************************************************\n*"
       "\n*       RW Data \n*/\n    .byte          0x00\n    .hword         0x0000\n\n"},
  };
  for (const auto& c : cases) EXPECT_NE(c.Export.Text.find(c.Excerpt), std::string::npos) << c.What;
  EXPECT_EQ(std::count(natural.Text.begin(), natural.Text.end(), '\0'), 0);
  // One ".global" for the entry point, one for the vector table.
  size_t globals = 0;
  for (size_t at = natural.Text.find(".global"); at != std::string::npos;
       at = natural.Text.find(".global", at + 1))
    ++globals;
  EXPECT_EQ(globals, 2u);
}

// ---- damaged program files ---------------------------------------------------------------------------

U32 Le32At(const std::string& b, size_t at) {
  // The bytes 34 12 00 00 give 0x1234. Each char goes through U8 first, as a signed char of 0x80
  // or more would otherwise spread its sign into the higher bits. A read that would pass the end
  // gives 0.
  return at + 4 <= b.size()
             ? static_cast<U32>(static_cast<U8>(b[at]) | static_cast<U8>(b[at + 1]) << 8 |
                                static_cast<U8>(b[at + 2]) << 16 | static_cast<U8>(b[at + 3]) << 24)
             : 0;
}
// Overwrites four bytes in place, lowest first, and never changes the length of b. The caller must
// make sure that at + 4 does not pass the end.
void PutLe32(std::string& b, size_t at, U32 v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<char>(v >> (8 * k));
}

// Offset of a field of the named section's header in a 32-bit little-endian ELF image; 0 when not found.
size_t SectionField(const std::string& b, const char* name, size_t field) {
  const U32 shoff = Le32At(b, 0x20);
  const U32 shnum = static_cast<U8>(b[0x30]) | static_cast<U8>(b[0x31]) << 8;
  const U32 shstrndx = static_cast<U8>(b[0x32]) | static_cast<U8>(b[0x33]) << 8;
  // The section names live in a section of their own. Field 16 of a header is the section's file
  // offset, and field 20, used by the damages below, is its size.
  const U32 strOff = Le32At(b, shoff + 40 * shstrndx + 16);
  for (U32 i = 0; i < shnum; ++i) {
    const size_t sh = shoff + 40 * i;
    // The first word of a header is the offset of its name. The comparison includes the
    // terminating zero, so ".text" does not match a longer name such as ".text.startup".
    if (b.compare(strOff + Le32At(b, sh), strlen(name) + 1, std::string(name, strlen(name) + 1)) == 0)
      return sh + field;
  }
  return 0;
}

// One way to damage the fixture and the outcome expected at each stage: opening the file, creating
// the writer, exporting.
struct DAMAGE {
  const char* What;
  // Patches the file image in memory, before it is written out as a copy.
  void (*Apply)(std::string& b);
  bool Opens;         // the ELF module takes the file; else it refuses it and the writer gets no file
  // A file that is refused gives -1 here too, because Create then receives a null file.
  int CreateResult;   // expected result of Create
  // Null means that the case asks for no particular message and no particular export result.
  const char* Error;  // a text the log must hold
};

const DAMAGE kDamages[] = {
    {"no load segment carries file bytes",
     [](std::string& b) {
       // Clears the file size in each 32-byte program header. The sections stay intact, so the
       // file still opens and it is Create that has to refuse it.
       const U32 phoff = Le32At(b, 0x1C), phnum = static_cast<U8>(b[0x2C]);
       for (U32 i = 0; i < phnum; ++i) PutLe32(b, phoff + 32 * i + 16, 0);
     },
     true, -1, "invalid program size info"},
    {"code section bytes past the end of the file",
     [](std::string& b) { PutLe32(b, SectionField(b, ".text", 16), static_cast<U32>(b.size()) - 16); }, false,
     -1, nullptr},
    {"code section size past the end of the file",
     [](std::string& b) { PutLe32(b, SectionField(b, ".text", 20), 0x7FFFFFF0u); }, false, -1, nullptr},
    {"symbol table cut to a third",
     [](std::string& b) {
       const size_t size = SectionField(b, ".symtab", 20);
       // Symbol entries are 16 bytes, so dividing and multiplying by 16 keeps whole entries: a
       // size of 1024 gives 341, rounded down to 336.
       PutLe32(b, size, Le32At(b, size) / 3 / 16 * 16);
     },
     true, 0, nullptr},
    {"a 2-byte vector section", [](std::string& b) { PutLe32(b, SectionField(b, ".vectors", 20), 2); }, true,
     0, "invalid vector table size"},
};

class AsmWriterDamage : public ::testing::TestWithParam<DAMAGE> {};

// Damaged files never crash the writer (the sanitizer build runs the same cases); a damage the writer meets
// ends the export in -1 with its error logged as an error.
TEST_P(AsmWriterDamage, FailsCleanlyWithALoggedError) {
  std::ifstream in(FixturePath("cm4_dasm"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Makes sure the fixture was really read before the damage functions index into its headers.
  ASSERT_GT(bytes.size(), 0x1000u);
  GetParam().Apply(bytes);
  // The folder and the damaged copy in it are removed when the test ends.
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/damaged.elf";
  std::ofstream(path, std::ios::binary) << bytes;

  // Repeats the WiredProgram setup by hand, because that class opens only the fixtures and expects
  // them to open. Between opening the file and the teardown below there are only EXPECTs, so a
  // failed check cannot skip the cleanup.
  App_GuiThreadId = QThread::currentThreadId();
  Wiring_InstallAll();
  CORE_PLUGIN_CONFIG config;
  CorePlugin_FillConfig(0x0E0000FF, &config);
  ASSERT_EQ(CorePlugin_Init(&config), 0);
  const bool opened = ELFW_Open(QString::fromStdString(path)) == 0;
  if (opened) InstCache_UpdateFromSections();
  g_log.clear();
  CDASM::pfnLog = &CollectLog;
  CDASM* context = nullptr;
  const int created = CDASM::Create(opened ? ELF_GetCurrentFile() : nullptr, "damaged", nullptr, &context);
  int exported = -1;
  if (created == 0) {
    const char* text = nullptr;
    exported = CDASM::Export(context, "damaged.s", &text);
    // A text comes back even from an export that returns -1, as in the case of the 2-byte vector
    // section.
    EXPECT_NE(text, nullptr);
    CDASM::Destroy(context);
  }
  CDASM::pfnLog = nullptr;
  InstCache_Clear();
  ELFW_Close();
  CorePlugin_Deinit();
  Wiring_RemoveAll();
  SysVar_ResetToDefaults();

  // Checked only now, after the teardown, because ASSERT leaves the test at once.
  ASSERT_EQ(opened, GetParam().Opens);
  EXPECT_EQ(created, GetParam().CreateResult);
  if (GetParam().Error) {
    // The -1 must come from the step that met the damage: from Export when Create succeeded, else
    // from Create itself.
    EXPECT_EQ(created == 0 ? exported : created, -1);
    bool logged = false;
    // The logged message must equal the expected text in full; a prefix or an added detail would
    // fail.
    for (const std::string& line : g_log) logged |= line == GetParam().Error;
    EXPECT_TRUE(logged) << GetParam().Error;
  }
}

INSTANTIATE_TEST_SUITE_P(Damages, AsmWriterDamage, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<DAMAGE>& info) {
                           // GoogleTest accepts only letters, digits and underscores here, so "a
                           // 2-byte vector section" becomes "a_2_byte_vector_section".
                           std::string name = info.param.What;
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// ---- text operations ------------------------------------------------------------------------------------

TEST(AsmWriterText, TrailingNopLinesAreCut) {
  // Each NOP line cut takes 2 off the byte count: the first case goes from 8 to 4. A label before
  // the NOP stays in the text, as the last case shows.
  const struct {
    const char* Text;
    U64 Bytes;
    const char* Left;
    U64 LeftBytes;
  } cases[] = {
      {"    push {r4, lr}\n    pop {r4, pc}\n    nop\n    nop\n", 8, "    push {r4, lr}\n    pop {r4, pc}\n",
       4},
      {"    nop\n", 2, "    nop\n", 2},  // a function of one NOP keeps it
      {"    bx lr\n", 2, "    bx lr\n", 2},
      {"    bx lr\n_f_1:\n    nop\n", 4, "    bx lr\n_f_1:\n", 2},
  };
  for (const auto& c : cases) {
    std::string text = c.Text;
    U64 bytes = c.Bytes;
    CDASM::CutTrailingNops(text, &bytes);
    EXPECT_EQ(text, c.Left) << c.Text;
    EXPECT_EQ(bytes, c.LeftBytes) << c.Text;
  }
}

TEST(AsmWriterText, RegisterOfAnOperand) {
  // The first register of the operand text counts, in either letter case, and a writeback mark is
  // ignored. sp, lr and pc give 13, 14 and 15; text that does not start with a register gives -1.
  const struct {
    const char* Text;
    int Index;
  } cases[] = {{"r1, [r2]", 1}, {"R10, #4", 10}, {"sp!, {r4}", 13}, {"pc", 15},
               {"lr", 14},      {"#5", -1},      {"", -1}};
  for (const auto& c : cases) EXPECT_EQ(CDASM::GetRegisterIndex(c.Text), c.Index) << c.Text;
}

// Progress goes over code and data together: it ends at 100, never beyond.
TEST(AsmWriterProgress, EndsAtOneHundred) {
  // Static, so the lambda below can use it without a capture. The clear drops values from an
  // earlier run of this test in the same process.
  static std::vector<int> seen;
  seen.clear();
  WiredProgram program("cm4_dasm");
  ASSERT_TRUE(program.ok);
  CDASM::pfnProgress = [](int percent) { seen.push_back(percent); };
  const EXPORTED e = ExportProgram(CDASM_OPTIONS{0, 0x7FFFFFFF, 33400});
  CDASM::pfnProgress = nullptr;
  ASSERT_EQ(e.Result, 0);
  ASSERT_FALSE(seen.empty());
  // Repeated percentages are fine, but a step back is not, as it would be if data started its own
  // count after code.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_LE(seen.back(), 100);
  EXPECT_GE(seen.back(), 99);
}

}  // namespace

// A unit's line table read from the bytes of .debug_line: the same rows, files, spans and reports as
// libdwarf's reading on every firmware fixture, the damaged copies and the generated benchmark programs,
// with copies whose line programs have bits flipped read alike or given to libdwarf; and the byte reader
// on small hand-made programs for what the fixtures do not hold.
#include <dwarf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>

#include "debuginfo/dwarf_die.h"
#include "debuginfo/dwarf_load.h"
#include "debuginfo/line_scan.h"
#include "elf_test_support.h"
#include "store_dump.h"
#include "store_test_base.h"

namespace {

using elftest::FixturePath;
using elftest::Hex;

// Everything the load keeps of the line tables and every row read again, with the reports made.
std::string DescribeLines(const std::string& path, bool scan, U64* fellBack, bool* opened = nullptr) {
  ELF_SetScanLines(scan);
  ELF_TakeLineScanFallbacks();
  elftest::ErrorRecorder recorder;
  std::ostringstream out;
  ELF_FILE* f = ELF_Open(path.c_str(), 1);
  if (opened) *opened = f != nullptr;
  if (f) {
    for (U32 u = 0; u < ELF_GetLineUnitCount(f); ++u) {
      const ELF_LINE_UNIT* unit = ELF_GetLineUnit(f, u);
      out << "unit " << u << " " << Hex(unit->low) << "-" << Hex(unit->high) << " rows " << unit->rowCount
          << " stmt " << unit->hasStatement << " files " << unit->firstFile << "+" << unit->fileCount << ":";
      for (U32 i = unit->firstFile; i < unit->firstFile + unit->fileCount; ++i)
        out << " [" << ELF_GetLineFileName(f, i) << "]";
      out << "\n";
    }
    U32 spans = 0;
    const ELF_LINE_SPAN* span = ELF_GetLineSpans(f, &spans);
    for (U32 i = 0; i < spans; ++i)
      out << "span " << Hex(span[i].low) << "-" << Hex(span[i].high) << " " << span[i].unit << "\n";
    for (U64 u = 0; u < ELF_GetCompileUnitCount(f); ++u) {
      Dwarf_Die die = ELF_GetDieListEntry(f, ELF_DIE_LIST_UNITS, u);
      const char* dir = nullptr;
      if (die && ELF_GetUnitFirstLineDir(f, ELF_GetDieKey(die), &dir))
        out << "dir " << u << " [" << dir << "]\n";
    }
    ELF_ReleaseSrcLines(f);
    ELF_SRC_LINE row = {};
    for (U32 i = 0; ELF_GetSrcLine(f, i, &row) == 0; ++i)
      out << Hex(row.address) << " " << row.line << ":" << row.column << " " << row.flags << " "
          << row.fileKey << " " << Hex(row.unitOffset) << " " << row.file << "\n";
    ELF_Close(f);
  }
  ELF_ClearRelocRanges();
  for (const auto& e : recorder.Entries())
    if (e.text.find(" ms") == std::string::npos)  // timings differ
      out << "report " << e.code << " " << e.flags << " " << e.text << "\n";
  *fellBack = ELF_TakeLineScanFallbacks();
  ELF_SetScanLines(true);
  return out.str();
}

// The units whose header file names the load read, each compared with dwarf_srcfiles' names for it.
size_t SrcFilesTakenAlike(const std::string& path) {
  size_t taken = 0;
  elftest::ErrorRecorder recorder;
  ELF_FILE* f = ELF_Open(path.c_str(), 1);
  for (U64 u = 0; f && u < ELF_GetCompileUnitCount(f); ++u) {
    Dwarf_Die die = ELF_GetDieListEntry(f, ELF_DIE_LIST_UNITS, u);
    std::vector<const char*> names;
    if (!die || !ELF_TakeUnitSrcFiles(f, ELF_GetDieOffset(die), &names)) continue;
    ++taken;
    std::vector<std::string> read;
    char** files = nullptr;
    Dwarf_Signed count = 0;
    Dwarf_Error error = nullptr;
    if (dwarf_srcfiles(die, &files, &count, &error) == DW_DLV_OK)
      for (Dwarf_Signed k = 0; k < count; ++k) read.push_back(files[k] ? files[k] : "(null)");
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), read) << path << " unit " << u;
    EXPECT_FALSE(ELF_TakeUnitSrcFiles(f, ELF_GetDieOffset(die), &names));  // taken once
  }
  if (f) ELF_Close(f);
  ELF_ClearRelocRanges();
  return taken;
}

struct LineScanTest : elftest::StoreTestBase {
  void TearDown() override {
    ELF_SetScanLines(true);
    StoreTestBase::TearDown();
  }
};

TEST_F(LineScanTest, TablesEqualLibdwarfReadingOnEveryProgram) {
  const std::vector<std::string> paths = elftest::FixturesAndBenchPrograms();
  ASSERT_GT(paths.size(), 40u);
  size_t withRows = 0, srcFilesTaken = 0;
  for (const std::string& path : paths) {
    U64 scanFellBack = 0, none = 0;
    bool opened = false;
    const std::string scanned = DescribeLines(path, true, &scanFellBack, &opened);
    if (!opened) continue;
    const std::string read = DescribeLines(path, false, &none);
    EXPECT_EQ(elftest::FirstDifference(scanned, read), "") << path;
    withRows += read.find("\nunit ") != std::string::npos || read.rfind("unit ", 0) == 0 ? 1 : 0;
    // Clean programs of every shape the fixtures hold are read from their bytes throughout.
    if (path.find("_cut") == std::string::npos && path.find("sib") == std::string::npos &&
        path.find("flip") == std::string::npos) {
      EXPECT_EQ(scanFellBack, 0u) << path;
    }
    srcFilesTaken += SrcFilesTakenAlike(path);
  }
  EXPECT_GT(withRows, 40u);
  EXPECT_GT(srcFilesTaken, 200u);
}

// The file offset and size of a section, from the ELF section headers (32 or 64 bits, either byte order).
bool FindSection(const std::vector<U8>& b, const char* want, U64* offset, U64* size) {
  if (b.size() < 64 || std::memcmp(b.data(),
                                   "\x7f"
                                   "ELF",
                                   4) != 0)
    return false;
  const bool wide = b[4] == 2, big = b[5] == 2;
  auto get = [&](U64 at, U32 n) {
    U64 v = 0;
    for (U32 i = 0; i < n && at + i < b.size(); ++i)
      v = big ? (v << 8 | b[at + i]) : (v | static_cast<U64>(b[at + i]) << (8 * i));
    return v;
  };
  const U64 shoff = wide ? get(0x28, 8) : get(0x20, 4);
  const U64 entSize = wide ? get(0x3A, 2) : get(0x2E, 2);
  const U64 count = wide ? get(0x3C, 2) : get(0x30, 2);
  const U64 names = wide ? get(0x3E, 2) : get(0x32, 2);
  auto field = [&](U64 i, U32 wideAt, U32 narrowAt) {
    return wide ? get(shoff + i * entSize + wideAt, 8) : get(shoff + i * entSize + narrowAt, 4);
  };
  const U64 strtab = field(names, 0x18, 0x10);
  for (U64 i = 0; i < count; ++i) {
    const U64 name = strtab + get(shoff + i * entSize, 4);
    if (name < b.size() && std::strcmp(reinterpret_cast<const char*>(b.data() + name), want) == 0) {
      *offset = field(i, 0x18, 0x10);
      *size = field(i, 0x20, 0x14);
      return *offset + *size <= b.size();
    }
  }
  return false;
}

TEST_F(LineScanTest, BitFlippedLineProgramsReadAlikeOrFallBack) {
  std::mt19937 rng(74);
  U64 fellBack = 0;
  for (const char* name : {"cm4_cpp", "cm4_o0", "cm4_cxxo2", "rv32_dir5", "cm0p_dwarf4", "cr5_be"}) {
    const std::vector<U8> good = elftest::ReadFile(FixturePath(name));
    U64 offset = 0, size = 0;
    ASSERT_TRUE(FindSection(good, ".debug_line", &offset, &size)) << name;
    ASSERT_GT(size, 64u) << name;
    for (int round = 0; round < 40; ++round) {
      std::vector<U8> bytes = good;
      // Headers are where most of the reader's decisions lie: half the flips go to a program's first bytes.
      for (int e = 0; e < 3; ++e) {
        const U64 at = offset + (round % 2 ? rng() % size : rng() % std::min<U64>(size, 96));
        bytes[at] ^= static_cast<U8>(1u << (rng() % 8));
      }
      elftest::TempFile temp(bytes);
      U64 scanFellBack = 0, none = 0;
      const std::string scanned = DescribeLines(temp.path(), true, &scanFellBack);
      const std::string read = DescribeLines(temp.path(), false, &none);
      EXPECT_EQ(elftest::FirstDifference(scanned, read), "") << name << " round " << round;
      fellBack += scanFellBack;
    }
  }
  EXPECT_GT(fellBack, 0u);  // damage the reader gave to libdwarf
}

// ---- the byte reader on hand-made programs ----

void Put(std::vector<U8>& out, U64 value, U32 bytes) {
  for (U32 i = 0; i < bytes; ++i) out.push_back(static_cast<U8>(value >> (8 * i)));
}
void Uleb(std::vector<U8>& out, U64 value) {
  do {
    U8 b = value & 0x7F;
    value >>= 7;
    out.push_back(static_cast<U8>(b | (value ? 0x80 : 0)));
  } while (value);
}
void Sleb(std::vector<U8>& out, I64 value) {
  for (;;) {
    U8 b = value & 0x7F;
    value >>= 7;
    const bool done = (value == 0 && !(b & 0x40)) || (value == -1 && (b & 0x40));
    out.push_back(static_cast<U8>(b | (done ? 0 : 0x80)));
    if (done) return;
  }
}
void Str(std::vector<U8>& out, const char* s) { out.insert(out.end(), s, s + std::strlen(s) + 1); }

// A line program: header fields, then the opcodes given.
struct HandProgram {
  U16 version = 5;
  U8 minInst = 2;
  I8 lineBase = -5;
  U8 lineRange = 14;
  U8 opcodeBase = 13;
  U64 headerLengthExtra = 0;
  bool md5 = true;
  bool standardLengthsWrong = false;
  std::vector<U8> ops;
  std::vector<U8> line, lineStr;

  ELF_LINE_SECTIONS Build() {
    lineStr = {};
    Str(lineStr, "/work");     // 0
    Str(lineStr, "inc");       // 6
    Str(lineStr, "main.c");    // 10
    Str(lineStr, "/abs/x.h");  // 17
    std::vector<U8> header;
    header.push_back(minInst);
    if (version >= 4) header.push_back(1);  // maximum operations per instruction
    header.push_back(1);                    // default is_stmt
    header.push_back(static_cast<U8>(lineBase));
    header.push_back(lineRange);
    header.push_back(opcodeBase);
    const U8 standard[] = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
    for (U8 i = 1; i < opcodeBase; ++i)
      header.push_back(i <= 12 ? standard[i - 1] + (standardLengthsWrong && i == 9) : 2);
    if (version >= 5) {
      header.push_back(1);  // directory format: path as line_strp
      Uleb(header, DW_LNCT_path);
      Uleb(header, DW_FORM_line_strp);
      Uleb(header, 2);
      Put(header, 0, 4);
      Put(header, 6, 4);
      header.push_back(md5 ? 3 : 2);  // file format: path, directory index, MD5
      Uleb(header, DW_LNCT_path);
      Uleb(header, DW_FORM_line_strp);
      Uleb(header, DW_LNCT_directory_index);
      Uleb(header, DW_FORM_udata);
      if (md5) {
        Uleb(header, DW_LNCT_MD5);
        Uleb(header, DW_FORM_data16);
      }
      Uleb(header, 3);
      for (auto [name, dir] : {std::pair<U32, U8>{10, 0}, {10, 1}, {17, 1}}) {
        Put(header, name, 4);
        Uleb(header, dir);
        if (md5)
          for (int i = 0; i < 16; ++i) header.push_back(static_cast<U8>(0xA0 + i));
      }
    } else {
      Str(header, "inc");
      header.push_back(0);
      Str(header, "main.c");
      header.insert(header.end(), {0, 0, 0});
      Str(header, "x.h");
      header.insert(header.end(), {1, 0, 0});
      header.push_back(0);
    }
    std::vector<U8> body;
    Put(body, version, 2);
    if (version >= 5) body.insert(body.end(), {4, 0});
    Put(body, header.size() + headerLengthExtra, 4);
    body.insert(body.end(), header.begin(), header.end());
    body.insert(body.end(), ops.begin(), ops.end());
    line = {};
    Put(line, body.size(), 4);
    line.insert(line.end(), body.begin(), body.end());
    ELF_LINE_SECTIONS s;
    s.line = {line.data(), line.size()};
    s.lineStr = {lineStr.data(), lineStr.size()};
    return s;
  }
  // Opcode helpers.
  void SetAddress(U32 a) {
    ops.insert(ops.end(), {0, 5, DW_LNE_set_address});
    Put(ops, a, 4);
  }
  void Extended(U8 op, U64 value) {
    std::vector<U8> v;
    Uleb(v, value);
    ops.push_back(0);
    Uleb(ops, v.size() + 1);
    ops.push_back(op);
    ops.insert(ops.end(), v.begin(), v.end());
  }
  void EndSequence() { ops.insert(ops.end(), {0, 1, DW_LNE_end_sequence}); }
  // The special opcode that advances the address by `ops` instructions and the line by `lines`.
  void Special(U32 addressOps, I32 lines) {
    ops.push_back(static_cast<U8>(opcodeBase + (lines - lineBase) + lineRange * addressOps));
  }
};

std::string Rows(const ELF_LINE_PROGRAM& p) {
  std::ostringstream out;
  for (const ELF_LINE_SCAN_ROW& r : p.rows)
    out << Hex(r.address) << " " << r.line << ":" << r.column << " f" << r.file << (r.statement ? " s" : "")
        << (r.block ? " b" : "") << (r.discriminator ? " d" + std::to_string(r.discriminator) : "")
        << (r.endSequence ? " end" : "") << "\n";
  return out.str();
}

TEST(LineScanner, RunsOpcodesOfEveryKind) {
  HandProgram p;
  p.SetAddress(0x1000);
  p.ops.push_back(DW_LNS_copy);             // 0x1000 line 1
  p.Extended(DW_LNE_set_discriminator, 3);  // applies to the next row only
  p.Special(2, 4);                          // 0x1004 line 5
  p.Special(1, 0);                          // 0x1006 line 5, discriminator cleared
  p.ops.push_back(DW_LNS_advance_pc);       // +7 instructions of 2 bytes
  Uleb(p.ops, 7);
  p.ops.push_back(DW_LNS_advance_line);
  Sleb(p.ops, -3);
  p.ops.push_back(DW_LNS_set_column);
  Uleb(p.ops, 9);
  p.ops.push_back(DW_LNS_negate_stmt);
  p.ops.push_back(DW_LNS_set_basic_block);
  p.ops.push_back(DW_LNS_copy);              // 0x1014 line 2 col 9, not a statement, a block
  p.ops.push_back(DW_LNS_const_add_pc);      // (255 - 13) / 14 = 17 instructions: 34 bytes
  p.ops.push_back(DW_LNS_fixed_advance_pc);  // 0x101 bytes, not scaled
  Put(p.ops, 0x101, 2);
  p.ops.push_back(DW_LNS_set_file);
  Uleb(p.ops, 2);
  p.ops.push_back(DW_LNS_set_prologue_end);
  p.ops.push_back(DW_LNS_set_isa);
  Uleb(p.ops, 1);
  p.ops.push_back(DW_LNS_copy);  // 0x1137 line 2 col 9 file 2
  p.EndSequence();               // a sequence ends in the middle of the program
  p.SetAddress(0x2000);
  p.Special(0, 8);  // registers reset: line 9, column 0, a statement
  p.Special(3, -2);
  p.EndSequence();
  const ELF_LINE_SECTIONS s = p.Build();
  ELF_LINE_PROGRAM out;
  ASSERT_TRUE(ELF_ScanLineProgram(s, 0, 4, "/work", &out));
  // The file register starts at 1 in version 5 too (file 0 is only named by a set_file), and again
  // after each sequence's end.
  EXPECT_EQ(Rows(out),
            "1000 1:0 f1 s\n"
            "1004 5:0 f1 s d3\n"
            "1006 5:0 f1 s\n"
            "1014 2:9 f1 b\n"
            "1137 2:9 f2\n"
            "1137 2:9 f2 end\n"
            "2000 9:0 f1 s\n"
            "2006 7:0 f1 s\n"
            "2006 7:0 f1 s end\n");
  EXPECT_EQ(out.version, 5);
  EXPECT_EQ(out.firstDir, "/work");
  // Version 5 numbers files and directories from 0, with MD5 sums skipped.
  EXPECT_EQ(out.fileBase, 0u);
  EXPECT_EQ(out.names, (std::vector<std::string>{"/work/main.c", "/work/inc/main.c", "/abs/x.h"}));
  // Without MD5 sums alike.
  HandProgram plain = p;
  plain.md5 = false;
  const ELF_LINE_SECTIONS s2 = plain.Build();
  ELF_LINE_PROGRAM out2;
  ASSERT_TRUE(ELF_ScanLineProgram(s2, 0, 4, "/work", &out2));
  EXPECT_EQ(Rows(out2), Rows(out));
  // A compilation directory other than directory entry 0: libdwarf's joining is left to it.
  EXPECT_FALSE(ELF_ScanLineProgram(s, 0, 4, "/elsewhere", &out));
}

TEST(LineScanner, NamesFilesOfAnOlderHeader) {
  HandProgram p;
  p.version = 3;
  p.SetAddress(0x40);
  p.ops.push_back(DW_LNS_copy);
  p.EndSequence();
  const ELF_LINE_SECTIONS s = p.Build();
  ELF_LINE_PROGRAM out;
  ASSERT_TRUE(ELF_ScanLineProgram(s, 0, 4, "/cu", &out));
  EXPECT_EQ(out.fileBase, 1u);
  ASSERT_EQ(out.names.size(), 2u);
  EXPECT_EQ(out.names[0], "/cu/main.c");  // directory 0: the unit's compilation directory
  EXPECT_EQ(out.names[1], "/cu/inc/x.h");
  ASSERT_TRUE(ELF_ScanLineProgram(s, 0, 4, nullptr, &out));
  EXPECT_EQ(out.names[1], "inc/x.h");
  EXPECT_EQ(Rows(out), "40 1:0 f1 s\n40 1:0 f1 s end\n");
}

TEST(LineScanner, GivesUpOnWhatItDoesNotRead) {
  struct Case {
    const char* what;
    void (*change)(HandProgram&);
    bool reads;
  };
  const Case cases[] = {
      {"version 6", [](HandProgram& p) { p.version = 6; }, false},
      {"version 1", [](HandProgram& p) { p.version = 1; }, false},
      {"header length past its contents", [](HandProgram& p) { p.headerLengthExtra = 1; }, false},
      {"line range 0", [](HandProgram& p) { p.lineRange = 0; }, false},
      {"a standard opcode past version 4's",
       [](HandProgram& p) {
         p.opcodeBase = 14;
         p.ops.insert(p.ops.end(), {13, 0x81, 0x01, 0x05});
       },
       false},
      {"an operand count not the standard one", [](HandProgram& p) { p.standardLengthsWrong = true; }, false},
      {"epilogue_begin (libdwarf ends a sequence there)",
       [](HandProgram& p) { p.ops.push_back(DW_LNS_set_epilogue_begin); }, false},
      {"define_file",
       [](HandProgram& p) {
         p.ops.insert(p.ops.end(), {0, 4, DW_LNE_define_file, 'a', 0, 0});
       },
       false},
      {"vendor extended opcode",
       [](HandProgram& p) {
         p.ops.insert(p.ops.end(), {0, 2, 0x80, 1});
       },
       false},
      {"set_address of another size",
       [](HandProgram& p) {
         p.ops.insert(p.ops.end(), {0, 3, DW_LNE_set_address, 0, 0});
       },
       false},
      {"extended opcode past the end",
       [](HandProgram& p) {
         p.ops.insert(p.ops.end(), {0, 9, DW_LNE_set_address});
       },
       false},
      {"line to 0",
       [](HandProgram& p) {
         p.ops.push_back(DW_LNS_advance_line);
         Sleb(p.ops, -1);
       },
       true},
      {"line below 0",
       [](HandProgram& p) {
         p.ops.push_back(DW_LNS_advance_line);
         Sleb(p.ops, -2);
       },
       false},
  };
  for (const Case& c : cases) {
    HandProgram p;
    p.SetAddress(0x40);
    c.change(p);
    p.ops.push_back(DW_LNS_copy);
    p.EndSequence();
    const ELF_LINE_SECTIONS s = p.Build();
    ELF_LINE_PROGRAM out;
    EXPECT_EQ(ELF_ScanLineProgram(s, 0, 4, "/work", &out), c.reads) << c.what;
  }
  {
    HandProgram p;
    p.SetAddress(0x40);
    p.ops.insert(p.ops.end(), {DW_LNS_advance_pc, 0x80});  // an operand cut off by the program's end
    const ELF_LINE_SECTIONS s = p.Build();
    ELF_LINE_PROGRAM out;
    EXPECT_FALSE(ELF_ScanLineProgram(s, 0, 4, "/work", &out));
  }
  HandProgram p;
  const ELF_LINE_SECTIONS s = p.Build();
  ELF_LINE_PROGRAM out;
  EXPECT_FALSE(ELF_ScanLineProgram(s, s.line.size, 4, "/work", &out));  // an offset past the section
  EXPECT_FALSE(ELF_ScanLineProgram(s, 0, 8, "/work", &out));            // the unit's address size differs
}

}  // namespace

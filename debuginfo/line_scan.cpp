// A unit's line table from the bytes of .debug_line, or through libdwarf; and what the load keeps of it.

#include "debuginfo/line_scan.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <unordered_map>

#include "debuginfo/dwarf_die.h"

namespace {

std::atomic<bool> g_scanLines{[] {
  const char* env = std::getenv("CORVANE_SCAN_LINES");
  return !(env && std::atoi(env) == 0);
}()};
std::atomic<U64> g_fallbacks{0};

void DropError(Dwarf_Debug debug, Dwarf_Error error) {
  if (error) dwarf_dealloc_error(debug, error);
}

// ---- the program's bytes ----

// Headers with standard opcodes past those of version 4 (their operand counts taken from the header), or
// fewer than version 2's, are left to libdwarf, which judges them by rules of its own.
constexpr U32 kMaxOpcodeBase = 13;

// A path as libdwarf takes it to be full: a separator first, or a drive letter and a colon.
bool IsFullPath(const std::string& name) {
  if (name.empty()) return false;
  const char c = name[0];
  if (c == '/') return true;
  return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && name.size() > 1 && name[1] == ':';
}

// Joins the parts that are not empty with slashes; false where a part ends in one (libdwarf's joining of
// such a part is left to it).
bool Join(std::initializer_list<const std::string*> parts, std::string* out) {
  out->clear();
  for (const std::string* p : parts) {
    if (p->empty()) continue;
    if (!out->empty()) {
      if (out->back() == '/') return false;
      *out += '/';
    }
    *out += *p;
  }
  return true;
}

// A file's full name as libdwarf builds it: the name when it is full; else the include directory and the
// name when the directory is full, or the compilation directory, the include directory and the name. Before
// version 5 directory 0 is the compilation directory and the others count from 1; from version 5 on they
// count from 0, entry 0 included (a relative entry 0 is joined to the compilation directory as the others
// are). False where the unit's compilation directory is not entry 0 (never so in what compilers make):
// libdwarf names those.
bool FullName(const std::string& name, U64 dir, U16 version, const std::vector<std::string>& dirs,
              const char* compDir, std::string* out) {
  if (IsFullPath(name)) {
    *out = name;
    return true;
  }
  const std::string comp = compDir ? compDir : "";
  const std::string none;
  if (version >= 5) {
    if (dir >= dirs.size()) return false;
    const std::string& inc = dirs[dir];
    if (IsFullPath(inc)) return Join({&inc, &name}, out);
    return compDir && comp == dirs[0] && Join({&comp, &inc, &name}, out);
  }
  if (dir > dirs.size()) return false;
  const std::string& inc = dir == 0 ? none : dirs[dir - 1];
  if (IsFullPath(inc)) return Join({&inc, &name}, out);
  return Join({&comp, &inc, &name}, out);
}

struct Reader {
  const ELF_LINE_SECTIONS& s;
  ELF_SCAN_CURSOR c;
  U16 offsetSize = 4;

  U64 Fixed(U32 n) { return c.Fixed(n, s.big); }
  // The program's operands are mostly single bytes: read here, without a call.
  U8 Byte() {
    if (c.pos >= c.end) {
      c.ok = false;
      return 0;
    }
    return c.bytes[c.pos++];
  }
  U64 Uleb() { return c.pos < c.end && c.bytes[c.pos] < 0x80 ? c.bytes[c.pos++] : c.Uleb(); }
  I64 Sleb() {
    if (c.pos < c.end && c.bytes[c.pos] < 0x80) {
      const U8 b = c.bytes[c.pos++];
      return (b & 0x40) ? static_cast<I64>(b) - 0x80 : b;
    }
    return c.Sleb();
  }
  // A string of the form (inline, or an offset into .debug_str / .debug_line_str); false when it cannot be
  // read here.
  bool String(U16 form, std::string* out) {
    if (form == DW_FORM_string) {
      const U8* begin = c.bytes + c.pos;
      const void* nul = c.pos < c.end ? std::memchr(begin, 0, c.end - c.pos) : nullptr;
      if (!nul) return false;
      out->assign(reinterpret_cast<const char*>(begin), static_cast<const U8*>(nul) - begin);
      c.pos += out->size() + 1;
      return true;
    }
    const ELF_SCAN_BYTES* section = form == DW_FORM_line_strp ? &s.lineStr
                                    : form == DW_FORM_strp    ? &s.str
                                                              : nullptr;
    if (!section) return false;
    const U64 at = Fixed(offsetSize);
    if (!c.ok || !section->data || at >= section->size) return false;
    const U8* begin = section->data + at;
    const void* nul = std::memchr(begin, 0, section->size - at);
    if (!nul) return false;
    out->assign(reinterpret_cast<const char*>(begin), static_cast<const U8*>(nul) - begin);
    return true;
  }
  // A number of one of the forms a version 5 entry may give one in.
  bool Number(U16 form, U64* out) {
    switch (form) {
      case DW_FORM_data1:
        *out = Fixed(1);
        return c.ok;
      case DW_FORM_data2:
        *out = Fixed(2);
        return c.ok;
      case DW_FORM_data4:
        *out = Fixed(4);
        return c.ok;
      case DW_FORM_data8:
        *out = Fixed(8);
        return c.ok;
      case DW_FORM_udata:
        *out = c.Uleb();
        return c.ok;
      default:
        return false;
    }
  }
  // Version 5 directory or file entries: the path (and the directory index of a file) of each.
  bool Entries(bool files, std::vector<std::string>* paths, std::vector<U64>* dirs) {
    const U64 formats = Fixed(1);
    std::vector<std::pair<U64, U64>> format;
    for (U64 i = 0; c.ok && i < formats; ++i) {
      const U64 content = c.Uleb();
      const U64 form = c.Uleb();
      format.emplace_back(content, form);
    }
    const U64 count = c.Uleb();
    if (!c.ok || count > c.end - c.pos) return false;
    for (U64 i = 0; i < count; ++i) {
      std::string path;
      U64 dir = 0;
      bool havePath = false;
      for (const auto& [content, form] : format) {
        if (form > 0xFFFF) return false;
        const U16 f = static_cast<U16>(form);
        if (content == DW_LNCT_path) {
          if (havePath || !String(f, &path)) return false;
          havePath = true;
        } else if (content == DW_LNCT_directory_index && files) {
          if (!Number(f, &dir)) return false;
        } else if (content == DW_LNCT_timestamp || content == DW_LNCT_size) {
          U64 ignored = 0;
          if (f == DW_FORM_block) {
            c.Skip(c.Uleb());
          } else if (!Number(f, &ignored)) {
            return false;
          }
        } else if (content == DW_LNCT_MD5 && f == DW_FORM_data16) {
          c.Skip(16);
        } else {
          return false;  // a vendor's content, or a form this reader does not take
        }
        if (!c.ok) return false;
      }
      if (!havePath) return false;
      paths->push_back(std::move(path));
      if (dirs) dirs->push_back(dir);
    }
    return true;
  }
};

// Reads the program's header into out (names and all) and hands each row to take(row), which returns false
// to stop the reading (and make it fail).
template <class Take>
bool RunProgram(const ELF_LINE_SECTIONS& sections, U64 offset, U16 addressSize, const char* compDir,
                ELF_LINE_PROGRAM* out, Take&& take) {
  if (!sections.line.data || offset >= sections.line.size) return false;
  Reader r{sections, {sections.line.data, sections.line.size, offset}};
  ELF_SCAN_CURSOR& c = r.c;
  U64 length = r.Fixed(4);
  if (length == 0xFFFFFFFFu) {
    r.offsetSize = 8;
    length = r.Fixed(8);
  } else if (length >= 0xFFFFFFF0u) {
    return false;
  }
  if (!c.ok || length > c.end - c.pos) return false;
  const U64 end = c.pos + length;
  c.end = end;
  const U16 version = static_cast<U16>(r.Fixed(2));
  if (!c.ok || version < 2 || version > 5) return false;
  out->version = version;
  if (version >= 5) {
    const U64 size = r.Fixed(1);
    const U64 segment = r.Fixed(1);
    if (!c.ok || size != addressSize || segment != 0) return false;
  }
  const U64 headerLength = r.Fixed(r.offsetSize);
  if (!c.ok || headerLength > end - c.pos) return false;
  const U64 program = c.pos + headerLength;
  const U64 minInst = r.Fixed(1);
  const U64 maxOps = version >= 4 ? r.Fixed(1) : 1;
  const bool defaultStmt = r.Fixed(1) != 0;
  const I64 lineBase = static_cast<I8>(r.Fixed(1));
  const U64 lineRange = r.Fixed(1);
  const U64 opcodeBase = r.Fixed(1);
  if (!c.ok || maxOps != 1 || lineRange == 0 || opcodeBase < 10 || opcodeBase > kMaxOpcodeBase) return false;
  // The operand counts of the standard opcodes must be their standard counts.
  static constexpr U8 kStandard[kMaxOpcodeBase] = {0, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
  for (U64 i = 1; i < opcodeBase; ++i)
    if (r.Fixed(1) != kStandard[i]) return false;
  if (!c.ok) return false;
  std::vector<std::string> dirs, files;
  std::vector<U64> fileDirs;
  if (version >= 5) {
    if (!r.Entries(false, &dirs, nullptr) || !r.Entries(true, &files, &fileDirs)) return false;
    if (!dirs.empty()) out->firstDir = dirs[0];
  } else {
    for (;;) {
      std::string dir;
      if (!r.String(DW_FORM_string, &dir)) return false;
      if (dir.empty()) break;
      dirs.push_back(std::move(dir));
    }
    for (;;) {
      std::string name;
      if (!r.String(DW_FORM_string, &name)) return false;
      if (name.empty()) break;
      const U64 dir = c.Uleb();
      c.Uleb();
      c.Uleb();
      if (!c.ok) return false;
      files.push_back(std::move(name));
      fileDirs.push_back(dir);
    }
  }
  // A header whose length disagrees with its contents is left to libdwarf, which says so.
  if (c.pos != program) return false;
  out->fileBase = version >= 5 ? 0 : 1;
  out->names.clear();
  out->names.resize(files.size());
  for (size_t i = 0; i < files.size(); ++i)
    if (!FullName(files[i], fileDirs[i], version, dirs, compDir, &out->names[i])) return false;

  ELF_LINE_SCAN_ROW regs;
  // The file register starts at 1 in every version: in version 5 file 0 is the primary source, which
  // compilers list again under a number of its own, and a sequence that leaves the register alone is in
  // file 1, often a header.
  auto reset = [&] { regs = {0, 1, 0, 1, 0, defaultStmt, false, false}; };
  reset();
  auto give = [&] {
    if (!take(regs)) return false;
    regs.block = false;
    regs.discriminator = 0;
    return true;
  };
  // A line advanced below 0 is left to libdwarf (no producer makes one).
  auto advanceLine = [&](I64 by) {
    if (by < 0 && static_cast<U64>(-by) > regs.line) return false;
    regs.line += static_cast<U64>(by);
    return true;
  };
  while (c.pos < end) {
    const U64 op = r.Byte();
    if (op >= opcodeBase) {
      const U64 adjusted = op - opcodeBase;
      regs.address += (adjusted / lineRange) * minInst;
      if (!advanceLine(lineBase + static_cast<I64>(adjusted % lineRange)) || !give()) return false;
      continue;
    }
    switch (op) {
      case 0: {  // extended
        const U64 size = r.Uleb();
        if (!c.ok || size == 0 || size > end - c.pos) return false;
        const U64 next = c.pos + size;
        const U64 sub = r.Byte();
        if (sub == DW_LNE_end_sequence) {
          regs.endSequence = true;
          if (!give()) return false;
          reset();
        } else if (sub == DW_LNE_set_address) {
          if (size - 1 != addressSize) return false;
          regs.address = r.Fixed(addressSize);
        } else if (sub == DW_LNE_set_discriminator) {
          regs.discriminator = r.Uleb();
        } else {
          return false;  // define_file, a vendor's: left to libdwarf
        }
        if (!c.ok || c.pos != next) return false;
        break;
      }
      case DW_LNS_copy:
        if (!give()) return false;
        break;
      case DW_LNS_advance_pc:
        regs.address += r.Uleb() * minInst;
        break;
      case DW_LNS_advance_line:
        if (!advanceLine(r.Sleb())) return false;
        break;
      case DW_LNS_set_file:
        regs.file = r.Uleb();
        break;
      case DW_LNS_set_column:
        regs.column = r.Uleb();
        break;
      case DW_LNS_negate_stmt:
        regs.statement = !regs.statement;
        break;
      case DW_LNS_set_basic_block:
        regs.block = true;
        break;
      case DW_LNS_const_add_pc:
        regs.address += ((255 - opcodeBase) / lineRange) * minInst;
        break;
      case DW_LNS_fixed_advance_pc:
        regs.address += r.Fixed(2);
        break;
      case DW_LNS_set_prologue_end:
        break;
      case DW_LNS_set_epilogue_begin:
        // libdwarf marks the next row as a sequence's end (without ending the sequence), which drops it
        // from the table: such programs are left to it, whose rows the table has always had.
        return false;
      case DW_LNS_set_isa:
        r.Uleb();
        break;
      default:  // none: every opcode below the base is one of the above
        return false;
    }
    if (!c.ok) return false;
  }
  return c.pos == end;
}

}  // namespace

bool ELF_ScanLineProgram(const ELF_LINE_SECTIONS& sections, U64 offset, U16 addressSize, const char* compDir,
                         ELF_LINE_PROGRAM* out) {
  out->rows.clear();
  return RunProgram(sections, offset, addressSize, compDir, out, [out](const ELF_LINE_SCAN_ROW& row) {
    out->rows.push_back(row);
    return true;
  });
}

namespace {

// Takes rows in program order into what the load keeps: a row that closes a sequence carries no statement
// of its own; within a sequence, the line and file of the row before and whether a row of that line since
// the line last changed carried a discriminator.
class RowSink {
 public:
  explicit RowSink(ELF_UNIT_LINES* out) : out_(out) {}
  void End() {
    inSequence_ = false;
    lastLine_ = 1;
    lastFile_ = ~U64(0);
    discriminated_ = false;
  }
  // nameOf(fileNo) gives the file's full name, malloc'ed (null: out of memory). False: stop.
  template <class NameOf>
  bool Row(U64 address, U64 lineNo, U64 column, U64 fileNo, bool block, bool statement, U64 discriminator,
           NameOf&& nameOf) {
    const bool sameLine = lineNo == lastLine_ && fileNo == lastFile_;
    discriminated_ = (sameLine && discriminated_) || discriminator != 0;
    const bool continues = sameLine && discriminated_ && lineNo != 0;
    lastLine_ = lineNo;
    lastFile_ = fileNo;
    // The full name is built once per file of the unit, not per row; runs of rows share a file.
    if (cached_ && fileNo == cachedFileNo_)
      return Take(address, lineNo, column, cachedIndex_, block, statement, continues);
    auto known = files_.find(fileNo);
    if (known == files_.end()) {
      ELF_LINE_FILE f = {unitOffset, static_cast<U32>(fileNo), nameOf(fileNo)};
      if (!f.name) {
        out_->outOfMemory = true;
        return false;
      }
      out_->files.push_back(f);
      known = files_.emplace(fileNo, static_cast<U32>(out_->files.size() - 1)).first;
    }
    cached_ = true;
    cachedFileNo_ = fileNo;
    cachedIndex_ = known->second;
    return Take(address, lineNo, column, known->second, block, statement, continues);
  }
  U64 unitOffset = 0;

 private:
  bool Take(U64 address, U64 lineNo, U64 column, U32 index, bool block, bool statement, bool continues) {
    ELF_LINE_ROW row = {};
    row.address = address;
    row.line = static_cast<U32>(lineNo);
    row.column = static_cast<U32>(column);
    if (index >= kLineRowFileLimit) {
      out_->outOfMemory = true;
      return false;
    }
    row.file = index;
    row.flags = (block ? 1u : 0u) | (statement ? 2u : 0u) | (!inSequence_ ? 4u : 0u) | (continues ? 8u : 0u);
    ELF_LINE_UNIT& sum = out_->summary;
    sum.low = std::min<U64>(sum.low, address);
    sum.high = std::max<U64>(sum.high, address);
    ++sum.rowCount;
    sum.hasStatement = sum.hasStatement || statement;
    if (!inSequence_) out_->spans.emplace_back(address, address);
    inSequence_ = true;
    out_->spans.back().first = std::min<U64>(out_->spans.back().first, address);
    out_->spans.back().second = std::max<U64>(out_->spans.back().second, address);
    if (out_->keepRows) out_->rows.push_back(row);
    return true;
  }

  ELF_UNIT_LINES* out_;
  bool cached_ = false;
  U64 cachedFileNo_ = 0;
  U32 cachedIndex_ = 0;
  std::unordered_map<U64, U32> files_;  // file number -> index into out->files
  U64 lastLine_ = 1, lastFile_ = ~U64(0);
  bool discriminated_ = false;
  bool inSequence_ = false;
};

// The unit's line program offset, address size and compilation directory, as libdwarf's line reading takes
// them; false when the byte reader should not read the program.
bool ProgramOf(Dwarf_Debug debug, Dwarf_Die unitDie, U64* offset, U16* addressSize, std::string* compDir,
               bool* haveCompDir) {
  Dwarf_Error error = nullptr;
  Dwarf_Attribute attr = nullptr;
  int res = dwarf_attr(unitDie, DW_AT_stmt_list, &attr, &error);
  DropError(debug, error);
  if (res != DW_DLV_OK) return false;
  Dwarf_Half form = 0;
  Dwarf_Unsigned value = 0;
  error = nullptr;
  bool ok = dwarf_whatform(attr, &form, &error) == DW_DLV_OK &&
            (form == DW_FORM_sec_offset || form == DW_FORM_data4 || form == DW_FORM_data8) &&
            dwarf_global_formref(attr, &value, &error) == DW_DLV_OK;
  DropError(debug, error);
  dwarf_dealloc_attribute(attr);
  if (!ok) return false;
  *offset = value;
  Dwarf_Half size = 0;
  error = nullptr;
  ok = dwarf_get_die_address_size(unitDie, &size, &error) == DW_DLV_OK && (size == 4 || size == 8);
  DropError(debug, error);
  if (!ok) return false;
  *addressSize = size;
  attr = nullptr;
  error = nullptr;
  res = dwarf_attr(unitDie, DW_AT_comp_dir, &attr, &error);
  DropError(debug, error);
  if (res == DW_DLV_ERROR) return false;
  *haveCompDir = res == DW_DLV_OK;
  if (res != DW_DLV_OK) return true;
  char* text = nullptr;
  error = nullptr;
  res = dwarf_formstring(attr, &text, &error);
  DropError(debug, error);
  dwarf_dealloc_attribute(attr);
  if (res != DW_DLV_OK || !text) return false;
  *compDir = text;
  return true;
}

void FreeNames(ELF_UNIT_LINES* lines) {
  for (ELF_LINE_FILE& f : lines->files) std::free(f.name);
  lines->files.clear();
}

// The byte reader's rows go to a table of their own, handed over only when the whole program was read.
bool ScanUnitLines(Dwarf_Debug debug, Dwarf_Die unitDie, const ELF_LINE_SECTIONS& sections,
                   ELF_UNIT_LINES* out) {
  U64 offset = 0;
  U16 addressSize = 0;
  std::string compDir;
  bool haveCompDir = false;
  if (!ProgramOf(debug, unitDie, &offset, &addressSize, &compDir, &haveCompDir)) return false;
  ELF_UNIT_LINES lines;
  lines.keepRows = out->keepRows;
  RowSink sink(&lines);
  sink.unitOffset = ELF_GetDieOffsetIn(debug, unitDie);
  ELF_LINE_PROGRAM program;
  const bool read = RunProgram(
      sections, offset, addressSize, haveCompDir ? compDir.c_str() : nullptr, &program,
      [&](const ELF_LINE_SCAN_ROW& row) {
        if (row.endSequence) {
          sink.End();
          return true;
        }
        // A row of a file number the table lacks: libdwarf's name for it is left to libdwarf.
        if (row.file < program.fileBase || row.file - program.fileBase >= program.names.size()) return false;
        // Out of memory the rows stop as libdwarf's reading stops them.
        return lines.outOfMemory ||
               sink.Row(
                   row.address, row.line, row.column, row.file, row.block, row.statement, row.discriminator,
                   [&](U64 fileNo) { return strdup(program.names[fileNo - program.fileBase].c_str()); }) ||
               true;
      });
  if (!read) {
    FreeNames(&lines);
    return false;
  }
  if (program.version >= 5) lines.firstDir = std::move(program.firstDir);
  lines.unitOffset = sink.unitOffset;
  lines.srcFilesRead = true;
  size_t size = 0;
  for (const std::string& name : program.names) size += name.size() + 1;
  lines.srcFiles.reserve(size);
  for (const std::string& name : program.names) lines.srcFiles.append(name.c_str(), name.size() + 1);
  *out = std::move(lines);
  return true;
}

// For each row a version 5 program gives, in order (sequence ends included), whether the file register
// still held its starting value there: libdwarf starts it at 0 instead of 1. Empty when the program cannot
// be walked; any opcode is stepped over by its operand count, as a reader that does not know it must.
std::vector<bool> DefaultFileRows(const ELF_LINE_SECTIONS& sections, U64 offset) {
  std::vector<bool> rows;
  if (!sections.line.data || offset >= sections.line.size) return rows;
  Reader r{sections, {sections.line.data, sections.line.size, offset}};
  ELF_SCAN_CURSOR& c = r.c;
  U64 length = r.Fixed(4);
  if (length == 0xFFFFFFFFu) {
    r.offsetSize = 8;
    length = r.Fixed(8);
  }
  if (!c.ok || length > c.end - c.pos) return rows;
  c.end = c.pos + length;
  if (r.Fixed(2) < 5) return rows;
  r.Fixed(2);  // address and segment selector sizes
  const U64 headerLength = r.Fixed(r.offsetSize);
  if (!c.ok || headerLength > c.end - c.pos) return rows;
  const U64 program = c.pos + headerLength;
  r.Fixed(4);  // minimum instruction length, maximum operations, default_is_stmt, line base
  r.Fixed(1);  // line range
  const U64 opcodeBase = r.Fixed(1);
  std::vector<U64> operands(opcodeBase > 0 ? opcodeBase - 1 : 0);
  for (U64& n : operands) n = r.Fixed(1);
  if (!c.ok || opcodeBase == 0) return rows;
  c.pos = program;
  bool fileSet = false;
  while (c.pos < c.end && c.ok) {
    const U64 op = r.Byte();
    if (op >= opcodeBase) {
      rows.push_back(!fileSet);
    } else if (op == 0) {
      const U64 size = r.Uleb();
      if (!c.ok || size > c.end - c.pos) return {};
      const U64 next = c.pos + size;
      if (size > 0 && r.Byte() == DW_LNE_end_sequence) {
        rows.push_back(!fileSet);
        fileSet = false;
      }
      c.pos = next;
    } else if (op == DW_LNS_copy) {
      rows.push_back(!fileSet);
    } else if (op == DW_LNS_fixed_advance_pc) {
      r.Fixed(2);
    } else {
      if (op == DW_LNS_set_file) fileSet = true;
      for (U64 k = 0; k < operands[op - 1]; ++k) c.Uleb();
    }
  }
  if (!c.ok) rows.clear();
  return rows;
}

void ReadWithLibdwarf(Dwarf_Debug debug, Dwarf_Die unitDie, const ELF_LINE_SECTIONS* sections,
                      ELF_UNIT_LINES* out) {
  Dwarf_Unsigned version = 0;
  Dwarf_Small tableCount = 0;
  Dwarf_Line_Context context = nullptr;
  Dwarf_Error error = nullptr;
  int res = dwarf_srclines_b(unitDie, &version, &tableCount, &context, &error);
  if (res == DW_DLV_NO_ENTRY) return;
  if (res == DW_DLV_ERROR) {
    DropError(debug, error);
    out->failed = true;
    return;
  }
  if (version >= 5) {
    const char* dir = nullptr;
    error = nullptr;
    const int r = dwarf_srclines_include_dir_data(context, 0, &dir, &error);
    if (r == DW_DLV_ERROR) DropError(debug, error);
    if (r == DW_DLV_OK && dir) out->firstDir = dir;
  }
  Dwarf_Line* lines = nullptr;
  Dwarf_Signed count = 0;
  error = nullptr;
  res = dwarf_srclines_from_linecontext(context, &lines, &count, &error);
  if (res == DW_DLV_ERROR) {
    DropError(debug, error);
    out->failed = true;
  }
  auto check = [&](int r) {
    if (r == DW_DLV_ERROR) DropError(debug, error);
    error = nullptr;
  };
  if (res == DW_DLV_OK && count > 0 && out->keepRows) out->rows.reserve(static_cast<size_t>(count));
  // Rows of a version 5 program before its first file change are in file 1, where libdwarf has 0.
  std::vector<bool> defaults;
  U64 offset = 0;
  U16 addressSize = 0;
  std::string compDir;
  bool haveCompDir = false;
  if (res == DW_DLV_OK && version >= 5 && sections &&
      ProgramOf(debug, unitDie, &offset, &addressSize, &compDir, &haveCompDir))
    defaults = DefaultFileRows(*sections, offset);
  if (defaults.size() != static_cast<size_t>(count)) defaults.clear();
  char* fileOne = nullptr;  // file 1's full name, read once when a row needs it
  bool fileOneRead = false;
  auto nameOfFileOne = [&]() -> char* {
    if (!fileOneRead) {
      fileOneRead = true;
      char** names = nullptr;
      Dwarf_Signed n = 0;
      std::lock_guard<std::mutex> lock(ELF_LineFileNameLock());
      const int r = dwarf_srcfiles(unitDie, &names, &n, &error);
      check(r);
      if (r == DW_DLV_OK) {
        if (n > 1 && names[1]) fileOne = strdup(names[1]);
        for (Dwarf_Signed k = 0; k < n; ++k) dwarf_dealloc(debug, names[k], DW_DLA_STRING);
        dwarf_dealloc(debug, names, DW_DLA_LIST);
      }
    }
    return fileOne ? strdup(fileOne) : nullptr;
  };
  RowSink sink(out);
  sink.unitOffset = ELF_GetDieOffsetIn(debug, unitDie);
  for (Dwarf_Signed i = 0; res == DW_DLV_OK && i < count; ++i) {
    if (!lines[i]) continue;
    Dwarf_Bool end = 0;
    check(dwarf_lineendsequence(lines[i], &end, &error));
    if (end) {
      sink.End();
      continue;
    }
    Dwarf_Unsigned lineNo = 0, column = 0, fileNo = 0;
    Dwarf_Addr address = 0;
    Dwarf_Bool block = 0, statement = 0;
    check(dwarf_lineno(lines[i], &lineNo, &error));
    check(dwarf_lineoff_b(lines[i], &column, &error));
    check(dwarf_line_srcfileno(lines[i], &fileNo, &error));
    check(dwarf_lineaddr(lines[i], &address, &error));
    check(dwarf_lineblock(lines[i], &block, &error));
    check(dwarf_linebeginstatement(lines[i], &statement, &error));
    Dwarf_Bool prologueEnd = 0, epilogueBegin = 0;
    Dwarf_Unsigned isa = 0, discriminator = 0;
    check(dwarf_prologue_end_etc(lines[i], &prologueEnd, &epilogueBegin, &isa, &discriminator, &error));
    const Dwarf_Line line = lines[i];
    const bool fileOneRow = !defaults.empty() && defaults[static_cast<size_t>(i)] && fileNo == 0;
    if (fileOneRow) fileNo = 1;
    if (!sink.Row(address, lineNo, column, fileNo, block, statement, discriminator, [&](U64) {
          if (fileOneRow) return nameOfFileOne();
          char* name = nullptr;
          {
            std::lock_guard<std::mutex> lock(ELF_LineFileNameLock());
            check(dwarf_linesrc(line, &name, &error));
          }
          char* copy = strdup(name ? name : "");
          if (name) dwarf_dealloc(debug, name, DW_DLA_STRING);
          return copy;
        }))
      break;
  }
  std::free(fileOne);
  dwarf_srclines_dealloc_b(context);
}

}  // namespace

void ELF_ReadUnitLines(Dwarf_Debug debug, Dwarf_Die unitDie, const ELF_LINE_SECTIONS* sections,
                       ELF_UNIT_LINES* out) {
  if (!ELF_HasOwnAttrIn(debug, unitDie, DW_AT_stmt_list)) return;
  if (sections && g_scanLines.load(std::memory_order_relaxed)) {
    if (ScanUnitLines(debug, unitDie, *sections, out)) return;
    g_fallbacks.fetch_add(1, std::memory_order_relaxed);
  }
  ReadWithLibdwarf(debug, unitDie, sections, out);
}

void ELF_SetScanLines(bool on) { g_scanLines = on; }

U64 ELF_TakeLineScanFallbacks() { return g_fallbacks.exchange(0); }

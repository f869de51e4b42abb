// Type texts of globals, members, parameters and functions of the C and C++ fixtures: each in the
// module's own grammar, and where that grammar and C agree, against gdb-multiarch's whatis with its
// typedefs expanded by gdb's ptype.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <set>

#include "core/core.h"
#include "debuginfo/member_lookup.h"
#include "debuginfo/type_text.h"
#include "dwarf_test_support.h"

using namespace elftest;
using namespace dwarftest;

namespace {

// Holds two views of one fixture: the module's open file, and the llvm-dwarfdump output used to
// find entries in it. Open is called from the test body because the tests use different fixtures.
class TypeFile : public ::testing::Test {
 public:
  // A skip or a failed ASSERT in here returns from Open alone, not from the test. That is why the
  // tests ask IsSkipped() right after calling it.
  void Open(const std::string& name) {
    // The static info is shared by the program, so it is reset before the register numbers are
    // set. 13 and 15 are SP and PC on Arm.
    Core::GetStaticInfo() = {};
    Core::GetStaticInfo().InstAlignment = 1;
    Core::GetStaticInfo().SPRegIndex = 13;
    Core::GetStaticInfo().PCRegIndex = 15;
    Core::InstallCoreCallbacks();
    path_ = FixturePath(name);
    file_ = ELF_Open(path_.c_str(), 1);
    ASSERT_NE(file_, nullptr);
    ELF_SetCurrentFile(file_);
    if (!LoadDump(path_, &dump_)) GTEST_SKIP() << "llvm-dwarfdump not installed";
  }
  void TearDown() override {
    // Also runs after a skipped test, where the file is already open. A failed open leaves null
    // and nothing to close.
    if (file_) ELF_Close(file_);
  }
  // The first DIE of a tag and name (declarations included).
  Dwarf_Die Named(const std::string& tag, const std::string& name, const std::string& parent = "") {
    for (const DumpDie& d : dump_.dies) {
      auto it = d.attrs.find("DW_AT_name");
      // The dump keeps the quotes around names, so the name sought is quoted before comparing.
      if (d.tag != tag || it == d.attrs.end() || it->second != "\"" + name + "\"") continue;
      if (!parent.empty()) {
        const DumpDie* p = dump_.At(d.parent);
        // Without a parent entry, pn gets an iterator from another map merely as a filler. The
        // test of p has to come first in the condition below, so that this filler is never
        // compared with p's own map.
        auto pn = p ? p->attrs.find("DW_AT_name") : d.attrs.end();
        if (!p || pn == p->attrs.end() || pn->second != "\"" + parent + "\"") continue;
      }
      // The offset links the two views: the entry is found in the dump and then loaded from the
      // module at the same place.
      return ELF_LoadDie(file_, d.offset, true);
    }
    return nullptr;
  }
  // These members are public because CheckTable, a free function, needs the path to run gdb and
  // the file to make handles.
  std::string path_;
  ELF_FILE* file_ = nullptr;
  Dump dump_;
};

struct Entry {
  const char* tag;  // DWARF tag of the symbol
  const char* name;
  const char* parent;  // name of the enclosing DIE, or ""
  const char* expected;
  const char* gdb;  // whatis expression when C's text and the module's agree, else null
};

// Brings both texts to one spelling before they are compared. Whitespace goes first, which is why
// the names below are written without spaces.
std::string Squeeze(std::string s) {
  std::string out;
  for (char c : s)
    if (!std::isspace(static_cast<unsigned char>(c))) out += c;
  // gdb's short names of the integer types, and "(void)" for an empty parameter list.
  const std::pair<const char*, const char*> names[] = {{"longlongunsignedint", "unsignedlonglong"},
                                                       {"longlongint", "longlong"},
                                                       {"longunsignedint", "unsignedlong"},
                                                       {"shortunsignedint", "unsignedshort"},
                                                       {"longint", "long"},
                                                       {"shortint", "short"},
                                                       {"(void)", "()"}};
  // The rows apply in order, longer names first: "longlongunsignedint" becomes "unsignedlonglong",
  // whereas the "longunsignedint" row applied earlier would leave "longunsignedlong". Each search
  // restarts at the beginning, so a replacement must not contain the name it replaces, or the loop
  // would not end.
  for (const auto& [from, to] : names)
    for (size_t at = out.find(from); at != std::string::npos; at = out.find(from))
      out.replace(at, std::strlen(from), to);
  return out;
}

// Runs every command in a single gdb process and returns the answers in command order. A command
// that gdb rejects yields no "type = " line, so the result is then shorter than the list, and
// callers must compare the sizes before pairing by index.
std::vector<std::string> GdbTypes(const std::string& path, const std::vector<std::string>& commands) {
  std::string cmd = "gdb-multiarch -nx -batch";
  for (const std::string& c : commands) cmd += " -ex '" + c + "'";
  std::string out;
  RunCommand(cmd + " '" + path + "' 2>&1", &out);
  std::vector<std::string> types;
  // For a ptype that prints a body, just the opening line is kept, since the member lines lack the
  // prefix.
  for (const std::string& line : Lines(out))
    if (line.rfind("type = ", 0) == 0) types.push_back(line.substr(7));
  return types;
}

bool IsKeyword(const std::string& w) {
  static const std::set<std::string> words = {"struct",   "union",  "enum", "class",    "const", "volatile",
                                              "unsigned", "signed", "char", "short",    "int",   "long",
                                              "float",    "double", "void", "restrict", "_Bool", "bool"};
  return words.count(w) != 0;
}

// Replaces every typedef name in gdb's text by what gdb's ptype gives for it (up to the body).
std::string ExpandTypedefs(const std::string& path, std::string text) {
  // Replaced text is scanned again because it may bring in further names. After four rounds the
  // text is returned as it stands.
  for (int round = 0; round < 4; ++round) {
    std::vector<std::string> names;
    std::string prev;
    for (size_t i = 0; i < text.size();) {
      if (std::isalpha(static_cast<unsigned char>(text[i])) || text[i] == '_') {
        size_t j = i;
        while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
        std::string w = text.substr(i, j - i);
        // A word after struct, union or enum is a tag and not a typedef, so it stays. In "struct
        // sensor*" nothing is collected.
        if (!IsKeyword(w) && prev != "struct" && prev != "union" && prev != "enum") names.push_back(w);
        prev = w;
        i = j;
      } else {
        // Punctuation ends the effect of a preceding keyword, while a space does not, as the tag
        // comes after one.
        if (!std::isspace(static_cast<unsigned char>(text[i]))) prev.clear();
        ++i;
      }
    }
    if (names.empty()) return text;
    std::vector<std::string> commands;
    for (const std::string& n : names) commands.push_back("ptype " + n);
    std::vector<std::string> types = GdbTypes(path, commands);
    // With an answer missing, the names and types no longer match by index, so the text is
    // returned without this round's changes.
    if (types.size() != names.size()) return text;
    for (size_t k = 0; k < names.size(); ++k) {
      // For a struct, ptype gives "struct sensor {", which is cut to "struct sensor". Text without
      // a brace is kept whole.
      std::string t = types[k].substr(0, types[k].find(" {"));
      // A name used twice is also listed twice. In "uint32_t (uint32_t)" the first pass replaces
      // the first occurrence, and the second pass then finds the other.
      size_t at = text.find(names[k]);
      if (at != std::string::npos) text.replace(at, names[k].size(), t);
    }
  }
  return text;
}

// Checks each row against its expected text and, where the row has a gdb expression and gdb is
// installed, against gdb as well. The whatis commands are gathered beforehand so that gdb starts
// once for them.
void CheckTable(TypeFile* t, const std::vector<Entry>& table) {
  std::vector<std::string> commands;
  for (const Entry& e : table)
    if (e.gdb) commands.push_back(std::string("whatis ") + e.gdb);
  bool haveGdb = HaveTool("gdb-multiarch");
  std::vector<std::string> gdb = haveGdb ? GdbTypes(t->path_, commands) : std::vector<std::string>{};
  if (haveGdb) {
    // A missing answer would shift all later ones onto the wrong rows, so a wrong count stops the
    // check here.
    ASSERT_EQ(gdb.size(), commands.size());
  }
  size_t g = 0;
  for (const Entry& e : table) {
    SCOPED_TRACE(e.name);
    Dwarf_Die die = t->Named(e.tag, e.name, e.parent);
    ASSERT_NE(die, nullptr);
    const char* text = ELF_GetTypeText(die);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, e.expected);
    // Cached: the same pointer on the next call, and the handle form agrees.
    EXPECT_EQ(ELF_GetTypeText(die), text);
    EXPECT_STREQ(ELF_GetTypeName(ELF_MakeDieHandle(t->file_, die)), e.expected);
    if (e.gdb && haveGdb) {
      // g moves on only for rows with an expression, which keeps it in step with the commands
      // gathered above.
      std::string expanded = ExpandTypedefs(t->path_, gdb[g++]);
      EXPECT_EQ(Squeeze(text), Squeeze(expanded)) << "gdb: " << expanded;
    }
  }
}

TEST_F(TypeFile, CGlobalsMembersParametersAndFunctions) {
  Open("cm4_o0");
  if (IsSkipped()) return;
  // Base types carry gcc's names (uint32_t is "long unsigned int" on this target).
  const std::vector<Entry> table = {
      {"DW_TAG_variable", "history", "", "long unsigned int[16]", "history"},
      {"DW_TAG_variable", "matrix", "", "short unsigned int[3][4]", "matrix"},
      {"DW_TAG_variable", "sensors", "", "struct sensor[3]", "sensors"},
      {"DW_TAG_variable", "active_sensor", "", "struct sensor*", "active_sensor"},
      {"DW_TAG_variable", "current_mode", "", "enum fw_mode", "current_mode"},
      {"DW_TAG_variable", "status_flags", "", "struct fw_flags", "status_flags"},
      {"DW_TAG_variable", "last_value", "", "union fw_word", "last_value"},
      {"DW_TAG_variable", "wide_accumulator", "", "long long unsigned int", "wide_accumulator"},
      {"DW_TAG_variable", "filter_state", "", "float", "filter_state"},
      // Qualifiers of pointers go to the front; a function pointer keeps the module's order.
      {"DW_TAG_variable", "banner", "", "const char*", nullptr},
      {"DW_TAG_variable", "reducer", "", "long unsigned int(long unsigned int, long unsigned int)*", nullptr},
      {"DW_TAG_member", "next", "sensor", "struct sensor*", "sensors[0].next"},
      {"DW_TAG_member", "name", "sensor", "char[8]", "sensors[0].name"},
      {"DW_TAG_member", "samples", "sensor", "long int[4]", nullptr},
      {"DW_TAG_member", "flags", "sensor", "struct fw_flags", "sensors[0].flags"},
      {"DW_TAG_member", "bytes", "fw_word", "unsigned char[4]", "last_value.bytes"},
      {"DW_TAG_formal_parameter", "n", "factorial", "long unsigned int", "factorial::n"},
      {"DW_TAG_formal_parameter", "s", "apply_gain", "const struct sensor*", "apply_gain::s"},
      {"DW_TAG_subprogram", "factorial", "", "long unsigned int(long unsigned int)", "factorial"},
      {"DW_TAG_subprogram", "compute_run", "", "long unsigned int()", "compute_run"},
      {"DW_TAG_subprogram", "apply_gain", "", "long int(const struct sensor*, long int)", "apply_gain"},
      {"DW_TAG_subprogram", "clamp", "", "long int(long int, long int, long int)", "clamp"},
      // A static variable inside a function.
      {"DW_TAG_variable", "digits", "sh_write_hex", "static const char[17]", nullptr},
  };
  CheckTable(this, table);
}

TEST_F(TypeFile, CppClassesAndVirtualMembers) {
  Open("cm4_cpp");
  if (IsSkipped()) return;
  // No row has a gdb expression, so these texts are checked against the expected column alone. The
  // parent tells apart members of the same name, and a template's parent name includes its
  // arguments.
  const std::vector<Entry> table = {
      {"DW_TAG_variable", "g_shapes", "corvane", "const class Shape*[3]", nullptr},
      {"DW_TAG_variable", "g_rect", "corvane", "class Rect", nullptr},
      {"DW_TAG_variable", "g_variants", "corvane", "struct Variant[3]", nullptr},
      {"DW_TAG_member", "name_", "Shape", "const char*", nullptr},
      // A virtual member function: "virtual" in front, the artificial this parameter not listed.
      {"DW_TAG_subprogram", "area", "Rect", "virtual long int()", nullptr},
      {"DW_TAG_subprogram", "corner", "Rect", "struct Point()", nullptr},
      {"DW_TAG_subprogram", "pop", "RingBuffer<short unsigned int, 8>", "bool(short unsigned int&)", nullptr},
  };
  CheckTable(this, table);
}

TEST_F(TypeFile, KeywordsAndBadInput) {
  Open("cm4_o0");
  if (IsSkipped()) return;
  char buffer[ELF_TYPE_TEXT_SIZE];
  // Composing needs both an entry and a buffer. Either one being null gives -1.
  EXPECT_EQ(ELF_ComposeTypeText(nullptr, buffer), -1);
  EXPECT_EQ(ELF_ComposeTypeText(Named("DW_TAG_variable", "history"), nullptr), -1);
  EXPECT_EQ(ELF_GetTypeName(0), nullptr);
  // A handle to an ELF symbol is not a handle to a debug entry, so it has no type name, just like
  // handle 0.
  EXPECT_EQ(ELF_GetTypeName(ELF_GetElfSymbolHandle(file_, 1)), nullptr);
  // Unlike the handle form, which returns null, this one answers a null entry with an empty
  // string.
  EXPECT_STREQ(ELF_GetTypeText(nullptr), "");
  EXPECT_STREQ(ELF_GetTypeKeyword(Named("DW_TAG_structure_type", "sensor")), "struct");
  EXPECT_STREQ(ELF_GetTypeKeyword(Named("DW_TAG_union_type", "fw_word")), "union");
  EXPECT_STREQ(ELF_GetTypeKeyword(Named("DW_TAG_enumeration_type", "fw_mode")), "enum");
  // The keyword belongs to the type entry itself. A variable has none, whatever its type.
  EXPECT_EQ(ELF_GetTypeKeyword(Named("DW_TAG_variable", "history")), nullptr);
  EXPECT_EQ(ELF_GetTypeKeyword(nullptr), nullptr);
  // Storage class: globals and parameters are not static; a subprogram counts as in a function.
  EXPECT_FALSE(ELF_IsInFunction(Named("DW_TAG_variable", "history")));
  EXPECT_TRUE(ELF_IsInFunction(Named("DW_TAG_formal_parameter", "n", "factorial")));
  EXPECT_FALSE(ELF_IsStaticSymbol(Named("DW_TAG_formal_parameter", "n", "factorial")));
}

}  // namespace

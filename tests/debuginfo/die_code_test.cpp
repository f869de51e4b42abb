// The code ranges and abstract origins the loader threads read for the open's function tables: the same
// answers (and reports) as the file's own libdwarf session gives, per entry and as the store's tables,
// over the firmware fixtures and damaged copies of them.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "core/core.h"
#include "debuginfo/die_code.h"
#include "debuginfo/dwarf_load.h"
#include "debuginfo/functions.h"
#include "debuginfo/symbol_lookup.h"
#include "debuginfo/symbol_store.h"
#include "dwarf_views.h"
#include "elf_test_support.h"
#include "store_test_base.h"

namespace {

using elftest::FixturePath;

using elftest::Hex;

struct Answers {
  bool opened = false;
  std::vector<std::string> lines;  // one a function or inlined instance
  std::vector<std::string> reports;
  size_t loaded = 0;      // entries the loader's reading answered
  size_t multiPiece = 0;  // entries of more than one piece
  size_t specOnly = 0;    // entries whose low pc could come only from a specification that holds none
};

std::string Pieces(ELF_SYM_HANDLE h, U32 capacity, size_t* multiPiece) {
  std::vector<U64> out(2 * capacity + 2, 0xAA);
  U32 n = ELFW_ReadSymbolAddrRanges(h, capacity, out.data());
  if (n > 1 && multiPiece) ++*multiPiece;
  std::string text = std::to_string(n) + ":";
  for (U64 v : out) text += " " + Hex(v);  // also what lies past the capacity: untouched
  return text;
}

// Per entry, as the store's open asks: the origin, then the pieces with a small and a large capacity.
Answers Ask(const std::string& path, bool readByLoader) {
  Answers a;
  ELF_SetReadDieCode(readByLoader);
  {
    elftest::ErrorRecorder recorder;
    ELF_FILE* f = ELF_Open(path.c_str(), 1);
    a.opened = f != nullptr;
    if (f) {
      auto ask = [&](ELF_SYM_HANDLE h, bool inlined) {
        const ELF_DIE_CODE* c = ELF_FindDieCode(h, nullptr);
        if (c && c->kind != ELF_CODE_UNKNOWN) ++a.loaded;
        if (c && c->specOnly) ++a.specOnly;
        std::string line = Hex(h);
        if (inlined) line += " origin " + Hex(ELFW_GetInlinedOrigin(h));
        line += " | " + Pieces(h, 1, nullptr) + " | " + Pieces(h, 32, &a.multiPiece);
        a.lines.push_back(line);
      };
      for (U64 i = 0; i < ELF_GetInlinedCount(f); ++i) ask(ELF_GetInlined(f, static_cast<U32>(i)), true);
      for (U64 i = 0; i < ELF_GetFunctionCount(f); ++i) ask(ELF_GetFunction(f, static_cast<U32>(i)), false);
      ELF_Close(f);
    }
    for (const auto& e : elftest::ErrorRecorder::Entries())
      if (e.code != 0) a.reports.push_back(std::to_string(e.code) + " " + e.text);
  }
  ELF_ClearRelocRanges();
  ELF_SetReadDieCode(true);
  return a;
}

// The first line where two lists differ, for a readable failure.
std::string FirstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    std::string la = i < a.size() ? a[i] : "<none>", lb = i < b.size() ? b[i] : "<none>";
    if (la != lb) return "line " + std::to_string(i) + ": [" + la + "] vs [" + lb + "]";
  }
  return {};
}

// The store's function tables after an open: functions with their ranges and inlined instances in
// the order the store gives them, the expansion map as it iterates, and the tree's intervals.
std::vector<std::string> DumpTables() {
  std::vector<std::string> out;
  for (ELF_SYM_HANDLE fn : ELFW_GetFunctions()) {
    ELFW_ADDR_RANGE r = ELFW_GetSymbolAddrRange(fn);
    std::string line = "fn " + Hex(fn) + " " + Hex(r.first) + "+" + Hex(r.second);
    for (ELF_SYM_HANDLE in : ELFW_GetInlineExpansions(fn)) line += " " + Hex(in);
    out.push_back(line);
  }
  const QMultiHash<U64, U64>& map = ELFW_GetInlineExpansionMap();
  for (auto it = map.constBegin(); it != map.constEnd(); ++it)
    out.push_back("inl " + Hex(it.key()) + " " + Hex(it.value()));
  for (const CAddrInterval& i : ELFW_GetFunctionIntervals())
    out.push_back("iv " + Hex(i.First) + " " + Hex(i.Last) + " " + Hex(i.Payload));
  std::vector<CAddrInterval> all;
  ELFW_GetFunctionTree().CollectOverlaps(0, ~0ull, all);
  for (const CAddrInterval& i : all)
    out.push_back("tree " + Hex(i.First) + " " + Hex(i.Last) + " " + Hex(i.Payload));
  return out;
}

struct DieCodeTest : elftest::StoreTestBase {
  void TearDown() override {
    ELF_SetReadDieCode(true);
    StoreTestBase::TearDown();
  }
  static std::vector<std::string> OpenAndDump(const std::string& path, bool readByLoader) {
    ELF_SetReadDieCode(readByLoader);
    std::vector<std::string> dump;
    if (ELFW_Open(QString::fromStdString(path)) == 0) dump = DumpTables();
    ELFW_Close();
    ELF_SetReadDieCode(true);
    return dump;
  }
  static void ExpectAlike(const std::string& path, const std::string& what, Answers* outLoaded = nullptr) {
    Answers loaded = Ask(path, true), session = Ask(path, false);
    EXPECT_EQ(loaded.opened, session.opened) << what;
    EXPECT_EQ(FirstDifference(loaded.lines, session.lines), "") << what;
    EXPECT_EQ(loaded.reports, session.reports) << what;
    EXPECT_EQ(session.loaded, 0u) << what;
    EXPECT_EQ(FirstDifference(OpenAndDump(path, true), OpenAndDump(path, false)), "") << what;
    if (outLoaded) *outLoaded = loaded;
  }
};

TEST_F(DieCodeTest, FixturesAnswerAsTheSession) {
  std::vector<std::string> names = elftest::FixtureNames();
  for (const char* more : {"cm4_store", "rv32_dir5", "cm4_method", "demo_cm4", "cm4_store_rnglists",
                           "cm4_store_selfsib", "cm4_ramcode"})
    names.push_back(more);
  size_t loaded = 0, total = 0, multiPiece = 0, specOnly = 0;
  for (const std::string& name : names) {
    Answers a;
    ExpectAlike(FixturePath(name), name, &a);
    EXPECT_TRUE(a.opened) << name;
    loaded += a.loaded;
    total += a.lines.size();
    multiPiece += a.multiPiece;
    specOnly += a.specOnly;
  }
  // The loader's reading answers nearly every entry (else the open asks the session after all), and
  // the fixtures hold functions and instances of several pieces.
  EXPECT_GT(loaded * 10, total * 9) << loaded << " of " << total;
  EXPECT_GT(multiPiece, 0u);
  // A C++ inline member's abstract instance (no code, a specification in its class): answered from the
  // walk, where each asked the session, following its specification, before.
  EXPECT_GT(specOnly, 0u);
}

TEST_F(DieCodeTest, DamagedFilesAnswerAsTheSession) {
  std::mt19937 rng(71);
  for (const char* name : {"cm4_cpp", "cm4_o2", "cm0p_dwarf4"})
    elftest::ForEachBitFlippedCopy(
        rng, name, 8, [](const std::string& path, const std::string& what) { ExpectAlike(path, what); });
}

}  // namespace

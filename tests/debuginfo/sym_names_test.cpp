// Plain, display, scope and qualified names of symbols (against c++filt -p), the ordering of name
// matches, the producer check and the byte order.

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "core/core.h"
#include "debuginfo/dwarf_die.h"
#include "debuginfo/symbol_lookup.h"
#include "debuginfo/symbol_store.h"
#include "elf_test_support.h"
#include "foundation/app.h"

namespace {

// Preference values that FakeSysVar serves to the code being tested, keyed by preference id. SetUp
// empties the map, so each test starts with no preference stored; a test then writes entries
// directly to switch a naming option between two calls.
std::map<I32, I64> g_prefs;

// Stands in for the application's variable lookup. For an id with no entry it returns false and
// leaves *value untouched, so what the tests see before they store a preference is the default of
// the calling code.
bool FakeSysVar(I32 id, I64* value) {
  auto it = g_prefs.find(id);
  if (it == g_prefs.end()) return false;
  *value = it->second;
  return true;
}

struct SymNamesTest : ::testing::Test {
  void SetUp() override {
    Core::GetStaticInfo() = {};
    // Set after the reset of the whole structure, which would otherwise wipe it.
    Core::GetStaticInfo().InstAlignment = 2;
    Core::InstallCoreCallbacks();
    ELFW_InstallStoreParts();
    g_prefs.clear();
    // Static storage keeps the table alive after SetUp returns, as App_SetHooks gets its address
    // and the test body runs later.
    static APP_HOOKS hooks{};
    hooks.GetSysVarValue = &FakeSysVar;
    App_SetHooks(&hooks);
  }
  // The preference hook goes first, while the part hooks are nulled only after ELFW_Close, so
  // closing still runs with them in place.
  void TearDown() override {
    App_SetHooks(nullptr);
    ELFW_Close();
    ELFW_SetPartHooks(nullptr);
    Core::GetStaticInfo() = {};
    Core::GetStaticInfo().InstAlignment = 1;
    Core::InstallCoreCallbacks();
  }
  // A failing ASSERT leaves only this helper, not the calling test, since gtest asserts return
  // from the function they stand in.
  void Open(const std::string& name) {
    ASSERT_EQ(ELFW_Open(QString::fromStdString(elftest::FixturePath(name))), 0);
  }
};

// c++filt -p of each name, one answer per line.
std::vector<std::string> Demangle(const std::vector<std::string>& names) {
  // One process answers for all names in order, so line i belongs to names[i]. Single quotes keep
  // the shell from expanding characters such as $, which means that a name holding a quote must be
  // filtered out by the caller.
  std::string cmd = "c++filt -p";
  for (const std::string& n : names) cmd += " '" + n + "'";
  std::string out;
  elftest::RunCommand(cmd, &out);
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Returns the first entry whose plain name matches. Scope is not compared, so this suits names
// that are unique in the list; 0 means not found.
ELF_SYM_HANDLE FindDwarf(const QList<ELF_SYM_HANDLE>& list, const QString& name) {
  for (ELF_SYM_HANDLE h : list)
    if (ELFW_GetSymbolName(h) == name) return h;
  return 0;
}

TEST_F(SymNamesTest, ElfSymbolNamesAgreeWithCxxFilt) {
  if (!elftest::HaveTool("c++filt")) GTEST_SKIP() << "c++filt missing";
  for (const char* fixture : {"cm4_cpp", "cm4_o0"}) {
    SCOPED_TRACE(fixture);
    Open(fixture);
    std::vector<std::string> raw;
    QList<ELF_SYM_HANDLE> handles;
    for (U64 h : ELFW_State().ElfSymbolList) {
      const char* name = ELF_GetSymbolRawName(h);
      // The quote check protects the command line built by Demangle. Skipping before both appends
      // keeps raw and handles parallel, which the index loop below depends on.
      if (!name || !*name || std::string(name).find('\'') != std::string::npos) continue;
      raw.push_back(name);
      handles.append(h);
    }
    ASSERT_FALSE(raw.empty());
    std::vector<std::string> expected = Demangle(raw);
    ASSERT_EQ(expected.size(), raw.size());
    int mangled = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
      EXPECT_EQ(ELFW_GetSymbolName(handles[int(i)]).toStdString(), expected[i]) << raw[i];
      // ELF symbols carry no debugging scope or parameter list.
      EXPECT_EQ(ELFW_GetSymbolDisplayName(handles[int(i)]), ELFW_GetSymbolName(handles[int(i)]));
      // Searching backwards from position 0 can match only at the start, so this is a prefix test:
      // "_Z3foov" adds 1 and "main" adds 0.
      mangled += raw[i].rfind("_Z", 0) == 0;
    }
    // Without this floor the test could pass on plain C names alone, which c++filt returns
    // unchanged.
    if (std::string(fixture) == "cm4_cpp") {
      EXPECT_GT(mangled, 10);
    }
    ELFW_Close();
  }
}

// The scope name joined with the plain name of each C++ function gives the name c++filt shows for
// its linkage symbol (anonymous namespaces are left out of scope names).
TEST_F(SymNamesTest, ScopeNamesOfCppFunctionsAgreeWithCxxFilt) {
  if (!elftest::HaveTool("c++filt")) GTEST_SKIP() << "c++filt missing";
  Open("cm4_cpp");
  std::vector<std::string> raw;
  QList<ELF_SYM_HANDLE> functions;
  for (ELF_SYM_HANDLE f : ELFW_GetFunctions()) {
    // 46 is DW_TAG_subprogram; entries with another tag are passed over.
    if (ELFW_GetSymbolTag(f) != 46) continue;
    // The start address ties the DWARF function to its ELF symbol, whose mangled name gives an
    // answer independent of the DWARF scope being tested.
    ELF_SYM_HANDLE e = ELFW_GetElfSymbolAt(ELFW_GetSymbolAddrRange(f).first);
    const char* name = e ? ELF_GetSymbolRawName(e) : nullptr;
    // _ZN introduces a nested name, one inside a namespace or class. Other names have no such
    // scope to compare.
    if (!name || std::string(name).rfind("_ZN", 0) != 0) continue;
    raw.push_back(name);
    functions.append(f);
  }
  ASSERT_GT(raw.size(), 5u);
  std::vector<std::string> expected = Demangle(raw);
  ASSERT_EQ(expected.size(), raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    // c++filt prints a::(anonymous namespace)::f where the scope name has only a, so the text is
    // cut down to a::f before the comparison.
    QString want = QString::fromStdString(expected[i]).remove(QStringLiteral("(anonymous namespace)::"));
    ELF_SYM_HANDLE f = functions[int(i)];
    QString scope = ELFW_GetScopeName(f);
    // Constructors' DWARF names carry no template arguments; compare up to the scope.
    EXPECT_TRUE(want.startsWith(scope + QLatin1String("::"))) << raw[i] << " scope " << scope.toStdString();
    EXPECT_EQ(ELFW_GetQualifiedSymbolName(f, true), scope + QLatin1String("::") + ELFW_GetSymbolName(f));
  }
}

TEST_F(SymNamesTest, DisplayNamesFollowThePreferences) {
  Open("cm4_cpp");
  QList<ELF_SYM_HANDLE> functions = ELFW_GetFunctions();
  ELF_SYM_HANDLE compute = FindDwarf(functions, QStringLiteral("compute_cpp"));
  ELF_SYM_HANDLE hash = FindDwarf(functions, QStringLiteral("shape_hash"));
  ELF_SYM_HANDLE area = 0;
  // Plain names carry no class, so the scope has to pick Rect's area from those of other classes.
  // With no break, the last match is kept.
  for (ELF_SYM_HANDLE f : functions)
    if (ELFW_GetSymbolName(f) == QLatin1String("area") &&
        ELFW_GetScopeName(f).endsWith(QLatin1String("Rect")))
      area = f;
  ASSERT_NE(compute, 0u);
  ASSERT_NE(hash, 0u);
  ASSERT_NE(area, 0u);
  EXPECT_EQ(ELFW_GetScopeName(hash), QStringLiteral("corvane"));
  // No preference is stored yet, so the expectations down to the first write to g_prefs describe
  // the defaults: class prefix and parameter list both shown.
  EXPECT_EQ(ELFW_GetSymbolDisplayName(compute), QStringLiteral("compute_cpp()"));
  // The parameter is a const reference to Shape; its wording is the type text's.
  QString param = ELFW_GetFunctionParamText(hash);
  EXPECT_TRUE(param.contains(QLatin1String("Shape")) && param.endsWith(QLatin1Char('&')))
      << param.toStdString();
  EXPECT_EQ(ELFW_GetSymbolDisplayName(hash), QStringLiteral("shape_hash(") + param + QLatin1Char(')'));
  EXPECT_TRUE(ELFW_GetSymbolDisplayName(area).startsWith(QStringLiteral("Rect::area(")));
  // Each write changes one preference and keeps the earlier one, giving in turn "area(...", "area"
  // and "Rect::area". The name caches are not cleared in between, so a changed preference has to
  // take effect on a symbol whose name was already asked for.
  g_prefs[PREF_PREFIX_FUNC_CLASS_NAMES] = 0;
  EXPECT_TRUE(ELFW_GetSymbolDisplayName(area).startsWith(QStringLiteral("area(")));
  g_prefs[PREF_SHOW_FUNC_TYPE_SIGNATURES] = 0;
  EXPECT_EQ(ELFW_GetSymbolDisplayName(area), QStringLiteral("area"));
  g_prefs[PREF_PREFIX_FUNC_CLASS_NAMES] = 1;
  EXPECT_EQ(ELFW_GetSymbolDisplayName(area), QStringLiteral("Rect::area"));
}

// Display names are kept per symbol: the function form asked of a data symbol (with its "()") and the form
// by the symbol's kind (plain for data) must not answer for each other, in either order of asking; another
// program opened in turn starts from its own names.
TEST_F(SymNamesTest, KeptDisplayNamesKeepTheirForm) {
  Open("cm4_o0");
  ELF_SYM_HANDLE data = 0, function = FindDwarf(ELFW_GetFunctions(), QStringLiteral("main"));
  // The !data test keeps the first named data symbol.
  for (U64 h : ELFW_State().GlobalSymbolList)
    if (!data && ELFW_IsDataSymbol(h) && !ELFW_GetSymbolName(h).isEmpty()) data = h;
  ASSERT_NE(data, 0u);
  ASSERT_NE(function, 0u);
  const QString plain = ELFW_GetSymbolName(data);
  for (int order = 0; order < 2; ++order) {
    // Each pass starts with nothing kept. Pass 0 asks for the function form first, pass 1 for the
    // form by kind, so either one gets the chance to be stored first.
    ELFW_ClearSymbolNameCaches();
    if (order == 0) {
      EXPECT_EQ(ELFW_GetFunctionDisplayName(data), plain + QStringLiteral("()"));
    }
    EXPECT_EQ(ELFW_GetSymbolDisplayName(data), plain);
    EXPECT_EQ(ELFW_GetFunctionDisplayName(data), plain + QStringLiteral("()"));
    EXPECT_EQ(ELFW_GetSymbolDisplayName(data), plain);
    EXPECT_EQ(ELFW_GetSymbolDisplayName(function), QStringLiteral("main()"));
    EXPECT_EQ(ELFW_GetFunctionDisplayName(function), QStringLiteral("main()"));
  }
  // Fills the kept names of the first program just before the second is opened, with no explicit
  // close, so that stale entries would show up in the list kept below.
  for (ELF_SYM_HANDLE f : ELFW_GetFunctions()) ELFW_GetSymbolDisplayName(f);
  Open("cm4_cpp");
  const QList<ELF_SYM_HANDLE> functions = ELFW_GetFunctions();
  QStringList kept, fresh;
  for (ELF_SYM_HANDLE f : functions) kept.append(ELFW_GetSymbolDisplayName(f));
  ELFW_ClearSymbolNameCaches();
  for (ELF_SYM_HANDLE f : functions) fresh.append(ELFW_GetSymbolDisplayName(f));
  EXPECT_EQ(kept, fresh);
}

TEST_F(SymNamesTest, CNamesScopesAndQualifiedNames) {
  Open("cm4_o0");
  ELF_SYM_HANDLE main = FindDwarf(ELFW_GetFunctions(), QStringLiteral("main"));
  ASSERT_NE(main, 0u);
  EXPECT_EQ(ELFW_GetSymbolDisplayName(main), QStringLiteral("main()"));
  // Same address but another kind of handle: the ELF symbol shows as "main", without the "()" that
  // the DWARF function gets.
  ELF_SYM_HANDLE elfMain = ELFW_GetElfSymbolAt(ELFW_GetSymbolAddrRange(main).first);
  ASSERT_NE(elfMain, 0u);
  EXPECT_EQ(ELFW_GetSymbolDisplayName(elfMain), QStringLiteral("main"));
  QString file = ELFW_GetSymbolFileName(main);
  ASSERT_FALSE(file.isEmpty());
  // A C function has no namespace or class around it, so its source file serves as the scope.
  EXPECT_EQ(ELFW_GetScopeName(main), file);
  // A name that occurs once stays plain unless forced.
  EXPECT_EQ(ELFW_GetQualifiedSymbolName(main, false), QStringLiteral("main"));
  EXPECT_EQ(ELFW_GetQualifiedSymbolName(main, true), file + QLatin1String("::main"));
  // Locals of a function are named after the file and the function.
  for (U64 local : ELFW_State().LocalsList) {
    if (ELFW_GetScopeAncestors(local).isEmpty()) continue;
    ELF_SYM_HANDLE fn = ELFW_GetEnclosingFunction(local);
    if (fn != main) continue;
    // Only the start is compared, which leaves room for further text after the function name.
    EXPECT_TRUE(ELFW_GetScopeName(local).startsWith(file + QLatin1String("::main")))
        << ELFW_GetScopeName(local).toStdString();
  }
}

TEST_F(SymNamesTest, NoSymbolAndInvalidHandlesGiveEmptyNames) {
  Open("cm4_o0");
  // No symbol, a small number without the marker in its top bits, and a value with all bits set.
  for (ELF_SYM_HANDLE h : {ELF_SYM_HANDLE(0), ELF_SYM_HANDLE(0x1234), ~ELF_SYM_HANDLE(0)}) {
    EXPECT_TRUE(ELFW_GetSymbolName(h).isEmpty());
    EXPECT_TRUE(ELFW_GetSymbolDisplayName(h).isEmpty());
    EXPECT_TRUE(ELFW_GetFunctionParamText(h).isEmpty());
    EXPECT_TRUE(ELFW_GetBaseClassText(h).isEmpty());
    EXPECT_TRUE(ELFW_GetQualifiedSymbolName(h, true).isEmpty());
  }
  EXPECT_TRUE(ELFW_GetScopeName(0).isEmpty());
}

TEST_F(SymNamesTest, BaseClassText) {
  Open("cm4_cpp");
  ELF_SYM_HANDLE square = 0, shape = 0;
  for (U64 t : ELFW_State().TypeList) {
    // Requiring a base class passes over an entry of the same name that lists none.
    if (ELFW_GetSymbolName(t) == QLatin1String("Square") && ELF_GetBaseClassCount(t) > 0) square = t;
    if (ELFW_GetSymbolName(t) == QLatin1String("Shape")) shape = t;
  }
  ASSERT_NE(square, 0u);
  ASSERT_NE(shape, 0u);
  // gdb: class corvane::geometry::Square : public corvane::geometry::Rect
  EXPECT_TRUE(ELFW_GetBaseClassText(square).endsWith(QLatin1String("Rect")))
      << ELFW_GetBaseClassText(square).toStdString();
  EXPECT_TRUE(ELFW_GetBaseClassText(shape).isEmpty());
}

TEST_F(SymNamesTest, OrderOfMatches) {
  Open("cm4_cpp");
  // value(0) yields 0 for an empty list instead of reading out of range, and the ASSERT below then
  // reports it.
  ELF_SYM_HANDLE e1 = ELFW_State().ElfSymbolList.value(0), d1 = 0, d2 = 0;
  QList<ELF_SYM_HANDLE> inl;
  for (ELF_SYM_HANDLE f : ELFW_GetFunctions())
    for (ELF_SYM_HANDLE i : ELFW_GetInlineExpansions(f)) inl.append(i);
  for (ELF_SYM_HANDLE f : ELFW_GetFunctions())
    if (ELFW_GetSymbolTag(f) == 46) {
      if (!d1)
        d1 = f;
      else if (!d2)
        d2 = f;
    }
  ASSERT_GE(inl.size(), 2);
  // 29 is DW_TAG_inlined_subroutine.
  ASSERT_EQ(ELFW_GetSymbolTag(inl[0]), 29);
  ASSERT_NE(e1, 0u);
  ASSERT_NE(d1, 0u);
  ASSERT_NE(d2, 0u);
  // Mixed on purpose: the expected result puts inlined calls first in reverse of their given
  // order, then functions in their given order, then the ELF symbol.
  QList<ELF_SYM_HANDLE> list{e1, d1, inl[0], d2, inl[1]};
  ELFW_OrderSymbolMatches(list);
  EXPECT_EQ(list, (QList<ELF_SYM_HANDLE>{inl[1], inl[0], d1, d2, e1}));
  QList<ELF_SYM_HANDLE> one{e1};
  ELFW_OrderSymbolMatches(one);
  EXPECT_EQ(one, QList<ELF_SYM_HANDLE>{e1});
}

TEST_F(SymNamesTest, ProducerCheckAndByteOrder) {
  // Starts non-empty so that the checks can tell an untouched string from one that was appended
  // to.
  QString out = QStringLiteral("x");
  EXPECT_EQ(ELFW_CheckGhsProducer(&out), 1);  // nothing open
  EXPECT_EQ(out, QStringLiteral("x"));
  // 2 is the answer with no file open, 0 that for cm4_o0 and 1 that for the big-endian cr5_be.
  EXPECT_EQ(ELFW_GetByteOrder(), 2);
  Open("cm4_o0");
  EXPECT_EQ(ELFW_GetByteOrder(), 0);
  EXPECT_EQ(ELFW_CheckGhsProducer(&out), 1);  // GNU producers only
  {
    QMutexLocker lock(&ELFW_Lock);
    // Only the second entry counts. "ghs C" differs in case and "GHS, C" has a comma after the
    // prefix, so the result appended to "x" quotes a single producer.
    ELFW_State().ProducerList = {QStringLiteral("GNU C17 9.3"), QStringLiteral("GHS C 2019.1"),
                                 QStringLiteral("ghs C"), QStringLiteral("GHS, C")};
  }
  EXPECT_EQ(ELFW_CheckGhsProducer(&out), 0);
  EXPECT_EQ(out, QStringLiteral("x'GHS C 2019.1'"));
  // The output string is optional; the result is the same without it.
  EXPECT_EQ(ELFW_CheckGhsProducer(nullptr), 0);
  ELFW_Close();
  Open("cr5_be");
  EXPECT_EQ(ELFW_GetByteOrder(), 1);
}

}  // namespace

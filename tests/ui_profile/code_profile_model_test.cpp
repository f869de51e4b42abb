// The code profile model on the Cortex-M4 fixtures with the Arm plug-in: the trees by functions and by
// files against the cross binutils (nm -S -C, objdump -d, objdump --dwarf=decodedline), the statistics over
// counter tables the test fills, and the filters as sets of excluded node ids.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTimer>
#include <map>
#include <set>

#include "code_profile_test_support.h"
#include "debuginfo/symbol_lookup.h"

namespace {

using namespace code_profile_test;

// ---- trees ------------------------------------------------------------------------------------------

class CodeProfileTreeTest : public CodeProfileModelTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CodeProfileTreeTest, TopLevelsByFunctionsAndByFiles) {
  Open(GetParam());
  if (!opened) return;
  model->Rebuild(true, true);
  CCodeProfileNode& root = model->GetRoot();
  ASSERT_GT(root.ChildCount(), 2);
  EXPECT_EQ(root.Kind, U32(CPN_ROOT));
  EXPECT_FALSE(model->IsLazyBuild());
  EXPECT_EQ(root.Child(root.ChildCount() - 1).Kind, U32(CPN_UNACCOUNTED));
  QStringList names;
  for (int i = 0; i + 1 < root.ChildCount(); ++i) {
    CCodeProfileNode& f = root.Child(i);
    ASSERT_TRUE(f.Kind == CPN_FUNCTION || f.Kind == CPN_FUNCTION_NO_RANGE) << f.Kind;
    if (f.Kind == CPN_FUNCTION) {
      ASSERT_EQ(f.ChildCount(), 1);
      EXPECT_EQ(f.Child(0).Kind, U32(CPN_PLACEHOLDER));
      EXPECT_LE(f.Size, 1000000u);
    } else {
      EXPECT_TRUE(f.GetDisplayName().endsWith(QStringLiteral(" (always inlined)")));
    }
    names << f.GetDisplayName().toLower();
  }
  QStringList sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(names, sorted);

  model->SetOptions(CCodeProfileDataModel::OPTION_GROUP_BY_FILES);
  model->Rebuild(true, true);
  const int n = root.ChildCount();
  ASSERT_GE(n, 3);
  EXPECT_EQ(root.Child(n - 2).Kind, U32(CPN_NO_SOURCE));
  EXPECT_EQ(root.Child(n - 1).Kind, U32(CPN_UNACCOUNTED));
  for (int i = 0; i < n - 2; ++i) {
    EXPECT_EQ(root.Child(i).Kind, U32(CPN_SRC_FILE));
    EXPECT_GT(root.Child(i).Size, 0u);
    // The bare file names of the fixtures are unique.
    EXPECT_FALSE(root.Child(i).GetDisplayName().contains(QLatin1Char('/')));
  }
}

// Instruction counts against objdump -d between nm -S bounds (literal pools left out), line counts against
// the distinct lines of the decoded line table, names against nm -C.
TEST_P(CodeProfileTreeTest, CompleteTreeMatchesBinutils) {
  Open(GetParam());
  if (!opened) return;
  const QString nm =
      RunTool(QStringLiteral("arm-none-eabi-nm"), {QStringLiteral("-S"), QStringLiteral("-C"), path});
  const QString dis = RunTool(QStringLiteral("arm-none-eabi-objdump"), {QStringLiteral("-d"), path});
  const QString lines =
      RunTool(QStringLiteral("arm-none-eabi-objdump"), {QStringLiteral("--dwarf=decodedline"), path});
  if (nm.isEmpty() || dis.isEmpty() || lines.isEmpty()) GTEST_SKIP() << "cross binutils not installed";

  struct FUNC {
    QString name;
    U64 size;
  };
  std::map<U64, FUNC> functions;  // start -> nm -C name and size
  static const QRegularExpression nmLine(QStringLiteral("^([0-9a-f]+) ([0-9a-f]+) [Tt] (.+)$"));
  for (const QString& l : nm.split(QLatin1Char('\n'))) {
    const auto m = nmLine.match(l);
    if (m.hasMatch())
      functions[m.captured(1).toULongLong(nullptr, 16) & ~1ull] = {m.captured(3),
                                                                   m.captured(2).toULongLong(nullptr, 16)};
  }
  std::vector<U64> insts;
  static const QRegularExpression insnLine(QStringLiteral("^\\s+([0-9a-f]+):\\t[0-9a-f ]+\\t(\\S+)"));
  for (const QString& l : dis.split(QLatin1Char('\n'))) {
    const auto m = insnLine.match(l);
    if (m.hasMatch() && !m.captured(2).startsWith(QLatin1Char('.')))
      insts.push_back(m.captured(1).toULongLong(nullptr, 16));
  }
  // A line has code at a row only when the next row of its sequence starts at a higher address. "-" ends a
  // sequence.
  struct ROW {
    QString file;
    U32 line;
    U64 address;
  };
  std::vector<ROW> table;
  static const QRegularExpression rowLine(QStringLiteral("^(\\S+)\\s+(\\d+|-)\\s+0x([0-9a-f]+)"));
  for (const QString& l : lines.split(QLatin1Char('\n'))) {
    const auto m = rowLine.match(l);
    if (m.hasMatch())
      table.push_back({m.captured(1), m.captured(2).toUInt(), m.captured(3).toULongLong(nullptr, 16)});
  }
  std::vector<std::tuple<QString, U32, U64>> rows;  // file, line, address of the rows in force
  for (size_t i = 0; i + 1 < table.size(); ++i)
    if (table[i].line != 0 && table[i + 1].address > table[i].address)
      rows.emplace_back(table[i].file, table[i].line, table[i].address);
  // The C++ fixture's inlined header code puts several lines at one address; which of them the store
  // counts is its own rule, so line counts are compared on the C fixture.
  const bool compareLines = QString::fromUtf8(GetParam()) == QLatin1String("cm4_o0.elf");

  model->Rebuild(false, false);
  CCodeProfileNode& root = model->GetRoot();
  int checked = 0;
  for (int i = 0; i < root.ChildCount(); ++i) {
    CCodeProfileNode& f = root.Child(i);
    if (f.Kind != CPN_FUNCTION) continue;
    const QString name = f.GetFilterText();
    const auto it = functions.find(f.Start);
    // Out-of-line copies that the symbol table names differently (or not at all) are left to the others.
    if (it == functions.end()) continue;
    // nm -C names with scope and parameters; the filter text is the name without them.
    const QString bare = it->second.name.section(QLatin1Char('('), 0, 0);
    // A name that is not unique is qualified by its scope ("compute.c::fw_mix").
    EXPECT_TRUE(bare == name || bare.endsWith(QStringLiteral("::") + name) ||
                name.endsWith(QStringLiteral("::") + bare))
        << bare.toStdString() << " " << name.toStdString();
    const U64 start = f.Start, end = start + it->second.size;
    EXPECT_EQ(f.Size, it->second.size) << name.toStdString();
    U32 expectedInsts = 0;
    for (U64 a : insts) expectedInsts += a >= start && a < end;
    std::set<std::pair<QString, U32>> distinct;
    for (const auto& [file, line, a] : rows)
      if (a >= start && a < end) distinct.insert({file, line});
    EXPECT_EQ(f.Stats[0].InstCount, expectedInsts) << name.toStdString();
    if (compareLines) {
      EXPECT_EQ(f.Stats[0].LineCount, U32(distinct.size())) << name.toStdString();
    }
    // Its children: [NoLine] (if any) first, then the lines by rising number, each over its instructions.
    U32 previousLine = 0, childInsts = 0;
    for (int c = 0; c < f.ChildCount(); ++c) {
      CCodeProfileNode& line = f.Child(c);
      if (line.Kind == CPN_NO_LINE) {
        EXPECT_EQ(c, 0);
      } else {
        ASSERT_EQ(line.Kind, U32(CPN_SRC_LINE));
        EXPECT_GE(line.Loc.Line, previousLine);
        previousLine = line.Loc.Line;
      }
      for (int k = 0; k < line.ChildCount(); ++k) EXPECT_EQ(line.Child(k).Kind, U32(CPN_INST));
      childInsts += line.ChildCount();
    }
    EXPECT_EQ(childInsts, expectedInsts) << name.toStdString();
    ++checked;
  }
  EXPECT_GT(checked, 10);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CodeProfileTreeTest, ::testing::Values("cm4_o0.elf", "cm4_cpp.elf"));

// ---- statistics -------------------------------------------------------------------------------------

TEST_F(CodeProfileModelTest, InstructionAndLineCoverageByFetchAndNotExecutedCounts) {
  Open("cm4_o0.elf");
  if (!opened) return;
  model->Rebuild(false, false);
  struct ROW {
    const char* what;
    U64 address, fetched, notExecuted;
    U64 covered, partial;
  };
  const ROW rows[] = {
      {"unconditional, always executed", kFactorial, 10, 0, 1, 0},
      {"unconditional, never executed", kFactorial, 10, 10, 0, 0},
      {"conditional, both outcomes", kConditional, 10, 3, 1, 0},
      {"conditional, always executed", kConditional, 10, 0, 0, 1},
      {"conditional, never executed", kConditional, 10, 10, 0, 1},
      {"conditional, never fetched", kConditional, 0, 0, 0, 0},
  };
  for (const ROW& r : rows) {
    CodeProfile_ResetCounters();
    Set(r.address, r.fetched, r.notExecuted);
    SetTotal(100);
    model->RecomputeStats();
    CCodeProfileNode* inst = FindInst(model->GetRoot(), r.address);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->Stats[0].CoveredInstCount, r.covered) << r.what;
    EXPECT_EQ(inst->Stats[0].PartialInstCount, r.partial) << r.what;
    EXPECT_EQ(inst->Stats[0].ExecCount, r.fetched - r.notExecuted) << r.what;
  }

  // The line of the conditional branch: every other instruction covered.
  CodeProfile_ResetCounters();
  CCodeProfileNode* line = FindInst(model->GetRoot(), kConditional)->Parent;
  ASSERT_EQ(line->Kind, U32(CPN_SRC_LINE));
  for (int i = 0; i < line->ChildCount(); ++i) Set(line->Child(i).Start, 10, 0);
  SetTotal(1000);
  model->RecomputeStats();
  EXPECT_EQ(line->Stats[0].LineCount, 1u);
  EXPECT_EQ(line->Stats[0].PartialLineCount, 1u) << "a covered and a partially covered instruction";
  EXPECT_EQ(line->Stats[0].CoveredLineCount, 0u);
  Set(kConditional, 10, 3);
  model->RecomputeStats();
  EXPECT_EQ(line->Stats[0].PartialLineCount, 0u);
  EXPECT_EQ(line->Stats[0].CoveredLineCount, 1u);
  for (int i = 0; i < line->ChildCount(); ++i) Set(line->Child(i).Start, 0, 0);
  model->RecomputeStats();
  EXPECT_EQ(line->Stats[0].PartialLineCount, 0u) << "nothing fetched";
  EXPECT_EQ(line->Stats[0].CoveredLineCount, 0u);
}

TEST_F(CodeProfileModelTest, SourceCoverageUnaccountedLoadsRunCountsAndNames) {
  Open("cm4_o0.elf");
  if (!opened) return;
  model->Rebuild(false, false);
  CCodeProfileNode& root = model->GetRoot();
  CCodeProfileNode* main = FindChild(root, QStringLiteral("main"));
  ASSERT_NE(main, nullptr);
  // main.c lines 7 to 12: cover every instruction of three of four chosen lines.
  std::vector<CCodeProfileNode*> lines;
  for (int i = 0; i < main->ChildCount() && lines.size() < 4; ++i)
    if (main->Child(i).Kind == CPN_SRC_LINE) lines.push_back(&main->Child(i));
  ASSERT_EQ(lines.size(), 4u);
  // Leave main with exactly those four lines.
  CCodeProfileNode function = *main;
  function.ClearChildren();
  for (CCodeProfileNode* l : lines) function.AppendChild(*l);
  CCodeProfileNode tree;
  tree.Kind = CPN_ROOT;
  tree.AppendChild(function);
  model->SetTree(tree);
  CCodeProfileNode& f = model->GetRoot().Child(0);
  model->ComputeCounts(model->GetRoot(), 0, 0);
  for (int l = 0; l < 3; ++l)
    for (int i = 0; i < f.Child(l).ChildCount(); ++i) Set(f.Child(l).Child(i).Start, 5, 0);
  SetTotal(100);
  model->RecomputeStats();
  EXPECT_EQ(f.Stats[0].LineCount, 4u);
  EXPECT_EQ(f.Stats[0].SrcCoverage, 75.0f);

  // [Unaccounted]: the total beyond what the top level accounts for.
  model->Rebuild(true, false);
  CodeProfile_ResetCounters();
  Set(kFactorial, 900, 0);
  CCodeProfileNode* unaccounted = &root.Child(root.ChildCount() - 1);
  ASSERT_EQ(unaccounted->Kind, U32(CPN_UNACCOUNTED));
  SetTotal(1000);
  model->RecomputeStats();
  EXPECT_EQ(unaccounted->Stats[0].FetchCount, 100u);
  EXPECT_EQ(model->GetLoad(root, 0), 100.0f);
  Set(kFactorial, 1200, 0);
  model->RecomputeStats();
  EXPECT_EQ(unaccounted->Stats[0].FetchCount, 0u);

  // Run counts: a function's is its first instruction's fetch count; a file's the sum of its functions'.
  model->SetOptions(CCodeProfileDataModel::OPTION_GROUP_BY_FILES |
                    CCodeProfileDataModel::OPTION_PARENT_RELATIVE_LOAD);
  model->Rebuild(true, false);
  CodeProfile_ResetCounters();
  CCodeProfileNode* file = nullptr;
  for (int i = 0; i < root.ChildCount() && !file; ++i)
    if (root.Child(i).Kind == CPN_SRC_FILE && root.Child(i).ChildCount() >= 2 &&
        root.Child(i).Child(1).Kind == CPN_FUNCTION)
      file = &root.Child(i);
  ASSERT_NE(file, nullptr);
  CCodeProfileNode& a = file->Child(0);
  CCodeProfileNode& b = file->Child(1);
  Set(a.Start, 30, 0);
  Set(a.Start + 2, 20, 0);  // not the first instruction: no run
  Set(b.Start, 50, 0);
  SetTotal(10000);
  model->RecomputeStats();
  EXPECT_EQ(a.Stats[0].RunCount, 30u);
  EXPECT_EQ(file->Stats[0].RunCount, 80u);
  EXPECT_EQ(model->GetLoad(a, 0), 50.0f) << "half of its file's fetches, whatever the total";
  EXPECT_EQ(a.Stats[1].RunCount, 30u);

  // Functions without an address range are named "... (always inlined)" and count nothing.
  model->SetOptions(0);
  model->Rebuild(true, false);
  Walk(root, [&](CCodeProfileNode& n) {
    if (n.Kind != CPN_FUNCTION_NO_RANGE) return;
    EXPECT_TRUE(n.GetDisplayName().endsWith(QStringLiteral(" (always inlined)")));
    EXPECT_EQ(n.Stats[0].FetchCount, 0u);
    EXPECT_EQ(model->GetLoad(n, 0), 0.0f);
  });
}

TEST_F(CodeProfileModelTest, LoadExclusionKeepsUnfilteredCountsAndLeavesParentSums) {
  Open("cm4_o0.elf");
  if (!opened) return;
  model->Rebuild(true, false);
  Set(kFactorial, 40, 0);
  Set(kConditional, 10, 5);
  Set(0x60, 50, 0);  // main
  SetTotal(100);
  ASSERT_EQ(model->AddFilters({QStringLiteral("factorial")}, false, 1), 0);
  CCodeProfileNode* fact = FindChild(model->GetRoot(), QStringLiteral("factorial"));
  ASSERT_NE(fact, nullptr);
  EXPECT_EQ(fact->Stats[0].FetchCount, 50u);
  EXPECT_EQ(fact->Stats[1].FetchCount, 0u);
  EXPECT_EQ(fact->Stats[1].ExecCount, 0u);
  EXPECT_EQ(model->GetLoad(*fact, 1), 0.0f);
  EXPECT_EQ(fact->Stats[1].CoveredInstCount, fact->Stats[0].CoveredInstCount) << "coverage is not affected";
  EXPECT_EQ(model->GetRoot().Stats[0].FetchCount, 100u);
  EXPECT_EQ(model->GetRoot().Stats[1].FetchCount, 50u);
}

// [Unaccounted] is the total beyond every top-level node's fresh count in both records, wherever a sort put
// it among them.
TEST_F(CodeProfileModelTest, UnaccountedSortedFirstCountsEverySiblingWithAFilterSet) {
  Open("cm4_o0.elf");
  if (!opened) return;
  model->Rebuild(true, false);
  CCodeProfileNode& root = model->GetRoot();
  ASSERT_EQ(root.Child(root.ChildCount() - 1).Kind, U32(CPN_UNACCOUNTED));
  std::vector<int> order{root.ChildCount() - 1};
  for (int i = 0; i + 1 < root.ChildCount(); ++i) order.push_back(i);
  root.ReorderChildren(order);
  CCodeProfileNode& unaccounted = root.Child(0);
  ASSERT_EQ(unaccounted.Kind, U32(CPN_UNACCOUNTED));
  ASSERT_EQ(model->AddFilters({QStringLiteral("factorial")}, false, 1), 0);
  Set(kFactorial, 40, 0);
  Set(0x60, 50, 0);  // main
  SetTotal(1000);
  model->RecomputeStats();
  U64 siblings = 0;
  for (int i = 1; i < root.ChildCount(); ++i) siblings += root.Child(i).Stats[0].FetchCount;
  EXPECT_EQ(siblings, 90u);
  EXPECT_EQ(unaccounted.Stats[0].FetchCount, 910u);
  EXPECT_EQ(unaccounted.Stats[1].FetchCount, 910u);
  EXPECT_EQ(root.Stats[0].FetchCount, 1000u);
  EXPECT_EQ(root.Stats[1].FetchCount, 910u + 50u) << "factorial's fetches are excluded from the load";
}

// ---- filters ----------------------------------------------------------------------------------------

TEST_F(CodeProfileModelTest, FilterTextsExcludeTheExpectedNodes) {
  Open("cm4_o0.elf");
  if (!opened) return;
  struct CASE {
    const char* what;
    QStringList texts;
    // The nodes expected in the coverage-exclusion set: whole subtrees of the nodes the predicate picks.
    std::function<bool(CCodeProfileNode&)> pick;
  };
  const auto named = [](const QString& name) {
    return [name](CCodeProfileNode& n) { return n.GetFilterText() == name; };
  };
  const auto nameIf = [](std::function<bool(const QString&)> p) {
    return [p](CCodeProfileNode& n) {
      QString name = n.GetDisplayName();
      return p(name.remove(QChar(0x2008)));
    };
  };
  const CASE cases[] = {
      {"a function by name", {QStringLiteral("factorial")}, named(QStringLiteral("factorial"))},
      {"*x: ends with", {QStringLiteral("*_reducer")}, nameIf([](const QString& s) {
         return s.endsWith(QStringLiteral("_reducer"));
       })},
      {"x*: begins with", {QStringLiteral("sh_*")}, nameIf([](const QString& s) {
         return s.startsWith(QStringLiteral("sh_"));
       })},
      {"*x*: contains", {QStringLiteral("*mem*")}, nameIf([](const QString& s) {
         return s.contains(QStringLiteral("mem"));
       })},
      {"case-sensitive", {QStringLiteral("FACT*")}, [](CCodeProfileNode&) { return false; }},
      {"0x address: one instruction",
       {QStringLiteral("0x106")},
       [](CCodeProfileNode& n) { return n.Kind == CPN_INST && n.Start == kConditional; }},
      {"bare hexadecimal address",
       {QStringLiteral("F0")},
       [](CCodeProfileNode& n) { return n.Kind == CPN_INST && n.Start == kFactorial; }},
      {"file:line",
       {QStringLiteral("main.c:9")},
       [](CCodeProfileNode& n) {
         return n.Kind == CPN_SRC_LINE && n.Loc.Line == 9 && n.Start == 0 &&
                n.GetFilterText() == QStringLiteral("main.c:9");
       }},
      {"a list ending in *",
       {QStringLiteral("factorial"), QStringLiteral("*")},
       [](CCodeProfileNode& n) { return n.Kind == CPN_ROOT; }},
  };
  for (const CASE& c : cases) {
    model = std::make_unique<CCodeProfileDataModel>(nullptr);
    model->Rebuild(true, false);
    ASSERT_EQ(model->AddFilters(c.texts, false, 2), 0) << c.what;
    QSet<U32> expected;
    Walk(model->GetRoot(), [&](CCodeProfileNode& n) {
      if (c.pick(n)) expected |= SubtreeIds(n);
    });
    EXPECT_EQ(Excluded(*model, 2), expected) << c.what;
    EXPECT_EQ(model->GetFilterSet(2).Filters.size(), 1)
        << c.what << ": only what follows the last \"*\" stays";
    // A rebuild applies the filters again and excludes the same nodes.
    model->Rebuild(true, false);
    EXPECT_EQ(Excluded(*model, 2), expected) << c.what << " after a rebuild";
  }
}

TEST_F(CodeProfileModelTest, ExcludeAllThenIncludeAllAndFileThenFunction) {
  Open("cm4_o0.elf");
  if (!opened) return;
  model->Rebuild(true, false);
  Set(kFactorial, 10, 0);
  SetTotal(10);
  ASSERT_EQ(CCodeProfileDataModel::AddFilter(QStringLiteral("*"), false, 1), 0);
  EXPECT_EQ(Excluded(*model, 1), SubtreeIds(model->GetRoot()));
  EXPECT_EQ(model->GetRoot().Stats[1].FetchCount, 0u);
  EXPECT_EQ(model->GetLoadReference(), 0.0f);
  ASSERT_EQ(CCodeProfileDataModel::AddFilter(QStringLiteral("*"), true, 1), 0);
  EXPECT_EQ(model->GetFilterSet(1).Filters.size(), 1);
  EXPECT_TRUE(Excluded(*model, 1).isEmpty());
  EXPECT_EQ(model->GetRoot().Stats[1].FetchCount, 10u);

  model->SetOptions(CCodeProfileDataModel::OPTION_GROUP_BY_FILES);
  model->Rebuild(true, false);
  CCodeProfileNode& root = model->GetRoot();
  CCodeProfileNode* file = nullptr;
  for (int i = 0; i < root.ChildCount(); ++i)
    if (FindChild(root.Child(i), QStringLiteral("factorial"))) file = &root.Child(i);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(model->AddFilters({file->GetDisplayName()}, false, 2), 0);
  ASSERT_EQ(model->AddFilters({QStringLiteral("factorial")}, true, 2), 0);
  CCodeProfileNode* fact = FindChild(*file, QStringLiteral("factorial"));
  const QSet<U32> excluded = Excluded(*model, 2);
  EXPECT_FALSE(excluded.contains(file->GetId()));
  EXPECT_FALSE(excluded.intersects(SubtreeIds(*fact)));
  for (int i = 0; i < file->ChildCount(); ++i)
    if (&file->Child(i) != fact) {
      EXPECT_TRUE(excluded.contains(file->Child(i).GetId())) << i;
    }
  EXPECT_EQ(file->Stats[1].InstCount, fact->Stats[1].InstCount);
  EXPECT_EQ(file->Stats[1].LineCount, fact->Stats[1].LineCount);
}

// A filter walk loads lazy children; the coverage hook then reads the node index on every instruction
// address, and again after a regroup. A filter command from an event between two filters is refused.
TEST_F(CodeProfileModelTest, HookAfterWalksAndRegroupAndRefusedReentry) {
  Open("cm4_o0.elf");
  if (!opened) return;
  model->Rebuild(true, false);
  int reentered = 0;
  bool ran = false;
  QTimer::singleShot(0, [&] {
    ran = true;
    reentered = CCodeProfileDataModel::AddFilter(QStringLiteral("*"), false, 2);
  });
  ASSERT_EQ(model->AddFilters({QStringLiteral("fact*"), QStringLiteral("fib*")}, false, 2), 0);
  EXPECT_TRUE(ran);
  EXPECT_EQ(reentered, -1);
  EXPECT_EQ(model->GetFilterSet(2).Filters.size(), 2);

  for (int pass = 0; pass < 2; ++pass) {
    int insts = 0;
    Walk(model->GetRoot(), [&](CCodeProfileNode& n) {
      if (n.Kind != CPN_INST) return;
      ++insts;
      const bool inFunction = n.Parent && n.Parent->Parent &&
                              (n.Parent->Parent->GetDisplayName().startsWith(QStringLiteral("fact")) ||
                               n.Parent->Parent->GetDisplayName().startsWith(QStringLiteral("fib")));
      EXPECT_EQ(CCodeProfileDataModel::IsInstExcludedFromCoverage(n.Start), inFunction ? 1 : 0)
          << std::hex << n.Start;
      EXPECT_EQ(CCodeProfileDataModel::IsInstExcludedFromLoad(n.Start), 0);
    });
    EXPECT_GT(insts, 100);
    model->SetOptions(CCodeProfileDataModel::OPTION_GROUP_BY_FILES);
    model->Rebuild(true, false);
  }
  EXPECT_EQ(CCodeProfileDataModel::IsInstExcludedFromCoverage(~0ull), 0);
}

TEST_F(CodeProfileModelTest, ExcludedListOrder) {
  Open("cm4_o0.elf");
  if (!opened) return;
  model->SetOptions(CCodeProfileDataModel::OPTION_GROUP_BY_FILES);
  model->Rebuild(false, false);
  CCodeProfileNode& root = model->GetRoot();
  QList<CCodeProfileNode> list;
  CCodeProfileNode* inst = FindInst(root, kConditional);
  list << *inst << *inst->Parent << *inst->Parent->Parent << root.Child(root.ChildCount() - 1)
       << root.Child(1) << root.Child(0) << *FindInst(root, kFactorial)->Parent->Parent;
  CCodeProfileDataModel::SortExcludedList(list);
  ASSERT_EQ(list.size(), 6) << "[Unaccounted] is dropped";
  EXPECT_EQ(list[0].Kind, U32(CPN_SRC_FILE));
  EXPECT_EQ(list[1].Kind, U32(CPN_SRC_FILE));
  EXPECT_LT(list[0].GetDisplayName().toLower(), list[1].GetDisplayName().toLower());
  EXPECT_EQ(list[2].Kind, U32(CPN_FUNCTION));
  EXPECT_EQ(list[3].Kind, U32(CPN_FUNCTION));
  EXPECT_EQ(list[4].Kind, U32(CPN_SRC_LINE));
  EXPECT_EQ(list[5].Kind, U32(CPN_INST));
}

// ---- the live refresh -----------------------------------------------------------------------------

// Every node's two records, its load in both, and the bars' references, in tree order.
struct STATS_PICTURE {
  std::vector<CODE_PROFILE_STATS> Stats;
  std::vector<float> Loads;
  float References[3] = {0, 0, 0};
};

// The nodes in the given order.
STATS_PICTURE PictureOf(CCodeProfileDataModel& m, const std::vector<CCodeProfileNode*>& nodes) {
  STATS_PICTURE p;
  for (CCodeProfileNode* n : nodes) {
    p.Stats.push_back(n->Stats[0]);
    p.Stats.push_back(n->Stats[1]);
    p.Loads.push_back(m.GetLoad(*n, 0));
    p.Loads.push_back(m.GetLoad(*n, 1));
  }
  p.References[0] = m.GetLoadReference();
  p.References[1] = m.GetInstReference();
  p.References[2] = m.GetSrcReference();
  return p;
}

STATS_PICTURE Picture(CCodeProfileDataModel& m) {
  std::vector<CCodeProfileNode*> nodes;
  Walk(m.GetRoot(), [&](CCodeProfileNode& n) { nodes.push_back(&n); });
  return PictureOf(m, nodes);
}

// Field by field: the first difference names the node's position in tree order.
void ExpectSamePicture(const STATS_PICTURE& a, const STATS_PICTURE& b, const std::string& what) {
  ASSERT_EQ(a.Stats.size(), b.Stats.size()) << what;
  for (size_t i = 0; i < a.Stats.size(); ++i) {
    const CODE_PROFILE_STATS &x = a.Stats[i], &y = b.Stats[i];
    const bool same = x.InstCount == y.InstCount && x.LineCount == y.LineCount &&
                      x.FetchCount == y.FetchCount && x.ExecCount == y.ExecCount &&
                      x.CoveredInstCount == y.CoveredInstCount && x.PartialInstCount == y.PartialInstCount &&
                      x.CoveredLineCount == y.CoveredLineCount && x.PartialLineCount == y.PartialLineCount &&
                      x.RunCount == y.RunCount && x.SrcCoverage == y.SrcCoverage &&
                      x.PartialSrcCoverage == y.PartialSrcCoverage && x.InstCoverage == y.InstCoverage &&
                      x.PartialInstCoverage == y.PartialInstCoverage && a.Loads[i] == b.Loads[i];
    ASSERT_TRUE(same) << what << ": node " << i / 2 << " record " << i % 2 << " fetch " << x.FetchCount
                      << " vs " << y.FetchCount << ", covered " << x.CoveredInstCount << " vs "
                      << y.CoveredInstCount << ", runs " << x.RunCount << " vs " << y.RunCount << ", load "
                      << a.Loads[i] << " vs " << b.Loads[i];
  }
  for (int k = 0; k < 3; ++k) EXPECT_EQ(a.References[k], b.References[k]) << what << ": reference " << k;
}

struct REFRESH_CASE {
  const char* elf;
  U32 options;
  bool complete;  // every function's lines and instructions built; else the lazy top level
  const char* loadFilter;
  const char* coverageFilter;
};

void PrintTo(const REFRESH_CASE& c, std::ostream* os) {
  *os << c.elf << " options " << c.options << (c.complete ? " complete" : " lazy");
}

class CodeProfileRefreshTest : public CodeProfileModelTest,
                               public ::testing::WithParamInterface<REFRESH_CASE> {};

// The refresh after noted count changes gives what the whole recomputation gives, through rounds of
// changes at instructions (conditional ones with both outcomes), function starts, data in literal pools
// and the total alone, with and without filters, grouped or not, with parent-relative load.
TEST_P(CodeProfileRefreshTest, RefreshEqualsTheWholeRecomputation) {
  const REFRESH_CASE& c = GetParam();
  Open(c.elf);
  if (!opened) return;
  model->SetOptions(c.options);
  model->Rebuild(!c.complete, true);
  if (c.loadFilter) {
    ASSERT_EQ(model->AddFilters({QLatin1String(c.loadFilter)}, false, 1), 0);
  }
  if (c.coverageFilter) {
    ASSERT_EQ(model->AddFilters({QLatin1String(c.coverageFilter)}, false, 2), 0);
  }
  std::vector<U64> insts, functions, data;
  Walk(model->GetRoot(), [&](CCodeProfileNode& n) {
    if (n.Kind == CPN_INST) insts.push_back(n.Start);
    if (n.Kind == CPN_FUNCTION) functions.push_back(n.Start);
    for (const ELFW_ADDR_RANGE& r : n.DataRanges) data.push_back(r.first);
  });
  // Without a complete tree the instructions are those the analysis found inside the functions.
  if (insts.empty())
    for (U64 f : functions)
      for (U64 a = f; a < f + 16; a += 2) insts.push_back(a);
  ASSERT_GT(insts.size(), 50u);
  ASSERT_GT(functions.size(), 5u);

  U64 total = 0;
  U32 seed = 12345;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  const auto change = [&](U64 a, U64 fetched, U64 notExecuted) {
    total += fetched;
    CounterTable_Set(CodeProfileFetchCounts, a, CounterTable_Get(CodeProfileFetchCounts, a) + fetched);
    CounterTable_Set(CodeProfileAltExecCounts, a,
                     CounterTable_Get(CodeProfileAltExecCounts, a) + notExecuted);
    CodeProfile_InvalidateAt(a);
    model->NoteCountChanged(a);
  };
  for (int round = 0; round < 6; ++round) {
    const int changes = round == 0 ? 200 : 1 + static_cast<int>(next() % 40);
    for (int k = 0; k < changes; ++k) {
      const U32 r = next();
      const U64 fetched = 1 + (r >> 8) % 9;
      change(insts[(r >> 4) % insts.size()], fetched, (r & 3) == 0 ? fetched / 2 : 0);
    }
    change(functions[next() % functions.size()], 3, 0);
    if (round == 2 && !data.empty()) change(data[next() % data.size()], 1, 0);
    // Fetches outside every function: [Unaccounted] follows the total alone.
    total += round;
    SetTotal(total);
    model->RefreshStats();
    const STATS_PICTURE refreshed = Picture(*model);
    model->RecomputeStats();
    ExpectSamePicture(refreshed, Picture(*model), std::string(c.elf) + " round " + std::to_string(round));
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CodeProfileRefreshTest,
    ::testing::Values(
        REFRESH_CASE{"demo_cm4.elf", CCodeProfileDataModel::OPTION_GROUP_BY_FILES, true, nullptr, nullptr},
        REFRESH_CASE{"demo_cm4.elf", CCodeProfileDataModel::OPTION_PARENT_RELATIVE_LOAD, true, "main",
                     "ring_put"},
        REFRESH_CASE{
            "demo_cm4.elf",
            CCodeProfileDataModel::OPTION_GROUP_BY_FILES | CCodeProfileDataModel::OPTION_PARENT_RELATIVE_LOAD,
            false, nullptr, "main"},
        REFRESH_CASE{"cm4_cpp.elf", 0, false, "main", nullptr},
        REFRESH_CASE{"cm4_o0.elf", CCodeProfileDataModel::OPTION_GROUP_BY_FILES, true, "factorial", "main"}));

// Without exclusions an instruction keeps only its counts and its records are derived from them when read;
// with an exclusion set (here one that excludes nothing) every node's records are stored. Both agree, also
// after the children were reordered, and the derived records stay those of the computation while the
// counters change until the next one.
TEST_F(CodeProfileModelTest, InstructionsDerivedFromTheirCountsEqualStoredRecords) {
  Open("demo_cm4.elf");
  if (!opened) return;
  for (const U32 options : {U32(CCodeProfileDataModel::OPTION_GROUP_BY_FILES),
                            U32(CCodeProfileDataModel::OPTION_PARENT_RELATIVE_LOAD)}) {
    const std::string what = "options " + std::to_string(options);
    CodeProfile_ResetCounters();
    model->SetFilterSets(CODE_PROFILE_FILTER_SET(), CODE_PROFILE_FILTER_SET());
    model->SetOptions(options);
    model->Rebuild(false, true);
    std::vector<CCodeProfileNode*> nodes;
    std::vector<U64> insts;
    Walk(model->GetRoot(), [&](CCodeProfileNode& n) {
      nodes.push_back(&n);
      if (n.Kind == CPN_INST) insts.push_back(n.Start);
    });
    ASSERT_GT(insts.size(), 100u) << what;
    // Never fetched, never executed, always executed and both outcomes, conditional ones among them.
    U32 seed = 777;
    U64 total = 0;
    for (U64 a : insts) {
      seed = seed * 1103515245u + 12345u;
      const U64 fetched = (seed >> 8) % 5 == 0 ? 0 : 1 + (seed >> 12) % 40;
      const U64 notExecuted = (seed >> 4) % 3 == 0 ? fetched : (seed >> 4) % 3 == 1 ? 0 : fetched / 2;
      Set(a, fetched, notExecuted);
      total += fetched;
    }
    SetTotal(total + 9);
    model->RecomputeStats();
    const STATS_PICTURE derived = PictureOf(*model, nodes);
    EXPECT_GT(model->GetRoot().Stats[0].PartialInstCount, 0u) << what;
    EXPECT_GT(model->GetRoot().Stats[0].CoveredInstCount, 0u) << what;

    const QSet<U32> ids = SubtreeIds(model->GetRoot());
    U32 unused = 1;
    while (ids.contains(unused)) ++unused;
    CODE_PROFILE_FILTER_SET nothing;
    nothing.ExcludedIds.insert(unused, 1);
    model->SetFilterSets(nothing, nothing);
    model->RecomputeStats();
    ExpectSamePicture(derived, PictureOf(*model, nodes), what + " stored");
    if (HasFatalFailure()) return;

    model->SetFilterSets(CODE_PROFILE_FILTER_SET(), CODE_PROFILE_FILTER_SET());
    for (CCodeProfileNode* n : nodes) {
      std::vector<int> order(static_cast<size_t>(n->ChildCount()));
      for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int>(order.size() - 1 - k);
      n->ReorderChildren(order);
    }
    model->RecomputeStats();
    ExpectSamePicture(derived, PictureOf(*model, nodes), what + " reordered");
    if (HasFatalFailure()) return;

    for (U64 a : insts) Set(a, CounterTable_Get(CodeProfileFetchCounts, a) + 3, 0);
    ExpectSamePicture(derived, PictureOf(*model, nodes), what + " counters changed since");
    if (HasFatalFailure()) return;
    model->RecomputeStats();
    EXPECT_GT(model->GetRoot().Stats[0].FetchCount, derived.Stats[0].FetchCount) << what;
  }
}

}  // namespace

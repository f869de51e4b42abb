// The static call-graph engine: the fixture built with gcc's -fstack-usage and -fcallgraph-info=su,
// scanned with calls taken from objdump's disassembly, agrees with gcc's own stack sizes, edges,
// roots, recursion and worst stack paths; small hand-made graphs cover the limits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

#include "core/core.h"
#include "debuginfo/call_graph.h"
#include "dwarf_test_support.h"

using namespace elftest;
using namespace dwarftest;

namespace {

// The instruction facts the core support layer would give, read from objdump -d.
std::map<U64, U64> g_calls;    // call site -> target
std::set<U64> g_unresolved;    // register calls
std::set<U64> g_instructions;  // instruction starts
std::vector<std::string> g_messages;

bool InstFilter(U64 a) { return g_instructions.count(a) != 0; }
I32 CallTarget(U64 a, U64* target) {
  auto it = g_calls.find(a);
  if (it == g_calls.end()) return -1;
  *target = it->second;
  return 0;
}
bool Unresolved(U64 a) { return g_unresolved.count(a) != 0; }
void Message(const char* text) { g_messages.push_back(text); }

bool ReadDisassembly(const std::string& path) {
  std::string text;
  if (!RunCommand("arm-none-eabi-objdump -d '" + path + "' 2>/dev/null", &text)) return false;
  g_calls.clear();
  g_unresolved.clear();
  g_instructions.clear();
  for (const std::string& line : Lines(text)) {
    size_t colon = line.find(":\t");
    if (colon == std::string::npos || line.empty() || line[0] != ' ') continue;
    U64 address = Hex(line.substr(0, colon));
    g_instructions.insert(address);
    std::vector<std::string> fields;
    size_t start = colon + 2;
    for (size_t tab = line.find('\t', start);; tab = line.find('\t', start)) {
      fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    if (fields.size() < 3) continue;
    const std::string mnemonic = Words(fields[1]).empty() ? "" : Words(fields[1])[0];
    const std::string operand = Words(fields[2]).empty() ? "" : Words(fields[2])[0];
    if ((mnemonic == "bl" || mnemonic == "blx") && IsHex(operand[0]) &&
        fields[2].find('<') != std::string::npos)
      g_calls[address] = Hex(operand);
    else if (mnemonic == "blx")
      g_unresolved.insert(address);
  }
  return true;
}

// gcc's answers for the unit: own stack per function, edges in order.
struct GccGraph {
  std::map<std::string, I32> stack;
  std::vector<std::pair<std::string, std::string>> edges;
};

std::string Strip(const std::string& title) {
  size_t colon = title.rfind(':');
  return colon == std::string::npos ? title : title.substr(colon + 1);
}

GccGraph ReadGcc() {
  GccGraph g;
  const std::string dir = std::string(CORVANE_FIXTURE_DIR) + "/expected/cm4_callgraph";
  std::vector<U8> su = ReadFile(dir + ".su");
  for (const std::string& line : Lines(std::string(su.begin(), su.end()))) {
    std::vector<std::string> w = Words(line);
    if (w.size() == 3) g.stack[w[0].substr(w[0].rfind(':') + 1)] = std::stoi(w[1]);
  }
  std::vector<U8> ci = ReadFile(dir + ".ci");
  for (const std::string& line : Lines(std::string(ci.begin(), ci.end()))) {
    size_t s = line.find("sourcename: \""), t = line.find("targetname: \"");
    if (line.rfind("edge:", 0) != 0 || s == std::string::npos || t == std::string::npos) continue;
    std::string source = line.substr(s + 13, line.find('"', s + 13) - s - 13);
    std::string target = line.substr(t + 13, line.find('"', t + 13) - t - 13);
    g.edges.emplace_back(Strip(source), Strip(target));
  }
  return g;
}

class CallGraphFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("arm-none-eabi-objdump")) GTEST_SKIP() << "arm-none-eabi-objdump not installed";
    Core::GetStaticInfo() = {};
    Core::GetStaticInfo().InstAlignment = 2;
    Core::GetStaticInfo().SPRegIndex = 13;
    Core::GetStaticInfo().PCRegIndex = 15;
    Core::InstallCoreCallbacks();
    path_ = FixturePath("cm4_callgraph");
    file_ = ELF_Open(path_.c_str(), 1);
    ASSERT_NE(file_, nullptr);
    ELF_SetCurrentFile(file_);
    ASSERT_TRUE(ReadDisassembly(path_));
    gcc_ = ReadGcc();
    ASSERT_FALSE(gcc_.stack.empty());
    Build();
  }
  void TearDown() override {
    CallGraph_Clear();
    CallGraph_Message = nullptr;
    if (file_) ELF_Close(file_);
  }
  // The call graph window's rebuild.
  void Build() {
    CallGraph_Clear();
    CallGraph_File = file_;
    CallGraph_InstFilter = InstFilter;
    CallGraph_CallTarget = CallTarget;
    CallGraph_UnresolvedTest = Unresolved;
    CallGraph_DepthLimit = 30;
    CallGraph_LastMeasuredRow = -1;
    ASSERT_EQ(CallGraph_Allocate(ELF_GetSortedElfSymbolCount(file_), ELF_GetElfSymbolCount(file_)), 0);
    for (U32 i = 0; i < CallGraph_RowCount; ++i) {
      I32 symbol = ELF_GetSortedElfSymbolIndex(file_, i);
      if (symbol < 0) continue;
      CallGraph_InitFunctionNode(&CallGraph_Nodes[i], static_cast<U32>(symbol));
      CallGraph_SymbolRows[symbol] = i;
    }
    CallGraph_BuildEdges();
    CallGraph_FindRoots();
    CallGraph_Message = Message;
  }
  I32 Row(const std::string& name) {
    I32 symbol = ELF_FindElfSymbolByName(name.c_str());
    return symbol < 0 ? -1 : CallGraph_GetRowOfSymbol(static_cast<U32>(symbol));
  }
  CALLGRAPH_NODE& Node(const std::string& name) { return CallGraph_Nodes[Row(name)]; }
  std::string NameOfSymbol(U64 symbol) {
    if (symbol == CALLGRAPH_UNKNOWN_CALLEE) return "__indirect_call";
    const char* n = ELF_GetElfSymbolName(file_, static_cast<U32>(symbol));
    return n ? n : "?";
  }
  std::string NameOfRow(I32 row) { return NameOfSymbol(CallGraph_Nodes[row].symbol); }
  // Worst stack of a function within the unit from gcc's numbers: own + the largest callee total.
  I32 GccTotal(const std::string& f) {
    I32 best = 0;
    for (const auto& [s, t] : gcc_.edges)
      if (s == f && t != f) best = std::max(best, GccTotal(t));
    return gcc_.stack.at(f) + best;
  }
  std::string path_;
  ELF_FILE* file_ = nullptr;
  GccGraph gcc_;
};

TEST_F(CallGraphFixture, OwnStackAndEdgesAgreeWithGcc) {
  for (const auto& [name, stack] : gcc_.stack) {
    SCOPED_TRACE(name);
    ASSERT_GE(Row(name), 0);
    EXPECT_EQ(Node(name).ownStack, stack);
    // Callees as gcc lists them, a direct call of a function to itself included: the window shows
    // that edge as a recursion.
    std::multiset<std::string> want, got;
    for (const auto& [s, t] : gcc_.edges)
      if (s == name) want.insert(t);
    const CALLGRAPH_NODE& n = Node(name);
    for (U32 i = 0; i < n.callees.count; ++i) got.insert(NameOfSymbol(n.callees.items[i]));
    EXPECT_EQ(got, want);
    EXPECT_EQ(n.unresolvedCalls != 0, want.count("__indirect_call") != 0);
  }
}

TEST_F(CallGraphFixture, RootsAreTheFunctionsNobodyCalls) {
  std::set<std::string> called;
  for (const auto& [s, t] : gcc_.edges)
    if (s != t) called.insert(t);
  called.insert("main");  // called by the start-up code of another unit
  for (const auto& [name, stack] : gcc_.stack) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Node(name).root != 0, called.count(name) == 0);
  }
  // A root reaches the functions below it: never_called is a root caller of chain_leaf.
  const CALLGRAPH_NODE& leaf = Node("chain_leaf");
  std::set<std::string> roots;
  for (U32 i = 0; i < leaf.rootCallers.count; ++i)
    roots.insert(NameOfRow(static_cast<I32>(leaf.rootCallers.items[i])));
  EXPECT_TRUE(roots.count("never_called"));
  // Its call of itself is an edge but not a caller: only main calls self_recursive.
  const CALLGRAPH_NODE& self = Node("self_recursive");
  ASSERT_EQ(self.callees.count, 1u);
  EXPECT_EQ(NameOfSymbol(self.callees.items[0]), "self_recursive");
  ASSERT_EQ(self.callers.count, 1u);
  EXPECT_EQ(NameOfSymbol(self.callers.items[0]), "main");
}

TEST_F(CallGraphFixture, StackTotalsDepthsAndRecursion) {
  for (const char* f : {"chain_top", "twins", "never_called"}) {
    SCOPED_TRACE(f);
    ASSERT_EQ(CallGraph_UpdateMaxDepth(Row(f)), 0);
    EXPECT_EQ(Node(f).totalStack, GccTotal(f));
    EXPECT_EQ(CallGraph_GetStackTotal(Row(f)), GccTotal(f));
  }
  EXPECT_EQ(CallGraph_UpdateMaxDepth(Row("never_called")), -1);  // the same row again: measured once
  // Measured first on its own, chain_top reaches two levels below it.
  CallGraph_Clear();
  Build();
  ASSERT_EQ(CallGraph_UpdateMaxDepth(Row("chain_top")), 0);
  EXPECT_EQ(Node("chain_top").depth, 2);
  EXPECT_EQ(Node("chain_leaf").depth, 0);

  ASSERT_EQ(CallGraph_UpdateMaxDepth(Row("main")), 0);
  // ping and pong call each other: ping, entered first, is marked; both paths end in the recursion.
  EXPECT_EQ(Node("ping").recursive, 1);
  EXPECT_EQ(Node("pong").recursive, 0);
  EXPECT_TRUE(Node("ping").pathFlags & CALLGRAPH_PATH_RECURSION);
  EXPECT_TRUE(Node("pong").pathFlags & CALLGRAPH_PATH_RECURSION);
  EXPECT_TRUE(Node("main").pathFlags & CALLGRAPH_PATH_RECURSION);
  EXPECT_EQ(Node("ping").openPathStack, gcc_.stack["ping"] + gcc_.stack["pong"]);
  // self_recursive calls itself: its only path ends in the recursion after its own frame.
  const CALLGRAPH_NODE& self = Node("self_recursive");
  EXPECT_EQ(self.recursive, 1);
  EXPECT_TRUE(self.pathFlags & CALLGRAPH_PATH_RECURSION);
  EXPECT_TRUE(self.pathFlags & CALLGRAPH_OPEN_RECURSION);
  EXPECT_EQ(self.openPathStack, gcc_.stack["self_recursive"]);
  EXPECT_EQ(self.totalStack, gcc_.stack["self_recursive"]);
  // The call through a pointer: an open path through an unresolved call.
  const CALLGRAPH_NODE& dispatch = Node("dispatch");
  EXPECT_TRUE(dispatch.pathFlags & CALLGRAPH_PATH_UNRESOLVED);
  EXPECT_TRUE(dispatch.pathFlags & CALLGRAPH_OPEN_UNRESOLVED);
  EXPECT_GE(dispatch.openPathStack, dispatch.ownStack);
  EXPECT_GE(CallGraph_MaxDepth, 3u);
}

TEST_F(CallGraphFixture, WorstStackAndFoundPaths) {
  ASSERT_EQ(CallGraph_UpdateMaxDepth(Row("main")), 0);
  I32 path[40] = {};
  U64 steps = 0;
  // From chain_top (the window keeps the start in path[0]): the chain down to the leaf, as gcc's
  // numbers make it.
  path[0] = Row("chain_top");
  U32 n = CallGraph_FindWorstStackPath(Row("chain_top"), 1, &steps, path);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(NameOfRow(path[1]), "chain_middle");
  EXPECT_EQ(NameOfRow(path[2]), "chain_leaf");
  // twin_a and twin_b have equal totals: the one called first wins.
  ASSERT_EQ(gcc_.stack["twin_a"], gcc_.stack["twin_b"]);
  steps = 0;
  path[0] = Row("twins");
  ASSERT_EQ(CallGraph_FindWorstStackPath(Row("twins"), 1, &steps, path), 1u);
  EXPECT_EQ(NameOfRow(path[1]), NameOfSymbol(Node("twins").callees.items[0]));
  // A path between two functions, first found.
  steps = 0;
  n = CallGraph_FindPath(Row("main"), Row("chain_leaf"), 0, &steps, path);
  ASSERT_EQ(n, 4u);
  EXPECT_EQ(NameOfRow(path[0]), "main");
  EXPECT_EQ(NameOfRow(path[1]), "chain_top");
  EXPECT_EQ(NameOfRow(path[3]), "chain_leaf");
  steps = 0;
  EXPECT_EQ(CallGraph_FindPath(Row("chain_leaf"), Row("main"), 0, &steps, path), 0u);
  EXPECT_EQ(CallGraph_FindPath(-1, Row("main"), 0, &steps, path), 0u);
}

// ---- hand-made graphs ----

class SmallGraph : public ::testing::Test {
 protected:
  // Rows 0..n-1 with symbols 0..n-1, each with empty lists and the given own stack.
  void Make(U32 n, I32 stack = 8) {
    CallGraph_Clear();
    ASSERT_EQ(CallGraph_Allocate(n, n), 0);
    for (U32 i = 0; i < n; ++i) {
      CALLGRAPH_NODE& node = CallGraph_Nodes[i];
      for (CALLGRAPH_LIST* l : {&node.callees, &node.callSites, &node.callers, &node.rootCallers}) {
        l->items = static_cast<U64*>(std::calloc(4, sizeof(U64)));
        l->capacity = 4;
      }
      node.symbol = i;
      node.start = 0x1000 + i * 0x10;
      node.end = node.start + 0x10;
      node.ownStack = stack;
      CallGraph_SymbolRows[i] = i;
    }
    CallGraph_DepthLimit = 30;
    CallGraph_LastMeasuredRow = -1;
  }
  void TearDown() override { CallGraph_Clear(); }
};

TEST_F(SmallGraph, ChainOfFortyHitsTheDepthLimit) {
  Make(40);
  for (U32 i = 0; i + 1 < 40; ++i) CallGraph_AddCall(i, i + 1, 0x1000 + i * 0x10);
  CallGraph_FindRoots();
  EXPECT_EQ(CallGraph_RootCount, 1u);
  EXPECT_EQ(CallGraph_Nodes[0].root, 1);
  ASSERT_EQ(CallGraph_UpdateMaxDepth(0), 0);
  EXPECT_EQ(CallGraph_MaxDepth, 31u);
  EXPECT_TRUE(CallGraph_Nodes[0].pathFlags & CALLGRAPH_PATH_DEPTH_LIMIT);
  EXPECT_TRUE(CallGraph_Nodes[0].pathFlags & CALLGRAPH_OPEN_DEPTH_LIMIT);
  EXPECT_TRUE(CallGraph_Nodes[30].pathFlags & CALLGRAPH_PATH_DEPTH_LIMIT);
  EXPECT_EQ(CallGraph_Nodes[31].measured, 0);
  // The worst path stops at its own depth limit.
  I32 path[40] = {};  // the search starts below the row in path[0]
  U64 steps = 0;
  EXPECT_EQ(CallGraph_FindWorstStackPath(0, 1, &steps, path), 31u);
  steps = 0;
  EXPECT_EQ(CallGraph_FindPath(0, 39, 0, &steps, path), 0u);
  steps = 0;
  EXPECT_EQ(CallGraph_FindPath(0, 20, 0, &steps, path), 21u);
}

TEST_F(SmallGraph, MutualRecursionAndUnresolvedCalls) {
  Make(3, 8);
  CallGraph_Nodes[1].ownStack = 24;
  CallGraph_AddCall(0, 1, 0x1000);
  CallGraph_AddCall(1, 0, 0x1010);
  CallGraph_AddCall(2, static_cast<U32>(CALLGRAPH_UNKNOWN_CALLEE), 0x1020);
  CallGraph_FindRoots();
  EXPECT_EQ(CallGraph_Nodes[2].unresolvedCalls, 1);
  EXPECT_EQ(CallGraph_Nodes[2].root, 1);
  EXPECT_EQ(CallGraph_Nodes[0].root, 0);
  ASSERT_EQ(CallGraph_UpdateMaxDepth(0), 0);
  EXPECT_EQ(CallGraph_Nodes[0].recursive, 1);
  EXPECT_EQ(CallGraph_Nodes[1].recursive, 0);
  EXPECT_TRUE(CallGraph_Nodes[0].pathFlags & CALLGRAPH_PATH_RECURSION);
  EXPECT_TRUE(CallGraph_Nodes[1].pathFlags & CALLGRAPH_PATH_RECURSION);
  EXPECT_EQ(CallGraph_Nodes[0].openPathStack, 32);
  EXPECT_EQ(CallGraph_Nodes[0].totalStack, 32);
  ASSERT_EQ(CallGraph_UpdateMaxDepth(2), 0);
  EXPECT_TRUE(CallGraph_Nodes[2].pathFlags & CALLGRAPH_PATH_UNRESOLVED);
  EXPECT_TRUE(CallGraph_Nodes[2].pathFlags & CALLGRAPH_OPEN_UNRESOLVED);
  EXPECT_EQ(CallGraph_Nodes[2].openPathStack, 8);
  EXPECT_EQ(CallGraph_GetStackTotal(3), -1);
  EXPECT_EQ(CallGraph_GetStackTotal(-1), -1);
  // Unknown callees are rows 0xFFFFFFFF unless the expansion callback supplies rows.
  U64* rows = nullptr;
  ASSERT_EQ(CallGraph_GetCallees(2, &rows), 1u);
  EXPECT_EQ(rows[0], CALLGRAPH_UNKNOWN_CALLEE);
  std::free(rows);
  CallGraph_CalleeExpansion = [](U32, U32, U32 capacity, U64* out) -> U32 {
    if (capacity >= 2) out[0] = 0, out[1] = 1;
    return 2;
  };
  ASSERT_EQ(CallGraph_GetCallees(2, &rows), 2u);
  EXPECT_EQ(rows[1], 1u);
  std::free(rows);
  EXPECT_EQ(CallGraph_GetCallees(7, &rows), 0u);
  EXPECT_EQ(rows, nullptr);
}

TEST_F(SmallGraph, DirectRecursionIsAnEdgeButNoCaller) {
  // 0 calls only itself; 1 calls 2, which calls itself twice.
  Make(3, 8);
  CallGraph_Nodes[2].ownStack = 16;
  CallGraph_AddCall(0, 0, 0x1004);
  CallGraph_AddCall(1, 2, 0x1014);
  CallGraph_AddCall(2, 2, 0x1024);
  CallGraph_AddCall(2, 2, 0x1028);
  CallGraph_FindRoots();
  EXPECT_EQ(CallGraph_Nodes[0].root, 1);
  EXPECT_EQ(CallGraph_Nodes[0].callers.count, 0u);
  EXPECT_EQ(CallGraph_Nodes[2].root, 0);
  EXPECT_EQ(CallGraph_RootCount, 2u);
  ASSERT_EQ(CallGraph_Nodes[2].rootCallers.count, 1u);
  EXPECT_EQ(CallGraph_Nodes[2].rootCallers.items[0], 1u);
  ASSERT_EQ(CallGraph_UpdateMaxDepth(1), 0);
  EXPECT_EQ(CallGraph_Nodes[2].recursive, 1);
  EXPECT_TRUE(CallGraph_Nodes[1].pathFlags & CALLGRAPH_PATH_RECURSION);
  EXPECT_TRUE(CallGraph_Nodes[1].pathFlags & CALLGRAPH_OPEN_RECURSION);
  EXPECT_EQ(CallGraph_Nodes[1].totalStack, 24);
  // Neither search follows the self edge, even from a start not yet in the path buffer.
  I32 path[40] = {};
  U64 steps = 0;
  EXPECT_EQ(CallGraph_FindWorstStackPath(1, 0, &steps, path), 1u);
  EXPECT_EQ(path[0], 2);
  steps = 0;
  EXPECT_EQ(CallGraph_FindWorstStackPath(0, 0, &steps, path), 0u);
  steps = 0;
  EXPECT_EQ(CallGraph_FindPath(1, 2, 0, &steps, path), 2u);
}

TEST_F(SmallGraph, ListsGrowPastTheirFirstCapacity) {
  Make(2);
  for (U32 i = 0; i < 100; ++i) CallGraph_AddCall(0, 1, 0x1000 + i);
  EXPECT_EQ(CallGraph_Nodes[0].callees.count, 100u);
  EXPECT_EQ(CallGraph_Nodes[0].callSites.items[99], 0x1000u + 99);
  EXPECT_EQ(CallGraph_Nodes[1].callers.count, 100u);
  // Symbols outside the map are ignored.
  CallGraph_AddCall(5, 6, 0);
  EXPECT_EQ(CallGraph_GetRowOfSymbol(5), -1);
}

}  // namespace

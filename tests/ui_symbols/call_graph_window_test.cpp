// The call graph window on cm4_callgraph against gcc's own call graph and stack sizes
// (tests/firmware/expected/cm4_callgraph.ci and .su): the children are gcc's edges with their call-site
// lines, Stack Local gcc's sizes, recursion and calls through pointers marked; on cm4_o0 the grouped
// callees against the calls objdump -d shows. Also root grouping, the largest-stack path, the path to a
// function, numeric sorting and the expansion kept across a rebuild.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTextStream>
#include <cstring>
#include <map>
#include <set>

#include "app/wiring.h"
#include "core/core_plugin_host.h"
#include "core/inst_cache.h"
#include "debuginfo/elfw.h"
#include "foundation/app.h"
#include "foundation/sys_var_ids.h"
#include "tests/ui_symbols/symbols_fixture.h"
#include "ui/framework/sort_filter_proxy.h"
#include "ui/windows/symbols/call_graph_window.h"

namespace {

// One window serves every test of this file: the static is created on the first call and lives
// until the process ends. Expansion, sort order and checked actions can therefore carry over from
// one test to the next unless Open or TearDown resets them.
CCallGraphWindow* Graph() {
  static CCallGraphWindow* w =
      CCallGraphWindow::GetInstance(SymbolsHost::Get().NewDock(QStringLiteral("Call Graph")));
  return w;
}

// The answer Prefs gives for root grouping. Open sets it before the window is initialised; a test
// that changes it later must also call SetPreference on the window.
I64 g_rootGrouping = 1;
// The preference hook installed by Open. It returns true only for the ids it answers; for any
// other id it returns false and leaves *value untouched.
bool Prefs(I32 id, I64* value) {
  if (id == PREF_CG_GROUP_BY_ROOT_FUNCS) {
    *value = g_rootGrouping;
    return true;
  }
  // Fixed at zero so that the texts compared below do not depend on these settings: Child looks
  // for whole names, and a decorated name would not match.
  if (id == PREF_HEX_BLOCK_SEPARATOR || id == PREF_SHOW_FUNC_TYPE_SIGNATURES ||
      id == PREF_PREFIX_FUNC_CLASS_NAMES) {
    *value = 0;
    return true;
  }
  return false;
}

// A file that cannot be opened reads as an empty string, which the parsers below turn into an
// empty result and not into an error.
QString ReadText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(file.readAll()) : QString();
}

// One call as gcc lists it; line is the source line of the call site, not of either function.
struct Edge {
  QString source, target;
  int line;
};

// gcc's edges, the unit's prefix taken off the names.
QList<Edge> GccEdges() {
  QList<Edge> out;
  // Each name is cut after its last colon, and the label ends in line and column, of which only
  // the line is kept. Source "callgraph.c:main", target "chain_top" and label "callgraph.c:42:3"
  // give main, chain_top and 42.
  const QRegularExpression re(
      QStringLiteral("sourcename: \"(?:[^\"]*:)?([^\":]+)\" targetname: \"(?:[^\"]*:)?([^\":]+)\" label: "
                     "\"[^\"]*:(\\d+):\\d+\""));
  for (const QString& line :
       ReadText(QStringLiteral(CORVANE_FIXTURE_DIR "/expected/cm4_callgraph.ci")).split(u'\n')) {
    const auto m = re.match(line);
    // Lines that describe anything but an edge do not match and are skipped. Edges are not merged,
    // so two calls of one target stay two entries.
    if (m.hasMatch()) out.append({m.captured(1), m.captured(2), m.captured(3).toInt()});
  }
  return out;
}

// Maps a function name to its stack size in bytes. A line holds three tab-separated fields, the
// first ending in the name: "callgraph.c:10:5:main", "16", "static" gives main = 16.
std::map<QString, int> GccStacks() {
  std::map<QString, int> out;
  for (const QString& line :
       ReadText(QStringLiteral(CORVANE_FIXTURE_DIR "/expected/cm4_callgraph.su")).split(u'\n')) {
    const QStringList f = line.split(u'\t');
    // The size test also drops the empty string that split leaves after the last newline.
    if (f.size() == 3) out[f[0].section(u':', -1)] = f[1].toInt();
  }
  return out;
}

// Brings up the whole chain from wiring to the shown window for one firmware image, and takes it
// down again after each test. The helpers work on the source model, so an index they return has to
// go through MapFromSourceIndex before the tree view can use it.
class CallGraphImage : public ::testing::Test {
 protected:
  // A failed ASSERT in here only returns from Open, so the tests call it inside
  // ASSERT_NO_FATAL_FAILURE to stop as well. The steps build on each other: hooks and core first,
  // then the image and its instructions, and the window last.
  void Open(const char* fixture, bool rootGrouping) {
    Wiring_InstallAll();
    // Static because App_SetHooks gets a pointer, which must stay valid after Open returns.
    static const APP_HOOKS hooks = {Prefs, nullptr, nullptr, nullptr, nullptr};
    App_SetHooks(&hooks);
    g_rootGrouping = rootGrouping ? 1 : 0;
    CORE_PLUGIN_CONFIG config;
    // Any field that CorePlugin_FillConfig does not set is then zero and not an indeterminate
    // stack value.
    std::memset(&config, 0, sizeof config);
    CorePlugin_FillConfig(0x0E000001, &config);
    ASSERT_EQ(CorePlugin_Init(&config), 0) << config.acPluginPath;
    ASSERT_EQ(ELFW_Open(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/%1.elf").arg(QLatin1String(fixture))), 0);
    InstCache_Clear();
    InstCache_UpdateFromSections();
    auto* dock = qobject_cast<CDockWindow*>(Graph()->parent());
    // Needed on the first Open only; later tests find the window already placed in its dock.
    if (dock->widget() != Graph()) dock->setWidget(Graph());
    SymbolsHost::Get().Window()->resize(900, 1000);
    SymbolsHost::Get().Window()->show();
    dock->show();
    ASSERT_TRUE(WaitFor([] { return Graph()->IsVisible(); }));
    // The window outlives the tests, so it is told the value directly and does not keep the one an
    // earlier test left.
    Graph()->SetPreference(PREF_CG_GROUP_BY_ROOT_FUNCS, g_rootGrouping);
    Graph()->Init();
    // The tests read rows straight after Open, so the build has to be complete here. For the same
    // reason they call FinishBuild after each change that starts a rebuild.
    Graph()->FinishBuild();
  }
  // Runs even when Open failed halfway. It first puts callee grouping back on, since the next test
  // gets the same window and expects grouped rows. setChecked emits toggled but not triggered, so
  // the handler is called by hand.
  void TearDown() override {
    if (QAction* a = Graph()->GetFormAction("actionCallGraphGroupCallees"); a && !a->isChecked()) {
      a->setChecked(true);
      Graph()->OnActionGroupCalleesTriggered();
    }
    // The reverse of Open: the window drops its graph before the instructions and the ELF file
    // behind it go away.
    Graph()->Clear();
    InstCache_Clear();
    ELFW_Close();
    CorePlugin_Deinit();
    Wiring_RemoveAll();
  }
  static CCallGraphDataModel* Model() { return Graph()->GetCallGraphModel(); }
  // An invalid index gives an empty string, so a missing row shows up as a failed comparison and
  // not as a crash.
  static QString Text(const QModelIndex& index, int column) {
    return index.siblingAtColumn(column).data().toString();
  }
  // Finds the first row whose first column is exactly this name; an invalid parent means the top
  // level. Only loaded rows are seen, so children below a row that is not loaded yet come back as
  // an invalid index, just like a name that does not exist.
  static QModelIndex Child(const QModelIndex& parent, const QString& name) {
    for (int r = 0; r < Model()->rowCount(parent); ++r) {
      const QModelIndex i = Model()->index(r, 0, parent);
      if (i.data().toString() == name) return i;
    }
    return QModelIndex();
  }
  static QStringList Names(const QModelIndex& parent) {
    QStringList out;
    for (int r = 0; r < Model()->rowCount(parent); ++r) out << Model()->index(r, 0, parent).data().toString();
    return out;
  }
};

// Root grouping is off, so every function gcc lists must have a top-level row, whether or not
// something calls it.
TEST_F(CallGraphImage, ChildrenAndStacksAreGccs) {
  ASSERT_NO_FATAL_FAILURE(Open("cm4_callgraph", false));
  const std::map<QString, int> stacks = GccStacks();
  ASSERT_FALSE(stacks.empty());
  for (const auto& [name, size] : stacks) {
    const QModelIndex row = Child(QModelIndex(), name);
    ASSERT_TRUE(row.isValid()) << name.toStdString();
    EXPECT_EQ(Text(row, CCallGraphDataModel::COL_STACK_LOCAL).toInt(), size) << name.toStdString();
  }
  std::map<QString, QStringList> children;
  for (const Edge& e : GccEdges()) {
    SCOPED_TRACE((e.source + " -> " + e.target).toStdString());
    const QModelIndex source = Child(QModelIndex(), e.source);
    ASSERT_TRUE(source.isValid());
    // gcc has one pseudo target for calls through a pointer; the window shows these calls under
    // its own label.
    const QString target = e.target == u"__indirect_call" ? QStringLiteral("<fp-call>") : e.target;
    QModelIndex child;
    for (int r = 0; r < Model()->rowCount(source) && !child.isValid(); ++r) {
      const QModelIndex i = Model()->index(r, 0, source);
      // A prefix match, because a recursive callee carries a suffix: the edge self_recursive ->
      // self_recursive has to find "self_recursive <recursion>".
      if (i.data().toString().startsWith(target)) child = i;
    }
    ASSERT_TRUE(child.isValid()) << Names(source).join(u' ').toStdString();
    EXPECT_TRUE(Text(child, CCallGraphDataModel::COL_CALLED_FROM)
                    .contains(QStringLiteral("callgraph.c:%1").arg(e.line)))
        << Text(child, CCallGraphDataModel::COL_CALLED_FROM).toStdString();
    children[e.source] << target;
  }
  // The loop above proves that no gcc edge is missing; the row count proves that the window adds
  // none. The names hold one entry per edge, repeated targets included.
  for (const auto& [source, names] : children)
    EXPECT_EQ(Model()->rowCount(Child(QModelIndex(), source)), names.size()) << source.toStdString();
}

TEST_F(CallGraphImage, RecursionAndPointerCallsAreMarked) {
  ASSERT_NO_FATAL_FAILURE(Open("cm4_callgraph", false));
  // ping -> pong -> ping: the second ping is a marker that cannot be expanded.
  const QModelIndex ping = Child(QModelIndex(), QStringLiteral("ping"));
  ASSERT_TRUE(ping.isValid());
  EXPECT_TRUE(Text(ping, CCallGraphDataModel::COL_DEPTH).endsWith(QStringLiteral(" + R")))
      << Text(ping, CCallGraphDataModel::COL_DEPTH).toStdString();
  const QModelIndex pong = Child(ping, QStringLiteral("pong"));
  ASSERT_TRUE(pong.isValid());
  // Expanding a row loads the next level below it.
  EXPECT_FALSE(Model()->hasChildren(pong));
  Graph()->GetTreeView()->expand(Graph()->MapFromSourceIndex(ping));
  EXPECT_TRUE(Model()->hasChildren(pong));
  const QModelIndex marker = Child(pong, QStringLiteral("ping <recursion>"));
  ASSERT_TRUE(marker.isValid()) << Names(pong).join(u',').toStdString();
  EXPECT_EQ(Text(marker, CCallGraphDataModel::COL_STACK_TOTAL), QStringLiteral("N/A"));
  EXPECT_EQ(Text(marker, CCallGraphDataModel::COL_STACK_LOCAL), QStringLiteral("N/A"));
  EXPECT_FALSE(Model()->hasChildren(marker));
  // A total that is only a lower bound ends with "+".
  EXPECT_TRUE(Text(ping, CCallGraphDataModel::COL_STACK_TOTAL).endsWith(u'+'));
  // self_recursive -> self_recursive: the marker sits right below the function.
  const QModelIndex self = Child(QModelIndex(), QStringLiteral("self_recursive"));
  ASSERT_TRUE(self.isValid());
  EXPECT_TRUE(Text(self, CCallGraphDataModel::COL_DEPTH).endsWith(QStringLiteral(" + R")))
      << Text(self, CCallGraphDataModel::COL_DEPTH).toStdString();
  ASSERT_EQ(Names(self), QStringList{QStringLiteral("self_recursive <recursion>")});
  const QModelIndex selfMarker = Model()->index(0, 0, self);
  EXPECT_EQ(Text(selfMarker, CCallGraphDataModel::COL_STACK_TOTAL), QStringLiteral("N/A"));
  EXPECT_EQ(Text(selfMarker, CCallGraphDataModel::COL_STACK_LOCAL), QStringLiteral("N/A"));
  EXPECT_FALSE(Model()->hasChildren(selfMarker));
  EXPECT_TRUE(Text(self, CCallGraphDataModel::COL_STACK_TOTAL).endsWith(u'+'));
  // Under main it is a function again, with the marker one level further down.
  const QModelIndex mainSelf =
      Child(Child(QModelIndex(), QStringLiteral("main")), QStringLiteral("self_recursive"));
  ASSERT_TRUE(mainSelf.isValid());
  // A top-level row comes with its direct children, but the level below those is loaded on
  // expansion. The marker sits two levels below main, so main has to be expanded first.
  Graph()->GetTreeView()->expand(Graph()->MapFromSourceIndex(mainSelf.parent()));
  EXPECT_EQ(Names(mainSelf), QStringList{QStringLiteral("self_recursive <recursion>")});
  const QModelIndex dispatch = Child(QModelIndex(), QStringLiteral("dispatch"));
  EXPECT_EQ(Names(dispatch), QStringList{QStringLiteral("<fp-call>")});
  EXPECT_TRUE(Text(dispatch, CCallGraphDataModel::COL_DEPTH).endsWith(QStringLiteral(" + FP")));
  // A function without callees: its local stack and own size in both columns.
  const QModelIndex leaf = Child(QModelIndex(), QStringLiteral("chain_leaf"));
  EXPECT_EQ(Text(leaf, CCallGraphDataModel::COL_STACK_TOTAL),
            Text(leaf, CCallGraphDataModel::COL_STACK_LOCAL));
  EXPECT_EQ(Text(leaf, CCallGraphDataModel::COL_CODE_TOTAL), Text(leaf, CCallGraphDataModel::COL_CODE_LOCAL));
}

TEST_F(CallGraphImage, RootGroupingListsOnlyUncalledFunctions) {
  ASSERT_NO_FATAL_FAILURE(Open("cm4_callgraph", true));
  QStringList tops = Names(QModelIndex());
  // main is called by the reset handler.
  EXPECT_TRUE(tops.contains(QStringLiteral("Reset_Handler")));
  EXPECT_TRUE(tops.contains(QStringLiteral("never_called")));
  // self_recursive's call of itself does not hide that main calls it.
  for (const char* called : {"main", "chain_top", "chain_leaf", "ping", "pong", "twins", "self_recursive"})
    EXPECT_FALSE(tops.contains(QLatin1String(called))) << called;
  // Both the hook's answer and the window's own setting change, so that they agree during the
  // rebuild.
  g_rootGrouping = 0;
  Graph()->SetPreference(PREF_CG_GROUP_BY_ROOT_FUNCS, 0);
  Graph()->FinishBuild();
  tops = Names(QModelIndex());
  for (const char* name : {"main", "chain_top", "chain_leaf", "ping", "pong", "twins"})
    EXPECT_TRUE(tops.contains(QLatin1String(name))) << name;
}

// compute_run calls fw_mix at every site objdump shows: one child with them all when grouped, one child per
// site when not.
TEST_F(CallGraphImage, GroupedCalleesHoldEveryCallSite) {
  ASSERT_NO_FATAL_FAILURE(Open("cm4_o0", false));
  std::set<U64> sites;
  const QStringList lines =
      ReadText(QStringLiteral(CORVANE_FIXTURE_DIR "/expected/cm4_o0.objdump-d.txt")).split(u'\n');
  bool inside = false;
  for (const QString& line : lines) {
    if (line.endsWith(QStringLiteral("<compute_run>:"))) {
      inside = true;
      continue;
    }
    // The function's listing runs from its header line to the next blank line.
    if (inside && line.trimmed().isEmpty()) break;
    // The address is the text before the first colon: "8000156:" followed by the code and "bl" to
    // <fw_mix> gives 0x8000156. The tabs around bl keep out other branch mnemonics, and the
    // closing bracket keeps out targets inside fw_mix such as <fw_mix+0x4>.
    if (inside && line.contains(QStringLiteral("\tbl\t")) && line.endsWith(QStringLiteral("<fw_mix>")))
      sites.insert(line.trimmed().section(u':', 0, 0).toULongLong(nullptr, 16));
  }
  ASSERT_FALSE(sites.empty());
  const QModelIndex run = Child(QModelIndex(), QStringLiteral("compute_run"));
  ASSERT_TRUE(run.isValid());
  int mixChildren = 0;
  for (int r = 0; r < Model()->rowCount(run); ++r) {
    const QModelIndex child = Model()->index(r, 0, run);
    if (child.data().toString() != u"fw_mix") continue;
    ++mixChildren;
    std::set<U64> ours;
    for (U64 a : CCallGraphDataModel::NodeOf(child)->CallSites) ours.insert(a);
    EXPECT_EQ(ours, sites);
    // The addresses are separated by commas, so three sites must show two of them.
    EXPECT_EQ(Text(child, CCallGraphDataModel::COL_CALL_SITE_PC).count(u','),
              static_cast<int>(sites.size()) - 1);
    EXPECT_TRUE(child.siblingAtColumn(CCallGraphDataModel::COL_CALL_SITE_PC)
                    .data(ROLE_EXPORT_TEXT)
                    .toString()
                    .startsWith(QStringLiteral("0x")));
  }
  EXPECT_EQ(mixChildren, 1);

  QAction* group = Graph()->GetFormAction("actionCallGraphGroupCallees");
  group->setChecked(false);
  Graph()->OnActionGroupCalleesTriggered();
  Graph()->FinishBuild();
  // The rebuild replaces the rows, so the index is looked up again; run must not be used from here
  // on.
  const QModelIndex ungrouped = Child(QModelIndex(), QStringLiteral("compute_run"));
  std::set<U64> each;
  mixChildren = 0;
  for (int r = 0; r < Model()->rowCount(ungrouped); ++r) {
    const QModelIndex child = Model()->index(r, 0, ungrouped);
    if (child.data().toString() != u"fw_mix") continue;
    ++mixChildren;
    ASSERT_EQ(CCallGraphDataModel::NodeOf(child)->CallSites.size(), 1);
    each.insert(CCallGraphDataModel::NodeOf(child)->CallSites.first());
  }
  // The count and the set are both needed: the set alone would not notice a site that has two
  // rows.
  EXPECT_EQ(mixChildren, static_cast<int>(sites.size()));
  EXPECT_EQ(each, sites);
}

TEST_F(CallGraphImage, LargestStackPathEndsSelectedAtItsDeepestUser) {
  ASSERT_NO_FATAL_FAILURE(Open("cm4_callgraph", false));
  const QModelIndex main = Child(QModelIndex(), QStringLiteral("main"));
  ASSERT_TRUE(main.isValid());
  // Show Call Site has nothing to show on a top-level row.
  Graph()->GetTreeView()->setCurrentIndex(Graph()->MapFromSourceIndex(main));
  Graph()->UpdateActions();
  EXPECT_FALSE(Graph()->GetFormAction("actionCallGraphShowCallSite")->isEnabled());
  // The path starts at the current row, which is main, set above.
  Graph()->OnActionShowStackUsagePathTriggered();
  const QModelIndex current = Graph()->MapToSourceIndex(Graph()->GetTreeView()->currentIndex());
  ASSERT_TRUE(current.isValid());
  // gcc's sizes: chain_top, chain_middle and chain_leaf need the most below main.
  EXPECT_EQ(current.data().toString(), QStringLiteral("chain_leaf"));
  QStringList chain;
  // Walks from the selected row up to the top level, so prepending yields the chain in call order.
  // Every ancestor must be expanded, or the selected row would not be visible.
  for (QModelIndex i = current; i.isValid(); i = i.parent()) {
    chain.prepend(i.data().toString());
    if (i.parent().isValid()) {
      EXPECT_TRUE(Graph()->GetTreeView()->isExpanded(Graph()->MapFromSourceIndex(i.parent())));
    }
  }
  EXPECT_EQ(chain, (QStringList{"main", "chain_top", "chain_middle", "chain_leaf"}));
  EXPECT_TRUE(Graph()->GetFormAction("actionCallGraphShowCallSite")->isEnabled());
}

TEST_F(CallGraphImage, PathToFunctionStartsAtARoot) {
  ASSERT_NO_FATAL_FAILURE(Open("cm4_callgraph", true));
  // The path holds indices into CallGraph_Nodes, from the root to the function looked for.
  const QList<I32> path = Graph()->FindPathToFunction(QStringLiteral("chain_leaf"));
  // Must be fatal, because first() and last() below need a path that is not empty.
  ASSERT_GE(path.size(), 3);
  EXPECT_EQ(CallGraph_Nodes[path.first()].callers.count, 0u);
  EXPECT_EQ(QString::fromUtf8(ELF_GetElfSymbolName(CallGraph_File, CallGraph_Nodes[path.last()].symbol)),
            QStringLiteral("chain_leaf"));
  for (int i = 0; i + 1 < path.size(); ++i) {
    bool edge = false;
    const CALLGRAPH_NODE& n = CallGraph_Nodes[path[i]];
    // Callees are stored as symbols and not as node indices, so they are compared with the symbol
    // of the next node on the path.
    for (U32 k = 0; k < n.callees.count; ++k)
      edge = edge || n.callees.items[k] == CallGraph_Nodes[path[i + 1]].symbol;
    EXPECT_TRUE(edge) << i;
  }
  Graph()->ExpandPath(path, true);
  EXPECT_EQ(Graph()->GetTreeView()->currentIndex().data().toString(), QStringLiteral("chain_leaf"));
  // Unknown texts and functions on no path give nothing.
  EXPECT_TRUE(Graph()->FindPathToFunction(QStringLiteral("no_such_function")).isEmpty());
  EXPECT_TRUE(Graph()->FindPathToFunction(QString()).isEmpty());
}

TEST_F(CallGraphImage, StackTotalSortsByValue) {
  ASSERT_NO_FATAL_FAILURE(Open("cm4_callgraph", false));
  Graph()->GetTreeView()->sortByColumn(CCallGraphDataModel::COL_STACK_TOTAL, Qt::AscendingOrder);
  CSortFilter* proxy = Graph()->GetProxy();
  ASSERT_GT(proxy->rowCount(), 5);
  // Below zero, so that the first row passes with any value from -2 up. Equal totals are allowed
  // to follow each other.
  qlonglong last = -2;
  for (int r = 0; r < proxy->rowCount(); ++r) {
    const qlonglong value =
        proxy->index(r, CCallGraphDataModel::COL_STACK_TOTAL).data(ROLE_SORT_VALUE).toLongLong();
    EXPECT_GE(value, last) << r;
    last = value;
  }
}

TEST_F(CallGraphImage, RebuildKeepsTheExpansion) {
  ASSERT_NO_FATAL_FAILURE(Open("cm4_callgraph", false));
  const QModelIndex main = Child(QModelIndex(), QStringLiteral("main"));
  Graph()->GetTreeView()->expand(Graph()->MapFromSourceIndex(main));
  const QModelIndex top = Child(main, QStringLiteral("chain_top"));
  Graph()->GetTreeView()->expand(Graph()->MapFromSourceIndex(top));
  ProcessEvents();
  QAction* group = Graph()->GetFormAction("actionCallGraphGroupCallees");
  group->setChecked(false);
  // Switching the grouping is used here just to force a rebuild while main and chain_top are
  // expanded.
  Graph()->OnActionGroupCalleesTriggered();
  Graph()->FinishBuild();
  const QModelIndex main2 = Child(QModelIndex(), QStringLiteral("main"));
  const QModelIndex top2 = Child(main2, QStringLiteral("chain_top"));
  ASSERT_TRUE(top2.isValid());
  EXPECT_TRUE(Graph()->GetTreeView()->isExpanded(Graph()->MapFromSourceIndex(main2)));
  EXPECT_TRUE(Graph()->GetTreeView()->isExpanded(Graph()->MapFromSourceIndex(top2)));
  // An expanded flag alone is not enough: the rows below chain_top must have been loaded again
  // too.
  EXPECT_TRUE(Child(top2, QStringLiteral("chain_middle")).isValid());
}

}  // namespace

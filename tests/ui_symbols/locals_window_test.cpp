// The local data window on the simulated boards at the breakpoints of tests/expr/expected/values.txt (gdb on
// QEMU): each frame's locals with gdb's values, frame 1 after selecting it without change marks, this last
// and the Access column only for C++; and, from the program file alone, the locals listed at every statement
// address of cm4_o0 and of the split-block programs equal gdb's "info scope" there (expected/make_scopes.py),
// so a nested block's locals appear only inside it, in each of its address ranges.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QSet>
#include <QTextStream>

#include <cstring>
#include <fstream>
#include <map>

#include "app/wiring.h"
#include "core/call_stack.h"
#include "core/core_plugin_host.h"
#include "debuginfo/elfw.h"
#include "foundation/log.h"
#include "foundation/wait.h"
#include "tests/core/unwind_session.h"
#include "tests/ui_symbols/symbols_fixture.h"
#include "ui/windows/symbols/globals_window.h"
#include "ui/windows/symbols/locals_window.h"
#include "ui/windows/symbols/watch_window.h"

namespace {

CLocalsWindow* Locals() {
  static CLocalsWindow* w =
      CLocalsWindow::GetInstance(SymbolsHost::Get().NewDock(QStringLiteral("Local Data")));
  return w;
}

struct GdbCase {
  std::string fixture;
  int hit = 1;
  U64 pc = 0;
  std::map<int, QStringList> locals;                   // per frame, as gdb's info address lists them
  std::map<std::pair<int, QString>, QString> decimal;  // (frame, local) -> print/d
};

GdbCase LoadCase(const std::string& name) {
  static const std::map<std::string, std::pair<std::string, int>> where = {
      {"o0_clamp", {"cm4_o0", 1}},        {"o0_sqrt", {"cm4_o0", 3}},
      {"rv_clamp", {"rv32imac", 1}},      {"cpp_method", {"cm4_method", 2}},
      {"og_split", {"cm4_blocks_og", 3}}, {"sched_reads", {"cm4_sched_clang_o2", 3}}};
  GdbCase c;
  c.fixture = where.at(name).first;
  c.hit = where.at(name).second;
  std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/tests/expr/expected/values.txt");
  std::string line;
  while (std::getline(in, line)) {
    const QStringList f = QString::fromStdString(line).split(u'\t');
    if (f.size() < 5 || f[0].toStdString() != name) continue;
    const int frame = f[1].toInt();
    if (f[3] == u"pc") c.pc = f[4].toULongLong(nullptr, 16);
    if (f[3] == u"where" && !c.locals[frame].contains(f[2])) c.locals[frame] << f[2];
    if (f[3] == u"d") c.decimal[{frame, f[2]}] = f[4];
  }
  return c;
}

class LocalsOnBoard : public UnwindSession, public ::testing::WithParamInterface<const char*> {
 protected:
  void OpenAt(const GdbCase& c) {
    if (c.fixture.rfind("rv", 0) == 0)
      Open(c.fixture, "CVSIM-RV32", 0x13000001);
    else
      Open(c.fixture);
    Locals()->SetSrcLanguage(static_cast<ELF_SRC_LANG>(ELFW_GetSourceLanguage()));
    SymbolsHost::Get().Show(Locals());
    Locals()->Clear();
    ASSERT_NO_FATAL_FAILURE(PrepareUnwinding());
    for (int i = 0; i < c.hit; ++i) ASSERT_TRUE(RunToAddr(c.pc));
    Unwind();
    ASSERT_TRUE(WaitForVisibleRows(Locals()));
  }

  void TearDown() override {
    Locals()->Clear();
    UnwindSession::TearDown();
  }

  // The window's rows against gdb: the same names and, where gdb printed a decimal, the same value.
  void ExpectFrame(const GdbCase& c, int frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    const QStringList names = TopNames(Locals());
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()),
              QSet<QString>(c.locals.at(frame).begin(), c.locals.at(frame).end()))
        << names.join(u' ').toStdString();
    for (const QString& name : names) {
      const auto it = c.decimal.find({frame, name});
      if (it == c.decimal.end()) continue;
      const CSymbol* node = CSymbolsDataModel::NodeOf(TopRow(Locals(), name));
      ASSERT_TRUE(node);
      bool ok = false;
      const U64 ours = node->GetUIntValue(&ok, true);
      ASSERT_TRUE(ok) << name.toStdString();
      const U64 bits = node->GetSize() >= 8 ? ~0ull : (1ull << (8 * node->GetSize())) - 1;
      EXPECT_EQ(ours & bits, static_cast<U64>(it->second.toLongLong()) & bits) << name.toStdString();
    }
  }
};

TEST_P(LocalsOnBoard, FramesShowGdbLocals) {
  const GdbCase c = LoadCase(GetParam());
  ASSERT_NO_FATAL_FAILURE(OpenAt(c));
  ExpectFrame(c, 0);
  EXPECT_EQ(Locals()->GetWindowTitle(), QStringLiteral("Local Data"));
  if (!c.locals.count(1)) return;  // main alone

  CCallStack::GetInstance()->SelectFrame(1);
  ASSERT_TRUE(WaitForVisibleRows(Locals()));
  ExpectFrame(c, 1);
  EXPECT_TRUE(Locals()->GetWindowTitle().startsWith(QStringLiteral("Local Data @ ")))
      << Locals()->GetWindowTitle().toStdString();
  CSymbolsDataModel* m = Locals()->GetSymbolsModel();
  // Levels 1 to 3 mark a change (fading); 0 and 4 show none.
  for (int r = 0; r < m->rowCount(); ++r) {
    const int level = m->index(r, SYMBOLS_COL_VALUE).data(ROLE_CHANGE_LEVEL).toInt();
    EXPECT_TRUE(level == 0 || level >= 4) << r << " level " << level;
  }

  const bool cpp = ELFW_GetSourceLanguage() == ELF_LANG_CPP;
  EXPECT_EQ(Locals()->GetTreeView()->isColumnHidden(SYMBOLS_COL_ACCESS), !cpp);
  if (cpp) {
    CCallStack::GetInstance()->SelectFrame(0);
    ASSERT_TRUE(WaitForVisibleRows(Locals()));
    EXPECT_EQ(TopNames(Locals()).last(), QStringLiteral("this"));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LocalsOnBoard,
                         ::testing::Values("o0_clamp", "o0_sqrt", "rv_clamp", "cpp_method", "og_split"));

// The watched data window at a breakpoint of the same table: globals, members, array elements, a member
// behind a pointer and a local, typed as expressions, show gdb's values; an expression on a variable held
// in a register logs message 142 and is listed all the same.
class WatchOnBoard : public UnwindSession {
 protected:
  void TearDown() override {
    delete dock;
    Log_SetConsoleSink(nullptr);
    UnwindSession::TearDown();
  }
  CWatchWindow* Show() {
    dock = SymbolsHost::Get().NewDock(CWatchWindow::MakeWindowName(7));
    auto* watch = new CWatchWindow(dock, 7);
    dock->setWidget(watch);
    SymbolsHost::Get().Show(watch, 700, 500);
    return watch;
  }
  CDockWindow* dock = nullptr;
};

QStringList& Warnings() {
  static QStringList lines;
  return lines;
}

TEST_F(WatchOnBoard, ExpressionsShowGdbValues) {
  const GdbCase c = LoadCase("o0_clamp");
  Open(c.fixture);
  ASSERT_NO_FATAL_FAILURE(PrepareUnwinding());
  ASSERT_TRUE(RunToAddr(c.pc));
  Unwind();
  CWatchWindow* watch = Show();
  const QStringList texts = {"value",
                             "low",
                             "sensors[0].offset",
                             "sensors[0].flags.level",
                             "sensors[0].samples[2]",
                             "sensors[0].next->gain",
                             "matrix[1][2]",
                             "status_flags.level"};
  for (const QString& text : texts) {
    ASSERT_TRUE(c.decimal.count({0, text})) << text.toStdString();
    watch->AddItemByText(text);
  }
  watch->OnUpdateTimerTimeout();
  ASSERT_TRUE(WaitForVisibleRows(watch));
  for (const QString& text : texts) {
    const CSymbol* node = CSymbolsDataModel::NodeOf(TopRow(watch, text));
    ASSERT_TRUE(node) << text.toStdString();
    bool ok = false;
    const U64 ours = node->GetUIntValue(&ok, true);
    ASSERT_TRUE(ok) << text.toStdString();
    const U64 bits = node->GetSize() >= 8 ? ~0ull : (1ull << (8 * node->GetSize())) - 1;
    EXPECT_EQ(ours & bits, static_cast<U64>(c.decimal.at({0, text}).toLongLong()) & bits)
        << text.toStdString();
  }
}

TEST_F(WatchOnBoard, RegisterVariableIsWarnedAboutAndListed) {
  Open("cm4_o2");
  ASSERT_NO_FATAL_FAILURE(PrepareUnwinding());
  ASSERT_TRUE(RunToAddr(0x41c));
  Unwind();
  CWatchWindow* watch = Show();
  Warnings().clear();
  Log_SetConsoleSink([](const QString& text, I32) { Warnings() << text; });
  watch->AddItemByText(QStringLiteral("value"));
  EXPECT_EQ(watch->GetExpressions(), QStringList{QStringLiteral("value")});
  ASSERT_TRUE(WaitFor([] {
    for (const QString& line : Warnings())
      if (line.contains(
              QStringLiteral("Expression \"value\" cannot be watched: the expression contains register "
                             "variables")))
        return true;
    return false;
  })) << Warnings().join(u'\n').toStdString();
}

// The names gdb lists at each statement address; a nested block's locals only inside the block, and a block
// of several address ranges (gcc -Og and -Os split the loops of cm4_blocks_*) shows them in every range.
struct ScopeTable {
  const char* fixture;
  int rows;          // at least this many statement addresses
  const char* name;  // a block's local the table must reach
};

class LocalsScopes : public ::testing::TestWithParam<ScopeTable> {};

TEST_P(LocalsScopes, EveryStatementAddressMatchesGdb) {
  const ScopeTable& t = GetParam();
  Wiring_InstallAll();
  // The core gives the instruction alignment at which a Thumb symbol's start meets its subprogram's.
  CORE_PLUGIN_CONFIG config;
  std::memset(&config, 0, sizeof config);
  CorePlugin_FillConfig(0x0E000001, &config);
  ASSERT_EQ(CorePlugin_Init(&config), 0) << config.acPluginPath;
  ASSERT_EQ(ELFW_Open(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/") + QLatin1String(t.fixture) + ".elf"), 0);
  QFile file(QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_symbols/expected/") + QLatin1String(t.fixture) +
             ".scopes.txt");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
  int checked = 0;
  int nested = 0;
  QTextStream in(&file);
  while (!in.atEnd()) {
    const QString line = in.readLine();
    if (line.startsWith(u'#') || line.isEmpty()) continue;
    QStringList fields = line.split(u'\t');
    const U64 pc = fields.takeFirst().toULongLong(nullptr, 16);
    const ELF_SYM_HANDLE function = ELFW_GetFunctionAt(pc, 0);
    QList<CSymbol*> list = CLocalsWindow::CollectLocals(pc, function, false);
    QSet<QString> ours;
    for (CSymbol* node : list) ours.insert(node->GetName());
    qDeleteAll(list);
    EXPECT_EQ(ours, QSet<QString>(fields.begin(), fields.end())) << std::hex << pc;
    ++checked;
    if (fields.contains(QLatin1String(t.name))) ++nested;
  }
  EXPECT_GT(checked, t.rows);
  EXPECT_GT(nested, 0);  // the table reaches into the block
  ELFW_Close();
  CorePlugin_Deinit();
  Wiring_RemoveAll();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LocalsScopes,
                         ::testing::Values(ScopeTable{"cm4_o0", 300, "bit"},
                                           ScopeTable{"cm4_blocks_og", 40, "k"},
                                           ScopeTable{"cm4_blocks_os", 40, "k"}),
                         [](const auto& info) { return std::string(info.param.fixture); });

// Both windows halted in process_one, the pointer s (Local Data) and a structure (Global Data) expanded. With
// CORVANE_SYMBOLS_SHOT set (the screenshot test under Xvfb) the host window is written there as PNG; the
// pointer's members must stand directly under it.
class SymbolsShot : public UnwindSession {};

TEST_F(SymbolsShot, BothWindowsInProcessOne) {
  Open("cm4_o0");
  ASSERT_NO_FATAL_FAILURE(PrepareUnwinding());
  SymbolsHost::Get().Show(Locals(), 1000, 900);
  CGlobalsWindow* globals =
      CGlobalsWindow::GetInstance(SymbolsHost::Get().NewDock(QStringLiteral("Global Data")));
  SymbolsHost::Get().Show(globals, 1000, 900);
  Locals()->SetSrcLanguage(ELF_LANG_C);
  globals->SetSrcLanguage(ELF_LANG_C);
  ASSERT_TRUE(RunToAddr(0x316));
  Unwind();
  globals->Init();
  ASSERT_EQ(Wait_Until([globals] { return globals->IsFillPending() ? 0 : 1; }, 120000, true), WAIT_DONE);
  const QModelIndex s = TopRow(Locals(), QStringLiteral("s"));
  ASSERT_TRUE(s.isValid());
  Locals()->GetTreeView()->expand(Locals()->MapFromSourceIndex(s));
  const QModelIndex flags = TopRow(globals, QStringLiteral("sensors"));
  globals->GetTreeView()->expand(globals->MapFromSourceIndex(flags));
  const QModelIndex first = globals->GetSymbolsModel()->index(0, 0, flags);
  globals->GetTreeView()->expand(globals->MapFromSourceIndex(first));
  ASSERT_TRUE(WaitForVisibleRows(Locals()));
  ASSERT_TRUE(WaitForVisibleRows(globals));
  ProcessEvents(50);
  CSymbolsDataModel* m = Locals()->GetSymbolsModel();
  EXPECT_EQ(m->index(0, 0, s).data().toString(), QStringLiteral("name"));
  EXPECT_EQ(m->rowCount(s), 8);
  const QByteArray path = qgetenv("CORVANE_SYMBOLS_SHOT");
  if (!path.isEmpty()) {
    const QImage image = SymbolsHost::Get().Window()->grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(QString::fromLocal8Bit(path)));
  }
  globals->Clear();
  Locals()->Clear();
}

}  // namespace

// clang's static data member (its definition at namespace scope names the member in the class as its
// specification) in the windows at the third hit of app::Sensor::step, against gdb's print there: watched by
// its qualified and plain names, through this and as a member of *this, and in Global Data.
TEST_F(WatchOnBoard, ClangStaticMemberShowsGdbValue) {
  const GdbCase c = LoadCase("sched_reads");
  const QString gdb = c.decimal.at({0, QStringLiteral("app::Sensor::reads")});
  Open(c.fixture);
  ASSERT_NO_FATAL_FAILURE(PrepareUnwinding());
  for (int i = 0; i < c.hit; ++i) ASSERT_TRUE(RunToAddr(c.pc));
  Unwind();
  CWatchWindow* watch = Show();
  const QStringList texts = {"app::Sensor::reads", "reads", "this->reads", "*this"};
  for (const QString& text : texts) watch->AddItemByText(text);
  watch->OnUpdateTimerTimeout();
  ASSERT_TRUE(WaitForVisibleRows(watch));
  CSymbolsDataModel* m = watch->GetSymbolsModel();
  auto expectReads = [&](const QModelIndex& row, const QString& what) {
    SCOPED_TRACE(what.toStdString());
    ASSERT_TRUE(row.isValid());
    EXPECT_EQ(m->index(row.row(), SYMBOLS_COL_VALUE, row.parent()).data().toString(), gdb);
    EXPECT_EQ(m->index(row.row(), SYMBOLS_COL_TYPE, row.parent()).data().toString(), QStringLiteral("int"));
    EXPECT_EQ(m->index(row.row(), SYMBOLS_COL_LOCATION, row.parent()).data().toString(),
              QStringLiteral("2000006C"));
  };
  for (const QString& text : texts.mid(0, 3)) expectReads(TopRow(watch, text), text);
  const QModelIndex object = TopRow(watch, QStringLiteral("*this"));
  ASSERT_TRUE(object.isValid());
  watch->GetTreeView()->expand(watch->MapFromSourceIndex(object));
  ASSERT_TRUE(WaitForVisibleRows(watch));
  QModelIndex member;
  for (int r = 0; r < m->rowCount(object); ++r)
    if (m->index(r, 0, object).data().toString() == u"reads") member = m->index(r, 0, object);
  expectReads(member, QStringLiteral("*this member"));

  CGlobalsWindow* globals =
      CGlobalsWindow::GetInstance(SymbolsHost::Get().NewDock(QStringLiteral("Global Data")));
  SymbolsHost::Get().Show(globals);
  globals->Init();
  ASSERT_EQ(Wait_Until([globals] { return globals->IsFillPending() ? 0 : 1; }, 120000, true), WAIT_DONE);
  ASSERT_TRUE(WaitForVisibleRows(globals));
  const QModelIndex row = TopRow(globals, QStringLiteral("reads"));
  ASSERT_TRUE(row.isValid()) << TopNames(globals).join(u' ').toStdString();
  CSymbolsDataModel* g = globals->GetSymbolsModel();
  EXPECT_EQ(g->index(row.row(), SYMBOLS_COL_VALUE).data().toString(), gdb);
  EXPECT_EQ(g->index(row.row(), SYMBOLS_COL_TYPE).data().toString(), QStringLiteral("int"));
  globals->Clear();
}

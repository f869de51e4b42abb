// The functions window from the program file alone: its CSV export against the binutils' table of each
// fixture (tests/firmware/expected/<name>.functions.txt, checked by check_functions_csv.py), the inlined
// instances of cm4_store against addr2line -i at their start addresses, the Class column only for C++, the
// selection signals of each kind of row, and the double click through the commands' bound actions.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstring>

#include "app/wiring.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core_plugin_host.h"
#include "core/inst_cache.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "foundation/path.h"
#include "foundation/wait.h"
#include "tests/ui_symbols/symbols_fixture.h"
#include "ui/windows/symbols/functions_window.h"

namespace {

// Each test loads one fixture program without a running target, lets the functions window fill its
// model and compares the rows with binutils listings or with the signals and actions that clicks
// produce. A single window, created on first use, serves the whole run, so state is reset around
// each test instead of by building a new widget. Open must succeed before the model is read, since
// the fill finishes asynchronously. Function rows sit at the top level and their inlined instances
// are children, so an instance is reached through its parent's index.
CFunctionsWindow* Functions() {
  static CFunctionsWindow* w =
      CFunctionsWindow::GetInstance(SymbolsHost::Get().NewDock(QStringLiteral("Functions")));
  return w;
}

// Open is called from the test body instead of SetUp because each test names its own fixture. Its
// assertions only leave Open itself, hence the ASSERT_NO_FATAL_FAILURE around each call. TearDown
// also runs after a failed Open.
class FunctionsImage : public ::testing::Test {
 protected:
  void Open(const char* fixture) {
    Wiring_InstallAll();
    CORE_PLUGIN_CONFIG config;
    std::memset(&config, 0, sizeof config);
    CorePlugin_FillConfig(0x0E000001, &config);
    ASSERT_EQ(CorePlugin_Init(&config), 0) << config.acPluginPath;
    ASSERT_EQ(ELFW_Open(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/%1.elf").arg(QLatin1String(fixture))), 0);
    // The instruction cache is filled from the sections of the program just opened, so this
    // follows ELFW_Open; clearing first drops what an earlier program left.
    InstCache_Clear();
    InstCache_UpdateFromSections();
    auto* dock = qobject_cast<CDockWindow*>(Functions()->parent());
    // The shared window may have been taken out of its dock, so it is put back before the dock is
    // shown.
    if (dock->widget() != Functions()) dock->setWidget(Functions());
    SymbolsHost::Get().Window()->show();
    dock->show();
    // The language is set before Init, the same order ClassColumnOnlyForCpp uses when it changes
    // programs.
    Functions()->SetSrcLanguage(static_cast<ELF_SRC_LANG>(ELFW_GetSourceLanguage()));
    Functions()->Init();
    // The condition returns 1 once no fill is pending. Reading rows earlier could see a partly
    // filled table; a fill longer than 120 seconds fails the test.
    ASSERT_EQ(Wait_Until([] { return Model()->IsFillPending() ? 0 : 1; }, 120000, true), WAIT_DONE);
  }
  // Undoes Open in reverse: the window gives up its rows, which hold symbol handles, before the
  // program they refer to is closed, and the wiring goes last.
  void TearDown() override {
    Functions()->Clear();
    InstCache_Clear();
    ELFW_Close();
    CorePlugin_Deinit();
    Wiring_RemoveAll();
  }
  static CFunctionsDataModel* Model() { return Functions()->GetFunctionsModel(); }
  static QModelIndex Row(const QString& name) {
    for (int r = 0; r < Model()->rowCount(); ++r)
      if (Model()->index(r, 0).data().toString() == name) return Model()->index(r, 0);
    return QModelIndex();
  }
};

class FunctionsExport : public FunctionsImage, public ::testing::WithParamInterface<const char*> {};

TEST_P(FunctionsExport, CsvMatchesBinutils) {
  ASSERT_NO_FATAL_FAILURE(Open(GetParam()));
  // Guards against a nearly empty table, for which a comparison would say little.
  ASSERT_GT(Model()->rowCount(), 5);
  Functions()->GetTreeView()->expandAll();
  QTemporaryDir dir;
  const QString csv = dir.filePath(QStringLiteral("functions.csv"));
  QString error;
  ASSERT_TRUE(Functions()->Export(csv, error)) << error.toStdString();
  QProcess python;
  python.start(
      QStringLiteral("python3"),
      {QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_symbols/check_functions_csv.py"), csv,
       QStringLiteral(CORVANE_FIXTURE_DIR "/expected/%1.functions.txt").arg(QLatin1String(GetParam()))});
  // This also fails when python3 cannot be started, not only when the script takes over a minute.
  ASSERT_TRUE(python.waitForFinished(60000));
  // The script's exit code is the verdict; its output is only attached to the failure message.
  EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardOutput().toStdString()
                                  << python.readAllStandardError().toStdString();
  // No symbol of the assembler's mapping kind is listed.
  for (int r = 0; r < Model()->rowCount(); ++r)
    EXPECT_FALSE(Model()->index(r, 0).data().toString().startsWith(u'$'));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FunctionsExport, ::testing::Values("cm4_o0", "cm4_o2", "cm4_cpp"));

// addr2line -i at every instruction address: the inlined function, then the place it was inlined at.
QHash<U64, QStringList> Addr2LineChains(const QString& path) {
  // A line starting with "0x" opens a new chain and the "(inlined by)" lines after it extend that
  // chain, so entry 0 is the innermost function and later entries go outwards. An unreadable file
  // gives an empty table, which the caller rejects.
  QHash<U64, QStringList> out;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return out;
  QTextStream in(&file);
  U64 address = 0;
  while (!in.atEnd()) {
    const QString line = in.readLine();
    if (line.startsWith(QStringLiteral("0x"))) {
      // For "0x08000120: scale at ./src/a.c:12" the key is 0x08000120 and the entry "scale at
      // ./src/a.c:12"; splitting at colon plus blank leaves the colon before the line number
      // alone.
      address = line.section(u':', 0, 0).toULongLong(nullptr, 16);
      out[address] << line.section(QStringLiteral(": "), 1);
    } else if (line.startsWith(QStringLiteral(" (inlined by) "))) {
      // 14 is the length of " (inlined by) ", leading and trailing blanks included.
      out[address] << line.mid(14);
    }
  }
  return out;
}

// "name at ./dir/file:line" -> "file:line"
QString PlaceOf(const QString& entry) {
  // Taking the text up to the first blank drops a suffix such as "(discriminator 3)", so "scale at
  // ./src/a.c:12 (discriminator 3)" becomes "a.c:12".
  const QString where = entry.section(QStringLiteral(" at "), -1);
  return Util_FileNameOfPath(where.section(u' ', 0, 0));
}

TEST_F(FunctionsImage, InlinedInstancesSitAtAddr2LinesCallSites) {
  ASSERT_NO_FATAL_FAILURE(Open("cm4_store"));
  const QHash<U64, QStringList> chains =
      Addr2LineChains(QStringLiteral(CORVANE_FIXTURE_DIR "/expected/cm4_store.addr2line-i.txt"));
  ASSERT_FALSE(chains.isEmpty());
  int checked = 0;
  for (const CFunctionItem* row : Model()->GetRows()) {
    // Collected per function: different functions may well have instances with the same range.
    QSet<QPair<U64, U64>> ranges;
    for (const CFunctionItem* instance : row->Instances) {
      SCOPED_TRACE(ELFW_GetSymbolDisplayName(row->Handle).toStdString());
      EXPECT_TRUE(instance->IsInlined);
      EXPECT_NE(instance->Size, 0u);
      // Two expansions with one start and size make one child.
      EXPECT_FALSE(ranges.contains({instance->Start, instance->Size}));
      ranges.insert({instance->Start, instance->Size});
      const QModelIndex index = Model()->index(instance->Row, 0, Model()->index(row->Row, 0));
      EXPECT_TRUE(index.data().toString().startsWith(QStringLiteral("inlined in:  ")))
          << index.data().toString().toStdString();
      const QStringList chain = chains.value(instance->Start);
      // Without an outer level at this start address there is no call site to compare. The final
      // check on the counter makes sure that not every instance was skipped this way.
      if (chain.size() < 2) continue;
      // The instance's call site is the line addr2line gives the next level out.
      const QString site = Util_FileNameOfPath(ELFW_GetSrcFilePath(instance->SrcLoc.FileNo)) + u':' +
                           QString::number(instance->SrcLoc.Line);
      QStringList places;
      // Nested expansions can begin at the same address. In a chain of three, the inner instance's
      // call site is entry 1 and the outer one's is entry 2, so a match at any level from 1 on is
      // accepted; entry 0 is the code's own position.
      for (int k = 1; k < chain.size(); ++k) places << PlaceOf(chain[k]);
      EXPECT_TRUE(places.contains(site))
          << site.toStdString() << " not in " << places.join(u' ').toStdString();
      ++checked;
    }
    // A row with instances shows its first instance's count.
    if (!row->Instances.isEmpty()) {
      EXPECT_EQ(row->InstCount, row->Instances.first()->InstCount);
    }
  }
  EXPECT_GT(checked, 0);
  EXPECT_FALSE(Functions()->IsFlat());
}

TEST_F(FunctionsImage, ClassColumnOnlyForCpp) {
  ASSERT_NO_FATAL_FAILURE(Open("cm4_o0"));
  EXPECT_TRUE(Functions()->GetTreeView()->isColumnHidden(CFunctionsDataModel::COL_CLASS));
  // The rows are dropped while their program is still open, as in TearDown, before the C++ fixture
  // replaces it.
  Functions()->Clear();
  ELFW_Close();
  ASSERT_EQ(ELFW_Open(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_cpp.elf")), 0);
  Functions()->SetSrcLanguage(static_cast<ELF_SRC_LANG>(ELFW_GetSourceLanguage()));
  Functions()->Init();
  ASSERT_EQ(Wait_Until([] { return Model()->IsFillPending() ? 0 : 1; }, 120000, true), WAIT_DONE);
  EXPECT_FALSE(Functions()->GetTreeView()->isColumnHidden(CFunctionsDataModel::COL_CLASS));
  bool anyClass = false;
  // One named class is enough, since plain functions in a C++ program have none.
  for (int r = 0; r < Model()->rowCount(); ++r)
    anyClass = anyClass || !Model()->index(r, CFunctionsDataModel::COL_CLASS).data().toString().isEmpty();
  EXPECT_TRUE(anyClass);
}

// The signals of a click for each kind of row.
TEST_F(FunctionsImage, ClickSignalsPerRowKind) {
  ASSERT_NO_FATAL_FAILURE(Open("cm4_store"));
  const CFunctionItem* withSource = nullptr;
  const CFunctionItem* instance = nullptr;
  // Takes the first row that has both code and a source position, and the first instance found
  // under any row; the fixture has to supply both.
  for (const CFunctionItem* row : Model()->GetRows()) {
    if (!withSource && row->Size != 0 && row->SrcLoc.IsValid()) withSource = row;
    if (!instance && !row->Instances.isEmpty()) instance = row->Instances.first();
  }
  ASSERT_TRUE(withSource && instance);
  CFunctionItem noCode;
  noCode.Handle = 77;
  struct Case {
    const char* what;
    QModelIndex index;
    const CFunctionItem* item;
    const char* signal;  // "src", "inst" or "none"
    U64 address;
  };
  const QModelIndex sourceIndex = Model()->index(withSource->Row, 0);
  // An instance's Row counts within its parent, so the parent's index is needed to address it.
  const QModelIndex instanceIndex =
      Model()->index(instance->Row, 0, Model()->index(instance->Parent->Row, 0));
  const Case cases[] = {
      {"function with source", sourceIndex, withSource, "src", 0},
      {"inlined instance", instanceIndex, instance, "inst", instance->Start},
      {"no row", QModelIndex(), nullptr, "none", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // New spies for each case start at zero, so the counts belong to this click alone.
    QSignalSpy func(Functions(), &CWindow::FuncSelected);
    QSignalSpy src(Functions(), &CWindow::SrcLocSelected);
    QSignalSpy inst(Functions(), &CWindow::InstSelected);
    Functions()->OnItemClicked(c.index);
    // The function signal is expected even for an invalid index, where it carries handle 0 to
    // announce that nothing is selected. An instance announces its own handle and, in addition,
    // its start address.
    ASSERT_EQ(func.count(), 1);
    EXPECT_EQ(func.at(0).at(0).value<ELF_SYM_HANDLE>(), c.item ? c.item->Handle : 0);
    EXPECT_EQ(src.count(), QString::fromLatin1(c.signal) == u"src" ? 1 : 0);
    EXPECT_EQ(inst.count(), QString::fromLatin1(c.signal) == u"inst" ? 1 : 0);
    if (inst.count() == 1) {
      EXPECT_EQ(inst.at(0).at(0).value<U64>(), c.address);
    }
  }
}

// A double click shows the source when the file is on disk, else the disassembly.
TEST_F(FunctionsImage, DoubleClickFallsBackToDisassembly) {
  ASSERT_NO_FATAL_FAILURE(Open("cm4_o0"));
  QStringList triggered;
  // The actions belong to the main window and outlive this test. Destroying the context cuts the
  // connections, so that later triggers do not write to the local list; it is declared after the
  // list and therefore goes first.
  QObject context;
  for (const char* name : {"Show.Source", "Show.Disassembly"}) {
    const int id = CmdTable_FindCommandId(QString::fromLatin1(name));
    // An action bound by an earlier test is reused; a new one is made only when the command has
    // none.
    QAction* action = CmdTable_GetAction(id);
    if (!action) {
      action = new QAction(SymbolsHost::Get().Window());
      CmdTable_BindAction(id, action);
    }
    QObject::connect(action, &QAction::triggered, &context,
                     [&triggered, name] { triggered << QString::fromLatin1(name); });
  }
  for (const CFunctionItem* row : Model()->GetRows()) {
    triggered.clear();
    Functions()->OnItemActivated(Model()->index(row->Row, 0));
    // File number 0 means the row has no source file, so the disk is not asked and the disassembly
    // is expected.
    const bool onDisk = row->SrcLoc.FileNo != 0 && ELFW_SrcFileExists(row->SrcLoc.FileNo);
    // Exactly one command may fire per activation: showing both views would fail here, as would
    // showing neither.
    ASSERT_EQ(triggered.size(), 1);
    EXPECT_EQ(triggered.first(), onDisk ? QStringLiteral("Show.Source") : QStringLiteral("Show.Disassembly"))
        << ELFW_GetSymbolDisplayName(row->Handle).toStdString();
  }
}

}  // namespace

namespace {

// Two static functions named scale, out of line in first.c and only inlined (twice) in second.c: each keeps
// its own row, and the instances stay under the function of their own file.
TEST_F(FunctionsImage, StaticFunctionsOfOneNameKeepTheirOwnRows) {
  ASSERT_NO_FATAL_FAILURE(Open("cm4_twostatic"));
  QList<const CFunctionItem*> scales;
  for (const CFunctionItem* row : Model()->GetRows())
    if (ELFW_GetSymbolName(row->Handle) == u"scale") scales << row;
  ASSERT_EQ(scales.size(), 2);
  QSet<QString> files;
  int instances = 0;
  for (const CFunctionItem* row : scales) {
    // Two rows and a set holding both file names together prove that each file has one row.
    files << row->SourceName;
    for (const CFunctionItem* instance : row->Instances) {
      // An instance's position is its call site. A static function is called from its own file
      // here, so an instance filed under the wrong row would show the other file's name.
      EXPECT_EQ(Util_FileNameOfPath(ELFW_GetSrcFilePath(instance->SrcLoc.FileNo)), row->SourceName);
      ++instances;
    }
  }
  EXPECT_EQ(files, (QSet<QString>{QStringLiteral("first.c"), QStringLiteral("second.c")}));
  EXPECT_GE(instances, 2);
}

}  // namespace

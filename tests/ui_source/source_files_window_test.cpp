// The source files window on fixtures opened through the wired program with the core support plug-in of
// their family: the rows against the line tables (llvm-dwarfdump), the status against the line-table rows
// and #Insts against objdump and addr2line (make_src_files_expected.py), the sort of missing files, the
// commands of the window's actions and of an edited Path cell, and a reopened program's view state.
#include <gtest/gtest.h>

#include <QAction>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/wiring.h"
#include "command_recorder.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core.h"
#include "core/core_plugin_host.h"
#include "core/inst_cache.h"
#include "core/inst_store.h"
#include "debuginfo/elfw.h"
#include "foundation/app.h"
#include "foundation/file_finder.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "ui/framework/sort_filter_proxy.h"
#include "ui/framework/tree_view.h"
#include "ui/theme/item_roles.h"
#include "ui/widgets/tooltip.h"
#include "ui/windows/source/source_files_window.h"

namespace {

struct FIXTURE {
  const char* Name;
  U32 CoreId;
  // The symbol store counts a file's functions, addr2line the file of each instruction's line: C++ member
  // functions declared in a header and defined in a source file (and code inlined from headers) fall on
  // different sides. Only the totals agree then.
  bool PerFileInsts = true;
};

struct EXPECTED_FILE {
  QStringList Candidates;
  bool Compiled;
  U64 Insts;
};

QList<EXPECTED_FILE> ExpectedFiles(const char* fixture) {
  QList<EXPECTED_FILE> out;
  std::ifstream in(std::string(CORVANE_SOURCE_DIR "/tests/ui_source/expected/") + fixture + ".srcfiles.txt");
  std::string line;
  while (std::getline(in, line)) {
    const QStringList fields = QString::fromStdString(line).split(QLatin1Char('\t'));
    if (fields.size() != 3) continue;
    out.append({fields[0].split(QLatin1Char('|')), fields[1] == QLatin1String("1"), fields[2].toULongLong()});
  }
  return out;
}

QString FixturePath(const char* name) {
  return QStringLiteral(CORVANE_FIXTURE_DIR "/bin/") + QLatin1String(name) + ".elf";
}

class SourceFilesWindowTest : public ::testing::Test {
 protected:
  void Open(const FIXTURE& f) {
    App_GuiThreadId = QThread::currentThreadId();
    Wiring_InstallAll();
    CORE_PLUGIN_CONFIG config;
    CorePlugin_FillConfig(f.CoreId, &config);
    ASSERT_EQ(CorePlugin_Init(&config), 0) << config.acPluginPath;
    ASSERT_EQ(ELFW_Open(FixturePath(f.Name)), 0);
    InstCache_UpdateFromSections();
    // The fixtures' relative source paths are found below their folder.
    CFileFinder::Instance()->AddRootPath(QStringLiteral(CORVANE_FIXTURE_DIR));
    window = std::make_unique<CSourceFilesWindow>();
    window->resize(400, 200);
    model = window->GetDataModel();
    window->OnProgramFileOpened(FixturePath(f.Name));
  }
  void TearDown() override {
    window.reset();
    CFileFinder::Instance()->Reset();
    InstCache_Clear();
    ELFW_Close();
    CorePlugin_Deinit();
    Wiring_RemoveAll();
    SysVar_ResetToDefaults();
  }
  QString Cell(int row, int column, int role = Qt::DisplayRole) {
    return model->data(model->index(row, column), role).toString();
  }
  int RowOf(const QString& fileName) {
    for (int row = 0; row < model->rowCount(); ++row)
      if (Cell(row, CSourceFilesDataModel::COL_FILE) == fileName) return row;
    return -1;
  }

  std::unique_ptr<CSourceFilesWindow> window;
  CSourceFilesDataModel* model = nullptr;
};

class SourceFilesOfFixture : public SourceFilesWindowTest, public ::testing::WithParamInterface<FIXTURE> {};

}  // namespace

TEST_P(SourceFilesOfFixture, RowsStatusAndInstructionsAgreeWithTheBinutils) {
  Open(GetParam());
  const QList<EXPECTED_FILE> expected = ExpectedFiles(GetParam().Name);
  ASSERT_FALSE(expected.isEmpty());
  QSet<int> matched;
  U64 totalInsts = 0, expectedInsts = 0;
  for (const EXPECTED_FILE& e : expected) {
    SCOPED_TRACE(e.Candidates.join(QLatin1Char('|')).toStdString());
    int found = -1;
    // A relative path was found below the fixtures' folder (the finder's root path).
    for (int row = 0; row < model->rowCount() && found < 0; ++row)
      for (const QString& c : e.Candidates) {
        const QString path = Cell(row, CSourceFilesDataModel::COL_PATH);
        if (path.compare(c, Qt::CaseInsensitive) == 0 ||
            (!c.startsWith(QLatin1Char('/')) && path.endsWith(QLatin1Char('/') + c, Qt::CaseInsensitive)))
          found = row;
      }
    ASSERT_GE(found, 0);
    EXPECT_FALSE(matched.contains(found));
    matched.insert(found);
    const QString status = Cell(found, CSourceFilesDataModel::COL_STATUS);
    if (e.Compiled)
      EXPECT_EQ(status, QStringLiteral("compiled"));
    else
      EXPECT_NE(status, QStringLiteral("compiled"));
    const U64 insts = model->GetFileAt(model->index(found, 0)).InstCount;
    EXPECT_EQ(
        model->data(model->index(found, CSourceFilesDataModel::COL_INSTS), ROLE_SORT_VALUE).toULongLong(),
        insts);
    if (GetParam().PerFileInsts) {
      EXPECT_EQ(insts, e.Insts);
    }
    totalInsts += insts;
    expectedInsts += e.Insts;
    // A file without code: Size empty, #Insts "0".
    if (!e.Compiled) {
      EXPECT_EQ(Cell(found, CSourceFilesDataModel::COL_SIZE), QString());
      EXPECT_EQ(Cell(found, CSourceFilesDataModel::COL_INSTS), QStringLiteral("0"));
    }
  }
  EXPECT_EQ(totalInsts, expectedInsts);
  // One row per file the line tables name, no "<built-in>" or "<stdin>".
  EXPECT_EQ(model->rowCount(), expected.size());
  // The model is the program's list: records by file number, paths in row order.
  const QStringList paths = window->GetFilePaths();
  ASSERT_EQ(paths.size(), model->rowCount());
  for (int row = 0; row < model->rowCount(); ++row) {
    const CSrcFile& f = model->GetFileAt(model->index(row, 0));
    EXPECT_EQ(paths[row], f.Path);
    EXPECT_EQ(&model->FindFile(f.FileNo), &f);
    EXPECT_EQ(CFileFinder::GetSourceDocLookup()(f.FileNo), f.Path);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SourceFilesOfFixture,
                         ::testing::Values(FIXTURE{"cm4_o0", 0x0E0000FF},
                                           FIXTURE{"cm4_cpp", 0x0E0000FF, false},
                                           FIXTURE{"rv32imac", 0x13000001}),
                         [](const ::testing::TestParamInfo<FIXTURE>& info) {
                           return std::string(info.param.Name);
                         });

TEST_F(SourceFilesWindowTest, MissingFilesSortLastAndOfferLocate) {
  Open({"rv32imac", 0x13000001});
  CommandRecorder locate("File.Locate"), explorer("File.SelectInExplorer");
  // The libgcc sources of the cross compiler's build are not on this machine.
  QTreeView* view = window->GetTreeView();
  CSortFilter* proxy = window->GetProxy();
  for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
    for (int column : {0, 4}) {
      SCOPED_TRACE(column);
      view->sortByColumn(column, order);
      bool missingSeen = false;
      int missing = 0;
      for (int row = 0; row < proxy->rowCount(); ++row) {
        const bool exists = proxy->index(row, 0).data(ROLE_SORT_GROUP).toBool();
        if (!exists) ++missing;
        EXPECT_FALSE(missingSeen && exists) << "found file after a missing one at row " << row;
        missingSeen = missingSeen || !exists;
      }
      EXPECT_GT(missing, 0);
    }
  }
  // A missing file: the warning document; Locate is offered, Open and the file browser are not.
  const int row = RowOf(QStringLiteral("addsf3.c"));
  ASSERT_GE(row, 0);
  EXPECT_FALSE(model->GetFileAt(model->index(row, 0)).Exists);
  view->setCurrentIndex(proxy->mapFromSource(model->index(row, 0)));
  window->UpdateActions();
  const int open = CmdTable_GetIdByAction(window->GetOpenAction());
  EXPECT_TRUE(CmdTable_GetActionArgs(open).isEmpty());
  EXPECT_EQ(CmdTable_GetActionArgs(CmdTable_FindCommandId(QStringLiteral("File.Locate"))).size(), 1);
  EXPECT_TRUE(
      CmdTable_GetActionArgs(CmdTable_FindCommandId(QStringLiteral("File.SelectInExplorer"))).isEmpty());
  const int found = RowOf(QStringLiteral("main.c"));
  view->setCurrentIndex(proxy->mapFromSource(model->index(found, 0)));
  window->UpdateActions();
  EXPECT_EQ(CmdTable_GetActionArgs(open), QStringList{model->GetFileAt(model->index(found, 0)).Path});
  // Icons by status; tooltips: the Path cell its text, other cells the record's table in the shared tooltip.
  EXPECT_FALSE(model->data(model->index(row, 0), Qt::DecorationRole).value<QIcon>().isNull());
  EXPECT_EQ(Cell(found, 4, Qt::ToolTipRole), Cell(found, 4));
  EXPECT_EQ(Cell(found, 1, Qt::ToolTipRole), QString());
  EXPECT_EQ(CToolTip::GetInstance()->GetTitle(), QStringLiteral("main.c"));
  EXPECT_EQ(CToolTip::GetInstance()->GetNames().mid(0, 2), (QStringList{"Type", "Status"}));
  EXPECT_EQ(CToolTip::GetInstance()->GetValues().value(1), QStringLiteral("compiled"));
  Cell(row, 1, Qt::ToolTipRole);
  EXPECT_EQ(CToolTip::GetInstance()->GetValues().value(1), QStringLiteral("missing"));
}

TEST_F(SourceFilesWindowTest, OpenAndAliasCommands) {
  Open({"cm4_o0", 0x0E0000FF});
  CommandRecorder fileOpen("File.Open"), addAlias("Project.AddFileAlias");
  QTreeView* view = window->GetTreeView();
  CSortFilter* proxy = window->GetProxy();
  const int row = RowOf(QStringLiteral("compute.c"));
  ASSERT_GE(row, 0);
  const QString path = model->GetFileAt(model->index(row, 0)).Path;
  ASSERT_TRUE(QFileInfo::exists(path));
  view->setCurrentIndex(proxy->mapFromSource(model->index(row, 0)));
  window->GetOpenAction()->trigger();
  ASSERT_EQ(fileOpen.calls.size(), 1);
  EXPECT_EQ(fileOpen.calls[0], QStringList{path});
  EXPECT_EQ(fileOpen.echoes[0], QStringLiteral("File.Open (\"%1\");").arg(path));
  // Activating a cell opens; the editable Path cell does not.
  window->OnItemActivated(proxy->mapFromSource(model->index(row, 2)));
  EXPECT_EQ(fileOpen.calls.size(), 2);
  window->OnItemActivated(proxy->mapFromSource(model->index(row, 4)));
  EXPECT_EQ(fileOpen.calls.size(), 2);
  // Return in the view is the open action's shortcut.
  EXPECT_EQ(window->GetOpenAction()->shortcut(), QKeySequence(Qt::Key_Return));

  // Editing the Path cell adds an alias from the shown path to the entered one; the same text adds none.
  const QModelIndex cell = model->index(row, CSourceFilesDataModel::COL_PATH);
  EXPECT_TRUE(model->flags(cell) & Qt::ItemIsEditable);
  EXPECT_FALSE(model->flags(model->index(row, 0)) & Qt::ItemIsEditable);
  EXPECT_TRUE(model->setData(cell, Cell(row, 4), Qt::EditRole));
  EXPECT_TRUE(addAlias.calls.isEmpty());
  EXPECT_TRUE(model->setData(cell, QStringLiteral("/elsewhere/compute.c"), Qt::EditRole));
  ASSERT_EQ(addAlias.calls.size(), 1);
  EXPECT_EQ(addAlias.calls[0], (QStringList{Cell(row, 4), QStringLiteral("/elsewhere/compute.c")}));

  // A recorded path replaced; Update resolves it again.
  model->ReplaceFilePath(path, QStringLiteral("/nowhere/compute.c"));
  EXPECT_EQ(model->GetFileAt(model->index(row, 0)).Path, QStringLiteral("/nowhere/compute.c"));
  EXPECT_EQ(window->GetFilePaths().value(row), QStringLiteral("/nowhere/compute.c"));
}

TEST_F(SourceFilesWindowTest, ReopeningTheProgramKeepsSelectionAndScrollPosition) {
  Open({"cm4_cpp", 0x0E0000FF});
  window->show();
  window->resize(220, 120);
  QCoreApplication::processEvents();
  QTreeView* view = window->GetTreeView();
  const QModelIndex current = window->GetProxy()->index(model->rowCount() - 1, 0);
  view->setCurrentIndex(current);
  view->scrollToBottom();
  QCoreApplication::processEvents();
  const int scroll = view->verticalScrollBar()->value();
  ASSERT_GT(scroll, 0);
  const QString file = current.data().toString();
  window->OnProgramFileOpened(FixturePath("cm4_cpp"));
  QCoreApplication::processEvents();
  EXPECT_EQ(view->currentIndex().data().toString(), file);
  EXPECT_EQ(view->verticalScrollBar()->value(), scroll);
  // Another program: the list is rebuilt from it.
  ELFW_Close();
  ASSERT_EQ(ELFW_Open(FixturePath("cm4_o0")), 0);
  window->OnProgramFileOpened(FixturePath("cm4_o0"));
  EXPECT_EQ(model->rowCount(), ExpectedFiles("cm4_o0").size());
  // No program: an empty list and the empty window's text.
  ELFW_Close();
  window->OnProgramFileOpened(QString());
  EXPECT_EQ(model->rowCount(), 0);
  EXPECT_EQ(window->GetEmptyWindowText(DEBUG_STATE_NOT_CONNECTED), QStringLiteral("No source files"));
  EXPECT_EQ(&model->FindFile(12345), &model->FindFile(0));
  EXPECT_TRUE(model->FindFile(12345).Path.isEmpty());
  EXPECT_EQ(model->rowCount(model->index(0, 0)), 0);
}

// cm4_ramcode: ram_checksum runs from RAM once the start-up code has copied it there. Its file also has code
// in flash, which the instruction information knows from the program image at once.
TEST_F(SourceFilesWindowTest, RamCodeWarnsUntilItsInstructionsAreKnown) {
  Open({"cm4_ramcode", 0x0E0000FF});
  const SYS_VAR_INFO* startup = SysVar_GetInfo(VAR_STARTUP_COMPLETE);
  SysVar_SetValue(startup, 0);
  const int row = RowOf(QStringLiteral("ramcode.c"));
  ASSERT_GE(row, 0);
  const CSrcFile& file = model->GetFileAt(model->index(row, 0));
  ASSERT_TRUE(file.HasCode());
  U64 ramStart = 0;
  for (const ELFW_ADDR_RANGE& r : ELFW_GetSrcFileAddrRanges(file.FileNo))
    if (r.first >= 0x20000000) ramStart = r.first;
  ASSERT_EQ(ramStart, 0x20000000u) << "ram_checksum's section";
  const QModelIndex insts = model->index(row, CSourceFilesDataModel::COL_INSTS);
  const QString message =
      QStringLiteral("Value may be incorrect: runtime code areas (RAM) not yet initialized");
  EXPECT_FALSE(model->data(insts, Qt::DecorationRole).value<QIcon>().isNull());
  EXPECT_EQ(model->data(insts, Qt::ToolTipRole).toString(), message);
  // Another file of the program, all in flash: no warning.
  const int stdintRow = RowOf(QStringLiteral("stdint.h"));
  ASSERT_GE(stdintRow, 0);
  EXPECT_FALSE(
      model->data(model->index(stdintRow, CSourceFilesDataModel::COL_INSTS), Qt::DecorationRole).isValid());

  // Start-up done: the RAM code is in place, and the instruction information holds it.
  SysVar_SetValue(startup, 1);
  CORE_INST_INFO info{};
  EXPECT_GE(Core::GetInstStore()->Lookup(&info, ramStart), 0);
  window->OnInstCacheUpdated();
  EXPECT_FALSE(model->data(insts, Qt::DecorationRole).isValid());
  EXPECT_NE(model->data(insts, Qt::ToolTipRole).toString(), message);
}

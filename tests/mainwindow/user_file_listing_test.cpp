// What a project's user file keeps of the breakpoints, the watched expressions and the vector-catch mask is
// listed in the Break & Tracepoints and Watched Data windows from the moment the project opens, before any
// connection: also in windows that the user file does not place and that are shown only afterwards.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "mainwindow_test_support.h"
#include "project/project.h"
#include "project/user_file.h"
#include "target/device.h"
#include "ui/framework/model_view_window.h"
#include "ui/framework/tree_view.h"
#include "ui/windows/breakpoints/breakpoint_window.h"

namespace user_file_listing {

// The rows a view shows: the check box and the visible columns of each, children indented.
QStringList ViewRows(QTreeView* view) {
  QStringList rows;
  QAbstractItemModel* model = view ? view->model() : nullptr;
  if (!model) return rows;
  std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
    for (int row = 0; row < model->rowCount(parent); ++row) {
      QStringList cells;
      const QVariant check = model->index(row, 0, parent).data(Qt::CheckStateRole);
      if (check.isValid()) cells << (check.toInt() == Qt::Checked ? "[x]" : "[ ]");
      for (int column = 0; column < model->columnCount(parent); ++column)
        if (!view->isColumnHidden(column)) cells << model->index(row, column, parent).data().toString();
      rows << QString(depth * 2, QLatin1Char(' ')) + cells.join(QLatin1Char('|'));
      walk(model->index(row, 0, parent), depth + 1);
    }
  };
  walk(QModelIndex(), 0);
  return rows;
}

TEST(UserFileListing, BreakpointsWatchesAndVectorCatchesAreListedBeforeAConnection) {
  CMainWindow* main = MainWindow();
  ShowMainWindowWired(main);
  // Another project of another program is open first, as the demo is at the program's start.
  QTemporaryDir first;
  ASSERT_TRUE(first.isValid());
  const QString other = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf");
  ASSERT_TRUE(OpenProjectFile(WriteSimProject(first, QStringLiteral("other.cvproj"), other), other));
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString project = CopyOfDemoProject(dir);
  ASSERT_FALSE(project.isEmpty());
  ASSERT_EQ(CUserFile::Write(
                CProject::GetUserFilePath(project),
                {"Breakpoint=src/demo.c:52, State=BP_STATE_ON", "Breakpoint=0x00000828, State=BP_STATE_ON",
                 "DataBreakpoint=demo_temperature, State=On",
                 "WatchedExpression=\"demo_samples\", Window=Watched Data 1",
                 "WatchedExpression=\"sensor_ring\", Window=Watched Data 1",
                 "OpenWindow=\"Break & Tracepoints\", DockArea=LEFT, x=0, y=0, w=300, h=200, "
                 "FilterBarShown=0, TotalValueBarShown=0, ToolBarShown=0, VectorCatchIndexMask=5"}),
            0);
  ASSERT_TRUE(OpenProjectFile(project, QStringLiteral("demo_cm4.elf")));
  ASSERT_FALSE(CDevice::GetInstance()->IsConnected());
  EXPECT_EQ(ConsoleErrorOf(QStringLiteral("Window.Show(\"Break & Tracepoints\")")), "");
  EXPECT_EQ(ConsoleErrorOf(QStringLiteral("Window.Show(\"Watched Data 1\")")), "");
  CBreakpointWindow* breakpoints = CBreakpointWindow::GetInstance();
  auto* watch = qobject_cast<CModelViewWindow*>(main->FindWindowByName(QStringLiteral("Watched Data 1")));
  ASSERT_NE(watch, nullptr);
  QStringList code, catches, watched;
  const bool listed = WaitFor(
      [&] {
        code = ViewRows(breakpoints->GetTreeView());
        catches = ViewRows(breakpoints->VectorCatchView());
        watched = ViewRows(watch->GetTreeView());
        return code.size() >= 3 && catches.filter(QStringLiteral("[x]")).size() == 2 && watched.size() >= 2;
      },
      20000);
  EXPECT_TRUE(listed) << code.join(QLatin1Char('\n')).toStdString() << "\n--\n"
                      << catches.join(QLatin1Char('\n')).toStdString() << "\n--\n"
                      << watched.join(QLatin1Char('\n')).toStdString();
}

}  // namespace user_file_listing

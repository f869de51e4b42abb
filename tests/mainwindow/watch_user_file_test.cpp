// The watched expressions go through the project's user file: read when the project opens, written when it
// closes, each watch window with its own lines and settings.
#include <gtest/gtest.h>
#include <QTemporaryDir>

#include "foundation/sys_var_ids.h"
#include "mainwindow_test_support.h"
#include "project/project.h"
#include "project/sys_var.h"
#include "project/user_file.h"
#include "ui/theme/item_roles.h"
#include "ui/windows/symbols/watch_window.h"

namespace watch_user_file {
namespace {

// Zero-based: Watch(0) is the window that the user file calls Watched Data 1. The cast gives null
// for a missing window, so the test asserts both before using them.
CWatchWindow* Watch(int i) { return qobject_cast<CWatchWindow*>(MainWindow()->GetWatchWindow(i)); }

TEST(WatchUserFile, ProjectOpenReadsAndProjectCloseWritesTheLines) {
  CMainWindow* main = MainWindow();
  main->show();
  ASSERT_TRUE(WaitFor([&] { return main->isVisible(); }, 120000));
  // A second window for this test only: the tests after it expect the windows they found.
  const bool added = main->GetNumberedWindows(NUMBERED_WATCH).size() < 2;
  if (added) main->AddWatchWindow();
  ASSERT_TRUE(Watch(0) && Watch(1));
  // The windows are shared with other tests; a leftover expression would end the wait after the
  // open at once and spoil the exact list comparisons.
  Watch(0)->Clear();
  Watch(1)->Clear();
  SysVar_SetValue(SysVar_GetInfo(PREF_SESSION_SAVE_FLAGS), 0);

  QTemporaryDir dir;
  const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf");
  const QString project = WriteSimProject(dir, QStringLiteral("watch.cvproj"), elf, QString());
  const QString userPath = CProject::GetUserFilePath(project);
  // Written before the project opens, since opening reads it. One line goes to each of the two
  // windows, and the third names a window that is not there. The comma inside f(1, 2) must not
  // split the quoted expression.
  ASSERT_EQ(CUserFile::Write(userPath,
                             {"WatchedExpression=\"demo_samples\", RefreshRate=5, Window=Watched Data 1",
                              "WatchedExpression=\"f(1, 2)\", MemoryZone=\"AHB-AP\", Window=Watched Data 2",
                              "WatchedExpression=\"later\", Window=Watched Data 9"}),
            0);
  ASSERT_TRUE(OpenProjectFile(project, elf));
  ASSERT_TRUE(WaitFor([] { return !Watch(0)->GetExpressions().isEmpty(); }, 120000));
  EXPECT_EQ(Watch(0)->GetExpressions(), QStringList{"demo_samples"});
  EXPECT_EQ(Watch(1)->GetExpressions(), QStringList{"f(1, 2)"});
  CWatchDataModel* model = Watch(0)->GetWatchModel();
  EXPECT_EQ(model->index(0, 0).data(ROLE_REFRESH_RATE).toInt(), 5);

  Watch(0)->AddItemByText(QStringLiteral("matrix[1][2]"));
  // Row 1 is the expression just added, behind demo_samples in row 0. The value 16 comes back in
  // the file as DISPLAY_FORMAT_HEX.
  model->setData(model->index(1, 0), 16, ROLE_DISPLAY_FORMAT);
  CProject::Instance()->Close();
  // Parsed afresh from disk after the close, so the comparison sees what was written and not what
  // the windows hold.
  const QStringList lines = CUserFile(userPath).FindLines(QStringLiteral("WatchedExpression"));
  // The order counts: the kept line comes first, then window 1 in row order, then window 2.
  // Settings a row does not have are left out, as RefreshRate is for matrix[1][2].
  EXPECT_EQ(lines,
            (QStringList{"WatchedExpression=\"later\", Window=Watched Data 9",
                         "WatchedExpression=\"demo_samples\", RefreshRate=5, Window=Watched Data 1",
                         "WatchedExpression=\"matrix[1][2]\", DisplayFormat=DISPLAY_FORMAT_HEX, "
                         "Window=Watched Data 1",
                         "WatchedExpression=\"f(1, 2)\", MemoryZone=\"AHB-AP\", Window=Watched Data 2"}))
      << "the lines of a window that does not exist are kept for it";
  if (added) main->RemoveWatchWindow(Watch(1));
}

}  // namespace
}  // namespace watch_user_file

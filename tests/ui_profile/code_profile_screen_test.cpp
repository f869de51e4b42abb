// The code profile window on a real X server (xvfb_window.sh), with the counts of a real run of
// cm4_excmodel (the QEMU single steps, expected/cm4_excmodel.counts.txt): the tree by functions and by
// files as the X server shows it, each left as a screenshot beside the test, and the empty window's text.
// Without an X server the tests skip.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <functional>
#include <memory>

#include "code_profile_test_support.h"
#include "foundation/conversions.h"
#include "ui/framework/dock_window.h"
#include "ui/framework/tree_view.h"
#include "ui/windows/profile/code_profile_window.h"

namespace code_profile_screen {

using namespace code_profile_test;

class CodeProfileScreenTest : public CodeProfileModelTest {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
    Open("cm4_excmodel.elf");
    if (!opened) return;
    // The window's model must be the first one: the hooks and the static operations act on it. It sits
    // in a dock as in the main window (the framework's empty-window frame needs one).
    model.reset();
    dock = std::make_unique<CDockWindow>(nullptr);
    dock->setWindowTitle(QStringLiteral("Code Profile"));
    window = new CCodeProfileWindow(dock.get());
    ASSERT_EQ(CCodeProfileWindow::GetInstance(), window);
    dock->setWidget(window);
    window->Init();
    window->EnsureInitialized();
    m = window->GetDataModel();
    CCodeProfileWindow::RemoveAllFilters();
  }
  void TearDown() override {
    if (window) {
      CCodeProfileWindow::RemoveAllFilters();
      dock.reset();  // and the window with it
      window = nullptr;
    }
    CodeProfileModelTest::TearDown();
  }
  // The counts of the run into the counter tables, through the store as the intake writes them.
  // Also the function line of the file: its name, instructions and covered instructions by the steps.
  U64 LoadRunCounts() {
    QFile file(QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_profile/expected/cm4_excmodel.counts.txt"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    U64 total = 0;
    for (const QByteArray& raw : file.readAll().split('\n')) {
      const QList<QByteArray> f = raw.split(' ');
      if (f.size() == 5 && f[0] == "function") {
        function = QString::fromUtf8(f[1]);
        functionInsts = f[2].toULongLong();
        functionCovered = f[3].toULongLong();
      }
      if (f.size() != 3) continue;
      const U64 fetched = f[1].toULongLong();
      Set(f[0].toULongLong(nullptr, 16), fetched, f[2].toULongLong());
      total += fetched;
    }
    SetTotal(total);
    return total;
  }
  // The window's pixels as the X server holds them (the dock's title bar left out).
  QImage Grab() {
    const QPoint at = window->mapTo(dock.get(), QPoint(0, 0));
    return dock->screen()
        ->grabWindow(dock->winId(), at.x(), at.y(), window->width(), window->height())
        .toImage();
  }
  // Dark pixels (text) inside the rectangle of the window's image.
  static int DarkPixels(const QImage& shot, const QRect& r) {
    int dark = 0;
    const QRect inside = r.intersected(shot.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
      for (int x = inside.left(); x <= inside.right(); ++x) dark += qGray(shot.pixel(x, y)) < 96;
    return dark;
  }
  // The row of the view that shows the node, across the viewport, in window coordinates.
  QRect RowRect(const QModelIndex& source) {
    CTreeView* view = window->GetTreeView();
    QRect row = view->visualRect(window->MapFromSourceIndex(source));
    row.setLeft(0);
    row.setWidth(view->viewport()->width());
    return QRect(view->viewport()->mapTo(window, row.topLeft()), row.size());
  }
  // Grabs until the X server holds text in the rectangle; the last grab either way.
  QImage GrabWithTextIn(const std::function<QRect()>& rect) {
    QElapsedTimer t;
    t.start();
    QImage shot;
    do {
      QCoreApplication::processEvents();
      window->repaint();
      shot = Grab();
      if (DarkPixels(shot, rect()) > 5) break;
      QTest::qWait(20);
    } while (t.elapsed() < 120000);
    return shot;
  }
  QModelIndex TopRowNamed(const QString& filterText) {
    for (int row = 0; row < m->rowCount(); ++row)
      if (m->NodeOf(m->index(row, 0)).GetFilterText() == filterText) return m->index(row, 0);
    return QModelIndex();
  }

  // The dock shown with the window at the size given.
  void Show(int width, int height) {
    dock->resize(width, height);
    dock->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dock.get(), 120000));
  }

  QString function;
  U64 functionInsts = 0, functionCovered = 0;
  std::unique_ptr<CDockWindow> dock;
  CCodeProfileWindow* window = nullptr;
  CCodeProfileDataModel* m = nullptr;
};

TEST_F(CodeProfileScreenTest, ByFunctionsAndByFilesWithTheCountsOfARun) {
  if (!opened) return;
  const U64 total = LoadRunCounts();
  Show(900, 480);
  window->ProcessLiveData();
  EXPECT_EQ(window->GetStatusText().startsWith(QStringLiteral("Code Profile Instruction Count: ") +
                                               Util_FormatUInt64Grouped(total, true, false)),
            true);
  // Heaviest first, as a user sorts it, and every column as wide as its texts (a double click on each
  // divider).
  window->GetTreeView()->sortByColumn(5, Qt::DescendingOrder);
  for (int column = 0; column < m->columnCount(); ++column) window->ResizeColumnToContents(column);

  // By functions: it_func, which the run spent its time in, is a row with its text on the server.
  ASSERT_EQ(function, QStringLiteral("it_func"));
  const QModelIndex itFunc = TopRowNamed(function);
  ASSERT_TRUE(itFunc.isValid());
  EXPECT_GT(m->NodeOf(itFunc).Stats[1].FetchCount, 0u);
  // Its instruction coverage as the steps give it.
  EXPECT_TRUE(m->data(itFunc.siblingAtColumn(2))
                  .toString()
                  .endsWith(QStringLiteral("(%1/%2)").arg(functionCovered).arg(functionInsts)))
      << m->data(itFunc.siblingAtColumn(2)).toString().toStdString();
  const QImage byFunctions = GrabWithTextIn([&] { return RowRect(itFunc); });
  ASSERT_EQ(byFunctions.size(), window->size() * window->devicePixelRatio());
  byFunctions.save(QStringLiteral("code_profile_by_functions.png"));
  EXPECT_GT(DarkPixels(byFunctions, RowRect(itFunc)), 5);
  QHeaderView* header = window->GetTreeView()->header();
  const QRect headerRect(header->mapTo(window, QPoint(0, 0)), header->size());
  EXPECT_GT(DarkPixels(byFunctions, headerRect), 5) << "the column titles";

  // By files, through the action the user checks: the top rows are source files, it_func's among them.
  window->GetAction("actionCPGroupBySrcFile")->trigger();
  ASSERT_TRUE(m->GetOptions() & CCodeProfileDataModel::OPTION_GROUP_BY_FILES);
  window->ProcessLiveData();
  for (int column = 0; column < m->columnCount(); ++column) window->ResizeColumnToContents(column);
  ASSERT_GT(m->rowCount(), 1);
  CCodeProfileNode* itFuncNode = nullptr;
  Walk(m->GetRoot(), [&](CCodeProfileNode& n) {
    if (n.Kind == CPN_FUNCTION && n.GetFilterText() == QLatin1String("it_func")) itFuncNode = &n;
  });
  ASSERT_NE(itFuncNode, nullptr);
  ASSERT_NE(itFuncNode->Parent, nullptr);
  ASSERT_EQ(itFuncNode->Parent->Kind, U32(CPN_SRC_FILE));
  const QModelIndex file = m->index(itFuncNode->Parent->Row, 0);
  EXPECT_GE(m->NodeOf(file).Stats[1].FetchCount, itFuncNode->Stats[1].FetchCount);
  const QImage byFiles = GrabWithTextIn([&] { return RowRect(file); });
  byFiles.save(QStringLiteral("code_profile_by_files.png"));
  EXPECT_GT(DarkPixels(byFiles, RowRect(file)), 5);
  EXPECT_NE(byFiles, byFunctions);
  window->GetAction("actionCPGroupBySrcFile")->trigger();
}

// Emptied, the window shows the framework's frame with the text for no connection and no button.
TEST_F(CodeProfileScreenTest, EmptyWindowShowsItsText) {
  if (!opened) return;
  Show(500, 300);
  window->Clear();
  ASSERT_TRUE(window->IsEmpty());
  // The framework fills the frame when it paints the empty window.
  QLabel* label = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        window->repaint();
        for (QLabel* l : window->findChildren<QLabel*>())
          if (l->text() == QLatin1String("no symbols") && l->isVisible()) label = l;
        return label != nullptr;
      },
      120000));
  const auto labelRect = [&] { return QRect(label->mapTo(window, QPoint(0, 0)), label->size()); };
  const QImage shot = GrabWithTextIn(labelRect);
  shot.save(QStringLiteral("code_profile_empty.png"));
  EXPECT_GT(DarkPixels(shot, labelRect()), 5);
}

}  // namespace code_profile_screen

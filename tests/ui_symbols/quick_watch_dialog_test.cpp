// The quick-watch dialog's history and its settings, read back by an independent reader.
#include <gtest/gtest.h>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include "app/wiring.h"
#include "debuginfo/elfw.h"
#include "foundation/app_data.h"
#include "tests/expr/expr_test_support.h"
#include "tests/ui_symbols/symbols_fixture.h"
#include "ui/windows/symbols/quick_watch_dialog.h"
#include "ui/windows/symbols/watch_window.h"

namespace {

// Numbers run upward from `from`, so Texts(0, 100) gives "v0" to "v99", a list of a hundred
// distinct entries.
QStringList Texts(int from, int count) {
  QStringList texts;
  for (int i = from; i < from + count; ++i) texts << QStringLiteral("v%1").arg(i);
  return texts;
}

}  // namespace

// Each case puts its history straight into the combo box, past the rules of SetExpression, and
// then makes one SetExpression call, so the result shows that single call's effect.
TEST(QuickWatch, HistoryRules) {
  Wiring_InstallAll();
  struct Case {
    const char* what;
    QStringList history;
    QString text;
    QStringList after;
    // An index of -1 means that the current index is not checked for this case.
    int current;
  };
  // In the last case the box already holds "v0" to "v99", so "new" must leave these hundred
  // entries as they are, while the edit field and the value view still take it.
  const std::vector<Case> cases = {
      {"an existing entry is selected, not added or moved", {"a", "b", "c"}, "b", {"a", "b", "c"}, 1},
      {"a new entry goes to the end", {"a", "b"}, "c", {"a", "b", "c"}, 2},
      {"letter case makes a separate entry", {"abc"}, "ABC", {"abc", "ABC"}, 1},
      {"a full history takes no more", Texts(0, 100), "new", Texts(0, 100), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The whole history is compared below, so a dialog kept from the case before would bring its
    // entries along.
    CQuickWatchDialog dialog;
    dialog.GetExpressionBox()->addItems(c.history);
    dialog.SetExpression(c.text);
    EXPECT_EQ(dialog.GetHistory(), c.after);
    if (c.current >= 0) {
      EXPECT_EQ(dialog.GetExpressionBox()->currentIndex(), c.current);
    }
    EXPECT_EQ(dialog.GetExpressionBox()->currentText(), c.text);
    EXPECT_EQ(dialog.GetValueView()->GetExpressions(), QStringList{c.text}) << "shown whether kept or not";
  }
}

// The values take two ways back: through the settings file on disk, parsed by a Python script, and
// through RestoreSettings in a second dialog.
TEST(QuickWatch, SettingsReadBackByConfigParser) {
  Wiring_InstallAll();
  {
    CQuickWatchDialog dialog;
    for (const char* e : {"first", "second", "third", "fourth", "fifth", "sixth"}) dialog.SetExpression(e);
    // Index 4 is "fifth", neither the first entry nor the last one added. Only so does the saved
    // order show that the current entry is moved to the front.
    dialog.GetExpressionBox()->setCurrentIndex(4);
    dialog.resize(640, 360);
    dialog.GetValueView()->GetTreeView()->header()->resizeSection(0, 123);
    dialog.SaveSettings();
  }
  // The script reads the file from disk, so the settings must be written out before it starts.
  ASSERT_TRUE(AppData_Save());
  QProcess python;
  // GuiEnvironment points XDG_CONFIG_HOME at a temporary folder, so the path lies there and not in
  // the settings of the user who runs the tests.
  python.start(QStringLiteral("python3"),
               {QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_symbols/read_quick_watch_settings.py"),
                qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/TARVEX/Corvane.conf")});
  // This is also false when python3 cannot be started, and the test then ends before it looks at
  // an exit code.
  ASSERT_TRUE(python.waitForFinished(60000));
  ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  // Without trimmed() the newline at the end of the output would give an empty fifth element.
  const QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).trimmed().split('\n');
  // Must be fatal, since the checks below index lines[0] to lines[3].
  ASSERT_EQ(lines.size(), 4);
  // The current entry first, then the others in their order.
  EXPECT_EQ(lines[0], QStringLiteral("Expressions=fifth, first, second, third, fourth, sixth"));
  EXPECT_EQ(lines[1], QStringLiteral("Width=640"));
  EXPECT_EQ(lines[2], QStringLiteral("Height=360"));
  // Only section 0 was given a width, so the sizes after "123, " are left open.
  EXPECT_TRUE(lines[3].startsWith(QLatin1String("ColumnSizes=123, "))) << lines[3].toStdString();

  CQuickWatchDialog again;
  again.RestoreSettings();
  // The saved order becomes the new history order: "fifth" now stands first instead of at index 4.
  EXPECT_EQ(again.GetHistory(), (QStringList{"fifth", "first", "second", "third", "fourth", "sixth"}));
  EXPECT_EQ(again.width(), 640);
  EXPECT_EQ(again.GetValueView()->GetTreeView()->header()->sectionSize(0), 123);
}

TEST(QuickWatch, KeyPressInTheTreeReadsTheValueAgain) {
  Wiring_InstallAll();
  CQuickWatchDialog dialog;
  dialog.SetExpression(QStringLiteral("x"));
  dialog.show();
  ASSERT_TRUE(WaitFor([&] { return dialog.isVisible(); }));
  QTreeView* view = dialog.GetValueView()->GetTreeView();
  // The spy counts from here on, so signals sent while the dialog was being filled and shown do
  // not satisfy the wait below.
  QSignalSpy evaluated(dialog.GetValueView(), &CWindow::ContentChanged);
  QTest::keyClick(view->viewport(), Qt::Key_Down);
  EXPECT_TRUE(WaitFor([&] { return evaluated.count() > 0; }, 120000));
}

// On screen under Xvfb (CORVANE_QUICK_WATCH_SHOT names the picture): a structure of cm4_o0 from the
// program image, expanded, its members' values read. Offscreen the same state is built and checked.
TEST(QuickWatchShot, StructureExpanded) {
  Wiring_InstallAll();
  // The type sizes come from the core plug-in the project's device loads; none is loaded here.
  Core::CTypeInfoQuery = exprtest::Ilp32Query;
  ASSERT_EQ(ELFW_Open(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf")), 0);
  {
    // The inner scope destroys the dialog before the program is closed and the type query is
    // reset.
    CQuickWatchDialog dialog;
    dialog.SetExpression(QStringLiteral("sensors"));
    dialog.show();
    ASSERT_TRUE(WaitFor([&] { return dialog.isVisible(); }));
    CWatchWindow* values = dialog.GetValueView();
    // SymbolsHost::Show does this for docked windows. This view sits in the dialog, so the test
    // enables and activates it itself.
    values->SetEnabled(true);
    values->SetActive(true);
    QTreeView* view = values->GetTreeView();
    ASSERT_TRUE(WaitFor([&] { return view->model()->rowCount() > 0; }));
    const QModelIndex top = view->model()->index(0, 0);
    EXPECT_EQ(top.data().toString(), QStringLiteral("sensors"));
    view->expand(top);
    // The children may arrive some time after expand(). Asked for too early, index(0, 0, top)
    // would be invalid and the next steps would work on nothing.
    ASSERT_TRUE(WaitFor([&] { return view->model()->rowCount(top) > 0; }));
    const QModelIndex first = view->model()->index(0, 0, top);
    view->expand(first);
    ASSERT_TRUE(WaitFor([&] { return view->isExpanded(first) && view->model()->rowCount(first) >= 3; }));
    // Having rows does not mean that their values are read. This runs the window's update step
    // until the rows on screen report request state 1; rows out of view are not waited for.
    ASSERT_TRUE(WaitForVisibleRows(values));
    // Members from the program's initialised data, as gdb prints them at the first breakpoint.
    QStringList rows;
    for (int r = 0; r < view->model()->rowCount(first); ++r) {
      const QModelIndex m = view->model()->index(r, SYMBOLS_COL_VALUE, first);
      // Joins the name in column 0 and the value cell, so "gain" and "3" become "gain=3".
      rows << m.siblingAtColumn(0).data().toString() + u'=' + m.data().toString();
    }
    // The list is searched for whole elements, so a row "gain=30" would not pass for "gain=3".
    EXPECT_TRUE(rows.contains(QStringLiteral("name=\"temp\""))) << rows.join(u' ').toStdString();
    for (const char* member : {"offset=-40", "gain=3", "scale=0.5", "mode=MODE_RUN (1)"})
      EXPECT_TRUE(rows.contains(QString::fromLatin1(member)))
          << member << ": " << rows.join(u' ').toStdString();
    const QByteArray path = qgetenv("CORVANE_QUICK_WATCH_SHOT");
    if (!path.isEmpty()) {
      const QImage image = dialog.grab().toImage();
      ASSERT_FALSE(image.isNull());
      // Text on the rows: more than the background colour in the tree's area.
      const QRect tree(view->mapTo(&dialog, QPoint(0, 0)), view->size());
      // Every third pixel in both directions is enough: a tree of 300 by 200 pixels gives 100 by
      // 67 samples. A blank area would leave one colour in the set, and at least five are asked
      // for.
      QSet<QRgb> colours;
      for (int y = tree.top(); y < tree.bottom(); y += 3)
        for (int x = tree.left(); x < tree.right(); x += 3) colours.insert(image.pixel(x, y));
      EXPECT_GT(colours.size(), 4);
      // No format is given, so Qt takes it from the file name's suffix; the variable needs a name
      // such as shot.png.
      EXPECT_TRUE(image.save(QString::fromLocal8Bit(path)));
    }
  }
  ELFW_Close();
  // The pointer is shared by the whole test program, so it is put back for the tests that follow.
  Core::CTypeInfoQuery = nullptr;
}

// A type's name has no value: the dialog says so instead of showing it out of scope; a variable of the
// program is shown as before, and the line goes.
TEST(QuickWatch, ATypeNameIsNoExpression) {
  Wiring_InstallAll();
  Core::CTypeInfoQuery = exprtest::Ilp32Query;
  ASSERT_EQ(ELFW_Open(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf")), 0);
  CQuickWatchDialog dialog;
  // The order matters, as both names go to the same dialog: "uint32_t" brings the message up, and
  // the unknown name after it must hide it again and be kept as an expression.
  for (const char* type : {"uint32_t", "struct_that_is_no_type"}) {
    SCOPED_TRACE(type);
    const bool isType = QByteArray(type) == "uint32_t";
    dialog.SetExpression(QString::fromLatin1(type));
    EXPECT_EQ(dialog.GetValueView()->GetExpressions().isEmpty(), isType);
    // The dialog is not shown here, so isVisible() would be false for the label either way;
    // isHidden() tells whether the label itself was hidden.
    EXPECT_EQ(dialog.GetMessageLabel()->isHidden(), !isType);
    if (isType) {
      EXPECT_EQ(dialog.GetMessageLabel()->text(), QStringLiteral("uint32_t is a type, not an expression"));
    }
  }
  dialog.SetExpression(QStringLiteral("sensors"));
  EXPECT_EQ(dialog.GetValueView()->GetExpressions(), QStringList{QStringLiteral("sensors")});
  EXPECT_TRUE(dialog.GetMessageLabel()->isHidden());
}

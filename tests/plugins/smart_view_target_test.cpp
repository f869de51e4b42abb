// A SmartView window of the running program: the sample globals script on cm4_o0.elf halted on the simulated
// Cortex-M4 at the return from compute_run, chosen from the drop-down of the main window's first SmartView
// window; its cells equal what gdb-multiarch printed on QEMU at the same address (qemu_values.py).
#include <QAbstractItemView>
#include <QAction>
#include <QDockWidget>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTreeView>

#include "foundation/app.h"
#include "plugins_test_support.h"
#include "target/device_event.h"
#include "ui/widgets/small_views.h"
#include "ui/windows/plugins/smart_view_window.h"

namespace {

// The entries the window's page drop-down offers, as a user sees them.
QStringList DropDownEntries(const CSmartViewWindow* w) {
  QStringList entries;
  if (const QComboBox* box = w->GetDropDown())
    for (int i = 0; i < box->count(); ++i) entries << box->itemText(i);
  return entries;
}

// gdb's values by expression, from the committed answers.
QMap<QString, QString> GdbValues() {
  QMap<QString, QString> values;
  QFile f(QStringLiteral(CORVANE_SOURCE_DIR "/tests/plugins/expected/cm4_o0.after_compute_run.gdb.txt"));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
  for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    values.insert(line.section(QLatin1Char('\t'), 0, 0), line.section(QLatin1Char('\t'), 1));
  return values;
}

// The expected rows of the two pages in gdb's terms.
QList<QStringList> ExpectedValues(const QMap<QString, QString>& gdb) {
  const QStringList history =
      gdb.value(QStringLiteral("history")).mid(1).chopped(1).split(QStringLiteral(", "));
  static const QRegularExpression flags(QStringLiteral("count = (\\d+), delta = (-?\\d+)"));
  const QRegularExpressionMatch f = flags.match(gdb.value(QStringLiteral("status_flags")));
  static const QRegularExpression banner(QStringLiteral("\"(.*)\""));
  return {{"current_mode", gdb.value(QStringLiteral("current_mode"))},
          {"last_value.u", gdb.value(QStringLiteral("last_value.u"))},
          {"last_value.i", gdb.value(QStringLiteral("last_value.i"))},
          {"filter_state", gdb.value(QStringLiteral("filter_state"))},
          {"status_flags.count", f.captured(1)},
          {"status_flags.delta", f.captured(2)},
          {"history[0]", history.value(0)},
          {"history[15]", history.value(15)},
          {"matrix[2][3]", gdb.value(QStringLiteral("matrix")).section(QStringLiteral(", "), -1).remove('}')},
          {"banner", banner.match(gdb.value(QStringLiteral("banner"))).captured(1)}};
}

QList<QStringList> ExpectedSensors(const QMap<QString, QString>& gdb) {
  static const QRegularExpression sensor(QStringLiteral(
      "name = \"(\\w+)[^\"]*\", offset = (-?\\d+), gain = (\\d+), .*?mode = (\\w+), .*?scale = ([\\d.]+)"));
  QList<QStringList> rows;
  auto it = sensor.globalMatch(gdb.value(QStringLiteral("sensors")));
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    rows << QStringList{m.captured(1), m.captured(2), m.captured(3), m.captured(4), m.captured(5)};
  }
  return rows;
}

QList<QStringList> Rows(CSmartViewWindow* w) {
  QList<QStringList> rows;
  for (int r = 0; r < w->GetNumRows(); ++r) {
    QStringList row;
    for (int c = 0; c < w->GetNumColumns(); ++c) row << w->GetValue(r, c);
    rows << row;
  }
  return rows;
}

// The engine writes numbers with six significant digits, gdb with all of them: numbers compare to six.
void ExpectSameRows(const QList<QStringList>& shown, const QList<QStringList>& gdb) {
  ASSERT_EQ(shown.size(), gdb.size());
  for (int r = 0; r < shown.size(); ++r) {
    ASSERT_EQ(shown[r].size(), gdb[r].size()) << r;
    for (int c = 0; c < shown[r].size(); ++c) {
      bool a = false, b = false;
      const double x = shown[r][c].toDouble(&a), y = gdb[r][c].toDouble(&b);
      if (a && b)
        EXPECT_LE(qAbs(x - y), 5e-6 * qMax(1.0, qAbs(y)))
            << shown[r][c].toStdString() << " " << gdb[r][c].toStdString();
      else
        EXPECT_EQ(shown[r][c], gdb[r][c]) << r << "," << c;
    }
  }
}

// On an X server with xdotool the drop-down's entry is chosen by a real mouse click. Elsewhere the entry is
// chosen as the click chooses it.
bool OnX() {
  return QGuiApplication::platformName() == QLatin1String("xcb") &&
         !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

void XClick(const QPoint& global) {
  QProcess::execute(QStringLiteral("xdotool"),
                    {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
                     QStringLiteral("click"), QStringLiteral("1")});
}

void Choose(CComboBox* dropDown, const QString& entry) {
  const int index = dropDown->findText(entry);
  ASSERT_GE(index, 0) << entry.toStdString();
  if (!OnX()) {
    dropDown->setCurrentIndex(index);
    return;
  }
  // The list opens under the pointer in some styles, so a click that opens it can also close it: the list is
  // opened directly and the entry clicked.
  QApplication::setEffectEnabled(Qt::UI_AnimateCombo, false);
  QAbstractItemView* list = dropDown->view();
  // The pointer may reach the list before the X server shows it: the click is repeated while it stays open.
  for (int attempt = 0; attempt < 5 && dropDown->currentText() != entry; ++attempt) {
    if (!list->isVisible()) dropDown->showPopup();
    ASSERT_TRUE(WaitFor([list] { return list->isVisible(); }, 120000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window(), 120000));
    const QRect row = list->visualRect(list->model()->index(index, 0));
    XClick(list->viewport()->mapToGlobal(row.center()));
    WaitFor([&] { return dropDown->currentText() == entry; }, 120000);
  }
  EXPECT_EQ(dropDown->currentText(), entry);
  ASSERT_TRUE(WaitFor([list] { return !list->isVisible(); }, 120000));
}

// The window's picture and its table as text, beside the test program, for a look after the run.
void Keep(CSmartViewWindow* window, const QString& name) {
  const QString base = QCoreApplication::applicationDirPath() + QStringLiteral("/smart_view_") + name;
  // The page's view gets its place at the next layout pass.
  QTreeView* view = window->GetCurrentView();
  ASSERT_TRUE(view);
  EXPECT_TRUE(
      WaitFor([view] { return view->isVisible() && view->height() > 50 && view->width() > 50; }, 120000));
  const QPixmap picture = window->grab();
  EXPECT_FALSE(picture.isNull());
  EXPECT_TRUE(picture.save(base + QStringLiteral(".png")));
  QFile text(base + QStringLiteral(".txt"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly | QIODevice::Text));
  for (const QStringList& row : Rows(window))
    text.write((row.join(QLatin1Char('\t')) + QLatin1Char('\n')).toUtf8());
}

class SmartViewTarget : public PluginScripts {
 protected:
  void SetUp() override {
    main = MainWindow();
    PluginScripts::SetUp();
  }
  CMainWindow* main = nullptr;
};

TEST_F(SmartViewTarget, PagesOfTheHaltedProgramEqualGdbOnQemu) {
  OpenProgram(main, dir, "CVSIM-M4F", FixtureProgram("cm4_o0"));
  if (HasFatalFailure()) return;
  // The user's way: the command loads the script, the View menu shows the first SmartView window.
  const QString script = QStringLiteral(CORVANE_SOURCE_DIR "/tests/plugins/scripts/smartview_globals.js");
  EXPECT_EQ(ConsoleLines(QStringLiteral("Project.SetSmartViewPlugin(\"%1\")").arg(script)).filter("rror"),
            QStringList());
  auto* window = qobject_cast<CSmartViewWindow*>(main->GetSmartViewWindow(0));
  ASSERT_TRUE(window);
  auto* dock = qobject_cast<QDockWidget*>(window->parentWidget());
  ASSERT_TRUE(dock);
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main, 120000));
  dock->show();
  ASSERT_TRUE(WaitFor([window] { return window->IsVisible(); }, 120000));
  // Empty, the window paints its frame and shows the drop-down above it.
  EXPECT_TRUE(window->IsEmpty());
  EXPECT_TRUE(WaitFor([window] { return window->GetDropDown()->isVisible(); }, 120000));
  EXPECT_EQ(DropDownEntries(window), (QStringList{"Firmware globals/Values", "Firmware globals/Sensors"}));

  ASSERT_TRUE(StartAtMain());
  ASSERT_TRUE(ContinueTo(0x7A));

  const QMap<QString, QString> gdb = GdbValues();
  CComboBox* dropDown = window->GetDropDown();
  Choose(dropDown, QStringLiteral("Firmware globals/Values"));
  if (HasFatalFailure()) return;
  Keep(window, QStringLiteral("values"));
  EXPECT_EQ(window->GetWindowTitle(), QStringLiteral("SmartView 1 (Firmware globals/Values)"));
  EXPECT_EQ(dock->windowTitle(), QStringLiteral("SmartView 1 (Firmware globals/Values)"));
  ExpectSameRows(Rows(window), ExpectedValues(gdb));
  Choose(dropDown, QStringLiteral("Firmware globals/Sensors"));
  if (HasFatalFailure()) return;
  Keep(window, QStringLiteral("sensors"));
  const QList<QStringList> sensors = ExpectedSensors(gdb);
  EXPECT_EQ(sensors.size(), 3);
  ExpectSameRows(Rows(window), sensors);
  EXPECT_FALSE(window->IsEmpty());

  ConsoleLines(QStringLiteral("Break.ClearAll()"));
  ConsoleLines(QStringLiteral("Debug.Stop()"));
  EXPECT_TRUE(WaitFor([] { return !CDevice::GetInstance()->IsConnected(); }, 120000));
  dock->hide();
}

}  // namespace

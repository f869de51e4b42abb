// The view state across a rebuild of the rows, and the CSV export read back by Python's csv module.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>

#include "foundation/file.h"
#include "foundation/log.h"
#include "model_view_fixture.h"

namespace {

// A: 4 with a1, a2; B: 1 with b1; C: 3 with c1, c2; D: 2. Sorted by Value descending: A, C, D, B.
std::unique_ptr<FakeRow> StateRows(bool rebuilt) {
  // The unnamed root is never shown; its children become the top-level rows.
  auto root = std::make_unique<FakeRow>();
  // Gives both columns the same number as sort value, so sorting compares numbers and not text.
  // Children all have 7, which leaves the name as the one thing that tells c1 from c2.
  const auto add = [&](const char* name, int value, QStringList children) {
    FakeRow* row = root->Add({QString::fromLatin1(name), QString::number(value)}, {value, value});
    for (const QString& c : children) row->Add({c, QStringLiteral("7")}, {7, 7});
  };
  if (!rebuilt) {
    add("A", 4, {QStringLiteral("a1"), QStringLiteral("a2")});
    add("B", 1, {QStringLiteral("b1")});
    add("C", 3, {QStringLiteral("c1"), QStringLiteral("c2")});
    add("D", 2, {});
  } else {  // shuffled, B removed, E added
    // Model row 0 was A and is now D, while A has moved to row 3. An expansion restored by row
    // number would open the wrong rows here. E gets a child so that it could be expanded by
    // mistake.
    add("D", 2, {});
    add("E", 0, {QStringLiteral("e1")});
    add("C", 3, {QStringLiteral("c1"), QStringLiteral("c2")});
    add("A", 4, {QStringLiteral("a1"), QStringLiteral("a2")});
  }
  return root;
}

// Searches the view's model, so the row found is the one in the sorted order on screen. A rebuild
// makes old indexes useless, which is why callers look the name up afresh each time. A name that
// is gone gives an invalid index, and the view reports that as not expanded.
QModelIndex TopRow(CTestModelViewWindow& w, const QString& name) {
  QAbstractItemModel* m = w.view->model();
  for (int r = 0; r < m->rowCount(); ++r)
    if (m->index(r, 0).data().toString() == name) return m->index(r, 0);
  return QModelIndex();
}

}  // namespace

TEST(ModelViewState, ExpansionFollowsRowIdsAndTheOtherPartsComeBackUnlessKept) {
  ModelViewTestApp();
  CTestModelViewWindow w(QStringLiteral("State"), {QStringLiteral("Name"), QStringLiteral("Value")});
  w.model->Reset(StateRows(false));
  w.ShowOffscreen();
  w.view->header()->setSortIndicator(1, Qt::DescendingOrder);
  ProcessEvents();
  // The row path checked below depends on this order: by descending value the rows are A 4, C 3, D
  // 2, B 1. In model order, row 1 would be B.
  ASSERT_EQ(w.view->model()->index(1, 0).data().toString(), QStringLiteral("C"));
  w.ExpandItem(TopRow(w, QStringLiteral("A")));
  w.ExpandItem(TopRow(w, QStringLiteral("C")));
  w.view->header()->resizeSection(0, 180);
  // The Value cell of c2: second child of C, column 1.
  w.SelectItem(w.view->model()->index(1, 1, TopRow(w, QStringLiteral("C"))));
  w.BackupState();
  ASSERT_TRUE(w.HasStateBackup());
  // The path counts rows as displayed, from the top level down: C is view row 1 (its model row is
  // 2) and c2 is row 1 below it. After the rebuild the descending order is A, C, D, E, so the same
  // path leads to c2 again once the sort is back.
  EXPECT_EQ(w.GetStateBackup()->CurrentRowPath, (QList<I32>{1, 1}));

  // Moves every part away from its backed-up value: sort column 0 instead of 1, width 60 instead
  // of 180, nothing expanded. Whatever matches the backup afterwards can only have come from
  // RestoreState.
  const auto rebuild = [&] {
    w.model->Reset(StateRows(true));
    w.view->header()->setSortIndicator(0, Qt::AscendingOrder);
    w.view->header()->resizeSection(0, 60);
    w.view->collapseAll();
    ProcessEvents();
  };
  const struct {
    // The flags name the parts to leave as they are, so they work against the four booleans: true
    // means that the part must come back from the backup.
    VIEW_STATE_ELEM_FLAGS Flags;
    bool Expansion, Width, Sort, Current;
  } cases[] = {
      {VIEW_STATE_ELEM_NONE, true, true, true, true},
      {VIEW_STATE_ELEM_EXPANSION, false, true, true, true},
      {0x3E, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Flags);
    rebuild();
    w.RestoreState(c.Flags);
    ProcessEvents();
    EXPECT_EQ(w.view->isExpanded(TopRow(w, QStringLiteral("A"))), c.Expansion);
    EXPECT_EQ(w.view->isExpanded(TopRow(w, QStringLiteral("C"))), c.Expansion);
    EXPECT_FALSE(w.view->isExpanded(TopRow(w, QStringLiteral("E"))));
    // Comparing the result of the test with the expected boolean covers both outcomes: 180 when
    // the width is restored, the rebuild's 60 when it is kept.
    EXPECT_EQ(w.view->header()->sectionSize(0) == 180, c.Width);
    EXPECT_EQ(w.view->header()->sortIndicatorSection() == 1, c.Sort);
    const QModelIndex current = w.view->currentIndex();
    if (c.Current) {
      // With the expansion kept collapsed, the selection stops at the deepest ancestor on screen.
      EXPECT_EQ(current.data().toString(), c.Expansion ? QStringLiteral("7") : QStringLiteral("3"));
      EXPECT_EQ(current.column(), 1);
      if (c.Expansion) {
        EXPECT_EQ(current.siblingAtColumn(0).data().toString(), QStringLiteral("c2"));
      }
    }
    // Leaves no current cell behind for the next pass.
    w.view->setCurrentIndex(QModelIndex());
  }
  w.ClearStateBackup();
  EXPECT_FALSE(w.HasStateBackup());
}

namespace {

// Reads the file with a CSV parser that shares no code with the export. A start failure, a timeout
// of 30 seconds or a non-zero exit gives an empty array, so the caller sees it as a wrong row
// count. Python's json.dumps escapes characters outside ASCII, so they survive the pipe whatever
// the output encoding is.
QJsonArray ReadCsvWithPython(const QString& path) {
  QProcess python;
  python.start(QStringLiteral("python3"),
               {QStringLiteral("-c"),
                QStringLiteral("import csv,json,sys\n"
                               "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                               "    print(json.dumps(list(csv.reader(f))))\n"),
                path});
  if (!python.waitForFinished(30000) || python.exitCode() != 0) return {};
  return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

// An index past the last row gives an empty list, not a crash, because QJsonArray::at then returns
// an undefined value.
QStringList Line(const QJsonArray& rows, int i) {
  QStringList fields;
  for (const QJsonValue& v : rows.at(i).toArray()) fields.append(v.toString());
  return fields;
}

QString g_lastError;
void CaptureConsole(const QString& text, I32 messageClass) {
  // A later message of this class replaces the earlier one; others are ignored.
  if (messageClass == 14) g_lastError = text;
}

}  // namespace

TEST(ModelViewExport, VisibleColumnsInDisplayOrderLevelsQuotingAndBars) {
  ModelViewTestApp();
  QTemporaryDir dir;
  CTestModelViewWindow w(QStringLiteral("Export"),
                         {QStringLiteral("Name"), QStringLiteral("Value, hex"), QStringLiteral("Type"),
                          QStringLiteral("Hidden")},
                         true);
  auto root = std::make_unique<FakeRow>();
  FakeRow* s = root->Add(
      {QStringLiteral("s"), QStringLiteral("{...}"), QStringLiteral("struct"), QStringLiteral("x")});
  FakeRow* a =
      s->Add({QStringLiteral("a"), QStringLiteral("12"), QStringLiteral("say \"hi\""), QStringLiteral("x")});
  a->Add({QStringLiteral("b"), QString::fromUtf8("1\u20082"), QStringLiteral("\"q\""), QStringLiteral("x")});
  FakeRow* collapsed =
      root->Add({QStringLiteral("n"), QStringLiteral("5"), QStringLiteral("int"), QStringLiteral("x")});
  // Its parent is never expanded, so this row must be missing from the file.
  collapsed->Add({QStringLiteral("hidden child"), QStringLiteral("1"), QString(), QString()});
  root->Add({QStringLiteral("<enter>"), QString(), QString(), QString()})->Entry = true;
  // In model order, as an unsorted window shows it.
  w.view->setSortingEnabled(false);
  // Switching sorting off does not undo a sort already made; column -1 puts the proxy back into
  // source order.
  w.GetProxy()->sort(-1);
  w.model->Reset(std::move(root));
  w.SetFlag(WINDOW_FLAG_ENTRY_ROW, true);
  w.ShowOffscreen();
  w.ExpandItem(w.view->model()->index(0, 0));
  // The row a, inside s, which had to be expanded first for b to be on screen.
  w.ExpandItem(w.view->model()->index(0, 0, w.view->model()->index(0, 0)));
  w.view->header()->moveSection(2, 0);  // Type first
  // Takes the logical column, so the move before it does not change which column is hidden.
  w.view->header()->setSectionHidden(3, true);
  ProcessEvents();

  const QString path = dir.path() + QStringLiteral("/out.csv");
  QString error;
  QSignalSpy exported(&w, &CWindow::FileExported);
  ASSERT_TRUE(w.Export(path, error));
  ASSERT_EQ(exported.size(), 1);
  EXPECT_EQ(exported.first().first().toString(), path);
  QFile raw(path);
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  // Checked on the raw bytes, because a CSV reader accepts either line ending and would hide the
  // difference.
  EXPECT_FALSE(raw.readAll().contains('\r')) << "lines end in \\n";

  const QJsonArray rows = ReadCsvWithPython(path);
  ASSERT_EQ(rows.size(), 5) << "header, s, a, b, n: no bars, no entry row, no collapsed child\n"
                            << QJsonDocument(rows).toJson().toStdString();
  EXPECT_EQ(Line(rows, 0), (QStringList{"Level", "Type", "Name", "Value, hex"}));
  EXPECT_EQ(Line(rows, 1), (QStringList{"0", "struct", "s", "{...}"}));
  // The level is indented by as many spaces as its number: " 1" for a, "  2" for b.
  EXPECT_EQ(Line(rows, 2), (QStringList{" 1", "say \"hi\"", "a", "12"}));
  EXPECT_EQ(Line(rows, 3), (QStringList{"  2", "q", "b", "1 2"})) << "an already quoted text stays as it is";
  EXPECT_EQ(Line(rows, 4), (QStringList{"0", "int", "n", "5"}));
  // The parser strips the quotes, so whether a field was quoted can only be seen in the file's
  // text.
  const QByteArray text = ZFile::ReadData(path);
  EXPECT_TRUE(text.contains("\n 1,")) << "the level field is never quoted";
  EXPECT_TRUE(text.contains(",12\n")) << "numbers stay bare";

  // The filter bar shown: one more line, with every character kept.
  w.SetFlag(WINDOW_FLAG_FILTER_BAR, true);
  ASSERT_TRUE(WaitFor([&] { return !w.GetFilterHeader()->GetFilterBar()->isHidden(); }));
  // Here 0 means the first column on screen, Type: the text is expected in field 1, right after
  // the level.
  w.GetFilterHeader()->SetFilterText(0, QString::fromUtf8("stru\u00e4*"));
  ASSERT_TRUE(w.Export(path, error));
  const QJsonArray filtered = ReadCsvWithPython(path);
  // Only the header and the filter line are certain, since the filter may leave fewer data rows.
  ASSERT_GE(filtered.size(), 2);
  EXPECT_EQ(Line(filtered, 1).value(0), QStringLiteral("0"));
  EXPECT_EQ(Line(filtered, 1).value(1), QString::fromUtf8("stru\u00e4*"));
  EXPECT_EQ(Line(filtered, 1).size(), 4);

  // An empty path: an in-memory file, announced by its generated name.
  exported.clear();
  ASSERT_TRUE(w.Export(QString(), error));
  ASSERT_EQ(exported.size(), 1);
  const QString virtualName = exported.first().first().toString();
  EXPECT_TRUE(ZFile::IsVirtualFile(virtualName));
  EXPECT_TRUE(ZFile::VirtualFileData(virtualName).startsWith("Level,\"Type\""));

  // A path that cannot be written: message 38, false, nothing announced.
  const LOG_CONSOLE_SINK previous = Log_GetConsoleSink();
  Log_SetConsoleSink(CaptureConsole);
  g_lastError.clear();
  exported.clear();
  EXPECT_FALSE(w.Export(QStringLiteral("/proc/no/such/dir/out.csv"), error));
  // Put back before the checks, so that later messages go to the previous sink again.
  Log_SetConsoleSink(previous);
  EXPECT_TRUE(exported.isEmpty());
  EXPECT_TRUE(g_lastError.contains(QStringLiteral("Invalid filename")) ||
              g_lastError.contains(QStringLiteral("folder")))
      << g_lastError.toStdString();
}

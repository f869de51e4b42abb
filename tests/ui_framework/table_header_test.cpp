// The persisted table header: its "TableHeader" line composed from the live sections, lines read back
// into a stored layout, the layout applied to the sections, and the column names kept in the settings
// store, read there by Python's own INI reader.
#include <gtest/gtest.h>

#include <QStandardItemModel>
#include <memory>

#include "foundation/app_data.h"
#include "foundation/text_utils.h"
#include "test_app.h"
#include "ui/theme/theme.h"
#include "ui/widgets/table_header.h"

// It stands in the global namespace, where QString is declared, because GoogleTest finds it by
// argument-dependent lookup; inside the unnamed namespace below it would not be found. Failed
// comparisons then print the text itself.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// A header named as its owner over a model with the given column names.
struct Header {
  // The labels go into the model first, since they give it its columns and the header takes its
  // sections from the model. The owner name decides which lines the header accepts, so a test's
  // lines have to carry the same name.
  explicit Header(const QStringList& columns, const QString& owner = QStringLiteral("Test Window")) {
    model.setHorizontalHeaderLabels(columns);
    // No Qt parent, so the unique_ptr is the sole owner.
    header = std::make_unique<CTableHeader>(nullptr);
    header->setModel(&model);
    header->SetName(owner);
  }
  // The logical indexes of the visible sections in display order.
  QList<int> Visible() const {
    // Walks the display positions and maps each to its logical index. With section 3 moved to the
    // front and section 2 hidden, the result is 3, 0, 1.
    QList<int> out;
    for (int v = 0; v < header->count(); ++v)
      if (!header->isSectionHidden(header->logicalIndex(v))) out << header->logicalIndex(v);
    return out;
  }
  // Declared before the header and so destroyed after it: the header still has a live model while
  // it is torn down.
  QStandardItemModel model;
  std::unique_ptr<CTableHeader> header;
};

// The expected indexes below are positions in this list: Name is 0, Value 1, Type 2 and Location
// 3.
const QStringList kColumns = {"Name", "Value", "Type", "Location"};

// AppData outlives a single test, and composing a line writes column names into it. It is emptied
// on both sides of a test because names left under "Test Window" would change which columns the
// next header takes for new ones.
class TableHeader : public ::testing::Test {
 protected:
  void SetUp() override { AppData.clear(); }
  void TearDown() override { AppData.clear(); }
};

}  // namespace

// Builds a display order that differs from the logical one, so that mixing up the two kinds of
// index would show in the composed line.
TEST_F(TableHeader, TheLineHasFiveItemsFromTheLiveSections) {
  Header h(kColumns);
  CTableHeader* header = h.header.get();
  EXPECT_EQ(header->minimumHeight(), Util_GetFontLineHeight(FONT_TABLE_HEADER) + 7);
  EXPECT_EQ(header->maximumHeight(), header->minimumHeight());
  header->setStretchLastSection(false);  // the stretched last width would depend on the view
  header->setSectionHidden(2, true);
  // moveSection takes visual positions, so the logical index 3 is translated first. The order
  // becomes Location, Name, Value, with the hidden Type last.
  header->moveSection(header->visualIndex(3), 0);
  // resizeSection takes logical indexes: Name gets 120, Value 80 and Location 90. In display order
  // the line must therefore read 90;120;80.
  header->resizeSection(0, 120);
  header->resizeSection(1, 80);
  header->resizeSection(3, 90);
  header->setSortIndicator(1, Qt::DescendingOrder);
  // The hidden Type is missing from both lists, and the n-th width belongs to the n-th name. The
  // sort column is written by name rather than by index.
  EXPECT_EQ(header->GetUserConfigStr(),
            QStringLiteral("TableHeader=\"Test Window\", SortCol=\"Value\", SortOrder=\"DESCENDING\", "
                           "VisibleCols=[\"Location\";\"Name\";\"Value\"], ColWidths=[90;120;80]"));
  // Writing the line stores all column names, hidden ones too, in logical order.
  EXPECT_EQ(AppData_GetValue({"AppData", "Test Window"}, "ColNames").toStringList(), kColumns);

  // Qt uses section -1 for no sort indicator. It is written as the word None, and the order item
  // is still present.
  header->setSortIndicator(-1, Qt::AscendingOrder);
  EXPECT_TRUE(
      header->GetUserConfigStr().contains(QStringLiteral("SortCol=\"None\", SortOrder=\"ASCENDING\"")));

  // Names are quoted as they are: one with a comma is written but not found again.
  h.model.setHorizontalHeaderItem(0, new QStandardItem(QStringLiteral("Name, full")));
  const QString line = h.header->GetUserConfigStr();
  EXPECT_TRUE(line.contains(QStringLiteral("VisibleCols=[\"Location\";\"Name, full\";\"Value\"]")))
      << line.toStdString();
  ASSERT_TRUE(header->ConfigureUser(line));
  // The comma ends the list although it stands inside quotes: the name itself is lost, and so is
  // Value, which comes after it. Location, column 3, is what remains.
  EXPECT_EQ(header->GetStoredVisibleColumns(), QList<int>({3}));

  // Without a model there are no sections and nothing is accepted.
  CTableHeader bare(nullptr);
  bare.SetName(QStringLiteral("Bare"));
  EXPECT_EQ(bare.GetUserConfigStr(), QStringLiteral("TableHeader=\"Bare\", SortCol=\"None\", "
                                                    "SortOrder=\"ASCENDING\", VisibleCols=[], ColWidths=[]"));
  // Even its own line is refused, because a header without sections knows none of the names a line
  // could list.
  EXPECT_FALSE(bare.ConfigureUser(bare.GetUserConfigStr()));
}

// Each line goes to a fresh header, so the expected values are the line's own effect on the
// defaults: sort column 0, ascending order and empty lists. A refused line has to leave exactly
// these defaults.
TEST_F(TableHeader, ReadingALineKeepsWhatItCanUse) {
  const struct {
    const char* What;
    const char* Line;
    bool Accepted;
    // A logical index, or -1 for the exact word None. A missing item or a name that matches no
    // column, such as "none", gives 0, the first column.
    int SortCol;
    // Matches Qt::SortOrder: 0 is ascending, 1 descending. A missing item means ascending, and so
    // does xxAscendingyy, which contains the word; texts such as "", "None" or "$$" count as
    // descending.
    int SortOrder;
    // Logical indexes in the order the line names them, not in column order: "Location";"Name"
    // gives 3, 0. Unknown and empty names are dropped without leaving a gap.
    QList<int> Visible;
    // One entry for each visible column, matched by position, with 0 where the line has no width
    // left. Unreadable widths take no place: from [10;abc;28;"40"] the 10 is raised to 27, abc is
    // dropped, and 28 and 40 go to the second and third column.
    QList<int> Widths;
  } cases[] = {
      {"a whole line",
       R"(TableHeader="Test Window", SortCol="Value", SortOrder="DESCENDING", VisibleCols=["Location";"Name"], ColWidths=[90;120])",
       true,
       1,
       1,
       {3, 0},
       {90, 120}},
      {"text after // is ignored",
       R"(TableHeader="Test Window", VisibleCols=["Name"] // , SortCol="Value")",
       true,
       0,
       0,
       {0},
       {0}},
      {"$$ cuts a line without //",
       R"(TableHeader="Test Window", VisibleCols=["Name"]$$, SortCol="Value")",
       true,
       0,
       0,
       {0},
       {0}},
      {"$$ stays when // cuts",
       R"(TableHeader="Test Window", VisibleCols=["Name"], SortOrder="$$", SortCol="Value" // x)",
       true,
       1,
       1,
       {0},
       {0}},
      {"None removes the indicator",
       R"(TableHeader="Test Window", SortCol="None", VisibleCols=["Name"])",
       true,
       -1,
       0,
       {0},
       {0}},
      {"none in other case names no column",
       R"(TableHeader="Test Window", SortCol="none", VisibleCols=["Name"])",
       true,
       0,
       0,
       {0},
       {0}},
      {"an empty order is descending",
       R"(TableHeader="Test Window", SortOrder="", VisibleCols=["Name"])",
       true,
       0,
       1,
       {0},
       {0}},
      {"None as order is descending",
       R"(TableHeader="Test Window", SortOrder="None", VisibleCols=["Name"])",
       true,
       0,
       1,
       {0},
       {0}},
      {"ascending inside a longer text",
       R"(TableHeader="Test Window", SortOrder=xxAscendingyy, VisibleCols=["Name"])",
       true,
       0,
       0,
       {0},
       {0}},
      {"narrow widths are raised, others skipped",
       R"(TableHeader="Test Window", VisibleCols=["Name";"Value";"Type"], ColWidths=[10;abc;28;"40"])",
       true,
       0,
       0,
       {0, 1, 2},
       {27, 28, 40}},
      {"unknown names are skipped",
       R"(TableHeader="Test Window", VisibleCols=["Nope";"Type";""], Bogus=1)",
       true,
       0,
       0,
       {2},
       {0}},
      {"a later item replaces an earlier one",
       R"(TableHeader="Test Window", VisibleCols=["Name"], VisibleCols=["Value";"Type"], ColWidths=[50])",
       true,
       0,
       0,
       {1, 2},
       {50, 0}},
      {"an unquoted owner", R"(TableHeader=Test Window, VisibleCols=[Name])", true, 0, 0, {0}, {0}},
      {"another owner", R"(TableHeader="Other Window", VisibleCols=["Name"])", false, 0, 0, {}, {}},
      {"only unknown columns",
       R"(TableHeader="Test Window", VisibleCols=["Nope"], SortCol="Value")",
       false,
       0,
       0,
       {},
       {}},
      {"a later empty list",
       R"(TableHeader="Test Window", VisibleCols=["Name"], VisibleCols=[])",
       false,
       0,
       0,
       {},
       {}},
      {"another first item",
       R"(SortCol="Value", TableHeader="Test Window", VisibleCols=["Name"])",
       false,
       0,
       0,
       {},
       {}},
      {"an empty line", "", false, 0, 0, {}, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.What);
    Header h(kColumns);
    const bool accepted = h.header->ConfigureUser(QString::fromUtf8(k.Line));
    EXPECT_EQ(accepted, k.Accepted);
    // The return value and the stored state have to agree, since ApplyUserConfig takes no argument
    // and goes by the state.
    EXPECT_EQ(h.header->HasValidUserConfig(), k.Accepted);
    EXPECT_EQ(h.header->GetStoredSortColumn(), k.SortCol);
    EXPECT_EQ(h.header->GetStoredSortOrder(), k.SortOrder);
    EXPECT_EQ(h.header->GetStoredVisibleColumns(), k.Visible);
    EXPECT_EQ(h.header->GetStoredColumnWidths(), k.Widths);
    // The hash tells whose layout is stored. It is 0 when there is none, also if the owner matched
    // but no listed column exists.
    EXPECT_EQ(h.header->GetStoredOwnerHash(),
              k.Accepted ? Util_HashString(QStringLiteral("Test Window")) : 0u);
  }
}

// A foreign line must not disturb what is stored, while a useless line under the header's own name
// replaces the old layout with nothing.
TEST_F(TableHeader, ARefusedLineLeavesOrClearsTheStoredLayout) {
  Header h(kColumns);
  CTableHeader* header = h.header.get();
  const QString good = QStringLiteral(R"(TableHeader="Test Window", SortCol="Type", VisibleCols=["Value"])");
  ASSERT_TRUE(header->ConfigureUser(good));
  // Another window's line is not looked at.
  EXPECT_FALSE(header->ConfigureUser(QStringLiteral(R"(TableHeader="Other", VisibleCols=["Name"])")));
  EXPECT_EQ(header->GetStoredVisibleColumns(), QList<int>({1}));
  EXPECT_EQ(header->GetStoredSortColumn(), 2);
  // This window's line without a known column clears it.
  EXPECT_FALSE(header->ConfigureUser(QStringLiteral(R"(TableHeader="Test Window", VisibleCols=["Gone"])")));
  // Gone matches no column, so nothing of the earlier layout is left, its sort column 2 included.
  EXPECT_FALSE(header->HasValidUserConfig());
  EXPECT_EQ(header->GetStoredSortColumn(), 0);

  // Barred columns are skipped; while visibility is not restored every column counts, in logical order.
  header->SetColumnBarred(1, true);
  // The line is still usable, because Type remains after the barred Value is dropped.
  EXPECT_TRUE(
      header->ConfigureUser(QStringLiteral(R"(TableHeader="Test Window", VisibleCols=["Value";"Type"])")));
  EXPECT_EQ(header->GetStoredVisibleColumns(), QList<int>({2}));
  // From here a line's visible list no longer selects columns: naming Type alone stores all four,
  // the barred Value among them.
  header->SetRestoreVisibility(false);
  EXPECT_TRUE(header->ConfigureUser(QStringLiteral(R"(TableHeader="Test Window", VisibleCols=["Type"])")));
  EXPECT_EQ(header->GetStoredVisibleColumns(), QList<int>({0, 1, 2, 3}));
  // Two headers of one owner accept the same line.
  Header twin(kColumns);
  // Acceptance hangs on the owner and column names, not on the individual header object.
  EXPECT_TRUE(twin.header->ConfigureUser(good));
}

TEST_F(TableHeader, ApplyingRestoresVisibilityOrderWidthsAndSortIndicator) {
  const QStringList columns = {"A", "B", "C", "D", "E"};
  Header h(columns);
  CTableHeader* header = h.header.get();
  // With all five names stored, no column counts as new, so A, which the line leaves out, ends up
  // hidden.
  AppData_SetValue({"AppData", "Test Window"}, "ColNames", columns);
  // Fully reversed: restoring the order takes one exchange per inverted pair.
  ASSERT_TRUE(header->ConfigureUser(QStringLiteral(
      R"(TableHeader="Test Window", SortCol="C", SortOrder="DESCENDING", VisibleCols=["E";"D";"C";"B"], ColWidths=[50;60])")));
  QList<QPair<int, bool>> emitted;
  // Records the signals in the order they arrive, which shows the steps by which the layout is
  // applied.
  QObject::connect(header, &CTableHeader::SectionVisibilityChanged,
                   [&](int column, bool visible) { emitted << qMakePair(column, visible); });
  header->ApplyUserConfig();
  EXPECT_EQ(h.Visible(), QList<int>({4, 3, 2, 1}));
  // Five hides in logical order come first, then the listed columns are shown in the line's order.
  // A appears once, as hidden.
  const QList<QPair<int, bool>> expected = {{0, false}, {1, false}, {2, false}, {3, false}, {4, false},
                                            {4, true},  {3, true},  {2, true},  {1, true}};
  EXPECT_EQ(emitted, expected);
  // Widths follow the order of the names in the line: the first, 50, belongs to E and the second,
  // 60, to D.
  EXPECT_EQ(header->sectionSize(4), 50);
  EXPECT_EQ(header->sectionSize(3), 60);
  EXPECT_EQ(header->sectionSize(2), 100) << "no width given";
  EXPECT_EQ(header->sortIndicatorSection(), 2);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  EXPECT_TRUE(header->sectionsMovable());

  // "None" removes the indicator; a state that is not valid changes nothing.
  ASSERT_TRUE(header->ConfigureUser(
      QStringLiteral(R"(TableHeader="Test Window", SortCol="None", VisibleCols=["A"])")));
  header->ApplyUserConfig();
  EXPECT_EQ(header->sortIndicatorSection(), -1);
  // A refused line under the header's own name clears the stored layout, so the next call has
  // nothing valid to apply and the sections stay as they are, with A alone.
  EXPECT_FALSE(header->ConfigureUser(QStringLiteral(R"(TableHeader="Test Window", VisibleCols=["Z"])")));
  header->ApplyUserConfig();
  EXPECT_EQ(h.Visible(), QList<int>({0}));
}

// New columns are found by comparing the header's columns with the names stored under its owner,
// so a column added since then does not stay hidden behind an older line.
TEST_F(TableHeader, ColumnsTheStoredNamesDoNotListAreShownAndMoveForward) {
  const QStringList columns = {"A", "B", "C", "D", "E"};
  const QString line = QStringLiteral(R"(TableHeader="Test Window", VisibleCols=["A";"C"])");
  {
    // B is new: it shows although the line omits it, and moves in front of the stored columns.
    Header h(columns);
    AppData_SetValue({"AppData", "Test Window"}, "ColNames", QStringList{"A", "C", "D", "E"});
    EXPECT_EQ(h.header->GetNewColumns(), QList<int>({1}));
    ASSERT_TRUE(h.header->ConfigureUser(line));
    h.header->ApplyUserConfig();
    // The line omits D and E too, but their names are stored, so they do not count as new and are
    // hidden.
    EXPECT_EQ(h.Visible(), QList<int>({1, 0, 2}));
    // A barred new column stays hidden.
    h.header->SetColumnBarred(1, true);
    // Applies the layout read before once more; barring takes effect without reading the line a
    // second time.
    h.header->ApplyUserConfig();
    EXPECT_EQ(h.Visible(), QList<int>({0, 2}));
  }
  {
    // No stored names: only a column named "Auto" counts as new.
    AppData.clear();
    // Auto stands in the place B had. C keeps the logical index 2, so the same line yields the
    // same indexes.
    Header h({"A", "Auto", "C", "D"});
    EXPECT_EQ(h.header->GetNewColumns(), QList<int>({1}));
    ASSERT_TRUE(h.header->ConfigureUser(line));
    h.header->ApplyUserConfig();
    // With nothing stored, D is not taken for new either and stays hidden.
    EXPECT_EQ(h.Visible(), QList<int>({1, 0, 2}));
  }
}

TEST_F(TableHeader, OnlyTheFirst32VisibleColumnsAreWrittenAndRestored) {
  QStringList columns;
  for (int i = 0; i < 40; ++i) columns << QStringLiteral("C%1").arg(i);
  Header h(columns);
  CTableHeader* header = h.header.get();
  // Composing the line also stores the names of all 40 columns. C32 to C39 are therefore known
  // when the line is applied, and being absent from it they get hidden.
  const QString line = header->GetUserConfigStr();
  // Cuts out the text between the list's opening bracket and the next closing one. No name here
  // contains a semicolon or a bracket, so splitting the text counts the entries.
  const QString visible = line.section(QStringLiteral("VisibleCols=["), 1).section(u']', 0, 0);
  EXPECT_EQ(visible.split(u';').size(), 32);
  EXPECT_TRUE(visible.endsWith(QStringLiteral("\"C31\"")));
  // The widths stop at the same limit, which keeps the two lists parallel.
  EXPECT_EQ(line.section(QStringLiteral("ColWidths=["), 1).section(u']', 0, 0).split(u';').size(), 32);
  ASSERT_TRUE(header->ConfigureUser(line));
  header->ApplyUserConfig();
  QList<int> first32;
  for (int i = 0; i < 32; ++i) first32 << i;
  EXPECT_EQ(h.Visible(), first32) << "the names are stored, so none is new";
}

// The replacement depends on the owner and the column name together: it applies to Function under
// Code Profile and not under Functions.
TEST_F(TableHeader, TheCodeProfileFunctionColumnIsStoredAsFileFunction) {
  Header profile({"Function", "Load", "Run Count"}, QStringLiteral("Code Profile"));
  EXPECT_EQ(profile.header->GetColumnName(0), QStringLiteral("File / Function"));
  // The model still says Function, but the header searches the names it gives out itself, so the
  // model's label is not found.
  EXPECT_EQ(profile.header->FindColumnByName(QStringLiteral("Function")), -1);
  EXPECT_TRUE(profile.header->GetUserConfigStr().contains(
      QStringLiteral("VisibleCols=[\"File / Function\";\"Load\";\"Run Count\"]")));
  // With the plain label the line lists no known column and is refused as a whole.
  EXPECT_FALSE(profile.header->ConfigureUser(
      QStringLiteral(R"(TableHeader="Code Profile", VisibleCols=["Function"])")));
  EXPECT_TRUE(profile.header->ConfigureUser(
      QStringLiteral(R"(TableHeader="Code Profile", VisibleCols=["File / Function"])")));
  // Elsewhere the column keeps its name.
  Header other({"Function", "Load"}, QStringLiteral("Functions"));
  EXPECT_EQ(other.header->FindColumnByName(QStringLiteral("Function")), 0);
  // Called for its side effect: it stores the names of this second owner, which the last check
  // below looks up. The Code Profile names were stored by the call further up.
  other.header->GetUserConfigStr();

  // The stored names as Python's INI reader finds them in the store.
  ASSERT_TRUE(AppData_Save());
  QString output;
  // Passes the store's path, the owner and the expected names in logical order. The store had to
  // be saved first, since the script is a separate process and cannot see the values in memory.
  EXPECT_EQ(RunPythonCheck(QStringLiteral("column_names.py"),
                           {TestSettingsStorePath(), "Code Profile", "File / Function", "Load", "Run Count"},
                           &output),
            0)
      << output.toStdString();
  EXPECT_EQ(RunPythonCheck(QStringLiteral("column_names.py"),
                           {TestSettingsStorePath(), "Functions", "Function", "Load"}, &output),
            0)
      << output.toStdString();
}

TEST_F(TableHeader, VisiblePositionsSkipHiddenSections) {
  Header h({"A", "B", "C", "D", "E"});
  CTableHeader* header = h.header.get();
  header->setSectionHidden(1, true);
  header->moveSection(header->visualIndex(4), 0);  // visual order E A B(hidden) C D
  // Position 2 is C, not the hidden B between A and C. Position 4 lies past the four visible
  // sections and gives -1.
  const struct {
    int Position;
    int Logical;
  } toLogical[] = {{0, 4}, {1, 0}, {2, 2}, {3, 3}, {4, -1}};
  for (const auto& k : toLogical)
    EXPECT_EQ(header->VisualToLogicalVisible(k.Position), k.Logical) << k.Position;
  // The inverse of the table above; the hidden B has no visible position and is left out.
  const struct {
    int Logical;
    int Position;
  } toPosition[] = {{4, 0}, {0, 1}, {2, 2}, {3, 3}};
  for (const auto& k : toPosition)
    EXPECT_EQ(header->LogicalToVisibleIndex(k.Logical), k.Position) << k.Logical;
  // The array has 32 places, as many as a line lists columns at most.
  int columns[32];
  ASSERT_EQ(header->GetVisibleColumns(columns), 4);
  EXPECT_EQ(QList<int>(columns, columns + 4), QList<int>({4, 0, 2, 3}));
  // While visibility is not restored, hidden sections count as well and the display order is
  // ignored, so E loses its place at the front.
  header->SetRestoreVisibility(false);
  ASSERT_EQ(header->GetVisibleColumns(columns), 5);
  EXPECT_EQ(QList<int>(columns, columns + 5), QList<int>({0, 1, 2, 3, 4}));
}

// Two tables of one window used to store their lines under the window's name: a header renamed since
// takes, of the lines under its alias, the one that names fewest columns it lacks, and never a line that
// would show only its unnamed column.
TEST_F(TableHeader, OfTheLinesUnderOneNameEachHeaderTakesTheOneThatFitsIt) {
  // The first two lines share a name but belong to different tables; the third carries the second
  // table's own name. The empty entry stands for the unnamed column both tables have.
  const QStringList lines = {
      R"(TableHeader="Break & Tracepoints", SortCol="", VisibleCols=["";"Vector Catch";"Description"])",
      R"(TableHeader="Break & Tracepoints", SortCol="", VisibleCols=["";"Location";"Type";"Extras"])",
      R"(TableHeader="Vector Catches", VisibleCols=["Description";"Vector Catch"])"};
  const struct {
    const char* What;
    QStringList Columns;
    QString Name;
    QStringList Lines;
    bool Taken;
    // Logical indexes in display order at the end. When no line is taken, nothing is applied and
    // the columns stay as they were created.
    QList<int> Visible;
  } cases[] = {
      {"the breakpoint table, another table's line first",
       {"", "Type", "Location", "Extras"},
       "Break & Tracepoints",
       lines.mid(0, 2),
       true,
       {0, 2, 1, 3}},
      {"the other table under its old name",
       {"", "Vector Catch", "Description"},
       "Vector Catches",
       lines.mid(0, 2),
       true,
       {0, 1, 2}},
      {"its own name before the old one",
       {"", "Vector Catch", "Description"},
       "Vector Catches",
       lines,
       true,
       {2, 1}},
      {"only the unnamed column in common",
       {"", "Type", "Location", "Extras"},
       "Break & Tracepoints",
       lines.mid(0, 1),
       false,
       {0, 1, 2, 3}},
      {"a line that lost every named column",
       {"", "Type", "Location", "Extras"},
       "Break & Tracepoints",
       {R"(TableHeader="Break & Tracepoints", VisibleCols=[""])"},
       false,
       {0, 1, 2, 3}},
  };
  // In the first case the first line names two columns the table lacks, Vector Catch and
  // Description, and the second line none. The second wins although it comes later, and "",
  // Location, Type, Extras become 0, 2, 1, 3. In the third case the first line fits as well, yet
  // the line under the header's own name is preferred and gives 2, 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Header h(c.Columns, c.Name);
    // In some cases the alias equals the header's own name, which must not change the choice.
    h.header->AddAliasName(QStringLiteral("Break & Tracepoints"));
    EXPECT_EQ(h.header->ConfigureUserFromLines(c.Lines), c.Taken);
    if (c.Taken) h.header->ApplyUserConfig();
    EXPECT_EQ(h.Visible(), c.Visible);
  }
}

TEST_F(TableHeader, AHeaderWithoutANamedColumnShowsThemAll) {
  Header h({"", "Type", "Location"});
  // Leaves the unnamed column 0 as the one visible section.
  for (int column : {1, 2}) h.header->setSectionHidden(column, true);
  h.header->SetColumnBarred(2, true);
  // The result tells whether something had to be shown. Type appears again, while the barred
  // Location stays hidden.
  EXPECT_TRUE(h.header->ShowAllIfNoNamedColumn());
  EXPECT_EQ(h.Visible(), QList<int>({0, 1}));
  EXPECT_FALSE(h.header->ShowAllIfNoNamedColumn()) << "a named column shows";
}

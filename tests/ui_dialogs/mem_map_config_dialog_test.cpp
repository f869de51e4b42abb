// The memory region editor: importing memory-map files, editing cells, the push buttons, Escape, the
// default regions of a device and a program file, and writing the regions into the project file.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include "app/mainwindow/snapshot_dialog.h"
#include "core/core.h"
#include "core/memory_map.h"
#include "debuginfo/elfw.h"
#include "foundation/log.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "script/script_events.h"
#include "tests/ui_dialogs/dialog_test_support.h"
#include "tests/ui_widgets/modal_driver.h"
#include "ui/windows/memory/mem_map_config_dialog.h"

namespace {

using namespace dialogtest;

// A static inside a function, because the sink set in SetUp is a lambda without captures and
// cannot reach the test object.
QStringList& RegionLog() {
  static QStringList lines;
  return lines;
}

// A file that cannot be opened reads as empty.
QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString MapFile(const char* name) {
  return QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_dialogs/fixtures/memory_maps/") + QLatin1String(name);
}

// Holds the cell texts as the table shows them, not numbers: the base is hexadecimal without a
// prefix, the size has 0x. Comparing rows therefore checks the formatting as well.
struct ROW {
  QString Name, Base, Size;
  bool operator==(const ROW& o) const = default;
};
// GoogleTest finds this function by argument lookup, so it has to stay in the namespace of ROW. It
// makes a failed comparison print readable rows.
void PrintTo(const ROW& r, std::ostream* os) {
  *os << "{" << r.Name.toStdString() << ", " << r.Base.toStdString() << ", " << r.Size.toStdString() << "}";
}

// Reads three cells per row without a null check, so the dialog has to fill even an empty row with
// items.
std::vector<ROW> Rows(const CMemMapConfigDialog& d) {
  std::vector<ROW> rows;
  const QTableWidget* t = d.Form().tableWidget;
  for (int r = 0; r < t->rowCount(); ++r)
    rows.push_back({t->item(r, 0)->text(), t->item(r, 1)->text(), t->item(r, 2)->text()});
  return rows;
}

// Turns the ranges into pairs, which GoogleTest can compare and print without further help.
std::vector<std::pair<U64, U64>> Ranges(const QList<ADDR_RANGE>& list) {
  std::vector<std::pair<U64, U64>> v;
  for (const ADDR_RANGE& r : list) v.emplace_back(r.Start, r.Size);
  return v;
}

// The dialog-generated lines of the project file's OnProjectLoad, as Python reads the file.
QStringList PythonDialogLines(const QString& project) {
  // Cuts the handler's body at the first closing brace in column one, then keeps what stands
  // between the two generated headings. A missing marker makes index() raise an error, so Python
  // exits with a code other than 0 and the check below fails. Line ends are made uniform first,
  // because the markers contain plain newlines.
  const char* script = R"PY(
import sys
text = open(sys.argv[1], encoding="utf-8").read().replace("\r\n", "\n")
body = text[text.index("void OnProjectLoad (void) {\n"):]
body = body[:body.index("\n}\n")]
head = "// Dialog-generated settings\n  //\n"
dialog = body[body.index(head) + len(head):body.index("  //\n  // User settings")]
for line in dialog.split("\n"):
    if line.strip():
        print(line.strip())
)PY";
  QProcess p;
  // With -c the program text is not counted among the arguments that follow it, so the project
  // path arrives as sys.argv[1].
  p.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script), project});
  EXPECT_TRUE(p.waitForFinished(-1));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The tests work on the dialog's public lists and on its table. Console sink, open program and
// segment list are global, so TearDown puts them back for the next test.
class MemMapConfigDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    InstallWiredProgram();
    // Four address bytes make the base column eight digits wide, which is why 0x08000000 is
    // expected as "08000000".
    Core::GetStaticInfo().AddrSize = 4;
    // The separator would split the base addresses into groups. It is switched off here, and the
    // import test turns it on for its last check.
    ASSERT_EQ(SysVar_SetValue(SysVar_GetInfo(PREF_HEX_BLOCK_SEPARATOR), 0), 0);
    m_savedSink = Log_GetConsoleSink();
    RegionLog().clear();
    Log_SetConsoleSink([](const QString& text, I32) { RegionLog() << text; });
  }
  // The previous sink returns first, so later messages do not land in RegionLog. The segment list
  // is cleared because running a saved project fills it.
  void TearDown() override {
    Log_SetConsoleSink(m_savedSink);
    if (ELFW_FileLoaded) ELFW_Close();
    MemMap_ClearRegions(REGION_TYPE_SEGMENT);
    RemoveWiredProgram();
  }
  // Looks for part of a line, so callers can leave out whatever stands around the text they want.
  static bool Logged(const QString& text) {
    for (const QString& line : RegionLog())
      if (line.contains(text)) return true;
    return false;
  }
  QTemporaryDir m_dir;
  LOG_CONSOLE_SINK m_savedSink = nullptr;
};

// Each file goes into a new dialog, and the return value, the rows and the logged warning are
// compared.
TEST_F(MemMapConfigDialogTest, ImportTakesSegmentsUpToTheFirstElementThatIsNone) {
  const QString missingSize =
      QStringLiteral("Cannot parse segment description. 'size' attribute expected but missing.");
  struct Case {
    const char* File;
    int Result;
    std::vector<ROW> Rows;
    QString Warning;
  };
  // The result and the rows can differ. The file with a missing size returns -1 but keeps the
  // segment read before it, and the one with a bad name returns 2 although one row is added, so a
  // refused segment still counts. A file that does not exist gives 0, while a wrong first element
  // gives -1.
  const Case cases[] = {
      {"map_ram.xml", 1, {{"RAM", "20000000", "0x10000"}}, {}},
      // A comment first; attribute names in any case; an element whose name only contains the tag.
      {"map_mixed_case.xml", 2, {{"FLASH", "08000000", "0x40000"}, {"STACK", "20000000", "0x100"}}, {}},
      {"map_other_first.xml", -1, {}, {}},
      {"map_missing_size.xml", -1, {{"FIRST", "20000000", "0x1000"}}, missingSize},
      // A name that would break the project file line is refused with a message; the others are taken.
      {"map_bad_name.xml", 2, {{"GOOD", "20001000", "0x1000"}}, QStringLiteral("refused")},
      {"no_such_file.xml", 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    RegionLog().clear();
    CMemMapConfigDialog dialog;
    EXPECT_EQ(dialog.ImportMemoryMap(MapFile(c.File)), c.Result);
    EXPECT_EQ(Rows(dialog), c.Rows);
    // Regions and names are two lists matched by index, so a refused segment must be missing from
    // both.
    EXPECT_EQ(dialog.m_regions.size(), dialog.m_names.size());
    if (!c.Warning.isEmpty()) {
      EXPECT_TRUE(Logged(c.Warning)) << RegionLog().join('\n').toStdString();
    }
  }

  // A second import appends.
  CMemMapConfigDialog dialog;
  ASSERT_EQ(dialog.ImportMemoryMap(MapFile("map_ram.xml")), 1);
  ASSERT_EQ(dialog.ImportMemoryMap(MapFile("map_ram.xml")), 1);
  // The same range appears twice: importing neither merges nor drops duplicates.
  EXPECT_EQ(Ranges(dialog.m_regions),
            (std::vector<std::pair<U64, U64>>{{0x20000000, 0x10000}, {0x20000000, 0x10000}}));
  EXPECT_EQ(dialog.m_names, (QStringList{"RAM", "RAM"}));

  // With the block separator the base address comes in groups of four digits.
  ASSERT_EQ(SysVar_SetValue(SysVar_GetInfo(PREF_HEX_BLOCK_SEPARATOR), 1), 0);
  // The table has to be rebuilt for the changed preference to show. The size stays ungrouped, as
  // in "0x10000".
  dialog.UpdateTable();
  EXPECT_EQ(Rows(dialog)[0], (ROW{"RAM", "2000 0000", "0x10000"}));
}

TEST_F(MemMapConfigDialogTest, CellEditsTakeWhatConvertsAndShowTheStoredValueAgain) {
  CMemMapConfigDialog dialog;
  dialog.m_regions = {{0x20000000, 0x100}};
  dialog.m_names = {QStringLiteral("RAM")};
  // Assigning the lists does not touch the table, so it has to be filled before a cell can be
  // edited.
  dialog.UpdateTable();
  QTableWidget* t = dialog.Form().tableWidget;
  struct Case {
    int Column;
    const char* Text;
    ROW Row;
  };
  // The cases build on each other, since they share one dialog: the base 0x20001000 set by the
  // second stays in all later rows. Sizes are read as decimal unless they start with 0x, so "4096"
  // is shown as 0x1000, while a base is always hexadecimal.
  const Case cases[] = {
      {1, "zz", {"RAM", "20000000", "0x100"}},          // not hexadecimal: the old base stays
      {1, "0x20001000", {"RAM", "20001000", "0x100"}},  // hexadecimal, with or without 0x
      {2, "4096", {"RAM", "20001000", "0x1000"}},       // the size in decimal
      {2, "0x20", {"RAM", "20001000", "0x20"}},
      {2, "big", {"RAM", "20001000", "0x20"}},
      {0, "Stack", {"Stack", "20001000", "0x20"}},
      {0, "say \"hi\"", {"Stack", "20001000", "0x20"}},  // refused: it would break the project file
      {0, "two\nlines", {"Stack", "20001000", "0x20"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    // Changing the item's text stands for a user's edit. The dialog reacts within this call, so
    // the rows can be compared at once. The item is looked up anew for each case instead of being
    // kept across table updates.
    t->item(0, c.Column)->setText(QString::fromUtf8(c.Text));
    EXPECT_EQ(Rows(dialog), std::vector<ROW>{c.Row});
  }
  // A size of 0 stays in the lists but shows an empty row.
  t->item(0, 2)->setText(QStringLiteral("0"));
  // The list keeps its entry, so the table still has one row, but with three empty texts.
  EXPECT_EQ(dialog.m_regions.size(), 1);
  EXPECT_EQ(Rows(dialog), (std::vector<ROW>{{"", "", ""}}));
}

TEST_F(MemMapConfigDialogTest, PressingAButtonActsAndEscapeRestoresTheListsOfTheShowing) {
  CMemMapConfigDialog dialog;
  dialog.m_regions = {{0x20000000, 0x100}, {0x20001000, 0x200}};
  dialog.m_names = {QStringLiteral("A"), QStringLiteral("B")};
  dialog.show();
  // The window has to be on screen before mouse and key events are sent to it.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, 120000));
  // The push buttons act when the mouse button goes down.
  QTest::mousePress(dialog.Form().buttonRemove, Qt::LeftButton);
  // Nothing was selected, and the first region is the one removed.
  EXPECT_EQ(dialog.m_names, QStringList{"B"});
  QTest::mouseRelease(dialog.Form().buttonRemove, Qt::LeftButton);
  // The release must not act a second time; if it did, B would be gone too.
  EXPECT_EQ(dialog.m_names, QStringList{"B"});
  QTest::mousePress(dialog.Form().buttonRemoveAll, Qt::LeftButton);
  EXPECT_TRUE(dialog.m_regions.isEmpty());
  QTest::mouseRelease(dialog.Form().buttonRemoveAll, Qt::LeftButton);

  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
  // Escape closes with a result code of its own and brings back both regions, although the
  // removals had already changed the lists.
  EXPECT_EQ(dialog.GetResultCode(), 2);
  EXPECT_EQ(Ranges(dialog.m_regions),
            (std::vector<std::pair<U64, U64>>{{0x20000000, 0x100}, {0x20001000, 0x200}}));
  EXPECT_EQ(dialog.m_names, (QStringList{"A", "B"}));

  // Ok keeps the edited lists; neither Ok nor Cancel writes anything.
  for (auto button : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel}) {
    // Showing the dialog again takes a new copy of the lists to return to. The first pass shortens
    // A, B to A, and Ok keeps that. The second shortens A to nothing, and Cancel brings A back, so
    // both passes end with one region.
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, 120000));
    dialog.m_regions.removeLast();
    dialog.m_names.removeLast();
    dialog.Form().buttonBox->button(button)->click();
    EXPECT_EQ(dialog.m_pressedButton, button);
    // Ok keeps the list it shortened; Cancel restores the one Ok left.
    EXPECT_EQ(dialog.m_regions.size(), 1);
  }
  EXPECT_EQ(dialog.m_names, QStringList{"A"});
  EXPECT_FALSE(Logged(QStringLiteral("written to the project file")));
}

TEST_F(MemMapConfigDialogTest, AddAsksTheGenericDialogForNameAndRange) {
  CMemMapConfigDialog dialog;
  CModalDriver driver([](QDialog* d) {
    // The dialog is a generic one, so its fields are found by object name. If they are missing,
    // the driver is told that this was not the expected dialog.
    const QList<QLineEdit*> edits = d->findChildren<QLineEdit*>();
    QLineEdit *address = nullptr, *size = nullptr;
    for (QLineEdit* e : edits) {
      if (e->objectName() == QLatin1String("editBoxAddress")) address = e;
      if (e->objectName() == QLatin1String("editBoxSize")) size = e;
    }
    if (!address || !size) return false;
    EXPECT_EQ(d->windowTitle(), "Add Memory Region");
    // The name stays empty: a region may have none.
    QTest::keyClicks(address, QStringLiteral("20000000"));
    // Both fields are read as hexadecimal without a prefix: 400 becomes a size of 0x400, which is
    // 1024 bytes. This differs from the size column of the table, where plain digits are decimal.
    QTest::keyClicks(size, QStringLiteral("400"));
    d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    return true;
  });
  // The call returns once the driver has closed the dialog, so the results can be checked straight
  // away.
  dialog.Form().actionAdd->trigger();
  EXPECT_EQ(driver.handled, 1);
  EXPECT_EQ(Ranges(dialog.m_regions), (std::vector<std::pair<U64, U64>>{{0x20000000, 0x400}}));
  // An unnamed region still gets an entry, an empty string, which keeps the two lists equally
  // long.
  EXPECT_EQ(dialog.m_names, QStringList{QString()});
}

TEST_F(MemMapConfigDialogTest, SaveToProjectWritesOneLinePerRegionThatReloads) {
  const QString path = MakeProject(m_dir, QStringLiteral("regions.cvproj"), {});
  CMemMapConfigDialog dialog;
  // RAM stands first despite its higher address, which shows that the lines are written in list
  // order and not sorted.
  dialog.m_regions = {{0x20000000, 0x10000}, {0x08000000, 0x80000}};
  dialog.m_names = {QStringLiteral("RAM"), QStringLiteral("FLASH")};
  QSignalSpy saved(CProject::Instance(), &CProject::Saved);
  ASSERT_EQ(dialog.SaveToProject(), 0);
  // Addresses are written without padding, so 0x08000000 becomes 0x8000000, unlike the eight
  // digits in the table.
  EXPECT_EQ(PythonDialogLines(path),
            (QStringList{"Target.AddMemorySegment (\"RAM\", 0x20000000, 0x10000);",
                         "Target.AddMemorySegment (\"FLASH\", 0x8000000, 0x80000);"}));
  EXPECT_TRUE(Logged(QStringLiteral("Target memory map settings were written to the project file")));
  ASSERT_EQ(saved.count(), 1);
  EXPECT_EQ(saved[0][0].toString(), path);

  // Saving again replaces the lines instead of adding to them.
  dialog.m_regions.removeLast();
  dialog.m_names.removeLast();
  ASSERT_EQ(dialog.SaveToProject(), 0);
  EXPECT_EQ(PythonDialogLines(path), QStringList{"Target.AddMemorySegment (\"RAM\", 0x20000000, 0x10000);"});

  // The project run again builds list 0 from the lines.
  MemMap_ClearRegions(REGION_TYPE_SEGMENT);
  // The segment list was emptied just before, so a region found below can come only from the saved
  // line.
  ASSERT_EQ(Script_LoadProjectFile(path), 0);
  // The line stands inside OnProjectLoad, so loading the file is not enough; the handler has to
  // run to add the segment.
  Script_RunEventHandler(SCRIPT_EVENT_ON_PROJECT_LOAD);
  ASSERT_EQ(MemMap_GetRegionCount(REGION_TYPE_SEGMENT), 1u);
  MEMMAP_REGION r{};
  ASSERT_EQ(MemMap_GetRegion(REGION_TYPE_SEGMENT, 0, &r), 0);
  EXPECT_EQ(r.Start, 0x20000000u);
  EXPECT_EQ(r.Size, 0x10000u);
  // The region does not carry its name. It has an index, through which the name is looked up.
  EXPECT_STREQ(MemMap_GetSegmentName(r.SourceIndex), "RAM");
}

TEST_F(MemMapConfigDialogTest, SaveToProjectFailuresAreReportedAndWriteNothing) {
  const QString path = MakeProject(m_dir, QStringLiteral("bad.cvproj"), {});
  // Copied before the attempt, so the file can be compared byte for byte afterwards.
  const QString original = CopyOf(path);
  CMemMapConfigDialog dialog;
  QSignalSpy saved(CProject::Instance(), &CProject::Saved);
  // A name the script string cannot hold, placed by an owner directly.
  dialog.m_regions = {{0x20000000, 0x100}};
  // Assigning the list directly goes around the check that refuses such a name in a cell edit, so
  // SaveToProject has to refuse it itself.
  dialog.m_names = {QStringLiteral("a\"b")};
  EXPECT_LT(dialog.SaveToProject(), 0);
  EXPECT_EQ(ReadBytes(path), ReadBytes(original));
  EXPECT_TRUE(Logged(QStringLiteral("not written to the project file ") + path));

  // A project text without OnProjectLoad: the error names the project file.
  RegionLog().clear();
  dialog.m_names = {QStringLiteral("RAM")};
  Script_Load(QStringLiteral("int f (void) {\n  return 1;\n}\n"));
  // The path is set after the replacement text is loaded, so that the message can name the project
  // file.
  Script_SetScriptPath(path);
  EXPECT_LT(dialog.SaveToProject(), 0);
  EXPECT_TRUE(Logged(QStringLiteral("could not be written to the project file ") + path))
      << RegionLog().join('\n').toStdString();
  // Covers both failed attempts, as the spy was set up before the first.
  EXPECT_EQ(saved.count(), 0);
}

// The merged allocated PROGBITS and NOBITS sections, as Python reads them from readelf -S.
std::vector<std::pair<U64, U64>> ReadelfRegions(const QString& elf) {
  // The groups of the pattern are name, type, address, size and flags, and a section without the A
  // flag is left out. Sorted ranges are merged when they overlap or touch: 0x100 with size 0x20
  // ends at 0x120, so a section of size 0x10 starting there extends it to size 0x30. Empty
  // sections and sizes above 0xFFFFFFFE are dropped.
  const char* script = R"PY(
import re, subprocess, sys
out = subprocess.run(["readelf", "-S", "-W", sys.argv[1]], capture_output=True, text=True, check=True).stdout
ranges = []
for line in out.splitlines():
    m = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s+(PROGBITS|NOBITS)\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+\S+\s+(\S*)", line)
    if not m or "A" not in m.group(5):
        continue
    start, size = int(m.group(3), 16), int(m.group(4), 16)
    if 0 < size <= 0xFFFFFFFE:
        ranges.append([start, size])
ranges.sort()
merged = []
for s, n in ranges:
    if merged and s <= merged[-1][0] + merged[-1][1]:
        merged[-1][1] = max(merged[-1][0] + merged[-1][1], s + n) - merged[-1][0]
    else:
        merged.append([s, n])
for s, n in merged:
    print("%x %x" % (s, n))
)PY";
  QProcess p;
  p.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script), elf});
  EXPECT_TRUE(p.waitForFinished(-1));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  std::vector<std::pair<U64, U64>> v;
  // Each line holds start and size as hexadecimal digits without a prefix, hence the base of 16.
  for (const QString& line : QString::fromLatin1(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
    const QStringList parts = line.split(' ');
    v.emplace_back(parts[0].toULongLong(nullptr, 16), parts[1].toULongLong(nullptr, 16));
  }
  return v;
}

TEST_F(MemMapConfigDialogTest, DefaultRegionsOfTheSnapshotDialogAreTheDeviceAreasThenTheProgramFile) {
  ASSERT_EQ(SetDevice("CVSIM-M4F-2B"), 0);
  const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf");
  ASSERT_EQ(ELFW_Open(elf), 0);
  // The expected regions come from readelf and not from the program's own ELF reader, so the two
  // are checked against each other.
  const auto sections = ReadelfRegions(elf);
  ASSERT_FALSE(sections.empty());

  // The snapshot dialog's editor: its parent is no main window, so the device and the program file give
  // the defaults.
  CSnapshotDialog snapshot;
  CMemMapConfigDialog* dialog = snapshot.GetRegionDialog();
  // A dummy entry that has to disappear, which shows that loading the defaults replaces the lists
  // instead of adding to them.
  dialog->m_regions = {{0x1, 0x1}};
  dialog->m_names = {QStringLiteral("old")};
  dialog->Form().actionLoadDefault->trigger();

  std::vector<std::pair<U64, U64>> expected = {
      {0x00000000, 0x80000}, {0x10000000, 0x10000}, {0x20000000, 0x20000}};
  QStringList names = {"FLASH0 (auto)", "FLASH1 (auto)", "RAM0 (auto)"};
  // The program's regions follow the device areas as they are, without being merged into an area
  // that may already cover them. Their numbers start at 0, so the first is "Region0 (ELF)".
  for (size_t j = 0; j < sections.size(); ++j) {
    expected.push_back(sections[j]);
    names << QStringLiteral("Region%1 (ELF)").arg(j);
  }
  EXPECT_EQ(Ranges(dialog->m_regions), expected);
  EXPECT_EQ(dialog->m_names, names);
}

}  // namespace

// The memory usage window's tooltips, context menu, Go To dialog, Edit Regions and remembered Go To input,
// in the wired program whose main window serves Show.MemoryMap.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "commands/command_console.h"
#include "core/memory_map.h"
#include "foundation/app_data.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "tests/ui_dialogs/dialog_test_support.h"
#include "tests/ui_widgets/modal_driver.h"
#include "ui/framework/dock_window.h"
#include "ui/framework/window_form.h"
#include "ui/widgets/input_dialog.h"
#include "ui/widgets/tooltip.h"
#include "ui/windows/memory/mem_map_config_dialog.h"
#include "ui/windows/memory/memory_usage_window.h"

namespace {

using namespace dialogtest;

// Settings group that holds the window's LastDialogInput value. The fixture removes that key
// around each test, and the Go To test reads it directly.
const QStringList kUsageGroups = {QStringLiteral("AppData"), QStringLiteral("MemoryUsageWindow")};

// Sorting and renumbering after each insertion lets a test fetch regions by index in address
// order. An ASSERT in here ends just this helper, not the calling test.
void AddSegment(U64 start, U64 size, const char* name) {
  MEMMAP_REGION r{};
  r.Start = r.DisplayPos = start;
  r.Size = size;
  r.Type = REGION_TYPE_SEGMENT;
  ASSERT_EQ(MemMap_AddRegion(&r, name), 0);
  MemMap_SortByStart(REGION_TYPE_SEGMENT);
  MemMap_Renumber();
}

// Each test gets a fresh dock with its own window, an ungrouped hexadecimal display and no
// remembered Go To input.
class MemoryUsageCommandsTest : public ::testing::Test {
 protected:
  // The program has to be wired before the preference and the settings are touched. The stored
  // input is removed before the window is made, so GetGoToInput() starts from its default.
  void SetUp() override {
    InstallWiredProgram();
    ASSERT_EQ(SysVar_SetValue(SysVar_GetInfo(PREF_HEX_BLOCK_SEPARATOR), 0), 0);
    AppData_Remove(kUsageGroups, QStringLiteral("LastDialogInput"));
    MakeWindow();
  }
  // The dock goes first because closing the window writes LastDialogInput. Removing the key
  // earlier would let that write leak into the next test.
  void TearDown() override {
    dock.reset();
    MemMap_ClearRegions(REGION_TYPE_SEGMENT);
    AppData_Remove(kUsageGroups, QStringLiteral("LastDialogInput"));
    RemoveWiredProgram();
  }
  // The window is a child of the dock, so the unique_ptr on the dock owns both. Calling this again
  // after dock.reset() stands for reopening the window.
  void MakeWindow() {
    dock = std::make_unique<CDockWindow>(nullptr);
    window = new CMemoryUsageWindow(dock.get());
    dock->setWidget(window);
  }
  std::unique_ptr<CDockWindow> dock;
  // Borrowed from the dock: it dangles after dock.reset() until MakeWindow() sets it again.
  CMemoryUsageWindow* window = nullptr;
};

TEST_F(MemoryUsageCommandsTest, RegionToolTipNamesStartAndSizeWithTheAddressGroupedOnRequest) {
  AddSegment(0x20000000, 0x100, "STACK");
  MEMMAP_REGION r{};
  ASSERT_EQ(MemMap_GetRegion(REGION_TYPE_SEGMENT, 0, &r), 0);
  window->Update();
  EXPECT_EQ(window->RegionToolTipText(r), "STACK: 20000000, 256 Byte");
  ASSERT_EQ(SysVar_SetValue(SysVar_GetInfo(PREF_HEX_BLOCK_SEPARATOR), 1), 0);
  window->Update();
  const QString grouped = window->RegionToolTipText(r);
  // Takes the text between ": " and the first comma, so "STACK: <address>, 256 Byte" yields just
  // the address with whatever separator it holds.
  const QString address = grouped.section(QStringLiteral(": "), 1).section(QLatin1Char(','), 0, 0);
  // Eight hex digits alone would give a length of 8. A greater length shows that something was
  // inserted, without fixing which character it is.
  EXPECT_GT(address.size(), 8) << grouped.toStdString();
  EXPECT_TRUE(address.startsWith(QLatin1String("2000")) && address.endsWith(QLatin1String("0000")));
  EXPECT_TRUE(grouped.endsWith(QLatin1String(", 256 Byte")));

  // Sizes take metric prefixes: an exact multiple without decimals, else one decimal.
  for (const auto& [size, text] : {std::pair<U64, const char*>{512, "512 Byte"},
                                   {1000, "1k Byte"},
                                   {1200, "1.2k Byte"},
                                   {3000000, "3M Byte"}}) {
    // Changes just the local copy. The text follows the region passed in, so the list needs no
    // update: 1200 / 1000 gives "1.2k", while 512 stays below the first prefix.
    r.Size = size;
    EXPECT_TRUE(window->RegionToolTipText(r).endsWith(QLatin1String(text))) << text;
  }
}

// The three regions touch each other: 4 + 4 + 8 bytes starting at 0x20000000 make the 16 bytes of
// the title.
TEST_F(MemoryUsageCommandsTest, RunOfTinyRegionsListsThemHighestFirst) {
  AddSegment(0x20000000, 4, "A");
  AddSegment(0x20000004, 4, "B");
  AddSegment(0x20000008, 8, "C");
  window->Update();
  // The item is filled by hand from the first and last region of the run. "B" at index 1 is not
  // passed, so the tooltip has to find it between the two.
  MEMUSAGE_ITEM item;
  ASSERT_EQ(MemMap_GetRegion(REGION_TYPE_SEGMENT, 0, &item.First), 0);
  ASSERT_EQ(MemMap_GetRegion(REGION_TYPE_SEGMENT, 2, &item.Last), 0);
  item.Valid = true;
  item.SizeClass = 2;
  window->ShowItemToolTip(item);
  // The tooltip is a shared instance, so its title, names and values are read back here after
  // ShowItemToolTip() has filled it. Names and values are parallel lists, one entry per region.
  const CToolTip* tip = CToolTip::GetInstance();
  EXPECT_EQ(tip->GetTitle(), "3 Regions: 20000000, 16 Byte");
  EXPECT_EQ(tip->GetNames(), (QStringList{"C", "B", "A"}));
  EXPECT_EQ(tip->GetValues(), (QStringList{"20000008, 8 Byte", "20000004, 4 Byte", "20000000, 4 Byte"}));
}

TEST_F(MemoryUsageCommandsTest, ContextMenuEntriesComeInOrder) {
  AddSegment(0x20000000, 0x100, "STACK");
  // As the breakpoint window shows them; a section follows only visible entries.
  for (int id : {373, 374}) CmdTable_GetAction(id)->setVisible(true);
  // The caller owns the returned menu, but the command actions in it belong to the command table
  // and outlive it.
  std::unique_ptr<QMenu> menu(window->CreateContextMenu());
  // A nullptr stands for a separator. The other entries are compared by pointer, so the menu must
  // hold these very actions and not copies with the same text.
  const QList<QAction*> expected = {CmdTable_GetAction(373),
                                    CmdTable_GetAction(374),
                                    nullptr,
                                    CmdTable_GetAction(173),
                                    CmdTable_GetAction(176),
                                    CmdTable_GetAction(171),
                                    CmdTable_GetAction(185),
                                    CmdTable_GetAction(186),
                                    CmdTable_GetAction(187),
                                    nullptr,
                                    window->Form().actionMemUsageZoomIn,
                                    window->Form().actionMemUsageZoomOut,
                                    window->Form().actionMemUsageShowAll,
                                    nullptr,
                                    window->Form().actionMemUsageGotoDialog,
                                    window->Form().actionMemUsageEditSegments,
                                    nullptr,
                                    window->GetForm()->actionWinShowToolbar};
  QList<QAction*> got;
  // Mapping separators to nullptr makes their positions part of the comparison. A doubled or
  // trailing separator would show up as an extra entry.
  for (QAction* a : menu->actions()) got << (a->isSeparator() ? nullptr : a);
  EXPECT_EQ(got, expected);
}

TEST_F(MemoryUsageCommandsTest, GoToRunsShowMemoryMapAndRemembersTheInput) {
  // A fresh installation reads "0".
  EXPECT_EQ(window->GetGoToInput(), "0");
  // Builds a handler for the modal driver that checks the dialog, optionally types a text and
  // presses the given button. It returns false for a dialog of another type. Text and button are
  // captured by value because the handler runs after this call has returned.
  const auto answer = [](const char* text, QDialogButtonBox::StandardButton button) {
    return [text, button](QDialog* d) {
      auto* input = qobject_cast<CInputDialog*>(d);
      if (!input) return false;
      EXPECT_EQ(input->windowTitle(), "Go To");
      EXPECT_EQ(input->GetGroupBox()->title(), "Memory Map Location:");
      // A null text leaves the input as the dialog offered it, which the Cancel case uses.
      if (text) {
        input->GetLineEdit()->setText(QLatin1String(text));
      }
      input->GetButtonBox()->button(button)->click();
      return true;
    };
  };
  const int showMemoryMap = 172;
  CmdTable_ResetCommandState(showMemoryMap);
  // Without a program "main" names nothing: the console reports the call with its error.
  QStringList printed;
  // The handler writes to the local list by reference, so the connection is kept and cut again
  // once the first dialog is done.
  auto c = QObject::connect(CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted,
                            [&](const QString& text, int) { printed << text; });
  {
    // The driver must exist before trigger(), because the action does not return until its dialog
    // has been closed.
    CModalDriver driver(answer("main", QDialogButtonBox::Ok));
    window->Form().actionMemUsageGotoDialog->trigger();
    EXPECT_EQ(driver.handled, 1);
  }
  QObject::disconnect(c);
  EXPECT_TRUE(printed.join(u'\n').contains(QStringLiteral("Show.MemoryMap (\"main\")")))
      << printed.join(u'|').toStdString();
  EXPECT_EQ(window->GetGoToInput(), "main");

  // Cancel runs nothing and empties the input.
  CmdTable_ResetCommandState(showMemoryMap);
  // The call text right after the reset is the baseline. If it is still the same after Cancel, the
  // command was not run.
  const QString notRun = CmdTable_GetCommandCallText(showMemoryMap);
  {
    CModalDriver driver(answer(nullptr, QDialogButtonBox::Cancel));
    window->Form().actionMemUsageGotoDialog->trigger();
    EXPECT_EQ(driver.handled, 1);
  }
  EXPECT_EQ(CmdTable_GetCommandCallText(showMemoryMap), notRun);
  EXPECT_EQ(window->GetGoToInput(), "");

  // The input is kept in the settings store when the window goes, and read by the next one.
  {
    CModalDriver driver(answer("0x20000000,16", QDialogButtonBox::Ok));
    window->Form().actionMemUsageGotoDialog->trigger();
  }
  dock.reset();
  EXPECT_EQ(AppData_GetValue(kUsageGroups, QStringLiteral("LastDialogInput"), QString()).toString(),
            "0x20000000,16");
  MakeWindow();
  EXPECT_EQ(window->GetGoToInput(), "0x20000000,16");
}

TEST_F(MemoryUsageCommandsTest, EditRegionsReplacesListZeroWithTheEditorsRegions) {
  AddSegment(0x08000000, 0x1000, "OLD");
  std::vector<std::pair<U64, QString>> shown;
  CModalDriver driver([&](QDialog* d) {
    auto* editor = qobject_cast<CMemMapConfigDialog*>(d);
    if (!editor) return false;
    // Records what the editor was opened with before its lists are replaced below. value(i) gives
    // an empty string where a region has no name.
    for (int i = 0; i < editor->m_regions.size(); ++i)
      shown.emplace_back(editor->m_regions[i].Start, editor->m_names.value(i));
    // Two ranges and one name.
    editor->m_regions = {{0x20000000, 0x100}, {0x20001000, 0x200}};
    // With fewer names than ranges, the second region must still be created and simply end up
    // without a name.
    editor->m_names = {QStringLiteral("FIRST")};
    editor->Form().buttonBox->button(QDialogButtonBox::Ok)->click();
    return true;
  });
  window->Form().actionMemUsageEditSegments->trigger();
  ASSERT_EQ(driver.handled, 1);
  EXPECT_EQ(shown, (std::vector<std::pair<U64, QString>>{{0x08000000, "OLD"}}));
  // A count of 2 shows that "OLD" was replaced and not kept beside the new regions.
  ASSERT_EQ(MemMap_GetRegionCount(REGION_TYPE_SEGMENT), 2u);
  MEMMAP_REGION r{};
  ASSERT_EQ(MemMap_GetRegion(REGION_TYPE_SEGMENT, 0, &r), 0);
  EXPECT_EQ(r.Start, 0x20000000u);
  // Names are looked up through the region's SourceIndex, not through its position in the sorted
  // list.
  EXPECT_STREQ(MemMap_GetSegmentName(r.SourceIndex), "FIRST");
  ASSERT_EQ(MemMap_GetRegion(REGION_TYPE_SEGMENT, 1, &r), 0);
  EXPECT_EQ(r.Start, 0x20001000u);
  EXPECT_EQ(r.Size, 0x200u);
  const char* second = MemMap_GetSegmentName(r.SourceIndex);
  EXPECT_TRUE(second == nullptr || second[0] == '\0');
}

}  // namespace

// Device tables, their model and proxy, and the device selection dialog: a small table of invented devices
// for filters and sorting, and the simulated probe's database for the filler and the enumeration.
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <set>
#include <vector>

#include "dialog_test_support.h"
#include "foundation/format.h"
#include "tests/support/test_devices.h"
#include "tests/ui_widgets/modal_driver.h"
#include "ui/dialogs/device_selection_dialog.h"
#include "ui/dialogs/quorix_settings_dialog.h"
#include "ui/dialogs/settings/device_data_model.h"
#include "ui/dialogs/settings/util_filter_header.h"

namespace {

// Builds one table row. strcpy has no bound, so name and maker must fit their fields. The flash
// text is the same "x" for each row while FlashSize differs, so a test that sorts by flash size
// can only pass on the number, and a filter for "x" in that column keeps every row.
DEVICE_TABLE_ENTRY Entry(const char* name, const char* maker, U32 core, U32 flash) {
  DEVICE_TABLE_ENTRY e;
  std::memset(&e, 0, sizeof e);
  std::strcpy(e.Name, name);
  std::strcpy(e.Manufacturer, maker);
  e.CoreId = core;
  e.FlashSize = flash;
  std::strcpy(e.FlashSizeText, "x");
  return e;
}

// The model shows these ids as Cortex-M4, Cortex-M0, Cortex-M33 and RV32. By number M4 comes
// before M33, by name after it, which the sorting test relies on.
constexpr U32 kM4 = 0x0E0000FF, kM0 = 0x060000FF, kM33 = 0x0E0200FF, kRV32 = 0x13FFFFFF;

// Table indices 0 to 8.
std::vector<DEVICE_TABLE_ENTRY> Fixture() {
  // The order and spelling matter, since tests address rows by index: 0 is the default choice, 5
  // and 6 differ only in the case of the maker, and 8 holds 3u << 30 = 3221225472 bytes, which is
  // more than a signed 32-bit number can hold.
  return {Entry("STM32F407VG", "ST", kM4, 1u << 20),       Entry("stm32f411re", "STMicro", kM4, 512u << 10),
          Entry("CVSIM-M4F", "Corvane", kM4, 1u << 20),    Entry("cvsim-m0p", "Corvane", kM0, 256u << 10),
          Entry("GEN-33", "Unspecified", kM33, 64u << 10), Entry("ACME-33", "ACME", kM33, 128u << 10),
          Entry("acme-rv", "Acme", kRV32, 256u << 10),     Entry("TINY-4f", "Corvane", kM4, 1024u),
          Entry("HUGE-M33", "Corvane", kM33, 3u << 30)};
}

class DeviceSelectionTest : public ::testing::Test {
 protected:
  // Widgets need a running application object, so it has to exist before the dialog is built.
  void SetUp() override {
    dialogtest::EnsureApplication();
    table = Fixture();
    dialog = std::make_unique<CDeviceSelectionDialog>(nullptr, table.data(), static_cast<int>(table.size()));
  }
  // The device names in view order.
  QStringList Shown() const {
    // Goes through the view's model, so only rows that pass the filters are listed, in the current
    // sort order. Column 1 is the device name.
    QStringList names;
    QAbstractItemModel* m = dialog->GetTableView()->model();
    for (int r = 0; r < m->rowCount(); ++r) names << m->index(r, 1).data().toString();
    return names;
  }
  // The text in the column's filter editor, as a user leaves it there.
  void SetEditorText(int column, const QString& text) {
    // A column's editor is either a line edit or an editable combo box, and the cast that succeeds
    // picks the setter. The text alone is set here; SetFilter and ClearFilters call
    // OnColFilterChanged afterwards, so that the rows are filtered before a test reads them.
    QWidget* editor = dialog->GetFilterHeader()->GetEditor(column);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) line->setText(text);
    if (auto* combo = qobject_cast<QComboBox*>(editor)) combo->setEditText(text);
  }
  // Changes one column only and leaves the others as they are, so successive calls combine. Call
  // ClearFilters first to try a filter alone.
  void SetFilter(int column, const QString& text) {
    SetEditorText(column, text);
    dialog->GetProxy()->OnColFilterChanged();
  }
  void ClearFilters() {
    for (int c = 0; c < 5; ++c) SetEditorText(c, QString());
    dialog->GetProxy()->OnColFilterChanged();
  }

  // Declared before the dialog and therefore destroyed after it: the dialog is built on a pointer
  // into this vector's storage, so the vector must not be resized while the dialog lives.
  std::vector<DEVICE_TABLE_ENTRY> table;
  std::unique_ptr<CDeviceSelectionDialog> dialog;
};

// For comparisons in which row order does not matter. A set drops duplicates, but the fixture's
// names are all distinct, so no row goes unnoticed.
QSet<QString> SetOf(const QStringList& l) { return QSet<QString>(l.begin(), l.end()); }

}  // namespace

// The device choice is tried on devices of a database's breadth, which the program's own list does not hold.
[[maybe_unused]] static const bool g_testDevices = TestDevices_Install();

TEST(DeviceTable, CopyDeviceInfoNamesFlashTextAndBounds) {
  static const char longName[] =
      "A-DEVICE-NAME-THAT-GOES-ON-AND-ON-FAR-BEYOND-THE-ONE-HUNDRED-AND-TWENTY-SEVEN-CHARACTERS-A-TABLE-"
      "ENTRY-"
      "CAN-HOLD-AND-THEN-SOME-MORE-CHARACTERS";
  static_assert(sizeof longName > 128);
  // The flash size is the product of the first two numbers, summed up to the zero entry: 128 *
  // 4096 = 524288 (512 KB) here and 16 * 4096 = 65536 (64 KB) below, together 589824.
  static const QUORIXARM_SECTOR_INFO mainFlash[] = {{128, 4096, 0}, {0, 0, 0}};
  static const QUORIXARM_SECTOR_INFO dataFlash[] = {{16, 4096, 0}, {0, 0, 0}};
  QUORIXARM_DEVICE_INFO info;
  std::memset(&info, 0, sizeof info);
  info.sName = longName;
  info.sManu = nullptr;
  info.Core = kM4;
  // 11, 22 and 33 are mere markers that must turn up in Info1 to Info3. The entry's own FlashSize
  // comes from the sector lists and not from this field.
  info.FlashSize = 11;
  info.RAMAddr = 22;
  info.EndianMode = 33;
  info.aFlashBank[0] = {"Flash", "a", 0, 0, mainFlash, 0};
  info.aFlashBank[1] = {"DataFlash", "a", 0, 0x10000000, dataFlash, 0};
  DEVICE_TABLE_ENTRY e;
  std::memset(&e, 0, sizeof e);
  // A value other than zero, so that the check for 0 below proves that CopyDeviceInfo writes the
  // field itself.
  e.Reserved = 99;
  EXPECT_EQ(CDeviceSelectionDialog::CopyDeviceInfo(&e, &info), 589824u);
  // 127 characters and the terminator: the longer name is cut, not run over into the next field.
  EXPECT_EQ(std::strlen(e.Name), 127u);
  EXPECT_EQ(std::string(e.Name), std::string(longName, 127));
  EXPECT_STREQ(e.Manufacturer, "");
  EXPECT_STREQ(e.FlashSizeText, "512 KB + 64 KB");
  EXPECT_EQ(e.FlashSize, 589824u);
  EXPECT_EQ(e.Reserved, 0u);
  EXPECT_EQ(e.CoreId, kM4);
  EXPECT_EQ((std::vector<U32>{e.Info1, e.Info2, e.Info3}), (std::vector<U32>{11, 22, 33}));

  // No sector list at all.
  info.aFlashBank[0].paSectors = nullptr;
  // The first bank still has its name but no sectors, and the second is all zero. The total is
  // then 0 and the text a dash.
  info.aFlashBank[1] = {};
  EXPECT_EQ(CDeviceSelectionDialog::CopyDeviceInfo(&e, &info), 0u);
  EXPECT_STREQ(e.FlashSizeText, "-");

  // Every bank slot used and no zero entry behind them: the walk ends with the record's 16 banks, and a
  // sector list without its terminator ends at its bound.
  std::vector<QUORIXARM_SECTOR_INFO> endless(UTIL_FLASH_SECTOR_LIST_MAX + 8,
                                             QUORIXARM_SECTOR_INFO{1, 1024, 0});
  for (auto& bank : info.aFlashBank) bank = {"Bank", "a", 0, 0, mainFlash, 0};
  // These bytes are still zero from the memset above. Filling them makes sure that a zero found
  // there cannot be what ends the walk.
  std::memset(info.aReserved, 0xAB, sizeof info.aReserved);
  // The list is 8 entries longer than the bound, so a walk that went too far would add 1024 bytes
  // per entry to the total and show up in the sum below.
  info.aFlashBank[15].paSectors = endless.data();
  const U32 total = CDeviceSelectionDialog::CopyDeviceInfo(&e, &info);
  // Fifteen banks of 512 KB give 7864320 bytes; the last bank adds 1024 for each entry up to the
  // bound.
  EXPECT_EQ(total, 15u * 512 * 1024 + UTIL_FLASH_SECTOR_LIST_MAX * 1024);
  EXPECT_TRUE(QByteArray(e.FlashSizeText).startsWith("512 KB + 512 KB"));
  EXPECT_LE(std::strlen(e.FlashSizeText), 255u);
}

TEST(DeviceTable, SupportedDevicesOfTheSimulatedDatabase) {
  dialogtest::EnsureApplication();
  CDevice* device = CDevice::GetInstance();
  // Refreshes the number of devices that sizes the table on the next line, so it has to come
  // first.
  device->UpdateQuorixNumDevices();
  std::vector<DEVICE_TABLE_ENTRY> table(static_cast<size_t>(device->GetQuorixNumDevices()));
  // Skipped devices take no slot, so count can be smaller than the table. Entries from count on
  // are not filled, which is why the loop and the dialog below get count and not the table's size.
  const U32 count = CQuorixSettingsDialog::EnumSupportedDevices(table.data(), static_cast<U32>(table.size()));
  QMap<QString, const DEVICE_TABLE_ENTRY*> byName;
  for (U32 i = 0; i < count; ++i) byName.insert(QString::fromUtf8(table[i].Name), &table[i]);
  // The XScale and RX devices are not listed; the rest are, in database order.
  EXPECT_EQ(count, table.size() - 2);
  EXPECT_FALSE(byName.contains("CVLIST-XS5"));
  EXPECT_FALSE(byName.contains("CVLIST-RX62N"));
  EXPECT_STREQ(table[0].Name, "MK66FN2M0XXX18");
  ASSERT_TRUE(byName.contains("CVSIM-M4F-2B"));
  EXPECT_STREQ(byName["CVSIM-M4F-2B"]->FlashSizeText, "512 KB + 64 KB");
  EXPECT_EQ(byName["CVSIM-M4F-2B"]->FlashSize, 589824u);
  EXPECT_STREQ(byName["CVLIST-M4-1K"]->FlashSizeText, "1 KB");
  EXPECT_STREQ(byName["CVLIST-M7-3G"]->FlashSizeText, "3 GB");

  CDeviceSelectionDialog dialog(nullptr, table.data(), static_cast<int>(count));
  CDeviceDataModel* model = dialog.GetModel();
  auto coreOf = [&](const char* name) {
    return model->GetCoreName(static_cast<U32>(model->GetCoreId(dialog.FindDevice(QLatin1String(name)))));
  };
  EXPECT_EQ(coreOf("CVSIM-M4F"), "Cortex-M4");
  EXPECT_EQ(coreOf("CVSIM-RV32"), "RV32");
  EXPECT_EQ(coreOf("CVLIST-M4X"), "???");
  // Indices just outside the table at either end are answered with -1 or an empty name.
  EXPECT_EQ(model->GetCoreId(-1), -1);
  EXPECT_EQ(model->GetDeviceName(static_cast<int>(count)), QString());

  // A capacity below the number of supported devices fills exactly that many.
  std::vector<DEVICE_TABLE_ENTRY> small(3);
  EXPECT_EQ(CQuorixSettingsDialog::EnumSupportedDevices(small.data(), 3), 3u);
  EXPECT_EQ(CQuorixSettingsDialog::EnumSupportedDevices(small.data(), 0), 0u);
}

TEST_F(DeviceSelectionTest, ModelCellsHeadersAndValueFilters) {
  // This is the source model, not the proxy, so row numbers here are table indices whatever the
  // sorting.
  QAbstractItemModel* m = dialog->GetModel();
  ASSERT_EQ(m->rowCount(), 9);
  ASSERT_EQ(m->columnCount(), 5);
  const QStringList headers = {"Manufacturer", "Device", "Core", "NumCores", "Flash Size"};
  for (int c = 0; c < 5; ++c)
    EXPECT_EQ(m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), headers[c]);
  for (int r = 0; r < m->rowCount(); ++r) {
    EXPECT_EQ(m->index(r, 3).data().toInt(), 1);
    EXPECT_FALSE(m->flags(m->index(r, 1)) & Qt::ItemIsEditable);
    for (int c = 0; c < 5; ++c) EXPECT_EQ(m->index(r, c).data(Qt::ToolTipRole), m->index(r, c).data());
  }
  // The user role carries the size as a number, next to the display text "x". It is read unsigned
  // because 3221225472 lies above the signed limit of 2147483647.
  EXPECT_EQ(m->index(8, 4).data(Qt::UserRole).toUInt(), 3u << 30);
  // The table is flat: a cell has no children, so an index asked for below one is invalid.
  EXPECT_FALSE(m->index(0, 0, m->index(0, 0)).isValid());

  // Makers differing in case are two makers; the value list merges them, keeping the later spelling.
  EXPECT_EQ(dialog->GetModel()->GetManufacturer(5), "ACME");
  EXPECT_EQ(dialog->GetModel()->GetManufacturer(6), "Acme");
  auto* makers = qobject_cast<QComboBox*>(dialog->GetFilterHeader()->GetEditor(0));
  auto* cores = qobject_cast<QComboBox*>(dialog->GetFilterHeader()->GetEditor(2));
  ASSERT_TRUE(makers && cores);
  QStringList makerItems, coreItems;
  for (int i = 0; i < makers->count(); ++i) makerItems << makers->itemText(i);
  for (int i = 0; i < cores->count(); ++i) coreItems << cores->itemText(i);
  EXPECT_EQ(makerItems, (QStringList{"", "Acme", "Corvane", "ST", "STMicro", "Unspecified"}));
  // The names are in text order, which puts Cortex-M33 before Cortex-M4.
  EXPECT_EQ(coreItems, (QStringList{"", "Cortex-M0", "Cortex-M33", "Cortex-M4", "RV32"}));
  for (int c : {1, 3, 4})
    EXPECT_NE(qobject_cast<QLineEdit*>(dialog->GetFilterHeader()->GetEditor(c)), nullptr);
}

// In a line edit column a leading star matches the end of the name, a trailing star its beginning,
// and plain text any part, all regardless of case: "407" finds STM32F407VG.
TEST_F(DeviceSelectionTest, FiltersPerColumnCombinedWithAnd) {
  const struct {
    int Column;
    QString Text;
    QStringList Expected;
  } cases[] = {
      {1, "*4F", {"CVSIM-M4F", "TINY-4f"}},
      {1, "cvsim*", {"CVSIM-M4F", "cvsim-m0p"}},
      {1, "407", {"STM32F407VG"}},
      {1,
       "*",
       {"STM32F407VG", "stm32f411re", "CVSIM-M4F", "cvsim-m0p", "GEN-33", "ACME-33", "acme-rv", "TINY-4f",
        "HUGE-M33"}},
      {1, "m*4", {}},              // a star in the middle is an ordinary character
      {0, "st", {"STM32F407VG"}},  // a combo box matches whole names, in any case
      {0, "acme", {"ACME-33", "acme-rv"}},
      {0,
       "",
       {"STM32F407VG", "stm32f411re", "CVSIM-M4F", "cvsim-m0p", "GEN-33", "ACME-33", "acme-rv", "TINY-4f",
        "HUGE-M33"}},
      {2, "cortex-m33", {"GEN-33", "ACME-33", "HUGE-M33"}},
      {4,
       "x",
       {"STM32F407VG", "stm32f411re", "CVSIM-M4F", "cvsim-m0p", "GEN-33", "ACME-33", "acme-rv", "TINY-4f",
        "HUGE-M33"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text.toStdString());
    // Each case starts without filters, or the previous case's column would still narrow the
    // result.
    ClearFilters();
    SetFilter(c.Column, c.Text);
    EXPECT_EQ(SetOf(Shown()), SetOf(c.Expected));
  }
  // Two columns at once.
  ClearFilters();
  // Corvane has four devices; the name filter below keeps the two of them that end in 4f.
  SetFilter(0, "Corvane");
  SetFilter(1, "*4f");
  EXPECT_EQ(SetOf(Shown()), SetOf({"CVSIM-M4F", "TINY-4f"}));
  // Choosing the empty first entry of the combo box removes its filter.
  auto* makers = qobject_cast<QComboBox*>(dialog->GetFilterHeader()->GetEditor(0));
  makers->setCurrentIndex(0);
  dialog->GetProxy()->OnColFilterChanged();
  EXPECT_EQ(Shown().size(), 2);
  // Both *4f devices are from Corvane, so the two rows above would be there with or without the
  // maker filter. All nine rows return only if that one is gone as well.
  SetFilter(1, "");
  EXPECT_EQ(Shown().size(), 9);
}

TEST_F(DeviceSelectionTest, SortingKeepsUnspecifiedAtTheEndsAndThePreviousColumnForTies) {
  QTableView* view = dialog->GetTableView();
  auto makersInOrder = [&] {
    QStringList l;
    for (int r = 0; r < view->model()->rowCount(); ++r) l << view->model()->index(r, 0).data().toString();
    return l;
  };
  view->sortByColumn(0, Qt::AscendingOrder);
  // "Unspecified" counts as the smallest maker, ahead of "ACME", so it comes first in ascending
  // and last in descending order.
  EXPECT_EQ(makersInOrder().first(), "Unspecified");
  view->sortByColumn(0, Qt::DescendingOrder);
  EXPECT_EQ(makersInOrder().last(), "Unspecified");

  // Core, then Manufacturer: one maker's devices come in core order.
  view->sortByColumn(2, Qt::AscendingOrder);
  view->sortByColumn(0, Qt::AscendingOrder);
  // The proxy remembers the column sorted before the current one and uses it where the current
  // column's values are equal.
  EXPECT_EQ(dialog->GetProxy()->GetPrevSortColumn(), 2);
  QStringList corvane;
  for (int r = 0; r < view->model()->rowCount(); ++r)
    if (view->model()->index(r, 0).data().toString() == "Corvane")
      corvane << view->model()->index(r, 2).data().toString();
  // The order goes by core name. By core id, Cortex-M33 would come after both Cortex-M4 devices.
  EXPECT_EQ(corvane, (QStringList{"Cortex-M0", "Cortex-M33", "Cortex-M4", "Cortex-M4"}));
  // Sorting the same column the other way leaves the previous column alone.
  view->sortByColumn(0, Qt::DescendingOrder);
  EXPECT_EQ(dialog->GetProxy()->GetPrevSortColumn(), 2);

  // Flash size by number: 3 GB after 1 KB, ascending.
  view->sortByColumn(4, Qt::AscendingOrder);
  const QStringList names = Shown();
  EXPECT_EQ(names.first(), "TINY-4f");
  // 3u << 30 is negative when taken as a signed 32-bit number and would then sort first, so this
  // also proves an unsigned comparison.
  EXPECT_EQ(names.last(), "HUGE-M33");
}

TEST(DeviceSelectionEmpty, NullAndEmptyTables) {
  dialogtest::EnsureApplication();
  CDeviceSelectionDialog none(nullptr, nullptr, 0);
  EXPECT_EQ(none.GetModel()->rowCount(), 0);
  // Without a table every column gets a plain line edit. A valid pointer with a count of 0, as
  // below, still gives combo boxes for maker and core, but with no items, not even the empty first
  // one.
  for (int c = 0; c < 5; ++c)
    EXPECT_NE(qobject_cast<QLineEdit*>(none.GetFilterHeader()->GetEditor(c)), nullptr);
  DEVICE_TABLE_ENTRY one = Entry("X", "Y", kM4, 0);
  CDeviceSelectionDialog empty(nullptr, &one, 0);
  EXPECT_EQ(empty.GetModel()->rowCount(), 0);
  for (int c : {0, 2}) {
    auto* combo = qobject_cast<QComboBox*>(empty.GetFilterHeader()->GetEditor(c));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 0);
  }
}

// ---- ChooseDevice, driven as the modal dialog it shows ---------------------------------------------------

namespace {

// ChooseDevice returns only after its dialog has closed, so the driver must exist before the call.
// It passes the open dialog to drive, and every drive function in these tests has to end by
// closing it. Dialogs of another type are turned down with false.
DEVICE_SELECTION Choose(const std::function<void(CDeviceSelectionDialog*)>& drive, QString* text,
                        const QString& preselect = QString(), bool bigEndian = false) {
  dialogtest::EnsureApplication();
  static std::vector<DEVICE_TABLE_ENTRY> table = Fixture();
  CModalDriver driver([&](QDialog* d) {
    auto* selection = qobject_cast<CDeviceSelectionDialog*>(d);
    if (!selection) return false;
    drive(selection);
    return true;
  });
  return CDeviceSelectionDialog::ChooseDevice(nullptr, table.data(), static_cast<int>(table.size()), text,
                                              bigEndian, preselect);
}

}  // namespace

TEST(ChooseDevice, WithoutNameTheFirstTableEntryIsCurrentAndOkReturnsTheFragment) {
  // Starts at -2 because -1 is a real answer, meaning no device; a drive function that never ran
  // can thus be told apart.
  int current = -2;
  QString label, fragment;
  QString none;
  const DEVICE_SELECTION s = Choose(
      [&](CDeviceSelectionDialog* d) {
        current = d->GetCurrentDevice();
        label = d->GetSelectedDeviceLabel()->text();
        fragment = d->GetTargetDeviceXml();
        // Calling the signal emits it directly, without a mouse event, so whatever is connected to
        // pressed runs at once.
        d->GetOkButton()->pressed();
      },
      &none);
  EXPECT_EQ(current, 0);
  EXPECT_EQ(label, "STM32F407VG");
  EXPECT_TRUE(s.Accepted);
  EXPECT_EQ(s.TableIndex, 0);
  EXPECT_EQ(s.DeviceName, "STM32F407VG");
  EXPECT_EQ(s.CoreId, static_cast<I32>(kM4));
  EXPECT_EQ(s.Reserved, 0);
  EXPECT_EQ(s.CoreIndex, 0);
  EXPECT_FALSE(s.BigEndian);
  EXPECT_EQ(fragment,
            "<TargetDevice>\n<CoreIndex>0</CoreIndex>\n<Endian>0</Endian>\n"
            "<DeviceName>\"STM32F407VG\"</DeviceName>\n</TargetDevice>");
  // An empty settings text stays empty even after OK, whereas a filled one is replaced by the
  // fragment, as the second half shows.
  EXPECT_TRUE(none.isEmpty());

  // A settings text naming no listed device leaves no current row; OK still accepts, without a device, and
  // the text becomes the fragment with empty quotes.
  QString text =
      "<QuorixSettings><TargetDevice><DeviceName>NOPE</DeviceName></TargetDevice></QuorixSettings>";
  const DEVICE_SELECTION n = Choose([](CDeviceSelectionDialog* d) { d->accept(); }, &text);
  EXPECT_TRUE(n.Accepted);
  EXPECT_EQ((std::vector<I32>{n.Reserved, n.CoreId, n.TableIndex}), (std::vector<I32>{-1, -1, -1}));
  EXPECT_EQ(text,
            "<TargetDevice>\n<CoreIndex>0</CoreIndex>\n<Endian>0</Endian>\n"
            "<DeviceName>\"\"</DeviceName>\n</TargetDevice>");
}

TEST(ChooseDevice, SettingsTextPresetsDeviceEndianAndCore) {
  // Covers two spellings the reader has to accept: the endian value in hexadecimal and the device
  // name inside quotes.
  QString text =
      "<QuorixSettings><TargetDevice><CoreIndex>1</CoreIndex><Endian>0x1</Endian>"
      "<DeviceName>\"acme-rv\"</DeviceName></TargetDevice></QuorixSettings>";
  QString endian, name;
  int core = -2;
  const DEVICE_SELECTION s = Choose(
      [&](CDeviceSelectionDialog* d) {
        endian = d->GetEndianCombo()->currentText();
        core = d->GetCoreCombo()->currentIndex();
        name = d->GetModel()->GetDeviceName(d->GetCurrentDevice());
        d->accept();
      },
      &text, QString(), /*bigEndian*/ false);
  // The text's endian value wins over the false passed as the default.
  EXPECT_EQ(endian, "Big Endian");
  // The stored core index 1 leaves the combo box at -1, which in Qt means no entry is selected,
  // and the result carries that -1 on.
  EXPECT_EQ(core, -1);
  EXPECT_EQ(name, "acme-rv");
  EXPECT_TRUE(s.Accepted);
  EXPECT_TRUE(s.BigEndian);
  EXPECT_EQ(s.CoreIndex, -1);
  EXPECT_EQ(s.DeviceName, "acme-rv");
  EXPECT_TRUE(text.contains("<DeviceName>\"acme-rv\"</DeviceName>"));

  // Big endian asked for by default counts only without a settings text.
  QString none;
  Choose(
      [&](CDeviceSelectionDialog* d) {
        endian = d->GetEndianCombo()->currentText();
        d->reject();
      },
      &none, "CVSIM-M4F", true);
  EXPECT_EQ(endian, "Big Endian");
}

TEST(ChooseDevice, CancelGivesMinusOneAndKeepsTheText) {
  const QString original = "<QuorixSettings><TargetDevice><Endian>1</Endian></TargetDevice></QuorixSettings>";
  QString text = original;
  // Device and endian are both preset here, so the -1 values and the false below come from the
  // cancelling and not from an empty dialog.
  const DEVICE_SELECTION s =
      Choose([](CDeviceSelectionDialog* d) { d->GetCancelButton()->pressed(); }, &text, "GEN-33");
  EXPECT_FALSE(s.Accepted);
  EXPECT_FALSE(s.BigEndian);
  EXPECT_EQ((std::vector<I32>{s.Reserved, s.CoreIndex, s.CoreId, s.TableIndex}),
            (std::vector<I32>{-1, -1, -1, -1}));
  EXPECT_TRUE(s.DeviceName.isEmpty());
  EXPECT_EQ(text, original);
}

TEST(ChooseDevice, DoubleClickAcceptsAndEscapeLeavesAFilterFirst) {
  const DEVICE_SELECTION s = Choose(
      [](CDeviceSelectionDialog* d) {
        QTableView* view = d->GetTableView();
        d->activateWindow();
        // Mouse and focus steps depend on an active window, so the test waits for it before going
        // on.
        EXPECT_TRUE(QTest::qWaitForWindowActive(d, 120000));
        view->setFocus();
        // A row of the view, whose order may differ from the table's; the check after the dialog
        // therefore asks only for some valid index.
        const QModelIndex row = view->model()->index(3, 1);
        // Must come before visualRect, since a row outside the viewport has no place that could be
        // clicked.
        view->scrollTo(row);
        const QPoint at = view->visualRect(row).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        // If the double click did not close the dialog, this does, so that the test fails on
        // Accepted instead of waiting for the dialog to end.
        if (d->isVisible()) d->reject();
      },
      nullptr);
  EXPECT_TRUE(s.Accepted);
  EXPECT_GE(s.TableIndex, 0);

  bool stillOpenAfterFirst = false;
  bool viewFocused = false;
  const DEVICE_SELECTION esc = Choose(
      [&](CDeviceSelectionDialog* d) {
        QWidget* filter = d->GetFilterHeader()->GetEditor(1);
        filter->setFocus();
        QKeyEvent first(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // Sent to the dialog itself and not to the focused editor, so the dialog's own key
        // handling decides: the first Escape moves the focus from the filter to the table, the
        // second one rejects.
        QApplication::sendEvent(d, &first);
        stillOpenAfterFirst = d->isVisible();
        viewFocused = d->focusWidget() == d->GetTableView();
        QKeyEvent second(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(d, &second);
        // Reached with a visible dialog only if the second Escape did not close it. Accepting then
        // makes the last check fail, where a reject would hide the difference.
        if (d->isVisible()) d->accept();
      },
      nullptr);
  EXPECT_TRUE(stillOpenAfterFirst);
  EXPECT_TRUE(viewFocused);
  EXPECT_FALSE(esc.Accepted);
}

// The register window on the simulated Cortex-M4 board with cm4_o0 and the project's register description
// files (the shipped Cortex-M4 CPU file and files/window_device.svd): its title and names, the filter
// dialog and proxy, the user-file settings, the menus and formats, the periodic refresh and the services
// the other subsystems call, with memory ranges checked against an independent reading
// (expected/make_window_device_ranges.py).
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <map>

#include "../app/widget_test_app.h"
#include "../core/unwind_session.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/call_stack.h"
#include "foundation/log.h"
#include "gdb_registers.h"
#include "project/project.h"
#include "target/device_data_manager.h"
#include "ui/framework/tree_view.h"
#include "ui/theme/item_roles.h"
#include "ui/windows/registers/register_filter_dialog.h"
#include "ui/windows/registers/register_proxy_model.h"
#include "ui/windows/registers/register_window.h"
#include "ui/windows/registers/registers_data_model.h"

namespace {

const QString kSvd = QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_registers/files/window_device.svd");

// Name to {address, size} from expected/window_device_ranges.txt.
std::map<QString, std::pair<U64, U64>> ExpectedRanges() {
  std::map<QString, std::pair<U64, U64>> out;
  QFile f(QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_registers/expected/window_device_ranges.txt"));
  if (!f.open(QIODevice::ReadOnly)) return out;
  for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
    const QStringList parts = line.split(QLatin1Char(' '));
    if (line.startsWith(QLatin1Char('#')) || parts.size() != 3) continue;
    out[parts[0]] = {parts[1].toULongLong(nullptr, 16), parts[2].toULongLong(nullptr, 16)};
  }
  return out;
}

class RegisterWindowTest : public UnwindSession {
 protected:
  void SetUp() override {
    WidgetTestApp("test_ui_registers");
    Open("cm4_o0");
    cpuFile = CRegisterWindow::GetCpuRegisterFilePath(0x0E000001);
    CProject::Instance()->ClearSvdFiles();
    CProject::Instance()->AddSvdFile(cpuFile);
    CProject::Instance()->AddSvdFile(kSvd);
    // As the project's device selection leaves it: the target device is known.
    dev->GetQuorixSettings()->DeviceIndex = QUORIXARM_DEVICE_GetIndex("CVSIM-M4F");
    window = new CRegisterWindow(nullptr, 1);
    window->resize(600, 3000);
    window->setMaximumSize(600, 3000);
    window->Init();
    window->show();
    QCoreApplication::processEvents();
    model = window->GetRegisterModel();
    proxy = window->GetRegisterProxy();
  }
  void TearDown() override {
    delete window;
    CProject::Instance()->ClearSvdFiles();
    UnwindSession::TearDown();
  }
  QModelIndex ProxyIndex(const QString& path) {
    const CRegisterItem* item = model->FindItem(path, Qt::CaseSensitive);
    return item ? proxy->mapFromSource(model->IndexOf(item)) : QModelIndex();
  }
  void Select(const QString& path) {
    const QModelIndex index = ProxyIndex(path);
    ASSERT_TRUE(index.isValid()) << path.toStdString();
    window->GetTreeView()->expand(index.parent());
    window->GetTreeView()->setCurrentIndex(index);
  }
  QStringList TopLevelNames() {
    QStringList names;
    for (int r = 0; r < proxy->rowCount(); ++r) names << proxy->index(r, 0).data().toString();
    return names;
  }
  // The dialog filled from the window's proxy, its list item of a path.
  QListWidgetItem* ListItem(CRegisterFilterDialog& dialog, const QString& path) {
    for (int i = 0; i < dialog.GetList()->count(); ++i)
      if (dialog.GetList()->item(i)->data(ROLE_KEY_TEXT).toString() == path) return dialog.GetList()->item(i);
    return nullptr;
  }
  U32 ReadWord(U64 address) {
    U64 value = 0;
    EXPECT_EQ(CDeviceDataManager::GetInstance()->ReadMemValue(address, 4, 0, &value), 4);
    return static_cast<U32>(value);
  }

  QString cpuFile;
  CRegisterWindow* window = nullptr;
  CRegistersDataModel* model = nullptr;
  CRegisterProxyModel* proxy = nullptr;
};

}  // namespace

// On a real X server with a window manager (ui_registers_x_session): the window in a frame of its own, as a
// dock holds it, puts its display name into the frame's title, which the X server holds as the name the
// window manager shows, and the screenshot read back from the X server shows the painted window halted at
// clamp.
TEST_F(RegisterWindowTest, ShowsItsDisplayNameOnTheXServer) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
  delete window;
  QWidget frame;
  frame.setObjectName(CRegisterWindow::MakeWindowName(1));  // as the main window names the dock
  auto* layout = new QVBoxLayout(&frame);
  layout->setContentsMargins(0, 0, 0, 0);
  window = new CRegisterWindow(&frame, 1);
  // The frame deletes the window; the fixture must not.
  const struct Forget {
    CRegisterWindow*& w;
    ~Forget() { w = nullptr; }
  } forget{window};
  layout->addWidget(window);
  window->Init();
  model = window->GetRegisterModel();
  proxy = window->GetRegisterProxy();
  frame.resize(600, 700);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame, 120000));
  ASSERT_TRUE(RunToAddr(symbols.at("clamp")));
  window->UpdateWindowTitle();
  EXPECT_EQ(frame.windowTitle(), QStringLiteral("Registers 1 (CPU, Peripherals)"));
  const QString id = QString::number(frame.winId());
  QString wmName;
  DrainUntil([&] {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_NAME")});
    if (!xprop.waitForFinished(60000)) return false;
    wmName = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    return wmName.contains(QLatin1String("Registers 1"));
  });
  EXPECT_EQ(wmName, QStringLiteral("_NET_WM_NAME(UTF8_STRING) = \"Registers 1 (CPU, Peripherals)\""));

  // The screenshot: the frame's pixels as the X server holds them, kept beside the test for a look. The
  // halt's repaint reaches the X server some time after the window painted: the frame is grabbed until it
  // shows the R0 row's text.
  const QModelIndex r0 = ProxyIndex(QStringLiteral("CPU.Core.R0"));
  ASSERT_TRUE(r0.isValid());
  const auto colours = [](const QImage& image) {
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 3)
      for (int x = 0; x < image.width(); x += 3) seen.insert(image.pixel(x, y));
    return seen.size();
  };
  // The R0 row on the X server carries its text: dark pixels on the row's background.
  const auto dark = [&](const QImage& image) {
    QRect row = window->GetTreeView()->visualRect(r0);
    row.setLeft(0);
    row.setWidth(window->GetTreeView()->viewport()->width());
    const QPoint at = window->GetTreeView()->viewport()->mapTo(&frame, row.topLeft());
    int n = 0;
    for (int y = at.y(); y < at.y() + row.height(); ++y)
      for (int x = at.x() + 1; x < at.x() + row.width() - 1; ++x)
        n += image.valid(x, y) && qGray(image.pixel(x, y)) < 96;
    return n;
  };
  QImage shot;
  DrainUntil([&] {
    shot = frame.screen()->grabWindow(frame.winId()).toImage();
    return colours(shot) > 4 && dark(shot) > 5;
  });
  ASSERT_EQ(shot.size(), frame.size() * frame.devicePixelRatio());
  shot.save(QStringLiteral("registers_window.png"));
  EXPECT_GT(colours(shot), 4);  // text and header, not an empty or unpainted window
  EXPECT_GT(dark(shot), 5);
}

// The loaded window names its top-level groups, opens the CPU group, and its core registers carry gdb's
// values at the first hit of clamp.
TEST_F(RegisterWindowTest, LoadsTheProjectFilesAndShowsGdbValues) {
  EXPECT_EQ(window->GetDisplayName(), QStringLiteral("Registers 1 (CPU, Peripherals)"));
  EXPECT_EQ(CRegistersDataModel::GetInstance(), model);  // the first window owns the shared model
  EXPECT_TRUE(window->GetTreeView()->isExpanded(proxy->index(0, 0)));
  EXPECT_TRUE(CRegisterWindow::HasCpuRegisters());

  ASSERT_TRUE(RunToAddr(symbols.at("clamp")));
  const auto gdb = GdbRegisters();
  for (int i = 0; i <= 12; ++i) {
    const CRegisterItem* reg = model->FindRegister(QStringLiteral("R%1").arg(i), Qt::CaseSensitive);
    ASSERT_NE(reg, nullptr);
    U64 value = 0;
    ASSERT_TRUE(model->ReadRegisterValue(reg, &value));
    EXPECT_EQ(value, gdb.at({0, "r" + std::to_string(i)})) << i;
  }
  const CRegisterItem* xpsr = model->FindRegister(QStringLiteral("xPSR"), Qt::CaseSensitive);
  ASSERT_NE(xpsr, nullptr);
  const U64 psr = gdb.at({0, "xpsr"});
  const QString letters = model->GetFlagLetters(xpsr);
  const char flags[] = {'N', 'Z', 'C', 'V'};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(letters.contains(QLatin1Char(flags[i])), ((psr >> (31 - i)) & 1) != 0)
        << flags[i] << " " << letters.toStdString();
}

TEST_F(RegisterWindowTest, ServicesAnswerFromTheSharedModel) {
  const auto ranges = ExpectedRanges();
  ASSERT_FALSE(ranges.empty());
  // A CPU register: one register piece with its key, whatever the letter case.
  const CRegisterItem* r0 = model->FindRegister(QStringLiteral("R0"), Qt::CaseSensitive);
  ASSERT_NE(r0, nullptr);
  ELF_SYM_LOC loc = CRegisterWindow::ResolveRegisterSymbol(QStringLiteral("r0"));
  ASSERT_EQ(loc.count, 1u);
  EXPECT_EQ(loc.pieces[0].kind, static_cast<U32>(ELF_LOC_REG));
  EXPECT_EQ(loc.pieces[0].reg, model->GetRegisterKey(r0));
  EXPECT_EQ(CRegisterWindow::GetRegisterNames(model->GetRegisterKey(r0)), QStringList{QStringLiteral("R0")});
  EXPECT_TRUE(CRegisterWindow::GetRegisterLocations(QStringLiteral("R0")).isEmpty());

  struct {
    const char* name;
    const char* expected;  // entry of the independent reading; null: no location
  } cases[] = {{"SysTick", "SysTick"},
               {"systick", "SysTick"},
               {"SysTick.CVR", "SysTick.CVR"},
               {"MAILBOX", "MAILBOX"},
               {"NoSuchRegister", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    loc = CRegisterWindow::ResolveRegisterSymbol(QLatin1String(c.name));
    if (!c.expected) {
      EXPECT_EQ(loc.count, 0u);
      continue;
    }
    ASSERT_EQ(loc.count, 1u);
    EXPECT_EQ(loc.pieces[0].kind, static_cast<U32>(ELF_LOC_ADDR));
    EXPECT_EQ(loc.pieces[0].address, ranges.at(QLatin1String(c.expected)).first);
    EXPECT_EQ(loc.pieces[0].size, ranges.at(QLatin1String(c.expected)).second);
  }
  const QList<ADDR_RANGE> cvr = CRegisterWindow::GetRegisterLocations(QStringLiteral("SysTick.CVR"));
  ASSERT_EQ(cvr.size(), 1);
  EXPECT_EQ(cvr[0].Start, 0xE000E018u);
  EXPECT_EQ(cvr[0].Size, 4u);
  // Every register of a peripheral, in tree order, unmerged.
  const QList<ADDR_RANGE> systick = CRegisterWindow::GetRegisterLocations(QStringLiteral("SysTick"));
  ASSERT_EQ(systick.size(), 4);
  EXPECT_EQ(systick[3].Start, ranges.at(QStringLiteral("SysTick.CALIB")).first);

  EXPECT_FALSE(CRegisterWindow::WriteRegisterByKey(0xFFFFFFF0u, 1));
  EXPECT_TRUE(CRegisterWindow::ShowRegisterToolTip(QStringLiteral("R0"), 0));
  EXPECT_FALSE(CRegisterWindow::ShowRegisterToolTip(QStringLiteral("r0"), 0));
  EXPECT_EQ(CRegisterWindow::GetRegisterWindow(0), window);
  EXPECT_EQ(CRegisterWindow::GetRegisterWindow(1), nullptr);
  EXPECT_EQ(CRegisterWindow::GetRegisterWindow(-1), nullptr);

  // The core's file is exchanged for another core's; the same core changes nothing.
  QStringList files;
  EXPECT_FALSE(CRegisterWindow::ReplaceCpuRegisterFile(0x0E000001, 0x0E000001, &files));
  EXPECT_TRUE(files.isEmpty());
  const QString m33 = QFileInfo(cpuFile).dir().filePath(QStringLiteral("cpu_cortex_m33.xml"));
  const U32 m33Core = 0x0E000002;
  if (CRegisterWindow::GetCpuRegisterFilePath(m33Core) == m33) {
    ASSERT_TRUE(CRegisterWindow::ReplaceCpuRegisterFile(0x0E000001, m33Core, &files));
    EXPECT_EQ(files, (QStringList{m33, kSvd}));
  }
}

TEST_F(RegisterWindowTest, DisplayFileNameNeedsGroupsAfterIt) {
  QTemporaryDir dir;
  struct {
    const char* file;
    const char* text;
    const char* expected;
  } cases[] = {{"a.svd", "<device><displayName>Dev A</displayName><groups/>", ""},
               {"b.svd", "<device><displayName>Dev B</displayName><groups></groups>", "Dev B"},
               {"c.xml", "<device><groups><displayName>G</displayName></groups>", ""},
               {"d.svd", "<device><displayName>Dev D</displayName>", ""},
               {"e.txt", "<device><displayName>Dev E</displayName><groups>", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const QString path = dir.filePath(QLatin1String(c.file));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.text);
    f.close();
    EXPECT_EQ(CRegisterWindow::GetRegisterFileDisplayName(path), QLatin1String(c.expected));
  }
  EXPECT_FALSE(CRegisterWindow::GetRegisterFileDisplayName(cpuFile).isEmpty());
}

TEST_F(RegisterWindowTest, FilterDialogHidesGroupsAndPeripherals) {
  const QString gpio = model->GetItemPath(model->FindItem(QStringLiteral("GPIOA"), Qt::CaseSensitive));
  const QString group = gpio.section(QLatin1Char('.'), 0, -2);
  ASSERT_EQ(gpio.count(QLatin1Char('.')), 2) << gpio.toStdString();  // Peripherals.GPIO.GPIOA
  proxy->SetFilteredItems({gpio}, false);
  {
    CRegisterFilterDialog dialog(window);
    dialog.FillList(proxy);
    EXPECT_EQ(ListItem(dialog, gpio)->checkState(), Qt::Unchecked);
    EXPECT_EQ(ListItem(dialog, group)->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(ListItem(dialog, QStringLiteral("Peripherals"))->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(ListItem(dialog, QStringLiteral("CPU"))->checkState(), Qt::Checked);
    // Registers and fields are never listed.
    EXPECT_EQ(ListItem(dialog, QStringLiteral("Peripherals.SysTick.CVR")), nullptr);
    dialog.accept();
    EXPECT_EQ(proxy->GetFilteredItems(), QStringList{gpio});
  }
  EXPECT_FALSE(ProxyIndex(gpio).isValid());
  EXPECT_TRUE(ProxyIndex(QStringLiteral("SysTick")).isValid());
  {
    // The user unchecks the group: the group alone is stored.
    CRegisterFilterDialog dialog(window);
    dialog.FillList(proxy);
    ListItem(dialog, group)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(
        ListItem(dialog, group.section(QLatin1Char('.'), 0, 0) + QStringLiteral(".GPIO.GPIOB"))->checkState(),
        Qt::Unchecked);
    dialog.accept();
    EXPECT_EQ(proxy->GetFilteredItems(), QStringList{group});
  }
  {
    CRegisterFilterDialog dialog(window);
    dialog.FillList(proxy);
    dialog.OnActionUnselectAllTriggered();
    dialog.accept();
    EXPECT_EQ(proxy->GetFilteredItems(), (QStringList{QStringLiteral("CPU"), QStringLiteral("Peripherals")}));
    EXPECT_EQ(proxy->rowCount(), 0);
    EXPECT_EQ(window->GetDisplayName(), QStringLiteral("Registers 1"));
  }
  proxy->SetFilteredItems({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A")}, false);
  EXPECT_EQ(proxy->GetFilteredItems(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
  EXPECT_EQ(TopLevelNames(), (QStringList{QStringLiteral("CPU"), QStringLiteral("Peripherals")}));
}

TEST_F(RegisterWindowTest, SelectionModeShowsListedRegistersOnly) {
  CRegisterProxyModel selection(window->GetTreeView(), model);
  const QString r0 = model->GetItemPath(model->FindRegister(QStringLiteral("R0"), Qt::CaseSensitive));
  ASSERT_EQ(r0.count(QLatin1Char('.')), 2) << r0.toStdString();
  selection.SetFilteredItems({r0}, true);
  EXPECT_EQ(selection.GetFilteredItems().size(), 3);
  ASSERT_EQ(selection.rowCount(), 1);
  const QModelIndex cpu = selection.index(0, 0);
  ASSERT_EQ(selection.rowCount(cpu), 1);
  const QModelIndex core = selection.index(0, 0, cpu);
  ASSERT_EQ(selection.rowCount(core), 1);
  EXPECT_EQ(selection.index(0, 0, core).data().toString(), QStringLiteral("R0"));
  EXPECT_FALSE(selection.index(0, REG_COLUMN_VALUE).data().isValid());
  EXPECT_FALSE(selection.index(0, REG_COLUMN_VALUE, cpu).data().isValid());
  EXPECT_FALSE(selection.setData(selection.index(0, REG_COLUMN_VALUE, core), QStringLiteral("1")));
}

TEST_F(RegisterWindowTest, UserFileSettings) {
  const QString scb = QStringLiteral("Peripherals.SCB");
  struct {
    const char* text;
    QStringList list;
  } cases[] = {{"[Peripherals.SCB]", {scb}},
               {"[]", {}},
               {"", {}},
               {"[A;;B]", {QStringLiteral("A"), QStringLiteral("B")}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(window->SetUserSetting(QStringLiteral("FilteredItems"), QLatin1String(c.text)));
    EXPECT_EQ(proxy->GetFilteredItems(), c.list);
  }
  window->ApplyUserConfigLine(QStringLiteral("FilteredItems=[Peripherals.SCB], RefreshRate=5"));
  EXPECT_EQ(window->GetRefreshRate(), 5);
  EXPECT_EQ(window->GetUserSettingValueStr(USER_SETTING_FILTERED_ITEMS), QStringLiteral("[Peripherals.SCB]"));
  EXPECT_EQ(window->GetUserSettingValueStr(USER_SETTING_REFRESH_RATE), QStringLiteral("5"));
  EXPECT_TRUE(window->GetUserSettings().contains(USER_SETTING_FILTERED_ITEMS));
  EXPECT_FALSE(window->IsUserSettingSaveDisabled(USER_SETTING_REFRESH_RATE));

  window->SetRefreshRate(3);
  EXPECT_EQ(window->GetRefreshRateCombo()->currentText(), QStringLiteral(" Off"));
  EXPECT_EQ(window->GetRefreshRate(), 0);
  window->SetRefreshRate(2);
  EXPECT_EQ(window->GetRefreshRateCombo()->currentText(), QStringLiteral(" 2 Hz"));
}

TEST_F(RegisterWindowTest, MenusFormatsAndEnumeratedValues) {
  // The second entry of a field with the values 1, 4 and 9 writes 4.
  const CRegisterItem* plain = model->FindRegister(QStringLiteral("MAILBOX.PLAIN"), Qt::CaseSensitive);
  ASSERT_NE(plain, nullptr);
  ASSERT_EQ(plain->Children.size(), 1);
  Select(model->GetItemPath(plain->Children[0]));
  const QModelIndex mode = window->GetTreeView()->currentIndex();
  window->OnDropDownItemSelected(mode.siblingAtColumn(REG_COLUMN_VALUE), 1, QString());
  ASSERT_TRUE(DrainUntil([&] { return ((ReadWord(0x20000104) >> 4) & 0xF) == 4; }));
  window->OnDropDownItemSelected(mode.siblingAtColumn(REG_COLUMN_VALUE), 3, QString());  // past the values
  DrainAll();
  EXPECT_EQ((ReadWord(0x20000104) >> 4) & 0xF, 4u);

  // A format chosen on a field is the fields' format; on a register it is the window's.
  model->setData(model->IndexOf(model->FindRegister(QStringLiteral("R1"), Qt::CaseSensitive)),
                 DISPLAY_FORMAT_DEC, ROLE_DISPLAY_FORMAT);
  const U8 windowFormat = window->GetDisplayFormat();
  window->SetDisplayFormat(DISPLAY_FORMAT_HEX);
  EXPECT_EQ(model->GetBitFieldDisplayFormat(), DISPLAY_FORMAT_HEX);
  EXPECT_EQ(window->GetDisplayFormat(), windowFormat);
  Select(QStringLiteral("MAILBOX.PLAIN"));
  window->SetDisplayFormat(DISPLAY_FORMAT_HEX);
  EXPECT_EQ(window->GetDisplayFormat(), DISPLAY_FORMAT_HEX);
  EXPECT_NE(model
                ->data(model->IndexOf(model->FindRegister(QStringLiteral("R1"), Qt::CaseSensitive)),
                       ROLE_DISPLAY_FORMAT)
                .toInt(),
            DISPLAY_FORMAT_DEC);

  // The Show commands take their arguments from the current register; their actions are the main
  // window's, stood in for here.
  QObject holder;
  for (const char* name : {"actionShowSource", "actionShowDisassembly", "actionShowData"})
    (new QAction(&holder))->setObjectName(QLatin1String(name));
  CmdTable_RegisterActions(&holder);
  ASSERT_TRUE(RunToAddr(symbols.at("clamp")));
  const auto gdb = GdbRegisters();
  // The rows' values, as painting them reads them.
  for (const char* name : {"SP", "PC"}) {
    U64 value = 0;
    ASSERT_TRUE(
        model->ReadRegisterValue(model->FindRegister(QLatin1String(name), Qt::CaseSensitive), &value));
  }
  Select(QStringLiteral("SP"));
  window->UpdateActions();
  const int showData = CmdTable_FindCommandId(QStringLiteral("Show.Data"));
  const QStringList args = CmdTable_GetActionArgs(showData);
  ASSERT_EQ(args.size(), 2);
  EXPECT_EQ(args[0].toULongLong(nullptr, 16), gdb.at({0, "sp"}));
  EXPECT_EQ(args[1], QStringLiteral("0x4"));
  Select(QStringLiteral("PC"));
  window->UpdateActions();
  EXPECT_TRUE(CmdTable_GetAction(CmdTable_FindCommandId(QStringLiteral("Show.Source")))->isVisible());

  std::unique_ptr<QMenu> menu(window->BuildContextMenu());
  ASSERT_TRUE(menu);
  QStringList texts;
  for (QAction* a : menu->actions()) texts << a->text();
  EXPECT_TRUE(texts.contains(QStringLiteral("Re&fresh Rate")));
  EXPECT_TRUE(texts.contains(QStringLiteral("&Display Registers...")));
}

TEST_F(RegisterWindowTest, SecondWindowIsNumberedAndMatched) {
  auto* second = new CRegisterWindow(nullptr, 2);
  second->Init();
  EXPECT_EQ(second->GetName(), QStringLiteral("Registers 2"));
  EXPECT_EQ(CRegisterWindow::GetRegisterWindow(1), second);
  EXPECT_TRUE(second->IsMatched(QStringLiteral("Registers")));
  EXPECT_FALSE(window->IsMatched(QStringLiteral("Registers")));
  EXPECT_EQ(CRegistersDataModel::GetInstance(), model);
  EXPECT_EQ(second->GetDisplayName(), QStringLiteral("Registers 2 (CPU, Peripherals)"));
  delete second;
  EXPECT_TRUE(window->IsMatched(QStringLiteral("Registers")));
}

// With a caller frame selected while halted the title names the frame's function, as gdb's backtrace
// (tests/core/expected/backtraces.txt) names frame 1 at clamp.
TEST_F(RegisterWindowTest, TitleNamesTheSelectedCallerFrame) {
  QString caller;
  QFile f(QStringLiteral(CORVANE_SOURCE_DIR "/tests/core/expected/backtraces.txt"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')))
    if (line.startsWith(QLatin1String("o0_chain cm4_o0 1 "))) caller = line.section(QLatin1Char(' '), 3, 3);
  ASSERT_FALSE(caller.isEmpty());

  ASSERT_TRUE(RunToAddr(symbols.at("clamp")));
  window->UpdateWindowTitle();
  EXPECT_EQ(window->GetWindowTitle(), QStringLiteral("Registers 1 (CPU, Peripherals)"));
  PrepareUnwinding();
  Unwind();
  ASSERT_GT(CCallStack::GetInstance()->GetFrameCount(), 1);
  CCallStack::GetInstance()->SelectFrame(1);
  window->UpdateWindowTitle();
  // The function's display name, with its signature when the preference asks for it.
  const QString title = window->GetWindowTitle();
  const QString expected = QStringLiteral("Registers 1 @ ") + caller;
  EXPECT_TRUE(title == expected || title.startsWith(expected + QLatin1Char('('))) << title.toStdString();
  CCallStack::GetInstance()->SelectFrame(0);
  window->UpdateWindowTitle();
  EXPECT_EQ(window->GetWindowTitle(), QStringLiteral("Registers 1 (CPU, Peripherals)"));
}

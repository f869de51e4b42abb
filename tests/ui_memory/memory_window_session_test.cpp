// The memory window on the simulated Cortex-M4: cm4_o0 halted at the first hit of clamp shows the RAM that
// gdb-multiarch reads from qemu-system-arm (expected/make_memory_pages.py), dashes past RAM's end; Save,
// Load and Fill go through the device data cache and read back through the probe library; the address box
// follows a symbol at each halt; and with demo_cm4 running, the periodic refresh follows background access
// and each of two windows receives only its own answers.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QThread>
#include <memory>

#include "../target/sim_session.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "project/user_file.h"
#include "target/device_data_manager.h"
#include "ui/framework/dock_window.h"
#include "ui/windows/memory/hex_editor.h"
#include "ui/windows/memory/memory_window.h"

namespace {

constexpr U64 kRam = 0x20000000;
const QString kExpected = QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_memory/expected/");

std::vector<QString>& Console() {
  static std::vector<QString> lines;
  return lines;
}

// A memory window that counts the answers its listener receives.
class CountingMemoryWindow : public CMemoryWindow {
 public:
  using CMemoryWindow::CMemoryWindow;
  void OnDeviceReadMemDone(U64 address, U32 count, const char* zone, U8* data, U8* status) override {
    answers.push_back({address, count});
    CMemoryWindow::OnDeviceReadMemDone(address, count, zone, data, status);
  }
  std::vector<std::pair<U64, U32>> answers;
};

class MemorySession : public SimSession {
 protected:
  static bool SysVars(I32 id, I64* value) {
    if (id == VAR_ALLOW_BMA_EMULATION) {
      *value = allowEmulation;
      return true;
    }
    return SIM_SYS_VARS::Get(id, value);
  }
  static inline I64 allowEmulation = 1;

  void Start(const std::string& fixture) {
    // The test program's application serves the device events of the windows.
    static const bool once = [] {
      App_GuiThreadId = QThread::currentThreadId();
      Msg_InitCatalogue();
      CDeviceEventWorker::Install(QCoreApplication::instance());
      return true;
    }();
    (void)once;
    Open(fixture);
    static const APP_HOOKS hooks = {SysVars, nullptr, nullptr, nullptr, nullptr};
    App_SetHooks(&hooks);
    allowEmulation = 1;
    Console().clear();
    Log_SetConsoleSink([](const QString& text, I32) { Console().push_back(text); });
  }
  void TearDown() override {
    Log_SetConsoleSink(nullptr);
    if (dev && dev->IsRunningFlag()) {
      DEVICE_JOB halt = MakeJob(JT_HALT);
      dev->ScheduleJob(&halt, 3);
      DrainUntil([&] { return dev->IsHaltedFlag(); });
      DrainAll();
    }
    for (CDockWindow* d : docks) delete d;
    docks.clear();
    SimSession::TearDown();
  }
  template <class WINDOW = CMemoryWindow>
  WINDOW* AddWindow(int number) {
    // A floating dock, as the main window holds it: the window counts as visible.
    auto* dock = new CDockWindow(nullptr);
    dock->setObjectName(CMemoryWindow::MakeWindowName(number));
    auto* window = new WINDOW(dock, number);
    window->SetupEditor();
    window->centralWidget()->setVisible(true);
    dock->setWidget(window);
    dock->setFloating(true);
    dock->resize(900, 520);
    dock->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dock, 120000));
    window->Init();
    window->StartPeriodicRefresh();
    docks.push_back(dock);
    DrainAll();
    return window;
  }
  bool ConsoleHas(const QString& text) const {
    for (const QString& l : Console())
      if (l.contains(text)) return true;
    return false;
  }
  int ConsoleCount(const QString& text) const {
    int n = 0;
    for (const QString& l : Console()) n += l.contains(text) ? 1 : 0;
    return n;
  }
  QByteArray ReadThroughProbe(U64 address, U32 n) {
    QByteArray bytes(static_cast<qsizetype>(n), '\0');
    ProbePause pause;
    QUORIX_ReadMemEx_64(address, n, bytes.data(), 0);
    return bytes;
  }
  void Go() {
    DEVICE_JOB go = MakeJob(JT_CONTINUE);
    go.input1 = GO_USER;
    ASSERT_EQ(dev->ScheduleJob(&go, 3), 0);
    ASSERT_TRUE(DrainUntil([&] { return dev->IsRunningFlag(); }));
  }

  std::vector<CDockWindow*> docks;
};

// The expected RAM bytes and the timer ranges to leave out.
struct RAM_IMAGE {
  std::map<U64, U8> bytes;
  std::vector<std::pair<U64, U64>> skip;
  bool Skipped(U64 a) const {
    for (const auto& [s, n] : skip)
      if (a >= s && a < s + n) return true;
    return false;
  }
};

RAM_IMAGE LoadRamImage() {
  RAM_IMAGE image;
  QFile f(kExpected + QStringLiteral("cm4_o0_clamp_ram.txt"));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
  QTextStream in(&f);
  const QStringList head = in.readLine().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  for (int i = 0; i + 2 < head.size(); i += 3)
    image.skip.push_back({head[i + 1].toULongLong(nullptr, 16), head[i + 2].toULongLong(nullptr, 16)});
  while (!in.atEnd()) {
    const QStringList f2 = in.readLine().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (f2.size() == 2)
      image.bytes[f2[0].toULongLong(nullptr, 16)] = static_cast<U8>(f2[1].toUInt(nullptr, 16));
  }
  return image;
}

QByteArray FileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST_F(MemorySession, RamAtClampEqualsGdbOnQemuAndDashesFollowRamsEnd) {
  Start("cm4_o0");
  ASSERT_TRUE(RunToAddr(symbols["clamp"]));
  auto* window = AddWindow(1);
  CHexEditor* e = window->GetEditor();
  e->GotoAddress(kRam, true, false);
  DrainAll();
  const RAM_IMAGE expected = LoadRamImage();
  ASSERT_EQ(expected.bytes.size(), 0x118u);
  ASSERT_FALSE(expected.skip.empty());

  // The page the window shows, answered through the window's listener.
  const CHexPageCache& page = e->GetPageCache();
  ASSERT_EQ(page.GetViewStart(), kRam);
  ASSERT_GE(page.GetSize(), expected.bytes.size());
  int compared = 0;
  for (const auto& [a, v] : expected.bytes) {
    if (expected.Skipped(a)) continue;
    const size_t i = static_cast<size_t>(a - kRam);
    EXPECT_EQ(page.GetStatus()[i], HEX_BYTE_VALID) << std::hex << a;
    EXPECT_EQ(page.GetData()[i], v) << std::hex << a;
    ++compared;
  }
  EXPECT_GT(compared, 0x100);

  // The synchronous host read agrees.
  std::vector<U8> data(0x118), status(0x118, HEX_BYTE_NO_DATA);
  EXPECT_EQ(e->ReadMemory(kRam, 0x118, data.data(), status.data()), 0x118);
  for (const auto& [a, v] : expected.bytes)
    if (!expected.Skipped(a)) {
      EXPECT_EQ(data[a - kRam], v) << std::hex << a;
    }

  // The last RAM line and what follows it: the bytes past RAM's end are unreadable, shown as dashes.
  // The simulated board's 256 KiB of SRAM (its device table).
  const U64 ramEnd = 0x20040000;
  e->GotoAddress(ramEnd - e->GetBytesPerLine(), true, false);
  DrainAll();
  const HEX_EDITOR_LAYOUT x = e->GetLayout();
  const U32 l = x.BytesPerLine;
  const size_t past = l;  // the first byte of the second line
  ASSERT_GT(page.GetSize(), past);
  EXPECT_EQ(page.GetStatus()[0], HEX_BYTE_VALID);
  EXPECT_EQ(page.GetStatus()[past], HEX_BYTE_UNREADABLE);
  const QByteArray line = x.LineText(ramEnd, l, page.GetData().data() + past, page.GetStatus().data() + past);
  EXPECT_TRUE(line.contains("-- --")) << line.constData();
}

TEST_F(MemorySession, SaveLoadAndFillGoThroughTheDataCacheAndTheProbe) {
  Start("cm4_o0");
  ASSERT_TRUE(RunToAddr(symbols["clamp"]));
  auto* window = AddWindow(1);
  CHexEditor* e = window->GetEditor();
  QTemporaryDir dir;

  // .text equals the program file's section; .data and .bss equal gdb's dumps but for the timer.
  const QString text = dir.path() + QStringLiteral("/text.bin");
  ASSERT_TRUE(e->SaveMemoryToFile(0x60, 0xc6c, text));
  EXPECT_EQ(FileBytes(text), FileBytes(kExpected + QStringLiteral("cm4_o0_text.bin")));
  const QString dataPath = dir.path() + QStringLiteral("/data.bin");
  ASSERT_TRUE(e->SaveMemoryToFile(kRam, 0xa4, dataPath));
  EXPECT_EQ(FileBytes(dataPath), FileBytes(kExpected + QStringLiteral("cm4_o0_clamp_data.bin")));
  const RAM_IMAGE ram = LoadRamImage();
  const QString bssPath = dir.path() + QStringLiteral("/bss.bin");
  ASSERT_TRUE(e->SaveMemoryToFile(0x200000a8, 0x70, bssPath));
  const QByteArray bss = FileBytes(bssPath),
                   want = FileBytes(kExpected + QStringLiteral("cm4_o0_clamp_bss.bin"));
  ASSERT_EQ(bss.size(), want.size());
  for (int i = 0; i < bss.size(); ++i)
    if (!ram.Skipped(0x200000a8 + U64(i))) {
      EXPECT_EQ(bss[i], want[i]) << i;
    }
  EXPECT_TRUE(ConsoleHas(QStringLiteral("Target.SaveMemory (\"%1\", 0x20000000, 0xa4);").arg(dataPath)));

  // A 256-byte file loaded into RAM reads back through the probe library.
  QByteArray content;
  for (int i = 0; i < 256; ++i) content += static_cast<char>((i * 37 + 11) & 0xFF);
  const QString in = dir.path() + QStringLiteral("/in.bin");
  {
    QFile f(in);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
  }
  ASSERT_TRUE(e->LoadMemoryFromFile(0x20000400, 0x100, in));
  DrainAll();
  EXPECT_EQ(ReadThroughProbe(0x20000400, 0x100), content);
  EXPECT_TRUE(ConsoleHas(QStringLiteral("Target.LoadMemory (\"%1\", 0x20000400);").arg(in)));

  // Fill over a width of 3.
  ASSERT_TRUE(e->FillMemory(kRam, 7, 3, 0x123456));
  DrainAll();
  EXPECT_EQ(ReadThroughProbe(kRam, 7), QByteArray("\x56\x34\x12\x56\x34\x12\x56"));
  EXPECT_TRUE(ConsoleHas(QStringLiteral("Target.FillMemoryEx (0x20000000, 0x7, 3, 0x123456);")));
}

TEST_F(MemorySession, TheAddressBoxFollowsASymbolAtEachHaltAndATypedAddressStays) {
  Start("cm4_o0");
  ASSERT_TRUE(RunToAddr(symbols["clamp"]));
  auto* window = AddWindow(1);
  CHexEditor* e = window->GetEditor();
  const U64 lastValue = 0x200000f0;
  e->GetAddressBox()->setEditText(QStringLiteral("last_value"));
  ASSERT_TRUE(RunToAddr(symbols["apply_gain"]));
  DrainAll();
  EXPECT_EQ(e->GetViewStart(), lastValue);
  EXPECT_EQ(e->GetCursorAddress(), lastValue);
  EXPECT_EQ(std::min(e->GetSelectionAnchor(), e->GetSelectionEnd()), lastValue);
  EXPECT_EQ(e->GetSelectionLength(), 4u);
  EXPECT_EQ(window->GetDisplayName(), QStringLiteral("Memory 1 @ 200000F0"));

  e->ClearSelection();
  e->GetAddressBox()->setEditText(QStringLiteral("0x20000000"));
  e->GotoAddress(0x20000100, true, false);
  ASSERT_TRUE(RunToAddr(symbols["clamp"]));
  DrainAll();
  EXPECT_EQ(e->GetViewStart(), 0x20000100u);
  EXPECT_EQ(e->GetSelectionLength(), 0u);

  // The view start goes into the user file's line and comes back from it.
  e->GotoAddress(kRam, true, false);
  const QString line = window->GetUserConfigStr(CUserFile());
  EXPECT_TRUE(line.contains(QStringLiteral("EditorAddress=0x20000000"))) << line.toStdString();
  auto* other = AddWindow(2);
  EXPECT_GE(other->ApplyUserConfigLine(line), 1);
  EXPECT_EQ(other->GetEditor()->GetViewStart(), kRam);
  EXPECT_EQ(other->GetEditor()->GetCursorAddress(), kRam);
}

TEST_F(MemorySession, WithoutBackgroundAccessTheRefreshIsSwitchedOffOnce) {
  Start("demo_cm4");
  auto* window = AddWindow(1);
  CHexEditor* e = window->GetEditor();
  window->SetRefreshRate(10);
  ASSERT_EQ(e->GetRefreshRateBox()->currentText(), QStringLiteral(" 100 ms"));
  Go();
  // The demo halts for a moment at each semihosting request: the state the window reads is held running.
  std::unique_ptr<ProbePause> pause;
  ASSERT_TRUE(DrainUntil([&] {
    pause = std::make_unique<ProbePause>();
    if (dev->IsRunningFlag()) return true;
    pause.reset();
    return false;
  }));
  dev->SetHWCapabilityFlag(DEVICE_HW_CAP_BMA, 2);
  allowEmulation = 0;
  window->OnSysVarChanged(VAR_ALLOW_BMA_EMULATION, 0);
  window->OnSysVarChanged(VAR_ALLOW_BMA_EMULATION, 0);
  char buffer[256];
  const QString message = QString::fromUtf8(Msg_Format(236, buffer, sizeof buffer));
  ASSERT_FALSE(message.isEmpty());
  EXPECT_EQ(ConsoleCount(message.left(40)), 1);
  EXPECT_EQ(e->GetRefreshRateBox()->currentText(), QStringLiteral(" off"));
  EXPECT_FALSE(e->GetAutoUpdateTimer()->isActive());
  EXPECT_FALSE(window->IsActive());
  EXPECT_FALSE(e->GetTextEditor()->isEnabled());
  EXPECT_TRUE(window->TestFlag(WINDOW_FLAG_ACTIVATE_ON_HALT));

  // Native access again: the window is active while the target runs and refreshes.
  dev->SetHWCapabilityFlag(DEVICE_HW_CAP_BMA, 1);
  window->OnSysVarChanged(VAR_ALLOW_BMA_EMULATION, 0);
  EXPECT_TRUE(window->IsActive());
  EXPECT_FALSE(window->TestFlag(WINDOW_FLAG_ACTIVATE_ON_HALT));
  window->SetRefreshRate(5);
  EXPECT_TRUE(e->GetAutoUpdateTimer()->isActive());
  EXPECT_EQ(window->GetRefreshRate(), 5);
  pause.reset();
}

TEST_F(MemorySession, TwoWindowsWhileRunningEachReceiveOnlyTheirOwnAnswers) {
  Start("demo_cm4");
  auto* one = AddWindow<CountingMemoryWindow>(1);
  auto* two = AddWindow<CountingMemoryWindow>(2);
  one->GetEditor()->GotoAddress(0x20000000, true, false);
  two->GetEditor()->GotoAddress(0x20000400, true, false);
  DrainAll();
  Go();
  one->answers.clear();
  two->answers.clear();
  for (int round = 0; round < 5; ++round) {
    one->GetEditor()->ReloadPage();
    two->GetEditor()->ReloadPage();
    DrainAll();
  }
  ASSERT_FALSE(one->answers.empty());
  ASSERT_FALSE(two->answers.empty());
  for (const auto& [a, n] : one->answers) EXPECT_LT(a, 0x20000400u) << std::hex << a;
  for (const auto& [a, n] : two->answers) EXPECT_GE(a, 0x20000400u) << std::hex << a;
  // demo_samples counts while the target runs: the window that shows it sees it change.
  const U64 samples = 0x2000008c;
  const HEX_EDITOR_LAYOUT x = one->GetEditor()->GetLayout();
  (void)x;
  U64 first = 0, later = 0;
  ASSERT_TRUE(one->GetEditor()->ReadItemValue(samples, 4, &first));
  ASSERT_TRUE(DrainUntil(
      [&] {
        one->GetEditor()->ReloadPage();
        // The marks come with the answer that brought the change, which may follow the value's read.
        return one->GetEditor()->ReadItemValue(samples, 4, &later) && later != first &&
               !one->GetEditor()->GetChangeMarks().isEmpty();
      },
      120000));
}

// A write or download while the window is hidden reads nothing (a script's read that waits for the next
// read job would take the window's for its own); the window reads its page once it is shown again.
TEST_F(MemorySession, AHiddenWindowReadsAfterAWriteOnlyOnceShown) {
  Start("demo_cm4");
  auto* window = AddWindow<CountingMemoryWindow>(1);
  // As the main window forwards it.
  QObject::connect(docks.front(), &QDockWidget::visibilityChanged, window, &CWindow::VisibilityChanged);
  window->GetEditor()->GotoAddress(0x20000000, true, false);
  DrainAll();
  docks.front()->hide();
  DrainAll();
  ASSERT_FALSE(window->IsOpen());
  window->answers.clear();
  U8 data[4] = {1, 2, 3, 4};
  window->OnDeviceWriteMemDone(0x20000000, 4, data);
  window->OnDeviceEndDownloadDone("demo_cm4.elf", DOWNLOAD_MODES(0));
  DrainAll();
  EXPECT_TRUE(window->answers.empty());
  docks.front()->show();
  ASSERT_TRUE(DrainUntil([&] { return !window->answers.empty(); }, 120000));
  EXPECT_EQ(window->answers.front().first, 0x20000000u);
}

TEST(MemoryWindowTables, RatesNamesCommandAddressesUserFileAndOverwrite) {
  QWidget dock;
  dock.setObjectName(CMemoryWindow::MakeWindowName(1));
  auto* window = new CMemoryWindow(&dock, 1);
  window->SetupEditor();
  CHexEditor* e = window->GetEditor();
  ASSERT_NE(e, nullptr);
  // Inside its window, never a window of its own (it showed at the screen's corner).
  EXPECT_FALSE(e->isWindow());
  EXPECT_EQ(window->centralWidget(), e);

  struct RATE_ROW {
    int rate;
    const char* item;
    int reported;
  } rates[] = {{0, " off", 0},    {3, " off", 0}, {10, " 100 ms", 10}, {5, " 200 ms", 5},
               {2, " 500 ms", 2}, {1, " 1 s", 1}, {11, " off", 0}};
  for (const RATE_ROW& r : rates) {
    window->SetRefreshRate(r.rate);
    EXPECT_EQ(e->GetRefreshRateBox()->currentText(), QString::fromLatin1(r.item)) << r.rate;
    EXPECT_EQ(window->GetRefreshRate(), r.reported) << r.rate;
    EXPECT_EQ(window->IsBackgrMemAccRequired(), r.reported != 0) << r.rate;
  }
  e->SetRefreshRateText(QStringLiteral(" 2 s"));
  EXPECT_EQ(window->GetRefreshRate(), 0);

  // The command argument of the Show commands.
  struct ADDR_ROW {
    U64 address;
    U32 size;
    const char* text;
  } addresses[] = {{0xABCD, 4, "0x0000ABCD"}, {0xABCD, 0, "0xABCD"}, {0x1234, 8, "0x0000000000001234"}};
  for (const ADDR_ROW& r : addresses)
    EXPECT_EQ(CMemoryWindow::FormatCommandAddress(r.address, r.size), QString::fromLatin1(r.text));

  // A path that does not exist is written without asking.
  EXPECT_EQ(CMemoryWindow::GetHostApi().ConfirmOverwrite(QStringLiteral("/nonexistent/dir/file.bin")), 1);
  // No window holds the focus: the change note goes nowhere.
  EXPECT_EQ(CMemoryWindow::GetFocusedMemoryWindow(), nullptr);
  CMemoryWindow::GetHostApi().OnChanged();

  // The view start in the user file.
  EXPECT_TRUE(window->GetUserSettings().contains(11));
  EXPECT_EQ(window->GetUserSetting(QStringLiteral("EditorAddress")), 11);
  EXPECT_EQ(window->GetUserSettingName(11), QStringLiteral("EditorAddress"));
  EXPECT_TRUE(window->SetUserSetting(QStringLiteral("EditorAddress"), QStringLiteral("0x20000000")));
  EXPECT_EQ(e->GetViewStart(), 0x20000000u);
  EXPECT_EQ(e->GetCursorAddress(), 0x20000000u);
  EXPECT_EQ(window->GetUserSettingValueStr(11), QStringLiteral("0x20000000"));
  for (const char* bad : {"zz", "", "0x"}) {
    EXPECT_FALSE(window->SetUserSetting(QStringLiteral("EditorAddress"), QString::fromLatin1(bad))) << bad;
    EXPECT_EQ(e->GetViewStart(), 0x20000000u) << bad;
  }
  EXPECT_TRUE(window->SetUserSetting(QStringLiteral("EditorAddress"), QStringLiteral("1A0")));
  EXPECT_EQ(window->GetUserSettingValueStr(11), QStringLiteral("0x1A0"));

  // "Memory" names the window whose number is the count of memory windows.
  const int base = CMemoryWindow::GetMemoryWindowCount();
  ASSERT_EQ(base, 1);
  std::vector<std::unique_ptr<QWidget>> docks;
  std::vector<CMemoryWindow*> windows = {window};
  for (int n = 2; n <= 3; ++n) {
    docks.push_back(std::make_unique<QWidget>());
    docks.back()->setObjectName(CMemoryWindow::MakeWindowName(n));
    windows.push_back(new CMemoryWindow(docks.back().get(), n));
  }
  EXPECT_FALSE(windows[0]->IsMatched(QStringLiteral("Memory")));
  EXPECT_FALSE(windows[1]->IsMatched(QStringLiteral("Memory")));
  EXPECT_TRUE(windows[2]->IsMatched(QStringLiteral("Memory")));
  EXPECT_TRUE(windows[1]->IsMatched(QStringLiteral("Memory 2")));
  // Memory 2 closes: the count is 2, and "Memory" matches neither window left.
  docks[0].reset();
  EXPECT_EQ(CMemoryWindow::GetMemoryWindowCount(), 2);
  EXPECT_FALSE(windows[0]->IsMatched(QStringLiteral("Memory")));
  EXPECT_FALSE(windows[2]->IsMatched(QStringLiteral("Memory")));
}

// The periodic refresh with native background access: two pictures of the window at least a second apart
// show the counter demo_samples with other digits, painted in the change colour. On the X server the
// pictures are read back from the screen (ctest ui_memory_x_session); offscreen the window paints them.
TEST_F(MemorySession, WhileRunningTheRefreshShowsTheCounterChangingInRed) {
  Start("demo_cm4");
  auto* window = AddWindow(1);
  CHexEditor* e = window->GetEditor();
  const U64 samples = 0x2000008c;
  e->GotoAddress(samples & ~0xFull, true, false);
  window->SetRefreshRate(10);
  Go();
  // The program's periodic semihosting output off (demo_semihost_period_ms), once its start-up has copied
  // its data (the counter moves): the board runs unpaced here, so its traps would come many times a second
  // and the refresh would mostly meet a core halted at one.
  ASSERT_TRUE(DrainUntil(
      [&] {
        const QByteArray counter = ReadThroughProbe(samples, 4);
        return counter != QByteArray(4, '\0');
      },
      120000));
  {
    ProbePause pause;
    const U32 off = 0;
    ASSERT_EQ(QUORIX_WriteMemEx_64(0x20000004, 4, &off, 0), 4);
  }
  ASSERT_TRUE(DrainUntil([&] { return e->GetAutoUpdateTimer()->isActive(); }));
  QWidget* viewport = e->GetTextEditor()->viewport();
  const bool onScreen = QGuiApplication::platformName() == QLatin1String("xcb");
  // The counter's digits, as the layout places them now (a window manager may still resize the window).
  const auto picture = [&] {
    const HEX_EDITOR_LAYOUT x = e->GetLayout();
    const int line = x.GetLineOfAddress(samples);
    int first = INT32_MAX, last = -1;
    for (U64 a = samples; a < samples + 4; ++a) {
      first = std::min(first, x.GetColumnOfByte(a, 0));
      last = std::max(last, x.GetColumnOfByte(a, 1));
    }
    const QRect cells(2 + first * e->GetCharWidth(), line * e->GetLineHeight(),
                      (last - first + 1) * e->GetCharWidth(), e->GetLineHeight());
    if (!onScreen) return viewport->grab(cells).toImage();
    const QPoint origin = viewport->mapToGlobal(cells.topLeft());
    return viewport->screen()
        ->grabWindow(0, origin.x(), origin.y(), cells.width(), cells.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  };
  const auto redPixels = [](const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x2 = 0; x2 < image.width(); ++x2) {
        const QColor c = image.pixelColor(x2, y);
        n += c.red() > 150 && c.green() < 90 && c.blue() < 90 ? 1 : 0;
      }
    return n;
  };
  QImage before;
  ASSERT_TRUE(DrainUntil([&] { return redPixels(before = picture()) > 0; }, 120000));
  QElapsedTimer clock;
  clock.start();
  QImage after;
  ASSERT_TRUE(DrainUntil(
      [&] {
        if (clock.elapsed() < 1000) return false;
        after = picture();
        return after != before && redPixels(after) > 0;
      },
      120000));
  before.save(QStringLiteral("memory_window_running_1.png"));
  after.save(QStringLiteral("memory_window_running_2.png"));
}

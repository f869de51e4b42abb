// The empty-window frame on a real screen: a main window with an empty window in a dock and an empty window
// outside any dock, grabbed in the three session states on the simulated board: not connected, halted and
// running. With --screenshots PREFIX it writes PREFIX-<state>.png and checks each picture: the state's text
// inside a grey rounded border at the centre of the docked window, nothing drawn in the other one.
#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "app/wiring.h"
#include "core/core_plugin_host.h"
#include "foundation/app.h"
#include "foundation/messages.h"
#include "foundation/wait.h"
#include "platform/mcu/harness/program_image.h"
#include "platform/quorix/sim_target.h"
#include "project/sys_var.h"
#include "target/device.h"
#include "target/device_event.h"
#include "ui/framework/dock_window.h"
#include "ui/framework/window.h"
#include "ui/framework/window_form.h"

namespace {

// A window that reports itself empty at all times, so the same object serves all three session
// states and only the frame's text has to change between pictures.
class CEmptyWindow : public CWindow {
 public:
  using CWindow::CWindow;
  bool IsEmpty() override { return true; }
};

// Adapts a yes/no condition to the int callback of Wait_Until; any result but WAIT_DONE, a timeout
// included, comes back as false.
bool WaitFor(const std::function<bool()>& done, int ms = 120000) {
  return Wait_Until([&] { return done() ? 1 : 0; }, ms, true) == WAIT_DONE;
}

// Queues a job and returns once it is over and the messages from target to GUI have drained, so
// the windows are judged on the new state. True does not say that the job achieved its purpose:
// main() checks the halted or running flag for that. The job is taken by value, which lets a
// caller run the same one twice.
bool RunJob(DEVICE_JOB job) {
  CDevice* device = CDevice::GetInstance();
  if (device->ScheduleJob(&job, 3) != 0) return false;
  device->WaitForJobCompletionOrTO(job.type, 1, -1);
  return WaitFor([] { return TargetToGUI_PendingCount() == 0; });
}

bool Command(const char* text) {
  DEVICE_JOB job = {};
  job.type = JT_EXEC_QUORIX_CMD;
  if (CDevice::AllocJobParam(&job, 0, static_cast<U32>(strlen(text))) || CDevice::AllocJobParam(&job, 1, 256))
    return false;
  // The text goes over by its length, without a terminating zero: "SimRealTimePacing=0" takes 19
  // bytes in parameter 0. Parameter 1 is a separate buffer of 256 bytes.
  memcpy(job.param[0], text, strlen(text));
  return RunJob(job);
}

// Stays 0 until Download() finds the symbol, and StopSemihostOutput() refuses to write while it is
// 0.
U64 g_semihostPeriod = 0;  // the address of the demo's output period

bool Download(const char* path) {
  CProgramImage image;
  if (image.load(path) != 0) return false;
  CDevice* device = CDevice::GetInstance();
  // Held from BeginDownload to EndDownload, so no other holder of the API lock gets in between the
  // segments.
  QMutexLocker pause(device->GetApiLock());
  if (device->BeginDownload() != 0) return false;
  for (const McuSegment& s : image.segments()) {
    if (s.data.empty()) continue;
    std::vector<U8> bytes(s.data.begin(), s.data.end());
    // WriteMem returns the number of bytes written; a short write fails the download.
    if (device->WriteMem(s.address, static_cast<U32>(bytes.size()), 4096, -1, 0, nullptr, bytes.data()) !=
        bytes.size())
      return false;
  }
  for (const McuSymbol& symbol : image.symbols())
    if (symbol.name == "demo_semihost_period_ms") g_semihostPeriod = symbol.value;
  return device->EndDownload() == 0;
}

// Turns off the demo's periodic semihosting output, whose halts would end a run before its frame is
// grabbed: once its start-up code has set the variable, that is.
bool StopSemihostOutput() {
  CDevice* device = CDevice::GetInstance();
  QMutexLocker pause(device->GetApiLock());
  U8 zero[4] = {};
  return g_semihostPeriod != 0 &&
         device->WriteMem(g_semihostPeriod, sizeof zero, 4, -1, 0, nullptr, zero) == sizeof zero;
}

// Any pixel of the area grey enough to be the frame's border.
bool HasGreyBorder(const QImage& image, const QRect& border) {
  // Leaves out 6 pixels at each end, where the corners are rounded, and looks at two rows. A box
  // 100 wide at x 50 is searched from x 56 to 143.
  const QRect top(border.left() + 6, border.top(), border.width() - 12, 2);
  for (int x = top.left(); x <= top.right(); ++x) {
    for (int y = top.top(); y <= top.bottom(); ++y) {
      const QColor c = image.pixelColor(x, y);
      // Grey means neighbouring channels less than 12 apart and a brightness between 60 and 200:
      // (128, 128, 128) passes, while a near-white (240, 240, 240) background does not.
      if (qAbs(c.red() - c.green()) < 12 && qAbs(c.green() - c.blue()) < 12 && c.value() > 60 &&
          c.value() < 200)
        return true;
    }
  }
  return false;
}

// Compares every second pixel in both directions with the top left one, exactly and without
// tolerance. The area must not be empty and must lie inside the image.
bool AllOneColour(const QImage& image, const QRect& area) {
  const QRgb first = image.pixel(area.topLeft());
  for (int y = area.top(); y <= area.bottom(); y += 2)
    for (int x = area.left(); x <= area.right(); x += 2)
      if (image.pixel(x, y) != first) return false;
  return true;
}

// Returns the number of failed checks. A frame that never shows the text, or a picture that cannot
// be saved, ends it at once with 1; the later checks add up, so one run reports them all.
int Shoot(QMainWindow& host, CWindow* docked, CWindow* outside, const QString& text, const QString& path) {
  CWindowForm* form = docked->GetForm();
  docked->update();
  outside->update();
  // Waiting for the exact text keeps a picture of the previous session state from being taken.
  if (!WaitFor([&] { return form->buttonFrame->isVisible() && form->labelEmptyWindow->text() == text; })) {
    std::fprintf(stderr, "%s: the frame never showed \"%s\" (it shows \"%s\")\n", qPrintable(path),
                 qPrintable(text), qPrintable(form->labelEmptyWindow->text()));
    return 1;
  }
  host.repaint();
  QApplication::processEvents();
  // Without alpha, pixels compare by colour alone. The rectangles below are in the host's own
  // coordinates and match the picture's pixels at a scale factor of 1.
  const QImage shot = host.screen()->grabWindow(host.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  if (!shot.save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return 1;
  }
  int failures = 0;
  const QRect border(form->frameLabel->mapTo(&host, QPoint(0, 0)), form->frameLabel->size());
  // The offset between the two centres: 2 pixels are allowed across but 20 down, so (1, 10) passes
  // and (3, 0) fails.
  const QPoint centre = border.center() - QRect(docked->mapTo(&host, QPoint(0, 0)), docked->size()).center();
  if (qAbs(centre.x()) > 2 || qAbs(centre.y()) > 20) {
    std::fprintf(stderr, "%s: the text box is off centre by %d, %d\n", qPrintable(path), centre.x(),
                 centre.y());
    ++failures;
  }
  if (!HasGreyBorder(shot, border)) {
    std::fprintf(stderr, "%s: no grey border at the top of the text box\n", qPrintable(path));
    ++failures;
  }
  // The inset of 2 pixels keeps the window's edges out of the colour comparison.
  const QRect plain(outside->mapTo(&host, QPoint(0, 0)), outside->size());
  if (outside->GetForm()->buttonFrame->isVisible() || !AllOneColour(shot, plain.adjusted(2, 2, -2, -2))) {
    std::fprintf(stderr, "%s: the window outside a dock shows something\n", qPrintable(path));
    ++failures;
  }
  std::printf("%s: \"%s\" in a %dx%d box\n", qPrintable(path), qPrintable(text), border.width(),
              border.height());
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  App_GuiThreadId = QThread::currentThreadId();
  Msg_InitCatalogue();
  CDeviceEventWorker::Install(&app);
  Wiring_InstallAll();
  SysVar_SetValue(SysVar_GetInfo(VAR_INITIAL_PROGRAM_OP_COMPLETE), 1);

  QMainWindow host;
  host.resize(720, 480);
  auto* central = new QWidget(&host);
  auto* layout = new QVBoxLayout(central);
  layout->addWidget(new QLabel(QStringLiteral("An empty window outside any dock:"), central));
  auto* outside = new CEmptyWindow(central, QStringLiteral("Outside"));
  outside->setMinimumHeight(150);
  layout->addWidget(outside, 1);
  host.setCentralWidget(central);
  auto* dock = new CDockWindow(&host);
  auto* docked = new CEmptyWindow(dock, QStringLiteral("Watched Data 1"));
  dock->setWidget(docked);
  docked->SetName(QStringLiteral("Watched Data 1"));
  dock->setWindowTitle(QStringLiteral("Watched Data 1"));
  host.addDockWidget(Qt::BottomDockWidgetArea, dock);
  host.move(0, 0);
  host.show();
  // The window handle is null until the native window exists, hence the test before isExposed().
  if (!WaitFor([&] { return host.windowHandle() && host.windowHandle()->isExposed(); })) return 1;

  const QStringList args = QApplication::arguments();
  const qsizetype at = args.indexOf(QStringLiteral("--screenshots"));
  // Without the option, or with no prefix after it, the window simply stays open for viewing.
  if (at < 0 || at + 1 >= args.size()) return QApplication::exec();
  const QString prefix = args[at + 1];

  CDevice* device = CDevice::GetInstance();
  device->StartScheduler();
  {
    // The block releases the lock before Shoot() waits and the jobs run.
    QMutexLocker pause(device->GetApiLock());
    QuorixSim_ResetAll();
    CORE_PLUGIN_CONFIG config;
    memset(&config, 0, sizeof config);
    CorePlugin_FillConfig(0x0E000001, &config);
    CorePlugin_Init(&config);
  }
  int failures =
      Shoot(host, docked, outside, QStringLiteral("No target connection"), prefix + "-disconnected.png");

  // The device and the pacing are set before the connect job, which attaches to that device.
  if (!Command("device=CVSIM-M4F") || !Command("SimRealTimePacing=0")) return 1;
  DEVICE_JOB connect = {};
  connect.type = JT_CONNECT;
  connect.input1 = CM_ATTACH;
  if (!RunJob(connect) || !Download(CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf")) return 1;
  DEVICE_JOB reset = {};
  reset.type = JT_RESET;
  reset.input1 = RM_RESET_HALT;
  if (!RunJob(reset) || !WaitFor([&] { return device->IsHaltedFlag(); })) return 1;
  failures += Shoot(host, docked, outside, QStringLiteral("No data"), prefix + "-halted.png");

  // The demo halts at its first semihosting output; from there, without more output, it runs its scheduler.
  DEVICE_JOB go = {};
  go.type = JT_CONTINUE;
  // The order matters: zeroing the period before the first run would be undone by the demo's
  // start-up code, and without zeroing it the second run would halt again.
  if (!RunJob(go) || !WaitFor([&] { return device->IsHaltedFlag() && TargetToGUI_PendingCount() == 0; }) ||
      !StopSemihostOutput() || !RunJob(go) ||
      !WaitFor([&] { return device->IsRunningFlag() && TargetToGUI_PendingCount() == 0; }))
    return 1;
  failures += Shoot(host, docked, outside, QStringLiteral("Program running"), prefix + "-running.png");

  DEVICE_JOB disconnect = {};
  disconnect.type = JT_DISCONNECT;
  // The result is ignored, as the pictures are already judged; the scheduler must still be running
  // to carry out this job.
  RunJob(disconnect);
  device->TerminateScheduler();
  return failures ? 1 : 0;
}

// The three breakpoint dialogs on screen under Xvfb, each opened by the breakpoint window's own operation
// over the probe thread's tables (unconnected, so they take the entries as given) for cm4_o0: the
// properties of a derived breakpoint (an address of a source breakpoint's line), a manual data breakpoint
// with a value condition in edit mode, and a stop tracepoint. Each is grabbed once drawn, checked, and
// cancelled. With --screenshots DIR the grabs are written there.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>

#include <cstring>

#include "app/wiring.h"
#include "core/core_plugin_host.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "foundation/app.h"
#include "target/device.h"
#include "tests/ui_widgets/screen_grab.h"
#include "ui/windows/breakpoints/breakpoint_dialog.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/breakpoints/breakpoints_data_model.h"
#include "ui/windows/breakpoints/tracepoint_dialog.h"
#include "ui/windows/breakpoints/tracepoint_text.h"
#include "ui/windows/breakpoints/watchpoint_dialog.h"

namespace {

bool SysVars(I32, I64*) { return false; }

void Cancel(QDialogButtonBox* box) { box->button(QDialogButtonBox::Cancel)->click(); }

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  App_GuiThreadId = QThread::currentThreadId();
  const QString dir = ScreenshotDir(argc, argv);
  Wiring_InstallAll();
  static const APP_HOOKS hooks = {SysVars, nullptr, nullptr, nullptr, nullptr};
  App_SetHooks(&hooks);
  CORE_PLUGIN_CONFIG config;
  memset(&config, 0, sizeof config);
  CorePlugin_FillConfig(0x0E000001, &config);
  Expect(CorePlugin_Init(&config) == 0, QStringLiteral("the Arm core support plug-in loads"));
  Expect(ELFW_Open(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf")) == 0,
         QStringLiteral("cm4_o0 opens"));

  CDevice* dev = CDevice::GetInstance();
  CBreakpointWindow* win = CBreakpointWindow::GetInstance();
  const CSrcLoc code = CSrcLoc::FromText(QStringLiteral("compute.c:172"), false);
  win->BreakpointsModel->SetSourceBreakpoint(code, BP_STATE_ON, BP_TYPE_ANY);
  const QList<U64> addrs = CBreakpointWindow::GetSrcLocBreakableAddrs(code);
  for (U64 a : addrs) dev->SetBreakpoint(a, BP_STATE_ON, BP_TYPE_ANY);
  TP stop = TP_FromLocationText(TP_OP_STOP_TRACE, QStringLiteral("compute.c:41"));
  stop.State = BP_STATE_ON;
  dev->SetTracepoint(stop);
  win->Refresh();

  // A derived breakpoint: the line's second address, with a condition and a console message of its own.
  Expect(addrs.size() > 1, QStringLiteral("compute.c:172 has %1 addresses").arg(addrs.size()));
  win->SelectAddress(addrs.value(1));
  CBreakpoint derived = win->GetCurrentBreakpoint();
  Expect(derived.Derived != 0, QStringLiteral("the address breakpoint is derived"));
  GrabModal(
      QStringLiteral("breakpoint_properties_derived"), dir, [&] { win->ShowBreakpointDialog(); },
      [&](QDialog* d) {
        auto* dialog = qobject_cast<CBreakpointDialog*>(d);
        Expect(dialog && dialog->groupBox->title() == QStringLiteral("Derived Breakpoint"),
               QStringLiteral("the group reads Derived Breakpoint"));
        Expect(dialog && dialog->labelLocation->text().remove(QRegularExpression(
                             QStringLiteral("[^0-9A-F]"))) == Breakpoints_PathHex(addrs.value(1)).mid(2),
               QStringLiteral("the location is the address: ") +
                   (dialog ? dialog->labelLocation->text() : QString()));
        if (dialog) Cancel(dialog->buttonBox);
      });

  // A manual data breakpoint with a mask and a value condition, in edit mode: the record's own values show.
  CWatchpoint wp;
  CWatchpoint::FromArgList({QStringLiteral("0x20000100"), QStringLiteral("FF"), QStringLiteral("Read/Write"),
                            QStringLiteral("2"), QStringLiteral("2A"), QStringLiteral("FFFF")},
                           &wp);
  wp.State = BP_STATE_ON;
  GrabModal(
      QStringLiteral("data_breakpoint_manual_value"), dir,
      [&] { win->ShowDataBreakpointDialog(nullptr, wp, 1); },
      [&](QDialog* d) {
        auto* dialog = qobject_cast<CWatchpointDialog*>(d);
        Expect(dialog && dialog->radioButtonManual->isChecked() && dialog->frameValue->isVisible() &&
                   dialog->editBoxValue->text() == QStringLiteral("2A") &&
                   dialog->comboBoxValueMask->currentText() == QStringLiteral("FFFF") &&
                   dialog->comboBoxAddrMask->currentText() == QStringLiteral("000000FF"),
               QStringLiteral("manual, with the record's mask and value condition shown"));
        Expect(dialog && dialog->frameExpression->width() == 0 && dialog->frameAddress->width() > 0,
               QStringLiteral("the expression frame collapsed"));
        Expect(dialog && dialog->windowTitle() == QStringLiteral("Edit Data Breakpoint"),
               QStringLiteral("the edit title"));
        if (dialog) Cancel(dialog->buttonBox);
      });

  // The stop tracepoint as the window's current one.
  win->SelectSrcLoc(CSrcLoc::FromText(QStringLiteral("compute.c:41"), false));
  GrabModal(
      QStringLiteral("tracepoint_stop"), dir, [&] { win->OpenTracepointDialog(nullptr); },
      [&](QDialog* d) {
        auto* dialog = qobject_cast<CTracepointDialog*>(d);
        Expect(dialog && dialog->radioButtonStop->isChecked(), QStringLiteral("Trace Stop preselected"));
        Expect(dialog && dialog->lineEditLocation->text().endsWith(QStringLiteral("compute.c:41")),
               QStringLiteral("the location: ") + (dialog ? dialog->lineEditLocation->text() : QString()));
        if (dialog) Cancel(dialog->buttonBox);
      });
  return g_failures == 0 ? 0 : 1;
}

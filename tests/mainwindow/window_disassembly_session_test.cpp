// The disassembly window as a user reaches it in the wired program, on cm4_o2 halted at main: the Window
// menu shows it, its Go To dialog takes a function, a hexadecimal address and a register, Return follows a
// BL and Go Back / Go Forward walk the waypoints, gutter clicks set and clear breakpoints on the simulated
// probe, the context menu holds the Part's sections, Show.Disassembly readjusts an unaligned address with
// a warning, and the PC line is painted in the PC colour with no cursor after a halt.
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <memory>
#include <string>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/call_stack.h"
#include "core/core.h"
#include "core/dasm_cache.h"
#include "debuginfo/elfw.h"
#include "expr/expr_services.h"
#include "foundation/app.h"
#include "foundation/log.h"
#include "foundation/sys_var_ids.h"
#include "mainwindow_test_support.h"
#include "target/device.h"
#include "target/device_bp.h"
#include "target/device_event.h"
#include "ui/framework/dock_window.h"
#include "ui/theme/theme.h"
#include "ui/widgets/input_dialog.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/source/side_bar.h"
#include "ui/windows/source/source_window.h"

namespace {

class DisassemblySession : public ::testing::Test {
 protected:
  void SetUp() override {
    main = MainWindow();
    ShowMainWindowWired(main);
  }
  void TearDown() override {
    StopSessionIfConnected();
    WaitFor([] { return false; }, 500);
    // Later tests expect the window hidden, as the program starts: shown, it reads the source documents of
    // every program opened.
    QAction* show = main->findChild<QAction*>(QStringLiteral("actionWindowShowDisassembly"));
    if (show && show->isChecked()) show->trigger();
    if (CDockWindow* dock = CDisassemblyWindow::GetInstance()->GetDock()) dock->hide();
    // The source lines loaded documents into the source window; the next test starts without them.
    CSourceWindow::GetInstance()->Clear();
  }
  void OpenAndHaltAtMain(const char* program) {
    const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/") + QLatin1String(program) + ".elf";
    const QString path =
        WriteSimProject(dir, QStringLiteral("dasm.cvproj"), elf, QString(), QString(), false);
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(OpenProjectFile(path, elf));
    // The docks of the default layout would leave the disassembly only a few rows.
    main->CloseAllWindows();
    QAction* show = main->findChild<QAction*>(QStringLiteral("actionWindowShowDisassembly"));
    ASSERT_TRUE(show);
    if (!show->isChecked()) show->trigger();
    ConsoleLines(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
    ConsoleLines(QStringLiteral("Debug.SetResetMode(RM_BREAK_AT_SYMBOL)"));
    ConsoleLines(QStringLiteral("Debug.Start()"));
    CDevice* device = CDevice::GetInstance();
    ASSERT_TRUE(WaitFor(
        [&] {
          return device->IsConnected() && device->IsHaltedFlag() &&
                 App_GetSysVarValue(VAR_RUN_TO_SYMBOL_DONE, -1) == 1 && TargetToGUI_PendingCount() == 0;
        },
        120000));
    w = CDisassemblyWindow::GetInstance();
    ASSERT_TRUE(WaitFor([this] { return !w->IsEmpty() && w->GetRange().Lines.size() > 5; }, 120000));
  }
  // The fixture's nm listing.
  static U64 Symbol(const char* name) {
    std::ifstream in(CORVANE_FIXTURE_DIR "/expected/cm4_o2.nm.txt");
    std::string addr, size, type, sym;
    while (in >> addr >> size >> type >> sym)
      if (sym == name) return std::stoull(addr, nullptr, 16);
    return ~0ull;
  }
  // Runs the Go To dialog through its action, typing text; the cursor line's address afterwards.
  U64 GoTo(const QString& text) {
    ModalAnswerer answer([&text](QWidget* dialog) {
      auto* input = qobject_cast<CInputDialog*>(dialog);
      if (!input) return;
      input->GetLineEdit()->setText(text);
      input->OnAcceptButtonClicked();
    });
    w->GetAction("actionAsmGotoAddr")->trigger();
    QCoreApplication::processEvents();
    return w->GetLineAddr(w->GetCursorPos().y());
  }
  U64 CursorAddr() { return w->GetLineAddr(w->GetCursorPos().y()); }

  CMainWindow* main = nullptr;
  CDisassemblyWindow* w = nullptr;
  QTemporaryDir dir;
};

TEST_F(DisassemblySession, HaltAtMainPaintsThePcLineWithoutCursor) {
  ASSERT_NO_FATAL_FAILURE(OpenAndHaltAtMain("cm4_o2"));
  const U64 pc = CDevice::GetInstance()->GetCachedPC();
  ASSERT_TRUE(WaitFor([&] { return w->GetLineOfAddr(pc) >= 0; }, 120000));
  const int line = w->GetLineOfAddr(pc);
  // A halt inside the range leaves the PC line standing for the cursor; one outside rebuilds around the PC.
  w->Update(pc, 0);
  EXPECT_EQ(w->GetCursorPos(), QPoint(-1, -1));
  w->SetActive(true);
  EXPECT_EQ(w->GetLineBackColor(line), Util_GetThemeColor(COLOR_PC_ACTIVE));
  w->SetActive(false);
  EXPECT_EQ(w->GetLineBackColor(line), Util_GetThemeColor(COLOR_PC_INACTIVE));
  // Painted: the PC row's background is the active PC colour; the row above is not.
  w->SetActive(true);
  w->EnsureLineVisible(line);
  const int row = line - w->GetTopLine();
  ASSERT_GE(row, 0);
  const QImage shot = w->GetCanvas()->grab().toImage();
  // The indent column before an instruction line's address is background only.
  const int x = 1;
  const int y = static_cast<int>((row + 0.5) * w->GetLineHeight() * shot.devicePixelRatio());
  EXPECT_EQ(QColor(shot.pixel(x, y)).rgb(), Util_GetThemeColor(COLOR_PC_ACTIVE).rgb()) << "row " << row;
  if (row > 0) {
    const int above = static_cast<int>((row - 0.5) * w->GetLineHeight() * shot.devicePixelRatio());
    EXPECT_NE(QColor(shot.pixel(x, above)).rgb(), Util_GetThemeColor(COLOR_PC_ACTIVE).rgb());
  }
}

TEST_F(DisassemblySession, GoToFollowBranchAndWaypoints) {
  ASSERT_NO_FATAL_FAILURE(OpenAndHaltAtMain("cm4_o2"));
  const U64 main = Symbol("main");
  const U64 compute = Symbol("compute_run");
  ASSERT_NE(main, ~0ull);
  ASSERT_NE(compute, ~0ull);
  // A function name, a hexadecimal address and a register (LR holds the reset handler's return).
  EXPECT_EQ(GoTo(QStringLiteral("compute_run")), compute);
  EXPECT_EQ(GoTo(QStringLiteral("0x") + QString::number(main + 4, 16)), main + 4);
  U64 lr = ~0ull, size = 0;
  ASSERT_TRUE(Expr_EvaluateAddress(QStringLiteral("LR"), &lr, &size));
  EXPECT_EQ(GoTo(QStringLiteral("LR")), lr & ~1ull);
  // main + 0x10 in cm4_o2 is "bl compute_run" (objdump: 70: f000 f9ae bl 3d0 <compute_run>).
  EXPECT_EQ(GoTo(QStringLiteral("main")), main);
  const int blLine = w->GetLineOfAddr(main + 0x10);
  ASSERT_GE(blLine, 0);
  w->SetCursorPos(0, blLine, false);
  EXPECT_TRUE(w->GetAction("actionAsmShowTargetAddr")->isEnabled());
  w->GetCanvas()->setFocus();
  w->GetAction("actionAsmShowTargetAddr")->trigger();
  EXPECT_EQ(CursorAddr(), compute);
  // Back to the branch, forward to its target.
  ASSERT_TRUE(w->GetAction("actionAsmGoBack")->isEnabled());
  w->GetAction("actionAsmGoBack")->trigger();
  EXPECT_EQ(CursorAddr(), main + 0x10);
  EXPECT_TRUE(w->GetAction("actionAsmGoForward")->isEnabled());
  w->GetAction("actionAsmGoForward")->trigger();
  EXPECT_EQ(CursorAddr(), compute);
  EXPECT_FALSE(w->GetAction("actionAsmGoForward")->isEnabled());
  // Cancelling the dialog keeps the last text and changes nothing.
  const U64 before = CursorAddr();
  ModalAnswerer cancel;
  w->GetAction("actionAsmGotoAddr")->trigger();
  EXPECT_EQ(CursorAddr(), before);
}

TEST_F(DisassemblySession, ShowDisassemblyReadjustsAnUnalignedAddressAndRefusesNonsense) {
  ASSERT_NO_FATAL_FAILURE(OpenAndHaltAtMain("cm4_o2"));
  const U64 main = Symbol("main");
  // The warning goes to the console's sink; a capturing sink stands in front of it meanwhile.
  static QStringList warnings;
  warnings.clear();
  const LOG_CONSOLE_SINK previous = Log_GetConsoleSink();
  Log_SetConsoleSink([](const QString& text, I32 messageClass) {
    if (messageClass == 13) warnings << text;
  });
  ConsoleLines(QStringLiteral("Show.Disassembly(\"0x") + QString::number(main + 3, 16) + "\")");
  Log_SetConsoleSink(previous);
  EXPECT_EQ(CursorAddr(), main + 2);
  ASSERT_EQ(warnings.size(), 1) << warnings.join(u'\n').toStdString();
  EXPECT_TRUE(
      warnings[0].contains(QStringLiteral("Readjusted to 0x") + QString::number(main + 2, 16).toUpper()))
      << warnings[0].toStdString();
  // Through a halt's update the same address is readjusted silently.
  warnings.clear();
  Log_SetConsoleSink([](const QString& text, I32 messageClass) {
    if (messageClass == 13) warnings << text;
  });
  w->ShowAddress(main + 3, true, false);
  Log_SetConsoleSink(previous);
  EXPECT_TRUE(warnings.isEmpty());
  EXPECT_FALSE(ConsoleErrorOf(QStringLiteral("Show.Disassembly(\"no_such_symbol_here\")")).isEmpty());
  EXPECT_EQ(CursorAddr(), main + 2);
}

TEST_F(DisassemblySession, GutterClicksSetAndClearBreakpoints) {
  ASSERT_NO_FATAL_FAILURE(OpenAndHaltAtMain("cm4_o2"));
  const U64 main = Symbol("main");
  ConsoleLines(QStringLiteral("Show.Disassembly(\"main\")"));
  const int line = w->GetLineOfAddr(main + 6);
  ASSERT_GE(line, 0);
  const int row = line - w->GetTopLine();
  QWidget* bar = w->GetSideBar();
  ASSERT_TRUE(bar);
  CDevice* device = CDevice::GetInstance();
  QMetaObject::invokeMethod(bar, "MouseClicked", Q_ARG(int, row), Q_ARG(int, Qt::LeftButton));
  ASSERT_TRUE(WaitFor([&] { return device->BpListGetByAddr(main + 6).State == BP_STATE_ON; }, 120000));
  // A right click only selects the instruction.
  QMetaObject::invokeMethod(bar, "MouseClicked", Q_ARG(int, row), Q_ARG(int, Qt::RightButton));
  WaitFor([] { return false; }, 200);
  EXPECT_EQ(device->BpListGetByAddr(main + 6).State, BP_STATE_ON);
  QMetaObject::invokeMethod(bar, "MouseClicked", Q_ARG(int, row), Q_ARG(int, Qt::LeftButton));
  EXPECT_TRUE(WaitFor([&] { return device->BpListGetByAddr(main + 6).State == BP_STATE_OFF; }, 120000));
}

TEST_F(DisassemblySession, ContextMenuSections) {
  ASSERT_NO_FATAL_FAILURE(OpenAndHaltAtMain("cm4_o2"));
  ConsoleLines(QStringLiteral("Show.Disassembly(\"main\")"));
  // The right click that opens the menu selects the instruction under the mouse first.
  emit w->InstSelected(CursorAddr());
  std::unique_ptr<QMenu> menu(w->BuildCanvasMenu());
  QStringList names;
  for (QAction* a : menu->actions()) names << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
  const QString joined = names.join(u',');
  for (const char* name : {"actionAsmGotoPC", "actionAsmGoBack", "actionAsmGoForward", "actionAsmGotoAddr",
                           "actionAsmShowTargetAddr", "actionAsmShowSource", "actionAsmShowLabels",
                           "actionAsmShowInstEncodings", "actionAsmShowPseudoInsts", "actionBPSet"})
    EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name << " in " << joined.toStdString();
  // Go To PC stands before Go To..., the display toggles after the navigation, separators between.
  EXPECT_LT(names.indexOf(QStringLiteral("actionAsmGotoPC")),
            names.indexOf(QStringLiteral("actionAsmGotoAddr")));
  EXPECT_LT(names.indexOf(QStringLiteral("actionAsmGotoAddr")),
            names.indexOf(QStringLiteral("actionAsmShowSource")));
  EXPECT_FALSE(joined.contains(QStringLiteral("-,-")));
}

// Halted in compute_run, called from main's "bl compute_run" (objdump: 70: f000 f9ae bl 3d0): with frame 1
// selected the call site's row is tinted in the call-site colour and carries the call-frame arrow.
TEST_F(DisassemblySession, CallSiteRowOfTheCallerIsTinted) {
  ASSERT_NO_FATAL_FAILURE(OpenAndHaltAtMain("cm4_o2"));
  QAction* stackWindow = main->findChild<QAction*>(QStringLiteral("actionWindowShowCallStack"));
  ASSERT_TRUE(stackWindow);
  if (!stackWindow->isChecked()) stackWindow->trigger();
  const U64 compute = Symbol("compute_run");
  const U64 site = Symbol("main") + 0x10;
  ConsoleLines(QStringLiteral("Break.Set(compute_run)"));
  ConsoleLines(QStringLiteral("Debug.Continue()"));
  CDevice* device = CDevice::GetInstance();
  ASSERT_TRUE(WaitFor([&] { return device->IsHaltedFlag() && device->GetCachedPC() == compute; }, 120000));
  CCallStack* stack = CCallStack::GetInstance();
  ASSERT_TRUE(
      WaitFor([&] { return stack->GetCallerPCs().contains(site) && !stack->IsReadPending(); }, 120000));
  stack->SelectFrame(1);
  ConsoleLines(QStringLiteral("Show.Disassembly(\"main\")"));
  const int line = w->GetLineOfAddr(site);
  ASSERT_GE(line, 0);
  w->EnsureLineVisible(line);
  w->GetCanvas()->repaint();
  EXPECT_TRUE(w->IsCallSiteRow(line - w->GetTopLine()));
  const QColor tint = w->GetLineBackColor(line);
  EXPECT_TRUE(tint == Util_GetThemeColor(COLOR_CALL_SITE_ACTIVE) ||
              tint == Util_GetThemeColor(COLOR_CALL_SITE_INACTIVE))
      << tint.name().toStdString();
  auto* bar = qobject_cast<CSideBar*>(w->GetSideBar());
  ASSERT_TRUE(bar);
  w->UpdateSidebar();
  EXPECT_EQ(bar->GetRowMarkers().value(line - w->GetTopLine()), SBI_CALL_SITE);
  stack->SelectFrame(0);
  ConsoleLines(QStringLiteral("Break.Clear(compute_run)"));
}

}  // namespace

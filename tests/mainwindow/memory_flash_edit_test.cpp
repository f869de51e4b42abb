// Typing into the Memory window over flash while the demo runs: the window asks first. No leaves the flash
// as it was; Yes programs the bytes; either way the target runs on, as it ran before.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include "expr/expr_services.h"
#include "mainwindow_test_support.h"
#include "platform/quorix/quorix.h"
#include "target/device.h"
#include "target/device_event.h"
#include "ui/windows/memory/edit_overlay.h"
#include "ui/windows/memory/hex_editor.h"
#include "ui/windows/memory/memory_window.h"

namespace {

U8 FlashByte(U64 address) {
  QMutexLocker pause(CDevice::GetInstance()->GetApiLock());
  U8 byte = 0;
  EXPECT_GE(QUORIX_ReadMemEx_64(address, 1, &byte, 0), 0);
  return byte;
}

// The core moves on: its PC changes between two reads through the probe.
bool Runs() {
  return WaitFor([] {
    CDevice* device = CDevice::GetInstance();
    if (!device->IsConnected() || device->IsHaltedFlag()) return false;
    QMutexLocker pause(device->GetApiLock());
    return QUORIXARM_IsHalted() == 0;
  });
}

TEST(MemoryFlashEdit, AnEditOfFlashWhileRunningAsksAndTheTargetRunsOn) {
  CMainWindow* main = MainWindow();
  ShowMainWindowWired(main);
  QTemporaryDir dir;
  const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf");
  ASSERT_TRUE(OpenProjectFile(WriteSimProject(dir, QStringLiteral("flash.cvproj"), elf), elf));
  ConsoleLines(QStringLiteral("Debug.Start()"));
  ASSERT_TRUE(WaitFor([] { return SimSessionReady() && TargetToGUI_PendingCount() == 0; }));
  ConsoleLines(QStringLiteral("Debug.Continue()"));
  ASSERT_TRUE(Runs());
  ConsoleLines(QStringLiteral("Window.Show(\"Memory 1\")"));
  auto* window = qobject_cast<CMemoryWindow*>(main->GetNumberedWindows(NUMBERED_MEMORY).value(0));
  ASSERT_NE(window, nullptr);
  CHexEditor* editor = window->GetEditor();
  U64 code = 0, size = 0;
  // A byte of the handler of unexpected exceptions, which the demo never runs: an edit of code it runs
  // (demo_sinf's stack adjustment) would crash the program once the new code ran, and the target would stop
  // at the fault by itself, sooner or later depending on the machine's load.
  ASSERT_TRUE(Expr_EvaluateAddress(QStringLiteral("Default_Handler"), &code, &size));
  const U64 at = code + 4;
  const U8 was = FlashByte(at);
  const U8 typed = static_cast<U8>(was ^ 0x5A);
  const QString digits = QString::number(typed, 16).rightJustified(2, QLatin1Char('0'));

  const struct {
    const char* Answer;
    U8 Then;
  } cases[] = {{"&No", was}, {"&Yes", typed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Answer);
    ModalAnswerer answer([&](QWidget* box) { ModalAnswerer::Click(box, QLatin1String(c.Answer)); });
    editor->GotoAddress(at, true, false);
    editor->SetCursor(at, 0);
    editor->GetTextEditor()->setFocus();
    // The first digit opens the item's editor, which takes the rest.
    QTest::keyClick(editor->GetTextEditor(), digits.at(0).toLatin1());
    ASSERT_TRUE(editor->GetEditOverlay()->isVisible());
    for (QChar ch : digits.mid(1)) QTest::keyClick(editor->GetEditOverlay(), ch.toLatin1());
    if (editor->GetEditOverlay()->isVisible()) QTest::keyClick(editor->GetEditOverlay(), Qt::Key_Return);
    editor->FlushEdits();
    EXPECT_EQ(answer.Seen(), QStringList{QStringLiteral("Edit Flash Memory")});
    EXPECT_TRUE(WaitFor([&] { return FlashByte(at) == c.Then && TargetToGUI_PendingCount() == 0; }))
        << int(FlashByte(at));
    EXPECT_TRUE(Runs());
  }
  StopSessionIfConnected();
}

}  // namespace

// The register window of a project that the new-project wizard makes for the simulated RV32 board, as a user
// makes it: the device chosen in the selection dialog, the program file typed, Next to Finish. Connected and
// halted at the first hit of clamp in rv32imac.elf, every row of the CPU's core registers shows the value gdb
// shows on qemu (tests/ui_registers/expected/make_rv32_clamp_registers.py).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <map>

#include "mainwindow_test_support.h"
#include "target/device_event.h"
#include "ui/dialogs/device_selection_dialog.h"
#include "ui/dialogs/project_wizard.h"
#include "ui/framework/tree_view.h"
#include "ui/windows/registers/register_proxy_model.h"
#include "ui/windows/registers/register_window.h"
#include "ui/windows/registers/registers_data_model.h"

namespace {

// Runs the wizard that is the active modal widget to its end, one queued step per tick, so that the device
// selection dialog it opens runs its own loop; any other box that comes up is closed and recorded.
class WizardDriver {
 public:
  WizardDriver(const QString& device, const QString& program) : m_device(device), m_program(program) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
    m_timer.start(10);
  }
  QStringList Others() const { return m_others; }

 private:
  void Tick() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal->property("stepping").toBool()) return;
    if (auto* select = qobject_cast<CDeviceSelectionDialog*>(modal)) {
      select->setProperty("stepping", true);
      select->SelectDevice(select->FindDevice(m_device));
      QMetaObject::invokeMethod(select, "accept", Qt::QueuedConnection);
      return;
    }
    auto* wizard = qobject_cast<CProjectWizard*>(modal);
    if (!wizard) {
      m_others << modal->windowTitle();
      if (auto* dialog = qobject_cast<QDialog*>(modal))
        QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
      modal->setProperty("stepping", true);
      return;
    }
    auto* device = wizard->findChild<QLineEdit*>(QStringLiteral("editBoxTargetDevice"));
    if (device->text() != m_device) {
      if (!m_deviceAsked)
        QMetaObject::invokeMethod(wizard->findChild<QToolButton*>(QStringLiteral("buttonSelectDevice")),
                                  "click", Qt::QueuedConnection);
      m_deviceAsked = true;
      return;
    }
    const int page = wizard->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"))->currentIndex();
    if (page == m_clickedOn) return;
    if (page == 2) wizard->findChild<QLineEdit*>(QStringLiteral("editBoxProgramFile"))->setText(m_program);
    QPushButton* next =
        wizard->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::No);
    if (!next->isEnabled()) return;
    m_clickedOn = page;
    QMetaObject::invokeMethod(next, "click", Qt::QueuedConnection);
  }

  QString m_device, m_program;
  QStringList m_others;
  bool m_deviceAsked = false;
  int m_clickedOn = -1;
  QTimer m_timer;
};

// Register name to gdb's value at clamp; x0 reads zero.
std::map<QString, U64> GdbValues() {
  std::map<QString, U64> out{{QStringLiteral("x0"), 0}};
  QFile f(QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_registers/expected/rv32_clamp_registers.txt"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  for (const QString& line : QString::fromLatin1(f.readAll()).split(u'\n', Qt::SkipEmptyParts))
    if (!line.startsWith(u'#'))
      out[line.section(u' ', 0, 0)] = line.section(u' ', 1, 1).toULongLong(nullptr, 16);
  return out;
}

// A value cell as the window shows it ("0x2000 0064"): its hexadecimal digits.
bool CellValue(const QString& text, U64* value) {
  QString digits = text.startsWith(QLatin1String("0x")) ? text.mid(2) : QString();
  digits.remove(QRegularExpression(QStringLiteral("[^0-9A-Fa-f]")));
  bool ok = false;
  *value = digits.toULongLong(&ok, 16);
  return ok && !digits.isEmpty();
}

}  // namespace

TEST(RegisterWindowRv32, AWizardProjectShowsEveryCoreRegisterAsGdbWhileHalted) {
  CMainWindow* main = MainWindow();
  ShowMainWindowWired(main);
  // First a project of the Cortex-M4 board from its file, as the demo is.
  QTemporaryDir dir;
  const QString cm4 = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf");
  ASSERT_TRUE(OpenProjectFile(WriteSimProject(dir, QStringLiteral("demo.cvproj"), cm4), cm4));
  const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/rv32imac.elf");
  {
    WizardDriver driver(QStringLiteral("CVSIM-RV32"), elf);
    ConsoleLines(QStringLiteral("File.NewProjectWizard()"));
    EXPECT_TRUE(driver.Others().isEmpty()) << driver.Others().join(u'|').toStdString();
  }
  ASSERT_TRUE(WaitFor([] { return TargetToGUI_PendingCount() == 0; }));
  ConsoleLines(QStringLiteral("Window.Show(\"Registers 1\")"));
  ConsoleLines(QStringLiteral("Debug.Start()"));
  ASSERT_TRUE(WaitFor([] { return SimSessionReady() && TargetToGUI_PendingCount() == 0; }));
  const U64 clamp = FixtureNmAddress("rv32imac", "clamp");
  ConsoleLines(QStringLiteral("Break.Set(clamp)"));
  ConsoleLines(QStringLiteral("Debug.Continue()"));
  CDevice* device = CDevice::GetInstance();
  ASSERT_TRUE(WaitFor([&] {
    return device->IsHaltedFlag() && device->GetCachedPC() == clamp && TargetToGUI_PendingCount() == 0;
  }));

  // The window's rows under CPU > Core, as its view holds them.
  CRegisterWindow* window = CRegisterWindow::GetRegisterWindow(0);
  ASSERT_NE(window, nullptr);
  QAbstractItemModel* rows = window->GetTreeView()->model();
  ASSERT_NE(rows, nullptr);
  QModelIndex core;
  for (int r = 0; r < rows->rowCount(); ++r) {
    const QModelIndex cpu = rows->index(r, REG_COLUMN_NAME);
    if (cpu.data().toString() != u"CPU") continue;
    for (int c = 0; c < rows->rowCount(cpu); ++c)
      if (rows->index(c, REG_COLUMN_NAME, cpu).data().toString() == u"Core") core = rows->index(c, 0, cpu);
  }
  ASSERT_TRUE(core.isValid()) << "no CPU > Core rows while halted";
  window->GetTreeView()->expand(core.parent());
  window->GetTreeView()->expand(core);
  const std::map<QString, U64> gdb = GdbValues();
  ASSERT_EQ(gdb.size(), 33u);
  std::map<QString, QString> shown;
  ASSERT_TRUE(WaitFor([&] {
    shown.clear();
    for (int r = 0; r < rows->rowCount(core); ++r) {
      U64 v = 0;
      const QString text = rows->index(r, REG_COLUMN_VALUE, core).data().toString();
      if (!CellValue(text, &v)) return false;
      shown[rows->index(r, REG_COLUMN_NAME, core).data().toString()] = text;
    }
    U64 pc = 0;
    return shown.count(QStringLiteral("pc")) && CellValue(shown[QStringLiteral("pc")], &pc) && pc == clamp;
  })) << shown[QStringLiteral("pc")].toStdString();
  EXPECT_EQ(shown.size(), gdb.size());
  for (const auto& [name, value] : gdb) {
    SCOPED_TRACE(name.toStdString());
    ASSERT_EQ(shown.count(name), 1u);
    U64 v = 0;
    ASSERT_TRUE(CellValue(shown[name], &v));
    EXPECT_EQ(v, value) << shown[name].toStdString();
  }
  StopSessionIfConnected();
}

// Tools.TraceSettings and Find.TextInTrace as the menu and the console run them: the trace settings
// dialog's OK runs its lines in the console, Save to Project merges them into a copy of the demo project
// (checked with diff) and takes earlier trace lines out again; the find-in-trace dialog opens with the
// command's text.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <algorithm>
#include <vector>

#include "commands/command_console.h"
#include "foundation/app.h"
#include "mainwindow_test_support.h"
#include "platform/mcu/device_table.h"
#include "platform/quorix/quorix.h"
#include "project/project.h"
#include "project/sys_var.h"
#include "target/device.h"
#include "target/device_event.h"
#include "target/device_job.h"
#include "ui/windows/trace/find_in_trace_dialog.h"
#include "ui/windows/trace/trace_settings_dialog.h"

// Readable texts in the failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

const QString kFirmware = QStringLiteral(CORVANE_FIXTURE_DIR);

I64 Var(I32 id) { return App_GetSysVarValue(id, -7); }

QString ReadText(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The lines diff reports as added (">") and removed ("<").
void Diff(const QString& before, const QString& after, QStringList* added, QStringList* removed) {
  QProcess diff;
  diff.start(QStringLiteral("diff"), {QStringLiteral("--strip-trailing-cr"), before, after});
  ASSERT_TRUE(diff.waitForFinished(30000));
  for (const QString& line : QString::fromUtf8(diff.readAllStandardOutput()).split(QLatin1Char('\n'))) {
    if (line.startsWith(QLatin1String("> "))) added->append(line.mid(2).trimmed());
    if (line.startsWith(QLatin1String("< "))) removed->append(line.mid(2).trimmed());
  }
}

// Runs Tools.TraceSettings from the console with the dialog filled by fill and closed by the button.
QStringList RunTraceSettings(const std::function<void(CTraceSettingsDialog*)>& fill,
                             QDialogButtonBox::StandardButton button) {
  bool seen = false;
  ModalAnswerer answerer([&](QWidget* w) {
    auto* dialog = qobject_cast<CTraceSettingsDialog*>(w);
    if (!dialog) return;
    seen = true;
    fill(dialog);
    QPushButton* pressed = dialog->findChild<QDialogButtonBox*>()->button(button);
    if (pressed)
      pressed->click();
    else
      dialog->reject();
    EXPECT_TRUE(pressed);
  });
  QStringList printed;
  auto c = QObject::connect(CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted,
                            [&](const QString& text, int) { printed << text; });
  EXPECT_EQ(ConsoleErrorOf(QStringLiteral("Tools.TraceSettings()")), QString());
  QObject::disconnect(c);
  EXPECT_TRUE(seen);
  return printed;
}

class TraceSettingsCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    main = MainWindow();
    ASSERT_TRUE(dir.isValid());
    for (int id : kTraceVars) SysVar_SetValue(SysVar_GetInfo(id), SysVar_GetDefault(SysVar_GetInfo(id)));
    // A format that allows trace timestamps off: with a time format, switching them off also corrects
    // the format and writes it into the project (the main window's reaction), beyond the dialog's lines.
    SysVar_SetValue(SysVar_GetInfo(PREF_TIMESTAMP_FORMAT), kInstructionCount);
  }
  void TearDown() override {
    for (int id : kTraceVars) SysVar_SetValue(SysVar_GetInfo(id), SysVar_GetDefault(SysVar_GetInfo(id)));
    const SYS_VAR_INFO* format = SysVar_GetInfo(PREF_TIMESTAMP_FORMAT);
    SysVar_SetValue(format, SysVar_GetDefault(format));
    CProject::Instance()->Close();
    main->OpenProgramFile(QString());
  }
  // demo/demo.cvproj copied, its firmware paths absolute; the untouched copy beside it.
  QString CopyDemoProject() {
    QString text = ReadText(QStringLiteral(CORVANE_SOURCE_DIR "/demo/demo.cvproj"));
    EXPECT_FALSE(text.isEmpty());
    text.replace(QStringLiteral("$(ProjectDir)/../tests/firmware"), kFirmware);
    const QString path = dir.filePath(QStringLiteral("demo.cvproj"));
    for (const QString& p : {path, dir.filePath(QStringLiteral("demo.original"))}) {
      QFile out(p);
      EXPECT_TRUE(out.open(QIODevice::WriteOnly));
      out.write(text.toUtf8());
    }
    return path;
  }
  static constexpr I64 kInstructionCount = 1;
  static constexpr int kTraceVars[] = {
      VAR_TRACE_SOURCE,     VAR_TRACE_MAX_INST_CNT, VAR_TRACE_TIMESTAMPS_ENABLED,
      VAR_TRACE_CORE_CLOCK, VAR_TRACE_PORT_WIDTH,   VAR_SWO_PORTMASK};
  CMainWindow* main = nullptr;
  QTemporaryDir dir;
};

}  // namespace

TEST_F(TraceSettingsCommands, OkRunsTheChangedLinesInTheConsole) {
  // The console echoes a command after it ran: collect until both lines came.
  QStringList printed;
  auto c = QObject::connect(CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted,
                            [&](const QString& text, int) { printed << text; });
  RunTraceSettings(
      [](CTraceSettingsDialog* d) {
        d->comboBoxTraceSource->setCurrentIndex(2);
        d->editBoxCpuClockTraceBuffer->setText(QStringLiteral("0.2GHz"));
      },
      QDialogButtonBox::Ok);
  EXPECT_EQ(Var(VAR_TRACE_SOURCE), 2);
  EXPECT_EQ(Var(VAR_TRACE_CORE_CLOCK), 200000000);
  const auto echoed = [&](const QString& line) {
    return std::any_of(printed.cbegin(), printed.cend(), [&](const QString& p) { return p.contains(line); });
  };
  const QString source = QStringLiteral("Project.SetTraceSource (\"Trace Buffer\");");
  const QString clock = QStringLiteral("Edit.SysVar (VAR_TRACE_CORE_CLOCK, 200000000);");
  EXPECT_TRUE(WaitFor([&] { return echoed(source) && echoed(clock); }, 120000))
      << printed.join(QLatin1Char('\n')).toStdString();
  EXPECT_FALSE(echoed(QStringLiteral("VAR_TRACE_MAX_INST_CNT")));
  QObject::disconnect(c);

  // Cancel changes nothing.
  RunTraceSettings([](CTraceSettingsDialog* d) { d->comboBoxTraceSource->setCurrentIndex(0); },
                   QDialogButtonBox::Cancel);
  EXPECT_EQ(Var(VAR_TRACE_SOURCE), 2);
}

TEST_F(TraceSettingsCommands, SaveToProjectWritesOnlyTraceLinesAndRemovesThemAtDefaults) {
  const QString path = CopyDemoProject();
  const QString original = dir.filePath(QStringLiteral("demo.original"));
  ASSERT_TRUE(OpenProjectFile(path, QStringLiteral("demo_cm4.elf")));
  int saved = 0;
  auto c = QObject::connect(CProject::Instance(), &CProject::Saved, [&](const QString&) { ++saved; });

  RunTraceSettings(
      [](CTraceSettingsDialog* d) {
        d->comboBoxTraceSource->setCurrentIndex(1);
        d->editBoxMaxInstCnt->setText(QStringLiteral("4M"));
        d->checkBoxTimestamps->setChecked(false);
      },
      QDialogButtonBox::Save);
  EXPECT_EQ(saved, 1);
  QStringList added, removed;
  Diff(original, path, &added, &removed);
  EXPECT_EQ(removed, QStringList());
  const QStringList expected = {QStringLiteral("Project.SetTraceSource (\"Trace Pins\");"),
                                QStringLiteral("Edit.SysVar (VAR_TRACE_MAX_INST_CNT, 4000000);"),
                                QStringLiteral("Edit.SysVar (VAR_TRACE_TIMESTAMPS_ENABLED, 0);")};
  EXPECT_EQ(added, expected);
  // In the section of dialog-generated settings.
  const QString text = ReadText(path);
  const qsizetype dialogSection = text.indexOf(QStringLiteral("// Dialog-generated settings"));
  const qsizetype userSection = text.indexOf(QStringLiteral("// User settings"));
  for (const QString& line : expected) {
    const qsizetype at = text.indexOf(line);
    EXPECT_TRUE(at > dialogSection && at < userSection) << line.toStdString();
  }
  // The dialog's OK ran too.
  EXPECT_EQ(Var(VAR_TRACE_SOURCE), 1);
  EXPECT_EQ(Var(VAR_TRACE_MAX_INST_CNT), 4000000);

  // Everything back at its default: the earlier trace lines go and none come.
  RunTraceSettings([](CTraceSettingsDialog* d) { d->comboBoxTraceSource->setCurrentIndex(0); },
                   QDialogButtonBox::Save);
  added.clear();
  removed.clear();
  Diff(original, path, &added, &removed);
  EXPECT_EQ(added, QStringList());
  EXPECT_EQ(removed, QStringList());
  EXPECT_EQ(Var(VAR_TRACE_SOURCE), 0);
  QObject::disconnect(c);
}

TEST_F(TraceSettingsCommands, FindTextInTraceOpensTheDialogWithTheText) {
  EXPECT_EQ(ConsoleErrorOf(QStringLiteral("Find.TextInTrace (\"bl main\")")), QString());
  // The one dialog, a child of the main window.
  auto* dialog = main->findChild<CFindInTraceDialog*>();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog, CFindInTraceDialog::GetInstance());
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->GetFindWhatBox()->lineEdit()->text(), QStringLiteral("bl main"));
  EXPECT_EQ(dialog->m_findWhatText, QStringLiteral("bl main"));
  EXPECT_EQ(dialog->parentWidget(), static_cast<QWidget*>(main));
  dialog->reject();
}

// The SWO page on the simulated board: with the default probe it shows the measured CPU clock (the
// simulated device's clock within 1 %) and exactly the speeds the probe library derives from it, no 0
// among them; on "Quorix BASE V11", which has no SWO, the page is disabled and lists nothing.
TEST_F(TraceSettingsCommands, SWOPageOnTheSimulatedProbe) {
  const int device = McuDevice_FindByName("CVSIM-M4F");
  ASSERT_GE(device, 0);
  const double simulatedHz = McuDevice_GetInfo(device)->clockHz;
  struct PROBE {
    const char* name;
    QString hostIF;
    bool swo;
  } probes[] = {{"default probe", QString(), true},
                {"BASE V11", QStringLiteral("  Project.SetHostIF (\"USB\", \"600100200\");\n"), false}};
  // SWO needs the serial wire interface.
  const QString swd = QStringLiteral("  Project.SetTargetIF (\"SWD\");\n");
  for (const PROBE& probe : probes) {
    SCOPED_TRACE(probe.name);
    const QString path = WriteSimProject(dir, QStringLiteral("swo.cvproj"),
                                         kFirmware + QStringLiteral("/bin/demo_cm4.elf"), swd + probe.hostIF);
    main->show();
    ASSERT_TRUE(OpenProjectFile(path, QStringLiteral("demo_cm4.elf")));
    ConsoleErrorOf(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
    ConsoleErrorOf(QStringLiteral("Debug.SetResetMode(RM_RESET_HALT)"));
    ASSERT_EQ(ConsoleErrorOf(QStringLiteral("Debug.Start()")), QString());
    CDevice* dev = CDevice::GetInstance();
    ASSERT_TRUE(WaitFor(
        [&] {
          return dev->IsConnected() && dev->IsHaltedFlag() && Var(VAR_INITIAL_PROGRAM_OP_COMPLETE) == 1 &&
                 dev->FindQueuedJob(JT_ANY, 4, 0) < 0 && TargetToGUI_PendingCount() == 0;
        },
        60000));
    SysVar_SetValue(SysVar_GetInfo(VAR_TRACE_SOURCE), 3);
    int shownHz = -1;
    QStringList speeds;
    bool enabled = true;
    RunTraceSettings(
        [&](CTraceSettingsDialog* d) {
          // The measurement and the speed list come back from the probe thread.
          if (probe.swo)
            WaitFor([&] { return d->comboBoxSWOClock->count() > 0 && d->spinBoxCpuClockSWO->value() > 0; },
                    120000);
          else
            WaitFor([&] { return dev->FindQueuedJob(JT_ANY, 4, 0) < 0 && TargetToGUI_PendingCount() == 0; },
                    120000);
          shownHz = d->spinBoxCpuClockSWO->value();
          for (int i = 0; i < d->comboBoxSWOClock->count(); ++i) speeds << d->comboBoxSWOClock->itemText(i);
          enabled = d->checkBoxAutoSelectCpuClock->isEnabled() || d->checkBoxTimestampsSWO->isEnabled() ||
                    d->comboBoxSWOClock->isEnabled() || d->spinBoxCpuClockSWO->isEnabled();
        },
        QDialogButtonBox::Cancel);
    if (probe.swo) {
      EXPECT_NEAR(shownHz, simulatedHz, simulatedHz / 100);
      std::vector<uint32_t> offered(10, 0);
      const int n = QUORIXARM_SWO_GetCompatibleSpeeds(static_cast<uint32_t>(shownHz), 0, offered.data(), 10);
      QStringList expected;
      for (int i = 0; i < n && i < 10; ++i) expected << QString::number(offered[static_cast<size_t>(i)]);
      EXPECT_FALSE(expected.isEmpty());
      EXPECT_EQ(speeds, expected);
      EXPECT_FALSE(speeds.contains(QStringLiteral("0")));
      EXPECT_TRUE(enabled);
    } else {
      EXPECT_FALSE(enabled);
      EXPECT_EQ(speeds, QStringList());
    }
    ConsoleErrorOf(QStringLiteral("Debug.Stop()"));
    ASSERT_TRUE(WaitFor([&] { return !dev->IsConnected(); }, 120000));
    CProject::Instance()->Close();
  }
}

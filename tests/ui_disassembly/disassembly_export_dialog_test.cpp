// The disassembly export dialog on cm4_o0: its form states, the OK button's validation, the file endings
// and default name (the date computed by Python), the overwrite question, the window's export action with
// the cursor's function and the visible lines, and the writer's progress reaching the status bar.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include "../target/sim_session.h"
#include "../ui_source/command_recorder.h"
#include "../ui_widgets/modal_driver.h"
#include "core/core_plugin_host.h"
#include "foundation/app_data.h"
#include "foundation/conversions.h"
#include "foundation/text_utils.h"
#include "target/device.h"
#include "ui/widgets/status_bar.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/disassembly/disassembly_export_dialog.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/source/source_window.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

class DisassemblyExport : public SimSession {
 protected:
  void SetUp() override {
    Open("cm4_o0");
    if (HasFatalFailure()) return;
    CorePlugin_SetCurrentCoreId(0x0E000001);
  }
  void TearDown() override {
    SimSession::TearDown();
    if (CSourceWindow::Exists()) delete CSourceWindow::GetInstance();
  }
  QTemporaryDir dir;
};

bool ClickButton(QWidget* dialog, const QString& text) {
  for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) {
    if (b->text().remove(QLatin1Char('&')) == text && b->isVisible()) {
      b->click();
      return true;
    }
  }
  return false;
}

TEST_F(DisassemblyExport, FormatAndEntityStates) {
  CDisassemblyExportDialog d;
  // A fresh dialog: CSV, one function, the function frame shown.
  EXPECT_TRUE(d.radioButtonCSV->isChecked());
  EXPECT_TRUE(d.radioButtonFunction->isChecked());
  EXPECT_FALSE(d.groupBoxSetting->isHidden());
  EXPECT_FALSE(d.frameComboBox->isHidden());
  EXPECT_TRUE(d.frameEditBoxes->isHidden());

  d.radioButtonAddrRange->setChecked(true);
  EXPECT_EQ(d.groupBoxSetting->title(), QStringLiteral("Address Range"));
  EXPECT_TRUE(d.frameComboBox->isHidden());
  EXPECT_FALSE(d.frameEditBoxes->isHidden());
  d.radioButtonAllFunctions->setChecked(true);
  EXPECT_TRUE(d.groupBoxSetting->isHidden());
  EXPECT_EQ(d.groupBoxSetting->title(), QStringLiteral("Function"));

  // Assembler source can be limited as the CSV can: the entity stays, and the ending follows the format
  // both ways.
  d.radioButtonFunction->setChecked(true);
  d.editBoxFile->setText(QStringLiteral("/tmp/out.csv"));
  d.radioButtonText->click();
  EXPECT_TRUE(d.radioButtonFunction->isChecked());
  EXPECT_TRUE(d.groupBoxEntity->isEnabled());
  EXPECT_FALSE(d.groupBoxSetting->isHidden());
  EXPECT_EQ(d.editBoxFile->text(), QStringLiteral("/tmp/out.asm"));
  EXPECT_EQ(d.GetSettings().Options & DASM_EXPORT_AS_CSV, 0u);
  EXPECT_EQ(d.GetSettings().Entity, DASM_ENTITY_FUNCTION);
  d.radioButtonAllFunctions->setChecked(true);
  d.radioButtonCSV->click();
  EXPECT_EQ(d.editBoxFile->text(), QStringLiteral("/tmp/out.csv"));
  EXPECT_TRUE(d.groupBoxEntity->isEnabled());
  EXPECT_TRUE(d.radioButtonAllFunctions->isChecked());
  EXPECT_TRUE(d.groupBoxSetting->isHidden());
  // The function list is there once the dialog is shown.
  d.show();
  EXPECT_GT(d.comboBoxFunction->count(), 3);
  d.hide();
}

// The export's own CSV fields skip the number test where a text cannot be a number; every field must still
// be the one Util_QuoteCsvField makes, whatever the group separators are.
TEST(DisassemblyExportCsvField, SameFieldAsTheGeneralQuoting) {
  const char* const texts[] = {
      "",
      "0",
      "123",
      "0x1F",
      "0X1f",
      "-5",
      "1e5",
      "1.5",
      "1,5",
      "-inf",
      "-nan",
      "inf",
      "abc",
      "add",
      "b.n",
      "ldr.w",
      "dead",
      "beef",
      "10k",
      "2M",
      "12u",
      "1 000",
      "1_000",
      "1'000",
      "1:2",
      "b'101",
      "0b101",
      "080",
      "1 ",
      " 1",
      "8000018 <Reset_Handler>",
      "80006d8 <unit_a_start+0x4>",
      "r0, #1",
      "[r1, #4]",
      "a\"b",
      "\"quoted\"",
      "\"",
      "x",
      "x1",
      "-",
      "--1",
      "1-",
      "e",
      "1e",
      "0x",
      "0x1p3",
      "return a + b;",
      "for (int i = 0; i < 4; ++i)",
      "a = 10;",
      "f(1)",
      "1 /* one */",
      "\xc3\xa9t\xc3\xa9",
      "1\xe2\x80\x88"
      "000",
      "\xd9\xa3",
      "\xd9\xa3<",
  };
  const U16 before[3] = {Util_HexGroupSeparator, Util_DecGroupSeparator, Util_BinGroupSeparator};
  for (const U16 separator :
       {U16(UTIL_HALF_SPACE), U16(0), U16(u' '), U16(u','), U16(u':'), U16(u'_'), U16(u'\'')}) {
    Util_HexGroupSeparator = Util_DecGroupSeparator = Util_BinGroupSeparator = separator;
    for (const char* t : texts) {
      SCOPED_TRACE(std::string(t) + " with separator " + std::to_string(separator));
      const QByteArray text(t);
      EXPECT_EQ(DasmExport_CsvField(text), Util_QuoteCsvField(QString::fromUtf8(text)).toUtf8());
    }
  }
  Util_HexGroupSeparator = before[0];
  Util_DecGroupSeparator = before[1];
  Util_BinGroupSeparator = before[2];
}

TEST_F(DisassemblyExport, OkFollowsTheAddressRange) {
  CDisassemblyExportDialog d;
  d.radioButtonAddrRange->setChecked(true);
  d.editBoxFile->setText(dir.filePath(QStringLiteral("r.csv")));
  const struct {
    const char* Start;
    const char* End;
    bool Ok;
    const char* EntityText;
  } cases[] = {
      {"0x100", "0x200", true, "0x00000100-0x00000200"},
      {"100", "1A0", true, "0x00000100-0x000001A0"},
      {"0x200", "0x200", false, nullptr},
      {"0x300", "0x200", false, nullptr},
      {"0xZZ", "0x200", false, nullptr},
      {"", "0x200", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Start) + " to " + c.End);
    d.editBoxStartAddr->setText(QLatin1String(c.Start));
    d.editBoxEndAddr->setText(QLatin1String(c.End));
    d.Validate();
    EXPECT_EQ(d.buttonBox->button(QDialogButtonBox::Ok)->isEnabled(), c.Ok);
    if (c.EntityText) {
      EXPECT_EQ(d.GetSettings().EntityText, QLatin1String(c.EntityText));
    }
  }
  // The settings read back what they were given; the text decides the entity.
  CDasmExportSettings s;
  s.EntityText = QStringLiteral("0x100,0x40");
  s.Options = DASM_EXPORT_AS_CSV | DASM_EXPORT_REMOVE_TRAILING_NOPS;
  d.SetSettings(s);
  EXPECT_TRUE(d.radioButtonAddrRange->isChecked());
  EXPECT_TRUE(d.checkBoxFilterTrailingNOPs->isChecked());
  EXPECT_EQ(d.GetSettings().EntityText, QStringLiteral("0x00000100-0x00000140"));
  EXPECT_EQ(d.GetSettings().Options, s.Options);
  s.EntityText = QStringLiteral("main");
  d.SetSettings(s);
  EXPECT_TRUE(d.radioButtonFunction->isChecked());
  EXPECT_EQ(d.comboBoxFunction->currentText(), QStringLiteral("main()"));
  EXPECT_EQ(d.GetExportRanges().size(), 1);
  // Without the CSV bit (assembler source) the text names the entity all the same.
  s.Options = 0;
  d.SetSettings(s);
  EXPECT_TRUE(d.radioButtonFunction->isChecked());
  EXPECT_EQ(d.GetExportRanges().size(), 1);
}

TEST_F(DisassemblyExport, DefaultNameOverwriteQuestionAndSavedFormat) {
  QProcess py;
  py.start(QStringLiteral("python3"),
           {QStringLiteral("-c"),
            QStringLiteral("import datetime;print(datetime.date.today().strftime('%y%m%d'))")});
  ASSERT_TRUE(py.waitForFinished(30000));
  const QString date = QString::fromLatin1(py.readAll()).trimmed();
  const QString existing = dir.filePath(QStringLiteral("old.csv"));
  QFile f(existing);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("keep");
  f.close();

  CDisassemblyExportDialog d;
  QString shownName;
  QStringList questions;
  CModalDriver answer(
      [&](QDialog* dialog) {
        if (dialog == &d) {
          shownName = d.editBoxFile->text();
          d.editBoxFile->setText(existing);
          d.Validate();
          // Clicked after this handler returns: the question it opens is the driver's next dialog.
          QTimer::singleShot(0, dialog, [dialog] { ClickButton(dialog, QStringLiteral("OK")); });
          return true;
        }
        questions << dialog->windowTitle();
        return ClickButton(dialog, QStringLiteral("No"));
      },
      2);
  EXPECT_EQ(d.exec(), QDialog::Rejected);
  EXPECT_TRUE(shownName.endsWith(QStringLiteral("/Corvane_Disassembly_%1.csv").arg(date)))
      << shownName.toStdString();
  ASSERT_EQ(questions.size(), 1);
  EXPECT_EQ(questions[0].trimmed(), QStringLiteral("Confirm Overwrite"));
  QFile back(existing);
  ASSERT_TRUE(back.open(QIODevice::ReadOnly));
  EXPECT_EQ(back.readAll(), QByteArray("keep"));

  // An accepted assembler choice is stored, but comes back only where the writer can run: no core is
  // identified here, so the next opening starts with CSV (the Cortex-M case is in the main window's
  // export tests).
  {
    CDisassemblyExportDialog first;
    first.radioButtonText->click();
    first.SetResultCode(QDialog::Accepted);
  }
  ASSERT_EQ(CDevice::GetInstance()->GetCoreFamily(), 0);
  CDisassemblyExportDialog second;
  EXPECT_TRUE(second.radioButtonCSV->isChecked());
  AppData_Remove({QStringLiteral("AppData"), QStringLiteral("DisassemblyExportDialog")},
                 QStringLiteral("OutputFormat"));
}

// The window's export action: the cursor's function and the visible lines in the dialog; OK runs the
// command with the dialog's file, entity text and options.
TEST_F(DisassemblyExport, WindowActionPassesCursorFunctionAndVisibleRange) {
  CBreakpointWindow::GetInstance();
  CDisassemblyWindow* w = CDisassemblyWindow::GetInstance();
  w->resize(800, 400);
  w->show();
  QApplication::processEvents();
  w->OnProgramFileOpened(QString::fromStdString(path("cm4_o0")));
  const U64 main = symbols.at("main");
  w->ShowAddress(main, true, false);
  for (int i = 0; i < 1000 && w->GetWorkTimer()->isActive(); ++i) w->OnWorkTimerTimeout();
  w->SetCursorPos(0, w->GetLineOfAddr(main + 4));
  const U64 top = w->GetLineAddr(w->GetTopLine());
  const U64 after = w->GetLineAddr(w->GetTopLine() + w->GetVisibleLineCount());

  CommandRecorder command("Export.Disassembly");
  const QString out = dir.filePath(QStringLiteral("win.csv"));
  QString function, start, end;
  CModalDriver answer([&](QDialog* dialog) {
    auto* d = qobject_cast<CDisassemblyExportDialog*>(dialog);
    if (!d) return false;
    function = d->comboBoxFunction->currentText();
    start = d->editBoxStartAddr->text();
    end = d->editBoxEndAddr->text();
    d->editBoxFile->setText(out);
    return ClickButton(dialog, QStringLiteral("OK"));
  });
  w->OnActionExportTriggered();
  EXPECT_EQ(function, QStringLiteral("main()"));
  EXPECT_EQ(start.toULongLong(nullptr, 16), top);
  EXPECT_EQ(end.toULongLong(nullptr, 16), after);
  ASSERT_EQ(command.calls.size(), 1);
  EXPECT_EQ(command.calls[0], (QStringList{out, QStringLiteral("main"), QStringLiteral("2")}));

  // Cancel runs nothing.
  CModalDriver cancel([&](QDialog* dialog) { return ClickButton(dialog, QStringLiteral("Cancel")); });
  w->OnActionExportTriggered();
  EXPECT_EQ(command.calls.size(), 1);
  delete w;
}

// A repeated percentage leaves the status bar alone; a new one reaches it.
TEST_F(DisassemblyExport, ProgressCallbackDropsRepeats) {
  CStatusBar* bar = CStatusBar::GetInstance();
  bar->StartProgress(0, 100);
  DasmExport_ProgressCallback(37);
  bar->SetProgressValue(5);
  DasmExport_ProgressCallback(37);
  bar->UpdateWidgets();
  EXPECT_EQ(bar->GetProgressValue(), 5);
  DasmExport_ProgressCallback(38);
  bar->UpdateWidgets();
  EXPECT_EQ(bar->GetProgressValue(), 38);
  bar->EndProgress();
}

}  // namespace

namespace {

// On screen under Xvfb (CORVANE_DASM_EXPORT_SHOT names the picture): the dialog as it opens on cm4_o0, CSV of
// one function. Offscreen the same state is built and checked.
TEST_F(DisassemblyExport, DialogOnScreen) {
  CDisassemblyExportDialog d;
  d.show();
  ASSERT_TRUE(DrainUntil([&] { return d.isVisible(); }));
  EXPECT_TRUE(d.radioButtonCSV->isChecked());
  EXPECT_TRUE(d.editBoxFile->text().endsWith(QStringLiteral(".csv"))) << d.editBoxFile->text().toStdString();
  const QByteArray path = qgetenv("CORVANE_DASM_EXPORT_SHOT");
  if (path.isEmpty()) return;
  const QImage image = d.grab().toImage();
  ASSERT_FALSE(image.isNull());
  // The radio buttons' texts and frames: far more than the background colour.
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
  EXPECT_GT(colours.size(), 8);
  EXPECT_TRUE(image.save(QString::fromLocal8Bit(path)));
}

}  // namespace

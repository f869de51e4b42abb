// The source editor on screen: compute.c of the test firmware with a program-counter line, a call-site
// line, the caret row and (in a second grab) a block selection. The grabbed pixels are sampled at rows and
// columns computed from the editor's geometry; line numbers are set to every fifth line. Then the program's
// compute.c with all lines expanded: a line with two address blocks shows them in the two alternating shades.
//
//   source_editor_shot [--screenshot FILE]      (under Xvfb; exit status 1 when a sample is wrong)
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "app/wiring.h"
#include "core/core_plugin_host.h"
#include "core/dasm_cache.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "editor_harness.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/src_tokenizer.h"

namespace {

int g_failures = 0;

void Check(bool ok, const char* what, int row = -1) {
  std::printf("%s  %s", ok ? "ok  " : "FAIL", what);
  if (row >= 0) std::printf(" (row %d)", row);
  std::printf("\n");
  if (!ok) ++g_failures;
}

void SetPref(int id, I64 value) { SysVar_SetValue(SysVar_GetInfo(id), value); }

QString Hex(QRgb c) { return QString::number(c & 0xFFFFFFu, 16).rightJustified(6, QLatin1Char('0')); }

// Whether any pixel of the rectangle has the colour (opaque comparison).
bool Holds(const QImage& image, const QRect& rect, QRgb color) {
  const QRect r = rect.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFFu) == (color & 0xFFFFFFu)) return true;
  return false;
}

// Whether every pixel of the rectangle has the colour.
bool FilledWith(const QImage& image, const QRect& rect, QRgb color) {
  const QRect r = rect.intersected(image.rect());
  if (r.isEmpty()) return false;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFFu) != (color & 0xFFFFFFu)) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  QApplication app(argc, argv);
  QString shotPath;
  for (int i = 1; i + 1 < argc; ++i)
    if (QByteArray(argv[i]) == "--screenshot") shotPath = QString::fromLocal8Bit(argv[i + 1]);

  SetPref(PREF_TAB_SPACING, 4);
  SetPref(PREF_LINE_NUMBER_FREQ, 3);  // every fifth line and the caret row
  SetPref(PREF_SHOW_EXP_INDICATORS, 0);

  QFile file(QStringLiteral(CORVANE_FIXTURE_DIR "/src/common/compute.c"));
  if (!file.open(QIODevice::ReadOnly)) {
    std::printf("FAIL  cannot read compute.c\n");
    return 1;
  }
  CEditorHarness harness(QSize(900, 760));
  CSourceEditor* editor = harness.Editor;
  editor->SetDocument(QString::fromUtf8(file.readAll()), file.fileName());
  harness.show();
  harness.activateWindow();
  harness.Canvas()->setFocus();
  if (!QTest::qWaitForWindowExposed(&harness, 120000)) {
    std::printf("FAIL  the window is not exposed\n");
    return 1;
  }
  (void)QTest::qWaitForWindowActive(&harness, 120000);  // focus changes only the caret and selection colours

  // Rows (0-based) of the lines: 29 the program counter's, 36 a call site's, 20 the caret's; line 24 holds
  // "return".
  const int pcRow = 28, callRow = 35, caretRow = 19, returnRow = 23;
  editor->SetPcSrcLoc(CSrcLoc{editor->GetFileNo(), static_cast<U32>(pcRow + 1), 0, 0});
  editor->SetLineHighlight(pcRow + 1, Util_GetThemeColor(COLOR_PC_ACTIVE).rgba());
  editor->SetLineHighlight(callRow + 1, Util_GetThemeColor(COLOR_CALL_SITE_ACTIVE).rgba());
  const int h = editor->GetRowHeight(), cw = editor->GetCharWidth(), left = editor->GetTextLeft();
  auto point = [&](int column, int row) { return QPoint(left - 2 + column * cw, row * h + h / 2); };
  QTest::mouseClick(harness.Canvas(), Qt::LeftButton, Qt::NoModifier, point(2, caretRow));
  QCoreApplication::processEvents();
  Check(editor->GetCursorPos() == QPoint(2, caretRow), "the click put the caret on its row");

  QImage image = harness.Canvas()->grab().toImage();
  const int right = image.width() - 4;  // past the text of every row
  auto background = [&](int row) { return QRect(right - 3, row * h + 1, 3, h - 2); };
  Check(FilledWith(image, background(pcRow), Util_GetThemeColor(COLOR_PC_ACTIVE).rgb()),
        "program-counter row in COLOR_PC_ACTIVE", pcRow);
  Check(FilledWith(image, background(callRow), Util_GetThemeColor(COLOR_CALL_SITE_ACTIVE).rgb()),
        "call-site row in COLOR_CALL_SITE_ACTIVE", callRow);
  Check(FilledWith(image, background(caretRow), Util_GetThemeColor(COLOR_SELECTION_SRC_VIEWER).rgb()),
        "caret row in COLOR_SELECTION_SRC_VIEWER", caretRow);
  Check(FilledWith(image, background(returnRow), Util_GetBaseColor().rgb()), "plain row in the base colour",
        returnRow);
  // The highlights reach the left edge through the margin.
  Check(FilledWith(image, QRect(0, pcRow * h + 1, 2, h - 2), Util_GetThemeColor(COLOR_PC_ACTIVE).rgb()),
        "program-counter colour in the margin", pcRow);

  const QString returnLine = editor->GetRowText(returnRow);
  const int at = static_cast<int>(returnLine.indexOf(QLatin1String("return")));
  Check(at >= 0, "line 24 holds return");
  const QRect keyword(left + at * cw, returnRow * h, 6 * cw, h);
  Check(Holds(image, keyword, Util_GetTextTokenColor(STK_KEYWORD).rgb()),
        qPrintable(QStringLiteral("keyword colour %1 on the return")
                       .arg(Hex(Util_GetTextTokenColor(STK_KEYWORD).rgb()))),
        returnRow);
  // The line numbers: every fifth line and the caret row carry one.
  const int numbersRight = 2 + cw * editor->GetDigits() + 2;
  int wrongNumbers = 0;
  for (int row = 0; row < editor->GetVisibleRowCount() - 1 && row < editor->GetRowCount(); ++row) {
    const QRgb margin = image.pixel(0, row * h + h / 2);
    const bool ink = !FilledWith(image, QRect(2, row * h, numbersRight - 2, h), margin);
    const bool expected = (row + 1) % 5 == 0 || row == caretRow;
    if (ink != expected) {
      std::printf("      line %d: number %s\n", row + 1, ink ? "drawn" : "missing");
      ++wrongNumbers;
    }
  }
  Check(wrongNumbers == 0, "numbers on lines 5, 10, ... and the caret row only");

  // A block selection over columns 4 to 12 of rows 2 to 6 by Alt+drag.
  QTest::mousePress(harness.Canvas(), Qt::LeftButton, Qt::AltModifier, point(4, 2));
  QMouseEvent move(QEvent::MouseMove, point(12, 6), harness.Canvas()->mapToGlobal(point(12, 6)), Qt::NoButton,
                   Qt::LeftButton, Qt::AltModifier);
  QCoreApplication::sendEvent(harness.Canvas(), &move);
  QTest::mouseRelease(harness.Canvas(), Qt::LeftButton, Qt::AltModifier, point(12, 6));
  Check(editor->GetSelection().Block && editor->GetSelection().IsSet(), "Alt+drag made a block selection");
  image = harness.Canvas()->grab().toImage();
  const QColor selection =
      editor->HasFocus() ? Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT) : Util_GetSelectionColor(false);
  int selectedRows = 0;
  for (int row = 2; row <= 6; ++row)
    if (Holds(image, QRect(left + 4 * cw, row * h, 8 * cw, h), selection.rgb())) ++selectedRows;
  Check(selectedRows == 5,
        qPrintable(QStringLiteral("block selection in %1 on rows 2 to 6").arg(Hex(selection.rgb()))));
  Check(!Holds(image, QRect(left + 13 * cw, 2 * h, 4 * cw, 5 * h), selection.rgb()),
        "nothing right of the block");
  Check(FilledWith(image, background(6), Util_GetBaseColor().rgb()),
        "with a selection the caret row shows its own background", 6);

  if (!shotPath.isEmpty()) {
    harness.grab().save(shotPath);
    std::printf("screenshot %s\n", qPrintable(shotPath));
  }

  // Expanded lines with the program's line table: a line whose instructions lie in two address ranges shows
  // its two blocks of inline rows in the two alternating shades.
  QDir::setCurrent(QStringLiteral(CORVANE_FIXTURE_DIR));
  // The Arm plug-in gives the instruction lengths that tell the blocks apart, and the texts.
  Wiring_InstallAll();
  CORE_PLUGIN_CONFIG coreConfig;
  CorePlugin_FillConfig(0x0E000001, &coreConfig);
  if (CorePlugin_Init(&coreConfig) != 0) {
    std::printf("FAIL  cannot load the Arm core support plug-in\n");
    return 1;
  }
  if (ELFW_Open(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf")) != 0) {
    std::printf("FAIL  cannot open cm4_o0.elf\n");
    return 1;
  }
  QObject::connect(editor, &CSourceEditor::LineExpansionRequested, editor, [editor] {
    for (U64 a : editor->GetPendingAddrs()) Core::DisassembleInst(a);
    editor->PerformPendingExpansions();
    editor->ClearPendingExpansions();
  });
  const QString sourcePath = ELFW_GetSrcFilePath(ELFW_GetSrcLocAt(0x10c).FileNo);
  QFile source(sourcePath);
  Check(source.open(QIODevice::ReadOnly), "the program's compute.c opens");
  editor->SetDocument(QString::fromUtf8(source.readAll()), sourcePath);
  editor->ExpandAll();
  int second = -1;
  for (int row = 0; row < editor->GetRowCount() && second < 0; ++row)
    if (!editor->GetRow(row)->IsSource && editor->GetRow(row)->BlockCounter == 1) second = row;
  Check(second > 0, "a line with a second block of instructions");
  if (second > 0) {
    const int first = second - editor->GetRow(second)->BackDistance + 1;
    harness.VBar->setValue(first - 1);
    QCoreApplication::processEvents();
    image = harness.Canvas()->grab().toImage();
    const int top = harness.VBar->value();
    const QRgb shade0 = Util_GetAlternateBaseColor(0).rgb(), shade1 = Util_GetAlternateBaseColor(1).rgb();
    Check(shade0 != shade1, "the two shades differ");
    Check(FilledWith(image, background(first - top), shade0), "first block in the first shade", first);
    Check(FilledWith(image, background(second - top), shade1), "second block in the second shade", second);
    if (!shotPath.isEmpty()) {
      const QString expanded =
          QString(shotPath).replace(QStringLiteral(".png"), QStringLiteral("_expanded.png"));
      harness.grab().save(expanded);
      std::printf("screenshot %s\n", qPrintable(expanded));
    }
  }
  std::printf("%s\n", g_failures ? "FAILED" : "PASSED");
  return g_failures ? 1 : 0;
}

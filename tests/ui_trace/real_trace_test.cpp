// The trace window over a real trace: the simulated Cortex-M4 runs cm4_excmodel from reset with the trace
// on to report(), the first call after the it_func loop, the debugger reading the trace at every halt.
// The store must hold the QEMU single steps up to there; the window's function blocks, addresses,
// instructions and source texts must agree with addr2line and objdump (expected/cm4_excmodel.rows.txt,
// make_trace_expected.py). Then the window is painted from that store: screenshots with sampled pixels and
// the geometry's round trips.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTemporaryFile>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "core/core.h"
#include "core/core_plugin_host.h"
#include "core/dasm_cache.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/conversions.h"
#include "foundation/sys_var_ids.h"
#include "foundation/wait.h"
#include "platform/mcu/harness/program_image.h"
#include "platform/quorix/quorix.h"
#include "platform/quorix/sim_target.h"
#include "target/device.h"
#include "tests/ui_source/find_results_lines.h"
#include "trace_test_support.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/line_store.h"
#include "ui/widgets/scroll_bar64.h"
#include "ui/widgets/text_viewer.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/source/find_results_window.h"
#include "ui/windows/trace/find_in_trace_dialog.h"
#include "ui/windows/trace/inst_trace_text.h"
#include "ui/windows/trace/inst_trace_window.h"
#include "ui/windows/trace/trace_search.h"

namespace {

struct ROW {
  QString Function, File;
  U32 Line = 0;
  QString Mnemonic;
};

bool WaitHalted() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    const int h = QUORIXARM_IsHalted();
    if (h != 0) return h > 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

U32 ReadPC() {
  uint32_t index = QUORIX_ARM_REG_PC;
  uint64_t v = 0;
  uint8_t status = 1;
  EXPECT_EQ(QUORIXARM_ReadRegs(&index, &v, &status, 1), 0);
  return static_cast<U32>(v);
}

class RealTrace : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef CORE_ARM_PLUGIN
    GTEST_SKIP() << "Arm plug-in not built";
#else
    if (!QFileInfo::exists(QStringLiteral(CORE_ARM_PLUGIN))) GTEST_SKIP() << "Arm plug-in not built";
    ReadExpected();
    CORE_PLUGIN_CONFIG config;
    std::memset(&config, 0, sizeof config);
    config.CoreId = 0x0E000001;  // Cortex-M4
    std::strncpy(config.acPluginPath, CORE_ARM_PLUGIN, sizeof config.acPluginPath - 1);
    ASSERT_EQ(CorePlugin_Init(&config), 0);
    static ELFW_SERVICE_HOOKS services = {};
    Core::FillStoreHooks(&services);
    ELFW_SetServiceHooks(&services);
    ELFW_InstallStoreParts();
    // The program's compilation directory is ".": its sources lie below the fixture folder.
    previousDir = QDir::currentPath();
    QDir::setCurrent(QStringLiteral(CORVANE_FIXTURE_DIR));
    ASSERT_EQ(ELFW_Open(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_excmodel.elf")), 0);
    Core::ClearDisasmCache();
    RunToReport();
#endif
  }

  void TearDown() override {
    QuorixSim_ResetAll();
    ResetStore();
    if (!previousDir.isEmpty()) QDir::setCurrent(previousDir);
  }

  void ReadExpected() {
    QFile file(QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_trace/expected/cm4_excmodel.rows.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    for (const QByteArray& raw : file.readAll().split('\n')) {
      const QStringList f = QString::fromUtf8(raw).split(QLatin1Char(' '));
      if (f.size() < 3) continue;
      if (f[0] == QLatin1String("stop")) {
        stopCount = f[1].toInt();
        stopPC = f[2].toULongLong(nullptr, 16);
        continue;
      }
      ROW row;
      row.Function = f[1];
      row.File = f[2].section(QLatin1Char(':'), 0, -2);
      row.Line = f[2].section(QLatin1Char(':'), -1).toUInt();
      row.Mnemonic = f[3];
      rows.insert(f[0].toULongLong(nullptr, 16), row);
    }
    QFile steps(QStringLiteral(CORVANE_FIXTURE_DIR "/expected/cm4_excmodel.steps.txt"));
    ASSERT_TRUE(steps.open(QIODevice::ReadOnly | QIODevice::Text));
    for (const QByteArray& line : steps.readAll().split('\n'))
      if (!line.isEmpty()) qemuSteps.push_back(line.split(' ')[0].toULongLong(nullptr, 16));
    ASSERT_GT(stopCount, 100);
  }

  // The debugger's side of the run: at every halt the trace is read in pieces until the probe has no more,
  // the first piece starting a store block; semihosting requests are answered and the run resumes.
  void RunToReport() {
    QuorixSim_ResetAll();
    ResetStore();
    char answer[512];
    ASSERT_EQ(QUORIXARM_EMU_SelectByUSBSN(123456), 0);
    ASSERT_EQ(QUORIXARM_Open(), nullptr);
    ASSERT_GE(QUORIXARM_ExecCommand("device=CVSIM-M4F", answer, sizeof answer), 0) << answer;
    ASSERT_GE(QUORIXARM_ExecCommand("SimRealTimePacing=0", answer, sizeof answer), 0) << answer;
    ASSERT_EQ(QUORIXARM_TIF_Select(QUORIXARM_TIF_SWD), 0);
    QUORIXARM_SetSpeed(4000);
    ASSERT_EQ(QUORIXARM_Connect(), 0);
    CProgramImage image;
    ASSERT_EQ(image.load(CORVANE_FIXTURE_DIR "/bin/cm4_excmodel.elf"), 0) << image.errorText();
    ASSERT_EQ(QUORIXARM_Halt(), 0);
    ASSERT_EQ(QUORIXARM_BeginDownload(0), 0);
    for (const McuSegment& s : image.segments()) {
      if (s.data.empty()) continue;
      ASSERT_EQ(QUORIXARM_WriteMemEx(s.address, static_cast<uint32_t>(s.data.size()), s.data.data(), 0),
                static_cast<int>(s.data.size()));
    }
    ASSERT_EQ(QUORIXARM_EndDownload(), 0);
    ASSERT_EQ(QUORIXARM_Reset(), 0);
    ASSERT_EQ(QUORIX_STRACE_Start(), 0);
    ASSERT_GT(QUORIX_SetBPEx_64(stopPC, QUORIXARM_BP_TYPE_HARD), 0);
    for (int guard = 0; guard < 100; ++guard) {
      QUORIXARM_GoEx(0xFFFFFFFF, QUORIXARM_GO_FLAG_OVERSTEP_BP);
      ASSERT_TRUE(WaitHalted());
      QUORIXARM_MOE_INFO moe;
      const bool semihosting =
          QUORIXARM_GetMOEs(&moe, 1) == 1 && moe.HaltReason == QUORIX_HALT_REASON_SEMIHOSTING;
      ReadTrace(semihosting ? HR_SEMIHOSTING : HR_BREAKPOINT);
      if (!semihosting) break;
      semihostingCalls.insert(moe.Addr);
      uint32_t r0 = 0, pc = QUORIX_ARM_REG_PC;
      uint64_t zero = 0, next = moe.Addr + 2;
      ASSERT_EQ(QUORIXARM_WriteRegs(&r0, &zero, nullptr, 1), 0);
      ASSERT_EQ(QUORIXARM_WriteRegs(&pc, &next, nullptr, 1), 0);
    }
    haltPC = ReadPC();
  }

  void ReadTrace(I32 kind) {
    constexpr uint32_t kPiece = 100;
    std::vector<uint32_t> pcs(kPiece);
    std::vector<QUORIX_STRACE_TIMESTAMP_INFO> stamps(kPiece);
    bool first = true;
    for (;;) {
      int numStamps = 0;
      const int got = QUORIX_STRACE_ReadEx(pcs.data(), kPiece, stamps.data(), &numStamps, 0);
      ASSERT_GE(got, 0);
      if (got == 0) break;
      std::vector<U64> entries(pcs.begin(), pcs.begin() + got);
      ITrace_AddTraceData(entries.size(), entries.data(), static_cast<U64>(numStamps), stamps.data(), first,
                          static_cast<uint32_t>(got) < kPiece && !first, kind, nullptr);
      first = false;
    }
  }

  QString SourceLine(const ROW& row) {
    QFile file(QDir(QStringLiteral(CORVANE_FIXTURE_DIR)).filePath(row.File));
    if (!file.open(QIODevice::ReadOnly)) return QString();
    const QList<QByteArray> lines = file.readAll().split('\n');
    return row.Line >= 1 && row.Line <= lines.size() ? QString::fromUtf8(lines[row.Line - 1]).trimmed()
                                                     : QString();
  }

  QMap<U64, ROW> rows;
  std::vector<U64> qemuSteps;
  int stopCount = 0;
  U64 stopPC = 0;
  U64 haltPC = ~0ull;
  QSet<U64> semihostingCalls;
  QString previousDir;  // the BKPT addresses of the semihosting halts
};

TEST_F(RealTrace, StoreModelAndTextsAgreeWithQemuAddr2lineAndObjdump) {
  // The store, oldest first, is the QEMU prefix up to report(), once the semihosting BKPTs are left out:
  // the host serves them in QEMU's run, while the board traces them when the run resumes.
  ASSERT_EQ(haltPC, stopPC);
  const I64 length = static_cast<I64>(ITrace_GetLength());
  std::vector<U64> executed;
  for (I64 i = length - 1; i >= 0; --i) {
    const U64 a = ChunkArray_GetU64(&ITraceEntries, i);
    if (!semihostingCalls.contains(a)) executed.push_back(a);
  }
  EXPECT_EQ(length, stopCount + 1) << "one semihosting call before report()";
  ASSERT_EQ(static_cast<int>(executed.size()), stopCount);
  for (size_t i = 0; i < executed.size(); ++i) ASSERT_EQ(executed[i], qemuSteps[i]) << "step " << i;

  CInstTraceModel model;
  model.RebuildFromStore(haltPC, {});
  ExpectInvariants(model);
  ASSERT_EQ(model.GetInstCount(), length + 1);
  EXPECT_EQ(model.GetBlockCount(), static_cast<I64>(ITrace_GetBlockCount()));

  // Function blocks begin exactly where addr2line's function changes, inside each trace block.
  for (I64 b = 0; b < model.GetBlockCount(); ++b) {
    const TRACE_BLOCK* block = model.GetBlock(b);
    for (size_t local = 0; local < block->FuncBlocks.size(); ++local) {
      const I64 first = block->FirstInst + block->FuncBlocks[local].FirstInstOffset;
      const I64 n = model.GetFuncBlockInstCountInBlock(b, static_cast<I64>(local));
      const U64 head = CInstTraceText::GetInstAddr(first, haltPC);
      const QString function = rows.value(head, ROW{QStringLiteral("report"), {}, 0, {}}).Function;
      // The display name carries the parameter list; addr2line gives the bare name.
      EXPECT_EQ(ELFW_GetSymbolDisplayName(block->FuncBlocks[local].Function)
                    .section(QLatin1Char('('), 0, 0)
                    .toStdString(),
                function.toStdString())
          << std::hex << head;
      for (I64 r = 1; r < n; ++r) {
        const U64 a = CInstTraceText::GetInstAddr(first + r, haltPC);
        EXPECT_EQ(rows.value(a).Function, function) << "row of " << std::hex << a << " joins " << head;
      }
      if (local + 1 < block->FuncBlocks.size()) {
        const U64 next = CInstTraceText::GetInstAddr(first + n, haltPC);
        EXPECT_NE(rows.value(next, ROW{QStringLiteral("report"), {}, 0, {}}).Function, function)
            << "a new function block at " << std::hex << next << " in the same function";
      }
    }
  }

  // Every row: address and mnemonic as objdump shows them; the source text where a line starts, at one
  // column for every row of that line.
  QMap<QString, qsizetype> columnOfLine;
  int sourceRows = 0;
  for (I64 inst = 1; inst <= length; ++inst) {
    const U64 a = CInstTraceText::GetInstAddr(inst, haltPC);
    const ROW row = rows.value(a);
    SCOPED_TRACE(testing::Message() << std::hex << a);
    const QString text = CInstTraceText::GetInstText(a);
    EXPECT_TRUE(text.startsWith(QStringLiteral("%1  ").arg(a, 8, 16, QLatin1Char('0')).toUpper()))
        << text.toStdString();
    const QString instruction = Core::GetCachedDisasmText(a).section(QLatin1Char(' '), 0, 0).toLower();
    EXPECT_EQ(instruction.section(QLatin1Char('.'), 0, 0), row.Mnemonic.section(QLatin1Char('.'), 0, 0));
    const QString source = CInstTraceText::GetSourceText(a);
    if (source.isEmpty()) continue;
    ++sourceRows;
    // A line of a file that is not there (the assembly source names another machine's folder) falls back
    // to the symbol at the address, then to the function.
    const QString line = SourceLine(row);
    if (line.isEmpty())
      EXPECT_EQ(source.section(QLatin1Char('('), 0, 0).toStdString(), row.Function.toStdString());
    else
      EXPECT_EQ(source.toStdString(), line.toStdString());
    const qsizetype column = text.size() - source.size();
    EXPECT_TRUE(text.endsWith(source));
    const QString key = row.File + QLatin1Char(':') + QString::number(row.Line);
    if (!columnOfLine.contains(key)) columnOfLine.insert(key, column);
    EXPECT_EQ(column, columnOfLine.value(key)) << key.toStdString();
    EXPECT_EQ((column - 8 - 14) % 10, 0) << "a multiple of 10 plus 14 beyond the address digits";
  }
  EXPECT_GT(sourceRows, 50);
}

// ---- painting ----

class TracePainting : public RealTrace {
 protected:
  void SetUp() override {
    RealTrace::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    window = std::make_unique<CInstTraceWindow>();
    // Wide enough for the longest row (a literal load with its value) without a horizontal scroll bar.
    window->resize(1300, 600);
    window->show();
    ASSERT_TRUE(WaitFor([&] { return window->isVisible(); }));
    window->ProcessTraceBuffer();
    ASSERT_EQ(window->Model().GetInstCount(), static_cast<I64>(ITrace_GetLength()) + 1);
    // The canvas shows once the window holds something.
    ASSERT_TRUE(
        WaitFor([&] { return window->GetCanvas()->isVisible() && window->GetCanvas()->height() > 100; }));
  }
  void TearDown() override {
    window.reset();
    RealTrace::TearDown();
  }
  static bool WaitFor(const std::function<bool()>& condition) {
    return Wait_Until([&] { return condition() ? 1 : 0; }, 120000, true) == WAIT_DONE;
  }
  QImage Grab(const char* name) {
    QImage image(window->GetCanvas()->size(), QImage::Format_RGB32);
    image.fill(QColor(1, 2, 3));
    window->GetCanvas()->render(&image);
    const QByteArray dir = qgetenv("CORVANE_TRACE_SHOT_DIR");
    if (!dir.isEmpty())
      image.save(QDir(QString::fromLocal8Bit(dir)).filePath(QLatin1String(name) + QStringLiteral(".png")));
    return image;
  }
  ScopedTraceSource source;
  std::unique_ptr<CInstTraceWindow> window;
};

TEST_F(TracePainting, StatusBandsHeadersAndThePCRow) {
  EXPECT_EQ(window->GetStatusText(),
            QStringLiteral("Instruction trace: ") +
                Util_FormatInt64Grouped(window->Model().GetInstCount(), true, false) +
                QStringLiteral(" instructions"));
  const QImage image = Grab("trace_bottom");
  // The newest block ended at the breakpoint: its band reads so, and the newest band always resumes.
  EXPECT_EQ(CInstTraceText::GetBlockStatusText(window->Model(), 0),
            QStringLiteral("CPU halt at breakpoint, Resuming"));
  // The PC row (function block 0, row 0) is drawn in the inactive PC colour while the target is halted or
  // not connected; sampled at the right end of the row, beyond any text.
  const QRect pcRow = window->GetItemRect({0, 0, 0});
  ASSERT_TRUE(pcRow.isValid());
  EXPECT_EQ(image.pixelColor(pcRow.right() - 4, pcRow.center().y()), Util_GetThemeColor(COLOR_PC_INACTIVE));
  // Headers carry counts and durations.
  {
    ScopedPref format(PREF_TIMESTAMP_FORMAT, TIMESTAMP_FORMAT_CYCLES);
    EXPECT_TRUE(CInstTraceText::GetHeaderText(window->Model(), 1, TIMESTAMP_FORMAT_CYCLES)
                    .contains(QStringLiteral(" cycles (")));
    Grab("trace_cycles");
  }
  // Scrolled up into an expanded function block, its header stays pinned at the top.
  I64 big = -1;
  for (I64 f = 0; f < window->Model().GetFuncBlockCount(); ++f)
    if (window->Model().GetFuncBlockInstCount(f) > 40) big = f;
  ASSERT_GE(big, 0);
  const I64 o = window->Model().GetFuncBlockOffset(big);
  window->GetVerticalScrollBar()->SetValue64(
      static_cast<U64>(std::max<I64>(o + 20 * window->GetRowHeight() - 300, 0)));
  Grab("trace_pinned");
  EXPECT_EQ(window->GetPinnedFuncBlock(), big);
}

TEST_F(TracePainting, HitTestsRoundTripAndUnchangedViewsAreNotRepainted) {
  Grab("trace_roundtrip");
  const QRect view = window->GetCanvas()->rect();
  int checked = 0;
  const CInstTraceWindow::VISIBLE_RANGE blocks = window->GetVisibleFuncBlocks();
  for (I64 f = blocks.First; f <= blocks.Last; ++f) {
    std::vector<TRIPLE> items = {{f, -1, 0}};
    const CInstTraceWindow::VISIBLE_RANGE r = window->GetVisibleRows(f);
    for (I64 row = r.First; row <= r.Last && r.Count > 0; ++row) items.push_back({f, row, 0});
    for (const TRIPLE& t : items) {
      const QRect rect = window->GetItemRect(t);
      if (!view.contains(rect.center())) continue;
      const TRIPLE hit = window->ItemAt(rect.center(), true);
      EXPECT_EQ(hit.FuncBlock, t.FuncBlock) << t.FuncBlock << "/" << t.Row;
      EXPECT_EQ(hit.Row, t.Row) << t.FuncBlock << "/" << t.Row;
      ++checked;
    }
  }
  EXPECT_GT(checked, 10);
  EXPECT_EQ(window->ItemOfInstIndex(1),
            (TRIPLE{window->FindFuncBlock(1, 1),
                    1 - window->Model().GetFuncBlockFirstInst(window->FindFuncBlock(1, 1)), 0}));
  window->IsRepaintNeeded();
  EXPECT_FALSE(window->IsRepaintNeeded());
  window->Model().m_cursor = {0, 0, 3};
  EXPECT_TRUE(window->IsRepaintNeeded());
  EXPECT_FALSE(window->IsRepaintNeeded());
}

TEST_F(TracePainting, BreakpointAndTracepointAtOneAddressShowOnlyTheBreakpoint) {
  // The newest traced instruction: window instruction 1.
  const U64 a = CInstTraceText::GetInstAddr(1, haltPC);
  const TRIPLE item = window->ItemOfInstIndex(1);
  ASSERT_FALSE(item.IsNone());
  const QRect row = window->GetItemRect(item);
  const QRect marker(row.left() + 3, row.top(), window->GetRowHeight(), row.height());
  const auto markerPixels = [&](const char* name) { return Grab(name).copy(marker); };
  const QImage none = markerPixels("trace_no_marker");

  CBreakpointWindow* bps = CBreakpointWindow::GetInstance();
  // The probe thread's table as a set breakpoint leaves it; the breakpoint window reloads it.
  CDevice* device = CDevice::GetInstance();
  const int bpSlot = device->BpListInsert(a, BP_STATE_ON, BP_TYPE_HARD);
  ASSERT_GE(bpSlot, 0);
  bps->Refresh();
  ASSERT_EQ(bps->GetAddressBreakpoint(a).State, BP_STATE_ON);
  const QImage breakpointOnly = markerPixels("trace_breakpoint");
  EXPECT_NE(breakpointOnly, none);
  EXPECT_TRUE(
      CInstTraceText::GetItemText(window->Model(), item, haltPC, 0, 0).startsWith(QStringLiteral("  ")));

  TP tp = {};
  tp.Operation = TP_OP_START_TRACE;
  tp.Address = a;
  tp.State = 1;
  tp.Handle = -1;
  const int slot = device->TpListInsert(tp);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(markerPixels("trace_breakpoint_and_tracepoint"), breakpointOnly);

  device->BpListRemove(bpSlot);
  bps->Refresh();
  const QImage tracepointOnly = markerPixels("trace_tracepoint");
  EXPECT_NE(tracepointOnly, none);
  EXPECT_NE(tracepointOnly, breakpointOnly);
  device->TpListRemove(slot);
}

TEST_F(TracePainting, AnEmptyWindowDrawsNothing) {
  window->Clear();
  EXPECT_TRUE(window->IsEmpty());
  EXPECT_EQ(window->GetStatusText(), QStringLiteral("Instruction trace: 0 instructions"));
  window->GetCanvas()->show();
  QImage image(200, 100, QImage::Format_RGB32);
  image.fill(QColor(1, 2, 3));
  window->GetCanvas()->resize(200, 100);
  window->GetCanvas()->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);  // no background fill
  bool untouched = true;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      untouched = untouched && image.pixelColor(x, y) == QColor(1, 2, 3);
  EXPECT_TRUE(untouched);
}

}  // namespace

// Find All over the real trace through the find dialog: every case's count is what Python's re finds at
// every start in the searched row texts (the rows the window shows, instruction rows without their
// timestamp column); whole word keeps r1 out of r10; a bad expression finds nothing.
TEST_F(TracePainting, FindAllCountsAgreeWithPythonRe) {
  QStringList texts;
  const CInstTraceModel& m = window->Model();
  for (I64 f = m.GetFuncBlockCount() - 1; f >= 0; --f) {
    texts << window->GetItemText(TRIPLE{f, -1, 0});
    if (m.GetFuncBlockAt(f)->Expanded)
      for (I64 r = m.GetFuncBlockInstCount(f) - 1; r >= 0; --r)
        texts << CInstTraceText::GetInstText(window->GetInstAddr(m.GetFuncBlockFirstInst(f) + r));
  }
  QTemporaryFile dump;
  ASSERT_TRUE(dump.open());
  dump.write(texts.join(QLatin1Char('\n')).toUtf8());
  dump.flush();
  CFindInTraceDialog* dialog = CFindInTraceDialog::GetInstance();
  CFindResultsWindow* results = CFindResultsWindow::GetInstance();
  dialog->m_lookIn = TRACE_LOOK_IN_ALL;
  const struct {
    const char* text;
    bool word, regexp;
    const char* python;  // the expression Python searches with, case ignored
  } cases[] = {
      {"ldr", false, false, "ldr"},    {"r1", false, false, "r1"},
      {"r1", true, false, "\\br1\\b"}, {"b[lx]\\s+\\w+", false, true, "b[lx]\\s+\\w+"},
      {"[", false, true, ""},
  };
  for (const auto& c : cases) {
    dialog->m_findWhatText = QString::fromLatin1(c.text);
    dialog->m_matchWholeWord = c.word;
    dialog->m_useRegexp = c.regexp;
    dialog->FindAll();
    int expected = 0;
    if (*c.python) {
      QProcess py;
      py.start(QStringLiteral("python3"),
               {QStringLiteral("-c"),
                QStringLiteral(
                    "import re,sys\np=re.compile(sys.argv[2], re.I)\nn=0\n"
                    "for l in open(sys.argv[1]).read().split('\\n'):\n"
                    "  n+=sum(1 for i in range(len(l)+1) if (lambda m: m and m.end()>i)(p.match(l,i)))\n"
                    "print(n)"),
                dump.fileName(), QString::fromLatin1(c.python)});
      ASSERT_TRUE(py.waitForFinished(60000));
      expected = py.readAllStandardOutput().trimmed().toInt();
    }
    QString last;
    results->GetViewer()->GetStore()->GetLine(ShownLineCount(results) - 1, &last, nullptr);
    EXPECT_EQ(last, QStringLiteral(" Matching Lines: ") + Util_FormatIntGrouped(expected, true, false))
        << c.text;
    if (*c.python) {
      EXPECT_GT(expected, 0) << c.text;
    }
  }
  delete dialog;
  delete results;
}

namespace {

int MatchingLines(CFindResultsWindow* results) {
  QString last;
  results->GetViewer()->GetStore()->GetLine(ShownLineCount(results) - 1, &last, nullptr);
  const QString prefix = QStringLiteral(" Matching Lines: ");
  if (!last.startsWith(prefix)) return -1;
  QString digits;
  for (QChar c : last.mid(prefix.size()))
    if (c.isDigit()) digits += c;
  return digits.toInt();
}

// Find All with Assembly Code alone finds the mnemonics the rows show: every shown row whose objdump
// mnemonic holds "ldr" counts once (no operand does). Escape while Find All runs ends it with what it had,
// a result set with fewer lines than the whole walk's.
TEST_F(TracePainting, FindAllInAssemblyCodeAloneAndEscapeEndsIt) {
  const CInstTraceModel& m = window->Model();
  int expected = 0;
  for (I64 f = m.GetFuncBlockCount() - 1; f >= 0; --f) {
    if (!m.GetFuncBlockAt(f)->Expanded) continue;
    for (I64 r = m.GetFuncBlockInstCount(f) - 1; r >= 0; --r) {
      const U64 a = window->GetInstAddr(m.GetFuncBlockFirstInst(f) + r);
      if (rows.value(a).Mnemonic.contains(QStringLiteral("ldr"), Qt::CaseInsensitive)) ++expected;
    }
  }
  ASSERT_GT(expected, 0);
  CFindInTraceDialog* dialog = CFindInTraceDialog::GetInstance();
  CFindResultsWindow* results = CFindResultsWindow::GetInstance();
  dialog->m_matchWholeWord = dialog->m_useRegexp = dialog->m_useWildcards = dialog->m_matchCase = false;
  dialog->m_findWhatText = QStringLiteral("ldr");
  dialog->m_lookIn = TRACE_LOOK_IN_ASM;
  dialog->FindAll();
  EXPECT_EQ(MatchingLines(results), expected);

  dialog->m_findWhatText = QStringLiteral("0");
  dialog->m_lookIn = TRACE_LOOK_IN_ALL;
  dialog->FindAll();
  const int whole = MatchingLines(results);
  ASSERT_GT(whole, 100);
  QCoreApplication::postEvent(results, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  dialog->FindAll();
  const int cancelled = MatchingLines(results);
  EXPECT_GE(cancelled, 0);
  EXPECT_LT(cancelled, whole);
  delete dialog;
  delete results;
}

}  // namespace

// The timeline window's code pane as the window hosts it: the form on a main window with only its code pane
// shown, the pane's view, its 25 controls, the code range and the code input handler installed on the window;
// fed with the call-level fixture: the traced run of cm4_calllevels.elf (tests/core/calllevels), its function
// ranges marked by the Arm plug-in, in the trace store and the call-level store. Plus the independent walk of
// the same run and the binutils names of its functions (code_pane/functions.txt).
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QHoverEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QSlider>
#include <QSplitter>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/func_ranges.h"
#include "core/trace_call_levels.h"
#include "core/trace_params.h"
#include "core/trace_store.h"
#include "core/trace_timing.h"
#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "test_app.h"
#include "tests/core/core_test_support.h"
#include "ui/widgets/dockable_widget.h"
#include "ui/widgets/scroll_bar64.h"
#include "ui/windows/timeline/plot/timeline_input_handler.h"
#include "ui/windows/timeline/plot/timeline_painter.h"
#include "ui/windows/timeline/timeline_window_form.h"

namespace codepane {

inline const char* const kElf = CORVANE_FIXTURE_DIR "/bin/cm4_calllevels.elf";
inline const char* const kDump = CORVANE_SOURCE_DIR "/tests/core/calllevels/cm4_calllevels.trace";
inline const char* const kLevels = CORVANE_SOURCE_DIR "/tests/core/calllevels/cm4_calllevels.levels.txt";
inline const char* const kFunctions = CORVANE_SOURCE_DIR "/tests/ui_timeline/code_pane/functions.txt";
constexpr I64 kClockHz = 100000000;  // 10,000 ps per instruction without time stamps
constexpr I64 kPsPerInst = 1000000000000 / kClockHz;

struct WalkRow {
  int Level;
  U64 Function;  // start address
  U64 Start, End;
};
struct FunctionInfo {
  std::string Name, File;
  U32 Line;
};

inline std::vector<U64> ReadDump() {
  std::vector<U64> pcs;
  std::ifstream in(kDump);
  std::string text;
  while (std::getline(in, text))
    if (!text.empty() && text[0] != '#') pcs.push_back(std::stoull(text, nullptr, 16));
  return pcs;
}

inline std::vector<WalkRow> ReadWalk() {
  std::vector<WalkRow> rows;
  std::ifstream in(kLevels);
  std::string function;
  WalkRow r{};
  while (in >> r.Level >> function >> r.Start >> r.End) {
    r.Function = function == "-" ? ~0ull : std::stoull(function, nullptr, 16);
    rows.push_back(r);
  }
  return rows;
}

inline std::map<U64, FunctionInfo> ReadFunctions() {
  std::map<U64, FunctionInfo> map;
  std::ifstream in(kFunctions);
  std::string start;
  FunctionInfo f;
  while (in >> start >> f.Name >> f.File >> f.Line) map[std::stoull(start, nullptr, 16)] = f;
  return map;
}

// The function start of a walk row as the store numbers functions.
inline U32 FunctionNumber(U64 start) {
  return start == ~0ull ? TIMELINE_NO_FUNCTION : ITrace_FindFunctionIndex(start);
}

// The code range: the traced instructions' span, the levels holding entries there.
inline void CodeRange(I64* start, I64* end, double* lowest, double* highest, I64* dataOffset) {
  const U64 n = ITrace_GetAnalysedCount();
  const I64 first = n ? CTimelinePainter::IndexToTime(0) : 0;
  const I64 last = n ? CTimelinePainter::IndexToTime(double(n)) : 0;
  *start = std::max(*start, first);
  *end = std::min(*end, last);
  if (*end < *start) *end = *start;
  const auto range = CTimelinePainter::GetLevelRange(*start, *end);
  *lowest = range.first;
  *highest = range.second > range.first ? range.second : range.first + 1;
  if (dataOffset) *dataOffset = 0;
}

// Loads the program file with the Arm plug-in and feeds the run into both stores; a split address (the
// context-switch function) when not 0; with cycles (oldest first, one per instruction) a time stamp on every
// instruction as the probe delivers them; the run repeated until it holds at least minEntries.
inline std::string LoadFixture(U64 splitAt = 0, const std::vector<I64>* cycles = nullptr,
                               size_t minEntries = 0) {
#ifndef CORE_ARM_PLUGIN
  return "the Arm plug-in is not built";
#else
  if (coretest::InitPlugin(CORE_ARM_PLUGIN, 0x0E000001) != 0) return "the Arm plug-in does not load";
  Core::InstallCoreCallbacks();
  ELFW_InstallStoreParts();
  static const ELFW_SERVICE_HOOKS hooks = [] {
    ELFW_SERVICE_HOOKS h = {};
    Core::FillStoreHooks(&h);
    return h;
  }();
  ELFW_SetServiceHooks(&hooks);
  ELF_FILE* file = ELFW_Open(QString::fromUtf8(kElf)) == 0 ? Core::GetProgramFile() : nullptr;
  const I32 text = file ? ELF_FindSectionByName(file, ".text") : -1;
  if (text < 0) return "cm4_calllevels.elf does not open";
  Core::AnalyzeAdd(0, ELF_GetSectionAddr(file, text) + ELF_GetSectionSize(file, text));
  ITrace_FreeCallLevels();
  ITrace_ResetFunctionRanges(file);
  static U64 s_split;
  s_split = splitAt;
  ITrace_SetSplitAddrCallback(splitAt ? [](ITraceSplitAddrs* a) {
    a->NumFunctionAddrs = 1;
    a->FunctionAddrs[0] = s_split;
  }
                                      : ITRACE_SPLIT_ADDR_CALLBACK(nullptr));
  ITrace_ResetCallLevels();
  // The time base puts the traced run at the start of the timeline's axis: its end is the run's length.
  static const ITRACE_TIMELINE_HOOKS timeBase = {
      [] { return I64(ITrace_GetLength()) * kPsPerInst; },
      []() -> U64 { return 0; },
  };
  ITrace_SetTimelineHooks(&timeBase);
  SysVar_SetValue(SysVar_GetInfo(VAR_TRACE_CORE_CLOCK), kClockHz);
  ITrace_SetCoreClock(kClockHz);
  std::vector<U64> trace = ReadDump();
  const std::vector<U64> run = trace;
  while (!run.empty() && trace.size() < minEntries) trace.insert(trace.end(), run.begin(), run.end());
  std::vector<U64> newestFirst(trace.rbegin(), trace.rend());
  ITrace_FreeBlockLayout();
  std::vector<QUORIX_STRACE_TIMESTAMP_INFO> stamps;
  if (cycles)
    for (size_t j = 0; j < newestFirst.size(); ++j)
      stamps.push_back({(*cycles)[newestFirst.size() - 1 - j], U32(j), 0});
  ITrace_AddTraceData(newestFirst.size(), newestFirst.data(), stamps.size(), stamps.data(), 1, 0, 0, nullptr);
  // The call levels take every address fed and may analyse only part of them until flushed.
  ITrace_UpdateCallLevels(U32(newestFirst.size()), newestFirst.data());
  ITrace_FlushCallLevels();
  if (ITrace_GetAnalysedCount() != trace.size() || ITrace_GetLength() != trace.size())
    return "the stores hold " + std::to_string(ITrace_GetLength()) + " and " +
           std::to_string(ITrace_GetAnalysedCount()) + " of " + std::to_string(trace.size());
  return "";
#endif
}

inline void UnloadFixture() {
  ITrace_SetTimelineHooks(nullptr);
  ITrace_SetSplitAddrCallback(nullptr);
  ITrace_FreeCallLevels();
  ITrace_FreeBlockLayout();
  ELFW_Close();
  ELFW_SetServiceHooks(nullptr);
  ELFW_SetPartHooks(nullptr);
  CorePlugin_Deinit();
}

class CodePane {
 public:
  explicit CodePane(QSize size = QSize(1200, 420)) {
    ui.SetupUi(&window);
    window.setAttribute(Qt::WA_Hover);
    for (int i = 0; i < PLOT_TIME_SCALE_COUNT; ++i) ui.comboBoxTimeScale->addItem(Plot_TimeScaleText(i));
    ui.comboBoxTimeScale->removeItem(0);  // the form's placeholder
    ui.comboBoxTimeStamps->addItems(TimelineForm_ComboEntries("comboBoxTimeStamps"));
    ui.comboBoxPinCursor->clear();
    ui.comboBoxPinCursor->addItems(TimelineForm_ComboEntries("comboBoxPinCursor"));
    ui.sliderTimeScale->setRange(-2147483647, 2147483647);
    ui.sliderTimeScale->hide();
    ui.scrollBarX->SetMaxRange();
    ui.scrollBarCodeY->SetMaxRange();
    cursorBar.SetMaxRange();
    ui.widgetData->hide();
    ui.widgetPower->hide();
    ui.widgetCodeLegend->hide();
    std::memset(&view, 0, sizeof view);
    painter()->SetView(&view);
    painter()->SetFont(TestPlotFont());
    fitHeight = new QAction(&window);
    autoFit = new QAction(&window);
    autoFit->setCheckable(true);
    autoFit->setChecked(true);
    PLOT_CONTROLS& base = controls;
    base = PLOT_CONTROLS{ui.comboBoxTimeScale,
                         ui.comboBoxTimeStamps,
                         ui.comboBoxPinCursor,
                         ui.checkBoxDrawPointsData,
                         ui.sliderTimeScale,
                         ui.scrollBarX,
                         ui.scrollBarCodeY,
                         &cursorBar,
                         ui.splitter,
                         ui.actionGraphWindowFitWidth,
                         fitHeight,
                         ui.actionGraphWindowGoToCursor,
                         ui.actionGraphWindowGoToTime,
                         autoFit,
                         nullptr,
                         ui.actionGraphWindowSetOffsetToCode,
                         ui.actionGraphWindowSetYAxisRange};
    controls.pActionGotoFuncStart = ui.actionGraphWindowGotoFuncStart;
    controls.pActionGotoFuncEnd = ui.actionGraphWindowGotoFuncEnd;
    controls.pActionGotoNextFunc = ui.actionGraphWindowGotoNextFunc;
    controls.pActionGotoPrevFunc = ui.actionGraphWindowGotoPrevFunc;
    controls.pActionGotoNextExec = ui.actionGraphWindowGotoNextExec;
    controls.pActionGotoPrevExec = ui.actionGraphWindowGotoPrevExec;
    controls.pLabelFunctionInfo = ui.labelFunctionInfo;
    controls.pLabelFunctionInfoText = ui.labelFunctionInfoText;
    handler = new CTimelineInputHandler(&window);
    window.installEventFilter(handler);
    handler->SetView(&view);
    handler->SetControls(&controls);
    handler->SetRangeCallback(CodeRange);
    handler->SetPainter(painter());
    window.resize(size);
    window.show();
    FitWidth();
  }

  CTimelinePainter* painter() { return ui.timelinePainter; }

  void Refresh() {
    QEnterEvent enter{QPointF(), QPointF(), QPointF()};
    QApplication::sendEvent(&window, &enter);
  }
  void FitWidth() {
    ui.comboBoxTimeScale->setCurrentIndex(PLOT_TIME_SCALE_FIT);
    Refresh();
  }
  QImage Grab() { return painter()->grab().toImage().convertToFormat(QImage::Format_ARGB32); }

  // ---- synthetic input at pixel positions of the painter ----
  QPoint Global(QPoint local) { return painter()->mapToGlobal(local); }
  void Hover(QPoint local) {
    const QPoint global = Global(local);
    QCursor::setPos(global);
    const QPointF inWindow = window.mapFromGlobal(QPointF(global));
    QHoverEvent move(QEvent::HoverMove, inWindow, QPointF(global), inWindow);
    QApplication::sendEvent(&window, &move);
  }
  void Click(QPoint local) {
    const QPoint global = Global(local);
    QCursor::setPos(global);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(local), QPointF(global), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(painter(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(local), QPointF(global), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(painter(), &release);
  }
  void Key(int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(painter(), &press);
  }

  // The centre of a block of the walk in painter pixels, and its rectangle.
  QRectF RectOf(const WalkRow& r) {
    ITraceCallSegment b{U8(r.Level), FunctionNumber(r.Function), r.Start, r.End, nullptr};
    return painter()->GetBlockRect(b).normalized();
  }

  QMainWindow window;
  TimelineWindowForm ui;
  PLOT_VIEW view;
  TIMELINE_CODE_CONTROLS controls{};
  CLongRangeScrollBar cursorBar;
  QAction* fitHeight = nullptr;
  QAction* autoFit = nullptr;
  CTimelineInputHandler* handler = nullptr;
};

}  // namespace codepane

/*
 * Keeps a block of consecutive instruction lines in memory and shows the part of it that starts at
 * m_topLine. ArrangeRange has the core list instruction addresses into m_addrTable.
 * OnDisassArangeDone then turns them into lines and, by the sign of m_pendingArrangement,
 * replaces, prepends to or appends to m_range. ShowAddress replaces the block around a new
 * address, while the work timer extends it when scrolling runs past either end. m_topLine,
 * m_cursor and m_anchor hold line indexes into m_range, so whatever changes the lines at the front
 * must shift them too. Program loads, halts and preference changes all end in ShowAddress or
 * Rearrange.
 */
#include "ui/windows/disassembly/disassembly_window.h"

#include <QAction>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMutexLocker>
#include <QPalette>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cstring>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core.h"
#include "core/dasm_cache.h"
#include "core/inst_store.h"
#include "core/inst_walk.h"
#include "debuginfo/dwarf_load.h"
#include "debuginfo/elf.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/app.h"
#include "foundation/app_data.h"
#include "foundation/conversions.h"
#include "foundation/data_file.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/sys_var_ids.h"
#include "target/device.h"
#include "target/device_event.h"
#include "ui/theme/theme.h"

namespace {

// Set by the first window constructed and reset by its destructor, so GetInstance can create a new
// window after the old one is gone.
CDisassemblyWindow* g_instance = nullptr;
// BuildForm asks these for the side bar once, so hooks installed after the window was constructed
// do not give it one.
DASM_WINDOW_HOOKS g_hooks = {};
// Upper limit of instructions in one fill: it sizes m_addrTable and is the capacity passed to
// ListInstAddrs.
constexpr int kTableSize = 10000;
const QStringList kGotoGroups = {QStringLiteral("AppData"), QStringLiteral("DisassemblyWindow")};

I64 Pref(int id, I64 fallback = 0) { return App_GetSysVarValue(id, fallback); }

// At least 1, because the work timer divides by it and ShowAddress multiplies by it to size a
// range.
U32 MaxInstLen() { return std::max<U32>(Core::GetStaticInfo().MaxInstLen, 1); }

U64 DevicePC() {
  // All ones while the device's PC status is not valid.
  return CDevice::GetInstance()->GetCachedPC();
}

// Judges by the HSV value of the base colour, which runs from 0 to 255.
bool IsDarkPalette(const QPalette& palette) { return palette.color(QPalette::Base).value() <= 100; }

}  // namespace

// The table is copied, so the caller's structure need not outlive the call.
void DasmWindow_SetHooks(const DASM_WINDOW_HOOKS* Hooks) {
  if (Hooks)
    g_hooks = *Hooks;
  else
    g_hooks = DASM_WINDOW_HOOKS{};
}

const DASM_WINDOW_HOOKS& DasmWindow_GetHooks() { return g_hooks; }

// ---- construction ---------------------------------------------------------------------------------------

CDisassemblyWindow::CDisassemblyWindow(QWidget* parent) : CWindow(parent, QStringLiteral("Disassembly")) {
  if (!g_instance) g_instance = this;
  // All ones marks an unused entry; it also ends the loop in BuildLineRange, because it is never
  // below an end address.
  m_addrTable.assign(kTableSize, ~0ull);
  m_callSiteRows.assign(kTableSize, 0);
  m_lineHeight = Util_GetFontLineHeight(FONT_ASM_CODE);
  m_charWidth = Util_GetTextWidth(FONT_ASM_CODE, QStringLiteral("0"));
  m_workTimer = new QTimer(this);
  m_workTimer->setInterval(10);
  // Single shot: OnWorkTimerTimeout starts the timer again itself for as long as a pass brings in
  // new lines.
  m_workTimer->setSingleShot(true);
  m_blinkTimer = new QTimer(this);
  m_blinkTimer->setInterval(500);
  // Must come before the connections below, because it creates the scroll bars and, through the
  // hook, the side bar.
  BuildForm();
  BuildActions();
  connect(m_workTimer, &QTimer::timeout, this, &CDisassemblyWindow::OnWorkTimerTimeout);
  connect(m_blinkTimer, &QTimer::timeout, this, &CDisassemblyWindow::OnCursorBlinkTimeout);
  connect(m_vScrollBar, &QScrollBar::actionTriggered, this,
          &CDisassemblyWindow::OnVertScrollbarActionTriggered);
  connect(m_hScrollBar, &QScrollBar::actionTriggered, this,
          &CDisassemblyWindow::OnHorizScrollbarActionTriggered);
  // The side bar is known here only as a QWidget, so its signals are connected by name and
  // resolved at run time.
  if (m_sideBar) {
    connect(m_sideBar, SIGNAL(MouseClicked(int, int)), this, SLOT(OnSidebarClicked(int, int)));
    connect(m_sideBar, SIGNAL(StateChanged()), this, SLOT(OnSidebarStateChanged()));
    if (g_hooks.ConfigureSideBar) g_hooks.ConfigureSideBar(m_sideBar, m_lineHeight, false);
    if (g_hooks.ShowExecCounts) g_hooks.ShowExecCounts(m_sideBar, Pref(PREF_SHOW_EXEC_COUNTERS_ASM, 0) != 0);
  }
  CWindow::SetActive(false);
  SetFlag(WINDOW_FLAG_CLEAR_ON_HIDE, false);
  SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);
  const QString text = AppData_GetValue(kGotoGroups, QStringLiteral("Last Input Text"), QString()).toString();
  // With nothing stored, the member keeps its initial "0".
  if (!text.isEmpty()) m_lastGotoText = text;
  Clear();
}

CDisassemblyWindow::~CDisassemblyWindow() {
  AppData_SetValue(kGotoGroups, QStringLiteral("Last Input Text"), m_lastGotoText);
  if (g_instance == this) g_instance = nullptr;
}

CDisassemblyWindow* CDisassemblyWindow::GetInstance(QWidget* parent) {
  // The constructor registers the new window in g_instance, so the result of new is not kept here.
  // A parent, if given, owns the window.
  if (!g_instance) new CDisassemblyWindow(parent);
  return g_instance;
}

bool CDisassemblyWindow::Exists() { return g_instance != nullptr; }

void CDisassemblyWindow::BuildForm() {
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("centralwidget"));
  auto* grid = new QGridLayout(central);
  grid->setObjectName(QStringLiteral("gridLayout"));
  grid->setSpacing(0);
  grid->setContentsMargins(0, 0, 0, 0);
  auto* frame = new QFrame(central);
  frame->setObjectName(QStringLiteral("frame"));
  frame->setFrameShape(QFrame::NoFrame);
  frame->setFrameShadow(QFrame::Sunken);
  auto* row = new QHBoxLayout(frame);
  row->setObjectName(QStringLiteral("horizontalLayout_2"));
  row->setSpacing(0);
  row->setContentsMargins(0, 0, 0, 0);
  // Without the hook m_sideBar stays null, and its uses in this code test for that.
  if (g_hooks.CreateSideBar) m_sideBar = g_hooks.CreateSideBar(frame, this);
  if (m_sideBar) {
    m_sideBar->setObjectName(QStringLiteral("sideBar"));
    m_sideBar->setMinimumSize(20, 0);
    m_sideBar->setFocusPolicy(Qt::NoFocus);
    row->addWidget(m_sideBar);
  }
  m_canvas = new QWidget(frame);
  m_canvas->setObjectName(QStringLiteral("canvasWidget"));
  m_canvas->setMouseTracking(true);
  // Qt then does not erase the canvas before a paint event, so painting has to cover every pixel
  // it is asked for.
  m_canvas->setAttribute(Qt::WA_OpaquePaintEvent);
  m_canvas->setFocusPolicy(Qt::StrongFocus);
  m_canvas->setCursor(Qt::IBeamCursor);
  m_canvas->setContextMenuPolicy(Qt::CustomContextMenu);
  m_canvas->setFont(Util_GetFont(FONT_ASM_CODE));
  row->addWidget(m_canvas, 1);
  grid->addWidget(frame, 0, 0);
  m_vScrollBar = new QScrollBar(Qt::Vertical, central);
  m_vScrollBar->setObjectName(QStringLiteral("scrollBar"));
  m_vScrollBar->setFocusPolicy(Qt::NoFocus);
  m_vScrollBar->setRange(-2147483647, 2147483647);
  grid->addWidget(m_vScrollBar, 0, 1);
  m_hScrollFrame = new QFrame(central);
  m_hScrollFrame->setObjectName(QStringLiteral("frameHorizScrollBar"));
  auto* hRow = new QHBoxLayout(m_hScrollFrame);
  hRow->setObjectName(QStringLiteral("horizontalLayout"));
  // The right margin is as wide as the vertical scroll bar, so the horizontal bar ends where the
  // canvas does.
  hRow->setContentsMargins(0, 0, m_vScrollBar->sizeHint().width(), 0);
  m_hScrollBar = new QScrollBar(Qt::Horizontal, m_hScrollFrame);
  m_hScrollBar->setObjectName(QStringLiteral("scrollBarH"));
  m_hScrollBar->setMaximum(0);
  m_hScrollBar->setFocusPolicy(Qt::NoFocus);
  hRow->addWidget(m_hScrollBar);
  grid->addWidget(m_hScrollFrame, 1, 0, 1, 2);
  // While this frame is hidden GetVisibleLineCount gives its height to the text rows.
  m_hScrollFrame->hide();
  setCentralWidget(central);
  setFocusProxy(m_canvas);
  // Canvas events reach this window through eventFilter, and the focus proxy passes the window's
  // own focus on to the canvas.
  m_canvas->installEventFilter(this);
  resize(927, 622);
}

// ---- line model -----------------------------------------------------------------------------------------

bool CDisassemblyWindow::ShowsPrefixes() const {
  // Reads the check marks of the actions, whereas BuildPrefixLines reads the preferences.
  // SetPreference copies the preferences to the actions before it rearranges, which keeps the two
  // in step.
  QAction* source = GetAction("actionAsmShowSource");
  QAction* labels = GetAction("actionAsmShowLabels");
  return (source && source->isChecked()) || (labels && labels->isChecked());
}

// Returns the labels first, then the source lines; the caller adds the instruction line after
// them. All of them carry the instruction's own address, and that equality is how IsPrefixLine and
// GetBlockStartLine recognise a block.
QVector<DASM_LINE> CDisassemblyWindow::BuildPrefixLines(U64 Address) const {
  QVector<DASM_LINE> labels;
  QVector<DASM_LINE> sources;
  const QPalette pal = palette();
  const QColor text = pal.color(QPalette::Text);
  if (Pref(PREF_SHOW_ASM_LABELS, 1) != 0 && ELFW_FileLoaded) {
    QStringList seen;
    QList<ELF_SYM_HANDLE> symbols;
    {
      // The lock covers only the lookup that fills the local list; each name below is fetched
      // under a lock of its own.
      QMutexLocker lock(&ELFW_Lock);
      symbols = ELFW_FindSymbolsAtAddr(Address, true, true, true);
    }
    for (ELF_SYM_HANDLE symbol : symbols) {
      QString name;
      {
        QMutexLocker lock(&ELFW_Lock);
        name = ELFW_GetSymbolDisplayName(symbol);
      }
      // A code or data marker of the code analysis stands for its translation, or for nothing.
      if (name.startsWith(QLatin1Char('$'))) {
        const QString mapping = ELFW_GetMappingSymbolAt(Address, true);
        if (!mapping.isEmpty()) {
          // With the preference off the marker is shown under its translated name. A marker
          // without a translation keeps its own name and goes on to the checks below.
          if (Pref(PREF_HIDE_MAPPING_SYMBOL_LABELS, 1) != 0) continue;
          name = mapping;
        }
      }
      // Several symbols with the same name at one address give a single label line.
      if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || seen.contains(name)) continue;
      seen << name;
      DASM_LINE line;
      line.Text = name;
      line.Address = Address;
      if (IsDarkPalette(pal)) {
        line.TextColor = Util_ShiftColor(text, 100).rgba();
        line.Background = Util_ShiftColor(pal.color(QPalette::Base), 15).rgba();
      } else {
        line.TextColor = Util_ShiftColor(Util_GetThemeColor(COLOR_ASM_LABEL_BACKG), 200).rgba();
        // Stores the theme role's number rather than a colour. Since 0 means no background in
        // DASM_LINE, a role numbered 0 is stored as 1.
        line.Background = COLOR_ASM_LABEL_BACKG == 0 ? 1 : static_cast<U32>(COLOR_ASM_LABEL_BACKG);
      }
      labels << line;
    }
  }
  // Source lines appear only at the address where a line's code begins, so an instruction in the
  // middle of a statement gets none.
  if (Pref(PREF_SHOW_ASM_SOURCE, 1) != 0 && ELFW_FileLoaded && !Core::IsDataAddr(Address) &&
      ELFW_IsLineStartAddr(Address)) {
    const QList<CSrcLoc> locations = ELFW_GetSrcLocsAt(Address);
    // The documents' lines are split once per fill, not once per source line.
    auto linesOf = [this](const CSrcLoc& loc) -> const QStringList& {
      // A missing file is stored as an empty list, so it is looked up once per fill as well. The
      // returned reference points into the hash and must be used before the next insertion.
      auto it = m_docLines.find(loc.FileNo);
      if (it == m_docLines.end())
        it = m_docLines.insert(loc.FileNo, ELFW_SrcFileExists(loc.FileNo)
                                               ? loc.EnsureDocOpen(true).split(QLatin1Char('\n'))
                                               : QStringList());
      return it.value();
    };
    for (const CSrcLoc& loc : locations) {
      if (loc.Line == 0) continue;
      QString lineText;
      // Line numbers count from 1 and list indexes from 0. A line beyond the end of the document,
      // such as 12 in a file of 10 lines, leaves lineText empty and falls through to the file name
      // form.
      if (loc.IsValid()) {
        const QStringList& lines = linesOf(loc);
        if (static_cast<int>(loc.Line) <= lines.size())
          lineText = lines.at(static_cast<int>(loc.Line) - 1).trimmed();
      }
      if (lineText.isEmpty()) {
        QString path = ELFW_GetSrcFilePath(loc.FileNo);
        // Accepts both kinds of path separator. For "src/app/main.c" the last one is at index 7
        // and mid(8) gives "main.c"; with no separator both searches return -1 and mid(0) keeps
        // the whole path.
        const int cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
        lineText = path.mid(cut + 1) + QStringLiteral(" , Line ") + QString::number(loc.Line);
      }
      DASM_LINE line;
      line.Text = lineText;
      line.Address = Address;
      line.SrcLoc = loc;
      line.TextColor = Util_ShiftColor(text, 100).rgba();
      line.Background = Util_ShiftColor(Util_GetThemeColor(COLOR_ASM_BACKG), 15).rgba();
      sources << line;
    }
  }
  return labels + sources;
}

// Reads the addresses ArrangeRange has just put into m_addrTable, so it is only meaningful
// directly after a fill. With WithPrefixes each instruction is preceded by its label and source
// lines.
DASM_LINE_RANGE CDisassemblyWindow::BuildLineRange(U64 Start, U64 End, bool WithPrefixes) const {
  DASM_LINE_RANGE range;
  // Emptied before and after the fill, so that edited documents are read afresh and their lines
  // are not held in memory between fills.
  m_docLines.clear();
  const U32 textColor = palette().color(QPalette::Text).rgba();
  for (int i = 0; i < kTableSize; ++i) {
    const U64 a = m_addrTable[static_cast<size_t>(i)];
    if (a < Start || a >= End) break;
    if (WithPrefixes) range.Lines += BuildPrefixLines(a);
    DASM_LINE line;
    line.Text = QStringLiteral(" ");
    line.TextColor = textColor;
    line.Address = a;
    range.Lines << line;
  }
  m_docLines.clear();
  if (range.Lines.isEmpty()) return DASM_LINE_RANGE{};
  range.Start = range.Lines.first().Address;
  const U64 last = range.Lines.last().Address;
  // The range reaches past the last instruction, not just to its address. Lines at 0x100 and 0x102
  // with a last size of 4 end at 0x106, giving a Size of 6. MinInstLen is the lower limit when the
  // core reports a smaller size.
  const U64 l = std::max<U64>(Core::GetStaticInfo().MinInstLen, Core::GetInstSize(last));
  const U64 end = last + l;
  range.Size = end > range.Start ? end - range.Start : 0;
  return range;
}

// Joins two ranges of which First begins lower; where they overlap, the lines of Second win. An
// empty side yields the other one unchanged.
DASM_LINE_RANGE CDisassemblyWindow::MergeLineRanges(const DASM_LINE_RANGE& First,
                                                    const DASM_LINE_RANGE& Second) {
  if (First.Lines.isEmpty()) return Second;
  if (Second.Lines.isEmpty()) return First;
  DASM_LINE_RANGE out;
  out.Start = First.Start;
  // An end that wraps past the top of the address space is held at all ones. With First at 0x100
  // and Second at 0x110 of Size 0x20, the end is 0x130 and the merged Size 0x30.
  const U64 secondEnd = Second.Start + Second.Size < Second.Start ? ~0ull : Second.Start + Second.Size;
  out.Size = secondEnd > First.Start ? secondEnd - First.Start : 0;
  // Removing by address takes an overlapped instruction's labels and source lines with it, so its
  // block is not shown twice.
  const U64 cut = Second.Lines.first().Address;
  out.Lines = First.Lines;
  while (!out.Lines.isEmpty() && out.Lines.last().Address >= cut) out.Lines.removeLast();
  out.Lines += Second.Lines;
  return out;
}

// Set m_pendingArrangement before calling: 0 replaces the lines, negative prepends, positive
// appends. The result handler runs before this returns and sets it back to 0.
void CDisassemblyWindow::ArrangeRange(U64 Start, U64 End) {
  // Clears what an earlier, longer fill left behind; otherwise those addresses could pass for part
  // of the new range.
  std::fill(m_addrTable.begin(), m_addrTable.end(), ~0ull);
  if (Core::ListInstAddrs(Start, End, kTableSize, m_addrTable.data()) < 0)
    OnDisassArangeFailed(Start, End);
  else
    OnDisassArangeDone(Start, End);
}

void CDisassemblyWindow::OnDisassArangeDone(U64 Start, U64 End) {
  // Taken before m_range changes, so that ContentChanged below is emitted only when the window
  // turns from empty to filled or back.
  const bool wasEmpty = IsEmpty() || (centralWidget() && centralWidget()->isHidden());
  const bool prefixes = ShowsPrefixes();
  const int visible = GetVisibleLineCount();
  if (m_pendingArrangement == 0) {
    // Line indexes mean nothing in the new range, so anchor and cursor are remembered by address
    // and looked up again afterwards.
    const U64 anchorAddr = GetLineAddr(m_anchor.y());
    const U64 cursorAddr = GetLineAddr(m_cursor.y());
    m_range = BuildLineRange(Start, End, prefixes);
    const int count = m_range.Lines.size();
    m_topLine = 0;
    if (m_topLine + visible >= count) m_topLine = std::max(0, count - visible);
    SetCursorPos(m_cursor.x(), m_cursor.y(), true);
    // An address that does not begin a line in the new range gives -1, which is no line.
    m_anchor.setY(GetLineOfAddr(anchorAddr));
    m_cursor.setY(GetLineOfAddr(cursorAddr));
  } else if (m_pendingArrangement < 0) {
    const DASM_LINE_RANGE added = BuildLineRange(Start, End, prefixes);
    const int before = m_range.Lines.size();
    m_range = MergeLineRanges(added, m_range);
    // Counts the lines really gained, since the merge may drop overlapping ones. Adding this to
    // the indexes keeps the same text in view: a top line of -3 with 20 lines gained becomes 17.
    const int grown = m_range.Lines.size() - before;
    m_topLine += grown;
    if (m_anchor.y() != -1 || m_cursor.y() != -1 || grown > 0) {
      m_anchor.ry() += grown;
      m_cursor.ry() += grown;
    }
  } else {
    const DASM_LINE_RANGE added = BuildLineRange(Start, End, prefixes);
    m_range = MergeLineRanges(m_range, added);
    const int count = m_range.Lines.size();
    // Keeps the last page filled: with 100 lines and 40 visible, a top line of 70 is drawn back to
    // 60.
    if (m_topLine + visible >= count) m_topLine = std::max(0, count - visible);
  }
  m_pendingArrangement = 0;
  if (IsEmpty() != wasEmpty) emit ContentChanged();
  UpdateActions();
  UpdateVertScrollBar();
  UpdateHorizScrollBar();
  UpdateSidebar();
  Repaint();
}

// The lines already held stay as they are; only the view is brought back inside them.
void CDisassemblyWindow::OnDisassArangeFailed(U64 Start, U64 End) {
  const int visible = GetVisibleLineCount();
  const int count = m_range.Lines.size();
  if (End - Start == 4ull * static_cast<U64>(visible)) {
    m_topLine = 0;
  } else if (count > 0 && GetFirstLineAddr() < Start) {
    // The failed range began after the first line held, as it does when appending, so the view
    // stops at the last page.
    if (m_topLine + visible >= count) m_topLine = std::max(0, count - visible);
    SetCursorPos(m_cursor.x(), m_cursor.y(), true);
  } else {
    m_topLine = 0;
    if (m_cursor.y() < 0) m_cursor.setY(0);
  }
  m_pendingArrangement = 0;
  UpdateActions();
  UpdateVertScrollBar();
  UpdateHorizScrollBar();
  UpdateSidebar();
  Repaint();
}

// Rounds down to the core's instruction alignment: 0x1003 becomes 0x1000 with an alignment of 4.
// All ones means no address and is returned untouched.
U64 CDisassemblyWindow::ReadjustAddr(U64 Address, bool Log) {
  if (Address == ~0ull) return Address;
  const U64 align = std::max<U32>(Core::GetStaticInfo().InstAlignment, 1);
  const U64 result = Address - Address % align;
  if (Log && result != Address) {
    // The input address is printed with two digits for each address byte, so at least eight.
    const U32 addrSize = std::max<U32>(Core::GetStaticInfo().AddrSize, 4);
    Log_Warning(QStringLiteral("Disassembly: input address ") +
                QString::fromLatin1(Util_HexDigits(Address, static_cast<int>(2 * addrSize), true)) +
                QStringLiteral(" does not point to start of an instruction or data item. Readjusted to ") +
                QString::fromLatin1(Util_HexDigits(result, 0, true)) + QStringLiteral("."));
  }
  return result;
}

// Replaces the whole block of lines and puts the cursor on the instruction at Address. With
// FromFuncStart the range begins at the nearest start the core knows for it, so lines before the
// address are loaded too.
void CDisassemblyWindow::ShowAddress(U64 Address, bool FromFuncStart, bool RecordWaypoint) {
  if (Address == ~0ull) return;
  // A newer request replaces one that was waiting for the window to become visible.
  m_deferredAddr = ~0ull;
  // Has to run before the range and cursor change, while they still describe the position being
  // left.
  if (RecordWaypoint) PushWaypoint();
  const U64 c = ReadjustAddr(Address, false);
  m_lastShownAddr = c;
  // The core uses the anchor to size data items, so it is set before the walk that ArrangeRange
  // starts.
  Core::SetDasmAnchorAddr(c);
  const U64 start = FromFuncStart ? Core::GetNearestStartAt(c) : c;
  // Enough bytes for a full view even if each instruction has the greatest length. With 40 rows
  // and 4 bytes this is 160 bytes, which 2-byte instructions turn into 80 lines.
  const U64 span = static_cast<U64>(MaxInstLen()) * static_cast<U64>(std::max(GetVisibleLineCount(), 1));
  U64 end = c + span < c ? ~0ull : c + span;
  // A 32-bit core's walk ends at the top of its address space, as the extension's appends do.
  if (Core::GetStaticInfo().AddrSize <= 4 && end > 0xFFFFFFFFull) end = 0xFFFFFFFFull;
  m_pendingArrangement = 0;
  ArrangeRange(start, end);
  m_maxTextWidth = 0;
  const int g = GetLineOfAddr(c);
  // The search goes up from the instruction line, so it may stop at the labels of an earlier
  // instruction; the view then begins there and leaves the context above the address visible.
  const int p = FindPrefixLineAbove(g);
  m_topLine = GetBlockStartLine(p >= 0 ? p : g);
  UpdateSidebar();
  UpdateVertScrollBar();
  Repaint();
  // The cursor goes on the instruction line itself, not on the label or source line the view may
  // begin with.
  SetCursorPos(0, g, false);
}

// Returns Line itself when it is a prefix line, otherwise the nearest one above it within one view
// height. Returns -1 when there is none or prefixes are switched off.
int CDisassemblyWindow::FindPrefixLineAbove(int Line) const {
  if (!ShowsPrefixes()) return -1;
  const int visible = GetVisibleLineCount();
  const int count = m_range.Lines.size();
  for (int i = 0, n = Line; i < visible && n >= 0; ++i, --n) {
    if (n < count && IsPrefixLine(n)) return n;
  }
  return -1;
}

int CDisassemblyWindow::GetBlockStartLine(int Line) const {
  const U64 a = GetLineAddr(Line);
  if (a == ~0ull) return Line;
  const int visible = GetVisibleLineCount();
  int top = Line;
  for (int n = Line - 1, steps = 1; n >= 0 && GetLineAddr(n) == a; --n, ++steps) {
    if (steps >= visible) return Line;
    top = n;
  }
  return top;
}

void CDisassemblyWindow::EnsureLineVisible(int Line) {
  const int visible = GetVisibleLineCount();
  const int p = FindPrefixLineAbove(Line);
  const int b = GetBlockStartLine(p >= 0 ? p : Line);
  // The limit is visible - 1 because the visible count includes a last row that may be cut off.
  if (b - m_topLine < 0 || b - m_topLine >= visible - 1) {
    m_topLine = b;
  } else if (Line - m_topLine >= 0 && Line - m_topLine < visible - 1) {
    return;
  } else {
    m_topLine = Line - b < visible - 2 ? b : Line;
  }
  UpdateSidebar();
  UpdateVertScrollBar();
  Repaint();
}

// Returns the instruction line of the address, not its labels, or -1 if no line starts exactly
// there: 0x102 inside a 4-byte instruction at 0x100 is not found. The binary search needs the
// lines in ascending address order.
int CDisassemblyWindow::GetLineOfAddr(U64 Address) const {
  const QVector<DASM_LINE>& lines = m_range.Lines;
  if (lines.isEmpty()) return -1;
  int lo = 0;
  int hi = lines.size() - 1;
  int found = -1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const U64 a = lines.at(mid).Address;
    if (a == Address) {
      found = mid;
      break;
    }
    if (a < Address)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  if (found < 0) return -1;
  const int visible = GetVisibleLineCount();
  // The search may hit any line of a block, so this goes down to the last one, which is the
  // instruction. It gives up after about one view height and returns the line it hit.
  int c = found;
  for (int steps = 0; c + 1 < lines.size() && lines.at(c + 1).Address == Address; ++c, ++steps)
    if (steps + 1 >= visible) return found;
  return c;
}

U64 CDisassemblyWindow::GetLineAddr(int Line) const {
  // Indexes outside the range are expected, since m_topLine may be negative or past the end while
  // scrolling waits for more lines.
  if (Line < 0 || Line >= m_range.Lines.size()) return ~0ull;
  return m_range.Lines.at(Line).Address;
}

U64 CDisassemblyWindow::GetFirstLineAddr() const { return GetLineAddr(0); }

bool CDisassemblyWindow::IsPrefixLine(int Line) const {
  if (Line < 0 || Line >= m_range.Lines.size()) return false;
  // A label or source line shares its address with the line after it. The last line held compares
  // with all ones and therefore counts as an instruction.
  return GetLineAddr(Line) == GetLineAddr(Line + 1);
}

int CDisassemblyWindow::GetVisibleLineCount() const {
  if (m_lineHeight <= 0) return 0;
  const int h = m_hScrollFrame && !m_hScrollFrame->isHidden() ? m_hScrollFrame->height() : 0;
  // Adds one for a partly visible row: a height of 622 with 15-pixel rows gives 620 / 15 = 41,
  // plus 1 is 42.
  return std::max(0, (height() - 2 - h) / m_lineHeight + 1);
}

// Line may lie outside the lines held; the work timer then loads the missing ones and corrects the
// index.
void CDisassemblyWindow::SetTopLine(int Line) {
  m_topLine = Line;
  UpdateSidebar();
  RestartWorkTimer();
  UpdateVertScrollBar();
  Repaint();
}

// Rebuilds the lines around the address now at the top, or around the program counter when no line
// is held. If neither is known, ShowAddress returns without doing anything.
void CDisassemblyWindow::Rearrange() {
  UpdateAddrColumnWidth();
  U64 a = GetLineAddr(m_topLine);
  if (a == ~0ull) a = DevicePC();
  // A hidden window arranges when it is shown: building lines reads source documents, which would open
  // them (and the source window) for nobody to see.
  if (!IsVisible()) {
    if (a != ~0ull) m_deferredAddr = a;
    return;
  }
  ShowAddress(a, false, false);
  SetCursorPos(0, m_cursor.y(), false);
}

void CDisassemblyWindow::RestartWorkTimer() {
  // A running timer is left alone, so continuous scrolling cannot keep postponing the extension.
  if (m_workTimer && !m_workTimer->isActive()) m_workTimer->start();
}

// Extends the lines upwards when the top line is negative and downwards when the view reaches past
// the end. One pass may do both, and it repeats until a pass adds nothing.
void CDisassemblyWindow::OnWorkTimerTimeout() {
  const int count = m_range.Lines.size();
  if (IsEmpty() || !IsVisible() || count == 0) {
    m_workTimer->stop();
    return;
  }
  const int visible = GetVisibleLineCount();
  const U64 maxLen = MaxInstLen();
  bool ran = false;
  const U64 first = GetFirstLineAddr();
  if (m_topLine < 0 && first != ~0ull) {
    // Goes back by the greatest instruction length for each missing line: top line -5 and 4 bytes
    // make 20 bytes, so 0x1000 leads to 0xFEC. Near address 0 the range is cut off there.
    const U64 d = static_cast<U64>(-static_cast<I64>(m_topLine)) * maxLen;
    const U64 f = Core::GetNearestStartAt(d > first ? 0 : first - d);
    // OnDisassArangeDone uses only the sign. The minimum of 1 keeps it from becoming 0, which
    // would replace the lines instead of prepending.
    m_pendingArrangement = -static_cast<int>(std::max<U64>((first - f) / maxLen, 1));
    const int before = m_range.Lines.size();
    ArrangeRange(f, first);
    // Nothing above the first line: the view starts at it.
    if (m_range.Lines.size() == before && m_topLine < 0) m_topLine = 0;
    ran = m_range.Lines.size() != before;
  }
  // Counted again, because prepending may have changed both the number of lines and m_topLine.
  const int lineCount = m_range.Lines.size();
  const U64 last = GetLineAddr(lineCount - 1);
  if (lineCount < m_topLine + visible && last != ~0ull) {
    // Starts at or before the last instruction so that the walk is in step with the code; the
    // merge drops the lines that are then listed twice.
    const U64 g = Core::GetNearestStartAt(last);
    const U64 want = maxLen * static_cast<U64>(m_topLine + visible - lineCount + 1);
    U64 m = last + want;
    if (m > 0xFFFFFFFFull || m < last) m = 0xFFFFFFFFull;
    m_pendingArrangement = static_cast<int>(std::max<U64>((m - last) / maxLen, 1));
    const U64 lastBefore = last;
    ArrangeRange(g, m);
    // An append that ends no further than before (the top of the address space) would refill the same
    // lines for ever.
    if (GetLineAddr(m_range.Lines.size() - 1) != lastBefore) ran = true;
  }
  if (ran)
    m_workTimer->start();
  else
    m_workTimer->stop();
}

// ---- following the target -------------------------------------------------------------------------------

void CDisassemblyWindow::CheckCoreConfig() {
  I32 value = 0;
  if (Core::IsInitialized()) {
    const auto query = Core::GetPluginAPI().pfGetDisasmState;
    if (query && query(&value) < 0) value = 0;
  }
  // -1 means that no state has been read yet, so the first reading clears nothing. A later change
  // means the cached instruction text was decoded for another state, so both cache and lines go.
  if (value != m_coreConfig && m_coreConfig != -1) {
    Core::ClearDisasmCache();
    Clear();
  }
  m_coreConfig = value;
}

bool CDisassemblyWindow::IsHalted() const {
  CDevice* device = CDevice::GetInstance();
  // A disconnected device counts as halted.
  return !device->IsConnected() || device->IsHaltedFlag();
}

void CDisassemblyWindow::Update(U64 NewPC, U8 StatusPC) {
  (void)StatusPC;
  if (!IsVisible() || !IsEnabled()) return;
  CheckCoreConfig();
  CDevice* device = CDevice::GetInstance();
  // Ignores a notification that is no longer current, that is, whose address differs from the
  // program counter the device now holds.
  if (NewPC == ~0ull || DevicePC() != NewPC) return;
  if (device->IsConnected() && device->IsRunningFlag()) return;
  const U64 a = ReadjustAddr(NewPC, false);
  // Subtracting first avoids the overflow that Start + Size could have. An empty range has Size 0
  // and so always leads to ShowAddress.
  if (a < m_range.Start || a - m_range.Start >= m_range.Size) {
    ShowAddress(a, true, false);
  } else {
    const int r = GetLineOfAddr(a);
    const int visible = GetVisibleLineCount();
    if (r - m_topLine < 0 || r - m_topLine >= visible - 1) EnsureLineVisible(r);
    // Three rows change their look: the one with the cursor, the new program counter and the
    // previous one. They are marked before the cursor is removed and before m_lastPCAddr is
    // overwritten.
    MarkRowDirty(m_cursor.y());
    MarkRowDirty(r);
    MarkRowDirty(GetLineOfAddr(m_lastPCAddr));
    // Without a cursor line GetCursorAddr answers with the program counter, so commands follow the
    // target after a halt.
    SetCursorPos(-1, -1, false);
    RestartWorkTimer();
    m_canvas->update();
    UpdateSidebar();
    UpdateActions();
  }
  m_lastPCAddr = a;
}

void CDisassemblyWindow::OnProgramFileOpened(QString FilePath) {
  CWindow::OnProgramFileOpened(FilePath);
  // The anchor sizes the code analysis's data items; one of the previous program means nothing here.
  m_lastShownAddr = ~0ull;
  Core::SetDasmAnchorAddr(~0ull);
  m_deferredAddr = ~0ull;
  if (FilePath.isEmpty()) {
    Clear();
    m_coreConfig = -1;
  } else if (FilePath == m_programPath) {
    // The same program loaded again keeps the position in view instead of jumping to the entry.
    Rearrange();
  } else {
    // Tries the entry function's symbol, then the file's entry point, then the lowest address of a
    // non-empty segment. Each lock ends before ShowAddress, whose label lookup takes ELFW_Lock
    // again.
    U64 address = ~0ull;
    {
      QMutexLocker lock(&ELFW_Lock);
      if (ELFW_FileLoaded) {
        const ELF_SYM_HANDLE entry = ELF_GetEntryFunction();
        if (entry) address = ELFW_GetSymbolAddr(entry);
      }
    }
    if (address == ~0ull) {
      {
        QMutexLocker lock(&ELFW_Lock);
        if (ELF_FILE* file = Core::GetProgramFile()) address = ELF_GetEntryPoint(file);
      }
      if (address == ~0ull) {
        for (U32 i = 0; i < Core::GetImageSegmentCount(); ++i) {
          const CORE_IMAGE_SEGMENT* s = Core::GetImageSegment(i);
          if (s && s->MemSize != 0) address = std::min(address, s->VirtAddr);
        }
      }
    }
    if (address != ~0ull && IsVisible())
      ShowAddress(address, true, false);
    else if (address != ~0ull)
      m_deferredAddr = address;
  }
  // Waypoints are addresses in the program that was loaded before.
  m_waypoints.clear();
  m_waypointPos = 0;
  m_programPath = FilePath;
}

void CDisassemblyWindow::OnInstCacheUpdated() {
  Rearrange();
  emit ContentChanged();
}

void CDisassemblyWindow::SetPreference(int SysVarID, I64 Value) {
  switch (SysVarID) {
    case PREF_HEX_BLOCK_SEPARATOR:
    case PREF_SHOW_PSEUDO_INSTS:
    case PREF_DASM_REG_NAME_FORMAT:
      // The instruction text itself depends on these settings, so the cached text must go before
      // the lines are shown again. The settings in the next group affect only which lines and
      // columns appear.
      Core::ClearDisasmCache();
      Rearrange();
      break;
    case PREF_HIDE_MAPPING_SYMBOL_LABELS:
    case PREF_SHOW_ENCODINGS_ASM:
      Rearrange();
      break;
    case PREF_SHOW_ASM_SOURCE:
    case PREF_SHOW_ASM_LABELS:
      // The actions must match before Rearrange runs, because ShowsPrefixes asks them whether
      // prefix lines are wanted.
      if (QAction* a = GetAction("actionAsmShowSource")) a->setChecked(Pref(PREF_SHOW_ASM_SOURCE, 1) != 0);
      if (QAction* a = GetAction("actionAsmShowLabels")) a->setChecked(Pref(PREF_SHOW_ASM_LABELS, 1) != 0);
      Rearrange();
      break;
    case PREF_SHOW_BP_BAR_ASM:
      if (m_sideBar) m_sideBar->setVisible(Value != 0);
      break;
    case PREF_SHOW_EXEC_COUNTERS_ASM:
      if (m_sideBar && g_hooks.ShowExecCounts) g_hooks.ShowExecCounts(m_sideBar, Value != 0);
      UpdateSidebar();
      break;
    default:
      break;
  }
  (void)Value;
  UpdateActions();
}

// ---- empty window and clearing --------------------------------------------------------------------------

bool CDisassemblyWindow::IsEmpty() {
  if (!Core::IsInitialized()) return true;
  // A connected target can supply code without a program, so the lines held decide. Offline only
  // the loaded image counts, and a window that has not arranged any lines yet is then not empty.
  if (CDevice::GetInstance()->IsConnected()) return m_range.Lines.isEmpty();
  return Core::GetImageSegmentCount() == 0;
}

QString CDisassemblyWindow::GetEmptyWindowText(DEBUG_STATES State) {
  (void)State;
  if (Core::IsInitialized()) return QStringLiteral("No program data");
  char buffer[256];
  // fromUtf8 copies the text, so the result does not depend on the local buffer.
  return QString::fromUtf8(Msg_FormatTitle(213, buffer, sizeof buffer));
}

// Drops lines, cursor and any deferred address, but keeps the waypoints and the last shown
// address.
void CDisassemblyWindow::Clear() {
  m_deferredAddr = ~0ull;
  m_cursor = m_anchor = QPoint(-1, -1);
  m_maxTextWidth = 0;
  m_topLine = 0;
  if (m_sideBar && g_hooks.ClearSideBar) g_hooks.ClearSideBar(m_sideBar);
  m_dirtyRows.clear();
  m_range = DASM_LINE_RANGE{};
  emit ContentChanged();
}

void CDisassemblyWindow::OnVisibilityChanged(bool Visible) {
  if (Visible && m_deferredAddr != ~0ull) {
    // Copied first, as both the reset here and ShowAddress overwrite the member.
    const U64 address = m_deferredAddr;
    m_deferredAddr = ~0ull;
    ShowAddress(address, true, false);
  }
  if (Visible) Repaint();
  CWindow::OnVisibilityChanged(Visible);
}

void CDisassemblyWindow::OnContentChanged() {
  UpdateAddrColumnWidth();
  CWindow::OnContentChanged();
}

// ---- device events --------------------------------------------------------------------------------------

void CDisassemblyWindow::OnDeviceConnectDone(CONNECT_MODES Mode) {
  (void)Mode;
  emit ContentChanged();
  Repaint();
  UpdateActions();
}

void CDisassemblyWindow::OnDeviceDisconnectDone() {
  emit ContentChanged();
  // The constructor switches this flag off, so unless it is set later the lines stay readable
  // after a disconnect.
  if (TestFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT)) Clear();
  Repaint();
  UpdateActions();
}

void CDisassemblyWindow::OnDeviceResumeDone(RESUME_MODES Mode) {
  if (!IsEnabled() || !IsVisible()) return;
  Repaint();
  UpdateSidebar();
  UpdateActions();
  CWindow::OnDeviceResumeDone(Mode);
}

void CDisassemblyWindow::OnDeviceStepped(U64 PC) {
  UpdateActions();
  CWindow::OnDeviceStepped(PC);
}

void CDisassemblyWindow::OnDeviceConfigParamChanged(int Param, int Value) {
  (void)Value;
  if (Param != 9) return;
  RestartWorkTimer();
  m_canvas->update();
}

void CDisassemblyWindow::OnDeviceBPStateChanged() {
  UpdateSidebar();
  UpdateActions();
  Repaint();
}

void CDisassemblyWindow::OnDeviceTPStateChanged() { OnDeviceBPStateChanged(); }

void CDisassemblyWindow::OnDeviceWriteAccess(bool Registers) {
  (void)Registers;
  // Comes first because a changed core state clears the lines; Rearrange then finds no top address
  // and starts from the program counter.
  CheckCoreConfig();
  Rearrange();
}

// ---- instruction steps ----------------------------------------------------------------------------------

namespace {

int QueueJob(DEVICE_JOB* job) { return CDevice::GetInstance()->ScheduleJob(job, 3); }

}  // namespace

bool CDisassemblyWindow::FetchInstInfo(U64 Address, CORE_INST_INFO* Info) const {
  // Zeroed first, so the early return leaves a size and flags of 0. A result with size 0 counts as
  // not found.
  std::memset(Info, 0, sizeof *Info);
  if (Address == ~0ull) return false;
  // What the code analysis already holds goes before a fresh decode.
  const INST_STORE_OPS* store = Core::IsInitialized() ? Core::GetInstStore() : nullptr;
  if (store && store->Lookup && store->Lookup(Info, Address) >= 0 && Info->Size != 0) return true;
  // Decodes in the instruction mode the image gives for this address.
  return Core::GetInstInfo(Core::GetImageModeAt(Address), Address, Info) >= 0 && Info->Size != 0;
}

int CDisassemblyWindow::StepInstAsync() {
  // The notification goes out before the job is queued, so listeners hear of the step before it
  // can take effect.
  TargetToGUI_AboutToStep();
  DEVICE_JOB job;
  std::memset(&job, 0, sizeof job);
  job.type = JT_STEP_INST;
  return QueueJob(&job);
}

int CDisassemblyWindow::StepOverInstAsync() {
  CDevice* device = CDevice::GetInstance();
  const U64 pc = device->GetCachedPC();
  CORE_INST_INFO info;
  const bool known = FetchInstInfo(pc, &info);
  // An instruction that cannot be decoded is stepped as well, since without its size the address
  // after it is unknown.
  if (!known || !(info.Flags & CORE_INST_FLAG_CALL)) return StepInstAsync();
  DEVICE_JOB job;
  std::memset(&job, 0, sizeof job);
  job.type = JT_RUN_TO;
  // For a 4-byte call at 0x200 the run ends at 0x204, the instruction after the call.
  job.input1 = pc + info.Size;
  job.input2 = device->GetCachedSP();
  return QueueJob(&job);
}

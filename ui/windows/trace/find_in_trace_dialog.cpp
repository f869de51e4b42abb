/*
 * Runs text searches over the instruction trace from a modeless dialog, either one match at a time
 * from the trace window's cursor or all matches at once into a results tab. The controls' slots
 * keep the option members up to date, BuildRegExp turns those into a pattern, and CTraceSearch
 * walks the trace through a row adapter. A single match leaves as the MatchFound signal, which
 * selects it in the trace window, while Find All serves events during its walk so that it can be
 * stopped. Settings are read at construction and written at destruction.
 */
#include "ui/windows/trace/find_in_trace_dialog.h"

#include <climits>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDateTime>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "commands/command_console.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core.h"
#include "foundation/app.h"
#include "foundation/app_data.h"
#include "foundation/app_quit.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/sys_var_ids.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/small_views.h"
#include "ui/widgets/status_bar.h"
#include "ui/windows/source/find_replace_dialog.h"
#include "ui/windows/source/find_results_window.h"
#include "ui/windows/trace/inst_trace_text.h"
#include "ui/windows/trace/inst_trace_window.h"
#include "ui/windows/trace/trace_search.h"

namespace {

CFindInTraceDialog* g_instance = nullptr;
const QStringList kGroups = {QStringLiteral("AppData"), QStringLiteral("FindInTraceDialog")};
constexpr int kHistoryMax = 30;
constexpr int MSG_NO_MORE_OCCURRENCE = 244;
constexpr int MSG_SEARCHING = 245;
constexpr int CMD_WINDOW_SHOW = 106;

// The row index is the bit number in m_lookIn, so the order must not change: a stored 5, binary
// 101, means Address and Assembly Code. The columns are the check box's object name, its label and
// the shorter name used in GetFindAllDescription.
const char* const kLookInNames[5][3] = {
    {"checkBoxLookInAddr", "Address", "Address"},
    {"checkBoxLookInEncoding", "Instruction Encoding", "Encoding"},
    {"checkBoxLookInAsmCode", "Assembly Code", "Assembly Code"},
    {"checkBoxLookInSrcLine", "Source Line", "Source Line"},
    {"checkBoxLookInFuncHeader", "Function Header", "Function Header"},
};

// The trace window's rows as the search reads them: the model afresh at every call, so that trace data
// arriving while Find All lets events through is seen at the next step.
class CTraceWindowRows : public CTraceSearchRows {
 public:
  explicit CTraceWindowRows(CInstTraceWindow* window) : m_window(window) {
    const CORE_STATIC_INFO& info = Core::GetStaticInfo();
    const I32 a = info.AddrSize ? static_cast<I32>(info.AddrSize) : 4;
    const I32 l = static_cast<I32>(info.MaxInstLen);
    const bool shown = App_GetSysVarValue(PREF_SHOW_ENCODINGS_ITRACE, 0) != 0;
    // The columns of the row text as CDisassemblyWindow::GetInstLineText lays it out: two blanks after the
    // address and after the encoding. One more put each mnemonic's first letter outside Assembly Code.
    m_encodingStart = shown ? 2 * a + 2 : 2 * a;
    // With 4-byte addresses and instructions of at most 4 bytes, the encoding starts at column 10
    // and the assembly code at 20 when encodings are shown; without them the two values are 8 and
    // 10.
    m_asmStart = 2 * a + 2 + (shown ? 2 * l + 2 : 0);
  }
  I64 GetFuncBlockCount() const override { return m_window->Model().GetFuncBlockCount(); }
  I64 GetFuncBlockInstCount(I64 f) const override { return m_window->Model().GetFuncBlockInstCount(f); }
  bool IsExpanded(I64 f) const override {
    const FUNC_BLOCK* block = m_window->Model().GetFuncBlockAt(f);
    return block && block->Expanded;
  }
  U64 GetRowAddress(I64 f, I64 r) const override {
    // Row r counts within block f; the model's first index for the block makes it an index into
    // the whole trace.
    return m_window->GetInstAddr(m_window->Model().GetFuncBlockFirstInst(f) + r);
  }
  QString GetHeaderText(I64 f) const override {
    // Row -1 stands for the block's header line, here and in the match positions.
    return CInstTraceText::GetItemText(m_window->Model(), TRIPLE{f, -1, 0}, ~0ull, 0,
                                       CInstTraceText::GetTimestampFormat());
  }
  QString GetInstText(U64 address) const override { return CInstTraceText::GetInstText(address); }
  I32 GetSourceColumn(U64 address) const override { return CInstTraceText::GetSourceColumn(address); }
  QString GetInstTextWithColumn(U64 address, I32* sourceColumn) const override {
    return CInstTraceText::GetInstText(address, sourceColumn);
  }
  I32 GetEncodingStart() const override { return m_encodingStart; }
  I32 GetAsmStart() const override { return m_asmStart; }

 private:
  CInstTraceWindow* m_window;
  I32 m_encodingStart = 8;
  I32 m_asmStart = 11;
};

// Escape pressed anywhere while Find All runs ends it; the key goes no further.
class CEscapeWatch : public QObject {
 public:
  // A filter on the application object sees the events of every object in the main thread. The
  // watch works for as long as this object lives, so FindAll keeps it on its stack.
  CEscapeWatch() { qApp->installEventFilter(this); }
  ~CEscapeWatch() override { qApp->removeEventFilter(this); }
  bool pressed = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      pressed = true;
      return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

// Rows between two looks at the clock; the events wait at most kFindAllSliceMs for the walk.
constexpr I64 kFindAllClockRows = 256;
// The clock is read once per kFindAllClockRows rows, so a wait can exceed this by the time those
// rows take.
constexpr qint64 kFindAllSliceMs = 20;

}  // namespace

// Builds and connects the controls first and loads the settings last, since ReadSettings and the
// two calls after it need the widgets to exist. A null parent is replaced by the main window,
// which then owns the dialog.
CFindInTraceDialog::CFindInTraceDialog(QWidget* parent, Qt::WindowFlags flags)
    : CDialog(parent ? parent : Util_GetMainWindowWidget(), flags) {
  if (!g_instance) g_instance = this;
  setObjectName(QStringLiteral("FindInTraceDialog"));
  setModal(false);
  resize(322, 450);
  auto* outer = new QVBoxLayout(this);
  outer->setSpacing(1);
  outer->setContentsMargins(0, 3, 0, 0);
  auto* tabs = new QTabWidget(this);
  tabs->setObjectName(QStringLiteral("tabWidget"));
  tabs->setDocumentMode(true);
  tabs->setUsesScrollButtons(false);
  tabs->setFocusPolicy(Qt::NoFocus);
  auto* page = new QWidget(tabs);
  page->setObjectName(QStringLiteral("tabFind"));
  auto* form = new QVBoxLayout(page);
  form->setSpacing(0);
  form->setContentsMargins(0, 0, 0, 0);
  form->addWidget(Util_NewSeparator(page));
  auto* findWhat = new QFrame(page);
  auto* findWhatLayout = new QVBoxLayout(findWhat);
  findWhatLayout->setSpacing(3);
  findWhatLayout->setContentsMargins(9, 0, 7, 9);
  findWhatLayout->addSpacing(6);
  findWhatLayout->addWidget(Util_NewLabel(findWhat, "labelFindWhat", "Find what:"));
  m_comboFindWhat = new QComboBox(findWhat);
  m_comboFindWhat->setObjectName(QStringLiteral("comboBoxFindWhat"));
  m_comboFindWhat->setEditable(true);
  m_comboFindWhat->setMaxCount(kHistoryMax);
  m_comboFindWhat->setInsertPolicy(QComboBox::NoInsert);
  findWhatLayout->addWidget(m_comboFindWhat);
  form->addWidget(findWhat);

  // Makes a section's title row and returns its toggle, a label and not a button, so its clicks
  // arrive through eventFilter.
  auto header = [page, form](const char* buttonName, const char* labelName, const char* text) {
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->setContentsMargins(4, 0, 0, 0);
    QLabel* toggle = Util_NewLabel(page, buttonName, "");
    toggle->setPixmap(Util_GetPixmap(QStringLiteral("toggle-expand.png")));
    row->addWidget(toggle);
    row->addWidget(Util_NewLabel(page, labelName, text), 1);
    form->addLayout(row);
    return toggle;
  };
  // Returns the frame, which UpdateSections shows or hides, with the inner layout that takes the
  // check boxes. The Maximum policy keeps the frame from growing, which leaves spare height to the
  // stretch at the end of the page.
  auto section = [page, form](const char* name) {
    auto* frame = new QFrame(page);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* layout = new QVBoxLayout(frame);
    layout->setSpacing(3);
    layout->setContentsMargins(10, 0, 0, 5);
    layout->addWidget(Util_NewSeparator(frame));
    auto* boxes = new QVBoxLayout;
    boxes->setSpacing(3);
    boxes->setContentsMargins(8, 4, 0, 0);
    layout->addLayout(boxes);
    form->addWidget(frame);
    return std::make_pair(frame, boxes);
  };
  m_buttonLocationOptions = header("buttonLocationOptions", "labelLocationOptions", "Look where");
  auto [location, locationBoxes] = section("frameLocationOptions");
  m_frameLocationOptions = location;
  for (int i = 0; i < 5; ++i) {
    m_lookInBoxes[i] = Util_NewCheckBox(location, kLookInNames[i][0], kLookInNames[i][1]);
    m_lookInBoxes[i]->setChecked(true);
    locationBoxes->addWidget(m_lookInBoxes[i]);
  }
  m_buttonFindOptions = header("buttonFindOptions", "labelFindOptions", "Find Options");
  auto [options, optionBoxes] = section("frameFindOptions");
  m_frameFindOptions = options;
  m_checkMatchCase = Util_NewCheckBox(options, "checkBoxMatchCase", "Match Case");
  m_checkWholeWord = Util_NewCheckBox(options, "checkBoxMatchWholeWord", "Match Whole Word");
  m_checkWildcards = Util_NewCheckBox(options, "checkBoxUseWildcards", "Use Unix-Style Wildcards");
  m_checkRegexp = Util_NewCheckBox(options, "checkBoxUseRegexp", "Use Regular Expressions");
  for (QCheckBox* box : {m_checkMatchCase, m_checkWholeWord, m_checkWildcards, m_checkRegexp})
    optionBoxes->addWidget(box);
  form->addStretch(1);
  tabs->addTab(page, QStringLiteral("Find"));
  outer->addWidget(tabs, 1);
  outer->addWidget(Util_NewSeparator(this));

  auto* grid = new QGridLayout;
  grid->setVerticalSpacing(5);
  grid->setContentsMargins(5, -1, -1, 9);
  grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 0);
  QPushButton* prev = Util_NewButton(this, "buttonFindPrev", "Find &Prev");
  prev->setShortcut(QKeySequence(QStringLiteral("Shift+F3")));
  QPushButton* next = Util_NewButton(this, "buttonFindNext", "Find &Next");
  next->setShortcut(QKeySequence(QStringLiteral("F3")));
  next->setToolTip(QStringLiteral("Next match (F3)"));
  QPushButton* all = Util_NewButton(this, "buttonFindAll", "Find &All");
  all->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+S")));
  all->setAutoDefault(true);
  all->setDefault(true);
  QPushButton* close = Util_NewButton(this, "buttonClose", "&Close");
  grid->addWidget(prev, 0, 1);
  grid->addWidget(next, 0, 2);
  grid->addWidget(all, 0, 3);
  grid->addWidget(close, 1, 3);
  outer->addLayout(grid);
  QWidget* order[] = {
      m_comboFindWhat, prev, next, all, close, m_lookInBoxes[0], m_lookInBoxes[1], m_lookInBoxes[2],
      m_lookInBoxes[3]};
  for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

  // Has to follow the creation of the children, since it reaches only widgets that exist, and
  // precede the width measurement below, because a button's size hint depends on its font.
  Util_SetFontRecursive(this, Util_GetFont(FONT_APP));
  Util_ApplyDialogStyle(this);
  setWindowTitle(QStringLiteral("Find In Trace"));
  setFocusProxy(m_comboFindWhat);
  CmdTable_RegisterActions(this);
  int width = 0;
  for (QPushButton* b : {all, next, prev, close}) width = qMax(width, b->sizeHint().width());
  for (QPushButton* b : {all, next, prev, close}) b->setMinimumWidth(width);
  // The completer of an editable combo box ignores case by default and could turn a typed "main"
  // into "Main" from the history, which matters when case is matched.
  m_comboFindWhat->completer()->setCaseSensitivity(Qt::CaseSensitive);

  connect(m_comboFindWhat, &QComboBox::currentIndexChanged, this,
          &CFindInTraceDialog::OnComboboxFindWhatTextChanged);
  connect(m_comboFindWhat->lineEdit(), &QLineEdit::textChanged, this,
          &CFindInTraceDialog::OnComboboxFindWhatTextChanged);
  for (QCheckBox* box : m_lookInBoxes)
    connect(box, &QCheckBox::stateChanged, this, &CFindInTraceDialog::OnCheckboxLookInStateChanged);
  connect(m_checkWholeWord, &QCheckBox::stateChanged, this,
          &CFindInTraceDialog::OnCheckboxMatchWholeWordStateChanged);
  connect(m_checkMatchCase, &QCheckBox::stateChanged, this,
          &CFindInTraceDialog::OnCheckboxMatchCaseStateChanged);
  connect(m_checkWildcards, &QCheckBox::stateChanged, this,
          &CFindInTraceDialog::OnCheckboxUseWildcardsStateChanged);
  connect(m_checkRegexp, &QCheckBox::stateChanged, this,
          &CFindInTraceDialog::OnCheckboxUseRegexpStateChanged);
  connect(next, &QPushButton::clicked, this, &CFindInTraceDialog::OnButtonFindNextClicked);
  connect(prev, &QPushButton::clicked, this, &CFindInTraceDialog::OnButtonFindPrevClicked);
  connect(all, &QPushButton::clicked, this, &CFindInTraceDialog::OnButtonFindAllClicked);
  connect(close, &QPushButton::clicked, this, &CFindInTraceDialog::OnButtonCloseClicked);
  connect(this, &CFindInTraceDialog::MatchFound, this, [](TRIPLE position, int length) {
    CInstTraceWindow::GetInstance()->SelectItemText(position, length);
  });
  for (QObject* watched :
       {static_cast<QObject*>(m_buttonFindOptions), static_cast<QObject*>(m_buttonLocationOptions),
        static_cast<QObject*>(m_comboFindWhat), static_cast<QObject*>(m_comboFindWhat->lineEdit())})
    watched->installEventFilter(this);
  if (parentWidget()) parentWidget()->installEventFilter(this);

  ReadSettings();
  ApplyOptionsToControls();
  UpdateSections();
}

CFindInTraceDialog::~CFindInTraceDialog() {
  WriteSettings();
  if (g_instance == this) g_instance = nullptr;
}

CFindInTraceDialog* CFindInTraceDialog::GetInstance() {
  // The constructor stores itself in g_instance, so the result of new is not needed here. After
  // the dialog is destroyed with its parent, the next call makes a new one.
  if (!g_instance) new CFindInTraceDialog;
  return g_instance;
}

// ---- settings

void CFindInTraceDialog::ReadSettings() {
  QStringList history;
  for (const QString& t : AppData_GetValue(kGroups, QStringLiteral("SearchHistory")).toStringList())
    if (!history.contains(t)) history << t;
  // Filling an empty combo box selects its first entry and emits the change signals; the flag
  // stops the slot from taking that entry as the text to find.
  m_updatingControls = true;
  m_comboFindWhat->clear();
  m_comboFindWhat->addItems(history.mid(0, kHistoryMax));
  m_updatingControls = false;
  m_comboFindWhat->setMinimumWidth(50);
  auto flag = [](const char* key, bool def) {
    return AppData_GetValue(kGroups, QString::fromLatin1(key), def).toBool();
  };
  m_findOptionsVisible = flag("FindOptionsVisible", true);
  m_locationOptionsVisible = flag("LocationOptionsVisible", true);
  m_matchWholeWord = flag("MatchWholeWordChecked", false);
  m_matchCase = flag("MatchCaseChecked", false);
  m_useRegexp = flag("UseRegexpChecked", false);
  // A stored pair of exclusive options (an edited file) keeps the expression.
  if (m_useRegexp) m_matchWholeWord = false;
  m_findWhatText = AppData_GetValue(kGroups, QStringLiteral("FindWhatText"), QString()).toString();
  m_lookIn = AppData_GetValue(kGroups, QStringLiteral("LookInText"), 0).toUInt();
  m_anchorOffset = AppData_GetValue(kGroups, QStringLiteral("AnchorOffset"), QPointF()).toPointF();
  const int anchor = AppData_GetValue(kGroups, QStringLiteral("Anchor"), 0).toInt();
  m_anchor = anchor >= 0 && anchor <= 4 ? anchor : 0;
}

// The wildcard option is not stored, unlike the other find options. The history is taken from the
// combo box itself, top entry first, the order ReadSettings relies on when it drops duplicates.
void CFindInTraceDialog::WriteSettings() {
  AppData_SetValue(kGroups, QStringLiteral("FindOptionsVisible"), m_findOptionsVisible);
  AppData_SetValue(kGroups, QStringLiteral("LocationOptionsVisible"), m_locationOptionsVisible);
  AppData_SetValue(kGroups, QStringLiteral("MatchWholeWordChecked"), m_matchWholeWord);
  AppData_SetValue(kGroups, QStringLiteral("MatchCaseChecked"), m_matchCase);
  AppData_SetValue(kGroups, QStringLiteral("UseRegexpChecked"), m_useRegexp);
  AppData_SetValue(kGroups, QStringLiteral("FindWhatText"), m_findWhatText);
  AppData_SetValue(kGroups, QStringLiteral("LookInText"), static_cast<int>(m_lookIn));
  AppData_SetValue(kGroups, QStringLiteral("AnchorOffset"), m_anchorOffset);
  AppData_SetValue(kGroups, QStringLiteral("Anchor"), m_anchor);
  AppData_SetValue(kGroups, QStringLiteral("SearchHistory"), Util_ComboBoxItemTexts(m_comboFindWhat));
}

void CFindInTraceDialog::ApplyOptionsToControls() {
  // Without the flag, the first box to change would make OnCheckboxLookInStateChanged rebuild
  // m_lookIn in the middle of the loop: with a mask of 4 and all boxes checked, clearing box 0
  // would turn it into 30, and the other boxes would stay checked.
  m_updatingControls = true;
  // The slots of the option boxes do not heed the flag, so checking whole word or the expression
  // also clears what it excludes. ReadSettings makes sure beforehand that the two are not both
  // set.
  m_checkWholeWord->setChecked(m_matchWholeWord);
  m_checkMatchCase->setChecked(m_matchCase);
  m_checkRegexp->setChecked(m_useRegexp);
  for (int i = 0; i < 5; ++i) m_lookInBoxes[i]->setChecked((m_lookIn >> i) & 1);
  m_comboFindWhat->lineEdit()->setText(m_findWhatText);
  m_updatingControls = false;
}

void CFindInTraceDialog::UpdateSections() {
  m_frameFindOptions->setVisible(m_findOptionsVisible);
  m_frameLocationOptions->setVisible(m_locationOptionsVisible);
  auto pixmap = [](bool shown) {
    return Util_GetPixmap(shown ? QStringLiteral("toggle.png") : QStringLiteral("toggle-expand.png"));
  };
  m_buttonFindOptions->setPixmap(pixmap(m_findOptionsVisible));
  m_buttonLocationOptions->setPixmap(pixmap(m_locationOptionsVisible));
}

void CFindInTraceDialog::AddToHistory(const QString& text) {
  // m_runHistory holds the texts searched since the dialog was created, oldest first, so a
  // repeated search does not reorder the list. A text from an earlier session may stand twice
  // until ReadSettings drops the lower copy.
  if (m_runHistory.contains(text)) return;
  m_runHistory.append(text);
  m_updatingControls = true;
  const QString edited = m_comboFindWhat->currentText();
  // The newest text goes on top; the oldest item gives way at the limit.
  if (m_comboFindWhat->count() >= kHistoryMax) m_comboFindWhat->removeItem(m_comboFindWhat->count() - 1);
  m_comboFindWhat->insertItem(0, text);
  m_comboFindWhat->setEditText(edited);
  m_updatingControls = false;
}

// ---- slots

void CFindInTraceDialog::OnComboboxFindWhatTextChanged() {
  if (!m_updatingControls) m_findWhatText = m_comboFindWhat->currentText();
}

void CFindInTraceDialog::OnComboboxFindWhatReturnPressed() { OnButtonFindAllClicked(); }

void CFindInTraceDialog::OnCheckboxLookInStateChanged() {
  if (m_updatingControls) return;
  m_lookIn = 0;
  for (int i = 0; i < 5; ++i)
    if (m_lookInBoxes[i]->isChecked()) m_lookIn |= 1u << i;
}

// Whole word, wildcards and expression exclude one another. Unchecking the others runs their slots
// with the box off, which clear their members and uncheck nothing further, so the calls do not go
// in circles. The slots of the other two work the same way.
void CFindInTraceDialog::OnCheckboxMatchWholeWordStateChanged() {
  m_matchWholeWord = m_checkWholeWord->isChecked();
  if (m_matchWholeWord) {
    m_checkWildcards->setChecked(false);
    m_checkRegexp->setChecked(false);
  }
}

void CFindInTraceDialog::OnCheckboxMatchCaseStateChanged() { m_matchCase = m_checkMatchCase->isChecked(); }

void CFindInTraceDialog::OnCheckboxUseWildcardsStateChanged() {
  m_useWildcards = m_checkWildcards->isChecked();
  if (m_useWildcards) {
    m_checkWholeWord->setChecked(false);
    m_checkRegexp->setChecked(false);
  }
}

void CFindInTraceDialog::OnCheckboxUseRegexpStateChanged() {
  m_useRegexp = m_checkRegexp->isChecked();
  if (m_useRegexp) {
    m_checkWholeWord->setChecked(false);
    m_checkWildcards->setChecked(false);
  }
}

void CFindInTraceDialog::OnButtonLocationOptionsClicked() {
  m_locationOptionsVisible = !m_locationOptionsVisible;
  UpdateSections();
}

void CFindInTraceDialog::OnButtonFindOptionsClicked() {
  m_findOptionsVisible = !m_findOptionsVisible;
  UpdateSections();
}

void CFindInTraceDialog::ShowTraceWindow() {
  CInstTraceWindow* window = CInstTraceWindow::GetInstance();
  if (!window->IsOpen()) CmdTable_ExecuteCommand(CMD_WINDOW_SHOW, window->GetName());
}

// Yields the position a search starts from, as block, row and column of the searched text; extra
// moves the column on from the cursor. An empty trace without a cursor yields a default TRIPLE.
TRIPLE CFindInTraceDialog::CursorStart(int extra) const {
  CInstTraceWindow* window = CInstTraceWindow::GetInstance();
  TRIPLE start = window->GetCursor();
  const I64 blocks = window->Model().GetFuncBlockCount();
  if (start.IsNone()) {
    // Without a cursor, Find Next starts at the top and Find Previous at the bottom of the window.
    if (blocks < 1) return TRIPLE();
    // Block 0 is the newest and stands at the bottom, so the top of the window is the header of
    // the last block.
    if (!m_searchBackward) return TRIPLE{blocks - 1, -1, 0};
    const FUNC_BLOCK* newest = window->Model().GetFuncBlockAt(0);
    const bool rows = newest && newest->Expanded && window->Model().GetFuncBlockInstCount(0) > 0;
    // INT_MAX lies past the end of the text, so a backward search takes in the whole row. A
    // collapsed or empty newest block has only its header, row -1, to start from.
    return TRIPLE{0, rows ? 0 : -1, INT_MAX};
  }
  // Instruction rows are searched without their timestamp column; header rows have none.
  const I32 ts = start.Row == -1 ? 0 : window->GetTimestampColumnWidth();
  // With a timestamp column of 12 characters, a cursor at column 20 and extra 1, the search starts
  // at column 9 of the text without timestamps.
  start.Column = start.Column - ts + extra;
  return start;
}

// The console records what the user searched: the find-in-trace command with the searched text (not the
// text the dialog opened with), once per text, so that a recorded script opens the dialog on it again.
void CFindInTraceDialog::EchoSearch() {
  // Only the last echoed text is remembered: repeated steps through one text print a single call,
  // while searching a, then b, then a again prints three.
  if (m_findWhatText.isEmpty() || m_findWhatText == m_echoedText) return;
  m_echoedText = m_findWhatText;
  static const int id = CmdTable_FindCommandId(QStringLiteral("Find.TextInTrace"));
  CCommandConsole::GetInstance()->PrintCallEcho(id, {m_findWhatText});
}

void CFindInTraceDialog::OnButtonFindNextClicked() {
  EchoSearch();
  ShowTraceWindow();
  // The 1 starts the search one column past the cursor, so a match that begins at the cursor is
  // left behind.
  FindFrom(QString(), CursorStart(1));
}

void CFindInTraceDialog::OnButtonFindPrevClicked() {
  EchoSearch();
  ShowTraceWindow();
  // Set before CursorStart, which also reads it, and reset after the search, since Find Next and
  // FindNextUnderCursor count on it being off.
  m_searchBackward = true;
  FindFrom(QString(), CursorStart(0));
  m_searchBackward = false;
}

void CFindInTraceDialog::OnButtonFindAllClicked() {
  EchoSearch();
  ShowTraceWindow();
  // This is accept rather than reject because reject could put back the first text of the run, and
  // FindAll would search for that one. It also records the dialog's position before the walk
  // starts.
  accept();
  FindAll();
}

void CFindInTraceDialog::OnButtonCloseClicked() { accept(); }

void CFindInTraceDialog::accept() {
  UpdateAnchor();
  CDialog::accept();
}

void CFindInTraceDialog::reject() {
  // A closed dialog goes on with the first text searched, not with an unconfirmed edit.
  if (!m_runHistory.isEmpty()) m_findWhatText = m_runHistory.first();
  CDialog::reject();
}

// ---- searches

QRegularExpression CFindInTraceDialog::BuildRegExp() const {
  FIND_OPTIONS options;
  options.MatchCase = m_matchCase;
  options.WholeWord = m_matchWholeWord;
  options.Wildcards = m_useWildcards;
  options.RegExp = m_useRegexp;
  return CFindReplaceDialog::BuildPattern(m_findWhatText, options);
}

// For the text ldr with case matched and a mask of 3 this gives: Find all 'ldr', Match Case, Look
// in: Address, Encoding.
QString CFindInTraceDialog::GetFindAllDescription() const {
  QString text = QStringLiteral("Find all '") + m_findWhatText + QLatin1Char('\'');
  if (m_matchCase) text += QStringLiteral(", Match Case");
  if (m_matchWholeWord) text += QStringLiteral(", Whole Word");
  if (m_useRegexp) text += QStringLiteral(", Use Regexp");
  QStringList parts;
  for (int i = 0; i < 5; ++i)
    if ((m_lookIn >> i) & 1) parts << QString::fromLatin1(kLookInNames[i][2]);
  if (!parts.isEmpty()) text += QStringLiteral(", Look in: ") + parts.join(QStringLiteral(", "));
  return text;
}

void CFindInTraceDialog::FindFrom(const QString& text, TRIPLE start) {
  // An empty argument means the text already set; the buttons pass one. If that is empty as well,
  // no search is made and the message below is shown.
  if (!text.isEmpty()) m_findWhatText = text;
  CInstTraceWindow* window = CInstTraceWindow::GetInstance();
  if (!m_findWhatText.isEmpty()) {
    CTraceWindowRows rows(window);
    CTraceSearch search(rows);
    TRACE_MATCH match;
    if (search.FindFrom(start, BuildRegExp(), m_searchBackward, m_lookIn, &match, App_IsQuitting)) {
      emit MatchFound(match.Pos, match.Length);
      CStatusBar::GetInstance()->clearMessage();
      AddToHistory(m_findWhatText);
      return;
    }
  }
  char buffer[512];
  const QString message = QString::fromUtf8(Msg_FormatTitle(MSG_NO_MORE_OCCURRENCE, buffer, sizeof buffer,
                                                            window->GetName().toUtf8().constData(),
                                                            m_findWhatText.toUtf8().constData()));
  Log_Info(message);
  CStatusBar::GetInstance()->showMessage(message);
}

void CFindInTraceDialog::FindAll() {
  if (m_findWhatText.isEmpty()) return;
  CInstTraceWindow* window = CInstTraceWindow::GetInstance();
  // Headers and instructions both count, and step is one hundredth of them: 25,000 rows advance
  // the bar every 250 calls of the step callback. Below 100 rows step is 0 and the bar stays at
  // its start.
  const I64 total = window->Model().GetFuncBlockCount() + window->Model().GetInstCount();
  const I64 step = total / 100;
  // Built before any events are served, so edits in the dialog during the walk do not change the
  // pattern.
  const QRegularExpression pattern = BuildRegExp();

  CFindResultsWindow* results = CFindResultsWindow::GetInstance();
  results->NewResultTab(m_findWhatText, GetFindAllDescription(), false);
  if (auto* dock = qobject_cast<QDockWidget*>(results->parentWidget())) {
    dock->show();
    dock->raise();
  }
  results->setFocus();

  CStatusBar* status = CStatusBar::GetInstance();
  char buffer[256];
  status->SetProgressMessage(QString::fromUtf8(Msg_FormatTitle(MSG_SEARCHING, buffer, sizeof buffer)));
  status->StartProgress(0, 100);
  QApplication::setOverrideCursor(Qt::BusyCursor);

  CTraceWindowRows rows(window);
  CTraceSearch search(rows);
  const I32 format = CInstTraceText::GetTimestampFormat();
  const I32 asmStart = rows.GetAsmStart();
  // A header has no source column of its own and is reported with that of the last instruction
  // found, or with the assembly column before the first one.
  I32 lastSourceColumn = asmStart;
  I64 counted = 0, sinceClock = 0;
  int progress = 0;
  CEscapeWatch escape;
  QElapsedTimer slice;
  slice.start();
  search.FindAll(
      pattern, m_lookIn,
      [&](const TRACE_MATCH& m, const QString& text, U64 address) {
        if (m.Pos.Row == -1) {
          results->AddTraceFindingNoPrefix(text, m.Pos, m.Length, asmStart, lastSourceColumn);
          return;
        }
        lastSourceColumn = search.GetCachedSourceColumn(address);
        const I64 inst = window->Model().GetFuncBlockFirstInst(m.Pos.FuncBlock) + m.Pos.Row;
        const QString stamp = format == TIMESTAMP_FORMAT_OFF
                                  ? QString()
                                  : CInstTraceText::GetTimestampText(inst - 1, true, nullptr, format);
        results->AddTraceFinding(text, m.Pos, m.Length, stamp, asmStart, lastSourceColumn);
      },
      [&] {
        bool serve = false;
        if (step > 0 && ++counted >= step) {
          counted = 0;
          status->SetProgressValue(++progress);
          serve = true;
        }
        // A slow stretch of rows (first looks at many new addresses) still lets the window answer.
        if (++sinceClock >= kFindAllClockRows) {
          sinceClock = 0;
          serve = serve || slice.elapsed() >= kFindAllSliceMs;
        }
        if (serve) {
          // Events bring in repaints, new trace data and the Escape key. The slice restarts
          // afterwards, so the time they took does not count towards the next one.
          QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
          slice.restart();
        }
        // False ends the walk early. The findings so far stay in the tab, and the steps below run
        // as after a full walk.
        return !App_IsQuitting() && !escape.pressed;
      });

  results->FinishResultTab();
  status->EndProgress();
  QApplication::restoreOverrideCursor();
  AddToHistory(m_findWhatText);
}

// Searches forward for the selection, or failing that the word at the cursor, without showing the
// dialog. If both are empty, FindFrom repeats the search for the last text.
void CFindInTraceDialog::FindNextUnderCursor() {
  CInstTraceWindow* window = CInstTraceWindow::GetInstance();
  QString text = window->GetSelectedText();
  if (text.isEmpty()) text = window->GetWordUnderCursor();
  CFindInTraceDialog* dialog = GetInstance();
  dialog->m_lookIn = TRACE_LOOK_IN_ALL;
  dialog->ApplyOptionsToControls();
  dialog->FindFrom(text, dialog->CursorStart(1));
}

// ---- placement

int CFindInTraceDialog::ComputeAnchor(const QRect& frame, const QRect& parent, QPoint* parentPoint) {
  // Compares five pairs of like points of the two rectangles and keeps the closest, measured as
  // horizontal plus vertical distance. On a tie the lowest kind wins, since only a smaller
  // distance replaces the best.
  int best = 0;
  int bestDistance = INT_MAX;
  for (int kind = 0; kind < 5; ++kind) {
    const int distance =
        (Util_RectAnchorPoint(frame, kind) - Util_RectAnchorPoint(parent, kind)).manhattanLength();
    if (distance < bestDistance) {
      best = kind;
      bestDistance = distance;
    }
  }
  if (parentPoint) *parentPoint = Util_RectAnchorPoint(parent, best);
  return best;
}

QPoint CFindInTraceDialog::GetAnchoredPos(const QRect& frame, const QRect& parent, int anchor,
                                          QPointF offset) {
  // The offset is a fraction of the parent's size: 0.1 is 100 pixels in a parent 1000 wide and 150
  // once it is 1500 wide.
  const QPointF target = QPointF(Util_RectAnchorPoint(parent, anchor)) +
                         QPointF(offset.x() * parent.width(), offset.y() * parent.height());
  const QPoint fromTopLeft = Util_RectAnchorPoint(frame, anchor) - frame.topLeft();
  return (target - QPointF(fromTopLeft)).toPoint();
}

QRect CFindInTraceDialog::FrameInParent() const {
  // Needs a parent; the callers check for one. The frame geometry includes the title bar, which
  // fits the move calls, as these place the frame of a top-level window.
  QWidget* parent = parentWidget();
  return QRect(parent->mapFromGlobal(frameGeometry().topLeft()), frameGeometry().size());
}

void CFindInTraceDialog::UpdateAnchor() {
  QWidget* parent = parentWidget();
  if (!parent) return;
  const QRect parentRect(0, 0, parent->width(), parent->height());
  const QRect own = FrameInParent();
  QPoint k;
  m_anchor = ComputeAnchor(own, parentRect, &k);
  const QPoint c = Util_RectAnchorPoint(own, m_anchor);
  // The inverse of GetAnchoredPos: an anchor point 50 pixels right of the parent's, in a parent
  // 1000 wide, gives 0.05. A parent without width or height keeps the old fraction instead of
  // dividing by 0.
  if (parent->width() > 0) m_anchorOffset.setX(double(c.x() - k.x()) / parent->width());
  if (parent->height() > 0) m_anchorOffset.setY(double(c.y() - k.y()) / parent->height());
}

void CFindInTraceDialog::showEvent(QShowEvent* event) {
  CDialog::showEvent(event);
  QWidget* parent = parentWidget();
  // An offset of 0, 0 doubles as the sign that no position was recorded yet, and the dialog is
  // centred.
  if (m_anchorOffset == QPointF(0.0, 0.0) || !parent)
    Util_CenterOnParent(this);
  else
    move(parent->mapToGlobal(GetAnchoredPos(FrameInParent(), QRect(0, 0, parent->width(), parent->height()),
                                            m_anchor, m_anchorOffset)));
  m_comboFindWhat->lineEdit()->selectAll();
  m_comboFindWhat->lineEdit()->setFocus();
  m_comboFindWhat->setMinimumWidth(40);
}

void CFindInTraceDialog::moveEvent(QMoveEvent* event) {
  CDialog::moveEvent(event);
  // Not every move is the user's; IsMoveRecorded decides from m_shownAt and the present time
  // whether this one may change the anchor, and eventFilter relies on that for its own move.
  if (IsMoveRecorded(m_shownAt, QDateTime::currentMSecsSinceEpoch())) UpdateAnchor();
}

// Handles three things: presses on the two toggle labels, moves of the parent, which the dialog
// follows at its anchored place, and Return in the search field. Only the last one is swallowed
// here.
bool CFindInTraceDialog::eventFilter(QObject* watched, QEvent* event) {
  QWidget* parent = parentWidget();
  if (event->type() == QEvent::MouseButtonPress &&
      (watched == m_buttonFindOptions || watched == m_buttonLocationOptions)) {
    if (watched == m_buttonFindOptions)
      OnButtonFindOptionsClicked();
    else
      OnButtonLocationOptionsClicked();
  } else if (parent && watched == parent && event->type() == QEvent::Move && isVisible()) {
    const QRect parentRect(0, 0, parent->width(), parent->height());
    const QPoint pos = GetAnchoredPos(FrameInParent(), parentRect, m_anchor, m_anchorOffset);
    if (QRect(pos, frameGeometry().size()).intersects(parentRect)) {
      // Following the parent is no move of the user's: the anchor stays.
      const qint64 shown = m_shownAt;
      m_shownAt = QDateTime::currentMSecsSinceEpoch();
      move(parent->mapToGlobal(pos));
      m_shownAt = shown;
    }
  } else if (watched != parent && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      OnButtonFindAllClicked();
      // Swallowing the key keeps it from also reaching the default button, which is Find All
      // again.
      return true;
    }
  }
  return CDialog::eventFilter(watched, event);
}

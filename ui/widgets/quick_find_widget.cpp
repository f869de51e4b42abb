/*
 * Runs the quick find popup, which filters functions, global data, source files or the lines of
 * the current document while the user types. The typed text and option buttons become the shared
 * g_pattern; RebuildMatchList fills the source rows, and the proxy filters and sorts them by that
 * pattern. Selecting a row computes a match position, which refreshes the labels and context list
 * and, in text mode, is sent to the editor through the hooks. Mode, pattern and row tables are
 * file-level state shared by the widget, proxy and delegates, so they must be updated before the
 * proxy is invalidated. Accepting or cancelling goes through Finish(), which marks the popup
 * finished before closing it.
 */
#include "ui/widgets/quick_find_widget.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QMultiMap>
#include <QMutexLocker>
#include <QPainter>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSizeGrip>
#include <QSpacerItem>
#include <QStringListModel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <climits>
#include <cstdlib>

#include "commands/command_console.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/app_data.h"
#include "foundation/conversions.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/path.h"
#include "foundation/wildcard.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/small_views.h"

namespace {

// Borrowed pointer, stored as given and not copied, so the table must outlive its use here. Both
// the pointer and each single hook may be null, and the callers test both before a call.
const QUICK_FIND_HOOKS* g_hooks = nullptr;
CQuickFindWidget* g_open = nullptr;
// Outlives a single popup: a new one starts with the mode the last one left here until its
// constructor reaches SetFindMode(). LoadSettings() and SaveSettings() read it to decide whether
// the option buttons are theirs to touch.
QUICK_FIND_MODES g_mode = QF_FUNCTION;
QUICK_FIND_PATTERN g_pattern;
// The pattern with case, for the order of a case-insensitive search.
QUICK_FIND_PATTERN g_exactPattern;
// Parallel to the rows of the string list model in text mode: the offset from which a search finds the
// row's own occurrence. Empty in the other modes.
QList<int> g_matchStartOffsets;
// Copy of the widget's m_currentMatchPos for the delegates: x is the column, y the line in text
// mode or the source row in the other modes. (-1, -1) means no match, and a search from -1 finds
// nothing.
QPoint g_currentMatch(-1, -1);
// One size for all rows of both lists, computed by UpdateItemSizeHint() and returned by the
// delegates. It has to be refreshed whenever the rows or the list font change.
QSize g_itemSizeHint(-1, -1);
// Which text line each row of text mode belongs to, so that a row's line is found without a walk.
QList<int> g_rowLines;
// The source rows' texts, shared with the proxy so that filtering reads no item data.
QStringList g_rowTexts;

constexpr int kMsgCannotShowDisassembly = 95;
constexpr int kMsgCannotShowSource = 96;

// Indexed by QUICK_FIND_MODES, as is kModeTitles, so the entries must stay in the order of the
// enum. The text entry is empty because no window is shown for that mode.
const char* const kWindowNames[] = {"Functions", "Global Data", "Source Files", ""};
const char* const kModeTitles[] = {"Function", "Global Data", "Source File", "Text"};

QStringList SettingsGroups() { return {QStringLiteral("AppData"), QStringLiteral("QuickFind")}; }

int CommandId(const char* name) { return CmdTable_FindCommandId(QString::fromLatin1(name)); }

void LogCatalogueError(int id, const QString& name) {
  char buffer[512];
  const QByteArray utf8 = name.toUtf8();
  Log_Error(QString::fromUtf8(Msg_Format(id, buffer, sizeof buffer, utf8.constData())));
}

// Writes two hex digits per address byte: a size of 8 gives 16 digits. Without the hook, or when
// it reports 0, 4 bytes and so 8 digits are used.
QString HexAddress(U64 address) {
  U32 size = g_hooks && g_hooks->GetAddrSize ? g_hooks->GetAddrSize(address) : 4;
  if (size == 0) size = 4;
  return Util_FormatHex(address, static_cast<int>(2 * size), true, false, false);
}

}  // namespace

void QuickFind_SetHooks(const QUICK_FIND_HOOKS* hooks) { g_hooks = hooks; }
const QUICK_FIND_HOOKS* QuickFind_GetHooks() { return g_hooks; }
QUICK_FIND_PATTERN& QuickFind_Pattern() { return g_pattern; }

// Returns the start of the first match at or after from, or -1, and leaves its length in
// MatchedLength. The next call overwrites that length, so a caller must read it straight after its
// own search; filtering, sorting and painting all search with the same g_pattern.
int QUICK_FIND_PATTERN::Find(const QString& text, int from) {
  MatchedLength = 0;
  // from may equal the text size, since an expression can match zero characters at the end. One
  // past that is rejected, which is what ends the stepping loop in RebuildMatchList().
  if (from < 0 || from > text.size()) return -1;
  if (IsLiteral) {
    const int p = static_cast<int>(
        text.indexOf(Literal, from, CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive));
    if (p >= 0) MatchedLength = static_cast<int>(Literal.size());
    return p;
  }
  // A half-typed expression such as "(" is invalid and matches nothing, so the list runs empty
  // until it is completed.
  if (!Regex.isValid()) return -1;
  const QRegularExpressionMatch m = Regex.match(text, from);
  if (!m.hasMatch()) return -1;
  MatchedLength = static_cast<int>(m.capturedLength());
  return static_cast<int>(m.capturedStart());
}

// ---- the proxy

CCompletionModel::~CCompletionModel() = default;

bool CCompletionModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
  // With nothing typed, the symbol and file modes list all their rows, while text mode lists none.
  if (g_pattern.Text.isEmpty()) return g_mode != QF_TEXT;
  return g_pattern.Find(g_rowTexts.value(sourceRow), 0) >= 0;
}

bool CCompletionModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  // Text rows keep their source order, which is document order. OnDataLayoutChanged() relies on it
  // when it takes the first match behind the cursor.
  if (g_mode == QF_TEXT) return left.row() < right.row();
  // For the typed text "find" without case matching, "refind" has the keys (2, 2) and "Find" has
  // (INT_MAX, 0), so "refind" comes first although its match starts later.
  const SORT_KEY a = SortKey(left.row()), b = SortKey(right.row());
  // Candidates with the typed case first (only a case-insensitive pattern has others), each group by
  // where the match starts.
  if (a.ExactPos != b.ExactPos) return a.ExactPos < b.ExactPos;
  return a.Pos < b.Pos;
}

// Computes a row's key on first use and caches it, so a sort searches each text once instead of at
// every comparison. The cache notices a changed row count by itself but not a changed pattern,
// hence ResetSortKeys() has to run after every BuildPattern().
CCompletionModel::SORT_KEY CCompletionModel::SortKey(int sourceRow) const {
  if (sourceRow < 0 || sourceRow >= g_rowTexts.size()) return {INT_MAX, INT_MAX};
  if (m_keys.size() != static_cast<size_t>(g_rowTexts.size()))
    m_keys.assign(g_rowTexts.size(), SORT_KEY{-2, -2});
  SORT_KEY& key = m_keys[sourceRow];
  // -2 marks a key not yet computed. It can't collide with a result, because a failed search is
  // stored as INT_MAX, which also sorts such rows last.
  if (key.Pos == -2) {
    const QString& text = g_rowTexts.at(sourceRow);
    auto pos = [&text](QUICK_FIND_PATTERN& pattern) {
      const int p = pattern.Find(text, 0);
      return p < 0 ? INT_MAX : p;
    };
    key.Pos = pos(g_pattern);
    key.ExactPos = g_pattern.CaseSensitive ? key.Pos : pos(g_exactPattern);
  }
  return key;
}

void CCompletionModel::ResetSortKeys() { m_keys.clear(); }

// ---- the delegate

CQuickFindWidgetItemDelegate::CQuickFindWidgetItemDelegate(int role, QAbstractItemView* view)
    : QItemDelegate(view), m_role(role) {}

CQuickFindWidgetItemDelegate::~CQuickFindWidgetItemDelegate() = default;

void CQuickFindWidgetItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
  QItemDelegate::paint(painter, option, index);
}

// Ignores the item and returns the shared size, which fits the uniform item sizes set on both
// views and avoids measuring each text.
QSize CQuickFindWidgetItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return g_itemSizeHint;
}

// Lets the base class draw the whole text, then paints the matched part again on top in the
// highlight colours. The view is the delegate's parent, and the search is repeated here because
// the match position isn't stored with the item.
void CQuickFindWidgetItemDelegate::drawDisplay(QPainter* painter, const QStyleOptionViewItem& option,
                                               const QRect& rect, const QString& text) const {
  QItemDelegate::drawDisplay(painter, option, rect, text);
  auto* view = qobject_cast<QAbstractItemView*>(parent());
  if (!view) return;
  // drawDisplay() is given no index, so the row is recovered from the centre of the rectangle
  // being painted.
  const QModelIndex index =
      view->indexAt(QPoint(rect.left() + rect.width() / 2, rect.top() + rect.height() / 2));
  const bool current = rect.intersects(view->visualRect(view->currentIndex()));
  int p = -1;
  if (m_role == MATCH_LIST) {
    // The current row already carries the selection colours, so its match gets no second
    // highlight.
    if (current) return;
    int sourceRow = index.row();
    // g_matchStartOffsets runs parallel to the source rows, while the view shows filtered ones, so
    // the row has to be mapped back first.
    if (auto* proxy = qobject_cast<QSortFilterProxyModel*>(view->model()))
      sourceRow = proxy->mapToSource(index).row();
    // Starting at the row's own offset makes each of several rows for the same line highlight its
    // own occurrence. In the other modes the table is empty and the default 0 finds the first
    // match.
    p = g_pattern.Find(text, g_matchStartOffsets.value(sourceRow, 0));
  } else {
    // The context list's current row is the line of the current match, so the search starts at
    // that match's column. The neighbouring lines just show their first match.
    p = g_pattern.Find(text, current ? g_currentMatch.x() : 0);
  }
  if (p < 0) return;
  const int len = g_pattern.MatchedLength;
  const QFontMetrics fm = painter->fontMetrics();
  const int left = rect.left() + fm.horizontalAdvance(text.left(p)) + 3;
  const QString matched = text.mid(p, len);
  // A QRect built from two points includes both, hence the -1: a match 30 pixels wide starting at
  // 20 ends at 49.
  const QRect box(QPoint(left, rect.top()), QPoint(left + fm.horizontalAdvance(matched) - 1, rect.bottom()));
  const bool selection = m_role == CONTEXT_LIST && current;
  painter->save();
  // The filled box hides the text the base class drew there, otherwise the two drawings would
  // overlap.
  painter->fillRect(box, selection ? Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT) : Util_GetBaseColor());
  painter->setPen(Util_GetThemeColor(selection ? COLOR_SELECTION_HIGHLIGHT_TEXT : COLOR_MATCH_HIGHLIGHT));
  painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter, matched);
  painter->restore();
}

// ---- construction

CQuickFindWidget::CQuickFindWidget(QUICK_FIND_MODES mode) : CDockablePopup(nullptr) {
  // The order matters. The signals need the models made by InitWidgets(). LoadSettings() must come
  // before SetFindMode(), which begins by saving the buttons if the last popup left g_mode in text
  // mode; unloaded buttons would overwrite the stored options. The stored size is applied after
  // SetFindMode(), which may shrink the popup.
  g_pattern = QUICK_FIND_PATTERN();
  g_open = this;
  InitWidgets();
  ConnectSignals();
  LoadSettings();
  SetFindMode(mode);
  resize(m_storedSize);
  // Opens the event filter, which ignores everything until the members it uses have been set.
  m_initialized = true;
}

CQuickFindWidget::~CQuickFindWidget() {
  // Another popup may have registered itself in the meantime, so the pointer is cleared only if it
  // still refers to this one.
  if (g_open == this) g_open = nullptr;
  SaveSettings(true);
}

CQuickFindWidget* CQuickFindWidget::GetOpenInstance() { return g_open; }
QUICK_FIND_MODES CQuickFindWidget::GetCurrentMode() { return g_mode; }

// Builds the widget tree: frameDialog fills the popup and stacks the title bar, the input field,
// the option row, the match list and the current match from top to bottom. Icons and texts follow
// in RetranslateUi(), models and delegates in InitWidgets().
void CQuickFindWidget::SetupUi() {
  setObjectName(QStringLiteral("QuickFindWidget"));
  resize(308, 410);
  auto frame = [](QWidget* parent, const char* name, QFrame::Shape shape, QFrame::Shadow shadow) {
    auto* f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setFrameShape(shape);
    f->setFrameShadow(shadow);
    return f;
  };
  auto box = [](QBoxLayout* layout, const char* name, int spacing, int l, int t, int r, int b) {
    layout->setObjectName(QString::fromLatin1(name));
    layout->setSpacing(spacing);
    layout->setContentsMargins(l, t, r, b);
    return layout;
  };
  // Adds the new button to the parent's layout, so the frame must have been given its layout by
  // box() before the first button is made in it.
  auto button = [](QWidget* parent, QToolButton** out, const char* name) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoRaise(true);
    b->setMaximumSize(21, 21);
    b->setText(QStringLiteral("..."));
    *out = b;
    parent->layout()->addWidget(b);
    return b;
  };

  auto* verticalLayout = box(new QVBoxLayout(this), "verticalLayout", 0, 0, 0, 0, 0);
  frameDialog = frame(this, "frameDialog", QFrame::Box, QFrame::Plain);
  verticalLayout->addWidget(frameDialog);
  auto* verticalLayout_2 = box(new QVBoxLayout(frameDialog), "verticalLayout_2", 4, 4, 4, 4, 4);

  frameTitleBar = frame(frameDialog, "frameTitleBar", QFrame::NoFrame, QFrame::Raised);
  auto* horizontalLayout = box(new QHBoxLayout(frameTitleBar), "horizontalLayout", 12, 0, 0, 0, 0);
  labelTitle = new QLabel(frameTitleBar);
  labelTitle->setObjectName(QStringLiteral("labelTitle"));
  labelTitle->setMargin(1);
  horizontalLayout->addWidget(labelTitle);
  horizontalLayout->addItem(new QSpacerItem(0, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  frameModelButtons = frame(frameTitleBar, "frameModelButtons", QFrame::NoFrame, QFrame::Plain);
  box(new QHBoxLayout(frameModelButtons), "horizontalLayout_6", 4, 0, 0, 0, 0);
  button(frameModelButtons, &buttonFindText, "buttonFindText");
  button(frameModelButtons, &buttonFindFunc, "buttonFindFunc");
  button(frameModelButtons, &buttonFindGlobalData, "buttonFindGlobalData");
  button(frameModelButtons, &buttonFindSrcFile, "buttonFindSrcFile");
  horizontalLayout->addWidget(frameModelButtons);
  frameArrowButtons = frame(frameTitleBar, "frameArrowButtons", QFrame::NoFrame, QFrame::Plain);
  box(new QHBoxLayout(frameArrowButtons), "horizontalLayout_5", 0, 0, 0, 0, 0);
  // Holding an arrow button keeps stepping, because a button with auto repeat emits pressed again
  // and again, and that is the signal ConnectSignals() uses.
  button(frameArrowButtons, &buttonFindPrev, "buttonFindPrev")->setAutoRepeat(true);
  button(frameArrowButtons, &buttonFindNext, "buttonFindNext")->setAutoRepeat(true);
  horizontalLayout->addWidget(frameArrowButtons);
  verticalLayout_2->addWidget(frameTitleBar);

  frameLineEdit = frame(frameDialog, "frameLineEdit", QFrame::Box, QFrame::Plain);
  frameLineEdit->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  frameLineEdit->setAutoFillBackground(true);
  {
    QPalette palette = frameLineEdit->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      palette.setColor(group, QPalette::WindowText,
                       group == QPalette::Disabled ? QColor(106, 104, 100) : QColor(143, 143, 143));
      for (QPalette::ColorRole role : {QPalette::Button, QPalette::Base, QPalette::Window})
        palette.setColor(group, role, Qt::white);
    }
    frameLineEdit->setPalette(palette);
  }
  auto* horizontalLayout_4 = box(new QHBoxLayout(frameLineEdit), "horizontalLayout_4", 0, 0, 0, 2, 0);
  lineEdit = new QLineEdit(frameLineEdit);
  lineEdit->setObjectName(QStringLiteral("lineEdit"));
  lineEdit->setFrame(false);
  horizontalLayout_4->addWidget(lineEdit);
  labelMatchInfo = new QLabel(frameLineEdit);
  labelMatchInfo->setObjectName(QStringLiteral("labelMatchInfo"));
  labelMatchInfo->setAutoFillBackground(false);
  labelMatchInfo->setTextInteractionFlags(Qt::NoTextInteraction);
  labelMatchInfo->setStyleSheet(
      QStringLiteral("QLabel{padding-left: 4px; padding-right:4px; margin-top:2px; margin-bottom:2px; "
                     "border-radius: 5px; background:palette(button)}"));
  horizontalLayout_4->addWidget(labelMatchInfo);
  verticalLayout_2->addWidget(frameLineEdit);

  frameOptions = frame(frameDialog, "frameOptions", QFrame::NoFrame, QFrame::Raised);
  frameOptions->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  auto* horizontalLayout_3 = box(new QHBoxLayout(frameOptions), "horizontalLayout_3", 12, 2, 0, 0, 0);
  labelMatches = new QLabel(frameOptions);
  labelMatches->setObjectName(QStringLiteral("labelMatches"));
  labelMatches->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
  horizontalLayout_3->addWidget(labelMatches);
  horizontalLayout_3->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  frameOptionButtons = frame(frameOptions, "frameOptionButtons", QFrame::NoFrame, QFrame::Plain);
  frameOptionButtons->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  box(new QHBoxLayout(frameOptionButtons), "horizontalLayout_7", 4, 0, 0, 0, 0);
  for (auto [out, name] :
       {std::pair{&buttonMatchCase, "buttonMatchCase"}, std::pair{&buttonMatchWord, "buttonMatchWord"},
        std::pair{&buttonUseWildcards, "buttonUseWildcards"}, std::pair{&buttonUseRegexp, "buttonUseRegexp"},
        std::pair{&buttonSearchInlineAsm, "buttonSearchInlineAsm"}})
    button(frameOptionButtons, out, name)->setCheckable(true);
  horizontalLayout_3->addWidget(frameOptionButtons);
  frameViewButtons = frame(frameOptions, "frameViewButtons", QFrame::NoFrame, QFrame::Plain);
  box(new QHBoxLayout(frameViewButtons), "horizontalLayout_2", 0, 0, 0, 0, 0);
  for (auto [out, name] : {std::pair{&buttonShowMatches, "buttonShowMatches"},
                           std::pair{&buttonShowCurrentMatch, "buttonShowCurrentMatch"}}) {
    QToolButton* b = button(frameViewButtons, out, name);
    b->setCheckable(true);
    b->setMinimumSize(21, 21);
  }
  horizontalLayout_3->addWidget(frameViewButtons);
  verticalLayout_2->addWidget(frameOptions);

  frameMatchList = frame(frameDialog, "frameMatchList", QFrame::NoFrame, QFrame::Plain);
  {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Against the stretch of 1 on frameCurrentMatch, nearly all the extra height goes to the match
    // list when both are shown.
    policy.setVerticalStretch(100);
    frameMatchList->setSizePolicy(policy);
  }
  frameMatchList->setMinimumSize(0, 0);
  auto* verticalLayout_4 = box(new QVBoxLayout(frameMatchList), "verticalLayout_4", 1, 1, 0, 0, 0);
  listView = new CListView(frameMatchList);
  listView->setObjectName(QStringLiteral("listView"));
  listView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  listView->setMinimumSize(0, 0);
  listView->setFrameShape(QFrame::NoFrame);
  listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  listView->setSelectionBehavior(QAbstractItemView::SelectRows);
  listView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  listView->setUniformItemSizes(true);
  verticalLayout_4->addWidget(listView);
  verticalLayout_2->addWidget(frameMatchList);

  frameCurrentMatch = frame(frameDialog, "frameCurrentMatch", QFrame::NoFrame, QFrame::Plain);
  {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setVerticalStretch(1);
    frameCurrentMatch->setSizePolicy(policy);
  }
  frameCurrentMatch->setMinimumSize(0, 0);
  auto* verticalLayout_3 = box(new QVBoxLayout(frameCurrentMatch), "verticalLayout_3", 2, 1, 0, 0, 0);
  labelCurrentMatch = new QLabel(frameCurrentMatch);
  labelCurrentMatch->setObjectName(QStringLiteral("labelCurrentMatch"));
  labelCurrentMatch->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
  labelCurrentMatch->setMargin(1);
  verticalLayout_3->addWidget(labelCurrentMatch);
  listWidgetContext = new QListWidget(frameCurrentMatch);
  listWidgetContext->setObjectName(QStringLiteral("listWidgetContext"));
  listWidgetContext->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  listWidgetContext->setMinimumSize(0, 0);
  // The context list never takes the focus, so keys stay with the field or the match list. It can
  // still be activated with the mouse.
  listWidgetContext->setFocusPolicy(Qt::NoFocus);
  listWidgetContext->setFrameShape(QFrame::NoFrame);
  listWidgetContext->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  listWidgetContext->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  listWidgetContext->setEditTriggers(QAbstractItemView::NoEditTriggers);
  listWidgetContext->setSelectionBehavior(QAbstractItemView::SelectRows);
  listWidgetContext->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  listWidgetContext->setUniformItemSizes(true);
  verticalLayout_3->addWidget(listWidgetContext);
  verticalLayout_2->addWidget(frameCurrentMatch);

  setTabOrder(lineEdit, listView);
  setTabOrder(listView, buttonFindText);
  setTabOrder(buttonFindText, buttonFindFunc);
  setTabOrder(buttonFindFunc, buttonFindGlobalData);
  setTabOrder(buttonFindGlobalData, buttonFindSrcFile);
  setTabOrder(buttonFindSrcFile, buttonFindPrev);
  setTabOrder(buttonFindPrev, buttonFindNext);
}

// Sets the fixed texts, icons and tips. The window title, the mode title and "3 of 3" are
// placeholders that UpdateModeTitle() and UpdateMatchInfo() replace.
void CQuickFindWidget::RetranslateUi() {
  setWindowTitle(QStringLiteral("Find Function"));
  labelTitle->setText(QStringLiteral("Find Text"));
  labelMatchInfo->setText(QStringLiteral("3 of 3"));
  labelMatches->setText(QStringLiteral("Matches"));
  labelCurrentMatch->setText(QStringLiteral("Current Match"));
  const struct {
    QToolButton* Button;
    const char* Icon;
    const char* Tip;
    const char* Status;
    int IconSize;
  } buttons[] = {
      {buttonFindText, "document-search-text.png", "Find Text (Ctrl+F)", "Find Text", 0},
      {buttonFindFunc, "document-search-func.png", "Find Function (Ctrl+M)", "Find Function", 0},
      {buttonFindGlobalData, "document-search-symbol.png", "Find Global Data (Ctrl+J)", "Find Global Data",
       0},
      {buttonFindSrcFile, "document-search-file.png", "Find Source File (Ctrl+K)", "Find Source File", 0},
      {buttonFindPrev, "arrow-left.png", "Previous Match (Shift+F3)", "", 0},
      {buttonFindNext, "arrow-right.png", "Next Match (F3)", "", 0},
      {buttonMatchCase, "match-case.png", "Match Case", "Match Case", 19},
      {buttonMatchWord, "match-word.png", "Match Whole Word", "Match Whole Word", 19},
      {buttonUseWildcards, "match-wildcards.png", "Use Unix Style Wildcards", "Use Unix Style Wildcards", 19},
      {buttonUseRegexp, "match-regexp.png", "Use Regular Expressions", "Use Regular Expressions", 19},
      {buttonSearchInlineAsm, "match-inline-disassembly.png", "Search Inline Disassembly",
       "Search Inline Disassembly", 16},
      {buttonShowMatches, "rows.png", "Show Matches (Ctrl+1)", "Show Matches", 0},
      {buttonShowCurrentMatch, "edit-rule.png", "Show Current Match (Ctrl+2)", "Show Current Match", 0},
  };
  for (const auto& b : buttons) {
    b.Button->setIcon(QIcon(QStringLiteral(":/Resources/Icons/") + QString::fromLatin1(b.Icon)));
    // An IconSize of 0 in the table leaves the button's default icon size alone.
    if (b.IconSize) b.Button->setIconSize(QSize(b.IconSize, b.IconSize));
    b.Button->setToolTip(QString::fromLatin1(b.Tip));
    b.Button->setStatusTip(QString::fromLatin1(b.Status));
  }
}

// Builds the widgets first, then the model, proxy and delegates. UpdateItemSizeHint() has to run
// before the minimum heights, which are multiples of the row height it computes.
void CQuickFindWidget::InitWidgets() {
  SetupUi();
  RetranslateUi();
  m_model = new QStringListModel(this);
  {
    QPalette palette = listView->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      palette.setColor(group, QPalette::Highlight, Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT));
      palette.setColor(group, QPalette::HighlightedText, Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT_TEXT));
    }
    listView->setPalette(palette);
  }
  {
    // The context list's selection looks the same with or without the focus.
    QPalette palette = listWidgetContext->palette();
    // Both colours are read before the loop, which overwrites the palette groups they come from.
    const QColor highlight = palette.color(QPalette::Inactive, QPalette::Highlight);
    const QColor text = palette.color(QPalette::Inactive, QPalette::HighlightedText);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      palette.setColor(group, QPalette::Highlight, highlight);
      palette.setColor(group, QPalette::HighlightedText, text);
    }
    listWidgetContext->setPalette(palette);
  }
  setFocusProxy(lineEdit);
  // Qt deletes the popup after close(), but by way of deleteLater(). Code that runs on after
  // Finish() in the same call, as in Cancel(), depends on the members still being there.
  setAttribute(Qt::WA_DeleteOnClose);
  // Reserves room for the widest title, so that changing the mode doesn't change the label's
  // width.
  labelTitle->setMinimumWidth(
      labelTitle->fontMetrics().horizontalAdvance(QStringLiteral(" Find Global Data ")));
  UpdateModeTitle();
  UpdateItemSizeHint();
  const int scrollExtent = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  listWidgetContext->setItemDelegate(
      new CQuickFindWidgetItemDelegate(CQuickFindWidgetItemDelegate::CONTEXT_LIST, listWidgetContext));
  // Nine rows hold the match line with four lines above and four below, as UpdateContextList()
  // fills them, plus room for the horizontal scroll bar.
  listWidgetContext->setMinimumHeight(9 * g_itemSizeHint.height() + scrollExtent);
  m_proxy = new CCompletionModel(this);
  m_proxy->setSourceModel(m_model);
  listView->setItemDelegate(
      new CQuickFindWidgetItemDelegate(CQuickFindWidgetItemDelegate::MATCH_LIST, listView));
  listView->SetMaxRows(10);
  listView->setModel(m_proxy);
  listView->setTextElideMode(Qt::ElideNone);
  listView->setMinimumHeight(5 * g_itemSizeHint.height() + scrollExtent);
  buttonShowMatches->setShortcut(QKeySequence(QStringLiteral("Ctrl+1")));
  buttonShowCurrentMatch->setShortcut(QKeySequence(QStringLiteral("Ctrl+2")));
  CreateSizeGrips();
}

// Must run after InitWidgets(): setModel() gives the list a new selection model, so a connection
// made earlier would be to the wrong object. The word, wildcard and expression buttons go through
// slots that keep them exclusive, while match case starts a new search directly.
void CQuickFindWidget::ConnectSignals() {
  connect(listView, &QAbstractItemView::activated, this, &CQuickFindWidget::OnMatchListItemActivated);
  connect(listWidgetContext, &QAbstractItemView::activated, this,
          &CQuickFindWidget::OnMatchListItemActivated);
  connect(listView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &CQuickFindWidget::OnMatchListSelectionChanged);
  connect(m_proxy, &QAbstractItemModel::layoutChanged, this, &CQuickFindWidget::OnDataLayoutChanged);
  connect(lineEdit, &QLineEdit::returnPressed, this, &CQuickFindWidget::OnLineEditReturnPressed);
  connect(lineEdit, &QLineEdit::textChanged, this, &CQuickFindWidget::OnLineEditTextChanged);
  connect(buttonMatchWord, &QToolButton::toggled, this, &CQuickFindWidget::OnButtonMatchWordPressed);
  connect(buttonUseWildcards, &QToolButton::toggled, this, &CQuickFindWidget::OnButtonUseWildcardsPressed);
  connect(buttonUseRegexp, &QToolButton::toggled, this, &CQuickFindWidget::OnButtonUseRegexpPressed);
  connect(buttonMatchCase, &QToolButton::toggled, this, &CQuickFindWidget::OnSearchSettingChanged);
  connect(buttonFindFunc, &QToolButton::pressed, this, &CQuickFindWidget::OnButtonFindFuncPressed);
  connect(buttonFindSrcFile, &QToolButton::pressed, this, &CQuickFindWidget::OnButtonFindSrcFilePressed);
  connect(buttonFindText, &QToolButton::pressed, this, &CQuickFindWidget::OnButtonFindTextPressed);
  connect(buttonFindGlobalData, &QToolButton::pressed, this,
          &CQuickFindWidget::OnButtonFindGlobalDataPressed);
  connect(buttonFindNext, &QToolButton::pressed, this, &CQuickFindWidget::OnButtonFindNextPressed);
  connect(buttonFindPrev, &QToolButton::pressed, this, &CQuickFindWidget::OnButtonFindPrevPressed);
  connect(buttonShowMatches, &QToolButton::toggled, this, &CQuickFindWidget::OnButtonMatchListToggled);
  connect(buttonShowCurrentMatch, &QToolButton::toggled, this,
          &CQuickFindWidget::OnButtonCurrentMatchToggled);
  connect(buttonSearchInlineAsm, &QToolButton::toggled, this,
          &CQuickFindWidget::OnButtonSearchInlineAsmToggled);
  // Passes the popup's own signal on to the editor. A length of 0 places the cursor without
  // selecting text, which is how the start position is restored.
  connect(this, &CQuickFindWidget::MatchSelected, this, [](U32 fileNo, QPoint pos, int length) {
    if (g_hooks && g_hooks->SelectTextIn) g_hooks->SelectTextIn(fileNo, pos, length);
  });
  // The popup, its field and its grip need no filters of their own: the base filters every event of the
  // application, and a second filter would run the show, hide and deactivation handling twice.
}

void CQuickFindWidget::CreateSizeGrips() {
  m_gripBottomRight = new QSizeGrip(this);
  m_gripBottomRight->resize(m_gripBottomRight->sizeHint());
  m_gripBottomLeft = new QSizeGrip(this);
  m_gripBottomLeft->resize(m_gripBottomLeft->sizeHint());
  PlaceSizeGrips();
}

// Keeps the grips in the two bottom corners; called again on each resize. In a popup 308 wide, a
// grip 16 wide goes to 307 - 15 = 292. Raising them is needed because frameDialog covers the whole
// popup.
void CQuickFindWidget::PlaceSizeGrips() {
  const QRect r = rect();
  m_gripBottomRight->move(r.right() - m_gripBottomRight->rect().right(),
                          r.bottom() - m_gripBottomRight->rect().bottom());
  m_gripBottomLeft->move(r.left() - m_gripBottomLeft->rect().left(),
                         r.bottom() - m_gripBottomLeft->rect().bottom());
  m_gripBottomRight->raise();
  m_gripBottomLeft->raise();
}

// Has to run before RebuildMatchList(), which measures the rows with the list's font.
void CQuickFindWidget::SetListFont(const QFont& font) {
  for (QAbstractItemView* view :
       {static_cast<QAbstractItemView*>(listView), static_cast<QAbstractItemView*>(listWidgetContext)}) {
    view->setFont(font);
    view->viewport()->setFont(font);
  }
}

void CQuickFindWidget::UpdateModeTitle() {
  labelTitle->setText(QStringLiteral("Find ") + QString::fromLatin1(kModeTitles[g_mode]));
  // The title the window list and the accessibility tools name the popup by.
  setWindowTitle(labelTitle->text());
}

// ---- modes and settings

void CQuickFindWidget::SetFindMode(QUICK_FIND_MODES mode) {
  // Runs while g_mode still names the mode being left, so that text mode's options are stored
  // before the branch below unchecks the buttons.
  SaveSettings(false);
  g_mode = mode;
  listView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  if (mode != QF_TEXT) {
    SetListFont(Util_GetFont(FONT_APP));
    m_windowName = QString::fromLatin1(kWindowNames[mode]);
    for (QToolButton* b : {buttonShowCurrentMatch, buttonUseRegexp, buttonMatchCase, buttonMatchWord}) {
      // Without the blocker each unchecked button would start a search of its own while the mode
      // is only half switched.
      const QSignalBlocker quiet(b);
      b->setChecked(false);
    }
    buttonShowMatches->setChecked(true);
    frameViewButtons->hide();
    frameOptions->hide();
    // Outside text mode every search starts at 0, which is the default used when this table has no
    // entry for a row.
    g_matchStartOffsets.clear();
  } else {
    SetListFont(Util_GetFont(FONT_SRC_CODE));
    m_windowName.clear();
    frameViewButtons->show();
    frameOptions->show();
  }
  LoadSettings();
  // Rebuilt here in any case, because the buttons emit nothing when the loaded state equals the
  // present one. The pattern comes first, since text mode makes one row per match, and the sort
  // keys are dropped before the proxy compares rows again.
  BuildPattern();
  RebuildMatchList();
  m_proxy->ResetSortKeys();
  m_proxy->invalidate();
  m_proxy->sort(0, Qt::AscendingOrder);
  UpdateMatchInfo();
  // Sets m_currentMatchPos, which UpdateContextList() reads next.
  UpdateCurrentMatch();
  UpdateContextList();
  UpdateModeTitle();
  frameCurrentMatch->setVisible(buttonShowCurrentMatch->isChecked());
  OnDisplayModeChanged();
  frameMatchList->setVisible(buttonShowMatches->isChecked());
  OnDisplayModeChanged();
}

// Loads the option buttons in text mode only, since the other modes force them to fixed states.
// The anchor and size are read in every mode, but the constructor is the one place that applies
// the size.
void CQuickFindWidget::LoadSettings() {
  const QStringList groups = SettingsGroups();
  auto flag = [&](const char* key) {
    return AppData_GetValue(groups, QString::fromLatin1(key), 0).toInt() != 0;
  };
  if (g_mode == QF_TEXT) {
    buttonShowMatches->setChecked(AppData_GetValue(groups, QStringLiteral("ShowMatches"), false).toBool());
    buttonShowCurrentMatch->setChecked(
        AppData_GetValue(groups, QStringLiteral("ShowCurrentMatch"), false).toBool());
    buttonMatchCase->setChecked(flag("MatchCase"));
    buttonMatchWord->setChecked(flag("MatchWord"));
    buttonUseRegexp->setChecked(flag("UseRegexp"));
    buttonSearchInlineAsm->setChecked(flag("SearchInlineAsm"));
  }
  m_anchorOffset = AppData_GetValue(groups, QStringLiteral("AnchorOffset"), QPointF(0, 0)).toPointF();
  m_anchor = AppData_GetValue(groups, QStringLiteral("Anchor"), 1).toInt();
  m_storedSize = QSize(AppData_GetValue(groups, QStringLiteral("Width"), 200).toInt(),
                       AppData_GetValue(groups, QStringLiteral("Height"), 0).toInt());
  // The offsets are fractions of the reference widget's size, so clamping a stored value to -1..1
  // keeps the popup within one width or height of its anchor point.
  m_anchorOffset.setX(qBound(-1.0, m_anchorOffset.x(), 1.0));
  m_anchorOffset.setY(qBound(-1.0, m_anchorOffset.y(), 1.0));
}

// Skips the options outside text mode, where the buttons hold forced states that would replace the
// user's choice. Geometry is written by the destructor alone, after the Hide event has refreshed
// the anchor.
void CQuickFindWidget::SaveSettings(bool withGeometry) {
  const QStringList groups = SettingsGroups();
  if (g_mode == QF_TEXT) {
    AppData_SetValue(groups, QStringLiteral("ShowMatches"), buttonShowMatches->isChecked());
    AppData_SetValue(groups, QStringLiteral("ShowCurrentMatch"), buttonShowCurrentMatch->isChecked());
    AppData_SetValue(groups, QStringLiteral("MatchCase"), buttonMatchCase->isChecked());
    AppData_SetValue(groups, QStringLiteral("MatchWord"), buttonMatchWord->isChecked());
    AppData_SetValue(groups, QStringLiteral("UseRegexp"), buttonUseRegexp->isChecked());
    AppData_SetValue(groups, QStringLiteral("SearchInlineAsm"), buttonSearchInlineAsm->isChecked());
  }
  if (withGeometry) {
    AppData_SetValue(groups, QStringLiteral("AnchorOffset"), m_anchorOffset);
    AppData_SetValue(groups, QStringLiteral("Anchor"), m_anchor);
    AppData_SetValue(groups, QStringLiteral("Width"), width());
    AppData_SetValue(groups, QStringLiteral("Height"), height());
  }
}

// A different mode clears the field and switches. For the mode already shown a mouse click does
// nothing; its keyboard shortcut, flagged by m_shortcut, leads on to a command.
void CQuickFindWidget::ModeButton(QUICK_FIND_MODES mode) {
  if (g_mode != mode) {
    lineEdit->clear();
    SetFindMode(mode);
    return;
  }
  if (!m_shortcut) return;
  // The shortcut of the mode already shown asks for more: the window of that kind, or find in files.
  if (mode == QF_TEXT) {
    // Copied before Cancel() closes the popup the field belongs to.
    const QString text = lineEdit->text();
    Cancel();
    CmdTable_ExecuteCommand(CommandId("Find.TextInFiles"), text);
  } else {
    CmdTable_ExecuteCommand(CommandId("Window.Show"), m_windowName, QStringLiteral("1"));
    Cancel();
  }
}

void CQuickFindWidget::OnButtonFindFuncPressed() { ModeButton(QF_FUNCTION); }
void CQuickFindWidget::OnButtonFindSrcFilePressed() { ModeButton(QF_SOURCE_FILE); }
void CQuickFindWidget::OnButtonFindTextPressed() { ModeButton(QF_TEXT); }
void CQuickFindWidget::OnButtonFindGlobalDataPressed() { ModeButton(QF_GLOBAL_DATA); }

// Keeps at most one of the three options checked, because BuildPattern() follows a single one of
// them. Unchecking the active option leaves all three off, which means a plain text search.
void CQuickFindWidget::ExclusiveOption(QToolButton* toggled) {
  if (toggled->isChecked()) {
    for (QToolButton* b : {buttonMatchWord, buttonUseWildcards, buttonUseRegexp}) {
      if (b == toggled) continue;
      // The other buttons change silently; otherwise each would call back into this method and
      // repeat the search.
      const QSignalBlocker quiet(b);
      b->setChecked(false);
    }
  }
  OnSearchSettingChanged();
}

void CQuickFindWidget::OnButtonMatchWordPressed() { ExclusiveOption(buttonMatchWord); }
void CQuickFindWidget::OnButtonUseWildcardsPressed() { ExclusiveOption(buttonUseWildcards); }
void CQuickFindWidget::OnButtonUseRegexpPressed() { ExclusiveOption(buttonUseRegexp); }
void CQuickFindWidget::OnButtonSearchInlineAsmToggled() { OnSearchSettingChanged(); }

void CQuickFindWidget::OnButtonMatchListToggled() {
  frameMatchList->setVisible(buttonShowMatches->isChecked());
  OnDisplayModeChanged();
}

void CQuickFindWidget::OnButtonCurrentMatchToggled() {
  frameCurrentMatch->setVisible(buttonShowCurrentMatch->isChecked());
  OnDisplayModeChanged();
}

// Fits the popup's height to the parts shown. With the match list visible it may grow freely;
// without it the popup shrinks, and with neither part shown its height is pinned to the minimum.
// While the list is hidden, labelMatches takes over the "Current Match" title, so the separate
// label is hidden too.
void CQuickFindWidget::OnDisplayModeChanged() {
  if (buttonShowMatches->isChecked()) {
    labelMatches->setText(QStringLiteral("Matches"));
    labelCurrentMatch->show();
    setMaximumHeight(QWIDGETSIZE_MAX);
    return;
  }
  const bool current = buttonShowCurrentMatch->isChecked();
  labelMatches->setText(current ? QStringLiteral("Current Match") : QString());
  if (current) labelCurrentMatch->hide();
  frameDialog->updateGeometry();
  // Gives the layout up to 100 ms to take in the frames just shown or hidden, so that the resize
  // below works with the new minimum. Leaving out user input keeps a key or click from re-entering
  // the popup meanwhile.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 100);
  // A height of 0 asks for the smallest size the layout allows.
  resize(width(), 0);
  setMaximumHeight(current ? QWIDGETSIZE_MAX : minimumSizeHint().height());
}

// ---- keys, stepping and the end of the popup

void CQuickFindWidget::OnButtonFindNextPressed() {
  // Steps through the filtered rows and wraps: with 3 rows, row 2 goes on to row 0. The selection
  // change then updates the match, labels and context. With no current row the sibling is an
  // invalid index, so an empty list selects nothing.
  const int n = m_proxy->rowCount();
  const QModelIndex current = listView->currentIndex();
  const int r = current.row();
  listView->setCurrentIndex(current.sibling(r < n - 1 ? r + 1 : 0, 0));
}

void CQuickFindWidget::OnButtonFindPrevPressed() {
  const int n = m_proxy->rowCount();
  const QModelIndex current = listView->currentIndex();
  const int r = current.row();
  // Wraps the other way, from row 0 to the last row.
  listView->setCurrentIndex(current.sibling(r > 0 ? r - 1 : n - 1, 0));
}

// Handles the keys that act on the list or popup while the user types; true means the field must
// not see the key. Forwarded keys pass the event filter again with the list as their target, so Up
// on the first row ends in OnKeyPressed() there.
bool CQuickFindWidget::OnLineEditKeyPressed(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      CloseByKey();
      return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      QCoreApplication::sendEvent(listView, event);
      return true;
    case Qt::Key_Home:
    case Qt::Key_End:
      // Plain Home and End move the cursor in the field; with Ctrl they jump to the ends of the
      // list.
      if (!(event->modifiers() & Qt::ControlModifier)) return false;
      QCoreApplication::sendEvent(listView, event);
      return true;
    default:
      return false;
  }
}

void CQuickFindWidget::CloseByKey() {
  // A text search ends on the match the user stepped to, as when the popup loses the activation (Return
  // only steps on); the other modes go back to where the editor was.
  if (g_mode == QF_TEXT)
    AcceptMatch();
  else
    Cancel();
}

// Handles the keys common to the field, the list and the buttons, and returns true when the key is
// used up. eventFilter() calls it for whichever of them receives the key.
bool CQuickFindWidget::OnKeyPressed(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    CloseByKey();
    return true;
  }
  // A text search goes on to the next match (Shift: the previous) and keeps the keys: a Return that left
  // the popup would reach the editor and replace the selected match.
  if (g_mode == QF_TEXT && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    if (event->modifiers() & Qt::ShiftModifier)
      OnButtonFindPrevPressed();
    else
      OnButtonFindNextPressed();
    return true;
  }
  // Up on the first row leaves the list and returns to the field above it.
  if (event->key() == Qt::Key_Up && listView->currentIndex().row() == 0) {
    lineEdit->setFocus();
    return true;
  }
  // The command shortcuts are looked up at each key press, so a changed binding works at once.
  // Just one key combination is compared; a shortcut made of several strokes in a row doesn't
  // match.
  const QKeySequence pressed(event->keyCombination());
  const struct {
    QKeySequence Keys;
    void (CQuickFindWidget::*Slot)();
  } keys[] = {
      {QKeySequence(QStringLiteral("F3")), &CQuickFindWidget::OnButtonFindNextPressed},
      {QKeySequence(QStringLiteral("Shift+F3")), &CQuickFindWidget::OnButtonFindPrevPressed},
      {QKeySequence(CmdTable_GetShortcut(CommandId("Find.Text"))),
       &CQuickFindWidget::OnButtonFindTextPressed},
      {QKeySequence(CmdTable_GetShortcut(CommandId("Find.Function"))),
       &CQuickFindWidget::OnButtonFindFuncPressed},
      {QKeySequence(CmdTable_GetShortcut(CommandId("Find.SourceFile"))),
       &CQuickFindWidget::OnButtonFindSrcFilePressed},
      {QKeySequence(CmdTable_GetShortcut(CommandId("Find.GlobalData"))),
       &CQuickFindWidget::OnButtonFindGlobalDataPressed},
  };
  for (const auto& k : keys) {
    // A command without a shortcut yields an empty sequence, which is skipped.
    if (k.Keys.isEmpty() || k.Keys != pressed) continue;
    // Tells ModeButton() that the mode came from the keyboard. The slot may close the popup, and
    // resetting the flag afterwards relies on Qt putting off the deletion.
    m_shortcut = true;
    (this->*k.Slot)();
    m_shortcut = false;
    return true;
  }
  return false;
}

void CQuickFindWidget::OnMouseButtonPressed(QMouseEvent* event) {
  // The grab area reaches 10 pixels beyond the title bar on each side. geometry() is relative to
  // the bar's parent, so the pointer is mapped into that widget before the test.
  const QRect bar = frameTitleBar->geometry().adjusted(-10, -10, 10, 10);
  if (!bar.contains(frameTitleBar->parentWidget()->mapFrom(this, event->position().toPoint()))) return;
  m_titleBarDrag = true;
  m_dragStartPointer = event->globalPosition().toPoint();
  m_dragStartPos = GlobalTopLeft();
}

void CQuickFindWidget::OnMouseMoved(QMouseEvent* event) {
  if (!m_titleBarDrag) return;
  // Computed from the start of the drag rather than from the last move, so errors don't add up: a
  // pointer that went from 500 to 520 puts a popup that began at 100 at 120.
  MoveTo(m_dragStartPos + event->globalPosition().toPoint() - m_dragStartPointer);
}

void CQuickFindWidget::OnMatchListItemActivated() {
  // Ignores an activation that arrives when the popup is already hidden.
  if (isVisible()) AcceptMatch();
}

void CQuickFindWidget::OnLineEditReturnPressed() {
  // Reached in the symbol and file modes; in text mode the event filter uses Return for stepping
  // before the field sees it.
  if (isVisible()) AcceptMatch();
}

void CQuickFindWidget::OnLineEditTextChanged() {
  // Text set before the popup is shown starts no search here, because OnShow() runs one.
  if (isVisible()) OnSearchSettingChanged();
}

void CQuickFindWidget::OnMatchListSelectionChanged() {
  // Must come first, since it sets the position that the context list is built around.
  UpdateCurrentMatch();
  UpdateMatchInfo();
  UpdateContextList();
}

// Translates the view's current row into a source row, the index that m_symbols and m_srcFilePaths
// use. Returns -1 when nothing is selected.
int CQuickFindWidget::CurrentSourceRow() const {
  const QModelIndex current = listView->currentIndex();
  return current.isValid() ? m_proxy->mapToSource(current).row() : -1;
}

void CQuickFindWidget::Finish() {
  // Set before close(), because the Close event reaches eventFilter() during that call and would
  // otherwise be handled as a close from outside.
  m_finished = true;
  close();
}

// A close the popup did not ask for (the window system gave the activation to another window, a click
// outside): a text search stays with the find dialog, the other modes put the cursor back.
void CQuickFindWidget::OnClosedFromOutside() {
  m_finished = true;
  // While the application shuts down, neither the hooks nor the editor are called any more.
  if (QCoreApplication::closingDown()) return;
  if (GetCurrentMode() == QF_TEXT) {
    if (g_hooks && g_hooks->HandOverSearchText) g_hooks->HandOverSearchText(lineEdit->text());
  } else {
    emit MatchSelected(g_hooks && g_hooks->GetActiveFileNo ? g_hooks->GetActiveFileNo() : 0,
                       m_initialCursorPos, 0);
  }
}

void CQuickFindWidget::AcceptMatch() {
  // The console records the search the user made: the mode's find command with the text accepted, not the
  // word the popup opened with, so that a recorded script opens the popup on it again.
  static const char* const kCommands[] = {"Find.Function", "Find.GlobalData", "Find.SourceFile", "Find.Text"};
  const int mode = GetCurrentMode();
  const QString text = lineEdit->text();
  // The echoed text and mode are remembered, so accepting the same search again doesn't print it
  // twice. An empty field isn't echoed.
  if (mode >= 0 && mode < 4 && !text.isEmpty() && (text != m_echoedText || mode != m_echoedMode)) {
    m_echoedText = text;
    m_echoedMode = mode;
    CCommandConsole::GetInstance()->PrintCallEcho(CommandId(kCommands[mode]), {text});
  }
  switch (GetCurrentMode()) {
    case QF_FUNCTION:
    case QF_GLOBAL_DATA:
      ShowSymbol();
      break;
    case QF_SOURCE_FILE:
      OpenSourceFile();
      break;
    case QF_TEXT:
      // The text as typed: the dialog applies its own options to it, so an escaped copy would find nothing.
      if (g_hooks && g_hooks->HandOverSearchText) g_hooks->HandOverSearchText(lineEdit->text());
      Finish();
      break;
  }
}

void CQuickFindWidget::Cancel() {
  // Closes first, then sends the cursor back to where it was when the search began. The emit still
  // reads a member, which works because the deletion is deferred.
  Finish();
  emit MatchSelected(g_hooks && g_hooks->GetActiveFileNo ? g_hooks->GetActiveFileNo() : 0, m_initialCursorPos,
                     0);
}

// Shows the selected symbol's source and, for a function whose source file doesn't exist, its
// disassembly too. The disassembly is asked for by name if the name resolves, else by source
// location if that has code, else by address. Without a selection the popup just closes.
void CQuickFindWidget::ShowSymbol() {
  const int row = CurrentSourceRow();
  const ELF_SYM_HANDLE handle = row >= 0 ? m_symbols.value(row, 0) : 0;
  if (handle == 0) {
    Finish();
    return;
  }
  // An entry of the ELF symbol table named with a scope is shown by its address.
  if ((handle >> 52) == 0xB23 && (handle & (U64(1) << 51)) &&
      ELFW_GetQualifiedSymbolName(handle, false) != ELFW_GetSymbolName(handle)) {
    ShowFunctionAtAddress(handle);
    return;
  }
  const CSrcLoc loc = ELFW_GetSymbolSrcLoc(handle);
  const QString locText = loc.ToDisplayString();
  const QString name = ELFW_GetQualifiedSymbolName(handle, false);
  if (loc.IsValid())
    CmdTable_ExecuteCommand(CommandId("Show.Source"), locText);
  else
    LogCatalogueError(kMsgCannotShowSource, name);
  if (ELFW_IsFunction(handle) && !ELFW_SrcFileExists(loc.FileNo)) {
    // Starts as a failure, so an empty name, which is never resolved, falls through to the
    // location or the address.
    int status = -1;
    {
      // The lock covers the name lookup alone and is released before any command runs.
      QMutexLocker lock(&ELFW_Lock);
      if (!name.isEmpty()) ELFW_ResolveAddrText(name, &status);
    }
    if (!name.isEmpty() && status >= 0) {
      CmdTable_ExecuteCommand(CommandId("Show.Disassembly"), name);
    } else if (loc.IsValid() && ELFW_SrcLocHasCode(loc)) {
      CmdTable_ExecuteCommand(CommandId("Show.Disassembly"), locText);
    } else {
      const U64 address = ELFW_GetSymbolAddr(handle, true);
      // An address with all bits set stands for no address, so the failure is logged and no
      // disassembly is opened.
      if (address == ~U64(0)) {
        LogCatalogueError(kMsgCannotShowDisassembly, name);
        Finish();
        return;
      }
      CmdTable_ExecuteCommand(CommandId("Show.Disassembly"), HexAddress(address));
    }
  }
  Finish();
}

// Works from the first address of the function's range instead of its name: the source location is
// looked up there, and the disassembly is opened at that address if the source file doesn't exist.
// Missing source is merely logged as information. A handle that isn't a function just closes the
// popup.
void CQuickFindWidget::ShowFunctionAtAddress(ELF_SYM_HANDLE handle) {
  if (handle != 0 && ELFW_IsFunction(handle)) {
    const U64 start = ELFW_GetSymbolAddrRange(handle).first;
    const CSrcLoc loc = ELFW_GetSrcLocAt(start);
    if (loc.IsValid())
      CmdTable_ExecuteCommand(CommandId("Show.Source"), loc.ToDisplayString());
    else
      Log_Info(QStringLiteral("Show.Source (\"") + ELFW_GetQualifiedSymbolName(handle, false) +
               QStringLiteral("\"): no source info"));
    if (!ELFW_SrcFileExists(loc.FileNo))
      CmdTable_ExecuteCommand(CommandId("Show.Disassembly"), HexAddress(start));
  }
  Finish();
}

void CQuickFindWidget::OpenSourceFile() {
  const int row = CurrentSourceRow();
  const QString path = row >= 0 ? m_srcFilePaths.value(row) : QString();
  // With no file selected the popup stays open, so the user can go on typing.
  if (path.isEmpty()) return;
  Finish();
  CmdTable_ExecuteCommand(CommandId("File.Open"), path);
}

// ---- placement

QPoint CQuickFindWidget::GetAnchoredPos() const {
  // Turns the stored anchor and offset into a top left position in the reference widget's
  // coordinates. The anchor names a point of the reference and the same point of the popup: 0 is
  // the top left corner, 1 top right, 2 bottom right, 3 bottom left, and 4 the point
  // Util_RectAnchorPoint() gives for it.
  const QWidget* reference = GetReferenceWidget();
  if (!reference) return QPoint();
  const QRect r = reference->rect();
  QPointF p = Util_RectAnchorPoint(r, m_anchor);
  // The offset scales with the reference: an x of 0.02 moves the popup 20 pixels when the
  // reference is 1000 wide.
  p += QPointF(r.width() * m_anchorOffset.x(), r.height() * m_anchorOffset.y());
  const QRect f = frameGeometry();
  switch (m_anchor) {
    case 1:
      // Moves from the popup's right edge to its left one, here 307 pixels for a frame 308 wide.
      p -= QPointF(f.right() - f.left(), 0);
      break;
    case 2:
      p -= QPointF(f.right() - f.left(), f.bottom() - f.top());
      break;
    case 3:
      p -= QPointF(0, f.bottom() - f.top());
      break;
    case 4:
      p -= QPointF(Util_RectAnchorPoint(f, 4) - f.topLeft());
      break;
    default:
      break;
  }
  return p.toPoint();
}

// Compares each of the five anchor points of the popup with the same point of the reference and
// returns the closest pair, with corner set to the reference's point in its own coordinates.
// Distances are the sum of the x and y differences; on a tie the lower number wins.
int CQuickFindWidget::FindNearestAnchor(QPoint* corner) const {
  const QWidget* reference = GetReferenceWidget();
  if (!reference) {
    *corner = QPoint(0, 0);
    return m_anchor;
  }
  const QRect r = reference->rect();
  const QRect f = frameGeometry();
  int best = 0, bestLength = INT_MAX;
  for (int k = 0; k <= 4; ++k) {
    const int length =
        (reference->mapFromGlobal(Util_RectAnchorPoint(f, k)) - Util_RectAnchorPoint(r, k)).manhattanLength();
    if (length < bestLength) {
      bestLength = length;
      best = k;
    }
  }
  *corner = Util_RectAnchorPoint(r, best);
  return best;
}

// The inverse of GetAnchoredPos(), run when the popup hides. The distance is kept as a fraction,
// so the popup keeps its relative place after the reference is resized: 50 pixels left of the
// corner of a reference 1000 wide is stored as -0.05.
void CQuickFindWidget::StoreAnchor() {
  const QWidget* reference = GetReferenceWidget();
  if (!reference) return;
  QPoint corner;
  m_anchor = FindNearestAnchor(&corner);
  const QPoint c = reference->mapFromGlobal(Util_RectAnchorPoint(frameGeometry(), m_anchor));
  const int w = reference->width(), h = reference->height();
  // A reference without width or height would divide by zero, so the former offset is kept in that
  // case.
  if (w > 0) m_anchorOffset.setX(qMin(1.0, double(c.x() - corner.x()) / w));
  if (h > 0) m_anchorOffset.setY(qMin(1.0, double(c.y() - corner.y()) / h));
}

void CQuickFindWidget::OnShow() {
  // Runs the search for text that was set before the popup became visible, as
  // OnLineEditTextChanged() skipped it.
  if (isVisible()) OnSearchSettingChanged();
  // With the text selected, the first typed character replaces it. The focus set next ends up in
  // the field, which is the popup's focus proxy.
  lineEdit->selectAll();
  setFocus();
  if (QWidget* reference = GetReferenceWidget()) MoveTo(reference->mapToGlobal(GetAnchoredPos()));
}

// Sees the events of the whole application, so each branch first checks which object is concerned.
// True stops an event here; what isn't used up goes on to the base class.
bool CQuickFindWidget::eventFilter(QObject* watched, QEvent* event) {
  if (!m_initialized) return false;
  if (watched == lineEdit && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // The find shortcuts and F3 are the popup's even while the field has the keys (some would edit it).
    if (OnLineEditKeyPressed(key) || OnKeyPressed(key)) return true;
  }
  // Keys go to the focused child of the popup (the list, a button): its keys are the popup's too.
  if (event->type() == QEvent::KeyPress && watched != this && watched != lineEdit &&
      watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this &&
      OnKeyPressed(static_cast<QKeyEvent*>(event)))
    return true;
  // Swallowing the paint event hides this grip, though it still reacts to the mouse.
  if (watched == m_gripBottomRight && event->type() == QEvent::Paint) {
    event->ignore();
    return true;
  }
  if (watched == this) {
    switch (event->type()) {
      case QEvent::KeyPress:
        if (OnKeyPressed(static_cast<QKeyEvent*>(event))) return true;
        break;
      case QEvent::Resize:
        PlaceSizeGrips();
        break;
      case QEvent::Show:
        OnShow();
        break;
      case QEvent::Hide:
        // The position has to be taken now, since the destructor writes the anchor to the settings
        // without computing it again.
        StoreAnchor();
        break;
      case QEvent::Close:
        // Finish() sets the flag before closing, so this handles only closes that neither accepted
        // nor cancelled.
        if (!m_finished) OnClosedFromOutside();
        break;
      case QEvent::WindowDeactivate:
        if (GetCurrentMode() == QF_TEXT)
          AcceptMatch();
        else
          Cancel();
        break;
      default:
        break;
    }
  }
  return CDockablePopup::eventFilter(watched, event);
}

// ---- matching

void CQuickFindWidget::BuildPattern() {
  // Translates the field and options into g_pattern and its case-sensitive twin. Without
  // wildcards, expression or whole word the text is searched literally, with no regular expression
  // at all. With whole word, "a.b" becomes "\b(a\.b)\b".
  QUICK_FIND_PATTERN pattern;
  const QString text = lineEdit->text();
  QString expression;
  if (buttonUseWildcards->isChecked()) {
    pattern.Text = text;
    expression = Util_WildcardUnixToRegExp(text);
  } else if (buttonUseRegexp->isChecked()) {
    pattern.Text = text;
    expression = text;
  } else {
    pattern.Text = QRegularExpression::escape(text);
    // An empty text stays empty even with whole word checked. Wrapped in word boundaries it would
    // no longer count as empty, and the tests of Text.isEmpty() would fail.
    if (!text.isEmpty() && buttonMatchWord->isChecked()) {
      pattern.Text = QStringLiteral("\\b(") + pattern.Text + QStringLiteral(")\\b");
    } else {
      pattern.IsLiteral = true;
      pattern.Literal = text;
    }
    expression = pattern.Text;
  }
  pattern.CaseSensitive = buttonMatchCase->isChecked();
  // Minimal matching: every quantifier and wildcard takes as little as it can.
  QRegularExpression::PatternOptions options = QRegularExpression::InvertedGreedinessOption;
  if (!pattern.CaseSensitive) options |= QRegularExpression::CaseInsensitiveOption;
  if (!pattern.IsLiteral) {
    // With minimal matching "a.*b" finds "aXb" in "aXbXb", not the whole text.
    pattern.Regex = QRegularExpression(expression, options);
    pattern.Regex.optimize();
  }
  g_pattern = pattern;
  g_exactPattern = pattern;
  if (!pattern.CaseSensitive) {
    // For a literal the flag alone is enough, because Find() passes it to indexOf(). A regular
    // expression carries the case rule in its options and needs them changed below.
    g_exactPattern.CaseSensitive = true;
    if (!pattern.IsLiteral) {
      g_exactPattern.Regex.setPatternOptions(options & ~QRegularExpression::CaseInsensitiveOption);
      g_exactPattern.Regex.optimize();
    }
  }
}

void CQuickFindWidget::OnSearchSettingChanged() {
  BuildPattern();
  // The source rows depend on the pattern in text mode alone, where there is one per match. The
  // other modes keep their rows and just filter and sort them anew.
  if (g_mode == QF_TEXT) RebuildMatchList();
  m_proxy->ResetSortKeys();
  m_proxy->invalidate();
  m_proxy->sort(0, Qt::AscendingOrder);
  UpdateCurrentMatch();
  UpdateContextList();
  UpdateMatchInfo();
  OnDataLayoutChanged();
}

// Refills the source model for the current mode, along with the tables that run parallel to its
// rows. Symbol and file rows follow the order of m_symbols and m_srcFilePaths, which lets a
// selected row be turned back into its handle or path.
void CQuickFindWidget::RebuildMatchList() {
  m_modelStrings.clear();
  g_rowLines.clear();
  switch (g_mode) {
    case QF_FUNCTION:
    case QF_GLOBAL_DATA:
      BuildSymbolList();
      m_modelStrings.reserve(m_symbols.size());
      for (ELF_SYM_HANDLE handle : m_symbols) m_modelStrings.append(ELFW_GetSymbolDisplayName(handle));
      break;
    case QF_SOURCE_FILE:
      m_modelStrings = m_srcFileNames;
      break;
    case QF_TEXT: {
      LoadDocumentLines();
      m_matchCounts.clear();
      g_matchStartOffsets.clear();
      // An empty field accepts no row in text mode: one row per line is enough then.
      const bool empty = g_pattern.Text.isEmpty();
      for (const QString& t : std::as_const(m_textLines)) {
        int count = 0;
        if (!empty) {
          // Steps one character past each match start, so overlapping matches count: "aa" occurs
          // twice in "aaa". What is stored is where the search began, not where it hit. For "foo"
          // in "foo foo" the offsets are 0 and 1, and searching from 1 finds the second word at 4.
          // Stepping by one also gets past matches of zero length.
          for (int start = 0, p; (p = g_pattern.Find(t, start)) >= 0; start = p + 1) {
            ++count;
            g_matchStartOffsets.append(start);
          }
        }
        // A line without a match still gets one row, which needs an entry here to keep the table
        // parallel; the proxy filters that row out.
        if (count == 0) g_matchStartOffsets.append(0);
        m_matchCounts.append(count);
      }
      for (int i = 0; i < m_textLines.size(); ++i) {
        // Repeats the line once per match, in the order in which the offsets were appended.
        for (int k = qMax(m_matchCounts.at(i), 1); k > 0; --k) {
          m_modelStrings.append(m_textLines.at(i));
          g_rowLines.append(i);
        }
      }
      break;
    }
  }
  // The proxy filters by this list rather than by the model, so it must be in place before
  // setStringList() resets the model and the rows are filtered again.
  g_rowTexts = m_modelStrings;
  m_proxy->ResetSortKeys();
  m_model->setStringList(m_modelStrings);
  UpdateItemSizeHint();
  listWidgetContext->setMinimumHeight(9 * g_itemSizeHint.height() +
                                      style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

void CQuickFindWidget::BuildSymbolList() {
  m_symbols.clear();
  QList<ELF_SYM_HANDLE> list;
  {
    // The lock is held just while the list is fetched; the sorting happens after its release.
    QMutexLocker lock(&ELFW_Lock);
    if (g_mode == QF_FUNCTION)
      list = ELFW_GetFunctions();
    else if (g_mode == QF_GLOBAL_DATA)
      list = ELFW_GlobalVariables();
  }
  // Keyed by the lower-case name, which sorts regardless of case. A multi map is needed so that
  // symbols sharing a name, such as overloads, all stay in the list.
  QMultiMap<QString, ELF_SYM_HANDLE> ordered;
  for (ELF_SYM_HANDLE handle : std::as_const(list))
    ordered.insert(ELFW_GetSymbolName(handle).toLower(), handle);
  m_symbols = ordered.values();
}

// Takes the paths for source file mode. They are sorted before the names are built, because
// BuildSourceFileNames() recognises duplicates by comparing neighbours.
void CQuickFindWidget::SetSourceFiles(const QStringList& paths) {
  QStringList clean;
  clean.reserve(paths.size());
  for (const QString& path : paths) clean.append(QDir::cleanPath(Util_NormalizePath(path)));
  m_srcFilePaths = SortByFileName(clean);
  BuildSourceFileNames();
  RebuildMatchList();
}

QStringList CQuickFindWidget::SortByFileName(const QStringList& paths) {
  QMultiMap<QString, QString> ordered;
  for (const QString& path : paths) ordered.insert(Util_FileNameOfPath(path).toLower(), path);
  return ordered.values();
}

// Makes the row texts parallel to m_srcFilePaths. A name that differs from both neighbours stands
// alone; otherwise the directory is added, so "a/util.cpp" and "b/util.cpp" become "util.cpp (a)"
// and "util.cpp (b)".
void CQuickFindWidget::BuildSourceFileNames() {
  m_srcFileNames.clear();
  const int n = static_cast<int>(m_srcFilePaths.size());
  auto nameAt = [this, n](int i) {
    // Out of range yields an empty name, which spares the first and last entries a special case.
    return i >= 0 && i < n ? Util_FileNameOfPath(m_srcFilePaths.at(i)) : QString();
  };
  for (int i = 0; i < n; ++i) {
    const QString name = nameAt(i);
    if (name != nameAt(i - 1) && name != nameAt(i + 1)) {
      m_srcFileNames.append(name);
      continue;
    }
    const QString& path = m_srcFilePaths.at(i);
    m_srcFileNames.append(
        name + QLatin1Char(' ') +
        (path.isEmpty() ? QString() : QLatin1Char('(') + QFileInfo(path).path() + QLatin1Char(')')));
  }
}

void CQuickFindWidget::LoadDocumentLines() {
  const QStringList lines = g_hooks && g_hooks->GetDocumentLines
                                ? g_hooks->GetDocumentLines(buttonSearchInlineAsm->isChecked())
                                : QStringList();
  m_textLines = TrimLines(lines, &m_indentations);
}

// Strips white space from both ends of each line and records how many characters went at the
// front: "    x = 1;" gives "x = 1;" and 4. Searches run on the stripped text, so GetMatchPos()
// has to add that number back. A blank line counts as 0, and a tab as one character.
QStringList CQuickFindWidget::TrimLines(const QStringList& lines, QList<int>* indentations) {
  QStringList out;
  out.reserve(lines.size());
  indentations->clear();
  indentations->reserve(lines.size());
  for (const QString& line : lines) {
    const QString trimmed = line.trimmed();
    out.append(trimmed);
    indentations->append(trimmed.isEmpty() ? 0 : static_cast<int>(line.indexOf(trimmed)));
  }
  return out;
}

// Gives the column and line of a row's match; row counts in the filtered list, and a negative one
// means the current row. The search also leaves the match's length in g_pattern, which
// UpdateCurrentMatch() uses. Outside text mode y is the source row, and without a valid row it is
// -1.
QPoint CQuickFindWidget::GetMatchPos(int row) {
  const QModelIndex index = row < 0 ? listView->currentIndex() : m_proxy->index(row, 0);
  const int s = index.isValid() ? m_proxy->mapToSource(index).row() : -1;
  const QString text = s >= 0 ? m_modelStrings.value(s) : QString();
  const int start = s >= 0 ? g_matchStartOffsets.value(s, 0) : 0;
  int column = g_pattern.Find(text, start);
  if (g_mode != QF_TEXT) return QPoint(column, s);
  if (s < 0) return QPoint(column, -1);
  const int line = s < g_rowLines.size() ? g_rowLines.at(s) : static_cast<int>(m_textLines.size()) - 1;
  // Turns the column in the stripped line into one in the document. For "    foo foo" the second
  // match is found at 4 and reported as 8.
  column += m_indentations.value(line, 0);
  return QPoint(column, line);
}

void CQuickFindWidget::OnDataLayoutChanged() {
  // The fallback is the row at the top of the view, or the first row if there is none at that
  // point.
  QModelIndex q = listView->indexAt(QPoint(0, 0));
  if (!q.isValid()) q = m_proxy->index(0, 0);
  if (g_mode == QF_TEXT) {
    const int n = m_proxy->rowCount();
    for (int r = 0; r < n; ++r) {
      const QPoint p = GetMatchPos(r);
      if (p.y() > m_initialCursorPos.y() ||
          (p.y() == m_initialCursorPos.y() && p.x() >= m_initialCursorPos.x())) {
        const QModelIndex candidate = m_proxy->index(r, 0);
        if (candidate.isValid()) q = candidate;
        break;
      }
    }
    listView->setCurrentIndex(q);
    listView->scrollTo(q, QAbstractItemView::PositionAtTop);
  } else {
    listView->setCurrentIndex(q);
  }
}

// Stores the current row's position for the widget and the delegates. In text mode, while visible,
// it also selects the match in the editor, so the document follows the list as the user types or
// steps.
void CQuickFindWidget::UpdateCurrentMatch() {
  m_currentMatchPos = GetMatchPos(-1);
  g_currentMatch = m_currentMatchPos;
  if (!isVisible() || g_mode != QF_TEXT) return;
  const U32 fileNo = g_hooks && g_hooks->GetActiveFileNo ? g_hooks->GetActiveFileNo() : 0;
  // Valid only because GetMatchPos() has just searched; any other search in between would have
  // replaced the length.
  const int length = QuickFind_Pattern().MatchedLength;
  if (length > 0)
    emit MatchSelected(fileNo, m_currentMatchPos, length);
  else
    emit MatchSelected(fileNo, m_initialCursorPos, 0);
}

void CQuickFindWidget::UpdateMatchInfo() {
  const int n = m_proxy->rowCount();
  // The current row counts from 0 and is shown from 1. With rows but no current one the invalid
  // index has row -1, which reads as "0 of n".
  labelMatchInfo->setText(n == 0 ? QStringLiteral("No Matches")
                                 : QStringLiteral("%1 of %2").arg(listView->currentIndex().row() + 1).arg(n));
}

void CQuickFindWidget::UpdateContextList() {
  if (g_mode != QF_TEXT) return;
  listWidgetContext->clear();
  const int row = m_currentMatchPos.y();
  if (row < 0) return;
  for (int i = row - 4; i <= row + 4; ++i)
    listWidgetContext->addItem(QString(m_indentations.value(i, 0), QLatin1Char(' ')) + m_textLines.value(i));
  const int w = Util_GetTextWidth(FONT_SRC_CODE, QStringLiteral("0"));
  // Brings the match to the middle of the list: column 100 at 8 pixels per character in a list 300
  // wide scrolls to 650. This treats all characters as wide as "0". The scroll bar clamps a
  // negative value.
  listWidgetContext->horizontalScrollBar()->setValue(m_currentMatchPos.x() * w -
                                                     listWidgetContext->width() / 2);
  // Row 4 holds the matching line; being current is what makes the delegate highlight the match at
  // its exact column.
  listWidgetContext->setCurrentRow(4);
}

// Measures a text only if it has more characters than all before it, since measuring thousands of
// rows would be slow: of lengths 5, 9 and 7, the last is skipped. With a proportional font the
// width is therefore an estimate. No rows at all gives a width of 12.
void CQuickFindWidget::UpdateItemSizeHint() {
  const QFontMetrics fm(listView->font());
  int longest = -1, widest = 0;
  for (const QString& s : std::as_const(m_modelStrings)) {
    if (s.size() <= longest) continue;
    longest = static_cast<int>(s.size());
    widest = qMax(widest, fm.horizontalAdvance(s));
  }
  g_itemSizeHint = QSize(widest + 12, fm.lineSpacing());
}

// The quick-find popup of the code views: a frameless panel over the source editor in which the user finds,
// by typing, a function, a global variable, a source file of the program or a piece of text in the shown
// document. A search field over a list of the matching candidates, filtered and ordered with every
// keystroke; in text mode a second list shows nine lines around the current match, and the editor follows
// the current match live. The matching state (pattern, match start offsets, current match, row size) is
// process-wide and shared with the proxy model and the delegates. GetOpenInstance answers the open popup,
// or null. The source view sits above this layer: what the popup needs of it comes through hooks. GUI
// thread only.
#pragma once

#include <QItemDelegate>
#include <QPoint>
#include <QPointF>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <QToolButton>
#include <vector>

#include "debuginfo/elf.h"
#include "foundation/types.h"
#include "ui/widgets/dockable_popup.h"

class CListView;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QMouseEvent;
class QSizeGrip;
class QStringListModel;

enum QUICK_FIND_MODES { QF_FUNCTION = 0, QF_GLOBAL_DATA = 1, QF_SOURCE_FILE = 2, QF_TEXT = 3 };

// What the popup asks of the source view and the core layer; any entry may be null.
struct QUICK_FIND_HOOKS {
  // The display rows of the source view's active document, one per editor row; empty without one.
  QStringList (*GetDocumentLines)(bool includeInlineAsm);
  // The source file number of the active document.
  U32 (*GetActiveFileNo)();
  // Selects a text match in the source view (length 0 puts the cursor there).
  void (*SelectTextIn)(U32 fileNo, QPoint textPos, int length);
  // Leaves an accepted text search with the find-in-files dialog, for Find Next and Find Previous.
  void (*HandOverSearchText)(const QString& text);
  // The core's address size in bytes at an address.
  U32 (*GetAddrSize)(U64 address);
};
void QuickFind_SetHooks(const QUICK_FIND_HOOKS* hooks);
const QUICK_FIND_HOOKS* QuickFind_GetHooks();

// The process-wide matching state. A search finds the pattern anywhere in a row, matching minimally.
struct QUICK_FIND_PATTERN {
  // The pattern as built: the typed text for wildcards and expressions, else the escaped (word) text.
  QString Text;
  bool CaseSensitive = true;
  // Plain text is searched as such, without the expression engine; empty otherwise.
  QString Literal;
  bool IsLiteral = false;
  QRegularExpression Regex;
  // The length of the match last found by Find.
  int MatchedLength = 0;
  // Position of the first match at or after from, -1 when none (an invalid pattern matches nothing).
  int Find(const QString& text, int from);
};
QUICK_FIND_PATTERN& QuickFind_Pattern();

// The proxy of the match list: filters the rows by the shared pattern and orders them by mode.
class CCompletionModel : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  ~CCompletionModel() override;

  // Forgets the rows' sort keys; before every new sort.
  void ResetSortKeys();

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  struct SORT_KEY {
    int ExactPos;
    int Pos;
  };
  // A row's match positions, computed once per sort rather than in every comparison.
  SORT_KEY SortKey(int sourceRow) const;
  mutable std::vector<SORT_KEY> m_keys;
};

// Draws the matched part of every row: the match list's rows in the match colour, the context list's
// current occurrence as a selection. Both lists share one row size.
class CQuickFindWidgetItemDelegate : public QItemDelegate {
 public:
  enum ROLE { CONTEXT_LIST = 0, MATCH_LIST = 1 };
  CQuickFindWidgetItemDelegate(int role, QAbstractItemView* view);
  ~CQuickFindWidgetItemDelegate() override;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 protected:
  void drawDisplay(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                   const QString& text) const override;

 private:
  int m_role;
};

class CQuickFindWidget : public CDockablePopup {
  Q_OBJECT
 public:
  explicit CQuickFindWidget(QUICK_FIND_MODES mode = QF_FUNCTION);
  ~CQuickFindWidget() override;

  // The open popup; null while none is open.
  static CQuickFindWidget* GetOpenInstance();
  // The mode of the last popup (outlives it).
  static QUICK_FIND_MODES GetCurrentMode();

  void SetSourceFiles(const QStringList& paths);
  void SetInitialCursorPos(QPoint pos) { m_initialCursorPos = pos; }
  void SetFindMode(QUICK_FIND_MODES mode);
  void SetListFont(const QFont& font);
  void LoadSettings();
  void SaveSettings(bool withGeometry);

  // Where the popup's anchor corner sits in the reference widget, from the anchor kind and offsets.
  QPoint GetAnchoredPos() const;
  int GetAnchorKind() const { return m_anchor; }
  QPointF GetAnchorOffset() const { return m_anchorOffset; }
  QPoint GetCurrentMatchPos() const { return m_currentMatchPos; }
  QPoint GetInitialCursorPos() const { return m_initialCursorPos; }
  QString GetWindowName() const { return m_windowName; }
  // Position (column, row) of the match of a proxy row, -1 for the current row; the pattern's matched
  // length afterwards is that match's length.
  QPoint GetMatchPos(int row);
  const QStringList& GetSourceFilePaths() const { return m_srcFilePaths; }
  const QStringList& GetSourceFileNames() const { return m_srcFileNames; }
  const QStringList& GetModelStrings() const { return m_modelStrings; }
  const QList<ELF_SYM_HANDLE>& GetSymbolHandles() const { return m_symbols; }

  QLineEdit* GetLineEdit() const { return lineEdit; }
  CListView* GetMatchList() const { return listView; }
  QListWidget* GetContextList() const { return listWidgetContext; }
  QLabel* GetMatchInfoLabel() const { return labelMatchInfo; }
  QLabel* GetTitleLabel() const { return labelTitle; }
  QToolButton* GetButton(const char* objectName) const {
    return findChild<QToolButton*>(QString::fromLatin1(objectName));
  }

  // The text the console showed the opening command with (empty when it showed none): accepting another
  // text echoes the find command of the current mode with it.
  void SetEchoedText(const QString& text) {
    m_echoedText = text;
    m_echoedMode = GetCurrentMode();
  }
  // Acts on the current match by mode and closes the popup.
  void AcceptMatch();
  // Closes the popup and puts the editor's cursor back.
  void Cancel();
  // Escape: ends a text search on its current match, cancels the other modes.
  void CloseByKey();

  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  void MatchSelected(U32 fileNo, QPoint textPos, int length);

 public slots:
  bool OnLineEditKeyPressed(QKeyEvent* event);
  bool OnKeyPressed(QKeyEvent* event);
  void OnMouseButtonPressed(QMouseEvent* event);
  void OnMouseMoved(QMouseEvent* event);
  void OnDisplayModeChanged();
  void OnMatchListItemActivated();
  void OnMatchListSelectionChanged();
  void OnDataLayoutChanged();
  void OnLineEditReturnPressed();
  void OnLineEditTextChanged();
  void OnButtonMatchWordPressed();
  void OnButtonUseWildcardsPressed();
  void OnButtonUseRegexpPressed();
  void OnSearchSettingChanged();
  void OnButtonFindFuncPressed();
  void OnButtonFindSrcFilePressed();
  void OnButtonFindTextPressed();
  void OnButtonFindGlobalDataPressed();
  void OnButtonFindNextPressed();
  void OnButtonFindPrevPressed();
  void OnButtonMatchListToggled();
  void OnButtonCurrentMatchToggled();
  void OnButtonSearchInlineAsmToggled();
  void OnShow();

 private:
  void SetupUi();
  void RetranslateUi();
  void InitWidgets();
  void ConnectSignals();
  void CreateSizeGrips();
  void PlaceSizeGrips();
  void UpdateModeTitle();
  void ModeButton(QUICK_FIND_MODES mode);
  void ExclusiveOption(QToolButton* toggled);
  void StoreAnchor();
  // Closes the popup as its own operations end it.
  void Finish();
  void OnClosedFromOutside();
  int FindNearestAnchor(QPoint* corner) const;

  void BuildPattern();
  void RebuildMatchList();
  void BuildSymbolList();
  void LoadDocumentLines();
  static QStringList SortByFileName(const QStringList& paths);
  static QStringList TrimLines(const QStringList& lines, QList<int>* indentations);
  void BuildSourceFileNames();
  void UpdateCurrentMatch();
  void UpdateMatchInfo();
  void UpdateContextList();
  void UpdateItemSizeHint();
  void ShowSymbol();
  void ShowFunctionAtAddress(ELF_SYM_HANDLE handle);
  void OpenSourceFile();
  int CurrentSourceRow() const;

  // The form.
  QFrame* frameDialog = nullptr;
  QFrame* frameTitleBar = nullptr;
  QLabel* labelTitle = nullptr;
  QFrame* frameModelButtons = nullptr;
  QToolButton *buttonFindText = nullptr, *buttonFindFunc = nullptr, *buttonFindGlobalData = nullptr,
              *buttonFindSrcFile = nullptr;
  QFrame* frameArrowButtons = nullptr;
  QToolButton *buttonFindPrev = nullptr, *buttonFindNext = nullptr;
  QFrame* frameLineEdit = nullptr;
  QLineEdit* lineEdit = nullptr;
  QLabel* labelMatchInfo = nullptr;
  QFrame* frameOptions = nullptr;
  QLabel* labelMatches = nullptr;
  QFrame* frameOptionButtons = nullptr;
  QToolButton *buttonMatchCase = nullptr, *buttonMatchWord = nullptr, *buttonUseWildcards = nullptr,
              *buttonUseRegexp = nullptr, *buttonSearchInlineAsm = nullptr;
  QFrame* frameViewButtons = nullptr;
  QToolButton *buttonShowMatches = nullptr, *buttonShowCurrentMatch = nullptr;
  QFrame* frameMatchList = nullptr;
  CListView* listView = nullptr;
  QFrame* frameCurrentMatch = nullptr;
  QLabel* labelCurrentMatch = nullptr;
  QListWidget* listWidgetContext = nullptr;

  int m_anchor = 1;
  bool m_titleBarDrag = false;
  bool m_shortcut = false;
  bool m_initialized = false;
  // Set once the popup's own operations close it.
  bool m_finished = false;
  QSizeGrip* m_gripBottomRight = nullptr;
  QSizeGrip* m_gripBottomLeft = nullptr;
  QPointF m_anchorOffset{0, 0};
  QPoint m_dragStartPointer;
  QPoint m_dragStartPos;
  QSize m_storedSize{-1, -1};
  QPoint m_currentMatchPos{-1, -1};
  QPoint m_initialCursorPos{0, 0};
  QString m_windowName;
  QString m_echoedText;
  int m_echoedMode = -1;
  QStringListModel* m_model = nullptr;
  CCompletionModel* m_proxy = nullptr;

  QStringList m_srcFilePaths;
  QStringList m_srcFileNames;
  QStringList m_textLines;
  QList<int> m_indentations;
  QList<int> m_matchCounts;
  QStringList m_modelStrings;
  QList<ELF_SYM_HANDLE> m_symbols;
};

// The non-modal "Find In Files" dialog: the source view's one search text, its options and the choice of
// documents to search. Find All writes every match into a new tab of the find results window; find next
// and previous (F3, Shift+F3 of the source window) walk the chosen documents from a position and have the
// source window select the match. Options and history persist in the application data. GUI thread only.
#pragma once

#include <QPoint>
#include <QPointF>
#include <QRegularExpression>
#include <QStringList>

#include "foundation/types.h"
#include "ui/widgets/dialog_base.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

// The search options a pattern is built from.
struct FIND_OPTIONS {
  bool MatchCase = false;
  bool WholeWord = false;
  bool Wildcards = false;
  bool RegExp = false;
};

class CFindReplaceDialog : public CDialog {
  Q_OBJECT
 public:
  enum LOOK_IN { LOOK_IN_CURRENT_DOC = 0, LOOK_IN_OPEN_DOCS = 1, LOOK_IN_PROJECT = 2 };

  explicit CFindReplaceDialog(QWidget* parent = nullptr);
  ~CFindReplaceDialog() override;

  // The one dialog; made on first use with the main window as parent.
  static CFindReplaceDialog* GetInstance();

  // The pattern of a search: wildcards before regular expressions; otherwise the text stands for itself,
  // as a whole word with that option. An invalid expression matches nothing.
  static QRegularExpression BuildPattern(const QString& Text, const FIND_OPTIONS& Options);
  // One row's matches at every start column (overlapping ones included), empty matches left out: (column,
  // length) pairs.
  static QList<QPair<int, int>> FindAllInRow(const QRegularExpression& Pattern, const QString& Row);
  // Find next or previous in one document's rows from a position (column, row): the match length, and the
  // position moved to the match; 0 (position unchanged) when there is none or the first match is empty.
  static int FindInRows(const QRegularExpression& Pattern, const QStringList& Rows, QPoint* Pos,
                        bool Backwards);

  void SetCurrentDocument(const QString& Path) { m_currentDocs = QStringList{Path}; }
  // Find next (or previous while the backwards flag is set) from a start in a document; message 243 when
  // nothing matches. An empty text keeps the current find text.
  void FindFrom(const QString& Text, const QString& Path, QPoint Start);
  void FindAll();
  void FindAllAndClose();
  void ApplySettingsToControls();

  // What the find-in-files command and the source window's find actions set directly.
  QString m_findText;
  // The text the console last showed the find-in-files command with while the dialog is up; a search for
  // another text is echoed as that command with it (EchoSearch).
  QString m_echoedText;
  QStringList m_openDocs;
  QStringList m_projectDocs;
  int m_lookIn = 0;
  bool m_backwards = false;
  qint64 m_showTime = 0;

  // The options as the controls last stored them.
  FIND_OPTIONS GetOptions() const { return m_options; }
  bool GetSearchAsmCode() const { return m_searchAsmCode; }
  bool GetShowFilePaths() const { return m_showFilePaths; }
  const QStringList& GetHistory() const { return m_history; }
  // The searched list: the one the look-in index selects, empty for any other index.
  QStringList SearchedDocs() const;
  QComboBox* GetFindWhatBox() const { return m_comboFindWhat; }
  QComboBox* GetLookInBox() const { return m_comboLookIn; }
  int GetAnchor() const { return m_anchor; }
  QPointF GetAnchorOffset() const { return m_anchorOffset; }
  // The dialog's top-left corner, in the parent's coordinates, that keeps the anchor's place.
  QPoint GetAnchoredPos() const;
  // The corner (0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left, 4 centre) of the parent whose
  // point is nearest (Manhattan distance) to the same point of the dialog; ties in that order.
  static int ComputeAnchor(const QRect& Dialog, const QRect& Parent);
  void StoreAnchor();

 signals:
  void MatchFound(U32 FileNo, QPoint Pos, int Length);

 public slots:
  void OnComboboxFindWhatTextChanged();
  void OnComboboxLookInTextChanged();
  void OnCheckboxMatchWholeWordStateChanged();
  void OnCheckboxUseWildcardsStateChanged();
  void OnCheckboxUseRegexpStateChanged();
  void OnCheckboxMatchCaseStateChanged();
  void OnCheckboxSearchAsmCodeStateChanged();
  void OnCheckboxShowFilePathsStateChanged();
  void OnButtonFindNextClicked();
  void OnButtonFindPrevClicked();
  void OnButtonFindAllClicked();
  void OnButtonCloseClicked();
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void EchoSearch();
  void LoadSettings();
  void SaveSettings();
  void UpdateOptionToggles();
  int FindNextMatch();
  void AddToHistory(const QString& Text, bool Guard);

  QComboBox* m_comboFindWhat = nullptr;
  QComboBox* m_comboLookIn = nullptr;
  QLabel* m_toggleFindOptions = nullptr;
  QLabel* m_toggleResultOptions = nullptr;
  QFrame* m_frameFindOptions = nullptr;
  QFrame* m_frameResultOptions = nullptr;
  QCheckBox* m_checkAsm = nullptr;
  QCheckBox* m_checkCase = nullptr;
  QCheckBox* m_checkWord = nullptr;
  QCheckBox* m_checkWildcards = nullptr;
  QCheckBox* m_checkRegExp = nullptr;
  QCheckBox* m_checkPaths = nullptr;

  QStringList m_history;
  QStringList m_currentDocs;
  int m_docIndex = -1;
  QPoint m_pos;
  FIND_OPTIONS m_options;
  bool m_searchAsmCode = false;
  bool m_showFilePaths = true;
  bool m_findOptionsShown = false;
  bool m_resultOptionsShown = false;
  int m_anchor = 0;
  QPointF m_anchorOffset;
  bool m_insertGuard = false;
};

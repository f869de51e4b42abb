// The non-modal "Find In Trace" dialog of the instruction trace window: the text to find, the pattern
// options, the parts of a trace row to look in, a search history, and its place relative to the main
// window, all kept from one run to the next. Find next and previous select the match in the trace window;
// Find All writes every match into a tab of the find results window. One dialog per process, made on
// first use with the main window as parent. GUI thread only.
#pragma once

#include <QPointF>
#include <QRegularExpression>
#include <QStringList>

#include "foundation/types.h"
#include "ui/widgets/dialog_base.h"
#include "ui/widgets/trace_item_pos.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

class CFindInTraceDialog : public CDialog {
  Q_OBJECT
 public:
  explicit CFindInTraceDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~CFindInTraceDialog() override;

  static CFindInTraceDialog* GetInstance();

  // The anchor kind (0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left, 4 centre) whose points of
  // the dialog's frame and the parent's rectangle lie nearest (Manhattan); ties go to the lower kind.
  // parentPoint (may be null) receives the parent's point of that kind. Both in parent coordinates.
  static int ComputeAnchor(const QRect& frame, const QRect& parent, QPoint* parentPoint);
  // The frame's top-left corner that puts its point of the kind at the parent's point plus the offset
  // (fractions of the parent's size).
  static QPoint GetAnchoredPos(const QRect& frame, const QRect& parent, int anchor, QPointF offset);
  // Whether a move at now (ms) records the anchor: only later than 1000 ms after the opener showed it.
  static bool IsMoveRecorded(qint64 shownAt, qint64 now) { return now - shownAt > 1000; }

  void ApplyOptionsToControls();
  QRegularExpression BuildRegExp() const;
  QString GetFindAllDescription() const;
  // One match from a start position in the current direction; message 244 when none.
  void FindFrom(const QString& text, TRIPLE start);
  void FindAll();
  static void FindNextUnderCursor();

  // What the opener and the trace window's find actions set directly.
  QString m_findWhatText;
  // The text the console last showed the find-in-trace command with while the dialog is up; a search for
  // another text is echoed as that command with it (EchoSearch).
  QString m_echoedText;
  U32 m_lookIn = 0;
  qint64 m_shownAt = 0;
  bool m_searchBackward = false;

  bool m_matchWholeWord = false;
  bool m_matchCase = false;
  bool m_useWildcards = false;
  bool m_useRegexp = false;
  bool m_findOptionsVisible = true;
  bool m_locationOptionsVisible = true;
  int m_anchor = 0;
  QPointF m_anchorOffset;

  const QStringList& GetRunHistory() const { return m_runHistory; }
  QComboBox* GetFindWhatBox() const { return m_comboFindWhat; }
  void AddToHistory(const QString& text);
  void UpdateAnchor();

 signals:
  void MatchFound(TRIPLE position, int length);

 public slots:
  void OnComboboxFindWhatTextChanged();
  void OnComboboxFindWhatReturnPressed();
  void OnCheckboxLookInStateChanged();
  void OnCheckboxMatchWholeWordStateChanged();
  void OnCheckboxMatchCaseStateChanged();
  void OnCheckboxUseWildcardsStateChanged();
  void OnCheckboxUseRegexpStateChanged();
  void OnButtonLocationOptionsClicked();
  void OnButtonFindOptionsClicked();
  void OnButtonFindNextClicked();
  void OnButtonFindPrevClicked();
  void OnButtonFindAllClicked();
  void OnButtonCloseClicked();
  void accept() override;
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void EchoSearch();
  void ReadSettings();
  void WriteSettings();
  void UpdateSections();
  // The start of Find Next and Find Previous: the trace window's cursor, its column in the searched text.
  TRIPLE CursorStart(int extra) const;
  static void ShowTraceWindow();
  QRect FrameInParent() const;

  QComboBox* m_comboFindWhat = nullptr;
  QLabel* m_buttonLocationOptions = nullptr;
  QLabel* m_buttonFindOptions = nullptr;
  QFrame* m_frameLocationOptions = nullptr;
  QFrame* m_frameFindOptions = nullptr;
  QCheckBox* m_lookInBoxes[5] = {};
  QCheckBox* m_checkMatchCase = nullptr;
  QCheckBox* m_checkWholeWord = nullptr;
  QCheckBox* m_checkWildcards = nullptr;
  QCheckBox* m_checkRegexp = nullptr;
  QStringList m_runHistory;
  bool m_updatingControls = false;
};

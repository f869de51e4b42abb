// The code profile's small filter dialog: asks for a filter pattern and the statistics it applies to
// (include or exclude mode), or shows the filter command history and the items excluded from coverage and
// from load (show mode). Built for one use and run modally. GUI thread only.
#pragma once

#include "target/device_event.h"
#include "ui/widgets/dialog_base.h"

class CCodeProfileDataModel;
class CCodeProfileNode;
class QCheckBox;
class QDialogButtonBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSplitter;
class QStackedWidget;
class QTreeView;
class QWidget;

class CCodeProfileFilterDialog : public CDialog, public CDeviceEventListener {
  Q_OBJECT
 public:
  enum : int { MODE_INCLUDE = 0, MODE_EXCLUDE = 1, MODE_SHOW_FILTERS = 2 };

  explicit CCodeProfileFilterDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~CCodeProfileFilterDialog() override;

  void SetMode(int mode) { m_mode = mode; }
  int GetMode() const { return m_mode; }
  void ApplyMode();
  void SetupFilterView(QTreeView* view);

  // Show mode: the history's lines, oldest first ("No filter commands executed" when there are none).
  void SetHistory(const QStringList& history);
  // Show mode: the collected excluded items of one list (a root whose children are the items); a root
  // without children shows "No filters set".
  void SetFilterList(QTreeView* view, const CCodeProfileNode& collected);

  QTreeView* GetCoverageList() const { return m_treeViewCovFilters; }
  QTreeView* GetLoadList() const { return m_treeViewLoadFilters; }
  QPlainTextEdit* GetHistoryEdit() const { return m_textEditFilterHistory; }
  QLineEdit* GetPatternEdit() const { return m_editBoxFilter; }
  QCheckBox* GetLoadBox() const { return m_checkBoxLoad; }
  QCheckBox* GetCoverageBox() const { return m_checkBoxCoverage; }
  QDialogButtonBox* GetButtonBox() const { return m_buttonBox; }
  QGroupBox* GetGroupBox() const { return m_groupBoxFilter; }
  QStackedWidget* GetStack() const { return m_stackedWidget; }

 public slots:
  void ExpandAll();
  void CollapseAll();
  bool ValidateInput();
  void OnContextMenuRequested(QWidget* pParent);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildForm();
  static bool ContainsGlobal(QWidget* widget, const QPoint& globalPos);

  int m_mode = MODE_INCLUDE;
  QStackedWidget* m_stackedWidget = nullptr;
  QWidget* m_pageShowFilters = nullptr;
  QWidget* m_pageSetFilters = nullptr;
  QPlainTextEdit* m_textEditFilterHistory = nullptr;
  QTreeView* m_treeViewCovFilters = nullptr;
  QTreeView* m_treeViewLoadFilters = nullptr;
  QGroupBox* m_groupBoxFilter = nullptr;
  QLineEdit* m_editBoxFilter = nullptr;
  QCheckBox* m_checkBoxLoad = nullptr;
  QCheckBox* m_checkBoxCoverage = nullptr;
  QDialogButtonBox* m_buttonBox = nullptr;
};

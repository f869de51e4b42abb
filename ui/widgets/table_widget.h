// A table for item models with very many rows (sample buffers): a table widget serves only for the column
// header and the viewport, the visible rows are painted straight from the model, a scroll bar of its own
// scrolls rows, and one selected row is kept as an offset from the top of the view. It offers Go To Time
// and a comma-separated export of the whole model. GUI thread only.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include "foundation/types.h"

class QAbstractItemModel;
class QAction;
class QContextMenuEvent;
class QFrame;
class QHBoxLayout;
class QKeyEvent;
class QMouseEvent;
class QScrollBar;
class QTableWidget;
class QVBoxLayout;
class QWheelEvent;

// Item data roles the table reads beyond Qt's own.
enum : int {
  TABLE_ROLE_TIME = 33,         // time of a row in microseconds
  TABLE_ROLE_ROW_OF_TIME = 50,  // asked on the index (row = time, column 50): the row holding that time
  TABLE_ROLE_EXPORT_TEXT = 51,  // export text of a cell or column title
};

// A model whose times can exceed 32 bits implements this, so Go To Time finds the row of any 64-bit time;
// models without it answer the role-50 lookup, which can only carry times up to 2^31 - 1 microseconds.
class CTimeRowLookup {
 public:
  virtual ~CTimeRowLookup() = default;
  // The row holding the time in microseconds.
  virtual I64 GetRowOfTime(I64 timeUs) const = 0;
};

class CTableWidget : public QWidget {
  Q_OBJECT

 public:
  // The value RowSelected carries when there is no row to select (row -1 as unsigned).
  static constexpr U64 NO_ROW = ~U64(0);
  // Reads a RowSelected value: -1 for no row, else the row.
  static I64 RowFromSignal(U64 row) { return row == NO_ROW ? -1 : static_cast<I64>(row); }

  using ProgressStartHook = void (*)(I32 minimum, I32 maximum, const QString& text);
  using ProgressValueHook = void (*)(I32 value);
  using ProgressEndHook = void (*)();

  explicit CTableWidget(QWidget* parent = nullptr);
  ~CTableWidget() override;

  // Attaches a model (not owned): sets it, resets the columns and follows its changes. Null detaches.
  void SetModel(QAbstractItemModel* model);
  QAbstractItemModel* GetModel() const { return m_pModel; }

  void SetFont(const QFont& font);
  void UpdateHeaderFont();
  void ResetColumns();
  void ResetColumnWidths();
  I64 GetRowCount() const;
  I64 GetVisibleRowCount() const;
  void UpdateScrollBar();
  QRect GetCellRect(int visibleRow, int column) const;
  void MoveSelection(I64 delta);
  void ScrollToRow(I64 row);
  void SelectRow(I64 row, bool emitSignal);
  // Writes the rows the model holds at the start. Events are processed while a progress hook is set: the
  // owner keeps the model from changing until it returns (IsExporting). False while an export runs.
  bool ExportToFile(const QString& path);
  bool IsExporting() const { return m_bExporting; }
  // Go To Time with the dialog's text: false, leaving the view, when the time lies before the first row.
  bool GoToTime(const QString& text);

  I32 GetRowHeight() const { return m_RowHeight; }
  void SetFallbackViewportHeight(I32 height) { m_FallbackViewportHeight = height; }
  I64 GetSelectionOffset() const { return m_SelectionOffset; }
  // The selected row, -1 before the first selection.
  I64 GetSelectedRow() const;
  void SetProgressText(const QString& text) { m_ProgressText = text; }
  void SetProgressHooks(ProgressStartHook start, ProgressValueHook value, ProgressEndHook end) {
    m_pfnProgressStart = start;
    m_pfnProgressValue = value;
    m_pfnProgressEnd = end;
  }

  QTableWidget* GetTable() const { return m_pTable; }
  QWidget* GetViewport() const;
  QScrollBar* GetVerticalScrollBar() const { return m_pVerticalScrollBar; }
  QFrame* GetScrollBarFrame() const { return m_pFrameScrollbar; }
  QAction* GetActionGotoTime() const { return m_pActionGotoTime; }
  QAction* GetActionExport() const { return m_pActionExport; }

 signals:
  void RowSelected(U64 row);
  void FileExported(QString path);

 public slots:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void OnMouseButtonPressed(QMouseEvent* event);
  void OnMouseWheelScrolled(QWheelEvent* event);
  void OnKeyPressed(QKeyEvent* event);
  void OnRowSelected(U64 row);
  void OnScrollbarValueChanged();
  void OnContextMenuRequested(QContextMenuEvent* event);
  void OnViewportRowClicked(int visibleRow);
  void OnActionGotoTimeTriggered();
  void OnActionExportTriggered();
  void OnDataChanged();
  void OnPaint();

 private:
  void SetupUi();
  I64 GetVerticalValue() const;
  void SetVerticalValueQuietly(I64 value);
  I64 LookupRowOfTime(I64 timeUs) const;

  QAction* m_pActionGotoTime = nullptr;
  QAction* m_pActionExport = nullptr;
  QHBoxLayout* m_pHorizontalLayout = nullptr;
  QTableWidget* m_pTable = nullptr;
  QFrame* m_pFrameScrollbar = nullptr;
  QVBoxLayout* m_pVerticalLayout = nullptr;
  QScrollBar* m_pVerticalScrollBar = nullptr;
  QAbstractItemModel* m_pModel = nullptr;
  I32 m_RowHeight = 0;
  I32 m_FallbackViewportHeight = 0;
  I64 m_SelectionOffset = -1;
  QScrollBar* m_pHorizontalScrollBar = nullptr;
  QString m_ProgressText;
  ProgressStartHook m_pfnProgressStart = nullptr;
  ProgressValueHook m_pfnProgressValue = nullptr;
  ProgressEndHook m_pfnProgressEnd = nullptr;
  bool m_bExporting = false;
};

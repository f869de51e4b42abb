// The data sampling window. So far its frame (a window named "Data Sampling" that the main window docks,
// shows and addresses by name like every debug window), its list of sampled expressions, the
// uniform-spacing flag of its samples and its sample table over the data-sample ring: "Index", "Time"
// (the record's 64-bit time stamp) and one column per expression with the record's 64-bit value, signed.
// GUI thread only.
#pragma once

#include <QStringList>

#include "ui/framework/window.h"

class CSamplingTableModel;
class CTableWidget;

class CDataSamplingWindow : public CWindow {
  Q_OBJECT
 public:
  explicit CDataSamplingWindow(QWidget* parent = nullptr);
  ~CDataSamplingWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CDataSamplingWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();
  // Whether an expression can be sampled: any non-empty text.
  static bool IsSampleableExpression(const QString& expression);

  QStringList GetExpressions() const { return m_expressions; }
  // Adds an expression; changing the list sizes the data-sample ring's records to 8 + 8 per expression.
  void AddItemByText(const QString& text);
  void Clear() override;
  void SetUniformSampleSpacing(bool uniform) { m_uniformSpacing = uniform; }
  bool GetUniformSampleSpacing() const { return m_uniformSpacing; }

  // The sample table; its export writes a header line and one comma-separated line per sample.
  CTableWidget* GetTable() const { return m_table; }
  // The held samples into the file; false when it could not be written.
  bool ExportTable(const QString& path);

 private:
  void UpdateRecordSize();
  CSamplingTableModel* m_model = nullptr;
  CTableWidget* m_table = nullptr;
  QStringList m_expressions;
  bool m_uniformSpacing = false;
};

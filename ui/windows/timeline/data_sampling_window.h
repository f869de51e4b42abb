// The data sampling window. So far its frame (an empty window named "Data Sampling" that the main window
// docks, shows and addresses by name like every debug window) its list of sampled expressions and
// the uniform-spacing flag of its samples. GUI
// thread only.
#pragma once

#include <QStringList>

#include "ui/framework/window.h"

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

 private:
  void UpdateRecordSize();
  QStringList m_expressions;
  bool m_uniformSpacing = false;
};

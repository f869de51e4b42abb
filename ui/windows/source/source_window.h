// The tabbed source window, the main window's central widget. So far only its frame: an empty window named
// "Source" that the main window docks, shows and addresses by name like every debug window. GUI thread only.
#pragma once

#include "ui/framework/window.h"

class CSourceWindow : public CWindow {
  Q_OBJECT
 public:
  explicit CSourceWindow(QWidget* parent = nullptr);
  ~CSourceWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CSourceWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();

  // The central widget has no dock: its own name, not its parent's.
  QString GetName() override { return objectName(); }

  // Documents: none are opened yet, so none is modified or unsaved.
  int GetDocumentCount() const { return 0; }
  bool IsCurrentDocumentModified() const { return false; }
  // With limitToSrcDocs only source documents count.
  bool HasModifiedDocument(bool limitToSrcDocs) const;
  bool HasDocumentWithUnsavedChanges(bool limitToSrcDocs) const;
  void SetShowSrcDocModifiedNotifications(bool show) { m_showModifiedNotifications = show; }
  bool GetShowSrcDocModifiedNotifications() const { return m_showModifiedNotifications; }

  // Source-line steps of the halted target: the step-started notification, then the step job. 0 queued,
  // -1 refused by the queue.
  int StepIntoAsync();
  int StepOverAsync();
  int StepOutAsync();

 private:
  bool m_showModifiedNotifications = true;
};

// The tabbed source window, the main window's central widget. So far only its frame: an empty window named
// "Source" that the main window docks, shows and addresses by name like every debug window. GUI thread only.
#pragma once

#include <QStringList>

#include "debuginfo/elfw.h"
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
  // The number of a document: the symbol store's source file number of the path, else the hash of the
  // path in lower case. Every per-file table of the source view is keyed by it.
  static U32 GetFileNo(const QString& path);

  // The central widget has no dock: its own name, not its parent's.
  QString GetName() override { return objectName(); }

  // Documents: so far only their paths are kept, in the order they were opened; none is modified or
  // unsaved yet.
  int GetDocumentCount() const { return static_cast<int>(m_documents.size()); }
  QStringList GetDocumentPaths() const { return m_documents; }
  // Opens the document, or activates it when it is open already (line -1: none); 0.
  int Open(const QString& path, int openMode, int line);
  bool IsCurrentDocumentModified() const { return false; }
  // With limitToSrcDocs only source documents count.
  bool HasModifiedDocument(bool limitToSrcDocs) const;
  bool HasDocumentWithUnsavedChanges(bool limitToSrcDocs) const;
  void SetShowSrcDocModifiedNotifications(bool show) { m_showModifiedNotifications = show; }
  bool GetShowSrcDocModifiedNotifications() const { return m_showModifiedNotifications; }

  // The text of the source line a location names, read from the file on disk while no document is kept
  // open; empty when the file or the line is unknown.
  static QString GetFileTextLine(const CSrcLoc& loc);

  // Source-line steps of the halted target: the step-started notification, then the step job. 0 queued,
  // -1 refused by the queue.
  int StepIntoAsync();
  int StepOverAsync();
  int StepOutAsync();

 private:
  bool m_showModifiedNotifications = true;
  QStringList m_documents;
};

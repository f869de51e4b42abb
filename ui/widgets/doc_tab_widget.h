// The document switcher: a frameless panel over the source view's editor area listing the open documents,
// the active one first and the one active before it second. The user walks the list with Tab and Shift+Tab
// while holding Ctrl; releasing Ctrl picks the selected document. One per process, owned by the source
// view. GUI thread only.
#pragma once

#include <QString>

#include "ui/widgets/dockable_popup.h"

class QFrame;
class QLabel;
class QListWidget;
class QVBoxLayout;

class CDocTabWidget : public CDockablePopup {
  Q_OBJECT

 public:
  // The item data role holding a document's full path.
  static constexpr int PATH_ROLE = Qt::UserRole + 1;

  explicit CDocTabWidget(QWidget* parent);

  // What the creating view sets on the panel it owns: a frameless, non-modal window whose labels follow
  // the list's current row.
  void SetupAsPanel();

  void AddDocument(const QString& path, bool atFront);
  // Removes the first entry of exactly this path (file names differ in letter case on this system).
  void RemoveDocument(const QString& path);
  // The path of the current entry; empty when there is none.
  QString GetCurrentPath() const;
  // The row the next-document and previous-document actions select before showing the panel; -1 with an
  // empty list.
  int GetNextDocumentRow() const;
  int GetPrevDocumentRow() const;

  QListWidget* GetListWidget() const { return listWidget; }
  QLabel* GetFileNameLabel() const { return labelFileName; }
  QLabel* GetFileTypeLabel() const { return labelFileType; }
  QLabel* GetDirPathLabel() const { return labelDirPath; }

  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  void DocumentSelected(const QString& path);

 public slots:
  void OnDocumentOpened(const QString& path);
  void OnDocumentClosed(const QString& path);
  void OnActiveDocumentChanged(const QString& path);
  void OnCurrentRowChanged(int row);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void SetupUi();

  QVBoxLayout* verticalLayout = nullptr;
  QFrame* FrameOuter = nullptr;
  QFrame* FrameHeader = nullptr;
  QLabel* labelFileName = nullptr;
  QListWidget* listWidget = nullptr;
  QFrame* frameFooter = nullptr;
  QLabel* labelFileType = nullptr;
  QLabel* labelDirPath = nullptr;
};

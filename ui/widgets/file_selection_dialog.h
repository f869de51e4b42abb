// A small modal dialog that asks for one file: a message, a read-only path field with a browse button, and
// OK and Cancel. The path last accepted is kept in the settings store and offered again. GUI thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QDialogButtonBox;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

class CFileSelectionDialog : public QDialog {
  Q_OBJECT

 public:
  // The open-file chooser of the browse button: (parent, caption, start folder, filter) -> path, empty when
  // cancelled.
  using OpenFileChooser = std::function<QString(QWidget*, const QString&, const QString&, const QString&)>;
  // Replaces the chooser (tests answer it); an empty function restores the standard one.
  static void SetOpenFileChooser(OpenFileChooser chooser);

  // Parent: the main window when there is one.
  explicit CFileSelectionDialog(QWidget* parent = nullptr);

  void LoadSettings();
  void SaveSettings();
  QString GetPath() const { return m_Path; }

  QLabel* GetLabel() const { return m_pLabel; }
  QLineEdit* GetEditBoxFile() const { return m_pEditBoxFile; }
  QToolButton* GetButtonSelectFile() const { return m_pButtonSelectFile; }
  QDialogButtonBox* GetButtonBox() const { return m_pButtonBox; }

 public slots:
  void OnButtonSelectFileClicked();
  void OnAcceptButtonClicked();
  void OnRejectButtonClicked();

 private:
  void SetupUi();

  QVBoxLayout* m_pVerticalLayout = nullptr;
  QFrame* m_pFrame = nullptr;
  QLabel* m_pLabel = nullptr;
  QFrame* m_pFrameFileOuter = nullptr;
  QFrame* m_pFrameFile = nullptr;
  QLineEdit* m_pEditBoxFile = nullptr;
  QToolButton* m_pButtonSelectFile = nullptr;
  QDialogButtonBox* m_pButtonBox = nullptr;
  QString m_Path;
};

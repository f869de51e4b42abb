// The modal "About" box: the product's name, its version and the date and time its program file was built.
// A new dialog for every opening, deleted after it closes. GUI thread only.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
class QTextEdit;

class CAboutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDialog(QWidget* parent = nullptr);

  // Fills the text with the version and the build date and time of the running program file.
  void UpdateVersionText();

  QTextEdit* GetTextEdit() const { return m_textEdit; }
  QPushButton* GetCloseButton() const { return m_buttonClose; }

 private:
  void SetupUi();

  QFrame* m_frame = nullptr;
  QLabel* m_labelLogo = nullptr;
  QTextEdit* m_textEdit = nullptr;
  QPushButton* m_buttonClose = nullptr;
};

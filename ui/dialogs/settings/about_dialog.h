// The modal "About" box: the logo above a centred text with the product's name, its version, the date and
// time the program was built and a short statement of purpose. The text is a fixed template whose sample
// values are replaced and whose font sizes and family follow the application font. A new dialog for every
// opening, deleted after it closes. GUI thread only.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QFont>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QTextEdit;

// The build moment as "YYYY-MM-DDTHH:MM:SS", made when the program is built; the wiring hands it over.
// Without one the box falls back to the program file's modification time.
void AboutDialog_SetBuildStamp(const char* stamp);
const char* AboutDialog_GetBuildStamp();

class CAboutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDialog(QWidget* parent = nullptr);

  // Builds the form and fills the text from the template.
  void UpdateVersionText();

  // The template with its sizes and family following font and its sample values replaced.
  static QString BuildText(const QFont& font, const QString& version, const QDateTime& built);
  // The build moment of the running program.
  static QDateTime GetBuildTime();

  QTextEdit* GetTextEdit() const { return m_textEdit; }
  QLabel* GetLogoLabel() const { return m_labelLogo; }
  QPushButton* GetCloseButton() const { return m_buttonClose; }

 private:
  void SetupUi();

  QFrame* m_frame = nullptr;
  QLabel* m_labelLogo = nullptr;
  QTextEdit* m_textEdit = nullptr;
  QPushButton* m_buttonClose = nullptr;
};

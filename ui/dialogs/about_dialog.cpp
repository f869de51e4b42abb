/*
 * Builds a modal box with a logo label and a text field in a frame above an OK button, and
 * composes the text as centred HTML paragraphs. The constructor creates the widgets but leaves the
 * text empty; UpdateVersionText has to be called before there is anything to read. The widgets
 * hang below the dialog through their Qt parents and are deleted with it.
 */
#include "ui/dialogs/about_dialog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "foundation/app.h"
#include "ui/theme/ui_util.h"

CAboutDialog::CAboutDialog(QWidget* parent) : QDialog(parent) { SetupUi(); }

void CAboutDialog::SetupUi() {
  setObjectName(QStringLiteral("AboutDialog"));
  setWindowTitle(QStringLiteral("About Corvane"));
  setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/magnifier-medium-left.png")));
  setModal(true);
  resize(400, 550);
  auto* layout = new QVBoxLayout(this);
  m_frame = new QFrame(this);
  m_frame->setObjectName(QStringLiteral("frame"));
  m_frame->setFrameShape(QFrame::Box);
  m_frame->setAutoFillBackground(true);
  auto* frameLayout = new QVBoxLayout(m_frame);
  m_labelLogo = new QLabel(m_frame);
  m_labelLogo->setObjectName(QStringLiteral("labelTARVEX"));
  m_labelLogo->setAlignment(Qt::AlignCenter);
  m_labelLogo->setMargin(10);
  frameLayout->addWidget(m_labelLogo);
  m_textEdit = new QTextEdit(m_frame);
  m_textEdit->setObjectName(QStringLiteral("textEdit"));
  m_textEdit->setReadOnly(true);
  m_textEdit->setFrameShape(QFrame::NoFrame);
  // The text field acts as a plain label from here on: it takes no focus, allows no selection and
  // shows no scroll bars, so text too long for it gives no sign that more follows.
  m_textEdit->setFocusPolicy(Qt::NoFocus);
  m_textEdit->setTextInteractionFlags(Qt::NoTextInteraction);
  m_textEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_textEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_textEdit->setMaximumHeight(1000);
  frameLayout->addWidget(m_textEdit);
  layout->addWidget(m_frame);
  auto* buttons = new QWidget(this);
  buttons->setObjectName(QStringLiteral("widget"));
  auto* buttonLayout = new QHBoxLayout(buttons);
  buttonLayout->addStretch();
  m_buttonClose = new QPushButton(QStringLiteral("  OK  "), buttons);
  m_buttonClose->setObjectName(QStringLiteral("buttonClose"));
  buttonLayout->addWidget(m_buttonClose);
  layout->addWidget(buttons);
}

// The whole text is replaced, so a repeated call does not add a second copy.
void CAboutDialog::UpdateVersionText() {
  // The build moment is the program file's, not the moment the box opens.
  const QDateTime built = QFileInfo(QCoreApplication::applicationFilePath()).lastModified();
  const QString paragraph = QStringLiteral("<p align=\"center\">%1</p>");
  QString html;
  html += paragraph.arg(QStringLiteral("<span style=\"font-size:11pt;\">Corvane</span>"));
  html += paragraph.arg(QStringLiteral("The Quorix Debugger"));
  // The version is escaped because it is inserted into HTML, where a '<' or '&' would be read as
  // markup.
  html += paragraph.arg(QStringLiteral("<b>%1</b>").arg(App_GetVersion().toHtmlEscaped()));
  html += paragraph.arg(QStringLiteral("Compiled on:"));
  // Both values go into one arg() call, which fills %1 and %2 in a single pass.
  html += paragraph.arg(QStringLiteral("<b>%1</b> %2")
                            .arg(built.date().toString(Qt::ISODate), built.time().toString(Qt::ISODate)));
  html += paragraph.arg(QStringLiteral("Software for debugging<br>Arm and RISC-V<br>applications"));
  m_textEdit->setHtml(html);
  Util_SetBackgroundFromPalette(m_textEdit, QPalette::Window);
}

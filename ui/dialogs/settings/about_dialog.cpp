/*
 * Builds the "About" box and fills its text from a fixed HTML template. The constructor creates
 * the widgets only; UpdateVersionText must run afterwards to put the text in. BuildText first
 * adapts the font sizes and family, then locates the sample version, date and time by their order
 * in the markup and replaces them. The build moment comes from the stamp kept for the whole
 * program or, failing that, from the program file.
 */
#include "ui/dialogs/settings/about_dialog.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextEdit>
#include <QVBoxLayout>

#include "commands/command_registry.h"
#include "foundation/app.h"
#include "ui/theme/ui_util.h"

namespace {

// Only the pointer is kept, so the string handed over must stay valid as long as the box may be
// opened.
const char* g_buildStamp = nullptr;

// The text as designed: every paragraph centred, the body in "MS Shell Dlg 2" at 7.8 points, the sample
// values "V1.0", "04/03/12 " and "4:30 pm" in the version, date and time places.
#define ABOUT_BLOCK                                                                             \
  " margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; " \
  "text-indent:0px;"
// Opens a paragraph without closing it: each use in the template supplies its own closing tag,
// unlike the empty paragraph below, which is complete.
#define ABOUT_P "<p align=\"center\" style=\"" ABOUT_BLOCK "\">"
#define ABOUT_EMPTY \
  "<p align=\"center\" style=\"-qt-paragraph-type:empty;" ABOUT_BLOCK " font-size:9pt;\"><br /></p>\n"
// BuildText relies on the order of the spans: the first bold one holds the version, the second the
// date, and the next span of any kind the time. Another bold span placed before these, or a span
// between date and time, would shift the replacements to the wrong text.
const char kTemplate[] =
    "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\n"
    "p, li { white-space: pre-wrap; }\n"
    "</style></head><body style=\" font-family:'MS Shell Dlg 2'; font-size:7.8pt; font-weight:400; "
    "font-style:normal;\">\n" ABOUT_P
    "<span style=\" font-size:11pt;\">Corvane</span><span style=\" font-size:9pt;\"> </span></p>\n" ABOUT_P
    "<span style=\" font-size:9pt;\">The Quorix Debugger</span></p>\n" ABOUT_EMPTY ABOUT_P
    "<span style=\" font-size:9pt; font-weight:600;\">V1.0</span></p>\n" ABOUT_EMPTY ABOUT_P
    "<span style=\" font-size:9pt;\">Compiled on:</span></p>\n" ABOUT_EMPTY ABOUT_P
    "<span style=\" font-size:9pt; font-weight:600;\">04/03/12 </span></p>\n" ABOUT_P
    "<span style=\" font-size:9pt;\">4:30 pm</span></p>\n" ABOUT_EMPTY ABOUT_P
    "<span style=\" font-size:9pt;\">Software for debugging </span></p>\n" ABOUT_P
    "<span style=\" font-size:9pt;\">Arm and RISC-V </span></p>\n" ABOUT_P
    "<span style=\" font-size:9pt;\">applications</span></p>\n" ABOUT_EMPTY ABOUT_P
    "<span style=\" font-size:9pt;\">Copyright (C) 2012-2012 TARVEX</span></p>\n" ABOUT_P
    "<span style=\" font-size:9pt;\">TARVEX Embedded Tools</span></p>\n" ABOUT_P
    "<span style=\" font-size:9pt;\">All rights reserved.</span></p></body></html>";
#undef ABOUT_EMPTY
#undef ABOUT_P
#undef ABOUT_BLOCK

// The text of the span whose opening tag starts at or after from: the characters between the tag's end and
// the next "<"; from moves behind that text. Empty when there is no such span.
QString SpanText(const QString& html, qsizetype* from, const QString& tagPart) {
  // The part searched for may lie inside the tag, such as a style property; the next ">" then ends
  // that same tag. On the template the first search for the bold style yields "V1.0" and leaves
  // the position at its closing tag, so the next search finds the date. When nothing is found the
  // position stays where it was.
  const qsizetype tag = html.indexOf(tagPart, *from);
  if (tag < 0) return QString();
  const qsizetype start = html.indexOf(QLatin1Char('>'), tag);
  if (start < 0) return QString();
  const qsizetype end = html.indexOf(QLatin1Char('<'), start + 1);
  if (end < 0) return QString();
  *from = end;
  return html.mid(start + 1, end - start - 1);
}

}  // namespace

void AboutDialog_SetBuildStamp(const char* stamp) { g_buildStamp = stamp; }
const char* AboutDialog_GetBuildStamp() { return g_buildStamp; }

// The text area is still empty after this; UpdateVersionText fills it.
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
  auto* frameLogo = new QFrame(m_frame);
  frameLogo->setObjectName(QStringLiteral("frame_2"));
  auto* logoLayout = new QHBoxLayout(frameLogo);
  // Equal stretches on both sides of the label keep the logo centred.
  logoLayout->addStretch(1);
  m_labelLogo = new QLabel(frameLogo);
  m_labelLogo->setObjectName(QStringLiteral("labelTARVEX"));
  m_labelLogo->setMaximumSize(300, 150);
  m_labelLogo->setAlignment(Qt::AlignCenter);
  // The margin takes 10 pixels on each side, which is why the picture is fitted into 280 by 130
  // below and not into the label's full 300 by 150.
  m_labelLogo->setMargin(10);
  const QPixmap logo(QStringLiteral(":/Resources/Logos/tarvex-logo-small.png"));
  // Scaled into the label's room, keeping the picture's proportions.
  if (!logo.isNull())
    m_labelLogo->setPixmap(
        logo.scaled(QSize(300 - 20, 150 - 20), Qt::KeepAspectRatio, Qt::SmoothTransformation));
  logoLayout->addWidget(m_labelLogo);
  logoLayout->addStretch(1);
  frameLayout->addWidget(frameLogo);
  m_textEdit = new QTextEdit(m_frame);
  m_textEdit->setObjectName(QStringLiteral("textEdit"));
  m_textEdit->setReadOnly(true);
  m_textEdit->setFrameShape(QFrame::NoFrame);
  // Without focus, text interaction, scroll bars or frame, the edit behaves like a plain label
  // that can show rich text.
  m_textEdit->setFocusPolicy(Qt::NoFocus);
  m_textEdit->setTextInteractionFlags(Qt::NoTextInteraction);
  m_textEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_textEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_textEdit->setMaximumHeight(1000);
  // The text has the stretch factor, so extra height goes to it and not to the logo.
  frameLayout->addWidget(m_textEdit, 1);
  layout->addWidget(m_frame, 1);
  auto* buttons = new QWidget(this);
  buttons->setObjectName(QStringLiteral("widget"));
  auto* buttonLayout = new QHBoxLayout(buttons);
  buttonLayout->addStretch();
  m_buttonClose = new QPushButton(QStringLiteral("  OK  "), buttons);
  m_buttonClose->setObjectName(QStringLiteral("buttonClose"));
  buttonLayout->addWidget(m_buttonClose);
  layout->addWidget(buttons);
}

// Prefers the installed stamp; a missing one, or one that does not parse as an ISO date and time,
// falls through to the program file's time.
QDateTime CAboutDialog::GetBuildTime() {
  if (g_buildStamp) {
    const QDateTime stamp = QDateTime::fromString(QString::fromLatin1(g_buildStamp), Qt::ISODate);
    if (stamp.isValid()) return stamp;
  }
  // The file's birth time is invalid on many Linux file systems; its last write is the link.
  return QFileInfo(QCoreApplication::applicationFilePath()).lastModified();
}

QString CAboutDialog::BuildText(const QFont& font, const QString& version, const QDateTime& built) {
  QString html = QString::fromUtf8(kTemplate);
  // Both sizes in one pass: replacing "9pt" first and then "11pt" would turn an 11-point font's 9-point
  // sizes into 13 points as well.
  const int size = static_cast<int>(font.pointSizeF() + 0.5);
  // The lookbehind keeps the pattern from matching the tail of a longer number, such as the "9pt"
  // in "19pt" or "7.9pt". The body's 7.8pt does not match and stays as it is.
  static const QRegularExpression sizes(QStringLiteral("(?<![0-9.])(9|11)pt"));
  QString sized;
  qsizetype last = 0;
  // Copies the text between matches unchanged and writes the new size in place of each match; last
  // marks how far the source has been copied, and the rest is appended after the loop.
  for (auto it = sizes.globalMatch(html); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    sized += html.mid(last, m.capturedStart() - last);
    sized += QString::number(m.captured(1) == QLatin1String("9") ? size : size + 2) + QStringLiteral("pt");
    last = m.capturedEnd();
  }
  sized += html.mid(last);
  html = sized;
  html.replace(QStringLiteral("MS Shell Dlg 2"), font.family());

  // The placeholders as they stand in the text: the first and second bold spans and the span after them.
  const QString bold = QStringLiteral("font-weight:600;");
  qsizetype from = 0;
  // All three samples are read before any is replaced, because a replacement of another length
  // would shift the position the next search starts from.
  const QString versionPlace = SpanText(html, &from, bold);
  const QString datePlace = SpanText(html, &from, bold);
  const QString timePlace = SpanText(html, &from, QStringLiteral("<span"));
  // The checks matter because replacing an empty string would insert the new text around every
  // character. The version is escaped so that "<" or "&" in it shows as text and is not read as
  // markup.
  if (!versionPlace.isEmpty()) html.replace(versionPlace, version.toHtmlEscaped());
  // The sample's form is not kept: the date appears as 2031-03-12 and the time as 16:30:00.
  if (!datePlace.isEmpty()) html.replace(datePlace, built.date().toString(Qt::ISODate));
  if (!timePlace.isEmpty()) html.replace(timePlace, built.time().toString(Qt::ISODate));
  static const QRegularExpression copyright(QStringLiteral("(Copyright \\(C\\) \\d{4})-\\d{4}"));
  html.replace(copyright, QStringLiteral("\\1-") + QString::number(built.date().year()));
  return html;
}

void CAboutDialog::UpdateVersionText() {
  CmdTable_RegisterActions(this);
  // The font and build time are read on each call, so a later call picks up a changed application
  // font.
  m_textEdit->setHtml(BuildText(QApplication::font(), App_GetVersion(), GetBuildTime()));
  Util_SetBackgroundFromPalette(m_textEdit, QPalette::Window);
}

/*
 * Builds one form holding all the input fields and shows the ones a call needs. The Get calls
 * choose the visible field, size and place the window, run it modally and read the field after
 * exec() returns. The slots in between check or cut the text on each change and leave the outcome
 * in m_ResultCode, where 1 alone means accepted. Visibility is shared state: the text slot tells
 * from the hidden flag of the line edit which field is in use.
 */
#include "ui/widgets/input_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QStyle>
#include <QTextCursor>
#include <QVBoxLayout>

#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"

namespace {

// The form's own texts, which a caller replaces with its prompt.
const char* const kGroupBoxPlaceholder = "GroupBox";
const char* const kLabelPlaceholder = "TextLabel";

// A borderless frame that only groups widgets, so that hiding it takes its whole content out of
// the layout.
QFrame* PlainFrame(QWidget* parent, const char* name) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QLatin1String(name));
  frame->setFrameShape(QFrame::NoFrame);
  return frame;
}

}  // namespace

CInputDialog::CInputDialog(QWidget* parent, Qt::WindowFlags flags) : CDialog(parent, flags) {
  // The form is built and given its initial texts before the signals are connected, so the slots
  // do not run on a half-built dialog.
  Setup();
  connect(m_pTextEdit, &QPlainTextEdit::textChanged, this, &CInputDialog::OnTextValueChanged);
  connect(m_pLineEdit, &QLineEdit::textChanged, this, &CInputDialog::OnTextValueChanged);
  // Only the single-line edit feeds the public signal; changes in the multi-line edit stay inside
  // the dialog.
  connect(m_pLineEdit, &QLineEdit::textChanged, this, &CInputDialog::TextValueChanged);
  connect(m_pLineEdit, &QLineEdit::returnPressed, this, &CInputDialog::OnAcceptButtonClicked);
  connect(m_pLineEditMin, &QLineEdit::returnPressed, this, &CInputDialog::OnAcceptButtonClicked);
  connect(m_pLineEditMax, &QLineEdit::returnPressed, this, &CInputDialog::OnAcceptButtonClicked);
  connect(m_pButtonBox, &QDialogButtonBox::accepted, this, &CInputDialog::OnAcceptButtonClicked);
  connect(m_pButtonBox, &QDialogButtonBox::rejected, this, &CInputDialog::OnRejectButtonClicked);
}

// Nests the form: an outer frame with the group box (label, a row of line edit, range pair and
// combo box, then the text edit) and the check box below it, and last the button row. The size set
// here is provisional, as SizeAndPlace replaces it.
void CInputDialog::SetupUi() {
  setObjectName(QStringLiteral("InputDialog"));
  resize(219, 171);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  setModal(true);
  setWindowTitle(QStringLiteral("Input"));

  auto* vboxLayout = new QVBoxLayout(this);
  vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
  vboxLayout->setSpacing(4);
  vboxLayout->setContentsMargins(0, 0, 0, 0);

  m_pFrameOuter = PlainFrame(this, "frameOuter");
  auto* outerLayout = new QVBoxLayout(m_pFrameOuter);
  outerLayout->setObjectName(QStringLiteral("_2"));
  outerLayout->setSpacing(5);
  outerLayout->setContentsMargins(7, 7, 7, 7);

  m_pGroupBox = new QGroupBox(m_pFrameOuter);
  m_pGroupBox->setObjectName(QStringLiteral("groupBox"));
  m_pGroupBox->setTitle(QLatin1String(kGroupBoxPlaceholder));
  auto* verticalLayout = new QVBoxLayout(m_pGroupBox);
  verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
  verticalLayout->setSpacing(2);
  const QMargins m = verticalLayout->contentsMargins();
  // The top margin stays as the style gives it; only the other three are fixed.
  verticalLayout->setContentsMargins(6, m.top(), 6, 9);
  m_pLabel = new QLabel(m_pGroupBox);
  m_pLabel->setObjectName(QStringLiteral("label"));
  m_pLabel->setText(QLatin1String(kLabelPlaceholder));
  verticalLayout->addWidget(m_pLabel);

  m_pFrame = PlainFrame(m_pGroupBox, "frame");
  auto* horizontalLayout2 = new QHBoxLayout(m_pFrame);
  horizontalLayout2->setObjectName(QStringLiteral("horizontalLayout_2"));
  horizontalLayout2->setSpacing(0);
  horizontalLayout2->setContentsMargins(0, 0, 0, 0);
  m_pLineEdit = new QLineEdit(m_pFrame);
  m_pLineEdit->setObjectName(QStringLiteral("lineEdit"));
  horizontalLayout2->addWidget(m_pLineEdit);
  m_pFrameMinMax = PlainFrame(m_pFrame, "frameMinMax");
  auto* horizontalLayout3 = new QHBoxLayout(m_pFrameMinMax);
  horizontalLayout3->setObjectName(QStringLiteral("horizontalLayout_3"));
  horizontalLayout3->setContentsMargins(0, 0, 0, 0);
  m_pLineEditMin = new QLineEdit(m_pFrameMinMax);
  m_pLineEditMin->setObjectName(QStringLiteral("lineEditMin"));
  horizontalLayout3->addWidget(m_pLineEditMin);
  m_pLabelMax = new QLabel(m_pFrameMinMax);
  m_pLabelMax->setObjectName(QStringLiteral("labelMax"));
  m_pLabelMax->setText(QStringLiteral("to"));
  horizontalLayout3->addWidget(m_pLabelMax);
  m_pLineEditMax = new QLineEdit(m_pFrameMinMax);
  m_pLineEditMax->setObjectName(QStringLiteral("lineEditMax"));
  horizontalLayout3->addWidget(m_pLineEditMax);
  horizontalLayout2->addWidget(m_pFrameMinMax);
  m_pComboBox = new QComboBox(m_pFrame);
  m_pComboBox->setObjectName(QStringLiteral("comboBox"));
  m_pComboBox->setEditable(true);
  m_pComboBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  m_pComboBox->setMinimumSize(19, 0);
  horizontalLayout2->addWidget(m_pComboBox);
  verticalLayout->addWidget(m_pFrame);

  m_pFrameTextEdit = PlainFrame(m_pGroupBox, "frameTextEdit");
  auto* verticalLayout2 = new QVBoxLayout(m_pFrameTextEdit);
  verticalLayout2->setObjectName(QStringLiteral("verticalLayout_2"));
  verticalLayout2->setSpacing(0);
  verticalLayout2->setContentsMargins(0, 0, 0, 0);
  m_pTextEdit = new QPlainTextEdit(m_pFrameTextEdit);
  m_pTextEdit->setObjectName(QStringLiteral("textEdit"));
  m_pTextEdit->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  m_pTextEdit->setMinimumSize(0, 20);
  m_pTextEdit->setAutoFillBackground(true);
  m_pTextEdit->setFrameShape(QFrame::NoFrame);
  verticalLayout2->addWidget(m_pTextEdit);
  verticalLayout->addWidget(m_pFrameTextEdit);
  outerLayout->addWidget(m_pGroupBox);

  m_pCheckBox = new QCheckBox(m_pFrameOuter);
  m_pCheckBox->setObjectName(QStringLiteral("checkBox"));
  m_pCheckBox->setText(QStringLiteral("CheckBox"));
  outerLayout->addWidget(m_pCheckBox);
  vboxLayout->addWidget(m_pFrameOuter);

  // Takes up spare height, which keeps the button row at the bottom edge.
  vboxLayout->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));

  m_pFrameButtons = PlainFrame(this, "frameButtons");
  m_pFrameButtons->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  auto* horizontalLayout = new QHBoxLayout(m_pFrameButtons);
  horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
  const QMargins bm = horizontalLayout->contentsMargins();
  horizontalLayout->setContentsMargins(bm.left(), 0, bm.right(), 9);
  m_pButtonBox = new QDialogButtonBox(m_pFrameButtons);
  m_pButtonBox->setObjectName(QStringLiteral("buttonBox"));
  m_pButtonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  horizontalLayout->addWidget(m_pButtonBox);
  vboxLayout->addWidget(m_pFrameButtons);

  setTabOrder(m_pLineEdit, m_pComboBox);
  setTabOrder(m_pComboBox, m_pButtonBox);
  setTabOrder(m_pButtonBox, m_pCheckBox);
}

// Brings the fresh form to its starting state, in which the line edit is the only input field left
// visible.
void CInputDialog::Setup() {
  SetupUi();
  m_pFrameTextEdit->hide();
  m_pCheckBox->hide();
  QPalette palette = m_pTextEdit->palette();
  // Gives the text edit the window's colour, so that it looks like plain text on the dialog;
  // GetMultiLineText turns it into a white input field.
  palette.setColor(QPalette::Base, palette.color(QPalette::Window));
  m_pTextEdit->setPalette(palette);
  m_pTextEdit->setPlainText(QString());
  m_pTextEdit->setTabStopDistance(2 * Util_GetTextWidth(FONT_APP, QStringLiteral("0")));
  // Tab moves on to the next widget instead of entering a tab character.
  m_pTextEdit->setTabChangesFocus(true);
  m_pLabel->hide();
  Util_ApplyDialogStyle(this);
  m_pComboBox->hide();
  m_pFrameMinMax->hide();
  SizeAndPlace();
}

// Resizing must come before moving, since GetPopupPos centres by the current width and height. It
// runs again whenever the visible fields or texts may have changed.
void CInputDialog::SizeAndPlace() {
  const int lineHeight = Util_GetFontLineHeight(FONT_APP);
  m_pLineEdit->setMinimumHeight(lineHeight + 8);
  m_pComboBox->setMinimumHeight(lineHeight + 12);
  EqualizeButtonWidths();
  resize(sizeHint());
  move(GetPopupPos());
}

// Gives each button the width of the widest one: hints of 60 and 75 pixels make both at least 75.
// The old minimum is overwritten, not added to.
void CInputDialog::EqualizeButtonWidths() {
  const QList<QAbstractButton*> buttons = m_pButtonBox->buttons();
  int width = 0;
  for (QAbstractButton* b : buttons) width = qMax(width, b->sizeHint().width());
  for (QAbstractButton* b : buttons) b->setMinimumWidth(width);
}

// Measures the text edit's content and the window title, not the line edit or the label. Both
// rectangles start at the same corner, so their union has the larger width and the larger height.
// With a text of 200 x 48, a title of 120 x 16 and a line height of 16, the result is 255 x 192
// (48 + 9 * 16).
QSize CInputDialog::sizeHint() const {
  const QFontMetrics fm(m_pTextEdit->font());
  const QRect area(0, 0, 1000, 1000);
  const QRect text = fm.boundingRect(area, 0, m_pTextEdit->toPlainText());
  // The extra word widens the measured title, leaving room beside it in the title bar.
  const QRect title = fm.boundingRect(area, 0, windowTitle() + QStringLiteral("BUTTONS"));
  const QRect united = text.united(title);
  if (!united.isValid()) return CDialog::sizeHint();
  return QSize(united.width() + 55, united.height() + 9 * Util_GetFontLineHeight(FONT_APP));
}

// Centres on the active window, or on the mouse pointer when there is none or it is this dialog.
// For a centre of (800, 500), a size of 300 x 200 and a title bar of 30 the corner is (650, 370).
QPoint CInputDialog::GetPopupPos() {
  QPoint centre = QCursor::pos();
  if (QWidget* active = QApplication::activeWindow(); active && active != this)
    centre = active->mapToGlobal(active->rect().center());
  return centre - QPoint(width() / 2, height() / 2) -
         QPoint(0, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this));
}

void CInputDialog::showEvent(QShowEvent* event) {
  // A caller that named its prompt in the hint label and left the box's title as the form has it: the box
  // shows the prompt above the field instead of the form's placeholder title.
  if (m_pGroupBox->title() == QLatin1String(kGroupBoxPlaceholder)) {
    // An empty title no longer equals the placeholder, so this adjustment is made once and later
    // shows skip it.
    m_pGroupBox->setTitle(QString());
    if (!m_pLabel->text().isEmpty() && m_pLabel->text() != QLatin1String(kLabelPlaceholder)) m_pLabel->show();
  }
  // Callers may have changed title or texts since the last measuring, and those who run the dialog
  // themselves get their final size here.
  SizeAndPlace();
  CDialog::showEvent(event);
}

// Runs the dialog with the line edit. Text put into the edit beforehand is kept as the proposal,
// while a validation mode set beforehand is dropped.
QString CInputDialog::GetText() {
  m_ResultCode = -1;
  m_ValidationMode = INPUT_VALIDATION_NONE;
  m_pComboBox->hide();
  m_pFrameMinMax->hide();
  m_pLineEdit->show();
  SizeAndPlace();
  // Selects the proposed text, so that typing replaces it.
  if (!m_pLineEdit->text().isEmpty()) m_pLineEdit->selectAll();
  exec();
  return GetResultCode() == 1 ? m_pLineEdit->text() : QString();
}

QChar CInputDialog::GetChar() {
  // The limit also shortens text already in the edit: a proposal of "abc" becomes "a".
  m_pLineEdit->setMaxLength(1);
  const QString text = GetText();
  // Lifted again after the text was read, so that a later GetText on the same dialog takes longer
  // input.
  m_pLineEdit->setMaxLength(2147483647);
  return text.isEmpty() ? QChar() : text[0];
}

QString CInputDialog::GetMultiLineText() {
  m_ResultCode = -1;
  m_ValidationMode = INPUT_VALIDATION_NONE;
  m_pComboBox->hide();
  m_pFrameMinMax->hide();
  // Hiding the line edit also switches OnTextValueChanged over to the multi-line edit, so it has
  // to happen before the text below is set.
  m_pLineEdit->hide();
  m_pFrameTextEdit->show();
  m_pTextEdit->setStyleSheet(QStringLiteral("background: white"));
  // Unlike GetText, this starts empty: text the caller put into the edit is discarded.
  m_pTextEdit->setPlainText(QString());
  m_pTextEdit->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  m_pTextEdit->setReadOnly(false);
  m_pTextEdit->setMinimumHeight(70);
  m_pTextEdit->setFocus();
  SizeAndPlace();
  exec();
  return GetResultCode() == 1 ? m_pTextEdit->toPlainText() : QString();
}

void CInputDialog::OnTextValueChanged() {
  // isHidden() tells whether the edit itself was hidden; isVisible() would also be false while the
  // dialog is not shown yet, and the wrong field would be read.
  const bool lineEdit = !m_pLineEdit->isHidden();
  const QString text = lineEdit ? m_pLineEdit->text() : m_pTextEdit->toPlainText();
  if (m_ValidationMode != INPUT_VALIDATION_NONE) {
    bool valid = true;
    // Base 0 takes the base from the prefix: "0x1F" is 31 and "010" is 8. Empty text, "-1" and
    // 4294967296, which overflows, disable OK.
    if (m_ValidationMode == INPUT_VALIDATION_UNSIGNED)
      text.toUInt(&valid, 0);
    else if (m_ValidationMode == INPUT_VALIDATION_FLOAT)
      text.toDouble(&valid);
    if (QDialogButtonBox* box = Util_FindButtonBox(this))
      if (QPushButton* ok = box->button(QDialogButtonBox::Ok)) ok->setEnabled(valid);
    return;
  }
  // The limit concerns multi-line text without validation; a line edit is never cut here.
  if (m_MaxChars <= 0 || lineEdit) return;
  if (text.size() > m_MaxChars) {
    // Without the blocker, replacing the text would emit textChanged and enter this slot again.
    const QSignalBlocker blocker(m_pTextEdit);
    m_pTextEdit->setPlainText(text.left(m_MaxChars));
    // Setting the text puts the cursor at the start; moved to the end, it lets the user type on
    // there.
    m_pTextEdit->moveCursor(QTextCursor::End);
  }
  // The text variable still has the uncut length, hence the minimum: 12 characters with a limit of
  // 10 show as 10/10.
  m_pLabel->setText(
      QStringLiteral("%1/%2 characters").arg(qMin<qsizetype>(text.size(), m_MaxChars)).arg(m_MaxChars));
}

void CInputDialog::OnAcceptButtonClicked() {
  // Return in an edit field arrives here too; it must not accept what validation refused.
  if (QDialogButtonBox* box = Util_FindButtonBox(this))
    if (QPushButton* ok = box->button(QDialogButtonBox::Ok); ok && !ok->isEnabled()) return;
  // Set before closing, because the Get calls read the code as soon as exec() returns and ignore
  // the return value of exec() itself.
  m_ResultCode = 1;
  close();
}

void CInputDialog::OnRejectButtonClicked() {
  // Differs from the -1 the Get calls start with, though they return a null string for both.
  m_ResultCode = 0;
  close();
}

// Turns a menu text such as "&Go to..." into the title "Go to". A null widget is ignored.
void Util_SetTitleFromActionText(QWidget* widget, const QString& text) {
  if (!widget) return;
  QString title = text;
  title.remove(QLatin1Char('&'));
  title.remove(QStringLiteral("..."));
  widget->setWindowTitle(title);
}

QDialogButtonBox* Util_FindButtonBox(QWidget* widget) {
  // The search covers all levels, which CInputDialog relies on: its button box sits inside the
  // button frame, not directly under the dialog.
  return widget ? widget->findChild<QDialogButtonBox*>() : nullptr;
}

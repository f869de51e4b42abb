/*
 * Shows one column's filter as editable fields and turns the fields back into a filter record.
 * SetFilter stores the record, picks the page and fills the fields, and GetFilter builds a new
 * record from them. The stored Flags and Format decide how bounds are printed and parsed, so
 * SetFilter has to run first. The creator connects the fields and buttons to the slots, as
 * CFilterHeaderView::ShowFilterDialog does.
 */
#include "ui/framework/filter_dialog.h"

#include <QApplication>
#include <QCursor>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include <cfloat>

#include "ui/framework/table_model.h"

namespace {

// Bounds outside the signed 64-bit range are shown as absent.
constexpr double kI64Min = -9223372036854775808.0;
// This is 2^63, one above the largest signed 64-bit value. A bound must be strictly below it, or
// the cast in FormatBound would overflow.
constexpr double kI64Limit = 9223372036854775808.0;

}  // namespace

CFilterHeaderDialog::CFilterHeaderDialog(QWidget* parent) : CDialog(parent) {
  setObjectName(QStringLiteral("FilterHeaderDialog"));
  setWindowTitle(QStringLiteral("Set Filter"));
  resize(197, 102);
  auto* layout = new QVBoxLayout(this);

  // The order in which pages are added fixes their index: 0 holds the two bounds, 1 the substring.
  // SetFilter, GetFilter, IsInputValid and showEvent rely on these numbers.
  m_stack = new QStackedWidget(this);
  m_stack->setObjectName(QStringLiteral("stackedWidget"));
  auto* pageMinMax = new QWidget(m_stack);
  pageMinMax->setObjectName(QStringLiteral("pageMinMax"));
  auto* grid = new QGridLayout(pageMinMax);
  grid->setHorizontalSpacing(9);
  auto* labelMin = new QLabel(QStringLiteral("Min:"), pageMinMax);
  labelMin->setObjectName(QStringLiteral("labelMin"));
  auto* labelMax = new QLabel(QStringLiteral("Max:"), pageMinMax);
  labelMax->setObjectName(QStringLiteral("labelMax"));
  m_min = new QLineEdit(pageMinMax);
  m_min->setObjectName(QStringLiteral("lineEditMin"));
  m_max = new QLineEdit(pageMinMax);
  m_max->setObjectName(QStringLiteral("lineEditMax"));
  grid->addWidget(labelMin, 0, 0);
  grid->addWidget(labelMax, 0, 1);
  grid->addWidget(m_min, 1, 0);
  grid->addWidget(m_max, 1, 1);
  m_stack->addWidget(pageMinMax);

  auto* pageText = new QWidget(m_stack);
  pageText->setObjectName(QStringLiteral("pageFilterText"));
  auto* textLayout = new QVBoxLayout(pageText);
  auto* labelText = new QLabel(QStringLiteral("Filter substring (case-insensitive):"), pageText);
  labelText->setObjectName(QStringLiteral("labelFilterText"));
  m_text = new QLineEdit(pageText);
  m_text->setObjectName(QStringLiteral("lineEditFilterText"));
  textLayout->addWidget(labelText);
  textLayout->addWidget(m_text);
  m_stack->addWidget(pageText);
  m_stack->setCurrentIndex(0);
  layout->addWidget(m_stack);

  auto* frame = new QFrame(this);
  frame->setObjectName(QStringLiteral("frameDialogButtons"));
  auto* frameLayout = new QVBoxLayout(frame);
  frameLayout->setContentsMargins(0, 0, 0, 0);
  m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, frame);
  m_buttons->setObjectName(QStringLiteral("buttonBox"));
  m_buttons->setCenterButtons(true);
  frameLayout->addWidget(m_buttons);
  layout->addWidget(frame);
}

QPushButton* CFilterHeaderDialog::GetButton(QDialogButtonBox::StandardButton which) const {
  return m_buttons->button(which);
}

// The integer casts are defined only for values in the signed 64-bit range, which SetFilter checks
// before calling. With Format 16 a bound of 255 gives "ff"; a float column shows 1234567 as
// "1.23457e+06".
QString CFilterHeaderDialog::FormatBound(double value) const {
  if (m_filter.Flags & COLUMN_FLOAT) return QString::number(value, 'g', 6);
  if (m_filter.Format == 16)
    return QString::number(static_cast<qulonglong>(static_cast<qlonglong>(value)), 16);
  return QString::number(static_cast<qlonglong>(value));
}

void CFilterHeaderDialog::SetFilter(const COLUMN_FILTER& filter) {
  // The record is stored first because FormatBound reads its Flags and Format.
  m_filter = filter;
  if (filter.Numeric != 1) {
    m_stack->setCurrentIndex(1);
    m_text->setText(filter.Text);
    return;
  }
  m_stack->setCurrentIndex(0);
  // A lower bound of exactly -2^63 excludes no 64-bit integer and counts as absent, while the same
  // value as an upper bound is shown. The -DBL_MAX and DBL_MAX that ParseMin and ParseMax store
  // for empty fields fall outside the range, so they come back as empty fields.
  const bool lowShown = filter.Active && filter.Low > kI64Min && filter.Low < kI64Limit;
  const bool highShown = filter.Active && filter.High < kI64Limit && filter.High >= kI64Min;
  m_min->setText(lowShown ? FormatBound(filter.Low) : QString());
  m_max->setText(highShown ? FormatBound(filter.High) : QString());
}

// Base 0 follows the C prefixes, so "0x10" reads as 16 and "010" as 8. Text of blanks alone fails:
// the callers test for empty before trimming, and the trimmed text is no number.
bool CFilterHeaderDialog::ParseBound(const QString& text, double* value) const {
  bool ok = false;
  const QString t = text.trimmed();
  if (m_filter.Flags & COLUMN_FLOAT)
    *value = t.toDouble(&ok);
  else if (m_filter.Format == 16)
    *value = static_cast<double>(t.toULongLong(&ok, 16));
  else
    *value = static_cast<double>(t.toLongLong(&ok, 0));
  return ok;
}

bool CFilterHeaderDialog::ParseMin(const QString& text, COLUMN_FILTER* filter) const {
  if (text.isEmpty()) {
    filter->Low = -DBL_MAX;
    return true;
  }
  return ParseBound(text, &filter->Low);
}

bool CFilterHeaderDialog::ParseMax(const QString& text, COLUMN_FILTER* filter) const {
  if (text.isEmpty()) {
    filter->High = DBL_MAX;
    return true;
  }
  return ParseBound(text, &filter->High);
}

bool CFilterHeaderDialog::IsInputValid() const {
  if (m_stack->currentIndex() != 0) return true;
  // Parsing writes into a copy, so checking the input leaves the stored record as it was.
  COLUMN_FILTER scratch = m_filter;
  return ParseMin(m_min->text(), &scratch) && ParseMax(m_max->text(), &scratch);
}

COLUMN_FILTER CFilterHeaderDialog::GetFilter() const {
  COLUMN_FILTER result;
  result.Numeric = m_filter.Numeric;
  result.Format = m_filter.Format;
  result.Flags = m_filter.Flags;
  result.Low = 0;
  result.High = 0;
  if (m_stack->currentIndex() != 0) {
    result.Text = m_text->text();
    result.Active = true;
    return result;
  }
  const QString minText = m_min->text();
  const QString maxText = m_max->text();
  // The results are not checked here; the caller relies on OK being disabled while IsInputValid is
  // false.
  ParseMin(minText, &result);
  ParseMax(maxText, &result);
  const bool hasMin = !minText.isEmpty();
  const bool hasMax = !maxText.isEmpty();
  // Fields "10" and "20" give the text "10-20"; "5" in the lower field alone gives ">=5", with
  // High left at DBL_MAX.
  if (hasMin && hasMax)
    result.Text = minText + QLatin1Char('-') + maxText;
  else if (hasMin)
    result.Text = QStringLiteral(">=") + minText;
  else if (hasMax)
    result.Text = QStringLiteral("<=") + maxText;
  else
    result.Text = QString();
  result.Active = hasMin || hasMax;
  return result;
}

void CFilterHeaderDialog::OnEditBoxTextChanged() {
  if (QPushButton* ok = GetButton(QDialogButtonBox::Ok)) ok->setEnabled(IsInputValid());
}

void CFilterHeaderDialog::OnButtonOkClicked() { accept(); }

void CFilterHeaderDialog::OnButtonCancelClicked() { reject(); }

void CFilterHeaderDialog::showEvent(QShowEvent* event) {
  CDialog::showEvent(event);
  // The size must be settled before centring, because the position is worked out from rect().
  resize(minimumSizeHint());
  QPoint centre = QCursor::pos();
  if (QWidget* active = QApplication::activeWindow(); active && active != this)
    centre = active->mapToGlobal(active->rect().center());
  QRect frame = rect();
  frame.moveCenter(centre);
  move(frame.topLeft() - QPoint(0, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this)));
  // Sets the first state of OK, since fields whose text SetFilter left unchanged have emitted no
  // textChanged.
  OnEditBoxTextChanged();
  QLineEdit* field = m_stack->currentIndex() == 0 ? m_min : m_text;
  field->setFocus();
  field->selectAll();
}

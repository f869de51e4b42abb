/*
 * Each class here overrides a few Qt virtuals and leaves the rest to its base. The list view
 * computes its size hint ahead and caches it, so a changed row limit or model goes through
 * OnLayoutChanged to take effect. The spin box strips digit separators before Qt validates or the
 * text is parsed, and the combo box reports a closed popup through one static flag shared by all
 * its instances.
 */
#include "ui/widgets/small_views.h"

#include <QLocale>
#include <QStyle>

#include "foundation/conversions.h"

// ---- CListView
// ------------------------------------------------------------------------------------------------

CListView::CListView(QWidget* parent) : QListView(parent) {
  setMinimumSize(0, 0);
  UpdateSizeHint();
}

void CListView::SetMaxRows(int rows) {
  m_MaxRows = rows;
  OnLayoutChanged();
}

void CListView::setModel(QAbstractItemModel* model) {
  // The base call comes first so that model() already returns the new model when the hint is
  // computed.
  QListView::setModel(model);
  if (model) connect(model, &QAbstractItemModel::layoutChanged, this, &CListView::OnLayoutChanged);
  OnLayoutChanged();  // a new model brings its own row count
}

void CListView::OnLayoutChanged() {
  UpdateSizeHint();
  // Without this the surrounding layout could keep using the hint it asked for earlier.
  updateGeometry();
}

// The height of row 0 stands for all rows: 3 rows of 18 pixels under a maximum of 10, with a
// 17-pixel scroll bar, give 3 * 18 + 17 = 71. With no model the maximum counts in full, and the
// font's line spacing replaces a missing row height.
void CListView::UpdateSizeHint() {
  int rows = m_MaxRows;
  if (model() && model()->rowCount(rootIndex()) < rows) rows = model()->rowCount(rootIndex());
  int rowHeight = model() ? sizeHintForRow(0) : 0;
  if (rowHeight <= 0) rowHeight = fontMetrics().lineSpacing();
  const int extra = horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
                        ? 0
                        : style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  m_SizeHint = QSize(0, rows * rowHeight + extra);
}

// ---- CTableIconPosWidget
// ------------------------------------------------------------------------------------

CTableIconPosWidget::CTableIconPosWidget(QWidget* parent) : QTableWidget(parent) {}

void CTableIconPosWidget::SetDecorationPosition(QStyleOptionViewItem::Position position) {
  m_DecorationPosition = position;
  viewport()->update();
}

void CTableIconPosWidget::SetTextElideMode(Qt::TextElideMode mode) {
  m_TextElideMode = mode;
  viewport()->update();
}

void CTableIconPosWidget::initViewItemOption(QStyleOptionViewItem* option) const {
  // The base fills in the option first; called last, it would overwrite these two fields.
  QTableWidget::initViewItemOption(option);
  option->decorationPosition = QStyleOptionViewItem::Position(m_DecorationPosition);
  option->textElideMode = Qt::TextElideMode(m_TextElideMode);
}

// ---- CSpinBox
// -----------------------------------------------------------------------------------------------

CSpinBox::CSpinBox(QWidget* parent) : QSpinBox(parent) {}

QString CSpinBox::textFromValue(int value) const {
  QString text = locale().toString(value);
  const QString group = locale().groupSeparator();
  if (group.isEmpty()) return text;
  // In a locale that writes 1,234,567 a zero separator gives 1234567.
  return text.replace(group, Util_DecGroupSeparator ? QString(QChar(Util_DecGroupSeparator)) : QString());
}

QString CSpinBox::WithoutSeparators(const QString& text) const {
  QString plain = text;
  if (Util_DecGroupSeparator) plain.remove(QChar(Util_DecGroupSeparator));
  plain.remove(QChar(UTIL_HALF_SPACE));
  const QString group = locale().groupSeparator();
  if (!group.isEmpty()) plain.remove(group);
  return plain;
}

int CSpinBox::valueFromText(const QString& text) const {
  QString plain = WithoutSeparators(text).trimmed();
  if (!prefix().isEmpty() && plain.startsWith(prefix())) plain.remove(0, prefix().size());
  if (!suffix().isEmpty() && plain.endsWith(suffix())) plain.chop(suffix().size());
  bool ok = false;
  const int value = plain.trimmed().toInt(&ok, 10);
  // Text that is no decimal int, an empty one included, reads as 0.
  return ok ? value : 0;
}

QValidator::State CSpinBox::validate(QString& text, int& pos) const {
  // The base checks a copy, so the typed separators and cursor stay as they are: with a comma as
  // separator, "1,234" with the cursor at 5 is checked as "1234" at 4.
  QString copy = WithoutSeparators(text);
  int copyPos = std::min(pos, int(copy.size()));
  return QSpinBox::validate(copy, copyPos);
}

// ---- CComboBox
// ----------------------------------------------------------------------------------------------

bool CComboBox::s_bPopupClosed = false;

CComboBox::CComboBox(QWidget* parent) : QComboBox(parent) {}

void CComboBox::showPopup() {
  m_bPopupShown = true;
  QComboBox::showPopup();
}

void CComboBox::hidePopup() {
  QComboBox::hidePopup();
  // Qt also calls this when the box itself is hidden; before the first showPopup that must neither
  // take the focus nor set the flag.
  if (!m_bPopupShown) return;
  setFocus();
  s_bPopupClosed = true;
}

QStringList Util_ComboBoxItemTexts(const QComboBox* comboBox) {
  QStringList texts;
  if (!comboBox) return texts;
  for (int i = 0; i < comboBox->count(); ++i) texts << comboBox->itemText(i);
  return texts;
}

/*
 * Lets the user enter or edit a data breakpoint and hands the result out as a record. The
 * constructor builds and fills the form, connects the signals and then restores the remembered
 * entries; the destructor stores them again. GetWatchpoint turns the fields into a record and
 * serves as the validity check too: UpdateControls calls it after changes of the location or value
 * fields and enables OK only for a usable record. To edit an existing breakpoint, SetWatchpoint
 * has to come before SetMode(1), because the mode switch takes masks and value from the record
 * stored there.
 */
#include "ui/windows/breakpoints/watchpoint_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"
#include "expr/expression.h"
#include "expr/symbol.h"
#include "foundation/app_data.h"
#include "foundation/conversions.h"
#include "script/script_const.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"

namespace {

// The settings path that LoadSettings and SaveSettings share.
const QStringList kGroups = {QStringLiteral("AppData"), QStringLiteral("DataBreakpointDialog")};
// Set bits are ignored in the comparison: "000000FF" with address 20000010 covers 20000000 to
// 200000FF. Init selects the first entry, which ignores nothing.
const char* const kMaskItems[] = {"00000000", "000000FF", "0000FFFF", "00FFFFFF",
                                  "FFFFFFFF", "FFFFFF00", "FFFF0000", "FF000000"};

// GetWatchpoint translates these texts back with ScriptConst_GetValue, so entries must come from
// the same table.
QString DisplayText(const char* name) { return QString::fromLatin1(ScriptConst_GetDisplayText(name)); }

QComboBox* MaskBox(QWidget* parent, const char* name) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QLatin1String(name));
  box->setEditable(true);
  // Without this, pressing Enter would add the typed mask to the list of presets.
  box->setInsertPolicy(QComboBox::NoInsert);
  for (const char* item : kMaskItems) box->addItem(QLatin1String(item));
  return box;
}

// A frame of two labelled fields side by side, labels above the fields.
QFrame* PairFrame(QWidget* parent, const char* name, QLabel** l1, const char* n1, const QString& t1,
                  QWidget* w1, QLabel** l2, const char* n2, const QString& t2, QWidget* w2) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QLatin1String(name));
  auto* grid = new QGridLayout(frame);
  grid->setContentsMargins(0, 0, 0, 0);
  *l1 = new QLabel(t1, frame);
  (*l1)->setObjectName(QLatin1String(n1));
  *l2 = new QLabel(t2, frame);
  (*l2)->setObjectName(QLatin1String(n2));
  // The fields may arrive without a parent; from here on the frame owns and deletes them.
  w1->setParent(frame);
  w2->setParent(frame);
  grid->addWidget(*l1, 0, 0);
  grid->addWidget(*l2, 0, 1);
  grid->addWidget(w1, 1, 0);
  grid->addWidget(w2, 1, 1);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  return frame;
}

// Base-16 text with an optional "0x"; false for anything else.
bool ReadHex(const QString& text, U64* value) {
  bool ok = false;
  // Surrounding blanks are tolerated. On failure the output keeps its old value, so callers must
  // check the answer.
  const I64 v = Util_TextToInt(text.trimmed(), 16, &ok);
  if (ok) *value = static_cast<U64>(v);
  return ok;
}

}  // namespace

// Three bytes are rounded up to a word. Sizes without a width of their own, such as 0, 8 or a
// 12-byte structure, become automatic.
ACCESS_WIDTHS Watchpoint_AccessWidthForSize(I32 bytes) {
  switch (bytes) {
    case 1:
      return AW_BYTE;
    case 2:
      return AW_HALF_WORD;
    case 3:
    case 4:
      return AW_WORD;
    default:
      return AW_ANY;
  }
}

CWatchpointDialog::CWatchpointDialog(QWidget* parent, Qt::WindowFlags flags)
    : CDialog(parent ? parent : Util_GetMainWindowWidget(), flags) {
  // Filling the form before the connections below are made keeps the slots from running on
  // half-initialised controls.
  Init();
  // Switching modes toggles both buttons, so the slot runs twice; it only recomputes the controls
  // from their current state.
  connect(radioButtonExpression, &QRadioButton::toggled, this,
          &CWatchpointDialog::OnRadioGroupSelectionChanged);
  connect(radioButtonManual, &QRadioButton::toggled, this, &CWatchpointDialog::OnRadioGroupSelectionChanged);
  // The clicked signal is used because setChecked does not emit it. Code that ticks the box itself
  // therefore has to call UpdateControls, as LoadSettings and SetMode do.
  connect(checkBoxIgnoreValue, &QCheckBox::clicked, this, &CWatchpointDialog::OnCheckboxIgnoreValueClicked);
  connect(comboBoxExpression, &QComboBox::editTextChanged, this,
          &CWatchpointDialog::OnComboBoxExpressionTextChanged);
  // Connected after the slot that picks the access size: slots run in the order of connection, so
  // the check for OK already sees the new size.
  connect(comboBoxExpression, &QComboBox::editTextChanged, this, &CWatchpointDialog::OnInputFieldTextChanged);
  connect(editBoxAddress, &QLineEdit::textChanged, this, &CWatchpointDialog::OnInputFieldTextChanged);
  connect(editBoxValue, &QLineEdit::textChanged, this, &CWatchpointDialog::OnInputFieldTextChanged);
  connect(comboBoxAddrMask, &QComboBox::editTextChanged, this, &CWatchpointDialog::OnInputFieldTextChanged);
  connect(comboBoxValueMask, &QComboBox::editTextChanged, this, &CWatchpointDialog::OnInputFieldTextChanged);
  LoadSettings();
  UpdateControls();
  adjustSize();
  // Shrinks to the minimum first and then widens by 30 percent, so a minimum width of 300 becomes
  // 390 while the height stays minimal.
  resize(minimumSizeHint());
  resize(static_cast<int>(1.3 * width()), minimumSizeHint().height());
  SetMode(0);
}

// Runs however the dialog was closed, so cancelled entries are remembered too. The child widgets
// still exist here; the base class destructor deletes them afterwards.
CWatchpointDialog::~CWatchpointDialog() { SaveSettings(); }

// Creates the widgets, layouts and tab order only; Init supplies lists and start values and relies
// on every member pointer having been set here.
void CWatchpointDialog::BuildForm() {
  setObjectName(QStringLiteral("WatchpointDialog"));
  setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/watchpoint-add.png")));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(9, 10, 9, 8);
  column->setSpacing(7);

  groupBoxDataLocation = new QGroupBox(tr("Data Location"), this);
  groupBoxDataLocation->setObjectName(QStringLiteral("groupBoxDataLocation"));
  groupBoxDataLocation->setToolTip(tr("Data Location"));
  auto* locationLayout = new QVBoxLayout(groupBoxDataLocation);
  auto* frameRadioGroup = new QFrame(groupBoxDataLocation);
  frameRadioGroup->setObjectName(QStringLiteral("frameRadioGroup"));
  auto* radioRow = new QHBoxLayout(frameRadioGroup);
  radioRow->setContentsMargins(0, 0, 0, 0);
  radioButtonExpression = new QRadioButton(tr("From Expression  "), frameRadioGroup);
  radioButtonExpression->setObjectName(QStringLiteral("radioButtonExpression"));
  radioButtonExpression->setChecked(true);
  radioButtonManual = new QRadioButton(tr("Manual"), frameRadioGroup);
  radioButtonManual->setObjectName(QStringLiteral("radioButtonManual"));
  buttonGroup = new QButtonGroup(this);
  buttonGroup->setObjectName(QStringLiteral("buttonGroup"));
  buttonGroup->addButton(radioButtonExpression);
  buttonGroup->addButton(radioButtonManual);
  radioRow->addWidget(radioButtonExpression);
  radioRow->addWidget(radioButtonManual);
  radioRow->addStretch();
  locationLayout->addWidget(frameRadioGroup);
  // Holds the expression fields and the address fields side by side; UpdateControls squeezes
  // whichever is not in use to zero width.
  auto* frame = new QFrame(groupBoxDataLocation);
  frame->setObjectName(QStringLiteral("frame"));
  auto* frameRow = new QHBoxLayout(frame);
  frameRow->setContentsMargins(0, 0, 0, 0);
  frameExpression = new QFrame(frame);
  frameExpression->setObjectName(QStringLiteral("frameExpression"));
  auto* expressionLayout = new QVBoxLayout(frameExpression);
  expressionLayout->setContentsMargins(0, 0, 0, 0);
  auto* labelExpression = new QLabel(tr("Expression:"), frameExpression);
  labelExpression->setObjectName(QStringLiteral("labelExpression"));
  comboBoxExpression = new QComboBox(frameExpression);
  comboBoxExpression->setObjectName(QStringLiteral("comboBoxExpression"));
  comboBoxExpression->setEditable(true);
  comboBoxExpression->setInsertPolicy(QComboBox::NoInsert);
  // Keeps long symbol names in the list from widening the dialog.
  comboBoxExpression->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  expressionLayout->addWidget(labelExpression);
  expressionLayout->addWidget(comboBoxExpression);
  // Created without a parent, as PairFrame puts it into its own frame.
  editBoxAddress = new QLineEdit;
  editBoxAddress->setObjectName(QStringLiteral("editBoxAddress"));
  comboBoxAddrMask = MaskBox(nullptr, "comboBoxAddrMask");
  frameAddress = PairFrame(frame, "frameAddress", &labelAddress, "labelAddress", tr("Address:"),
                           editBoxAddress, &labelAddrMask, "labelAddrMask", tr("Mask:"), comboBoxAddrMask);
  frameRow->addWidget(frameExpression);
  frameRow->addWidget(frameAddress);
  locationLayout->addWidget(frame);
  column->addWidget(groupBoxDataLocation);

  auto* groupBoxAccessCondition = new QGroupBox(tr("Access Condition"), this);
  groupBoxAccessCondition->setObjectName(QStringLiteral("groupBoxAccessCondition"));
  groupBoxAccessCondition->setToolTip(tr("Access Condition"));
  auto* accessLayout = new QVBoxLayout(groupBoxAccessCondition);
  comboBoxAccessType = new QComboBox(groupBoxAccessCondition);
  comboBoxAccessType->setObjectName(QStringLiteral("comboBoxAccessType"));
  accessLayout->addWidget(comboBoxAccessType);
  auto* frameAccessSize = new QFrame(groupBoxAccessCondition);
  frameAccessSize->setObjectName(QStringLiteral("frameAccessSize"));
  auto* sizeLayout = new QVBoxLayout(frameAccessSize);
  sizeLayout->setContentsMargins(0, 0, 0, 0);
  auto* labelAccessSize = new QLabel(tr("Access Size:"), frameAccessSize);
  labelAccessSize->setObjectName(QStringLiteral("labelAccessSize"));
  comboBoxAccessSize = new QComboBox(frameAccessSize);
  comboBoxAccessSize->setObjectName(QStringLiteral("comboBoxAccessSize"));
  sizeLayout->addWidget(labelAccessSize);
  sizeLayout->addWidget(comboBoxAccessSize);
  accessLayout->addWidget(frameAccessSize);
  column->addWidget(groupBoxAccessCondition);

  auto* groupBoxValueCondition = new QGroupBox(tr("Value Condition"), this);
  groupBoxValueCondition->setObjectName(QStringLiteral("groupBoxValueCondition"));
  groupBoxValueCondition->setToolTip(tr("Value Match Condition"));
  groupBoxValueCondition->setWhatsThis(
      tr("The breakpoint is only triggered when it's data matches the given value"));
  auto* valueLayout = new QVBoxLayout(groupBoxValueCondition);
  checkBoxIgnoreValue = new QCheckBox(tr("Ignored"), groupBoxValueCondition);
  checkBoxIgnoreValue->setObjectName(QStringLiteral("checkBoxIgnoreValue"));
  checkBoxIgnoreValue->setChecked(true);
  valueLayout->addWidget(checkBoxIgnoreValue);
  editBoxValue = new QLineEdit;
  editBoxValue->setObjectName(QStringLiteral("editBoxValue"));
  comboBoxValueMask = MaskBox(nullptr, "comboBoxValueMask");
  frameValue =
      PairFrame(groupBoxValueCondition, "frameValue", &labelValue, "labelValue", tr("Value (hex):"),
                editBoxValue, &labelValueMask, "labelValueMask", tr("Mask (hex):"), comboBoxValueMask);
  valueLayout->addWidget(frameValue);
  column->addWidget(groupBoxValueCondition);

  column->addItem(new QSpacerItem(20, 2, QSizePolicy::Minimum, QSizePolicy::Fixed));
  // The expanding spacer takes up spare height below the groups, so the buttons stay at the bottom
  // edge.
  column->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
  buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttonBox->setObjectName(QStringLiteral("buttonBox"));
  column->addWidget(buttonBox);
  connect(buttonBox, &QDialogButtonBox::accepted, this, &CWatchpointDialog::accept);
  connect(buttonBox, &QDialogButtonBox::rejected, this, &CWatchpointDialog::reject);

  // setTabOrder links two widgets at a time, so the loop chains neighbours: button box to first
  // radio button, that one to the second, and so on.
  QWidget* order[] = {buttonBox,           radioButtonExpression, radioButtonManual,  comboBoxExpression,
                      editBoxAddress,      comboBoxAddrMask,      comboBoxAccessType, comboBoxAccessSize,
                      checkBoxIgnoreValue, editBoxValue,          comboBoxValueMask};
  for (size_t i = 1; i < sizeof order / sizeof order[0]; ++i) setTabOrder(order[i - 1], order[i]);
}

void CWatchpointDialog::Init() {
  BuildForm();
  // "No access" is not offered, so SetWatchpoint finds no entry for such a record and leaves the
  // selection as it is.
  comboBoxAccessType->clear();
  for (const char* name : {"AT_READ_ONLY", "AT_WRITE_ONLY", "AT_READ_WRITE"})
    comboBoxAccessType->addItem(DisplayText(name));
  comboBoxAccessSize->clear();
  for (const char* name : {"AW_ANY", "AW_BYTE", "AW_HALF_WORD", "AW_WORD"})
    comboBoxAccessSize->addItem(DisplayText(name));

  // The names keyed by their lower-cased form: a later name replaces one that differs only in case.
  QMap<QString, QString> names;
  const auto collect = [&names](ELF_SYM_HANDLE h) {
    const QString name = ELFW_GetSymbolName(h);
    if (!name.isEmpty()) names.insert(name.toLower(), name);
  };
  // Locals whose address is all ones have no memory location to watch and are left out.
  for (ELF_SYM_HANDLE h : ELFW_GetScopeLocals(false))
    if (ELFW_GetSymbolAddr(h) != ~0ull) collect(h);
  // Inserted after the locals, so a variable from this list replaces a local whose name differs at
  // most in case.
  for (ELF_SYM_HANDLE h : ELFW_VariableSymbols()) collect(h);
  // The map is ordered by the lower-cased key, which sorts the list without regard to case.
  const QStringList list = names.values();
  comboBoxExpression->addItems(list);
  // A third of the preferred width is enough as a lower bound; the layout may still give the box
  // more.
  comboBoxExpression->setMinimumWidth(static_cast<int>(0.33 * comboBoxExpression->sizeHint().width()));

  // Start values for a first run; LoadSettings overwrites most of them from the stored entries.
  editBoxAddress->setText(QStringLiteral("0"));
  comboBoxAddrMask->setCurrentIndex(0);
  editBoxValue->setText(QStringLiteral("0"));
  comboBoxValueMask->setEditText(QStringLiteral("0"));
  comboBoxExpression->setEditText(QStringLiteral("main"));
  comboBoxAccessType->setCurrentIndex(0);
  comboBoxAccessSize->setCurrentIndex(0);
  radioButtonExpression->setChecked(true);
  frameValue->hide();

  const int labelWidth =
      qMax(Util_GetTextWidth(FONT_APP, tr("Address:")), Util_GetTextWidth(FONT_APP, tr("Mask:"))) + 25;
  for (QLabel* l : {labelAddress, labelAddrMask, labelValue, labelValueMask}) l->setFixedWidth(labelWidth);
  QPushButton* ok = buttonBox->button(QDialogButtonBox::Ok);
  ok->setDefault(true);
  ok->setFocus();
}

// Runs with the signals connected, so setting a field may already trigger UpdateControls or the
// choice of an access size.
void CWatchpointDialog::LoadSettings() {
  // Only the manual case needs action, since Init has already ticked the expression button.
  if (AppData_GetValue(kGroups, QStringLiteral("Manual Data Location"), 0).toBool())
    radioButtonManual->setChecked(true);
  const QString symbol = AppData_GetValue(kGroups, QStringLiteral("Symbol Name")).toString();
  // The remembered text is restored only if it is among the listed symbols; otherwise the first
  // symbol is chosen, and an empty list leaves the text from Init.
  const int item = comboBoxExpression->findText(symbol, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (item >= 0)
    comboBoxExpression->setCurrentIndex(item);
  else if (comboBoxExpression->count() > 0)
    comboBoxExpression->setCurrentIndex(0);
  checkBoxIgnoreValue->setChecked(
      AppData_GetValue(kGroups, QStringLiteral("Ingnore Value Conditon"), 1).toBool());
  editBoxAddress->setText(
      AppData_GetValue(kGroups, QStringLiteral("Address"), QStringLiteral("0")).toString());
  comboBoxAddrMask->setEditText(
      AppData_GetValue(kGroups, QStringLiteral("Address Mask"), QStringLiteral("0")).toString());
  // Must follow the expression above, whose change can select an access size by itself; the
  // remembered size is meant to win. A text not found selects the first entry.
  for (auto [box, key] :
       {std::pair{comboBoxAccessType, "Access Condition"}, std::pair{comboBoxAccessSize, "Access Size"}}) {
    const int i = box->findText(AppData_GetValue(kGroups, QLatin1String(key)).toString(), Qt::MatchExactly);
    box->setCurrentIndex(i >= 0 ? i : 0);
  }
  editBoxValue->setText(AppData_GetValue(kGroups, QStringLiteral("Value"), QStringLiteral("0")).toString());
  comboBoxValueMask->setEditText(
      AppData_GetValue(kGroups, QStringLiteral("Value Mask"), QStringLiteral("FFFFFFFF")).toString());
  // Needed because ticking the ignore box from code does not run its slot, and the value fields
  // would keep their old visibility.
  UpdateControls();
}

// The keys must match those in LoadSettings letter for letter, unusual spellings included, or the
// stored entry is no longer found.
void CWatchpointDialog::SaveSettings() {
  AppData_SetValue(kGroups, QStringLiteral("Manual Data Location"), radioButtonManual->isChecked());
  AppData_SetValue(kGroups, QStringLiteral("Ingnore Value Conditon"), checkBoxIgnoreValue->isChecked());
  AppData_SetValue(kGroups, QStringLiteral("Symbol Name"), comboBoxExpression->currentText());
  AppData_SetValue(kGroups, QStringLiteral("Address"), editBoxAddress->text());
  AppData_SetValue(kGroups, QStringLiteral("Address Mask"), comboBoxAddrMask->currentText());
  // Texts are stored, not indexes, so a remembered choice survives a change in the order of the
  // entries.
  AppData_SetValue(kGroups, QStringLiteral("Access Condition"), comboBoxAccessType->currentText());
  AppData_SetValue(kGroups, QStringLiteral("Access Size"), comboBoxAccessSize->currentText());
  AppData_SetValue(kGroups, QStringLiteral("Value"), editBoxValue->text());
  AppData_SetValue(kGroups, QStringLiteral("Value Mask"), comboBoxValueMask->currentText());
}

// Mode 0 sets a new data breakpoint and mode 1 edits the one given to SetWatchpoint. Any other
// number is stored without changing the form.
void CWatchpointDialog::SetMode(int mode) {
  m_mode = mode;
  if (mode == 0) {
    setWindowTitle(tr("Set Data Breakpoint"));
    groupBoxDataLocation->setEnabled(true);
  } else if (mode == 1) {
    setWindowTitle(tr("Edit Data Breakpoint"));
    // The location is locked while editing, so the entry keeps pointing at the same breakpoint.
    groupBoxDataLocation->setEnabled(false);
    // Only now is it known that the record names an existing data breakpoint: its own mask and value
    // condition are what the edit command has to name, not the remembered ones.
    comboBoxAddrMask->setEditText(Util_FormatHex(m_shown.AddrMask, 8, false, false, false));
    // Matches exactly what GetWatchpoint produces for a ticked box. A record with match value 5
    // and an all-ones mask is shown unticked, so its 5 is not lost.
    const bool ignored = m_shown.MatchValue == 0 && m_shown.ValueMask == ~0ull;
    checkBoxIgnoreValue->setChecked(ignored);
    if (!ignored) {
      editBoxValue->setText(Util_FormatHex(m_shown.MatchValue, 0, false, false, false));
      comboBoxValueMask->setEditText(Util_FormatHex(m_shown.ValueMask, 0, false, false, false));
    }
    // setChecked does not emit clicked, so the value frame and the OK button are brought up to
    // date here.
    UpdateControls();
  }
}

// Shows the record's location, width and type. Its address mask and value condition are kept in
// m_shown and appear only with SetMode(1).
void CWatchpointDialog::SetWatchpoint(const CWatchpoint& wp) {
  m_shown = wp;
  (wp.GetSymbolName().isEmpty() ? radioButtonManual : radioButtonExpression)->setChecked(true);
  editBoxAddress->setText(Util_FormatHex(wp.Addr, Breakpoints_AddressDigits(), false, false, false));
  const QString symbol = wp.GetSymbolName();
  // A listed symbol is selected; any other expression, such as a member access, goes in as free
  // text.
  const int item = comboBoxExpression->findText(symbol, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (!symbol.isEmpty() && item >= 0)
    comboBoxExpression->setCurrentIndex(item);
  else
    comboBoxExpression->setEditText(symbol);
  // Has to come after the expression: changing that text selects the width matching the symbol's
  // size, which would otherwise override the record's own width.
  const QString sizeText = Watchpoint_AccessWidthText(wp.AccessSize);
  const int size = sizeText.isEmpty() ? -1 : comboBoxAccessSize->findText(sizeText, Qt::MatchExactly);
  if (size >= 0) comboBoxAccessSize->setCurrentIndex(size);
  const QString typeText = Watchpoint_AccessTypeText(wp.AccessType);
  const int type = typeText.isEmpty() ? -1 : comboBoxAccessType->findText(typeText, Qt::MatchExactly);
  if (type >= 0) comboBoxAccessType->setCurrentIndex(type);
}

// Any unusable input gives the default record, whose unknown state makes UpdateControls disable
// OK. A usable record comes out switched on.
CWatchpoint CWatchpointDialog::GetWatchpoint() const {
  const I64 accessType = ScriptConst_GetValue(comboBoxAccessType->currentText());
  if (accessType < 0 || accessType > 255) return CWatchpoint();
  I64 accessSize = ScriptConst_GetValue(comboBoxAccessSize->currentText());
  // An unknown width falls back to automatic, whereas an unknown access type rejects the whole
  // entry.
  if (accessSize < 0) accessSize = AW_ANY;
  // A ticked ignore box leaves these as they are, so the value is not compared, and the hidden
  // fields are not read at all.
  U64 value = 0, valueMask = ~0ull;
  if (!checkBoxIgnoreValue->isChecked() &&
      (!ReadHex(editBoxValue->text(), &value) || !ReadHex(comboBoxValueMask->currentText(), &valueMask)))
    return CWatchpoint();
  // The address and mask fields play no part here; the builder looks up the address and rejects
  // functions.
  if (radioButtonExpression->isChecked())
    return CWatchpoint::FromSymbolExpr(comboBoxExpression->currentText(), BP_STATE_ON,
                                       static_cast<I32>(accessType), static_cast<I32>(accessSize),
                                       value & 0xFFFFFFFFull, valueMask);
  U64 address = 0, mask = 0;
  if (!ReadHex(editBoxAddress->text(), &address) || !ReadHex(comboBoxAddrMask->currentText(), &mask))
    return CWatchpoint();
  CWatchpoint wp;
  wp.Addr = address & 0xFFFFFFFFull;
  wp.AddrMask = mask & 0xFFFFFFFFull;
  wp.MatchValue = value & 0xFFFFFFFFull;
  wp.ValueMask = valueMask;
  wp.State = BP_STATE_ON;
  wp.AccessType = static_cast<I32>(accessType);
  wp.AccessSize = static_cast<I32>(accessSize);
  wp.Status = 0;
  wp.Valid = 1;
  // Without a symbol name the record counts as a manual one, which is how SetWatchpoint chooses
  // between the two radio buttons.
  wp.SetSymbolName(QString());
  return wp;
}

// Answers 0 when the expression names a symbol with an address, otherwise -1. The outputs may be
// unset or hold all ones after -1, so check the answer first.
int CWatchpointDialog::EvaluateExpression(I64* size, U64* address) const {
  const QString text = comboBoxExpression->currentText();
  if (text.isEmpty()) return -1;
  CExpression expr;
  if (expr.Parse(text) != 0) return -1;
  // The result code is not used; whether a valid symbol came out is tested below.
  expr.Evaluate(CSrcLoc());
  const CSymbol& sym = expr.GetResultSymbol();
  if (!sym.IsValid()) return -1;
  *size = static_cast<I64>(sym.GetSize());
  *address = sym.GetAddress();
  return *address != ~0ull ? 0 : -1;
}

// Derives everything from the current fields and keeps no state of its own, so it may be called at
// any time and repeatedly once the form is built.
void CWatchpointDialog::UpdateControls() {
  // Squeezing the width instead of hiding keeps the frame's height in the layout, so the dialog
  // does not change height when the location mode is switched.
  const auto collapse = [](QFrame* frame, bool shown) {
    if (shown) {
      // setFixedWidth sets both the lower and the upper limit, so both have to be lifted again.
      frame->setMinimumWidth(0);
      frame->setMaximumWidth(QWIDGETSIZE_MAX);
    } else {
      frame->setFixedWidth(0);
    }
  };
  collapse(frameAddress, radioButtonManual->isChecked());
  collapse(frameExpression, radioButtonExpression->isChecked());
  // Really hidden, unlike the location frames, so the minimum height changes; the slot of the
  // check box adjusts the window.
  frameValue->setVisible(!checkBoxIgnoreValue->isChecked());
  // Builds a complete record just to see whether the input is usable, which evaluates the
  // expression again on every call in expression mode.
  const CWatchpoint wp = GetWatchpoint();
  if (QPushButton* ok = buttonBox->button(QDialogButtonBox::Ok))
    ok->setEnabled(wp.State != BP_STATE_UNKNOWN && wp.Addr != ~0ull);
}

// Proposes the width that fits the symbol: a 2-byte variable selects "2 Bytes", an 8-byte one
// "Automatic". Text that does not resolve, as is common while typing, leaves the selection alone.
void CWatchpointDialog::OnComboBoxExpressionTextChanged() {
  I64 size = 0;
  U64 address = 0;
  if (EvaluateExpression(&size, &address) != 0) return;
  const int item = comboBoxAccessSize->findText(
      Watchpoint_AccessWidthText(Watchpoint_AccessWidthForSize(static_cast<I32>(size))), Qt::MatchExactly);
  if (item >= 0) comboBoxAccessSize->setCurrentIndex(item);
}

void CWatchpointDialog::OnInputFieldTextChanged() { UpdateControls(); }

void CWatchpointDialog::OnRadioGroupSelectionChanged() { UpdateControls(); }

void CWatchpointDialog::OnCheckboxIgnoreValueClicked() {
  // Painting stays off until the new height is set, so the intermediate layout does not flicker on
  // screen. It must be switched on again at the end or the dialog stops repainting.
  setUpdatesEnabled(false);
  UpdateControls();
  // Lets the pending layout work run, so that minimumSizeHint below reflects the shown or hidden
  // value frame. User input is held back, so a second click cannot re-enter this slot.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
  // The width the user sees is kept; only the height follows the content, in both directions.
  resize(width(), minimumSizeHint().height());
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
  setUpdatesEnabled(true);
}

void CWatchpointDialog::showEvent(QShowEvent* event) {
  CDialog::showEvent(event);
  // Done at show time, when the dialog has its final size, and repeated on later show events.
  Util_CenterOnParent(this);
}

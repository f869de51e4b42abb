/*
 * Edits the properties of one breakpoint. The constructor builds the form, fills the fixed lists
 * and only then connects the slots; SetBreakpoint() copies a breakpoint into the widgets and keeps
 * it in m_bp, and GetBreakpoint() builds a new one from the widgets, taking from m_bp only the
 * address and source location, which the form cannot change. Accepting also writes the entries to
 * the application data. The extra-actions group folds and unfolds, through a short timer when the
 * user clicks it.
 */
#include "ui/windows/breakpoints/breakpoint_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

#include "debuginfo/elfw.h"
#include "foundation/app_data.h"
#include "script/script_const.h"
#include "ui/theme/ui_util.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/breakpoints/tracepoint_text.h"

namespace {

// The path of nested groups under which SaveSettings() stores its values.
const QStringList kGroups = {QStringLiteral("AppData"), QStringLiteral("BreakpointDialog")};

// The combo box of permitted types holds these display texts, and both SetBreakpoint() and
// GetBreakpoint() go through them, so all three must use the same table of constants.
QString DisplayText(const char* name) { return QString::fromLatin1(ScriptConst_GetDisplayText(name)); }

bool IsParen(QChar c) { return c == u'(' || c == u')'; }

// Finds a parenthesis of either kind at or after from, or gives -1. A from at or beyond the end of
// the text is fine and also gives -1.
int NextParen(const QString& text, int from) {
  for (int i = from; i < text.size(); ++i)
    if (IsParen(text[i])) return i;
  return -1;
}

// A frame of one extra-action row: the label and its line edit side by side.
QFrame* ActionRow(QWidget* parent, const char* name, QLabel** label, const char* labelName,
                  const QString& text, QLineEdit** edit, const char* editName) {
  // The parent owns the frame and the frame owns the label and the edit, so the pointers handed
  // back are for access only.
  auto* frame = new QFrame(parent);
  frame->setObjectName(QLatin1String(name));
  auto* row = new QHBoxLayout(frame);
  // Without margins the three rows line up, which the common label width set in Init() relies on.
  row->setContentsMargins(0, 0, 0, 0);
  *label = new QLabel(text, frame);
  (*label)->setObjectName(QLatin1String(labelName));
  *edit = new QLineEdit(frame);
  (*edit)->setObjectName(QLatin1String(editName));
  row->addWidget(*label);
  row->addWidget(*edit);
  return frame;
}

}  // namespace

// Reduces the text of the task box to a bare task name. Each pass cuts from one parenthesis to the
// next, whichever kind they are, so "Idle (prio 3)" becomes "Idle" and "a(b(c)d)" becomes first
// "ac)d)" and then "ac". A single parenthesis left over stays in the name. Every pass removes at
// least two characters, so the loop ends.
QString Breakpoints_CleanTaskName(const QString& text) {
  QString out = text;
  for (;;) {
    const int first = NextParen(out, 0);
    if (first < 0) break;
    const int next = NextParen(out, first + 1);
    if (next < 0) break;
    out.remove(first, next - first + 1);
  }
  // Trims the ends and closes the double spaces that a cut in the middle leaves, so that the
  // comparison with "none" sees the bare word.
  out = out.simplified();
  if (out.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0) out.clear();
  return out;
}

CBreakpointDialog::CBreakpointDialog(QWidget* parent)
    : CDialog(parent ? parent : Util_GetMainWindowWidget()) {
  // Has to come before the connections, since it creates the widgets and the timer they refer to.
  Init();
  // The clicked signal is sent for the user's clicks but not for setChecked(), so code that sets
  // the group's state must call UpdateExtraActionsSize() itself, as SetBreakpoint() does.
  connect(groupBoxExtraActions, &QGroupBox::clicked, this,
          &CBreakpointDialog::OnCheckBoxExtraActionsStateChanged);
  connect(checkBoxEnabled, &QCheckBox::stateChanged, this, &CBreakpointDialog::OnCheckBoxEnabledStateChanged);
  connect(m_sizeTimer, &QTimer::timeout, this, &CBreakpointDialog::OnSizeUpdateTimerTimeout);
  UpdateExtraActionsSize();
}

// Creates the widgets and places them in one column of a grid, from the location in row 0 to the
// buttons in row 9. Each widget is a child of the dialog or of a box in it, so Qt deletes them
// with the dialog. Nothing is filled in here beyond defaults; Init() adds the list entries.
void CBreakpointDialog::BuildForm() {
  setObjectName(QStringLiteral("BreakpointDialog"));
  setWindowTitle(tr("Breakpoint Properties"));
  setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/breakpoint-edit.png")));
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(10, 10, 10, 10);
  grid->setVerticalSpacing(7);

  groupBox = new QGroupBox(tr("Breakpoint"), this);
  groupBox->setObjectName(QStringLiteral("groupBox"));
  // The white window colour set below is painted only when the group box fills its own background.
  groupBox->setAutoFillBackground(true);
  QPalette white = groupBox->palette();
  white.setColor(QPalette::Window, Qt::white);
  groupBox->setPalette(white);
  auto* locationRow = new QGridLayout(groupBox);
  labelLocationStatic = new QLabel(tr("Location:"), groupBox);
  labelLocationStatic->setObjectName(QStringLiteral("labelLocationStatic"));
  labelLocation = new QLabel(groupBox);
  labelLocation->setObjectName(QStringLiteral("labelLocation"));
  locationRow->addWidget(labelLocationStatic, 0, 0);
  locationRow->addWidget(labelLocation, 0, 1);
  locationRow->setColumnStretch(0, 2);
  locationRow->setColumnStretch(1, 7);
  grid->addWidget(groupBox, 0, 0);

  auto* frame = new QFrame(this);
  frame->setObjectName(QStringLiteral("frame"));
  auto* frameRow = new QHBoxLayout(frame);
  frameRow->setContentsMargins(0, 0, 0, 0);
  auto* groupBoxState = new QGroupBox(tr("State"), frame);
  groupBoxState->setObjectName(QStringLiteral("groupBoxState"));
  auto* stateLayout = new QVBoxLayout(groupBoxState);
  checkBoxEnabled = new QCheckBox(tr("Enabled"), groupBoxState);
  checkBoxEnabled->setObjectName(QStringLiteral("checkBoxEnabled"));
  stateLayout->addWidget(checkBoxEnabled);
  auto* groupBoxType = new QGroupBox(tr("Permitted Impl."), frame);
  groupBoxType->setObjectName(QStringLiteral("groupBoxType"));
  auto* typeLayout = new QVBoxLayout(groupBoxType);
  comboBoxType = new QComboBox(groupBoxType);
  comboBoxType->setObjectName(QStringLiteral("comboBoxType"));
  comboBoxType->setEditable(false);
  typeLayout->addWidget(comboBoxType);
  frameRow->addWidget(groupBoxState, 4);
  frameRow->addWidget(groupBoxType, 7);
  grid->addWidget(frame, 1, 0);

  auto* frame2 = new QFrame(this);
  frame2->setObjectName(QStringLiteral("frame_2"));
  auto* frame2Row = new QHBoxLayout(frame2);
  frame2Row->setContentsMargins(0, 0, 0, 0);
  auto* groupBoxSkipCount = new QGroupBox(tr("Skip #"), frame2);
  groupBoxSkipCount->setObjectName(QStringLiteral("groupBoxSkipCount"));
  auto* skipLayout = new QVBoxLayout(groupBoxSkipCount);
  lineEditSkipCount = new QLineEdit(QStringLiteral("0"), groupBoxSkipCount);
  lineEditSkipCount->setObjectName(QStringLiteral("lineEditSkipCount"));
  checkBoxReloadSkip = new QCheckBox(tr("Reload"), groupBoxSkipCount);
  checkBoxReloadSkip->setObjectName(QStringLiteral("checkBoxReloadSkip"));
  skipLayout->addWidget(lineEditSkipCount);
  skipLayout->addWidget(checkBoxReloadSkip);
  auto* groupBoxTaskFilter = new QGroupBox(tr("Task"), frame2);
  groupBoxTaskFilter->setObjectName(QStringLiteral("groupBoxTaskFilter"));
  auto* taskLayout = new QVBoxLayout(groupBoxTaskFilter);
  comboBoxTaskFilter = new QComboBox(groupBoxTaskFilter);
  comboBoxTaskFilter->setObjectName(QStringLiteral("comboBoxTaskFilter"));
  comboBoxTaskFilter->setEditable(true);
  taskLayout->addWidget(comboBoxTaskFilter);
  taskLayout->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
  frame2Row->addWidget(groupBoxSkipCount, 4);
  frame2Row->addWidget(groupBoxTaskFilter, 7);
  grid->addWidget(frame2, 2, 0);

  auto* groupBoxExpression = new QGroupBox(tr("Condition"), this);
  groupBoxExpression->setObjectName(QStringLiteral("groupBoxExpression"));
  auto* conditionLayout = new QVBoxLayout(groupBoxExpression);
  comboBoxExpression = new QComboBox(groupBoxExpression);
  comboBoxExpression->setObjectName(QStringLiteral("comboBoxExpression"));
  comboBoxExpression->setEditable(true);
  conditionLayout->addWidget(comboBoxExpression);
  auto* triggerRow = new QHBoxLayout;
  radioButtonTriggerWhenTrue = new QRadioButton(tr("Trigger when true"), groupBoxExpression);
  radioButtonTriggerWhenTrue->setObjectName(QStringLiteral("radioButtonTriggerWhenTrue"));
  // The two radio buttons share a parent, so Qt keeps them exclusive: checking one unchecks the
  // other, and SetBreakpoint() need only check the right one.
  radioButtonTriggerWhenTrue->setChecked(true);
  radioButtonTriggerWhenChanged = new QRadioButton(tr("Trigger on change"), groupBoxExpression);
  radioButtonTriggerWhenChanged->setObjectName(QStringLiteral("radioButtonTriggerWhenChanged"));
  triggerRow->addWidget(radioButtonTriggerWhenTrue);
  triggerRow->addWidget(radioButtonTriggerWhenChanged);
  conditionLayout->addLayout(triggerRow);
  grid->addWidget(groupBoxExpression, 3, 0);

  grid->addItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Fixed), 5, 0);

  groupBoxExtraActions = new QGroupBox(tr(" Extra Actions"), this);
  groupBoxExtraActions->setObjectName(QStringLiteral("groupBoxExtraActions"));
  groupBoxExtraActions->setCheckable(true);
  groupBoxExtraActions->setChecked(true);
  auto* actionsLayout = new QVBoxLayout(groupBoxExtraActions);
  frameMessageBox_2 = ActionRow(groupBoxExtraActions, "frameMessageBox_2", &labelMsgBox, "labelMsgBox",
                                tr("Popup Message:"), &lineEditMsgBoxText, "lineEditMsgBoxText");
  frameConsoleText = ActionRow(groupBoxExtraActions, "frameConsoleText", &labelConsoleMsg, "labelConsoleMsg",
                               tr("Console Message: "), &lineEditConsoleText, "lineEditConsoleText");
  frameMessageBox =
      ActionRow(groupBoxExtraActions, "frameMessageBox", &labelScriptCallback, "labelScriptCallback",
                tr("Script Callback:"), &lineEditScriptCallback, "lineEditScriptCallback");
  actionsLayout->addWidget(frameMessageBox_2);
  actionsLayout->addWidget(frameConsoleText);
  actionsLayout->addWidget(frameMessageBox);
  grid->addWidget(groupBoxExtraActions, 6, 0);
  grid->addItem(new QSpacerItem(20, 8, QSizePolicy::Minimum, QSizePolicy::Fixed), 7, 0);
  // The expanding spacer takes up spare height, so the boxes above keep their size when the dialog
  // is taller than needed.
  grid->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 8, 0);

  buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttonBox->setObjectName(QStringLiteral("buttonBox"));
  grid->addWidget(buttonBox, 9, 0);
  // Bound to the dialog's own accept(), so pressing OK stores the settings before the dialog
  // closes; Cancel stores nothing.
  connect(buttonBox, &QDialogButtonBox::accepted, this, &CBreakpointDialog::accept);
  connect(buttonBox, &QDialogButtonBox::rejected, this, &CBreakpointDialog::reject);

  // The chain of keyboard focus, in the order the Tab key follows; a new input widget has to be
  // entered here at its place.
  QWidget* order[] = {buttonBox,
                      checkBoxEnabled,
                      comboBoxType,
                      lineEditSkipCount,
                      comboBoxTaskFilter,
                      checkBoxReloadSkip,
                      comboBoxExpression,
                      radioButtonTriggerWhenTrue,
                      radioButtonTriggerWhenChanged,
                      groupBoxExtraActions,
                      lineEditMsgBoxText,
                      lineEditConsoleText,
                      lineEditScriptCallback};
  // Links each widget to the one before it, hence the start at 1.
  for (size_t i = 1; i < sizeof order / sizeof order[0]; ++i) setTabOrder(order[i - 1], order[i]);
}

void CBreakpointDialog::Init() {
  BuildForm();
  m_sizeTimer = new QTimer(this);
  m_sizeTimer->setSingleShot(true);
  m_sizeTimer->setInterval(100);
  // The three line edits start at the same column.
  int width = 0;
  for (QLabel* l : {labelMsgBox, labelConsoleMsg, labelScriptCallback})
    width = qMax(width, l->sizeHint().width());
  for (QLabel* l : {labelMsgBox, labelConsoleMsg, labelScriptCallback}) l->setMinimumWidth(width);
  FillTaskFilter();
  // The order matters: SetBreakpoint() falls back to index 0, which must stay the entry for any
  // type.
  comboBoxType->clear();
  for (const char* name : {"BP_TYPE_ANY", "BP_TYPE_HARD", "BP_TYPE_SOFT"})
    comboBoxType->addItem(DisplayText(name));
  resize(300, minimumSizeHint().height());
}

void CBreakpointDialog::FillTaskFilter() {
  comboBoxTaskFilter->clear();
  comboBoxTaskFilter->addItem(QStringLiteral("none"), QString(QLatin1String("")));
  // Task items come from the RTOS window once there is one; until then "none" is the only entry.
}

// Fills the form from bp. The location line shows the function at the source location, or the
// location itself when no function is found, or the address in hex when the source location is not
// valid.
void CBreakpointDialog::SetBreakpoint(const CBreakpoint& bp) {
  groupBox->setTitle(bp.Derived ? tr("Derived Breakpoint") : tr("Breakpoint"));
  if (bp.SrcLoc.IsValid()) {
    const QString function = Breakpoints_FunctionAtLocation(bp.SrcLoc);
    labelLocation->setText(function.isEmpty() ? bp.SrcLoc.ToDisplayString() : function);
  } else {
    labelLocation->setText(Breakpoints_DisplayHex(bp.Address));
  }
  // The search respects case, because conditions that differ only in case are different
  // expressions. A condition not in the list goes into the edit field without becoming a list
  // entry.
  const int condition = comboBoxExpression->findText(bp.Condition, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (condition >= 0)
    comboBoxExpression->setCurrentIndex(condition);
  else
    comboBoxExpression->setEditText(bp.Condition);
  const QString typeText = DisplayText(ScriptConst_BpTypeName(bp.PermittedType));
  // An empty display text must not be searched for; like a text that is not found, it selects the
  // first entry.
  const int type = typeText.isEmpty() ? -1 : comboBoxType->findText(typeText, Qt::MatchExactly);
  comboBoxType->setCurrentIndex(type >= 0 ? type : 0);
  // Any state other than disabled shows as enabled, and GetBreakpoint() returns that as
  // BP_STATE_ON.
  checkBoxEnabled->setChecked(bp.State != BP_STATE_DISABLED);
  (bp.TriggerOnChange ? radioButtonTriggerWhenChanged : radioButtonTriggerWhenTrue)->setChecked(true);
  lineEditSkipCount->setText(QString::number(bp.SkipCount));
  checkBoxReloadSkip->setChecked(bp.ReloadSkip != 0);
  int task = -1;
  // Compares the data of the items, not their visible text, so an entry may be labelled
  // differently from the task name it stands for.
  for (int i = 0; i < comboBoxTaskFilter->count() && task < 0; ++i)
    if (comboBoxTaskFilter->itemData(i).toString() == bp.TaskName) task = i;
  if (task >= 0)
    comboBoxTaskFilter->setCurrentIndex(task);
  else
    comboBoxTaskFilter->setEditText(bp.TaskName);
  if (!bp.ConsoleMsg.isEmpty()) lineEditConsoleText->setText(bp.ConsoleMsg);
  if (!bp.PopupMsg.isEmpty()) lineEditMsgBoxText->setText(bp.PopupMsg);
  if (!bp.ScriptCallback.isEmpty()) lineEditScriptCallback->setText(bp.ScriptCallback);
  // The group is checked if at least one action has a text. With none it is unchecked, and
  // GetBreakpoint() then ignores whatever the three line edits hold.
  groupBoxExtraActions->setChecked(!bp.ConsoleMsg.isEmpty() || !bp.PopupMsg.isEmpty() ||
                                   !bp.ScriptCallback.isEmpty());
  // Kept for the address and source location, which GetBreakpoint() copies back unchanged.
  m_bp = bp;
  UpdateExtraActionsSize();
}

// Starts from a default breakpoint, so fields that are neither read from the form nor copied from
// m_bp have their default values.
CBreakpoint CBreakpointDialog::GetBreakpoint() const {
  CBreakpoint bp;
  bp.Condition = comboBoxExpression->currentText();
  bp.TriggerOnChange = radioButtonTriggerWhenChanged->isChecked() ? 1 : 0;
  bool ok = false;
  // Base 10 only: "12" gives 12, while "0x10", an empty field or a number too large for an int
  // fails and counts as 0.
  const int skip = lineEditSkipCount->text().toInt(&ok, 10);
  bp.SkipCount = ok ? static_cast<U32>(skip) : 0;
  bp.ReloadSkip = checkBoxReloadSkip->isChecked() ? 1 : 0;
  bp.TaskName = Breakpoints_CleanTaskName(comboBoxTaskFilter->currentText());
  // With the group unchecked the three texts stay empty in the result, though the line edits still
  // hold them and show them again when the group is checked.
  if (groupBoxExtraActions->isChecked()) {
    bp.ConsoleMsg = lineEditConsoleText->text();
    bp.PopupMsg = lineEditMsgBoxText->text();
    bp.ScriptCallback = lineEditScriptCallback->text();
  }
  bp.Address = m_bp.Address;
  bp.SrcLoc = m_bp.SrcLoc;
  bp.State = checkBoxEnabled->isChecked() ? BP_STATE_ON : BP_STATE_DISABLED;
  // The lookup result is cut to 16 bits before the sign test, so 0xFFFF counts as -1 and, like any
  // negative value, means any type.
  const I16 type = static_cast<I16>(ScriptConst_GetValue(comboBoxType->currentText()));
  bp.PermittedType = type < 0 ? BP_TYPE_ANY : static_cast<BP_TYPES>(type);
  return bp;
}

// Stores the entries as typed, without the checks GetBreakpoint() makes; the skip count, for
// instance, is saved as text.
void CBreakpointDialog::SaveSettings() {
  QStringList recent;
  recent << comboBoxExpression->currentText();
  for (int i = 0; i < comboBoxExpression->count(); ++i) recent << comboBoxExpression->itemText(i);
  // Keeps the first of equal entries, which moves the current expression to the front: with the
  // list A, B, C and C current, the sequence C, A, B, C becomes C, A, B.
  recent.removeDuplicates();
  AppData_SetValue(kGroups, QStringLiteral("RecentExpressionsList"), recent);
  AppData_SetValue(kGroups, QStringLiteral("DoTriggerOnChange"), radioButtonTriggerWhenChanged->isChecked());
  AppData_SetValue(kGroups, QStringLiteral("SkipCount"), lineEditSkipCount->text());
  AppData_SetValue(kGroups, QStringLiteral("FilterTaskID"), comboBoxTaskFilter->currentData());
  AppData_SetValue(kGroups, QStringLiteral("ExtraActionMsgBoxText"), lineEditMsgBoxText->text());
  AppData_SetValue(kGroups, QStringLiteral("ExtraActionConsoleText"), lineEditConsoleText->text());
  AppData_SetValue(kGroups, QStringLiteral("ScriptCallback"), lineEditScriptCallback->text());
}

// Folds or unfolds the extra actions to match the group's check mark. It can be called at any time
// and repeatedly, since it sets the limits afresh for either state.
void CBreakpointDialog::UpdateExtraActionsSize() {
  const bool on = groupBoxExtraActions->isChecked();
  groupBoxExtraActions->setFlat(!on);
  frameConsoleText->setVisible(on);
  frameMessageBox->setVisible(on);
  groupBoxExtraActions->setMinimumWidth(0);
  groupBoxExtraActions->setMaximumWidth(QWIDGETSIZE_MAX);
  if (on) {
    // Undoes setFixedHeight() from an earlier fold, which pins both the minimum and the maximum;
    // without this the group could not grow again.
    groupBoxExtraActions->setMinimumHeight(0);
    groupBoxExtraActions->setMaximumHeight(QWIDGETSIZE_MAX);
  } else {
    // Leaves just the title line with its check box: a check box 20 pixels high gives a group of
    // 21.
    groupBoxExtraActions->setFixedHeight(static_cast<int>(1.05 * checkBoxEnabled->sizeHint().height()));
  }
}

void CBreakpointDialog::accept() {
  SaveSettings();
  CDialog::accept();
}

// Starting a running timer begins its 100 ms anew, so quick clicks lead to a single resize after
// the last one.
void CBreakpointDialog::OnCheckBoxExtraActionsStateChanged() { m_sizeTimer->start(); }

void CBreakpointDialog::OnCheckBoxEnabledStateChanged() {}

// The group must change first, as the new dialog size follows from it.
void CBreakpointDialog::OnSizeUpdateTimerTimeout() {
  UpdateExtraActionsSize();
  adjustSize();
  // The height of 10 is below what the layout allows, so Qt raises it to the layout's minimum: the
  // dialog gets as low as its contents permit at a width of 300.
  resize(300, 10);
  update();
}

// Centring comes after the base class has handled the event and is repeated each time the dialog
// is shown.
void CBreakpointDialog::showEvent(QShowEvent* event) {
  CDialog::showEvent(event);
  Util_CenterOnParent(this);
}

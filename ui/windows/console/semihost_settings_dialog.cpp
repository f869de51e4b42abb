/*
 * Shows the semihosting settings as lists, number fields and one check box, and turns the user's
 * choices back into key=value pairs. SetupUi builds the widgets, LoadSettings fills them from the
 * shared settings list, and StoreSettings writes them back by way of Apply, which also runs the
 * configuration command. Nothing reaches the list before OK or Save to Project is pressed. The
 * grant for paths outside the project folder takes a separate route: it is read from and written
 * to the project trust answers, not the list.
 */
#include "ui/windows/console/semihost_settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "commands/command_execution.h"
#include "project/project_trust.h"
#include "target/device.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/windows/console/semihost_settings.h"

namespace {

constexpr int CMD_PROJECT_CONFIG_SEMIHOSTING = 149;

QString Tr(const char* text) { return QCoreApplication::translate("SemihostSettingsDialog", text); }

// Entry i of each array belongs to widget i of the matching array in LoadSettings and
// StoreSettings, and both loops run to 4. Adding or moving a key means changing all of these
// places together, or a value ends up under another key.
const char* const kPermissionKeys[] = {"AllowOpenRead", "AllowOpenWrite", "AllowRename", "AllowRemove"};
const char* const kChoiceKeys[] = {"ModeSVC", "ModeBKPT", "ModeBP", "InputViaTerminal"};
const char* const kNumberKeys[] = {"SVCNumberThumb", "SVCNumberARM", "BKPTNumber", "BPAddress"};

// The position of an item is what gets loaded and stored, so the order of items is part of the
// settings format while their wording is free to change.
QComboBox* MakeList(QWidget* parent, const char* name, const QStringList& items) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->addItems(items);
  return box;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text) {
  auto* label = new QLabel(Tr(text), parent);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  return edit;
}

}  // namespace

// SetupUi has to come first because the other steps use the widgets it creates.
CSemihostSettingsDialog::CSemihostSettingsDialog(QWidget* parent) : CDialog(parent) {
  SetupUi();
  LoadSettings();
  connect(m_ok, &QPushButton::clicked, this, &CSemihostSettingsDialog::OnButtonOkClicked);
  connect(m_cancel, &QPushButton::clicked, this, &CSemihostSettingsDialog::OnButtonCancelClicked);
  connect(m_save, &QPushButton::clicked, this, &CSemihostSettingsDialog::OnButtonSaveToProjectClicked);
  connect(m_advanced, &QGroupBox::toggled, this, &CSemihostSettingsDialog::OnCheckBoxAdvancedClicked);
}

void CSemihostSettingsDialog::SetupUi() {
  setObjectName(QStringLiteral("SemihostSettingsDialog"));
  setWindowTitle(Tr("Semihosting Settings"));
  setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/application-terminal.png")));
  resize(366, 476);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);

  // The order matches the results of SemihostSettings_GetPermission (0 Ask, 1 Yes, 2 No), which
  // LoadSettings uses directly as the list index.
  const QStringList askYesNo = {Tr("Ask"), Tr("Yes"), Tr("No")};
  auto* ops = new QGroupBox(Tr("Semihosting Operations"), this);
  ops->setObjectName(QStringLiteral("groupBoxSemiOps"));
  auto* opsGrid = new QGridLayout(ops);
  m_allowRead = MakeList(ops, "comboBoxAllowFileRead", askYesNo);
  m_allowWrite = MakeList(ops, "comboBoxAllowFileWrite", askYesNo);
  m_allowRename = MakeList(ops, "comboBoxAllowFileRename", askYesNo);
  m_allowRemove = MakeList(ops, "comboBoxAllowFileRemove", askYesNo);
  opsGrid->addWidget(MakeLabel(ops, "labelAllowFileRead", "Allow File Read: "), 0, 0);
  opsGrid->addWidget(m_allowRead, 0, 1);
  opsGrid->addWidget(MakeLabel(ops, "labelAllowFileWrite", "Allow File Write: "), 1, 0);
  opsGrid->addWidget(m_allowWrite, 1, 1);
  opsGrid->addWidget(MakeLabel(ops, "labelAllowFileRename", "Allow File Rename: "), 2, 0);
  opsGrid->addWidget(m_allowRename, 2, 1);
  opsGrid->addWidget(MakeLabel(ops, "labelAllowFileRemove", "Allow File Remove: "), 3, 0);
  opsGrid->addWidget(m_allowRemove, 3, 1);
  m_everywhere = new QCheckBox(Tr("Also outside the project folder"), ops);
  m_everywhere->setObjectName(QStringLiteral("checkBoxAllowEverywhere"));
  m_everywhere->setToolTip(
      Tr("Without it, the permissions above cover the project's folder only; elsewhere the target asks"));
  opsGrid->addWidget(m_everywhere, 4, 0, 1, 2);
  layout->addWidget(ops);

  auto* config = new QGroupBox(Tr("Semihosting Configuration"), this);
  config->setObjectName(QStringLiteral("groupBoxSemiConfig"));
  auto* configGrid = new QGridLayout(config);
  // For these four lists the index itself is the stored value: "No" for SVC is written as 2, "No
  // and halt" for BKPT as 2, "No" for breakpoints as 1. Index 0 is expressed by leaving the key
  // out.
  m_modeSVC =
      MakeList(config, "comboBoxModeSVC", {Tr("Yes, ask on non-semihosting SVC"), Tr("Yes"), Tr("No")});
  m_modeBKPT = MakeList(config, "comboBoxModeBKPT", {Tr("Yes"), Tr("No and continue"), Tr("No and halt")});
  m_modeBP = MakeList(config, "comboBoxModeBP", {Tr("Yes"), Tr("No")});
  m_inputMode = MakeList(config, "comboBoxInputMode",
                         {Tr("User input via popup dialog"), Tr("User input via terminal window")});
  m_labelModeBKPT = MakeLabel(config, "labelModeBKPT", "Semihosting on BKPT/EBREAK: ");
  configGrid->addWidget(MakeLabel(config, "labelModeSVC", "Semihosting on SVC: "), 0, 0);
  configGrid->addWidget(m_modeSVC, 0, 1);
  configGrid->addWidget(m_labelModeBKPT, 1, 0);
  configGrid->addWidget(m_modeBKPT, 1, 1);
  configGrid->addWidget(MakeLabel(config, "labelModeBP", "Semihosting on Breakpoint: "), 2, 0);
  configGrid->addWidget(m_modeBP, 2, 1);
  configGrid->addWidget(MakeLabel(config, "labelInputMode", "User Input:"), 3, 0);
  configGrid->addWidget(m_inputMode, 3, 1);
  layout->addWidget(config);

  m_advanced = new QGroupBox(Tr("Advanced Configuration"), this);
  m_advanced->setObjectName(QStringLiteral("groupBoxAdvanced"));
  m_advanced->setCheckable(true);
  auto* advancedLayout = new QVBoxLayout(m_advanced);
  m_frameAdvanced = new QFrame(m_advanced);
  m_frameAdvanced->setObjectName(QStringLiteral("frameAdvanced"));
  auto* advancedGrid = new QGridLayout(m_frameAdvanced);
  advancedGrid->setContentsMargins(0, 0, 0, 0);
  m_thumbSVC = MakeEdit(m_frameAdvanced, "lineEditThumbSVCNumber");
  m_armSVC = MakeEdit(m_frameAdvanced, "lineEditArmSVCNumber");
  m_bkptNumber = MakeEdit(m_frameAdvanced, "lineEditBKPTNumber");
  m_bpAddr = MakeEdit(m_frameAdvanced, "lineEditBPAddr");
  advancedGrid->addWidget(MakeLabel(m_frameAdvanced, "labelSVC", "Thumb SVC Number:"), 0, 0);
  advancedGrid->addWidget(m_thumbSVC, 0, 1);
  advancedGrid->addWidget(MakeLabel(m_frameAdvanced, "labelSVCNumber", "ARM SVC Number:"), 1, 0);
  advancedGrid->addWidget(m_armSVC, 1, 1);
  advancedGrid->addWidget(MakeLabel(m_frameAdvanced, "labelBKPTNumber", "BKPT Number:"), 2, 0);
  advancedGrid->addWidget(m_bkptNumber, 2, 1);
  advancedGrid->addWidget(MakeLabel(m_frameAdvanced, "labelBPAddress", "BP Address:"), 3, 0);
  advancedGrid->addWidget(m_bpAddr, 3, 1);
  advancedLayout->addWidget(m_frameAdvanced);
  layout->addWidget(m_advanced);

  layout->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
  auto* buttons = new QDialogButtonBox(this);
  buttons->setObjectName(QStringLiteral("buttonBox"));
  m_save = buttons->addButton(QDialogButtonBox::Save);
  m_save->setText(Tr("  Save to Project  "));
  m_save->setToolTip(Tr("Save configuration to project file"));
  m_ok = buttons->addButton(QDialogButtonBox::Ok);
  m_ok->setToolTip(Tr("Accept configuration and close dialog"));
  m_ok->setDefault(true);
  m_cancel = buttons->addButton(QDialogButtonBox::Cancel);
  m_cancel->setToolTip(Tr("Reject configuration"));
  layout->addWidget(buttons);
}

// Picks the label by the number showEvent takes from the core ID; a family not listed gets the
// wording that names both instructions.
QString CSemihostSettingsDialog::ModeBKPTLabel(U32 family) {
  if (family == 19) return Tr("Semihosting on EBREAK");
  switch (family) {
    case 1:
    case 3:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 14:
    case 15:
    case 20:
      return Tr("Semihosting on BKPT");
    default:
      return Tr("Semihosting on BKPT/EBREAK");
  }
}

// Runs at construction and again at each show event, so edits dropped with Cancel do not reappear
// the next time the dialog opens.
void CSemihostSettingsDialog::LoadSettings() {
  QComboBox* permissions[] = {m_allowRead, m_allowWrite, m_allowRename, m_allowRemove};
  QComboBox* choices[] = {m_modeSVC, m_modeBKPT, m_modeBP, m_inputMode};
  QLineEdit* numbers[] = {m_thumbSVC, m_armSVC, m_bkptNumber, m_bpAddr};
  bool anyNumber = false;
  for (int i = 0; i < 4; ++i) {
    permissions[i]->setCurrentIndex(SemihostSettings_GetPermission(QString::fromLatin1(kPermissionKeys[i])));
    const U64 choice = SemihostSettings_GetChoice(QString::fromLatin1(kChoiceKeys[i]));
    // A value the list does not offer shows as the default entry.
    choices[i]->setCurrentIndex(choice < static_cast<U64>(choices[i]->count()) ? static_cast<int>(choice)
                                                                               : 0);
    numbers[i]->setText(SemihostSettings_GetText(QString::fromLatin1(kNumberKeys[i])));
    anyNumber = anyNumber || !numbers[i]->text().isEmpty();
  }
  {
    // Ticking the group emits toggled, which would run UpdateAdvancedGroup from inside the load.
    // The signal is held back and the update called once at the end, which also covers the case
    // where the tick does not change.
    const QSignalBlocker block(m_advanced);
    m_advanced->setChecked(anyNumber);
  }
  // Kept per project beside it, never in the project file: a project file cannot widen its own grants.
  const bool project = !ProjectTrust_ProjectFolder().isEmpty();
  // Without a project a Yes already applies to any path, so the box shows ticked and cannot be
  // changed; StoreSettings then leaves the trust answer alone.
  m_everywhere->setEnabled(project);
  m_everywhere->setChecked(!project ||
                           ProjectTrust_GetAnswer(PROJECT_TRUST_SEMIHOST_EVERYWHERE, QString()) == 1);
  UpdateAdvancedGroup();
}

// Default entries are stored as missing keys, which keeps the settings text short. Keys that have
// no widget here, such as TargetCmdLine, Vector and ExitMode, are left as they were.
void CSemihostSettingsDialog::StoreSettings() {
  QComboBox* permissions[] = {m_allowRead, m_allowWrite, m_allowRename, m_allowRemove};
  QComboBox* choices[] = {m_modeSVC, m_modeBKPT, m_modeBP, m_inputMode};
  QLineEdit* numbers[] = {m_thumbSVC, m_armSVC, m_bkptNumber, m_bpAddr};
  for (int i = 0; i < 4; ++i) {
    const QString permission = QString::fromLatin1(kPermissionKeys[i]);
    const int p = permissions[i]->currentIndex();
    // Index 2, "No", is stored as 0, because only the value 1 grants access; it loads again as
    // index 2.
    if (p <= 0)
      SemihostSettings_Remove(permission);
    else
      SemihostSettings_SetValue(permission, p == 1 ? 1 : 0);
    const QString choice = QString::fromLatin1(kChoiceKeys[i]);
    const int c = choices[i]->currentIndex();
    if (c <= 0)
      SemihostSettings_Remove(choice);
    else
      SemihostSettings_SetValue(choice, static_cast<U64>(c));
    const QString number = QString::fromLatin1(kNumberKeys[i]);
    const QString text = numbers[i]->text().trimmed();
    if (text.isEmpty()) {
      SemihostSettings_Remove(number);
    } else {
      // The number is rewritten in the list's own notation: "010" is read as octal and stored as
      // "8", "0x1f" becomes "0xF" with its leading 1, that is "0x1F". Text that does not parse is
      // stored as 0.
      U64 value = 0;
      SemihostSettings_ParseNumber(text, &value);
      SemihostSettings_SetValue(number, value);
    }
  }
  const bool everywhere = m_everywhere->isChecked();
  // Writes only on a real change, so pressing OK with the box unticked does not turn a question
  // that was not yet answered into an explicit no. Widenings of single keys, made by a lasting
  // yes, are separate answers and stay.
  if (!ProjectTrust_ProjectFolder().isEmpty() &&
      (ProjectTrust_GetAnswer(PROJECT_TRUST_SEMIHOST_EVERYWHERE, QString()) == 1) != everywhere)
    ProjectTrust_SetAnswer(PROJECT_TRUST_SEMIHOST_EVERYWHERE, QString(), everywhere);
}

// The list must be updated first, since the command's argument is the text made from it.
void CSemihostSettingsDialog::Apply() {
  StoreSettings();
  CmdTable_ExecuteCommand(CMD_PROJECT_CONFIG_SEMIHOSTING, SemihostSettings_ToText());
}

// Selects "No and halt" for BKPT and "No" for SVC and breakpoints; the input mode is untouched.
// The change lives in the widgets until Apply stores it, and a later show event reloads them from
// the settings.
void CSemihostSettingsDialog::SetLastChoices() {
  m_modeBKPT->setCurrentIndex(m_modeBKPT->count() - 1);
  m_modeSVC->setCurrentIndex(m_modeSVC->count() - 1);
  m_modeBP->setCurrentIndex(m_modeBP->count() - 1);
}

void CSemihostSettingsDialog::UpdateAdvancedGroup() {
  const bool on = m_advanced->isChecked();
  m_advanced->setFlat(!on);
  m_frameAdvanced->setVisible(on);
  // Collapsed, the group is limited to two text lines, enough for its title; QWIDGETSIZE_MAX lifts
  // the limit again.
  m_advanced->setMaximumHeight(on ? QWIDGETSIZE_MAX : Util_GetFontLineHeight(0) * 2);
  // Lets the layout take in the changed visibility before its minimum height is read below. User
  // input is held back so that no click can re-enter the dialog's handlers halfway.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  if (layout()) resize(width(), layout()->minimumSize().height());
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void CSemihostSettingsDialog::OnButtonOkClicked() {
  Apply();
  accept();
}

void CSemihostSettingsDialog::OnButtonSaveToProjectClicked() {
  // Apply has to run before the save, because SemihostSettings_SaveToProject writes what is in the
  // list and not what the widgets show.
  Apply();
  SemihostSettings_SaveToProject();
  accept();
}

// Needs no undo, as edits stay in the widgets until Apply.
void CSemihostSettingsDialog::OnButtonCancelClicked() { reject(); }

void CSemihostSettingsDialog::OnCheckBoxAdvancedClicked() { UpdateAdvancedGroup(); }

// The settings can change while the dialog is hidden, for instance by a lasting answer to a
// permission question, hence the reload. Centring follows it because LoadSettings may change the
// dialog's height.
void CSemihostSettingsDialog::showEvent(QShowEvent* event) {
  LoadSettings();
  // The shift leaves the bits from 24 upward: an ID of 0x13000000 gives 19 and so the EBREAK
  // label. It is read at each show because the selected core may differ from last time.
  m_labelModeBKPT->setText(ModeBKPTLabel(CDevice::GetInstance()->GetCoreId() >> 24) + QStringLiteral(": "));
  Util_CenterOnParent(this);
  CDialog::showEvent(event);
}

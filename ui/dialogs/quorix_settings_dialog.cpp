/*
 * Edits the probe settings as one piece of settings text, then applies or saves what changed. The
 * constructor copies the text from CDevice into m_workingCopy; the device, host and target dialogs
 * hand back a changed element that is spliced into it, and the read-only fields are rebuilt by
 * parsing it again. showEvent keeps a snapshot in m_shownCopy. accept compares the two and runs
 * commands for the groups that differ, while reject returns to the snapshot. The script path is
 * kept apart from the text, in m_scriptFile. Saving writes the project file first and applies only
 * once that has succeeded.
 */
#include "ui/dialogs/quorix_settings_dialog.h"

#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/file_types.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/path.h"
#include "project/project.h"
#include "script/script_const.h"
#include "target/device.h"
#include "target/device_db.h"
#include "target/quorix_settings.h"
#include "ui/dialogs/device_selection_dialog.h"
#include "ui/dialogs/project_wizard.h"
#include "ui/dialogs/settings/host_interface_dialog.h"
#include "ui/dialogs/settings/target_interface_dialog.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/message_box.h"

namespace {

// Number of characters taken from each end of a new element to find the old one in the working
// copy; see ReplaceSettingsElement.
constexpr int kSpliceMarker = 14;

// Drops every double quote, also those inside the text, and trims afterwards, so blanks that stood
// just inside the quotes go too.
QString WithoutQuotes(const char* text) {
  QString s = QString::fromUtf8(text);
  s.remove(u'"');
  return s.trimmed();
}

// Command ids are looked up by name at each use; the name must match the command table's spelling
// exactly as written at the call.
int Cmd(const char* name) { return CmdTable_FindCommandId(QLatin1String(name)); }

}  // namespace

// The order matters: Init shows m_scriptFile in its edit box, so both script members are set
// before it, and the connects need the widgets and the three standard buttons that Init creates.
// m_initialScriptFile stays as read here and is what ApplyChanges later compares the path with.
CQuorixSettingsDialog::CQuorixSettingsDialog(QWidget* parent) : CDialog(parent) {
  CDevice* device = CDevice::GetInstance();
  m_workingCopy = QString::fromUtf8(device->GetQuorixSettingsText());
  m_scriptFile = m_initialScriptFile = GetDeviceScriptFile();
  Init();
  connect(m_buttonSelectDevice, &QToolButton::clicked, this,
          &CQuorixSettingsDialog::OnButtonSelectDeviceClicked);
  connect(m_buttonSelectHostIF, &QToolButton::clicked, this,
          &CQuorixSettingsDialog::OnButtonSelectHostInterfaceClicked);
  connect(m_buttonSelectTargetIF, &QToolButton::clicked, this,
          &CQuorixSettingsDialog::OnButtonSelectTargetInterfaceClicked);
  connect(m_buttonSelectScript, &QToolButton::clicked, this,
          &CQuorixSettingsDialog::OnButtonSelectQuorixScriptFileClicked);
  connect(GetDialogButton(QDialogButtonBox::Ok), &QPushButton::clicked, this,
          &CQuorixSettingsDialog::OnButtonOkClicked);
  connect(GetDialogButton(QDialogButtonBox::Cancel), &QPushButton::clicked, this,
          &CQuorixSettingsDialog::OnButtonCancelClicked);
  connect(GetDialogButton(QDialogButtonBox::Save), &QPushButton::clicked, this,
          &CQuorixSettingsDialog::OnButtonSaveToProjectClicked);
  // Connected after Init has filled the box, so the slot runs only for later changes, whether
  // typed or set from the file chooser.
  connect(m_editScriptFile, &QLineEdit::textChanged, this,
          &CQuorixSettingsDialog::OnEditBoxQuorixScriptFileChanged);
  UpdateSummaries();
}

// Builds a caption with an indented, framed edit field and a "..." button below it, and appends
// both to the dialog's layout, which must therefore exist already. toolButton must point to a
// variable; innerFrame may be null when the caller has no use for the frame. The widgets belong to
// their Qt parents, so the returned pointers must not be deleted.
QLineEdit* CQuorixSettingsDialog::AddSettingRow(const char* label, const char* labelText, const char* outer,
                                                const char* inner, const char* edit, const char* button,
                                                QToolButton** toolButton, QFrame** innerFrame) {
  auto* l = new QLabel(QLatin1String(labelText), this);
  l->setObjectName(QLatin1String(label));
  layout()->addWidget(l);
  auto* outerFrame = new QFrame(this);
  outerFrame->setObjectName(QLatin1String(outer));
  auto* outerLayout = new QHBoxLayout(outerFrame);
  outerLayout->setContentsMargins(10, 0, 0, 0);
  auto* frame = new QFrame(outerFrame);
  frame->setObjectName(QLatin1String(inner));
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setFrameShadow(QFrame::Sunken);
  auto* row = new QHBoxLayout(frame);
  row->setContentsMargins(2, 0, 0, 0);
  auto* e = new QLineEdit(frame);
  e->setObjectName(QLatin1String(edit));
  auto* b = new QToolButton(frame);
  b->setObjectName(QLatin1String(button));
  b->setText(QStringLiteral("..."));
  b->setIcon(QIcon(QStringLiteral(":/Resources/Icons/pencil.png")));
  // With the text-only style the button shows "..." and not the icon set above.
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  b->setToolTip(QStringLiteral("Choose via Dialog"));
  row->addWidget(e, 1);
  row->addWidget(b);
  outerLayout->addWidget(frame);
  layout()->addWidget(outerFrame);
  // Caps the row at one line of the application font plus 8 pixels; showEvent derives the dialog's
  // width from the height of such a frame.
  frame->setMaximumHeight(Util_GetFontLineHeight(FONT_APP) + 8);
  *toolButton = b;
  if (innerFrame) *innerFrame = frame;
  // These two captions are kept because their text names the setting in the message shown when it
  // can't be changed during a connection. The object name decides, so renaming a label in Init
  // must be matched here.
  if (std::strcmp(label, "labelTargetDevice") == 0) m_labelTargetDevice = l;
  if (std::strcmp(label, "labelHostInterface") == 0) m_labelHostInterface = l;
  return e;
}

void CQuorixSettingsDialog::Init() {
  setObjectName(QStringLiteral("QuorixSettingsDialog"));
  setWindowTitle(QStringLiteral("Quorix Settings"));
  setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/plug-connect.png")));
  resize(325, 359);
  // Passing this installs the layout on the dialog; AddSettingRow reaches it through layout() and
  // so can only be called after this line.
  auto* layout = new QVBoxLayout(this);

  m_frameInfo = new QGroupBox(QStringLiteral("Quorix"), this);
  m_frameInfo->setObjectName(QStringLiteral("frameQuorixInfo"));
  auto* grid = new QGridLayout(m_frameInfo);
  // Adds one caption and value pair to the info grid and returns both labels. Model and serial
  // number keep only the value, as their captions are fixed; the two DLL rows keep the caption as
  // well, since showEvent writes it and hides the path row when there is no path.
  auto addInfo = [this, grid](int row, const char* textName, const char* text, const char* valueName) {
    auto* t = new QLabel(QLatin1String(text), m_frameInfo);
    t->setObjectName(QLatin1String(textName));
    auto* v = new QLabel(m_frameInfo);
    v->setObjectName(QLatin1String(valueName));
    v->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(t, row, 0);
    grid->addWidget(v, row, 1);
    return std::make_pair(t, v);
  };
  m_labelModel = addInfo(0, "labelModelText", "Model:", "labelModel").second;
  m_labelSerialNo = addInfo(1, "labelSerialNoText", "Serial-No:", "labelSerialNo").second;
  std::tie(m_labelDLLVersionText, m_labelDLLVersion) =
      addInfo(2, "labelDLLVersionText", "", "labelDLLVersion");
  std::tie(m_labelDLLPathText, m_labelDLLPath) = addInfo(3, "labelDLLPathText", "", "labelDLLPath");
  layout->addWidget(m_frameInfo);

  m_editTargetDevice =
      AddSettingRow("labelTargetDevice", "Target Device", "frameTargetDeviceOuter", "frameTargetDevice",
                    "editBoxTargetDevice", "buttonSelectDevice", &m_buttonSelectDevice, &m_frameTargetDevice);
  m_editTargetInterface = AddSettingRow(
      "labelTargetInterface", "Target Interface", "frameTargetInterfaceOuter", "frameTargetInterface",
      "editBoxTargetInterface", "buttonSelectTargetIF", &m_buttonSelectTargetIF, nullptr);
  m_editHostInterface =
      AddSettingRow("labelHostInterface", "Host Interface", "frameHostInterfaceOuter", "frameHostInterface",
                    "editBoxHostInterface", "buttonSelectHostIF", &m_buttonSelectHostIF, nullptr);
  m_editScriptFile = AddSettingRow("labelQuorixScriptFile", "Quorix Script", "frameQuorixScriptFileOuter",
                                   "frameQuorixScriptFile", "editBoxQuorixScriptFile",
                                   "buttonSelectQuorixScriptFile", &m_buttonSelectScript, nullptr);
  m_line = new QFrame(this);
  m_line->setObjectName(QStringLiteral("line"));
  m_line->setFrameShape(QFrame::HLine);
  layout->addWidget(m_line);
  layout->addStretch(1);

  m_buttonBox = new QDialogButtonBox(Qt::Horizontal, this);
  m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
  m_buttonBox->setStandardButtons(QDialogButtonBox::Save | QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  layout->addWidget(m_buttonBox);

  // These three fields only display summaries of the working copy, so they take no typing and no
  // focus and blend in with the window background. They stay enabled, which keeps their text from
  // being drawn greyed out. Changes come in through the buttons beside them.
  for (QLineEdit* e : {m_editHostInterface, m_editTargetInterface, m_editTargetDevice}) {
    Util_SetBackgroundFromPalette(e, QPalette::Window);
    e->setReadOnly(true);
    e->setEnabled(true);
    e->setFrame(false);
    e->setFocusPolicy(Qt::NoFocus);
    e->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }
  // The script path is the one setting that can be typed directly.
  m_editScriptFile->setFocusPolicy(Qt::StrongFocus);
  m_editScriptFile->setText(m_scriptFile);
  GetDialogButton(QDialogButtonBox::Save)->setText(QStringLiteral("  Save to Project  "));
}

// Returns null before Init has created the button box, or when the box lacks that button. The
// constructor uses the result unchecked and so relies on Init having asked for Save, Ok and
// Cancel.
QPushButton* CQuorixSettingsDialog::GetDialogButton(int standardButton) const {
  auto* box = findChild<QDialogButtonBox*>();
  return box ? box->button(static_cast<QDialogButtonBox::StandardButton>(standardButton)) : nullptr;
}

// 1 after accept, 0 after reject.
int CQuorixSettingsDialog::GetResultCode() { return m_resultCode; }

// The length is limited to the size of the field, so a path that fills it without a closing zero
// is not read past its end.
QString CQuorixSettingsDialog::GetDeviceScriptFile() {
  const QUORIX_SETTINGS* s = CDevice::GetInstance()->GetQuorixSettings();
  return QString::fromUtf8(s->ScriptFile,
                           static_cast<qsizetype>(strnlen(s->ScriptFile, sizeof s->ScriptFile)));
}

// Splits a decimal-packed version into major, two-digit minor and a revision letter. For example
// 70203 gives major 7, minor 2 and revision 3, shown as "7.02c"; 71000 has revision 0 and becomes
// "7.10" without a letter. The result is cut to 7 characters.
QString CQuorixSettingsDialog::VersionText(U32 v) {
  const U32 major = v / 10000;
  const U32 minor = (v / 100) % 100;
  const U32 revision = v % 100;
  QString text =
      QString::number(major) + u'.' + (minor < 10 ? QStringLiteral("0") : QString()) + QString::number(minor);
  if (revision != 0) text += QChar(u'a' + static_cast<char16_t>(revision - 1));
  return text.left(7);
}

// Turns settings text into the values the dialog compares, displays and sends. Empty text yields
// the struct's default values. The callers parse afresh each time instead of keeping a result, so
// they can't work with values from before a splice.
QUORIX_DIALOG_SETTINGS CQuorixSettingsDialog::ParseSettings(const QString& text) {
  QUORIX_DIALOG_SETTINGS s;
  if (text.isEmpty()) return s;
  // Held in a named variable so the bytes outlive the pointer passed to the reader.
  const QByteArray utf8 = text.toUtf8();
  QUORIX_SETTINGS_TEXT t;
  ReadQuorixSettingsText(utf8.constData(), &t);
  s.ConnectMode = static_cast<I32>(t.ConnectMode);
  s.UseSerialNo = static_cast<I32>(t.UseSerialNo);
  s.USBSerialNo = static_cast<U32>(t.USBSerialNo);
  s.CoreIndex = static_cast<I32>(t.CoreIndex);
  s.Endian = static_cast<I32>(t.Endian);
  s.TargetIF = static_cast<I32>(t.TargetIF);
  s.DRPre = static_cast<I32>(t.DRPre);
  s.IRPre = static_cast<I32>(t.IRPre);
  s.MultipleTargets = t.MultipleTargets != 0;
  s.UseAdaptive = t.UseAdaptive != 0;
  s.UseMaxSpeed = t.UseMaxSpeed != 0;
  // The text holds kHz, Speed holds Hz: 4000 becomes 4000000. The two special modes then replace
  // the rate, 0xFFFF for adaptive and 0 for maximum speed, with adaptive winning if both flags are
  // set. The number read from the text is thus lost in these modes.
  s.Speed = static_cast<I32>(t.SpeedKHz * 1000);
  if (s.UseAdaptive)
    s.Speed = 0xFFFF;
  else if (s.UseMaxSpeed)
    s.Speed = 0;
  s.HostName = WithoutQuotes(t.HostName);
  s.DeviceName = WithoutQuotes(t.DeviceName);
  return s;
}

// Swaps one element of the working copy for a new version of it. The span runs from the first
// place where the fragment's first 14 characters occur to the end of the last place where its
// final 14 occur. With the head at 100 and the tail at 260, 260 + 14 - 100 = 174 characters are
// replaced. Both ends must therefore read the same in the old and the new element. On false the
// working copy is unchanged.
bool CQuorixSettingsDialog::ReplaceSettingsElement(const QString& fragment) {
  // An empty or cut element (one that did not fit its room) would wipe the span it replaces.
  if (fragment.size() < kSpliceMarker) return false;
  const QString head = fragment.left(kSpliceMarker);
  const QString tail = fragment.right(kSpliceMarker);
  const qsizetype start = m_workingCopy.indexOf(head);
  const qsizetype last = m_workingCopy.lastIndexOf(tail);
  // Either end missing, or a tail that finishes before the head begins, means there is no span to
  // replace.
  if (start < 0 || last < 0 || last + kSpliceMarker <= start) return false;
  m_workingCopy.replace(start, last + kSpliceMarker - start, fragment);
  return true;
}

// Stores the arguments with each command in the command table and returns just the ids, as the
// other two getters do. The list should be used before the same commands are given new arguments.
// Without a device name only the endianness command is returned.
QList<int> CQuorixSettingsDialog::GetTargetDeviceSettings() const {
  const QUORIX_DIALOG_SETTINGS s = ParseSettings(m_workingCopy);
  QList<int> ids;
  if (!s.DeviceName.isEmpty()) {
    const int id = Cmd("Project.SetDevice");
    CmdTable_SetActionArgVariants(id, s.DeviceName);
    ids << id;
  } else {
    Log_InfoToFile(QStringLiteral("QuorixSettingsDialog::GetTargetDeviceSettings: invalid device name"));
  }
  // Sent for little endian too: the session would otherwise stay big-endian after switching back.
  const int endian = Cmd("Target.SetEndianess");
  CmdTable_SetActionArgVariants(endian, s.Endian);
  ids << endian;
  return ids;
}

QList<int> CQuorixSettingsDialog::GetTargetInterfaceSettings() const {
  const QUORIX_DIALOG_SETTINGS s = ParseSettings(m_workingCopy);
  QList<int> ids;
  const int tif = Cmd("Project.SetTargetIF");
  CmdTable_SetActionArgVariants(tif, QString::fromUtf8(ScriptConst_TargetIFName(s.TargetIF)));
  ids << tif;
  const int speed = Cmd("Project.SetTIFSpeed");
  // Speed already carries the adaptive and maximum modes as special values from ParseSettings, so
  // the flags need no separate handling here.
  CmdTable_SetActionArgVariants(speed, QString::fromUtf8(Util_SpeedToText(s.Speed, true)));
  ids << speed;
  // The two JTAG values are sent only when several targets are configured.
  if (s.MultipleTargets) {
    const int jtag = Cmd("Project.SetJTAGConfig");
    CmdTable_SetActionArgVariants(jtag, s.DRPre, s.IRPre);
    ids << jtag;
  }
  return ids;
}

// Mode 1 selects USB and mode 2 IP with the host name. The serial number goes along only if
// UseSerialNo is set: with number 12345 the arguments are "USB" and "12345".
QList<int> CQuorixSettingsDialog::GetHostInterfaceSettings() const {
  const QUORIX_DIALOG_SETTINGS s = ParseSettings(m_workingCopy);
  const int id = Cmd("Project.SetHostIF");
  if (s.ConnectMode == 1)
    CmdTable_SetActionArgVariants(
        id, QStringLiteral("USB"),
        s.UseSerialNo ? QString::number(s.USBSerialNo) : QString(QLatin1String("")));
  else if (s.ConnectMode == 2)
    CmdTable_SetActionArgVariants(id, QStringLiteral("IP"), s.HostName);
  else
    CmdTable_SetActionArgVariants(id, QString(QLatin1String("")), s.HostName);
  return {id};
}

// Builds the script lines for the project file from the whole working copy, changed or not,
// whereas ApplyChanges runs only the groups that differ. The ids are turned into call text at
// once, while the table still holds the arguments set for them.
QStringList CQuorixSettingsDialog::GetProjectSettings() const {
  QList<int> ids = GetTargetDeviceSettings() + GetHostInterfaceSettings() + GetTargetInterfaceSettings();
  if (!m_scriptFile.isEmpty()) {
    const int id = Cmd("Project.SetQuorixScript");
    CmdTable_SetActionArgVariants(id, m_scriptFile);
    ids << id;
  }
  QStringList lines;
  for (int id : ids) lines << CmdTable_GetCommandCallText(id);
  return lines;
}

// Compares the working copy with the snapshot from showEvent, group by group, and runs a whole
// group's commands if one of its values differs. Changing just the speed, for example, sends the
// target interface again too but leaves device and host interface alone.
void CQuorixSettingsDialog::ApplyChanges() {
  const QUORIX_DIALOG_SETTINGS n = ParseSettings(m_workingCopy);
  const QUORIX_DIALOG_SETTINGS o = ParseSettings(m_shownCopy);
  if (n.DeviceName != o.DeviceName || n.Endian != o.Endian || n.CoreIndex != o.CoreIndex) {
    // The core support plug-in is prepared before the device command runs. This needs an installed
    // hook, a device name and a core id, which OnButtonSelectDeviceClicked remembers when a device
    // is chosen; the 1 allows asking the user for a missing plug-in file.
    const auto init = ProjectWizard_GetInitCorePluginHook();
    if (!n.DeviceName.isEmpty() && init && s_rememberedCoreId > 0)
      init(static_cast<U32>(s_rememberedCoreId), 1);
    CmdTable_ExecuteCommandList(GetTargetDeviceSettings());
  }
  if (n.TargetIF != o.TargetIF || n.Speed != o.Speed || n.UseAdaptive != o.UseAdaptive ||
      n.UseMaxSpeed != o.UseMaxSpeed || n.MultipleTargets != o.MultipleTargets || n.DRPre != o.DRPre ||
      n.IRPre != o.IRPre)
    CmdTable_ExecuteCommandList(GetTargetInterfaceSettings());
  if (n.USBSerialNo != o.USBSerialNo || n.ConnectMode != o.ConnectMode || n.UseSerialNo != o.UseSerialNo ||
      n.HostName != o.HostName)
    CmdTable_ExecuteCommandList(GetHostInterfaceSettings());
  // The path is not found by comparing the two texts, so it is checked against the value read in
  // the constructor.
  if (m_scriptFile != m_initialScriptFile) {
    CDevice* device = CDevice::GetInstance();
    // Both go through the probe thread's queue: it owns the path.
    if (!m_scriptFile.isEmpty())
      device->SetConfigParamStrAsync(DCP_SCRIPT_FILE, m_scriptFile.toUtf8().constData());
    else
      device->ClearConfigParamStrAsync(DCP_SCRIPT_FILE);
  }
}

// Reads for example "USB: SN=12345" or "TCP/IP: " with the host name; a mode other than 1 and 2
// leaves the field blank.
QString CQuorixSettingsDialog::GetHostInterfaceSummary() const {
  const QUORIX_DIALOG_SETTINGS s = ParseSettings(m_workingCopy);
  if (s.ConnectMode == 1)
    return s.UseSerialNo ? QStringLiteral("USB: SN=") + QString::number(s.USBSerialNo)
                         : QStringLiteral("USB");
  if (s.ConnectMode == 2) return QStringLiteral("TCP/IP: ") + s.HostName;
  return QString();
}

// Gives the interface name, then the speed mode or rate, and last the JTAG values.
QString CQuorixSettingsDialog::GetTargetInterfaceSummary() const {
  const QUORIX_DIALOG_SETTINGS s = ParseSettings(m_workingCopy);
  const QUORIX_SETTINGS_TEXT raw = [this] {
    QUORIX_SETTINGS_TEXT t;
    ReadQuorixSettingsText(m_workingCopy.toUtf8().constData(), &t);
    return t;
  }();
  QString text = QString::fromUtf8(ScriptConst_TargetIFName(s.TargetIF)) + QStringLiteral(": ");
  if (s.UseMaxSpeed)
    text += QStringLiteral("auto speed");
  else if (s.UseAdaptive)
    text += QStringLiteral("adaptive speed");
  else
    text += QString::fromUtf8(Util_SpeedToText(static_cast<int>(raw.SpeedKHz * 1000), true));
  // The JTAG values also appear without multiple targets as soon as one of them is nonzero, for
  // example ", DRPre=1, IRPre=4".
  if (s.MultipleTargets || s.DRPre || s.IRPre)
    text += QStringLiteral(", DRPre=%1, IRPre=%2").arg(s.DRPre).arg(s.IRPre);
  return text;
}

// Core index 0 and little endian are the plain case and are left out; otherwise the name is
// followed by, for example, ", Core #1, Big Endian".
QString CQuorixSettingsDialog::GetTargetDeviceSummary() const {
  const QUORIX_DIALOG_SETTINGS s = ParseSettings(m_workingCopy);
  QString text = s.DeviceName;
  if (s.CoreIndex != 0) text += QStringLiteral(", Core #") + QString::number(s.CoreIndex);
  if (s.Endian != 0) text += QStringLiteral(", Big Endian");
  return text;
}

// Has to follow each change of the working copy, as the fields don't track it by themselves.
void CQuorixSettingsDialog::UpdateSummaries() {
  m_editHostInterface->setText(GetHostInterfaceSummary());
  m_editTargetInterface->setText(GetTargetInterfaceSummary());
  m_editTargetDevice->setText(GetTargetDeviceSummary());
}

// Refreshes everything that depends on the probe, sizes and places the window, and takes the
// snapshot that accept and reject work against.
void CQuorixSettingsDialog::showEvent(QShowEvent* event) {
  CDialog::showEvent(event);
  CDevice* device = CDevice::GetInstance();
  // Sampled once per showing; the device and host interface buttons refuse to open their dialogs
  // on the strength of this value.
  m_connected = device->IsConnected();
  UpdateSummaries();
  m_line->hide();
  m_frameInfo->setVisible(m_connected);
  QString model = QString::fromUtf8(device->GetQuorixFirmwareStr());
  // The firmware string is cut before the word "compiled", leaving the model and version part; a
  // string without that word is shown whole.
  const qsizetype compiled = model.indexOf(QStringLiteral("compiled"));
  if (compiled >= 0) model = model.left(compiled).trimmed();
  m_labelModel->setText(model);
  m_labelSerialNo->setText(QString::number(device->GetQuorixSerialNo()));
  m_labelDLLVersion->setText(m_connected ? VersionText(device->GetQuorixLibVersion()) : QString());
  const QString path = QString::fromUtf8(device->GetQuorixLibPath());
  m_labelDLLPath->setText(path);
  m_labelDLLVersionText->setText(QStringLiteral("API/DLL Version:"));
  m_labelDLLPathText->setText(QStringLiteral("DLL Path:"));
  m_labelDLLPathText->setVisible(!path.isEmpty());
  m_labelDLLPath->setVisible(!path.isEmpty());

  // The frame's height is valid only after the layout has run, hence the event pass between
  // adjustSize and resize. User input is excluded so that no click is handled while the dialog is
  // still being set up.
  adjustSize();
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
  // The width follows the row height and so the font: a 24 pixel row gives 384 pixels.
  resize(16 * m_frameTargetDevice->height(), minimumSizeHint().height());
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
  QWidget* active = QApplication::activeWindow();
  QRect r(QPoint(0, 0), size());
  // Centres on the active window, or on the mouse pointer if there is none or it is this dialog.
  r.moveCenter(active && active != this ? active->frameGeometry().center() : QCursor::pos());
  // move places the outer frame while r covers the area inside it, so the top is raised by the
  // title bar's height.
  move(r.left(), r.top() - style()->pixelMetric(QStyle::PM_TitleBarHeight));
  if (QPushButton* cancel = GetDialogButton(QDialogButtonBox::Cancel)) cancel->setFocus();
  // Baseline for the comparison in ApplyChanges and the text that reject restores. Changes made to
  // the working copy before this line don't count as changes.
  m_shownCopy = m_workingCopy;
}

// Refused while connected. Otherwise the supported devices are collected and offered; the chosen
// device comes back as a new element in text and is spliced into the working copy. Nothing reaches
// the session until accept.
void CQuorixSettingsDialog::OnButtonSelectDeviceClicked() {
  if (m_connected) {
    CMessageBox::InformNotEditableWhileDebugging(m_labelTargetDevice->text());
    return;
  }
  CDevice* device = CDevice::GetInstance();
  // A negative device count is treated as 0; the table is then empty and the chooser gets a null
  // pointer with a count of 0.
  const int capacity = std::max(0, static_cast<int>(device->GetQuorixNumDevices()));
  std::vector<DEVICE_TABLE_ENTRY> table(static_cast<size_t>(capacity));
  if (!table.empty()) std::memset(table.data(), 0, table.size() * sizeof(DEVICE_TABLE_ENTRY));
  const U32 count = EnumSupportedDevices(table.data(), static_cast<U32>(table.size()));
  QString text = m_workingCopy;
  const DEVICE_SELECTION s =
      CDeviceSelectionDialog::ChooseDevice(Util_GetMainWindowWidget(), table.empty() ? nullptr : table.data(),
                                           static_cast<int>(count), &text, false, QString());
  if (s.Accepted) {
    // Kept for ApplyChanges, which needs the core id to prepare the plug-in, while the settings
    // values it parses hold only the device name.
    s_rememberedCoreId = s.CoreId;
    ReplaceSettingsElement(text);
  }
  m_buttonSelectDevice->setFocus();
  UpdateSummaries();
}

// Like the device button, refused while connected. The result is read before the dialog is
// deleted, and only an accepted one is spliced in.
void CQuorixSettingsDialog::OnButtonSelectHostInterfaceClicked() {
  if (m_connected) {
    CMessageBox::InformNotEditableWhileDebugging(m_labelHostInterface->text());
    return;
  }
  auto* dialog = new CHostInterfaceDialog(this);
  dialog->UpdateControls();
  dialog->LoadSettings(m_workingCopy);
  dialog->exec();
  // The mark tells acceptance from cancelling, so a cancelled dialog leaves the working copy as it
  // was.
  if (dialog->GetAcceptedMark() == 1) ReplaceSettingsElement(dialog->GetSettingsXml());
  delete dialog;
  m_buttonSelectHostIF->setFocus();
  UpdateSummaries();
}

// Unlike the other two settings dialogs, this one also opens during a connection; it is told the
// current state instead.
void CQuorixSettingsDialog::OnButtonSelectTargetInterfaceClicked() {
  auto* dialog = new CTargetInterfaceDialog(this);
  dialog->UpdateControls();
  dialog->SetConnected(CDevice::GetInstance()->IsConnected());
  dialog->UpdateControls();
  dialog->SetTargetInterfaceXml(m_workingCopy);
  dialog->exec();
  if (dialog->GetAcceptedMark() == 1) ReplaceSettingsElement(dialog->GetTargetInterfaceXml());
  delete dialog;
  m_buttonSelectTargetIF->setFocus();
  UpdateSummaries();
}

void CQuorixSettingsDialog::OnButtonSelectQuorixScriptFileClicked() {
  // The file chooser starts in the folder of the project file.
  const QString folder = QFileInfo(CProject::Instance()->GetFilePath()).absolutePath();
  const QString path = Util_GetOpenFileName(
      this, Util_GetMainWindowWidget(), QStringLiteral("Quorix Script File"), folder, Util_FilterAllFiles());
  // An empty path means nothing was chosen. Setting the text fires textChanged, which updates
  // m_scriptFile.
  if (!path.isEmpty()) m_editScriptFile->setText(path);
  m_buttonSelectScript->setFocus();
  UpdateSummaries();
}

// An empty path is valid and stands for no script. For a missing file it reports the problem and
// returns false, and both OK and Save then stop before applying or writing anything, with the
// dialog left open.
bool CQuorixSettingsDialog::CheckScriptFile() {
  if (m_scriptFile.isEmpty() || Util_FileExists(m_scriptFile)) return true;
  CMessageBox::ShowMessage(QStringLiteral("File not found"),
                           QStringLiteral("The Quorix Script was not found:\n") + m_scriptFile, 0, QString(),
                           QDialogButtonBox::Ok, 1);
  return false;
}

void CQuorixSettingsDialog::OnButtonOkClicked() {
  if (!CheckScriptFile()) return;
  accept();
}

void CQuorixSettingsDialog::OnButtonCancelClicked() { reject(); }

// Writes the project file first and calls accept only on success, so after a failed write the
// dialog stays open and the session keeps its settings.
void CQuorixSettingsDialog::OnButtonSaveToProjectClicked() {
  if (!CheckScriptFile()) return;
  const QStringList lines = GetProjectSettings();
  CProject* project = CProject::Instance();
  const QString path = project->GetFilePath();
  const int result = project->SaveSettings(path, true, lines, CProject::GetProbeSettingsCommands(), true);
  if (result != PROJECT_SAVE_OK) {
    // The settings would be applied for this session only while the user believes them saved.
    CMessageBox::ShowMessage(
        QStringLiteral("Save to Project"),
        QStringLiteral("The Quorix settings could not be written to the project file:\n") +
            (path.isEmpty() ? QStringLiteral("(no project)") : path),
        0, QString(), QDialogButtonBox::Ok, 1);
    return;
  }
  char text[512];
  Log_Info(QString::fromUtf8(Msg_Format(231, text, sizeof text)));
  // Emitted on the project object for whoever listens to its Saved signal, before the settings are
  // applied to the session.
  emit project->Saved(path);
  accept();
}

void CQuorixSettingsDialog::OnEditBoxQuorixScriptFileChanged(const QString& text) { m_scriptFile = text; }

// OK and Save both end here, which makes this the single place where edits reach the session.
// ApplyChanges runs before the dialog closes.
void CQuorixSettingsDialog::accept() {
  ApplyChanges();
  m_resultCode = 1;
  CDialog::accept();
}

// Going back to the snapshot keeps discarded edits from turning up if the same dialog object is
// shown again.
void CQuorixSettingsDialog::reject() {
  m_workingCopy = m_shownCopy;
  m_resultCode = 0;
  CDialog::reject();
}

// Fills table with the devices whose core belongs to a listed family and, if a list of supported
// cores is available, is also in that list. Returns the number of entries written, packed from
// index 0 without gaps; it never exceeds capacity, and a null table gives 0.
U32 CQuorixSettingsDialog::EnumSupportedDevices(DEVICE_TABLE_ENTRY* table, U32 capacity) {
  // Values of the top byte of a core id that are accepted: an id of 0x0E000000 gives 14 and
  // passes, 0x02000000 gives 2 and is skipped.
  static const U32 kFamilies[] = {6, 1, 3, 14, 7, 9, 10, 11, 15, 8, 12, 20, 19};
  CDevice* device = CDevice::GetInstance();
  const int n = device->GetQuorixNumDevices();
  // The core list is loaded on first need, so the count and the pointer are fetched only after
  // this.
  if (device->GetNumSupportedCores() == 0) device->UpdateSupportedCoresList();
  const U32 m = device->GetNumSupportedCores();
  const U32* cores = device->GetSupportedCores();
  U32 filled = 0;
  for (int j = 0; j < n && table && filled < capacity; ++j) {
    QUORIXARM_DEVICE_INFO record;
    // Zeroed for each device, so nothing carries over from the previous one. A record left
    // unfilled has core 0, whose family 0 is not listed, and is skipped.
    std::memset(&record, 0, sizeof record);
    record.SizeOfStruct = sizeof record;
    Device_GetDbDeviceInfo(j, &record);
    const U32 core = record.Core;
    const U32 family = core >> 24;
    if (std::find(std::begin(kFamilies), std::end(kFamilies), family) == std::end(kFamilies)) continue;
    // With no supported cores known, m is 0 and the family check alone decides.
    if (m > 0 && std::find(cores, cores + m, core) == cores + m) continue;
    CDeviceSelectionDialog::CopyDeviceInfo(&table[filled++], &record);
  }
  return filled;
}

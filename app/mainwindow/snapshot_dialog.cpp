/*
 * One dialog, created on first use and parented to the main window, serves both saving and loading
 * of debug snapshots. SetSaveMode picks the visible half and should run before the dialog is
 * shown, because showEvent sizes it by that mode. Changes to the path text pass through
 * OnFilePathInputChanged, which decides whether OK is enabled. The content checkboxes translate to
 * "disable" flags kept in the application data, while the memory region and register selections
 * live in two child dialogs and travel to and from the user file as text lines. Accepting the
 * dialog empties the warning list, which AddLoadWarning then fills and ShowLoadDiagnostics
 * reports.
 */
#include "app/mainwindow/snapshot_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <vector>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/app.h"
#include "foundation/app_data.h"
#include "foundation/conversions.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/text_utils.h"
#include "project/project.h"
#include "project/snapshot_file.h"
#include "ui/dialogs/warnings_dialog.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/message_box.h"
#include "ui/windows/memory/mem_map_config_dialog.h"
#include "ui/windows/registers/register_selection_dialog.h"

namespace {

// A QPointer resets to null when the dialog is destroyed, for example together with its parent, so
// GetInstance builds a new dialog instead of returning a dangling pointer.
QPointer<CSnapshotDialog> g_instance;

// Ties a checkbox to its flag. Name is the object name by which LoadSettings and GetFlags find the
// box again, so it must be unique within the dialog. Flag has inverted sense: it is set when the
// box is not checked.
struct CONTENT_BOX {
  const char* Name;
  const char* Text;
  U32 Flag;
};
// The order matters: the constructor places the boxes by index, 0 and 1 under "Target State" and 2
// to 6 under "Session Data". Moving a row here moves its box in the layout and shifts the
// tooltips.
const CONTENT_BOX kContentBoxes[] = {
    {"checkBoxRAM", "Memory Regions", DISABLE_SAVE_TARGET_MEM},
    {"checkBoxRegs", "Registers", DISABLE_SAVE_TARGET_REGS},
    {"checkBoxTrace", "Trace", DISABLE_SAVE_TRACE},
    {"checkBoxHSS", "Data Graphs", DISABLE_SAVE_HSS},
    {"checkBoxPowerTrace", "Power Graphs", DISABLE_SAVE_POWER_TRACE},
    {"checkBoxTerminal", "Terminal Log", DISABLE_SAVE_TERMINAL},
    {"checkBoxConsole", "Console Log", DISABLE_SAVE_CONSOLE},
};

// ConfigureUser recognises lines by these prefixes and GetUserSettings writes them, so a changed
// key leaves lines in existing user files unrecognised.
const QString kRegionKey = QStringLiteral("SnapshotMemoryRegion");
const QString kRegisterKey = QStringLiteral("SnapshotRegister");

// Writes the three key=value pairs, separated by commas, in the order name, address, size.
// ParseRegionLine goes by that order and not by the key names, so the two must change together.
QString RegionLine(const QString& name, U64 address, U64 size) {
  return kRegionKey + QStringLiteral("=\"") + name + QStringLiteral("\", Address=") +
         Util_FormatHex(address, 0, true, false, false) + QStringLiteral(", Size=") +
         Util_FormatHex(size, 0, true, false, false);
}

// Reads the text as hexadecimal with or without the prefix: "0x20" and "20" both give 32. Empty
// text, a bare "0x", stray characters or a number beyond 64 bits return false and leave 0 in
// *value, so callers have to test the result.
bool ParseHex(const QString& text, U64* value) {
  QString t = text;
  if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) t = t.mid(2);
  bool ok = false;
  *value = t.toULongLong(&ok, 16);
  return ok && !t.isEmpty();
}

}  // namespace

CSnapshotDialog* CSnapshotDialog::GetInstance() {
  if (!g_instance) g_instance = new CSnapshotDialog(Util_GetMainWindowWidget());
  return g_instance;
}

// Lets a caller find out whether the dialog has been created without creating it, which
// GetInstance would do.
bool CSnapshotDialog::Exists() { return !g_instance.isNull(); }

CSnapshotDialog::CSnapshotDialog(QWidget* parent) : CDialog(parent) {
  m_regionDialog = new CMemMapConfigDialog(this);
  m_regionDialog->setWindowTitle(QStringLiteral("Select Snapshot Memory Regions"));
  m_registerDialog = new CRegisterSelectionDialog(this);
  m_registerDialog->setWindowTitle(QStringLiteral("Select Snapshot Registers"));
  const QDialogButtonBox* registerButtons = m_registerDialog->Form().buttonBox;
  connect(registerButtons->button(QDialogButtonBox::Save), &QPushButton::clicked, m_registerDialog,
          &CRegisterSelectionDialog::OnButtonSaveToProjectClicked);
  connect(registerButtons->button(QDialogButtonBox::Cancel), &QPushButton::clicked, m_registerDialog,
          &CRegisterSelectionDialog::OnButtonCancelClicked);
  connect(registerButtons->button(QDialogButtonBox::Ok), &QPushButton::clicked, m_registerDialog,
          &CRegisterSelectionDialog::OnButtonOkClicked);

  // The object name is also part of the settings key in LoadSettings and SaveSettings, so it has
  // to be set before settings are loaded, and renaming it abandons the stored flags.
  setObjectName(QStringLiteral("SnapshotDialog"));
  resize(309, 421);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);

  m_frameSave = new QFrame(this);
  m_frameSave->setObjectName(QStringLiteral("frameSaveSnapshot"));
  auto* saveLayout = new QVBoxLayout(m_frameSave);
  saveLayout->setContentsMargins(0, 0, 0, 0);
  m_selectAll = new QCheckBox(QStringLiteral("Select All"), m_frameSave);
  m_selectAll->setObjectName(QStringLiteral("checkBoxSelectAll"));
  m_selectAll->setChecked(true);
  saveLayout->addWidget(m_selectAll);

  std::vector<QCheckBox*> boxes;
  for (const CONTENT_BOX& c : kContentBoxes) {
    // Created without a parent; adding the box to a group's grid layout below makes it a child of
    // that group. Until then findChild on the dialog cannot reach it.
    auto* box = new QCheckBox(QString::fromLatin1(c.Text));
    box->setObjectName(QLatin1String(c.Name));
    box->setChecked(true);
    boxes.push_back(box);
  }
  auto* groupTarget = new QGroupBox(QStringLiteral("Target State"), m_frameSave);
  groupTarget->setObjectName(QStringLiteral("groupBoxTargetState"));
  auto* targetLayout = new QGridLayout(groupTarget);
  boxes[0]->setToolTip(QStringLiteral("Target RAM areas"));
  boxes[0]->setStatusTip(QStringLiteral("Target RAM areas"));
  boxes[1]->setToolTip(QStringLiteral("Base and floating-point CPU registers"));
  auto* buttonMem = new QPushButton(QStringLiteral("Select..."), groupTarget);
  buttonMem->setObjectName(QStringLiteral("buttonSelectMem"));
  auto* buttonRegs = new QPushButton(QStringLiteral("Select..."), groupTarget);
  buttonRegs->setObjectName(QStringLiteral("buttonSelectRegs"));
  targetLayout->addWidget(boxes[0], 0, 0);
  targetLayout->addWidget(buttonMem, 0, 1);
  targetLayout->addWidget(boxes[1], 1, 0);
  targetLayout->addWidget(buttonRegs, 1, 1);
  saveLayout->addWidget(groupTarget);
  auto* groupSession = new QGroupBox(QStringLiteral("Session Data"), m_frameSave);
  groupSession->setObjectName(QStringLiteral("groupBoxSessionData"));
  auto* sessionLayout = new QGridLayout(groupSession);
  sessionLayout->addWidget(boxes[2], 0, 0);
  sessionLayout->addWidget(boxes[3], 1, 0);
  sessionLayout->addWidget(boxes[4], 2, 0);
  sessionLayout->addWidget(boxes[5], 0, 1);
  sessionLayout->addWidget(boxes[6], 1, 1);
  saveLayout->addWidget(groupSession);
  layout->addWidget(m_frameSave);

  m_groupFile = new QGroupBox(QStringLiteral("File"), this);
  m_groupFile->setObjectName(QStringLiteral("groupBoxFile"));
  auto* fileLayout = new QHBoxLayout(m_groupFile);
  m_editFile = new QLineEdit(m_groupFile);
  m_editFile->setObjectName(QStringLiteral("editBoxFile"));
  auto* buttonFile = new QToolButton(m_groupFile);
  buttonFile->setObjectName(QStringLiteral("buttonSelectFile"));
  buttonFile->setText(QStringLiteral("..."));
  buttonFile->setIcon(QIcon(QStringLiteral(":/Resources/Icons/folder-horizontal-open.png")));
  fileLayout->addWidget(m_editFile);
  fileLayout->addWidget(buttonFile);
  layout->addWidget(m_groupFile);

  m_groupInfo = new QGroupBox(QStringLiteral("Snapshot Info"), this);
  m_groupInfo->setObjectName(QStringLiteral("groupBoxSnapshotInfo"));
  auto* infoLayout = new QVBoxLayout(m_groupInfo);
  auto* frameInfo = new QFrame(m_groupInfo);
  frameInfo->setObjectName(QStringLiteral("frameSnapshot"));
  frameInfo->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  // A plain widget paints the Window colour of its palette only when this is on, so the white
  // background set below depends on it.
  frameInfo->setAutoFillBackground(true);
  QPalette pal = frameInfo->palette();
  pal.setColor(QPalette::Window, Qt::white);
  frameInfo->setPalette(pal);
  // Reserves nine text lines in the application font, so the panel keeps its height while no
  // snapshot information is displayed.
  frameInfo->setMinimumHeight(9 * QFontMetrics(QApplication::font()).lineSpacing());
  auto* labelsLayout = new QHBoxLayout(frameInfo);
  labelsLayout->setSpacing(20);
  m_labelProperty = new QLabel(frameInfo);
  m_labelProperty->setObjectName(QStringLiteral("labelProperty"));
  m_labelValue = new QLabel(frameInfo);
  m_labelValue->setObjectName(QStringLiteral("labelValue"));
  for (QLabel* l : {m_labelProperty, m_labelValue}) {
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    labelsLayout->addWidget(l);
  }
  labelsLayout->addStretch(1);
  infoLayout->addWidget(frameInfo);
  layout->addWidget(m_groupInfo);
  layout->addStretch(1);

  m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
  layout->addWidget(m_buttonBox);
  Util_ApplyDialogStyle(this);

  m_diagnostics = new CWarningsDialog(this);
  // Open is the choice that ShowLoadDiagnostics answers by opening the project in the editor.
  m_diagnostics->GetButtonBox()->setStandardButtons(QDialogButtonBox::Open | QDialogButtonBox::Close);

  connect(buttonFile, &QToolButton::clicked, this, &CSnapshotDialog::OnButtonSelectFileClicked);
  // textChanged fires for setText as well as for typing, so paths set by LoadSettings, SetSaveMode
  // or the file chooser are checked the same way.
  connect(m_editFile, &QLineEdit::textChanged, this, &CSnapshotDialog::OnFilePathInputChanged);
  connect(m_buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
          &CSnapshotDialog::OnButtonOkClicked);
  connect(m_buttonBox->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this,
          &CSnapshotDialog::OnButtonCancelClicked);
  connect(m_selectAll, &QCheckBox::stateChanged, this, &CSnapshotDialog::OnCheckboxSelectAllToggled);
  connect(buttonMem, &QPushButton::clicked, this, &CSnapshotDialog::OnButtonSelectRegionsClicked);
  connect(buttonRegs, &QPushButton::clicked, this, &CSnapshotDialog::OnButtonSelectRegsClicked);
  for (QCheckBox* box : boxes)
    connect(box, &QCheckBox::stateChanged, this, &CSnapshotDialog::UpdateCheckboxSelectAll);

  // Has to come last: it sets the path and the boxes, which fires the slots connected above, and
  // those use the button box, the labels and m_selectAll.
  LoadSettings();
}

// The child widgets still exist while this body runs, since the base class deletes them
// afterwards; GetFlags can therefore still read the checkboxes.
CSnapshotDialog::~CSnapshotDialog() { SaveSettings(); }

QList<QCheckBox*> CSnapshotDialog::ContentBoxes() const {
  QList<QCheckBox*> boxes;
  // The search is recursive because the content boxes are children of the group boxes and not of
  // the dialog itself.
  for (QCheckBox* box : findChildren<QCheckBox*>())
    if (box != m_selectAll) boxes << box;
  return boxes;
}

QString CSnapshotDialog::GetDefaultFileName() {
  QString name = Util_FileNameOfPath(CProject::Instance()->GetFilePath());
  // Only the last extension is cut: "demo.v2.cfg" becomes "demo.v2", followed by an underscore,
  // the date and ".cvsnap". A name without a dot is kept whole.
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot >= 0) name.truncate(dot);
  return name + QLatin1Char('_') + Util_FormatDateYYMMDD(QDate::currentDate()) + QStringLiteral(".cvsnap");
}

// Only the flags are restored; the path is rebuilt from the project name and today's date. With
// nothing stored the flags read as 0, which checks every content box.
void CSnapshotDialog::LoadSettings() {
  const QString name = GetDefaultFileName();
  const QString path = App_GetDefaultDirForFile(QString()) + QLatin1Char('/') + name;
  m_editFile->setText(Util_IsValidFilePath(path) ? path : name);
  const U32 flags =
      AppData_GetValue({QStringLiteral("AppData"), objectName()}, QStringLiteral("Flags"), 0).toUInt();
  for (const CONTENT_BOX& c : kContentBoxes)
    if (QCheckBox* box = findChild<QCheckBox*>(QLatin1String(c.Name))) box->setChecked(!(flags & c.Flag));
  // Needed even though the boxes report their changes: setChecked emits nothing when the state
  // stays the same, and m_selectAllLastState must be set in that case too.
  UpdateCheckboxSelectAll();
}

void CSnapshotDialog::SaveSettings() {
  AppData_SetValue({QStringLiteral("AppData"), objectName()}, QStringLiteral("Flags"), GetFlags());
}

// Collects the bits of the unchecked boxes. With all boxes checked the result is 0; with only
// "Trace" and "Registers" cleared it is DISABLE_SAVE_TRACE | DISABLE_SAVE_TARGET_REGS. A box that
// is not found adds no bit.
U32 CSnapshotDialog::GetFlags() const {
  U32 flags = 0;
  for (const CONTENT_BOX& c : kContentBoxes) {
    const QCheckBox* box = findChild<QCheckBox*>(QLatin1String(c.Name));
    if (box && !box->isChecked()) flags |= c.Flag;
  }
  return flags;
}

QString CSnapshotDialog::GetFilePath() const { return m_editFile->text(); }

// The newest readable snapshot in the folder of path; empty when it holds none.
QString CSnapshotDialog::NewestSnapshotBeside(const QString& path) {
  const QDir dir = QFileInfo(path).absoluteDir();
  // QDir::Time sorts the latest modification first, so the first file whose info can be read is
  // the answer and older ones are not opened.
  for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("*.cvsnap")}, QDir::Files, QDir::Time)) {
    // The reader is handed no length, so the constant must cover everything it writes. The zero
    // fill is renewed for each file, so nothing remains from one that failed.
    QByteArray buffer(SNAPSHOT_DIALOG_INFO_BUFFER, '\0');
    if (SessionFile_ReadInfo(info.absoluteFilePath().toUtf8().constData(), buffer.data()) == 0)
      return info.absoluteFilePath();
  }
  return QString();
}

void CSnapshotDialog::SetSaveMode(bool save) {
  // The default name is today's: a snapshot to load is one that exists.
  if (!save && !m_editFile->text().isEmpty() && !QFileInfo(m_editFile->text()).isFile()) {
    // This runs while m_saveMode still has its old value; the check that counts for the new mode
    // is the explicit call further down.
    const QString newest = NewestSnapshotBeside(m_editFile->text());
    if (!newest.isEmpty()) m_editFile->setText(newest);
  }
  m_saveMode = save;
  m_frameSave->setVisible(save);
  m_groupInfo->setVisible(!save);
  m_groupFile->setTitle(save ? QStringLiteral("Output File") : QStringLiteral("File"));
  setWindowTitle(save ? QStringLiteral("Save Debug Snapshot") : QStringLiteral("Load Debug Snapshot"));
  // A change of mode alone emits no textChanged, yet it changes what makes a path acceptable, so
  // the OK button and the info panel are refreshed here.
  OnFilePathInputChanged();
  updateGeometry();
  // Gives pending layout events up to 1 ms to run after the frames were shown or hidden. User
  // input stays queued, so no click can arrive in the middle of the switch.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
}

void CSnapshotDialog::showEvent(QShowEvent* event) {
  CDialog::showEvent(event);
  const QFontMetrics fm(QApplication::font());
  resize(70 * fm.horizontalAdvance(QLatin1Char('0')), m_saveMode ? 0 : 25 * fm.lineSpacing());
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
  // Centring uses the dialog's size, so it follows the resize and the event processing.
  Util_CenterOnParent(this);
}

// In load mode the file's info is read again on each change of the text. In save mode the file is
// not touched and m_infoValid keeps its earlier value, which the final test then ignores.
void CSnapshotDialog::OnFilePathInputChanged() {
  const QString path = m_editFile->text();
  if (!m_saveMode) {
    QByteArray buffer(SNAPSHOT_DIALOG_INFO_BUFFER, '\0');
    m_infoValid = SessionFile_ReadInfo(path.toUtf8().constData(), buffer.data()) == 0;
    if (m_infoValid) {
      QStringList labels, values;
      for (const QString& line : QString::fromUtf8(buffer.constData()).split(QLatin1Char('\n'))) {
        // The first tab separates label from value: "Device<tab>ABC" yields "Device" and "ABC". A
        // line without a tab becomes a label with an empty value, so both lists keep one entry per
        // line and the two columns stay aligned.
        const int tab = line.indexOf(QLatin1Char('\t'));
        labels << (tab < 0 ? line : line.left(tab)).trimmed();
        values << (tab < 0 ? QString() : line.mid(tab + 1)).trimmed();
      }
      // A trailing line break leaves no label of its own.
      while (!labels.isEmpty() && labels.last().isEmpty() && values.last().isEmpty()) {
        // Both lists shrink together, otherwise the values would no longer stand beside their
        // labels.
        labels.removeLast();
        values.removeLast();
      }
      m_labelProperty->setText(labels.join(QLatin1Char('\n')));
      m_labelValue->setText(values.join(QLatin1Char('\n')));
    } else {
      m_labelValue->clear();
      m_labelProperty->setText(QStringLiteral("not a valid snapshot file"));
    }
  }
  // Saving needs only a well-formed path, as the file may not exist yet; loading also needs info
  // that could be read.
  const bool ok = Util_IsValidFilePath(path) && (m_saveMode || m_infoValid);
  m_buttonBox->button(QDialogButtonBox::Ok)->setEnabled(ok);
}

void CSnapshotDialog::OnButtonSelectFileClicked() {
  const QString filter = QStringLiteral("Corvane Debug Snapshot (*.cvsnap);;All Files (*)");
  const QString path =
      m_saveMode
          ? Util_GetSaveFileName(this, Util_GetMainWindowWidget(), QStringLiteral("Save Debug Snapshot"),
                                 m_editFile->text(), filter, true)
          : Util_GetOpenFileName(this, Util_GetMainWindowWidget(), QStringLiteral("Load Debug Snapshot"),
                                 m_editFile->text(), filter);
  // An empty result, as from a cancelled chooser, leaves the current path in place.
  if (!path.isEmpty()) m_editFile->setText(path);
}

void CSnapshotDialog::OnButtonSelectRegionsClicked() {
  m_regionDialog->UpdateTable();
  m_regionDialog->exec();
}

void CSnapshotDialog::OnButtonSelectRegsClicked() { m_registerDialog->exec(); }

void CSnapshotDialog::OnButtonOkClicked() {
  const QString path = m_editFile->text();
  // The prompt answers 1 for Yes, not the button's value.
  if (m_saveMode && Util_FileExists(path) && CMessageBox::AskOverwriteFile(Util_FileNameOfPath(path)) != 1)
    return;
  // Warnings of an earlier load are dropped before the caller acts on the accepted dialog, so the
  // next diagnostics cover this run alone. Declining the overwrite prompt returns before this
  // point and keeps the dialog open.
  m_diagnostics->GetWarningsList()->clear();
  accept();
}

void CSnapshotDialog::OnButtonCancelClicked() { reject(); }

// Derives the "Select All" state from the content boxes. With seven boxes, 7 checked gives
// Checked, 0 gives Unchecked and 3 gives PartiallyChecked.
void CSnapshotDialog::UpdateCheckboxSelectAll() {
  int checked = 0;
  const QList<QCheckBox*> boxes = ContentBoxes();
  for (const QCheckBox* box : boxes) checked += box->isChecked() ? 1 : 0;
  const Qt::CheckState state = checked == boxes.size() ? Qt::Checked
                               : checked == 0          ? Qt::Unchecked
                                                       : Qt::PartiallyChecked;
  // setCheckState emits stateChanged, which would reach OnCheckboxSelectAllToggled and overwrite
  // the individual boxes; the flag makes that slot return at once.
  m_selectAllReacting = false;
  m_selectAll->setCheckState(state);
  m_selectAllReacting = true;
  // Remembered because Qt has already changed the box's state by the time a click reaches the
  // toggle slot.
  m_selectAllLastState = state;
}

void CSnapshotDialog::OnCheckboxSelectAllToggled() {
  if (!m_selectAllReacting) return;
  // The state before the click decides: from Unchecked all boxes get checked, from Checked or
  // PartiallyChecked all get cleared. It is copied to a local because each setChecked below can
  // run UpdateCheckboxSelectAll, which rewrites m_selectAllLastState. Disabled boxes are skipped
  // when checking but still cleared.
  const bool checkAll = m_selectAllLastState == Qt::Unchecked;
  m_selectAllReacting = false;
  for (QCheckBox* box : ContentBoxes())
    if (!checkAll || box->isEnabled()) box->setChecked(checkAll);
  m_selectAllReacting = true;
  // If no content box changed, for example because all are disabled, no signal has corrected
  // "Select All" after the click, so its state is computed again here.
  UpdateCheckboxSelectAll();
}

// Puts both selections back to their defaults. Regions and names are cleared together because they
// are matched by index, and the defaults are loaded only after the old entries are gone.
void CSnapshotDialog::ClearSelections() {
  m_regionDialog->m_regions.clear();
  m_regionDialog->m_names.clear();
  m_regionDialog->UpdateTable();
  m_regionDialog->LoadDefaultRegions();
  CRegisterSelectionDialog::SelectDefaultRegisters();
}

int CSnapshotDialog::GetLoadWarningCount() const { return m_diagnostics->GetWarningsList()->count(); }

void CSnapshotDialog::AddLoadWarning(const QString& text) { m_diagnostics->AddWarning(text); }

void CSnapshotDialog::ShowLoadDiagnostics(const QString& loadedPath) {
  if (GetLoadWarningCount() == 0) return;
  if (CmdTable_IsIssuedByScript()) {
    // A script never waits for a dialog nobody will see: each warning is an error line of the console,
    // which also runs the script's OnError handler.
    QListWidget* list = m_diagnostics->GetWarningsList();
    // The texts are copied and the list emptied before anything is logged, since an OnError
    // handler started by Log_Error could reach this dialog again and alter the list during the
    // loop.
    QStringList warnings;
    for (int i = 0; i < list->count(); ++i) warnings << list->item(i)->text();
    list->clear();
    for (const QString& warning : warnings)
      Log_Error(QStringLiteral("Warning while loading debug snapshot: ") + warning);
    return;
  }
  QString text = QStringLiteral("Warnings occurred during loading of debug snapshot: \n<filepath>");
  text.replace(QLatin1String("<filepath>"), loadedPath);
  m_diagnostics->Exec(QStringLiteral("Snapshot Load Diagnostics"), text);
  // The clicked button is read after Exec, so the editor command runs once the user has dealt with
  // the warnings.
  if (m_diagnostics->m_clickedButton == QDialogButtonBox::Open)
    CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("File.OpenProjectInEditor")));
}

// ---- user file
// ---------------------------------------------------------------------------------------------

void CSnapshotDialog::ParseRegionLine(const QString& line, int position) {
  // Takes the text between each "=" and the next comma, or the line's end, three times. For
  // SnapshotMemoryRegion="RAM", Address=0x100, Size=0x20 the values are "RAM" with its quotes,
  // 0x100 and 0x20. Each search resumes at the comma that ended the previous value.
  QString values[3];
  int found = 0;
  int from = 1;
  for (; found < 3; ++found) {
    const int eq = line.indexOf(QLatin1Char('='), from);
    if (eq < 0) break;
    int end = line.indexOf(QLatin1Char(','), eq + 1);
    if (end < 0) end = static_cast<int>(line.size());
    values[found] = line.mid(eq + 1, end - eq - 1);
    from = end;
  }
  // A line with fewer than three values adds no region and logs nothing. ConfigureUser has already
  // stored it in m_regionLines, so it can still be written back unchanged.
  if (found < 3) return;
  // The end check below compares size - 1 with the room above address, which cannot overflow
  // itself. For address 0xFFFFFFFFFFFFFFF0 the room is 0xF: size 0x10 fits exactly, size 0x11
  // becomes 0. Address 0 needs no check, as any 64-bit size fits.
  U64 address = 0, size = 0;
  for (int i = 1; i < 3; ++i) {
    U64* target = i == 1 ? &address : &size;
    if (!ParseHex(Util_UnquoteString(values[i].trimmed()), target)) {
      Log_Warning(QStringLiteral("Invalid argument ") + values[i] + QStringLiteral(" at user file line ") +
                  QString::number(position));
      return;
    }
  }
  // A region whose end would pass 2^64 is kept with size 0.
  if (address != 0 && size != 0 && size - 1 > ~0ull - address) size = 0;
  // The region and its name are appended as a pair, because GetUserSettings joins the two lists by
  // index.
  m_regionDialog->m_regions.append({address, size});
  m_regionDialog->m_names.append(Util_UnquoteString(values[0].trimmed()));
  m_regionDialog->UpdateTable();
}

// Takes the selections from the user file and keeps the accepted lines verbatim for
// GetUserSettings. A kind with no line in the file leaves the current selection of that kind
// alone.
void CSnapshotDialog::ConfigureUser(CUserFile file) {
  const QStringList lines = file.FindLines(QString());
  m_regionLines.clear();
  m_registerLines.clear();
  QStringList names;
  for (int i = 0; i < lines.size(); ++i) {
    const QString& line = lines[i];
    if (line.startsWith(kRegionKey)) {
      // An empty m_regionLines marks the first region line of this file. Only then are the old
      // regions discarded, so later lines add to the list instead of replacing it.
      if (m_regionLines.isEmpty()) {
        m_regionDialog->m_regions.clear();
        m_regionDialog->m_names.clear();
        m_regionDialog->UpdateTable();
      }
      m_regionLines << line;
      ParseRegionLine(line, i);
    } else if (line.startsWith(kRegisterKey)) {
      const int eq = line.indexOf(QLatin1Char('='));
      QString value;
      if (eq < 0)
        Log_Warning(QStringLiteral("Invalid format at user file line ") + QString::number(i));
      else
        value = Util_UnquoteString(line.mid(eq + 1).trimmed());
      // A missing "=" or an empty value ends here, and a repeated register is dropped from both
      // lists, so the duplicate is not written back either.
      if (!value.isEmpty() && !names.contains(value)) {
        names << value;
        m_registerLines << line;
      }
    }
  }
  // Registers are applied in one call after the loop, because the selection is set as a whole
  // list.
  if (!names.isEmpty()) CRegisterSelectionDialog::SetSelectedPaths(names);
}

// Builds the lines for the user file. Each selection is written anew only if its dialog was last
// closed with Save; otherwise the lines read by ConfigureUser are returned as they were. The two
// are decided separately, so new regions can stand beside unchanged register lines.
QString CSnapshotDialog::GetUserSettings() const {
  QStringList lines;
  if (m_regionDialog->m_pressedButton == QDialogButtonBox::Save) {
    // value(i) gives an empty name if m_names is shorter than m_regions, where indexing would run
    // out of range.
    for (int i = 0; i < m_regionDialog->m_regions.size(); ++i)
      lines << RegionLine(m_regionDialog->m_names.value(i), m_regionDialog->m_regions[i].Start,
                          m_regionDialog->m_regions[i].Size);
  } else {
    lines << m_regionLines;
  }
  if (m_registerDialog->m_clickedButton == QDialogButtonBox::Save) {
    for (const QString& name : CRegisterSelectionDialog::s_SelectedPaths)
      lines << kRegisterKey + QStringLiteral("=\"") + name + QLatin1Char('"');
  } else {
    lines << m_registerLines;
  }
  return lines.join(QLatin1Char('\n'));
}

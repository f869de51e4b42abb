/*
 * Leads the user through four pages (device, connection, program file, optional settings) and
 * turns the answers into script command lines plus an initial PC and stack pointer setting. The
 * chosen device drives the rest: OnCoreSelectionChanged refreshes the register sets, instruction
 * set extensions and flash banks for its core. Finishing takes two steps. OnButtonFinishPressed
 * schedules a device look-up, and the done or failed callback then calls finish, which builds the
 * lines and emits Finished. The flags m_lookupPending and m_finished keep this from running twice.
 */
#include "ui/dialogs/project_wizard.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstring>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core.h"
#include "core/core_plugin_host.h"
#include "foundation/app.h"
#include "foundation/app_data.h"
#include "foundation/conversions.h"
#include "foundation/file_finder.h"
#include "foundation/file_types.h"
#include "foundation/path.h"
#include "foundation/sys_var_ids.h"
#include "foundation/text_utils.h"
#include "project/initial_registers.h"
#include "project/project.h"
#include "script/script_const.h"
#include "target/device.h"
#include "target/device_db.h"
#include "ui/dialogs/device_selection_dialog.h"
#include "ui/dialogs/quorix_settings_dialog.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/small_views.h"

namespace {

// Both hooks are optional and shared by all wizards, and each use tests for null first. They have
// to be set before a wizard is constructed, because the constructor already fills the register set
// list and starts the plug-in for the remembered device.
WIZARD_INIT_CORE_PLUGIN g_initCorePlugin = nullptr;
WIZARD_REGISTER_FILE_HOOKS g_registerFileHooks = {};

const QStringList kGroups = {QStringLiteral("AppData"), QStringLiteral("ProjectWizard")};
const QString kInstallDir = QStringLiteral("$(InstallDir)");

// Standard buttons that carry the wizard's own texts.
constexpr QDialogButtonBox::StandardButton kBack = QDialogButtonBox::Retry;
// QDialogButtonBox::button finds a button by its id, so these two have to differ from each other
// and from Cancel, which the same box holds.
constexpr QDialogButtonBox::StandardButton kNext = QDialogButtonBox::No;

int CommandId(const char* name) { return CmdTable_FindCommandId(QLatin1String(name)); }

// "All Files" with "*" gives "All Files (*)", the form the Qt file dialogs expect; callers join
// several filters with ";;".
QString ChooserFilter(const QString& name, const QString& patterns) {
  return name + QLatin1String(" (") + patterns + QLatin1Char(')');
}

QToolButton* MakeChooser(QWidget* parent, const char* name) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QLatin1String(name));
  b->setText(QStringLiteral("..."));
  b->setToolTip(QStringLiteral("Choose via Dialog"));
  return b;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QLatin1String(name));
  return e;
}

QRadioButton* MakeRadio(QWidget* parent, const char* name, const char* text) {
  auto* r = new QRadioButton(QLatin1String(text), parent);
  r->setObjectName(QLatin1String(name));
  return r;
}

QFrame* MakeLine(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

// Shared shape of the two probe tables. A row stands for one probe, so whole rows are selected,
// one at a time, and cells cannot be edited. The column count follows from the headers: three for
// USB, four for IP.
QTableWidget* MakeProbeTable(QWidget* parent, const char* name, const QStringList& headers) {
  auto* t = new QTableWidget(parent);
  t->setObjectName(QLatin1String(name));
  t->setColumnCount(static_cast<int>(headers.size()));
  t->setHorizontalHeaderLabels(headers);
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->horizontalHeader()->setStretchLastSection(true);
  t->verticalHeader()->hide();
  return t;
}

// Rebuilds a table's items when its row count changes; every cell then holds an empty item.
void ResetRows(QTableWidget* table, int rows) {
  // With an unchanged count the items stay and a refresh merely replaces their texts. Callers use
  // item(r, c) without a null test and rely on the fill below, which in turn needs the column
  // count to be set beforehand.
  if (table->rowCount() == rows) return;
  table->clearContents();
  table->setRowCount(rows);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < table->columnCount(); ++c) table->setItem(r, c, new QTableWidgetItem);
}

// A device database record for a device name; core 0 and no banks for an empty or unknown name.
int LookUpDevice(const QString& name, QUORIXARM_DEVICE_INFO* record) {
  // Zeroing first means that an empty or unknown name leaves Core at 0 and the bank names null,
  // which GetDeviceCore and UpdateFlashBanksList take as "no device". SizeOfStruct is written
  // after the memset, which would otherwise wipe it before the query.
  std::memset(record, 0, sizeof *record);
  record->SizeOfStruct = sizeof *record;
  const int index = name.isEmpty() ? -1 : QUORIXARM_DEVICE_GetIndex(name.toUtf8().constData());
  if (index >= 0) Device_GetDbDeviceInfo(index, record);
  return index;
}

QString FormatBankAddress(U64 address, bool group) { return Util_FormatHex(address, 8, true, group, false); }

QString SelectComboText(QComboBox* combo, const QString& text) {
  // findText returns -1 for a text that is not listed, and the combo box then has no selection
  // instead of keeping the previous one. The match is exact: "usb" does not select "USB".
  combo->setCurrentIndex(combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
  return combo->currentText();
}

}  // namespace

void ProjectWizard_SetInitCorePluginHook(WIZARD_INIT_CORE_PLUGIN hook) { g_initCorePlugin = hook; }
WIZARD_INIT_CORE_PLUGIN ProjectWizard_GetInitCorePluginHook() { return g_initCorePlugin; }
// Copies the hooks, so the caller's struct need not outlive the call; null clears them all.
void ProjectWizard_SetRegisterFileHooks(const WIZARD_REGISTER_FILE_HOOKS* hooks) {
  g_registerFileHooks = hooks ? *hooks : WIZARD_REGISTER_FILE_HOOKS{};
}
const WIZARD_REGISTER_FILE_HOOKS& ProjectWizard_GetRegisterFileHooks() { return g_registerFileHooks; }

// The order matters. Init creates the navigation buttons and the radio button groups, and
// ConnectSignals needs both as well as the loader drop-down. The settings are loaded once the
// signals are connected, so a stored value runs through the same slots as a user's input.
CProjectWizard::CProjectWizard(QWidget* parent) : CDialog(parent) {
  SetupForm();
  Init();
  m_dropDownRow = -1;
  m_dropDownOpen = false;
  // One drop-down serves every row of the bank table. It stays a hidden child of the table and is
  // filled, moved and popped up for the cell that was clicked.
  m_loaderDropDown = new CComboBox(tableWidgetFlashBanks);
  m_loaderDropDown->setObjectName(QStringLiteral("comboBoxFlashLoader"));
  m_loaderDropDown->hide();
  ConnectSignals();
  LoadSettings();
  // LoadSettings sets the device text but does not start the core's plug-in, so this is done here.
  // For an empty or unknown device the core is 0 and the call returns at once.
  OnCoreSelectionChanged(static_cast<int>(GetDeviceCore()));
}

CProjectWizard::~CProjectWizard() {
  // Runs however the wizard ended, so the answers are remembered after Cancel too. The child
  // widgets can still be read here, since the base class destroys them after this body.
  SaveSettings();
  delete m_loaderDropDown;
  m_loaderDropDown = nullptr;
}

// ---- form ---------------------------------------------------------------------------------------------

void CProjectWizard::SetupForm() {
  // The object names set throughout this method identify the widgets from outside, for example for
  // findChild or style sheets. Pages are added in the order of their indices, and
  // OnCurrentPageChanged and UpdateNextEnabled depend on those numbers: 0 device, 1 connection, 2
  // program file, 3 optional settings.
  setObjectName(QStringLiteral("ProjectWizard"));
  resize(600, 642);
  setContextMenuPolicy(Qt::NoContextMenu);
  auto* layout = new QVBoxLayout(this);

  auto* titleFrame = new QFrame(this);
  auto* titleLayout = new QVBoxLayout(titleFrame);
  labelTitle = new QLabel(titleFrame);
  labelTitle->setObjectName(QStringLiteral("labelTitle"));
  labelTitle->setIndent(10);
  labelSubTitle = new QLabel(titleFrame);
  labelSubTitle->setObjectName(QStringLiteral("labelSubTitle"));
  labelSubTitle->setIndent(30);
  titleLayout->addWidget(labelTitle);
  titleLayout->addWidget(labelSubTitle);
  layout->addWidget(titleFrame);
  layout->addWidget(MakeLine(this));

  stackedWidget = new QStackedWidget(this);
  stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
  // The pages use the application's own font family rather than a platform-specific one.
  stackedWidget->setFont(QApplication::font());
  layout->addWidget(stackedWidget, 1);
  layout->addWidget(MakeLine(this));
  // The box is still empty here; Init adds the buttons, so NextButton() and BackButton() return
  // null until then.
  buttonBox = new QDialogButtonBox(this);
  buttonBox->setObjectName(QStringLiteral("buttonBox"));
  layout->addWidget(buttonBox);

  // Page 0: target device.
  auto* page0 = new QWidget;
  page0->setObjectName(QStringLiteral("pageTargetSettings"));
  auto* g0 = new QGridLayout(page0);
  g0->addWidget(new QLabel(QStringLiteral("Device"), page0), 0, 0);
  editBoxTargetDevice = MakeEdit(page0, "editBoxTargetDevice");
  buttonSelectDevice = MakeChooser(page0, "buttonSelectDevice");
  g0->addWidget(editBoxTargetDevice, 0, 1);
  g0->addWidget(buttonSelectDevice, 0, 2);
  g0->addWidget(new QLabel(QStringLiteral("Register Set"), page0), 1, 0);
  comboBoxCpuSvdFile = new QComboBox(page0);
  comboBoxCpuSvdFile->setObjectName(QStringLiteral("comboBoxCpuSvdFile"));
  buttonSelectCpuSvdFile = MakeChooser(page0, "buttonSelectCpuSvdFile");
  g0->addWidget(comboBoxCpuSvdFile, 1, 1);
  g0->addWidget(buttonSelectCpuSvdFile, 1, 2);
  // Label and combo box share a frame so that both can be hidden together when the core offers no
  // extension.
  frameInstSetExtension = new QFrame(page0);
  frameInstSetExtension->setObjectName(QStringLiteral("frameInstSetExtension"));
  auto* extLayout = new QHBoxLayout(frameInstSetExtension);
  extLayout->setContentsMargins(0, 0, 0, 0);
  extLayout->addWidget(new QLabel(QStringLiteral("Instruction Set Extension"), frameInstSetExtension));
  comboBoxInstSetExtensions = new QComboBox(frameInstSetExtension);
  comboBoxInstSetExtensions->setObjectName(QStringLiteral("comboBoxInstSetExtensions"));
  extLayout->addWidget(comboBoxInstSetExtensions, 1);
  g0->addWidget(frameInstSetExtension, 2, 0, 1, 3);
  g0->addWidget(new QLabel(QStringLiteral("Peripherals (optional)"), page0), 3, 0);
  editBoxTargetPeripherals = MakeEdit(page0, "editBoxTargetPeripherals");
  buttonSelectPeripherals = MakeChooser(page0, "buttonSelectPeripherals");
  g0->addWidget(editBoxTargetPeripherals, 3, 1);
  g0->addWidget(buttonSelectPeripherals, 3, 2);
  frameFlashBanks = new QFrame(page0);
  frameFlashBanks->setObjectName(QStringLiteral("frameFlashBanks"));
  auto* banksLayout = new QVBoxLayout(frameFlashBanks);
  banksLayout->setContentsMargins(0, 0, 0, 0);
  banksLayout->addWidget(new QLabel(QStringLiteral("Flash Banks"), frameFlashBanks));
  tableWidgetFlashBanks = new CTableIconPosWidget(frameFlashBanks);
  tableWidgetFlashBanks->setObjectName(QStringLiteral("tableWidgetFlashBanks"));
  tableWidgetFlashBanks->setColumnCount(3);
  tableWidgetFlashBanks->setHorizontalHeaderLabels(
      {QStringLiteral("Base Address"), QStringLiteral("Name"), QStringLiteral("Loader")});
  tableWidgetFlashBanks->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tableWidgetFlashBanks->setSelectionBehavior(QAbstractItemView::SelectRows);
  tableWidgetFlashBanks->setSelectionMode(QAbstractItemView::SingleSelection);
  tableWidgetFlashBanks->setWordWrap(false);
  tableWidgetFlashBanks->horizontalHeader()->setStretchLastSection(true);
  tableWidgetFlashBanks->verticalHeader()->hide();
  banksLayout->addWidget(tableWidgetFlashBanks);
  g0->addWidget(frameFlashBanks, 4, 0, 1, 3);
  g0->setRowStretch(4, 1);
  stackedWidget->addWidget(page0);

  // Page 1: connection.
  auto* page1 = new QWidget;
  page1->setObjectName(QStringLiteral("pageConnectionSettings"));
  auto* g1 = new QGridLayout(page1);
  g1->addWidget(new QLabel(QStringLiteral("Target Interface"), page1), 0, 0);
  comboBoxTargetInterface = new QComboBox(page1);
  comboBoxTargetInterface->setObjectName(QStringLiteral("comboBoxTargetInterface"));
  comboBoxTargetInterface->addItems({QStringLiteral("JTAG"), QStringLiteral("cJTAG"), QStringLiteral("SWD")});
  g1->addWidget(comboBoxTargetInterface, 0, 1);
  g1->addWidget(new QLabel(QStringLiteral("Target Interface Speed"), page1), 1, 0);
  comboBoxTIFSpeed = new QComboBox(page1);
  comboBoxTIFSpeed->setObjectName(QStringLiteral("comboBoxTIFSpeed"));
  // A speed that is not listed may be typed in. NoInsert keeps it out of the list, and finish
  // passes on the current text, whether typed or picked. The maximum of 21 equals the number of
  // entries below, so a longer list needs both limits raised.
  comboBoxTIFSpeed->setEditable(true);
  comboBoxTIFSpeed->setInsertPolicy(QComboBox::NoInsert);
  comboBoxTIFSpeed->setMaxCount(21);
  comboBoxTIFSpeed->setMaxVisibleItems(21);
  comboBoxTIFSpeed->addItems({"1 kHz",   "2 kHz",   "5 kHz",  "10 kHz", "20 kHz", "50 kHz", "100 kHz",
                              "200 kHz", "500 kHz", "1 MHz",  "2 MHz",  "3 MHz",  "4 MHz",  "5 MHz",
                              "8 MHz",   "10 MHz",  "12 MHz", "15 MHz", "20 MHz", "25 MHz", "50 MHz"});
  g1->addWidget(comboBoxTIFSpeed, 1, 1);
  g1->addWidget(new QLabel(QStringLiteral("Host Interface"), page1), 2, 0);
  comboBoxHostInterface = new QComboBox(page1);
  comboBoxHostInterface->setObjectName(QStringLiteral("comboBoxHostInterface"));
  comboBoxHostInterface->addItems({QStringLiteral("USB"), QStringLiteral("IP")});
  g1->addWidget(comboBoxHostInterface, 2, 1);
  labelHostOption = new QLabel(QStringLiteral("Serial No (optional)"), page1);
  labelHostOption->setObjectName(QStringLiteral("labelHostOption"));
  editBoxHostOption = MakeEdit(page1, "editBoxHostOption");
  g1->addWidget(labelHostOption, 3, 0);
  g1->addWidget(editBoxHostOption, 3, 1);
  // The USB and IP frames occupy neighbouring grid rows with equal stretch. The host interface
  // decides which of them is visible, so the visible one gets the space.
  frameUSB = new QFrame(page1);
  frameUSB->setObjectName(QStringLiteral("frameUSB"));
  auto* usbLayout = new QVBoxLayout(frameUSB);
  usbLayout->setContentsMargins(0, 0, 0, 0);
  usbLayout->addWidget(new QLabel(QStringLiteral("Emulators connected via USB"), frameUSB));
  tableWidgetUSB =
      MakeProbeTable(frameUSB, "tableWidgetUSB",
                     {QStringLiteral("Product"), QStringLiteral("Nickname"), QStringLiteral("Serial No")});
  usbLayout->addWidget(tableWidgetUSB);
  frameIP = new QFrame(page1);
  frameIP->setObjectName(QStringLiteral("frameIP"));
  auto* ipLayout = new QVBoxLayout(frameIP);
  ipLayout->setContentsMargins(0, 0, 0, 0);
  ipLayout->addWidget(new QLabel(QStringLiteral("Emulators connected via TCP/IP"), frameIP));
  tableWidgetIP = MakeProbeTable(frameIP, "tableWidgetIP",
                                 {QStringLiteral("Product"), QStringLiteral("Nickname"),
                                  QStringLiteral("Serial No"), QStringLiteral("IP Address")});
  ipLayout->addWidget(tableWidgetIP);
  g1->addWidget(frameUSB, 4, 0, 1, 2);
  g1->addWidget(frameIP, 5, 0, 1, 2);
  g1->setRowStretch(4, 1);
  g1->setRowStretch(5, 1);
  stackedWidget->addWidget(page1);

  // Page 2: program file.
  auto* page2 = new QWidget;
  page2->setObjectName(QStringLiteral("pageProgramFile"));
  auto* g2 = new QGridLayout(page2);
  g2->addWidget(
      new QLabel(QStringLiteral("ELF, Motorola S-record, Intel Hex, or Binary file (optional)"), page2), 0, 0,
      1, 2);
  editBoxProgramFile = MakeEdit(page2, "editBoxProgramFile");
  buttonSelectProgramFile = MakeChooser(page2, "buttonSelectProgramFile");
  g2->addWidget(editBoxProgramFile, 1, 0);
  g2->addWidget(buttonSelectProgramFile, 1, 1);
  g2->setRowStretch(2, 1);
  stackedWidget->addWidget(page2);

  // Page 3: optional settings.
  auto* page3 = new QWidget;
  page3->setObjectName(QStringLiteral("pageAdditionalSettings"));
  auto* v3 = new QVBoxLayout(page3);
  auto* pcBox = new QGroupBox(QStringLiteral("Initial PC (after download and reset)"), page3);
  pcBox->setObjectName(QStringLiteral("groupBoxInitialPC"));
  auto* pcGrid = new QGridLayout(pcBox);
  radioButtonSetPCToElfEntryPoint = MakeRadio(pcBox, "radioButtonSetPCToElfEntryPoint", "ELF Entry Point");
  radioButtonReadPCFromVectorTable =
      MakeRadio(pcBox, "radioButtonReadPCFromVectorTable", "Read from Base Address Vector Table");
  radioButtonReadPCFromLocation = MakeRadio(pcBox, "radioButtonReadPCFromLocation", "Read from Location");
  lineEditReadFromLocationPC = MakeEdit(pcBox, "lineEditReadFromLocationPC");
  radioButtonSetPCToLocation = MakeRadio(pcBox, "radioButtonSetPCToLocation", "Location");
  lineEditLocationPC = MakeEdit(pcBox, "lineEditLocationPC");
  radioButtonDoNotSetPC = MakeRadio(pcBox, "radioButtonDoNotSetPC", "Do not set");
  pcGrid->addWidget(radioButtonSetPCToElfEntryPoint, 0, 0);
  pcGrid->addWidget(radioButtonReadPCFromVectorTable, 1, 0);
  pcGrid->addWidget(radioButtonReadPCFromLocation, 2, 0);
  pcGrid->addWidget(lineEditReadFromLocationPC, 2, 1);
  pcGrid->addWidget(radioButtonSetPCToLocation, 3, 0);
  pcGrid->addWidget(lineEditLocationPC, 3, 1);
  pcGrid->addWidget(radioButtonDoNotSetPC, 4, 0);
  // These starting choices for PC and stack pointer hold until the optional page is first shown;
  // the core's defaults then replace them.
  radioButtonSetPCToElfEntryPoint->setChecked(true);
  lineEditReadFromLocationPC->setEnabled(false);
  lineEditLocationPC->setEnabled(false);
  v3->addWidget(pcBox);
  auto* spBox = new QGroupBox(QStringLiteral("Initial Stack Pointer"), page3);
  spBox->setObjectName(QStringLiteral("groupBoxInitialSP"));
  auto* spGrid = new QGridLayout(spBox);
  radioButtonReadSPFromVectorTable =
      MakeRadio(spBox, "radioButtonReadSPFromVectorTable", "Read from Base Address Vector Table");
  radioButtonReadSPFromLocation = MakeRadio(spBox, "radioButtonReadSPFromLocation", "Read from Location");
  lineEditReadFromLocationSP = MakeEdit(spBox, "lineEditReadFromLocationSP");
  radioButtonSetSPToLocation = MakeRadio(spBox, "radioButtonSetSPToLocation", "Location");
  lineEditLocationSP = MakeEdit(spBox, "lineEditLocationSP");
  radioButtonDoNotSetSP = MakeRadio(spBox, "radioButtonDoNotSetSP", "Do not set");
  spGrid->addWidget(radioButtonReadSPFromVectorTable, 0, 0);
  spGrid->addWidget(radioButtonReadSPFromLocation, 1, 0);
  spGrid->addWidget(lineEditReadFromLocationSP, 1, 1);
  spGrid->addWidget(radioButtonSetSPToLocation, 2, 0);
  spGrid->addWidget(lineEditLocationSP, 2, 1);
  spGrid->addWidget(radioButtonDoNotSetSP, 3, 0);
  radioButtonReadSPFromVectorTable->setChecked(true);
  lineEditReadFromLocationSP->setEnabled(false);
  lineEditLocationSP->setEnabled(false);
  v3->addWidget(spBox);
  auto* scriptBox = new QGroupBox(QStringLiteral("Quorix Script File"), page3);
  scriptBox->setObjectName(QStringLiteral("groupBoxQuorixScriptFile"));
  auto* scriptLayout = new QHBoxLayout(scriptBox);
  editBoxQuorixScriptFile = MakeEdit(scriptBox, "editBoxQuorixScriptFile");
  buttonSelectQuorixScriptFile = MakeChooser(scriptBox, "buttonSelectQuorixScriptFile");
  scriptLayout->addWidget(editBoxQuorixScriptFile);
  scriptLayout->addWidget(buttonSelectQuorixScriptFile);
  v3->addWidget(scriptBox);
  auto* logBox = new QGroupBox(QStringLiteral("Quorix Log File"), page3);
  logBox->setObjectName(QStringLiteral("groupBoxQuorixLogFile"));
  auto* logLayout = new QHBoxLayout(logBox);
  editBoxQuorixLogFile = MakeEdit(logBox, "editBoxQuorixLogFile");
  buttonSelectQuorixLogFile = MakeChooser(logBox, "buttonSelectQuorixLogFile");
  logLayout->addWidget(editBoxQuorixLogFile);
  logLayout->addWidget(buttonSelectQuorixLogFile);
  v3->addWidget(logBox);
  v3->addStretch(1);
  stackedWidget->addWidget(page3);

  // The buttons come first in the tab order and then the fields page by page. The loop links
  // neighbours, so 14 widgets take 13 calls, and a new field has to be put into the array at its
  // place.
  setTabOrder(buttonBox, editBoxTargetDevice);
  QWidget* order[] = {editBoxTargetDevice,     buttonSelectDevice,       comboBoxCpuSvdFile,
                      buttonSelectCpuSvdFile,  editBoxTargetPeripherals, buttonSelectPeripherals,
                      comboBoxTargetInterface, comboBoxTIFSpeed,         comboBoxHostInterface,
                      editBoxHostOption,       tableWidgetUSB,           tableWidgetIP,
                      editBoxProgramFile,      buttonSelectProgramFile};
  for (size_t i = 1; i < sizeof order / sizeof order[0]; ++i) setTabOrder(order[i - 1], order[i]);
  stackedWidget->setCurrentIndex(0);
}

// Completes the form that SetupForm built. It has to run once and before ConnectSignals, because
// the buttons and button groups that get connected are created here.
void CProjectWizard::Init() {
  Util_ApplyDialogStyle(this);
  CmdTable_RegisterActions(this);
  setWindowTitle(QStringLiteral("New Project Wizard"));
  setWindowIcon(Util_GetIcon(QStringLiteral("wand.png")));

  Util_SetBackgroundFromPalette(editBoxTargetDevice, QPalette::Window);
  // The device field is read-only, so its text comes from the device dialog or the stored
  // settings, with the endian suffix in the form GetDeviceName expects. The flat look without a
  // frame shows that it cannot be typed into.
  editBoxTargetDevice->setReadOnly(true);
  editBoxTargetDevice->setFrame(false);
  buttonSelectDevice->setEnabled(true);

  // The height limit is the text height plus 8 pixels, but not below what the widget itself needs:
  // a font height of 16 gives 24, and a minimum hint of 26 raises that to 26.
  const int frameHeight = QFontMetrics(editBoxTargetDevice->font()).height() + 8;
  for (QWidget* w :
       {static_cast<QWidget*>(editBoxTargetDevice), static_cast<QWidget*>(comboBoxCpuSvdFile),
        static_cast<QWidget*>(editBoxTargetPeripherals), static_cast<QWidget*>(editBoxProgramFile)})
    w->setMaximumHeight(qMax(frameHeight, w->minimumSizeHint().height()));

  FillRegisterSetList();

  // Has to come before any use of BackButton() and NextButton(), which look the buttons up in the
  // box.
  buttonBox->setStandardButtons(QDialogButtonBox::Cancel | kBack | kNext);
  // The standard buttons stand in for Back and Next: their own icons would say Retry and No.
  BackButton()->setIcon(QIcon());
  NextButton()->setIcon(QIcon());
  BackButton()->setText(QStringLiteral("< &Back"));
  BackButton()->setEnabled(false);
  NextButton()->setText(QStringLiteral("&Next >"));
  NextButton()->setDefault(true);
  NextButton()->setFocus();

  QFont bold = labelTitle->font();
  bold.setBold(true);
  labelTitle->setFont(bold);
  // The titles of page 0 are set by hand, as the slot that sets them on a page change is not
  // connected yet.
  labelTitle->setText(QStringLiteral("Target Device"));
  labelSubTitle->setText(QStringLiteral("Choose a Target Device"));

  const int rowHeight = Util_GetFontLineHeight(FONT_APP) + 7;
  // The 50 pixels are kept back from the dialog's width before the columns share the rest. At a
  // width of 600 that leaves 550: 183 for each of three columns, and 137 for each of the four in
  // the IP table.
  const int width = this->width() - 50;
  tableWidgetFlashBanks->verticalHeader()->setDefaultSectionSize(rowHeight);
  tableWidgetFlashBanks->horizontalHeader()->setMaximumHeight(rowHeight);
  for (int c = 0; c < 3; ++c) tableWidgetFlashBanks->setColumnWidth(c, static_cast<int>(width / 3.0));
  tableWidgetFlashBanks->SetDecorationPosition(QStyleOptionViewItem::Right);
  tableWidgetFlashBanks->SetTextElideMode(Qt::ElideRight);
  frameFlashBanks->show();

  for (QTableWidget* t : {tableWidgetUSB, tableWidgetIP}) {
    t->verticalHeader()->setDefaultSectionSize(rowHeight);
    t->horizontalHeader()->setMaximumHeight(rowHeight);
    const double share = static_cast<double>(width) / t->columnCount();
    for (int c = 0; c < t->columnCount(); ++c) t->setColumnWidth(c, static_cast<int>(share));
  }
  // Matches the frames to the combo box at the start; later changes go through
  // OnComboBoxHostInterfaceItemChanged.
  frameIP->setVisible(comboBoxHostInterface->currentIndex() == 1);
  frameUSB->setVisible(comboBoxHostInterface->currentIndex() == 0);

  // Each set of radio buttons gets a group so that one signal covers it. buttonClicked is emitted
  // for clicks and not for setChecked, which lets the code apply a core's defaults without marking
  // them as the user's choice.
  m_pcGroup = new QButtonGroup(this);
  for (QAbstractButton* b : {static_cast<QAbstractButton*>(radioButtonDoNotSetPC),
                             static_cast<QAbstractButton*>(radioButtonReadPCFromLocation),
                             static_cast<QAbstractButton*>(radioButtonReadPCFromVectorTable),
                             static_cast<QAbstractButton*>(radioButtonSetPCToElfEntryPoint),
                             static_cast<QAbstractButton*>(radioButtonSetPCToLocation)})
    m_pcGroup->addButton(b);
  m_spGroup = new QButtonGroup(this);
  for (QAbstractButton* b : {static_cast<QAbstractButton*>(radioButtonDoNotSetSP),
                             static_cast<QAbstractButton*>(radioButtonReadSPFromLocation),
                             static_cast<QAbstractButton*>(radioButtonReadSPFromVectorTable),
                             static_cast<QAbstractButton*>(radioButtonSetSPToLocation)})
    m_spGroup->addButton(b);
  // Hidden until OnCoreSelectionChanged finds extensions for a core.
  frameInstSetExtension->hide();
}

void CProjectWizard::ConnectSignals() {
  connect(editBoxTargetDevice, &QLineEdit::textChanged, this, &CProjectWizard::ValidatePageTargetSettings);
  connect(stackedWidget, &QStackedWidget::currentChanged, this, &CProjectWizard::OnCurrentPageChanged);
  connect(buttonSelectDevice, &QToolButton::released, this, &CProjectWizard::OnButtonSelectDevicePressed);
  connect(buttonSelectProgramFile, &QToolButton::released, this,
          &CProjectWizard::OnButtonSelectProgramFilePressed);
  connect(buttonSelectCpuSvdFile, &QToolButton::released, this,
          &CProjectWizard::OnButtonSelectCpuSvdFilePressed);
  connect(buttonSelectPeripherals, &QToolButton::released, this,
          &CProjectWizard::OnButtonSelectPeripheralsPressed);
  connect(tableWidgetFlashBanks, &QTableWidget::cellClicked, this, &CProjectWizard::OnFlashBanksCellClicked);
  // textActivated is emitted when the user picks an entry, even the current one, but not when the
  // list is cleared and refilled in code.
  connect(m_loaderDropDown, &QComboBox::textActivated, this,
          &CProjectWizard::OnFlashBanksComboBoxItemSelected);
  connect(buttonSelectQuorixScriptFile, &QToolButton::released, this,
          &CProjectWizard::OnButtonSelectQuorixScriptFilePressed);
  connect(buttonSelectQuorixLogFile, &QToolButton::released, this,
          &CProjectWizard::OnButtonSelectQuorixLogFilePressed);
  connect(m_pcGroup, &QButtonGroup::buttonClicked, this, &CProjectWizard::OnRadioButtonPCRegInitStateChanged);
  connect(m_spGroup, &QButtonGroup::buttonClicked, this, &CProjectWizard::OnRadioButtonSPRegInitStateChanged);
  connect(comboBoxHostInterface, &QComboBox::currentIndexChanged, this,
          &CProjectWizard::OnComboBoxHostInterfaceItemChanged);
  connect(NextButton(), &QPushButton::released, this, &CProjectWizard::OnButtonNextPressed);
  connect(BackButton(), &QPushButton::released, this, &CProjectWizard::OnButtonBackPressed);
  connect(buttonBox->button(QDialogButtonBox::Cancel), &QPushButton::released, this,
          &CProjectWizard::OnButtonCancelPressed);
  connect(editBoxHostOption, &QLineEdit::textChanged, this, &CProjectWizard::OnEditBoxHostOptionTextChanged);
  // The signal also delivers the previous cell, which the slot does not need. The row is -1 when
  // no cell is current.
  connect(tableWidgetIP, &QTableWidget::currentCellChanged, this,
          [this](int row, int column, int, int) { OnTableWidgetIPCellChanged(row, column); });
  connect(tableWidgetUSB, &QTableWidget::currentCellChanged, this,
          [this](int row, int column, int, int) { OnTableWidgetUSBCellChanged(row, column); });
}

QPushButton* CProjectWizard::NextButton() const { return buttonBox->button(kNext); }
QPushButton* CProjectWizard::BackButton() const { return buttonBox->button(kBack); }

// The one place that decides whether Next or Finish can be pressed. On page 0 a device is
// required; the later pages have no mandatory answer. Call it after a change of the page, the
// device text or m_lookupPending.
void CProjectWizard::UpdateNextEnabled() {
  // While the look-up of Finish runs, Finish stays disabled.
  if (m_lookupPending) {
    NextButton()->setEnabled(false);
    return;
  }
  NextButton()->setEnabled(stackedWidget->currentIndex() != 0 || !editBoxTargetDevice->text().isEmpty());
}

// ---- remembered answers -----------------------------------------------------------------------------

void CProjectWizard::LoadSettings() {
  // A device name already set in the probe settings takes precedence over the one remembered from
  // the last wizard run.
  QString device = QString::fromUtf8(CDevice::GetInstance()->GetQuorixSettings()->DeviceName);
  if (device.isEmpty()) device = AppData_GetValue(kGroups, QStringLiteral("Device")).toString();
  editBoxTargetDevice->setText(device);
  editBoxTargetPeripherals->setText(AppData_GetValue(kGroups, QStringLiteral("PeripheralFile")).toString());
  SelectComboText(
      comboBoxTargetInterface,
      AppData_GetValue(kGroups, QStringLiteral("TargetInterface"), QStringLiteral("JTAG")).toString());
  // The speed always starts at 4 MHz, whatever was stored.
  SelectComboText(comboBoxTIFSpeed, QString::fromLatin1(Util_SpeedToText(4000000, true)));
  SelectComboText(
      comboBoxHostInterface,
      AppData_GetValue(kGroups, QStringLiteral("HostInterface"), QStringLiteral("USB")).toString());
  editBoxProgramFile->setText(AppData_GetValue(kGroups, QStringLiteral("ProgramFile")).toString());
  SelectComboText(comboBoxCpuSvdFile, AppData_GetValue(kGroups, QStringLiteral("CpuSvdFile")).toString());
}

// Counterpart of LoadSettings, so the keys have to be the same in both. The device is stored
// without its endian suffix, and the register set by its display name, because LoadSettings
// selects it by the visible text.
void CProjectWizard::SaveSettings() {
  AppData_SetValue(kGroups, QStringLiteral("Device"), GetDeviceName());
  AppData_SetValue(kGroups, QStringLiteral("CpuSvdFile"), comboBoxCpuSvdFile->currentText());
  AppData_SetValue(kGroups, QStringLiteral("PeripheralFile"), editBoxTargetPeripherals->text());
  AppData_SetValue(kGroups, QStringLiteral("TargetInterface"), comboBoxTargetInterface->currentText());
  AppData_SetValue(kGroups, QStringLiteral("TifSpeed"), comboBoxTIFSpeed->currentText());
  AppData_SetValue(kGroups, QStringLiteral("HostInterface"), comboBoxHostInterface->currentText());
  AppData_SetValue(kGroups, QStringLiteral("ProgramFile"), Util_NormalizePath(editBoxProgramFile->text()));
}

// ---- fields ---------------------------------------------------------------------------------------------

QString CProjectWizard::GetDeviceName() const {
  const QString text = editBoxTargetDevice->text();
  // Cuts at the last opening parenthesis, where OnButtonSelectDevicePressed appended the byte
  // order: "ABC (Big Endian)" becomes "ABC". A text without a parenthesis is returned unchanged.
  const qsizetype open = text.lastIndexOf(QLatin1Char('('));
  return open < 0 ? text : text.left(open).trimmed();
}

QString CProjectWizard::GetProgramFile() const { return Util_NormalizePath(editBoxProgramFile->text()); }
QString CProjectWizard::GetPeripheralsFile() const {
  return Util_NormalizePath(editBoxTargetPeripherals->text());
}
QString CProjectWizard::GetRegisterSetFile() const {
  // The combo box shows display names, while the path is kept as the entry's user data. Without a
  // selection the data is invalid and converts to an empty string.
  return Util_NormalizePath(comboBoxCpuSvdFile->currentData().toString());
}
QString CProjectWizard::GetScriptFile() const { return Util_NormalizePath(editBoxQuorixScriptFile->text()); }
QString CProjectWizard::GetLogFile() const { return Util_NormalizePath(editBoxQuorixLogFile->text()); }
QString CProjectWizard::GetInstSetExtension() const {
  return comboBoxInstSetExtensions->currentData().toString();
}

// ---- navigation -----------------------------------------------------------------------------------------

void CProjectWizard::showEvent(QShowEvent* event) {
  // The base class handles the event first. Next is then updated, and the host interface slot is
  // called directly, because loading "USB" does not change the combo box's index and so emits no
  // signal.
  CDialog::showEvent(event);
  Util_CenterOnParent(this);
  UpdateNextEnabled();
  OnComboBoxHostInterfaceItemChanged();
}

void CProjectWizard::ValidatePageTargetSettings() { UpdateNextEnabled(); }

// Runs after each page change, by either button, and refreshes what depends on earlier answers.
// Titles, button texts and enabled states are set here too, so a new page needs its own case.
void CProjectWizard::OnCurrentPageChanged(int page) {
  switch (page) {
    case 0:
      labelTitle->setText(QStringLiteral("Target Device"));
      labelSubTitle->setText(QStringLiteral("Choose a Target Device"));
      UpdateFlashBanksList();
      break;
    case 1:
      labelTitle->setText(QStringLiteral("Connection Settings"));
      labelSubTitle->setText(QStringLiteral("Choose a Target and Host Interface"));
      // Searching for probes can be switched off by this variable; without a stored value it
      // counts as on.
      if (App_GetSysVarValue(VAR_ALLOW_ENUMERATE_EMUS, 1) != 0) UpdateEmulatorList();
      break;
    case 2:
      labelTitle->setText(QStringLiteral("Program File"));
      labelSubTitle->setText(QStringLiteral("Choose the Program to be debugged"));
      break;
    case 3:
      labelTitle->setText(QStringLiteral("Optional Settings"));
      labelSubTitle->setText(QStringLiteral("Set optional project settings, such as the initial PC"));
      // The core's defaults are applied at each visit until the user clicks a radio button of that
      // group. PC and stack pointer are tracked apart, so choosing one still lets the other follow
      // the core. A new core clears both flags.
      if (!m_spChosenByUser) ApplySPDefaults();
      if (!m_pcChosenByUser) ApplyInitialPCDefaults();
      break;
    default:
      break;
  }
  // The last page is derived from the page count: with four pages it is index 3, where the button
  // reads Finish and OnButtonNextPressed finishes instead of advancing.
  const bool last = page == stackedWidget->count() - 1;
  NextButton()->setText(last ? QStringLiteral("&Finish") : QStringLiteral("&Next >"));
  BackButton()->setEnabled(page > 0);
  UpdateNextEnabled();
}

void CProjectWizard::OnButtonNextPressed() {
  // The button is disabled during the look-up; this test also covers a call that arrives in
  // another way.
  if (m_lookupPending) return;
  const int page = stackedWidget->currentIndex();
  if (page < stackedWidget->count() - 1)
    stackedWidget->setCurrentIndex(page + 1);
  else
    OnButtonFinishPressed();
}

void CProjectWizard::OnButtonBackPressed() {
  const int page = stackedWidget->currentIndex();
  if (page > 0) stackedWidget->setCurrentIndex(page - 1);
}

void CProjectWizard::OnButtonCancelPressed() { reject(); }

// ---- connection page ------------------------------------------------------------------------------------

void CProjectWizard::OnComboBoxHostInterfaceItemChanged() {
  // Translates the visible text into the script constant's value, where 1 shows the serial number
  // side and 2 the IP side. With another value the label and frames stay as they are.
  const I64 value = ScriptConst_GetValue(comboBoxHostInterface->currentText());
  if (value == 1) {
    labelHostOption->setText(QStringLiteral("Serial No (optional)"));
    frameUSB->show();
    frameIP->hide();
  } else if (value == 2) {
    labelHostOption->setText(QStringLiteral("IP Address"));
    frameUSB->hide();
    frameIP->show();
  }
  // The list is refreshed at each switch, so the table now visible is filled without leaving the
  // page.
  if (App_GetSysVarValue(VAR_ALLOW_ENUMERATE_EMUS, 1) != 0) UpdateEmulatorList();
}

void CProjectWizard::UpdateEmulatorList() {
  if (comboBoxHostInterface->currentIndex() != 0)
    UpdateEmulatorList_IP();
  else
    UpdateEmulatorList_USB();
}

void CProjectWizard::UpdateEmulatorList_USB() {
  // The buffer holds the maximum number of probes, since EnumerateProbes is not told a size. It
  // returns how many entries it filled.
  std::vector<QUORIXARM_EMU_CONNECT_INFO> list(DEVICE_MAX_PROBES);
  const int count = CDevice::GetInstance()->EnumerateProbes(QUORIX_HOSTIF_USB, list.data());
  if (count <= 0) return;
  ResetRows(tableWidgetUSB, count);
  for (int n = 0; n < count; ++n) {
    const QUORIXARM_EMU_CONNECT_INFO& e = list[static_cast<size_t>(n)];
    // strnlen limits each text to its array, so a name that fills the whole field without a
    // terminator is not read past its end.
    const QString texts[] = {
        QString::fromUtf8(e.acProduct, static_cast<qsizetype>(strnlen(e.acProduct, sizeof e.acProduct))),
        QString::fromUtf8(e.acNickName, static_cast<qsizetype>(strnlen(e.acNickName, sizeof e.acNickName))),
        QString::number(e.SerialNumber)};
    for (int c = 0; c < 3; ++c) {
      tableWidgetUSB->item(n, c)->setText(texts[c]);
      tableWidgetUSB->item(n, c)->setTextAlignment(Qt::AlignCenter);
    }
  }
}

// The same steps as for USB with one more column. Column 3 holds the four address bytes as dotted
// decimal text, and that text is what the host option field is compared with.
void CProjectWizard::UpdateEmulatorList_IP() {
  std::vector<QUORIXARM_EMU_CONNECT_INFO> list(DEVICE_MAX_PROBES);
  const int count = CDevice::GetInstance()->EnumerateProbes(QUORIX_HOSTIF_IP, list.data());
  if (count <= 0) return;
  ResetRows(tableWidgetIP, count);
  for (int n = 0; n < count; ++n) {
    const QUORIXARM_EMU_CONNECT_INFO& e = list[static_cast<size_t>(n)];
    const QString texts[] = {
        QString::fromUtf8(e.acProduct, static_cast<qsizetype>(strnlen(e.acProduct, sizeof e.acProduct))),
        QString::fromUtf8(e.acNickName, static_cast<qsizetype>(strnlen(e.acNickName, sizeof e.acNickName))),
        QString::number(e.SerialNumber),
        QString::asprintf("%d.%d.%d.%d", e.aIPAddr[0], e.aIPAddr[1], e.aIPAddr[2], e.aIPAddr[3])};
    for (int c = 0; c < 4; ++c) {
      tableWidgetIP->item(n, c)->setText(texts[c]);
      tableWidgetIP->item(n, c)->setTextAlignment(Qt::AlignCenter);
    }
  }
}

// Keeps the probe table in step with the text: the row whose serial number (USB, column 2) or
// address (IP, column 3) equals it exactly is selected, and without a match nothing is. Selecting
// a row makes it current and sets the text again, but to the same value, for which QLineEdit emits
// no textChanged, so the two slots do not call each other endlessly.
void CProjectWizard::OnEditBoxHostOptionTextChanged(QString text) {
  const bool ip = comboBoxHostInterface->currentIndex() != 0;
  QTableWidget* table = ip ? tableWidgetIP : tableWidgetUSB;
  const int column = ip ? 3 : 2;
  table->clearSelection();
  for (int row = 0; row < table->rowCount(); ++row) {
    const QTableWidgetItem* item = table->item(row, column);
    if (item && item->text() == text) {
      table->selectRow(row);
      break;
    }
  }
}

void CProjectWizard::OnTableWidgetIPCellChanged(int row, int) {
  // Without a current row, or with an empty cell, the host option is cleared.
  const QTableWidgetItem* item = row >= 0 ? tableWidgetIP->item(row, 3) : nullptr;
  editBoxHostOption->setText(item ? item->text() : QString());
}

void CProjectWizard::OnTableWidgetUSBCellChanged(int row, int) {
  const QTableWidgetItem* item = row >= 0 ? tableWidgetUSB->item(row, 2) : nullptr;
  editBoxHostOption->setText(item ? item->text() : QString());
}

// ---- optional page --------------------------------------------------------------------------------------

void CProjectWizard::OnRadioButtonPCRegInitStateChanged() {
  // From here on the core's PC defaults no longer overwrite the choice, until another core is
  // selected. Of the two edit fields, the one belonging to the checked button is enabled; the
  // other buttons need no location.
  m_pcChosenByUser = true;
  lineEditLocationPC->setEnabled(radioButtonSetPCToLocation->isChecked());
  lineEditReadFromLocationPC->setEnabled(radioButtonReadPCFromLocation->isChecked());
}

void CProjectWizard::OnRadioButtonSPRegInitStateChanged() {
  // The same rule as for the PC, with its own flag, so a click here does not stop the PC defaults.
  m_spChosenByUser = true;
  lineEditLocationSP->setEnabled(radioButtonSetSPToLocation->isChecked());
  lineEditReadFromLocationSP->setEnabled(radioButtonReadSPFromLocation->isChecked());
}

namespace {
// The core's defaults for a new project; false when the plug-in has none for the core.
bool CoreDefaults(U32 core, CORE_DEFAULTS* defaults) {
  // Cleared up front, so that ApplySPDefaults can read the location text even when the plug-in has
  // no such function and false is returned.
  std::memset(defaults, 0, sizeof *defaults);
  const auto get = Core::GetPluginAPI().pfGetCoreDefaults;
  if (!get) return false;
  // The plug-in is asked by the top byte of the core id, sign-extended to 32 bits: 0x0E000000
  // gives 0x0E, while 0xFF000000 gives 0xFFFFFFFF. A plain shift would give 0xFF for the latter.
  const auto family = static_cast<uint32_t>(static_cast<int8_t>(static_cast<uint8_t>(core >> 24)));
  return get(family, defaults) == 0;
}
}  // namespace

// Checks the radio button for the core's choice code and fills in the location where one is
// needed. The codes 2, 3 and 4 are the same numbers that finish passes on as the stack pointer
// mode. Code 1 has no meaning here and ends in "Do not set", as do other unknown codes and a core
// without defaults.
void CProjectWizard::ApplySPDefaults() {
  CORE_DEFAULTS d;
  const bool ok = CoreDefaults(GetDeviceCore(), &d);
  const QString location = InitialRegs_GetLocation(d.acSPLocation);
  switch (ok ? d.SPChoice : 0u) {
    case 2:
      radioButtonReadSPFromVectorTable->setChecked(true);
      break;
    case 3:
      radioButtonReadSPFromLocation->setChecked(true);
      lineEditReadFromLocationSP->setText(location);
      lineEditReadFromLocationSP->setEnabled(true);
      break;
    case 4:
      radioButtonSetSPToLocation->setChecked(true);
      lineEditLocationSP->setText(location);
      lineEditLocationSP->setEnabled(true);
      break;
    default:
      radioButtonDoNotSetSP->setChecked(true);
      break;
  }
}

// Works like ApplySPDefaults, but the fallback differs. A core without defaults gets "Do not set",
// whereas a core that has defaults with code 1 or an unlisted code gets the ELF entry point. The
// codes match the PC modes in finish.
void CProjectWizard::ApplyInitialPCDefaults() {
  CORE_DEFAULTS d;
  if (!CoreDefaults(GetDeviceCore(), &d)) {
    radioButtonDoNotSetPC->setChecked(true);
    return;
  }
  const QString location = InitialRegs_GetLocation(d.acPCLocation);
  switch (d.PCChoice) {
    case 0:
      radioButtonDoNotSetPC->setChecked(true);
      break;
    case 2:
      radioButtonReadPCFromVectorTable->setChecked(true);
      break;
    case 3:
      radioButtonReadPCFromLocation->setChecked(true);
      lineEditReadFromLocationPC->setText(location);
      lineEditReadFromLocationPC->setEnabled(true);
      break;
    case 4:
      radioButtonSetPCToLocation->setChecked(true);
      lineEditLocationPC->setText(location);
      lineEditLocationPC->setEnabled(true);
      break;
    default:
      radioButtonSetPCToElfEntryPoint->setChecked(true);
      break;
  }
}

// ---- device and core ------------------------------------------------------------------------------------

U32 CProjectWizard::GetDeviceCore() const {
  QUORIXARM_DEVICE_INFO record;
  // Looks the name up in the device database at each call, so the result follows the field. It is
  // 0 when the field is empty or the device unknown.
  LookUpDevice(GetDeviceName(), &record);
  return record.Core;
}

void CProjectWizard::OnButtonSelectDevicePressed() {
  const QString current = GetDeviceName();
  // A negative device count is raised to 0, as the later conversion to size_t would turn it into a
  // huge size. The table then gets the larger of this count and the value the database returns for
  // index -1.
  const int capacity = qMax(0, static_cast<int>(CDevice::GetInstance()->GetQuorixNumDevices()));
  std::vector<DEVICE_TABLE_ENTRY> table(
      static_cast<size_t>(qMax(capacity, Device_GetDbDeviceInfo(-1, nullptr))));
  // The number of entries actually filled in may be below the table's size, so the dialog is given
  // this count and not the capacity.
  const int count = static_cast<int>(
      CQuorixSettingsDialog::EnumSupportedDevices(table.data(), static_cast<U32>(table.size())));
  const DEVICE_SELECTION s = CDeviceSelectionDialog::ChooseDevice(Util_GetMainWindowWidget(), table.data(),
                                                                  count, nullptr, false, current);
  if (!s.Accepted) return;
  QString text = s.DeviceName;
  // The byte order is carried in the text itself: device ABC becomes "ABC (Big Endian)", and
  // GetDeviceName removes the suffix again. An empty name gets no suffix, because the field would
  // then no longer be empty and Next would be enabled without a device.
  if (!text.isEmpty() && s.BigEndian)
    text += QLatin1Char(' ') + Util_Parenthesize(QStringLiteral("Big Endian"));
  editBoxTargetDevice->setText(text);
  // Called after the text is set, since the flash banks are looked up by the name in the field.
  OnCoreSelectionChanged(s.CoreId);
}

// Brings everything that depends on the core up to date. It is called once by the constructor for
// the remembered device and again after each accepted choice; a core of 0 or below changes
// nothing.
void CProjectWizard::OnCoreSelectionChanged(int core) {
  if (core <= 0) return;
  // Another core means other defaults, so choices made for the previous one no longer block them
  // at the next visit to the optional page.
  m_pcChosenByUser = false;
  m_spChosenByUser = false;
  // Comes before the queries below and before the defaults of the optional page, because those are
  // read from the plug-in's function table.
  if (g_initCorePlugin) g_initCorePlugin(static_cast<U32>(core), 1);
  const auto cpuRegisterFile = g_registerFileHooks.GetCpuRegisterFilePath;
  const QString coreFile = cpuRegisterFile ? cpuRegisterFile(static_cast<U32>(core)) : QString();
  // The core's files lie beside its support plug-in, not in the configuration folder: the list offers them
  // once a device of that core is chosen.
  if (!coreFile.isEmpty() && !SelectRegisterSetFile(coreFile)) AddRegisterSetFolder(Util_DirOfPath(coreFile));
  SelectRegisterSetFile(coreFile);

  comboBoxInstSetExtensions->clear();
  const auto get = Core::GetPluginAPI().pfGetScriptConst;
  if (get) {
    // Index -1 asks for the number of constants; the loop then fetches them one by one.
    const int count = get(-1, nullptr);
    for (int i = 0; i < count; ++i) {
      CORE_SCRIPT_CONST c;
      std::memset(&c, 0, sizeof c);
      // Constants that cannot be read or are not meant for the wizard are left out. The struct is
      // cleared for each fetch, so no field carries over from the previous constant.
      if (get(i, &c) != 0 || !c.IsWizardChoice) continue;
      // The readable text is shown and the identifier kept as user data; GetInstSetExtension
      // returns the identifier, which ends up in the script line.
      comboBoxInstSetExtensions->addItem(QString::fromUtf8(c.sText ? c.sText : ""),
                                         QString::fromUtf8(c.sIdent ? c.sIdent : ""));
    }
  }
  if (comboBoxInstSetExtensions->count() > 0) {
    // "None" is added when there is something to choose from. Its data is empty, so finish writes
    // no Project.ConfigDisassembly line for it. A core without extensions leaves the list empty,
    // which hides the frame.
    comboBoxInstSetExtensions->insertItem(0, QStringLiteral("None"), QString());
    comboBoxInstSetExtensions->setCurrentIndex(0);
  }
  frameInstSetExtension->setVisible(comboBoxInstSetExtensions->count() > 0);
  UpdateFlashBanksList();
}

// ---- register sets --------------------------------------------------------------------------------------

void CProjectWizard::FillRegisterSetList() {
  // Puts a sorting proxy between the combo box and its own model. Rows are added to the source
  // model and appear sorted by display name, whatever order the files were found in.
  auto* proxy = new QSortFilterProxyModel(comboBoxCpuSvdFile);
  QAbstractItemModel* source = comboBoxCpuSvdFile->model();
  proxy->setSourceModel(source);
  // QComboBox::setModel deletes the previous model if the combo box is its parent. Handing the
  // source to the proxy beforehand keeps it alive, as the proxy still reads from it.
  source->setParent(proxy);
  comboBoxCpuSvdFile->setModel(proxy);
  const QString dir = App_GetCpuDir();
  const QStringList names = QDir(dir).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
  // The whole folder is offered; AddRegisterSetFile skips what is not a register description file.
  for (const QString& name : names) AddRegisterSetFile(Util_NormalizePath(dir + QLatin1Char('/') + name));
  proxy->sort(0, Qt::AscendingOrder);
  // A combo box makes the first row inserted into an empty list current. Going back to -1 leaves
  // the register set open until the settings or the core select one.
  comboBoxCpuSvdFile->setCurrentIndex(-1);
}

void CProjectWizard::AddRegisterSetFolder(const QString& dir) {
  // Collects the paths already in the list, so that choosing devices of the same core repeatedly
  // does not add its files again. Paths are compared and not display names, hence the
  // normalization below.
  QStringList listed;
  for (int i = 0; i < comboBoxCpuSvdFile->count(); ++i) listed << comboBoxCpuSvdFile->itemData(i).toString();
  for (const QString& name : QDir(dir).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase)) {
    const QString path = Util_NormalizePath(QDir(dir).filePath(name));
    if (!listed.contains(path)) AddRegisterSetFile(path);
  }
  comboBoxCpuSvdFile->model()->sort(0, Qt::AscendingOrder);
}

void CProjectWizard::AddRegisterSetFile(const QString& path) {
  if (!Util_IsSvdFile(path)) return;
  const auto displayName = g_registerFileHooks.GetRegisterFileDisplayName;
  // The hook may supply a better name than the file has. Without a hook, or if it returns nothing,
  // the file name up to its first dot is used: "core.v1.svd" shows as "core".
  QString display = displayName ? displayName(path) : QString();
  if (display.isEmpty()) display = QFileInfo(path).baseName();
  // Rows go to the source model; the proxy in front keeps them sorted.
  auto* proxy = qobject_cast<QSortFilterProxyModel*>(comboBoxCpuSvdFile->model());
  // The index below refers to the source model, where a new row stays at the end; in the proxy it
  // could move as soon as its text is set.
  QAbstractItemModel* model = proxy ? proxy->sourceModel() : comboBoxCpuSvdFile->model();
  const int row = model->rowCount();
  model->insertRow(row);
  model->setData(model->index(row, 0), display, Qt::DisplayRole);
  model->setData(model->index(row, 0), path, Qt::UserRole);
}

bool CProjectWizard::SelectRegisterSetFile(const QString& path) {
  // Compares names without folder and extension in two passes: first for an equal name, then for
  // an entry that starts with it. For "M4" an entry "M4" therefore wins over "M4F" even when "M4F"
  // is listed first, and "M4F" is taken if there is no "M4". Returns false, with the selection
  // unchanged, when neither pass finds one.
  const QString base = QFileInfo(path).baseName();
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < comboBoxCpuSvdFile->count(); ++i) {
      const QString other = QFileInfo(comboBoxCpuSvdFile->itemData(i).toString()).baseName();
      if (pass == 0 ? other == base : other.startsWith(base)) {
        comboBoxCpuSvdFile->setCurrentIndex(i);
        return true;
      }
    }
  }
  return false;
}

void CProjectWizard::OnButtonSelectCpuSvdFilePressed() {
  // The chooser opens in the folder of the selected register set or, without a selection, in the
  // project's folder.
  const QString folder = !comboBoxCpuSvdFile->currentText().isEmpty()
                             ? Util_DirOfPath(comboBoxCpuSvdFile->currentData().toString())
                             : Util_DirOfPath(CProject::Instance()->GetFilePath());
  const QString filter = Util_FilterSvdFiles() + QLatin1String(";;") + Util_FilterAllFiles();
  const QString path =
      Util_GetOpenFileName(this, Util_GetMainWindowWidget(), QStringLiteral("Open File"), folder, filter);
  if (path.isEmpty()) return;
  if (SelectRegisterSetFile(path)) return;
  // AddRegisterSetFile ignores a file of another type; the selection call after it then finds no
  // new entry for it. The sort comes before the selection, so the index chosen is that of the
  // final order.
  AddRegisterSetFile(path);
  comboBoxCpuSvdFile->model()->sort(0, Qt::AscendingOrder);
  SelectRegisterSetFile(path);
}

// ---- file choosers --------------------------------------------------------------------------------------

void CProjectWizard::OnButtonSelectProgramFilePressed() {
  const QString filter = ChooserFilter(QStringLiteral("Program Files"),
                                       QStringLiteral("*.bin *.mot *.srec *.hex *.elf *.out *.axf *.abs")) +
                         QLatin1String(";;") +
                         ChooserFilter(QStringLiteral("All Files"), QStringLiteral("*"));
  // The chooser starts in the folder that belongs to the file already entered. A cancelled chooser
  // returns an empty path, which leaves the field as it was; the other choosers treat it alike.
  const QString path = Util_GetOpenFileName(this, Util_GetMainWindowWidget(), QStringLiteral("Open File"),
                                            App_GetDefaultDirForFile(editBoxProgramFile->text()), filter);
  if (!path.isEmpty()) editBoxProgramFile->setText(path);
}

void CProjectWizard::OnButtonSelectPeripheralsPressed() {
  const QString text = editBoxTargetPeripherals->text();
  const QString filter = Util_FilterSvdFiles() + QLatin1String(";;") + Util_FilterAllFiles();
  // With an empty field the pattern "*.svd" stands in for a file name, so the default folder is
  // looked up by file type.
  const QString path =
      Util_GetOpenFileName(this, Util_GetMainWindowWidget(), QStringLiteral("SVD File (Peripherals)"),
                           App_GetDefaultDirForFile(text.isEmpty() ? QStringLiteral("*.svd") : text), filter);
  if (!path.isEmpty()) editBoxTargetPeripherals->setText(path);
}

void CProjectWizard::OnButtonSelectQuorixScriptFilePressed() {
  const QString path =
      Util_GetOpenFileName(this, Util_GetMainWindowWidget(), QStringLiteral("Quorix Script File"),
                           Util_DirOfPath(CProject::Instance()->GetFilePath()),
                           ChooserFilter(QStringLiteral("All Files"), QStringLiteral("*")));
  if (!path.isEmpty()) editBoxQuorixScriptFile->setText(path);
}

void CProjectWizard::OnButtonSelectQuorixLogFilePressed() {
  const QString path =
      QFileDialog::getSaveFileName(Util_GetMainWindowWidget(), QStringLiteral("Quorix Log File"),
                                   Util_DirOfPath(CProject::Instance()->GetFilePath()),
                                   ChooserFilter(QStringLiteral("All Files"), QStringLiteral("*")));
  // The chooser's parent is the main window, so the wizard has to be made the active window again
  // once it closes.
  activateWindow();
  if (!path.isEmpty()) editBoxQuorixLogFile->setText(path);
}

// ---- flash banks ----------------------------------------------------------------------------------------

void CProjectWizard::UpdateFlashBanksList() {
  QUORIXARM_DEVICE_INFO record;
  const int index = LookUpDevice(GetDeviceName(), &record);
  // The banks are counted up to the first one without a name, or to the array's end. For a failed
  // look-up the record is zeroed and the count 0.
  int count = 0;
  while (count < QUORIXARM_DEVICE_MAX_BANKS && record.aFlashBank[count].sBankName) ++count;
  if (count == 0) return;
  // Page 0 calls this method again whenever it is shown. Loaders picked earlier are kept and shown
  // again while the count matches, so that going back and forth does not undo them.
  const bool keep = count == m_chosenLoaders.size();
  if (!keep) {
    m_bankAddresses = QList<U64>(count, ~0ull);
    m_chosenLoaders = QStringList(count, QString());
    m_defaultLoaders = QStringList(count, QString());
  }
  ResetRows(tableWidgetFlashBanks, count);
  const bool group = App_GetSysVarValue(PREF_HEX_BLOCK_SEPARATOR, 1) != 0;
  for (int n = 0; n < count; ++n) {
    const QUORIXARM_FLASH_BANK& bank = record.aFlashBank[n];
    QStringList loaders;
    // The loader names are fetched by a rising index until null marks the end. The first name is
    // the bank's default, which GetFlashLoaderText later compares against.
    for (int k = 0;; ++k) {
      const char* name = QUORIX_DEVICE_GetLoaderName(index, bank.BaseAddr, k);
      if (!name) break;
      loaders.append(QString::fromUtf8(name));
    }
    // A bank without named loaders still needs one entry, as first() is called on the list below.
    if (loaders.isEmpty()) loaders.append(QStringLiteral("Default"));
    m_bankAddresses[n] = bank.BaseAddr;
    QTableWidgetItem* address = tableWidgetFlashBanks->item(n, 0);
    QTableWidgetItem* name = tableWidgetFlashBanks->item(n, 1);
    QTableWidgetItem* loader = tableWidgetFlashBanks->item(n, 2);
    address->setText(FormatBankAddress(bank.BaseAddr, group));
    name->setText(QString::fromUtf8(bank.sBankName));
    // The item carries its own list of loaders, from which OnFlashBanksCellClicked fills the
    // drop-down.
    loader->setData(Qt::UserRole, loaders);
    loader->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    if (!keep) {
      m_chosenLoaders[n] = loaders.first();
      m_defaultLoaders[n] = loaders.first();
    }
    loader->setText(keep ? Util_UnquoteString(m_chosenLoaders[n].trimmed()) : loaders.first());
    // The arrow is shown for two or more loaders, the same condition under which a click opens the
    // drop-down.
    loader->setIcon(loaders.size() > 1 ? Util_GetIcon(QStringLiteral("menu-indicator-small.png")) : QIcon());
    for (QTableWidgetItem* item : {address, name, loader}) {
      item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      const QFontMetrics metrics(item->font());
      // The four extra digits widen the hint to leave some room beside the text.
      // resizeColumnsToContents reads these hints, so it has to come after the loop.
      item->setSizeHint(metrics.size(0, item->text() + QLatin1String("0000")));
    }
  }
  tableWidgetFlashBanks->resizeColumnsToContents();
}

// Opens the loader list for a click into the third column. m_dropDownOpen makes the click a
// toggle: a second one on the cell clears the flag instead of opening the list again, and a click
// into another column clears it as well.
void CProjectWizard::OnFlashBanksCellClicked(int row, int column) {
  if (column != 2) {
    m_dropDownOpen = false;
    return;
  }
  const QTableWidgetItem* item = tableWidgetFlashBanks->item(row, column);
  const QStringList loaders = item ? item->data(Qt::UserRole).toStringList() : QStringList();
  if (loaders.size() < 2 || m_dropDownOpen) {
    m_dropDownOpen = false;
    return;
  }
  m_dropDownOpen = true;
  // Remembered because the drop-down's signal delivers the chosen text without a row.
  m_dropDownRow = row;
  OnFlashBanksDropDownMenuRequested(tableWidgetFlashBanks->visualItemRect(item), item->text(), loaders);
}

void CProjectWizard::OnFlashBanksDropDownMenuRequested(QRect cell, QString current, QStringList loaders) {
  m_loaderDropDown->clear();
  m_loaderDropDown->addItems(loaders);
  m_loaderDropDown->setCurrentIndex(static_cast<int>(loaders.indexOf(current)));
  const QFontMetrics metrics(Util_GetCurrentFont(FONT_ITEM_NAME));
  int widest = 0;
  // The list is made as wide as its longest entry plus 10 pixels, but not narrower than the cell:
  // a 120 pixel cell with a 140 pixel entry gives 150.
  for (const QString& l : loaders) widest = qMax(widest, metrics.horizontalAdvance(l));
  m_loaderDropDown->resize(qMax(cell.width(), widest + 10), m_loaderDropDown->height());
  m_loaderDropDown->move(cell.left(), cell.bottom() + 3);
  m_loaderDropDown->showPopup();
}

void CProjectWizard::OnFlashBanksComboBoxItemSelected(QString loader) {
  // The row is checked against the current list, as the banks may have changed since the drop-down
  // was opened; -1 means that none was opened so far.
  if (!loader.isEmpty() && m_dropDownRow >= 0 && m_dropDownRow < m_chosenLoaders.size()) {
    if (QTableWidgetItem* item = tableWidgetFlashBanks->item(m_dropDownRow, 2))
      item->setText(Util_UnquoteString(loader.trimmed()));
    // The text is stored as chosen, while the cell shows it trimmed and without quotes.
    // GetFlashLoaderText uses the stored form.
    m_chosenLoaders[m_dropDownRow] = loader;
  }
  m_dropDownOpen = false;
}

// Lists the banks whose loader differs from the default, as "address = loader" joined by "; ".
// With three banks and one changed the text is a single entry without a separator; with none
// changed it is empty and finish writes no line. Addresses are formatted without the digit
// grouping that the table may show.
QString CProjectWizard::GetFlashLoaderText() const {
  QStringList entries;
  for (int n = 0; n < m_chosenLoaders.size(); ++n) {
    if (m_chosenLoaders[n] == m_defaultLoaders.value(n)) continue;
    entries.append(Util_FormatHex(m_bankAddresses.value(n), 8, true, false, false) + QLatin1String(" = ") +
                   m_chosenLoaders[n]);
  }
  return entries.join(QLatin1String("; "));
}

// ---- finishing ------------------------------------------------------------------------------------------

void CProjectWizard::OnButtonFinishPressed() {
  // Also stops a repeated Finish, both while the look-up runs and after the result was delivered.
  if (m_lookupPending || m_finished) return;
  const QString device = GetDeviceName();
  CDevice* probe = CDevice::GetInstance();
  if (device.isEmpty()) {
    probe->LogWarnMsg("Invalid device name supplied to function GetDeviceInfo.");
    return;
  }
  const QByteArray utf8 = device.toUtf8();
  DEVICE_JOB job;
  std::memset(&job, 0, sizeof job);
  job.type = JT_GET_DEVICE_INFO;
  if (CDevice::AllocJobParam(&job, 0, static_cast<U32>(utf8.size())) != 0) return;
  std::memcpy(job.param[0], utf8.constData(), static_cast<size_t>(utf8.size()));
  // Set before the job is scheduled, because the done and failed callbacks ignore a result while
  // the flag is false. If scheduling fails, no callback can be expected, so the flag is taken back
  // and Finish can be pressed again.
  m_lookupPending = true;
  UpdateNextEnabled();
  if (probe->ScheduleJob(&job, 3) != 0) {
    m_lookupPending = false;
    UpdateNextEnabled();
  }
}

void CProjectWizard::OnDeviceGetDeviceInfoDone(const char* device, U64 coreId) {
  // A result that this wizard is not waiting for is ignored.
  if (!m_lookupPending) return;
  // The plug-in is started here if no earlier device choice has done so, before finish reads the
  // plug-in's path from the project.
  if (!CorePlugin_IsInitialized() && g_initCorePlugin) g_initCorePlugin(static_cast<U32>(coreId), 1);
  finish(device, static_cast<U32>(coreId));
}

void CProjectWizard::OnDeviceGetDeviceInfoFailed(const char* device) {
  if (!m_lookupPending) return;
  // A failed look-up does not stop the wizard: the project is still created with this device name,
  // and no plug-in is started.
  finish(device, 0);
}

// Turns the answers into the result. The script lines are collected in the order in which they are
// to appear, optional ones being left out when the answer is empty, and the initial register
// setting travels beside them.
void CProjectWizard::finish(const char* device, U32) {
  m_lookupPending = false;
  if (m_finished) return;
  m_finished = true;
  QStringList lines;
  // Stores the arguments in the command's table entry and takes the call text at once. The text
  // cannot be fetched later, because the second Project.AddSvdFile overwrites the arguments of the
  // first.
  auto add = [&lines](const char* command, const QVariant& a0, const QVariant& a1 = QVariant()) {
    const int id = CommandId(command);
    CmdTable_SetActionArgVariants(id, a0, a1);
    lines.append(CmdTable_GetCommandCallText(id));
  };
  const QString plugin = CProject::Instance()->GetCorePluginPath();
  if (!plugin.isEmpty()) add("Project.SetCorePlugin", plugin);
  add("Project.SetDevice", QString::fromUtf8(device ? device : ""));
  add("Project.SetHostIF", comboBoxHostInterface->currentText(), editBoxHostOption->text());
  add("Project.SetTargetIF", comboBoxTargetInterface->currentText());
  add("Project.SetTIFSpeed", comboBoxTIFSpeed->currentText());
  const QString svd = GetRegisterSetFile();
  if (!svd.isEmpty()) add("Project.AddSvdFile", CFileFinder::CollapsePath(svd, kInstallDir));
  const QString peripherals = GetPeripheralsFile();
  if (!peripherals.isEmpty()) add("Project.AddSvdFile", CFileFinder::CollapsePath(peripherals, kInstallDir));
  const QString program = GetProgramFile();
  if (!program.isEmpty()) add("File.Open", program);
  const QString script = GetScriptFile();
  if (!script.isEmpty()) add("Project.SetQuorixScript", CFileFinder::CollapsePath(script, kInstallDir));
  const QString log = GetLogFile();
  if (!log.isEmpty()) add("Project.SetQuorixLogFile", CFileFinder::CollapsePath(log, kInstallDir));
  const QString extension = GetInstSetExtension();
  if (!extension.isEmpty()) add("Project.ConfigDisassembly", extension);
  const QString loaders = GetFlashLoaderText();
  if (!loaders.isEmpty()) add("Project.SetFlashLoader", loaders);
  // Clears the arguments stored above, so that they do not turn up at the next use of these
  // commands. The list has to name each command passed to add; resetting one that was not used is
  // included.
  for (const char* command :
       {"Project.SetCorePlugin", "Project.SetDevice", "Project.SetHostIF", "Project.SetTargetIF",
        "Project.SetTIFSpeed", "Project.AddSvdFile", "File.Open", "Project.SetQuorixScript",
        "Project.SetQuorixLogFile", "Project.ConfigDisassembly", "Project.SetFlashLoader"})
    CmdTable_ResetCommandState(CommandId(command));

  // The PC mode: 0 not set, 1 ELF entry point, 2 vector table, 3 read from a location, 4 the
  // location itself. A location text goes along with modes 3 and 4 and stays empty otherwise.
  int pcMode = 0;
  QString pcLocation;
  if (radioButtonSetPCToElfEntryPoint->isChecked()) {
    pcMode = 1;
  } else if (radioButtonReadPCFromVectorTable->isChecked()) {
    pcMode = 2;
  } else if (radioButtonReadPCFromLocation->isChecked()) {
    pcMode = 3;
    pcLocation = lineEditReadFromLocationPC->text();
  } else if (radioButtonSetPCToLocation->isChecked()) {
    pcMode = 4;
    pcLocation = lineEditLocationPC->text();
  }
  // The numbering is that of the PC; 1 is left out, since a stack pointer has no counterpart to
  // the ELF entry point.
  int spMode = 0;
  QString spLocation;
  if (radioButtonReadSPFromVectorTable->isChecked()) {
    spMode = 2;
  } else if (radioButtonReadSPFromLocation->isChecked()) {
    spMode = 3;
    spLocation = lineEditReadFromLocationSP->text();
  } else if (radioButtonSetSPToLocation->isChecked()) {
    spMode = 4;
    spLocation = lineEditLocationSP->text();
  }
  // Cut on a character boundary, so the plug-in never sees half a UTF-8 sequence.
  CORE_SCRIPT_FUNC_PARAS paras = InitialRegs_Make(pcMode, pcLocation, spMode, spLocation);
  // The dialog is closed before the result goes out. The signal passes a pointer to a local
  // variable, so a receiver has to use or copy the setting during the call; a queued connection
  // would see it after its lifetime.
  accept();
  emit Finished(&paras, lines);
}

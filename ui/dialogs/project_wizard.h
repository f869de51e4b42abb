// The new-project wizard: four pages that collect the target device with its register description files
// and flash loaders, the probe connection, the program file and the initial PC and stack pointer. Finishing
// looks the device up on the probe thread, then hands the settings lines and the initial-register record
// on through Finished; the main window creates the project from them.
#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include "core/core_plugin_api.h"
#include "target/device_event.h"
#include "ui/widgets/dialog_base.h"

class CComboBox;
class CTableIconPosWidget;
class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QDialogButtonBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QShowEvent;
class QStackedWidget;
class QTableWidget;
class QToolButton;

// Loads or re-initialises the core support plug-in for a core before the wizard asks it anything; the
// main window installs it. ask: the user may be asked for a missing plug-in file.
typedef void (*WIZARD_INIT_CORE_PLUGIN)(U32 coreId, int ask);
void ProjectWizard_SetInitCorePluginHook(WIZARD_INIT_CORE_PLUGIN hook);
WIZARD_INIT_CORE_PLUGIN ProjectWizard_GetInitCorePluginHook();

// What the wizard asks of the register windows, which sit above the dialogs: the CPU register description
// file that the core support plug-in names for a core, and the display name of a register description file.
// The wiring installs them; while unset the wizard takes both as empty.
struct WIZARD_REGISTER_FILE_HOOKS {
  QString (*GetCpuRegisterFilePath)(U32 coreId);
  QString (*GetRegisterFileDisplayName)(const QString& path);
};
void ProjectWizard_SetRegisterFileHooks(const WIZARD_REGISTER_FILE_HOOKS* hooks);
const WIZARD_REGISTER_FILE_HOOKS& ProjectWizard_GetRegisterFileHooks();

class CProjectWizard : public CDialog, public CDeviceEventListener {
  Q_OBJECT
 public:
  // Builds the form, loads the remembered answers and applies the core of the device shown.
  explicit CProjectWizard(QWidget* parent);
  // Writes the remembered answers, also after Cancel.
  ~CProjectWizard() override;

  void OnDeviceGetDeviceInfoDone(const char* device, U64 coreId) override;
  void OnDeviceGetDeviceInfoFailed(const char* device) override;

  QString GetDeviceName() const;
  // The core id of the device shown; 0 when its name is empty or unknown.
  U32 GetDeviceCore() const;
  // Whether a device look-up of Finish is pending.
  bool IsLookupPending() const { return m_lookupPending; }
  // The Project.SetFlashLoader argument; empty when every bank keeps its default loader.
  QString GetFlashLoaderText() const;

  void AddRegisterSetFile(const QString& path);
  // Adds the register description files of a folder that the list does not hold yet.
  void AddRegisterSetFolder(const QString& dir);
  bool SelectRegisterSetFile(const QString& path);

 signals:
  void Finished(void* paras, QStringList lines);

 public slots:
  void ValidatePageTargetSettings();
  void ValidatePageConnectionSettings() {}
  void ValidatePageProgramFile() {}
  void ValidatePageAdditionalSettings() {}
  void UpdateFlashBanksList();
  void UpdateEmulatorList();
  void UpdateEmulatorList_IP();
  void UpdateEmulatorList_USB();

 protected:
  void showEvent(QShowEvent* event) override;

 public slots:
  void finish(const char* device, U32 core);
  void OnCurrentPageChanged(int page);
  void OnButtonSelectDevicePressed();
  void OnButtonSelectProgramFilePressed();
  void OnButtonSelectCpuSvdFilePressed();
  void OnButtonSelectPeripheralsPressed();
  void OnFlashBanksCellClicked(int row, int column);
  void OnFlashBanksDropDownMenuRequested(QRect cell, QString current, QStringList loaders);
  void OnFlashBanksComboBoxItemSelected(QString loader);
  void OnButtonSelectQuorixScriptFilePressed();
  void OnButtonSelectQuorixLogFilePressed();
  void OnRadioButtonPCRegInitStateChanged();
  void OnRadioButtonSPRegInitStateChanged();
  void OnComboBoxHostInterfaceItemChanged();
  void OnButtonNextPressed();
  void OnButtonBackPressed();
  void OnButtonFinishPressed();
  void OnButtonCancelPressed();
  void OnEditBoxHostOptionTextChanged(QString text);
  void OnTableWidgetIPCellChanged(int row, int column);
  void OnTableWidgetUSBCellChanged(int row, int column);
  void OnCoreSelectionChanged(int core);

 private:
  void SetupForm();
  void Init();
  void ConnectSignals();
  void LoadSettings();
  void SaveSettings();
  void FillRegisterSetList();
  void ApplySPDefaults();
  void ApplyInitialPCDefaults();
  QPushButton* NextButton() const;
  QPushButton* BackButton() const;
  void UpdateNextEnabled();

  QString GetProgramFile() const;
  QString GetPeripheralsFile() const;
  QString GetRegisterSetFile() const;
  QString GetScriptFile() const;
  QString GetLogFile() const;
  QString GetInstSetExtension() const;

  // Form.
  QLabel* labelTitle = nullptr;
  QLabel* labelSubTitle = nullptr;
  QStackedWidget* stackedWidget = nullptr;
  QDialogButtonBox* buttonBox = nullptr;
  QLineEdit* editBoxTargetDevice = nullptr;
  QToolButton* buttonSelectDevice = nullptr;
  QComboBox* comboBoxCpuSvdFile = nullptr;
  QToolButton* buttonSelectCpuSvdFile = nullptr;
  QFrame* frameInstSetExtension = nullptr;
  QComboBox* comboBoxInstSetExtensions = nullptr;
  QLineEdit* editBoxTargetPeripherals = nullptr;
  QToolButton* buttonSelectPeripherals = nullptr;
  QFrame* frameFlashBanks = nullptr;
  CTableIconPosWidget* tableWidgetFlashBanks = nullptr;
  QComboBox* comboBoxTargetInterface = nullptr;
  QComboBox* comboBoxTIFSpeed = nullptr;
  QComboBox* comboBoxHostInterface = nullptr;
  QLabel* labelHostOption = nullptr;
  QLineEdit* editBoxHostOption = nullptr;
  QFrame* frameUSB = nullptr;
  QTableWidget* tableWidgetUSB = nullptr;
  QFrame* frameIP = nullptr;
  QTableWidget* tableWidgetIP = nullptr;
  QLineEdit* editBoxProgramFile = nullptr;
  QToolButton* buttonSelectProgramFile = nullptr;
  QRadioButton* radioButtonSetPCToElfEntryPoint = nullptr;
  QRadioButton* radioButtonReadPCFromVectorTable = nullptr;
  QRadioButton* radioButtonReadPCFromLocation = nullptr;
  QRadioButton* radioButtonSetPCToLocation = nullptr;
  QRadioButton* radioButtonDoNotSetPC = nullptr;
  QLineEdit* lineEditReadFromLocationPC = nullptr;
  QLineEdit* lineEditLocationPC = nullptr;
  QRadioButton* radioButtonReadSPFromVectorTable = nullptr;
  QRadioButton* radioButtonReadSPFromLocation = nullptr;
  QRadioButton* radioButtonSetSPToLocation = nullptr;
  QRadioButton* radioButtonDoNotSetSP = nullptr;
  QLineEdit* lineEditReadFromLocationSP = nullptr;
  QLineEdit* lineEditLocationSP = nullptr;
  QLineEdit* editBoxQuorixScriptFile = nullptr;
  QToolButton* buttonSelectQuorixScriptFile = nullptr;
  QLineEdit* editBoxQuorixLogFile = nullptr;
  QToolButton* buttonSelectQuorixLogFile = nullptr;

  QButtonGroup* m_pcGroup = nullptr;
  QButtonGroup* m_spGroup = nullptr;
  bool m_spChosenByUser = false;
  bool m_pcChosenByUser = false;
  int m_dropDownRow = -1;
  bool m_dropDownOpen = false;
  CComboBox* m_loaderDropDown = nullptr;
  QList<U64> m_bankAddresses;
  QStringList m_chosenLoaders;
  QStringList m_defaultLoaders;
  // A second Finish while the look-up runs would post a second look-up and emit Finished twice: Finish is
  // disabled while one is pending, and completions that no pending look-up awaits are ignored.
  bool m_lookupPending = false;
  bool m_finished = false;
};

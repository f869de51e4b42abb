// The disassembly export dialog: format (CSV or assembler source), entity (whole program, one function or
// an address range), the trailing-NOP option and the output file. The disassembly window shows it and runs
// Export.Disassembly with its choices; the command makes it hidden, loads its arguments with SetSettings
// and runs ExportCsv or ExportAsm on it. GUI thread only.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "foundation/types.h"
#include "ui/widgets/dialog_base.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFrame;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class QTimer;
class QToolButton;

enum DASM_ENTITIES : int {
  DASM_ENTITY_WHOLE_PROGRAM = 0,
  DASM_ENTITY_FUNCTION = 1,
  DASM_ENTITY_ADDR_RANGE = 2,
};

enum : U32 {
  DASM_EXPORT_REMOVE_TRAILING_NOPS = 1,
  DASM_EXPORT_AS_CSV = 2,
  DASM_EXPORT_DEMANGLED_NAMES = 4,
};

struct CDasmExportSettings {
  int Entity = DASM_ENTITY_WHOLE_PROGRAM;
  QString EntityText;
  QString OutputFile;
  U64 Function = 0;  // ELF_SYM_HANDLE
  U64 Start = 0;
  U64 End = 0;  // exclusive
  U32 Options = 0;
};

// (start, size)
typedef QPair<U64, U64> DASM_EXPORT_RANGE;

// The CSV field of a UTF-8 text as the export writes it: the field Util_QuoteCsvField makes of the same
// text, made without its number conversions where the text cannot be a number.
QByteArray DasmExport_CsvField(const QByteArray& text);

// Reports the writer's percentage to the status bar; a repeated percentage is dropped.
void DasmExport_ProgressCallback(int percent);

class CDisassemblyExportDialog : public CDialog {
  Q_OBJECT
 public:
  explicit CDisassemblyExportDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~CDisassemblyExportDialog() override;

  CDasmExportSettings GetSettings() const;
  void SetSettings(const CDasmExportSettings& settings);
  QString GetOutputFilePath() const;
  // Start and size of the two edit boxes; (0, 0) when either is not hexadecimal.
  DASM_EXPORT_RANGE GetAddrRange() const;
  QList<DASM_EXPORT_RANGE> GetExportRanges() const;

  // 0 after writing the file, -1 on failure.
  int ExportCsv();
  int ExportAsm();

  void Validate();
  void LoadSettings();
  void SaveSettings();
  QString GetDefaultFileName() const;

  bool IsCsvChecked() const;

  // The largest number of rows one range writes.
  static constexpr int kMaxRowsPerRange = 30000;

 public slots:
  void OnExportEntityChanged();
  void OnButtonSelectFileClicked();
  void OnRadioButtonFormatChanged();
  void OnValidateTimerTimeout();
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void Init();
  // Fills the function list once, when the dialog is shown or its settings name a function.
  void InitFunctionList();
  void RefitHeight();
  // The Source column's field of a line: trimmed and quoted, as UTF-8; empty without the file or line.
  const QByteArray& SourceLineField(U32 fileNo, U32 line);

  QTimer* m_pValidateTimer = nullptr;
  bool m_functionListFilled = false;
  // Lines of the source files the Source column has read, by file number: the text as on disk, as the
  // source window shows it, and each line's field once made. A file of ASCII alone stays in bytes with its
  // line starts (the same lines and fields, without a string per line); another is decoded and split.
  struct SOURCE_LINES {
    QStringList Text;
    QByteArray Ascii;
    std::vector<qsizetype> Starts;
    std::vector<std::optional<QByteArray>> Fields;
  };
  QHash<U32, SOURCE_LINES> m_sourceLines;

 public:
  // The form's widgets, named as in the form.
  QGroupBox* groupBox_2 = nullptr;
  QRadioButton* radioButtonCSV = nullptr;
  QRadioButton* radioButtonText = nullptr;
  QGroupBox* groupBoxEntity = nullptr;
  QRadioButton* radioButtonAllFunctions = nullptr;
  QRadioButton* radioButtonFunction = nullptr;
  QRadioButton* radioButtonAddrRange = nullptr;
  QGroupBox* groupBoxSetting = nullptr;
  QFrame* frameComboBox = nullptr;
  QComboBox* comboBoxFunction = nullptr;
  QFrame* frameEditBoxes = nullptr;
  QLineEdit* editBoxStartAddr = nullptr;
  QLineEdit* editBoxEndAddr = nullptr;
  QGroupBox* groupBox_3 = nullptr;
  QCheckBox* checkBoxFilterTrailingNOPs = nullptr;
  QGroupBox* groupBox = nullptr;
  QFrame* frameFile = nullptr;
  QLineEdit* editBoxFile = nullptr;
  QToolButton* buttonSelectFile = nullptr;
  QDialogButtonBox* buttonBox = nullptr;
};

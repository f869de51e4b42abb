// The disassembly export dialog as far as the Export.Disassembly command uses it: made without being
// shown, loaded with the command's settings (range kind, entity, file and options), then one export - the
// whole program as assembler source by the assembler-source writer, or the selected instructions as CSV
// ("Address", "Encoding", "Instruction": one line per instruction of the range, the encoding as the bytes
// in memory order). The dialog's own controls come with the export dialog of the disassembly window.
// GUI thread only.
#pragma once

#include <QDialog>
#include <QString>

#include "foundation/types.h"

enum DASM_EXPORT_RANGE_KINDS : int {
  DASM_EXPORT_WHOLE_PROGRAM = 0,
  DASM_EXPORT_FUNCTION = 1,
  DASM_EXPORT_ADDRESS_RANGE = 2,
};

enum : U32 { DASM_EXPORT_AS_CSV = 2 };

struct DASM_EXPORT_SETTINGS {
  int RangeKind = DASM_EXPORT_WHOLE_PROGRAM;
  QString Entity;
  QString FilePath;
  U64 RangeStart = 0;
  U64 RangeEnd = 0;  // exclusive
  U32 Options = 0;
};

class CDisassemblyExportDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CDisassemblyExportDialog(QWidget* parent = nullptr);

  // Loads the settings: an empty entity or "whole program" the whole program; "start,size" or
  // "start-end" in hexadecimal an address range; any other text names a function of the program. Without
  // the CSV option the whole program is taken whatever the entity says. False, with the settings kept,
  // when the entity names no function or its range is empty or reversed.
  bool ApplySettings(const DASM_EXPORT_SETTINGS& settings);
  const DASM_EXPORT_SETTINGS& GetSettings() const { return m_settings; }
  bool IsCsvChosen() const { return (m_settings.Options & DASM_EXPORT_AS_CSV) != 0; }

  // 0 or more after writing the file of the settings; negative on failure.
  int ExportAsm();
  int ExportCsv();

 private:
  DASM_EXPORT_SETTINGS m_settings;
  bool m_valid = true;
};

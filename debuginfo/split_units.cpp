// The skeleton units a program built with -gsplit-dwarf keeps: their .dwo files are looked for where gdb
// looks (the name as written, under the unit's folder, beside the program; a .dwp package beside it).
#include "debuginfo/split_units.h"

#include <QDir>
#include <QFileInfo>

#include "debuginfo/dwarf_load.h"
#include "debuginfo/elf.h"
#include "debuginfo/symbol_store.h"
#include "foundation/elf_error_info.h"
#include "foundation/messages.h"

namespace {

constexpr U16 kAtGnuDwoName = 0x2130;

// A string attribute of a unit's own entry, empty without one.
QString OwnString(Dwarf_Debug debug, Dwarf_Die die, U16 code) {
  Dwarf_Attribute attr = nullptr;
  Dwarf_Error error = nullptr;
  int res = dwarf_attr(die, code, &attr, &error);
  if (res == DW_DLV_ERROR) dwarf_dealloc_error(debug, error);
  if (res != DW_DLV_OK) return {};
  char* text = nullptr;
  error = nullptr;
  res = dwarf_formstring(attr, &text, &error);
  if (res == DW_DLV_ERROR) dwarf_dealloc_error(debug, error);
  const QString out = res == DW_DLV_OK && text ? QString::fromUtf8(text) : QString();
  dwarf_dealloc_attribute(attr);
  return out;
}

bool Exists(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

void Report(I32 code, const QString& text) {
  if (!ELF_ErrorCallback) return;
  const QByteArray line = text.toUtf8();
  ELF_ERROR_INFO info = {};
  info.code = code;
  info.flags = MSG_FLAG_ALL_OUTPUTS | MSG_FLAG_WARNING;
  info.text = line.constData();
  ELF_ErrorCallback(&info, nullptr);
}

}  // namespace

void ELFW_ReportSplitUnits(const QString& ProgramPath) {
  const QFileInfo program(ProgramPath);
  const bool package = Exists(ProgramPath + QStringLiteral(".dwp"));
  QString missing, found;
  int missingCount = 0, splitCount = 0;
  ELF_FILE* file = ELFW_State().CurrentFile;
  if (!ELF_IsFileReady(file) || !file->dwarf.debug) return;
  Dwarf_Debug debug = file->dwarf.debug;
  // Skeleton units are no compile units of the store's lists: their headers are walked to the end, which
  // leaves the session's unit walk where it starts.
  for (;;) {
    Dwarf_Unsigned length = 0, typeOffset = 0, nextOffset = 0;
    Dwarf_Half version = 0, addressSize = 0, lengthSize = 0, extensionSize = 0, unitType = 0;
    Dwarf_Off abbrev = 0;
    Dwarf_Sig8 signature;
    Dwarf_Error error = nullptr;
    const int res =
        dwarf_next_cu_header_d(debug, true, &length, &version, &abbrev, &addressSize, &lengthSize,
                               &extensionSize, &signature, &typeOffset, &nextOffset, &unitType, &error);
    if (res == DW_DLV_ERROR) dwarf_dealloc_error(debug, error);
    if (res != DW_DLV_OK) break;
    Dwarf_Die die = nullptr;
    error = nullptr;
    const int got = dwarf_siblingof_b(debug, nullptr, true, &die, &error);
    if (got == DW_DLV_ERROR) dwarf_dealloc_error(debug, error);
    if (got != DW_DLV_OK) continue;
    QString name = OwnString(debug, die, DW_AT_dwo_name);
    if (name.isEmpty()) name = OwnString(debug, die, kAtGnuDwoName);
    const QString folder = OwnString(debug, die, DW_AT_comp_dir);
    dwarf_dealloc_die(die);
    if (name.isEmpty()) continue;
    ++splitCount;
    const QString underFolder =
        QDir::isAbsolutePath(name) || folder.isEmpty() ? name : QDir(folder).filePath(name);
    const QString beside = program.dir().filePath(QFileInfo(name).fileName());
    if (package || Exists(name) || Exists(underFolder) || Exists(beside)) {
      if (found.isEmpty()) found = beside;
      continue;
    }
    if (missing.isEmpty()) missing = underFolder;
    ++missingCount;
  }
  if (missingCount > 0) {
    Report(ELF_ERR_SPLIT_UNITS_MISSING,
           QStringLiteral("Split debugging information not found: %1 (%2 of %3 units; no %4.dwp either): the "
                          "functions, variables and macros of those units are missing")
               .arg(missing)
               .arg(missingCount)
               .arg(splitCount)
               .arg(program.fileName()));
  } else if (splitCount > 0) {
    Report(
        ELF_ERR_SPLIT_UNITS_UNREAD,
        QStringLiteral("Split debugging information is not read (%1 units, e.g. %2): functions come from the "
                       "symbol table; the units' variables and macros are missing")
            .arg(splitCount)
            .arg(package ? ProgramPath + QStringLiteral(".dwp") : found));
  }
}

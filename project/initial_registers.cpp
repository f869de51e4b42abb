#include "project/initial_registers.h"

#include <QByteArray>
#include <cstring>

CORE_SCRIPT_FUNC_PARAS InitialRegs_Make(int pcMode, const QString& pcLocation, int spMode,
                                        const QString& spLocation) {
  CORE_SCRIPT_FUNC_PARAS record;
  std::memset(&record, 0, sizeof record);
  record.PCChoice = static_cast<uint32_t>(pcMode);
  record.SPChoice = static_cast<uint32_t>(spMode);
  InitialRegs_SetLocation(record.acPCLocation, pcLocation);
  InitialRegs_SetLocation(record.acSPLocation, spLocation);
  return record;
}

int InitialRegs_SetLocation(char (&field)[INITIAL_REG_MAX_LOCATION_BYTES + 1], const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  qsizetype n = qMin<qsizetype>(utf8.size(), INITIAL_REG_MAX_LOCATION_BYTES);
  // A cut inside a character would leave a broken sequence for the plug-in: step back over continuation
  // bytes to the lead byte of the character that does not fit.
  if (n < utf8.size()) {
    while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
  }
  std::memset(field, 0, sizeof field);
  std::memcpy(field, utf8.constData(), static_cast<size_t>(n));
  return static_cast<int>(n);
}

QString InitialRegs_GetLocation(const char (&field)[INITIAL_REG_MAX_LOCATION_BYTES + 1]) {
  return QString::fromUtf8(field, static_cast<qsizetype>(strnlen(field, sizeof field)));
}

// The initial-register record of a new project: how the program counter and the stack pointer are set
// after download and reset. The record crosses to the core support plug-in, which turns it into the
// bodies of the new project's start-up handlers, so its layout is fixed; it is the plug-in interface's
// CORE_DEFAULTS under the project layer's name.
#pragma once

#include <QString>
#include <cstddef>

#include "core/core_plugin_api.h"

// The modes of both registers, as the new-project wizard's choices set them; the stack pointer has no
// ELF entry point.
enum INITIAL_REG_MODES : int {
  INITIAL_REG_DO_NOT_SET = 0,
  INITIAL_REG_ELF_ENTRY_POINT = 1,
  INITIAL_REG_VECTOR_TABLE = 2,
  INITIAL_REG_READ_FROM_LOCATION = 3,
  INITIAL_REG_LOCATION = 4,
};

// Bytes of location text a record holds, without its terminating NUL.
constexpr int INITIAL_REG_MAX_LOCATION_BYTES = 511;

static_assert(sizeof(CORE_SCRIPT_FUNC_PARAS) == 1032, "initial-register record size");
static_assert(offsetof(CORE_SCRIPT_FUNC_PARAS, PCChoice) == 0, "PC mode offset");
static_assert(offsetof(CORE_SCRIPT_FUNC_PARAS, SPChoice) == 4, "SP mode offset");
static_assert(offsetof(CORE_SCRIPT_FUNC_PARAS, acPCLocation) == 8, "PC location offset");
static_assert(offsetof(CORE_SCRIPT_FUNC_PARAS, acSPLocation) == 520, "SP location offset");
static_assert(sizeof(CORE_SCRIPT_FUNC_PARAS::acPCLocation) == INITIAL_REG_MAX_LOCATION_BYTES + 1 &&
                  sizeof(CORE_SCRIPT_FUNC_PARAS::acSPLocation) == INITIAL_REG_MAX_LOCATION_BYTES + 1,
              "location text fields");

// A record with both modes and location texts (stored as InitialRegs_SetLocation does); a record left
// all zero means "Do not set" for both registers.
CORE_SCRIPT_FUNC_PARAS InitialRegs_Make(int pcMode, const QString& pcLocation, int spMode,
                                        const QString& spLocation);
// Stores a location text as UTF-8, NUL-terminated; a longer text is cut to at most 511 bytes at the end
// of a whole character, so the stored text is always valid UTF-8. The bytes stored.
int InitialRegs_SetLocation(char (&field)[INITIAL_REG_MAX_LOCATION_BYTES + 1], const QString& text);
// The location text of a field, read up to its NUL or its end.
QString InitialRegs_GetLocation(const char (&field)[INITIAL_REG_MAX_LOCATION_BYTES + 1]);

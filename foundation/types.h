// Fixed-width names used in every signature and record, and the log/catalogue flag word.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint8_t U8;
typedef uint16_t U16;
typedef uint32_t U32;
typedef uint64_t U64;
typedef int8_t I8;
typedef int16_t I16;
typedef int32_t I32;
typedef int64_t I64;

// Level, outputs and source of a log line or catalogue entry; bits combine.
typedef U32 MSG_FLAGS;
enum : MSG_FLAGS {
  MSG_FLAG_INFO = 0x1,
  MSG_FLAG_WARNING = 0x2,  // wins over MSG_FLAG_ERROR in the level tag
  MSG_FLAG_ERROR = 0x4,
  MSG_FLAG_STDOUT = 0x8,
  MSG_FLAG_LOGFILE = 0x10,
  MSG_FLAG_CONSOLE = 0x20,
  MSG_FLAG_ALL_OUTPUTS = 0x40,
  MSG_FLAG_QT = 0x80,
  MSG_FLAG_SRC_ELF = 0x100,
  MSG_FLAG_SRC_PROBE = 0x200,
  MSG_FLAG_SRC_SCRIPT = 0x400,
  MSG_FLAG_SRC_GUI = 0x800,
  MSG_FLAG_SRC_BACKGROUND = 0x1000,
  MSG_FLAG_SRC_COREPLUGIN = 0x2000,

  MSG_FLAGS_LEVEL_MASK = 0x7,
  MSG_FLAGS_OUTPUT_MASK = 0x78,
  MSG_FLAGS_SOURCE_MASK = 0x3F00,
};

// Common words: GUI information for the log file only, and GUI information/warning/error everywhere.
enum : MSG_FLAGS {
  MSG_GUI_LOGFILE_INFO = 0x811,
  MSG_GUI_INFO = 0x841,
  MSG_GUI_WARNING = 0x842,
  MSG_GUI_ERROR = 0x844,
};

// An address range; Size 0 is empty.
struct ADDR_RANGE {
  U64 Start;
  U64 Size;
};

// 10^0 .. 10^19: every power of ten a U64 holds.
inline constexpr U64 Util_Pow10U64[20] = {1ull,
                                          10ull,
                                          100ull,
                                          1000ull,
                                          10000ull,
                                          100000ull,
                                          1000000ull,
                                          10000000ull,
                                          100000000ull,
                                          1000000000ull,
                                          10000000000ull,
                                          100000000000ull,
                                          1000000000000ull,
                                          10000000000000ull,
                                          100000000000000ull,
                                          1000000000000000ull,
                                          10000000000000000ull,
                                          100000000000000000ull,
                                          1000000000000000000ull,
                                          10000000000000000000ull};

#define COUNTOF(a) (sizeof(a) / sizeof((a)[0]))

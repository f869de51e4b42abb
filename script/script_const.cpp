/*
 * Keeps one list of named integer constants with their display texts and answers lookups by name,
 * text or index. The list fills itself from the built-in rows on first use; constants defined
 * later are appended and nothing is removed, so indexes and record pointers stay valid. A text is
 * compared with names and display texts, then with the old names, and the value lookup finally
 * tries to read it as a number. The functions that turn a value into a name, an error text or a
 * speed text work without the list.
 */
#include "script/script_const.h"

#include <QtGlobal>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "foundation/conversions.h"
#include "foundation/text_utils.h"
#include "script/interp.h"

namespace {

// Lookups by text take the first match, so the order is part of the interface.
const SCRIPT_CONST kBuiltIn[] = {
    // Reset modes
    {0, "RM_RESET_HALT", "Reset & Halt"},
    {1, "RM_BREAK_AT_SYMBOL", "Reset & Break at Symbol"},
    {2, "RM_RESET_AND_RUN", "Reset & Run"},
    // Connect modes
    {0, "CM_DOWNLOAD_RESET", "Download & Reset Program"},
    {1, "CM_ATTACH", "Attach to Running Program"},
    {2, "CM_ATTACH_HALT", "Attach & Halt Program"},
    // Resume modes
    {0, "GO_USER", "User"},
    {1, "GO_RUN_TO", "Run To"},
    // Number bases
    {2, "NUMBER_BASE_BINARY", "Binary"},
    {10, "NUMBER_BASE_DEC", "Decimal"},
    {16, "NUMBER_BASE_HEX", "Hexadecimal"},
    // Display formats
    {0, "DISPLAY_FORMAT_DEFAULT", "Default"},
    {2, "DISPLAY_FORMAT_BINARY", "Binary"},
    {8, "DISPLAY_FORMAT_CHAR", "Character"},
    {10, "DISPLAY_FORMAT_DEC", "Decimal"},
    {16, "DISPLAY_FORMAT_HEX", "Hexadecimal"},
    // Access widths
    {0, "AW_ANY", "Automatic"},
    {1, "AW_BYTE", "1 Byte"},
    {2, "AW_HALF_WORD", "2 Bytes"},
    {4, "AW_WORD", "4 Bytes"},
    // Access types of data breakpoints
    {0, "AT_READ_ONLY", "Read"},
    {1, "AT_WRITE_ONLY", "Write"},
    {2, "AT_READ_WRITE", "Read/Write"},
    {3, "AT_NO_ACCESS", "No Access"},
    // Breakpoint states
    {0, "BP_STATE_OFF", "Off"},
    {1, "BP_STATE_ON", "On"},
    {2, "BP_STATE_DISABLED", "Disabled"},
    {3, "BP_STATE_ON_HIDDEN", "Hidden"},
    {4, "BP_STATE_MIXED", "Mixed"},
    {5, "BP_STATE_UNKNOWN", "Unknown"},
    // Breakpoint types (RAM before Flash)
    {0, "BP_TYPE_ANY", "Any"},
    {1, "BP_TYPE_HARD", "Hardware"},
    {2, "BP_TYPE_SOFT", "Software"},
    {4, "BP_TYPE_RAM", "RAM"},
    {3, "BP_TYPE_FLASH", "Flash"},
    {5, "BP_TYPE_Pending", "Pending"},
    {6, "BP_TYPE_MIXED", "Mixed"},
    // Frequencies and interface speeds, in Hz
    {0, "FREQ_AUTO", "Automatic"},
    {65535, "FREQ_ADAPTIVE", "Adaptive"},
    {1, "FREQ_1_HZ", "1 Hz"},
    {2, "FREQ_2_HZ", "2 Hz"},
    {5, "FREQ_5_HZ", "5 Hz"},
    {10, "FREQ_10_HZ", "10 Hz"},
    {20, "FREQ_20_HZ", "20 Hz"},
    {50, "FREQ_50_HZ", "50 Hz"},
    {100, "FREQ_100_HZ", "100 Hz"},
    {200, "FREQ_200_HZ", "200 Hz"},
    {500, "FREQ_500_HZ", "500 Hz"},
    {1000, "FREQ_1_KHZ", "1 kHz"},
    {2000, "FREQ_2_KHZ", "2 kHz"},
    {5000, "FREQ_5_KHZ", "5 kHz"},
    {10000, "FREQ_10_KHZ", "10 kHz"},
    {20000, "FREQ_20_KHZ", "20 kHz"},
    {50000, "FREQ_50_KHZ", "50 kHz"},
    {100000, "FREQ_100_KHZ", "100 kHz"},
    {200000, "FREQ_200_KHZ", "200 kHz"},
    {500000, "FREQ_500_KHZ", "500 kHz"},
    {1000000, "FREQ_1_MHZ", "1 MHz"},
    {2000000, "FREQ_2_MHZ", "2 MHz"},
    {3000000, "FREQ_3_MHZ", "3 MHz"},
    {4000000, "FREQ_4_MHZ", "4 MHz"},
    {5000000, "FREQ_5_MHZ", "5 MHz"},
    {8000000, "FREQ_8_MHZ", "8 MHz"},
    {10000000, "FREQ_10_MHZ", "10 MHz"},
    {12000000, "FREQ_12_MHZ", "12 MHz"},
    {15000000, "FREQ_15_MHZ", "15 MHz"},
    {20000000, "FREQ_20_MHZ", "20 MHz"},
    {25000000, "FREQ_25_MHZ", "25 MHz"},
    {50000000, "FREQ_50_MHZ", "50 MHz"},
    // Truth words
    {1, "1", "yes"},
    {1, "YES", "yes"},
    {1, "ON", "yes"},
    {1, "TRUE", "yes"},
    {1, "0x1", "yes"},
    {1, "ACTIVE", "yes"},
    {1, "ENABLED", "yes"},
    {0, "0", "no"},
    {0, "NO", "no"},
    {0, "OFF", "no"},
    {0, "FALSE", "no"},
    {0, "0x0", "no"},
    {0, "INACTIVE", "no"},
    {0, "DISABLED", "no"},
    // Host interfaces
    {1, "USB", "USB"},
    {2, "IP", "IP"},
    // Target interfaces
    {0, "JTAG", "JTAG"},
    {7, "cJTAG", "cJTAG"},
    {3, "FINE", "FINE"},
    {1, "SWD", "SWD"},
    // Trace sources
    {0, "TRACE_SOURCE_NONE", "None"},
    {1, "TRACE_SOURCE_ETM", "Trace Pins"},
    {2, "TRACE_SOURCE_ETB", "Trace Buffer"},
    {3, "TRACE_SOURCE_SWO", "SWO"},
    // Line-end formats
    {0, "EOL_FORMAT_WIN", "Windows format (CR+LF)"},
    {1, "EOL_FORMAT_UNIX", "Unix format (LF)"},
    {2, "EOL_FORMAT_MAC", "Mac format (CR)"},
    {3, "EOL_FORMAT_NONE", "None"},
    // Export flags
    {1, "EXPORT_FILE_PATHS", "Export file paths"},
    {2, "EXPORT_AS_CSV", "Export as CSV"},
    {4, "EXPORT_CSV_FUNCS", "Export Functions"},
    {8, "EXPORT_CSV_LINES", "Export Source Lines"},
    {16, "EXPORT_CSV_INSTS", "Export Instructions"},
    // CSV content kinds
    {0, "CSV_FUNCS", "Functions"},
    {1, "CSV_LINES", "Lines"},
    {2, "CSV_INSTS", "Instructions"},
    // Disassembly export flags (EXPORT_AS_CSV a second time, same value)
    {1, "REMOVE_TRAILING_NOPS", "Remove Trailing NOPs"},
    {2, "EXPORT_AS_CSV", "Export as CSV"},
    {4, "DEMANGLED_SYMBOL_NAMES", "Demangled Symbol Names"},
    // Download address kinds
    {0, "DL_PMA", "Phyiscal Memory Address"},
    {1, "DL_VMA", "Virtual Memory Address"},
    // Tracepoint operations
    {0, "TP_OP_START_TRACE", "Start"},
    {1, "TP_OP_STOP_TRACE", "Stop"},
    // Session-information flags
    {1, "DISABLE_SAVE_WINDOW_LAYOUT", "Do Not Save Window Layout"},
    {2, "DISABLE_SAVE_TABLE_LAYOUT", "Do Not Save Table Layout"},
    {4, "DISABLE_SAVE_OPEN_FILES", "Do Not Save Open Files"},
    {8, "DISABLE_SAVE_BREAKPOINTS", "Do Not Save Breakpoints"},
    {16, "DISABLE_SAVE_EXPRESSIONS", "Do Not Save Expressions"},
    {32, "DISABLE_SAVE_SELECTED_REGS", "Do Not Save Selected Registers"},
    {-1, "DISABLE_SAVE_ANY", "Do Not Save Any Session Information"},
    // Snapshot content flags; each log flag carries the text of the log it governs (32 terminal, 64 console)
    {1, "DISABLE_SAVE_TARGET_MEM", "Do Not Save Target Memory"},
    {2, "DISABLE_SAVE_TARGET_REGS", "Do Not Save Target Registers"},
    {4, "DISABLE_SAVE_TRACE", "Save trace data"},
    {8, "DISABLE_SAVE_POWER_TRACE", "Save power trace data"},
    {16, "DISABLE_SAVE_HSS", "Save symbol trace data"},
    {32, "DISABLE_SAVE_TERMINAL", "Save the terminal log"},
    {64, "DISABLE_SAVE_CONSOLE", "Save the console log"},
    // Power units
    {1000000, "POWER_UNIT_MICROAMPS", "uA"},
    {1000, "POWER_UNIT_MILLIAMPS", "mA"},
    // Call stack layouts
    {0, "LAYOUT_CURR_FRAME_ON_TOP", "Current Frame at Top"},
    {1, "LAYOUT_CURR_FRAME_ON_BOTTOM", "Current Frame at Bottom"},
    // Unwinding sources
    {0, "UNWINDING_SRC_AUTO", "Automatic"},
    {1, "UNWINDING_SRC_DWARF", "DWARF information"},
    {2, "UNWINDING_SRC_INST_ANALYSIS", "Instruction Analysis"},
    // Timestamp formats
    {0, "TIMESTAMP_FORMAT_OFF", "Timestamps Off"},
    {1, "TIMESTAMP_FORMAT_INST_CNT", "Instruction Count"},
    {2, "TIMESTAMP_FORMAT_CYCLES", "Cycles"},
    {3, "TIMESTAMP_FORMAT_TIME", "Time"},
    // Time origins
    {0, "TIME_ORIGIN_CPU_HALT", "CPU Halt"},
    {1, "TIME_ORIGIN_PROGRAM_START", "Program Start"},
    // Clear policies
    {0, "CLEAR_ON_RESET", "Clear On Reset"},
    {1, "CLEAR_ON_RESUME", "Clear On Resume"},
    {2, "CLEAR_NEVER", "Clear Never"},
    // ELF flags and classes
    {1, "ELF_BIT_OFFSET_CORRECTION", "Bit Offset Autocorrection"},
    {0, "ELF_CLASS_NONE", "Invalid ELF file class"},
    {1, "ELF_CLASS_32", "ELF file class 32 bit"},
    {2, "ELF_CLASS_64", "ELF file class 64 bit"},
};
// A row added or removed without a matching change of the count stops the build; the count also
// sets the room reserved in ScriptConst_InitTable.
static_assert(COUNTOF(kBuiltIn) == SCRIPT_CONST_BUILTIN_COUNT, "one row per built-in constant");

// Old names that project files may still use, tried in this order.
struct LEGACY_NAME {
  const char* Old;
  const char* Current;
};
// An old name leads to the current one by text, so the right-hand name has to be in the list,
// otherwise the lookup ends with -1. "AW_AUTO" thus gives the row of AW_ANY with value 0.
const LEGACY_NAME kLegacyNames[] = {
    {"RM_BREAK_AT_MAIN", "RM_BREAK_AT_SYMBOL"},
    {"AW_AUTO", "AW_ANY"},
    {"DISPLAY_FORMAT_AUTO", "DISPLAY_FORMAT_DEFAULT"},
    {"TIME_ORIGIN_FIRST_DATA_SAMPLE", "TIME_ORIGIN_PROGRAM_START"},
};

// A constant defined while the program runs owns its texts; the deque keeps every record in place.
struct OWNED_CONST {
  std::string Name;
  std::string DisplayText;
  // Points into the two strings above. Moving the object could move short texts that std::string
  // stores inside itself, so the container must not relocate its elements when it grows.
  SCRIPT_CONST Record;
};

// One list element with the texts the case-insensitive lookups compare, converted once.
struct LIST_ITEM {
  // Points to a built-in row or to a record in Owned; neither moves when Items reallocates, so
  // pointers handed out stay good.
  const SCRIPT_CONST* Record;
  QString Name;
  QString DisplayText;
};

struct CONST_LIST {
  std::vector<LIST_ITEM> Items;
  std::deque<OWNED_CONST> Owned;
};

// The list only grows and lives until exit.
CONST_LIST& List() {
  static CONST_LIST list;
  return list;
}

void Append(const SCRIPT_CONST* record) {
  List().Items.push_back(
      {record, QString::fromLatin1(record->Name), QString::fromLatin1(record->DisplayText)});
}

int IndexOfUnquoted(const QString& unquoted) {
  const std::vector<LIST_ITEM>& items = List().Items;
  for (size_t i = 0; i < items.size(); ++i) {
    // Row order outranks the kind of match, as both texts of a row are tried before the next row.
    // "None" therefore finds TRACE_SOURCE_NONE with value 0 and not EOL_FORMAT_NONE with value 3,
    // which stands further down.
    if (items[i].DisplayText.compare(unquoted, Qt::CaseInsensitive) == 0 ||
        items[i].Name.compare(unquoted, Qt::CaseInsensitive) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

int DigitValue(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  // Larger than the radixes 8, 10 and 16, so the one test against the radix rejects punctuation as
  // well as a digit such as 8 in an octal number.
  return 99;
}

// A whole text read as a C integer; false when it is none or its magnitude does not fit 64 bits.
bool ParseCInteger(const QString& text, I64* value) {
  qsizetype i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  int radix = 10;
  // The prefix sets the radix as in C: "0x1F" is 31, "010" is 8 and "08" is refused. A lone "0"
  // has no second character and stays decimal; "0x" alone has no digits left and fails at the size
  // test below.
  if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    radix = 16;
    i += 2;
  } else if (i + 1 < text.size() && text[i] == u'0') {
    radix = 8;
    ++i;
  }
  if (i >= text.size()) return false;
  U64 magnitude = 0;
  for (; i < text.size(); ++i) {
    const int d = DigitValue(text[i]);
    if (d >= radix) return false;
    // Tested before multiplying, because the unsigned product would wrap unnoticed. With radix 10
    // and 1844674407370955161 read so far, a 5 gives exactly the largest 64-bit value and passes,
    // since (18446744073709551615 - 5) / 10 is 1844674407370955161; a 6 lowers the limit to
    // 1844674407370955160 and is refused.
    if (magnitude > (~0ULL - static_cast<U64>(d)) / static_cast<U64>(radix)) return false;
    magnitude = magnitude * static_cast<U64>(radix) + static_cast<U64>(d);
  }
  // Beyond the signed range the bits wrap, so "0xFFFFFFFFFFFFFFFF" reads as -1 like the 64-bit value it is.
  *value = static_cast<I64>(negative ? 0 - magnitude : magnitude);
  return true;
}

}  // namespace

void ScriptConst_InitTable() {
  // Does its work once. The lookups and ScriptConst_Define reach it themselves, so no caller has
  // to set up the table.
  if (!List().Items.empty()) return;
  List().Items.reserve(2 * SCRIPT_CONST_BUILTIN_COUNT);
  for (const SCRIPT_CONST& c : kBuiltIn) Append(&c);
}

void ScriptConst_Define(const char* name, const char* displayText, I64 value) {
  // Built-in rows have to come first: a constant added to an empty list would keep
  // ScriptConst_InitTable from loading them. A lookup for a text shared with an earlier row still
  // finds the earlier one.
  ScriptConst_InitTable();
  OWNED_CONST& owned = List().Owned.emplace_back();
  owned.Name = name ? name : "";
  owned.DisplayText = displayText ? displayText : "";
  // Taken only after both strings have their final content, because a later assignment could move
  // the characters.
  owned.Record = {value, owned.Name.c_str(), owned.DisplayText.c_str()};
  Append(&owned.Record);
  // A loaded script knows the constant at once; without room in its heap it simply does not.
  if (Script_Context && name) Interp_AddConstant(Script_Context, owned.Record.Name, value);
}

int ScriptConst_IndexOf(const QString& text) {
  ScriptConst_InitTable();
  const int index = IndexOfUnquoted(Util_UnquoteString(text));
  if (index >= 0) return index;
  for (const LEGACY_NAME& pair : kLegacyNames) {
    if (text.compare(QLatin1String(pair.Old), Qt::CaseInsensitive) == 0)
      return IndexOfUnquoted(QLatin1String(pair.Current));
  }
  return -1;
}

const SCRIPT_CONST* ScriptConst_Find(const char* text) {
  if (!text) return nullptr;
  return ScriptConst_At(ScriptConst_IndexOf(QString::fromLatin1(text)));
}

I64 ScriptConst_GetValue(const QString& text) {
  const QString unquoted = Util_UnquoteString(text);
  // Constants come before numbers: "1" is answered by a truth word row, while "0x10" matches none
  // and is parsed as 16. A result of -1 can mean an unknown text or a real -1, such as the value
  // of DISABLE_SAVE_ANY.
  if (const SCRIPT_CONST* c = ScriptConst_At(ScriptConst_IndexOf(unquoted))) return c->Value;
  I64 value = 0;
  return ParseCInteger(unquoted, &value) ? value : -1;
}

const char* ScriptConst_GetDisplayText(const char* name) {
  const SCRIPT_CONST* c = ScriptConst_Find(name);
  return c ? c->DisplayText : "";
}

int ScriptConst_Count() {
  ScriptConst_InitTable();
  return static_cast<int>(List().Items.size());
}

const SCRIPT_CONST* ScriptConst_At(int index) {
  ScriptConst_InitTable();
  if (index < 0 || static_cast<size_t>(index) >= List().Items.size()) return nullptr;
  return List().Items[static_cast<size_t>(index)].Record;
}

const char* ScriptConst_LegacyPartner(const char* name) {
  if (!name) return nullptr;
  // Works in both directions, "AW_AUTO" giving "AW_ANY" and "AW_ANY" giving "AW_AUTO", and
  // compares with case, unlike ScriptConst_IndexOf. Names in neither column give null.
  for (const LEGACY_NAME& pair : kLegacyNames) {
    if (!qstrcmp(name, pair.Old)) return pair.Current;
    if (!qstrcmp(name, pair.Current)) return pair.Old;
  }
  return nullptr;
}

const char* ScriptConst_AccessTypeName(int value) {
  // The list cannot be searched by value instead, because groups share values: 1 is AT_WRITE_ONLY
  // here but also RM_BREAK_AT_SYMBOL. An unknown value gives an empty string, not null, in this
  // and the similar functions below.
  switch (value) {
    case 0:
      return "AT_READ_ONLY";
    case 1:
      return "AT_WRITE_ONLY";
    case 2:
      return "AT_READ_WRITE";
    case 3:
      return "AT_NO_ACCESS";
    default:
      return "";
  }
}

const char* ScriptConst_AccessWidthName(int value) {
  // Widths are byte counts with 0 for automatic, so 3 falls to the default and gives an empty
  // string.
  switch (value) {
    case 0:
      return "AW_ANY";
    case 1:
      return "AW_BYTE";
    case 2:
      return "AW_HALF_WORD";
    case 4:
      return "AW_WORD";
    default:
      return "";
  }
}

const char* ScriptConst_BpStateName(int value) {
  switch (value) {
    case 0:
      return "BP_STATE_OFF";
    case 1:
      return "BP_STATE_ON";
    case 2:
      return "BP_STATE_DISABLED";
    case 3:
      return "BP_STATE_ON_HIDDEN";
    case 4:
      return "BP_STATE_MIXED";
    case 5:
      return "BP_STATE_UNKNOWN";
    default:
      return "";
  }
}

const char* ScriptConst_BpTypeName(int value) {
  // The cases follow the values, while the built-in rows put RAM (4) before Flash (3); that order
  // matters for access by index, not for this mapping.
  switch (value) {
    case 0:
      return "BP_TYPE_ANY";
    case 1:
      return "BP_TYPE_HARD";
    case 2:
      return "BP_TYPE_SOFT";
    case 3:
      return "BP_TYPE_FLASH";
    case 4:
      return "BP_TYPE_RAM";
    case 5:
      return "BP_TYPE_PENDING";  // text lookups ignore case, so this finds BP_TYPE_Pending
    case 6:
      return "BP_TYPE_MIXED";
    default:
      return "";
  }
}

const char* ScriptConst_TargetIFName(int value) {
  // The values are not consecutive: 2 and 4 to 6 name no interface here and give an empty string.
  switch (value) {
    case 0:
      return "JTAG";
    case 1:
      return "SWD";
    case 3:
      return "FINE";
    case 7:
      return "cJTAG";
    default:
      return "";
  }
}

const char* ScriptConst_DisplayFormatName(int value) {
  // Values 2, 10 and 16 equal the number base they show; 8 is the character format and not octal.
  switch (value) {
    case 0:
      return "DISPLAY_FORMAT_DEFAULT";
    case 2:
      return "DISPLAY_FORMAT_BINARY";
    case 8:
      return "DISPLAY_FORMAT_CHAR";
    case 10:
      return "DISPLAY_FORMAT_DEC";
    case 16:
      return "DISPLAY_FORMAT_HEX";
    default:
      return "";
  }
}

const char* Util_DataEventErrorText(int code) {
  const U32 bits = static_cast<U32>(code);
  // The top bit marks an error and the low bits tell the reason. Alone it means an error without a
  // known reason; a code without it gives an empty text.
  if (bits == 0x80000000u) return "unknown error";
  if (!(bits & 0x80000000u)) return "";
  // Several bits can be set, and the first test that fits decides: 0x80000006 gives "no more
  // address comparison units", and 0x800000C0 the access mask text, because 0x80 is tested before
  // 0x40. An error with only other bits, such as 0x80000008, gives an empty text.
  if (bits & 0x01) return "no more events";
  if (bits & 0x02) return "no more address comparison units";
  if (bits & 0x04) return "no more data comparison units";
  if (bits & 0x20) return "address mask invalid or not supported by target device";
  if (bits & 0x80) return "access mask invalid or not supported by target device";
  if (bits & 0x40) return "value mask invalid or not supported by target device";
  return "";
}

const char* Util_SpeedToText(int speed, bool withUnit) {
  // Both 0 and 65535 are modes and not frequencies, so they are caught before formatting; 65535 Hz
  // can therefore not be shown as a number.
  if (speed == 0) return "Automatic";
  if (speed == 65535) return "Adaptive";
  if (speed < 0) return "0";
  // One buffer per thread: the GUI thread and the probe settings writer both ask.
  thread_local char buffer[2048];
  const QString text =
      withUnit ? Util_FormatWithUnit(static_cast<U64>(speed), -1, false, true, UNIT_TABLE_FREQUENCY)
               : QString::number(speed);
  // Cuts an overlong text and still terminates it. The next call on the same thread may overwrite
  // the buffer, so a caller keeping two results has to copy the first.
  qstrncpy(buffer, text.toLatin1().constData(), sizeof(buffer));
  return buffer;
}

int Util_TextToSpeed(const char* text) {
  if (!text) return -1;
  const QString t = QString::fromUtf8(text);
  // The words are the counterpart of Util_SpeedToText: "Automatic" and "Adaptive" come back as 0
  // and 65535. They are tested before the text is read as a number.
  if (t.compare(QLatin1String("Automatic"), Qt::CaseInsensitive) == 0 ||
      t.compare(QLatin1String("Auto"), Qt::CaseInsensitive) == 0)
    return 0;
  if (t.compare(QLatin1String("max"), Qt::CaseInsensitive) == 0) return 1000000;
  if (t.compare(QLatin1String("Adaptive"), Qt::CaseInsensitive) == 0) return 65535;
  bool ok = false;
  const double value = Util_TextToDouble(t, UNIT_TABLE_FREQUENCY, &ok);
  // A value outside int has no defined conversion; such a text is no speed.
  if (!ok || !std::isfinite(value) || value <= -2147483649.0 || value >= 2147483648.0) return -1;
  return static_cast<int>(value);
}

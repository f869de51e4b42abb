#include "project/sys_var.h"

#include <atomic>
#include <mutex>

namespace {

const char* const kSelection = "string selection";
const char* const kSigned = "signed int";
const char* const kUnsigned = "unsigned int";
const char* const kSpeed = "unsigned int";  // interface speeds: an "unsigned int" with a speed text
const char* const kU64 = "unsigned long long";
const char* const kString = "string";

const SYS_VAR_INFO kTable[SYS_VAR_COUNT] = {
    {0, "VAR_ACCESS_WIDTH", kSelection, "Automatic", "Automatic=0,1 Byte=1,2 Bytes=2,4 Bytes=4", 1},
    {1, "VAR_ALLOW_BMA_EMULATION", kSelection, "no", "no=0,yes=1", 1},
    {2, "VAR_BREAK_AT_THIS_SYMBOL", kString, "main", "SysVarMin=0,SysVarMax=0xFFFFFFFF", 1},
    {3, "VAR_STARTUP_COMPLETION_POINT", kString, "main", "SysVarMin=0,SysVarMax=0xFFFFFFFF", 1},
    {4, "VAR_MEM_ZONE_RUNNING", kString, "Default", "SysVarMin=0,SysVarMax=0xFFFFFFFF", 1},
    {5, "VAR_BREAK_AT_THIS_PC", kU64, "0xFFFFFFFFFFFFFFFF", "SysVarMin=0,SysVarMax=0xFFFFFFFFFFFFFFFF", 0},
    {6, "VAR_STARTUP_COMPLETION_PC", kU64, "0xFFFFFFFFFFFFFFFF", "SysVarMin=0,SysVarMax=0xFFFFFFFFFFFFFFFF",
     0},
    {7, "VAR_INITIAL_PROGRAM_OP_COMPLETE", kUnsigned, "0", "SysVarMin=0,SysVarMax=0xFFFFFFFF", 0},
    {8, "VAR_STARTUP_COMPLETE", kUnsigned, "0", "SysVarMin=0,SysVarMax=0xFFFFFFFF", 0},
    {9, "VAR_FLAG_ATTACHED", kUnsigned, "0", "SysVarMin=0,SysVarMax=0xFFFFFFFF", 0},
    {10, "VAR_CONNECTED", kUnsigned, "0", "SysVarMin=0,SysVarMax=0xFFFFFFFF", 0},
    {11, "VAR_BREAKPOINT_TYPE", kSelection, "Any", "Any=0,Hardware=1,Software=2", 1},
    {12, "VAR_CONNECT_MODE", kSelection, "Download & Reset Program",
     "Download & Reset Program=0,Attach to Running Program=1,Attach & Halt Program=2", 0},
    {13, "VAR_RUN_TO_SYMBOL_DONE", kUnsigned, "0", "SysVarMin=0,SysVarMax=0xFFFFFFFF", 0},
    {14, "VAR_HSS_SPEED", kSelection, "1 kHz",
     "Off=0,1 Hz=1,2 Hz=2,5 Hz=5,10 Hz=10,20 Hz=20,50 Hz=50,100 Hz=100,200 Hz=200,500 Hz=500,1 kHz=1000,2 "
     "kHz=2000,5 kHz=5000,10 kHz=10000,max=1000000",
     0},
    {15, "VAR_POWER_SAMPLING_SPEED", kSelection, "Off",
     "Off=0,1 kHz=1000,2 kHz=2000,4 kHz=4000,5 kHz=5000,10 kHz=10000,12.5 kHz=12500,20 kHz=20000,25 "
     "kHz=25000,33.3 kHz=33333,50 kHz=50000,100 kHz=100000,200 kHz=200000",
     0},
    {16, "VAR_RESET_MODE", kSelection, "Reset & Break At Symbol",
     "Reset & Halt=0,Reset & Break At Symbol=1,Reset & Run=2", 1},
    {17, "VAR_KVX_ENABLED", kSelection, "no", "no=0,yes=1", 0},
    {18, "VAR_SWO_CPU_SPEED", kSpeed, "0", "SysVarMin=0,SysVarMax=2000000000", 0},
    {19, "VAR_SWO_SPEED", kSpeed, "0", "SysVarMin=0,SysVarMax=2000000000", 0},
    {20, "VAR_SWO_PORTMASK", kUnsigned, "1", "SysVarMin=0,SysVarMax=0xFFFFFFFF", 0},
    {21, "VAR_TARGET_POWER_ON", kSelection, "no", "no=0,yes=1", 1},
    {22, "VAR_TIF_SPEED", kSelection, "Auto Speed",
     "Auto Speed=0,Adaptive Speed=0xFFFF,1 kHz=1000,2 kHz=2000,5 kHz=5000,10 kHz=10000,20 kHz=20000,50 "
     "kHz=50000,100 kHz=100000,200 kHz=200000,500 kHz=500000,1 MHz=1000000,2 MHz=2000000,3 MHz=3000000,4 "
     "MHz=4000000,5 MHz=5000000,8 MHz=8000000,10 MHz=10000000,12 MHz=12000000,15 MHz=15000000,20 "
     "MHz=20000000,25 MHz=25000000,50 MHz=50000000",
     0},
    {23, "VAR_TIF_SCAN_CHAIN_POS", kUnsigned, "0", "SysVarMin=0,SysVarMax=1000000000", 0},
    {24, "VAR_TIF_SCAN_CHAIN_LEN", kUnsigned, "0", "SysVarMin=0,SysVarMax=1000000000", 0},
    {25, "VAR_TRACE_SOURCE", kSelection, "None", "None=0,Trace Pins=1,Trace Buffer=2,SWO=3", 0},
    {26, "VAR_TRACE_PORT_WIDTH", kSelection, "4 bit", "1 bit=1,2 bit=2,4 bit=4", 0},
    {27, "VAR_TRACE_OVERRIDE_TIMINGS", kSelection, "no", "no=0,yes=1", 0},
    {28, "VAR_TRACE_PORT_DELAY_0", kSigned, "2000", "SysVarMin=-100000,SysVarMax=100000", 0},
    {29, "VAR_TRACE_PORT_DELAY_1", kSigned, "2000", "SysVarMin=-100000,SysVarMax=100000", 0},
    {30, "VAR_TRACE_PORT_DELAY_2", kSigned, "2000", "SysVarMin=-100000,SysVarMax=100000", 0},
    {31, "VAR_TRACE_PORT_DELAY_3", kSigned, "2000", "SysVarMin=-100000,SysVarMax=100000", 0},
    {32, "VAR_TRACE_CORE_CLOCK", kU64, "0x5F5E100", "SysVarMin=0,SysVarMax=0xFFFFFFFFFFFFFFFF", 0},
    {33, "VAR_TRACE_TIMESTAMPS_ENABLED", kSelection, "yes", "no=0,yes=1", 0},
    {34, "VAR_TRACE_MAX_INST_CNT", kU64, "0x989680", "SysVarMin=0,SysVarMax=0xFFFFFFFFFFFFFFFF", 0},
    {35, "VAR_TRACE_FILE_ENABLED", kSelection, "no", "no=0,yes=1", 0},
    {36, "VAR_TRACE_FILE_PATH", kString, "", "SysVarMin=0,SysVarMax=0xFFFFFFFF", 0},
    {37, "VAR_TRACE_FILE_MAX_SIZE", kU64, "0xEE6B2800", "SysVarMin=0,SysVarMax=0xFFFFFFFFFFFFFFFF", 0},
    {38, "VAR_TRACE_FILE_KEEP_START", kSelection, "yes", "no=0,yes=1", 0},
    {39, "VAR_VERIFY_DOWNLOAD", kSelection, "yes", "no=0,yes=1", 1},
    {40, "VAR_ALLOW_ENUMERATE_EMUS", kSelection, "yes", "no=0,yes=1", 0},
    {41, "VAR_DASM_FLAGS", kUnsigned, "10", "SysVarMin=0,SysVarMax=0xFFFFFFFF", 0},
    {42, "VAR_DOWNLOAD_ADDR", kSelection, "Phyiscal memory address",
     "Phyiscal memory address=0,Virtual memory address=1", 1},
    {43, "VAR_CONTEXT_AWARE_STEPPING", kSelection, "no", "no=0,yes=1", 1},
    {44, "VAR_CALLSTACK_UNWIND_INFO_SRC", kSelection, "Automatic",
     "Automatic=0,DWARF information=1,Instruction Analysis=2", 1},
    {45, "PREF_ASK_MAX_SYM_MEMBERS", kSelection, "yes", "no=0,yes=1", 0},
    {46, "PREF_BIN_BLOCK_SEPARATOR", kSelection, "Half Space",
     "None=0,Half Space=1,Space=2,Comma=3,Colon=4,Underscore=5,Tick=6", 0},
    {47, "PREF_CG_GROUP_BY_ROOT_FUNCS", kSelection, "yes", "no=0,yes=1", 0},
    {48, "PREF_CALLSTACK_LAYOUT", kSelection, "Current Frame at Top",
     "Current Frame at Top=0,Current Frame at Bottom=1", 0},
    {49, "PREF_CALLSTACK_DEPTH_LIMIT", kUnsigned, "50", "SysVarMin=0,SysVarMax=100000", 0},
    {50, "PREF_CALLSTACK_SHOW_PARAM_NAMES", kSelection, "no", "no=0,yes=1", 0},
    {51, "PREF_CALLSTACK_SHOW_PARAM_VALUES", kSelection, "no", "no=0,yes=1", 0},
    {52, "PREF_CALLSTACK_SHOW_PARAM_TYPES", kSelection, "no", "no=0,yes=1", 0},
    {53, "PREF_DEC_BLOCK_SEPARATOR", kSelection, "Half Space",
     "None=0,Half Space=1,Space=2,Comma=3,Colon=4,Underscore=5,Tick=6", 0},
    {54, "PREF_DIALOG_SHOW_DNSA", kSelection, "yes", "no=0,yes=1", 0},
    {55, "PREF_DATA_SAMPLING_DATA_LIMIT", kU64, "16000", "SysVarMin=0,SysVarMax=0xFFFFFFFFFFFFFFFF", 0},
    {56, "PREF_FILTER_BARS_DISABLED", kSelection, "no", "no=0,yes=1", 0},
    {57, "PREF_TOTAL_VALUE_BARS_DISABLED", kSelection, "no", "no=0,yes=1", 0},
    {58, "PREF_HEX_BLOCK_SEPARATOR", kSelection, "Half Space",
     "None=0,Half Space=1,Space=2,Comma=3,Colon=4,Underscore=5,Tick=6", 0},
    {59, "PREF_HIDE_MEMBER_FUNCS", kSelection, "no", "no=0,yes=1", 0},
    {60, "PREF_HIDE_MAPPING_SYMBOL_LABELS", kSelection, "no", "no=0,yes=1", 0},
    {61, "PREF_INDENT_INLINE_ASSEMBLY", kSelection, "yes", "no=0,yes=1", 0},
    {62, "PREF_LINE_NUMBER_FREQ", kSelection, "All Lines",
     "Off=0,Current Line=1,All Lines=2,Every 5 Lines=3,Every 10 Lines=4", 0},
    {63, "PREF_LOCK_HEADER_BAR", kSelection, "yes", "no=0,yes=1", 0},
    {64, "PREF_MAX_SYMBOL_MEMBERS", kUnsigned, "512", "SysVarMin=0,SysVarMax=100000", 0},
    {65, "PREF_MAX_STRING_LEN", kUnsigned, "32", "SysVarMin=0,SysVarMax=100000", 0},
    {66, "PREF_MAX_STRUCT_DEPTH", kUnsigned, "3", "SysVarMin=1,SysVarMax=100", 0},
    {67, "PREF_MAX_POWER_SAMPLES", kU64, "0x989680", "SysVarMin=0,SysVarMax=0xFFFFFFFFFFFFFFFF", 0},
    {68, "PREF_PREFIX_FUNC_CLASS_NAMES", kSelection, "yes", "no=0,yes=1", 0},
    {69, "PREF_RESET_DIALOG_DNSA", kSelection, "no", "no=0,yes=1", 0},
    {70, "PREF_RESTRICT_SRC_EDIT", kSelection, "no restriction",
     "no restriction=0,not while debugging=1,never allow editing=2", 0},
    {71, "PREF_RESIZE_COL_ON_EXPAND", kSelection, "no", "no=0,yes=1", 0},
    {72, "PREF_RESIZE_COL_ON_COLLAPSE", kSelection, "no", "no=0,yes=1", 0},
    {73, "PREF_SHOW_ASM_SOURCE", kSelection, "yes", "no=0,yes=1", 0},
    {74, "PREF_SHOW_ASM_LABELS", kSelection, "yes", "no=0,yes=1", 0},
    {75, "PREF_SHOW_EXP_INDICATORS", kSelection, "yes", "no=0,yes=1", 0},
    {76, "PREF_SHOW_BP_BAR_SRC", kSelection, "yes", "no=0,yes=1", 0},
    {77, "PREF_SHOW_BP_BAR_ASM", kSelection, "yes", "no=0,yes=1", 0},
    {78, "PREF_SHOW_EXEC_COUNTERS_SRC", kSelection, "no", "no=0,yes=1", 0},
    {79, "PREF_SHOW_EXEC_COUNTERS_ASM", kSelection, "no", "no=0,yes=1", 0},
    {80, "PREF_SHOW_PROGBAR_WHILE_RUNNING", kSelection, "no", "no=0,yes=1", 0},
    {81, "PREF_SHOW_PROJECT_WARNINGS_DIALOG", kSelection, "yes", "no=0,yes=1", 0},
    {82, "PREF_SHOW_CHAR_TEXT", kSelection, "yes", "no=0,yes=1", 0},
    {83, "PREF_SHOW_SHORT_TEXT", kSelection, "no", "no=0,yes=1", 0},
    {84, "PREF_SHOW_INT_TEXT", kSelection, "no", "no=0,yes=1", 0},
    {85, "PREF_SHOW_CHAR_PTR_TEXT", kSelection, "yes", "no=0,yes=1", 0},
    {86, "PREF_SHOW_SHORT_PTR_TEXT", kSelection, "no", "no=0,yes=1", 0},
    {87, "PREF_SHOW_INT_PTR_TEXT", kSelection, "no", "no=0,yes=1", 0},
    {88, "PREF_SHOW_TOOLTIPS", kSelection, "yes", "no=0,yes=1", 0},
    {89, "PREF_SHOW_TIMESTAMPS_CONSOLE", kSelection, "no", "no=0,yes=1", 0},
    {90, "PREF_SHOW_ENCODINGS_ASM", kSelection, "no", "no=0,yes=1", 0},
    {91, "PREF_SHOW_ENCODINGS_ITRACE", kSelection, "no", "no=0,yes=1", 0},
    {92, "PREF_SHOW_ENCODINGS_SRC", kSelection, "no", "no=0,yes=1", 0},
    {93, "PREF_SHOW_PSEUDO_INSTS", kSelection, "yes", "no=0,yes=1", 0},
    {94, "PREF_SHOW_FUNC_TYPE_SIGNATURES", kSelection, "yes", "no=0,yes=1", 0},
    {95, "PREF_DOC_TAB_CYCLE_WIDGET_ENABLED", kSelection, "yes", "no=0,yes=1", 0},
    {96, "PREF_START_WITH_MOST_RECENT_PROJ", kSelection, "no", "no=0,yes=1", 0},
    {97, "PREF_SESSION_SAVE_FLAGS", kUnsigned, "0", "SysVarMin=0,SysVarMax=0xFFFFFFFF", 0},
    {98, "PREF_TAB_SPACING", kSelection, "2", "0=0,1=1,2=2,3=3,4=4,5=5,6=6,7=7,8=8", 0},
    {99, "PREF_TERMINAL_EOL_FORMAT", kSelection, "Unix format (LF)",
     "Windows format (CR+LF)=0,Unix format (LF)=1,Mac format (CR)=2,None=3", 0},
    {100, "PREF_TERMINAL_ECHO_INPUT", kSelection, "no", "no=0,yes=1", 0},
    {101, "PREF_TERMINAL_ZERO_TERM_INPUT", kSelection, "no", "no=0,yes=1", 0},
    {102, "PREF_TERMINAL_CLEAR_ON_RESET", kSelection, "no", "no=0,yes=1", 0},
    {103, "PREF_TERMINAL_NO_CONTROL_CHARS", kSelection, "yes", "no=0,yes=1", 0},
    {104, "PREF_TERMINAL_DATA_LIMIT", kUnsigned, "10000", "SysVarMin=0,SysVarMax=0xFFFFFFFF", 0},
    {105, "PREF_TIMESTAMP_FORMAT", kSelection, "Time", "Off=0,Instruction Count=1,Cycles=2,Time=3", 0},
    {106, "PREF_TIMELINE_CURSOR_LABELS", kSelection, "All",
     "None=0,Sample=1,Hover=2,Sample + Hover=3,Reference=4,Sample + Reference=5,Hover + Reference=6,All=7",
     0},
    {107, "PREF_TIMELINE_WHEEL_MODE", kSelection, "Scroll Time-Axis",
     "Scroll Time-Axis=0,Scroll Y-Axis=3,Zoom Time-Axis=1,Zoom Y-Axis=4,None=2", 0},
    {108, "PREF_TIMELINE_TIME_ORIGIN", kSelection, "Program Start", "CPU Halt=0,Program Start=1", 0},
    {109, "PREF_TIMELINE_AUTO_SCROLL", kSelection, "yes", "no=0,yes=1", 0},
    {110, "PREF_TIMELINE_CLEAR_EVENT", kSelection, "Clear On Reset",
     "Clear On Reset=0,Clear On Resume=1,Clear Never=2", 0},
    {111, "PREF_PLUGIN_FUNC_EXEC_TIME_LIMIT", kUnsigned, "0", "SysVarMin=0,SysVarMax=0xFFFFFFFF", 0},
    {112, "PREF_DASM_REG_NAME_FORMAT", kSelection, "ABI", "ABI=0,Numeric=1", 0},
    {113, "PREF_EXEC_PROFILE_RESPECTS_FILTERS", kSelection, "yes", "no=0,yes=1", 0},
    {114, "PREF_AUTO_CREATE_DIR_PATHS", kSelection, "yes", "no=0,yes=1", 0},
    {115, "PREF_DISABLE_TARGET_EXCEPTION_DLG", kSelection, "no", "no=0,yes=1", 0},
    {116, "PREF_CP_HIGHLIGHT_SRC", kSelection, "yes", "no=0,yes=1", 0},
    {117, "PREF_CP_HIGHLIGHT_ASM", kSelection, "yes", "no=0,yes=1", 0},
    {118, "PREF_CP_SHOW_ENCODINGS", kSelection, "no", "no=0,yes=1", 0},
    {119, "PREF_CP_SHOW_LINE_NUMBERS", kSelection, "yes", "no=0,yes=1", 0},
    {120, "PREF_CP_SHOW_BP", kSelection, "yes", "no=0,yes=1", 0},
    {121, "PREF_TRACE_SYNC_WITH_CODE", kSelection, "yes", "no=0,yes=1", 0},
};

// Current values, read by the probe thread too: one atomic word each.
std::atomic<I64> g_current[SYS_VAR_COUNT];
std::once_flag g_init;

void FillDefaults() {
  for (U32 id = 0; id < SYS_VAR_COUNT; ++id)
    g_current[id].store(SysVar_GetDefault(&kTable[id]), std::memory_order_relaxed);
}

// The values start as the defaults, on first use.
void EnsureInitialised() { std::call_once(g_init, FillDefaults); }

bool IsRange(const QString& list) {
  return list.contains(QLatin1String("SysVarMin"), Qt::CaseInsensitive) ||
         list.contains(QLatin1String("SysVarMax"), Qt::CaseInsensitive);
}

}  // namespace

const SYS_VAR_INFO* SysVar_GetInfo(int id) {
  return id >= 0 && id < static_cast<int>(SYS_VAR_COUNT) ? &kTable[id] : nullptr;
}

bool SysVar_IsStringType(const SYS_VAR_INFO* info) {
  return info && info->TypeName && QLatin1String(info->TypeName) == QLatin1String(kString);
}

bool SysVar_IsSelection(const SYS_VAR_INFO* info) {
  if (!info) return false;
  if (info->TypeName)
    return QLatin1String(info->TypeName).compare(QLatin1String(kSelection), Qt::CaseInsensitive) == 0;
  return info->ValueList && !IsRange(QString::fromUtf8(info->ValueList));
}

QStringList SysVar_GetValueNames(const SYS_VAR_INFO* info) {
  if (!SysVar_IsSelection(info) || !info->ValueList) return {};
  QStringList names = QString::fromUtf8(info->ValueList).split(QLatin1Char(','));
  for (QString& item : names) {
    const qsizetype equals = item.indexOf(QLatin1Char('='));
    if (equals >= 0) item.truncate(equals);
  }
  return names;
}

QList<I64> SysVar_GetValueCodes(const SYS_VAR_INFO* info) {
  QList<I64> codes;
  if (!info || !info->ValueList) return codes;
  for (const QString& item : QString::fromUtf8(info->ValueList).split(QLatin1Char(','))) {
    const qsizetype equals = item.indexOf(QLatin1Char('='));
    bool ok = false;
    const I64 code = (equals >= 0 ? item.mid(equals + 1) : item).toLongLong(&ok, 0);
    codes.append(ok ? code : 0);
  }
  return codes;
}

I64 SysVar_GetDefault(const SYS_VAR_INFO* info) {
  if (!info || SysVar_IsStringType(info) || !info->DefaultText) return 0;
  const QString text = QString::fromUtf8(info->DefaultText);
  if (SysVar_IsSelection(info)) {
    const qsizetype position = SysVar_GetValueNames(info).indexOf(text);
    const QList<I64> codes = SysVar_GetValueCodes(info);
    return position >= 0 && position < codes.size() ? codes[position] : 0;
  }
  bool ok = false;
  const U64 value = text.toULongLong(&ok, 0);
  return ok ? static_cast<I64>(value) : 0;
}

int SysVar_SetValue(const SYS_VAR_INFO* info, I64 value) {
  if (!info || SysVar_IsStringType(info)) return -1;
  EnsureInitialised();
  g_current[info->Id].store(value, std::memory_order_relaxed);
  return 0;
}

void SysVar_ResetToDefaults() {
  std::call_once(g_init, [] {});
  FillDefaults();
}

bool SysVar_GetIntValue(I32 id, I64* value) {
  const SYS_VAR_INFO* info = SysVar_GetInfo(id);
  if (!info || SysVar_IsStringType(info) || !value) return false;
  EnsureInitialised();
  *value = g_current[id].load(std::memory_order_relaxed);
  return true;
}

QString SysVar_GetName(I32 id) {
  const SYS_VAR_INFO* info = SysVar_GetInfo(id);
  return info ? QString::fromLatin1(info->Name) : QString();
}

QString SysVar_GetValueName(I32 id, I64 value) {
  const SYS_VAR_INFO* info = SysVar_GetInfo(id);
  const QStringList names = SysVar_GetValueNames(info);
  const QList<I64> codes = SysVar_GetValueCodes(info);
  for (qsizetype i = 0; i < names.size() && i < codes.size(); ++i)
    if (codes[i] == value) return names[i];
  return QString();
}

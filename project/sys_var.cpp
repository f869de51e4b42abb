/*
 * Holds the debugger's numbered system variables and their default, current and saved values, and
 * converts them to and from text. A table row ties each id to its name, type, value list and three
 * value slots. Callers get a row by id or name, then read, format, parse or set it through the
 * functions here, which go by the row's type. The values are built from the table's texts on first
 * use. A reset restores the defaults and binds three interface variables to the probe object;
 * preferences travel between the saved values and the application's data store. A shared set
 * records which variables were changed.
 */
#include "project/sys_var.h"

#include <QHash>
#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

#include "foundation/app_data.h"
#include "project/sys_var_types.h"
#include "script/script_const.h"
#include "target/device.h"

namespace {

// The three value blocks: defaults (built from the table's texts on first use), current and saved values.
SYS_VAR_VALUE g_default[SYS_VAR_COUNT];
// Read and write these through the row's Current pointer, not by index: after a reset the rows of
// the three probe-bound variables point into the device object and their entries here no longer
// count.
SYS_VAR_VALUE g_current[SYS_VAR_COUNT];
// The values the preference store is written from. Setting a variable reaches this block only when
// the caller asks for it with alsoSaved, so a current value can differ from its saved one for a
// whole session.
SYS_VAR_VALUE g_saved[SYS_VAR_COUNT];

// ID picks the entry in all three value blocks, while lookups take a row by its position in the
// table. Rows therefore have to stand in id order without gaps: a row placed at the wrong position
// would be returned for another variable's id, and a row left out at the end would be zero-filled,
// with a null default slot that the first initialisation writes through.
#define ROW(ID, NAME, TYPE, DEFAULT, LIST, DIALOG, DISPLAY, DESCRIPTION)                               \
  {                                                                                                    \
    ID, NAME, DESCRIPTION, &TYPE, &g_current[ID], &g_default[ID], &g_saved[ID], DIALOG, DISPLAY, LIST, \
        DEFAULT                                                                                        \
  }

// Not const: a reset points the current values of the interface speed and scan-chain variables at the
// probe object.
SYS_VAR_INFO g_table[SYS_VAR_COUNT] = {
    ROW(0, "VAR_ACCESS_WIDTH", SysVarType_Selection, "Automatic", "Automatic=0,1 Byte=1,2 Bytes=2,4 Bytes=4",
        1, "MemoryAccessWidth", "Default memory access width"),
    ROW(1, "VAR_ALLOW_BMA_EMULATION", SysVarType_Selection, "no", "no=0,yes=1", 1, "AllowEmulationOfBMA",
        "Allow background memory access emulation (halt mode)"),
    ROW(2, "VAR_BREAK_AT_THIS_SYMBOL", SysVarType_String, "main", "SysVarMin=0,SysVarMax=0xFFFFFFFF", 1,
        "BreakAtThisSymbol", "Break at this symbol on debug session start"),
    ROW(3, "VAR_STARTUP_COMPLETION_POINT", SysVarType_String, "main", "SysVarMin=0,SysVarMax=0xFFFFFFFF", 1,
        "StartupCompletionPoint", "Program execution point where memory init is complete"),
    ROW(4, "VAR_MEM_ZONE_RUNNING", SysVarType_String, "Default", "SysVarMin=0,SysVarMax=0xFFFFFFFF", 1,
        "MemZoneRunning", "Default memory zone accessed when the program is running"),
    ROW(5, "VAR_BREAK_AT_THIS_PC", SysVarType_Wide, "0xFFFFFFFFFFFFFFFF",
        "SysVarMin=0,SysVarMax=0xFFFFFFFFFFFFFFFF", 0, "BreakAtThisPC",
        "Break at this PC on debug session start"),
    ROW(6, "VAR_STARTUP_COMPLETION_PC", SysVarType_Wide, "0xFFFFFFFFFFFFFFFF",
        "SysVarMin=0,SysVarMax=0xFFFFFFFFFFFFFFFF", 0, "StartupCompletionPC",
        "PC where memory initialization is completed"),
    ROW(7, "VAR_INITIAL_PROGRAM_OP_COMPLETE", SysVarType_Unsigned, "0", "SysVarMin=0,SysVarMax=0xFFFFFFFF", 0,
        "InitialProgramOpComplete", "Set when the initial program operation was completed"),
    ROW(8, "VAR_STARTUP_COMPLETE", SysVarType_Unsigned, "0", "SysVarMin=0,SysVarMax=0xFFFFFFFF", 0,
        "StartupComplete", "Set when the debuggee has reached/passed the startup point"),
    ROW(9, "VAR_FLAG_ATTACHED", SysVarType_Unsigned, "0", "SysVarMin=0,SysVarMax=0xFFFFFFFF", 0,
        "FlagAttached", "Set when the debugger has attached to a running debuggee"),
    ROW(10, "VAR_CONNECTED", SysVarType_Unsigned, "0", "SysVarMin=0,SysVarMax=0xFFFFFFFF", 0, "Connected",
        "Set when the debugger is connected to the debuggee"),
    ROW(11, "VAR_BREAKPOINT_TYPE", SysVarType_Selection, "Any", "Any=0,Hardware=1,Software=2", 1,
        "BreakpointType", "Permitted breakpoint implementation type"),
    ROW(12, "VAR_CONNECT_MODE", SysVarType_Selection, "Download & Reset Program",
        "Download & Reset Program=0,Attach to Running Program=1,Attach & Halt Program=2", 0, "ConnectMode",
        "Connection mode"),
    ROW(13, "VAR_RUN_TO_SYMBOL_DONE", SysVarType_Unsigned, "0", "SysVarMin=0,SysVarMax=0xFFFFFFFF", 0,
        "Breaked at symbol", "Set when the debugger has breaked at symbol"),
    ROW(14, "VAR_HSS_SPEED", SysVarType_Selection, "1 kHz",
        "Off=0,1 Hz=1,2 Hz=2,5 Hz=5,10 Hz=10,20 Hz=20,50 Hz=50,100 Hz=100,200 Hz=200,500 Hz=500,1 kHz=1000,2 "
        "kHz=2000,5 kHz=5000,10 kHz=10000,max=1000000",
        0, "HSSSpeed", "Data sampling speed"),
    ROW(15, "VAR_POWER_SAMPLING_SPEED", SysVarType_Selection, "Off",
        "Off=0,1 kHz=1000,2 kHz=2000,4 kHz=4000,5 kHz=5000,10 kHz=10000,12.5 kHz=12500,20 kHz=20000,25 "
        "kHz=25000,33.3 kHz=33333,50 kHz=50000,100 kHz=100000,200 kHz=200000",
        0, "Power sampling speed", "Power sampling speed"),
    ROW(16, "VAR_RESET_MODE", SysVarType_Selection, "Reset & Break At Symbol",
        "Reset & Halt=0,Reset & Break At Symbol=1,Reset & Run=2", 1, "ResetMode", "Reset mode"),
    ROW(17, "VAR_KVX_ENABLED", SysVarType_Selection, "no", "no=0,yes=1", 0, "KVXEnabled",
        "Enable / Disable KVX"),
    ROW(18, "VAR_SWO_CPU_SPEED", SysVarType_Speed, "0", "SysVarMin=0,SysVarMax=2000000000", 0, "SWOCpuSpeed",
        "SWO cpu frequency parameter"),
    ROW(19, "VAR_SWO_SPEED", SysVarType_Speed, "0", "SysVarMin=0,SysVarMax=2000000000", 0, "SWOSpeed",
        "SWO data transmission speed"),
    ROW(20, "VAR_SWO_PORTMASK", SysVarType_Unsigned, "1", "SysVarMin=0,SysVarMax=0xFFFFFFFF", 0,
        "SWOPortMask", "SWO stimulus port mask"),
    ROW(21, "VAR_TARGET_POWER_ON", SysVarType_Selection, "no", "no=0,yes=1", 1, "TargetPowerOn",
        "Quorix / Zentrix supplies power to the target"),
    ROW(22, "VAR_TIF_SPEED", SysVarType_Selection, "Auto Speed",
        "Auto Speed=0,Adaptive Speed=0xFFFF,1 kHz=1000,2 kHz=2000,5 kHz=5000,10 kHz=10000,20 kHz=20000,50 "
        "kHz=50000,100 kHz=100000,200 kHz=200000,500 kHz=500000,1 MHz=1000000,2 MHz=2000000,3 MHz=3000000,4 "
        "MHz=4000000,5 MHz=5000000,8 MHz=8000000,10 MHz=10000000,12 MHz=12000000,15 MHz=15000000,20 "
        "MHz=20000000,25 MHz=25000000,50 MHz=50000000",
        0, "TIFSpeedHZ", "Target interface speed"),
    ROW(23, "VAR_TIF_SCAN_CHAIN_POS", SysVarType_Unsigned, "0", "SysVarMin=0,SysVarMax=1000000000", 0,
        "ScanChainPosition", "JTAG scan-chain position"),
    ROW(24, "VAR_TIF_SCAN_CHAIN_LEN", SysVarType_Unsigned, "0", "SysVarMin=0,SysVarMax=1000000000", 0,
        "ScanChainLength", "JTAG scan-chain length"),
    ROW(25, "VAR_TRACE_SOURCE", SysVarType_Selection, "None", "None=0,Trace Pins=1,Trace Buffer=2,SWO=3", 0,
        "TraceSource", "Trace source"),
    ROW(26, "VAR_TRACE_PORT_WIDTH", SysVarType_Selection, "4 bit", "1 bit=1,2 bit=2,4 bit=4", 0,
        "TracePortWidth", "Trace port width"),
    ROW(27, "VAR_TRACE_OVERRIDE_TIMINGS", SysVarType_Selection, "no", "no=0,yes=1", 0, "TraceOverrideTimings",
        "Override trace timings"),
    ROW(28, "VAR_TRACE_PORT_DELAY_0", SysVarType_Signed, "2000", "SysVarMin=-100000,SysVarMax=100000", 0,
        "TracePortDelay0", "Trace port data line 0 delay [ps]"),
    ROW(29, "VAR_TRACE_PORT_DELAY_1", SysVarType_Signed, "2000", "SysVarMin=-100000,SysVarMax=100000", 0,
        "TracePortDelay1", "Trace port data line 1 delay [ps]"),
    ROW(30, "VAR_TRACE_PORT_DELAY_2", SysVarType_Signed, "2000", "SysVarMin=-100000,SysVarMax=100000", 0,
        "TracePortDelay2", "Trace port data line 2 delay [ps]"),
    ROW(31, "VAR_TRACE_PORT_DELAY_3", SysVarType_Signed, "2000", "SysVarMin=-100000,SysVarMax=100000", 0,
        "TracePortDelay3", "Trace port data line 3 delay [ps]"),
    ROW(32, "VAR_TRACE_CORE_CLOCK", SysVarType_Wide, "0x5F5E100", "SysVarMin=0,SysVarMax=0xFFFFFFFFFFFFFFFF",
        0, "TraceCoreClock", "CPU Clock [Hz]"),
    ROW(33, "VAR_TRACE_TIMESTAMPS_ENABLED", SysVarType_Selection, "yes", "no=0,yes=1", 0,
        "TraceTimeStampsEnabled", "Enable / Disable ITM timestamps"),
    ROW(34, "VAR_TRACE_MAX_INST_CNT", SysVarType_Wide, "0x989680", "SysVarMin=0,SysVarMax=0xFFFFFFFFFFFFFFFF",
        0, "TraceMaxInstCnt", "Maximum number of traced instructions"),
    ROW(35, "VAR_TRACE_FILE_ENABLED", SysVarType_Selection, "no", "no=0,yes=1", 0, "TraceFileEnabled",
        "Enable / Disable trace file"),
    ROW(36, "VAR_TRACE_FILE_PATH", SysVarType_String, "", "SysVarMin=0,SysVarMax=0xFFFFFFFF", 0,
        "TraceFilePath", "Trace file path"),
    ROW(37, "VAR_TRACE_FILE_MAX_SIZE", SysVarType_Wide, "0xEE6B2800",
        "SysVarMin=0,SysVarMax=0xFFFFFFFFFFFFFFFF", 0, "TraceFileMaxSize", "Maximum trace file size (bytes)"),
    ROW(38, "VAR_TRACE_FILE_KEEP_START", SysVarType_Selection, "yes", "no=0,yes=1", 0, "TraceFileKeepStart",
        "Stop recording when file size reached"),
    ROW(39, "VAR_VERIFY_DOWNLOAD", SysVarType_Selection, "yes", "no=0,yes=1", 1, "VerifyDownload",
        "Verify download of program images"),
    ROW(40, "VAR_ALLOW_ENUMERATE_EMUS", SysVarType_Selection, "yes", "no=0,yes=1", 0, "AllowEnumerateEmus",
        "Allow enumeration of connected emulators"),
    ROW(41, "VAR_DASM_FLAGS", SysVarType_Unsigned, "10", "SysVarMin=0,SysVarMax=0xFFFFFFFF", 0,
        "Disassembler options", "Disassembler options"),
    ROW(42, "VAR_DOWNLOAD_ADDR", SysVarType_Selection, "Phyiscal memory address",
        "Phyiscal memory address=0,Virtual memory address=1", 1, "Download memory address",
        "Download Memory Address"),
    ROW(43, "VAR_CONTEXT_AWARE_STEPPING", SysVarType_Selection, "no", "no=0,yes=1", 1,
        "Context aware stepping", "Step over shall halt in same function context (call frame)"),
    ROW(44, "VAR_CALLSTACK_UNWIND_INFO_SRC", SysVarType_Selection, "Automatic",
        "Automatic=0,DWARF information=1,Instruction Analysis=2", 1, "CallStack Unwinding Info Source",
        "Unwinding information source"),
    ROW(45, "PREF_ASK_MAX_SYM_MEMBERS", SysVarType_Selection, "yes", "no=0,yes=1", 0,
        "Ask for symbol member display limit", "Ask for symbol member display limit"),
    ROW(46, "PREF_BIN_BLOCK_SEPARATOR", SysVarType_Selection, "Half Space",
        "None=0,Half Space=1,Space=2,Comma=3,Colon=4,Underscore=5,Tick=6", 0, "Binary block separator",
        "Binary block separator"),
    ROW(47, "PREF_CG_GROUP_BY_ROOT_FUNCS", SysVarType_Selection, "yes", "no=0,yes=1", 0,
        "Group by root functions", "Group by root functions"),
    ROW(48, "PREF_CALLSTACK_LAYOUT", SysVarType_Selection, "Current Frame at Top",
        "Current Frame at Top=0,Current Frame at Bottom=1", 0, "Callstack Layout", "Callstack Layout"),
    ROW(49, "PREF_CALLSTACK_DEPTH_LIMIT", SysVarType_Unsigned, "50", "SysVarMin=0,SysVarMax=100000", 0,
        "Callstack Depth Limit", "Callstack Depth Limit"),
    ROW(50, "PREF_CALLSTACK_SHOW_PARAM_NAMES", SysVarType_Selection, "no", "no=0,yes=1", 0,
        "Show Parameter Names", "Show Parameter Names"),
    ROW(51, "PREF_CALLSTACK_SHOW_PARAM_VALUES", SysVarType_Selection, "no", "no=0,yes=1", 0,
        "Show Parameter Values", "Show Parameter Values"),
    ROW(52, "PREF_CALLSTACK_SHOW_PARAM_TYPES", SysVarType_Selection, "no", "no=0,yes=1", 0,
        "Show Parameter Types", "Show Parameter Types"),
    ROW(53, "PREF_DEC_BLOCK_SEPARATOR", SysVarType_Selection, "Half Space",
        "None=0,Half Space=1,Space=2,Comma=3,Colon=4,Underscore=5,Tick=6", 0, "Decimal block separator",
        "Decimal block separator"),
    ROW(54, "PREF_DIALOG_SHOW_DNSA", SysVarType_Selection, "yes", "no=0,yes=1", 0,
        "Show dialog option \"do not show again\"", "Show dialog option \"do not show again\""),
    ROW(55, "PREF_DATA_SAMPLING_DATA_LIMIT", SysVarType_Wide, "16000",
        "SysVarMin=0,SysVarMax=0xFFFFFFFFFFFFFFFF", 0, "Data limit (KB)", "Data limit (KB)"),
    ROW(56, "PREF_FILTER_BARS_DISABLED", SysVarType_Selection, "no", "no=0,yes=1", 0,
        "Globally hide filter bars", "Globally hide filter bars"),
    ROW(57, "PREF_TOTAL_VALUE_BARS_DISABLED", SysVarType_Selection, "no", "no=0,yes=1", 0,
        "Globally hide total value bars", "Globally hide total value bars"),
    ROW(58, "PREF_HEX_BLOCK_SEPARATOR", SysVarType_Selection, "Half Space",
        "None=0,Half Space=1,Space=2,Comma=3,Colon=4,Underscore=5,Tick=6", 0, "Hexadecimal block separator",
        "Hexadecimal block separator"),
    ROW(59, "PREF_HIDE_MEMBER_FUNCS", SysVarType_Selection, "no", "no=0,yes=1", 0,
        "Hide C++ class member functions", "Hide C++ class member functions"),
    ROW(60, "PREF_HIDE_MAPPING_SYMBOL_LABELS", SysVarType_Selection, "no", "no=0,yes=1", 0,
        "Hide mapping symbol labels", "Hide mapping symbol labels"),
    ROW(61, "PREF_INDENT_INLINE_ASSEMBLY", SysVarType_Selection, "yes", "no=0,yes=1", 0,
        "Indent inline assembly code", "Indent inline assembly code"),
    ROW(62, "PREF_LINE_NUMBER_FREQ", SysVarType_Selection, "All Lines",
        "Off=0,Current Line=1,All Lines=2,Every 5 Lines=3,Every 10 Lines=4", 0, "Line number frequency",
        "Line number frequency"),
    ROW(63, "PREF_LOCK_HEADER_BAR", SysVarType_Selection, "yes", "no=0,yes=1", 0, "Lock header bar",
        "Lock header bar"),
    ROW(64, "PREF_MAX_SYMBOL_MEMBERS", SysVarType_Unsigned, "512", "SysVarMin=0,SysVarMax=100000", 0,
        "Symbol member count display limit", "Symbol member count display limit"),
    ROW(65, "PREF_MAX_STRING_LEN", SysVarType_Unsigned, "32", "SysVarMin=0,SysVarMax=100000", 0,
        "String display limit", "String display limit"),
    ROW(66, "PREF_MAX_STRUCT_DEPTH", SysVarType_Unsigned, "3", "SysVarMin=1,SysVarMax=100", 0,
        "Struct depth limit for filtering", "Struct depth filter limit"),
    ROW(67, "PREF_MAX_POWER_SAMPLES", SysVarType_Wide, "0x989680", "SysVarMin=0,SysVarMax=0xFFFFFFFFFFFFFFFF",
        0, "Maximum sample count", "Maximum sample count"),
    ROW(68, "PREF_PREFIX_FUNC_CLASS_NAMES", SysVarType_Selection, "yes", "no=0,yes=1", 0,
        "Prepend class names to C++ member functions", "Prepend class names to C++ member functions"),
    ROW(69, "PREF_RESET_DIALOG_DNSA", SysVarType_Selection, "no", "no=0,yes=1", 0,
        "Reset all dialog options \"do not show again\"", "Reset all dialog options \"do not show again\""),
    ROW(70, "PREF_RESTRICT_SRC_EDIT", SysVarType_Selection, "no restriction",
        "no restriction=0,not while debugging=1,never allow editing=2", 0, "Document editing restriction",
        "Document editing restriction"),
    ROW(71, "PREF_RESIZE_COL_ON_EXPAND", SysVarType_Selection, "no", "no=0,yes=1", 0,
        "Resize column when item is expanded", "Resize column when item is expanded"),
    ROW(72, "PREF_RESIZE_COL_ON_COLLAPSE", SysVarType_Selection, "no", "no=0,yes=1", 0,
        "Resize column when item is collapsed", "Resize column when item is collapsed"),
    ROW(73, "PREF_SHOW_ASM_SOURCE", SysVarType_Selection, "yes", "no=0,yes=1", 0, "Show source",
        "Show source code"),
    ROW(74, "PREF_SHOW_ASM_LABELS", SysVarType_Selection, "yes", "no=0,yes=1", 0, "Show labels",
        "Show labels"),
    ROW(75, "PREF_SHOW_EXP_INDICATORS", SysVarType_Selection, "yes", "no=0,yes=1", 0,
        "Show expansion indicators", "Show expansion indicators"),
    ROW(76, "PREF_SHOW_BP_BAR_SRC", SysVarType_Selection, "yes", "no=0,yes=1", 0, "Show breakpoint bar",
        "Show breakpoint bar"),
    ROW(77, "PREF_SHOW_BP_BAR_ASM", SysVarType_Selection, "yes", "no=0,yes=1", 0, "Show breakpoint bar",
        "Show breakpoint bar"),
    ROW(78, "PREF_SHOW_EXEC_COUNTERS_SRC", SysVarType_Selection, "no", "no=0,yes=1", 0,
        "Show execution counters", "Show code profile"),
    ROW(79, "PREF_SHOW_EXEC_COUNTERS_ASM", SysVarType_Selection, "no", "no=0,yes=1", 0,
        "Show execution counters", "Show code profile"),
    ROW(80, "PREF_SHOW_PROGBAR_WHILE_RUNNING", SysVarType_Selection, "no", "no=0,yes=1", 0,
        "Show progress bar while running", "Show progress bar while running"),
    ROW(81, "PREF_SHOW_PROJECT_WARNINGS_DIALOG", SysVarType_Selection, "yes", "no=0,yes=1", 0,
        "Show a popup dialog when project settings are erroneous",
        "Show a popup dialog when project settings are erroneous"),
    ROW(82, "PREF_SHOW_CHAR_TEXT", SysVarType_Selection, "yes", "no=0,yes=1", 0,
        "Show text value for type (u)char", "Show text value for type (u)char"),
    ROW(83, "PREF_SHOW_SHORT_TEXT", SysVarType_Selection, "no", "no=0,yes=1", 0,
        "Show text value for type (u)short", "Show text value for type (u)short"),
    ROW(84, "PREF_SHOW_INT_TEXT", SysVarType_Selection, "no", "no=0,yes=1", 0,
        "Show text value for type (u)int", "Show text value for type (u)int"),
    ROW(85, "PREF_SHOW_CHAR_PTR_TEXT", SysVarType_Selection, "yes", "no=0,yes=1", 0,
        "Show text value for type (u)char*", "Show text value for type (u)char*"),
    ROW(86, "PREF_SHOW_SHORT_PTR_TEXT", SysVarType_Selection, "no", "no=0,yes=1", 0,
        "Show text value for type (u)short*", "Show text value for type (u)short*"),
    ROW(87, "PREF_SHOW_INT_PTR_TEXT", SysVarType_Selection, "no", "no=0,yes=1", 0,
        "Show text value for type (u)int*", "Show text value for type (u)int*"),
    ROW(88, "PREF_SHOW_TOOLTIPS", SysVarType_Selection, "yes", "no=0,yes=1", 0, "Show tooltips",
        "Show tooltips"),
    ROW(89, "PREF_SHOW_TIMESTAMPS_CONSOLE", SysVarType_Selection, "no", "no=0,yes=1", 0, "Show timestamps",
        "Show timestamps"),
    ROW(90, "PREF_SHOW_ENCODINGS_ASM", SysVarType_Selection, "no", "no=0,yes=1", 0,
        "Show instruction encodings", "Show instruction encodings in"),
    ROW(91, "PREF_SHOW_ENCODINGS_ITRACE", SysVarType_Selection, "no", "no=0,yes=1", 0,
        "Show instruction encodings", "Show instruction encodings"),
    ROW(92, "PREF_SHOW_ENCODINGS_SRC", SysVarType_Selection, "no", "no=0,yes=1", 0,
        "Show instruction encodings", "Show instruction encodings"),
    ROW(93, "PREF_SHOW_PSEUDO_INSTS", SysVarType_Selection, "yes", "no=0,yes=1", 0,
        "Show pseudo instructions", "Show pseudo instructions"),
    ROW(94, "PREF_SHOW_FUNC_TYPE_SIGNATURES", SysVarType_Selection, "yes", "no=0,yes=1", 0,
        "Append type signatures to function names", "Append type signatures to function names"),
    ROW(95, "PREF_DOC_TAB_CYCLE_WIDGET_ENABLED", SysVarType_Selection, "yes", "no=0,yes=1", 0,
        "Show an overlay widget when Ctrl+Tab is pressed", "Show an overlay widget when Ctrl+Tab is pressed"),
    ROW(96, "PREF_START_WITH_MOST_RECENT_PROJ", SysVarType_Selection, "no", "no=0,yes=1", 0,
        "Open the most recent project on startup", "Open the most recent poject on startup"),
    ROW(97, "PREF_SESSION_SAVE_FLAGS", SysVarType_Unsigned, "0", "SysVarMin=0,SysVarMax=0xFFFFFFFF", 0,
        "Session information not to be safed", "Session information not to be saved"),
    ROW(98, "PREF_TAB_SPACING", SysVarType_Selection, "2", "0=0,1=1,2=2,3=3,4=4,5=5,6=6,7=7,8=8", 0,
        "Tab spacing", "Tab spacing"),
    ROW(99, "PREF_TERMINAL_EOL_FORMAT", SysVarType_Selection, "Unix format (LF)",
        "Windows format (CR+LF)=0,Unix format (LF)=1,Mac format (CR)=2,None=3", 0,
        "Newline input termination format", "Newline input termination format"),
    ROW(100, "PREF_TERMINAL_ECHO_INPUT", SysVarType_Selection, "no", "no=0,yes=1", 0, "Echo input",
        "Echo input"),
    ROW(101, "PREF_TERMINAL_ZERO_TERM_INPUT", SysVarType_Selection, "no", "no=0,yes=1", 0,
        "Zero-terminate input", "Zero-terminate input"),
    ROW(102, "PREF_TERMINAL_CLEAR_ON_RESET", SysVarType_Selection, "no", "no=0,yes=1", 0, "Clear on reset",
        "Clear window when program is reset"),
    ROW(103, "PREF_TERMINAL_NO_CONTROL_CHARS", SysVarType_Selection, "yes", "no=0,yes=1", 0,
        "Supress control characters", "Suppress control characters"),
    ROW(104, "PREF_TERMINAL_DATA_LIMIT", SysVarType_Unsigned, "10000", "SysVarMin=0,SysVarMax=0xFFFFFFFF", 0,
        "Data limit (KB)", "Data limit (KB)"),
    ROW(105, "PREF_TIMESTAMP_FORMAT", SysVarType_Selection, "Time",
        "Off=0,Instruction Count=1,Cycles=2,Time=3", 0, "Timestamp Format", "Timestamp format"),
    ROW(106, "PREF_TIMELINE_CURSOR_LABELS", SysVarType_Selection, "All",
        "None=0,Sample=1,Hover=2,Sample + Hover=3,Reference=4,Sample + Reference=5,Hover + Reference=6,All=7",
        0, "Cursor labels", "Cursor labels"),
    ROW(107, "PREF_TIMELINE_WHEEL_MODE", SysVarType_Selection, "Scroll Time-Axis",
        "Scroll Time-Axis=0,Scroll Y-Axis=3,Zoom Time-Axis=1,Zoom Y-Axis=4,None=2", 0, "Mouse wheel action",
        "Mouse wheel action"),
    ROW(108, "PREF_TIMELINE_TIME_ORIGIN", SysVarType_Selection, "Program Start", "CPU Halt=0,Program Start=1",
        0, "Time origin", "Time origin"),
    ROW(109, "PREF_TIMELINE_AUTO_SCROLL", SysVarType_Selection, "yes", "no=0,yes=1", 0, "Auto scroll",
        "Auto scroll while running"),
    ROW(110, "PREF_TIMELINE_CLEAR_EVENT", SysVarType_Selection, "Clear On Reset",
        "Clear On Reset=0,Clear On Resume=1,Clear Never=2", 0, "Clear event",
        "Clear trace and sampling data on this event"),
    ROW(111, "PREF_PLUGIN_FUNC_EXEC_TIME_LIMIT", SysVarType_Unsigned, "0", "SysVarMin=0,SysVarMax=0xFFFFFFFF",
        0, "Execution Time Limit (ms)", "Execution time limit (ms)"),
    ROW(112, "PREF_DASM_REG_NAME_FORMAT", SysVarType_Selection, "ABI", "ABI=0,Numeric=1", 0,
        "Register name format ", "Register name format"),
    ROW(113, "PREF_EXEC_PROFILE_RESPECTS_FILTERS", SysVarType_Selection, "yes", "no=0,yes=1", 0,
        "Execution profiles respect code coverage filters",
        "Execution profiles respect code coverage filters"),
    ROW(114, "PREF_AUTO_CREATE_DIR_PATHS", SysVarType_Selection, "yes", "no=0,yes=1", 0,
        "Allow automatic creation of output directory paths",
        "Allow automatic creation of output directory paths"),
    ROW(115, "PREF_DISABLE_TARGET_EXCEPTION_DLG", SysVarType_Selection, "no", "no=0,yes=1", 0,
        "Disable target exception dialog", "Disable target exception dialog"),
    ROW(116, "PREF_CP_HIGHLIGHT_SRC", SysVarType_Selection, "yes", "no=0,yes=1", 0,
        "Highlight source code lines", "Highlight source code lines"),
    ROW(117, "PREF_CP_HIGHLIGHT_ASM", SysVarType_Selection, "yes", "no=0,yes=1", 0, "Highlight assembly code",
        "Highlight assembly code"),
    ROW(118, "PREF_CP_SHOW_ENCODINGS", SysVarType_Selection, "no", "no=0,yes=1", 0,
        "Show instruction encodings", "Show instruction encodings"),
    ROW(119, "PREF_CP_SHOW_LINE_NUMBERS", SysVarType_Selection, "yes", "no=0,yes=1", 0,
        "Show source line numbers", "Show source line numbers"),
    ROW(120, "PREF_CP_SHOW_BP", SysVarType_Selection, "yes", "no=0,yes=1", 0, "Show breakpoints",
        "Show breakpoints"),
    ROW(121, "PREF_TRACE_SYNC_WITH_CODE", SysVarType_Selection, "yes", "no=0,yes=1", 0, "Sync With Code",
        "Sync with code window selections"),
};

#undef ROW

// Old names that project files may still use.
const struct {
  // Compared with case, while the present names are found in any case.
  const char* Legacy;
  // Used as an index into g_table to get the present name, so it has to be a valid variable id.
  U32 Id;
} kLegacyNames[] = {
    {"PREF_SHOW_EXPANSION_BAR", PREF_SHOW_EXP_INDICATORS},
    {"PREF_SHOW_SIDEBAR_SRC", PREF_SHOW_BP_BAR_SRC},
    {"PREF_SHOW_SIDEBAR_ASM", PREF_SHOW_BP_BAR_ASM},
    {"PREF_SHOW_CODE_PROFILE_SRC", PREF_SHOW_EXEC_COUNTERS_SRC},
    {"PREF_SHOW_CODE_PROFILE_ASM", PREF_SHOW_EXEC_COUNTERS_ASM},
    {"PREF_PREPEND_FUNC_CLASS_NAMES", PREF_PREFIX_FUNC_CLASS_NAMES},
    {"PREF_DATA_GRAPH_DATA_LIMIT", PREF_DATA_SAMPLING_DATA_LIMIT},
};

// Ids of the variables whose changes since the last reset are recorded, with a flag each. GUI thread.
QHash<U32, U8> g_changed;

// Guards the one build of all three blocks; a second thread arriving during the build waits until
// the values are complete.
std::once_flag g_defaultsBuilt;

// The default of a row from its text: a selection's code of the named value, a number, or the text.
void BuildDefault(const SYS_VAR_INFO& info) {
  // The row keeps its slots as untyped pointers; the default slot is an entry of g_default and
  // thus a whole SYS_VAR_VALUE.
  SYS_VAR_VALUE& value = *static_cast<SYS_VAR_VALUE*>(info.Default);
  // Zeroing first supplies the NUL after a copied text and gives the bytes a number does not use a
  // fixed value, since CopyDefaultTo later copies the whole block.
  std::memset(&value, 0, sizeof value);
  const SYS_VAR_KIND kind = SysVar_KindOf(&info);
  const QString text = QString::fromUtf8(info.DefaultText);
  if (kind == SYS_VAR_KIND_STRING) {
    // Cut one byte short of the slot, so that at least one zero byte from the memset is left as
    // the terminator.
    const QByteArray bytes = text.toUtf8().left(SYS_VAR_TEXT_SIZE - 1);
    std::memcpy(value.Text, bytes.constData(), size_t(bytes.size()));
    return;
  }
  U64 number = 0;
  if (kind == SYS_VAR_KIND_SELECTION) {
    // The default text has to equal a name of the list exactly. "Reset & Break At Symbol" gives
    // code 1 and "1 kHz" of the data sampling speed gives 1000; a text that matches no name leaves
    // the number at 0, so a renamed list entry needs its default text renamed as well.
    for (const SYS_VAR_LIST_ITEM& item : SysVar_ReadList(info.ValueList))
      if (item.Name == info.DefaultText) {
        number = U64(item.Code);
        break;
      }
  } else {
    // Base 0 takes the base from the prefix: "0x5F5E100" reads as 100000000 and "10" as ten, while
    // a leading zero would mean octal. The read is unsigned and a text that fails gives 0, so a
    // negative default cannot be written in the table this way.
    number = text.toULongLong(nullptr, 0);
  }
  SysVar_StoreRaw(kind, &value, number);
}

// Copies the full block whatever the variable's kind, so slot must point to a whole SYS_VAR_VALUE.
// A slot bound to the probe object must not be passed here; a number goes there through
// SysVar_StoreRaw, which is told the kind.
void CopyDefaultTo(const SYS_VAR_INFO& info, void* slot) {
  std::memcpy(slot, info.Default, sizeof(SYS_VAR_VALUE));
}

// Defaults, and current and saved values equal to them, before anything reads a value.
void EnsureInitialised() {
  // Functions that touch a value call this first; after the first run it costs only the flag test.
  // Nothing called from the lambda may call EnsureInitialised again, because entering call_once on
  // the same flag from inside its own callable deadlocks.
  std::call_once(g_defaultsBuilt, [] {
    for (const SYS_VAR_INFO& info : g_table) {
      BuildDefault(info);
      // Current still points into g_current here, because the reset that rebinds three rows runs
      // this initialisation before it does so.
      CopyDefaultTo(info, info.Current);
      CopyDefaultTo(info, info.Saved);
    }
  });
}

// The ValueList column serves two purposes: named codes such as "no=0,yes=1", or bounds such as
// "SysVarMin=0,SysVarMax=100". Either bound name marks the list as a range.
bool IsRange(const QString& list) {
  return list.contains(QLatin1String("SysVarMin"), Qt::CaseInsensitive) ||
         list.contains(QLatin1String("SysVarMax"), Qt::CaseInsensitive);
}

// Has to name the same variables that SysVar_ResetToDefaults binds to the device. A bound variable
// missing here would have the probe's setting overwritten with the table's default on each reset.
bool IsBoundToProbe(U32 id) {
  return id == VAR_TIF_SPEED || id == VAR_TIF_SCAN_CHAIN_POS || id == VAR_TIF_SCAN_CHAIN_LEN;
}

// The path of groups under which preferences are stored. Saving and loading both use it, and the
// repeated last name is part of the path: with another path, values already stored would not be
// found and loading would fall back to the defaults.
const QStringList& PreferenceGroups() {
  static const QStringList groups = {QStringLiteral("AppData"), QStringLiteral("Preferences"),
                                     QStringLiteral("Preferences")};
  return groups;
}

// A stored preference as the variable's value: false for a text that is no number and for a number that
// the variable's width cannot hold. Values of older stores are signed 32-bit numbers and read as such.
bool ReadStoredNumber(SYS_VAR_KIND kind, const QVariant& stored, U64* value) {
  // Goes through text so that it does not matter whether the store returns a number or a string;
  // blanks around the number are dropped.
  const QString text = stored.toString().trimmed();
  bool ok = false;
  I64 number = text.toLongLong(&ok, 10);
  if (!ok) {
    // Reached for texts that are no signed 64-bit number. 18446744073709551615, as saved for a
    // 64-bit variable with all bits set, is too large for the signed read and is accepted here,
    // but only for the wide kind.
    const U64 wide = text.toULongLong(&ok, 10);
    if (!ok || kind != SYS_VAR_KIND_WIDE) return false;
    *value = wide;
    return true;
  }
  // The accepted span joins the signed and the unsigned 32-bit ranges, -2147483648 to 4294967295,
  // because both forms occur: -1 and 4294967295 pass and have the same low 32 bits, while
  // 5000000000 is refused and the caller keeps the default.
  if (kind != SYS_VAR_KIND_WIDE &&
      (number < I64(std::numeric_limits<I32>::min()) || number > I64(std::numeric_limits<U32>::max())))
    return false;
  *value = U64(number);
  // For a 64-bit variable a negative number is sign-extended, so a stored -1 becomes all ones in
  // 64 bits.
  return true;
}

}  // namespace

// ---- lookup ----

const SYS_VAR_INFO* SysVar_GetInfo(int id) {
  // An id out of range gives null, which callers have to expect. For a valid id the values are
  // built before the row is handed out, so its slots can be read at once.
  if (id < 0 || id >= int(SYS_VAR_COUNT)) return nullptr;
  EnsureInitialised();
  return &g_table[id];
}

// Compares addresses, so only a pointer into the table itself is found; a copy of a row, or null,
// gives -1.
int SysVar_IndexOf(const SYS_VAR_INFO* info) {
  for (U32 id = 0; id < SYS_VAR_COUNT; ++id)
    if (info == &g_table[id]) return int(id);
  return -1;
}

// Turns an id number, a present name or a legacy name into an id, in that order, and gives -1 when
// none fits.
int SysVar_FindId(const QString& text) {
  bool ok = false;
  // Base 0 allows hexadecimal, so "26" and "0x1A" both mean VAR_TRACE_PORT_WIDTH. A number beyond
  // the table is not refused at once but falls through to the name searches, which then fail.
  const int number = text.toInt(&ok, 0);
  if (ok && number >= 0 && number < int(SYS_VAR_COUNT)) return number;
  for (const SYS_VAR_INFO& info : g_table)
    if (text.compare(QLatin1String(info.Name), Qt::CaseInsensitive) == 0) return int(info.Id);
  // Runs after the present names, so a present name wins over an equal legacy one. The inner call
  // gets a name taken from the table and so ends in the loop above, without a second round through
  // the legacy list.
  for (const auto& legacy : kLegacyNames)
    if (text == QLatin1String(legacy.Legacy)) return SysVar_FindId(QLatin1String(g_table[legacy.Id].Name));
  return -1;
}

bool SysVar_IsStringType(const SYS_VAR_INFO* info) { return SysVar_KindOf(info) == SYS_VAR_KIND_STRING; }

bool SysVar_IsSelection(const SYS_VAR_INFO* info) {
  if (!info) return false;
  // The type decides when there is one. A row without a type is a selection if it has a list and
  // that list holds no bounds.
  if (info->Type) return SysVar_KindOf(info) == SYS_VAR_KIND_SELECTION;
  return info->ValueList && !IsRange(QString::fromUtf8(info->ValueList));
}

// ---- values ----

QString SysVar_FormatValue(const SYS_VAR_INFO* info, I64 value) {
  if (!info || !info->Type || !info->Type->Format) return QString();
  EnsureInitialised();
  const SYS_VAR_KIND kind = SysVar_KindOf(info);
  // Another value is formatted from a copy: the current value and the changed set stay as they are.
  SYS_VAR_VALUE copy = {};
  // Default case: the variable's own current value is formatted.
  const void* slot = SysVar_CurrentOf(info);
  // A value of -1 stands for "the current value", so -1 itself cannot be asked for as another
  // value. Strings ignore the argument, since a number cannot stand for a text. A type without a
  // kind is handled as an unsigned number, here and in the fallback below.
  if (value != -1 && kind != SYS_VAR_KIND_STRING) {
    SysVar_StoreRaw(kind == SYS_VAR_KIND_NONE ? SYS_VAR_KIND_UNSIGNED : kind, &copy, U64(value));
    slot = &copy;
  }
  char buffer[SYS_VAR_FORMAT_SIZE] = {};
  // When the type's formatter does not succeed, the number is shown as a speed text instead, so
  // that the caller still gets something to display.
  if (info->Type->Format(info, slot, buffer, sizeof buffer) != SYS_VAR_OK) {
    const I64 shown = SysVar_LoadInt(kind == SYS_VAR_KIND_NONE ? SYS_VAR_KIND_UNSIGNED : kind, slot);
    return QString::fromUtf8(Util_SpeedToText(int(shown), true));
  }
  return QString::fromUtf8(buffer);
}

// Sets the variable from text by way of its type's parser, and is the way to set strings, which
// SysVar_SetValue refuses. The parser writes the values itself and is told by alsoSaved whether
// the saved one is included.
int SysVar_ParseValue(const SYS_VAR_INFO* info, const char* text, bool alsoSaved) {
  if (!info) return SYS_VAR_ERR_REFUSED;
  EnsureInitialised();
  // Recorded before the text is parsed, so the variable counts as changed even when the call ends
  // with an error; only a null info leaves the set alone.
  SysVar_MarkChanged(info->Id);
  if (!info->Type || !info->Type->Parse || !text) return SYS_VAR_ERR_REFUSED;
  return info->Type->Parse(info, alsoSaved, text);
}

// Reads a text as a value for the variable without storing it; the caller passes the result to
// SysVar_SetValue. Test ok and not the result: -1 is returned for an unknown selection text, yet
// it is also the valid reading of a 64-bit number with all bits set.
I64 SysVar_ParseValueText(const SYS_VAR_INFO* info, const QString& text, bool* ok) {
  bool dummy = false;
  if (!ok) ok = &dummy;
  if (!info) {
    *ok = false;
    return 0;
  }
  // A selection tries its names first, then script constants, then the number as a code, and last
  // the number as a position in the list. For VAR_TRACE_PORT_WIDTH, with codes 1, 2 and 4, "4 bit"
  // gives 4, "2" is a code and gives 2, "0" is no code but position 0 and gives 1, and "3" is
  // neither and fails.
  if (SysVar_IsSelection(info)) {
    const QStringList names = SysVar_GetValueNames(info);
    const QList<I64> codes = SysVar_GetValueCodes(info);
    for (qsizetype i = 0; i < names.size(); ++i)
      if (text.compare(names[i], Qt::CaseInsensitive) == 0) {
        *ok = true;
        return i < codes.size() ? codes[i] : 0;
      }
    const QByteArray latin1 = text.toLatin1();
    // A constant counts only if its value is one of the variable's codes; one that belongs to
    // another variable falls through to the number tests.
    if (const SCRIPT_CONST* constant = ScriptConst_Find(latin1.constData()))
      if (codes.contains(constant->Value)) {
        *ok = true;
        return constant->Value;
      }
    bool read = false;
    const I64 number = text.toLongLong(&read, 0);
    if (read && codes.contains(number)) {
      *ok = true;
      return number;
    }
    // The position comes last because codes and positions overlap: tried earlier, "2" for the
    // trace port width would select position 2, which is code 4.
    if (read && number >= 0 && number < names.size()) {
      *ok = true;
      return number < codes.size() ? codes[number] : 0;
    }
    *ok = false;
    return -1;
  }
  if (SysVar_IsStringType(info)) return 0;  // strings are set with SysVar_ParseValue
  bool read = false;
  // Base 0, so decimal and prefixed hexadecimal texts are both taken, with a sign.
  I64 number = text.toLongLong(&read, 0);
  // All 64 bits of an unsigned number, such as the all-ones "no address" of the PC variables.
  if (!read) number = I64(text.toULongLong(&read, 0));
  if (read) {
    *ok = true;
    return number;
  }
  // Tried only after the plain numbers have failed, so digits alone are not read as a speed text.
  // A negative result means that the text is no speed.
  const int speed = Util_TextToSpeed(text.toUtf8().constData());
  if (speed >= 0) {
    *ok = true;
    return speed;
  }
  const QByteArray latin1 = text.toLatin1();
  // Last resort for numeric variables. Unlike for selections, the constant's value is taken as it
  // is, with no list of codes to compare it with.
  if (const SCRIPT_CONST* constant = ScriptConst_Find(latin1.constData())) {
    *ok = true;
    return constant->Value;
  }
  *ok = false;
  return 0;
}

// Stores a number in the current value, and in the saved one on request, and records the change.
// For a selection the value is the code and not the list position: the trace port width takes 4
// for "4 bit", whose position is 2. Strings and variables without a kind are refused and not
// recorded.
int SysVar_SetValue(const SYS_VAR_INFO* info, I64 value, bool alsoSaved) {
  const SYS_VAR_KIND kind = SysVar_KindOf(info);
  if (!info || kind == SYS_VAR_KIND_STRING || kind == SYS_VAR_KIND_NONE) return SYS_VAR_ERR_REFUSED;
  EnsureInitialised();
  // Written by kind and not as a whole block, because the current slot may be a field of the probe
  // object.
  SysVar_StoreRaw(kind, SysVar_CurrentOf(info), U64(value));
  if (alsoSaved && info->Saved) SysVar_StoreRaw(kind, info->Saved, U64(value));
  SysVar_MarkChanged(info->Id);
  return SYS_VAR_OK;
}

I64 SysVar_GetDefault(const SYS_VAR_INFO* info) {
  if (!info) return 0;
  EnsureInitialised();
  return SysVar_LoadInt(SysVar_KindOf(info), info->Default);
}

I64 SysVar_GetValue(const SYS_VAR_INFO* info) {
  if (!info) return 0;
  EnsureInitialised();
  return SysVar_LoadInt(SysVar_KindOf(info), SysVar_CurrentOf(info));
}

I64 SysVar_GetSavedValue(const SYS_VAR_INFO* info) {
  if (!info) return 0;
  EnsureInitialised();
  return SysVar_LoadInt(SysVar_KindOf(info), info->Saved);
}

// Gives an empty text for a variable that is not a string, the same as for an empty string value.
QString SysVar_GetText(const SYS_VAR_INFO* info) {
  if (!SysVar_IsStringType(info)) return QString();
  EnsureInitialised();
  const char* text = static_cast<const char*>(SysVar_CurrentOf(info));
  // The length search stops at the slot's size, so a text that fills the slot without a NUL does
  // not lead past its end.
  return QString::fromUtf8(text, qsizetype(strnlen(text, SYS_VAR_TEXT_SIZE)));
}

bool SysVar_IsNonDefault(const SYS_VAR_INFO* info) {
  if (!info || !info->Current) return false;
  EnsureInitialised();
  const SYS_VAR_KIND kind = SysVar_KindOf(info);
  // Strings are compared up to the NUL, so bytes left behind it by an earlier, longer text do not
  // count as a difference.
  if (kind == SYS_VAR_KIND_STRING)
    return std::strncmp(static_cast<const char*>(SysVar_CurrentOf(info)),
                        static_cast<const char*>(info->Default), SYS_VAR_TEXT_SIZE) != 0;
  // Compared as numbers of the variable's kind, since the current slot of a bound variable is a
  // device field and not a full block to compare byte by byte.
  return SysVar_LoadRaw(kind, SysVar_CurrentOf(info)) != SysVar_LoadRaw(kind, info->Default);
}

// Yields the names in list order, matching SysVar_GetValueCodes entry by entry. A comma always
// separates two entries and the first equals sign ends the name, so neither can be part of a name
// in the table.
QStringList SysVar_GetValueNames(const SYS_VAR_INFO* info) {
  if (!SysVar_IsSelection(info) || !info->ValueList) return {};
  QStringList names = QString::fromUtf8(info->ValueList).split(QLatin1Char(','));
  for (QString& item : names) {
    const qsizetype equals = item.indexOf(QLatin1Char('='));
    if (equals >= 0) item.truncate(equals);
  }
  return names;
}

// Also accepts range lists, where it yields the bounds; SysVar_GetRangeText relies on that for
// signed variables.
QList<I64> SysVar_GetValueCodes(const SYS_VAR_INFO* info) {
  QList<I64> codes;
  if (!info || !info->ValueList) return codes;
  for (const QString& item : QString::fromUtf8(info->ValueList).split(QLatin1Char(','))) {
    const qsizetype equals = item.indexOf(QLatin1Char('='));
    bool ok = false;
    const I64 code = (equals >= 0 ? item.mid(equals + 1) : item).toLongLong(&ok, 0);
    // An unreadable code is entered as 0 instead of being left out, because callers pair names and
    // codes by position and a gap would shift all later entries.
    codes.append(ok ? code : 0);
  }
  return codes;
}

QString SysVar_GetRangeText(const SYS_VAR_INFO* info) {
  if (!info) return QString();
  const SYS_VAR_KIND kind = SysVar_KindOf(info);
  I64 min = 0, max = 0;
  // A range of an unsigned type is shown with its bounds read unsigned, so that the 64-bit variables show
  // 18446744073709551615 rather than a bound that did not read.
  if ((kind == SYS_VAR_KIND_UNSIGNED || kind == SYS_VAR_KIND_WIDE) &&
      SysVar_ReadRange(info->ValueList, &min, &max) == SYS_VAR_OK) {
    // Going through U32 drops any sign extension, so the bound 0xFFFFFFFF shows as 4294967295
    // however it was read.
    const U64 lo = kind == SYS_VAR_KIND_WIDE ? U64(min) : U64(U32(min));
    const U64 hi = kind == SYS_VAR_KIND_WIDE ? U64(max) : U64(U32(max));
    // Ordered again as unsigned numbers: a 64-bit bound with all bits set is -1 while held in an
    // I64, and this puts it behind 0.
    return QString::number(std::min(lo, hi)) + QLatin1String(" - ") + QString::number(std::max(lo, hi));
  }
  QList<I64> codes = SysVar_GetValueCodes(info);
  if (codes.isEmpty()) return QString();
  // Codes need not stand in ascending order. PREF_TIMELINE_WHEEL_MODE lists 0, 3, 1, 4, 2 and
  // gives "0 - 4"; a signed trace port delay gives "-100000 - 100000" from its two bounds.
  std::sort(codes.begin(), codes.end());
  return QString::number(codes.first()) + QLatin1String(" - ") + QString::number(codes.last());
}

// ---- changed set and reset ----

void SysVar_SetChanged(U32 id, U8 flag) { g_changed.insert(id, flag); }

// Adds the id with flag 0 only if it is absent, so a flag set earlier with SysVar_SetChanged
// survives later changes of the value.
void SysVar_MarkChanged(U32 id) {
  if (!g_changed.contains(id)) g_changed.insert(id, 0);
}

// Being in the set is what counts; a variable recorded with flag 0 was changed as well.
bool SysVar_WasChanged(const SYS_VAR_INFO* info) { return info && g_changed.contains(info->Id); }

// Forgets the record, flag included, and leaves the values as they are.
void SysVar_ClearChanged(U32 id) { g_changed.remove(id); }

void SysVar_ResetToDefaults() {
  // Has to come before the binding: the first initialisation copies whole default blocks through
  // the Current pointers, and with these already bound it would write over the device's fields.
  EnsureInitialised();
  CDevice* device = CDevice::GetInstance();
  // From here on, reads and writes of these three current values act on the device object
  // directly. Their former entries in g_current are not copied over, so the probe's settings show
  // through at once.
  SysVar_BindCurrent(&g_table[VAR_TIF_SPEED], device->GetTIFSpeedField());
  SysVar_BindCurrent(&g_table[VAR_TIF_SCAN_CHAIN_POS], device->GetTIFScanChainPosField());
  SysVar_BindCurrent(&g_table[VAR_TIF_SCAN_CHAIN_LEN], device->GetTIFScanChainLenField());
  for (const SYS_VAR_INFO& info : g_table) {
    // The probe's own settings are the current values of the bound variables; a reset leaves them alone.
    if (!IsBoundToProbe(info.Id)) {
      // Numbers are stored by kind; a string needs its whole block, which is possible because the
      // bound variables are skipped and the other rows still point into g_current.
      const SYS_VAR_KIND kind = SysVar_KindOf(&info);
      if (kind == SYS_VAR_KIND_STRING)
        CopyDefaultTo(info, info.Current);
      else
        SysVar_StoreRaw(kind, info.Current, SysVar_LoadRaw(kind, info.Default));
    }
    // Done for the bound variables too, so after a reset their saved value is the table's default
    // while the current one is the probe's setting.
    CopyDefaultTo(info, info.Saved);
  }
  // A reset starts a new record, so directly afterwards no variable counts as changed.
  g_changed.clear();
}

// ---- preferences ----

void SysVar_SavePreferences() {
  EnsureInitialised();
  // Variables with lower ids are not kept as preferences. Loading starts at the same id, so the
  // two loops have to be changed together.
  for (U32 id = SYS_VAR_FIRST_STORED; id < SYS_VAR_COUNT; ++id) {
    const SYS_VAR_INFO& info = g_table[id];
    if (!info.Name || !info.Saved) continue;
    const SYS_VAR_KIND kind = SysVar_KindOf(&info);
    // Taken from the saved value, so a change made only to the current value is not stored. The
    // raw bits carry no sign; the cases below choose how they are written.
    const U64 bits = SysVar_LoadRaw(kind, info.Saved);
    QVariant stored;
    switch (kind) {
      case SYS_VAR_KIND_WIDE:
        stored = QVariant::fromValue<qulonglong>(bits);
        break;
      // Widened without a sign, so 0xFFFFFFFF is stored as 4294967295 and not as -1.
      // ReadStoredNumber accepts either form.
      case SYS_VAR_KIND_UNSIGNED:
        stored = QVariant::fromValue<qulonglong>(U32(bits));
        break;
      case SYS_VAR_KIND_SIGNED:
      case SYS_VAR_KIND_SELECTION:
        // Read back as signed 32 bits, so a trace-delay-like value of -100 is stored as -100 and
        // not as 4294967196.
        stored = QVariant::fromValue<int>(I32(U32(bits)));
        break;
      default:
        // Continues the loop over the variables, not just the switch, so nothing is written for
        // this one.
        continue;  // all preferences are numbers; a text would need a store format of its own
    }
    AppData_SetValue(PreferenceGroups(), QLatin1String(info.Name), stored);
  }
}

// Sets both the current and the saved value from the store. To keep them, call this after
// SysVar_ResetToDefaults, which would put the defaults back and clear the changed set.
void SysVar_LoadPreferences() {
  EnsureInitialised();
  for (U32 id = SYS_VAR_FIRST_STORED; id < SYS_VAR_COUNT; ++id) {
    const SYS_VAR_INFO& info = g_table[id];
    if (!info.Name) continue;
    const SYS_VAR_KIND kind = SysVar_KindOf(&info);
    if (kind != SYS_VAR_KIND_STRING && kind != SYS_VAR_KIND_NONE) {
      // Starts from the default, which stays in force when nothing is stored or the stored text is
      // refused by ReadStoredNumber. The value the variable had before the call is replaced in
      // either case.
      U64 value = SysVar_LoadRaw(kind, info.Default);
      const QVariant stored = AppData_GetValue(PreferenceGroups(), QLatin1String(info.Name));
      U64 read = 0;
      if (stored.isValid() && ReadStoredNumber(kind, stored, &read)) value = read;
      SysVar_StoreRaw(kind, SysVar_CurrentOf(&info), value);
      SysVar_StoreRaw(kind, info.Saved, value);
    }
    // Runs for each named variable of the loop, whether or not a stored value was found, so after
    // loading they all count as changed.
    SysVar_MarkChanged(id);
  }
}

// ---- for the lower layers ----

bool SysVar_GetIntValue(I32 id, I64* value) {
  // Also builds the values on first use, so no separate initialisation is needed here.
  const SYS_VAR_INFO* info = SysVar_GetInfo(id);
  const SYS_VAR_KIND kind = SysVar_KindOf(info);
  // On false, for an unknown id, a string or a variable without a kind, the caller's value is left
  // untouched.
  if (!info || !value || kind == SYS_VAR_KIND_STRING || kind == SYS_VAR_KIND_NONE) return false;
  *value = SysVar_LoadInt(kind, SysVar_CurrentOf(info));
  return true;
}

QString SysVar_GetName(I32 id) {
  const SYS_VAR_INFO* info = SysVar_GetInfo(id);
  return info ? QString::fromLatin1(info->Name) : QString();
}

// The reverse of choosing a name: id 26 with value 4 gives "4 bit", while 3 is no code of that
// list and gives an empty text. Unknown ids and variables that are no selection have no names and
// so give an empty text too.
QString SysVar_GetValueName(I32 id, I64 value) {
  const SYS_VAR_INFO* info = SysVar_GetInfo(id);
  const QStringList names = SysVar_GetValueNames(info);
  const QList<I64> codes = SysVar_GetValueCodes(info);
  // The first matching entry wins if two names share a code, and both lengths are tested since the
  // lists are built separately.
  for (qsizetype i = 0; i < names.size() && i < codes.size(); ++i)
    if (codes[i] == value) return names[i];
  return QString();
}

// The built-in constants of the script language, the lookups by text, the enumeration names and the
// interface-speed texts.
#include <gtest/gtest.h>

#include <QString>
#include <atomic>
#include <string>
#include <thread>

#include "script/script_const.h"
#include "script_fixture.h"

namespace {

// Checks the constant table of the script language and the functions that translate between names,
// values and display texts. The expected table is compared record by record, and its order matters
// because several lookups return the first match. Other tests cover older names, constants added
// at run time, the reverse way from value to name, error texts, and speeds written as text and
// read back. Constants added by a test stay in the shared list, so counts are taken relative to
// the state at the start.
struct CONST_ROW {
  const char* Name;
  I64 Value;
  const char* DisplayText;
};

// The 146 built-in constants in list order, written out independently of the source table.
const CONST_ROW kExpected[] = {
    {"RM_RESET_HALT", 0, "Reset & Halt"},
    {"RM_BREAK_AT_SYMBOL", 1, "Reset & Break at Symbol"},
    {"RM_RESET_AND_RUN", 2, "Reset & Run"},
    {"CM_DOWNLOAD_RESET", 0, "Download & Reset Program"},
    {"CM_ATTACH", 1, "Attach to Running Program"},
    {"CM_ATTACH_HALT", 2, "Attach & Halt Program"},
    {"GO_USER", 0, "User"},
    {"GO_RUN_TO", 1, "Run To"},
    {"NUMBER_BASE_BINARY", 2, "Binary"},
    {"NUMBER_BASE_DEC", 10, "Decimal"},
    {"NUMBER_BASE_HEX", 16, "Hexadecimal"},
    {"DISPLAY_FORMAT_DEFAULT", 0, "Default"},
    {"DISPLAY_FORMAT_BINARY", 2, "Binary"},
    {"DISPLAY_FORMAT_CHAR", 8, "Character"},
    {"DISPLAY_FORMAT_DEC", 10, "Decimal"},
    {"DISPLAY_FORMAT_HEX", 16, "Hexadecimal"},
    {"AW_ANY", 0, "Automatic"},
    {"AW_BYTE", 1, "1 Byte"},
    {"AW_HALF_WORD", 2, "2 Bytes"},
    {"AW_WORD", 4, "4 Bytes"},
    {"AT_READ_ONLY", 0, "Read"},
    {"AT_WRITE_ONLY", 1, "Write"},
    {"AT_READ_WRITE", 2, "Read/Write"},
    {"AT_NO_ACCESS", 3, "No Access"},
    {"BP_STATE_OFF", 0, "Off"},
    {"BP_STATE_ON", 1, "On"},
    {"BP_STATE_DISABLED", 2, "Disabled"},
    {"BP_STATE_ON_HIDDEN", 3, "Hidden"},
    {"BP_STATE_MIXED", 4, "Mixed"},
    {"BP_STATE_UNKNOWN", 5, "Unknown"},
    {"BP_TYPE_ANY", 0, "Any"},
    {"BP_TYPE_HARD", 1, "Hardware"},
    {"BP_TYPE_SOFT", 2, "Software"},
    {"BP_TYPE_RAM", 4, "RAM"},
    {"BP_TYPE_FLASH", 3, "Flash"},
    {"BP_TYPE_Pending", 5, "Pending"},
    {"BP_TYPE_MIXED", 6, "Mixed"},
    {"FREQ_AUTO", 0, "Automatic"},
    {"FREQ_ADAPTIVE", 65535, "Adaptive"},
    {"FREQ_1_HZ", 1, "1 Hz"},
    {"FREQ_2_HZ", 2, "2 Hz"},
    {"FREQ_5_HZ", 5, "5 Hz"},
    {"FREQ_10_HZ", 10, "10 Hz"},
    {"FREQ_20_HZ", 20, "20 Hz"},
    {"FREQ_50_HZ", 50, "50 Hz"},
    {"FREQ_100_HZ", 100, "100 Hz"},
    {"FREQ_200_HZ", 200, "200 Hz"},
    {"FREQ_500_HZ", 500, "500 Hz"},
    {"FREQ_1_KHZ", 1000, "1 kHz"},
    {"FREQ_2_KHZ", 2000, "2 kHz"},
    {"FREQ_5_KHZ", 5000, "5 kHz"},
    {"FREQ_10_KHZ", 10000, "10 kHz"},
    {"FREQ_20_KHZ", 20000, "20 kHz"},
    {"FREQ_50_KHZ", 50000, "50 kHz"},
    {"FREQ_100_KHZ", 100000, "100 kHz"},
    {"FREQ_200_KHZ", 200000, "200 kHz"},
    {"FREQ_500_KHZ", 500000, "500 kHz"},
    {"FREQ_1_MHZ", 1000000, "1 MHz"},
    {"FREQ_2_MHZ", 2000000, "2 MHz"},
    {"FREQ_3_MHZ", 3000000, "3 MHz"},
    {"FREQ_4_MHZ", 4000000, "4 MHz"},
    {"FREQ_5_MHZ", 5000000, "5 MHz"},
    {"FREQ_8_MHZ", 8000000, "8 MHz"},
    {"FREQ_10_MHZ", 10000000, "10 MHz"},
    {"FREQ_12_MHZ", 12000000, "12 MHz"},
    {"FREQ_15_MHZ", 15000000, "15 MHz"},
    {"FREQ_20_MHZ", 20000000, "20 MHz"},
    {"FREQ_25_MHZ", 25000000, "25 MHz"},
    {"FREQ_50_MHZ", 50000000, "50 MHz"},
    {"1", 1, "yes"},
    {"YES", 1, "yes"},
    {"ON", 1, "yes"},
    {"TRUE", 1, "yes"},
    {"0x1", 1, "yes"},
    {"ACTIVE", 1, "yes"},
    {"ENABLED", 1, "yes"},
    {"0", 0, "no"},
    {"NO", 0, "no"},
    {"OFF", 0, "no"},
    {"FALSE", 0, "no"},
    {"0x0", 0, "no"},
    {"INACTIVE", 0, "no"},
    {"DISABLED", 0, "no"},
    {"USB", 1, "USB"},
    {"IP", 2, "IP"},
    {"JTAG", 0, "JTAG"},
    {"cJTAG", 7, "cJTAG"},
    {"FINE", 3, "FINE"},
    {"SWD", 1, "SWD"},
    {"TRACE_SOURCE_NONE", 0, "None"},
    {"TRACE_SOURCE_ETM", 1, "Trace Pins"},
    {"TRACE_SOURCE_ETB", 2, "Trace Buffer"},
    {"TRACE_SOURCE_SWO", 3, "SWO"},
    {"EOL_FORMAT_WIN", 0, "Windows format (CR+LF)"},
    {"EOL_FORMAT_UNIX", 1, "Unix format (LF)"},
    {"EOL_FORMAT_MAC", 2, "Mac format (CR)"},
    {"EOL_FORMAT_NONE", 3, "None"},
    {"EXPORT_FILE_PATHS", 1, "Export file paths"},
    {"EXPORT_AS_CSV", 2, "Export as CSV"},
    {"EXPORT_CSV_FUNCS", 4, "Export Functions"},
    {"EXPORT_CSV_LINES", 8, "Export Source Lines"},
    {"EXPORT_CSV_INSTS", 16, "Export Instructions"},
    {"CSV_FUNCS", 0, "Functions"},
    {"CSV_LINES", 1, "Lines"},
    {"CSV_INSTS", 2, "Instructions"},
    {"REMOVE_TRAILING_NOPS", 1, "Remove Trailing NOPs"},
    {"EXPORT_AS_CSV", 2, "Export as CSV"},
    {"DEMANGLED_SYMBOL_NAMES", 4, "Demangled Symbol Names"},
    {"DL_PMA", 0, "Phyiscal Memory Address"},
    {"DL_VMA", 1, "Virtual Memory Address"},
    {"TP_OP_START_TRACE", 0, "Start"},
    {"TP_OP_STOP_TRACE", 1, "Stop"},
    {"DISABLE_SAVE_WINDOW_LAYOUT", 1, "Do Not Save Window Layout"},
    {"DISABLE_SAVE_TABLE_LAYOUT", 2, "Do Not Save Table Layout"},
    {"DISABLE_SAVE_OPEN_FILES", 4, "Do Not Save Open Files"},
    {"DISABLE_SAVE_BREAKPOINTS", 8, "Do Not Save Breakpoints"},
    {"DISABLE_SAVE_EXPRESSIONS", 16, "Do Not Save Expressions"},
    {"DISABLE_SAVE_SELECTED_REGS", 32, "Do Not Save Selected Registers"},
    {"DISABLE_SAVE_ANY", -1, "Do Not Save Any Session Information"},
    {"DISABLE_SAVE_TARGET_MEM", 1, "Do Not Save Target Memory"},
    {"DISABLE_SAVE_TARGET_REGS", 2, "Do Not Save Target Registers"},
    {"DISABLE_SAVE_TRACE", 4, "Save trace data"},
    {"DISABLE_SAVE_POWER_TRACE", 8, "Save power trace data"},
    {"DISABLE_SAVE_HSS", 16, "Save symbol trace data"},
    {"DISABLE_SAVE_TERMINAL", 32, "Save the terminal log"},  // flag 32 leaves out the terminal log
    {"DISABLE_SAVE_CONSOLE", 64, "Save the console log"},    // flag 64 leaves out the console log
    {"POWER_UNIT_MICROAMPS", 1000000, "uA"},
    {"POWER_UNIT_MILLIAMPS", 1000, "mA"},
    {"LAYOUT_CURR_FRAME_ON_TOP", 0, "Current Frame at Top"},
    {"LAYOUT_CURR_FRAME_ON_BOTTOM", 1, "Current Frame at Bottom"},
    {"UNWINDING_SRC_AUTO", 0, "Automatic"},
    {"UNWINDING_SRC_DWARF", 1, "DWARF information"},
    {"UNWINDING_SRC_INST_ANALYSIS", 2, "Instruction Analysis"},
    {"TIMESTAMP_FORMAT_OFF", 0, "Timestamps Off"},
    {"TIMESTAMP_FORMAT_INST_CNT", 1, "Instruction Count"},
    {"TIMESTAMP_FORMAT_CYCLES", 2, "Cycles"},
    {"TIMESTAMP_FORMAT_TIME", 3, "Time"},
    {"TIME_ORIGIN_CPU_HALT", 0, "CPU Halt"},
    {"TIME_ORIGIN_PROGRAM_START", 1, "Program Start"},
    {"CLEAR_ON_RESET", 0, "Clear On Reset"},
    {"CLEAR_ON_RESUME", 1, "Clear On Resume"},
    {"CLEAR_NEVER", 2, "Clear Never"},
    {"ELF_BIT_OFFSET_CORRECTION", 1, "Bit Offset Autocorrection"},
    {"ELF_CLASS_NONE", 0, "Invalid ELF file class"},
    {"ELF_CLASS_32", 1, "ELF file class 32 bit"},
    {"ELF_CLASS_64", 2, "ELF file class 64 bit"},
};

}  // namespace

TEST(ScriptConst, BuiltInTableInOrder) {
  // ASSERT, because the loop below uses one index for both tables.
  ASSERT_EQ(std::size(kExpected), size_t(SCRIPT_CONST_BUILTIN_COUNT));
  // Not an equality: constants defined at run time are added behind the built-in ones.
  ASSERT_GE(ScriptConst_Count(), SCRIPT_CONST_BUILTIN_COUNT);
  for (int i = 0; i < SCRIPT_CONST_BUILTIN_COUNT; ++i) {
    const SCRIPT_CONST* c = ScriptConst_At(i);
    ASSERT_NE(c, nullptr) << i;
    EXPECT_STREQ(c->Name, kExpected[i].Name) << i;
    EXPECT_EQ(c->Value, kExpected[i].Value) << i;
    EXPECT_STREQ(c->DisplayText, kExpected[i].DisplayText) << i;
  }
  // An index on either side of the list gives null, so a caller can walk the list until it ends.
  EXPECT_EQ(ScriptConst_At(-1), nullptr);
  EXPECT_EQ(ScriptConst_At(ScriptConst_Count()), nullptr);
}

// Every snapshot flag reads back from its own display text, so a dialog that writes the text gets the flag
// it shows.
TEST(ScriptConst, SnapshotLogFlagsReadBackFromTheirOwnTexts) {
  EXPECT_EQ(ScriptConst_GetValue("Save the terminal log"), 32);
  EXPECT_EQ(ScriptConst_GetValue("Save the console log"), 64);
  EXPECT_STREQ(ScriptConst_GetDisplayText("DISABLE_SAVE_TERMINAL"), "Save the terminal log");
  EXPECT_STREQ(ScriptConst_GetDisplayText("DISABLE_SAVE_CONSOLE"), "Save the console log");
}

// The lookup tries display texts and names without regard to case, then reads the text as an
// integer. A failure gives -1, which is also the value of DISABLE_SAVE_ANY and of "-1" written in
// hex, so the result alone does not prove a failure.
TEST(ScriptConst, ValueOfText) {
  struct Case {
    const char* Text;
    I64 Value;
  };
  // The integer rows follow C: "010" is octal and gives 8, so "08" is no number.
  // 0xFFFFFFFFFFFFFFFF fills all 64 bits and reads as -1. A bare "0x", a leading space, trailing
  // letters and a decimal number too large for 64 bits are refused.
  const Case cases[] = {
      // Display texts are compared before names, and the first record wins.
      {"DISABLED", 2},  // "Disabled" of BP_STATE_DISABLED comes before the truth word DISABLED
      {"disabled", 2},
      {"Mixed", 4},  // BP_STATE_MIXED, never BP_TYPE_MIXED
      {"None", 0},   // TRACE_SOURCE_NONE, never EOL_FORMAT_NONE
      {"Automatic", 0},
      {"Binary", 2},
      // Truth words in any case
      {"TRUE", 1},
      {"true", 1},
      {"Yes", 1},
      {"on", 1},
      {"Enabled", 1},
      {"0x1", 1},
      {"yes", 1},
      {"no", 0},
      {"off", 0},
      // Legacy names and quoting
      {"RM_BREAK_AT_MAIN", 1},
      {"rm_break_at_main", 1},
      {"\"RM_BREAK_AT_MAIN\"", 1},  // the value lookup drops the quotes first
      {"AW_AUTO", 0},
      {"TIME_ORIGIN_FIRST_DATA_SAMPLE", 1},
      {"\"Reset & Halt\"", 0},
      {"BP_TYPE_PENDING", 5},
      {"4 MHz", 4000000},
      {"DISABLE_SAVE_ANY", -1},
      // C integers
      {"010", 8},
      {"0x10", 16},
      {"0X1f", 31},
      {"-5", -5},
      {"+7", 7},
      {"-0x10", -16},
      {"0", 0},
      {"0xFFFFFFFFFFFFFFFF", -1},
      {"\"12\"", 12},
      // Neither
      {"NO_SUCH_CONSTANT", -1},
      {"", -1},
      {"0x", -1},
      {"08", -1},
      {"12abc", -1},
      {" 12", -1},
      {"99999999999999999999", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(ScriptConst_GetValue(QString::fromUtf8(c.Text)), c.Value) << c.Text;
}

TEST(ScriptConst, IndexAndDisplayTextLookups) {
  // Position 26 is BP_STATE_DISABLED, found through its display text "Disabled"; the record
  // actually named DISABLED stands much further down.
  EXPECT_EQ(ScriptConst_IndexOf("DISABLED"), 26);
  // An older name leads to the record of its present name, here RM_BREAK_AT_SYMBOL at position 1.
  EXPECT_EQ(ScriptConst_IndexOf("RM_BREAK_AT_MAIN"), 1);
  EXPECT_EQ(ScriptConst_IndexOf("\"RM_BREAK_AT_MAIN\""), -1);  // legacy names are compared as given
  EXPECT_EQ(ScriptConst_IndexOf("EXPORT_AS_CSV"), 98);         // the first of the two records
  EXPECT_EQ(ScriptConst_IndexOf("nothing"), -1);
  EXPECT_STREQ(ScriptConst_GetDisplayText("RM_BREAK_AT_MAIN"), "Reset & Break at Symbol");
  // This lookup accepts a quoted name, whereas the index lookup above refuses the quoted older
  // name.
  EXPECT_STREQ(ScriptConst_GetDisplayText("\"SWD\""), "SWD");
  EXPECT_STREQ(ScriptConst_GetDisplayText("cjtag"), "cJTAG");
  // Unknown and null names give an empty text and not null, so the result can be used as a string
  // without a check.
  EXPECT_STREQ(ScriptConst_GetDisplayText("nothing"), "");
  EXPECT_STREQ(ScriptConst_GetDisplayText(nullptr), "");
  const SCRIPT_CONST* pending = ScriptConst_Find("bp_type_pending");
  ASSERT_NE(pending, nullptr);
  // The search ignores case but returns the record itself, with the spelling of the table.
  EXPECT_STREQ(pending->Name, "BP_TYPE_Pending");
  EXPECT_EQ(ScriptConst_Find(nullptr), nullptr);
  EXPECT_EQ(ScriptConst_Find("nothing"), nullptr);
}

// The partner works in both directions, from the older name to the present one and back. A name
// without a partner gives null, and so does one in another case.
TEST(ScriptConst, LegacyPartners) {
  EXPECT_STREQ(ScriptConst_LegacyPartner("RM_BREAK_AT_SYMBOL"), "RM_BREAK_AT_MAIN");
  EXPECT_STREQ(ScriptConst_LegacyPartner("RM_BREAK_AT_MAIN"), "RM_BREAK_AT_SYMBOL");
  EXPECT_STREQ(ScriptConst_LegacyPartner("DISPLAY_FORMAT_DEFAULT"), "DISPLAY_FORMAT_AUTO");
  EXPECT_EQ(ScriptConst_LegacyPartner("rm_break_at_main"), nullptr);  // script names are exact
  EXPECT_EQ(ScriptConst_LegacyPartner("SWD"), nullptr);
  EXPECT_EQ(ScriptConst_LegacyPartner(nullptr), nullptr);
}

TEST(ScriptConst, DefinedConstantsGoBehindAndTheFirstOfANameWins) {
  // The list may already hold constants of other tests, so the new records are addressed from this
  // count on.
  const int before = ScriptConst_Count();
  ScriptConst_Define("TEST_DEFINE_TWICE", "Defined Twice", 11);
  ScriptConst_Define("TEST_DEFINE_TWICE", "Defined Again", 22);
  ScriptConst_Define(nullptr, nullptr, 33);
  // All three definitions are kept, the repeated name too; nothing is merged or replaced.
  ASSERT_EQ(ScriptConst_Count(), before + 3);
  EXPECT_STREQ(ScriptConst_At(before)->DisplayText, "Defined Twice");
  // Null for the name and the display text is stored as an empty string, so readers of the list
  // never meet a null there.
  EXPECT_STREQ(ScriptConst_At(before + 2)->Name, "");
  EXPECT_STREQ(ScriptConst_At(before + 2)->DisplayText, "");
  // The lookup takes the first record of the name, so 22 cannot be reached through the name. The
  // next check reaches it through the second display text.
  EXPECT_EQ(ScriptConst_GetValue("TEST_DEFINE_TWICE"), 11);
  EXPECT_EQ(ScriptConst_GetValue("defined again"), 22);  // its display text is its own
  // A built-in name defined again changes no lookup.
  ScriptConst_Define("SWD", "SWD", 99);
  // The new record stands behind the built-in one, so SWD still gives 1 and not 99.
  EXPECT_EQ(ScriptConst_GetValue("SWD"), 1);
}

// A constant defined while a script is loaded is one of the script's identifiers at once.
class ScriptConstInScript : public ScriptTest {};

TEST_F(ScriptConstInScript, DefinedWhileLoadedIsKnownToTheScript) {
  // The load succeeds although the name is not defined yet, so it must be resolved later than
  // this. Defining the constant before the load would make the test prove nothing.
  ASSERT_EQ(Load("int f() { return TEST_LIVE_CONST; }"), 0);
  ScriptConst_Define("TEST_LIVE_CONST", "Live", 4711);
  I64 result = 0;
  ASSERT_EQ(Call("f", {}, &result), 0);
  EXPECT_EQ(result, 4711);
}

// Goes from value to name for each enumeration. The values have gaps, such as 3 among the access
// widths and 2 among the target interfaces, and a value in a gap or outside the range gives an
// empty name.
TEST(ScriptConst, EnumerationNames) {
  struct Case {
    const char* (*Fn)(int);
    int Value;
    const char* Name;
  };
  // BP_TYPE_PENDING is written in capitals here while the table has BP_TYPE_Pending. The way back
  // still works, because the value lookup ignores case.
  const Case cases[] = {
      {ScriptConst_AccessTypeName, 0, "AT_READ_ONLY"},
      {ScriptConst_AccessTypeName, 3, "AT_NO_ACCESS"},
      {ScriptConst_AccessTypeName, 4, ""},
      {ScriptConst_AccessWidthName, 2, "AW_HALF_WORD"},
      {ScriptConst_AccessWidthName, 4, "AW_WORD"},
      {ScriptConst_AccessWidthName, 3, ""},
      {ScriptConst_BpStateName, 3, "BP_STATE_ON_HIDDEN"},
      {ScriptConst_BpStateName, 5, "BP_STATE_UNKNOWN"},
      {ScriptConst_BpStateName, -1, ""},
      {ScriptConst_BpTypeName, 3, "BP_TYPE_FLASH"},
      {ScriptConst_BpTypeName, 4, "BP_TYPE_RAM"},
      {ScriptConst_BpTypeName, 5, "BP_TYPE_PENDING"},
      {ScriptConst_BpTypeName, 7, ""},
      {ScriptConst_TargetIFName, 0, "JTAG"},
      {ScriptConst_TargetIFName, 1, "SWD"},
      {ScriptConst_TargetIFName, 3, "FINE"},
      {ScriptConst_TargetIFName, 7, "cJTAG"},
      {ScriptConst_TargetIFName, 2, ""},
      {ScriptConst_DisplayFormatName, 8, "DISPLAY_FORMAT_CHAR"},
      {ScriptConst_DisplayFormatName, 16, "DISPLAY_FORMAT_HEX"},
      {ScriptConst_DisplayFormatName, 1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.Fn(c.Value), c.Name) << c.Value;
    // Every name read back gives the value it was made from.
    if (*c.Name) {
      EXPECT_EQ(ScriptConst_GetValue(c.Name), c.Value) << c.Name;
    }
  }
}

// The top bit marks an error; without it the text is empty. The lower bits choose the text, and
// the order of the tests decides when several are set: 0x80000003 has bits 0 and 1 and gives the
// text of bit 0. An error bit without a text of its own, such as 0x08, also gives an empty text.
TEST(ScriptConst, DataEventErrorTexts) {
  struct Case {
    // Unsigned, because codes with the top bit set do not fit a positive int. The cast in the call
    // hands over the same bits.
    U32 Code;
    const char* Text;
  };
  const Case cases[] = {
      {0x80000000u, "unknown error"},
      {0x80000001u, "no more events"},
      {0x80000003u, "no more events"},  // bit 0 is tested first
      {0x80000002u, "no more address comparison units"},
      {0x80000004u, "no more data comparison units"},
      {0x80000020u, "address mask invalid or not supported by target device"},
      {0x800000C0u, "access mask invalid or not supported by target device"},  // 0x80 before 0x40
      {0x80000040u, "value mask invalid or not supported by target device"},
      {0x80000008u, ""},
      {0x00000001u, ""},
      {0u, ""},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(Util_DataEventErrorText(static_cast<int>(c.Code)), c.Text) << c.Code;
}

TEST(ScriptConst, SpeedToText) {
  struct Case {
    int Speed;
    bool Unit;
    const char* Text;
  };
  const Case cases[] = {
      {0, false, "Automatic"},
      {0, true, "Automatic"},
      {65535, true, "Adaptive"},
      {65535, false, "Adaptive"},
      {-7, true, "0"},
      {-7, false, "0"},
      {4000, false, "4000"},
      {4000, true, "4 kHz"},
      {4000000, true, "4 MHz"},
      {500, true, "500 Hz"},
      {12345, true, "12.345 kHz"},
      {2000000000, true, "2 GHz"},
      {1, true, "1 Hz"},
  };
  for (const Case& c : cases) EXPECT_STREQ(Util_SpeedToText(c.Speed, c.Unit), c.Text) << c.Speed;
}

// The probe settings writer asks on its own thread: its text must not change under it.
TEST(ScriptConst, SpeedTextsOfTwoThreadsStayApart) {
  // Keeps the pointer on purpose and does not copy the text, since a buffer shared by both threads
  // would show up as a change behind it.
  const char* mine = Util_SpeedToText(1234, false);
  std::string other;
  // The text is copied inside the thread, because storage that belongs to a thread ends with it.
  std::thread t([&other] { other = Util_SpeedToText(5678, false); });
  // Joining first makes it certain that the other call has happened and that its copy may be read.
  t.join();
  EXPECT_STREQ(mine, "1234");
  EXPECT_EQ(other, "5678");
}

// Reads words in any case, and numbers with or without a unit. -1 stands for text that is no speed
// and for values beyond the range of int.
TEST(ScriptConst, TextToSpeed) {
  struct Case {
    const char* Text;
    int Speed;
  };
  // Both a point and a comma serve as decimal sign. Parts of a hertz are cut, so "1.9999 Hz" gives
  // 1. "2 GHz" still fits an int, whose largest value is 2147483647, while "3 GHz" does not and is
  // refused.
  const Case cases[] = {
      {"Auto", 0},
      {"AUTOMATIC", 0},
      {"max", 1000000},
      {"MAX", 1000000},
      {"adaptive", 65535},
      {"4 MHz", 4000000},
      {"12.5kHz", 12500},
      {"12,5 kHz", 12500},
      {"4000", 4000},
      {"2 GHz", 2000000000},
      {"1.9999 Hz", 1},
      {"fast", -1},
      {"", -1},
      {"3 GHz", -1},
      {"1e30", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(Util_TextToSpeed(c.Text), c.Speed) << c.Text;
  // Null is answered like unreadable text.
  EXPECT_EQ(Util_TextToSpeed(nullptr), -1);
  // What a dialog writes reads back.
  for (int speed : {1, 999, 1000, 4000, 12345, 4000000, 50000000}) {
    // 12345 is the hard one: it is written as "12.345 kHz" and must come back whole, although the
    // reader cuts fractions. An error in the multiplication by 1000 that landed just below would
    // give 12344.
    EXPECT_EQ(Util_TextToSpeed(Util_SpeedToText(speed, true)), speed) << speed;
  }
}

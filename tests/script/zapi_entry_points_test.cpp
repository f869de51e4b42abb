// Script entry points of the File to Script families, called from project scripts: each exists, is
// registered under its command's prototype (and its old name), and hands its command the argument texts in
// prototype order; the string check and its error line; results as the script reads them; the members that
// differ from the plain pattern.
#include <QRegularExpression>
#include <cstring>
#include <set>

#include "core/core.h"
#include "foundation/app.h"
#include "script/zapi.h"
#include "script_fixture.h"
#include "target/device.h"
#include "zapi_test_util.h"

namespace {

// The entry-point column of the table source: which commands name an entry point.
std::set<int> CommandsWithEntryPointNames() {
  std::set<int> ids;
#define ZAPI_GEN(name) true
#define CMD_ENTRY(id, flags, func, shortcut, proto, args, desc, shortText, action, sysVar) \
  if (func) ids.insert(id);
#include "commands/command_table_entries.h"
#undef CMD_ENTRY
#undef ZAPI_GEN
  return ids;
}

// Parameters as the prototype declares them.
enum PARAM_KIND { PK_STRING, PK_INT, PK_UINT, PK_INT64, PK_BYTE, PK_NARROW, PK_OTHER };

std::vector<PARAM_KIND> ParamsOf(const QString& prototype) {
  const int open = prototype.indexOf(u'(');
  const int close = prototype.lastIndexOf(u')');
  std::vector<PARAM_KIND> kinds;
  const QString inner = prototype.mid(open + 1, close - open - 1).trimmed();
  if (inner.isEmpty() || inner == QLatin1String("void")) return kinds;
  for (QString p : inner.split(u',')) {
    p = p.simplified();
    if (p.contains(u'*'))
      kinds.push_back(PK_STRING);
    else if (p.startsWith(QLatin1String("unsigned int")))
      kinds.push_back(PK_UINT);
    else if (p.startsWith(QLatin1String("unsigned char")))
      kinds.push_back(PK_BYTE);
    else if (p.startsWith(QLatin1String("__int64")))
      kinds.push_back(PK_INT64);
    else if (p.startsWith(QLatin1String("__int32")) || p.startsWith(QLatin1String("__int16")) ||
             p.startsWith(QLatin1String("__int8")))
      kinds.push_back(PK_NARROW);
    else if (p.startsWith(QLatin1String("int ")))
      kinds.push_back(PK_INT);
    else
      kinds.push_back(PK_OTHER);
  }
  return kinds;
}

QString NameOf(int id) { return CmdTable_GetCommandName(id); }

// Members whose strings all reach the command as UTF-8 text; all others pass 8-bit text unless their row
// below says otherwise.
const std::set<int> kUtf8Members = {2,   5,   6,   12,  13,  14,  15,  16,  31,  57,  58,
                                    139, 140, 141, 152, 153, 154, 155, 156, 157, 158, 159,
                                    162, 166, 167, 237, 240, 247, 251, 252, 253, 254};

// A string literal per parameter holds "é" as UTF-8 bytes, so the two text forms differ.
QString StringArg(size_t i) { return QString::fromUtf8("\xC3\xA9s%1").arg(i); }
QString L(size_t i) { return QString::fromLatin1(StringArg(i).toUtf8()); }
QString U(size_t i) { return StringArg(i); }

// The texts of the sample call of each member that does not follow its parameters' default forms. The
// sample: strings "és<i>", int -(i + 2), unsigned int 4000000000 (0xEE6B2800), __int64 0x20000000,
// unsigned char 0x101 and the narrow integers 0x123456789; addresses have 4 bytes. "<not run>": the entry
// point refuses before its command runs.
std::map<int, QStringList> DeviatingRows() {
  const QString addr = "0x20000000";
  const QString uintHex = "0xEE6B2800";
  const QStringList dataBreakpoint = {addr, addr, "AT_WRITE_ONLY", "AW_BYTE", uintHex, uintHex};
  const QStringList symbolBreakpoint = {L(0), "AT_WRITE_ONLY", "AW_BYTE", uintHex, uintHex};
  return {
      // File to Script
      {5, {U(0), addr}},                  // File.Load: the address form
      {252, {U(0), "536870912"}},         // Export.Trace: unsigned decimal of all 64 bits
      {77, {L(0), addr}},                 // Util.LogHex: hex
      {21, {"<not run>"}},                // Edit.Preference (-2): an unknown variable id
      {22, {"<not run>"}},                // Edit.SysVar (-2) likewise
      {23, {"", L(1)}},                   // Edit.Color (-2): no role has that id
      {24, {"", L(1)}},                   // Edit.Font
      {251, {U(0), L(1), "4000000000"}},  // Export.Disassembly: the entity as 8-bit text
      // Watch to Project
      {124, {L(0), U(1)}},              // Window.Export: the window's name, then the path
      {179, {addr}},                    // Show.Memory
      {188, {"", L(1)}},                // Trace.SetPoint (-2): an operation without a name
      {151, {addr, uintHex}},           // Project.AddKVXSearchRange
      {165, {U(0), "536870912", "1"}},  // Project.SetTraceFile: KeepStart -4 reads as 1
      {168, {uintHex}},                 // Project.DisableSessionSave
      {170, {uintHex}},                 // Project.ConfigDisassembly
      // Snapshot to Elf
      {66, {addr, uintHex}},  // Snapshot.SaveU32
      {68, {addr}},           // Snapshot.LoadU32
      {70, {addr}},           // Snapshot.ReadU32
      {50, {addr}},           // Debug.SetNextPC
      {53, {""}},             // Debug.SetResetMode (-2): no mode has that value
      {54, {""}},             // Debug.SetConnectMode
      {55, {addr, uintHex}},  // Debug.ReadIntoInstCache
      {195, {L(0), ""}},      // Break.SetOnSrcEx (-3): no type has that value
      {201, dataBreakpoint},  // Break.SetOnData and its kin
      {202, dataBreakpoint},
      {203, dataBreakpoint},
      {204, dataBreakpoint},
      {217, dataBreakpoint},    // Break.EditOnData
      {205, symbolBreakpoint},  // Break.SetOnSymbol and its kin
      {206, symbolBreakpoint},
      {207, symbolBreakpoint},
      {208, symbolBreakpoint},
      {218, symbolBreakpoint},               // Break.EditOnSymbol
      {209, {addr}},                         // Break.Set
      {211, {addr}},                         // Break.Clear
      {212, {addr}},                         // Break.Enable
      {213, {addr}},                         // Break.Disable
      {210, {addr, ""}},                     // Break.SetEx (-3): its low 8 bits, 253, name no type
      {220, {L(0), "253"}},                  // Break.SetType: the low 8 bits of -3
      {222, {addr, L(1)}},                   // Break.SetCmdOnAddr
      {223, {L(0), uintHex, "false"}},       // Target.SetReg, through its helper
      {224, {L(0), "false"}},                // Target.GetReg
      {225, {addr, addr, "false"}},          // Target.WriteU64
      {226, {addr, "0x23456789", "false"}},  // Target.WriteU32: the value cut to its width
      {227, {addr, "0x6789", "false"}},      // Target.WriteU16
      {228, {addr, "0x89", "false"}},        // Target.WriteU8
      {229, {addr, "false"}},                // Target.ReadU64 and its kin
      {230, {addr, "false"}},
      {231, {addr, "false"}},
      {232, {addr, "false"}},
      {233, {"<not run>"}},          // Target.ReadMemory: 4000000000 reads as a negative size
      {234, {"<not run>"}},          // Target.FillMemory likewise
      {235, {"<not run>"}},          // Target.FillMemoryEx likewise
      {236, {"<not run>"}},          // Target.SaveMemory likewise
      {237, {U(0), addr}},           // Target.LoadMemory
      {238, {"4294967294"}},         // Target.SetAccessWidth: unsigned decimal
      {241, {L(0), addr, uintHex}},  // Target.AddMemorySegment
      {262, {"4294967294"}},         // Elf.SetConfig: unsigned decimal
      {263, {"4294967294"}},         // Elf.PrintSectionInfo
  };
}

class ZapiEntryPoints : public ScriptTest {
 protected:
  void SetUp() override {
    ZapiTestApp();
    ScriptTest::SetUp();
    savedAddrSize = Core::GetStaticInfo().AddrSize;
    Core::GetStaticInfo().AddrSize = 4;
  }
  void TearDown() override {
    Core::GetStaticInfo().AddrSize = savedAddrSize;
    ZAPI_SetHooks(nullptr);
    App_SetHooks(nullptr);
    ScriptTest::TearDown();
  }
  // Loads a script with one function f and runs it; the function's value.
  I64 RunCall(const QString& call) {
    EXPECT_EQ(0, Load(("int f() { return " + call + "; }").toStdString()))
        << Script_GetLastError().toStdString();
    I64 value = 0;
    EXPECT_EQ(0, Call("f", {}, &value)) << call.toStdString() << ": " << Script_GetLastError().toStdString();
    return value;
  }
  // Calls the registered entry point of name directly, as the interpreter does, with any values.
  I64 CallEntry(const char* name, std::vector<I64> args) {
    SCRIPT_IDENT* fn = Interp_Lookup(Script_Context, name, U32(strlen(name)));
    EXPECT_TRUE(fn && Interp_IsApiFunction(fn)) << name;
    if (!fn) return 0;
    SCRIPT_ARGS block;
    memset(&block, 0, sizeof(block));
    block.Count = U32(args.size());
    for (size_t i = 0; i < args.size(); ++i) block.Slot[i] = args[i];
    I64 result = 0;
    Interp_CallApiFunction(fn, &block, &result);
    return result;
  }
  std::vector<std::string> ErrorLines(const std::string& part) const {
    std::vector<std::string> lines;
    for (const std::string& l : TestApi.Console) {
      if (l.find(part) != std::string::npos) lines.push_back(l);
    }
    return lines;
  }

  U32 savedAddrSize = 0;
};

std::vector<int> MemberIds() {
  const std::set<int> named = CommandsWithEntryPointNames();
  return std::vector<int>(named.begin(), named.end());
}

// Stand-ins for the system variables and preference edits: variable 2 holds a string, 7 an 8-byte value.
struct FAKE_SYS_VARS {
  QString Text = "main";
  I64 Values[122] = {};
  std::vector<I32> Changed;
};
FAKE_SYS_VARS SysVars;

const ZAPI_HOOKS kSysVarHooks = {
    nullptr,
    nullptr,
    [](I32 id) { return id == 2   ? 2
                        : id == 7 ? 1
                                  : 0; },
    [](I32 id, const char* text) {
      SysVars.Text = QString::fromLatin1(text);
      SysVars.Changed.push_back(id);
    },
    [](I32 id, I64 value) {
      SysVars.Values[id] = value;
      SysVars.Changed.push_back(id);
    },
    [](I32 id, I64 value) { return id == 2 ? SysVars.Text : QString::number(value); },
    nullptr,
    nullptr,
};

const APP_HOOKS kAppHooks = {
    nullptr,
    [](I32 id) { return QString("SV_NAME_%1").arg(id); },
    nullptr,
    [](I32 command, const QVariantList& args) {
      QVariant a[8];
      for (int i = 0; i < args.size() && i < 8; ++i) a[i] = args[i];
      return I32(CmdTable_ExecuteCommand(command, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]));
    },
    nullptr,
};

}  // namespace

TEST_F(ZapiEntryPoints, EveryMemberIsRegisteredUnderItsPrototypeAndPassesItsTextsInOrder) {
  ZAPI_SetHooks(&kSysVarHooks);
  App_SetHooks(&kAppHooks);
  // A probe thread that runs, not connected: the memory members reach their commands, and every wait
  // finds nothing queued.
  CDevice::GetInstance()->StartScheduler();
  const std::set<int> named = CommandsWithEntryPointNames();
  ASSERT_EQ(named.size(), 230u);
  CommandRecorder recorder(MemberIds());
  ASSERT_EQ(0, Load("int g() { return 0; }"));
  const std::map<int, QStringList> deviating = DeviatingRows();

  for (int id : named) {
    SCOPED_TRACE(NameOf(id).toStdString());
    const CMD_SCRIPT_FUNC func = CmdTable_GetEntry(id).ScriptFunc;
    ASSERT_NE(func, nullptr);
    const QByteArray name = NameOf(id).toUtf8();
    SCRIPT_IDENT* fn = Interp_Lookup(Script_Context, name.constData(), U32(name.size()));
    ASSERT_TRUE(fn && Interp_IsApiFunction(fn));
    EXPECT_EQ(reinterpret_cast<CMD_SCRIPT_FUNC>(fn->Api), func);

    // One sample value per parameter, and the text the command receives for it by default.
    QStringList call, expected;
    const std::vector<PARAM_KIND> params = ParamsOf(CmdTable_GetEntry(id).Prototype);
    for (size_t i = 0; i < params.size(); ++i) {
      switch (params[i]) {
        case PK_STRING:
          call << '"' + StringArg(i) + '"';
          expected << (kUtf8Members.count(id) ? U(i) : L(i));
          break;
        case PK_INT:
          call << QString::number(-int(i) - 2);
          expected << QString::number(-int(i) - 2);
          break;
        case PK_UINT:
          call << "4000000000";
          expected << "4000000000";
          break;
        case PK_INT64:
          call << "0x20000000";
          expected << "<int64>";
          break;
        case PK_BYTE:
          call << "0x101";
          expected << "<byte>";
          break;
        case PK_NARROW:
          call << "0x123456789";
          expected << "<narrow>";
          break;
        case PK_OTHER:
          FAIL() << "unexpected parameter type";
      }
    }
    const auto row = deviating.find(id);
    if (row != deviating.end()) expected = row->second;
    RunCall(NameOf(id) + " (" + call.join(", ") + ")");
    EXPECT_EQ(recorder.LastRun(id), expected);
    if (recorder.RunCount(id) && id != 21) {
      EXPECT_TRUE(recorder.LastMark(id));
    }
  }
}

TEST_F(ZapiEntryPoints, OldNamesRunTheSameCommand) {
  const struct {
    const char* oldCall;
    int id;
  } cases[] = {
      {"Edit.QuorixSettings()", 34},
      {"Edit.Preferences()", 37},
      {"Edit.TraceSettings()", 35},
      {"Edit.SysVars()", 38},
      {"Edit.Find(\"x\")", 28},
      {"File.Find(\"x\")", 29},
      {"File.ExportDisassembly(\"f\", \"e\", 1)", 251},
      {"File.ExportPowerGraphs(\"f\")", 253},
      {"File.ExportDataGraphs(\"f\")", 254},
      {"Trace.ExportCSV(\"f\", 5)", 252},
      {"Profile.Export(\"f\", 1, \"i\")", 250},
      {"Help.Manual()", 72},
      {"Watch(\"x\")", 277},
      {"Window.SetNumberBase(\"Watch1\", 16)", 111},
      {"Project.SetPeripheralFile(\"f.svd\")", 141},
      {"Project.SetRootPath(\"/src\")", 152},
      {"Project.SetTIFScanChain(1, 2)", 145},
      {"View.InstrTrace(1)", 178},
      {"View.Memory(0x100)", 179},
      {"View.PC()", 181},
      {"View.PrevResult()", 184},
      {"Debug.SetNextStmnt(\"main.c:3\")", 51},
      {"Debug.ReadIntoTraceCache(0x100, 16)", 55},
      {"Edit.Break(\"a\", \"b\", 0, 0, \"c\", \"d\", \"e\")", 216},
  };
  CommandRecorder recorder(MemberIds());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.oldCall);
    const size_t before = recorder.RunCount(c.id);
    EXPECT_EQ(RunCall(c.oldCall), 0);
    EXPECT_EQ(recorder.RunCount(c.id), before + 1);
  }
}

TEST_F(ZapiEntryPoints, StringsOutsideTheScriptHeapAreRefusedWithTheEntryPointsName) {
  CommandRecorder recorder(MemberIds());
  ASSERT_EQ(0, Load("int g() { return 0; }"));
  static const char outside[] = "not in the heap";
  const I64 valid = I64(reinterpret_cast<intptr_t>(Script_Heap + 1));  // the context lies there: not a NUL
  const struct {
    const char* name;
    std::vector<I64> args;
    int id;
    const char* line;
  } cases[] = {
      {"File.Open", {5}, 2, "String argument expected in command \"FileOpen\": 0x5 (5)"},
      {"File.Open", {0}, 2, "String argument expected in command \"FileOpen\": 0x0 (0)"},
      {"Find.SourceFile",
       {-8},
       31,
       "String argument expected in command \"FindSrcFile\": 0xFFFFFFFFFFFFFFF8 (-8)"},
      {"Profile.ExportCSV",
       {valid, 1, 2, 7},
       255,
       "String argument expected in command \"ExportCodeProfileCSV\": 0x7 (7)"},
      // The first of two bad strings is the one reported; the second is not tested.
      {"File.SaveAs", {3, 4}, 14, "String argument expected in command \"FileSaveAs\": 0x3 (3)"},
      {"Edit.MemZone", {valid, 9}, 27, "String argument expected in command \"EditMemZone\": 0x9 (9)"},
      // Members whose entry point is named after the action, not the command, report that name.
      {"Project.SetDisassemblyPlugin",
       {3},
       158,
       "String argument expected in command \"ProjectSetDasmPlugin\": 0x3 (3)"},
      {"Debug.SetNextStatement",
       {3},
       51,
       "String argument expected in command \"DebugSetNextStmnt\": 0x3 (3)"},
      {"Break.SetCmdOnAddr",
       {0x100, 3},
       222,
       "String argument expected in command \"BreakSetCommandOnAddr\": 0x3 (3)"},
      {"Break.SetCommand", {3, 4}, 221, "String argument expected in command \"BreakSetCommand\": 0x3 (3)"},
      {"Break.Edit",
       {valid, valid, 0, 0, valid, valid, 0},
       216,
       "String argument expected in command \"BreakEdit\": 0x0 (0)"},
      {"Trace.ClearPoint", {6}, 189, "String argument expected in command \"TraceClearPoint\": 0x6 (6)"},
      {"Project.AddFileAlias",
       {valid, 2},
       154,
       "String argument expected in command \"ProjectAddFileAlias\": 0x2 (2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TestApi.Console.clear();
    EXPECT_EQ(CallEntry(c.name, c.args), I64(4294967295));
    EXPECT_EQ(recorder.RunCount(c.id), 0u);
    const std::vector<std::string> lines = ErrorLines("String argument expected");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(c.line), std::string::npos) << lines[0];
  }
  // The members that hand back 64-bit values fail with -1 itself.
  TestApi.Console.clear();
  EXPECT_EQ(CallEntry("Snapshot.ReadReg", {5}), -1);
  EXPECT_EQ(CallEntry("Target.GetReg", {5}), -1);
  EXPECT_EQ(ErrorLines("String argument expected").size(), 2u);
  EXPECT_EQ(recorder.RunCount(69) + recorder.RunCount(224), 0u);
  // A pointer that outlived what it pointed to (here: memory outside the heap) is refused the same way.
  TestApi.Console.clear();
  EXPECT_EQ(CallEntry("Util.Log", {I64(reinterpret_cast<intptr_t>(outside))}), I64(4294967295));
  EXPECT_EQ(ErrorLines("in command \"UtilLog\"").size(), 1u);
  EXPECT_EQ(recorder.RunCount(76), 0u);
}

TEST_F(ZapiEntryPoints, TheHeapsBoundsDecideAndAStringMustEndInsideIt) {
  CommandRecorder recorder({76});
  ASSERT_EQ(0, Load("int g() { return 0; }"));
  U8* last = Script_Heap + SCRIPT_HEAP_SIZE - 1;
  const U8 saved[4] = {last[-3], last[-2], last[-1], last[0]};
  last[0] = 0;
  EXPECT_EQ(CallEntry("Util.Log", {I64(reinterpret_cast<intptr_t>(last))}), 0);
  EXPECT_EQ(recorder.LastRun(76), QStringList{""});
  EXPECT_EQ(CallEntry("Util.Log", {I64(reinterpret_cast<intptr_t>(last + 1))}), I64(4294967295));
  // Bytes up to the heap's end without a terminator would be read past it.
  memset(last - 3, 'A', 4);
  TestApi.Console.clear();
  EXPECT_EQ(CallEntry("Util.Log", {I64(reinterpret_cast<intptr_t>(last - 3))}), I64(4294967295));
  EXPECT_EQ(ErrorLines("in command \"UtilLog\"").size(), 1u);
  EXPECT_EQ(recorder.RunCount(76), 1u);
  memcpy(last - 3, saved, 4);
}

TEST_F(ZapiEntryPoints, FailuresReadAsTheLowThirtyTwoBitsExceptRegisterAddr) {
  CommandRecorder recorder({76, 244});
  recorder.On(76, [](int id, const QStringList&) { CmdTable_SetCommandError(id, "Refused.", QString()); });
  EXPECT_EQ(RunCall("Util.Log(\"x\")"), I64(4294967295));
  recorder.On(244, [](int id, const QStringList&) { CmdTable_SetCommandResult(id, I64(0x140001000)); });
  EXPECT_EQ(RunCall("Register.Addr(\"R\")"), I64(0x140001000));
  recorder.On(244, [](int id, const QStringList&) { CmdTable_SetCommandError(id, "No such register.", ""); });
  EXPECT_EQ(RunCall("Register.Addr(\"R\")"), -1);
  // A command that is not available does not run, and its entry point fails.
  recorder.SetAvailable(76, false);
  EXPECT_EQ(RunCall("Util.Log(\"x\")"), I64(4294967295));
  EXPECT_EQ(recorder.RunCount(76), 1u);
}

TEST_F(ZapiEntryPoints, AddressesFollowTheTargetsAddressSize) {
  CommandRecorder recorder({5, 77});
  RunCall("File.Load(\"app.hex\", 0x20000000)");
  EXPECT_EQ(recorder.LastRun(5), (QStringList{"app.hex", "0x20000000"}));
  Core::GetStaticInfo().AddrSize = 8;
  RunCall("File.Load(\"app.hex\", 0x20000000)");
  EXPECT_EQ(recorder.LastRun(5), (QStringList{"app.hex", "0x0000000020000000"}));
  RunCall("Util.LogHex(\"v\", 255)");
  EXPECT_EQ(recorder.LastRun(77), (QStringList{"v", "0xFF"}));
  RunCall("Util.LogHex(\"v\", 0)");
  EXPECT_EQ(recorder.LastRun(77), (QStringList{"v", "0x0"}));
}

TEST_F(ZapiEntryPoints, RoleNamesBySelector) {
  CommandRecorder recorder({23, 24});
  const struct {
    const char* call;
    int id;
    QStringList args;
  } cases[] = {
      {"Edit.Font(3, \"Mono,10\")", 24, {"FONT_ROLE_3", "Mono,10"}},
      {"Edit.Font(10, \"x\")", 24, {"FONT_ROLE_10", "x"}},
      {"Edit.Font(11, \"x\")", 24, {"", "x"}},
      {"Edit.Color(40, \"red\")", 23, {"COLOR_ROLE_40", "red"}},
      {"Edit.Color(41, \"red\")", 23, {"", "red"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    RunCall(c.call);
    EXPECT_EQ(recorder.LastRun(c.id), c.args);
  }
}

TEST_F(ZapiEntryPoints, EditPreferenceRunsWithoutTheScriptMarkAndReportsARefusal) {
  App_SetHooks(&kAppHooks);
  CommandRecorder recorder({21});
  recorder.On(21, [&](int id, const QStringList& args) {
    if (args.value(1) == "99") CmdTable_SetCommandError(id, "Invalid parameter.", args.value(1));
  });
  EXPECT_EQ(RunCall("Edit.Preference(5, 1)"), 0);
  EXPECT_EQ(recorder.LastRun(21), (QStringList{"SV_NAME_5", "1", "true", "true"}));
  EXPECT_EQ(recorder.LastMark(21), false);
  EXPECT_EQ(RunCall("Edit.Preference(5, 99)"), I64(4294967295));
  EXPECT_EQ(RunCall("Edit.Preference(122, 1)"), I64(4294967295));
  EXPECT_EQ(RunCall("Edit.Preference(-1, 1)"), I64(4294967295));
  EXPECT_EQ(recorder.RunCount(21), 2u);
  recorder.SetAvailable(21, false);
  EXPECT_EQ(RunCall("Edit.Preference(5, 1)"), I64(4294967295));
}

TEST_F(ZapiEntryPoints, EditSysVarStoresTheValueByTypeAndRefusesANonString) {
  ZAPI_SetHooks(&kSysVarHooks);
  SysVars = FAKE_SYS_VARS();
  CommandRecorder recorder({22});
  // A 4-byte variable keeps the low half, an 8-byte one the whole value.
  EXPECT_EQ(RunCall("Edit.SysVar(5, 0x100000002)"), 0);
  EXPECT_EQ(SysVars.Values[5], 2);
  EXPECT_EQ(recorder.LastRun(22), (QStringList{"SV_NAME_5", "4294967298"}));
  EXPECT_EQ(RunCall("Edit.SysVar(7, 0x100000002)"), 0);
  EXPECT_EQ(SysVars.Values[7], 0x100000002);
  // A string variable takes a script string...
  EXPECT_EQ(RunCall("Edit.SysVar(2, \"Reset_Handler\")"), 0);
  EXPECT_EQ(SysVars.Text, "Reset_Handler");
  EXPECT_EQ(recorder.LastRun(22), (QStringList{"SV_NAME_2", "Reset_Handler"}));
  // ...and keeps its value when given a number, which fails without running the command.
  TestApi.Console.clear();
  const size_t runs = recorder.RunCount(22);
  EXPECT_EQ(RunCall("Edit.SysVar(2, 1234)"), I64(4294967295));
  EXPECT_EQ(SysVars.Text, "Reset_Handler");
  EXPECT_EQ(recorder.RunCount(22), runs);
  EXPECT_EQ(ErrorLines("String argument expected in command \"EditSysVar\": 0x4D2 (1234)").size(), 1u);
  // Ids outside the table run nothing.
  EXPECT_EQ(RunCall("Edit.SysVar(122, 1)"), I64(4294967295));
  EXPECT_EQ(RunCall("Edit.SysVar(-1, 1)"), I64(4294967295));
  EXPECT_EQ(recorder.RunCount(22), runs);
}

TEST_F(ZapiEntryPoints, WaitingMembersReturnAtOnceWhenNothingWasQueued) {
  CommandRecorder recorder({2, 4, 5, 34});
  // Nothing starts a download or a configuration: the waits find no job and the script goes on.
  EXPECT_EQ(RunCall("File.Open(\"a.elf\")"), 0);
  EXPECT_EQ(RunCall("File.OpenRecent(1)"), 0);
  EXPECT_EQ(RunCall("Tools.QuorixSettings()"), 0);
  recorder.SetAvailable(34, false);
  EXPECT_EQ(RunCall("Tools.QuorixSettings()"), I64(4294967295));
  EXPECT_EQ(recorder.RunCount(34), 1u);
}

TEST_F(ZapiEntryPoints, SixtyFourBitResultsArriveWholeAndOtherFailuresReadAsThirtyTwoBits) {
  CommandRecorder recorder(MemberIds());
  const auto stores = [&](int id, I64 value) {
    recorder.On(id, [value](int id, const QStringList&) { CmdTable_SetCommandResult(id, value); });
  };
  const auto fails = [&](int id) {
    recorder.On(id, [](int id, const QStringList&) { CmdTable_SetCommandError(id, "No.", QString()); });
  };
  const struct {
    const char* call;
    int id;
    I64 stored;  // the slot's result; 0x7FFF... makes it fail instead
    I64 seen;
  } cases[] = {
      {"Elf.GetBaseAddr()", 256, 0x140000000, 0x140000000},
      {"Elf.GetEntryPointPC()", 258, 0x1400001F1, 0x1400001F1},
      {"Elf.GetEntryFuncPC()", 259, -1, -1},
      {"Elf.GetEntryFuncPC()", 259, INT64_MAX, -1},
      {"Snapshot.ReadReg(\"R0\")", 69, I64(0x8000000000000001), I64(0x8000000000000001)},
      {"Target.GetReg(\"R0\")", 224, 0x123456789, 0x123456789},
      {"Target.GetReg(\"R0\")", 224, INT64_MAX, -1},
      // The file class keeps its sign; the byte order, like every other member, reads as 32 bits.
      {"Elf.GetFileClass()", 257, 2, 2},
      {"Elf.GetFileClass()", 257, INT64_MAX, -1},
      {"Elf.GetEndianess()", 261, INT64_MAX, 4294967295},
      {"Snapshot.ReadU32(0x20000000)", 70, 0xCAFEF00D, 0xCAFEF00D},
      {"Debug.IsHalted()", 56, 1, 1},
      {"Elf.GetExprValue(\"counter\")", 260, 0x100000007, 7},
      {"Break.SetOnSrc(\"main.c:5\")", 194, INT64_MAX, 4294967295},
      {"Debug.Start()", 39, INT64_MAX, 4294967295},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    if (c.stored == INT64_MAX)
      fails(c.id);
    else
      stores(c.id, c.stored);
    EXPECT_EQ(RunCall(c.call), c.seen);
  }
  // A query that is not available hands back -1, not the value of an earlier call.
  stores(256, 0x140000000);
  recorder.SetAvailable(256, false);
  EXPECT_EQ(RunCall("Elf.GetBaseAddr()"), -1);
}

TEST_F(ZapiEntryPoints, SelectorsAndWidthsBecomeTheCommandsTexts) {
  CommandRecorder recorder(MemberIds());
  const struct {
    const char* call;
    int id;
    QStringList texts;
  } cases[] = {
      {"Debug.SetResetMode(1)", 53, {"RM_BREAK_AT_SYMBOL"}},
      {"Debug.SetResetMode(3)", 53, {""}},
      {"Debug.SetConnectMode(2)", 54, {"CM_ATTACH_HALT"}},
      {"Debug.SetConnectMode(0)", 54, {"CM_DOWNLOAD_RESET"}},
      // The address form's type keeps its low 8 bits, the source form's type all of them.
      {"Break.SetEx(0x100, 257)", 210, {"0x00000100", "BP_TYPE_HARD"}},
      {"Break.SetEx(0x100, 5)", 210, {"0x00000100", "BP_TYPE_PENDING"}},
      {"Break.SetOnSrcEx(\"main.c:3\", 257)", 195, {"main.c:3", ""}},
      {"Break.SetOnSrcEx(\"main.c:3\", 6)", 195, {"main.c:3", "BP_TYPE_MIXED"}},
      {"Break.SetType(\"main.c:3\", 258)", 220, {"main.c:3", "2"}},
      {"Trace.SetPoint(0, \"f\")", 188, {"TP_OP_START_TRACE", "f"}},
      {"Trace.SetPoint(1, \"f\")", 188, {"TP_OP_STOP_TRACE", "f"}},
      {"Trace.SetPoint(2, \"f\")", 188, {"", "f"}},
      // An int takes the low 32 bits of the script's value; unsigned ones are never negative.
      {"Watch.Insert(\"x\", 0x100000005)", 278, {"x", "5"}},
      {"Window.WaitForUpdateComplete(3000000000)", 123, {"3000000000"}},
      {"Project.SetTraceFile(\"t.bin\", -1, 0)", 165, {"t.bin", "18446744073709551615", "0"}},
      {"Project.SetTraceFile(\"t.bin\", 1048576, 7)", 165, {"t.bin", "1048576", "1"}},
      {"Project.DisableSessionSave(-1)", 168, {"0xFFFFFFFF"}},
      {"Project.AddKVXSearchRange(0x20000000, 0)", 151, {"0x20000000", "0x0"}},
      {"Project.AddKVXSearchRange(0x20000000, 4096)", 151, {"0x20000000", "0x1000"}},
      {"Snapshot.SaveU32(0x2000, 5)", 66, {"0x2000", "0x5"}},
      {"Snapshot.ReadU32(0x400)", 70, {"0x400"}},
      {"Debug.SetNextPC(0x8000123)", 50, {"0x08000123"}},
      {"Debug.SaveSnapshot(\"s.cvsnap\", 0xFFFFFFFF)", 58, {"s.cvsnap", "4294967295"}},
      {"Exec.AddCommandOnOpen(\"SetRTTAddr 0\", 1)", 249, {"SetRTTAddr 0", "1"}},
      {"Target.AddMemorySegment(\"RAM\", 0x20000000, 0x10000)", 241, {"RAM", "0x20000000", "0x10000"}},
      {"Break.Edit(\"main.c:3\", \"\", 1, -4, \"\", \"hit\", \"\")",
       216,
       {"main.c:3", "", "1", "-4", "", "hit", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(RunCall(c.call), 0);
    EXPECT_EQ(recorder.LastRun(c.id), c.texts);
  }
  // Addresses take the target's address size; without a core description, the fewest digits.
  Core::GetStaticInfo().AddrSize = 8;
  RunCall("Show.Memory(0x123456789A)");
  EXPECT_EQ(recorder.LastRun(179), QStringList{"0x000000123456789A"});
  RunCall("Break.SetCmdOnAddr(0x20000000, \"onHit\")");
  EXPECT_EQ(recorder.LastRun(222), (QStringList{"0x0000000020000000", "onHit"}));
  Core::GetStaticInfo().AddrSize = 0;
  RunCall("Show.Memory(0x123456789A)");
  EXPECT_EQ(recorder.LastRun(179), QStringList{"0x123456789A"});
}

TEST_F(ZapiEntryPoints, PathsOutsideAsciiArriveAsTheirCharacters) {
  CommandRecorder recorder(MemberIds());
  // "ü" is two UTF-8 bytes: a path keeps it as one character; a symbol or window name gets one Latin-1
  // character per byte, as the program's symbols are bytes.
  const QString path = QString::fromUtf8("/home/j\xC3\xBCrgen/log.txt");
  const QString bytes = QString::fromLatin1("j\xC3\xBC");
  const struct {
    const char* call;
    int id;
    QStringList texts;
  } cases[] = {
      {"Project.SetConsoleLogFile(\"/home/j\xC3\xBCrgen/log.txt\")", 166, {path}},
      {"Project.SetQuorixLogFile(\"/home/j\xC3\xBCrgen/log.txt\")", 140, {path}},
      {"Window.Export(\"j\xC3\xBC\", \"/home/j\xC3\xBCrgen/log.txt\")", 124, {bytes, path}},
      {"Project.AddFileAlias(\"/home/j\xC3\xBCrgen/log.txt\", \"/home/j\xC3\xBCrgen/log.txt\")",
       154,
       {path, path}},
      {"Project.AddPathSubstitute(\"/home/j\xC3\xBCrgen/log.txt\", \"$(ProjectDir)\")",
       155,
       {path, "$(ProjectDir)"}},
      {"Debug.LoadSnapshot(\"/home/j\xC3\xBCrgen/log.txt\")", 57, {path}},
      {"Exec.Download(\"/home/j\xC3\xBCrgen/log.txt\")", 247, {path}},
      {"Watch.Add(\"j\xC3\xBC\")", 277, {bytes}},
      {"Break.SetOnSrc(\"j\xC3\xBC\")", 194, {bytes}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(RunCall(c.call), 0);
    EXPECT_EQ(recorder.LastRun(c.id), c.texts);
  }
}

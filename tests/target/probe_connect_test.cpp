// Opening and connecting the simulated probe, probe commands, the open-command list, the flash-loader
// selection, the byte order and the probe log.
#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fake_probe_device.h"
#include "foundation/app.h"
#include "foundation/log.h"

namespace {

// Drives a fake device through opening, configuring, connecting and closing against a simulated
// library, then checks three traces: the recorded library calls, the log events in the ring, and
// the library's own open and connected state. Settings go in through SetConfigParam, and
// ConnectSimple or Connect turns them into a sequence of library commands around one open call.
// The library, the event ring, the open-command list and the debug option are shared by the whole
// process. The fixture resets them between its tests, but a test that plays a second scenario has
// to empty the ring, the recorded calls or the command list itself, or the old entries count
// again.
class ProbeConnectTest : public ProbeTest {
 protected:
  // Must stay declared before the reference below, which is initialised from it.
  CFakeProbeDevice device;
  // Refers to the device's own settings record, so a write through it changes what the next
  // connect uses, without going through SetConfigParam.
  QUORIX_SETTINGS& s = *device.GetQuorixSettings();

  // A failed ASSERT leaves only this helper, not the calling test, which would then go on without
  // a device name.
  void SelectDevice(const char* name = "CVSIM-M4F") {
    ASSERT_EQ(device.SetConfigParam(DCP_DEVICE_NAME, name), 0);
  }
};

}  // namespace

// Each row gets a fresh device, so no setting leaks from one row to the next. The serial number
// counts only when its flag is set and it is not zero: flag 1 with serial 0 still ends at probe
// 123456, and so does serial 600100200 with flag 0.
TEST_F(ProbeConnectTest, ConnectsByUsbSerialIpAndDefault) {
  struct Case {
    const char* what;
    I32 mode;
    I32 useSerial;
    I32 serial;
    const char* host;
    U32 expectSerial;
    const char* expectFirmware;
  };
  const Case cases[] = {
      {"first USB probe", QUORIX_CONNECT_USB, 0, 0, "", 123456, "Quorix PRO V5 "},
      {"serial flag without a serial", QUORIX_CONNECT_USB, 1, 0, "", 123456, "Quorix PRO V5 "},
      {"USB serial number", QUORIX_CONNECT_USB, 1, 600100200, "", 600100200, "Quorix BASE V11 "},
      {"serial ignored without the flag", QUORIX_CONNECT_USB, 0, 600100200, "", 123456, "Quorix PRO V5 "},
      {"IP address", QUORIX_CONNECT_IP, 0, 0, "192.168.10.20", 700100300, "Quorix PRO V4 IP "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CFakeProbeDevice d;
    d.SetConfigParam(DCP_DEVICE_NAME, "CVSIM-M4F");
    d.SetConfigParam(DCP_CONNECT_MODE, I64(c.mode));
    d.SetConfigParam(DCP_USE_SERIAL_NO, I64(c.useSerial));
    d.SetConfigParam(DCP_USB_SERIAL_NO, I64(c.serial));
    // Rows without a host leave the device's default host name untouched.
    if (*c.host) d.SetConfigParam(DCP_HOST_NAME, c.host);
    ASSERT_EQ(d.ConnectSimple(), 0);
    EXPECT_TRUE(d.IsConnected());
    EXPECT_TRUE(d.running);
    EXPECT_TRUE(QUORIXARM_IsConnected());
    EXPECT_EQ(d.GetQuorixSerialNo(), c.expectSerial);
    EXPECT_STREQ(d.GetQuorixFirmwareStr(), c.expectFirmware);
    EXPECT_EQ(d.GetCurrentSpeed(), 4000000);
    EXPECT_EQ(d.Disconnect(), 0);
    // The library is shared by all rows, so the probe has to be closed here before the next row
    // can select another one.
    EXPECT_FALSE(QUORIXARM_IsOpen());
  }
}

// The host interface is chosen before anything is sent to the library, so a wrong mode, an absent
// serial number or an unreachable address must leave the recorded calls empty, without even an
// open.
TEST_F(ProbeConnectTest, HostInterfaceFailuresNeverOpenTheProbe) {
  struct Case {
    I32 mode;
    I32 useSerial;
    I32 serial;
    const char* host;
    const char* warning;
  };
  const Case cases[] = {
      {0, 0, 0, "", "Connect: unknown host interface"},
      {3, 0, 0, "", "Connect: unknown host interface"},
      {QUORIX_CONNECT_USB, 1, 42, "", "Connect: serial number not found on usb"},
      {QUORIX_CONNECT_USB, 1, 700100300, "", "Connect: serial number not found on usb"},  // a network probe
      {QUORIX_CONNECT_IP, 0, 0, "10.9.9.9", "Connect: error during configuration of IP interface"},
  };
  SelectDevice();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning);
    // One device serves all rows, so all four settings are written each time, the empty host
    // included; otherwise a row would inherit values from the row before.
    device.SetConfigParam(DCP_CONNECT_MODE, I64(c.mode));
    device.SetConfigParam(DCP_USE_SERIAL_NO, I64(c.useSerial));
    device.SetConfigParam(DCP_USB_SERIAL_NO, I64(c.serial));
    device.SetConfigParam(DCP_HOST_NAME, c.host);
    device.calls.clear();
    TakeEvents();
    EXPECT_EQ(device.ConnectSimple(), -1);
    EXPECT_TRUE(HasLogLine(TakeEvents(), DEVICE_LOG_WARN, c.warning));
    EXPECT_TRUE(device.calls.empty());
    EXPECT_FALSE(QUORIXARM_IsOpen());
    EXPECT_FALSE(device.IsConnected());
  }
}

// Fixes the order of the whole connect: script file, list commands marked for before the open, the
// open, the remaining list commands, the flash loaders, and the device name last.
TEST_F(ProbeConnectTest, SequenceRunsInOrder) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString script = dir.filePath("probe.qrxs");
  {
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("SupplyPower=0\n");
  }
  SelectDevice();
  device.SetConfigParam(DCP_SCRIPT_FILE, script.toUtf8().constData());
  // The blanks around address and loader name are there to be trimmed: " 0x0 = Internal " has to
  // arrive as BankAddr=0x0 Loader=Internal.
  device.SetConfigParam(DCP_FLASH_LOADER, " 0x0 = Internal ;0x100000=Internal_NoVerify");
  // The second field places the command before (1) or after (0) the open, the third decides
  // whether an "Executed Quorix command" line is logged. So this entry, although added first, runs
  // after DisableAutoUpdateFW, and the entry with 0, 0 runs without that line.
  CDeviceProbe::AddCmdUponQuorixOpen({"SuppressBGThread", 0, 1});
  CDeviceProbe::AddCmdUponQuorixOpen({"DisableAutoUpdateFW", 1, 1});
  CDeviceProbe::AddCmdUponQuorixOpen({"SuppressEmuUSBDialog", 0, 0});

  ASSERT_EQ(device.ConnectSimple(), 0);
  const std::vector<std::string> expected = {
      "ScriptFile=" + script.toStdString(),
      "DisableAutoUpdateFW",
      "<open>",
      "SuppressBGThread",
      "SuppressEmuUSBDialog",
      "DEVICE_SelectLoader BankAddr=0x0 Loader=Internal",
      "DEVICE_SelectLoader BankAddr=0x100000 Loader=Internal_NoVerify",
      "device=CVSIM-M4F",
  };
  // Comparing the whole vector also catches extra commands, not just missing or reordered ones.
  EXPECT_EQ(device.calls, expected);

  const auto events = TakeEvents();
  char scriptLine[256];
  EXPECT_TRUE(HasLogLine(events, DEVICE_LOG_DEBUG, Msg_Format(227, scriptLine, sizeof scriptLine)));
  EXPECT_TRUE(HasLogLine(events, DEVICE_LOG_DEBUG, "Executing Command DisableAutoUpdateFW before open"));
  EXPECT_TRUE(HasLogLine(events, DEVICE_LOG_DEBUG, "Executing Command SuppressBGThread after open"));
  EXPECT_TRUE(HasLogLine(events, DEVICE_LOG_INFO, "Executed Quorix command \"SuppressBGThread\""));
  EXPECT_FALSE(HasLogLine(events, DEVICE_LOG_INFO, "Executed Quorix command \"SuppressEmuUSBDialog\""));
  EXPECT_TRUE(HasLogLine(events, DEVICE_LOG_DEBUG, "Configuring hardware..."));
  // The probe script's own command reached the library: its log line is the library's.
  EXPECT_TRUE(HasLogLine(events, DEVICE_LOG_LIB_INFO, "Target power supply off"));

  // The list survives the connection.
  EXPECT_EQ(CDeviceProbe::GetCmdsUponQuorixOpen().size(), 3u);
}

// With no device chosen, the library is told to hide its selection dialog after the open but
// before the empty "device=" command. The order matters, so the calls are checked by position.
TEST_F(ProbeConnectTest, NoDeviceHidesTheSelectionDialog) {
  ASSERT_EQ(s.DeviceIndex, -1);
  // The result is left unchecked because only the calls made on the way count here.
  device.ConnectSimple();
  // Guards the three index accesses below.
  ASSERT_GE(device.calls.size(), 3u);
  EXPECT_EQ(device.calls[0], "<open>");
  EXPECT_EQ(device.calls[1], "HideDeviceSelection=1");
  EXPECT_EQ(device.calls[2], "device=");
  device.Disconnect();

  // Once a name is set, no HideDeviceSelection command may be sent at all, whatever its value.
  SelectDevice();
  device.calls.clear();
  ASSERT_EQ(device.ConnectSimple(), 0);
  for (const std::string& call : device.calls) EXPECT_EQ(call.find("HideDeviceSelection"), std::string::npos);
  device.Disconnect();
}

// Connecting makes two attempts at most. One simulated failure is absorbed by the second attempt
// and still leaves the library's error line in the log; two failures use up both attempts, and the
// probe is closed again.
TEST_F(ProbeConnectTest, FirstConnectFailureIsRetriedOnce) {
  SelectDevice();
  // Queued to run before the open, so the fault is in place when the first connect attempt is
  // made.
  CDeviceProbe::AddCmdUponQuorixOpen({"SimFailConnect=1", 1, 0});
  ASSERT_EQ(device.ConnectSimple(), 0);
  EXPECT_TRUE(device.IsConnected());
  auto events = TakeEvents();
  EXPECT_TRUE(HasLogLine(events, DEVICE_LOG_DEBUG, "Connecting to target..."));
  EXPECT_TRUE(HasLogLine(events, DEVICE_LOG_LIB_ERROR, "Could not connect to target."));
  device.Disconnect();

  // The list outlives a connection, so without this the old SimFailConnect=1 would run again along
  // with the new entry.
  CDeviceProbe::ClearCmdUponQuorixOpen();
  CDeviceProbe::AddCmdUponQuorixOpen({"SimFailConnect=2", 1, 0});
  // Drops the lines of the first scenario; the count of two library errors below must come from
  // this connect alone.
  TakeEvents();
  EXPECT_EQ(device.ConnectSimple(), -1);
  events = TakeEvents();
  EXPECT_EQ(LogLines(events, DEVICE_LOG_LIB_ERROR).size(), 2u);
  EXPECT_TRUE(HasLogLine(events, DEVICE_LOG_WARN, "Connect: QUORIX API call failed"));
  EXPECT_FALSE(QUORIXARM_IsOpen());
  EXPECT_FALSE(device.IsConnected());
}

// A setting that cannot be applied ends the connect with the probe closed, not left open and half
// configured.
TEST_F(ProbeConnectTest, ConfigurationFailuresCloseTheProbe) {
  struct Case {
    const char* what;
    const char* device;
    const char* loader;
  };
  const Case cases[] = {
      {"flash loader item without '='", "CVSIM-M4F", "0x0=Internal;0x100000"},
      {"flash loader ending in ';'", "CVSIM-M4F", "0x0=Internal;"},
      {"device unknown to the probe", "NoSuchChip", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CFakeProbeDevice d;
    d.SetConfigParam(DCP_DEVICE_NAME, c.device);
    d.SetConfigParam(DCP_FLASH_LOADER, c.loader);
    TakeEvents();
    EXPECT_EQ(d.ConnectSimple(), -1);
    EXPECT_TRUE(HasLogLine(TakeEvents(), DEVICE_LOG_WARN, "Connect: could not configure Quorix"));
    // The loader text is checked as a whole before any loader is selected. In
    // "0x0=Internal;0x100000" the first item is valid, yet not even that one may reach the
    // library.
    for (const std::string& call : d.calls) EXPECT_EQ(call.find("DEVICE_SelectLoader"), std::string::npos);
    EXPECT_FALSE(QUORIXARM_IsOpen());
    EXPECT_FALSE(d.IsConnected());
  }
}

TEST_F(ProbeConnectTest, OpenFailureDoesNotCloseWhatIsNotOpen) {
  // The simulated library opens every probe it selected; the seam stands in for a probe that does not
  // answer. Nothing was opened, so nothing is closed.
  class FailingOpen : public CFakeProbeDevice {
   protected:
    // LibOpen reports failure by returning an error text, which ends up at the end of the logged
    // warning.
    const char* LibOpen() override {
      calls.push_back("<open>");
      return "No emulator found";
    }
  } d;
  d.SetConfigParam(DCP_DEVICE_NAME, "CVSIM-M4F");
  TakeEvents();
  EXPECT_EQ(d.ConnectSimple(), -1);
  EXPECT_TRUE(HasLogLine(TakeEvents(), DEVICE_LOG_WARN,
                         "Open: QUORIX API call failed with error message: No emulator found"));
  // A failed open ends the sequence at once: no device or loader command may follow it.
  EXPECT_EQ(d.calls, std::vector<std::string>{"<open>"});
}

// streamStops and sessionResets show whether Disconnect did real work, since its result is 0 in
// both cases: without a connection it stops no streams, with one it stops them once and resets the
// session once.
TEST_F(ProbeConnectTest, DisconnectStopsStreamsAndClosesTheProbe) {
  SelectDevice();
  EXPECT_EQ(device.Disconnect(), 0);  // not connected: nothing
  EXPECT_EQ(device.streamStops, 0);

  ASSERT_EQ(device.ConnectSimple(), 0);
  // Disconnect has to succeed with a hardware breakpoint still set in the library.
  ASSERT_NE(QUORIX_SetBPEx_64(0x100, QUORIXARM_BP_TYPE_HARD), 0);
  const int resetsBefore = device.sessionResets;
  EXPECT_EQ(device.Disconnect(), 0);
  EXPECT_EQ(device.streamStops, 1);
  EXPECT_EQ(device.sessionResets, resetsBefore + 1);
  EXPECT_FALSE(device.IsConnected());
  EXPECT_FALSE(QUORIXARM_IsOpen());

  // After a lost connection the probe is still closed.
  ASSERT_EQ(device.ConnectSimple(), 0);
  SimCommand("SimLoseConnection");
  // No probe thread runs here to notice the loss, so the flag is set by hand to match the
  // library's state.
  device.lost = true;
  EXPECT_EQ(device.Disconnect(), 0);
  EXPECT_FALSE(QUORIXARM_IsOpen());
}

// streamStops serves as the sign of a disconnect: it rises only when Connect or Disconnect ends a
// live connection, so it goes 0, 1, 2 through the steps below.
TEST_F(ProbeConnectTest, ConnectModes) {
  SelectDevice();
  s.Endian = 0;
  ASSERT_EQ(device.Connect(CM_DOWNLOAD_RESET), 0);
  // The fake's ResetSessionState leaves resetPending alone, so its value comes only from
  // SetResetPending. The attach that follows therefore has to clear it explicitly.
  EXPECT_TRUE(device.resetPending);
  EXPECT_TRUE(device.IsConnected());
  EXPECT_EQ(device.streamStops, 0);  // was not connected

  // Every mode but the bare one disconnects first.
  ASSERT_EQ(device.Connect(CM_ATTACH), 0);
  EXPECT_FALSE(device.resetPending);
  EXPECT_EQ(device.streamStops, 1);
  EXPECT_TRUE(device.IsConnected());

  // The bare sequence, as used while not connected, does not disconnect first.
  device.Disconnect();
  EXPECT_EQ(device.streamStops, 2);
  ASSERT_EQ(device.Connect(CM_SIMPLE), 0);
  EXPECT_EQ(device.streamStops, 2);
  EXPECT_TRUE(device.IsConnected());
  device.Disconnect();

  // Two failures are needed, because a single one would be made good by the second connect
  // attempt.
  CDeviceProbe::AddCmdUponQuorixOpen({"SimFailConnect=2", 1, 0});
  EXPECT_EQ(device.Connect(CM_ATTACH_HALT), -1);
  EXPECT_FALSE(device.IsConnected());
}

// FinishConnect opens nothing; it brings the device's flags in line with what the library reports.
// Its result is 0 even when the library is closed, so a caller has to ask IsConnected to learn
// whether there is a connection.
TEST_F(ProbeConnectTest, FinishConnectTakesTheLibrarysState) {
  SelectDevice();
  ASSERT_EQ(device.ConnectSimple(), 0);
  // A stale loss flag, while the library is in fact still connected, must be cleared.
  device.lost = true;
  EXPECT_EQ(device.FinishConnect(CM_ATTACH), 0);
  EXPECT_FALSE(device.lost);
  EXPECT_TRUE(device.IsConnected());
  device.Disconnect();
  EXPECT_EQ(device.FinishConnect(CM_ATTACH), 0);
  EXPECT_FALSE(device.IsConnected());
}

// The arguments are checked before the library is called: an answer size of zero, a null command
// or a null answer buffer gives -1 and no recorded call. None of this needs an open probe.
TEST_F(ProbeConnectTest, ExecQuorixCmd) {
  char answer[256];
  EXPECT_EQ(device.ExecQuorixCmd("SuppressBGThread", 0, answer, 1), -1);
  EXPECT_EQ(device.ExecQuorixCmd(nullptr, sizeof answer, answer, 1), -1);
  EXPECT_EQ(device.ExecQuorixCmd("SuppressBGThread", sizeof answer, nullptr, 1), -1);
  EXPECT_TRUE(device.calls.empty());

  EXPECT_EQ(device.ExecQuorixCmd("SuppressBGThread", sizeof answer, answer, 1), 0);
  EXPECT_STREQ(answer, "");
  // A refused command gives -1, and the library's reason is both left in the answer buffer and
  // appended to the logged error.
  EXPECT_EQ(device.ExecQuorixCmd("NoSuchCommand=1", sizeof answer, answer, 1), -1);
  EXPECT_STREQ(answer, "Command \"NoSuchCommand\" is not supported.");
  auto events = TakeEvents();
  EXPECT_TRUE(HasLogLine(events, DEVICE_LOG_INFO, "Executed Quorix command \"SuppressBGThread\""));
  EXPECT_TRUE(HasLogLine(
      events, DEVICE_LOG_ERROR,
      "Error executing Quorix command \"NoSuchCommand=1\": Command \"NoSuchCommand\" is not supported."));

  // Commands are cut at 1023 characters; a small answer buffer stays terminated.
  const std::string longCommand = "SuppressBGThread" + std::string(2000, ' ');
  EXPECT_EQ(device.ExecQuorixCmd(longCommand.c_str(), sizeof answer, answer, 0), 0);
  EXPECT_EQ(device.calls.back().size(), 1023u);
  char tiny[8];
  EXPECT_EQ(device.ExecQuorixCmd("NoSuchCommand", sizeof tiny, tiny, 0), -1);
  // Eight bytes hold seven characters of the message and the terminator.
  EXPECT_EQ(strlen(tiny), 7u);
}

// The command travels to the probe thread as a job, with the text in param[0] and the log flag in
// input1. A null command is refused before anything is queued, so only one job is recorded.
TEST_F(ProbeConnectTest, ExecQuorixCmdAsyncFillsAJob) {
  EXPECT_EQ(device.ExecQuorixCmdAsync("SuppressBGThread", 1), 0);
  EXPECT_EQ(device.ExecQuorixCmdAsync(nullptr, 1), -1);
  ASSERT_EQ(device.jobs.size(), 1u);
  // The fake's ScheduleJob takes over the parameter buffers by clearing the caller's pointers, so
  // they stay valid here and are freed with the device.
  const DEVICE_JOB& job = device.jobs[0];
  EXPECT_EQ(job.type, JT_EXEC_QUORIX_CMD);
  EXPECT_EQ(job.input1, 1u);
  EXPECT_STREQ(reinterpret_cast<const char*>(job.param[0]), "SuppressBGThread");
  EXPECT_EQ(job.paramSize[1], 513u);
}

// Both helpers are thin: each builds one command text and sends it through the same path as
// ExecQuorixCmd, which is why the usual success and error lines appear.
TEST_F(ProbeConnectTest, ScriptAndSelectionDialogCommands) {
  EXPECT_EQ(device.SetSuppressDeviceSelectionDialog(false), 0);
  EXPECT_EQ(device.calls.back(), "HideDeviceSelection=0");
  EXPECT_NE(device.ExecQuorixScript("/nonexistent/probe.qrxs"), 0);
  EXPECT_EQ(device.calls.back(), "ScriptFile=/nonexistent/probe.qrxs");
  const auto events = TakeEvents();
  EXPECT_TRUE(HasLogLine(events, DEVICE_LOG_INFO, "Executed Quorix command \"HideDeviceSelection=0\""));
  // The missing script is reported once; the dialog command adds no error.
  EXPECT_EQ(LogLines(events, DEVICE_LOG_ERROR).size(), 1u);
}

// The command number is the index into this table, so a new command needs its name added at the
// same position here, and the upper bound checked at the end moved with it.
TEST(ProbeCommandNames, Table) {
  const char* expected[] = {"SetKVXAddr",          "SetKVXSearchRanges", "ReadIntoTraceCache",
                            "TraceSampleAdjust",   "PortWidth",          "TRACE_SetEnableTimestamps",
                            "SelectTraceSource",   "ScriptFile",         "device",
                            "HideDeviceSelection", "SupplyPower"};
  for (int i = 0; i < QUORIX_CMD_COUNT; ++i) EXPECT_STREQ(Device_GetQuorixCmdName(i), expected[i]);
  // Numbers just outside the table, -1 and 11, give an empty string rather than a null pointer, so
  // the result can be used as text without a check.
  EXPECT_STREQ(Device_GetQuorixCmdName(-1), "");
  EXPECT_STREQ(Device_GetQuorixCmdName(11), "");
}

// Items are separated by ';' and need exactly one '='. An item that breaks this gives -1, an
// address that is not a number gives -2, and empty or null text gives -3. A bad item does not stop
// the parse: "bank=A;0x0=B" returns -2 but still yields the command for B. With several bad items
// the last one decides, so "bank=A;0x0" gives -1 and "0x0;bank=A" gives -2. A closing ';' counts
// as one more, empty item. Addresses are passed on as written, so 4096 stays decimal.
TEST(FlashLoaderText, Parse) {
  struct Case {
    const char* text;
    int result;
    std::vector<std::string> commands;
  };
  const Case cases[] = {
      {"", -3, {}},
      {"0x0=Internal", 0, {"DEVICE_SelectLoader BankAddr=0x0 Loader=Internal"}},
      {" 0x08000000 = Fast ; 4096=Slow",
       0,
       {"DEVICE_SelectLoader BankAddr=0x08000000 Loader=Fast",
        "DEVICE_SelectLoader BankAddr=4096 Loader=Slow"}},
      {"0x0=A;0x1000", -1, {"DEVICE_SelectLoader BankAddr=0x0 Loader=A"}},
      {"0x0=A;", -1, {"DEVICE_SelectLoader BankAddr=0x0 Loader=A"}},
      {"0x0=A=B", -1, {}},
      {"bank=A;0x0=B", -2, {"DEVICE_SelectLoader BankAddr=0x0 Loader=B"}},
      {"bank=A;0x0", -1, {}},
      {"0x0;bank=A", -2, {}},
      {"=A", -2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A nonzero result can come with a partly filled list, so callers have to look at the result
    // before using the commands.
    std::vector<std::string> list;
    EXPECT_EQ(CDeviceProbe::ParseFlashLoaderText(c.text, &list), c.result);
    EXPECT_EQ(list, c.commands);
  }
  // The null text is caught before the list is touched, so a null list does no harm here.
  EXPECT_EQ(CDeviceProbe::ParseFlashLoaderText(nullptr, nullptr), -3);
}

// Offline, the setting decides the byte order; once connected, the order the probe reports
// replaces it. A change is announced by an event carrying the previous orders, data in value1 and
// instructions in value2, not the new ones.
TEST_F(ProbeConnectTest, ByteOrderFollowsTheProbe) {
  SelectDevice();
  // Not connected: both orders are the record's.
  device.SetConfigParam(DCP_ENDIAN, I64(1));
  EXPECT_EQ(device.GetDataEndianess(), ENDIAN_BIG);
  EXPECT_EQ(device.GetInstEndianess(), ENDIAN_BIG);
  auto changes = EventsOfKind(TakeEvents(), DEVICE_EVENT_ENDIANESS_CHANGED);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].value1, 0u);  // the previous data and instruction orders
  EXPECT_EQ(changes[0].value2, 0u);

  // Connected, the probe's answer wins: the simulated devices run little-endian only.
  ASSERT_EQ(device.ConnectSimple(), 0);
  EXPECT_EQ(device.GetDataEndianess(), ENDIAN_LITTLE);
  EXPECT_EQ(device.GetInstEndianess(), ENDIAN_LITTLE);
  auto events = TakeEvents();
  EXPECT_TRUE(
      HasLogLine(events, DEVICE_LOG_LIB_WARN, "Big-endian mode is not supported by the target device."));
  changes = EventsOfKind(events, DEVICE_EVENT_ENDIANESS_CHANGED);
  ASSERT_EQ(changes.size(), 1u);
  // Both were big-endian (1) from the setting until the probe answered.
  EXPECT_EQ(changes[0].value1, 1u);
  EXPECT_EQ(changes[0].value2, 1u);

  // The order forced here is undone by UpdateEndianess, which asks the probe again. Going to
  // big-endian and back leaves no change event behind.
  device.ApplyDataEndianess(ENDIAN_BIG);
  device.UpdateEndianess();
  EXPECT_EQ(device.GetDataEndianess(), ENDIAN_LITTLE);
  EXPECT_TRUE(EventsOfKind(TakeEvents(), DEVICE_EVENT_ENDIANESS_CHANGED).empty());
  device.Disconnect();
}

namespace {

// What the main window does with the probe thread's log lines.
class CLogRouter : public CDeviceEventListener {
 public:
  void OnDeviceLogMsg(const char* text, MSG_FLAGS flags) override { Log_Write(text, flags); }
};

// Kept outside the test because the sink is a plain function and cannot carry state of its own.
std::vector<std::pair<std::string, I32>> ConsoleLines;

void CaptureConsole(const QString& text, I32 messageClass) {
  ConsoleLines.push_back({text.toStdString(), messageClass});
}

}  // namespace

// Follows library messages the whole way: from the library into the event ring, through dispatch
// to a listener, and from there through Log_Write to the console sink.
TEST_F(ProbeConnectTest, ProbeLibraryLinesReachTheLogWithTheProbeSource) {
  SelectDevice();
  // One failure is enough to get the error line, and the second attempt still connects, which the
  // flash write below relies on.
  CDeviceProbe::AddCmdUponQuorixOpen({"SimFailConnect=1", 1, 0});  // a library error line
  ASSERT_EQ(device.ConnectSimple(), 0);
  QUORIXARM_WriteU32(0x0, 0x12345678);  // flash outside a download: a library warning

  ConsoleLines.clear();
  Log_SetConsoleSink(&CaptureConsole);
  std::vector<TestEvent> events;
  {
    // The router is handed to nobody; existing while the loop runs is enough for
    // TargetToGUI_DispatchEvent to reach it, so it has to stay in scope around the loop.
    CLogRouter router;
    for (;;) {
      DEVICE_EVENT ev;
      char text[DEVICE_EVENT_TEXT_MAX + 1] = {};
      TargetToGUI_PopEvent(&ev, text);
      if (ev.kind == DEVICE_EVENT_NONE) break;
      events.push_back({ev.kind, ev.value1, ev.value2, text});
      // TakeEvents would not do here, because dispatching needs the raw event and its text. Other
      // kinds are kept in the list but not dispatched.
      if (ev.kind == DEVICE_EVENT_LOG_MSG) TargetToGUI_DispatchEvent(&ev, text);
    }
  }
  // Removed before the first ASSERT, which could otherwise leave the test with the sink still
  // installed.
  Log_SetConsoleSink(nullptr);

  const auto info = LogLines(events, DEVICE_LOG_LIB_INFO);
  ASSERT_FALSE(info.empty());
  // rfind with position 0 tests for a prefix: it gives 0 only if the line starts with this text.
  EXPECT_EQ(info[0].rfind("Firmware: ", 0), 0u);
  EXPECT_TRUE(
      HasLogLine(events, DEVICE_LOG_LIB_WARN, "Flash at 0x00000000 can only be written during a download."));
  EXPECT_TRUE(HasLogLine(events, DEVICE_LOG_LIB_ERROR, "Could not connect to target."));

  // In the application log they are the probe library's: its console class (warnings and errors keep
  // theirs) and the source tag "QRX".
  auto consoleClass = [](const std::string& text) {
    for (const auto& line : ConsoleLines) {
      if (line.first.find(text) != std::string::npos) return line.second;
    }
    return 0;
  };
  EXPECT_EQ(consoleClass("Firmware: "), 16);
  EXPECT_EQ(consoleClass("Flash at 0x00000000 can only be written during a download"), 13);
  EXPECT_EQ(consoleClass("Could not connect to target"), 14);
  for (MSG_FLAGS flags :
       {MSG_FLAGS(DEVICE_LOG_LIB_INFO), MSG_FLAGS(DEVICE_LOG_LIB_WARN), MSG_FLAGS(DEVICE_LOG_LIB_ERROR)}) {
    // Log_AddPrefix extends the text in place, so the buffer has the full line size although the
    // text is short.
    char line[LOG_MAX_LINE + 1] = "text";
    Log_AddPrefix(line, flags);
    EXPECT_NE(std::string(line).find("  QRX  "), std::string::npos) << line;
  }
  device.Disconnect();
}

// The option drops the device's information and error lines and, from the library, its warnings
// too. The device's own warnings and debug lines still come through.
TEST_F(ProbeConnectTest, SuppressLogDropsInformationAndErrorsOnly) {
  SelectDevice();
  device.SetConfigParam(DCP_SUPPRESS_LOG, I64(1));
  TakeEvents();
  ASSERT_EQ(device.ConnectSimple(), 0);
  device.LogInfoMsg("info");
  device.LogErrorMsg("error");
  device.LogWarnMsg("warn");
  device.LogDebugMsg("debug");
  // Provokes the library's flash warning, without which the empty check for library warnings would
  // prove nothing.
  QUORIXARM_WriteU32(0x0, 1);
  auto events = TakeEvents();
  EXPECT_TRUE(LogLines(events, DEVICE_LOG_INFO).empty());
  EXPECT_TRUE(LogLines(events, DEVICE_LOG_ERROR).empty());
  EXPECT_TRUE(LogLines(events, DEVICE_LOG_LIB_INFO).empty());
  EXPECT_TRUE(LogLines(events, DEVICE_LOG_LIB_WARN).empty());
  EXPECT_TRUE(HasLogLine(events, DEVICE_LOG_WARN, "warn"));
  EXPECT_TRUE(HasLogLine(events, DEVICE_LOG_DEBUG, "debug"));

  // Without a log file and the option "debug", debug lines and warnings are not produced.
  device.SetConfigParam(DCP_SUPPRESS_LOG, I64(0));
  CmdLineParams.Debug = false;
  // With a log file, debug lines and warnings are produced even without the option, so the two
  // empty checks below apply only when there is none.
  const bool logFile = App_GetLogFilePath() != nullptr;
  TakeEvents();
  device.LogWarnMsg("warn");
  device.LogDebugMsg("debug");
  device.LogInfoMsg("info");
  events = TakeEvents();
  // Put back at once, since the option is shared by the whole process and tests without the
  // fixture do not set it.
  CmdLineParams.Debug = true;
  if (!logFile) {
    EXPECT_TRUE(LogLines(events, DEVICE_LOG_WARN).empty());
    EXPECT_TRUE(LogLines(events, DEVICE_LOG_DEBUG).empty());
  }
  EXPECT_TRUE(HasLogLine(events, DEVICE_LOG_INFO, "info"));
}

// One thread adds and clears while the other walks the list, so whatever the getter returns has to
// stay valid for a whole loop, even if the list is cleared in the middle of it.
TEST(OpenCommandList, ChangedAndReadFromTwoThreads) {
  // This test has no fixture, so it empties the shared list itself, before and after.
  CDeviceProbe::ClearCmdUponQuorixOpen();
  std::atomic<bool> stop{false};
  std::thread writer([&stop] {
    for (int i = 0; i < 20000; ++i) {
      CDeviceProbe::AddCmdUponQuorixOpen({"SuppressBGThread", U8(i & 1), 1});
      // Clearing at each multiple of 64 keeps the list at 64 entries or fewer, so a read stays
      // short. The last clear comes at 19968, which leaves 31 entries for the final clear to
      // remove.
      if (i % 64 == 0) CDeviceProbe::ClearCmdUponQuorixOpen();
    }
    stop = true;
  });
  size_t reads = 0;
  // Keep reading until the writer is done, and at least a few times even when it finishes first.
  while (!stop || reads < 100) {
    for (const QUORIX_OPEN_CMD& entry : CDeviceProbe::GetCmdsUponQuorixOpen())
      ASSERT_EQ(entry.command, "SuppressBGThread");
    ++reads;
  }
  writer.join();
  EXPECT_GT(reads, 0u);
  CDeviceProbe::ClearCmdUponQuorixOpen();
  EXPECT_TRUE(CDeviceProbe::GetCmdsUponQuorixOpen().empty());
}

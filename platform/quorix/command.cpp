// Probe commands: "Name=Value" or "Name arguments", names case-insensitive. Beside the probe's own commands
// the table holds the fault-injection commands ("Sim...") through which tests make the probe misbehave.
#include "platform/quorix/probe_state.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// Parses one probe command into a name and a value and applies it to the shared state from Qx(),
// or runs a script file whose lines go back through the same entry point. Qx_ExecCommand tests the
// name against one command after another, and the parsing helpers check the value before any state
// changes. Success is 0 with an empty answer; failure is -1 with the reason in the answer.
// RunScript depends on both signals to stop at the first line that fails. Script nesting is
// tracked in g_scriptDepth, which limits recursion and also decides how much an answer may quote.
std::string Trim(const std::string& text) {
  // The casts to unsigned char matter: isspace is undefined for a negative char, which bytes above
  // 0x7F can be.
  size_t b = 0, e = text.size();
  while (b < e && isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  // Text of blanks alone leaves b equal to e and gives an empty string.
  return text.substr(b, e - b);
}

// Whole text as an unsigned number with base detection ("0x" hexadecimal, else decimal).
bool ParseNumber(const std::string& text, uint64_t* value) {
  const std::string t = Trim(text);
  if (t.empty()) return false;
  errno = 0;
  char* end = nullptr;
  // The base is chosen here and not by strtoull's base 0, which would read a leading zero as
  // octal: "010" is 10. A bare "0x" is too short for hexadecimal and fails at the 'x'.
  const bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
  const unsigned long long v = strtoull(t.c_str(), &end, hex ? 16 : 10);
  // errno catches overflow, and a character left at end rejects text such as "12ab".
  if (errno || !end || *end) return false;
  *value = v;
  return true;
}

// Accepts the range of a 32-bit signed integer, so callers can cast the result to int. The sign is
// taken off first, which lets "-0x10" parse as -16.
bool ParseSigned(const std::string& text, int64_t* value) {
  const std::string t = Trim(text);
  if (!t.empty() && t[0] == '-') {
    uint64_t v = 0;
    if (!ParseNumber(t.substr(1), &v) || v > 0x80000000ull) return false;
    *value = -static_cast<int64_t>(v);
    return true;
  }
  uint64_t v = 0;
  if (!ParseNumber(t, &v) || v > 0x7FFFFFFFull) return false;
  *value = static_cast<int64_t>(v);
  return true;
}

// Returns -1 so that a command can set its answer and leave in one statement.
int Fail(std::string* answer, const std::string& text) {
  *answer = text;
  return -1;
}

// A script is a few lines of commands; a regular file above this is no script.
constexpr off_t kMaxScriptBytes = 1 << 20;

// The whole script file; false with the answer set. A FIFO, device or folder would block the read or never
// end it, so only a regular file is read, opened without waiting for a writer.
bool ReadScriptFile(const std::string& path, const std::string& shown, std::string* text,
                    std::string* answer) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    Fail(answer, "Could not open script file \"" + shown + "\".");
    return false;
  }
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  if (!ok) {
    Fail(answer, "Could not read script file \"" + shown + "\".");
  } else if (!S_ISREG(st.st_mode)) {
    Fail(answer, "Script file \"" + shown + "\" is not a regular file.");
    ok = false;
  } else if (st.st_size > kMaxScriptBytes) {
    Fail(answer, "Script file \"" + shown + "\" is larger than 1 MiB.");
    ok = false;
  }
  // The limit holds for a file that grew since the check too.
  text->clear();
  char buffer[8192];
  while (ok) {
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    // A read interrupted by a signal has delivered nothing and is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Fail(answer, "Could not read script file \"" + shown + "\".");
      ok = false;
    } else if (n == 0) {
      break;
    } else if (text->size() + static_cast<size_t>(n) > static_cast<size_t>(kMaxScriptBytes)) {
      Fail(answer, "Script file \"" + shown + "\" is larger than 1 MiB.");
      ok = false;
    } else {
      text->append(buffer, static_cast<size_t>(n));
    }
  }
  close(fd);
  return ok;
}

// Set while a script file's lines run. Such a file may be any file of the host, so an answer given then
// never quotes the text of a line (an unknown command, a device or file name in it): the line is named
// by its number instead.
int g_scriptDepth = 0;

// A text of the command as an answer quotes it, with its blank in front; nothing inside a script file.
std::string Quoted(const std::string& text) {
  return g_scriptDepth > 0 ? std::string() : " \"" + text + "\"";
}

int RunScript(const std::string& path, std::string* answer, int depth) {
  // The caller raises the depth before the call, so the first script runs at depth 1 and a fifth
  // level is refused. This also ends a script that names itself.
  if (depth > 4) return Fail(answer, "Script files nest too deeply.");
  // A script another script names has a name that came from a file's text.
  const std::string shown = depth > 1 ? std::string("nested script") : path;
  std::string text;
  if (!ReadScriptFile(path, shown, &text, answer)) return -1;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    // Trimming removes the carriage return too, so files with CRLF line ends work.
    line = Trim(line);
    if (line.empty() || line[0] == '#' || line.rfind("//", 0) == 0) continue;
    std::string lineAnswer;
    if (Qx_ExecCommand(line.c_str(), &lineAnswer) < 0 || !lineAnswer.empty())
      return Fail(answer, shown + ":" + std::to_string(lineNo) + ": " + lineAnswer);
  }
  return 0;
}

}  // namespace

// The text must not be null, since it is turned into a std::string at once.
int Qx_ExecCommand(const char* text, std::string* answer) {
  QxState& s = Qx();
  answer->clear();
  const std::string command = Trim(text);
  size_t split = 0;
  while (split < command.size() && command[split] != '=' &&
         !isspace(static_cast<unsigned char>(command[split])))
    ++split;
  const std::string name = command.substr(0, split);
  std::string value =
      split < command.size() ? Trim(command.substr(split + (command[split] == '=' ? 1 : 0))) : "";
  // Handles blanks around the sign: "PortWidth = 4" splits at the blank, which leaves "= 4" as the
  // value until this step makes it "4".
  if (!value.empty() && value[0] == '=') value = Trim(value.substr(1));
  auto is = [&name](const char* n) { return strcasecmp(name.c_str(), n) == 0; };

  if (name.empty()) return Fail(answer, "Empty command.");

  if (is("device")) {
    std::string device = value;
    if (device.size() >= 2 && device.front() == '"' && device.back() == '"')
      device = device.substr(1, device.size() - 2);
    // An empty name is accepted and keeps the current device.
    if (device.empty()) return 0;
    const int index = Qx_DeviceFind(device.c_str());
    if (index < 0) return Fail(answer, "Device" + Quoted(device) + " is unknown to the device database.");
    // Selecting the same device again is allowed while connected; only a change is refused.
    if (s.connected && index != s.deviceIndex)
      return Fail(answer, "The device cannot be changed while connected.");
    s.deviceIndex = index;
    Qx_LogInfo("Device \"%s\" selected.", device.c_str());
    return 0;
  }
  if (is("ScriptFile")) {
    // The depth is raised around the whole run, so Quoted holds back text for every line of the
    // script, and lowered again whether or not the script succeeded.
    ++g_scriptDepth;
    const int r = RunScript(value, answer, g_scriptDepth);
    --g_scriptDepth;
    return r;
  }
  if (is("HideDeviceSelection") || is("SupplyPower") || is("SupplyPowerDefault") ||
      is("TRACE_SetEnableTimestamps") || is("SelectTraceSource")) {
    uint64_t v = 0;
    // All five commands have their value checked, but only the two handled below change state.
    if (!ParseNumber(value, &v) || v > 1) return Fail(answer, "Command \"" + name + "\" expects 0 or 1.");
    if (is("HideDeviceSelection"))
      s.hideDeviceSelection = v != 0;
    else if (is("SupplyPower") || is("SupplyPowerDefault")) {
      s.supplyPower = v != 0;
      Qx_LogInfo("Target power supply %s", v ? "on" : "off");
    }
    return 0;
  }
  // Accepted with any value and without effect, so that scripts containing them still run.
  if (is("DisableAutoUpdateFW") || is("SuppressControlPanel") || is("SuppressBGThread") ||
      is("SuppressEmuUSBDialog") || is("DEVICE_SelectLoader") || is("TraceSampleAdjust"))
    return 0;
  if (is("PortWidth")) {
    uint64_t v = 0;
    if (!ParseNumber(value, &v) || (v != 1 && v != 2 && v != 4))
      return Fail(answer, "Invalid trace port width.");
    s.tracePortWidth = static_cast<uint32_t>(v);
    return 0;
  }
  if (is("ReadIntoTraceCache")) {
    char* end = nullptr;
    strtoull(value.c_str(), &end, 0);
    // end stays at the start of the text when strtoull found no number there.
    if (end == value.c_str()) return Fail(answer, "ReadIntoTraceCache expects an address and a size.");
    return 0;
  }
  if (is("SetKVXAddr")) {
    uint64_t v = 0;
    if (!ParseNumber(value, &v)) return Fail(answer, "SetKVXAddr expects an address.");
    s.kvxAddr = v;
    Qx_KvxForget();
    return 0;
  }
  if (is("SetKVXSearchRanges")) {
    // Ranges are collected in a local list, so a bad item leaves the stored ranges as they were.
    // "0x20000000 0x1000, 0x20010000 0x800" gives two pairs.
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    size_t pos = 0;
    while (pos < value.size()) {
      size_t comma = value.find(',', pos);
      // The last item has no comma after it; taking the end of the text instead puts pos beyond it
      // and ends the loop.
      if (comma == std::string::npos) comma = value.size();
      const std::string item = Trim(value.substr(pos, comma - pos));
      pos = comma + 1;
      const size_t blank = item.find_first_of(" \t");
      uint64_t start = 0, size = 0;
      if (blank == std::string::npos || !ParseNumber(item.substr(0, blank), &start) ||
          !ParseNumber(item.substr(blank + 1), &size) || size == 0)
        return Fail(answer, "SetKVXSearchRanges expects pairs of address and size.");
      ranges.push_back({start, size});
    }
    if (ranges.empty()) return Fail(answer, "SetKVXSearchRanges expects pairs of address and size.");
    s.kvxRanges = ranges;
    Qx_KvxForget();
    return 0;
  }

  if (is("RiscvEbreakM")) {
    uint64_t v = 0;
    if (!ParseNumber(value, &v) || v > 1) return Fail(answer, "RiscvEbreakM expects 0 or 1.");
    // The sense is inverted: a value of 1 turns ebreakTraps off. A target that exists is told at
    // once.
    s.ebreakTraps = v == 0;
    if (s.target) s.target->SetEbreakTraps(s.ebreakTraps);
    return 0;
  }

  // Fault injection and simulation control.
  if (is("SimFailConnect") || is("SimFailSetBP") || is("SimFailStep") || is("SimFailMemRead")) {
    // Without a value the count is 1, so a plain "SimFailSetBP" makes just the next attempt to set
    // a breakpoint fail. A count of 0 turns the failure off.
    uint64_t v = 1;
    if (!value.empty() && (!ParseNumber(value, &v) || v > 1000000))
      return Fail(answer, "Command \"" + name + "\" expects a count.");
    (is("SimFailConnect")   ? s.failConnect
     : is("SimFailSetBP")   ? s.failSetBP
     : is("SimFailMemRead") ? s.failMemRead
                            : s.failStep) = static_cast<int>(v);
    return 0;
  }
  if (is("SimFailEndDownload")) {
    int64_t v = 0;
    // Zero is refused because it is the value SimClearFaults stores for no injected error.
    if (!ParseSigned(value, &v) || v >= 0)
      return Fail(answer, "SimFailEndDownload expects a negative error code.");
    s.failEndDownloadCode = static_cast<int>(v);
    return 0;
  }
  if (is("SimLoseConnection")) {
    if (!s.connected) return Fail(answer, "Not connected.");
    // The flags are set before the notification, so that whoever reacts to it finds the connection
    // lost and the core not running.
    s.lost = true;
    s.running = false;
    Qx_NotifyStop();
    return 0;
  }
  if (is("SimClearFaults")) {
    // Only the injected failures are reset; a connection lost through SimLoseConnection stays
    // lost.
    s.failConnect = s.failSetBP = s.failStep = s.failEndDownloadCode = s.failMemRead = 0;
    return 0;
  }
  if (is("SimBackgroundAccess")) {
    uint64_t v = 0;
    if (!ParseNumber(value, &v) || v > 2) return Fail(answer, "SimBackgroundAccess expects 0, 1 or 2.");
    s.bmaCapability = static_cast<int>(v);
    return 0;
  }
  if (is("SimLibVersion")) {
    uint64_t v = 0;
    if (!ParseNumber(value, &v) || v == 0 || v > 0xFFFFFFFFu)
      return Fail(answer, "SimLibVersion expects a version number.");
    s.libVersion = static_cast<uint32_t>(v);
    return 0;
  }
  if (is("SimRealTimePacing")) {
    uint64_t v = 0;
    if (!ParseNumber(value, &v) || v > 1) return Fail(answer, "SimRealTimePacing expects 0 or 1.");
    s.pacing = v != 0;
    return 0;
  }
  if (is("SimStopNotify")) {
    uint64_t v = 0;
    if (!ParseNumber(value, &v) || v > 1) return Fail(answer, "SimStopNotify expects 0 or 1.");
    s.stopNotifyOffered.store(v != 0);
    return 0;
  }
  if (is("SimSliceInstructions")) {
    uint64_t v = 0;
    if (!ParseNumber(value, &v) || v < 100 || v > 200000)
      return Fail(answer, "SimSliceInstructions expects 100 to 200000.");
    s.sliceInstructions = v;
    return 0;
  }
  return Fail(answer, "Command" + Quoted(name) + " is not supported.");
}

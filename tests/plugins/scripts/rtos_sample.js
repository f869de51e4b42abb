// Sample RTOS-awareness script. The tasks sit in a table of records in target memory, one record of
// four words per task: name pointer, priority, state, saved stack pointer; a zero name ends the table.
var TASK_TABLE = 0x20000000;
var MAX_TASKS = 16;
var STATES = ["Ready", "Running", "Blocked", "Suspended"];

function init() {
  Threads.clear();
  Threads.setColumns("Id", "Name", "Priority", "State");
  Threads.setSortByNumber("Priority");
}

function getOSName() {
  return "Sample RTOS";
}

function readName(address) {
  var bytes = TargetInterface.peekBytes(address, 32);
  var name = "";
  if (bytes == undefined) return "?";
  for (var i = 0; i < bytes.length && bytes[i] != 0; i++) name += String.fromCharCode(bytes[i]);
  return name;
}

function update() {
  Threads.clear();
  for (var i = 0; i < MAX_TASKS; i++) {
    var record = TASK_TABLE + 16 * i;
    var namePtr = TargetInterface.peekWord(record);
    if (namePtr == undefined || namePtr == 0) break;
    var state = TargetInterface.peekWord(record + 8);
    Threads.add(i, readName(namePtr), TargetInterface.peekWord(record + 4), STATES[state & 3], record);
  }
}

// The saved context of a task: R0 to R15 from its stack, PC and xPSR after them.
function getregs(handle) {
  var sp = TargetInterface.peekWord(handle + 12);
  var regs = [];
  for (var i = 0; i < 16; i++) regs[i] = TargetInterface.peekWord(sp + 4 * i);
  regs[13] = sp + 64;
  return regs;
}

function getContextSwitchAddrs() {
  return [0x08000100, 0x08000180];
}

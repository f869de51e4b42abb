// RTOS-awareness script of the tiny RTOS fixture (tests/firmware/src/tinyrtos): the task list from the
// kernel's linked list of task records (saved stack pointer, name, priority, state, id, next), and a
// blocked task's registers from its saved context: r4-r11 where its saved stack pointer points, then the
// exception frame r0-r3, r12, lr, pc, xPSR.
var STATES = ["Ready", "Running", "Delayed", "Waiting (queue)"];
var MAX_TASKS = 64;
var getregsCalls = 0;

function getOSName() {
  return "Tiny RTOS";
}

function init() {
  Threads.setColumns("ID", "Name", "Priority", "State");
  Threads.setSortByNumber("Priority");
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
  Threads.setColumns("ID", "Name", "Priority", "State");
  var seen = [];
  var task = TargetInterface.peekWord(Debug.evaluate("&tiny_task_list"));
  while (task != undefined && task != 0 && seen.length < MAX_TASKS) {
    // A list that comes back to a record already seen ends there.
    for (var i = 0; i < seen.length && seen[i] != task; i++) {}
    if (i < seen.length) break;
    seen[seen.length] = task;
    var state = TargetInterface.peekBytes(task + 12, 1)[0];
    // The running task's registers are the CPU's: it gets no handle.
    Threads.add(TargetInterface.peekWord(task + 16).toString(16), readName(TargetInterface.peekWord(task + 4)),
                TargetInterface.peekWord(task + 8), state < 4 ? STATES[state] : "?",
                state == 1 ? undefined : task);
    task = TargetInterface.peekWord(task + 28);
  }
}

function getregs(task) {
  getregsCalls++;
  var sp = TargetInterface.peekWord(task);
  var regs = [];
  for (var i = 0; i < 4; i++) regs[i] = TargetInterface.peekWord(sp + 32 + 4 * i);
  for (var i = 4; i < 12; i++) regs[i] = TargetInterface.peekWord(sp + 4 * (i - 4));
  regs[12] = TargetInterface.peekWord(sp + 48);
  var xpsr = TargetInterface.peekWord(sp + 60);
  regs[13] = sp + 64 + ((xpsr & 0x200) ? 4 : 0);
  regs[14] = TargetInterface.peekWord(sp + 52);
  regs[15] = TargetInterface.peekWord(sp + 56);
  regs[16] = xpsr;
  return regs;
}

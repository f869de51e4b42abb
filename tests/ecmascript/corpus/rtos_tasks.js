// A task-list script in the style of the RTOS plug-ins.
var TASK_STATES = { 0: "Ready", 1: "Running", 2: 'Blocked', 3: "Suspended\tlong", 4: "Deleted" };
var MAX_TASKS = 0x40, PRIO_MASK = 0X1f, STACK_FILL = 0xA5A5A5A5;

function init() {
  Threads.clear();
  Threads.setColumns("Id", "Name", "Priority", "State", "Stack");
  Threads.setSortByNumber("Priority");
}

function getState(code) {
  var s = TASK_STATES[code];
  if (s == undefined) { return "Unknown (" + code + ")"; }
  return s;
}

function stackUsage(base, size) {
  var used = 0, i;
  for (i = 0; i < size; i += 4) {
    if (TargetInterface.peekWord(base + i) != STACK_FILL) {
      used = size - i;
      break;
    }
  }
  return (used * 100 / size).toFixed(1) + "%";
}

function update() {
  var list = Debug.evaluate("pxReadyTasksLists"), n = 0;
  Threads.clear();
  while (list && n < MAX_TASKS) {
    var prio = (list.uxPriority & PRIO_MASK) >>> 0;
    var name = TargetInterface.peekString(list.pcTaskName, 16) || "<unnamed>";
    Threads.add(list.uxTCBNumber, name, prio, getState(list.eState), stackUsage(list.pxStack, list.usStackDepth << 2));
    list = list.pxNext;
    n++;
  }
  return n;
}

function getregs(handle) {
  var regs = new Array(17), sp = TargetInterface.peekWord(handle);
  for (var r = 4; r <= 11; r++) regs[r] = TargetInterface.peekWord(sp + (r - 4) * 4);
  regs[13] = sp + 0x40;
  regs[15] = TargetInterface.peekWord(sp + 0x38) & ~1;
  return regs;
}

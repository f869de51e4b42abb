// Sample disassembly-support script: names the Thumb breakpoint instruction (0xBExx) and leaves every
// other instruction to the core's own decoder.
function init() {
}

function printInstAsm(address, inst, mode) {
  if (inst.length >= 2 && inst[1] == 0xBE) return "bkpt   #" + inst[0] + "   ; sample";
  return undefined;
}

function getInstInfo(address, inst, mode) {
  if (inst.length >= 2 && inst[1] == 0xBE) return {Mode: mode, Size: 2, AccessAddr: 0, StackAdjust: 0, Flags: 0};
  return undefined;
}

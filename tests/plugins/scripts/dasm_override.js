// Sample disassembly-support script that takes over two Thumb instructions: it registers patterns for
// "nop" (0xBF00) and "bkpt #n" (0xBEnn) in init and prints its own text for them. printCalls counts the
// host's calls of printInstAsm.
var printCalls = 0;

function init() {
  Debug.enableOverrideInst([0x00, 0xBF], [0xFF, 0xFF]);
  Debug.enableOverrideInst([0x00, 0xBE], [0x00, 0xFF]);
}

function printInstAsm(address, inst, mode) {
  printCalls++;
  if (inst.length != 2) return undefined;
  if (inst[1] == 0xBF && inst[0] == 0x00) return "nop    ; by script";
  if (inst[1] == 0xBE) return "bkpt   #" + inst[0] + "   ; by script";
  return undefined;
}

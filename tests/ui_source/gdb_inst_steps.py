# Runs inside gdb-multiarch (make_step_lines.py starts it with -x): connects to qemu, runs to the case's
# start, gives each instruction step and records the program counter and the stack pointer after every
# stop. Writes a JSON list of [command, pc, sp] to STEPS_OUT.
import json
import os

import gdb


def regs(command):
    return [command, int(gdb.parse_and_eval("$pc")), int(gdb.parse_and_eval("$sp")) & 0xFFFFFFFF]


def main():
    for c in ["set pagination off", "set confirm off", "target remote 127.0.0.1:" + os.environ["STEPS_PORT"],
              "break " + os.environ["STEPS_START"], "continue", "delete"]:
        gdb.execute(c, to_string=True)
    stops = [regs("start")]
    for command in json.loads(os.environ["STEPS_COMMANDS"]):
        gdb.execute(command, to_string=True)
        stops.append(regs(command))
    with open(os.environ["STEPS_OUT"], "w") as f:
        json.dump(stops, f)
    gdb.execute("kill", to_string=True)


main()

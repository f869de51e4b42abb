#!/usr/bin/env python3
"""Writes the expected RISC-V disassembly tables of the plug-in tests from the GNU disassembler.

For each fixture, one line per instruction of `riscv64-unknown-elf-objdump -d`:
    address|bytes|class|target|comment|no-aliases|aliases[|numeric]
- bytes: the encoding as objdump shows it (4 or 8 hex digits);
- class: the control flow the no-aliases text tells, as letters: B branch, C call, R return, J jump to a
  register, Q conditional, E exception entry, S skipped on resume, U undecoded (".2byte"/".4byte"), - none;
- target: the direct branch or jump target in the operands, or -;
- comment: the address objdump names in its trailing "# ..." comment (the value an auipc/lui pair or gp
  forms), or -;
- texts without objdump's trailing comment: -M no-aliases, the default (aliases) and, for the ISA
  fixtures, -M no-aliases,numeric.

Run from anywhere: python3 tests/coreplugins/riscv_expected/make_tables.py
"""
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FIRMWARE = os.path.join(HERE, '..', '..', 'firmware')
OBJDUMP = 'riscv64-unknown-elf-objdump'
FIXTURES = [('rv32imac', False), ('rv64', False), ('demo_rv32', False), ('rv32imac_isa', True),
            ('rv64imac_isa', True)]
LINE = re.compile(r'^ *([0-9a-f]+):\t([0-9a-f]+) *\t(.*)$')
LINKS = ('ra', 'x1', 't0', 'x5')


def listing(elf, options):
    out = subprocess.run([OBJDUMP, '-d'] + options + [elf], check=True, capture_output=True, text=True,
                         cwd=FIRMWARE).stdout
    rows = []
    for line in out.splitlines():
        m = LINE.match(line)
        if not m:
            continue
        text = m.group(3).rstrip()
        comment = '-'
        if ' # ' in text:
            text, _, rest = text.partition(' # ')
            comment = rest.split(' ')[0]
            text = text.rstrip()
        rows.append((m.group(1), m.group(2), text, comment))
    return rows


def classify(text):
    mnemonic, _, ops = text.partition('\t')
    args = ops.split(',') if ops else []
    target = '-'
    cls = ''
    if mnemonic.startswith('.2byte') or mnemonic.startswith('.4byte'):
        return 'U', target
    if mnemonic in ('jal', 'c.jal', 'c.j'):
        rd = args[0] if mnemonic == 'jal' else ('ra' if mnemonic == 'c.jal' else 'zero')
        cls = 'B' + ('C' if rd in LINKS else '')
        target = (args[1] if mnemonic == 'jal' else args[0]).split(' ')[0]
    elif mnemonic == 'jalr':
        rd = args[0]
        rs1 = args[1][args[1].index('(') + 1:-1]
        if rd in ('zero', 'x0') and rs1 in LINKS:
            cls = 'BR'
        elif rd in LINKS:
            cls = 'BC'
        else:
            cls = 'BJ'
    elif mnemonic == 'c.jr':
        cls = 'BR' if args[0] in LINKS else 'BJ'
    elif mnemonic == 'c.jalr':
        cls = 'BC'
    elif mnemonic in ('beq', 'bne', 'blt', 'bge', 'bltu', 'bgeu', 'c.beqz', 'c.bnez'):
        cls = 'BQ'
        target = args[-1].split(' ')[0]
    elif mnemonic in ('mret', 'sret', 'uret', 'dret'):
        cls = 'BR'
    elif mnemonic in ('ecall', 'unimp', 'c.unimp'):
        cls = 'E'
    elif mnemonic in ('ebreak', 'c.ebreak'):
        cls = 'S'
    if target.startswith('0x'):
        target = target[2:]
    return cls or '-', target


def main():
    for name, numeric in FIXTURES:
        elf = os.path.join('bin', name + '.elf')
        plain = listing(elf, ['-M', 'no-aliases'])
        aliases = listing(elf, [])
        numbers = listing(elf, ['-M', 'no-aliases,numeric']) if numeric else None
        if len(plain) != len(aliases) or (numbers and len(numbers) != len(plain)):
            sys.exit('%s: listings differ in length' % name)
        path = os.path.join(HERE, name + '.txt')
        with open(path, 'w') as f:
            f.write('# %s -d of tests/firmware/%s; written by make_tables.py\n' % (OBJDUMP, elf))
            for i, (addr, raw, text, comment) in enumerate(plain):
                if aliases[i][0] != addr:
                    sys.exit('%s: listings disagree at %s' % (name, addr))
                cls, target = classify(text)
                cols = [addr, raw, cls, target, comment, text, aliases[i][2]]
                if numbers:
                    cols.append(numbers[i][2])
                f.write('|'.join(cols) + '\n')
        print('%s: %d instructions' % (path, len(plain)))


if __name__ == '__main__':
    main()

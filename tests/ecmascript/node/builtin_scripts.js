// Results by node for script texts, one JSON string per input line: each text runs as global
// code and its completion value is written as a token (see builtin_calls.js); a thrown error
// gives "e:<error name>", any other thrown value "t:" and its token.
'use strict';
const fs = require('fs');
const vm = require('vm');

function encode(x) {
  if (x === undefined) return 'u';
  if (x === null) return 'null';
  if (typeof x === 'number') return 'n:' + (Object.is(x, -0) ? '-0' : String(x));
  if (typeof x === 'string') return 's:' + x;
  if (typeof x === 'boolean') return 'b:' + x;
  if (Array.isArray(x)) return x.map(encode);
  return 'o:' + Object.prototype.toString.call(x);
}

const context = vm.createContext({});
const out = [];
for (const line of fs.readFileSync(process.argv[2], 'utf8').split('\n')) {
  if (line.length === 0) continue;
  try {
    out.push(JSON.stringify(encode(vm.runInContext(JSON.parse(line), context))));
  } catch (e) {
    out.push(JSON.stringify(e instanceof Error || (e && e.name) ? 'e:' + e.name : 't:' + JSON.stringify(encode(e))));
  }
}
process.stdout.write(out.join('\n') + '\n');

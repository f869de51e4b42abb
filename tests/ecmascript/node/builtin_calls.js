// Results by node for the lines of the input file, one JSON array per line:
//   [receiver, method, argument...]  ->  the result as a token (JSON)
// Tokens: "u" undefined, "n:<number>", "s:<text>", "b:true"/"b:false", an array of tokens for an
// array, "e:<error name>" for a thrown error. Receivers: a value token, "M" (Math), "S" (String).
'use strict';
const fs = require('fs');

function decode(t) {
  if (t === 'u') return undefined;
  if (t === 'M') return Math;
  if (t === 'S') return String;
  if (t.startsWith('n:')) return Number(t.slice(2));
  if (t.startsWith('s:')) return t.slice(2);
  if (t.startsWith('b:')) return t.slice(2) === 'true';
  throw new Error('bad token ' + t);
}

function encode(x) {
  if (x === undefined) return 'u';
  if (typeof x === 'number') return 'n:' + (Object.is(x, -0) ? '-0' : String(x));
  if (typeof x === 'string') return 's:' + x;
  if (typeof x === 'boolean') return 'b:' + x;
  if (Array.isArray(x)) return x.map(encode);
  return 'o:' + String(x);
}

const out = [];
for (const line of fs.readFileSync(process.argv[2], 'utf8').split('\n')) {
  if (line.length === 0) continue;
  const [recv, method, ...args] = JSON.parse(line);
  let r = decode(recv);
  if (typeof r !== 'object' && typeof r !== 'function') r = Object(r);
  try {
    out.push(JSON.stringify(encode(r[method](...args.map(decode)))));
  } catch (e) {
    out.push(JSON.stringify('e:' + e.name));
  }
}
process.stdout.write(out.join('\n') + '\n');

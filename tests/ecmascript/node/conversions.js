// Expected conversions by node for the lines of the input file:
//   d <16 hex digits: the double's bits> <radix>  ->  text radixText boolean int32 uint32 uint64 integerBits
//   s <hex UTF-16 code units>                     ->  number bits, or nan
// Integral numbers are written with their exact digits (BigInt) and numbers with a fraction with
// six significant digits in the layout of C's %g, as the engine writes them.
'use strict';
const fs = require('fs');

function bits(x) {
  if (Number.isNaN(x)) return 'nan';
  const b = Buffer.alloc(8);
  b.writeDoubleBE(x, 0);
  return b.toString('hex');
}

function strip(m) {
  if (!m.includes('.')) return m;
  return m.replace(/0+$/, '').replace(/\.$/, '');
}

// %.6g: exponent from the rounded six-digit form; ties round away from zero as toExponential does.
function gText(x) {
  const e = x.toExponential(5);
  const [mant, ex] = e.split('e');
  const X = parseInt(ex, 10);
  if (X < -4 || X >= 6) {
    return strip(mant) + 'e' + (X < 0 ? '-' : '+') + String(Math.abs(X)).padStart(2, '0');
  }
  return strip(x.toFixed(5 - X));
}

function text(x, radix) {
  if (Number.isNaN(x) || !Number.isFinite(x) || x === 0) return String(x);
  if (Number.isInteger(x)) return BigInt(x).toString(radix);
  return gText(x);
}

const out = [];
for (const line of fs.readFileSync(process.argv[2], 'utf8').split('\n')) {
  if (line.length === 0) continue;
  const parts = line.split(' ');
  if (parts[0] === 'd') {
    const x = Buffer.from(parts[1], 'hex').readDoubleBE(0);
    const radix = parseInt(parts[2], 10);
    const u64 = Number.isFinite(x) ? BigInt.asUintN(64, BigInt(Math.trunc(x))).toString() : '0';
    const integer = Number.isNaN(x) ? 0 : Math.trunc(x);
    out.push([text(x, 10), text(x, radix), Boolean(x) ? 1 : 0, x | 0, x >>> 0, u64, bits(integer)].join(' '));
  } else if (parts[0] === 's') {
    const hex = parts[1] || '';
    let s = '';
    for (let i = 0; i + 4 <= hex.length; i += 4) s += String.fromCharCode(parseInt(hex.substr(i, 4), 16));
    out.push(bits(Number(s)));
  }
}
process.stdout.write(out.join('\n') + '\n');

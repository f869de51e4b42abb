// Tokens of an ES3 tokenizer (acorn, ecmaVersion 3) for the file named on the command line, one
// per line: kind, value, line of the token's end, newline-before ('?' when a block comment lies
// between the tokens: the engine's lexer does not count its line breaks as separators).
// Mappings to the engine's tokens:
//  - the future reserved words class, const, enum, export, extends, import and super are words
//    of the engine's keyword table but plain names to acorn: printed as names here and there;
//  - instanceof is a keyword to acorn and a name to the engine: printed as a name;
//  - numbers are printed as the bits of the double, strings as their UTF-16 code units in hex.
'use strict';
const fs = require('fs');
const acorn = require('acorn');

const source = fs.readFileSync(process.argv[2], 'utf8');
const out = [];
let prevEnd = 0;

function hexUnits(s) {
  let h = '';
  for (let i = 0; i < s.length; i++) h += s.charCodeAt(i).toString(16).padStart(4, '0');
  return h;
}

// The iterator of acorn's tokenizer stops before the end token; read tokens up to it instead.
const tokenizer = acorn.tokenizer(source, { ecmaVersion: 3, locations: true });
for (;;) {
  const tok = tokenizer.getToken();
  const gap = source.slice(prevEnd, tok.start);
  const nl = gap.includes('/*') ? '?' : /[\n\r]/.test(gap) ? '1' : '0';
  prevEnd = tok.end;
  let kind;
  let value;
  const t = tok.type;
  if (t === acorn.tokTypes.eof) {
    kind = 'end';
    value = '';
  } else if (t === acorn.tokTypes.num) {
    kind = 'num';
    const b = Buffer.alloc(8);
    b.writeDoubleBE(tok.value, 0);
    value = b.toString('hex');
  } else if (t === acorn.tokTypes.string) {
    kind = 'str';
    value = hexUnits(tok.value);
  } else if (t === acorn.tokTypes.name) {
    kind = 'name';
    value = tok.value;
  } else if (t.keyword) {
    kind = t.keyword === 'instanceof' ? 'name' : 'kw';
    value = t.keyword;
  } else {
    kind = 'punc';
    value = typeof tok.value === 'string' ? tok.value : t.label;
  }
  out.push([kind, value, tok.loc.end.line, nl].join('\t'));
  if (kind === 'end') break;
}
process.stdout.write(out.join('\n') + '\n');

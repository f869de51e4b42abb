// Parses each script of the input file, JSON {"strict": bool, "scripts": [text, ...]}, with
// acorn as an ES3 parser and prints one line per script: "ok", or "error" and acorn's message.
// The engine's language keeps two later relaxations on purpose, and the parser used here has
// exactly those two added to ecmaVersion 3:
//  - a comma before the } of an object literal (ES5);
//  - no statement end required after the ) of a do-while (ES2015).
// ES3 has no function declarations inside blocks; engines of its time accepted them as var-like
// function statements, and so does the engine. acorn accepts them too but applies the later
// block-scoping rule that refuses a var of the same name in the same block; here they are
// treated as var-like, as in those engines.
// With "strict" the plain ecmaVersion 3 parser is used.
'use strict';
const fs = require('fs');
const acorn = require('acorn');
const tt = acorn.tokTypes;

const Relaxed = acorn.Parser.extend((Parser) => class extends Parser {
  treatFunctionsAsVarInScope() {
    return true;
  }

  parseDoStatement(node) {
    this.next();
    this.labels.push({ kind: 'loop' });
    node.body = this.parseStatement('do');
    this.labels.pop();
    this.expect(tt._while);
    node.test = this.parseParenExpression();
    this.eat(tt.semi);
    return this.finishNode(node, 'DoWhileStatement');
  }

  parseObj(isPattern, refDestructuringErrors) {
    const node = this.startNode();
    let first = true;
    const propHash = {};
    node.properties = [];
    this.next();
    while (!this.eat(tt.braceR)) {
      if (!first) {
        this.expect(tt.comma);
        if (this.afterTrailingComma(tt.braceR)) break;
      } else {
        first = false;
      }
      const prop = this.parseProperty(isPattern, refDestructuringErrors);
      if (!isPattern) this.checkPropClash(prop, propHash, refDestructuringErrors);
      node.properties.push(prop);
    }
    return this.finishNode(node, isPattern ? 'ObjectPattern' : 'ObjectExpression');
  }
});

const input = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const scripts = input.scripts;
const parser = input.strict ? acorn.Parser : Relaxed;
const out = [];
for (const source of scripts) {
  try {
    parser.parse(source, { ecmaVersion: 3 });
    out.push('ok');
  } catch (e) {
    out.push('error ' + String(e.message).replace(/\n/g, ' '));
  }
}
process.stdout.write(out.join('\n') + '\n');

// Runs each program of the input file (a JSON array of source texts) in a fresh context of its
// own and prints a JSON array of results: the completion value as text, or "throw" and the
// error's name for a script that throws.
'use strict';
const fs = require('fs');
const vm = require('vm');

const programs = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const results = programs.map((source) => {
  try {
    return String(vm.runInNewContext(source, {}, { timeout: 2000 }));
  } catch (e) {
    return 'throw ' + (e && e.name ? e.name : String(e));
  }
});
process.stdout.write(JSON.stringify(results));

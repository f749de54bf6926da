// What a WebAssembly side module shows the program that loads it: its
// functions exported by name are exactly the eleven exports (and the
// static initialiser that the loader runs), and it imports nothing but
// functions of the C library that the loading program exports.
//
//   node check_wasm_module.cjs MODULE IMPORTABLE
//
// IMPORTABLE: the C library functions a main module exports, joined by
// commas. The memory, table, stack pointer and bases are what dynamic
// linking itself shares. Exported data addresses are listed and allowed:
// wasm-ld 14 exports the constants of weak (inline) definitions that
// position-independent code reaches, hidden or not, and no host looks
// them up.
'use strict';
const fs = require('fs');

const [file, importable] = process.argv.slice(2);
const wasm = new WebAssembly.Module(fs.readFileSync(file));
const expected = [
  'UF5GetFunctionDefStrings', 'UF5Initialize', 'UF5RestoreState',
  'UF5SaveState', 'UFEndJob', 'UFErrorRecovery', 'UFGetFunctionExamples',
  'UFGetFunctionTemplates', 'UFGetVersion', 'UFStartJob', 'UFTerminate',
  '__wasm_call_ctors',
];
const linking = ['memory', '__indirect_function_table', '__stack_pointer',
                 '__memory_base', '__table_base'];
const problems = [];

const exported = WebAssembly.Module.exports(wasm);
const functions = exported.filter(e => e.kind === 'function').map(e => e.name);
const extra = functions.filter(name => !expected.includes(name));
const missing = expected.filter(name => !functions.includes(name));
if (extra.length || missing.length)
  problems.push(`exported functions differ: extra [${extra}] missing ` +
                `[${missing}]`);
const other = exported.filter(e => e.kind !== 'function');
for (const e of other)
  if (e.kind !== 'global') problems.push(`exported the ${e.kind} ${e.name}`);

const allowed = importable.split(',');
for (const i of WebAssembly.Module.imports(wasm)) {
  if (i.module !== 'env' && i.module !== 'GOT.mem' && i.module !== 'GOT.func')
    problems.push(`imports ${i.name} from ${i.module}`);
  else if (i.kind === 'function' && !allowed.includes(i.name))
    problems.push(`imports the function ${i.name}, not in [${allowed}]`);
  else if (i.kind !== 'function' && i.module === 'env' &&
           !linking.includes(i.name))
    problems.push(`imports the ${i.kind} ${i.name}`);
}

if (problems.length) {
  console.error(`${file}:\n  ${problems.join('\n  ')}`);
  process.exit(1);
}
console.log(`exactly the eleven exports; data exported: ` +
            `[${other.map(e => e.name)}]; imports only [${allowed}]`);

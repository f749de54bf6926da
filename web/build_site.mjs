// Puts the playground together: the page's own files, the worker's script
// (the host built for a worker, the library as base64 beside it, and the
// worker's glue) as one text that the page turns into a Web Worker, and the
// examples (the demo with its CSV files, and every example of the
// reference, taken from it now so that the two cannot drift), and the
// editor's keywords, from the host's own table of statements.
//
//   node build_site.mjs --out DIR --pages DIR --host JS --library WASM
//                       --examples DIR --reference MD --host-doc MD
//                       --license FILE --version V --statements DEF
//
// Every script is a classic one that sets a global: a page opened from
// its folder may load scripts, but neither modules nor fetched files.
import fs from 'node:fs';
import path from 'node:path';

function options(argv) {
  const found = {};
  for (let i = 0; i < argv.length; i += 2) {
    if (!argv[i].startsWith('--') || i + 1 >= argv.length)
      throw new Error(`usage: build_site.mjs --name value ... (at ${argv[i]})`);
    found[argv[i].slice(2)] = argv[i + 1];
  }
  for (const name of ['out', 'pages', 'host', 'library', 'examples',
                      'reference', 'host-doc', 'license', 'version',
                      'statements'])
    if (!(name in found)) throw new Error(`build_site.mjs needs --${name}`);
  return found;
}

// The kvr blocks of the reference, each with the output block after it and
// the title of the heading above it.
function referenceExamples(markdown) {
  const examples = [];
  const block = /^```(\w*)\n([\s\S]*?)^```\n/gm;
  let heading = 'The report functions', match, last = 0;
  const blocks = [];
  while ((match = block.exec(markdown)) !== null) {
    const before = markdown.slice(last, match.index);
    for (const line of before.split('\n')) {
      const title = /^#{1,4} (.*)$/.exec(line);
      if (title) heading = title[1];
    }
    last = block.lastIndex;
    blocks.push({kind: match[1], body: match[2], heading});
  }
  const counts = {};
  blocks.forEach((b, i) => {
    if (b.kind !== 'kvr') return;
    const next = blocks[i + 1];
    counts[b.heading] = (counts[b.heading] || 0) + 1;
    examples.push({
      title: b.heading,
      script: b.body,
      expected: next && next.kind === 'output' ? next.body : null,
      files: {},
    });
  });
  // Two examples under one heading are told apart by their order.
  const seen = {};
  for (const e of examples)
    if (counts[e.title] > 1) {
      seen[e.title] = (seen[e.title] || 0) + 1;
      e.title += ` (${seen[e.title]})`;
    }
  return examples;
}

// Every word that the host's table of statements (statements.def) reserves:
// the words of each keyword, the other lower-case words of each syntax
// outside its quoted texts ("to", "where", "on"), and the literal words
// (null, inf, ...), each once, in the table's order.
function reservedWords(table) {
  const text = '"(?:[^"\\\\]|\\\\.)*"';
  const statement = new RegExp(
      `^KELVORAN_STATEMENT\\(\\w+, (${text}), (${text}), ${text}, (?:true|false)\\)$`);
  const literal = new RegExp(`^KELVORAN_LITERAL\\((${text})\\)$`);
  const words = [];
  const add = word => { if (!words.includes(word)) words.push(word); };
  let rows = 0;
  for (const line of table.split('\n')) {
    const row = statement.exec(line), word = literal.exec(line);
    if (row) {
      rows += 1;
      JSON.parse(row[1]).split(' ').filter(w => w).forEach(add);
      const syntax = JSON.parse(row[2]).replace(/"[^"]*"/g, ' ');
      (syntax.match(/\b[a-z]+\b/g) || []).forEach(add);
    } else if (word) {
      add(JSON.parse(word[1]));
    } else if (line.startsWith('KELVORAN_')) {
      throw new Error(`statements table: a row not understood: ${line}`);
    }
  }
  if (rows === 0) throw new Error('statements table: no statements');
  return words;
}

function main() {
  const o = options(process.argv.slice(2));
  fs.mkdirSync(o.out, {recursive: true});

  const host = fs.readFileSync(o.host, 'utf8');
  const library = fs.readFileSync(o.library).toString('base64');
  // share.js before the glue: the names of a case's files and base64.
  const [share, glue] = ['share.js', 'worker.js'].map(
      name => fs.readFileSync(path.join(o.pages, name), 'utf8'));
  const worker = `'use strict';\nconst KELVORAN_LIBRARY_BASE64 = ` +
                 `${JSON.stringify(library)};\n${host}\n${share}\n${glue}`;
  fs.writeFileSync(path.join(o.out, 'kelvoran-worker.js'),
                   `// The playground's worker: the reference host and the ` +
                   `library, compiled to WebAssembly.\n` +
                   `window.KELVORAN_WORKER_SOURCE = ${JSON.stringify(worker)};\n`);

  const read = name => fs.readFileSync(path.join(o.examples, name), 'utf8');
  const demo = {
    title: 'The demo: sales by region',
    script: read('sales.kvr'),
    expected: null,
    files: {
      'regions.csv': read('regions.csv'),
      'sales.csv': read('sales.csv'),
      'late-sales.csv': read('late-sales.csv'),
    },
  };
  const examples = [demo, ...referenceExamples(
      fs.readFileSync(o.reference, 'utf8'))];
  fs.writeFileSync(path.join(o.out, 'examples.js'),
                   `// The examples menu, made from the demo and the ` +
                   `reference when the site was built.\n` +
                   `window.KELVORAN_EXAMPLES = ${JSON.stringify(examples)};\n`);

  const keywords = reservedWords(fs.readFileSync(o.statements, 'utf8'));
  fs.writeFileSync(path.join(o.out, 'keywords.js'),
                   `// The words the script language reserves, made from the ` +
                   `host's table of statements when the site was built.\n` +
                   `self.KELVORAN_KEYWORDS = ${JSON.stringify(keywords)};\n`);

  // The reference, beside the page: the functions and the script language,
  // as plain text that any browser shows.
  fs.mkdirSync(path.join(o.out, 'reference'), {recursive: true});
  fs.copyFileSync(o.reference, path.join(o.out, 'reference', 'functions.txt'));
  fs.copyFileSync(o['host-doc'], path.join(o.out, 'reference', 'host.txt'));

  for (const name of ['app.js', 'editor.js', 'share.js', 'style.css']) {
    fs.copyFileSync(path.join(o.pages, name), path.join(o.out, name));
  }
  const page = fs.readFileSync(path.join(o.pages, 'index.html'), 'utf8')
                   .replaceAll('@VERSION@', o.version);
  fs.writeFileSync(path.join(o.out, 'index.html'), page);
  const licenses = [
    'The playground uses no JavaScript library: its scripts are its own.',
    'kelvoran-worker.js holds KELVORAN (see LICENSE.txt) compiled with',
    'Emscripten, whose runtime code is under the MIT and University of',
    'Illinois/NCSA licenses; the C and C++ libraries it links (musl, libc++,',
    'libc++abi, dlmalloc, compiler-rt) are under the MIT, NCSA, Apache-2.0',
    'with LLVM exception and public-domain terms.',
    '',
  ].join('\n');
  fs.writeFileSync(path.join(o.out, 'LICENSES.txt'), licenses);
  fs.copyFileSync(o.license, path.join(o.out, 'LICENSE.txt'));
}

main();

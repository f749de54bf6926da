// The worker's side of the playground: each message runs the reference
// host once, in a fresh instance of the module, on the script and files it
// brings, all in the instance's memory file system:
//
//   /report/report.kvr   the script; its CSV files beside it
//   /report/files/       --files: the snapshots it reads and writes
//   /plugin/libkelvoran.wasm   the library, opened by the host's dlopen
//   /dev/trace           where the host writes its trace lines
//
// The page hears the output in batches of lines ("lines": each {stream,
// text, cut}, the stream "out" for the report, "trace" for the host's trace
// and "err" for its errors), then "done" with the exit status, what was
// left out, and the files that the run left in /report/files.
'use strict';

// The names of a case's files and base64, from share.js: in the worker
// the site's script holds it before this file; the unit tests load it.
const {SCRIPT_NAME, SNAPSHOT_FOLDER, plainName, fromBase64} =
    typeof KelvoranShare === 'object' ? KelvoranShare : require('./share.js');
const REPORT = '/report';
const FILES = `${REPORT}/${SNAPSHOT_FOLDER}`;
const LIBRARY = '/plugin/libkelvoran.wasm';
const TRACE_DEVICE = '/dev/trace';
// What one run may send to the page: a run that writes without end, or
// writes huge lines, must not flood the page it reports to. A line is kept
// up to MAX_LINE_BYTES (the rest counted in its `cut`); past MAX_LINES
// lines or MAX_OUTPUT_BYTES in all, lines are only counted.
const MAX_LINES = 50000;
const MAX_LINE_BYTES = 64 * 1024;
const MAX_OUTPUT_BYTES = 8 * 1024 * 1024;
// Lines are posted in batches, at most this many at a time or at least
// every BATCH_MS, so that a long run shows its progress.
const BATCH_LINES = 500;
const BATCH_MS = 100;

// The folders of a run that a message names as the script named its
// files, by the name alone: the snapshots' folder, and the folder that
// `private folder` makes for the run (in /tmp, since the worker sets no
// TMPDIR; mkdtemp's name with six characters of its own).
const RUN_FOLDERS = new RegExp(`"(?:${FILES}|/tmp/kelvoran-[^/"]{6})/`, 'g');
function bareNames(text) {
  return text.replace(RUN_FOLDERS, '"');
}

// Unset where the unit tests load this file under Node.
const libraryBytes = typeof KELVORAN_LIBRARY_BASE64 === 'string'
    ? fromBase64(KELVORAN_LIBRARY_BASE64) : null;

// The length of a text's longest start that fits in `limit` UTF-8 bytes
// without splitting a character, and the number of bytes of a text.
function utf8Fit(text, limit) {
  let bytes = 0;
  for (let i = 0; i < text.length; ++i) {
    const unit = text.charCodeAt(i);
    const pair = unit >= 0xd800 && unit < 0xdc00 && i + 1 < text.length;
    bytes += unit < 0x80 ? 1 : unit < 0x800 ? 2 : pair ? 4 : 3;
    if (bytes > limit) return i;
    if (pair) ++i;
  }
  return text.length;
}
function utf8Length(text) {
  return new TextEncoder().encode(text).length;
}

// Collects the run's lines within the limits and posts them in batches.
// `dropped` counts the lines left out, and their bytes with each newline.
function makeOutput(post = message => postMessage(message)) {
  let pending = [], lastPost = Date.now(), lines = 0, bytes = 0;
  const dropped = {lines: 0, bytes: 0};
  function flush() {
    if (pending.length) post({type: 'lines', lines: pending});
    pending = [];
    lastPost = Date.now();
  }
  // `over`: bytes of the line that were left out before it came here.
  function add(stream, text, over = 0) {
    const kept = text.slice(0, utf8Fit(text, MAX_LINE_BYTES));
    const keptBytes = utf8Length(kept);
    const size = (kept.length === text.length ? keptBytes : utf8Length(text)) + over;
    if (lines >= MAX_LINES || bytes + keptBytes + 1 > MAX_OUTPUT_BYTES) {
      dropped.lines += 1;
      dropped.bytes += size + 1;
      return;
    }
    lines += 1;
    bytes += keptBytes + 1;
    pending.push({stream, text: kept, cut: size - keptBytes});
    if (pending.length >= BATCH_LINES || Date.now() - lastPost >= BATCH_MS)
      flush();
  }
  return {add, flush, dropped};
}

// A device whose writes are split into lines for `add`; a line's bytes
// past MAX_LINE_BYTES are only counted, never held.
function makeTraceDevice(FS, add) {
  const decoder = new TextDecoder();
  let held = [], heldBytes = 0, over = 0;
  function endLine() {
    add('trace', decoder.decode(new Uint8Array(held)), over);
    held = [];
    heldBytes = 0;
    over = 0;
  }
  const device = FS.makedev(64, 0);
  FS.registerDevice(device, {
    open() {},
    close() {},
    read() { return 0; },
    write(stream, buffer, offset, length) {
      for (let i = offset; i < offset + length; ++i) {
        if (buffer[i] === 10) endLine();
        else if (heldBytes < MAX_LINE_BYTES) {
          held.push(buffer[i]);
          heldBytes += 1;
        } else {
          over += 1;
        }
      }
      return length;
    },
  });
  FS.mkdev(TRACE_DEVICE, 0o666, device);
}

function prepare(FS, request) {
  // The host loads a library, and writes files, only in folders that no
  // other user can change: the memory file system's are made like a
  // system's own (the temporary folder shared, but sticky).
  FS.chmod('/', 0o755);
  FS.chmod('/tmp', 0o1777);
  FS.mkdir('/plugin', 0o755);
  FS.writeFile(LIBRARY, libraryBytes, {mode: 0o644});
  FS.mkdir(REPORT, 0o755);
  FS.mkdir(FILES, 0o700);
  FS.writeFile(`${REPORT}/${SCRIPT_NAME}`, request.script);
  // Data files are bytes as read from disk, or texts as typed (UTF-8).
  for (const [name, contents] of Object.entries(request.data || {}))
    if (plainName(name)) FS.writeFile(`${REPORT}/${name}`, contents);
  // A snapshot is read only when nobody but its owner may write to it, as
  // the host writes its own.
  for (const [name, bytes] of Object.entries(request.snapshots || {}))
    if (plainName(name))
      FS.writeFile(`${FILES}/${name}`, bytes, {mode: 0o600});
}

// The files the run left, by name (each an own property, __proto__ too).
function collect(FS) {
  return Object.fromEntries(FS.readdir(FILES)
      .filter(name => name !== '.' && name !== '..')
      .map(name => [name, FS.readFile(`${FILES}/${name}`)]));
}

// The host's arguments for a request.
function hostArguments(request) {
  const args = ['--library', LIBRARY, '--files', FILES];
  if (request.quiet) args.push('--quiet');
  args.push(SCRIPT_NAME);
  return args;
}

async function run(request) {
  const output = makeOutput();
  const host = await KelvoranHost({
    noInitialRun: true,
    print: text => output.add('out', text),
    // The run's folders are the worker's, not the user's: a message names
    // a file as the script did.
    printErr: text => output.add('err', bareNames(text)),
    // Nothing to read on standard input: the script is a file.
    stdin: () => null,
  });
  const FS = host.FS;
  makeTraceDevice(FS, output.add);
  prepare(FS, request);
  FS.chdir(REPORT);
  let status = host.callMain(hostArguments(request));
  if (typeof status !== 'number') status = 1;
  output.flush();
  postMessage({type: 'done', status, dropped: output.dropped,
               files: collect(FS)});
}

if (typeof module === 'object' && module.exports) {
  module.exports = {hostArguments, utf8Fit, makeOutput, bareNames,
                    limits: {MAX_LINES, MAX_LINE_BYTES, MAX_OUTPUT_BYTES}};
} else {
  onmessage = event => {
    if (event.data && event.data.type === 'run')
      run(event.data).catch(failure => postMessage({
        type: 'failed',
        text: String(failure && failure.message || failure),
      }));
  };
}

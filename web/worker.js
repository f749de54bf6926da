// The worker's side of the playground: each message runs the reference
// host once, in a fresh instance of the module, on the script and files it
// brings, all in the instance's memory file system:
//
//   /report/report.kvr   the script; its CSV files beside it
//   /report/files/       --files: the snapshots it reads and writes
//   /plugin/libkelvoran.wasm   the library, opened by the host's dlopen
//
// The page hears each line of output as it comes ("line"), then "done" with
// the exit status and the files that the run left in /report/files.
'use strict';

const REPORT = '/report';
const FILES = REPORT + '/files';
const LIBRARY = '/plugin/libkelvoran.wasm';
const SCRIPT_NAME = 'report.kvr';
// Lines sent to the page at most per run; the rest are counted. A run that
// writes without end must not flood the page it reports to.
const MAX_LINES = 50000;

function decodeBase64(text) {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
  return bytes;
}
const libraryBytes = decodeBase64(KELVORAN_LIBRARY_BASE64);

// Names of the page's files are plain file names: no folder, no dot names.
function plainName(name) {
  return typeof name === 'string' && /^[^/\\\0]+$/.test(name) &&
         name !== '.' && name !== '..' && name !== SCRIPT_NAME &&
         name !== 'files';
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
  for (const [name, text] of Object.entries(request.data || {}))
    if (plainName(name)) FS.writeFile(`${REPORT}/${name}`, text);
  // A snapshot is read only when nobody but its owner may write to it, as
  // the host writes its own.
  for (const [name, bytes] of Object.entries(request.snapshots || {}))
    if (plainName(name))
      FS.writeFile(`${FILES}/${name}`, bytes, {mode: 0o600});
}

function collect(FS) {
  const files = {};
  for (const name of FS.readdir(FILES))
    if (name !== '.' && name !== '..')
      files[name] = FS.readFile(`${FILES}/${name}`);
  return files;
}

async function run(request) {
  let FS = null, sent = 0, dropped = 0;
  const send = stream => text => {
    if (sent < MAX_LINES) {
      sent += 1;
      postMessage({type: 'line', stream, text});
    } else {
      dropped += 1;
    }
  };
  const module = await KelvoranHost({
    noInitialRun: true,
    print: send('out'),
    printErr: send('err'),
    // Nothing to read on standard input: the script is a file.
    stdin: () => null,
  });
  FS = module.FS;
  prepare(FS, request);
  FS.chdir(REPORT);
  const args = ['--library', LIBRARY, '--files', FILES];
  if (request.quiet) args.push('--quiet');
  args.push(SCRIPT_NAME);
  let status = module.callMain(args);
  if (typeof status !== 'number') status = 1;
  postMessage({type: 'done', status, dropped, files: collect(FS)});
}

onmessage = event => {
  if (event.data && event.data.type === 'run')
    run(event.data).catch(failure => postMessage({
      type: 'failed',
      text: String(failure && failure.message || failure),
    }));
};

// Share links: the script, the data files, the snapshots and the Quiet
// setting, as JSON compressed with the browser's own CompressionStream
// (deflate-raw) and written base64url in the page address's fragment,
// which never leaves the browser. Both ways are bounded: a link is made
// only when it can be opened again, and opening one inflates in slices
// and stops at the limit, so that a short link cannot make the page hold
// gigabytes. The page and the worker (whose script the site begins with
// this file) share its base64 and its rule for the names of a case's files.
'use strict';

(root => {
  const PREFIX = '#s=';
  // The largest case a link holds (its JSON), and the longest fragment
  // that is made or read: well within the addresses that browsers open.
  const MAX_INFLATED = 4 * 1024 * 1024;
  const MAX_FRAGMENT = 256 * 1024;
  // Compressed bytes fed to the inflater at a time: one slice inflates to
  // at most about a thousand times its size, so that the limit is checked
  // before much more than it is held.
  const SLICE = 256;

  // The names of a case's files as the worker lays them out: the script,
  // and the folder of the snapshots, beside the data files.
  const SCRIPT_NAME = 'report.kvr';
  const SNAPSHOT_FOLDER = 'files';

  // A name that a case's data file or snapshot may have: a plain file
  // name, and none of the worker's own. The page, its storage, its links
  // and the worker all keep to it.
  function plainName(name) {
    return typeof name === 'string' && /^[^/\\\0]+$/.test(name) && name !== '.' &&
           name !== '..' && name !== SCRIPT_NAME && name !== SNAPSHOT_FOLDER;
  }

  // A failure with words for the person who opened or made the link.
  function refused(message) {
    const failure = new Error(message);
    failure.shareRefusal = true;
    return failure;
  }

  function toBase64(bytes) {
    let raw = '';
    for (let i = 0; i < bytes.length; i += 0x8000)
      raw += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(raw);
  }
  function fromBase64(text) {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
    return bytes;
  }
  function toBase64Url(bytes) {
    return toBase64(bytes).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }
  function fromBase64Url(text) {
    if (!/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1)
      throw refused('the link is cut short or damaged: it is not the text of a share link');
    return fromBase64(text.replace(/-/g, '+').replace(/_/g, '/'));
  }

  // Named files as an object, each name an own property: assigning by
  // name would make a file named __proto__ the object's prototype, and
  // lose it. [[name, bytes]] -> {name: base64}.
  function base64Files(files) {
    return Object.fromEntries(files.map(([name, bytes]) => [name, toBase64(bytes)]));
  }

  async function deflate(bytes) {
    const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate-raw'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  // Inflates `packed` a slice at a time, and stops as soon as the output
  // passes `limit` bytes.
  async function inflate(packed, limit) {
    const inflater = new DecompressionStream('deflate-raw');
    const writer = inflater.writable.getWriter();
    const reader = inflater.readable.getReader();
    const parts = [];
    let size = 0, failure = null;
    const feeding = (async () => {
      for (let at = 0; at < packed.length && !failure; at += SLICE) {
        await writer.ready;
        await writer.write(packed.subarray(at, at + SLICE));
      }
      await writer.close();
    })().catch(error => { failure = failure || error; });
    for (;;) {
      let chunk;
      try {
        chunk = await reader.read();
      } catch (error) {
        failure = failure || error;
        break;
      }
      if (chunk.done) break;
      size += chunk.value.length;
      if (size > limit) {
        failure = refused(`the shared case is larger than the ${limit / 1048576} MiB a link may hold`);
        reader.cancel().catch(() => {});
        break;
      }
      parts.push(chunk.value);
    }
    await feeding;
    if (failure) {
      if (failure.shareRefusal) throw failure;
      throw refused('the link is cut short or damaged: its contents do not inflate');
    }
    return new Uint8Array(await new Blob(parts).arrayBuffer());
  }

  // {script, data: {name: text | Uint8Array}, snapshots: {name: Uint8Array},
  // quiet} -> "#s=...", or a refusal that says which limit it passes.
  async function encode(state) {
    const files = Object.entries(state.data || {});
    const isText = ([, contents]) => typeof contents === 'string';
    const data = Object.fromEntries(files.filter(isText));
    const bytes = base64Files(files.filter(file => !isText(file)));
    const snapshots = base64Files(Object.entries(state.snapshots || {}));
    const json = new TextEncoder().encode(JSON.stringify(
        {v: 1, script: state.script, data, bytes, snapshots, quiet: !!state.quiet}));
    if (json.length > MAX_INFLATED)
      throw refused(`the script and its files are ${(json.length / 1048576).toFixed(1)} MiB: ` +
                    `a link holds at most ${MAX_INFLATED / 1048576} MiB`);
    const fragment = PREFIX + toBase64Url(await deflate(json));
    if (fragment.length > MAX_FRAGMENT)
      throw refused(`the link would be ${fragment.length.toLocaleString('en')} characters long: ` +
                    `a link the page opens is at most ${MAX_FRAGMENT.toLocaleString('en')}`);
    return fragment;
  }

  // The named files of a case: each name checked by plainName, each value
  // read by `decodeOne` (null drops it). A name that the page cannot use
  // refuses the whole link, as a case without one of its files would not
  // run as it was shared.
  function namedFiles(table, what, decodeOne) {
    const files = [];
    if (table === undefined) return {};
    if (!table || typeof table !== 'object' || Array.isArray(table))
      throw refused(`its ${what} are not a list of named files`);
    for (const [name, value] of Object.entries(table)) {
      if (!plainName(name))
        throw refused(`it holds a ${what.replace(/s$/, '')} named ${JSON.stringify(name)}, ` +
                      'which is not a plain file name');
      const contents = decodeOne(value);
      if (contents !== null) files.push([name, contents]);
    }
    return Object.fromEntries(files);
  }

  // "#s=..." -> {script, data, snapshots, quiet}, or null when the fragment
  // holds no case. A fragment that is not a case the page can open is
  // refused with plain words of why.
  async function decode(fragment) {
    if (!fragment.startsWith(PREFIX)) return null;
    if (fragment.length > MAX_FRAGMENT)
      throw refused(`the link is ${fragment.length.toLocaleString('en')} characters long: ` +
                    `the page opens links of at most ${MAX_FRAGMENT.toLocaleString('en')}`);
    const packed = fromBase64Url(fragment.slice(PREFIX.length));
    const json = await inflate(packed, MAX_INFLATED);
    let state;
    try {
      state = JSON.parse(new TextDecoder('utf-8', {fatal: true}).decode(json));
    } catch {
      throw refused('the link is damaged: it does not hold a shared case');
    }
    if (!state || typeof state !== 'object' || typeof state.script !== 'string')
      throw refused('the link does not hold a script');
    const asText = value => typeof value === 'string' ? value : null;
    const asBytes = value => {
      if (typeof value !== 'string') return null;
      try { return fromBase64(value); } catch { return null; }
    };
    const data = namedFiles(state.data, 'data files', asText);
    const bytes = namedFiles(state.bytes, 'data files', asBytes);
    const snapshots = namedFiles(state.snapshots, 'snapshots', asBytes);
    return {script: state.script, data: {...data, ...bytes}, snapshots,
            quiet: state.quiet === true};
  }

  const api = {encode, decode, toBase64, fromBase64, plainName, SCRIPT_NAME, SNAPSHOT_FOLDER,
               limits: {MAX_INFLATED, MAX_FRAGMENT}};
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.KelvoranShare = api;
})(typeof window === 'object' ? window : globalThis);

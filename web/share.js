// Share links: the script and the data files, as JSON compressed with the
// browser's own CompressionStream (deflate-raw) and written base64url in
// the page address's fragment, which never leaves the browser.
'use strict';

window.KelvoranShare = (() => {
  const PREFIX = '#s=';
  // A fragment larger than this is refused on reading: a link cannot make
  // the page inflate without bound.
  const MAX_INFLATED = 4 * 1024 * 1024;

  function toBase64Url(bytes) {
    let raw = '';
    for (let i = 0; i < bytes.length; i += 0x8000)
      raw += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(raw).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }
  function fromBase64Url(text) {
    const raw = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
    return bytes;
  }

  async function pipe(bytes, stream, limit) {
    const reader = new Blob([bytes]).stream().pipeThrough(stream).getReader();
    const parts = [];
    let size = 0;
    for (;;) {
      const {done, value} = await reader.read();
      if (done) break;
      size += value.length;
      if (limit && size > limit) {
        reader.cancel();
        throw new Error('the shared case is too large');
      }
      parts.push(value);
    }
    return new Uint8Array(await new Blob(parts).arrayBuffer());
  }

  // {script, data: {name: text}} -> "#s=..."
  async function encode(state) {
    const json = new TextEncoder().encode(JSON.stringify(
        {v: 1, script: state.script, data: state.data}));
    const packed = await pipe(json, new CompressionStream('deflate-raw'));
    return PREFIX + toBase64Url(packed);
  }

  // "#s=..." -> {script, data}, or null when the fragment holds no case.
  async function decode(fragment) {
    if (!fragment.startsWith(PREFIX)) return null;
    const packed = fromBase64Url(fragment.slice(PREFIX.length));
    const json = await pipe(packed, new DecompressionStream('deflate-raw'),
                            MAX_INFLATED);
    const state = JSON.parse(new TextDecoder().decode(json));
    if (!state || typeof state.script !== 'string') throw new Error('not a shared case');
    const data = {};
    for (const [name, text] of Object.entries(state.data || {}))
      if (typeof text === 'string') data[String(name)] = text;
    return {script: state.script, data};
  }

  return {encode, decode};
})();

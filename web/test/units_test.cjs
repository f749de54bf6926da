// Unit tests of the playground's share links (share.js) and of the
// worker's bounds on a run's output and its host arguments (worker.js),
// under Node, whose CompressionStream and DecompressionStream are the
// browser's. Needs no package.
//
//   node units_test.cjs
'use strict';
const assert = require('assert');
const path = require('path');
const zlib = require('zlib');

const share = require(path.join(__dirname, '..', 'share.js'));
const worker = require(path.join(__dirname, '..', 'worker.js'));

const tests = [];
const test = (name, body) => tests.push({name, body});

const fragmentOf = state =>
    '#s=' + zlib.deflateRawSync(Buffer.from(JSON.stringify(state))).toString('base64url');
async function refusal(promise) {
  try {
    await promise;
  } catch (failure) {
    assert.ok(failure.shareRefusal, `not a refusal in words: ${failure.stack}`);
    return failure.message;
  }
  assert.fail('the case was not refused');
}

// ---- share.js -----------------------------------------------------------------

test('a case goes through a link and back, bytes and settings with it', async () => {
  const state = {script: 'print "é"\n', data: {'a.csv': 'x\n', 'b.csv': new Uint8Array([0x41, 0x96])},
                 snapshots: {'s.snapshot': new Uint8Array([1, 2, 3])}, quiet: true};
  const back = await share.decode(await share.encode(state));
  assert.deepStrictEqual(back, state);
});

test('a file named __proto__ goes through a link and back like any other', async () => {
  const named = files => Object.fromEntries(files);
  const state = {script: 'print 1\n',
                 data: named([['__proto__', 'x\n'], ['constructor', new Uint8Array([0x96])]]),
                 snapshots: named([['__proto__', new Uint8Array([1, 2])]]), quiet: false};
  const back = await share.decode(await share.encode(state));
  assert.deepStrictEqual(back, state);
  assert.deepStrictEqual(Object.keys(back.data), ['__proto__', 'constructor']);
});

test('a link carries no = padding', async () => {
  // Scripts of every length modulo 3 give every length of padding.
  for (const script of ['a', 'ab', 'abc', 'abcd'])
    assert.doesNotMatch((await share.encode({script, data: {}})).slice('#s='.length), /=/);
});

test('a link that would pass the limits is not made', async () => {
  const big = 'x'.repeat(share.limits.MAX_INFLATED + 1);
  assert.match(await refusal(share.encode({script: big, data: {}})), /at most 4 MiB/);
  // Random bytes as base64 deflate to no less than three quarters.
  const noise = require('crypto').randomBytes(300000).toString('base64');
  assert.match(await refusal(share.encode({script: noise, data: {}})), /characters long/);
});

// Every form of case the page refuses, and the words it says why in.
const refusedCases = [
  ['a script that is not a text', fragmentOf({v: 1, script: 7}), /does not hold a script/],
  ['no script', fragmentOf({v: 1, data: {}}), /does not hold a script/],
  ['a data file named ..', fragmentOf({v: 1, script: '', data: {'..': 'x'}}), /named "\.\."/],
  ['a data file in a folder', fragmentOf({v: 1, script: '', data: {'a/b.csv': 'x'}}), /named "a\/b\.csv"/],
  ['a data file without a name', fragmentOf({v: 1, script: '', data: {'': 'x'}}), /named ""/],
  ['a data file named .', fragmentOf({v: 1, script: '', data: {'.': 'x'}}), /named "\."/],
  ['a data file named with a backslash', fragmentOf({v: 1, script: '', data: {'a\\b.csv': 'x'}}),
   /named "a\\\\b\.csv"/],
  ['a data file with a NUL in its name', fragmentOf({v: 1, script: '', data: {'a\0b': 'x'}}),
   /named "a\\u0000b"/],
  ['a snapshot named ..', fragmentOf({v: 1, script: '', snapshots: {'..': 'AAAA'}}), /snapshot named/],
  ['a data file named as the script', fragmentOf({v: 1, script: '', data: {'report.kvr': 'x'}}),
   /named "report\.kvr"/],
  ['a snapshot named as their folder', fragmentOf({v: 1, script: '', snapshots: {files: 'AAAA'}}),
   /snapshot named "files"/],
  ['data that are not named files', fragmentOf({v: 1, script: '', data: ['x']}), /not a list of named files/],
  ['JSON that is no case', '#s=' + zlib.deflateRawSync(Buffer.from('{oops')).toString('base64url'), /damaged/],
  ['bytes that do not inflate', '#s=AAAAAAAA', /cut short or damaged/],
  ['characters no link has', '#s=ab$cd', /cut short or damaged/],
  ['a length no base64 text has', '#s=AAAAA', /cut short or damaged/],
  ['a fragment over the limit', '#s=' + 'A'.repeat(share.limits.MAX_FRAGMENT), /characters long/],
];
for (const [what, fragment, words] of refusedCases)
  test(`a link with ${what} is refused`, async () => {
    assert.match(await refusal(share.decode(fragment)), words);
  });

test('data values that are not texts are dropped, the rest opens', async () => {
  const back = await share.decode(fragmentOf(
      {v: 1, script: 'print 1\n', data: {'a.csv': 'x', 'b.csv': 5, 'c.csv': null, 'd.csv': {}}}));
  assert.deepStrictEqual(back.data, {'a.csv': 'x'});
});

test('a case of the limit opens, and one of a byte more is refused', async () => {
  const ofSize = size => {
    const empty = JSON.stringify({v: 1, script: ''});
    return fragmentOf({v: 1, script: 'x'.repeat(size - empty.length)});
  };
  const back = await share.decode(ofSize(share.limits.MAX_INFLATED));
  assert.strictEqual(back.script.length, share.limits.MAX_INFLATED - '{"v":1,"script":""}'.length);
  assert.match(await refusal(share.decode(ofSize(share.limits.MAX_INFLATED + 1))),
               /larger than the 4 MiB/);
});

test('only a Quiet setting of true makes the run quiet', async () => {
  for (const quiet of ['yes', 1, {}])
    assert.strictEqual((await share.decode(fragmentOf({v: 1, script: '', quiet}))).quiet, false,
                       JSON.stringify(quiet));
});

test('a link is inflated in slices and stops at the limit', async () => {
  // 64 MiB of one byte deflate to some 64 KiB: a short link, a large case.
  // A browser inflates each piece written whole before it can be read, so
  // the pieces must be small, and the reading must stop at the limit.
  const bomb = fragmentOf({v: 1, script: 'x'.repeat(64 * 1024 * 1024)});
  assert.ok(bomb.length < share.limits.MAX_FRAGMENT);
  let inflated = 0, largestPiece = 0;
  const Real = globalThis.DecompressionStream;
  globalThis.DecompressionStream = class extends Real {
    constructor(format) {
      super(format);
      const pieces = new TransformStream({transform(chunk, control) {
        largestPiece = Math.max(largestPiece, chunk.length);
        control.enqueue(chunk);
      }});
      pieces.readable.pipeTo(super.writable).catch(() => {});
      const counting = new TransformStream({transform(chunk, control) {
        inflated += chunk.length;
        control.enqueue(chunk);
      }});
      Object.defineProperty(this, 'writable', {value: pieces.writable});
      Object.defineProperty(this, 'readable', {value: super.readable.pipeThrough(counting)});
    }
  };
  try {
    assert.match(await refusal(share.decode(bomb)), /larger than the 4 MiB/);
  } finally {
    globalThis.DecompressionStream = Real;
  }
  assert.ok(largestPiece <= 1024, `a piece of ${largestPiece} bytes was inflated at once`);
  assert.ok(inflated < share.limits.MAX_INFLATED + 2 * 1024 * 1024,
            `${inflated} bytes inflated for a limit of ${share.limits.MAX_INFLATED}`);
});

// ---- worker.js ----------------------------------------------------------------

test('the Quiet box passes --quiet to the host, and only it', () => {
  assert.ok(worker.hostArguments({quiet: true}).includes('--quiet'));
  assert.ok(!worker.hostArguments({quiet: false}).includes('--quiet'));
  assert.strictEqual(worker.hostArguments({}).at(-1), 'report.kvr');
});

test('a message names a file of the run\'s folders as the script did, and nothing else so', () => {
  for (const [message, shown] of [
    ['cannot open "/report/files/a.snapshot": No such file', 'cannot open "a.snapshot": No such file'],
    ['cannot open "/tmp/kelvoran-cgfOgm/a.snapshot": No such file',
     'cannot open "a.snapshot": No such file'],
    ['cannot write "/tmp/kelvoran-AbCdEf/sub/x": No such file', 'cannot write "sub/x": No such file'],
    ['"/tmp/kelvoran-aaaaaa/x" and "/report/files/y"', '"x" and "y"'],
    ['cannot make a private folder in "/tmp": no room', 'cannot make a private folder in "/tmp": no room'],
    ['cannot open "/tmp/kelvoran-short/a": gone', 'cannot open "/tmp/kelvoran-short/a": gone'],
    ['cannot open "/tmp/other-cgfOgm/a": gone', 'cannot open "/tmp/other-cgfOgm/a": gone'],
    ['cannot open "/data/report/files/a": gone', 'cannot open "/data/report/files/a": gone'],
  ]) assert.strictEqual(worker.bareNames(message), shown, message);
});

test('one line more than the cap is counted, not sent', () => {
  const posted = [];
  const output = worker.makeOutput(message => posted.push(...message.lines));
  for (let i = 0; i <= worker.limits.MAX_LINES; ++i) output.add('out', 'line');
  output.flush();
  assert.strictEqual(posted.length, worker.limits.MAX_LINES);
  assert.deepStrictEqual(output.dropped, {lines: 1, bytes: 5});
});

test('a line over its byte cap is cut at a character, the rest counted', () => {
  const posted = [];
  const output = worker.makeOutput(message => posted.push(...message.lines));
  const limit = worker.limits.MAX_LINE_BYTES;
  // Three-byte characters: the cut falls between two of them.
  const line = '東'.repeat(limit);
  output.add('out', line);
  output.add('trace', 'ab', 10);
  output.flush();
  assert.strictEqual(posted[0].text, '東'.repeat(Math.floor(limit / 3)));
  assert.strictEqual(posted[0].cut, 3 * limit - 3 * Math.floor(limit / 3));
  assert.deepStrictEqual(posted[1], {stream: 'trace', text: 'ab', cut: 10});
});

test('the output in all is capped in bytes, not only in lines', () => {
  const posted = [];
  const output = worker.makeOutput(message => posted.push(...message.lines));
  const line = 'x'.repeat(worker.limits.MAX_LINE_BYTES - 1);
  const fit = worker.limits.MAX_OUTPUT_BYTES / worker.limits.MAX_LINE_BYTES;
  for (let i = 0; i < fit + 3; ++i) output.add('out', line);
  output.flush();
  assert.strictEqual(posted.length, fit);
  assert.strictEqual(output.dropped.lines, 3);
});

test('utf8Fit never splits a character', () => {
  for (const [text, limit, fit] of [['abc', 2, 2], ['é', 1, 0], ['aé', 2, 1], ['😀b', 3, 0],
                                    ['😀b', 4, 2], ['😀b', 5, 3], ['', 0, 0]])
    assert.strictEqual(worker.utf8Fit(text, limit), fit, `${text} in ${limit}`);
});

(async () => {
  let failed = 0;
  for (const {name, body} of tests) {
    try {
      await body();
      console.log(`ok   ${name}`);
    } catch (failure) {
      failed += 1;
      console.log(`FAIL ${name}\n     ${String(failure && failure.stack || failure).split('\n').join('\n     ')}`);
    }
  }
  console.log(failed ? `${failed} test(s) failed` : `all ${tests.length} tests passed`);
  process.exit(failed ? 1 : 0);
})();

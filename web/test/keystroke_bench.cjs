// A benchmark of the playground's editor, not a test: the time from a
// keystroke to the frame that shows it, in scripts of 10 to 20,000 lines
// and in one line of a megabyte, in the system's chromium, headless. For
// each script it times the load (the value set, to the frame that shows
// it), types 40 characters in the middle of the script, one every 60 ms,
// and prints the load and the keystrokes' median and slowest as a Markdown
// table.
//
// Beside each figure stands that of a bare textarea of the same size, font
// and text, with no script of its own: what the browser's own editing of
// one long text costs, which the editor's blocks of lines avoid.
//
// Each keystroke is timed in the page from the key event's time stamp to a
// task posted from the next animation frame, which runs once that frame's
// style, layout and paint are done.
//
//   node keystroke_bench.cjs SITE_DIR
'use strict';
const path = require('path');
const {pathToFileURL} = require('url');
const {withChromium} = require('./chromium.cjs');

const site = process.argv[2];
if (!site) {
  console.error('usage: node keystroke_bench.cjs SITE_DIR');
  process.exit(2);
}
const KEYS = 40;

// A script line as a report has them, 70 characters or so.
const lineOf = i => `  print "Region " & {region} & ": " & RT("Sales ${i}", "fetchsum") # ${i}`;
// The scripts: lines of that kind, then a megabyte as one line of the
// same words and as 20,000 shorter lines.
const MEGABYTE = 1 << 20;
const linesOf = count => Array.from({length: count}, (_, i) => lineOf(i)).join('\n') + '\n';
function wordsOf(bytes, count) {
  const words = Array.from({length: Math.ceil(bytes / 20)}, (_, i) => `RT("S${i}", "sum") &`).join(' ');
  const line = Math.ceil(words.length / count);
  const cut = Array.from({length: count}, (_, i) => words.slice(i * line, (i + 1) * line));
  return `print ${cut.join('\n').slice(0, bytes - 10)} # end\n`;
}
const SCRIPTS = [
  ...[10, 100, 1000, 5000, 10000, 20000].map(n => ({lines: n.toLocaleString('en'), text: linesOf(n)})),
  {lines: '1', text: wordsOf(MEGABYTE, 1)},
  {lines: '20,000', text: wordsOf(MEGABYTE, 20000)},
];

async function measure(page, script, selector) {
  const load = await page.$eval(selector, (t, value) => new Promise(resolve => {
    const began = performance.now();
    t.value = value;
    t.dispatchEvent(new Event('input', {bubbles: true}));
    t.focus();
    // Before a line's comment, or in a long line at a space.
    const middle = Math.floor(value.length / 2);
    let at = value.indexOf(' # ', middle);
    if (at < 0 || at > middle + 1000) at = value.indexOf(' ', middle);
    t.setSelectionRange(at, at);
    t.blur();
    t.focus();
    requestAnimationFrame(() => {
      const after = new MessageChannel();
      after.port1.onmessage = () => resolve(performance.now() - began);
      after.port2.postMessage(0);
    });
  }), script);
  await page.evaluate(() => {
    window.keystrokes = [];
    document.addEventListener('keydown', event => {
      const pressed = event.timeStamp;
      requestAnimationFrame(() => {
        const after = new MessageChannel();
        after.port1.onmessage = () => window.keystrokes.push(performance.now() - pressed);
        after.port2.postMessage(0);
      });
    }, {capture: true});
  });
  // A first key lets the page settle after the new text.
  await page.keyboard.press('x');
  await new Promise(resolve => setTimeout(resolve, 500));
  await page.evaluate(() => { window.keystrokes = []; });
  for (let i = 0; i < KEYS; ++i) {
    await page.keyboard.press('x');
    await new Promise(resolve => setTimeout(resolve, 60));
  }
  await new Promise(resolve => setTimeout(resolve, 300));
  const times = (await page.evaluate(() => window.keystrokes)).sort((a, b) => a - b);
  return {load, median: times[Math.floor(times.length / 2)], slowest: times[times.length - 1],
          bytes: Buffer.byteLength(script)};
}

async function main() {
  await withChromium(async browser => {
    console.log('| lines | script | the editor: load | keystroke median | slowest of 40 | ' +
                'a bare textarea: load | keystroke median | slowest of 40 |');
    console.log('|---:|---:|---:|---:|---:|---:|---:|---:|');
    const ms = time => `${time.toFixed(1)} ms`;
    for (const {lines, text} of SCRIPTS) {
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      await page.setViewport({width: 1280, height: 900});
      await page.goto(pathToFileURL(path.resolve(site, 'index.html')).href, {waitUntil: 'load'});
      await page.waitForSelector('body[data-ready="true"]');
      const editor = await measure(page, text, '#script');
      const box = await page.$eval('#script', t => [t.clientWidth, t.clientHeight]);
      const bare = await context.newPage();
      await bare.setViewport({width: 1280, height: 900});
      await bare.setContent(`<textarea id="bare" wrap="off" spellcheck="false" style="width:${box[0]}px;` +
                            `height:${box[1]}px;font:13px/20px monospace;white-space:pre"></textarea>`);
      const plain = await measure(bare, text, '#bare');
      const size = editor.bytes < 1024 * 1024 ? `${Math.round(editor.bytes / 1024)} KiB`
                                              : `${(editor.bytes / 1048576).toFixed(1)} MiB`;
      console.log(`| ${lines} | ${size} | ${ms(editor.load)} | ${ms(editor.median)} | ` +
                  `${ms(editor.slowest)} | ${ms(plain.load)} | ${ms(plain.median)} | ${ms(plain.slowest)} |`);
      await context.close();
    }
  });
}

main().catch(error => {
  console.error(error);
  process.exit(1);
});

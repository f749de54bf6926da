// The playground in a real browser: the system's chromium, headless,
// driven through the DevTools protocol (puppeteer-core; nothing is
// downloaded). It opens the built page from its folder and checks what a
// report designer meets: the demo's golden report, an edited CSV cell,
// errors at their line and character, markup in messages kept as text,
// work kept across a reload and asked about before it is replaced, the
// editor at twenty thousand lines, links made and opened within their
// limits, output bounded in lines and bytes, trace lines as the host marks
// them, focus and keys, bytes of a file from disk as read, and axe-core's
// accessibility rules in light and dark, narrow and wide. It leaves
// screenshots (wide, narrow, dark, after an error). Any console error or
// network request fails it.
//
//   node browser_test.cjs SITE_DIR GOLDEN_TRANSCRIPT SCREENSHOT_DIR
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const {pathToFileURL} = require('url');
const {withChromium} = require('./chromium.cjs');

const [site, golden, shots] = process.argv.slice(2);
// A snapshot of the frozen corpus: one total, "Sales", of three values.
const snapshotFile = path.join(__dirname, '..', '..', 'tests', 'data', 'snapshots',
                               'one-total.snapshot');
const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
if (!site || !golden || !shots) {
  console.error('usage: node browser_test.cjs SITE_DIR GOLDEN_TRANSCRIPT SCREENSHOT_DIR');
  process.exit(2);
}
const pageUrl = pathToFileURL(path.resolve(site, 'index.html')).href;
// The report is the transcript's standard output.
const expectedReport =
    fs.readFileSync(golden, 'utf8').split('--- standard error ---\n')[0];

let failures = 0;
function check(condition, what, detail) {
  console.log(`${condition ? 'ok  ' : 'FAIL'} ${what}`);
  if (!condition) {
    failures += 1;
    if (detail !== undefined) console.log(`     ${String(detail).split('\n').join('\n     ')}`);
  }
}

// A page of its own browser context (its own storage) unless one is
// given. Each dialog is answered with page.answer (true: OK) and kept in
// page.dialogs.
async function openPage(target, url, problems, {width = 1280} = {}) {
  const page = await target.newPage();
  page.dialogs = [];
  page.answer = true;
  page.on('dialog', async dialog => {
    page.dialogs.push(dialog.message());
    await (page.answer ? dialog.accept() : dialog.dismiss());
  });
  page.on('console', message => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  page.on('pageerror', error => problems.push(`page: ${error.message}`));
  page.on('requestfailed', request =>
      problems.push(`request failed: ${request.url().slice(0, 120)}`));
  page.on('request', request => {
    const address = request.url();
    if (!/^(file|blob|data):/.test(address)) problems.push(`network: ${address}`);
  });
  await page.setViewport({width, height: 900});
  await page.goto(url, {waitUntil: 'load'});
  await page.waitForSelector('body[data-ready="true"]', {timeout: 10000});
  return page;
}

// Sets a text field's value as typing does, with an input event.
async function setText(page, selector, text) {
  await page.$eval(selector, (element, value) => {
    element.value = value;
    element.dispatchEvent(new Event('input', {bubbles: true}));
  }, text);
}

async function loadExample(page, index) {
  await page.select('#examples', String(index));
  await page.click('#load-example');
}

// Waits for a condition in the page; false if it does not come true in time.
async function until(page, condition, timeout = 5000) {
  try {
    await page.waitForFunction(condition, {timeout});
    return true;
  } catch {
    return false;
  }
}

const FINISHED = /^(Finished|Stopped|the run failed)/;
async function waitForEnd(page) {
  await page.waitForFunction(
      pattern => new RegExp(pattern).test(document.getElementById('status').textContent),
      {timeout: 60000}, FINISHED.source);
  return page.$eval('#status', e => e.textContent);
}
async function runAndWait(page, how = 'button') {
  if (how === 'keyboard') {
    await page.focus('#script');
    await page.keyboard.down('Control');
    await page.keyboard.press('Enter');
    await page.keyboard.up('Control');
  } else {
    await page.click('#run');
  }
  return waitForEnd(page);
}
async function runScript(page, script) {
  await setText(page, '#script', script);
  return runAndWait(page);
}

// Lets a changed viewport be laid out and painted before a screenshot.
async function settle(page) {
  await page.evaluate(() => new Promise(resolve =>
      requestAnimationFrame(() => requestAnimationFrame(resolve))));
  await new Promise(resolve => setTimeout(resolve, 300));
}

const reportText = page => page.$$eval('#output pre.report', pres =>
    pres.map(p => p.textContent).join(''));

// axe-core's rules on the page as it is now: none may be broken.
async function checkAccessibility(page, when) {
  await page.evaluate(axeSource);
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, {resultTypes: ['violations'], preload: false});
    return result.violations.map(v =>
        `${v.id} (${v.impact}): ${v.nodes.map(n => n.target.join(' ')).join(', ')}`);
  });
  check(violations.length === 0, `axe finds no violation ${when}`, violations.join('\n'));
}

// A share link made here as the page makes them, from any case.
function linkFor(state) {
  const packed = zlib.deflateRawSync(Buffer.from(JSON.stringify(state)));
  return `${pageUrl}#s=${packed.toString('base64url')}`;
}

// Every attribute of the page is one the page itself sets.
const PAGE_ATTRIBUTES = new Set([
  'accept', 'aria-describedby', 'aria-hidden', 'aria-keyshortcuts', 'aria-label',
  'aria-labelledby', 'aria-live', 'aria-multiline', 'aria-placeholder', 'autocapitalize',
  'autocomplete', 'autocorrect', 'charset', 'class', 'content', 'contenteditable', 'data-column', 'data-line', 'data-ready', 'disabled', 'download', 'for',
  'hidden', 'href', 'http-equiv', 'id', 'lang', 'multiple', 'name', 'placeholder',
  'readonly', 'rel', 'role', 'scope', 'spellcheck', 'src', 'style', 'tabindex',
  'target', 'title', 'translate', 'type', 'value', 'wrap']);
async function foreignAttributes(page) {
  return page.evaluate(allowed => {
    const found = [];
    const ids = new Map();
    for (const element of document.querySelectorAll('*')) {
      for (const {name} of element.attributes)
        if (!allowed.includes(name)) found.push(`${element.tagName.toLowerCase()}[${name}]`);
      if (element.id) ids.set(element.id, (ids.get(element.id) || 0) + 1);
    }
    for (const [id, count] of ids) if (count > 1) found.push(`#${id} ${count} times`);
    return found;
  }, [...PAGE_ATTRIBUTES]);
}

// ---- The demo, the examples, edits, errors ----------------------------------

async function demoAndEdits(browser, problems) {
  const page = await openPage(await browser.createBrowserContext(), pageUrl, problems);

  // Not a blank page: the menu is filled and the demo is loaded.
  const titles = await page.$$eval('#examples option', o => o.map(x => x.textContent));
  check(titles.length > 10, `the examples menu lists the demo and the reference's examples (${titles.length})`);
  const files = await page.$$eval('#data-file option', o => o.map(x => x.value));
  check(files.join() === 'regions.csv,sales.csv,late-sales.csv',
        'the demo brings its three CSV files', files.join());
  await checkAccessibility(page, 'on the page as loaded');
  // The reference ships with the site, and the page links to it.
  const references = await page.$$eval('nav.reference a', a => a.map(x => x.getAttribute('href')));
  check(references.length === 2 && references.every(href => fs.existsSync(path.join(site, href))),
        'the page links to the reference, which ships beside it', references.join());
  // At 1280 px the menu shows each example's whole title.
  const cut = await page.$eval('#examples', select => {
    const measure = document.createElement('canvas').getContext('2d');
    measure.font = getComputedStyle(select).font;
    const room = select.clientWidth - 32;  // less the arrow and padding
    return [...select.options].filter(o => measure.measureText(o.text).width > room)
        .map(o => o.text);
  });
  check(cut.length === 0, 'at 1280 px the examples menu shows whole titles', cut.join('\n'));

  // The statements' words, the absent text and the numbers written as
  // words are highlighted as the host reads them.
  await setText(page, '#script', 'private folder\nRT(null, "sum", inf, "")\nprint nan\n');
  const tokens = await page.$$eval('#script [class^="tok-"]', spans =>
      spans.map(s => `${s.className.slice(4)}:${s.textContent}`).join(' '));
  check(/keyword:private keyword:folder/.test(tokens) && /keyword:null/.test(tokens) &&
        /keyword:inf/.test(tokens) && /keyword:print keyword:nan/.test(tokens),
        'private folder, null, inf and nan are highlighted', tokens);

  // The demo, chosen from the menu and run: the golden report. The bar
  // keeps its height whatever the status says.
  const barBefore = await page.$eval('header', h => h.getBoundingClientRect().height);
  await loadExample(page, 1);
  await loadExample(page, 0);
  let status = await runAndWait(page);
  check(/exit status 0/.test(status), `the demo runs (${status})`);
  const report = await reportText(page);
  check(report === expectedReport, 'the output pane holds the golden report',
        `got:\n${report}`);
  const barAfter = await page.$eval('header', h => h.getBoundingClientRect().height);
  check(barAfter === barBefore, `the bar keeps its height after a run (${barBefore} px, ${barAfter} px)`);
  await checkAccessibility(page, 'after a run, light and wide');
  const lastColumn = await page.$eval('#output', o => o.scrollWidth - o.clientWidth);
  check(lastColumn <= 0, 'at 1280 px the demo\'s report fits its pane', `${lastColumn} px cut`);

  await page.screenshot({path: path.join(shots, 'playground-wide.png'), fullPage: false});
  await page.setViewport({width: 320, height: 900});
  await settle(page);
  await page.screenshot({path: path.join(shots, 'playground-narrow.png'), fullPage: true});
  const shown = await page.$eval('#output pre.report', p => p.getBoundingClientRect().height);
  check(shown > 100, `at 320 px wide the report is shown (${shown} px high)`);
  const overflow = await page.evaluate(
      () => document.documentElement.scrollWidth - window.innerWidth);
  check(overflow <= 0, 'at 320 px wide nothing sticks out sideways', `${overflow} px`);
  await checkAccessibility(page, 'after a run, light and narrow');
  await page.setViewport({width: 1280, height: 900});
  await settle(page);

  // A CSV cell edited: the first late sale, 1929.57, becomes 2929.57, and
  // the year's total with December grows by 1000. Run with Ctrl+Enter.
  await page.select('#data-file', 'late-sales.csv');
  const late = await page.$eval('#data-text', e => e.value);
  check(late.includes(',1929.57\n'), 'the late sales are shown for editing');
  await setText(page, '#data-text', late.replace(',1929.57\n', ',2929.57\n'));
  status = await runAndWait(page, 'keyboard');
  const edited = await reportText(page);
  check(/All +399386\.90 +384 /.test(edited) && /All +375085\.89 +360 /.test(edited),
        'the edited cell changes the total with December (398386.90 to 399386.90)',
        edited);

  // An error: marked at its line, and a click goes there.
  const script = 'trace off\nprint "before"\n\nRt("Sales", "sum", 1, "Ann")\n';
  status = await runScript(page, script);
  check(/exit status 2/.test(status), `the faulty script fails (${status})`);
  const error = await page.$eval('.error-at', b => ({
    line: b.dataset.line, column: b.dataset.column, text: b.textContent}));
  check(error.line === '4' && error.column === '1' && /unknown function "Rt"/.test(error.text),
        'the error names line 4, column 1', JSON.stringify(error));
  const marked = await page.$$eval('.gutter .mark', m => m.map(x => x.textContent));
  check(marked.join() === '4', 'the gutter marks line 4', marked.join());
  await page.click('.error-at');
  const caret = await page.$eval('#script', t => [document.activeElement === t, t.selectionStart]);
  check(caret[0] && caret[1] === script.indexOf('Rt('),
        'a click on the error puts the caret at line 4, column 1', caret.join());
  const firstOnly = await page.$eval('#errors', e => e.textContent);
  check(/stops at the first error/.test(firstOnly),
        'the errors say that the host reports the first one only', firstOnly);
  await page.screenshot({path: path.join(shots, 'playground-error.png')});
  await checkAccessibility(page, 'after an error');

  // The host's columns are bytes: the caret goes to the character, after
  // characters of two and three bytes, and of four (a surrogate pair).
  for (const wide of ['print "Tōkyō 東京" & bogus\n', 'print "\u{1F600}é\u{1F600}" & bogus\n']) {
    await runScript(page, wide);
    const column = await page.$eval('.error-at', b => b.dataset.column);
    await page.click('.error-at');
    const at = await page.$eval('#script', t => t.selectionStart);
    check(at === wide.indexOf('bogus') && column === String(wide.indexOf('bogus') + 1),
          `an error after characters of several bytes points at its character (${wide.trim()})`,
          `caret ${at}, column ${column}, wanted ${wide.indexOf('bogus')}`);
  }

  // A message that holds markup stays text: no attribute gets in.
  for (const hostile of [
    `RT('x onmouseover=alert(1) y', "sum", 1, "x")\n`,
    `read " id=output onmouseover=alert(2) x=" as s\n`,
  ]) {
    await runScript(page, hostile);
    const foreign = await foreignAttributes(page);
    const message = await page.$eval('#errors', e => e.textContent);
    check(foreign.length === 0 && /onmouseover/.test(message),
          `a message quoting markup is shown as text (${hostile.trim()})`, foreign.join('\n'));
  }

  // A file of the run's private folder is named as the script names it,
  // not by the worker's temporary path.
  await runScript(page, 'private folder\nread "missing.snapshot" as s\n');
  const privateError = await page.$eval('.error-at', b => b.textContent);
  check(/cannot open "missing\.snapshot"/.test(privateError) && !/\/tmp\//.test(privateError),
        'a message names a file of the private folder by its name', privateError);
  await page.close();
}

// ---- Work kept, and asked about ---------------------------------------------

async function workKept(browser, problems) {
  const context = await browser.createBrowserContext();
  let page = await openPage(context, pageUrl, problems);
  const script = 'trace off\nprint "kept " & RT("K", "sum", 3, "k")\n';
  await setText(page, '#script', script);
  await page.click('#data-add');
  await setText(page, '#data-text', 'a,b\n1,2\n');
  await page.click('#quiet');
  await page.reload({waitUntil: 'load'});
  await page.waitForSelector('body[data-ready="true"]');
  const after = await page.evaluate(() => ({
    script: document.getElementById('script').value,
    files: [...document.querySelectorAll('#data-file option')].map(o => o.value).join(),
    quiet: document.getElementById('quiet').checked,
  }));
  check(after.script === script && after.files === 'regions.csv,sales.csv,late-sales.csv,new.csv' &&
        after.quiet, 'a reload keeps the script, the data files and the settings',
        JSON.stringify(after));
  // A file may have any plain name, even one that objects hold for
  // themselves.
  await page.select('#data-file', 'new.csv');
  await setText(page, '#data-name', '__proto__');
  await page.click('#data-rename');
  await page.reload({waitUntil: 'load'});
  await page.waitForSelector('body[data-ready="true"]');
  const renamed = await page.$$eval('#data-file option', o => o.map(e => e.value).join());
  check(renamed === 'regions.csv,sales.csv,late-sales.csv,__proto__',
        'a reload keeps a data file named __proto__', renamed);

  // Load asks before it replaces edited work; No keeps it.
  page.answer = false;
  await loadExample(page, 1);
  let now = await page.$eval('#script', t => t.value);
  check(page.dialogs.length === 1 && now === script,
        'Load asks before replacing edited work, and No keeps it', page.dialogs.join('\n'));
  page.answer = true;
  await loadExample(page, 0);
  now = await page.$eval('#script', t => t.value);
  check(now !== script && page.dialogs.length === 2, 'Load replaces the work once the user says so');

  // Remove asks too.
  page.answer = false;
  await page.click('#data-remove');
  const left = await page.$$eval('#data-file option', o => o.length);
  check(page.dialogs.length === 3 && left === 3, 'Remove asks before a file is lost, and No keeps it');
  page.answer = true;

  // Tab indents as an edit that Ctrl+Z takes back.
  await setText(page, '#script', 'print 1\nprint 2\n');
  await page.focus('#script');
  await page.$eval('#script', t => t.setSelectionRange(0, 15));
  await page.keyboard.press('Tab');
  const indented = await page.$eval('#script', t => t.value);
  await page.keyboard.down('Control');
  await page.keyboard.press('z');
  await page.keyboard.up('Control');
  const undone = await page.$eval('#script', t => t.value);
  check(indented === '  print 1\n  print 2\n' && undone === 'print 1\nprint 2\n',
        'Tab indents the lines, and Ctrl+Z takes it back', JSON.stringify([indented, undone]));

  // Storage that holds something damaged is passed over: the page opens
  // with the demo. (Set before the page's scripts run: a page saves its
  // work whenever it is hidden.)
  await page.close();
  const damaged = await context.newPage();
  damaged.on('pageerror', error => problems.push(`page: ${error.message}`));
  await damaged.evaluateOnNewDocument(() => localStorage.setItem('kelvoran-playground',
      JSON.stringify({v: 1, script: 'x', data: {'a.csv': {bytes: '@@ not base64'}}})));
  await damaged.goto(pageUrl, {waitUntil: 'load'});
  const opened = await until(damaged, () => document.body.dataset.ready === 'true');
  const files = opened && await damaged.$$eval('#data-file option', o => o.length);
  check(opened && files === 3, 'damaged storage is passed over, and the demo opens');
  await damaged.close();
  await context.close();
}

// ---- The editor at any length -----------------------------------------------

async function longScript(browser, problems) {
  const page = await openPage(await browser.createBrowserContext(), pageUrl, problems);
  const lines = Array.from({length: 20000}, (_, i) => `print "line ${i + 1}" & RT("T", "sum", ${i}, "w")`);
  await setText(page, '#script', lines.join('\n') + '\n');
  // Scrolled to the middle, a keystroke there shows at its line.
  await page.$eval('#script', t => {
    t.focus();
    const at = t.value.indexOf('print "line 10000"');
    t.setSelectionRange(at, at);
    t.scrollTop = 9995 * parseFloat(getComputedStyle(t).lineHeight);
  });
  await page.keyboard.type('X');
  await settle(page);
  const view = await page.evaluate(() => {
    const rows = [...document.querySelectorAll('#script .line')];
    const highlighted = rows.filter(r => r.querySelector('span'));
    const numbers = [...document.querySelectorAll('.gutter .rows > div')];
    const box = document.getElementById('script').getBoundingClientRect();
    const typed = rows.find(r => r.textContent.startsWith('Xprint "line 10000"'));
    const number = numbers.find(n => n.textContent === '10000');
    return {rows: highlighted.length, numbers: numbers.length,
            typedTop: typed ? typed.getBoundingClientRect().top : null,
            numberTop: number ? number.getBoundingClientRect().top : null,
            top: box.top, bottom: box.bottom};
  });
  check(view.rows > 0 && view.rows < 200 && view.numbers > 0 && view.numbers < 200,
        `at 20,000 lines only the lines in view are highlighted and numbered (${view.rows} rows, ${view.numbers} numbers)`);
  check(view.typedTop !== null && view.typedTop > view.top && view.typedTop < view.bottom &&
        Math.abs(view.typedTop - view.numberTop) < 1,
        'the typed character shows at its line, beside its number', JSON.stringify(view));

  // Ctrl+End and Ctrl+Home at 20,000 lines, then typing: the character
  // lands at the script's end or start, and shows in the view.
  for (const {what, key, where} of [
    {what: 'Ctrl+End', key: 'Control+End', where: v => v.endsWith('Z')},
    {what: 'Ctrl+Home', key: 'Control+Home', where: v => v.startsWith('Z')},
    {what: 'Ctrl+End, Ctrl+Home', key: ['Control+End', 'Control+Home'], where: v => v.startsWith('Z')},
  ]) {
    await setText(page, '#script', lines.join('\n'));
    await page.$eval('#script', t => {
      t.focus();
      const middle = Math.floor(t.value.length / 2);
      t.setSelectionRange(middle, middle);
    });
    await keys(page, [...[key].flat(), {type: 'Z'}]);
    await settle(page);
    const found = await page.$eval('#script', t => {
      const typed = [...t.querySelectorAll('.line')].find(r => r.textContent.includes('Z'));
      const box = t.getBoundingClientRect(), row = typed && typed.getBoundingClientRect();
      return {value: t.value, at: t.value.indexOf('Z'), inView: !!row && row.top >= box.top && row.bottom <= box.bottom};
    });
    check(where(found.value) && found.inView, `${what} at 20,000 lines, then typing, types there and shows it`,
          JSON.stringify({at: found.at, length: found.value.length, inView: found.inView}));
  }

  // One line of a megabyte: only its start is highlighted, the rest shown
  // as text, and a character typed in its middle (past the highlighting)
  // and one in its highlighted start land where typed, the caret after each;
  // End and Home go to the ends of the line, not of the piece the caret is in.
  const words = Array.from({length: 52000}, (_, i) => `RT("S${i}", "sum") &`).join(' ');
  const long = `print ${words} 0`;
  await setText(page, '#script', long);
  const places = [Math.floor(long.length / 2), 600];
  const typedAt = [];
  for (const at of places) {
    await page.$eval('#script', (t, at) => {
      t.focus();
      t.setSelectionRange(at, at);
    }, at);
    await page.keyboard.type('Q');
    await settle(page);
    typedAt.push(await page.$eval('#script', t => t.selectionStart));
  }
  // End and Home go to the line's ends, not to those of a part of it.
  await keys(page, ['End', {type: 'E'}, 'Home', {type: 'H'}]);
  await settle(page);
  const want = 'H' + long.slice(0, 600) + 'Q' + long.slice(600, places[0]) + 'Q' + long.slice(places[0]) + 'E';
  const line = await page.$eval('#script', t => {
    const row = t.querySelector('.line');
    return {value: t.value, shown: row.textContent, lines: t.querySelectorAll('.line').length,
            spans: row.querySelectorAll('span[class^="tok-"]').length};
  });
  check(line.value === want && line.shown === want && line.lines === 1 && line.spans > 0 &&
        line.spans < 2000 && typedAt[0] === places[0] + 1 && typedAt[1] === 601,
        `a line of a megabyte is highlighted only at its start (${line.spans} spans), ` +
        'and characters typed in it, and after End and Home, land where typed', JSON.stringify({
          length: line.value.length, want: want.length, same: line.value === want,
          shown: line.shown === line.value, lines: line.lines, typedAt,
          near: line.value.slice(places[0] - 5, places[0] + 8), ends: [line.value.slice(0, 8),
          line.value.slice(-8)]}));
  await page.close();
}

// ---- Editing across the editor's blocks -------------------------------------

// Presses keys as a user does: 'Enter', 'Shift+ArrowDown', 'Control+z',
// {type: 'text'}, or {compose: ['k', 'ka'], commit: 'か'} as an input
// method composes characters.
async function keys(page, list) {
  for (const key of list) {
    if (key.compose) {
      page.devtools = page.devtools || await page.createCDPSession();
      // Frames go by between the steps, as they do while a person composes.
      for (const text of key.compose) {
        await page.devtools.send('Input.imeSetComposition',
                                 {text, selectionStart: text.length, selectionEnd: text.length});
        await settle(page);
      }
      await page.devtools.send('Input.insertText', {text: key.commit});
      continue;
    }
    if (typeof key !== 'string') {
      await page.keyboard.type(key.type);
      continue;
    }
    const parts = key.split('+');
    const main = parts.pop();
    for (const held of parts) await page.keyboard.down(held);
    await page.keyboard.press(main);
    for (const held of parts.reverse()) await page.keyboard.up(held);
  }
}

// A clipboard event on the editor, as the browser sends for Ctrl+C, Ctrl+X
// and Ctrl+V: what the editor put on the clipboard.
function clipboard(page, type, data = {}) {
  return page.$eval('#script', (t, type, data) => {
    const transfer = new DataTransfer();
    for (const [kind, value] of Object.entries(data)) transfer.setData(kind, value);
    t.dispatchEvent(new ClipboardEvent(type, {clipboardData: transfer, bubbles: true, cancelable: true}));
    return transfer.getData('text/plain');
  }, type, data);
}

// What the editor shows, beside what it reads back: each line's text, no
// element but its blocks, lines, highlighting and empty lines' breaks, no
// character parted between two nodes (a surrogate pair shown as two
// broken halves), and the lines in view each at its place.
function shown(page) {
  return page.$eval('#script', t => {
    const rows = [...t.querySelectorAll('.line')];
    const parted = [];
    for (const row of rows) {
      const walk = document.createTreeWalker(row, NodeFilter.SHOW_TEXT);
      for (let node = walk.nextNode(); node; node = walk.nextNode()) {
        const last = node.data.charCodeAt(node.data.length - 1), first = node.data.charCodeAt(0);
        if ((last >= 0xd800 && last < 0xdc00) || (first >= 0xdc00 && first < 0xe000))
          parted.push(rows.indexOf(row) + 1);
      }
    }
    const strays = [...t.querySelectorAll('*')].filter(e =>
        !(e.matches('.block, .line, br') || (e.tagName === 'SPAN' && /^(tok-|piece$)/.test(e.className))));
    const box = t.getBoundingClientRect();
    const step = parseFloat(getComputedStyle(t).lineHeight);
    const top = box.top + parseFloat(getComputedStyle(t).paddingTop) - t.scrollTop;
    const misplaced = rows.map((row, i) => [row.getBoundingClientRect(), i])
        .filter(([r, i]) => r.height && r.bottom > box.top && r.top < box.bottom &&
                            Math.abs(r.top - (top + i * step)) > 1)
        .map(([, i]) => i + 1);
    return {lines: rows.map(r => r.textContent), strays: strays.map(e => e.outerHTML.slice(0, 60)),
            misplaced, parted};
  });
}

async function editing(browser, problems) {
  const page = await openPage(await browser.createBrowserContext(), pageUrl, problems);
  // 120 lines: the editor holds them in blocks, lines 50 and 51 in two.
  const fixture = Array.from({length: 120}, (_, i) => `line ${i + 1}`);
  const start = n => fixture.slice(0, n - 1).join('\n').length + (n > 1 ? 1 : 0);
  const end = n => start(n) + fixture[n - 1].length;
  const changed = change => {
    const lines = [...fixture, ''];
    change(lines);
    return lines.join('\n');
  };
  const undo = 'Control+z', redo = 'Control+Shift+z';
  await setText(page, '#script', fixture.join('\n') + '\n');
  const apart = await page.$$eval('#script .line', rows => rows[49].parentNode !== rows[50].parentNode);
  check(apart, 'lines 50 and 51 of 120 lie in two blocks');
  const cases = [
    {what: 'Enter at the end of a block\'s last line, then typing', at: end(50),
     keys: ['Enter', {type: 'new'}], want: changed(l => l.splice(50, 0, 'new'))},
    {what: 'Backspace at the start of a block\'s first line', at: start(51), keys: ['Backspace'],
     want: changed(l => l.splice(49, 2, 'line 50line 51'))},
    {what: 'Delete at the end of a block\'s last line', at: end(50), keys: ['Delete'],
     want: changed(l => l.splice(49, 2, 'line 50line 51'))},
    {what: 'a selection from one block into the next, typed over', at: start(49) + 2,
     keys: ['Shift+ArrowDown', 'Shift+ArrowDown', 'Shift+ArrowDown', {type: 'Z'}],
     want: changed(l => l.splice(48, 4, 'liZne 52'))},
    {what: 'ArrowDown and ArrowUp across blocks', at: start(50) + 3,
     keys: ['ArrowDown', {type: 'a'}, 'ArrowUp', {type: 'b'}],
     want: changed(l => l.splice(49, 2, 'lineb 50', 'linae 51'))},
    {what: 'ArrowDown and ArrowUp keep the column through a shorter line',
     text: changed(l => { l[50] = 'ab'; }), at: start(50) + 5,
     keys: ['ArrowDown', 'ArrowDown', {type: 'X'}, 'ArrowUp', 'ArrowUp', {type: 'Y'}],
     want: changed(l => l.splice(49, 3, 'line 5Y0', 'ab', 'line X52'))},
    {what: 'ArrowDown into a shorter line never splits a surrogate pair',
     text: changed(l => { l[50] = '\u{1F600}\u{1F600}'; }), at: start(50) + 3,
     keys: ['ArrowDown', {type: 'X'}], want: changed(l => { l[50] = '\u{1F600}X\u{1F600}'; })},
    // Lines 100 and 101 lie in the second and third blocks, and the view
    // at the top is far from both.
    {what: 'Shift+ArrowDown across a block\'s edge out of view selects the lines crossed',
     at: start(100) + 3, scroll: 0, keys: ['Shift+ArrowDown', {type: 'Z'}],
     want: changed(l => l.splice(99, 2, 'linZe 101'))},
    {what: 'ArrowDown from a block\'s last line while the next block is out of view',
     at: end(100), scroll: 0, keys: ['ArrowDown', {type: 'a'}, 'ArrowDown', {type: 'b'}],
     want: changed(l => l.splice(100, 2, 'line 101a', 'line 102b'))},
    {what: 'PageDown over a block\'s edge and PageUp back, to the same column',
     at: start(45) + 3, keys: ['PageDown', 'PageUp', {type: 'U'}],
     want: changed(l => { l[44] = 'linUe 45'; })},
    {what: 'PageDown from a block\'s last line out of view, past the text\'s last line',
     at: start(100) + 3, scroll: 0, keys: ['PageDown', {type: 'P'}], want: fixture.join('\n') + '\nP'},
    {what: 'ArrowDown in the text\'s last line goes to its end', text: fixture.join('\n'),
     at: start(120) + 3, keys: ['ArrowDown', {type: 'P'}],
     want: fixture.join('\n') + 'P'},
    {what: 'ArrowDown without Shift leaves a selection from its end', at: start(50) + 2,
     keys: ['Shift+ArrowDown', 'ArrowDown', {type: 'D'}], want: changed(l => { l[51] = 'liDne 52'; })},
    // Surrogate pairs where the highlighting ends (2,000 characters in)
    // and where the first piece of the plain rest ends (4,000 after that).
    {what: 'a long line with surrogate pairs at the ends of its highlighting and its first piece',
     text: `${'x'.repeat(1999)}\u{1F600}${'y'.repeat(3997)}\u{1F600}z\n`, at: 0,
     keys: ['End', {type: '!'}], want: `${'x'.repeat(1999)}\u{1F600}${'y'.repeat(3997)}\u{1F600}z!\n`},
    {what: 'Home and End in a block\'s first line', at: start(51) + 3,
     keys: ['End', {type: 'E'}, 'Home', {type: 'H'}], want: changed(l => { l[50] = 'Hline 51E'; })},
    {what: 'Tab over lines of two blocks indents them all', at: start(49),
     keys: ['Shift+ArrowDown', 'Shift+ArrowDown', 'Shift+ArrowDown', 'Tab'],
     want: changed(l => { for (let i = 48; i < 51; ++i) l[i] = `  ${l[i]}`; })},
    {what: 'Shift+Tab over lines of two blocks outdents them all', at: start(49),
     keys: ['Shift+ArrowDown', 'Shift+ArrowDown', 'Shift+ArrowDown', 'Tab', 'Shift+Tab'],
     want: changed(() => {})},
    {what: 'a selection over a whole block and more deleted', at: start(1),
     keys: [...Array(60).fill('Shift+ArrowDown'), 'Backspace'], want: changed(l => l.splice(0, 60))},
    {what: 'everything selected and typed over, the trailing newline typed', at: 0,
     keys: ['Control+a', {type: 'x'}, 'Enter'], want: 'x\n'},
    {what: 'Ctrl+Z undoes a typed character', at: start(50), keys: [{type: 'k'}, undo],
     want: changed(() => {})},
    {what: 'Ctrl+Shift+Z brings a typed character back', at: start(50),
     keys: [{type: 'k'}, undo, redo], want: changed(l => { l[49] = 'kline 50'; })},
    {what: 'Ctrl+Z undoes a Tab', at: start(50), keys: ['Tab', undo], want: changed(() => {})},
    {what: 'Ctrl+Y brings a Tab back', at: start(50), keys: ['Tab', undo, 'Control+y'],
     want: changed(l => { l[49] = '  line 50'; })},
    {what: 'Ctrl+Z undoes a line break typed at a block\'s end', at: end(50),
     keys: ['Enter', undo], want: changed(() => {})},
    {what: 'Ctrl+Z undoes typing a word at a time', at: start(50),
     keys: [{type: 'one two'}, undo], want: changed(l => { l[49] = 'oneline 50'; })},
    {what: 'characters composed in a line out of view, then typed after', at: start(50) + 4,
     keys: [{compose: ['k', 'ka'], commit: 'か'}, {type: 'z'}],
     want: changed(l => { l[49] = 'lineかz 50'; })},
    {what: 'Ctrl+Z takes composed characters back', at: start(50) + 4,
     keys: [{compose: ['k', 'ka'], commit: 'か'}, undo], want: changed(() => {})},
  ];
  // A row may begin from a text of its own, and with the view scrolled
  // to a place (in pixels) after the caret is set.
  for (const {what, text = fixture.join('\n') + '\n', at, scroll, keys: pressed, want} of cases) {
    await setText(page, '#script', text);
    await page.focus('#script');
    await page.$eval('#script', (t, at) => t.setSelectionRange(at, at), at);
    if (scroll !== undefined) {
      await page.$eval('#script', (t, top) => { t.scrollTop = top; }, scroll);
      await settle(page);
    }
    await keys(page, pressed);
    const value = await page.$eval('#script', t => t.value);
    const view = await shown(page);
    check(value === want && view.lines.join('\n') === value && !view.strays.length &&
          !view.misplaced.length && !view.parted.length, `${what}: the text is the one shown`,
          JSON.stringify({value: value.slice(0, 600), view}));
  }

  // A paste of three lines with CRLF ends (and markup beside them), then
  // Ctrl+Z and a cut across blocks: text only, "\n" ends.
  await setText(page, '#script', fixture.join('\n') + '\n');
  await page.focus('#script');
  await page.$eval('#script', (t, at) => t.setSelectionRange(at, at), end(50));
  await clipboard(page, 'paste', {'text/plain': 'p1\r\np2\r\np3\r\n', 'text/html': '<b>p1</b><br>p2'});
  let value = await page.$eval('#script', t => t.value);
  let view = await shown(page);
  check(value === changed(l => l.splice(49, 1, 'line 50p1', 'p2', 'p3', '')) &&
        view.lines.join('\n') === value && !view.strays.length,
        'a paste of three lines with CRLF ends enters as text with "\\n" ends',
        JSON.stringify({value: value.slice(300, 420), view}));
  await keys(page, [undo]);
  value = await page.$eval('#script', t => t.value);
  check(value === fixture.join('\n') + '\n', 'Ctrl+Z takes a paste back', value.slice(300, 420));
  await page.$eval('#script', (t, [from, to]) => t.setSelectionRange(from, to), [start(49) + 2, start(52) + 2]);
  const copied = await clipboard(page, 'copy');
  const cut = await clipboard(page, 'cut');
  value = await page.$eval('#script', t => t.value);
  const across = fixture.join('\n').slice(start(49) + 2, start(52) + 2);
  check(copied === across && cut === across && value === changed(l => l.splice(48, 4, 'line 52')),
        'a selection across blocks is copied and cut as its text', JSON.stringify([copied, cut]));
  await keys(page, [undo]);
  value = await page.$eval('#script', t => t.value);
  check(value === fixture.join('\n') + '\n', 'Ctrl+Z takes a cut back', value.slice(300, 420));

  // A drop puts text where it falls, without its markup.
  await setText(page, '#script', fixture.join('\n') + '\n');
  await settle(page);
  const dropped = await page.$eval('#script', t => {
    const row = t.querySelectorAll('.line')[2].getBoundingClientRect();
    const transfer = new DataTransfer();
    transfer.setData('text/plain', 'd1\r\nd2');
    transfer.setData('text/html', '<i>d1</i>');
    t.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true,
                                           clientX: row.left + 1, clientY: row.top + row.height / 2}));
    return t.value;
  });
  view = await shown(page);
  check(dropped === changed(l => l.splice(2, 1, 'd1', 'd2line 3')) && !view.strays.length &&
        view.lines.join('\n') === dropped, 'a drop enters as text where it falls',
        JSON.stringify({value: dropped.slice(0, 60), view}));

  // A line wider than the view, typed at its end in a block below the
  // first: the view follows the caret, and the block, whose containment
  // clips what overflows it, is wide enough to show the line's end.
  const wideLine = 'w'.repeat(300);
  await setText(page, '#script', [...fixture.slice(0, 60), wideLine, ...fixture.slice(60)].join('\n'));
  await page.focus('#script');
  await page.$eval('#script', (t, at) => t.setSelectionRange(at, at), start(61));
  await keys(page, ['End', {type: 'Q'}]);
  await settle(page);
  const wideEnd = await page.$eval('#script', t => {
    const row = t.querySelectorAll('.line')[60];
    const range = document.createRange();
    range.setStart(row.lastChild.firstChild || row.lastChild, (row.lastChild.textContent || '').length - 1);
    range.setEnd(row.lastChild.firstChild || row.lastChild, (row.lastChild.textContent || '').length);
    const end = range.getBoundingClientRect(), view = t.getBoundingClientRect();
    const block = row.parentElement.getBoundingClientRect();
    return {text: row.textContent.slice(-3), scrolled: t.scrollLeft, endLeft: end.left,
            endRight: end.right, viewLeft: view.left, viewRight: view.right, blockRight: block.right};
  });
  check(wideEnd.text === 'wwQ' && wideEnd.scrolled > 0 && wideEnd.endLeft >= wideEnd.viewLeft &&
        wideEnd.endRight <= wideEnd.viewRight && wideEnd.blockRight >= wideEnd.endRight,
        'the end of a line wider than the view is typed at and shown', JSON.stringify(wideEnd));

  // Esc, then Tab, leaves the editor; Tab alone indents.
  await page.focus('#script');
  await keys(page, ['Escape', 'Tab']);
  const left = await page.evaluate(() => document.activeElement.id);
  check(left !== 'script', `Esc then Tab leaves the editor (to ${left})`);

  // What is typed is kept in the browser's storage as it is typed, not
  // only when the page is left.
  await page.focus('#script');
  await page.$eval('#script', (t, at) => t.setSelectionRange(at, at), end(50));
  await keys(page, [{type: ' typed'}]);
  await new Promise(resolve => setTimeout(resolve, 1000));
  const stored = await page.evaluate(() => ({
    value: document.getElementById('script').value,
    kept: JSON.parse(localStorage.getItem('kelvoran-playground') || '{}').script}));
  check(/line 50 typed\n/.test(stored.value) && stored.kept === stored.value,
        'what is typed is kept in the browser as it is typed', String(stored.kept).slice(0, 400));

  // An error marked at line 100, then lines added or removed in a block
  // above it, or below it: the mark and a click on the error find the
  // line where it now is.
  const faulty = Array.from({length: 120}, (_, i) => `print "line ${i + 1}"`);
  faulty[99] = 'Rt("Sales", "sum", 1, "Ann")';
  const startOf = n => faulty.slice(0, n - 1).join('\n').length + (n > 1 ? 1 : 0);
  for (const {what, at, keys: pressed, line} of [
    {what: 'two lines added in a block above', at: startOf(11) - 1, keys: ['Enter', 'Enter'], line: 102},
    {what: 'five lines removed in a block above', at: startOf(10),
     keys: [...Array(5).fill('Shift+ArrowDown'), 'Backspace'], line: 95},
    {what: 'a line added in a block below', at: startOf(111) - 1, keys: ['Enter'], line: 100},
    // The marked line removed with lines around it: the mark goes to the
    // edit's first line, where the rest of the last line removed now is.
    {what: 'the marked line removed with the lines around it', at: startOf(98),
     keys: [...Array(5).fill('Shift+ArrowDown'), 'Backspace'], line: 98},
  ]) {
    await runScript(page, faulty.join('\n') + '\n');
    await page.focus('#script');
    await page.$eval('#script', (t, at) => t.setSelectionRange(at, at), at);
    await keys(page, pressed);
    await page.click('.error-at');
    await settle(page);
    const found = await page.$eval('#script', (t, line) => ({
      caret: t.selectionStart, wanted: t.value.split('\n').slice(0, line - 1).join('\n').length + 1,
      text: t.value.split('\n')[line - 1],
      marks: [...document.querySelectorAll('.gutter .mark')].map(m => m.textContent),
      rows: [...t.querySelectorAll('.line.error-line')].map(r => r.textContent)}), line);
    check(found.caret === found.wanted && found.marks.join() === String(line) &&
          found.rows.length === 1 && found.rows[0] === found.text,
          `the error's mark and a click on it follow its line after ${what} (to line ${line})`,
          JSON.stringify(found));
  }
  await page.close();
}

// ---- Share links ------------------------------------------------------------

async function shareLinks(browser, problems) {
  const page = await openPage(await browser.createBrowserContext(), pageUrl, problems);

  // A shared link: opened afresh, it restores the script, the data, the
  // snapshots and the Quiet setting.
  const shared = 'print "shared " & RT("T", "sum", 2, "x")\n';
  await setText(page, '#script', shared);
  await page.click('#data-add');
  await setText(page, '#data-text', 'a,b\n1,2\n');
  await (await page.$('#snapshot-open')).uploadFile(snapshotFile);
  await page.waitForFunction(() => document.querySelectorAll('#snapshots a').length === 1);
  await page.click('#quiet');
  await page.click('#share');
  await page.waitForFunction(() => !document.getElementById('share-link').hidden);
  const link = await page.$eval('#share-link', f => f.value);
  check(!/=/.test(link.split('#s=')[1]), 'a share link carries no = padding', link);
  const other = await openPage(await browser.createBrowserContext(), link, problems);
  const restored = await other.$eval('#script', t => t.value);
  check(restored === shared, 'the shared link restores the script', restored);
  const restoredFiles = await other.$$eval('#data-file option', o => o.map(x => x.value));
  check(restoredFiles.join() === 'regions.csv,sales.csv,late-sales.csv,new.csv',
        'the shared link restores the data files', restoredFiles.join());
  const carried = await other.evaluate(() => ({
    snapshots: [...document.querySelectorAll('#snapshots a')].map(a => a.download).join(),
    quiet: document.getElementById('quiet').checked}));
  check(carried.snapshots === 'one-total.snapshot' && carried.quiet,
        'the shared link carries the snapshots and the Quiet setting', JSON.stringify(carried));
  await runAndWait(other);
  check((await reportText(other)) === 'shared 2\n', 'the restored case runs, quiet');

  // A later change of the fragment asks before it replaces edited work.
  await setText(other, '#script', 'print "mine"\n');
  other.answer = false;
  await other.evaluate(l => { location.hash = l.slice(l.indexOf('#')); }, link);
  const asked = await until(other, () => /kept your work/.test(document.getElementById('status').textContent));
  check(asked && other.dialogs.length === 1 && (await other.$eval('#script', t => t.value)) === 'print "mine"\n',
        'a changed fragment asks before replacing edited work, and No keeps it', other.dialogs.join());
  await other.close();

  // Links the page cannot open are not made, and it says why.
  const random = Array.from({length: 400000}, (_, i) => ((i * 2654435761) >>> 13).toString(36)).join('');
  for (const [what, text] of [['over the fragment\'s limit', random.slice(0, 600000)],
                              ['over 4 MiB', random + random + random]]) {
    await setText(page, '#script', text);
    await page.$eval('#status', s => { s.textContent = ''; });
    await page.click('#share');
    await page.waitForFunction(() => document.getElementById('status').textContent !== '');
    const said = await page.$eval('#status', s => s.textContent);
    const hidden = await page.$eval('#share-link', f => f.hidden);
    check(hidden && /at most/.test(said), `a link ${what} is not made (${said})`);
  }
  await page.close();

  // Links that cannot be opened: plain words, and neither the demo nor
  // anything of theirs is loaded.
  const bomb = {v: 1, script: 'x'.repeat(32 * 1024 * 1024), data: {}};
  const cases = [
    ['a damaged link', `${pageUrl}#s=@@@not-a-link`, /damaged/],
    ['a link cut short', linkFor({v: 1, script: 'print 1\n'.repeat(500)}).slice(0, -40), /cut short or damaged/],
    ['a link that inflates past the limit', linkFor(bomb), /larger than the 4 MiB/],
    ['a link longer than the limit', `${pageUrl}#s=${'A'.repeat(300000)}`, /characters long/],
    ['a link whose script is not a text', linkFor({v: 1, script: 7, data: {}}), /does not hold a script/],
    ['a link with a data file named ..', linkFor({v: 1, script: 'print 1\n', data: {'..': 'a\n'}}), /named "\.\."/],
    ['a link with a data file named a/b.csv', linkFor({v: 1, script: 'print 1\n', data: {'a/b.csv': 'a\n'}}), /named "a\/b\.csv"/],
    ['a link with a data file without a name', linkFor({v: 1, script: 'print 1\n', data: {'': 'a\n'}}), /named ""/],
  ];
  for (const [what, address, words] of cases) {
    const broken = await openPage(await browser.createBrowserContext(), address, problems);
    const seen = await broken.evaluate(() => ({
      errors: document.getElementById('errors').textContent,
      script: document.getElementById('script').value,
      files: document.querySelectorAll('#data-file option').length}));
    check(words.test(seen.errors) && /cannot be opened/.test(seen.errors) &&
          seen.script === '' && seen.files === 0,
          `${what} is refused in plain words, and nothing is loaded in its place`,
          JSON.stringify(seen).slice(0, 300));
    await broken.close();
  }

  // Data values that are not texts are dropped; the rest of the case opens.
  const mixed = await openPage(await browser.createBrowserContext(),
      linkFor({v: 1, script: 'print 1\n', data: {'a.csv': 'x\n', 'b.csv': 5, 'c.csv': null}}), problems);
  const kept = await mixed.$$eval('#data-file option', o => o.map(x => x.value).join());
  check(kept === 'a.csv', 'data values that are not texts are dropped from a link', kept);
  await mixed.close();
}

// ---- Runs: trace, caps, stopping, focus ---------------------------------------

async function runs(browser, problems) {
  const page = await openPage(await browser.createBrowserContext(), pageUrl, problems);

  // Trace lines are the host's, whatever their text says.
  await runScript(page, 'print "job 7 is late"\nend 1\nRT("x", "bogus", 1, "")\nprint "RT(1) = 2"\n');
  const marks = await page.$$eval('#output pre.report', pres => {
    const lines = [];
    for (const pre of pres)
      for (const node of pre.childNodes)
        if (node.textContent.trim())
          lines.push(`${node.nodeType === 1 && node.classList.contains('trace') ? 'T' : 'R'} ${node.textContent.trim()}`);
    return lines;
  });
  check(marks[0] === 'R job 7 is late' && marks[1] === 'T end 1 = job 1 ended' &&
        /^T RT\("x", "bogus", 1, ""\) /.test(marks[2]) && marks[3] === 'R RT(1) = 2',
        'trace lines are marked as the host writes them, printed lines are report',
        marks.join('\n'));

  // A message names a snapshot file as the script does, not by the
  // worker's folder.
  await runScript(page, 'read "nope.snapshot" as s\n');
  const named = await page.$eval('.error-at', b => b.textContent);
  check(/cannot open "nope\.snapshot"/.test(named), 'a message names the file as the script does', named);

  // The Quiet box passes --quiet: no trace.
  await page.click('#quiet');
  await runScript(page, 'RT("q", "sum", 1, "")\nprint "only this"\n');
  check((await reportText(page)) === 'only this\n', 'the Quiet box runs the host with --quiet');
  await page.click('#quiet');

  // One line more than the cap: the cap, and a word for the one left out.
  await page.click('#data-add');
  await setText(page, '#data-text', 'n\n' + '1\n'.repeat(50001));
  await runScript(page, 'trace off\nfor each row in "new.csv"\n  print {n}\nend for\n');
  const capped = await page.evaluate(() => ({
    lines: [...document.querySelectorAll('#output pre.report')].map(p => p.textContent).join('').split('\n').length - 1,
    cut: (document.querySelector('.output-cut') || {}).textContent}));
  check(capped.lines === 50000 && /^… and 1 more line \(/.test(capped.cut || ''),
        'a run of one line more than the cap shows the cap and "… and 1 more line"', JSON.stringify(capped));

  // A field of a megabyte printed twenty times in nested blocks: while it
  // runs and once it is done, the lines are cut in the view with a note,
  // so that the page never lays out megabytes of text.
  await setText(page, '#data-text', 'n\n' + '1\n'.repeat(20));
  await page.click('#data-add');
  await setText(page, '#data-text', `f\n${'w'.repeat(1024 * 1024)}\n`);
  await setText(page, '#script', 'trace off\nfor each row in "new.csv"\n' +
                                 '  for each row in "new-2.csv"\n    print {f}\n  end for\nend for\n');
  await page.click('#run');
  let largestLive = 0;
  while (!FINISHED.test(await page.$eval('#status', e => e.textContent))) {
    largestLive = Math.max(largestLive, await page.$eval('#output', o =>
        Math.max(0, ...o.textContent.split('\n').map(line => line.length))));
    await new Promise(resolve => setTimeout(resolve, 20));
  }
  const huge = await page.evaluate(() => ({
    shown: document.getElementById('output').textContent.length,
    notes: [...document.querySelectorAll('.line-cut')].map(n => n.textContent)}));
  check(huge.notes.length === 20 && huge.notes.every(n => /more characters, .* bytes not kept/.test(n)) &&
        huge.shown < 1024 * 1024,
        `lines of a megabyte are cut in the view with a note (${huge.notes.length} cut, ` +
        `${huge.shown} characters shown)`, huge.notes.slice(0, 3).join('\n'));
  check(largestLive < 10000,
        `while they are written the view cuts them too (the longest line shown ${largestLive} characters)`);

  // A long run shows that it runs, and stops when asked: with Stop, and
  // with Esc. Focus goes to Run after a stop, to the report after a run.
  const long = 'trace off\nfor each row in "sales.csv"\n  for each row in "sales.csv"\n' +
               '    for each row in "sales.csv"\n      RT("N", "sum", 1, "")\n' +
               '    end for\n  end for\n  print "outer " & RT("N", "fetchsum")\nend for\n';
  await loadExample(page, 0);
  for (const how of ['button', 'Escape']) {
    await setText(page, '#script', long);
    await page.click('#run');
    await page.waitForFunction(() => /^Running/.test(document.getElementById('status').textContent));
    await new Promise(resolve => setTimeout(resolve, 1500));
    const status = await page.$eval('#status', e => e.textContent);
    const stopEnabled = await page.$eval('#stop', b => !b.disabled);
    check(/^Running/.test(status) && stopEnabled, `a long run shows that it runs (${status})`);
    if (how === 'button') await page.click('#stop');
    else await page.keyboard.press('Escape');
    const stopped = await page.evaluate(() => ({
      status: document.getElementById('status').textContent,
      focus: document.activeElement.id}));
    check(/^Stopped/.test(stopped.status) && stopped.focus === 'run',
          `the run stops with ${how === 'button' ? 'Stop' : 'Esc'}, and focus goes to Run`,
          JSON.stringify(stopped));
  }
  const runEnabled = await page.$eval('#run', b => !b.disabled);
  check(runEnabled, 'after a stop the page can run again');
  await loadExample(page, 0);
  await runAndWait(page);
  check((await reportText(page)) === expectedReport, 'after a stop the demo runs as before');
  const focus = await page.evaluate(() => document.activeElement.id);
  check(focus === 'output', `after a run from the Run button focus goes to the report (${focus})`);

  // At 320 px the tab order follows the order on screen, and a run ends
  // with the output in view.
  await page.setViewport({width: 320, height: 700});
  await settle(page);
  const order = await page.evaluate(() => {
    const focusable = [...document.querySelectorAll(
        'a[href], button, input, select, textarea, [tabindex]')]
        .filter(e => !e.disabled && e.tabIndex >= 0 && e.getClientRects().length &&
                     getComputedStyle(e).visibility !== 'hidden')
        // A file input stands hidden behind its label, which is what shows.
        .map(e => e.classList.contains('hidden-input') ? document.querySelector(`label[for="${e.id}"]`) : e);
    const out = [];
    for (let i = 1; i < focusable.length; ++i) {
      const a = focusable[i - 1].getBoundingClientRect(), b = focusable[i].getBoundingClientRect();
      if (b.top < a.top - 1 && b.bottom <= a.top + 1)
        out.push(`${focusable[i].id || focusable[i].tagName} above ${focusable[i - 1].id || focusable[i - 1].tagName}`);
    }
    return out;
  });
  check(order.length === 0, 'at 320 px the tab order follows the order on screen', order.join('\n'));
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.click('#run');
  await waitForEnd(page);
  const inView = await page.$eval('#output-pane', p => {
    const box = p.getBoundingClientRect();
    return box.top < window.innerHeight && box.bottom > 0 && box.top > -5;
  });
  check(inView, 'at 320 px a run ends with the output in view');
  await page.setViewport({width: 1280, height: 900});
  await settle(page);

  // A snapshot uploaded, read by the script, and dumped as a table.
  const upload = path.join(os.tmpdir(), `kelvoran-one-${process.pid}.snapshot`);
  fs.copyFileSync(snapshotFile, upload);
  await (await page.$('#snapshot-open')).uploadFile(upload);
  await page.waitForFunction(name => [...document.querySelectorAll('#snapshots a')]
      .some(a => a.download === name), {}, path.basename(upload));
  fs.rmSync(upload);
  await runScript(page, `trace off\nread "${path.basename(upload)}" as s\nrestore from s\ndump s\n` +
                        'print "sum " & RT("Sales", "fetchsum")\n' +
                        'save as again\nwrite again to "again.snapshot"\n');
  const table = await page.$$eval('.dump tr', rowsOf =>
      rowsOf.map(r => [...r.cells].map(c => c.textContent).join('|')));
  check(table.length === 2 && table[1] === '1|"Sales"|405.25|-20.25|300|3|"Bob"|"Cy"',
        'an uploaded snapshot is read, and dump shows it as a table', table.join('\n'));
  check((await reportText(page)) === 'sum 405.25\n', 'the restored total is the uploaded one');
  const written = await page.$$eval('#snapshots a', a => a.map(x => x.textContent));
  check(written.includes('again.snapshot (808 bytes)'),
        'the snapshot the script writes can be downloaded', written.join());
  // Files written under the script's or the snapshots' folder's name are
  // not kept: no link or later run could carry them.
  await runScript(page, 'save as s\nwrite s to "report.kvr"\nwrite s to "files"\n' +
                        'write s to "kept.snapshot"\n');
  const kept = await page.$$eval('#snapshots a', a => a.map(x => x.download));
  check(kept.includes('kept.snapshot') && !kept.includes('report.kvr') && !kept.includes('files'),
        'snapshots named as the script or the snapshots\' folder are not kept', kept.join());

  // Bytes from disk as they are: a Latin-1 file's C1 byte reaches the
  // host, which writes it escaped as it does at the command line.
  // (In a folder of this run's own: the page takes the file's name.)
  const latinFolder = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvoran-latin-'));
  const latin = path.join(latinFolder, 'latin.csv');
  fs.writeFileSync(latin, Buffer.from('name\nA\x96B\n', 'latin1'));
  await (await page.$('#data-open')).uploadFile(latin);
  await page.waitForFunction(() => document.getElementById('data-file').value === 'latin.csv');
  fs.rmSync(latinFolder, {recursive: true});
  await runScript(page, 'for each row in "latin.csv"\n  RT({name}, "sum", 1, "")\nend for\n');
  const bytes = await reportText(page);
  check(bytes === 'RT("A\\x96B", "sum", 1, "") = 1\n',
        'a file opened from disk runs with its bytes as read', bytes);

  // The dark scheme follows the system's.
  await loadExample(page, 0);
  await runAndWait(page);
  await page.emulateMediaFeatures([{name: 'prefers-color-scheme', value: 'dark'}]);
  await settle(page);
  const dark = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  check(dark === 'rgb(13, 17, 23)', `the page turns dark with the system (${dark})`);
  await page.screenshot({path: path.join(shots, 'playground-dark.png')});
  await checkAccessibility(page, 'after a run, dark and wide');
  await runScript(page, 'Rt("Sales", "sum", 1, "Ann")\n');
  await checkAccessibility(page, 'after an error, dark');
  await page.setViewport({width: 320, height: 900});
  await settle(page);
  await checkAccessibility(page, 'after an error, dark and narrow');
  await page.close();
}

async function main() {
  fs.mkdirSync(shots, {recursive: true});
  const problems = [];
  const only = process.env.KELVORAN_BROWSER_TEST_ONLY;
  await withChromium(async browser => {
    for (const section of [demoAndEdits, workKept, longScript, editing, shareLinks, runs]) {
      if (only && section.name !== only) continue;
      try {
        await section(browser, problems);
      } catch (failure) {
        check(false, `${section.name} ran to its end`, failure && failure.stack);
      }
    }
  }, ['--disable-gpu']);
  check(problems.length === 0, 'no console error, page error or network request',
        problems.join('\n'));
  if (failures) {
    console.log(`${failures} check(s) failed`);
    process.exit(1);
  }
  console.log(`all checks passed; screenshots in ${shots}`);
}

main().catch(error => {
  console.error(error);
  process.exit(1);
});

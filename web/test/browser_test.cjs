// The playground in a real browser: the system's chromium, headless,
// driven through the DevTools protocol (puppeteer-core; nothing is
// downloaded). It opens the built page from its folder, runs the demo and
// compares the report with the golden one, edits a CSV cell, marks an
// error at its line, restores a shared link, stops a long run, and saves
// narrow and wide screenshots. Any console error fails it.
//
//   node browser_test.cjs SITE_DIR GOLDEN_TRANSCRIPT SCREENSHOT_DIR
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const {pathToFileURL} = require('url');
const puppeteer = require('puppeteer-core');

const [site, golden, shots] = process.argv.slice(2);
// A snapshot of the frozen corpus: one total, "Sales", of three values.
const snapshotFile = path.join(__dirname, '..', '..', 'tests', 'data', 'snapshots',
                               'one-total.snapshot');
if (!site || !golden || !shots) {
  console.error('usage: node browser_test.cjs SITE_DIR GOLDEN_TRANSCRIPT SCREENSHOT_DIR');
  process.exit(2);
}
const CHROMIUM = process.env.KELVORAN_CHROMIUM || '/usr/bin/chromium';
const page_url = pathToFileURL(path.resolve(site, 'index.html')).href;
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

async function openPage(browser, url, problems) {
  const page = await browser.newPage();
  page.on('console', message => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  page.on('pageerror', error => problems.push(`page: ${error.message}`));
  page.on('requestfailed', request =>
      problems.push(`request failed: ${request.url().slice(0, 120)}`));
  page.on('request', request => {
    const url = request.url();
    if (!/^(file|blob|data):/.test(url)) problems.push(`network: ${url}`);
  });
  await page.setViewport({width: 1280, height: 900});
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

async function runAndWait(page, how = 'button') {
  if (how === 'keyboard') {
    await page.focus('#script');
    await page.keyboard.down('Control');
    await page.keyboard.press('Enter');
    await page.keyboard.up('Control');
  } else {
    await page.click('#run');
  }
  await page.waitForFunction(
      () => /^(Finished|Stopped|the run failed)/.test(
          document.getElementById('status').textContent),
      {timeout: 30000});
  return page.$eval('#status', e => e.textContent);
}

// Lets a changed viewport be laid out and painted before a screenshot.
async function settle(page) {
  await page.evaluate(() => new Promise(resolve =>
      requestAnimationFrame(() => requestAnimationFrame(resolve))));
  await new Promise(resolve => setTimeout(resolve, 300));
}

const reportText = page => page.$$eval('#output pre.report', pres =>
    pres.map(p => p.textContent).join(''));

async function main() {
  fs.mkdirSync(shots, {recursive: true});
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvoran-chromium-'));
  const args = ['--headless', '--disable-gpu', '--no-first-run',
                '--disable-background-networking', '--disable-component-update',
                '--disable-sync', `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: CHROMIUM, headless: true, args, userDataDir: profile,
  });
  const problems = [];
  try {
    const page = await openPage(browser, page_url, problems);

    // Not a blank page: the menu is filled and the demo is loaded.
    const titles = await page.$$eval('#examples option', o => o.map(x => x.textContent));
    check(titles.length > 10, `the examples menu lists the demo and the reference's examples (${titles.length})`);
    const files = await page.$$eval('#data-file option', o => o.map(x => x.value));
    check(files.join() === 'regions.csv,sales.csv,late-sales.csv',
          'the demo brings its three CSV files', files.join());

    // The demo, chosen from the menu and run: the golden report.
    await loadExample(page, 1);
    await loadExample(page, 0);
    let status = await runAndWait(page);
    check(/exit status 0/.test(status), `the demo runs (${status})`);
    const report = await reportText(page);
    check(report === expectedReport, 'the output pane holds the golden report',
          `got:\n${report}`);

    await page.screenshot({path: path.join(shots, 'playground-wide.png'), fullPage: false});
    await page.setViewport({width: 320, height: 900});
    await settle(page);
    await page.screenshot({path: path.join(shots, 'playground-narrow.png'), fullPage: true});
    const shown = await page.$eval('#output pre.report', p => p.getBoundingClientRect().height);
    check(shown > 100, `at 320 px wide the report is shown (${shown} px high)`);
    const overflow = await page.evaluate(
        () => document.documentElement.scrollWidth - window.innerWidth);
    check(overflow <= 0, 'at 320 px wide nothing sticks out sideways', `${overflow} px`);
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
    await setText(page, '#script', script);
    status = await runAndWait(page);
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

    // A shared link: opened afresh, it restores the script and the data.
    const shared = 'trace off\nprint "shared " & RT("T", "sum", 2, "x")\n';
    await setText(page, '#script', shared);
    await page.click('#data-add');
    await setText(page, '#data-text', 'a,b\n1,2\n');
    await page.click('#share');
    await page.waitForFunction(() => location.hash.startsWith('#s='));
    const link = await page.evaluate(() => location.href);
    const other = await openPage(browser, link, problems);
    const restored = await other.$eval('#script', t => t.value);
    check(restored === shared, 'the shared link restores the script', restored);
    const restoredFiles = await other.$$eval('#data-file option', o => o.map(x => x.value));
    check(restoredFiles.join() === 'regions.csv,sales.csv,late-sales.csv,new.csv',
          'the shared link restores the data files', restoredFiles.join());
    status = await runAndWait(other);
    check((await reportText(other)) === 'shared 2\n', 'the restored case runs');
    await other.close();

    // A long run shows that it runs, and stops when asked.
    const long = 'trace off\nfor each row in "sales.csv"\n  for each row in "sales.csv"\n' +
                 '    for each row in "sales.csv"\n      RT("N", "sum", 1, "")\n' +
                 '    end for\n  end for\n  print "outer " & RT("N", "fetchsum")\nend for\n';
    await loadExample(page, 0);
    await setText(page, '#script', long);
    await page.click('#run');
    await page.waitForFunction(() => /^Running/.test(document.getElementById('status').textContent));
    await new Promise(resolve => setTimeout(resolve, 1500));
    const during = await page.$eval('#status', e => e.textContent);
    const stopEnabled = await page.$eval('#stop', b => !b.disabled);
    check(/^Running/.test(during) && stopEnabled, `a long run shows that it runs (${during})`);
    await page.click('#stop');
    status = await page.$eval('#status', e => e.textContent);
    check(/^Stopped/.test(status), `the run stops (${status})`);
    const runEnabled = await page.$eval('#run', b => !b.disabled);
    check(runEnabled, 'after a stop the page can run again');
    await loadExample(page, 0);
    status = await runAndWait(page);
    check((await reportText(page)) === expectedReport, 'after a stop the demo runs as before');

    // A snapshot uploaded, read by the script, and dumped as a table.
    const upload = path.join(profile, 'one.snapshot');
    fs.copyFileSync(snapshotFile, upload);
    const picker = await page.$('#snapshot-open');
    await picker.uploadFile(upload);
    await page.waitForFunction(() => [...document.querySelectorAll('#snapshots a')]
        .some(a => a.download === 'one.snapshot'));
    await setText(page, '#script',
                  'trace off\nread "one.snapshot" as s\nrestore from s\ndump s\n' +
                  'print "sum " & RT("Sales", "fetchsum")\n' +
                  'save as again\nwrite again to "again.snapshot"\n');
    status = await runAndWait(page);
    const table = await page.$$eval('.dump tr', rows =>
        rows.map(r => [...r.cells].map(c => c.textContent).join('|')));
    check(table.length === 2 && table[1] === '1|"Sales"|405.25|-20.25|300|3|"Bob"|"Cy"',
          'an uploaded snapshot is read, and dump shows it as a table', table.join('\n'));
    check((await reportText(page)) === 'sum 405.25\n', 'the restored total is the uploaded one');
    const written = await page.$$eval('#snapshots a', a => a.map(x => x.textContent));
    check(written.includes('again.snapshot (808 bytes)'),
          'the snapshot the script writes can be downloaded', written.join());

    // The dark scheme follows the system's.
    await loadExample(page, 0);
    await runAndWait(page);
    await page.emulateMediaFeatures([{name: 'prefers-color-scheme', value: 'dark'}]);
    await settle(page);
    const dark = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    check(dark === 'rgb(13, 17, 23)', `the page turns dark with the system (${dark})`);
    await page.screenshot({path: path.join(shots, 'playground-dark.png')});
  } finally {
    await browser.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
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

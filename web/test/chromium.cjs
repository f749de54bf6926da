// The system's chromium, headless, for the browser test and the keystroke
// benchmark: driven through the DevTools protocol (puppeteer-core; nothing
// is downloaded), with a profile of its own that is removed afterwards.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const CHROMIUM = process.env.KELVORAN_CHROMIUM || '/usr/bin/chromium';

// Runs `use(browser)` and gives what it gives; `flags` are added to the
// browser's command line.
async function withChromium(use, flags = []) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvoran-chromium-'));
  const args = ['--headless', ...flags, '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({executablePath: CHROMIUM, headless: true, args,
                                          userDataDir: profile});
  try {
    return await use(browser);
  } finally {
    await browser.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
}

module.exports = {withChromium};

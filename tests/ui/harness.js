// Loads the assembled page in headless Chromium against a scripted stand-in for the bridge.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { chromium } = require('playwright-core');
const fonts = require('./fonts');

const ROOT = path.resolve(__dirname, '..', '..');
const ARTIFACTS = process.env.QF_UI_ARTIFACTS || path.join(ROOT, 'build', 'ui-artifacts');

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const p of ['/usr/bin/chromium', '/usr/bin/chromium-browser']) if (fs.existsSync(p)) return p;
  throw new Error('Debian chromium is not installed (scripts/install-deps.sh)');
}

// Writes ui::page_html() to a temporary file once per run.
let pageFile = null;
function pageUrl() {
  if (!pageFile) {
    const tool = process.env.QF_WRITE_PAGE || path.join(ROOT, 'build', 'ui', 'qf_write_page');
    pageFile = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'qf-page-')), 'page.html');
    execFileSync(tool, [pageFile]);
  }
  return 'file://' + pageFile;
}

function catalogue(code) {
  return JSON.parse(fs.readFileSync(path.join(ROOT, 'locales', code + '.json'), 'utf8'));
}

const LANGS = [
  ['en', 'English'], ['es', 'Español'], ['fr', 'Français'], ['de', 'Deutsch'], ['it', 'Italiano'],
  ['pt-BR', 'Português (Brasil)'], ['nl', 'Nederlands'], ['pl', 'Polski'], ['ru', 'Русский'], ['tr', 'Türkçe'],
  ['ja', '日本語'], ['zh-Hans', '简体中文'], ['ko', '한국어'],
].map(([code, name]) => ({ code, name }));

// The answer of get_i18n / set_language for a language.
function i18nAnswer(lang, pref) {
  return JSON.stringify({ lang, pref: pref || 'auto', languages: LANGS, strings: catalogue(lang) });
}

function stateAnswer(extra) {
  return JSON.stringify(Object.assign({
    app: 'Quietfile', version: '1.0.0',
    options: { mode: 'everything', keepProfile: true, removeComments: true, inPlace: false },
    updateCheckEnabled: true, supported: ['jpg', 'pdf'], theme: 'system', platform: 'windows',
    categoryLabels: { image: 'IMAGE', pdf: 'PDF', office: 'OFFICE', av: 'AV' },
  }, extra || {}));
}

// Runs in the page before its script. `cfg` sets the answers per operation, how many first calls
// of an operation are lost (never settle), which operations never answer, and whether the bridge
// exists when the script runs or arrives later with the ready event.
function installMock(cfg) {
  window.__calls = [];
  window.__pending = [];
  const lost = Object.assign({}, cfg.lose || {});
  const make = () => new Proxy({}, {
    get(_, name) {
      if (typeof name !== 'string' || name === 'then') return undefined;
      return (...args) => {
        window.__calls.push({ name, args, at: performance.now() });
        if ((cfg.never || []).includes(name)) return new Promise(() => {});
        if (lost[name] > 0) { lost[name] -= 1; return new Promise(() => {}); }
        if ((cfg.hold || []).includes(name)) {
          return new Promise((resolve) => window.__pending.push({ name, args, resolve }));
        }
        const answers = cfg.answers || {};
        let v = answers[name];
        if (name === 'set_language' && cfg.languageAnswers) v = cfg.languageAnswers[args[0]];
        return Promise.resolve(v === undefined ? 'ok' : v);
      };
    },
  });
  if (cfg.bridge === 'late') {
    window.__provideBridge = () => {
      window.quietfile = { api: make() };
      window.dispatchEvent(new Event('quietfileready'));
    };
  } else if (cfg.bridge !== 'none') {
    window.quietfile = { api: make() };
  }
}

let browser = null;
let fontConfig = null;
async function getBrowser() {
  if (!browser) {
    // The browser sees only the test fonts (tests/ui/fonts.js), never the machine's.
    fontConfig = fontConfig || fonts.writeFontConfig();
    browser = await chromium.launch({
      executablePath: chromiumPath(),
      args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync',
        '--no-first-run'],
      env: Object.assign({}, process.env, { FONTCONFIG_FILE: fontConfig.file }),
    });
  }
  return browser;
}

async function closeBrowser() {
  if (browser) await browser.close();
  browser = null;
  if (fontConfig) fs.rmSync(fontConfig.dir, { recursive: true, force: true });
  fontConfig = null;
}

// The families the browser drew the visible texts of the page with (through the DevTools protocol,
// which reports the platform fonts behind each element's text).
async function fontsUsed(page) {
  const cdp = await page.context().newCDPSession(page);
  try {
    await cdp.send('DOM.enable');
    await cdp.send('CSS.enable');
    const { root } = await cdp.send('DOM.getDocument', { depth: -1 });
    // The elements that hold text themselves.
    const holders = [];
    const walk = (n) => {
      if ((n.children || []).some((c) => c.nodeType === 3 && c.nodeValue.trim())) holders.push(n.nodeId);
      for (const c of n.children || []) walk(c);
    };
    walk(root);
    const answers = await Promise.all(holders.map((nodeId) => cdp.send('CSS.getPlatformFontsForNode', { nodeId })));
    return [...new Set(answers.flatMap((a) => a.fonts.map((f) => f.familyName)))].sort();
  } finally {
    await cdp.detach();
  }
}

// Opens the page with a mock; returns the page once start-up has read both answers (unless told
// not to wait).
async function open(cfg = {}, opts = {}) {
  const b = await getBrowser();
  const ctx = await b.newContext({
    viewport: opts.viewport || { width: 1000, height: 760 },
    colorScheme: opts.colorScheme || 'light',
    reducedMotion: 'reduce',
  });
  const page = await ctx.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  page.errors = errors;
  const full = Object.assign({ answers: {} }, cfg);
  if (!('get_i18n' in full.answers)) full.answers.get_i18n = i18nAnswer('en');
  if (!('get_initial_state' in full.answers)) full.answers.get_initial_state = stateAnswer();
  await page.addInitScript(installMock, full);
  await page.goto(pageUrl());
  if (opts.wait !== false && full.bridge !== 'none' && full.bridge !== 'late') await started(page);
  return page;
}

// Start-up has finished once get_initial_state has been answered and the theme button drawn.
async function started(page) {
  await page.waitForFunction(() => window.__calls.some((c) => c.name === 'get_initial_state')
    && document.getElementById('themeBtn').innerHTML !== '');
}

const calls = (page, name) => page.evaluate((n) => window.__calls.filter((c) => !n || c.name === n).map((c) => c.args), name);

async function push(page, list) {
  await page.evaluate((l) => window.renderFiles(l), list);
}

async function shot(page, name) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: path.join(ARTIFACTS, name + '.png'), fullPage: false, animations: 'disabled' });
}

module.exports = { open, started, calls, push, shot, closeBrowser, fontsUsed, i18nAnswer, stateAnswer, catalogue, LANGS };

// The Windows window's half of the bridge (ui/bridge_webview2.js) in Chromium, which WebView2 is,
// over a stand-in for chrome.webview that answers the way the Windows shell does: each call's
// answer comes back later as a script calling window.quietfile._settle.
'use strict';

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const h = require('./harness');

after(() => h.closeBrowser());

const ROOT = path.resolve(__dirname, '..', '..');
// A call that never settles fails its test instead of holding the run.
const T = { timeout: 30000 };

// The script as the shell injects it, and the operation names of the C++ bridge.
const bridge = (() => {
  const tool = process.env.QF_WRITE_BRIDGE || path.join(ROOT, 'build', 'tests', 'qf_write_bridge');
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'qf-bridge-')), 'bridge.js');
  const names = JSON.parse(execFileSync(tool, [file], { encoding: 'utf8' }));
  return { script: fs.readFileSync(file, 'utf8'), names };
})();

// Runs before the page's script, as AddScriptToExecuteOnDocumentCreated does. The stand-in keeps
// every message; `auto` answers get_i18n and get_initial_state so that the page starts.
function standIn({ script, answers, webview }) {
  window.__posted = [];
  window.__withObjects = [];
  if (webview === false) {
    eval(script);  // eslint-disable-line no-eval
    return;
  }
  const host = {
    postMessage(text) {
      window.__posted.push(JSON.parse(text));
      const m = JSON.parse(text);
      if (m.op in answers) setTimeout(() => window.quietfile._settle(m.id, true, answers[m.op]), 0);
    },
    postMessageWithAdditionalObjects(text, objects) {
      window.__withObjects.push({ message: JSON.parse(text), names: Array.from(objects, (f) => f.name) });
    },
  };
  window.chrome = { webview: host };
  eval(script);  // eslint-disable-line no-eval
}

// Start-up has read both answers through the bridge and drawn the theme button.
async function started(page) {
  await page.waitForFunction(() => window.__posted.some((m) => m.op === 'get_initial_state')
    && document.getElementById('themeBtn').innerHTML !== '', null, { timeout: 10000 });
}

async function openWithBridge(extra = {}) {
  const page = await h.open({ bridge: 'none' }, { wait: false });
  const answers = { get_i18n: h.i18nAnswer('en'), get_initial_state: h.stateAnswer() };
  await page.addInitScript(standIn, Object.assign({ script: bridge.script, answers }, extra));
  await page.reload();
  return page;
}

test('the page gets the C++ operations, frozen, and every operation the page calls is one of them', T, async () => {
  const page = await openWithBridge();
  const got = await page.evaluate(() => ({
    names: Object.keys(window.quietfile.api),
    frozen: Object.isFrozen(window.quietfile.api) && Object.isFrozen(window.quietfile),
    replaced: (() => { try { window.quietfile = null; } catch (e) { /* strict setters throw */ } return window.quietfile !== null; })(),
  }));
  assert.deepEqual(got.names, bridge.names);
  assert.ok(got.frozen);
  assert.ok(got.replaced, 'window.quietfile cannot be replaced by the page');
  assert.ok(!bridge.names.some((n) => n.startsWith('_')), 'internal operations are never offered');

  const pageScripts = fs.readdirSync(path.join(ROOT, 'ui', 'js')).map((f) => fs.readFileSync(path.join(ROOT, 'ui', 'js', f), 'utf8')).join('\n');
  const used = new Set([...pageScripts.matchAll(/\bapi(?:Retry)?\('([a-z_]+)'/g)].map((m) => m[1]));
  used.add('get_i18n');
  for (const op of used) assert.ok(bridge.names.includes(op), op + ' is called by the page but not offered');
  assert.deepEqual(page.errors, []);
});

test('the page starts through chrome.webview, and pushes evaluated by the host land', T, async () => {
  const page = await openWithBridge();
  await started(page);
  const ops = await page.evaluate(() => window.__posted.map((m) => m.op));
  assert.deepEqual(ops.slice(0, 2), ['get_i18n', 'get_initial_state']);
  // A push is the script the shell evaluates: "window.showToast && window.showToast({...})".
  await page.evaluate(() => window.showToast && window.showToast({ msg: 'Reading 3 files…', kind: 'ok' }));
  await page.waitForFunction(() => document.getElementById('toast').textContent.includes('Reading 3 files…'));
  assert.deepEqual(page.errors, []);
});

test('each call posts one message and settles exactly once, with its own answer or as a rejection', T, async () => {
  const page = await openWithBridge();
  const r = await page.evaluate(async () => {
    const a = window.quietfile.api.scrub_file('C:\\a.jpg');
    const b = window.quietfile.api.set_option('inPlace', true);
    const c = window.quietfile.api.reveal_path('C:\\gone.jpg');
    const sent = window.__posted.filter((m) => ['scrub_file', 'set_option', 'reveal_path'].includes(m.op));
    const [ma, mb, mc] = sent;
    // Out of order, twice for b, and for an id nobody waits for.
    window.quietfile._settle(mb.id, true, 'ok');
    window.quietfile._settle(ma.id, true, '{"ok":true}');
    window.quietfile._settle(mb.id, true, 'second');
    window.quietfile._settle(9999, true, 'stray');
    window.quietfile._settle(mc.id, false, 'unknown operation: reveal_path');
    let rejected = null;
    try { await c; } catch (e) { rejected = e.message; }
    return { sent, a: await a, b: await b, rejected };
  });
  assert.deepEqual(r.sent.map((m) => [m.op, m.args]), [
    ['scrub_file', ['C:\\a.jpg']], ['set_option', ['inPlace', true]], ['reveal_path', ['C:\\gone.jpg']]]);
  assert.equal(new Set(r.sent.map((m) => m.id)).size, 3, 'every call has an id of its own');
  assert.equal(r.a, '{"ok":true}');
  assert.equal(r.b, 'ok', 'a second answer to one call is ignored');
  assert.equal(r.rejected, 'unknown operation: reveal_path');
});

test('drops go to the host with their File objects; a drop of text sends nothing', T, async () => {
  const page = await openWithBridge();
  await started(page);
  const got = await page.evaluate(() => {
    // The shell asks for the drops after every load; asking twice must not double them.
    window.quietfile._takeDrops();
    window.quietfile._takeDrops();
    const drop = (fill) => {
      const dt = new DataTransfer();
      fill(dt);
      const e = new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true });
      document.body.dispatchEvent(e);
      return e.defaultPrevented;
    };
    const over = new DragEvent('dragover', { dataTransfer: new DataTransfer(), bubbles: true, cancelable: true });
    document.body.dispatchEvent(over);
    const prevented = drop((dt) => {
      dt.items.add(new File(['x'], 'beach.jpg', { type: 'image/jpeg' }));
      dt.items.add(new File(['y'], 'notes.pdf'));
    });
    drop((dt) => dt.setData('text/plain', 'just words'));
    return { dragover: over.defaultPrevented, prevented, sent: window.__withObjects };
  });
  assert.ok(got.dragover, 'the page accepts the drag, or no drop would happen');
  assert.ok(got.prevented, 'the web view never opens a dropped file itself');
  assert.deepEqual(got.sent, [{ message: { drop: 2 }, names: ['beach.jpg', 'notes.pdf'] }]);
});

test('without chrome.webview there is no bridge and the page stays as written', T, async () => {
  const page = await openWithBridge({ webview: false });
  await page.waitForTimeout(100);
  assert.equal(await page.evaluate(() => typeof window.quietfile), 'undefined');
  assert.deepEqual(page.errors, []);
});

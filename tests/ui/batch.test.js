// Options bar, selection, batch cleaning, drag feedback and the page's keyboard shortcuts.
'use strict';

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const fx = require('./fixtures');

after(() => h.closeBrowser());

const text = (page, sel) => page.$eval(sel, (el) => el.textContent.trim());
const attrOf = (page, sel, a) => page.$eval(sel, (el, x) => el.getAttribute(x), a);
const shown = (page, id) => page.$eval('#' + id, (el) => el.classList.contains('show'));

// Records every toast the page shows, its own and pushed ones alike.
async function spyToasts(page) {
  await page.evaluate(() => {
    window.__toasts = [];
    const orig = showToast;
    window.showToast = (p) => { window.__toasts.push(p); orig(p); };
  });
}
const toasts = (page) => page.evaluate(() => window.__toasts.map((p) => [p.msg, p.kind]));

// Records what the live region says, one entry per announcement.
async function spyAnnouncements(page) {
  await page.evaluate(() => {
    window.__said = [];
    new MutationObserver(() => {
      const s = document.getElementById('live').textContent;
      if (s) window.__said.push(s);
    }).observe(document.getElementById('live'), { childList: true, characterData: true, subtree: true });
  });
}

async function confirmShown(page) {
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'confirmCancel');
}

/* ---------- Options bar ---------- */

test('options bar mirrors the stored options and sends each change', async () => {
  const page = await h.open({ answers: { get_initial_state: h.stateAnswer({
    options: { mode: 'gps_only', keepProfile: false, removeComments: false, inPlace: true },
  }) } });
  await h.push(page, [fx.gpsPhoto()]);
  await spyToasts(page);
  const controls = () => page.evaluate(() => ({
    all: $('modeAll').getAttribute('aria-pressed'), gps: $('modeGps').getAttribute('aria-pressed'),
    comments: $('optComments').checked, profile: $('optProfile').checked, inPlace: $('optInPlace').checked,
  }));
  assert.deepEqual(await controls(), { all: 'false', gps: 'true', comments: false, profile: false, inPlace: true });
  assert.equal(await attrOf(page, '#optbar .seg', 'aria-label'), 'What to strip');

  // Location only keeps comments whatever the box says, so the box waits for everything mode.
  assert.equal(await page.evaluate(() => $('optComments').disabled), true);
  await page.click('#modeAll');
  await page.click('#modeAll'); // already pressed: sends and tells again
  assert.equal(await page.evaluate(() => $('optComments').disabled), false);
  await page.click('#optComments');
  await page.click('#modeGps');
  assert.equal(await page.evaluate(() => $('optComments').disabled), true);
  await page.click('#optProfile');
  await page.click('#optInPlace'); // turning it off needs no confirmation
  assert.equal(await shown(page, 'confirm'), false);
  assert.deepEqual(await h.calls(page, 'set_option'), [
    ['mode', 'everything'], ['mode', 'everything'], ['remove_comments', true],
    ['mode', 'gps_only'], ['keep_profile', true], ['in_place', false],
  ]);
  assert.deepEqual(await toasts(page), [
    ['Scrub will strip all hidden metadata', 'ok'], ['Scrub will strip all hidden metadata', 'ok'],
    ['Scrub will strip location only (keeps other metadata)', 'ok'], ['Scrub will save a separate clean copy', 'ok'],
  ]);
  assert.deepEqual(await controls(), { all: 'false', gps: 'true', comments: true, profile: true, inPlace: false });
  assert.deepEqual(await page.evaluate(() => OPTIONS), {
    mode: 'gps_only', keepProfile: true, removeComments: true, inPlace: false,
    keepDateTaken: false, keepFileDates: false, randomNames: false,
  });

  // The bar leaves with the last file and comes back as it was.
  await h.push(page, []);
  assert.equal(await page.isVisible('#optbar'), false);
  await h.push(page, [fx.gpsPhoto()]);
  assert.equal(await attrOf(page, '#modeGps', 'aria-pressed'), 'true');
});

test('date, file-date and name choices: stored state, keyboard toggles, and what each mode offers', async () => {
  const page = await h.open({ answers: { get_initial_state: h.stateAnswer({
    options: { mode: 'everything', keepProfile: true, removeComments: true, inPlace: true,
      keepDateTaken: true, keepFileDates: false, randomNames: true },
  }) } });
  await h.push(page, [fx.gpsPhoto()]);
  const state = () => page.evaluate(() => ({
    date: $('optDateTaken').checked, dateOff: $('optDateTaken').disabled, files: $('optFileDates').checked,
    names: $('optRandomNames').checked, namesShown: !$('optRandomNamesItem').hidden,
  }));
  // In-place replaces the file under its own name, so random names are not offered.
  assert.deepEqual(await state(), { date: true, dateOff: false, files: false, names: true, namesShown: false });
  assert.equal(await page.isVisible('#optRandomNames'), false);

  await page.focus('#optFileDates');
  await page.keyboard.press('Space');
  await page.focus('#optDateTaken');
  await page.keyboard.press('Space');
  await page.click('#optInPlace'); // off: the copies may take random names again
  assert.equal(await page.isVisible('#optRandomNames'), true);
  await page.focus('#optRandomNames');
  await page.keyboard.press('Space');
  // Location only keeps every date: the date-taken choice has nothing to change there.
  await page.click('#modeGps');
  assert.deepEqual(await state(), { date: false, dateOff: true, files: true, names: false, namesShown: true });
  await page.click('#optDateTaken', { force: true });
  assert.equal(await page.$eval('#optDateTaken', (b) => b.checked), false);
  assert.deepEqual(await h.calls(page, 'set_option'), [
    ['keep_file_dates', true], ['keep_date_taken', false], ['in_place', false], ['random_names', false],
    ['mode', 'gps_only'],
  ]);
});

test('in-place cleaning asks first; declining leaves the box clear and sends nothing', async () => {
  const page = await h.open();
  await h.push(page, [fx.gpsPhoto()]);
  await spyToasts(page);

  // Declined with the keyboard: Escape answers no and focus goes back to the box.
  await page.focus('#optInPlace');
  await page.keyboard.press('Space');
  await confirmShown(page);
  assert.equal(await text(page, '#confirmTitle'), 'Replace the original file?');
  assert.match(await text(page, '#confirmMsg'), /^Quietfile will overwrite each file .* “<name> \(original\)” right beside it/);
  assert.equal(await text(page, '#confirmOk'), 'Replace, keep backup');
  assert.equal(await attrOf(page, '#confirmOk', 'class'), 'mbtn primary', 'not drawn as dangerous');
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'optInPlace');
  assert.equal(await page.$eval('#optInPlace', (b) => b.checked), false);

  // Declined with Cancel and with the backdrop.
  for (const decline of [() => page.click('#confirmCancel'), () => page.mouse.click(8, 400)]) {
    await page.click('#optInPlace');
    await confirmShown(page);
    await decline();
    assert.equal(await page.$eval('#optInPlace', (b) => b.checked), false);
  }
  assert.deepEqual(await h.calls(page, 'set_option'), []);
  assert.deepEqual(await toasts(page), []);
  assert.equal(await page.evaluate(() => OPTIONS.inPlace), false);

  await page.click('#optInPlace');
  await confirmShown(page);
  await page.click('#confirmOk');
  await page.waitForFunction(() => window.__toasts.length === 1);
  assert.deepEqual(await h.calls(page, 'set_option'), [['in_place', true]]);
  assert.deepEqual(await toasts(page), [['Scrub will replace the original (a backup is kept)', 'ok']]);
  assert.equal(await page.$eval('#optInPlace', (b) => b.checked), true);
});

test('clear button asks in the dangerous style and clears only on yes', async () => {
  const page = await h.open();
  await page.evaluate(() => onClearAll());
  assert.equal(await shown(page, 'confirm'), false, 'nothing to clear, nothing asked');
  await h.push(page, [fx.gpsPhoto(), fx.unreadable()]);
  await page.click('#clearBtn');
  await confirmShown(page);
  assert.equal(await text(page, '#confirmTitle'), 'Remove all files?');
  assert.equal(await text(page, '#confirmMsg'),
    'This clears the list. Your files on disk — and any clean copies already saved — are not touched.');
  assert.equal(await text(page, '#confirmOk'), 'Remove all');
  assert.equal(await attrOf(page, '#confirmOk', 'class'), 'mbtn danger');
  await page.click('#confirmCancel');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'clearBtn');
  assert.deepEqual(await h.calls(page, 'clear_all'), []);
  await page.click('#clearBtn');
  await confirmShown(page);
  await page.click('#confirmOk');
  await page.waitForFunction(() => window.__calls.some((c) => c.name === 'clear_all'));
  assert.equal((await h.calls(page, 'clear_all')).length, 1);
});

/* ---------- Selection, scrub bar and batches ---------- */

test('selection drives the labels; a selected batch runs alone and guards its own cards', async () => {
  const page = await h.open({ hold: ['scrub_selected', 'scrub_file'] });
  await spyAnnouncements(page);
  const [a, b, c] = ['/p/a.jpg', '/p/b.jpg', '/p/c.jpg'].map((p) => fx.gpsPhoto(p));
  await h.push(page, [a, b, c]);
  const box = (p) => `#cards .card[data-path="${p}"] .csel input`;
  const scrubBtn = (p) => `#cards .card[data-path="${p}"] .scrub-btn`;
  assert.equal(await text(page, '#scrubAllLbl'), 'Scrub all 3');
  // Named by what it shows.
  assert.equal(await attrOf(page, '#scrubAllBtn', 'aria-label'), null);
  assert.equal(await text(page, '#sbSummary'), '9 sensitive fields found in 3 files');
  assert.equal(await text(page, '#qMeta'), '3 files · 9 sensitive fields');

  await page.click(box(c.path));
  await page.click(box(a.path));
  assert.equal(await text(page, '#scrubAllLbl'), 'Scrub selected (2)');
  assert.equal(await attrOf(page, '#scrubAllBtn', 'aria-label'), null);
  assert.equal(await page.$eval('#sbSummary', (el) => el.innerHTML.split(' · ').pop()), '<b>2</b> selected');
  assert.equal(await text(page, '#privacyBanner button .pb-lbls > :not(.off)'), 'Scrub selected');
  assert.match(await attrOf(page, `#cards .card[data-path="${a.path}"]`, 'class'), /selected/);
  await page.click(box(a.path));
  assert.doesNotMatch(await attrOf(page, `#cards .card[data-path="${a.path}"]`, 'class'), /selected/);
  assert.equal(await text(page, '#scrubAllLbl'), 'Scrub selected (1)');
  await page.click(box(a.path));

  await page.click('#scrubAllBtn');
  assert.deepEqual(await h.calls(page, 'scrub_selected'), [[JSON.stringify([c.path, a.path])]], 'in selection order');
  // While it runs: a pushed list does not re-enable the button, and nothing starts a second batch.
  await h.push(page, [a, b, c]);
  assert.equal(await page.$eval('#scrubAllBtn', (el) => el.disabled), true);
  await page.click('#privacyBanner button');
  await page.keyboard.press('Control+Enter');
  await page.evaluate(() => onScrubAll());
  assert.equal((await h.calls(page, 'scrub_selected')).length, 1);
  assert.deepEqual(await h.calls(page, 'scrub_all'), []);
  // The batch's own cards send nothing; a card outside it still scrubs on its own.
  assert.equal(await page.$eval(scrubBtn(a.path), (el) => el.disabled), true);
  await page.$eval(scrubBtn(a.path), (el) => { el.disabled = false; el.click(); });
  await page.evaluate((p) => scrubOne(p), c.path);
  await page.click(scrubBtn(b.path));
  assert.deepEqual(await h.calls(page, 'scrub_file'), [[b.path]]);

  const cleaned = (m) => Object.assign({}, m, { scrubbed: true,
    result: { outName: 'x (scrubbed).jpg', outPath: '/p/x (scrubbed).jpg', removed: 4, sensitiveRemoved: 3 } });
  await h.push(page, [cleaned(a), b, cleaned(c)]);
  await page.evaluate(() => window.__pending.find((p) => p.name === 'scrub_selected').resolve('{"ok":true,"count":2}'));
  await page.waitForFunction(() => window.__said.length > 0);
  assert.deepEqual(await page.evaluate(() => window.__said), ['Cleaned 2 selected files']);
  assert.deepEqual(await page.evaluate(() => Array.from(SELECTED)), []);
  assert.equal(await text(page, '#scrubAllLbl'), 'Scrub all 1');
  assert.equal(await page.$eval('#scrubAllBtn', (el) => el.disabled), false);
  // Cleaned files keep the counts of what their sources carry.
  assert.equal(await text(page, '#sbSummary'), '9 sensitive fields found in 3 files · 2 cleaned');
  assert.equal(await page.$eval(scrubBtn(b.path), (el) => el.disabled), true, 'its own call still runs');
  assert.deepEqual(page.errors, []);
});

test('bar states: removed selection, everything cleaned, only unreadable files, nothing safe', async () => {
  const page = await h.open();
  const a = fx.gpsPhoto('/p/a.jpg');
  const b = fx.gpsPhoto('/p/b.jpg');
  await h.push(page, [a, b]);
  await page.click('#cards .card:nth-child(2) .csel input');
  await h.push(page, [a]); // the selected file left the list
  assert.deepEqual(await page.evaluate(() => Array.from(SELECTED)), []);
  assert.equal(await text(page, '#scrubAllLbl'), 'Scrub all 1');

  const cases = [
    { name: 'all cleaned', list: [Object.assign({}, a, { scrubbed: true, result: { removed: 4 } }), fx.pending('/p/w.jpg')],
      label: 'Scrub all', disabled: true, summary: '3 sensitive fields found in 1 file · 1 cleaned',
      meta: '2 files · 3 sensitive fields' },
    { name: 'only unreadable', list: [fx.unreadable('/p/x.txt'), fx.unreadable('/p/y.txt')],
      label: 'Scrub all', disabled: true, summary: 'No readable files', meta: '2 files' },
    { name: 'nothing sensitive', list: [fx.timestampsOnly(), fx.unreadable()],
      label: 'Scrub all 1', disabled: false, summary: 'No sensitive metadata found', meta: '2 files' },
    { name: 'not rewritable', list: [Object.assign(fx.authoredDoc(), { scrubbable: false })],
      label: 'Scrub all', disabled: true, summary: '2 sensitive fields found in 1 file', meta: '1 file · 2 sensitive fields' },
  ];
  for (const c of cases) {
    await h.push(page, c.list);
    const got = {
      label: await text(page, '#scrubAllLbl'), disabled: await page.$eval('#scrubAllBtn', (el) => el.disabled),
      summary: await text(page, '#sbSummary'), meta: await text(page, '#qMeta'),
    };
    assert.deepEqual(got, { label: c.label, disabled: c.disabled, summary: c.summary, meta: c.meta }, c.name);
  }
  await h.push(page, [Object.assign({}, a, { scrubbed: true, result: { removed: 4 } })]);
  await page.keyboard.press('Control+Enter');
  assert.deepEqual(await h.calls(page, 'scrub_all'), [], 'Ctrl+Enter does nothing with the button disabled');
  await h.push(page, []);
  assert.equal(await text(page, '#qMeta'), 'See what your files carry — then strip it');
});

test('batch answers: cleaned count, refused, failed, unparsable, nothing left', async () => {
  const page = await h.open({ hold: ['scrub_all'] });
  await spyToasts(page);
  await spyAnnouncements(page);
  await h.push(page, [fx.gpsPhoto('/p/a.jpg'), fx.authoredDoc('/p/b.docx'), fx.timestampsOnly('/p/c.png')]);
  const run = async (settle) => {
    const before = (await h.calls(page, 'scrub_all')).length;
    await page.keyboard.press('Control+Enter');
    assert.equal((await h.calls(page, 'scrub_all')).length, before + 1);
    assert.equal(await page.$eval('#scrubAllBtn', (el) => el.disabled), true);
    await page.evaluate(settle);
    await page.waitForFunction(() => !document.getElementById('scrubAllBtn').disabled);
    await page.waitForTimeout(50);
  };
  await run(() => window.__pending.pop().resolve('{"ok":true,"count":3,"failed":0,"skipped":0}'));
  await run(() => window.__pending.pop().resolve('{"ok":false,"count":0}'));
  assert.deepEqual(await page.evaluate(() => window.__said), ['Cleaned 3 files']);
  assert.deepEqual(await toasts(page), [], 'a refused batch adds nothing to what the application said');
  await run(() => window.__pending.pop().resolve(Promise.reject(new Error('lost'))));
  await run(() => window.__pending.pop().resolve('<html>'));
  assert.deepEqual(await toasts(page), [['Scrub failed', 'error'], ['Scrub failed', 'error']]);

  // Nothing left: refused on the page without a call.
  await h.push(page, [Object.assign(fx.gpsPhoto('/p/a.jpg'), { scrubbed: true, result: {} }), fx.unreadable()]);
  await page.evaluate(() => onScrubPrimary());
  assert.equal((await h.calls(page, 'scrub_all')).length, 4);
  assert.deepEqual((await toasts(page)).pop(), ["Nothing left to clean · 1 file can't be read", 'warn']);
  assert.deepEqual(page.errors, []);
});

test('dead ends: files that cannot be cleaned leave the counts, the batch says why, an unshown file offers its path', async () => {
  const page = await h.open({ answers: { reveal_path: 'failed' } });
  await spyToasts(page);
  const failed = Object.assign(fx.gpsPhoto('/p/broken.jpg'), { scrubError: "Quietfile can't clean this type yet.", scrubErrorCode: '' });
  const readOnly = Object.assign(fx.gpsPhoto('/ro/held.jpg'), { scrubError: 'This folder is read-only', scrubErrorCode: 'dest_readonly' });
  const unsupported = Object.assign(fx.authoredDoc('/p/old.doc'), { scrubbable: false });
  await h.push(page, [fx.unreadable('/p/a.txt'), fx.unreadable('/p/b.txt'), unsupported, failed]);
  assert.equal(await page.$eval('#scrubAllBtn', (el) => el.disabled), true);
  assert.equal(await text(page, '#scrubAllLbl'), 'Scrub all');
  assert.equal(await page.$$eval('#privacyBanner button', (e) => e.length), 0, 'the headline offers no batch either');
  assert.equal(await page.$$eval('#cards .csel input', (e) => e.length), 0, 'nothing to select');
  // The failed card keeps its own Scrub button for another try.
  assert.equal(await page.$$eval('#cards .card[data-path="/p/broken.jpg"] .scrub-btn', (e) => e.length), 1);
  await page.focus('#cards .card[data-path="/p/broken.jpg"] .cbtn');
  await page.keyboard.press('Control+Enter');
  assert.deepEqual(await h.calls(page, 'scrub_all'), []);
  assert.deepEqual((await toasts(page)).pop(), ["Nothing left to clean · 2 files can't be read · 1 file can't be rewritten "
    + "yet · 1 file couldn't be cleaned — see its card", 'warn']);
  // A read-only folder is worth another batch; so is a file never tried.
  await h.push(page, [fx.unreadable('/p/a.txt'), failed, readOnly, fx.gpsPhoto('/p/new.jpg')]);
  assert.equal(await text(page, '#scrubAllLbl'), 'Scrub all 2');
  assert.equal(await text(page, '#sbSummary'), '9 sensitive fields found in 3 files');

  // No file manager answered: the page says so and offers the path.
  await page.click('#cards .card[data-path="/p/new.jpg"] .orig .obtn');
  await confirmShown(page);
  assert.equal(await text(page, '#confirmTitle'), "Couldn't open File Explorer");
  assert.equal(await text(page, '#confirmMsg'), '/p/new.jpg');
  assert.equal(await text(page, '#confirmOk'), 'Copy path');
  await page.evaluate(() => {
    window.__copied = [];
    window.addEventListener('copy', (e) => window.__copied.push(e.clipboardData.getData('text/plain')));
  });
  await page.click('#confirmOk');
  await page.waitForFunction(() => window.__toasts.length && window.__toasts[window.__toasts.length - 1].msg === 'Path copied');
  assert.deepEqual(await page.evaluate(() => window.__copied), ['/p/new.jpg']);
  assert.equal(await shown(page, 'confirm'), false);
  assert.deepEqual(page.errors, []);
});

/* ---------- Drag feedback ---------- */

test('drag overlay: steady across elements, gone when the pointer leaves, ignores text', async () => {
  const page = await h.open();
  const states = await page.evaluate(() => {
    const fire = (type, target, related, files) => {
      const dt = new DataTransfer();
      if (files) dt.items.add(new File(['x'], 'a.jpg', { type: 'image/jpeg' }));
      else dt.setData('text/plain', 'some words');
      const ev = new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt, relatedTarget: related || null });
      target.dispatchEvent(ev);
      return ev;
    };
    const state = () => (document.getElementById('drag').classList.contains('show') ? 'shown' : 'hidden')
      + (document.getElementById('eArt').classList.contains('reaching') ? '+reaching' : '');
    const [hdr, main, btn] = ['.q-hdr', '#main', '#emptyBtn'].map((s) => document.querySelector(s));
    const out = {};
    // Entering a child fires its dragenter before the parent's dragleave.
    out.across = [];
    fire('dragenter', hdr, null, true); out.across.push(state());
    fire('dragenter', main, hdr, true); fire('dragleave', hdr, main, true); out.across.push(state());
    fire('dragenter', btn, main, true); fire('dragleave', main, btn, true); out.across.push(state());
    out.over = fire('dragover', btn, null, true).defaultPrevented;
    fire('dragleave', btn, null, true); out.across.push(state()); // left the window
    fire('dragleave', btn, main, true); out.after = state(); // a stray leave keeps the count at 0
    fire('dragenter', main, null, true); out.again = state();
    out.drop = (fire('drop', main, null, true), state());
    fire('dragenter', main, null, true);
    out.end = (fire('dragend', main, null, true), state());
    // A leave that never arrived still ends with the pointer leaving the window.
    fire('dragenter', hdr, null, true); fire('dragenter', main, hdr, true); fire('dragenter', btn, main, true);
    out.lost = (fire('dragleave', btn, null, true), state());
    out.text = (fire('dragenter', main, null, false), state());
    out.textOver = fire('dragover', main, null, false).defaultPrevented;
    return out;
  });
  assert.deepEqual(states, {
    across: ['shown+reaching', 'shown+reaching', 'shown+reaching', 'hidden'],
    over: true, after: 'hidden', again: 'shown+reaching', drop: 'hidden', end: 'hidden', lost: 'hidden', text: 'hidden',
    textOver: true,
  });
  const look = await page.evaluate(() => {
    const s = getComputedStyle(document.getElementById('drag'));
    return { events: s.pointerEvents, hidden: document.getElementById('drag').getAttribute('aria-hidden'), z: s.zIndex,
      text: document.querySelector('#drag .drag-text').textContent };
  });
  assert.deepEqual(look, { events: 'none', hidden: 'true', z: '300', text: 'Drop to inspect' });
});

/* ---------- Keyboard ---------- */

test('shortcuts: removal only from a card control, Ctrl+O everywhere, paste and "?" outside fields', async () => {
  const page = await h.open();
  const gps = fx.gpsPhoto('/p/a.jpg');
  const bad = fx.unreadable('/p/n.txt');
  await h.push(page, [gps, bad, fx.pending('/p/w.jpg')]);
  const calls = async () => (await page.evaluate(() => window.__calls.map((c) => [c.name].concat(c.args))))
    .filter(([n]) => !['get_i18n', 'get_initial_state', 'get_files'].includes(n));

  await page.focus('#cards .csel input');
  await page.keyboard.press('Backspace');
  await page.keyboard.press('Delete');
  await page.keyboard.press('Control+v');
  await page.keyboard.press('?');
  assert.equal(await page.isVisible('#keys'), false, '"?" in a check box does nothing');
  await page.keyboard.press('Control+o');
  assert.deepEqual(await calls(), [['pick_files']], 'in a check box only Ctrl+O works');

  await page.focus('#cards .card:nth-child(1) .cbtn');
  await page.keyboard.press('Backspace');
  await page.focus('#cards .card:nth-child(2) .hbtn');
  await page.keyboard.press('Delete');
  await page.focus('#helpBtn');
  await page.keyboard.press('Backspace'); // outside any card
  await page.keyboard.press('Meta+v');
  assert.deepEqual((await calls()).slice(1), [['remove_file', gps.path], ['remove_file', bad.path], ['paste_files']]);

  await page.keyboard.press('?');
  await page.waitForFunction(() => document.activeElement.id === 'keysClose');
  // With a dialog open the page's shortcuts are off.
  const before = (await calls()).length;
  for (const k of ['Control+o', 'Control+v', '?', 'Backspace', 'Control+Enter']) await page.keyboard.press(k);
  assert.equal((await calls()).length, before);
  assert.equal(await page.isVisible('#keys'), true);
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'helpBtn');
  assert.deepEqual(page.errors, []);
});

/* ---------- What a batch or an add left behind ---------- */

test('a notice that reports files left behind stays until it is dismissed; later toasts leave it', async () => {
  const page = await h.open();
  await h.push(page, [fx.gpsPhoto()]);
  await page.evaluate(() => showToast({ msg: 'Cleaned 1 file — 1 hidden field removed · 2 skipped (read-only folder)',
    kind: 'ok', stay: true }));
  await page.evaluate(() => showToast({ msg: 'Stopped — {n} not cleaned', kind: 'warn', stay: true }));
  await page.evaluate(() => showToast({ msg: 'Language changed', kind: 'ok' }));
  await page.waitForTimeout(3000);  // past an ordinary toast's time
  const notices = () => page.$$eval('#notices .notice', (els) => els.map((e) => [e.className, e.textContent]));
  assert.deepEqual(await notices(), [
    ['notice ok', 'Cleaned 1 file — 1 hidden field removed · 2 skipped (read-only folder)'],
    ['notice warn', 'Stopped — {n} not cleaned'],
  ]);
  assert.equal(await page.isVisible('#notices'), true);
  assert.equal(await text(page, '#toastMsg'), 'Language changed', 'the ordinary toast still shows as a toast');
  assert.equal(await attrOf(page, '#notices .notice:first-child button', 'aria-label'), 'Dismiss');

  await page.click('#notices .notice:first-child button');
  assert.deepEqual((await notices()).map((n) => n[1]), ['Stopped — {n} not cleaned']);
  await page.focus('#notices .notice button');
  await page.keyboard.press('Enter');
  assert.equal(await page.isVisible('#notices'), false);
  assert.deepEqual(page.errors, []);
});

test('the headline counts the files an add left out and offers them once the list is clean', async () => {
  const list = (files) => JSON.stringify({ version: 1, files, notTaken: 26, addLimit: 2000 });
  const page = await h.open({ answers: { get_files: list([fx.gpsPhoto('/a.jpg')]) } });
  await page.waitForFunction(() => document.querySelector('#privacyBanner .pb-rest'));
  assert.equal(await text(page, '#privacyBanner .pb-rest'), '26 files were not added: Quietfile reads 2000 at a time');
  assert.equal(await page.$$eval('[data-act="add-rest"]', (e) => e.length), 0, 'not while files are still to clean');

  // The same list once cleaned: the rest is one click away.
  await page.evaluate((d) => patchFiles(d), { version: 2, removed: [], notTaken: 26, rows: [Object.assign(fx.gpsPhoto('/a.jpg'), {
    scrubbed: true, result: { outName: 'a (scrubbed).jpg', outPath: '/a (scrubbed).jpg', removed: 3, checked: true,
      keptFields: [], sensitiveKept: 0 } })] });
  await page.click('[data-act="add-rest"]');
  assert.deepEqual(await h.calls(page, 'add_rest'), [[]]);
  await page.evaluate(() => patchFiles({ version: 3, removed: [], rows: [], notTaken: 0 }));
  assert.equal(await page.$$eval('#privacyBanner .pb-rest', (e) => e.length), 0);
  assert.deepEqual(page.errors, []);
});

test('after a clean the headline counts cleaned files as cleaned, not as revealing', async () => {
  const page = await h.open();
  const clean = (m) => Object.assign(m, { scrubbed: true, result: { outName: 'x', outPath: '/x', removed: 3,
    checked: true, keptFields: [], sensitiveKept: 0 } });
  await h.push(page, [fx.gpsPhoto('/a.jpg'), fx.gpsPhoto('/b.jpg'), fx.authoredDoc('/c.docx')]);
  assert.equal(await text(page, '#privacyBanner .pb-head'), '2 of 3 files reveal your location');
  await h.push(page, [clean(fx.gpsPhoto('/a.jpg')), fx.gpsPhoto('/b.jpg'), fx.authoredDoc('/c.docx')]);
  assert.equal(await text(page, '#privacyBanner .pb-head'), '1 of 3 files reveals your location');
  assert.match(await text(page, '#privacyBanner .pb-line'), /1 cleaned\.$/);
  await h.push(page, [clean(fx.gpsPhoto('/a.jpg')), clean(fx.gpsPhoto('/b.jpg')), fx.authoredDoc('/c.docx')]);
  assert.equal(await text(page, '#privacyBanner .pb-head'), '1 of 3 files carries your name');
  await h.push(page, [clean(fx.gpsPhoto('/a.jpg')), clean(fx.gpsPhoto('/b.jpg')), clean(fx.authoredDoc('/c.docx'))]);
  assert.equal(await text(page, '#privacyBanner .pb-head'), 'Nothing sensitive left');
  assert.equal(await text(page, '#privacyBanner .pb-line'), '3 of 3 files cleaned');
  assert.deepEqual(page.errors, []);
});

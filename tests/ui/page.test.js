// The page in headless Chromium against a scripted bridge.
'use strict';

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const fx = require('./fixtures');

after(() => h.closeBrowser());

const token = (page, name) => page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim(), name);
const text = (page, sel) => page.$eval(sel, (el) => el.textContent.trim());
const attrOf = (page, sel, a) => page.$eval(sel, (el, x) => el.getAttribute(x), a);

/* ---------- Start-up ---------- */

test('start-up survives a lost first catalogue read and reads one after the other', async () => {
  const page = await h.open({ lose: { get_i18n: 1 }, answers: { get_i18n: h.i18nAnswer('de', 'de') } });
  const log = await page.evaluate(() => window.__calls.map((c) => ({ name: c.name, at: c.at })));
  const reads = log.filter((c) => c.name === 'get_i18n');
  assert.equal(reads.length, 2);
  assert.ok(reads[1].at - reads[0].at >= 180, 'the retry waits about 200 ms');
  const state = log.findIndex((c) => c.name === 'get_initial_state');
  assert.ok(state > log.indexOf(reads[1]), 'the state is read only after the catalogue answered');
  assert.equal(await attrOf(page, 'html', 'lang'), 'de');
  assert.equal(await text(page, '.empty-title'), 'Foto, PDF oder Office-Dokument hierher ziehen');
  assert.equal(await text(page, '#langCode'), 'DE');
  assert.deepEqual(page.errors, []);
});

test('when neither read ever answers the page goes on in English with the defaults', async () => {
  const page = await h.open({ never: ['get_i18n', 'get_initial_state', 'get_files'] }, { wait: false, colorScheme: 'dark' });
  // The catalogue read gives up after its tenth attempt, the state read after its own tenth.
  await page.waitForFunction(() => window.__calls.filter((c) => c.name === 'get_initial_state').length === 10,
    null, { timeout: 10000 });
  await page.waitForTimeout(400);
  const n = await page.evaluate(() => ({
    i18n: window.__calls.filter((c) => c.name === 'get_i18n').length,
    state: window.__calls.filter((c) => c.name === 'get_initial_state').length,
    elapsed: performance.now(),
  }));
  assert.equal(n.i18n, 10);
  assert.equal(n.state, 10);
  assert.ok(n.elapsed >= 4000, `gave up after ${n.elapsed} ms`);
  assert.equal(await attrOf(page, 'html', 'data-platform'), 'windows', 'the state step ran with the defaults');
  assert.equal(await attrOf(page, 'html', 'data-theme'), null);
  assert.equal(await token(page, '--content'), '#1B1B1D', 'system appearance follows the dark system');
  assert.equal(await attrOf(page, '#themeBtn', 'aria-label'), 'Appearance: System (click to change)');
  assert.equal(await text(page, '#qMeta'), 'See what your files carry — then strip it');
  await page.click('#themeBtn');
  assert.deepEqual(await h.calls(page, 'set_theme'), [['light']], 'still usable');
});

test('without a bridge the page stays as written; a late bridge starts it once', async () => {
  const none = await h.open({ bridge: 'none' }, { wait: false });
  await none.waitForTimeout(300);
  assert.equal(await none.$eval('#themeBtn', (el) => el.innerHTML), '');
  assert.equal(await attrOf(none, '#themeBtn', 'data-tip'), 'Appearance: System');
  assert.equal(await none.isVisible('#empty'), true);

  const late = await h.open({ bridge: 'late' }, { wait: false });
  await late.evaluate(() => { window.__provideBridge(); window.dispatchEvent(new Event('quietfileready')); });
  await h.started(late);
  await late.waitForTimeout(3200);
  assert.equal((await h.calls(late, 'get_i18n')).length, 1, 'the ready event, repeated, and the 3 s timer start it once');
  assert.equal((await h.calls(late, 'get_initial_state')).length, 1);
});

/* ---------- Appearance ---------- */

test('theme cycle, data-theme over the system preference, higher contrast', async () => {
  const page = await h.open({ answers: { get_initial_state: h.stateAnswer({ theme: 'light' }) } }, { colorScheme: 'dark' });
  assert.equal(await attrOf(page, 'html', 'data-theme'), 'light');
  assert.equal(await token(page, '--content'), '#F4F4F7', 'light wins over a dark system');
  await page.click('#themeBtn');
  assert.equal(await attrOf(page, 'html', 'data-theme'), 'dark');
  assert.equal(await attrOf(page, '#themeBtn', 'aria-label'), 'Appearance: Dark (click to change)');
  await page.click('#themeBtn');
  assert.equal(await attrOf(page, 'html', 'data-theme'), null);
  assert.equal(await token(page, '--content'), '#1B1B1D', 'system turns dark at once');
  await page.click('#themeBtn');
  assert.deepEqual(await h.calls(page, 'set_theme'), [['dark'], ['system'], ['light']]);
  assert.equal(await attrOf(page, '#themeBtn', 'data-tip'), 'Appearance: Light');

  // Three presses from "system" come back to "system".
  const sys = await h.open();
  for (let i = 0; i < 3; i++) await sys.click('#themeBtn');
  assert.deepEqual(await h.calls(sys, 'set_theme'), [['light'], ['dark'], ['system']]);

  await page.emulateMedia({ contrast: 'more' });
  await page.click('#themeBtn'); // light -> dark
  assert.equal(await token(page, '--t2'), '#FFFFFF');
  assert.equal(await token(page, '--hair'), 'rgba(255,255,255,.36)');
  await page.click('#themeBtn'); // dark -> system, still dark
  assert.equal(await token(page, '--sep'), 'rgba(255,255,255,.30)');
  await page.click('#themeBtn'); // light
  assert.equal(await token(page, '--t2'), 'rgba(0,0,0,.82)');
});

test('reduced motion: the empty-state art stops floating, the spinner turns once in 1.6 s', async () => {
  const page = await h.open();
  await h.push(page, [fx.pending('/w.jpg')]);
  const reduced = await page.evaluate(() => {
    const s = getComputedStyle(document.querySelector('.spinner'));
    return { art: getComputedStyle(document.getElementById('eArt')).animationName, spin: s.animationDuration,
      count: s.animationIterationCount };
  });
  assert.deepEqual(reduced, { art: 'none', spin: '1.6s', count: '1' });
  await page.emulateMedia({ reducedMotion: 'no-preference' });
  const full = await page.evaluate(() => ({
    art: getComputedStyle(document.getElementById('eArt')).animationName,
    spin: getComputedStyle(document.querySelector('.spinner')).animationDuration,
  }));
  assert.deepEqual(full, { art: 'floaty', spin: '0.8s' });
});

/* ---------- Cards and the headline ---------- */

test('cards: auto-open, sensitive groups, badges, pending and unreadable cards', async () => {
  const page = await h.open();
  const gps = fx.gpsPhoto();
  await h.push(page, [gps, fx.timestampsOnly(), fx.unreadable(), fx.pending('/home/u/wait.jpg')]);

  const cards = await page.$$eval('#cards > .card', (els) => els.map((el) => ({
    path: el.dataset.path || null,
    cls: el.className,
    focusable: el.querySelectorAll('button, input').length,
    buttons: Array.from(el.querySelectorAll('button')).map((b) => b.getAttribute('aria-label')),
  })));
  assert.equal(cards.length, 4);
  assert.match(cards[0].cls, /has-sens/);
  assert.match(cards[0].cls, /open/);
  assert.match(cards[1].cls, /open/, 'timestamps-only photo opens by itself');
  assert.doesNotMatch(cards[1].cls, /has-sens/);
  assert.deepEqual(cards[2].buttons, ['Remove notes.txt'], 'an unreadable card offers only removal');
  assert.equal(cards[3].path, null);
  assert.equal(cards[3].focusable, 0, 'a pending card offers nothing');
  assert.equal(await text(page, '#cards > .card:nth-child(4)'), 'Reading wait.jpg…');

  const first = '#cards > .card:nth-child(1)';
  assert.equal(await text(page, `${first} .badge.bad`), '3 sensitive');
  assert.equal(await text(page, `${first} .cmeta`), 'IMAGE · 2.0 KB · 4 hidden fields');
  assert.deepEqual(await page.$$eval(`${first} .gname`, (els) => els.map((e) => e.textContent)),
    ['Location', 'Device', 'Timestamps']);
  assert.deepEqual(await page.$$eval(`${first} .grp.sens .gname`, (els) => els.map((e) => e.textContent)),
    ['Location', 'Device']);
  assert.equal(await text(page, `${first} .grp:nth-child(2) .gphrase`), '⚠ reveals your device & software');
  const second = '#cards > .card:nth-child(2)';
  assert.equal(await page.$$eval(`${second} .badge, ${second} .gphrase, ${second} .grp.sens`, (els) => els.length), 0);
  assert.equal(await text(page, '#privacyBanner .pb-head'), '1 of 2 files reveals your location');
  assert.equal(await text(page, `${second} .cmeta`), 'IMAGE · 2.0 KB · 2 hidden fields');
  assert.equal(await text(page, '#cards > .card:nth-child(3) .cnote'), "Quietfile can't read metadata from this type yet.");
  assert.equal(await page.isVisible('#empty'), false);
  assert.equal(await page.isVisible('#clearBtn'), true);

  // Closing and opening touches only that card.
  await page.click(`${first} .chev`);
  assert.doesNotMatch(await attrOf(page, first, 'class'), /open/);
  assert.equal(await attrOf(page, `${first} .cbtn`, 'aria-expanded'), 'false');
  assert.equal(await attrOf(page, `${first} .chev`, 'aria-label'), 'Expand details');
  assert.equal(await attrOf(page, `${first} .cbtn`, 'aria-controls'), await page.evaluate((p) => 'bd-' + cid(p), gps.path));
  assert.deepEqual(page.errors, []);
});

test('a preview that cannot be made gives way to the type\'s icon; one that loads stays', async () => {
  const page = await h.open();
  const png = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';
  await h.push(page, [
    fx.gpsPhoto('/home/u/a.jpg'), Object.assign(fx.gpsPhoto('/home/u/b.jpg'), { thumb: 'quietfile-thumb://404' }),
  ].map((m, i) => (i === 0 ? Object.assign(m, { thumb: png }) : m)));
  await page.waitForFunction(() => document.querySelectorAll('#cards img.thumb').length === 1);
  const tiles = await page.$$eval('#cards > .card', (els) => els.map((el) => ({
    img: el.querySelectorAll('img.thumb').length, icon: el.querySelectorAll('.tico').length,
  })));
  assert.deepEqual(tiles, [{ img: 1, icon: 0 }, { img: 0, icon: 1 }]);
  assert.deepEqual(page.errors, []);
});

test('an archive\'s card groups its members\' findings under their paths and the headline counts them', async () => {
  const page = await h.open();
  await h.push(page, [fx.photoArchive(), fx.gpsPhoto()]);
  const card = '#cards > .card:nth-child(1)';
  // The archive's own records first, then each member in the archive's order.
  assert.deepEqual(await page.$$eval(`${card} .cbody > .grp .gname`, (els) => els.map((e) => e.textContent)), ['Other']);
  assert.deepEqual(await page.$$eval(`${card} .mbr`, (els) => els.map((e) => ({
    name: e.querySelector('.mbr-name').textContent,
    groups: Array.from(e.querySelectorAll('.gname')).map((g) => g.textContent),
    sens: e.classList.contains('sens'),
  }))), [
    { name: 'trip/a.jpg', groups: ['Location', 'Timestamps'], sens: true },
    { name: 'trip/b.jpg', groups: ['Location', 'Identity'], sens: true },
    { name: 'notes.txt', groups: ['Timestamps'], sens: false },
  ]);
  assert.equal(await text(page, `${card} .cmeta`), 'ARCHIVE · 40 KB · 6 hidden fields');
  // Two members with something sensitive, whatever the number of their findings.
  assert.match(await text(page, '#privacyBanner .pb-line'), /2 files inside archives carry sensitive data/);
  assert.deepEqual(page.errors, []);
});

test('a closed card stays closed; removed and added again it opens once more', async () => {
  const page = await h.open();
  const gps = fx.gpsPhoto();
  const isOpen = () => page.$eval('#cards > .card', (el) => el.classList.contains('open'));
  await h.push(page, [fx.pending(gps.path)]);
  await h.push(page, [gps]);
  assert.equal(await isOpen(), true);
  await page.click('#cards .cbtn');
  await h.push(page, [gps]);
  assert.equal(await isOpen(), false, 'the next list keeps it closed');
  await h.push(page, []);
  assert.equal(await page.isVisible('#empty'), true);
  await h.push(page, [gps]);
  assert.equal(await isOpen(), true);
  await h.push(page, 'not a list');
  assert.equal(await page.isVisible('#empty'), true);
});

test('names with markup characters show literally everywhere and go back unchanged', async () => {
  const page = await h.open();
  const nasty = `/tmp/a&b <i>x</i> "q" 'z' {n}.jpg`;
  const name = nasty.split('/').pop();
  const gps = fx.gpsPhoto(nasty);
  gps.fields.push(fx.f('Other', '<b>Key</b>', '<img src=x onerror="window.__pwned=1">'));
  gps.groups.Other = 1;
  await h.push(page, [gps, fx.unreadable('/tmp/<u>&.txt', '<script>bad()</script>'), { path: '/tmp/<em>p</em>.jpg', name: '<em>p</em>.jpg', pending: true }]);
  assert.equal(await page.$$eval('#cards i, #cards u, #cards em, #cards script, #cards .fval img', (e) => e.length), 0);
  assert.equal(await text(page, '#cards .cname'), name);
  assert.equal(await attrOf(page, '#cards .card', 'data-path'), nasty);
  assert.equal(await attrOf(page, '#cards .scrub-btn', 'aria-label'), `Scrub ${name}`);
  assert.equal(await attrOf(page, '#cards .csel input', 'aria-label'), `Select ${name} to scrub`);
  assert.equal(await attrOf(page, '#cards .orig .obtn', 'aria-label'), `Show ${name} in File Explorer`);
  const other = await page.$$eval('#cards .grp', (gs) => {
    const g = gs.find((x) => x.querySelector('.gname').textContent === 'Other');
    return [g.querySelector('.fkey').dataset.tip, g.querySelector('.fkey').textContent, g.querySelector('.fval').textContent];
  });
  assert.deepEqual(other, ['<b>Key</b>', '<b>Key</b>', '<img src=x onerror="window.__pwned=1">']);
  assert.equal(await text(page, '#cards .card:nth-child(3)'), 'Reading <em>p</em>.jpg…');
  assert.equal(await text(page, '#cards .card:nth-child(2) .cnote'), '<script>bad()</script>');
  await page.click('#cards .scrub-btn');
  await page.click('#cards .orig .obtn');
  await page.click('#cards .card:nth-child(2) .hbtn');
  assert.deepEqual(await h.calls(page, 'scrub_file'), [[nasty]]);
  assert.deepEqual(await h.calls(page, 'reveal_path'), [[nasty]]);
  assert.deepEqual(await h.calls(page, 'remove_file'), [['/tmp/<u>&.txt']]);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
});

test('a running scrub keeps its button disabled across redraws and is sent once', async () => {
  const page = await h.open({ hold: ['scrub_file'] });
  const gps = fx.gpsPhoto();
  await h.push(page, [gps]);
  await page.click('#cards .scrub-btn');
  await h.push(page, [gps]);
  assert.equal(await page.$eval('#cards .scrub-btn', (b) => b.disabled), true);
  await page.$eval('#cards .scrub-btn', (b) => { b.disabled = false; b.click(); });
  assert.equal((await h.calls(page, 'scrub_file')).length, 1);
  await page.evaluate(() => window.__pending[0].resolve('{"ok":false}'));
  await page.waitForFunction(() => !document.querySelector('#cards .scrub-btn').disabled);
  await h.push(page, [Object.assign({}, gps, { scrubError: 'Scrub failed' })]);
  assert.equal(await text(page, '#cards .errbox'), 'Scrub failed');
});

test('cleaned cards: badge, result banner, in-place backup names', async () => {
  const page = await h.open();
  const copy = Object.assign(fx.gpsPhoto('/p/a.jpg'), {
    scrubbed: true,
    result: { outName: 'a (scrubbed).jpg', outPath: '/p/a (scrubbed).jpg', removed: 4, sensitiveRemoved: 3, inPlace: false },
  });
  const inPlace = Object.assign(fx.gpsPhoto('/p/b.jpg'), {
    scrubbed: true, result: { outName: 'b.jpg', outPath: '/p/b.jpg', removed: 1, sensitiveRemoved: 0, inPlace: true,
      backupName: '', backupPath: '' },
  });
  const named = Object.assign(fx.gpsPhoto('/p/c.jpg'), {
    scrubbed: true, result: { outName: 'c.jpg', outPath: '/p/c.jpg', removed: 2, inPlace: true,
      backupName: 'c (original).jpg', backupPath: '/p/c (original).jpg' },
  });
  const readOnly = Object.assign(fx.authoredDoc('/p/d.docx'), { scrubbable: false });
  await h.push(page, [copy, inPlace, named, readOnly]);
  const c1 = '#cards .card:nth-child(1)';
  assert.equal(await page.$$eval(`${c1} .badge.bad, ${c1} .scrub-btn, ${c1} .csel input`, (e) => e.length), 0);
  assert.equal(await text(page, `${c1} .badge.ok`), 'Cleaned');
  assert.equal(await text(page, `${c1} .rtext`), 'Cleaned — 4 removed → clean copy saveda (scrubbed).jpg');
  assert.equal(await attrOf(page, `${c1} .rout`, 'data-tip'), '/p/a (scrubbed).jpg');
  assert.equal(await text(page, '#cards .card:nth-child(2) .rtext'), 'Cleaned — 1 removed → original replacedbackup: saved');
  assert.equal(await text(page, '#cards .card:nth-child(3) .rsub'), 'backup: c (original).jpg');
  await page.click(`${c1} .result .obtn`);
  assert.deepEqual(await h.calls(page, 'reveal_path'), [['/p/a (scrubbed).jpg']]);
  assert.equal(await text(page, '#cards .card:nth-child(4) .note'),
    "Quietfile can read this file's metadata but can't rewrite this format yet.");
  assert.equal(await page.$$eval('#cards .card:nth-child(4) .scrub-btn', (e) => e.length), 0);
});

test('after a clean the card says what the copy still carries; a sensitive field kept is never a success', async () => {
  const page = await h.open();
  const f = fx.f;
  const cleaned = (m, result) => Object.assign(m, { scrubbed: true, result: Object.assign({ outName: 'x (scrubbed)',
    outPath: '/p/x (scrubbed)', inPlace: false, checked: true }, result) });
  const gpsKept = [f('Location', 'GPS position', '48.8584, 2.2945', true), f('Device', 'Camera maker', 'present', true),
    f('Device', 'Camera model', 'Canon EOS R5', true), f('Device', 'Lens', '24-70', true), f('Identity', 'Artist', 'Jane', true)];
  const officeKept = [f('Device', 'Application', 'Microsoft Office Word', true), f('Device', 'App version', '16.0', true),
    f('Other', 'Template', 'Normal.dotm'), f('History', 'Revision', '12', true)];
  const cases = [
    { name: 'location only, location in XMP', model: cleaned(fx.gpsPhoto('/p/a.jpg'), { removed: 0, sensitiveRemoved: 0, kept: 5,
      keptFields: gpsKept, sensitiveKept: 5, gpsOnly: true }),
      badge: 'warn', badgeText: '5 sensitive kept', warn: true,
      head: 'Nothing removed — location only keeps the rest · 5 kept', kept: [5, 5] },
    { name: 'office keeps its application fields', model: cleaned(fx.authoredDoc('/p/b.docx'), { removed: 5, sensitiveRemoved: 2,
      kept: 4, keptFields: officeKept, sensitiveKept: 3 }),
      badge: 'warn', badgeText: '3 sensitive kept', warn: true, head: 'Cleaned — 5 removed · 4 kept', kept: [4, 3] },
    { name: 'only timestamps stay', model: cleaned(fx.gpsPhoto('/p/c.jpg'), { removed: 3, sensitiveRemoved: 3, kept: 1,
      keptFields: [f('Timestamps', 'Taken', '2024-06-01 10:12')], sensitiveKept: 0 }),
      badge: 'ok', badgeText: 'Cleaned', warn: false, head: 'Cleaned — 3 removed · 1 kept', kept: [1, 0] },
    // In place the card's own groups are the replaced file's findings: no second list.
    { name: 'in place', model: cleaned(fx.timestampsOnly('/p/d.png'), { removed: 4, sensitiveRemoved: 3, kept: 2, inPlace: true,
      keptFields: [f('Timestamps', 'Taken', '2024-06-01 10:12'), f('Timestamps', 'Modified', '2024-06-02 08:00')],
      sensitiveKept: 0, backupName: 'd (original).png' }),
      badge: 'ok', badgeText: 'Cleaned', warn: false, head: 'Cleaned — 4 removed · 2 kept', kept: [0, 0] },
    // A damaged picture kept as it was: the result says so under the copy's name.
    { name: 'damaged picture kept', model: cleaned(fx.gpsPhoto('/p/f.jpg'), { removed: 3, sensitiveRemoved: 3, kept: 0,
      keptFields: [], sensitiveKept: 0, note: 'The picture itself is damaged; the clean copy keeps it exactly as it was.' }),
      badge: 'ok', badgeText: 'Cleaned', warn: false, head: 'Cleaned — 3 removed', kept: [0, 0],
      note: 'The picture itself is damaged; the clean copy keeps it exactly as it was.' },
  ];
  await h.push(page, cases.map((c) => c.model));
  for (const [i, c] of cases.entries()) {
    const card = `#cards .card:nth-child(${i + 1})`;
    const got = await page.$eval(card, (el) => ({
      badges: Array.from(el.querySelectorAll('.cacts .badge')).map((b) => [b.className.replace('badge ', ''), b.textContent]),
      warn: el.querySelector('.result').classList.contains('warn'),
      head: el.querySelector('.rtext').firstChild.textContent + el.querySelector('.rtext').childNodes[1].textContent.split(' → ')[0],
      kept: [el.querySelectorAll('.kept .kf').length, el.querySelectorAll('.kept .kf.sens').length],
      keys: Array.from(el.querySelectorAll('.kept .kkey')).map((k) => k.textContent),
      keptColour: el.querySelector('.kept .kf:not(.sens) .kval') && getComputedStyle(el.querySelector('.kept .kf:not(.sens) .kval')).color,
      note: el.querySelector('.rnote') && el.querySelector('.rnote').textContent,
    }));
    assert.deepEqual(got.badges, [[c.badge, c.badgeText]], c.name);
    assert.equal(got.warn, c.warn, c.name);
    assert.equal(got.head, c.head, c.name);
    assert.deepEqual(got.kept, c.kept, c.name);
    assert.equal(got.note, c.note || null, c.name);
    if (c.kept[0]) assert.deepEqual(got.keys, c.model.result.keptFields.map((x) => x.key), c.name);
    // A field kept by design that reveals nothing reads like any other value.
    if (c.kept[0] > c.kept[1]) assert.equal(got.keptColour, 'rgb(29, 29, 31)', c.name);
  }
  // The in-place row's new findings are what the headline counts.
  await h.push(page, [fx.gpsPhoto('/p/e.jpg')]);
  assert.equal(await text(page, '#privacyBanner .pb-head'), 'This file reveals your location');
  await h.push(page, [cleaned(fx.timestampsOnly('/p/e.jpg'), { removed: 3, sensitiveRemoved: 3, kept: 2, inPlace: true,
    sensitiveKept: 0, keptFields: [] })]);
  assert.equal(await text(page, '#privacyBanner .pb-head'), 'Nothing sensitive left');
  assert.equal(await text(page, '#privacyBanner .pb-line'), '1 of 1 file cleaned');
  assert.deepEqual(page.errors, []);
});

test('ticking a card never moves the headline or the cards', async () => {
  for (const [lang, width] of [['en', 1000], ['de', 1000], ['de', 820], ['fr', 900]]) {
    const page = await h.open({ answers: { get_i18n: h.i18nAnswer(lang, lang) } }, { viewport: { width, height: 760 } });
    await h.push(page, [fx.gpsPhoto('/p/a.jpg'), fx.authoredDoc('/p/b.docx'), fx.gpsPhoto('/p/c.jpg')]);
    // Layout boxes, not painted ones: the cards' entrance motion is no movement.
    const layout = () => page.evaluate(() => {
      const box = (el) => [el.offsetLeft, el.offsetTop, el.offsetWidth, el.offsetHeight].join(',');
      return { banner: box(document.getElementById('privacyBanner')), button: box(document.querySelector('#privacyBanner button')),
        cards: Array.from(document.querySelectorAll('#cards .card')).map(box) };
    });
    const before = await layout();
    await page.click('#cards .card:nth-child(1) .csel input');
    const label = await text(page, '#privacyBanner button .pb-lbls > :not(.off)');
    assert.equal(label, h.catalogue(lang)['Scrub selected'], `${lang} ${width}`);
    assert.deepEqual(await layout(), before, `${lang} at ${width}px`);
    await page.click('#cards .card:nth-child(1) .csel input');
    assert.deepEqual(await layout(), before, `${lang} at ${width}px, unticked`);
    await page.close();
  }
});

test('Delete on a focused card moves focus to the next card, the previous at the end, and keeps the scroll', async () => {
  const page = await h.open({}, { viewport: { width: 1000, height: 600 } });
  const list = ['a', 'b', 'c', 'd', 'e', 'f'].map((n) => fx.gpsPhoto(`/p/${n}.jpg`));
  list.splice(2, 0, fx.unreadable('/p/notes.txt'));
  await h.push(page, list);
  const focused = () => page.evaluate(() => {
    const el = document.activeElement;
    const card = el.closest('.card[data-path]');
    return card ? card.dataset.path + ' ' + (el.dataset.act || '') : el.tagName;
  });
  const del = async (path) => {
    await page.focus(`#cards .card[data-path="${path}"] .cbtn`);
    await page.$eval('#main', (m) => { m.scrollTop = 400; });
    const top = await page.$eval('#main', (m) => m.scrollTop);
    await page.keyboard.press('Delete');
    assert.deepEqual((await h.calls(page, 'remove_file')).pop(), [path]);
    list.splice(list.findIndex((m) => m.path === path), 1);
    await h.push(page, list);
    return top;
  };
  const top = await del('/p/b.jpg');
  assert.equal(await focused(), '/p/notes.txt remove', 'the next card, through its only control');
  assert.equal(await page.$eval('#main', (m) => m.scrollTop), top);
  await del('/p/f.jpg');
  assert.equal(await focused(), '/p/e.jpg toggle', 'the last card gone: the one before it');
  // A redraw for any other reason keeps the focused control itself.
  await page.focus('#cards .card[data-path="/p/d.jpg"] .chev');
  await h.push(page, list);
  assert.equal(await focused(), '/p/d.jpg toggle');
  assert.equal(await page.$eval(':focus', (el) => el.className), 'chev');
});

test('layout faults: language names whole, no separator starting a line, the page\'s own tooltips', async () => {
  // Every language name shows whole, the chosen one with its check mark too.
  const langs = await h.open({ answers: { get_i18n: h.i18nAnswer('pt-BR', 'pt-BR') } });
  await langs.click('#langBtn');
  await langs.waitForFunction(() => document.getElementById('langM').classList.contains('show'));
  assert.deepEqual(await langs.$$eval('.lang-name', (e) => e.filter((x) => x.scrollWidth > x.clientWidth)
    .map((x) => x.textContent)), []);

  // German at the window's minimum size wraps the options bar; a separator shows only between
  // two groups of one line.
  const de = await h.open({ answers: { get_i18n: h.i18nAnswer('de', 'de') } }, { viewport: { width: 820, height: 600 } });
  await h.push(de, [fx.gpsPhoto()]);
  const bar = await de.evaluate(() => {
    const items = Array.from(document.getElementById('optbar').children);
    const line = (el) => Math.round(el.getBoundingClientRect().top + el.getBoundingClientRect().height / 2);
    return {
      lines: new Set(items.map(line)).size,
      seps: items.filter((el) => el.classList.contains('sep-before')).map((el) => ({
        drawn: getComputedStyle(el, '::before').display !== 'none',
        between: line(el) === line(el.previousElementSibling),
      })),
    };
  });
  assert.ok(bar.lines > 1, 'the bar wraps at this size');
  for (const s of bar.seps) assert.equal(s.drawn, s.between, JSON.stringify(bar));

  // The tooltip follows the state while it shows, and no element asks for a native one.
  const page = await h.open();
  await h.push(page, [fx.gpsPhoto(), fx.unreadable(), Object.assign(fx.gpsPhoto('/p/x.jpg'), { scrubbed: true,
    result: { outName: 'x (scrubbed).jpg', outPath: '/p/x (scrubbed).jpg', removed: 3, inPlace: false } })]);
  await page.hover('#themeBtn');
  await page.waitForFunction(() => !document.getElementById('qtip').hidden);
  assert.equal(await text(page, '#qtip'), 'Appearance: System');
  await page.evaluate(() => cycleTheme());
  await page.waitForFunction(() => document.getElementById('qtip').textContent === 'Appearance: Light');
  await page.click('#themeBtn');
  assert.equal(await page.$eval('#qtip', (el) => el.hidden), true, 'a press hides it');
  // The press redrew the button's icon under the resting pointer; the tip stays away.
  await page.waitForTimeout(800);
  assert.equal(await page.$eval('#qtip', (el) => el.hidden), true, 'a press keeps it hidden');
  await page.hover('#helpBtn');
  await page.waitForFunction(() => document.getElementById('qtip').textContent === 'How Quietfile works'
    && !document.getElementById('qtip').hidden);
  await page.keyboard.press('?');
  assert.equal(await page.$eval('#qtip', (el) => el.hidden), true, 'never over a dialog');
  const z = await page.evaluate(() => [getComputedStyle(document.getElementById('qtip')).zIndex,
    getComputedStyle(document.getElementById('keys')).zIndex].map(Number));
  assert.ok(z[0] < z[1], `tooltip ${z[0]} below dialogs ${z[1]}`);
  assert.deepEqual(await page.$$eval('[title]', (e) => e.map((x) => x.outerHTML.slice(0, 80))), []);
  assert.deepEqual(page.errors, []);
});

test('privacy headline picks the gravest statement and announces itself', async () => {
  const page = await h.open();
  const doc = (p) => fx.authoredDoc(p);
  const cases = [
    { list: [fx.gpsPhoto()], head: 'This file reveals your location',
      line: '1 of 1 reveals your location · 1 of 1 exposes your device.' },
    { list: [doc('/d/1.docx'), doc('/d/2.docx'), fx.timestampsOnly()], head: '2 of 3 files carry your name',
      line: '2 of 3 carry your name · 2 of 3 still hold edit history.' },
    { list: [Object.assign(fx.timestampsOnly('/x.png'), { sensitiveCount: 1 }), fx.timestampsOnly()],
      head: '1 of 2 files is carrying hidden data', line: '.' },
    { list: [fx.timestampsOnly(), fx.unreadable()], head: 'Nothing sensitive found',
      line: "This file doesn't reveal your location, name, or device." },
    { list: [fx.timestampsOnly('/1.png'), fx.timestampsOnly('/2.png'), fx.timestampsOnly('/3.png')],
      head: 'Nothing sensitive found', line: 'None of these 3 files reveal your location, name, or device.' },
  ];
  for (const c of cases) {
    await h.push(page, c.list);
    assert.equal(await text(page, '#privacyBanner .pb-head'), c.head);
    assert.equal(await text(page, '#privacyBanner .pb-line'), c.line);
  }
  assert.equal(await page.$$eval('#privacyBanner button', (e) => e.length), 0, 'a safe headline has no button');

  await h.push(page, [fx.unreadable(), fx.pending('/w.jpg')]);
  assert.equal(await page.isVisible('#privacyBanner'), false);

  await h.push(page, [fx.gpsPhoto('/a.jpg'), fx.gpsPhoto('/b.jpg')]);
  assert.equal(await text(page, '#privacyBanner button .pb-lbls > :not(.off)'), 'Scrub all');
  // Its name is what it shows.
  assert.equal(await attrOf(page, '#privacyBanner button', 'aria-label'), 'Scrub all');
  await page.click('#cards .card:nth-child(2) .csel input');
  assert.equal(await text(page, '#privacyBanner button .pb-lbls > :not(.off)'), 'Scrub selected');
  assert.equal(await attrOf(page, '#privacyBanner button', 'aria-label'), 'Scrub selected');
  await page.evaluate(() => announcePrivacySummary());
  await page.waitForFunction(() => document.getElementById('live').textContent !== '');
  assert.equal(await text(page, '#live'),
    '2 of 2 files reveal your location. 2 of 2 reveal your location · 2 of 2 expose your device.');
});

test('field values: only the engine\'s prose values are translated', async () => {
  const page = await h.open({ answers: { get_i18n: h.i18nAnswer('fr') } });
  await h.push(page, [fx.gpsPhoto()]);
  const vals = await page.$$eval('#cards .fval', (e) => e.map((x) => x.textContent));
  assert.ok(vals.includes('présent'), vals.join());
  assert.ok(vals.includes('Canon EOS R5'));
  assert.equal(await text(page, '#cards .cmeta'), 'IMAGE · 2.0 KB · 4 champs cachés');
});

test('category labels come from the initial state, translated; an unnamed category shows in capitals', async () => {
  const page = await h.open({ answers: {
    get_i18n: h.i18nAnswer('de'),
    get_initial_state: h.stateAnswer({ categoryLabels: { image: 'SNAPSHOT', office: 'IMAGE' } }),
  } });
  await h.push(page, [fx.gpsPhoto(), fx.authoredDoc(), fx.readable('/home/u/book.epub', [], { category: 'ebook' })]);
  const kinds = await page.$$eval('#cards .cmeta', (els) => els.map((e) => e.textContent.split(' · ')[0]));
  assert.deepEqual(kinds, ['SNAPSHOT', 'BILD', 'EBOOK']);
});

/* ---------- Translation ---------- */

test('plural rules and lookups', async () => {
  const page = await h.open();
  const forms = await page.evaluate(() => {
    const pick = (lang, ns, arr) => {
      LANG = lang;
      L = { k: arr || ['0', '1', '2'] };
      return ns.map((n) => tp('k', n));
    };
    return {
      ru: pick('ru', [1, 21, 2, 3, 4, 22, 104, 0, 5, 11, 12, 14, 111]),
      pl: pick('pl', [1, 21, 22, 12, 0]),
      fr: pick('fr', [0, 1, 2]),
      ptBR: pick('pt-BR', [0, 1, 2]),
      en: ['en', 'es', 'de', 'it', 'nl', 'xx'].map((l) => pick(l, [0, 1, 2]).join('')),
      cjk: ['ja', 'zh-Hans', 'ko', 'tr'].map((l) => pick(l, [0, 1, 2, 5, 21]).join('')),
      short: pick('ru', [5], ['a', 'b']),
      text: (() => { LANG = 'ru'; L = { k: 'plain {n}' }; return tp('k', 7); })(),
      missing: (() => { L = {}; return tp('{n} files', 3); })(),
      braces: (() => { L = {}; return t('Reading <b>{name}</b>…', { name: 'x{n}' }); })(),
      keep: (() => { L = {}; return t('{a} and {b}', { a: 1 }); })(),
      labels: ['auto', 'en', 'pt-BR', 'zh-Hans', 'sr-Latn-RS'].map(codeLabel),
    };
  });
  assert.deepEqual(forms.ru, ['0', '0', '1', '1', '1', '1', '1', '2', '2', '2', '2', '2', '2']);
  assert.deepEqual(forms.pl, ['0', '2', '1', '2', '2']);
  assert.deepEqual(forms.fr, ['0', '0', '1']);
  assert.deepEqual(forms.ptBR, ['0', '0', '1']);
  assert.deepEqual(forms.en, Array(6).fill('101'));
  assert.deepEqual(forms.cjk, Array(4).fill('00000'));
  assert.deepEqual(forms.short, ['b'], 'a two-form array under a three-form rule gives its second form');
  assert.equal(forms.text, 'plain 7');
  assert.equal(forms.missing, '3 files');
  assert.equal(forms.braces, 'Reading <b>x{n}</b>…');
  assert.equal(forms.keep, '1 and {b}');
  assert.deepEqual(forms.labels, ['AUTO', 'EN', 'PT-BR', 'ZH-HANS', 'SR-LATN']);
});

test('language dialog: focus, keyboard, choosing German keeps the update badge name', async () => {
  const page = await h.open({
    languageAnswers: { de: h.i18nAnswer('de', 'de'), auto: h.i18nAnswer('ru', 'auto') },
  });
  await page.evaluate(() => setUpdateBadge(true));
  assert.equal(await attrOf(page, '#langBtn', 'aria-label'), 'Language: English (click to change)');
  await page.focus('#langBtn');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.activeElement && document.activeElement.classList.contains('lang-item'));
  assert.equal(await page.evaluate(() => document.activeElement.dataset.code), 'auto', 'the current entry takes focus');
  assert.equal(await page.evaluate(() => document.getElementById('app').inert), true);
  const items = await page.$$eval('#langGrid .lang-item', (els) => els.map((e) => e.textContent));
  assert.equal(items[0], 'AUTOAuto — match Windows✓');
  assert.equal(items.length, 14);
  assert.equal(items[4], 'DEDeutsch');

  // Tab cycles inside the dialog, from the languages to Close and back; the card is no stop.
  await page.keyboard.press('Shift+Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'langClose');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.code), 'auto');
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#langM'), false);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'langBtn', 'focus returns');

  await page.click('#langBtn');
  await page.mouse.click(5, 5); // the backdrop dismisses
  assert.equal(await page.isVisible('#langM'), false);
  assert.equal(await page.evaluate(() => document.getElementById('app').inert), false);

  await page.click('#langBtn');
  await page.click('#langGrid [data-code="de"]');
  await page.waitForFunction(() => document.documentElement.lang === 'de');
  assert.deepEqual(await h.calls(page, 'set_language'), [['de']]);
  assert.equal(await page.isVisible('#langM'), false);
  assert.equal(await text(page, '#toastMsg'), 'Sprache geändert');
  assert.equal(await attrOf(page, '#foot-updates', 'aria-label'), 'Update verfügbar – zum Herunterladen klicken');
  assert.equal(await text(page, '#foot-help span'), 'Hilfe');
  assert.equal(await attrOf(page, '#langBtn', 'aria-label'), 'Sprache: Deutsch (zum Ändern klicken)');

  await page.click('#langBtn');
  await page.click('#langGrid [data-code="auto"]');
  await page.waitForFunction(() => document.documentElement.lang === 'ru');
  assert.deepEqual((await h.calls(page, 'set_language')).pop(), ['auto']);
  assert.equal(await text(page, '#langCode'), 'RU', 'the tag shows the resolved language');
  await page.click('#langBtn');
  assert.equal(await attrOf(page, '#langGrid .lang-item.on', 'data-code'), 'auto');
  assert.equal(await attrOf(page, '#langGrid .lang-item.on', 'aria-current'), 'true');
});

test('a failed language change leaves everything; an unparsable answer still closes', async () => {
  const page = await h.open();
  await page.evaluate(() => {
    window.quietfile.api = new Proxy(window.quietfile.api, {
      get(target, name) {
        if (name === 'set_language') {
          return (code) => (code === 'de' ? Promise.reject(new Error('x'))
            : Promise.resolve(code === 'it' ? '{"lang":"it","strings":{}}' : 'not json'));
        }
        return target[name];
      },
    });
  });
  await page.click('#langBtn');
  await page.click('#langGrid [data-code="de"]');
  await page.waitForTimeout(100);
  assert.equal(await page.isVisible('#langM'), true);
  assert.equal(await attrOf(page, 'html', 'lang'), 'en');
  await page.click('#langGrid [data-code="fr"]');
  await page.waitForFunction(() => !document.getElementById('langM').classList.contains('show'));
  assert.equal(await attrOf(page, 'html', 'lang'), 'en');
  // An answer without a language list keeps the list; the chosen code stands in for the preference.
  await page.click('#langBtn');
  await page.click('#langGrid [data-code="it"]');
  await page.waitForFunction(() => document.documentElement.lang === 'it');
  await page.click('#langBtn');
  assert.equal(await page.$$eval('#langGrid .lang-item', (e) => e.length), 14);
  assert.equal(await attrOf(page, '#langGrid .lang-item.on', 'data-code'), 'it');
});

test('Linux wording for texts that name Windows or File Explorer', async () => {
  const page = await h.open({ answers: { get_initial_state: h.stateAnswer({ platform: 'linux' }) } });
  const done = Object.assign(fx.gpsPhoto('/p/a.jpg'), {
    scrubbed: true, result: { outName: 'a (scrubbed).jpg', outPath: '/p/a (scrubbed).jpg', removed: 4, inPlace: false },
  });
  await h.push(page, [done]);
  assert.equal(await text(page, '#cards .orig .obtn'), 'Show original in file manager');
  assert.equal(await attrOf(page, '#cards .orig .obtn', 'aria-label'), 'Show a.jpg in the file manager');
  assert.equal(await text(page, '#cards .result .obtn'), 'Show in file manager');
  await page.click('#langBtn');
  assert.equal(await text(page, '#langGrid .lang-item.auto .lang-name'), 'Auto — match system');
  await page.keyboard.press('Escape');
  await page.click('#helpBtn');
  assert.equal(await page.isVisible('#help .only-linux'), true);
  assert.equal(await page.isVisible('#help .only-windows'), false);
});

/* ---------- Content policy ---------- */

// What a sink that forgot to escape would let in: markup with an inline handler, a script element
// and a javascript: link. The page's own script ran (it drew the page); none of these may.
test('the policy runs the page\'s own script and refuses injected ones', async () => {
  const page = await h.open();
  const outcome = await page.evaluate(async () => {
    const refused = [];
    document.addEventListener('securitypolicyviolation', (e) => refused.push(e.violatedDirective));
    const host = document.createElement('div');
    host.innerHTML = '<img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" onload="window.__ran = \'onload\'">'
      + '<img src="x:" onerror="window.__ran = \'onerror\'">'
      + '<a id="jsLink" href="javascript:window.__ran=\'link\'">x</a>';
    document.body.appendChild(host);
    const s = document.createElement('script');
    s.textContent = "window.__ran = 'script'";
    document.body.appendChild(s);
    document.getElementById('jsLink').click();
    await new Promise((r) => setTimeout(r, 300));
    return { ran: window.__ran, refused };
  });
  assert.equal(outcome.ran, undefined);
  assert.ok(outcome.refused.some((d) => d.startsWith('script-src')), JSON.stringify(outcome.refused));
  assert.equal(await page.isVisible('#foot-updates'), true);
  assert.deepEqual(page.errors, []);
});

/* ---------- Footer, layout and focus ---------- */

test('footer group order, hidden glyphs and actions', async () => {
  const page = await h.open();
  const order = await page.$$eval('.q-foot .q-foot-right > button', (els) => els.map((e) => e.id || e.className));
  assert.deepEqual(order, ['foot-updates', 'foot-help', 'foot-review', 'foot-tip', 'foot-shortcuts', 'orvo-mark']);
  assert.equal(await page.$$eval('.q-foot svg:not([aria-hidden="true"])', (e) => e.length), 0);
  assert.equal(await page.isVisible('#updBadge'), false);
  await page.click('#foot-help');
  await page.click('#foot-review');
  await page.click('#foot-tip');
  await page.click('.orvo-mark');
  const names = (await page.evaluate(() => window.__calls.map((c) => c.name)))
    .filter((n) => !['get_i18n', 'get_initial_state', 'get_files'].includes(n));
  assert.deepEqual(names, ['report_issue', 'open_review', 'open_tip', 'open_link']);
  const link = (await h.calls(page, 'open_link'))[0][0];
  assert.match(link, /^https:\/\/[a-z0-9.-]+\/$/);
  assert.equal(await attrOf(page, '.orvo-mark', 'aria-label'), 'Visit ' + new URL(link).host);
});

test('narrow windows: nothing scrolls sideways, footer wraps at 500, rows stack at 800', async () => {
  const list = [fx.gpsPhoto('/home/user/a-very-long-folder-name/and-an-even-longer-file-name-that-keeps-going.jpg'), fx.authoredDoc()];
  const narrow = await h.open({}, { viewport: { width: 500, height: 760 } });
  await h.push(narrow, list);
  const m = await narrow.evaluate(() => {
    const foot = document.querySelector('.q-foot');
    return {
      scroll: document.documentElement.scrollWidth - window.innerWidth,
      mainScroll: document.getElementById('main').scrollWidth - document.getElementById('main').clientWidth,
      justify: getComputedStyle(foot).justifyContent,
      groupJustify: getComputedStyle(document.querySelector('.q-foot-right')).justifyContent,
      wrap: getComputedStyle(foot).flexWrap + ' ' + getComputedStyle(document.querySelector('.q-foot-right')).flexWrap,
      outside: Array.from(foot.querySelectorAll('button')).filter((b) => b.getBoundingClientRect().right > window.innerWidth).length,
    };
  });
  assert.ok(m.scroll <= 0 && m.mainScroll <= 0, JSON.stringify(m));
  assert.equal(m.justify, 'center');
  assert.equal(m.groupJustify, 'center');
  assert.equal(m.wrap, 'wrap wrap');
  assert.equal(m.outside, 0);
  await h.shot(narrow, 'cards-light-500');

  const mid = await h.open({}, { viewport: { width: 800, height: 760 } });
  await h.push(mid, list);
  const cols = (p) => p.$eval('#cards .mrow-f', (e) => getComputedStyle(e).gridTemplateColumns.split(' ').length);
  assert.equal(await cols(mid), 1);
  const wide = await h.open();
  await h.push(wide, list);
  assert.equal(await cols(wide), 2);
});

test('keyboard focus shows the focus ring and reaches the card controls', async () => {
  const page = await h.open();
  await h.push(page, [fx.gpsPhoto()]);
  const seen = [];
  for (let i = 0; i < 19; i++) { // header, options bar, headline button, then the card
    await page.keyboard.press('Tab');
    // Let the ring's 1 ms reduced-motion transition finish; on a busy machine that takes longer
    // than a fixed pause. A ring that never settles still fails the check below.
    await page.waitForFunction(() => {
      const s = getComputedStyle(document.activeElement);
      return s.outlineStyle === 'solid' && s.outlineOffset === '2px';
    }, null, { timeout: 2000 }).catch(() => {});
    seen.push(await page.evaluate(() => {
      const el = document.activeElement;
      const s = getComputedStyle(el);
      // Chromium computes outline widths in whole pixels, so the 2.5px ring reads as 2px here.
      return { id: el.id || el.className, ring: [s.outlineStyle, s.outlineColor, s.outlineOffset].join(' ') };
    }));
  }
  const ids = seen.map((s) => s.id);
  for (const want of ['langBtn', 'themeBtn', 'helpBtn', 'cbtn', 'primary scrub-btn', 'chev']) {
    assert.ok(ids.includes(want), `${want} in ${ids.join(', ')}`);
  }
  for (const s of seen) assert.equal(s.ring, 'solid rgb(20, 18, 26) 2px', s.id);
  await page.focus('#cards .cbtn');
  await page.keyboard.press('Enter');
  assert.equal(await page.$eval('#cards .card', (el) => el.classList.contains('open')), false);
  await page.keyboard.press(' ');
  assert.equal(await page.$eval('#cards .card', (el) => el.classList.contains('open')), true);
});

test('forced colours paint primary buttons with the system highlight', async () => {
  const page = await h.open();
  await h.push(page, [fx.gpsPhoto()]);
  await page.emulateMedia({ forcedColors: 'active' });
  // The button's colours are transitioned: on a busy machine the first frames still show the old
  // one, so wait (bounded) for the switch before comparing.
  await page.waitForFunction(() => {
    const probe = document.createElement('div');
    probe.style.color = 'Highlight';
    document.body.append(probe);
    const want = getComputedStyle(probe).color;
    probe.remove();
    return getComputedStyle(document.querySelector('#cards .scrub-btn')).backgroundColor === want;
  }, null, { timeout: 3000 }).catch(() => {});
  const c = await page.evaluate(() => {
    const probe = document.createElement('div');
    probe.style.color = 'Highlight';
    document.body.append(probe);
    const want = getComputedStyle(probe).color;
    probe.remove();
    return { want, got: getComputedStyle(document.querySelector('#cards .scrub-btn')).backgroundColor };
  });
  assert.equal(c.got, c.want);
});

/* ---------- Screenshots ---------- */

test('screenshots: empty state and a list, light and dark', async () => {
  const list = [fx.gpsPhoto(), fx.authoredDoc(), fx.timestampsOnly(), fx.unreadable(),
    Object.assign(fx.timestampsOnly('/home/u/Pictures/clean.png'), {
      scrubbed: true, result: { outName: 'clean (scrubbed).png', outPath: '/home/u/Pictures/clean (scrubbed).png', removed: 2, inPlace: false },
    })];
  for (const scheme of ['light', 'dark']) {
    const page = await h.open({}, { colorScheme: scheme });
    await h.shot(page, `empty-${scheme}-1000`);
    await h.push(page, list);
    await page.click('#cards .card:nth-child(2) .csel input');
    await h.shot(page, `cards-${scheme}-1000`);
    if (scheme === 'dark') {
      const narrow = await h.open({}, { colorScheme: scheme, viewport: { width: 500, height: 760 } });
      await h.push(narrow, list);
      await h.shot(narrow, `cards-${scheme}-500`);
    }
    assert.deepEqual(page.errors, []);
  }
});

/* ---------- Pushed changes and long lists ---------- */

test('pushed changes patch only their cards; only new cards animate; a gap asks for the whole list', async () => {
  const start = { version: 4, files: [fx.gpsPhoto('/p/a.jpg'), fx.pending('/p/b.jpg')] };
  const page = await h.open({ answers: { get_files: JSON.stringify(start) } });
  await page.waitForFunction(() => document.querySelectorAll('#cards .card').length === 2);
  const cards = () => page.evaluate(() => Array.from(document.querySelectorAll('#cards .card'), (el) => ({
    path: el.dataset.path || null, enter: el.classList.contains('enter'), kept: el === window.__first,
  })));
  await page.evaluate(() => { window.__first = document.querySelector('#cards .card'); });

  // b is read, c arrives: a keeps its element, b is rebuilt without animating, c animates in.
  await page.evaluate((rows) => window.patchFiles({ version: 5, removed: [], rows }),
    [fx.timestampsOnly('/p/b.jpg'), fx.pending('/p/c.jpg')]);
  let now = await cards();
  assert.deepEqual(now.map((c) => c.kept), [true, false, false]);
  assert.equal(now[1].path, '/p/b.jpg');
  assert.equal(now[1].enter, false);
  assert.equal(now[2].enter, true);
  assert.match(await text(page, '#privacyBanner .pb-head'), /1 of 2 files reveals your location/);

  // A stale change is ignored; a removal drops just its card.
  await page.evaluate(() => window.patchFiles({ version: 5, removed: ['/p/b.jpg'], rows: [] }));
  assert.equal((await cards()).length, 3);
  await page.evaluate(() => window.patchFiles({ version: 6, removed: ['/p/a.jpg'], rows: [] }));
  now = await cards();
  assert.deepEqual(now.map((c) => c.path), ['/p/b.jpg', null]);
  assert.equal(await text(page, '#privacyBanner .pb-head'), 'Nothing sensitive found');

  // A change that skips a version brings the whole list again (the answer above: a and b).
  assert.equal((await h.calls(page, 'get_files')).length, 1);
  await page.evaluate(() => window.patchFiles({ version: 9, removed: [], rows: [] }));
  await page.waitForFunction(() => document.querySelectorAll('#cards .card').length === 2
    && document.querySelector('#cards .card').dataset.path === '/p/a.jpg');
  assert.equal((await h.calls(page, 'get_files')).length, 2);
  // The list's version is the answer's now: 5 follows, and clearing empties the page.
  await page.evaluate(() => window.patchFiles({ version: 5, cleared: true, removed: [], rows: [] }));
  assert.equal(await page.isVisible('#empty'), true);
  assert.equal((await cards()).length, 0);
  assert.deepEqual(page.errors, []);
});

test('a long list keeps only the cards near the view, counts from the data, and opens a dialog over it', async () => {
  const page = await h.open();
  const many = Array.from({ length: 3000 }, (_, i) => fx.timestampsOnly('/p/f' + String(i).padStart(4, '0') + '.png'));
  many[2999] = fx.gpsPhoto('/p/last.jpg');
  await h.push(page, many);
  const inPage = () => page.evaluate(() => document.querySelectorAll('#cards .card').length);
  assert.ok(await inPage() < 100, 'only the cards near the view are built');
  assert.match(await text(page, '#qMeta'), /^3,?000 files/);
  assert.match(await text(page, '#privacyBanner .pb-head'), /1 of 3,?000 files reveals your location/);
  const below = await page.$eval('#cardsBelow', (el) => el.getBoundingClientRect().height);
  assert.ok(below > 3000 * 50, 'the cards below are stood for by their height');

  // Scrolled to the end, the last cards are built and the first ones gone.
  await page.$eval('#main', (el) => { el.scrollTop = el.scrollHeight; });
  await page.waitForFunction(() => !!document.querySelector('#cards .card[data-path="/p/last.jpg"]'));
  assert.equal(await page.$('#cards .card[data-path="/p/f0000.png"]'), null);
  assert.ok(await inPage() < 100);
  const gap = await page.$eval('#main', (el) => el.scrollHeight - el.scrollTop - el.clientHeight);
  assert.ok(gap < 5, 'the end of the list is the end of the scroll: ' + gap);

  await page.keyboard.press('?');
  assert.equal(await page.isVisible('#keys'), true);
  assert.equal(await page.evaluate(() => document.getElementById('app').inert), true);
  assert.deepEqual(page.errors, []);
});

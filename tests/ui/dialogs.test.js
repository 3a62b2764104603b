// Dialogs, the confirmation, the toast, the progress bar and the feedback prompts.
'use strict';

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const fx = require('./fixtures');

after(() => h.closeBrowser());

const text = (page, sel) => page.$eval(sel, (el) => el.textContent.trim());
const attrOf = (page, sel, a) => page.$eval(sel, (el, x) => el.getAttribute(x), a);
const active = (page) => page.evaluate(() => {
  const el = document.activeElement;
  return el ? el.id || el.className : null;
});
const focusOn = (page, id) => page.waitForFunction((x) => document.activeElement && document.activeElement.id === x, id);
const shown = (page, id) => page.$eval('#' + id, (el) => el.classList.contains('show'));
const inert = (page) => page.evaluate(() => document.getElementById('app').inert);

async function spyAnnouncements(page) {
  await page.evaluate(() => {
    window.__said = [];
    new MutationObserver(() => {
      const s = document.getElementById('live').textContent;
      if (s) window.__said.push(s);
    }).observe(document.getElementById('live'), { childList: true, characterData: true, subtree: true });
  });
}

/* ---------- Confirmation ---------- */

test('confirmation: defaults, description, Escape answers no and returns focus', async () => {
  const page = await h.open();
  await page.focus('#helpBtn');
  await page.evaluate(() => { window.__answer = confirmModal().then((v) => { window.__got = v; }); });
  await focusOn(page, 'confirmCancel');
  assert.equal(await text(page, '#confirmTitle'), 'Are you sure?');
  assert.equal(await text(page, '#confirmOk'), 'Confirm');
  assert.equal(await attrOf(page, '#confirmOk', 'class'), 'mbtn danger', 'dangerous unless danger is exactly false');
  assert.equal(await page.isVisible('#confirmMsg'), false);
  assert.equal(await attrOf(page, '#confirm', 'aria-describedby'), null);
  assert.equal(await inert(page), true);
  await page.keyboard.press('Escape');
  await page.evaluate(() => window.__answer);
  assert.equal(await page.evaluate(() => window.__got), false);
  assert.equal(await active(page), 'helpBtn');
  assert.equal(await inert(page), false);

  // A message describes the dialog; it is plain text.
  await page.evaluate(() => { window.__answer = confirmModal({ title: 'T <b>x</b>', message: '<i>m</i>', danger: 0 })
    .then((v) => { window.__got = v; }); });
  await focusOn(page, 'confirmCancel');
  assert.equal(await text(page, '#confirmMsg'), '<i>m</i>');
  assert.equal(await text(page, '#confirmTitle'), 'T <b>x</b>');
  assert.equal(await attrOf(page, '#confirm', 'aria-describedby'), 'confirmMsg');
  assert.equal(await attrOf(page, '#confirmOk', 'class'), 'mbtn danger');
  await page.click('#confirmOk');
  await page.evaluate(() => window.__answer);
  assert.equal(await page.evaluate(() => window.__got), true);
  // OK and Cancel with nothing pending do nothing.
  await page.evaluate(() => { confirmAccept(); confirmCancel(); });
  assert.deepEqual(page.errors, []);
});

test('confirmation over another dialog: a newer question answers the older no, the dialog below stays modal', async () => {
  const page = await h.open();
  await page.click('#helpBtn');
  await focusOn(page, 'helpClose');
  const answers = await page.evaluate(async () => {
    const got = [];
    const first = confirmModal({ title: 'first' }).then((v) => got.push(['first', v]));
    const second = confirmModal({ title: 'second', danger: false }).then((v) => got.push(['second', v]));
    await Promise.race([first, new Promise((r) => setTimeout(r, 1000))]); // never waits for ever
    return { got: got.slice(), title: document.getElementById('confirmTitle').textContent, second: !!second };
  });
  assert.deepEqual(answers.got, [['first', false]]);
  assert.equal(answers.title, 'second');
  await focusOn(page, 'confirmCancel');
  const z = await page.evaluate(() => [getComputedStyle(document.getElementById('confirm')).zIndex,
    getComputedStyle(document.getElementById('help')).zIndex]);
  assert.deepEqual(z, ['1200', '500']);
  // Escape goes to the confirmation first.
  await page.keyboard.press('Escape');
  assert.equal(await shown(page, 'confirm'), false);
  assert.equal(await shown(page, 'help'), true);
  assert.equal(await inert(page), true, 'the help dialog keeps the column inert');
  assert.equal(await active(page), 'helpClose');
  await page.keyboard.press('Escape');
  assert.equal(await inert(page), false);
});

/* ---------- Dialog keyboard and backdrop ---------- */

test('Tab cycles inside each dialog; clicks in the card stay, the backdrop dismisses', async () => {
  const page = await h.open();
  for (const d of [
    // The dialog's body is no Tab stop of its own: only its controls are.
    { open: '#helpBtn', id: 'help', first: 'helpClose', cycle: ['helpClose'] },
    { open: '#foot-shortcuts', id: 'keys', first: 'keysClose', cycle: ['keysClose'] },
    { open: null, id: 'rate', first: 'rateYes', cycle: ['rateYes', 'tlink', 'tlink'] },
    { open: null, id: 'tip', first: 'tipYes', cycle: ['tipYes', 'tlink', 'tlink'] },
  ]) {
    if (d.open) await page.click(d.open);
    else await page.evaluate((id) => window[id + 'Prompt']({}), d.id);
    await focusOn(page, d.first);
    const seen = [];
    for (let i = 0; i < d.cycle.length; i++) {
      await page.keyboard.press('Tab');
      seen.push(await active(page));
    }
    // From the first control Tab walks the rest and wraps back to the first.
    const start = d.cycle.indexOf(d.first);
    const want = d.cycle.map((_, i) => d.cycle[(start + 1 + i) % d.cycle.length]);
    assert.deepEqual(seen, want, d.id);
    await focusOn(page, d.first);
    await page.keyboard.press('Shift+Tab');
    assert.equal(await active(page), d.cycle[d.cycle.length - 1], `${d.id}: Shift+Tab from the first wraps to the last`);
    // Focus on nothing in the cycle: Tab goes to the first element of the cycle.
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press('Tab');
    assert.equal(await active(page), d.cycle[0], d.id);

    await page.click(`#${d.id} .mtitle`);
    assert.equal(await shown(page, d.id), true, `${d.id}: a click in the card keeps it`);
    await page.mouse.click(6, 6);
    assert.equal(await shown(page, d.id), false, `${d.id}: the backdrop dismisses`);
  }
  assert.deepEqual(await h.calls(page, 'rate_respond'), [['later']]);
  assert.deepEqual(await h.calls(page, 'tip_respond'), [['later']]);
  assert.equal(await inert(page), false);
});

test('every control of every dialog shows the focus ring when Tab reaches it', async () => {
  const page = await h.open({ answers: { check_updates: { ok: true, updateAvailable: false, current: '1.0.0' } } });
  await h.push(page, [fx.gpsPhoto()]);
  // Each dialog is opened the way a mouse user opens it: script then moves the focus.
  const dialogs = [
    { id: 'help', open: () => page.click('#helpBtn') },
    { id: 'keys', open: () => page.click('#foot-shortcuts') },
    { id: 'langM', open: () => page.click('#langBtn') },
    { id: 'upd', open: () => page.click('#foot-updates') },
    { id: 'confirm', open: () => page.click('#clearBtn') },
    { id: 'rate', open: () => page.evaluate(() => { ratePrompt(); promptWhenQuiet(); }) },
    { id: 'tip', open: () => page.evaluate(() => { tipPrompt(); promptWhenQuiet(); }) },
  ];
  for (const d of dialogs) {
    await d.open();
    await page.waitForFunction((id) => document.getElementById(id).classList.contains('show')
      && document.getElementById(id).contains(document.activeElement), d.id);
    const count = await page.evaluate((id) => focusCycle(document.getElementById(id)).length, d.id);
    const seen = new Set();
    for (let i = 0; i < count; i++) {
      await page.keyboard.press('Tab');
      // The ring settles after its 1 ms reduced-motion transition; one that never comes still fails below.
      await page.waitForFunction(() => getComputedStyle(document.activeElement).outlineOffset === '2px', null,
        { timeout: 2000 }).catch(() => {});
      const r = await page.evaluate((id) => {
        const el = document.activeElement;
        const s = getComputedStyle(el);
        return { inside: document.getElementById(id).contains(el), name: el.id || el.className || el.tagName,
          index: focusCycle(document.getElementById(id)).indexOf(el),
          // Chromium computes outline widths in whole pixels, so the 2.5px ring reads as 2px here.
          ring: [s.outlineStyle, s.outlineColor, s.outlineOffset, parseFloat(s.outlineWidth) >= 2].join(' ') };
      }, d.id);
      assert.ok(r.inside, `${d.id}: focus left the dialog`);
      assert.equal(r.ring, 'solid rgb(20, 18, 26) 2px true', `${d.id}: ${r.name}`);
      seen.add(r.index);
    }
    assert.equal(seen.size, count, `${d.id}: every control was reached`);
    await page.keyboard.press('Escape');
    await page.waitForFunction((id) => !document.getElementById(id).classList.contains('show'), d.id);
  }
  assert.deepEqual(page.errors, []);
});

test('a prompt waits until the notice it came with has been shown its full time', async () => {
  const page = await h.open();
  // The application's order after a batch: the list, the prompt, then the batch's notice.
  const t0 = await page.evaluate(() => {
    ratePrompt({});
    showToast({ msg: 'Cleaned 5 files — 12 hidden fields removed', kind: 'ok' });
    return performance.now();
  });
  await page.waitForTimeout(2000);
  assert.equal(await shown(page, 'rate'), false, 'not over the notice');
  assert.equal(await page.$eval('#toast', (el) => el.classList.contains('show')), true);
  await focusOn(page, 'rateYes');
  const opened = await page.evaluate(() => performance.now());
  assert.ok(opened - t0 >= 2600, `opened after ${Math.round(opened - t0)} ms`);
  assert.equal(await page.$eval('#toast', (el) => el.classList.contains('show')), false);
  await page.keyboard.press('Escape');
  // With no notice a prompt opens by itself a moment later.
  await page.evaluate(() => tipPrompt({}));
  await focusOn(page, 'tipYes');
  assert.deepEqual(page.errors, []);
});

test('prompts: each answer is sent once and closes; focus comes back; a failing call changes nothing', async () => {
  const page = await h.open();
  await h.push(page, [fx.gpsPhoto()]);
  const answers = [
    ['rate', '#rateYes', 'review'], ['rate', '#rate .tlink:nth-child(1)', 'feedback'], ['rate', '#rate .tlink:nth-child(2)', 'never'],
    ['tip', '#tipYes', 'tip'], ['tip', '#tip .tlink:nth-child(1)', 'later'], ['tip', '#tip .tlink:nth-child(2)', 'never'],
  ];
  for (const [kind, sel] of answers) {
    await page.focus('#cards .cbtn');
    await page.evaluate((k) => window[k + 'Prompt']({}), kind);
    await focusOn(page, kind + 'Yes');
    await page.click(sel);
    assert.equal(await shown(page, kind), false);
    assert.equal(await active(page), 'cbtn');
  }
  assert.deepEqual(await h.calls(page, 'rate_respond'), [['review'], ['feedback'], ['never']]);
  assert.deepEqual(await h.calls(page, 'tip_respond'), [['tip'], ['later'], ['never']]);

  // Escape answers "later"; a prompt raised twice keeps the focus it first found.
  await page.focus('#helpBtn');
  await page.evaluate(() => ratePrompt({}));
  await focusOn(page, 'rateYes');
  await page.evaluate(() => ratePrompt({}));
  await page.keyboard.press('Escape');
  assert.deepEqual((await h.calls(page, 'rate_respond')).pop(), ['later']);
  assert.equal(await active(page), 'helpBtn');

  // The control that had focus was redrawn meanwhile (its card changed): it is skipped without a fault.
  await page.focus('#cards .cbtn');
  await page.evaluate(() => tipPrompt({}));
  await focusOn(page, 'tipYes');
  await h.push(page, [Object.assign(fx.gpsPhoto(), { sizeh: '9.9 MB' })]);
  await page.keyboard.press('Escape');
  assert.equal(await shown(page, 'tip'), false);
  assert.equal(await page.evaluate(() => document.activeElement === document.querySelector('#cards .cbtn')), false);

  await page.evaluate(() => {
    window.quietfile.api = new Proxy(window.quietfile.api, {
      get: (t, n) => (n === 'tip_respond' ? () => Promise.reject(new Error('no browser')) : t[n]),
    });
  });
  const rejections = [];
  page.on('console', (m) => { if (m.type() === 'error') rejections.push(m.text()); });
  await page.evaluate(() => tipPrompt({}));
  await focusOn(page, 'tipYes');
  await page.click('#tipYes');
  await page.waitForTimeout(100);
  assert.equal(await shown(page, 'tip'), false);
  assert.deepEqual(rejections, []);
  assert.deepEqual(page.errors, []);
});

test('shortcuts dialog lists the bindings, translated caps, Linux wording', async () => {
  const page = await h.open({ answers: { get_i18n: h.i18nAnswer('de'), get_initial_state: h.stateAnswer({ platform: 'linux' }) } });
  await page.keyboard.press('?');
  await focusOn(page, 'keysClose');
  const rows = await page.$$eval('#keys .mrow', (els) => els.map((r) => [r.firstElementChild.textContent,
    Array.from(r.querySelectorAll('.kcap')).map((k) => k.textContent)]));
  assert.deepEqual(rows, [
    ['Dateien hinzufügen · Aus dem Dateimanager einfügen', ['Ctrl O', 'Ctrl V']],
    ['Alles Geladene bereinigen', ['Ctrl ↵']],
    ['Datei auf- / zuklappen', ['Enter', 'Leertaste']],
    ['Fokussierte Datei entfernen', ['Rücktaste', 'Entf']],
    ['Zwischen Bedienelementen wechseln', ['Tab', 'Umschalt Tab']],
    ['Tastenkürzel', ['?']],
    ['Dialog schließen', ['Esc']],
  ]);
  assert.deepEqual(await page.$$eval('#keys .klabel', (e) => e.map((x) => x.textContent)), ['Dateien', 'Die Dateiliste', 'Überall']);
  await page.click('#keysClose');
  assert.equal(await shown(page, 'keys'), false);
});

/* ---------- Toast ---------- */

test('toast: roles, kinds, 6 s for errors and 2.6 s otherwise, a newer one replaces at once', async () => {
  const page = await h.open();
  const state = () => page.evaluate(() => {
    const el = document.getElementById('toast');
    return { shown: el.classList.contains('show'), role: el.getAttribute('role'), msg: el.textContent, cls: el.className };
  });
  const dot = () => page.evaluate(() => getComputedStyle(document.querySelector('#toast .tdot')).backgroundColor);
  const color = (token) => page.evaluate((t) => {
    const p = document.createElement('div');
    p.style.color = `var(${t})`;
    document.body.append(p);
    const c = getComputedStyle(p).color;
    p.remove();
    return c;
  }, token);

  const kinds = [['error', '--red', 'alert'], ['warn', '--amber', 'status'], [undefined, '--green', 'status'],
    ['info', '--accent', 'status']];
  for (const [kind, token, role] of kinds) {
    await page.evaluate((k) => showToast({ msg: 'Disk <b>full</b>', kind: k }), kind);
    assert.deepEqual(await state(), { shown: true, role, msg: 'Disk <b>full</b>', cls: 'show ' + (kind || 'ok') }, String(kind));
    // The dot's colour passes through a 1 ms reduced-motion transition; wait for it to settle.
    const want = await color(token);
    await page.waitForFunction((w) => getComputedStyle(document.querySelector('#toast .tdot')).backgroundColor === w,
      want, { timeout: 2000 }).catch(() => {});
    assert.equal(await dot(), want, String(kind));
  }
  const look = await page.evaluate(() => {
    const st = getComputedStyle(document.getElementById('toast'));
    return { bottom: st.bottom, z: st.zIndex, events: st.pointerEvents };
  });
  assert.deepEqual(look, { bottom: '80px', z: '400', events: 'none' });

  await page.clock.install();
  await page.clock.pauseAt(new Date(Date.now() + 1000)); // time moves only when the test says
  await page.evaluate(() => showToast({ msg: 'Nothing could be cleaned', kind: 'error' }));
  await page.clock.runFor(5990);
  assert.equal((await state()).shown, true, 'an error stays for 6 s');
  await page.clock.runFor(20);
  assert.equal((await state()).shown, false);

  await page.evaluate(() => showToast({ msg: 'e', kind: 'error' }));
  await page.clock.runFor(3000);
  await page.evaluate(() => window.showToast({ msg: 'Reading 3 files…', kind: 'ok' }));
  assert.deepEqual(await state(), { shown: true, role: 'status', msg: 'Reading 3 files…', cls: 'show ok' });
  await page.clock.runFor(2590);
  assert.equal((await state()).shown, true);
  await page.clock.runFor(20);
  assert.equal((await state()).shown, false, 'the replacing notice hides after 2.6 s, not with the error\'s timer');
  await page.clock.runFor(5000);
  assert.equal((await state()).shown, false);
});

/* ---------- Progress ---------- */

test('progress bar: counts, rounding, 0 of 0, hidden at the end; only an inspection run is announced', async () => {
  const page = await h.open();
  await h.push(page, [fx.gpsPhoto()]);
  await spyAnnouncements(page);
  const bar = () => page.evaluate(() => ({
    shown: !document.getElementById('scanBar').hidden,
    text: document.getElementById('scanCount').textContent,
    width: document.getElementById('scanFill').style.width,
  }));
  const cases = [
    [{ done: 0, total: 0 }, { shown: true, text: 'Reading 0 of 0…', width: '0%' }],
    [{ done: 1, total: 8 }, { shown: true, text: 'Reading 1 of 8…', width: '13%' }],
    [{ done: 1, total: 3 }, { shown: true, text: 'Reading 1 of 3…', width: '33%' }],
    [{ done: 2, total: 5, label: 'Cleaning' }, { shown: true, text: 'Cleaning 2 of 5…', width: '40%' }],
    [{ done: 2, total: 5, label: 'Other' }, { shown: true, text: 'Reading 2 of 5…', width: '40%' }],
    [{ done: 5, total: 5 }, { shown: false, text: 'Reading 2 of 5…', width: '40%' }],
  ];
  for (const [p, want] of cases) {
    await page.evaluate((x) => scanProgress(x), p);
    assert.deepEqual(await bar(), want, JSON.stringify(p));
  }
  await page.evaluate(() => { scanProgress({ done: 1, total: 1 }); scanProgress(); scanProgress(null); });
  assert.equal((await bar()).shown, false);

  // A batch of 5: labelled steps and a closing event with done equal to total, no announcement.
  await page.evaluate(() => {
    for (let i = 1; i <= 5; i++) scanProgress({ done: i, total: 5, label: 'Cleaning' });
    scanProgress({ done: 5, total: 5 });
  });
  // An inspection run of 3: one event per file, then the closing one.
  await page.evaluate(() => {
    for (let i = 1; i <= 3; i++) scanProgress({ done: i, total: 3 });
  });
  await page.waitForTimeout(100);
  assert.deepEqual(await page.evaluate(() => window.__said), []);
  await page.evaluate(() => scanProgress({ done: 3, total: 3, finished: true }));
  await page.waitForFunction(() => window.__said.length > 0);
  await page.waitForTimeout(100);
  assert.deepEqual(await page.evaluate(() => window.__said),
    ['This file reveals your location. 1 of 1 reveals your location · 1 of 1 exposes your device.']);
  const look = await page.evaluate(() => {
    const el = document.getElementById('scanBar');
    return [el.getAttribute('role'), el.getAttribute('aria-live')];
  });
  assert.deepEqual(look, ['status', 'off']);
});

test('a language change during a run shows the marked progress text translated', async () => {
  const page = await h.open({ languageAnswers: { fr: h.i18nAnswer('fr', 'fr') } });
  await page.evaluate(() => scanProgress({ done: 1, total: 4 }));
  await page.evaluate(() => chooseLang('fr'));
  await page.waitForFunction(() => document.documentElement.lang === 'fr');
  assert.equal(await text(page, '#scanCount'), 'Lecture…');
  await page.evaluate(() => scanProgress({ done: 2, total: 4, label: 'Cleaning' }));
  assert.equal(await text(page, '#scanCount'), 'Nettoyage 2 sur 4…');
});

/* ---------- Screenshots ---------- */

test('screenshots: every dialog, light and dark', async () => {
  for (const scheme of ['light', 'dark']) {
    const page = await h.open({}, { colorScheme: scheme });
    await h.push(page, [fx.gpsPhoto(), fx.authoredDoc(), fx.timestampsOnly()]);
    await page.evaluate(() => scanProgress({ done: 2, total: 5, label: 'Cleaning' }));
    await h.shot(page, `bars-${scheme}`);
    const dialogs = [
      ['help', () => openHelp(), 'helpClose'],
      ['keys', () => openKeys(), 'keysClose'],
      ['langM', () => openLang(), null],
      ['rate', () => ratePrompt({}), 'rateYes'],
      ['tip', () => tipPrompt({}), 'tipYes'],
      ['confirm', () => { document.getElementById('clearBtn').click(); }, 'confirmCancel'],
      ['confirm-inplace', () => { document.getElementById('optInPlace').click(); }, 'confirmCancel'],
    ];
    for (const [name, openIt, first] of dialogs) {
      await page.evaluate(openIt);
      if (first) await focusOn(page, first);
      else await page.waitForTimeout(100);
      await h.shot(page, `dialog-${name}-${scheme}`);
      await page.keyboard.press('Escape');
      assert.equal(await page.evaluate(() => !!openDialogEl()), false, name);
    }
    assert.deepEqual(page.errors, []);
  }
});

/* ---------- Closing while cleaning ---------- */

test('closing while cleaning asks whether to stop; only "Stop and close" sends the stop', async () => {
  const page = await h.open();
  await page.evaluate(() => confirmClose({}));
  await focusOn(page, 'confirmCancel');
  assert.equal(await text(page, '#confirmTitle'), 'Stop cleaning and close?');
  assert.equal(await text(page, '#confirmOk'), 'Stop and close');
  assert.equal(await text(page, '#confirmCancel'), 'Keep cleaning');
  await page.evaluate(() => confirmClose({}));  // a second close while it asks: still one question
  await page.click('#confirmCancel');
  assert.deepEqual(await h.calls(page, 'stop_and_close'), []);

  await page.evaluate(() => confirmClose({}));
  await focusOn(page, 'confirmCancel');
  assert.equal(await text(page, '#confirmCancel'), 'Keep cleaning');
  await page.click('#confirmOk');
  await page.waitForFunction(() => window.__calls.some((c) => c.name === 'stop_and_close'));
  assert.deepEqual(await h.calls(page, 'stop_and_close'), [[]]);
  // The next question gets the ordinary labels again.
  await page.evaluate(() => { confirmModal({ title: 'x' }); });
  assert.equal(await text(page, '#confirmCancel'), 'Cancel');
  assert.deepEqual(page.errors, []);
});

/* ---------- Small windows and other languages ---------- */

test('at 820x600 every dialog fits the window with its title in view, in English and German', async () => {
  for (const lang of ['en', 'de']) {
    const page = await h.open({ answers: { get_i18n: h.i18nAnswer(lang) } }, { viewport: { width: 820, height: 600 } });
    for (const d of [
      { open: '#helpBtn', id: 'help', last: '#helpClose' },
      { open: '#foot-shortcuts', id: 'keys', last: '#keysClose' },
      { open: null, id: 'rate', last: '#rate .mlinks .tlink:last-child' },
      { open: '#langBtn', id: 'langM', last: '#langClose' },
    ]) {
      if (d.open) await page.click(d.open);
      else await page.evaluate(() => ratePrompt({}));
      await page.waitForFunction((id) => document.getElementById(id).classList.contains('show'), d.id);
      // Focus on the last control scrolls a tall card to its end: the title still shows.
      await page.focus(d.last);
      const box = await page.$eval(`#${d.id}`, (dlg) => {
        const card = dlg.querySelector('.mcard').getBoundingClientRect();
        const title = dlg.querySelector('.mtitle').getBoundingClientRect();
        return { top: card.top, bottom: card.bottom, titleTop: title.top, titleBottom: title.bottom };
      });
      assert.ok(box.top >= 0 && box.bottom <= 600, `${lang} ${d.id}: card ${box.top}..${box.bottom}`);
      assert.ok(box.titleTop >= box.top && box.titleBottom <= box.bottom, `${lang} ${d.id}: title out of view`);
      await page.keyboard.press('Escape');
      await page.waitForFunction((id) => !document.getElementById(id).classList.contains('show'), d.id);
    }
    await page.context().close();
  }
});

test('every text of the Help dialog is translated, and it says what replacing the original does', async () => {
  for (const lang of ['de', 'fr', 'ja', 'ru']) {
    const page = await h.open({ answers: { get_i18n: h.i18nAnswer(lang),
      get_initial_state: h.stateAnswer({ platform: 'linux' }) } });
    const strings = h.catalogue(lang);
    await page.click('#helpBtn');
    const texts = await page.$$eval('#help p, #help .mrow > span:first-child, #help button', (els) =>
      els.filter((e) => e.getClientRects().length).map((e) => e.textContent.trim()));
    const english = h.catalogue('en');
    for (const s of texts) {
      const key = Object.keys(english).find((k) => english[k] === s || k.replace(/<\/?b>/g, '') === s);
      assert.equal(key, undefined, `${lang}: "${s}" is still English`);
    }
    const inPlace = strings['With <b>Replace original</b> on, Quietfile first saves the original as a backup named “(original)” beside it, then puts the clean version in its place.'];
    assert.ok(texts.includes(inPlace.replace(/<\/?b>/g, '')), lang);
    await page.context().close();
  }
});

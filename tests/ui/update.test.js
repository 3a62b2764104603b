// The Updates button, its badge and the update dialog: check answers, installing, the automatic check.
'use strict';

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

after(() => h.closeBrowser());

const HELD = { hold: ['check_updates', 'install_update'] };

const AVAILABLE = {
  ok: true, updateAvailable: true, currentVersion: '1.0.0', latestVersion: '1.2.0', name: 'Quietfile',
  pageUrl: 'https://ostrel.example/quietfile/windows/?from=feed', downloadUrl: 'https://ostrel.example/dl/Setup.exe',
  canInstall: true,
};

const shown = (page) => page.$eval('#upd', (el) => el.classList.contains('show'));
const focusOn = (page, id) => page.waitForFunction((x) => document.activeElement && document.activeElement.id === x, id);
const held = (page, name) => page.evaluate((n) => window.__pending.filter((p) => p.name === n).length, name);

// Answers the oldest unanswered held call of `name`; `reject` makes the call fail instead.
async function answer(page, name, value, reject) {
  await page.waitForFunction((n) => window.__pending.some((p) => p.name === n), name);
  await page.evaluate(([n, v, r]) => {
    const i = window.__pending.findIndex((p) => p.name === n);
    const [p] = window.__pending.splice(i, 1);
    p.resolve(r ? Promise.reject(new Error('bridge call failed')) : v);
  }, [name, value, !!reject]);
}

// Presses Updates, answers the check and waits for the dialog's first focus.
async function check(page, value, reject) {
  await page.click('#foot-updates');
  await answer(page, 'check_updates', value, reject);
  await focusOn(page, 'updPrimary');
}

const dialog = (page) => page.evaluate(() => ({
  title: document.getElementById('updTitle').textContent,
  body: document.getElementById('updBody').textContent,
  buttons: Array.from(document.querySelectorAll('#updButtons button')).map((b) => b.textContent),
  install: !!document.querySelector('#updPrimary.orvo-install'),
}));

const badge = (page) => page.evaluate(() => {
  const b = document.getElementById('foot-updates');
  return {
    on: b.classList.contains('has-update'), visible: !document.getElementById('updBadge').hidden,
    name: b.getAttribute('aria-label'), tip: b.dataset.tip,
  };
});

const fallbackPage = (page) => page.$eval('.q-foot .orvo-mark', (m) => 'https://' + m.dataset.tip + '/quietfile/windows/');

test('badge: updateFound sets and clears it, with name and tooltip; it survives a language change', async () => {
  const page = await h.open({ languageAnswers: { de: h.i18nAnswer('de', 'de') } });
  const off = { on: false, visible: false, name: 'Check for updates', tip: 'Check for updates' };
  assert.deepEqual(await badge(page), off);
  await page.evaluate(() => updateFound({ updateAvailable: true }));
  assert.deepEqual(await badge(page),
    { on: true, visible: true, name: 'Update available — click to download', tip: 'Update available' });
  assert.equal(await page.$eval('#updBadge', (el) => el.textContent), '1');
  // The label changes colour as well as showing the number.
  const colours = await page.evaluate(async () => {
    const probe = document.createElement('div');
    probe.style.color = 'var(--err-text)';
    document.body.append(probe);
    const want = getComputedStyle(probe).color;
    probe.remove();
    // The colour eases in; its end is what is asserted, not a moment of the transition. A
    // transition may start a frame later than the badge, so it is finished frame by frame for a while.
    const label = document.getElementById('foot-updates');
    for (let frame = 0; frame < 60; frame++) {
      document.getAnimations().forEach((a) => a.finish());
      if (getComputedStyle(label).color === want) break;
      await new Promise((r) => requestAnimationFrame(r));
    }
    return [getComputedStyle(label).color, want];
  });
  assert.equal(colours[0], colours[1]);

  await page.evaluate(() => chooseLang('de'));
  await page.waitForFunction(() => document.documentElement.lang === 'de');
  const de = h.catalogue('de');
  assert.deepEqual(await badge(page), { on: true, visible: true, name: de['Update available — click to download'],
    tip: de['Update available'] });

  for (const info of [{ updateAvailable: false }, { updateAvailable: 'yes' }, {}, null]) {
    await page.evaluate(() => updateFound({ updateAvailable: true }));
    await page.evaluate((i) => updateFound(i), info);
    assert.equal((await badge(page)).on, false, JSON.stringify(info));
  }
  assert.deepEqual(page.errors, []);
});

test('checking: the button shows progress, a second press is ignored, the dialog opens with the answer', async () => {
  const page = await h.open(HELD);
  await page.focus('#foot-updates');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('foot-updates').classList.contains('is-checking'));
  assert.equal(await page.$eval('#foot-updates', (b) => b.getAttribute('aria-busy')), 'true');
  assert.equal(await page.$eval('#foot-updates', (b) => getComputedStyle(b).cursor), 'progress');
  assert.equal(await shown(page), false, 'no dialog before the answer');
  await page.evaluate(() => openCheckUpdates());
  assert.equal(await held(page, 'check_updates'), 1);

  await answer(page, 'check_updates', AVAILABLE);
  await focusOn(page, 'updPrimary');
  assert.deepEqual(await page.$eval('#foot-updates', (b) => [b.classList.contains('is-checking'), b.getAttribute('aria-busy')]),
    [false, null]);
  assert.equal(await shown(page), true);
  assert.equal(await page.evaluate(() => document.getElementById('app').inert), true);
  assert.equal((await h.calls(page, 'check_updates')).length, 1);
});

test('the dialog for each answer: texts, buttons, badge and what the primary button does', async () => {
  const page = await h.open(HELD);
  const fallback = await fallbackPage(page);
  const failed = {
    title: 'Couldn’t check for updates',
    body: 'Please check your connection and try again, or visit the download page.',
    buttons: ['Open Download Page', 'Close'], install: false,
  };
  const cases = [
    { name: 'failed check', answer: { ok: false, pageUrl: 'https://mirror.example/quietfile/' }, badgeBefore: true,
      want: failed, badge: true, primary: { opens: 'https://mirror.example/quietfile/' } },
    { name: 'failed bridge call', reject: true, badgeBefore: false, want: failed, badge: false, primary: { opens: fallback } },
    { name: 'an answer that is no record', answer: 'ok', badgeBefore: true, want: failed, badge: true, primary: { opens: fallback } },
    { name: 'an address that is not https', answer: { ok: false, pageUrl: 'javascript:alert(1)' }, badgeBefore: false,
      want: failed, badge: false, primary: { opens: fallback } },
    { name: 'update that installs in place', answer: AVAILABLE, badgeBefore: false,
      want: { title: 'Update available', body: 'You have 1.0.0. Quietfile 1.2.0 is now available.',
        buttons: ['Install 1.2.0', 'Later'], install: true },
      badge: true, primary: { installs: true } },
    { name: 'update to download by hand, feed texts shown as text',
      answer: Object.assign({}, AVAILABLE, { canInstall: false, name: '<b>Quiet</b>file', latestVersion: '2.0 <i>rc</i>',
        pageUrl: 'https://ostrel.example/other/' }),
      badgeBefore: false,
      want: { title: 'Update available', body: 'You have 1.0.0. <b>Quiet</b>file 2.0 <i>rc</i> is now available.',
        buttons: ['Download 2.0 <i>rc</i>', 'Later'], install: false },
      badge: true, primary: { opens: 'https://ostrel.example/other/' } },
    { name: 'up to date without a latest version or name', badgeBefore: true,
      answer: { ok: true, updateAvailable: false, currentVersion: '1.0.0', latestVersion: '', name: '', pageUrl: '' },
      want: { title: 'You’re up to date', body: 'Quietfile 1.0.0 is the latest version.', buttons: ['Close'], install: false },
      badge: false, primary: { closes: true } },
  ];
  for (const c of cases) {
    await page.evaluate((on) => updateFound({ updateAvailable: on }), c.badgeBefore);
    await check(page, c.answer, c.reject);
    assert.deepEqual(await dialog(page), c.want, c.name);
    assert.equal((await badge(page)).on, c.badge, c.name + ': badge');
    assert.equal(await page.$$eval('#updButtons b, #updButtons i, #updBody *', (e) => e.length), 0, c.name);

    const opened = (await h.calls(page, 'open_link')).length;
    await page.click('#updPrimary');
    if (c.primary.installs) {
      await answer(page, 'install_update', { ok: false });
      await page.waitForFunction(() => !document.getElementById('updPrimary').disabled);
      await page.click('#updButtons .mbtn.secondary');
    }
    assert.equal(await shown(page), false, c.name + ': closed');
    const links = await h.calls(page, 'open_link');
    if (c.primary.opens) assert.deepEqual(links.slice(opened), [[c.primary.opens]], c.name);
    else assert.equal(links.length, opened, c.name + ': opens nothing');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'foot-updates', c.name + ': focus comes back');
  }
  assert.deepEqual(await h.calls(page, 'install_update'), [[]]);
  assert.deepEqual(page.errors, []);
});

test('installing: progress, a failure with the download page, a retry, and the launch', async () => {
  const page = await h.open(HELD);
  await check(page, AVAILABLE);
  const state = () => page.evaluate(() => {
    const b = document.getElementById('updPrimary');
    const body = document.getElementById('updBody');
    const link = document.getElementById('updPageLink');
    return { text: body.textContent, role: body.getAttribute('role'), live: body.getAttribute('aria-live'),
      disabled: b.disabled, busy: b.getAttribute('aria-busy'), link: link ? link.textContent : null };
  });
  await page.keyboard.press('Enter');
  const downloading = { text: 'Downloading the update…', role: 'status', live: 'polite', disabled: true, busy: 'true', link: null };
  assert.deepEqual(await state(), downloading);
  await page.evaluate(() => updInstall());
  assert.equal(await held(page, 'install_update'), 1, 'a second press is ignored');

  for (const [p, text] of [[{ pct: 0 }, '… 0%'], [{ pct: 42 }, '… 42%'], [{ pct: '50' }, '… 42%'], [{}, '… 42%'], [null, '… 42%'],
    [{ pct: 100 }, '… 100%']]) {
    await page.evaluate((x) => updateProgress(x), p);
    assert.equal((await state()).text, 'Downloading the update' + text, JSON.stringify(p));
  }

  const error = 'The update was not correctly signed, so it was not installed.';
  await answer(page, 'install_update', { ok: false, error, pageUrl: 'https://ostrel.example/quietfile/windows/?v=1.2.0' });
  await page.waitForFunction(() => !document.getElementById('updPrimary').disabled);
  assert.deepEqual(await state(), { text: error, role: 'status', live: 'polite', disabled: false, busy: null,
    link: 'Open Download Page' });

  // Failures without a message of their own, then a retry that launches.
  const fallbackText = "The update couldn't be installed.";
  for (const [value, reject] of [['{"ok":false}', false], ['not json', false], [undefined, true], [{ ok: false, error: '' }, false]]) {
    await page.click('#updPrimary');
    assert.deepEqual(await state(), downloading, 'the link goes while a new attempt runs');
    await answer(page, 'install_update', value, reject);
    await page.waitForFunction(() => !document.getElementById('updPrimary').disabled);
    assert.equal((await state()).text, fallbackText, JSON.stringify(value));
    assert.equal(await page.$$eval('#updPageLink', (e) => e.length), 1);
  }

  await page.click('#updPageLink');
  assert.deepEqual((await h.calls(page, 'open_link')).pop(), ['https://ostrel.example/quietfile/windows/?v=1.2.0'],
    'the last answer without an address keeps the one given before');
  assert.equal(await shown(page), false);

  await check(page, AVAILABLE);
  await page.click('#updPrimary');
  await answer(page, 'install_update', { ok: true });
  await page.evaluate(() => updateInstalling({}));
  await page.waitForTimeout(60);
  assert.deepEqual(await state(), Object.assign({}, downloading,
    { text: 'Installing. Quietfile will reopen in a moment.' }), 'the button stays disabled while the installer takes over');
  assert.deepEqual(page.errors, []);
});

test('Escape during a download closes the dialog; the install goes on in the hidden text', async () => {
  const page = await h.open(HELD);
  await check(page, AVAILABLE);
  await page.click('#updPrimary');
  await page.keyboard.press('Escape');
  assert.equal(await shown(page), false);
  assert.equal(await page.evaluate(() => document.getElementById('app').inert), false);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'foot-updates');
  await page.evaluate(() => { updateProgress({ pct: 70 }); updateInstalling({}); });
  assert.equal(await page.$eval('#updBody', (el) => el.textContent), 'Installing. Quietfile will reopen in a moment.');
  assert.equal(await shown(page), false, 'a push never opens the dialog');

  // The Updates button brings the running install back instead of starting a new check.
  await page.click('#foot-updates');
  await page.waitForFunction(() => document.getElementById('upd').classList.contains('show'));
  assert.equal((await h.calls(page, 'check_updates')).length, 1);
  assert.equal(await page.$eval('#updBody', (el) => el.textContent), 'Installing. Quietfile will reopen in a moment.');
  await answer(page, 'install_update', { ok: false, error: 'The update couldn\'t be started.' });
  await page.waitForFunction(() => !document.getElementById('updPrimary').disabled);
  assert.equal(await page.$eval('#updBody', (el) => el.textContent), 'The update couldn\'t be started.');
});

test('automatic check switch: follows the preference, sends each change at once, keyboard cycle', async () => {
  const page = await h.open({ hold: ['check_updates', 'set_pref'],
    answers: { get_initial_state: h.stateAnswer({ updateCheckEnabled: false }) } });
  await check(page, AVAILABLE);
  const ticked = () => page.$eval('#updAuto', (el) => el.checked);
  assert.equal(await ticked(), false);

  // Tab walks the two buttons and the switch, then wraps.
  const seen = [];
  for (let i = 0; i < 4; i++) {
    await page.keyboard.press('Tab');
    seen.push(await page.evaluate(() => document.activeElement.id || document.activeElement.className));
  }
  assert.deepEqual(seen, ['mbtn secondary', 'updAuto', 'updPrimary', 'mbtn secondary']);
  await page.focus('#updAuto');
  await page.keyboard.press('Space');
  assert.equal(await ticked(), true);
  await page.click('#updAuto');
  assert.deepEqual(await h.calls(page, 'set_pref'), [['update_check_enabled', true], ['update_check_enabled', false]],
    'sent without waiting for the answers');
  await page.keyboard.press('Escape');
  assert.equal(await shown(page), false);

  await check(page, { ok: false });
  assert.equal(await ticked(), false, 'reopening shows the last choice');
  await page.click('#updAuto');
  await page.keyboard.press('Escape');
  await check(page, { ok: false });
  assert.equal(await ticked(), true);
  assert.deepEqual(page.errors, []);
});

test('screenshots: the update dialog, light and dark', async () => {
  for (const scheme of ['light', 'dark']) {
    const page = await h.open(HELD, { colorScheme: scheme });
    await page.evaluate(() => updateFound({ updateAvailable: true }));
    await check(page, AVAILABLE);
    await h.shot(page, `dialog-upd-${scheme}`);
    await page.click('#updPrimary');
    await page.evaluate(() => updateProgress({ pct: 37 }));
    await page.evaluate(() => document.activeElement.blur());
    await h.shot(page, `dialog-upd-progress-${scheme}`);
    await answer(page, 'install_update', { ok: false, error: 'The update could not be downloaded.' });
    await page.waitForSelector('#updPageLink');
    await h.shot(page, `dialog-upd-failed-${scheme}`);
    assert.deepEqual(page.errors, []);
  }
});

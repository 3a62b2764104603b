// The page in every language: every visible text comes from the language's catalogue and fits its
// box. Screenshots are kept for a language whose texts run long (German), one in another script
// (Russian), one written without spaces (Japanese), and two whose card actions run wide (Italian,
// Turkish).
'use strict';

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('../ui/harness');
const { f, readable, unreadable } = require('../ui/fixtures');
const fonts = require('../ui/fonts');

after(() => h.closeBrowser());

const EN = h.catalogue('en');

// Cards that reach most of the card texts: every group, the fixed values, a scrubbed result, an
// in-place result, an unreadable file and a file that cannot be rewritten. The photo, whose action
// row is the widest, has a name too long for its card: the name gives way, the actions do not.
function cards() {
  const photo = readable('/home/u/Pictures/IMG_2041_holiday_at_the_lake_with_the_whole_family_second_day_evening_light.jpg', [
    f('Location', 'GPS location', '48.8584, 2.2945', true),
    f('Device', 'Device make', 'Canon', true),
    f('Device', 'Device model', 'Canon EOS R5', true),
    f('Device', 'Software', 'Firmware 1.8.1', true),
    f('Timestamps', 'Creation date', '2024-06-01 10:12'),
    f('Other', 'Embedded artwork', 'present'),
  ], { summary: 'This file knows where it was — it carries GPS location.' });
  const doc = readable('/home/u/Documents/Quarterly report.docx', [
    f('Identity', 'Author', 'Jane Roe', true),
    f('Identity', 'Last saved by', 'J. Roe', true),
    f('Device', 'Application', 'Microsoft Office Word', true),
    f('History', 'Revision number', '12', true),
    f('History', 'Comments', 'this file contains comments', true),
    f('History', 'Tracked changes', 'this file has tracked changes', true),
    f('Timestamps', 'Last printed', '2024-05-30 17:02'),
    f('Other', 'Editing time (min)', '184'),
    f('Other', 'Custom properties', '3'),
  ], { category: 'office', sizeh: '18 KB', summary: 'This file carries your name / who made it.' });
  const pdf = Object.assign(readable('/home/u/Documents/invoice.pdf', [
    f('Identity', 'Creator', 'Writer', true),
    f('Device', 'Producer (software)', 'LibreOffice 7.6', true),
    f('Timestamps', 'Created', '2024-02-11 09:30'),
    f('Timestamps', 'Modified', '2024-02-11 09:31'),
  ], { category: 'pdf', sizeh: '64 KB', summary: 'This file reveals the device and software that made it.' }), {
    scrubbed: true,
    result: { outName: 'invoice (scrubbed).pdf', outPath: '/home/u/Documents/invoice (scrubbed).pdf', removed: 4,
      sensitiveRemoved: 2, inPlace: false },
  });
  const song = Object.assign(readable('/home/u/Music/track.mp3', [
    f('Identity', 'Album artist', 'The Band', true),
    f('Other', 'ID3v1 tag', 'legacy tag present'),
    f('Timestamps', 'Recorded', '2019'),
  ], { category: 'av', sizeh: '4.1 MB', summary: 'This file carries your name / who made it.' }), {
    scrubbed: true, result: { removed: 3, sensitiveRemoved: 1, inPlace: true, backupName: 'track (original).mp3',
      backupPath: '/home/u/Music/track (original).mp3' },
  });
  const movie = readable('/home/u/Videos/clip.mov', [
    f('Timestamps', 'Creation date', '2023-12-24'),
  ], { category: 'av', sizeh: '88 MB', scrubbable: false, summary: '1 hidden field — nothing sensitive.' });
  // A clean that kept sensitive fields: the warning badge, the warning result and the kept list.
  const kept = Object.assign(readable('/home/u/Pictures/harbour.jpg', [
    f('Device', 'Device model', 'Canon EOS R5', true),
    f('Timestamps', 'Creation date', '2024-06-01 10:12'),
  ], { summary: 'This file reveals the device and software that made it.' }), {
    scrubbed: true,
    result: { outName: 'harbour (scrubbed).jpg', outPath: '/home/u/Pictures/harbour (scrubbed).jpg', removed: 0,
      sensitiveRemoved: 0, kept: 2, inPlace: false, checked: true, gpsOnly: true, sensitiveKept: 1,
      keptFields: [f('Device', 'Device model', 'Canon EOS R5', true), f('Timestamps', 'Creation date', '2024-06-01 10:12')] },
  });
  return [photo, doc, pdf, song, movie, kept, unreadable('/home/u/notes.txt')];
}

// Texts of visible elements that overflow their box, and visible texts that are still the English
// key of a text the catalogue translates. File names and field values are the user's data: they
// are cut with an ellipsis on purpose and never translated.
function audit({ en, cat }) {
  const USER_DATA = '.cname, .fval, .rout, .rsub, .brand-name, .lang-name, .kcap, .fine';
  const translated = new Set(Object.keys(en).filter((k) => typeof cat[k] === 'string' && cat[k] !== k));
  const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
  const overflow = [];
  const english = [];
  for (const el of document.querySelectorAll('body *')) {
    if (!shown(el) || el.closest(USER_DATA) || getComputedStyle(el).display === 'inline') continue;
    if (el.matches('svg, svg *, input, #drag, #toast, #live')) continue;
    // Scrolling regions (the card list, dialogs) may hold more than they show.
    const st = getComputedStyle(el);
    const scrolls = (o) => o === 'auto' || o === 'scroll';
    const over = (el.scrollWidth - el.clientWidth > 1 && !scrolls(st.overflowX))
      || (el.scrollHeight - el.clientHeight > 1 && !scrolls(st.overflowY));
    if (over && el.textContent.trim()) {
      overflow.push(`${el.tagName.toLowerCase()}${el.id ? '#' + el.id : ''}.${el.className} `
        + `${el.scrollWidth}x${el.scrollHeight} in ${el.clientWidth}x${el.clientHeight}: ${el.textContent.trim().slice(0, 60)}`);
    }
  }
  // Controls, tags and bars are laid out for one line: a label that wraps, or a row whose items
  // break onto a second line, has outgrown its place.
  // Boxes whose vertical extents share no more than a pixel sit on different lines; the number of
  // lines a set of boxes takes up.
  const lineCount = (boxes) => {
    const rows = [];
    for (const b of boxes) {
      if (b.width === 0 || b.height === 0) continue;
      const row = rows.find((x) => Math.min(x.bottom, b.bottom) - Math.max(x.top, b.top) > 1);
      if (row) { row.top = Math.min(row.top, b.top); row.bottom = Math.max(row.bottom, b.bottom); } else rows.push({ top: b.top, bottom: b.bottom });
    }
    return rows.length;
  };
  const lines = (el) => {
    const boxes = [];
    const w = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let n = w.nextNode(); n; n = w.nextNode()) {
      if (!n.nodeValue.trim()) continue;
      const r = document.createRange();
      r.selectNodeContents(n);
      boxes.push(...r.getClientRects());
    }
    return lineCount(boxes);
  };
  for (const el of document.querySelectorAll('button:not(.cbtn), .badge, .pill-tag, .gname, .gphrase, .fkey, .cmeta')) {
    if (shown(el) && !el.closest(USER_DATA) && !el.matches('.empty-btn') && lines(el) > 1) {
      overflow.push(`${el.tagName.toLowerCase()}.${el.className} wraps: ${el.textContent.trim().slice(0, 60)}`);
    }
  }
  for (const row of document.querySelectorAll('.q-hdr, .q-foot-right, .cacts, #scrubbar')) {
    const kids = Array.from(row.children).filter(shown).map((k) => k.getBoundingClientRect());
    if (shown(row) && lineCount(kids) > 1) overflow.push(`${row.className || row.id} breaks onto more lines: ${row.textContent.trim().slice(0, 60)}`);
  }
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const s = n.nodeValue.trim();
    if (s && translated.has(s) && shown(n.parentElement) && !n.parentElement.closest(USER_DATA)) english.push(s);
  }
  for (const el of document.querySelectorAll('[aria-label], [title], [data-tip]')) {
    for (const a of ['aria-label', 'title', 'data-tip']) {
      const s = el.getAttribute(a);
      if (s && translated.has(s) && !el.closest(USER_DATA)) english.push(`${a}: ${s}`);
    }
  }
  return { overflow, english };
}

async function check(page, code, where) {
  const r = await page.evaluate(audit, { en: EN, cat: h.catalogue(code) });
  assert.deepEqual(r.overflow, [], `${code} ${where}: overflowing boxes`);
  assert.deepEqual(r.english, [], `${code} ${where}: English texts left`);
}

// The font that draws each language's own script; Latin and Cyrillic come from DejaVu Sans.
const SCRIPT_FONT = { ja: 'IPAGothic', 'zh-Hans': 'WenQuanYi Micro Hei', ko: 'WenQuanYi Micro Hei' };

const SHOTS = new Set(['ru', 'ja', 'de', 'it', 'tr']);
const shot = (page, code, name) => (SHOTS.has(code) ? h.shot(page, `locale-${code}-${name}`) : null);

for (const code of h.LANGS.map((l) => l.code).filter((c) => c !== 'en')) {
  test(`${code}: the page reads in the language and every text fits at 1000 × 760`, async () => {
    const L = h.catalogue(code);
    const page = await h.open({ answers: { get_i18n: h.i18nAnswer(code, code) } });
    assert.equal(await page.getAttribute('html', 'lang'), code);
    assert.equal(await page.textContent('.empty-title'), L['Drop a photo, PDF, or Office doc']);
    await check(page, code, 'empty page');
    await shot(page, code, 'empty');

    await h.push(page, cards());
    while (await page.$('#cards .card:not(.open) .cbtn')) await page.click('#cards .card:not(.open) .cbtn');
    await page.click('#cards .card:nth-child(2) .csel input');
    assert.equal(await page.textContent('#cards .card:nth-child(2) .grp.sens .gname'), L.Identity);
    // One of the six readable files has a location; every language's rule takes the first form for 1.
    const forms = [].concat(L['{n} of {total} files reveal your location']);
    const head = forms[0].replace('{n}', '1').replace('{total}', '6');
    assert.equal(await page.textContent('#privacyBanner .pb-head'), head);
    await check(page, code, 'cards');
    // Only the test fonts draw the page, whatever else the machine has, and each script has its own.
    const used = await h.fontsUsed(page);
    assert.deepEqual(used.filter((x) => !fonts.FAMILIES.includes(x)), [], `${code}: drawn with fonts outside the test set`);
    for (const want of ['DejaVu Sans', SCRIPT_FONT[code]].filter(Boolean)) {
      assert.ok(used.includes(want), `${code}: ${want} draws no text (drawn with ${used.join(', ')})`);
    }
    // The list scrolls inside #main: one screenshot per screenful.
    await page.$eval('#main', (m) => { m.scrollTop = 0; });
    for (let i = 1; ; i++) {
      await shot(page, code, `cards-${i}`);
      const more = await page.$eval('#main', (m) => {
        const before = m.scrollTop;
        m.scrollTop += m.clientHeight - 40;
        return m.scrollTop > before;
      });
      if (!more || i === 6) break;
    }

    await page.click('#helpBtn');
    await page.waitForFunction(() => document.getElementById('help').classList.contains('show'));
    await check(page, code, 'help dialog');
    await shot(page, code, 'help');
    await page.keyboard.press('Escape');

    await page.click('#langBtn');
    await page.waitForFunction(() => document.getElementById('langM').classList.contains('show'));
    await check(page, code, 'language dialog');
    await page.keyboard.press('Escape');
    assert.deepEqual(page.errors, []);
  });
}

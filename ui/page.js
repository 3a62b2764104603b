'use strict';

// Marks a text as a catalogue key without translating it here (the key checker collects these).
const N_ = (s) => s;

/* ---------- Page state ---------- */

let FILES = [];
const EXPANDED = new Set();
const SEEN = new Set();
const SELECTED = new Set();
let OPTIONS = { mode: 'everything', keepProfile: true, removeComments: true, inPlace: false };
let THEME = 'system';
let UPDATE_CHECK_ENABLED = true;
let L = {};
let LANG = 'en';
let LANGPREF = 'auto';
let LANGS = [];
let PLATFORM = 'windows';
// Paths whose single-file scrub call is still running.
const SCRUBBING = new Set();
let BATCH_RUNNING = false;

const $ = (id) => document.getElementById(id);

/* ---------- Shared helpers ---------- */

function bridge() {
  const q = window.quietfile;
  return q && q.api ? q.api : null;
}

function api(name, ...args) {
  const b = bridge();
  if (b && typeof b[name] === 'function') {
    try {
      return Promise.resolve(b[name](...args));
    } catch (e) {
      return Promise.reject(e);
    }
  }
  return Promise.resolve(undefined);
}

// A bridge read that survives calls the window shell loses at start-up: a new attempt every
// `delay` ms, the first answer of any attempt wins, and after `tries` attempts it gives up.
function apiRetry(name, tries, delay) {
  return new Promise((resolve) => {
    let settled = false;
    let made = 0;
    const attempt = () => {
      if (settled) return;
      made += 1;
      api(name).then((v) => {
        if (!settled) { settled = true; resolve(v); }
      }, () => {});
      setTimeout(() => {
        if (settled) return;
        if (made >= tries) { settled = true; resolve(undefined); } else attempt();
      }, delay);
    };
    attempt();
  });
}

function esc(s) {
  if (s === null || s === undefined) return '';
  return String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
}
const attr = esc;

function announce(message) {
  const live = $('live');
  live.textContent = '';
  requestAnimationFrame(() => { live.textContent = message; });
}

// JSON text from the bridge; a record already handed over as an object is taken as it is.
function parseAnswer(v) {
  if (v && typeof v === 'object') return v;
  const r = JSON.parse(v);
  if (!r || typeof r !== 'object' || Array.isArray(r)) throw new Error('not a record');
  return r;
}

/* ---------- Translation ---------- */

const PLURAL_RULES = {
  ru: (n) => (n % 10 === 1 && n % 100 !== 11 ? 0
    : [2, 3, 4].includes(n % 10) && ![12, 13, 14].includes(n % 100) ? 1 : 2),
  pl: (n) => (n === 1 ? 0 : [2, 3, 4].includes(n % 10) && ![12, 13, 14].includes(n % 100) ? 1 : 2),
  ja: () => 0,
  'zh-Hans': () => 0,
  ko: () => 0,
  tr: () => 0,
  fr: (n) => (n === 0 || n === 1 ? 0 : 1),
  'pt-BR': (n) => (n === 0 || n === 1 ? 0 : 1),
  other: (n) => (n === 1 ? 0 : 1),
};

function fill(text, params) {
  let out = text;
  if (params) {
    for (const name of Object.keys(params)) out = out.split('{' + name + '}').join(String(params[name]));
  }
  return out;
}

function t(key, params) {
  const v = L[key];
  return fill(typeof v === 'string' ? v : key, params);
}

function tp(key, n, params) {
  const v = L[key];
  let text = key;
  if (Array.isArray(v) && v.length) {
    const rule = Object.prototype.hasOwnProperty.call(PLURAL_RULES, LANG) ? PLURAL_RULES[LANG] : PLURAL_RULES.other;
    const i = rule(Math.abs(Math.trunc(Number(n) || 0)));
    text = String(v[Math.min(i, v.length - 1)]);
  } else if (typeof v === 'string') {
    text = v;
  }
  return fill(text.split('{n}').join(String(n)), params);
}

// Texts that name Windows or File Explorer, and their wording on Linux.
const PLATFORM_KEYS = {
  'Auto — match Windows': N_('Auto — match system'),
  'Show in File Explorer': N_('Show in file manager'),
  'Show the cleaned file in File Explorer': N_('Show the cleaned file in the file manager'),
  'Show original in File Explorer': N_('Show original in file manager'),
  'Show {name} in File Explorer': N_('Show {name} in the file manager'),
  'Add files · Paste from File Explorer': N_('Add files · Paste from the file manager'),
};
function pk(key) {
  return PLATFORM === 'linux' && PLATFORM_KEYS[key] ? PLATFORM_KEYS[key] : key;
}

function applyI18n() {
  document.documentElement.lang = LANG;
  for (const el of document.querySelectorAll('[data-i18n]')) el.textContent = t(el.dataset.i18n);
  for (const el of document.querySelectorAll('[data-i18n-html]')) el.innerHTML = t(el.dataset.i18nHtml);
  for (const el of document.querySelectorAll('[data-i18n-title]')) el.title = t(el.dataset.i18nTitle);
  for (const el of document.querySelectorAll('[data-i18n-aria]')) el.setAttribute('aria-label', t(el.dataset.i18nAria));
  applyTheme(THEME || 'system');
  renderCards();
  renderBars();
  setUpdateBadge(updateBadgeOn());
  renderLangUI();
}

function codeLabel(code) {
  const c = String(code);
  if (c === 'auto') return 'AUTO';
  if (c.includes('-')) return c.split('-').slice(0, 2).join('-').toUpperCase();
  return c.toUpperCase();
}

function currentLanguage() {
  return LANGS.find((l) => l && l.code === LANG) || { code: 'en', name: 'English' };
}

function renderLangUI() {
  const cur = currentLanguage();
  $('langCode').textContent = codeLabel(cur.code);
  $('langBtn').setAttribute('aria-label', t('Language: {name} (click to change)', { name: cur.name }));
  $('langBtn').title = t('Language');
  const items = [{ code: 'auto', name: t(pk('Auto — match Windows')), auto: true }]
    .concat(LANGS.filter((l) => l && l.code).map((l) => ({ code: l.code, name: l.name })));
  $('langGrid').innerHTML = items.map((it) => {
    const on = it.code === LANGPREF;
    return '<button type="button" class="lang-item' + (it.auto ? ' auto' : '') + (on ? ' on' : '') + '"'
      + ' data-code="' + attr(it.code) + '"' + (on ? ' aria-current="true"' : '') + '>'
      + '<span class="lang-tag" aria-hidden="true">' + esc(codeLabel(it.code)) + '</span>'
      + '<span class="lang-name">' + esc(it.name) + '</span>'
      + (on ? '<span class="lang-check" aria-hidden="true">✓</span>' : '') + '</button>';
  }).join('');
}

// Takes a catalogue answer. `fallbackPref` stands in for a missing preference; a missing language
// list empties ours at start-up and keeps it after a change.
function applyCatalogue(cat, fallbackPref, keepLangs) {
  L = cat.strings && typeof cat.strings === 'object' && !Array.isArray(cat.strings) ? cat.strings : {};
  LANG = typeof cat.lang === 'string' && cat.lang ? cat.lang : 'en';
  LANGPREF = typeof cat.pref === 'string' && cat.pref ? cat.pref : fallbackPref;
  if (Array.isArray(cat.languages)) LANGS = cat.languages;
  else if (!keepLangs) LANGS = [];
}

function openLang() {
  renderLangUI();
  openDialog($('langM'), () => $('langGrid').querySelector('.lang-item.on') || $('langGrid').querySelector('.lang-item'));
}
function closeLang() { closeDialog($('langM')); }

function chooseLang(code) {
  return api('set_language', code).then((answer) => {
    try {
      applyCatalogue(parseAnswer(answer), code, true);
    } catch (e) {
      // An answer that does not parse keeps the language we had.
    }
    try { applyI18n(); } catch (e) { /* keep the dialog usable */ }
    closeLang();
    showToast({ msg: t('Language changed'), kind: 'ok' });
    announce(t('Language changed'));
  }, () => {});
}

/* ---------- Dialogs ---------- */

const DIALOG_ORDER = ['confirm', 'help', 'keys', 'langM', 'rate', 'tip', 'upd'];
const DIALOG_DISMISS = {
  confirm: () => confirmCancel(),
  help: () => closeHelp(),
  keys: () => closeKeys(),
  langM: () => closeLang(),
  rate: () => rateRespond('later'),
  tip: () => tipRespond('later'),
  upd: () => closeCheckUpdates(),
};
// The element that had focus when a dialog opened, by slot; the two prompts share one slot.
const returnFocus = new Map();
const focusSlot = (el) => (el.id === 'rate' || el.id === 'tip' ? 'prompt' : el.id);

function anyDialogOpen() {
  return DIALOG_ORDER.some((id) => $(id) && $(id).classList.contains('show'));
}

function openDialog(el, firstFocus) {
  // A prompt raised again while it is up keeps the focus it found the first time.
  if (!el.classList.contains('show')) returnFocus.set(focusSlot(el), document.activeElement);
  $('app').inert = true;
  el.classList.add('show');
  setTimeout(() => {
    const f = firstFocus && firstFocus();
    if (f && el.classList.contains('show')) f.focus();
  }, 50);
}

function restoreFocus(back) {
  if (back && back.isConnected && typeof back.focus === 'function') back.focus();
}

function closeDialog(el) {
  if (!el.classList.contains('show')) return;
  el.classList.remove('show');
  // The column stays inert while another dialog is still up underneath.
  if (!anyDialogOpen()) $('app').inert = false;
  const slot = focusSlot(el);
  const back = returnFocus.get(slot);
  returnFocus.delete(slot);
  restoreFocus(back);
}

function openDialogEl() {
  for (const id of DIALOG_ORDER) {
    const el = $(id);
    if (el && el.classList.contains('show')) return el;
  }
  return null;
}

function focusCycle(dlg) {
  return Array.from(dlg.querySelectorAll('button, select, input, [tabindex]')).filter((el) => {
    if (el.disabled) return false;
    if (el.hasAttribute('tabindex') && el.getAttribute('tabindex') === '-1') return false;
    return el.getClientRects().length > 0;
  });
}

function onDialogKey(dlg, e) {
  if (e.key === 'Escape') {
    e.preventDefault();
    (DIALOG_DISMISS[dlg.id] || (() => closeDialog(dlg)))();
  } else if (e.key === 'Tab') {
    const cycle = focusCycle(dlg);
    if (!cycle.length) return;
    e.preventDefault();
    const i = cycle.indexOf(document.activeElement);
    let next;
    if (i < 0) next = e.shiftKey ? cycle[cycle.length - 1] : cycle[0];
    else next = cycle[(i + (e.shiftKey ? cycle.length - 1 : 1)) % cycle.length];
    next.focus();
  }
}

function openHelp() { openDialog($('help'), () => $('helpClose')); }
function closeHelp() { closeDialog($('help')); }

function openKeys() {
  $('keysAdd').textContent = t(pk('Add files · Paste from File Explorer'));
  openDialog($('keys'), () => $('keysClose'));
}
function closeKeys() { closeDialog($('keys')); }

/* ---------- Rating and tip prompts ---------- */

function ratePrompt() { openDialog($('rate'), () => $('rateYes')); }
function tipPrompt() { openDialog($('tip'), () => $('tipYes')); }

function rateRespond(answer) {
  api('rate_respond', answer).catch(() => {});
  closeDialog($('rate'));
}

function tipRespond(answer) {
  api('tip_respond', answer).catch(() => {});
  closeDialog($('tip'));
}

/* ---------- Confirmation ---------- */

// The one pending question: its resolver, the focus and the column's inert state it found.
let confirmState = null;

function confirmModal(options) {
  const o = options || {};
  if (confirmState) confirmCancel();
  const dlg = $('confirm');
  const state = { back: document.activeElement, wasInert: $('app').inert, resolve: null };
  $('confirmTitle').textContent = o.title ? String(o.title) : t('Are you sure?');
  const msg = $('confirmMsg');
  if (o.message) {
    msg.textContent = String(o.message);
    msg.hidden = false;
    dlg.setAttribute('aria-describedby', 'confirmMsg');
  } else {
    msg.textContent = '';
    msg.hidden = true;
    dlg.removeAttribute('aria-describedby');
  }
  const ok = $('confirmOk');
  ok.textContent = o.confirmLabel ? String(o.confirmLabel) : t('Confirm');
  ok.className = 'mbtn ' + (o.danger === false ? 'primary' : 'danger');
  $('confirmCancel').textContent = t('Cancel');
  const answer = new Promise((resolve) => { state.resolve = resolve; });
  confirmState = state;
  $('app').inert = true;
  dlg.classList.add('show');
  setTimeout(() => {
    if (confirmState === state) $('confirmCancel').focus();
  }, 50);
  return answer;
}

function closeConfirm(yes) {
  const state = confirmState;
  if (!state) return;
  confirmState = null;
  $('confirm').classList.remove('show');
  $('app').inert = state.wasInert;
  restoreFocus(state.back);
  state.resolve(yes);
}

function confirmAccept() { closeConfirm(true); }
function confirmCancel() { closeConfirm(false); }

/* ---------- Toast ---------- */

let toastTimer = 0;
function showToast(p) {
  const msg = p && p.msg !== undefined && p.msg !== null ? String(p.msg) : '';
  if (!msg) return;
  const kind = p.kind ? String(p.kind) : 'ok';
  const el = $('toast');
  $('toastMsg').textContent = t(msg);
  // Errors are announced at once, everything else politely.
  el.setAttribute('role', kind === 'error' ? 'alert' : 'status');
  el.className = 'show' + (/^[A-Za-z][\w-]*$/.test(kind) ? ' ' + kind : '');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { el.classList.remove('show'); }, kind === 'error' ? 6000 : 2600);
}

/* ---------- Progress ---------- */

function scanProgress(p) {
  const bar = $('scanBar');
  const done = p ? num(p.done) : 0;
  const total = p ? num(p.total) : 0;
  if (!p || p.finished === true || (total > 0 && done >= total)) {
    bar.hidden = true;
    if (p && p.finished === true) announcePrivacySummary();
    return;
  }
  const pct = total > 0 ? Math.min(100, Math.max(0, Math.round((100 * done) / total))) : 0;
  $('scanFill').style.width = pct + '%';
  const verb = p.label === 'Cleaning' ? t('Cleaning') : t('Reading');
  $('scanCount').textContent = t('{verb} {done} of {total}…', { verb, done, total });
  bar.hidden = false;
}

/* ---------- Appearance ---------- */

const THEME_LABELS = { system: N_('System'), light: N_('Light'), dark: N_('Dark') };
const THEME_ICO = {
  system: '<svg width="15" height="15" viewBox="0 0 16 16" aria-hidden="true"><circle cx="8" cy="8" r="6" fill="none" stroke="currentColor" stroke-width="1.5"/><path d="M8 2a6 6 0 0 0 0 12z" fill="currentColor"/></svg>',
  light: '<svg width="15" height="15" viewBox="0 0 16 16" aria-hidden="true"><circle cx="8" cy="8" r="3" fill="currentColor"/><g stroke="currentColor" stroke-width="1.5" stroke-linecap="round"><path d="M8 1.2v1.6M8 13.2v1.6M1.2 8h1.6M13.2 8h1.6M3.2 3.2l1.1 1.1M11.7 11.7l1.1 1.1M3.2 12.8l1.1-1.1M11.7 4.3l1.1-1.1"/></g></svg>',
  dark: '<svg width="15" height="15" viewBox="0 0 16 16" aria-hidden="true"><path d="M13.4 10.2A5.8 5.8 0 0 1 5.8 2.6a5.8 5.8 0 1 0 7.6 7.6z" fill="currentColor"/></svg>',
};

function applyTheme(mode) {
  const m = mode === 'light' || mode === 'dark' ? mode : 'system';
  if (m === 'system') document.documentElement.removeAttribute('data-theme');
  else document.documentElement.setAttribute('data-theme', m);
  const btn = $('themeBtn');
  btn.innerHTML = THEME_ICO[m];
  const label = t(THEME_LABELS[m]);
  btn.setAttribute('aria-label', t('Appearance: {mode} (click to change)', { mode: label }));
  btn.title = t('Appearance: {mode}', { mode: label });
}

function cycleTheme() {
  const next = { system: 'light', light: 'dark', dark: 'system' };
  THEME = next[THEME || 'system'] || 'system';
  applyTheme(THEME);
  api('set_theme', THEME);
}

/* ---------- Glyphs ---------- */

const S = (body, w) => '<svg viewBox="0 0 16 16" width="' + (w || 16) + '" height="' + (w || 16)
  + '" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round">' + body + '</svg>';
const ICO = {
  warn: S('<path d="M8 2.2L14.3 13H1.7z"/><path d="M8 6.5v3M8 11.3v.1"/>'),
  check: S('<path d="M3.5 8.5l3 3 6-7"/>'),
  checkBold: '<svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true"><path d="M3.5 8.5l3 3 6-7" fill="none" stroke="currentColor" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/></svg>',
  close: S('<path d="M4 4l8 8M12 4l-8 8"/>'),
  chevron: S('<path d="M4 6l4 4 4-4"/>', 20),
  folder: S('<path d="M1.8 4.2h4.4l1.5 1.6h6.5v7H1.8z"/>'),
  shieldOk: '<svg viewBox="0 0 24 24" width="22" height="22" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M12 2.8l7.5 3v5.6c0 4.6-3.2 8.2-7.5 9.8-4.3-1.6-7.5-5.2-7.5-9.8V5.8z"/><path d="M8.5 12.2l2.4 2.4 4.6-5"/></svg>',
  shieldBad: '<svg viewBox="0 0 24 24" width="22" height="22" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M12 2.8l7.5 3v5.6c0 4.6-3.2 8.2-7.5 9.8-4.3-1.6-7.5-5.2-7.5-9.8V5.8z"/><path d="M12 8v4.6M12 15.8v.1"/></svg>',
};
const TYPE_ICO = {
  image: S('<rect x="2" y="3" width="12" height="10" rx="1.6"/><circle cx="5.8" cy="6.5" r="1.1"/><path d="M2.5 12l3.8-3.6 2.6 2.4 1.8-1.6 2.8 2.6"/>'),
  pdf: S('<path d="M3.5 1.8h6l3 3v9.4h-9z"/><path d="M9.5 1.8v3h3"/><path d="M6 12V8.6h1.3a1.1 1.1 0 0 1 0 2.2H6"/>'),
  office: S('<path d="M3.5 1.8h6l3 3v9.4h-9z"/><path d="M9.5 1.8v3h3"/><path d="M5.5 8h5M5.5 10.2h5M5.5 12.4h3"/>'),
  av: S('<rect x="1.8" y="3" width="12.4" height="9" rx="1.6"/><path d="M6.8 5.8v3.4l2.8-1.7z" fill="currentColor"/><path d="M5 14h6"/>'),
  other: S('<path d="M3.5 1.8h6l3 3v9.4h-9z"/><path d="M9.5 1.8v3h3"/>'),
};
const GRP_ICO = {
  Location: S('<path d="M8 14.5s4.6-4.4 4.6-8A4.6 4.6 0 0 0 3.4 6.5c0 3.6 4.6 8 4.6 8z"/><circle cx="8" cy="6.4" r="1.6"/>'),
  Identity: S('<circle cx="8" cy="5.2" r="2.7"/><path d="M2.8 14c.6-2.8 2.7-4.3 5.2-4.3s4.6 1.5 5.2 4.3"/>'),
  Device: S('<path d="M1.8 5.2h3l1.2-1.7h4l1.2 1.7h3v8H1.8z"/><circle cx="8" cy="9" r="2.4"/>'),
  History: S('<path d="M2.6 8a5.4 5.4 0 1 0 1.6-3.8"/><path d="M2.2 2.4v2.7h2.7"/><path d="M8 5.2V8l2 1.4"/>'),
  Timestamps: S('<circle cx="8" cy="8" r="6"/><path d="M8 4.6V8l2.4 1.5"/>'),
  Other: S('<path d="M1.8 4.2h4.4l1.5 1.6h6.5v7H1.8z"/>'),
};

/* ---------- File cards ---------- */

const GRP_ORDER = [N_('Location'), N_('Identity'), N_('Device'), N_('History'), N_('Timestamps'), N_('Other')];
// Markup keys: the Device phrase holds an entity so that it reads "&" on screen.
const GRP_PHRASE = {
  Location: N_('reveals where this file has been'),
  Identity: N_('reveals who made or edited it'),
  Device: N_('reveals your device &amp; software'),
  History: N_('still holds its edit history'),
};
const FIXED_VALS = [N_('present'), N_('this file contains comments'), N_('this file has tracked changes'),
  N_('legacy tag present')];
const CAT_LABELS = { image: N_('IMAGE'), pdf: N_('PDF'), office: N_('OFFICE'), av: N_('AV') };

function cid(path) {
  const s = String(path);
  let h = 0;
  for (let i = 0; i < s.length; i++) h = (Math.imul(h, 31) + s.charCodeAt(i)) | 0;
  return 'c' + (h >>> 0).toString(36);
}

const isReadable = (m) => m && !m.pending && m.ok;
const isSelectable = (m) => isReadable(m) && m.scrubbable && !m.scrubbed;
const fieldsOf = (m) => (Array.isArray(m.fields) ? m.fields : []);
const num = (v) => (typeof v === 'number' && isFinite(v) ? v : Number(v) || 0);

function renderFiles(list) {
  FILES = Array.isArray(list) ? list.filter((m) => m && typeof m === 'object') : [];
  for (const m of FILES) {
    if (m.pending || SEEN.has(m.path)) continue;
    SEEN.add(m.path);
    if (m.ok && (num(m.sensitiveCount) > 0 || fieldsOf(m).length > 0)) EXPANDED.add(m.path);
  }
  const present = new Set(FILES.map((m) => m.path));
  for (const p of Array.from(SEEN)) {
    if (!present.has(p)) { SEEN.delete(p); EXPANDED.delete(p); }
  }
  const selectable = new Set(FILES.filter(isSelectable).map((m) => m.path));
  for (const p of Array.from(SELECTED)) if (!selectable.has(p)) SELECTED.delete(p);
  renderCards();
  renderBars();
}

function renderCards() {
  const empty = FILES.length === 0;
  $('empty').hidden = !empty;
  for (const id of ['cards', 'optbar', 'scrubbar', 'clearBtn']) $(id).hidden = empty;
  $('cards').innerHTML = empty ? '' : FILES.map(cardHtml).join('');
  renderPrivacyBanner();
}

function typeTile(m) {
  if (m.thumb) return '<img class="thumb" src="' + attr(m.thumb) + '" alt="" aria-hidden="true">';
  return '<span class="tico">' + (TYPE_ICO[m.category] || TYPE_ICO.other) + '</span>';
}

function cardHtml(m) {
  if (m.pending) {
    return '<div class="card pending"><span class="spinner" aria-hidden="true"></span><span>'
      + t('Reading <b>{name}</b>…', { name: esc(m.name) }) + '</span></div>';
  }
  const path = attr(m.path);
  const placeholder = '<span class="csel" aria-hidden="true"></span>';
  if (!m.ok) {
    const reason = m.message ? t(m.message) : t("Quietfile can't read this type yet.");
    return '<div class="card muted" data-path="' + path + '"><div class="chead">' + placeholder
      + '<div class="cinfo" role="group" aria-label="' + attr(m.name) + '">' + typeTile(m)
      + '<div class="ctext"><div class="cname">' + esc(m.name) + '</div>'
      + '<div class="cnote">' + ICO.warn + '<span>' + esc(reason) + '</span></div>'
      + '<div class="cmeta">' + esc(t('Nothing was read, so there is nothing to strip.')) + '</div></div></div>'
      + '<button type="button" class="hbtn" data-act="remove" title="' + attr(t('Remove')) + '" aria-label="'
      + attr(t('Remove {name}', { name: m.name })) + '">' + ICO.close + '</button></div></div>';
  }
  const sens = num(m.sensitiveCount);
  const open = EXPANDED.has(m.path);
  const fields = fieldsOf(m);
  const body = 'bd-' + cid(m.path);
  let cls = 'card';
  if (sens > 0) cls += ' has-sens';
  if (open) cls += ' open';
  if (SELECTED.has(m.path)) cls += ' selected';

  const sel = isSelectable(m)
    ? '<span class="csel"><input type="checkbox" data-act="select"' + (SELECTED.has(m.path) ? ' checked' : '')
      + ' aria-label="' + attr(t('Select {name} to scrub', { name: m.name })) + '"></span>'
    : placeholder;
  let meta = esc(t(CAT_LABELS[m.category] || String(m.category || '').toUpperCase())) + ' · ' + esc(m.sizeh);
  if (fields.length) meta += ' · ' + esc(tp('{n} hidden fields', fields.length));
  const summary = m.summary ? t(m.summary) : '';
  const sum = '<span class="csum' + (sens > 0 ? ' sens' : '') + '">' + (sens > 0 && summary ? ICO.warn : '')
    + '<span>' + esc(summary) + '</span></span>';

  let acts = '';
  if (m.scrubbed) {
    acts += '<span class="badge ok">' + ICO.check + esc(t('Cleaned')) + '</span>';
  } else if (sens > 0) {
    acts += '<span class="badge bad">' + ICO.warn + esc(tp('{n} sensitive', sens)) + '</span>';
  }
  if (!m.scrubbed && m.scrubbable && sens > 0) {
    acts += '<button type="button" class="primary scrub-btn" data-act="scrub"' + (scrubBlocked(m.path) ? ' disabled' : '')
      + ' aria-label="' + attr(t('Scrub {name}', { name: m.name })) + '">' + ICO.checkBold + esc(t('Scrub')) + '</button>';
  }
  acts += '<button type="button" class="chev" data-act="toggle" aria-label="'
    + attr(t(open ? N_('Collapse details for {name}') : N_('Expand details for {name}'), { name: m.name })) + '">'
    + ICO.chevron + '</button>';

  return '<div class="' + cls + '" data-path="' + path + '"><div class="chead">' + sel
    + '<button type="button" class="cbtn" data-act="toggle" aria-expanded="' + open + '" aria-controls="' + body + '">'
    + typeTile(m) + '<span class="ctext"><span class="cname">' + esc(m.name) + '</span>'
    + '<span class="cmeta">' + meta + '</span>' + sum
    + '</span></button><div class="cacts">' + acts + '</div></div>'
    + '<div class="cbody" id="' + body + '">' + bodyHtml(m) + '</div></div>';
}

function bodyHtml(m) {
  const fields = fieldsOf(m);
  let out = '';
  if (fields.length) {
    const by = new Map();
    for (const f of fields) {
      if (!f) continue;
      if (!by.has(f.group)) by.set(f.group, []);
      by.get(f.group).push(f);
    }
    for (const g of GRP_ORDER) {
      const list = by.get(g);
      if (!list || !list.length) continue;
      const sens = list.some((f) => f.sensitive);
      const phrase = sens && GRP_PHRASE[g]
        ? '<span class="gphrase"><span aria-hidden="true">⚠</span> ' + t(GRP_PHRASE[g]) + '</span>' : '';
      out += '<div class="grp' + (sens ? ' sens' : '') + '"><div class="ghead"><span class="gico">' + GRP_ICO[g]
        + '</span><span class="gname">' + esc(t(g)) + '</span>' + phrase + '</div><div class="rows">';
      for (const f of list) {
        const key = t(String(f.key));
        const val = FIXED_VALS.includes(f.value) ? t(f.value) : f.value;
        out += '<div class="mrow-f"><span class="fkey" title="' + attr(key) + '">' + esc(key) + '</span>'
          + '<span class="fval">' + esc(val) + '</span></div>';
      }
      out += '</div></div>';
    }
  } else {
    out += '<div class="cempty">' + esc(t('Nothing hidden here — this file carries no readable metadata.')) + '</div>';
  }
  if (m.scrubbed) {
    const r = m.result && typeof m.result === 'object' ? m.result : {};
    let text = '<b>' + esc(tp('{n} hidden fields removed', num(r.removed))) + '</b>';
    if (num(r.sensitiveRemoved) > 0) text += ' · ' + esc(tp('{n} sensitive', num(r.sensitiveRemoved)));
    text += ' → ';
    if (r.inPlace) {
      const name = r.backupName ? esc(r.backupName) : esc(t('saved'));
      text += esc(t('original replaced')) + '<div class="rsub" title="' + attr(r.backupPath) + '">'
        + t('backup: {name}', { name }) + '</div>';
    } else {
      text += esc(t('clean copy saved')) + '<div class="rout" title="' + attr(r.outPath) + '">' + esc(r.outName) + '</div>';
    }
    out += '<div class="result"><span class="rtile">' + ICO.checkBold + '</span><div class="rtext">' + text + '</div>'
      + '<button type="button" class="obtn" data-act="reveal-out" aria-label="'
      + attr(t(pk('Show the cleaned file in File Explorer'))) + '">' + esc(t(pk('Show in File Explorer'))) + '</button></div>';
  } else if (m.scrubError) {
    out += '<div class="errbox">' + esc(t(m.scrubError)) + '</div>';
  } else if (!m.scrubbable) {
    out += '<div class="note">' + esc(t("Quietfile can read this file's metadata but can't rewrite this format yet.")) + '</div>';
  }
  out += '<div class="orig"><button type="button" class="obtn" data-act="reveal" aria-label="'
    + attr(t(pk('Show {name} in File Explorer'), { name: m.name })) + '">' + ICO.folder
    + esc(t(pk('Show original in File Explorer'))) + '</button></div>';
  return out;
}

function cardEl(path) {
  for (const el of $('cards').querySelectorAll('.card[data-path]')) if (el.dataset.path === path) return el;
  return null;
}
const modelOf = (path) => FILES.find((m) => m.path === path);

function toggleCard(path) {
  const open = !EXPANDED.has(path);
  if (open) EXPANDED.add(path); else EXPANDED.delete(path);
  const el = cardEl(path);
  if (!el) return;
  el.classList.toggle('open', open);
  const head = el.querySelector('.cbtn');
  if (head) head.setAttribute('aria-expanded', String(open));
  const chev = el.querySelector('.chev');
  if (chev) chev.setAttribute('aria-label', t(open ? N_('Collapse details') : N_('Expand details')));
}

function scrubOne(path) {
  if (scrubBlocked(path)) return;
  SCRUBBING.add(path);
  const btn = cardEl(path) && cardEl(path).querySelector('.scrub-btn');
  if (btn) btn.disabled = true;
  const done = () => {
    SCRUBBING.delete(path);
    const b = cardEl(path) && cardEl(path).querySelector('.scrub-btn');
    if (b) b.disabled = scrubBlocked(path);
  };
  api('scrub_file', path).then(done, done);
}

function revealOut(path) { api('reveal_path', path); }
function removeCard(path) { api('remove_file', path); }

/* ---------- Privacy headline ---------- */

function renderPrivacyBanner() {
  const el = $('privacyBanner');
  const files = FILES.filter(isReadable);
  const total = files.length;
  if (!total) {
    el.hidden = true;
    el.className = '';
    el.innerHTML = '';
    return;
  }
  const has = (m, g) => m.groups && num(m.groups[g]) > 0;
  const loc = files.filter((m) => has(m, 'Location')).length;
  const id = files.filter((m) => has(m, 'Identity')).length;
  const dev = files.filter((m) => has(m, 'Device')).length;
  const hist = files.filter((m) => has(m, 'History')).length;
  const anySens = files.filter((m) => num(m.sensitiveCount) > 0).length;
  const pend = files.filter((m) => m.scrubbable && !m.scrubbed).length;
  let head;
  let line;
  let btn = '';
  if (anySens === 0) {
    el.className = 'safe';
    head = t('Nothing sensitive found');
    line = esc(total === 1 ? t("This file doesn't reveal your location, name, or device.")
      : t('None of these {n} files reveal your location, name, or device.', { n: total }));
  } else {
    el.className = 'alert';
    if (loc > 0) head = total === 1 ? t('This file reveals your location') : tp('{n} of {total} files reveal your location', loc, { total });
    else if (id > 0) head = total === 1 ? t('This file carries your name') : tp('{n} of {total} files carry your name', id, { total });
    else head = total === 1 ? t('This file is carrying hidden data') : tp('{n} of {total} files are carrying hidden data', anySens, { total });
    const parts = [];
    if (loc > 0) parts.push(tp('<b>{n}</b> of {total} reveal your <b>location</b>', loc, { total }));
    if (id > 0) parts.push(tp('<b>{n}</b> of {total} carry your <b>name</b>', id, { total }));
    if (dev > 0) parts.push(tp('<b>{n}</b> of {total} expose your <b>device</b>', dev, { total }));
    if (hist > 0) parts.push(tp('<b>{n}</b> of {total} still hold <b>edit history</b>', hist, { total }));
    line = parts.join(' · ') + '.';
    if (pend > 0) {
      const label = SELECTED.size ? t('Scrub selected') : t('Scrub all');
      const aria = SELECTED.size ? tp('Scrub {n} selected files', SELECTED.size) : t('Scrub everything now');
      btn = '<button type="button" class="pb-btn" data-act="scrub-primary" aria-label="' + attr(aria) + '">'
        + ICO.checkBold + esc(label) + '</button>';
    }
  }
  el.hidden = false;
  el.innerHTML = '<span class="pb-tile">' + (anySens === 0 ? ICO.shieldOk : ICO.shieldBad) + '</span>'
    + '<div class="pb-text"><div class="pb-head">' + esc(head) + '</div><div class="pb-line">' + line + '</div></div>' + btn;
}

function announcePrivacySummary() {
  const head = document.querySelector('#privacyBanner .pb-head');
  if (!head || !head.textContent) return;
  const line = document.querySelector('#privacyBanner .pb-line');
  announce(head.textContent + '. ' + (line ? line.textContent : ''));
}

/* ---------- Scrub bar and selection ---------- */

function toggleSelect(path, on) {
  if (on) SELECTED.add(path); else SELECTED.delete(path);
  const el = cardEl(path);
  if (el) el.classList.toggle('selected', !!on);
  renderBars();
  renderPrivacyBanner();
}

function renderBars() {
  const readable = FILES.filter(isReadable);
  const rewritable = readable.filter((m) => m.scrubbable);
  const pending = rewritable.filter((m) => !m.scrubbed);
  const cleaned = rewritable.length - pending.length;
  const totalSens = readable.reduce((a, m) => a + num(m.sensitiveCount), 0);
  const sensFiles = readable.filter((m) => num(m.sensitiveCount) > 0).length;
  const selCount = pending.filter((m) => SELECTED.has(m.path)).length;

  const parts = [];
  if (!readable.length) parts.push(esc(t('No readable files')));
  else if (totalSens > 0) {
    parts.push('<span class="sens">' + esc(tp('{n} sensitive fields', totalSens)) + '</span> '
      + tp('found in <b>{n}</b> files', sensFiles));
  } else parts.push(esc(t('No sensitive metadata found')));
  if (cleaned > 0) parts.push(tp('<b>{n}</b> cleaned', cleaned));
  if (selCount > 0) parts.push(tp('<b>{n}</b> selected', selCount));
  $('sbSummary').innerHTML = parts.join(' · ');

  const btn = $('scrubAllBtn');
  if (selCount > 0) {
    btn.disabled = BATCH_RUNNING;
    $('scrubAllLbl').textContent = t('Scrub selected ({n})', { n: selCount });
    btn.setAttribute('aria-label', tp('Scrub {n} selected files', selCount));
  } else {
    btn.disabled = BATCH_RUNNING || pending.length === 0;
    $('scrubAllLbl').textContent = pending.length ? t('Scrub all {n}', { n: pending.length }) : t('Scrub all');
    btn.setAttribute('aria-label', t('Scrub all loaded files'));
  }

  let sub = t('See what your files carry — then strip it');
  if (FILES.length) {
    sub = tp('{n} files', FILES.length);
    if (totalSens > 0) sub += ' · ' + tp('{n} sensitive fields', totalSens);
  }
  $('qMeta').textContent = sub;
}

// Paths of the batch call now running; their own Scrub buttons send nothing until it returns.
const BATCH_PATHS = new Set();

function scrubBlocked(path) { return SCRUBBING.has(path) || BATCH_PATHS.has(path); }

// Card Scrub buttons follow the running calls without a redraw of the list.
function syncScrubButtons() {
  for (const b of $('cards').querySelectorAll('.card[data-path] .scrub-btn')) {
    b.disabled = scrubBlocked(b.closest('.card').dataset.path);
  }
}

function runBatch(call, announceKey, paths) {
  BATCH_RUNNING = true;
  for (const p of paths) BATCH_PATHS.add(p);
  $('scrubAllBtn').disabled = true;
  syncScrubButtons();
  const end = () => {
    BATCH_RUNNING = false;
    BATCH_PATHS.clear();
    syncScrubButtons();
    renderBars();
  };
  return call().then((answer) => {
    try {
      const r = parseAnswer(answer);
      if (r.ok === true) announce(tp(announceKey, num(r.count)));
    } catch (e) {
      showToast({ msg: t('Scrub failed'), kind: 'error' });
    }
    end();
  }, () => { showToast({ msg: t('Scrub failed'), kind: 'error' }); end(); });
}

function onScrubAll() {
  if (BATCH_RUNNING) return;
  const targets = FILES.filter(isSelectable).map((m) => m.path);
  if (!targets.length) {
    showToast({ msg: t('Nothing left to clean'), kind: 'warn' });
    return;
  }
  runBatch(() => api('scrub_all'), N_('Cleaned {n} files'), targets);
}

function onScrubSelected() {
  if (BATCH_RUNNING) return;
  const paths = Array.from(SELECTED);
  if (!paths.length) { onScrubAll(); return; }
  runBatch(() => api('scrub_selected', JSON.stringify(paths)), N_('Cleaned {n} selected files'), paths);
}

function onScrubPrimary() {
  if (SELECTED.size) onScrubSelected(); else onScrubAll();
}

function onClearAll() {
  if (!FILES.length) return;
  confirmModal({
    title: t('Remove all files?'),
    message: t('This clears the list. Your files on disk — and any clean copies already saved — are not touched.'),
    confirmLabel: t('Remove all'),
  }).then((yes) => { if (yes) api('clear_all'); });
}

/* ---------- Options bar ---------- */

function syncOptionControls() {
  const gps = OPTIONS.mode === 'gps_only';
  $('modeAll').setAttribute('aria-pressed', String(!gps));
  $('modeGps').setAttribute('aria-pressed', String(gps));
  $('optComments').checked = OPTIONS.removeComments !== false;
  $('optProfile').checked = OPTIONS.keepProfile !== false;
  $('optInPlace').checked = OPTIONS.inPlace === true;
}

function setMode(mode) {
  const m = mode === 'gps_only' ? 'gps_only' : 'everything';
  OPTIONS.mode = m;
  syncOptionControls();
  api('set_option', 'mode', m);
  showToast({
    msg: m === 'gps_only' ? t('Scrub will strip location only (keeps other metadata)') : t('Scrub will strip all hidden metadata'),
    kind: 'ok',
  });
}

function setRemoveComments(on) {
  OPTIONS.removeComments = !!on;
  api('set_option', 'remove_comments', !!on);
}

function setKeepProfile(on) {
  OPTIONS.keepProfile = !!on;
  api('set_option', 'keep_profile', !!on);
}

function applyInPlace(on) {
  OPTIONS.inPlace = on;
  api('set_option', 'in_place', on);
  showToast({
    msg: on ? t('Scrub will replace the original (a backup is kept)') : t('Scrub will save a separate clean copy'),
    kind: 'ok',
  });
}

function setInPlace(on) {
  if (!on) { applyInPlace(false); return; }
  confirmModal({
    title: t('Replace the original file?'),
    message: t('Quietfile will overwrite each file with its cleaned version and save a backup named “<name> (original)” right beside it — so nothing is ever lost. Leave this off to keep the original untouched and get a separate clean copy instead.'),
    confirmLabel: t('Replace, keep backup'),
    danger: false,
  }).then((yes) => {
    if (yes) applyInPlace(true);
    else $('optInPlace').checked = false;
  });
}

/* ---------- Drag feedback ---------- */

// Drag-enter events not yet matched by a drag-leave; the drop itself goes to the application.
let dragDepth = 0;

function showDrag(on) {
  $('drag').classList.toggle('show', on);
  $('eArt').classList.toggle('reaching', on);
}

function dragHasFiles(e) {
  const types = e.dataTransfer && e.dataTransfer.types;
  return !!types && Array.from(types).includes('Files');
}

document.addEventListener('dragenter', (e) => {
  if (!dragHasFiles(e)) return;
  dragDepth += 1;
  showDrag(true);
});
document.addEventListener('dragleave', (e) => {
  // No element being entered means the pointer left the window.
  dragDepth = e.relatedTarget ? Math.max(0, dragDepth - 1) : 0;
  if (dragDepth === 0) showDrag(false);
});
document.addEventListener('dragover', (e) => { e.preventDefault(); });
for (const type of ['dragend', 'drop']) {
  document.addEventListener(type, () => { dragDepth = 0; showDrag(false); });
}

/* ---------- Keyboard ---------- */

function inTextField(el) {
  if (!el || !el.tagName) return false;
  const tag = el.tagName.toLowerCase();
  return tag === 'input' || tag === 'textarea' || tag === 'select';
}

function onPageKey(e) {
  const focus = document.activeElement;
  const field = inTextField(focus);
  const ctrl = e.ctrlKey || e.metaKey;
  if (e.key === 'Backspace' || e.key === 'Delete') {
    const card = !field && focus && focus.closest ? focus.closest('#cards .card[data-path]') : null;
    if (card) {
      e.preventDefault();
      removeCard(card.dataset.path);
    }
  } else if (ctrl && e.key === 'o') {
    e.preventDefault();
    api('pick_files');
  } else if (ctrl && e.key === 'v') {
    if (field) return;
    e.preventDefault();
    api('paste_files');
  } else if (ctrl && e.key === 'Enter') {
    e.preventDefault();
    if (!$('scrubAllBtn').disabled) onScrubPrimary();
  } else if (e.key === '?') {
    if (field) return;
    e.preventDefault();
    openKeys();
  }
}

/* ---------- Updates button ---------- */

function updateBadgeOn() {
  const b = document.getElementById('foot-updates');
  return !!(b && b.classList.contains('has-update'));
}

function setUpdateBadge(on) {
  const b = document.getElementById('foot-updates');
  const badge = document.getElementById('updBadge');
  if (!b) return;
  b.classList.toggle('has-update', !!on);
  if (badge) badge.hidden = !on;
  b.setAttribute('aria-label', on ? t('Update available — click to download') : t('Check for updates'));
  b.title = on ? t('Update available') : t('Check for updates');
}

function updateFound(info) { setUpdateBadge(!!(info && info.updateAvailable === true)); }

/* ---------- Update dialog ---------- */

// A check started from the button has not answered yet; an install from the dialog still runs.
let _updChecking = false;
let _updInstalling = false;

// The product's download page. The footer wordmark's tooltip is the maker's host name.
function downloadPage() {
  const mark = document.querySelector('.q-foot .orvo-mark');
  const host = mark && mark.title ? mark.title : 'ostrel.example';
  return 'https://' + host + '/quietfile/windows/';
}
let _updPageUrl = downloadPage();

// An address from an answer is opened only when it is an https one.
function httpsAddress(v) {
  return typeof v === 'string' && /^https:\/\/[^\s/?#]+/i.test(v) ? v : '';
}

const plainText = (v) => (typeof v === 'string' ? v : typeof v === 'number' && Number.isFinite(v) ? String(v) : '');

// A record from the bridge, JSON text of one, or nothing usable (an empty record).
function bridgeRecord(v) {
  if (v === undefined || v === null) return {};
  try { return parseAnswer(v); } catch (e) { return {}; }
}

function setUpdBody(text, live) {
  const body = $('updBody');
  body.textContent = text;
  if (live) {
    body.setAttribute('role', 'status');
    body.setAttribute('aria-live', 'polite');
  }
}

function renderUpdates(answer) {
  const a = answer && typeof answer === 'object' ? answer : { ok: false };
  _updPageUrl = httpsAddress(a.pageUrl) || downloadPage();
  const name = plainText(a.name) || 'Quietfile';
  const cur = plainText(a.currentVersion);
  const latest = plainText(a.latestVersion) || cur;
  let title;
  let text;
  let primary;
  let secondary = null;
  if (a.ok !== true) {
    title = t('Couldn’t check for updates');
    text = t('Please check your connection and try again, or visit the download page.');
    primary = { act: 'upd-page', label: t('Open Download Page') };
    secondary = t('Close');
  } else if (a.updateAvailable === true) {
    title = t('Update available');
    text = t('You have {cur}. {name} {latest} is now available.', { cur, name, latest });
    primary = a.canInstall === true
      ? { act: 'upd-install', label: t('Install {v}', { v: latest }), install: true }
      : { act: 'upd-page', label: t('Download {v}', { v: latest }) };
    secondary = t('Later');
    setUpdateBadge(true);
  } else {
    title = t('You’re up to date');
    text = t('{name} {latest} is the latest version.', { name, latest });
    primary = { act: 'upd-close', label: t('Close') };
    setUpdateBadge(false);
  }
  $('updTitle').textContent = title;
  const body = $('updBody');
  body.removeAttribute('role');
  body.removeAttribute('aria-live');
  setUpdBody(text, false);
  const box = $('updButtons');
  box.innerHTML = '<button type="button" id="updPrimary" class="mbtn primary' + (primary.install ? ' orvo-install' : '')
    + '" data-act="' + primary.act + '">' + esc(primary.label) + '</button>'
    + (secondary === null ? '' : '<button type="button" class="mbtn secondary" data-act="upd-close">' + esc(secondary) + '</button>');
  box.hidden = false;
  setTimeout(() => {
    if ($('upd').classList.contains('show') && $('updPrimary')) $('updPrimary').focus();
  }, 50);
}

function showUpdateDialog(answer) {
  openDialog($('upd'));
  const box = $('updButtons');
  box.hidden = true;
  box.innerHTML = '';
  $('updAuto').checked = UPDATE_CHECK_ENABLED !== false;
  renderUpdates(answer);
}

function openCheckUpdates() {
  if (_updChecking) return;
  // While an install runs the dialog comes back as it is, with its progress, instead of a new check.
  if (_updInstalling) {
    openDialog($('upd'), () => $('upd').querySelector('.mcard'));
    return;
  }
  _updChecking = true;
  const b = $('foot-updates');
  if (b) {
    b.classList.add('is-checking');
    b.setAttribute('aria-busy', 'true');
  }
  const answered = (answer) => {
    _updChecking = false;
    if (b) {
      b.classList.remove('is-checking');
      b.removeAttribute('aria-busy');
    }
    showUpdateDialog(answer);
  };
  api('check_updates').then((v) => answered(bridgeRecord(v)), () => answered({ ok: false }));
}

function closeCheckUpdates() { closeDialog($('upd')); }

function updOpenPage() {
  api('open_link', _updPageUrl).catch(() => {});
  closeCheckUpdates();
}

function updInstall() {
  const btn = $('updButtons').querySelector('.orvo-install');
  if (_updInstalling || !btn) return;
  _updInstalling = true;
  btn.disabled = true;
  btn.setAttribute('aria-busy', 'true');
  const link = $('updPageLink');
  if (link) link.remove();
  setUpdBody(t('Downloading the update…'), true);
  api('install_update').then(bridgeRecord, () => ({})).then((r) => {
    // The application is closing and its installer takes over.
    if (r.ok === true) return;
    _updInstalling = false;
    btn.disabled = false;
    btn.removeAttribute('aria-busy');
    setUpdBody(plainText(r.error) || t("The update couldn't be installed."), true);
    // The download page stays a way out when installing in place does not work.
    _updPageUrl = httpsAddress(r.pageUrl) || _updPageUrl;
    if (btn.isConnected) {
      const a = document.createElement('button');
      a.type = 'button';
      a.id = 'updPageLink';
      a.className = 'tlink';
      a.dataset.act = 'upd-page';
      a.textContent = t('Open Download Page');
      $('updButtons').append(a);
      if ($('upd').classList.contains('show') && (!document.activeElement || document.activeElement === document.body)) btn.focus();
    }
  });
}

function updateProgress(p) {
  if (p && typeof p.pct === 'number' && Number.isFinite(p.pct)) {
    setUpdBody(t('Downloading the update… {pct}%', { pct: p.pct }), true);
  }
}

function updateInstalling() {
  setUpdBody(t('Installing. {name} will reopen in a moment.', { name: 'Quietfile' }), true);
}

function setAutoCheck(on) {
  UPDATE_CHECK_ENABLED = !!on;
  api('set_pref', 'update_check_enabled', !!on).catch(() => {});
}

/* ---------- Start-up ---------- */

let _booted = false;

function loadApp() {
  return apiRetry('get_initial_state', 10, 200).then((answer) => {
    let st = {};
    try { st = parseAnswer(answer === undefined ? '{}' : answer); } catch (e) { st = {}; }
    if (st.options && typeof st.options === 'object') OPTIONS = Object.assign({}, OPTIONS, st.options);
    UPDATE_CHECK_ENABLED = st.updateCheckEnabled !== false;
    THEME = typeof st.theme === 'string' && st.theme ? st.theme : 'system';
    PLATFORM = st.platform === 'linux' ? 'linux' : 'windows';
    document.documentElement.setAttribute('data-platform', PLATFORM);
    syncOptionControls();
    applyTheme(THEME);
    renderCards();
    renderBars();
  });
}

function boot() {
  return apiRetry('get_i18n', 10, 200).then((answer) => {
    try {
      applyCatalogue(parseAnswer(answer === undefined ? '{}' : answer), 'auto');
    } catch (e) {
      // Unparsable catalogue: stay with what we have.
    }
    try { applyI18n(); } catch (e) { /* the state still loads */ }
  }).then(loadApp, loadApp);
}

function bootOnce() {
  if (_booted) return;
  _booted = true;
  boot();
}

/* ---------- Wiring ---------- */

document.addEventListener('click', (e) => {
  const dlg = e.target.closest('.modal');
  if (dlg && e.target === dlg) {
    (DIALOG_DISMISS[dlg.id] || (() => closeDialog(dlg)))();
    return;
  }
  const act = e.target.closest('[data-act]');
  if (act) {
    const card = act.closest('.card[data-path]');
    const path = card ? card.dataset.path : null;
    switch (act.dataset.act) {
      case 'toggle': if (path !== null) toggleCard(path); return;
      case 'scrub': if (path !== null) scrubOne(path); return;
      case 'remove': if (path !== null) removeCard(path); return;
      case 'reveal': if (path !== null) revealOut(path); return;
      case 'reveal-out': {
        const m = path !== null ? modelOf(path) : null;
        if (m && m.result && m.result.outPath) revealOut(m.result.outPath);
        return;
      }
      case 'scrub-primary': onScrubPrimary(); return;
      case 'mode': setMode(act.dataset.mode); return;
      case 'rate': rateRespond(act.dataset.answer); return;
      case 'tip': tipRespond(act.dataset.answer); return;
      case 'upd-install': updInstall(); return;
      case 'upd-page': updOpenPage(); return;
      case 'upd-close': closeCheckUpdates(); return;
      default: break;
    }
  }
  const lang = e.target.closest('.lang-item');
  if (lang) { chooseLang(lang.dataset.code); return; }
});

document.addEventListener('change', (e) => {
  const el = e.target;
  if (el.dataset && el.dataset.act === 'select') {
    const card = el.closest('.card[data-path]');
    if (card) toggleSelect(card.dataset.path, el.checked);
    return;
  }
  if (el.id === 'optComments') setRemoveComments(el.checked);
  else if (el.id === 'optProfile') setKeepProfile(el.checked);
  else if (el.id === 'optInPlace') setInPlace(el.checked);
  else if (el.id === 'updAuto') setAutoCheck(el.checked);
});

// One key handler: an open dialog takes every key, otherwise the page's shortcuts apply.
document.addEventListener('keydown', (e) => {
  const dlg = openDialogEl();
  if (dlg) onDialogKey(dlg, e);
  else onPageKey(e);
});

$('themeBtn').addEventListener('click', cycleTheme);
$('langBtn').addEventListener('click', openLang);
$('langClose').addEventListener('click', closeLang);
$('helpBtn').addEventListener('click', openHelp);
$('helpClose').addEventListener('click', closeHelp);
$('keysClose').addEventListener('click', closeKeys);
$('confirmOk').addEventListener('click', confirmAccept);
$('confirmCancel').addEventListener('click', confirmCancel);
$('clearBtn').addEventListener('click', onClearAll);
$('emptyBtn').addEventListener('click', () => api('pick_files'));
$('scrubAllBtn').addEventListener('click', onScrubPrimary);

window.addEventListener('quietfileready', bootOnce, { once: true });
if (bridge()) setTimeout(bootOnce, 0);
setTimeout(() => { if (bridge()) bootOnce(); }, 3000);

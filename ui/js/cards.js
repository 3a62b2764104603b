// The file cards and the privacy headline above them.

/* ---------- Glyphs ---------- */

const svg = (body, w) => '<svg viewBox="0 0 16 16" width="' + (w || 16) + '" height="' + (w || 16)
  + '" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round">' + body + '</svg>';
const ICO = {
  warn: svg('<path d="M8 2.2L14.3 13H1.7z"/><path d="M8 6.5v3M8 11.3v.1"/>'),
  check: svg('<path d="M3.5 8.5l3 3 6-7"/>'),
  checkBold: '<svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true"><path d="M3.5 8.5l3 3 6-7" fill="none" stroke="currentColor" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/></svg>',
  close: svg('<path d="M4 4l8 8M12 4l-8 8"/>'),
  chevron: svg('<path d="M4 6l4 4 4-4"/>', 20),
  folder: svg('<path d="M1.8 4.2h4.4l1.5 1.6h6.5v7H1.8z"/>'),
  shieldOk: '<svg viewBox="0 0 24 24" width="22" height="22" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M12 2.8l7.5 3v5.6c0 4.6-3.2 8.2-7.5 9.8-4.3-1.6-7.5-5.2-7.5-9.8V5.8z"/><path d="M8.5 12.2l2.4 2.4 4.6-5"/></svg>',
  shieldBad: '<svg viewBox="0 0 24 24" width="22" height="22" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M12 2.8l7.5 3v5.6c0 4.6-3.2 8.2-7.5 9.8-4.3-1.6-7.5-5.2-7.5-9.8V5.8z"/><path d="M12 8v4.6M12 15.8v.1"/></svg>',
};
const TYPE_ICO = {
  image: svg('<rect x="2" y="3" width="12" height="10" rx="1.6"/><circle cx="5.8" cy="6.5" r="1.1"/><path d="M2.5 12l3.8-3.6 2.6 2.4 1.8-1.6 2.8 2.6"/>'),
  pdf: svg('<path d="M3.5 1.8h6l3 3v9.4h-9z"/><path d="M9.5 1.8v3h3"/><path d="M6 12V8.6h1.3a1.1 1.1 0 0 1 0 2.2H6"/>'),
  office: svg('<path d="M3.5 1.8h6l3 3v9.4h-9z"/><path d="M9.5 1.8v3h3"/><path d="M5.5 8h5M5.5 10.2h5M5.5 12.4h3"/>'),
  av: svg('<rect x="1.8" y="3" width="12.4" height="9" rx="1.6"/><path d="M6.8 5.8v3.4l2.8-1.7z" fill="currentColor"/><path d="M5 14h6"/>'),
  other: svg('<path d="M3.5 1.8h6l3 3v9.4h-9z"/><path d="M9.5 1.8v3h3"/>'),
};
const GRP_ICO = {
  Location: svg('<path d="M8 14.5s4.6-4.4 4.6-8A4.6 4.6 0 0 0 3.4 6.5c0 3.6 4.6 8 4.6 8z"/><circle cx="8" cy="6.4" r="1.6"/>'),
  Identity: svg('<circle cx="8" cy="5.2" r="2.7"/><path d="M2.8 14c.6-2.8 2.7-4.3 5.2-4.3s4.6 1.5 5.2 4.3"/>'),
  Device: svg('<path d="M1.8 5.2h3l1.2-1.7h4l1.2 1.7h3v8H1.8z"/><circle cx="8" cy="9" r="2.4"/>'),
  History: svg('<path d="M2.6 8a5.4 5.4 0 1 0 1.6-3.8"/><path d="M2.2 2.4v2.7h2.7"/><path d="M8 5.2V8l2 1.4"/>'),
  Timestamps: svg('<circle cx="8" cy="8" r="6"/><path d="M8 4.6V8l2.4 1.5"/>'),
  Other: svg('<path d="M1.8 4.2h4.4l1.5 1.6h6.5v7H1.8z"/>'),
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

function cid(path) {
  const s = String(path);
  let h = 0;
  for (let i = 0; i < s.length; i++) h = (Math.imul(h, 31) + s.charCodeAt(i)) | 0;
  return 'c' + (h >>> 0).toString(36);
}

const isReadable = (m) => m && !m.pending && m.ok;
// A clean that failed for a reason of the file's own is not retried by a batch (only a read-only
// folder is worth another try); the card's own Scrub button still retries it.
const cleanFailed = (m) => !m.scrubbed && !!m.scrubError && m.scrubErrorCode !== 'dest_readonly';
const isSelectable = (m) => isReadable(m) && m.scrubbable && !m.scrubbed && !cleanFailed(m);
const fieldsOf = (m) => (Array.isArray(m.fields) ? m.fields : []);

// The whole list, as get_files answers it (or a page test hands it over).
function renderFiles(list) {
  S.files = Array.isArray(list) ? list.filter((m) => m && typeof m === 'object') : [];
  S.byPath = new Map(S.files.map((m) => [m.path, m]));
  noteShown(S.files);
  for (const p of Array.from(S.seen)) {
    if (!S.byPath.has(p)) { S.seen.delete(p); S.expanded.delete(p); }
  }
  for (const p of Array.from(S.selected)) if (!isSelectable(S.byPath.get(p))) S.selected.delete(p);
  renderCards(null);
  renderBars();
}

// A card opens by itself the first time it shows findings.
function noteShown(models) {
  for (const m of models) {
    if (m.pending || S.seen.has(m.path)) continue;
    S.seen.add(m.path);
    if (m.ok && (num(m.sensitiveCount) > 0 || fieldsOf(m).length > 0)) S.expanded.add(m.path);
  }
}

// What changed in the list since version - 1: rows removed, then rows added or changed (new
// rows come last, in list order). A change that does not follow the version shown asks for the
// whole list again.
function patchFiles(d) {
  if (!d || typeof d !== 'object') return;
  if (S.fetching) { S.fetching.push(d); return; }
  if (S.version < 0) return;  // the first full list is still to come and will hold this
  const v = num(d.version);
  if (v <= S.version) return;
  if (v !== S.version + 1) { fetchFiles(); return; }
  S.version = v;
  const rows = Array.isArray(d.rows) ? d.rows.filter((m) => m && typeof m === 'object' && typeof m.path === 'string') : [];
  const gone = new Set(Array.isArray(d.removed) ? d.removed.map(String) : []);
  let whole = d.cleared === true;
  if (whole) {
    S.files = [];
    S.byPath = new Map();
  } else if (gone.size) {
    S.files = S.files.filter((m) => !gone.has(m.path));
    for (const p of gone) S.byPath.delete(p);
  }
  const fresh = [];
  for (const m of rows) {
    const old = S.byPath.get(m.path);
    if (old) S.files[S.files.indexOf(old)] = m;
    else { S.files.push(m); fresh.push(m); }
    S.byPath.set(m.path, m);
  }
  const dropped = whole ? Array.from(S.seen) : Array.from(gone).filter((p) => !S.byPath.has(p));
  for (const p of dropped) {
    if (S.byPath.has(p)) continue;
    S.heights.delete(p);
    S.seen.delete(p);
    S.expanded.delete(p);
    S.selected.delete(p);
  }
  noteShown(rows);
  for (const m of rows) if (S.selected.has(m.path) && !isSelectable(m)) S.selected.delete(m.path);
  renderCards(whole ? null : { rows, gone, fresh });
  renderBars();
}

// Asks the application for the whole list; changes pushed meanwhile are applied after it.
function fetchFiles() {
  if (S.fetching) return Promise.resolve();
  S.fetching = [];
  const settle = (answer) => {
    const waiting = S.fetching || [];
    S.fetching = null;
    let r = null;
    try { r = parseAnswer(answer); } catch (e) { r = null; }
    if (!r || !Array.isArray(r.files)) return;
    S.version = num(r.version);
    forgetCards();
    renderFiles(r.files);
    for (const d of waiting) patchFiles(d);
  };
  return api('get_files').then(settle, () => settle(undefined));
}

// Every card is built again on the next render (the language changed).
function forgetCards() {
  for (const el of S.cardEls.values()) el.__qfHtml = '';
}

const cardTemplate = document.createElement('template');

/* ---------- Long lists ---------- */

// A long list keeps only the cards near the view in the page: two empty blocks stand for the
// cards above and below, as tall as those cards were when last shown (or are expected to be).
// Short lists are built whole.
const LAZY_OVER = 60;
const NEAR_PX = 900;
const CARD_GAP = 12;  // the gap between cards in #cards
const longList = () => S.files.length > LAZY_OVER;

function guessHeight(m) {
  if (m.pending) return 50;
  if (!m.ok || !S.expanded.has(m.path)) return 66;
  const fields = fieldsOf(m);
  const groups = new Set(fields.map((f) => f && f.group)).size;
  return 66 + 60 + groups * 36 + fields.length * 26 + (m.scrubbed ? 70 : 0);
}

function dropCard(el) { el.remove(); }

function tagCard(el, m, html) {
  el.__qfPath = m.path;
  el.__qfHtml = html;
  return el;
}

function buildCards(models) {
  const html = models.map(cardHtml);
  cardTemplate.innerHTML = html.join('');
  const els = Array.from(cardTemplate.content.children);
  els.forEach((el, i) => tagCard(el, models[i], html[i]));
  return els;
}

function swapCard(el, m) {
  const html = cardHtml(m);
  cardTemplate.innerHTML = html;
  const next = tagCard(cardTemplate.content.firstElementChild, m, html);
  el.replaceWith(next);
  S.cardEls.set(m.path, next);
  return next;
}

function gapEl(id) {
  let el = $(id);
  if (!el) {
    el = document.createElement('div');
    el.id = id;
    el.className = 'cards-gap';
    el.setAttribute('aria-hidden', 'true');
  }
  return el;
}

function dropGaps() {
  for (const id of ['cardsAbove', 'cardsBelow']) { const el = $(id); if (el) el.remove(); }
}

let windowQueued = false;
function queueWindow() {
  if (windowQueued || !longList()) return;
  windowQueued = true;
  requestAnimationFrame(() => { windowQueued = false; if (longList()) renderWindow($('cards')); });
}
$('main').addEventListener('scroll', queueWindow, { passive: true });
window.addEventListener('resize', queueWindow);

// Shows the cards that are within NEAR_PX of the view, reusing the elements of those already
// shown; `fresh` holds the paths new to the list (they animate in).
function renderWindow(host, fresh) {
  // The cards just built may be taller or shorter than expected: once more with their heights,
  // so that the blocks and the scroll end match the cards.
  const main = $('main');
  const atEnd = main.scrollTop > 0 && main.scrollTop + main.clientHeight >= main.scrollHeight - 2;
  for (let pass = 0; pass < 3 && windowPass(host, fresh); pass++);
  // Who scrolled to the end stays at the end, whatever the last cards' real heights.
  if (atEnd && main.scrollTop + main.clientHeight < main.scrollHeight - 2) {
    main.scrollTop = main.scrollHeight;
    windowPass(host, fresh);
  }
}

// One placing of the window; true when a card shown turned out another height than assumed.
function windowPass(host, fresh) {
  const main = $('main');
  const files = S.files;
  const heights = files.map((m) => S.heights.get(m.path) || guessHeight(m));
  const offset = host.getBoundingClientRect().top - main.getBoundingClientRect().top + main.scrollTop
    + parseFloat(getComputedStyle(host).paddingTop || '0');
  const from = main.scrollTop - offset - NEAR_PX;
  const to = main.scrollTop - offset + main.clientHeight + NEAR_PX;
  let y = 0;
  let first = files.length;
  let last = -1;
  let above = 0;
  for (let i = 0; i < files.length; i++) {
    const h = heights[i] + CARD_GAP;
    if (y + h >= from && y <= to) {
      if (first > i) first = i;
      last = i;
    } else if (i < first) {
      above += h;
    }
    y += h;
  }
  if (last < first) { first = 0; last = Math.min(files.length, 20) - 1; above = 0; }
  let below = 0;
  for (let i = last + 1; i < files.length; i++) below += heights[i] + CARD_GAP;

  const keep = new Map();
  const build = [];
  for (let i = first; i <= last; i++) {
    const m = files[i];
    const el = S.cardEls.get(m.path);
    if (el) keep.set(m.path, el.__qfHtml === cardHtml(m) ? el : swapCard(el, m));
    else build.push(m);
  }
  for (const [p, el] of S.cardEls) if (!keep.has(p)) dropCard(el);
  const built = new Map();
  for (const el of buildCards(build)) {
    if (fresh && fresh.has(el.__qfPath)) el.classList.add('enter');
    built.set(el.__qfPath, el);
  }
  const top = gapEl('cardsAbove');
  const bottom = gapEl('cardsBelow');
  top.style.height = Math.max(0, above - CARD_GAP) + 'px';
  bottom.style.height = Math.max(0, below - CARD_GAP) + 'px';
  top.hidden = above === 0;
  bottom.hidden = below === 0;
  const order = [top];
  S.cardEls = new Map();
  for (let i = first; i <= last; i++) {
    const p = files[i].path;
    const el = keep.get(p) || built.get(p);
    S.cardEls.set(p, el);
    order.push(el);
  }
  order.push(bottom);
  let at = host.firstElementChild;
  for (const el of order) {
    if (el === at) at = at.nextElementSibling;
    else host.insertBefore(el, at);
  }
  while (at) { const next = at.nextElementSibling; at.remove(); at = next; }
  // The cards on show tell their real heights, for the blocks when they leave the view.
  let moved = false;
  for (let i = first; i <= last; i++) {
    const p = files[i].path;
    const h = S.cardEls.get(p).offsetHeight;
    if (h !== heights[i]) moved = true;
    S.heights.set(p, h);
  }
  return moved;
}

// The cards follow the list: a card is built again only when its markup changed, the others keep
// their elements (and focus, scroll and open state). Only cards new to the list animate in.
// `change` names the rows a patch touched; without it every card is checked.
function renderCards(change) {
  const empty = S.files.length === 0;
  const wasEmpty = !$('empty').hidden;
  if (wasEmpty !== empty) {
    $('empty').hidden = !empty;
    for (const id of ['cards', 'optbar', 'scrubbar', 'clearBtn']) $(id).hidden = empty;
  }
  const host = $('cards');
  const spot = host.contains(document.activeElement) ? focusSpot() : null;
  if (longList()) renderWindow(host, change ? new Set(change.fresh.map((m) => m.path)) : null);
  else if (change) patchCards(host, change);
  else syncCards(host);
  renderPrivacyBanner();
  if (spot && !host.contains(document.activeElement)) refocus(spot);
  if (wasEmpty !== empty) syncOptSeps();
}

function replaceCard(el, m) {
  return el.__qfHtml === cardHtml(m) ? el : swapCard(el, m);
}

function patchCards(host, change) {
  for (const p of change.gone) {
    const el = S.cardEls.get(p);
    if (el && !S.byPath.has(p)) { dropCard(el); S.cardEls.delete(p); S.heights.delete(p); }
  }
  const fresh = [];
  for (const m of change.rows) {
    const el = S.cardEls.get(m.path);
    if (el) replaceCard(el, m); else fresh.push(m);
  }
  if (!fresh.length) return;
  const els = buildCards(fresh);
  els.forEach((el) => { el.classList.add('enter'); S.cardEls.set(el.__qfPath, el); });
  host.append(...els);
}

function syncCards(host) {
  dropGaps();
  const keep = new Map();
  const fresh = [];
  for (const m of S.files) {
    const el = S.cardEls.get(m.path);
    if (el) keep.set(m.path, replaceCard(el, m)); else fresh.push(m);
  }
  for (const [p, el] of S.cardEls) if (!keep.has(p)) { dropCard(el); S.heights.delete(p); }
  const built = new Map();
  for (const el of buildCards(fresh)) { el.classList.add('enter'); built.set(el.__qfPath, el); }
  S.cardEls = new Map();
  let at = host.firstElementChild;
  for (const m of S.files) {
    const el = keep.get(m.path) || built.get(m.path);
    S.cardEls.set(m.path, el);
    if (el === at) at = at.nextElementSibling;
    else host.insertBefore(el, at);
  }
  while (at) { const next = at.nextElementSibling; dropCard(at); at = next; }
}

const cardEls = () => Array.from($('cards').querySelectorAll('.card[data-path]'));

function focusSpot() {
  const el = document.activeElement;
  const card = el && el.closest ? el.closest('#cards .card[data-path]') : null;
  if (!card) return null;
  const act = el.dataset.act || '';
  // Two controls can share an action (the header and the chevron both toggle).
  const nth = act ? Array.from(card.querySelectorAll('[data-act="' + act + '"]')).indexOf(el) : -1;
  return { path: card.dataset.path, act, nth, index: cardEls().indexOf(card) };
}

// The same control of the same card, or, when the card is gone, the card that took its place
// (the one before it when it was the last).
function refocus(spot) {
  const cards = cardEls();
  let card = cards.find((c) => c.dataset.path === spot.path);
  let el = card && spot.act ? card.querySelectorAll('[data-act="' + spot.act + '"]')[spot.nth] : null;
  if (!card) {
    if (!cards.length) return;
    card = cards[Math.min(spot.index, cards.length - 1)];
  }
  if (!el) el = card.querySelector('.cbtn') || card.querySelector('[data-act="remove"]') || card.querySelector('button');
  if (el) el.focus({ preventScroll: true });
}

// The application names each category in English; a category it does not name shows in capitals.
function categoryLabel(category) {
  const labels = S.categoryLabels;
  const own = Object.prototype.hasOwnProperty.call(labels, category) ? labels[category] : '';
  return t(typeof own === 'string' && own ? own : String(category || '').toUpperCase());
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
      + '<button type="button" class="hbtn" data-act="remove" data-tip="' + attr(t('Remove')) + '" aria-label="'
      + attr(t('Remove {name}', { name: m.name })) + '">' + ICO.close + '</button></div></div>';
  }
  const sens = num(m.sensitiveCount);
  const open = S.expanded.has(m.path);
  const fields = fieldsOf(m);
  const body = 'bd-' + cid(m.path);
  let cls = 'card';
  if (sens > 0) cls += ' has-sens';
  if (open) cls += ' open';
  if (S.selected.has(m.path)) cls += ' selected';

  const sel = isSelectable(m)
    ? '<span class="csel"><input type="checkbox" data-act="select"' + (S.selected.has(m.path) ? ' checked' : '')
      + ' aria-label="' + attr(t('Select {name} to scrub', { name: m.name })) + '"></span>'
    : placeholder;
  let meta = esc(categoryLabel(m.category)) + ' · ' + esc(m.sizeh);
  if (fields.length) meta += ' · ' + esc(tp('{n} hidden fields', fields.length));
  const summary = m.summary ? t(m.summary) : '';
  const sum = '<span class="csum' + (sens > 0 ? ' sens' : '') + '">' + (sens > 0 && summary ? ICO.warn : '')
    + '<span>' + esc(summary) + '</span></span>';

  let acts = '';
  if (m.scrubbed) {
    const kept = keptSensitive(m);
    acts += kept > 0 ? '<span class="badge warn">' + ICO.warn + esc(tp('{n} sensitive kept', kept)) + '</span>'
      : '<span class="badge ok">' + ICO.check + esc(t('Cleaned')) + '</span>';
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
        out += '<div class="mrow-f"><span class="fkey" data-tip="' + attr(key) + '">' + esc(key) + '</span>'
          + '<span class="fval">' + esc(val) + '</span></div>';
      }
      out += '</div></div>';
    }
  } else {
    out += '<div class="cempty">' + esc(t('Nothing hidden here — this file carries no readable metadata.')) + '</div>';
  }
  if (m.scrubbed) {
    out += resultHtml(m);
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

const resultOf = (m) => (m.result && typeof m.result === 'object' ? m.result : {});
const keptFieldsOf = (r) => (Array.isArray(r.keptFields) ? r.keptFields.filter((f) => f && typeof f === 'object') : []);
const keptSensitive = (m) => num(resultOf(m).sensitiveKept);

// What the clean achieved, as the fresh inspection of its output found it: a sensitive field
// kept makes it a warning, never a success.
function resultHtml(m) {
  const r = resultOf(m);
  const removed = num(r.removed);
  const warn = keptSensitive(m) > 0;
  const keptList = r.checked ? keptFieldsOf(r) : [];
  const kept = r.checked ? keptList.length : num(r.kept);
  let head;
  if (warn && removed === 0) head = r.gpsOnly ? t('Nothing removed — location only keeps the rest') : t('Nothing removed');
  else head = tp('Cleaned — {n} removed', removed);
  let text = '<b>' + esc(head) + '</b>';
  if (kept > 0) text += ' · ' + esc(tp('{n} kept', kept));
  text += ' → ';
  if (r.inPlace) {
    const name = r.backupName ? esc(r.backupName) : esc(t('saved'));
    text += esc(t('original replaced')) + '<div class="rsub" data-tip="' + attr(r.backupPath) + '">'
      + t('backup: {name}', { name }) + '</div>';
  } else {
    text += esc(t('clean copy saved')) + '<div class="rout" data-tip="' + attr(r.outPath) + '">' + esc(r.outName) + '</div>';
  }
  // In place the groups above are the cleaned file's findings already.
  if (!r.inPlace && keptList.length) {
    text += '<div class="kept">' + keptList.map((f) => {
      const key = t(String(f.key));
      const val = FIXED_VALS.includes(f.value) ? t(f.value) : f.value;
      return '<div class="kf' + (f.sensitive ? ' sens' : '') + '">' + (f.sensitive ? ICO.warn : '')
        + '<span class="kkey">' + esc(key) + '</span><span class="kval">' + esc(val) + '</span></div>';
    }).join('') + '</div>';
  }
  return '<div class="result' + (warn ? ' warn' : '') + '"><span class="rtile">' + (warn ? ICO.warn : ICO.checkBold)
    + '</span><div class="rtext">' + text + '</div>'
    + '<button type="button" class="obtn" data-act="reveal-out" aria-label="'
    + attr(t(pk('Show the cleaned file in File Explorer'))) + '">' + esc(t(pk('Show in File Explorer'))) + '</button></div>';
}

function cardEl(path) {
  const el = S.cardEls.get(path);
  return el && el.dataset.path === path ? el : null;
}
const modelOf = (path) => S.byPath.get(path);

function toggleCard(path) {
  const open = !S.expanded.has(path);
  if (open) S.expanded.add(path); else S.expanded.delete(path);
  const el = cardEl(path);
  if (!el) return;
  el.__qfHtml = '';  // changed in place: built again on its next change
  queueWindow();
  el.classList.toggle('open', open);
  const head = el.querySelector('.cbtn');
  if (head) head.setAttribute('aria-expanded', String(open));
  const chev = el.querySelector('.chev');
  if (chev) chev.setAttribute('aria-label', t(open ? N_('Collapse details') : N_('Expand details')));
}

function scrubOne(path) {
  if (scrubBlocked(path)) return;
  S.scrubbing.add(path);
  const btn = cardEl(path) && cardEl(path).querySelector('.scrub-btn');
  if (btn) { btn.disabled = true; cardEl(path).__qfHtml = ''; }
  const done = () => {
    S.scrubbing.delete(path);
    const b = cardEl(path) && cardEl(path).querySelector('.scrub-btn');
    if (b) { b.disabled = scrubBlocked(path); cardEl(path).__qfHtml = ''; }
  };
  api('scrub_file', path).then(done, done);
}

function revealOut(path) {
  api('reveal_path', path).then((answer) => { if (answer === 'failed') offerPathCopy(path); }, () => {});
}

// No file manager answered: the path itself is the next best thing.
function offerPathCopy(path) {
  confirmModal({
    title: t(pk("Couldn't open File Explorer")),
    message: path,
    confirmLabel: t('Copy path'),
    danger: false,
    // Runs inside the click, where the web view still lets the page write the clipboard.
    onAccept: () => copyText(path).then((ok) => showToast(ok ? { msg: t('Path copied'), kind: 'ok' }
      : { msg: t("Couldn't copy the path"), kind: 'error' })),
  });
}

function copyText(text) {
  let done = false;
  const put = (e) => {
    e.clipboardData.setData('text/plain', text);
    e.preventDefault();
    done = true;
  };
  document.addEventListener('copy', put);
  try { document.execCommand('copy'); } catch (e) { done = false; }
  document.removeEventListener('copy', put);
  if (done) return Promise.resolve(true);
  const c = navigator.clipboard;
  if (!c || typeof c.writeText !== 'function') return Promise.resolve(false);
  return c.writeText(text).then(() => true, () => false);
}

function removeCard(path) { api('remove_file', path); }

/* ---------- Privacy headline ---------- */

function renderPrivacyBanner() {
  const el = $('privacyBanner');
  const files = S.files.filter(isReadable);
  const total = files.length;
  if (!total) {
    if (!el.hidden || el.innerHTML) {
      el.hidden = true;
      el.className = '';
      el.innerHTML = '';
      el.__qfHtml = '';
    }
    return;
  }
  const has = (m, g) => m.groups && num(m.groups[g]) > 0;
  const loc = files.filter((m) => has(m, 'Location')).length;
  const id = files.filter((m) => has(m, 'Identity')).length;
  const dev = files.filter((m) => has(m, 'Device')).length;
  const hist = files.filter((m) => has(m, 'History')).length;
  const anySens = files.filter((m) => num(m.sensitiveCount) > 0).length;
  const pend = files.filter(isSelectable).length;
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
      const sel = S.selected.size > 0;
      const aria = sel ? tp('Scrub {n} selected files', S.selected.size) : t('Scrub everything now');
      // Both labels share one cell, so the button is as wide as the longer one whatever the
      // selection: ticking a card never moves the cards under the pointer.
      btn = '<button type="button" class="pb-btn" data-act="scrub-primary" aria-label="' + attr(aria) + '">'
        + '<span class="pb-lbls"><span' + (sel ? ' class="off"' : '') + '>' + ICO.checkBold + esc(t('Scrub all'))
        + '</span><span' + (sel ? '' : ' class="off"') + '>' + ICO.checkBold + esc(t('Scrub selected'))
        + '</span></span></button>';
    }
  }
  el.hidden = false;
  // Written only when it changed: a patch of one card leaves the headline's elements alone.
  const html = '<span class="pb-tile">' + (anySens === 0 ? ICO.shieldOk : ICO.shieldBad) + '</span>'
    + '<div class="pb-text"><div class="pb-head">' + esc(head) + '</div><div class="pb-line">' + line + '</div></div>' + btn;
  if (el.__qfHtml !== html) {
    el.innerHTML = html;
    el.__qfHtml = html;
  }
}

function announcePrivacySummary() {
  const head = document.querySelector('#privacyBanner .pb-head');
  if (!head || !head.textContent) return;
  const line = document.querySelector('#privacyBanner .pb-line');
  announce(head.textContent + '. ' + (line ? line.textContent : ''));
}

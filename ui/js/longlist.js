// Placing the cards in the page: short lists are built whole, long ones keep only the cards near
// the view; focus stays on its control across rebuilds.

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

function cardEl(path) {
  const el = S.cardEls.get(path);
  return el && el.dataset.path === path ? el : null;
}

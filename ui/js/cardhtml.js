// The markup of a card: its glyphs, header, groups of findings and the result of its clean.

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
  archive: svg('<rect x="2.2" y="2" width="11.6" height="12" rx="1.4"/><path d="M8 2v2M8 5v1.4M8 7.6V9"/><rect x="6.6" y="9.6" width="2.8" height="2.6" rx=".6"/>'),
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
  N_('legacy tag present'), N_("The picture itself is damaged and can't be shown; its metadata is still listed."),
  N_('too large to read in memory')];

function cid(path) {
  const s = String(path);
  let h = 0;
  for (let i = 0; i < s.length; i++) h = (Math.imul(h, 31) + s.charCodeAt(i)) | 0;
  return 'c' + (h >>> 0).toString(36);
}

// The application names each category in English; a category it does not name shows in capitals.
function categoryLabel(category) {
  const labels = S.categoryLabels;
  const own = Object.prototype.hasOwnProperty.call(labels, category) ? labels[category] : '';
  return t(typeof own === 'string' && own ? own : String(category || '').toUpperCase());
}

function typeIcon(category) {
  return '<span class="tico">' + (TYPE_ICO[category] || TYPE_ICO.other) + '</span>';
}

function typeTile(m) {
  if (m.thumb) {
    return '<img class="thumb" src="' + attr(m.thumb) + '" data-category="' + attr(m.category)
      + '" alt="" aria-hidden="true">';
  }
  return typeIcon(m.category);
}

// A preview is made when its card is first shown; one that cannot be made shows the type's icon.
document.addEventListener('error', (ev) => {
  const el = ev.target;
  if (el && el.tagName === 'IMG' && el.classList.contains('thumb')) {
    el.outerHTML = typeIcon(el.getAttribute('data-category') || '');
  }
}, true);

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

// The groups of findings, in the fixed group order.
function groupsHtml(fields) {
  const by = new Map();
  for (const f of fields) {
    if (!by.has(f.group)) by.set(f.group, []);
    by.get(f.group).push(f);
  }
  let out = '';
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
  return out;
}

// The findings of the members of an archive, by member in the archive's order.
function membersOf(fields) {
  const by = new Map();
  for (const f of fields) {
    if (typeof f.member !== 'string' || !f.member) continue;
    if (!by.has(f.member)) by.set(f.member, []);
    by.get(f.member).push(f);
  }
  return by;
}

function bodyHtml(m) {
  const fields = fieldsOf(m).filter((f) => f);
  let out = '';
  if (fields.length) {
    // The file's own findings first, then each member's under its path.
    out += groupsHtml(fields.filter((f) => typeof f.member !== 'string' || !f.member));
    for (const [name, list] of membersOf(fields)) {
      const sens = list.some((f) => f.sensitive);
      out += '<div class="mbr' + (sens ? ' sens' : '') + '" role="group" aria-label="' + attr(name) + '">'
        + '<div class="mbr-name">' + esc(name) + '</div>' + groupsHtml(list) + '</div>';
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
  if (r.note) text += '<div class="rsub rnote">' + esc(t(String(r.note))) + '</div>';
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

// The file list as the page holds it: the full list, the patches that follow it, and what a
// card's model says about it.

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
  if (d.notTaken !== undefined) S.notTaken = num(d.notTaken);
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
    S.notTaken = num(r.notTaken);
    if (num(r.addLimit) > 0) S.addLimit = num(r.addLimit);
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

const modelOf = (path) => S.byPath.get(path);

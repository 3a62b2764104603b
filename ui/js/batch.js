// Scanning progress, the scrub bar, selection and the batch calls.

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

/* ---------- Scrub bar and selection ---------- */

function toggleSelect(path, on) {
  if (on) S.selected.add(path); else S.selected.delete(path);
  const el = cardEl(path);
  if (el) {
    el.__qfHtml = '';  // changed in place: built again on its next change
    el.classList.toggle('selected', !!on);
  }
  renderBars();
  renderPrivacyBanner();
}

function renderBars() {
  const readable = S.files.filter(isReadable);
  // Only files a batch would take count as still to clean.
  const pending = readable.filter(isSelectable);
  const cleaned = readable.filter((m) => m.scrubbed).length;
  const totalSens = readable.reduce((a, m) => a + num(m.sensitiveCount), 0);
  const sensFiles = readable.filter((m) => num(m.sensitiveCount) > 0).length;
  const selCount = pending.filter((m) => S.selected.has(m.path)).length;

  const parts = [];
  if (!readable.length) parts.push(esc(t('No readable files')));
  else if (totalSens > 0) {
    parts.push('<span class="sens">' + esc(tp('{n} sensitive fields', totalSens)) + '</span> '
      + tp('found in <b>{n}</b> files', sensFiles));
  } else parts.push(esc(t('No sensitive metadata found')));
  if (cleaned > 0) parts.push(tp('<b>{n}</b> cleaned', cleaned));
  if (selCount > 0) parts.push(tp('<b>{n}</b> selected', selCount));
  const summary = parts.join(' · ');
  if ($('sbSummary').__qfHtml !== summary) {
    $('sbSummary').innerHTML = summary;
    $('sbSummary').__qfHtml = summary;
  }

  const btn = $('scrubAllBtn');
  // The button is named by what it shows.
  if (selCount > 0) {
    btn.disabled = S.batchRunning;
    $('scrubAllLbl').textContent = t('Scrub selected ({n})', { n: selCount });
  } else {
    btn.disabled = S.batchRunning || pending.length === 0;
    $('scrubAllLbl').textContent = pending.length ? t('Scrub all {n}', { n: pending.length }) : t('Scrub all');
  }

  let sub = t('See what your files carry — then strip it');
  if (S.files.length) {
    sub = tp('{n} files', S.files.length);
    if (totalSens > 0) sub += ' · ' + tp('{n} sensitive fields', totalSens);
  }
  if ($('qMeta').textContent !== sub) $('qMeta').textContent = sub;
}

function scrubBlocked(path) { return S.scrubbing.has(path) || S.batchPaths.has(path); }

// Card Scrub buttons follow the running calls without a redraw of the list.
function syncScrubButtons() {
  for (const b of $('cards').querySelectorAll('.card[data-path] .scrub-btn')) {
    const card = b.closest('.card');
    const off = scrubBlocked(card.dataset.path);
    if (b.disabled !== off) { b.disabled = off; card.__qfHtml = ''; }
  }
}

function runBatch(call, announceKey, paths) {
  S.batchRunning = true;
  for (const p of paths) S.batchPaths.add(p);
  $('scrubAllBtn').disabled = true;
  syncScrubButtons();
  const end = () => {
    S.batchRunning = false;
    S.batchPaths.clear();
    syncScrubButtons();
    renderBars();
    renderPrivacyBanner();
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
  if (S.batchRunning) return;
  const targets = S.files.filter(isSelectable).map((m) => m.path);
  if (!targets.length) {
    showToast({ msg: nothingToCleanWhy(), kind: 'warn' });
    return;
  }
  runBatch(() => api('scrub_all'), N_('Cleaned {n} files'), targets);
}

// "Nothing left to clean", with the reasons of the files that are still not clean.
function nothingToCleanWhy() {
  const done = S.files.filter((m) => !m.pending);
  const unreadable = done.filter((m) => !m.ok).length;
  const unsupported = done.filter((m) => m.ok && !m.scrubbable).length;
  const failed = done.filter((m) => m.ok && m.scrubbable && cleanFailed(m)).length;
  const parts = [t('Nothing left to clean')];
  if (unreadable) parts.push(tp("{n} files can't be read", unreadable));
  if (unsupported) parts.push(tp("{n} files can't be rewritten yet", unsupported));
  if (failed) parts.push(tp("{n} files couldn't be cleaned — see their cards", failed));
  return parts.join(' · ');
}

function onScrubSelected() {
  if (S.batchRunning) return;
  const paths = Array.from(S.selected);
  if (!paths.length) { onScrubAll(); return; }
  runBatch(() => api('scrub_selected', JSON.stringify(paths)), N_('Cleaned {n} selected files'), paths);
}

function onScrubPrimary() {
  if (S.selected.size) onScrubSelected(); else onScrubAll();
}

function onClearAll() {
  if (!S.files.length) return;
  confirmModal({
    title: t('Remove all files?'),
    message: t('This clears the list. Your files on disk — and any clean copies already saved — are not touched.'),
    confirmLabel: t('Remove all'),
  }).then((yes) => { if (yes) api('clear_all'); });
}

// Start-up: reading the catalogue and the initial state, then wiring the page's events.

function loadApp() {
  return apiRetry('get_initial_state', 10, 200).then((answer) => {
    let st = {};
    try { st = parseAnswer(answer === undefined ? '{}' : answer); } catch (e) { st = {}; }
    if (st.options && typeof st.options === 'object') S.options = Object.assign({}, S.options, st.options);
    S.updateCheckEnabled = st.updateCheckEnabled !== false;
    S.theme = typeof st.theme === 'string' && st.theme ? st.theme : 'system';
    S.platform = st.platform === 'linux' ? 'linux' : 'windows';
    const labels = st.categoryLabels;
    S.categoryLabels = labels && typeof labels === 'object' && !Array.isArray(labels) ? labels : {};
    document.documentElement.setAttribute('data-platform', S.platform);
    syncOptionControls();
    applyTheme(S.theme);
    renderCards(null);
    renderBars();
    return fetchFiles();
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
  if (S.booted) return;
  S.booted = true;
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
      case 'add-rest': api('add_rest'); return;
      case 'dismiss-notice': dismissNotice(act.closest('.notice')); return;
      case 'mode': setMode(act.dataset.mode); return;
      case 'rate': rateRespond(act.dataset.answer); return;
      case 'tip': tipRespond(act.dataset.answer); return;
      case 'upd-install': updInstall(); return;
      case 'upd-page': updOpenPage(); return;
      case 'upd-close': closeCheckUpdates(); return;
      case 'foot-updates': openCheckUpdates(); return;
      case 'foot-help': api('report_issue').catch(() => {}); return;
      case 'foot-review': api('open_review').catch(() => {}); return;
      case 'foot-tip': api('open_tip').catch(() => {}); return;
      case 'foot-shortcuts': openKeys(); return;
      case 'foot-site': api('open_link', act.dataset.href).catch(() => {}); return;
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
  else if (el.id === 'optDateTaken') setKeepDateTaken(el.checked);
  else if (el.id === 'optFileDates') setKeepFileDates(el.checked);
  else if (el.id === 'optRandomNames') setRandomNames(el.checked);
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

/* ---------- Pushes ---------- */

// The functions the application calls in the page, by the names it calls them with. The
// application keeps the same list of names; a test holds the two together.
const PUSH_HANDLERS = Object.freeze({
  patchFiles, scanProgress, showToast, ratePrompt, tipPrompt, updateFound, updateProgress, updateInstalling,
  confirmClose,
});
for (const [name, fn] of Object.entries(PUSH_HANDLERS)) window[name] = fn;

window.addEventListener('quietfileready', bootOnce, { once: true });
if (bridge()) setTimeout(bootOnce, 0);
setTimeout(() => { if (bridge()) bootOnce(); }, 3000);

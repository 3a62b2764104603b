// The options bar: what a scrub removes and where its output goes.

function syncOptionControls() {
  const gps = S.options.mode === 'gps_only';
  $('modeAll').setAttribute('aria-pressed', String(!gps));
  $('modeGps').setAttribute('aria-pressed', String(gps));
  $('optComments').checked = S.options.removeComments !== false;
  // Location only keeps comments and tracked changes whatever this says.
  $('optComments').disabled = gps;
  $('optProfile').checked = S.options.keepProfile !== false;
  $('optInPlace').checked = S.options.inPlace === true;
  // Location only keeps every date already; a replaced file keeps its own name.
  $('optDateTaken').checked = S.options.keepDateTaken === true;
  $('optDateTaken').disabled = gps;
  $('optFileDates').checked = S.options.keepFileDates === true;
  $('optRandomNames').checked = S.options.randomNames === true;
  $('optRandomNamesItem').hidden = S.options.inPlace === true;
  syncOptSeps();
}

function setMode(mode) {
  const m = mode === 'gps_only' ? 'gps_only' : 'everything';
  S.options.mode = m;
  syncOptionControls();
  api('set_option', 'mode', m);
  showToast({
    msg: m === 'gps_only' ? t('Scrub will strip location only (keeps other metadata)') : t('Scrub will strip all hidden metadata'),
    kind: 'ok',
  });
}

function setRemoveComments(on) {
  S.options.removeComments = !!on;
  api('set_option', 'remove_comments', !!on);
}

function setKeepProfile(on) {
  S.options.keepProfile = !!on;
  api('set_option', 'keep_profile', !!on);
}

function setKeepDateTaken(on) {
  S.options.keepDateTaken = !!on;
  api('set_option', 'keep_date_taken', !!on);
}

function setKeepFileDates(on) {
  S.options.keepFileDates = !!on;
  api('set_option', 'keep_file_dates', !!on);
}

function setRandomNames(on) {
  S.options.randomNames = !!on;
  api('set_option', 'random_names', !!on);
}

function applyInPlace(on) {
  S.options.inPlace = on;
  syncOptionControls();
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

// The separator before a group of options belongs to that group and is drawn only when the group
// shares its line with the one before it: a wrapped bar never starts a line with a separator.
function syncOptSeps() {
  const bar = $('optbar');
  if (bar.hidden) return;
  for (const el of bar.querySelectorAll('.sep-before')) {
    const prev = el.previousElementSibling;
    const starts = !prev || el.getBoundingClientRect().top >= prev.getBoundingClientRect().bottom - 1;
    el.classList.toggle('line-start', starts);
  }
}
new ResizeObserver(syncOptSeps).observe($('optbar'));

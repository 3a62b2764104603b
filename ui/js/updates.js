// The updates button in the footer and the update dialog.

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
  b.dataset.tip = on ? t('Update available') : t('Check for updates');
}

function updateFound(info) { setUpdateBadge(!!(info && info.updateAvailable === true)); }

/* ---------- Update dialog ---------- */

// The product's download page. The footer wordmark's tooltip is the maker's host name.
function downloadPage() {
  const mark = document.querySelector('.q-foot .orvo-mark');
  const host = mark && mark.dataset.tip ? mark.dataset.tip : 'ostrel.example';
  return 'https://' + host + '/quietfile/windows/';
}
S.updPageUrl = downloadPage();

// An address from an answer is opened only when it is an https one.
function httpsAddress(v) {
  return typeof v === 'string' && /^https:\/\/[^\s/?#]+/i.test(v) ? v : '';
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
  S.updPageUrl = httpsAddress(a.pageUrl) || downloadPage();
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
  $('updAuto').checked = S.updateCheckEnabled !== false;
  renderUpdates(answer);
}

function openCheckUpdates() {
  if (S.updChecking) return;
  // While an install runs the dialog comes back as it is, with its progress, instead of a new check.
  if (S.updInstalling) {
    openDialog($('upd'), () => $('upd').querySelector('.mcard'));
    return;
  }
  S.updChecking = true;
  const b = $('foot-updates');
  if (b) {
    b.classList.add('is-checking');
    b.setAttribute('aria-busy', 'true');
  }
  const answered = (answer) => {
    S.updChecking = false;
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
  api('open_link', S.updPageUrl).catch(() => {});
  closeCheckUpdates();
}

function updInstall() {
  const btn = $('updButtons').querySelector('.orvo-install');
  if (S.updInstalling || !btn) return;
  S.updInstalling = true;
  btn.disabled = true;
  btn.setAttribute('aria-busy', 'true');
  const link = $('updPageLink');
  if (link) link.remove();
  setUpdBody(t('Downloading the update…'), true);
  api('install_update').then(bridgeRecord, () => ({})).then((r) => {
    // The application is closing and its installer takes over.
    if (r.ok === true) return;
    S.updInstalling = false;
    btn.disabled = false;
    btn.removeAttribute('aria-busy');
    setUpdBody(plainText(r.error) || t("The update couldn't be installed."), true);
    // The download page stays a way out when installing in place does not work.
    S.updPageUrl = httpsAddress(r.pageUrl) || S.updPageUrl;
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
  S.updateCheckEnabled = !!on;
  api('set_pref', 'update_check_enabled', !!on).catch(() => {});
}

// Dialogs (focus handling, help, shortcuts, prompts, confirmation) and the toast.

/* ---------- Dialogs ---------- */

// WebKitGTK draws no focus ring for focus that script moves once the last focus came from a
// click, and the dialogs move focus by script on every Tab. So the page keeps the input mode
// itself: any key shows the ring on the focused control, a pointer press hides it again.
document.addEventListener('keydown', (e) => {
  if (!['Control', 'Shift', 'Alt', 'Meta'].includes(e.key)) document.documentElement.dataset.input = 'keys';
}, true);
document.addEventListener('pointerdown', () => { document.documentElement.dataset.input = 'pointer'; }, true);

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
const focusSlot = (el) => (el.id === 'rate' || el.id === 'tip' ? 'prompt' : el.id);

function anyDialogOpen() {
  return DIALOG_ORDER.some((id) => $(id) && $(id).classList.contains('show'));
}

function openDialog(el, firstFocus) {
  hideTip();
  // A prompt raised again while it is up keeps the focus it found the first time.
  if (!el.classList.contains('show')) S.returnFocus.set(focusSlot(el), document.activeElement);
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
  const back = S.returnFocus.get(slot);
  S.returnFocus.delete(slot);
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

// A prompt never covers the notice of the action that raised it. The application sends the
// prompt just before that notice, so the prompt first waits a moment for it, then for as long as
// a notice shows.
const PROMPT_GRACE_MS = 400;
const TOAST_FADE_MS = 250;

function queuePrompt(open) {
  S.promptWaiting = open;
  clearTimeout(S.promptTimer);
  S.promptTimer = setTimeout(promptWhenQuiet, PROMPT_GRACE_MS);
}

function promptWhenQuiet() {
  const open = S.promptWaiting;
  if (!open || $('toast').classList.contains('show')) return;  // the toast's end calls again
  S.promptWaiting = null;
  open();
}

function ratePrompt() { queuePrompt(() => openDialog($('rate'), () => $('rateYes'))); }
function tipPrompt() { queuePrompt(() => openDialog($('tip'), () => $('tipYes'))); }

function rateRespond(answer) {
  api('rate_respond', answer).catch(() => {});
  closeDialog($('rate'));
}

function tipRespond(answer) {
  api('tip_respond', answer).catch(() => {});
  closeDialog($('tip'));
}

/* ---------- Confirmation ---------- */

function confirmModal(options) {
  const o = options || {};
  if (S.confirm) confirmCancel();
  const dlg = $('confirm');
  const state = {
    back: document.activeElement, wasInert: $('app').inert, resolve: null,
    onAccept: typeof o.onAccept === 'function' ? o.onAccept : null,
  };
  hideTip();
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
  $('confirmCancel').textContent = o.cancelLabel ? String(o.cancelLabel) : t('Cancel');
  const answer = new Promise((resolve) => { state.resolve = resolve; });
  S.confirm = state;
  $('app').inert = true;
  dlg.classList.add('show');
  setTimeout(() => {
    if (S.confirm === state) $('confirmCancel').focus();
  }, 50);
  return answer;
}

function closeConfirm(yes) {
  const state = S.confirm;
  if (!state) return;
  S.confirm = null;
  $('confirm').classList.remove('show');
  $('app').inert = state.wasInert;
  restoreFocus(state.back);
  state.resolve(yes);
}

function confirmAccept() {
  const state = S.confirm;
  if (!state) return;
  // Called within the click or key press that answered, before anything waits.
  if (state.onAccept) state.onAccept();
  closeConfirm(true);
}
function confirmCancel() { closeConfirm(false); }

/* ---------- Closing while cleaning ---------- */

// The window was asked to close while files are being cleaned.
function confirmClose() {
  if (S.confirm && S.confirm.closing) return;
  confirmModal({
    title: t('Stop cleaning and close?'),
    message: t('The file being cleaned now is finished first; the files after it are left as they are.'),
    confirmLabel: t('Stop and close'),
    cancelLabel: t('Keep cleaning'),
  }).then((yes) => { if (yes) api('stop_and_close'); });
  if (S.confirm) S.confirm.closing = true;
}

/* ---------- Notices that stay ---------- */

// A notice that reports files left behind stays above the list until it is dismissed; the
// newest few are kept.
const NOTICES_KEPT = 3;

function addNotice(msg, kind) {
  const host = $('notices');
  const el = document.createElement('div');
  el.className = 'notice ' + (/^[A-Za-z][\w-]*$/.test(kind) ? kind : 'ok');
  el.setAttribute('role', kind === 'error' ? 'alert' : 'status');
  const text = document.createElement('span');
  text.className = 'notice-msg';
  text.textContent = t(msg);
  const close = document.createElement('button');
  close.type = 'button';
  close.className = 'hbtn';
  close.dataset.act = 'dismiss-notice';
  close.setAttribute('aria-label', t('Dismiss'));
  close.dataset.tip = t('Dismiss');
  close.innerHTML = ICO.close;
  el.append(text, close);
  host.append(el);
  while (host.children.length > NOTICES_KEPT) host.firstElementChild.remove();
  host.hidden = false;
}

function dismissNotice(el) {
  const host = $('notices');
  const next = el.nextElementSibling || el.previousElementSibling;
  el.remove();
  host.hidden = host.children.length === 0;
  const f = next && next.querySelector('button');
  if (f) f.focus();
}

/* ---------- Toast ---------- */

function showToast(p) {
  const msg = p && p.msg !== undefined && p.msg !== null ? String(p.msg) : '';
  if (!msg) return;
  const kind = p.kind ? String(p.kind) : 'ok';
  if (p.stay === true) { addNotice(msg, kind); return; }
  const el = $('toast');
  $('toastMsg').textContent = t(msg);
  // Errors are announced at once, everything else politely.
  el.setAttribute('role', kind === 'error' ? 'alert' : 'status');
  el.className = 'show' + (/^[A-Za-z][\w-]*$/.test(kind) ? ' ' + kind : '');
  clearTimeout(S.toastTimer);
  S.toastTimer = setTimeout(() => {
    el.classList.remove('show');
    if (S.promptWaiting) {
      clearTimeout(S.promptTimer);
      S.promptTimer = setTimeout(promptWhenQuiet, TOAST_FADE_MS);
    }
  }, kind === 'error' ? 6000 : 2600);
}

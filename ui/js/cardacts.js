// What a card's controls do.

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

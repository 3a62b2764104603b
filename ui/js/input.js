// Drag feedback and the page's keyboard shortcuts.

/* ---------- Drag feedback ---------- */

function showDrag(on) {
  $('drag').classList.toggle('show', on);
  $('eArt').classList.toggle('reaching', on);
}

function dragHasFiles(e) {
  const types = e.dataTransfer && e.dataTransfer.types;
  return !!types && Array.from(types).includes('Files');
}

document.addEventListener('dragenter', (e) => {
  if (!dragHasFiles(e)) return;
  S.dragDepth += 1;
  showDrag(true);
});
document.addEventListener('dragleave', (e) => {
  // No element being entered means the pointer left the window.
  S.dragDepth = e.relatedTarget ? Math.max(0, S.dragDepth - 1) : 0;
  if (S.dragDepth === 0) showDrag(false);
});
document.addEventListener('dragover', (e) => { e.preventDefault(); });
for (const type of ['dragend', 'drop']) {
  document.addEventListener(type, () => { S.dragDepth = 0; showDrag(false); });
}

/* ---------- Keyboard ---------- */

function inTextField(el) {
  if (!el || !el.tagName) return false;
  const tag = el.tagName.toLowerCase();
  return tag === 'input' || tag === 'textarea' || tag === 'select';
}

function onPageKey(e) {
  const focus = document.activeElement;
  const field = inTextField(focus);
  const ctrl = e.ctrlKey || e.metaKey;
  if (e.key === 'Backspace' || e.key === 'Delete') {
    const card = !field && focus && focus.closest ? focus.closest('#cards .card[data-path]') : null;
    if (card) {
      e.preventDefault();
      removeCard(card.dataset.path);
    }
  } else if (ctrl && e.key === 'o') {
    e.preventDefault();
    api('pick_files');
  } else if (ctrl && e.key === 'v') {
    if (field) return;
    e.preventDefault();
    api('paste_files');
  } else if (ctrl && e.key === 'Enter') {
    e.preventDefault();
    // With nothing to clean the batch says why instead of doing nothing.
    if (!S.batchRunning) onScrubPrimary();
  } else if (e.key === '?') {
    if (field) return;
    e.preventDefault();
    openKeys();
  }
}

// The page's own tooltip. A native one keeps the text it opened with while its element changes
// under the pointer (the theme button names the old theme), and floats above the dialogs'
// backdrop; this one reads its element's data-tip as it is now and lies below every dialog.

const TIP_DELAY_MS = 500;
const TIP_GAP = 6;

function hideTip() {
  clearTimeout(S.tipTimer);
  if (S.tipFor && S.tipFor.getAttribute('aria-describedby') === 'qtip') S.tipFor.removeAttribute('aria-describedby');
  S.tipFor = null;
  $('qtip').hidden = true;
}

function placeTip() {
  const target = S.tipFor;
  const el = $('qtip');
  const text = target && target.isConnected ? target.dataset.tip || '' : '';
  if (!text || anyDialogOpen()) { hideTip(); return; }
  el.textContent = text;
  el.hidden = false;
  const r = target.getBoundingClientRect();
  const w = el.offsetWidth;
  const h = el.offsetHeight;
  const left = Math.max(TIP_GAP, Math.min(window.innerWidth - w - TIP_GAP, r.left + r.width / 2 - w / 2));
  const below = r.bottom + TIP_GAP;
  const top = below + h <= window.innerHeight - TIP_GAP ? below : Math.max(TIP_GAP, r.top - TIP_GAP - h);
  el.style.left = Math.round(left) + 'px';
  el.style.top = Math.round(top) + 'px';
  target.setAttribute('aria-describedby', 'qtip');
}

// A press hides the tooltip until the pointer leaves that element: a button that redraws its own
// content under a resting pointer gets a fresh mouseover, which must not bring the tip back.
function pressTip() {
  S.tipPressed = S.tipFor;
  hideTip();
}

document.addEventListener('mouseover', (e) => {
  const target = e.target.closest ? e.target.closest('[data-tip]') : null;
  if (target === S.tipFor) return;
  hideTip();
  if (target !== S.tipPressed) S.tipPressed = null;
  if (!target || target === S.tipPressed) return;
  S.tipFor = target;
  S.tipTimer = setTimeout(placeTip, TIP_DELAY_MS);
});
document.addEventListener('mouseout', (e) => {
  if (S.tipFor && !(e.relatedTarget && S.tipFor.contains(e.relatedTarget))) hideTip();
});
document.addEventListener('pointerdown', pressTip, true);
for (const type of ['keydown', 'wheel']) document.addEventListener(type, hideTip, true);
$('main').addEventListener('scroll', hideTip);

// A tooltip that shows follows its element's text as the state changes.
new MutationObserver(() => {
  if (S.tipFor && !$('qtip').hidden) placeTip();
}).observe(document.body, { subtree: true, attributes: true, attributeFilter: ['data-tip'] });

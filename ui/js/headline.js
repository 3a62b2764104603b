// The privacy headline above the cards.


// How many members of an archive have a sensitive finding.
function sensitiveMembers(fields) {
  const names = new Set();
  for (const f of fields) if (f && f.sensitive && typeof f.member === 'string' && f.member) names.add(f.member);
  return names.size;
}

function renderPrivacyBanner() {
  const el = $('privacyBanner');
  const files = S.files.filter(isReadable);
  const total = files.length;
  if (!total) {
    if (!el.hidden || el.innerHTML) {
      el.hidden = true;
      el.className = '';
      el.innerHTML = '';
      el.__qfHtml = '';
    }
    return;
  }
  // A cleaned file speaks through its clean copy: only what the copy kept still shows.
  const has = (m, g) => (m.scrubbed ? keptFieldsOf(resultOf(m)).some((f) => f.group === g && f.sensitive)
    : m.groups && num(m.groups[g]) > 0);
  const exposed = (m) => (m.scrubbed ? keptSensitive(m) > 0 : num(m.sensitiveCount) > 0);
  const loc = files.filter((m) => has(m, 'Location')).length;
  const id = files.filter((m) => has(m, 'Identity')).length;
  const dev = files.filter((m) => has(m, 'Device')).length;
  const hist = files.filter((m) => has(m, 'History')).length;
  const anySens = files.filter(exposed).length;
  const cleaned = files.filter((m) => m.scrubbed && !exposed(m)).length;
  const pend = files.filter(isSelectable).length;
  // Files inside archives count one by one: an archive of forty photos with GPS is forty of them.
  const inner = files.reduce((n, m) => n + (m.scrubbed ? 0 : sensitiveMembers(fieldsOf(m))), 0);
  let head;
  let line;
  let btn = '';
  if (anySens === 0 && cleaned > 0) {
    el.className = 'safe';
    head = t('Nothing sensitive left');
    line = tp('<b>{n}</b> of {total} files cleaned', cleaned, { total });
  } else if (anySens === 0) {
    el.className = 'safe';
    head = t('Nothing sensitive found');
    line = esc(total === 1 ? t("This file doesn't reveal your location, name, or device.")
      : t('None of these {n} files reveal your location, name, or device.', { n: total }));
  } else {
    el.className = 'alert';
    if (loc > 0) head = total === 1 ? t('This file reveals your location') : tp('{n} of {total} files reveal your location', loc, { total });
    else if (id > 0) head = total === 1 ? t('This file carries your name') : tp('{n} of {total} files carry your name', id, { total });
    else head = total === 1 ? t('This file is carrying hidden data') : tp('{n} of {total} files are carrying hidden data', anySens, { total });
    const parts = [];
    if (loc > 0) parts.push(tp('<b>{n}</b> of {total} reveal your <b>location</b>', loc, { total }));
    if (id > 0) parts.push(tp('<b>{n}</b> of {total} carry your <b>name</b>', id, { total }));
    if (dev > 0) parts.push(tp('<b>{n}</b> of {total} expose your <b>device</b>', dev, { total }));
    if (hist > 0) parts.push(tp('<b>{n}</b> of {total} still hold <b>edit history</b>', hist, { total }));
    if (inner > 0) parts.push(tp('<b>{n}</b> files inside archives carry sensitive data', inner));
    if (cleaned > 0) parts.push(tp('<b>{n}</b> cleaned', cleaned));
    line = parts.join(' · ') + '.';
    if (pend > 0) {
      const sel = S.selected.size > 0;
      // The name says what the button shows.
      const aria = sel ? t('Scrub selected') : t('Scrub all');
      // Both labels share one cell, so the button is as wide as the longer one whatever the
      // selection: ticking a card never moves the cards under the pointer.
      btn = '<button type="button" class="pb-btn" data-act="scrub-primary" aria-label="' + attr(aria) + '">'
        + '<span class="pb-lbls"><span' + (sel ? ' class="off"' : '') + '>' + ICO.checkBold + esc(t('Scrub all'))
        + '</span><span' + (sel ? '' : ' class="off"') + '>' + ICO.checkBold + esc(t('Scrub selected'))
        + '</span></span></button>';
    }
  }
  // Files the list did not take are part of the picture; once what it holds is clean, one click
  // adds them.
  if (S.notTaken > 0) {
    const n = S.notTaken;
    const left = n === 1 ? t('1 file was not added: Quietfile reads {max} at a time', { max: S.addLimit })
      : t('{n} files were not added: Quietfile reads {max} at a time', { n, max: S.addLimit });
    const ready = pend === 0 && !S.batchRunning && !S.files.some((m) => m.pending);
    line += '<div class="pb-rest"><span>' + esc(left) + '</span>'
      + (ready ? '<button type="button" class="tlink" data-act="add-rest">' + esc(t('Add the rest')) + '</button>' : '')
      + '</div>';
  }
  el.hidden = false;
  // Written only when it changed: a patch of one card leaves the headline's elements alone.
  const html = '<span class="pb-tile">' + (anySens === 0 ? ICO.shieldOk : ICO.shieldBad) + '</span>'
    + '<div class="pb-text"><div class="pb-head">' + esc(head) + '</div><div class="pb-line">' + line + '</div></div>' + btn;
  if (el.__qfHtml !== html) {
    el.innerHTML = html;
    el.__qfHtml = html;
  }
}

function announcePrivacySummary() {
  const head = document.querySelector('#privacyBanner .pb-head');
  if (!head || !head.textContent) return;
  const line = document.querySelector('#privacyBanner .pb-line');
  announce(head.textContent + '. ' + (line ? line.textContent : ''));
}

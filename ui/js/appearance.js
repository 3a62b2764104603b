// The theme button: light, dark or the system's choice.

const THEME_LABELS = { system: N_('System'), light: N_('Light'), dark: N_('Dark') };
const THEME_ICO = {
  system: '<svg width="15" height="15" viewBox="0 0 16 16" aria-hidden="true"><circle cx="8" cy="8" r="6" fill="none" stroke="currentColor" stroke-width="1.5"/><path d="M8 2a6 6 0 0 0 0 12z" fill="currentColor"/></svg>',
  light: '<svg width="15" height="15" viewBox="0 0 16 16" aria-hidden="true"><circle cx="8" cy="8" r="3" fill="currentColor"/><g stroke="currentColor" stroke-width="1.5" stroke-linecap="round"><path d="M8 1.2v1.6M8 13.2v1.6M1.2 8h1.6M13.2 8h1.6M3.2 3.2l1.1 1.1M11.7 11.7l1.1 1.1M3.2 12.8l1.1-1.1M11.7 4.3l1.1-1.1"/></g></svg>',
  dark: '<svg width="15" height="15" viewBox="0 0 16 16" aria-hidden="true"><path d="M13.4 10.2A5.8 5.8 0 0 1 5.8 2.6a5.8 5.8 0 1 0 7.6 7.6z" fill="currentColor"/></svg>',
};

function applyTheme(mode) {
  const m = mode === 'light' || mode === 'dark' ? mode : 'system';
  if (m === 'system') document.documentElement.removeAttribute('data-theme');
  else document.documentElement.setAttribute('data-theme', m);
  const btn = $('themeBtn');
  btn.innerHTML = THEME_ICO[m];
  const label = t(THEME_LABELS[m]);
  btn.setAttribute('aria-label', t('Appearance: {mode} (click to change)', { mode: label }));
  btn.dataset.tip = t('Appearance: {mode}', { mode: label });
}

function cycleTheme() {
  const next = { system: 'light', light: 'dark', dark: 'system' };
  S.theme = next[S.theme || 'system'] || 'system';
  applyTheme(S.theme);
  api('set_theme', S.theme);
}

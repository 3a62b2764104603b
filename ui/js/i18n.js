// Translation: catalogue lookups, plural forms, platform wording and the language dialog.

// Marks a text as a catalogue key without translating it here (the key checker collects these).
const N_ = (s) => s;

const PLURAL_RULES = {
  ru: (n) => (n % 10 === 1 && n % 100 !== 11 ? 0
    : [2, 3, 4].includes(n % 10) && ![12, 13, 14].includes(n % 100) ? 1 : 2),
  pl: (n) => (n === 1 ? 0 : [2, 3, 4].includes(n % 10) && ![12, 13, 14].includes(n % 100) ? 1 : 2),
  ja: () => 0,
  'zh-Hans': () => 0,
  ko: () => 0,
  tr: () => 0,
  fr: (n) => (n === 0 || n === 1 ? 0 : 1),
  'pt-BR': (n) => (n === 0 || n === 1 ? 0 : 1),
  other: (n) => (n === 1 ? 0 : 1),
};

function fill(text, params) {
  let out = text;
  if (params) {
    for (const name of Object.keys(params)) out = out.split('{' + name + '}').join(String(params[name]));
  }
  return out;
}

function t(key, params) {
  const v = S.strings[key];
  return fill(typeof v === 'string' ? v : key, params);
}

function tp(key, n, params) {
  const v = S.strings[key];
  let text = key;
  if (Array.isArray(v) && v.length) {
    const rule = Object.prototype.hasOwnProperty.call(PLURAL_RULES, S.lang) ? PLURAL_RULES[S.lang] : PLURAL_RULES.other;
    const i = rule(Math.abs(Math.trunc(Number(n) || 0)));
    text = String(v[Math.min(i, v.length - 1)]);
  } else if (typeof v === 'string') {
    text = v;
  }
  return fill(text.split('{n}').join(String(n)), params);
}

// Texts that name Windows or File Explorer, and their wording on Linux.
const PLATFORM_KEYS = {
  'Auto — match Windows': N_('Auto — match system'),
  'Show in File Explorer': N_('Show in file manager'),
  'Show the cleaned file in File Explorer': N_('Show the cleaned file in the file manager'),
  'Show original in File Explorer': N_('Show original in file manager'),
  'Show {name} in File Explorer': N_('Show {name} in the file manager'),
  'Add files · Paste from File Explorer': N_('Add files · Paste from the file manager'),
  "Couldn't open File Explorer": N_("Couldn't open the file manager"),
};
function pk(key) {
  return S.platform === 'linux' && PLATFORM_KEYS[key] ? PLATFORM_KEYS[key] : key;
}

function applyI18n() {
  document.documentElement.lang = S.lang;
  for (const el of document.querySelectorAll('[data-i18n]')) el.textContent = t(el.dataset.i18n);
  for (const el of document.querySelectorAll('[data-i18n-html]')) el.innerHTML = t(el.dataset.i18nHtml);
  for (const el of document.querySelectorAll('[data-i18n-title]')) el.dataset.tip = t(el.dataset.i18nTitle);
  for (const el of document.querySelectorAll('[data-i18n-aria]')) el.setAttribute('aria-label', t(el.dataset.i18nAria));
  applyTheme(S.theme || 'system');
  forgetCards();
  renderCards(null);
  renderBars();
  setUpdateBadge(updateBadgeOn());
  renderLangUI();
}

function codeLabel(code) {
  const c = String(code);
  if (c === 'auto') return 'AUTO';
  if (c.includes('-')) return c.split('-').slice(0, 2).join('-').toUpperCase();
  return c.toUpperCase();
}

function currentLanguage() {
  return S.langs.find((l) => l && l.code === S.lang) || { code: 'en', name: 'English' };
}

function renderLangUI() {
  const cur = currentLanguage();
  $('langCode').textContent = codeLabel(cur.code);
  $('langBtn').setAttribute('aria-label', t('Language: {name} (click to change)', { name: cur.name }));
  $('langBtn').dataset.tip = t('Language');
  const items = [{ code: 'auto', name: t(pk('Auto — match Windows')), auto: true }]
    .concat(S.langs.filter((l) => l && l.code).map((l) => ({ code: l.code, name: l.name })));
  $('langGrid').innerHTML = items.map((it) => {
    const on = it.code === S.langPref;
    return '<button type="button" class="lang-item' + (it.auto ? ' auto' : '') + (on ? ' on' : '') + '"'
      + ' data-code="' + attr(it.code) + '"' + (on ? ' aria-current="true"' : '') + '>'
      + '<span class="lang-tag" aria-hidden="true">' + esc(codeLabel(it.code)) + '</span>'
      + '<span class="lang-name">' + esc(it.name) + '</span>'
      + (on ? '<span class="lang-check" aria-hidden="true">✓</span>' : '') + '</button>';
  }).join('');
}

// Takes a catalogue answer. `fallbackPref` stands in for a missing preference; a missing language
// list empties ours at start-up and keeps it after a change.
function applyCatalogue(cat, fallbackPref, keepLangs) {
  S.strings = cat.strings && typeof cat.strings === 'object' && !Array.isArray(cat.strings) ? cat.strings : {};
  S.lang = typeof cat.lang === 'string' && cat.lang ? cat.lang : 'en';
  S.langPref = typeof cat.pref === 'string' && cat.pref ? cat.pref : fallbackPref;
  if (Array.isArray(cat.languages)) S.langs = cat.languages;
  else if (!keepLangs) S.langs = [];
}

function openLang() {
  renderLangUI();
  openDialog($('langM'), () => $('langGrid').querySelector('.lang-item.on') || $('langGrid').querySelector('.lang-item'));
}
function closeLang() { closeDialog($('langM')); }

function chooseLang(code) {
  return api('set_language', code).then((answer) => {
    try {
      applyCatalogue(parseAnswer(answer), code, true);
    } catch (e) {
      // An answer that does not parse keeps the language we had.
    }
    try { applyI18n(); } catch (e) { /* keep the dialog usable */ }
    // Texts the application made in the old language come again with the whole list.
    if (S.version >= 0) fetchFiles();
    closeLang();
    showToast({ msg: t('Language changed'), kind: 'ok' });
    announce(t('Language changed'));
  }, () => {});
}

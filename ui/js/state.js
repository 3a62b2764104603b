// The page's mutable state, all in one place. The files of ui/js are joined in a fixed order into
// one inline script, so this directive covers all of them.
'use strict';

const S = {
  // The card models as last pushed, in list order, and the same by path.
  files: [],
  byPath: new Map(),
  // The version of the list the page shows (-1 before the first full list), and the changes that
  // arrive while a full list is being fetched (null when none is).
  version: -1,
  fetching: null,
  // The card element of each path, with the markup it was built from in its __qfHtml.
  cardEls: new Map(),
  // The last measured height of each card emptied for being far from the view.
  heights: new Map(),
  // Paths whose card is open; a card opens by itself the first time it shows findings.
  expanded: new Set(),
  // Paths already shown once: a card opens by itself only then, so one closed by hand stays closed.
  seen: new Set(),
  // Paths ticked for "Scrub selected".
  selected: new Set(),
  options: {
    mode: 'everything', keepProfile: true, removeComments: true, inPlace: false,
    keepDateTaken: false, keepFileDates: false, randomNames: false,
  },
  theme: 'system',
  updateCheckEnabled: true,
  platform: 'windows',
  // English label per file category, from the application; translated where shown.
  categoryLabels: {},

  // The catalogue: its texts, the language shown, the user's choice ('auto' or a code), the languages offered.
  strings: {},
  lang: 'en',
  langPref: 'auto',
  langs: [],

  // Paths whose single-file scrub call is still running.
  scrubbing: new Set(),
  batchRunning: false,
  // Supported files an add left out for its limit; the headline offers to add them.
  notTaken: 0,
  addLimit: 2000,
  // Paths of the batch call now running; their own Scrub buttons send nothing until it returns.
  batchPaths: new Set(),

  // The element that had focus when a dialog opened, by slot; the two prompts share one slot.
  returnFocus: new Map(),
  // The one pending question: its resolver, the focus and the column's inert state it found.
  confirm: null,
  toastTimer: 0,
  // A rating or tip prompt waiting for the notice it arrived with to be read, and its timer.
  promptWaiting: null,
  promptTimer: 0,
  // The element whose page tooltip shows or is about to show, and the timer that shows it.
  tipFor: null,
  tipTimer: 0,
  tipPressed: null,
  // Drag-enter events not yet matched by a drag-leave; the drop itself goes to the application.
  dragDepth: 0,

  // A check started from the button has not answered yet; an install from the dialog still runs.
  updChecking: false,
  updInstalling: false,
  // Where "Open Download Page" goes: the footer's site until an answer names another page.
  updPageUrl: '',

  booted: false,
};

// The page tests reach these parts of the state by these names: they read the options and the
// selection, and set the language and its texts to try plural rules.
Object.defineProperties(window, {
  OPTIONS: { get: () => S.options },
  SELECTED: { get: () => S.selected },
  LANG: { get: () => S.lang, set: (v) => { S.lang = v; } },
  L: { get: () => S.strings, set: (v) => { S.strings = v; } },
});

// The page's mutable state. The files of ui/js are joined in a fixed order into one inline
// script, so this directive covers all of them.
'use strict';

let FILES = [];
const EXPANDED = new Set();
const SEEN = new Set();
const SELECTED = new Set();
let OPTIONS = { mode: 'everything', keepProfile: true, removeComments: true, inPlace: false };
let THEME = 'system';
let UPDATE_CHECK_ENABLED = true;
let L = {};
let LANG = 'en';
let LANGPREF = 'auto';
let LANGS = [];
let PLATFORM = 'windows';
// Paths whose single-file scrub call is still running.
const SCRUBBING = new Set();
let BATCH_RUNNING = false;

/*
 * Builds the measuring script from environment variables by filling three marks in a JavaScript
 * template. In the page, the script polls until the application has booted, waits 1.5 seconds,
 * then starts its clock and adds each folder through the bridge. A 20 ms poll counts cards until N
 * are inspected, while wrapped patchFiles and renderFiles functions add up handler time and a
 * frame loop tracks the longest gap. The dialogs are timed one after another, and the optional
 * scrub comes last. Each figure goes to the quietfileBench message handler as a name and a value.
 */
#include "app/bench_probe.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quietfile::app {

namespace {

// Waits for the page to boot, adds the folders, then reports: the first card on screen, the
// first inspected card, all N inspected, the longest gap between frames meanwhile, and how long
// the shortcuts dialog and the "Remove all" confirmation take to open and close with the list
// full. A dialog counts as open once the frame that shows it has been painted. With SCRUB set it
// then runs "Scrub all" and reports how long the call took, and "done" a few seconds after it, so
// that the bench can see what memory the batch left behind.
constexpr std::string_view PROBE = R"JS(
(function () {
  'use strict';
  var DIRS = @DIRS@, N = @N@, SCRUB = @SCRUB@;
  var out = window.webkit.messageHandlers.quietfileBench;
  function log(k, v) { out.postMessage(k + ' ' + v); }
  function ms(t) { return Math.round(t); }
  function painted(fn) { requestAnimationFrame(function () { setTimeout(fn, 0); }); }
  // Cards on screen, and the inspected cards the page holds (a long list shows only those near
  // the view).
  function counts() {
    var host = document.getElementById('cards');
    if (!host) return [0, 0];
    var all = host.getElementsByClassName('card').length, read = 0;
    S.files.forEach(function (m) { if (m && !m.pending) read += 1; });
    return [all, all ? read : 0];
  }
  function key(k) { document.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true })); }
  function timed(name, act, check, then) {
    var t = performance.now();
    act();
    painted(function () {
      log(name, check() ? ms(performance.now() - t) : 'failed');
      setTimeout(then, 300);
    });
  }
  function dialogs() {
    var keys = document.getElementById('keys'), confirm = document.getElementById('confirm');
    timed('dialog_open_ms', function () { key('?'); }, function () { return keys.classList.contains('show'); }, function () {
      timed('dialog_close_ms', function () { key('Escape'); }, function () { return !keys.classList.contains('show'); }, function () {
        timed('confirm_open_ms', function () { document.getElementById('clearBtn').click(); },
          function () { return confirm.classList.contains('show'); }, function () {
            timed('confirm_close_ms', function () { key('Escape'); }, function () { return !confirm.classList.contains('show'); },
              function () { scrub(); });
          });
      });
    });
  }
  function scrub() {
    if (!SCRUB) { log('done', 1); return; }
    var t = performance.now();
    var end = function () {
      log('scrub_all_ms', ms(performance.now() - t));
      setTimeout(function () { log('done', 1); }, 3000);
    };
    window.quietfile.api.scrub_all().then(end, end);
  }
  // Time spent in the page's handlers of list pushes, apart from the frames that show them.
  var js = { first: 0, max: 0, total: 0, calls: 0 }, t0 = 0;
  ['patchFiles', 'renderFiles'].forEach(function (name) {
    var f = window[name];
    if (typeof f !== 'function') return;
    window[name] = function () {
      var t = performance.now();
      if (!js.first && t0) js.first = t - t0;
      try { return f.apply(this, arguments); } finally {
        var d = performance.now() - t;
        js.total += d; js.calls += 1; if (d > js.max) js.max = d;
      }
    };
  });
  function start() {
    t0 = performance.now();
    var first = 0, firstRead = 0, last = t0, gap = 0, over = false;
    (function frame() {
      var now = performance.now();
      gap = Math.max(gap, now - last);
      last = now;
      if (!over) requestAnimationFrame(frame);
    })();
    var poll = setInterval(function () {
      var c = counts(), now = performance.now();
      if (!first && c[0] > 0) { first = now; log('first_card_ms', ms(now - t0)); }
      if (!firstRead && c[1] > 0) { firstRead = now; log('first_inspected_ms', ms(now - t0)); }
      if (c[1] >= N) {
        clearInterval(poll);
        over = true;
        log('all_cards_ms', ms(now - t0));
        log('max_frame_gap_ms', ms(gap));
        log('first_push_ms', ms(js.first));
        log('push_js_max_ms', ms(js.max));
        log('push_js_total_ms', ms(js.total) + ' ' + js.calls);
        setTimeout(dialogs, 1000);
      }
    }, 20);
    DIRS.forEach(function (d) { window.quietfile.api.add_files(JSON.stringify([d])); });
  }
  (function wait() {
    if (typeof S !== 'undefined' && S.booted && window.quietfile) setTimeout(start, 1500);
    else setTimeout(wait, 50);
  })();
})();
)JS";

// Fills the first occurrence of the mark and leaves the text alone when there is none, so each
// mark should stand in the template once.
void replace(std::string& s, std::string_view mark, const std::string& with) {
    std::size_t at = s.find(mark);
    if (at != std::string::npos) s.replace(at, mark.size(), with);
}

}  // namespace

std::vector<std::string> bench_folders() {
    const char* root = std::getenv("QUIETFILE_BENCH");
    std::vector<std::string> dirs;
    // An empty variable counts as unset; bench_probe_script() makes the same test.
    if (!root || !*root) return dirs;
    std::error_code ec;
    // With the error code overload, a root that cannot be opened yields an empty list instead of
    // an exception. Plain files directly under the root are skipped.
    for (auto& entry : std::filesystem::directory_iterator(root, ec))
        if (entry.is_directory(ec)) dirs.push_back(entry.path().string());
    // Directory iteration has no defined order, so sorting lets repeated runs add the folders in
    // the same sequence. The comparison is by text: "10" comes before "2".
    std::sort(dirs.begin(), dirs.end());
    return dirs;
}

std::optional<std::string> bench_probe_script() {
    const char* root = std::getenv("QUIETFILE_BENCH");
    // No value means no measuring run, which is distinct from a script with an empty folder list.
    if (!root || !*root) return std::nullopt;
    std::vector<std::string> dirs = bench_folders();
    const char* n = std::getenv("QUIETFILE_BENCH_FILES");
    // strtol gives 0 for text that does not begin with a number, the same as for an unset
    // variable.
    long count = n ? std::strtol(n, nullptr, 10) : 0;
    std::string script(PROBE);
    // A JSON array is also a JavaScript array literal, and dump() escapes the quotes and
    // backslashes a path may hold.
    replace(script, "@DIRS@", nlohmann::json(dirs).dump());
    // The page stops polling once the inspected count reaches N, so N = 0 would end the
    // measurement before a card appeared. "250" gives 250; an unset variable or "-5" gives 1.
    replace(script, "@N@", std::to_string(std::max(count, 1L)));
    const char* scrub = std::getenv("QUIETFILE_BENCH_SCRUB");
    // Unset, empty and exactly "0" turn the scrub off; other text turns it on, even "false". The
    // string_view makes this a comparison of text, not of pointers.
    replace(script, "@SCRUB@", scrub && *scrub && std::string_view(scrub) != "0" ? "true" : "false");
    return script;
}

}  // namespace quietfile::app

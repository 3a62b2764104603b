// The page-side end of the bridge in the Windows window (WebView2), run before the page's own
// script: window.quietfile.api.<operation>(...) posts one message over chrome.webview and returns
// a promise that the application settles exactly once. The window shell puts the operation names
// where the marker is.
(function () {
  "use strict";
  if (window.quietfile) return;
  var channel = window.chrome && window.chrome.webview;
  if (!channel || typeof channel.postMessage !== "function") return;
  var pending = new Map();
  var nextId = 1;
  function call(op, args) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        channel.postMessage(JSON.stringify({ id: id, op: op, args: args }));
      } catch (e) {
        pending.delete(id);
        reject(e);
      }
    });
  }
  var api = {};
  /*@OPERATIONS@*/.forEach(function (op) {
    api[op] = function () { return call(op, Array.prototype.slice.call(arguments)); };
  });

  // Dropped files go to the application with their File objects, from which it reads the full
  // paths; the page must accept the drag for the drop to happen, and never opens the file itself.
  function onDrop(e) {
    e.preventDefault();
    var files = e.dataTransfer && e.dataTransfer.files;
    if (!files || !files.length) return;
    if (typeof channel.postMessageWithAdditionalObjects === "function")
      channel.postMessageWithAdditionalObjects(JSON.stringify({ drop: files.length }), files);
    else
      channel.postMessage(JSON.stringify({ drop: files.length }));
  }
  function takeDrops() {
    var d = document;
    if (d.__quietfileDrop) return;
    d.__quietfileDrop = true;
    d.addEventListener("dragover", function (e) { e.preventDefault(); });
    d.addEventListener("drop", onDrop);
  }

  var bridge = { api: Object.freeze(api) };
  Object.defineProperty(bridge, "_settle", {
    value: function (id, ok, value) {
      var p = pending.get(id);
      if (!p) return;
      pending.delete(id);
      if (ok) p.resolve(value); else p.reject(new Error(String(value)));
    }
  });
  Object.defineProperty(bridge, "_takeDrops", { value: takeDrops });
  Object.defineProperty(window, "quietfile", { value: Object.freeze(bridge), writable: false, configurable: false });
  function ready() { window.dispatchEvent(new Event("quietfileready")); }
  if (document.readyState === "loading")
    document.addEventListener("DOMContentLoaded", function () { setTimeout(ready, 0); }, { once: true });
  else
    setTimeout(ready, 0);
})();

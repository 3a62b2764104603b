// Calls into the application through window.quietfile.api, and the reading of its answers.

function bridge() {
  const q = window.quietfile;
  return q && q.api ? q.api : null;
}

function api(name, ...args) {
  const b = bridge();
  if (b && typeof b[name] === 'function') {
    try {
      return Promise.resolve(b[name](...args));
    } catch (e) {
      return Promise.reject(e);
    }
  }
  return Promise.resolve(undefined);
}

// A bridge read that survives calls the window shell loses at start-up: a new attempt every
// `delay` ms, the first answer of any attempt wins, and after `tries` attempts it gives up.
function apiRetry(name, tries, delay) {
  return new Promise((resolve) => {
    let settled = false;
    let made = 0;
    const attempt = () => {
      if (settled) return;
      made += 1;
      api(name).then((v) => {
        if (!settled) { settled = true; resolve(v); }
      }, () => {});
      setTimeout(() => {
        if (settled) return;
        if (made >= tries) { settled = true; resolve(undefined); } else attempt();
      }, delay);
    };
    attempt();
  });
}

// JSON text from the bridge; a record already handed over as an object is taken as it is.
function parseAnswer(v) {
  if (v && typeof v === 'object') return v;
  const r = JSON.parse(v);
  if (!r || typeof r !== 'object' || Array.isArray(r)) throw new Error('not a record');
  return r;
}

// A record from the bridge, JSON text of one, or nothing usable (an empty record).
function bridgeRecord(v) {
  if (v === undefined || v === null) return {};
  try { return parseAnswer(v); } catch (e) { return {}; }
}

#!/usr/bin/env bash
# Installs the npm packages of the page tests (tests/ui/package-lock.json) into tests/ui/node_modules.
# Idempotent: npm runs only when the installed versions differ from the lock file. Browsers are never
# downloaded; the tests drive Debian's chromium.
set -euo pipefail
cd "$(dirname "$0")/../tests/ui"

if ! command -v npm >/dev/null 2>&1; then
  echo "setup-test-tools: npm is missing (scripts/install-deps.sh installs Node.js with npm)" >&2
  exit 1
fi

installed_matches_lock() {
  node -e '
    const fs = require("fs");
    const lock = JSON.parse(fs.readFileSync("package-lock.json", "utf8")).packages || {};
    for (const [where, meta] of Object.entries(lock)) {
      if (!where.startsWith("node_modules/")) continue;
      let have;
      try { have = JSON.parse(fs.readFileSync(where + "/package.json", "utf8")).version; } catch { process.exit(1); }
      if (have !== meta.version) process.exit(1);
    }
  '
}

if [ -d node_modules ] && installed_matches_lock; then
  echo "setup-test-tools: page test packages present"
  exit 0
fi

echo "setup-test-tools: installing page test packages"
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
npm ci --no-audit --no-fund --loglevel=error

#!/usr/bin/env bash
# Installs the front end's npm packages from the committed lock file. Idempotent: `npm ci` runs
# only when node_modules is missing or package-lock.json changed since the last install.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
frontend="$here/frontend"
[ -f "$frontend/package.json" ] || exit 0

stamp="$frontend/node_modules/.brevo-lock.sha256"
want="$(sha256sum "$frontend/package-lock.json" | cut -d' ' -f1)"
if [ -d "$frontend/node_modules" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
  exit 0
fi

echo "frontend: npm ci"
(cd "$frontend" && npm ci --no-audit --no-fund --loglevel=error)
echo "$want" > "$stamp"

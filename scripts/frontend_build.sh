#!/usr/bin/env bash
# Builds the front end into frontend/dist, which the executable embeds (brotli-compressed by the
# C++ build). Idempotent: installs packages only when needed, and skips the build when no input
# changed since the last one.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
frontend="$here/frontend"
[ -f "$frontend/package.json" ] || exit 0

bash "$here/scripts/frontend_deps.sh"

# Fingerprint of every build input; the build output records the one it was made from.
fingerprint() {
  (cd "$frontend" && find src public index.html package.json package-lock.json vite.config.ts \
      tailwind.config.js postcss.config.js tsconfig.json -type f ! -name '*.test.ts' ! -name '*.test.tsx' \
      -print0 2>/dev/null | sort -z | xargs -0 sha256sum | sha256sum | cut -d' ' -f1)
  { env | grep '^VITE_' || true; } | sort | sha256sum | cut -d' ' -f1
}
stamp="$frontend/node_modules/.brevo-dist.sha256"
want="$(fingerprint | tr '\n' ' ')"
if [ -f "$frontend/dist/index.html" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
  exit 0
fi

echo "frontend: vite build"
(cd "$frontend" && npm run --silent build)
echo "$want" > "$stamp"

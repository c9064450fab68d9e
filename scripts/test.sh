#!/usr/bin/env bash
# Builds everything and runs every test: the C++ suites under CTest, then the front end's
# unit and end-to-end tests against the real back end.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/build.sh
build_dir="${BREVO_BUILD_DIR:-$here/build}"
export BREVO_SHARED_DIR="${BREVO_SHARED_DIR:-$here/../shared}"
ctest --test-dir "$build_dir" --output-on-failure -j "${BREVO_JOBS:-$(nproc)}" --timeout 600
if [ -f frontend/package.json ]; then
  (cd frontend && npm test --silent)
  if grep -q '"test:e2e"' frontend/package.json; then
    (cd frontend && BREVO_EXE="$build_dir/brevoscribe" npm run test:e2e --silent)
  fi
fi
echo "all tests passed"

#!/usr/bin/env bash
# Builds everything from nothing: packages, ONNX Runtime, the front end, then the C++ tree.
# Re-running only rebuilds what changed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/bootstrap.sh
if [ -f frontend/package.json ]; then
  bash scripts/frontend_build.sh
fi
build_dir="${BREVO_BUILD_DIR:-$here/build}"
if [ ! -f "$build_dir/build.ninja" ]; then
  # The default preset: Ninja, RelWithDebInfo, warnings as errors.
  cmake --preset default -S "$here" -B "$build_dir"
fi
cmake --build "$build_dir" -j "${BREVO_JOBS:-$(nproc)}"

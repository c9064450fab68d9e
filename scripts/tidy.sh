#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) over the C++ sources, or over the files given, against the
# compile commands of the build folder. clang-tidy 14 cannot read this tree (no std::expected
# with its concepts level), so version 19 is preferred: apt-get install clang-tidy-19.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
build_dir="${BREVO_BUILD_DIR:-$here/build}"
tidy="${CLANG_TIDY:-}"
if [ -z "$tidy" ]; then
  for candidate in clang-tidy-19 clang-tidy; do
    if command -v "$candidate" >/dev/null; then tidy=$candidate; break; fi
  done
fi
[ -n "$tidy" ] || { echo "tidy: clang-tidy not found (apt-get install clang-tidy-19)" >&2; exit 2; }
[ -f "$build_dir/compile_commands.json" ] || { echo "tidy: configure $build_dir first (scripts/build.sh)" >&2; exit 2; }

if [ "$#" -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- 'src/*.cc' 'src/*.cpp')
fi
# GCC-only warning flags in the compile commands are not clang's business.
printf '%s\n' "${files[@]}" |
  xargs -P "${BREVO_JOBS:-$(nproc)}" -n 4 "$tidy" -p "$build_dir" --quiet --extra-arg=-Wno-unknown-warning-option

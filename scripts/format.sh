#!/usr/bin/env bash
# Formats the C++ sources with .clang-format. `--check` changes nothing: it lists the files that
# would change and fails if there are any.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
clang_format="${CLANG_FORMAT:-clang-format}"
command -v "$clang_format" >/dev/null || { echo "format: $clang_format not found (apt-get install clang-format)" >&2; exit 2; }

mapfile -t files < <(git ls-files -- 'src/*.cc' 'src/*.cpp' 'src/*.c' 'src/*.h' \
  'tests/*.cc' 'tests/*.c' 'tests/*.h' 'bench/*.cc' 'bench/*.h')

if [ "${1:-}" = "--check" ]; then
  changed=0
  for f in "${files[@]}"; do
    if ! "$clang_format" --style=file "$f" | cmp -s - "$f"; then
      echo "$f"
      changed=$((changed + 1))
    fi
  done
  echo "format: $changed of ${#files[@]} files would change"
  [ "$changed" -eq 0 ]
else
  "$clang_format" --style=file -i "${files[@]}"
  echo "format: formatted ${#files[@]} files"
fi

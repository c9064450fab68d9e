#!/usr/bin/env bash
# Fuzzes the numeral normaliser with libFuzzer (Debian's clang) for a given
# number of seconds, then merges the inputs that reach new code edges into the
# committed corpus tests/chnum/corpus/ (only those, so it grows slowly).
#
#   scripts/fuzz_chnum.sh [SECONDS] [JOBS]     default 60 seconds, 1 job
#
# Builds into build-fuzz-chnum/ (or $BREVO_FUZZ_BUILD_DIR). Crashes are written
# there as crash-* files, and the script then fails.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
jobs="${2:-1}"
build="${BREVO_FUZZ_BUILD_DIR:-$here/build-fuzz-chnum}"
corpus="$here/tests/chnum/corpus"
clangxx="$(command -v clang++ || command -v clang++-14 || true)"
if [ -z "$clangxx" ]; then
  echo "fuzz_chnum: clang++ not found (Debian packages clang and libclang-rt-14-dev)" >&2
  exit 1
fi

mkdir -p "$build/objects" "$build/work" "$corpus"
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined -I"$here/src" -I"$here")

# Compile each source into its own object, in parallel, then link the fuzzer.
sources=("$here"/src/chnum/*.cc "$here"/src/chnum/parser/*.cc "$here"/src/chnum/protector/*.cc
         "$here"/src/chnum/rules/*.cc "$here"/tests/chnum/fuzz/chnum_fuzz_entry.cc)
objects=()
pids=()
for src in "${sources[@]}"; do
  obj="$build/objects/$(echo "${src#"$here"/}" | tr '/' '_').o"
  objects+=("$obj")
  "$clangxx" "${flags[@]}" -c "$src" -o "$obj" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
"$clangxx" "${flags[@]}" "${objects[@]}" -o "$build/chnum_fuzzer"
echo "fuzz_chnum: built $build/chnum_fuzzer"

# Fuzz in a scratch corpus seeded from the committed one.
rm -rf "$build/work" "$build"/fuzz*.log
mkdir -p "$build/work"
cp "$corpus"/* "$build/work"/ 2>/dev/null || true
cd "$build"
parallel=()
if [ "$jobs" -gt 1 ]; then
  # Parallel jobs log to fuzz-N.log in the build folder.
  parallel=(-jobs="$jobs" -workers="$jobs")
fi
set +e
"$build/chnum_fuzzer" "$build/work" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=1024 \
  "${parallel[@]}" -print_final_stats=1 > "$build/fuzz.log" 2>&1
status=$?
set -e
grep -E "^(Done|stat::|==|SUMMARY)" "$build"/fuzz*.log | tail -n 20 || true
if [ "$status" -ne 0 ]; then
  echo "fuzz_chnum: the fuzzer failed (exit $status); see $build/fuzz.log and $build/crash-*" >&2
  exit "$status"
fi

# Keep only inputs that add coverage beyond what the committed corpus has.
before=$(find "$corpus" -type f | wc -l)
"$build/chnum_fuzzer" -merge=1 -use_counters=0 "$corpus" "$build/work" > "$build/merge.log" 2>&1
after=$(find "$corpus" -type f | wc -l)
echo "fuzz_chnum: ran ${seconds}s; corpus $before -> $after files"

#!/usr/bin/env bash
# ONNX Runtime >= 1.22: the shared library from the npm package, the headers from Debian trixie's
# -dev package (extracted only, never installed). Both land in third_party/onnxruntime (ignored by git).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dest="$here/third_party/onnxruntime"
lib="$dest/lib/libonnxruntime.so.1"
inc="$dest/include/onnxruntime/onnxruntime_cxx_api.h"
[ -f "$lib" ] && [ -f "$inc" ] && exit 0

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$dest/lib" "$dest/include"

if [ ! -f "$lib" ]; then
  (cd "$work" && npm pack onnxruntime-node@1.22.0 --silent >/dev/null && tar xzf onnxruntime-node-1.22.0.tgz)
  cp "$work/package/bin/napi-v6/linux/x64/libonnxruntime.so.1" "$lib"
fi

if [ ! -f "$inc" ]; then
  SUDO=""; [ "$(id -u)" != 0 ] && SUDO="sudo"
  apt_dir="$work/apt"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  echo "deb http://deb.debian.org/debian trixie main" > "$apt_dir/sources.list"
  opts=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
        -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
        -o APT::Get::List-Cleanup=0 -o Debug::NoLocking=1)
  $SUDO apt-get "${opts[@]}" update -qq >/dev/null
  (cd "$work" && $SUDO apt-get "${opts[@]}" download libonnxruntime-dev >/dev/null)
  dpkg -x "$work"/libonnxruntime-dev_*.deb "$work/x"
  cp -r "$work/x/usr/include/onnxruntime" "$dest/include/"
fi
echo "onnxruntime ready in $dest"

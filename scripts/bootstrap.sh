#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12, from nothing.
# Idempotent: each step checks first, so a second run takes seconds.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache git curl ca-certificates
  libboost1.81-dev libssl-dev libcurl4-openssl-dev nlohmann-json3-dev libyaml-cpp-dev
  libsqlite3-dev sqlite3 libspdlog-dev libfmt-dev libeigen3-dev libkissfft-dev libsndfile1-dev
  # The spectral clustering's sparse Cholesky (CHOLMOD) and block kernels. The threaded build of
  # OpenBLAS becomes the system BLAS/LAPACK: unlike the serial build it may be called from several
  # threads at once; the clustering keeps its own threads off and splits the work itself.
  libsuitesparse-dev liblapack-dev libblas-dev libopenblas0-pthread
  libpulse-dev libsecret-1-dev libsodium-dev libbrotli-dev brotli
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  # The window plays a record's source through WebKitGTK's GStreamer. Base and good alone play
  # neither AAC nor H.264 (m4a, aac, mp4, mov, m4v, 3gp): libav decodes those, WMA, AMR, AC-3 and
  # MPEG-2; ugly reads WMA's ASF container; bad reads AIFF and MPEG program and transport streams.
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly gstreamer1.0-libav
  libgtest-dev libgmock-dev libbenchmark-dev ffmpeg
  python3-onnx python3-numpy espeak-ng sox xvfb xauth x11-utils libglib2.0-bin chromium webkit2gtk-driver xdotool pulseaudio dbus dbus-x11 gnome-keyring
  # The page's fonts on Linux: a Latin face first (DejaVu Sans), then the language's CJK face.
  clang libclang-rt-14-dev clang-format nodejs npm fonts-dejavu-core fonts-noto-cjk desktop-file-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  # node and npm may come from elsewhere already; only ask apt for them when absent.
  filtered=()
  for p in "${missing[@]}"; do
    case "$p" in
      nodejs) command -v node >/dev/null || filtered+=("$p") ;;
      npm) command -v npm >/dev/null || filtered+=("$p") ;;
      *) filtered+=("$p") ;;
    esac
  done
  if [ "${#filtered[@]}" -gt 0 ]; then
    echo "bootstrap: installing ${filtered[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${filtered[@]}" >/dev/null
  fi
fi

bash "$here/scripts/fetch_onnxruntime.sh"

# python3-scipy (reference of the clustering tests) cannot be installed beside libboost1.81-dev:
# its pythran dependency wants boost 1.74. Its files are unpacked into third_party instead.
if ! /usr/bin/python3 -c "import scipy" 2>/dev/null && [ ! -d "$here/third_party/python3-scipy" ]; then
  (tmp="$(mktemp -d)" && cd "$tmp" && apt-get download python3-scipy >/dev/null &&
    dpkg -x python3-scipy_*.deb "$here/third_party/python3-scipy" && rm -rf "$tmp") ||
    echo "bootstrap: could not unpack python3-scipy; the clustering reference tests will fail" >&2
fi

if [ -f "$here/frontend/package.json" ]; then
  bash "$here/scripts/frontend_deps.sh"
fi

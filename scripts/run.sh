#!/usr/bin/env bash
# Builds the application if needed and starts it (a window when a display is available,
# otherwise headless, printing the page's address).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/build.sh"
exec "${BREVO_BUILD_DIR:-$here/build}/brevoscribe" "$@"

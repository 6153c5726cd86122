#!/usr/bin/env bash
# Sets up, builds and runs every test: under Xvfb (a real X server) and a
# private D-Bus session with an unlocked keyring.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/check-format.sh"
python3 "$root/scripts/check-include-cycles.py" app/src
python3 "$root/scripts/check-include-cycles.py" --folders app/src
python3 "$root/scripts/check-stored-names.py"
dir="${VEILBROOK_BUILD_DIR:-$root/build-ci}"
bash "$root/scripts/build.sh" "$dir"
VEILBROOK_BUILD_DIR="$dir" bash "$root/scripts/tidy.sh"
export VEILBROOK_REQUIRE_KEYRING=1
jobs="${VEILBROOK_TEST_JOBS:-$(nproc)}"
# -noreset: by default the server resets whenever its last client leaves, and
# a test connecting at that moment loses its connection (SIGPIPE).
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
  bash "$root/scripts/with-keyring.sh" \
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 300 "$@"

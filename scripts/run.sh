#!/usr/bin/env bash
# Sets up, builds and starts the application.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build"
# The command-line tool on a built-in sample first, then the window.
sample="Patient Jane Doe, SSN 123-45-6789, phone (555) 867-5309, seen 03/14/2024."
echo "command-line tool: $root/build/cli/veilbrook"
echo "  in:  $sample"
echo "  out: $(printf '%s\n' "$sample" | "$root/build/cli/veilbrook")"
exec "$root/build/app/veilbrook-app" "$@"

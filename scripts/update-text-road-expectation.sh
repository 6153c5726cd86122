#!/usr/bin/env bash
# Rewrites the stored redacted text and report of the text-road fixture from
# the tool as built (default build/cli/veilbrook). Run it only when findings
# change on purpose, and commit the result on its own, saying why.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tool="${1:-$root/build/cli/veilbrook}"
data="$root/cli/tests/data/text-road"
env -u VEILBROOK_TEXT_CHUNK VEILBROOK_RESOURCES="$root/VeilbrookKit/resources" \
  "$tool" --report < "$data/fixture.txt" > "$data/expected-output.txt" 2> "$data/expected-report.json"
echo "rewrote $data/expected-output.txt and expected-report.json"

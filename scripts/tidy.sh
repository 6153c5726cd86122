#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) on the C++ sources changed since
# BASE (default: the last commit), using the compile commands of a build.
# Usage: scripts/tidy.sh [BASE] ; VEILBROOK_BUILD_DIR names the build (build-ci).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
base="${1:-HEAD~1}"
dir="${VEILBROOK_BUILD_DIR:-$root/build-ci}"
if ! git rev-parse --verify -q "$base^{commit}" >/dev/null; then
  echo "tidy: no commit $base; nothing to check"
  exit 0
fi
mapfile -t files < <(git diff --name-only --diff-filter=AM "$base" -- '*.cpp' | grep -v '^bench/' || true)
if ((${#files[@]} == 0)); then
  echo "tidy: no C++ source changed since $base"
  exit 0
fi
echo "tidy: ${#files[@]} file(s) changed since $base"
# clang-tidy cannot read GCC's precompiled headers: check against a copy of
# the compile commands without them (every source includes what it uses).
db="$(mktemp -d)"
trap 'rm -rf "$db"' EXIT
python3 - "$dir/compile_commands.json" "$db/compile_commands.json" <<'PY'
import json, re, sys
entries = json.load(open(sys.argv[1]))
for e in entries:
    if "command" in e:
        e["command"] = re.sub(r" -Winvalid-pch| -include \S*cmake_pch\.hxx", "", e["command"])
    if "arguments" in e:
        args, out, skip = e["arguments"], [], False
        for i, a in enumerate(args):
            if skip:
                skip = False
                continue
            if a == "-Winvalid-pch":
                continue
            if a == "-include" and i + 1 < len(args) and args[i + 1].endswith("cmake_pch.hxx"):
                skip = True
                continue
            out.append(a)
        e["arguments"] = out
json.dump(entries, open(sys.argv[2], "w"))
PY
printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$db" --quiet 2>/dev/null

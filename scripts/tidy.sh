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
printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$dir" --quiet 2>/dev/null

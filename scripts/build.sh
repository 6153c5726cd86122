#!/usr/bin/env bash
# Configures and builds into the given folder (default: build).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-$root/build}"
type="${2:-RelWithDebInfo}"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
# The window's precompiled header is only cacheable with these two relaxed.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" >/dev/null
ninja -C "$dir" ${VEILBROOK_JOBS:+-j "$VEILBROOK_JOBS"}

#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Every build of the run compiles through ccache, whose store lives in the user's cache beside
# Qt for Windows: a second run on the same machine compiles only what changed. Paths inside the
# checkout are hashed relative to it, so a fresh clone in the same place finds the same objects.
if command -v ccache >/dev/null; then
    export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
    export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tdx2dzh/ccache}
    export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-3G}
    ccache --zero-stats >/dev/null
fi
started=$SECONDS
bash scripts/build.sh
echo "-- build: $((SECONDS - started)) s"
export QT_QPA_PLATFORM=offscreen
(cd "${BUILD_DIR:-build}" && ctest --output-on-failure -j "$(nproc)")
# Further legs (the Windows build under Wine, ...) each live in their own script.
for leg in scripts/test.d/*.sh; do
    [ -e "$leg" ] || continue
    echo "== $leg"
    leg_started=$SECONDS
    bash "$leg"
    echo "-- $leg: $((SECONDS - leg_started)) s"
done
if command -v ccache >/dev/null; then
    ccache --show-stats | grep -E '^(Cacheable calls|  Hits|  Misses)' || true
fi
echo "test command: $((SECONDS - started)) s after set-up"

#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
(cd "${BUILD_DIR:-build}" && ctest --output-on-failure -j "$(nproc)")
# Further legs (the Windows build under Wine, ...) each live in their own script.
for leg in scripts/test.d/*.sh; do
    [ -e "$leg" ] || continue
    echo "== $leg"
    bash "$leg"
done

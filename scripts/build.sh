#!/usr/bin/env bash
# Configures and builds the Linux tree into build/ (or $BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
gen=(); command -v ninja >/dev/null && gen=(-G Ninja)
cmake -S . -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTDX2DZH_WERROR=ON -DTDX2DZH_BUILD_GUI=ON -DTDX2DZH_BUILD_TESTS=ON "$@"
cmake --build "$build" -j "$(nproc)"

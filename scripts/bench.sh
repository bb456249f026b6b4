#!/usr/bin/env bash
# Builds optimised and runs the whole-market benchmark (5000 stocks with 2500 and 10000 records,
# 10000 stocks with 10000, and a string data set of 5000 entries), then the window's figures: a
# conversion through the window against the command line's (10000 x 6000 and 20000 x 2500, where
# the command line takes a second or more), and the time from start to a loaded stock list; then
# the sync of a plan of four pairs (first
# sync, a sync with nothing changed, a sync after one data number was rewritten, peak memory);
# last, where mingw-w64 and Wine are present, the Windows build under Wine against its Win32
# floors (bench/win/bench_windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build-bench}
gen=(); command -v ninja >/dev/null && gen=(-G Ninja)
cmake -S . -B "$BUILD_DIR" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release -DTDX2DZH_BUILD_TESTS=OFF -DTDX2DZH_BUILD_GUI=ON
cmake --build "$BUILD_DIR" -j "$(nproc)" --target tdx2dzh-bench tdx2dzh-bench-window tdx2dzh-bench-sync
"$BUILD_DIR/bench/tdx2dzh-bench" "$@"
echo
echo "== the window (offscreen)"
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$BUILD_DIR/bench/window/tdx2dzh-bench-window" --repeat 5
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$BUILD_DIR/bench/window/tdx2dzh-bench-window" --repeat 3 --stocks 20000 --records 2500
echo
echo "== sync plans"
"$BUILD_DIR/bench/tdx2dzh-bench-sync"

if command -v x86_64-w64-mingw32-g++-posix >/dev/null && { [ -x /usr/lib/wine/wine64 ] || command -v wine >/dev/null; }; then
    echo
    echo "== the Windows build under Wine"
    bash bench/win/bench_windows.sh
fi

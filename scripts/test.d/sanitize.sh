#!/usr/bin/env bash
# The sanitizer leg: the core and the command line with their tests, built with AddressSanitizer
# and UndefinedBehaviorSanitizer, and run. Any finding ends its test with a failure.
#   ASAN_BUILD_DIR  the build (default build-asan)
set -euo pipefail
cd "$(dirname "$0")/../.."
started=$SECONDS
build=${ASAN_BUILD_DIR:-build-asan}
jobs=$(nproc)
# Warnings are held to by the plain build: the sanitizers make GCC see uninitialised values in
# its own headers that are not there.
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# -O1 with line tables: the sanitizers' usual choice, and half the compile time of -O2 -g.
opt="-O1 -g1 -DNDEBUG"
gen=(); command -v ninja >/dev/null && gen=(-G Ninja)

mkdir -p "$build"
cmake -S . -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTDX2DZH_WERROR=OFF \
    -DTDX2DZH_BUILD_GUI=OFF -DTDX2DZH_BUILD_BENCH=OFF -DTDX2DZH_BUILD_TESTS=ON -DTDX2DZH_BUILD_WINGATHER=OFF \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$opt" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; echo "sanitizer leg: configure failed" >&2; exit 1; }
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd "$build" && ctest --output-on-failure -j "$jobs")
echo "sanitizer leg: $((SECONDS - started)) s"

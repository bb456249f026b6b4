#!/usr/bin/env bash
# The fuzz leg: every harness of tests/fuzz, built with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, first runs its corpus (the seeds and every earlier finding), then
# mutates for a few seconds from a fixed seed. Any crash, failed check, leak, over-long input
# or memory blow-up fails the leg; the input is kept in the work folder and its path printed.
#   FUZZ_BUILD_DIR   the build (default build-fuzz)
#   FUZZ_SECONDS     seconds of mutation per harness (default 6)
set -euo pipefail
cd "$(dirname "$0")/../.."
started=$SECONDS
build=${FUZZ_BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-6}
cxx=$(command -v clang++-16 || true)
[ -n "$cxx" ] || { echo "fuzz leg: clang++-16 missing (bash scripts/setup.sh)" >&2; exit 1; }
gen=(); command -v ninja >/dev/null && gen=(-G Ninja)
# libstdc++ 12 offers std::expected only to compilers that say they have C++20 concepts in
# full; clang 16 has what it needs but does not say so yet.
flags="-D__cpp_concepts=202002L -Wno-macro-redefined -fsanitize=fuzzer-no-link,address,undefined"
flags+=" -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# -O1 with line tables, as fuzzing builds usually are: a third of the compile time of -O3 -g.
opt="-O1 -gline-tables-only -DNDEBUG"

mkdir -p "$build"
cmake -S . -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx" \
    -DTDX2DZH_WERROR=OFF -DTDX2DZH_BUILD_GUI=OFF -DTDX2DZH_BUILD_TESTS=OFF -DTDX2DZH_BUILD_BENCH=OFF \
    -DTDX2DZH_BUILD_WINGATHER=OFF -DTDX2DZH_BUILD_FUZZ=ON -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_CXX_FLAGS_RELEASE="$opt" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; echo "fuzz leg: configure failed" >&2; exit 1; }
cmake --build "$build" -j "$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
symbolizer=$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || true)
[ -z "$symbolizer" ] || export ASAN_SYMBOLIZER_PATH=$symbolizer
work=$(mktemp -d "${TMPDIR:-/tmp}/tdx2dzh-fuzz.XXXXXX")
# One harness per core at a time: each runs alone in one process, so on a machine of two cores
# the leg takes half the time, and every harness still gets its seconds.
fuzz_one() {
    local name=$1 corpus=tests/fuzz/corpus/$1/ harness=$build/tests/fuzz/fuzz_$1
    [ -x "$harness" ] || { echo "fuzz leg: $harness was not built" >"$work/$name.failed"; return; }
    mkdir -p "$work/$name/new" "$work/$name/found"
    # New inputs go to the work folder; the repository's corpus is only read.
    if "$harness" "$work/$name/new" "$corpus" -seed=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$work/$name/found/" >"$work/$name/log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name/log")
        echo "$name: ${runs:-?} runs" >"$work/$name.ok"
    else
        { tail -n 40 "$work/$name/log"
          echo "fuzz leg: $name found a fault; the input: $(ls "$work/$name/found"/* 2>/dev/null)"; } >"$work/$name.failed"
    fi
}
names=()
for corpus in tests/fuzz/corpus/*/; do names+=("$(basename "$corpus")"); done
jobs=$(nproc)
for name in "${names[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    fuzz_one "$name" &
done
wait
failed=()
summary=()
for name in "${names[@]}"; do
    if [ -f "$work/$name.ok" ]; then
        summary+=("$(cat "$work/$name.ok")")
    else
        cat "$work/$name.failed" >&2 2>/dev/null || echo "fuzz leg: $name did not report" >&2
        failed+=("$name")
    fi
done
printf '  %s\n' "${summary[@]}"
echo "fuzz leg: $((SECONDS - started)) s"
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz leg: findings in ${failed[*]} (kept in $work)" >&2
    exit 1
fi
rm -rf "$work"

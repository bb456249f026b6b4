#!/usr/bin/env bash
# The Windows benchmark: tdx2dzh-cli.exe under Wine against the Win32 floor program of this folder,
# each measured in the same run on the same installation, as whole processes with one wineserver
# kept alive for all of them (so Wine's own start-up is paid once, not per measured run).
#   bench/win/bench_windows.sh [--stocks N] [--records M] [--rounds R]
#   WIN_BENCH_DIR  the cross build (default build-bench-win)
#   WIN_BENCH_CLI  another tdx2dzh-cli.exe to measure against the same floors (an older build)
# Figures (the median of R rounds, 5 by default, the product and its floor in turns, alternating
# which goes first; the disk synced before each):
#   first conversion (backups on)  against careful replacement (read both, temporary, MoveFileExW)
#   convert with nothing new       against reading every stock's two files once
#   sync with nothing changed      against one GetFileAttributesExW per file of both sides
#   first sync of a converted one  against the no-change convert
# and, for reference, the first conversion against plain writes of new files.
set -euo pipefail
cd "$(dirname "$0")/../.."
stocks=2000 records=250 rounds=5
while [ $# -gt 0 ]; do
    case $1 in
        --stocks) stocks=$2; shift 2 ;;
        --records) records=$2; shift 2 ;;
        --rounds) rounds=$2; shift 2 ;;
        *) echo "usage: bench/win/bench_windows.sh [--stocks N] [--records M] [--rounds R]" >&2; exit 2 ;;
    esac
done
fail() { echo "windows benchmark: $*" >&2; exit 1; }
zpath() { local p; p=$(cd "$1" && pwd); echo "Z:${p//\//\\}"; }

wine=""
for w in /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)"; do
    if [ -n "$w" ] && [ -x "$w" ]; then wine=$w; break; fi
done
[ -n "$wine" ] || fail "wine64 missing"
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || true)

win=${WIN_BENCH_DIR:-build-bench-win}
gen=(); command -v ninja >/dev/null && gen=(-G Ninja)
mkdir -p "$win"
cmake -S . -B "$win" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
    -DTDX2DZH_BUILD_GUI=OFF -DTDX2DZH_BUILD_TESTS=OFF -DTDX2DZH_BUILD_BENCH=ON >"$win/bench-configure.log" 2>&1 ||
    { cat "$win/bench-configure.log"; fail "configure"; }
cmake --build "$win" -j "$(nproc)" --target tdx2dzh-cli tdx2dzh-sample tdx2dzh-floor >/dev/null ||
    fail "cross build (cmake --build $win)"
win=$(cd "$win" && pwd)
cli=${WIN_BENCH_CLI:-$win/src/cli/tdx2dzh-cli.exe}
floor=$win/bench/win/tdx2dzh-floor.exe
sample=$(find "$win/tools" -name tdx2dzh-sample.exe | head -n 1)

# Wine takes the code page and the file names' encoding from the Unix locale (as the Windows leg).
locales=$win/_locale
if [ ! -d "$locales/zh_CN.UTF-8" ]; then
    mkdir -p "$locales"
    localedef -i zh_CN -f UTF-8 "$locales/zh_CN.UTF-8" || fail "localedef zh_CN.UTF-8"
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/tdx2dzh-winbench.XXXXXX")
prefix=$work/prefix
winenv=(env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
        LOCPATH="$locales" LC_ALL=zh_CN.UTF-8)
cleanup() {
    "${winenv[@]}" "$wineserver" -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$prefix"
"${winenv[@]}" "$wineserver" -p || fail "wineserver"
"${winenv[@]}" "$wine" wineboot --init >/dev/null 2>&1 || fail "wineboot"

# The installation: N stocks x M records, every second stock holding 96 % of its records in
# Dazhihui already; kept as generated, a copy measured.
half=$((records - records / 25))
mkdir -p "$work/gen/tdx" "$work/gen/dzh"
"${winenv[@]}" "$wine" "$sample" --tdx "$(zpath "$work/gen/tdx")" --dzh "$(zpath "$work/gen/dzh")" \
    --stocks "$stocks" --records "$records" --existing "$half" >/dev/null || fail "tdx2dzh-sample"
tdx=$work/gen/tdx
wtdx=$(zpath "$tdx")
tdxset=$wtdx\\T0002\\signals\\signals_user_1
dzh=$work/dzh
name=日线指标
restore() { rm -rf "$dzh"; cp -a "$work/gen/dzh" "$dzh"; }
dzhset() { echo "$(zpath "$dzh")\\USERDATA\\SelfData\\$name"; }

# timed <command...>: the seconds it took, on stdout; the command's output into $work/out.
timed() {
    sync
    local a b
    a=$(date +%s%N)
    "$@" >"$work/out" 2>&1 || { cat "$work/out" >&2; fail "$* failed"; }
    b=$(date +%s%N)
    echo "$(((b - a) / 1000))" # microseconds
}
run() { "${winenv[@]}" "$wine" "$@"; }
convert() { run "$cli" convert --tdx "$wtdx" --from 1 --dzh "$(zpath "$dzh")" --to "$name"; }
syncrun() { run "$cli" sync --tdx "$wtdx" --dzh "$(zpath "$dzh")" --pair "1=$name"; }

declare -a tFirst tReplace tWrite tQuiet tRead tSyncQuiet tStat tSyncFirst
for ((r = 0; r < rounds; r++)); do
    # The product and its floor alternate which goes first.
    if ((r % 2 == 0)); then
        restore; tReplace[r]=$(timed run "$floor" replace "$tdxset" "$(dzhset)")
        restore; tFirst[r]=$(timed convert)
    else
        restore; tFirst[r]=$(timed convert)
        keep=$work/converted; rm -rf "$keep"; mv "$dzh" "$keep"
        restore; tReplace[r]=$(timed run "$floor" replace "$tdxset" "$(dzhset)")
        rm -rf "$dzh"; mv "$keep" "$dzh"
    fi
    rm -rf "$work/new"; mkdir -p "$work/new"
    tWrite[r]=$(timed run "$floor" write "$tdxset" "$(zpath "$work/new")")
    # Files written within 2 s of a look are not remembered by a sync: let them age.
    sleep 2.1
    if ((r % 2 == 0)); then
        tQuiet[r]=$(timed convert)
        grep -q '更新数据' "$work/out" && fail "the second convert found something new"
        tRead[r]=$(timed run "$floor" read "$tdxset" "$(dzhset)")
    else
        tRead[r]=$(timed run "$floor" read "$tdxset" "$(dzhset)")
        tQuiet[r]=$(timed convert)
    fi
    rm -f "$dzh/tdx2dzh-backup/tdx2dzh-sync-state.txt"
    tSyncFirst[r]=$(timed syncrun)
    if ((r % 2 == 0)); then
        tSyncQuiet[r]=$(timed syncrun)
        tStat[r]=$(timed run "$floor" stat "$tdxset" "$(dzhset)")
    else
        tStat[r]=$(timed run "$floor" stat "$tdxset" "$(dzhset)")
        tSyncQuiet[r]=$(timed syncrun)
    fi
    printf 'round %d: first %d replace %d write %d | quiet %d read %d | sync %d stat %d | first sync %d (µs)\n' \
        "$((r + 1))" "${tFirst[r]}" "${tReplace[r]}" "${tWrite[r]}" "${tQuiet[r]}" "${tRead[r]}" \
        "${tSyncQuiet[r]}" "${tStat[r]}" "${tSyncFirst[r]}" >&2
done

median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
# ratio <product µs list> <floor µs list> <target> <what> <floor's name>: the median of the
# rounds' own ratios (each pair measured back to back, so a slow moment of a shared machine
# weighs on both), beside the median times.
ratio() {
    local -a p=($1) f=($2) r=()
    local i
    for i in "${!p[@]}"; do r+=("$(awk -v a="${p[i]}" -v b="${f[i]}" 'BEGIN { printf "%.4f", a / b }')"); done
    awk -v p="$(median "${p[@]}")" -v f="$(median "${f[@]}")" -v x="$(median "${r[@]}")" -v t="$3" -v what="$4" \
        -v fl="$5" -v all="${r[*]}" 'BEGIN {
        printf "%-32s %7.3f s  %5.2f x %s (%.3f s; rounds %s)", what, p / 1e6, x, fl, f / 1e6, all
        if (t != "") printf "  target <= %.1f: %s", t, (x <= t ? "met" : "NOT MET")
        printf "\n" }'
}
echo "tdx2dzh Windows benchmark under $("$wine" --version 2>/dev/null || echo Wine): $stocks stocks x $records records," \
     "every second one in Dazhihui already; medians of $rounds rounds, whole processes"
ratio "${tFirst[*]}" "${tReplace[*]}" 1.0 "first conversion (backups on)" "careful replacement"
ratio "${tFirst[*]}" "${tWrite[*]}" "" "first conversion (backups on)" "plain new-file writes"
ratio "${tQuiet[*]}" "${tRead[*]}" 1.2 "convert with nothing new" "reading both sides"
ratio "${tSyncQuiet[*]}" "${tStat[*]}" 1.5 "sync with nothing changed" "one attribute query per file"
ratio "${tSyncFirst[*]}" "${tQuiet[*]}" 1.2 "first sync of a converted one" "the no-change convert"

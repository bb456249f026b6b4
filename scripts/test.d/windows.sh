#!/usr/bin/env bash
# The Windows leg: cross-builds the core, tdx2dzh-cli and the sample generator with mingw-w64,
# runs the core tests under Wine, and converts a sample installation with the Windows
# tdx2dzh-cli given Z:\ paths; the Dazhihui files it writes must equal, byte for byte, those
# that the Linux build writes from the same input.
#   WIN_BUILD_DIR  the cross build (default build-win)
#   BUILD_DIR      the Linux build to compare with (default build)
set -euo pipefail
cd "$(dirname "$0")/../.."
started=$SECONDS
win=${WIN_BUILD_DIR:-build-win}
linux=${BUILD_DIR:-build}
jobs=$(nproc)

fail() { echo "windows leg: $*" >&2; exit 1; }

command -v x86_64-w64-mingw32-g++-posix >/dev/null || fail "x86_64-w64-mingw32-g++-posix missing (bash scripts/setup.sh)"
wine=""
for w in /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)"; do
    if [ -n "$w" ] && [ -x "$w" ]; then wine=$w; break; fi
done
[ -n "$wine" ] || fail "wine64 missing (bash scripts/setup.sh)"
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || true)
[ -d /usr/src/googletest ] || fail "/usr/src/googletest missing (package googletest)"
mkdir -p "$win"
win=$(cd "$win" && pwd)

# GoogleTest from Debian's sources, built with the same toolchain; kept between runs.
gtest=$win/_googletest
if [ ! -f "$gtest/install/lib/cmake/GTest/GTestConfig.cmake" ]; then
    echo "-- building GoogleTest for Windows"
    cmake -S /usr/src/googletest -B "$gtest/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON \
        -DCMAKE_INSTALL_PREFIX="$gtest/install" >"$gtest.log" 2>&1 || { cat "$gtest.log"; fail "GoogleTest configure"; }
    cmake --build "$gtest/build" -j "$jobs" >>"$gtest.log" 2>&1 || { cat "$gtest.log"; fail "GoogleTest build"; }
    cmake --install "$gtest/build" >>"$gtest.log" 2>&1 || { cat "$gtest.log"; fail "GoogleTest install"; }
fi

# Wine takes its ANSI code page from the Unix locale: zh_CN.UTF-8 gives 936 (GBK), as on a
# Chinese Windows, and keeps UTF-8 file names. Compiled here, so the system's locales stay as
# they are.
locales=$win/_locale
if [ ! -d "$locales/zh_CN.UTF-8" ]; then
    mkdir -p "$locales"
    localedef -i zh_CN -f UTF-8 "$locales/zh_CN.UTF-8" || fail "localedef zh_CN.UTF-8 (package locales)"
fi

echo "-- cross build in $win"
cmake -S . -B "$win" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTDX2DZH_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
    -DTDX2DZH_BUILD_GUI=OFF -DTDX2DZH_BUILD_BENCH=OFF -DTDX2DZH_TEST_LAUNCHER="$wine" \
    -DGTest_DIR="$gtest/install/lib/cmake/GTest" >"$win/configure.log" 2>&1 || { cat "$win/configure.log"; fail "configure"; }
cmake --build "$win" -j "$jobs"

# The programs must run on a plain Windows: no MinGW runtime DLLs.
for exe in $(find "$win/src" "$win/tools" -name '*.exe' 2>/dev/null); do
    if x86_64-w64-mingw32-objdump -p "$exe" | grep -iE 'DLL Name: (libstdc|libgcc|libwinpthread)'; then
        fail "$exe needs MinGW runtime DLLs"
    fi
done

# A private Wine prefix, created now and removed at the end; no display needed.
prefix=$(mktemp -d "${TMPDIR:-/tmp}/tdx2dzh-wine.XXXXXX")
sample=$(mktemp -d "${TMPDIR:-/tmp}/tdx2dzh-winsample.XXXXXX")
cleanup() {
    WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true
    rm -rf "$prefix" "$sample"
}
trap cleanup EXIT
# Wine only (ctest starts it): the host tools keep the caller's locale.
winenv=(env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
        LOCPATH="$locales" LC_ALL=zh_CN.UTF-8)
# One server for all the Wine processes, instead of one started and stopped for each.
"${winenv[@]}" "$wineserver" -p || fail "wineserver"
"${winenv[@]}" "$wine" wineboot --init >/dev/null 2>&1 || fail "wineboot"

echo "-- core tests under Wine"
(cd "$win" && "${winenv[@]}" ctest --output-on-failure -j "$jobs")

# ---- end to end: the same conversion by the Linux and the Windows build --------------------
wincli=$win/src/cli/tdx2dzh-cli.exe
winsample=$(find "$win/tools" -name 'tdx2dzh-sample.exe' | head -n 1)
lincli=$linux/src/cli/tdx2dzh-cli
linsample=$(find "$linux/tools" -name 'tdx2dzh-sample' -type f 2>/dev/null | head -n 1)
[ -f "$wincli" ] && [ -n "$winsample" ] || fail "Windows tdx2dzh-cli or tdx2dzh-sample not built"
[ -x "$lincli" ] && [ -n "$linsample" ] || fail "Linux tdx2dzh-cli or tdx2dzh-sample missing in $linux (run scripts/build.sh first)"
zpath() { local p; p=$(cd "$1" && pwd); echo "Z:${p//\//\\}"; }

echo "-- end to end: sample installations, Linux and Windows"
mkdir -p "$sample/linux" "$sample/windows"
"$linsample" --tdx "$sample/linux/tdx" --dzh "$sample/linux/dzh" >/dev/null
mkdir -p "$sample/windows/tdx" "$sample/windows/dzh"
"${winenv[@]}" "$wine" "$winsample" --tdx "$(zpath "$sample/windows/tdx")" --dzh "$(zpath "$sample/windows/dzh")" >/dev/null
diff -r "$sample/linux" "$sample/windows" || fail "the Windows sample generator made other files than the Linux one"

convert() {   # convert <from> <to>
    "$lincli" convert --tdx "$sample/linux/tdx" --from "$1" --dzh "$sample/linux/dzh" --to "$2" >"$sample/linux.log" ||
        { cat "$sample/linux.log"; fail "Linux convert $1 -> $2"; }
    # The folder given the Windows way, with a trailing backslash as users often type it.
    "${winenv[@]}" "$wine" "$wincli" convert --tdx "$(zpath "$sample/windows/tdx")\\" --from "$1" --dzh "$(zpath "$sample/windows/dzh")" \
        --to "$2" >"$sample/windows.log" || { cat "$sample/windows.log"; fail "Windows convert $1 -> $2"; }
    # The backups are compared by the undo below: their folders are named after the time of the run.
    diff -r -x tdx2dzh-backup "$sample/linux/dzh" "$sample/windows/dzh" || fail "convert $1 -> $2: the Dazhihui files differ"
    # The same log lines, apart from the time in front and the backup's folder, which each build
    # spells its own way.
    local folder='s/^ 原文件已备份到: .*tdx2dzh-backup.[0-9-]*$/ 原文件已备份到:/'
    diff <(cut -c9- "$sample/linux.log" | sed "$folder") <(tr -d '\r' <"$sample/windows.log" | cut -c9- | sed "$folder") ||
        fail "convert $1 -> $2: the log differs"
}
cp -r "$sample/windows/dzh" "$sample/before"
kept=$(find "$sample/windows/dzh/USERDATA/SelfData/日线指标" -iname 'SH600000.Dat')
[ -n "$kept" ] || fail "the sample has no SH600000.Dat to replace"
inode=$(stat -c %i "$kept")
convert 1 日线指标
convert 3 题材
# A second run finds nothing new on either side and must leave the files as they are.
convert 1 日线指标
echo "-- the Windows tdx2dzh-cli wrote the same Dazhihui files as the Linux build"

# ---- undo: the old files kept as hard links (CreateHardLinkW), the same runs listed, and
# ---- the Dazhihui side brought back to what it was before both runs
echo "-- undo under Wine"
backup=$(find "$sample/windows/dzh/tdx2dzh-backup" -path '*/日线指标/SH600000.Dat')
[ -n "$backup" ] && [ "$(stat -c %i "$backup")" = "$inode" ] || fail "the replaced file was not kept as a hard link"
"$lincli" undo --list "$sample/linux/dzh" | cut -f3- >"$sample/linux.list"
"${winenv[@]}" "$wine" "$wincli" undo --list "$(zpath "$sample/windows/dzh")" | tr -d '\r' | cut -f3- >"$sample/windows.list"
[ "$(wc -l <"$sample/windows.list")" = 2 ] || { cat "$sample/windows.list"; fail "undo --list: not the two runs"; }
diff "$sample/linux.list" "$sample/windows.list" || fail "undo --list differs"
for run in 1 2; do
    "$lincli" undo --dzh "$sample/linux/dzh" >/dev/null || fail "Linux undo $run"
    "${winenv[@]}" "$wine" "$wincli" undo --dzh "$(zpath "$sample/windows/dzh")\\" >"$sample/windows.log" ||
        { cat "$sample/windows.log"; fail "Windows undo $run"; }
done
diff -r -x tdx2dzh-backup "$sample/before" "$sample/windows/dzh" || fail "undo did not bring back the Dazhihui files"
diff -r "$sample/linux/dzh" "$sample/windows/dzh" || fail "the Linux and the Windows undo left other files"
[ -z "$(ls -A "$sample/windows/dzh/tdx2dzh-backup")" ] || fail "undo left backups behind"
"${winenv[@]}" "$wine" "$wincli" undo --dzh "$(zpath "$sample/windows/dzh")" >/dev/null 2>&1 &&
    fail "a third undo found something to undo"
echo "-- the Windows tdx2dzh-cli undid both runs as the Linux build did"

echo "windows leg: $((SECONDS - started)) s"

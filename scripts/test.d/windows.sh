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
zpath() { local p; p=$(cd "$1" && pwd); echo "Z:${p//\//\\}"; }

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

# Qt for Windows from Debian's source, built once and kept in the user's cache.
# Not through ccache: Qt is kept whole in its own cache, and a gigabyte of its objects would
# only crowd ours out.
qt=$(env -u CMAKE_CXX_COMPILER_LAUNCHER -u CMAKE_C_COMPILER_LAUNCHER bash scripts/qt-windows.sh) ||
    fail "Qt for Windows (scripts/qt-windows.sh)"

echo "-- cross build in $win"
# Release, as the package is built: about half the compile time of one with debug information.
cmake -S . -B "$win" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTDX2DZH_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
    -DTDX2DZH_BUILD_BENCH=OFF -DTDX2DZH_TEST_LAUNCHER="$wine" -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" \
    -DTDX2DZH_MINGW_EXTRA_ROOT="$qt" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DGTest_DIR="$gtest/install/lib/cmake/GTest" >"$win/configure.log" 2>&1 || { cat "$win/configure.log"; fail "configure"; }
cmake --build "$win" -j "$jobs"
[ -f "$win/src/app/tdx2dzh.exe" ] || fail "the cross build made no tdx2dzh.exe (Qt not found?)"

# The programs without Qt must run on a plain Windows: no MinGW runtime DLLs.
for exe in "$win/src/cli/tdx2dzh-cli.exe" $(find "$win/tools" -name '*.exe' 2>/dev/null); do
    if x86_64-w64-mingw32-objdump -p "$exe" | grep -iE 'DLL Name: (libstdc|libgcc|libwinpthread)'; then
        fail "$exe needs MinGW runtime DLLs"
    fi
done

# A private Wine prefix, created now and removed at the end; no display needed.
prefix=$(mktemp -d "${TMPDIR:-/tmp}/tdx2dzh-wine.XXXXXX")
sample=$(mktemp -d "${TMPDIR:-/tmp}/tdx2dzh-winsample.XXXXXX")
cleanup() {
    WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true
    # The user's prefix of the package run, when a failure left its server waiting.
    [ ! -d "$sample/user/prefix" ] || WINEPREFIX=$sample/user/prefix "$wineserver" -k 2>/dev/null || true
    rm -rf "$prefix" "$sample"
}
trap cleanup EXIT
# Wine only (ctest starts it): the host tools keep the caller's locale.
# The Qt tests find Qt's DLLs (and its plug-ins beside them) through WINEPATH.
winenv=(env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
        LOCPATH="$locales" LC_ALL=zh_CN.UTF-8 WINEPATH="$(zpath "$qt/bin")")
# One server for all the Wine processes, instead of one started and stopped for each.
"${winenv[@]}" "$wineserver" -p || fail "wineserver"
"${winenv[@]}" "$wine" wineboot --init >/dev/null 2>&1 || fail "wineboot"

echo "-- core and window tests under Wine"
# The first program of a prefix to make a window brings up Wine's desktop process, which lives on
# holding that program's output pipe, so ctest waits for that one test until the last test ends.
# A window held open for all the tests brings it up first, with no pipe to hold.
"${winenv[@]}" "$wine" "$win/tests/win/tdx2dzh-with-env.exe" QT_QPA_PLATFORM=offscreen -- \
    "$win/tests/chrome/chrome_demo.exe" </dev/null >/dev/null 2>&1 &
for _ in $(seq 50); do pgrep -f "$win/tests/chrome/chrome_demo.exe" >/dev/null && break; sleep 0.2; done
# A test that fails is run once more: under Wine on a loaded machine a timing bound of the window's
# flows (a timer fires within 100 ms during a run) is now and then missed by a stall of Wine's.
(cd "$win" && "${winenv[@]}" ctest --output-on-failure -j "$jobs" --repeat until-pass:2)

# ---- end to end: the same conversion by the Linux and the Windows build --------------------
wincli=$win/src/cli/tdx2dzh-cli.exe
winsample=$(find "$win/tools" -name 'tdx2dzh-sample.exe' | head -n 1)
lincli=$linux/src/cli/tdx2dzh-cli
linsample=$(find "$linux/tools" -name 'tdx2dzh-sample' -type f 2>/dev/null | head -n 1)
[ -f "$wincli" ] && [ -n "$winsample" ] || fail "Windows tdx2dzh-cli or tdx2dzh-sample not built"
[ -x "$lincli" ] && [ -n "$linsample" ] || fail "Linux tdx2dzh-cli or tdx2dzh-sample missing in $linux (run scripts/build.sh first)"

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
    diff <(cut -c20- "$sample/linux.log" | sed "$folder") <(tr -d '\r' <"$sample/windows.log" | cut -c20- | sed "$folder") ||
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
# The file of the one-run-at-a-time lock stays; it is no backup.
[ -z "$(ls -A "$sample/windows/dzh/tdx2dzh-backup" | grep -vx 'tdx2dzh-run.lock')" ] || fail "undo left backups behind"
"${winenv[@]}" "$wine" "$wincli" undo --dzh "$(zpath "$sample/windows/dzh")" >/dev/null 2>&1 &&
    fail "a third undo found something to undo"
echo "-- the Windows tdx2dzh-cli undid both runs as the Linux build did"

# ---- a file held open by another program (as a running Dazhihui may): the Windows
# ---- tdx2dzh-cli tries again, names it, writes every other stock and exits with 3; the
# ---- next run, the file let go, writes it
echo "-- a Dazhihui file held open by another program"
held=$sample/held
mkdir -p "$held/tdx" "$held/dzh"
"${winenv[@]}" "$wine" "$winsample" --tdx "$(zpath "$held/tdx")" --dzh "$(zpath "$held/dzh")" >/dev/null
heldfile=$(find "$held/dzh/USERDATA/SelfData/日线指标" -iname 'SH600000.Dat')
cp "$heldfile" "$sample/held.before"
mkfifo "$sample/hold.in"
"${winenv[@]}" "$wine" "$win/tests/win/tdx2dzh-hold-file.exe" "$(zpath "$(dirname "$heldfile")")\\$(basename "$heldfile")" \
    <"$sample/hold.in" >"$sample/hold.log" 2>&1 &
holder=$!
exec 8>"$sample/hold.in"
for _ in $(seq 60); do grep -q held "$sample/hold.log" 2>/dev/null && break; sleep 0.2; done
grep -q held "$sample/hold.log" || { exec 8>&-; cat "$sample/hold.log"; fail "the holding program did not start"; }
status=0
"${winenv[@]}" "$wine" "$wincli" convert --no-backup --tdx "$(zpath "$held/tdx")" --from 1 --dzh "$(zpath "$held/dzh")" \
    --to 日线指标 >"$sample/held.log" 2>&1 || status=$?
exec 8>&-
wait "$holder" || true
tr -d '\r' <"$sample/held.log" | cut -c20- >"$sample/held.lines"
[ "$status" = 3 ] || { cat "$sample/held.lines"; fail "a run with a held file exited with $status, not 3"; }
grep -qxF " SH600000.Dat 被其他程序占用（例如正在运行的大智慧），1_600000 的数据未写入，下次转换时会再试: $(zpath "$(dirname "$heldfile")")\\$(basename "$heldfile")" "$sample/held.lines" ||
    { cat "$sample/held.lines"; fail "no line naming the held file"; }
grep -qxF " 有1只股票的数据未写入，原文件保持原样（原因见上面各行），下次转换时会再试" "$sample/held.lines" ||
    { cat "$sample/held.lines"; fail "the run's end does not count the stock not written"; }
cmp -s "$heldfile" "$sample/held.before" || fail "the held file changed"
[ "$(grep -c '^ 更新数据:' "$sample/held.lines")" -ge 20 ] || { cat "$sample/held.lines"; fail "the other stocks were not written"; }
"${winenv[@]}" "$wine" "$wincli" convert --no-backup --tdx "$(zpath "$held/tdx")" --from 1 --dzh "$(zpath "$held/dzh")" \
    --to 日线指标 >"$sample/held.log" 2>&1 || { cat "$sample/held.log"; fail "the run after the file was let go"; }
tr -d '\r' <"$sample/held.log" | cut -c20- | grep -qxF " 更新数据:1_600000" ||
    { cat "$sample/held.log"; fail "the next run did not write the file let go"; }
echo "-- the held file was named, counted (exit 3) and written by the next run"

# ---- crafted installations: Unix symbolic links inside the Z: drive, which Wine shows as
# ---- reparse points. Below the fixed folders the Windows tdx2dzh-cli follows none of them;
# ---- a USERDATA moved away behind a link keeps working. The victim folder stays as it was.
echo "-- crafted installations: links the Windows tdx2dzh-cli must not follow"
crafted=$sample/crafted
mkdir -p "$crafted/victim/20240101-000001"
printf 'OUTSIDE-BYTES-0123456789' >"$crafted/victim/secret.txt"
cp "$crafted/victim/secret.txt" "$crafted/victim/SH600000.Dat"
cp -r "$crafted/victim" "$crafted/victim.before"
fresh() {
    rm -rf "$crafted/i" "$crafted/moved"
    mkdir -p "$crafted/i/tdx" "$crafted/i/dzh"
    "$linsample" --tdx "$crafted/i/tdx" --dzh "$crafted/i/dzh" >/dev/null
}
craftedrun() {   # craftedrun <expected status> <text it must print> <tdx2dzh-cli arguments>
    local want=$1 says=$2 status=0
    shift 2
    timeout -k 5 120 "${winenv[@]}" "$wine" "$wincli" "$@" >"$crafted/out" 2>&1 || status=$?
    tr -d '\r' <"$crafted/out" >"$crafted/lines"
    [ "$status" = "$want" ] || { cat "$crafted/lines"; fail "crafted: $* exited with $status, not $want"; }
    grep -qF "$says" "$crafted/lines" || { cat "$crafted/lines"; fail "crafted: $* did not say: $says"; }
    diff -r "$crafted/victim.before" "$crafted/victim" || fail "crafted: $* changed the folder beside the installation"
    if grep -rlF OUTSIDE-BYTES "$crafted/i/dzh" 2>/dev/null; then fail "crafted: $* put outside bytes into the installation"; fi
}
wdzh() { echo "$(zpath "$crafted/i/dzh")"; }
wtdx() { echo "$(zpath "$crafted/i/tdx")"; }
set_=$crafted/i/dzh/USERDATA/SelfData

fresh   # the backup folder a link
ln -s "$crafted/victim" "$crafted/i/dzh/tdx2dzh-backup"
craftedrun 1 "是链接" convert --tdx "$(wtdx)" --from 1 --dzh "$(wdzh)" --to 日线指标
craftedrun 1 "是链接" undo --dzh "$(wdzh)"
craftedrun 1 "是链接" undo --list "$(wdzh)"

fresh   # a data set folder a link
ln -s "$crafted/victim" "$set_/EVIL"
craftedrun 1 "文件夹是链接" convert --tdx "$(wtdx)" --from 1 --dzh "$(wdzh)" --to EVIL

fresh   # a folder of a run's backup a link (the run made by the Linux build). Wine shows a Unix
        # link to a folder as a reparse point, but one to a file as a plain file: a stock file or a
        # backup file that is a link is checked on Linux only (tests/cli/crafted_tests.cpp).
"$lincli" convert --tdx "$crafted/i/tdx" --from 1 --dzh "$crafted/i/dzh" --to 日线指标 >/dev/null
kept=$(find "$crafted/i/dzh/tdx2dzh-backup" -path '*/日线指标/SH600000.Dat')
[ -n "$kept" ] || fail "crafted: the run kept no SH600000.Dat"
mv "$(dirname "$kept")" "$crafted/i/kept" && ln -s "$crafted/victim" "$(dirname "$kept")"
craftedrun 1 "是链接" undo --dzh "$(wdzh)"
craftedrun 1 "是链接" undo --force --dzh "$(wdzh)"
craftedrun 0 "" undo --list "$(wdzh)"

fresh   # USERDATA moved to another disk, a link in its place: works as before
mkdir -p "$crafted/moved"
mv "$crafted/i/dzh/USERDATA" "$crafted/moved/USERDATA"
ln -s "$crafted/moved/USERDATA" "$crafted/i/dzh/USERDATA"
craftedrun 0 "转换数据完成" convert --tdx "$(wtdx)" --from 1 --dzh "$(wdzh)" --to 日线指标
craftedrun 0 "已撤销转换" undo --dzh "$(wdzh)"
echo "-- the Windows tdx2dzh-cli followed no link below the fixed folders, and one at USERDATA"

# ---- the window for Windows on a display: Xvfb, Wine's own desktop windows ------------------
xdisplay_file=$sample/display
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$xdisplay_file" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$xdisplay_file" ] && break; sleep 0.1; done
[ -s "$xdisplay_file" ] || fail "Xvfb did not start"
display=:$(cat "$xdisplay_file")
trap 'kill "$xvfb" 2>/dev/null || true; cleanup' EXIT
xenv=(env DISPLAY="$display")

# The closing paths during a run once more on Qt's windows platform with real windows (the
# title bar's close, the window's close, a close from the system). Wine's desktop takes the
# display of the server session it starts in; the one above had none, and without one Wine
# creates no window at all.
echo "-- closing during a run, on the windows platform"
"${winenv[@]}" "$wineserver" -k 2>/dev/null || true
"${winenv[@]}" "$wineserver" -w 2>/dev/null || true
"${winenv[@]}" DISPLAY="$display" "$wineserver" -p || fail "wineserver"
(cd "$win" && "${winenv[@]}" DISPLAY="$display" "$wine" tests/win/tdx2dzh-with-env.exe QT_QPA_PLATFORM=windows \
    -- tests/app/app_test_form1_flows.exe closingDuringRunStopsBeforeNextStock -o "$(zpath "$sample")\\flows.txt,txt" >/dev/null 2>&1) ||
    { iconv -f UTF-8 -t UTF-8 -c "$sample/flows.txt" | grep -v '^PASS' || true; fail "closing during a run, on the windows platform"; }

# ---- end to end, as a user: the zip unpacked into a fresh folder and a fresh Wine prefix ----
echo "-- the package, unpacked and used"
zip_file=$(WIN_BUILD_DIR="$win" OUT_DIR="$sample/out" bash scripts/package-windows.sh) || fail "package"
user=$sample/user
mkdir -p "$user/app" "$user/prefix" "$user/linux" "$user/windows"
unzip -q "$zip_file" -d "$user/app"
app=$(find "$user/app" -mindepth 1 -maxdepth 1 -type d | head -n 1)
uenv=(env DISPLAY="$display" WINEPREFIX="$user/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
      LOCPATH="$locales" LC_ALL=zh_CN.UTF-8)
"${uenv[@]}" "$wineserver" -p || fail "wineserver (package)"
# Starts a program of the package as a double-click starts it (the shell's open, through
# start.exe; /wait keeps this process until the program ends), in the background, its output
# in $2: its process in $started.
double_click() {
    (cd "$app" && exec "${uenv[@]}" "$wine" start /wait /unix "$app/$1" >"$2" 2>&1) &
    started=$!
}
# The first visible window titled $1, waited for up to $2 half seconds; empty when none came.
visible_window() {
    local id=""
    for _ in $(seq "$2"); do
        id=$("${xenv[@]}" xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
        [ -n "$id" ] && break
        sleep 0.5
    done
    echo "$id"
}
"${uenv[@]}" "$wine" wineboot --init >/dev/null 2>&1 || fail "wineboot (package)"
version=$(cat "$win/tdx2dzh-version.txt")
for exe in tdx2dzh.exe tdx2dzh-cli.exe; do
    answer=$("${uenv[@]}" "$wine" "$app/$exe" --version | tr -d '\r')
    [ "$answer" = "${exe%.exe} $version" ] || fail "$exe --version said \"$answer\""
done
# What Explorer and a shortcut show of each program, read as Explorer reads it: the version
# texts and the logo at every size.
for exe in tdx2dzh.exe tdx2dzh-cli.exe tdx2dzh-task.exe; do
    props=$("${uenv[@]}" "$wine" "$win/tests/win/tdx2dzh-version-check.exe" "$(zpath "$app")\\$exe" 2>"$user/props.err" | tr -d '\r') ||
        { status=$?; cat "$user/props.err"; fail "$exe has no version resource or no icon (status $status: $props)"; }
    for want in "FileVersion=$version" "ProductVersion=$version" "OriginalFilename=$exe" "icon=16 24 32 48 64 128 256"; do
        grep -qxF "$want" <<<"$props" || { echo "$props"; fail "$exe: not $want"; }
    done
    grep -q '^FileDescription=.*大智慧' <<<"$props" || { echo "$props"; fail "$exe: no Chinese FileDescription"; }
done

# The same installations twice: converted by the Linux build and through the Windows window,
# whose first choices are Tongdaxin's 1 日线指标 and the Dazhihui data set of the same name.
"$linsample" --tdx "$user/linux/tdx" --dzh "$user/linux/dzh" >/dev/null
cp -r "$user/linux/tdx" "$user/linux/dzh" "$user/windows/"
"$lincli" convert --tdx "$user/linux/tdx" --from 1 --dzh "$user/linux/dzh" --to 日线指标 >"$user/linux.log" ||
    { cat "$user/linux.log"; fail "the Linux conversion"; }
diff -r -q -x tdx2dzh-backup "$user/linux/dzh" "$user/windows/dzh" >/dev/null && fail "the Linux conversion changed nothing to compare with"
# The settings file beside the program names them the Windows way, in GBK.
printf '[洛岑_通达信_转_大智慧_自定义数据]\r\n通达信目录=%s\r\n大智慧目录=%s\r\n' \
    "$(zpath "$user/windows/tdx")" "$(zpath "$user/windows/dzh")" | iconv -f UTF-8 -t GBK >"$app/洛岑_通达信_转_大智慧_自定义数据_setup.ini"

# Started as a double-click starts it. A console program would get a console window beside it.
double_click tdx2dzh.exe "$user/window.log"
window_pid=$started
wid=$(visible_window '通达信 转 大智慧' 120)
[ -n "$wid" ] || { cat "$user/window.log"; fail "the window did not appear"; }
consoles=$("${xenv[@]}" xdotool search --class conhost 2>/dev/null || true)
[ -z "$consoles" ] || fail "a console window opened with the window: $consoles"
eval "$("${xenv[@]}" xdotool getwindowgeometry --shell "$wid")"   # X, Y, WIDTH, HEIGHT
# Design places at 96 DPI: 开始转 at (640, 72) 57 x 41; the Tongdaxin folder box at (152, 72)
# 281 x 18; the Dazhihui data names at (440, 96) 113 x 20.
sleep 3   # both sides read (a 40-stock sample takes well under a second)
# No choice to make: the window selects the Dazhihui data set of the Tongdaxin one's name and
# kind (日线指标) by itself, where the first one listed is the string data set 题材.
shot=$user/window.png
converted=0
for _ in $(seq 6); do   # the button is enabled once both sides are read; a repeated run adds nothing
    "${xenv[@]}" xdotool mousemove --sync $((X + 668)) $((Y + 92)) click 1
    for _ in $(seq 20); do
        if diff -r -q -x tdx2dzh-backup "$user/linux/dzh" "$user/windows/dzh" >/dev/null; then converted=1; break 2; fi
        sleep 0.5
    done
done
"${xenv[@]}" import -window root "$shot"
[ "$converted" = 1 ] || { diff -r -x tdx2dzh-backup "$user/linux/dzh" "$user/windows/dzh" | head; fail "开始转 in the Windows window did not write the Linux build's files"; }
# The folder boxes show their text: dark pixels inside the box, not only its white face
# (ImageMagick's convert, not the function above).
dark=$(command convert "$shot" -crop 270x12+$((X + 157))+$((Y + 75)) +repage -colorspace Gray -threshold 50% -negate \
        -format '%[fx:round(mean*w*h)]' info:)
[ "$dark" -gt 40 ] || fail "the Tongdaxin folder box shows no text ($dark dark pixels; $shot)"
# The picker's in-process window walk: a stand-in Tongdaxin (the locator test's testwindows.exe,
# in a folder of its own with a copy of the installation) runs on the same desktop;
# 进程选择通达信目录 at (8, 66) 129 x 25 opens the list level with it at (112, 74), and a click on
# its first row puts the program's folder, in lower case, into the box and the settings file.
standin_exe=$(find "$linux/tests/locator" -name testwindows.exe | head -n 1)
[ -n "$standin_exe" ] || fail "testwindows.exe missing in $linux (the locator's Wine test programs)"
standin=$user/运行中的通达信
mkdir -p "$standin"
cp "$standin_exe" "$standin/TdxW.exe"
cp -r "$user/windows/tdx/T0002" "$standin/"
mkfifo "$user/standin.in"
"${uenv[@]}" "$wine" "$standin/TdxW.exe" tdx <"$user/standin.in" >"$user/standin.log" 2>&1 &
exec 7>"$user/standin.in"
for _ in $(seq 60); do grep -q ready "$user/standin.log" 2>/dev/null && break; sleep 0.5; done
grep -q ready "$user/standin.log" || fail "the stand-in Tongdaxin did not start"
"${xenv[@]}" xdotool mousemove --sync $((X + 72)) $((Y + 78)) click 1
sleep 2
"${xenv[@]}" xdotool mousemove --sync $((X + 170)) $((Y + 84)) click 1
ini=$app/洛岑_通达信_转_大智慧_自定义数据_setup.ini
want="通达信目录=$(zpath "$standin")"
picked=0
for _ in $(seq 20); do
    if iconv -f GBK -t UTF-8 "$ini" | tr -d '\r' | grep -qixF "$want"; then picked=1; break; fi
    sleep 0.5
done
exec 7>&-
[ "$picked" = 1 ] || { iconv -f GBK -t UTF-8 "$ini"; "${xenv[@]}" import -window root "$user/picker.png"; fail "the picker did not give the running stand-in's folder (wanted $want)"; }
echo "-- the picker found the running stand-in Tongdaxin and gave its folder"
# The title bar's close button ends the program.
"${xenv[@]}" xdotool mousemove --sync $((X + WIDTH - 12)) $((Y + 14)) click 1
for _ in $(seq 40); do kill -0 "$window_pid" 2>/dev/null || break; sleep 0.5; done
if kill -0 "$window_pid" 2>/dev/null; then fail "the title bar's close did not end tdx2dzh.exe"; fi
wait "$window_pid" || true
echo "-- the packaged tdx2dzh.exe converted through 开始转 to the Linux build's bytes and closed from its title bar"

# A double-click on tdx2dzh-task.exe (no arguments): a message box that says what it is for and
# how a task is made; its 确定 ends it with 2, having run nothing.
double_click tdx2dzh-task.exe "$user/task.out"
task_pid=$started
box=$(visible_window tdx2dzh-task 60)
[ -n "$box" ] || fail "a double-click on tdx2dzh-task.exe showed nothing"
"${xenv[@]}" import -window root "$user/task.png"
eval "$("${xenv[@]}" xdotool getwindowgeometry --shell "$box")"   # X, Y, WIDTH, HEIGHT of the box
"${xenv[@]}" xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT - 25)) click 1   # 确定, centred at its foot
status=0
wait "$task_pid" || status=$?
[ "$status" = 2 ] || fail "tdx2dzh-task.exe without arguments ended with $status, not 2 (its box: $user/task.png)"
grep -q '没有参数' "$app/tdx2dzh-task.log" || fail "tdx2dzh-task.exe without arguments left no line in its log"
"${uenv[@]}" "$wineserver" -k 2>/dev/null || true
echo "-- a double-click on tdx2dzh-task.exe said what it is for, and ran nothing"

# ---- 使用说明.txt as a user follows it: the zip unpacked into D:\ (and into a folder with a
# ---- space), sample installations where the text puts them, and every command it prints as
# ---- "<folder>> <command>" run as printed, in that folder, by cmd, in the text's order
echo "-- 使用说明.txt: its commands, run as printed"
"${uenv[@]}" "$wineserver" -p || fail "wineserver (使用说明)"
drive=$user/d
mkdir -p "$drive/我的 软件"
rm -f "$user/prefix/dosdevices/d:"
ln -s "$drive" "$user/prefix/dosdevices/d:"
unzip -q "$zip_file" -d "$drive"
unzip -q "$zip_file" -d "$drive/我的 软件"
"$linsample" --tdx "$drive/new_tdx" --dzh "$drive/dzh365" >/dev/null
cp -r "$drive/new_tdx" "$drive/new tdx"
cp -r "$drive/dzh365" "$drive/大智慧 365"
folder=$(basename "$app")
head -c 3 "$drive/$folder/tdx2dzh_maker.example.ini" | cmp -s - <(printf '\xef\xbb\xbf') ||
    fail "the maker-settings example has no UTF-8 byte-order mark"
iconv -f GBK -t UTF-8 "$drive/$folder/使用说明.txt" | tr -d '\r' |
    sed -n 's/^  \([A-Z]:\\[^>]*\)> \(.*\)$/\1\t\2/p' >"$user/commands.txt"
grep -q "^D:\\\\$folder	tdx2dzh-cli.exe convert" "$user/commands.txt" || { cat "$user/commands.txt"; fail "使用说明.txt names no convert in D:\\$folder"; }
n=0
while IFS=$'\t' read -r where command; do
    n=$((n + 1))
    task_log=""
    case "$command" in
        "schtasks /Create "*)
            # What the Task Scheduler runs: the text of /TR, each \" a quote, from its own folder.
            command=$(printf '%s' "$command" | sed -n 's/.* \/TR "\(.*\)"$/\1/p' | sed 's/\\"/"/g')
            [ -n "$command" ] || fail "使用说明.txt: a schtasks line without /TR"
            [ "$(printf '%s' "$command" | LC_ALL=C.UTF-8 wc -m)" -le 261 ] || fail "使用说明.txt: /TR longer than 261 characters: $command"
            task_log=$(printf '%s' "$command" | sed -n 's/^"\([^"]*\)\\tdx2dzh-task.exe".*/\1/p')
            [ -n "$task_log" ] || fail "使用说明.txt: the task does not run tdx2dzh-task.exe: $command"
            task_log=$drive/$(printf '%s' "${task_log#D:\\}" | tr '\\' '/')/tdx2dzh-task.log
            rm -f "$task_log"
            where='C:\windows\system32' ;;
        schtasks*) continue ;;   # Wine's schtasks has no /Query, /Run, /SC
    esac
    printf '@echo off\r\ncd /d "%s"\r\n%s\r\nexit /b %%errorlevel%%\r\n' "$where" "$command" | iconv -f UTF-8 -t GBK >"$user/command$n.bat"
    "${uenv[@]}" "$wine" cmd /c "$(zpath "$user")\\command$n.bat" >"$user/command$n.log" 2>&1 </dev/null ||
        { iconv -f GBK -t UTF-8 -c "$user/command$n.log"; fail "使用说明.txt: \"$command\" in $where failed"; }
    if [ -n "$task_log" ]; then
        for _ in $(seq 60); do grep -q '退出码' "$task_log" 2>/dev/null && break; sleep 0.5; done
        grep -q '退出码 0' "$task_log" 2>/dev/null || { cat "$task_log" 2>/dev/null; fail "使用说明.txt: the task \"$command\" did not end with 0"; }
    fi
done <"$user/commands.txt"
[ "$n" -ge 12 ] || fail "使用说明.txt: only $n commands found"
# Started from a console on a Chinese Windows' code page (936): the window's --version shows
# there, though it is a GUI program, and both programs leave the code page as they found it.
for exe in tdx2dzh-cli tdx2dzh; do
    "${uenv[@]}" "$wine" start /wait /unix "$win/tests/win/tdx2dzh-console-check.exe" "$exe $version" \
        "$(zpath "$drive/$folder")\\$exe.exe" --version || fail "$exe.exe --version in a console: not shown, or the code page not given back (status $?)"
done
# Chinese on the console, as characters, from both programs' stdout and stderr, started by cmd
# from a batch file in the programs' folder (as a user types it), the window's through
# start /wait as 使用说明.txt has it; Qt's own warnings only when asked for.
consolecheck() {   # consolecheck [--absent TEXT] <text> <command, as typed into cmd>
    local absent=()
    if [ "$1" = --absent ]; then absent=(--absent "$2"); shift 2; fi
    printf '@echo off\r\ncd /d "%s"\r\n%s\r\n' "$(zpath "$drive/$folder")" "$2" | iconv -f UTF-8 -t GBK >"$user/console.bat"
    "${uenv[@]}" "$wine" start /wait /unix "$win/tests/win/tdx2dzh-console-check.exe" "${absent[@]}" "$1" \
        'C:\windows\system32\cmd.exe' /c "$(zpath "$user")\\console.bat"
}
consolecheck "用法: tdx2dzh-cli <命令> [参数]" "tdx2dzh-cli.exe --help" || fail "tdx2dzh-cli --help: no Chinese in the console (status $?)"
consolecheck "未知命令 没有这个" "tdx2dzh-cli.exe 没有这个" || fail "tdx2dzh-cli's stderr: no Chinese in the console (status $?)"
consolecheck "转换数据完成" "tdx2dzh-cli.exe convert --tdx D:\\new_tdx --from 1 --dzh D:\\dzh365 --to 日线指标" ||
    fail "tdx2dzh-cli convert: its log not in Chinese in the console (status $?)"
consolecheck "tdx2dzh $version" "start /wait tdx2dzh.exe --version" || fail "start /wait tdx2dzh.exe --version: not shown (status $?)"
consolecheck "读取完成后选择这个大智慧数据名" "tdx2dzh.exe --help" || fail "tdx2dzh.exe --help: no Chinese in the console (status $?)"
# Wine's windows platform warns as it starts (qt.qpa.windows: ... failed: COM error 0x57); when
# it does, the warning shows with --verbose only.
if "${uenv[@]}" TDX2DZH_QT_DEBUG=1 "$wine" "$app/tdx2dzh.exe" --version 2>&1 | grep -q '^qt\.'; then
    consolecheck --absent "qt." "tdx2dzh $version" "tdx2dzh.exe --version" || fail "a Qt warning reached the console (status $?)"
    consolecheck "qt." "tdx2dzh.exe --verbose --version" || fail "--verbose did not show Qt's warning (status $?)"
fi
"${uenv[@]}" "$wineserver" -k 2>/dev/null || true
echo "-- 使用说明.txt: $n commands ran as printed; both programs' Chinese in a console, which kept its code page"

echo "windows leg: $((SECONDS - started)) s"

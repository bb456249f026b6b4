#!/usr/bin/env bash
# Makes out/tdx2dzh-<version>-windows-x64.zip: one folder, tdx2dzh-windows-x64 (no version in
# its name, so that a new version unpacks over the old one and the paths of scheduled tasks
# stay right), with tdx2dzh.exe, tdx2dzh-cli.exe,
# tdx2dzh-task.exe (tdx2dzh-cli for the Task Scheduler, with no console window), the
# Qt DLLs and plug-ins the window loads, Qt's Chinese translation, MinGW's runtime DLLs that Qt needs, 使用说明.txt, an
# example maker-settings file and the licence texts (tdx2dzh's own MIT licence among them). Every
# file's date is the last commit's (SOURCE_DATE_EPOCH when given). Every DLL that a program or DLL of the
# package imports must be in the package or one of Windows' own, else this fails.
#   WIN_BUILD_DIR  a cross build with Qt to take the programs from (default build-win-release,
#                  configured and built here as a Release build without tests)
#   OUT_DIR        where the zip goes (default out)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${WIN_BUILD_DIR:-build-win-release}
out=${OUT_DIR:-out}
triple=x86_64-w64-mingw32

fail() { echo "package-windows: $*" >&2; exit 1; }
command -v zip >/dev/null || fail "zip missing (bash scripts/setup.sh)"

qt=$(bash scripts/qt-windows.sh)
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DTDX2DZH_BUILD_TESTS=OFF -DTDX2DZH_BUILD_BENCH=OFF \
        -DTDX2DZH_MINGW_EXTRA_ROOT="$qt" -DQT_HOST_PATH=/usr \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >/dev/null
fi
cmake --build "$build" --target tdx2dzh tdx2dzh-cli tdx2dzh-task -j "${JOBS:-$(nproc)}" >/dev/null
build=$(cd "$build" && pwd)
version=$(cat "$build/tdx2dzh-version.txt")
[ -n "$version" ] || fail "no version in $build/tdx2dzh-version.txt"

name=tdx2dzh-windows-x64
mkdir -p "$out"
out=$(cd "$out" && pwd)
stage=$(mktemp -d "${TMPDIR:-/tmp}/tdx2dzh-package.XXXXXX")
trap 'rm -rf "$stage"' EXIT
dir=$stage/$name
mkdir -p "$dir/platforms" "$dir/styles" "$dir/tls" "$dir/translations" "$dir/licenses/Qt"

# The programs and the plug-ins the window loads: the Windows platform, the Windows styles and
# Schannel for an https notice server. Debug information is left out.
"$triple-strip" -o "$dir/tdx2dzh.exe" "$build/src/app/tdx2dzh.exe"
"$triple-strip" -o "$dir/tdx2dzh-cli.exe" "$build/src/cli/tdx2dzh-cli.exe"
"$triple-strip" -o "$dir/tdx2dzh-task.exe" "$build/src/cli/tdx2dzh-task.exe"
strip_to() { "$triple-strip" --strip-unneeded -o "$2/$(basename "$1")" "$1"; }
strip_to "$qt/plugins/platforms/qwindows.dll" "$dir/platforms"
strip_to "$qt/plugins/styles/qwindowsvistastyle.dll" "$dir/styles"
strip_to "$qt/plugins/tls/qschannelbackend.dll" "$dir/tls"

# Qt's own Chinese texts (确定, 取消), from Debian's qt6-translations-l10n of the same Qt version.
qm=/usr/share/qt6/translations/qtbase_zh_CN.qm
[ -f "$qm" ] || fail "$qm missing (qt6-translations-l10n; bash scripts/setup.sh)"
trver=$(dpkg-query -W -f='${Version}' qt6-translations-l10n)
qtbase=$(dpkg-query -W -f='${Version}' qt6-base-dev)
[ "${trver%%[+-]*}" = "${qtbase%%[+-]*}" ] || fail "qt6-translations-l10n $trver is not of the Qt of qt6-base-dev $qtbase"
cp "$qm" "$dir/translations/"

imports() { "$triple-objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'; }
# Windows' own DLLs (lower case); anything else must come with the package.
windows_dlls=" advapi32.dll authz.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll d3d11.dll
 d3d9.dll d3d12.dll dcomp.dll dnsapi.dll dwmapi.dll dwrite.dll dxgi.dll gdi32.dll imm32.dll
 iphlpapi.dll kernel32.dll mpr.dll msvcrt.dll ncrypt.dll netapi32.dll ntdll.dll ole32.dll
 oleaut32.dll opengl32.dll rpcrt4.dll secur32.dll setupapi.dll shcore.dll shell32.dll
 shlwapi.dll user32.dll userenv.dll usp10.dll uxtheme.dll version.dll winmm.dll winspool.drv
 winhttp.dll wtsapi32.dll ws2_32.dll d2d1.dll "
windows_dlls=" $(echo $windows_dlls) "
windows_own() {   # windows_own <dll>
    local lower=${1,,}
    case "$windows_dlls" in *" $lower "*) return 0 ;; esac
    [[ $lower == api-ms-win-* || $lower == ext-ms-win-* ]]
}

# The DLLs they import, and theirs, from the Qt build (which holds MinGW's runtime as well).
changed=1
while [ "$changed" = 1 ]; do
    changed=0
    while IFS= read -r file; do
        for dll in $(imports "$file"); do
            windows_own "$dll" && continue
            [ -n "$(find "$dir" -maxdepth 1 -iname "$dll")" ] && continue
            [ -f "$qt/bin/$dll" ] || fail "$(basename "$file") needs $dll, which is neither Windows' own nor in the Qt build"
            strip_to "$qt/bin/$dll" "$dir"
            changed=1
        done
    done < <(find "$dir" -iname '*.exe' -o -iname '*.dll')
done

# The check that a user's double-click relies on: every import resolved inside the package
# (the program's folder, where Windows looks first) or by Windows itself.
missing=0
while IFS= read -r file; do
    for dll in $(imports "$file"); do
        windows_own "$dll" && continue
        if [ -z "$(find "$dir" -maxdepth 1 -iname "$dll")" ]; then
            echo "package-windows: ${file#"$dir"/} imports $dll, which is not in the package" >&2
            missing=1
        fi
    done
done < <(find "$dir" -iname '*.exe' -o -iname '*.dll')
[ "$missing" = 0 ] || fail "DLLs missing from the package"
# A double-click on the window must open no console window beside it (Ctrl+C there, or closing
# it, would end a run); the command line is a console program.
subsystem() { "$triple-objdump" -p "$1" | sed -n 's/^Subsystem[[:space:]]*\([0-9a-f]*\).*/\1/p'; }
[ "$(subsystem "$dir/tdx2dzh.exe")" = 00000002 ] || fail "tdx2dzh.exe is not a Windows GUI program (subsystem $(subsystem "$dir/tdx2dzh.exe"))"
[ "$(subsystem "$dir/tdx2dzh-cli.exe")" = 00000003 ] || fail "tdx2dzh-cli.exe is not a console program"
# A scheduled task must open no window: tdx2dzh-task.exe runs tdx2dzh-cli.exe hidden.
[ "$(subsystem "$dir/tdx2dzh-task.exe")" = 00000002 ] || fail "tdx2dzh-task.exe is not a Windows GUI program"
# What Explorer and a shortcut show of each program: the logo as its icon (an icon group and its
# pictures) and a version resource holding the program's version (its texts are UTF-16).
resource_types() { "$triple-objdump" -p "$1" | sed -n '/^The .rsrc Resource Directory section:/,$s/^[0-9a-f]*   Entry: ID: 0x0*\([0-9a-f]*\),.*/\1/p'; }
utf16_hex() { printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE | od -An -v -tx1 | tr -d ' \n'; }
for exe in tdx2dzh.exe tdx2dzh-cli.exe tdx2dzh-task.exe; do
    types=" $(resource_types "$dir/$exe" | tr '\n' ' ')"
    [[ $types == *" 3 "* && $types == *" e "* ]] || fail "$exe has no icon (resource types:$types)"
    [[ $types == *" 10 "* ]] || fail "$exe has no version resource (resource types:$types)"
    od -An -v -tx1 "$dir/$exe" | tr -d ' \n' | grep -qE "$(utf16_hex "FileVersion")0000(0000)?$(utf16_hex "$version")0000" ||
        fail "$exe: its version resource does not give FileVersion $version"
done
# The command-line programs run without any of them.
for exe in tdx2dzh-cli.exe tdx2dzh-task.exe; do
    if imports "$dir/$exe" | grep -iE '^(libstdc|libgcc|libwinpthread|qt6)'; then
        fail "$exe must not need MinGW or Qt DLLs"
    fi
done

# Texts for Windows: CRLF; 使用说明.txt in GBK as the system's Notepad reads it on any Chinese
# Windows; the maker-settings example in UTF-8, as the program reads it, with the byte-order
# mark by which the Notepad of every Windows (older ones take a file without it for GBK) and the
# program (which skips it) know it.
crlf() { sed 's/\r*$/\r/' "$1"; }
# Its paths name the folder the zip unpacks into.
crlf packaging/windows/使用说明.txt | sed -e "s/@FOLDER@/$name/g" -e "s/@VERSION@/$version/g" |
    iconv -f UTF-8 -t GBK >"$dir/使用说明.txt"
{ printf '\xef\xbb\xbf'; crlf packaging/windows/tdx2dzh_maker.example.ini; } >"$dir/tdx2dzh_maker.example.ini"
qtdeb=$(dpkg-query -W -f='${Version}' qt6-base-dev)
qtver=${qtdeb#*:}
qtver=${qtver%%[+-]*}
sed -e "s/@QT_VERSION@/$qtver/g" -e "s/@QT_DEBIAN_VERSION@/$qtdeb/g" packaging/windows/licenses/README.txt |
    sed 's/\r*$/\r/' >"$dir/licenses/README.txt"
cp "$qt/licenses/"* "$dir/licenses/Qt/"
sed 's/\r*$/\r/' LICENSE >"$dir/licenses/tdx2dzh-LICENSE.txt"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$dir/licenses/gcc-runtime-copyright.txt"
cp /usr/share/doc/mingw-w64-common/copyright "$dir/licenses/mingw-w64-copyright.txt"

zip_file=$out/tdx2dzh-$version-windows-x64.zip
rm -f "$zip_file"
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
(cd "$stage" && TZ=UTC find "$name" -exec touch -d "@$epoch" {} + && TZ=UTC LC_ALL=C.UTF-8 zip -q -X -r -9 -UN=UTF8 "$zip_file" "$name")
echo "package-windows: $zip_file ($(du -k "$zip_file" | cut -f1) KiB, $(find "$dir" -type f | wc -l) files)" >&2
echo "$zip_file"

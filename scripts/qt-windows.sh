#!/usr/bin/env bash
# Builds Qt 6 for 64-bit Windows from Debian's own qt6-base source (the version of the installed
# qt6-base-dev) with the project's mingw-w64 toolchain, and installs it into a cache outside the
# checkout, keyed by the Qt version and this script's contents:
#   ${XDG_CACHE_HOME:-$HOME/.cache}/tdx2dzh/qt-<version>-mingw64-<hash>
# It holds Core, Gui, Widgets, Network (Schannel TLS), Test, OpenGL (Windows' own opengl32.dll), the
# windows and offscreen platform plug-ins, the Windows styles and MinGW's runtime DLLs.
# A second run finds it there and only prints its place. Progress goes to stderr, the install
# prefix alone to stdout:   qt=$(bash scripts/qt-windows.sh)
#   JOBS  parallel build jobs (default: the number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-$(nproc)}
started=$SECONDS

say() { echo "qt-windows: $*" >&2; }
fail() { say "$*"; exit 1; }

debver=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null) || fail "qt6-base-dev is not installed (bash scripts/setup.sh)"
qtver=${debver#*:}
qtver=${qtver%%[+-]*}
toolchain=$root/cmake/mingw-w64-x86_64.cmake
key=$(cat "$0" "$toolchain" | sha256sum | cut -c1-12)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/tdx2dzh
prefix=$cache/qt-$qtver-mingw64-$key

if [ -f "$prefix/.complete" ]; then
    say "Qt $qtver for Windows is ready in $prefix"
    echo "$prefix"
    exit 0
fi
command -v x86_64-w64-mingw32-g++-posix >/dev/null || fail "x86_64-w64-mingw32-g++-posix missing (bash scripts/setup.sh)"
command -v dpkg-source >/dev/null || fail "dpkg-source missing (package dpkg-dev)"

# ---- the source, through apt with a private source list ------------------------------------
# The deb-src entries are made from the machine's own apt sources, so the source comes from the
# same archive as the installed packages. apt's own lists and the system's files stay untouched.
work=$cache/qt-$qtver-work
src=$work/src-$debver
if [ ! -f "$src/.unpacked" ]; then
    say "fetching Debian's source of qt6-base $debver"
    apt=$work/apt
    rm -rf "$apt" "$src"
    mkdir -p "$apt/lists/partial" "$apt/parts" "$apt/archives/partial"
    : >"$apt/sources.list"
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$apt/sources.list"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt/parts/$(basename "$f")"
    done
    aptopts=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts="$apt/parts"
             -o Dir::State::Lists="$apt/lists" -o Dir::Cache::Archives="$apt/archives"
             -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= -o APT::Sandbox::User=root)
    # A source without source packages only warns; what counts is that the package is found.
    apt-get "${aptopts[@]}" -q update >"$work/apt.log" 2>&1 || say "apt-get update had errors (see $work/apt.log)"
    mkdir -p "$work/fetch"
    (cd "$work/fetch" && apt-get "${aptopts[@]}" -q source "qt6-base=$debver") >>"$work/apt.log" 2>&1 ||
        { cat "$work/apt.log" >&2; fail "apt-get source qt6-base=$debver"; }
    dir=$(find "$work/fetch" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
    [ -n "$dir" ] && [ -f "$dir/CMakeLists.txt" ] || fail "no unpacked source in $work/fetch"
    mv "$dir" "$src"
    rm -rf "$work/fetch" "$apt"
    touch "$src/.unpacked"
fi

# ---- configure, build, install --------------------------------------------------------------
build=$work/build-$key
rm -rf "$build" "$prefix"
mkdir -p "$build"
say "configuring Qt $qtver for Windows (log: $build/configure.log)"
cmake -S "$src" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF \
    -DFEATURE_xml=OFF -DFEATURE_tuiotouch=OFF -DFEATURE_jpeg=OFF \
    -DFEATURE_tabletevent=OFF \
    -DFEATURE_opengl=ON -DINPUT_opengl=desktop \
    -DFEATURE_schannel=ON -DFEATURE_openssl=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_libpng=OFF -DFEATURE_system_libjpeg=OFF \
    -DFEATURE_system_doubleconversion=OFF \
    -DFEATURE_zstd=OFF -DFEATURE_brotli=OFF -DFEATURE_icu=OFF \
    >"$build/configure.log" 2>&1 || { tail -n 60 "$build/configure.log" >&2; fail "configure failed"; }
grep -E 'Dynamic OpenGL|Schannel|Windows.*Style|^ *Widgets' "$build/configure.log" | sed 's/^/qt-windows:   /' >&2 || true

total=$(ninja -C "$build" -n 2>/dev/null | grep -c '^\[' || true)
say "building Qt ($total steps, $jobs jobs; log: $build/build.log)"
ninja -C "$build" -j "$jobs" >"$build/build.log" 2>&1 &
pid=$!
while kill -0 "$pid" 2>/dev/null; do
    sleep 30
    done_steps=$(grep -o '^\[[0-9]*/' "$build/build.log" | tail -n 1 | tr -d '[/' || true)
    kill -0 "$pid" 2>/dev/null && say "  ${done_steps:-0}/$total after $((SECONDS - started)) s"
done
wait "$pid" || { tail -n 40 "$build/build.log" >&2; fail "build failed"; }
say "installing into $prefix"
cmake --install "$build" >"$build/install.log" 2>&1 || { tail -n 40 "$build/install.log" >&2; fail "install failed"; }
rm -rf "$build"
# Qt's DLLs use MinGW's C++ runtime DLLs; kept beside them, so that Qt programs run from here.
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    f=$(x86_64-w64-mingw32-g++-posix -print-file-name="$dll")
    [ -f "$f" ] || fail "$dll not found beside the mingw-w64 compiler"
    cp "$f" "$prefix/bin/"
done
# The licence texts of Qt and of the parts it carries, for a package to ship.
mkdir -p "$prefix/licenses"
cp "$src/LICENSES/LGPL-3.0-only.txt" "$src/LICENSES/GPL-3.0-only.txt" "$src/LICENSES/GPL-2.0-only.txt" \
    "$src/LICENSES/Qt-GPL-exception-1.0.txt" "$prefix/licenses/"
for part in double-conversion freetype harfbuzz-ng libpng md4c pcre2 zlib; do
    for f in "$src/src/3rdparty/$part"/{LICENSE,LICENSE.txt,LICENSE.md,LICENCE,COPYING}; do
        if [ -f "$f" ]; then cp "$f" "$prefix/licenses/$part-$(basename "$f")"; fi
    done
done
# Older builds of this same version are superseded by this one.
for old in "$cache"/qt-"$qtver"-mingw64-*; do
    [ "$old" = "$prefix" ] || rm -rf "$old"
done
touch "$prefix/.complete"
say "Qt $qtver for Windows built in $((SECONDS - started)) s"
echo "$prefix"

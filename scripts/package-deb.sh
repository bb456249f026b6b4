#!/usr/bin/env bash
# Makes out/tdx2dzh_<version>_<arch>.deb from a Release build's `cmake --install`, with Debian's
# own tools (dpkg-shlibdeps for the libraries the programs need, dpkg-deb for the package): the
# window and tdx2dzh-cli in /usr/bin, tdx2dzh-wingather.exe in /usr/libexec/tdx2dzh, the menu
# entry, the icon in the hicolor theme, the manual pages (English, and Chinese made from the
# programs' --help), the systemd user units (not enabled), then the copyright file and the
# changelog added here. Progress goes to stderr, the package's path to stdout.
#   DEB_BUILD_DIR  the Release build (default build-deb, configured and built here)
#   OUT_DIR        where the package goes (default out)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${DEB_BUILD_DIR:-build-deb}
out=${OUT_DIR:-out}
pkg=packaging/debian

fail() { echo "package-deb: $*" >&2; exit 1; }
say() { echo "package-deb: $*" >&2; }
for tool in dpkg-deb dpkg-shlibdeps dpkg-buildflags gzip; do
    command -v "$tool" >/dev/null || fail "$tool missing (bash scripts/setup.sh)"
done
command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
    fail "x86_64-w64-mingw32-g++-posix missing: the package needs tdx2dzh-wingather.exe (bash scripts/setup.sh)"

# Debian's build flags (hardening: stack protector, fortify, relro, bind now, PIE). No -Werror:
# a package build does not fail on a new compiler's new warning; the test build has -Werror.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# Every date in the package is the last commit's (or now, outside a git checkout): the manual
# pages' too, which the build makes.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
say "configuring $build"
gen=(); command -v ninja >/dev/null && gen=(-G Ninja)
cmake -S . -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    -DTDX2DZH_BUILD_GUI=ON -DTDX2DZH_BUILD_TESTS=OFF -DTDX2DZH_BUILD_BENCH=OFF \
    -DTDX2DZH_WINGATHER_FROM_BUILD_TREE=OFF >/dev/null
say "building $build (Release, Debian's build flags; the first build takes a minute or two)"
started=$SECONDS
cmake --build "$build" -j "${JOBS:-$(nproc)}" >/dev/null
say "built in $((SECONDS - started)) s"
build=$(cd "$build" && pwd)
version=$(cat "$build/tdx2dzh-version.txt")
[ -n "$version" ] || fail "no version in $build/tdx2dzh-version.txt"
[ -x "$build/src/app/tdx2dzh" ] || fail "no window in $build (Qt 6 missing?)"
arch=$(dpkg --print-architecture)

mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tdx2dzh-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
# dpkg-shlibdeps looks for the package's files where Debian's build puts them: debian/<package>.
stage=$work/src/debian/tdx2dzh
doc=$stage/usr/share/doc/tdx2dzh
umask 022

say "installing into the package's folder (cmake --install)"
DESTDIR=$stage cmake --install "$build" >/dev/null
helper=$stage/usr/libexec/tdx2dzh/tdx2dzh-wingather.exe
[ -f "$helper" ] || fail "tdx2dzh-wingather.exe was not built"
# Stripped as Debian's own builds strip programs (dh_strip), with no debug information.
strip --remove-section=.comment --remove-section=.note "$stage/usr/bin/tdx2dzh" "$stage/usr/bin/tdx2dzh-cli"
x86_64-w64-mingw32-strip "$helper"

# What the install must hold besides the programs; the manual pages compressed as Debian's
# (dh_compress).
for f in usr/share/applications/tdx2dzh.desktop usr/share/icons/hicolor/48x48/apps/tdx2dzh.png \
    usr/share/man/man1/tdx2dzh.1 usr/share/man/man1/tdx2dzh-cli.1 \
    usr/share/man/zh_CN/man1/tdx2dzh.1 usr/share/man/zh_CN/man1/tdx2dzh-cli.1 \
    usr/lib/systemd/user/tdx2dzh-watch.service usr/lib/systemd/user/tdx2dzh-sync.timer \
    usr/lib/systemd/user/tdx2dzh-sync.service; do
    [ -f "$stage/$f" ] || fail "cmake --install put no /$f"
done
find "$stage/usr/share/man" -name '*.1' -exec gzip -9n {} +
mkdir -p "$doc"

# The copyright file, the runtimes' copyright files that tdx2dzh-wingather.exe carries, and the
# changelog (a native package's: changelog.gz).
install -m 644 $pkg/copyright "$doc/copyright"
gzip -9n </usr/share/doc/mingw-w64-common/copyright >"$doc/mingw-w64-copyright.gz"
gzip -9n </usr/share/doc/gcc-mingw-w64-base/copyright >"$doc/gcc-mingw-w64-copyright.gz"
sed -e "s/@VERSION@/$version/g" -e "s/@DATE@/$(LC_ALL=C date -u -R -d "@$SOURCE_DATE_EPOCH")/" $pkg/changelog.in |
    gzip -9n >"$doc/changelog.gz"

# The control file: the libraries as dpkg-shlibdeps finds them (it reads a debian/control of
# its own, and finds the package's root by its DEBIAN folder), a font with Chinese characters
# for the window; Qt's Chinese texts of its message boxes (确定, 取消: without them the boxes
# still work, in English) as a recommendation; wine, which only the running-program picker
# uses and which brings some 300 packages, as a suggestion.
mkdir -p "$stage/DEBIAN"
printf 'Source: tdx2dzh\n\nPackage: tdx2dzh\nArchitecture: any\n' >"$work/src/debian/control"
shlibs=$(cd "$work/src" && dpkg-shlibdeps -O debian/tdx2dzh/usr/bin/tdx2dzh debian/tdx2dzh/usr/bin/tdx2dzh-cli |
    sed -n 's/^shlibs:Depends=//p')
[ -n "$shlibs" ] || fail "dpkg-shlibdeps found no libraries"
depends="$shlibs, fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei"
recommends="qt6-translations-l10n"
suggests="wine"
find "$stage" -type d -exec chmod 755 {} +
find "$stage" -type f -exec chmod 644 {} +
chmod 755 "$stage/usr/bin/tdx2dzh" "$stage/usr/bin/tdx2dzh-cli"
size=$(du -s -k --exclude=DEBIAN "$stage" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@SIZE@/$size/" \
    -e "s/@DEPENDS@/$depends/" -e "s/@RECOMMENDS@/$recommends/" -e "s/@SUGGESTS@/$suggests/" $pkg/control.in >"$stage/DEBIAN/control"
(cd "$stage" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

say "packing"
deb=$out/tdx2dzh_${version}_$arch.deb
rm -f "$deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
say "$deb ($(du -k "$deb" | cut -f1) KiB; Depends: $depends; Suggests: $suggests)"
echo "$deb"

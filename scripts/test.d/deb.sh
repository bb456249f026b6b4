#!/usr/bin/env bash
# The Debian package, used as a Linux user gets it: built by scripts/package-deb.sh, checked by
# lintian, installed with apt-get (which brings what it depends on), both programs run from
# /usr/bin on the sample installations, the window started by its menu entry's Exec line, the
# manual pages found by man, then purged, leaving nothing of it in /usr. Installing touches the
# machine's /usr, so one run at a time (a lock), and never over a tdx2dzh installed by hand.
set -euo pipefail
cd "$(dirname "$0")/../.."
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
fail() { echo "deb leg: $*" >&2; exit 1; }
apt_get() { DEBIAN_FRONTEND=noninteractive $SUDO apt-get -y -q -o DPkg::Lock::Timeout=300 "$@"; }

work=$(mktemp -d)
installed=0
cleanup() {
    if [ "$installed" = 1 ]; then apt_get purge tdx2dzh >/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

deb=$(bash scripts/package-deb.sh)
build=${DEB_BUILD_DIR:-build-deb}
version=$(cat "$build/tdx2dzh-version.txt")
echo "deb leg: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"
dpkg-deb -f "$deb" Depends Recommends Suggests
# wine (some 300 packages) only for the running-program picker: suggested, never recommended.
dpkg-deb -f "$deb" Recommends | grep -qw wine && fail "wine must not be recommended"
dpkg-deb -f "$deb" Suggests | grep -qw wine || fail "wine is not suggested"

# lintian: no error and no warning (its notes and pedantic hints are printed, not judged).
lint_ok=1
lint=$(lintian --fail-on error,warning --info --pedantic "$deb" 2>&1) || lint_ok=0
printf '%s\n' "$lint" | grep -v -e '^running with root privileges' -e '^$' | sed 's/^/  lintian: /' || true
[ "$lint_ok" = 1 ] || fail "lintian found errors or warnings"
echo "deb leg: lintian passed"

exec 9>"${TMPDIR:-/tmp}/tdx2dzh-deb-leg.lock"
flock 9
if dpkg-query -W -f='${Status}' tdx2dzh 2>/dev/null | grep -q 'install ok installed'; then
    fail "tdx2dzh is installed on this machine already; this leg installs and purges it, so remove it first"
fi
snapshot() { find /usr -xdev 2>/dev/null | LC_ALL=C sort; }
snapshot >"$work/before.txt"

installed=1
if ! apt_get install "$(realpath "$deb")" >"$work/apt.txt" 2>&1; then
    # Lists older than a dependency's current version: once more with fresh ones.
    apt_get update >/dev/null
    apt_get install "$(realpath "$deb")" >"$work/apt.txt" 2>&1 || { cat "$work/apt.txt"; fail "apt-get install failed"; }
fi
grep -E '^(The following NEW packages|[0-9]+ upgraded)' -A3 "$work/apt.txt" | sed 's/^/  apt: /' || true
dpkg-query -W -f='${Status}' tdx2dzh | grep -q 'install ok installed' || fail "tdx2dzh is not installed"

# As a user: a home whose configuration folder does not exist yet.
home=$work/home
as_user() { env HOME="$home" XDG_CONFIG_HOME="$home/.config" QT_QPA_PLATFORM=offscreen "$@"; }
mkdir -p "$home"
ini=$home/.config/tdx2dzh/洛岑_通达信_转_大智慧_自定义数据_setup.ini

[ "$(as_user /usr/bin/tdx2dzh-cli --version)" = "tdx2dzh-cli $version" ] || fail "tdx2dzh-cli --version"
[ "$(as_user /usr/bin/tdx2dzh --version 2>/dev/null)" = "tdx2dzh $version" ] || fail "tdx2dzh --version"
"$build/tools/sample/tdx2dzh-sample" --tdx "$work/tdx" --dzh "$work/dzh" >/dev/null
as_user /usr/bin/tdx2dzh-cli convert --tdx "$work/tdx" --from 1 --dzh "$work/dzh" --to 日线指标 >"$work/cli.txt" ||
    { cat "$work/cli.txt"; fail "tdx2dzh-cli convert from /usr/bin failed"; }
grep -q ' 转换数据完成$' "$work/cli.txt" || { cat "$work/cli.txt"; fail "no completed conversion"; }
echo "deb leg: /usr/bin/tdx2dzh-cli convert: $(grep -c ' 更新数据:' "$work/cli.txt") stocks updated"

# The window as the menu starts it: the menu entry's command line (no field codes in it), the
# folders first stored by the window itself, then a start with nothing but what the entry says.
desktop=/usr/share/applications/tdx2dzh.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate: $desktop"
# The icon the entry names, in the theme's folder of each size: a PNG of that size (its IHDR).
icon=$(sed -n 's/^Icon=//p' "$desktop")
for size in 16 22 24 32 48 64 128 256; do
    png=/usr/share/icons/hicolor/${size}x$size/apps/$icon.png
    [ "$(od -A n -t x1 -j 12 -N 12 "$png" 2>/dev/null | tr -d ' \n')" = "$(printf '49484452%08x%08x' "$size" "$size")" ] ||
        fail "$png is no ${size}x$size PNG"
done
read -r -a exec_line <<<"$(sed -n 's/^Exec=//p' "$desktop" | sed 's/ %[fFuUick]//g')"
[ "${exec_line[0]}" = tdx2dzh ] || fail "Exec line: ${exec_line[*]}"
as_user "${exec_line[@]}" --tdx "$work/tdx" --dzh "$work/dzh" --quit-after-load >/dev/null 2>&1 ||
    fail "the window did not start from its menu entry"
[ -f "$ini" ] || fail "the installed window kept no settings in \$XDG_CONFIG_HOME"
as_user "${exec_line[@]}" --quit-after-load >"$work/window.txt" 2>"$work/window-err.txt" ||
    { cat "$work/window.txt" "$work/window-err.txt"; fail "the window from its menu entry failed"; }
grep -q '完成通达信读取序列“日线指标”数据' "$work/window.txt" && grep -q '读取大智慧数据名完成' "$work/window.txt" ||
    { cat "$work/window.txt" "$work/window-err.txt"; fail "the window did not load the samples from its settings"; }
if grep -q '程序目录不能写入' "$work/window.txt"; then fail "the installed window logs where its settings are"; fi
if ls /usr/bin/*_setup.ini >/dev/null 2>&1; then fail "a settings file was left in /usr/bin"; fi
echo "deb leg: the window from its menu entry loaded the samples; settings in $ini"
# A scheduled sync as the manual page shows it, with the folders the window stored.
as_user /usr/bin/tdx2dzh-cli sync --pair 1=日线指标 >"$work/sync.txt" 2>&1 ||
    { cat "$work/sync.txt"; fail "tdx2dzh-cli sync with the installed window's settings failed"; }
echo "deb leg: /usr/bin/tdx2dzh-cli sync with the folders of the settings in \$XDG_CONFIG_HOME: $(tail -n 1 "$work/sync.txt")"

# The picker's helper is found where the package put it (without a Wine prefix it says so,
# rather than that the helper is missing).
picker=$(as_user WINEPREFIX="$work/no-prefix" /usr/bin/tdx2dzh-cli find-running tdx 2>&1 || true)
case $picker in
*"找不到 tdx2dzh-wingather.exe"*) fail "the installed tdx2dzh-cli does not find tdx2dzh-wingather.exe" ;;
*"未安装 wine"*) echo "deb leg: no wine here, the picker's helper not looked for" ;;
*"Wine 前缀"*) echo "deb leg: the installed picker finds its helper" ;;
*) fail "find-running: $picker" ;;
esac

# The manual pages: English in man1 (the default locale's), Chinese in zh_CN/man1, each found by
# man in its locale, set without a troff warning, and holding every command and option of the
# --help texts.
for dir in man1 zh_CN/man1; do
    for page in tdx2dzh tdx2dzh-cli; do
        file=/usr/share/man/$dir/$page.1.gz
        [ -f "$file" ] ||
            fail "$file not installed (does a path-exclude in /etc/dpkg/dpkg.cfg.d drop manual pages?)"
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null) || fail "man -l $file failed"
        [ -z "$warnings" ] || fail "troff warnings in $file: $(head -3 <<<"$warnings")"
    done
done
for page in tdx2dzh tdx2dzh-cli; do
    [ "$(LC_ALL=C.UTF-8 man -w "$page")" = "/usr/share/man/man1/$page.1.gz" ] || fail "man -w $page: $(man -w "$page" 2>&1)"
    if locale -a 2>/dev/null | grep -qix 'zh_CN.utf-\?8'; then
        [ "$(LC_ALL=zh_CN.UTF-8 man -w "$page")" = "/usr/share/man/zh_CN/man1/$page.1.gz" ] ||
            fail "LC_ALL=zh_CN.UTF-8 man -w $page: $(LC_ALL=zh_CN.UTF-8 man -w "$page" 2>&1)"
    fi
done
# The page's text: its \- as -, and the exit statuses under their own heading, not a command's.
for dir in man1 zh_CN/man1; do
    window_page=$(zcat /usr/share/man/$dir/tdx2dzh.1.gz | sed 's/\\-/-/g')
    for option in $(as_user /usr/bin/tdx2dzh --help 2>/dev/null | grep -o -- '--[a-z][a-z-]*' | sort -u); do
        grep -q -- "$option" <<<"$window_page" || fail "the manual page $dir/tdx2dzh.1 does not name $option"
    done
    cli_page=$(zcat /usr/share/man/$dir/tdx2dzh-cli.1.gz | sed 's/\\-/-/g')
    grep -qx '.SH "EXIT STATUS"' <<<"$cli_page" || fail "$dir/tdx2dzh-cli.1 has no EXIT STATUS section"
    if sed -n '/^\.SH COMMANDS/,/^\.SH /p' <<<"$cli_page" | grep -q -e '^退出码' -e '优先于'; then
        fail "exit statuses under COMMANDS in $dir/tdx2dzh-cli.1"
    fi
    while read -r command; do
        grep -qx ".SS $command" <<<"$cli_page" || fail "the manual page $dir/tdx2dzh-cli.1 has no section for the command $command"
        as_user /usr/bin/tdx2dzh-cli "$command" --help | { grep -o -- '--[a-z][a-z-]*' || true; } | sort -u | while read -r option; do
            grep -q -- "$option" <<<"$cli_page" || fail "the manual page $dir/tdx2dzh-cli.1 does not name $command $option"
        done
    done < <(as_user /usr/bin/tdx2dzh-cli --help | sed -n '/^命令/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p' | sort -u)
done
echo "deb leg: man -w finds the English and the Chinese pages; no troff warnings; they name every command and option of the --help texts"

# The systemd user units: installed, valid, and not enabled for anyone by the package.
for unit in tdx2dzh-watch.service tdx2dzh-sync.service tdx2dzh-sync.timer; do
    [ -f "/usr/lib/systemd/user/$unit" ] || fail "/usr/lib/systemd/user/$unit not installed"
    if [ -e "/etc/systemd/user/default.target.wants/$unit" ] || [ -e "/etc/systemd/user/timers.target.wants/$unit" ]; then
        fail "$unit was enabled by the installation"
    fi
done
grep -qx 'ExecStart=/usr/bin/tdx2dzh-cli sync --watch' /usr/lib/systemd/user/tdx2dzh-watch.service ||
    fail "tdx2dzh-watch.service does not run /usr/bin/tdx2dzh-cli sync --watch"
if command -v systemd-analyze >/dev/null; then
    as_user systemd-analyze verify /usr/lib/systemd/user/tdx2dzh-sync.timer /usr/lib/systemd/user/tdx2dzh-watch.service 2>&1 |
        grep -v -e 'RuntimeDirectory' -e 'initialize manager' | sed 's/^/  systemd-analyze: /' || true
fi
echo "deb leg: the systemd user units are installed and not enabled"

apt_get purge tdx2dzh >/dev/null
installed=0
snapshot >"$work/after.txt"
# What is new in /usr and belongs to no package was left behind (packages that the install
# brought in stay, as apt-get leaves them).
left=()
while IFS= read -r path; do
    dpkg-query -S "$path" >/dev/null 2>&1 || left+=("$path")
done < <(LC_ALL=C comm -13 "$work/before.txt" "$work/after.txt")
[ ${#left[@]} -eq 0 ] || fail "left behind in /usr: ${left[*]}"
echo "deb leg: purged, nothing left behind in /usr"

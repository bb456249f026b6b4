#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds, makes the sample installations and opens the window
# on them: the settings file points at both, the Dazhihui data name 日线指标 is chosen like the
# Tongdaxin one, and 开始转 converts the sample.
#
#   bash scripts/main-job.sh          the window on the screen ($DISPLAY or $WAYLAND_DISPLAY);
#                                     without one, the unattended run below
#   bash scripts/main-job.sh --auto   unattended: the window runs offscreen, presses 开始转 by
#                                     itself, prints the operation log and quits (exit 1 when
#                                     the conversion did not go to its end)
#   SAMPLE_DIR=DIR                    where the sample installations go (default out/sample)
set -euo pipefail
cd "$(dirname "$0")/.."
auto=no
case "${1:-}" in
    --auto) auto=yes ;;
    "") ;;
    *) echo "usage: bash scripts/main-job.sh [--auto]" >&2; exit 2 ;;
esac
[ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && auto=yes

bash scripts/setup.sh
bash scripts/build.sh
build=${BUILD_DIR:-build}
sample=${SAMPLE_DIR:-out/sample}
rm -rf "$sample"
"$build/tools/sample/tdx2dzh-sample" --tdx "$sample/tdx" --dzh "$sample/dzh"
sample=$(cd "$sample" && pwd)
echo "== Tongdaxin data sets in $sample/tdx"
"$build/src/cli/tdx2dzh-cli" tdx-list "$sample/tdx"
echo "== Dazhihui data sets in $sample/dzh"
"$build/src/cli/tdx2dzh-cli" dzh-list "$sample/dzh"

window=("$build/src/app/tdx2dzh" --tdx "$sample/tdx" --dzh "$sample/dzh" --dzh-name 日线指标)
if [ "$auto" = yes ]; then
    echo "== the window, unattended (offscreen): loads both sides, presses 开始转, prints its log"
    # A hung window must not hold up a CI job.
    QT_QPA_PLATFORM=offscreen timeout 600 "${window[@]}" --run
else
    echo "== the window: both sides are loaded; press 开始转 to convert, close the window to end"
    "${window[@]}"
fi

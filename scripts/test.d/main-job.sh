#!/usr/bin/env bash
# The README's main job, unattended: the sample installations, the window offscreen on them,
# 开始转 pressed by itself; fails when the conversion does not go to its end.
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
SAMPLE_DIR=$work/sample bash scripts/main-job.sh --auto > "$work/log.txt"
# The run's last line, then where the files it replaced are kept.
tail -n 2 "$work/log.txt" | head -n 1 | grep -q ' 转换数据完成$' || { cat "$work/log.txt"; echo "main job: no completed conversion" >&2; exit 1; }
tail -n 1 "$work/log.txt" | grep -q ' 原文件已备份到: .*tdx2dzh-backup' || { cat "$work/log.txt"; echo "main job: no backup line" >&2; exit 1; }
echo "main job: $(grep -c ' 更新数据:' "$work/log.txt") stocks updated through the window"
# tdx2dzh-cli of the same build finds the window's settings file: the folders the main job stored.
"${BUILD_DIR:-build}/src/cli/tdx2dzh-cli" sync --dry-run --no-backup --pair 1=日线指标 > "$work/sync.txt" 2>&1 ||
    { cat "$work/sync.txt"; echo "main job: tdx2dzh-cli sync did not find the window's folders" >&2; exit 1; }
grep -Eq '\[1=日线指标\] (试)?同步完成' "$work/sync.txt" || { cat "$work/sync.txt"; echo "main job: no sync summary" >&2; exit 1; }
echo "main job: tdx2dzh-cli sync of the same build used the window's settings"

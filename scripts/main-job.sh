#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds, makes the sample installations and converts them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
sample=${SAMPLE_DIR:-out/sample}
rm -rf "$sample"
build/tools/tdx2dzh-sample --tdx "$sample/tdx" --dzh "$sample/dzh"
echo "== Tongdaxin data sets"
build/src/cli/tdx2dzh-cli tdx-list "$sample/tdx"
echo "== Dazhihui data sets"
build/src/cli/tdx2dzh-cli dzh-list "$sample/dzh"
echo "== sequence conversion"
build/src/cli/tdx2dzh-cli convert --tdx "$sample/tdx" --from 1 --dzh "$sample/dzh" --to 日线指标
echo "== string conversion"
build/src/cli/tdx2dzh-cli convert --tdx "$sample/tdx" --from 3 --dzh "$sample/dzh" --to 题材

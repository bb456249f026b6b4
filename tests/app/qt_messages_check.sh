#!/bin/sh
# qt_messages_check.sh TDX2DZH: Qt's own messages stay off stderr unless asked for. Without
# XDG_RUNTIME_DIR Qt warns as the window's settings are looked up (QStandardPaths); that warning
# must show with TDX2DZH_QT_DEBUG=1 and with --verbose, and never otherwise, while stdout keeps
# the version line.
set -eu
program=$1
run() { env -u XDG_RUNTIME_DIR QT_QPA_PLATFORM=offscreen "$@" 2>"$err" >"$out"; }
err=$(mktemp) out=$(mktemp)
trap 'rm -f "$err" "$out"' EXIT
fail() { echo "qt_messages_check: $*" >&2; cat "$err" >&2; exit 1; }

run "$program" --version
grep -q '^tdx2dzh ' "$out" || fail "no version line"
[ ! -s "$err" ] || fail "a Qt message on stderr without being asked for"
run env TDX2DZH_QT_DEBUG=1 "$program" --version
grep -q 'QStandardPaths' "$err" || fail "TDX2DZH_QT_DEBUG=1 did not show Qt's warning"
run env TDX2DZH_QT_DEBUG=0 "$program" --version
[ ! -s "$err" ] || fail "TDX2DZH_QT_DEBUG=0 showed a Qt message"
run "$program" --verbose --version
grep -q 'QStandardPaths' "$err" || fail "--verbose did not show Qt's warning"
grep -q '^tdx2dzh ' "$out" || fail "no version line with --verbose"

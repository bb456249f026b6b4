#!/usr/bin/env bash
# Makes the manual page of tdx2dzh-cli or of the window from the programs' own --help texts, so
# that the page cannot say anything else than the programs do: every command, synopsis, option
# and exit status comes from there; only the parts no --help has (files, environment, examples)
# come from the page's template beside this script.
#   manpage.sh cli    <tdx2dzh-cli> <version> <date> [tdx2dzh-cli.1]
#   manpage.sh window <tdx2dzh>     <version> <date> [tdx2dzh.1]
# The page goes to the file given (whole or not at all), else to stdout.
# The window is run on the offscreen platform for its --help. Fails when a command's help names
# no exit status, so that a new command cannot come without one.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kind=$1 program=$2 version=$3 date=$4 output=${5:-}
if [ -n "$output" ]; then
    mkdir -p "$(dirname "$output")"
    tmp=$output.tmp.$$
    trap 'rm -f "$tmp"' EXIT
    bash "$0" "$kind" "$program" "$version" "$date" >"$tmp"
    mv "$tmp" "$output"
    exit 0
fi

fail() { echo "manpage: $*" >&2; exit 1; }

# roff text of one line: backslashes and minus signs escaped, no line taken for a request.
roff() { sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"; }

# The body of one help text (its usage lines left out): option lines ("  -x ..." or
# "  --name VALUE   text") become tagged paragraphs, the lines indented below them their
# continuation, every other line a line of its own. The exit-status line is left out (see
# exit_line); so are Qt's headings of its option list.
body() {
    without_exit_lines | without_usage_lines | grep -v -e '^Options:$' -e '^选项：$' -e '^选项:$' |
        roff | awk '
        function flush_par() { if (par != "") { print par; print ".br"; par = "" } }
        # The tag: the option and the names of its values ("\-\-run NAME", "\-h, \-\-help",
        # "\-\-tdx <DIR>"); the text follows after one or more blanks.
        /^  \\-/ {
            flush_par()
            n = split(substr($0, 3), word, / +/)
            tag = word[1]; i = 2
            while (i <= n && (word[i] ~ /^\\-/ || word[i] ~ /^<[^>]*>$/ || word[i] ~ /^[A-Z][A-Z_]*$/)) tag = tag " " word[i++]
            text = ""
            for (; i <= n; i++) text = text (text == "" ? "" : " ") word[i]
            print ".TP"; print ".B " tag; if (text != "") print text
            inopt = 1; next
        }
        /^    / && inopt { sub(/^ +/, ""); print; next }
        /^$/ { flush_par(); inopt = 0; print ".PP"; next }
        { if (inopt) print ".PP"; inopt = 0; sub(/^ +/, ""); flush_par(); par = $0 }
        END { flush_par() }'
}

# The usage lines of one help text, without their "用法: " or "Usage: ": its first line and the
# lines indented below it (a second form of the command, or the rest of a long first one, set
# in by four blanks). The program as it was started (build/src/app/tdx2dzh) is named by its name.
usage_lines() {
    awk '/^(用法(:|：)|Usage:)/ { on = 1; sub(/^(用法(:|：)|Usage:) */, ""); print; next }
         on && /^ +tdx2dzh/ { sub(/^ +/, ""); print; next }
         on && /^ +[^ ]/ { sub(/^ +/, "    "); print; next }
         { on = 0 }' | sed 's#^[^ ]*/\(tdx2dzh\)#\1#'
}
without_usage_lines() {
    awk '/^(用法(:|：)|Usage:)/ { on = 1; next } on && /^     +[^ ]/ { next } { on = 0; print }'
}

# The exit statuses of one help text, without "退出码: ": its line and the lines indented below
# it, one roff line each (kept apart by .br).
exit_line() {
    awk '/^退出码(:|：)/ { on = 1; sub(/^退出码(:|：) */, ""); print; next }
         on && /^ +[^ ]/ { sub(/^ +/, ""); print; next }
         { on = 0 }'
}
exit_roff() { exit_line | roff | sed '1!s/^/.br\n/'; }
without_exit_lines() {
    awk '/^退出码(:|：)/ { on = 1; next } on && /^ +[^ ]/ { next } { on = 0; print }'
}

template() {
    sed -e "s/@VERSION@/$version/g" -e "s/@DATE@/$date/g" "$here/$1.in"
}

# The template up to (not including) its line @MARK@, and from after it.
part() {  # part <template> <n>: the n-th part, 0-based, of the template split at @...@ lines
    template "$1" | awk -v want="$2" '/^@[A-Z]+@$/ { n++; next } n == want'
}

# Chinese text has no blanks to break or stretch at: lines are set flush left, without
# hyphenation, and the page's own lines are kept short (see the templates).
preamble() { printf '.ad l\n.nh\n'; }

case $kind in
cli)
    usage=$("$program" --help)
    name=$(printf '%s\n' "$usage" | sed -n 2p)
    # The commands, in the order of the list in the usage text (undo is there twice).
    mapfile -t commands < <(printf '%s\n' "$usage" | sed -n '/^命令/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p' | awk '!seen[$0]++')
    [ ${#commands[@]} -gt 0 ] || fail "no commands in $program --help"
    declare -A help
    for c in "${commands[@]}"; do
        help[$c]=$("$program" "$c" --help) || fail "$program $c --help failed"
        [ -n "$(printf '%s\n' "${help[$c]}" | exit_line)" ] || fail "$program $c --help names no exit status (退出码: ...)"
    done
    printf '.TH TDX2DZH\\-CLI 1 "%s" "tdx2dzh %s" "User Commands"\n' "$date" "$version"
    preamble
    echo ".SH NAME"
    printf 'tdx2dzh\\-cli \\- %s\n' "$(printf '%s\n' "$name" | roff)"
    echo ".SH SYNOPSIS"
    echo ".nf"
    for c in "${commands[@]}"; do printf '%s\n' "${help[$c]}" | usage_lines | roff; done
    echo "tdx2dzh\\-cli \\-\\-help | \\-\\-version"
    echo ".fi"
    echo ".SH DESCRIPTION"
    printf '%s\n' "$usage" | sed -e 1,2d -e '/^命令/,/^$/d' | body
    part tdx2dzh-cli.1 0
    echo ".SH COMMANDS"
    for c in "${commands[@]}"; do
        printf '.SS %s\n' "$(printf '%s' "$c" | roff)"
        printf '%s\n' "${help[$c]}" | body
    done
    echo '.SH "EXIT STATUS"'
    for c in "${commands[@]}"; do
        printf '.TP\n.B %s\n' "$(printf '%s' "$c" | roff)"
        printf '%s\n' "${help[$c]}" | exit_roff
    done
    part tdx2dzh-cli.1 1
    ;;
window)
    help=$(QT_QPA_PLATFORM=offscreen "$program" --help 2>/dev/null)
    [ -n "$(printf '%s\n' "$help" | exit_line)" ] || fail "$program --help names no exit status (退出码: ...)"
    name=$(printf '%s\n' "$help" | sed -n 2p)
    printf '.TH TDX2DZH 1 "%s" "tdx2dzh %s" "User Commands"\n' "$date" "$version"
    preamble
    echo ".SH NAME"
    printf 'tdx2dzh \\- %s\n' "$(printf '%s\n' "$name" | roff)"
    echo ".SH SYNOPSIS"
    printf '%s\n' "$help" | usage_lines | roff
    echo ".SH DESCRIPTION"
    part tdx2dzh.1 0
    echo ".SH OPTIONS"
    printf '%s\n' "$help" | sed -e 1,2d | body
    echo '.SH "EXIT STATUS"'
    printf '%s\n' "$help" | exit_roff
    part tdx2dzh.1 1
    ;;
*) fail "kind must be cli or window" ;;
esac

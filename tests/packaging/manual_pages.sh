#!/usr/bin/env bash
# The built manual pages: man and lexgrog read them without a warning, their version is the
# programs' own, and every command and option that a program's --help explains is explained in
# its page in the same words.
#
#   manual_pages.sh BUILD_DIR WINDOW_PROGRAM CLI_PROGRAM
set -u
build="$1"
export LC_ALL=C.UTF-8
fail=0

# Each entry of a --help text, a line "  HEADING  text" continued by lines indented further, as
# one line: the heading, a tab, the explanation.
explanations() {
    awk '
        function flush() { if (text != "") print heading "\t" text; text = "" }
        /^  [^ ]/ { flush(); line = substr($0, 3); i = match(line, /  +/)
                    if (i > 0) { heading = substr(line, 1, i - 1); text = substr(line, i + RLENGTH) }
                    next }
        /^      +[^ ]/ { if (text != "") { sub(/^ +/, ""); text = text " " $0 }; next }
        { flush() }
        END { flush() }'
}

# The page as plain text on one line, hyphen glyphs as the hyphen-minus of the help.
page_text() {
    zcat "$1" | MANWIDTH=4000 man -E UTF-8 -l - 2>/dev/null | col -bx | sed 's/‐/-/g; s/−/-/g' | tr '\n' ' ' | tr -s ' '
}

check_page() {
    local page="$1" program="$2" name
    name=$(basename "$page" .1.gz)
    if [ ! -s "$page" ]; then
        echo "FAIL: $page was not built"
        fail=1
        return
    fi
    local warnings
    # Through stdin: man run by root reads as another user, who may not reach the build folder.
    warnings=$(zcat "$page" | man --warnings -E UTF-8 -l - 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
        echo "FAIL: man warns about $name(1):"
        echo "$warnings"
        fail=1
    fi
    if ! lexgrog "$page" | grep -q "\"$name - "; then
        echo "FAIL: lexgrog finds no name line in $name(1): $(lexgrog "$page" 2>&1)"
        fail=1
    fi
    local version text
    version=$("$program" --version | sed -n "s/^$name //p")
    text=$(page_text "$page")
    if [ -z "$version" ] || ! grep -qF "Lichtsieb $version " <<<"$text"; then
        echo "FAIL: $name(1) does not carry the version $version of $name --version"
        fail=1
    fi
    local count=0
    while IFS=$'\t' read -r heading explanation; do
        count=$((count + 1))
        explanation=$(tr -s ' ' <<<"$explanation")
        if ! grep -qF -- " $heading " <<<"$text"; then
            echo "FAIL: $name(1) has no entry $heading, which $name --help explains"
            fail=1
        fi
        if ! grep -qF -- "$explanation" <<<"$text"; then
            echo "FAIL: $name(1) does not say what $name --help says: $explanation"
            fail=1
        fi
    done < <("$program" --help | explanations)
    if [ "$count" -lt 2 ]; then
        echo "FAIL: $name --help explains no option"
        fail=1
    fi
}

check_page "$build/packaging/man/lichtsieb.1.gz" "$2"
check_page "$build/packaging/man/lichtsieb-cli.1.gz" "$3"
[ "$fail" = 0 ] && echo "PASS: manual pages read cleanly and say what --help says"
exit "$fail"

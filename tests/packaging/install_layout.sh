#!/usr/bin/env bash
# `cmake --install` into an empty prefix puts the program, the command line, the desktop entry
# and the icon in the standard places; the entry is valid and names what is installed.
set -u
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

if ! cmake --install "$build" --prefix "$work/usr" >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    echo "FAIL: cmake --install failed"
    exit 1
fi
fail=0
for file in bin/lichtsieb bin/lichtsieb-cli share/applications/lichtsieb.desktop \
    share/icons/hicolor/scalable/apps/lichtsieb.svg share/man/man1/lichtsieb.1.gz \
    share/man/man1/lichtsieb-cli.1.gz share/metainfo/org.example.lichtsieb.metainfo.xml \
    share/bash-completion/completions/lichtsieb-cli share/doc/lichtsieb/copyright \
    share/doc/lichtsieb/changelog.Debian.gz; do
    if [ ! -s "$work/usr/$file" ]; then
        echo "FAIL: $file is not installed"
        fail=1
    fi
done
for program in lichtsieb lichtsieb-cli; do
    [ -x "$work/usr/bin/$program" ] || { echo "FAIL: $program is not executable"; fail=1; }
done
entry="$work/usr/share/applications/lichtsieb.desktop"
if command -v desktop-file-validate >/dev/null 2>&1; then
    if ! desktop-file-validate "$entry"; then
        echo "FAIL: the desktop entry is not valid"
        fail=1
    fi
fi
grep -qx 'Exec=lichtsieb' "$entry" || { echo "FAIL: the entry does not start the installed program"; fail=1; }
grep -qx 'Icon=lichtsieb' "$entry" || { echo "FAIL: the entry does not name the installed icon"; fail=1; }
grep -q '^Categories=Graphics;' "$entry" || { echo "FAIL: the entry is not in the Graphics category"; fail=1; }
grep -q '^Comment=.*Fotos' "$entry" || { echo "FAIL: the entry has no German comment"; fail=1; }
grep -q '<svg ' "$work/usr/share/icons/hicolor/scalable/apps/lichtsieb.svg" || { echo "FAIL: the icon is no SVG"; fail=1; }
for page in lichtsieb lichtsieb-cli; do
    gzip -t "$work/usr/share/man/man1/$page.1.gz" 2>/dev/null || { echo "FAIL: $page.1.gz is no gzip file"; fail=1; }
done
# The completion offers the commands.
completion=$(bash -c 'source "$1"; COMP_WORDS=(lichtsieb-cli ""); COMP_CWORD=1; _lichtsieb_cli; echo "${COMPREPLY[*]}"' \
    _ "$work/usr/share/bash-completion/completions/lichtsieb-cli")
[ "$completion" = "scan undo --help --version" ] || { echo "FAIL: the completion offers '$completion'"; fail=1; }
# After undo: its option, and protocols rather than any file.
completion=$(bash -c 'source "$1"; COMP_WORDS=(lichtsieb-cli undo --d); COMP_CWORD=2; _lichtsieb_cli; echo "${COMPREPLY[*]}"' \
    _ "$work/usr/share/bash-completion/completions/lichtsieb-cli")
[ "$completion" = "--dry-run" ] || { echo "FAIL: the completion of undo offers '$completion'"; fail=1; }
touch "$work/lauf_protocol.csv" "$work/lauf_notiz.txt"
completion=$(bash -c 'source "$1"; COMP_WORDS=(lichtsieb-cli undo "$2/lauf_"); COMP_CWORD=2; _lichtsieb_cli; echo "${COMPREPLY[*]}"' \
    _ "$work/usr/share/bash-completion/completions/lichtsieb-cli" "$work")
[ "$completion" = "$work/lauf_protocol.csv" ] || { echo "FAIL: the completion of undo offers '$completion' for a protocol"; fail=1; }
# The installed command line runs on its own.
if ! "$work/usr/bin/lichtsieb-cli" --help | grep -q 'lichtsieb-cli scan'; then
    echo "FAIL: the installed lichtsieb-cli does not start"
    fail=1
fi
[ "$fail" = 0 ] && echo "PASS: installed layout complete"
exit "$fail"

#!/usr/bin/env bash
# Starts the real program three times on a virtual X display with one temporary home. Between the
# first and the second start the store is given a prepared run, as an earlier session would have
# left it; the second start must show it and write it back unchanged when it closes, and a third
# start must leave the store exactly as the second left it and show the same screen as the second.
set -u
program="$1"

source "$(dirname "$0")/x_session_env.sh" xwininfo import
export LICHTSIEB_SMOKE_TEST_CLOSE=2500
store="$XDG_CONFIG_HOME/Kalvenor/Lichtsieb.conf"

# One start: waits for the window, notes its size as X reports it, and waits for the program's end.
cat >"$work/session.sh" <<'SESSION'
#!/usr/bin/env bash
"$1" >>"$2/program.log" 2>&1 &
pid=$!
size=none
for _ in $(seq 1 300); do
    line="$(xwininfo -root -tree 2>/dev/null | grep '"Lichtsieb"' | head -n 1)"
    if [ -n "$line" ]; then
        # The line starts with the window id (0x...); the size stands before the position.
        size="$(echo "$line" | grep -oE ' [0-9]+x[0-9]+[+-]' | head -n 1 | tr -d ' +-')"
        break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
echo "$size" >"$3"
# What the start shows, as raw pixels (a PNG would carry a time stamp): taken until two shots in a
# row agree and the middle of the screen is no longer the bare black root, so the window has been
# painted and has settled.
painted() {
    [ "$(od -An -tu1 -j $(((500 * 1600 + 800) * 3)) -N3 "$1" 2>/dev/null | tr -d ' ')" != 000 ]
}
import -window root -depth 8 "rgb:$3.rgb" 2>/dev/null
for _ in $(seq 1 40); do
    sleep 0.1
    import -window root -depth 8 "rgb:$3.next.rgb" 2>/dev/null
    if painted "$3.rgb" && cmp -s "$3.rgb" "$3.next.rgb"; then
        break
    fi
    mv "$3.next.rgb" "$3.rgb"
done
wait "$pid"
echo $? >>"$2/exit_codes"
SESSION

start() {
    timeout 120 xvfb-run -a -s "-screen 0 1600x1000x24" bash "$work/session.sh" "$program" "$work" "$1"
}

fail=0
start "$work/size1"
if ! grep -q '^settings_version=1' "$store" 2>/dev/null; then
    echo "FAIL: the first start left no settings in $store"
    cat "$work/program.log"
    exit 1
fi

# The prepared run; the geometry stays as the first start saved it.
mkdir -p "$work/Fotos/Alben" "$work/Sicherung"
geometry="$(grep '^geometry=' "$store")"
cat >"$store" <<STORE
[ui]
auto_analyze_similar=true
delete_action_mode=quarantine
exclude_folders=$work/Fotos/Alben/tmp
$geometry
keep_target_root=$work/Sicherung/Behalten
preferred_keep_roots=@Invalid()
quarantine_root=$work/Sicherung/Quarantäne
scan_folders=$work/Fotos, $work/Fotos/Alben, $work/Fotos/
settings_version=1
similarity_threshold=9
STORE

start "$work/size2"
cp "$store" "$work/after_second"
start "$work/size3"

expect() {
    if ! grep -qxF "$1" "$work/after_second"; then
        echo "FAIL: after the second start the store lacks: $1"
        fail=1
    fi
}
expect "auto_analyze_similar=true"
expect "delete_action_mode=quarantine"
expect "similarity_threshold=9"
expect "quarantine_root=$work/Sicherung/Quarantäne"
expect "keep_target_root=$work/Sicherung/Behalten"
expect "exclude_folders=$work/Fotos/Alben/tmp"
# The duplicate entry is gone, the two folders stay in their order.
expect "scan_folders=$work/Fotos, $work/Fotos/Alben"
if ! cmp -s "$work/after_second" "$store"; then
    echo "FAIL: the third start changed the store"
    diff "$work/after_second" "$store"
    fail=1
fi
if ! cmp -s "$work/size2.rgb" "$work/size3.rgb"; then
    echo "FAIL: the third start shows another screen than the second"
    fail=1
fi
if cmp -s "$work/size1.rgb" "$work/size2.rgb"; then
    echo "FAIL: the second start shows the same screen as the first, not the prepared run"
    fail=1
fi
for run in 1 2 3; do
    if ! grep -qE '^[0-9]+x[0-9]+$' "$work/size$run"; then
        echo "FAIL: start $run showed no window titled Lichtsieb"
        fail=1
    fi
done
if [ "$(cat "$work/size1")" != "$(cat "$work/size2")" ]; then
    echo "FAIL: the window size changed from $(cat "$work/size1") to $(cat "$work/size2")"
    fail=1
fi
if [ "$(tr -d '\n' <"$work/exit_codes")" != 000 ]; then
    echo "FAIL: exit codes $(tr '\n' ' ' <"$work/exit_codes")"
    fail=1
fi
if grep -Eq 'QThread: Destroyed|Segmentation|Aborted|QObject::' "$work/program.log"; then
    echo "FAIL: the program reported a problem"
    fail=1
fi
echo "window sizes: $(cat "$work/size1") $(cat "$work/size2") $(cat "$work/size3")"
echo "--- program output"
cat "$work/program.log"
echo "--- store after the second start"
cat "$work/after_second"
[ "$fail" = 0 ] && echo "PASS: the prepared run survived two starts"
exit "$fail"

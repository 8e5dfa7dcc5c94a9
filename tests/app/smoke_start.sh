#!/usr/bin/env bash
# Starts the real program on a virtual X display, checks that its window appears, lets it close
# itself (LICHTSIEB_SMOKE_TEST_CLOSE, milliseconds after the window is shown) and checks that it
# ended with exit code 0 and saved its settings on closing, as a user's close does.
set -u
program="$1"

source "$(dirname "$0")/x_session_env.sh" xwininfo
export LICHTSIEB_SMOKE_TEST_CLOSE=4000

cat >"$work/session.sh" <<'SESSION'
#!/usr/bin/env bash
"$1" >"$2/program.log" 2>&1 &
pid=$!
seen=no
for _ in $(seq 1 300); do
    if xwininfo -root -tree 2>/dev/null | grep -q '"Lichtsieb"'; then
        seen=yes
        break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
echo "$seen" >"$2/window_seen"
# Start-up writes the settings too; without this file only the close can bring them back.
rm -f "$XDG_CONFIG_HOME/Kalvenor/Lichtsieb.conf"
wait "$pid"
echo $? >"$2/exit_code"
SESSION

timeout 120 xvfb-run -a -s "-screen 0 1600x1000x24" bash "$work/session.sh" "$program" "$work"

fail=0
if [ "$(cat "$work/window_seen" 2>/dev/null)" != yes ]; then
    echo "FAIL: no window titled Lichtsieb appeared"
    fail=1
fi
code="$(cat "$work/exit_code" 2>/dev/null || echo none)"
if [ "$code" != 0 ]; then
    echo "FAIL: the program ended with exit code $code"
    fail=1
fi
settings="$XDG_CONFIG_HOME/Kalvenor/Lichtsieb.conf"
if ! grep -q '^geometry=' "$settings" 2>/dev/null || ! grep -q '^settings_version=1' "$settings"; then
    echo "FAIL: closing did not save the settings to $settings"
    fail=1
fi
if grep -Eq 'QThread: Destroyed|Segmentation|Aborted|QObject::' "$work/program.log"; then
    echo "FAIL: the program reported a problem"
    fail=1
fi
echo "--- program output"
cat "$work/program.log"
[ "$fail" = 0 ] && echo "PASS: window shown, closed cleanly, settings saved"
exit "$fail"

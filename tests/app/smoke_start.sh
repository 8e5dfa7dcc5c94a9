#!/usr/bin/env bash
# Starts the real program on a virtual X display, checks that its window appears, lets it close
# itself (LICHTSIEB_SMOKE_TEST_CLOSE, milliseconds after the window is shown) and checks that it
# ended with exit code 0 and saved its settings on closing, as a user's close does.
set -u
program="$1"

for tool in xvfb-run xwininfo; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed (scripts/install-deps.sh installs it)"
        exit 77
    fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset LOCALAPPDATA
# The suite runs with the offscreen platform; this test wants a real X server.
export QT_QPA_PLATFORM=xcb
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

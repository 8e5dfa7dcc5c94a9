# Sourced by the scripts that start the real program on a virtual X display: skips (exit 77) when a
# needed tool is missing, and points the home and the XDG folders at a temporary folder "$work",
# removed at the end, so that no start touches a real user's settings, cache or trash.
# Arguments: the tools the script needs besides xvfb-run.
for tool in xvfb-run "$@"; do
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
# The suite runs with the offscreen platform; these starts want a real X server.
export QT_QPA_PLATFORM=xcb

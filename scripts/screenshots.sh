#!/usr/bin/env bash
# Screenshots of the real window for the README: generates a small collection, scans it in the
# window on a virtual display with user folders of its own, and saves the pictures.
#
#   scripts/screenshots.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
out=$(mkdir -p "${2:-$here/../docs/screenshots}" && cd "${2:-$here/../docs/screenshots}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
COLLECTION_MAKER="$build/bench/collection_maker" JOBS=3 "$here/../bench/make_collection.sh" "$work/Fotosammlung" 40 > /dev/null
xvfb-run -a -s "-screen 0 1600x1000x24" "$build/bench/window_screenshots" "$work/Fotosammlung" "$out"

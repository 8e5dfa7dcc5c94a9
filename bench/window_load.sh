#!/usr/bin/env bash
# The window under load: writes a tree of FILES small JPEGs (a fifth of them copies of others, so
# that the exact view has groups) into a new folder below TMPDIR (default /tmp), runs
# window_load_bench on it with ROWS table rows, and removes the tree again.
#
#   bench/window_load.sh [FILES [ROWS]]     defaults 200000 and 1000000
#
# BUILD names the build folder (default build); JOBS the generator's threads (default 3).
set -euo pipefail

files=${1:-200000}
rows=${2:-1000000}
here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD:-$here/../build}
bench=$build/bench/window_load_bench
if [ ! -x "$bench" ]; then
    echo "window_load_bench not found at $bench; build it first" >&2
    exit 1
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/window_load_tree.XXXXXX")
trap 'rm -rf "$dir"' EXIT
copies=$((files / 5))
COLLECTION_MAKER=$build/bench/collection_maker "$here/make_collection.sh" --small "$dir/Fotos" $((files - copies)) > /dev/null
# The copies: whole folders of 1000 under a backup folder, then the rest from the next folder.
mkdir -p "$dir/Fotos/Sicherung"
n=0
for folder in "$dir"/Fotos/f*; do
    [ "$n" -lt "$copies" ] || break
    take=$((copies - n < 1000 ? copies - n : 1000))
    mkdir -p "$dir/Fotos/Sicherung/$(basename "$folder")"
    find "$folder" -maxdepth 1 -type f | sort | head -n "$take" | xargs cp -t "$dir/Fotos/Sicherung/$(basename "$folder")"
    n=$((n + take))
done
echo "uptime: $(uptime)"
"$bench" --tree "$dir/Fotos" --rows "$rows"
echo "uptime: $(uptime)"

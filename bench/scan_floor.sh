#!/usr/bin/env bash
# The floor of a first scan: djpeg (full decode) plus sha256sum over the same JPEG files, with
# as many parallel jobs as the scanner has threads. Then the scanner itself (scan_bench, with a
# fresh cache) and the ratio of its first run to the floor; and its rescan against a plain
# `find -printf '%s %T@'` over the same tree.
#
#   bench/scan_floor.sh DIR [SCAN_BENCH]
set -euo pipefail

if [ $# -lt 1 ] || [ ! -d "$1" ]; then
    echo "usage: $0 DIR [path/to/scan_bench]" >&2
    exit 2
fi
dir=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
bench=${2:-${SCAN_BENCH:-$here/../build/bench/scan_bench}}
jobs=$(nproc)

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "inf" }'; }

list=$(mktemp)
home=$(mktemp -d)
trap 'rm -rf "$list" "$home"' EXIT
find "$dir" -type f \( -iname '*.jpg' -o -iname '*.jpeg' \) -print0 > "$list"
count=$(tr -cd '\0' < "$list" | wc -c)
bytes=$(xargs -0 -r stat -c %s < "$list" | awk '{ s += $1 } END { printf "%.0f\n", s }')
echo "floor: files=$count bytes=$bytes jobs=$jobs"

# Both sides read from the page cache.
xargs -0 -r cat < "$list" > /dev/null

start=$(now)
xargs -0 -r -P "$jobs" -n 4 sh -c 'for f; do djpeg "$f" > /dev/null && sha256sum "$f" > /dev/null; done' sh < "$list"
floor=$(elapsed "$start" "$(now)")
echo "floor: seconds=$floor"

start=$(now)
find "$dir" -type f -printf '%s %T@\n' > /dev/null
find_seconds=$(elapsed "$start" "$(now)")
echo "find: seconds=$find_seconds"

if [ ! -x "$bench" ]; then
    echo "scan_bench not found at $bench; build it first" >&2
    exit 1
fi
output=$(HOME="$home" XDG_DATA_HOME="$home/data" "$bench" "$dir")
echo "$output"
first=$(echo "$output" | sed -n '1s/.*seconds=\([0-9.]*\).*/\1/p')
second=$(echo "$output" | sed -n '2s/.*seconds=\([0-9.]*\).*/\1/p')
echo "ratio: first_scan/floor=$(ratio "$first" "$floor") rescan/find=$(ratio "$second" "$find_seconds")"

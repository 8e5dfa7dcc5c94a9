#!/usr/bin/env bash
# Our scan as a whole process (lichtsieb-cli scan, groups written to /dev/null) against its
# floors, on all cores and on two (taskset -c 0,1), every side timed the same way:
#   - the first scan (fresh cache, every file of the tree) against djpeg (full decode) plus
#     sha256sum over the tree's JPEG files, with as many parallel jobs as there are cores to use;
#   - the rescan (median of 5) against a plain `find -printf '%s %T@'` over the same tree.
# Each line gives wall and CPU seconds (user + sys) and the ratio of the walls.
#
#   bench/scan_floor.sh DIR [BUILD_DIR]
set -euo pipefail

if [ $# -lt 1 ] || [ ! -d "$1" ]; then
    echo "usage: $0 DIR [BUILD_DIR]" >&2
    exit 2
fi
dir=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
build=${2:-$here/../build}
cli="$build/cli/lichtsieb-cli"
if [ ! -x "$cli" ]; then
    echo "lichtsieb-cli not found at $cli; build it first" >&2
    exit 1
fi
# shellcheck source=bench/process_timing.sh
source "$here/process_timing.sh"
cores=$(nproc)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
find "$dir" -type f \( -iname '*.jpg' -o -iname '*.jpeg' \) -print0 > "$work/list"
count=$(tr -cd '\0' < "$work/list" | wc -c)
bytes=$(xargs -0 -r stat -c %s < "$work/list" | awk '{ s += $1 } END { printf "%.0f\n", s }')
echo "floor: files=$count bytes=$bytes cores=$cores"

# Every side reads from the page cache.
find "$dir" -type f -print0 | xargs -0 -r cat > /dev/null

floor_script='for f; do djpeg "$f" > /dev/null && sha256sum "$f" > /dev/null; done'
for setting in all two; do
    if [ "$setting" = all ]; then
        prefix=()
        jobs=$cores
        label="$cores cores"
    else
        prefix=("${TWO_CORES[@]}")
        jobs=2
        label="2 cores"
    fi
    home="$work/home-$setting"
    ours=("${prefix[@]}" env HOME="$home" XDG_DATA_HOME="$home/data" "$cli" scan "$dir")

    time_process /dev/null "${prefix[@]}" sh -c \
        "xargs -0 -r -P $jobs -n 4 sh -c '$floor_script' sh < '$work/list'"
    floor_wall=$WALL floor_cpu=$CPU
    time_process /dev/null "${ours[@]}"
    first_wall=$WALL first_cpu=$CPU
    echo "first scan ($label): ours=${first_wall}s cpu=${first_cpu}s djpeg+sha256sum=${floor_wall}s cpu=${floor_cpu}s ours/floor=$(ratio "$first_wall" "$floor_wall")"

    median_process 5 /dev/null "${prefix[@]}" find "$dir" -type f -printf '%s %T@\n'
    find_wall=$WALL find_cpu=$CPU
    median_process 5 /dev/null "${ours[@]}"
    echo "rescan ($label, median of 5): ours=${WALL}s cpu=${CPU}s find=${find_wall}s cpu=${find_cpu}s ours/find=$(ratio "$WALL" "$find_wall")"
done

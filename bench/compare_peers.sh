#!/usr/bin/env bash
# Our scan beside other tools on the same tree, in the same run, every side timed the same way
# as a whole process (ours is lichtsieb-cli scan, its groups written away), on all cores and on
# two (taskset -c 0,1), one line per figure with wall and CPU seconds (user + sys) and the ratio
# of the walls:
#   - our first scan (fresh cache) and rescan against findimagedupes' first run (new fingerprint
#     database) and its run with that database;
#   - our first scan against the floor (djpeg + sha256sum over the JPEGs) and our rescan
#     against `find -printf '%s %T@'` (both from bench/scan_floor.sh);
#   - jdupes and fdupes, which find exact duplicates only;
#   - whether our exact groups hold exactly the same sets of files as fdupes' groups (empty
#     files and hard links left out on both sides, as fdupes does).
# Installs the peer tools (bench/peer-packages.txt) when they are missing, with the rest of what
# the benchmarks use (scripts/install-deps.sh --bench).
#
#   bench/compare_peers.sh DIR [BUILD_DIR]
set -euo pipefail

if [ $# -lt 1 ] || [ ! -d "$1" ]; then
    echo "usage: $0 DIR [BUILD_DIR]" >&2
    exit 2
fi
dir=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
build=${2:-$here/../build}
cli="$build/cli/lichtsieb-cli"
bench="$build/bench/scan_bench"
if [ ! -x "$cli" ] || [ ! -x "$bench" ]; then
    echo "lichtsieb-cli or scan_bench not found below $build; build them first" >&2
    exit 1
fi
# shellcheck source=bench/process_timing.sh
source "$here/process_timing.sh"

"$here/../scripts/install-deps.sh" --bench >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cores=$(nproc)

files=$(find "$dir" -type f | wc -l)
bytes=$(find "$dir" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%.0f\n", s }')
echo "tree: files=$files bytes=$bytes cores=$cores"
# Everything below reads from the page cache.
find "$dir" -type f -print0 | xargs -0 -r cat > /dev/null

# Our first scan and rescan against the decode-and-hash floor and find.
"$here/scan_floor.sh" "$dir" "$build" | tee "$work/floor"

for setting in all two; do
    if [ "$setting" = all ]; then
        prefix=()
        label="$cores cores"
    else
        prefix=("${TWO_CORES[@]}")
        label="2 cores"
    fi
    home="$work/home-$setting"
    ours=("${prefix[@]}" env HOME="$home" XDG_DATA_HOME="$home/data" "$cli" scan "$dir")
    fid=("${prefix[@]}" findimagedupes -R -q -f "$work/fingerprints-$setting.db" "$dir")

    time_process /dev/null "${ours[@]}"
    ours_first=$WALL ours_first_cpu=$CPU
    time_process "$work/fid1" "${fid[@]}"
    echo "first scan ($label): ours=${ours_first}s cpu=${ours_first_cpu}s findimagedupes=${WALL}s cpu=${CPU}s findimagedupes/ours=$(ratio "$WALL" "$ours_first")"

    median_process 5 /dev/null "${ours[@]}"
    ours_rescan=$WALL ours_rescan_cpu=$CPU
    median_process 5 "$work/fid2" "${fid[@]}"
    echo "rescan ($label, median of 5): ours=${ours_rescan}s cpu=${ours_rescan_cpu}s findimagedupes_with_db=${WALL}s cpu=${CPU}s findimagedupes/ours=$(ratio "$WALL" "$ours_rescan")"

    time_process "$work/jdupes" "${prefix[@]}" jdupes -r -q "$dir"
    jdupes_wall=$WALL jdupes_cpu=$CPU
    time_process "$work/fdupes" "${prefix[@]}" fdupes -r -q "$dir"
    echo "exact only ($label): jdupes=${jdupes_wall}s cpu=${jdupes_cpu}s fdupes=${WALL}s cpu=${CPU}s ours_first/jdupes=$(ratio "$ours_first" "$jdupes_wall") ours_first/fdupes=$(ratio "$ours_first" "$WALL")"
done

# Our exact groups against fdupes' groups, as sets of files (device and inode).
HOME="$work/home" XDG_DATA_HOME="$work/home/data" "$bench" --groups 6 "$dir" > "$work/ours"
python3 - "$work/ours" "$work/fdupes" <<'PY'
import json, os, sys

def key(path):
    st = os.stat(path)
    return (st.st_dev, st.st_ino) if st.st_size > 0 else None

def normalise(groups):
    result = set()
    for group in groups:
        files = {k for k in (key(p) for p in group) if k is not None}
        if len(files) > 1:
            result.add(frozenset(files))
    return result

ours = [json.loads(line[len("exact: "):]) for line in open(sys.argv[1], encoding="utf-8") if line.startswith("exact: ")]
fdupes, current = [], []
for line in open(sys.argv[2], encoding="utf-8", errors="surrogateescape"):
    line = line.rstrip("\n")
    if line:
        current.append(line)
    elif current:
        fdupes.append(current)
        current = []
if current:
    fdupes.append(current)
a, b = normalise(ours), normalise(fdupes)
verdict = "identical" if a == b else "DIFFERENT (ours only: %d, fdupes only: %d)" % (len(a - b), len(b - a))
print("exact groups vs fdupes: %s (ours=%d fdupes=%d)" % (verdict, len(a), len(b)))
sys.exit(0 if a == b else 1)
PY

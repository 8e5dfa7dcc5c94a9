#!/usr/bin/env bash
# Our scan beside other tools on the same tree, in the same run, one line per figure with the
# ratio:
#   - our first scan (fresh cache) and rescan (scan_bench) against findimagedupes' first run
#     (new fingerprint database) and its run with that database;
#   - our first scan against the floor: djpeg + sha256sum over the JPEGs with our parallelism,
#     and our rescan against `find -printf '%s %T@'` (both from bench/scan_floor.sh);
#   - jdupes and fdupes, which find exact duplicates only;
#   - whether our exact groups hold exactly the same sets of files as fdupes' groups (empty
#     files and hard links left out on both sides, as fdupes does).
# Installs the peer tools (bench/peer-packages.txt) when they are missing.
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
bench="$build/bench/scan_bench"
if [ ! -x "$bench" ]; then
    echo "scan_bench not found at $bench; build it first" >&2
    exit 1
fi

missing=()
while read -r pkg; do
    case "$pkg" in '' | '#'*) continue ;; esac
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done < "$here/peer-packages.txt"
if [ ${#missing[@]} -gt 0 ]; then
    SUDO=()
    [ "$(id -u)" -eq 0 ] || SUDO=(sudo)
    echo "Installing: ${missing[*]}" >&2
    "${SUDO[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "inf" }'; }
timed() { # timed OUTFILE COMMAND...: runs the command, its stdout into OUTFILE; prints seconds
    local out=$1 start
    shift
    start=$(now)
    "$@" > "$out"
    elapsed "$start" "$(now)"
}

files=$(find "$dir" -type f | wc -l)
bytes=$(find "$dir" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%.0f\n", s }')
echo "tree: files=$files bytes=$bytes jobs=$(nproc)"
# Everything below reads from the page cache.
find "$dir" -type f -print0 | xargs -0 -r cat > /dev/null

# Our first scan and rescan, the decode-and-hash floor and find.
floor_output=$("$here/scan_floor.sh" "$dir" "$bench")
value() { echo "$floor_output" | sed -n "$1" | head -1; }
ours_first=$(value '/^scan:/{s/.*seconds=\([0-9.]*\).*/\1/p;q}')
ours_rescan=$(value '/^scan:/{n;s/.*seconds=\([0-9.]*\).*/\1/p}')
floor=$(value 's/^floor: seconds=\([0-9.]*\).*/\1/p')
find_seconds=$(value 's/^find: seconds=\([0-9.]*\).*/\1/p')

fid_first=$(timed "$work/fid1" findimagedupes -R -q -f "$work/fingerprints.db" "$dir")
fid_again=$(timed "$work/fid2" findimagedupes -R -q -f "$work/fingerprints.db" "$dir")
jdupes_seconds=$(timed "$work/jdupes" jdupes -r -q "$dir")
fdupes_seconds=$(timed "$work/fdupes" fdupes -r -q "$dir")

echo "first scan: ours=${ours_first}s findimagedupes=${fid_first}s findimagedupes/ours=$(ratio "$fid_first" "$ours_first")"
echo "rescan: ours=${ours_rescan}s findimagedupes_with_db=${fid_again}s findimagedupes/ours=$(ratio "$fid_again" "$ours_rescan")"
echo "floor: ours_first=${ours_first}s djpeg+sha256sum=${floor}s ours/floor=$(ratio "$ours_first" "$floor")"
echo "rescan vs find: ours=${ours_rescan}s find=${find_seconds}s ours/find=$(ratio "$ours_rescan" "$find_seconds")"
echo "exact only: jdupes=${jdupes_seconds}s fdupes=${fdupes_seconds}s ours_first/jdupes=$(ratio "$ours_first" "$jdupes_seconds") ours_first/fdupes=$(ratio "$ours_first" "$fdupes_seconds")"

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

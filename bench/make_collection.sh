#!/usr/bin/env bash
# Writes a generated collection for the benchmarks into DIR (which must not exist yet):
#
#   bench/make_collection.sh DIR N          N camera-sized photos (12 and 24 MP JPEGs with EXIF,
#                                           a fifth portrait) in nested year/month folders, exact
#                                           copies in backup folders, resized exports and
#                                           re-encoded edits, and a few files of every format
#   bench/make_collection.sh --small DIR N  N tiny JPEGs in folders of 1000 (rescans of big trees)
#
# The tree holds no links and no empty files, so exact-duplicate tools can be compared on it.
# COLLECTION_MAKER names the generator (default: build/bench/collection_maker); JOBS its threads.
set -euo pipefail

mode=photos
if [ "${1:-}" = "--small" ]; then
    mode=small
    shift
fi
if [ $# -ne 2 ] || [ -e "$1" ] || ! [[ "$2" =~ ^[0-9]+$ ]]; then
    echo "usage: $0 [--small] DIR N   (DIR must not exist yet)" >&2
    exit 2
fi
dir=$1
count=$2
here=$(cd "$(dirname "$0")" && pwd)
maker=${COLLECTION_MAKER:-$here/../build/bench/collection_maker}
jobs=${JOBS:-3}
if [ ! -x "$maker" ]; then
    echo "collection_maker not found at $maker; build it first" >&2
    exit 1
fi

mkdir -p "$dir"
"$maker" "$mode" "$dir" "$count" "$jobs"

if [ "$mode" = photos ]; then
    # The formats the generator cannot write itself, from a few of its PNGs.
    mkdir -p "$dir/Formate/Animiert" "$dir/Formate/Handy"
    n=0
    for png in "$dir"/Formate/bild_*.png; do
        [ -e "$png" ] || break
        base=$(basename "$png" .png)
        convert "$png" -resize 800x800 "$dir/Formate/Animiert/$base.gif"
        heif-enc -q 80 -o "$dir/Formate/Handy/$base.heic" "$png" > /dev/null
        if [ $((n % 2)) -eq 0 ]; then
            cp "$dir/Formate/Handy/$base.heic" "$dir/Formate/Handy/${base}_kopie.HEIC"
            cp "$dir/Formate/Animiert/$base.gif" "$dir/Formate/Animiert/${base}_kopie.gif"
        fi
        n=$((n + 1))
        [ "$n" -lt 4 ] || break
    done
fi

files=$(find "$dir" -type f | wc -l)
bytes=$(du -sb "$dir" | cut -f1)
echo "collection: dir=$dir files=$files bytes=$bytes"

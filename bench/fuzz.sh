#!/usr/bin/env bash
# Hostile input for a bounded time: the hand-built hostile files once, then rounds until SECONDS
# have passed; a round that has begun is finished, so the run may end a round later. Each round
# (with a new random seed) runs decode_robustness_bench on mutants of every image seed, then on
# damaged scan caches (two scans of a small tree each), quarantine trees of odd names and links
# (summary, portions deleted and restored) and settings stores of wrong types (a window starts on
# each). The bench runs every file in worker processes; a crash, hang or broken rule keeps its
# file under the round's findings folder.
#
#   bench/fuzz.sh SECONDS [DECODE_ROBUSTNESS_BENCH]
#
# FUZZ_JOBS worker processes (default 2), FUZZ_MUTATIONS mutants per seed and round (default 20).
# Last line: robustness: files=N caches=K trees=T settings=G anomalies=A crashes=C hangs=H
# seconds=S (files: image files; anomalies: results that break their target's rules, such as a
# file outside the quarantine changed); exit status 1 on any crash, hang or anomaly.
set -euo pipefail

if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]]; then
    echo "usage: $0 SECONDS [path/to/decode_robustness_bench]" >&2
    exit 2
fi
limit=$1
here=$(cd "$(dirname "$0")" && pwd)
bench=${2:-${DECODE_ROBUSTNESS_BENCH:-$here/../build/bench/decode_robustness_bench}}
if [ ! -x "$bench" ]; then
    echo "no $bench; build the project first" >&2
    exit 2
fi
jobs=${FUZZ_JOBS:-2}
mutations=${FUZZ_MUTATIONS:-20}

files=0
caches=0
trees=0
settings=0
anomalies=0
crashes=0
hangs=0
start=$(date +%s.%N)
elapsed() { awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }

# Adds the counts of one bench run's last lines to the totals; $2 names the counter of its files.
add_round() {
    local line count
    line=$(grep '^robustness: ' "$1" | tail -n 1)
    if [ -z "$line" ]; then
        echo "fuzz: a round ended without its totals line" >&2
        crashes=$((crashes + 1))
        return
    fi
    count=$(sed -E 's/.* files=([0-9]+).*/\1/' <<<"$line")
    printf -v "$2" '%d' $((${!2} + count))
    anomalies=$((anomalies + $(grep '^anomalies: ' "$1" | tail -n 1 | sed -E 's/anomalies: ([0-9]+)/\1/')))
    grep -E '^(anomaly|crash|hang): ' "$1" >&2 || true
    crashes=$((crashes + $(sed -E 's/.* crashes=([0-9]+).*/\1/' <<<"$line")))
    hangs=$((hangs + $(sed -E 's/.* hangs=([0-9]+).*/\1/' <<<"$line")))
}

# Seeds are made once (the first run writes them), findings are kept only where there are any.
work=$(mktemp -d "${TMPDIR:-/tmp}/fuzz-XXXXXX")
log="$work/log"
"$bench" --special --jobs "$jobs" --work "$work/special" >"$log" 2>&1 || true
add_round "$log" files
shopt -s nullglob
seeds=("$work/special/seeds"/*)
if [ ${#seeds[@]} -eq 0 ]; then
    echo "fuzz: no seeds were written" >&2
    exit 2
fi
round=0
while awk -v e="$(elapsed)" -v l="$limit" 'BEGIN { exit !(e < l) }'; do
    round=$((round + 1))
    for target in image cache quarantine settings; do
        dir="$work/round$round-$target"
        if [ "$target" = image ]; then
            "$bench" --mutations "$mutations" --jobs "$jobs" --random-seed "$round" --work "$dir" \
                "${seeds[@]}" >"$log" 2>&1 || true
        else
            "$bench" --target "$target" --mutations "$mutations" --jobs "$jobs" --random-seed "$round" \
                --work "$dir" >"$log" 2>&1 || true
        fi
        case $target in
        image) add_round "$log" files ;;
        cache) add_round "$log" caches ;;
        quarantine) add_round "$log" trees ;;
        settings) add_round "$log" settings ;;
        esac
        grep -E '^(slowest|memory): ' "$log" | sed "s/^/round $round $target: /" >&2
        findings=("$dir/findings"/*)
        [ ${#findings[@]} -eq 0 ] && rm -rf "$dir"
    done
done
if [ "$crashes" -eq 0 ] && [ "$hangs" -eq 0 ] && [ "$anomalies" -eq 0 ]; then
    rm -rf "$work"
else
    echo "fuzz: findings kept under $work" >&2
fi
echo "robustness: files=$files caches=$caches trees=$trees settings=$settings anomalies=$anomalies" \
    "crashes=$crashes hangs=$hangs seconds=$(elapsed)"
[ "$crashes" -eq 0 ] && [ "$hangs" -eq 0 ] && [ "$anomalies" -eq 0 ]

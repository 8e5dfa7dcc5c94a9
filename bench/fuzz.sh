#!/usr/bin/env bash
# Hostile input for a bounded time: the hand-built hostile files once, then rounds of mutants of
# every seed (each round with a new random seed) until SECONDS have passed; a round that has begun
# is finished, so the run may end a round later. Each round runs decode_robustness_bench with its
# worker processes; a crash or hang keeps its file under the round's findings folder.
#
#   bench/fuzz.sh SECONDS [DECODE_ROBUSTNESS_BENCH]
#
# FUZZ_JOBS worker processes (default 2), FUZZ_MUTATIONS mutants per seed and round (default 20).
# Last line: robustness: files=N crashes=C hangs=H seconds=S; exit status 1 on any crash or hang.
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
crashes=0
hangs=0
start=$(date +%s.%N)
elapsed() { awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }

# Adds the counts of one bench run's last line to the totals.
add_round() {
    local line
    line=$(grep '^robustness: ' "$1" | tail -n 1)
    if [ -z "$line" ]; then
        echo "fuzz: a round ended without its totals line" >&2
        crashes=$((crashes + 1))
        return
    fi
    files=$((files + $(sed -E 's/.* files=([0-9]+).*/\1/' <<<"$line")))
    crashes=$((crashes + $(sed -E 's/.* crashes=([0-9]+).*/\1/' <<<"$line")))
    hangs=$((hangs + $(sed -E 's/.* hangs=([0-9]+).*/\1/' <<<"$line")))
}

# Seeds are made once (the first run writes them), findings are kept only where there are any.
work=$(mktemp -d "${TMPDIR:-/tmp}/fuzz-XXXXXX")
log="$work/log"
"$bench" --special --jobs "$jobs" --work "$work/special" >"$log" 2>&1 || true
add_round "$log"
shopt -s nullglob
seeds=("$work/special/seeds"/*)
if [ ${#seeds[@]} -eq 0 ]; then
    echo "fuzz: no seeds were written" >&2
    exit 2
fi
round=0
while awk -v e="$(elapsed)" -v l="$limit" 'BEGIN { exit !(e < l) }'; do
    round=$((round + 1))
    "$bench" --mutations "$mutations" --jobs "$jobs" --random-seed "$round" --work "$work/round$round" \
        "${seeds[@]}" >"$log" 2>&1 || true
    add_round "$log"
    grep -E '^(slowest|memory): ' "$log" | sed "s/^/round $round: /" >&2
    findings=("$work/round$round/findings"/*)
    [ ${#findings[@]} -eq 0 ] && rm -rf "$work/round$round"
done
if [ "$crashes" -eq 0 ] && [ "$hangs" -eq 0 ]; then
    rm -rf "$work"
else
    echo "fuzz: findings kept under $work" >&2
fi
echo "robustness: files=$files crashes=$crashes hangs=$hangs seconds=$(elapsed)"
[ "$crashes" -eq 0 ] && [ "$hangs" -eq 0 ]

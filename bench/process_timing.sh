# Sourced by the benchmark scripts: times commands as whole processes, every side the same way
# (wall clock around the process, CPU time of the process and its children from /usr/bin/time),
# on all cores and on two (taskset -c 0,1).

# time_process OUT COMMAND...: runs the command once, its stdout into OUT and its stderr away
# (progress lines); sets WALL and CPU (user + sys) in seconds.
time_process() {
    local out=$1 times start end
    shift
    times=$(mktemp)
    start=$(date +%s.%N)
    /usr/bin/time -f '%U %S' -o "$times" "$@" > "$out" 2> /dev/null
    end=$(date +%s.%N)
    WALL=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    CPU=$(tail -1 "$times" | awk '{ printf "%.2f", $1 + $2 }')
    rm -f "$times"
}

# median_process RUNS OUT COMMAND...: the median WALL and CPU of RUNS runs (for short runs,
# where one draw says little on a shared machine).
median_process() {
    local runs=$1 out=$2 walls=() cpus=() i
    shift 2
    for ((i = 0; i < runs; ++i)); do
        time_process "$out" "$@"
        walls+=("$WALL")
        cpus+=("$CPU")
    done
    WALL=$(printf '%s\n' "${walls[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    CPU=$(printf '%s\n' "${cpus[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
}

# On two cores: the prefix for a command.
TWO_CORES=(taskset -c 0,1)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "inf" }'; }

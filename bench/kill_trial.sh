#!/usr/bin/env bash
# SIGKILL trial of the file-operation worker in all three directions (within one volume, from the
# work folder to another volume and back; the trash is left out): KILLS kills each, at random
# moments of a quarantine run in a child process, each followed by an unkilled run over the same
# list. Nothing may be lost or damaged and no temporary copy may survive the next run.
#
#   bench/kill_trial.sh [KILLS] [OTHER_VOLUME_FOLDER] [KILL_TRIAL_BENCH]
#
# Defaults: 100 kills per direction, /dev/shm, build/bench/kill_trial_bench. The work folder is
# the current folder; it and the other folder must lie on different volumes.
set -euo pipefail

kills=${1:-100}
other=${2:-/dev/shm}
here=$(cd "$(dirname "$0")" && pwd)
bench=${3:-${KILL_TRIAL_BENCH:-$here/../build/bench/kill_trial_bench}}
if [ ! -x "$bench" ]; then
    echo "no $bench; build the project first (ninja -C build kill_trial_bench)" >&2
    exit 2
fi

status=0
for direction in same to-other from-other; do
    "$bench" --kills "$kills" --direction "$direction" --other "$other" || status=1
done
exit "$status"

#!/usr/bin/env bash
# SIGKILL trial of the undo in three directions (within one volume, back from another volume, out
# of the trash): KILLS kills each, at random moments of an undo in a child process, each followed
# by a second, unkilled undo of the same protocol. Nothing may be lost or be at neither place, and
# the second undo must finish the job: every photo back, nothing left in the tree or the trash.
#
#   bench/undo_kill_trial.sh [KILLS] [OTHER_VOLUME_FOLDER] [UNDO_KILL_TRIAL_BENCH]
#
# Defaults: 100 kills per direction, /dev/shm, build/bench/undo_kill_trial_bench. The work folder
# is the current folder; it and the other folder must lie on different volumes.
set -euo pipefail

kills=${1:-100}
other=${2:-/dev/shm}
here=$(cd "$(dirname "$0")" && pwd)
bench=${3:-${UNDO_KILL_TRIAL_BENCH:-$here/../build/bench/undo_kill_trial_bench}}
if [ ! -x "$bench" ]; then
    echo "no $bench; build the project first (ninja -C build undo_kill_trial_bench)" >&2
    exit 2
fi

status=0
for direction in same from-other trash; do
    "$bench" --kills "$kills" --direction "$direction" --other "$other" || status=1
done
exit "$status"

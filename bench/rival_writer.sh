#!/usr/bin/env bash
# Rival-writer trial of the move across volumes, with both kinds of rival: one that opens the
# photo and then prepares and writes its new version, and one that has the version ready before
# it opens the photo. Each runs until the rival has made REWRITES rewrites; no version may end in
# a file without a name.
#
#   bench/rival_writer.sh [REWRITES] [OTHER_VOLUME_FOLDER] [RIVAL_WRITER_BENCH]
#
# Defaults: 2000 rewrites per kind, /dev/shm, build/bench/rival_writer_bench. The work folder is
# the current folder; it and the other folder must lie on different volumes.
set -euo pipefail

rewrites=${1:-2000}
other=${2:-/dev/shm}
here=$(cd "$(dirname "$0")" && pwd)
bench=${3:-${RIVAL_WRITER_BENCH:-$here/../build/bench/rival_writer_bench}}
if [ ! -x "$bench" ]; then
    echo "no $bench; build the project first (ninja -C build rival_writer_bench)" >&2
    exit 2
fi

status=0
"$bench" --rewrites "$rewrites" --other "$other" || status=1
"$bench" --rewrites "$rewrites" --other "$other" --prepare-first || status=1
exit "$status"

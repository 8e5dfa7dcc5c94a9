#!/usr/bin/env bash
# Runs the journey through the real window on a virtual X display with user folders of its own.
# Extra arguments go to the test program; LICHTSIEB_JOURNEY_SCREENSHOTS=DIR saves its screenshots.
#
#   tests/journey/run_journey.sh JOURNEY_PROGRAM [ARGUMENTS...]
set -u
program="$1"
shift

source "$(dirname "$0")/../app/x_session_env.sh"
# A window manager-less display as wide as the window's initial size, with room below it.
timeout 280 xvfb-run -a -s "-screen 0 1600x1000x24" "$program" "$@"

#!/usr/bin/env bash
# Screenshots of the real window for the README: runs the journey through the window (scan,
# exact groups, quarantine, quarantine manager, similar view, help) on a virtual display with user
# folders of its own, and saves what the screen shows at each step.
#
#   scripts/screenshots.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
out=$(mkdir -p "${2:-$here/../docs/screenshots}" && cd "${2:-$here/../docs/screenshots}" && pwd)
LICHTSIEB_JOURNEY_SCREENSHOTS="$out" bash "$here/../tests/journey/run_journey.sh" "$build/tests/journey_tst_journey"

#!/usr/bin/env bash
# Builds the Debian package of a build folder (cpack), shows its dependencies, runs lintian on it
# (an error fails), lets apt resolve the dependencies without installing anything, and starts the
# packaged program and command line from the unpacked package.
#
#   scripts/check-package.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/out" > "$work/cpack.log") || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/*.deb)
echo "package: $(basename "$deb")"
dpkg-deb -f "$deb" Package Version Depends Recommends
# Every tag lintian reports is shown; an error, or lintian failing to run, fails.
command -v lintian > /dev/null || { echo "lintian: not installed (scripts/install-deps.sh installs it)"; exit 1; }
lintian_status=0
lintian --allow-root --fail-on error "$deb" > "$work/lintian.log" 2>&1 || lintian_status=$?
cat "$work/lintian.log"
if [ "$lintian_status" -ne 0 ] || grep -q '^E: ' "$work/lintian.log"; then
    echo "lintian: the package has errors (exit $lintian_status)"
    exit 1
fi
echo "lintian: no error"
# apt resolves the dependencies on this system's package lists; nothing is installed. Without
# package lists (a machine that never ran apt-get update) there is nothing to resolve against.
if [ -n "$(apt-cache policy libqt6core6 2>/dev/null | sed -n 's/^ *Candidate: *//p' | grep -v none)" ]; then
    apt-get install --simulate -qq "$deb" > "$work/simulate.log" 2>&1 || { cat "$work/simulate.log"; exit 1; }
    echo "apt: dependencies resolve"
else
    echo "apt: no package lists, dependencies not resolved"
fi
dpkg-deb -x "$deb" "$work/root"
"$work/root/usr/bin/lichtsieb-cli" --help > /dev/null
echo "lichtsieb-cli: starts"
bash "$here/../tests/app/smoke_start.sh" "$work/root/usr/bin/lichtsieb" | tail -1

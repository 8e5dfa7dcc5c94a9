#!/usr/bin/env bash
# The one list of Debian packages that building, running, testing and benchmarking need.
#
#   scripts/install-deps.sh [--bench]
#
# --bench adds what only benchmarks use, from the lists under bench/: the tools that
# bench/compare_peers.sh measures beside ours (peer-packages.txt) and the real photos that
# bench/matching_quality reads (wallpaper-packages.txt). The normal install and CI go without them.
set -euo pipefail

PACKAGES=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-image-formats-plugins qt6-translations-l10n libgl-dev
    libheif-dev libheif-examples
    libexiv2-dev
    libsqlite3-dev
    libssl-dev
    libjpeg62-turbo-dev libjpeg-turbo-progs
    libtiff-dev
    xvfb xauth x11-utils imagemagick fonts-dejavu-core
    dpkg-dev file desktop-file-utils
    # What the checks of the package need: lintian, the metainfo validator, man and col.
    lintian appstream man-db bsdextrautils
)

case "${1:-}" in
'') ;;
--bench)
    bench=$(cd "$(dirname "$0")/../bench" && pwd)
    for list in "$bench/peer-packages.txt" "$bench/wallpaper-packages.txt"; do
        while read -r pkg; do
            case "$pkg" in '' | '#'*) continue ;; esac
            PACKAGES+=("$pkg")
        done < "$list"
    done
    ;;
*)
    echo "usage: $0 [--bench]" >&2
    exit 2
    ;;
esac

missing=()
for pkg in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$pkg")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
    SUDO=(sudo)
fi
echo "Installing: ${missing[*]}"
"${SUDO[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"

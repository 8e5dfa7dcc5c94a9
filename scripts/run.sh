#!/usr/bin/env bash
# Installs what is missing, builds the Release program (only the window and what it links) and
# starts it in the home folder, as a desktop launcher would: the protocols of its runs land there
# and not in the checkout.
set -euo pipefail
checkout=$(cd "$(dirname "$0")/.." && pwd)
cd "$checkout"
scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build-release --target lichtsieb
cd "$HOME"
exec "$checkout/build-release/app/lichtsieb" "$@"

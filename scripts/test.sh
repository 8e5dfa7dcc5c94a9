#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
#   scripts/test.sh             the normal build (build-test)
#   scripts/test.sh --sanitize  everything built with AddressSanitizer and UndefinedBehaviorSanitizer
#                               (build-test-sanitize); the first report fails its test
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build-test
options=()
case "${1:-}" in
    "") ;;
    --sanitize)
        build_dir=build-test-sanitize
        options=(-DLICHTSIEB_SANITIZE=ON)
        ;;
    *)
        echo "usage: $0 [--sanitize]" >&2
        exit 2
        ;;
esac

scripts/install-deps.sh
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLICHTSIEB_WERROR=ON "${options[@]}"
cmake --build "$build_dir"
cd "$build_dir"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)"

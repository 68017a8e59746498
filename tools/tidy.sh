#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over every tracked C++ source, against the
# compile commands of a configured build (default build/, which ./test.sh leaves). Any
# finding fails the run.
#
#   tools/tidy.sh [BUILD-DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/setup.sh
tessik_ensure_packages "${TESSIK_FORMAT_PACKAGES[@]}"
build=${1:-build}
[ -f "$build/compile_commands.json" ] || cmake --preset release >/dev/null
# GCC's own warning options in the compile commands mean nothing to clang.
git ls-files -z '*.cpp' | xargs -0 run-clang-tidy -p "$build" -quiet -j"$(nproc)" \
  -extra-arg=-Wno-unknown-warning-option

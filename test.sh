#!/usr/bin/env bash
# Installs what is missing, builds into build/ and runs every test; then builds the same
# suite with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ and runs it
# again there. Any sanitizer finding ends its test with a failure, and so fails this script.
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup.sh
tessik_ensure_packages "${TESSIK_PACKAGES[@]}" "${TESSIK_PACKAGING_PACKAGES[@]}" \
  "${TESSIK_FILESYSTEM_PACKAGES[@]}"
tessik_build release
ctest --preset release -j"$(nproc)"

# Optimised, so that the large-file tests keep their pace, but with assertions on; every
# child that a test starts (tessik-batch among them) inherits the sanitizers' options that
# the preset sets.
tessik_build asan
ctest --preset asan -j"$(nproc)"

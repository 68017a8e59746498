#!/usr/bin/env bash
# Installs what is missing, builds into build/ and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup.sh
tessik_ensure_packages "${TESSIK_PACKAGES[@]}"
tessik_build build
ctest --test-dir build --output-on-failure -j"$(nproc)"

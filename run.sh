#!/usr/bin/env bash
# Installs what is missing, builds into build/ and starts Tessik.
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup.sh
tessik_ensure_packages "${TESSIK_PACKAGES[@]}"
# Only the two programs: the tests are ./test.sh's business.
TESSIK_TARGETS="tessik tessik-batch" tessik_build build
exec build/tessik "$@"

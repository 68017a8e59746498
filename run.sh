#!/usr/bin/env bash
# Installs what is missing, builds into build/ and starts Tessik in the caller's directory
# (where a file spec such as *.txt is meant to search).
set -euo pipefail
checkout=$(cd "$(dirname "$0")" && pwd)
(
  cd "$checkout"
  source tools/setup.sh
  tessik_ensure_packages "${TESSIK_PACKAGES[@]}"
  # Only the two programs: the tests are ./test.sh's business.
  TESSIK_TARGETS="tessik tessik-batch" tessik_build release
)
exec "$checkout/build/tessik" "$@"

#!/usr/bin/env bash
# Installs what is missing, builds into build/ and starts Tessik.
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup.sh
tessik_ensure_packages "${TESSIK_PACKAGES[@]}"
tessik_build build -DTESSIK_BUILD_TESTS=OFF
if [ ! -x build/tessik ]; then
  echo "The dialog is not built yet; build/tessik-batch runs a search from the shell." >&2
  exit 1
fi
exec build/tessik "$@"

#!/usr/bin/env bash
# run.sh RUN-SCRIPT: copies run.sh into a scratch checkout whose set-up and build do
# nothing and whose "tessik" reports its working directory, starts it from elsewhere
# through a relative path, and checks that Tessik started in the caller's directory.
set -euo pipefail
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/checkout/tools" "$scratch/checkout/build" "$scratch/caller dir"
cp "$1" "$scratch/checkout/run.sh"
cat >"$scratch/checkout/tools/setup.sh" <<'STUB'
TESSIK_PACKAGES=()
tessik_ensure_packages() { :; }
tessik_build() { [ "$PWD" = "$CHECKOUT" ] || { echo "built in $PWD" >&2; exit 1; }; }
STUB
printf '#!/bin/sh\npwd\n' >"$scratch/checkout/build/tessik"
chmod +x "$scratch/checkout/run.sh" "$scratch/checkout/build/tessik"
cd "$scratch/caller dir"
started=$(CHECKOUT="$scratch/checkout" ../checkout/run.sh)
if [ "$started" != "$scratch/caller dir" ]; then
  echo "tessik started in '$started', not in '$scratch/caller dir'" >&2
  exit 1
fi

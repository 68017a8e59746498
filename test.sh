#!/usr/bin/env bash
# Installs what is missing, builds into build/ and runs every test; then builds the same
# suite with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ and runs it
# again there. Any sanitizer finding ends its test with a failure, and so fails this script.
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup.sh
tessik_ensure_packages "${TESSIK_PACKAGES[@]}" "${TESSIK_PACKAGING_PACKAGES[@]}" \
  "${TESSIK_FILESYSTEM_PACKAGES[@]}"
tessik_build build
ctest --test-dir build --output-on-failure --no-tests=error -j"$(nproc)"

# Optimised, so that the large-file tests keep their pace, but with assertions on.
tessik_build build-asan -DTESSIK_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g"
# Every child that a test starts (tessik-batch among them) inherits these.
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tools/lsan-suppressions.txt:print_suppressions=0
ctest --test-dir build-asan --output-on-failure --no-tests=error -j"$(nproc)"

#!/usr/bin/env bash
# Runs every differential fuzz target for SECONDS (default 60), all at once.
#
#   tools/fuzz.sh [SECONDS [PROCESSES-PER-TARGET]]
#
# Builds the targets with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# into build-fuzz/. Each target starts from its seeds and regression inputs in
# fuzz/corpus/<target>/ and keeps what it finds in build-fuzz/corpus/<target>/; an input
# that crashes or shows a difference is left in build-fuzz/findings/<target>/ and fails the
# run. Copy such an input into fuzz/corpus/<target>/ once the fault is mended, so that every
# ctest replays it. At the end one line per target gives its executions and findings.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/setup.sh
tessik_ensure_packages "${TESSIK_PACKAGES[@]}" "${TESSIK_FUZZ_PACKAGES[@]}"

seconds=${1:-60}
processes=${2:-1}
targets=(piece_reader pattern scan_file split_file_spec)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"

rm -rf build-fuzz/logs
mkdir -p build-fuzz/logs
for target in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$target" "build-fuzz/findings/$target"
  for ((process = 1; process <= processes; ++process)); do
    # A finding ends this process only; its log and artifact tell the rest.
    "build-fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$target/" \
      "build-fuzz/corpus/$target" "fuzz/corpus/$target" \
      >"build-fuzz/logs/$target.$process.log" 2>&1 &
  done
done
wait || true

status=0
for target in "${targets[@]}"; do
  execs=0
  for log in build-fuzz/logs/"$target".*.log; do
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
    execs=$((execs + ${n:-0}))
  done
  findings=$(find "build-fuzz/findings/$target" -type f | wc -l)
  corpus=$(find "build-fuzz/corpus/$target" -type f | wc -l)
  printf '%-16s %d s x %d  execs %d  corpus %d  findings %d\n' "$target" "$seconds" \
    "$processes" "$execs" "$corpus" "$findings"
  if [ "$findings" -ne 0 ]; then
    status=1
    grep -h -m1 -E 'DIFFERENCE|ERROR: (Address|Leak)Sanitizer|runtime error|deadly signal' \
      build-fuzz/logs/"$target".*.log || true
  fi
done
exit "$status"

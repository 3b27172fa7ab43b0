#!/usr/bin/env bash
# Builds the fuzz preset and runs each libFuzzer target for SECONDS (default 5) from its seed
# corpus in fuzz/corpus/. New inputs go to build/fuzz/corpus/, so the repository's seeds stay
# small; a crash leaves its input in build/fuzz/crashes/ and fails the script.
#   scripts/fuzz.sh [SECONDS] [TARGET...]     e.g. scripts/fuzz.sh 3600 effect_fuzzer
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
[ $# -gt 0 ] && shift
targets=(effect_fuzzer png_fuzzer table_fuzzer color_fuzzer)
[ $# -gt 0 ] && targets=("$@")
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
mkdir -p build/fuzz/crashes
status=0
for target in "${targets[@]}"; do
  seeds=fuzz/corpus/${target%_fuzzer}
  work=build/fuzz/corpus/${target%_fuzzer}
  mkdir -p "$work"
  echo "== fuzz $target for ${seconds} s"
  if ! build/fuzz/bin/"$target" -max_total_time="$seconds" -max_len=4096 -timeout=20 \
      -print_final_stats=1 -artifact_prefix=build/fuzz/crashes/"$target"- \
      "$work" "$seeds" >build/fuzz/"$target".log 2>&1; then
    tail -n 40 build/fuzz/"$target".log
    status=1
  fi
  grep -E '^stat::number_of_executed_units|^Done' build/fuzz/"$target".log || true
done
exit $status

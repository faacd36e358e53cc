#!/usr/bin/env bash
# Runs every test program of a build whole, its cases in a shuffled order, once per seed:
#   bash scripts/shuffle.sh [build folder] [seed ...]
# (by default build/ and seeds 1 2 3). Stops at the first program that fails.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$top/build}"
shift || true
seeds=("$@")
[ ${#seeds[@]} -gt 0 ] || seeds=(1 2 3)
cd "$build/bin"
for program in *_tests; do
  for seed in "${seeds[@]}"; do
    start=$(date +%s)
    if ! "./$program" --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1 >"/tmp/shuffle-$program-$seed.log" 2>&1; then
      echo "$program seed $seed: FAILED (see /tmp/shuffle-$program-$seed.log)"
      exit 1
    fi
    echo "$program seed $seed: passed in $(( $(date +%s) - start )) s"
  done
done

#!/usr/bin/env bash
# Runs every fuzz target of a built fuzz preset for a bounded time, from the seed corpus in the
# tree, and prints the executions each ran. Builds nothing.
# Usage: fuzz/run.sh BUILD_DIR [SECONDS [TARGET...]]   (30 seconds a target by default; every
# target, or those named: explode implode archive zcfg paths script dosbox cdimage)
# Exit status: 0 when no target found anything, 1 on a finding (the input is kept in
# BUILD_DIR/fuzz-findings/<target>/), 2 for bad usage or a missing target.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: fuzz/run.sh BUILD_DIR [SECONDS [TARGET...]]}
seconds=${2:-30}
targets=(explode implode archive zcfg paths script dosbox cdimage)
if [[ $# -gt 2 ]]; then
  targets=("${@:3}")
fi

[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "fuzz/run.sh: SECONDS must be a whole number" >&2; exit 2; }
build=$(cd "$build" 2>/dev/null && pwd) || { echo "fuzz/run.sh: no build directory $1" >&2; exit 2; }

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
summary=()
for target in "${targets[@]}"; do
  binary="$build/fuzz/fuzz_$target"
  if [[ ! -x "$binary" ]]; then
    echo "fuzz/run.sh: $binary is not built" >&2
    status=2
    continue
  fi
  # The seeds stay as they are; what a run learns goes to a scratch corpus that comes first.
  work="$build/fuzz-corpus/$target"
  findings="$build/fuzz-findings/$target"
  log="$build/fuzz-logs/$target.log"
  mkdir -p "$work" "$findings" "$(dirname "$log")"
  # The targets' scratch trees go there too, so that a run that ends on a finding leaves none;
  # in memory where there is a tmpfs, since the writers under test sync what they write.
  scratch=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
  echo "== fuzz_$target: $seconds s" >&2
  (cd "$scratch" && TMPDIR="$scratch" "$binary" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$findings/" "$work" "$here/corpus/$target") >"$log" 2>&1
  rc=$?
  rm -rf "$scratch"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [[ $rc -ne 0 ]]; then
    echo "fuzz_$target: FINDING (exit $rc, after ${runs:-?} executions); log $log, input in $findings/" >&2
    grep -E 'FUZZ FINDING|ERROR: (Address|Undefined|libFuzzer)|runtime error|SUMMARY' "$log" | head -n 5 >&2
    summary+=("fuzz_$target: FINDING after ${runs:-?} executions")
    status=1
  else
    summary+=("fuzz_$target: ${runs:-?} executions in $seconds s, no finding")
  fi
done

printf '%s\n' "${summary[@]}"
exit $status

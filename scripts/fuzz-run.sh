#!/usr/bin/env bash
# fuzz-run.sh BUILD_DIR SECONDS: builds the fuzz preset in BUILD_DIR, runs the
# inputs of fuzz/regressions/TARGET once, then every fuzz target at the same
# time for SECONDS from fuzz/corpus/TARGET plus BUILD_DIR/corpus/TARGET (where
# new inputs go, so the committed corpus stays as it is). Fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
seconds=$2
werror=OFF
[ "${CI:-}" = true ] && werror=ON

echo "=== fuzz ($seconds s a target, in $build)"
cmake --preset fuzz -B "$build" -DOPX_WERROR=$werror >/dev/null
cmake --build "$build"

targets=()
for corpus in fuzz/corpus/*/; do targets+=("$(basename "$corpus")"); done

failed=0
for target in "${targets[@]}"; do
  regressions=fuzz/regressions/$target
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    "$build/fuzz/${target}_fuzz" "$regressions"/* >"$build/$target-regressions.log" 2>&1 || {
      echo "$target: a regression input fails again"; tail -n 30 "$build/$target-regressions.log"; failed=1; }
  fi
done

pids=()
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target" "$build/findings"
  "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$target-" "$build/corpus/$target" "fuzz/corpus/$target" \
    >"$build/$target.log" 2>&1 &
  pids+=($!)
done
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "$target: $(grep -E '^#[0-9]+.*DONE' "$build/$target.log" | tail -n 1)"
  else
    echo "$target: FINDING (input in $build/findings)"
    tail -n 40 "$build/$target.log"
    failed=1
  fi
done
exit $failed

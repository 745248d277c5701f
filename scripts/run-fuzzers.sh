#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for the given number of seconds, starting from the
# seed inputs in fuzz/corpus/<name>/. Fails when a target finds a crash, a leak or a hang.
set -euo pipefail

build_dir=$(cd "${1:?fuzz build folder}" && pwd)
seconds=${2:-30}
top=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

export LSAN_OPTIONS="suppressions=$top/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

status=0
for target in "$build_dir"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target"); name=${name#fuzz_}
  corpus="$scratch/$name"
  mkdir -p "$corpus"
  seeds="$top/fuzz/corpus/$name"
  echo "== fuzzing $name for ${seconds}s"
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$scratch/$name-" "$corpus")
  [ -d "$seeds" ] && args+=("$seeds")
  if ! (cd "$scratch" && "$target" "${args[@]}" 2>"$scratch/$name.log"); then
    tail -n 60 "$scratch/$name.log"
    status=1
  else
    tail -n 2 "$scratch/$name.log"
  fi
done
exit $status

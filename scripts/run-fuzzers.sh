#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for the given number of seconds, starting from the
# seed inputs in fuzz/corpus/<name>/. Fails when a target finds a crash, a leak or a hang, when
# any sanitizer reports something (even a report that let the run go on), and when libFuzzer
# gives up on leak detection, since from then on leaks would pass unseen.
# A third argument runs only the targets whose names match that shell pattern. FUZZ_JOBS targets
# run at once (half the processors unless set, at least one): each is one process, and the whole
# run lasts about the targets' count times the seconds over that number. Each target's line in the
# summary gives its runs and its execution rate, so a target that became slow is seen in the log.
set -euo pipefail

build_dir=$(cd "${1:?fuzz build folder}" && pwd)
seconds=${2:-30}
only=${3:-*}
jobs=${FUZZ_JOBS:-$(( $(nproc) / 2 ))}
[ "$jobs" -ge 1 ] || jobs=1
top=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

export LSAN_OPTIONS="suppressions=$top/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

# What a sanitizer or libFuzzer writes when something went wrong.
reports='ERROR: [A-Za-z]*Sanitizer|WARNING: [A-Za-z]*Sanitizer|runtime error:|SUMMARY: [A-Za-z]*Sanitizer'
reports+='|==[0-9]+==ERROR|deadly signal|libFuzzer disabled leak detection|ERROR: libFuzzer'

# Fuzzes one target; its log and its verdict ("ok" or "failed") go to the scratch folder.
run_one() {
  local target=$1 name=$2
  local corpus="$scratch/$name" seeds="$top/fuzz/corpus/$name" log="$scratch/$name.log"
  mkdir -p "$corpus"
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$scratch/$name-" "$corpus")
  [ -d "$seeds" ] && args+=("$seeds")
  local result=0
  (cd "$scratch" && "$target" "${args[@]}" 2>"$log") || result=$?
  if [ "$result" -ne 0 ] || grep -Eq "$reports" "$log"; then
    echo failed >"$scratch/$name.verdict"
  else
    echo ok >"$scratch/$name.verdict"
  fi
}

names=()
for target in "$build_dir"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target"); name=${name#fuzz_}
  # shellcheck disable=SC2053
  [[ $name == $only ]] || continue
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  echo "== fuzzing $name for ${seconds}s"
  run_one "$target" "$name" &
  names+=("$name")
done
wait

failed=()
for name in "${names[@]}"; do
  log="$scratch/$name.log"
  if [ "$(cat "$scratch/$name.verdict" 2>/dev/null)" != ok ]; then
    echo "== $name FAILED"
    grep -E -m 5 "$reports" "$log" || true
    tail -n 60 "$log"
    for artifact in "$scratch/$name"-*; do
      [ -f "$artifact" ] && echo "input: $(basename "$artifact") $(od -An -tx1 -N64 "$artifact" | tr -d '\n')"
    done
    failed+=("$name")
  else
    # libFuzzer's last line reads "Done N runs in S second(s)"; the rate is the one to watch.
    done_line=$(grep -E "^Done [0-9]+ runs" "$log" | tail -n 1)
    runs=$(sed -E 's/^Done ([0-9]+) runs in ([0-9]+).*/\1/' <<<"$done_line")
    secs=$(sed -E 's/^Done ([0-9]+) runs in ([0-9]+).*/\2/' <<<"$done_line")
    [ "${secs:-0}" -gt 0 ] 2>/dev/null || secs=1
    echo "== $name: ${done_line:-no runs reported}; $(( ${runs:-0} / secs )) execs/s"
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "failed: ${failed[*]}"; exit 1; }

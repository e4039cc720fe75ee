#!/usr/bin/env bash
# floodsum in the real host, each test in fresh octave-cli processes.
#
#   run_robustness.sh cases OCTAVE_CLI MODULE_DIR WORK_DIR [JOBS]
# runs every case of robustness_case.m in its own octave-cli, JOBS at a time,
# so that a crash of the host shows as that one child's exit status and
# names its case.
#
#   run_robustness.sh memory OCTAVE_CLI MODULE_DIR CALLS LIMIT_MB
# makes CALLS calls in one octave-cli (memory_growth.m) and reports the
# growth of its resident memory; fails beyond LIMIT_MB.
#
# Exits non-zero if any case failed or crashed.
set -u
mode=$1
octave=$2
module=$3
here=$(cd "$(dirname "$0")" && pwd)

if [ "$mode" = memory ]; then
  log=$(mktemp)
  timeout 600 "$octave" --no-gui --norc --no-history \
    --eval "addpath('$module'); addpath('$here'); memory_growth($4, $5)" > "$log" 2>&1
  status=$?
  grep -v '%$' "$log"  # all but the progress lines
  rm -f "$log"
  if [ "$status" -gt 128 ]; then
    echo "CRASH: octave-cli killed by signal $((status - 128))"
  fi
  exit "$status"
fi

work=$4
jobs=${5:-8}
mkdir -p "$work"
rm -f "$work"/*.log "$work"/*.status

eval_in_octave() {
  timeout 120 "$octave" --no-gui --norc --no-history \
    --eval "addpath('$module'); addpath('$here'); $1"
}

if ! cases=$(eval_in_octave "robustness_case('list')") || [ -z "$cases" ]; then
  echo "could not list the cases"
  exit 1
fi

export octave module here work
# shellcheck disable=SC2016
printf '%s\n' $cases | xargs -P "$jobs" -I{} bash -c '
  timeout 120 "$octave" --no-gui --norc --no-history \
    --eval "addpath('\''$module'\''); addpath('\''$here'\''); robustness_case('\''{}'\'')" \
    > "$work/{}.log" 2>&1
  echo $? > "$work/{}.status"'

passed=0
failed=0
for name in $cases; do
  status=$(cat "$work/$name.status" 2>/dev/null || echo missing)
  if [ "$status" = 0 ] && grep -qx "PASS $name" "$work/$name.log"; then
    passed=$((passed + 1))
    continue
  fi
  failed=$((failed + 1))
  if [ "$status" = 1 ] && grep -q "^FAIL $name" "$work/$name.log"; then
    grep "^FAIL $name" "$work/$name.log"
  elif [ "$status" = 124 ]; then
    echo "HUNG $name: no exit within 120 s"
  elif [[ "$status" =~ ^[0-9]+$ ]] && [ "$status" -gt 128 ]; then
    echo "CRASH $name: octave-cli killed by signal $((status - 128))"
  else
    echo "CRASH $name: octave-cli exited with status $status"
  fi
  sed 's/^/    /' "$work/$name.log" | tail -n 15
done
echo "robustness cases: $passed passed, $failed failed (one octave-cli each)"
[ "$failed" -eq 0 ]

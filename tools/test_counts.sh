# What the test scripts share, sourced by them: configuring and building a
# tree, running ctest or a whole suite script, and the counts of passed and
# failed tests they add up in `passed` and `failed`. A build that fails, or
# a run that gives no count, counts as one failed test.
passed=0
failed=0
jobs=$(nproc)

# Runs ctest in build dir $1 with the remaining arguments and adds its counts.
run_ctest() {
  local dir=$1
  shift
  local log
  log=$(mktemp)
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" "$@" 2>&1 | tee "$log"
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [ -n "$line" ]; then
    bad=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  else
    echo "no test summary from $dir"
    failed=$((failed + 1))
  fi
  rm -f "$log"
}

# Runs the suite script $1 with the remaining arguments and adds the counts
# of its closing line "... N passed, M failed".
run_suite() {
  local log line
  log=$(mktemp)
  bash "$@" 2>&1 | tee "$log"
  line=$(tail -n 1 "$log")
  rm -f "$log"
  if [[ $line =~ ([0-9]+)\ passed,\ ([0-9]+)\ failed$ ]]; then
    passed=$((passed + BASH_REMATCH[1]))
    failed=$((failed + BASH_REMATCH[2]))
  else
    echo "no test summary from $1"
    failed=$((failed + 1))
  fi
}

# Configures and builds dir $1 with the remaining cmake arguments.
build() {
  local dir=$1
  shift
  if cmake -S . -B "$dir" "$@" && cmake --build "$dir" -j"$jobs"; then
    return 0
  fi
  echo "build of $dir failed"
  failed=$((failed + 1))
  return 1
}

#!/usr/bin/env bash
# Runs ctest on a build folder and fails unless ctest's own summary says that every test it lists
# passed: "100% tests passed, 0 tests failed out of N", with N the number `ctest -N` lists for the
# same selection, and each of those N tests reported as finished. A run that stops early with exit 0
# (seen once under Wine: 69 of 449 tests, no summary) therefore fails, naming the tests that ran last
# and those that started and never finished.
#   $1      build folder
#   $2 ...  ctest arguments (the selection, -j, --repeat, ...)
#   CTEST_LOG  where ctest's output is kept (default: a temporary file, removed)
set -euo pipefail
dir=$1
shift

# The selection's options, for the listing (-N ignores -j, --repeat and the output options).
listed=$(ctest --test-dir "$dir" -N "$@" | sed -n 's/^Total Tests: \([0-9][0-9]*\)$/\1/p')
if [[ -z $listed || $listed -eq 0 ]]; then
  echo "checked-ctest: ctest lists no tests in $dir for: $*" >&2
  exit 1
fi

log=${CTEST_LOG:-}
if [[ -z $log ]]; then
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
fi
status=0
ctest --test-dir "$dir" "$@" 2>&1 | tee "$log" || status=$?

# Tests reported finished (by number; a test tried again appears twice) and started.
finished=$(sed -n 's/^.* Test  *#\([0-9][0-9]*\): .*$/\1/p' "$log" | sort -un | wc -l)
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+$' "$log" | tail -n1 || true)
if [[ $status -eq 0 && $summary == "100% tests passed, 0 tests failed out of $listed" && $finished -eq $listed ]]; then
  exit 0
fi

{
  echo "checked-ctest: $dir: ctest exit $status, ${summary:-no summary}; $finished of $listed listed tests finished"
  last=$(grep -E ' Test +#[0-9]+: ' "$log" | tail -n5 || true)
  echo "checked-ctest: the last tests that finished:${last:+$'\n'}${last:- none}"
  unfinished=$(awk '
    match($0, /^ *Start +[0-9]+: /) { n = $2; sub(":", "", n); started[n] = substr($0, RLENGTH + 1) }
    match($0, / Test +#[0-9]+: /) { t = substr($0, RSTART, RLENGTH); gsub(/[^0-9]/, "", t); delete started[t] }
    END { for (n in started) print "  #" n ": " started[n] }' "$log" | sort -t'#' -k2 -n)
  if [[ -n $unfinished ]]; then
    echo "checked-ctest: started and never finished:"
    echo "$unfinished"
  fi
} >&2
exit 1

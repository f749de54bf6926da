#!/bin/sh
# Instructions of one call of each counted case, under callgrind: those
# inside the entry point in a run of 100,000 calls, less those of the same
# run without the calls (the setup's), divided by 100,000.
#   bench/count_calls.sh PROGRAM LIBRARY
set -e
program=$1
library=$2
calls=100000
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
count() {
  valgrind --tool=callgrind --callgrind-out-file="$out/run" \
    --toggle-collect="$1" "$program" "$library" "$2" "$3" 2>/dev/null
  sed -n 's/^summary: *//p' "$out/run"
}
for case in rt_sum rtwho reset_one jobs_100 jobs_10000 new_job; do
  case $case in
    rtwho) entry='kelvoran::RTWho*' ;;
    reset_one) entry='kelvoran::ResetTotal*' ;;
    *) entry='kelvoran::RT(*' ;;
  esac
  with=$(count "$entry" $case $calls)
  without=$(count "$entry" $case 0)
  echo "$case $(((with - without) / calls))"
done

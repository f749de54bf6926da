#!/bin/sh
# Instructions of one call of each counted case, under callgrind: those
# run inside CountedCall (the entry point and all it calls, and 6 of the
# wrapper's own) in a run of 100,000 calls, divided by 100,000 (rt_sum_64
# is rt_sum with a 64-character name); then RT
# on one total with each operation name as its text, and RTWho and
# ResetTotal over 100 jobs.
#   bench/count_calls.sh PROGRAM LIBRARY
set -e
program=$1
library=$2
calls=100000
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for case in rt_sum rt_sum_64 rtwho reset_one jobs_100 jobs_10000 new_job \
  rt_op:reset rt_op:sum rt_op:count rt_op:average rt_op:fetchsum \
  rt_op:fetchcount rt_op:fetchaverage rtwho_jobs_100 reset_jobs_100; do
  valgrind --tool=callgrind --callgrind-out-file="$out/run" \
    --toggle-collect=CountedCall "$program" "$library" "$case" "$calls" \
    2>/dev/null
  total=$(sed -n 's/^summary: *//p' "$out/run")
  echo "$case $((total / calls))"
done

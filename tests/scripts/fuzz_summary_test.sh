#!/usr/bin/env bash
# A fuzzing run's table: a target that left a saved input fails the run, whatever libFuzzer's exit
# status was (it exits 0 after saving a slow unit).
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib.sh"
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
mkdir -p "$build/logs" "$build/findings/text" "$build/findings/sermon_outline"
printf 'stat::number_of_executed_units: 1200\nstat::average_exec_per_sec: 40\n' >"$build/logs/text.log"
printf 'stat::number_of_executed_units: 7\nstat::average_exec_per_sec: 0\n' >"$build/logs/sermon_outline.log"

fail() { echo "FAILED: $*" >&2; exit 1; }

# No saved input: the run passes.
table=$(fuzz_summary "$build" text sermon_outline) || fail "a clean run failed: $table"
grep -q '^text  *1200  *40  ok$' <<<"$table" || fail "no clean row for text: $table"

# A slow unit saved for one target: the run fails and the row says where.
touch "$build/findings/sermon_outline/slow-unit-0123abcd"
if table=$(fuzz_summary "$build" text sermon_outline); then fail "a run with a finding passed: $table"; fi
grep -q '^sermon_outline  *7  *0  finding in build/fuzz/findings/sermon_outline$' <<<"$table" ||
  fail "no finding row: $table"
grep -q '^text  *1200  *40  ok$' <<<"$table" || fail "the clean target's row changed: $table"
echo "ok"

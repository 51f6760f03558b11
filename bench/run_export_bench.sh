#!/usr/bin/env bash
# Times booklist-export on the largest whole year file (32,767 records) in each format,
# side by side with the listing of the same file into a file printer, and reports their
# peak memory. The export writes into a file too, through /bin/sh (which it pays for).
# Measures, asserts nothing.
#   bench/run_export_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-15}

cmake --build "$build" -j 6 --target booklist booklist-export make_checkbook run_timer >/dev/null
booklist=$(realpath "$build/booklist")
export_program=$(realpath "$build/booklist-export")
make_checkbook=$(realpath "$build/make_checkbook")
timer=$(realpath "$build/bench/run_timer")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '1987\nA\n' >"$work/answers"
"$make_checkbook" large "$work/1987CKBK.DAT" $((32767 * 128))

echo "== 32,767 records: the listing into a file, and each export into a file, $runs alternating runs each"
programs=(-- listing BOOKLIST_DRIVE_A="$work" BOOKLIST_LPT1="$work/listing.txt" "$booklist")
for format in csv qif journal beancount ofx; do
  programs+=(-- "$format" /bin/sh -c \
    "exec '$export_program' --format $format '$work/1987CKBK.DAT' >'$work/export.$format' 2>/dev/null")
done
"$timer" --runs "$runs" --stdin "$work/answers" "${programs[@]}"
for format in csv qif journal beancount ofx; do
  printf '%-9s %8s bytes\n' "$format" "$(stat -c %s "$work/export.$format")"
done
printf '%-9s %8s bytes\n' listing "$(stat -c %s "$work/listing.txt")"

#!/usr/bin/env bash
# Times the whole program listing the largest year file into a file, side by side with a
# program that does only the same I/O; the peak memory for three file sizes; and the time
# to the first prompt against a trivial C++ program. Measures, asserts nothing.
#   bench/run_listing_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-15}

cmake --build "$build" -j 6 --target booklist make_checkbook reference_io \
  trivial_prompt run_timer >/dev/null
booklist=$(realpath "$build/booklist")
make_checkbook=$(realpath "$build/make_checkbook")
reference=$(realpath "$build/bench/reference_io")
trivial=$(realpath "$build/bench/trivial_prompt")
timer=$(realpath "$build/bench/run_timer")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '1987\nA\n' >"$work/answers"
printf '\n' >"$work/enter"

# name:bytes. The largest is 32,767 records and 63 bytes that the record count leaves out.
sizes="small:7168 medium:4000000 largest:4194239"
for entry in $sizes; do
  name=${entry%%:*}
  mkdir -p "$work/$name"
  "$make_checkbook" large "$work/$name/1987CKBK.DAT" "${entry#*:}"
done

# One listing run of drive folder $1 into file $2.
list() {
  BOOKLIST_DRIVE_A="$work/$1" BOOKLIST_LPT1="$2" "$booklist" <"$work/answers" >/dev/null
}

echo "== whole listing of the largest year file into a file, $runs alternating runs each"
list largest "$work/listing.txt"
listing_bytes=$(stat -c %s "$work/listing.txt")
records=$(($(stat -c %s "$work/largest/1987CKBK.DAT") / 128))
echo "records $records, listing $listing_bytes bytes"
"$timer" --runs "$runs" --stdin "$work/answers" \
  -- booklist BOOKLIST_DRIVE_A="$work/largest" BOOKLIST_LPT1="$work/listing.txt" "$booklist" \
  -- reference "$reference" "$work/largest/1987CKBK.DAT" "$work/reference.txt" "$records" \
  "$listing_bytes"

echo "== peak resident memory of the listing (target: under 4096 KiB)"
for entry in $sizes; do
  name=${entry%%:*}
  printf '%-8s %8s bytes: ' "$name" "${entry#*:}"
  "$timer" --runs 3 --stdin "$work/answers" \
    -- booklist BOOKLIST_DRIVE_A="$work/$name" BOOKLIST_LPT1="$work/$name.txt" "$booklist" |
    sed -n 's/.*peak RSS *\([0-9]*\) KiB.*/\1 KiB/p'
done
printf 'trivial C++ program:    '
"$timer" --runs 3 --stdin "$work/enter" -- trivial "$trivial" |
  sed -n 's/.*peak RSS *\([0-9]*\) KiB.*/\1 KiB/p'

echo "== time to the first prompt with redirected input, $runs alternating runs each"
"$timer" --runs "$runs" --stdin "$work/enter" --until "WHAT YEAR PLEASE" \
  -- booklist BOOKLIST_DRIVE_A="$work/small" "$booklist" \
  -- trivial "$trivial"

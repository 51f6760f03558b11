#!/usr/bin/env bash
# Times the whole program listing the largest year file into a file, side by side with a
# program that does only the same I/O; the peak memory for three file sizes; the time to
# the first prompt and the start-up (system calls, time) against a trivial C++ program;
# and the pdf: target against the spooler's text filter on the same printer bytes, when
# the module and the filter are there. Measures, asserts nothing.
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

echo "== start-up: an empty answer to the year, $runs alternating runs each"
if command -v strace >/dev/null 2>&1; then
  for program in "$booklist" "$trivial"; do
    calls=$(env -u BOOKLIST_LPT1 strace -f -c -o /dev/stdout "$program" <"$work/enter" 2>/dev/null |
      awk '$NF == "total" {print $(NF-1) == "total" ? $3 : $4}')
    echo "$(basename "$program"): $calls system calls"
  done
fi
"$timer" --runs "$runs" --stdin "$work/enter" \
  -- booklist BOOKLIST_DRIVE_A="$work/small" "$booklist" \
  -- trivial "$trivial"

# The spooler's own path for a text file to PDF (cupsfilter runs texttopdf), and the
# filter alone with a pitch that puts the 66 lines of a sheet on one page.
texttopdf=/usr/lib/cups/filter/texttopdf
if [ ! -e "$build/booklist-pdf.so" ]; then
  echo "== pdf: no PDF module in this build"
elif ! command -v cupsfilter >/dev/null 2>&1 || [ ! -x "$texttopdf" ]; then
  echo "== pdf: cupsfilter or texttopdf (cups-filters) not installed, nothing to compare"
else
  pdf_runs=$(((runs + 1) / 2))
  echo "== pdf: the largest listing against the spooler's text filter, $pdf_runs alternating runs each"
  "$timer" --runs "$pdf_runs" --stdin "$work/answers" \
    -- booklist LANG=C BOOKLIST_DRIVE_A="$work/largest" BOOKLIST_LPT1="pdf:$work/listing.pdf" \
    "$booklist" \
    -- cupsfilter cupsfilter -m application/pdf -i text/plain "$work/listing.txt" \
    -- texttopdf "$texttopdf" 1 bench listing 1 "cpi=12 lpi=7" "$work/listing.txt" \
    2>"$work/filter-messages"
  cupsfilter -m application/pdf -i text/plain "$work/listing.txt" >"$work/cupsfilter.pdf" \
    2>/dev/null
  "$texttopdf" 1 bench listing 1 "cpi=12 lpi=7" "$work/listing.txt" >"$work/texttopdf.pdf" \
    2>/dev/null
  for pdf in listing cupsfilter texttopdf; do
    pages=$(pdfinfo "$work/$pdf.pdf" 2>/dev/null | awk '/^Pages:/ {print $2}')
    echo "$pdf.pdf: $(stat -c %s "$work/$pdf.pdf") bytes, ${pages:-?} pages"
  done
fi

#!/usr/bin/env bash
# Times the whole program listing the largest year file into a file, side by side with a
# program that does only the same I/O; the peak memory for three file sizes; the time to
# the first prompt and the start-up (system calls, time, the writes before the first read,
# redirected and in a tmux pane) against a trivial C++ program; and the pdf: target against
# the spooler's text filter on the same printer bytes, when the module and the filter are
# there. Measures, asserts nothing.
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

echo "== time to the first prompt on a terminal that answers nothing (a fresh pty), $runs runs each"
# The program asks the terminal for its cursor style and device attributes, and does not
# wait for the answers; the old build, when given as OLD_BOOKLIST, waited up to 300 ms.
# Enter is typed at the prompt: the wall time holds the end's wait for answers still to
# come (up to 300 ms after the requests), which a question answered by hand never meets.
old=()
[ -n "${OLD_BOOKLIST:-}" ] && old=(-- old TERM=xterm BOOKLIST_DRIVE_A="$work/small" "$OLD_BOOKLIST")
"$timer" --runs "$runs" --pty --until "WHAT YEAR PLEASE" \
  -- booklist TERM=xterm BOOKLIST_DRIVE_A="$work/small" "$booklist" "${old[@]}" \
  -- trivial "$trivial"

# The calls of a traced run (strace -f listing $1) up to its first read of the answer: how
# many in all, how many writes of the dialogue (to descriptor $2), and whether `lp` was
# looked for.
before_first_read() {
  awk -v out="$2" '
    { sub(/^[0-9]+ +/, "") }
    /^read\(0,|^read\(3, "\\r"/ { done = 1 }
    !done { calls++; if (index($0, "write(" out ",") == 1) writes++ }
    /\/lp"/ { lp++ }
    END { printf "%d calls before the first read, %d writes of the dialogue, lp looked for %d times\n", calls, writes, lp }
  ' "$1"
}

echo "== start-up: an empty answer to the year, $runs alternating runs each"
if command -v strace >/dev/null 2>&1; then
  for program in "$booklist" "$trivial"; do
    env -u BOOKLIST_LPT1 strace -f -c -o "$work/startup.count" "$program" <"$work/enter" \
      >/dev/null 2>&1
    calls=$(awk '$NF == "total" {print $4}' "$work/startup.count")
    env -u BOOKLIST_LPT1 strace -f -s 256 -o "$work/startup.trace" "$program" <"$work/enter" \
      >/dev/null 2>&1
    echo "$(basename "$program"), redirected: $calls system calls;" \
      "$(before_first_read "$work/startup.trace" 1)"
  done
  # The same in a tmux pane: the program draws on /dev/tty (descriptor 3), asks the cursor
  # style and reads the Enter key from the terminal.
  if command -v tmux >/dev/null 2>&1; then
    server="booklist-bench-$$"
    for program in "$booklist" "$trivial"; do
      rm -f "$work/tty.trace" "$work/tty.done"
      tmux -L "$server" -f /dev/null new-session -d -x 80 -y 25 \
        "env -u BOOKLIST_LPT1 strace -f -s 256 -o '$work/tty.trace' '$program'; touch '$work/tty.done'"
      for _ in $(seq 50); do
        tmux -L "$server" capture-pane -p | grep -q 'WHAT YEAR PLEASE' && break
        sleep 0.1
      done
      tmux -L "$server" send-keys Enter
      for _ in $(seq 50); do
        [ -e "$work/tty.done" ] && break
        sleep 0.1
      done
      fd=3
      [ "$program" = "$trivial" ] && fd=1
      echo "$(basename "$program"), terminal: $(grep -cE '^[0-9]+ +[a-z0-9_]+\(' "$work/tty.trace") system calls;" \
        "$(before_first_read "$work/tty.trace" "$fd")"
    done
    tmux -L "$server" kill-server 2>/dev/null || true
  fi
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
  # The filter with an embedded font (CHARSET=utf-8) draws the box glyphs too, as pdf: does.
  iconv -f CP437 -t UTF-8 "$work/listing.txt" >"$work/listing-utf8.txt"
  echo "== pdf: the largest listing against the same listing to a file and the spooler's text" \
    "filter, $pdf_runs alternating runs each"
  "$timer" --runs "$pdf_runs" --stdin "$work/answers" \
    -- booklist LANG=C BOOKLIST_DRIVE_A="$work/largest" BOOKLIST_LPT1="pdf:$work/listing.pdf" \
    "$booklist" \
    -- to-file LANG=C BOOKLIST_DRIVE_A="$work/largest" BOOKLIST_LPT1="$work/to-file.txt" \
    "$booklist" \
    -- cupsfilter cupsfilter -m application/pdf -i text/plain "$work/listing.txt" \
    -- texttopdf "$texttopdf" 1 bench listing 1 "cpi=12 lpi=7" "$work/listing.txt" \
    -- texttopdf-utf8 CHARSET=utf-8 "$texttopdf" 1 bench listing 1 "cpi=12 lpi=7" \
    "$work/listing-utf8.txt" \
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

# The spooler target against pdf: on the same listing: a private scheduler on a socket of
# its own (stopped at the end) with a queue that keeps nothing; the program's time ends when
# the scheduler has the whole job, so the difference is the submission.
if [ ! -e "$build/booklist-pdf.so" ] || ! command -v cupsd >/dev/null 2>&1; then
  echo "== lp: no PDF module or no cupsd, nothing to measure"
else
  cups="$work/cups"
  mkdir -p "$cups"/{conf,spool/tmp,cache,state,log}
  chmod 755 "$work" "$cups"
  printf 'Listen %s\nBrowsing No\nWebInterface No\nDefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n  </Limit>\n</Policy>\n' \
    "$cups/cups.sock" >"$cups/conf/cupsd.conf"
  printf 'ServerRoot %s/conf\nRequestRoot %s/spool\nTempDir %s/spool/tmp\nCacheDir %s/cache\nStateDir %s/state\nErrorLog %s/log/error_log\nAccessLog %s/log/access_log\nPageLog %s/log/page_log\nFileDevice Yes\n' \
    "$cups" "$cups" "$cups" "$cups" "$cups" "$cups" "$cups" "$cups" >"$cups/conf/cups-files.conf"
  setsid cupsd -f -c "$cups/conf/cupsd.conf" -s "$cups/conf/cups-files.conf" \
    </dev/null >/dev/null 2>&1 &
  cupsd_pid=$!
  export CUPS_SERVER="$cups/cups.sock" HOME="$cups" CUPS_SERVERROOT="$cups/client"
  for _ in $(seq 100); do
    lpstat -r 2>/dev/null | grep -qx 'scheduler is running' && break
    sleep 0.1
  done
  # A queue that would throw each document away; its jobs are held, so that none is
  # filtered while the next run is timed.
  lpadmin -p bench -E -v file:///dev/null -o job-hold-until-default=indefinite 2>/dev/null
  pdf_runs=$(((runs + 1) / 2))
  echo "== lp: the largest listing to a private scheduler against pdf:, $pdf_runs alternating runs each"
  "$timer" --runs "$pdf_runs" --stdin "$work/answers" \
    -- pdf LANG=C BOOKLIST_DRIVE_A="$work/largest" BOOKLIST_LPT1="pdf:$work/listing.pdf" \
    "$booklist" \
    -- lp LANG=C BOOKLIST_DRIVE_A="$work/largest" BOOKLIST_LPT1="lp:bench" "$booklist"
  echo "jobs held in the spool: $(lpstat -o bench | wc -l); the PDF submitted: $(stat -c %s "$work/listing.pdf") bytes"
  cancel -a bench 2>/dev/null || true
  kill "$cupsd_pid"
  wait "$cupsd_pid" 2>/dev/null || true
fi
